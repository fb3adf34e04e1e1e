// The colour arithmetic every colour test measures with, against published
// values: the CIEDE2000 test pairs of Sharma, Wu and Dalal (2005), and the
// sRGB primaries in L*a*b* (D65 white, the sRGB matrix with 7 decimals).
#include "modeinfo/colourspace.h"

#include <gtest/gtest.h>

#include <cmath>

namespace inkband::colour {
namespace {

struct DeltaEPair {
    Triple lab1;
    Triple lab2;
    double deltaE;  // published to 4 decimals
};

// The 34 pairs of the paper: hue angles either side of 0 and 180 degrees, the
// mean hue's wrap-around, near-neutral colours, and ordinary differences.
constexpr DeltaEPair kSharmaPairs[] = {
    {{50.0000, 2.6772, -79.7751}, {50.0000, 0.0000, -82.7485}, 2.0425},
    {{50.0000, 3.1571, -77.2803}, {50.0000, 0.0000, -82.7485}, 2.8615},
    {{50.0000, 2.8361, -74.0200}, {50.0000, 0.0000, -82.7485}, 3.4412},
    {{50.0000, -1.3802, -84.2814}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, -1.1848, -84.8006}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, -0.9009, -85.5211}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, 0.0000, 0.0000}, {50.0000, -1.0000, 2.0000}, 2.3669},
    {{50.0000, -1.0000, 2.0000}, {50.0000, 0.0000, 0.0000}, 2.3669},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0009}, 7.1792},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0010}, 7.1792},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0011}, 7.2195},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0012}, 7.2195},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0009, -2.4900}, 4.8045},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0010, -2.4900}, 4.8045},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0011, -2.4900}, 4.7461},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 0.0000, -2.5000}, 4.3065},
    {{50.0000, 2.5000, 0.0000}, {73.0000, 25.0000, -18.0000}, 27.1492},
    {{50.0000, 2.5000, 0.0000}, {61.0000, -5.0000, 29.0000}, 22.8977},
    {{50.0000, 2.5000, 0.0000}, {56.0000, -27.0000, -3.0000}, 31.9030},
    {{50.0000, 2.5000, 0.0000}, {58.0000, 24.0000, 15.0000}, 19.4535},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.1736, 0.5854}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2972, 0.0000}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 1.8634, 0.5757}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2592, 0.3350}, 1.0000},
    {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
    {{63.0109, -31.0961, -5.8663}, {62.8187, -29.7946, -4.0864}, 1.2630},
    {{61.2901, 3.7196, -5.3901}, {61.4292, 2.2480, -4.9620}, 1.8731},
    {{35.0831, -44.1164, 3.7933}, {35.0232, -40.0716, 1.5901}, 1.8645},
    {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
    {{36.4612, 47.8580, 18.3852}, {36.2715, 50.5065, 21.2231}, 1.4146},
    {{90.8027, -2.0831, 1.4410}, {91.1528, -1.6435, 0.0447}, 1.4441},
    {{90.9257, -0.5406, -0.9208}, {88.6381, -0.8985, -0.7239}, 1.5381},
    {{6.7747, -0.2908, -2.4247}, {5.8714, -0.0985, -2.2286}, 0.6377},
    {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
};

// Half a unit in the published values' last decimal.
constexpr double kFourDecimals = 0.5e-4;

TEST(DeltaE2000, MatchesThePublishedPairsBothWaysRound) {
    for (const DeltaEPair& pair : kSharmaPairs) {
        SCOPED_TRACE(testing::Message() << "L* " << pair.lab1[0] << " a* " << pair.lab1[1] << " b* " << pair.lab1[2]
                                        << " against L* " << pair.lab2[0] << " a* " << pair.lab2[1] << " b* "
                                        << pair.lab2[2]);
        EXPECT_NEAR(deltaE2000(pair.lab1, pair.lab2), pair.deltaE, kFourDecimals);
        EXPECT_NEAR(deltaE2000(pair.lab2, pair.lab1), pair.deltaE, kFourDecimals);
    }
}

TEST(DeltaE2000, IsZeroForTheSameColour) {
    for (const DeltaEPair& pair : kSharmaPairs) EXPECT_EQ(deltaE2000(pair.lab1, pair.lab1), 0.0);
}

struct KnownLab {
    Triple srgb;
    Triple lab;
};

// Encoded sRGB to L*a*b* against the D65 white of sRGB (X 0.95047, Z 1.08883).
constexpr KnownLab kKnownLab[] = {
    {{1.0, 1.0, 1.0}, {100.0, 0.0, 0.0}},
    {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}},
    {{0.5, 0.5, 0.5}, {53.3890, 0.0, 0.0}},
    {{1.0, 0.0, 0.0}, {53.2408, 80.0925, 67.2032}},
    {{0.0, 1.0, 0.0}, {87.7347, -86.1827, 83.1793}},
    {{0.0, 0.0, 1.0}, {32.2970, 79.1875, -107.8602}},
};

// The published figures have 4 decimals; the sRGB matrix's own 7 decimals
// leave white a few ten-thousandths off neutral.
constexpr double kLabTolerance = 1e-3;

TEST(Lab, KnownSrgbColours) {
    for (const KnownLab& known : kKnownLab) {
        SCOPED_TRACE(testing::Message() << "sRGB " << known.srgb[0] << " " << known.srgb[1] << " " << known.srgb[2]);
        const Triple lab = srgbToLab(known.srgb);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(lab[i], known.lab[i], kLabTolerance) << "component " << i;
    }
}

TEST(Lab, TransferCurveKnownValuesAndItsJoin) {
    struct Point {
        double encoded, linear;
    };
    constexpr Point kPoints[] = {
        {0.0, 0.0}, {0.04045, 0.04045 / 12.92}, {0.5, 0.2140411}, {0.75, 0.5225216}, {1.0, 1.0},
    };
    for (const Point& point : kPoints) {
        EXPECT_NEAR(srgbToLinear(point.encoded), point.linear, 1e-7) << point.encoded;
        EXPECT_NEAR(linearToSrgb(point.linear), point.encoded, 1e-7) << point.linear;
    }
}

TEST(Lab, LuminanceIsTheYOfXyz) {
    EXPECT_NEAR(luminance({1, 1, 1}), 1.0, 1e-6);
    EXPECT_NEAR(luminance({1, 0, 0}), 0.2126729, 1e-9);
    EXPECT_NEAR(luminance({0, 1, 0}), 0.7151522, 1e-9);
    EXPECT_NEAR(luminance({0, 0, 1}), 0.0721750, 1e-9);
    const Triple rgb{0.3, 0.6, 0.1};
    EXPECT_DOUBLE_EQ(luminance(rgb), linearRgbToXyz(rgb)[1]);
}

// A grid over the sRGB cube, corners and inner points alike.
constexpr double kGridSteps[] = {0.0, 0.01, 0.2, 0.5, 0.77, 1.0};
constexpr double kRoundTrip = 1e-9;

TEST(Lab, LinearRgbRoundTripsThroughLabAndLch) {
    for (double r : kGridSteps)
        for (double g : kGridSteps)
            for (double b : kGridSteps) {
                const Triple rgb{r, g, b};
                const Triple lab = linearRgbToLab(rgb);
                const Triple back = labToLinearRgb(lab);
                const Triple viaLch = lchToLab(labToLch(lab));
                for (int i = 0; i < 3; ++i) {
                    EXPECT_NEAR(back[i], rgb[i], 1e-6) << r << " " << g << " " << b;
                    EXPECT_NEAR(viaLch[i], lab[i], kRoundTrip) << r << " " << g << " " << b;
                }
            }
}

TEST(Lab, XyzRoundTripsAndLchAngles) {
    const Triple xyz{0.3, 0.4, 0.5};
    const Triple back = labToXyz(xyzToLab(xyz));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], xyz[i], kRoundTrip);
    // Hue angles run 0 .. 360 counter-clockwise from +a*.
    struct Angle {
        Triple lab;
        double chroma, hue;
    };
    constexpr Angle kAngles[] = {
        {{50, 10, 0}, 10, 0}, {{50, 0, 10}, 10, 90}, {{50, -10, 0}, 10, 180}, {{50, 0, -10}, 10, 270},
        {{50, 3, -4}, 5, 306.8698976},
    };
    for (const Angle& angle : kAngles) {
        const Triple lch = labToLch(angle.lab);
        EXPECT_NEAR(lch[1], angle.chroma, 1e-9);
        EXPECT_NEAR(lch[2], angle.hue, 1e-6);
    }
}

