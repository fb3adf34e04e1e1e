/*
 * Names a mode's ink planes the way CGATS target files do, and reads such a file back as amounts
 * per plane. Both names are built from the same plane letters in plane order, so the reader can
 * check a file's COLOR_REP and find its columns with the strings the chart writer puts there.
 */
#include "host/pages/chartfile.h"

#include <cmath>
#include <optional>
#include <stdexcept>

#include "host/colour/cgats.h"

namespace inkband::host {
namespace {

constexpr double kMostPercent = 100;

// Only H changes its spelling; a light grey plane in CMYkH therefore gets the field "CMYk1k_1k".
std::string colorantOf(uint8_t letter) {
    switch (letter) {
        case 'k': return "k";
        case 'H': return "1k";
        default: return std::string(1, static_cast<char>(letter));
    }
}

bool blackOnly(const modeinfo::ModeInfo& mode) {
    return mode.sourcePlanes.size() == 1 && mode.outputPlanes.at(0).letter == 'K';
}

}  // namespace

std::string colourRepOf(const modeinfo::ModeInfo& mode) {
    std::string rep;
    // Source plane p takes its letter from output plane p, so the output planes must begin with
    // the source planes in the same order; at() throws if there are fewer.
    for (size_t p = 0; p < mode.sourcePlanes.size(); ++p) rep += colorantOf(mode.outputPlanes.at(p).letter);
    return rep;
}

std::vector<std::string> deviceFieldsOf(const modeinfo::ModeInfo& mode) {
    if (blackOnly(mode)) return {"GRAY_K"};
    const std::string rep = colourRepOf(mode);
    std::vector<std::string> fields;
    for (size_t p = 0; p < mode.sourcePlanes.size(); ++p)
        fields.push_back(rep + "_" + colorantOf(mode.outputPlanes.at(p).letter));
    return fields;
}

std::vector<PatchAmounts> readTargetAmounts(const std::string& path, const modeinfo::ModeInfo& mode) {
    CgatsTable table;
    try {
        table = readCgatsFile(path);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(path + ": not a CGATS target file (" + error.what() + ")");
    }
    // A measurement file names what was measured after the colorants
    // ("CMYK_XYZ").
    const auto repKeyword = table.keywords.find("COLOR_REP");
    const std::string rep = repKeyword != table.keywords.end() ? repKeyword->second : "";
    // Compares the part before the underscore, so "CMYK_XYZ" counts as "CMYK"; without an
    // underscore the whole value is compared. A file with no COLOR_REP passes here and is judged
    // by its fields alone.
    if (!rep.empty() && rep.substr(0, rep.find('_')) != colourRepOf(mode))
        throw std::runtime_error(path + ": its patches are " + rep + " values; mode " + mode.name() + " prints " +
                                 colourRepOf(mode));
    // Fields by their exact spelling: "CMYKk_K" and "CMYKk_k" are different
    // planes.
    std::vector<size_t> columns;
    for (const std::string& field : deviceFieldsOf(mode)) {
        const std::optional<size_t> column = table.field(field);
        if (!column) throw std::runtime_error(path + ": no field " + field + " (the mode's planes)");
        columns.push_back(*column);
    }
    if (table.rows.empty()) throw std::runtime_error(path + ": no patches");
    std::vector<PatchAmounts> patches;
    for (size_t row = 0; row < table.rows.size(); ++row) {
        PatchAmounts amounts;
        for (const size_t column : columns) {
            // NaN stands for an unreadable number: it fails both comparisons below, so the negated
            // test rejects it along with values out of range.
            double percent = NAN;
            try {
                percent = table.number(row, column);
            } catch (const std::runtime_error&) {
                // reported below with the range
            }
            if (!(percent >= 0 && percent <= kMostPercent))
                throw std::runtime_error(path + ": patch " + std::to_string(row + 1) +
                                         " has a device value outside 0 .. 100");
            // Percent becomes a fraction, 45 to 0.45, pushed in plane order because the columns
            // were collected in that order.
            amounts.push_back(percent / kMostPercent);
        }
        patches.push_back(std::move(amounts));
    }
    return patches;
}

}  // namespace inkband::host
