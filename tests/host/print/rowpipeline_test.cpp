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

// The rows that halftoning and packing every plane over the whole row make:
// what RowPipeline, which visits only the pixels written, must make too.
class WholeRows {
public:
    WholeRows(const modeinfo::ModeInfo& mode, const Separator& separator, Dither dither, int32_t width)
        : width_(width),
          steps_(separator.planeSteps()),
          neutrals_(neutralStepLight(separator, dither), width),
          levels_(size_t(width)) {
        const PixelClasses classes(steps_, width);
        for (size_t p = 0; p < mode.sourcePlanes.size(); ++p) {
            const PlaneTone& tone = separator.tones()[p];
            halftoners_.emplace_back(dither, tone.steps(), width, int(p), tone.levelOfStep(), classes.classesOf(p));
            bits_.push_back(mode.sourcePlanes[p].bits);
        }
    }

    // Each plane's packed row; empty for a plane without ink.
    std::vector<std::vector<uint8_t>> row(int32_t y, const std::vector<std::vector<uint16_t>>& coverage) {
        std::vector<std::vector<uint8_t>> packed(coverage.size());
        PixelClasses classes(steps_, width_);  // each row's from nothing
        neutrals_.startRow();
        for (size_t p = 0; p < coverage.size(); ++p) {
            if (coverage[p].empty()) {
                halftoners_[p].passBlankRow();
                continue;
            }
            halftoners_[p].halftone(y, coverage[p], levels_, classes.row(), neutrals_.isLight(p) ? &neutrals_ : nullptr);
            if (neutrals_.isDense(p)) neutrals_.addDense(halftoners_[p], coverage[p], levels_);
            std::vector<uint8_t> bytes(packedBytes(width_, bits_[p]));
            if (!packRow(levels_, bits_[p], bytes)) continue;
            classes.add(p, levels_);
            packed[p] = bytes;
        }
        return packed;
    }

private:
    int32_t width_;
    std::vector<int> steps_;
    std::vector<Halftoner> halftoners_;
    JointNeutrals neutrals_;
    std::vector<int> bits_;
    std::vector<uint8_t> levels_;
};

// Rows whose planes are written over spans of every shape, in modes of every
// layout (1, 2 and 4 bits, pixel classes, ranked levels) and both dithers,
// print as the whole rows do: a span of one pixel at either end, the whole
// row, spans crossing the packing's blocks, solid ink and paper inside a
// span, and a narrow span after a wide one (nothing left of the row before).
TEST(RowPipeline, SpansWrittenPrintAsWholeRows) {
    constexpr int32_t kWide = 151, kRows = 40;  // a partial last byte at every depth
    const PixelSpan shapes[] = {{},  {0, 1},    {kWide - 1, kWide}, {0, kWide}, {13, 83},
                                {20, 140}, {100, kWide}, {5, 9}};
    constexpr size_t kShapes = std::size(shapes);
    auto coverageAt = [](int32_t x, int32_t y, size_t p) -> uint16_t {
        if (x >= 20 && x < 110 && (x / 9) % 3 != 2) return (x / 9) % 3 == 0 ? 0 : kFullInk;
        return uint16_t(uint32_t(x * 7919 + y * 104729 + int32_t(p) * 31) * 2654435761u >> 16 | 1);
    };
    for (const modeinfo::ModeInfo& mode : test::modesOfEveryLayout())
        for (Dither dither : {Dither::ErrorDiffusion, Dither::Ordered}) {
            const Separator separator(mode);
            RowPipeline rows(mode, separator, dither, kWide);
            WholeRows whole(mode, separator, dither, kWide);
            rows.startPage();
            for (int32_t y = 0; y < kRows; ++y) {
                InkRow& ink = rows.clearedInk();
                std::vector<std::vector<uint16_t>> coverage(rows.planes());
                for (size_t p = 0; p < rows.planes(); ++p) {
                    const PixelSpan shape = shapes[(size_t(y) + 3 * p) % kShapes];
                    if (shape.empty()) continue;
                    coverage[p].assign(kWide, 0);
                    const std::span<uint16_t> written = ink.write(p, shape);
                    for (int32_t x = shape.first; x < shape.end; ++x)
                        written[size_t(x - shape.first)] = coverage[p][size_t(x)] = coverageAt(x, y, p);
                }
                rows.halftoneInk(y);
                const std::vector<std::vector<uint8_t>> expected = whole.row(y, coverage);
                const RasterLine line = rows.line(y, 0, 0);
                for (size_t p = 0; p < rows.planes(); ++p) {
                    const uint8_t* data = line.planes[p].data;
                    const std::vector<uint8_t> got =
                        data ? std::vector<uint8_t>(data, data + packedBytes(kWide, mode.sourcePlanes[p].bits))
                             : std::vector<uint8_t>{};
                    ASSERT_EQ(got, expected[p]) << mode.name() << " dither " << int(dither) << " row " << y << " plane " << p;
                }
            }
        }
}

}  // namespace
}  // namespace inkband::host
