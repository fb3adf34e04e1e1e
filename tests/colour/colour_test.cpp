// The colour chart printed in one mode of every ink set, through `inkband
// print` and through the CUPS filter, decoded with the mode, and measured
// against the colours asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "chart.h"
#include "route.h"
#include "support/tempdir.h"

namespace inkband::test {

void PrintTo(Route route, std::ostream* os) { *os << routeName(route); }

namespace {

class colourChart : public ::testing::TestWithParam<std::tuple<Route, ModeCase>> {
protected:
    TempDir dir_{"inkband-colour-"};
};

TEST_P(colourChart, MatchesTheColoursAskedFor) {
    const auto& [route, c] = GetParam();
    const ChartFigures figures = measureChart(printChart(route, INKBAND_CLI, dir_.path().string(), c.mode));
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

INSTANTIATE_TEST_SUITE_P(everyInkSet, colourChart,
                         ::testing::Combine(::testing::ValuesIn(availableRoutes()), ::testing::ValuesIn(kInkSetModes)),
                         [](const ::testing::TestParamInfo<std::tuple<Route, ModeCase>>& param) {
                             return std::string(routeName(std::get<0>(param.param))) + "_inkSet" +
                                    std::to_string(std::get<1>(param.param).inkSet);
                         });

// The mode's ink model written as an ICC profile and printed through lcms2
// separates the chart as the built-in table does.
class modeProfile : public ::testing::TestWithParam<ModeCase> {
protected:
    std::vector<colour::Triple> printedPatches(const std::string& printOptions = "") {
        const ChartFigures figures =
            measureChart(printChart(Route::Print, INKBAND_CLI, dir_.path().string(), GetParam().mode, printOptions));
        std::vector<colour::Triple> patches;
        for (const auto* group : {&figures.checker, &figures.primaries, &figures.ramp, &figures.wedge})
            for (const PatchResult& patch : *group) patches.push_back(patch.got);
        return patches;
    }

    TempDir dir_{"inkband-profile-"};
};

TEST_P(modeProfile, PrintsAsTheBuiltInModel) {
    const std::string mode = GetParam().mode;
    const std::string profile = dir_.path().string() + "/" + mode + ".icc";
    const std::string command = std::string(INKBAND_CLI) + " profile --mode " + mode + " -o " + profile;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<colour::Triple> builtIn = printedPatches();
    const std::vector<colour::Triple> throughProfile = printedPatches("--output-profile " + profile);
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

INSTANTIATE_TEST_SUITE_P(everyInkSet, modeProfile, ::testing::ValuesIn(kInkSetModes),
                         [](const ::testing::TestParamInfo<ModeCase>& param) {
                             return "inkSet" + std::to_string(param.param.inkSet);
                         });

}  // namespace
}  // namespace inkband::test
