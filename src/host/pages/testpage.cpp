#include "host/pages/testpage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "host/colour/separation.h"
#include "modeinfo/colourspace.h"
#include "modeinfo/inkmodel.h"
#include "modeinfo/referencecolours.h"

namespace inkband::host {
namespace {

enum class Band { Title, InkRamp, GreyRamp, HueField, Patches, Checker, GreySteps, Blank, Lines };

struct BandHeight {
    Band band;
    double mm;
};

// Every band is followed by a 2 mm gap; the ink ramps repeat once per plane,
// the checker once per row of twelve. Bands of patches and lines carry their
// labels in a strip below them.
constexpr BandHeight kLayout[] = {
    {Band::Title, 7},     {Band::InkRamp, 8},   {Band::GreyRamp, 8}, {Band::HueField, 24}, {Band::Patches, 9},
    {Band::Checker, 9},   {Band::GreySteps, 9}, {Band::Blank, 20},   {Band::Lines, 14},
};
constexpr double kGapMm = 2;
constexpr double kCaptionMm = 4.5;    // the label strip under patches
constexpr double kLabelColumnMm = 34;  // left of the ramps and the hue field
constexpr double kTitlePoints = 12, kLabelPoints = 9;
constexpr int kLineWidths = 4;         // line groups of 1, 2, 3 and 4 pixels
constexpr size_t kCheckerPerRow = 12;
constexpr int kGreySteps = 11;         // L* 100, 90, ..., 0

using Rgb = std::array<uint16_t, 3>;
struct NamedColour {
    Rgb rgb;
    const char* name;
};
constexpr NamedColour kPatchColours[] = {
    {{65535, 0, 0}, "red"},      {{0, 65535, 0}, "green"},      {{0, 0, 65535}, "blue"},
    {{0, 65535, 65535}, "cyan"}, {{65535, 0, 65535}, "magenta"}, {{65535, 65535, 0}, "yellow"},
    {{0, 0, 0}, "black"},        {{32768, 32768, 32768}, "50%"},
};
constexpr Rgb kBlack{0, 0, 0};

using Coverage = std::array<uint16_t, Separator::kMaxPlanes>;

struct Box {
    int32_t left, top, right, bottom;  // right and bottom excluded
    bool holdsRow(int32_t y) const { return y >= top && y < bottom; }
};

struct PlacedBand {
    Band band;
    Box box;        // what the band draws in
    size_t index;   // the plane of an ink ramp, the row of patches of a patch band
};

struct Label {
    Box box;
    std::string text;
    double points;
    std::optional<TextBitmap> bitmap;  // none without a font
};

// One patch of a row of patches: the ink it prints over [left, right).
struct Patch {
    int32_t left, right;
    Coverage coverage;
};

// A fully saturated colour of hue h (0 .. 1), mixed towards white (t < 0.5)
// or black (t > 0.5) by its distance from the band's middle.
Rgb hueAt(double hue, double t) {
    const double h = hue * 6;
    const double channel[3] = {std::clamp(std::abs(h - 3) - 1, 0.0, 1.0),
                               std::clamp(2 - std::abs(h - 2), 0.0, 1.0),
                               std::clamp(2 - std::abs(h - 4), 0.0, 1.0)};
    Rgb rgb{};
    for (size_t c = 0; c < 3; ++c) {
        const double value = t < 0.5 ? 1 - (1 - channel[c]) * t * 2 : channel[c] * (1 - t) * 2;
        rgb[c] = static_cast<uint16_t>(std::lround(value * 65535));
    }
    return rgb;
}

uint16_t wide(uint8_t value) { return static_cast<uint16_t>(value * 257); }

// The sRGB grey of lightness L*.
Rgb greyOfLightness(double lightness) {
    const double linear = colour::labToLinearRgb({lightness, 0, 0})[1];
    const auto value = static_cast<uint16_t>(std::lround(std::clamp(colour::linearToSrgb(linear), 0.0, 1.0) * 65535));
    return {value, value, value};
}

// What a source plane prints with: "K black"; in the ten-plane set, where a
// source plane drives an ink and its light variant, "C + lC cyan".
std::string inkName(const modeinfo::ModeInfo& mode, uint8_t letter) {
    std::string letters, name;
    for (const modeinfo::OutputPlane& plane : mode.outputPlanes) {
        if ((plane.letter & ~modeinfo::kLightBit) != letter) continue;
        letters += (letters.empty() ? "" : " + ") + modeinfo::inkLabel(plane.letter);
        if (name.empty()) name = plane.name;
    }
    return letters + " " + name;
}

std::string titleOf(const modeinfo::ModeInfo& mode, int dpi, const Separator& separator) {
    std::string inks;
    for (const PlaneTone& tone : separator.tones()) inks += " " + modeinfo::inkLabel(tone.letter());
    char text[160];
    std::snprintf(text, sizeof text, "inkband test page   mode %s   %d dpi   class %d   ink set %d:%s",
                  mode.name().c_str(), dpi, mode.classCode, mode.inkSet, inks.c_str());
    return text;
}

class TestPage final : public PageContent {
public:
    TestPage(const PageGeometry& page, const Separator& separator, const modeinfo::ModeInfo& mode)
        : page_(page), separator_(separator), planes_(separator.planeCount()) {
        black_ = separated(kBlack);
        layOut(mode);
    }

