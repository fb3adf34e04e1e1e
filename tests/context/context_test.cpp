// Creation and release of a context: every failure of OutputOpen leaves
// nothing behind, and every way of closing releases everything once.
#include <gtest/gtest.h>

#include "context/context.h"
#include "interface/interface.h"
#include "support/driver.h"

namespace inkband::detail {
namespace {

using testing::failAllocationAt;
using testing::liveAllocations;

// OutputOpen makes six allocations: context, list store, list, item array,
// command storage, call state.
constexpr int kOpenAllocations = 6;

TEST(Open, EveryFailingAllocationReleasesTheEarlierOnes) {
    for (int failing = 1; failing <= kOpenAllocations; ++failing) {
        const int64_t before = liveAllocations();
        failAllocationAt(static_cast<uint64_t>(failing));
        OutputContext* context = reinterpret_cast<OutputContext*>(0x1);
        EXPECT_EQ(OutputOpen(&context), INKBAND_OPEN_FAILED) << failing;
        failAllocationAt(0);
        EXPECT_EQ(context, nullptr) << failing;
        EXPECT_EQ(liveAllocations(), before) << "leak after failing allocation " << failing;
    }
    const int64_t before = liveAllocations();
    failAllocationAt(kOpenAllocations + 1);  // past OutputOpen: it succeeds
    OutputContext* context = nullptr;
    EXPECT_EQ(OutputOpen(&context), INKBAND_OPEN_OK);
    failAllocationAt(0);
    EXPECT_EQ(liveAllocations(), before + kOpenAllocations);
    OutputClose(&context);
    EXPECT_EQ(liveAllocations(), before);
}

TEST(Open, FixedPartsAreInPlace) {
    test::Session session;
    const OutputContext& context = *session.context();
    ASSERT_NE(context.listStore, nullptr);
    EXPECT_NE(context.listStore->list, nullptr);
    EXPECT_NE(context.listStore->itemArray, nullptr);
    EXPECT_EQ(context.commandChain.capacity, kCommandNodeCapacity);
    EXPECT_EQ(context.commandChain.cursor, context.commandChain.data);
    EXPECT_EQ(context.callState->state, kOpened);
    EXPECT_EQ(context.callState->sequence, kStandardSequence);
    EXPECT_EQ(context.planeCount, 0);
}

// Runs `steps` on a fresh context, closes it, and checks nothing is left.
template <typename Steps>
void expectCloseReleasesEverything(const char* name, Steps steps) {
    const int64_t before = liveAllocations();
    {
        test::Session session;
        steps(session);
    }
    EXPECT_EQ(liveAllocations(), before) << name;
}

TEST(Close, ReleasesEverythingInEveryState) {
    const PrintParams params = test::paramsForRow(0, 64);
    static uint8_t ink[8] = {0xFF};
    expectCloseReleasesEverything("after open", [](test::Session&) {});
    expectCloseReleasesEverything("page set up", [&](test::Session& s) { s.startPage(params); });
    expectCloseReleasesEverything("row without completion", [&](test::Session& s) {
        s.startPage(params);
        RasterLine row = test::blankRow(40);  // a row of block 2: the header takes the head node
        test::setPlane(row, 0, ink, 64);
        ASSERT_EQ(s.produce(row), 0);
        row.y = 200;  // needs skip and plane-set nodes beyond the head
        ASSERT_EQ(s.complete(), 0);
        ASSERT_EQ(s.produce(row), 0);
        EXPECT_NE(s.context()->commandChain.next, nullptr);
    });
    expectCloseReleasesEverything("page flushed and completed", [&](test::Session& s) {
        s.startPage(params);
        ASSERT_EQ(s.flush(), 0);
        ASSERT_EQ(s.complete(), 0);
        for (int i = 0; i < kMaxPlanes; ++i) {
            EXPECT_EQ(s.context()->planes[i].blockBuffer.data, nullptr);
            EXPECT_EQ(s.context()->carry[i].data, nullptr);
            EXPECT_EQ(s.context()->lineBuffers[i], nullptr);
        }
    });
}

}  // namespace
}  // namespace inkband::detail
