#include "host/colour/inkfit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <cstdio>
#include <functional>
#include <stdexcept>

#include "host/colour/colourtoink.h"
#include "host/colour/linearsolve.h"
#include "host/colour/planetone.h"

namespace inkband::host {
namespace {

using modeinfo::InkModel;
using modeinfo::ToneCurve;

// Every fifth patch but bare paper is held out to judge the fit: ramps and
// solids as much as overprints, so that the figure says how the model prints.
constexpr size_t kHoldOutEvery = 5;
// Damped least squares: how long it may run and when it has settled.
constexpr int kMostIterations = 200;
constexpr double kSettled = 1e-10;       // relative fall of the squared error
constexpr double kExact = 1e-20;         // squared error: nothing left to fit
constexpr double kStep = 1e-6;           // of the numerical derivatives
// A solid whose reading the fitted model misses by more than this is told of.
constexpr double kSolidMissToTell = 2.0;  // dE00

// Fields of a table that are never device values.
bool isDeviceField(const std::string& name, const std::string& devicePrefix) {
    if (!devicePrefix.empty()) return name.rfind(devicePrefix, 0) == 0;
    static const char* const kOther[] = {"SAMPLE_ID", "SAMPLE_LOC", "SAMPLE_NAME", "PAGE", "XPOS_MM", "YPOS_MM"};
    for (const char* other : kOther)
        if (name == other) return false;
    for (const char* prefix : {"XYZ_", "LAB_", "SPEC_", "STDEV_", "RGB_"})
        if (name.rfind(prefix, 0) == 0) return false;
    return true;
}

// "CMYK_XYZ" names device fields CMYK_C ...: the part before the first '_'.
std::string devicePrefixOf(const CgatsTable& table) {
    const auto rep = table.keywords.find("COLOR_REP");
    if (rep == table.keywords.end()) return {};
    const size_t underscore = rep->second.find('_');
    return underscore == std::string::npos ? std::string{} : rep->second.substr(0, underscore) + "_";
}

std::optional<std::array<size_t, 3>> fieldsNamed(const CgatsTable& table, const char* a, const char* b, const char* c) {
    const auto x = table.field(a), y = table.field(b), z = table.field(c);
    if (!x || !y || !z) return std::nullopt;
    return std::array<size_t, 3>{*x, *y, *z};
}

Triple labOfRow(const CgatsTable& table, size_t row) {
    if (const auto lab = fieldsNamed(table, "LAB_L", "LAB_A", "LAB_B"))
        return colour::labD50ToD65(
            {table.number(row, (*lab)[0]), table.number(row, (*lab)[1]), table.number(row, (*lab)[2])});
    const auto xyz = fieldsNamed(table, "XYZ_X", "XYZ_Y", "XYZ_Z");
    if (!xyz) throw std::runtime_error("the table has neither LAB_L, LAB_A, LAB_B nor XYZ_X, XYZ_Y, XYZ_Z");
    const Triple d50{table.number(row, (*xyz)[0]) / 100, table.number(row, (*xyz)[1]) / 100,
                     table.number(row, (*xyz)[2]) / 100};
    return colour::xyzToLab(colour::adaptD50ToD65(d50));
}

size_t planesInked(const MeasuredPatch& patch) {
    return size_t(std::ranges::count_if(patch.amounts, [](double a) { return a > 0; }));
}

bool heldOut(const std::vector<MeasuredPatch>& patches, size_t index) {
    return planesInked(patches[index]) >= 1 && index % kHoldOutEvery == kHoldOutEvery - 1;
}

FitFigures figuresOf(std::vector<double> differences) {
    FitFigures figures;
    figures.patches = differences.size();
    if (differences.empty()) return figures;
    std::ranges::sort(differences);
    auto at = [&](double share) {
        const double rank = share * double(differences.size() - 1);
        const size_t below = size_t(rank);
        const size_t above = std::min(below + 1, differences.size() - 1);
        return differences[below] + (rank - double(below)) * (differences[above] - differences[below]);
    };
    figures.median = at(0.5);
    figures.p90 = at(0.9);
    figures.worst = differences.back();
    return figures;
}

double squared(const std::vector<double>& r) {
    double sum = 0;
    for (double v : r) sum += v * v;
    return sum;
}

using Residuals = std::function<std::vector<double>(const std::vector<double>&)>;

// Damped least squares (Levenberg-Marquardt, numerical derivatives): the
// parameters from `params` on that make the residuals smallest.
std::vector<double> leastSquares(std::vector<double> params, const Residuals& residuals,
                                 int mostIterations = kMostIterations, double settled = kSettled) {
    std::vector<double> r = residuals(params);
    double cost = squared(r);
    double damping = 1e-3;
    const size_t n = params.size(), m = r.size();
    for (int iteration = 0; iteration < mostIterations; ++iteration) {
        std::vector<double> jacobian(m * n);
        for (size_t j = 0; j < n; ++j) {
            std::vector<double> moved = params;
            moved[j] += kStep;
            const std::vector<double> rj = residuals(moved);
            for (size_t i = 0; i < m; ++i) jacobian[i * n + j] = (rj[i] - r[i]) / kStep;
        }
        std::vector<double> normal(n * n), gradient(n);
        for (size_t i = 0; i < m; ++i)
            for (size_t a = 0; a < n; ++a) {
                const double ja = jacobian[i * n + a];
                if (ja == 0) continue;
                gradient[a] += ja * r[i];
                for (size_t b = 0; b < n; ++b) normal[a * n + b] += ja * jacobian[i * n + b];
            }
        bool improved = false;
        double previous = cost;
        while (!improved && damping < 1e10) {
            std::vector<double> damped = normal;
            for (size_t a = 0; a < n; ++a) damped[a * n + a] += damping * (normal[a * n + a] + 1e-9);
            std::vector<double> step(n);
            for (size_t a = 0; a < n; ++a) step[a] = -gradient[a];
            if (solveLinear(damped, step)) {
                std::vector<double> trial = params;
                for (size_t a = 0; a < n; ++a) trial[a] += step[a];
                std::vector<double> rt = residuals(trial);
                if (const double c = squared(rt); c < cost) {
                    params = std::move(trial);
                    r = std::move(rt);
                    cost = c;
                    damping = std::max(damping / 3, 1e-12);
                    improved = true;
                    continue;
                }
            }
            damping *= 4;
        }
        if (!improved || previous - cost <= settled * previous || cost < kExact) break;
    }
    return params;
}

// Where a plane's amount put it on the chart: two neighbouring source levels
// and the share of the upper one.
struct LevelMix {
    uint8_t lower = 0, upper = 0;
    double share = 0;
};

class Fitter {
public:
    Fitter(const modeinfo::ModeInfo& mode, const InkModel& chartModel, const std::vector<MeasuredPatch>& patches)
        : mode_(mode), chartModel_(chartModel), patches_(patches),
          knots_(modeinfo::partialCoverages(mode, chartModel)), paper_(measuredPaper()) {
        for (const modeinfo::OutputPlane& plane : mode.outputPlanes) letters_.push_back(plane.letter);
        std::vector<PlaneTone> tones;
        for (size_t p = 0; p < mode.sourcePlanes.size(); ++p) tones.emplace_back(mode, p, chartModel);
        for (const MeasuredPatch& patch : patches) {
            std::vector<LevelMix> mixes;
            for (size_t p = 0; p < tones.size(); ++p) {
                const double position = tones[p].positionOf(patch.amounts[p]);
                const size_t below = std::min(size_t(position), size_t(tones[p].steps() - 2));
                mixes.push_back({tones[p].levelOfStep()[below], tones[p].levelOfStep()[below + 1],
                                 position - double(below)});
            }
            mixes_.push_back(std::move(mixes));
        }
    }

