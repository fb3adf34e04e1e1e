// Grain: uniform patches printed at one picture pixel per dot and measured
// in the decoded dots. Each patch is cut into cells of 0.5 mm, every cell's
// mean colour taken in linear light (as paper mixes the dots), and the
// CIEDE2000 of each cell to the patch's mean averaged: how much the patch
// varies from spot to spot at the scale the eye resolves from close up.
#pragma once

#include <array>
#include <string>

#include "chart.h"

namespace inkband::test {

// The patches: greys of sRGB 128, 60 and 200, a skin tone and a sky blue.
inline constexpr int kGrainPatches = 5;
inline constexpr std::array<const char*, kGrainPatches> kGrainPatchNames{"grey 128", "grey 60", "grey 200", "skin",
                                                                         "sky"};
// The patches that are neutral (every ink set prints them).
inline constexpr int kGrainGreys = 3;

// The five patches, one inch square each, in a row, framed in black, at
// `dpi` pixels per inch.
ChartPicture drawGrainPatches(int dpi);

struct GrainFigures {
    std::array<double, kGrainPatches> meanDeltaE{};  // of the cells to their patch's mean
};

// Measures the patches in a decoded preview of drawGrainPatches(dpi) printed
// at `dpi`, one pixel per dot. Throws std::runtime_error when the picture
// cannot be read or holds no frame.
GrainFigures measureGrain(const std::string& previewPng, int dpi);

// Prints the patches in `mode` at `dpi` with `inkband` (files in `dir`) and
// measures them.
GrainFigures printGrain(const std::string& inkband, const std::string& dir, const std::string& mode, int dpi);

}  // namespace inkband::test
