#include "host/raster/halftone.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "host/raster/inkrow.h"

namespace inkband::host {
namespace {

constexpr int kMatrixSize = 16;

// The Bayer matrix of order 16, built by doubling: each entry v of the
// smaller matrix becomes the 2 x 2 block 4v, 4v+2 / 4v+3, 4v+1.
constexpr std::array<uint8_t, kMatrixSize * kMatrixSize> makeBayer() {
    std::array<uint8_t, kMatrixSize * kMatrixSize> matrix{};
    for (int n = 1; n < kMatrixSize; n *= 2) {
        std::array<uint8_t, kMatrixSize * kMatrixSize> doubled{};
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const int v = 4 * matrix[y * kMatrixSize + x];
                doubled[y * kMatrixSize + x] = static_cast<uint8_t>(v);
                doubled[y * kMatrixSize + x + n] = static_cast<uint8_t>(v + 2);
                doubled[(y + n) * kMatrixSize + x] = static_cast<uint8_t>(v + 3);
                doubled[(y + n) * kMatrixSize + x + n] = static_cast<uint8_t>(v + 1);
            }
        matrix = doubled;
    }
    return matrix;
}
constexpr auto kBayer = makeBayer();

// A pixel goes up a level when its fraction (16 bits) exceeds the threshold;
// thresholds sit in the middle of their 1/256 steps, so a fraction of 0 never
// does.
constexpr int32_t thresholdAt(int x, int y) {
    return kBayer[static_cast<size_t>(y * kMatrixSize + x)] * 256 + 128;
}

constexpr int32_t kOne = 1 << 16;   // one level, in scaled units
constexpr int32_t kHalf = 1 << 15;

// Error diffusion moves each plane's threshold by up to a quarter level, by
// a hash of the pixel and the plane: planes of equal coverage then place
// their dots independently instead of on top of each other, which is what
// the ink model's mixing of inks assumes. The hash mixes a column's part
// and a row's, the row's part worked out once a row.
uint32_t columnHashOf(int32_t x) { return uint32_t(x) * 0x9E3779B1u; }
uint32_t rowHashOf(int32_t y, uint32_t seed) { return (uint32_t(y) + seed) * 0x85EBCA77u; }
int32_t jitterOf(uint32_t h) {
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return static_cast<int32_t>(h & 0x7FFF) - 0x4000;  // -1/4 .. 1/4 level
}
int32_t thresholdJitter(int32_t x, int32_t y, uint32_t seed) {
    return jitterOf(columnHashOf(x) ^ rowHashOf(y, seed));
}

// The level of a pixel whose wish (in levels, 16 fractional bits) plus the
// threshold `bias` (a half plus the jitter) is `sum`, and the error it
// leaves. Inside the levels the error is the fraction of the sum less the
// bias: it does not wait for the level to be clamped.
struct LevelAndError {
    int32_t level, error;
};
inline LevelAndError levelAndError(int32_t sum, int32_t bias, int32_t top) {
    const bool inside = uint32_t(sum) < uint32_t(top + 1) << 16;
    const int32_t level = std::clamp(sum >> 16, 0, top);
    return {level, inside ? (sum & (kOne - 1)) - bias : sum - bias - level * kOne};
}

// Whether any of the values is non-zero (the OR of a block vectorises).
template <typename Value>
bool anyInk(const Value* values, size_t count) {
    unsigned any = 0;
    for (size_t i = 0; i < count; ++i) any |= values[i];
    return any != 0;
}

// Packs the whole bytes [first, end) of the row; returns the OR of their values.
template <int Bits>
unsigned packBytes(const uint8_t* levels, uint8_t* packed, size_t first, size_t end) {
    constexpr size_t perByte = 8 / Bits;
    unsigned any = 0;
    for (size_t byte = first; byte < end; ++byte) {
        const uint8_t* pixel = &levels[byte * perByte];
        unsigned value = 0;
        for (size_t k = 0; k < perByte; ++k) value = (value << Bits) | pixel[k];
        packed[byte] = static_cast<uint8_t>(value);
        any |= value;
    }
    return any;
}

// Packs the bytes [first, end) of the row (`bytes`), the last one partly
// filled when the row's pixels end inside it.
template <int Bits>
bool packAt(std::span<const uint8_t> levels, std::span<uint8_t> packed, PixelSpan bytes) {
    constexpr size_t perByte = 8 / Bits;
    const size_t whole = levels.size() / perByte;
    const size_t first = size_t(bytes.first), end = std::min(size_t(bytes.end), whole);
    // Blocks of paper are only cleared: rows are mostly paper or mostly ink.
    constexpr size_t kBlock = 16;  // bytes
    unsigned any = 0;
    for (size_t byte = first; byte < end; byte += kBlock) {
        const size_t stop = std::min(byte + kBlock, end);
        if (anyInk(&levels[byte * perByte], (stop - byte) * perByte))
            any |= packBytes<Bits>(levels.data(), packed.data(), byte, stop);
        else
            std::fill(&packed[byte], &packed[stop], uint8_t{0});
    }
    if (const size_t rest = levels.size() - whole * perByte; rest > 0 && size_t(bytes.end) > whole) {
        unsigned value = 0;
        for (size_t k = 0; k < perByte; ++k)
            value = (value << Bits) | (k < rest ? levels[whole * perByte + k] : 0u);
        packed[whole] = static_cast<uint8_t>(value);
        any |= value;
    }
    return any != 0;
}

bool packBytesAt(std::span<const uint8_t> levels, int bits, PixelSpan bytes, std::span<uint8_t> packed) {
    switch (bits) {
        case 1: return packAt<1>(levels, packed, bytes);
        case 2: return packAt<2>(levels, packed, bytes);
        case 4: return packAt<4>(levels, packed, bytes);
        default: throw std::invalid_argument("planes have 1, 2 or 4 bits per pixel");
    }
}

// No ink or full ink: levelled without error diffusion.
bool isPaperOrSolid(uint16_t coverage) { return uint16_t(coverage + 1) <= 1; }

// Levels the run of paper and solid ink from pixel x (one of them) on, in the
// row's direction up to `last`: paper 0, solid ink `top`. Returns the pixel
// after the run.
int32_t levelPaperAndSolids(int32_t x, int32_t last, int32_t step, const uint16_t* coverage, uint8_t* levels,
                            int32_t top) {
    constexpr int32_t kRun = 16;  // pixels tested at once (the loops vectorise)
    const auto level = [&](int32_t from, int32_t count) {
        for (int32_t i = from; i < from + count; ++i) levels[i] = static_cast<uint8_t>(coverage[i] & top);
    };
    const auto runOf = [&](int32_t from) {
        unsigned mixed = 0;
        for (int32_t i = from; i < from + kRun; ++i) mixed |= unsigned(!isPaperOrSolid(coverage[i]));
        return mixed == 0;
    };
    level(x, 1);
    x += step;
    if (step > 0) {
        for (; last - x + 1 >= kRun && runOf(x); x += kRun) level(x, kRun);
        for (; x <= last && isPaperOrSolid(coverage[x]); ++x) level(x, 1);
    } else {
        for (; x - last + 1 >= kRun && runOf(x - kRun + 1); x -= kRun) level(x - kRun + 1, kRun);
        for (; x >= last && isPaperOrSolid(coverage[x]); --x) level(x, 1);
    }
    return x;
}

}  // namespace

