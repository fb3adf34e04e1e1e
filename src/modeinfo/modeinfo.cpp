/*
 * Turns rows of a fixed mode table into ModeInfo values and finds such a value again from its
 * text. The row number itself encodes the selectors, while the row's contents give the ink set,
 * the level table set and the source planes. describe() joins both and takes the output planes
 * from outputPlanesOf(). usableModes() keeps the described usable rows for the life of the
 * program, and parseMode() looks names up in that list. apply() carries a mode's selectors over
 * into print parameters.
 */
#include "modeinfo/modeinfo.h"

#include <charconv>
#include <cstdio>

#include "modes/modes.h"

namespace inkband::modeinfo {
namespace {

using detail::kModeTable;

struct Ink {
    uint8_t letter;
    const char* name;
};
constexpr Ink kCyan{'C', "cyan"}, kMagenta{'M', "magenta"}, kYellow{'Y', "yellow"},
    kBlack{'K', "black"}, kLightBlack{'k', "light black"}, kH{'H', "light grey"};
// The letters are ASCII, below 0x80, so this bit is free: 'C' (0x43) becomes 0xC3 for its light
// variant.
constexpr uint8_t kLightBit = 0x80;

// The order matters: describe() gives source plane i's levels and bits to the ink at position i.
// An unknown ink set gives an empty list.
std::vector<Ink> inksOf(int inkSet) {
    switch (inkSet) {
        case 1: return {kCyan, kMagenta, kYellow, kBlack};
        case 2: return {kBlack};
        case 3: return {kCyan, kMagenta, kYellow, kLightBlack};
        case 4: return {kCyan, kMagenta, kYellow, kBlack, kLightBlack};
        case 5:
        case 6: return {kCyan, kMagenta, kYellow, kLightBlack, kH};
        default: return {};
    }
}

// Selector values by their mapped index, as the table is laid out.
constexpr std::array<int16_t, 4> kLevelCodes{15, 10, 5, 0};

// Undoes the mixed-radix row number, so rowIndex must lie inside the table. Row 77 = 48 + 16 + 8 +
// 4 + 1 gives class index 1, A 1, B 1, D 1 and level index 1, which is level code 10.
ModeInfo describe(int rowIndex) {
    const detail::ModeRow& row = kModeTable[static_cast<size_t>(rowIndex)];
    ModeInfo info{};
    info.rowIndex = rowIndex;
    // rowIndex = 48 class + 16 A + 8 B + 4 D + level index
    info.classCode = detail::kClassCodes[static_cast<size_t>(rowIndex / 48)];
    info.selectorA = static_cast<int16_t>(rowIndex / 16 % 3);
    info.selectorB = static_cast<int16_t>(rowIndex / 8 % 2);
    info.selectorC = 1;
    info.selectorD = static_cast<int16_t>(rowIndex / 4 % 2);
    info.levelCode = kLevelCodes[static_cast<size_t>(rowIndex % 4)];
    info.inkSet = row.inkSet;
    info.levelTableSet = row.levelTableSet;
    const int sources = detail::kSourcePlaneCountOf[static_cast<size_t>(row.inkSet)];
    for (int i = 0; i < sources; ++i)
        info.sourcePlanes.push_back({row.planeEntries[i].levels, row.planeEntries[i].bits});
    info.outputPlanes = outputPlanesOf(row.inkSet);
    // Outside the split set each source plane prints on the output plane of the same index, so the
    // row's values replace the zeros left by outputPlanesOf(). The split set already has its 16
    // levels.
    if (row.inkSet != detail::kSplitInkSet)
        for (int i = 0; i < sources; ++i) {
            info.outputPlanes[static_cast<size_t>(i)].levels = row.planeEntries[i].levels;
            info.outputPlanes[static_cast<size_t>(i)].bits = row.planeEntries[i].bits;
        }
    return info;
}

// The whole text must be one decimal int: empty text, "12x", a leading space or plus sign and an
// overflowing value give nullopt. A minus sign passes, so callers check the range.
std::optional<int> parseNumber(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

namespace {

// The ink sets named by what they hold.
constexpr int kCmykInks = 1, kBlackOnly = 2, kTenPlanes = 6;
// The ten-plane set's level tables that keep greys neutral.
constexpr int kNeutralLevelTables = 2;

}  // namespace

bool printsGrey(int inkSet, int levelTableSet) {
    return inkSet == kBlackOnly || (inkSet == kTenPlanes && levelTableSet == kNeutralLevelTables);
}

// The qualifier is needed: inside the class the member's name hides the free function.
bool ModeInfo::printsGrey() const { return modeinfo::printsGrey(inkSet, levelTableSet); }
bool ModeInfo::inksAreCmyk() const { return inkSet == kCmykInks; }
bool ModeInfo::inksAreBlackOnly() const { return inkSet == kBlackOnly; }

std::vector<OutputPlane> outputPlanesOf(int inkSet) {
    std::vector<OutputPlane> planes;
    const std::vector<Ink> inks = inksOf(inkSet);
    for (const Ink& ink : inks) planes.push_back({ink.letter, ink.name, 0, 0});
    if (inkSet == detail::kSplitInkSet) {
        // Ten 4-bit planes: the five inks, then their light variants.
        for (const Ink& ink : inks)
            planes.push_back({static_cast<uint8_t>(ink.letter | kLightBit),
                              std::string("light ") + ink.name, 0, 0});
        for (OutputPlane& plane : planes) {
            plane.levels = 16;
            plane.bits = 4;
        }
    }
    return planes;
}

// Leaves out selectorC, which describe() sets to 1 for every mode. parseMode() compares against
// this exact text, so changing the format changes which names are accepted.
std::string ModeInfo::name() const {
    char text[48];
    std::snprintf(text, sizeof text, "c%d-a%d-b%d-d%d-l%d", classCode, selectorA, selectorB,
                  selectorD, levelCode);
    return text;
}

void ModeInfo::apply(PrintParams& params) const {
    params.classCode = classCode;
    params.selectorA = selectorA;
    params.selectorB = selectorB;
    params.selectorC = selectorC;
    params.selectorD = selectorD;
    params.levelCode = levelCode;
}

const std::vector<ModeInfo>& usableModes() {
    static const std::vector<ModeInfo> modes = [] {
        std::vector<ModeInfo> all;
        for (int i = 0; i < detail::kModeRowCount; ++i)
            if (detail::isUsable(kModeTable[static_cast<size_t>(i)])) all.push_back(describe(i));
        return all;
    }();
    return modes;
}

std::optional<ModeInfo> parseMode(std::string_view text) {
    if (text.starts_with("row:")) {
        const std::optional<int> row = parseNumber(text.substr(4));
        // The range tests must come before the table is indexed.
        if (!row || *row < 0 || *row >= detail::kModeRowCount ||
            !detail::isUsable(kModeTable[static_cast<size_t>(*row)]))
            return std::nullopt;
        return describe(*row);
    }
    for (const ModeInfo& mode : usableModes())
        if (mode.name() == text) return mode;
    return std::nullopt;
}

// Calls describe() without the isUsable() test, so row 1 has to remain a usable row.
const ModeInfo& defaultMode() {
    // Four 2-bit planes (ink set 1, three levels): class 0, level code 10.
    static const ModeInfo mode = describe(1);
    return mode;
}

}  // namespace inkband::modeinfo
