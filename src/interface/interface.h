// Interface subsystem: the call-sequence state machine that every working
// export consults before it acts and moves on after it succeeded.
#pragma once

#include <cstdint>

#include "context/context.h"

namespace inkband::detail {

// Operation numbers: the index of an operation's moves in both tables.
enum Operation : int16_t {
    // No export of this module performs 0, 2, 7, 9 or 10 today; the tables
    // keep their moves (and the states behind them) as the host protocol has them.
    kOp0 = 0,
    kOpInitTwo = 1,
    kOp2 = 2,
    kOpInitPart = 3,
    kOpProduce = 4,
    kOpComplete = 5,
    kOpFlush = 6,
    kOp7 = 7,
    kOpFormFeed = 8,
    kOp9 = 9,
    kOp10 = 10,
};
constexpr int16_t kOperationCount = 11;

// CallState::state. Opened is where OutputOpen leaves a context.
enum State : int16_t {
    kIdle = 0, kOpened = 1, kModeSet = 2, kPageReady = 3, kRowIssued = 4,
    kOp7Issued = 5, kOp7Completed = 6, kFlushIssued = 7,
    kAltIdle = 8, kAltOpened = 9, kAltModeSet = 10, kAltPageReady = 11,
    kAltRowIssued = 12, kAltOp9Issued = 13, kAltOp9Completed = 14,
    kAltFormFeedIssued = 15, kAltFlushIssued = 16, kAltOp7Issued = 17,
    kAltOp7Completed = 18, kAltFlushCompleted = 19,
};
constexpr int16_t kStateCount = 20;

// CallState::sequence: which table applies.
enum Sequence : int16_t { kStandardSequence = 0, kAlternateSequence = 1 };

// Zero-filled record in state Opened of the standard sequence, or null.
CallState* createCallState() noexcept;

// 0 when `operation` may run now, else the table's refusal (-256, or -1 for an
// operation the sequence does not offer); -1 without a call state.
int16_t checkCall(const CallState* callState, int16_t operation) noexcept;
// Moves to the operation's target state and returns 0; -1 (no change) when
// the current state has no move for it or there is no call state.
int16_t commitCall(CallState* callState, int16_t operation) noexcept;

}  // namespace inkband::detail
