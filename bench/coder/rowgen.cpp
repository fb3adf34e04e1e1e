/*
 * Generates packed benchmark rows that come out the same for the same arguments. The photo, dither
 * and text generators fill an array with one level per pixel for each row, and pack() turns it
 * into bytes; solid rows are written as bytes directly, and blank ones rely on the raster starting
 * at zero. Photo and dither share SmoothImage and differ in how they round its tones to levels.
 * classRows picks a generator and a fixed seed per input class, and assembles mixed rows from
 * photo and text rasters.
 */
#include "rowgen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace inkband::bench {
namespace {

// splitmix64: fast, deterministic, good enough for synthetic pictures.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    float unit() { return static_cast<float>(next() >> 40) * (1.0f / 16777216.0f); }
    float between(float lo, float hi) { return lo + (hi - lo) * unit(); }
    // Uniform in lo .. hi inclusive.
    int32_t between(int32_t lo, int32_t hi) {
        // The modulus is the number of values in the range: between(2, 9) takes next() % 8 and
        // adds 2. hi must not be below lo, because hi == lo - 1 would divide by zero.
        return lo + static_cast<int32_t>(next() % static_cast<uint64_t>(hi - lo + 1));
    }

private:
    uint64_t state_;
};

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// A smooth tone image in [0, 1]: a low-frequency wave over two gradients, a
// finer diagonal wave, and grain. Separable, so a row costs a few
// multiply-adds per pixel.
class SmoothImage {
public:
    // Grain draws from its own generator, so a change in how many wave parameters are drawn leaves
    // the noise sequence as it was. The order of the draws below decides the picture a seed gives.
    SmoothImage(uint32_t seed, int32_t width, int32_t height) : random_(seed), grain_(seed ^ 0xA5A5u) {
        const float kx = random_.between(1.5f, 4.0f), phaseX = random_.unit();
        const float k3 = random_.between(6.0f, 12.0f), phase3 = random_.unit();
        gradientX_ = random_.between(-0.3f, 0.3f);
        ky_ = random_.between(1.0f, 3.0f);
        phaseY_ = random_.unit();
        k4_ = random_.between(4.0f, 10.0f);
        gradientY_ = random_.between(-0.2f, 0.2f);
        height_ = static_cast<float>(height);
        waveX_.resize(static_cast<size_t>(width));
        fineSin_.resize(static_cast<size_t>(width));
        fineCos_.resize(static_cast<size_t>(width));
        rampX_.resize(static_cast<size_t>(width));
        // Everything that depends on the column alone is computed once here, which keeps sines and
        // cosines out of the per-pixel loop in row().
        for (int32_t x = 0; x < width; ++x) {
            const float u = static_cast<float>(x) / static_cast<float>(width);
            waveX_[static_cast<size_t>(x)] = std::sin(kTwoPi * (kx * u + phaseX));
            fineSin_[static_cast<size_t>(x)] = std::sin(kTwoPi * (k3 * u + phase3));
            fineCos_[static_cast<size_t>(x)] = std::cos(kTwoPi * (k3 * u + phase3));
            rampX_[static_cast<size_t>(x)] = gradientX_ * (u - 0.5f);
        }
    }

    // Every call advances the grain generator by two draws per pixel. Asking for the same y twice
    // therefore gives the same waves with different grain, and a repeatable picture needs the rows
    // in the same order each time.
    void row(int32_t y, std::vector<float>& tone) {
        const float v = static_cast<float>(y) / height_;
        const float waveY = 0.32f * std::cos(kTwoPi * (ky_ * v + phaseY_));
        // With fineSinY this applies sin(a + b) = sin a cos b + cos a sin b, where a is the
        // column's angle and b the row's. That is why both a sine and a cosine table are kept: the
        // sum is one diagonal wave of amplitude 0.12.
        const float fineCosY = 0.12f * std::cos(kTwoPi * k4_ * v);
        const float fineSinY = 0.12f * std::sin(kTwoPi * k4_ * v);
        const float base = 0.5f + gradientY_ * (v - 0.5f);
        tone.resize(waveX_.size());
        for (size_t x = 0; x < waveX_.size(); ++x) {
            // The sum of two uniform draws less 1 lies between -1 and 1 and is densest around 0,
            // so the grain stays within 0.07 of the tone and is mostly weak.
            const float grain = 0.07f * (grain_.unit() + grain_.unit() - 1.0f);
            const float t = base + waveX_[x] * waveY + rampX_[x] + fineSin_[x] * fineCosY +
                            fineCos_[x] * fineSinY + grain;
            // The terms can add up to about 1.26 or -0.26. The lower bound matters to the dither,
            // which limits its levels only from above before converting them to unsigned bytes.
            tone[x] = std::clamp(t, 0.0f, 1.0f);
        }
    }

private:
    Random random_;
    Random grain_;
    float gradientX_, gradientY_, ky_, phaseY_, k4_, height_;
    std::vector<float> waveX_, fineSin_, fineCos_, rampX_;
};

