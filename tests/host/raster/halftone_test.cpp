#include "host/raster/halftone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "host/raster/inkrow.h"

namespace inkband::host {
namespace {

constexpr int32_t kSize = 64;
constexpr Dither kDithers[] = {Dither::ErrorDiffusion, Dither::Ordered};
constexpr int kLevelCounts[] = {2, 3, 4, 5, 6, 8, 9, 10};

// Halftones a kSize x kSize patch of one coverage value; returns every level.
std::vector<uint8_t> halftonePatch(Dither dither, int levels, uint16_t coverage) {
    Halftoner halftoner(dither, levels, kSize);
    const std::vector<uint16_t> row(kSize, coverage);
    std::vector<uint8_t> out(kSize), all;
    for (int32_t y = 0; y < kSize; ++y) {
        halftoner.halftone(y, row, out);
        all.insert(all.end(), out.begin(), out.end());
    }
    return all;
}

double meanCoverage(const std::vector<uint8_t>& levels, int levelCount) {
    return std::accumulate(levels.begin(), levels.end(), 0.0) / double(levels.size()) / (levelCount - 1);
}

TEST(hostHalftone, MeanCoverageFollowsTheInputAtEveryLevelCount) {
    for (Dither dither : kDithers)
        for (int levels : kLevelCounts)
            for (double target : {0.1, 0.25, 0.5, 0.7, 0.93}) {
                const auto coverage = static_cast<uint16_t>(target * kFullInk);
                const std::vector<uint8_t> out = halftonePatch(dither, levels, coverage);
                EXPECT_NEAR(meanCoverage(out, levels), target, 0.01)
                    << "levels " << levels << " target " << target << " dither " << int(dither);
                EXPECT_LT(*std::ranges::max_element(out), levels);
            }
}

TEST(hostHalftone, NoInkAndFullInkStayExact) {
    for (Dither dither : kDithers)
        for (int levels : kLevelCounts) {
            for (uint8_t level : halftonePatch(dither, levels, 0)) ASSERT_EQ(level, 0);
            for (uint8_t level : halftonePatch(dither, levels, kFullInk)) ASSERT_EQ(level, levels - 1);
        }
}

// A grey field next to white paper and a solid: the error of the grey must
// not spill into either.
TEST(hostHalftone, ErrorDoesNotSpillIntoPaperOrSolids) {
    for (Dither dither : kDithers) {
        Halftoner halftoner(dither, 3, kSize);
        std::vector<uint16_t> row(kSize);
        for (int32_t x = 0; x < kSize; ++x)
            row[size_t(x)] = x < 20 ? 0 : x < 44 ? uint16_t{40000} : kFullInk;
        std::vector<uint8_t> out(kSize);
        for (int32_t y = 0; y < kSize; ++y) {
            halftoner.halftone(y, row, out);
            for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(out[size_t(x)], 0) << "x " << x << " y " << y;
            for (int32_t x = 44; x < kSize; ++x) ASSERT_EQ(out[size_t(x)], 2) << "x " << x << " y " << y;
        }
    }
}

TEST(hostHalftone, NothingIsCarriedAcrossABlankRow) {
    const std::vector<uint16_t> grey(kSize, 30000);
    std::vector<uint8_t> used(kSize), fresh(kSize);
    Halftoner carried(Dither::ErrorDiffusion, 3, kSize);
    carried.halftone(0, grey, used);
    carried.passBlankRow();
    carried.halftone(2, grey, used);
    Halftoner clean(Dither::ErrorDiffusion, 3, kSize);
    clean.halftone(2, grey, fresh);
    EXPECT_EQ(used, fresh);
}

TEST(hostHalftone, MultiLevelUsesTheTwoLevelsAroundTheTarget) {
    // 0.3 of the way up five levels is level 1.2: only levels 1 and 2 appear.
    for (Dither dither : kDithers) {
        const std::vector<uint8_t> out = halftonePatch(dither, 5, static_cast<uint16_t>(0.3 * kFullInk));
        for (uint8_t level : out) ASSERT_TRUE(level == 1 || level == 2) << int(level);
        EXPECT_NEAR(double(std::ranges::count(out, 2)) / double(out.size()), 0.2, 0.01);
    }
}

TEST(hostHalftone, StartPageForgetsThePreviousPage) {
    Halftoner halftoner(Dither::ErrorDiffusion, 2, kSize);
    const std::vector<uint16_t> grey(kSize, 20000);
    std::vector<uint8_t> first(kSize), again(kSize);
    halftoner.halftone(0, grey, first);
    halftoner.halftone(1, grey, again);
    halftoner.startPage();
    halftoner.halftone(0, grey, again);
    EXPECT_EQ(first, again);
}

TEST(hostHalftone, ParsesDitherNames) {
    EXPECT_EQ(parseDither("fs"), Dither::ErrorDiffusion);
    EXPECT_EQ(parseDither("ordered"), Dither::Ordered);
    EXPECT_FALSE(parseDither("random"));
}

struct PackCase {
    int bits;
    std::vector<uint8_t> levels;
    std::vector<uint8_t> packed;
};

TEST(hostPack, MostSignificantBitsFirstAtEveryDepth) {
    const PackCase cases[] = {
        {1, {1, 0, 1, 1, 0, 0, 0, 1, 1}, {0xB1, 0x80}},
        {1, {0, 0, 0, 0, 0, 0, 0, 1}, {0x01}},
        {2, {3, 0, 1, 2, 2}, {0xC6, 0x80}},
        {2, {0, 0, 0, 1, 0, 2}, {0x01, 0x20}},
        {4, {0xA, 0x1, 0x5}, {0xA1, 0x50}},
        {4, {0, 9, 8, 0}, {0x09, 0x80}},
    };
    for (const PackCase& c : cases) {
        ASSERT_EQ(packedBytes(int32_t(c.levels.size()), c.bits), c.packed.size());
        std::vector<uint8_t> packed(c.packed.size(), 0xEE);
        EXPECT_TRUE(packRow(c.levels, c.bits, packed));
        EXPECT_EQ(packed, c.packed) << "bits " << c.bits;
    }
}

// Long rows are packed in blocks, the blocks without ink only cleared: ink
// in one block among paper, at a block's edges and in the partial last byte
// lands where it was, and whatever the buffer held before is overwritten.
TEST(hostPack, LongRowsKeepEveryPixelInPlace) {
    constexpr size_t kPixels = 611;  // blocks of paper, then a part block and a partial byte at every depth
    const std::vector<std::vector<size_t>> inkedAt = {{0}, {255, 256}, {300}, {kPixels - 1}, {127, 128, 500}};
    for (int bits : {1, 2, 4})
        for (const std::vector<size_t>& inked : inkedAt) {
            std::vector<uint8_t> levels(kPixels, 0);
            for (size_t x : inked) levels[x] = uint8_t((1 << bits) - 1 - x % 2);
            std::vector<uint8_t> packed(packedBytes(int32_t(kPixels), bits), 0xA5);
            EXPECT_TRUE(packRow(levels, bits, packed));
            const int perByte = 8 / bits;
            for (size_t x = 0; x < kPixels; ++x) {
                const int shift = 8 - bits - int(x % size_t(perByte)) * bits;
                ASSERT_EQ((packed[x / size_t(perByte)] >> shift) & ((1 << bits) - 1), levels[x])
                    << "bits " << bits << " pixel " << x << " ink first at " << inked[0];
            }
            const size_t tail = kPixels % size_t(perByte);  // the last byte's padding stays clear
            if (tail != 0) {
                EXPECT_EQ(packed.back() & ((1 << (8 - int(tail) * bits)) - 1), 0) << "bits " << bits;
            }
        }
}

// A span packed alone: the bytes that hold it come out as packRow makes
// them and the others are left as they were, whether the span starts or ends
// inside a byte, crosses blocks, reaches the partial last byte or is paper.
TEST(hostPack, ASpanPacksOnlyTheBytesThatHoldIt) {
    constexpr int32_t kPixels = 611;
    const PixelSpan spans[] = {{0, 1},     {kPixels - 1, kPixels}, {0, kPixels}, {250, 262},
                               {3, 300},   {129, 130},             {500, kPixels}, {40, 40}};
    for (int bits : {1, 2, 4})
        for (const PixelSpan& span : spans) {
            std::vector<uint8_t> levels(kPixels, 0);
            for (int32_t x = span.first; x < span.end; ++x) levels[size_t(x)] = uint8_t((x * 7 + 1) % (1 << bits));
            std::vector<uint8_t> whole(packedBytes(kPixels, bits)), part(whole.size(), 0xA5);
            const bool inked = packRow(levels, bits, whole);
            EXPECT_EQ(packSpan(levels, bits, span, part), inked);
            const PixelSpan bytes = packedSpan(span, bits);
            if (!span.empty()) {
                EXPECT_LE(bytes.first * 8, span.first * bits);
                EXPECT_GE(bytes.end * 8, span.end * bits);
            }
            for (int32_t i = 0; i < int32_t(whole.size()); ++i) {
                const bool inside = i >= bytes.first && i < bytes.end;
                ASSERT_EQ(part[size_t(i)], inside ? whole[size_t(i)] : 0xA5)
                    << "bits " << bits << " span " << span.first << ".." << span.end << " byte " << i;
            }
        }
}

TEST(hostPack, ReportsRowsWithoutInk) {
    for (int bits : {1, 2, 4}) {
        const std::vector<uint8_t> levels(13, 0);
        std::vector<uint8_t> packed(packedBytes(13, bits), 0xFF);
        EXPECT_FALSE(packRow(levels, bits, packed));
        EXPECT_TRUE(std::ranges::all_of(packed, [](uint8_t b) { return b == 0; }));
    }
    std::vector<uint8_t> packed(1);
    EXPECT_THROW(packRow(std::vector<uint8_t>{1}, 3, packed), std::invalid_argument);
}

}  // namespace
// 1-bit planes halftoned in order, each kept apart by the dots of the ones
// before it: returns every plane's levels over a square of `size` pixels.
std::vector<std::vector<uint8_t>> halftoneBinaryPlanes(const std::vector<double>& coverages, int32_t size) {
    const std::vector<int> steps(coverages.size(), 2);
    PixelClasses classes(steps, size);
    std::vector<Halftoner> halftoners;
    for (size_t p = 0; p < coverages.size(); ++p)
        halftoners.emplace_back(Dither::ErrorDiffusion, 2, size, int(p), std::vector<uint8_t>{}, classes.classesOf(p));
    std::vector<std::vector<uint8_t>> planes(coverages.size());
    std::vector<uint8_t> out(size_t(size), 0);
    for (int32_t y = 0; y < size; ++y) {
        classes.startRow();
        for (size_t p = 0; p < coverages.size(); ++p) {
            const std::vector<uint16_t> row(size_t(size), static_cast<uint16_t>(coverages[p] * kFullInk));
            halftoners[p].halftone(y, row, out, classes.row());
            classes.add(p, out);
            planes[p].insert(planes[p].end(), out.begin(), out.end());
        }
    }
    return planes;
}

// The share of the pixels of a square tile (of `tile` pixels a side, at x0,
// y0 in planes of `side` pixels a side) inked by every plane in `which`.
double sharedShare(const std::vector<std::vector<uint8_t>>& planes, const std::vector<size_t>& which, int32_t side,
                   int32_t x0, int32_t y0, int32_t tile) {
    size_t inked = 0;
    for (int32_t y = y0; y < y0 + tile; ++y)
        for (int32_t x = x0; x < x0 + tile; ++x)
            inked += std::ranges::all_of(which, [&](size_t p) { return planes[p][size_t(y * side + x)] != 0; });
    return double(inked) / (double(tile) * tile);
}

// The ink model mixes inks as if each plane's dots fell on the others at
// random: in any patch, the share of pixels inked by both of two planes is
// the product of their coverages, and so is the share inked by all of them.
// Error diffusion of each plane on its own breaks this locally (two planes
// near half coverage form checkerboards that coincide in one place and
// interleave in another: a patch of 32 pixels a side then misses the
// product by 0.02 to 0.03), which shifts a patch's grey in lightness and hue.
// Only the pixels between the first and the last with coverage or carried
// error are diffused: ink far away, which widens that span on some rows,
// changes nothing beside a thin line of its own (paper drops the error
// between them), whether or not the rows around were blank.
TEST(hostHalftone, InkFarAwayChangesNothingBesideAThinLine) {
    constexpr int32_t kNear = 24;
    for (Dither dither : kDithers)
        for (int levels : {2, 3}) {
            Halftoner alone(dither, levels, kSize), besideFar(dither, levels, kSize);
            std::vector<uint16_t> line(kSize), withFar(kSize);
            std::vector<uint8_t> lineLevels(kSize), withFarLevels(kSize);
            for (int32_t y = 0; y < kSize; ++y) {
                std::ranges::fill(line, uint16_t{0});
                if (y % 7 != 3) line[10] = line[11] = uint16_t(9000 + 700 * y);  // a gap every seventh row
                withFar = line;
                if (y % 5 < 3)
                    for (int32_t x = kSize - 12; x < kSize - 4 + y % 4; ++x) withFar[size_t(x)] = 30000;
                alone.halftone(y, line, lineLevels);
                besideFar.halftone(y, withFar, withFarLevels);
                ASSERT_TRUE(std::equal(lineLevels.begin(), lineLevels.begin() + kNear, withFarLevels.begin()))
                    << "row " << y << " dither " << int(dither) << " levels " << levels;
                ASSERT_TRUE(std::all_of(lineLevels.begin() + kNear, lineLevels.end(), [](uint8_t l) { return l == 0; }));
            }
        }
}

TEST(hostHalftone, BinaryPlanesFallOnEachOtherIndependently) {
    constexpr int32_t kSide = 256, kTile = 32;
    const std::vector<std::vector<double>> cases = {
        {0.5, 0.5}, {0.5, 0.5, 0.5}, {0.70, 0.51, 0.55, 0.45}, {0.25, 0.75, 0.5}, {0.12, 0.06, 0.08, 0.9}};
    for (const std::vector<double>& coverages : cases) {
        const std::vector<std::vector<uint8_t>> planes = halftoneBinaryPlanes(coverages, kSide);
        std::vector<std::vector<size_t>> groups;  // every pair, and all planes together
        std::vector<size_t> all;
        for (size_t p = 0; p < planes.size(); ++p) {
            EXPECT_NEAR(meanCoverage(planes[p], 2), coverages[p], 0.01) << "plane " << p;
            for (size_t q = p + 1; q < planes.size(); ++q) groups.push_back({p, q});
            all.push_back(p);
        }
        if (all.size() > 2) groups.push_back(all);
        for (const std::vector<size_t>& group : groups) {
            double product = 1;
            for (size_t p : group) product *= coverages[p];
            double worst = 0;
            for (int32_t y = 0; y < kSide; y += kTile)
                for (int32_t x = 0; x < kSide; x += kTile)
                    worst = std::max(worst, std::abs(sharedShare(planes, group, kSide, x, y, kTile) - product));
            EXPECT_LT(worst, 0.015) << group.size() << " planes from " << group[0] << " of case starting "
                                   << coverages[0];
        }
    }
}

// A plane of one class is diffused on its own path; a plane of two classes
// whose pixels are all of the first must come out the same, pixel for pixel:
// greys of every kind beside paper and solids, ink at both ends of the row
// (error into the guard cells), error carried past the last inked pixel,
// rows of one pixel and blank rows, runs of paper and solid ink longer than
// the blocks they are passed over in, in both directions of the serpentine,
// and error that takes a pixel's wish below the lowest level or past the top.
TEST(hostHalftone, OneClassDiffusesAsTheClassesDo) {
    constexpr int32_t kWidth = 83, kRows = 56;
    auto coverageAt = [](int32_t x, int32_t y) -> uint16_t {
        const uint32_t h = uint32_t(x * 7919 + y * 104729) * 2654435761u >> 16;
        switch (y % 8) {
            case 0: return uint16_t(h);                                     // noise, paper and solid among it
            case 1: return x < 3 || x > kWidth - 4 ? uint16_t(h | 1) : 0;    // ink at both ends only
            case 2: return x == y % kWidth ? uint16_t{41000} : 0;             // one pixel
            case 3: return x % 9 < 3 ? 0 : x % 9 < 5 ? kFullInk : uint16_t(20000 + 300 * x);
            case 4: return 0;                                               // blank: error dropped
            case 5:  // runs of paper and solid ink a block long, a grey, one solid pixel, a grey
                return x % 19 < 16 ? (x / 5 % 2 ? kFullInk : 0) : x % 19 == 17 ? kFullInk : uint16_t(30000 + 500 * x);
            case 6: return x > 20 ? uint16_t(65000 - 40 * x) : 0;
            default: {  // half, next to nothing and next to full at random: the error spills past the levels
                const uint16_t extremes[] = {32768, 1, kFullInk - 1};
                return extremes[(h >> 4) % 3];
            }
        }
    };
    for (int levels : {2, 3, 16}) {
        Halftoner one(Dither::ErrorDiffusion, levels, kWidth), two(Dither::ErrorDiffusion, levels, kWidth, 0, {}, 2);
        std::vector<uint16_t> row(kWidth);
        std::vector<uint8_t> fromOne(kWidth), fromTwo(kWidth);
        for (int32_t y = 0; y < kRows; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) row[size_t(x)] = coverageAt(x, y);
            if (y % 12 == 10) {
                one.passBlankRow();
                two.passBlankRow();
                continue;
            }
            one.halftone(y, row, fromOne);
            two.halftone(y, row, fromTwo);
            ASSERT_EQ(fromOne, fromTwo) << "levels " << levels << " row " << y;
        }
    }
}

