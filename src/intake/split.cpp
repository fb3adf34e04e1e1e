// Ink set 6: five multi-level source planes split into ten 4-bit output
// planes through one level table per output plane.
#include <array>

#include "intake/intake.h"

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

// Every source byte (two 4-bit levels) to its output byte, per set and plane.
using ByteMap = std::array<uint8_t, 256>;
constexpr std::array<std::array<ByteMap, kSplitPlanes>, kLevelSets> buildByteMaps() {
    std::array<std::array<ByteMap, kSplitPlanes>, kLevelSets> maps{};
    for (int set = 0; set < kLevelSets; ++set)
        for (int plane = 0; plane < kSplitPlanes; ++plane)
            for (int byte = 0; byte < 256; ++byte) {
                const LevelTable& table = kLevelTables[static_cast<size_t>(plane)];
                maps[static_cast<size_t>(set)][static_cast<size_t>(plane)][static_cast<size_t>(byte)] =
                    static_cast<uint8_t>((codeOf(table, set, byte >> 4) << 4) |
                                         codeOf(table, set, byte & kNibble));
            }
    return maps;
}
constexpr auto kByteMaps = buildByteMaps();

void markBlank(LineExtent& next) {
    next.blank = kBlank;
    next.firstByte = 0;
    next.lastByte = 0;
}

// The masking of the host's row that the split reads through.
SourceMasks::Plane maskOf(const RasterPlane& entry, int16_t bitsShift) {
    SourceMasks::Plane mask{entry.start >> bitsShift, -1, -1, {0, 0}};
    int16_t start = entry.start;
    auto count = static_cast<int16_t>(entry.width - entry.rightMargin - entry.start);
    if (trimToInkedBytes(entry.data, static_cast<int16_t>(8 >> bitsShift), &start, &count,
                         mask.edges) == 0) {
        if (mask.edges[0] != 0) mask.firstEdge = start;
        if (mask.edges[1] != 0) mask.lastEdge = start + count + 1;
    }
    return mask;
}

void convertRow(const ByteMap& map, const RasterPlane& entry, const SourceMasks::Plane& mask,
                int32_t sourceBytes, uint8_t* out) {
    for (int32_t k = mask.clearBefore; k < sourceBytes; ++k) {
        const uint8_t level = entry.data[k];
        if (level != 0) out[k] = map[level];  // a zero byte costs one test
    }
    if (mask.firstEdge >= 0) out[mask.firstEdge] = map[mask.edges[0]];
    if (mask.lastEdge >= 0) out[mask.lastEdge] = map[mask.edges[1]];
}

}  // namespace

void intakeRowSplit(OutputContext& context, const RasterLine& row,
                    SourceMasks& masks) noexcept {
    const auto& maps = kByteMaps[context.levelTableSet == 1 ? 0 : 1];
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
        const SourceMasks::Plane mask = maskOf(entry, shift);
        masks.planes[static_cast<size_t>(i)] = mask;
        const int32_t sourceBytes = static_cast<uint16_t>(
            ((int32_t{entry.width} - entry.rightMargin - 1) >> shift) + 1);
        const int32_t outputBytes = sourceBytes + (entry.width % 2 != 0 ? 1 : 0);
        for (int j : outputPlanes) {
            uint8_t* out = context.lineBuffers[j];
            LineSlot& slot = context.lines[j];
            LineExtent& next = context.planes[j].next;
            slot.start = 0;
            zeroBytes(out, outputBytes);
            convertRow(maps[static_cast<size_t>(j)], entry, mask, sourceBytes, out);
            slot.rightMargin = 0;
            slot.width = static_cast<int16_t>(outputBytes << context.planes[j].outBitsShift);
            next.blank = scanByteExtent(out, 0, outputBytes - 1, &next.firstByte, &next.lastByte);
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
