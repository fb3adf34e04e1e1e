/*
 * Models how inks colour paper: each ink is a filter, a share of the paper's light per linear sRGB
 * channel, and an output code becomes a coverage that weakens that filter. A model comes from the
 * built-in colours, from JSON or from a refit of another model; in each case the paper is set
 * before the inks, whose shares are relative to it, and the fingerprint is rebuilt last. The free
 * functions at the end combine the model with the level tables to give the filter of each source
 * level and the partial coverages a mode prints. An optional printer model is carried along and
 * takes part in the JSON form and the fingerprint.
 */
#include "modeinfo/inkmodel.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace inkband::modeinfo {
namespace {

struct BuiltInInk {
    uint8_t letter;
    Triple lab;
};

// Colours on white paper at full coverage (L*a*b*, D65). The light variants
// are the inks at 0.3 of their optical density.
constexpr Triple kPaperLab{100, 0, 0};
constexpr BuiltInInk kBuiltInInks[] = {
    {'C', {66.70, -14.98, -38.69}},  {'M', {53.31, 76.60, -17.65}},  {'Y', {90.27, -13.46, 85.40}},
    {'K', {0, 0, 0}},                {'k', {37.84, 0, 0}},           {'H', {65.75, 0, 0}},
    {'C' | kLightBit, {86.23, -18.54, -17.27}}, {'M' | kLightBit, {75.33, 43.59, -19.25}},
    {'Y' | kLightBit, {95.86, -12.47, 49.64}},  {'k' | kLightBit, {76.14, 0, 0}},
    {'H' | kLightBit, {88.44, 0, 0}},
};

// Ink set 6 level tables: the output code of each source level, for output
// planes 0 .. 4 (the inks) and 5 .. 9 (their light variants); level table
// set 2 knows only the first `set2Length` levels. The module holds the same
// tables; a test checks that the two agree.
struct LevelTable {
    // Indexed by source level. A shorter table is padded with zeros, so the lengths decide where
    // it ends, not the array size.
    std::array<uint8_t, 10> codes;
    int set1Length, set2Length;
};
// An entry and the one five places on belong together as an ink and its light variant: source
// level 3 of plane 0 in set 1 prints code 4 of the ink and code 3 of the light one.
constexpr std::array<LevelTable, 10> kSplitTables{{
    {{0, 0, 2, 4, 5, 5, 8, 10, 12, 14}, 10, 5},
    {{0, 1, 3, 3, 6, 7, 9, 11, 13, 15}, 10, 5},
    {{0, 1, 2, 2, 5, 5, 7, 8}, 8, 5},
    {{0, 1, 2, 2, 5, 2, 7, 9, 11}, 9, 9},
    {{0, 0, 2, 4, 5, 5, 8, 10}, 8, 8},
    {{0, 1, 3, 3, 6, 7, 9, 11, 13, 15}, 10, 5},
    {{0, 0, 2, 4, 5, 5, 8, 10, 12, 14}, 10, 5},
    {{0, 0, 3, 4, 5, 6, 6, 8}, 8, 5},
    {{0, 0, 3, 4, 5, 6, 8, 10, 11}, 9, 9},
    {{0, 1, 3, 3, 6, 7, 9, 11}, 8, 8},
}};
// Also the distance from a plane's table to that of its light variant; splitCodes and
// builtInFullCodes both count on that layout.
constexpr size_t kSplitSources = 5;
constexpr int kSplitLevels = 16;  // 4-bit output codes
constexpr uint8_t kSplitLetters[] = {'C', 'M', 'Y', 'k', 'H'};

// A level past the set's length prints nothing: level 6 of the first table is code 8 in set 1 but
// 0 in the other set, which ends after 5 levels. Any set number but 1 reads the second length.
uint8_t codeOf(const LevelTable& table, int levelTableSet, int level) {
    const int length = levelTableSet == 1 ? table.set1Length : table.set2Length;
    return level >= 0 && level < length ? table.codes[size_t(level)] : uint8_t{0};
}

// Reverses inkLabel: "C" is the plain letter, "lC" the letter with kLightBit. A lone "l" fails
// because only a two-character label is taken as light, and case matters, since K and k are
// separate inks.
std::optional<uint8_t> letterOfLabel(std::string_view label) {
    static constexpr std::string_view kLetters = "CMYKkH";
    const bool light = label.size() == 2 && label[0] == 'l';
    if (light) label.remove_prefix(1);
    if (label.size() != 1 || kLetters.find(label[0]) == std::string_view::npos) return std::nullopt;
    return static_cast<uint8_t>(label[0] | (light ? kLightBit : 0));
}

// How much lighter than the paper an ink may read before reading says so:
// less is within what instruments repeat.
constexpr double kLighterToTell = 0.5;  // L*

enum class Illuminant { D50, D65 };

// An unrecognised value is an error rather than a default, because reading D50 figures as D65
// would shift the colours without any sign of it.
Illuminant illuminantOf(const nlohmann::json& document) {
    if (!document.contains("illuminant")) return Illuminant::D65;  // files from before the field
    const nlohmann::json& value = document["illuminant"];
    if (value == "D50") return Illuminant::D50;
    if (value == "D65") return Illuminant::D65;
    throw std::runtime_error("\"illuminant\" must be \"D50\" or \"D65\"");
}

std::string labText(const Triple& lab) {
    char text[64];
    std::snprintf(text, sizeof text, "[%.1f, %.1f, %.1f]", lab[0], lab[1], lab[2]);
    return text;
}

// The shape is checked before get<double>, since the JSON library's own exceptions do not derive
// from std::runtime_error, the one type fromFile catches to add the path. `what` names the entry
// in the message.
Triple labFromJson(const nlohmann::json& value, const std::string& what) {
    if (!value.is_array() || value.size() != 3 || !std::ranges::all_of(value, [](const auto& v) { return v.is_number(); }))
        throw std::runtime_error(what + ": expected [L, a, b]");
    const Triple lab{value[0].get<double>(), value[1].get<double>(), value[2].get<double>()};
    if (!(lab[0] >= 0 && lab[0] <= 100) || std::abs(lab[1]) > 200 || std::abs(lab[2]) > 200)
        throw std::runtime_error(what + ": L* must lie in 0 .. 100 and a*, b* in -200 .. 200");
    return lab;
}

// In this code's D65 L*a*b*.
Triple labFromJson(const nlohmann::json& value, const std::string& what, Illuminant illuminant) {
    // The range check applies to the numbers as written in the file; the adapted colour is not
    // checked again.
    const Triple lab = labFromJson(value, what);
    return illuminant == Illuminant::D50 ? colour::labD50ToD65(lab) : lab;
}

// Percentages become shares: [[50, 62]] is stored as {0.5, 0.62}. Nominal values must rise
// strictly, because toneAt walks the points in order and divides by the distance between
// neighbours. The end points 0 and 100 may be left out; toneAt supplies them.
ToneCurve toneFromJson(const nlohmann::json& value, const std::string& what) {
    const std::string expected = what + ": expected [[nominal %, effective %], ...], nominal rising, both 0 .. 100";
    if (!value.is_array() || value.empty()) throw std::runtime_error(expected);
    ToneCurve curve;
    for (const nlohmann::json& point : value) {
        if (!point.is_array() || point.size() != 2 || !point[0].is_number() || !point[1].is_number())
            throw std::runtime_error(expected);
        const double nominal = point[0].get<double>() / 100, effective = point[1].get<double>() / 100;
        if (!(nominal >= 0 && nominal <= 1 && effective >= 0 && effective <= 1) ||
            (!curve.empty() && !(nominal > curve.back()[0])))
            throw std::runtime_error(expected);
        curve.push_back({nominal, effective});
    }
    return curve;
}

// The largest code of each ten-plane output plane in the level tables.
std::map<uint8_t, int> builtInFullCodes() {
    std::map<uint8_t, int> codes;
    for (size_t plane = 0; plane < kSplitTables.size(); ++plane) {
        const uint8_t letter = static_cast<uint8_t>(kSplitLetters[plane % kSplitSources] |
                                                    (plane >= kSplitSources ? kLightBit : 0));
        const LevelTable& table = kSplitTables[plane];
        // The set 1 length is never the shorter of the two, so this covers the whole table. C gets
        // 14 and its light variant 15; K has no table and so no entry, which nominalCoverageOfCode
        // allows for.
        codes[letter] = *std::max_element(table.codes.begin(), table.codes.begin() + table.set1Length);
    }
    return codes;
}


// Spells out each part of the printer model in a fixed order, with separators between the parts,
// so that a change in any of them shows in the text up to nine significant digits.
std::string printerFingerprint(const PrinterModel& printer) {
    std::string text = "printer";
    char entry[96];
    for (uint8_t letter : printer.letters()) text += " " + std::to_string(letter);
    std::snprintf(entry, sizeof entry, " n %.9g;", printer.n());
    text += entry;
    for (const Triple& p : printer.primaries()) {
        std::snprintf(entry, sizeof entry, "%.9g %.9g %.9g;", p[0], p[1], p[2]);
        text += entry;
    }
    for (const PrinterModel::Tone& tone : printer.tones()) {
        for (const auto& [share, coverage] : tone) {
            std::snprintf(entry, sizeof entry, " %.9g:%.9g", share, coverage);
            text += entry;
        }
        text += ";";
    }
    for (const PrinterModel::Levels& levels : printer.levels()) {
        for (uint8_t level : levels) text += " " + std::to_string(level);
        text += ";";
    }
    return text;
}

// Values of the JSON form are rounded finer than any instrument reads.
double rounded(double value, double unit) { return std::round(value / unit) * unit; }

// Shares and XYZ are written times 100, and printerFromJson divides them again. A list without
// entries leaves its key out, so a printer without level lists has no "levels", which the reader
// takes as none.
nlohmann::json printerToJson(const PrinterModel& printer) {
    nlohmann::json json;
    for (uint8_t letter : printer.letters()) json["planes"].push_back(inkLabel(letter));
    json["n"] = rounded(printer.n(), 1e-5);
    for (const PrinterModel::Tone& tone : printer.tones()) {
        // Made an array explicitly: an ink without a curve must be written as [], which the reader
        // accepts, whereas an untouched value would be written as null, which it rejects.
        nlohmann::json points = nlohmann::json::array();
        for (const auto& [share, coverage] : tone) points.push_back({rounded(share * 100, 1e-4), rounded(coverage * 100, 1e-4)});
        json["tone"].push_back(points);
    }
    for (const Triple& p : printer.primaries())
        json["primaries"].push_back({rounded(p[0] * 100, 1e-5), rounded(p[1] * 100, 1e-5), rounded(p[2] * 100, 1e-5)});
    for (const PrinterModel::Levels& levels : printer.levels()) json["levels"].push_back(levels);
    return json;
}

// Checks the form of each part here and leaves to the PrinterModel constructor whatever it checks
// itself. Everything found wrong is reported as std::runtime_error.
PrinterModel printerFromJson(const nlohmann::json& json) {
    const std::string expected = "printer: expected {\"planes\": [...], \"n\": N, \"tone\": [...], \"primaries\": [...]}";
    if (!json.is_object() || !json.contains("planes") || !json["planes"].is_array() || !json.contains("n") ||
        !json["n"].is_number() || !json.contains("tone") || !json["tone"].is_array() || !json.contains("primaries") ||
        !json["primaries"].is_array())
        throw std::runtime_error(expected);
    std::vector<uint8_t> letters;
    for (const nlohmann::json& label : json["planes"]) {
        const std::optional<uint8_t> letter = label.is_string() ? letterOfLabel(label.get<std::string>()) : std::nullopt;
        if (!letter) throw std::runtime_error("printer: unknown plane " + label.dump());
        letters.push_back(*letter);
    }
    std::vector<PrinterModel::Tone> tones;
    for (const nlohmann::json& tone : json["tone"]) {
        PrinterModel::Tone points;  // none: the coverage is the share
        // The empty list is let through here because toneFromJson refuses it; for an ink's own
        // tone curve an empty list is an error.
        if (!(tone.is_array() && tone.empty()))
            for (const auto& [share, coverage] : toneFromJson(tone, "printer tone")) points.push_back({share, coverage});
        tones.push_back(std::move(points));
    }
    std::vector<Triple> primaries;
    for (const nlohmann::json& p : json["primaries"]) {
        if (!p.is_array() || p.size() != 3 || !std::ranges::all_of(p, [](const auto& v) { return v.is_number(); }))
            throw std::runtime_error("printer: a primary is [X, Y, Z]");
        const Triple xyz{p[0].get<double>() / 100, p[1].get<double>() / 100, p[2].get<double>() / 100};
        // The limit of 2 is on the scaled value, so 200 in the file, twice the Y of a perfect
        // white.
        if (!std::ranges::all_of(xyz, [](double v) { return v >= 0 && v <= 2; }))
            throw std::runtime_error("printer: a primary's X, Y, Z lie in 0 .. 200");
        primaries.push_back(xyz);
    }
    std::vector<PrinterModel::Levels> levels;
    if (json.contains("levels")) {
        const auto isLevel = [](const nlohmann::json& v) { return v.is_number_unsigned() && v.get<unsigned>() < 256; };
        if (!json["levels"].is_array()) throw std::runtime_error("printer: levels are lists of source levels");
        for (const nlohmann::json& list : json["levels"]) {
            if (!list.is_array() || !std::ranges::all_of(list, isLevel))
                throw std::runtime_error("printer: levels are lists of source levels");
            levels.push_back(list.get<PrinterModel::Levels>());
        }
    }
    try {
        return PrinterModel(std::move(letters), std::move(primaries), std::move(tones), json["n"].get<double>(),
                            std::move(levels));
    } catch (const std::invalid_argument& error) {
        // Turned into the exception type of the other reading errors, so that fromFile can add the
        // path to it as well.
        throw std::runtime_error(std::string("printer: ") + error.what());
    }
}

}  // namespace

