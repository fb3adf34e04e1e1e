// Block emission: plane-set selection and letters, raster skips, and the
// finished blocks handed out in place.
#include <algorithm>
#include <cstring>

#include "encoding/encoding.h"

namespace inkband::detail {
namespace {

constexpr int kNoPlane = -1;

// Both plane fields are indexes into letters, or kNoPlane, which no loop index equals, so an ink
// set without such a plane never selects it.
struct InkSetPlanes {
    std::array<uint8_t, kMaxPlanes> letters;  // plane-set letter of each output plane
    int kPlane;                               // plane sent alone as "K"
    int lightKPlane;                          // plane sent alone as "k"
};

constexpr std::array<InkSetPlanes, 7> kInkSetPlanes{{
    {{}, kNoPlane, kNoPlane},
    {{'C', 'M', 'Y', 'K'}, 3, kNoPlane},
    {{'K'}, 0, kNoPlane},
    {{'C', 'M', 'Y', 'k'}, kNoPlane, 3},
    {{'C', 'M', 'Y', 'K', 'k'}, 3, 4},
    {{'C', 'M', 'Y', 'k', 'H'}, kNoPlane, 3},
    // The light variants of ink set 6 carry bit 7.
    {{'C', 'M', 'Y', 'k', 'H', 0xC3, 0xCD, 0xD9, 0xEB, 0xC8}, kNoPlane, 3},
}};

// The clamp keeps an out-of-range ink set inside the table: negative values use the first entry,
// values above 6 the last.
const InkSetPlanes& planesOf(const OutputContext& context) {
    return kInkSetPlanes[static_cast<size_t>(std::clamp<int16_t>(context.inkSet, 0, 6))];
}

// Length alone decides. A blank record takes 2 bytes, while an inked one has a lead byte, at least
// one two-byte piece and an end mark, so at least 4. Sixteen records are therefore blank at
// exactly 32 bytes, provided the block really holds `records` of them. Length 0 is a block already
// emptied.
bool isBlankBlock(uint16_t length, int32_t records) {
    return length == 0 || length == kBlankRecordSize * records;
}

// Selection after one more inked plane.
int16_t withInkedPlane(int16_t selection, int plane, const InkSetPlanes& planes) {
    if (plane == planes.kPlane) {
        if (selection == kSelectNone) return kSelectK;
        if (selection == kSelectLightK) return kSelectBothK;
        return selection;
    }
    if (plane == planes.lightKPlane) {
        if (selection == kSelectNone) return kSelectLightK;
        if (selection == kSelectK) return kSelectBothK;
        return selection;
    }
    // Ink in a plane that is neither K nor light K calls for the full set, and kSelectAll then
    // survives all later planes. With ink set 4, ink in planes 3 and 4 alone gives kSelectBothK;
    // ink in plane 0 as well gives kSelectAll.
    return kSelectAll;
}

// The planes a selection sends, in stream order; returns their number.
int sentPlanes(const OutputContext& context, int16_t selection,
               std::array<int, kMaxPlanes>& planes) {
    const InkSetPlanes& ink = planesOf(context);
    switch (selection) {
        case kSelectK: planes[0] = ink.kPlane; return 1;
        case kSelectLightK: planes[0] = ink.lightKPlane; return 1;
        case kSelectBothK: planes[0] = ink.kPlane; planes[1] = ink.lightKPlane; return 2;
        case kSelectAll:
            // Blank planes are sent too; emitBlock has cut them down to an empty block by then.
            for (int i = 0; i < context.planeCount; ++i) planes[static_cast<size_t>(i)] = i;
            return context.planeCount;
        default: return 0;
    }
}

// ESC ( L with the letters of the planes a selection sends.
void queuePlaneSet(OutputContext& context, int16_t selection) {
    BufferNode* node = findFreeNode(context.commandChain);
    if (node == nullptr) return;  // the caller reserved the node
    std::array<int, kMaxPlanes> planes{};
    const int count = sentPlanes(context, selection, planes);
    uint8_t* p = node->cursor;
    *p++ = kEsc;
    *p++ = '(';
    *p++ = 'L';
    *p++ = static_cast<uint8_t>(count);
    *p++ = 0x00;
    // Letters follow the order of sentPlanes, which is also the order in which emitBlock queues
    // the blocks, so each letter lines up with its block.
    for (int i = 0; i < count; ++i)
        *p++ = planesOf(context).letters[static_cast<size_t>(planes[static_cast<size_t>(i)])];
    node->cursor = p;
    addOutputItem(context, *node);
}

int planesSent(const OutputContext& context, int16_t selection) {
    std::array<int, kMaxPlanes> planes{};
    return sentPlanes(context, selection, planes);
}

}  // namespace

// Changes nothing, unlike the similar loop in emitBlock, and takes the record count as a
// parameter, so it can also judge a block that is not yet padded to full height.
int16_t blockSelection(const OutputContext& context, int32_t records) noexcept {
    const InkSetPlanes& ink = planesOf(context);
    int16_t selection = kSelectNone;
    for (int i = 0; i < context.planeCount; ++i) {
        if (!isBlankBlock(blockLength(context.planes[i].blockBuffer), records))
            selection = withInkedPlane(selection, i, ink);
    }
    return selection;
}

// Mirrors the decisions of emitBlock and must change along with it, or the reserved nodes and
// items fall short. With 3 blocks pending, a changed selection and four planes to send, it gives 2
// nodes (skip and plane set) and 2 + 4 = 6 items. The skip that completeBlock queues for a gap
// after the block is not counted.
EmitCost emitCost(const OutputContext& context, int32_t records) noexcept {
    const int16_t selection = blockSelection(context, records);
    if (selection == kSelectNone) return {0, 0};
    const int nodes = skipCommandCount(context.pendingSkip) +
                      (selection != context.lastPlaneSet ? 1 : 0);
    return {nodes, nodes + planesSent(context, selection)};
}

void emitBlock(OutputContext& context) noexcept {
    const InkSetPlanes& ink = planesOf(context);
    int16_t selection = kSelectNone;
    for (int i = 0; i < context.planeCount; ++i) {
        BufferNode& block = context.planes[i].blockBuffer;
        // A blank plane may still be sent under kSelectAll; emptying it first makes that a bare
        // header instead of a run of blank records.
        if (isBlankBlock(blockLength(block), context.blockHeight))
            emptyBlock(block);
        else
            selection = withInkedPlane(selection, i, ink);
    }
    // A fully blank block queues nothing and is only added to the pending skip, so successive
    // blank blocks merge into one skip. lastPlaneSet stays as it was.
    if (selection == kSelectNone) {
        ++context.pendingSkip;
        return;
    }
    // The skip has to be queued ahead of this block, or the block would land too high on the page.
    // Clearing the count keeps the same blocks from being skipped again.
    if (context.pendingSkip > 0) {
        queueRasterSkip(context, context.pendingSkip);
        context.pendingSkip = 0;
    }
    // The plane set is queued only on a change; a following block with the same selection relies
    // on the one already sent.
    if (selection != context.lastPlaneSet) queuePlaneSet(context, selection);
    context.lastPlaneSet = selection;

    std::array<int, kMaxPlanes> planes{};
    const int count = sentPlanes(context, selection, planes);
    for (int i = 0; i < count; ++i)
        addOutputItem(context, context.planes[planes[static_cast<size_t>(i)]].blockBuffer);
}

// Splits a long skip so that each count fits the signed 16-bit argument: 40000 blocks become
// commands of 32767 and 7233. A count of zero or less queues nothing.
void queueRasterSkip(OutputContext& context, int32_t blocks) noexcept {
    while (blocks > 0) {
        const int32_t count = std::min(blocks, kMaxSkipPerCommand);
        BufferNode* node = findFreeNode(context.commandChain);
        if (node == nullptr) return;  // the caller reserved the nodes
        node->cursor += writeRasterSkip(static_cast<int16_t>(count), node->cursor);
        addOutputItem(context, *node);
        blocks -= count;
    }
}

// Writes 7 bytes, or none for a count of zero or less, and returns that number so the caller can
// advance its cursor. The count goes high byte first, unlike the block length, which is stored low
// byte first: 300 becomes 0x01 0x2C.
uint16_t writeRasterSkip(int16_t count, uint8_t* destination) noexcept {
    if (count <= 0) return 0;
    const uint8_t command[7] = {kEsc, '(', 'e', 0x02, 0x00,
                                static_cast<uint8_t>(count >> 8),
                                static_cast<uint8_t>(count & 0xFF)};
    std::memcpy(destination, command, sizeof command);
    return sizeof command;
}

}  // namespace inkband::detail
