/*
 * Draws a row of flat colour patches, has them printed, and scores how unevenly each came out in
 * the decoded preview. Drawing and measuring take their layout from the same functions of dpi, so
 * both must be given the same value or the sampled cells miss the patches.
 */
#include "grain.h"

#include <cmath>
#include <vector>

#include "modeinfo/referencecolours.h"
#include "picture.h"
#include "route.h"

namespace inkband::test {
namespace {

constexpr colour::Srgb8 kGrainColours[kGrainPatches] = {
    {128, 128, 128}, {60, 60, 60}, {200, 200, 200}, {224, 172, 138}, {120, 170, 220}};
// Only the count is checked: the order must follow kGrainPatchNames, greys first, since results
// are matched by index.
static_assert(std::size(kGrainColours) == kGrainPatchNames.size());

constexpr double kCellMm = 0.5;
constexpr double kMmPerInch = 25.4;
// Cells along a patch's edges are left out: error diffusion settles in
// over its first rows and columns.
constexpr int kEdgeCells = 2;

int32_t patchSide(int dpi) { return dpi; }
int32_t gapOf(int dpi) { return dpi / 4; }
// Rounded to whole pixels: 5.9 becomes 6 at 300 dpi. Needs a dpi of at least 26; below that the
// cell is 0, and meanCellDeltaE divides by it.
int32_t cellOf(int dpi) { return static_cast<int32_t>(std::lround(kCellMm * dpi / kMmPerInch)); }
int32_t widthOf(int dpi) { return 2 * kFrame + kGrainPatches * patchSide(dpi) + (kGrainPatches + 1) * gapOf(dpi); }
int32_t heightOf(int dpi) { return 2 * kFrame + patchSide(dpi) + 2 * gapOf(dpi); }
// The patch's left edge inside the frame.
int32_t patchX(int dpi, int i) { return gapOf(dpi) + i * (patchSide(dpi) + gapOf(dpi)); }

double meanCellDeltaE(const Picture& picture, int32_t x0, int32_t y0, int dpi) {
    // At 300 dpi, 300 / 6 = 50 cells a side, less 2 at each edge, leaves 46 x 46.
    const int32_t cell = cellOf(dpi), cells = patchSide(dpi) / cell - 2 * kEdgeCells;
    std::vector<colour::Triple> means;
    colour::Triple patch{};
    for (int32_t cy = 0; cy < cells; ++cy)
        for (int32_t cx = 0; cx < cells; ++cx) {
            const int32_t x = x0 + (kEdgeCells + cx) * cell, y = y0 + (kEdgeCells + cy) * cell;
            means.push_back(meanLinear(picture, x, y, cell, cell));
            for (size_t c = 0; c < 3; ++c) patch[c] += means.back()[c] / double(cells * cells);
        }
    // Converted after averaging, as L*a*b* is not linear in light. The cells need a second pass
    // because this mean is complete only after the first.
    const colour::Triple patchLab = colour::linearRgbToLab(patch);
    double sum = 0;
    for (const colour::Triple& m : means) sum += colour::deltaE2000(colour::linearRgbToLab(m), patchLab);
    return sum / double(means.size());
}

}  // namespace

ChartPicture drawGrainPatches(int dpi) {
    const int32_t width = widthOf(dpi), height = heightOf(dpi);
    // Filled with zeros, so the border the loops skip stays black for insideFrame to find.
    ChartPicture picture{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 3, 0)};
    for (int32_t y = kFrame; y < height - kFrame; ++y)
        for (int32_t x = kFrame; x < width - kFrame; ++x) {
            colour::Srgb8 c{255, 255, 255};
            const int32_t px = x - kFrame, py = y - kFrame - gapOf(dpi);
            for (int i = 0; i < kGrainPatches; ++i)
                if (px >= patchX(dpi, i) && px < patchX(dpi, i) + patchSide(dpi) && py >= 0 && py < patchSide(dpi))
                    c = kGrainColours[i];
            uint8_t* p = &picture.rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            p[0] = c.r, p[1] = c.g, p[2] = c.b;
        }
    return picture;
}

GrainFigures measureGrain(const std::string& previewPng, int dpi) {
    const Picture picture(previewPng);
    // This corner is already inside the frame, so the offsets below leave out kFrame.
    const auto [x0, y0] = insideFrame(picture, previewPng, widthOf(dpi), heightOf(dpi));
    GrainFigures figures;
    for (int i = 0; i < kGrainPatches; ++i)
        figures.meanDeltaE[size_t(i)] = meanCellDeltaE(picture, x0 + patchX(dpi, i), y0 + gapOf(dpi), dpi);
    return figures;
}

GrainFigures printGrain(const std::string& inkband, const std::string& dir, const std::string& mode, int dpi) {
    const std::string name = "grain-" + std::to_string(dpi);
    return measureGrain(printPicture(Route::Print, inkband, dir, mode, drawGrainPatches(dpi), name, "", "", dpi), dpi);
}

}  // namespace inkband::test
