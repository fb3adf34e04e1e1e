#include "host/pages/imagepage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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

class ImageContent final : public PageContent {
public:
    ImageContent(Image image, Placement placed, const PageGeometry& page, const Separator& separator,
                 const std::string& name)
        : image_(std::move(image)),
          placed_(placed),
          separator_(separator),
          source_(embeddedProfileTransform(image_, separator.settings().intent, separator.outputProfile(), name)) {
        // Only the part inside the printable area is drawn.
        xBegin_ = std::max(placed.x, page.left);
        xEnd_ = std::min(placed.x + placed.width, page.width - page.right);
        yBegin_ = std::max(placed.y, page.top);
        yEnd_ = std::min(placed.y + placed.height, page.height - page.bottom);
        for (int32_t x = xBegin_; x < xEnd_; ++x)
            columns_.push_back(tapAt(x - placed.x, placed.width, image_.width));
    }

    void renderRow(int32_t y, InkRow& row) const override {
        if (y < yBegin_ || y >= yEnd_ || columns_.empty()) return;
        const Tap tap = tapAt(y - placed_.y, placed_.height, image_.height);
        const auto upper = image_.row(tap.first);
        const auto lower = image_.row(tap.second);
        const std::span<uint16_t> rgb = row.rgbScratch().first(columns_.size() * 3);
        for (size_t i = 0; i < columns_.size(); ++i) {
            const size_t left = size_t(columns_[i].first) * 3, right = size_t(columns_[i].second) * 3;
            for (size_t c = 0; c < 3; ++c)
                rgb[i * 3 + c] = blend(upper[left + c], upper[right + c], lower[left + c],
                                       lower[right + c], columns_[i].weight, tap.weight);
        }
        separator_.separateRow(rgb, xBegin_, row, source_.get());
    }

private:
    Image image_;
    Placement placed_;
    const Separator& separator_;
    std::shared_ptr<const PixelTransform> source_;  // from the image's own profile
    int32_t xBegin_ = 0, xEnd_ = 0, yBegin_ = 0, yEnd_ = 0;
    std::vector<Tap> columns_;
};

}  // namespace

std::unique_ptr<PageContent> makeImageContent(Image image, const PageGeometry& page,
                                              const Separator& separator,
                                              std::optional<double> imageDpi, const std::string& name) {
    const Placement placed = placeImage(image.width, image.height, page, imageDpi);
    return std::make_unique<ImageContent>(std::move(image), placed, page, separator, name);
}

Image turnedOntoPage(Image image, ImageTurn turn, const PageGeometry& page) {
    const bool portraitPaper = page.printableHeight() >= page.printableWidth();
    const bool wide = image.width > image.height;
    if (turn == ImageTurn::Landscape || (turn == ImageTurn::Auto && wide && portraitPaper))
        return orient(image, kTurnCounterClockwise);
    return image;
}

namespace {

// An image placed beyond the printable area loses what lies outside: say so.
void warnWhenCropped(const std::string& name, const Image& image, const PageGeometry& page,
                     std::optional<double> imageDpi) {
    const Placement placed = placeImage(image.width, image.height, page, imageDpi);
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

}  // namespace

std::vector<PageSource> imagePages(const std::vector<std::string>& paths,
                                   std::optional<double> imageDpi, ImageTurn turn) {
    std::vector<PageSource> pages;
    for (const std::string& path : paths) {
        const int count = countImagePages(path);
        for (int page = 0; page < count; ++page) {
            std::string name = count > 1 ? path + " page " + std::to_string(page + 1) : path;
            pages.push_back({name, [path, page, imageDpi, turn, name](const PageGeometry& geometry,
                                                                      const Separator& separator) {
                                 Image image = turnedOntoPage(loadImage(path, page), turn, geometry);
                                 warnWhenCropped(name, image, geometry, imageDpi);
                                 return makeImageContent(std::move(image), geometry, separator, imageDpi, name);
                             }});
        }
    }
    return pages;
}

}  // namespace inkband::host
