/*
 * Reduces a job's request to one wanted ink and one wanted quality, then scores the class's ink
 * and quality pairs that have a mode and keeps the closest. Inks and qualities travel as pointers
 * and are compared by address, so a copied choice would count as a different one. The text for the
 * job's message is built beside the result.
 */
#include "modechoice.h"

#include <cctype>
#include <cstdlib>
#include <limits>

namespace inkband::printerapp {
namespace {

// The wanted quality: Best when asked for, else print-quality's (the same
// table as the filter's).
std::string_view qualityKeyword(const ModeRequest& request) {
    if (request.best) return "Best";
    const ppd::QualityChoice* quality = ppd::qualityForIpp(static_cast<int>(request.quality));
    // A print-quality value that the table does not hold counts as Normal.
    return quality ? quality->keyword : "Normal";
}

int qualityIndex(const ppd::QualityChoice& quality) {
    const auto all = ppd::qualityChoices();
    // Pointer subtraction is defined only within one array, so `quality` must be an element of
    // this table.
    return int(&quality - all.data());
}

// The wanted ink: a named one, else grey for monochrome, else the class's
// first colour choice.
const ppd::InkChoice& wantedInk(const ppd::PrinterClass& printer, const ModeRequest& request) {
    if (request.ink)
        if (const ppd::InkChoice* named = findInkKeyword(printer, *request.ink)) return *named;
    const bool grey = request.monochrome;
    for (const ppd::InkChoice* ink : printer.inks())
        if (ink->printsGrey() == grey) return *ink;
    // With no ink of the wanted kind, as for monochrome on a class without a grey ink, the first
    // ink becomes the wanted one, so this swap goes unreported.
    return *printer.inks().front();
}

// Distance from the wanted pair: another ink weighs more than any change of
// quality; between equally distant qualities the better one wins.
int distance(const ppd::InkChoice& ink, const ppd::QualityChoice& quality, const ppd::InkChoice& wantedInk,
             const ppd::QualityChoice& wantedQuality) {
    const int steps = qualityIndex(quality) - qualityIndex(wantedQuality);
    // One step better costs 4, one step worse 5, two steps better 8. With the wanted ink even 24
    // steps down cost 97, still less than the 100 of another ink.
    return (&ink != &wantedInk ? 100 : 0) + 4 * std::abs(steps) + (steps < 0 ? 1 : 0);
}

}  // namespace

std::string inkKeyword(const ppd::InkChoice& ink) {
    const std::string_view name = ink.keyword;
    std::string keyword;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool upper = std::isupper(c) != 0;
        const bool afterLower = i > 0 && std::islower(static_cast<unsigned char>(name[i - 1]));
        // Finds the last capital of a run: in "CMYKLightBlack" the L follows K and precedes i, so
        // it gets a hyphen, while the K before it does not.
        const bool startsWord = i > 0 && i + 1 < name.size() && std::isupper(static_cast<unsigned char>(name[i - 1])) &&
                                std::islower(static_cast<unsigned char>(name[i + 1]));
        if (upper && (afterLower || startsWord)) keyword += '-';
        keyword += static_cast<char>(std::tolower(c));
    }
    return keyword;
}

const ppd::InkChoice* findInkKeyword(const ppd::PrinterClass& printer, std::string_view keyword) {
    for (const ppd::InkChoice* ink : printer.inks())
        if (inkKeyword(*ink) == keyword) return ink;
    return nullptr;
}

bool hasBest(const ppd::PrinterClass& printer) {
    for (const ppd::QualityChoice* quality : printer.qualities())
        if (quality->keyword == "Best") return true;
    return false;
}

ModeChoice chooseMode(const ppd::PrinterClass& printer, const ModeRequest& request) {
    const ppd::InkChoice& ink = wantedInk(printer, request);
    const ppd::QualityChoice& quality = *ppd::findQuality(qualityKeyword(request));
    ModeChoice best;
    int bestDistance = std::numeric_limits<int>::max();
    for (const ppd::InkChoice* candidateInk : printer.inks())
        for (const ppd::QualityChoice* candidateQuality : printer.qualities()) {
            const modeinfo::ModeInfo* mode = printer.mode(*candidateInk, *candidateQuality);
            if (!mode) continue;
            const int d = distance(*candidateInk, *candidateQuality, ink, quality);
            // Strictly less, so of two other inks at equal distance the one listed first in inks()
            // stays.
            if (d < bestDistance) {
                bestDistance = d;
                best = {mode, candidateInk, candidateQuality, {}};
            }
        }
    // The message dereferences `best`, so the class must have at least one mode.
    if (best.ink != &ink || best.quality != &quality)
        best.fallback = printer.modelName() + " has no mode for " + inkKeyword(ink) + " at " +
                        std::string(quality.keyword) + " quality; printing " + inkKeyword(*best.ink) + " at " +
                        std::string(best.quality->keyword) + " quality";
    // "auto" matches no ink either, but it means unset and is not reported.
    if (request.ink && !findInkKeyword(printer, *request.ink) && *request.ink != "auto")
        best.fallback += (best.fallback.empty() ? "" : "; ") + std::string("unknown inkband-ink '") +
                         *request.ink + "' ignored";
    return best;
}

}  // namespace inkband::printerapp
