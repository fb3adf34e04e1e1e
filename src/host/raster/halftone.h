// Halftoning: a plane's coverage rows to level numbers 0 .. levels-1, and the
// packing of level numbers into the module's row format.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "host/raster/pixelspan.h"

namespace inkband::host {

enum class Dither {
    ErrorDiffusion,  // serpentine Floyd-Steinberg, multi-level
    Ordered,         // 16 x 16 Bayer matrix, shifted per plane
};

// "fs" or "ordered".
std::optional<Dither> parseDither(std::string_view name);

// One plane of a page, halftoned row after row. Coverage 0 always gives
// level 0 and kFullInk the top level, and neither passes error on: paper
// stays white next to ink and solids stay solid.
//
// Error diffusion may sort the pixels into classes (what the planes
// halftoned before this one put there) and diffuse each class's error among
// the pixels of that class alone; a pixel of another class passes that
// error on untouched. The plane's dots then cover the same share of every
// class: the plane lies on the others independently, as the ink model's
// mixing of inks assumes, instead of falling in or out of phase with them
// (two planes near half coverage each diffuse into a checkerboard, and
// whether the two coincide decides the colour of a whole patch).
// Pixel classes error diffusion can keep apart: the dots of three 1-bit
// planes halftoned before (the four-ink sets' last plane needs no more).
inline constexpr int kMaxPixelClasses = 8;

class JointNeutrals;

class Halftoner {
public:
    // `plane` decorrelates the planes' patterns. `codes`, when given (one
    // per level), is what each level is written as: the source levels of a
    // plane whose levels are ranked by the ink they deposit. `classes`:
    // how many classes halftone() may be given (error diffusion only).
    Halftoner(Dither dither, int levels, int32_t width, int plane = 0, std::vector<uint8_t> codes = {},
              int classes = 1);

    int levels() const { return top_ + 1; }

    // Forgets the error carried from the previous page.
    void startPage();
    // Row y of the page (rows come in order: errors flow down the page).
    // `levels` receives one level number per pixel. `classOf`, one class
    // per pixel (higher ones count as the last class), may be left empty:
    // all of class 0. `joint`, when given (error diffusion only), places
    // this plane as the light one of the pair (JointNeutrals).
    void halftone(int32_t y, std::span<const uint16_t> coverage, std::span<uint8_t> levels,
                  std::span<const uint8_t> classOf = {}, const JointNeutrals* joint = nullptr);
    // halftone() for a row whose coverage is 0 outside `inked`, into
    // `levels` that are all 0 on entry: only the pixels that may take a
    // level or move error are visited. Returns the pixels written; levels
    // outside them stay 0. The levels are those halftone() gives.
    PixelSpan halftoneSpan(int32_t y, std::span<const uint16_t> coverage, PixelSpan inked, std::span<uint8_t> levels,
                           std::span<const uint8_t> classOf = {}, const JointNeutrals* joint = nullptr);
    // A row without ink: all level 0, nothing to compute.
    void passBlankRow();
    // The position of a coverage on the steps (16 fractional bits) and the
    // step of a level as halftone() writes it.
    int32_t positionOf(uint16_t coverage) const { return scaled(coverage); }
    int stepOf(uint8_t level) const { return stepOfLevel_[level & 15]; }

private:
    void diffuse(int32_t y, std::span<const uint16_t> coverage, std::span<uint8_t> levels,
                 std::span<const uint8_t> classOf, const JointNeutrals* joint);
    // Diffuses the pixels of `inked` and those the error reaches, into
    // levels that are 0 elsewhere; returns the pixels written.
    PixelSpan diffuseWithin(int32_t y, PixelSpan inked, std::span<const uint16_t> coverage, std::span<uint8_t> levels,
                            std::span<const uint8_t> classOf, const JointNeutrals* joint);
    // Ordered dither of the pixels of `inked` alone.
    void orderWithin(int32_t y, PixelSpan inked, std::span<const uint16_t> coverage, std::span<uint8_t> levels) const;
    // Level numbers to the plane's codes over `written`; returns what then
    // differs from 0.
    PixelSpan encode(PixelSpan written, std::span<uint8_t> levels) const;
    // Class `c`'s error rows (one guard cell per side).
    int32_t* here(int c) { return errorHere_.data() + size_t(c) * size_t(width_ + 2) + 1; }
    int32_t* below(int c) { return errorBelow_.data() + size_t(c) * size_t(width_ + 2) + 1; }
    // Diffuses pixels from `x` on in the row's direction while they may move
    // error: up to `last` and past it while error is carried. Returns the
    // pixel after the last diffused.
    int32_t diffuseSpan(int32_t y, int32_t x, int32_t last, int32_t step, std::span<const uint16_t> coverage,
                        std::span<uint8_t> levels, std::span<const uint8_t> classOf);
    // diffuseSpan for the light plane of JointNeutrals: the error is light.
    int32_t diffuseSpanJoint(int32_t x, int32_t last, int32_t step, std::span<const uint16_t> coverage,
                             std::span<uint8_t> levels, const JointNeutrals& joint);
    // diffuseSpan for a plane of one class, its error carried in registers.
    int32_t diffuseSpanOneClass(int32_t y, int32_t x, int32_t last, int32_t step, std::span<const uint16_t> coverage,
                                std::span<uint8_t> levels);
    bool carriesError(int32_t x) {
        for (int c = 0; c < classes_; ++c)
            if (here(c)[x] != 0) return true;
        return false;
    }
    // The row's next error row is clean again but where it was written.
    void moveDown(int32_t first, int32_t end);
    void order(int32_t y, std::span<const uint16_t> coverage, std::span<uint8_t> levels) const;
    // Coverage in levels, 16 fractional bits: kFullInk is exactly top_ << 16.
    int32_t scaled(uint16_t coverage) const {
        return static_cast<int32_t>((uint64_t{coverage} * scale_) >> 16);
    }

