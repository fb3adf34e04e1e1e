// Readings of a chart: CGATS text read, its patches taken out, and the ink
// model fitted to them.
#include "host/colour/inkfit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/colour/cgats.h"
#include "host/colour/planetone.h"

namespace inkband::test {
namespace {

using colour::Triple;
using host::CgatsTable;
using host::readCgats;
using modeinfo::InkModel;

// Follows chart readings from CGATS text through a table and a list of patches to a fitted ink
// model. The parsing tests share the sample text below. The fitting tests make their own readings:
// chartAmounts lists the ink amounts and readingsOf predicts what a given printer model would
// measure for them, so the right answer is known in advance. Refusals are checked by a part of the
// exception's text, so rewording those messages means changing the tests too.
constexpr const char* kReadings = R"(CTI3   # a comment
DESCRIPTOR "Argyll Calibrated Test Chart Information 3"
COLOR_REP "CMYK_XYZLAB"
NUMBER_OF_FIELDS 9
BEGIN_DATA_FORMAT
SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K XYZ_X XYZ_Y XYZ_Z
LAB_L
END_DATA_FORMAT
NUMBER_OF_SETS 2
BEGIN_DATA
A1 0 0 0 0 96.422 100 82.521 100
"A 2" 100 0 50.5 0 20 25 30 57.1
END_DATA
CAL
BEGIN_DATA_FORMAT
X
END_DATA_FORMAT
)";

// The sample holds the awkward parts of the format: a comment after a keyword, a field list over
// two lines, a quoted value with a space and a second table after CAL. LAB_L as field 8 shows that
// both lines of the list were joined, and nine fields show that X of the second table was not
// added.
TEST(cgats, ReadsKeywordsFieldsAndTheFirstTable) {
    const CgatsTable table = readCgats(kReadings);
    EXPECT_EQ(table.keywords.at("COLOR_REP"), "CMYK_XYZLAB");
    ASSERT_EQ(table.fields.size(), 9u);
    EXPECT_EQ(table.fields[8], "LAB_L");
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[1][0], "A 2");
    // field gives the column if there is one, and number converts the cell. Cells are kept as
    // text, so a sample name such as "A 2" throws only when it is asked for as a number.
    EXPECT_DOUBLE_EQ(table.number(1, *table.field("CMYK_Y")), 50.5);
    EXPECT_FALSE(table.field("LAB_A"));
    EXPECT_THROW(table.number(1, 0), std::runtime_error);  // "A 2"
}

