// Views of pictures of dots: the page as seen from reading distance, where
// the eye mixes dots as paper does, in light. Every pixel of a view is the
// mean, in linear light, of the dots its area covers (each weighted by the
// share of it inside), encoded back to sRGB; the view may stand for any
// resolution, another across than down, and need not divide the dots'.
//
// A picture scaled in encoded sRGB, as image viewers and browsers scale, is
// darker and takes the hue of the inks' darkest dots; a view keeps the mean
// that paper shows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "stream/png.h"

namespace inkband::stream {

// Dots per view pixel, each way: the dots' resolution over the view's.
struct ViewScale {
    double x = 1;
    double y = 1;
};

// The dots one view pixel covers along one axis, and the share of each.
struct DotSpan {
    uint32_t first = 0;
    std::vector<double> weights;  // of dots first, first + 1, ...
    double total = 0;             // their sum: the pixel's extent inside the picture
};

// Pixels of a view along an axis of `dots` dots: enough to cover every dot
// (the last pixel may reach past the picture).
uint32_t viewLength(uint32_t dots, double dotsPerPixel);
// The dots pixel `pixel` covers along an axis of `dots` dots.
DotSpan dotSpan(uint32_t pixel, uint32_t dots, double dotsPerPixel);

// A picture of 8-bit sRGB samples (`channels` per dot: 1 grey, 3 RGB), read
// row by row from `dots`, seen as a view. Rows are best asked for in order:
// each dot row is drawn once when the view's rows are.
class PictureView {
public:
    using RowSource = std::function<void(uint32_t y, std::span<uint8_t> row)>;

    // Throws std::invalid_argument for a scale that is not positive and
    // finite, or a picture without dots.
    PictureView(uint32_t dotsWide, uint32_t dotsHigh, size_t channels, ViewScale scale, RowSource dots);

    uint32_t width() const { return static_cast<uint32_t>(columns_.size()); }
    uint32_t height() const { return height_; }
    // Row `y` of the view: width() * channels samples.
    void row(uint32_t y, std::span<uint8_t> out);

private:
    const std::vector<double>& linearDotRow(uint32_t y);

    uint32_t dotsHigh_;
    size_t channels_;
    ViewScale scale_;
    RowSource dots_;
    uint32_t height_;
    std::vector<DotSpan> columns_;
    std::vector<uint8_t> encodedRow_;
    std::vector<double> linearRow_;
    int64_t linearRowY_ = -1;  // the dot row linearRow_ holds
    std::vector<double> sums_;
};

// How a picture of dots is written: its dots at their resolution, or a view
// of them at another.
struct PictureResolution {
    PngResolution dots;
    std::optional<PngResolution> view;  // none: the dots themselves
};

// Square dots at `dotsDpi`, seen at `viewDpi` when it is given.
PictureResolution squareResolution(double dotsDpi, std::optional<double> viewDpi);

struct PictureSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// Writes the picture of `width` x `height` dots that `fillRow` draws (as
// writePng takes it) to `file`: the dots, or the view `resolution` asks for,
// each PNG stating the resolution it stands for. Returns the size written.
// Throws std::runtime_error naming `name` when it cannot be written.
PictureSize writePicture(std::FILE* file, const std::string& name, uint32_t width, uint32_t height,
                         PngColour colour, const PictureResolution& resolution,
                         const PictureView::RowSource& fillRow);

}  // namespace inkband::stream
