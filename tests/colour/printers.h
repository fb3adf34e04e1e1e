// Printers nobody tuned the ink model to, simulated, and the calibration loop
// run against them as a photographer would: the mode's chart printed and
// decoded with `inkband decode --planes`, each patch's mean coverage per ink
// read through the printer (an instrument's absolute D50 reading), the
// readings written as a .ti3; then a test picture inside the printer's gamut
// printed with whatever the readings gave (a fitted ink model, a profile, or
// nothing) and measured the same way, relative to the paper.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chart.h"
#include "modeinfo/colourspace.h"

namespace inkband::test {

using colour::Triple;

// Coverage of the cyan, magenta, yellow and black dyes, 0 .. 1. Modes with
// light inks print them as their dye diluted: light black (k) lays 0.6 of
// black's, light grey (H) 0.3, and each light variant of a ten-plane stream
// 0.35 of its dark ink's; the dots of one dye's inks are read pixel by
// pixel, as the halftone laid them on each other or side by side.
using Coverage = std::array<double, 4>;

struct SimulatedPrinter {
    std::string name;
    // CIE XYZ (D50, Y of the perfect white 1) the printer prints at a coverage.
    std::function<Triple(const Coverage&)> xyz;

    // Absolute L*a*b* (D50), as an instrument reads it.
    Triple absoluteLab(const Coverage& coverage) const;
    // L*a*b* (D50) relative to the paper (relative colorimetric: the paper
    // is the white).
    Triple relativeLab(const Coverage& coverage) const;
};

// Ghostscript's CMYK output profile (a coated press condition), applied to
// the coverage as its CMYK values; throws std::runtime_error when the profile
// is not installed.
SimulatedPrinter pressPrinter();
// Ghostscript's other CMYK profile, an idealised condition whose solid black
// reads XYZ 0 (L* 0). Its coverages add rather than overprint: each channel
// of light is about 1 - (ink + black), none once they reach a full dot
// (20 % of each colour over 50 % black reads Y 0.30 where dots laid
// independently print 0.40; 50 % of all four reads black).
SimulatedPrinter idealBlackPrinter();
// The same condition with more dot gain, weaker inks and a darker, yellower
// paper: a newsprint-like printer.
SimulatedPrinter newsprintPrinter();
// A printer of this suite's own making: a Yule-Nielsen halftone of inks that
// trap poorly on each other, with a bluish paper and dot gain unlike the
// press's.
SimulatedPrinter trappingPrinter();
// The four above.
std::vector<SimulatedPrinter> simulatedPrinters();

// The CGATS .ti3 text of a chart's readings: its target list (TARGETS, the
// .ti2 of `inkband chart --targets`) with each patch's L*a*b* (D50) added,
// as `chartread` writes it. `readAt(page, x, y, side)` reads the square of
// `side` pixels at (x, y) of page `page` (from 0) of a 300 dpi decode of the
// whole paper.
std::string chartReadings(const std::string& targets,
                          const std::function<Triple(int page, int32_t x, int32_t y, int32_t side)>& readAt);

struct LoopFigures {
    double median = 0, p90 = 0;  // dE00 of the test picture's patches
};

// The loop of one printer in one mode, its files in `dir`.
class Picture;

class PrinterLoop {
public:
    PrinterLoop(std::string inkband, std::string dir, std::string mode, SimulatedPrinter printer);
    ~PrinterLoop();

    // Prints the chart of `patches` patches (0: the mode's default) and
    // reads it: returns the path of its .ti3 (DIR/NAME.ti3). Throws
    // std::runtime_error when a step fails.
    std::string readChart(const std::string& name, size_t patches);

    // Prints the test picture with `printOptions` (e.g. --ink-model FILE)
    // and measures it against the colours asked for.
    LoopFigures printTestPicture(const std::string& name, const std::string& printOptions);

    // The test picture's 64 colours (relative L*a*b*, D50): greys, skin,
    // dark and saturated colours the printer prints in the mode (each dye
    // up to what one plane of the mode lays of it), all inside sRGB.
    const std::vector<Triple>& asked() const { return asked_; }

private:
    Triple readPatch(const std::string& planesDir, int page, int32_t x, int32_t y, int32_t side, bool relative) const;

    std::string inkband_, dir_, mode_;
    SimulatedPrinter printer_;
    std::vector<Triple> asked_;
    ChartPicture picture_;
    // The plane pictures of the stream being read, by path.
    mutable std::map<std::string, std::unique_ptr<Picture>> pictures_;
};

}  // namespace inkband::test
