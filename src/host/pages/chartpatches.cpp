#include "host/pages/chartpatches.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>

namespace inkband::host {
namespace {

// Amounts are kept on a grid of 0.1 %: a target file's one decimal of
// percent then states them exactly.
constexpr double kGrid = 1000;
constexpr double kLimitSlack = 1e-9;

// Patches per source plane count: a four-plane printer profiles well from
// about 600 (a 108-patch chart left chromatic colours worse than no
// correction); every further plane adds a dimension to cover.
constexpr size_t kPatchesPerPlane[] = {0, 50, 200, 400, 600, 900, 1200};
constexpr size_t kPatchesPerExtraPlane = 300;

// Ramp steps per plane, and the steps of the grey axis and of a cube face.
constexpr size_t kMinRampSteps = 8, kMaxRampSteps = 24;
constexpr size_t kMinGreySteps = 6, kMaxGreySteps = 16;
constexpr size_t kMinFaceSteps = 3, kMaxFaceSteps = 6;
constexpr double kBlackLevels[] = {0.25, 0.5, 0.75};
constexpr double kNudge = 0.1;  // how far near-neutrals lean off balance
constexpr unsigned kHaltonPrimes[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29};

bool isChromatic(uint8_t letter) { return letter == 'C' || letter == 'M' || letter == 'Y'; }

double onGrid(double amount) { return std::round(std::clamp(amount, 0.0, 1.0) * kGrid) / kGrid; }

double total(const PatchAmounts& amounts) {
    double sum = 0;
    for (double a : amounts) sum += a;
    return sum;
}

struct Planes {
    size_t count;
    std::vector<size_t> chromatic, black;  // indices of the source planes
};

Planes planesOf(const modeinfo::ModeInfo& mode) {
    Planes planes{mode.sourcePlanes.size(), {}, {}};
    for (size_t p = 0; p < planes.count; ++p)
        (isChromatic(mode.outputPlanes.at(p).letter) ? planes.chromatic : planes.black).push_back(p);
    return planes;
}

size_t stepsFor(size_t count, size_t divisor, size_t low, size_t high) {
    return std::clamp(count / std::max<size_t>(divisor, 1), low, high);
}

std::vector<PatchAmounts> ramps(const Planes& planes, size_t steps) {
    std::vector<PatchAmounts> result;
    for (size_t p = 0; p < planes.count; ++p)
        for (size_t step = 1; step <= steps; ++step) {
            result.emplace_back(planes.count, 0.0);
            result.back()[p] = double(step) / double(steps);
        }
    return result;
}

// Every overprint of two or more solids within the ink limit, fewer planes
// first: a printer model's primaries, read rather than inferred.
std::vector<PatchAmounts> solidOverprints(const Planes& planes, double inkLimit) {
    std::vector<PatchAmounts> result;
    for (size_t inked = 2; inked <= planes.count; ++inked)
        for (size_t mask = 0; mask < (size_t{1} << planes.count); ++mask) {
            if (size_t(std::popcount(mask)) != inked || double(inked) > inkLimit + kLimitSlack) continue;
            PatchAmounts amounts(planes.count, 0.0);
            for (size_t p = 0; p < planes.count; ++p) amounts[p] = (mask >> p) & 1 ? 1.0 : 0.0;
            result.push_back(std::move(amounts));
        }
    return result;
}

// The chromatic planes at `level` each, one of them leaning by `lean`.
PatchAmounts balanced(const Planes& planes, double level, size_t leaning, double lean) {
    PatchAmounts amounts(planes.count, 0.0);
    for (size_t i = 0; i < planes.chromatic.size(); ++i)
        amounts[planes.chromatic[i]] = level + (i == leaning ? lean : 0.0);
    return amounts;
}

std::vector<PatchAmounts> nearNeutrals(const Planes& planes, size_t steps) {
    std::vector<PatchAmounts> result;
    if (planes.chromatic.size() < 2) return result;
    const size_t none = planes.chromatic.size();
    for (size_t step = 1; step <= steps; ++step) {
        const double level = double(step) / double(steps);
        result.push_back(balanced(planes, level, none, 0));
        for (size_t black : planes.black)
            for (double k : kBlackLevels) {
                result.push_back(balanced(planes, level, none, 0));
                result.back()[black] = k;
            }
    }
    // Leaning each way, at every other step of the axis.
    for (size_t step = 1; step < steps; step += 2) {
        const double level = double(step) / double(steps);
        for (size_t leaning = 0; leaning < none; ++leaning)
            for (double lean : {-kNudge, kNudge}) result.push_back(balanced(planes, level, leaning, lean));
    }
    return result;
}

// Every face of the chromatic cube: one plane held at 0 or 1, the others
// over a grid of `steps` intervals.
std::vector<PatchAmounts> cubeSurface(const Planes& planes, size_t steps) {
    std::vector<PatchAmounts> result;
    const size_t n = planes.chromatic.size();
    if (n < 2) return result;
    size_t cells = 1;
    for (size_t i = 1; i < n; ++i) cells *= steps + 1;
    for (size_t held = 0; held < n; ++held)
        for (double side : {0.0, 1.0})
            for (size_t cell = 0; cell < cells; ++cell) {
                PatchAmounts amounts(planes.count, 0.0);
                size_t rest = cell;
                for (size_t i = 0; i < n; ++i) {
                    if (i == held) {
                        amounts[planes.chromatic[i]] = side;
                        continue;
                    }
                    amounts[planes.chromatic[i]] = double(rest % (steps + 1)) / double(steps);
                    rest /= steps + 1;
                }
                result.push_back(std::move(amounts));
            }
    return result;
}

// Colours of the surface (a coarser grid of it: in the dark, colours lie
// close together) with each black plane added up to the ink limit; the
// colours between are the quasi-random points'.
std::vector<PatchAmounts> darkColours(const Planes& planes, const std::vector<PatchAmounts>& surface,
                                      double inkLimit) {
    std::vector<PatchAmounts> result;
    for (const PatchAmounts& colour : surface)
        for (size_t black : planes.black) {
            const double room = std::min(1.0, inkLimit - total(colour));
            if (room <= 0) continue;
            result.push_back(colour);
            result.back()[black] = room;
        }
    return result;
}

double halton(size_t index, unsigned base) {
    double result = 0, fraction = 1.0 / base;
    for (; index > 0; index /= base, fraction /= base) result += fraction * double(index % base);
    return result;
}

PatchAmounts spreadPoint(size_t index, size_t planes, double inkLimit) {
    PatchAmounts amounts(planes);
    for (size_t p = 0; p < planes; ++p)
        amounts[p] = halton(index, kHaltonPrimes[p % std::size(kHaltonPrimes)]);
    const double sum = total(amounts);
    if (sum > inkLimit)
        for (double& a : amounts) a *= inkLimit / sum;
    return amounts;
}

// Collects patches on the grid, within the ink limit and each once.
class PatchSet {
public:
    PatchSet(double inkLimit, size_t count) : inkLimit_(inkLimit), count_(count) {}

