// The calibration loop against printers simulated from CMYK output profiles
// (printers.h): chart, readings, `inkband inkmodel --fit`, and a test picture
// inside the printer's gamut printed with the fitted model.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "printers.h"
#include "support/tempdir.h"

namespace inkband::test {
namespace {

constexpr const char* kCmyk = "c0-a0-b0-d0-l10";
constexpr const char* kCmykLightBlack = "c0-a1-b0-d0-l10";
constexpr const char* kTenPlanes = "c51-a0-b0-d0-l0";

std::string cli(const std::string& arguments) { return std::string(INKBAND_CLI) + " " + arguments; }

// The median `inkmodel --fit` printed for its held-out patches printed
// through the colour table, from its report.
double heldOutMedian(const std::string& report) {
    std::ifstream in(report);
    const std::string wanted = "printed through the colour table (relative colorimetric): dE00 median ";
    for (std::string line; std::getline(in, line);)
        if (const size_t at = line.find(wanted); at != std::string::npos)
            return std::stod(line.substr(at + wanted.size()));
    ADD_FAILURE() << report << " states no held-out median";
    return -1;
}

struct PrinterCase {
    const char* name;
    const char* mode;
    SimulatedPrinter (*make)();
    size_t patches;  // of the chart; 0: the mode's default
    // The test picture printed with the fitted model, dE00.
    double median, p90;
};
// A profile made by colprof from 600 patches reaches about 0.9 / 2.1 on the
// press and 1.3 / 2.4 on newsprint (colour_printers): the fit must do as
// well from the default chart, and nearly as well from a third of it.
// Light black beside black (printers.h: a light ink lays its dye diluted)
// is a colorant of the printer model of its own; a ten-plane mode's light
// and dark ink of one dye are one colorant, stepped through as the chart did.
constexpr PrinterCase kPrinters[] = {
    {"press", kCmyk, pressPrinter, 0, 1.0, 2.0},
    {"newsprint", kCmyk, newsprintPrinter, 0, 1.0, 2.0},
    {"trapping", kCmyk, trappingPrinter, 0, 1.0, 2.0},
    {"press200", kCmyk, pressPrinter, 200, 1.5, 2.5},
    {"newsprint200", kCmyk, newsprintPrinter, 200, 1.5, 2.5},
    {"trapping200", kCmyk, trappingPrinter, 200, 1.5, 2.5},
    {"lightBlackPress", kCmykLightBlack, pressPrinter, 0, 1.0, 2.0},
    {"tenPlanesTrapping", kTenPlanes, trappingPrinter, 0, 1.0, 2.0},
};
// The fit's held-out patches printed through the colour table say what the
// print then measures, this closely: the print adds halftoning.
constexpr double kHonestWithin = 0.5;

void PrintTo(const PrinterCase& c, std::ostream* os) { *os << c.name; }

class simulatedPrinter : public ::testing::TestWithParam<PrinterCase> {};

// The printers differ from the built-in model, so the loop has something to
// correct; the fitted model must correct it, and the fit must say how well
// it fits as the print then measures.
TEST_P(simulatedPrinter, IsCalibratedByTheFittedModel) {
    const PrinterCase& c = GetParam();
    TempDir tmp("inkband-printers-");
    const std::string dir = tmp.path().string();
    PrinterLoop loop(INKBAND_CLI, dir, c.mode, c.make());
    ASSERT_EQ(loop.asked().size(), 64u);
    const LoopFigures uncalibrated = loop.printTestPicture("uncalibrated", "");
    const std::string readings = loop.readChart("chart", c.patches);
    const std::string model = dir + "/fitted.json", report = dir + "/fit.txt";
    ASSERT_EQ(std::system(cli("inkmodel --fit " + readings + " --mode " + c.mode + " -o " + model + " 2>" + report).c_str()), 0);
    const LoopFigures fitted = loop.printTestPicture("fitted", "--ink-model " + model);
    const double claimed = heldOutMedian(report);
    std::printf("%s: uncalibrated median %.2f, p90 %.2f; fitted median %.2f, p90 %.2f; the fit's printed held-out median %.2f\n",
                c.name, uncalibrated.median, uncalibrated.p90, fitted.median, fitted.p90, claimed);
    EXPECT_GT(uncalibrated.median, 3.0);
    EXPECT_LE(fitted.median, c.median);
    EXPECT_LE(fitted.p90, c.p90);
    EXPECT_NEAR(claimed, fitted.median, kHonestWithin);
}

INSTANTIATE_TEST_SUITE_P(printers, simulatedPrinter, ::testing::ValuesIn(kPrinters),
                         [](const ::testing::TestParamInfo<PrinterCase>& param) { return param.param.name; });

}  // namespace
}  // namespace inkband::test
