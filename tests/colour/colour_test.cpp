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

// A grey mode's patches may carry this much chroma at most.
constexpr double kGreyChroma = 3.0;
// Below this L* the ramp reaches the mode's black: it falls, but may stay
// above what was asked.
constexpr double kBlackKnee = 20.0;

class colourChart : public ::testing::TestWithParam<std::tuple<Route, ModeCase>> {
protected:
    TempDir dir_{"inkband-colour-"};
};

TEST_P(colourChart, MatchesTheColoursAskedFor) {
    const auto& [route, c] = GetParam();
    const ChartFigures figures = measureChart(printChart(route, INKBAND_CLI, dir_.path().string(), c.mode));
    const bool lightnessOnly = c.printsGrey();
    EXPECT_LE(figures.medianDeltaE(lightnessOnly), lightnessOnly ? 1.0 : 2.0);
    EXPECT_LE(figures.percentileDeltaE(0.9, lightnessOnly), lightnessOnly ? 2.0 : 4.0);
    for (const PatchResult& grey : figures.ramp) {
        if (!lightnessOnly || grey.asked[0] >= kBlackKnee) {
            EXPECT_NEAR(grey.got[0], grey.asked[0], lightnessOnly ? 1.0 : 2.0) << "grey of L* " << grey.asked[0];
        }
        EXPECT_LE(std::hypot(grey.got[1], grey.got[2]), 2.0) << "grey of L* " << grey.asked[0];
    }
    // Every step prints at least half the change of lightness asked: the
    // shadows below what the inks reach are mapped onto the mode's black.
    EXPECT_GE(figures.smallestRampStepShare(), 0.5);
    EXPECT_LE(figures.worstWedgeStep(), 1.5) << "into wedge block " << figures.worstWedgeBlock();
    if (lightnessOnly) {
        // Every colour prints as its grey.
        EXPECT_LE(figures.worstChroma(), kGreyChroma);
    } else {
        // Saturated primaries outside the gamut keep their hue; dark
        // saturated colours keep hue and chroma.
        EXPECT_LE(figures.worstPrimaryHue(), 10.0);
        EXPECT_LE(figures.darkPercentileDeltaE(0.5), 1.5);
        EXPECT_LE(figures.darkPercentileDeltaE(0.9), 3.0);
    }
}

INSTANTIATE_TEST_SUITE_P(everyInkSet, colourChart,
                         ::testing::Combine(::testing::ValuesIn(availableRoutes()), ::testing::ValuesIn(kInkSetModes)),
                         [](const ::testing::TestParamInfo<std::tuple<Route, ModeCase>>& param) {
                             return std::string(routeName(std::get<0>(param.param))) + "_" +
                                    std::get<1>(param.param).label;
                         });

// A photograph with dark saturated cloth, in the CMYKk set, at reading
// distance.
class colourPhoto : public ::testing::TestWithParam<Route> {
protected:
    TempDir dir_{"inkband-photo-"};
};

TEST_P(colourPhoto, LooksAsAskedAtReadingDistance) {
    constexpr const char* kMode = "c0-a1-b0-d0-l10";
    const ChartPicture photo = drawPhoto();
    const PhotoFigures figures =
        measurePhoto(photo, printPicture(GetParam(), INKBAND_CLI, dir_.path().string(), kMode, photo, "photo"));
    std::printf("%s: photo dE00 mean %.2f, 95th percentile %.2f, %.2f %% over 10\n", routeName(GetParam()),
                figures.mean, figures.p95, 100 * figures.shareOver10);
    EXPECT_LE(figures.mean, 2.0);
    EXPECT_LE(figures.p95, 5.0);
    EXPECT_LT(figures.shareOver10, 0.01);
}

INSTANTIATE_TEST_SUITE_P(inkSet4, colourPhoto, ::testing::ValuesIn(availableRoutes()),
                         [](const ::testing::TestParamInfo<Route>& param) { return routeName(param.param); });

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
                         [](const ::testing::TestParamInfo<ModeCase>& param) { return param.param.label; });

}  // namespace
}  // namespace inkband::test
