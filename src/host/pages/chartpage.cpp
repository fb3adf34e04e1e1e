/*
 * Lays ink patches out on pages, turns each page into rows of ink and writes the patch list as
 * CTI2 text. chartLayout fixes the positions once, in millimetres, and both chartPages and
 * chartTargets read them from the layout. The printed sheet and the target file therefore agree
 * only if both get the same layout and the pages are printed with the geometry it was made for. A
 * ChartPage works out its boxes, coverages and label bitmaps when it is built, so that renderRow
 * has only to copy them into rows.
 */
#include "host/pages/chartpage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "host/colour/separation.h"
#include "host/pages/chartfile.h"
#include "host/pages/text.h"

namespace inkband::host {
namespace {

constexpr double kPatchMm = 8.0;
// Gaps keep an instrument's aperture off the neighbours' ink and the
// neighbours' bleed off a patch.
constexpr double kGapMm = 2.0;
constexpr double kTitleMm = 6.0;        // the page's title line
constexpr double kColumnLabelMm = 4.0;  // column numbers above the patches
constexpr double kRowLabelMm = 8.0;     // row letters left of the patches
constexpr double kTitlePoints = 9, kLabelPoints = 7;
constexpr int kAlphabet = 26;

// An inch is 25.4 mm: 300 pixels at 600 dpi are 12.7 mm.
double pixelsToMm(int32_t pixels, int dpi) { return pixels * 25.4 / dpi; }

struct Box {
    int32_t left, top, right, bottom;  // right and bottom excluded
};

// Made in two steps: layOutLabels sets the box, text and size and leaves the bitmap empty, then
// renderLabels fills it once the box's width is known.
struct ChartLabel {
    Box box;
    std::string text;
    double points;
    TextBitmap bitmap;
};

// The planes labels print with: black where the mode has it, else every
// plane in full (the darkest the inks print).
std::vector<uint16_t> labelInk(const Separator& separator) {
    std::vector<uint16_t> ink(separator.planeCount(), 0);
    for (size_t p = 0; p < ink.size(); ++p)
        if (separator.tones()[p].letter() == 'K') ink[p] = 65535;
    // Light black does not count as black here, so a mode with k but no K prints its labels with
    // all planes.
    if (std::ranges::none_of(ink, [](uint16_t v) { return v != 0; })) std::ranges::fill(ink, 65535);
    return ink;
}

class ChartPage final : public PageContent {
public:
    ChartPage(const ChartLayout& layout, int pageIndex, const PageGeometry& page, const Separator& separator)
        : linearisation_(separator.tones()), planes_(separator.planeCount()), labelInk_(labelInk(separator)) {
        const auto px = [&](double mm) { return mmToPixels(mm, page.dpi); };
        for (const ChartPatch& patch : layout.patches) {
            if (patch.page != pageIndex) continue;
            // Each edge is converted from its own position in millimetres, not by adding up
            // rounded pixel pitches, so rounding errors do not build up across the page.
            const double left = layout.firstColumnMm + patch.column * (layout.patchMm + layout.gapMm);
            const double top = layout.firstRowMm + patch.row * (layout.patchMm + layout.gapMm);
            patches_.push_back({{px(left), px(top), px(left + layout.patchMm), px(top + layout.patchMm)},
                                coverageOf(patch.amounts)});
        }
        // The order matters: rendering works through the labels that the layout step has just
        // added.
        layOutLabels(layout, pageIndex, page);
        renderLabels(page.dpi);
    }

    // Writes only where there is ink and never sets blank paper, so the row must arrive empty.
    // Planes a patch does not use are not requested from the row at all.
    void renderRow(int32_t y, InkRow& row) const override {
        for (const Patch& patch : patches_) {
            if (y < patch.box.top || y >= patch.box.bottom) continue;
            for (size_t p = 0; p < planes_; ++p) {
                if (patch.coverage[p] == 0) continue;
                const std::span<uint16_t> plane = row.write(p);
                std::fill(plane.begin() + patch.box.left, plane.begin() + patch.box.right, patch.coverage[p]);
            }
        }
        for (const ChartLabel& label : labels_) drawLabel(label, y, row);
    }

private:
    struct Patch {
        Box box;
        std::vector<uint16_t> coverage;  // per plane
    };