    std::vector<double> start() const {
        std::vector<double> params;
        for (uint8_t letter : letters_) {
            const Triple filter = startFilter(letter, paper_);
            params.insert(params.end(), filter.begin(), filter.end());
        }
        for (const auto& [letter, nominals] : knots_)
            for (double nominal : nominals) params.push_back(chartModel_.toned(letter, nominal));
        return params;
    }

    InkModel modelOf(const std::vector<double>& params) const {
        size_t at = 0;
        std::map<uint8_t, Triple> filters;
        for (uint8_t letter : letters_) {
            Triple& filter = filters[letter];
            for (double& channel : filter) channel = std::clamp(params[at++], 0.0, 1.0);
        }
        std::map<uint8_t, ToneCurve> curves;
        for (const auto& [letter, nominals] : knots_) {
            ToneCurve& curve = curves[letter];
            double last = 0;
            for (double nominal : nominals) {
                last = std::clamp(params[at++], last, 1.0);  // a tone curve never falls
                curve.push_back({nominal, last});
            }
        }
        return chartModel_.refitted(paper_, filters, curves);
    }

    Triple predictedLab(const InkModel& model, const std::vector<std::vector<Triple>>& levels, size_t patch) const {
        Triple light = model.paper();
        for (size_t p = 0; p < levels.size(); ++p) {
            const LevelMix& mix = mixes_[patch][p];
            const Triple& lower = levels[p][mix.lower];
            const Triple& upper = levels[p][mix.upper];
            for (size_t c = 0; c < 3; ++c) light[c] *= lower[c] + mix.share * (upper[c] - lower[c]);
        }
        return colour::linearRgbToLab(light);
    }

