// The page as seen from reading distance (`inkband decode --view`): a
// uniform mid-grey and the 24 checker colours printed in a mode of every ink
// set; every pixel of the view has the colour that the dots it covers give
// when paper mixes them in linear light.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/pages/geometry.h"
#include "modeinfo/colourspace.h"
#include "modeinfo/referencecolours.h"
#include "picture.h"
#include "route.h"
#include "stream/png.h"
#include "support/tempdir.h"

namespace inkband::test {
namespace {

using colour::Srgb8;
using colour::Triple;

constexpr int kDotsDpi = 300;
// A view pixel covers 30 x 30 dots: enough for the halftone's mean.
constexpr int kViewDpi = 10;
constexpr int32_t kDotsPerPixel = kDotsDpi / kViewDpi;
constexpr int32_t kPatch = 4 * kDotsPerPixel;  // dots; the image is placed anywhere in the view's grid
constexpr int32_t kColumns = 5;
constexpr double kMarginMm = 5;

constexpr Srgb8 kMidGrey{128, 128, 128};

std::vector<Srgb8> patchColours() {
    std::vector<Srgb8> colours{kMidGrey};
    colours.insert(colours.end(), colour::kCheckerPatches.begin(), colour::kCheckerPatches.end());
    return colours;
}

// The mid-grey and the checker's six greys (one of them a step off in blue:
// 243, 243, 242).
bool isGrey(Srgb8 c) { return std::abs(c.r - c.g) <= 1 && std::abs(c.g - c.b) <= 1; }

struct Rect {
    int32_t x, y, w, h;
};

class Patches {
public:
    explicit Patches(std::vector<Srgb8> colours) : colours_(std::move(colours)) {}
    int32_t width() const { return kColumns * kPatch; }
    int32_t height() const { return int32_t((colours_.size() + kColumns - 1) / kColumns) * kPatch; }
    size_t size() const { return colours_.size(); }
    Srgb8 colour(size_t i) const { return colours_[i]; }
    Rect rect(size_t i) const { return {int32_t(i % kColumns) * kPatch, int32_t(i / kColumns) * kPatch, kPatch, kPatch}; }
    // The patch whose area holds `area` (in the picture's pixels), if one does.
    std::optional<size_t> holding(const Rect& area) const {
        if (area.x < 0 || area.y < 0) return std::nullopt;
        const size_t i = size_t(area.y / kPatch) * kColumns + size_t(area.x / kPatch);
        if (i >= colours_.size()) return std::nullopt;
        const Rect r = rect(i);
        if (area.x + area.w > r.x + r.w || area.y + area.h > r.y + r.h || area.x >= r.x + r.w) return std::nullopt;
        return i;
    }

    void writePng(const std::string& path) const {
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
        if (!file) throw std::runtime_error("cannot create " + path);
        stream::writePng(file.get(), path, uint32_t(width()), uint32_t(height()), stream::PngColour::Rgb,
                         {kDotsDpi, kDotsDpi}, [&](uint32_t y, std::span<uint8_t> row) {
                             for (int32_t x = 0; x < width(); ++x) {
                                 const Srgb8 c = colourAt(x, int32_t(y));
                                 row[3 * size_t(x)] = c.r, row[3 * size_t(x) + 1] = c.g, row[3 * size_t(x) + 2] = c.b;
                             }
                         });
    }

private:
    Srgb8 colourAt(int32_t x, int32_t y) const {
        const size_t i = size_t(y / kPatch) * kColumns + size_t(x / kPatch);
        return i < colours_.size() ? colours_[i] : Srgb8{255, 255, 255};
    }