    void renderRow(int32_t y, InkRow& row) const override {
        for (const PlacedBand& band : bands_)
            if (band.box.holdsRow(y)) {
                drawBand(band, y, row);
                break;
            }
        for (const Label& label : labels_)
            if (label.bitmap && label.box.holdsRow(y)) drawLabel(label, y, row);
    }

    void renderLabels(const Font& font) {
        for (Label& label : labels_)
            label.bitmap = font.renderWithin(label.text, label.points, page_.dpi, label.box.right - label.box.left);
    }

    std::vector<TestPageLabel> labels() const {
        std::vector<TestPageLabel> result;
        for (const Label& label : labels_)
            result.push_back({label.box.left, label.box.top, label.box.right, label.box.bottom, label.text});
        return result;
    }

private:
    int32_t mm(double millimetres) const { return mmToPixels(millimetres, page_.dpi); }
    int32_t left() const { return page_.left; }
    int32_t right() const { return page_.width - page_.right; }
    int32_t pageBottom() const { return page_.height - page_.bottom; }
    // Where ramps and the hue field begin, right of their labels.
    int32_t stripLeft() const { return std::min(right() - 1, left() + mm(kLabelColumnMm)); }

    void layOut(const modeinfo::ModeInfo& mode) {
        int32_t top = page_.top;
        for (const BandHeight& entry : kLayout) {
            const size_t repeats = entry.band == Band::InkRamp   ? planes_
                                   : entry.band == Band::Checker ? colour::kCheckerPatches.size() / kCheckerPerRow
                                                                 : 1;
            for (size_t index = 0; index < repeats; ++index) top = place(entry, index, top, mode);
        }
    }

    // Places one band from `top` on; returns where the next begins.
    int32_t place(const BandHeight& entry, size_t index, int32_t top, const modeinfo::ModeInfo& mode) {
        const bool captioned = hasCaption(entry.band);
        const int32_t bottom = std::min(top + mm(entry.mm), pageBottom());
        const int32_t captionBottom = captioned ? std::min(bottom + mm(kCaptionMm), pageBottom()) : bottom;
        if (captionBottom <= top) return top;
        const bool strip = entry.band == Band::InkRamp || entry.band == Band::GreyRamp || entry.band == Band::HueField;
        const Box box{strip ? stripLeft() : left(), top, right(), bottom};
        const Box caption{left(), bottom, right(), captionBottom};
        const Box column{left(), top, stripLeft(), bottom};
        const size_t bandIndex = isPatchRow(entry.band) ? patchRows_.size() : index;
        if (entry.band != Band::Title && bottom > top) bands_.push_back({entry.band, box, bandIndex});
        switch (entry.band) {
            case Band::Title:
                addLabel({left(), top, right(), bottom}, titleOf(mode, page_.dpi, separator_), kTitlePoints);
                break;
            case Band::InkRamp:
                addLabel(column, inkName(mode, separator_.tones()[index].letter()), kLabelPoints);
                inkRamps_.push_back(rampCoverage(separator_.tones()[index], box.right - box.left));
                break;
            case Band::GreyRamp: addLabel(column, "grey", kLabelPoints); break;
            case Band::HueField: addLabel(column, "hues", kLabelPoints); break;
            case Band::Patches: addPatchRow(inkAndColourPatches(mode), caption); break;
            case Band::Checker: addPatchRow(checkerPatches(index), caption); break;
            case Band::GreySteps: addPatchRow(greySteps(), caption); break;
            case Band::Lines: addLineLabels(caption); break;
            case Band::Blank: break;
        }
        return captionBottom + mm(kGapMm);
    }

    static bool isPatchRow(Band band) {
        return band == Band::Patches || band == Band::Checker || band == Band::GreySteps;
    }
    static bool hasCaption(Band band) { return isPatchRow(band) || band == Band::Lines; }

