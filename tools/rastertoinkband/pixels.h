// Reading the samples of one raster row: to 16-bit RGB for the colour
// separation, or straight to plane levels when the raster's channels are the
// mode's planes at their own depth.
#pragma once

#include <cstdint>
#include <span>

#include "rasterfilter/layout.h"
#include "modeinfo/modeinfo.h"

namespace inkband::rasterfilter {

// Sample `channel` of pixel `x`, 0 .. (1 << bits) - 1.
uint32_t sampleAt(const PageLayout& page, std::span<const uint8_t> row, int32_t x, int channel);

// Whether the raster pixels [x0, x1) of the row are all paper (white or no
// ink). May answer false for a row that is paper only where bytes are shared
// with pixels outside the range.
bool isPaper(const PageLayout& page, std::span<const uint8_t> row, int32_t x0, int32_t x1);

// The pixels of [x0, x1) from the first to the last that is not paper: what
// the separation has to see (it leaves white as paper). Rows of pixels
// smaller than a byte are taken whole.
struct PixelRange {
    int32_t first;
    int32_t end;
};
PixelRange inkedPixels(const PageLayout& page, std::span<const uint8_t> row, int32_t x0, int32_t x1);

// Pixels [x0, x1) of the row as 16-bit RGB, 3 samples each, into `rgb`
// (at least 3 * (x1 - x0) samples). CMYK is taken as ink on white paper:
// R = (1 - C)(1 - K), and so on.
void toRgb(const PageLayout& page, std::span<const uint8_t> row, int32_t x0, int32_t x1, std::span<uint16_t> rgb);

// Whether the raster's channels are the mode's source planes one to one (CMYK
// for ink set 1, K for ink set 2) at the planes' own depth: the renderer has
// halftoned and the filter only packs.
bool isNativeRaster(const PageLayout& page, const modeinfo::ModeInfo& mode);

// Channel `channel` of pixels [x0, x1) as levels 0 .. levels-1 (the sample
// scaled, exact when levels is 1 << bits), into levels[offset + x].
void toLevels(const PageLayout& page, std::span<const uint8_t> row, int channel, int levels, int32_t x0,
              int32_t x1, int32_t offset, std::span<uint8_t> out);

}  // namespace inkband::rasterfilter