// Packs one level per pixel at `bits` per pixel, most significant bits first.
void pack(const std::vector<uint8_t>& levels, int bits, uint8_t* out, size_t outBytes) {
    // Pixels are OR-ed in below, so old contents have to go first. This also leaves the unused low
    // bits of a partly filled last byte at zero.
    std::memset(out, 0, outBytes);
    const int perByte = 8 / bits;
    for (size_t p = 0; p < levels.size(); ++p) {
        // At 2 bits, pixel 5 is the second of the four in byte 1 and gets shift 8 - 2 * 2 = 4. A
        // level of 1 << bits or more would spill into the pixel before it.
        const int shift = 8 - bits * (static_cast<int>(p % static_cast<size_t>(perByte)) + 1);
        out[p / static_cast<size_t>(perByte)] |= static_cast<uint8_t>(levels[p] << shift);
    }
}

constexpr uint8_t kBayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

}  // namespace

std::string_view className(RowClass rowClass) {
    switch (rowClass) {
        case RowClass::Blank: return "blank";
        case RowClass::Text: return "text";
        case RowClass::Dither: return "dither";
        case RowClass::Photo: return "photo";
        case RowClass::Solid: return "solid";
        case RowClass::Mixed: return "mixed";
    }
    return "?";
}

Raster photoRaster(PlaneFormat format, int32_t pixels, int32_t rows, uint32_t seed) {
    Raster raster(static_cast<size_t>(rows), packedBytes(format, pixels));
    SmoothImage image(seed, pixels, rows);
    const auto width = static_cast<size_t>(pixels);
    const auto top = static_cast<float>(format.levels - 1);
    std::vector<float> tone;
    // Pixel x keeps its error at index x + 1. The spare cell at each end takes what the first
    // pixel passes down-left and the last passes right or down-right, so the loop needs no edge
    // tests.
    std::vector<float> errorHere(width + 2, 0.0f), errorBelow(width + 2, 0.0f);
    std::vector<uint8_t> levels(width);
    for (int32_t y = 0; y < rows; ++y) {
        image.row(y, tone);
        std::fill(errorBelow.begin(), errorBelow.end(), 0.0f);
        for (size_t x = 0; x < width; ++x) {
            // Errors are in units of levels. With top = 2, a tone of 0.6 and no inherited error,
            // wanted is 1.2, the level is 1 and the error 0.2: 0.0875 goes right, 0.0375
            // down-left, 0.0625 down and 0.0125 down-right, which together is the whole 0.2.
            const float wanted = tone[x] * top + errorHere[x + 1];
            const float level = std::clamp(std::floor(wanted + 0.5f), 0.0f, top);
            const float error = wanted - level;
            levels[x] = static_cast<uint8_t>(level);
            errorHere[x + 2] += error * (7.0f / 16.0f);
            errorBelow[x] += error * (3.0f / 16.0f);
            errorBelow[x + 1] += error * (5.0f / 16.0f);
            errorBelow[x + 2] += error * (1.0f / 16.0f);
        }
        // What was gathered for the row below becomes its inherited error. The used-up buffer is
        // cleared at the start of the next row, before anything is added to it.
        std::swap(errorHere, errorBelow);
        pack(levels, format.bits, raster.row(static_cast<size_t>(y)), raster.rowBytes());
    }
    return raster;
}

