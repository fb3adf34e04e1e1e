// The built-in test page, drawn from nothing but the page geometry and the
// mode's inks. From the top of the printable area down:
//   - one ramp per ink, 0 to 100 % across the page, each alone on its plane
//     (blocks whose rows carry a single plane);
//   - a grey ramp and a field of hues (white at the top, full colour in the
//     middle, black at the bottom), both through the colour separation;
//   - solid patches: each ink alone at 100 %, then red, green, blue, cyan,
//     magenta, yellow, black and a 50 % grey through the separation;
//   - a blank band of 40 mm, which the module sends as a raster skip;
//   - fine lines in black, 1 to 4 pixels wide, vertical then horizontal.
// Sizes are in millimetres, so the page looks the same at every resolution.
#pragma once

#include "host/content.h"

namespace inkband::host {

std::unique_ptr<PageContent> makeTestPage(const PageGeometry& page, const Separator& separator);

PageSource testPageSource();

}  // namespace inkband::host
