// The colour chart printed through `inkband print` in one mode of every ink
// set, decoded with the mode, and measured against the colours asked for.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "chart.h"

namespace inkband::test {
namespace {

namespace fs = std::filesystem;

struct ModeCase {
    const char* mode;
    int inkSet;
};

// One mode of each ink set; ink set 6 in a mode of level table set 1, whose
// top levels print full dots.
constexpr ModeCase kModes[] = {
    {"c0-a0-b0-d0-l10", 1}, {"c0-a0-b0-d1-l10", 2}, {"c0-a0-b1-d0-l10", 3},
    {"c0-a1-b0-d0-l10", 4}, {"c36-a0-b0-d0-l5", 5}, {"c51-a0-b0-d0-l0", 6},
};

class colourChart : public ::testing::TestWithParam<ModeCase> {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("inkband-colour-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        writeChartPng((dir_ / "chart.png").string());
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static void run(const std::string& command) {
        if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
    }

    // `extra`: further options of `inkband print`; `tag` names its files.
    static ChartFigures printAndMeasure(const std::string& mode, const std::string& extra = "",
                                        const std::string& tag = "") {
        const std::string prn = (dir_ / (mode + tag + ".prn")).string(), png = (dir_ / (mode + tag + ".png")).string();
        const std::string command = std::string(INKBAND_CLI) + " print " + (dir_ / "chart.png").string() +
                                    " --image-dpi 300 --resolution 300 --mode " + mode + " " + extra + " -o " + prn + " && " +
                                    INKBAND_CLI + " decode " + prn + " --mode " + mode + " -o " + png + " >/dev/null";
        run(command);
        return measureChart(png);
    }

    static fs::path dir_;
};
fs::path colourChart::dir_;

TEST_P(colourChart, MatchesTheColoursAskedFor) {
    const ModeCase& c = GetParam();
    const ChartFigures figures = printAndMeasure(c.mode);
    const bool lightnessOnly = c.inkSet == 2;
    // The K-only set prints lightness alone.
    EXPECT_LE(figures.medianDeltaE(lightnessOnly), lightnessOnly ? 1.0 : 2.0);
    EXPECT_LE(figures.percentileDeltaE(0.9, lightnessOnly), lightnessOnly ? 2.0 : 4.0);
    for (const PatchResult& grey : figures.ramp) {
        EXPECT_NEAR(grey.got[0], grey.asked[0], 2.0) << "grey of L* " << grey.asked[0];
        EXPECT_LE(std::hypot(grey.got[1], grey.got[2]), 2.0) << "grey of L* " << grey.asked[0];
    }
    EXPECT_TRUE(figures.rampFalls());
    EXPECT_LE(figures.worstWedgeStep(), 1.5);
    // Saturated primaries outside the gamut keep their hue.
    if (!lightnessOnly) {
        EXPECT_LE(figures.worstPrimaryHue(), 10.0);
    }
}

INSTANTIATE_TEST_SUITE_P(everyInkSet, colourChart, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& param) {
                             return "inkSet" + std::to_string(param.param.inkSet);
                         });

// Every patch of the chart, as printed.
std::vector<colour::Triple> printedPatches(const ChartFigures& figures) {
    std::vector<colour::Triple> patches;
    for (const auto* group : {&figures.checker, &figures.primaries, &figures.ramp, &figures.wedge})
        for (const PatchResult& patch : *group) patches.push_back(patch.got);
    return patches;
}

// The mode's ink model written as an ICC profile and printed through lcms2
// separates the chart as the built-in table does.
TEST_P(colourChart, ProfileOfTheModePrintsAsTheBuiltInModel) {
    const std::string mode = GetParam().mode;
    const std::string profile = (dir_ / (mode + ".icc")).string();
    run(std::string(INKBAND_CLI) + " profile --mode " + mode + " -o " + profile);
    const std::vector<colour::Triple> builtIn = printedPatches(printAndMeasure(mode));
    const std::vector<colour::Triple> throughProfile =
        printedPatches(printAndMeasure(mode, "--output-profile " + profile, "-icc"));
    ASSERT_EQ(builtIn.size(), throughProfile.size());
    std::vector<double> differences;
    for (size_t i = 0; i < builtIn.size(); ++i)
        differences.push_back(colour::deltaE2000(builtIn[i], throughProfile[i]));
    std::ranges::sort(differences);
    const double median = differences[differences.size() / 2], worst = differences.back();
    std::printf("%s: profile against built-in, dE00 median %.2f, worst %.2f over %zu patches\n", mode.c_str(), median,
                worst, differences.size());
    EXPECT_LE(median, 0.5);
    EXPECT_LE(worst, 2.0);
}

}  // namespace
}  // namespace inkband::test