// Built once, on the first call, and shared from then on; the reference stays valid until the
// program ends.
const InkModel& InkModel::builtIn() {
    static const InkModel model = [] {
        InkModel built;
        built.fullCodes_ = builtInFullCodes();
        // Has to come before the inks, because setInk divides by paper_.
        built.setPaper(kPaperLab);
        for (const BuiltInInk& ink : kBuiltInInks) built.setInk(ink.letter, ink.lab);
        built.updateFingerprint();
        return built;
    }();
    return model;
}

// Leaves the inks alone: shares and filters already stored still refer to the old paper, so setInk
// has to follow for each ink.
void InkModel::setPaper(const Triple& lab) {
    paperLab_ = lab;
    paper_ = colour::labToLinearRgb(lab);
    // The floor keeps the division in setInk finite, even for a paper with L* 0 or one whose
    // colour lies outside sRGB with a negative channel.
    for (double& channel : paper_) channel = std::max(channel, 1e-3);
}

// Keeps the ink in three forms: the share as computed, the filter limited to 0 .. 1, and the
// L*a*b* as given. An ink channel of 0.9 on a paper of 0.8 has share 1.125 and filter 1; labOf and
// the solids of printerOf use the share, so they still give the stated colour.
void InkModel::setInk(uint8_t letter, const Triple& lab) {
    const Triple rgb = colour::labToLinearRgb(lab);
    Triple share{}, filter{};
    // The separation's filters: a colour outside sRGB clipped into it, no
    // ink passing more light than the paper reflects.
    for (size_t c = 0; c < 3; ++c) {
        share[c] = rgb[c] / paper_[c];
        filter[c] = std::clamp(share[c], 0.0, 1.0);
    }
    shares_[letter] = share;
    filters_[letter] = filter;
    inkLabs_[letter] = lab;
}

