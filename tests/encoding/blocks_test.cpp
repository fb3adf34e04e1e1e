// Rows placed into blocks: continuation, completion through the carry buffer,
// skips for the blocks between.
#include <gtest/gtest.h>

#include "context/context.h"
#include "encoding/encoding.h"
#include "support/driver.h"

namespace inkband::test {
namespace {

constexpr int kInkSet2 = 4;  // one 1-bit K plane

// What the plane's block buffer holds up to its cursor, with the block command and its length
// field in front of the records.
Bytes bandContent(const OutputContext& context, int plane = 0) {
    const detail::BufferNode& block = context.planes[plane].blockBuffer;
    return Bytes(block.data, block.cursor);
}

// Rows at y 37, 40 and 70 of a one-plane page: each row's record is
// 00 00 AA 80 (one inked byte).
TEST(Blocks, RowsAcrossBlocks) {
    Session session;
    session.startPage(paramsForRow(kInkSet2, 8));
    const OutputContext& context = *session.context();
    uint8_t ink = 0xAA;
    // A leading 00, the literal header 00 for one byte, the byte AA, and the end mark 80.
    const Bytes record = hex("00 00 AA 80");

    RasterLine row = blankRow(37);  // block 2, row 5: outcome 2
    setPlane(row, 0, &ink, 8);
    ASSERT_EQ(session.produce(row), 0);
    EXPECT_EQ(session.last(), hex("1B 28 49 01 00 01 1B 28 4A 01 00 10")) << "page header only";
    // Blocks 0 and 1 have no ink. Their skip is held back and goes out with block 2 further down.
    EXPECT_EQ(context.pendingSkip, 2);
    EXPECT_EQ(bandContent(context), blockCommand(blankRecords(5) + record));
    ASSERT_EQ(session.complete(), 0);
    EXPECT_EQ(context.planes[0].cur.rowInBlock, 5);
    EXPECT_EQ(context.planes[0].cur.block, 2);

    row.y = 40;  // block 2, row 8: outcome 1, nothing sent
    ASSERT_EQ(session.produce(row), 0);
    EXPECT_EQ(session.lastCount(), 0);
    // Nine records so far: rows 0 to 4 blank, 5 inked, 6 and 7 blank, 8 inked.
    const Bytes block2 = blankRecords(5) + record + blankRecords(2) + record;
    EXPECT_EQ(bandContent(context), blockCommand(block2));
    ASSERT_EQ(session.complete(), 0);

    row.y = 70;  // block 4, row 6: outcome 3
    ASSERT_EQ(session.produce(row), 0);
    // Seven more blank records bring the nine to the 16 of a full block.
    const Bytes finished = block2 + blankRecords(7);
    // The order matters: the held skip of 2, the plane selection, the finished block 2, then a
    // skip of 1 for block 3.
    EXPECT_EQ(session.last(), hex("1B 28 65 02 00 00 02") + hex("1B 28 4C 01 00 4B") +
                                  blockCommand(finished) + hex("1B 28 65 02 00 00 01"));
    EXPECT_EQ(session.lastCount(), 4);
    ASSERT_EQ(session.complete(), 0);
    EXPECT_EQ(bandContent(context), blockCommand(blankRecords(6) + record));
    // After complete() the carry buffer is back to a bare block command with length zero.
    EXPECT_EQ(Bytes(context.carry[0].data, context.carry[0].data + context.carry[0].savedLength),
              hex("1B 28 46 00 00"));
    EXPECT_EQ(context.planes[0].cur.rowInBlock, 6);
    EXPECT_EQ(context.planes[0].cur.block, 4);
}

// Two inked rows of one page, given by their y, with `second` below `first` on the page.
struct GapCase {
    const char* name;
    int32_t first, second;
    Bytes between;  // what the second row's list holds after the first block
};

TEST(Blocks, SkipsBetweenBlocks) {
    const Bytes record = hex("00 00 AA 80");
    const Bytes planeSet = hex("1B 28 4C 01 00 4B");
    // Rows 15 and 16 touch, so there is neither filler nor a skip. From row 3 to row 20, rows 4 to
    // 15 add 12 blank records. Row 1601 lies in block 100, which leaves blocks 1 to 99 to skip: 99
    // is hex 63.
    const GapCase cases[] = {
        {"next row, same block", 3, 4, {}},
        {"row 15 then next block", 15, 16, planeSet + blockCommand(blankRecords(15) + record)},
        {"row in the next block", 3, 20,
         planeSet + blockCommand(blankRecords(3) + record + blankRecords(12))},
        {"100 blocks later", 3, 16 * 100 + 1,
         planeSet + blockCommand(blankRecords(3) + record + blankRecords(12)) +
             hex("1B 28 65 02 00 00 63")},
    };
    for (const GapCase& c : cases) {
        Session session;
        session.startPage(paramsForRow(kInkSet2, 8));
        uint8_t ink = 0xAA;
        RasterLine row = blankRow(c.first);
        setPlane(row, 0, &ink, 8);
        ASSERT_EQ(session.produce(row), 0);
        ASSERT_EQ(session.complete(), 0);
        row.y = c.second;
        ASSERT_EQ(session.produce(row), 0);
        EXPECT_EQ(session.last(), c.between) << c.name;
        ASSERT_EQ(session.complete(), 0);
        // The second row lands at its place in its block.
        const int r = c.second % 16;
        // In one block, the gap holds r - first - 1 blank records, none for rows 3 and 4. In a
        // later block the buffer starts afresh: row 20 gives r = 4, so four blanks come before the
        // record. Using c.first as a row within its block works because the cases start in block
        // 0.
        const Bytes expected =
            c.second / 16 == c.first / 16
                ? blankRecords(c.first) + record + blankRecords(r - c.first - 1) + record
                : blankRecords(r) + record;
        EXPECT_EQ(bandContent(*session.context()), blockCommand(expected)) << c.name;
    }
}

TEST(Blocks, BlankFinishedBlockJoinsThePendingSkip) {
    Session session;
    session.startPage(paramsForRow(kInkSet2, 8));
    uint8_t ink = 0xAA, none = 0;
    RasterLine row = blankRow(5);
    setPlane(row, 0, &none, 8);  // a row without ink: block 0 stays blank
    ASSERT_EQ(session.produce(row), 0);
    ASSERT_EQ(session.complete(), 0);
    row.y = 16 * 3 + 1;
    setPlane(row, 0, &ink, 8);
    ASSERT_EQ(session.produce(row), 0);
    EXPECT_EQ(session.last(), hex("1B 28 65 02 00 00 02")) << "only the skip for blocks 1 and 2";
    // The 2 blocks skipped now and the 1 still pending add up to the three blank blocks before
    // block 3. Block 0 was finished without ink, so it is counted here instead of being sent.
    EXPECT_EQ(session.context()->pendingSkip, 1);
    ASSERT_EQ(session.complete(), 0);
    ASSERT_EQ(session.flush(), 0);
    // flush() sends the rest of the skip first, then pads the block: 1 blank, 1 inked and 14 blank
    // records make 16.
    EXPECT_EQ(session.last(), hex("1B 28 65 02 00 00 01 1B 28 4C 01 00 4B") +
                                  blockCommand(blankRecords(1) + hex("00 00 AA 80") + blankRecords(14)));
}

}  // namespace
}  // namespace inkband::test
