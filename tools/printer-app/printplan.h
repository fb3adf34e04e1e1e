// The resolution a job prints at. A job that names no printer-resolution asks
// for its print-quality's (300, 600 or 1200 dpi, as PAPPL maps them) or, when
// it names neither, for the printer's default resolution. A paper wider at
// that resolution than the chosen mode's raster blocks can carry (A4 at
// 1200 dpi in a mode of 4-bit planes) prints at the highest offered
// resolution below it that fits, and the job says so: every job prints.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "modechoice.h"
#include "ppdcatalog/catalog.h"

namespace inkband::printerapp {

// The paper a job prints on: its PWG name (for messages) and width.
struct Paper {
    std::string name;
    double widthMm = 0;
};

struct PrintPlan {
    ModeChoice choice;
    int dpi = 0;
    // Empty when the job prints at the wanted resolution; else what was
    // wanted, why it does not fit and what prints instead.
    std::string resolutionNote;
};

// The print-quality value of a quality of the class (Best counts as High).
IppQuality ippQualityOf(const ppd::QualityChoice& quality);

// The resolution print-quality asks for when the job names none.
int qualityResolution(IppQuality quality);

// Whether the mode prints `paper` at `dpi`.
bool paperFits(const modeinfo::ModeInfo& mode, const Paper& paper, int dpi);

// The resolutions the class offers: each prints some paper of the printer
// in every mode of the class.
std::vector<int> offeredResolutions(const ppd::PrinterClass& printer, const std::vector<Paper>& papers);

// The mode for `request` and the highest resolution up to `wantedDpi` at
// which it prints `paper` (the lowest offered when none fits: the job then
// fails with the module's reason).
PrintPlan planPrint(const ppd::PrinterClass& printer, const ModeRequest& request, const Paper& paper, int wantedDpi);

// The printer's default resolution: what its default quality asks for, on
// its default paper, fitted as a job's would be.
int defaultResolution(const ppd::PrinterClass& printer, const Paper& defaultPaper);

}  // namespace inkband::printerapp