// Only warns, and the ink is kept. With paper at L* 95 an ink at 95.4 passes and one at 95.6 is
// reported. The ink must have been set before, or at() throws.
void InkModel::tellIfLighterThanPaper(uint8_t letter) {
    const Triple& lab = inkLabs_.at(letter);
    if (lab[0] > paperLab_[0] + kLighterToTell)
        warnings_.push_back("ink " + inkLabel(letter) + " " + labText(colour::labD65ToD50(lab)) +
                            " (D50) reads lighter than the paper " + labText(colour::labD65ToD50(paperLab_)) +
                            ": no ink lightens the paper it is printed on");
}

// Must run after the last change to paper, inks, codes, tones or printer, as nothing else
// refreshes the text. The maps iterate by letter, so the order in which inks were set does not
// matter.
void InkModel::updateFingerprint() {
    std::string text;
    char entry[96];
    std::snprintf(entry, sizeof entry, "paper %.9g %.9g %.9g;", paper_[0], paper_[1], paper_[2]);
    text += entry;
    for (const auto& [letter, f] : filters_) {
        std::snprintf(entry, sizeof entry, "%u %.9g %.9g %.9g;", unsigned(letter), f[0], f[1], f[2]);
        text += entry;
    }
    // Two inks can clip to the same filter and still differ in the colour given, so the filters
    // alone would not tell them apart. The share is added for the clipped ones.
    for (const auto& [letter, share] : shares_)
        if (clipsInk(letter)) {
            std::snprintf(entry, sizeof entry, "given %u %.9g %.9g %.9g;", unsigned(letter), share[0], share[1], share[2]);
            text += entry;
        }
    for (const auto& [letter, code] : fullCodes_) text += std::to_string(letter) + "=" + std::to_string(code) + ";";
    for (const auto& [letter, curve] : tones_) {  // none in models without tone curves
        text += "tone " + std::to_string(letter);
        for (const auto& [nominal, effective] : curve) {
            std::snprintf(entry, sizeof entry, " %.9g:%.9g", nominal, effective);
            text += entry;
        }
        text += ";";
    }
    if (printer_) text += printerFingerprint(*printer_);
    fingerprint_ = text;
}

