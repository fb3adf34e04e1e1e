// Sizes and figures of decoded pages.
#include <algorithm>
#include <cstdio>

#include "stream/stream.h"

namespace inkband::stream {

// The map keeps its rows sorted by index, so the last key is the lowest row on the page. A plane
// with only rows 0 and 9 is 10 high.
int32_t PlaneImage::height() const {
    return rows.empty() ? 0 : rows.rbegin()->first + 1;
}

size_t PlaneImage::widthBytes() const {
    size_t widest = 0;
    for (const auto& [index, bytes] : rows) widest = std::max(widest, bytes.size());
    return widest;
}

uint8_t PlaneImage::at(int32_t row, size_t index) const {
    const auto found = rows.find(row);
    if (found == rows.end() || index >= found->second.size()) return 0;
    return found->second[index];
}

int32_t Page::height() const {
    int32_t tallest = 0;
    for (const PlaneImage& plane : planes) tallest = std::max(tallest, plane.height());
    return tallest;
}

const PlaneImage* Page::plane(uint8_t letter) const {
    for (const PlaneImage& candidate : planes)
        if (candidate.letter == letter) return &candidate;
    return nullptr;
}

uint64_t Page::rawPlaneBytes() const {
    // Every plane counts the full page height, even when its own rows end sooner: on a page 100
    // rows high, a plane 10 bytes wide with 40 rows still adds 1000. A plane without rows is 0
    // wide and adds nothing. The height is widened first so the products are formed in 64 bits.
    const auto rowsOnPage = static_cast<uint64_t>(height());
    uint64_t total = 0;
    for (const PlaneImage& plane : planes) total += rowsOnPage * plane.widthBytes();
    return total;
}

uint64_t Page::streamBytes() const {
    uint64_t total = 0;
    for (const CommandTally& tally : commands) total += tally.bytes;
    return total;
}

std::string DecodeError::describe() const {
    char where[48];
    std::snprintf(where, sizeof where, "offset %zu (0x%zx): ", offset, offset);
    return where + message;
}

}  // namespace inkband::stream
