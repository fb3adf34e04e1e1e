#include "reference.h"

#include "modeinfo/inkmodel.h"

#include <algorithm>
#include <array>

namespace inkband::test {
namespace {

constexpr int kSplitInkSet = 6;
constexpr size_t kSourcePlanesOfSplit = 5;

int shiftOfBits(int bits) { return bits == 1 ? 3 : bits == 2 ? 2 : 1; }

bool isBlank(const std::optional<PlaneRow>& plane) {
    return !plane || plane->start == plane->width;
}

// Ink sets 1 to 5: the live bytes' first .. last non-zero byte, as the host
// wrote them, with zeros before.
Bytes inkedExtent(const std::optional<PlaneRow>& plane, int bits) {
    if (isBlank(plane)) return {};
    const int shift = shiftOfBits(bits);
    const int first = plane->start >> shift;
    const int last = (plane->width - plane->rightMargin - 1) >> shift;  // arithmetic shift
    Bytes row;
    for (int i = first; i <= last; ++i) {
        if (static_cast<size_t>(i) >= row.size()) row.resize(static_cast<size_t>(i) + 1, 0);
        row[static_cast<size_t>(i)] = plane->data[static_cast<size_t>(i)];
    }
    return trimTrailingZeros(row);
}

// ---- Ink set 6 --------------------------------------------------------------

// Output codes by source level, per output plane: the ink model's copy of
// the level tables (the tools' knowledge of them, not the module's).
uint8_t levelCode(size_t outputPlane, int levelTableSet, uint8_t level) {
    const size_t source = outputPlane % kSourcePlanesOfSplit;
    const modeinfo::SplitCodes codes = modeinfo::splitCodes(levelTableSet, source, level);
    return outputPlane < kSourcePlanesOfSplit ? codes.ink : codes.light;
}

// 4-bit pixels, high nibble first.
uint8_t pixel(const Bytes& row, int p) {
    const uint8_t byte = row[static_cast<size_t>(p >> 1)];
    return (p & 1) == 0 ? byte >> 4 : byte & 0x0F;
}

void clearPixel(Bytes& row, int p) {
    uint8_t& byte = row[static_cast<size_t>(p >> 1)];
    byte &= (p & 1) == 0 ? 0x0F : 0xF0;
}

// The source row as the split leaves it: in the bytes holding the first and
// the last inked live pixel, the pixels outside the inked span are cleared,
// and every byte wholly before `start` is cleared.
void maskSource(PlaneRow& plane) {
    const int liveEnd = plane.width - plane.rightMargin;
    int first = -1, last = -1;
    for (int p = plane.start; p < liveEnd; ++p) {
        if (pixel(plane.data, p) == 0) continue;
        if (first < 0) first = p;
        last = p;
    }
    if (first >= 0) {
        for (int byte : {first >> 1, last >> 1})
            for (int p = 2 * byte; p < 2 * byte + 2; ++p)
                if (p < first || p > last) clearPixel(plane.data, p);
    }
    std::fill_n(plane.data.begin(), plane.start >> 1, uint8_t{0});
}

Bytes splitPlane(const PlaneRow& masked, size_t outputPlane, int levelTableSet) {
    const int sourceBytes = ((masked.width - masked.rightMargin - 1) >> 1) + 1;
    Bytes out(static_cast<size_t>(std::max(sourceBytes, 0)), 0);
    for (size_t b = 0; b < out.size(); ++b) {
        const uint8_t source = masked.data[b];
        out[b] = static_cast<uint8_t>(levelCode(outputPlane, levelTableSet, source >> 4) << 4 |
                                      levelCode(outputPlane, levelTableSet, source & 0x0F));
    }
    return trimTrailingZeros(out);
}

ExpectedRow splitRow(const modeinfo::ModeInfo& mode, const SourceRow& row) {
    ExpectedRow expected{std::vector<Bytes>(2 * kSourcePlanesOfSplit), row.planes};
    for (size_t i = 0; i < kSourcePlanesOfSplit; ++i) {
        std::optional<PlaneRow>& source = expected.sourcesAfter[i];
        if (isBlank(source)) continue;
        maskSource(*source);
        for (size_t j : {i, i + kSourcePlanesOfSplit})
            expected.outputs[j] = splitPlane(*source, j, mode.levelTableSet);
    }
    return expected;
}

}  // namespace

Bytes trimTrailingZeros(const Bytes& bytes) {
    const auto last = std::find_if(bytes.rbegin(), bytes.rend(), [](uint8_t b) { return b != 0; });
    return Bytes(bytes.begin(), last.base());
}

ExpectedRow expectedRow(const modeinfo::ModeInfo& mode, const SourceRow& row) {
    if (mode.inkSet == kSplitInkSet) return splitRow(mode, row);
    ExpectedRow expected{{}, row.planes};
    for (size_t i = 0; i < row.planes.size(); ++i)
        expected.outputs.push_back(inkedExtent(row.planes[i], mode.sourcePlanes[i].bits));
    return expected;
}

}  // namespace inkband::test
