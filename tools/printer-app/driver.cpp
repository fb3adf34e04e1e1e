#include "driver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>

#include "calibrationweb.h"
#include "documentfilter.h"
#include "host/pages/geometry.h"
#include "modechoice.h"
#include "printplan.h"
#include "rasterfilter/options.h"
#include "rasterjob.h"
#include "words.h"

namespace inkband::printerapp {
namespace {

constexpr int kMarginHundredthsMm = int(host::kDefaultMarginMm * 100);
constexpr const char* kDefaultMedia = "iso_a4_210x297mm";

// Photo paper beside the host library's sizes.
constexpr const char* kPhotoPapers[] = {"na_index-4x6_4x6in"};

// The printer's papers by PWG name: the host library's sizes and photo paper.
std::vector<Paper> papers() {
    std::vector<Paper> all;
    for (const host::PaperSize& paper : host::paperSizes()) {
        const pwg_media_t* media = pwgMediaForSize(int(std::lround(paper.widthMm * 100)),
                                                   int(std::lround(paper.heightMm * 100)));
        if (media) all.push_back({media->pwg, media->width / 100.0});
    }
    for (const char* name : kPhotoPapers)
        if (const pwg_media_t* media = pwgMediaForPWG(name)) all.push_back({media->pwg, media->width / 100.0});
    return all;
}

// Strings that PAPPL keeps pointers to.
const char* keep(std::string text) {
    static std::deque<std::string> kept;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    for (const std::string& known : kept)
        if (known == text) return known.c_str();
    return kept.emplace_back(std::move(text)).c_str();
}

bool hasColour(const ppd::PrinterClass& printer) {
    for (const ppd::InkChoice* ink : printer.inks())
        if (!ink->printsGrey()) return true;
    return false;
}

// The print-quality values the class has modes for, ascending.
std::vector<int> ippQualities(const ppd::PrinterClass& printer) {
    std::vector<int> values;
    for (const ppd::QualityChoice* quality : printer.qualities())
        if (std::ranges::find(values, int(ippQualityOf(*quality))) == values.end())
            values.push_back(int(ippQualityOf(*quality)));
    std::ranges::sort(values);
    return values;
}

// The paper types every class prints on (the modes are the same on each),
// with their indexes in urf-supported's MT list.
struct MediaType {
    const char* keyword;
    int urfIndex;
};
constexpr MediaType kMediaTypes[] = {{"stationery", 1}, {"photographic-matte", 8}, {"photographic-glossy", 11}};

void setMedia(pappl_pr_driver_data_t& data) {
    data.num_media = 0;
    for (const Paper& paper : papers()) data.media[data.num_media++] = keep(paper.name);
    data.left_right = kMarginHundredthsMm;
    data.bottom_top = kMarginHundredthsMm;
    data.num_source = 1;
    data.source[0] = "main";
    pappl_media_col_t& media = data.media_default;
    std::memset(&media, 0, sizeof media);
    const pwg_media_t* a4 = pwgMediaForPWG(kDefaultMedia);
    std::snprintf(media.size_name, sizeof media.size_name, "%s", a4->pwg);
    media.size_width = a4->width;
    media.size_length = a4->length;
    media.left_margin = media.right_margin = media.top_margin = media.bottom_margin = kMarginHundredthsMm;
    std::snprintf(media.source, sizeof media.source, "main");
    std::snprintf(media.type, sizeof media.type, "stationery");
    data.media_ready[0] = media;
    data.num_type = 0;
    for (const MediaType& type : kMediaTypes) data.type[data.num_type++] = type.keyword;
}

// The resolutions the class prints some paper at; by default the one a job
// without options prints at on the default paper.
void setResolutions(const ppd::PrinterClass& printer, pappl_pr_driver_data_t& data) {
    data.num_resolution = 0;
    for (const int dpi : offeredResolutions(printer, papers())) {
        data.x_resolution[data.num_resolution] = dpi;
        data.y_resolution[data.num_resolution] = dpi;
        ++data.num_resolution;
    }
    const pwg_media_t* paper = pwgMediaForPWG(kDefaultMedia);
    data.x_default = data.y_default = defaultResolution(printer, {paper->pwg, paper->width / 100.0});
}

// Colour modes and raster types. Only 8-bit types are offered: a 1-bit
// raster would reach the callbacks labelled with PAPPL's own 8-bit header.
void setColour(const ppd::PrinterClass& printer, pappl_pr_driver_data_t& data) {
    const bool colour = hasColour(printer);
    data.color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_MONOCHROME;
    if (colour) data.color_supported = data.color_supported | PAPPL_COLOR_MODE_COLOR;
    data.color_default = colour ? PAPPL_COLOR_MODE_COLOR : PAPPL_COLOR_MODE_MONOCHROME;
    data.raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8;
    if (colour) data.raster_types = data.raster_types | PAPPL_PWG_RASTER_TYPE_SRGB_8;
    data.force_raster_type = PAPPL_PWG_RASTER_TYPE_NONE;
}

// The rendering intents the separation offers; "auto" is perceptual.
void addRenderingIntents(ipp_t* attributes) {
    std::vector<const char*> offered;
    for (const rasterfilter::IppIntent& intent : rasterfilter::kIppIntents)
        if (intent.offered) offered.push_back(keep(std::string(intent.keyword)));
    ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr, "auto");
    ippAddStrings(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported",
                  int(offered.size()), nullptr, offered.data());
}

// "PQ4-5", "RS300-600-1200": a list of values in urf-supported.
std::string urfList(const char* prefix, const std::vector<int>& values) {
    std::string list = prefix;
    for (size_t i = 0; i < values.size(); ++i) list += (i ? "-" : "") + std::to_string(values[i]);
    return list;
}

// urf-supported as PAPPL makes it, but with the class's qualities and every
// offered resolution (PAPPL names only the last two).
void addUrfSupported(const ppd::PrinterClass& printer, const pappl_pr_driver_data_t& data, ipp_t* attributes) {
    std::vector<std::string> values{"V1.5", "W8"};
    if (hasColour(printer)) values.emplace_back("SRGB24");
    values.push_back(urfList("PQ", ippQualities(printer)));
    values.emplace_back("IS1");  // the main tray
    std::vector<int> types;
    for (int i = 0; i < data.num_type; ++i)
        for (const MediaType& type : kMediaTypes)
            if (std::strcmp(type.keyword, data.type[i]) == 0) types.push_back(type.urfIndex);
    if (!types.empty()) values.push_back(urfList("MT", types));
    values.emplace_back("OB10");  // face down
    values.push_back(urfList("RS", std::vector<int>(data.x_resolution, data.x_resolution + data.num_resolution)));
    std::vector<const char*> pointers;
    for (const std::string& value : values) pointers.push_back(keep(value));
    ippAddStrings(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "urf-supported", int(pointers.size()), nullptr,
                  pointers.data());
}

// The job template attributes PAPPL does not give for this printer, the ones
// it gives the same for every printer (they replace PAPPL's), and the vendor
// attributes.
ipp_t* driverAttributes(const ppd::PrinterClass& printer, pappl_pr_driver_data_t& data) {
    ipp_t* attributes = ippNew();
    const std::vector<int> qualities = ippQualities(printer);
    ippAddIntegers(attributes, IPP_TAG_PRINTER, IPP_TAG_ENUM, "print-quality-supported", int(qualities.size()),
                   qualities.data());
    addUrfSupported(printer, data, attributes);
    addRenderingIntents(attributes);
    addIccProfilesAttribute(attributes);
    ippAddBoolean(attributes, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back", nullptr, "normal");

    std::vector<std::string> inks{"auto"};
    for (const ppd::InkChoice* ink : printer.inks()) inks.push_back(inkKeyword(*ink));
    std::vector<const char*> values;
    for (const std::string& ink : inks) values.push_back(keep(ink));
    ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "inkband-ink-default", nullptr, "auto");
    ippAddStrings(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "inkband-ink-supported", int(values.size()),
                  nullptr, values.data());
    data.num_vendor = 0;
    data.vendor[data.num_vendor++] = kInkAttribute;
    // As a vendor attribute PAPPL lists it among the job creation attributes
    // and hands it to the job with the options.
    data.vendor[data.num_vendor++] = kIntentAttribute;
    if (hasBest(printer)) {
        ippAddBoolean(attributes, IPP_TAG_PRINTER, "inkband-best-quality-default", 0);
        ippAddBoolean(attributes, IPP_TAG_PRINTER, "inkband-best-quality-supported", 1);
        data.vendor[data.num_vendor++] = kBestAttribute;
    }
    return attributes;
}

}  // namespace

