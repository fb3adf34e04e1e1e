/*
 * Draws two test pictures, a colour chart and a synthetic photograph, each in a black frame, and
 * measures how far a preview PNG of them strays from the colours asked for. Drawing and measuring
 * share the same colour tables and patch rectangles, so a change to the layout reaches both.
 * Measuring first finds the frame in the preview, then compares means taken in linear light, as
 * Lab values. The preview must show the picture at its own pixel size, since positions are never
 * rescaled. The ChartFigures methods only condense the patch lists that measureChart fills.
 */
#include "chart.h"
#include "picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "modeinfo/referencecolours.h"
#include "stream/png.h"

namespace inkband::test {
namespace {

using colour::Triple;

using Srgb = colour::Srgb8;
using colour::kCheckerPatches;

constexpr Srgb kPrimaries[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 255, 255}, {255, 0, 255}, {255, 255, 0}};

// Dark saturated colours (navy, oxblood, bottle green, aubergine and their
// neighbours): the shadows where black generation and gamut mapping meet.
constexpr Srgb kDarkColours[] = {
    {0, 0, 128},   {25, 25, 112}, {31, 40, 74},   {10, 15, 50},  {0, 60, 120},  {50, 0, 90},   {75, 0, 130},
    {102, 16, 20}, {128, 0, 0},   {128, 0, 32},   {90, 20, 40},  {120, 40, 30}, {110, 0, 80},  {139, 0, 0},
    {0, 106, 78},  {0, 100, 0},   {34, 80, 34},   {53, 94, 59},  {0, 80, 80},   {0, 70, 90},   {60, 70, 30},
    {61, 12, 51},  {48, 25, 52},  {89, 38, 80},   {101, 67, 33}, {80, 40, 20},  {130, 60, 10}, {20, 20, 40},
};
constexpr int kDarkColumns = 14;
constexpr int kDarkRows = 2;
// A longer table must come with more kDarkRows, or its last patches would run over the frame.
// kHeight follows kDarkRows by itself.
static_assert(std::size(kDarkColours) <= size_t(kDarkColumns) * kDarkRows);

constexpr int32_t kPatch = 64;
constexpr int32_t kMargin = 12;  // of a patch, left out of its mean
constexpr int kRampSteps = 17;
constexpr int32_t kWidth = 2 * kFrame + kRampSteps * kPatch;
constexpr int32_t kWedgeHeight = 3 * kPatch;  // tall: a block's mean carries little of its neighbours' error
// Inside the frame the five single rows are four for the checker and primaries and one for the
// ramp. With the wedge's 192 pixels and two dark rows that makes 640, and the dark patches,
// starting at 512, end exactly there.
constexpr int32_t kHeight = 2 * kFrame + (5 + kDarkRows) * kPatch + kWedgeHeight;
// Six checker columns and one left white put the primaries in columns 7 to 9, beside the checker.
constexpr int32_t kPrimariesX = 7 * kPatch;
constexpr int32_t kRampY = 4 * kPatch, kWedgeY = 5 * kPatch;
constexpr int32_t kWedgeBlock = 16;
// Below the wedge: the halftoning of what lies above (error diffusion
// carries each row's error into the next) is the same with them or without.
constexpr int32_t kDarkY = kWedgeY + kWedgeHeight;

// Falls from white to black: step 0 gives 255, step 8 gives 127.5 rounded to 128, step 16 gives 0.
uint8_t rampValue(int step) { return static_cast<uint8_t>(std::lround(255.0 * (kRampSteps - 1 - step) / (kRampSteps - 1))); }
// Column 0 is 255 and column 1087 is 0, so each grey value lasts about four columns.
uint8_t wedgeValue(int32_t x) {
    return static_cast<uint8_t>(std::lround(255.0 * (1.0 - double(x) / (kRampSteps * kPatch - 1))));
}

Triple labOf(Srgb c) { return colour::srgbToLab({c.r / 255.0, c.g / 255.0, c.b / 255.0}); }

struct Rect {
    int32_t x, y, w, h;  // inside the frame
};

Rect checkerPatch(size_t i) { return {int32_t(i % 6) * kPatch, int32_t(i / 6) * kPatch, kPatch, kPatch}; }
Rect primaryPatch(size_t i) { return {kPrimariesX + int32_t(i % 3) * kPatch, int32_t(i / 3) * kPatch, kPatch, kPatch}; }
Rect darkPatch(size_t i) {
    return {int32_t(i % kDarkColumns) * kPatch, kDarkY + int32_t(i / kDarkColumns) * kPatch, kPatch, kPatch};
}
Rect rampPatch(int step) { return {step * kPatch, kRampY, kPatch, kPatch}; }

// The mean is taken in linear light and only then converted to Lab, so a halftone counts as the
// light it reflects. With kMargin on all sides, a patch of 64 is measured over its middle 40 x 40
// pixels, away from its neighbours' edges.
Triple meanLab(const Picture& picture, int32_t x0, int32_t y0, const Rect& r, int32_t marginX, int32_t marginY) {
    return colour::linearRgbToLab(
        meanLinear(picture, x0 + r.x + marginX, y0 + r.y + marginY, r.w - 2 * marginX, r.h - 2 * marginY));
}

double differenceOf(const PatchResult& p, bool lightnessOnly) {
    return lightnessOnly ? std::abs(p.got[0] - p.asked[0]) : colour::deltaE2000(p.asked, p.got);
}

std::vector<double> differences(const std::vector<PatchResult>& patches, bool lightnessOnly) {
    std::vector<double> d;
    for (const PatchResult& p : patches) d.push_back(differenceOf(p, lightnessOnly));
    // percentileOf indexes this list by rank and relies on the ascending order.
    std::ranges::sort(d);
    return d;
}

}  // namespace

