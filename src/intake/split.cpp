// Ink set 6: five multi-level source planes split into ten 4-bit output
// planes through one level table per output plane.
#include <algorithm>
#include <array>

#include "context/bytescan.h"
#include "intake/intake.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define INKBAND_SPLIT_X86 1
#endif

namespace inkband::detail {
namespace {

constexpr int kSplitPlanes = 10;
constexpr int kLevelSets = 2;

struct LevelTable {
    std::array<uint8_t, 10> codes;  // output code of each source level (set 1)
    uint8_t length[kLevelSets];     // levels the table knows in set 1 and set 2
};

// Set 2 uses the first entries of the set 1 tables.
constexpr std::array<LevelTable, kSplitPlanes> kLevelTables{{
    {{0, 0, 2, 4, 5, 5, 8, 10, 12, 14}, {10, 5}},
    {{0, 1, 3, 3, 6, 7, 9, 11, 13, 15}, {10, 5}},
    {{0, 1, 2, 2, 5, 5, 7, 8}, {8, 5}},
    {{0, 1, 2, 2, 5, 2, 7, 9, 11}, {9, 9}},
    {{0, 0, 2, 4, 5, 5, 8, 10}, {8, 8}},
    {{0, 1, 3, 3, 6, 7, 9, 11, 13, 15}, {10, 5}},
    {{0, 0, 2, 4, 5, 5, 8, 10, 12, 14}, {10, 5}},
    {{0, 0, 3, 4, 5, 6, 6, 8}, {8, 5}},
    {{0, 0, 3, 4, 5, 6, 8, 10, 11}, {9, 9}},
    {{0, 1, 3, 3, 6, 7, 9, 11}, {8, 8}},
}};

constexpr uint8_t kNibble = 0x0F;

// A level beyond the table reads as level 0, which is no ink.
constexpr uint8_t codeOf(const LevelTable& table, int set, int level) {
    return level < table.length[set] ? static_cast<uint8_t>(table.codes[static_cast<size_t>(level)] & kNibble)
                                     : uint8_t{0};
}

// A plane's conversion: every source byte (two 4-bit levels) to its output
// byte, and, for the vector form, the output code of a level in the high and
// in the low nibble (output byte = high[b >> 4] | low[b & 15]).
struct LevelMap {
    std::array<uint8_t, 256> bytes;
    std::array<uint8_t, 16> high;
    std::array<uint8_t, 16> low;
};
constexpr std::array<std::array<LevelMap, kSplitPlanes>, kLevelSets> buildLevelMaps() {
    std::array<std::array<LevelMap, kSplitPlanes>, kLevelSets> maps{};
    for (int set = 0; set < kLevelSets; ++set)
        for (int plane = 0; plane < kSplitPlanes; ++plane) {
            const LevelTable& table = kLevelTables[static_cast<size_t>(plane)];
            LevelMap& map = maps[static_cast<size_t>(set)][static_cast<size_t>(plane)];
            for (int level = 0; level < 16; ++level) {
                map.low[static_cast<size_t>(level)] = codeOf(table, set, level);
                map.high[static_cast<size_t>(level)] = static_cast<uint8_t>(codeOf(table, set, level) << 4);
            }
            for (int byte = 0; byte < 256; ++byte)
                map.bytes[static_cast<size_t>(byte)] = static_cast<uint8_t>(
                    map.high[static_cast<size_t>(byte >> 4)] | map.low[static_cast<size_t>(byte & kNibble)]);
        }
    return maps;
}
constexpr auto kLevelMaps = buildLevelMaps();

// Converting a zero byte writes a zero byte, so a row converted over a range
// that starts and ends with its ink needs no clearing inside that range.
constexpr bool zeroStaysZero() {
    for (const auto& set : kLevelMaps)
        for (const LevelMap& map : set)
            if (map.bytes[0] != 0) return false;
    return true;
}
static_assert(zeroStaysZero());

// ---- Conversion of source bytes 0 .. count-1 ----------------------------------

void convertBytes(const LevelMap& map, const uint8_t* source, int32_t count, uint8_t* out) {
    for (int32_t k = 0; k < count; ++k) out[k] = map.bytes[source[k]];
}

#if INKBAND_SPLIT_X86
__attribute__((target("avx2"))) __m256i broadcastTable(const std::array<uint8_t, 16>& table) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
}

__attribute__((target("avx2"))) void convert32(__m256i high, __m256i low, const uint8_t* source,
                                               uint8_t* out) {
    const __m256i nibble = _mm256_set1_epi8(kNibble);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
    const __m256i codes =
        _mm256_or_si256(_mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)),
                        _mm256_shuffle_epi8(low, _mm256_and_si256(v, nibble)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), codes);
}

// 32 bytes at a time; a row that is not a multiple of 32 ends with a vector
// that overlaps the one before it.
__attribute__((target("avx2"))) void convertAvx2(const LevelMap& map, const uint8_t* source,
                                                 int32_t count, uint8_t* out) {
    if (count < 32) return convertBytes(map, source, count, out);
    const __m256i high = broadcastTable(map.high);
    const __m256i low = broadcastTable(map.low);
    for (int32_t k = 0; k + 32 <= count; k += 32) convert32(high, low, source + k, out + k);
    if (count % 32 != 0) convert32(high, low, source + count - 32, out + count - 32);
}
#endif

using ConvertKernel = void (*)(const LevelMap&, const uint8_t*, int32_t, uint8_t*);

// Follows the byte scans' choice, so that tests can run either kernel.
ConvertKernel convertKernel() {
#if INKBAND_SPLIT_X86
    if (byteScansUseAvx2()) return convertAvx2;
#endif
    return convertBytes;
}

