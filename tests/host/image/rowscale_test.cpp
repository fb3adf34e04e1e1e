// Scaling an image's rows: shrinking averages the light each pixel covers,
// growing interpolates between pixel centres.
#include "host/image/rowscale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "modeinfo/colourspace.h"

namespace inkband::host {
namespace {

using Samples = std::function<uint16_t(int32_t x, int32_t y)>;

// A grey image of width x height, its samples given by `sample`.
Image greyImage(int32_t width, int32_t height, const Samples& sample) {
    Image image{width, height, {}, false, {}};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) image.rgb.insert(image.rgb.end(), 3, sample(x, y));
    return image;
}

std::vector<std::vector<uint16_t>> scaled(const Image& image, int32_t width, int32_t height) {
    ScaledRows rows(std::make_unique<HeldRowSource>(image), width, height);
    std::vector<std::vector<uint16_t>> out;
    for (int32_t y = 0; y < height; ++y) {
        const std::span<const uint16_t> row = rows.row(y);
        out.emplace_back(row.begin(), row.end());
    }
    return out;
}

uint16_t encodedLight(double linear) { return uint16_t(std::lround(colour::linearToSrgb(linear) * 65535)); }

// Lines of one pixel, black and white, shrunk three times across them: each
// pixel covers one or two white lines of three, a third or two thirds of the
// light, whatever the other axis does (shrunk by a factor that is no
// integer, kept, or grown). Averaging the encoded values, or picking pixels,
// gives other greys.
TEST(hostRowScale, ShrinkingAveragesTheLightCovered) {
    const auto lines = [](int32_t at) { return uint16_t(at % 2 ? 65535 : 0); };
    struct Case {
        const char* name;
        bool across;  // lines across the rows (alternate rows), else down the columns
        int32_t width, height, outWidth, outHeight;
    };
    const Case cases[] = {
        {"columns, rows shrunk", false, 60, 30, 20, 7},
        {"columns, rows kept", false, 60, 5, 20, 5},
        {"columns, rows grown", false, 60, 4, 20, 9},
        {"rows, columns shrunk", true, 30, 60, 7, 20},
        {"rows, columns grown", true, 4, 60, 9, 20},
    };
    for (const Case& c : cases) {
        const Image image = greyImage(c.width, c.height, [&](int32_t x, int32_t y) { return lines(c.across ? y : x); });
        const auto out = scaled(image, c.outWidth, c.outHeight);
        for (int32_t y = 0; y < c.outHeight; ++y)
            for (int32_t x = 0; x < c.outWidth; ++x) {
                // Pixel i covers source lines 3i .. 3i + 2: white at odd ones.
                const int32_t i = c.across ? y : x;
                const double light = i % 2 ? 2.0 / 3 : 1.0 / 3;
                for (size_t s = 0; s < 3; ++s)
                    ASSERT_NEAR(out[size_t(y)][size_t(x) * 3 + s], encodedLight(light), 4)
                        << c.name << " at " << x << ", " << y;
            }
    }
}

// Fine detail that is not a whole number of output pixels averages to its
// mean light everywhere: a checkerboard is the grey of half the light.
TEST(hostRowScale, ACheckerboardShrinksToHalfTheLight) {
    const Image board = greyImage(97, 64, [](int32_t x, int32_t y) { return uint16_t((x + y) % 2 ? 65535 : 0); });
    for (const auto& [width, height] : {std::pair{32, 32}, std::pair{21, 13}, std::pair{5, 3}}) {
        const auto out = scaled(board, width, height);
        for (const std::vector<uint16_t>& row : out)
            for (const uint16_t sample : row)
                // Each output pixel covers at least 3 x 2 pixels: at most one
                // pixel's share off half.
                ASSERT_NEAR(colour::srgbToLinear(sample / 65535.0), 0.5, 1.0 / 6) << width << " x " << height;
        // Over a whole row, the halves cancel but for one column's share.
        for (const std::vector<uint16_t>& row : out) {
            double light = 0;
            for (const uint16_t sample : row) light += colour::srgbToLinear(sample / 65535.0);
            ASSERT_NEAR(light / double(row.size()), 0.5, 1.0 / double(row.size())) << width << " x " << height;
        }
    }
}

// Growing interpolates the encoded values between pixel centres; the same
// size is the image itself.
TEST(hostRowScale, GrowingInterpolatesAndTheSameSizeIsTheImage) {
    const Image pair = greyImage(2, 1, [](int32_t x, int32_t) { return uint16_t(x * 65535); });
    const auto grown = scaled(pair, 4, 1);
    const uint16_t expected[] = {0, 16384, 49151, 65535};
    for (size_t x = 0; x < 4; ++x) EXPECT_EQ(grown[0][x * 3], expected[x]) << x;

    const Image image = greyImage(13, 7, [](int32_t x, int32_t y) { return uint16_t(x * 4099 + y * 977); });
    const auto same = scaled(image, 13, 7);
    for (int32_t y = 0; y < 7; ++y)
        EXPECT_TRUE(std::ranges::equal(same[size_t(y)], image.row(y))) << y;
}

// Rows asked for out of order (a page printed again, rows skipped) are the
// rows asked for in order; so are a window of the columns.
TEST(hostRowScale, RowsInAnyOrderAndWindowsAreTheSame) {
    const Image image = greyImage(50, 40, [](int32_t x, int32_t y) { return uint16_t((x * 1311 + y * y * 40) % 65536); });
    for (const auto& [width, height] : {std::pair{17, 13}, std::pair{70, 90}, std::pair{17, 90}}) {
        const auto inOrder = scaled(image, width, height);
        ScaledRows rows(std::make_unique<HeldRowSource>(image), width, height);
        for (const int32_t y : {12, 3, 3, 7, 0, 12})
            ASSERT_TRUE(std::ranges::equal(rows.row(y), inOrder[size_t(y)])) << width << " x " << height << " row " << y;
        ScaledRows window(std::make_unique<HeldRowSource>(image), width, height, 5, width - 2);
        for (int32_t y = 0; y < height; ++y) {
            const std::span<const uint16_t> full(inOrder[size_t(y)]);
            ASSERT_TRUE(std::ranges::equal(window.row(y), full.subspan(15, size_t(width - 7) * 3)))
                << width << " x " << height << " row " << y;
        }
    }
}

}  // namespace
}  // namespace inkband::host