ChartPicture drawChart() {
    ChartPicture chart{kWidth, kHeight, std::vector<uint8_t>(size_t(kWidth) * kHeight * 3, 255)};
    auto fill = [&](const Rect& r, Srgb c) {
        for (int32_t y = r.y; y < r.y + r.h; ++y)
            for (int32_t x = r.x; x < r.x + r.w; ++x) {
                uint8_t* p = &chart.rgb[(size_t(y) * kWidth + size_t(x)) * 3];
                p[0] = c.r, p[1] = c.g, p[2] = c.b;
            }
    };
    // Order matters here: black over everything, then white over the inside, which leaves a border
    // kFrame wide. insideFrame later finds the picture by that border.
    fill({0, 0, kWidth, kHeight}, {0, 0, 0});
    fill({kFrame, kFrame, kWidth - 2 * kFrame, kHeight - 2 * kFrame}, {255, 255, 255});
    auto inside = [](Rect r) { return Rect{r.x + kFrame, r.y + kFrame, r.w, r.h}; };
    for (size_t i = 0; i < kCheckerPatches.size(); ++i) fill(inside(checkerPatch(i)), kCheckerPatches[i]);
    for (size_t i = 0; i < std::size(kPrimaries); ++i) fill(inside(primaryPatch(i)), kPrimaries[i]);
    for (size_t i = 0; i < std::size(kDarkColours); ++i) fill(inside(darkPatch(i)), kDarkColours[i]);
    for (int step = 0; step < kRampSteps; ++step) {
        const uint8_t v = rampValue(step);
        fill(inside(rampPatch(step)), {v, v, v});
    }
    // Each column is a rectangle one pixel wide, so the grey changes across the wedge and is
    // constant down it.
    for (int32_t x = 0; x < kRampSteps * kPatch; ++x) {
        const uint8_t v = wedgeValue(x);
        fill(inside({x, kWedgeY, 1, kWedgeHeight}), {v, v, v});
    }
    return chart;
}

void writeChartPng(const std::string& path) { writePicturePng(drawChart(), path); }

void writePicturePng(const ChartPicture& chart, const std::string& path) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) throw std::runtime_error("cannot create " + path);
    stream::writePng(file.get(), path, uint32_t(chart.width), uint32_t(chart.height), stream::PngColour::Rgb, {kChartDpi, kChartDpi},
                     [&](uint32_t y, std::span<uint8_t> row) {
                         std::copy_n(&chart.rgb[size_t(y) * size_t(chart.width) * 3], row.size(), row.begin());
                     });
}

