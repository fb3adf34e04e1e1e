/*
 * Draws a page of measuring bands row by row, without keeping a bitmap. Construction places the
 * bands in page rows and separates the fixed colours once; after that renderRow finds the band
 * holding a row and draws its pixels. Ink ramps and single-ink patches write coverage straight to
 * a plane, while the grey ramp and hue field build RGB in the row's scratch space and pass it
 * through the separator. Rendering changes no member, so a row's content depends only on its
 * number.
 */
#include "host/testpage.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "host/separation.h"

namespace inkband::host {
namespace {

enum class Band { InkRamp, GreyRamp, HueField, Patches, Blank, Lines };

struct BandHeight {
    Band band;
    double mm;
};

// Every band is followed by a 2 mm gap; the ink ramps repeat once per plane.
constexpr BandHeight kLayout[] = {
    {Band::InkRamp, 8}, {Band::GreyRamp, 8}, {Band::HueField, 30},
    {Band::Patches, 15}, {Band::Blank, 40},   {Band::Lines, 20},
};
constexpr double kGapMm = 2;
constexpr int kLineWidths = 4;  // line groups of 1, 2, 3 and 4 pixels

using Rgb = std::array<uint16_t, 3>;
constexpr Rgb kPatchColours[] = {
    {65535, 0, 0}, {0, 65535, 0}, {0, 0, 65535}, {0, 65535, 65535},
    {65535, 0, 65535}, {65535, 65535, 0}, {0, 0, 0}, {32768, 32768, 32768},
};
constexpr Rgb kBlack{0, 0, 0};

struct PlacedBand {
    Band band;
    int32_t top, bottom;  // page rows, bottom excluded
    size_t plane;         // the ink of an ink ramp
};

// A fully saturated colour of hue h (0 .. 1), mixed towards white (t < 0.5)
// or black (t > 0.5) by its distance from the band's middle.
Rgb hueAt(double hue, double t) {
    // The hue circle is cut into six parts: hue 0 gives red (1, 0, 0), and hue 1/3 gives h = 2 and
    // green (0, 1, 0).
    const double h = hue * 6;
    const double channel[3] = {std::clamp(std::abs(h - 3) - 1, 0.0, 1.0),
                               std::clamp(2 - std::abs(h - 2), 0.0, 1.0),
                               std::clamp(2 - std::abs(h - 4), 0.0, 1.0)};
    Rgb rgb{};
    for (size_t c = 0; c < 3; ++c) {
        // Both branches meet at the pure colour for t = 0.5. A channel of 0 is 1 at t = 0, 0.5 at
        // t = 0.25 (stored as 32768), and 0 from the middle down.
        const double value = t < 0.5 ? 1 - (1 - channel[c]) * t * 2 : channel[c] * (1 - t) * 2;
        rgb[c] = static_cast<uint16_t>(std::lround(value * 65535));
    }
    return rgb;
}

class TestPage final : public PageContent {
public:
    // The separator is held by reference and used again while rows are drawn, so it must outlive
    // the page.
    TestPage(const PageGeometry& page, const Separator& separator)
        : page_(page), separator_(separator), planes_(separator.planeCount()) {
        layOut();
        black_ = separated(kBlack);
        for (const Rgb& colour : kPatchColours) patchColours_.push_back(separated(colour));
    }

    // Bands do not overlap, so the first match is the only one. Rows in the gaps, the margins or
    // below the last band match none and write nothing.
    void renderRow(int32_t y, InkRow& row) const override {
        for (const PlacedBand& band : bands_)
            if (y >= band.top && y < band.bottom) return drawBand(band, y, row);
    }

private:
    using Coverage = std::array<uint16_t, Separator::kMaxPlanes>;

    void layOut() {
        int32_t top = page_.top;
        auto add = [&](Band band, double mm, size_t plane) {
            // A band crossing the printable bottom is cut there, and one starting at or below it
            // is dropped. Since top moves on from the cut edge, the later bands are dropped too.
            const int32_t bottom = std::min(top + mmToPixels(mm, page_.dpi), page_.height - page_.bottom);
            if (bottom > top) bands_.push_back({band, top, bottom, plane});
            top = bottom + mmToPixels(kGapMm, page_.dpi);
        };
        for (const BandHeight& entry : kLayout) {
            if (entry.band != Band::InkRamp) add(entry.band, entry.mm, 0);
            else
                for (size_t plane = 0; plane < planes_; ++plane) add(entry.band, entry.mm, plane);
        }
    }

    Coverage separated(const Rgb& colour) const {
        Coverage coverage{};
        separator_.separate(colour[0], colour[1], colour[2], coverage);
        return coverage;
    }

    int32_t left() const { return page_.left; }
    int32_t width() const { return page_.printableWidth(); }

