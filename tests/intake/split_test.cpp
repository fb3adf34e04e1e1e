// Ink set 6: source levels split into ten output planes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

#include "context/context.h"
#include "support/driver.h"
#include "support/kernels.h"
#include "support/seed.h"

namespace inkband::test {
namespace {

// Exercises the split of five 4-bit source planes into ten output planes, where source plane i
// feeds outputs i and i + 5. The tests run rows through a page session, then read the line
// buffers, slots and extents from its context. The split also masks the host's rows in place, so
// their memory is kept and compared afterwards. A slow reference masks a copy of the host's row
// first and converts that copy second, and the random test holds the session's results against it.
constexpr int kSet1Row = 627;  // level tables of set 1
constexpr int kSet2Row = 486;  // level tables of set 2

// Returns a copy, so a snapshot keeps its contents when a later row overwrites the buffer. The
// count must stay within the buffer.
Bytes lineBytes(const OutputContext& context, int plane, size_t count) {
    return Bytes(context.lineBuffers[plane], context.lineBuffers[plane] + count);
}

// Sets up an ink set 6 page and takes one row at y 37 whose five source
// planes are copies of `source` with the given geometry.
struct SplitRun {
    // Each plane gets its own copy of the source because the split writes to the row, and the rows
    // member keeps these copies for the tests to compare.
    SplitRun(int modeRow, const Bytes& source, int16_t width, int16_t start = 0,
             int16_t rightMargin = 0)
        : rows(5, source) {
        session.startPage(paramsForRow(modeRow, 64));
        RasterLine row = blankRow(37);
        for (int i = 0; i < 5; ++i) setPlane(row, i, rows[static_cast<size_t>(i)].data(), width, start, rightMargin);
        // The fatal ASSERT macros return from the function and cannot be used in a constructor, so
        // this is an EXPECT.
        EXPECT_EQ(session.produce(row), INKBAND_OK);
    }
    const OutputContext& context() const { return *session.context(); }
    const detail::LineExtent& next(int plane) const { return context().planes[plane].next; }

    Session session;
    std::vector<Bytes> rows;
};

TEST(Split, LevelTablesOfSetOne) {
    // The ten pixels hold levels 0 to 9 in order, so each expected row spells out its plane's
    // table. Plane 0 codes level 1 as 0 too, which leaves byte 0 blank and puts firstByte at 1.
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
        // Row 37 is 2 * 16 + 5, so row 5 of block 2.
        EXPECT_EQ(run.next(plane).rowInBlock, 5);
        EXPECT_EQ(run.next(plane).block, 2);
    }
}

TEST(Split, SetTwoUsesShorterTables) {
    SplitRun run(kSet2Row, hex("01 23 45 67 89"), 10);
    // In this set plane 0 knows only levels 0 to 4. Levels 5 to 9 come out as 0, so the last inked
    // byte is byte 2.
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
    // Width 23 clears pixel 23 of the host's row, turning 11 into 10, and the output takes 12 + 1
    // bytes. Start 3 with right margin 5 leaves pixels 3 to 18 live: byte 0 and pixel 2 are
    // cleared, clearing pixel 19 turns CD into C0, and the bytes after it stay as they were.
    // Levels above 9 code to 0.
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
        // The slot describes the converted bytes, not the host's width: ten output bytes give 20
        // pixels although that row was 24 wide.
        EXPECT_EQ(run.context().lines[c.plane].width, static_cast<int16_t>(2 * expected.size())) << c.name;
    }
}

TEST(Split, PixelBeforeStartSharingAnUnmaskedByteIsConverted) {
    // Pixel 0 lies before the start but shares byte 0 with it, so that byte is not cleared. The
    // first inked live pixel is in byte 2, so edge masking does not reach pixel 0 either. Its
    // level 1 is converted, to 1 in plane 1 and to 0 in plane 0.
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
        EXPECT_EQ(context.planes[plane].next.ink, detail::kBlank) << plane;
        EXPECT_EQ(context.planes[plane].next.lastByte, 0) << plane;
        EXPECT_EQ(context.planes[plane].next.block, 2) << plane;
    }
    // A blank plane keeps the host's width and start in its slot, unlike a converted one, whose
    // start becomes 0.
    EXPECT_EQ(context.lines[1].width, 7);
    EXPECT_EQ(context.lines[1].start, 2);
    EXPECT_EQ(context.lineBuffers[1][0], 0xEE);
    EXPECT_EQ(edge, hex("22 22"));
    EXPECT_EQ(context.planes[0].next.ink, detail::kInked);
    EXPECT_EQ(lineBytes(context, 3, 2), hex("00 00"));
}

