#include "host/colour/colourtoink.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <thread>

#include "host/colour/linearsolve.h"

namespace inkband::host {
namespace {

constexpr double kFloor = 1e-7;               // darkest reflectance the solver tells apart
constexpr double kGamutTolerance = 0.5;       // CIE76 between asked and printed: still printable
constexpr double kNeutralBlackTolerance = 0.1;  // CIE76: black-point compensation's black prints neutral
constexpr double kKnee = 0.9;                 // perceptual: chroma compressed above this share
constexpr double kBlackKnee = 10.0;           // perceptual: L* above the black point kept as it is
// Black-point compensation: the knee ends at this multiple of the black
// point's L*, where the darkest greys print at 60 % of their slope (scaling
// luminance linearly, instead, would lift the mid-tones by over 2 L* for a
// black of L* 6), and at least kBlackKnee above it.
constexpr double kCompensationKnee = 5.0;
constexpr double kNeutralShare = 0.85;        // a neutral ink takes at most this share of its density
constexpr double kLightInkSharpness = 3;      // how late the denser neutral inks come in (lightInkShare)
constexpr int kNeutralSamples = 1024;
// Each halving of a search below solves the inks of a colour, and the table
// solves every entry: 14 halvings place an edge within 2^-14 of the range
// searched, for gamut rays under 0.01 CIELAB units.
constexpr int kGamutEdgeSteps = 14;
constexpr int kNeutralEdgeSteps = 14;
constexpr int kNeutralTries = 9;
// The neutral density tried at most when the one asked for does not print:
// darker than any ink set prints, so the tries span every printable grey.
constexpr double kDeepestNeutralTry = 3.0;
// With a dense black ink, three solids' worth of ink is the default limit:
// the darkest neutrals print with black and some of each colour ink.
constexpr double kInkLimitWithBlack = 3.0;
// A neutral ink of solid density below this is a light one (light black,
// grey): it prints highlights smoothly, where a full black's dots show.
constexpr double kLightNeutralDensity = 1.5;
// Black generation ramps in over the grey component (the share of all three
// colour inks a colour takes): from the highlights when a light neutral ink
// prints them, from the quarter tones otherwise, fully from near the solid.
constexpr double kGreyStartWithLightInk = 0.02, kGreyStartWithoutLightInk = 0.25;
constexpr double kGreyFull = 0.9;
// Newton's method on the log of the colour inks' filters: it converges in a
// few steps where it can; the cap ends a search that cannot (a colour
// beyond the inks), and the residual below which a match is exact.
constexpr int kMatchIterations = 40;
constexpr double kMatchResidual = 1e-6;
// The largest change of an ink amount in one step: the filters are far from
// linear over a whole amount, so longer steps overshoot and oscillate.
constexpr double kMatchStepLimit = 0.3;
constexpr double kFocusLightness = 50;
// Spread of a colour's densities (most less least of its three channels)
// up to which it lays its neutral density as a grey does, and from which it
// lays it darkest ink first.
constexpr double kGreySpread = 0.1, kColourSpread = 0.5;        // gamut mapping moves colours towards this grey
// Spread up to which a colour counts as neutral and prints all of its grey
// component with the neutral inks, whatever its lightness (a neutral ink's
// dots alone are far quieter than three colour inks' that do not cancel
// within a spot), and from which black generation follows the grey
// component alone; skin tones and sky (spread near 0.5) lie well beyond.
constexpr double kNeutralSpread = 0.04, kNearNeutralSpread = 0.2;

struct IntentName {
    Intent intent;
    std::string_view name;
};
constexpr IntentName kIntents[] = {
    {Intent::Perceptual, "perceptual"},
    {Intent::RelativeColorimetric, "relative"},
    {Intent::Saturation, "saturation"},
    {Intent::AbsoluteColorimetric, "absolute"},
};

double smoothstep(double edge0, double edge1, double x) {
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

int colourIndex(uint8_t letter) {
    switch (letter) {
        case 'C': return 0;
        case 'M': return 1;
        case 'Y': return 2;
        default: return -1;
    }
}

double logOf(double value) { return std::log(std::max(value, kFloor)); }

// Solves the 3 x 3 system m x = v (Cramer's rule); false when singular.
bool solve3(const double (&m)[3][3], const double (&v)[3], double (&x)[3]) {
    auto det = [](const double (&a)[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det(m);
    if (std::abs(d) < 1e-12) return false;
    for (int col = 0; col < 3; ++col) {
        double replaced[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) replaced[r][c] = c == col ? v[r] : m[r][c];
        x[col] = det(replaced) / d;
    }
    return true;
}

// The part of its cap (x: the density left, in caps) a lighter neutral ink
// takes: all of it while x is small, saturating smoothly towards the cap.
// The denser inks print what is left, about x^(n+1)/n of a cap for small x:
// next to none in the light greys, which tanh (x^3/3) dotted with black.
double lightInkShare(double x) {
    constexpr double n = kLightInkSharpness;
    return x / std::pow(1 + std::pow(x, n), 1 / n);
}

// Lightness lifted onto a black point of L* `black` by a smooth knee that
// ends at L* `top` (at least twice `black`, so lightness keeps rising): 0
// prints as the black point, `top` and above as they are.
double liftedLightness(double lightness, double black, double top) {
    if (lightness >= top) return lightness;
    const double u = 1 - lightness / top;
    return lightness + black * u * u;
}

double defaultInkLimit(const std::vector<PlaneTone>& tones) {
    // With a dense black ink, three solids' worth; without it the darkest
    // neutral needs every ink.
    const bool hasBlack = std::ranges::any_of(tones, [](const PlaneTone& tone) { return tone.letter() == 'K'; });
    return hasBlack ? kInkLimitWithBlack : double(tones.size());
}

}  // namespace

std::optional<Intent> parseIntent(std::string_view name) {
    for (const IntentName& entry : kIntents)
        if (entry.name == name) return entry.intent;
    return std::nullopt;
}

std::string_view intentName(Intent intent) {
    for (const IntentName& entry : kIntents)
        if (entry.intent == intent) return entry.name;
    return "?";
}

namespace {

// Whether a printer model describes the mode's source planes: one colorant
// per plane, of the same ink (a light+dark pair by its dark ink).
bool printsPlanesOf(const modeinfo::PrinterModel& printer, const std::vector<PlaneTone>& tones) {
    if (printer.planes() != tones.size()) return false;
    for (size_t p = 0; p < printer.planes(); ++p)
        if (printer.letters()[p] != tones[p].letter()) return false;
    return true;
}

std::vector<uint8_t> planeLetters(const std::vector<PlaneTone>& tones) {
    std::vector<uint8_t> letters;
    for (const PlaneTone& tone : tones) letters.push_back(tone.letter());
    return letters;
}

// Whether the model's filters clip an ink the mode prints on a plane of its
// own (the ten-plane set's pairs have no printer model of the inks).
bool clipsInkOfPlanes(const modeinfo::ModeInfo& mode, const modeinfo::InkModel& model) {
    if (mode.outputPlanes.size() != mode.sourcePlanes.size()) return false;
    return std::ranges::any_of(mode.outputPlanes,
                               [&](const modeinfo::OutputPlane& plane) { return model.clipsInk(plane.letter); });
}

}  // namespace

InkSolver::InkSolver(const modeinfo::ModeInfo& mode, const modeinfo::InkModel& model,
                     const SeparationSettings& settings)
    : settings_(settings), paper_(model.paper()), greyOnly_(mode.printsGrey()) {
    if (mode.sourcePlanes.empty() || mode.sourcePlanes.size() > kMaxInkPlanes)
        throw std::invalid_argument("a separation needs 1 to 6 source planes");
    int colours = 0;
    for (size_t p = 0; p < mode.sourcePlanes.size(); ++p) {
        tones_.emplace_back(mode, p, model);
        const uint8_t letter = tones_.back().letter();
        if (const int index = colourIndex(letter); index >= 0) {
            colourPlanes_[size_t(index)] = p;
            ++colours;
        } else if (isNeutralInk(letter)) {
            neutrals_.push_back(p);
        } else {
            throw std::invalid_argument("mode " + mode.name() + " has a plane of unknown ink");
        }
    }
    if (colours != 0 && colours != 3) throw std::invalid_argument("mode " + mode.name() + " lacks a colour ink");
    hasColour_ = colours == 3;
    if (const modeinfo::PrinterModel* printer = model.printer(); printer != nullptr && printsPlanesOf(*printer, tones_)) {
        printer_ = *printer;
        measured_ = true;
    } else if (clipsInkOfPlanes(mode, model)) {
        // The filters clip an ink's colour: the amounts they find are moved
        // to what the inks' own printer model prints.
        printer_ = model.printerOf(planeLetters(tones_));
    }
    std::ranges::sort(neutrals_, {}, [&](size_t p) { return tones_[p].solidDensity(); });
    // Density to amount of each neutral ink, from its amounts sampled finely.
    for (size_t p : neutrals_) {
        std::vector<double> densities(kNeutralSamples + 1);
        for (int i = 0; i <= kNeutralSamples; ++i)
            densities[size_t(i)] = modeinfo::densityOf(tones_[p].filterOf(double(i) / kNeutralSamples));
        neutralTables_.push_back(std::move(densities));
    }
    // Black generation starts in the highlights when a light neutral ink can
    // print them, in the quarter tones otherwise.
    const bool lightNeutral = !neutrals_.empty() && tones_[neutrals_.front()].solidDensity() < kLightNeutralDensity;
    greyStart_ = lightNeutral ? kGreyStartWithLightInk : kGreyStartWithoutLightInk;
    greyFull_ = kGreyFull;
    inkLimit_ = settings.inkLimit > 0 ? settings.inkLimit : defaultInkLimit(tones_);
    InkAmounts black{};
    solve({0, 0, 0}, black);
    blackLightness_ = colour::linearRgbToLab(filterOf(black))[0];
    if (compensatesBlackPoint()) compensatedBlack_ = darkestPrintedGrey();
}

Triple InkSolver::filterOf(const InkAmounts& amounts) const {
    Triple filter{1, 1, 1};
    for (size_t p = 0; p < tones_.size(); ++p) {
        if (amounts[p] <= 0) continue;
        const Triple f = tones_[p].filterOf(amounts[p]);
        for (size_t c = 0; c < 3; ++c) filter[c] *= f[c];
    }
    return filter;
}

Triple InkSolver::relativeLab(const InkAmounts& amounts) const {
    if (printer_) return printer_->relativeLab(sharesOf(amounts));
    return colour::labD65ToD50(colour::linearRgbToLab(filterOf(amounts)));
}

Triple InkSolver::print(const InkAmounts& amounts) const {
    const Triple filter = filterOf(amounts);
    return {filter[0] * paper_[0], filter[1] * paper_[1], filter[2] * paper_[2]};
}

Triple InkSolver::printedLab(const InkAmounts& amounts) const {
    if (printer_) return printer_->relativeLab(sharesOf(amounts));
    return colour::labD65ToD50(colour::linearRgbToLab(filterOf(amounts)));
}

double InkSolver::neutralAmount(size_t index, double density) const {
    const std::vector<double>& table = neutralTables_[index];
    if (density <= 0) return 0;
    const auto above = std::ranges::lower_bound(table, density);
    if (above == table.end()) return 1;
    const size_t i = size_t(above - table.begin());
    if (i == 0) return 0;
    const double t = (density - table[i - 1]) / std::max(table[i] - table[i - 1], 1e-12);
    return (double(i - 1) + t) / kNeutralSamples;
}

Triple InkSolver::layNeutrals(double density, double lightShare, InkAmounts& amounts) const {
    double left = density;
    for (size_t i = 0; i < neutrals_.size(); ++i) {
        const size_t plane = neutrals_[i];
        const double solid = tones_[plane].solidDensity();
        double taken = std::min(left, solid);
        if (i + 1 < neutrals_.size()) {
            const double cap = kNeutralShare * solid * lightShare;
            taken = cap > kFloor ? cap * lightInkShare(left / cap) : 0.0;
        }
        amounts[plane] = neutralAmount(i, taken);
        left -= taken;
    }
    Triple filter{1, 1, 1};
    for (size_t plane : neutrals_) {
        const Triple f = tones_[plane].filterOf(amounts[plane]);
        for (size_t c = 0; c < 3; ++c) filter[c] *= f[c];
    }
    return filter;
}

bool InkSolver::matchColour(const Triple& target, const Triple& neutral, InkAmounts& amounts) const {
    // Residual: log of what the inks pass against log of what is wanted. Each
    // column of the Jacobian moves one ink, so the other inks' filters are
    // kept from the current amounts; the product is formed in the same order
    // either way, so the result does not depend on which were kept.
    const double wanted[3] = {logOf(target[0]), logOf(target[1]), logOf(target[2])};
    auto residual = [&](const std::array<Triple, 3>& inks, double (&out)[3]) {
        Triple filter = neutral;
        for (const Triple& f : inks)
            for (size_t ch = 0; ch < 3; ++ch) filter[ch] *= f[ch];
        double worst = 0;
        for (size_t ch = 0; ch < 3; ++ch) {
            out[ch] = logOf(filter[ch]) - wanted[ch];
            worst = std::max(worst, std::abs(out[ch]));
        }
        return worst;
    };
    auto inkFilter = [&](size_t c, double amount) { return tones_[colourPlanes_[c]].filterOf(amount); };
    for (size_t c = 0; c < 3; ++c) amounts[colourPlanes_[c]] = 0;
    constexpr double kStep = 1e-4;
    for (int iteration = 0; iteration < kMatchIterations; ++iteration) {
        std::array<Triple, 3> inks;
        for (size_t c = 0; c < 3; ++c) inks[c] = inkFilter(c, amounts[colourPlanes_[c]]);
        double f[3];
        if (residual(inks, f) < kMatchResidual) return true;
        double jacobian[3][3];
        for (size_t c = 0; c < 3; ++c) {
            const double a = amounts[colourPlanes_[c]];
            const double h = a + kStep <= 1 ? kStep : -kStep;
            std::array<Triple, 3> moved = inks;
            moved[c] = inkFilter(c, a + h);
            double g[3];
            residual(moved, g);
            for (size_t ch = 0; ch < 3; ++ch) jacobian[ch][c] = (g[ch] - f[ch]) / h;
        }
        const double minus[3] = {-f[0], -f[1], -f[2]};
        double delta[3];
        if (!solve3(jacobian, minus, delta)) {
            // The neutral inks already pass nothing: no colour ink helps.
            for (size_t c = 0; c < 3; ++c) {
                amounts[colourPlanes_[c]] = 0;
                inks[c] = inkFilter(c, 0);
            }
            return residual(inks, f) < kMatchResidual;
        }
        double largest = std::max({std::abs(delta[0]), std::abs(delta[1]), std::abs(delta[2])});
        const double damping = largest > kMatchStepLimit ? kMatchStepLimit / largest : 1.0;
        bool moved = false;
        for (size_t c = 0; c < 3; ++c) {
            double& a = amounts[colourPlanes_[c]];
            const double next = std::clamp(a + damping * delta[c], 0.0, 1.0);
            moved |= std::abs(next - a) > 1e-9;
            a = next;
        }
        if (!moved) return false;
    }
    return false;
}

double InkSolver::coverage(const InkAmounts& amounts) const {
    double total = 0;
    for (size_t p = 0; p < tones_.size(); ++p)
        total += tones_[p].positionOf(amounts[p]) / double(tones_[p].steps() - 1);
    return total;
}

bool InkSolver::solve(const Triple& relative, InkAmounts& amounts) const {
    amounts.fill(0);
    Triple target;
    for (size_t c = 0; c < 3; ++c) target[c] = std::clamp(relative[c], kFloor, 2.0);
    if (!hasColour_) {
        // Neutral inks alone print the colour's luminance.
        layNeutrals(-std::log10(std::clamp(colour::luminance(target), kFloor, 1.0)), 1.0, amounts);
    } else {
        // The grey component: how much of all three colour inks the colour
        // would take without neutral inks.
        matchColour(target, {1, 1, 1}, amounts);
        const double common = std::min({amounts[colourPlanes_[0]], amounts[colourPlanes_[1]], amounts[colourPlanes_[2]]});
        // Greys lay their neutral density lightest ink first (no grain from
        // dark dots in light tones); saturated colours, whose colour inks
        // take most of the ink limit, lay it darkest first, so that a dark
        // saturated colour keeps room for its colour inks. The share moves
        // smoothly with the colour's chroma (the spread of its densities).
        const double spread = std::log10(std::max({target[0], target[1], target[2]}) /
                                         std::min({target[0], target[1], target[2]}));
        const double lightShare = 1 - smoothstep(kGreySpread, kColourSpread, spread);
        const double grey = -std::log10(std::clamp(std::max({target[0], target[1], target[2]}), kFloor, 1.0));
        // Greyscale modes print every grey with the neutral inks, their colour
        // inks only balancing the neutral inks' tint.
        const double neutral = greyOnly_ ? grey : settings_.blackGeneration * grey * blackShare(common, spread);
        // Where the colour inks cannot make up for the neutral ones (or the
        // ink limit forbids it), the printable share of neutral ink closest
        // to the one asked for.
        auto printsWith = [&](double density, InkAmounts& out) {
            return matchColour(target, layNeutrals(density, lightShare, out), out) && coverage(out) <= inkLimit_ + 1e-9;
        };
        if (!printsWith(neutral, amounts)) {
            const InkAmounts closest = amounts;
            std::array<double, kNeutralTries> tries{};
            for (int j = 0; j < kNeutralTries; ++j) tries[size_t(j)] = std::min(grey, kDeepestNeutralTry) * j / (kNeutralTries - 1);
            std::ranges::stable_sort(tries, {}, [&](double d) { return std::abs(d - neutral); });
            const double* found = std::ranges::find_if(tries, [&](double d) { return printsWith(d, amounts); });
            if (found == tries.end()) {
                amounts = closest;
            } else {
                // Close in on the edge of what prints, towards the share asked for.
                double good = *found, bad = neutral;
                InkAmounts trial{};
                for (int i = 0; i < kNeutralEdgeSteps; ++i) {
                    const double middle = (good + bad) / 2;
                    if (printsWith(middle, trial)) good = middle;
                    else bad = middle;
                }
                printsWith(good, amounts);
            }
        }
    }
    const Triple printed = filterOf(amounts);
    const Triple asked = colour::linearRgbToLab(target), got = colour::linearRgbToLab(printed);
    const double difference = std::hypot(asked[0] - got[0], asked[1] - got[1], asked[2] - got[2]);
    return difference <= kGamutTolerance && coverage(amounts) <= inkLimit_ + 1e-9;
}

double InkSolver::blackShare(double common, double spread) const {
    const double byGreyComponent = smoothstep(greyStart_, greyFull_, common);
    // A measured printer's model is fitted to a chart that holds few greys
    // of black ink balanced by a little colour: greys moved onto the black
    // print farther from what the fit claims (newsprint-like dot gain, 200
    // patches: 0.82 dE00 off its held-out median, against 0.72), so there
    // black generation keeps to the grey component.
    if (measured_) return byGreyComponent;
    const double byNeutrality = 1 - smoothstep(kNeutralSpread, kNearNeutralSpread, spread);
    return std::max(byGreyComponent, byNeutrality);
}

bool InkSolver::printable(const Triple& lab, InkAmounts& amounts) const {
    const Triple rgb = colour::labToLinearRgb(lab);
    if (std::ranges::any_of(rgb, [](double v) { return v < -1e-9; })) return false;
    return solve(rgb, amounts);
}

double InkSolver::farthest(const HueRay& ray, double upTo) const {
    InkAmounts scratch{};
    return farthestInside(ray, upTo, kGamutEdgeSteps, [&](const Triple& lab) { return printable(lab, scratch); });
}

Triple InkSolver::mapIntoGamut(const Triple& lab) const {
    Triple lch = colour::labToLch(lab);
    const double black = blackLightness_;
    // Colours move towards a mid grey at their own hue angle.
    const double focus = std::max(kFocusLightness, black + 1);
    InkAmounts scratch{};
    if (settings_.intent != Intent::Perceptual) {
        const HueRay ray{lch, focus};
        if (printable(ray.at(1), scratch)) return ray.at(1);
        return ray.at(farthest(ray, 1));
    }
    // Lightness: a smooth knee from the black point up to kBlackKnee above
    // it, unless black-point compensation lifted it already.
    if (!compensatesBlackPoint()) lch[0] = liftedLightness(lch[0], black, black + std::max(kBlackKnee, 2 * black));
    if (printable(colour::lchToLab({lch[0], lch[1] / kKnee, lch[2]}), scratch)) return colour::lchToLab(lch);
    // Compress the distance from the focus smoothly above kKnee of the most
    // the inks reach along the ray.
    const HueRay ray{lch, focus};
    const double most = farthest(ray, 1 / kKnee);
    const double knee = kKnee * most;
    const double t = 1 <= knee ? 1 : knee + (most - knee) * std::tanh((1 - knee) / std::max(most - knee, 1e-9));
    return ray.at(t);
}

InkAmounts InkSolver::separate(const Triple& linearRgb) const {
    InkAmounts amounts{};
    Triple relative = linearRgb;
    if (settings_.intent == Intent::AbsoluteColorimetric)
        for (size_t c = 0; c < 3; ++c) relative[c] /= paper_[c];
    if (std::ranges::all_of(relative, [](double v) { return v >= 1.0; })) return amounts;  // paper
    // Greyscale modes print every colour as the grey of its luminance; their
    // few colour ink levels only keep that grey neutral.
    if (greyOnly_) relative.fill(std::min(colour::luminance(relative), 1.0));
    const bool lightnessOnly = greyOnly_ || !hasColour_;
    if (compensatesBlackPoint()) relative = compensated(relative);
    // Neutral inks alone print lightness: colour does not come into it.
    const bool printed =
        (solve(relative, amounts) && (settings_.intent != Intent::Perceptual || lightnessOnly)) || !hasColour_;
    if (!printed) {
        const Triple mapped = mapIntoGamut(colour::linearRgbToLab(relative));
        const Triple rgb = colour::labToLinearRgb(mapped);
        solve({std::max(rgb[0], 0.0), std::max(rgb[1], 0.0), std::max(rgb[2], 0.0)}, amounts);
    }
    if (printer_ && hasColour_ && !greyOnly_) matchPrinter(relative, amounts);
    return amounts;
}

bool InkSolver::compensatesBlackPoint() const {
    const bool intentMaps = settings_.intent == Intent::Perceptual || settings_.intent == Intent::RelativeColorimetric;
    // A measured printer's colours are matched to its own model, whose
    // black the filters' darkest grey does not describe.
    const bool lightnessOnly = greyOnly_ || !hasColour_;
    return intentMaps && (lightnessOnly || !measured_);
}

double InkSolver::darkestPrintedGrey() const {
    // The inks' black can lie beyond the ink limit: the darkest grey solve()
    // prints within it, found by halving. The grey must come out neutral and
    // as light as asked: near the edge the solver trades up to its gamut
    // tolerance of chroma for lightness, and greys just above the black
    // would merge.
    auto prints = [&](double lightness) {
        InkAmounts amounts{};
        const Triple asked{lightness, 0, 0};
        if (!solve(colour::labToLinearRgb(asked), amounts)) return false;
        const Triple got = colour::linearRgbToLab(filterOf(amounts));
        return std::hypot(got[0] - asked[0], got[1], got[2]) <= kNeutralBlackTolerance;
    };
    if (prints(blackLightness_)) return blackLightness_;
    double bad = blackLightness_, good = kFocusLightness;
    for (int i = 0; i < kNeutralEdgeSteps; ++i) {
        const double middle = (good + bad) / 2;
        (prints(middle) ? good : bad) = middle;
    }
    return good;
}

Triple InkSolver::compensated(const Triple& relative) const {
    const double top = std::max(kCompensationKnee * compensatedBlack_, compensatedBlack_ + kBlackKnee);
    if (greyOnly_ || !hasColour_) {
        const double luminance = colour::luminance(relative);
        const double lightness = colour::linearRgbToLab({luminance, luminance, luminance})[0];
        const double grey = colour::labToLinearRgb({liftedLightness(lightness, compensatedBlack_, top), 0, 0})[1];
        return {grey, grey, grey};
    }
    // Colours keep their a* and b*: only lightness moves onto the black.
    Triple lab = colour::linearRgbToLab(relative);
    lab[0] = liftedLightness(lab[0], compensatedBlack_, top);
    const Triple rgb = colour::labToLinearRgb(lab);
    return {std::max(rgb[0], 0.0), std::max(rgb[1], 0.0), std::max(rgb[2], 0.0)};
}

std::vector<double> InkSolver::sharesOf(const InkAmounts& amounts) const {
    std::vector<double> shares(tones_.size());
    for (size_t p = 0; p < tones_.size(); ++p) {
        // The printer's shares count the levels as its chart ranked them.
        const PlaneTone& tone = tones_[p];
        const double position = tone.positionOf(amounts[p]);
        const size_t below = std::min(size_t(position), size_t(tone.steps() - 2));
        shares[p] = printer_->shareOf(p, tone.levelOfStep()[below], tone.levelOfStep()[below + 1],
                                      position - double(below), position / double(tone.steps() - 1));
    }
    return shares;
}

void InkSolver::matchPrinter(const Triple& relative, InkAmounts& amounts) const {
    // The colorimetric intents print the colour asked for wherever the
    // printer reaches it (its gamut is not the ink filters'); else, and
    // perceptually, what the ink filters meant the amounts to print, mapped
    // into their gamut at constant hue.
    if (settings_.intent != Intent::Perceptual) {
        const Triple asked{std::max(relative[0], 0.0), std::max(relative[1], 0.0), std::max(relative[2], 0.0)};
        InkAmounts tried = amounts;
        if (approachPrinter(colour::labD65ToD50(colour::linearRgbToLab(asked)), tried) <= kPrinterReached) {
            amounts = tried;
            return;
        }
    }
    approachPrinter(colour::labD65ToD50(colour::linearRgbToLab(filterOf(amounts))), amounts);
}

double InkSolver::approachPrinter(const Triple& target, InkAmounts& amounts) const {
    auto missOf = [&](const InkAmounts& a) {
        const Triple lab = printer_->relativeLab(sharesOf(a));
        return Triple{lab[0] - target[0], lab[1] - target[1], lab[2] - target[2]};
    };
    auto squaredOf = [](const Triple& miss) { return miss[0] * miss[0] + miss[1] * miss[1] + miss[2] * miss[2]; };
    // Every plane moves, the least it can (the damping keeps the step small
    // where three colours' worth of equations leave planes free): black
    // generation's black stays unless the colour needs it moved.
    const size_t n = planes();
    Triple miss = missOf(amounts);
    double cost = squaredOf(miss), damping = 1e-3;
    for (int iteration = 0; iteration < kPrinterIterations && cost > kPrinterMatched; ++iteration) {
        std::vector<Triple> jacobian(n);  // the miss's derivatives by each plane's amount
        for (size_t p = 0; p < n; ++p) {
            InkAmounts moved = amounts;
            const double step = moved[p] + kPrinterStep <= 1 ? kPrinterStep : -kPrinterStep;
            moved[p] += step;
            const Triple m = missOf(moved);
            for (size_t i = 0; i < 3; ++i) jacobian[p][i] = (m[i] - miss[i]) / step;
        }
        bool improved = false;
        while (!improved && damping < 1e6) {
            std::vector<double> normal(n * n), step(n);
            for (size_t a = 0; a < n; ++a) {
                for (size_t i = 0; i < 3; ++i) step[a] -= jacobian[a][i] * miss[i];
                for (size_t b = 0; b < n; ++b)
                    for (size_t i = 0; i < 3; ++i) normal[a * n + b] += jacobian[a][i] * jacobian[b][i];
                normal[a * n + a] += damping * (normal[a * n + a] + 1);
            }
            InkAmounts trial = amounts;
            const bool solved = solveLinear(normal, step);
            if (solved)
                for (size_t p = 0; p < n; ++p) trial[p] = std::clamp(trial[p] + step[p], 0.0, 1.0);
            if (solved && coverage(trial) <= inkLimit_ + 1e-9) {
                const Triple m = missOf(trial);
                if (const double c = squaredOf(m); c < cost) {
                    amounts = trial, miss = m, cost = c;
                    damping = std::max(damping / 4, 1e-9);
                    improved = true;
                    continue;
                }
            }
            damping *= 4;
        }
        if (!improved) break;
    }
    return cost;
}

// ---- The table ---------------------------------------------------------------------

namespace {

// std::lround of a share (clamped to 0 .. 1) times 65535, without the call:
// every colour table makes 262144 of them for its linearisation.
uint16_t shareIn16Bits(double share) {
    const double x = std::clamp(share, 0.0, 1.0) * 65535.0;
    const auto whole = static_cast<uint32_t>(x);  // x less its whole part is exact
    return static_cast<uint16_t>(whole + (x - double(whole) >= 0.5 ? 1 : 0));
}

}  // namespace

Linearisation::Linearisation(const std::vector<PlaneTone>& tones) : curves_(tones.size() << 16) {
    uint16_t* curve = curves_.data();
    for (const PlaneTone& tone : tones) {
        const double top = double(tone.steps() - 1);
        for (size_t a = 0; a < 65536; ++a) *curve++ = shareIn16Bits(tone.positionOf(double(a) / 65535.0) / top);
    }
}

namespace {

// The grid's sRGB values in linear light.
const std::array<double, ColourTable::kGrid>& linearGrid() {
    static const std::array<double, ColourTable::kGrid> linear = [] {
        std::array<double, ColourTable::kGrid> values{};
        for (int i = 0; i < ColourTable::kGrid; ++i)
            values[size_t(i)] = colour::srgbToLinear(double(i) / (ColourTable::kGrid - 1));
        return values;
    }();
    return linear;
}

}  // namespace

void ColourTable::nodeEntries(const InkSolver& solver, int r, int g, int b, std::span<uint16_t> out) {
    const auto& linear = linearGrid();
    const InkAmounts amounts = solver.separate({linear[size_t(r)], linear[size_t(g)], linear[size_t(b)]});
    for (size_t p = 0; p < out.size(); ++p)
        out[p] = static_cast<uint16_t>(std::lround(std::clamp(amounts[p], 0.0, 1.0) * 65535.0));
}

ColourTable::ColourTable(const InkSolver& solver) : planes_(solver.planes()), linearisation_(solver.tones()) {
    std::vector<Node> nodes;
    for (int r = 0; r < kGrid; ++r)
        for (int g = 0; g < kGrid; ++g)
            for (int b = 0; b < kGrid; ++b) nodes.push_back({r, g, b});
    build(solver, nodes);
}

ColourTable::ColourTable(const InkSolver& solver, std::span<const std::array<uint16_t, 3>> colours)
    : planes_(solver.planes()), linearisation_(solver.tones()) {
    std::vector<Node> nodes;
    std::vector<bool> taken(entryCount(1));
    for (const std::array<uint16_t, 3>& colour : colours) {
        const Cell r = cellOf(colour[0]), g = cellOf(colour[1]), b = cellOf(colour[2]);
        for (int corner = 0; corner < 8; ++corner) {
            const Node node{r.index + (corner >> 2 & 1), g.index + (corner >> 1 & 1), b.index + (corner & 1)};
            const size_t at = nodeIndex(node[0], node[1], node[2]) / planes_;
            if (!taken[at]) nodes.push_back(node);
            taken[at] = true;
        }
    }
    build(solver, nodes);
}

void ColourTable::build(const InkSolver& solver, const std::vector<Node>& nodes) {
    entries_.resize(entryCount(planes_));
    // Nodes are independent: threads take them in turn.
    std::atomic<size_t> next{0};
    std::vector<std::jthread> workers;
    const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    for (unsigned i = 0; i < count; ++i)
        workers.emplace_back([&] {
            for (size_t k = next++; k < nodes.size(); k = next++) {
                const auto [r, g, b] = nodes[k];
                nodeEntries(solver, r, g, b, std::span(entries_).subspan(nodeIndex(r, g, b), planes_));
            }
        });
}

ColourTable::ColourTable(const std::vector<PlaneTone>& tones, std::vector<uint16_t> entries)
    : planes_(tones.size()), entries_(std::move(entries)), linearisation_(tones) {
    if (entries_.size() != entryCount(planes_)) throw std::invalid_argument("a colour table of the wrong size");
}

namespace {

// The axes (red 0, green 1, blue 2) of a cell position's largest and second
// largest fraction, by (r >= g) << 2 | (g >= b) << 1 | (r >= b). Equal
// fractions may be taken in either order: the vertex that differs then has
// weight zero. Entries 6 and 1 cannot occur.
constexpr std::array<std::array<uint8_t, 2>, 8> kTetrahedronAxes{{
    {2, 1}, {0, 1}, {1, 2}, {1, 0}, {2, 0}, {0, 2}, {0, 1}, {0, 1},
}};

}  // namespace

ColourTable::Cell ColourTable::cellOf(uint16_t value) {
    // The position in cells, 16 fractional bits.
    constexpr uint32_t kCell = (uint32_t{65535} << 16) / (kGrid - 1);
    const uint64_t scaled = (uint64_t{value} << 32) / kCell;
    const int index = std::min(static_cast<int>(scaled >> 16), kGrid - 2);
    return {index, static_cast<uint32_t>(std::min<uint64_t>(scaled - (uint64_t(index) << 16), 65536))};
}

template <typename Finish>
void ColourTable::interpolate(uint16_t red, uint16_t green, uint16_t blue, Finish finish) const {
    const Cell r = cellOf(red), g = cellOf(green), b = cellOf(blue);
    const int ri = r.index, gi = g.index, bi = b.index;
    const std::array<uint32_t, 3> f{r.fraction, g.fraction, b.fraction};
    // Tetrahedral interpolation: walk from the cell's origin to its far
    // corner along the axes in order of their fractions. Photographs change
    // colour at every pixel: the tetrahedron is chosen through a table, not
    // branches the processor would mispredict.
    const unsigned order = unsigned(f[0] >= f[1]) << 2 | unsigned(f[1] >= f[2]) << 1 | unsigned(f[0] >= f[2]);
    const auto [a1, a2] = kTetrahedronAxes[order];
    const std::array<size_t, 3> axisStep{nodeIndex(1, 0, 0), nodeIndex(0, 1, 0), nodeIndex(0, 0, 1)};
    const uint16_t* c000 = node(ri, gi, bi);
    const uint16_t* first = c000 + axisStep[a1];
    const uint16_t* second = first + axisStep[a2];
    const uint16_t* c111 = node(ri + 1, gi + 1, bi + 1);
    const uint32_t f1 = f[a1], f2 = f[a2], f3 = f[0] + f[1] + f[2] - f1 - f2;  // largest first
    // The weights sum to 65536: a sum of 16-bit entries fits 32 bits, with the rounding.
    const uint32_t w0 = 65536 - f1, w1 = f1 - f2, w2 = f2 - f3, w3 = f3;
    for (size_t p = 0; p < planes_; ++p) {
        const uint32_t sum = w0 * c000[p] + w1 * first[p] + w2 * second[p] + w3 * c111[p];
        finish(p, static_cast<uint16_t>((sum + 32768) >> 16));
    }
}

void ColourTable::lookUp(uint16_t red, uint16_t green, uint16_t blue, std::span<uint16_t> coverage) const {
    interpolate(red, green, blue, [&](size_t p, uint16_t amount) { coverage[p] = linearisation_.coverage(p, amount); });
}

void ColourTable::amountsOf(uint16_t red, uint16_t green, uint16_t blue, std::span<uint16_t> amounts) const {
    interpolate(red, green, blue, [&](size_t p, uint16_t amount) { amounts[p] = amount; });
}

}  // namespace inkband::host