    std::vector<Srgb8> colours_;
};

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

double chromaDistance(const Triple& a, const Triple& b) { return std::hypot(a[1] - b[1], a[2] - b[2]); }

class colourView : public ::testing::TestWithParam<ModeCase> {
protected:
    TempDir dir_{"inkband-view-"};
};

TEST_P(colourView, PixelsShowWhatPaperMixes) {
    const std::string mode = GetParam().mode;
    const Patches patches(patchColours());
    const std::string image = dir_.file("patches.png"), prn = dir_.file(mode + ".prn");
    const std::string dots = dir_.file("dots.png"), view = dir_.file("view.png");
    patches.writePng(image);
    const std::string page = " --mode " + mode + " --paper a4 --resolution " + std::to_string(kDotsDpi);
    const std::string inkband = INKBAND_CLI;
    run(inkband + " print " + image + page + " --margin " + std::to_string(kMarginMm) + " --image-dpi " +
        std::to_string(kDotsDpi) + " -o " + prn);
    run(inkband + " decode " + prn + page + " -o " + dots + " >/dev/null");
    run(inkband + " decode " + prn + page + " --view " + std::to_string(kViewDpi) + " -o " + view + " >/dev/null");
    const Picture dotPicture(dots), viewPicture(view);

    // Where the patches lie on the page, in dots.
    const host::PageGeometry geometry = host::PageGeometry::of(*host::findPaper("a4"), kDotsDpi, kMarginMm);
    const host::Placement placed = host::placeImage(patches.width(), patches.height(), geometry, double(kDotsDpi));
    ASSERT_EQ(dotPicture.width(), geometry.width);
    ASSERT_EQ(viewPicture.width(), (geometry.width + kDotsPerPixel - 1) / kDotsPerPixel);

    // Each patch is where it is looked for: its lightness on paper is near
    // the one asked for.
    for (size_t i = 0; i < patches.size(); ++i) {
        const Srgb8 asked = patches.colour(i);
        const Rect r = patches.rect(i);
        const Triple paper = colour::linearRgbToLab(meanLinear(dotPicture, placed.x + r.x + kDotsPerPixel,
                                                               placed.y + r.y + kDotsPerPixel,
                                                               r.w - 2 * kDotsPerPixel, r.h - 2 * kDotsPerPixel));
        ASSERT_NEAR(paper[0], colour::srgbToLab({asked.r / 255.0, asked.g / 255.0, asked.b / 255.0})[0], 6.0)
            << "patch " << i;
    }

    // Every view pixel over the patches, read alone, against the dots it
    // covers mixed in linear light.
    std::vector<int> pixelsInside(patches.size());
    for (int32_t vy = placed.y / kDotsPerPixel; vy * kDotsPerPixel < placed.y + patches.height(); ++vy)
        for (int32_t vx = placed.x / kDotsPerPixel; vx * kDotsPerPixel < placed.x + patches.width(); ++vx) {
            const Rect covered{vx * kDotsPerPixel, vy * kDotsPerPixel, kDotsPerPixel, kDotsPerPixel};
            const Triple paper = colour::linearRgbToLab(meanLinear(dotPicture, covered.x, covered.y, covered.w, covered.h));
            const Triple seen = colour::linearRgbToLab(linearAt(viewPicture, vx, vy));
            const std::optional<size_t> patch = patches.holding({covered.x - placed.x, covered.y - placed.y, covered.w, covered.h});
            SCOPED_TRACE(testing::Message() << "view pixel " << vx << ", " << vy << " (patch "
                                            << (patch ? std::to_string(*patch) : "edge") << ")");
            if (patch) ++pixelsInside[*patch];
            if (patch && isGrey(patches.colour(*patch))) {
                EXPECT_NEAR(seen[0], paper[0], 1.5);
                EXPECT_LE(chromaDistance(seen, paper), 1.5);
            } else {
                EXPECT_LE(colour::deltaE2000(seen, paper), 1.0);
            }
        }
    for (size_t i = 0; i < patches.size(); ++i) EXPECT_GE(pixelsInside[i], 9) << "patch " << i;
}

INSTANTIATE_TEST_SUITE_P(everyInkSet, colourView, ::testing::ValuesIn(kInkSetModes),
                         [](const ::testing::TestParamInfo<ModeCase>& param) {
                             return std::string(param.param.label);
                         });

}  // namespace
}  // namespace inkband::test