    void addLabel(const Box& box, std::string text, double points) {
        if (box.right > box.left && box.bottom > box.top) labels_.push_back({box, std::move(text), points, {}});
    }

    struct PatchSpec {
        Coverage coverage;
        std::string label;
    };

    std::vector<PatchSpec> inkAndColourPatches(const modeinfo::ModeInfo& mode) const {
        std::vector<PatchSpec> patches;
        for (size_t plane = 0; plane < planes_; ++plane) {
            Coverage coverage{};
            coverage[plane] = kFullInk;
            patches.push_back({coverage, inkName(mode, separator_.tones()[plane].letter())});
            patches.back().label.resize(patches.back().label.find(' '));  // the letters alone
        }
        for (const NamedColour& colour : kPatchColours) patches.push_back({separated(colour.rgb), colour.name});
        return patches;
    }

    std::vector<PatchSpec> checkerPatches(size_t row) const {
        std::vector<PatchSpec> patches;
        for (size_t i = row * kCheckerPerRow; i < (row + 1) * kCheckerPerRow; ++i) {
            const colour::Srgb8& c = colour::kCheckerPatches[i];
            patches.push_back({separated({wide(c.r), wide(c.g), wide(c.b)}), std::to_string(i + 1)});
        }
        return patches;
    }

    std::vector<PatchSpec> greySteps() const {
        std::vector<PatchSpec> patches;
        for (int step = 0; step < kGreySteps; ++step) {
            const int lightness = 100 - step * 100 / (kGreySteps - 1);
            patches.push_back({separated(greyOfLightness(lightness)), "L* " + std::to_string(lightness)});
        }
        return patches;
    }

    // Patches side by side across the printable width, each labelled in the
    // caption strip below it (the label may reach half-way into the gap
    // that follows, so that neighbouring labels never touch).
    void addPatchRow(const std::vector<PatchSpec>& specs, const Box& caption) {
        std::vector<Patch> row;
        const int32_t pitch = (right() - left()) / static_cast<int32_t>(specs.size());
        const int32_t gap = mm(kGapMm);
        for (size_t i = 0; i < specs.size(); ++i) {
            const int32_t begin = left() + static_cast<int32_t>(i) * pitch;
            const int32_t end = begin + std::max(1, pitch - gap);
            row.push_back({begin, end, specs[i].coverage});
            addLabel({begin, caption.top, begin + pitch - gap / 2, caption.bottom}, specs[i].label, kLabelPoints);
        }
        patchRows_.push_back(std::move(row));
    }

    void addLineLabels(const Box& caption) {
        const int32_t group = (right() - left()) / kLineWidths;
        for (int32_t g = 0; g < kLineWidths; ++g)
            addLabel({left() + g * group, caption.top, left() + (g + 1) * group, caption.bottom},
                     std::to_string(g + 1) + " px", kLabelPoints);
    }

    Coverage separated(const Rgb& colour) const {
        Coverage coverage{};
        separator_.separate(colour[0], colour[1], colour[2], coverage);
        return coverage;
    }

    void drawBand(const PlacedBand& band, int32_t y, InkRow& row) const {
        switch (band.band) {
            case Band::InkRamp: return drawInkRamp(band, row);
            case Band::GreyRamp: return drawGreyRamp(band, row);
            case Band::HueField:
                return drawHueField(band, double(y - band.box.top) / std::max(1, band.box.bottom - band.box.top - 1),
                                    row);
            case Band::Patches:
            case Band::Checker:
            case Band::GreySteps: return drawPatches(patchRows_[band.index], row);
            case Band::Lines: return drawLines(band, y, row);
            case Band::Title:
            case Band::Blank: return;
        }
    }

    static uint16_t rampAt(int32_t i, int32_t width) {
        return static_cast<uint16_t>(int64_t{i} * kFullInk / std::max(1, width - 1));
    }

    // An ink ramp runs in equal steps of the plane's linearised amount, as
    // the separation uses it, not in equal steps of halftoner coverage: those
    // darken a multi-level plane slowly up to its first level and steeply
    // after it (a level of half a dot: L* 100 to 76 on the first half of the
    // ramp, 76 to 3 on the second), which shows as a jump in texture and
    // tone where the level is reached.
    static std::vector<uint16_t> rampCoverage(const PlaneTone& tone, int32_t width) {
        std::vector<uint16_t> coverage(size_t(std::max(width, 0)));
        for (int32_t i = 0; i < width; ++i) {
            const double share = tone.positionOf(double(rampAt(i, width)) / kFullInk) / double(tone.steps() - 1);
            coverage[size_t(i)] = static_cast<uint16_t>(std::lround(std::clamp(share, 0.0, 1.0) * kFullInk));
        }
        return coverage;
    }

