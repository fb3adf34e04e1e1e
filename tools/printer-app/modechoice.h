// How a job's IPP attributes pick a print mode of a printer class: the ink
// choice from print-color-mode or the vendor attribute inkband-ink, the
// quality from print-quality or inkband-best-quality. A pair the class has no
// mode for falls back to the nearest pair it has, and says which.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ppdcatalog/catalog.h"

namespace inkband::printerapp {

// IPP's print-quality values.
enum class IppQuality { Draft = 3, Normal = 4, High = 5 };

struct ModeRequest {
    bool monochrome = false;          // print-color-mode monochrome, bi-level, ...
    IppQuality quality = IppQuality::Normal;
    std::optional<std::string> ink;   // inkband-ink, a keyword of inkKeyword(); "auto" = unset
    bool best = false;                // inkband-best-quality
};

struct ModeChoice {
    const modeinfo::ModeInfo* mode = nullptr;
    const ppd::InkChoice* ink = nullptr;
    const ppd::QualityChoice* quality = nullptr;
    // Empty when the class has the wanted pair; else what was wanted and what
    // prints instead.
    std::string fallback;
};

// The IPP keyword of an ink choice: "CMYKLightBlack" -> "cmyk-light-black".
std::string inkKeyword(const ppd::InkChoice& ink);
const ppd::InkChoice* findInkKeyword(const ppd::PrinterClass& printer, std::string_view keyword);
// Whether the class has a mode at Best quality.
bool hasBest(const ppd::PrinterClass& printer);

// Always a mode of the class: the wanted pair or the nearest one.
ModeChoice chooseMode(const ppd::PrinterClass& printer, const ModeRequest& request);

}  // namespace inkband::printerapp
