#include "host/pages/imagepage.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>

#include "host/image/orientation.h"
#include "host/image/rowscale.h"
#include "host/colour/separation.h"

namespace inkband::host {
namespace {

// Rows decoded as the page goes down; going back (a page printed again, for
// copies) reads the file again from its start.
class StreamedRows final : public RowSource {
public:
    using Open = std::function<std::unique_ptr<ImageRows>()>;
    StreamedRows(std::unique_ptr<ImageRows> first, Open open) : open_(std::move(open)), rows_(std::move(first)) {}
    int32_t width() const override { return rows_->width(); }
    int32_t height() const override { return rows_->height(); }
    std::span<const uint16_t> next() override { return rows_->next(); }
    void restart() override { rows_ = open_(); }

private:
    Open open_;
    std::unique_ptr<ImageRows> rows_;
};

class ImageContent final : public PageContent {
public:
    // `header`: the image's kind and profile; `placed`: where the source's
    // rows land on the page, whatever their size.
    ImageContent(std::unique_ptr<RowSource> source, const Image& header, Placement placed, const PageGeometry& page,
                 const Separator& separator, const std::string& name)
        : placed_(placed),
          separator_(separator),
          transform_(embeddedProfileTransform(header, separator.settings().intent, separator.outputProfile(), name)) {
        // Only the part inside the printable area is drawn.
        xBegin_ = std::max(placed.x, page.left);
        xEnd_ = std::min(placed.x + placed.width, page.width - page.right);
        yBegin_ = std::max(placed.y, page.top);
        yEnd_ = std::min(placed.y + placed.height, page.height - page.bottom);
        rows_ = std::make_unique<ScaledRows>(std::move(source), placed.width, placed.height, xBegin_ - placed.x,
                                             xEnd_ - placed.x);
    }

    void renderRow(int32_t y, InkRow& row) const override {
        if (y < yBegin_ || y >= yEnd_ || xBegin_ >= xEnd_) return;
        separator_.separateRow(rows_->row(y - placed_.y), xBegin_, row, transform_.get());
    }

private:
    Placement placed_;
    const Separator& separator_;
    std::shared_ptr<const PixelTransform> transform_;  // from the image's own profile
    int32_t xBegin_ = 0, xEnd_ = 0, yBegin_ = 0, yEnd_ = 0;
    std::unique_ptr<ScaledRows> rows_;  // at the placed size, the printable columns
};

}  // namespace

std::unique_ptr<PageContent> makeImageContent(Image image, const PageGeometry& page,
                                              const Separator& separator,
                                              std::optional<double> imageDpi, const std::string& name) {
    const Placement placed = placeImage(image.width, image.height, page, imageDpi);
    const Image header{image.width, image.height, {}, image.grey, image.iccProfile};
    return std::make_unique<ImageContent>(std::make_unique<HeldRowSource>(std::move(image)), header, placed, page,
                                          separator, name);
}

namespace {

// Whether `turn` gives an image of width x height a quarter turn on the page.
bool turnsAQuarter(ImageTurn turn, int32_t width, int32_t height, const PageGeometry& page) {
    const bool portraitPaper = page.printableHeight() >= page.printableWidth();
    return turn == ImageTurn::Landscape || turn == ImageTurn::ReverseLandscape ||
           (turn == ImageTurn::Auto && width > height && portraitPaper);
}

// An image placed beyond the printable area loses what lies outside: say so.
void warnWhenCropped(const std::string& name, const Placement& placed, const PageGeometry& page) {
    const int32_t shownWidth =
        std::max(0, std::min(placed.x + placed.width, page.width - page.right) - std::max(placed.x, page.left));
    const int32_t shownHeight =
        std::max(0, std::min(placed.y + placed.height, page.height - page.bottom) - std::max(placed.y, page.top));
    if (shownWidth == placed.width && shownHeight == placed.height) return;
    std::fprintf(stderr,
                 "inkband: warning: %s is cropped by the page: %d x %d of its %d x %d page pixels lie in the "
                 "printable area (a lower --image-dpi makes it smaller)\n",
                 name.c_str(), shownWidth, shownHeight, placed.width, placed.height);
}

// EXIF orientations 5 to 8 transpose the image.
bool transposes(int orientation) { return orientation >= 5 && orientation <= 8; }

// The image of a file as it is to be seen, turned then as `pageTurn` says,
// held at 8 bits a sample and at most `width` x `height` in the file's axes
// (reduced, never enlarged, to the size it is placed at), a band of rows at
// a time: each band is one pass over the file's rows, so memory stays within
// the band whatever the page's size; an image that fits in one band is read
// once.
class TurnedRows final : public RowSource {
public:
    TurnedRows(std::unique_ptr<ImageRows> first, StreamedRows::Open open, int pageTurn, int32_t width,
               int32_t height, size_t bandBytes)
        : open_(std::move(open)),
          first_(std::move(first)),
          width_(std::min(width, first_->width())),
          height_(std::min(height, first_->height())) {
        const PixelMap seen = orientationMap(first_->orientation(), width_, height_);
        map_ = followedBy(seen, orientationMap(pageTurn, seen.width, seen.height));
        const size_t rowBytes = size_t(map_.width) * 3;
        bandRows_ = int32_t(std::clamp<size_t>(bandBytes / rowBytes, 1, size_t(map_.height)));
        row_.resize(rowBytes);
    }
    int32_t width() const override { return map_.width; }
    int32_t height() const override { return map_.height; }
    std::span<const uint16_t> next() override {
        if (next_ >= map_.height) throw std::logic_error("image read past its last row");
        if (band_.empty() || next_ < bandFirst_ || next_ >= bandFirst_ + bandRows_) fillBand(next_);
        const auto held = std::span(band_).subspan(size_t(next_++ - bandFirst_) * row_.size(), row_.size());
        std::ranges::transform(held, row_.begin(), [](uint8_t sample) { return uint16_t(sample * 257); });
        return row_;
    }
    void restart() override { next_ = 0; }

private:
    // Rows `first` .. of the turned image, from a pass over the file.
    void fillBand(int32_t first) {
        bandFirst_ = first;
        const int64_t end = std::min(first + bandRows_, map_.height);
        band_.assign(size_t(end - first) * row_.size(), 0);
        std::unique_ptr<ImageRows> rows = first_ ? std::move(first_) : open_();
        ScaledRows scaled(std::make_unique<StreamedRows>(std::move(rows), open_), width_, height_);
        // A turned row is a column of the file (v follows x) or a row (v follows y).
        int64_t xFrom = 0, xTo = width_;
        if (map_.vx != 0) {
            const int64_t a = (first - map_.v0) * map_.vx, b = (end - 1 - map_.v0) * map_.vx;
            xFrom = std::min(a, b);
            xTo = std::max(a, b) + 1;
        }
        for (int32_t y = 0; y < height_; ++y) {
            const int64_t v = map_.v(xFrom, y);
            if (map_.vx == 0 && (v < first || v >= end)) continue;
            const std::span<const uint16_t> row = scaled.row(y);
            for (int64_t x = xFrom; x < xTo; ++x) {
                const size_t to = (size_t(map_.v(x, y) - first) * size_t(map_.width) + size_t(map_.u(x, y))) * 3;
                for (size_t c = 0; c < 3; ++c)
                    band_[to + c] = static_cast<uint8_t>((uint32_t(row[size_t(x) * 3 + c]) * 255 + 32767) / 65535);
            }
        }
    }