// Scans row by row from the top and takes the first pixel whose first sample is below 128 as the
// frame's outer top left corner. Nothing that dark may therefore lie above the frame, or left of
// it in its first row. The given size includes the frame, and the check on it keeps later reads
// within the preview. The result is the corner inside the frame, which the patch rectangles count
// from.
std::pair<int32_t, int32_t> insideFrame(const Picture& picture, const std::string& path, int32_t width,
                                        int32_t height) {
    int32_t x0 = -1, y0 = -1;
    for (int32_t y = 0; y < picture.height() && y0 < 0; ++y)
        for (int32_t x = 0; x < picture.width(); ++x)
            if (picture.at(x, y)[0] < 128) {
                x0 = x, y0 = y;
                break;
            }
    if (x0 < 0 || x0 + width > picture.width() || y0 + height > picture.height())
        throw std::runtime_error(path + ": no framed picture found");
    return {x0 + kFrame, y0 + kFrame};
}

ChartFigures measureChart(const std::string& previewPng) {
    const Picture picture(previewPng);
    const auto [x0, y0] = insideFrame(picture, previewPng, kWidth, kHeight);
    ChartFigures figures;
    for (size_t i = 0; i < kCheckerPatches.size(); ++i)
        figures.checker.push_back({labOf(kCheckerPatches[i]), meanLab(picture, x0, y0, checkerPatch(i), kMargin, kMargin)});
    for (size_t i = 0; i < std::size(kPrimaries); ++i)
        figures.primaries.push_back({labOf(kPrimaries[i]), meanLab(picture, x0, y0, primaryPatch(i), kMargin, kMargin)});
    for (size_t i = 0; i < std::size(kDarkColours); ++i)
        figures.dark.push_back({labOf(kDarkColours[i]), meanLab(picture, x0, y0, darkPatch(i), kMargin, kMargin)});
    for (int step = 0; step < kRampSteps; ++step) {
        const uint8_t v = rampValue(step);
        figures.ramp.push_back({labOf({v, v, v}), meanLab(picture, x0, y0, rampPatch(step), kMargin, kMargin)});
    }
    // The 1088 columns make 68 blocks of 16. There is no margin across, as adjoining blocks are
    // nearly the same grey, but 12 rows are dropped above and below to stay clear of the ramp and
    // the dark patches.
    for (int32_t x = 0; x + kWedgeBlock <= kRampSteps * kPatch; x += kWedgeBlock) {
        Triple asked{};
        // The asked colour is the linear mean of the block's own 16 columns, formed the same way
        // as the measured one, so the slope within a block does not show up as an error.
        for (int32_t i = 0; i < kWedgeBlock; ++i) {
            const double v = colour::srgbToLinear(wedgeValue(x + i) / 255.0);
            for (double& a : asked) a += v / kWedgeBlock;
        }
        figures.wedge.push_back({colour::linearRgbToLab(asked),
                                 meanLab(picture, x0, y0, {x, kWedgeY, kWedgeBlock, kWedgeHeight}, 0, kMargin)});
    }
    return figures;
}

double ChartFigures::medianDeltaE(bool lightnessOnly) const { return percentileDeltaE(0.5, lightnessOnly); }

// Judges the checker patches alone; the dark patches have their own figure, and primaries, ramp
// and wedge enter neither.
double ChartFigures::percentileDeltaE(double share, bool lightnessOnly) const {
    return percentileOf(checker, share, lightnessOnly);
}

double ChartFigures::darkPercentileDeltaE(double share) const { return percentileOf(dark, share, false); }

// This is the highest chroma measured in the preview, not a difference from what was asked.
double ChartFigures::worstChroma() const {
    double worst = 0;
    for (const auto* group : {&checker, &primaries, &dark, &ramp, &wedge})
        for (const PatchResult& p : *group) worst = std::max(worst, std::hypot(p.got[1], p.got[2]));
    return worst;
}

