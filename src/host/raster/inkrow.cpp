/*
 * Each plane's buffer is paired with one span covering its writes since the last clear(), and
 * stays zero outside it.
 */
#include "host/raster/inkrow.h"

#include <algorithm>

namespace inkband::host {

InkRow::InkRow(size_t planes, int32_t width)
    : width_(width),
      planes_(planes, std::vector<uint16_t>(size_t(width))),
      written_(planes),
      rgb_(size_t(width) * 3) {}

std::span<uint16_t> InkRow::write(size_t plane) {
    // Marked up front, because stores through the returned span are not seen here.
    written_[plane] = {0, width_};
    return planes_[plane];
}

std::span<uint16_t> InkRow::write(size_t plane, PixelSpan pixels) {
    if (pixels.empty()) return {};
    // One span per plane: writing [2, 5) then [10, 12) marks [2, 12), gap included.
    written_[plane] = unite(written_[plane], pixels);
    return std::span<uint16_t>(planes_[plane]).subspan(size_t(pixels.first), size_t(pixels.end - pixels.first));
}

void InkRow::clear() {
    // Only what was written can hold coverage: rows of a page are mostly paper.
    for (size_t p = 0; p < planes_.size(); ++p) {
        const PixelSpan written = written_[p];
        if (!written.empty()) std::fill(planes_[p].begin() + written.first, planes_[p].begin() + written.end, uint16_t{0});
        written_[p] = {};
    }
}

}  // namespace inkband::host
