// Page geometry in device pixels: paper sizes, resolution, margins, and where
// an image lands on the page.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace inkband::host {

struct PaperSize {
    std::string_view name;
    double widthMm;
    double heightMm;
};

// The paper sizes the tools know, by name ("a4", "letter", ...; found in any
// case).
std::span<const PaperSize> paperSizes();
std::optional<PaperSize> findPaper(std::string_view name);

inline constexpr int kDefaultDpi = 300;
inline constexpr double kDefaultMarginMm = 5.0;

// A page in device pixels. The margins are not printed: the printable area is
// the rectangle between them.
struct PageGeometry {
    int32_t width = 0;
    int32_t height = 0;
    int dpi = kDefaultDpi;
    int32_t left = 0, top = 0, right = 0, bottom = 0;

    int32_t printableWidth() const { return width - left - right; }
    int32_t printableHeight() const { return height - top - bottom; }

    // The page of `paper` at `dpi` with the same margin on all four sides.
    // Throws std::invalid_argument when the result is not a printable page
    // or is wider than a raster row can be (32,767 pixels).
    static PageGeometry of(const PaperSize& paper, int dpi, double marginMm);
    // A page given in pixels (tests, benchmarks); the same checks.
    static PageGeometry ofPixels(int32_t width, int32_t height, int dpi, int32_t margin);
};

int32_t mmToPixels(double mm, int dpi);

// The rectangle an image covers on the page, in page pixels. It may reach
// beyond the printable area; what lies outside is not printed.
struct Placement {
    int32_t x = 0, y = 0;
    int32_t width = 0, height = 0;
};

// Places an image of `imageWidth` x `imageHeight` pixels: at `imageDpi` when
// given (one image pixel is page.dpi / imageDpi page pixels), otherwise scaled
// to the printable width, or to the printable height when that is the tighter
// limit. Either way it is centred horizontally at the top of the printable
// area.
Placement placeImage(int32_t imageWidth, int32_t imageHeight, const PageGeometry& page,
                     std::optional<double> imageDpi);

}  // namespace inkband::host
