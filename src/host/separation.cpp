#include "host/separation.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace inkband::host {
namespace {

struct InkLetter {
    uint8_t letter;
    Ink ink;
    float darkness;  // of a black ink relative to K; 0 for colours
};

constexpr InkLetter kInkLetters[] = {
    {'C', Ink::Cyan, 0.0f},         {'M', Ink::Magenta, 0.0f}, {'Y', Ink::Yellow, 0.0f},
    {'K', Ink::Black, 1.0f},        {'k', Ink::LightBlack, 0.5f}, {'H', Ink::Grey, 0.25f},
};

const InkLetter& describe(Ink ink) {
    for (const InkLetter& entry : kInkLetters)
        if (entry.ink == ink) return entry;
    throw std::logic_error("unknown ink");
}

constexpr float kMaxSample = 65535.0f;

uint16_t toCoverage(float amount) {
    return static_cast<uint16_t>(std::lround(std::clamp(amount, 0.0f, 1.0f) * kMaxSample));
}

bool isWhite(const uint16_t* pixel) {
    return pixel[0] == 65535 && pixel[1] == 65535 && pixel[2] == 65535;
}

}  // namespace

std::vector<Ink> sourceInks(const modeinfo::ModeInfo& mode) {
    // The first output planes are the source planes, in delivery order (ink
    // set 6 adds its light variants after them).
    std::vector<Ink> inks;
    for (size_t i = 0; i < mode.sourcePlanes.size(); ++i) {
        const uint8_t letter = mode.outputPlanes.at(i).letter;
        const auto* entry = std::ranges::find(kInkLetters, letter, &InkLetter::letter);
        if (entry == std::end(kInkLetters))
            throw std::invalid_argument("mode " + mode.name() + " has a plane of unknown ink");
        inks.push_back(entry->ink);
    }
    return inks;
}

Separator::Separator(std::vector<Ink> inks, double greyReplacement)
    : inks_(std::move(inks)), greyReplacement_(static_cast<float>(std::clamp(greyReplacement, 0.0, 1.0))) {
    if (inks_.empty() || inks_.size() > kMaxPlanes)
        throw std::invalid_argument("a separation needs 1 to " + std::to_string(kMaxPlanes) + " inks");
    for (size_t plane = 0; plane < inks_.size(); ++plane) {
        const Ink ink = inks_[plane];
        if (ink == Ink::Cyan || ink == Ink::Magenta || ink == Ink::Yellow)
            colourPlanes_[static_cast<size_t>(ink)] = plane;
        else
            blacks_.push_back({plane, describe(ink).darkness});
    }
    std::ranges::sort(blacks_, {}, &BlackInk::darkness);
    for (const BlackInk& black : blacks_) blackCapacity_ += black.darkness;
}

void Separator::layBlack(float darkness, std::span<float> amounts) const {
    float left = darkness;
    for (const BlackInk& black : blacks_) {
        const float amount = std::min(1.0f, left / black.darkness);
        amounts[black.plane] = amount;
        left -= amount * black.darkness;
    }
}

void Separator::separate(uint16_t red, uint16_t green, uint16_t blue,
                         std::span<uint16_t> coverage) const {
    std::array<float, kMaxPlanes> amounts{};
    const float r = red / kMaxSample, g = green / kMaxSample, b = blue / kMaxSample;
    const bool hasColour = colourPlanes_[0] != kNoPlane;
    if (!hasColour) {
        layBlack(std::min(blackCapacity_, 1.0f - (0.299f * r + 0.587f * g + 0.114f * b)), amounts);
    } else {
        const std::array<float, 3> cmy{1.0f - r, 1.0f - g, 1.0f - b};
        const float grey = std::min({cmy[0], cmy[1], cmy[2]});
        const float moved = std::min(grey * greyReplacement_, blackCapacity_);
        layBlack(moved, amounts);
        for (size_t c = 0; c < 3; ++c) amounts[colourPlanes_[c]] = cmy[c] - moved;
    }
    for (size_t plane = 0; plane < inks_.size(); ++plane) coverage[plane] = toCoverage(amounts[plane]);
}

void Separator::separateRow(std::span<const uint16_t> rgb, int32_t x0, InkRow& row) const {
    const size_t pixels = rgb.size() / 3;
    size_t first = 0;
    while (first < pixels && isWhite(&rgb[first * 3])) ++first;
    if (first == pixels) return;
    size_t end = pixels;
    while (isWhite(&rgb[(end - 1) * 3])) --end;

    std::array<std::span<uint16_t>, kMaxPlanes> planes{};
    for (size_t p = 0; p < inks_.size(); ++p) planes[p] = row.write(p).subspan(size_t(x0));
    std::array<uint16_t, kMaxPlanes> coverage{};
    const uint16_t* previous = nullptr;
    for (size_t x = first; x < end; ++x) {
        const uint16_t* pixel = &rgb[x * 3];
        // Flat areas repeat one colour: separate it once.
        if (!previous || !std::equal(pixel, pixel + 3, previous))
            separate(pixel[0], pixel[1], pixel[2], coverage);
        previous = pixel;
        for (size_t p = 0; p < inks_.size(); ++p) planes[p][x] = coverage[p];
    }
}

}  // namespace inkband::host
