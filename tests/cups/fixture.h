// The PDF the chain tests print, written by the test itself: three A4 pages of
// solid patches in known colours at known places, and what a decoded stream
// of it must show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modeinfo/modeinfo.h"
#include "stream/stream.h"

namespace inkband::cups_test {

inline constexpr int kFixtureWidthPt = 595, kFixtureHeightPt = 842;  // A4

// A filled rectangle in DeviceRGB, placed in points from the page's top
// left corner.
struct Patch {
    double x, y, width, height;
    double red, green, blue;
};

// Page 1: a cyan patch. Page 2: a black and a magenta patch. Page 3: yellow
// over the whole sheet, beyond any imageable area.
const std::vector<std::vector<Patch>>& fixturePages();

// The fixture as a PDF file.
std::string fixturePdf();

// How much of a patch a plane covers.
enum class Coverage {
    Solid,  // every pixel at the plane's top level
    Some,   // a tint: some pixels inked
    Any,    // a light tint: ink allowed, none required
};

// Where ink may be on a page: `letter` carries ink in `patch` (the part of
// it inside the margins) and nowhere else.
struct ExpectedInk {
    uint8_t letter;
    Patch patch;
    Coverage coverage;
};

// The ink a mode should show for the fixture: the colour modes print cyan,
// magenta and yellow mostly with their inks and black with solid K; the grey modes print
// everything with K, only black solid (yellow is so light that a renderer's
// halftone may leave it white).
std::vector<std::vector<ExpectedInk>> fixtureInk(const modeinfo::ModeInfo& mode);

// Checks every page of the decoded stream against `expected` at `dpi`, ink
// clipped to `marginPt` on every side; returns what is wrong, empty when
// nothing is. Edges may be off by `tolerance` pixels (rounding of the
// renderer).
std::string compareWithFixture(const stream::DecodedStream& decoded, const modeinfo::ModeInfo& mode,
                               const std::vector<std::vector<ExpectedInk>>& expected, int dpi, double marginPt,
                               int tolerance = 2);

}  // namespace inkband::cups_test
