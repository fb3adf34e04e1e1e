/*
 * Converts colours between encoded sRGB, linear sRGB, XYZ, L*a*b* and LCh, and measures how far
 * apart two L*a*b* colours lie. XYZ is the hub: the longer conversions chain the short ones, and
 * the white is passed in where D50 and D65 differ. Nothing is clamped, so a colour outside sRGB
 * comes out with channels below 0 or above 1, and the caller has to deal with it. The only state
 * kept is one inverse matrix, built on first use.
 */
#include "modeinfo/colourspace.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace inkband::colour {
namespace {

// D65 white of sRGB, Y = 1.
constexpr Triple kWhite{0.95047, 1.0, 1.08883};

// These two constants make the branches of labF meet: at t = 216/24389 the cube root is 6/29, and
// the straight line gives (8 + 16) / 116, which is 6/29 too. Rounding either one would open a step
// there.
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

double labF(double t) { return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0; }
// The branch is chosen on the cube, which exceeds kEpsilon exactly when f exceeds 6/29, so it
// undoes the branch labF took. A negative f also lands on the straight line.
double labFInverse(double f) {
    const double cube = f * f * f;
    return cube > kEpsilon ? cube : (116.0 * f - 16.0) / kKappa;
}

Triple multiply(const double (&m)[3][3], const Triple& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

constexpr double kRgbToXyz[3][3] = {
    {0.4124564, 0.3575761, 0.1804375}, {0.2126729, 0.7151522, 0.0721750}, {0.0193339, 0.1191920, 0.9503041}};
constexpr double kXyzToRgb[3][3] = {
    {3.2404542, -1.5371385, -0.4985314}, {-0.9692660, 1.8760108, 0.0415560}, {0.0556434, -0.2040259, 1.0572252}};

// D50 white (ICC), Y = 1.
constexpr Triple kWhiteD50{0.96422, 1.0, 0.82521};

// The Bradford cone response matrix and its inverse.
constexpr double kBradford[3][3] = {
    {0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
constexpr double kBradfordInverse[3][3] = {
    {0.9869929, -0.1470543, 0.1599627}, {0.4323053, 0.5183603, 0.0492912}, {-0.0085287, 0.0400428, 0.9684867}};

// Scales each cone response by the ratio of the two whites, so `from` itself comes out as `to`, up
// to the rounding of the inverse matrix.
Triple adapt(const Triple& xyz, const Triple& from, const Triple& to) {
    const Triple cone = multiply(kBradford, xyz);
    const Triple coneFrom = multiply(kBradford, from), coneTo = multiply(kBradford, to);
    return multiply(kBradfordInverse, {cone[0] * coneTo[0] / coneFrom[0], cone[1] * coneTo[1] / coneFrom[1],
                                       cone[2] * coneTo[2] / coneFrom[2]});
}

constexpr double kDegree = std::numbers::pi / 180.0;

}  // namespace

// Negative input takes the straight part, so pow gets no negative base and returns no NaN for it.
double srgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double linearToSrgb(double v) {
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

Triple linearRgbToXyz(const Triple& rgb) { return multiply(kRgbToXyz, rgb); }
double luminance(const Triple& rgb) {
    constexpr const double(&kY)[3] = kRgbToXyz[1];
    return kY[0] * rgb[0] + kY[1] * rgb[1] + kY[2] * rgb[2];
}
Triple xyzToLinearRgb(const Triple& xyz) { return multiply(kXyzToRgb, xyz); }

namespace {

// A colour equal to `white` has fx = fy = fz = 1 and gives 100, 0, 0.
Triple xyzToLabWhite(const Triple& xyz, const Triple& white) {
    const double fx = labF(xyz[0] / white[0]), fy = labF(xyz[1] / white[1]), fz = labF(xyz[2] / white[2]);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

Triple labToXyzWhite(const Triple& lab, const Triple& white) {
    const double fy = (lab[0] + 16.0) / 116.0;
    const double fx = fy + lab[1] / 500.0, fz = fy - lab[2] / 200.0;
    return {white[0] * labFInverse(fx), white[1] * labFInverse(fy), white[2] * labFInverse(fz)};
}

}  // namespace

Triple xyzToLab(const Triple& xyz) { return xyzToLabWhite(xyz, kWhite); }
Triple labToXyz(const Triple& lab) { return labToXyzWhite(lab, kWhite); }

Triple adaptD50ToD65(const Triple& xyz) { return adapt(xyz, kWhiteD50, kWhite); }
Triple adaptD65ToD50(const Triple& xyz) { return adapt(xyz, kWhite, kWhiteD50); }
// Each step needs its own white: decode against D50, adapt the XYZ, encode against D65. White,
// 100, 0, 0, stays 100, 0, 0 up to rounding.
Triple labD50ToD65(const Triple& labD50) { return xyzToLab(adaptD50ToD65(labToXyzWhite(labD50, kWhiteD50))); }
Triple labD65ToD50(const Triple& labD65) { return xyzToLabWhite(adaptD65ToD50(labToXyz(labD65)), kWhiteD50); }

Triple linearRgbToXyzD50(const Triple& rgb) { return adaptD65ToD50(linearRgbToXyz(rgb)); }

Triple xyzD50ToLinearRgb(const Triple& xyz) {
    using Matrix = std::array<Triple, 3>;  // rows
    // Inverts the very matrix linearRgbToXyzD50 applies, found by sending the three unit vectors
    // through it, so it follows any change to those constants. The static is filled once, on the
    // first call.
    static const Matrix inverse = [] {
        Matrix m{};  // columns: the sRGB primaries in XYZ D50
        for (size_t column = 0; column < 3; ++column) {
            Triple unit{};
            unit[column] = 1;
            const Triple primary = linearRgbToXyzD50(unit);
            for (size_t row = 0; row < 3; ++row) m[row][column] = primary[row];
        }
        // Taking the indices cyclically brings the sign along: cofactor(0, 1) is m[1][2] * m[2][0]
        // - m[1][0] * m[2][2], already negated, so no factor of -1 is applied.
        const auto cofactor = [&](size_t r, size_t c) {
            const size_t r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            return m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1];
        };
        const double determinant = m[0][0] * cofactor(0, 0) + m[0][1] * cofactor(0, 1) + m[0][2] * cofactor(0, 2);
        Matrix result{};
        // The indices are swapped because the inverse is the transposed cofactor matrix over the
        // determinant.
        for (size_t r = 0; r < 3; ++r)
            for (size_t c = 0; c < 3; ++c) result[r][c] = cofactor(c, r) / determinant;
        return result;
    }();
    Triple rgb{};
    for (size_t r = 0; r < 3; ++r) rgb[r] = inverse[r][0] * xyz[0] + inverse[r][1] * xyz[1] + inverse[r][2] * xyz[2];
    return rgb;
}

Triple xyzD50ToLabD50(const Triple& xyz) { return xyzToLabWhite(xyz, kWhiteD50); }
Triple labD50ToXyzD50(const Triple& lab) { return labToXyzWhite(lab, kWhiteD50); }

Triple linearRgbToLab(const Triple& rgb) { return xyzToLab(linearRgbToXyz(rgb)); }
Triple labToLinearRgb(const Triple& lab) { return xyzToLinearRgb(labToXyz(lab)); }

Triple srgbToLab(const Triple& srgb) {
    return linearRgbToLab({srgbToLinear(srgb[0]), srgbToLinear(srgb[1]), srgbToLinear(srgb[2])});
}

Triple labToLch(const Triple& lab) {
    // atan2 answers in -180 .. 180 degrees, so a hue of -90 becomes 270.
    double hue = std::atan2(lab[2], lab[1]) / kDegree;
    if (hue < 0) hue += 360.0;
    return {lab[0], std::hypot(lab[1], lab[2]), hue};
}

Triple lchToLab(const Triple& lch) {
    return {lch[0], lch[1] * std::cos(lch[2] * kDegree), lch[1] * std::sin(lch[2] * kDegree)};
}

// Takes the shorter way round the circle: 350 and 10 differ by 340 one way and 20 the other, so
// the result is 20.
double hueDifference(double hue1, double hue2) {
    const double d = std::fmod(std::abs(hue1 - hue2), 360.0);
    return std::min(d, 360.0 - d);
}

double deltaE2000(const Triple& lab1, const Triple& lab2) {
    const double c1 = std::hypot(lab1[1], lab1[2]), c2 = std::hypot(lab2[1], lab2[2]);
    const double cMean = (c1 + c2) / 2.0;
    const double c7 = std::pow(cMean, 7.0);
    // g stretches a* for dull colours: it is 0.5 at chroma 0 and falls towards 0 as the mean
    // chroma rises well past 25.
    const double g = 0.5 * (1.0 - std::sqrt(c7 / (c7 + std::pow(25.0, 7.0))));
    const double a1 = (1.0 + g) * lab1[1], a2 = (1.0 + g) * lab2[1];
    const double cp1 = std::hypot(a1, lab1[2]), cp2 = std::hypot(a2, lab2[2]);
    auto hueOf = [](double b, double a) {
        if (a == 0 && b == 0) return 0.0;
        const double h = std::atan2(b, a) / kDegree;
        return h < 0 ? h + 360.0 : h;
    };
    const double hp1 = hueOf(lab1[2], a1), hp2 = hueOf(lab2[2], a2);
    const double dL = lab2[0] - lab1[0], dC = cp2 - cp1;
    double dh = 0;
    // A grey has no hue. hueOf gives it 0, so dh stays 0 and hMean, left as the plain sum, is the
    // hue of the other colour.
    if (cp1 * cp2 != 0) {
        dh = hp2 - hp1;
        if (dh > 180) dh -= 360;
        else if (dh < -180) dh += 360;
    }
    const double dH = 2.0 * std::sqrt(cp1 * cp2) * std::sin(dh / 2.0 * kDegree);
    const double lMean = (lab1[0] + lab2[0]) / 2.0, cpMean = (cp1 + cp2) / 2.0;
    double hMean = hp1 + hp2;
    if (cp1 * cp2 != 0) {
        // Averages across the 0 degree seam: 10 and 340 sum to 350, become 710 and give 355, while
        // 350 and 10 sum to 360, become 0 and give 0. A plain mean would give 175 and 180, on the
        // opposite side.
        if (std::abs(hp1 - hp2) > 180) hMean += hMean < 360 ? 360 : -360;
        hMean /= 2.0;
    }
    const double t = 1.0 - 0.17 * std::cos((hMean - 30) * kDegree) + 0.24 * std::cos(2 * hMean * kDegree) +
                     0.32 * std::cos((3 * hMean + 6) * kDegree) - 0.20 * std::cos((4 * hMean - 63) * kDegree);
    const double dTheta = 30.0 * std::exp(-std::pow((hMean - 275.0) / 25.0, 2.0));
    const double cp7 = std::pow(cpMean, 7.0);
    const double rc = 2.0 * std::sqrt(cp7 / (cp7 + std::pow(25.0, 7.0)));
    const double l50 = (lMean - 50) * (lMean - 50);
    const double sl = 1.0 + 0.015 * l50 / std::sqrt(20.0 + l50);
    const double sc = 1.0 + 0.045 * cpMean, sh = 1.0 + 0.015 * cpMean * t;
    // dTheta peaks at a mean hue of 275, so this cross term of chroma and hue matters only among
    // the blues.
    const double rt = -std::sin(2.0 * dTheta * kDegree) * rc;
    const double termL = dL / sl, termC = dC / sc, termH = dH / sh;
    return std::sqrt(termL * termL + termC * termC + termH * termH + rt * termC * termH);
}

}  // namespace inkband::colour
