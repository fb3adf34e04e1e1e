// Views of pictures of dots: area-weighted means in linear light at any
// ratio of resolutions, and the PNG files that state their colour space and
// resolution.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "modeinfo/colourspace.h"
#include "stream/view.h"
#include "support/tempdir.h"

namespace inkband::test {
namespace {

using stream::PictureView;
using stream::ViewScale;

// A picture of 8-bit sRGB dots held in memory.
struct Dots {
    uint32_t width = 0, height = 0;
    size_t channels = 1;
    std::vector<uint8_t> samples;

    PictureView::RowSource rows() const {
        return [this](uint32_t y, std::span<uint8_t> row) {
            std::copy_n(&samples[size_t(y) * width * channels], row.size(), row.begin());
        };
    }
};

struct Viewed {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> samples;
    uint8_t at(uint32_t x, uint32_t y, size_t channels, size_t c = 0) const {
        return samples[(size_t(y) * width + x) * channels + c];
    }
};

Viewed viewOf(const Dots& dots, ViewScale scale) {
    PictureView view(dots.width, dots.height, dots.channels, scale, dots.rows());
    Viewed viewed{view.width(), view.height(), std::vector<uint8_t>(size_t(view.width()) * view.height() * dots.channels)};
    for (uint32_t y = 0; y < view.height(); ++y)
        view.row(y, std::span(viewed.samples).subspan(size_t(y) * view.width() * dots.channels,
                                                      size_t(view.width()) * dots.channels));
    return viewed;
}

Dots checkerboard(uint32_t size, size_t channels) {
    Dots dots{size, size, channels, {}};
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x)
            for (size_t c = 0; c < channels; ++c)
                // In colour, every channel alternates on its own phase: red and cyan dots.
                dots.samples.push_back(((x + y + (c > 0 ? 1 : 0)) % 2) != 0 ? 255 : 0);
    return dots;
}

uint8_t encoded(double linear) { return static_cast<uint8_t>(std::lround(colour::linearToSrgb(linear) * 255.0)); }
double linear(uint8_t v) { return colour::srgbToLinear(v / 255.0); }

// Black and white dots half and half are, from a distance, the grey that
// reflects half the light: sRGB 188, not the 128 of their encoded mean.
TEST(streamView, BlackAndWhiteDotsMixToHalfTheLight) {
    for (size_t channels : {size_t{1}, size_t{3}}) {
        SCOPED_TRACE(channels);
        const Viewed viewed = viewOf(checkerboard(8, channels), {2, 2});
        ASSERT_EQ(viewed.width, 4u);
        ASSERT_EQ(viewed.height, 4u);
        for (uint8_t sample : viewed.samples) EXPECT_EQ(sample, 188);
    }
}

// Pixels that cover parts of dots weigh each by the share inside, across and
// down: dots 0, 255, 255, 0, 0 at 2.5 dots per pixel give 1.5 / 2.5 and
// 0.5 / 2.5 of the light.
TEST(streamView, PartsOfDotsWeighByTheirShare) {
    const std::vector<uint8_t> line{0, 255, 255, 0, 0};
    struct Case {
        const char* name;
        Dots dots;
        ViewScale scale;
    };
    const Case cases[] = {
        {"across", {5, 1, 1, line}, {2.5, 1}},
        {"down", {1, 5, 1, line}, {1, 2.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Viewed viewed = viewOf(c.dots, c.scale);
        ASSERT_EQ(viewed.samples.size(), 2u);
        EXPECT_EQ(viewed.samples[0], encoded(1.5 / 2.5));
        EXPECT_EQ(viewed.samples[1], encoded(0.5 / 2.5));
    }
}

// Whatever the ratio, the light of the view is the light of the dots.
TEST(streamView, AnyRatioKeepsTheMeanLight) {
    struct Case {
        uint32_t width, height;
        ViewScale scale;
        uint32_t viewWidth, viewHeight;
    };
    const Case cases[] = {
        {12, 12, {3, 3}, 4, 4},       // a whole number
        {10, 9, {2.5, 1.5}, 4, 6},    // fractions, another across than down
        {21, 20, {3.5, 4}, 6, 5},
        {6, 3, {0.75, 1.5}, 8, 2},    // more pixels than dots across
    };
    const uint8_t values[] = {0, 60, 255, 255, 0, 200, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.scale.x << " x " << c.scale.y);
        Dots dots{c.width, c.height, 3, {}};
        double dotLight = 0;
        for (size_t i = 0; i < size_t(c.width) * c.height * 3; ++i) {
            dots.samples.push_back(values[(i * 5 + i / 7) % std::size(values)]);
            dotLight += linear(dots.samples.back());
        }
        const Viewed viewed = viewOf(dots, c.scale);
        ASSERT_EQ(viewed.width, c.viewWidth);
        ASSERT_EQ(viewed.height, c.viewHeight);
        double viewLight = 0;
        for (uint8_t v : viewed.samples) viewLight += linear(v);
        // Within the rounding of each pixel to 8 bits; the mean of the encoded
        // samples is far off.
        EXPECT_NEAR(viewLight / double(viewed.samples.size()), dotLight / double(dots.samples.size()), 0.003);
    }
}

// A view finer than the dots repeats each dot; the last pixel of a view that
// reaches past the picture is the mean of the dots inside it alone.
TEST(streamView, EdgesAndEnlargementsKeepTheDots) {
    const Dots dots{3, 2, 1, {10, 120, 250, 0, 77, 255}};
    const Viewed twice = viewOf(dots, {0.5, 0.5});
    ASSERT_EQ(twice.width, 6u);
    ASSERT_EQ(twice.height, 4u);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 6; ++x) EXPECT_EQ(twice.at(x, y, 1), dots.samples[(y / 2) * 3 + x / 2]) << x << ", " << y;
    const Viewed halved = viewOf(dots, {2, 2});
    ASSERT_EQ(halved.width, 2u);
    ASSERT_EQ(halved.height, 1u);
    EXPECT_EQ(halved.at(1, 0, 1), encoded((linear(250) + linear(255)) / 2));
}

TEST(streamView, LengthsCoverEveryDot) {
    struct Case {
        uint32_t dots;
        double dotsPerPixel;
        uint32_t pixels;
    };
    const Case cases[] = {
        {2480, 300.0 / 100.0, 827}, {3000, 300.0 / 100.0, 1000}, {3508, 600.0 / 72.0, 421},
        {10, 2.5, 4},               {1, 10, 1},                  {4, 0.75, 6},
    };
    for (const Case& c : cases) EXPECT_EQ(stream::viewLength(c.dots, c.dotsPerPixel), c.pixels) << c.dots << " / " << c.dotsPerPixel;
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_THROW(stream::viewLength(10, bad), std::invalid_argument) << bad;
}

// What a PNG file says of itself, read back through libpng.
struct PngFacts {
    uint32_t width = 0, height = 0;
    bool srgb = false;
    int intent = -1;
    png_fixed_point gamma = 0, whiteX = 0, whiteY = 0;
    png_uint_32 xPerMetre = 0, yPerMetre = 0;
    int unit = -1;
};

PngFacts readFacts(const std::string& path) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) throw std::runtime_error("cannot open " + path);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    PngFacts facts;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("cannot read " + path);
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    facts.width = png_get_image_width(png, info);
    facts.height = png_get_image_height(png, info);
    facts.srgb = png_get_sRGB(png, info, &facts.intent) != 0;
    png_get_gAMA_fixed(png, info, &facts.gamma);
    png_fixed_point rest[6];
    png_get_cHRM_fixed(png, info, &facts.whiteX, &facts.whiteY, &rest[0], &rest[1], &rest[2], &rest[3], &rest[4], &rest[5]);
    png_get_pHYs(png, info, &facts.xPerMetre, &facts.yPerMetre, &facts.unit);
    png_destroy_read_struct(&png, &info, nullptr);
    return facts;
}

