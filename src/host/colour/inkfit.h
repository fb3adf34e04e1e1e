// Fitting the ink model to a printer's measurements: a chart of known ink
// amounts (host/targetchart.h) printed, read with an instrument, and the
// readings (CGATS, as instruments' reading programs write them: each patch's
// ink amounts and its XYZ or L*a*b*, D50) turned into the paper, each ink's
// solid and each ink's tone curve (dot gain) of an ink model.
//
// The model predicts a patch as the chart printed it: each plane's amount at
// its position on the plane's levels under the model the chart was printed
// with, an area mixing two neighbouring levels, each level the filter of its
// inks at their (toned) coverage; planes multiply. The fit adjusts paper,
// solids and tone curves (at the coverages the mode prints) to the readings
// by damped least squares in L*a*b*; the paper is its patch's reading. Inks
// combine by multiplying their filters there: enough for black generation,
// gamut mapping and previews, not for what real inks print on each other.
// The fit also gives the model a printer model (modeinfo/printermodel.h:
// Yule-Nielsen modified Neugebauer in XYZ D50, each overprint's primary, n
// and each plane's tone response fitted), which the separation then matches.
#pragma once

#include <string>
#include <vector>

#include "host/colour/cgats.h"
#include "modeinfo/inkmodel.h"
#include "modeinfo/modeinfo.h"

namespace inkband::host {

using colour::Triple;

struct MeasuredPatch {
    std::vector<double> amounts;  // per source plane, 0 .. 1
    Triple lab;                   // this code's D65 L*a*b*
};

// The patches of a table: device values (the fields of its COLOR_REP's
// device part, e.g. CMYK_C ... CMYK_K, in percent; one per source plane of
// the mode) and LAB_L/A/B or XYZ_X/Y/Z (Y of white 100), both D50. Throws
// std::runtime_error saying what is missing.
std::vector<MeasuredPatch> measuredPatches(const CgatsTable& table, const modeinfo::ModeInfo& mode);

struct FitFigures {
    size_t patches = 0;
    double median = 0, p90 = 0, worst = 0;  // dE00
};

struct InkFit {
    modeinfo::InkModel model;   // fitted on every patch
    FitFigures heldOut;         // the model fitted without them, on the patches held out
    FitFigures heldOutBefore;   // the chart's model on the same patches
    FitFigures all;             // the final model on every patch
    std::vector<std::string> warnings;  // measured solids the fitted model misses
    // The printer model, held out as above and on every patch; the model
    // carries it (model.printer()) where its held-out median is no worse
    // than the ink filters'.
    FitFigures printerHeldOut, printerAll;
    // The held-out patches whose colours sRGB holds, as a print of those
    // colours measures them: each colour looked up in the colour table the
    // model fitted without them separates with (relative colorimetric), the
    // amounts' colour by that model, plus the model's own miss at the patch.
    // The table's interpolation between its nodes adds to the model's error
    // next to the printer's gamut, where nodes outside it are mapped onto it.
    FitFigures printedHeldOut;
};

// Holds out every fifth patch but the bare paper's (whose reading is the
// model's paper). `chartModel` is the model the chart was printed with (its
// amounts' meaning). Throws std::runtime_error when the patches cannot
// determine the model (no paper, a plane never printed alone).
InkFit fitInkModel(const modeinfo::ModeInfo& mode, const modeinfo::InkModel& chartModel,
                   const std::vector<MeasuredPatch>& patches);

}  // namespace inkband::host
