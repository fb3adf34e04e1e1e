// Decoding of well-formed streams: line records, placement of blocks by plane
// sets and skips, page breaks, and the figures gathered for the inspector.
#include <gtest/gtest.h>

#include "builder.h"
#include "stream/stream.h"

namespace inkband::test {
namespace {

using stream::DecodedStream;
using stream::PageBreak;

// Feeds hand-built command streams to the decoder and checks the pages, rows and figures it
// returns. The tests compose streams from the builder's helpers, decode them through this wrapper
// or directly with their own options, and compare one plane's rows as a map from row number to
// bytes. Expected row numbers follow from block position times block height plus the record's
// index in the block. Success is asserted before pages are read, since a failed decode need not
// contain them.
DecodedStream decode(const Bytes& bytes, PageBreak pageBreak = PageBreak::Auto) {
    stream::DecodeOptions options;
    options.pageBreak = pageBreak;
    return stream::decodeStream(bytes, options);
}

// The rows of one plane as a map, for comparison.
std::map<int32_t, Bytes> rowsOf(const stream::Page& page, uint8_t letter) {
    // A plane missing from the page and a plane without rows both give an empty map, so tests that
    // care about the difference look at the page's plane list.
    const stream::PlaneImage* plane = page.plane(letter);
    return plane == nullptr ? std::map<int32_t, Bytes>{} : plane->rows;
}

TEST(streamDecode, LineRecordPiecesDecodeToTheRowBytes) {
    struct Case {
        const char* name;
        Bytes pieces;
        Bytes row;
    };
    // A control byte up to 0x7F introduces that many plus one literal bytes; from 0x81 up, the
    // next byte repeats 257 minus the control times. So 0x02 copies three bytes, 0xFF repeats
    // twice, 0x81 repeats 128 times, and 0xFC 0x00 gives five zeros.
    const Case cases[] = {
        {"one literal", {0x02, 0x61, 0x62, 0x63}, {0x61, 0x62, 0x63}},
        {"repeat of two", {0xFF, 0x07}, {0x07, 0x07}},
        {"repeat of 128", {0x81, 0x07}, Bytes(128, 0x07)},
        {"literal of 128", Bytes{0x7F} + Bytes(128, 0x05), Bytes(128, 0x05)},
        {"leading zeros then literal", {0xFC, 0x00, 0x00, 0x09}, {0, 0, 0, 0, 0, 0x09}},
        {"one leading zero as a literal", {0x00, 0x00, 0x01, 0x01, 0x02}, {0x00, 0x01, 0x02}},
        {"mixed pieces", {0x00, 0x01, 0xFE, 0x02, 0x00, 0x03}, {0x01, 0x02, 0x02, 0x02, 0x03}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The explicit blank record counts towards the two, leaving fourteen blanks as padding.
        // Blank records must not appear in the row map, so row 0 is the only entry expected.
        const DecodedStream result =
            decode(pageHeader() + planeSet("K") + block(record(c.pieces) + kBlankRecord, 2));
        ASSERT_TRUE(result.ok()) << result.error->describe();
        ASSERT_EQ(result.pages.size(), 1u);
        EXPECT_EQ(rowsOf(result.pages[0], 'K'), (std::map<int32_t, Bytes>{{0, c.row}}));
    }
}

TEST(streamDecode, BlocksLandAtTheirPositionAfterSkipsAndSets) {
    // Block 0 for K only; a skip of 2; block 3 for C M Y K with C and Y sent
    // empty; block 4 for K alone again.
    const Bytes stream = pageHeader() + planeSet("K") + block(record({0x00, 0xAA}), 1) +
                         skip(2) + planeSet("CMYK") + emptyBlock() +
                         block(kBlankRecord + record({0x01, 0x21, 0x22}), 2) + emptyBlock() +
                         block(repeat(kBlankRecord, 15) + record({0xFF, 0x44}), 16) +
                         planeSet("K") + block(record({0x00, 0x55}), 1);
    const DecodedStream result = decode(stream);
    ASSERT_TRUE(result.ok()) << result.error->describe();
    ASSERT_EQ(result.pages.size(), 1u);
    const stream::Page& page = result.pages[0];
    EXPECT_EQ(page.blockHeight, 16);
    // With 16 rows to a block, the last record of block 3 is row 3 * 16 + 15 = 63 and the first of
    // block 4 is row 64.
    EXPECT_EQ(rowsOf(page, 'K'), (std::map<int32_t, Bytes>{
                                     {0, {0xAA}}, {63, {0x44, 0x44}}, {64, {0x55}}}));
    EXPECT_EQ(rowsOf(page, 'M'), (std::map<int32_t, Bytes>{{49, {0x21, 0x22}}}));
    EXPECT_TRUE(rowsOf(page, 'C').empty());
    EXPECT_TRUE(rowsOf(page, 'Y').empty());
    // The height is one past the last inked row, 64, and not the end of block 4, which would be
    // 80.
    EXPECT_EQ(page.height(), 65);
    // Planes come in plane order whatever the order they appeared in.
    ASSERT_EQ(page.planes.size(), 4u);
    EXPECT_EQ(page.planes[0].letter, 'C');
    EXPECT_EQ(page.planes[3].letter, 'K');
    // The four blocks sent under CMYK fill one position and count as one set; with the two K
    // blocks that makes three.
    EXPECT_EQ(page.blockSets, 3u);
    EXPECT_EQ(page.blocksSkipped, 2u);
}

TEST(streamDecode, TenPlaneSetAndLongSkipsAccumulate) {
    const Bytes tenPlanes{'C', 'M', 'Y', 'k', 'H', 0xC3, 0xCD, 0xD9, 0xEB, 0xC8};
    Bytes blocks;
    // Each plane of the set needs its own block, in the order of the letters. Index 8 is the ninth
    // letter, 0xEB, and the other nine are sent empty.
    for (int i = 0; i < 10; ++i) blocks = blocks + (i == 8 ? block(record({0x00, 0x7E}), 1) : emptyBlock());
    const Bytes stream = pageHeader() + skip(32767) + skip(1) + command('L', tenPlanes) + blocks;
    stream::DecodeOptions options;
    // The inked row is 32768 * 16 = 524288, so the row limit has to lie above it.
    options.maxRows = 1'000'000;
    const DecodedStream result = stream::decodeStream(stream, options);
    ASSERT_TRUE(result.ok()) << result.error->describe();
    EXPECT_EQ(rowsOf(result.pages[0], 0xEB), (std::map<int32_t, Bytes>{{32768 * 16, {0x7E}}}));
    EXPECT_EQ(result.pages[0].blocksSkipped, 32768u);
}

TEST(streamDecode, BlockHeightComesFromThePageHeader) {
    // One skipped block of 8 rows puts the record at row 8; a decoder that assumed 16 would report
    // row 16. The block is also padded to 8 records to match its header.
    const DecodedStream result =
        decode(pageHeader(8) + planeSet("k") + skip(1) + block(record({0x00, 0x01}), 1, 8));
    ASSERT_TRUE(result.ok()) << result.error->describe();
    EXPECT_EQ(result.pages[0].blockHeight, 8);
    EXPECT_EQ(rowsOf(result.pages[0], 'k'), (std::map<int32_t, Bytes>{{8, {0x01}}}));
}

// Page splitting under each rule. Rows are given as (page, row) of plane K.
TEST(streamDecode, PagesSplitByTheChosenRule) {
    // Each block inks only its first row, so the row numbers divided by 16 show which block
    // positions a page received.
    const Bytes kRow = record({0x00, 0x01});
    // Form feeds end pages, and a page header is repeated before a page's last
    // block, as in direct mode.
    const Bytes withFeeds = kFormFeed + pageHeader() + planeSet("K") + block(kRow, 1) +
                            pageHeader() + block(kRow, 1) + kFormFeed + kFormFeed +
                            pageHeader() + planeSet("K") + skip(1) + block(kRow, 1) + kFormFeed;
    // No form feeds: each page header after raster starts a page.
    const Bytes withoutFeeds = pageHeader() + pageHeader() + planeSet("K") + block(kRow, 1) +
                               pageHeader() + planeSet("K") + skip(1) + block(kRow, 1);
    // The rule asked for and the rule applied are separate because Auto is resolved from the
    // stream: to form feeds if it has them, otherwise to page headers.
    struct Case {
        const char* name;
        const Bytes* stream;
        PageBreak rule;
        PageBreak applied;
        std::vector<std::vector<int32_t>> rowsPerPage;
    };
    // Feeds before the first header or directly after another feed add no page, and a repeated
    // header keeps both the position and the plane set, giving rows 0 and 16. Split by header, the
    // two opening headers make one page. Held to form feeds, the feedless stream stays one page:
    // block 0, one skipped, then block 2 at row 32.
    const Case cases[] = {
        {"feeds, auto", &withFeeds, PageBreak::Auto, PageBreak::FormFeed, {{0, 16}, {16}}},
        {"feeds, by form feed", &withFeeds, PageBreak::FormFeed, PageBreak::FormFeed, {{0, 16}, {16}}},
        {"no feeds, auto", &withoutFeeds, PageBreak::Auto, PageBreak::Header, {{0}, {16}}},
        {"no feeds, by header", &withoutFeeds, PageBreak::Header, PageBreak::Header, {{0}, {16}}},
        {"no feeds, by form feed", &withoutFeeds, PageBreak::FormFeed, PageBreak::FormFeed, {{0, 32}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedStream result = decode(*c.stream, c.rule);
        ASSERT_TRUE(result.ok()) << result.error->describe();
        EXPECT_EQ(result.pageBreak, c.applied);
        ASSERT_EQ(result.pages.size(), c.rowsPerPage.size());
        for (size_t p = 0; p < c.rowsPerPage.size(); ++p) {
            std::vector<int32_t> rows;
            for (const auto& [row, bytes] : rowsOf(result.pages[p], 'K')) rows.push_back(row);
            EXPECT_EQ(rows, c.rowsPerPage[p]) << "page " << p;
        }
    }
}

TEST(streamDecode, PageRangesCoverTheirCommands) {
    const Bytes page1 = pageHeader() + planeSet("K") + block(record({0x00, 0x01}), 1) + kFormFeed;
    const Bytes page2 = pageHeader() + kFormFeed;  // a page without rows
    // The extra feed at the end follows a finished page, so it neither opens a third page nor
    // extends the second one's range.
    const DecodedStream result = decode(page1 + page2 + kFormFeed);
    ASSERT_TRUE(result.ok()) << result.error->describe();
    ASSERT_EQ(result.pages.size(), 2u);
    EXPECT_EQ(result.pages[0].offset, 0u);
    // The end is exclusive and takes in the closing form feed. The first page is 58 bytes long, so
    // the second, 13 bytes of header commands and feed, runs from 58 to 71.
    EXPECT_EQ(result.pages[0].end, page1.size());
    EXPECT_EQ(result.pages[1].offset, page1.size());
    EXPECT_EQ(result.pages[1].end, page1.size() + page2.size());
    EXPECT_TRUE(result.pages[1].planes.empty());
    EXPECT_EQ(result.pages[1].height(), 0);
}

TEST(streamDecode, FiguresCountCommandsBytesAndInk) {
    // K: row 0 = 00 05 05 (two inked bytes, one decoded zero), row 2 = 07.
    const Bytes kBlock = block(record({0x00, 0x00, 0xFF, 0x05}) + kBlankRecord +
                                   record({0x00, 0x07}), 3);
    const Bytes stream = pageHeader() + planeSet("K") + kBlock + skip(3) + kBlock + kFormFeed;
    const DecodedStream result = decode(stream);
    ASSERT_TRUE(result.ok()) << result.error->describe();
    const stream::Page& page = result.pages[0];
    using stream::CommandKind;
    const auto tally = [&](CommandKind kind) { return page.commands[static_cast<size_t>(kind)]; };
    EXPECT_EQ(tally(CommandKind::PageHeader).count, 1u);
    // The page header helper writes two commands, counted under separate kinds; each has 5 bytes
    // of framing and 1 parameter.
    EXPECT_EQ(tally(CommandKind::PageHeader).bytes, 6u);
    EXPECT_EQ(tally(CommandKind::BlockHeight).bytes, 6u);
    EXPECT_EQ(tally(CommandKind::PlaneSet).bytes, 6u);
    EXPECT_EQ(tally(CommandKind::Skip).count, 1u);
    EXPECT_EQ(tally(CommandKind::RasterBlock).count, 2u);
    EXPECT_EQ(tally(CommandKind::RasterBlock).bytes, 2 * kBlock.size());
    EXPECT_EQ(tally(CommandKind::FormFeed).count, 1u);
    // The page's total must equal the whole stream, 112 bytes, so the skip and the closing form
    // feed are charged to it as well.
    EXPECT_EQ(page.streamBytes(), stream.size());
    EXPECT_EQ(result.commands[static_cast<size_t>(CommandKind::RasterBlock)].count, 2u);
    EXPECT_EQ(page.blockSets, 2u);
    EXPECT_EQ(page.blocksSkipped, 3u);

    const stream::PlaneImage& k = *page.plane('K');
    EXPECT_EQ(k.blocks, 2u);
    EXPECT_EQ(k.streamBytes, 2 * kBlock.size());
    // Two identical blocks double the figures: two inked rows each, three nonzero bytes, and four
    // decoded bytes once the zero at the start of row 0 is included.
    EXPECT_EQ(k.inkedRows, 4u);
    EXPECT_EQ(k.inkedBytes, 6u);
    EXPECT_EQ(k.decodedBytes, 8u);
    EXPECT_EQ(k.widthBytes(), 3u);
    // The second block follows block 0 and three skips, so it is block 4, and its last inked row
    // is 64 + 2 = 66.
    EXPECT_EQ(page.height(), 4 * 16 + 3);
    // The raw size is height times width for the one plane present: 67 rows of 3 bytes, or 201.
    EXPECT_EQ(page.rawPlaneBytes(), uint64_t{67} * 3);
    EXPECT_EQ(k.at(64, 2), 0x05);
    // Reading past a row's end, or in a row that was not stored, yields zero, so callers can treat
    // the plane as a full rectangle.
    EXPECT_EQ(k.at(64, 3), 0x00);
    EXPECT_EQ(k.at(1, 0), 0x00);
}

TEST(streamDecode, PlaneLettersAndSets) {
    EXPECT_TRUE(stream::isPlaneLetter('k'));
    EXPECT_TRUE(stream::isPlaneLetter(0xC8));
    EXPECT_FALSE(stream::isPlaneLetter(0xCB));  // no light K
    EXPECT_FALSE(stream::isPlaneLetter('c'));
    EXPECT_EQ(stream::planeLabel(0xEB), "lk");
    // A byte that is no plane letter is still given a label, its value in hex.
    EXPECT_EQ(stream::planeLabel(0x01), "0x01");
    EXPECT_LT(stream::planeOrder('H'), stream::planeOrder(0xC3));
    // Both sets hold the same two letters, and only K before k is known, so the order of the
    // letters is part of a set's identity.
    const Bytes kk{'K', 'k'}, kK{'k', 'K'};
    EXPECT_TRUE(stream::isKnownPlaneSet(kk));
    EXPECT_FALSE(stream::isKnownPlaneSet(kK));
}

}  // namespace
}  // namespace inkband::test
