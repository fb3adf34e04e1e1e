// The whole chain as CUPS runs it, without a scheduler: cupsfilter takes the
// test's PDF through pdftopdf, Ghostscript's raster filter and
// rastertoinkband with the PPD's options, and the decoded stream shows the
// PDF's patches inside the PPD's imageable area.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "ppdcatalog/catalog.h"
#include "stream/png.h"
#include "fixture.h"
#include "raster.h"
#include "serverbin.h"

namespace inkband::cups_test {
namespace {

struct ChainCase {
    std::string name;
    std::vector<std::string> options;  // cupsfilter -o values
    std::string mode;
    bool rendererHalftone;
    int printerClass = 0;     // whose PPD
    std::string warning = "";  // expected in a WARNING: line
    int copies = 1;            // the PDF's pages again, in order, made once
    bool patchesOnTheirInks = true;  // the fixture's inks map one to one onto the mode's planes
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class Cupsfilter : public ::testing::TestWithParam<ChainCase> {};

TEST_P(Cupsfilter, RunsTheWholeChainWithThePpdOptions) {
    const auto cupsfilter = findProgram("cupsfilter");
    if (!cupsfilter) GTEST_SKIP() << "cupsfilter is not installed";
    if (!findProgram("gs")) GTEST_SKIP() << "Ghostscript (gs) is not installed";
    const ChainCase& c = GetParam();
    const TempDir dir;
    writeFile(dir / "fixture.pdf", fixturePdf());
    const fs::path serverBin = makeServerBin(dir / "serverbin");
    const fs::path ppdFile = fs::path(INKBAND_PPD_DIR) / ppd::findPrinterClass(c.printerClass)->fileName();

    std::vector<std::string> args{cupsfilter->string(), "-e", "-p", ppdFile.string(), "-m", "printer/inkband"};
    for (const std::string& option : c.options) args.insert(args.end(), {"-o", option});
    args.push_back((dir / "fixture.pdf").string());
    RunOptions options;
    options.env["CUPS_SERVERBIN"] = serverBin.string();
    options.timeout = std::chrono::seconds(120);
    const RunResult result = run(args, options);
    ASSERT_EQ(result.exitCode, 0) << describe(result);
    EXPECT_NE(result.err.find("INFO: Print mode " + c.mode), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("the renderer's halftone") != std::string::npos, c.rendererHalftone) << result.err;
    EXPECT_EQ(result.err.find("ERROR:"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("WARNING: " + c.warning) != std::string::npos, !c.warning.empty()) << result.err;

    const modeinfo::ModeInfo mode = *modeinfo::parseMode(c.mode);
    if (!c.patchesOnTheirInks) {
        EXPECT_EQ(decode(result.out).pages.size(), fixtureInk(mode).size());
        return;
    }
    std::vector<std::vector<ExpectedInk>> expected;
    for (int copy = 0; copy < c.copies; ++copy)
        for (const std::vector<ExpectedInk>& page : fixtureInk(mode)) expected.push_back(page);
    const std::string problems =
        compareWithFixture(decode(result.out), mode, expected, ppd::kDefaultResolution, ppd::marginPoints());
    EXPECT_EQ(problems, "");
}

INSTANTIATE_TEST_SUITE_P(
    Options, Cupsfilter,
    ::testing::Values(ChainCase{"PPD_defaults", {}, "c0-a0-b0-d0-l10", false},
                      // Grey is made by the filter from RGB, whatever the quality.
                      ChainCase{"grey_draft", {"ColorModel=Gray", "cupsPrintQuality=Draft"}, "c0-a0-b0-d1-l15", false},
                      ChainCase{"print_color_mode_monochrome", {"print-color-mode=monochrome"}, "c0-a0-b0-d1-l10",
                                false},
                      // A colour class prints colour by default.
                      ChainCase{"class_7_defaults", {}, "c7-a0-b1-d0-l10", false, 7, "", 1, false},
                      // A pair without a mode falls back to the nearest one.
                      ChainCase{"pair_without_a_mode", {"ColorModel=CMYLightBlack", "cupsPrintQuality=Draft"},
                                "c0-a0-b1-d0-l10", false, 0, "inkband class 0 has no print mode", 1, false},
                      ChainCase{"two_copies", {"copies=2", "Collate=True"}, "c0-a0-b0-d0-l10", false, 0, "", 2, true}),
    [](const auto& param) { return param.param.name; });

// A uniform picture in sRGB, as a PNG file.
void writeUniformPng(const fs::path& path, std::array<uint8_t, 3> rgb) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    stream::writePng(file, path.string(), 120, 120, stream::PngColour::Rgb, {100, 100},
                     [&](uint32_t, std::span<uint8_t> row) {
                         for (size_t i = 0; i < row.size(); ++i) row[i] = rgb[i % 3];
                     });
    std::fclose(file);
}

// The sum of every black code on the first page: the ink a page holds.
int64_t blackInk(const std::string& printed, const modeinfo::ModeInfo& mode) {
    const stream::DecodedStream decoded = decode(printed);
    if (decoded.pages.empty()) return -1;
    const stream::PlaneImage* plane = decoded.pages[0].plane('K');
    if (!plane) return -1;
    const int bits = planeBits(mode, 'K');
    int64_t sum = 0;
    for (const auto& [y, row] : plane->rows)
        for (int32_t x = 0; x < int32_t(row.size() * 8 / size_t(bits)); ++x) sum += pixelAt(*plane, bits, x, y);
    return sum;
}

struct LuminanceCase {
    const char* name;
    std::array<uint8_t, 3> colour;
    uint8_t grey;  // the sRGB grey of the colour's luminance
};

void PrintTo(const LuminanceCase& c, std::ostream* os) { *os << c.name; }

class GreyOfAColour : public ::testing::TestWithParam<LuminanceCase> {};

// A grey choice prints a colour as the grey of its luminance, as every other
// route does, whichever program renders the document.
TEST_P(GreyOfAColour, InksAsMuchAsTheGreyOfItsLuminance) {
    const auto cupsfilter = findProgram("cupsfilter");
    if (!cupsfilter) GTEST_SKIP() << "cupsfilter is not installed";
    const LuminanceCase& c = GetParam();
    const TempDir dir;
    const fs::path serverBin = makeServerBin(dir / "serverbin");
    const fs::path ppdFile = fs::path(INKBAND_PPD_DIR) / ppd::findPrinterClass(0)->fileName();
    const modeinfo::ModeInfo mode = *modeinfo::parseMode("c0-a0-b0-d1-l10");
    const auto printed = [&](const std::string& name, std::array<uint8_t, 3> rgb) {
        writeUniformPng(dir / (name + ".png"), rgb);
        RunOptions options;
        options.env["CUPS_SERVERBIN"] = serverBin.string();
        options.timeout = std::chrono::seconds(120);
        const RunResult result = run({cupsfilter->string(), "-e", "-p", ppdFile.string(), "-m", "printer/inkband",
                                      "-o", "ColorModel=Gray", (dir / (name + ".png")).string()},
                                     options);
        EXPECT_EQ(result.exitCode, 0) << describe(result);
        EXPECT_NE(result.err.find("INFO: Print mode " + mode.name()), std::string::npos) << result.err;
        return blackInk(result.out, mode);
    };
    const int64_t colour = printed("colour", c.colour);
    const int64_t grey = printed("grey", {c.grey, c.grey, c.grey});
    ASSERT_GT(grey, 0);
    EXPECT_NEAR(double(colour) / double(grey), 1.0, 0.03) << "colour " << colour << ", grey " << grey;
}

INSTANTIATE_TEST_SUITE_P(Colours, GreyOfAColour,
                         ::testing::Values(LuminanceCase{"blue", {0, 0, 255}, 76},
                                           LuminanceCase{"red", {255, 0, 0}, 127},
                                           LuminanceCase{"green", {0, 255, 0}, 220}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace inkband::cups_test
