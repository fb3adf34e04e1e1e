// Colour arithmetic shared by the separation, the preview and the colour
// tests: sRGB encoding, linear sRGB (D65) to CIE XYZ and L*a*b*, LCh, and the
// CIEDE2000 colour difference.
#pragma once

#include <array>

namespace inkband::colour {

using Triple = std::array<double, 3>;

// sRGB transfer curve, both on 0 .. 1.
double srgbToLinear(double encoded);
double linearToSrgb(double linear);

// Linear sRGB (D65) to XYZ (Y of white = 1) and to L*a*b* (D65 white).
Triple linearRgbToXyz(const Triple& rgb);
// Relative luminance of linear sRGB: Y of linearRgbToXyz (white = 1).
double luminance(const Triple& rgb);
Triple xyzToLinearRgb(const Triple& xyz);
Triple xyzToLab(const Triple& xyz);
Triple labToXyz(const Triple& lab);
Triple linearRgbToLab(const Triple& rgb);
Triple labToLinearRgb(const Triple& lab);
// Encoded sRGB (0 .. 1) to L*a*b*.
Triple srgbToLab(const Triple& srgb);

// Chromatic adaptation (Bradford) between D50, the white of ICC profiles and
// of instruments' readings, and D65, this code's white: XYZ with Y of white 1.
Triple adaptD50ToD65(const Triple& xyz);
Triple adaptD65ToD50(const Triple& xyz);
// L*a*b* relative to D50 white, and back, as this code's D65 L*a*b*.
Triple labD50ToD65(const Triple& labD50);
Triple labD65ToD50(const Triple& labD65);
// Linear sRGB to XYZ D50 (adaptD65ToD50 of linearRgbToXyz), and its exact
// inverse: the published matrices' inverses are rounded to 7 digits, and a
// colour taken there and back through them moves by a part in 10^7.
Triple linearRgbToXyzD50(const Triple& rgb);
Triple xyzD50ToLinearRgb(const Triple& xyz);
// XYZ (D50, Y of white 1) and L*a*b* relative to D50, as instruments read.
Triple xyzD50ToLabD50(const Triple& xyz);
Triple labD50ToXyzD50(const Triple& lab);

// L*a*b* to L*, chroma and hue angle in degrees (0 .. 360), and back.
Triple labToLch(const Triple& lab);
Triple lchToLab(const Triple& lch);

// CIEDE2000 with kL = kC = kH = 1.
double deltaE2000(const Triple& lab1, const Triple& lab2);

// The smallest difference between two hue angles, in degrees.
double hueDifference(double hue1, double hue2);

}  // namespace inkband::colour
