// colour_printers INKBAND DIR MODE [PATCHES...]: the calibration loop against
// each simulated printer (printers.h) in MODE, or only those named in
// INKBAND_PRINTERS (comma-separated) when it is set, one table row per printer and
// chart (the default chart, then one of each PATCHES count): the test
// picture's dE00 median / 90th percentile printed uncalibrated, with the ink
// model `inkband inkmodel --fit` fits to the chart, and through the profile
// ArgyllCMS's colprof builds from it (when colprof is installed). INKBAND is
// the `inkband` command under test; the files are left in DIR.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "printers.h"

namespace {

using inkband::test::LoopFigures;

std::string cell(const LoopFigures& f) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f / %.2f", f.median, f.p90);
    return text;
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: [INKBAND_PRINTERS=NAME,...] colour_printers INKBAND DIR MODE [PATCHES...]\n");
        return 2;
    }
    const std::string inkband = argv[1], dir = argv[2], mode = argv[3];
    const bool profiles = std::system("command -v colprof >/dev/null 2>&1") == 0;
    const char* only = std::getenv("INKBAND_PRINTERS");
    const auto chosen = [&](const std::string& name) {
        return only == nullptr || ("," + std::string(only) + ",").find("," + name + ",") != std::string::npos;
    };
    std::printf("| printer | chart | uncalibrated | `inkmodel --fit` | colprof |\n|---|---|---|---|---|\n");
    try {
        for (const inkband::test::SimulatedPrinter& printer : inkband::test::simulatedPrinters()) {
            if (!chosen(printer.name)) continue;
            const std::string printerDir = dir + "/" + printer.name;
            std::filesystem::create_directories(printerDir);
            inkband::test::PrinterLoop loop(inkband, printerDir, mode, printer);
            const LoopFigures uncalibrated = loop.printTestPicture("uncalibrated", "");
            for (int i = 3; i < argc; ++i) {
                const size_t patches = i == 3 ? 0 : size_t(std::stoul(argv[i]));
                const std::string chart = "chart" + std::to_string(patches);
                loop.readChart(chart, patches);
                run(inkband + " inkmodel --fit " + printerDir + "/" + chart + ".ti3 --mode " + mode + " -o " +
                    printerDir + "/" + chart + ".json > " + printerDir + "/" + chart + ".fit.txt 2>&1");
                const LoopFigures fitted =
                    loop.printTestPicture(chart + "-fitted", "--ink-model " + printerDir + "/" + chart + ".json");
                std::string profiled = "-";
                // colprof profiles CMYK and a few other ink sets, not light black beside black.
                if (profiles && std::system(("cd " + printerDir + " && colprof -qm -v0 -O " + chart + ".icc " + chart +
                                             " >" + chart + ".colprof.txt 2>&1")
                                                .c_str()) == 0) {
                    profiled = cell(loop.printTestPicture(chart + "-profiled",
                                                          "--output-profile " + printerDir + "/" + chart + ".icc"));
                }
                std::printf("| %s | %s | %s | %s | %s |\n", printer.name.c_str(),
                            patches == 0 ? "default" : std::to_string(patches).c_str(), cell(uncalibrated).c_str(),
                            cell(fitted).c_str(), profiled.c_str());
                std::fflush(stdout);
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
