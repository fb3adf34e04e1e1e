// Page set-up: planes, depths and buffers of one page from its mode row.
#include <algorithm>
#include <cstring>

#include "encoding/encoding.h"
#include "modes/modes.h"

namespace inkband::detail {
namespace {

constexpr int16_t kSplitOutputShift = 1;  // ink set 6 output planes: 4 bits

// Output and source planes per ink set (index 1 to 6).
constexpr std::array<int16_t, 7> kPlaneCountOf{0, 4, 1, 4, 5, 5, 10};

// A plane's extents after set-up: no row placed, nothing inked.
constexpr LineExtent kFreshExtent{0, 0, -1, 0, kBlank};

constexpr int16_t shiftOfBits(int16_t bits) {
    switch (bits) {
        case 1: return 3;
        case 2: return 2;
        case 4: return 1;
        default: return 0;
    }
}

// The buffers of one page, made before any of them replaces the context's,
// so that a set-up that runs out of memory changes nothing.
struct PageBuffers {
    uint8_t* lines[kMaxPlanes] = {};
    uint8_t* blocks[kMaxPlanes] = {};
    uint8_t* carries[kMaxPlanes] = {};

    void releaseAll() noexcept {
        for (int i = 0; i < kMaxPlanes; ++i) {
            release(lines[i]);
            release(blocks[i]);
            release(carries[i]);
        }
    }
};

uint8_t* allocateBytes(int32_t size) noexcept {
    return static_cast<uint8_t*>(allocateZeroed(static_cast<size_t>(size)));
}

// Line buffers of every plane, then a block and a carry buffer per plane.
bool allocatePage(PageBuffers& page, const int32_t (&lineSizes)[kMaxPlanes], int planeCount,
                  int32_t blockCapacity) noexcept {
    for (int i = 0; i < planeCount; ++i)
        if ((page.lines[i] = allocateBytes(lineSizes[i])) == nullptr) return false;
    for (int i = 0; i < planeCount; ++i)
        if ((page.blocks[i] = allocateBytes(blockCapacity + kCoderSlack)) == nullptr ||
            (page.carries[i] = allocateBytes(blockCapacity + kCoderSlack)) == nullptr)
            return false;
    return true;
}

// A block or carry buffer primed with the empty raster block command.
void installBlockBuffer(BufferNode& node, uint8_t* storage, int32_t capacity) noexcept {
    node.data = storage;
    node.capacity = capacity;
    node.next = nullptr;
    node.savedLength = 0;
    std::memcpy(node.data, kEmptyBlockCommand.data(), kEmptyBlockCommand.size());
    node.cursor = node.data + kEmptyBlockCommand.size();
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

    const int16_t planeCount = kPlaneCountOf[static_cast<size_t>(mode.inkSet)];
    const bool split = mode.inkSet == kSplitInkSet;
    int32_t lineSizes[kMaxPlanes] = {};
    int32_t widestRow = 0;
    for (int i = 0; i < planeCount; ++i) {
        // Ink set 6 output planes hold 4-bit codes; the others the host's depth.
        const int bits = split ? 4 : mode.planeEntries[i].bits;
        lineSizes[i] = rowBytes(params.lineWidth, bits) + 1;
        widestRow = std::max(widestRow, lineSizes[i]);
    }
    const int32_t capacity = blockCapacityFor(widestRow);
    PageBuffers page;
    if (!allocatePage(page, lineSizes, planeCount, capacity)) {
        page.releaseAll();
        return INKBAND_NO_MEMORY;
    }

    // The buffers of an earlier page (direct mode) give way to the new ones.
    releasePageBuffers(context);
    context.inkSet = mode.inkSet;
    context.levelTableSet = mode.levelTableSet;
    context.planeCount = planeCount;
    context.sourcePlaneCount = kSourcePlaneCountOf[static_cast<size_t>(mode.inkSet)];
    for (int i = 0; i < kMaxPlanes; ++i) {
        PlaneState& plane = context.planes[i];
        plane.bitsShift = i < context.sourcePlaneCount
                              ? shiftOfBits(mode.planeEntries[i].bits) : int16_t{0};
        plane.outBitsShift = split ? kSplitOutputShift : int16_t{0};
        if (i >= planeCount) continue;
        context.lineBuffers[i] = page.lines[i];
        context.lineInk[i] = ByteRange{0, 0};  // fresh buffers are all zero
        installBlockBuffer(plane.blockBuffer, page.blocks[i], capacity);
        installBlockBuffer(context.carry[i], page.carries[i], capacity);
        context.carry[i].savedLength = nodeSize(context.carry[i]);
        plane.cur = kFreshExtent;
        plane.next = kFreshExtent;
    }

    context.blockHeight = mode.blockHeight;
    context.lastOutcome = kNoOperation;
    context.headerState = HeaderState::kNotSent;
    context.lastPlaneSet = 0;
    context.directMode = params.directFlag == 1;
    context.pendingSkip = 0;
    context.lineWidth = params.lineWidth;
    context.lastRow = -1;
    context.hasPageBuffers = true;
    return INKBAND_OK;
}

}  // namespace inkband::detail
