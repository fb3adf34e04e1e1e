// Ghostscript renders the test's PDF to CUPS raster (-sDEVICE=cups), the
// filter turns the raster into a printer stream, and the decoded stream shows
// each patch of the PDF in its ink at its place.
#include <gtest/gtest.h>

#include "fixture.h"
#include "raster.h"

namespace inkband::cups_test {
namespace {

struct GsCase {
    std::string name;
    std::vector<std::string> device;  // the raster Ghostscript is asked for
    std::string options;              // the filter's
    std::string mode;
};

void PrintTo(const GsCase& c, std::ostream* os) { *os << c.name; }

class Ghostscript : public ::testing::TestWithParam<GsCase> {};

TEST_P(Ghostscript, RasterOfThePdfPrintsItsPatches) {
    const auto gs = findProgram("gs");
    if (!gs) GTEST_SKIP() << "Ghostscript (gs) is not installed";
    const GsCase& c = GetParam();
    const TempDir dir;
    writeFile(dir / "fixture.pdf", fixturePdf());
    constexpr int dpi = 150;
    std::vector<std::string> args{gs->string(), "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=cups",
                                  "-r" + std::to_string(dpi), "-sOutputFile=" + (dir / "page.ras").string()};
    args.insert(args.end(), c.device.begin(), c.device.end());
    args.push_back((dir / "fixture.pdf").string());
    const RunResult rendered = run(args);
    ASSERT_EQ(rendered.exitCode, 0) << describe(rendered);

    const RunResult printed = runFilter(dir / "page.ras", c.options);
    ASSERT_EQ(printed.exitCode, 0) << describe(printed);
    EXPECT_NE(printed.err.find("INFO: Print mode " + c.mode), std::string::npos) << printed.err;
    EXPECT_NE(printed.err.find("PAGE: 3 1"), std::string::npos) << printed.err;

    const modeinfo::ModeInfo mode = *modeinfo::parseMode(c.mode);
    const std::string problems =
        compareWithFixture(decode(printed.out), mode, fixtureInk(mode), dpi, /*marginPt=*/0);
    EXPECT_EQ(problems, "");
}

INSTANTIATE_TEST_SUITE_P(
    Rasters, Ghostscript,
    ::testing::Values(GsCase{"RGB_8_bits_separated_and_halftoned",
                             {"-dcupsColorSpace=1", "-dcupsBitsPerColor=8"}, "", "c0-a0-b0-d0-l10"},
                      GsCase{"K_1_bit_halftoned_by_Ghostscript",
                             {"-dcupsColorSpace=3", "-dcupsBitsPerColor=1"},
                             "ColorModel=Gray cupsPrintQuality=Draft", "c0-a0-b0-d1-l15"}),
    [](const auto& param) { return param.param.name; });

}  // namespace
}  // namespace inkband::cups_test