// The split as the levels describe it, pixel by pixel and byte by byte, to
// hold the module's row intake against.
struct LevelCodes {
    std::array<uint8_t, 10> codes;  // output code of each source level
    // Index 0 stands for set 1 and index 1 for set 2. A level at or above this number codes to 0
    // whatever the list holds: in plane 0, level 5 gives 5 in set 1 and 0 in set 2.
    int known[2];                   // levels known in set 1 and in set 2
};
constexpr LevelCodes kLevelCodes[10] = {
    {{0, 0, 2, 4, 5, 5, 8, 10, 12, 14}, {10, 5}}, {{0, 1, 3, 3, 6, 7, 9, 11, 13, 15}, {10, 5}},
    {{0, 1, 2, 2, 5, 5, 7, 8}, {8, 5}},           {{0, 1, 2, 2, 5, 2, 7, 9, 11}, {9, 9}},
    {{0, 0, 2, 4, 5, 5, 8, 10}, {8, 8}},          {{0, 1, 3, 3, 6, 7, 9, 11, 13, 15}, {10, 5}},
    {{0, 0, 2, 4, 5, 5, 8, 10, 12, 14}, {10, 5}}, {{0, 0, 3, 4, 5, 6, 6, 8}, {8, 5}},
    {{0, 0, 3, 4, 5, 6, 8, 10, 11}, {9, 9}},      {{0, 1, 3, 3, 6, 7, 9, 11}, {8, 8}},
};

uint8_t referenceCode(int plane, int set, int level) {
    const LevelCodes& table = kLevelCodes[plane];
    return level < table.known[set] ? table.codes[static_cast<size_t>(level)] : uint8_t{0};
}

// 4-bit source pixels, two to a byte, high nibble first.
int pixelOf(const Bytes& row, int p) { return (row[static_cast<size_t>(p / 2)] >> (p % 2 == 0 ? 4 : 0)) & 0x0F; }
void clearPixel(Bytes& row, int p) { row[static_cast<size_t>(p / 2)] &= static_cast<uint8_t>(p % 2 == 0 ? 0x0F : 0xF0); }

// The host's row once the split has masked it: the bytes before the one
// holding `start` cleared, and, in the bytes of the first and the last inked
// live pixel, the pixels beyond those cleared.
Bytes referenceMasked(Bytes row, int start, int liveEnd) {
    int first = -1, last = -1;
    for (int p = start; p < liveEnd; ++p)
        if (pixelOf(row, p) != 0) {
            if (first < 0) first = p;
            last = p;
        }
    // The division stops short of the byte that holds the start: start 5 clears bytes 0 and 1 and
    // leaves byte 2 to the edge step.
    std::fill(row.begin(), row.begin() + start / 2, uint8_t{0});
    // Without live ink there is no edge byte to mask, so a pixel before the start that shares its
    // byte stays.
    if (first >= 0) {
        for (int p = first / 2 * 2; p < first; ++p) clearPixel(row, p);
        // A last pixel of 18 gives an end of 20, so pixel 19 is cleared. An odd last pixel already
        // closes its byte and the loop does not run.
        for (int p = last + 1; p < (last / 2 + 1) * 2; ++p) clearPixel(row, p);
    }
    return row;
}

struct ReferencePlane {
    Bytes line;  // the output row: every byte the plane's width covers
    detail::LineExtent extent;
};

// Output plane `plane` of a live source row (already masked).
ReferencePlane referenceSplit(const Bytes& masked, int set, int plane, int width, int liveEnd) {
    const int sourceBytes = (liveEnd + 1) / 2;
    // An odd width adds one byte that the conversion loop does not reach, so it stays 0: width 23
    // without a margin gives 12 + 1 bytes.
    ReferencePlane out{Bytes(static_cast<size_t>(sourceBytes + width % 2), 0), {0, 0, 0, 0, detail::kBlank}};
    for (int k = 0; k < sourceBytes; ++k) {
        const uint8_t b = masked[static_cast<size_t>(k)];
        out.line[static_cast<size_t>(k)] =
            static_cast<uint8_t>(referenceCode(plane, set, b >> 4) << 4 | referenceCode(plane, set, b & 0x0F));
    }
    for (int k = 0; k < static_cast<int>(out.line.size()); ++k)
        if (out.line[static_cast<size_t>(k)] != 0) {
            // The extent is still marked blank only at the first inked byte, so firstByte is set
            // once while lastByte moves on. A blank row keeps both at 0.
            if (out.extent.ink == detail::kBlank) out.extent.firstByte = k;
            out.extent.lastByte = k;
            out.extent.ink = detail::kInked;
        }
    return out;
}

