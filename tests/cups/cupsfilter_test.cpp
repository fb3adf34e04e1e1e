// The whole chain as CUPS runs it, without a scheduler: cupsfilter takes the
// test's PDF through pdftopdf, Ghostscript's raster filter and
// rastertoinkband with the PPD's options, and the decoded stream shows the
// PDF's patches inside the PPD's imageable area.
#include <gtest/gtest.h>

#include "ppdcatalog/catalog.h"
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
                      ChainCase{"grey_draft", {"ColorModel=Gray", "cupsPrintQuality=Draft"}, "c0-a0-b0-d1-l15", true},
                      ChainCase{"print_color_mode_monochrome", {"print-color-mode=monochrome"}, "c0-a0-b0-d1-l10",
                                false},
                      // A colour class prints colour by default.
                      ChainCase{"class_7_defaults", {}, "c7-a0-b1-d0-l10", false, 7, "", 1, false},
                      // A pair without a mode falls back to the nearest one.
                      ChainCase{"pair_without_a_mode", {"ColorModel=CMYLightBlack", "cupsPrintQuality=Draft"},
                                "c0-a0-b1-d0-l10", false, 0, "inkband class 0 has no print mode", 1, false},
                      ChainCase{"two_copies", {"copies=2", "Collate=True"}, "c0-a0-b0-d0-l10", false, 0, "", 2, true}),
    [](const auto& param) { return param.param.name; });

}  // namespace
}  // namespace inkband::cups_test
