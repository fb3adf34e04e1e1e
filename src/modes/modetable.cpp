// The 960-row print-mode table, laid out per printer class, and the maps from
// the host's parameter fields to a row.
#include "modes/modes.h"

namespace inkband::detail {
namespace {

// The 16 distinct contents of valid rows (index 1 to 16; 0 is the invalid row).
constexpr ModeRow row(int16_t inkSet, std::array<PlaneEntry, 5> planes,
                      int16_t levelTableSet) {
    ModeRow r{};
    // Fills five of the six entries; the sixth keeps the zeros of r{}, which mark a plane the ink
    // set lacks.
    for (size_t i = 0; i < planes.size(); ++i) r.planeEntries[i] = planes[i];
    r.inkSet = inkSet;
    r.blockHeight = 16;
    r.levelTableSet = levelTableSet;
    return r;
}
constexpr PlaneEntry kNone{0, 0};
// The layouts below refer to these rows by position, so inserting or reordering an entry changes
// the meaning of every number in them. Entry 0 has ink set 0, which isUsable() reads as invalid.
constexpr std::array<ModeRow, 17> kContents{
    ModeRow{},
    row(1, {{{2, 1}, {2, 1}, {2, 1}, {2, 1}, kNone}}, 0),    // R1
    row(1, {{{3, 2}, {3, 2}, {2, 2}, {3, 2}, kNone}}, 0),    // R2
    row(1, {{{6, 4}, {6, 4}, {4, 4}, {3, 4}, kNone}}, 0),    // R3
    row(2, {{{2, 1}, kNone, kNone, kNone, kNone}}, 0),       // R4
    row(2, {{{3, 2}, kNone, kNone, kNone, kNone}}, 0),       // R5
    row(2, {{{3, 4}, kNone, kNone, kNone, kNone}}, 0),       // R6
    row(3, {{{3, 2}, {3, 2}, {2, 2}, {3, 2}, kNone}}, 0),    // R7
    row(3, {{{5, 4}, {5, 4}, {4, 4}, {4, 4}, kNone}}, 0),    // R8
    row(3, {{{6, 4}, {6, 4}, {4, 4}, {5, 4}, kNone}}, 0),    // R9
    row(3, {{{8, 4}, {8, 4}, {4, 4}, {6, 4}, kNone}}, 0),    // R10
    row(4, {{{3, 2}, {3, 2}, {2, 2}, {3, 2}, {3, 2}}}, 0),   // R11
    row(4, {{{6, 4}, {6, 4}, {4, 4}, {3, 4}, {4, 4}}}, 0),   // R12
    row(5, {{{6, 4}, {6, 4}, {4, 4}, {5, 4}, {3, 4}}}, 0),   // R13
    row(5, {{{8, 4}, {8, 4}, {4, 4}, {6, 4}, {6, 4}}}, 0),   // R14
    row(6, {{{5, 4}, {5, 4}, {5, 4}, {9, 4}, {8, 4}}}, 2),   // R15
    row(6, {{{10, 4}, {10, 4}, {8, 4}, {9, 4}, {8, 4}}}, 1), // R16
};

// Content numbers of one class, by selector A (0-2), selector B (0-1),
// selector D (0-1) and level index (level codes 15, 10, 5, 0).
using Quad = std::array<uint8_t, 4>;
// Indexed as cells[selector A][selector B][selector D][level index]. Selector C has no dimension
// here because it accepts a single value.
struct ClassLayout {
    Quad cells[3][2][2];
};
constexpr Quad kNo{0, 0, 0, 0};

// With selectors A and B at 0, selector D picks between ink set 1 (contents 1 to 3) and the
// black-only ink set 2 (contents 4 to 6).
constexpr ClassLayout kClass0{{
    {{{1, 2, 3, 0}, {4, 5, 6, 0}}, {{0, 7, 0, 0}, {0, 7, 0, 0}}},
    {{{1, 11, 12, 0}, {1, 11, 12, 0}}, {kNo, kNo}},
    {{{1, 11, 12, 0}, {1, 11, 12, 0}}, {kNo, kNo}},
}};
constexpr ClassLayout kClass7{{  // also 70, 71 and 72
    {{{0, 11, 11, 0}, {0, 5, 5, 0}}, {{0, 7, 7, 0}, {0, 7, 7, 0}}},
    {{{0, 11, 11, 0}, {0, 11, 11, 0}}, {kNo, kNo}},
    {{{0, 11, 11, 0}, {0, 11, 11, 0}}, {kNo, kNo}},
}};
// The other classes have valid rows only with selector A 0; with selector B 1
// too when `bothB`.
constexpr ClassLayout selectorAZero(Quad d0, Quad d1, bool bothB) {
    // Starts with content 0 in every cell, so whatever is not assigned below becomes an invalid
    // row.
    ClassLayout layout{};
    layout.cells[0][0][0] = d0;
    layout.cells[0][0][1] = d1;
    if (bothB) {
        layout.cells[0][1][0] = d0;
        layout.cells[0][1][1] = d1;
    }
    return layout;
}

// Layouts in class-index order.
constexpr std::array<ClassLayout, kClassCount> kLayouts{
    kClass0,                                                       // 0
    selectorAZero({0, 9, 10, 0}, {0, 9, 10, 0}, true),             // 28
    selectorAZero({0, 9, 10, 0}, {0, 9, 10, 0}, false),            // 16
    selectorAZero({0, 8, 8, 0}, {0, 8, 8, 0}, true),               // 27
    kClass7,                                                       // 7
    selectorAZero({0, 0, 10, 0}, {0, 0, 10, 0}, false),            // 18
    selectorAZero({0, 11, 11, 0}, {0, 5, 5, 0}, false),            // 8
    selectorAZero({0, 0, 8, 0}, {0, 0, 8, 0}, false),              // 31
    selectorAZero({0, 0, 8, 0}, {0, 0, 8, 0}, false),              // 32
    selectorAZero({0, 0, 14, 0}, {0, 0, 14, 0}, true),             // 36
    selectorAZero({0, 0, 14, 0}, {0, 0, 15, 0}, false),            // 41
    selectorAZero({0, 13, 14, 0}, {0, 15, 0, 0}, true),            // 42
    selectorAZero({0, 13, 14, 0}, {0, 15, 0, 0}, true),            // 50
    selectorAZero({0, 13, 14, 16}, {0, 15, 0, 0}, true),           // 51
    selectorAZero({0, 13, 14, 0}, {0, 13, 14, 0}, true),           // 54
    selectorAZero({0, 13, 14, 0}, {0, 15, 0, 0}, true),            // 63
    selectorAZero({0, 13, 14, 0}, {0, 13, 14, 0}, true),           // 68
    kClass7,                                                       // 70
    kClass7,                                                       // 71
    kClass7,                                                       // 72
};

// Mixed-radix index with the level changing fastest, then D, B, A and the class. Class code 51 has
// class index 13, so with A, B, C and D at index 0 and level code 0 (index 3) the row is 3 + 4 *
// (2 * (2 * (3 * 13))) = 627. The index c has no stride of its own and would collide with b, so it
// must stay 0. The largest result is 3 + 4 * (1 + 2 * (2 * 59 + 1)) = 959.
constexpr int rowIndexOf(int classIndex, int a, int b, int c, int d, int levelIndex) {
    return levelIndex + 4 * (d + 2 * (2 * (3 * classIndex + a) + b + c));
}

// The loops reach each of the 20 * 3 * 2 * 2 * 4 = 960 rows once, through the same rowIndexOf()
// that selectModeRow() uses, so filling and lookup cannot disagree on the order.
constexpr std::array<ModeRow, kModeRowCount> buildModeTable() {
    std::array<ModeRow, kModeRowCount> table{};
    for (int k = 0; k < kClassCount; ++k)
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 2; ++b)
                for (int d = 0; d < 2; ++d)
                    for (int l = 0; l < 4; ++l)
                        table[static_cast<size_t>(rowIndexOf(k, a, b, 0, d, l))] =
                            kContents[kLayouts[static_cast<size_t>(k)].cells[a][b][d]
                                                                      [static_cast<size_t>(l)]];
    return table;
}

// Small maps: value -> index, kUnmapped elsewhere.
template <size_t N>
constexpr uint8_t indexOf(const std::array<int16_t, N>& values, int16_t value) {
    for (size_t i = 0; i < N; ++i)
        if (values[i] == value) return static_cast<uint8_t>(i);
    // The longest list searched has 20 values, so 255 cannot be mistaken for an index.
    return kUnmapped;
}
constexpr std::array<int16_t, 3> kSelectorA{0, 1, 2};
constexpr std::array<int16_t, 2> kSelectorB{0, 1};
// The only accepted value is 1, and it maps to index 0, as rowIndexOf() requires.
constexpr std::array<int16_t, 1> kSelectorC{1};
constexpr std::array<int16_t, 2> kSelectorD{0, 1};
// The order fixes the columns of a Quad: code 15 is column 0 and code 0 is column 3.
constexpr std::array<int16_t, 4> kLevelCodes{15, 10, 5, 0};

}  // namespace

