// The built-in test page, drawn from nothing but the page geometry, the mode
// and its inks, and saying what it shows. From the top of the printable area
// down:
//   - a title: the mode's name, resolution, printer class and inks;
//   - one ramp per ink, 0 to 100 % across the page, each alone on its plane
//     (blocks whose rows carry a single plane), labelled with its plane
//     letter and ink name, so that a missing or clogged ink shows by name;
//   - a grey ramp and a field of hues (white at the top, full colour in the
//     middle, black at the bottom), both through the colour separation;
//   - solid patches: each ink alone at 100 %, then red, green, blue, cyan,
//     magenta, yellow, black and a 50 % grey through the separation;
//   - the 24 reference colours of the colour checker, numbered, and eleven
//     grey steps from L* 100 to L* 0, each labelled with its L*;
//   - a blank band of 20 mm, which the module sends as a raster skip;
//   - fine lines in black, 1 to 4 pixels wide, vertical then horizontal.
// Sizes are in millimetres and text in points, so the page looks the same at
// every resolution; it fits A5 with every ink set. Labels are drawn in their
// own boxes, apart from everything else: without the font the page is the
// same but for the text.
#pragma once

#include <string>
#include <vector>

#include "host/pages/page.h"
#include "host/pages/text.h"
#include "modeinfo/modeinfo.h"

namespace inkband::host {

// A label of the test page and the box it is drawn in (page pixels, right
// and bottom excluded).
struct TestPageLabel {
    int32_t left, top, right, bottom;
    std::string text;
};

// The page with labels in the font at `fontPath`. A font that cannot be read
// gives a warning on standard error and the page without text.
std::unique_ptr<PageContent> makeTestPage(const PageGeometry& page, const Separator& separator,
                                          const modeinfo::ModeInfo& mode, const std::string& fontPath = kLabelFontPath);

// The labels of the page, whether or not a font draws them.
std::vector<TestPageLabel> testPageLabels(const PageGeometry& page, const Separator& separator,
                                          const modeinfo::ModeInfo& mode);

PageSource testPageSource(const modeinfo::ModeInfo& mode);

}  // namespace inkband::host
