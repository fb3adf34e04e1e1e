// The chart's patches: as many as asked, each once, within the ink limit,
// on the amounts a target file states exactly, and spread over the ink
// space; the chart's row letters.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <cstdio>
#include <cmath>
#include <random>
#include <ostream>
#include <set>
#include <string>

#include "host/pages/chartpatches.h"
#include "host/pages/chartfile.h"
#include "host/pages/chartpage.h"
#include "support/tempdir.h"

namespace inkband::host {
namespace {

// Measured: no colour within the limit lies farther than 0.31 (in amounts,
// Euclidean) from a patch of the default four-plane chart.
constexpr double kFarthestGap = 0.4;

double total(const PatchAmounts& amounts) {
    double sum = 0;
    for (double a : amounts) sum += a;
    return sum;
}

struct PatchCase {
    const char* mode;
    double inkLimit;
    size_t count;  // 0: the default
};

void PrintTo(const PatchCase& c, std::ostream* out) {
    *out << c.mode << ", ink limit " << c.inkLimit << ", " << c.count << " patches";
}

class ChartPatches : public ::testing::TestWithParam<PatchCase> {};

TEST_P(ChartPatches, AsManyAsAskedEachOnceOnTheGridWithinTheLimit) {
    const PatchCase& c = GetParam();
    const modeinfo::ModeInfo mode = *modeinfo::parseMode(c.mode);
    const size_t count = c.count != 0 ? c.count : defaultPatchCount(mode);
    const std::vector<PatchAmounts> patches = chartPatchAmounts(mode, c.inkLimit, count);
    ASSERT_EQ(patches.size(), count);
    EXPECT_EQ(total(patches[0]), 0.0) << "the paper comes first";
    std::set<std::vector<long>> seen;
    for (const PatchAmounts& patch : patches) {
        ASSERT_EQ(patch.size(), mode.sourcePlanes.size());
        EXPECT_LE(total(patch), c.inkLimit + 1e-9);
        std::vector<long> key;
        for (double a : patch) {
            EXPECT_GE(a, 0.0);
            EXPECT_LE(a, 1.0);
            EXPECT_NEAR(a * 1000, std::round(a * 1000), 1e-6) << "not on the 0.1 % grid";
            key.push_back(std::lround(a * 1000));
        }
        EXPECT_TRUE(seen.insert(key).second) << "a patch twice";
    }
}

INSTANTIATE_TEST_SUITE_P(, ChartPatches,
                         ::testing::Values(PatchCase{"c0-a0-b0-d0-l10", 3.0, 0}, PatchCase{"c0-a0-b0-d0-l10", 3.0, 1},
                                           PatchCase{"c0-a0-b0-d0-l10", 2.4, 37},
                                           PatchCase{"c0-a0-b0-d0-l10", 3.0, 3000},
                                           PatchCase{"c0-a0-b0-d1-l15", 1.0, 0},
                                           PatchCase{"c0-a0-b1-d0-l10", 3.0, 0}, PatchCase{"c0-a1-b0-d0-l10", 3.2, 0},
                                           PatchCase{"c41-a0-b0-d1-l5", 3.5, 0}),
                         [](const ::testing::TestParamInfo<PatchCase>& param) {
                             std::string name = param.param.mode;
                             std::ranges::replace(name, '-', '_');
                             const size_t count = param.param.count;
                             return name + "_limit" + std::to_string(std::lround(param.param.inkLimit * 100)) + "_" +
                                    (count != 0 ? std::to_string(count) : std::string("default"));
                         });

// The default chart of a four-plane mode is dense enough to profile with,
// larger for more planes, and one-plane charts are ramps.
TEST(ChartPatchCounts, GrowWithThePlanes) {
    EXPECT_EQ(defaultPatchCount(*modeinfo::parseMode("c0-a0-b0-d0-l10")), 600u);
    EXPECT_GT(defaultPatchCount(*modeinfo::parseMode("c0-a1-b0-d0-l10")), 600u);
    EXPECT_LT(defaultPatchCount(*modeinfo::parseMode("c0-a0-b0-d1-l15")), 100u);
}

// Every plane's solid, the paper, the chromatic planes' two-colour
// solids, and their balance (near-neutrals) are on the default chart; and
// no colour within the ink limit lies far from a patch.
TEST(ChartPatchCoverage, ReachesEveryRegionOfTheInkSpace) {
    const modeinfo::ModeInfo mode = *modeinfo::parseMode("c0-a0-b0-d0-l10");  // C M Y K
    constexpr double kLimit = 3.0;
    const std::vector<PatchAmounts> patches = chartPatchAmounts(mode, kLimit, defaultPatchCount(mode));
    const auto has = [&](const PatchAmounts& wanted) { return std::ranges::find(patches, wanted) != patches.end(); };
    const std::vector<PatchAmounts> required{{1, 0, 0, 0}, {0, 1, 0, 0},     {0, 0, 1, 0},      {0, 0, 0, 1},
                                             {1, 1, 0, 0}, {0, 1, 1, 0},     {1, 0, 1, 0},      {1, 1, 1, 0}, {0, 0, 0, 0.5}};
    for (const PatchAmounts& amounts : required)
        EXPECT_TRUE(has(amounts)) << amounts[0] << " " << amounts[1] << " " << amounts[2] << " " << amounts[3];
    // Near-neutrals: the chromatic planes balanced, with and without black.
    const auto balanced = [](const PatchAmounts& p) { return p[0] > 0 && p[0] == p[1] && p[1] == p[2]; };
    EXPECT_GE(std::ranges::count_if(patches, [&](const PatchAmounts& p) { return balanced(p) && p[3] == 0; }), 10);
    EXPECT_GE(std::ranges::count_if(patches, [&](const PatchAmounts& p) { return balanced(p) && p[3] > 0; }), 20);
    // Dark colours: patches that use the whole ink limit.
    EXPECT_GE(std::ranges::count_if(patches, [&](const PatchAmounts& p) { return total(p) > kLimit - 0.01; }), 20);

    std::mt19937 random(23);
    std::uniform_real_distribution<double> amount(0, 1);
    double farthest = 0;
    for (int i = 0; i < 2000; ++i) {
        PatchAmounts point{amount(random), amount(random), amount(random), amount(random)};
        if (total(point) > kLimit) continue;
        double nearest = 1e9;
        for (const PatchAmounts& patch : patches) {
            double d = 0;
            for (size_t p = 0; p < 4; ++p) d += (patch[p] - point[p]) * (patch[p] - point[p]);
            nearest = std::min(nearest, std::sqrt(d));
        }
        farthest = std::max(farthest, nearest);
    }
    EXPECT_LT(farthest, kFarthestGap);
}

// A printer model's primaries are read, not inferred: every overprint of
// solids within the ink limit is on the chart, even a small one of five
// planes, and none past the limit.
TEST(ChartPatchCoverage, CarriesEverySolidOverprintWithinTheLimit) {
    const struct {
        const char* mode;
        double inkLimit;
        size_t count;
    } cases[] = {{"c0-a0-b0-d0-l10", 3.0, 200}, {"c0-a1-b0-d0-l10", 2.9, 200}, {"c51-a0-b0-d0-l0", 2.0, 120}};
    for (const auto& c : cases) {
        const modeinfo::ModeInfo mode = *modeinfo::parseMode(c.mode);
        const std::vector<PatchAmounts> patches = chartPatchAmounts(mode, c.inkLimit, c.count);
        const size_t planes = mode.sourcePlanes.size();
        for (size_t mask = 1; mask < (size_t{1} << planes); ++mask) {
            PatchAmounts solids(planes, 0.0);
            for (size_t p = 0; p < planes; ++p) solids[p] = (mask >> p) & 1 ? 1.0 : 0.0;
            const bool within = total(solids) <= c.inkLimit;
            EXPECT_EQ(std::ranges::find(patches, solids) != patches.end(), within)
                << c.mode << " " << c.count << " patches, overprint " << mask;
        }
    }
}

TEST(ChartRows, AreLetteredOnAcrossPages) {
    const std::pair<size_t, const char*> cases[] = {{0, "A"}, {25, "Z"}, {26, "AA"}, {51, "AZ"}, {701, "ZZ"}, {702, "AAA"}};
    for (const auto& [row, letters] : cases) EXPECT_EQ(rowLetters(row), letters) << row;
}

// Field names as the calibration tools spell them, per ink set.
TEST(TargetFields, NameTheModesColorants) {
    const struct {
        const char* mode;
        const char* rep;
        std::vector<std::string> fields;
    } cases[] = {
        {"c0-a0-b0-d0-l10", "CMYK", {"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"}},
        {"c0-a0-b0-d1-l15", "K", {"GRAY_K"}},
        {"c0-a0-b1-d0-l10", "CMYk", {"CMYk_C", "CMYk_M", "CMYk_Y", "CMYk_k"}},
        {"c0-a1-b0-d0-l10", "CMYKk", {"CMYKk_C", "CMYKk_M", "CMYKk_Y", "CMYKk_K", "CMYKk_k"}},
        {"c41-a0-b0-d1-l5", "CMYk1k", {"CMYk1k_C", "CMYk1k_M", "CMYk1k_Y", "CMYk1k_k", "CMYk1k_1k"}},
    };
    for (const auto& c : cases) {
        const modeinfo::ModeInfo mode = *modeinfo::parseMode(c.mode);
        EXPECT_EQ(colourRepOf(mode), c.rep) << c.mode;
        EXPECT_EQ(deviceFieldsOf(mode), c.fields) << c.mode;
    }
}

// A target file of one patch: its representation, data format and row.
std::string target(const std::string& rep, const std::string& fields, const std::string& row) {
    const size_t count = size_t(std::ranges::count(fields, ' ')) + 1;
    return "CTI1\n\nCOLOR_REP \"" + rep + "\"\nNUMBER_OF_FIELDS " + std::to_string(count) +
           "\nBEGIN_DATA_FORMAT\n" + fields + "\nEND_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\n" + row + "\nEND_DATA\n";
}

// Targets made elsewhere: their device values in the mode's planes, by the
// fields' exact names (K and k are different inks), or a clear refusal.
TEST(TargetFiles, GiveTheirDeviceValuesInTheModesPlanes) {
    const struct {
        const char* mode;
        std::string text;
        PatchAmounts amounts;  // empty: refused
        const char* why;
    } cases[] = {
        {"c0-a0-b0-d0-l10", target("CMYK", "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K", "1 10 20.5 0 100"),
         {0.1, 0.205, 0, 1}, ""},
        {"c0-a0-b0-d0-l10",
         target("CMYK_XYZ", "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K XYZ_X XYZ_Y XYZ_Z", "1 1 2 3 4 50 50 50"),
         {0.01, 0.02, 0.03, 0.04}, ""},
        {"c0-a1-b0-d0-l10", target("CMYKk", "SAMPLE_ID CMYKk_k CMYKk_K CMYKk_C CMYKk_M CMYKk_Y", "1 40 80 1 2 3"),
         {0.01, 0.02, 0.03, 0.8, 0.4}, ""},
        {"c0-a0-b0-d1-l15", target("K", "SAMPLE_ID GRAY_K", "1 33.3"), {0.333}, ""},
        {"c0-a0-b0-d1-l15", target("CMYK", "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K", "1 0 0 0 0"), {},
         "CMYK values; mode"},
        {"c0-a0-b0-d0-l10", target("CMYK", "SAMPLE_ID CMYK_C CMYK_M CMYK_Y", "1 0 0 0"), {}, "no field CMYK_K"},
        {"c0-a0-b0-d0-l10", target("CMYK", "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K", "1 0 0 0 100.5"), {},
         "outside 0 .. 100"},
        {"c0-a0-b0-d0-l10", target("CMYK", "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K", "1 0 0 0 -1"), {},
         "outside 0 .. 100"},
        {"c0-a0-b0-d0-l10", target("CMYK", "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K", "1 0 0 0 \"half\""), {},
         "outside 0 .. 100"},
        {"c0-a0-b0-d0-l10", "not a target\n", {}, "not a CGATS target file"},
    };
    const test::TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.file("target.ti1");
        std::ofstream(path) << c.text;
        const modeinfo::ModeInfo mode = *modeinfo::parseMode(c.mode);
        if (c.amounts.empty()) {
            try {
                readTargetAmounts(path, mode);
                ADD_FAILURE() << "accepted: " << c.text;
            } catch (const std::runtime_error& error) {
                EXPECT_NE(std::string(error.what()).find(c.why), std::string::npos) << error.what();
            }
            continue;
        }
        const std::vector<PatchAmounts> patches = readTargetAmounts(path, mode);
        ASSERT_EQ(patches.size(), 1u) << c.text;
        ASSERT_EQ(patches[0].size(), c.amounts.size());
        for (size_t p = 0; p < c.amounts.size(); ++p) EXPECT_NEAR(patches[0][p], c.amounts[p], 1e-12) << c.text;
    }
}

}  // namespace
}  // namespace inkband::host