// Each text breaks one rule. The last one never closes its data, so it counts as having no
// complete table although its row is valid.
TEST(cgats, BadTextIsRefusedWithAReason) {
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"CTI3\n", "no complete table"},
        {"BEGIN_DATA\n1\nEND_DATA\n", "data before its format"},
        {"BEGIN_DATA_FORMAT\nA B\nEND_DATA_FORMAT\nBEGIN_DATA\n1 2 3\nEND_DATA\n", "3 values for 2 fields"},
        {"BEGIN_DATA_FORMAT\nA\nEND_DATA_FORMAT\nNUMBER_OF_SETS 2\nBEGIN_DATA\n1\nEND_DATA\n", "NUMBER_OF_SETS says 2"},
        {"BEGIN_DATA_FORMAT\nA\nEND_DATA_FORMAT\nBEGIN_DATA\n\"1\nEND_DATA\n", "unterminated"},
        {"BEGIN_DATA_FORMAT\nA\nEND_DATA_FORMAT\nBEGIN_DATA\n1\n", "no complete table"},
    };
    for (const auto& c : cases) {
        // Only runtime_error is caught. Reaching ADD_FAILURE means the text was accepted, and an
        // exception of another type fails the test by itself.
        try {
            readCgats(c.text);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

// Device values by COLOR_REP, L*a*b* preferred to XYZ, both D50.
TEST(inkFit, PatchesAreTheDeviceValuesAndReadings) {
    // The sample has LAB_L but neither LAB_A nor LAB_B, so the colour has to come from XYZ. The
    // second table below has all three Lab fields.
    const modeinfo::ModeInfo mode = *modeinfo::parseMode("c0-a0-b0-d0-l5");
    const std::vector<host::MeasuredPatch> patches = host::measuredPatches(readCgats(kReadings), mode);
    ASSERT_EQ(patches.size(), 2u);
    // Charts give device values in percent and patches hold fractions, so 50.5 becomes 0.505.
    EXPECT_EQ(patches[1].amounts, (std::vector<double>{1, 0, 0.505, 0}));
    // XYZ of the D50 white: this code's white.
    EXPECT_NEAR(patches[0].lab[0], 100, 1e-3);
    EXPECT_NEAR(patches[0].lab[1], 0, 1e-3);
    const CgatsTable table = readCgats(R"(COLOR_REP "CMYK_LAB"
BEGIN_DATA_FORMAT
SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B
END_DATA_FORMAT
BEGIN_DATA
1 0 0 0 0 50 10 -20
END_DATA
)");
    const Triple lab = host::measuredPatches(table, mode)[0].lab;
    // Readings are relative to D50 and patches to D65, so a Lab reading is converted and not
    // copied.
    const Triple expected = colour::labD50ToD65({50, 10, -20});
    for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(lab[c], expected[c], 1e-9);

    // These texts parse as CGATS, so the refusal comes from taking the patches out. The cases are
    // a plane count that differs from the mode's, no usable colour fields, an amount above 100, a
    // nan, which reads as a number but is no colour, and a cell that is no number.
    const struct {
        const char* mode;
        const char* text;
        const char* says;
    } bad[] = {
        {"c0-a1-b0-d0-l10", kReadings, "4 device value fields, mode c0-a1-b0-d0-l10 has 5"},
        {"c0-a0-b0-d0-l5", "BEGIN_DATA_FORMAT\nCMYK_C CMYK_M CMYK_Y CMYK_K\nEND_DATA_FORMAT\nBEGIN_DATA\n1 2 3 4\nEND_DATA\n",
         "neither LAB_L"},
        {"c0-a0-b0-d0-l5",
         "BEGIN_DATA_FORMAT\nCMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\nBEGIN_DATA\n101 0 0 0 1 1 1\n"
         "END_DATA\n",
         "device values lie in 0 .. 100"},
        {"c0-a0-b0-d0-l5",
         "BEGIN_DATA_FORMAT\nCMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\nBEGIN_DATA\n0 0 0 0 nan 1 1\n"
         "END_DATA\n",
         "set 1: the reading is not a colour"},
        {"c0-a0-b0-d0-l5",
         "BEGIN_DATA_FORMAT\nCMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\nBEGIN_DATA\n0 0 0 0 50 1 x\n"
         "END_DATA\n",
         "field LAB_B: 'x' is not a number"},
    };
    for (const auto& c : bad) {
        try {
            host::measuredPatches(readCgats(c.text), *modeinfo::parseMode(c.mode));
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

// A printer's readings predicted as the chart prints: each plane's amount at
// its position on the built-in model's levels, the levels' colours the
// printer's.
std::vector<host::MeasuredPatch> readingsOf(const modeinfo::ModeInfo& mode, const InkModel& printer,
                                            const std::vector<std::vector<double>>& amounts) {
    std::vector<host::MeasuredPatch> patches;
    for (const std::vector<double>& patch : amounts) {
        // The light starts as the paper's linear RGB, and each plane in turn multiplies it by its
        // filter, so a patch with several inks is the product of all their filters.
        Triple light = printer.paper();
        for (size_t p = 0; p < patch.size(); ++p) {
            // Steps come from the built-in model and level colours from the printer. The chart is
            // thus printed the same way for every printer, and only the colours differ.
            const host::PlaneTone tone(mode, p, InkModel::builtIn());
            const auto levels = modeinfo::sourceLevelFilters(mode, p, printer);
            const double position = tone.positionOf(patch[p]);
            // Capped at the last step but one, because below + 1 is read as well. With 5 steps,
            // full ink at position 4 gives below 3 and t 1, which is exactly the last level.
            const size_t below = std::min(size_t(position), size_t(tone.steps() - 2));
            const double t = position - double(below);
            const Triple& a = levels[tone.levelOfStep()[below]];
            const Triple& b = levels[tone.levelOfStep()[below + 1]];
            for (size_t c = 0; c < 3; ++c) light[c] *= a[c] + t * (b[c] - a[c]);
        }
        patches.push_back({patch, colour::linearRgbToLab(light)});
    }
    return patches;
}

// Bare paper, a ramp of ten steps for each of the four planes, and then mixtures. The ramps matter
// to the fit, which refuses a chart where a plane is never printed alone.
std::vector<std::vector<double>> chartAmounts() {
    std::vector<std::vector<double>> amounts{{0, 0, 0, 0}};
    for (size_t p = 0; p < 4; ++p)
        for (int step = 1; step <= 10; ++step) {
            amounts.push_back({0, 0, 0, 0});
            amounts.back()[p] = step / 10.0;
        }
    // The limit of 3 on the total drops 2 of the 72 mixtures: full M and Y with half K, with C at
    // 0.7 or 1. Some of the others repeat earlier patches, such as bare paper and C at 0.3.
    for (double c : {0.0, 0.3, 0.7, 1.0})
        for (double m : {0.0, 0.4, 1.0})
            for (double y : {0.0, 0.5, 1.0})
                for (double k : {0.0, 0.5})
                    if (c + m + y + k <= 3) amounts.push_back({c, m, y, k});
    return amounts;
}

TEST(inkFit, RecoversThePrintersPaperSolidsAndDotGain) {
    const modeinfo::ModeInfo mode = *modeinfo::parseMode("c0-a0-b0-d0-l5");
    const InkModel printer = InkModel::fromJson(R"({"illuminant": "D50", "paper": [95, 0.5, -3],
        "inks": {"C": [60, -20, -40], "M": [50, 70, -8], "Y": [86, -6, 70], "K": [12, 0.5, 0.5]},
        "tone": {"C": [[50, 62]], "M": [[30, 38], [70, 80]], "Y": [[50, 64]], "K": [[50, 58]]}})");
    // A warning here would mean that the made-up printer itself was not taken as written, and the
    // comparisons below would say little.
    ASSERT_TRUE(printer.warnings().empty()) << printer.warnings()[0];
    // The fit is given the built-in model and the readings, never the printer model, so agreement
    // with the printer has to come from the readings.
    const host::InkFit fit = host::fitInkModel(mode, InkModel::builtIn(), readingsOf(mode, printer, chartAmounts()));
    EXPECT_LE(fit.heldOut.p90, 0.05);
    EXPECT_LE(fit.all.worst, 0.05);
    EXPECT_GE(fit.heldOutBefore.median, 3.0);  // the built-in model is far from this printer
    // Printed through the colour table, the held-out colours inside sRGB
    // miss by the table's interpolation alone (the model has no error here):
    // about 1 on this chart, whose patches mostly lie on the gamut's surface
    // with an ink at none or full. Colours taken as absolute instead of
    // relative to this paper (L* 95) would lie several L* off.
    EXPECT_GE(fit.printedHeldOut.patches, fit.heldOut.patches / 2);
    EXPECT_LE(fit.printedHeldOut.median, 1.5);
    EXPECT_TRUE(fit.warnings.empty());
    EXPECT_LE(colour::deltaE2000(fit.model.paperLab(), printer.paperLab()), 0.05);
    const auto partial = modeinfo::partialCoverages(mode, printer);
    // The readings are drawn through the printer's filters, which clip its
    // cyan (just outside sRGB): the fit recovers what they print.
    const auto printedSolid = [&](uint8_t letter) {
        // Filters are relative to the paper, so the solid as seen is filter times paper in linear
        // RGB.
        const Triple &filter = printer.filterOf(letter), &paper = printer.paper();
        return colour::linearRgbToLab({filter[0] * paper[0], filter[1] * paper[1], filter[2] * paper[2]});
    };
    for (uint8_t letter : {'C', 'M', 'Y', 'K'}) {
        SCOPED_TRACE(modeinfo::inkLabel(letter));
        EXPECT_LE(colour::deltaE2000(fit.model.labOf(letter), printedSolid(letter)), 0.1);
        // At the coverages the mode prints.
        for (double nominal : partial.at(letter))
            EXPECT_NEAR(fit.model.toned(letter, nominal), printer.toned(letter, nominal), 0.005) << nominal;
    }
}

// A solid the fitted model misses is told of, and said to lie outside sRGB
// only when it does: a cyan beyond it, or a black well inside it that the
// rest of its ramp contradicts.
TEST(inkFit, WarnsOfMissedSolidsSayingWhy) {
    // The readings are the built-in model's own except for one changed solid, so one warning is
    // expected, naming that plane.
    const modeinfo::ModeInfo mode = *modeinfo::parseMode("c0-a0-b0-d0-l5");
    const struct {
        size_t plane;
        Triple readD50;
        bool outsideSrgb;
    } cases[] = {{0, {55, -50, -50}, true}, {3, {45, 0, 0}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plane);
        std::vector<host::MeasuredPatch> patches = readingsOf(mode, InkModel::builtIn(), chartAmounts());
        std::vector<double> solid(4, 0.0);
        solid[c.plane] = 1;
        // Comparing doubles exactly works because the ramp's last step is 10 / 10.0, which is
        // exactly 1. The first match, the one in the ramp, is changed.
        const auto found = std::ranges::find_if(patches, [&](const auto& patch) { return patch.amounts == solid; });
        ASSERT_NE(found, patches.end());
        found->lab = colour::labD50ToD65(c.readD50);
        const host::InkFit fit = host::fitInkModel(mode, InkModel::builtIn(), patches);
        ASSERT_EQ(fit.warnings.size(), 1u);
        const std::string& warning = fit.warnings[0];
        EXPECT_NE(warning.find("plane " + modeinfo::inkLabel(mode.outputPlanes[c.plane].letter)), std::string::npos)
            << warning;
        // Checks both ways: sRGB must be named for the cyan and must not be named for the black.
        EXPECT_EQ(warning.find("sRGB") != std::string::npos, c.outsideSrgb) << warning;
    }
}

TEST(inkFit, ReadingsThatCannotDetermineTheModelAreRefused) {
    const modeinfo::ModeInfo mode = *modeinfo::parseMode("c0-a0-b0-d0-l5");
    std::vector<std::vector<double>> noPaper, noBlackAlone;
    // Each list lacks one thing the fit needs. noPaper drops every patch without ink, also the one
    // repeated among the mixtures. noBlackAlone drops K's whole ramp and the mixture of K alone,
    // but keeps bare paper and K printed with other inks.
    for (const auto& patch : chartAmounts()) {
        const double colour = patch[0] + patch[1] + patch[2];
        if (colour + patch[3] > 0) noPaper.push_back(patch);
        if (!(patch[3] > 0 && colour == 0)) noBlackAlone.push_back(patch);
    }
    const struct {
        std::vector<std::vector<double>> amounts;
        const char* says;
    } cases[] = {{noPaper, "no patch of bare paper"}, {noBlackAlone, "no patch prints plane K alone"}};
    for (const auto& c : cases) {
        try {
            host::fitInkModel(mode, InkModel::builtIn(), readingsOf(mode, InkModel::builtIn(), c.amounts));
            ADD_FAILURE() << c.says << ": accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace inkband::test