    // Scales 0 .. 1 to 16 bits and passes it through the plane's linearisation: 0.5 becomes 32768
    // before the curve. Amounts must lie within 0 .. 1, since a larger one would wrap in the cast,
    // and there must be one for each plane, or at() throws.
    std::vector<uint16_t> coverageOf(const PatchAmounts& amounts) const {
        std::vector<uint16_t> coverage;
        for (size_t p = 0; p < planes_; ++p)
            coverage.push_back(
                linearisation_.coverage(p, static_cast<uint16_t>(std::lround(amounts.at(p) * 65535.0))));
        return coverage;
    }

    void layOutLabels(const ChartLayout& layout, int pageIndex, const PageGeometry& page) {
        const auto px = [&](double mm) { return mmToPixels(mm, page.dpi); };
        const double pitch = layout.patchMm + layout.gapMm;
        // Undoes the offsets chartLayout added to the top margin, so the title starts at the top
        // of the printable area. The two must change together.
        const double titleTop = layout.firstRowMm - kColumnLabelMm - kTitleMm;
        char title[160];
        std::snprintf(title, sizeof title, "inkband chart   mode %s   page %d of %d   %zu patches",
                      layout.modeName.c_str(), pageIndex + 1, layout.pages, layout.patches.size());
        const int32_t right = page.width - page.right;
        labels_.push_back({{px(layout.firstColumnMm - kRowLabelMm), px(titleTop), right, px(titleTop + kTitleMm)},
                           title, kTitlePoints, {}});
        const double numbersTop = layout.firstRowMm - kColumnLabelMm;
        for (int c = 0; c < layout.columns; ++c) {
            const double left = layout.firstColumnMm + c * pitch;
            // A column number may use the gap as well, which makes its box a full pitch wide.
            labels_.push_back({{px(left), px(numbersTop), px(left + pitch), px(layout.firstRowMm)},
                               std::to_string(c + 1), kLabelPoints, {}});
        }
        for (int r = 0; r < rowsOnPage(layout, pageIndex); ++r) {
            const double top = layout.firstRowMm + r * pitch;
            // Counts rows over the whole chart, as the patch locations do: with 27 rows to a page,
            // row 4 of the second page is 27 + 4 = 31, lettered AF.
            labels_.push_back({{px(layout.firstColumnMm - kRowLabelMm), px(top), px(layout.firstColumnMm),
                                px(top + layout.patchMm)},
                               rowLetters(size_t(pageIndex) * size_t(layout.rows) + size_t(r)), kLabelPoints, {}});
        }
    }

    // The last page may be part filled; only rows that hold a patch get letters.
    static int rowsOnPage(const ChartLayout& layout, int pageIndex) {
        int rows = 0;
        for (const ChartPatch& patch : layout.patches)
            if (patch.page == pageIndex) rows = std::max(rows, patch.row + 1);
        return rows;
    }

    void renderLabels(int dpi) {
        try {
            const Font font(kLabelFontPath);
            for (ChartLabel& label : labels_)
                label.bitmap = font.renderWithin(label.text, label.points, dpi, label.box.right - label.box.left);
        } catch (const std::runtime_error& error) {
            std::fprintf(stderr, "inkband: warning: %s; the chart is printed without its labels\n", error.what());
            // Also drops labels already rendered before the failure, so a chart has all its labels
            // or none.
            labels_.clear();
        }
    }