TEST(hostHalftone, OnlyBinaryPlanesSortPixelsIntoClasses) {
    // C, M 2 levels, Y 3 levels, K 2 levels, then four more 1-bit planes:
    // the classes double with each 1-bit plane up to the limit.
    const std::vector<int> steps = {2, 2, 3, 2, 2, 2, 2};
    const PixelClasses classes(steps, 8);
    const int expected[] = {1, 2, 1, 4, kMaxPixelClasses, kMaxPixelClasses, kMaxPixelClasses};
    for (size_t p = 0; p < steps.size(); ++p) EXPECT_EQ(classes.classesOf(p), expected[p]) << "plane " << p;
}

// The light a plane's steps reflect, mixed at `position` as the ink model
// mixes two neighbouring steps.
double lightAt(const std::vector<double>& steps, double position) {
    const size_t lower = std::min(static_cast<size_t>(position), steps.size() - 2);
    return steps[lower] + (position - double(lower)) * (steps[lower + 1] - steps[lower]);
}

// A dense and a light neutral plane halftoned over a square of `side`
// pixels, jointly or each on its own: both planes' steps.
struct NeutralPair {
    std::vector<uint8_t> dense, light;
};
struct NeutralCase {
    double dense, light;  // coverage
    std::vector<double> denseSteps, lightSteps;
    bool mid;  // a mid grey, where the light plane has room beside the dense dots
};
NeutralPair halftoneNeutralPair(const NeutralCase& c, bool joined, int32_t side) {
    const std::vector<std::vector<double>> stepLight = {{}, joined ? c.denseSteps : std::vector<double>{},
                                                        joined ? c.lightSteps : std::vector<double>{}};
    JointNeutrals neutrals(stepLight, side);
    const int denseLevels = int(c.denseSteps.size()), lightLevels = int(c.lightSteps.size());
    Halftoner denseHalftoner(Dither::ErrorDiffusion, denseLevels, side, 1);
    Halftoner lightHalftoner(Dither::ErrorDiffusion, lightLevels, side, 2);
    const std::vector<uint16_t> denseRow(size_t(side), static_cast<uint16_t>(c.dense * kFullInk));
    const std::vector<uint16_t> lightRow(size_t(side), static_cast<uint16_t>(c.light * kFullInk));
    std::vector<uint8_t> out(static_cast<size_t>(side));
    NeutralPair pair;
    for (int32_t y = 0; y < side; ++y) {
        neutrals.startRow();
        denseHalftoner.halftone(y, denseRow, out);
        if (neutrals.isDense(1)) neutrals.addDense(denseHalftoner, denseRow, out);
        pair.dense.insert(pair.dense.end(), out.begin(), out.end());
        lightHalftoner.halftone(y, lightRow, out, {}, neutrals.isLight(2) ? &neutrals : nullptr);
        pair.light.insert(pair.light.end(), out.begin(), out.end());
    }
    return pair;
}