// Starts from the built-in inks and codes and lets the document replace single entries, so a file
// may name just the inks it measured. Faults found in the document are thrown as
// std::runtime_error.
InkModel InkModel::fromJson(std::string_view text) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        throw std::runtime_error(std::string("not JSON: ") + error.what());
    }
    if (!document.is_object()) throw std::runtime_error("expected an object with \"paper\" and \"inks\"");
    InkModel model;
    const Illuminant illuminant = illuminantOf(document);
    model.setPaper(document.contains("paper") ? labFromJson(document["paper"], "paper", illuminant) : kPaperLab);
    std::map<uint8_t, Triple> labs;
    std::vector<uint8_t> named;
    // A built-in ink keeps its L*a*b* on whatever paper the file gives; its share of the light is
    // what changes with the paper.
    for (const BuiltInInk& ink : kBuiltInInks) labs[ink.letter] = ink.lab;
    if (document.contains("inks")) {
        const nlohmann::json& inks = document["inks"];
        if (!inks.is_object()) throw std::runtime_error("\"inks\" must be an object of ink letters");
        for (const auto& [label, value] : inks.items()) {
            const std::optional<uint8_t> letter = letterOfLabel(label);
            if (!letter) throw std::runtime_error("unknown ink \"" + label + "\" (C, M, Y, K, k, H, or l + letter)");
            labs[*letter] = labFromJson(value, "ink " + label, illuminant);
            named.push_back(*letter);
        }
    }
    if (document.contains("tone")) {
        const nlohmann::json& tones = document["tone"];
        if (!tones.is_object()) throw std::runtime_error("\"tone\" must be an object of ink letters");
        for (const auto& [label, value] : tones.items()) {
            const std::optional<uint8_t> letter = letterOfLabel(label);
            if (!letter) throw std::runtime_error("tone: unknown ink \"" + label + "\"");
            model.tones_[*letter] = toneFromJson(value, "tone " + label);
        }
    }
    // Runs only now because the document's values must have replaced the defaults, and the paper
    // is in place from above.
    for (const auto& [letter, lab] : labs) model.setInk(letter, lab);
    for (uint8_t letter : named) model.tellIfLighterThanPaper(letter);  // the built-in inks are the model's own
    model.fullCodes_ = builtInFullCodes();
    if (document.contains("fullCodes")) {
        const nlohmann::json& codes = document["fullCodes"];
        if (!codes.is_object()) throw std::runtime_error("\"fullCodes\" must be an object of ink letters");
        for (const auto& [label, value] : codes.items()) {
            const std::optional<uint8_t> letter = letterOfLabel(label);
            // A code below 1 would make nominalCoverageOfCode divide by zero or give negative
            // coverage, and 15 is the largest 4-bit code.
            if (!letter || !value.is_number_integer() || value.get<int>() < 1 || value.get<int>() > 15)
                throw std::runtime_error("fullCodes: \"" + label + "\" must be an ink with a code 1 .. 15");
            model.fullCodes_[*letter] = value.get<int>();
        }
    }
    if (document.contains("printer")) model.printer_ = std::make_shared<const PrinterModel>(printerFromJson(document["printer"]));
    model.updateFingerprint();
    return model;
}

