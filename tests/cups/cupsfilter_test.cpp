// The whole chain as CUPS runs it, without a scheduler: cupsfilter takes the
// test's PDF through pdftopdf, Ghostscript's raster filter and
// rastertoinkband with the PPD's options, and the decoded stream shows the
// PDF's patches inside the PPD's imageable area.
#include <gtest/gtest.h>

#include "catalog.h"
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
    const fs::path ppdFile = fs::path(INKBAND_PPD_DIR) / ppd::defaultPrinterClass().fileName();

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

    const modeinfo::ModeInfo mode = *modeinfo::parseMode(c.mode);
    const std::string problems = compareWithFixture(decode(result.out), mode, fixtureInk(mode),
                                                    ppd::kDefaultResolution, ppd::marginPoints());
    EXPECT_EQ(problems, "");
}

INSTANTIATE_TEST_SUITE_P(
    Options, Cupsfilter,
    ::testing::Values(ChainCase{"PPD_defaults", {}, "c0-a0-b0-d0-l10", false},
                      ChainCase{"grey_draft", {"ColorModel=Gray", "cupsPrintQuality=Draft"}, "c0-a0-b0-d1-l15", true},
                      ChainCase{"print_color_mode_monochrome", {"print-color-mode=monochrome"}, "c0-a0-b0-d1-l10",
                                false}),
    [](const auto& param) { return param.param.name; });

}  // namespace
}  // namespace inkband::cups_test
