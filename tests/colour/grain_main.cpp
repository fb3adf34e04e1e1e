// colour_grain INKBAND DIR DPI MODE...: prints the grain patches in each mode
// at DPI with INKBAND (the `inkband` command under test) and prints the mean
// cell CIEDE2000 of every patch, one table line per mode.
#include <cstdio>
#include <exception>
#include <string>

#include "grain.h"

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: colour_grain INKBAND DIR DPI MODE...\n");
        return 2;
    }
    const std::string inkband = argv[1], dir = argv[2];
    const int dpi = std::stoi(argv[3]);
    std::printf("| mode, %d dpi |", dpi);
    for (const char* name : inkband::test::kGrainPatchNames) std::printf(" %s |", name);
    std::printf("\n");
    for (int i = 4; i < argc; ++i) {
        try {
            const inkband::test::GrainFigures f = inkband::test::printGrain(inkband, dir, argv[i], dpi);
            std::printf("| %s |", argv[i]);
            for (const double d : f.meanDeltaE) std::printf(" %.2f |", d);
            std::printf("\n");
            std::fflush(stdout);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
    }
    return 0;
}