// The position of a code is its class index, and kLayouts is read with the same index. A new class
// therefore needs an entry at the same place in both lists, and kClassCount and kModeRowCount must
// grow with them.
constexpr std::array<int16_t, kClassCount> kClassCodesData{
    0, 28, 16, 27, 7, 18, 8, 31, 32, 36, 41, 42, 50, 51, 54, 63, 68, 70, 71, 72};
const std::array<int16_t, kClassCount> kClassCodes = kClassCodesData;
// The builder is constexpr, so the table is constant-initialised and can be read by the
// initialisers of other globals.
const std::array<ModeRow, kModeRowCount> kModeTable = buildModeTable();

uint8_t mapClassCode(int16_t classCode) noexcept {
    return indexOf(kClassCodesData, classCode);
}

// A returned index only means that all six fields hold accepted values. The row it names may still
// be invalid, which layOutPage() tests with isUsable().
std::optional<int> selectModeRow(const PrintParams& params) noexcept {
    const uint8_t k = mapClassCode(params.classCode);
    const uint8_t a = indexOf(kSelectorA, params.selectorA);
    const uint8_t b = indexOf(kSelectorB, params.selectorB);
    const uint8_t c = indexOf(kSelectorC, params.selectorC);
    const uint8_t d = indexOf(kSelectorD, params.selectorD);
    const uint8_t l = indexOf(kLevelCodes, params.levelCode);
    // This test must come before the index is computed: an unmapped 255 would give a row far
    // outside the table or one that belongs to other parameters.
    if (k == kUnmapped || a == kUnmapped || b == kUnmapped || c == kUnmapped ||
        d == kUnmapped || l == kUnmapped)
        return std::nullopt;
    return rowIndexOf(k, a, b, c, d, l);
}

}  // namespace inkband::detail
