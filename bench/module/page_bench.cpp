// Whole A4 pages at 600 dpi through the exported interface, per ink set.
// Rows are generated once (a few thousand distinct ones, so the branch
// predictor cannot learn them) and replayed page after page.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "inkband/output.h"
#include "modeinfo/modeinfo.h"

namespace {

constexpr int16_t kPageWidth = 4960;  // A4 at 600 dpi
constexpr int32_t kPageHeight = 7016;
constexpr int kDistinctRows = 2048;

struct InkSetMode {
    int inkSet;
    int modeRow;
    int sourcePlanes;
    int bits;
    int levels;
};
// One usable mode per ink set.
constexpr InkSetMode kModes[] = {
    {1, 1, 4, 2, 3}, {2, 5, 1, 2, 3}, {3, 9, 4, 2, 3},
    {4, 17, 5, 2, 3}, {5, 529, 5, 4, 6}, {6, 627, 5, 4, 8},
};

PrintParams paramsFor(int modeRow) {
    PrintParams params;
    std::memset(&params, 0, sizeof params);
    inkband::modeinfo::parseMode("row:" + std::to_string(modeRow))->apply(params);
    params.lineWidth = kPageWidth;
    return params;
}

// Dithered-photo-like rows: random levels whose density varies per row, some
// rows blank, packed at `bits` per pixel.
std::vector<std::vector<uint8_t>> makeRows(const InkSetMode& mode) {
    std::mt19937 engine(42);
    auto rng = [&engine] { return static_cast<unsigned>(engine()); };
    const int perByte = 8 / mode.bits;
    const size_t rowBytes = (kPageWidth + perByte - 1) / perByte;
    std::vector<std::vector<uint8_t>> rows(kDistinctRows, std::vector<uint8_t>(rowBytes));
    for (auto& row : rows) {
        const unsigned density = rng() % 100;
        if (density < 15) continue;  // blank row
        for (size_t i = 0; i < rowBytes; ++i) {
            unsigned byte = 0;
            for (int p = 0; p < perByte; ++p) {
                const unsigned level = rng() % 100 < density ? 1 + rng() % static_cast<unsigned>(mode.levels - 1) : 0;
                byte = (byte << mode.bits) | level;
            }
            row[i] = static_cast<uint8_t>(byte);
        }
    }
    return rows;
}

void printPage(benchmark::State& state) {
    const InkSetMode& mode = kModes[state.range(0)];
    const PrintParams params = paramsFor(mode.modeRow);
    const auto rows = makeRows(mode);
    // ink set 6 writes into the host's rows: give it a scratch copy per row.
    std::vector<uint8_t> scratch(rows[0].size());
    size_t streamBytes = 0;
    for (auto _ : state) {
        OutputContext* context = nullptr;
        OutputOpen(&context);
        OutputInitTwo(&context, &params, sizeof params);
        OutputInitPart(&context, &params);
        OutputList* list = nullptr;
        for (int32_t y = 0; y < kPageHeight; ++y) {
            RasterLine line;
            std::memset(&line, 0, sizeof line);
            line.y = y;
            for (int p = 0; p < mode.sourcePlanes; ++p) {
                const auto& row = rows[static_cast<size_t>((y * 7 + p * 131) % kDistinctRows)];
                uint8_t* data = const_cast<uint8_t*>(row.data());
                if (mode.inkSet == 6) {
                    std::memcpy(scratch.data(), row.data(), row.size());
                    data = scratch.data();
                }
                line.planes[p] = {data, kPageWidth, 0, 0, 0};
                if (mode.inkSet == 6) break;  // one shared scratch: source plane 0 only
            }
            OutputProduceThree(&context, &line, &list);
            for (int i = 0; i < list->count; ++i) streamBytes += list->items[i].length;
            OutputCompleteThree(&context);
        }
        OutputFlushThree(&context, &list);
        OutputCompleteThree(&context);
        OutputClose(&context);
    }
    const double rasterBytes = double(kPageHeight) * double(rows[0].size()) * mode.sourcePlanes;
    state.SetBytesProcessed(static_cast<int64_t>(rasterBytes) * state.iterations());
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["ratio"] = rasterBytes * double(state.iterations()) / double(streamBytes);
    state.SetLabel("ink set " + std::to_string(mode.inkSet));
}

BENCHMARK(printPage)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
