#include "host/pages/chartpage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "host/colour/separation.h"

namespace inkband::host {
namespace {

constexpr double kPatchMm = 8.0;
constexpr int kRampSteps = 10;
constexpr double kGridLevels[] = {0.0, 0.5, 1.0};

std::vector<std::vector<double>> chartAmounts(size_t planes, double inkLimit) {
    std::vector<std::vector<double>> amounts{std::vector<double>(planes, 0.0)};
    for (size_t p = 0; p < planes; ++p)
        for (int step = 1; step <= kRampSteps; ++step) {
            amounts.emplace_back(planes, 0.0);
            amounts.back()[p] = double(step) / kRampSteps;
        }
    // Every combination of the grid levels, counted in base 3.
    const size_t levels = std::size(kGridLevels);
    size_t combinations = 1;
    for (size_t p = 0; p < planes; ++p) combinations *= levels;
    for (size_t index = 0; index < combinations; ++index) {
        std::vector<double> patch(planes);
        size_t rest = index;
        for (size_t p = 0; p < planes; ++p, rest /= levels) patch[p] = kGridLevels[rest % levels];
        const auto inked = std::ranges::count_if(patch, [](double a) { return a > 0; });
        double total = 0;
        for (double a : patch) total += a;
        if (inked >= 2 && total <= inkLimit + 1e-9) amounts.push_back(std::move(patch));
    }
    return amounts;
}

double pixelsToMm(int32_t pixels, int dpi) { return pixels * 25.4 / dpi; }

class ChartPage final : public PageContent {
public:
    ChartPage(const ChartLayout& layout, int pageIndex, const PageGeometry& page, const Separator& separator)
        : linearisation_(separator.tones()), planes_(separator.planeCount()) {
        for (int c = 0; c <= layout.columns; ++c)
            columnEdges_.push_back(page.left + mmToPixels(c * layout.patchMm, page.dpi));
        for (int r = 0; r <= layout.rows; ++r) rowEdges_.push_back(page.top + mmToPixels(r * layout.patchMm, page.dpi));
        const size_t perPage = size_t(layout.columns) * size_t(layout.rows);
        const size_t first = size_t(pageIndex) * perPage;
        for (size_t i = first; i < std::min(first + perPage, layout.patches.size()); ++i) {
            std::vector<uint16_t> coverage;
            for (size_t p = 0; p < planes_; ++p)
                coverage.push_back(linearisation_.coverage(
                    p, static_cast<uint16_t>(std::lround(layout.patches[i].amounts[p] * 65535.0))));
            coverages_.push_back(std::move(coverage));
        }
        columns_ = size_t(layout.columns);
    }

