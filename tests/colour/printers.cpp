/*
 * Turns ink coverages into the colours a simulated printer shows, and runs the print, decode and
 * measure loop on them. A SimulatedPrinter wraps a function from coverage to XYZ, built from an
 * ICC profile or a halftone formula. PrinterLoop first works out colours the printer reaches in
 * the mode and lays them out as a picture; readChart and printTestPicture then run the
 * command-line tool, and readPatch folds the decoded plane images back into four dye coverages.
 * Those images are cached by path in pictures_, which both callers empty before and after reading,
 * because a path may be written again.
 */
#include "printers.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>

#include "host/colour/cgats.h"
#include "modeinfo/inkmodel.h"
#include "modeinfo/modeinfo.h"
#include "picture.h"
#include "route.h"
#include "stream/stream.h"

namespace inkband::test {
namespace {

constexpr const char* kPressProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
constexpr const char* kIdealProfile = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";
// chartReadings turns millimetres into pixels with this value, so a chart must be decoded at the
// same resolution or the squares miss their patches.
constexpr int kDpi = 300;
// Each chart patch is read over a square this wide at its centre.
constexpr double kReadMm = 4.0;

// The test picture: 8 x 8 patches, each read inside a margin.
constexpr int32_t kColumns = 8, kRows = 8;
// Leaving 12 pixels on each side of a 72 pixel patch, the square read is 48 x 48.
constexpr int32_t kPatch = 72, kPatchMargin = 12;

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

Triple labD50(const Triple& xyz) {
    const cmsCIEXYZ in{xyz[0], xyz[1], xyz[2]};
    cmsCIELab lab;
    cmsXYZ2Lab(cmsD50_XYZ(), &lab, &in);
    return {lab.L, lab.a, lab.b};
}

// Coverage to XYZ through a CMYK output profile, absolute colorimetric: what
// the printing condition measures.
std::function<Triple(const Coverage&)> profileColour(const char* path) {
    const cmsHPROFILE cmyk = cmsOpenProfileFromFile(path, "r");
    if (cmyk == nullptr) throw std::runtime_error(std::string("cannot open the CMYK profile ") + path);
    const cmsHPROFILE xyz = cmsCreateXYZProfile();
    // The absolute intent keeps the paper's own colour in the result; relativeLab divides by it
    // later.
    const cmsHTRANSFORM transform =
        cmsCreateTransform(cmyk, TYPE_CMYK_DBL, xyz, TYPE_XYZ_DBL, INTENT_ABSOLUTE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    // Little CMS transforms do not need their profiles once created. Closing them before the null
    // check frees them on the failing path too.
    cmsCloseProfile(cmyk);
    cmsCloseProfile(xyz);
    if (transform == nullptr) throw std::runtime_error(std::string("no transform from ") + path);
    // std::function needs a copyable callable, so copies of a printer share one transform, deleted
    // with the last of them.
    std::shared_ptr<void> held(transform, cmsDeleteTransform);
    return [held](const Coverage& coverage) {
        // Little CMS takes floating-point CMYK as percentages, 0 .. 100.
        const double in[4] = {coverage[0] * 100, coverage[1] * 100, coverage[2] * 100, coverage[3] * 100};
        cmsCIEXYZ out;
        cmsDoTransform(held.get(), in, &out, 1);
        return Triple{out.X, out.Y, out.Z};
    };
}

}  // namespace

Triple SimulatedPrinter::absoluteLab(const Coverage& coverage) const { return labD50(xyz(coverage)); }

Triple SimulatedPrinter::relativeLab(const Coverage& coverage) const {
    const Triple paper = xyz({0, 0, 0, 0}), colour = xyz(coverage);
    const cmsCIEXYZ* white = cmsD50_XYZ();
    // Scales X, Y and Z separately so that the paper lands on the D50 white: coverage 0 gives L*
    // 100, a* and b* 0. The paper must reflect something in all three.
    return labD50({colour[0] * white->X / paper[0], colour[1] * white->Y / paper[1], colour[2] * white->Z / paper[2]});
}

SimulatedPrinter pressPrinter() { return {"press", profileColour(kPressProfile)}; }

SimulatedPrinter idealBlackPrinter() { return {"idealBlack", profileColour(kIdealProfile)}; }

// Newsprint: dots spread further (50 % prints about 65 %), inks lay 80 % of
// their density, the paper reflects less, and less blue.
constexpr double kSpread = 1.5, kStrength = 0.8;
constexpr Triple kPaperTint{0.86, 0.86, 0.76};

SimulatedPrinter newsprintPrinter() {
    auto press = profileColour(kPressProfile);
    return {"newsprint", [press](const Coverage& coverage) {
                Coverage spread;
                // The share left bare is raised to kSpread, which fixes 0 and 1 and darkens what
                // lies between: 0.25 becomes 1 - 0.75^1.5, about 0.35.
                for (size_t i = 0; i < 4; ++i) spread[i] = 1 - std::pow(1 - coverage[i], kSpread);
                const Triple paper = press({0, 0, 0, 0}), colour = press(spread);
                Triple result;
                // The colour over the paper is a transmittance, and a power of it scales its
                // density: 0.1 (density 1) becomes 10^-0.8, about 0.16. Bare paper has ratio 1, so
                // the tint alone changes it.
                for (size_t c = 0; c < 3; ++c)
                    result[c] = paper[c] * kPaperTint[c] * std::pow(colour[c] / paper[c], kStrength);
                return result;
            }};
}

SimulatedPrinter trappingPrinter() {
    // Linear sRGB transmittances of the solids and the paper's reflectance.
    constexpr Triple kPaper{0.86, 0.88, 0.95};
    // Rows follow the order of Coverage (cyan, magenta, yellow, black), and so do the gains below;
    // columns are red, green and blue.
    constexpr std::array<Triple, 4> kInks{{{0.08, 0.45, 0.85}, {0.75, 0.08, 0.35}, {0.92, 0.80, 0.06},
                                           {0.04, 0.04, 0.045}}};
    constexpr std::array<double, 4> kGain{0.22, 0.28, 0.18, 0.32};  // 50 % prints 50 + 50 g %
    constexpr double kTrap = 0.85;  // each ink laid on others keeps this share of its density
    constexpr double kN = 1.8;      // Yule-Nielsen
    return {"trapping", [=](const Coverage& coverage) {
                Coverage effective;
                // Dot gain as a parabola that is 0 at both ends: cyan 0.5 becomes 0.5 + 2 * 0.22 *
                // 0.25 = 0.61. A gain above 0.5 would push high coverages past 1 and make the
                // weights below negative.
                for (size_t i = 0; i < 4; ++i)
                    effective[i] = coverage[i] + 2 * kGain[i] * coverage[i] * (1 - coverage[i]);
                Triple sum{};
                // The 16 ways four inks can overlap, bit i of corner telling whether ink i is
                // there. Taking the dots as laid independently, the weight is the product of the
                // shares covered or bare, and the 16 weights add up to 1.
                for (unsigned corner = 0; corner < 16; ++corner) {
                    double weight = 1;
                    Triple reflectance = kPaper;
                    int laid = 0;
                    for (size_t i = 0; i < 4; ++i) {
                        const bool inked = (corner >> i) & 1;
                        weight *= inked ? effective[i] : 1 - effective[i];
                        if (!inked) continue;
                        // The first ink present keeps its full density, the second 0.85 of it, the
                        // third 0.85^2, so the order of the loop is the order of laying. Cyan
                        // under magenta in red: 0.86 * 0.08 * 0.75^0.85, about 0.054.
                        for (size_t c = 0; c < 3; ++c) reflectance[c] *= std::pow(kInks[i][c], std::pow(kTrap, laid));
                        ++laid;
                    }
                    // The mean is taken of the 1 / kN powers and raised back after the loop, which
                    // prints darker than a plain mean. A solid, where one corner has all the
                    // weight, gets its own reflectance back.
                    for (size_t c = 0; c < 3; ++c) sum[c] += weight * std::pow(reflectance[c], 1 / kN);
                }
                for (double& c : sum) c = std::pow(c, kN);
                // The sum is linear sRGB, whose white is D65, while SimulatedPrinter::xyz promises
                // D50.
                return colour::adaptD65ToD50(colour::linearRgbToXyz(sum));
            }};
}

std::vector<SimulatedPrinter> simulatedPrinters() {
    return {pressPrinter(), newsprintPrinter(), trappingPrinter(), idealBlackPrinter()};
}

std::string chartReadings(const std::string& targets,
                          const std::function<Triple(int page, int32_t x, int32_t y, int32_t side)>& readAt) {
    const host::CgatsTable table = host::readCgatsFile(targets);
    // A list without PAGE is taken as a single page; positions are required, since without them
    // there is nothing to read.
    const auto page = table.field("PAGE"), x = table.field("XPOS_MM"), y = table.field("YPOS_MM");
    if (!x || !y) throw std::runtime_error("the patch list has no XPOS_MM, YPOS_MM");
    std::string fields, text = "CTI3\nDEVICE_CLASS \"OUTPUT\"\n";
    for (const auto& [keyword, value] : table.keywords) {
        // These three are left out of the copy because this function writes its own: the counts
        // change or are placed elsewhere, and the class is fixed to OUTPUT.
        if (keyword == "NUMBER_OF_FIELDS" || keyword == "NUMBER_OF_SETS" || keyword == "DEVICE_CLASS") continue;
        // The colour representation must name the added readings as well: CMYK becomes CMYK_LAB.
        text += keyword + " \"" + (keyword == "COLOR_REP" ? value + "_LAB" : value) + "\"\n";
    }
    for (const std::string& field : table.fields) fields += field + " ";
    fields += "LAB_L LAB_A LAB_B";
    text += "NUMBER_OF_FIELDS " + std::to_string(table.fields.size() + 3) + "\nBEGIN_DATA_FORMAT\n" + fields +
            "\nEND_DATA_FORMAT\nNUMBER_OF_SETS " + std::to_string(table.rows.size()) + "\nBEGIN_DATA\n";
    // At 300 dpi the 4 mm square is 47 pixels wide (47.24 rounded).
    const auto pixels = [](double mm) { return int32_t(std::lround(mm / 25.4 * kDpi)); };
    const int32_t side = pixels(kReadMm);
    for (size_t row = 0; row < table.rows.size(); ++row) {
        const int p = page ? int(table.number(row, *page)) - 1 : 0;
        // The listed position is the patch's centre, so half a side (23 pixels of 47) is taken off
        // to get the top left corner.
        const Triple lab = readAt(p, pixels(table.number(row, *x)) - side / 2, pixels(table.number(row, *y)) - side / 2,
                                  side);
        for (const std::string& value : table.rows[row]) {
            const bool number = value.find_first_not_of("0123456789.-") == std::string::npos;
            text += number ? value + " " : "\"" + value + "\" ";
        }
        char measured[64];
        // The order matches the LAB_L LAB_A LAB_B appended to the field names, and these three
        // values are the 3 added to the field count.
        std::snprintf(measured, sizeof measured, "%.3f %.3f %.3f\n", lab[0], lab[1], lab[2]);
        text += measured;
    }
    return text + "END_DATA\n";
}

namespace {

// What each plane lays as the simulated printers' four dyes: a dye index
// into a Coverage and the ink's strength (a light ink lays its dye diluted,
// as a share of a full dot of the dark one). Planes of one dye add as dots
// laid independently.
struct DyeOfInk {
    uint8_t letter;
    size_t dye;
    double strength;
};
constexpr DyeOfInk kDyes[] = {{'C', 0, 1.0}, {'M', 1, 1.0}, {'Y', 2, 1.0}, {'K', 3, 1.0}, {'k', 3, 0.6}, {'H', 3, 0.3}};
// The light variant of an ink (a ten-plane stream's lC .. lH) lays this share
// of its dark ink's strength.
constexpr double kLightShare = 0.35;

// Finds the ink with the light bit masked off, then weakens it when the bit is set: light C lays
// 0.35, light H 0.3 * 0.35 = 0.105. The returned letter keeps the bit.
DyeOfInk dyeOf(uint8_t letter) {
    for (const DyeOfInk& ink : kDyes)
        if (ink.letter == (letter & ~stream::kLightBit))
            return {letter, ink.dye, letter & stream::kLightBit ? ink.strength * kLightShare : ink.strength};
    throw std::runtime_error("the simulated printers print C, M, Y, K, k, H and their light variants only");
}

// The most of each dye one source plane of the mode lays: the test picture
// asks only for colours the mode reaches. A plane of ink set 6 lays its
// level's codes on its ink and on the ink's light variant.
Coverage dyeReachOf(const std::string& mode) {
    const std::optional<modeinfo::ModeInfo> info = modeinfo::parseMode(mode);
    if (!info) throw std::runtime_error("no mode " + mode);
    Coverage reach{};
    // Differing plane counts mean that a source plane is shared out between an ink and its light
    // variant. The loop then relies on the first output planes being the inks, in source plane
    // order.
    const bool split = info->outputPlanes.size() != info->sourcePlanes.size();
    for (size_t p = 0; p < info->sourcePlanes.size(); ++p) {
        const DyeOfInk ink = dyeOf(info->outputPlanes[p].letter);
        if (!split) {
            // The largest and not the sum: K at 1.0 beside k at 0.6 gives 1.0. A dye that no plane
            // lays stays at 0, and withinReach then removes it from the colours asked for.
            reach[ink.dye] = std::max(reach[ink.dye], ink.strength);
            continue;
        }
        const DyeOfInk light = dyeOf(info->outputPlanes[p].letter | stream::kLightBit);
        const double top = info->outputPlanes[p].levels - 1;
        // Goes through all levels, so nothing depends on the highest one laying the most dye.
        for (int level = 0; level < info->sourcePlanes[p].levels; ++level) {
            const modeinfo::SplitCodes codes = modeinfo::splitCodes(info->levelTableSet, p, level);
            // A code is a share of the top one, and what both inks leave bare multiplies. Cyan
            // with code 0 and a full light code leaves 0.65 bare, a reach of 0.35.
            const double bare = (1 - ink.strength * codes.ink / top) * (1 - light.strength * codes.light / top);
            reach[ink.dye] = std::max(reach[ink.dye], 1 - bare);
        }
    }
    return reach;
}

// Relative L*a*b* (D50) to sRGB, 0 .. 1 when inside it.
Triple srgbOf(const Triple& lab) {
    Triple rgb = colour::labToLinearRgb(colour::labD50ToD65(lab));
    // Negative channels are encoded by magnitude and keep their sign, so a colour outside sRGB
    // still shows as below 0 and insideSrgb can reject it.
    for (double& c : rgb) c = c < 0 ? -colour::linearToSrgb(-c) : colour::linearToSrgb(c);
    return rgb;
}

// The margin is about one 8-bit step at either end: accepted channels round to codes 1 .. 254, so
// code8 does not clip them.
bool insideSrgb(const Triple& lab) {
    const Triple rgb = srgbOf(lab);
    return std::ranges::all_of(rgb, [](double c) { return c >= 0.004 && c <= 0.996; });
}

// The colour at the same lightness and hue with as much of its chroma as
// sRGB holds (most printers' cyans and greens lie outside it).
Triple intoSrgb(const Triple& lab) {
    if (insideSrgb(lab)) return lab;
    // Bisects the share of chroma kept. inside holds a share found to fit, or 0, the grey of that
    // lightness, and outside one that did not; returning inside keeps to the fitting side. Thirty
    // halvings narrow the gap to about 1e-9.
    double inside = 0, outside = 1;
    for (int i = 0; i < 30; ++i) {
        const double share = (inside + outside) / 2;
        (insideSrgb({lab[0], lab[1] * share, lab[2] * share}) ? inside : outside) = share;
    }
    return {lab[0], lab[1] * inside, lab[2] * inside};
}

// Coverages of the test picture's skin, dark and saturated colours; the
// greys are asked for by lightness.
constexpr Coverage kSkin[] = {
    {0.05, 0.25, 0.35, 0}, {0.05, 0.30, 0.45, 0},    {0.10, 0.35, 0.45, 0},   {0.10, 0.40, 0.55, 0},
    {0.15, 0.45, 0.60, 0.05}, {0.20, 0.50, 0.65, 0.10}, {0.03, 0.18, 0.25, 0}, {0.08, 0.28, 0.30, 0},
    {0.25, 0.50, 0.70, 0.25}, {0.30, 0.55, 0.75, 0.40}, {0.12, 0.38, 0.38, 0.02}, {0.02, 0.12, 0.18, 0},
};
constexpr Coverage kDark[] = {
    {1.0, 0.7, 0, 0.5},   {0.9, 0.9, 0, 0.4},   {0.7, 0.9, 0.1, 0.5}, {0.3, 1.0, 0.8, 0.5},
    {0.2, 0.9, 0.9, 0.3}, {0, 0.8, 0.9, 0.6},   {0.9, 0.2, 0.9, 0.5}, {0.8, 0, 0.7, 0.6},
    {1.0, 0.2, 0.3, 0.6}, {0.5, 0.5, 0.8, 0.6}, {0.6, 0.7, 0.4, 0.7}, {0.2, 0.4, 0.7, 0.7},
    {0.6, 0.9, 0.3, 0.3}, {0.4, 0.6, 0.9, 0.5}, {0.8, 0.4, 0.2, 0.8}, {0.3, 0.3, 0.3, 0.9},
};
constexpr Coverage kSaturated[] = {
    {1, 0, 0, 0},   {0, 1, 0, 0},   {0, 0, 1, 0},   {1, 1, 0, 0},     {0, 1, 1, 0},     {1, 0, 1, 0},
    {1, 0.5, 0, 0}, {0.5, 1, 0, 0}, {0, 1, 0.5, 0}, {0, 0.5, 1, 0},   {0.5, 0, 1, 0},   {1, 0, 0.5, 0},
    {0.7, 0, 0, 0}, {0, 0.7, 0, 0}, {0, 0, 0.7, 0}, {0.7, 0.7, 0, 0}, {0, 0.7, 0.7, 0}, {0.7, 0, 0.7, 0},
    {0.4, 0, 0, 0}, {0, 0.4, 0, 0}, {0, 0, 0.4, 0}, {0.4, 0.4, 0, 0}, {0, 0.4, 0.4, 0}, {0.4, 0, 0.4, 0},
};
// 12 greys, 12 skin, 16 dark and 24 saturated colours fill the 8 x 8 patches exactly. The
// constructor places colours by index, so adding one needs a larger kRows or kColumns.
constexpr size_t kGreys = 12;
// The darkest grey asked for lies this far above the printer's rich black.
constexpr double kAboveBlack = 6;
constexpr Coverage kRichBlack{0.55, 0.45, 0.45, 1.0};

// Each dye scaled to what the mode reaches of it.
Coverage withinReach(Coverage coverage, const Coverage& reach) {
    for (size_t d = 0; d < 4; ++d) coverage[d] *= reach[d];
    return coverage;
}

std::vector<Triple> askedColours(const SimulatedPrinter& printer, const Coverage& reach) {
    std::vector<Triple> asked;
    // The black is scaled to the mode's reach first, so a mode with weak inks gets a lighter
    // darkest grey. If it reads L* 14, the greys run from 20 to 95 in steps of 75 / 11, about 6.8.
    const double darkest = printer.relativeLab(withinReach(kRichBlack, reach))[0] + kAboveBlack, lightest = 95;
    for (size_t i = 0; i < kGreys; ++i)
        asked.push_back({darkest + (lightest - darkest) * double(i) / double(kGreys - 1), 0, 0});
    for (const std::span<const Coverage> group : {std::span<const Coverage>(kSkin), std::span<const Coverage>(kDark),
                                                  std::span<const Coverage>(kSaturated)})
        for (const Coverage& coverage : group)
            asked.push_back(intoSrgb(printer.relativeLab(withinReach(coverage, reach))));
    return asked;
}

uint8_t code8(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

}  // namespace

// Fixes the picture and its reference colours once, so every later printTestPicture of this object
// is measured against the same targets. An unknown mode or ink throws here, before anything is
// printed.
PrinterLoop::PrinterLoop(std::string inkband, std::string dir, std::string mode, SimulatedPrinter printer)
    : inkband_(std::move(inkband)), dir_(std::move(dir)), mode_(std::move(mode)), printer_(std::move(printer)) {
    const std::vector<Triple> colours = askedColours(printer_, dyeReachOf(mode_));
    const int32_t width = 2 * kFrame + kColumns * kPatch, height = 2 * kFrame + kRows * kPatch;
    picture_ = {width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 3, 0)};
    for (size_t i = 0; i < colours.size(); ++i) {
        const Triple rgb = srgbOf(colours[i]);
        const uint8_t srgb[3] = {code8(rgb[0]), code8(rgb[1]), code8(rgb[2])};
        // The colour asked for is the one the picture holds, 8 bits a channel.
        asked_.push_back(colour::labD65ToD50(colour::srgbToLab({srgb[0] / 255.0, srgb[1] / 255.0, srgb[2] / 255.0})));
        // Patches fill row by row: number 13 is column 5, row 1, at kFrame + 360, kFrame + 72.
        // printTestPicture repeats this arithmetic, so the two must change together.
        const int32_t x0 = kFrame + int32_t(i % kColumns) * kPatch, y0 = kFrame + int32_t(i / kColumns) * kPatch;
        for (int32_t y = y0; y < y0 + kPatch; ++y)
            for (int32_t x = x0; x < x0 + kPatch; ++x)
                std::copy_n(srgb, 3, &picture_.rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]);
    }
}

// Defined here because the header only declares Picture, and destroying the unique_ptrs in
// pictures_ needs the whole type.
PrinterLoop::~PrinterLoop() = default;

Triple PrinterLoop::readPatch(const std::string& planesDir, int page, int32_t x, int32_t y, int32_t side,
                              bool relative) const {
    // Dereferenced without a check below: the constructor has already thrown if the mode does not
    // parse.
    const std::optional<modeinfo::ModeInfo> mode = modeinfo::parseMode(mode_);
    // Of each dye, per pixel, the share no dot covers: the inks of one dye
    // lie on each other as the halftone placed them (light and dense black
    // are placed together, not independently).
    std::array<std::vector<double>, 4> bare;
    for (std::vector<double>& dye : bare) dye.assign(size_t(side) * size_t(side), 1.0);
    for (const modeinfo::OutputPlane& plane : mode->outputPlanes) {
        const std::string path =
            planesDir + "/page-" + std::to_string(page + 1) + "-" + stream::planeLabel(plane.letter) + ".png";
        // Patches share their page's plane images, so an image is loaded at the first patch that
        // needs it and reused for the rest.
        auto& picture = pictures_[path];
        if (!picture) picture = std::make_unique<Picture>(path);
        const DyeOfInk ink = dyeOf(plane.letter);
        // A plane image is dark where ink lies: sample 0 lays the ink's full strength, 255 none.
        // Where k (0.6) and H (0.3) meet on a pixel, 0.4 * 0.7 = 0.28 stays bare, which reads as
        // 0.72 of the black dye.
        for (int32_t v = 0; v < side; ++v)
            for (int32_t u = 0; u < side; ++u)
                bare[ink.dye][size_t(v) * size_t(side) + size_t(u)] *=
                    1 - ink.strength * (1 - picture->at(x + u, y + v)[0] / 255.0);
    }
    Coverage coverage;
    // Averaging comes after the planes are multiplied, so overlaps within a dye count pixel by
    // pixel. A dye without a plane keeps its 1.0 throughout and reads as coverage 0.
    for (size_t d = 0; d < 4; ++d)
        coverage[d] = 1 - std::accumulate(bare[d].begin(), bare[d].end(), 0.0) / double(bare[d].size());
    return relative ? printer_.relativeLab(coverage) : printer_.absoluteLab(coverage);
}

std::string PrinterLoop::readChart(const std::string& name, size_t patches) {
    const std::string base = dir_ + "/" + name, planes = base + "-planes", dpi = std::to_string(kDpi);
    // With patches 0 the option is left out and the tool chooses the number.
    run(inkband_ + " chart --mode " + mode_ + " --resolution " + dpi +
        (patches > 0 ? " --patches " + std::to_string(patches) : std::string{}) + " -o " + base + ".prn --targets " +
        base + ".ti2");
    run(inkband_ + " decode " + base + ".prn --mode " + mode_ + " --paper a4 --resolution " + dpi + " --planes " +
        planes + " -o " + base + ".png >/dev/null");
    pictures_.clear();
    // Readings are absolute here, paper colour included, as an instrument would give them; the
    // test picture is read relative to the paper.
    const std::string readings = chartReadings(base + ".ti2", [&](int page, int32_t x, int32_t y, int32_t side) {
        return readPatch(planes, page, x, y, side, false);
    });
    pictures_.clear();
    std::ofstream(base + ".ti3") << readings;
    return base + ".ti3";
}

LoopFigures PrinterLoop::printTestPicture(const std::string& name, const std::string& printOptions) {
    const std::string planes = dir_ + "/" + name + "-planes";
    const std::string composite =
        printPicture(Route::Print, inkband_, dir_, mode_, picture_, name, "--intent relative " + printOptions,
                     "--planes " + planes);
    // The composite serves only to find where the picture landed on the page; colours are read
    // from the plane images at the same pixel offset.
    const auto [x0, y0] = insideFrame(Picture(composite), composite, picture_.width, picture_.height);
    pictures_.clear();
    std::vector<double> differences;
    for (size_t i = 0; i < asked_.size(); ++i) {
        const Triple got = readPatch(planes, 0, x0 + int32_t(i % kColumns) * kPatch + kPatchMargin,
                                     y0 + int32_t(i / kColumns) * kPatch + kPatchMargin, kPatch - 2 * kPatchMargin, true);
        differences.push_back(colour::deltaE2000(got, asked_[i]));
    }
    pictures_.clear();
    std::ranges::sort(differences);
    // Interpolates between neighbouring ranks. Of 64 differences the median has rank 31.5, midway
    // between entries 31 and 32; the 0.9 share has rank 56.7, entry 56 plus 0.7 of the step to 57.
    const auto at = [&](double share) {
        const double rank = share * double(differences.size() - 1);
        const size_t below = size_t(rank), above = std::min(below + 1, differences.size() - 1);
        return differences[below] + (rank - double(below)) * (differences[above] - differences[below]);
    };
    return {at(0.5), at(0.9)};
}

}  // namespace inkband::test