// An empty file gives an empty text, which fromJson then refuses as not JSON.
InkModel InkModel::fromFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read ink model '" + path + "'");
    std::ostringstream text;
    text << file.rdbuf();
    try {
        return fromJson(text.str());
    } catch (const std::runtime_error& error) {
        throw std::runtime_error("ink model '" + path + "': " + error.what());
    }
}

namespace {

// Used instead of at() so that the exception names the ink. The reference points into the caller's
// map and is good only while that entry exists.
const Triple& inkEntry(const std::map<uint8_t, Triple>& inks, uint8_t letter) {
    const auto found = inks.find(letter);
    if (found == inks.end()) throw std::out_of_range("the ink model has no ink " + inkLabel(letter));
    return found->second;
}

}  // namespace

const Triple& InkModel::filterOf(uint8_t letter) const { return inkEntry(filters_, letter); }

// Multiplies the unclipped share back by the paper, which undoes the division in setInk. An ink
// outside sRGB therefore reports its given colour, not the clipped one.
Triple InkModel::labOf(uint8_t letter) const {
    const Triple& share = inkEntry(shares_, letter);
    return colour::linearRgbToLab({share[0] * paper_[0], share[1] * paper_[1], share[2] * paper_[2]});
}

// Works on a copy, so this model stays as it is. Letters missing from `filters` or `tones` keep
// their present values, and a fitted filter replaces the share too, so filterOf and labOf agree on
// that ink.
InkModel InkModel::refitted(const Triple& paper, const std::map<uint8_t, Triple>& filters,
                            const std::map<uint8_t, ToneCurve>& tones) const {
    InkModel model = *this;
    model.paper_ = paper;
    for (double& channel : model.paper_) channel = std::max(channel, 1e-3);
    model.paperLab_ = model.paperLab();
    for (const auto& [letter, filter] : filters) model.filters_[letter] = model.shares_[letter] = filter;
    // Every ink as drawn on the new paper (inks not fitted keep their filters).
    for (const auto& [letter, filter] : model.filters_) model.inkLabs_[letter] = model.labOf(letter);
    for (const auto& [letter, curve] : tones) model.tones_[letter] = curve;
    // The warnings compared the old inks with the old paper and no longer describe this model.
    model.warnings_.clear();
    model.updateFingerprint();
    return model;
}

