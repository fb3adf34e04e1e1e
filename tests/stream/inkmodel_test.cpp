// The ink model: what it reads from JSON, and its ten-plane level tables
// against what the module actually sends for every source level.
#include "modeinfo/inkmodel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host.h"
#include "support/printermodels.h"
#include "stream/render.h"
#include "stream/stream.h"

namespace inkband::test {
namespace {

using colour::Triple;
using modeinfo::InkModel;

TEST(inkModel, JsonReplacesTheInksItNames) {
    const InkModel& builtIn = InkModel::builtIn();
    const InkModel model = InkModel::fromJson(R"({"inks": {"C": [60, -10, -25], "lM": [80, 30, -10]}, "fullCodes": {"Y": 15}})");
    EXPECT_NEAR(model.labOf('C')[0], 60, 0.05);
    EXPECT_NEAR(model.labOf('C')[2], -25, 0.5);
    EXPECT_NEAR(model.labOf('M' | modeinfo::kLightBit)[1], 30, 0.5);
    EXPECT_EQ(model.filterOf('K'), builtIn.filterOf('K'));
    EXPECT_DOUBLE_EQ(model.coverageOfCode('Y', 8, 16), 8.0 / 15);
    EXPECT_DOUBLE_EQ(builtIn.coverageOfCode('Y', 8, 16), 1.0);
    EXPECT_DOUBLE_EQ(builtIn.coverageOfCode('Y', 2, 3), 1.0);  // outside the ten-plane set: code / top
    EXPECT_NE(model.fingerprint(), builtIn.fingerprint());
    // The built-in model written out reads back as itself.
    const InkModel again = InkModel::fromJson(builtIn.toJson());
    for (uint8_t letter : {'C', 'M', 'Y', 'K', 'k', 'H'})
        for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(again.filterOf(letter)[c], builtIn.filterOf(letter)[c], 1e-3);
}

TEST(inkModel, BadJsonIsRefusedWithAReason) {
    const struct {
        const char* json;
        const char* says;
    } cases[] = {
        {"{", "not JSON"},
        {"[1, 2]", "expected an object"},
        {R"({"paper": [101, 0, 0]})", "paper"},
        {R"({"inks": {"Q": [50, 0, 0]}})", "unknown ink \"Q\""},
        {R"({"inks": {"C": [50, 0]}})", "ink C: expected [L, a, b]"},
        {R"({"inks": {"C": "cyan"}})", "ink C"},
        {R"({"inks": []})", "\"inks\" must be an object"},
        {R"({"fullCodes": {"C": 16}})", "fullCodes"},
        {R"({"illuminant": "A"})", "illuminant"},
        {R"({"illuminant": 50})", "illuminant"},
        {R"({"tone": []})", "\"tone\" must be an object"},
        {R"({"tone": {"Q": [[50, 60]]}})", "tone: unknown ink \"Q\""},
        {R"({"tone": {"C": []}})", "tone C"},
        {R"({"tone": {"C": [[50, 60], [40, 70]]}})", "tone C"},
        {R"({"tone": {"C": [[50, 60], [50, 70]]}})", "tone C"},
        {R"({"tone": {"C": [[50, 101]]}})", "tone C"},
        {R"({"tone": {"C": [[-1, 0]]}})", "tone C"},
        {R"({"tone": {"C": [[50]]}})", "tone C"},
        {R"({"tone": {"C": [50, 60]}})", "tone C"},
        {R"({"printer": []})", "printer: expected"},
        {R"({"printer": {"planes": ["Q"], "n": 1, "tone": [[[50, 60]]], "primaries": [[90, 90, 90], [9, 9, 9]]}})",
         "printer: unknown plane"},
        {R"({"printer": {"planes": ["K"], "n": 1, "tone": [[[50, 60]]], "primaries": [[90, 90, 90]]}})",
         "printer: a printer model needs a primary for every overprint"},
        {R"({"printer": {"planes": ["K"], "n": 1, "tone": [[[50, 60]]], "primaries": [[90, 90, 90], [-1, 9, 9]]}})",
         "printer: a primary's X, Y, Z"},
        {R"({"printer": {"planes": ["K"], "n": 0, "tone": [[[50, 60]]], "primaries": [[90, 90, 90], [9, 9, 9]]}})",
         "printer: a printer model's n"},
        {R"({"printer": {"planes": ["K"], "n": 1, "tone": [[[60, 50], [50, 70]]], "primaries": [[90, 90, 90], [9, 9, 9]]}})",
         "printer tone"},
        {R"({"printer": {"planes": ["K"], "n": 1, "tone": [[]], "primaries": [[90, 90, 90], [9, 9, 9]], "levels": [[0]]}})",
         "printer: a printer model's levels"},
        {R"({"printer": {"planes": ["K"], "n": 1, "tone": [[]], "primaries": [[90, 90, 90], [9, 9, 9]], "levels": [[0, 256]]}})",
         "printer: levels are lists"},
    };
    for (const auto& c : cases) {
        try {
            InkModel::fromJson(c.json);
            ADD_FAILURE() << c.json << " was accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
    EXPECT_THROW(InkModel::fromFile("/nonexistent/inks.json"), std::runtime_error);
}

// L*a*b* of a D50 file are adapted to this code's D65 white: the D50 paper
// white is the D65 white; a file without "illuminant" reads as D65.
TEST(inkModel, IlluminantSaysWhichWhiteTheColoursAreOf) {
    const InkModel d50 = InkModel::fromJson(R"({"illuminant": "D50", "paper": [96, 0, 0], "inks": {"C": [60, -20, -30]}})");
    const InkModel d65 = InkModel::fromJson(R"({"illuminant": "D65", "paper": [96, 0, 0], "inks": {"C": [60, -20, -30]}})");
    const InkModel unsaid = InkModel::fromJson(R"({"paper": [96, 0, 0], "inks": {"C": [60, -20, -30]}})");
    EXPECT_EQ(unsaid.fingerprint(), d65.fingerprint());
    EXPECT_NE(d50.fingerprint(), d65.fingerprint());
    for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(d50.paperLab()[c], d65.paperLab()[c], 0.01) << c;  // neutral stays neutral
    const Triple cyan = colour::labD50ToD65({60, -20, -30});
    for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(d50.labOf('C')[c], cyan[c], 0.01) << c;
    EXPECT_GT(colour::deltaE2000(d50.labOf('C'), d65.labOf('C')), 0.5);
    // Known Bradford figures: D65 white is D50 white; a saturated colour
    // moves as the published adaptation moves it.
    const Triple white = colour::labD65ToD50({100, 0, 0});
    for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(white[c], c == 0 ? 100 : 0, 1e-3) << c;
    const Triple red = colour::xyzToLab(colour::adaptD50ToD65({0.4360747, 0.2225045, 0.0139322}));  // sRGB red, D50
    EXPECT_NEAR(red[0], 53.24, 0.05);
    EXPECT_NEAR(red[1], 80.09, 0.3);
    EXPECT_NEAR(red[2], 67.20, 0.3);
    // Written out in D50, read back as itself.
    const InkModel again = InkModel::fromJson(d50.toJson());
    for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(again.filterOf('C')[c], d50.filterOf('C')[c], 1e-3);
    EXPECT_NE(d50.toJson().find("\"illuminant\": \"D50\""), std::string::npos);
}

// An ink outside sRGB keeps its colour: as read, in the inks' printer model
// and in the JSON; only an ink lighter than the paper is told of. (Drawing
// it on the screen clips it: render_test.)
TEST(inkModel, InksOutsideSrgbKeepTheirColour) {
    const Triple cyanD50{55, -40, -50};
    const InkModel model = InkModel::fromJson(R"({"illuminant": "D50", "inks": {"C": [55, -40, -50], "M": [50, 70, -8]}})");
    ASSERT_LT(colour::labToLinearRgb(colour::labD50ToD65(cyanD50))[0], -0.01);  // outside sRGB indeed
    EXPECT_TRUE(model.warnings().empty()) << model.warnings()[0];
    EXPECT_TRUE(model.clipsInk('C'));
    EXPECT_LE(colour::deltaE2000(model.labOf('C'), colour::labD50ToD65(cyanD50)), 0.01);
    const uint8_t cyan[] = {'C'};
    const double solid[] = {1.0};
    EXPECT_LE(colour::deltaE2000(model.printerOf(cyan).absoluteLab(solid), cyanD50), 0.01);
    const InkModel again = InkModel::fromJson(model.toJson());
    EXPECT_LE(colour::deltaE2000(again.printerOf(cyan).absoluteLab(solid), cyanD50), 0.01);
    // The colour as given keys the tables, though the filters clip it.
    const InkModel bluer = InkModel::fromJson(R"({"illuminant": "D50", "inks": {"C": [55, -40, -56], "M": [50, 70, -8]}})");
    EXPECT_NE(bluer.fingerprint(), model.fingerprint());
    // The built-in inks lie inside sRGB: its filters are its printer model.
    for (uint8_t letter : {'C', 'M', 'Y', 'K', 'k', 'H'})
        for (uint8_t ink : {letter, uint8_t(letter | modeinfo::kLightBit)})
            if (InkModel::builtIn().knows(ink)) {
                EXPECT_FALSE(InkModel::builtIn().clipsInk(ink)) << modeinfo::inkLabel(ink);
            }

    const InkModel lighter = InkModel::fromJson(R"({"paper": [92, 0, 2], "inks": {"Y": [95, -5, 80]}})");
    ASSERT_EQ(lighter.warnings().size(), 1u);
    EXPECT_NE(lighter.warnings()[0].find("ink Y"), std::string::npos) << lighter.warnings()[0];
    EXPECT_NE(lighter.warnings()[0].find("lighter than the paper"), std::string::npos) << lighter.warnings()[0];
    EXPECT_TRUE(InkModel::fromJson(InkModel::builtIn().toJson()).warnings().empty());
}

// Tone curves: the coverage a code gives, in the preview and in what the
// separation ranks levels by; inks without one are as before.
TEST(inkModel, ToneCurvesBendTheCoverageOfCodes) {
    const InkModel model = InkModel::fromJson(R"({"tone": {"C": [[50, 62]], "K": [[25, 30], [75, 90]]}})");
    const InkModel& builtIn = InkModel::builtIn();
    const struct {
        uint8_t letter;
        int code, levels;
        double coverage;
    } cases[] = {
        {'C', 0, 3, 0.0}, {'C', 1, 3, 0.62}, {'C', 2, 3, 1.0}, {'C', 1, 5, 0.31}, {'C', 3, 5, 0.62 + 0.5 * 0.38},
        {'K', 1, 5, 0.3}, {'K', 2, 5, 0.6},  {'K', 3, 5, 0.9}, {'K', 1, 9, 0.15}, {'M', 1, 3, 0.5},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(model.coverageOfCode(c.letter, c.code, c.levels), c.coverage, 1e-12)
            << modeinfo::inkLabel(c.letter) << " code " << c.code << " of " << c.levels;
        EXPECT_DOUBLE_EQ(model.nominalCoverageOfCode(c.letter, c.code, c.levels), double(c.code) / (c.levels - 1));
    }
    EXPECT_NE(model.fingerprint(), builtIn.fingerprint());
    EXPECT_EQ(InkModel::fromJson("{}").fingerprint(), builtIn.fingerprint());
    // The separation's level filters follow the curve.
    const modeinfo::ModeInfo mode = *modeinfo::parseMode("c0-a0-b0-d0-l10");
    const auto filters = modeinfo::sourceLevelFilters(mode, 0, model);
    const Triple expected = modeinfo::filterAt(model.filterOf('C'), 0.62);
    for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(filters[1][c], expected[c], 1e-12);
    // Written out and read back.
    const InkModel again = InkModel::fromJson(model.toJson());
    EXPECT_NEAR(again.coverageOfCode('K', 1, 5), 0.3, 1e-12);
    EXPECT_EQ(again.tones(), model.tones());
}

// One row of every source level (0 .. 15) through the module's exports: the
// codes of both output planes of each source plane are the model's.
TEST(inkModel, TenPlaneCodesAreTheModulesCodes) {
    for (const modeinfo::ModeInfo& mode : modeinfo::usableModes()) {
        if (mode.inkSet != 6) continue;
        SCOPED_TRACE(mode.name());
        TestPage page;
        page.lineWidth = 16;
        SourceRow row;
        for (size_t p = 0; p < mode.sourcePlanes.size(); ++p)
            row.planes.push_back(PlaneRow{{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, 16, 0, 0});
        page.rows.push_back(row);
        JobRun run;
        runJob(mode, {page}, Sequence::Standard, run);
        ASSERT_FALSE(HasFatalFailure());
        const stream::DecodedStream decoded = stream::decodeStream(run.stream, {});
        ASSERT_TRUE(decoded.ok());
        for (size_t p = 0; p < mode.sourcePlanes.size(); ++p) {
            const uint8_t letter = mode.outputPlanes[p].letter;
            const stream::PlaneImage* ink = decoded.pages[0].plane(letter);
            const stream::PlaneImage* light = decoded.pages[0].plane(letter | modeinfo::kLightBit);
            for (int level = 0; level < 16; ++level) {
                const modeinfo::SplitCodes codes = modeinfo::splitCodes(mode.levelTableSet, p, level);
                auto codeIn = [&](const stream::PlaneImage* plane) {
                    if (!plane || !plane->rows.count(0)) return 0;
                    return int(stream::pixelValue(plane->rows.at(0), size_t(level), 4));
                };
                EXPECT_EQ(codeIn(ink), codes.ink) << "plane " << p << " level " << level;
                EXPECT_EQ(codeIn(light), codes.light) << "plane " << p << " level " << level;
            }
        }
    }
}

// The inks' own printer model (InkModel::printerOf): the Yule-Nielsen
// modified Neugebauer model in XYZ with n = 1 and every overprint the product
// of its solids' reflectances is the ink filters' multiplicative model
// (linear sRGB and XYZ D50 are a linear map apart), tone curves included.
TEST(printerModel, TheInksOwnIsTheMultiplicativeModel) {
    const InkModel toned = InkModel::fromJson(R"({"tone": {"C": [[50, 68]], "k": [[30, 40], [60, 75]]}})");
    const struct {
        const char* name;
        const InkModel& inks;
        std::vector<uint8_t> letters;
        std::vector<std::vector<double>> coverages;  // nominal, per plane
    } cases[] = {
        {"CMYK", InkModel::builtIn(), {'C', 'M', 'Y', 'K'},
         {{0, 0, 0, 0}, {1, 0, 0, 0}, {0.3, 0.6, 0, 0}, {0.5, 0.5, 0.5, 0.2}, {1, 1, 1, 1}, {0.1, 0.9, 0.4, 0.05}}},
        {"light inks and greys", InkModel::builtIn(), {'C', 'M' | modeinfo::kLightBit, 'Y', 'k', 'H', 'C' | modeinfo::kLightBit},
         {{0, 1, 0, 0, 1, 0}, {0.2, 0.4, 0.6, 0.8, 0.1, 0.9}, {1, 1, 1, 0, 0, 1}, {0.33, 0, 0.5, 0.25, 0.75, 0}}},
        {"tone curves", toned, {'C', 'M', 'Y', 'k'}, {{0.5, 0, 0, 0}, {0.25, 0.3, 0.2, 0.45}, {0.8, 0.1, 0.9, 0.6}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const modeinfo::PrinterModel printer = c.inks.printerOf(c.letters);
        EXPECT_EQ(printer.n(), 1.0);
        for (const std::vector<double>& coverage : c.coverages) {
            Triple rgb = c.inks.paper();
            for (size_t p = 0; p < c.letters.size(); ++p) {
                const Triple filter =
                    modeinfo::filterAt(c.inks.filterOf(c.letters[p]), c.inks.toned(c.letters[p], coverage[p]));
                for (size_t ch = 0; ch < 3; ++ch) rgb[ch] *= filter[ch];
            }
            const Triple expected = colour::adaptD65ToD50(colour::linearRgbToXyz(rgb)), got = printer.xyz(coverage);
            for (size_t ch = 0; ch < 3; ++ch) EXPECT_NEAR(got[ch], expected[ch], 1e-12) << ch;
        }
    }
    // A fitted printer of those very planes is the model's printer model.
    const std::vector<uint8_t> cmyk{'C', 'M', 'Y', 'K'};
    const InkModel fitted = InkModel::builtIn().withPrinter(productPrinterModel(InkModel::builtIn(), cmyk, 1.6));
    EXPECT_EQ(fitted.printerOf(cmyk).n(), 1.6);
    EXPECT_EQ(fitted.printerOf(std::vector<uint8_t>{'C', 'M', 'Y'}).n(), 1.0);
    EXPECT_THROW(InkModel::builtIn().printerOf(std::vector<uint8_t>{'C', 'Q'}), std::out_of_range);
}

// One ink, by hand: the mix of paper and solid in XYZ^(1/n), the coverage
// through the tone response.
TEST(printerModel, MixesPrimariesInTheNthRootThroughTheToneResponse) {
    const Triple paper{0.81, 0.84, 0.7}, solid{0.09, 0.16, 0.25};
    const modeinfo::PrinterModel printer({'K'}, {paper, solid}, {{{0.5, 0.6}}}, 2.0);
    EXPECT_DOUBLE_EQ(printer.coverage(0, 0.5), 0.6);
    EXPECT_DOUBLE_EQ(printer.coverage(0, 0.75), 0.8);  // straight on to (1, 1)
    const double share[] = {0.5};
    const Triple got = printer.xyz(share);
    for (size_t c = 0; c < 3; ++c) {
        const double root = 0.4 * std::sqrt(paper[c]) + 0.6 * std::sqrt(solid[c]);
        EXPECT_NEAR(got[c], root * root, 1e-12) << c;
    }
    // Relative to the paper, the paper is the D50 white.
    const double none[] = {0.0};
    const Triple white = printer.relativeLab(none);
    EXPECT_NEAR(white[0], 100, 1e-9);
    EXPECT_NEAR(white[1], 0, 1e-9);
    EXPECT_NEAR(white[2], 0, 1e-9);
}

// A fitted model's printer survives its JSON form (and changes the
// fingerprint tables are cached by); models without one load as before.
TEST(printerModel, TravelsInTheInkModelsJson) {
    const std::vector<uint8_t> letters{'C', 'M', 'Y', 'K'};
    modeinfo::PrinterModel printer = productPrinterModel(InkModel::builtIn(), letters, 1.4);
    const InkModel model = InkModel::builtIn().withPrinter(printer);
    EXPECT_NE(model.fingerprint(), InkModel::builtIn().fingerprint());
    const InkModel read = InkModel::fromJson(model.toJson());
    ASSERT_NE(read.printer(), nullptr);
    EXPECT_EQ(read.printer()->letters(), letters);
    EXPECT_NEAR(read.printer()->n(), 1.4, 1e-9);
    const std::vector<double> coverage{0.2, 0.7, 0.4, 0.1};
    EXPECT_LE(colour::deltaE2000(read.printer()->absoluteLab(coverage), printer.absoluteLab(coverage)), 1e-3);
    EXPECT_EQ(InkModel::fromJson(InkModel::builtIn().toJson()).printer(), nullptr);

    // The levels the chart ranked, when given, travel and key the tables too.
    const std::vector<modeinfo::PrinterModel::Levels> levels{{0, 1, 2}, {0, 2, 1}, {0, 1}, {0, 3, 1, 2}};
    const InkModel ranked = InkModel::builtIn().withPrinter(
        modeinfo::PrinterModel(letters, printer.primaries(), printer.tones(), printer.n(), levels));
    EXPECT_NE(ranked.fingerprint(), model.fingerprint());
    EXPECT_EQ(InkModel::fromJson(ranked.toJson()).printer()->levels(), levels);
}

// A printer's shares count the source levels as its chart ranked them, so
// that a separation ranking them otherwise still asks for what the chart
// read: the mix of two levels lies between their places on the chart's list.
TEST(printerModel, SharesCountTheLevelsAsTheChartRankedThem) {
    const modeinfo::PrinterModel printer({'K'}, {{0.8, 0.8, 0.7}, {0.1, 0.1, 0.1}}, {{}}, 1.0, {{0, 1, 3, 2, 4}});
    const struct {
        uint8_t lower, upper;
        double mix, share;
    } cases[] = {
        {0, 1, 0.5, 0.125}, {1, 2, 0.5, (1 + 0.5 * 2) / 4.0}, {2, 4, 0.25, (3 + 0.25) / 4.0},
        {3, 2, 1.0, 0.75},  {4, 5, 0.5, 1.0},  // a level the chart never printed counts as its nearest
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(printer.shareOf(0, c.lower, c.upper, c.mix, -1), c.share) << int(c.lower) << " " << int(c.upper);
    const modeinfo::PrinterModel own({'K'}, {{0.8, 0.8, 0.7}, {0.1, 0.1, 0.1}}, {{}}, 1.0);
    EXPECT_DOUBLE_EQ(own.shareOf(0, 1, 2, 0.5, 0.3), 0.3);
}

}  // namespace
}  // namespace inkband::test
