// A printer as measured: what any mix of its planes prints, in CIE XYZ (D50,
// Y of the perfect white 1), as an instrument reads it.
//
// The model is the Yule-Nielsen modified Neugebauer model: an area halftoned
// with every plane at its effective coverage is a mix of the Neugebauer
// primaries (the paper, each plane's solid, every overprint of solids), each
// weighted by the share of the area it covers when planes are laid
// independently (Demichel's weights), mixed in XYZ^(1/n):
//   XYZ = (sum_k w_k P_k^(1/n))^n.
// A plane's input is its share of a full dot, the mean of its codes over the
// area as a share of the largest (what its halftone lays); its tone response
// (a rising curve through as many points as the chart's ramp has steps)
// gives the effective coverage. With n = 1 and every overprint the product
// of its solids' reflectances over the paper's, the model is the
// multiplicative one of the built-in ink model.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "modeinfo/colourspace.h"

namespace inkband::modeinfo {

using colour::Triple;

class PrinterModel {
public:
    // Points (share of a full dot, effective coverage), shares rising,
    // between (0, 0) and (1, 1).
    using Tone = std::vector<std::array<double, 2>>;

    // The source levels a plane's shares step through, lowest first: share
    // k / (size - 1) prints level k of the list, a share between two mixes
    // their halftone (the chart's ranking of the levels, which a model fitted
    // later may rank otherwise).
    using Levels = std::vector<uint8_t>;

    // `letters` are the planes in their order; primaries are indexed by the
    // bit mask of the planes inked (bit p: plane p), 0 the paper. `levels`:
    // one list per plane, or none when shares are the separation's own.
    PrinterModel(std::vector<uint8_t> letters, std::vector<Triple> primaries, std::vector<Tone> tones, double n,
                 std::vector<Levels> levels = {});

    const std::vector<uint8_t>& letters() const { return letters_; }
    size_t planes() const { return letters_.size(); }
    const std::vector<Triple>& primaries() const { return primaries_; }
    const std::vector<Tone>& tones() const { return tones_; }
    double n() const { return n_; }
    const Triple& paper() const { return primaries_[0]; }
    const std::vector<Levels>& levels() const { return levels_; }

    // The share of plane p where a halftone mixes source level `lower` with
    // `upper` at `mix` (0 .. 1) of the upper; a level the list lacks counts
    // as its nearest listed one. Without lists, `ownShare`.
    double shareOf(size_t plane, uint8_t lower, uint8_t upper, double mix, double ownShare) const;

    // XYZ at each plane's share of a full dot (0 .. 1).
    Triple xyz(std::span<const double> shares) const;
    // L*a*b* (D50) relative to the paper: the paper is the white (relative
    // colorimetric, scaled in XYZ as ICC profiles' media-relative colour).
    Triple relativeLab(std::span<const double> shares) const;
    Triple absoluteLab(std::span<const double> shares) const;

    // The effective coverage of plane p at share `share`.
    double coverage(size_t plane, double share) const;

private:
    std::vector<uint8_t> letters_;
    std::vector<Triple> primaries_;
    std::vector<Tone> tones_;
    double n_;
    std::vector<Levels> levels_;
    std::vector<Triple> rooted_;  // each primary to the power 1/n
};

}  // namespace inkband::modeinfo
