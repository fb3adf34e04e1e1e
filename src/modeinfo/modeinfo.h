// The usable print modes as tools see them: readable names, the host
// parameters that select each, and the planes a page of each carries.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inkband/output.h"

namespace inkband::modeinfo {

// One output plane of the printer stream.
struct OutputPlane {
    uint8_t letter;   // its plane-set letter: 'C','M','Y','K','k','H', or with bit 7 set
    std::string name; // "cyan", "light cyan", ...
    int levels;       // values a pixel can take (codes 0 .. levels-1)
    int bits;         // bits per pixel in the stream
};

// One source plane as the host delivers it.
struct SourcePlane {
    int levels;
    int bits;
};

struct ModeInfo {
    int rowIndex;  // 0 .. 959
    int16_t classCode, selectorA, selectorB, selectorC, selectorD, levelCode;
    int inkSet;    // 1 .. 6
    int levelTableSet;
    std::vector<SourcePlane> sourcePlanes;  // in the order the host delivers them
    std::vector<OutputPlane> outputPlanes;  // in plane order of the stream

    // Whether the mode prints greyscale (see printsGrey below).
    bool printsGrey() const;
    // Whether the mode's inks are one raster's channels: cyan, magenta,
    // yellow and black in that order (ink set 1), or black alone (ink set 2).
    bool inksAreCmyk() const;
    bool inksAreBlackOnly() const;
    // Canonical readable name, e.g. "c51-a0-b0-d0-l15".
    std::string name() const;
    // Fills the selecting fields (and only those) of `params`.
    void apply(PrintParams& params) const;
};

// Whether modes of an ink set and level table set print greyscale: the
// K-only set, and the ten-plane set on level table set 2, whose tables keep
// the full range of the neutral inks (light black, H) but cap the colour
// inks at a few light levels, enough to keep greys neutral and no more.
// selectorD 1 chooses exactly these in every class that has them.
bool printsGrey(int inkSet, int levelTableSet);

// The 162 usable modes, in table order.
const std::vector<ModeInfo>& usableModes();
// A mode by its readable name ("c51-a0-b0-d0-l15") or table row ("row:627").
std::optional<ModeInfo> parseMode(std::string_view text);
// The mode used when none is named.
const ModeInfo& defaultMode();
// The output planes of an ink set (for streams decoded without a mode).
std::vector<OutputPlane> outputPlanesOf(int inkSet);

}  // namespace inkband::modeinfo
