// Reference colours that the test page prints and the colour tests measure.
#pragma once

#include <array>
#include <cstdint>

namespace inkband::colour {

struct Srgb8 {
    uint8_t r, g, b;
};

// The 24 patches of the usual colour checker (their published sRGB values),
// in its four rows of six.
inline constexpr std::array<Srgb8, 24> kCheckerPatches{{
    {115, 82, 68},   {194, 150, 130}, {98, 122, 157},  {87, 108, 67},   {133, 128, 177}, {103, 189, 170},
    {214, 126, 44},  {80, 91, 166},   {193, 90, 99},   {94, 60, 108},   {157, 188, 64},  {224, 163, 46},
    {56, 61, 150},   {70, 148, 73},   {175, 54, 60},   {231, 199, 31},  {187, 86, 149},  {8, 133, 161},
    {243, 243, 242}, {200, 200, 200}, {160, 160, 160}, {122, 122, 121}, {85, 85, 85},    {52, 52, 52},
}};

}  // namespace inkband::colour