std::optional<Dither> parseDither(std::string_view name) {
    if (name == "fs") return Dither::ErrorDiffusion;
    if (name == "ordered") return Dither::Ordered;
    return std::nullopt;
}

Halftoner::Halftoner(Dither dither, int levels, int32_t width, int plane, std::vector<uint8_t> codes, int classes)
    : dither_(dither),
      top_(levels - 1),
      scale_((uint64_t(levels - 1) << 32) / kFullInk),
      width_(width),
      shiftX_(5 * plane % kMatrixSize),
      shiftY_(9 * plane % kMatrixSize),
      seed_(0x27D4EB2Fu * uint32_t(plane + 1)),
      classes_(classes),
      codes_(std::move(codes)) {
    if (levels < 2 || levels > 16) throw std::invalid_argument("a plane has 2 to 16 levels");
    if (classes < 1 || classes > kMaxPixelClasses) throw std::invalid_argument("a plane has 1 to 8 pixel classes");
    if (!codes_.empty() && codes_.size() != size_t(levels)) throw std::invalid_argument("one code per level");
    bool identity = true;
    for (size_t i = 0; i < codes_.size(); ++i) identity &= codes_[i] == i;
    if (identity) codes_.clear();
    for (int32_t s = 0; s <= top_; ++s) stepOfLevel_[(codes_.empty() ? size_t(s) : codes_[size_t(s)]) & 15] = uint8_t(s);
    if (width < 0) throw std::invalid_argument("negative row width");
    errorHere_.resize(size_t(classes) * (size_t(width) + 2));
    errorBelow_.resize(errorHere_.size());
}

