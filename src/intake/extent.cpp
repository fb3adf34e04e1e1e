// Where a plane row carries ink, at pixel and at byte granularity.
#include <cstring>

#include "intake/intake.h"

namespace inkband::detail {
namespace {

bool isSupportedDepth(int16_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8; }

// Whether pixel p of a row at `bits` per pixel holds ink (MSB first).
bool isInked(const uint8_t* data, int bits, int32_t p) {
    const int perByte = 8 / bits;
    const int shift = 8 - bits * (p % perByte + 1);
    return ((data[p / perByte] >> shift) & kLowBitsMask[static_cast<size_t>(bits)]) != 0;
}

}  // namespace

int16_t findInkedSpan(const uint8_t* data, int16_t bitsPerPixel, int16_t* start,
                      int16_t* count) noexcept {
    if (data == nullptr || start == nullptr || count == nullptr ||
        !isSupportedDepth(bitsPerPixel) || *start < 0 || *count < 0 ||
        int32_t{*start} + *count > kMaxPixelEnd)
        return -1;
    if (*count == 0) return 0;
    const int bits = bitsPerPixel;
    const int32_t perByte = 8 / bits;
    const int32_t end = *start + *count;

    // Forward: whole zero bytes are skipped, edge bytes tested per pixel.
    int32_t first = *start;
    while (first < end) {
        if (first % perByte == 0 && first + perByte <= end && data[first / perByte] == 0) {
            first += perByte;
        } else if (isInked(data, bits, first)) {
            break;
        } else {
            ++first;
        }
    }
    if (first == end) {
        *count = 0;
        return 0;
    }
    // Backward, down to the inked pixel already found.
    int32_t last = end - 1;
    while (!isInked(data, bits, last)) {
        if ((last + 1) % perByte == 0 && last + 1 - perByte > first &&
            data[last / perByte] == 0)
            last -= perByte;
        else
            --last;
    }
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

int16_t scanByteExtent(const uint8_t* data, int32_t first, int32_t last,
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

int16_t findByteExtent(const LineSlot& slot, int16_t bitsShift, int32_t* firstByte,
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
