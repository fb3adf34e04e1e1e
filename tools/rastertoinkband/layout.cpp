/*
 * Turns an untrusted raster header into a PageLayout, or into a message saying why not.
 * checkHeader compares colour space, depth, order, sizes and resolution with each other before it
 * fills the layout, then lets place work out from the page size and imageable area where the
 * raster sits and which of its pixels may print. The width is checked again after that, since
 * margins can widen the page. pageFitProblem is a separate, later question: whether a given mode
 * can print the accepted layout.
 */
#include "rasterfilter/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "host/pages/pagewidth.h"

namespace inkband::rasterfilter {
namespace {

struct ColourSpace {
    cups_cspace_t space;
    const char* name;
    SampleKind kind;
    int channels;
    bool lowDepths;  // 1, 2 and 4 bits accepted (the renderer's own halftone, a client's bi-level grey)
};

constexpr ColourSpace kSpaces[] = {
    {CUPS_CSPACE_W, "W", SampleKind::Luminance, 1, true},
    {CUPS_CSPACE_SW, "sGray", SampleKind::Luminance, 1, true},
    {CUPS_CSPACE_RGB, "RGB", SampleKind::Rgb, 3, false},
    {CUPS_CSPACE_SRGB, "sRGB", SampleKind::Rgb, 3, false},
    {CUPS_CSPACE_ADOBERGB, "AdobeRGB", SampleKind::Rgb, 3, false},
    {CUPS_CSPACE_K, "K", SampleKind::Black, 1, true},
    {CUPS_CSPACE_CMYK, "CMYK", SampleKind::Cmyk, 4, true},
};

LayoutResult refuse(std::string error) { return {std::nullopt, std::move(error)}; }

bool near(double a, double b) { return std::abs(a - b) <= 2.0; }

// Rounds to the nearest pixel: 18 points at 600 dpi are 150.
int32_t toPixels(double points, int dpi) { return static_cast<int32_t>(std::lround(points * dpi / 72.0)); }

// The imageable area in points (left, bottom, right, top), when the header
// states one that fits its page.
struct Box {
    double left, bottom, right, top;
};

// Tries the fractional box first, then the whole-number one. An all-zero box fails because left
// must be less than right, and a NaN fails every comparison. Half a point of overhang is allowed
// at the right and top, for page sizes rounded to whole points.
std::optional<Box> imageableArea(const cups_page_header2_t& header, double pageWidth, double pageHeight) {
    const auto fits = [&](const Box& box) {
        return box.left >= 0 && box.bottom >= 0 && box.left < box.right && box.bottom < box.top &&
               box.right <= pageWidth + 0.5 && box.top <= pageHeight + 0.5;
    };
    const Box precise{header.cupsImagingBBox[0], header.cupsImagingBBox[1], header.cupsImagingBBox[2],
                      header.cupsImagingBBox[3]};
    if (fits(precise)) return precise;
    const Box whole{double(header.ImagingBoundingBox[0]), double(header.ImagingBoundingBox[1]),
                    double(header.ImagingBoundingBox[2]), double(header.ImagingBoundingBox[3])};
    if (fits(whole)) return whole;
    return std::nullopt;
}

// Places the raster on the page from the page size and imageable area.
void place(const cups_page_header2_t& header, PageLayout& page) {
    // These defaults stand whenever the page size or area is unusable: the raster is the page and
    // all of it prints.
    page.pageWidth = page.width;
    page.liveRight = page.width;
    page.liveBottom = page.height;
    const double pageWidth = header.cupsPageSize[0] > 0 ? double(header.cupsPageSize[0]) : double(header.PageSize[0]);
    const double pageHeight = header.cupsPageSize[1] > 0 ? double(header.cupsPageSize[1]) : double(header.PageSize[1]);
    // Written as a negated condition so that NaN is refused too. The upper bound keeps the pixel
    // conversions within 32 bits: 1e6 points at 9600 dpi are about 133 million.
    if (!(pageWidth > 0 && pageHeight > 0 && pageWidth < 1e6 && pageHeight < 1e6)) return;
    const std::optional<Box> area = imageableArea(header, pageWidth, pageHeight);
    // Only the width decides which case applies; the height is not compared.
    if (near(page.width, pageWidth * page.xdpi / 72.0)) {
        // The whole page: print only its imageable area.
        if (!area) return;
        // The box counts from the bottom of the page and raster rows from the top, hence the
        // subtraction from the page height below. On a 612 x 792 point page at 600 dpi, a box of
        // 18, 18, 594, 774 gives columns 150 to 4950 and rows 150 to 6450. The clamps take up the
        // permitted overhang, and using the first edge as the lower limit of the second keeps each
        // range from running backwards.
        page.liveLeft = std::clamp(toPixels(area->left, page.xdpi), 0, page.width);
        page.liveRight = std::clamp(toPixels(area->right, page.xdpi), page.liveLeft, page.width);
        page.liveTop = std::clamp(toPixels(pageHeight - area->top, page.ydpi), 0, page.height);
        page.liveBottom = std::clamp(toPixels(pageHeight - area->bottom, page.ydpi), page.liveTop, page.height);
    } else if (area && near(page.width, (area->right - area->left) * page.xdpi / 72.0)) {
        // The imageable area alone: put it at its place on the page.
        page.xOffset = toPixels(area->left, page.xdpi);
        page.yOffset = toPixels(pageHeight - area->top, page.ydpi);
        // Rounding, or the slack in the match, could put the raster's right edge past the rounded
        // page width; the larger of the two keeps every raster column on the page. With the box
        // above, a 4800-pixel raster lands at column 150 of 5100.
        page.pageWidth = std::max(toPixels(pageWidth, page.xdpi), page.xOffset + page.width);
    }
}

}  // namespace

// Stops at the first check that fails, so later steps rely on earlier ones: the sizes are known to
// be in range before they are cast to signed numbers.
LayoutResult checkHeader(const cups_page_header2_t& header) {
    const unsigned colourSpace = headerNumber(header.cupsColorSpace);
    const ColourSpace* space = nullptr;
    for (const ColourSpace& candidate : kSpaces)
        if (unsigned(candidate.space) == colourSpace) space = &candidate;
    if (!space)
        return refuse("colour space " + std::to_string(colourSpace) +
                      " is not supported (W, sGray, RGB, sRGB, AdobeRGB, K or CMYK)");

    const unsigned bits = header.cupsBitsPerColor;
    const bool depthOk = bits == 8 || bits == 16 || (space->lowDepths && (bits == 1 || bits == 2 || bits == 4));
    if (!depthOk)
        return refuse(std::to_string(bits) + " bits per colour are not supported in " + space->name +
                      (space->lowDepths ? " (1, 2, 4, 8 or 16)" : " (8 or 16)"));
    const unsigned colourOrder = headerNumber(header.cupsColorOrder);
    // With a single channel every colour order reads the same, so the field matters only for
    // several.
    if (colourOrder != CUPS_ORDER_CHUNKED && space->channels > 1)
        return refuse("colour order " + std::to_string(colourOrder) +
                      " is not supported (chunked pixels only)");

    const uint64_t bitsPerPixel = uint64_t{bits} * unsigned(space->channels);
    if (header.cupsBitsPerPixel != bitsPerPixel)
        return refuse(std::to_string(header.cupsBitsPerPixel) + " bits per pixel do not match " +
                      std::to_string(space->channels) + " colours of " + std::to_string(bits) + " bits");

    if (header.cupsWidth == 0 || header.cupsHeight == 0)
        return refuse("the page is empty (" + std::to_string(header.cupsWidth) + " x " +
                      std::to_string(header.cupsHeight) + " pixels)");
    if (header.cupsWidth > unsigned(kMaxPageWidth))
        return refuse("the page is " + std::to_string(header.cupsWidth) + " pixels wide; at most " +
                      std::to_string(kMaxPageWidth) + " are supported");
    if (header.cupsHeight > unsigned(kMaxPageHeight))
        return refuse("the page is " + std::to_string(header.cupsHeight) + " rows high; at most " +
                      std::to_string(kMaxPageHeight) + " are supported");

    // Rows are padded to whole bytes: 5100 one-bit pixels need 638. The match must be exact,
    // because the caller sizes its row buffer from this field while the pixels are read by width.
    const uint64_t expectedBytes = (uint64_t{header.cupsWidth} * bitsPerPixel + 7) / 8;
    if (header.cupsBytesPerLine != expectedBytes)
        return refuse(std::to_string(header.cupsBytesPerLine) + " bytes per line do not match " +
                      std::to_string(header.cupsWidth) + " pixels of " + std::to_string(bitsPerPixel) +
                      " bits (" + std::to_string(expectedBytes) + " bytes)");

    for (const unsigned dpi : header.HWResolution)
        if (dpi == 0 || dpi > kMaxResolution)
            return refuse("resolution " + std::to_string(header.HWResolution[0]) + " x " +
                          std::to_string(header.HWResolution[1]) + " dpi is outside 1 to " +
                          std::to_string(kMaxResolution));

    PageLayout page;
    page.width = static_cast<int32_t>(header.cupsWidth);
    page.height = static_cast<int32_t>(header.cupsHeight);
    page.bits = static_cast<int>(bits);
    page.channels = space->channels;
    page.kind = space->kind;
    page.bytesPerLine = header.cupsBytesPerLine;
    page.xdpi = static_cast<int>(header.HWResolution[0]);
    page.ydpi = static_cast<int>(header.HWResolution[1]);
    place(header, page);
    // A raster within the limit can still exceed it once placed: 32700 pixels at offset 150 need a
    // page of at least 32850.
    if (page.pageWidth > kMaxPageWidth)
        return refuse("the page is " + std::to_string(page.pageWidth) + " pixels wide with its margins; at most " +
                      std::to_string(kMaxPageWidth) + " are supported");
    return {page, {}};
}

std::optional<std::string> pageFitProblem(const modeinfo::ModeInfo& mode, const PageLayout& layout,
                                          const std::string& page) {
    // A default PageLayout has a resolution of 0, which the lower limit of 1 keeps out of the
    // division. For a checked one, 5100 pixels at 600 dpi come to 215.9 mm.
    const double widthMm = layout.pageWidth * 25.4 / std::max(layout.xdpi, 1);
    return host::pageWidthProblem(mode, layout.pageWidth, widthMm, page + " at " + std::to_string(layout.xdpi) + " dpi");
}

}  // namespace inkband::rasterfilter