// The light the pair reflects, per pixel.
std::vector<double> reflected(const NeutralPair& pair, const NeutralCase& c) {
    std::vector<double> light;
    for (size_t i = 0; i < pair.dense.size(); ++i) light.push_back(c.denseSteps[pair.dense[i]] * c.lightSteps[pair.light[i]]);
    return light;
}

// The spread (standard deviation) of the light over square tiles of `tile`
// pixels a side.
double tileSpread(const std::vector<double>& light, int32_t side, int32_t tile) {
    std::vector<double> tiles;
    for (int32_t y0 = 0; y0 < side; y0 += tile)
        for (int32_t x0 = 0; x0 < side; x0 += tile) {
            double sum = 0;
            for (int32_t y = y0; y < y0 + tile; ++y)
                for (int32_t x = x0; x < x0 + tile; ++x) sum += light[size_t(y * side + x)];
            tiles.push_back(sum / (tile * tile));
        }
    const double mean = std::accumulate(tiles.begin(), tiles.end(), 0.0) / double(tiles.size());
    double squares = 0;
    for (double t : tiles) squares += (t - mean) * (t - mean);
    return std::sqrt(squares / double(tiles.size()));
}

// Light and dense black together: joined, the dense plane is halftoned as
// before, the light plane mixes only the two steps around its position, the
// pair reflects on average what two planes placed independently of each
// other reflect (what the ink model assumes), and in mid greys the light
// varies from tile to tile clearly less than with the planes placed each on
// its own; in dark greys, where the light plane is nearly solid and has no
// room beside the dense dots, no more.
TEST(hostHalftone, JointNeutralsKeepTheMeanAndFillBetweenDenseDots) {
    const std::vector<double> black = {1, 0.45, 0.02}, lightBlack = {1, 0.55, 0.18};
    const NeutralCase cases[] = {
        {0.09, 0.65, black, lightBlack, true},  {0.05, 0.4, black, lightBlack, true},
        {0.2, 0.3, {1, 0.05}, {1, 0.5}, true},  {0.02, 0.8, black, {1, 0.8, 0.6, 0.45, 0.3}, true},
        {0.5, 0.95, black, lightBlack, false},
    };
    constexpr int32_t kSide = 192, kTile = 6;
    for (const NeutralCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "dense " << c.dense << " light " << c.light);
        const NeutralPair joined = halftoneNeutralPair(c, true, kSide);
        const NeutralPair apart = halftoneNeutralPair(c, false, kSide);
        EXPECT_EQ(joined.dense, apart.dense);
        const double position = c.light * double(c.lightSteps.size() - 1);
        const auto [fewest, most] = std::ranges::minmax(joined.light);
        EXPECT_GE(fewest, std::min(static_cast<int>(position), int(c.lightSteps.size()) - 2));
        EXPECT_LE(most, static_cast<int>(position) + 1);
        const std::vector<double> light = reflected(joined, c);
        const double model = lightAt(c.denseSteps, c.dense * double(c.denseSteps.size() - 1)) * lightAt(c.lightSteps, position);
        EXPECT_NEAR(std::accumulate(light.begin(), light.end(), 0.0) / double(light.size()), model, 0.003);
        const double spread = tileSpread(light, kSide, kTile), spreadApart = tileSpread(reflected(apart, c), kSide, kTile);
        EXPECT_LT(spread, (c.mid ? 0.85 : 1.05) * spreadApart);
    }
}