    StreamedRows::Open open_;
    std::unique_ptr<ImageRows> first_;  // the rows opened first, for the first pass
    int32_t width_, height_;            // read at, in the file's axes
    PixelMap map_{};
    int32_t bandRows_ = 1, bandFirst_ = 0, next_ = 0;
    std::vector<uint8_t> band_;  // rows bandFirst_ .. of the turned image; empty before the first
    std::vector<uint16_t> row_;
};

}  // namespace

// Upright images are streamed: decoded row by row as the page goes down, at
// the smallest size that still gives the placed size. Images to be turned
// are held at the size they are placed at (or their own, when smaller), a
// band at a time, built from the same rows: memory follows neither the
// photo nor the page.
std::unique_ptr<PageContent> imageFileContent(const std::string& path, int page, ImageTurn turn,
                                              std::optional<double> imageDpi, const std::string& name,
                                              const PageGeometry& geometry, const Separator& separator,
                                              size_t turnedBandBytes) {
    std::unique_ptr<ImageRows> rows = openImageRows(path, page);
    const Image header = rows->header();
    const bool exifTransposes = transposes(rows->orientation());
    int32_t width = exifTransposes ? header.height : header.width;
    int32_t height = exifTransposes ? header.width : header.height;
    const bool quarterTurn = turnsAQuarter(turn, width, height, geometry);
    if (quarterTurn) std::swap(width, height);
    const Placement placed = placeImage(width, height, geometry, imageDpi);
    warnWhenCropped(name, placed, geometry);
    // The placed size in the file's own axes.
    const bool across = exifTransposes != quarterTurn;
    const int32_t leastWidth = across ? placed.height : placed.width;
    const int32_t leastHeight = across ? placed.width : placed.height;
    rows->reduceTo(leastWidth, leastHeight);
    rows->start();
    auto reopen = [path, page, leastWidth, leastHeight] {
        std::unique_ptr<ImageRows> again = openImageRows(path, page);
        again->reduceTo(leastWidth, leastHeight);
        again->start();
        return again;
    };
    if (rows->orientation() != kUpright || quarterTurn) {
        const int pageTurn = !quarterTurn                          ? kUpright
                             : turn == ImageTurn::ReverseLandscape ? kTurnClockwise
                                                                   : kTurnCounterClockwise;
        auto turned = std::make_unique<TurnedRows>(std::move(rows), reopen, pageTurn, leastWidth, leastHeight,
                                                   turnedBandBytes);
        return std::make_unique<ImageContent>(std::move(turned), header, placed, geometry, separator, name);
    }
    return std::make_unique<ImageContent>(std::make_unique<StreamedRows>(std::move(rows), reopen), header, placed,
                                          geometry, separator, name);
}

std::vector<PageSource> imagePages(const std::vector<std::string>& paths,
                                   std::optional<double> imageDpi, ImageTurn turn) {
    std::vector<PageSource> pages;
    for (const std::string& path : paths) {
        const int count = countImagePages(path);
        for (int page = 0; page < count; ++page) {
            std::string name = count > 1 ? path + " page " + std::to_string(page + 1) : path;
            pages.push_back({name, [path, page, imageDpi, turn, name](const PageGeometry& geometry,
                                                                      const Separator& separator) {
                                 return imageFileContent(path, page, turn, imageDpi, name, geometry, separator);
                             }});
        }
    }
    return pages;
}

}  // namespace inkband::host