    std::vector<std::vector<Triple>> levelFilters(const InkModel& model) const {
        std::vector<std::vector<Triple>> levels;
        for (size_t p = 0; p < mode_.sourcePlanes.size(); ++p)
            levels.push_back(modeinfo::sourceLevelFilters(mode_, p, model));
        return levels;
    }

    std::vector<double> residuals(const std::vector<double>& params, const std::vector<size_t>& subset) const {
        const InkModel model = modelOf(params);
        const auto levels = levelFilters(model);
        std::vector<double> r;
        r.reserve(subset.size() * 3);
        for (size_t i : subset) {
            const Triple lab = predictedLab(model, levels, i);
            for (size_t c = 0; c < 3; ++c) r.push_back(lab[c] - patches_[i].lab[c]);
        }
        return r;
    }

    // Absolute L*a*b* (D50) the model predicts for each patch of the subset.
    std::vector<Triple> predicted(const InkModel& model, const std::vector<size_t>& subset) const {
        const auto levels = levelFilters(model);
        std::vector<Triple> labs;
        for (size_t i : subset) labs.push_back(colour::labD65ToD50(predictedLab(model, levels, i)));
        return labs;
    }

    std::vector<double> differences(const InkModel& model, const std::vector<size_t>& subset) const {
        const auto levels = levelFilters(model);
        std::vector<double> d;
        for (size_t i : subset) d.push_back(colour::deltaE2000(predictedLab(model, levels, i), patches_[i].lab));
        return d;
    }

    std::vector<double> fit(std::vector<double> params, const std::vector<size_t>& subset) const {
        return leastSquares(std::move(params), [&](const std::vector<double>& p) { return residuals(p, subset); });
    }

    const std::vector<uint8_t>& letters() const { return letters_; }

private:
    Triple measuredPaper() const {
        Triple sum{};
        size_t count = 0;
        for (const MeasuredPatch& patch : patches_) {
            if (planesInked(patch) != 0) continue;
            const Triple rgb = colour::labToLinearRgb(patch.lab);
            for (size_t c = 0; c < 3; ++c) sum[c] += rgb[c];
            ++count;
        }
        if (count == 0) throw std::runtime_error("no patch of bare paper (all device values 0)");
        for (double& channel : sum) channel /= double(count);
        return sum;
    }

    // The ink's solid as read, when a plane printing only it was read at
    // 100 % alone; else the chart model's.
    Triple startFilter(uint8_t letter, const Triple& paper) const {
        if (mode_.outputPlanes.size() == mode_.sourcePlanes.size())
            for (size_t p = 0; p < mode_.outputPlanes.size(); ++p) {
                if (mode_.outputPlanes[p].letter != letter) continue;
                for (const MeasuredPatch& patch : patches_) {
                    if (planesInked(patch) != 1 || patch.amounts[p] < 1) continue;
                    const Triple rgb = colour::labToLinearRgb(patch.lab);
                    return {std::clamp(rgb[0] / paper[0], 0.0, 1.0),
                            std::clamp(rgb[1] / paper[1], 0.0, 1.0),
                            std::clamp(rgb[2] / paper[2], 0.0, 1.0)};
                }
            }
        return chartModel_.filterOf(letter);
    }

