// The two call-sequence tables as constant data, and their lookup.
#include <array>
#include <optional>

#include "context/context.h"
#include "interface/interface.h"
#include "inkband/output.h"

namespace inkband::detail {
namespace {

// One allowed move: in `sequence`, `operation` takes a context from state
// `from` to state `to`. An operation gets INKBAND_OUT_OF_ORDER in every state
// it has no move from, or INKBAND_NOT_OFFERED where its sequence does not
// offer it at all.
struct Move {
    Sequence sequence;
    Operation operation;
    State from;
    State to;
};

constexpr Move kMoves[] = {
    {kStandardSequence, kOp0, kIdle, kOpened},
    {kStandardSequence, kOpInitTwo, kOpened, kModeSet},
    {kStandardSequence, kOpInitPart, kModeSet, kPageReady},
    {kStandardSequence, kOpProduce, kPageReady, kRowIssued},
    {kStandardSequence, kOpComplete, kRowIssued, kPageReady},
    {kStandardSequence, kOpComplete, kOp7Issued, kOp7Completed},
    {kStandardSequence, kOpComplete, kFlushIssued, kModeSet},
    {kStandardSequence, kOpFlush, kPageReady, kFlushIssued},
    {kStandardSequence, kOpFlush, kOp7Completed, kFlushIssued},
    {kStandardSequence, kOp7, kPageReady, kOp7Issued},
    {kStandardSequence, kOp7, kOp7Completed, kOp7Issued},
    {kStandardSequence, kOp10, kModeSet, kIdle},

    {kAlternateSequence, kOp0, kAltIdle, kAltOpened},
    {kAlternateSequence, kOpInitTwo, kAltOpened, kAltModeSet},
    {kAlternateSequence, kOpInitPart, kAltModeSet, kAltPageReady},
    {kAlternateSequence, kOpProduce, kAltPageReady, kAltRowIssued},
    {kAlternateSequence, kOpComplete, kAltRowIssued, kAltPageReady},
    {kAlternateSequence, kOpComplete, kAltOp9Issued, kAltOp9Completed},
    {kAlternateSequence, kOpComplete, kAltFormFeedIssued, kAltModeSet},
    {kAlternateSequence, kOpComplete, kAltOp7Issued, kAltOp7Completed},
    {kAlternateSequence, kOpComplete, kAltFlushIssued, kAltFlushCompleted},
    {kAlternateSequence, kOpFlush, kAltModeSet, kAltFlushIssued},
    {kAlternateSequence, kOpFlush, kAltOp7Completed, kAltFlushIssued},
    {kAlternateSequence, kOp7, kAltModeSet, kAltOp7Issued},
    {kAlternateSequence, kOp7, kAltOp7Completed, kAltOp7Issued},
    {kAlternateSequence, kOpFormFeed, kAltPageReady, kAltFormFeedIssued},
    {kAlternateSequence, kOpFormFeed, kAltOp9Completed, kAltFormFeedIssued},
    {kAlternateSequence, kOp9, kAltPageReady, kAltOp9Issued},
    {kAlternateSequence, kOp9, kAltOp9Completed, kAltOp9Issued},
    {kAlternateSequence, kOp10, kAltOpened, kAltIdle},
    {kAlternateSequence, kOp10, kAltFlushCompleted, kAltIdle},
};

// The operations the standard sequence does not offer: the feed of direct
// mode and operation 9.
constexpr bool isOffered(Sequence sequence, Operation operation) {
    return sequence != kStandardSequence || (operation != kOpFormFeed && operation != kOp9);
}

// The tables laid out for lookup: per sequence, operation and state, the state
// a move leads to (kNoMove: none) and the call's result.
constexpr int16_t kNoMove = -1;
struct Entry {
    int16_t to;
    int16_t result;
};
using Table = std::array<std::array<std::array<Entry, kStateCount>, kOperationCount>, 2>;

constexpr int16_t refusalOf(Sequence sequence, Operation operation) {
    return isOffered(sequence, operation) ? INKBAND_OUT_OF_ORDER : INKBAND_NOT_OFFERED;
}

constexpr Table layOut() {
    Table table{};
    for (const Sequence sequence : {kStandardSequence, kAlternateSequence})
        for (int16_t operation = 0; operation < kOperationCount; ++operation)
            for (Entry& entry : table[sequence][static_cast<size_t>(operation)])
                entry = {kNoMove, refusalOf(sequence, static_cast<Operation>(operation))};
    for (const Move& move : kMoves)
        table[move.sequence][move.operation][move.from] = {move.to, INKBAND_OK};
    return table;
}
constexpr Table kTable = layOut();

// No state has two moves for one operation: each row above is a move of its own.
constexpr bool movesAreDistinct() {
    for (const Move& a : kMoves)
        for (const Move& b : kMoves)
            if (&a != &b && a.sequence == b.sequence && a.operation == b.operation &&
                a.from == b.from)
                return false;
    return true;
}
static_assert(movesAreDistinct());

// The entry for the current state: its move, or the operation's refusal (a
// state outside the tables has no move). Nothing for an operation outside them.
std::optional<Entry> lookUp(const CallState& callState, int16_t operation) noexcept {
    if (operation < 0 || operation >= kOperationCount) return std::nullopt;
    const Sequence sequence =
        callState.sequence == kStandardSequence ? kStandardSequence : kAlternateSequence;
    if (callState.state < 0 || callState.state >= kStateCount)
        return Entry{kNoMove, refusalOf(sequence, static_cast<Operation>(operation))};
    return kTable[sequence][static_cast<size_t>(operation)][static_cast<size_t>(callState.state)];
}

}  // namespace

CallState* createCallState() noexcept {
    auto* callState = static_cast<CallState*>(allocateZeroed(sizeof(CallState)));
    if (callState != nullptr) callState->state = kOpened;
    return callState;
}

int16_t checkCall(const CallState* callState, int16_t operation) noexcept {
    if (callState == nullptr) return INKBAND_NOT_OFFERED;
    const std::optional<Entry> entry = lookUp(*callState, operation);
    return entry ? entry->result : INKBAND_NOT_OFFERED;
}

int16_t commitCall(CallState* callState, int16_t operation) noexcept {
    if (callState == nullptr) return INKBAND_NOT_OFFERED;
    const std::optional<Entry> entry = lookUp(*callState, operation);
    if (!entry || entry->to == kNoMove) return INKBAND_NOT_OFFERED;
    callState->state = entry->to;
    return 0;
}

}  // namespace inkband::detail