TEST(streamView, PicturesStateTheirColourSpaceAndResolution) {
    struct Case {
        const char* name;
        stream::PictureResolution resolution;
        uint32_t width, height;
        png_uint_32 xPerMetre, yPerMetre;
    };
    const Case cases[] = {
        {"dots at 300 dpi", {{300, 300}, std::nullopt}, 30, 20, 11811, 11811},
        {"a view at 100 dpi", {{300, 300}, stream::PngResolution{100, 100}}, 10, 7, 3937, 3937},
        {"a view at 72 x 150 dpi", {{300, 300}, stream::PngResolution{72, 150}}, 8, 10, 2835, 5906},
    };
    TempDir dir{"inkband-view-"};
    const Dots dots = checkerboard(30, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("view.png");
        {
            const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
            ASSERT_TRUE(file);
            const stream::PictureSize size =
                stream::writePicture(file.get(), path, 30, 20, stream::PngColour::Rgb, c.resolution, dots.rows());
            EXPECT_EQ(size.width, c.width);
            EXPECT_EQ(size.height, c.height);
        }
        const PngFacts facts = readFacts(path);
        EXPECT_EQ(facts.width, c.width);
        EXPECT_EQ(facts.height, c.height);
        EXPECT_TRUE(facts.srgb);
        EXPECT_EQ(facts.intent, PNG_sRGB_INTENT_PERCEPTUAL);
        // The values the PNG format gives for sRGB: gamma 1 / 2.2, white D65.
        EXPECT_EQ(facts.gamma, 45455);
        EXPECT_EQ(facts.whiteX, 31270);
        EXPECT_EQ(facts.whiteY, 32900);
        EXPECT_EQ(facts.xPerMetre, c.xPerMetre);
        EXPECT_EQ(facts.yPerMetre, c.yPerMetre);
        EXPECT_EQ(facts.unit, PNG_RESOLUTION_METER);
    }
}

}  // namespace
}  // namespace inkband::test
