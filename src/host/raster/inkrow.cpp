#include "host/raster/inkrow.h"

#include <algorithm>

namespace inkband::host {

InkRow::InkRow(size_t planes, int32_t width)
    : width_(width),
      planes_(planes, std::vector<uint16_t>(size_t(width))),
      written_(planes, 0),
      rgb_(size_t(width) * 3) {}

std::span<uint16_t> InkRow::write(size_t plane) {
    written_[plane] = 1;
    return planes_[plane];
}

void InkRow::clear() {
    for (size_t p = 0; p < planes_.size(); ++p) {
        if (written_[p]) std::ranges::fill(planes_[p], uint16_t{0});
        written_[p] = 0;
    }
}

}  // namespace inkband::host
