// A CUPS raster page header checked field by field, and where the raster
// lies on the page. Nothing is allocated for a page before its header has
// passed: a header whose sizes disagree is refused with a message.
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "modeinfo/modeinfo.h"

namespace inkband::rasterfilter {

// How a raster's samples read.
enum class SampleKind {
    Luminance,  // W, sGray: 1 channel, 0 black
    Rgb,        // RGB, sRGB, Adobe RGB: 3 channels, 0 black
    Black,      // K: 1 channel, 0 paper
    Cmyk,       // CMYK: 4 channels, 0 paper
};

struct PageLayout {
    // The raster as it comes.
    int32_t width = 0;   // pixels per row
    int32_t height = 0;  // rows
    int bits = 0;        // bits per sample: 1, 2, 4, 8 or 16
    int channels = 0;
    SampleKind kind = SampleKind::Rgb;
    size_t bytesPerLine = 0;
    int xdpi = 0, ydpi = 0;

    // The page: rows of `pageWidth` pixels, the raster's pixel (0, 0) at page
    // pixel (xOffset, yOffset). A raster of the whole page has offset 0; a
    // raster of the imageable area only (what CUPS's renderers make from a
    // PPD) is placed at its margins, so that the stream's rows are always
    // page rows.
    int32_t pageWidth = 0;
    int32_t xOffset = 0, yOffset = 0;

    // The raster pixels inside the imageable area: columns [liveLeft,
    // liveRight) and rows [liveTop, liveBottom) of the raster. Ink outside
    // is not printed.
    int32_t liveLeft = 0, liveRight = 0;
    int32_t liveTop = 0, liveBottom = 0;
};

// Limits beyond which a header is refused.
inline constexpr int32_t kMaxPageWidth = 32767;   // the module's rows are signed 16-bit
inline constexpr int32_t kMaxPageHeight = 1'000'000;
inline constexpr unsigned kMaxResolution = 9600;

struct LayoutResult {
    std::optional<PageLayout> layout;
    std::string error;  // why the header was refused, when layout is empty
};

// The number stored in an enumerated header field. A page header comes from
// outside and may hold any value: reading it as the enumeration itself is
// undefined for a value the enumeration does not name.
template <typename Enum>
unsigned headerNumber(const Enum& field) {
    static_assert(sizeof(Enum) == sizeof(unsigned));
    unsigned number;
    std::memcpy(&number, &field, sizeof number);
    return number;
}

LayoutResult checkHeader(const cups_page_header2_t& header);

// Why `mode` cannot print a page of this layout (its rows would be refused
// part-way down), or nothing. `page` names it: "page 2".
std::optional<std::string> pageFitProblem(const modeinfo::ModeInfo& mode, const PageLayout& layout,
                                          const std::string& page);

}  // namespace inkband::rasterfilter
