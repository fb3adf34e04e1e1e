// Every allocation of every job failed in turn: each failure returns its
// documented code, leaves the call sequence where it was and leaks nothing,
// and the retried job produces the same stream as one without failures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "context/context.h"
#include "interface/interface.h"
#include "support/driver.h"

namespace inkband::test {
namespace {

using detail::testing::allocationCount;
using detail::testing::failAllocationAt;
using detail::testing::liveAllocations;

// Fails the allocations of a print job one at a time and compares the result with an undisturbed
// run. The job driver sends its interface calls through one wrapper, which either makes the call
// once or repeats it with a later allocation failing until it succeeds. Both runs feed identical
// rows, so their collected streams must be equal, and the live allocation count must return to its
// starting value. The counter here adds up the failures provoked.
struct SweepStats {
    int failurePoints = 0;
};

// Runs `call` with its n-th allocation failing, for n = 1, 2, ... until it
// makes fewer than n allocations and so succeeds. Returns the final result.
int32_t withEveryFailure(OutputContext* const* handle, int32_t failureCode,
                         const std::function<int32_t()>& call, SweepStats& stats,
                         const std::string& what) {
    // A call that makes three allocations on each try fails at n = 1, 2 and 3; at n = 4 it counts
    // three, fewer than n, and its result is returned.
    for (uint64_t n = 1;; ++n) {
        // Before a successful open there is no context to read, so -1 fills in and the comparison
        // below is skipped while the handle stays null.
        const int16_t state = *handle != nullptr ? (*handle)->callState->state : -1;
        const uint64_t before = allocationCount();
        failAllocationAt(n);
        const int32_t result = call();
        // Disarmed at once, so that a failure point the call did not reach cannot hit a later
        // allocation.
        failAllocationAt(0);
        if (allocationCount() - before < n) return result;  // no allocation failed
        ++stats.failurePoints;
        EXPECT_EQ(result, failureCode) << what << " with allocation " << n << " failing";
        if (*handle != nullptr) {
            EXPECT_EQ((*handle)->callState->state, state) << what << " moved after a failure";
        }
        // An unexpected code ends the sweep, since repeating a call that may have succeeded would
        // advance the job twice.
        if (result != failureCode) return result;
    }
}

struct JobKind {
    int modeRow;
    bool direct;
};

// A two-page job whose rows need skips, plane sets and carried blocks.
Bytes runJob(const JobKind& kind, bool sweep, SweepStats& stats) {
    OutputContext* context = nullptr;
    Bytes stream;
    auto take = [&stream](const OutputList* list) {
        const Bytes bytes = collect(list);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    };
    // Open has its own success code, so the step's name selects which one to expect.
    auto call = [&](const std::string& what, int32_t failureCode, const std::function<int32_t()>& f) {
        const int32_t result = sweep ? withEveryFailure(&context, failureCode, f, stats, what) : f();
        EXPECT_EQ(result, what == "open" ? INKBAND_OPEN_OK : INKBAND_OK) << what;
    };
    const PrintParams params = paramsForRow(kind.modeRow, 100, kind.direct ? 1 : 0);
    call("open", INKBAND_OPEN_FAILED, [&] { return OutputOpen(&context); });
    call("init", INKBAND_NO_MEMORY, [&] { return OutputInitTwo(&context, &params, sizeof params); });
    Bytes planes[5];
    for (Bytes& plane : planes) plane = Bytes(50, 0x31);
    OutputList* list = nullptr;
    for (int page = 0; page < 2; ++page) {
        call("set-up", INKBAND_NO_MEMORY, [&] { return OutputInitPart(&context, &params); });
        // Neighbouring rows alternate with gaps, and the last two row numbers exceed 65535.
        for (int32_t y : {3, 4, 40, 41, 300, 70000, 70001}) {
            RasterLine row = blankRow(y);
            for (int p = 0; p < 5; ++p) {
                planes[p].assign(50, static_cast<uint8_t>(0x11 * (p + 1) + y));
                // Leaves out planes whose index matches the row modulo 3: row 3 lacks planes 0 and
                // 3, row 41 lacks only plane 2.
                setPlane(row, p, y % 3 == p % 3 ? nullptr : planes[p].data(), 100);
            }
            call("row", INKBAND_NO_MEMORY, [&] { return OutputProduceThree(&context, &row, &list); });
            take(list);
            call("complete", INKBAND_NO_MEMORY, [&] { return OutputCompleteThree(&context); });
        }
        if (kind.direct) {
            call("feed", INKBAND_NO_MEMORY, [&] { return OutputFormFeedThree(&context, &list, 1 << 22); });
            take(list);
            call("complete", INKBAND_NO_MEMORY, [&] { return OutputCompleteThree(&context); });
        }
        // A direct job ends both pages with a form feed and flushes once, after the second; other
        // jobs flush after each page.
        if (!kind.direct || page == 1) {
            call("flush", INKBAND_NO_MEMORY, [&] { return OutputFlushThree(&context, &list); });
            take(list);
            call("complete", INKBAND_NO_MEMORY, [&] { return OutputCompleteThree(&context); });
        }
    }
    // Closed before returning so that the caller's live count no longer includes the context.
    OutputClose(&context);
    return stream;
}

TEST(AllocationSweep, EveryFailureIsCleanAndRetriable) {
    const JobKind kinds[] = {{0, false}, {4, false}, {9, false}, {17, false}, {529, false},
                             {627, false}, {486, false}, {1, true}, {627, true}};
    SweepStats total;
    for (const JobKind& kind : kinds) {
        SCOPED_TRACE("mode row " + std::to_string(kind.modeRow) + (kind.direct ? " direct" : ""));
        const int64_t before = liveAllocations();
        SweepStats unused;
        const Bytes clean = runJob(kind, false, unused);
        SweepStats stats;
        const Bytes swept = runJob(kind, true, stats);
        EXPECT_EQ(swept, clean);
        EXPECT_EQ(liveAllocations(), before) << "leak";
        // Without a single failure the sweep would merely repeat the clean run and prove nothing.
        EXPECT_GT(stats.failurePoints, 0);
        total.failurePoints += stats.failurePoints;
    }
    std::printf("allocation sweep: %d failure points over %zu jobs\n", total.failurePoints,
                std::size(kinds));
}

}  // namespace
}  // namespace inkband::test
