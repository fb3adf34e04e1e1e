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

// An image held at 8 bits a sample, read as 16.
class HeldNarrowRows final : public RowSource {
public:
    HeldNarrowRows(int32_t width, int32_t height, std::vector<uint8_t> rgb)
        : width_(width), height_(height), rgb_(std::move(rgb)), row_(size_t(width) * 3) {}
    int32_t width() const override { return width_; }
    int32_t height() const override { return height_; }
    std::span<const uint16_t> next() override {
        if (next_ >= height_) throw std::logic_error("image read past its last row");
        const auto held = std::span(rgb_).subspan(size_t(next_++) * row_.size(), row_.size());
        std::ranges::transform(held, row_.begin(), [](uint8_t sample) { return uint16_t(sample * 257); });
        return row_;
    }
    void restart() override { next_ = 0; }

private:
    int32_t width_, height_;
    std::vector<uint8_t> rgb_;
    std::vector<uint16_t> row_;
    int32_t next_ = 0;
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

// The image of `rows` as it is to be seen, turned then as `pageTurn` says,
// held at 8 bits a sample and at most `width` x `height` (in the file's
// axes): reduced, never enlarged, to the size it is placed at.
std::unique_ptr<RowSource> heldTurned(std::unique_ptr<ImageRows> rows, int pageTurn, int32_t width, int32_t height) {
    width = std::min(width, rows->width());
    height = std::min(height, rows->height());
    const PixelMap seen = orientationMap(rows->orientation(), width, height);
    const PixelMap map = followedBy(seen, orientationMap(pageTurn, seen.width, seen.height));
    std::vector<uint8_t> held(size_t(width) * size_t(height) * 3);
    ScaledRows scaled(std::make_unique<StreamedRows>(std::move(rows), nullptr), width, height);
    for (int32_t y = 0; y < height; ++y) {
        const std::span<const uint16_t> row = scaled.row(y);
        for (int32_t x = 0; x < width; ++x) {
            const size_t to = (size_t(map.v(x, y)) * size_t(map.width) + size_t(map.u(x, y))) * 3;
            for (size_t c = 0; c < 3; ++c)
                held[to + c] = static_cast<uint8_t>((uint32_t(row[size_t(x) * 3 + c]) * 255 + 32767) / 65535);
        }
    }
    return std::make_unique<HeldNarrowRows>(map.width, map.height, std::move(held));
}

}  // namespace

// Upright images are streamed: decoded row by row as the page goes down, at
// the smallest size that still gives the placed size. Images to be turned
// are held at the size they are placed at (or their own, when smaller),
// built from the same rows: memory follows the page, not the photo.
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
        return std::make_unique<ImageContent>(heldTurned(std::move(rows), pageTurn, leastWidth, leastHeight), header,
                                              placed, geometry, separator, name);
    }
    auto reopen = [path, page, leastWidth, leastHeight] {
        std::unique_ptr<ImageRows> again = openImageRows(path, page);
        again->reduceTo(leastWidth, leastHeight);
        again->start();
        return again;
    };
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
