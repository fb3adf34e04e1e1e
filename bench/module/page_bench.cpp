// Whole A4 pages at 600 dpi (4,960 x 7,016 pixels) through the exported
// interface of the shared library, per ink set and input class, next to
// references on the same plane rows, alternated within every iteration (see
// alternate.h). Passes:
//   abi       open, set up, every row of the page, flush, close
//   memcpy    copying every plane row of the page into a destination as large
//             as the page's raster
//   memcpy16  copying every plane row into a ring of 16 rows per plane, which
//             stays in cache: a copy that costs little more than reading
//   read      reading every byte of the page once (ORing them together): the
//             least that any pass over the raster can cost on this machine
//   libtiff   libtiff's PackBits encoder, one strip per plane row (only the
//             strip writes are timed, not opening or closing the file)
// Every plane of every page is generated in full (no row is repeated within a
// page), and every row is handed over with its bytes, blank ones included.
//
// Classes: blank; text (the black plane only); dither (ordered, every plane);
// photo (error-diffused, every plane); solid (long runs, every plane); mixed
// (text on the black plane, and a photo band over the middle third of the
// page height on every plane).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "alternate.h"
#include "benchrun.h"
#include "inkband/output.h"
#include "modeinfo/modeinfo.h"
#include "rowgen.h"
#include "tiffref.h"

