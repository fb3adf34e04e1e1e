#include "host/colour/separation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <random>
#include <string_view>
#include <thread>

#include "fixtures.h"
#include "support/printermodels.h"
#include "support/seed.h"
#include "host/colour/colourtoink.h"

namespace inkband::host {
namespace {

using colour::Triple;
using test::modeOfInkSet;

const modeinfo::InkModel& model() { return modeinfo::InkModel::builtIn(); }

double distance(const Triple& a, const Triple& b) { return colour::deltaE2000(colour::linearRgbToLab(a), colour::linearRgbToLab(b)); }

// The grey of a colour's luminance, as a greyscale mode prints it.
Triple greyOf(const Triple& linear) {
    const double y = colour::linearRgbToXyz(linear)[1];
    return {y, y, y};
}

// Whatever the inks print within the ink limit, the separation finds inks
// that print the same colour (greyscale modes: the same grey).
TEST(hostSeparation, InvertsTheInkModelInEveryLayout) {
    std::mt19937 random(inkband::test::seed(11));
    std::uniform_real_distribution<double> unit(0, 1);
    for (const modeinfo::ModeInfo& mode : test::modesOfEveryLayout()) {
        const InkSolver solver(mode, model(), {});
        int tried = 0;
        for (int i = 0; i < 300 && tried < 60; ++i) {
            InkAmounts amounts{};
            double total = 0;
            for (size_t p = 0; p < solver.planes(); ++p) total += amounts[p] = unit(random) * unit(random);
            if (total > solver.inkLimit() * 0.8) continue;
            const Triple asked = solver.print(amounts);
            // The deepest shadows (below L* 8) can need more black than black
            // generation gives them; dark saturated colours above do not.
            if (colour::linearRgbToLab(asked)[0] < 8) continue;
            ++tried;
            const Triple wanted = mode.printsGrey() ? greyOf(asked) : asked;
            ASSERT_LT(distance(wanted, solver.print(solver.separate(asked))), 0.6)
                << mode.name() << " colour " << asked[0] << " " << asked[1] << " " << asked[2];
        }
    }
}

// With a measured printer's model, the amounts are those that printer prints
// the colour with (relative to its paper): here a printer whose dots spread
// and whose inks mix as Yule-Nielsen's n of 1.8 says, which the ink filters
// alone miss by several dE00. Light black is a colorant of its own (CMYKk);
// a ten-plane mode's light and dark ink of a dye are one.
TEST(hostSeparation, MatchesTheMeasuredPrintersModel) {
    for (const char* name : {"c0-a0-b0-d0-l10", "c0-a1-b0-d0-l10", "c51-a0-b0-d0-l0"}) {
        SCOPED_TRACE(name);
        const modeinfo::ModeInfo mode = *modeinfo::parseMode(name);
        const SeparationSettings relative{Intent::RelativeColorimetric, 1.0, 0};
        const InkSolver plain(mode, model(), relative);
        std::vector<uint8_t> letters;
        for (const PlaneTone& tone : plain.tones()) letters.push_back(tone.letter());
        const modeinfo::PrinterModel printer = inkband::test::productPrinterModel(
            model(), letters, 1.8, std::vector<modeinfo::PrinterModel::Tone>(letters.size(), {{0.5, 0.65}}));
        const InkSolver matched(mode, model().withPrinter(printer), relative);
        const auto printed = [&](const InkSolver& solver, const Triple& asked) {
            const InkAmounts amounts = solver.separate(asked);
            std::vector<double> shares;
            for (size_t p = 0; p < solver.planes(); ++p)
                shares.push_back(solver.tones()[p].positionOf(amounts[p]) / double(solver.tones()[p].steps() - 1));
            return colour::deltaE2000(printer.relativeLab(shares), colour::labD65ToD50(colour::linearRgbToLab(asked)));
        };
        const Triple colours[] = {{0.5, 0.5, 0.5}, {0.18, 0.18, 0.18}, {0.45, 0.2, 0.12}, {0.1, 0.3, 0.5},
                                  {0.6, 0.55, 0.1}, {0.05, 0.2, 0.08}, {0.3, 0.1, 0.3}, {0.7, 0.45, 0.35}};
        for (const Triple& asked : colours) {
            SCOPED_TRACE(testing::Message() << asked[0] << " " << asked[1] << " " << asked[2]);
            EXPECT_GT(printed(plain, asked), 2.0);
            EXPECT_LT(printed(matched, asked), 0.3);
        }
    }
}

// An ink outside sRGB (a real cyan): the filters clip it, so the amounts
// are matched to the inks' own printer model, which keeps its colour; the
// filters' own answer misses the colours that take cyan.
TEST(hostSeparation, InksOutsideSrgbPrintTheColourAsked) {
    const modeinfo::InkModel inks =
        modeinfo::InkModel::fromJson(R"({"illuminant": "D50", "inks": {"C": [55, -40, -50]}})");
    const modeinfo::ModeInfo mode = *modeinfo::parseMode("c0-a0-b0-d0-l10");
    const InkSolver solver(mode, inks, {Intent::RelativeColorimetric, 1.0, 0});
    EXPECT_EQ(InkSolver(mode, model(), {}).printer(), nullptr);  // the built-in inks: the filters are exact
    const modeinfo::PrinterModel printer = inks.printerOf(std::vector<uint8_t>{'C', 'M', 'Y', 'K'});
    const Triple colours[] = {{0.1, 0.3, 0.5}, {0.05, 0.35, 0.4}, {0.3, 0.45, 0.4}, {0.5, 0.5, 0.5}};
    for (const Triple& asked : colours) {
        SCOPED_TRACE(testing::Message() << asked[0] << " " << asked[1] << " " << asked[2]);
        const Triple wanted = colour::labD65ToD50(colour::linearRgbToLab(asked));
        const InkAmounts amounts = solver.separate(asked);
        std::vector<double> shares;
        for (size_t p = 0; p < solver.planes(); ++p)
            shares.push_back(solver.tones()[p].positionOf(amounts[p]) / double(solver.tones()[p].steps() - 1));
        EXPECT_LT(colour::deltaE2000(printer.relativeLab(shares), wanted), 0.3);
        EXPECT_LT(colour::deltaE2000(solver.relativeLab(amounts), wanted), 0.3);
        if (asked[0] < 0.2) {
            const Triple filtered = colour::labD65ToD50(colour::linearRgbToLab(solver.print(amounts)));
            EXPECT_GT(colour::deltaE2000(filtered, wanted), 1.0);
        }
    }
}

// Along the grey axis, the neutral inks change without a step between
// neighbouring greys, (with K) solid black at the black end.
TEST(hostSeparation, BlackGenerationIsSmooth) {
    for (const char* name : {"c0-a0-b0-d0-l10", "c0-a0-b1-d0-l10", "c0-a1-b0-d0-l10", "c36-a0-b0-d0-l5", "c51-a0-b0-d0-l0"}) {
        const modeinfo::ModeInfo mode = *modeinfo::parseMode(name);
        const InkSolver solver(mode, model(), {});
        InkAmounts previous = solver.separate({1, 1, 1});
        // Up to L* 1.5: at the black end the colour inks go to solid fast.
        for (int step = 1; step < 395; ++step) {
            const double v = colour::srgbToLinear(1.0 - step / 400.0);
            const InkAmounts amounts = solver.separate({v, v, v});
            for (size_t p = 0; p < solver.planes(); ++p)
                ASSERT_LT(std::abs(amounts[p] - previous[p]), 0.06) << mode.name() << " plane " << p << " step " << step;
            previous = amounts;
        }
        for (size_t p = 0; p < solver.planes(); ++p)
            if (solver.tones()[p].letter() == 'K') {
                EXPECT_GT(previous[p], 0.85) << mode.name();
            }
    }
}

int colourIndexOf(uint8_t letter) {
    const std::string_view colours = "CMY";
    const size_t at = colours.find(char(letter));
    return at == std::string_view::npos ? -1 : int(at);
}

// Greys and near-greys print with the neutral inks, whose dots alone are
// far quieter than colour dots that do not cancel within a spot: the colour
// inks carry little of a grey at any lightness and only as much of a
// near-grey as its colour needs. Colours of clear chroma keep black
// generation by their grey component (a skin tone in the light tones: no
// neutral ink).
TEST(hostSeparation, GreysPrintWithTheNeutralInks) {
    struct Case {
        Triple srgb;          // encoded
        double mostColour;    // the colour inks' largest amount
        double leastNeutral;  // the neutral inks' sum at least
    };
    const Case cases[] = {
        {{0.95, 0.95, 0.95}, 0.02, 0.01}, {{0.78, 0.78, 0.78}, 0.02, 0.05}, {{0.5, 0.5, 0.5}, 0.03, 0.2},
        {{0.24, 0.24, 0.24}, 0.05, 0.4},  {{0.5, 0.49, 0.47}, 0.08, 0.2},
    };
    for (const char* name : {"c0-a0-b0-d0-l10", "c0-a0-b1-d0-l10", "c0-a1-b0-d0-l10", "c36-a0-b0-d0-l5"}) {
        const InkSolver solver(*modeinfo::parseMode(name), model(), {});
        // Greys darker than the neutral inks' solids need the colour inks.
        InkAmounts neutralSolids{};
        for (size_t p = 0; p < solver.planes(); ++p)
            neutralSolids[p] = colourIndexOf(solver.tones()[p].letter()) < 0 ? 1.0 : 0.0;
        const double neutralBlack = colour::luminance(solver.print(neutralSolids));
        for (const Case& c : cases) {
            const Triple linear{colour::srgbToLinear(c.srgb[0]), colour::srgbToLinear(c.srgb[1]),
                                colour::srgbToLinear(c.srgb[2])};
            if (colour::luminance(linear) < 2 * neutralBlack) continue;
            const InkAmounts amounts = solver.separate(linear);
            double colourInk = 0, neutralInk = 0;
            for (size_t p = 0; p < solver.planes(); ++p) {
                if (colourIndexOf(solver.tones()[p].letter()) < 0)
                    neutralInk += amounts[p];
                else
                    colourInk = std::max(colourInk, amounts[p]);
            }
            SCOPED_TRACE(testing::Message() << name << " sRGB " << c.srgb[0] << " " << c.srgb[1] << " " << c.srgb[2]);
            EXPECT_LE(colourInk, c.mostColour);
            EXPECT_GE(neutralInk, c.leastNeutral);
            EXPECT_LT(distance(linear, solver.print(amounts)), 0.5);
        }
        // A light skin tone keeps its colour inks: no visible black.
        const InkAmounts skin = solver.separate({0.75, 0.41, 0.25});
        for (size_t p = 0; p < solver.planes(); ++p)
            if (solver.tones()[p].letter() == 'K') {
                EXPECT_LT(skin[p], 0.01) << name;
            }
    }
}

// Light greys of the CMYKk set print with light black: a black dot among
// them stands out as a speck, so black comes in only as the greys darken
// (about one black dot per hundred light ones at L* 80, none lighter).
TEST(hostSeparation, LightGreysLeaveBlackOut) {
    const InkSolver solver(modeOfInkSet(4), model(), {});
    size_t black = 0, lightBlack = 0;
    for (size_t p = 0; p < solver.planes(); ++p) {
        if (solver.tones()[p].letter() == 'K') black = p;
        if (solver.tones()[p].letter() == 'k') lightBlack = p;
    }
    for (double srgb : {0.78, 0.85, 0.95}) {
        const double linear = colour::srgbToLinear(srgb);
        const InkAmounts amounts = solver.separate({linear, linear, linear});
        EXPECT_GT(amounts[lightBlack], 0.05) << "sRGB " << srgb;
        EXPECT_LE(amounts[black], 0.01 * amounts[lightBlack]) << "sRGB " << srgb;
    }
}

TEST(hostSeparation, KeepsTheInkLimit) {
    for (int inkSet : {1, 4}) {
        SeparationSettings settings;
        settings.inkLimit = 2.2;
        const InkSolver solver(modeOfInkSet(inkSet), model(), settings);
        for (int r = 0; r <= 8; ++r)
            for (int g = 0; g <= 8; ++g)
                for (int b = 0; b <= 8; ++b) {
                    const InkAmounts amounts = solver.separate({r / 8.0, g / 8.0, b / 8.0});
                    double total = 0;
                    for (size_t p = 0; p < solver.planes(); ++p) {
                        const PlaneTone& tone = solver.tones()[p];
                        total += tone.positionOf(amounts[p]) / (tone.steps() - 1);
                    }
                    ASSERT_LE(total, 2.2 + 0.02) << r << " " << g << " " << b;
                }
    }
}

// Saturated sRGB primaries lie outside every ink set's gamut; every intent
// keeps their hue angle.
TEST(hostSeparation, OutOfGamutColoursKeepTheirHue) {
    const Triple primaries[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
    for (Intent intent : {Intent::Perceptual, Intent::RelativeColorimetric, Intent::Saturation}) {
        for (const char* name : {"c0-a0-b0-d0-l10", "c36-a0-b0-d0-l5", "c51-a0-b0-d0-l0"}) {
            SeparationSettings settings;
            settings.intent = intent;
            const InkSolver solver(*modeinfo::parseMode(name), model(), settings);
            for (const Triple& primary : primaries) {
                const Triple asked = colour::labToLch(colour::linearRgbToLab(primary));
                const Triple got = colour::labToLch(colour::linearRgbToLab(solver.print(solver.separate(primary))));
                EXPECT_LT(colour::hueDifference(asked[2], got[2]), 3.0)
                    << intentName(intent) << " " << name << " hue " << asked[2];
                EXPECT_GT(got[1], 20.0) << "a saturated colour stays saturated";
            }
        }
    }
}

// Colorimetric intents print colours inside the gamut exactly; perceptual
// leaves colours well inside it alone too.
TEST(hostSeparation, IntentsKeepColoursInsideTheGamut) {
    const Triple inside[] = {{0.2, 0.18, 0.15}, {0.5, 0.45, 0.4}, {0.05, 0.06, 0.08}};
    for (Intent intent : {Intent::Perceptual, Intent::RelativeColorimetric}) {
        SeparationSettings settings;
        settings.intent = intent;
        const InkSolver solver(modeOfInkSet(1), model(), settings);
        for (const Triple& colour : inside) EXPECT_LT(distance(colour, solver.print(solver.separate(colour))), 0.6);
    }
}

// The perceptual and relative intents map black onto the mode's own darkest
// neutral (black-point compensation): every step of a fine ramp into the
// deepest shadows prints at least half the change of lightness asked, in
// modes whose black is the inks' darkest (ink sets 1 and 4) and in those
// whose black lies above it (ink sets 3, 5 and 6, the grey ten-plane modes).
TEST(hostSeparation, ShadowsKeepTheirStepsDownToTheModesBlack) {
    constexpr int kStep = 4;  // of 8-bit sRGB: below L* 1.1 to over L* 25
    for (const char* name : {"c0-a0-b0-d0-l10", "c0-a0-b1-d0-l10", "c0-a1-b0-d0-l10", "c36-a0-b0-d0-l5",
                             "c51-a0-b0-d0-l0", "c41-a0-b0-d1-l5", "c51-a0-b0-d1-l10"}) {
        for (Intent intent : {Intent::Perceptual, Intent::RelativeColorimetric}) {
            SeparationSettings settings;
            settings.intent = intent;
            const InkSolver solver(*modeinfo::parseMode(name), model(), settings);
            auto lightnessOf = [&](int value) {
                const double linear = colour::srgbToLinear(value / 255.0);
                return std::pair{colour::linearRgbToLab({linear, linear, linear})[0],
                                 solver.printedLab(solver.separate({linear, linear, linear}))[0]};
            };
            auto [askedBefore, gotBefore] = lightnessOf(0);
            for (int value = kStep; value <= 64; value += kStep) {
                const auto [asked, got] = lightnessOf(value);
                EXPECT_GE(got - gotBefore, 0.5 * (asked - askedBefore))
                    << name << " " << intentName(intent) << ": sRGB " << value - kStep << " to " << value;
                askedBefore = asked, gotBefore = got;
            }
        }
    }
}

// The table agrees with the solver at its nodes and between them. (Not in
// the deepest shadows: there two ink combinations of nearly the same colour
// can meet between nodes.)
TEST(hostSeparation, TableFollowsTheSolver) {
    const modeinfo::ModeInfo& mode = modeOfInkSet(4);
    const InkSolver solver(mode, model(), {});
    const auto table = ColourTable::forMode(mode, model(), {});
    std::mt19937 random(inkband::test::seed(5));
    std::uniform_int_distribution<int> sample(0, 65535);
    for (int i = 0; i < 200; ++i) {
        const uint16_t rgb[3] = {uint16_t(sample(random)), uint16_t(sample(random)), uint16_t(sample(random))};
        std::array<uint16_t, kMaxInkPlanes> coverage{};
        table->lookUp(rgb[0], rgb[1], rgb[2], coverage);
        // What the table's coverage prints against what the solver's does.
        Triple printed{1, 1, 1};
        for (size_t p = 0; p < solver.planes(); ++p) {
            const PlaneTone& tone = solver.tones()[p];
            const Triple f = tone.filterAtPosition(coverage[p] / 65535.0 * (tone.steps() - 1));
            for (size_t c = 0; c < 3; ++c) printed[c] *= f[c];
        }
        const Triple wanted = {colour::srgbToLinear(rgb[0] / 65535.0), colour::srgbToLinear(rgb[1] / 65535.0),
                               colour::srgbToLinear(rgb[2] / 65535.0)};
        if (colour::linearRgbToLab(wanted)[0] < 20) continue;
        const Triple exact = solver.print(solver.separate(wanted));
        EXPECT_LT(distance(printed, exact), 2.0) << rgb[0] << " " << rgb[1] << " " << rgb[2];
    }
}

// Tetrahedral interpolation as written down: the cell's corners walked
// along the axes in order of the position's fractions, in real numbers.
double tetrahedral(std::span<const uint16_t> entries, size_t planes, size_t plane, const std::array<uint16_t, 3>& rgb) {
    constexpr int kCells = ColourTable::kGrid - 1;
    std::array<int, 3> cell{};
    std::array<std::pair<double, int>, 3> fractions{};  // and their axes
    for (int axis = 0; axis < 3; ++axis) {
        const double position = rgb[size_t(axis)] / 65535.0 * kCells;
        cell[size_t(axis)] = std::min(int(position), kCells - 1);
        fractions[size_t(axis)] = {position - cell[size_t(axis)], axis};
    }
    std::ranges::sort(fractions, std::greater<>());
    auto at = [&](const std::array<int, 3>& node) {
        return double(entries[((size_t(node[0]) * ColourTable::kGrid + size_t(node[1])) * ColourTable::kGrid +
                               size_t(node[2])) * planes + plane]);
    };
    std::array<int, 3> node = cell;
    double value = (1 - fractions[0].first) * at(node);
    for (size_t k = 0; k < 3; ++k) {
        ++node[size_t(fractions[k].second)];
        value += (fractions[k].first - (k < 2 ? fractions[k + 1].first : 0.0)) * at(node);
    }
    return value;
}

// Entries that are nothing alike from node to node show a wrong corner or
// weight at once; colours with equal fractions, and at the top of the grid,
// sit on the tetrahedra's faces.
TEST(hostSeparation, TableInterpolatesInTheColoursTetrahedron) {
    const modeinfo::ModeInfo& mode = modeOfInkSet(1);
    std::vector<PlaneTone> tones;
    for (size_t p = 0; p < mode.sourcePlanes.size(); ++p) tones.emplace_back(mode, p, model());
    std::mt19937 random(inkband::test::seed(11));
    std::uniform_int_distribution<int> sample(0, 65535);
    std::vector<uint16_t> entries(ColourTable::entryCount(tones.size()));
    for (uint16_t& entry : entries) entry = uint16_t(sample(random));
    const ColourTable table(tones, entries);
    std::vector<std::array<uint16_t, 3>> colours = {{65535, 65535, 65535}, {0, 0, 0}, {65535, 0, 30000}};
    for (int i = 0; i < 3000; ++i) {
        std::array<uint16_t, 3> rgb{uint16_t(sample(random)), uint16_t(sample(random)), uint16_t(sample(random))};
        if (i % 3 == 1) rgb[size_t(i % 2)] = rgb[2];          // two fractions equal
        if (i % 7 == 2) rgb[size_t(i % 3)] = 65535;           // on the grid's top face
        colours.push_back(rgb);
    }
    std::array<uint16_t, kMaxInkPlanes> amounts{};
    for (const auto& rgb : colours) {
        table.amountsOf(rgb[0], rgb[1], rgb[2], amounts);
        for (size_t p = 0; p < tones.size(); ++p)
            ASSERT_NEAR(amounts[p], tetrahedral(entries, tones.size(), p, rgb), 1.5)
                << rgb[0] << " " << rgb[1] << " " << rgb[2] << " plane " << p;
    }
}

// A table of a few colours' cells looks those colours up as the whole table
// does, on a cell's last node (the grid's top) too, and solves no other node.
TEST(hostSeparation, TableOfSomeColoursLooksThemUpAsTheWholeTable) {
    const modeinfo::ModeInfo& mode = modeOfInkSet(4);
    const InkSolver solver(mode, model(), {});
    const auto whole = ColourTable::forMode(mode, model(), {});
    const std::vector<std::array<uint16_t, 3>> colours = {
        {65535, 65535, 65535}, {0, 0, 0}, {40000, 12000, 53000}, {4096, 4096, 61440}, {65535, 0, 30000}};
    const ColourTable some(solver, colours);
    std::array<uint16_t, kMaxInkPlanes> expected{}, got{};
    for (const auto& [r, g, b] : colours) {
        whole->amountsOf(r, g, b, std::span(expected).first(solver.planes()));
        some.amountsOf(r, g, b, std::span(got).first(solver.planes()));
        EXPECT_EQ(got, expected) << r << " " << g << " " << b;
    }
    const size_t planes = solver.planes();
    size_t solved = 0;
    for (size_t node = 0; node < ColourTable::entryCount(1); ++node)
        solved += std::ranges::any_of(some.entries().subspan(node * planes, planes), [](uint16_t e) { return e != 0; });
    EXPECT_LE(solved, 8 * colours.size());
    // A colour of no cell asked for finds nodes left empty.
    some.amountsOf(20000, 45000, 30000, std::span(got).first(planes));
    EXPECT_EQ(got, decltype(got){});
}

TEST(hostSeparation, TablesAreBuiltOnceAndShared) {
    const modeinfo::ModeInfo& mode = modeOfInkSet(3);
    std::shared_ptr<const ColourTable> seen[4];
    std::vector<std::jthread> threads;
    for (auto& table : seen) threads.emplace_back([&] { table = ColourTable::forMode(mode, model(), {}); });
    threads.clear();
    for (const auto& table : seen) EXPECT_EQ(table, seen[0]);
    SeparationSettings other;
    other.intent = Intent::RelativeColorimetric;
    EXPECT_NE(ColourTable::forMode(mode, model(), other), seen[0]);
}

// Ink set 6: levels are printed in the order of what they deposit, and a
// level that deposits no more than another is never used.
TEST(hostSeparation, TenPlaneLevelsAreRankedByDeposit) {
    for (const modeinfo::ModeInfo& mode : test::modesOfEveryLayout()) {
        if (mode.inkSet != 6) continue;
        for (size_t p = 0; p < mode.sourcePlanes.size(); ++p) {
            const PlaneTone tone(mode, p, model());
            const std::vector<Triple> filters = modeinfo::sourceLevelFilters(mode, p, model());
            double last = -1;
            for (uint8_t level : tone.levelOfStep()) {
                const double deposit = modeinfo::densityOf(filters[level]);
                EXPECT_GT(deposit, last - 1e-9) << mode.name() << " plane " << p;
                last = deposit;
            }
        }
        if (mode.levelTableSet == 2) {
            // The light black plane's level 5 prints less than its level 4:
            // it comes before it.
            const PlaneTone lightBlack(mode, 3, model());
            const auto& steps = lightBlack.levelOfStep();
            EXPECT_LT(std::ranges::find(steps, 5) - steps.begin(), std::ranges::find(steps, 4) - steps.begin());
        }
    }
}

TEST(hostSeparation, RowsLeaveWhiteUntouched) {
    const Separator separator(modeOfInkSet(1));
    InkRow row(4, 6);
    const std::vector<uint16_t> white(4 * 3, 65535);
    separator.separateRow(white, 1, row);
    for (size_t p = 0; p < 4; ++p) EXPECT_FALSE(row.written(p));

    // white, a colour, white, black from x = 2 on
    const std::vector<uint16_t> rgb{65535, 65535, 65535, 20000, 40000, 50000, 65535, 65535, 65535, 0, 0, 0};
    separator.separateRow(rgb, 2, row);
    std::array<uint16_t, Separator::kMaxPlanes> colour{}, black{};
    separator.separate(20000, 40000, 50000, colour);
    separator.separate(0, 0, 0, black);
    for (size_t p = 0; p < 4; ++p) {
        EXPECT_EQ(std::vector<uint16_t>(row.coverage(p).begin(), row.coverage(p).end()),
                  (std::vector<uint16_t>{0, 0, 0, colour[p], 0, black[p]}));
    }
    EXPECT_EQ(black[3], 65535);

    // White between inked pixels leaves what the row held there too.
    row.clear();
    separator.separateRow(std::vector<uint16_t>{20000, 40000, 50000, 20000, 40000, 50000, 20000, 40000, 50000}, 2, row);
    separator.separateRow(std::vector<uint16_t>{0, 0, 0, 65535, 65535, 65535, 0, 0, 0}, 2, row);
    for (size_t p = 0; p < 4; ++p)
        EXPECT_EQ(std::vector<uint16_t>(row.coverage(p).begin(), row.coverage(p).end()),
                  (std::vector<uint16_t>{0, 0, black[p], colour[p], black[p], 0}));

    row.clear();
    EXPECT_FALSE(row.written(0));
    EXPECT_EQ(row.coverage(0)[3], 0);
}

// Each plane's linearisation is its tone's position of the amount as a share
// of the top step, rounded to the nearest 16-bit coverage (halves up, as
// std::lround rounds), for every amount.
TEST(hostSeparation, LinearisationRoundsEveryAmountToTheNearest) {
    for (const modeinfo::ModeInfo& mode : test::modesOfEveryLayout()) {
        const InkSolver solver(mode, model(), {});
        const Linearisation linearisation(solver.tones());
        for (size_t p = 0; p < solver.tones().size(); ++p) {
            const PlaneTone& tone = solver.tones()[p];
            for (uint32_t amount = 0; amount <= 65535; ++amount) {
                const double share = tone.positionOf(amount / 65535.0) / (tone.steps() - 1);
                ASSERT_EQ(linearisation.coverage(p, uint16_t(amount)), std::lround(std::clamp(share, 0.0, 1.0) * 65535))
                    << mode.name() << " plane " << p << " amount " << amount;
            }
        }
    }
}

}  // namespace
}  // namespace inkband::host
