// Inked spans at pixel granularity, their byte form, and byte extents.
#include <gtest/gtest.h>

#include "intake/intake.h"
#include "support/driver.h"

namespace inkband::detail {
namespace {

using test::Bytes;
using test::hex;

// Checks how ink is found in packed rows at two granularities, pixels and bytes. Tables of hex
// rows feed findInkedSpan and trimToInkedBytes, which narrow a start and a count in place, so both
// are reloaded from the case between the two calls. A random test then holds findInkedSpan against
// a slow scan over each pixel. findByteExtent has its own table because it judges whole bytes of a
// line slot, and the last test covers what zeroBytes may and may not touch.
struct SpanCase {
    const char* bytes;
    int16_t bits, start, count;
    int16_t spanStart, spanCount;              // findInkedSpan
    // The count covers only whole bytes after the one at byteStart. "01 FF FF 80" has ink from
    // pixel 7 to 24, so the two FF bytes count and the partial bytes at both ends go to the edges.
    int16_t byteStart, byteCount;              // trimToInkedBytes
    // edge0 holds the first inked byte with the pixels outside the span cleared. edge1 is used
    // only when the span ends inside a later byte: "00 3F FF" ends on a byte boundary, so its FF
    // is counted as a whole byte and edge1 is 0. A span within one byte needs edge0 alone, as
    // pixels 3 and 4 of "FF" give 0x18.
    uint8_t edge0, edge1;
};

TEST(InkedSpan, FindsSpanAndTrimsEdgeBytes) {
    const SpanCase cases[] = {
        {"01 80", 1, 0, 16, 7, 2, 0, 0, 0x01, 0x80},
        {"01 FF FF 80", 1, 0, 32, 7, 18, 0, 2, 0x01, 0x80},
        {"00 3F FF", 1, 0, 24, 10, 14, 1, 1, 0x3F, 0x00},
        {"FF FF", 1, 3, 10, 3, 10, 0, 0, 0x1F, 0xF8},
        {"FF", 1, 3, 2, 3, 2, 0, 0, 0x18, 0x00},
        {"7F FF", 1, 1, 15, 1, 15, 0, 1, 0x7F, 0x00},
        {"C3 00 00 02", 2, 1, 14, 3, 1, 0, 0, 0x03, 0x00},
        {"00 0C 00", 2, 0, 12, 6, 1, 1, 0, 0x0C, 0x00},
        {"0F F0", 4, 0, 4, 1, 2, 0, 0, 0x0F, 0xF0},
        {"00 DD", 8, 0, 2, 1, 1, 1, 0, 0xDD, 0x00},
        // blank ranges: pixels outside the range never count
        {"30 0C", 2, 2, 3, 2, 0, 0, 0, 0x00, 0x00},
        {"FF 00 00 00 FF", 1, 8, 24, 8, 0, 0, 0, 0x00, 0x00},
    };
    for (const SpanCase& c : cases) {
        const Bytes data = hex(c.bytes);
        int16_t start = c.start, count = c.count;
        ASSERT_EQ(findInkedSpan(data.data(), c.bits, &start, &count), 0) << c.bytes;
        EXPECT_EQ(start, c.spanStart) << c.bytes;
        EXPECT_EQ(count, c.spanCount) << c.bytes;

        start = c.start;
        count = c.count;
        uint8_t edges[2] = {0xEE, 0xEE};
        ASSERT_EQ(trimToInkedBytes(data.data(), c.bits, &start, &count, edges), 0) << c.bytes;
        EXPECT_EQ(start, c.byteStart) << c.bytes;
        EXPECT_EQ(count, c.byteCount) << c.bytes;
        EXPECT_EQ(edges[0], c.edge0) << c.bytes;
        EXPECT_EQ(edges[1], c.edge1) << c.bytes;
    }
}

TEST(InkedSpan, EmptyRangeKeepsStart) {
    const Bytes data = hex("FF");
    int16_t start = 5, count = 0;
    EXPECT_EQ(findInkedSpan(data.data(), 1, &start, &count), 0);
    EXPECT_EQ(start, 5);
    EXPECT_EQ(count, 0);
}

TEST(InkedSpan, RejectsBadRangesUnchanged) {
    const Bytes data(8, 0xFF);
    struct Bad {
        const uint8_t* data;
        int16_t bits, start, count;
    };
    // A start of 32767 with one pixel ends at 32768, which int16_t cannot hold. It has to be
    // refused before the data is read, as the buffer has only 8 bytes.
    const Bad cases[] = {{data.data(), 1, -1, 4}, {data.data(), 1, 0, -1},
                         {data.data(), 1, 32767, 1}, {data.data(), 3, 0, 4},
                         {data.data(), 0, 0, 4}, {nullptr, 1, 0, 4}};
    for (const Bad& c : cases) {
        int16_t start = c.start, count = c.count;
        EXPECT_EQ(findInkedSpan(c.data, c.bits, &start, &count), -1);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(count, c.count);
        uint8_t edges[2] = {0xEE, 0xEE};
        EXPECT_EQ(trimToInkedBytes(c.data, c.bits, &start, &count, edges), -1);
        EXPECT_EQ(start, c.start);
        // Unlike start, the edges do change on a refusal: both come back as 0 and the filler is
        // gone.
        EXPECT_EQ(edges[0] | edges[1], 0);
    }
    int16_t start = 0, count = 4;
    EXPECT_EQ(trimToInkedBytes(data.data(), 1, &start, &count, nullptr), -1);
}

// A brute-force reference: first and last inked pixel of the range. Short
// rows, and long ones whose whole bytes go through the vector scans, with ink
// dense or only here and there.
TEST(InkedSpan, AgreesWithPixelByPixelScan) {
    struct Rows {
        int maxBytes;  // rows of 1 .. maxBytes bytes
        int inkOneIn;  // one byte in this many carries ink (random bits)
        int trials;
    };
    const Rows kinds[] = {{12, 4, 3000}, {160, 2, 1000}, {160, 48, 2000}, {400, 400, 1000}};
    uint32_t state = 12345;
    // The low bits of a congruential generator with a power-of-two modulus repeat quickly, so the
    // draws below shift them out before taking a remainder.
    auto next = [&state] { return state = state * 1103515245u + 12345u; };
    for (const Rows& kind : kinds)
        for (int trial = 0; trial < kind.trials; ++trial) {
            // The remainder binds tighter than the shift, so this is 1 shifted by 0 to 3: 1, 2, 4
            // or 8 bits.
            const int16_t bits = static_cast<int16_t>(1 << (next() >> 8) % 4);
            const int perByte = 8 / bits;
            Bytes data(1 + (next() >> 8) % static_cast<uint32_t>(kind.maxBytes), 0);
            for (uint8_t& b : data)
                b = (next() >> 8) % static_cast<uint32_t>(kind.inkOneIn) == 0 ? static_cast<uint8_t>(next() >> 16) : 0;
            const int pixels = static_cast<int>(data.size()) * perByte;
            const auto start = static_cast<int16_t>((next() >> 8) % static_cast<uint32_t>(pixels));
            const auto count = static_cast<int16_t>((next() >> 8) % static_cast<uint32_t>(pixels - start + 1));
            int first = -1, last = -1;
            for (int p = start; p < start + count; ++p) {
                // Pixels are packed from the high bits down. With 2 bits, pixel 5 is the second
                // pixel of byte 1 and is shifted right by 8 - 2 * 2 = 4.
                const int value = (data[static_cast<size_t>(p / perByte)] >> (8 - bits * (p % perByte + 1))) &
                                  ((1 << bits) - 1);
                if (value != 0) {
                    if (first < 0) first = p;
                    last = p;
                }
            }
            int16_t s = start, c = count;
            ASSERT_EQ(findInkedSpan(data.data(), bits, &s, &c), 0);
            if (first < 0) {
                EXPECT_EQ(c, 0) << kind.maxBytes << " trial " << trial;
                EXPECT_EQ(s, start) << kind.maxBytes << " trial " << trial;
            } else {
                EXPECT_EQ(s, first) << kind.maxBytes << " trial " << trial;
                EXPECT_EQ(c, last - first + 1) << kind.maxBytes << " trial " << trial;
            }
        }
}

struct ExtentCase {
    const char* name;
    const char* bytes;
    // bitsShift turns a pixel number into a byte number: 3 for 1-bit pixels, 1 for 4-bit ones. The
    // live range ends before width - rightMargin, so 40 - 5 = 35 pixels reach into byte 4.
    int16_t width, start, rightMargin, bitsShift;
    RowInk ink;
    int32_t firstByte, lastByte;
};

// The live range is widened to whole bytes. In "80 00" the live pixels are 2 and 3, yet the ink at
// pixel 0 counts because it shares byte 0 with them.
TEST(ByteExtent, FindsFirstAndLastInkedByteOfLiveRange) {
    const ExtentCase cases[] = {
        {"live bytes 0..4", "00 00 10 00 04", 40, 3, 5, 3, kInked, 2, 4},
        {"all zero", "00 00 00 00 00", 40, 3, 5, 3, kBlank, 0, 0},
        {"start equals width", "FF FF", 16, 16, 0, 3, kBlank, 0, 0},
        {"empty byte range", "FF FF", 10, 8, 3, 3, kBlank, 0, 0},
        {"whole bytes count", "80 00", 16, 2, 12, 3, kInked, 0, 0},
        {"byte after live range unread", "00 00 FF", 16, 0, 0, 3, kBlank, 0, 0},
        {"4 bits", "00 01 00 20", 8, 0, 0, 1, kInked, 1, 3},
        {"negative start reads as blank", "FF", 8, -8, 0, 3, kBlank, 0, 0},
    };
    for (const ExtentCase& c : cases) {
        const Bytes data = hex(c.bytes);
        const LineSlot slot{data.data(), c.width, c.start, c.rightMargin};
        // Starting from -1 shows that a blank result writes 0 to both.
        int32_t first = -1, last = -1;
        EXPECT_EQ(findByteExtent(slot, c.bitsShift, &first, &last), c.ink) << c.name;
        EXPECT_EQ(first, c.firstByte) << c.name;
        EXPECT_EQ(last, c.lastByte) << c.name;
    }
    int32_t first = -1, last = -1;
    EXPECT_EQ(findByteExtent(LineSlot{nullptr, 16, 0, 0}, 3, &first, &last), kBlank);
    EXPECT_EQ(first + last, 0);
}

TEST(ZeroBytes, ClearsExactlyTheRange) {
    Bytes buffer(12, 0xAA);
    zeroBytes(buffer.data() + 1, 4);
    EXPECT_EQ(buffer, hex("AA 00 00 00 00 AA AA AA AA AA AA AA"));
    // A zero or negative length and a null pointer must do nothing; byte 0 still holding 0xAA
    // shows it.
    zeroBytes(buffer.data(), 0);
    zeroBytes(buffer.data(), -3);
    zeroBytes(nullptr, 4);
    EXPECT_EQ(buffer[0], 0xAA);
}

}  // namespace
}  // namespace inkband::detail
