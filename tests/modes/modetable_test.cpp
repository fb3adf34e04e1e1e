// The print-mode table and the choice of a row from the host's parameters.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "modes/modes.h"
#include "support/driver.h"

namespace inkband::detail {
namespace {

using Planes = std::vector<std::pair<int16_t, int16_t>>;  // levels / bits
using Content = std::tuple<int16_t, Planes, int16_t>;     // ink set, planes, level tables

// Copies every plane entry, unused ones included, into a value that can be compared and used as a
// map key. The block height is left out, so the table test checks it separately.
Content contentOf(const ModeRow& row) {
    Planes planes;
    for (const PlaneEntry& entry : row.planeEntries) planes.emplace_back(entry.levels, entry.bits);
    return {row.inkSet, planes, row.levelTableSet};
}

// The distinct valid contents and how many rows hold each.
TEST(ModeTable, HoldsTheSixteenContentsInTheirNumbers) {
    const Planes none{{0, 0}};
    // Vectors compare equal only at equal length, and contentOf keeps a row's unused entries. A
    // list of four planes therefore gets two {0, 0} pairs to reach six.
    auto planes = [](Planes p) {
        while (p.size() < 6) p.emplace_back(0, 0);
        return p;
    };
    // The counts add up to 162, the number of valid rows expected below; a change to the table has
    // to keep both in step.
    const std::map<Content, int> expected{
        {{1, planes({{2, 1}, {2, 1}, {2, 1}, {2, 1}}), 0}, 5},
        {{1, planes({{3, 2}, {3, 2}, {2, 2}, {3, 2}}), 0}, 1},
        {{1, planes({{6, 4}, {6, 4}, {4, 4}, {3, 4}}), 0}, 1},
        {{2, planes({{2, 1}}), 0}, 1},
        {{2, planes({{3, 2}}), 0}, 11},
        {{2, planes({{3, 4}}), 0}, 1},
        {{3, planes({{3, 2}, {3, 2}, {2, 2}, {3, 2}}), 0}, 18},
        {{3, planes({{5, 4}, {5, 4}, {4, 4}, {4, 4}}), 0}, 12},
        {{3, planes({{6, 4}, {6, 4}, {4, 4}, {5, 4}}), 0}, 6},
        {{3, planes({{8, 4}, {8, 4}, {4, 4}, {6, 4}}), 0}, 8},
        {{4, planes({{3, 2}, {3, 2}, {2, 2}, {3, 2}, {3, 2}}), 0}, 46},
        {{4, planes({{6, 4}, {6, 4}, {4, 4}, {3, 4}, {4, 4}}), 0}, 4},
        {{5, planes({{6, 4}, {6, 4}, {4, 4}, {5, 4}, {3, 4}}), 0}, 16},
        {{5, planes({{8, 4}, {8, 4}, {4, 4}, {6, 4}, {6, 4}}), 0}, 21},
        {{6, planes({{5, 4}, {5, 4}, {5, 4}, {9, 4}, {8, 4}}), 2}, 9},
        {{6, planes({{10, 4}, {10, 4}, {8, 4}, {9, 4}, {8, 4}}), 1}, 2},
    };
    std::map<Content, int> counted;
    int valid = 0;
    for (const ModeRow& row : kModeTable) {
        if (!isUsable(row)) {
            EXPECT_EQ(row.blockHeight, 0);
            EXPECT_EQ(contentOf(row), contentOf(ModeRow{})) << "invalid rows are all zero";
            continue;
        }
        ++valid;
        EXPECT_EQ(row.blockHeight, 16);
        // A content seen for the first time starts at zero and becomes a new key, so an unexpected
        // content fails the map comparison as surely as a wrong count.
        ++counted[contentOf(row)];
    }
    EXPECT_EQ(valid, 162);
    EXPECT_EQ(counted, expected);
}

// The letters a to d stand for selectorA to selectorD. An inkSet of 0 is expected where the fields
// lead to an invalid row.
struct SelectCase {
    int16_t classCode, a, b, c, d, level;
    int row;
    int16_t inkSet;
};

TEST(SelectModeRow, MapsFieldsToRows) {
    const SelectCase cases[] = {
        {0, 0, 0, 1, 0, 15, 0, 1},      // four 1-bit planes
        {0, 0, 0, 1, 0, 0, 3, 0},       // invalid row
        {51, 0, 0, 1, 0, 0, 627, 6},    // ten-plane set, level tables 1
        {72, 2, 0, 1, 1, 5, 950, 4},
        {41, 0, 0, 1, 1, 5, 486, 6},
        {8, 0, 0, 1, 1, 10, 293, 2},
        {16, 0, 1, 1, 0, 10, 105, 0},   // class 16 has no selector B 1 rows
        {7, 1, 0, 1, 0, 10, 209, 4},
    };
    for (const SelectCase& c : cases) {
        PrintParams params{};
        params.classCode = c.classCode;
        params.selectorA = c.a;
        params.selectorB = c.b;
        params.selectorC = c.c;
        params.selectorD = c.d;
        params.levelCode = c.level;
        // Choosing a row and judging it are separate steps: the fields for rows 3 and 105 still
        // yield a row number, although those rows are invalid. A caller must also check isUsable
        // before working with the row.
        const std::optional<int> row = selectModeRow(params);
        ASSERT_TRUE(row.has_value()) << c.row;
        EXPECT_EQ(*row, c.row);
        EXPECT_EQ(kModeTable[static_cast<size_t>(*row)].inkSet, c.inkSet) << c.row;
    }
    // Both rows have ink set 6, so the ink set alone does not tell which level tables apply.
    EXPECT_EQ(kModeTable[627].levelTableSet, 1);
    EXPECT_EQ(kModeTable[486].levelTableSet, 2);
}

TEST(SelectModeRow, UnmappedValuesSelectNothing) {
    // The base selects row 0, so each case fails through its one changed field. The zero line
    // width plays no part, since the cases above also leave it at zero and find their rows.
    const PrintParams base = test::paramsForRow(0, 0);
    using Field = int16_t PrintParams::*;
    const std::pair<Field, int16_t> cases[] = {
        {&PrintParams::classCode, 1},  {&PrintParams::classCode, 73}, {&PrintParams::selectorC, 0},
        {&PrintParams::selectorC, 2},  {&PrintParams::selectorA, 3},  {&PrintParams::selectorB, 2},
        {&PrintParams::selectorD, 2},  {&PrintParams::levelCode, 7},  {&PrintParams::levelCode, -15},
    };
    for (const auto& [field, value] : cases) {
        PrintParams params = base;
        params.*field = value;
        EXPECT_FALSE(selectModeRow(params).has_value()) << value;
    }
    // The mapped value is an index, not the code itself: 72 becomes 19, while 73 in the cases
    // above is already unmapped.
    EXPECT_EQ(mapClassCode(72), 19);
    EXPECT_EQ(mapClassCode(-1), kUnmapped);
}

}  // namespace
}  // namespace inkband::detail
