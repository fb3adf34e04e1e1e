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
// CIE L*a*b* (the JSON says of which white: D50, as instruments and ICC
// profiles measure, or D65, this code's white). The built-in values are an
// idealised printer; a measured one replaces them through a JSON file (see
// InkModel::fromJson).
//
// The forward model is a printer model (printermodel.h) in XYZ D50 with
// n = 1 (printerOf): each solid prints its colour as given, each overprint
// the product of its inks' filters on the paper. In linear sRGB that is,
// per channel c: every ink passes a share f_c = (its colour's reflectance) /
// (paper's reflectance) of the light at full coverage, and 1 - a (1 - f_c)
// at coverage a (Murray-Davies); inks on top of each other multiply. The
// filters are these shares clipped to 0 .. 1 (the separation's search works
// with them): an ink outside sRGB keeps its colour in the printer model,
// which the separation then matches, and only pictures for the screen clip. A printed pixel of output code v on a plane
// of `levels` values has coverage v / (levels - 1), except in the ten-plane
// set (16 levels): there the printer's drop sizes are matched to the codes
// each plane is sent, and the largest code the module's level tables give a
// plane (its "full code": 8 for yellow, 14 for cyan, ...) is a full dot.
// Averaged over a halftoned area, the same formula holds for the mean
// coverages of inks laid independently.
// Dot gain: an ink may have a tone curve, the coverage its drops really give
// at each nominal coverage of a code; without one the two are equal.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modeinfo/colourspace.h"
#include "modeinfo/modeinfo.h"
#include "modeinfo/printermodel.h"

namespace inkband::modeinfo {

using colour::Triple;

inline constexpr uint8_t kLightBit = 0x80;

// A tone curve: points (nominal, effective coverage), both 0 .. 1, nominal
// strictly increasing; straight lines between them, and from (0, 0) and to
// (1, 1) where the points stop short of the ends.
using ToneCurve = std::vector<std::array<double, 2>>;
double toneAt(const ToneCurve& curve, double nominal);

class InkModel {
public:
    // The built-in model.
    static const InkModel& builtIn();
    // A model from JSON text:
    //   {"illuminant": "D50",
    //    "paper": [L, a, b],
    //    "inks": {"C": [L, a, b], "lC": [L, a, b], "K": [L, a, b], ...},
    //    "tone": {"C": [[nominal %, effective %], ...], ...},
    //    "fullCodes": {"C": 14, "lC": 15, ...},
    //    "printer": {"planes": ["C", "M", "Y", "K"], "n": 1.4,
    //                "tone": [[[share %, coverage %], ...], ... per plane],
    //                "primaries": [[X, Y, Z], ... 2^planes, by bit mask]}}
    // "l" before a letter names its light variant. L*a*b* are relative to
    // the illuminant's white, D50 or D65; a file without "illuminant" is
    // D65. Inks the text does not name keep their built-in colour; inks
    // without "tone" have none. "printer" is a measured printer's model
    // (printermodel.h; XYZ D50, Y of white 100), which the separation then
    // matches. Throws std::runtime_error saying what is wrong.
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
    // The colour of an ink at full coverage on the paper, as given.
    Triple labOf(uint8_t letter) const;

    // The coverage of output code `code` on a plane of `levels` values
    // (through the ink's tone curve).
    double coverageOfCode(uint8_t letter, int code, int levels) const;
    // The same before the tone curve: the share of a full dot the code is.
    double nominalCoverageOfCode(uint8_t letter, int code, int levels) const;
    // The coverage an ink gives at nominal coverage `nominal`: its tone
    // curve's, or `nominal` itself.
    double toned(uint8_t letter, double nominal) const;
    const std::map<uint8_t, ToneCurve>& tones() const { return tones_; }

    // What reading the model found worth telling: inks lighter than the
    // paper (no ink lightens it: a reading of the wrong patch, or of a
    // paper other than the inks').
    const std::vector<std::string>& warnings() const { return warnings_; }

    // This model with paper (linear sRGB reflectance), ink filters and tone
    // curves replaced by those given (a fit's result); the rest kept.
    InkModel refitted(const Triple& paper, const std::map<uint8_t, Triple>& filters,
                      const std::map<uint8_t, ToneCurve>& tones) const;

    // The measured printer's model, when the model has one (a fit's result):
    // what the separation's amounts are matched to.
    const PrinterModel* printer() const { return printer_.get(); }
    InkModel withPrinter(PrinterModel printer) const;

    // The model as a printer model of the planes `letters` (1 .. 6 inks it
    // knows; throws std::out_of_range otherwise): the measured printer
    // where it describes those very planes by their own codes, else the
    // inks' own (see above; tones from the tone curves).
    PrinterModel printerOf(std::span<const uint8_t> letters) const;
    // Whether the filter of an ink is its colour as given clipped (outside
    // sRGB, or lighter than the paper): the filters then only approach the
    // inks' printer model.
    bool clipsInk(uint8_t letter) const { return shares_.at(letter) != filterOf(letter); }

    // Identifies the model's values (for caches of tables built from it).
    const std::string& fingerprint() const { return fingerprint_; }

    // The JSON form of the model (what fromJson reads), in D50 L*a*b*.
    std::string toJson() const;

private:
    InkModel() = default;
    void setPaper(const Triple& lab);
    void setInk(uint8_t letter, const Triple& lab);
    void tellIfLighterThanPaper(uint8_t letter);
    void updateFingerprint();

    Triple paper_{1, 1, 1};
    Triple paperLab_{100, 0, 0};          // as given (D65)
    std::map<uint8_t, Triple> filters_;  // clipped to 0 .. 1
    std::map<uint8_t, Triple> shares_;   // unclipped: the colour as given
    std::map<uint8_t, Triple> inkLabs_;   // as given (D65), drawn or not
    std::map<uint8_t, ToneCurve> tones_;
    std::vector<std::string> warnings_;
    std::map<uint8_t, int> fullCodes_;  // ten-plane set
    std::shared_ptr<const PrinterModel> printer_;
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

// The nominal coverages strictly between none and a full dot that a mode
// prints each of its output inks at, rising: where its tone curves matter.
std::map<uint8_t, std::vector<double>> partialCoverages(const ModeInfo& mode, const InkModel& model);

}  // namespace inkband::modeinfo
