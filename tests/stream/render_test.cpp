// Pictures of decoded pages: pixel unpacking, depth guessing, the composite
// and plane renderings, and PNG files.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>

#include "builder.h"
#include "stream/png.h"
#include "stream/render.h"

namespace inkband::test {
namespace {

using stream::PlaneDepth;
using stream::PlaneDepths;

TEST(streamRender, PixelsUnpackMostSignificantFirst) {
    const Bytes row{0xB4, 0x0F};  // 1011 0100, 0000 1111
    struct Case {
        int bits;
        std::vector<uint8_t> pixels;
    };
    // Every list runs one pixel past the two bytes: index 16 at 1 bit, 8 at 2 bits and 4 at 4 bits
    // must read as 0, so a short row counts as blank beyond its end.
    const Case cases[] = {
        {1, {1, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0}},
        {2, {2, 3, 1, 0, 0, 0, 3, 3, 0}},
        {4, {0xB, 0x4, 0x0, 0xF, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        for (size_t i = 0; i < c.pixels.size(); ++i)
            EXPECT_EQ(stream::pixelValue(row, i, c.bits), c.pixels[i]) << "pixel " << i;
    }
}

// A stream of one page with plane K holding `bytes` in row 0.
stream::DecodedStream pageWithRow(const Bytes& bytes, uint8_t letter = 'K') {
    stream::DecodedStream decoded;
    decoded.pages.emplace_back();
    stream::PlaneImage plane;
    plane.letter = letter;
    // Rows are keyed by row number, so any row not stored here counts as not sent.
    plane.rows[0] = bytes;
    decoded.pages[0].planes.push_back(plane);
    return decoded;
}

TEST(streamRender, DepthsAreGuessedFromTheWidestValues) {
    struct Case {
        const char* name;
        Bytes bytes;
        uint8_t letter;
        int bits;
        int levels;
    };
    // The pairs of bits in 0x86, 0x24 and 0x99 are 0, 1 or 2, hence three levels. 0x37 and 0x52
    // hold the nibbles 3, 7, 5 and 2, and the top value 7 makes eight levels. A plane of zeros
    // still gets an entry, with the smallest depth.
    const Case cases[] = {
        {"1-bit dots", {0xFF, 0x81, 0x3C}, 'K', 1, 2},
        {"2-bit, three levels", {0x86, 0x24, 0x99}, 'C', 2, 3},
        {"2-bit, two levels", {0x55, 0x14}, 'C', 2, 2},
        {"4-bit, values up to 7", {0x37, 0x52}, 'M', 4, 8},
        {"4-bit, values up to 3", {0x03, 0x21}, 'Y', 4, 4},
        {"ten-plane set", {0xF1}, 0xC3, 4, 16},
        {"no ink", {0x00}, 'K', 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlaneDepths depths = stream::guessDepths(pageWithRow(c.bytes, c.letter));
        // at() below throws on a missing letter, so the test stops here first.
        ASSERT_EQ(depths.count(c.letter), 1u);
        EXPECT_EQ(depths.at(c.letter).bits, c.bits);
        EXPECT_EQ(depths.at(c.letter).levels, c.levels);
    }
}

TEST(streamRender, PageWidthIsTheWidestRowAtItsDepth) {
    stream::DecodedStream decoded = pageWithRow(Bytes(3, 0x01), 'K');
    stream::PlaneImage cyan;
    cyan.letter = 'C';
    cyan.rows[5] = Bytes(5, 0x01);
    decoded.pages[0].planes.push_back(cyan);
    // The longest row in bytes need not be the widest: K has 3 bytes at 8 pixels each, 24, while C
    // has 5 bytes at 2 pixels each, 10. At 2 bits for both, C wins with 5 * 4 = 20.
    EXPECT_EQ(stream::pageWidth(decoded.pages[0], {{'K', {1, 2}}, {'C', {4, 16}}}), 24u);
    EXPECT_EQ(stream::pageWidth(decoded.pages[0], {{'K', {2, 3}}, {'C', {2, 3}}}), 20u);
}

std::vector<uint8_t> compositeRow(const stream::DecodedStream& decoded, const PlaneDepths& depths,
                                  size_t width) {
    // Three bytes per pixel; the renderer gets the buffer already sized to the width wanted.
    std::vector<uint8_t> rgb(3 * width);
    stream::renderCompositeRow(decoded.pages[0], depths, 0, rgb);
    return rgb;
}

TEST(streamRender, CompositeDrawsInksOnWhitePaper) {
    // K at 2 bits, three levels: pixels 0, 1 (half: half the light, sRGB
    // 188), 2 (full).
    const auto k = compositeRow(pageWithRow({0x18}), {{'K', {2, 3}}}, 4);
    // 0x18 is 00 01 10 00, so the four pixels are blank, half, full and blank.
    EXPECT_EQ(k, (std::vector<uint8_t>{255, 255, 255, 188, 188, 188, 0, 0, 0, 255, 255, 255}));

    // Cyan over yellow at full coverage: each takes its channels away.
    stream::DecodedStream both = pageWithRow({0x80}, 'C');
    stream::PlaneImage yellow;
    yellow.letter = 'Y';
    yellow.rows[0] = {0x80};
    both.pages[0].planes.push_back(yellow);
    const auto green = compositeRow(both, {{'C', {1, 2}}, {'Y', {1, 2}}}, 1);
    // The same cyan dot without yellow, so that any difference from `green` comes from the yellow
    // plane alone.
    const auto cyanOnly = compositeRow(pageWithRow({0x80}, 'C'), {{'C', {1, 2}}}, 1);
    EXPECT_NEAR(green[0], cyanOnly[0], 4);  // yellow passes nearly all red
    EXPECT_LT(green[2], cyanOnly[2]);  // and takes blue away
    EXPECT_LT(cyanOnly[0], 64);

    // A light variant is lighter than its ink.
    const auto dark = compositeRow(pageWithRow({0xF0}, 'M'), {{'M', {4, 16}}}, 1);
    // Both pixels have the full code 15, so only the ink differs. Index 1 is green, the channel
    // magenta takes away.
    const auto light = compositeRow(pageWithRow({0xF0}, 0xCD), {{0xCD, {4, 16}}}, 1);
    EXPECT_GT(light[1], dark[1]);
    EXPECT_LT(light[1], 255);
}

// An ink outside sRGB keeps its colour in the model: a half-tone mixes the
// paper with that colour, and only the picture for the screen clips it, in
// linear light.
TEST(streamRender, CompositeClipsInksOutsideSrgbOnlyOnTheScreen) {
    const modeinfo::InkModel model =
        modeinfo::InkModel::fromJson(R"({"illuminant": "D50", "inks": {"C": [55, -40, -50]}})");
    const colour::Triple solid = colour::labToLinearRgb(colour::labD50ToD65({55, -40, -50}));
    // Guards the premise: with an ink inside sRGB, clipping early or late would give the same
    // picture and the checks below would prove nothing.
    ASSERT_LT(solid[0], -0.01);  // outside sRGB, in red
    std::vector<uint8_t> rgb(6);
    // C at 2 bits, three levels: pixel 0 solid (code 2), pixel 1 half (code 1).
    stream::renderCompositeRow(pageWithRow({0x90}, 'C').pages[0], {{'C', {2, 3}}}, 0, rgb, model);
    // Does not clip, so the caller raises a negative solid value to 0 first.
    const auto encoded = [](double linear) { return std::round(colour::linearToSrgb(linear) * 255); };
    for (size_t c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        // Mixed from the unclipped colour, so a negative red pulls the half-tone below 0.5.
        const double half = (1 + solid[c]) / 2;  // on white paper
        EXPECT_NEAR(rgb[c], encoded(std::max(solid[c], 0.0)), 1);
        EXPECT_NEAR(rgb[3 + c], encoded(half), 1);
    }
    EXPECT_EQ(rgb[0], 0);
    // An ink clipped before mixing would give (1 + 0) / 2 = 0.5 in red; the margin of 3 is wider
    // than the rounding allowed above.
    EXPECT_LT(rgb[3], encoded(0.5) - 3);  // not the clipped ink's half
}

// Grey falls in proportion to the code, with no conversion from linear light: code 1 of 15 gives
// 255 * 14 / 15 = 238 and code 15 gives 0. The third pixel lies past the one byte sent and stays
// white.
TEST(streamRender, PlaneRowsAreGreyByCoverage) {
    const stream::DecodedStream decoded = pageWithRow({0x1F});
    std::vector<uint8_t> grey(3);
    stream::renderPlaneRow(decoded.pages[0].planes[0], {4, 16}, 0, grey);
    EXPECT_EQ(grey, (std::vector<uint8_t>{238, 0, 255}));
    // `grey` still holds the last result, so this also shows that a missing row overwrites the
    // whole buffer with white.
    stream::renderPlaneRow(decoded.pages[0].planes[0], {4, 16}, 1, grey);  // a row not sent
    EXPECT_EQ(grey, (std::vector<uint8_t>{255, 255, 255}));
}

// ---- PNG files ---------------------------------------------------------------------

class streamPng : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, which keeps the tests of this fixture out of each
        // other's directory.
        dir_ = std::filesystem::temp_directory_path() /
               ("inkband-png-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
};

TEST_F(streamPng, WrittenRowsReadBack) {
    const std::string path = (dir_ / "page.png").string();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // A row is 3 pixels of 3 bytes, so the samples are 0 to 8 in row 0 and 10 to 18 in row 1; a
    // swapped or shifted row would show.
    stream::writePng(file, path, 3, 2, stream::PngColour::Rgb, {300, 300}, [](uint32_t y, std::span<uint8_t> row) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(10 * y + i);
    });
    // Closing flushes the buffered bytes, so it has to come before the file is read back by path.
    ASSERT_EQ(std::fclose(file), 0);
    // libpng's simplified API wants the structure zeroed and its version set before the first
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    // Must be set between the two read calls: it selects the layout of the output and the size
    // that PNG_IMAGE_SIZE computes, here 18 bytes.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    for (size_t i = 0; i < pixels.size(); ++i)
        EXPECT_EQ(pixels[i], i < 9 ? i : 10 + (i - 9)) << "byte " << i;
}

TEST_F(streamPng, FailuresThrowNamingThePicture) {
    const auto blank = [](uint32_t, std::span<uint8_t>) {};
    struct Case {
        const char* name;
        const char* file;
        uint32_t width;
        std::function<void(uint32_t, std::span<uint8_t>)> fill;
    };
    const Case cases[] = {
        {"no pixels", "/dev/null", 0, blank},
        {"a row that fails", "/dev/null", 4,
         [](uint32_t y, std::span<uint8_t>) {
             // Throws after two rows have gone through, so the exception has to leave the writer
             // in the middle of a picture.
             if (y == 2) throw std::runtime_error("row failed");
         }},
        {"a full device", "/dev/full", 4, blank},
    };
    for (const Case& c : cases) {
        std::FILE* file = std::fopen(c.file, "wb");
        ASSERT_NE(file, nullptr) << c.file;
        try {
            // On /dev/full a picture this small can sit in the stdio buffer, so the error shows up
            // only if the bytes are flushed before the call returns.
            stream::writePng(file, "pic.png", c.width, 4, stream::PngColour::Grey, {300, 300}, c.fill);
            // Not fatal, so the file is still closed and the remaining cases run.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::runtime_error& error) {
            const std::string what = error.what();
            // The writer's own errors name the picture, while an exception from the row callback
            // arrives with its message unchanged.
            EXPECT_TRUE(what.find("pic.png") != std::string::npos || what == "row failed") << c.name << ": " << what;
        }
        std::fclose(file);
    }
}

}  // namespace
}  // namespace inkband::test
