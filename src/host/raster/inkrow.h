// One row of a page before halftoning: per source plane, the ink coverage of
// each pixel.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace inkband::host {

// Coverage 0 is no ink; kFullInk is the plane's highest level everywhere.
inline constexpr uint16_t kFullInk = 65535;

// One page row of continuous-tone ink, one coverage value per pixel and plane.
// Planes that nothing wrote to since the last clear() are known to be empty,
// which lets the halftoner skip them.
class InkRow {
public:
    InkRow(size_t planes, int32_t width);

    size_t planeCount() const { return planes_.size(); }
    int32_t width() const { return width_; }

    std::span<uint16_t> write(size_t plane);  // marks the plane as written
    std::span<const uint16_t> coverage(size_t plane) const { return planes_[plane]; }
    bool written(size_t plane) const { return written_[plane] != 0; }
    void clear();

    // Room for one row of 16-bit RGB, for contents that separate colour.
    std::span<uint16_t> rgbScratch() { return rgb_; }

private:
    int32_t width_;
    std::vector<std::vector<uint16_t>> planes_;
    std::vector<uint8_t> written_;
    std::vector<uint16_t> rgb_;
};

}  // namespace inkband::host
