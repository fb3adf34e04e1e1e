/*
 * Plans a job in two steps: the mode comes first, from the request alone, and the resolution is
 * then lowered until the paper's width fits that mode. The same width test decides which
 * resolutions a class offers, and the default resolution runs through the same planning as a job,
 * so the three agree on what fits.
 */
#include "printplan.h"

#include <algorithm>
#include <iterator>

#include "host/pages/geometry.h"
#include "host/pages/pagewidth.h"

namespace inkband::printerapp {
namespace {

// print-quality's resolutions: the lowest, middle and highest offered, as
// PAPPL maps them.
constexpr int kQualityResolutions[] = {300, 600, 1200};

bool hasColourInk(const ppd::PrinterClass& printer) {
    return std::ranges::any_of(printer.inks(), [](const ppd::InkChoice* ink) { return !ink->printsGrey(); });
}

std::string dpiText(int dpi) { return std::to_string(dpi) + " dpi"; }

}  // namespace

IppQuality ippQualityOf(const ppd::QualityChoice& quality) {
    for (const ppd::IppQualityValue& value : ppd::kIppQualities)
        if (value.quality == quality.keyword) return static_cast<IppQuality>(value.value);
    return IppQuality::High;  // Best: the highest print-quality
}

int qualityResolution(IppQuality quality) {
    switch (quality) {
        case IppQuality::Draft: return kQualityResolutions[0];
        case IppQuality::Normal: return kQualityResolutions[1];
        case IppQuality::High: return kQualityResolutions[2];
    }
    // Reached by a value cast from an integer outside the three named ones.
    return kQualityResolutions[1];
}

bool paperFits(const modeinfo::ModeInfo& mode, const Paper& paper, int dpi) {
    // Only the width counts: A4's 210 mm are about 4961 pixels at 600 dpi and 9921 at 1200, and
    // the largest block such a row width can give must stay within the limit.
    return host::worstBlockBytes(mode, host::mmToPixels(paper.widthMm, dpi)) <= host::kMaxBlockBytes;
}

std::vector<int> offeredResolutions(const ppd::PrinterClass& printer, const std::vector<Paper>& papers) {
    const std::vector<const modeinfo::ModeInfo*> modes = printer.modes();
    std::vector<int> offered;
    for (const int dpi : ppd::kResolutions) {
        const auto printsSomePaper = [&](const modeinfo::ModeInfo* mode) {
            return std::ranges::any_of(papers, [&](const Paper& paper) { return paperFits(*mode, paper, dpi); });
        };
        // Each mode may meet this with a different paper. With no papers a class that has modes is
        // offered nothing.
        if (std::ranges::all_of(modes, printsSomePaper)) offered.push_back(dpi);
    }
    return offered;
}

PrintPlan planPrint(const ppd::PrinterClass& printer, const ModeRequest& request, const Paper& paper, int wantedDpi) {
    PrintPlan plan{chooseMode(printer, request), 0, {}};
    const modeinfo::ModeInfo& mode = *plan.choice.mode;
    // The finest resolution up to the wanted one that prints the paper (reverse
    // iterators rather than views::reverse, which clang 14 cannot compile with
    // libstdc++ 12: the fuzzers build with clang).
    const auto finest = std::find_if(std::rbegin(ppd::kResolutions), std::rend(ppd::kResolutions),
                                     [&](int dpi) { return dpi <= wantedDpi && paperFits(mode, paper, dpi); });
    // The search from the back finds the finest only while kResolutions is in ascending order. The
    // minimum also serves a wanted value below all of them, and is not checked for fit.
    plan.dpi = finest != std::rend(ppd::kResolutions) ? *finest : std::ranges::min(ppd::kResolutions);
    if (plan.dpi != wantedDpi) {
        plan.resolutionNote = "printing at " + dpiText(plan.dpi) + " instead of " + dpiText(wantedDpi);
        // The reason is given only when width is the cause. A wanted 720 dpi that merely is not in
        // the list gets the note without it.
        if (!paperFits(mode, paper, wantedDpi))
            plan.resolutionNote += ": " + paper.name + " at " + dpiText(wantedDpi) + " is too wide for mode " +
                                   mode.name();
    }
    return plan;
}

int defaultResolution(const ppd::PrinterClass& printer, const Paper& defaultPaper) {
    ModeRequest request;
    request.monochrome = !hasColourInk(printer);
    // A default of Best becomes High here and `best` stays unset, so planning starts from High's
    // mode at 1200 dpi.
    request.quality = ippQualityOf(printer.defaultQuality());
    return planPrint(printer, request, defaultPaper, qualityResolution(request.quality)).dpi;
}

}  // namespace inkband::printerapp
