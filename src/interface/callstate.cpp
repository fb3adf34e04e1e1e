// The two call-sequence tables as constant data, and their lookup.
#include <array>
#include <span>

#include "context/context.h"
#include "interface/interface.h"
#include "inkband/output.h"

namespace inkband::detail {
namespace {

struct Move {
    int16_t from;
    int16_t to;
    int16_t result;
    int16_t reserved;
};

constexpr int16_t kEnd = -1;
constexpr int16_t kRefused = INKBAND_OUT_OF_ORDER;
constexpr int16_t kNotOffered = INKBAND_NOT_OFFERED;

// Each list ends with a terminator whose result is what every state the list
// does not name gets.
constexpr Move kStd0[] = {{0, 1, 0, 0}, {kEnd, kEnd, kRefused, 0}};
constexpr Move kStd1[] = {{1, 2, 0, 0}, {kEnd, kEnd, kRefused, 0}};
constexpr Move kStd2[] = {{kEnd, kEnd, kRefused, 0}};
constexpr Move kStd3[] = {{2, 3, 0, 0}, {kEnd, kEnd, kRefused, 0}};
constexpr Move kStd4[] = {{3, 4, 0, 0}, {kEnd, kEnd, kRefused, 0}};
constexpr Move kStd5[] = {{4, 3, 0, 0}, {5, 6, 0, 0}, {7, 2, 0, 0}, {kEnd, kEnd, kRefused, 0}};
constexpr Move kStd6[] = {{3, 7, 0, 0}, {6, 7, 0, 0}, {kEnd, kEnd, kRefused, 0}};
constexpr Move kStd7[] = {{3, 5, 0, 0}, {6, 5, 0, 0}, {kEnd, kEnd, kRefused, 0}};
constexpr Move kStd8[] = {{kEnd, kEnd, kNotOffered, 0}};
constexpr Move kStd9[] = {{kEnd, kEnd, kNotOffered, 0}};
constexpr Move kStd10[] = {{2, 0, 0, 0}, {kEnd, kEnd, kRefused, 0}};

constexpr Move kAlt0[] = {{8, 9, 0, 0}, {kEnd, kEnd, kRefused, 0}};
constexpr Move kAlt1[] = {{9, 10, 0, 0}, {kEnd, kEnd, kRefused, 0}};
constexpr Move kAlt2[] = {{kEnd, kEnd, kRefused, 0}};
constexpr Move kAlt3[] = {{10, 11, 0, 0}, {kEnd, kEnd, kRefused, 0}};
constexpr Move kAlt4[] = {{11, 12, 0, 0}, {kEnd, kEnd, kRefused, 0}};
constexpr Move kAlt5[] = {{12, 11, 0, 0}, {13, 14, 0, 0}, {15, 10, 0, 0},
                          {17, 18, 0, 0}, {16, 19, 0, 0}, {kEnd, kEnd, kRefused, 0}};
constexpr Move kAlt6[] = {{10, 16, 0, 0}, {18, 16, 0, 0}, {kEnd, kEnd, kRefused, 0}};
constexpr Move kAlt7[] = {{10, 17, 0, 0}, {18, 17, 0, 0}, {kEnd, kEnd, kRefused, 0}};
constexpr Move kAlt8[] = {{11, 15, 0, 0}, {14, 15, 0, 0}, {kEnd, kEnd, kRefused, 0}};
constexpr Move kAlt9[] = {{11, 13, 0, 0}, {14, 13, 0, 0}, {kEnd, kEnd, kRefused, 0}};
constexpr Move kAlt10[] = {{9, 8, 0, 0}, {19, 8, 0, 0}, {kEnd, kEnd, kRefused, 0}};

using MoveList = std::span<const Move>;
constexpr std::array<MoveList, kOperationCount> kStandardTable{
    kStd0, kStd1, kStd2, kStd3, kStd4, kStd5, kStd6, kStd7, kStd8, kStd9, kStd10};
constexpr std::array<MoveList, kOperationCount> kAlternateTable{
    kAlt0, kAlt1, kAlt2, kAlt3, kAlt4, kAlt5, kAlt6, kAlt7, kAlt8, kAlt9, kAlt10};

// The entry where the walk stops: the first move from the current state, or
// the terminator. Null for an operation outside the tables.
const Move* lookUp(const CallState& callState, int16_t operation) noexcept {
    if (operation < 0 || operation >= kOperationCount) return nullptr;
    const auto& table =
        callState.sequence == kStandardSequence ? kStandardTable : kAlternateTable;
    for (const Move& move : table[static_cast<size_t>(operation)]) {
        if (move.from == callState.state || move.from == kEnd) return &move;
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
    if (move == nullptr || move->from == kEnd) return INKBAND_NOT_OFFERED;
    callState->state = move->to;
    return 0;
}

}  // namespace inkband::detail