// Screens draw XYZ D50 through the exact inverse of linear sRGB to XYZ D50:
// there and back leaves a colour where it was (through the 7-digit matrices
// it moves by a part in 10^7: pictures drawn from the model a level off).
TEST(Lab, LinearRgbToXyzD50AndBackIsExact) {
    constexpr Triple kColours[] = {{1, 1, 1}, {0.2, 0.5, 0.9}, {0.004, 0.0002, 0.3}, {-0.05, 0.4, 0.6}, {0, 0, 0}};
    for (const Triple& rgb : kColours) {
        const Triple xyz = linearRgbToXyzD50(rgb), back = xyzD50ToLinearRgb(xyz);
        const Triple adapted = adaptD65ToD50(linearRgbToXyz(rgb));
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(back[i], rgb[i], 1e-15) << i;
            EXPECT_EQ(xyz[i], adapted[i]) << i;
        }
    }
    const Triple white = linearRgbToXyzD50({1, 1, 1});  // sRGB white is D50's white after adaptation
    EXPECT_NEAR(white[0], 0.96422, 1e-4);
    EXPECT_NEAR(white[1], 1.0, 1e-6);
    EXPECT_NEAR(white[2], 0.82521, 1e-4);
}

TEST(HueDifference, TakesTheShorterWayRound) {
    struct Case {
        double hue1, hue2, difference;
    };
    constexpr Case kCases[] = {{10, 20, 10}, {350, 10, 20}, {10, 350, 20}, {0, 180, 180}, {90, 450, 0}, {359, 0, 1}};
    for (const Case& c : kCases) EXPECT_DOUBLE_EQ(hueDifference(c.hue1, c.hue2), c.difference) << c.hue1 << " " << c.hue2;
}

}  // namespace
}  // namespace inkband::colour
