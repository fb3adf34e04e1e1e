// The calibration loop of a printer whose inks, paper and dot gain differ
// from the built-in model ("the real printer": a stream decoded with its ink
// model is what it prints): its chart printed and read (each patch averaged
// in linear light, as an instrument sees it), the readings fitted with
// `inkband inkmodel --fit`, and the colour chart printed with the fitted
// model. It must print as the real printer's own model would have it print.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "chart.h"
#include "modeinfo/inkmodel.h"
#include "picture.h"
#include "printers.h"
#include "support/tempdir.h"

namespace inkband::test {
namespace {

using colour::Triple;

// Darker cyan, magenta and yellow hues moved, a lighter black, a bluish
// paper (D50, as an instrument reads them), and each plane's dots spreading
// (its 50 % nominal giving 58 .. 64 %).
constexpr const char* kRealPrinter = R"({
  "illuminant": "D50",
  "paper": [95, 0.5, -3],
  "inks": {"C": [60, -20, -40], "M": [50, 70, -8], "Y": [86, -6, 70], "K": [12, 0.5, 0.5]},
  "tone": {"C": [[50, 62]], "M": [[30, 38], [70, 80]], "Y": [[50, 64]], "K": [[50, 58]]}
})";

// A four-plane mode of several levels a plane, where dot gain shows, and
// the ten-plane set (inks and their light variants).
constexpr const char* kModes[] = {"c0-a0-b0-d0-l5", "c51-a0-b0-d0-l0"};
constexpr int kDpi = 300;