// Needs at least one patch. Of 24 sorted differences, a share of 0.5 has rank 11.5 and gives the
// value midway between entries 11 and 12. A share of 1 lands on the last entry, where the upper
// neighbour is held back to stay within the list.
double percentileOf(const std::vector<PatchResult>& patches, double share, bool lightnessOnly) {
    const std::vector<double> d = differences(patches, lightnessOnly);
    // Linear interpolation between the closest ranks.
    const double rank = share * double(d.size() - 1);
    const auto below = static_cast<size_t>(rank);
    const size_t above = std::min(below + 1, d.size() - 1);
    return d[below] + (rank - double(below)) * (d[above] - d[below]);
}

double ChartFigures::worstRampLightness() const {
    double worst = 0;
    for (const PatchResult& p : ramp) worst = std::max(worst, std::abs(p.got[0] - p.asked[0]));
    return worst;
}

// The ramp is asked for in neutral greys, so whatever chroma is measured on it is a colour cast.
double ChartFigures::worstRampChroma() const {
    double worst = 0;
    for (const PatchResult& p : ramp) worst = std::max(worst, std::hypot(p.got[1], p.got[2]));
    return worst;
}

// Each ratio sets the measured drop in L* between two neighbouring steps against the asked one: 1
// is the full step, 0 means the two look equally light, and a negative value means the order is
// reversed. The asked drop is never zero because rampValue falls at each step. Starting from 1
// caps the result there.
double ChartFigures::smallestRampStepShare() const {
    double smallest = 1;
    for (size_t i = 1; i < ramp.size(); ++i)
        smallest = std::min(smallest, (ramp[i - 1].got[0] - ramp[i].got[0]) / (ramp[i - 1].asked[0] - ramp[i].asked[0]));
    return smallest;
}

namespace {

// How far the change of L* from block i - 1 to block i is off what was asked.
double wedgeStepError(const std::vector<PatchResult>& wedge, size_t i) {
    // Comparing changes instead of levels cancels a constant offset. If L* is asked to go from 90
    // to 88 and goes from 91 to 88.5, the error is 0.5.
    const double expected = wedge[i].asked[0] - wedge[i - 1].asked[0];
    const double measured = wedge[i].got[0] - wedge[i - 1].got[0];
    return std::abs(measured - expected);
}

}  // namespace

double ChartFigures::worstWedgeStep() const {
    const size_t block = worstWedgeBlock();
    return block == 0 ? 0.0 : wedgeStepError(wedge, block);
}

// Block 0 has no predecessor, so 0 doubles as "no step to judge" when there are fewer than two
// blocks, and worstWedgeStep tests for it. Otherwise block 1 is the first candidate, and on a tie
// the earlier block stays.
size_t ChartFigures::worstWedgeBlock() const {
    size_t worst = 0;
    for (size_t i = 1; i < wedge.size(); ++i)
        if (worst == 0 || wedgeStepError(wedge, i) > wedgeStepError(wedge, worst)) worst = i;
    return worst;
}

// Only the hue angles are compared, so a primary that comes out duller or darker but keeps its hue
// does not count.
double ChartFigures::worstPrimaryHue() const {
    double worst = 0;
    for (const PatchResult& p : primaries)
        worst = std::max(worst, colour::hueDifference(colour::labToLch(p.asked)[2], colour::labToLch(p.got)[2]));
    return worst;
}


// ---- The photograph ----------------------------------------------------------------

