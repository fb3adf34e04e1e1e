// The rows a raster page may claim: the longest paper as renderers size it
// (in whole points) at the page's resolution, and not much more.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "pagelimits.h"

namespace inkband::printerapp {
namespace {

rasterfilter::PageLayout pageOf(int32_t rows, int dpi) {
    rasterfilter::PageLayout layout;
    layout.width = 100;
    layout.height = rows;
    layout.xdpi = layout.ydpi = dpi;
    return layout;
}

// A3's 420 mm rounded up to whole points (1191 pt), at `dpi`.
int32_t a3InPoints(int dpi) { return int32_t(std::ceil(1191.0 / 72 * dpi)); }

struct RowsCase {
    int dpi;
    int32_t rows;
    bool refused;
};

TEST(PageLimits, TheLongestPaperAsRenderersSizeItPassesAndLongerPagesAreRefused) {
    const RowsCase cases[] = {
        {300, 4961, false},           {300, a3InPoints(300), false},        {600, 9922, false},
        {600, a3InPoints(600), false}, {1200, a3InPoints(1200), false},     {300, 5000, true},
        {600, 10000, true},            {1200, 2 * a3InPoints(600) + 40, true}, {600, 4'000'000, true},
    };
    for (const RowsCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows at " + std::to_string(c.dpi) + " dpi");
        const std::optional<std::string> problem = pageSizeProblem(pageOf(c.rows, c.dpi), "page 1");
        EXPECT_EQ(problem.has_value(), c.refused) << problem.value_or("");
        if (problem) {
            EXPECT_NE(problem->find("page 1: its header claims"), std::string::npos) << *problem;
        }
    }
}

TEST(PageLimits, ResolutionsAboveTheHighestOfferedAreRefused) {
    const std::optional<std::string> problem = pageSizeProblem(pageOf(100, 2400), "page 2");
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find("above the printer's highest, 1200 dpi"), std::string::npos) << *problem;
}

}  // namespace
}  // namespace inkband::printerapp
