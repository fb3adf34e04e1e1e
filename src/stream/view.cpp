/*
 * Averages rows of sRGB samples into the pixels of a coarser or finer picture and hands them to
 * the PNG writer. writePicture either passes the dots straight through or puts a PictureView
 * between the caller's row source and writePng. The view works out the dots under each column
 * once, then for each output row pulls the dot rows it needs, turns them into linear light, sums
 * them by covered area and encodes the mean. It holds a single decoded dot row, so asking for rows
 * out of order makes the source draw rows again.
 */
#include "stream/view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "modeinfo/colourspace.h"

namespace inkband::stream {
namespace {

// Scales computed from resolutions (300 / 100) may miss a whole number of
// pixels by a rounding error; no view is this close to a further pixel.
constexpr double kWholeTolerance = 1e-9;

// Built on the first call and shared by all views. The decoding curve is evaluated 256 times in
// total instead of once per sample.
const std::array<double, 256>& linearOfSample() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> built{};
        for (size_t i = 0; i < built.size(); ++i) built[i] = colour::srgbToLinear(double(i) / 255.0);
        return built;
    }();
    return table;
}

uint8_t encodedSample(double linear) {
    return static_cast<uint8_t>(std::lround(colour::linearToSrgb(std::clamp(linear, 0.0, 1.0)) * 255.0));
}

void checkScale(double dotsPerPixel) {
    // The test is written as a negation so that NaN, which fails every comparison, is refused
    // together with zero and negative scales.
    if (!(dotsPerPixel > 0) || !std::isfinite(dotsPerPixel))
        throw std::invalid_argument("a view needs a positive number of dots per pixel");
}

}  // namespace

uint32_t viewLength(uint32_t dots, double dotsPerPixel) {
    checkScale(dotsPerPixel);
    // A started pixel counts as a whole one: 301 dots at 3 per pixel give 101. The tolerance keeps
    // 300 dots at 3 from becoming 101 when the quotient lands a hair above 100.
    const double pixels = std::ceil(double(dots) / dotsPerPixel - kWholeTolerance);
    return static_cast<uint32_t>(std::clamp(pixels, 1.0, double(UINT32_MAX)));
}

DotSpan dotSpan(uint32_t pixel, uint32_t dots, double dotsPerPixel) {
    // Both ends are cut off at the picture's edge. At 2.5 dots per pixel, pixel 1 runs from 2.5 to
    // 5, giving first 2, weights 0.5, 1, 1 and total 2.5. With 10 dots at 3 per pixel, pixel 3
    // covers dot 9 alone and its total is 1.
    const double start = std::min(double(pixel) * dotsPerPixel, double(dots));
    const double end = std::min(double(pixel + 1) * dotsPerPixel, double(dots));
    DotSpan span;
    span.first = static_cast<uint32_t>(std::floor(start));
    for (uint32_t dot = span.first; double(dot) < end; ++dot) {
        const double weight = std::min(end, double(dot) + 1) - std::max(start, double(dot));
        span.weights.push_back(weight);
        span.total += weight;
    }
    return span;
}

PictureView::PictureView(uint32_t dotsWide, uint32_t dotsHigh, size_t channels, ViewScale scale, RowSource dots)
    : dotsHigh_(dotsHigh), channels_(channels), scale_(scale), dots_(std::move(dots)) {
    if (dotsWide == 0 || dotsHigh == 0) throw std::invalid_argument("a view of a picture without dots");
    height_ = viewLength(dotsHigh, scale.y);
    const uint32_t width = viewLength(dotsWide, scale.x);
    columns_.reserve(width);
    for (uint32_t x = 0; x < width; ++x) columns_.push_back(dotSpan(x, dotsWide, scale.x));
    encodedRow_.resize(size_t{dotsWide} * channels);
    linearRow_.resize(encodedRow_.size());
    sums_.resize(size_t{width} * channels);
}

const std::vector<double>& PictureView::linearDotRow(uint32_t y) {
    // Neighbouring view rows can share a dot row: at 2.5 dots per pixel, rows 0 and 1 both need
    // dot row 2. The index is stored only after the row is filled and converted, so it always
    // names what the buffer holds.
    if (linearRowY_ == int64_t{y}) return linearRow_;
    dots_(y, encodedRow_);
    const auto& linear = linearOfSample();
    std::transform(encodedRow_.begin(), encodedRow_.end(), linearRow_.begin(), [&](uint8_t v) { return linear[v]; });
    linearRowY_ = y;
    return linearRow_;
}

void PictureView::row(uint32_t y, std::span<uint8_t> out) {
    const DotSpan rows = dotSpan(y, dotsHigh_, scale_.y);
    std::fill(sums_.begin(), sums_.end(), 0.0);
    for (size_t r = 0; r < rows.weights.size(); ++r) {
        const std::vector<double>& dots = linearDotRow(rows.first + uint32_t(r));
        for (size_t x = 0; x < columns_.size(); ++x) {
            const DotSpan& column = columns_[x];
            for (size_t k = 0; k < column.weights.size(); ++k) {
                const double weight = rows.weights[r] * column.weights[k];
                const size_t dot = (column.first + k) * channels_;
                for (size_t c = 0; c < channels_; ++c) sums_[x * channels_ + c] += weight * dots[dot + c];
            }
        }
    }
    for (size_t x = 0; x < columns_.size(); ++x) {
        // Dividing by the area really covered, not by the nominal pixel size, keeps pixels that
        // reach past the edge from turning darker.
        const double area = rows.total * columns_[x].total;
        for (size_t c = 0; c < channels_; ++c) out[x * channels_ + c] = encodedSample(sums_[x * channels_ + c] / area);
    }
}

PictureResolution squareResolution(double dotsDpi, std::optional<double> viewDpi) {
    PictureResolution resolution{{dotsDpi, dotsDpi}, std::nullopt};
    if (viewDpi) resolution.view = PngResolution{*viewDpi, *viewDpi};
    return resolution;
}

PictureSize writePicture(std::FILE* file, const std::string& name, uint32_t width, uint32_t height,
                         PngColour colour, const PictureResolution& resolution,
                         const PictureView::RowSource& fillRow) {
    if (!resolution.view || width == 0 || height == 0) {  // writePng refuses a picture without pixels
        writePng(file, name, width, height, colour, resolution.dots, fillRow);
        return {width, height};
    }
    const PngResolution& view = *resolution.view;
    const size_t channels = colour == PngColour::Rgb ? 3 : 1;
    // Dots at 600 dpi seen at 300 dpi give a scale of 2 dots per pixel, worked out separately
    // across and down.
    PictureView picture(width, height, channels, {resolution.dots.x / view.x, resolution.dots.y / view.y}, fillRow);
    writePng(file, name, picture.width(), picture.height(), colour, view,
             [&](uint32_t y, std::span<uint8_t> row) { picture.row(y, row); });
    return {picture.width(), picture.height()};
}

}  // namespace inkband::stream
