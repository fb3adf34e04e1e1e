// The run-length coder and line records, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "encoding/encoding.h"
#include "support/driver.h"
#include "support/kernels.h"
#include "support/seed.h"

namespace inkband::detail {
namespace {

using test::Bytes;
using test::hex;
using test::operator+;

Bytes repeat(uint8_t value, size_t count) { return Bytes(count, value); }

// `count` bytes with no two neighbours equal, starting at `first`.
Bytes unlike(size_t count, uint8_t first = 1) {
    Bytes bytes(count);
    // Values stay within `first` to `first` + 199, so with the default they run from 1 to 200.
    // Bytes such as F0 or EE appended by the tests then can't match the last one and lengthen a
    // run by accident.
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i % 200);
    return bytes;
}

// Exactly the room encodeRuns may use, so that a write past it trips the sanitizer.
Bytes encode(const Bytes& source) {
    Bytes out(static_cast<size_t>(maxEncodedSize(static_cast<int32_t>(source.size())) + kCoderSlack));
    // The coder runs while `out` still has its full room; the resize then cuts it to the size
    // returned. Lengths pass as 16 bits, so a source must stay below 65536 bytes.
    out.resize(encodeRuns(out.data(), source.data(), static_cast<uint16_t>(source.size())));
    return out;
}

struct CoderCase {
    const char* name;
    Bytes source;
    Bytes expected;
};

TEST(EncodeRuns, CodesEachCaseExactly) {
    // A header below 80 announces header + 1 literal bytes; a higher one repeats the next byte 257
    // - header times, so FE is a run of three and 81 the longest, 128. A pair becomes a run when
    // it starts a piece but joins a literal already open, while three equal bytes close the
    // literal. What a long run leaves over is coded afresh: the 129th 07 opens a literal that
    // takes in the 08.
    const CoderCase cases[] = {
        {"single", hex("01"), hex("00 01")},
        {"pair", hex("01 01"), hex("FF 01")},
        {"triple", hex("01 01 01"), hex("FE 01")},
        {"empty", {}, {}},
        {"two unlike", hex("01 02"), hex("01 01 02")},
        {"pair joins literal", hex("01 02 02"), hex("02 01 02 02")},
        {"run closes literal", hex("01 02 02 02 03"), hex("00 01 FE 02 00 03")},
        {"pair first is a repeat", hex("02 02 01"), hex("FF 02 00 01")},
        {"pair after literal", hex("02 02 01 03 03"), hex("FF 02 02 01 03 03")},
        {"text", Bytes{'a', 'b', 'c'}, hex("02 61 62 63")},
        {"run of 128", repeat(7, 128), hex("81 07")},
        {"run of 129", repeat(7, 129), hex("81 07 00 07")},
        {"run of 130", repeat(7, 130), hex("81 07 FF 07")},
        {"run of 256", repeat(7, 256), hex("81 07 81 07")},
        {"run of 257", repeat(7, 257), hex("81 07 81 07 00 07")},
        {"remainder opens literal", repeat(7, 129) + hex("08"), hex("81 07 01 07 08")},
    };
    for (const CoderCase& c : cases) EXPECT_EQ(encode(c.source), c.expected) << c.name;
}

TEST(EncodeRuns, LiteralLimits) {
    struct LimitCase {
        const char* name;
        Bytes source;
        std::vector<uint8_t> headers;  // header bytes of the pieces, in order
        size_t size;
    };
    // A literal takes in a pair only up to 127 bytes: 125 + 2 gives the header 7E. With 126 the
    // pair would make 128, so the literal closes at 126 (7D) and the pair opens a literal of its
    // own (01). After 128 unlike bytes the literal is already full, so the pair starts a piece and
    // becomes the run FF.
    const LimitCase cases[] = {
        {"128 unlike", unlike(128), {0x7F}, 129},
        {"129 unlike", unlike(129), {0x7F, 0x00}, 131},
        {"125 then pair", unlike(125) + hex("F0 F0"), {0x7E}, 128},
        {"126 then pair", unlike(126) + hex("F0 F0"), {0x7D, 0x01}, 130},
        {"127 then pair", unlike(127) + hex("F0 F0"), {0x7E, 0x01}, 131},
        {"128 then pair", unlike(128) + hex("F0 F0"), {0x7F, 0xFF}, 131},
    };
    for (const LimitCase& c : cases) {
        const Bytes out = encode(c.source);
        ASSERT_EQ(out.size(), c.size) << c.name;
        // Walk the pieces and compare their headers.
        std::vector<uint8_t> headers;
        for (size_t i = 0; i < out.size();) {
            headers.push_back(out[i]);
            // A literal piece takes its header plus header + 1 bytes, so 7F moves on by 129; a run
            // takes two bytes.
            i += out[i] < 0x80 ? out[i] + 2u : 2u;
        }
        EXPECT_EQ(headers, c.headers) << c.name;
    }
}

TEST(EncodeRuns, WorstCaseReachesTheBound) {
    // One byte, then 200 pairs each unlike its neighbours: literals of 127,
    // 126, 126 and 22 bytes.
    Bytes source{0x01};
    // The pairs have values 2 to 101 and wrap from 101 to 2, so no two neighbouring pairs merge
    // into a longer run.
    for (int i = 0; i < 200; ++i) source = source + Bytes(2, static_cast<uint8_t>(2 + i % 100));
    const Bytes out = encode(source);
    // 401 source bytes plus four literal headers. The lone first byte opens a literal, so the
    // pairs join it instead of becoming runs: 1 + 63 * 2 = 127. The next two literals stop at 63
    // pairs, 126 bytes, because another pair would make 128.
    EXPECT_EQ(out.size(), 405u);
    EXPECT_EQ(static_cast<int32_t>(out.size()), maxEncodedSize(401));
    EXPECT_EQ(out[0], 0x7E);
    EXPECT_EQ(out[128], 0x7D);
}

// Decodes PackBits pieces until `end` (test-side reference).
Bytes unpack(const Bytes& coded) {
    Bytes out;
    for (size_t i = 0; i < coded.size();) {
        const uint8_t h = coded[i++];
        if (h < 0x80) {
            out.insert(out.end(), coded.begin() + static_cast<long>(i),
                       coded.begin() + static_cast<long>(i + h + 1));
            i += h + 1u;
        } else {
            // FF gives two copies and 81 gives 128.
            out.insert(out.end(), static_cast<size_t>(257 - h), coded[i++]);
        }
    }
    return out;
}

TEST(EncodeRuns, RandomRowsRoundTripWithinTheBound) {
    std::mt19937 rng(test::seed());
    for (int trial = 0; trial < 2000; ++trial) {
        // Lengths run from 0 to 699, so empty rows occur too. With an alphabet of one value the
        // whole row is a single run.
        Bytes source(rng() % 700);
        const unsigned alphabet = 1 + rng() % 4;  // few values: long runs and pairs
        for (uint8_t& b : source) b = static_cast<uint8_t>(rng() % alphabet);
        const Bytes out = encode(source);
        ASSERT_EQ(unpack(out), source);
        ASSERT_LE(static_cast<int32_t>(out.size()), maxEncodedSize(static_cast<int32_t>(source.size())));
        // encodedSize works from the source alone and has to agree exactly with what the coder
        // wrote.
        ASSERT_EQ(encodedSize(source.data(), static_cast<uint16_t>(source.size())), out.size());
        for (size_t i = 0; i < out.size(); i += out[i] < 0x80 ? out[i] + 2u : 2u)
            ASSERT_NE(out[i], 0x80) << "the coder never writes the end mark as a header";
    }
}

Bytes encodePlain(const Bytes& source) {
    // One byte beyond the bound, where encode() adds kCoderSlack: the plain coder gets by without
    // the fast coder's extra room.
    Bytes out(static_cast<size_t>(maxEncodedSize(static_cast<int32_t>(source.size()))) + 1);
    out.resize(encodeRunsPlain(out.data(), source.data(), static_cast<uint16_t>(source.size())));
    return out;
}

// The fast coder against the byte-at-a-time one, around every length where
// the coding changes: runs of 0 to 3, 126 to 130 and 255 to 258 bytes between
// literal stretches of the same lengths, at every offset within a 64-byte scan
// window.
TEST(EncodeRuns, FastCoderMatchesThePlainOneAtBoundaries) {
    const int lengths[] = {0, 1, 2, 3, 63, 64, 65, 125, 126, 127, 128, 129, 130, 255, 256, 257, 258};
    int compared = 0;
    // `lead` moves the stretches after it to different offsets, on both sides of a 64-byte edge.
    for (int lead : {0, 1, 31, 63, 64, 65})
        for (int literal : lengths)
            for (int run : lengths) {
                // 0xEE is 238, outside the values unlike() gives here, so the run has exactly the
                // length asked for. The short tails, literal % 7 unlike bytes and run % 5 zeros,
                // make the coder leave the run in different ways.
                Bytes source = unlike(static_cast<size_t>(lead), 50) + unlike(static_cast<size_t>(literal), 1) +
                               repeat(0xEE, static_cast<size_t>(run)) + unlike(static_cast<size_t>(literal % 7), 9) +
                               repeat(0x00, static_cast<size_t>(run % 5));
                ASSERT_EQ(encode(source), encodePlain(source))
                    << "lead " << lead << " literal " << literal << " run " << run;
                ++compared;
            }
    EXPECT_GT(compared, 0);
}

// Random rows of runs, pairs and noise, like dithered and photo rows, and of
// single bytes and pairs only, which end literals at every length the pair
// rules care about; under every set of byte-scan kernels.
TEST(EncodeRuns, FastCoderMatchesThePlainOneOnRandomRows) {
    const uint32_t seed = test::seed();
    test::forEachByteScanKernel([seed] {
        // Seeded anew inside the callback, so that each kernel set codes the same rows.
        std::mt19937 rng(seed);
        for (int trial = 0; trial < 3000; ++trial) {
            Bytes source(rng() % 1500);
            for (size_t i = 0; i < source.size();) {
                // Stretches are 1 to 4 or 1 to 300 bytes long, cut to what is left so that
                // source[i + k] stays inside the row.
                const size_t length = std::min<size_t>(source.size() - i, 1 + rng() % (rng() % 2 ? 4 : 300));
                const auto kind = static_cast<unsigned>(rng() % 4);
                const auto value = static_cast<uint8_t>(rng());
                for (size_t k = 0; k < length; ++k) {
                    if (kind == 0) source[i + k] = value;
                    else if (kind == 1) source[i + k] = static_cast<uint8_t>(rng() % 3);
                    else if (kind == 2) source[i + k] = static_cast<uint8_t>(rng());
                    else {  // repeat the byte before only where that makes a pair, not three
                        const size_t at = i + k;
                        // Holds when there is a byte before and it doesn't already repeat the one
                        // before it. After 05 06 the 06 may be copied; after 05 05 it may not.
                        // Otherwise value + k moves on with k, which keeps neighbours within the
                        // stretch apart.
                        const bool pairs = at >= 1 && !(at >= 2 && source[at - 1] == source[at - 2]);
                        source[at] = pairs && rng() % 3 == 0 ? source[at - 1] : static_cast<uint8_t>(value + k);
                    }
                }
                i += length;
            }
            ASSERT_EQ(encode(source), encodePlain(source)) << "trial " << trial;
        }
    });
}

// A block buffer primed with the empty block command and a given length.
struct Block {
    // 70000 bytes hold the five command bytes and as many record bytes as the 16-bit length can
    // count. `node` points into `storage`, so a copied Block would still write into the first
    // one's memory.
    explicit Block(uint16_t length = 0) : storage(70000) {
        node.data = storage.data();
        node.capacity = static_cast<int32_t>(storage.size());
        std::memcpy(node.data, kEmptyBlockCommand.data(), 5);
        // The length is stored low byte first at offsets 3 and 4. It can be preset without records
        // behind it, which lets a case start just below a carry.
        node.data[3] = static_cast<uint8_t>(length & 0xFF);
        node.data[4] = static_cast<uint8_t>(length >> 8);
        node.cursor = node.data + 5;
    }
    Bytes records() const { return Bytes(node.data + 5, node.cursor); }
    Bytes storage;
    BufferNode node{};
};

TEST(AppendLineRecord, WritesRecordsAndRaisesTheLength) {
    struct RecordCase {
        const char* name;
        LineExtent extent;
        Bytes row;
        uint16_t lengthBefore;
        Bytes record;
        uint16_t lengthAfter;
    };
    // Leading blank bytes form a piece of their own, even a single one: row 00 09 gives 00, then
    // 00 00 for the zero, 00 09 for the ink, and 80. With five, the piece is FC 00, as 257 - 252 =
    // 5. In the last case 8 record bytes raise 01FE to 0206, so the high byte has to change too.
    const RecordCase cases[] = {
        {"blank", {0, 0, 0, 0, kBlank}, {}, 5, hex("00 80"), 7},
        {"inked from byte 0", {0, 3, 0, 0, kInked}, hex("01 02 02 03"), 0,
         hex("00 03 01 02 02 03 80"), 7},
        {"one leading blank byte", {1, 1, 0, 0, kInked}, hex("00 09"), 0, hex("00 00 00 00 09 80"), 6},
        {"two leading", {2, 2, 0, 0, kInked}, hex("00 00 09"), 0, hex("00 FF 00 00 09 80"), 6},
        {"five leading", {5, 5, 0, 0, kInked}, hex("00 00 00 00 00 09"), 0,
         hex("00 FC 00 00 09 80"), 6},
        {"three leading", {3, 3, 0, 0, kInked}, hex("00 00 00 07"), 0, hex("00 FE 00 00 07 80"), 6},
        {"carry into high byte", {0, 4, 0, 0, kInked}, hex("01 02 03 04 05"), 0x01FE,
         hex("00 04 01 02 03 04 05 80"), 0x0206},
    };
    for (const RecordCase& c : cases) {
        Block block(c.lengthBefore);
        appendLineRecord(c.extent, block.node, c.row.data());
        EXPECT_EQ(block.records(), c.record) << c.name;
        EXPECT_EQ(blockLength(block.node), c.lengthAfter) << c.name;
        // The size worked out beforehand must equal the bytes appended above, blank rows included.
        EXPECT_EQ(lineRecordSize(c.extent, c.row.data(), -1), static_cast<int32_t>(c.record.size()))
            << c.name;
    }
}

TEST(AppendLineRecord, LeadingBlankPieces) {
    // Blanks are cut into runs of 128 (81 00) and a rest: 300 = 128 + 128 + 44, and 257 - 44 = 213
    // is D5. A rest of one, as with 129 or 257, becomes the one-byte literal 00 00.
    const std::pair<int32_t, const char*> cases[] = {
        {127, "82 00"}, {128, "81 00"}, {129, "81 00 00 00"}, {256, "81 00 81 00"},
        {257, "81 00 81 00 00 00"}, {300, "81 00 81 00 D5 00"},
        {400, "81 00 81 00 81 00 F1 00"},
    };
    for (const auto& [firstByte, pieces] : cases) {
        Bytes row(static_cast<size_t>(firstByte) + 1, 0xAA);  // leading bytes are coded as zeros
        Block block;
        appendLineRecord({firstByte, firstByte, 0, 0, kInked}, block.node, row.data());
        EXPECT_EQ(block.records(), hex("00") + hex(pieces) + hex("00 AA 80")) << firstByte;
    }
}

TEST(AppendLineRecord, FullBlockLengthMatchesFirstRecordAtOffset3) {
    // The length is always read and written at offsets 3 and 4, however many
    // records came before.
    Block block;
    const Bytes row = hex("05 06 07");
    for (int i = 0; i < 16; ++i) appendLineRecord({0, 2, 0, 0, kInked}, block.node, row.data());
    // Three unlike bytes make a 6-byte record: 00, the header 02, the bytes, and 80. Sixteen of
    // them are 96 bytes.
    EXPECT_EQ(blockLength(block.node), 16 * 6);
    EXPECT_EQ(block.records().size(), 96u);
}

}  // namespace
}  // namespace inkband::detail
