// An image's rows scaled to another size as they are read, top to bottom.
// Along an axis where the image shrinks, each pixel is the mean of the light
// it covers (an area filter in linear light: fine detail averages to its
// mean brightness instead of aliasing into stripes, and a black and white
// pattern to the grey it looks from afar). Where it grows, pixels are
// interpolated bilinearly between source pixel centres in the encoded values.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "host/image/image.h"

namespace inkband::host {

// The rows of an image, 16-bit RGB (3 samples a pixel), top to bottom.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    // The next row, valid until the next call.
    virtual std::span<const uint16_t> next() = 0;
    // Back before the first row.
    virtual void restart() = 0;
};

// The rows of an image held whole.
class HeldRowSource final : public RowSource {
public:
    explicit HeldRowSource(Image image) : image_(std::move(image)) {}
    int32_t width() const override { return image_.width; }
    int32_t height() const override { return image_.height; }
    std::span<const uint16_t> next() override;
    void restart() override { next_ = 0; }

private:
    Image image_;
    int32_t next_ = 0;
};

// Where an axis of `outSize` pixels takes its pixels from one of `inSize`.
struct AxisTaps {
    bool area = false;  // shrinking: weights over the covered pixels
    // Bilinear: two neighbouring source pixels and the weight (0 .. 256) of
    // the second, pixel centres mapped onto pixel centres.
    struct Pair {
        int32_t first, second;
        uint32_t weight;
    };
    std::vector<Pair> pairs;
    // Area: output pixel i covers source pixels begin[i] .. begin[i] +
    // count[i] - 1, with weights from weights[offset[i]] on, summing to 1.
    std::vector<int32_t> begin, count, offset;
    std::vector<float> weights;
};

// Output pixels `from` .. `to` - 1 of an axis of `outSize` pixels scaled from `inSize`.
AxisTaps axisTaps(int32_t inSize, int32_t outSize, int32_t from, int32_t to);

// The rows of `source` scaled to width x height, columns `columnFrom` ..
// `columnTo` - 1 of them.
class ScaledRows {
public:
    ScaledRows(std::unique_ptr<RowSource> source, int32_t width, int32_t height, int32_t columnFrom,
               int32_t columnTo);
    ScaledRows(std::unique_ptr<RowSource> source, int32_t width, int32_t height)
        : ScaledRows(std::move(source), width, height, 0, width) {}

    int32_t height() const { return height_; }
    // Row y, the columns asked for. Rows are best asked for top to bottom:
    // going back reads the source again from its first row.
    std::span<const uint16_t> row(int32_t y);

private:
    std::span<const uint16_t> readSource(int32_t y);
    void restart();
    void prepareEncoded(std::span<const uint16_t> source, std::vector<uint16_t>& out) const;
    void prepareLinear(std::span<const uint16_t> source, std::vector<float>& out) const;
    const std::vector<uint16_t>& encodedRow(int32_t y);
    const std::vector<float>& linearRow(int32_t y);
    void blendRows(int32_t y);
    void averageRows(int32_t y);

    std::unique_ptr<RowSource> source_;
    int32_t height_;
    AxisTaps columns_;
    bool averagesRows_;  // else blends two
    int32_t read_ = 0;  // source rows read
    // Source rows prepared for blending (two) or averaging (the last, which
    // the next output row may share).
    std::array<std::vector<uint16_t>, 2> encoded_;
    std::array<int32_t, 2> encodedRow_ = {-1, -1};
    std::vector<float> linear_, sum_;
    int32_t linearRow_ = -1;
    std::vector<uint16_t> out_;
    int32_t outRow_ = -1;
};

}  // namespace inkband::host