namespace {

constexpr int32_t kPhotoWidth = 480, kPhotoHeight = 360;
constexpr int kBlurRadius = 4;  // two passes of a box this wide: sigma 3.7 pixels, 0.3 mm at 300 dpi
constexpr double kPi = 3.14159265358979323846;

// Smooth texture in 0 .. 1 from a few sines at unrelated angles.
double texture(double x, double y) {
    // The three sines add up to between -2.5 and 2.5, which the division by 5 and the offset of
    // 0.5 bring into 0 .. 1.
    const double t = std::sin(x / 13.0 + std::sin(y / 29.0) * 2.0) + std::sin((x + 2 * y) / 37.0) +
                     0.5 * std::sin((3 * x - y) / 7.0);
    return 0.5 + t / 5.0;
}

// Folds of cloth: light falls off towards deep shadow across the fold.
double folds(double x, double y) {
    // The sine repeats every 88 pixels across. Squaring it widens the shadows, and the light ends
    // up between 0.12 and 1.2.
    const double fold = 0.5 + 0.5 * std::sin((x + 0.4 * y) / 22.0 * kPi / 2);
    return 0.12 + 1.0 * fold * fold + 0.08 * texture(x, y);
}

struct Region {
    double cx, cy, rx, ry;  // ellipse
    Srgb colour;
    bool cloth;
};
constexpr Region kRegions[] = {
    {110, 250, 100, 120, {31, 40, 74}, true},   // navy uniform
    {250, 280, 70, 90, {102, 16, 20}, true},    // oxblood leather
    {370, 260, 80, 110, {0, 106, 78}, true},    // bottle green
    {430, 120, 45, 70, {61, 12, 51}, true},     // aubergine
    {240, 130, 55, 70, {224, 172, 140}, false}, // a face
};

colour::Triple linearOf(Srgb c) {
    return {colour::srgbToLinear(c.r / 255.0), colour::srgbToLinear(c.g / 255.0), colour::srgbToLinear(c.b / 255.0)};
}

colour::Triple photoColour(double x, double y) {
    // The first region containing the point wins, so the order of kRegions decides overlaps: at
    // (195, 265), inside both the navy and the oxblood ellipse, the navy one is drawn.
    for (const Region& r : kRegions) {
        // The squared distance d is 0 at the ellipse's centre and 1 on its rim. For the face, the
        // light before texture falls from 1.15 at the centre to 0.65 on the left rim and 0.35 on
        // the right, where the dx term adds a shadow.
        const double dx = (x - r.cx) / r.rx, dy = (y - r.cy) / r.ry, d = dx * dx + dy * dy;
        if (d > 1) continue;
        const double light = r.cloth ? folds(x, y) : 1.15 - 0.5 * d + 0.05 * texture(x, y) - 0.3 * std::max(dx, 0.0);
        const colour::Triple base = linearOf(r.colour);
        return {base[0] * light, base[1] * light, base[2] * light};
    }
    // Sky above, brown ground below, both shaded.
    const double v = y / kPhotoHeight;
    // With v below 0.5, red stays under 220 and green under 240, so the narrowing to 8 bits cannot
    // overflow.
    if (v < 0.5) return linearOf(Srgb{uint8_t(120 + 200 * v), uint8_t(170 + 140 * v), 235});
    const double shade = 0.25 + 0.5 * texture(x, y) * (1.2 - v);
    const colour::Triple ground = linearOf(Srgb{120, 90, 60});
    return {ground[0] * shade, ground[1] * shade, ground[2] * shade};
}

uint8_t encoded(double linear) {
    return static_cast<uint8_t>(std::lround(255.0 * colour::linearToSrgb(std::clamp(linear, 0.0, 1.0))));
}

// A plane of linear colours, blurred in place by two passes of a box in
// each direction (edges repeat).
struct LinearImage {
    int32_t width, height;
    std::vector<colour::Triple> pixels;

    colour::Triple& at(int32_t x, int32_t y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }

