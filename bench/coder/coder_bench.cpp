// The per-row hot path of one plane row, per input class and row width, next
// to two references on the same rows, alternated within every iteration (see
// alternate.h). One pass goes over 1,024 distinct generated rows, so that the
// branch predictor cannot learn the data. Passes:
//   hotpath   byte extent scan + line record into a block buffer (which runs
//             the fast coder on the inked bytes), 16 records to a block
//   encode    the fast coder alone over the whole row
//   plain     the plain byte-at-a-time coder over the whole row
//   memcpy    copying the rows into a destination as large as they are
//   libtiff   libtiff's PackBits encoder, one strip per row (only the strip
//             writes are timed, not opening or closing the file)
#include <benchmark/benchmark.h>

#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "alternate.h"
#include "benchrun.h"
#include "context/bytescan.h"
#include "encoding/encoding.h"
#include "intake/intake.h"
#include "rowgen.h"
#include "tiffref.h"

namespace {

using namespace inkband::bench;
namespace detail = inkband::detail;

constexpr int32_t kRows = 1024;
constexpr size_t kWidths[] = {1240, 4960};
constexpr size_t kRing = detail::kBlockHeight;

// Decodes one line record (lead byte, PackBits pieces, end mark) into the
// row bytes 0 .. lastByte; false when it is malformed.
bool decodeRecord(const uint8_t* record, size_t size, std::vector<uint8_t>& out) {
    out.clear();
    if (size < 2 || record[0] != 0x00) return false;
    size_t i = 1;
    while (i < size) {
        const uint8_t header = record[i++];
        if (header == 0x80) return i == size;
        if (header < 0x80) {
            const size_t n = size_t{header} + 1;
            if (i + n > size) return false;
            out.insert(out.end(), record + i, record + i + n);
            i += n;
        } else {
            if (i >= size) return false;
            out.insert(out.end(), 257 - size_t{header}, record[i++]);
        }
    }
    return false;
}

struct RowSet {
    Raster rows;
    std::string error;  // why the set is not fit to measure; empty when it is
    // Runs of equal bytes per 1,024 input bytes, by length: what the coders'
    // work depends on.
    double singles = 0, pairs = 0, longer = 0;
};

void countRuns(RowSet& set) {
    const Raster& rows = set.rows;
    double singles = 0, pairs = 0, longer = 0;
    for (size_t y = 0; y < rows.rows(); ++y) {
        const uint8_t* row = rows.row(y);
        for (size_t i = 0; i < rows.rowBytes();) {
            size_t j = i + 1;
            while (j < rows.rowBytes() && row[j] == row[i]) ++j;
            (j - i == 1 ? singles : j - i == 2 ? pairs : longer) += 1;
            i = j;
        }
    }
    const double kib = double(rows.rows()) * double(rows.rowBytes()) / 1024.0;
    set.singles = singles / kib;
    set.pairs = pairs / kib;
    set.longer = longer / kib;
}

// Checks the data before anything is timed: the fast and the plain coder
// agree on every row, every line record decodes back to its row, and libtiff
// reads back what its PackBits encoder wrote.
std::string checkRows(const Raster& rows) {
    const size_t width = rows.rowBytes();
    const auto count = static_cast<uint16_t>(width);
    std::vector<uint8_t> fast(static_cast<size_t>(detail::maxEncodedSize(count) + detail::kCoderSlack));
    std::vector<uint8_t> plain(fast.size());
    std::vector<uint8_t> block(detail::kBlockHeaderSize +
                               static_cast<size_t>(detail::maxLineRecordSize(count) + detail::kCoderSlack));
    std::vector<uint8_t> decoded;
    TiffPackBits tiff;
    if (!tiff.open(width, static_cast<uint32_t>(rows.rows()))) return "libtiff: open failed";
    for (size_t y = 0; y < rows.rows(); ++y) {
        const uint8_t* row = rows.row(y);
        const uint16_t a = detail::encodeRuns(fast.data(), row, count);
        const uint16_t b = detail::encodeRunsPlain(plain.data(), row, count);
        if (a != b || std::memcmp(fast.data(), plain.data(), a) != 0 ||
            detail::encodedSize(row, count) != a)
            return "fast and plain coder differ on row " + std::to_string(y);

        detail::BufferNode node{block.data(), nullptr, block.data(), static_cast<int32_t>(block.size()), 0};
        std::memcpy(block.data(), detail::kEmptyBlockCommand.data(), detail::kEmptyBlockCommand.size());
        detail::emptyBlock(node);
        detail::LineExtent extent{0, 0, 0, 0, detail::kBlank};
        extent.ink = detail::scanByteExtent(row, 0, static_cast<int32_t>(width) - 1,
                                              &extent.firstByte, &extent.lastByte);
        detail::appendLineRecord(extent, node, row);
        const auto recordSize = static_cast<size_t>(detail::nodeSize(node)) - detail::kBlockHeaderSize;
        if (detail::blockLength(node) != recordSize ||
            !decodeRecord(block.data() + detail::kBlockHeaderSize, recordSize, decoded))
            return "malformed line record on row " + std::to_string(y);
        const size_t end = extent.ink == detail::kBlank ? 0 : static_cast<size_t>(extent.lastByte) + 1;
        bool same = decoded.size() == end && std::memcmp(decoded.data(), row, end) == 0;
        for (size_t x = end; same && x < width; ++x) same = row[x] == 0;
        if (!same) return "line record does not decode to row " + std::to_string(y);

        if (!tiff.writeRow(static_cast<uint32_t>(y), row)) return "libtiff: strip write failed";
    }
    if (tiff.close() == 0) return "libtiff wrote no PackBits data";
    const auto strips = readTiffStrips(tiff.fileData(), tiff.fileSize());
    if (strips.size() != rows.rows()) return "libtiff: file does not read back";
    for (size_t y = 0; y < rows.rows(); ++y)
        if (strips[y].size() != width || std::memcmp(strips[y].data(), rows.row(y), width) != 0)
            return "libtiff: strip " + std::to_string(y) + " does not read back";
    return {};
}

const RowSet& rowSet(RowClass rowClass, size_t width) {
    static std::map<std::pair<RowClass, size_t>, RowSet> sets;
    const auto key = std::make_pair(rowClass, width);
    auto found = sets.find(key);
    if (found == sets.end()) {
        RowSet set{classRows(rowClass, width, kRows), {}};
        set.error = checkRows(set.rows);
        countRuns(set);
        found = sets.emplace(key, std::move(set)).first;
    }
    return found->second;
}

PassResult hotPathPass(const Raster& rows, detail::BufferNode& node) {
    const auto last = static_cast<int32_t>(rows.rowBytes()) - 1;
    size_t coded = 0;
    const double seconds = secondsOf([&] {
        for (size_t y = 0; y < rows.rows(); ++y) {
            const uint8_t* row = rows.row(y);
            detail::LineExtent extent{0, 0, static_cast<int16_t>(y % kRing), 0, detail::kBlank};
            extent.ink = detail::scanByteExtent(row, 0, last, &extent.firstByte, &extent.lastByte);
            detail::appendLineRecord(extent, node, row);
            if (y % kRing == kRing - 1) {
                coded += static_cast<size_t>(detail::nodeSize(node)) - detail::kBlockHeaderSize;
                detail::emptyBlock(node);
            }
        }
        benchmark::ClobberMemory();
    });
    return {seconds, coded, true};
}

template <uint16_t (*kCoder)(uint8_t*, const uint8_t*, uint16_t) noexcept>
PassResult coderPass(const Raster& rows, std::vector<uint8_t>& ring) {
    const auto count = static_cast<uint16_t>(rows.rowBytes());
    const size_t slot = ring.size() / kRing;
    size_t coded = 0;
    const double seconds = secondsOf([&] {
        for (size_t y = 0; y < rows.rows(); ++y)
            coded += kCoder(ring.data() + (y % kRing) * slot, rows.row(y), count);
        benchmark::DoNotOptimize(coded);
        benchmark::ClobberMemory();
    });
    return {seconds, coded, true};
}

PassResult copyPass(const Raster& rows, Raster& copy) {
    const double seconds = secondsOf([&] {
        for (size_t y = 0; y < rows.rows(); ++y) std::memcpy(copy.row(y), rows.row(y), rows.rowBytes());
        benchmark::DoNotOptimize(copy.row(0));
        benchmark::ClobberMemory();
    });
    return {seconds, rows.rows() * rows.rowBytes(), true};
}

PassResult tiffPass(const Raster& rows, TiffPackBits& tiff) {
    if (!tiff.open(rows.rowBytes(), static_cast<uint32_t>(rows.rows()))) return {0, 0, false};
    bool ok = true;
    const double seconds = secondsOf([&] {
        for (size_t y = 0; y < rows.rows(); ++y) ok &= tiff.writeRow(static_cast<uint32_t>(y), rows.row(y));
    });
    const size_t coded = tiff.close();
    return {seconds, coded, ok && coded > 0};
}

void rowBenchmark(benchmark::State& state, RowClass rowClass, size_t width) {
    const RowSet& set = rowSet(rowClass, width);
    if (!set.error.empty()) return state.SkipWithError(set.error.c_str());
    const Raster& rows = set.rows;

    std::vector<uint8_t> block(detail::kBlockHeaderSize + detail::kCoderSlack +
                               kRing * static_cast<size_t>(detail::maxLineRecordSize(static_cast<int32_t>(width))));
    std::memcpy(block.data(), detail::kEmptyBlockCommand.data(), detail::kEmptyBlockCommand.size());
    detail::BufferNode node{block.data(), nullptr, block.data(), static_cast<int32_t>(block.size()), 0};
    detail::emptyBlock(node);
    std::vector<uint8_t> ring(kRing * static_cast<size_t>(detail::maxEncodedSize(static_cast<int32_t>(width)) + detail::kCoderSlack));
    Raster copy(rows.rows(), width);  // written through once: no page faults in a pass
    TiffPackBits tiff;

    const std::vector<Pass> passes{
        {"hotpath", [&] { return hotPathPass(rows, node); }},
        {"encode", [&] { return coderPass<detail::encodeRuns>(rows, ring); }},
        {"plain", [&] { return coderPass<detail::encodeRunsPlain>(rows, ring); }},
        {"memcpy", [&] { return copyPass(rows, copy); }},
        {"libtiff", [&] { return tiffPass(rows, tiff); }},
    };
    runAlternating(state, passes, double(rows.rows()) * double(width));
    state.counters["runs1_per_KiB"] = set.singles;
    state.counters["runs2_per_KiB"] = set.pairs;
    state.counters["runs3plus_per_KiB"] = set.longer;
}

void registerAll() {
    for (const RowClass rowClass : kRowClasses)
        for (const size_t width : kWidths)
            benchmark::RegisterBenchmark(
                benchName({"row", className(rowClass), std::to_string(width)}).c_str(), rowBenchmark,
                rowClass, width)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    return inkband::bench::runBenchmarks(argc, argv,
                                         {{"byte_scan_kernels", detail::byteScanKernels()},
                                          {"rows_per_pass", std::to_string(kRows)}});
}
