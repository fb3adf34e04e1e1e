// Composite previews: the ink model's forward model drawn per pixel. Every
// plane passes, per linear sRGB channel, the share of light its ink passes at
// the pixel's coverage; the shares multiply on the paper, and the result is
// encoded as sRGB.
#include "stream/render.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace inkband::stream {
namespace {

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

double coverageOf(uint8_t value, const PlaneDepth& depth) {
    const int top = std::max(depth.levels - 1, 1);
    return std::min(1.0, static_cast<double>(value) / top);
}

// Linear reflectance (0 .. 1, 16 bits) to 8-bit sRGB.
const std::array<uint8_t, 65536>& srgbOfLinear() {
    static const std::array<uint8_t, 65536> table = [] {
        std::array<uint8_t, 65536> built{};
        for (size_t i = 0; i < built.size(); ++i)
            built[i] = static_cast<uint8_t>(std::lround(colour::linearToSrgb(double(i) / 65535.0) * 255.0));
        return built;
    }();
    return table;
}

// The filter of every code of a plane.
std::vector<colour::Triple> codeFilters(const modeinfo::InkModel& model, uint8_t letter, const PlaneDepth& depth) {
    std::vector<colour::Triple> filters;
    const colour::Triple& ink = model.filterOf(letter);
    const int codes = 1 << depth.bits;
    for (int code = 0; code < codes; ++code)
        filters.push_back(modeinfo::filterAt(ink, model.coverageOfCode(letter, code, depth.levels)));
    return filters;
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

void renderCompositeRow(const Page& page, const PlaneDepths& depths, int32_t y, std::span<uint8_t> rgb,
                        const modeinfo::InkModel& model) {
    const size_t width = rgb.size() / 3;
    std::vector<colour::Triple> light(width, model.paper());
    for (const PlaneImage& plane : page.planes) {
        const auto row = plane.rows.find(y);
        if (row == plane.rows.end() || !model.knows(plane.letter)) continue;
        const auto found = depths.find(plane.letter);
        const PlaneDepth depth = found == depths.end() ? PlaneDepth{} : found->second;
        const std::vector<colour::Triple> filters = codeFilters(model, plane.letter, depth);
        for (size_t x = 0; x < width; ++x) {
            const uint8_t value = pixelValue(row->second, x, depth.bits);
            if (value == 0) continue;
            for (size_t c = 0; c < 3; ++c) light[x][c] *= filters[value][c];
        }
    }
    const auto& encode = srgbOfLinear();
    for (size_t x = 0; x < width; ++x)
        for (size_t c = 0; c < 3; ++c)
            rgb[3 * x + c] = encode[size_t(std::lround(std::clamp(light[x][c], 0.0, 1.0) * 65535.0))];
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
