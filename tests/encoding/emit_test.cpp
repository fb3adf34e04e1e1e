// Block emission: which planes go out, under which plane-set command.
#include <gtest/gtest.h>

#include "context/context.h"
#include "encoding/encoding.h"
#include "support/driver.h"

namespace inkband::test {
namespace {

// Feeds rows to a session, or fills the plane blocks by hand, and compares the command pieces that
// come out byte by byte. A block is 16 rows high and is held until a row of a later block or a
// flush pushes it out, so the ink of one call shows in the output of a later one. What goes out is
// a plane-set command ('L') where one is needed, then one 'F' piece for each plane in the set. The
// context remembers the last plane set sent, which decides whether the next block needs the
// command again.
constexpr int kWidth = 16;
// An 'F' command whose two length bytes are zero. A plane in the set without ink still gets this
// piece, so pieces match planes by position alone.
const Bytes kEmptyBlock = hex("1B 28 46 00 00");

// A page of the given ink set with one row at y 0 inked on `inked` planes;
// returns the flush's pieces.
std::vector<Bytes> flushPieces(int inkSet, std::vector<int> inked) {
    Session session;
    session.startPage(paramsForRow(rowOfInkSet(inkSet), kWidth));
    // Declared outside the loop, so the bytes are still alive when produce reads the row. Eight
    // bytes hold 16 pixels at 4 bits, as ink set 6 needs: 0x22 is level 2 in both pixels of a
    // byte.
    Bytes planes[5];
    RasterLine row = blankRow(0);
    for (int plane : inked) {
        // ink set 6: level 2 of a source plane gives codes in both its output planes
        planes[plane] = Bytes(8, inkSet == 6 ? 0x22 : 0x80);
        setPlane(row, plane, planes[plane].data(), kWidth);
    }
    EXPECT_EQ(session.produce(row), 0);
    EXPECT_EQ(session.complete(), 0);
    OutputList* list = nullptr;
    EXPECT_EQ(OutputFlushThree(session.handle(), &list), 0);
    // The pieces are copied before the last complete, because completing a flush rewinds the
    // command nodes and releases the block buffers.
    std::vector<Bytes> pieces;
    for (int i = 0; i < list->count; ++i)
        pieces.emplace_back(list->items[i].data, list->items[i].data + list->items[i].length);
    EXPECT_EQ(session.complete(), 0);
    return pieces;
}

struct SelectionCase {
    const char* name;
    int inkSet;
    std::vector<int> inked;        // source planes with ink
    const char* planeSet;          // the plane-set command
    std::vector<bool> sentInked;   // per piece after it: an inked block (else the empty one)
};

// Ink on black planes alone names just those planes in sets 1 to 4, while ink on a colour plane
// names the full set. In set 4, planes 3 and 4 give length 02 00 and 4B 6B (K, k); in set 1, C and
// K give 04 00 and 43 4D 59 4B, with empty blocks for M and Y. The ten-plane set is named in full
// even for k.
TEST(EmitBlock, PlaneSetSelection) {
    const SelectionCase cases[] = {
        {"CMYK: K alone", 1, {3}, "1B 28 4C 01 00 4B", {true}},
        {"CMYK: C and K", 1, {0, 3}, "1B 28 4C 04 00 43 4D 59 4B", {true, false, false, true}},
        {"K only set", 2, {0}, "1B 28 4C 01 00 4B", {true}},
        {"CMYk: k alone", 3, {3}, "1B 28 4C 01 00 6B", {true}},
        {"CMYk: Y", 3, {2}, "1B 28 4C 04 00 43 4D 59 6B", {false, false, true, false}},
        {"CMYKk: K and k", 4, {3, 4}, "1B 28 4C 02 00 4B 6B", {true, true}},
        {"CMYKk: k alone", 4, {4}, "1B 28 4C 01 00 6B", {true}},
        {"CMYKk: K alone", 4, {3}, "1B 28 4C 01 00 4B", {true}},
        {"CMYkH: H", 5, {4}, "1B 28 4C 05 00 43 4D 59 6B 48", {false, false, false, false, true}},
        {"ten planes: k and light k", 6, {3},
         "1B 28 4C 0A 00 43 4D 59 6B 48 C3 CD D9 EB C8",
         {false, false, false, true, false, false, false, false, true, false}},
    };
    for (const SelectionCase& c : cases) {
        const std::vector<Bytes> pieces = flushPieces(c.inkSet, c.inked);
        ASSERT_EQ(pieces.size(), 1 + c.sentInked.size()) << c.name;
        EXPECT_EQ(pieces[0], hex(c.planeSet)) << c.name;
        for (size_t i = 0; i < c.sentInked.size(); ++i) {
            const bool isEmpty = pieces[i + 1] == kEmptyBlock;
            EXPECT_EQ(!isEmpty, c.sentInked[i]) << c.name << " piece " << i + 1;
            EXPECT_EQ(pieces[i + 1][2], 'F') << c.name;
        }
    }
}

TEST(EmitBlock, LightKOfTheTenPlaneSetIsNotTheKPlane) {
    // No source level inks plane 8 alone, so the block is built directly.
    Session session;
    session.startPage(paramsForRow(rowOfInkSet(6), kWidth));
    OutputContext& context = *session.context();
    const uint8_t code = 0x30;
    for (int plane = 0; plane < 10; ++plane) {
        detail::BufferNode& block = context.planes[plane].blockBuffer;
        if (plane == 8) {
            // One inked and 15 blank records, so that this block has 16 rows like the others.
            detail::appendLineRecord({0, 0, 0, 0, detail::kInked}, block, &code);
            detail::appendBlankRecords(block, 15);
        } else {
            detail::appendBlankRecords(block, 16);
        }
    }
    detail::beginOutputList(context);
    detail::emitBlock(context);
    OutputList* list = nullptr;
    detail::publishOutputList(context, &list);
    ASSERT_EQ(list->count, 11);
    EXPECT_EQ(Bytes(list->items[0].data, list->items[0].data + list->items[0].length),
              hex("1B 28 4C 0A 00 43 4D 59 6B 48 C3 CD D9 EB C8"));
    EXPECT_EQ(list->items[1].length, 5u) << "blank planes go out as the empty block";
    // Item 0 is the plane set, so plane 8 is item 9. Its length is 5 bytes of command head, 4 of
    // the inked record and 15 blank records of 2 bytes: 39.
    EXPECT_EQ(list->items[9].length, 5u + 4u + 30u);
    // No session call produced this list, so complete does not rewind the chain; the test does it.
    detail::rewindChain(context.commandChain);
}

TEST(EmitBlock, PlaneSetGoesOutOnlyWhenItChanges) {
    Session session;
    session.startPage(paramsForRow(rowOfInkSet(1), kWidth));
    Bytes k(2, 0xFF), c(2, 0xFF);
    // Returns what producing this row sent, taken before complete. With rows 16 apart, that is the
    // block of the row before.
    auto rowAt = [&](int32_t y, bool cyan) {
        RasterLine row = blankRow(y);
        setPlane(row, 3, k.data(), kWidth);
        if (cyan) setPlane(row, 0, c.data(), kWidth);
        EXPECT_EQ(session.produce(row), 0);
        const Bytes out = session.last();
        EXPECT_EQ(session.complete(), 0);
        return out;
    };
    rowAt(0, false);
    const Bytes second = rowAt(16, false);  // block 0 goes out: K
    EXPECT_EQ(Bytes(second.begin(), second.begin() + 6), hex("1B 28 4C 01 00 4B"));
    const Bytes third = rowAt(32, true);  // block 1 goes out: K again, no plane set
    EXPECT_EQ(third[2], 'F');
    const Bytes fourth = rowAt(48, false);  // block 2 had cyan: all four planes
    EXPECT_EQ(Bytes(fourth.begin(), fourth.begin() + 9), hex("1B 28 4C 04 00 43 4D 59 4B"));
    EXPECT_EQ(session.context()->lastPlaneSet, detail::kSelectAll);
}

// One skip command carries at most 32767 blocks, so 65535 becomes 32767, 32767 and 1, each an item
// of its own. 258 is 0x0102, whose unequal bytes would show a swapped count.
TEST(RasterSkip, LongSkipsAreSplit) {
    struct SkipCase {
        int32_t blocks;
        std::vector<int> counts;
    };
    const SkipCase cases[] = {{32767, {32767}}, {32768, {32767, 1}}, {65534, {32767, 32767}},
                              {65535, {32767, 32767, 1}}, {258, {258}}};
    for (const SkipCase& c : cases) {
        Session session;
        session.startPage(paramsForRow(rowOfInkSet(2), kWidth));
        OutputContext& context = *session.context();
        detail::beginOutputList(context);
        detail::queueRasterSkip(context, c.blocks);
        OutputList* list = nullptr;
        detail::publishOutputList(context, &list);
        Bytes expected;
        for (int n : c.counts) {
            // The payload length (02 00) has its low byte first, the block count its high byte
            // first.
            const Bytes command{0x1B, 0x28, 0x65, 0x02, 0x00, static_cast<uint8_t>(n >> 8),
                                static_cast<uint8_t>(n & 0xFF)};
            expected.insert(expected.end(), command.begin(), command.end());
        }
        EXPECT_EQ(collect(list), expected) << c.blocks;
        EXPECT_EQ(list->count, static_cast<int16_t>(c.counts.size()));
        detail::rewindChain(context.commandChain);
    }
    // Seven bytes are one whole skip command. Zero and negative counts must write nothing, so the
    // first byte stays 0 instead of 0x1B.
    uint8_t destination[7] = {};
    EXPECT_EQ(detail::writeRasterSkip(0, destination), 0);
    EXPECT_EQ(detail::writeRasterSkip(-4, destination), 0);
    EXPECT_EQ(destination[0], 0);
}

TEST(EmitBlock, BlankTestReadsTheLengthField) {
    Session session;
    session.startPage(paramsForRow(rowOfInkSet(2), kWidth));
    OutputContext& context = *session.context();
    detail::BufferNode& block = context.planes[0].blockBuffer;
    detail::appendBlankRecords(block, 16);  // length 32: blank
    EXPECT_EQ(detail::blockSelection(context, 16), detail::kSelectNone);
    // Blankness is judged by length, not content: 16 rows of 2 bytes make 32, so a 17th blank
    // record already selects K. A block of length 0 selects nothing either.
    detail::appendBlankRecords(block, 1);   // length 34: counts as ink
    EXPECT_EQ(detail::blockSelection(context, 16), detail::kSelectK);
    detail::emptyBlock(block);
    EXPECT_EQ(detail::blockSelection(context, 16), detail::kSelectNone);
}

}  // namespace
}  // namespace inkband::test
