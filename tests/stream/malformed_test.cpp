// Malformed streams: each is refused with the offset of the fault and a
// message that says what was expected.
#include <gtest/gtest.h>

#include "builder.h"
#include "stream/stream.h"

namespace inkband::test {
namespace {

// Each command is ESC, '(', a letter and a two-byte length, low byte first, then its parameters.
// Both header commands carry one parameter, so they take 5 + 1 bytes each.
constexpr size_t kHeaderSize = 12;      // ESC ( I and ESC ( J
constexpr size_t kOnePlaneSetSize = 6;  // ESC ( L with one letter
// Offset of the first byte after a page header and the set K: 12 + 6 = 18.
constexpr size_t kAfterKSet = kHeaderSize + kOnePlaneSetSize;
constexpr size_t kBlockHeader = 5;
// 5 header bytes, a 4-byte inked record and 15 blank records of 2 bytes: 5 + 4 + 30 = 39. A change
// to either record's size must be carried over here, since expected offsets are built on it.
constexpr size_t kInkedBlockSize = 39;  // block(kInkedRecord, 1)

// One stream and the first fault the decoder must report in it. The offset counts from the start
// of the stream, and the message is matched as a substring, so it needs only the telling words.
struct Malformed {
    const char* name;
    Bytes stream;
    size_t offset;
    const char* message;  // a part of the expected message
    stream::DecodeOptions options{};
};

// Lowers the decoder's limits so that a few bytes can pass them. With 40 rows allowed, a skip of 2
// blocks and one more block make 48 rows; with 4 bytes a row, the repeat piece 0xFC gives 257 -
// 252 = 5. The last limit counts 64 bytes on top of each row's data, so 3 rows of 4 bytes come to
// 204, over 200.
stream::DecodeOptions withLimits(int64_t rows, int64_t rowBytes, int64_t totalBytes) {
    stream::DecodeOptions options;
    options.maxRows = rows;
    options.maxRowBytes = rowBytes;
    options.maxTotalBytes = totalBytes;
    return options;
}

// The piece 0x00 0x01 is a literal of one byte, as a literal's count byte is one less than its
// length. The lead byte and end mark bring the record to 4 bytes.
const Bytes kInkedRecord = record({0x00, 0x01});

// The offset points at the part that is wrong, which is not always the start of a command. A bad
// parameter value is reported at the parameter, 5 bytes into its command, a bad length at the
// length field, 3 bytes in, and a wrong parameter count at the ESC. Inside a block, 15 blank
// records take 30 bytes, so a faulty sixteenth record starts 30 past the block header and its
// first piece is at 31. Something missing at the end of the stream is reported at the stream's
// size.
std::vector<Malformed> malformedStreams() {
    // Ends at kAfterKSet, so whatever a case appends begins at offset 18.
    const Bytes start = pageHeader() + planeSet("K");
    return {
        // Framing.
        {"byte outside any command", pageHeader() + Bytes{0x41}, kHeaderSize, "expected ESC"},
        {"ESC without (", Bytes{0x1B, 0x29, 'I', 0x01, 0x00, 0x01}, 1, "expected '('"},
        {"unknown command", command('Z', {}), 2, "unknown command ESC ( 'Z'"},
        {"truncated command header", pageHeader() + Bytes{0x1B, 0x28, 'F', 0x00}, kHeaderSize,
         "truncated command"},
        {"parameter length past the end", start + Bytes{0x1B, 0x28, 'F', 0x10, 0x00, 0x00, 0x80},
         kAfterKSet + 3, "runs past the end"},
        // Page header.
        {"page header with another parameter", command('I', {0x02}) + command('J', {16}), 0,
         "ESC ( I"},
        {"page header not followed by block height", command('I', {0x01}) + planeSet("K"), 6,
         "expected ESC ( J"},
        {"stream ends after ESC ( I", command('I', {0x01}), 6, "ESC ( J"},
        {"block height alone", command('J', {16}), 0, "without the ESC ( I"},
        {"block height zero", pageHeader(0), 6, "non-zero"},
        {"block height changes within a page",
         start + block(kInkedRecord, 1) + pageHeader(8) + kFormFeed, kAfterKSet + kInkedBlockSize + 6,
         "changes from 16 to 8"},
        // Plane sets and skips.
        {"no plane letter", pageHeader() + command('L', {'C', 'X'}), kHeaderSize + 6,
         "no plane letter"},
        {"unknown plane set", pageHeader() + planeSet("CM"), kHeaderSize, "\"CM\""},
        {"skip with one byte", pageHeader() + command('e', {0x01}), kHeaderSize, "2 parameter bytes"},
        {"skip of zero", pageHeader() + skip(0), kHeaderSize + 5, "skip count 0"},
        {"skip beyond 32767", pageHeader() + skip(0x8000), kHeaderSize + 5, "32768"},
        // Blocks and their plane sets.
        {"block before any plane set", pageHeader() + block(kInkedRecord, 1), kHeaderSize,
         "before any plane set"},
        {"plane set is the previous page's",
         start + block(kInkedRecord, 1) + pageHeader() + block(kInkedRecord, 1),
         kAfterKSet + kInkedBlockSize + kHeaderSize, "before any plane set"},
        {"block before any block height", planeSet("K") + block(kInkedRecord, 1),
         kOnePlaneSetSize, "block height"},
        {"set interrupted by a skip",
         pageHeader() + planeSet("CMYK") + emptyBlock() + emptyBlock() + skip(1),
         kHeaderSize + 9 + 10, "expected the raster block of plane Y"},
        {"set interrupted by a page header",
         pageHeader() + planeSet("Kk") + block(kInkedRecord, 1) + pageHeader(),
         kHeaderSize + 7 + kInkedBlockSize, "expected the raster block of plane k"},
        {"stream ends inside a set", pageHeader() + planeSet("CMYK") + emptyBlock(),
         kHeaderSize + 9 + 5, "stream ends in the middle of plane set"},
        // Line records.
        {"record without lead byte", start + command('F', Bytes{0x01, 0x80} + repeat(kBlankRecord, 15)),
         kAfterKSet + kBlockHeader, "lead byte"},
        {"record without end mark", start + command('F', repeat(kBlankRecord, 15) + Bytes{0x00, 0x00, 0x05}),
         kAfterKSet + kBlockHeader + 30, "no end mark"},
        {"literal piece past its block", start + command('F', repeat(kBlankRecord, 15) + Bytes{0x00, 0x05, 0x01, 0x02}),
         kAfterKSet + kBlockHeader + 31, "needs 6 bytes, only 2"},
        {"repeat piece past its block", start + command('F', repeat(kBlankRecord, 15) + Bytes{0x00, 0xFE}),
         kAfterKSet + kBlockHeader + 31, "needs 1 bytes, only 0"},
        {"block with 15 records", start + command('F', repeat(kBlankRecord, 15)),
         kAfterKSet + kBlockHeader + 30, "after 15 line records, expected 16"},
        {"block with 17 records", start + command('F', repeat(kBlankRecord, 17)),
         kAfterKSet + kBlockHeader + 32, "more than 16 line records"},
        // Limits.
        {"page too tall", start + skip(2) + block(kInkedRecord, 1), kAfterKSet + 7,
         "taller than 40 rows", withLimits(40, 64, 1024)},
        {"row too wide", start + block(record({0xFC, 0x01}), 1), kAfterKSet + kBlockHeader + 1,
         "wider than 4 bytes", withLimits(40, 4, 1024)},
        {"too many decoded bytes", start + block(repeat(record({0xFD, 0x01}), 3), 3), kAfterKSet,
         "exceed 200 bytes", withLimits(40, 64, 200)},  // 3 rows of 4 bytes and 64 for each
    };
}

TEST(streamMalformed, EachFaultIsReportedAtItsOffset) {
    for (const Malformed& c : malformedStreams()) {
        SCOPED_TRACE(c.name);
        const stream::DecodedStream result = stream::decodeStream(c.stream, c.options);
        // Must be fatal, because the next lines dereference the error; one accepted stream
        // therefore ends the loop and the later cases don't run.
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->offset, c.offset) << result.error->describe();
        EXPECT_NE(result.error->message.find(c.message), std::string::npos)
            << result.error->describe();
    }
}

// A fault ends decoding without a page, but the pages finished before it stay.
TEST(streamMalformed, PagesBeforeTheFaultAreKept) {
    // The form feed finishes this page, so the fault that follows falls in a second one.
    const Bytes good = pageHeader() + planeSet("K") + block(kInkedRecord, 1) + kFormFeed;
    const stream::DecodedStream result = stream::decodeStream(good + pageHeader() + Bytes{0x00});
    ASSERT_FALSE(result.ok());
    // The second page's header is read without complaint, and the stray 0x00 right after it is the
    // fault.
    EXPECT_EQ(result.error->offset, good.size() + kHeaderSize);
    ASSERT_EQ(result.pages.size(), 1u);
    // Only the inked row has an entry; the block's 15 blank records leave none.
    EXPECT_EQ(result.pages[0].plane('K')->rows.size(), 1u);
}

// Every cut of a valid stream either decodes or fails cleanly within it.
TEST(streamMalformed, EveryTruncationFailsWithinTheStream) {
    // Mixes a full set with empty blocks, a literal of 3 bytes, a repeat of 4, a skip and a second
    // set, so the cuts fall inside headers, parameters, pieces and unfinished sets.
    const Bytes full = pageHeader() + planeSet("CMYK") + emptyBlock() +
                       block(record({0x02, 1, 2, 3, 0xFD, 4}), 1) + emptyBlock() + emptyBlock() +
                       skip(5) + planeSet("K") + block(kInkedRecord, 1);
    for (size_t cut = 1; cut < full.size(); ++cut) {
        const Bytes head(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        const stream::DecodedStream result = stream::decodeStream(head);
        if (!result.ok()) {
            // The offset may equal the cut, since a set left unfinished is reported at the end of
            // the stream.
            EXPECT_LE(result.error->offset, cut) << "cut " << cut;
        }
    }
    EXPECT_TRUE(stream::decodeStream(full).ok());
}

TEST(streamMalformed, ErrorsDescribeTheirOffset) {
    const stream::DecodeError error{300, "something"};
    // The offset is given in decimal and in lower-case hex without padding: 300 = 1 * 256 + 2 * 16
    // + 12.
    EXPECT_EQ(error.describe(), "offset 300 (0x12c): something");
}

}  // namespace
}  // namespace inkband::test
