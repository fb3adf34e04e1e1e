// Block continuation and completion: rows placed into the block being built,
// or, for a row of a later block, into the carry buffer while the finished
// block is out with the host.
#include <cstring>

#include "encoding/encoding.h"

namespace inkband::detail {
namespace {

// Puts each carry cursor at the end of its saved content, wherever it was left, so that appending
// and measuring both start from savedLength.
void restoreCarryCursors(OutputContext& context) {
    for (int i = 0; i < context.planeCount; ++i)
        context.carry[i].cursor = context.carry[i].data + context.carry[i].savedLength;
}

}  // namespace

void continueBlock(OutputContext& context) noexcept {
    for (int i = 0; i < context.planeCount; ++i) {
        PlaneState& plane = context.planes[i];
        // Rows strictly between the last placed row and the new one: from row 3 to row 7 this is
        // 3, for rows 4, 5 and 6.
        const int leftOut = plane.next.rowInBlock - plane.cur.rowInBlock - 1;
        if (leftOut > 0) {
            appendBlankRecords(plane.blockBuffer, leftOut);
            // Leaves cur one row short of next; commitRow later moves it onto the row itself.
            plane.cur.rowInBlock = static_cast<int16_t>(plane.cur.rowInBlock + leftOut);
        }
        appendLineRecord(plane.next, plane.blockBuffer, context.lines[i].data);
    }
}

void padToBlockEnd(OutputContext& context, int plane) noexcept {
    PlaneState& state = context.planes[plane];
    const int lastRow = context.blockHeight - 1;
    // With 16 rows and the last one placed at row 12, this adds 15 - 12 = 3 blanks. At row 15 the
    // count is 0 and nothing is added.
    appendBlankRecords(state.blockBuffer, lastRow - state.cur.rowInBlock);
    state.cur.rowInBlock = static_cast<int16_t>(lastRow);
}

// Every plane is padded before emitBlock runs, because that judges blankness by the length of a
// full block. The new row goes to the carry buffer, since the block buffer may now be queued for
// output; it stays there until commitCarry.
void completeBlock(OutputContext& context) noexcept {
    restoreCarryCursors(context);
    for (int i = 0; i < context.planeCount; ++i) {
        PlaneState& plane = context.planes[i];
        padToBlockEnd(context, i);
        // The new row's position is given by the records before it: row 5 needs five blanks, for
        // rows 0 to 4.
        appendBlankRecords(context.carry[i], plane.next.rowInBlock);
        appendLineRecord(plane.next, context.carry[i], context.lines[i].data);
    }
    for (int i = 0; i < context.planeCount; ++i)
        context.carry[i].savedLength = nodeSize(context.carry[i]);

    const int32_t nextBlock = context.planes[0].next.block;
    const int32_t curBlock = context.planes[0].cur.block;
    if (nextBlock > curBlock) {
        emitBlock(context);
        // Whole blocks without rows between the two: from block 2 to block 5 the gap is 2. It is
        // queued directly and does not pass through pendingSkip.
        const int32_t gap = nextBlock - curBlock - 1;
        if (gap > 0) queueRasterSkip(context, gap);
    }
}

void commitRow(OutputContext& context) noexcept {
    for (int i = 0; i < context.planeCount; ++i)
        context.planes[i].cur = context.planes[i].next;
}

// Overwrites the finished block, header included, so it must not run while the host still needs
// that block's bytes.
void commitCarry(OutputContext& context) noexcept {
    restoreCarryCursors(context);
    for (int i = 0; i < context.planeCount; ++i) {
        BufferNode& carry = context.carry[i];
        BufferNode& block = context.planes[i].blockBuffer;
        const int32_t size = nodeSize(carry);
        std::memcpy(block.data, carry.data, static_cast<size_t>(size));
        block.cursor = block.data + size;
        emptyBlock(carry);
        // An emptied carry holds just its header; the next completeBlock starts appending right
        // after it.
        carry.savedLength = kBlockHeaderSize;
    }
    commitRow(context);
}

}  // namespace inkband::detail
