// A characterisation chart: patches of known ink amounts, halftoned directly
// (no colour separation) so that an instrument's measurements of them are
// what a profiling tool builds the printer's output profile from (the one
// `--output-profile` takes). Its patch list is written as CGATS text.
//
// Patches, 8 mm squares side by side in rows over the printable area (as
// many pages as they need): the paper, every plane alone from 10 % to 100 %
// in steps of 10 %, then every combination of 0, 50 and 100 % of two or more
// planes whose total stays within the ink limit. Amounts are the linearised
// amounts of inkplanes.h, as the channels of an output profile are.
#pragma once

#include <string>
#include <vector>

#include "host/pages/page.h"
#include "modeinfo/inkmodel.h"
#include "modeinfo/modeinfo.h"

namespace inkband::host {

struct ChartPatch {
    int page = 0;                 // from 0
    double xMm = 0, yMm = 0;      // its centre, from the paper's top left corner
    std::vector<double> amounts;  // per source plane, 0 .. 1
};

struct ChartLayout {
    double patchMm = 0;
    int pages = 0;
    int columns = 0, rows = 0;  // per page
    std::vector<ChartPatch> patches;
};

// Throws std::runtime_error when not even one patch fits on the page.
ChartLayout chartLayout(const modeinfo::ModeInfo& mode, const PageGeometry& page, double inkLimit);

// The chart's pages, to print with printJob.
std::vector<PageSource> chartPages(const ChartLayout& layout);

// The patch list as CGATS.17 text: SAMPLE_ID, SAMPLE_NAME (page, row and
// column), PAGE, XPOS_MM and YPOS_MM of the centre, and the amounts in
// percent per plane (CMYK_C ... for four planes, GRAY for one, nCLR_i
// otherwise), in the mode's plane order.
std::string chartTargets(const ChartLayout& layout, const modeinfo::ModeInfo& mode);

}  // namespace inkband::host
