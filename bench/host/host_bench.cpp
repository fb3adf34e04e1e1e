// The built-in test page at A4, 600 dpi, printed through the exports, in an
// ink set 1 and an ink set 6 mode with each halftoning: pages per second, and
// how the time divides between the module's calls and the host's drawing,
// separation, halftoning and packing.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "host/print/job.h"
#include "host/pages/testpage.h"

namespace {

using namespace inkband;

constexpr std::array kModes = {"c0-a0-b0-d0-l10", "c51-a0-b0-d0-l0"};  // ink sets 1 and 6
constexpr std::array kDithers = {host::Dither::ErrorDiffusion, host::Dither::Ordered};
constexpr std::array kDitherNames = {"fs", "ordered"};

void printTestPage(benchmark::State& state) {
    host::JobSettings settings;
    settings.mode = *modeinfo::parseMode(kModes[size_t(state.range(0))]);
    settings.page = host::PageGeometry::of(*host::findPaper("a4"), 600, host::kDefaultMarginMm);
    settings.dither = kDithers[size_t(state.range(1))];
    const host::PageSource pages[] = {host::testPageSource(settings.mode)};
    const host::ByteSink discard = [](std::span<const uint8_t>) {};

    host::JobStats total;
    for (auto _ : state) {
        const host::JobStats stats = host::printJob(settings, pages, discard);
        total.pages += stats.pages;
        total.streamBytes += stats.streamBytes;
        total.moduleTime += stats.moduleTime;
        total.renderTime += stats.renderTime;
    }
    const double module = double(total.moduleTime.count()), render = double(total.renderTime.count());
    state.counters["pages/s"] = benchmark::Counter(double(total.pages), benchmark::Counter::kIsRate);
    state.counters["module%"] = 100.0 * module / (module + render);
    state.counters["host%"] = 100.0 * render / (module + render);
    state.counters["stream MB"] = double(total.streamBytes) / double(total.pages) / 1e6;
    state.SetLabel(std::string(kModes[size_t(state.range(0))]) + " ink set " +
                   std::to_string(settings.mode.inkSet) + ", " + kDitherNames[size_t(state.range(1))]);
}

BENCHMARK(printTestPage)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
