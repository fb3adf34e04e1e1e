// The page width limit against the module itself: 16 rows the coder codes
// longest print at the widest promised width, one byte more per row is refused.
#include "host/pages/pagewidth.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fixtures.h"
#include "host/print/job.h"
#include "host/print/session.h"

namespace inkband::host {
namespace {

// The row the coder codes longest: literal stretches of 126 bytes, each
// after the first opened by a pair of equal bytes (which a literal of 126
// bytes does not take in), the rest single bytes unlike their neighbours. Its
// pixels are 0 and 1, levels every plane takes, and its ends are inked.
std::vector<uint8_t> worstCaseRow(int32_t width, int bits) {
    // Bytes whose every pixel is 0 or 1, none of them zero.
    const std::vector<uint8_t> values = bits == 1 ? std::vector<uint8_t>{0x01, 0x80, 0x81}
                                        : bits == 2 ? std::vector<uint8_t>{0x01, 0x40, 0x41}
                                                    : std::vector<uint8_t>{0x01, 0x10, 0x11};
    const size_t bytes = size_t((int64_t{width} * bits + 7) / 8);
    std::vector<uint8_t> row;
    size_t next = 0;
    const auto unlikeLast = [&] {
        while (!row.empty() && values[next % values.size()] == row.back()) ++next;
        return values[next++ % values.size()];
    };
    while (row.size() < bytes) {
        const bool pair = row.size() % 126 == 0 && !row.empty() && row.size() + 2 <= bytes;
        const uint8_t value = unlikeLast();
        row.push_back(value);
        if (pair) row.push_back(value);
    }
    return row;
}

// Prints one block of worst-case rows; returns the module's complaint.
std::string printBlock(const modeinfo::ModeInfo& mode, int32_t width) {
    PageGeometry page;
    page.width = width;
    page.height = kBlockRows;
    const PrintParams params = paramsFor(mode, page);
    std::vector<std::vector<uint8_t>> planes;
    for (const modeinfo::SourcePlane& plane : mode.sourcePlanes) planes.push_back(worstCaseRow(width, plane.bits));
    const ByteSink ignore = [](std::span<const uint8_t>) {};
    try {
        OutputSession session(params);
        session.startPage(params);
        for (int32_t y = 0; y < kBlockRows; ++y) {
            RasterLine line;
            std::memset(&line, 0, sizeof line);
            line.y = y;
            for (size_t p = 0; p < planes.size(); ++p) {
                line.planes[p].data = planes[p].data();
                line.planes[p].width = static_cast<int16_t>(width);
            }
            session.sendRow(line, ignore);
        }
        session.endPage(ignore);
    } catch (const ModuleError& error) {
        return error.what();
    }
    return "";
}

TEST(hostPageLimit, AgreesWithTheModuleInEveryPlaneLayout) {
    for (const modeinfo::ModeInfo& mode : test::modesOfEveryLayout()) {
        const int32_t widest = maxPageWidth(mode);
        ASSERT_LE(worstBlockBytes(mode, widest), kMaxBlockBytes) << mode.name();
        int32_t tooWide = widest + 1;
        while (worstBlockBytes(mode, tooWide) <= kMaxBlockBytes) ++tooWide;
        EXPECT_EQ(printBlock(mode, widest), "") << mode.name() << " at " << widest;
        if (mode.inkSet == 6) continue;  // the split recodes the rows: not worst cases
        EXPECT_NE(printBlock(mode, tooWide).find("-128"), std::string::npos) << mode.name() << " at " << tooWide;
    }
}

TEST(hostPageLimit, TheMessageSaysWhyAndWhatWouldWork) {
    const PaperSize a4 = *findPaper("a4");
    const modeinfo::ModeInfo four = *modeinfo::parseMode("c51-a0-b0-d0-l0");
    const modeinfo::ModeInfo one = *modeinfo::parseMode("c0-a0-b0-d0-l15");
    struct Case {
        const modeinfo::ModeInfo& mode;
        int dpi;
        std::vector<std::string> parts;  // empty: the page fits
    };
    const Case cases[] = {
        {four, 600, {}},
        {four, 983, {}},
        {four, 984, {"too wide"}},
        {four, 1200, {"a4 at 1200 dpi is 9,920 pixels wide", "4-bit", "65,535", "at most 983 dpi (e.g. 600)",
                      "fewer bits"}},
        {one, 2400, {}},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> problem = pageWidthProblem(c.mode, PageGeometry::of(a4, c.dpi, 5.0), a4);
        EXPECT_EQ(problem.has_value(), !c.parts.empty()) << c.dpi << ": " << problem.value_or("");
        for (const std::string& part : c.parts)
            EXPECT_NE(problem.value_or("").find(part), std::string::npos) << part << " in " << problem.value_or("");
    }
    EXPECT_EQ(maxResolution(one, a4.widthMm), 2400);
}

}  // namespace
}  // namespace inkband::host
