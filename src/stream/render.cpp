// Composite previews: every plane is drawn in its ink's colour at its
// coverage, and the inks combine subtractively on white paper (each ink passes
// a share of every channel, and shares multiply).
#include "stream/render.h"

#include <algorithm>
#include <array>

namespace inkband::stream {
namespace {

struct Ink {
    char letter;
    std::array<uint8_t, 3> colour;  // the ink at full coverage on white paper
};
constexpr std::array<Ink, 6> kInks{{
    {'C', {0, 160, 230}},
    {'M', {230, 0, 140}},
    {'Y', {255, 230, 0}},
    {'K', {0, 0, 0}},
    {'k', {110, 110, 110}},  // light black
    {'H', {200, 40, 40}},
}};
// Light variants are drawn as their ink at this share of coverage.
constexpr double kLightShare = 0.4;

const Ink* inkOf(uint8_t letter) {
    const auto base = static_cast<char>(letter & ~kLightBit);
    for (const Ink& ink : kInks)
        if (ink.letter == base) return &ink;
    return nullptr;
}

int pixelsPerByte(int bits) { return 8 / bits; }

struct Flags {
    bool anyInk = false;
    bool outsideLowHalves = false;  // a bit of 0xCC set: 4-bit values above 3
    bool twoBitThree = false;       // a 2-bit pixel of value 3
    bool nibbleTopBit = false;      // a bit of 0x88 set: 4-bit values above 7
    int widest4 = 0, widest2 = 0;
};

Flags flagsOf(const std::vector<const PlaneImage*>& images) {
    Flags flags;
    for (const PlaneImage* image : images)
        for (const auto& [y, bytes] : image->rows)
            for (uint8_t b : bytes) {
                if (b == 0) continue;
                flags.anyInk = true;
                flags.outsideLowHalves |= (b & 0xCC) != 0;
                flags.nibbleTopBit |= (b & 0x88) != 0;
                for (int shift = 0; shift < 8; shift += 2) {
                    const int value = (b >> shift) & 0x3;
                    flags.twoBitThree |= value == 3;
                    flags.widest2 = std::max(flags.widest2, value);
                }
                flags.widest4 = std::max({flags.widest4, b >> 4, b & 0x0F});
            }
    return flags;
}

// The guess, from the widest values: planes of the ten-plane set are 4-bit;
// otherwise 4 bits when every value fits the low half of a nibble, 2 bits when
// no 2-bit pixel reaches 3 (no mode has four levels at 2 bits), 4 bits when
// every nibble stays below 8 (no mode has more than eight levels at 4 bits
// outside the ten-plane set), and 1 bit for the rest.
PlaneDepth guessDepth(const Flags& flags, bool tenPlanes) {
    if (!flags.anyInk) return {1, 2};
    if (tenPlanes || !flags.outsideLowHalves || (flags.twoBitThree && !flags.nibbleTopBit))
        return {4, std::max(flags.widest4 + 1, 2)};
    if (!flags.twoBitThree) return {2, std::max(flags.widest2 + 1, 2)};
    return {1, 2};
}

// The share of light an ink lets through at `coverage` (0..1), per channel.
double passed(uint8_t inkChannel, double coverage) {
    return 1.0 - coverage * (1.0 - inkChannel / 255.0);
}

double coverageOf(uint8_t value, const PlaneDepth& depth) {
    const int top = std::max(depth.levels - 1, 1);
    return std::min(1.0, static_cast<double>(value) / top);
}

}  // namespace

uint8_t pixelValue(std::span<const uint8_t> row, size_t index, int bits) {
    const size_t perByte = static_cast<size_t>(pixelsPerByte(bits));
    const size_t byte = index / perByte;
    if (byte >= row.size()) return 0;
    const int shift = 8 - bits * static_cast<int>(index % perByte + 1);
    return static_cast<uint8_t>((row[byte] >> shift) & ((1 << bits) - 1));
}

PlaneDepths guessDepths(const DecodedStream& decoded) {
    std::map<uint8_t, std::vector<const PlaneImage*>> byLetter;
    bool tenPlanes = false;
    for (const Page& page : decoded.pages)
        for (const PlaneImage& plane : page.planes) {
            byLetter[plane.letter].push_back(&plane);
            tenPlanes |= (plane.letter & kLightBit) != 0;
        }
    PlaneDepths depths;
    for (const auto& [letter, images] : byLetter)
        depths[letter] = guessDepth(flagsOf(images), tenPlanes);
    return depths;
}

uint32_t pageWidth(const Page& page, const PlaneDepths& depths) {
    uint64_t widest = 0;
    for (const PlaneImage& plane : page.planes) {
        const auto found = depths.find(plane.letter);
        const int bits = found == depths.end() ? 1 : found->second.bits;
        widest = std::max<uint64_t>(widest, plane.widthBytes() * static_cast<uint64_t>(pixelsPerByte(bits)));
    }
    return static_cast<uint32_t>(std::min<uint64_t>(widest, UINT32_MAX));
}

void renderCompositeRow(const Page& page, const PlaneDepths& depths, int32_t y,
                        std::span<uint8_t> rgb) {
    const size_t width = rgb.size() / 3;
    std::vector<std::array<double, 3>> light(width, {1.0, 1.0, 1.0});
    for (const PlaneImage& plane : page.planes) {
        const auto row = plane.rows.find(y);
        const Ink* ink = inkOf(plane.letter);
        if (row == plane.rows.end() || ink == nullptr) continue;
        const auto found = depths.find(plane.letter);
        const PlaneDepth depth = found == depths.end() ? PlaneDepth{} : found->second;
        const double share = (plane.letter & kLightBit) != 0 ? kLightShare : 1.0;
        for (size_t x = 0; x < width; ++x) {
            const uint8_t value = pixelValue(row->second, x, depth.bits);
            if (value == 0) continue;
            const double coverage = share * coverageOf(value, depth);
            for (size_t c = 0; c < 3; ++c) light[x][c] *= passed(ink->colour[c], coverage);
        }
    }
    for (size_t x = 0; x < width; ++x)
        for (size_t c = 0; c < 3; ++c)
            rgb[3 * x + c] = static_cast<uint8_t>(light[x][c] * 255.0 + 0.5);
}

void renderPlaneRow(const PlaneImage& plane, const PlaneDepth& depth, int32_t y,
                    std::span<uint8_t> grey) {
    std::fill(grey.begin(), grey.end(), uint8_t{255});
    const auto row = plane.rows.find(y);
    if (row == plane.rows.end()) return;
    for (size_t x = 0; x < grey.size(); ++x) {
        const uint8_t value = pixelValue(row->second, x, depth.bits);
        grey[x] = static_cast<uint8_t>((1.0 - coverageOf(value, depth)) * 255.0 + 0.5);
    }
}

}  // namespace inkband::stream