Raster ditherRaster(PlaneFormat format, int32_t pixels, int32_t rows, uint32_t seed) {
    Raster raster(static_cast<size_t>(rows), packedBytes(format, pixels));
    SmoothImage image(seed, pixels, rows);
    const auto width = static_cast<size_t>(pixels);
    const auto top = static_cast<float>(format.levels - 1);
    std::vector<float> tone;
    std::vector<uint8_t> levels(width);
    for (int32_t y = 0; y < rows; ++y) {
        image.row(y, tone);
        const uint8_t* thresholds = kBayer8[y % 8];
        for (size_t x = 0; x < width; ++x) {
            const float scaled = tone[x] * top;
            const float base = std::floor(scaled);
            // The half step keeps thresholds between 1/128 and 127/128, so a tone exactly on a
            // level is never raised. A scaled tone of 1.2 has fraction 0.2, which exceeds the
            // thresholds of cells 0 to 12: 13 of 64 pixels get level 2, the rest level 1.
            const float threshold = (static_cast<float>(thresholds[x % 8]) + 0.5f) / 64.0f;
            const float level = std::min(base + (scaled - base > threshold ? 1.0f : 0.0f), top);
            levels[x] = static_cast<uint8_t>(level);
        }
        pack(levels, format.bits, raster.row(static_cast<size_t>(y)), raster.rowBytes());
    }
    return raster;
}

Raster textRaster(PlaneFormat format, int32_t pixels, int32_t rows, uint32_t seed, bool lineGaps) {
    Raster raster(static_cast<size_t>(rows), packedBytes(format, pixels));
    Random random(seed);
    const auto ink = static_cast<uint8_t>(format.levels - 1);
    std::vector<uint8_t> levels(static_cast<size_t>(pixels));
    // 10-point text with 12-point leading at 600 dpi: 100 rows a line, 60 of
    // them through glyphs (ascender zone, x-height, descender zone).
    constexpr int32_t kLinePitch = 100, kGlyphRows = 60;
    const int32_t margin = lineGaps ? rows / 12 : 0;
    for (int32_t y = 0; y < rows; ++y) {
        // Without gaps the rows cycle through the 60 glyph rows alone. With gaps the value is
        // negative inside the top margin, and the y < margin test below skips those rows.
        const int32_t inLine = lineGaps ? (y - margin) % kLinePitch : y % kGlyphRows;
        if (lineGaps && (y < margin || y >= rows - margin || inLine >= kGlyphRows))
            continue;  // leading or margin: the row stays zero
        // Share of letters with ink in this row: all in the x-height, few
        // above or below it.
        const float inked = inLine < 15 ? 0.3f : inLine < 45 ? 1.0f : 0.15f;
        std::fill(levels.begin(), levels.end(), uint8_t{0});
        const int32_t left = pixels / 16;
        const auto right = static_cast<int32_t>(static_cast<float>(pixels) * random.between(0.85f, 0.94f));
        // Words and letters are drawn afresh for each row, so strokes have glyph-like widths along
        // a row but do not line up from one row to the next.
        int32_t x = left;
        while (x < right) {
            const int32_t letters = random.between(2, 9);
            for (int32_t c = 0; c < letters && x < right; ++c) {
                const int32_t cell = random.between(30, 50);
                if (random.unit() >= inked) {
                    // no ink of this letter in this row
                } else if (random.unit() < 0.1f) {  // a horizontal stroke (bar, serif, bowl)
                    const auto bar = static_cast<int32_t>(static_cast<float>(cell) * random.between(0.6f, 0.9f));
                    std::fill_n(levels.begin() + x, std::min(bar, pixels - x), ink);
                } else {
                    const float pick = random.unit();
                    // Of the letters that get here, 15% have no stem, 35% one, 35% two and 15%
                    // three. Stems may overlap.
                    const int stems = pick < 0.15f ? 0 : pick < 0.5f ? 1 : pick < 0.85f ? 2 : 3;
                    for (int s = 0; s < stems; ++s) {
                        // Cells are at least 30 wide and strokes at most 8, so a stem stays inside
                        // its cell. The cell itself may reach past the row's end, hence the tests
                        // against pixels.
                        const int32_t at = x + random.between(0, cell - 8);
                        const int32_t stroke = random.between(5, 8);
                        if (at < pixels) std::fill_n(levels.begin() + at, std::min(stroke, pixels - at), ink);
                    }
                }
                x += cell;
            }
            x += random.between(20, 30);  // word space
        }
        pack(levels, format.bits, raster.row(static_cast<size_t>(y)), raster.rowBytes());
    }
    return raster;
}