    const modeinfo::ModeInfo& mode_;
    const InkModel& chartModel_;
    const std::vector<MeasuredPatch>& patches_;
    std::map<uint8_t, std::vector<double>> knots_;
    std::vector<uint8_t> letters_;
    std::vector<std::vector<LevelMix>> mixes_;
    // The paper is what its patch reads: fitting it as a free parameter
    // trades its colour against the inks' and leaves it off its reading.
    Triple paper_;
};

// The printer model (modeinfo/printermodel.h) fitted to the readings in
// XYZ D50, one colorant per source plane. Where a plane's levels lay a light
// and a dark ink of one dye (ink set 6), the pair is one colorant: its tone
// response, read along the plane's ramp, carries the light ink's part. The
// separation chooses a source plane's amount, never how its levels split, so
// a primary per light ink would add overprints (2^10 of them) that no amount
// can reach apart from its dark ink and that the chart could not read. Where
// light inks have planes of their own (light black in ink sets 3 and 4), they
// are colorants, and primaries, of their own.
//
// The fit: the paper pinned to its patch, the n factor, every overprint's
// primary and each plane's tone response at its ramp's steps adjusted by
// damped least squares in L*a*b*. Primaries start from the chart's solid
// overprints where it has them; the others (over the ink limit) from the
// product of their solids' reflectances, which the fit then corrects from
// the patches around them.
class PrinterFitter {
public:
    PrinterFitter(const modeinfo::ModeInfo& mode, const InkModel& chartModel, const std::vector<MeasuredPatch>& patches)
        : planes_(mode.sourcePlanes.size()) {
        for (size_t p = 0; p < planes_; ++p) {
            const PlaneTone tone(mode, p, chartModel);
            letters_.push_back(tone.letter());
            levels_.push_back(tone.levelOfStep());
            for (size_t i = 0; i < patches.size(); ++i) {
                if (p == 0) shares_.emplace_back(planes_, 0.0);
                shares_[i][p] = tone.positionOf(patches[i].amounts[p]) / double(tone.steps() - 1);
            }
        }
        for (const MeasuredPatch& patch : patches) readings_.push_back(colour::labD65ToD50(patch.lab));
        paper_ = meanXyzAt(0).value();  // checked: the chart has a paper patch
        for (size_t p = 0; p < planes_; ++p) knots_.push_back(rampShares(p));
    }

    std::vector<double> start() const {
        std::vector<double> params{kStartN};
        for (size_t corner = 1; corner < (size_t{1} << planes_); ++corner) {
            const Triple xyz = startPrimary(corner);
            for (double c : xyz) params.push_back(std::log(std::max(c, 1e-4)));
        }
        for (const std::vector<double>& knots : knots_) params.insert(params.end(), knots.begin(), knots.end());
        return params;
    }

    modeinfo::PrinterModel modelOf(const std::vector<double>& params) const {
        size_t at = 0;
        const double n = std::clamp(params[at++], kLeastN, kMostN);
        std::vector<Triple> primaries{paper_};
        for (size_t corner = 1; corner < (size_t{1} << planes_); ++corner, at += 3)
            primaries.push_back({std::exp(params[at]), std::exp(params[at + 1]), std::exp(params[at + 2])});
        std::vector<modeinfo::PrinterModel::Tone> tones;
        for (const std::vector<double>& knots : knots_) {
            modeinfo::PrinterModel::Tone& tone = tones.emplace_back();
            double last = 0;
            for (double share : knots) {
                last = std::clamp(params[at++], last, 1.0);  // a tone response never falls
                tone.push_back({share, last});
            }
        }
        return {letters_, std::move(primaries), std::move(tones), n, levels_};
    }

    std::vector<double> residuals(const std::vector<double>& params, const std::vector<size_t>& subset) const {
        const modeinfo::PrinterModel model = modelOf(params);
        std::vector<double> r;
        r.reserve(subset.size() * 3);
        for (size_t i : subset) {
            const Triple lab = model.absoluteLab(shares_[i]);
            for (size_t c = 0; c < 3; ++c) r.push_back(lab[c] - readings_[i][c]);
        }
        return r;
    }

    std::vector<double> fit(std::vector<double> params, const std::vector<size_t>& subset) const {
        return leastSquares(std::move(params), [&](const std::vector<double>& p) { return residuals(p, subset); },
                            kPrinterIterations, kPrinterSettled);
    }

    std::vector<Triple> predicted(const modeinfo::PrinterModel& model, const std::vector<size_t>& subset) const {
        std::vector<Triple> labs;
        for (size_t i : subset) labs.push_back(model.absoluteLab(shares_[i]));
        return labs;
    }

    const Triple& paper() const { return paper_; }