void Halftoner::startPage() {
    std::ranges::fill(errorHere_, 0);
    std::ranges::fill(errorBelow_, 0);
    errorFirst_ = errorEnd_ = 0;
}

void Halftoner::halftone(int32_t y, std::span<const uint16_t> coverage, std::span<uint8_t> levels,
                         std::span<const uint8_t> classOf, const JointNeutrals* joint) {
    if (dither_ == Dither::ErrorDiffusion)
        diffuse(y, coverage, levels, classOf, joint);
    else
        order(y, coverage, levels);
    encode({0, width_}, levels);
}

void Halftoner::passBlankRow() {
    // Every pixel of the row dropped its error and passed nothing down.
    moveDown(0, 0);
}

namespace {

// Floyd-Steinberg's weights, the remainder ahead and below.
void spread(int32_t* here, int32_t* below, int32_t x, int32_t step, int32_t error) {
    const int32_t ahead = error * 7 / 16, behindBelow = error * 3 / 16, straightBelow = error * 5 / 16;
    here[x + step] += ahead;
    below[x - step] += behindBelow;
    below[x] += straightBelow;
    below[x + step] += error - ahead - behindBelow - straightBelow;
}

// The pixels [first, end) from the first to the last with coverage; empty
// (first == end) for a row without any.
using Span = PixelSpan;

// Rows are mostly paper or mostly ink: whole chunks are tested at once (the
// OR of a chunk vectorises), then the chunk that has ink pixel by pixel.
constexpr size_t kChunk = 64;


Span inkedSpan(std::span<const uint16_t> coverage) {
    size_t first = 0, end = coverage.size();
    while (end - first >= kChunk && !anyInk(&coverage[first], kChunk)) first += kChunk;
    while (first < end && coverage[first] == 0) ++first;
    while (end - first >= kChunk && !anyInk(&coverage[end - kChunk], kChunk)) end -= kChunk;
    while (end > first && coverage[end - 1] == 0) --end;
    return {int32_t(first), int32_t(end)};
}

// inkedSpan of the pixels `within` alone.
Span inkedSpan(std::span<const uint16_t> coverage, Span within) {
    if (within.empty()) return {};
    const Span found = inkedSpan(coverage.subspan(size_t(within.first), size_t(within.end - within.first)));
    return {found.first + within.first, found.end + within.first};
}

}  // namespace

PixelSpan Halftoner::halftoneSpan(int32_t y, std::span<const uint16_t> coverage, PixelSpan inked,
                                  std::span<uint8_t> levels, std::span<const uint8_t> classOf,
                                  const JointNeutrals* joint) {
    const Span tight = inkedSpan(coverage, {std::max(inked.first, 0), std::min(inked.end, width_)});
    if (dither_ == Dither::Ordered) {
        orderWithin(y, tight, coverage, levels);
        return encode(tight, levels);
    }
    return encode(diffuseWithin(y, tight, coverage, levels, classOf, joint), levels);
}

PixelSpan Halftoner::encode(PixelSpan written, std::span<uint8_t> levels) const {
    if (codes_.empty()) return written;
    // A plane that writes paper as another code writes it everywhere.
    if (codes_[0] != 0) written = {0, width_};
    for (int32_t x = written.first; x < written.end; ++x) levels[size_t(x)] = codes_[levels[size_t(x)]];
    return written;
}

void Halftoner::diffuse(int32_t y, std::span<const uint16_t> coverage, std::span<uint8_t> levels,
                        std::span<const uint8_t> classOf, const JointNeutrals* joint) {
    // Pixels without coverage or carried error come out level 0 and move no
    // error: only the span between the first and the last that may is diffused.
    std::ranges::fill(levels.first(size_t(width_)), uint8_t{0});
    diffuseWithin(y, inkedSpan(coverage.first(size_t(width_))), coverage, levels, classOf, joint);
}

