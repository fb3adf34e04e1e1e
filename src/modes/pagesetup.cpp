// Page set-up: planes, depths and buffers of one page from its mode row.
#include <algorithm>
#include <cstring>

#include "encoding/encoding.h"
#include "modes/modes.h"

namespace inkband::detail {
namespace {

constexpr int16_t kSplitOutputShift = 1;  // ink set 6 output planes: 4 bits

constexpr int16_t shiftOfBits(int16_t bits) {
    switch (bits) {
        case 1: return 3;
        case 2: return 2;
        case 4: return 1;
        default: return 0;
    }
}

// A block or carry buffer primed with the empty raster block command.
bool createBlockBuffer(BufferNode& node, int32_t capacity) noexcept {
    node.data = static_cast<uint8_t*>(allocateZeroed(static_cast<size_t>(capacity)));
    if (node.data == nullptr) return false;
    node.capacity = capacity;
    node.next = nullptr;
    node.savedLength = 0;
    std::memcpy(node.data, kEmptyBlockCommand.data(), kEmptyBlockCommand.size());
    node.cursor = node.data + kEmptyBlockCommand.size();
    return true;
}

}  // namespace

int32_t blockCapacityFor(int32_t lineBytes) noexcept {
    const int64_t worstRecords =
        int64_t{kBlockHeight} * maxLineRecordSize(std::max(lineBytes, 0));
    return kBlockHeaderSize +
           static_cast<int32_t>(std::min<int64_t>(worstRecords, kMaxBlockLength));
}

int16_t setUpPage(OutputContext& context, const PrintParams& params) noexcept {
    const std::optional<int> rowIndex = selectModeRow(params);
    if (!rowIndex || !isUsable(kModeTable[static_cast<size_t>(*rowIndex)]) ||
        params.lineWidth < 0)
        return INKBAND_NO_CONTEXT;
    const ModeRow& mode = kModeTable[static_cast<size_t>(*rowIndex)];

    // Buffers of an earlier page (direct mode) or of a failed attempt.
    releasePageBuffers(context);

    context.inkSet = mode.inkSet;
    context.levelTableSet = mode.levelTableSet;
    context.planeCount = kPlaneCountOf[static_cast<size_t>(mode.inkSet)];
    context.sourcePlaneCount = kSourcePlaneCountOf[static_cast<size_t>(mode.inkSet)];
    const bool split = mode.inkSet == kSplitInkSet;

    for (int p = 0; p < kMaxPlanes; ++p) {
        PlaneState& plane = context.planes[p];
        plane.bitsShift = p < context.sourcePlaneCount
                              ? shiftOfBits(mode.planeEntries[p].bits) : int16_t{0};
        plane.outBitsShift = split ? kSplitOutputShift : int16_t{0};
    }

    int32_t widestRow = 0;
    for (int i = 0; i < context.planeCount; ++i) {
        const int16_t shift =
            split ? context.planes[i].outBitsShift : context.planes[i].bitsShift;
        const int32_t lineBytes = rowBytes(params.lineWidth, 8 >> shift);
        widestRow = std::max(widestRow, lineBytes + 1);
        context.lineBuffers[i] =
            static_cast<uint8_t*>(allocateZeroed(static_cast<size_t>(lineBytes) + 1));
        if (context.lineBuffers[i] == nullptr) return INKBAND_NO_MEMORY;
    }

    context.bandsPerPlane = 1;
    const int32_t capacity = blockCapacityFor(widestRow);
    for (int i = 0; i < context.planeCount; ++i) {
        PlaneState& plane = context.planes[i];
        if (!createBlockBuffer(plane.band, capacity)) return INKBAND_NO_MEMORY;
        plane.cur = kFreshExtent;
        plane.next = kFreshExtent;
        if (!createBlockBuffer(context.carry[i], capacity)) return INKBAND_NO_MEMORY;
    }
    for (int i = 0; i < context.planeCount; ++i)
        context.carry[i].savedLength = nodeSize(context.carry[i]);

    context.blockHeight = mode.blockHeight;
    context.lastOutcome = 0;
    context.headerState = 0;
    context.lastPlaneSet = 0;
    context.directMode = params.directFlag == 1 ? 1 : 0;
    context.pendingSkip = 0;
    context.lineWidth = params.lineWidth;
    context.lastRow = -1;
    context.pageBuffers = 1;
    return INKBAND_OK;
}

}  // namespace inkband::detail