namespace {

using namespace inkband::bench;

constexpr int16_t kPageWidth = 4960;  // A4 at 600 dpi
constexpr int32_t kPageHeight = 7016;
constexpr size_t kRing = 16;          // rows of a raster block

// One usable mode per ink set (table rows).
constexpr int kModeRows[] = {1, 5, 9, 17, 529, 627};

PrintParams paramsFor(const inkband::modeinfo::ModeInfo& mode) {
    PrintParams params;
    std::memset(&params, 0, sizeof params);
    mode.apply(params);
    params.lineWidth = kPageWidth;
    return params;
}

// One plane's whole page of one kind, generated once.
enum class Kind { Zero, Text, Dither, Photo, Solid };

Raster& planePage(Kind kind, PlaneFormat format, int plane) {
    static std::map<std::tuple<Kind, int, int, int>, Raster> pages;
    const int levels = kind == Kind::Zero ? 0 : format.levels;
    const auto key = std::make_tuple(kind, format.bits, levels, plane);
    auto found = pages.find(key);
    if (found != pages.end()) return found->second;
    const auto seed = static_cast<uint32_t>(100 + 10 * plane + format.levels);
    Raster raster;
    switch (kind) {
        case Kind::Zero: raster = blankRaster(format, kPageWidth, kPageHeight); break;
        case Kind::Text: raster = textRaster(format, kPageWidth, kPageHeight, seed, true); break;
        case Kind::Dither: raster = ditherRaster(format, kPageWidth, kPageHeight, seed); break;
        case Kind::Photo: raster = photoRaster(format, kPageWidth, kPageHeight, seed); break;
        case Kind::Solid: raster = solidRaster(format, kPageWidth, kPageHeight, seed); break;
    }
    return pages.emplace(key, std::move(raster)).first->second;
}

uint64_t checksum(const std::vector<std::vector<uint8_t*>>& rows, size_t rowBytes) {
    uint64_t sum = 0;
    for (const auto& plane : rows)
        for (const uint8_t* row : plane)
            for (size_t i = 0; i + 8 <= rowBytes; i += 8) {
                uint64_t word;
                std::memcpy(&word, row + i, sizeof word);
                sum = (sum ^ word) * 0x100000001B3ull;
            }
    return sum;
}

// The rows a host hands over for one page: rows[plane][y].
struct Page {
    inkband::modeinfo::ModeInfo mode;
    std::vector<std::vector<uint8_t*>> rows;
    size_t rowBytes = 0;
    uint64_t sum = 0;  // of the rows, to notice a module that changes them
    double rasterBytes() const { return double(kPageHeight) * double(rowBytes) * double(rows.size()); }
};

// The source plane that carries black: K, or light black where the ink set
// has no K.
size_t blackPlane(const inkband::modeinfo::ModeInfo& mode) {
    const size_t sources = mode.sourcePlanes.size();
    for (const uint8_t letter : {uint8_t{'K'}, uint8_t{'k'}})
        for (size_t p = 0; p < sources && p < mode.outputPlanes.size(); ++p)
            if (mode.outputPlanes[p].letter == letter) return p;
    return sources - 1;
}

const Page& page(int modeIndex, RowClass rowClass) {
    static std::map<std::pair<int, RowClass>, Page> pages;
    const auto key = std::make_pair(modeIndex, rowClass);
    auto found = pages.find(key);
    if (found != pages.end()) return found->second;

    Page built{*inkband::modeinfo::parseMode("row:" + std::to_string(kModeRows[modeIndex])), {}, 0, 0};
    const size_t black = blackPlane(built.mode);
    for (size_t p = 0; p < built.mode.sourcePlanes.size(); ++p) {
        const PlaneFormat format{built.mode.sourcePlanes[p].bits, built.mode.sourcePlanes[p].levels};
        const int plane = static_cast<int>(p);
        Raster& zero = planePage(Kind::Zero, format, plane);
        std::vector<uint8_t*> rows(kPageHeight);
        for (int32_t y = 0; y < kPageHeight; ++y) {
            const auto row = static_cast<size_t>(y);
            const bool band = y >= kPageHeight / 3 && y < 2 * kPageHeight / 3;
            switch (rowClass) {
                case RowClass::Blank: rows[row] = zero.row(row); break;
                case RowClass::Text:
                    rows[row] = (p == black ? planePage(Kind::Text, format, plane) : zero).row(row);
                    break;
                case RowClass::Dither: rows[row] = planePage(Kind::Dither, format, plane).row(row); break;
                case RowClass::Photo: rows[row] = planePage(Kind::Photo, format, plane).row(row); break;
                case RowClass::Solid: rows[row] = planePage(Kind::Solid, format, plane).row(row); break;
                case RowClass::Mixed:
                    rows[row] = (band ? planePage(Kind::Photo, format, plane)
                                 : p == black ? planePage(Kind::Text, format, plane)
                                              : zero).row(row);
                    break;
            }
        }
        built.rowBytes = zero.rowBytes();
        built.rows.push_back(std::move(rows));
    }
    built.sum = checksum(built.rows, built.rowBytes);
    return pages.emplace(key, std::move(built)).first->second;
}

PassResult printPass(const Page& pg, const PrintParams& params) {
    const size_t planes = pg.rows.size();
    size_t streamBytes = 0;
    bool failed = false;
    const double seconds = secondsOf([&] {
        OutputContext* context = nullptr;
        failed |= OutputOpen(&context) != INKBAND_OPEN_OK;
        failed |= OutputInitTwo(&context, &params, sizeof params) != INKBAND_OK;
        failed |= OutputInitPart(&context, &params) != INKBAND_OK;
        OutputList* list = nullptr;
        for (int32_t y = 0; y < kPageHeight && !failed; ++y) {
            RasterLine line;
            std::memset(&line, 0, sizeof line);
            line.y = y;
            for (size_t p = 0; p < planes; ++p)
                line.planes[p] = {pg.rows[p][static_cast<size_t>(y)], kPageWidth, 0, 0, 0};
            if (OutputProduceThree(&context, &line, &list) != INKBAND_OK) {
                failed = true;
                break;
            }
            for (int i = 0; i < list->count; ++i) streamBytes += list->items[i].length;
            failed |= OutputCompleteThree(&context) != INKBAND_OK;
        }
        if (!failed && OutputFlushThree(&context, &list) == INKBAND_OK) {
            for (int i = 0; i < list->count; ++i) streamBytes += list->items[i].length;
            failed |= OutputCompleteThree(&context) != INKBAND_OK;
        } else {
            failed = true;
        }
        OutputClose(&context);
    });
    return {seconds, streamBytes, !failed};
}

// Copies the page's plane rows into `destination`: as large as the raster, or
// a ring of `ringRows` rows per plane.
PassResult copyPass(const Page& pg, std::vector<uint8_t>& destination, size_t ringRows) {
    const size_t planes = pg.rows.size(), bytes = pg.rowBytes;
    const double seconds = secondsOf([&] {
        for (size_t y = 0; y < kPageHeight; ++y)
            for (size_t p = 0; p < planes; ++p)
                std::memcpy(destination.data() + ((y % ringRows) * planes + p) * bytes, pg.rows[p][y], bytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    });
    return {seconds, static_cast<size_t>(pg.rasterBytes()), true};
}

PassResult readPass(const Page& pg) {
    const size_t bytes = pg.rowBytes;
    uint64_t any = 0;
    const double seconds = secondsOf([&] {
        for (size_t y = 0; y < kPageHeight; ++y)
            for (const auto& plane : pg.rows) {
                const uint8_t* row = plane[y];
                size_t i = 0;
                for (; i + 8 <= bytes; i += 8) {
                    uint64_t word;
                    std::memcpy(&word, row + i, sizeof word);
                    any |= word;
                }
                for (; i < bytes; ++i) any |= row[i];
            }
        benchmark::DoNotOptimize(any);
    });
    return {seconds, 0, true};
}

PassResult tiffPass(const Page& pg, TiffPackBits& tiff) {
    const size_t planes = pg.rows.size();
    if (!tiff.open(pg.rowBytes, static_cast<uint32_t>(kPageHeight * planes))) return {0, 0, false};
    bool ok = true;
    uint32_t strip = 0;
    const double seconds = secondsOf([&] {
        for (size_t y = 0; y < kPageHeight; ++y)
            for (size_t p = 0; p < planes; ++p) ok &= tiff.writeRow(strip++, pg.rows[p][y]);
    });
    const size_t coded = tiff.close();
    return {seconds, coded, ok && coded > 0};
}

void pageBenchmark(benchmark::State& state, int modeIndex, RowClass rowClass) {
    const Page& pg = page(modeIndex, rowClass);
    const PrintParams params = paramsFor(pg.mode);
    const size_t planeRowBytes = pg.rows.size() * pg.rowBytes;
    // Kept from call to call and written through before any pass, so that no
    // page fault falls into a timed part.
    static std::vector<uint8_t> pageCopy, ringCopy;
    pageCopy.resize(std::max(pageCopy.size(), kPageHeight * planeRowBytes), 1);
    ringCopy.resize(std::max(ringCopy.size(), kRing * planeRowBytes), 1);
    std::memset(pageCopy.data(), 1, pageCopy.size());
    TiffPackBits tiff;

    const std::vector<Pass> passes{
        {"abi", [&] { return printPass(pg, params); }},
        {"memcpy", [&] { return copyPass(pg, pageCopy, kPageHeight); }},
        {"memcpy16", [&] { return copyPass(pg, ringCopy, kRing); }},
        {"read", [&] { return readPass(pg); }},
        {"libtiff", [&] { return tiffPass(pg, tiff); }},
    };
    runAlternating(state, passes, pg.rasterBytes());
    // Ink set 6 writes into the host's rows; they must come out as they went
    // in, or the other passes and benchmarks would see other data.
    if (pg.mode.inkSet == 6 && checksum(pg.rows, pg.rowBytes) != pg.sum)
        state.SkipWithError("the module changed the host's rows");
}

void registerAll() {
    for (int m = 0; m < static_cast<int>(std::size(kModeRows)); ++m)
        for (const RowClass rowClass : kRowClasses) {
            const auto mode = inkband::modeinfo::parseMode("row:" + std::to_string(kModeRows[m]));
            benchmark::RegisterBenchmark(
                benchName({"page", "set" + std::to_string(mode->inkSet), className(rowClass)}).c_str(),
                pageBenchmark, m, rowClass)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    return inkband::bench::runBenchmarks(
        argc, argv, {{"page", "4960 x 7016 pixels, every row handed over"}});
}