    // The text at the left of its box and centred in its height; what does
    // not fit even at the smallest size is cut off.
    void drawLabel(const ChartLabel& label, int32_t y, InkRow& row) const {
        const TextBitmap& text = label.bitmap;
        // Centres the bitmap: a box 100 pixels high with text 20 high starts the text 40 pixels
        // down.
        const int32_t textRow = y - (label.box.top + (label.box.bottom - label.box.top - text.height) / 2);
        if (textRow < 0 || textRow >= text.height || y >= label.box.bottom) return;
        const int32_t width = std::min(text.width, label.box.right - label.box.left);
        for (size_t plane = 0; plane < planes_; ++plane) {
            if (labelInk_[plane] == 0) continue;
            const std::span<uint16_t> target = row.write(plane);
            // Alpha scales the label's ink, so 128 of 255 gives 32896 from full ink. The product
            // needs 32 bits. Pixels with zero alpha keep what the row already holds.
            for (int32_t x = 0; x < width; ++x)
                if (const uint8_t alpha = text.at(x, textRow))
                    target[size_t(label.box.left + x)] = static_cast<uint16_t>(uint32_t{labelInk_[plane]} * alpha / 255);
        }
    }

    Linearisation linearisation_;
    size_t planes_;
    std::vector<uint16_t> labelInk_;
    std::vector<Patch> patches_;
    std::vector<ChartLabel> labels_;
};

std::string percent(double amount) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", amount * 100);
    return text;
}

// How a reading tool walks the chart: rows are its strips (lettered A .. Z,
// AA ..., as rowLetters), each of `columns` patches numbered from 1, so many
// rows on each page; a location is the strip's letters then the patch's
// number.
std::string readingOrder(const ChartLayout& layout) {
    // One entry per page, each the highest row index used plus one: 59 rows at 27 to a page give
    // "27,27,5".
    std::vector<int> rowsPerPage(size_t(layout.pages), 0);
    for (const ChartPatch& patch : layout.patches)
        rowsPerPage[size_t(patch.page)] = std::max(rowsPerPage[size_t(patch.page)], patch.row + 1);
    std::string passes;
    for (const int rows : rowsPerPage) passes += (passes.empty() ? "" : ",") + std::to_string(rows);
    return "STEPS_IN_PASS \"" + std::to_string(layout.columns) + "\"\nPASSES_IN_STRIPS2 \"" + passes +
           "\"\nSTRIP_INDEX_PATTERN \"A-Z, A-Z\"\nPATCH_INDEX_PATTERN \"0-9,@-9,@-9;1-999\"\n"
           "INDEX_ORDER \"STRIP_THEN_PATCH\"\n\n";
}

}  // namespace

std::string rowLetters(size_t row) {
    std::string letters;
    // Letters have no zero digit, hence the minus one at each step. Row 26 starts as 27: 26 % 26
    // gives A, 26 / 26 leaves 1, which gives the second A; row 701 is ZZ and row 702 AAA.
    for (size_t rest = row + 1; rest > 0; rest = (rest - 1) / kAlphabet)
        letters.insert(letters.begin(), static_cast<char>('A' + (rest - 1) % kAlphabet));
    return letters;
}

ChartLayout chartLayout(const modeinfo::ModeInfo& mode, const PageGeometry& page,
                        const std::vector<PatchAmounts>& amounts) {
    if (amounts.empty()) throw std::runtime_error("the chart has no patch");
    ChartLayout layout;
    layout.modeName = mode.name();
    layout.patchMm = kPatchMm;
    layout.gapMm = kGapMm;
    layout.firstColumnMm = pixelsToMm(page.left, page.dpi) + kRowLabelMm;
    layout.firstRowMm = pixelsToMm(page.top, page.dpi) + kTitleMm + kColumnLabelMm;
    const double pitch = kPatchMm + kGapMm;
    // The last patch needs no gap after it.
    layout.columns = int((pixelsToMm(page.printableWidth(), page.dpi) - kRowLabelMm + kGapMm) / pitch);
    // A printable height of 280 mm gives (280 - 10 + 2) / 10 = 27.2, so 27 rows: 27 patches and 26
    // gaps take 268 of the 270 mm left.
    layout.rows = int((pixelsToMm(page.printableHeight(), page.dpi) - kTitleMm - kColumnLabelMm + kGapMm) / pitch);
    // Must come before the divisions below, which would otherwise divide by zero.
    if (layout.columns < 1 || layout.rows < 1)
        throw std::runtime_error("the page's printable area holds no 8 mm patch with its labels");
    const size_t columns = size_t(layout.columns), perPage = columns * size_t(layout.rows);
    for (size_t i = 0; i < amounts.size(); ++i) {
        // Fills row by row, then page by page. With 19 columns and 27 rows a page holds 513
        // patches, so patch 600 is number 87 on page index 1: row 4, column 11, location AF12.
        const size_t onPage = i % perPage, row = onPage / columns, column = onPage % columns;
        const int pageIndex = int(i / perPage);
        layout.patches.push_back({pageIndex, int(row), int(column),
                                  layout.firstColumnMm + double(column) * pitch + kPatchMm / 2,
                                  layout.firstRowMm + double(row) * pitch + kPatchMm / 2,
                                  rowLetters(i / columns) + std::to_string(column + 1), amounts[i]});
    }
    // Patches are added in page order and there is at least one, so the last one has the highest
    // page.
    layout.pages = layout.patches.back().page + 1;
    return layout;
}

