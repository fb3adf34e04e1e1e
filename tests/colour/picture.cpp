/*
 * Loads an image through stb_image and averages its pixels in linear light, so that halftone dots
 * mix as reflected light does and not as encoded sRGB values.
 */
#include "picture.h"

#include <array>
#include <stdexcept>

#include <stb_image.h>

namespace inkband::test {

Picture::Picture(const std::string& path) {
    int channels = 0;
    // The last argument makes stb_image deliver three channels whatever the file holds;
    // Picture::at steps by 3 bytes a pixel on that account.
    pixels_.reset(stbi_load(path.c_str(), &width_, &height_, &channels, 3));
    if (!pixels_) throw std::runtime_error("cannot read " + path);
}

void Picture::Free::operator()(uint8_t* p) const { stbi_image_free(p); }

double linearOf(uint8_t sample) {
    static const auto table = [] {
        std::array<double, 256> t{};
        for (size_t i = 0; i < t.size(); ++i) t[i] = colour::srgbToLinear(double(i) / 255.0);
        return t;
    }();
    return table[sample];
}

colour::Triple linearAt(const Picture& picture, int32_t x, int32_t y) {
    const uint8_t* p = picture.at(x, y);
    return {linearOf(p[0]), linearOf(p[1]), linearOf(p[2])};
}

// The caller keeps the rectangle inside the picture and w, h above 0.
colour::Triple meanLinear(const Picture& picture, int32_t x0, int32_t y0, int32_t w, int32_t h) {
    colour::Triple sum{};
    for (int32_t y = y0; y < y0 + h; ++y)
        for (int32_t x = x0; x < x0 + w; ++x) {
            const colour::Triple pixel = linearAt(picture, x, y);
            for (size_t c = 0; c < 3; ++c) sum[c] += pixel[c];
        }
    for (double& s : sum) s /= double(w) * double(h);
    return sum;
}

}  // namespace inkband::test
