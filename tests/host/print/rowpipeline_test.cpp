#include "host/print/rowpipeline.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures.h"

namespace inkband::host {
namespace {

constexpr int32_t kWidth = 24;

// The planes a row prints, by plane: whether its data is set.
std::vector<bool> inkedPlanes(const RasterLine& line, size_t planes) {
    std::vector<bool> inked;
    for (size_t p = 0; p < planes; ++p) inked.push_back(line.planes[p].data != nullptr);
    return inked;
}

// Rows written in full ink on some planes: those planes, and only those,
// reach the module, each with the row's geometry.
TEST(RowPipeline, SendsThePlanesWithInkAndNoOthers) {
    const modeinfo::ModeInfo& mode = test::modeOfInkSet(1);
    const Separator separator(mode);
    struct Case {
        std::vector<size_t> written;
        std::vector<bool> inked;
    };
    const Case cases[] = {
        {{}, {false, false, false, false}},
        {{0}, {true, false, false, false}},
        {{1, 3}, {false, true, false, true}},
        {{0, 1, 2, 3}, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        RowPipeline rows(mode, separator, Dither::ErrorDiffusion, kWidth);
        InkRow& ink = rows.clearedInk();
        for (size_t p : c.written) std::ranges::fill(ink.write(p), kFullInk);
        rows.halftoneInk(7);
        const RasterLine line = rows.line(7, 3, 5);
        EXPECT_EQ(rows.inked(), !c.written.empty());
        EXPECT_EQ(inkedPlanes(line, rows.planes()), c.inked);
        EXPECT_EQ(line.y, 7);
        for (size_t p = 0; p < rows.planes(); ++p) {
            EXPECT_EQ(line.planes[p].width, kWidth);
            EXPECT_EQ(line.planes[p].start, 3);
            EXPECT_EQ(line.planes[p].rightMargin, 5);
        }
    }
}

// Levels made elsewhere are packed as they are: all zero is no ink; a plane
// of full levels packs to set bits.
TEST(RowPipeline, PacksGivenLevelsAsTheyAre) {
    const modeinfo::ModeInfo& mode = test::modeOfInkSet(1);
    const Separator separator(mode);
    RowPipeline rows(mode, separator, Dither::ErrorDiffusion, kWidth);
    const std::vector<uint8_t> none(kWidth, 0);
    std::vector<uint8_t> some(kWidth, 0);
    some[0] = 1;
    for (size_t p = 0; p < rows.planes(); ++p) rows.packLevels(p, none);
    EXPECT_FALSE(rows.inked());
    rows.packLevels(2, some);
    EXPECT_TRUE(rows.inked());
    const RasterLine line = rows.line(0, 0, 0);
    EXPECT_EQ(inkedPlanes(line, rows.planes()), (std::vector<bool>{false, false, true, false}));
    const int bits = mode.sourcePlanes[2].bits;
    EXPECT_EQ(line.planes[2].data[0], uint8_t(1u << (8 - bits)));
}

// A page printed again with the same pipeline prints as the first time:
// startPage() resets the halftoners' carried error.
TEST(RowPipeline, APageRepeatsAfterStartPage) {
    const modeinfo::ModeInfo& mode = test::modeOfInkSet(1);
    const Separator separator(mode);
    RowPipeline rows(mode, separator, Dither::ErrorDiffusion, kWidth);
    auto printPage = [&] {
        std::vector<std::vector<uint8_t>> packed;
        rows.startPage();
        for (int32_t y = 0; y < 6; ++y) {
            InkRow& ink = rows.clearedInk();
            for (size_t p = 0; p < rows.planes(); ++p) std::ranges::fill(ink.write(p), uint16_t(9000 + 5000 * p));
            rows.halftoneInk(y);
            const RasterLine line = rows.line(y, 0, 0);
            for (size_t p = 0; p < rows.planes(); ++p) {
                const size_t bytes = packedBytes(kWidth, mode.sourcePlanes[p].bits);
                packed.emplace_back(line.planes[p].data ? std::vector<uint8_t>(line.planes[p].data, line.planes[p].data + bytes)
                                                        : std::vector<uint8_t>{});
            }
        }
        return packed;
    };
    const auto first = printPage();
    EXPECT_TRUE(std::ranges::any_of(first, [](const auto& row) { return !row.empty(); }));
    EXPECT_EQ(printPage(), first);
}

}  // namespace
}  // namespace inkband::host
