// Colour separation: RGB to the halftoner coverage of each source plane of a
// print mode, through the mode's colour table (colourtable.h): the inverse of
// the ink model, with black generation, ink limit, gamut mapping and the
// planes' linearisation. Input is 16-bit sRGB.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "host/colourtable.h"
#include "host/content.h"
#include "modeinfo/inkmodel.h"
#include "modeinfo/modeinfo.h"

namespace inkband::host {

class Separator {
public:
    static constexpr size_t kMaxPlanes = kMaxInkPlanes;

    explicit Separator(const modeinfo::ModeInfo& mode, const SeparationSettings& settings = {},
                       const modeinfo::InkModel& model = modeinfo::InkModel::builtIn());

    size_t planeCount() const { return tones_.size(); }
    // The halftoning of each source plane: its ranked levels.
    const std::vector<PlaneTone>& tones() const { return tones_; }

    // The coverage of every plane (0 .. kFullInk) for one colour.
    void separate(uint16_t red, uint16_t green, uint16_t blue, std::span<uint16_t> coverage) const;

    // Separates consecutive RGB pixels (3 samples each) into the row from
    // pixel x0 on. White pixels leave the row untouched.
    void separateRow(std::span<const uint16_t> rgb, int32_t x0, InkRow& row) const;

private:
    std::vector<PlaneTone> tones_;
    std::shared_ptr<const ColourTable> table_;
};

}  // namespace inkband::host
