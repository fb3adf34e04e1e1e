/*
 * Turns RGB rows into ink coverage, looking each run of equal colours up once in the mode's table
 * and storing the result plane by plane. The number of plane tones built by the constructor sets
 * how many planes are written.
 */
#include "host/separation.h"

#include <algorithm>

namespace inkband::host {
namespace {

bool isWhite(const uint16_t* pixel) {
    return pixel[0] == 65535 && pixel[1] == 65535 && pixel[2] == 65535;
}

}  // namespace

Separator::Separator(const modeinfo::ModeInfo& mode, const SeparationSettings& settings,
                     const modeinfo::InkModel& model)
    : table_(ColourTable::forMode(mode, model, settings)) {
    for (size_t p = 0; p < mode.sourcePlanes.size(); ++p) tones_.emplace_back(mode, p, model);
}

void Separator::separate(uint16_t red, uint16_t green, uint16_t blue, std::span<uint16_t> coverage) const {
    table_->lookUp(red, green, blue, coverage);
}

// An all-white row returns before any plane is requested from it. Otherwise white is trimmed at
// both ends only; white between coloured pixels goes through the table like them.
void Separator::separateRow(std::span<const uint16_t> rgb, int32_t x0, InkRow& row) const {
    const size_t pixels = rgb.size() / 3;
    size_t first = 0;
    while (first < pixels && isWhite(&rgb[first * 3])) ++first;
    if (first == pixels) return;
    // The backward scan needs no lower bound: the pixel at first is not white.
    size_t end = pixels;
    while (isWhite(&rgb[(end - 1) * 3])) --end;

    const size_t planes = tones_.size();
    std::array<std::span<uint16_t>, kMaxPlanes> targets{};
    for (size_t p = 0; p < planes; ++p) targets[p] = row.write(p).subspan(size_t(x0));
    std::array<uint16_t, kMaxPlanes> coverage{};
    const uint16_t* previous = nullptr;
    for (size_t x = first; x < end; ++x) {
        const uint16_t* pixel = &rgb[x * 3];
        // Flat areas repeat one colour: look it up once.
        if (!previous || !std::equal(pixel, pixel + 3, previous)) table_->lookUp(pixel[0], pixel[1], pixel[2], coverage);
        previous = pixel;
        for (size_t p = 0; p < planes; ++p) targets[p][x] = coverage[p];
    }
}

}  // namespace inkband::host