// Writes in D50, the form fromJson turns back to D65. Colours are rounded to two decimals, so a
// model read back is close to this one but need not have the same fingerprint.
std::string InkModel::toJson() const {
    nlohmann::json document;
    auto rounded = [](const Triple& labD65) {
        const Triple lab = colour::labD65ToD50(labD65);
        return nlohmann::json{std::round(lab[0] * 100) / 100, std::round(lab[1] * 100) / 100,
                              std::round(lab[2] * 100) / 100};
    };
    // Share to percent with two decimals: 0.62504 becomes 6250.4, is rounded to 6250 and written
    // as 62.5.
    auto percent = [](double share) { return std::round(share * 10000) / 100; };
    document["illuminant"] = "D50";
    document["paper"] = rounded(paperLab_);
    for (const auto& [letter, code] : fullCodes_) document["fullCodes"][inkLabel(letter)] = code;
    // Takes the stored L*a*b* rather than the filters, so an ink clipped for separation is still
    // written with its own colour.
    for (const auto& [letter, lab] : inkLabs_) document["inks"][inkLabel(letter)] = rounded(lab);
    for (const auto& [letter, curve] : tones_) {
        nlohmann::json& points = document["tone"][inkLabel(letter)] = nlohmann::json::array();
        for (const auto& [nominal, effective] : curve) points.push_back({percent(nominal), percent(effective)});
    }
    if (printer_) document["printer"] = printerToJson(*printer_);
    return document.dump(2);
}

