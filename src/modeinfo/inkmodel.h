// The ink model: what every ink of the printer puts on white paper, and so
// what any combination of ink amounts looks like. The separation inverts it,
// the preview draws with it, the ten-plane set ranks its levels by it.
//
// The inks, by plane letter (bit 7 set: the light variant of the ink):
//   C cyan, M magenta, Y yellow, K black (the densest, neutral),
//   k light black (a neutral grey ink, L* about 38),
//   H a second, lighter neutral grey ink (L* about 66), the photo grey of
//     the five-ink sets;
//   light variants (ink set 6): the same dye at 30 % of its concentration
//     (Beer-Lambert: its optical density is 0.3 of the full ink's).
// Each ink is described by its colour on white paper at full coverage, as
// CIE L*a*b* (D65 white). The built-in values are an idealised printer; a
// measured one replaces them through a JSON file (see InkModel::fromJson).
//
// The forward model, per linear sRGB channel c: every ink passes a share
// f_c = (its colour's reflectance) / (paper's reflectance) of the light at
// full coverage, and 1 - a (1 - f_c) at coverage a (Murray-Davies); inks on
// top of each other multiply. A printed pixel of output code v on a plane
// of `levels` values has coverage v / (levels - 1), except in the ten-plane
// set (16 levels): there the printer's drop sizes are matched to the codes
// each plane is sent, and the largest code the module's level tables give a
// plane (its "full code": 8 for yellow, 14 for cyan, ...) is a full dot.
// Averaged over a halftoned area, the same formula holds for the mean
// coverages of inks laid independently.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "modeinfo/colourspace.h"
#include "modeinfo/modeinfo.h"

namespace inkband::modeinfo {

using colour::Triple;

inline constexpr uint8_t kLightBit = 0x80;

class InkModel {
public:
    // The built-in model.
    static const InkModel& builtIn();
    // A model from JSON text:
    //   {"paper": [L, a, b],
    //    "inks": {"C": [L, a, b], "lC": [L, a, b], "K": [L, a, b], ...},
    //    "fullCodes": {"C": 14, "lC": 15, ...}}
    // "l" before a letter names its light variant. Inks the text does not
    // name keep their built-in colour. Throws std::runtime_error saying what
    // is wrong.
    static InkModel fromJson(std::string_view text);
    // fromJson of a file's contents; errors name the file.
    static InkModel fromFile(const std::string& path);

    // Paper in linear sRGB reflectance, and its L*a*b*.
    const Triple& paper() const { return paper_; }
    Triple paperLab() const { return colour::linearRgbToLab(paper_); }
    // The share of each linear sRGB channel an ink passes at full coverage
    // (relative to the paper). Throws std::out_of_range for an unknown ink.
    const Triple& filterOf(uint8_t letter) const;
    bool knows(uint8_t letter) const { return filters_.count(letter) != 0; }
    // The colour of an ink at full coverage on the paper.
    Triple labOf(uint8_t letter) const;

    // The coverage of output code `code` on a plane of `levels` values.
    double coverageOfCode(uint8_t letter, int code, int levels) const;

    // Identifies the model's values (for caches of tables built from it).
    const std::string& fingerprint() const { return fingerprint_; }

    // The JSON form of the model (what fromJson reads).
    std::string toJson() const;

private:
    InkModel() = default;
    void setPaper(const Triple& lab);
    void setInk(uint8_t letter, const Triple& lab);
    void updateFingerprint();

    Triple paper_{1, 1, 1};
    std::map<uint8_t, Triple> filters_;
    std::map<uint8_t, int> fullCodes_;  // ten-plane set
    std::string fingerprint_;
};

// The filter of an ink at coverage `coverage` (0 .. 1).
Triple filterAt(const Triple& full, double coverage);
// Optical density of a filter: -log10 of its darkest channel.
double densityOf(const Triple& filter);

// "C", "lC", ... for a plane letter.
std::string inkLabel(uint8_t letter);

// Ink set 6: the codes of the two output planes (the ink and its light
// variant) that source level `level` of source plane `plane` gives under
// level table set `levelTableSet`.
struct SplitCodes {
    uint8_t ink;
    uint8_t light;
};
SplitCodes splitCodes(int levelTableSet, size_t plane, int level);

// What every source level of a mode's source plane deposits: the filter of
// level v (index v), the product of the output planes it is printed on.
std::vector<Triple> sourceLevelFilters(const ModeInfo& mode, size_t plane, const InkModel& model);

}  // namespace inkband::modeinfo
