/*
 * Checks the arithmetic that turns paper sizes into pixel pages and places images on them. A page
 * is built from paper, resolution and margin or directly from pixels, and placement then works
 * within its printable area.
 */
#include "host/pages/geometry.h"

#include <gtest/gtest.h>

namespace inkband::host {
namespace {

// The expected widths are whole multiples of 8, rounded down, while heights go to the nearest
// pixel. Letter at 300 dpi is 2550 pixels wide and gives 2544; A4 at 600 dpi is 7015.7 high and
// gives 7016.
TEST(hostGeometry, PaperSizesInPixels) {
    struct Case {
        const char* paper;
        int dpi;
        int32_t width, height;
    } const cases[] = {
        {"a4", 600, 4960, 7016}, {"a4", 300, 2480, 3508}, {"letter", 300, 2544, 3300}, {"a3", 150, 1752, 2480},
    };
    for (const Case& c : cases) {
        const PageGeometry page = PageGeometry::of(*findPaper(c.paper), c.dpi, 5);
        EXPECT_EQ(page.width, c.width) << c.paper << " " << c.dpi;
        EXPECT_EQ(page.height, c.height) << c.paper << " " << c.dpi;
        EXPECT_EQ(page.left, mmToPixels(5, c.dpi));
        EXPECT_EQ(page.printableWidth(), page.width - 2 * page.left);
    }
    EXPECT_FALSE(findPaper("a0"));
}

TEST(hostGeometry, RefusesPagesThatCannotBePrinted) {
    EXPECT_THROW(PageGeometry::of(*findPaper("a3"), 3000, 5), std::invalid_argument);  // > 32,767 pixels
    EXPECT_THROW(PageGeometry::of(*findPaper("a5"), 300, 80), std::invalid_argument);  // margins meet
    EXPECT_THROW(PageGeometry::of(*findPaper("a4"), 0, 5), std::invalid_argument);
    EXPECT_THROW(PageGeometry::of(*findPaper("a4"), 300, -1), std::invalid_argument);
}

TEST(hostGeometry, PlacesImages) {
    const PageGeometry page = PageGeometry::ofPixels(1000, 2000, 300, 100);  // 800 x 1800 printable
    struct Case {
        const char* what;
        int32_t width, height;
        std::optional<double> dpi;
        Placement placed;
    } const cases[] = {
        {"wide: fitted to the width", 400, 100, std::nullopt, {100, 100, 800, 200}},
        {"tall: fitted to the height", 100, 900, std::nullopt, {400, 100, 200, 1800}},
        {"at 150 dpi: doubled", 100, 50, 150.0, {400, 100, 200, 100}},
        {"at 600 dpi: halved, centred rounding down", 301, 50, 600.0, {424, 100, 151, 25}},
        {"larger than the page: overhangs both sides", 1200, 10, 300.0, {-100, 100, 1200, 10}},
    };
    // Images are centred across and start at the top margin. At 600 dpi on a 300 dpi page, 301
    // pixels become 150.5, rounded to 151; half of the remaining 649 is 324, plus the margin of
    // 100 gives 424.
    for (const Case& c : cases) {
        const Placement placed = placeImage(c.width, c.height, page, c.dpi);
        EXPECT_EQ(placed.x, c.placed.x) << c.what;
        EXPECT_EQ(placed.y, c.placed.y) << c.what;
        EXPECT_EQ(placed.width, c.placed.width) << c.what;
        EXPECT_EQ(placed.height, c.placed.height) << c.what;
    }
}

}  // namespace
}  // namespace inkband::host