    void drawBand(const PlacedBand& band, int32_t y, InkRow& row) const {
        switch (band.band) {
            case Band::InkRamp: return drawInkRamp(band.plane, row);
            case Band::GreyRamp: return drawGreyRamp(row);
            case Band::HueField:
                // t is 0 on the band's first row and 1 on its last; the lower limit of 1 avoids
                // dividing by zero in a band one row high.
                return drawHueField(double(y - band.top) / std::max(1, band.bottom - band.top - 1), row);
            case Band::Patches: return drawPatches(row);
            case Band::Blank: return;
            case Band::Lines: return drawLines(band, y, row);
        }
    }

    uint16_t rampAt(int32_t i) const {
        // The last pixel, i = width() - 1, gets exactly kFullInk. The product is formed in 64 bits
        // because it can outgrow 32 on a wide row.
        return static_cast<uint16_t>(int64_t{i} * kFullInk / std::max(1, width() - 1));
    }

    void drawInkRamp(size_t plane, InkRow& row) const {
        const std::span<uint16_t> coverage = row.write(plane);
        for (int32_t i = 0; i < width(); ++i) coverage[size_t(left() + i)] = rampAt(i);
    }

    void drawGreyRamp(InkRow& row) const {
        const std::span<uint16_t> rgb = row.rgbScratch();
        for (int32_t i = 0; i < width(); ++i)
            std::fill_n(&rgb[size_t(i) * 3], 3, static_cast<uint16_t>(kFullInk - rampAt(i)));
        // The scratch pixels count from 0 at the left margin; separateRow shifts them to their
        // place on the page.
        separator_.separateRow(rgb.first(size_t(width()) * 3), left(), row);
    }

    void drawHueField(double t, InkRow& row) const {
        const std::span<uint16_t> rgb = row.rgbScratch();
        for (int32_t i = 0; i < width(); ++i) {
            // Dividing by width() keeps the hue below 1, which would repeat the red of hue 0.
            const Rgb colour = hueAt(double(i) / width(), t);
            std::copy(colour.begin(), colour.end(), &rgb[size_t(i) * 3]);
        }
        separator_.separateRow(rgb.first(size_t(width()) * 3), left(), row);
    }

    void drawPatches(InkRow& row) const {
        const size_t count = planes_ + patchColours_.size();
        const int32_t gap = mmToPixels(kGapMm, page_.dpi);
        // Rounding down leaves any remainder blank at the right: 12 patches on 4810 pixels get a
        // pitch of 400 and leave 10.
        const int32_t pitch = width() / static_cast<int32_t>(count);
        for (size_t patch = 0; patch < count; ++patch) {
            Coverage coverage{};
            if (patch < planes_) coverage[patch] = kFullInk;
            else coverage = patchColours_[patch - planes_];
            const int32_t begin = left() + static_cast<int32_t>(patch) * pitch;
            // A patch keeps at least one pixel even when the gap is as wide as the pitch.
            fill(row, begin, begin + std::max(1, pitch - gap), coverage);
        }
    }

    // Lines of w pixels with gaps of w pixels; the band's left quarter has
    // w = 1, the next w = 2, and so on. Vertical in the upper half of the
    // band, horizontal in the lower half.
    void drawLines(const PlacedBand& band, int32_t y, InkRow& row) const {
        const int32_t group = width() / kLineWidths;
        const bool vertical = y < (band.top + band.bottom) / 2;
        for (int32_t g = 0; g < kLineWidths; ++g) {
            const int32_t lineWidth = g + 1, begin = left() + g * group;
            if (!vertical) {
                // The pattern repeats every 2w rows from the band's top: for w = 2, rows 0 and 1
                // are inked, 2 and 3 blank.
                if ((y - band.top) % (2 * lineWidth) < lineWidth) fill(row, begin, begin + group, black_);
                continue;
            }
            // A line that would cross into the next group is left out whole: with w = 3 and a
            // group of 10 pixels, lines start at 0 and 6.
            for (int32_t x = begin; x + lineWidth <= begin + group; x += 2 * lineWidth)
                fill(row, x, x + lineWidth, black_);
        }
    }

    // Takes page pixels, end excluded, and replaces what the plane held there. Planes with zero
    // coverage are never requested from the row, so they keep their content.
    void fill(InkRow& row, int32_t begin, int32_t end, const Coverage& coverage) const {
        for (size_t plane = 0; plane < planes_; ++plane)
            if (coverage[plane] != 0) {
                const std::span<uint16_t> target = row.write(plane);
                std::fill(target.begin() + begin, target.begin() + end, coverage[plane]);
            }
    }

    PageGeometry page_;
    const Separator& separator_;
    size_t planes_;
    std::vector<PlacedBand> bands_;
    Coverage black_{};
    std::vector<Coverage> patchColours_;
};

}  // namespace

std::unique_ptr<PageContent> makeTestPage(const PageGeometry& page, const Separator& separator) {
    return std::make_unique<TestPage>(page, separator);
}

PageSource testPageSource() {
    return {"test page", [](const PageGeometry& page, const Separator& separator) {
                return makeTestPage(page, separator);
            }};
}

}  // namespace inkband::host
