// Target files in the CGATS form the usual open calibration tools read and
// write (.ti1 from a target generator, .ti2 with patch locations, .ti3 with
// measurements): the colorant letters of a mode, its device-value fields,
// and reading the device values of a target file in a mode's planes.
//
// Colorants: C, M, Y, K as such; light black k is "k" and the light grey H
// "1k" (light light black). The representation (COLOR_REP) is the letters in
// plane order ("CMYK", "CMYkH" as "CMYk1k"); a field is REP_LETTER
// ("CMYK_C"), except that one black plane is "K" with the field "GRAY_K".
#pragma once

#include <string>
#include <vector>

#include "host/pages/chartpatches.h"
#include "modeinfo/modeinfo.h"

namespace inkband::host {

std::string colourRepOf(const modeinfo::ModeInfo& mode);
std::vector<std::string> deviceFieldsOf(const modeinfo::ModeInfo& mode);

// The device values of every patch of a target file (the first table; a
// measurement file's too), as
// amounts 0 .. 1 in the mode's source planes. Throws std::runtime_error
// naming the file when it cannot be read, its representation is not the
// mode's, a field is missing or a value lies outside 0 .. 100.
std::vector<PatchAmounts> readTargetAmounts(const std::string& path, const modeinfo::ModeInfo& mode);

}  // namespace inkband::host
