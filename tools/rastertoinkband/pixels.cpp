/*
 * Unpacks raster rows with interleaved channels into 16-bit RGB or plane levels, and finds the
 * part of a row that is not bare paper. toRgb and toLevels read through sampleAt, apart from a
 * short cut for 8-bit RGB. inkedPixels and isPaper compare raw bytes with the paper value instead,
 * which avoids unpacking rows that are mostly empty. Nothing is kept between calls.
 */
#include "pixels.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace inkband::rasterfilter {
namespace {

// Paper is all ones in these kinds and all zeros in the ink kinds, so at any depth a byte of paper
// is 0xFF or 0x00.
bool paperIsWhite(SampleKind kind) { return kind == SampleKind::Luminance || kind == SampleKind::Rgb; }

uint16_t to16(uint32_t sample, int bits) {
    const uint32_t top = (uint32_t{1} << bits) - 1;
    // The largest product, 65535 * 65535 for 16 bits, still fits in 32 bits. A 2-bit sample of 1
    // gives 65535 / 3 = 21845.
    return static_cast<uint16_t>(sample * 65535u / top);
}

uint16_t inverse(uint16_t value) { return static_cast<uint16_t>(65535u - value); }

}  // namespace

uint32_t sampleAt(const PageLayout& page, std::span<const uint8_t> row, int32_t x, int channel) {
    const size_t index = size_t(x) * size_t(page.channels) + size_t(channel);  // in samples
    switch (page.bits) {
        case 8: return row[index];
        case 16: {
            uint16_t value;  // libcups hands 16-bit samples over in host byte order
            // Copied because the row is a byte buffer, which need not be aligned for 16-bit reads.
            std::memcpy(&value, row.data() + 2 * index, sizeof value);
            return value;
        }
        default: {
            const size_t bit = index * size_t(page.bits);
            // The first sample sits in the highest bits, and a sample must not cross a byte, so
            // the depth has to divide 8. With 2 bits, sample 5 starts at bit 10: byte 1, shifted
            // right by 4.
            const unsigned shift = 8u - unsigned(page.bits) - unsigned(bit % 8);
            return (row[bit / 8] >> shift) & ((1u << page.bits) - 1);
        }
    }
}

namespace {

// Rows are mostly paper: whole chunks are compared at once (the loop
// vectorises), then the chunk that has ink byte by byte.
constexpr size_t kChunk = 64;

bool chunkIsPaper(const uint8_t* bytes, uint8_t paper) {
    // In words of 8 bytes: bytes widened one by one vectorise four times narrower.
    const uint64_t paperWord = 0x0101010101010101u * paper;
    uint64_t differs = 0;
    for (size_t i = 0; i < kChunk; i += sizeof differs) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        // Differences are collected and tested once after the loop; an early exit would hinder
        // vectorising.
        differs |= word ^ paperWord;
    }
    return differs == 0;
}

// The bytes [first, end) of [first, end) from the first to the last that is not paper.
std::pair<size_t, size_t> inkedBytes(const uint8_t* row, size_t first, size_t end, uint8_t paper) {
    while (end - first >= kChunk && chunkIsPaper(row + first, paper)) first += kChunk;
    while (first < end && row[first] == paper) ++first;
    while (end - first >= kChunk && chunkIsPaper(row + end - kChunk, paper)) end -= kChunk;
    while (end > first && row[end - 1] == paper) --end;
    // In a row of nothing but paper, first has run up to end, and the empty range tells
    // inkedPixels so.
    return {first, end};
}

}  // namespace

PixelRange inkedPixels(const PageLayout& page, std::span<const uint8_t> row, int32_t x0, int32_t x1) {
    const size_t bitsPerPixel = size_t(page.bits) * size_t(page.channels);
    // The test is on whole pixels, not samples: 2-bit CMYK fills a byte and is trimmed, 1-bit CMYK
    // is not.
    if (bitsPerPixel % 8 != 0 || x0 >= x1) return {x0, x1};
    const size_t bytesPerPixel = bitsPerPixel / 8;
    const uint8_t paper = paperIsWhite(page.kind) ? 0xFF : 0x00;
    const auto [first, end] = inkedBytes(row.data(), size_t(x0) * bytesPerPixel, size_t(x1) * bytesPerPixel, paper);
    if (first == end) return {x0, x0};
    // Rounds outwards to whole pixels: with 3 bytes per pixel, inked bytes 4 to 7 give pixels 1
    // and 2, so the range is {1, 3}.
    return {int32_t(first / bytesPerPixel), int32_t((end - 1) / bytesPerPixel) + 1};
}