    bool full() const { return patches_.size() >= count_; }
    std::vector<PatchAmounts> take() { return std::move(patches_); }

    void add(PatchAmounts amounts) {
        if (full()) return;
        for (double& a : amounts) a = onGrid(a);
        // Rounding may carry a patch on the limit just past it.
        while (total(amounts) > inkLimit_ + kLimitSlack) {
            auto largest = std::ranges::max_element(amounts);
            *largest -= 1 / kGrid;
        }
        if (seen_.insert(key(amounts)).second) patches_.push_back(std::move(amounts));
    }

    // All of `group`, or as many as `room` evenly spread over it.
    void addGroup(const std::vector<PatchAmounts>& group, size_t room) {
        if (group.size() <= room) {
            for (const PatchAmounts& amounts : group) add(amounts);
            return;
        }
        for (size_t i = 0; i < room; ++i) add(group[i * group.size() / room]);
    }

    size_t room() const { return count_ - std::min(count_, patches_.size()); }

private:
    static std::vector<long> key(const PatchAmounts& amounts) {
        std::vector<long> result;
        for (double a : amounts) result.push_back(std::lround(a * kGrid));
        return result;
    }

    double inkLimit_;
    size_t count_;
    std::vector<PatchAmounts> patches_;
    std::set<std::vector<long>> seen_;
};

}  // namespace

size_t defaultPatchCount(const modeinfo::ModeInfo& mode) {
    const size_t planes = mode.sourcePlanes.size();
    if (planes < std::size(kPatchesPerPlane)) return kPatchesPerPlane[planes];
    return kPatchesPerPlane[std::size(kPatchesPerPlane) - 1] +
           (planes + 1 - std::size(kPatchesPerPlane)) * kPatchesPerExtraPlane;
}

std::vector<PatchAmounts> chartPatchAmounts(const modeinfo::ModeInfo& mode, double inkLimit, size_t count) {
    const Planes planes = planesOf(mode);
    PatchSet set(inkLimit, std::max<size_t>(count, 1));
    set.add(PatchAmounts(planes.count, 0.0));

    // The ramps and the solid overprints first: a model's tone responses and
    // primaries. The other structured groups share the room they need of
    // what is left: each is thinned in proportion when together they exceed it.
    const size_t rampSteps = stepsFor(count, 6 * planes.count, kMinRampSteps, kMaxRampSteps);
    set.addGroup(ramps(planes, rampSteps), set.room());
    set.addGroup(solidOverprints(planes, inkLimit), set.room());
    const size_t greySteps = stepsFor(count, 40, kMinGreySteps, kMaxGreySteps);
    const size_t faceSteps = stepsFor(count, 120, kMinFaceSteps, kMaxFaceSteps);
    const std::vector<PatchAmounts> surface = cubeSurface(planes, faceSteps);
    const std::vector<std::vector<PatchAmounts>> groups{nearNeutrals(planes, greySteps), surface,
                                                        darkColours(planes, cubeSurface(planes, faceSteps / 2), inkLimit)};
    size_t wanted = 0;
    for (const auto& group : groups) wanted += group.size();
    const size_t room = set.room();
    for (const auto& group : groups)
        set.addGroup(group, wanted <= room ? group.size() : std::max<size_t>(1, group.size() * room / wanted));

    // Points of the whole space fill what is left; a run of duplicates ends
    // the search rather than looping (a one-plane chart has few amounts).
    const size_t tries = count * 4 + 64;
    for (size_t index = 1; !set.full() && index <= tries; ++index) set.add(spreadPoint(index, planes.count, inkLimit));
    return set.take();
}

}  // namespace inkband::host