    std::vector<double> differences(const modeinfo::PrinterModel& model, const std::vector<size_t>& subset) const {
        std::vector<double> d;
        for (size_t i : subset) d.push_back(colour::deltaE2000(model.absoluteLab(shares_[i]), readings_[i]));
        return d;
    }

private:
    static constexpr double kStartN = 1.5, kLeastN = 0.5, kMostN = 8;
    static constexpr int kPrinterIterations = 60;
    static constexpr double kPrinterSettled = 1e-6;
    // A ramp of more steps than this is thinned evenly: the response is smooth.
    static constexpr size_t kMostKnots = 16;

    // The mean reading (XYZ D50) of the patches at the corner (bit p: plane
    // p solid, else bare), if the chart has any.
    std::optional<Triple> meanXyzAt(size_t corner) const {
        Triple sum{};
        size_t count = 0;
        for (size_t i = 0; i < shares_.size(); ++i) {
            bool at = true;
            for (size_t p = 0; p < planes_ && at; ++p) at = shares_[i][p] == ((corner >> p) & 1 ? 1.0 : 0.0);
            if (!at) continue;
            const Triple xyz = colour::labD50ToXyzD50(readings_[i]);
            for (size_t c = 0; c < 3; ++c) sum[c] += xyz[c];
            ++count;
        }
        if (count == 0) return std::nullopt;
        for (double& c : sum) c /= double(count);
        return sum;
    }

    Triple startPrimary(size_t corner) const {
        if (const std::optional<Triple> read = meanXyzAt(corner)) return *read;
        Triple xyz = paper_;
        for (size_t p = 0; p < planes_; ++p) {
            if (!((corner >> p) & 1)) continue;
            const Triple solid = meanXyzAt(size_t{1} << p).value_or(Triple{paper_[0] / 2, paper_[1] / 2, paper_[2] / 2});
            for (size_t c = 0; c < 3; ++c) xyz[c] *= solid[c] / paper_[c];
        }
        return xyz;
    }

    // The shares strictly between none and a full dot at which plane p was
    // read alone.
    std::vector<double> rampShares(size_t p) const {
        std::vector<double> shares;
        for (const std::vector<double>& patch : shares_) {
            const bool alone = std::ranges::count_if(patch, [](double s) { return s > 0; }) == 1;
            if (alone && patch[p] > 0 && patch[p] < 1) shares.push_back(patch[p]);
        }
        std::ranges::sort(shares);
        shares.erase(std::unique(shares.begin(), shares.end()), shares.end());
        if (shares.size() <= kMostKnots) return shares;
        std::vector<double> thinned;
        for (size_t k = 0; k < kMostKnots; ++k) thinned.push_back(shares[(2 * k + 1) * shares.size() / (2 * kMostKnots)]);
        return thinned;
    }

