/*
 * Draws a picture in the shape of a paper's printable area, and afterwards works out from the
 * server's log and the decoded page which mode printed it and at what resolution. The resolution
 * is found by trial: the paper's size is turned into pixels at each candidate and compared with
 * the page's height and its inked planes' widths, with a small tolerance. The mode must be found
 * first, because it gives the bits per pixel of each plane.
 */
#include "printedpage.h"

#include <cmath>
#include <cstdlib>

#include "documents.h"
#include "host/raster/halftone.h"

namespace inkband::printerapp_test {
namespace {

constexpr int kResolutions[] = {300, 600, 1200};

int64_t pixels(double mm, int dpi) { return std::llround(mm / 25.4 * dpi); }

// Within a hundredth (the picture's proportions are the printable area's
// to a quarter millimetre) and a pixel or two of rounding.
bool near(int64_t got, int64_t want) { return std::llabs(got - want) <= want / 100 + 2; }

}  // namespace

void drawPrintableArea(const cups_test::fs::path& out, const PaperCase& paper, const std::string& colour) {
    constexpr double kPixelsPerMm = 4;
    drawCorners(out, int(std::lround((paper.widthMm - 2 * kMarginMm) * kPixelsPerMm)),
                int(std::lround((paper.heightMm - 2 * kMarginMm) * kPixelsPerMm)), 8, colour);
}

const modeinfo::ModeInfo* modeOfJob(const std::string& log, int id) {
    const std::string line = "[Job " + std::to_string(id) + "] Print mode ";
    const size_t at = log.find(line);
    if (at == std::string::npos) return nullptr;
    const size_t name = at + line.size();
    const std::string mode = log.substr(name, log.find(' ', name) - name);
    for (const modeinfo::ModeInfo& candidate : modeinfo::usableModes())
        if (candidate.name() == mode) return &candidate;
    return nullptr;
}

int resolutionOfPage(const stream::Page& page, const modeinfo::ModeInfo& mode, const PaperCase& paper) {
    for (const int dpi : kResolutions) {
        // One margin comes off, not two: A4 at 600 dpi wants 7016 - 118 = 6898 rows, give or take
        // 70.
        const bool tall = near(page.height(), pixels(paper.heightMm, dpi) - pixels(kMarginMm, dpi));
        const auto width = int32_t(pixels(paper.widthMm, dpi) - pixels(kMarginMm, dpi));
        bool wide = true;
        for (size_t p = 0; p < mode.sourcePlanes.size(); ++p)
            if (const stream::PlaneImage* plane = page.plane(mode.outputPlanes[p].letter); plane && plane->inkedBytes)
                wide = wide && near(int64_t(plane->widthBytes()),
                                    int64_t(host::packedBytes(width, mode.sourcePlanes[p].bits)));
        if (tall && wide) return dpi;
    }
    return 0;
}

}  // namespace inkband::printerapp_test
