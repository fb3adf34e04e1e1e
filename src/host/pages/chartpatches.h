// The ink amounts of a characterisation chart: as many patches as asked,
// spread over the mode's ink space within its ink limit so that a profiling
// tool or a model fit sees every region it has to reproduce. In order: the
// paper; a ramp of every plane alone and every overprint of solids within
// the ink limit (these two whole, as far as the count goes); near-neutrals
// (the chromatic planes in balance, with and without the black planes, and
// nudged off balance); the surface of the chromatic planes' cube (each face,
// lightest to most saturated); the dark colours, that surface with black
// added up to the ink limit; then quasi-random points of the whole space
// (scaled back onto the ink limit where they exceed it). When the groups
// after the overprints exceed the room left, each is thinned evenly. No two
// patches are the same.
#pragma once

#include <cstddef>
#include <vector>

#include "modeinfo/modeinfo.h"

namespace inkband::host {

// Amounts per source plane, 0 .. 1, in steps of 0.1 % (what a target file's
// percentages hold exactly).
using PatchAmounts = std::vector<double>;

// Enough patches to profile a printer of the mode's planes.
size_t defaultPatchCount(const modeinfo::ModeInfo& mode);

// `count` patches (at least 1: the paper). `inkLimit` is the most total
// amount (1 per solid plane).
std::vector<PatchAmounts> chartPatchAmounts(const modeinfo::ModeInfo& mode, double inkLimit, size_t count);

}  // namespace inkband::host