void markBlank(LineExtent& next) {
    next.ink = kBlank;
    next.firstByte = 0;
    next.lastByte = 0;
}

// The masking of the host's row that the split reads through. Bytes `lo` ..
// `hi` hold the row's ink within its live bytes (lo -1: none), which narrows
// the search for the inked pixels to them.
SourceMasks::Plane maskOf(const RasterPlane& entry, int16_t bitsShift, int32_t lo, int32_t hi) {
    SourceMasks::Plane mask{entry.start >> bitsShift, -1, -1, {0, 0}};
    if (lo < 0) return mask;
    const int32_t first = std::max(int32_t{entry.start}, lo << bitsShift);
    const int32_t end =
        std::min(int32_t{entry.width} - entry.rightMargin, (hi + 1) << bitsShift);
    if (end <= first) return mask;
    auto start = static_cast<int16_t>(first);
    auto count = static_cast<int16_t>(end - first);
    if (trimToInkedBytes(entry.data, static_cast<int16_t>(8 >> bitsShift), &start, &count,
                         mask.edges) == 0) {
        if (mask.edges[0] != 0) mask.firstEdge = start;
        if (mask.edges[1] != 0) mask.lastEdge = start + count + 1;
    }
    return mask;
}

// Every byte lo .. hi, zeros included, then the masked edge bytes.
void convertRow(const LevelMap& map, const uint8_t* source, int32_t lo, int32_t hi,
                const SourceMasks::Plane& mask, uint8_t* out) {
    convertKernel()(map, source + lo, hi - lo + 1, out + lo);
    if (mask.firstEdge >= 0) out[mask.firstEdge] = map.bytes[mask.edges[0]];
    if (mask.lastEdge >= 0) out[mask.lastEdge] = map.bytes[mask.edges[1]];
}

// Zeroes the bytes of `stale` that the coming row does not write (`written`).
void clearStale(uint8_t* out, ByteRange stale, ByteRange written) {
    if (written.end <= written.first) {
        zeroBytes(out + stale.first, stale.end - stale.first);
        return;
    }
    zeroBytes(out + stale.first, std::min(stale.end, written.first) - stale.first);
    const int32_t after = std::max(stale.first, written.end);
    zeroBytes(out + after, stale.end - after);
}

}  // namespace

// Only the source bytes from the first to the last non-zero one are converted;
// the rest of each output row is zero, which its buffer already holds outside
// the bytes the previous row wrote (lineInk).
void intakeRowSplit(OutputContext& context, const RasterLine& row,
                    SourceMasks& masks) noexcept {
    const auto& maps = kLevelMaps[context.levelTableSet == 1 ? 0 : 1];
    for (int i = 0; i < context.sourcePlaneCount; ++i) {
        const RasterPlane& entry = row.planes[i];
        const int16_t shift = context.planes[i].bitsShift;
        // Source plane i feeds output plane i and its light variant i + 5.
        const int outputPlanes[2] = {i, i + kMaxSourcePlanes};
        for (int j : outputPlanes) {
            LineSlot& slot = context.lines[j];
            slot.width = entry.width;
            slot.start = entry.start;
            slot.rightMargin = entry.rightMargin;
        }
        masks.planes[static_cast<size_t>(i)] = {0, -1, -1, {0, 0}};
        if (entry.data == nullptr || entry.start == entry.width) {
            for (int j : outputPlanes) markBlank(context.planes[j].next);
            continue;
        }
        const int32_t clearBefore = entry.start >> shift;
        const int32_t sourceBytes = static_cast<uint16_t>(
            ((int32_t{entry.width} - entry.rightMargin - 1) >> shift) + 1);
        const int32_t outputBytes = sourceBytes + (entry.width % 2 != 0 ? 1 : 0);
        const int32_t lo = clearBefore < sourceBytes
                               ? firstNonZeroByte(entry.data, clearBefore, sourceBytes - 1)
                               : -1;
        const int32_t hi = lo >= 0 ? lastNonZeroByte(entry.data, lo, sourceBytes - 1) : -1;
        const ByteRange written = lo >= 0 ? ByteRange{lo, hi + 1} : ByteRange{0, 0};
        const SourceMasks::Plane mask = maskOf(entry, shift, lo, hi);
        masks.planes[static_cast<size_t>(i)] = mask;
        for (int j : outputPlanes) {
            uint8_t* out = context.lineBuffers[j];
            LineSlot& slot = context.lines[j];
            LineExtent& next = context.planes[j].next;
            slot.start = 0;
            slot.rightMargin = 0;
            slot.width = static_cast<int16_t>(outputBytes << context.planes[j].outBitsShift);
            clearStale(out, context.lineInk[j], written);
            context.lineInk[j] = written;
            if (lo < 0) {
                markBlank(next);
                continue;
            }
            convertRow(maps[static_cast<size_t>(j)], entry.data, lo, hi, mask, out);
            next.ink = scanByteExtent(out, lo, hi, &next.firstByte, &next.lastByte);
        }
    }
}

void applySourceMasks(const OutputContext& context, RasterLine& row,
                      const SourceMasks& masks) noexcept {
    for (int i = 0; i < context.sourcePlaneCount; ++i) {
        const RasterPlane& entry = row.planes[i];
        if (entry.data == nullptr || entry.start == entry.width) continue;
        const SourceMasks::Plane& mask = masks.planes[static_cast<size_t>(i)];
        if (mask.firstEdge >= 0) entry.data[mask.firstEdge] = mask.edges[0];
        if (mask.lastEdge >= 0) entry.data[mask.lastEdge] = mask.edges[1];
        zeroBytes(entry.data, mask.clearBefore);
    }
}

}  // namespace inkband::detail
