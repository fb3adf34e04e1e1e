/*
 * Produces one output row at a time from a source that can only be read forwards, keeping just the
 * source rows the next output row may need again. The column taps are worked out once, in the
 * constructor; the row taps are worked out for each row asked for. row() then either averages
 * source rows in linear light or blends two of them in encoded values, and both paths fetch rows
 * through small caches over readSource(). Those caches rely on source rows being asked for in
 * rising order, so going back restarts everything.
 */
#include "host/image/rowscale.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "modeinfo/colourspace.h"

namespace inkband::host {
namespace {

constexpr size_t kSteps = 65536;  // of 16-bit samples, and of linear light quantised to 16 bits

// Encoded sRGB to linear light, by 16-bit sample.
const std::vector<float>& linearOf() {
    static const std::vector<float> table = [] {
        std::vector<float> linear(kSteps);
        for (size_t i = 0; i < kSteps; ++i) linear[i] = float(colour::srgbToLinear(double(i) / 65535));
        return linear;
    }();
    return table;
}

// Linear light back to encoded sRGB, by linear light in 16-bit steps: fine
// enough near black, where the curve is steepest, to stay well within one
// step of an 8-bit sample (12.92 / 65535 of white).
uint16_t encoded(float linear) {
    static const std::vector<uint16_t> table = [] {
        std::vector<uint16_t> encode(kSteps);
        for (size_t i = 0; i < kSteps; ++i)
            encode[i] = static_cast<uint16_t>(std::lround(colour::linearToSrgb(double(i) / 65535) * 65535));
        return encode;
    }();
    // Rounds to the nearest step. The clamp keeps the index inside the table when rounding makes a
    // sum of weights come out slightly above 1.
    return table[static_cast<size_t>(std::clamp(linear, 0.0f, 1.0f) * 65535.0f + 0.5f)];
}

// Doubling 2 pixels to 4, offset 1 maps to 1.5 * 2 / 4 - 0.5 = 0.25: pixels 0 and 1 with weight
// 64. Offset 0 maps to -0.25 and is clamped to pixel 0, so edges repeat the border pixel.
AxisTaps::Pair pairAt(int32_t offset, int32_t inSize, int32_t outSize) {
    const double source = (offset + 0.5) * inSize / outSize - 0.5;
    const double clamped = std::clamp(source, 0.0, double(inSize - 1));
    const auto first = static_cast<int32_t>(std::floor(clamped));
    const auto weight = static_cast<uint32_t>(std::lround((clamped - first) * 256));
    // The last pixel is paired with itself to stay in range. The weight can round up to 256, which
    // takes the second pixel alone.
    return {first, std::min(first + 1, inSize - 1), weight};
}

// Each axis has weights summing to 256, so the total is 65536 and the shift by 16 divides it out,
// with half added to round. With a = 0, b = 65535, wx = 64 and wy = 0 the result is 16384.
uint16_t blend(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t wx, uint64_t wy) {
    const uint64_t top = a * (256 - wx) + b * wx;
    const uint64_t bottom = c * (256 - wx) + d * wx;
    return static_cast<uint16_t>((top * (256 - wy) + bottom * wy + (1u << 15)) >> 16);
}

}  // namespace

std::span<const uint16_t> HeldRowSource::next() {
    if (next_ >= image_.height) throw std::logic_error("image read past its last row");
    return image_.row(next_++);
}

AxisTaps axisTaps(int32_t inSize, int32_t outSize, int32_t from, int32_t to) {
    AxisTaps taps;
    // An equal size counts as not shrinking: its pairs all get weight 0 and copy the pixels.
    taps.area = outSize < inSize;
    const double scale = double(inSize) / outSize;
    for (int32_t i = from; i < to; ++i) {
        if (!taps.area) {
            taps.pairs.push_back(pairAt(i, inSize, outSize));
            continue;
        }
        // For 5 pixels shrunk to 2, output 0 covers 0 to 2.5: source pixels 0, 1 and 2 with
        // weights 0.4, 0.4 and 0.2. Output 1 covers 2.5 to 5 and shares pixel 2.
        const double low = double(i) * inSize / outSize, high = double(i + 1) * inSize / outSize;
        const auto first = static_cast<int32_t>(std::floor(low));
        // Ceil minus one leaves out a pixel that only begins where the covered stretch ends.
        const int32_t last = std::min(inSize - 1, static_cast<int32_t>(std::ceil(high)) - 1);
        taps.begin.push_back(first);
        taps.count.push_back(last - first + 1);
        // Taken before this pixel's weights are appended, so it points at the first of them.
        taps.offset.push_back(static_cast<int32_t>(taps.weights.size()));
        for (int32_t j = first; j <= last; ++j)
            taps.weights.push_back(float((std::min(high, j + 1.0) - std::max(low, double(j))) / scale));
    }
    return taps;
}

ScaledRows::ScaledRows(std::unique_ptr<RowSource> source, int32_t width, int32_t height, int32_t columnFrom,
                       int32_t columnTo)
    : source_(std::move(source)),
      height_(height),
      columns_(axisTaps(source_->width(), width, columnFrom, columnTo)),
      averagesRows_(height < source_->height()) {
    // An empty or reversed column range gives empty rows.
    const size_t samples = size_t(std::max(0, columnTo - columnFrom)) * 3;
    out_.resize(samples);
    if (averagesRows_) sum_.resize(samples);
}

std::span<const uint16_t> ScaledRows::row(int32_t y) {
    // The span returned refers to out_, so asking for a different row overwrites it.
    if (y == outRow_) return out_;
    if (y < outRow_) restart();
    if (averagesRows_)
        averageRows(y);
    else
        blendRows(y);
    outRow_ = y;
    return out_;
}

void ScaledRows::restart() {
    source_->restart();
    read_ = 0;
    // Row numbers left from further down would mislead encodedRow(): with 5 and 6 still noted,
    // fetching 0 and then 1 would replace row 0 while blendRows() still refers to it.
    encodedRow_ = {-1, -1};
    linearRow_ = -1;
    outRow_ = -1;
}

// Source row y, the rows before it read past; rows come top to bottom.
std::span<const uint16_t> ScaledRows::readSource(int32_t y) {
    // read_ is the number of the next row the source will give. With read_ at 3, asking for row 5
    // discards rows 3 and 4 and leaves read_ at 6.
    if (y < read_) throw std::logic_error("scaled image read backwards");
    for (; read_ < y; ++read_) source_->next();
    ++read_;
    return source_->next();
}

// A source row in linear light at the output's columns.
void ScaledRows::prepareLinear(std::span<const uint16_t> source, std::vector<float>& out) const {
    const std::vector<float>& linear = linearOf();
    out.resize(out_.size());
    const size_t columns = out_.size() / 3;
    for (size_t i = 0; i < columns; ++i)
        for (size_t c = 0; c < 3; ++c) {
            if (!columns_.area) {
                const AxisTaps::Pair& pair = columns_.pairs[i];
                // Blended along the row only: the vertical weight is 0, so the two zero samples do
                // not count. The light is looked up after blending, which keeps the interpolation
                // in encoded values.
                const uint16_t value = blend(source[size_t(pair.first) * 3 + c], source[size_t(pair.second) * 3 + c], 0, 0,
                                             pair.weight, 0);
                out[i * 3 + c] = linear[value];
                continue;
            }
            const float* weights = columns_.weights.data() + columns_.offset[i];
            // Starts at channel c of the first covered pixel; the loop steps three samples at a
            // time to stay on that channel.
            const uint16_t* pixel = source.data() + size_t(columns_.begin[i]) * 3 + c;
            float sum = 0;
            for (int32_t k = 0; k < columns_.count[i]; ++k) sum += weights[k] * linear[pixel[size_t(k) * 3]];
            out[i * 3 + c] = sum;
        }
}

// A source row for blending: as it is, or averaged to the output's columns.
void ScaledRows::prepareEncoded(std::span<const uint16_t> source, std::vector<uint16_t>& out) const {
    // The copy keeps the source's width, since blendRows() interpolates columns and rows in one
    // step. An averaged row already has the output's width.
    if (!columns_.area) {
        out.assign(source.begin(), source.end());
        return;
    }
    std::vector<float> linear;
    prepareLinear(source, linear);
    out.resize(linear.size());
    std::ranges::transform(linear, out.begin(), encoded);
}

const std::vector<uint16_t>& ScaledRows::encodedRow(int32_t y) {
    for (size_t k = 0; k < encoded_.size(); ++k)
        if (encodedRow_[k] == y) return encoded_[k];
    // The lower row number is the one no longer needed, and an unused slot counts as -1. Going
    // from rows 0 and 1 to rows 1 and 2 keeps 1 and replaces 0.
    const size_t older = encodedRow_[0] <= encodedRow_[1] ? 0 : 1;
    prepareEncoded(readSource(y), encoded_[older]);
    encodedRow_[older] = y;
    return encoded_[older];
}

const std::vector<float>& ScaledRows::linearRow(int32_t y) {
    // Neighbouring output rows can share a source row, as row 2 when 5 rows become 2. Without this
    // check the second use would make readSource() throw.
    if (y != linearRow_) {
        prepareLinear(readSource(y), linear_);
        linearRow_ = y;
    }
    return linear_;
}

void ScaledRows::blendRows(int32_t y) {
    const AxisTaps::Pair tap = pairAt(y, source_->height(), height_);
    // The upper row comes first because the source cannot go back for it.
    const std::vector<uint16_t>& upper = encodedRow(tap.first);
    const std::vector<uint16_t>& lower = encodedRow(tap.second);
    const size_t columns = out_.size() / 3;
    for (size_t i = 0; i < columns; ++i) {
        // Averaged rows already match the output's columns, so each column is paired with itself
        // at weight 0 and only the rows are blended.
        const AxisTaps::Pair column = columns_.area ? AxisTaps::Pair{int32_t(i), int32_t(i), 0} : columns_.pairs[i];
        const size_t left = size_t(column.first) * 3, right = size_t(column.second) * 3;
        for (size_t c = 0; c < 3; ++c)
            out_[i * 3 + c] = blend(upper[left + c], upper[right + c], lower[left + c], lower[right + c],
                                    column.weight, tap.weight);
    }
}

void ScaledRows::averageRows(int32_t y) {
    // Taps for this one row, so its entries are at index 0.
    const AxisTaps taps = axisTaps(source_->height(), height_, y, y + 1);
    std::ranges::fill(sum_, 0.0f);
    for (int32_t k = 0; k < taps.count[0]; ++k) {
        const float weight = taps.weights[size_t(k)];
        const std::vector<float>& linear = linearRow(taps.begin[0] + k);
        for (size_t i = 0; i < sum_.size(); ++i) sum_[i] += weight * linear[i];
    }
    // Encoded only once the sum is complete, as the mean has to be taken in linear light.
    std::ranges::transform(sum_, out_.begin(), encoded);
}

}  // namespace inkband::host