    void blurLine(size_t start, size_t stride, int32_t count) {
        // Each pass reads from a copy of the line; writing in place without it would feed blurred
        // pixels into the sums of the next ones. The second pass copies the result of the first.
        std::vector<colour::Triple> line(static_cast<size_t>(count));
        for (int pass = 0; pass < 2; ++pass) {
            for (int32_t i = 0; i < count; ++i) line[size_t(i)] = pixels[start + size_t(i) * stride];
            for (int32_t i = 0; i < count; ++i) {
                colour::Triple sum{};
                for (int32_t k = -kBlurRadius; k <= kBlurRadius; ++k) {
                    // Clamping repeats the end pixels, so the window always holds 9 samples and
                    // the divisor is constant. At i = 0 the first pixel is counted five times.
                    const colour::Triple& p = line[size_t(std::clamp(i + k, 0, count - 1))];
                    for (size_t c = 0; c < 3; ++c) sum[c] += p[c];
                }
                for (size_t c = 0; c < 3; ++c) pixels[start + size_t(i) * stride][c] = sum[c] / (2 * kBlurRadius + 1);
            }
        }
    }
    // Rows are adjacent pixels, stride 1; columns step by the image width. Blurring one direction
    // after the other spreads each pixel over a square at the cost of two short windows.
    void blur() {
        for (int32_t y = 0; y < height; ++y) blurLine(size_t(y) * size_t(width), 1, width);
        for (int32_t x = 0; x < width; ++x) blurLine(size_t(x), size_t(width), height);
    }
};

}  // namespace

ChartPicture drawPhoto() {
    const int32_t width = kPhotoWidth + 2 * kFrame, height = kPhotoHeight + 2 * kFrame;
    // The buffer starts out black and only the inside is painted, so the frame is simply what
    // remains.
    ChartPicture photo{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 3, 0)};
    for (int32_t y = 0; y < kPhotoHeight; ++y)
        for (int32_t x = 0; x < kPhotoWidth; ++x) {
            const colour::Triple c = photoColour(x, y);
            uint8_t* p = &photo.rgb[(size_t(y + kFrame) * size_t(width) + size_t(x + kFrame)) * 3];
            for (size_t i = 0; i < 3; ++i) p[i] = encoded(c[i]);
        }
    return photo;
}

PhotoFigures measurePhoto(const ChartPicture& photo, const std::string& previewPng) {
    const Picture picture(previewPng);
    const auto [x0, y0] = insideFrame(picture, previewPng, photo.width, photo.height);
    LinearImage asked{kPhotoWidth, kPhotoHeight, std::vector<colour::Triple>(size_t(kPhotoWidth) * kPhotoHeight)};
    LinearImage got = asked;
    for (int32_t y = 0; y < kPhotoHeight; ++y)
        for (int32_t x = 0; x < kPhotoWidth; ++x) {
            // The reference is the 8-bit picture as drawn, not photoColour's exact values, so
            // rounding and clipping while drawing are not charged to the preview.
            const uint8_t* a = &photo.rgb[(size_t(y + kFrame) * size_t(photo.width) + size_t(x + kFrame)) * 3];
            const uint8_t* g = picture.at(x0 + x, y0 + y);
            for (size_t c = 0; c < 3; ++c) {
                asked.at(x, y)[c] = linearOf(a[c]);
                got.at(x, y)[c] = linearOf(g[c]);
            }
        }
    // Both images get the same blur: the preview's dots average into tones, and the detail lost to
    // blurring is lost on both sides.
    asked.blur();
    got.blur();
    // Pixels near the frame would average in its black: left out.
    constexpr int32_t kEdge = 2 * kBlurRadius;
    std::vector<double> differences;
    // Two passes of radius 4 reach 8 pixels, the width of the strip left out. The remaining 464 x
    // 344 pixels give 159616 differences.
    for (int32_t y = kEdge; y < kPhotoHeight - kEdge; ++y)
        for (int32_t x = kEdge; x < kPhotoWidth - kEdge; ++x)
            differences.push_back(colour::deltaE2000(colour::linearRgbToLab(asked.at(x, y)),
                                                     colour::linearRgbToLab(got.at(x, y))));
    std::ranges::sort(differences);
    PhotoFigures figures;
    for (const double d : differences) figures.mean += d / double(differences.size());
    // Takes the entry at the truncated rank, here 151634, without the interpolation percentileOf
    // does; among this many values the two hardly differ.
    figures.p95 = differences[size_t(0.95 * double(differences.size() - 1))];
    // Finds the first difference above 10 in the sorted list, so a difference of exactly 10 is not
    // counted.
    const auto over = std::ranges::upper_bound(differences, 10.0);
    figures.shareOver10 = double(differences.end() - over) / double(differences.size());
    return figures;
}

}  // namespace inkband::test
