// The colour chart: the 24 patches of the usual colour checker (their
// published sRGB values), six saturated sRGB primaries, 28 dark saturated
// colours, a 17-step grey ramp
// and a smooth grey wedge, drawn into an sRGB picture at one pixel per
// printer pixel; and its measurement from a decoded preview: each patch's
// mean colour over its interior (averaged in linear light, as an instrument
// sees it) against the colour asked for.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "modeinfo/colourspace.h"

namespace inkband::test {

// The chart is printed at one chart pixel per printer pixel at this resolution.
inline constexpr int kChartDpi = 300;
// Framed pictures (the chart, the photograph) are framed in black this wide.
inline constexpr int32_t kFrame = 8;

class Picture;

struct ChartPicture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

ChartPicture drawChart();
void writeChartPng(const std::string& path);
void writePicturePng(const ChartPicture& picture, const std::string& path);

struct PatchResult {
    colour::Triple asked, got;  // L*a*b*
};

struct ChartFigures {
    std::vector<PatchResult> checker;    // 24
    std::vector<PatchResult> primaries;  // R, G, B, C, M, Y
    std::vector<PatchResult> dark;       // 28 dark saturated colours
    std::vector<PatchResult> ramp;       // 17, white to black
    std::vector<PatchResult> wedge;      // blocks of 16 pixels, white to black

    double medianDeltaE(bool lightnessOnly) const;
    double percentileDeltaE(double share, bool lightnessOnly) const;
    double darkPercentileDeltaE(double share) const;  // dE00 of the dark colours
    double worstChroma() const;  // of any patch or wedge block
    double worstRampLightness() const;  // |delta L*|
    double worstRampChroma() const;
    // The smallest share of its asked change of L* a ramp step prints (1: as
    // asked; 0 or below: two steps merge or turn round).
    double smallestRampStepShare() const;
    double worstWedgeStep() const;        // |measured - expected change| between neighbouring blocks
    size_t worstWedgeBlock() const;       // the block that step leads to (0: the wedge has no step)
    double worstPrimaryHue() const;       // degrees
};

// The difference (dE00, or |delta L*| for lightness only) below which
// `share` of the patches lie, interpolated between ranks.
double percentileOf(const std::vector<PatchResult>& patches, double share, bool lightnessOnly);

// Measures the chart in a decoded preview (an sRGB PNG of the page); the
// chart is found by its black frame. Throws std::runtime_error when the
// picture cannot be read or holds no chart.
ChartFigures measureChart(const std::string& previewPng);

// The top left corner inside the frame of a framed picture of `width` x
// `height` in a decoded preview: the frame starts at the first dark pixel
// of the first row that has one. Throws std::runtime_error (naming `path`)
// when no such picture fits.
std::pair<int32_t, int32_t> insideFrame(const Picture& picture, const std::string& path, int32_t width,
                                        int32_t height);

// A photograph-like picture, drawn (no file is read): a sky and ground, a
// face, and cloth of dark saturated colours (navy, oxblood, bottle green,
// aubergine) in folds that run into deep shadow, with fine texture; framed
// in black like the chart.
ChartPicture drawPhoto();

// How a printed picture looks at reading distance: the picture and its
// decoded preview both blurred (a Gaussian of about 0.3 mm at 300 dpi,
// averaged in linear light), compared pixel by pixel in dE00.
struct PhotoFigures {
    double mean = 0, p95 = 0;
    double shareOver10 = 0;  // of the pixels
};
PhotoFigures measurePhoto(const ChartPicture& photo, const std::string& previewPng);

}  // namespace inkband::test
