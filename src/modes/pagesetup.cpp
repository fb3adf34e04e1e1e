// Page layout: the planes, depths and row sizes of one page from its mode row.
#include <algorithm>

#include "modes/modes.h"

namespace inkband::detail {
namespace {

constexpr int16_t kSplitOutputShift = 1;  // ink set 6 output planes: 4 bits
constexpr int16_t kSplitOutputBits = 4;

// Output planes per ink set (index 1 to 6).
constexpr std::array<int16_t, 7> kPlaneCountOf{0, 4, 1, 4, 5, 5, 10};

// A plane's extents after set-up: no row placed, nothing inked.
constexpr LineExtent kFreshExtent{0, 0, -1, 0, kBlank};

constexpr int16_t shiftOfBits(int16_t bits) {
    switch (bits) {
        case 1: return 3;
        case 2: return 2;
        case 4: return 1;
        default: return 0;
    }
}

}  // namespace

std::optional<PageLayout> layOutPage(const PrintParams& params) noexcept {
    const std::optional<int> rowIndex = selectModeRow(params);
    if (!rowIndex || !isUsable(kModeTable[static_cast<size_t>(*rowIndex)]) ||
        params.lineWidth < 0)
        return std::nullopt;
    PageLayout layout{};
    layout.mode = &kModeTable[static_cast<size_t>(*rowIndex)];
    layout.planeCount = kPlaneCountOf[static_cast<size_t>(layout.mode->inkSet)];
    const bool split = layout.mode->inkSet == kSplitInkSet;
    for (int i = 0; i < layout.planeCount; ++i) {
        // Ink set 6 output planes hold 4-bit codes; the others the host's depth.
        const int bits = split ? kSplitOutputBits : layout.mode->planeEntries[i].bits;
        layout.lineSizes[i] = rowBytes(params.lineWidth, bits) + 1;
        layout.widestLine = std::max(layout.widestLine, layout.lineSizes[i]);
    }
    return layout;
}

void applyPageLayout(OutputContext& context, const PageLayout& layout,
                     const PrintParams& params) noexcept {
    const ModeRow& mode = *layout.mode;
    const bool split = mode.inkSet == kSplitInkSet;
    context.inkSet = mode.inkSet;
    context.levelTableSet = mode.levelTableSet;
    context.planeCount = layout.planeCount;
    context.sourcePlaneCount = kSourcePlaneCountOf[static_cast<size_t>(mode.inkSet)];
    for (int i = 0; i < kMaxPlanes; ++i) {
        PlaneState& plane = context.planes[i];
        plane.bitsShift = i < context.sourcePlaneCount
                              ? shiftOfBits(mode.planeEntries[i].bits) : int16_t{0};
        plane.outBitsShift = split ? kSplitOutputShift : int16_t{0};
        if (i >= layout.planeCount) continue;
        plane.cur = kFreshExtent;
        plane.next = kFreshExtent;
    }
    context.blockHeight = mode.blockHeight;
    context.directMode = params.directFlag == 1;
    context.lineWidth = params.lineWidth;
    context.lastRow = -1;
}

}  // namespace inkband::detail
