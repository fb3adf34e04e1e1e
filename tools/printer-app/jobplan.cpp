/*
 * Turns PAPPL's job options and printer defaults into the ModeRequest that picks a print mode.
 * Jobs go through requestOf(), printers through defaultModeOf(), and both read colour, quality,
 * ink and best quality by the same rules. For rendered documents, planResolution() adds the paper
 * and the wanted resolution, and writes the planned one back into the options.
 */
#include "jobplan.h"

#include <cstring>
#include <string>

#include "driver.h"
#include "printplan.h"

namespace inkband::printerapp {
namespace {

IppQuality ippQuality(ipp_quality_t quality) {
    // Any value other than draft or high, an unset 0 included, counts as normal.
    return quality == IPP_QUALITY_DRAFT  ? IppQuality::Draft
           : quality == IPP_QUALITY_HIGH ? IppQuality::High
                                         : IppQuality::Normal;
}

// The resolution the job asks for: its printer-resolution, else its
// print-quality's, else the printer's default.
int wantedResolution(pappl_job_t* job, const pappl_pr_options_t& options) {
    // The job's attributes are asked, not the options, because the options also carry defaults and
    // so cannot show what the client named.
    if (papplJobGetAttribute(job, "printer-resolution")) return options.printer_resolution[0];
    if (papplJobGetAttribute(job, "print-quality")) return qualityResolution(ippQuality(options.print_quality));
    pappl_pr_driver_data_t driver;
    papplPrinterGetDriverData(papplJobGetPrinter(job), &driver);
    return driver.x_default;
}

}  // namespace

const ppd::PrinterClass* printerClassOf(pappl_job_t* job) {
    pappl_pr_driver_data_t driver;
    // The extension is the class pointer that setUpDriver() stored, so it stays valid after the
    // local copy of the driver data is gone.
    return static_cast<const ppd::PrinterClass*>(
        papplPrinterGetDriverData(papplJobGetPrinter(job), &driver)->extension);
}

ModeRequest requestOf(const pappl_pr_options_t& options) {
    ModeRequest request;
    request.monochrome = options.print_color_mode != PAPPL_COLOR_MODE_COLOR &&
                         options.print_color_mode != PAPPL_COLOR_MODE_AUTO;
    request.quality = ippQuality(options.print_quality);
    const auto vendor = [&](const char* name) -> const char* {
        return cupsGetOption(name, options.num_vendor, options.vendor);
    };
    // "auto" and a missing option both leave the ink unset in the request.
    if (const char* ink = vendor(kInkAttribute); ink && std::strcmp(ink, "auto") != 0) request.ink = ink;
    if (const char* best = vendor(kBestAttribute)) request.best = std::strcmp(best, "true") == 0;
    return request;
}

const modeinfo::ModeInfo& defaultModeOf(pappl_printer_t* printer) {
    pappl_pr_driver_data_t driver;
    papplPrinterGetDriverData(printer, &driver);
    ModeRequest request;
    request.monochrome = driver.color_default != PAPPL_COLOR_MODE_COLOR && driver.color_default != PAPPL_COLOR_MODE_AUTO;
    request.quality = ippQuality(driver.quality_default);
    ipp_t* attributes = papplPrinterGetDriverAttributes(printer);
    const auto keyword = [&](const std::string& name) -> const char* {
        // The defaults are the attributes driverAttributes() adds, such as "inkband-ink-default";
        // a missing one gives null here.
        return ippGetString(ippFindAttribute(attributes, (name + "-default").c_str(), IPP_TAG_ZERO), 0, nullptr);
    };
    if (const char* ink = keyword(kInkAttribute); ink && std::strcmp(ink, "auto") != 0) request.ink = ink;
    // Classes without a best mode have no such attribute, which reads as false.
    request.best = ippGetBoolean(ippFindAttribute(attributes, (std::string(kBestAttribute) + "-default").c_str(),
                                                  IPP_TAG_BOOLEAN), 0) != 0;
    ippDelete(attributes);
    return *chooseMode(*static_cast<const ppd::PrinterClass*>(driver.extension), request).mode;
}

std::string planResolution(pappl_job_t* job, pappl_pr_options_t& options) {
    // PAPPL gives sizes in hundredths of a millimetre: an A4 width of 21000 becomes 210.0 mm.
    const Paper paper{options.media.size_name, options.media.size_width / 100.0};
    const PrintPlan plan = planPrint(*printerClassOf(job), requestOf(options), paper, wantedResolution(job, options));
    // Both axes get the one planned value, so the options must be passed here before the document
    // is rendered from them.
    options.printer_resolution[0] = options.printer_resolution[1] = plan.dpi;
    return plan.resolutionNote;
}

}  // namespace inkband::printerapp
