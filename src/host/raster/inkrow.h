// One row of a page before halftoning: per source plane, the ink coverage of
// each pixel.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "host/raster/pixelspan.h"

namespace inkband::host {

// Coverage 0 is no ink; kFullInk is the plane's highest level everywhere.
inline constexpr uint16_t kFullInk = 65535;

// One page row of continuous-tone ink, one coverage value per pixel and plane.
// Planes that nothing wrote to since the last clear() are known to be empty,
// which lets the halftoner skip them; of the others, the pixels outside the
// span written are known to be empty too.
class InkRow {
public:
    InkRow(size_t planes, int32_t width);

    size_t planeCount() const { return planes_.size(); }
    int32_t width() const { return width_; }

    std::span<uint16_t> write(size_t plane);  // marks the plane as written
    // The pixels `pixels` of the plane, to be written: only they are marked.
    std::span<uint16_t> write(size_t plane, PixelSpan pixels);
    std::span<const uint16_t> coverage(size_t plane) const { return planes_[plane]; }
    bool written(size_t plane) const { return !written_[plane].empty(); }
    // The pixels of the plane that may hold coverage.
    PixelSpan writtenSpan(size_t plane) const { return written_[plane]; }
    void clear();

    // Room for one row of 16-bit RGB, for contents that separate colour.
    std::span<uint16_t> rgbScratch() { return rgb_; }

private:
    int32_t width_;
    std::vector<std::vector<uint16_t>> planes_;
    std::vector<PixelSpan> written_;
    std::vector<uint16_t> rgb_;
};

}  // namespace inkband::host