bool isPaper(const PageLayout& page, std::span<const uint8_t> row, int32_t x0, int32_t x1) {
    if (x0 >= x1) return true;
    const size_t bitsPerPixel = size_t(page.bits) * size_t(page.channels);
    const size_t first = size_t(x0) * bitsPerPixel / 8;
    // Rounded up, as first is rounded down, so that partly covered bytes count: 1-bit pixels 3 to
    // 9 read bytes 0 and 1 whole.
    const size_t end = (size_t(x1) * bitsPerPixel + 7) / 8;
    const uint8_t paper = paperIsWhite(page.kind) ? 0xFF : 0x00;
    // Every byte equals the paper byte: the first does, and each equals the next.
    return row[first] == paper && std::memcmp(row.data() + first, row.data() + first + 1, end - first - 1) == 0;
}

void toRgb(const PageLayout& page, std::span<const uint8_t> row, int32_t x0, int32_t x1, std::span<uint16_t> rgb) {
    uint16_t* out = rgb.data();
    // 257 is 65535 / 255, so this gives the same values as to16 without a division.
    if (page.kind == SampleKind::Rgb && page.bits == 8) {  // what renderers make most
        const uint8_t* in = row.data() + 3 * size_t(x0);
        for (size_t i = 0; i < 3 * size_t(x1 - x0); ++i) out[i] = static_cast<uint16_t>(in[i] * 257u);
        return;
    }
    // Output starts at rgb[0] whatever x0 is, unlike toLevels, which places pixels by offset + x.
    for (int32_t x = x0; x < x1; ++x, out += 3) {
        const auto sample = [&](int channel) { return to16(sampleAt(page, row, x, channel), page.bits); };
        switch (page.kind) {
            case SampleKind::Luminance: out[0] = out[1] = out[2] = sample(0); break;
            case SampleKind::Rgb:
                out[0] = sample(0);
                out[1] = sample(1);
                out[2] = sample(2);
                break;
            case SampleKind::Black: out[0] = out[1] = out[2] = inverse(sample(0)); break;
            case SampleKind::Cmyk: {
                // The light that black lets through, which scales each colour. An 8-bit K of 128
                // becomes 32896 and leaves 32639, the value of all three channels when C, M and Y
                // are 0.
                const uint32_t white = inverse(sample(3));
                for (int c = 0; c < 3; ++c)
                    out[c] = static_cast<uint16_t>(uint32_t{inverse(sample(c))} * white / 65535u);
                break;
            }
        }
    }
}

bool isNativeRaster(const PageLayout& page, const modeinfo::ModeInfo& mode) {
    const bool channelsArePlanes = (page.kind == SampleKind::Cmyk && mode.inksAreCmyk()) ||
                                   (page.kind == SampleKind::Black && mode.inksAreBlackOnly());
    return channelsArePlanes && std::ranges::all_of(mode.sourcePlanes, [&](const modeinfo::SourcePlane& plane) {
               return plane.bits == page.bits;
           });
}

void toLevels(const PageLayout& page, std::span<const uint8_t> row, int channel, int levels, int32_t x0,
              int32_t x1, int32_t offset, std::span<uint8_t> out) {
    // Adding top / 2 rounds to the nearest level: from 8 bits to 4 levels, 127 gives 508 / 255 = 1
    // and 128 gives 511 / 255 = 2.
    const uint32_t top = (uint32_t{1} << page.bits) - 1;
    const uint32_t highest = uint32_t(levels - 1);
    for (int32_t x = x0; x < x1; ++x)
        out[size_t(offset + x)] =
            static_cast<uint8_t>((sampleAt(page, row, x, channel) * highest + top / 2) / top);
}

}  // namespace inkband::rasterfilter
