// Line records and the PackBits run-length coder that fills them.
#include <algorithm>
#include <bit>
#include <cstring>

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

// The fast coder: the same bytes as runCoder, from the row's equal-neighbour
// bits. Runs of three or more are where two neighbouring bits are set; between
// them lie only single bytes and pairs (isolated bits), and there a literal
// can take whole stretches at once: only its last two positions decide where
// it ends, by the pair rules.
class FastCoder {
public:
    FastCoder(uint8_t* destination, const uint8_t* source, size_t count)
        : dst_(destination), src_(source), count_(count) {
        equalNeighbourWords(source, count, equal_);
    }

    uint16_t run() {
        size_t i = 0;
        while (i < count_) {
            const size_t runStart = nextLongRun(i);
            appendShortTokens(i, runStart);
            if (runStart == count_) break;
            const size_t length = runLengthAt(runStart);
            appendLongRun(src_[runStart], length);
            i = runStart + length;
        }
        return static_cast<uint16_t>(out_);
    }

private:
    bool pairAt(size_t t) const { return (equal_[t >> 6] >> (t & 63)) & 1; }

    // Bits of word w where a run of three or more starts.
    uint64_t longRunStarts(size_t w) const {
        return equal_[w] & ((equal_[w] >> 1) | (equal_[w + 1] << 63));
    }

    // The first position from `from` where a run of three or more starts, or
    // count_.
    size_t nextLongRun(size_t from) const {
        const size_t lastWord = (count_ - 1) >> 6;
        size_t w = from >> 6;
        uint64_t starts = longRunStarts(w) & (~uint64_t{0} << (from & 63));
        while (starts == 0) {
            if (++w > lastWord) return count_;
            starts = longRunStarts(w);
        }
        return w * 64 + static_cast<size_t>(std::countr_zero(starts));
    }

    // Bytes in the run that starts at `from`.
    size_t runLengthAt(size_t from) const {
        size_t w = from >> 6;
        const auto shift = static_cast<int>(from & 63);
        auto ones = static_cast<size_t>(std::countr_one(equal_[w] >> shift));
        if (ones < static_cast<size_t>(64 - shift)) return ones + 1;
        ones = static_cast<size_t>(64 - shift);
        for (;;) {  // the zero word after the row ends this
            const auto more = static_cast<size_t>(std::countr_one(equal_[++w]));
            ones += more;
            if (more < 64) return ones + 1;
        }
    }

    // The single bytes and pairs of source[i .. end).
    void appendShortTokens(size_t i, size_t end) {
        while (i < end) {
            if (literal_ == 0) {
                if (pairAt(i)) {  // a pair outside a literal is a repeat piece
                    put(0xFF);
                    put(src_[i]);
                    i += 2;
                    continue;
                }
                header_ = out_++;
            }
            // Where the open literal would hold kMaxLiteral bytes.
            const size_t full = i + static_cast<size_t>(kMaxLiteral - literal_);
            if (full > end) {  // the stretch ends first, and all of it fits
                appendLiteralBytes(i, end - i);
                return;
            }
            // A pair may not take a literal past kMaxLiteral - 1 bytes: one that
            // would starts the next literal.
            size_t take = full - i;
            if (pairAt(full - 2))
                take -= 2;
            else if (pairAt(full - 1))
                take -= 1;
            appendLiteralBytes(i, take);
            i += take;
            if (literal_ == kMaxLiteral) {
                literal_ = 0;
                continue;
            }
            header_ = out_;
            put(0x01);
            put(src_[i]);
            put(src_[i]);
            literal_ = 2;
            i += 2;
        }
    }

    void appendLiteralBytes(size_t from, size_t n) {
        // Whole vectors, over-copying into the output's slack, unless that
        // would read past the source.
        if (from + kMaxLiteral <= count_) {
            for (size_t k = 0; k < n; k += 16) std::memcpy(dst_ + out_ + k, src_ + from + k, 16);
        } else {
            copyShort(dst_ + out_, src_ + from, n);
        }
        out_ += n;
        literal_ += static_cast<int>(n);
        dst_[header_] = static_cast<uint8_t>(literal_ - 1);
    }

    // A run of three or more: it closes any literal; a last single byte of it
    // opens one.
    void appendLongRun(uint8_t c, size_t length) {
        for (; length > kMaxRun; length -= kMaxRun) {
            put(static_cast<uint8_t>(1 - kMaxRun));
            put(c);
        }
        literal_ = 0;
        if (length == 1) {
            header_ = out_;
            literal_ = 1;
        }
        put(static_cast<uint8_t>(1 - static_cast<int>(length)));
        put(c);
    }

    void put(uint8_t byte) { dst_[out_++] = byte; }

    uint8_t* dst_;
    const uint8_t* src_;
    size_t count_;
    size_t out_ = 0;
    size_t header_ = 0;
    int literal_ = 0;  // bytes in the open literal; 0: none open
    uint64_t equal_[equalNeighbourWordCount(kMaxBlockLength)];
};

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
    return FastCoder(destination, source, count).run();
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
    if (extent.blank == kBlank) return kBlankRecordSize;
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
    if (extent.blank == kBlank) {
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
