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

// The fast coder: the same pieces as runCoder, but runs and stretches of
// single bytes are found 64 positions at a time from equal-neighbour masks,
// and literal stretches are copied in bulk.
class FastCoder {
public:
    FastCoder(uint8_t* destination, const uint8_t* source, size_t count)
        : dst_(destination), src_(source), count_(count) {}

    uint16_t run() {
        while (i_ < count_) {
            if (i_ + 65 <= count_) {  // a mask reads 65 bytes
                const uint64_t equal = equalNeighbourMask(src_ + i_);
                if ((equal & 1) == 0) {  // single bytes up to the next equal pair
                    appendSingles(equal == 0 ? 64 : static_cast<size_t>(std::countr_zero(equal)));
                    continue;
                }
            }
            const size_t length = runLength();
            if (length == 1) {
                appendSingles(1);  // moves i_ on
            } else {
                appendRun(src_[i_], length);
                i_ += length;
            }
        }
        return static_cast<uint16_t>(out_);
    }

private:
    // Bytes equal to src_[i_] from i_ on.
    size_t runLength() const {
        size_t j = i_;  // src_[j] equals the run's byte
        while (j + 65 <= count_) {
            const int ones = std::countr_one(equalNeighbourMask(src_ + j));
            if (ones < 64) return j + static_cast<size_t>(ones) + 1 - i_;
            j += 64;
        }
        while (j + 1 < count_ && src_[j + 1] == src_[i_]) ++j;
        return j + 1 - i_;
    }

    // `k` single-byte runs from i_: they fill the open literal, and new ones.
    void appendSingles(size_t k) {
        while (k > 0) {
            if (literal_ == 0) header_ = out_++;
            const size_t take = std::min(k, static_cast<size_t>(kMaxLiteral - literal_));
            std::memcpy(dst_ + out_, src_ + i_, take);
            out_ += take;
            i_ += take;
            k -= take;
            literal_ += static_cast<int>(take);
            dst_[header_] = static_cast<uint8_t>(literal_ - 1);
            if (literal_ == kMaxLiteral) literal_ = 0;
        }
    }

    // A run of two or more, as runCoder codes it.
    void appendRun(uint8_t c, size_t length) {
        if (literal_ > 0) {
            if (length == 2) {
                if (literal_ >= kLiteralFullForPairs) {
                    header_ = out_;
                    put(0x01);
                    literal_ = 2;
                } else {
                    literal_ += 2;
                    dst_[header_] = static_cast<uint8_t>(literal_ - 1);
                }
                put(c);
                put(c);
                return;
            }
            literal_ = 0;
        }
        for (; length > kMaxRun; length -= kMaxRun) {
            put(static_cast<uint8_t>(1 - kMaxRun));
            put(c);
        }
        if (length == 1) {
            header_ = out_;
            put(0x00);
            literal_ = 1;
        } else {
            put(static_cast<uint8_t>(1 - static_cast<int>(length)));
        }
        put(c);
    }

    void put(uint8_t byte) { dst_[out_++] = byte; }

    uint8_t* dst_;
    const uint8_t* src_;
    size_t count_;
    size_t i_ = 0;
    size_t out_ = 0;
    size_t header_ = 0;
    int literal_ = 0;  // bytes in the open literal; 0: none open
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
