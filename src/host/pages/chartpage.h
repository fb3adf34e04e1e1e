// A characterisation chart: patches of known ink amounts, halftoned directly
// (no colour separation) so that an instrument's measurements of them are
// what a profiling tool builds the printer's output profile from (the one
// `--output-profile` takes), or what the ink model is fitted to. Its patch
// list is written as a CGATS target file (.ti2) the calibration tools read.
//
// Patches are 8 mm squares with 2 mm gaps in rows over the printable area,
// as many pages as they need. Each page is titled (mode, page of pages);
// columns are numbered above the patches and rows lettered to their left,
// rows continuing from page to page (A .. Z, AA, AB ...), so that a patch's
// location ("C12") is unique on the chart. Amounts are the linearised
// amounts of colour/planetone.h, as the channels of an output profile are.
#pragma once

#include <string>
#include <vector>

#include "host/pages/chartpatches.h"
#include "host/pages/page.h"
#include "modeinfo/modeinfo.h"

namespace inkband::host {

struct ChartPatch {
    int page = 0;                 // from 0
    int row = 0, column = 0;      // on its page, from 0
    double xMm = 0, yMm = 0;      // its centre, from the paper's top left corner
    std::string location;         // its row's letters and column's number
    PatchAmounts amounts;         // per source plane, 0 .. 1
};

struct ChartLayout {
    std::string modeName;
    double patchMm = 0, gapMm = 0;
    double firstColumnMm = 0, firstRowMm = 0;  // the first patch's top left corner
    int pages = 0;
    int columns = 0, rows = 0;  // per page
    std::vector<ChartPatch> patches;
};

// Throws std::runtime_error when not even one patch fits on the page or
// there is no patch.
ChartLayout chartLayout(const modeinfo::ModeInfo& mode, const PageGeometry& page,
                        const std::vector<PatchAmounts>& amounts);

// The chart's pages, to print with printJob.
std::vector<PageSource> chartPages(const ChartLayout& layout);

// The patch list as a CGATS target (CTI2): COLOR_REP and TOTAL_INK_LIMIT
// (percent) in the header; per patch SAMPLE_ID, SAMPLE_LOC, the device
// values in percent in the calibration tools' field names (chartfile.h), PAGE
// (from 1) and XPOS_MM, YPOS_MM of its centre.
std::string chartTargets(const ChartLayout& layout, const modeinfo::ModeInfo& mode, double inkLimit);

// A row's letters: 0 is A, 25 Z, 26 AA.
std::string rowLetters(size_t row);

}  // namespace inkband::host
