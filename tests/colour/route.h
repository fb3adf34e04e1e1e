// The ways the colour chart reaches a printer stream: `inkband print` on its
// PNG, or the CUPS filter on its CUPS raster; either stream is decoded with
// `inkband decode --mode` into the preview that measureChart reads.
#pragma once

#include <array>
#include <iosfwd>
#include <string>
#include <vector>

#include "chart.h"

namespace inkband::test {

struct ModeCase {
    const char* mode;
    const char* label;

    // Greyscale modes print lightness alone.
    bool printsGrey() const;
};

// One mode of each ink set; ink set 6 in a mode of level table set 1, whose
// top levels print full dots, and in a grey mode of level table set 2.
inline constexpr std::array<ModeCase, 7> kInkSetModes{{
    {"c0-a0-b0-d0-l10", "inkSet1"}, {"c0-a0-b0-d1-l10", "inkSet2"}, {"c0-a0-b1-d0-l10", "inkSet3"},
    {"c0-a1-b0-d0-l10", "inkSet4"}, {"c36-a0-b0-d0-l5", "inkSet5"}, {"c51-a0-b0-d0-l0", "inkSet6"},
    {"c51-a0-b0-d1-l10", "inkSet6grey"},
}};
// Test names show the mode.
void PrintTo(const ModeCase& c, std::ostream* os);

enum class Route { Print, Filter };

const char* routeName(Route route);
// The routes this build can take (the filter only when it is built).
std::vector<Route> availableRoutes();

// Prints the chart in `mode` at 300 dpi, one chart pixel per printer pixel,
// with the files in `dir`, and returns the path of the decoded preview.
// `printOptions` are further options of `inkband print` (its route only).
// Throws std::runtime_error naming the step that failed.
std::string printChart(Route route, const std::string& inkband, const std::string& dir, const std::string& mode,
                       const std::string& printOptions = "");
// The same for any picture; `name` names its files. `decodeOptions` are
// further options of `inkband decode` (e.g. --planes DIR); `dpi` the
// resolution printed at, one picture pixel per dot.
std::string printPicture(Route route, const std::string& inkband, const std::string& dir, const std::string& mode,
                         const ChartPicture& picture, const std::string& name, const std::string& printOptions = "",
                         const std::string& decodeOptions = "", int dpi = kChartDpi);

}  // namespace inkband::test