Raster solidRaster(PlaneFormat format, int32_t pixels, int32_t rows, uint32_t seed) {
    Raster raster(static_cast<size_t>(rows), packedBytes(format, pixels));
    Random random(seed);
    const size_t bytes = raster.rowBytes();
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t* row = raster.row(static_cast<size_t>(y));
        size_t x = 0;
        while (x < bytes) {
            const auto level = static_cast<uint8_t>(random.between(0, format.levels - 1));
            uint8_t value = 0;
            // Repeats the level over the byte: level 2 at 2 bits goes 2, 10, 42, 170, which is
            // four pixels of binary 10.
            for (int p = 0; p < 8 / format.bits; ++p) value = static_cast<uint8_t>((value << format.bits) | level);
            // The last run is cut to the bytes left, so it can be shorter than 150.
            const size_t run = std::min(static_cast<size_t>(random.between(150, 3000)), bytes - x);
            std::memset(row + x, value, run);
            x += run;
        }
        for (size_t i = 0; i < bytes; ++i)  // a rare odd byte
            if (random.next() % 400 == 0) row[i] = static_cast<uint8_t>(random.next());
    }
    return raster;
}

Raster blankRaster(PlaneFormat format, int32_t pixels, int32_t rows) {
    // The raster's vector starts out zeroed, so there is nothing to fill in.
    return Raster(static_cast<size_t>(rows), packedBytes(format, pixels));
}

Raster classRows(RowClass rowClass, size_t rowBytes, int32_t rows) {
    constexpr PlaneFormat kTwoBit{2, 3};
    // Four 2-bit pixels fill a byte, so packedBytes gives back exactly rowBytes. The copy of mixed
    // rows at the end depends on that.
    const auto twoBitPixels = static_cast<int32_t>(rowBytes * 4);
    switch (rowClass) {
        case RowClass::Blank: return blankRaster(kTwoBit, twoBitPixels, rows);
        case RowClass::Text: return textRaster(kTwoBit, twoBitPixels, rows, 11, false);
        case RowClass::Dither: return ditherRaster({1, 2}, static_cast<int32_t>(rowBytes * 8), rows, 12);
        case RowClass::Photo: return photoRaster(kTwoBit, twoBitPixels, rows, 13);
        case RowClass::Solid: return solidRaster(kTwoBit, twoBitPixels, rows, 14);
        case RowClass::Mixed: break;
    }
    // Mixed: groups of four plane rows (C, M, Y, K) of one page row.
    const int32_t groups = (rows + 3) / 4;
    std::vector<Raster> photo;
    for (uint32_t p = 0; p < 4; ++p) photo.push_back(photoRaster(kTwoBit, twoBitPixels, groups, 20 + p));
    const Raster text = textRaster(kTwoBit, twoBitPixels, groups, 24, true);
    Raster raster(static_cast<size_t>(rows), rowBytes);
    for (int32_t i = 0; i < rows; ++i) {
        const auto group = static_cast<size_t>(i / 4);
        const auto plane = static_cast<size_t>(i % 4);
        // Groups 1, 4, 7 and so on take all four planes from the photos. Elsewhere plane 3 takes
        // text and the others stay zero: row 3 is text row 0, row 7 is row 1 of photo 3, and row 8
        // is blank.
        const uint8_t* source = group % 3 == 1 ? photo[plane].row(group)
                                : plane == 3   ? text.row(group)
                                               : nullptr;
        if (source != nullptr) std::memcpy(raster.row(static_cast<size_t>(i)), source, rowBytes);
    }
    return raster;
}

}  // namespace inkband::bench
