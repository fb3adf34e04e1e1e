// Colour against a reference: the host's separation and halftoning of an A4
// photo page at 600 dpi, and one lcms2 transform of the same pixels from
// sRGB to CMYK (16 bits, through a 17-point table, as a printer profile
// holds it), in the same run. The counter `ratio` is host time over lcms2
// time, for an ink set 1 and an ink set 6 mode, separated by the built-in
// colour table (route 0) or through lcms2 and the mode's own ICC profile, as
// --output-profile does (route 1).
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "host/raster/inkrow.h"
#include "host/raster/halftone.h"
#include "host/colour/iccprofiles.h"
#include "host/colour/separation.h"

namespace {

using namespace inkband;
using Clock = std::chrono::steady_clock;

constexpr std::array kModes = {"c0-a0-b0-d0-l10", "c51-a0-b0-d0-l0"};  // ink sets 1 and 6
constexpr int32_t kWidth = 4960, kHeight = 7016;                     // A4 at 600 dpi
constexpr int kPatternRows = 97;

// Photo-like rows: smooth gradients of every hue with fine noise, so that
// neighbouring pixels differ.
std::vector<std::vector<uint16_t>> photoRows() {
    std::vector<std::vector<uint16_t>> rows(kPatternRows, std::vector<uint16_t>(size_t(kWidth) * 3));
    uint32_t seed = 12345;
    for (int y = 0; y < kPatternRows; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const double wave = 0.5 + 0.45 * std::sin(x * 0.0021 * (c + 1) + y * 0.05 + c * 2.1);
                const double value = std::clamp(wave + double(seed >> 24) / 255.0 * 0.04 - 0.02, 0.0, 1.0);
                rows[size_t(y)][size_t(x) * 3 + size_t(c)] = static_cast<uint16_t>(value * 65535);
            }
    return rows;
}

// An output profile whose BToA table maps L*a*b* to CMYK by 1 - RGB: its
// values do not change the transform's cost.
cmsHPROFILE cmykProfile() {
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 3, 4);
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 17, 3, 4, nullptr);
    cmsStageSampleCLut16bit(
        table,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number {
            out[0] = static_cast<cmsUInt16Number>(65535 - in[0]);
            out[1] = static_cast<cmsUInt16Number>(in[1] / 2);
            out[2] = static_cast<cmsUInt16Number>(in[2] / 2);
            out[3] = static_cast<cmsUInt16Number>(in[0] / 4);
            return 1;
        },
        nullptr, 0);
    cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, table);
    cmsWriteTag(profile, cmsSigBToA0Tag, pipeline);
    cmsPipelineFree(pipeline);
    return profile;
}

void separationAgainstLcms(benchmark::State& state) {
    static const std::vector<std::vector<uint16_t>> rows = photoRows();
    const modeinfo::ModeInfo mode = *modeinfo::parseMode(kModes[size_t(state.range(0))]);
    const bool throughProfile = state.range(1) == 1;
    const host::Separator separator(
        mode, {}, modeinfo::InkModel::builtIn(),
        throughProfile ? host::OutputProfile::fromBytes(host::modeProfile(mode, modeinfo::InkModel::builtIn(), {}),
                                                        "mode profile", mode)
                       : nullptr);
    std::vector<host::Halftoner> halftoners;
    for (size_t p = 0; p < separator.planeCount(); ++p) {
        const host::PlaneTone& tone = separator.tones()[p];
        halftoners.emplace_back(host::Dither::ErrorDiffusion, tone.steps(), kWidth, int(p), tone.levelOfStep());
    }
    host::InkRow ink(separator.planeCount(), kWidth);
    std::vector<uint8_t> levels(kWidth);

    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE cmyk = cmykProfile();
    cmsHTRANSFORM transform =
        cmsCreateTransform(srgb, TYPE_RGB_16, cmyk, TYPE_CMYK_16, INTENT_PERCEPTUAL, 0);
    if (!transform) throw std::runtime_error("lcms2 refused the transform");
    std::vector<uint16_t> cmykRow(size_t(kWidth) * 4);

    std::chrono::nanoseconds hostTime{0}, lcmsTime{0};
    for (auto _ : state) {
        const auto started = Clock::now();
        for (auto& halftoner : halftoners) halftoner.startPage();
        for (int32_t y = 0; y < kHeight; ++y) {
            ink.clear();
            separator.separateRow(rows[size_t(y % kPatternRows)], 0, ink);
            for (size_t p = 0; p < halftoners.size(); ++p) halftoners[p].halftone(y, ink.coverage(p), levels);
        }
        const auto separated = Clock::now();
        for (int32_t y = 0; y < kHeight; ++y)
            cmsDoTransform(transform, rows[size_t(y % kPatternRows)].data(), cmykRow.data(), kWidth);
        benchmark::DoNotOptimize(cmykRow.data());
        hostTime += separated - started;
        lcmsTime += Clock::now() - separated;
    }
    cmsDeleteTransform(transform);
    cmsCloseProfile(cmyk);
    cmsCloseProfile(srgb);
    const double iterations = double(state.iterations());
    state.counters["host ms"] = double(hostTime.count()) / 1e6 / iterations;
    state.counters["lcms2 ms"] = double(lcmsTime.count()) / 1e6 / iterations;
    state.counters["ratio"] = double(hostTime.count()) / double(lcmsTime.count());
    state.SetLabel(std::string(kModes[size_t(state.range(0))]) + " ink set " + std::to_string(mode.inkSet) +
                   (throughProfile ? ", mode profile" : ", colour table"));
}

BENCHMARK(separationAgainstLcms)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
