// colour_chart INKBAND DIR MODE...: prints the chart with INKBAND (the
// `inkband` command under test) in each mode at 300 dpi, decodes it with the
// mode and prints the figures, one line per mode. The chart measured is the
// one of the colour test.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "chart.h"
#include "modeinfo/modeinfo.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: colour_chart INKBAND DIR MODE...\n");
        return 2;
    }
    const std::string inkband = argv[1], dir = argv[2];
    const std::string chart = dir + "/chart.png";
    inkband::test::writeChartPng(chart);
    std::printf("| mode | median dE00 | 90th pct | ramp worst dL / chroma | ramp falls | wedge worst step | primaries worst hue |\n");
    for (int i = 3; i < argc; ++i) {
        const std::string mode = argv[i];
        const std::string prn = dir + "/" + mode + ".prn", png = dir + "/" + mode + ".png";
        const std::string print = inkband + " print " + chart + " --image-dpi 300 --resolution 300 --mode " + mode +
                                  " -o " + prn + " && " + inkband + " decode " + prn + " --mode " + mode + " -o " +
                                  png + " > /dev/null";
        if (std::system(print.c_str()) != 0) {
            std::fprintf(stderr, "%s failed\n", print.c_str());
            return 1;
        }
        const inkband::test::ChartFigures f = inkband::test::measureChart(png);
        const std::optional<inkband::modeinfo::ModeInfo> info = inkband::modeinfo::parseMode(mode);
        if (!info) {
            std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
            return 1;
        }
        const bool greyOnly = info->inkSet == 2;
        std::printf("| %s%s | %.1f | %.1f | %.1f / %.1f | %s | %.1f | %.0f |\n", mode.c_str(), greyOnly ? " (L* only)" : "",
                    f.medianDeltaE(greyOnly), f.percentileDeltaE(0.9, greyOnly), f.worstRampLightness(),
                    f.worstRampChroma(), f.rampFalls() ? "yes" : "no", f.worstWedgeStep(), f.worstPrimaryHue());
    }
    return 0;
}
