// The test page says what it shows: its labels name the mode and every ink,
// are drawn only inside their boxes, keep their size on paper at every
// resolution, and a missing font costs the text, not the page.
#include "host/pages/testpage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fixtures.h"
#include "host/print/job.h"
#include "host/print/preview.h"
#include "host/colour/separation.h"
#include "modeinfo/colourspace.h"
#include "stream/render.h"

namespace inkband::host {
namespace {

using Plane = std::vector<uint16_t>;
using Rows = std::vector<std::vector<Plane>>;  // [row][plane], empty: not written

constexpr const char* kMissingFont = "/nonexistent/inkband-test-font.ttf";

Rows render(const PageContent& content, const PageGeometry& page, size_t planes, int32_t firstRow, int32_t endRow) {
    Rows rows;
    InkRow row(planes, page.width);
    for (int32_t y = firstRow; y < endRow; ++y) {
        row.clear();
        content.renderRow(y, row);
        std::vector<Plane>& copy = rows.emplace_back(planes);
        for (size_t p = 0; p < planes; ++p)
            if (row.written(p)) copy[p].assign(row.coverage(p).begin(), row.coverage(p).end());
    }
    return rows;
}

uint16_t coverageAt(const Rows& rows, int32_t y, size_t plane, int32_t x) {
    const Plane& line = rows[size_t(y)][plane];
    return line.empty() ? 0 : line[size_t(x)];
}

bool inside(const TestPageLabel& label, int32_t x, int32_t y) {
    return x >= label.left && x < label.right && y >= label.top && y < label.bottom;
}

// Ink of any plane inside the label's box.
bool inked(const Rows& rows, size_t planes, const TestPageLabel& label, int32_t firstRow = 0) {
    for (int32_t y = label.top; y < label.bottom; ++y)
        for (size_t p = 0; p < planes; ++p)
            for (int32_t x = label.left; x < label.right; ++x)
                if (coverageAt(rows, y - firstRow, p, x) != 0) return true;
    return false;
}

class testPage : public ::testing::TestWithParam<int> {};

TEST_P(testPage, LabelsNameTheModeAndEveryInkAndStayInTheirBoxes) {
    const modeinfo::ModeInfo& mode = test::modeOfInkSet(GetParam());
    const PageGeometry page = PageGeometry::of(*findPaper("a5"), 100, 5);
    const Separator separator(mode);
    const size_t planes = separator.planeCount();
    const std::vector<TestPageLabel> labels = testPageLabels(page, separator, mode);

    // The title names the mode and the resolution; one label per ramp names
    // each plane's ink by letter and name.
    ASSERT_FALSE(labels.empty());
    EXPECT_NE(labels[0].text.find(mode.name()), std::string::npos) << labels[0].text;
    EXPECT_NE(labels[0].text.find("100 dpi"), std::string::npos) << labels[0].text;
    for (size_t p = 0; p < planes; ++p) {
        const modeinfo::OutputPlane& ink = mode.outputPlanes[p];
        const std::string expected = mode.inkSet == 6
                                         ? modeinfo::inkLabel(ink.letter) + " + " +
                                               modeinfo::inkLabel(ink.letter | modeinfo::kLightBit) + " " + ink.name
                                         : modeinfo::inkLabel(ink.letter) + " " + ink.name;
        EXPECT_EQ(labels[1 + p].text, expected);
    }
    for (const char* reference : {"1", "24", "L* 50"})
        EXPECT_TRUE(std::ranges::any_of(labels, [&](const TestPageLabel& l) { return l.text == reference; }))
            << reference;
    // Every label lies on the page and apart from the others.
    for (size_t i = 0; i < labels.size(); ++i) {
        EXPECT_TRUE(labels[i].left >= page.left && labels[i].right <= page.width - page.right &&
                    labels[i].bottom <= page.height - page.bottom)
            << labels[i].text;
        for (size_t j = i + 1; j < labels.size(); ++j)
            EXPECT_TRUE(labels[i].right <= labels[j].left || labels[j].right <= labels[i].left ||
                        labels[i].bottom <= labels[j].top || labels[j].bottom <= labels[i].top)
                << labels[i].text << " overlaps " << labels[j].text;
    }

    const std::unique_ptr<PageContent> withText = makeTestPage(page, separator, mode);
    ::testing::internal::CaptureStderr();
    const std::unique_ptr<PageContent> withoutText = makeTestPage(page, separator, mode, kMissingFont);
    const std::string warning = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(warning.find("warning"), std::string::npos) << warning;
    EXPECT_NE(warning.find(kMissingFont), std::string::npos) << warning;

    const Rows text = render(*withText, page, planes, 0, page.height);
    const Rows plain = render(*withoutText, page, planes, 0, page.height);
    // The pages differ only inside label boxes, and every label is drawn.
    for (int32_t y = 0; y < page.height; ++y)
        for (size_t p = 0; p < planes; ++p)
            for (int32_t x = 0; x < page.width; ++x)
                if (coverageAt(text, y, p, x) != coverageAt(plain, y, p, x)) {
                    ASSERT_TRUE(std::ranges::any_of(labels, [&](const TestPageLabel& l) { return inside(l, x, y); }))
                        << "text at " << x << ", " << y;
                }
    for (const TestPageLabel& label : labels) {
        EXPECT_TRUE(inked(text, planes, label)) << "label '" << label.text << "' not drawn";
        EXPECT_FALSE(inked(plain, planes, label)) << "ink in the box of '" << label.text << "' without a font";
    }
}

// Each ink ramp darkens evenly, as the separation's amounts do: printed,
// decoded and drawn with the ink model, a quarter, half and three quarters
// of the way along it the ramp is that share of the way from the paper to
// the ink's solid (colour difference from paper). Ramps drawn in equal steps
// of halftoner coverage are not: a level of half a dot is reached half-way,
// a quarter of the way to a black solid.
TEST_P(testPage, InkRampsDarkenEvenly) {
    const modeinfo::ModeInfo& mode = test::modeOfInkSet(GetParam());
    JobSettings settings;
    settings.mode = mode;
    settings.page = PageGeometry::of(*findPaper("a5"), 75, 5);
    const PageSource pages[] = {testPageSource(mode)};
    std::vector<uint8_t> bytes;
    printJob(settings, pages, [&](std::span<const uint8_t> b) { bytes.insert(bytes.end(), b.begin(), b.end()); });
    const stream::DecodedStream decoded = stream::decodeStream(bytes);
    ASSERT_TRUE(decoded.ok() && decoded.pages.size() == 1);
    const stream::PlaneDepths depths = depthsOfMode(mode);
    const Separator separator(mode);
    const std::vector<TestPageLabel> labels = testPageLabels(settings.page, separator, mode);
    const colour::Triple paper = modeinfo::InkModel::builtIn().paperLab();

    for (size_t p = 0; p < separator.planeCount(); ++p) {
        const TestPageLabel& label = labels[1 + p];  // the ramp is right of its label
        const int32_t left = label.right, right = settings.page.width - settings.page.right;
        std::vector<uint8_t> rgb(3 * size_t(settings.page.width));
        // The mean colour of 16 columns ending `share` of the way along.
        auto colourAt = [&](double share) {
            const int32_t end = left + 16 + static_cast<int32_t>(share * (right - left - 16));
            colour::Triple sum{};
            int count = 0;
            for (int32_t y = label.top + 2; y < label.bottom - 2; ++y) {
                stream::renderCompositeRow(decoded.pages[0], depths, y, rgb);
                for (int32_t x = end - 16; x < end; ++x, ++count)
                    for (size_t c = 0; c < 3; ++c) sum[c] += colour::srgbToLinear(rgb[size_t(x) * 3 + c] / 255.0);
            }
            for (double& v : sum) v /= count;
            const colour::Triple lab = colour::linearRgbToLab(sum);
            return std::hypot(lab[0] - paper[0], lab[1] - paper[1], lab[2] - paper[2]);
        };
        const double solid = colourAt(1.0);
        for (double share : {0.25, 0.5, 0.75})
            EXPECT_NEAR(colourAt(share) / solid, share, 0.06) << label.text << " at " << share;
    }
}

INSTANTIATE_TEST_SUITE_P(everyInkSet, testPage, ::testing::Range(1, 7),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return "inkSet" + std::to_string(param.param);
                         });

// Text is sized in points: the title's inked rows are as tall on paper at 75
// dpi as at 600 dpi, give or take the two pixels that antialiased edges add.
TEST(testPageText, KeepsItsSizeOnPaperAtEveryResolution) {
    const modeinfo::ModeInfo& mode = test::modeOfInkSet(2);
    auto titleHeightMm = [&](int dpi) {
        const PageGeometry page = PageGeometry::of(*findPaper("a5"), dpi, 5);
        const Separator separator(mode);
        const TestPageLabel title = testPageLabels(page, separator, mode).front();
        const Rows rows = render(*makeTestPage(page, separator, mode), page, 1, title.top, title.bottom);
        int32_t first = -1, last = -1;
        for (int32_t y = title.top; y < title.bottom; ++y)
            if (inked(rows, 1, {title.left, y, title.right, y + 1, ""}, title.top)) {
                if (first < 0) first = y;
                last = y;
            }
        EXPECT_GE(first, 0) << dpi << " dpi: no title";
        return (last - first + 1) * 25.4 / dpi;
    };
    const double reference = titleHeightMm(600);
    EXPECT_GT(reference, 3.0);  // 12 pt: 4.2 mm from the top of a capital to the foot of a descender
    for (int dpi : {75, 150, 300}) EXPECT_NEAR(titleHeightMm(dpi), reference, 2 * 25.4 / dpi) << dpi << " dpi";
}

// On narrow paper the longest title (the ten-plane set's) is wider at its
// size than the page: it is drawn smaller, whole, instead of cut off at the
// margin.
TEST(testPageText, TooLongForThePaperIsDrawnSmallerNotCutOff) {
    const modeinfo::ModeInfo& mode = test::modeOfInkSet(6);
    const PageGeometry page = PageGeometry::of(*findPaper("a5"), 300, 5);
    const Separator separator(mode);
    const TestPageLabel title = testPageLabels(page, separator, mode).front();
    const TextBitmap nominal = Font(kLabelFontPath).render(title.text, 12, page.dpi);
    ASSERT_GT(nominal.width, title.right - title.left) << "the title fits: nothing to show";
    const Rows rows = render(*makeTestPage(page, separator, mode), page, separator.planeCount(), title.top, title.bottom);
    int32_t inkedRows = 0;
    for (int32_t y = title.top; y < title.bottom; ++y)
        inkedRows += inked(rows, separator.planeCount(), {title.left, y, title.right, y + 1, ""}, title.top);
    int32_t nominalRows = 0;
    for (int32_t y = 0; y < nominal.height; ++y) {
        bool any = false;
        for (int32_t x = 0; x < nominal.width; ++x) any = any || nominal.at(x, y) != 0;
        nominalRows += any;
    }
    EXPECT_GT(inkedRows, 0);
    EXPECT_LT(inkedRows, nominalRows * 9 / 10) << "the title kept its size, so its end was cut off";
}

}  // namespace
}  // namespace inkband::host
