// Gamut mapping along a line of constant hue: a colour moves on the straight
// line (in CIELAB) between itself and a grey, keeping its hue angle, until
// it reaches what a device can hold.
#pragma once

#include "modeinfo/colourspace.h"

namespace inkband::host {

// The line from the grey of lightness `focus` (t = 0) through the colour
// `lch` (t = 1) and beyond.
struct HueRay {
    colour::Triple lch;
    double focus;

    // The CIELAB colour at `t` along the ray: lightness and chroma move
    // together, the hue angle stays.
    colour::Triple at(double t) const { return colour::lchToLab({focus + (lch[0] - focus) * t, lch[1] * t, lch[2]}); }
};

// The farthest point in [0, upTo] along `ray` whose colour `inside` (a test
// of a CIELAB colour) holds, by `steps` halvings: the answer is within
// upTo / 2^steps below the edge. The grey at t = 0 is taken as inside and
// the ray as leaving the gamut once.
template <typename InsideTest>
double farthestInside(const HueRay& ray, double upTo, int steps, const InsideTest& inside) {
    double low = 0, high = upTo;
    for (int i = 0; i < steps; ++i) {
        const double middle = (low + high) / 2;
        (inside(ray.at(middle)) ? low : high) = middle;
    }
    return low;
}

}  // namespace inkband::host
