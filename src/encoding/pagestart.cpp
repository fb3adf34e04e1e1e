// The start of a page: its line, block and carry buffers, sized for the page's
// layout and primed with the empty raster block command, and the page's
// bookkeeping reset.
#include <algorithm>
#include <cstring>

#include "encoding/encoding.h"

namespace inkband::detail {
namespace {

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
bool allocatePage(PageBuffers& page, const PageLayout& layout, int32_t blockCapacity) noexcept {
    for (int i = 0; i < layout.planeCount; ++i)
        if ((page.lines[i] = allocateBytes(layout.lineSizes[i])) == nullptr) return false;
    for (int i = 0; i < layout.planeCount; ++i)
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

void installPage(OutputContext& context, const PageBuffers& page, int32_t capacity) noexcept {
    for (int i = 0; i < context.planeCount; ++i) {
        context.lineBuffers[i] = page.lines[i];
        context.lineInk[i] = ByteRange{0, 0};  // fresh buffers are all zero
        installBlockBuffer(context.planes[i].blockBuffer, page.blocks[i], capacity);
        installBlockBuffer(context.carry[i], page.carries[i], capacity);
        context.carry[i].savedLength = nodeSize(context.carry[i]);
    }
    context.hasPageBuffers = true;
}

}  // namespace

int32_t blockCapacityFor(int32_t lineBytes) noexcept {
    const int64_t worstRecords =
        int64_t{kBlockHeight} * maxLineRecordSize(std::max(lineBytes, 0));
    return kBlockHeaderSize +
           static_cast<int32_t>(std::min<int64_t>(worstRecords, kMaxBlockLength));
}

int16_t setUpPage(OutputContext& context, const PrintParams& params) noexcept {
    const std::optional<PageLayout> layout = layOutPage(params);
    if (!layout) return INKBAND_REFUSED;
    const int32_t capacity = blockCapacityFor(layout->widestLine);
    PageBuffers page;
    if (!allocatePage(page, *layout, capacity)) {
        page.releaseAll();
        return INKBAND_NO_MEMORY;
    }

    // The buffers of an earlier page (direct mode) give way to the new ones.
    releasePageBuffers(context);
    applyPageLayout(context, *layout, params);
    installPage(context, page, capacity);
    context.lastOutcome = kNoOperation;
    context.headerState = HeaderState::kNotSent;
    context.lastPlaneSet = kSelectNone;
    context.pendingSkip = 0;
    return INKBAND_OK;
}

}  // namespace inkband::detail
