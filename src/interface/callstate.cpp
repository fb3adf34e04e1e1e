// The two call-sequence tables as constant data, and their lookup.
#include <array>
#include <span>

#include "context/context.h"
#include "interface/interface.h"
#include "inkband/output.h"

namespace inkband::detail {
namespace {

// One allowed move of an operation, or the terminator of its list: from
// kOtherwise, with the result every state the list does not name gets.
struct Move {
    int16_t from;
    int16_t to;
    int16_t result;
};

constexpr int16_t kOtherwise = -1;
constexpr int16_t kOk = INKBAND_OK;
constexpr int16_t kRefused = INKBAND_OUT_OF_ORDER;
constexpr int16_t kNotOffered = INKBAND_NOT_OFFERED;
constexpr Move otherwise(int16_t result) { return {kOtherwise, kOtherwise, result}; }

using MoveList = std::span<const Move>;
using Table = std::array<MoveList, kOperationCount>;

// ---- Standard sequence ---------------------------------------------------------
constexpr Move kStdOp0[] = {{kIdle, kOpened, kOk}, otherwise(kRefused)};
constexpr Move kStdInitTwo[] = {{kOpened, kModeSet, kOk}, otherwise(kRefused)};
constexpr Move kStdOp2[] = {otherwise(kRefused)};
constexpr Move kStdInitPart[] = {{kModeSet, kPageReady, kOk}, otherwise(kRefused)};
constexpr Move kStdProduce[] = {{kPageReady, kRowIssued, kOk}, otherwise(kRefused)};
constexpr Move kStdComplete[] = {{kRowIssued, kPageReady, kOk},
                                 {kOp7Issued, kOp7Completed, kOk},
                                 {kFlushIssued, kModeSet, kOk},
                                 otherwise(kRefused)};
constexpr Move kStdFlush[] = {{kPageReady, kFlushIssued, kOk},
                              {kOp7Completed, kFlushIssued, kOk},
                              otherwise(kRefused)};
constexpr Move kStdOp7[] = {{kPageReady, kOp7Issued, kOk},
                            {kOp7Completed, kOp7Issued, kOk},
                            otherwise(kRefused)};
constexpr Move kStdFormFeed[] = {otherwise(kNotOffered)};
constexpr Move kStdOp9[] = {otherwise(kNotOffered)};
constexpr Move kStdOp10[] = {{kModeSet, kIdle, kOk}, otherwise(kRefused)};

// ---- Alternate (direct-mode) sequence ------------------------------------------
constexpr Move kAltOp0[] = {{kAltIdle, kAltOpened, kOk}, otherwise(kRefused)};
constexpr Move kAltInitTwo[] = {{kAltOpened, kAltModeSet, kOk}, otherwise(kRefused)};
constexpr Move kAltOp2[] = {otherwise(kRefused)};
constexpr Move kAltInitPart[] = {{kAltModeSet, kAltPageReady, kOk}, otherwise(kRefused)};
constexpr Move kAltProduce[] = {{kAltPageReady, kAltRowIssued, kOk}, otherwise(kRefused)};
constexpr Move kAltComplete[] = {{kAltRowIssued, kAltPageReady, kOk},
                                 {kAltOp9Issued, kAltOp9Completed, kOk},
                                 {kAltFormFeedIssued, kAltModeSet, kOk},
                                 {kAltOp7Issued, kAltOp7Completed, kOk},
                                 {kAltFlushIssued, kAltFlushCompleted, kOk},
                                 otherwise(kRefused)};
constexpr Move kAltFlush[] = {{kAltModeSet, kAltFlushIssued, kOk},
                              {kAltOp7Completed, kAltFlushIssued, kOk},
                              otherwise(kRefused)};
constexpr Move kAltOp7[] = {{kAltModeSet, kAltOp7Issued, kOk},
                            {kAltOp7Completed, kAltOp7Issued, kOk},
                            otherwise(kRefused)};
constexpr Move kAltFormFeed[] = {{kAltPageReady, kAltFormFeedIssued, kOk},
                                 {kAltOp9Completed, kAltFormFeedIssued, kOk},
                                 otherwise(kRefused)};
constexpr Move kAltOp9[] = {{kAltPageReady, kAltOp9Issued, kOk},
                            {kAltOp9Completed, kAltOp9Issued, kOk},
                            otherwise(kRefused)};
constexpr Move kAltOp10[] = {{kAltOpened, kAltIdle, kOk},
                             {kAltFlushCompleted, kAltIdle, kOk},
                             otherwise(kRefused)};

// Each operation's list stored under its own name, so that no list can land
// at another operation's index.
struct Row {
    Operation operation;
    MoveList moves;
};
template <size_t N>
constexpr Table tableOf(const Row (&rows)[N]) {
    Table table{};
    for (const Row& row : rows) table[static_cast<size_t>(row.operation)] = row.moves;
    return table;
}
constexpr bool isComplete(const Table& table) {
    for (const MoveList& moves : table)
        if (moves.empty() || moves.back().from != kOtherwise) return false;
    return true;
}

constexpr Row kStandardRows[] = {
    {kOp0, kStdOp0},           {kOpInitTwo, kStdInitTwo}, {kOp2, kStdOp2},
    {kOpInitPart, kStdInitPart}, {kOpProduce, kStdProduce}, {kOpComplete, kStdComplete},
    {kOpFlush, kStdFlush},     {kOp7, kStdOp7},           {kOpFormFeed, kStdFormFeed},
    {kOp9, kStdOp9},           {kOp10, kStdOp10},
};
constexpr Row kAlternateRows[] = {
    {kOp0, kAltOp0},           {kOpInitTwo, kAltInitTwo}, {kOp2, kAltOp2},
    {kOpInitPart, kAltInitPart}, {kOpProduce, kAltProduce}, {kOpComplete, kAltComplete},
    {kOpFlush, kAltFlush},     {kOp7, kAltOp7},           {kOpFormFeed, kAltFormFeed},
    {kOp9, kAltOp9},           {kOp10, kAltOp10},
};
constexpr Table kStandardTable = tableOf(kStandardRows);
constexpr Table kAlternateTable = tableOf(kAlternateRows);
static_assert(isComplete(kStandardTable) && isComplete(kAlternateTable),
              "every operation has a list that ends with its terminator");

// The entry where the walk stops: the first move from the current state, or
// the terminator. Null for an operation outside the tables.
const Move* lookUp(const CallState& callState, int16_t operation) noexcept {
    if (operation < 0 || operation >= kOperationCount) return nullptr;
    const Table& table =
        callState.sequence == kStandardSequence ? kStandardTable : kAlternateTable;
    for (const Move& move : table[static_cast<size_t>(operation)]) {
        if (move.from == callState.state || move.from == kOtherwise) return &move;
    }
    return nullptr;
}

}  // namespace

CallState* createCallState() noexcept {
    auto* callState = static_cast<CallState*>(allocateZeroed(sizeof(CallState)));
    if (callState != nullptr) callState->state = kOpened;
    return callState;
}

int16_t checkCall(const CallState* callState, int16_t operation) noexcept {
    if (callState == nullptr) return INKBAND_NOT_OFFERED;
    const Move* move = lookUp(*callState, operation);
    return move == nullptr ? INKBAND_NOT_OFFERED : move->result;
}

int16_t commitCall(CallState* callState, int16_t operation) noexcept {
    if (callState == nullptr) return INKBAND_NOT_OFFERED;
    const Move* move = lookUp(*callState, operation);
    if (move == nullptr || move->from == kOtherwise) return INKBAND_NOT_OFFERED;
    callState->state = move->to;
    return 0;
}

}  // namespace inkband::detail
