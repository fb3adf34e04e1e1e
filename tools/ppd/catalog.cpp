/*
 * Works out what each printer class can offer by crossing two fixed tables, inks and qualities,
 * with the usable modes of the output module. A pair is offered when at least one mode of the
 * class matches it, and the lowest table row stands for the pair. The PrinterClass constructor
 * keeps the inks and qualities that occur in such pairs and picks the defaults; later queries
 * repeat the same lookup, so they agree with it. Choices are passed around as pointers into the
 * two tables, which also give them their order. The free functions add the list of classes, built
 * once, along with page sizes, a page width check and the translation of IPP values.
 */
#include "ppdcatalog/catalog.h"

#include <cups/raster.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>
#include <strings.h>

#include "host/pages/geometry.h"
#include "host/pages/pagewidth.h"

namespace inkband::ppd {
namespace {

// Used in rows where the ink set alone makes the choice; the two rows of ink set 6 are told apart
// by level table set 1 or 2.
constexpr int kAnyLevelTables = -1;
// Row order matters: it is the order in which a class lists its inks, and the first suitable row
// becomes the default ink.
constexpr InkChoice kInks[] = {
    {1, kAnyLevelTables, "CMYK", "Color (cyan, magenta, yellow, black)"},
    {2, kAnyLevelTables, "Gray", "Gray (black ink only)"},
    {3, kAnyLevelTables, "CMYLightBlack", "Color (cyan, magenta, yellow, light black)"},
    {4, kAnyLevelTables, "CMYKLightBlack", "Color (cyan, magenta, yellow, black, light black)"},
    {5, kAnyLevelTables, "CMYLightBlackH", "Color (cyan, magenta, yellow, light black, H)"},
    {6, 1, "CMYLightBlackH10", "Color (cyan, magenta, yellow, light black, H; ten planes)"},
    // Level table set 2 caps the colour inks at light levels: greyscale.
    {6, 2, "GrayLightBlackH10", "Gray (light black, H; ten planes)"},
};

// Runs from Draft to Best while the level codes fall from 15 to 0. A class without Normal defaults
// to its first entry here, so one with just High and Best gets High.
constexpr QualityChoice kQualities[] = {
    {15, "Draft", "Draft"},
    {10, "Normal", "Normal"},
    {5, "High", "High"},
    {0, "Best", "Best"},
};

// The length test comes first because strncasecmp looks at a.size() characters only: without it
// "Gray" would match "GrayLightBlackH10". It also keeps the read inside both views, which need not
// end in a null.
bool sameKeyword(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Whether a mode's source planes are exactly the channels of a CMYK or K
// raster at `bits`, each plane's levels filling its bits.
bool takesNativeRaster(const modeinfo::ModeInfo& mode, int bits) {
    if (!mode.inksAreCmyk() && !mode.inksAreBlackOnly()) return false;
    // Levels must fill the bits because a raster sample can take any value: at 2 bits a sample may
    // be 3, which a plane of three levels does not have.
    return std::ranges::all_of(mode.sourcePlanes, [bits](const modeinfo::SourcePlane& plane) {
        return plane.bits == bits && plane.levels == 1 << bits;
    });
}

}  // namespace

bool InkChoice::printsGrey() const {
    // Every mode of the choice is of the one kind: ink sets other than the
    // ten-plane one print alike on any level tables.
    return modeinfo::printsGrey(inkSet, levelTableSet);
}

std::span<const InkChoice> inkChoices() { return kInks; }
std::span<const QualityChoice> qualityChoices() { return kQualities; }

const InkChoice* findInk(std::string_view keyword) {
    for (const InkChoice& ink : kInks)
        if (sameKeyword(ink.keyword, keyword)) return &ink;
    return nullptr;
}

const QualityChoice* findQuality(std::string_view keyword) {
    for (const QualityChoice& quality : kQualities)
        if (sameKeyword(quality.keyword, keyword)) return &quality;
    return nullptr;
}

PrinterClass::PrinterClass(int16_t classCode) : classCode_(classCode) {
    for (const InkChoice& ink : kInks)
        for (const QualityChoice& quality : kQualities)
            if (mode(ink, quality)) {
                // The same ink turns up once for each quality it pairs with, so it is added at its
                // first find only.
                if (std::ranges::find(inks_, &ink) == inks_.end()) inks_.push_back(&ink);
                if (std::ranges::find(qualities_, &quality) == qualities_.end())
                    qualities_.push_back(&quality);
            }
    std::ranges::sort(inks_, {}, [](const InkChoice* ink) { return ink - kInks; });
    // Qualities are collected in the order the inks reveal them. If the first ink has only High
    // and the next one Draft, they arrive as High, Draft, and sorting by table position puts Draft
    // first again.
    std::ranges::sort(qualities_, {}, [](const QualityChoice* quality) { return quality - kQualities; });
    // Past this check both lists hold an entry, so front() below is valid.
    if (inks_.empty()) throw std::invalid_argument("class " + std::to_string(classCode) + " has no usable mode");

    const auto normal = std::ranges::find(qualities_, std::string_view("Normal"), &QualityChoice::keyword);
    // The default quality must be settled before the ink is sought. Each listed quality came from
    // a pair with a mode, so the second pass, which admits grey inks, finds an ink if the colour
    // pass did not.
    defaultQuality_ = normal != qualities_.end() ? *normal : qualities_.front();
    // Colour wherever the class has it: a plain job of a colour document
    // prints in colour on a colour device.
    for (const bool colourOnly : {true, false})
        for (const InkChoice* ink : inks_)
            if (!defaultInk_ && (!colourOnly || !ink->printsGrey()) && mode(*ink, *defaultQuality_))
                defaultInk_ = ink;
}

std::string PrinterClass::modelName() const { return "inkband class " + std::to_string(classCode_); }

std::string PrinterClass::fileName() const { return "inkband-c" + std::to_string(classCode_) + ".ppd"; }

// The result points into the list usableModes returns, so it depends on that list staying in
// place. It is empty when the class lacks the pair.
std::vector<const modeinfo::ModeInfo*> PrinterClass::modesFor(const InkChoice& ink,
                                                              const QualityChoice& quality) const {
    std::vector<const modeinfo::ModeInfo*> modes;
    for (const modeinfo::ModeInfo& info : modeinfo::usableModes())
        if (info.classCode == classCode_ && ink.selects(info) && info.levelCode == quality.levelCode)
            modes.push_back(&info);
    std::ranges::sort(modes, {}, &modeinfo::ModeInfo::rowIndex);
    return modes;
}

// Several rows can match one pair; the lowest row index wins, so rows 12 and 40 give 12. Null
// means that the class does not offer the pair, which the constructor uses as its test.
const modeinfo::ModeInfo* PrinterClass::mode(const InkChoice& ink, const QualityChoice& quality) const {
    const std::vector<const modeinfo::ModeInfo*> modes = modesFor(ink, quality);
    return modes.empty() ? nullptr : modes.front();
}

std::vector<const modeinfo::ModeInfo*> PrinterClass::modes() const {
    std::vector<const modeinfo::ModeInfo*> found;
    for (const InkChoice* ink : inks_)
        for (const QualityChoice* quality : qualities_)
            if (const modeinfo::ModeInfo* pairMode = mode(*ink, *quality)) found.push_back(pairMode);
    return found;
}

// One request has to serve every ink the class has at this quality, so CMYK at the device's depth
// is chosen only if all their modes can take it. A single mode that cannot, or a mix of depths,
// moves the whole quality to 8-bit RGB.
RasterRequest PrinterClass::rasterFor(const QualityChoice& quality) const {
    std::vector<const modeinfo::ModeInfo*> modes;
    for (const InkChoice* ink : inks_)
        if (const modeinfo::ModeInfo* found = mode(*ink, quality)) modes.push_back(found);
    for (const int bits : {1, 2, 4}) {
        // The emptiness test is needed because all_of is true for an empty list, which would
        // otherwise pass as native at 1 bit.
        const bool native = !modes.empty() && std::ranges::all_of(modes, [bits](const modeinfo::ModeInfo* m) {
            return takesNativeRaster(*m, bits);
        });
        if (native) return {CUPS_CSPACE_CMYK, bits};
    }
    return {CUPS_CSPACE_RGB, 8};
}

const std::vector<PrinterClass>& printerClasses() {
    // Filled on the first call and constant from then on, so pointers from findPrinterClass stay
    // valid. If a constructor throws, the exception reaches the caller and the next call tries
    // again.
    static const std::vector<PrinterClass> classes = [] {
        std::vector<int16_t> codes;
        for (const modeinfo::ModeInfo& info : modeinfo::usableModes())
            if (std::ranges::find(codes, info.classCode) == codes.end()) codes.push_back(info.classCode);
        // Table order: the row index grows with the class index.
        std::vector<PrinterClass> all;
        for (const int16_t code : codes) all.emplace_back(code);
        return all;
    }();
    return classes;
}

const PrinterClass* findPrinterClass(int classCode) {
    for (const PrinterClass& printer : printerClasses())
        if (printer.classCode() == classCode) return &printer;
    return nullptr;
}

// Needs a usable mode with class code 0, since the lookup's result is dereferenced directly.
const PrinterClass& defaultPrinterClass() { return *findPrinterClass(0); }

std::vector<PageSize> pageSizes() {
    std::vector<PageSize> sizes;
    for (const host::PaperSize& paper : host::paperSizes()) {
        std::string keyword(paper.name);
        // "a4" -> "A4", "letter" -> "Letter": the PPD's standard names.
        keyword[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(keyword[0])));
        // Rounds to whole points, 72 to the inch: 210 x 297 mm becomes 595 x 842.
        const auto points = [](double mm) { return static_cast<int>(std::lround(mm / 25.4 * 72.0)); };
        sizes.push_back({keyword, keyword, points(paper.widthMm), points(paper.heightMm)});
    }
    return sizes;
}

double marginPoints() { return host::kDefaultMarginMm / 25.4 * 72.0; }

}  // namespace inkband::ppd

namespace inkband::ppd {

// Only the width counts, as the limit is on the bytes of a raster block; exactly kMaxBlockBytes
// still fits. A width of 595 points at 600 dpi is 4958 dots.
bool pageFits(const modeinfo::ModeInfo& mode, const PageSize& size, int dpi) {
    const auto width = static_cast<int32_t>(std::lround(size.widthPt * dpi / 72.0));
    return host::worstBlockBytes(mode, width) <= host::kMaxBlockBytes;
}

// Null for a value the table does not list, and also if its quality keyword has no row in
// kQualities.
const QualityChoice* qualityForIpp(int value) {
    for (const IppQualityValue& entry : kIppQualities)
        if (entry.value == value) return findQuality(entry.quality);
    return nullptr;
}

// Unlike the ink and quality lookups, this one compares case exactly. An empty result means an
// unknown keyword, which callers must keep apart from false, a known mode that is not grey.
std::optional<bool> greyForColourMode(std::string_view keyword) {
    for (const IppColourMode& entry : kIppColourModes)
        if (entry.keyword == keyword) return entry.grey;
    return std::nullopt;
}

}  // namespace inkband::ppd
