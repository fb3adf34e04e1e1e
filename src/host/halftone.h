// Halftoning: a plane's coverage rows to level numbers 0 .. levels-1, and the
// packing of level numbers into the module's row format.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace inkband::host {

enum class Dither {
    ErrorDiffusion,  // serpentine Floyd-Steinberg, multi-level
    Ordered,         // 16 x 16 Bayer matrix, shifted per plane
};

// "fs" or "ordered".
std::optional<Dither> parseDither(std::string_view name);

// One plane of a page, halftoned row after row. Coverage 0 always gives
// level 0 and kFullInk the top level, and neither passes error on: paper
// stays white next to ink and solids stay solid.
class Halftoner {
public:
    // `plane` decorrelates the planes' patterns. `codes`, when given (one
    // per level), is what each level is written as: the source levels of a
    // plane whose levels are ranked by the ink they deposit.
    Halftoner(Dither dither, int levels, int32_t width, int plane = 0, std::vector<uint8_t> codes = {});

    int levels() const { return top_ + 1; }

    // Forgets the error carried from the previous page.
    void startPage();
    // Row y of the page (rows come in order: errors flow down the page).
    // `levels` receives one level number per pixel.
    void halftone(int32_t y, std::span<const uint16_t> coverage, std::span<uint8_t> levels);
    // A row without ink: all level 0, nothing to compute.
    void passBlankRow();

private:
    void diffuse(int32_t y, std::span<const uint16_t> coverage, std::span<uint8_t> levels);
    void order(int32_t y, std::span<const uint16_t> coverage, std::span<uint8_t> levels) const;
    // Coverage in levels, 16 fractional bits: kFullInk is exactly top_ << 16.
    int32_t scaled(uint16_t coverage) const {
        return static_cast<int32_t>((uint64_t{coverage} * scale_) >> 16);
    }

    Dither dither_;
    int32_t top_;
    uint64_t scale_;
    int32_t width_;
    int32_t shiftX_, shiftY_;
    uint32_t seed_;
    std::vector<int32_t> errorHere_, errorBelow_;  // width + 2: one guard cell per side
    std::vector<uint8_t> codes_;                   // empty: levels are written as they are
};

// Bytes of a row of `pixels` pixels at `bits` per pixel.
size_t packedBytes(int32_t pixels, int bits);

// Packs level numbers (each below 1 << bits) at `bits` per pixel (1, 2 or 4),
// most significant bits first, into packedBytes(levels.size(), bits) bytes of
// `packed`. Returns whether any level is non-zero.
bool packRow(std::span<const uint8_t> levels, int bits, std::span<uint8_t> packed);

}  // namespace inkband::host
