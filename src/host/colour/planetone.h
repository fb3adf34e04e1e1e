// The source planes of a mode as the separation sees them, read from the ink
// model: which levels are worth printing, in which order, and how much ink a
// plane lays down at each "amount".
//
// Levels are ranked by what they put on paper (the colour difference from the
// bare paper, CIE76). A level that deposits no more than a lower one is never
// printed, so the halftoner only ever mixes neighbouring levels that increase;
// in ink set 6 this drops the levels whose pair of output codes prints less
// than the level below (the module's level tables are not monotone). A
// measured printer's model ranks them as its chart did, and its deposit
// spaces the amounts.
//
// Amounts (0 .. 1) are linearised: equal steps of amount are equal steps of
// colour difference from paper, from the bare paper to the plane's solid.
#pragma once

#include <cstdint>
#include <vector>

#include "modeinfo/inkmodel.h"
#include "modeinfo/modeinfo.h"

namespace inkband::host {

using colour::Triple;

// Black, light black and H: the inks that print greys.
inline bool isNeutralInk(uint8_t letter) { return letter == 'K' || letter == 'k' || letter == 'H'; }

class PlaneTone {
public:
    PlaneTone(const modeinfo::ModeInfo& mode, size_t plane, const modeinfo::InkModel& model);

    uint8_t letter() const { return letter_; }
    // The levels the halftoner chooses from, lowest deposit first: step s
    // prints source level levelOfStep()[s].
    const std::vector<uint8_t>& levelOfStep() const { return levelOfStep_; }
    int steps() const { return static_cast<int>(levelOfStep_.size()); }

    // Position on the steps (0 .. steps-1) of an amount, and the filter of an
    // area halftoned at that position (the mix of its two steps).
    double positionOf(double amount) const;
    Triple filterAtPosition(double position) const;
    Triple filterOf(double amount) const { return filterAtPosition(positionOf(amount)); }
    // The optical density of the plane's solid.
    double solidDensity() const { return modeinfo::densityOf(stepFilters_.back()); }

private:
    static constexpr int kAmountSamples = 1024;

    // Keeps the levels that deposit more than every lower one, by the filters.
    void rankLevels(const std::vector<Triple>& filters);
    // positionOfAmount_ from the deposit sampled at kStepSamples a step.
    void invertDeposit(const std::vector<double>& depositAt);

    uint8_t letter_;
    std::vector<uint8_t> levelOfStep_;
    std::vector<Triple> stepFilters_;
    std::vector<double> positionOfAmount_;  // kAmountSamples + 1 samples
};

}  // namespace inkband::host
