/*
 * Checks how an RGB colour is split into ink coverages: which inks an ink set yields and in what
 * order, how much of a colour's grey moves from cyan, magenta and yellow to the black inks, and
 * how whole rows are written. The colour tests go through one helper that takes RGB from 0 to 1
 * and returns one amount per ink, in the order the inks were given. The row test reuses a single
 * row, so its steps depend on their order.
 */
#include "host/separation.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "fixtures.h"
#include "support/seed.h"

namespace inkband::host {
namespace {

using enum Ink;

using test::modeOfInkSet;

TEST(hostSeparation, SourceInksFollowTheInkSetsPlaneOrder) {
    const std::vector<Ink> expected[] = {
        {Cyan, Magenta, Yellow, Black}, {Black}, {Cyan, Magenta, Yellow, LightBlack},
        {Cyan, Magenta, Yellow, Black, LightBlack}, {Cyan, Magenta, Yellow, LightBlack, Grey},
        {Cyan, Magenta, Yellow, LightBlack, Grey},
    };
    // Ink sets are numbered from 1 and the table from 0. The vectors are compared element by
    // element, so a right set of inks in the wrong order fails too.
    for (int inkSet = 1; inkSet <= 6; ++inkSet)
        EXPECT_EQ(sourceInks(modeOfInkSet(inkSet)), expected[inkSet - 1]) << "ink set " << inkSet;
}

// Scales by 65535 and rounds to nearest, so 1.0 becomes exactly full scale. Inputs must stay
// within 0 to 1 to fit 16 bits.
std::vector<double> separate(const std::vector<Ink>& inks, double r, double g, double b,
                             double greyReplacement = 1.0) {
    const Separator separator(inks, greyReplacement);
    std::vector<uint16_t> coverage(inks.size());
    auto sample = [](double v) { return static_cast<uint16_t>(std::lround(v * 65535)); };
    separator.separate(sample(r), sample(g), sample(b), coverage);
    std::vector<double> amounts;
    for (uint16_t value : coverage) amounts.push_back(value / 65535.0);
    return amounts;
}

struct SeparationCase {
    const char* what;
    std::vector<Ink> inks;
    double r, g, b;
    std::vector<double> amounts;
};

TEST(hostSeparation, FollowsTheDocumentedModel) {
    const std::vector<Ink> cmyk{Cyan, Magenta, Yellow, Black}, cmyKk{Cyan, Magenta, Yellow, Black, LightBlack},
        cmyk3{Cyan, Magenta, Yellow, LightBlack}, cmykH{Cyan, Magenta, Yellow, LightBlack, Grey};
    // The dark orange has c 0.2, m 0.6, y 0.8: its grey, 0.2, goes to K and leaves 0, 0.4, 0.6. In
    // the dark grey, full light black accounts for 0.5 of the 0.8 and K for the other 0.3.
    const SeparationCase cases[] = {
        {"white", cmyk, 1, 1, 1, {0, 0, 0, 0}},
        {"black: all grey to K", cmyk, 0, 0, 0, {0, 0, 0, 1}},
        {"cyan", cmyk, 0, 1, 1, {1, 0, 0, 0}},
        {"red", cmyk, 1, 0, 0, {0, 1, 1, 0}},
        {"dark orange: grey part to K", cmyk, 0.8, 0.4, 0.2, {0, 0.4, 0.6, 0.2}},
        {"K alone prints 1 - luma", {Black}, 1, 0, 0, {1 - 0.299}},
        {"mid grey: light black first", cmyKk, 0.5, 0.5, 0.5, {0, 0, 0, 0, 1}},
        {"dark grey: K takes the rest", cmyKk, 0.2, 0.2, 0.2, {0, 0, 0, 0.3, 1}},
        {"light black alone holds half the grey", cmyk3, 0, 0, 0, {0.5, 0.5, 0.5, 1}},
        {"light grey: H first", cmykH, 0.8, 0.8, 0.8, {0, 0, 0, 0, 0.8}},
        {"mid grey: H then light black", cmykH, 0.5, 0.5, 0.5, {0, 0, 0, 0.5, 1}},
    };
    for (const SeparationCase& c : cases) {
        const std::vector<double> amounts = separate(c.inks, c.r, c.g, c.b);
        // Stops here on a size mismatch, since the loop indexes both vectors.
        ASSERT_EQ(amounts.size(), c.amounts.size());
        for (size_t i = 0; i < amounts.size(); ++i)
            EXPECT_NEAR(amounts[i], c.amounts[i], 1e-3) << c.what << ", plane " << i;
    }
}

TEST(hostSeparation, WithoutGreyReplacementGreyStaysInTheColours) {
    // The inverted grey is 0.6; at a replacement of 0 it stays in cyan and K gets nothing.
    const std::vector<double> amounts = separate({Cyan, Magenta, Yellow, Black}, 0.4, 0.4, 0.4, 0.0);
    EXPECT_NEAR(amounts[0], 0.6, 1e-3);
    EXPECT_NEAR(amounts[3], 0.0, 1e-3);
}

// Whatever the colour, the darkness taken out of c, m and y is laid down by
// the black inks: grey moved plus grey left equals the colour's grey.
TEST(hostSeparation, GreyComponentIsConserved) {
    const std::vector<Ink> inkSets[] = {
        {Cyan, Magenta, Yellow, Black}, {Cyan, Magenta, Yellow, LightBlack},
        {Cyan, Magenta, Yellow, Black, LightBlack}, {Cyan, Magenta, Yellow, LightBlack, Grey}};
    // The grey that full coverage of each ink stands for. An ink set with another black ink needs
    // an entry here, or at() throws.
    const std::map<Ink, double> darkness{{Black, 1.0}, {LightBlack, 0.5}, {Grey, 0.25}};
    std::mt19937 random(inkband::test::seed(7));
    std::uniform_real_distribution<double> unit(0, 1);
    for (const std::vector<Ink>& inks : inkSets)
        for (int i = 0; i < 200; ++i) {
            const double r = unit(random), g = unit(random), b = unit(random);
            const std::vector<double> amounts = separate(inks, r, g, b);
            // The grey left in the colours is their smallest amount, so the first three inks of
            // each set must be cyan, magenta and yellow. Black on the light black set gives 0.5
            // left plus 1 x 0.5 laid, which is 1.
            double laid = std::min({amounts[0], amounts[1], amounts[2]});
            for (size_t p = 3; p < inks.size(); ++p) laid += amounts[p] * darkness.at(inks[p]);
            ASSERT_NEAR(laid, std::min({1 - r, 1 - g, 1 - b}), 2e-4) << r << " " << g << " " << b;
        }
}

TEST(hostSeparation, RowsLeaveWhiteUntouched) {
    const Separator separator({Cyan, Magenta, Yellow, Black});
    InkRow row(4, 6);
    const std::vector<uint16_t> white(4 * 3, 65535);
    separator.separateRow(white, 1, row);
    for (size_t p = 0; p < 4; ++p) EXPECT_FALSE(row.written(p));

    // white, cyan, white, black from x = 2 on
    const std::vector<uint16_t> rgb{65535, 65535, 65535, 0, 65535, 65535,
                                    65535, 65535, 65535, 0, 0, 0};
    // Starting at x = 2, the cyan pixel lands at index 3 and the black one at index 5, where only
    // K is inked.
    separator.separateRow(rgb, 2, row);
    EXPECT_EQ(std::vector<uint16_t>(row.coverage(0).begin(), row.coverage(0).end()),
              (std::vector<uint16_t>{0, 0, 0, 65535, 0, 0}));
    EXPECT_EQ(std::vector<uint16_t>(row.coverage(3).begin(), row.coverage(3).end()),
              (std::vector<uint16_t>{0, 0, 0, 0, 0, 65535}));
    row.clear();
    EXPECT_FALSE(row.written(0));
    // Index 3 held full cyan before, so this shows that clearing resets the coverage as well as
    // the written mark.
    EXPECT_EQ(row.coverage(0)[3], 0);
}

}  // namespace
}  // namespace inkband::host