std::vector<pappl_pr_driver_t>& driverList() {
    static std::vector<pappl_pr_driver_t> drivers = [] {
        std::vector<pappl_pr_driver_t> list;
        for (const ppd::PrinterClass& printer : ppd::printerClasses())
            list.push_back({keep(kDriverPrefix + std::to_string(printer.classCode())), keep(printerName(printer)),
                            nullptr, nullptr});
        return list;
    }();
    return drivers;
}

const ppd::PrinterClass* classOfDriver(const char* driverName) {
    if (!driverName) return nullptr;
    const size_t prefix = std::strlen(kDriverPrefix);
    if (std::strncmp(driverName, kDriverPrefix, prefix) != 0) return nullptr;
    char* end = nullptr;
    const long code = std::strtol(driverName + prefix, &end, 10);
    if (end == driverName + prefix || *end) return nullptr;
    return ppd::findPrinterClass(int(code));
}

bool setUpDriver(pappl_system_t* system, const char* driverName, const char* /*deviceUri*/,
                 const char* /*deviceId*/, pappl_pr_driver_data_t* data, ipp_t** attributes, void* /*context*/) {
    const ppd::PrinterClass* printer = classOfDriver(driverName);
    if (!printer) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unknown driver '%s'.", driverName ? driverName : "(null)");
        return false;
    }
    data->extension = const_cast<ppd::PrinterClass*>(printer);
    installRasterCallbacks(*data);
    data->printfile_cb = printSpooledDocument;
    data->testpage_cb = makeTestPageFile;
    std::snprintf(data->make_and_model, sizeof data->make_and_model, "%s", printerName(*printer).c_str());
    data->format = "image/pwg-raster";
    data->ppm = 6;
    data->ppm_color = hasColour(*printer) ? 4 : 0;
    data->kind = PAPPL_KIND_DOCUMENT | PAPPL_KIND_PHOTO;
    // (IPP has the default upright; an image the job does not orient is
    // turned to fit: rasterjob.cpp.)
    data->orient_default = IPP_ORIENT_PORTRAIT;
    data->content_default = PAPPL_CONTENT_AUTO;
    data->quality_default = ipp_quality_t(ippQualityOf(printer->defaultQuality()));
    data->scaling_default = PAPPL_SCALING_AUTO;
    data->duplex = PAPPL_DUPLEX_NONE;
    data->sides_supported = PAPPL_SIDES_ONE_SIDED;
    data->sides_default = PAPPL_SIDES_ONE_SIDED;
    data->borderless = false;
    setColour(*printer, *data);
    setMedia(*data);
    setResolutions(*printer, *data);
    *attributes = driverAttributes(*printer, *data);
    return true;
}

}  // namespace inkband::printerapp
