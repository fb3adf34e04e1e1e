/*
 * Predicts the colour that a mix of ink planes prints, from measured primaries and one tone curve
 * per plane. The constructor checks the tables against each other and stores the primaries to the
 * power 1/n, so that xyz() only has to weight and sum them. Shares pass through coverage() to
 * become area fractions, xyz() mixes the primaries by those fractions, and the two Lab methods
 * convert its result. shareOf() serves the step before: it turns a halftone of two source levels
 * into a share.
 */
#include "modeinfo/printermodel.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace inkband::modeinfo {
namespace {

// D50 white, Y = 1: the white relative colour is scaled to.
constexpr Triple kWhiteD50{0.96422, 1.0, 0.82521};
// Keeps a primary's channels positive for the power of 1/n.
constexpr double kLeast = 1e-6;

}  // namespace

PrinterModel::PrinterModel(std::vector<uint8_t> letters, std::vector<Triple> primaries, std::vector<Tone> tones,
                           double n, std::vector<Levels> levels)
    : letters_(std::move(letters)), primaries_(std::move(primaries)), tones_(std::move(tones)), n_(n),
      levels_(std::move(levels)) {
    // Six is also the size of the covered array in xyz().
    if (letters_.empty() || letters_.size() > 6) throw std::invalid_argument("a printer model of 1 to 6 planes");
    if (primaries_.size() != size_t{1} << letters_.size())
        throw std::invalid_argument("a printer model needs a primary for every overprint of its planes");
    if (tones_.size() != letters_.size()) throw std::invalid_argument("a printer model needs a tone per plane");
    // Stated as a negated range so that a NaN is refused too.
    if (!(n_ >= 0.1 && n_ <= 20)) throw std::invalid_argument("a printer model's n lies in 0.1 .. 20");
    if (!levels_.empty() && (levels_.size() != letters_.size() ||
                             std::ranges::any_of(levels_, [](const Levels& list) { return list.size() < 2; })))
        throw std::invalid_argument("a printer model's levels list two or more levels for every plane");
    for (const Triple& primary : primaries_) {
        Triple& rooted = rooted_.emplace_back();
        // With n = 1 the mix is linear and needs no floor: a black solid stays black.
        for (size_t c = 0; c < 3; ++c)
            rooted[c] = n_ == 1 ? std::max(primary[c], 0.0) : std::pow(std::max(primary[c], kLeast), 1 / n_);
    }
}

double PrinterModel::coverage(size_t plane, double share) const {
    share = std::clamp(share, 0.0, 1.0);
    const Tone& tone = tones_[plane];
    double x0 = 0, y0 = 0;
    for (const auto& [x, y] : tone) {
        // With the single point (0.5, 0.7), share 0.25 gives 0.25 * 0.7 / 0.5 = 0.35. A point at
        // the previous x returns its y, which avoids a division by zero.
        if (share <= x) return x > x0 ? y0 + (share - x0) * (y - y0) / (x - x0) : y;
        x0 = x, y0 = y;
    }
    // Past the last point the curve runs straight to (1, 1): share 0.75 gives 0.7 + 0.25 * 0.3 /
    // 0.5 = 0.85. An empty tone returns the share itself.
    return x0 < 1 ? y0 + (share - x0) * (1 - y0) / (1 - x0) : y0;
}

double PrinterModel::shareOf(size_t plane, uint8_t lower, uint8_t upper, double mix, double ownShare) const {
    if (levels_.empty()) return ownShare;
    const Levels& list = levels_[plane];
    const auto indexOf = [&](uint8_t level) {
        const auto nearest = std::ranges::min_element(list, {}, [&](uint8_t listed) { return std::abs(listed - level); });
        return double(nearest - list.begin());
    };
    const double from = indexOf(lower), to = indexOf(upper);
    // In the list {0, 2, 5}, levels 2 and 5 at mix 0.5 give (1 + 0.5 * 1) / 2 = 0.75.
    return (from + mix * (to - from)) / double(list.size() - 1);
}

Triple PrinterModel::xyz(std::span<const double> shares) const {
    const size_t planes = letters_.size();
    double covered[6];
    for (size_t p = 0; p < planes; ++p) covered[p] = coverage(p, p < shares.size() ? shares[p] : 0.0);
    Triple sum{};
    for (size_t corner = 0; corner < primaries_.size(); ++corner) {
        double weight = 1;
        // Coverages 0.5 and 0.25 weight corners 0 to 3 by 0.375, 0.375, 0.125 and 0.125, which sum
        // to 1.
        for (size_t p = 0; p < planes && weight > 0; ++p) weight *= (corner >> p) & 1 ? covered[p] : 1 - covered[p];
        if (weight <= 0) continue;
        for (size_t c = 0; c < 3; ++c) sum[c] += weight * rooted_[corner][c];
    }
    for (double& c : sum) c = std::pow(c, n_);
    return sum;
}

Triple PrinterModel::absoluteLab(std::span<const double> shares) const { return colour::xyzD50ToLabD50(xyz(shares)); }

Triple PrinterModel::relativeLab(std::span<const double> shares) const {
    const Triple colour = xyz(shares);
    const Triple& white = paper();
    // Scaling each channel by the paper's takes the paper itself to kWhiteD50.
    return colour::xyzD50ToLabD50({colour[0] * kWhiteD50[0] / white[0], colour[1] * kWhiteD50[1] / white[1],
                                   colour[2] * kWhiteD50[2] / white[2]});
}

}  // namespace inkband::modeinfo
