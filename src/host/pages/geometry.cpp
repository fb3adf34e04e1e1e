/*
 * Turns paper sizes in millimetres into checked pages in device pixels, and finds the rectangle an
 * image covers on such a page. PageGeometry::of does the rounding, then hands over to ofPixels,
 * where the row width and printable area are checked. placeImage starts from that printable area
 * and divides it by the image's size to find a scale. The paper table is constant, so no state is
 * shared between calls.
 */
#include "host/pages/geometry.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>
#include <string>

namespace inkband::host {
namespace {

constexpr PaperSize kPapers[] = {
    {"a3", 297.0, 420.0},    {"a4", 210.0, 297.0},    {"a5", 148.0, 210.0},
    {"letter", 215.9, 279.4}, {"legal", 215.9, 355.6},
};

// RasterPlane::width and PrintParams::lineWidth are signed 16-bit.
constexpr int32_t kMaxRowPixels = 32767;

// At least one pixel; bounded so that absurd scales cannot overflow.
int32_t scaledSize(int32_t size, double scale) {
    // Clamped while still a double, because converting an out-of-range double to int32_t is
    // undefined. A 10-pixel side at scale 0.03 rounds to 0 and becomes 1.
    return static_cast<int32_t>(std::clamp(std::round(size * scale), 1.0, 1e8));
}

}  // namespace

std::span<const PaperSize> paperSizes() { return kPapers; }

std::optional<PaperSize> findPaper(std::string_view name) {
    const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    // The four-iterator std::equal also compares lengths, so "a" does not find "a4".
    for (const PaperSize& paper : kPapers)
        if (std::equal(paper.name.begin(), paper.name.end(), name.begin(), name.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }))
            return paper;
    return std::nullopt;
}

int32_t mmToPixels(double mm, int dpi) {
    return static_cast<int32_t>(std::lround(mm / 25.4 * dpi));
}

PageGeometry PageGeometry::of(const PaperSize& paper, int dpi, double marginMm) {
    if (dpi <= 0) throw std::invalid_argument("resolution must be positive");
    // Checked in millimetres because rounding can hide the sign: -0.01 mm at 300 dpi becomes 0
    // pixels, which ofPixels accepts.
    if (marginMm < 0) throw std::invalid_argument("margin must not be negative");
    // Rows are whole bytes at every depth: the width is rounded down to a
    // multiple of 8 pixels (A4 at 600 dpi: 4960 x 7016).
    const int32_t width = mmToPixels(paper.widthMm, dpi) / 8 * 8;
    return ofPixels(width, mmToPixels(paper.heightMm, dpi), dpi, mmToPixels(marginMm, dpi));
}

PageGeometry PageGeometry::ofPixels(int32_t width, int32_t height, int dpi, int32_t margin) {
    if (width > kMaxRowPixels)
        throw std::invalid_argument("page is " + std::to_string(width) +
                                    " pixels wide; a raster row holds at most " +
                                    std::to_string(kMaxRowPixels));
    PageGeometry page;
    page.width = width;
    page.height = height;
    page.dpi = dpi;
    page.left = page.top = page.right = page.bottom = margin;
    if (margin < 0 || page.printableWidth() <= 0 || page.printableHeight() <= 0)
        throw std::invalid_argument("the margins leave no printable area");
    return page;
}

Placement placeImage(int32_t imageWidth, int32_t imageHeight, const PageGeometry& page,
                     std::optional<double> imageDpi) {
    const double areaWidth = page.printableWidth();
    const double areaHeight = page.printableHeight();
    // A 3000 x 2000 image on a 2362 x 3390 area has ratios 0.787 and 1.695; the smaller gives 2362
    // x 1575.
    const double scale = imageDpi ? page.dpi / *imageDpi
                                  : std::min(areaWidth / imageWidth, areaHeight / imageHeight);
    Placement placed;
    placed.width = scaledSize(imageWidth, scale);
    placed.height = scaledSize(imageHeight, scale);
    // An image wider than the area gets a negative offset, which floor rounds away from zero: 3
    // pixels too wide starts 2 pixels left of the margin.
    placed.x = page.left + static_cast<int32_t>(std::floor((areaWidth - placed.width) / 2));
    placed.y = page.top;
    return placed;
}

}  // namespace inkband::host
