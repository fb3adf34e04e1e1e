// The ways the colour chart reaches a printer stream: `inkband print` on its
// PNG, or the CUPS filter on its CUPS raster; either stream is decoded with
// `inkband decode --mode` into the preview that measureChart reads.
#pragma once

#include <string>
#include <vector>

#include "chart.h"

namespace inkband::test {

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
// The same for any picture; `name` names its files.
std::string printPicture(Route route, const std::string& inkband, const std::string& dir, const std::string& mode,
                         const ChartPicture& picture, const std::string& name, const std::string& printOptions = "");

}  // namespace inkband::test
