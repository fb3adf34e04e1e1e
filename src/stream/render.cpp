// Composite previews: the ink model's printer model (XYZ D50) drawn per
// pixel, then mapped into sRGB for the screen by clipping in linear light.
// A colour inside sRGB is drawn as it is; one outside (a real cyan) keeps
// every channel the screen can show. An ICC sRGB profile through lcms2 would
// clip the same way (a matrix profile has no gamut mapping of its own), so
// the decoder keeps to libpng.
#include "stream/render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <unordered_map>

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

uint8_t encodedSrgb(double linear) {
    return srgbOfLinear()[size_t(std::lround(std::clamp(linear, 0.0, 1.0) * 65535.0))];
}

// A plane of a row as the composite reads it: its codes' shares of a full dot.
struct InkedRow {
    std::span<const uint8_t> bytes;
    int bits;
    std::vector<double> shareOfCode;
};

// The colours of one row's pixels. A printer model holds up to six planes:
// the ten-plane set's are drawn in two groups, whose colours relative to the
// paper multiply (as the inks' own model multiplies them).
// Halftoned rows repeat a few combinations of codes, each computed once: in
// a table of every combination where their bits are few, else as they come.
class RowColours {
public:
    RowColours(const Page& page, const PlaneDepths& depths, int32_t y, const modeinfo::InkModel& model) {
        std::vector<uint8_t> letters;
        for (const PlaneImage& plane : page.planes) {
            const auto row = plane.rows.find(y);
            if (row == plane.rows.end() || !model.knows(plane.letter)) continue;
            const auto found = depths.find(plane.letter);
            const PlaneDepth depth = found == depths.end() ? PlaneDepth{} : found->second;
            InkedRow& inked = rows_.emplace_back(InkedRow{row->second, depth.bits, {}});
            for (int code = 0; code < 1 << depth.bits; ++code)
                inked.shareOfCode.push_back(model.nominalCoverageOfCode(plane.letter, code, depth.levels));
            letters.push_back(plane.letter);
        }
        for (size_t first = 0; first < letters.size(); first += kGroupPlanes) {
            const size_t count = std::min(kGroupPlanes, letters.size() - first);
            groups_.push_back(model.printerOf(std::span(letters).subspan(first, count)));
        }
        int keyBits = 0;
        for (const InkedRow& row : rows_) keyBits += row.bits;
        if (keyBits <= kTableBits) tabled_.resize(size_t{1} << keyBits);
    }

    bool inked() const { return !rows_.empty(); }

    // Linear sRGB of pixel x, unclipped.
    colour::Triple at(size_t x) {
        uint64_t key = 0;
        for (const InkedRow& row : rows_) key = key << row.bits | pixelValue(row.bytes, x, row.bits);
        if (!tabled_.empty()) {
            std::optional<colour::Triple>& entry = tabled_[key];
            if (!entry) entry = colourOf(x);
            return *entry;
        }
        const auto [entry, added] = known_.try_emplace(key);
        if (added) entry->second = colourOf(x);
        return entry->second;
    }

private:
    static constexpr size_t kGroupPlanes = 6;
    static constexpr int kTableBits = 10;

    colour::Triple colourOf(size_t x) const {
        colour::Triple rgb{};
        for (size_t g = 0; g < groups_.size(); ++g) {
            const modeinfo::PrinterModel& group = groups_[g];
            std::vector<double> shares;
            for (size_t p = 0; p < group.planes(); ++p) {
                const InkedRow& row = rows_[g * kGroupPlanes + p];
                shares.push_back(row.shareOfCode[pixelValue(row.bytes, x, row.bits)]);
            }
            const colour::Triple mixed = colour::xyzD50ToLinearRgb(group.xyz(shares));
            if (g == 0) {
                rgb = mixed;
                continue;
            }
            const colour::Triple paper = colour::xyzD50ToLinearRgb(group.paper());
            for (size_t c = 0; c < 3; ++c) rgb[c] *= mixed[c] / paper[c];
        }
        return rgb;
    }

    std::vector<InkedRow> rows_;
    std::vector<modeinfo::PrinterModel> groups_;
    std::vector<std::optional<colour::Triple>> tabled_;
    std::unordered_map<uint64_t, colour::Triple> known_;
};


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
    RowColours colours(page, depths, y, model);
    for (size_t x = 0; x < width; ++x) {
        const colour::Triple light = colours.inked() ? colours.at(x) : model.paper();
        for (size_t c = 0; c < 3; ++c) rgb[3 * x + c] = encodedSrgb(light[c]);
    }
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
