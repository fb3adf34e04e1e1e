/*
 * Turns 16-bit RGB into the coverage of each ink plane, by a route fixed at construction: with an
 * output profile, a transform gives ink amounts that the linearisation maps to coverage; without
 * one, the colour table gives the coverage directly. A row is cut to the stretch from its first to
 * its last non-white pixel, which then goes to the table at once or through a transform first.
 * Planes keep one index throughout: p means the same plane in the tones, the transform's channels,
 * the coverage and the row.
 */
#include "host/colour/separation.h"

#include <algorithm>

namespace inkband::host {
namespace {

bool isWhite(const uint16_t* pixel) {
    return pixel[0] == 65535 && pixel[1] == 65535 && pixel[2] == 65535;
}

struct PlaneTargets {
    std::array<std::span<uint16_t>, Separator::kMaxPlanes> planes{};

    // Pixels x0 .. x0 + pixels - 1 of each plane: later stages visit only them.
    PlaneTargets(InkRow& row, size_t count, size_t x0, size_t pixels) {
        const PixelSpan span{int32_t(x0), int32_t(x0 + pixels)};
        for (size_t p = 0; p < count; ++p) planes[p] = row.write(p, span);
    }
};

}  // namespace

Separator::Separator(const modeinfo::ModeInfo& mode, const SeparationSettings& settings,
                     const modeinfo::InkModel& model, std::shared_ptr<const OutputProfile> outputProfile)
    : mode_(mode), model_(model), settings_(settings), outputProfile_(std::move(outputProfile)) {
    for (size_t p = 0; p < mode.sourcePlanes.size(); ++p) tones_.emplace_back(mode, p, model);
    // The linearisation is made from the tones, so they come first; without a profile both members
    // set here stay null.
    if (outputProfile_) {
        fromSrgb_ = srgbToOutput(*outputProfile_, settings.intent);
        linearisation_ = std::make_shared<const Linearisation>(tones_);
    }
}

const ColourTable& Separator::table() const {
    // If the fetch throws, the flag stays unset and the next call tries again.
    std::call_once(tableFetched_, [this] { table_ = ColourTable::forMode(mode_, model_, settings_); });
    return *table_;
}

void Separator::separate(uint16_t red, uint16_t green, uint16_t blue, std::span<uint16_t> coverage) const {
    if (!outputProfile_) return table().lookUp(red, green, blue, coverage);
    const uint16_t rgb[3] = {red, green, blue};
    uint16_t amounts[kMaxPlanes];
    fromSrgb_->apply(rgb, amounts, 1);
    for (size_t p = 0; p < tones_.size(); ++p) coverage[p] = linearisation_->coverage(p, amounts[p]);
}

void Separator::separateRow(std::span<const uint16_t> rgb, int32_t x0, InkRow& row,
                            const PixelTransform* source) const {
    const size_t pixels = rgb.size() / 3;
    size_t first = 0;
    while (first < pixels && isWhite(&rgb[first * 3])) ++first;
    // Returning here opens no span in the row, and ensures that the backward scan below has a
    // non-white pixel to stop at.
    if (first == pixels) return;
    // With ten pixels of which 3 to 6 hold colour, first is 3 and end becomes 7, so four pixels
    // are separated from x0 + 3.
    size_t end = pixels;
    while (isWhite(&rgb[(end - 1) * 3])) --end;
    const std::span<const uint16_t> inked = rgb.subspan(first * 3, (end - first) * 3);
    const size_t start = size_t(x0) + first;
    if (outputProfile_) return separateThrough(source ? *source : *fromSrgb_, inked, start, row);
    if (source) return separateThrough(*source, inked, start, row);
    fromTable(inked, start, row);
}

void Separator::separateThrough(const PixelTransform& transform, std::span<const uint16_t> rgb, size_t x0,
                                InkRow& row) const {
    const size_t pixels = rgb.size() / 3;
    std::vector<uint16_t> converted(pixels * transform.outputChannels());
    transform.apply(rgb.data(), converted.data(), pixels);
    // Without an output profile the transform gives sRGB for the table.
    if (!outputProfile_) return fromTable(converted, x0, row);
    // The samples are interleaved by pixel and the index below steps by planes, so the transform
    // must give exactly one channel per plane here.
    const size_t planes = tones_.size();
    PlaneTargets targets(row, planes, x0, pixels);
    for (size_t x = 0; x < pixels; ++x)
        for (size_t p = 0; p < planes; ++p)
            targets.planes[p][x] = linearisation_->coverage(p, converted[x * planes + p]);
}

void Separator::fromTable(std::span<const uint16_t> rgb, size_t x0, InkRow& row) const {
    const size_t planes = tones_.size();
    PlaneTargets targets(row, planes, x0, rgb.size() / 3);
    const ColourTable& table = this->table();
    std::array<uint16_t, kMaxPlanes> coverage{};
    const uint16_t* previous = nullptr;
    bool white = false;
    for (size_t x = 0; x < rgb.size() / 3; ++x) {
        const uint16_t* pixel = &rgb[x * 3];
        // Flat areas repeat one colour: look it up once.
        if (!previous || !std::equal(pixel, pixel + 3, previous)) {
            // Coverage keeps an older colour while white is set. The sequence A, white, A looks A
            // up twice, since only the pixel just before is compared.
            white = isWhite(pixel);
            if (!white) table.lookUp(pixel[0], pixel[1], pixel[2], coverage);
        }
        previous = pixel;
        // White leaves the row as it is, between inked pixels too: a page's
        // inked rows are mostly paper between their first and last dot.
        if (white) continue;
        for (size_t p = 0; p < planes; ++p) targets.planes[p][x] = coverage[p];
    }
}

}  // namespace inkband::host
