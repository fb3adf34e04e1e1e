// Ink set 6: source levels split into ten output planes.
#include <gtest/gtest.h>

#include <cstring>

#include "context/context.h"
#include "support/driver.h"

namespace inkband::test {
namespace {

constexpr int kSet1Row = 627;  // level tables of set 1
constexpr int kSet2Row = 486;  // level tables of set 2

Bytes lineBytes(const OutputContext& context, int plane, size_t count) {
    return Bytes(context.lineBuffers[plane], context.lineBuffers[plane] + count);
}

// Sets up an ink set 6 page and takes one row at y 37 whose five source
// planes are copies of `source` with the given geometry.
struct SplitRun {
    SplitRun(int modeRow, const Bytes& source, int16_t width, int16_t start = 0,
             int16_t rightMargin = 0)
        : rows(5, source) {
        session.startPage(paramsForRow(modeRow, 64));
        RasterLine row = blankRow(37);
        for (int i = 0; i < 5; ++i) setPlane(row, i, rows[static_cast<size_t>(i)].data(), width, start, rightMargin);
        EXPECT_EQ(session.produce(row), INKBAND_OK);
    }
    const OutputContext& context() const { return *session.context(); }
    const detail::LineExtent& next(int plane) const { return context().planes[plane].next; }

    Session session;
    std::vector<Bytes> rows;
};

TEST(Split, LevelTablesOfSetOne) {
    SplitRun run(kSet1Row, hex("01 23 45 67 89"), 10);
    const std::pair<int, const char*> planes[] = {
        {0, "00 24 55 8A CE"}, {5, "01 33 67 9B DF"}, {2, "01 22 55 78 00"},
        {7, "00 34 56 68 00"}, {3, "01 22 52 79 B0"}, {8, "00 34 56 8A B0"},
    };
    for (const auto& [plane, bytes] : planes)
        EXPECT_EQ(lineBytes(run.context(), plane, 5), hex(bytes)) << "plane " << plane;
    EXPECT_EQ(run.next(0).firstByte, 1);
    EXPECT_EQ(run.next(0).lastByte, 4);
    EXPECT_EQ(run.next(5).firstByte, 0);
    EXPECT_EQ(run.next(2).lastByte, 3);
    for (int plane = 0; plane < 10; ++plane) {
        EXPECT_EQ(run.context().lines[plane].width, 10);
        EXPECT_EQ(run.context().lines[plane].start, 0);
        EXPECT_EQ(run.next(plane).rowInBlock, 5);
        EXPECT_EQ(run.next(plane).block, 2);
    }
}

TEST(Split, SetTwoUsesShorterTables) {
    SplitRun run(kSet2Row, hex("01 23 45 67 89"), 10);
    EXPECT_EQ(lineBytes(run.context(), 0, 5), hex("00 24 50 00 00"));
    EXPECT_EQ(run.next(0).lastByte, 2);
    EXPECT_EQ(lineBytes(run.context(), 5, 5), hex("01 33 60 00 00"));
    EXPECT_EQ(lineBytes(run.context(), 3, 5), hex("01 22 52 79 B0"));
}

struct GeometryCase {
    const char* name;
    int16_t width, start, rightMargin;
    const char* hostAfter;  // the host's row after the call
    int plane;
    const char* output;
    int32_t firstByte;
};

TEST(Split, MasksTheHostRowAndConvertsTheLiveBytes) {
    const char* source = "12 34 56 78 9A 00 0F 90 AB CD EF 11";
    const GeometryCase cases[] = {
        {"full width", 24, 0, 0, source, 0, "02 45 58 AC E0 00 00 E0 00 00 00 00", 0},
        {"full width plane 1", 24, 0, 0, source, 1, "13 36 79 BD F0 00 00 F0 00 00 00 11", 0},
        {"odd width", 23, 0, 0, "12 34 56 78 9A 00 0F 90 AB CD EF 10", 1,
         "13 36 79 BD F0 00 00 F0 00 00 00 10 00", 0},
        {"start 5", 24, 5, 0, "00 00 06 78 9A 00 0F 90 AB CD EF 11", 0,
         "00 00 08 AC E0 00 00 E0 00 00 00 00", 2},
        {"start 3 right margin 5", 24, 3, 5, "00 04 56 78 9A 00 0F 90 AB C0 EF 11", 0,
         "00 05 58 AC E0 00 00 E0 00 00", 1},
    };
    for (const GeometryCase& c : cases) {
        SplitRun run(kSet1Row, hex(source), c.width, c.start, c.rightMargin);
        EXPECT_EQ(run.rows[0], hex(c.hostAfter)) << c.name;
        const Bytes expected = hex(c.output);
        EXPECT_EQ(lineBytes(run.context(), c.plane, expected.size()), expected) << c.name;
        EXPECT_EQ(run.next(c.plane).firstByte, c.firstByte) << c.name;
        EXPECT_EQ(run.context().lines[c.plane].width, static_cast<int16_t>(2 * expected.size())) << c.name;
    }
}

TEST(Split, PixelBeforeStartSharingAnUnmaskedByteIsConverted) {
    SplitRun run(kSet1Row, hex("10 00 03"), 6, 1);
    EXPECT_EQ(lineBytes(run.context(), 1, 3), hex("10 00 03"));
    EXPECT_EQ(lineBytes(run.context(), 0, 3), hex("00 00 04"));
}

TEST(Split, BlankSourcePlanesLeaveTheirOutputPlanesUntouched) {
    Session session;
    session.startPage(paramsForRow(kSet1Row, 64));
    Bytes inked = hex("33 33"), edge = hex("22 22"), zeros(2, 0);
    std::memset(session.context()->lineBuffers[1], 0xEE, 4);
    RasterLine row = blankRow(37);
    setPlane(row, 0, inked.data(), 4);
    setPlane(row, 1, nullptr, 7, 2, 1);   // no data
    setPlane(row, 2, edge.data(), 4, 4);  // start == width: untouched
    setPlane(row, 3, zeros.data(), 4);    // all zero: blank, cleared
    ASSERT_EQ(session.produce(row), INKBAND_OK);
    const OutputContext& context = *session.context();
    for (int plane : {1, 6, 2, 7, 3, 8}) {
        EXPECT_EQ(context.planes[plane].next.blank, detail::kBlank) << plane;
        EXPECT_EQ(context.planes[plane].next.lastByte, 0) << plane;
        EXPECT_EQ(context.planes[plane].next.block, 2) << plane;
    }
    EXPECT_EQ(context.lines[1].width, 7);
    EXPECT_EQ(context.lines[1].start, 2);
    EXPECT_EQ(context.lineBuffers[1][0], 0xEE);
    EXPECT_EQ(edge, hex("22 22"));
    EXPECT_EQ(context.planes[0].next.blank, detail::kInked);
    EXPECT_EQ(lineBytes(context, 3, 2), hex("00 00"));
}

}  // namespace
}  // namespace inkband::test