    Dither dither_;
    int32_t top_;
    uint64_t scale_;
    int32_t width_;
    int32_t shiftX_, shiftY_;
    uint32_t seed_;
    int classes_;
    std::vector<int32_t> errorHere_, errorBelow_;  // per class, width + 2: one guard cell per side
    // The pixels of errorHere_ that may hold error; errorBelow_ is all zero
    // between rows. Rows and spans beyond them without coverage cost nothing.
    int32_t errorFirst_ = 0, errorEnd_ = 0;
    std::vector<uint8_t> codes_;                   // empty: levels are written as they are
    std::array<uint8_t, 16> stepOfLevel_{};        // codes_ inverted
};

// The pixel classes of a row for the planes of a page, halftoned in plane
// order: each 1-bit plane is kept independent of the 1-bit planes before it
// (up to three), whose dots give a row's pixels their class.
class PixelClasses {
public:
    // `steps`: each plane's number of levels.
    PixelClasses(std::span<const int> steps, int32_t width);

    // The classes to construct plane p's Halftoner with.
    int classesOf(size_t plane) const { return classes_[plane]; }
    // Forgets the row's dots: call before the first plane of each row.
    void startRow() {
        std::fill(row_.begin() + touched_.first, row_.begin() + touched_.end, uint8_t{0});
        touched_ = {};
    }
    // The row's classes, for halftone().
    std::span<const uint8_t> row() const { return row_; }
    // Plane p's levels of the row, just halftoned.
    void add(size_t plane, std::span<const uint8_t> levels);
    // The same for levels that are 0 outside `written`.
    void add(size_t plane, std::span<const uint8_t> levels, PixelSpan written);

private:
    std::vector<int> classes_;
    std::vector<uint8_t> bits_;  // per plane: the class bit its dots set, 0 for none
    std::vector<uint8_t> row_;
    PixelSpan touched_;  // row_ is 0 outside it
};

// Light and dense black placed jointly (error diffusion). Halftoned each on
// its own, a light black dot may fall on a dense one or beside it and leave
// paper elsewhere: a mid grey of both is grainier than dense black alone.
// Instead the light plane, halftoned after the dense one, chooses at each
// pixel between the two steps around its own position the one whose light,
// through the dense dot printed there, comes closest to what the pair
// should reflect (the dense plane's mean light at its coverage times the
// light plane's), and diffuses the difference in linear light: beside a
// dense dot it prints its lower step, on open paper its upper one. What the
// pair reflects on average stays what the ink model's mixing of two planes
// independently gives, so the separation holds; only the grain changes.
class JointNeutrals {
public:
    // `stepLight`: per plane, the light (luminance, paper 1) each of its
    // steps reflects; empty for the colour inks. The dense plane is the
    // neutral one whose top step reflects least, the light plane the first
    // neutral one after it that reflects more; without such a pair nothing
    // is joined.
    JointNeutrals(std::span<const std::vector<double>> stepLight, int32_t width);

    bool joins() const { return light_ != kNone; }
    bool isDense(size_t plane) const { return plane == dense_; }
    bool isLight(size_t plane) const { return plane == light_; }
    // The dense plane's row, just halftoned by `halftoner`.
    void addDense(const Halftoner& halftoner, std::span<const uint16_t> coverage, std::span<const uint8_t> levels);
    // Forgets the dense plane's row (it printed none): call before the dense
    // plane of each row.
    void startRow();

    // In 16 fractional bits: the light through pixel x's dense dot, the
    // dense plane's mean light there, and the light plane's step s.
    int32_t through(int32_t x) const { return through_[size_t(x)]; }
    int32_t expected(int32_t x) const { return expected_[size_t(x)]; }
    int32_t lightStep(int s) const { return lightSteps_[size_t(s)]; }

private:
    static constexpr size_t kNone = SIZE_MAX;
    size_t dense_ = kNone, light_ = kNone;
    std::vector<int32_t> denseSteps_, lightSteps_;
    std::vector<int32_t> through_, expected_;
    struct {
        int32_t first, end;
    } written_{0, 0};  // the pixels of the last dense row, the rest paper
};

// Bytes of a row of `pixels` pixels at `bits` per pixel.
size_t packedBytes(int32_t pixels, int bits);

// Packs level numbers (each below 1 << bits) at `bits` per pixel (1, 2 or 4),
// most significant bits first, into packedBytes(levels.size(), bits) bytes of
// `packed`. Returns whether any level is non-zero.
bool packRow(std::span<const uint8_t> levels, int bits, std::span<uint8_t> packed);

// The bytes of a packed row that hold the pixels `pixels`.
PixelSpan packedSpan(PixelSpan pixels, int bits);

// packRow for levels that are 0 outside `pixels`: packs only the bytes that
// hold them (packedSpan), leaving the others of `packed` as they are.
bool packSpan(std::span<const uint8_t> levels, int bits, PixelSpan pixels, std::span<uint8_t> packed);

}  // namespace inkband::host