// Gives the stored printer model if it fits, and otherwise builds one from the filters, with a
// primary for each combination of solid inks.
PrinterModel InkModel::printerOf(std::span<const uint8_t> letters) const {
    // The letters must match in order as well as in kind, because tones and primaries are laid out
    // by ink position. A stored model with level lists is not used here.
    if (printer_ && printer_->levels().empty() && std::ranges::equal(printer_->letters(), letters)) return *printer_;
    // The number of primaries doubles with each ink: six inks already make 64.
    if (letters.empty() || letters.size() > 6) throw std::out_of_range("a printer model of 1 to 6 inks");
    std::vector<Triple> filters;
    std::vector<PrinterModel::Tone> tones;
    for (uint8_t letter : letters) {
        filters.push_back(filterOf(letter));
        const auto tone = tones_.find(letter);
        tones.push_back(tone == tones_.end() ? PrinterModel::Tone{} : tone->second);
    }
    std::vector<Triple> primaries;
    // Bit p of `corner` says whether ink p is printed. Corner 0 is bare paper, and corner 5,
    // binary 101, is inks 0 and 2 on top of each other.
    for (size_t corner = 0; corner < (size_t{1} << letters.size()); ++corner) {
        Triple rgb = paper_;
        if (std::has_single_bit(corner)) {  // a solid: its colour as given
            // Uses the unclipped share, so a single solid keeps its measured colour even outside
            // sRGB; overprints below multiply the clipped filters.
            const Triple& share = shares_.at(letters[size_t(std::countr_zero(corner))]);
            for (size_t c = 0; c < 3; ++c) rgb[c] *= share[c];
        } else {
            for (size_t p = 0; p < letters.size(); ++p)
                if ((corner >> p) & 1)
                    for (size_t c = 0; c < 3; ++c) rgb[c] *= filters[p][c];
        }
        primaries.push_back(colour::linearRgbToXyzD50(rgb));
    }
    return PrinterModel({letters.begin(), letters.end()}, std::move(primaries), std::move(tones), 1.0);
}

// Returns a changed copy. The fingerprint is rebuilt because it includes the printer model's text.
InkModel InkModel::withPrinter(PrinterModel printer) const {
    InkModel model = *this;
    model.printer_ = std::make_shared<const PrinterModel>(std::move(printer));
    model.updateFingerprint();
    return model;
}

double InkModel::coverageOfCode(uint8_t letter, int code, int levels) const {
    return toned(letter, nominalCoverageOfCode(letter, code, levels));
}

// With 16 levels the ink's own full code counts as solid: code 7 of an ink whose full code is 14
// covers 0.5, and a higher code than the full one is capped at 1. An ink without an entry, or any
// other level count, divides by levels - 1, so code 2 of 4 levels covers 2/3. The inner max avoids
// a division by zero at one level.
double InkModel::nominalCoverageOfCode(uint8_t letter, int code, int levels) const {
    if (levels == kSplitLevels)
        if (const auto found = fullCodes_.find(letter); found != fullCodes_.end())
            return std::min(1.0, double(code) / found->second);
    return std::min(1.0, double(code) / std::max(levels - 1, 1));
}

// An ink without a curve prints what is asked of it: nominal and effective coverage are the same.
double InkModel::toned(uint8_t letter, double nominal) const {
    const auto found = tones_.find(letter);
    return found == tones_.end() ? nominal : toneAt(found->second, nominal);
}

// Interpolates linearly between the neighbouring points, with 0, 0 and 1, 1 standing in where the
// curve has none. For a curve of one point {0.5, 0.62}, nominal 0.25 gives 0.31 and 0.75 gives
// 0.81.
double toneAt(const ToneCurve& curve, double nominal) {
    std::array<double, 2> below{0, 0}, above{1, 1};
    for (const auto& point : curve) {
        if (point[0] <= nominal) below = point;
        if (point[0] >= nominal) {
            above = point;
            break;
        }
    }
    // Reached when nominal falls exactly on a point, as both neighbours are then that point;
    // without this the next line would divide zero by zero.
    if (above[0] <= below[0]) return below[1];
    return below[1] + (nominal - below[0]) / (above[0] - below[0]) * (above[1] - below[1]);
}

Triple filterAt(const Triple& full, double coverage) {
    return {1 - coverage * (1 - full[0]), 1 - coverage * (1 - full[1]), 1 - coverage * (1 - full[2])};
}

