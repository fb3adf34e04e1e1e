#include "host/pages/imagepage.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdio>
#include <functional>

#include "host/image/orientation.h"
#include "host/colour/separation.h"

namespace inkband::host {
namespace {

// Where a page coordinate samples the image: two neighbouring source pixels
// and the weight (0 .. 256) of the second. Pixel centres map onto pixel
// centres (bilinear interpolation).
struct Tap {
    int32_t first;
    int32_t second;
    uint32_t weight;
};

Tap tapAt(int32_t offset, int32_t placedSize, int32_t imageSize) {
    const double source = (offset + 0.5) * imageSize / placedSize - 0.5;
    const double clamped = std::clamp(source, 0.0, double(imageSize - 1));
    const auto first = static_cast<int32_t>(std::floor(clamped));
    const auto weight = static_cast<uint32_t>(std::lround((clamped - first) * 256));
    return {first, std::min(first + 1, imageSize - 1), weight};
}

uint16_t blend(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t wx, uint64_t wy) {
    const uint64_t top = a * (256 - wx) + b * wx;
    const uint64_t bottom = c * (256 - wx) + d * wx;
    return static_cast<uint16_t>((top * (256 - wy) + bottom * wy + (1u << 15)) >> 16);
}

// The rows of the image the page samples, asked for top to bottom.
class SourceRows {
public:
    virtual ~SourceRows() = default;
    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    // Row y. Rows are asked for in order, a row at most once after the next
    // was asked for; the row before last stays valid (the two rows a page row
    // blends).
    virtual std::span<const uint16_t> row(int32_t y) = 0;
};

class HeldImage final : public SourceRows {
public:
    explicit HeldImage(Image image) : image_(std::move(image)) {}
    int32_t width() const override { return image_.width; }
    int32_t height() const override { return image_.height; }
    std::span<const uint16_t> row(int32_t y) override { return image_.row(y); }

private:
    Image image_;
};

// Rows decoded as the page goes down, the last two kept; a page printed
// again (copies) reads the file again from its start.
class StreamedImage final : public SourceRows {
public:
    using Open = std::function<std::unique_ptr<ImageRows>()>;
    StreamedImage(std::unique_ptr<ImageRows> first, Open open) : open_(std::move(open)), rows_(std::move(first)) {}
    int32_t width() const override { return rows_->width(); }
    int32_t height() const override { return rows_->height(); }

    std::span<const uint16_t> row(int32_t y) override {
        for (size_t k = 0; k < kept_.size(); ++k)
            if (keptRow_[k] == y) return kept_[k];
        if (y < read_) {
            rows_ = open_();
            read_ = 0;
            keptRow_ = {-1, -1};
        }
        const size_t older = keptRow_[0] <= keptRow_[1] ? 0 : 1;
        for (; read_ <= y; ++read_) {
            const std::span<const uint16_t> next = rows_->next();
            if (read_ == y) kept_[older].assign(next.begin(), next.end());
        }
        keptRow_[older] = y;
        return kept_[older];
    }

private:
    Open open_;
    std::unique_ptr<ImageRows> rows_;
    int32_t read_ = 0;  // rows read from rows_
    std::array<std::vector<uint16_t>, 2> kept_;
    std::array<int32_t, 2> keptRow_ = {-1, -1};
};

class ImageContent final : public PageContent {
public:
    // `header`: the image's kind and profile; `placed`: where the source's
    // rows land on the page, whatever their size.
    ImageContent(std::unique_ptr<SourceRows> source, const Image& header, Placement placed, const PageGeometry& page,
                 const Separator& separator, const std::string& name)
        : source_(std::move(source)),
          placed_(placed),
          separator_(separator),
          transform_(embeddedProfileTransform(header, separator.settings().intent, separator.outputProfile(), name)) {
        // Only the part inside the printable area is drawn.
        xBegin_ = std::max(placed.x, page.left);
        xEnd_ = std::min(placed.x + placed.width, page.width - page.right);
        yBegin_ = std::max(placed.y, page.top);
        yEnd_ = std::min(placed.y + placed.height, page.height - page.bottom);
        for (int32_t x = xBegin_; x < xEnd_; ++x)
            columns_.push_back(tapAt(x - placed.x, placed.width, source_->width()));
    }

    void renderRow(int32_t y, InkRow& row) const override {
        if (y < yBegin_ || y >= yEnd_ || columns_.empty()) return;
        const Tap tap = tapAt(y - placed_.y, placed_.height, source_->height());
        const auto upper = source_->row(tap.first);
        const auto lower = source_->row(tap.second);
        const std::span<uint16_t> rgb = row.rgbScratch().first(columns_.size() * 3);
        for (size_t i = 0; i < columns_.size(); ++i) {
            const size_t left = size_t(columns_[i].first) * 3, right = size_t(columns_[i].second) * 3;
            for (size_t c = 0; c < 3; ++c)
                rgb[i * 3 + c] = blend(upper[left + c], upper[right + c], lower[left + c],
                                       lower[right + c], columns_[i].weight, tap.weight);
        }
        separator_.separateRow(rgb, xBegin_, row, transform_.get());
    }

private:
    std::unique_ptr<SourceRows> source_;
    Placement placed_;
    const Separator& separator_;
    std::shared_ptr<const PixelTransform> transform_;  // from the image's own profile
    int32_t xBegin_ = 0, xEnd_ = 0, yBegin_ = 0, yEnd_ = 0;
    std::vector<Tap> columns_;
};

}  // namespace

std::unique_ptr<PageContent> makeImageContent(Image image, const PageGeometry& page,
                                              const Separator& separator,
                                              std::optional<double> imageDpi, const std::string& name) {
    const Placement placed = placeImage(image.width, image.height, page, imageDpi);
    const Image header{image.width, image.height, {}, image.grey, image.iccProfile};
    return std::make_unique<ImageContent>(std::make_unique<HeldImage>(std::move(image)), header, placed, page,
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

// The whole image of the rows, turned as it is to be seen and then as
// `pageTurn` says.
Image turnedWhole(ImageRows& rows, int pageTurn) {
    Image image = readRows(rows);
    if (rows.orientation() != kUpright) image = orient(image, rows.orientation());
    return pageTurn != kUpright ? orient(image, pageTurn) : image;
}

}  // namespace

// Upright images are streamed: decoded row by row as the page goes down, at
// the smallest size that still gives the placed size. Images to be turned
// are held, reduced the same way.
std::unique_ptr<PageContent> imageFileContent(const std::string& path, int page, ImageTurn turn,
                                              std::optional<double> imageDpi, const std::string& name,
                                              const PageGeometry& geometry, const Separator& separator) {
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
    if (rows->orientation() != kUpright || quarterTurn) {
        const int pageTurn = !quarterTurn                          ? kUpright
                             : turn == ImageTurn::ReverseLandscape ? kTurnClockwise
                                                                   : kTurnCounterClockwise;
        auto held = std::make_unique<HeldImage>(turnedWhole(*rows, pageTurn));
        return std::make_unique<ImageContent>(std::move(held), header, placed, geometry, separator, name);
    }
    auto reopen = [path, page, leastWidth, leastHeight] {
        std::unique_ptr<ImageRows> again = openImageRows(path, page);
        again->reduceTo(leastWidth, leastHeight);
        again->start();
        return again;
    };
    return std::make_unique<ImageContent>(std::make_unique<StreamedImage>(std::move(rows), reopen), header, placed,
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
