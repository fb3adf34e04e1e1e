// The printers that the PPD files describe, derived from the module's mode
// table: one printer per class code that has usable modes, each with a
// colour/ink option (ColorModel) and a quality option (cupsPrintQuality).
// Every pair of choices that the table supports names exactly one print mode;
// the other pairs are constraints in the PPD. The generator writes the PPD
// files from this, and the raster filter maps a job's choices back to a mode
// with it, so both always agree.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modeinfo/modeinfo.h"

namespace inkband::ppd {

// A choice of the colour/ink option: one ink set of the module (the
// ten-plane set on one of its level table sets: colour or grey).
struct InkChoice {
    int inkSet;                // 1 .. 6
    int levelTableSet;         // the modes' level table set; -1: any
    std::string_view keyword;  // PPD choice keyword: "CMYK", "Gray", ...
    std::string_view text;     // what a dialog shows

    // Whether its modes print greyscale (a colour job's grey choice).
    bool printsGrey() const;
    bool selects(const modeinfo::ModeInfo& mode) const {
        return mode.inkSet == inkSet && (levelTableSet < 0 || mode.levelTableSet == levelTableSet);
    }
};

// A choice of the quality option: one level code of the module.
struct QualityChoice {
    int16_t levelCode;         // 15, 10, 5 or 0
    std::string_view keyword;  // "Draft", "Normal", "High", "Best"
    std::string_view text;
};

// What the renderer is asked for: cupsColorSpace and cupsBitsPerColor.
struct RasterRequest {
    int colourSpace;  // CUPS_CSPACE_RGB, or CUPS_CSPACE_CMYK for native depths
    int bits;
};

inline constexpr std::string_view kInkOption = "ColorModel";
inline constexpr std::string_view kQualityOption = "cupsPrintQuality";

// Every ink choice (ink sets 1 to 6) and every quality choice, in PPD order.
std::span<const InkChoice> inkChoices();
std::span<const QualityChoice> qualityChoices();
// By keyword, compared without regard to case as PPD choices are.
const InkChoice* findInk(std::string_view keyword);
const QualityChoice* findQuality(std::string_view keyword);

// The IPP attributes that stand for the choices where a job names none, one
// table for every front end: print-quality's values and the quality each asks
// for, print-color-mode's keywords and whether each asks for grey.
struct IppQualityValue {
    int value;
    std::string_view quality;  // a QualityChoice keyword
};
inline constexpr IppQualityValue kIppQualities[] = {{3, "Draft"}, {4, "Normal"}, {5, "High"}};
struct IppColourMode {
    std::string_view keyword;
    bool grey;
};
inline constexpr IppColourMode kIppColourModes[] = {
    {"monochrome", true}, {"process-monochrome", true}, {"bi-level", true}, {"auto-monochrome", true},
    {"color", false},     {"process-color", false},
};
// The quality choice a print-quality value asks for; null for another value.
const QualityChoice* qualityForIpp(int value);
// Whether a print-color-mode keyword asks for grey; nothing for another one
// ("auto": the printer's default).
std::optional<bool> greyForColourMode(std::string_view keyword);

// One printer: a class code of the mode table and the choices it offers.
class PrinterClass {
public:
    explicit PrinterClass(int16_t classCode);

    int16_t classCode() const { return classCode_; }
    std::string modelName() const;  // "inkband class 51"
    std::string fileName() const;   // "inkband-c51.ppd"

    // The choices with at least one mode, in PPD order.
    const std::vector<const InkChoice*>& inks() const { return inks_; }
    const std::vector<const QualityChoice*>& qualities() const { return qualities_; }

    // Every usable mode of this class with the ink set and level code of the
    // pair (they all print alike), first in table order; empty when the pair
    // has no mode.
    std::vector<const modeinfo::ModeInfo*> modesFor(const InkChoice& ink,
                                                    const QualityChoice& quality) const;
    // The mode the pair prints with (the first of modesFor), or null.
    const modeinfo::ModeInfo* mode(const InkChoice& ink, const QualityChoice& quality) const;
    // The mode of every ink and quality pair that has one, inks first.
    std::vector<const modeinfo::ModeInfo*> modes() const;

    // Normal quality where the class has it (else its first quality), with
    // the first colour ink choice that has a mode at that quality (grey only
    // where no colour one has).
    const InkChoice& defaultInk() const { return *defaultInk_; }
    // The raster a colour choice of a quality asks for (the grey choices ask
    // for 8-bit RGB whatever the quality): the planes' own depth when every
    // mode at that quality has one-to-one CMYK or K planes whose levels fill
    // their bits, so that the renderer's halftone goes straight through;
    // 8-bit RGB, halftoned by the filter, otherwise.
    RasterRequest rasterFor(const QualityChoice& quality) const;
    const QualityChoice& defaultQuality() const { return *defaultQuality_; }

private:
    int16_t classCode_;
    std::vector<const InkChoice*> inks_;
    std::vector<const QualityChoice*> qualities_;
    const InkChoice* defaultInk_ = nullptr;
    const QualityChoice* defaultQuality_ = nullptr;
};

// The printers, in the order of the mode table's classes.
const std::vector<PrinterClass>& printerClasses();
const PrinterClass* findPrinterClass(int classCode);
// The printer used when a job names none (no PPD): class 0.
const PrinterClass& defaultPrinterClass();

// ---- Media and resolutions -----------------------------------------------------

// The paper types every class prints on: the PPD's MediaType choices, named
// by their IPP media-type keywords as the printer application names them,
// so that one calibration qualifier (*cupsICCProfile ColorModel.MediaType.
// Resolution) serves both.
struct PaperType {
    std::string_view keyword;
    std::string_view text;
};
inline constexpr PaperType kPaperTypes[] = {{"stationery", "Plain paper"},
                                            {"photographic-matte", "Matte photo paper"},
                                            {"photographic-glossy", "Glossy photo paper"}};
inline constexpr std::string_view kMediaTypeOption = "MediaType";

// A paper size of the host library as a PPD page size, in points.
struct PageSize {
    std::string keyword;  // "A4", "Letter", ...
    std::string text;
    int widthPt, heightPt;
};
std::vector<PageSize> pageSizes();
inline constexpr std::string_view kDefaultPageSize = "A4";

// The unprintable margin on every side, in points (the host's margin).
double marginPoints();

inline constexpr int kResolutions[] = {300, 600, 1200};

// Whether `mode` prints pages of `size` at `dpi`: the renderer's rows, the
// paper's width at that resolution, fit a raster block (host/pages/pagewidth.h).
bool pageFits(const modeinfo::ModeInfo& mode, const PageSize& size, int dpi);
inline constexpr int kDefaultResolution = 300;

}  // namespace inkband::ppd
