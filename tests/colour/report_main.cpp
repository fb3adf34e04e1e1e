// colour_chart INKBAND DIR MODE...: prints the chart in each mode at 300 dpi
// by every route the build has (INKBAND, the `inkband` command under test,
// and the CUPS filter), decodes it with the mode and prints the figures, one
// line per route and mode. The chart measured is the one of the colour test.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "chart.h"
#include "modeinfo/modeinfo.h"
#include "route.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: colour_chart INKBAND DIR MODE...\n");
        return 2;
    }
    const std::string inkband = argv[1], dir = argv[2];
    std::printf("| route | mode | median dE00 | 90th pct | ramp worst dL / chroma | ramp smallest step | wedge worst step (block) | "
                "primaries worst hue | dark median / 90th pct | worst chroma | photo mean / 95th pct / over 10 | "
                "ramp L* of sRGB 0 / 16 / 32 / 48 |\n");
    for (const inkband::test::Route route : inkband::test::availableRoutes())
        for (int i = 3; i < argc; ++i) {
            const std::string mode = argv[i];
            const std::optional<inkband::modeinfo::ModeInfo> info = inkband::modeinfo::parseMode(mode);
            if (!info) {
                std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
                return 1;
            }
            try {
                const inkband::test::ChartFigures f =
                    inkband::test::measureChart(inkband::test::printChart(route, inkband, dir, mode));
                const bool greyOnly = info->printsGrey();
                const inkband::test::ChartPicture photo = inkband::test::drawPhoto();
                const inkband::test::PhotoFigures p = inkband::test::measurePhoto(
                    photo, inkband::test::printPicture(route, inkband, dir, mode, photo, "photo"));
                std::printf("| %s | %s%s | %.1f | %.1f | %.1f / %.1f | %.2f | %.2f (%zu) | %.0f | %.1f / %.1f | %.1f | "
                            "%.2f / %.2f / %.2f %% | %.1f / %.1f / %.1f / %.1f |\n",
                            inkband::test::routeName(route), mode.c_str(), greyOnly ? " (L* only)" : "",
                            f.medianDeltaE(greyOnly), f.percentileDeltaE(0.9, greyOnly), f.worstRampLightness(),
                            f.worstRampChroma(), f.smallestRampStepShare(), f.worstWedgeStep(), f.worstWedgeBlock(),
                            f.worstPrimaryHue(),
                            f.darkPercentileDeltaE(0.5), f.darkPercentileDeltaE(0.9), f.worstChroma(), p.mean, p.p95,
                            100 * p.shareOver10, f.ramp[16].got[0], f.ramp[15].got[0], f.ramp[14].got[0],
                            f.ramp[13].got[0]);
                std::fflush(stdout);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "%s\n", error.what());
                return 1;
            }
        }
    return 0;
}
