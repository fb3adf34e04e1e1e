// Colour separation: RGB to the halftoner coverage of each source plane of a
// print mode, through the mode's colour table (colourtoink.h): the inverse of
// the ink model, with black generation, ink limit, gamut mapping and the
// planes' linearisation. Input is 16-bit sRGB, or pixels of an image's own
// ICC profile through its transform (iccprofiles.h). With a printer's output profile
// the ink amounts come from lcms2 instead of the table; the planes'
// linearisation follows as before. The table is fetched on the first colour
// separated: contents that lay ink amounts of their own (a calibration
// chart, a renderer's halftone) never read or build one.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "host/colour/colourtoink.h"
#include "host/raster/inkrow.h"
#include "host/colour/iccprofiles.h"
#include "modeinfo/inkmodel.h"
#include "modeinfo/modeinfo.h"

namespace inkband::host {

class Separator {
public:
    static constexpr size_t kMaxPlanes = kMaxInkPlanes;

    explicit Separator(const modeinfo::ModeInfo& mode, const SeparationSettings& settings = {},
                       const modeinfo::InkModel& model = modeinfo::InkModel::builtIn(),
                       std::shared_ptr<const OutputProfile> outputProfile = nullptr);

    const SeparationSettings& settings() const { return settings_; }
    // The printer's profile, or null for the built-in model.
    const OutputProfile* outputProfile() const { return outputProfile_.get(); }

    size_t planeCount() const { return tones_.size(); }
    // The halftoning of each source plane: its ranked levels.
    const std::vector<PlaneTone>& tones() const { return tones_; }
    // Each source plane's number of levels.
    std::vector<int> planeSteps() const {
        std::vector<int> steps;
        for (const PlaneTone& tone : tones_) steps.push_back(tone.steps());
        return steps;
    }

    // The coverage of every plane (0 .. kFullInk) for one colour.
    void separate(uint16_t red, uint16_t green, uint16_t blue, std::span<uint16_t> coverage) const;

    // Separates consecutive RGB pixels (3 samples each) into the row from
    // pixel x0 on. White pixels leave the row untouched. `source` converts
    // pixels of an image's embedded profile (embeddedProfileTransform with
    // this separator's output profile); null: they are sRGB.
    void separateRow(std::span<const uint16_t> rgb, int32_t x0, InkRow& row,
                     const PixelTransform* source = nullptr) const;

private:
    void separateThrough(const PixelTransform& transform, std::span<const uint16_t> rgb, size_t x0,
                         InkRow& row) const;
    void fromTable(std::span<const uint16_t> rgb, size_t x0, InkRow& row) const;
    // The mode's table, fetched on first use (threads may share a separator).
    const ColourTable& table() const;

    const modeinfo::ModeInfo mode_;
    const modeinfo::InkModel model_;
    SeparationSettings settings_;
    std::vector<PlaneTone> tones_;
    mutable std::once_flag tableFetched_;
    mutable std::shared_ptr<const ColourTable> table_;  // without an output profile
    std::shared_ptr<const OutputProfile> outputProfile_;
    std::shared_ptr<const PixelTransform> fromSrgb_;  // sRGB to the output profile
    std::shared_ptr<const Linearisation> linearisation_;  // with an output profile
};

}  // namespace inkband::host
