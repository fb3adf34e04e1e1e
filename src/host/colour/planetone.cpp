#include "host/colour/planetone.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace inkband::host {
namespace {

// Samples of a plane's deposit between two neighbouring steps, for the
// inverse from amount to position.
constexpr int kStepSamples = 64;

// What a filter deposits: its colour difference from the paper.
double depositOf(const Triple& filter) {
    const Triple lab = colour::linearRgbToLab(filter);
    return std::hypot(lab[0] - 100.0, lab[1], lab[2]);
}

}  // namespace

PlaneTone::PlaneTone(const modeinfo::ModeInfo& mode, size_t plane, const modeinfo::InkModel& model)
    : letter_(mode.outputPlanes.at(plane).letter) {
    const std::vector<Triple> filters = modeinfo::sourceLevelFilters(mode, plane, model);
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
    if (steps() < 2) throw std::invalid_argument("plane " + modeinfo::inkLabel(letter_) + " prints no ink at any level");
    // Amount to position: invert the deposit along the steps, sampled finely:
    // the deposit curves between steps, and linear pieces of a 64th of a
    // step follow it closely.
    const int fine = kStepSamples * (steps() - 1);
    std::vector<double> depositAt(size_t(fine) + 1);
    for (int i = 0; i <= fine; ++i) {
        const double d = depositOf(filterAtPosition(double(i) / kStepSamples));
        depositAt[size_t(i)] = i == 0 ? d : std::max(d, depositAt[size_t(i) - 1]);
    }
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
