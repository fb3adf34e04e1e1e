// Synthetic raster for the benchmarks: plane rows of the input classes a
// printer sees (blank, sparse text, ordered dither, error-diffused photo,
// solid runs, mixed page), packed most significant bits first, generated
// deterministically from a seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace inkband::bench {

enum class RowClass { Blank, Text, Dither, Photo, Solid, Mixed };

constexpr RowClass kRowClasses[] = {RowClass::Blank, RowClass::Text,  RowClass::Dither,
                                    RowClass::Photo, RowClass::Solid, RowClass::Mixed};

std::string_view className(RowClass rowClass);

// Pixel depth of a plane and how many levels (codes 0 .. levels-1) it uses.
struct PlaneFormat {
    int bits;    // 1, 2 or 4
    int levels;  // 2 .. 1 << bits
};

// A raster of equally long rows in one allocation (every byte written, so
// every page of it is backed by its own memory).
class Raster {
public:
    Raster() = default;
    Raster(size_t rows, size_t rowBytes) : rowBytes_(rowBytes), bytes_(rows * rowBytes) {}
    size_t rows() const { return rowBytes_ == 0 ? 0 : bytes_.size() / rowBytes_; }
    size_t rowBytes() const { return rowBytes_; }
    uint8_t* row(size_t y) { return bytes_.data() + y * rowBytes_; }
    const uint8_t* row(size_t y) const { return bytes_.data() + y * rowBytes_; }

private:
    size_t rowBytes_ = 0;
    std::vector<uint8_t> bytes_;
};

// The pieces, each `rows` rows of `pixels` pixels:
// a smooth image (gradients, a low-frequency wave and grain) error-diffused
// (Floyd-Steinberg) to the plane's levels;
Raster photoRaster(PlaneFormat format, int32_t pixels, int32_t rows, uint32_t seed);
// the same kind of image through an 8x8 Bayer matrix (ordered dither);
Raster ditherRaster(PlaneFormat format, int32_t pixels, int32_t rows, uint32_t seed);
// text: strokes of glyph-like width at the darkest level, in words separated
// by spaces. With `lineGaps`, lines of text alternate with blank leading and
// the raster has blank top and bottom margins; without, every row is a row
// through a line of text.
Raster textRaster(PlaneFormat format, int32_t pixels, int32_t rows, uint32_t seed, bool lineGaps);
// long runs of one byte value (one level everywhere) with a rare odd byte;
Raster solidRaster(PlaneFormat format, int32_t pixels, int32_t rows, uint32_t seed);
// all zero.
Raster blankRaster(PlaneFormat format, int32_t pixels, int32_t rows);

// Bytes per row of `pixels` pixels.
inline size_t packedBytes(PlaneFormat format, int32_t pixels) {
    return (static_cast<size_t>(pixels) * static_cast<size_t>(format.bits) + 7) / 8;
}

// Rows of one input class for the row benchmarks: `rows` rows of exactly
// `rowBytes` bytes. Blank, text, solid and photo rows are 2-bit with three
// levels, dither rows 1-bit. Mixed rows are the plane rows of a four-plane
// page with text on the black plane and a photo band over one third of the
// height on every plane, in page proportions: per four consecutive rows, one
// per plane; one such group in three lies in the photo band.
Raster classRows(RowClass rowClass, size_t rowBytes, int32_t rows);

}  // namespace inkband::bench
