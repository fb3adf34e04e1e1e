// The colour chart: the 24 patches of the usual colour checker (their
// published sRGB values), six saturated sRGB primaries, a 17-step grey ramp
// and a smooth grey wedge, drawn into an sRGB picture at one pixel per
// printer pixel; and its measurement from a decoded preview: each patch's
// mean colour over its interior (averaged in linear light, as an instrument
// sees it) against the colour asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modeinfo/colourspace.h"

namespace inkband::test {

// The chart is printed at one chart pixel per printer pixel at this resolution.
inline constexpr int kChartDpi = 300;

struct ChartPicture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

ChartPicture drawChart();
void writeChartPng(const std::string& path);

struct PatchResult {
    colour::Triple asked, got;  // L*a*b*
};

struct ChartFigures {
    std::vector<PatchResult> checker;    // 24
    std::vector<PatchResult> primaries;  // R, G, B, C, M, Y
    std::vector<PatchResult> ramp;       // 17, white to black
    std::vector<PatchResult> wedge;      // blocks of 16 pixels, white to black

    double medianDeltaE(bool lightnessOnly) const;
    double percentileDeltaE(double share, bool lightnessOnly) const;
    double worstRampLightness() const;  // |delta L*|
    double worstRampChroma() const;
    bool rampFalls() const;               // L* falls at every step
    double worstWedgeStep() const;        // |measured - expected change| between neighbouring blocks
    double worstPrimaryHue() const;       // degrees
};

// Measures the chart in a decoded preview (an sRGB PNG of the page); the
// chart is found by its black frame. Throws std::runtime_error when the
// picture cannot be read or holds no chart.
ChartFigures measureChart(const std::string& previewPng);

}  // namespace inkband::test
