// Grain of uniform patches: greys in the colour modes as quiet as black ink
// alone at the same resolution and level depth, skin and sky no grainier
// than before black generation moved greys onto the neutral inks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "grain.h"
#include "support/tempdir.h"

namespace inkband::test {
namespace {

// A grey patch may be this much grainier than in the black-only mode.
constexpr double kGreyOverBlackOnly = 1.3;

struct GrainCase {
    const char* mode;
    const char* blackOnly;  // the K-only mode of the same level depth
    int dpi;
    // Bars (mean cell dE00) for grey 128, 60, 200; 0: none beyond the
    // black-only one. Skin and sky: the figures of the separation before.
    double grey128, grey60, grey200, skin, sky;
};

constexpr GrainCase kCases[] = {
    {"c0-a0-b0-d0-l10", "c0-a0-b0-d1-l10", 300, 1.5, 2.5, 0.8, 1.20, 0.86},
    {"c0-a0-b1-d0-l10", "c0-a0-b0-d1-l10", 300, 1.5, 2.5, 0.8, 1.16, 0.86},
    {"c0-a1-b0-d0-l10", "c0-a0-b0-d1-l10", 300, 1.5, 2.5, 0.8, 1.16, 0.86},
    {"c36-a0-b0-d0-l5", "c0-a0-b0-d1-l5", 300, 0, 0, 0, 0.40, 0.22},
    {"c51-a0-b0-d0-l0", "c0-a0-b0-d1-l5", 300, 0, 0, 0, 0.45, 0.21},
    {"c0-a0-b0-d0-l15", "c0-a0-b0-d1-l15", 300, 0, 0, 0, 2.52, 1.76},
    {"c0-a0-b0-d0-l10", "c0-a0-b0-d1-l10", 600, 0, 0, 0, 0.43, 0.34},
    {"c0-a0-b1-d0-l10", "c0-a0-b0-d1-l10", 600, 0, 0, 0, 0.42, 0.34},
    {"c0-a1-b0-d0-l10", "c0-a0-b0-d1-l10", 600, 0, 0, 0, 0.43, 0.34},
    {"c36-a0-b0-d0-l5", "c0-a0-b0-d1-l5", 600, 0, 0, 0, 0.15, 0.08},
    {"c51-a0-b0-d0-l0", "c0-a0-b0-d1-l5", 600, 0, 0, 0, 0.16, 0.07},
    {"c0-a0-b0-d0-l15", "c0-a0-b0-d1-l15", 600, 0, 0, 0, 0.90, 0.63},
};

void PrintTo(const GrainCase& c, std::ostream* os) { *os << c.mode << " at " << c.dpi << " dpi"; }

class colourGrain : public ::testing::TestWithParam<GrainCase> {
protected:
    TempDir dir_{"inkband-grain-"};
};

TEST_P(colourGrain, GreysAsQuietAsBlackInkAlone) {
    const GrainCase& c = GetParam();
    const GrainFigures figures = printGrain(INKBAND_CLI, dir_.path().string(), c.mode, c.dpi);
    const GrainFigures blackOnly = printGrain(INKBAND_CLI, dir_.path().string(), c.blackOnly, c.dpi);
    const double bars[kGrainPatches] = {c.grey128, c.grey60, c.grey200, c.skin, c.sky};
    // Measurement of the same print varies by about this much with where its cells fall.
    constexpr double kTolerance = 0.02;
    for (size_t i = 0; i < kGrainPatches; ++i) {
        const double got = figures.meanDeltaE[i];
        std::printf("%s %d dpi %s: %.2f (black only %.2f)\n", c.mode, c.dpi, kGrainPatchNames[i], got,
                    blackOnly.meanDeltaE[i]);
        if (i < kGrainGreys) {
            EXPECT_LE(got, kGreyOverBlackOnly * blackOnly.meanDeltaE[i]) << kGrainPatchNames[i];
        }
        if (bars[i] > 0) {
            EXPECT_LE(got, bars[i] + kTolerance) << kGrainPatchNames[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(everyInkSet, colourGrain, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GrainCase>& param) {
                             std::string name = std::string(param.param.mode) + "_" + std::to_string(param.param.dpi);
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

}  // namespace
}  // namespace inkband::test
