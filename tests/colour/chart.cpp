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

constexpr int32_t kFrame = 8;
constexpr int32_t kPatch = 64;
constexpr int32_t kMargin = 12;  // of a patch, left out of its mean
constexpr int kRampSteps = 17;
constexpr int32_t kWidth = 2 * kFrame + kRampSteps * kPatch;
constexpr int32_t kWedgeHeight = 3 * kPatch;  // tall: a block's mean carries little of its neighbours' error
constexpr int32_t kHeight = 2 * kFrame + 5 * kPatch + kWedgeHeight;
constexpr int32_t kPrimariesX = 7 * kPatch;
constexpr int32_t kRampY = 4 * kPatch, kWedgeY = 5 * kPatch;
constexpr int32_t kWedgeBlock = 16;

uint8_t rampValue(int step) { return static_cast<uint8_t>(std::lround(255.0 * (kRampSteps - 1 - step) / (kRampSteps - 1))); }
uint8_t wedgeValue(int32_t x) {
    return static_cast<uint8_t>(std::lround(255.0 * (1.0 - double(x) / (kRampSteps * kPatch - 1))));
}

Triple labOf(Srgb c) { return colour::srgbToLab({c.r / 255.0, c.g / 255.0, c.b / 255.0}); }

struct Rect {
    int32_t x, y, w, h;  // inside the frame
};

Rect checkerPatch(size_t i) { return {int32_t(i % 6) * kPatch, int32_t(i / 6) * kPatch, kPatch, kPatch}; }
Rect primaryPatch(size_t i) { return {kPrimariesX + int32_t(i % 3) * kPatch, int32_t(i / 3) * kPatch, kPatch, kPatch}; }
Rect rampPatch(int step) { return {step * kPatch, kRampY, kPatch, kPatch}; }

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
    fill({0, 0, kWidth, kHeight}, {0, 0, 0});
    fill({kFrame, kFrame, kWidth - 2 * kFrame, kHeight - 2 * kFrame}, {255, 255, 255});
    auto inside = [](Rect r) { return Rect{r.x + kFrame, r.y + kFrame, r.w, r.h}; };
    for (size_t i = 0; i < kCheckerPatches.size(); ++i) fill(inside(checkerPatch(i)), kCheckerPatches[i]);
    for (size_t i = 0; i < std::size(kPrimaries); ++i) fill(inside(primaryPatch(i)), kPrimaries[i]);
    for (int step = 0; step < kRampSteps; ++step) {
        const uint8_t v = rampValue(step);
        fill(inside(rampPatch(step)), {v, v, v});
    }
    for (int32_t x = 0; x < kRampSteps * kPatch; ++x) {
        const uint8_t v = wedgeValue(x);
        fill(inside({x, kWedgeY, 1, kWedgeHeight}), {v, v, v});
    }
    return chart;
}

void writeChartPng(const std::string& path) {
    const ChartPicture chart = drawChart();
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) throw std::runtime_error("cannot create " + path);
    stream::writePng(file.get(), path, uint32_t(chart.width), uint32_t(chart.height), stream::PngColour::Rgb, {kChartDpi, kChartDpi},
                     [&](uint32_t y, std::span<uint8_t> row) {
                         std::copy_n(&chart.rgb[size_t(y) * size_t(chart.width) * 3], row.size(), row.begin());
                     });
}

ChartFigures measureChart(const std::string& previewPng) {
    const Picture picture(previewPng);
    // The frame's top left corner: the first dark pixel of the first row
    // that has one.
    int32_t x0 = -1, y0 = -1;
    for (int32_t y = 0; y < picture.height() && y0 < 0; ++y)
        for (int32_t x = 0; x < picture.width(); ++x)
            if (picture.at(x, y)[0] < 128) {
                x0 = x, y0 = y;
                break;
            }
    if (x0 < 0 || x0 + kWidth > picture.width() || y0 + kHeight > picture.height())
        throw std::runtime_error(previewPng + ": no chart found");
    x0 += kFrame, y0 += kFrame;
    ChartFigures figures;
    for (size_t i = 0; i < kCheckerPatches.size(); ++i)
        figures.checker.push_back({labOf(kCheckerPatches[i]), meanLab(picture, x0, y0, checkerPatch(i), kMargin, kMargin)});
    for (size_t i = 0; i < std::size(kPrimaries); ++i)
        figures.primaries.push_back({labOf(kPrimaries[i]), meanLab(picture, x0, y0, primaryPatch(i), kMargin, kMargin)});
    for (int step = 0; step < kRampSteps; ++step) {
        const uint8_t v = rampValue(step);
        figures.ramp.push_back({labOf({v, v, v}), meanLab(picture, x0, y0, rampPatch(step), kMargin, kMargin)});
    }
    for (int32_t x = 0; x + kWedgeBlock <= kRampSteps * kPatch; x += kWedgeBlock) {
        Triple asked{};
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

double ChartFigures::percentileDeltaE(double share, bool lightnessOnly) const {
    const std::vector<double> d = differences(checker, lightnessOnly);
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

double ChartFigures::worstRampChroma() const {
    double worst = 0;
    for (const PatchResult& p : ramp) worst = std::max(worst, std::hypot(p.got[1], p.got[2]));
    return worst;
}

bool ChartFigures::rampFalls() const {
    for (size_t i = 1; i < ramp.size(); ++i)
        if (ramp[i].got[0] >= ramp[i - 1].got[0]) return false;
    return true;
}

double ChartFigures::worstWedgeStep() const {
    double worst = 0;
    for (size_t i = 1; i < wedge.size(); ++i) {
        const double expected = wedge[i].asked[0] - wedge[i - 1].asked[0];
        const double measured = wedge[i].got[0] - wedge[i - 1].got[0];
        worst = std::max(worst, std::abs(measured - expected));
    }
    return worst;
}

double ChartFigures::worstPrimaryHue() const {
    double worst = 0;
    for (const PatchResult& p : primaries)
        worst = std::max(worst, colour::hueDifference(colour::labToLch(p.asked)[2], colour::labToLch(p.got)[2]));
    return worst;
}

}  // namespace inkband::test
