// Decoded previews read back: 8-bit sRGB pixels, and their means in linear
// light, as an instrument (and paper) mixes them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "modeinfo/colourspace.h"

namespace inkband::test {

class Picture {
public:
    // Throws std::runtime_error when the file cannot be read.
    explicit Picture(const std::string& path);
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    const uint8_t* at(int32_t x, int32_t y) const { return pixels_.get() + (size_t(y) * size_t(width_) + size_t(x)) * 3; }

private:
    struct Free {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, Free> pixels_;
    int width_ = 0, height_ = 0;
};

double linearOf(uint8_t sample);
// Linear RGB of one pixel.
colour::Triple linearAt(const Picture& picture, int32_t x, int32_t y);
// The mean linear RGB of the `w` x `h` pixels at (x, y).
colour::Triple meanLinear(const Picture& picture, int32_t x, int32_t y, int32_t w, int32_t h);

}  // namespace inkband::test