    void renderRow(int32_t y, InkRow& row) const override {
        const auto below = std::ranges::upper_bound(rowEdges_, y);
        if (below == rowEdges_.begin() || below == rowEdges_.end()) return;
        const size_t r = size_t(below - rowEdges_.begin()) - 1;
        for (size_t c = 0; c < columns_; ++c) {
            const size_t index = r * columns_ + c;
            if (index >= coverages_.size()) return;
            for (size_t p = 0; p < planes_; ++p) {
                if (coverages_[index][p] == 0) continue;
                const std::span<uint16_t> plane = row.write(p);
                std::fill(plane.begin() + columnEdges_[c], plane.begin() + columnEdges_[c + 1], coverages_[index][p]);
            }
        }
    }

private:
    Linearisation linearisation_;
    size_t planes_;
    size_t columns_ = 0;
    std::vector<int32_t> columnEdges_, rowEdges_;
    std::vector<std::vector<uint16_t>> coverages_;  // per patch of the page and plane
};

std::vector<std::string> channelFields(size_t planes) {
    if (planes == 1) return {"GRAY"};
    if (planes == 4) return {"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"};
    std::vector<std::string> fields;
    for (size_t p = 1; p <= planes; ++p) fields.push_back(std::to_string(planes) + "CLR_" + std::to_string(p));
    return fields;
}

}  // namespace

ChartLayout chartLayout(const modeinfo::ModeInfo& mode, const PageGeometry& page, double inkLimit) {
    ChartLayout layout;
    layout.patchMm = kPatchMm;
    layout.columns = int(pixelsToMm(page.printableWidth(), page.dpi) / kPatchMm);
    layout.rows = int(pixelsToMm(page.printableHeight(), page.dpi) / kPatchMm);
    if (layout.columns < 1 || layout.rows < 1) throw std::runtime_error("the page's printable area holds no 8 mm patch");
    const size_t perPage = size_t(layout.columns) * size_t(layout.rows);
    const std::vector<std::vector<double>> amounts = chartAmounts(mode.sourcePlanes.size(), inkLimit);
    for (size_t i = 0; i < amounts.size(); ++i) {
        const size_t onPage = i % perPage;
        const size_t row = onPage / size_t(layout.columns), column = onPage % size_t(layout.columns);
        layout.patches.push_back({int(i / perPage), pixelsToMm(page.left, page.dpi) + (double(column) + 0.5) * kPatchMm,
                                  pixelsToMm(page.top, page.dpi) + (double(row) + 0.5) * kPatchMm, amounts[i]});
    }
    layout.pages = layout.patches.back().page + 1;
    return layout;
}

std::vector<PageSource> chartPages(const ChartLayout& layout) {
    std::vector<PageSource> pages;
    for (int index = 0; index < layout.pages; ++index)
        pages.push_back({"chart page " + std::to_string(index + 1),
                         [layout, index](const PageGeometry& page, const Separator& separator) {
                             return std::make_unique<ChartPage>(layout, index, page, separator);
                         }});
    return pages;
}

std::string chartTargets(const ChartLayout& layout, const modeinfo::ModeInfo& mode) {
    const std::vector<std::string> channels = channelFields(mode.sourcePlanes.size());
    std::string planes;
    for (size_t p = 0; p < mode.sourcePlanes.size(); ++p)
        planes += (p ? " " : "") + modeinfo::inkLabel(mode.outputPlanes[p].letter);
    std::string text = "CGATS.17\nORIGINATOR \"inkband\"\nDESCRIPTOR \"inkband characterisation chart, mode " +
                       mode.name() + " (planes " + planes + ")\"\n";
    char line[160];
    std::snprintf(line, sizeof line, "KEYWORD \"PATCH_MM\"\nPATCH_MM %.1f\nKEYWORD \"PAGE\"\nKEYWORD \"XPOS_MM\"\n"
                  "KEYWORD \"YPOS_MM\"\n", layout.patchMm);
    text += line;
    text += "NUMBER_OF_FIELDS " + std::to_string(5 + channels.size()) +
            "\nBEGIN_DATA_FORMAT\nSAMPLE_ID SAMPLE_NAME PAGE XPOS_MM YPOS_MM";
    for (const std::string& field : channels) text += " " + field;
    text += "\nEND_DATA_FORMAT\nNUMBER_OF_SETS " + std::to_string(layout.patches.size()) + "\nBEGIN_DATA\n";
    const size_t perPage = size_t(layout.columns) * size_t(layout.rows);
    for (size_t i = 0; i < layout.patches.size(); ++i) {
        const ChartPatch& patch = layout.patches[i];
        const size_t onPage = i % perPage;
        std::snprintf(line, sizeof line, "%zu \"P%dR%zuC%zu\" %d %.2f %.2f", i + 1, patch.page + 1,
                      onPage / size_t(layout.columns) + 1, onPage % size_t(layout.columns) + 1, patch.page + 1,
                      patch.xMm, patch.yMm);
        text += line;
        for (double amount : patch.amounts) {
            std::snprintf(line, sizeof line, " %.1f", amount * 100);
            text += line;
        }
        text += "\n";
    }
    return text + "END_DATA\n";
}

}  // namespace inkband::host