    size_t planes_;
    std::vector<uint8_t> letters_;
    std::vector<modeinfo::PrinterModel::Levels> levels_;  // as the chart ranked them
    std::vector<std::vector<double>> shares_;  // per patch, per plane
    std::vector<Triple> readings_;             // L*a*b* D50
    Triple paper_;                             // XYZ D50
    std::vector<std::vector<double>> knots_;
};

void checkEveryPlaneAlone(const modeinfo::ModeInfo& mode, const std::vector<MeasuredPatch>& patches) {
    for (size_t p = 0; p < mode.sourcePlanes.size(); ++p) {
        const bool alone = std::ranges::any_of(
            patches, [&](const MeasuredPatch& patch) { return planesInked(patch) == 1 && patch.amounts[p] > 0; });
        if (!alone)
            throw std::runtime_error("no patch prints plane " + modeinfo::inkLabel(mode.outputPlanes[p].letter) +
                                     " alone: its ink cannot be told from the others");
    }
}

std::string labText(const Triple& labD65) {
    const Triple lab = colour::labD65ToD50(labD65);
    char text[64];
    std::snprintf(text, sizeof text, "[%.1f, %.1f, %.1f]", lab[0], lab[1], lab[2]);
    return text;
}

// Whether the model can draw a colour at all: inside sRGB and no lighter
// than the paper.
bool insideSrgb(const Triple& lab, const Triple& paper) {
    const Triple rgb = colour::labToLinearRgb(lab);
    for (size_t c = 0; c < 3; ++c)
        if (rgb[c] < -1e-4 || rgb[c] > paper[c] + 1e-4) return false;
    return true;
}

// Solids read that the fitted model misses by much: inks outside what it
// can draw, or a printer the model does not describe there. `drawnLab`
// gives the model's colour of a patch (D65); `srgbPaper`, for a model that
// draws in sRGB (the ink filters), its paper, so that a solid outside sRGB
// is said to be. A printer model draws any colour.
std::vector<std::string> missedSolids(const modeinfo::ModeInfo& mode, const std::vector<MeasuredPatch>& patches,
                                      const std::function<Triple(size_t)>& drawnLab, const Triple* srgbPaper) {
    std::vector<std::string> warnings;
    for (size_t i = 0; i < patches.size(); ++i) {
        const MeasuredPatch& patch = patches[i];
        if (planesInked(patch) != 1) continue;
        const size_t p = size_t(std::ranges::find_if(patch.amounts, [](double a) { return a > 0; }) - patch.amounts.begin());
        if (patch.amounts[p] < 1) continue;
        const Triple drawn = drawnLab(i);
        if (const double miss = colour::deltaE2000(drawn, patch.lab); miss > kSolidMissToTell) {
            char text[48];
            std::snprintf(text, sizeof text, " (dE00 %.1f)", miss);
            const bool outside = srgbPaper != nullptr && !insideSrgb(patch.lab, *srgbPaper);
            warnings.push_back("the solid of plane " + modeinfo::inkLabel(mode.outputPlanes[p].letter) + ", read as " +
                               labText(patch.lab) + " (D50), " +
                               (outside ? "lies outside what the model draws (sRGB)" : "is missed by the fitted model") +
                               "; it is drawn as " + labText(drawn) + text);
        }
    }
    return warnings;
}

// An absolute reading (L*a*b* D50) relative to the paper (XYZ D50): the
// paper is the white, as a relative colorimetric print asks for colours.
Triple relativeToPaper(const Triple& lab, const Triple& paper) {
    const Triple xyz = colour::labD50ToXyzD50(lab), white = colour::labD50ToXyzD50({100, 0, 0});
    return colour::xyzD50ToLabD50({xyz[0] * white[0] / paper[0], xyz[1] * white[1] / paper[1], xyz[2] * white[2] / paper[2]});
}

// The held-out patches whose colours sRGB holds, each colour printed through
// the colour table `model` separates with: what the table's amounts print by
// the model, moved by the model's own miss at the patch (its reading less
// `predicted`, absolute L*a*b* D50, one per held-out patch), against the
// colour asked for. The table holds sRGB only: patches outside it are left out.
FitFigures printedThroughTable(const modeinfo::ModeInfo& mode, const InkModel& model,
                               const std::vector<MeasuredPatch>& patches, const std::vector<size_t>& held,
                               const std::vector<Triple>& predicted, const Triple& paper) {
    SeparationSettings settings;
    settings.intent = Intent::RelativeColorimetric;
    const InkSolver solver(mode, model, settings);
    struct Looked {
        size_t k;  // of the held-out patches
        Triple asked;
        std::array<uint16_t, 3> code;
    };
    std::vector<Looked> inside;
    for (size_t k = 0; k < held.size(); ++k) {
        const Triple asked = relativeToPaper(colour::labD65ToD50(patches[held[k]].lab), paper);
        const Triple rgb = colour::labToLinearRgb(colour::labD50ToD65(asked));
        if (!std::ranges::all_of(rgb, [](double c) { return c >= 0 && c <= 1; })) continue;
        Looked& looked = inside.emplace_back(Looked{k, asked, {}});
        for (size_t c = 0; c < 3; ++c) looked.code[c] = uint16_t(std::lround(colour::linearToSrgb(rgb[c]) * 65535));
    }
    // Only the table's cells these colours fall in: the same figure as the
    // whole table's, at a fraction of its nodes.
    std::vector<std::array<uint16_t, 3>> codes;
    for (const Looked& looked : inside) codes.push_back(looked.code);
    const ColourTable table(solver, codes);
    std::vector<double> differences;
    for (const auto& [k, asked, code] : inside) {
        std::array<uint16_t, kMaxInkPlanes> entries{};
        table.amountsOf(code[0], code[1], code[2], std::span(entries).first(solver.planes()));
        InkAmounts amounts{};
        for (size_t p = 0; p < solver.planes(); ++p) amounts[p] = entries[p] / 65535.0;
        const Triple printed = solver.printedLab(amounts), reading = colour::labD65ToD50(patches[held[k]].lab);
        Triple measured;
        for (size_t c = 0; c < 3; ++c) measured[c] = printed[c] + reading[c] - predicted[k][c];
        differences.push_back(colour::deltaE2000(measured, asked));
    }
    return figuresOf(differences);
}

}  // namespace

std::vector<MeasuredPatch> measuredPatches(const CgatsTable& table, const modeinfo::ModeInfo& mode) {
    const std::string prefix = devicePrefixOf(table);
    std::vector<size_t> device;
    for (size_t f = 0; f < table.fields.size(); ++f)
        if (isDeviceField(table.fields[f], prefix)) device.push_back(f);
    if (device.size() != mode.sourcePlanes.size())
        throw std::runtime_error("the table has " + std::to_string(device.size()) + " device value fields, mode " +
                                 mode.name() + " has " + std::to_string(mode.sourcePlanes.size()) + " planes");
    std::vector<MeasuredPatch> patches;
    for (size_t row = 0; row < table.rows.size(); ++row) {
        MeasuredPatch patch;
        for (size_t f : device) {
            const double percent = table.number(row, f);
            if (!(percent >= 0 && percent <= 100))
                throw std::runtime_error("set " + std::to_string(row + 1) + ", field " + table.fields[f] +
                                         ": device values lie in 0 .. 100");
            patch.amounts.push_back(percent / 100);
        }
        patch.lab = labOfRow(table, row);
        if (!std::ranges::all_of(patch.lab, [](double v) { return std::isfinite(v); }))
            throw std::runtime_error("set " + std::to_string(row + 1) + ": the reading is not a colour");
        patches.push_back(std::move(patch));
    }
    return patches;
}

InkFit fitInkModel(const modeinfo::ModeInfo& mode, const InkModel& chartModel,
                   const std::vector<MeasuredPatch>& patches) {
    checkEveryPlaneAlone(mode, patches);
    const Fitter fitter(mode, chartModel, patches);
    std::vector<size_t> training, held, every;
    for (size_t i = 0; i < patches.size(); ++i) {
        (heldOut(patches, i) ? held : training).push_back(i);
        every.push_back(i);
    }
    const std::vector<double> trained = fitter.fit(fitter.start(), training);
    const std::vector<double> final = fitter.fit(trained, every);
    InkFit result{fitter.modelOf(final), {}, {}, {}, {}, {}, {}, {}};
    result.heldOut = figuresOf(fitter.differences(fitter.modelOf(trained), held));
    result.heldOutBefore = figuresOf(fitter.differences(chartModel, held));
    result.all = figuresOf(fitter.differences(result.model, every));
    const PrinterFitter printerFitter(mode, chartModel, patches);
    const std::vector<double> printerTrained = printerFitter.fit(printerFitter.start(), training);
    const modeinfo::PrinterModel printer = printerFitter.modelOf(printerFitter.fit(printerTrained, every));
    const modeinfo::PrinterModel printerWithout = printerFitter.modelOf(printerTrained);
    result.printerHeldOut = figuresOf(printerFitter.differences(printerWithout, held));
    result.printerAll = figuresOf(printerFitter.differences(printer, every));
    // Where the ink filters predict patches they were not fitted to better,
    // they print without it.
    const InkModel without = fitter.modelOf(trained);
    if (result.printerHeldOut.median <= result.heldOut.median) {
        result.warnings = missedSolids(mode, patches, [&](size_t i) {
            return colour::labD50ToD65(printerFitter.predicted(printer, {i})[0]);
        }, nullptr);
        result.model = result.model.withPrinter(printer);
        result.printedHeldOut = printedThroughTable(mode, without.withPrinter(printerWithout), patches, held,
                                                    printerFitter.predicted(printerWithout, held), printerFitter.paper());
    } else {
        const auto levels = fitter.levelFilters(result.model);
        result.warnings = missedSolids(mode, patches, [&](size_t i) { return fitter.predictedLab(result.model, levels, i); },
                                       &result.model.paper());
        result.printedHeldOut = printedThroughTable(mode, without, patches, held, fitter.predicted(without, held),
                                                    printerFitter.paper());
    }
    return result;
}

}  // namespace inkband::host
