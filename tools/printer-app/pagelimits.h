// The most a raster page header may claim on this printer: the offered
// resolutions, and as many rows as the longest paper has at the page's
// resolution. A header beyond them is refused before anything is allocated
// for its rows (the width is held by the print mode's own limit).
#pragma once

#include <optional>
#include <string>

#include "rasterfilter/layout.h"

namespace inkband::printerapp {

// Why the checked page cannot be a page of this printer, or nothing. `page`
// names it in the message ("page 2"), which states the limit.
std::optional<std::string> pageSizeProblem(const rasterfilter::PageLayout& layout, const std::string& page);

}  // namespace inkband::printerapp
