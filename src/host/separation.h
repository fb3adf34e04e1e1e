// Colour separation: RGB to the coverage of each ink of a print mode.
//
// The model, deliberately simple and replaceable:
//   - c, m, y = 1 - R, 1 - G, 1 - B on the device values (0 .. 1);
//   - the grey component g = min(c, m, y) goes to the black inks (grey
//     component replacement, `greyReplacement` = 1 moves all of it) and is
//     taken out of c, m and y;
//   - the black inks are K (darkness 1), k, a light black (0.5) and H, a
//     lighter grey ink (0.25). A grey of darkness d is laid down lightest
//     ink first: each ink takes min(1, what is left / its darkness) and the
//     rest goes to the next darker ink, so highlights are printed with light
//     inks and only deep shadows use K. Ink sets without K can move only
//     as much grey as their light inks hold; the rest stays in c, m and y;
//   - an ink set without colour inks (K alone) prints the darkness 1 - luma.
// Values are not linearised for any paper: coverage is proportional to the
// device value.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "host/content.h"
#include "modeinfo/modeinfo.h"

namespace inkband::host {

enum class Ink : uint8_t { Cyan, Magenta, Yellow, Black, LightBlack, Grey };

// The inks of a mode's source planes, in the order the host delivers them.
std::vector<Ink> sourceInks(const modeinfo::ModeInfo& mode);

class Separator {
public:
    static constexpr size_t kMaxPlanes = 6;

    explicit Separator(std::vector<Ink> inks, double greyReplacement = 1.0);

    const std::vector<Ink>& inks() const { return inks_; }

    // The coverage of every plane (0 .. kFullInk) for one colour.
    void separate(uint16_t red, uint16_t green, uint16_t blue, std::span<uint16_t> coverage) const;

    // Separates consecutive RGB pixels (3 samples each) into the row from
    // pixel x0 on. White pixels leave the row untouched.
    void separateRow(std::span<const uint16_t> rgb, int32_t x0, InkRow& row) const;

private:
    struct BlackInk {
        size_t plane;
        float darkness;
    };
    static constexpr size_t kNoPlane = ~size_t{0};

    void layBlack(float darkness, std::span<float> amounts) const;

    std::vector<Ink> inks_;
    float greyReplacement_;
    std::array<size_t, 3> colourPlanes_{kNoPlane, kNoPlane, kNoPlane};  // C, M, Y
    std::vector<BlackInk> blacks_;  // lightest first
    float blackCapacity_ = 0;       // darkness of all black inks at full coverage
};

}  // namespace inkband::host
