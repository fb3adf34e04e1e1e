// What a job printed, read back: the print mode the server's log names for
// it, and the resolution at which its decoded page spans a paper's
// printable area (a picture drawn by drawCorners in the area's proportions
// reaches its corners).
#pragma once

#include <string>

#include "modeinfo/modeinfo.h"
#include "stream/stream.h"
#include "support.h"

namespace inkband::printerapp_test {

struct PaperCase {
    const char* pwg;
    double widthMm, heightMm;
};
inline constexpr PaperCase kA4{"iso_a4_210x297mm", 210, 297};
inline constexpr double kMarginMm = 5;

// A PNG in the proportions of the paper's printable area, four pixels a
// millimetre, with ink in its top-left and bottom-right corners.
void drawPrintableArea(const cups_test::fs::path& out, const PaperCase& paper,
                       const std::string& colour = "0 setgray");

// The mode of job `id`, from its "Print mode" log line; null when none.
const modeinfo::ModeInfo* modeOfJob(const std::string& log, int id);

// The offered resolution at which the page's ink reaches the bottom and the
// right edge of the paper's printable area, or 0 when at none.
int resolutionOfPage(const stream::Page& page, const modeinfo::ModeInfo& mode, const PaperCase& paper);

}  // namespace inkband::printerapp_test
