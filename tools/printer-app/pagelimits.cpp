#include "pagelimits.h"

#include <algorithm>
#include <cstdint>

#include "ppdcatalog/catalog.h"
#include "host/pages/geometry.h"

namespace inkband::printerapp {
namespace {

constexpr double kPointMm = 25.4 / 72;

}  // namespace

std::optional<std::string> pageSizeProblem(const rasterfilter::PageLayout& layout, const std::string& page) {
    const int maxDpi = *std::ranges::max_element(ppd::kResolutions);
    if (layout.xdpi > maxDpi || layout.ydpi > maxDpi)
        return page + ": its resolution of " + std::to_string(layout.xdpi) + "x" + std::to_string(layout.ydpi) +
               " dpi is above the printer's highest, " + std::to_string(maxDpi) + " dpi";
    const double longestMm = std::ranges::max(host::paperSizes(), {}, &host::PaperSize::heightMm).heightMm;
    // Renderers size a page in whole points (Ghostscript, and every PPD: A3
    // is 842 x 1191 pt, 420.2 mm), so a point more, and a row for rounding.
    const int64_t maxRows = int64_t{host::mmToPixels(longestMm + kPointMm, layout.ydpi)} + 1;
    if (layout.height > maxRows)
        return page + ": its header claims " + std::to_string(layout.height) + " rows at " +
               std::to_string(layout.ydpi) + " dpi, more than the limit of " + std::to_string(maxRows) +
               " rows (the printer's longest paper, " + std::to_string(int(longestMm)) + " mm)";
    return std::nullopt;
}

}  // namespace inkband::printerapp