PixelSpan Halftoner::diffuseWithin(int32_t y, PixelSpan inked, std::span<const uint16_t> coverage,
                                   std::span<uint8_t> levels, std::span<const uint8_t> classOf,
                                   const JointNeutrals* joint) {
    const Span busy = unite(inked, {errorFirst_, errorEnd_});
    if (busy.empty()) return {};
    // Serpentine: even rows run left to right, odd rows back.
    const int32_t step = y % 2 == 0 ? 1 : -1;
    const int32_t from = step > 0 ? busy.first : busy.end - 1;
    const int32_t last = step > 0 ? busy.end - 1 : busy.first;
    const int32_t after = joint != nullptr ? diffuseSpanJoint(from, last, step, coverage, levels, *joint)
                                           : diffuseSpan(y, from, last, step, coverage, levels, classOf);
    const Span diffused{std::min(from, after - step), std::max(from, after - step) + 1};
    // Spreading wrote one pixel either side of the pixels diffused.
    moveDown(diffused.first - 1, diffused.end + 1);
    return diffused;
}

int32_t Halftoner::diffuseSpan(int32_t y, int32_t x, int32_t last, int32_t step, std::span<const uint16_t> coverage,
                               std::span<uint8_t> levels, std::span<const uint8_t> classOf) {
    if (classes_ == 1) return diffuseSpanOneClass(y, x, last, step, coverage, levels);
    for (;; x += step) {
        // Past the last pixel with coverage or carried error, a pixel moves
        // error only when the one before passed it some.
        const bool past = step > 0 ? x > last : x < last;
        if (past && (x < 0 || x >= width_ || !carriesError(x))) return x;
        // Classes beyond this plane's (set by planes it is not kept apart from) merge into its last.
        const int own = classOf.empty() ? 0 : std::min<int>(classOf[size_t(x)], classes_ - 1);
        for (int c = 0; c < classes_; ++c)
            if (c != own && here(c)[x] != 0) spread(here(c), below(c), x, step, here(c)[x]);
        const uint16_t value = coverage[size_t(x)];
        if (value == 0 || value == kFullInk) {
            levels[size_t(x)] = static_cast<uint8_t>(value == 0 ? 0 : top_);
            continue;
        }
        const int32_t wanted = scaled(value) + here(own)[x];
        const int32_t level = std::clamp((wanted + kHalf + thresholdJitter(x, y, seed_)) >> 16, 0, top_);
        levels[size_t(x)] = static_cast<uint8_t>(level);
        spread(here(own), below(own), x, step, wanted - level * kOne);
    }
}

namespace {

// What diffusing one row of a plane of one class reads and writes.
struct OneClassRow {
    const uint16_t* coverage;
    uint8_t* levels;
    const int32_t* here;
    int32_t* below;
    int32_t width, top;
    uint64_t scale;
    uint32_t rowHash;  // the row's part of thresholdJitter's hash
};

// Halftoner::diffuseSpanOneClass in the direction Step. A pixel waits on
// the one before only for the error passed ahead, kept in a register and
// added last to all else it wants; the cells below are added to in memory,
// off that path.
template <int32_t Step>
int32_t diffuseOneClass(const OneClassRow& row, int32_t x, int32_t last) {
    const int32_t* here = row.here;
    int32_t* below = row.below;
    int32_t passed = 0;  // the error the pixel before passed ahead
    for (;; x += Step) {
        const bool past = Step > 0 ? x > last : x < last;
        if (past && (x < 0 || x >= row.width || here[x] + passed == 0)) break;
        const uint16_t value = row.coverage[x];
        if (isPaperOrSolid(value)) {
            // Paper and solid ink drop the error they are given and pass none on.
            const int32_t next = levelPaperAndSolids(x, last, Step, row.coverage, row.levels, row.top);
            passed = 0;
            x = next - Step;
            continue;
        }
        const int32_t bias = kHalf + jitterOf(columnHashOf(x) ^ row.rowHash);
        const int32_t own = static_cast<int32_t>((uint64_t{value} * row.scale) >> 16) + here[x] + bias;
        const auto [level, error] = levelAndError(own + passed, bias, row.top);
        row.levels[x] = static_cast<uint8_t>(level);
        // Sixteenths rounded toward zero, as spread() divides: a negative
        // error's multiples are all raised by 15 before the shift.
        const int32_t towardZero = error < 0 ? 15 : 0;
        const int32_t ahead = (error * 7 + towardZero) >> 4, behindBelow = (error * 3 + towardZero) >> 4,
                      straightBelow = (error * 5 + towardZero) >> 4;
        passed = ahead;
        below[x - Step] += behindBelow;
        below[x] += straightBelow;
        below[x + Step] += error - ahead - behindBelow - straightBelow;
    }
    return x;
}

}  // namespace

