// Page end: the page header, the flush of a page's last block, the feed of
// direct mode, and the completion that follows every output operation.
#include <cstring>

#include "encoding/encoding.h"

namespace inkband::detail {
namespace {

// rowInBlock counts from zero, so the current row is included: rowInBlock 0 makes 1 record.
int32_t recordsInBlock(const OutputContext& context) {
    return context.planes[0].cur.rowInBlock + 1;
}

void queueFormFeed(OutputContext& context) {
    BufferNode* node = findFreeNode(context.commandChain);
    if (node == nullptr) return;  // the caller reserved the node
    *node->cursor++ = kFormFeed;
    addOutputItem(context, *node);
}

void padEveryPlane(OutputContext& context) {
    for (int i = 0; i < context.planeCount; ++i) padToBlockEnd(context, i);
}

void writePageHeader(const OutputContext& context, BufferNode& node) {
    const auto header = pageHeader(context.blockHeight);
    std::memcpy(node.cursor, header.data(), header.size());
    node.cursor += header.size();
}

}  // namespace

void queuePageHeader(OutputContext& context) noexcept {
    BufferNode* node = findFreeNode(context.commandChain);
    if (node == nullptr) return;  // the caller reserved the node
    writePageHeader(context, *node);
    addOutputItem(context, *node);
}

int16_t flushPage(OutputContext& context) noexcept {
    // Without a page set up (direct mode only) the flush is just the feed.
    const bool hasPage = context.hasPageBuffers;
    // The header is still owed until headerState says it was sent, and without page buffers there
    // is no page to head.
    const bool header = hasPage && context.headerState != HeaderState::kSent;
    const bool formFeed = context.directMode;
    const EmitCost emit = hasPage ? emitCost(context, recordsInBlock(context)) : EmitCost{};
    // The flags add as 0 or 1: a header, 3 emit nodes and a form feed reserve 5. Reserving
    // everything before the output list begins means a failure returns with lastOutcome unchanged,
    // and the queue functions below find their nodes.
    if (!reserveFreeNodes(context.commandChain, header + emit.nodes + formFeed))
        return INKBAND_NO_MEMORY;

    beginOutputList(context);
    context.lastOutcome = kFlushed;
    if (header) queuePageHeader(context);
    if (hasPage) {
        // Padding has to come before emitBlock, so that the block goes out with its padding in it.
        padEveryPlane(context);
        emitBlock(context);
    }
    if (formFeed) queueFormFeed(context);
    return INKBAND_OK;
}

int16_t formFeedPage(OutputContext& context, int32_t value) noexcept {
    // The blockHeight test also guards the division below against zero.
    const bool hasPage = context.hasPageBuffers && context.blockHeight > 0;
    // The block goes out only when the feed lands in a later one: with a blockHeight of 100, value
    // 250 lies in block 2, so a current block of 1 is sent and a current block of 2 is kept.
    const bool sendBlock =
        hasPage && value / context.blockHeight > context.planes[0].cur.block;
    const EmitCost emit = sendBlock ? emitCost(context, recordsInBlock(context)) : EmitCost{};
    if (!reserveFreeNodes(context.commandChain, 1 + emit.nodes)) return INKBAND_NO_MEMORY;

    beginOutputList(context);
    queuePageHeader(context);
    context.lastOutcome = kFed;
    context.formFeedArg = value;
    if (hasPage) padEveryPlane(context);
    if (sendBlock) emitBlock(context);
    return INKBAND_OK;
}

void completeOperation(OutputContext& context) noexcept {
    switch (context.lastOutcome) {
        case kRowInBlock:
        case kRowStartsPage:
            commitRow(context);
            break;
        case kRowStartsBlock:
            commitCarry(context);
            break;
        // flushPage only records its outcome; the page buffers stay in place until this step.
        case kFlushed:
            releasePageBuffers(context);
            break;
        case kFed:
            // This repeats formFeedPage's sendBlock test from the saved argument, and the two must
            // agree: otherwise a block still being filled would be emptied, or a sent one kept.
            // Plane 0 decides for all planes before the loop advances its counter.
            if (context.hasPageBuffers && context.blockHeight > 0 &&
                context.formFeedArg / context.blockHeight > context.planes[0].cur.block) {
                for (int i = 0; i < context.planeCount; ++i) {
                    emptyBlock(context.planes[i].blockBuffer);
                    ++context.planes[i].cur.block;
                }
            }
            break;
        default:
            break;
    }
    rewindChain(context.commandChain);
}

}  // namespace inkband::detail
