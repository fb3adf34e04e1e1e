#include "words.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "driver.h"
#include "modechoice.h"
#include "ppdcatalog/catalog.h"

namespace inkband::printerapp {
namespace {

// The inks of each ink set (C M Y K, k light black, H), for counting a
// class's inks.
struct InkSetInks {
    int inkSet;
    std::string_view inks;
};
constexpr InkSetInks kInkSetInks[] = {{1, "CMYK"}, {2, "K"},     {3, "CMYk"},
                                      {4, "CMYKk"}, {5, "CMYkH"}, {6, "CMYkH"}};
constexpr std::string_view kCountWords[] = {"no", "one", "two", "three", "four", "five", "six", "seven"};

// The inks of every ink choice of the class, each once.
std::string inksOf(const ppd::PrinterClass& printer) {
    std::string inks;
    for (const ppd::InkChoice* choice : printer.inks())
        for (const InkSetInks& set : kInkSetInks)
            if (set.inkSet == choice->inkSet)
                for (const char ink : set.inks)
                    if (inks.find(ink) == std::string::npos) inks += ink;
    return inks;
}

struct Words {
    std::string_view key;
    std::string_view text;
};
constexpr Words kAttributeWords[] = {
    {"inkband-ink", "Inks"},
    {"inkband-ink.auto", "Automatic"},
    {"inkband-best-quality", "Best quality (slowest)"},
    {"print-rendering-intent", "Color rendering"},
    {"print-rendering-intent.auto", "Automatic"},
    {"print-rendering-intent.perceptual", "Perceptual (photographs)"},
    {"print-rendering-intent.relative", "Relative colorimetric"},
    {"print-rendering-intent.relative-bpc", "Relative colorimetric with black point compensation"},
    {"print-rendering-intent.saturation", "Saturation (charts and graphics)"},
    {"print-rendering-intent.absolute", "Absolute colorimetric (proofs)"},
};

// PAPPL's English words replaced ("600dpi" reads as a keyword).
constexpr Words kEnglishWords[] = {{"%ddpi", "%d dpi"}, {"%dx%ddpi", "%d x %d dpi"}};

// PAPPL's own languages (its base strings) but English.
constexpr const char* kOtherLanguages[] = {"de", "es", "fr", "it", "ja", "nb-NO", "pl", "tr"};

// A strings file line; the texts hold no quotes or backslashes.
std::string line(std::string_view key, std::string_view text) {
    return "\"" + std::string(key) + "\" = \"" + std::string(text) + "\";\n";
}

// The words of the vendor attributes and values, which PAPPL has none of.
std::string vendorStrings() {
    std::string strings;
    for (const Words& words : kAttributeWords) strings += line(words.key, words.text);
    for (const ppd::InkChoice& ink : ppd::inkChoices())
        strings += line(std::string(kInkAttribute) + "." + inkKeyword(ink), ink.text);
    return strings;
}

}  // namespace

std::string printerName(const ppd::PrinterClass& printer) {
    const std::string inks = inksOf(printer);
    const bool photo = inks.find('H') != std::string::npos;
    return std::string("inkband ") + (photo ? "photo" : "color") + " printer, " +
           std::string(kCountWords[std::min(inks.size(), std::size(kCountWords) - 1)]) + " inks (class " +
           std::to_string(printer.classCode()) + ")";
}

std::string webStrings() {
    std::string strings;
    for (const Words& words : kEnglishWords) strings += line(words.key, words.text);
    // The paper types as the Calibration page and the PPD files name them
    // (PAPPL's "Stationery" beside "Plain paper" read as two papers).
    for (const ppd::PaperType& type : ppd::kPaperTypes)
        strings += line("media-type." + std::string(type.keyword), type.text);
    return strings + vendorStrings();
}

void addWebStrings(pappl_system_t* system) {
    // PAPPL keeps the text, not a copy.
    static const std::string english = webStrings();
    static const std::string vendor = vendorStrings();
    papplSystemAddStringsData(system, "/inkband-en.strings", "en", english.c_str());
    for (const char* language : kOtherLanguages)
        papplSystemAddStringsData(system, ("/inkband-" + std::string(language) + ".strings").c_str(), language,
                                  vendor.c_str());
}

}  // namespace inkband::printerapp
