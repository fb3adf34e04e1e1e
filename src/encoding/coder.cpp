// Line records and the PackBits run-length coder that fills them.
#include <algorithm>
#include <bit>
#include <cstring>

#include "context/bytescan.h"
#include "encoding/encoding.h"

namespace inkband::detail {
namespace {

constexpr uint8_t kLeadByte = 0x00;
constexpr uint8_t kEndMark = 0x80;
constexpr int kMaxRun = 128;
constexpr int kMaxLiteral = 128;
// A pair that meets a literal of this many bytes starts a new literal.
constexpr int kLiteralFullForPairs = 126;

// Writes into the destination, or only counts when `kWrite` is false: the two
// must never disagree, so they share this one scan.
template <bool kWrite>
class Sink {
public:
    explicit Sink(uint8_t* destination) : out_(destination) {}
    void put(uint8_t byte) {
        if constexpr (kWrite) out_[size_] = byte;
        ++size_;
    }
    void patch(size_t at, uint8_t byte) {
        if constexpr (kWrite) out_[at] = byte;
    }
    size_t size() const { return size_; }

private:
    uint8_t* out_;
    size_t size_ = 0;
};

template <bool kWrite>
uint16_t runCoder(uint8_t* destination, const uint8_t* source, uint16_t count) {
    Sink<kWrite> sink(destination);
    size_t literalHeader = 0;
    int literalLength = 0;  // 0: no literal open
    size_t i = 0;
    while (i < count) {
        const uint8_t c = source[i];
        int run = 1;
        while (i + static_cast<size_t>(run) < count && source[i + static_cast<size_t>(run)] == c)
            ++run;
        i += static_cast<size_t>(run);

        if (literalLength > 0) {
            if (run == 1) {
                sink.put(c);
                ++literalLength;
                sink.patch(literalHeader, static_cast<uint8_t>(literalLength - 1));
                if (literalLength == kMaxLiteral) literalLength = 0;
                continue;
            }
            if (run == 2) {
                if (literalLength >= kLiteralFullForPairs) {
                    literalHeader = sink.size();
                    sink.put(0x01);
                    literalLength = 2;
                } else {
                    literalLength += 2;
                    sink.patch(literalHeader, static_cast<uint8_t>(literalLength - 1));
                }
                sink.put(c);
                sink.put(c);
                continue;
            }
            literalLength = 0;  // a run of three or more closes the literal
        }
        for (; run > kMaxRun; run -= kMaxRun) {
            sink.put(static_cast<uint8_t>(1 - kMaxRun));
            sink.put(c);
        }
        if (run == 1) {
            literalHeader = sink.size();
            sink.put(0x00);
            sink.put(c);
            literalLength = 1;
        } else {
            sink.put(static_cast<uint8_t>(1 - run));
            sink.put(c);
        }
    }
    return static_cast<uint16_t>(sink.size());
}

// Copies n <= kMaxLiteral bytes with a few fixed-size moves, overlapping at the
// end rather than reading or writing past either range.
inline void copyShort(uint8_t* to, const uint8_t* from, size_t n) {
    if (n >= 16) {
        for (size_t k = 0; k + 16 < n; k += 16) std::memcpy(to + k, from + k, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
        for (size_t k = 0; k < n; ++k) to[k] = from[k];
    }
}

// The fast coder works from the row's equal-neighbour bits (see
// equalNeighbourWords). Runs of three or more start where two neighbouring
// bits are set; between them lie only single bytes and pairs (isolated bits),
// and there a literal takes whole stretches at once: only its last two
// positions decide where it ends, by the pair rules.
using EqualBits = const uint64_t*;

bool pairAt(EqualBits equal, size_t t) { return (equal[t >> 6] >> (t & 63)) & 1; }

// Bits of word w where a run of three or more starts.
uint64_t longRunStarts(EqualBits equal, size_t w) {
    return equal[w] & ((equal[w] >> 1) | (equal[w + 1] << 63));
}

// The first position from `from` where a run of three or more starts, or
// `count`. Reads two words past the one holding bit count - 1.
size_t nextLongRun(EqualBits equal, size_t from, size_t count) {
    size_t w = from >> 6;
    const uint64_t here = longRunStarts(equal, w) & (~uint64_t{0} << (from & 63));
    const uint64_t next = longRunStarts(equal, w + 1);
    if ((here | next) != 0) {
        // Mostly the next run starts in this word or the next: pick one
        // without a branch to mispredict.
        const size_t inHere = w * 64 + static_cast<size_t>(std::countr_zero(here));
        const size_t inNext = (w + 1) * 64 + static_cast<size_t>(std::countr_zero(next));
        return here != 0 ? inHere : inNext;
    }
    const size_t lastWord = (count - 1) >> 6;
    for (w += 2; w <= lastWord; ++w)
        if (const uint64_t starts = longRunStarts(equal, w); starts != 0)
            return w * 64 + static_cast<size_t>(std::countr_zero(starts));
    return count;
}

// Bytes in the run that starts at `from`.
size_t runLengthAt(EqualBits equal, size_t from) {
    size_t w = from >> 6;
    const auto shift = static_cast<int>(from & 63);
    auto ones = static_cast<size_t>(std::countr_one(equal[w] >> shift));
    if (ones < static_cast<size_t>(64 - shift)) return ones + 1;
    ones = static_cast<size_t>(64 - shift);
    for (;;) {  // the zero word after the row ends this
        const auto more = static_cast<size_t>(std::countr_one(equal[++w]));
        ones += more;
        if (more < 64) return ones + 1;
    }
}

// Copies n <= kMaxLiteral literal bytes: in whole 32-byte moves into the
// output's slack when the source has kMaxLiteral bytes left, else in
// overlapping moves that stay within both ranges.
inline void copyLiteral(uint8_t* to, const uint8_t* from, size_t n, bool sourceHasRoom) {
    if (sourceHasRoom) {
        // Most stretches are short: one fixed copy, no loop to mispredict.
        std::memcpy(to, from, 32);
        for (size_t k = 32; k < n; k += 32) std::memcpy(to + k, from + k, 32);
    } else {
        copyShort(to, from, n);
    }
}

// The whole coder in one function, its state in locals: stores through the
// output pointer may alias anything, and would otherwise force every member
// back to memory.
uint16_t fastCoder(uint8_t* destination, const uint8_t* source, size_t count) {
    // One more zero word than the scan writes, for nextLongRun's look ahead.
    uint64_t equal[equalNeighbourWordCount(kMaxBlockLength) + 1];
    equalNeighbourWords(source, count, equal);
    equal[count / 64 + 1] = 0;
    uint8_t* o = destination;
    uint8_t* header = destination;  // of the open literal
    int literal = 0;                // bytes in the open literal; 0: none open
    size_t i = 0;
    while (i < count) {
        const size_t runStart = nextLongRun(equal, i, count);
        while (i < runStart) {  // single bytes and pairs
            if (literal == 0) {
                if (pairAt(equal, i)) {  // a pair outside a literal is a repeat piece
                    o[0] = 0xFF;
                    o[1] = source[i];
                    o += 2;
                    i += 2;
                    continue;
                }
                header = o++;
            }
            // Where the open literal would hold kMaxLiteral bytes. A pair may
            // not take it past kMaxLiteral - 1: one that would starts the next.
            const size_t full = i + static_cast<size_t>(kMaxLiteral - literal);
            size_t take = runStart - i;
            if (full <= runStart)
                take = full - i - (pairAt(equal, full - 2) ? 2 : pairAt(equal, full - 1) ? 1 : 0);
            copyLiteral(o, source + i, take, i + kMaxLiteral <= count);
            o += take;
            i += take;
            literal += static_cast<int>(take);
            *header = static_cast<uint8_t>(literal - 1);
            if (i == runStart) break;
            if (literal == kMaxLiteral) {
                literal = 0;
                continue;
            }
            header = o;
            o[0] = 0x01;
            o[1] = source[i];
            o[2] = source[i];
            o += 3;
            literal = 2;
            i += 2;
        }
        if (runStart == count) break;

        // A run of three or more: it closes any literal; a last single byte
        // of it opens one.
        size_t length = runLengthAt(equal, runStart);
        const uint8_t c = source[runStart];
        i = runStart + length;
        for (; length > kMaxRun; length -= kMaxRun) {
            o[0] = static_cast<uint8_t>(1 - kMaxRun);
            o[1] = c;
            o += 2;
        }
        literal = 0;
        if (length == 1) {
            header = o;
            literal = 1;
        }
        o[0] = static_cast<uint8_t>(1 - static_cast<int>(length));
        o[1] = c;
        o += 2;
    }
    return static_cast<uint16_t>(o - destination);
}

// Size of the zero bytes before `firstByte`, coded as repeat pieces.
constexpr int32_t leadingBlankSize(int32_t firstByte) {
    return firstByte <= 0 ? 0 : 2 * ((firstByte + kMaxRun - 1) / kMaxRun);
}

uint8_t* writeLeadingBlanks(uint8_t* p, int32_t firstByte) {
    auto n = static_cast<int16_t>(firstByte);
    for (; n > kMaxRun; n = static_cast<int16_t>(n - kMaxRun)) {
        *p++ = static_cast<uint8_t>(1 - kMaxRun);
        *p++ = 0x00;
    }
    if (firstByte != 0) {
        *p++ = static_cast<uint8_t>(1 - n);
        *p++ = 0x00;
    }
    return p;
}

void addToBlockLength(BufferNode& blockBuffer, int32_t bytes) {
    const auto length = static_cast<uint16_t>(blockLength(blockBuffer) + bytes);
    blockBuffer.data[3] = static_cast<uint8_t>(length & 0xFF);
    blockBuffer.data[4] = static_cast<uint8_t>(length >> 8);
}

}  // namespace

uint16_t encodeRuns(uint8_t* destination, const uint8_t* source, uint16_t count) noexcept {
    return fastCoder(destination, source, count);
}

uint16_t encodeRunsPlain(uint8_t* destination, const uint8_t* source, uint16_t count) noexcept {
    return runCoder<true>(destination, source, count);
}

uint16_t encodedSize(const uint8_t* source, uint16_t count) noexcept {
    return runCoder<false>(nullptr, source, count);
}

uint16_t blockLength(const BufferNode& blockBuffer) noexcept {
    return static_cast<uint16_t>(blockBuffer.data[3] | (blockBuffer.data[4] << 8));
}

void emptyBlock(BufferNode& blockBuffer) noexcept {
    blockBuffer.data[3] = 0;
    blockBuffer.data[4] = 0;
    blockBuffer.cursor = blockBuffer.data + kBlockHeaderSize;
}

int32_t lineRecordSize(const LineExtent& extent, const uint8_t* row,
                       int32_t exactLimit) noexcept {
    if (extent.ink == kBlank) return kBlankRecordSize;
    const int32_t codedCount = extent.lastByte - extent.firstByte + 1;
    const int32_t fixed = 2 + leadingBlankSize(extent.firstByte);
    const int32_t bound = fixed + maxEncodedSize(codedCount);
    if (exactLimit >= 0 && bound <= exactLimit) return bound;
    return fixed + encodedSize(row + extent.firstByte, static_cast<uint16_t>(codedCount));
}

void appendBlankRecords(BufferNode& blockBuffer, int count) noexcept {
    if (count <= 0) return;
    uint8_t* p = blockBuffer.cursor;
    for (int i = 0; i < count; ++i) {
        *p++ = kLeadByte;
        *p++ = kEndMark;
    }
    blockBuffer.cursor = p;
    addToBlockLength(blockBuffer, count * kBlankRecordSize);
}

void appendLineRecord(const LineExtent& extent, BufferNode& blockBuffer,
                      const uint8_t* row) noexcept {
    if (extent.ink == kBlank) {
        appendBlankRecords(blockBuffer, 1);
        return;
    }
    uint8_t* const start = blockBuffer.cursor;
    uint8_t* p = start;
    *p++ = kLeadByte;
    p = writeLeadingBlanks(p, extent.firstByte);
    p += encodeRuns(p, row + extent.firstByte,
                    static_cast<uint16_t>(extent.lastByte - extent.firstByte + 1));
    *p++ = kEndMark;
    blockBuffer.cursor = p;
    addToBlockLength(blockBuffer, static_cast<int32_t>(p - start));
}

}  // namespace inkband::detail
