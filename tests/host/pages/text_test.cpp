// A label is drawn whole: text too wide for its box comes out smaller, not
// cut off; text that fits keeps its size.
#include "host/pages/text.h"

#include <gtest/gtest.h>

namespace inkband::host {
namespace {

constexpr const char* kLine = "inkband test page   mode c51-a0-b0-d1-l10   300 dpi";

TEST(hostText, ALineWiderThanItsBoxIsDrawnSmallerToFit) {
    const Font font(kLabelFontPath);
    const TextBitmap nominal = font.render(kLine, 12, 300);
    ASSERT_GT(nominal.width, 200);
    struct Case {
        int32_t maxWidth;
        bool fits;  // whether the line can be drawn that narrow at 2 points or more
    };
    for (const Case c : {Case{nominal.width, true}, Case{nominal.width + 50, true}, Case{nominal.width - 1, true},
                         Case{nominal.width * 2 / 3, true}, Case{nominal.width / 4, true}, Case{10, false},
                         Case{0, false}}) {
        const TextBitmap drawn = font.renderWithin(kLine, 12, 300, c.maxWidth);
        if (c.maxWidth >= nominal.width) {
            EXPECT_EQ(drawn.width, nominal.width) << c.maxWidth;
            EXPECT_EQ(drawn.alpha, nominal.alpha) << c.maxWidth;
        } else if (c.fits) {
            EXPECT_LE(drawn.width, c.maxWidth);
            EXPECT_GE(drawn.width, c.maxWidth * 9 / 10) << "more shrunk than needed";
            EXPECT_LT(drawn.height, nominal.height) << c.maxWidth;
        } else {
            // At the smallest size: still text, left for the box to cut.
            EXPECT_GT(drawn.width, c.maxWidth);
            EXPECT_EQ(drawn.width, font.render(kLine, 2, 300).width);
        }
    }
}

}  // namespace
}  // namespace inkband::host