    void drawInkRamp(const PlacedBand& band, InkRow& row) const {
        const std::vector<uint16_t>& ramp = inkRamps_[band.index];
        std::copy(ramp.begin(), ramp.end(), row.write(band.index).begin() + band.box.left);
    }

    void drawGreyRamp(const PlacedBand& band, InkRow& row) const {
        const std::span<uint16_t> rgb = row.rgbScratch();
        const int32_t width = band.box.right - band.box.left;
        for (int32_t i = 0; i < width; ++i)
            std::fill_n(&rgb[size_t(i) * 3], 3, static_cast<uint16_t>(kFullInk - rampAt(i, width)));
        separator_.separateRow(rgb.first(size_t(width) * 3), band.box.left, row);
    }

    void drawHueField(const PlacedBand& band, double t, InkRow& row) const {
        const std::span<uint16_t> rgb = row.rgbScratch();
        const int32_t width = band.box.right - band.box.left;
        for (int32_t i = 0; i < width; ++i) {
            const Rgb colour = hueAt(double(i) / width, t);
            std::copy(colour.begin(), colour.end(), &rgb[size_t(i) * 3]);
        }
        separator_.separateRow(rgb.first(size_t(width) * 3), band.box.left, row);
    }

    void drawPatches(const std::vector<Patch>& patches, InkRow& row) const {
        for (const Patch& patch : patches) fill(row, patch.left, patch.right, patch.coverage);
    }

    // Lines of w pixels with gaps of w pixels; the band's left quarter has
    // w = 1, the next w = 2, and so on. Vertical in the upper half of the
    // band, horizontal in the lower half.
    void drawLines(const PlacedBand& band, int32_t y, InkRow& row) const {
        const int32_t group = (right() - left()) / kLineWidths;
        const bool vertical = y < (band.box.top + band.box.bottom) / 2;
        for (int32_t g = 0; g < kLineWidths; ++g) {
            const int32_t lineWidth = g + 1, begin = left() + g * group;
            if (!vertical) {
                if ((y - band.box.top) % (2 * lineWidth) < lineWidth) fill(row, begin, begin + group, black_);
                continue;
            }
            for (int32_t x = begin; x + lineWidth <= begin + group; x += 2 * lineWidth)
                fill(row, x, x + lineWidth, black_);
        }
    }

    // The text in black, at the left of its box and centred in its height;
    // what does not fit even at the smallest size is cut off.
    void drawLabel(const Label& label, int32_t y, InkRow& row) const {
        const TextBitmap& text = *label.bitmap;
        const int32_t textRow = y - (label.box.top + (label.box.bottom - label.box.top - text.height) / 2);
        if (textRow < 0 || textRow >= text.height) return;
        const int32_t width = std::min(text.width, label.box.right - label.box.left);
        for (size_t plane = 0; plane < planes_; ++plane) {
            if (black_[plane] == 0) continue;
            const std::span<uint16_t> target = row.write(plane);
            for (int32_t x = 0; x < width; ++x)
                if (const uint8_t alpha = text.at(x, textRow))
                    target[size_t(label.box.left + x)] = static_cast<uint16_t>(uint32_t{black_[plane]} * alpha / 255);
        }
    }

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
    std::vector<std::vector<Patch>> patchRows_;
    std::vector<std::vector<uint16_t>> inkRamps_;  // per plane
    std::vector<Label> labels_;
    Coverage black_{};
};

}  // namespace

std::unique_ptr<PageContent> makeTestPage(const PageGeometry& page, const Separator& separator,
                                          const modeinfo::ModeInfo& mode, const std::string& fontPath) {
    auto testPage = std::make_unique<TestPage>(page, separator, mode);
    try {
        testPage->renderLabels(Font(fontPath));
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "inkband: warning: %s; the test page is printed without its labels\n", error.what());
    }
    return testPage;
}

std::vector<TestPageLabel> testPageLabels(const PageGeometry& page, const Separator& separator,
                                          const modeinfo::ModeInfo& mode) {
    return TestPage(page, separator, mode).labels();
}

PageSource testPageSource(const modeinfo::ModeInfo& mode) {
    return {"test page", [mode](const PageGeometry& page, const Separator& separator) {
                return makeTestPage(page, separator, mode);
            }};
}

}  // namespace inkband::host