int32_t Halftoner::diffuseSpanOneClass(int32_t y, int32_t x, int32_t last, int32_t step,
                                       std::span<const uint16_t> coverage, std::span<uint8_t> levels) {
    const OneClassRow row{coverage.data(), levels.data(), here(0), below(0), width_, top_, scale_, rowHashOf(y, seed_)};
    return step > 0 ? diffuseOneClass<1>(row, x, last) : diffuseOneClass<-1>(row, x, last);
}

int32_t Halftoner::diffuseSpanJoint(int32_t x, int32_t last, int32_t step, std::span<const uint16_t> coverage,
                                    std::span<uint8_t> levels, const JointNeutrals& joint) {
    int32_t* here = this->here(0);
    int32_t* below = this->below(0);
    for (;; x += step) {
        const bool past = step > 0 ? x > last : x < last;
        if (past && (x < 0 || x >= width_ || here[x] == 0)) return x;
        const uint16_t value = coverage[size_t(x)];
        if (value == 0 || value == kFullInk) {
            levels[size_t(x)] = static_cast<uint8_t>(value == 0 ? 0 : top_);
            continue;
        }
        // The steps around the plane's position, and the light each of them
        // reflects through the dense dot here (16 fractional bits).
        const int32_t position = scaled(value);
        const int32_t lower = std::min(position >> 16, top_ - 1);
        const int64_t lowLight = joint.lightStep(lower), highLight = joint.lightStep(lower + 1);
        const int64_t ownLight = lowLight + (((highLight - lowLight) * (position - (lower << 16))) >> 16);
        const int32_t wanted = static_cast<int32_t>((joint.expected(x) * ownLight) >> 16) + here[x];
        const auto throughLow = static_cast<int32_t>((joint.through(x) * lowLight) >> 16);
        const auto throughHigh = static_cast<int32_t>((joint.through(x) * highLight) >> 16);
        // The nearer of the two; on a tie (a dense dot that lets no light
        // through) the one with less ink.
        const bool upper = std::abs(wanted - throughHigh) < std::abs(wanted - throughLow);
        levels[size_t(x)] = static_cast<uint8_t>(lower + (upper ? 1 : 0));
        spread(here, below, x, step, wanted - (upper ? throughHigh : throughLow));
    }
}

void Halftoner::moveDown(int32_t first, int32_t end) {
    // The row's error row is dirty where it carried error in and where the
    // row wrote, [first, end), and in its guard cells.
    const Span dirty = unite({first, end}, {errorFirst_, errorEnd_});
    errorHere_.swap(errorBelow_);
    for (int c = 0; c < classes_; ++c) {
        int32_t* row = below(c);
        if (!dirty.empty()) std::fill(row + std::max(dirty.first, -1), row + std::min(dirty.end, width_ + 1), 0);
        row[-1] = row[width_] = 0;
    }
    // Where the next row finds error.
    errorFirst_ = std::max(first, 0);
    errorEnd_ = std::max(std::min(end, width_), errorFirst_);
    while (errorFirst_ < errorEnd_ && !carriesError(errorFirst_)) ++errorFirst_;
    while (errorEnd_ > errorFirst_ && !carriesError(errorEnd_ - 1)) --errorEnd_;
}

void Halftoner::order(int32_t y, std::span<const uint16_t> coverage, std::span<uint8_t> levels) const {
    std::ranges::fill(levels.first(size_t(width_)), uint8_t{0});
    orderWithin(y, inkedSpan(coverage.first(size_t(width_))), coverage, levels);
}

void Halftoner::orderWithin(int32_t y, PixelSpan inked, std::span<const uint16_t> coverage,
                            std::span<uint8_t> levels) const {
    const int row = (y + shiftY_) % kMatrixSize;
    for (int32_t x = inked.first; x < inked.end; ++x) {
        const uint16_t value = coverage[size_t(x)];
        if (value == 0 || value == kFullInk) {
            levels[size_t(x)] = static_cast<uint8_t>(value == 0 ? 0 : top_);
            continue;
        }
        const int32_t wanted = scaled(value);
        const int32_t fraction = wanted & (kOne - 1);
        const int32_t level = (wanted >> 16) + (fraction > thresholdAt((x + shiftX_) % kMatrixSize, row));
        levels[size_t(x)] = static_cast<uint8_t>(std::min(level, top_));
    }
}

