// Page end: flush, completion, and the feed and flush of direct mode.
#include <gtest/gtest.h>

#include "context/context.h"
#include "encoding/encoding.h"
#include "interface/interface.h"
#include "support/driver.h"

namespace inkband::test {
namespace {

// Runs pages up to their end and checks the last bytes sent and the state left behind. In the
// standard sequence a flush sends the block still held, and its completion frees the page and lets
// a new one start. In direct mode a feed ends each page and may leave its block waiting, and the
// flush ends the whole job with a form feed. Each output call must be completed before the next,
// and the tests read the output before completing it.
const Bytes kHeader = hex("1B 28 49 01 00 01 1B 28 4A 01 00 10");
const Bytes kOneBlockK = hex("1B 28 4C 01 00 4B");
// This is the argument paramsForRow takes, not the number of the ink set.
constexpr int kInkSet2 = 4;

// Produces and completes one row of the single K plane at y with `ink`.
void row(Session& session, int32_t y, uint8_t ink = 0xAA) {
    // Static, so the byte outlives the call. The next call overwrites it, after this row has been
    // completed.
    static uint8_t byte;
    byte = ink;
    RasterLine line = blankRow(y);
    setPlane(line, 0, &byte, 8);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(session.produce(line), 0);
    ASSERT_EQ(session.complete(), 0);
}

struct FlushCase {
    const char* name;
    std::vector<int32_t> inkedRows;
    std::vector<int32_t> blankRows;
    Bytes flushed;
};

// Rows 2 and 3 give 2 blank, 2 inked and 12 blank records, 16 in all. Row 15 fills its block, yet
// the block still waits for the flush. The header goes out once, with the first row, so the flush
// sends it only when the page had no rows.
TEST(Flush, SendsWhatThePageStillHolds) {
    const Bytes record = hex("00 00 AA 80");
    const FlushCase cases[] = {
        {"rows in one block", {2, 3}, {},
         kOneBlockK + blockCommand(blankRecords(2) + record + record + blankRecords(12))},
        {"last row at row 15", {15}, {}, kOneBlockK + blockCommand(blankRecords(15) + record)},
        {"last block blank", {3}, {20}, {}},  // block 0 went out with row 20
        {"page without rows", {}, {}, kHeader},
        {"only blank rows", {}, {40}, {}},
    };
    for (const FlushCase& c : cases) {
        Session session;
        session.startPage(paramsForRow(kInkSet2, 8));
        for (int32_t y : c.inkedRows) row(session, y);
        for (int32_t y : c.blankRows) row(session, y, 0);
        ASSERT_EQ(session.flush(), 0) << c.name;
        EXPECT_EQ(session.last(), c.flushed) << c.name;
        ASSERT_EQ(session.complete(), 0);
        EXPECT_EQ(session.context()->callState->state, detail::kModeSet);
    }
}

TEST(Flush, CompletionReleasesThePageAndAllowsTheNextOne) {
    Session session;
    session.startPage(paramsForRow(rowOfInkSet(6), 40));
    ASSERT_EQ(session.flush(), 0);
    ASSERT_EQ(session.complete(), 0);
    // All kMaxPlanes entries are checked, whatever number of planes the page used.
    for (int i = 0; i < detail::kMaxPlanes; ++i) {
        EXPECT_EQ(session.context()->planes[i].blockBuffer.data, nullptr);
        EXPECT_EQ(session.context()->carry[i].data, nullptr);
        EXPECT_EQ(session.context()->lineBuffers[i], nullptr);
    }
    // A new page in the same session needs only initPart. Its flush names the plane set again.
    ASSERT_EQ(session.initPart(paramsForRow(kInkSet2, 8)), 0);
    row(session, 1);
    ASSERT_EQ(session.flush(), 0);
    EXPECT_EQ(session.last(), kOneBlockK + blockCommand(blankRecords(1) + hex("00 00 AA 80") + blankRecords(14)));
    ASSERT_EQ(session.complete(), 0);
}

TEST(Completion, CommitsTheRowAndRewindsCommandNodes) {
    Session session;
    session.startPage(paramsForRow(kInkSet2, 8));
    row(session, 3);
    row(session, 100);  // plane set, block and a skip: three command nodes in use
    const OutputContext& context = *session.context();
    EXPECT_EQ(context.commandChain.next, nullptr);
    EXPECT_EQ(context.commandChain.cursor, context.commandChain.data);
    // Row 100 is row 4 of block 6. The position moves there once the row is completed.
    EXPECT_EQ(context.planes[0].cur.block, 100 / 16);
    EXPECT_EQ(context.planes[0].cur.rowInBlock, 100 % 16);
}

TEST(FormFeed, RefusedInTheStandardSequence) {
    Session session;
    session.startPage(paramsForRow(kInkSet2, 8));
    // A marker value that is never dereferenced: a refused call must leave the caller's pointer as
    // it was.
    OutputList* list = reinterpret_cast<OutputList*>(0x1);
    for (int32_t value : {0, 48, -5})
        EXPECT_EQ(OutputFormFeedThree(session.handle(), &list, value), -1);
    EXPECT_EQ(list, reinterpret_cast<OutputList*>(0x1));
}

// Direct mode: block 2 holds rows up to row 9 when the feed comes.
struct FeedCase {
    // Block 2 covers rows 32 to 47, so a feed to 47 still lies within it and 48 is the first
    // beyond it.
    int32_t value;
    bool sendsBlock;
};

TEST(FormFeed, SendsTheBlockOnlyWhenTheFeedLiesBeyondIt) {
    // Row 41 is row 9 of block 2: 9 blank records, the inked one and 6 blank ones.
    const Bytes block2 = blockCommand(blankRecords(9) + hex("00 00 AA 80") + blankRecords(6));
    for (const FeedCase c : {FeedCase{48, true}, FeedCase{47, false}, FeedCase{1000, true}}) {
        Session session;
        session.startPage(paramsForRow(kInkSet2, 8, 1));
        row(session, 41);
        ASSERT_EQ(session.feed(c.value), 0);
        // The page's first row lies in block 2: blocks 0 and 1 are skipped.
        const Bytes sent = kHeader + hex("1B 28 65 02 00 00 02") + kOneBlockK + block2;
        EXPECT_EQ(session.last(), c.sendsBlock ? sent : kHeader) << c.value;
        ASSERT_EQ(session.complete(), 0);
        const OutputContext& context = *session.context();
        // A sent block moves the position to the next block only, even when the feed goes to 1000.
        EXPECT_EQ(context.planes[0].cur.block, c.sendsBlock ? 3 : 2);
        // A kept block is already filled up to 16 rows: 15 blank records of 2 bytes and an inked
        // one of 4 make 34.
        EXPECT_EQ(detail::blockLength(context.planes[0].blockBuffer), c.sendsBlock ? 0 : 32 + 2);
        EXPECT_EQ(context.callState->state, detail::kAltModeSet);
    }
}

TEST(DirectMode, PagesEndWithFeedsAndTheJobWithAFormFeed) {
    Session session;
    session.startPage(paramsForRow(kInkSet2, 8, 1));
    row(session, 5);
    ASSERT_EQ(session.feed(16), 0);
    ASSERT_EQ(session.complete(), 0);
    // The next page reuses nothing of the first.
    ASSERT_EQ(session.initPart(paramsForRow(kInkSet2, 8, 1)), 0);
    row(session, 18);
    ASSERT_EQ(session.feed(20), 0);  // within block 1: the block stays
    EXPECT_EQ(session.last(), kHeader);
    ASSERT_EQ(session.complete(), 0);
    ASSERT_EQ(session.flush(), 0);  // the kept block goes out, then the form feed
    // Row 18 is row 2 of block 1, hence the skip of one block before it. The header is absent
    // because the feed has sent it.
    const Bytes block = blockCommand(blankRecords(2) + hex("00 00 AA 80") + blankRecords(13));
    EXPECT_EQ(session.last(), hex("1B 28 65 02 00 00 01") + kOneBlockK + block + hex("0C"));
    ASSERT_EQ(session.complete(), 0);
    EXPECT_EQ(session.context()->callState->state, detail::kAltFlushCompleted);
    // In direct mode the flush ends the job, so another page is refused, unlike after a flush in
    // the standard sequence.
    EXPECT_EQ(session.initPart(paramsForRow(kInkSet2, 8, 1)), -256);
}

TEST(DirectMode, FlushWithoutAPageIsJustTheFormFeed) {
    Session session;
    // Without startPage there is neither header nor block to send, only 0C.
    ASSERT_EQ(session.initTwo(paramsForRow(kInkSet2, 8, 1)), 0);
    ASSERT_EQ(session.flush(), 0);
    EXPECT_EQ(session.last(), hex("0C"));
    ASSERT_EQ(session.complete(), 0);
    EXPECT_EQ(session.context()->callState->state, detail::kAltFlushCompleted);
}

TEST(OutputCalls, CommandNodeFailureChangesNothing) {
    // Rows 3 then 100: the second row needs a plane-set node (the head) and a
    // skip node (allocated). Failing that allocation refuses the row with -108.
    auto job = [](bool failOnce) {
        Session session;
        session.startPage(paramsForRow(kInkSet2, 8));
        row(session, 3);
        uint8_t ink = 0xAA;
        RasterLine line = blankRow(100);
        setPlane(line, 0, &ink, 8);
        if (failOnce) {
            // 1 makes the next allocation fail and 0 turns the failure off again. The state must
            // still be kPageReady, so that the same line can be produced a second time.
            detail::testing::failAllocationAt(1);
            EXPECT_EQ(session.produce(line), INKBAND_NO_MEMORY);
            detail::testing::failAllocationAt(0);
            EXPECT_EQ(session.context()->callState->state, detail::kPageReady);
        }
        EXPECT_EQ(session.produce(line), 0);
        EXPECT_EQ(session.complete(), 0);
        EXPECT_EQ(session.flush(), 0);
        EXPECT_EQ(session.complete(), 0);
        return session.stream();
    };
    // Comparing the whole streams shows that the refused attempt left no bytes, skip or position
    // behind.
    EXPECT_EQ(job(true), job(false));
}

}  // namespace
}  // namespace inkband::test
