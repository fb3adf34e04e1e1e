// Page set-up: planes, depths, primed buffers, and its failures.
#include <gtest/gtest.h>

#include "context/context.h"
#include "interface/interface.h"
#include "encoding/encoding.h"
#include "modes/modes.h"
#include "support/driver.h"

namespace inkband::detail {
namespace {

using test::Bytes;
using test::operator+;

// The cursor counts the bytes written so far, so this compares what the buffer holds and ignores
// its spare capacity.
Bytes content(const BufferNode& node) { return Bytes(node.data, node.cursor); }

// rowInBlock starts at -1 because 0 would already name the first row of a block; an extent without
// a row must differ from one that has reached row 0.
void expectFresh(const LineExtent& extent) {
    EXPECT_EQ(extent.firstByte, 0);
    EXPECT_EQ(extent.lastByte, 0);
    EXPECT_EQ(extent.rowInBlock, -1);
    EXPECT_EQ(extent.block, 0);
    EXPECT_EQ(extent.ink, kBlank);
}

TEST(PageSetUp, PrimesEveryPlaneOfTheInkSet) {
    struct SetUpCase {
        int row;
        int16_t planeCount, sourcePlaneCount;
        std::vector<int16_t> bitsShift;
    };
    // bitsShift turns pixels into bytes: 3 for 1-bit planes (8 pixels a byte), 2 for 2-bit and 1
    // for 4-bit. Row 627 is the case where the two counts differ, with ten planes fed from five
    // source planes.
    const SetUpCase cases[] = {
        {0, 4, 4, {3, 3, 3, 3}}, {4, 1, 1, {3}}, {9, 4, 4, {2, 2, 2, 2}},
        {17, 5, 5, {2, 2, 2, 2, 2}}, {529, 5, 5, {1, 1, 1, 1, 1}}, {627, 10, 5, {1, 1, 1, 1, 1}},
    };
    for (const SetUpCase& c : cases) {
        test::Session session;
        session.startPage(test::paramsForRow(c.row, 4800));
        const OutputContext& context = *session.context();
        EXPECT_EQ(context.planeCount, c.planeCount);
        EXPECT_EQ(context.sourcePlaneCount, c.sourcePlaneCount);
        EXPECT_EQ(context.blockHeight, 16);
        EXPECT_EQ(context.callState->state, kPageReady);
        // Only source planes have their input depth checked; with ten planes, the output shift is
        // checked for all of them further down.
        for (int i = 0; i < c.sourcePlaneCount; ++i)
            EXPECT_EQ(context.planes[i].bitsShift, c.bitsShift[static_cast<size_t>(i)]) << c.row;
        for (int i = 0; i < kMaxPlanes; ++i) {
            const bool used = i < c.planeCount;
            EXPECT_EQ(context.lineBuffers[i] != nullptr, used) << c.row << " plane " << i;
            if (!used) continue;
            if (c.planeCount == 10) {
                EXPECT_EQ(context.planes[i].outBitsShift, 1);
            }
            const BufferNode& block = context.planes[i].blockBuffer;
            // Both buffers begin with the same five bytes already written, and savedLength matches
            // that prefix. A set-up that left either buffer empty would fail here.
            EXPECT_EQ(content(block), test::hex("1B 28 46 00 00"));
            EXPECT_EQ(content(context.carry[i]), test::hex("1B 28 46 00 00"));
            EXPECT_EQ(context.carry[i].savedLength, 5);
            EXPECT_EQ(block.capacity, context.carry[i].capacity);
            expectFresh(context.planes[i].cur);
            expectFresh(context.planes[i].next);
        }
    }
}

TEST(PageSetUp, BlockBuffersHoldAFullBlockOfWorstCaseRecords) {
    // 1-bit planes of 4,800 pixels: line buffers of 600 + 1 bytes. A record of
    // a 601-byte row takes at most 3 + 601 + 5 bytes; far below the 16-bit limit.
    test::Session narrow;
    // With 16 rows to a block this is 5 + 16 * 609 = 9,749 bytes.
    narrow.startPage(test::paramsForRow(0, 4800));
    EXPECT_EQ(narrow.context()->planes[0].blockBuffer.capacity, 5 + 16 * (3 + 601 + 5));
    // 4-bit planes of 32,767 pixels: capped at what the length field describes.
    test::Session wide;
    // Each row takes 16,384 bytes plus one, so 16 rows would need more than 262,000 bytes. The cap
    // applies to what follows the five-byte prefix, hence 5 + 65,535.
    wide.startPage(test::paramsForRow(529, 32767));
    EXPECT_EQ(wide.context()->planes[0].blockBuffer.capacity, 5 + 65535);
    // Even rows of size zero reserve two bytes each, which gives 37 in all.
    EXPECT_EQ(blockCapacityFor(0), 5 + 16 * 2);
}

// Kept at namespace scope so that the observer lambda can reach it without a capture.
// setUpAllocations clears it before each measurement.
std::vector<size_t> observedSizes;

// The buffers a page set-up allocates, in order.
std::vector<size_t> setUpAllocations(int modeRow, int16_t lineWidth) {
    // initTwo runs before the observer is installed, so only the allocations of initPart are
    // recorded. The observer is removed before the session ends.
    test::Session session;
    EXPECT_EQ(session.initTwo(test::paramsForRow(modeRow, lineWidth)), 0);
    observedSizes.clear();
    testing::observeAllocations([](size_t size) { observedSizes.push_back(size); });
    EXPECT_EQ(session.initPart(test::paramsForRow(modeRow, lineWidth)), 0);
    testing::observeAllocations(nullptr);
    return observedSizes;
}

TEST(PageSetUp, LineBuffersFollowTheWidthAndDepth) {
    struct SizeCase {
        const char* name;
        int modeRow;
        int16_t lineWidth;
        size_t lineBuffers, lineBufferSize;
    };
    // The size is the width in bytes, rounded up, plus one. At 4 bits, 1001 pixels take 501 bytes,
    // so 502; at 2 bits, 7 pixels take 2, so 3; no width leaves the one extra byte.
    const SizeCase cases[] = {
        {"four 1-bit planes", 0, 4800, 4, 601},
        {"ten 4-bit planes", 627, 1001, 10, 502},
        {"2-bit planes, no width", 1, 0, 4, 1},
        {"one 2-bit plane", 5, 7, 1, 3},
    };
    for (const SizeCase& c : cases) {
        const std::vector<size_t> sizes = setUpAllocations(c.modeRow, c.lineWidth);
        // Three buffers per plane: line, block and carry. This must stop the test on a mismatch,
        // because the loops below index by the expected count.
        ASSERT_EQ(sizes.size(), 3 * c.lineBuffers) << c.name;
        for (size_t i = 0; i < c.lineBuffers; ++i) EXPECT_EQ(sizes[i], c.lineBufferSize) << c.name;
        // then a block and a carry buffer per plane, of one capacity
        for (size_t i = c.lineBuffers; i < sizes.size(); ++i) EXPECT_EQ(sizes[i], sizes.back()) << c.name;
    }
}

TEST(PageSetUp, RefusesUnusableModesAndNegativeWidths) {
    // One unusable mode and one negative width. initTwo has accepted good parameters by then, so
    // the refusal shows that initPart checks its own record again.
    const PrintParams cases[] = {test::paramsForRow(3, 64), test::paramsForRow(0, -1)};
    for (const PrintParams& params : cases) {
        test::Session session;
        ASSERT_EQ(session.initTwo(test::paramsForRow(0, 64)), 0);
        const int64_t before = testing::liveAllocations();
        EXPECT_EQ(session.initPart(params), INKBAND_REFUSED);
        // A refusal must leave nothing allocated and the state at kModeSet, with no planes
        // counted.
        EXPECT_EQ(testing::liveAllocations(), before);
        EXPECT_EQ(session.context()->callState->state, kModeSet);
        EXPECT_EQ(session.context()->planeCount, 0);
    }
}

TEST(PageSetUp, DirectFlagOfTheSetUpEntersDirectMode) {
    test::Session session;
    ASSERT_EQ(session.initTwo(test::paramsForRow(0, 64)), 0);
    EXPECT_FALSE(session.context()->directMode);
    ASSERT_EQ(session.initPart(test::paramsForRow(0, 64, 1)), 0);
    EXPECT_TRUE(session.context()->directMode);
}

// Page set-up of ink set 6 allocates 10 line buffers, then a block and a carry
// buffer per plane: every one of them may fail.
TEST(PageSetUp, EveryFailingAllocationCanBeRetriedWithoutLeaks) {
    constexpr int kSetUpAllocations = 10 + 2 * 10;
    const int64_t before = testing::liveAllocations();
    {
        test::Session session;
        ASSERT_EQ(session.initTwo(test::paramsForRow(627, 100)), 0);
        // Taken after initTwo, so whatever the session already holds is not mistaken for page
        // buffers in the final count.
        const int64_t opened = testing::liveAllocations();
        // Moves the failure through allocations 1 to 30 in one session. Each attempt can follow
        // the last only because a failed set-up returns to kModeSet with no page buffers.
        for (int failing = 1; failing <= kSetUpAllocations; ++failing) {
            testing::failAllocationAt(static_cast<uint64_t>(failing));
            EXPECT_EQ(session.initPart(test::paramsForRow(627, 100)), INKBAND_NO_MEMORY) << failing;
            testing::failAllocationAt(0);
            EXPECT_EQ(session.context()->callState->state, kModeSet);
            EXPECT_FALSE(session.context()->hasPageBuffers);
        }
        ASSERT_EQ(session.initPart(test::paramsForRow(627, 100)), 0);
        EXPECT_EQ(testing::liveAllocations(), opened + kSetUpAllocations)
            << "the failed attempts' buffers were released";
    }
    EXPECT_EQ(testing::liveAllocations(), before);
}

TEST(PageSetUp, FailedSetUpKeepsThePreviousPage) {
    // Direct mode: a feed within the block keeps the block; a set-up that runs
    // out of memory must not drop it, so the flush still sends it.
    test::Session session;
    // Row 4 has a single 1-bit plane, so 8 pixels make one byte of ink per row and the expected
    // stream stays short.
    session.startPage(test::paramsForRow(4, 8, 1));
    uint8_t ink = 0xAA;
    RasterLine row = test::blankRow(5);
    test::setPlane(row, 0, &ink, 8);
    ASSERT_EQ(session.produce(row), 0);
    ASSERT_EQ(session.complete(), 0);
    ASSERT_EQ(session.feed(5), 0);
    ASSERT_EQ(session.complete(), 0);
    // One plane means three allocations, so the third is the last: the new line and block buffers
    // already exist when the carry buffer fails. Replacing the old page before that point would
    // lose its block.
    testing::failAllocationAt(3);
    EXPECT_EQ(session.initPart(test::paramsForRow(4, 8, 1)), INKBAND_NO_MEMORY);
    testing::failAllocationAt(0);
    ASSERT_EQ(session.flush(), 0);
    // Five blank records, the inked row 5 and ten more blanks make up the full 16 rows, so the
    // flush completes the block that was begun before the failed set-up.
    EXPECT_EQ(session.last(), test::hex("1B 28 4C 01 00 4B") +
                                  test::blockCommand(test::blankRecords(5) + test::hex("00 00 AA 80") +
                                                     test::blankRecords(10)) +
                                  test::hex("0C"));
}

}  // namespace
}  // namespace inkband::detail
