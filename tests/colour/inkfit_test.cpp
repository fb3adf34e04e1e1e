// The calibration loop of a printer whose inks, paper and dot gain differ
// from the built-in model ("the real printer": a stream decoded with its ink
// model is what it prints): its chart printed and read (each patch averaged
// in linear light, as an instrument sees it), the readings fitted with
// `inkband inkmodel --fit`, and the colour chart printed with the fitted
// model. It must print as the real printer's own model would have it print.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "chart.h"
#include "host/colour/cgats.h"
#include "modeinfo/inkmodel.h"
#include "picture.h"
#include "support/tempdir.h"

namespace inkband::test {
namespace {

using colour::Triple;

// Darker cyan, magenta and yellow hues moved, a lighter black, a bluish
// paper (D50, as an instrument reads them), and each plane's dots spreading
// (its 50 % nominal giving 58 .. 64 %).
constexpr const char* kRealPrinter = R"({
  "illuminant": "D50",
  "paper": [95, 0.5, -3],
  "inks": {"C": [60, -20, -40], "M": [50, 70, -8], "Y": [86, -6, 70], "K": [12, 0.5, 0.5]},
  "tone": {"C": [[50, 62]], "M": [[30, 38], [70, 80]], "Y": [[50, 64]], "K": [[50, 58]]}
})";

// A four-plane mode of several levels a plane, where dot gain shows, and
// the ten-plane set (inks and their light variants).
constexpr const char* kModes[] = {"c0-a0-b0-d0-l5", "c51-a0-b0-d0-l0"};
// Each patch is read over a square this wide at its centre.
constexpr double kReadMm = 4.0;
constexpr int kDpi = 300;

