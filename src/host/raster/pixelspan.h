// A run of a row's pixels, for the stages that visit only where ink is.
#pragma once

#include <algorithm>
#include <cstdint>

namespace inkband::host {

// The pixels [first, end) of a row; empty when first >= end.
struct PixelSpan {
    int32_t first = 0;
    int32_t end = 0;
    bool empty() const { return first >= end; }
};

// The smallest span holding both.
inline PixelSpan unite(PixelSpan a, PixelSpan b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.first, b.first), std::max(a.end, b.end)};
}

}  // namespace inkband::host