void run(const std::string& command) {
    SCOPED_TRACE(command);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::string cli(const std::string& arguments) { return std::string(INKBAND_CLI) + " " + arguments; }

// The decoded picture of page `page` (from 0): one page gives NAME.png.
std::string pagePicture(const std::string& png, int page) {
    if (std::filesystem::exists(png)) return png;
    return png.substr(0, png.size() - 4) + "-" + std::to_string(page + 1) + ".png";
}

// The chart's readings as a measuring tool writes them (an output device's
// CMYK_LAB readings, which both the fit and the profiler take): each patch
// averaged in linear light in the decoded preview.
std::string readChart(const std::string& targets, const std::string& png) {
    std::vector<Picture> pages;
    return chartReadings(targets, [&](int page, int32_t x, int32_t y, int32_t side) {
        while (int(pages.size()) <= page) pages.emplace_back(pagePicture(png, int(pages.size())));
        return colour::labD65ToD50(colour::linearRgbToLab(meanLinear(pages[size_t(page)], x, y, side, side)));
    });
}

// The colour chart's patches as the real printer prints them with
// `printOptions` (an ink model or a printer profile, or nothing: the
// built-in model), relative to its paper (relative intent: the paper is
// white).
std::vector<Triple> printedPatches(const std::string& dir, const std::string& mode, const std::string& name,
                                   const std::string& printOptions, const std::string& realModel) {
    const std::string picture = dir + "/colourchart.png", prn = dir + "/" + name + ".prn",
                      png = dir + "/" + name + ".png", dpi = std::to_string(kChartDpi);
    if (!std::filesystem::exists(picture)) writeChartPng(picture);
    run(cli("print " + picture + " --image-dpi " + dpi + " --resolution " + dpi + " --mode " + mode +
            " --intent relative " + printOptions + " -o " + prn));
    run(cli("decode " + prn + " --mode " + mode + " --ink-model " + realModel + " -o " + png + " >/dev/null"));
    const ChartFigures figures = measureChart(png);
    const Triple paper = modeinfo::InkModel::fromFile(realModel).paper();
    std::vector<Triple> patches;
    for (const auto* group : {&figures.checker, &figures.primaries, &figures.dark, &figures.ramp})
        for (const PatchResult& patch : *group) {
            const Triple rgb = colour::labToLinearRgb(patch.got);
            patches.push_back(colour::linearRgbToLab({rgb[0] / paper[0], rgb[1] / paper[1], rgb[2] / paper[2]}));
        }
    return patches;
}

struct Figures {
    double median, p90;
};

Figures differences(const std::vector<Triple>& a, const std::vector<Triple>& b) {
    std::vector<double> d;
    for (size_t i = 0; i < a.size(); ++i) d.push_back(colour::deltaE2000(a[i], b[i]));
    std::ranges::sort(d);
    return {d[d.size() / 2], d[size_t(0.9 * double(d.size() - 1))]};
}

// The real printer, its chart printed and read: the readings in
// dir/chart.ti3.
class CalibrationLoop {
public:
    explicit CalibrationLoop(const std::string& mode) : mode_(mode) { std::ofstream(real_) << kRealPrinter; }

    // Prints and reads the chart (fatal failures when a tool fails).
    void measureChart() {
        run(cli("chart --mode " + mode_ + " --resolution " + std::to_string(kDpi) + " -o " + dir_ +
                "/chart.prn --targets " + dir_ + "/chart.ti2"));
        run(cli("decode " + dir_ + "/chart.prn --mode " + mode_ + " --paper a4 --resolution " +
                std::to_string(kDpi) + " --ink-model " + real_ + " -o " + dir_ + "/chart.png >/dev/null"));
        if (::testing::Test::HasFatalFailure()) return;
        std::ofstream(dir_ + "/chart.ti3") << readChart(dir_ + "/chart.ti2", dir_ + "/chart.png");
    }

    const std::string& dir() const { return dir_; }

    // The colour chart printed with `printOptions` (the route `route`) and
    // with the built-in model, each against the real printer's own model.
    struct Comparison {
        Figures uncorrected, calibrated;
    };
    Comparison compare(const std::string& route, const std::string& printOptions) {
        const std::vector<Triple> ideal = printedPatches(dir_, mode_, "ideal", "--ink-model " + real_, real_);
        const std::vector<Triple> uncorrected = printedPatches(dir_, mode_, "uncorrected", "", real_);
        const std::vector<Triple> calibrated = printedPatches(dir_, mode_, route, printOptions, real_);
        const Comparison c{differences(uncorrected, ideal), differences(calibrated, ideal)};
        std::printf("%s against the real printer's own model, dE00: uncorrected median %.2f, p90 %.2f; %s median "
                    "%.2f, p90 %.2f (%zu patches)\n",
                    mode_.c_str(), c.uncorrected.median, c.uncorrected.p90, route.c_str(), c.calibrated.median,
                    c.calibrated.p90, ideal.size());
        return c;
    }

private:
    std::string mode_;
    TempDir tmp_{"inkband-inkfit-"};
    std::string dir_ = tmp_.path().string(), real_ = dir_ + "/real.json";
};

class inkModelFit : public ::testing::TestWithParam<const char*> {};

TEST_P(inkModelFit, CalibratesAPrinterUnlikeTheModel) {
    CalibrationLoop loop(GetParam());
    loop.measureChart();
    ASSERT_FALSE(HasFatalFailure());
    const std::string fitted = loop.dir() + "/fitted.json";
    run(cli("inkmodel --fit " + loop.dir() + "/chart.ti3 --mode " + GetParam() + " -o " + fitted));
    ASSERT_FALSE(HasFatalFailure());
    const auto [before, after] = loop.compare("fitted", "--ink-model " + fitted);
    EXPECT_LE(after.median, 1.0);
    EXPECT_LE(after.p90, 2.0);
    // The loop must have had something to correct.
    EXPECT_GE(before.median, 2 * after.median);
}

INSTANTIATE_TEST_SUITE_P(modes, inkModelFit, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             std::string name = param.param;
                             std::ranges::replace(name, '-', '_');
                             return name;
                         });

// The other route: the calibration tools profile the same printer from its
// chart's readings, and the colour chart prints through the profile.
TEST(printerProfile, CalibratesAPrinterUnlikeTheModel) {
    if (std::system("command -v colprof >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ArgyllCMS (Debian's argyll) is not installed";
    CalibrationLoop loop(kModes[0]);
    loop.measureChart();
    ASSERT_FALSE(HasFatalFailure());
    run("cd " + loop.dir() + " && colprof -qm -v0 -O printer.icc chart >colprof.out 2>&1");
    ASSERT_FALSE(HasFatalFailure());
    const auto [before, after] = loop.compare("profiled", "--output-profile " + loop.dir() + "/printer.icc");
    EXPECT_LE(after.median, 1.5);
    // The worst tenth are the chart's saturated primaries outside the real
    // printer's gamut (blue, cyan, yellow: 5 .. 20), where the profile's
    // colorimetric clipping and the ink model's own mapping differ by
    // design; colours inside the gamut stay within 3.
    EXPECT_LE(after.p90, 4.0);
    EXPECT_LT(after.median, before.median);
    EXPECT_LT(after.p90, before.p90);
}

}  // namespace
}  // namespace inkband::test