TEST(hostHalftone, JointNeutralsPairTheDarkestWithALighterOneAfterIt) {
    const std::vector<double> none, black = {1, 0.5, 0.02}, lightBlack = {1, 0.6, 0.25}, grey = {1, 0.8, 0.5};
    struct Case {
        std::vector<std::vector<double>> stepLight;
        int dense, light;  // -1: none joined
    };
    const Case cases[] = {
        {{none, none, none, black, lightBlack}, 3, 4},  // C M Y K k
        {{none, black, none, grey, lightBlack}, 1, 3},  // the first lighter one
        {{none, lightBlack, black}, -1, -1},             // the lighter one comes first
        {{black}, -1, -1},                               // black alone
        {{none, none, none}, -1, -1},                    // colour inks alone
        {{black, black}, -1, -1},                        // two alike
    };
    for (const Case& c : cases) {
        const JointNeutrals neutrals(c.stepLight, 4);
        EXPECT_EQ(neutrals.joins(), c.dense >= 0);
        for (size_t p = 0; p < c.stepLight.size(); ++p) {
            EXPECT_EQ(neutrals.isDense(p), int(p) == c.dense) << "plane " << p;
            EXPECT_EQ(neutrals.isLight(p), int(p) == c.light) << "plane " << p;
        }
    }
}

}  // namespace inkband::host