void run(const std::string& command) {
    SCOPED_TRACE(command);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::string cli(const std::string& arguments) { return std::string(INKBAND_CLI) + " " + arguments; }

// The decoded picture of page `page` (from 0): one page gives NAME.png.
std::string pagePicture(const std::string& png, int page) {
    if (std::filesystem::exists(png)) return png;
    return png.substr(0, png.size() - 4) + "-" + std::to_string(page + 1) + ".png";
}

// The chart's readings as CGATS: its patch list with each patch's L*a*b*
// (D50) added.
std::string readChart(const std::string& targets, const std::string& png) {
    const host::CgatsTable table = host::readCgatsFile(targets);
    const auto page = table.field("PAGE"), x = table.field("XPOS_MM"), y = table.field("YPOS_MM");
    if (!x || !y) throw std::runtime_error("the patch list has no XPOS_MM, YPOS_MM");
    std::string fields, text = "CTI3\n";
    for (const auto& [keyword, value] : table.keywords)
        if (keyword != "NUMBER_OF_FIELDS" && keyword != "NUMBER_OF_SETS") text += keyword + " \"" + value + "\"\n";
    for (const std::string& field : table.fields) fields += field + " ";
    fields += "LAB_L LAB_A LAB_B";
    text += "NUMBER_OF_FIELDS " + std::to_string(table.fields.size() + 3) + "\nBEGIN_DATA_FORMAT\n" + fields +
            "\nEND_DATA_FORMAT\nNUMBER_OF_SETS " + std::to_string(table.rows.size()) + "\nBEGIN_DATA\n";
    std::vector<Picture> pages;
    for (size_t row = 0; row < table.rows.size(); ++row) {
        const int p = page ? int(table.number(row, *page)) - 1 : 0;
        while (int(pages.size()) <= p) pages.emplace_back(pagePicture(png, int(pages.size())));
        const auto pixels = [](double mm) { return int32_t(std::lround(mm / 25.4 * kDpi)); };
        const int32_t side = pixels(kReadMm);
        const Triple linear = meanLinear(pages[size_t(p)], pixels(table.number(row, *x)) - side / 2,
                                         pixels(table.number(row, *y)) - side / 2, side, side);
        const Triple lab = colour::labD65ToD50(colour::linearRgbToLab(linear));
        for (const std::string& value : table.rows[row]) {
            const bool number = value.find_first_not_of("0123456789.-") == std::string::npos;
            text += number ? value + " " : "\"" + value + "\" ";
        }
        char measured[64];
        std::snprintf(measured, sizeof measured, "%.3f %.3f %.3f\n", lab[0], lab[1], lab[2]);
        text += measured;
    }
    return text + "END_DATA\n";
}

// The colour chart's patches as the real printer prints them with a model,
// relative to its paper (relative intent: the paper is white).
std::vector<Triple> printedPatches(const std::string& dir, const std::string& mode, const std::string& name,
                                   const std::string& printModel, const std::string& realModel) {
    const std::string picture = dir + "/colourchart.png", prn = dir + "/" + name + ".prn",
                      png = dir + "/" + name + ".png", dpi = std::to_string(kChartDpi);
    if (!std::filesystem::exists(picture)) writeChartPng(picture);
    std::string model = printModel.empty() ? "" : " --ink-model " + printModel;
    run(cli("print " + picture + " --image-dpi " + dpi + " --resolution " + dpi + " --mode " + mode +
            " --intent relative" + model + " -o " + prn));
    run(cli("decode " + prn + " --mode " + mode + " --ink-model " + realModel + " -o " + png + " >/dev/null"));
    const ChartFigures figures = measureChart(png);
    const Triple paper = modeinfo::InkModel::fromFile(realModel).paper();
    std::vector<Triple> patches;
    for (const auto* group : {&figures.checker, &figures.primaries, &figures.dark, &figures.ramp})
        for (const PatchResult& patch : *group) {
            const Triple rgb = colour::labToLinearRgb(patch.got);
            patches.push_back(colour::linearRgbToLab({rgb[0] / paper[0], rgb[1] / paper[1], rgb[2] / paper[2]}));
        }
    return patches;
}

struct Figures {
    double median, p90;
};

Figures differences(const std::vector<Triple>& a, const std::vector<Triple>& b) {
    std::vector<double> d;
    for (size_t i = 0; i < a.size(); ++i) d.push_back(colour::deltaE2000(a[i], b[i]));
    std::ranges::sort(d);
    return {d[d.size() / 2], d[size_t(0.9 * double(d.size() - 1))]};
}

class inkModelFit : public ::testing::TestWithParam<const char*> {};

TEST_P(inkModelFit, CalibratesAPrinterUnlikeTheModel) {
    const std::string mode = GetParam();
    TempDir tmp("inkband-inkfit-");
    const std::string dir = tmp.path().string(), real = dir + "/real.json", fitted = dir + "/fitted.json";
    std::ofstream(real) << kRealPrinter;
    run(cli("chart --mode " + mode + " --resolution " + std::to_string(kDpi) + " -o " + dir +
            "/chart.prn --targets " + dir + "/chart.ti2"));
    run(cli("decode " + dir + "/chart.prn --mode " + mode + " --paper a4 --resolution " +
            std::to_string(kDpi) + " --ink-model " + real + " -o " + dir + "/chart.png >/dev/null"));
    ASSERT_FALSE(HasFatalFailure());
    std::ofstream(dir + "/chart.ti3") << readChart(dir + "/chart.ti2", dir + "/chart.png");
    run(cli("inkmodel --fit " + dir + "/chart.ti3 --mode " + mode + " -o " + fitted));
    ASSERT_FALSE(HasFatalFailure());

    const std::vector<Triple> ideal = printedPatches(dir, mode, "ideal", real, real);
    const std::vector<Triple> uncorrected = printedPatches(dir, mode, "uncorrected", "", real);
    const std::vector<Triple> calibrated = printedPatches(dir, mode, "calibrated", fitted, real);
    const Figures before = differences(uncorrected, ideal), after = differences(calibrated, ideal);
    std::printf("%s against the real printer's own model, dE00: uncorrected median %.2f, p90 %.2f; fitted median %.2f, "
                "p90 %.2f (%zu patches)\n",
                mode.c_str(), before.median, before.p90, after.median, after.p90, ideal.size());
    EXPECT_LE(after.median, 1.0);
    EXPECT_LE(after.p90, 2.0);
    // The loop must have had something to correct.
    EXPECT_GE(before.median, 2 * after.median);
}

INSTANTIATE_TEST_SUITE_P(modes, inkModelFit, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             std::string name = param.param;
                             std::ranges::replace(name, '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace inkband::test