PixelClasses::PixelClasses(std::span<const int> steps, int32_t width) : row_(size_t(width)) {
    int next = 1;
    for (const int levels : steps) {
        const bool binary = levels == 2;
        classes_.push_back(binary ? next : 1);
        const bool keeps = binary && next < kMaxPixelClasses;
        bits_.push_back(keeps ? static_cast<uint8_t>(next) : 0);
        if (keeps) next *= 2;
    }
    // Only a 1-bit plane after it reads a plane's class bit: the last one's
    // dots need not be marked.
    for (size_t p = steps.size(); p-- > 0;) {
        bits_[p] = 0;
        if (steps[p] == 2) break;
    }
}

void PixelClasses::add(size_t plane, std::span<const uint8_t> levels) {
    add(plane, levels, {0, int32_t(row_.size())});
}

void PixelClasses::add(size_t plane, std::span<const uint8_t> levels, PixelSpan written) {
    const uint8_t bit = bits_[plane];
    if (bit == 0 || written.empty()) return;
    touched_ = unite(touched_, written);
    // Without a branch per pixel: the loop vectorises.
    for (size_t x = size_t(written.first); x < size_t(written.end); ++x)
        row_[x] = static_cast<uint8_t>(row_[x] | (levels[x] != 0 ? bit : 0));
}

namespace {

std::vector<int32_t> inFixedPoint(const std::vector<double>& light) {
    std::vector<int32_t> fixed;
    for (const double v : light) fixed.push_back(static_cast<int32_t>(std::lround(std::clamp(v, 0.0, 1.0) * kOne)));
    return fixed;
}

}  // namespace

JointNeutrals::JointNeutrals(std::span<const std::vector<double>> stepLight, int32_t width) {
    auto topLight = [&](size_t p) { return stepLight[p].back(); };
    size_t dense = kNone, light = kNone;
    for (size_t p = 0; p < stepLight.size(); ++p)
        if (stepLight[p].size() >= 2 && (dense == kNone || topLight(p) < topLight(dense))) dense = p;
    for (size_t p = dense + 1; dense != kNone && p < stepLight.size() && light == kNone; ++p)
        if (stepLight[p].size() >= 2 && topLight(p) > topLight(dense)) light = p;
    if (light == kNone) return;
    dense_ = dense;
    light_ = light;
    denseSteps_ = inFixedPoint(stepLight[dense]);
    lightSteps_ = inFixedPoint(stepLight[light]);
    through_.assign(size_t(width), kOne);
    expected_.assign(size_t(width), kOne);
}

void JointNeutrals::startRow() {
    // Beyond the dense plane's inked pixels its row is paper already.
    std::fill(through_.begin() + written_.first, through_.begin() + written_.end, kOne);
    std::fill(expected_.begin() + written_.first, expected_.begin() + written_.end, kOne);
    written_ = {0, 0};
}

void JointNeutrals::addDense(const Halftoner& halftoner, std::span<const uint16_t> coverage,
                             std::span<const uint8_t> levels) {
    // Pixels without coverage print no dense dot: only the inked span is written.
    const Span inked = inkedSpan(coverage.first(through_.size()));
    const auto top = static_cast<int32_t>(denseSteps_.size()) - 1;
    for (auto x = size_t(inked.first); x < size_t(inked.end); ++x) {
        through_[x] = denseSteps_[size_t(halftoner.stepOf(levels[x]))];
        const int32_t position = halftoner.positionOf(coverage[x]);
        const int32_t lower = std::min(position >> 16, top - 1);
        const int64_t low = denseSteps_[size_t(lower)], high = denseSteps_[size_t(lower) + 1];
        expected_[x] = static_cast<int32_t>(low + (((high - low) * (position - (lower << 16))) >> 16));
    }
    written_ = {inked.first, inked.end};
}

size_t packedBytes(int32_t pixels, int bits) {
    return (size_t(pixels) * size_t(bits) + 7) / 8;
}

bool packRow(std::span<const uint8_t> levels, int bits, std::span<uint8_t> packed) {
    return packBytesAt(levels, bits, {0, int32_t(packedBytes(int32_t(levels.size()), bits))}, packed);
}

PixelSpan packedSpan(PixelSpan pixels, int bits) {
    if (pixels.empty()) return {};
    return {int32_t(int64_t{pixels.first} * bits / 8), int32_t((int64_t{pixels.end} * bits + 7) / 8)};
}

bool packSpan(std::span<const uint8_t> levels, int bits, PixelSpan pixels, std::span<uint8_t> packed) {
    return packBytesAt(levels, bits, packedSpan(pixels, bits), packed);
}

}  // namespace inkband::host