// Pages of random rows: planes with no data, starting at their width, blank,
// sparse or dense ink, any start and margin, widths that grow and shrink from
// row to row, and now and then a dense full-width row that is refused only
// after it was split (its skip does not fit the list). Every output row, its
// extent and the host's rows must be what the reference makes of them.
TEST(Split, AgreesWithTheLevelTablesOverRandomRows) {
    forEachByteScanKernel([] {
        constexpr int16_t kLineWidth = 180;
        // Room for the largest output row: width 179 takes 90 source bytes and one more for being
        // odd.
        constexpr size_t kBufferBytes = kLineWidth / 2 + 1;
        std::mt19937 rng(seed(2024));
        auto below = [&rng](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
        for (const auto& [modeRow, set] : {std::pair{kSet1Row, 0}, std::pair{kSet2Row, 1}}) {
            Session session;
            session.startPage(paramsForRow(modeRow, kLineWidth));
            const OutputContext& context = *session.context();
            int32_t y = 0;
            for (int trial = 0; trial < 300; ++trial) {
                const bool refused = trial % 7 == 6;
                std::vector<Bytes> rows(5);
                // y advances only for rows that should be accepted, because a refused row must not
                // affect which y may come next.
                RasterLine row = blankRow(refused ? 0x7FFFFFFF : (y += 1 + below(20)));
                for (int i = 0; i < 5; ++i) {
                    Bytes& data = rows[static_cast<size_t>(i)];
                    const auto width = static_cast<int16_t>(refused ? kLineWidth : below(kLineWidth + 1));
                    data.assign(static_cast<size_t>((width + 1) / 2), 0);
                    const int ink = refused ? 3 : below(5);  // 0 none, 1-2 sparse, 3 dense, 4 no data
                    for (uint8_t& b : data)
                        if (ink == 3 || (ink != 0 && below(24) == 0)) b = static_cast<uint8_t>(rng());
                    const auto margin = static_cast<int16_t>(refused ? 0 : below(width / 3 + 1));
                    // The start may equal width - margin, which leaves no live pixel but is still
                    // accepted. A start beyond that would have the row refused.
                    const auto start = static_cast<int16_t>(below(width - margin + 1));
                    setPlane(row, i, ink == 4 ? nullptr : data.data(), width, start, margin);
                }
                // Taken anew for each row, because a blank plane leaves in place whatever an
                // earlier row, even a refused one, wrote there.
                std::vector<Bytes> buffersBefore;
                for (int j = 0; j < 10; ++j)
                    buffersBefore.push_back(lineBytes(context, j, kBufferBytes));
                const std::vector<Bytes> hostBefore = rows;

                const int16_t result = session.produce(row);
                if (refused) {
                    ASSERT_EQ(result, INKBAND_REFUSED) << trial;
                    EXPECT_EQ(rows, hostBefore) << trial << ": a refused row was masked";
                    // A refused row leaves nothing to complete, and its line buffers and extents
                    // are not compared.
                    continue;
                }
                ASSERT_EQ(result, INKBAND_OK) << trial;
                ASSERT_EQ(session.complete(), INKBAND_OK) << trial;
                for (int i = 0; i < 5; ++i) {
                    const RasterPlane& entry = row.planes[i];
                    const Bytes& host = hostBefore[static_cast<size_t>(i)];
                    const int liveEnd = entry.width - entry.rightMargin;
                    // A start that meets the live end before a margin is not blank in this sense:
                    // width 24, margin 4 and start 20 still goes through masking and conversion.
                    const bool blank = entry.data == nullptr || entry.start == entry.width;
                    const Bytes masked = blank ? host : referenceMasked(host, entry.start, liveEnd);
                    EXPECT_EQ(rows[static_cast<size_t>(i)], masked) << trial << " host row " << i;
                    for (int j : {i, i + 5}) {
                        const detail::LineExtent& next = context.planes[j].next;
                        const detail::LineSlot& slot = context.lines[j];
                        if (blank) {
                            EXPECT_EQ(next.ink, detail::kBlank) << trial << " plane " << j;
                            EXPECT_EQ(slot.width, entry.width) << trial << " plane " << j;
                            EXPECT_EQ(slot.start, entry.start) << trial << " plane " << j;
                            EXPECT_EQ(lineBytes(context, j, kBufferBytes), buffersBefore[static_cast<size_t>(j)])
                                << trial << " plane " << j << ": buffer touched";
                            continue;
                        }
                        const ReferencePlane want = referenceSplit(masked, set, j, entry.width, liveEnd);
                        EXPECT_EQ(lineBytes(context, j, want.line.size()), want.line) << trial << " plane " << j;
                        EXPECT_EQ(next.ink, want.extent.ink) << trial << " plane " << j;
                        EXPECT_EQ(next.firstByte, want.extent.firstByte) << trial << " plane " << j;
                        EXPECT_EQ(next.lastByte, want.extent.lastByte) << trial << " plane " << j;
                        EXPECT_EQ(slot.width, static_cast<int16_t>(2 * want.line.size())) << trial << " plane " << j;
                        EXPECT_EQ(slot.start, 0) << trial << " plane " << j;
                        EXPECT_EQ(slot.rightMargin, 0) << trial << " plane " << j;
                    }
                }
            }
        }
    });
}

}  // namespace
}  // namespace inkband::test
