// Row intake: one raster row from the host, checked, placed against the block
// being built, and handed to block continuation or completion.
#include <algorithm>

#include "encoding/encoding.h"
#include "intake/intake.h"
#include "modes/modes.h"

namespace inkband::detail {
namespace {

// Skip commands that may wait for the next inked block: that block's emission
// must still fit the list beside a page header or form feed, a plane-set
// command and ten blocks.
constexpr int32_t kMaxPendingSkipCommands = kOutputItemCapacity - (1 + 1 + kMaxPlanes);

bool isValidPlane(const RasterPlane& plane, int16_t lineWidth, bool split) {
    if (plane.data == nullptr) return true;  // blank whatever its geometry
    if (plane.width < 0 || plane.start < 0 || plane.rightMargin < 0 ||
        plane.rightMargin > plane.width || plane.width > lineWidth)
        return false;
    // The split writes the bytes before `start`: they must lie in the row.
    return !split || plane.start <= plane.width - plane.rightMargin;
}

bool isAcceptableRow(const OutputContext& context, const RasterLine& row) {
    if (row.y < 0 || row.y <= context.lastRow) return false;
    const bool split = context.inkSet == kSplitInkSet;
    for (int i = 0; i < context.sourcePlaneCount; ++i)
        if (!isValidPlane(row.planes[i], context.lineWidth, split)) return false;
    return true;
}

void setRowPosition(OutputContext& context, int32_t y) {
    const auto rowInBlock = static_cast<int16_t>(y % context.blockHeight);
    const int32_t block = y / context.blockHeight;
    for (int i = 0; i < context.planeCount; ++i) {
        context.planes[i].next.rowInBlock = rowInBlock;
        context.planes[i].next.block = block;
    }
}

Outcome classify(const OutputContext& context) {
    const PlaneState& plane0 = context.planes[0];
    if (plane0.next.block == plane0.cur.block) return kRowInBlock;
    return plane0.cur.rowInBlock == -1 ? kRowStartsPage : kRowStartsBlock;
}

// Whether every plane's record fits a block whose length is `baseLength` with
// rows up to `lastRow` placed, counting the blank records before the row and
// those that will pad the block after it.
bool recordsFit(const OutputContext& context, bool intoCarry) {
    for (int i = 0; i < context.planeCount; ++i) {
        const PlaneState& plane = context.planes[i];
        const int32_t baseLength = intoCarry ? 0 : blockLength(plane.blockBuffer);
        const int32_t lastRow = intoCarry ? -1 : plane.cur.rowInBlock;
        const int32_t blankRecords = std::max(plane.next.rowInBlock - lastRow - 1, 0) +
                                     (context.blockHeight - 1 - plane.next.rowInBlock);
        const int32_t room = kMaxBlockLength - baseLength - kBlankRecordSize * blankRecords;
        if (room < 0 || lineRecordSize(plane.next, context.lines[i].data, room) > room)
            return false;
    }
    return true;
}

struct RowPlan {
    bool fits;
    int nodes;  // command nodes this call takes
};

RowPlan planRow(const OutputContext& context, Outcome outcome) {
    const int header = context.headerState != HeaderState::kSent ? 1 : 0;
    const PlaneState& plane0 = context.planes[0];
    switch (outcome) {
        case kRowInBlock:
            return {recordsFit(context, false), header};
        case kRowStartsPage:
            return {recordsFit(context, false) &&
                        skipCommandCount(plane0.next.block) <= kMaxPendingSkipCommands,
                    header};
        default: {
            const EmitCost emit = emitCost(context, plane0.cur.rowInBlock + 1);
            const int32_t gap = std::max(plane0.next.block - plane0.cur.block - 1, 0);
            const int gapCommands = skipCommandCount(gap);
            const int32_t pendingAfter = emit.items == 0 ? context.pendingSkip + 1 : 0;
            const bool listFits = header + emit.items + gapCommands <= kOutputItemCapacity &&
                                  skipCommandCount(pendingAfter) <= kMaxPendingSkipCommands;
            return {listFits && recordsFit(context, true), header + emit.nodes + gapCommands};
        }
    }
}

void startRowInLaterBlock(OutputContext& context) {
    context.pendingSkip = context.planes[0].next.block;
    for (int i = 0; i < context.planeCount; ++i) {
        PlaneState& plane = context.planes[i];
        plane.cur = plane.next;
        plane.cur.rowInBlock = -1;
    }
}

// Fills every plane's LineSlot and `next` from the host's row (ink sets 1-5).
void intakeRow(OutputContext& context, const RasterLine& row) {
    for (int i = 0; i < context.sourcePlaneCount; ++i) {
        const RasterPlane& entry = row.planes[i];
        LineSlot& slot = context.lines[i];
        slot = LineSlot{entry.data, entry.width, entry.start, entry.rightMargin};
        LineExtent& next = context.planes[i].next;
        next.ink = findByteExtent(slot, context.planes[i].bitsShift, &next.firstByte,
                                    &next.lastByte);
    }
}

}  // namespace

int16_t produceRow(OutputContext& context, RasterLine& row, OutputList** out) noexcept {
    if (!context.hasPageBuffers || !isAcceptableRow(context, row))
        return INKBAND_REFUSED;

    // Take the row into the planes' slots and extents; nothing the host or a
    // later call can see changes before the row is known to fit.
    const bool split = context.inkSet == kSplitInkSet;
    SourceMasks masks{};
    for (int i = 0; i < context.planeCount; ++i) context.lines[i].data = context.lineBuffers[i];
    if (split)
        intakeRowSplit(context, row, masks);
    else
        intakeRow(context, row);
    setRowPosition(context, row.y);

    const Outcome outcome = classify(context);
    const RowPlan plan = planRow(context, outcome);
    if (!plan.fits) return INKBAND_REFUSED;
    if (!reserveFreeNodes(context.commandChain, plan.nodes)) return INKBAND_NO_MEMORY;

    if (split) applySourceMasks(context, row, masks);
    beginOutputList(context);
    if (context.headerState != HeaderState::kSent) {
        queuePageHeader(context);
        context.headerState = HeaderState::kSent;
    }
    context.lastOutcome = outcome;
    context.lastRow = row.y;
    switch (outcome) {
        case kRowInBlock:
            continueBlock(context);
            break;
        case kRowStartsPage:
            startRowInLaterBlock(context);
            continueBlock(context);
            break;
        default:
            completeBlock(context);
            break;
    }
    publishOutputList(context, out);
    return INKBAND_OK;
}

}  // namespace inkband::detail
