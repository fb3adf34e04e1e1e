// Where a plane row carries ink, at pixel and at byte granularity.
#include <algorithm>
#include <bit>
#include <cstring>

#include "context/bytescan.h"
#include "intake/intake.h"

namespace inkband::detail {
namespace {

// Pixel positions are signed 16-bit: a span may not reach past this.
constexpr int32_t kMaxPixelEnd = 32767;

bool isSupportedDepth(int16_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8; }

int shiftOfDepth(int bits) { return bits == 1 ? 3 : bits == 2 ? 2 : bits == 4 ? 1 : 0; }

// Pixels are MSB first: the first inked pixel of a byte is at its highest set
// bit, the last at its lowest.
int32_t firstPixelOf(uint8_t inked, int bits) { return std::countl_zero(inked) / bits; }
int32_t lastPixelOf(uint8_t inked, int bits) { return (7 - std::countr_zero(inked)) / bits; }

}  // namespace

// Whole bytes go to the byte scans; only the partial bytes at either end of
// the range are masked to its pixels.
int16_t findInkedSpan(const uint8_t* data, int16_t bitsPerPixel, int16_t* start,
                      int16_t* count) noexcept {
    if (data == nullptr || start == nullptr || count == nullptr ||
        !isSupportedDepth(bitsPerPixel) || *start < 0 || *count < 0 ||
        int32_t{*start} + *count > kMaxPixelEnd)
        return -1;
    if (*count == 0) return 0;
    const int bits = bitsPerPixel;
    const int shift = shiftOfDepth(bits);
    const int32_t perByte = int32_t{1} << shift;
    const int32_t end = *start + *count;
    const int32_t headByte = *start >> shift;
    const int32_t tailByte = (end - 1) >> shift;
    // Pixels of the range in its first and last byte (one byte: both masks).
    auto headMask = static_cast<uint8_t>(0xFFu >> (bits * (*start & (perByte - 1))));
    auto tailMask = static_cast<uint8_t>(0xFFu << (8 - bits * (((end - 1) & (perByte - 1)) + 1)));
    if (headByte == tailByte) headMask = tailMask = static_cast<uint8_t>(headMask & tailMask);
    const auto head = static_cast<uint8_t>(data[headByte] & headMask);
    const auto tail = static_cast<uint8_t>(data[tailByte] & tailMask);

    auto inkOf = [&](int32_t byte) {
        return byte == headByte ? head : byte == tailByte ? tail : data[byte];
    };

    int32_t firstByte = head != 0 ? headByte : -1;
    if (firstByte < 0 && headByte + 1 < tailByte)
        firstByte = firstNonZeroByte(data, headByte + 1, tailByte - 1);
    if (firstByte < 0 && tail != 0) firstByte = tailByte;
    if (firstByte < 0) {
        *count = 0;
        return 0;
    }
    // The last inked byte is the tail, else a whole byte from the first one
    // found on, else the head byte alone.
    int32_t lastByte = tail != 0 ? tailByte : -1;
    const int32_t from = std::max(firstByte, headByte + 1);
    if (lastByte < 0 && from < tailByte) lastByte = lastNonZeroByte(data, from, tailByte - 1);
    if (lastByte < 0) lastByte = headByte;

    const int32_t first = firstByte * perByte + firstPixelOf(inkOf(firstByte), bits);
    const int32_t last = lastByte * perByte + lastPixelOf(inkOf(lastByte), bits);
    *start = static_cast<int16_t>(first);
    *count = static_cast<int16_t>(last - first + 1);
    return 0;
}

int16_t trimToInkedBytes(const uint8_t* data, int16_t bitsPerPixel, int16_t* start,
                         int16_t* count, uint8_t edges[2]) noexcept {
    if (start == nullptr || count == nullptr || edges == nullptr) return -1;
    edges[0] = 0;
    edges[1] = 0;
    int16_t spanStart = *start;
    int16_t spanCount = *count;
    if (findInkedSpan(data, bitsPerPixel, &spanStart, &spanCount) != 0) return -1;
    if (spanCount == 0) {
        *start = 0;
        *count = 0;
        return 0;
    }
    const int bits = bitsPerPixel;
    const int32_t perByte = 8 / bits;
    const int32_t s = spanStart;
    const int32_t e = s + spanCount;
    int32_t wholeBytes = e / perByte - s / perByte - 1;
    edges[0] = data[s / perByte];
    if (s % perByte != 0) edges[0] = static_cast<uint8_t>(edges[0] & (0xFF >> (bits * (s % perByte))));
    if (e % perByte != 0)
        edges[1] = static_cast<uint8_t>(data[e / perByte] & (0xFF << (8 - bits * (e % perByte))));
    if (wholeBytes < 0) {  // the span lies inside one byte
        wholeBytes = 0;
        edges[0] = static_cast<uint8_t>(edges[0] & edges[1]);
        edges[1] = 0;
    }
    *start = static_cast<int16_t>(s / perByte);
    *count = static_cast<int16_t>(wholeBytes);
    return 0;
}

RowInk scanByteExtent(const uint8_t* data, int32_t first, int32_t last,
                      int32_t* firstByte, int32_t* lastByte) noexcept {
    *firstByte = 0;
    *lastByte = 0;
    if (data == nullptr || first > last) return kBlank;
    const int32_t lo = firstNonZeroByte(data, first, last);
    if (lo < 0) return kBlank;
    *firstByte = lo;
    *lastByte = lastNonZeroByte(data, lo, last);
    return kInked;
}

RowInk findByteExtent(const LineSlot& slot, int16_t bitsShift, int32_t* firstByte,
                      int32_t* lastByte) noexcept {
    *firstByte = 0;
    *lastByte = 0;
    // A negative start would index before the row: read it as blank.
    if (slot.data == nullptr || slot.start == slot.width || slot.start < 0) return kBlank;
    const int32_t first = int32_t{slot.start} >> bitsShift;
    const int32_t last = (int32_t{slot.width} - slot.rightMargin - 1) >> bitsShift;
    return scanByteExtent(slot.data, first, last, firstByte, lastByte);
}

void zeroBytes(uint8_t* buffer, int32_t count) noexcept {
    if (buffer == nullptr || count <= 0) return;
    std::memset(buffer, 0, static_cast<size_t>(count));
}

}  // namespace inkband::detail