// Each source holds its own copy of the layout, so it stays valid after the caller's is gone. The
// page itself is built only when the source is called with a geometry and separator.
std::vector<PageSource> chartPages(const ChartLayout& layout) {
    std::vector<PageSource> pages;
    for (int index = 0; index < layout.pages; ++index)
        pages.push_back({"chart page " + std::to_string(index + 1),
                         [layout, index](const PageGeometry& page, const Separator& separator) {
                             return std::make_unique<ChartPage>(layout, index, page, separator);
                         }});
    return pages;
}

// inkLimit counts full planes, so 3 is written as 300.000, and it is capped at the number of
// planes: four planes never state more than 400.
std::string chartTargets(const ChartLayout& layout, const modeinfo::ModeInfo& mode, double inkLimit) {
    const std::vector<std::string> fields = deviceFieldsOf(mode);
    std::string text = "CTI2\n\nDESCRIPTOR \"inkband characterisation chart, mode " + mode.name() +
                       "\"\nORIGINATOR \"inkband chart\"\nCOLOR_REP \"" + colourRepOf(mode) +
                       "\"\nTOTAL_INK_LIMIT \"" + percent(std::min(inkLimit, double(fields.size()))) + "\"\n";
    char line[200];
    // CGATS wants keywords and fields outside its standard set declared with KEYWORD before they
    // are used.
    std::snprintf(line, sizeof line,
                  "KEYWORD \"PATCH_MM\"\nPATCH_MM \"%.1f\"\nKEYWORD \"GAP_MM\"\nGAP_MM \"%.1f\"\n"
                  "KEYWORD \"PAGE\"\nKEYWORD \"XPOS_MM\"\nKEYWORD \"YPOS_MM\"\n",
                  layout.patchMm, layout.gapMm);
    text += line + readingOrder(layout);
    // The 5 stands for SAMPLE_ID, SAMPLE_LOC, PAGE, XPOS_MM and YPOS_MM; a CMYK chart has 9
    // fields. This count, the format line and the data rows must change together.
    text += "NUMBER_OF_FIELDS " + std::to_string(5 + fields.size()) + "\nBEGIN_DATA_FORMAT\nSAMPLE_ID SAMPLE_LOC";
    for (const std::string& field : fields) text += " " + field;
    text += " PAGE XPOS_MM YPOS_MM\nEND_DATA_FORMAT\n\nNUMBER_OF_SETS " + std::to_string(layout.patches.size()) +
            "\nBEGIN_DATA\n";
    for (size_t i = 0; i < layout.patches.size(); ++i) {
        const ChartPatch& patch = layout.patches[i];
        text += std::to_string(i + 1) + " \"" + patch.location + "\"";
        // Written in plane order to match the field names, so a patch needs exactly as many
        // amounts as the mode has source planes.
        for (double amount : patch.amounts) text += " " + percent(amount);
        std::snprintf(line, sizeof line, " %d %.2f %.2f\n", patch.page + 1, patch.xMm, patch.yMm);
        text += line;
    }
    return text + "END_DATA\n";
}

}  // namespace inkband::host
