// Modes subsystem: the table of print modes, the choice of one row from the
// host's parameters, and the page set-up derived from that row.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "context/context.h"
#include "inkband/output.h"

namespace inkband::detail {

struct PlaneEntry {
    int16_t levels;  // 2 to 10; 0 for a plane the ink set lacks
    int16_t bits;    // bits per pixel as the host delivers it: 1, 2 or 4
};

struct ModeRow {
    PlaneEntry planeEntries[6];
    int16_t inkSet;         // 1 to 6; 0 marks an invalid row
    int16_t blockHeight;    // rows per raster block
    int16_t levelTableSet;  // ink set 6 only: 1 or 2
};

constexpr int kModeRowCount = 960;
constexpr int kClassCount = 20;
constexpr uint8_t kUnmapped = 255;

extern const std::array<ModeRow, kModeRowCount> kModeTable;
// The host's class codes in class-index order.
extern const std::array<int16_t, kClassCount> kClassCodes;

inline bool isUsable(const ModeRow& row) noexcept { return row.inkSet != 0; }

uint8_t mapClassCode(int16_t classCode) noexcept;
// The row index that the six selecting fields name, or nothing when any of
// them holds a value outside its accepted set.
std::optional<int> selectModeRow(const PrintParams& params) noexcept;

// The ink set whose five source planes are split into ten output planes.
constexpr int16_t kSplitInkSet = 6;
// Source planes the host delivers per ink set (index 1 to 6).
constexpr std::array<int16_t, 7> kSourcePlaneCountOf{0, 4, 1, 4, 5, 5, 5};

// Bytes of a plane row of `lineWidth` pixels at `bits` per pixel.
inline int32_t rowBytes(int32_t lineWidth, int32_t bits) noexcept {
    return (lineWidth * bits + 7) / 8;
}

// What a page of the selected mode needs: its output planes and the bytes of
// each plane's line buffer.
struct PageLayout {
    const ModeRow* mode;
    int16_t planeCount;
    int32_t lineSizes[kMaxPlanes];
    int32_t widestLine;
};

// The layout of a page of the mode `params` selects, or nothing when that
// mode is not usable or the line width is negative.
std::optional<PageLayout> layOutPage(const PrintParams& params) noexcept;
// Stores the layout's ink set, planes and depths, the page geometry and fresh
// extents in the context (its buffers are the encoder's to install).
void applyPageLayout(OutputContext& context, const PageLayout& layout,
                     const PrintParams& params) noexcept;

}  // namespace inkband::detail