// Judged by the channel the ink absorbs most: a lowest value of 0.1 gives density 1. The floor of
// 1e-6 limits the result to 6, where a filter of 0 would give infinity.
double densityOf(const Triple& filter) {
    return -std::log10(std::max(std::min({filter[0], filter[1], filter[2]}), 1e-6));
}

std::string inkLabel(uint8_t letter) {
    const char base = static_cast<char>(letter & ~kLightBit);
    return (letter & kLightBit) != 0 ? std::string("l") + base : std::string(1, base);
}

// `plane` is the source plane, 0 .. 4. From 5 on the second lookup lies outside the table and at()
// throws std::out_of_range.
SplitCodes splitCodes(int levelTableSet, size_t plane, int level) {
    return {codeOf(kSplitTables.at(plane), levelTableSet, level),
            codeOf(kSplitTables.at(plane + kSplitSources), levelTableSet, level)};
}

// The result is indexed by source level and relative to the paper, which is not multiplied in.
std::vector<Triple> sourceLevelFilters(const ModeInfo& mode, size_t plane, const InkModel& model) {
    const SourcePlane& source = mode.sourcePlanes.at(plane);
    const uint8_t letter = mode.outputPlanes.at(plane).letter;
    const Triple& ink = model.filterOf(letter);
    std::vector<Triple> filters;
    for (int level = 0; level < source.levels; ++level) {
        // As many output planes as source planes means each level is printed directly by its one
        // ink: with 4 levels the nominal coverages are 0, 1/3, 2/3 and 1. Otherwise a level is
        // split between the ink and its light variant.
        if (mode.outputPlanes.size() == mode.sourcePlanes.size()) {
            filters.push_back(filterAt(ink, model.toned(letter, double(level) / (source.levels - 1))));
            continue;
        }
        const SplitCodes codes = splitCodes(mode.levelTableSet, plane, level);
        const uint8_t lightLetter = letter | kLightBit;
        const Triple dark = filterAt(ink, model.coverageOfCode(letter, codes.ink, kSplitLevels));
        const Triple light =
            filterAt(model.filterOf(lightLetter), model.coverageOfCode(lightLetter, codes.light, kSplitLevels));
        // Both inks lie on the same spot, so their filters multiply channel by channel.
        filters.push_back({dark[0] * light[0], dark[1] * light[1], dark[2] * light[2]});
    }
    return filters;
}

// Collects, per ink letter, the coverages the mode asks for before any tone curve, whereas
// sourceLevelFilters applies the curves. The choice between direct and split printing is the same
// in both and must stay so.
std::map<uint8_t, std::vector<double>> partialCoverages(const ModeInfo& mode, const InkModel& model) {
    std::map<uint8_t, std::vector<double>> coverages;
    auto add = [&](uint8_t letter, double coverage) {
        // Bare paper and the solid are left out. An ink with no partial coverage gets no entry in
        // the map at all.
        if (coverage > 0 && coverage < 1) coverages[letter].push_back(coverage);
    };
    for (size_t plane = 0; plane < mode.sourcePlanes.size(); ++plane) {
        const uint8_t letter = mode.outputPlanes.at(plane).letter;
        const int levels = mode.sourcePlanes[plane].levels;
        for (int level = 0; level < levels; ++level) {
            if (mode.outputPlanes.size() == mode.sourcePlanes.size()) {
                add(letter, double(level) / (levels - 1));
                continue;
            }
            const SplitCodes codes = splitCodes(mode.levelTableSet, plane, level);
            add(letter, model.nominalCoverageOfCode(letter, codes.ink, kSplitLevels));
            add(letter | kLightBit, model.nominalCoverageOfCode(letter | kLightBit, codes.light, kSplitLevels));
        }
    }
    for (auto& [letter, list] : coverages) {
        std::ranges::sort(list);
        // unique removes only neighbours, hence the sort. Exact comparison is enough, since equal
        // codes of an ink go through the same division. Codes 0, 0, 2, 4, 5, 5, 8, 10, 12, 14 with
        // full code 14 leave six values, from 2/14 to 12/14.
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    return coverages;
}

}  // namespace inkband::modeinfo
