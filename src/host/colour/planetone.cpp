#include "host/colour/planetone.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace inkband::host {
namespace {

// Samples of a plane's deposit between two neighbouring steps, for the
// inverse from amount to position.
constexpr int kStepSamples = 64;
// A printed colour outside sRGB has a channel no filter passes: kept just
// above nothing, so that its density stays finite.
constexpr double kLeastFilter = 1e-3;
// A step that deposits no more than this beyond the one below adds nothing.
constexpr double kFlat = 1e-6;

// What a filter deposits: its colour difference from the paper.
double depositOf(const Triple& filter) {
    const Triple lab = colour::linearRgbToLab(filter);
    return std::hypot(lab[0] - 100.0, lab[1], lab[2]);
}

// The measured printer's model when it describes plane `plane` of the mode
// and lists the levels its chart stepped through.
const modeinfo::PrinterModel* printerOfPlane(const modeinfo::ModeInfo& mode, size_t plane,
                                             const modeinfo::InkModel& model) {
    const modeinfo::PrinterModel* printer = model.printer();
    if (printer == nullptr || printer->levels().empty() || printer->planes() != mode.sourcePlanes.size() ||
        printer->letters()[plane] != mode.outputPlanes.at(plane).letter)
        return nullptr;
    return printer;
}

// What plane `plane` alone prints at a share of a full dot, as the printer's
// model says: relative L*a*b* (D50).
Triple printedAlone(const modeinfo::PrinterModel& printer, size_t plane, double share) {
    std::vector<double> shares(printer.planes(), 0.0);
    shares[plane] = share;
    return printer.relativeLab(shares);
}

double printerDepositOf(const modeinfo::PrinterModel& printer, size_t plane, double share) {
    const Triple lab = printedAlone(printer, plane, share);
    return std::hypot(lab[0] - 100.0, lab[1], lab[2]);
}

// The filter (linear sRGB over the paper's) of what plane `plane` alone
// prints at level index `index` of the printer's list: the ink filters'
// side of the separation then agrees with the printer's model where sRGB
// holds it, and gamut-maps towards it elsewhere.
Triple printerFilterOf(const modeinfo::PrinterModel& printer, size_t plane, size_t index) {
    const double share = double(index) / double(printer.levels()[plane].size() - 1);
    Triple filter = colour::labToLinearRgb(colour::labD50ToD65(printedAlone(printer, plane, share)));
    for (double& channel : filter) channel = std::clamp(channel, kLeastFilter, 1.0);
    return filter;
}

}  // namespace

PlaneTone::PlaneTone(const modeinfo::ModeInfo& mode, size_t plane, const modeinfo::InkModel& model)
    : letter_(mode.outputPlanes.at(plane).letter) {
    const std::vector<Triple> filters = modeinfo::sourceLevelFilters(mode, plane, model);
    // A measured printer's model steps through the levels as its chart did:
    // its shares mean mixes of neighbours on that list, and a halftone that
    // mixed levels the chart never paired would print what the model cannot
    // predict. Its colours, not the ink filters', space the amounts.
    const modeinfo::PrinterModel* printer = printerOfPlane(mode, plane, model);
    if (printer != nullptr) {
        const modeinfo::PrinterModel::Levels& levels = printer->levels()[plane];
        if (std::ranges::any_of(levels, [&](uint8_t level) { return level >= filters.size(); }))
            throw std::invalid_argument("the printer model lists a level the mode lacks");
        // Levels past the plane's full deposit print nothing more: a last
        // step that changes nothing leaves the solver's derivative at a solid
        // without this plane.
        const double share = 1 / double(levels.size() - 1);
        size_t kept = levels.size();
        while (kept > 2 && printerDepositOf(*printer, plane, double(kept - 1) * share) <=
                               printerDepositOf(*printer, plane, double(kept - 2) * share) + kFlat)
            --kept;
        for (size_t index = 0; index < kept; ++index) {
            levelOfStep_.push_back(levels[index]);
            stepFilters_.push_back(printerFilterOf(*printer, plane, index));
        }
    } else {
        rankLevels(filters);
    }
    if (steps() < 2) throw std::invalid_argument("plane " + modeinfo::inkLabel(letter_) + " prints no ink at any level");
    // Amount to position: invert the deposit along the steps, sampled finely:
    // the deposit curves between steps, and linear pieces of a 64th of a
    // step follow it closely.
    const int fine = kStepSamples * (steps() - 1);
    std::vector<double> depositAt(size_t(fine) + 1);
    for (int i = 0; i <= fine; ++i) {
        // The printer's shares count its whole list, of which the steps may be the first part.
        const double d = printer != nullptr
                             ? printerDepositOf(*printer, plane,
                                                double(i) / kStepSamples / double(printer->levels()[plane].size() - 1))
                                            : depositOf(filterAtPosition(double(i) / kStepSamples));
        depositAt[size_t(i)] = i == 0 ? d : std::max(d, depositAt[size_t(i) - 1]);
    }
    invertDeposit(depositAt);
}

void PlaneTone::rankLevels(const std::vector<Triple>& filters) {
    std::vector<size_t> order(filters.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::vector<double> deposits;
    for (const Triple& filter : filters) deposits.push_back(depositOf(filter));
    std::ranges::stable_sort(order, {}, [&](size_t level) { return deposits[level]; });
    // Level 0 (no ink) first; then every level that deposits more than the
    // last one kept.
    double last = -1;
    for (size_t level : order) {
        if (deposits[level] <= last + 1e-9) continue;
        last = deposits[level];
        levelOfStep_.push_back(static_cast<uint8_t>(level));
        stepFilters_.push_back(filters[level]);
    }
}

void PlaneTone::invertDeposit(const std::vector<double>& depositAt) {
    const double full = depositAt.back();
    positionOfAmount_.resize(kAmountSamples + 1);
    size_t i = 0;
    for (int s = 0; s <= kAmountSamples; ++s) {
        const double wanted = full * s / kAmountSamples;
        while (i + 1 < depositAt.size() && depositAt[i + 1] < wanted) ++i;
        double position = double(i) / kStepSamples;
        if (i + 1 < depositAt.size() && depositAt[i + 1] > depositAt[i])
            position += (wanted - depositAt[i]) / (depositAt[i + 1] - depositAt[i]) / kStepSamples;
        positionOfAmount_[size_t(s)] = std::clamp(position, 0.0, double(steps() - 1));
    }
    positionOfAmount_.front() = 0;
    positionOfAmount_.back() = steps() - 1;
}

double PlaneTone::positionOf(double amount) const {
    const double x = std::clamp(amount, 0.0, 1.0) * kAmountSamples;
    const auto below = std::min(static_cast<size_t>(x), size_t(kAmountSamples) - 1);
    const double t = x - double(below);
    return positionOfAmount_[below] * (1 - t) + positionOfAmount_[below + 1] * t;
}

Triple PlaneTone::filterAtPosition(double position) const {
    const double p = std::clamp(position, 0.0, double(steps() - 1));
    const auto below = std::min(static_cast<size_t>(p), stepFilters_.size() - 2);
    const double t = p - double(below);
    const Triple& a = stepFilters_[below];
    const Triple& b = stepFilters_[below + 1];
    return {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
}

}  // namespace inkband::host
