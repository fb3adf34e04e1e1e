#include "host/pages/chartfile.h"

#include <lcms2.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace inkband::host {
namespace {

constexpr double kMostPercent = 100;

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

struct It8Deleter {
    void operator()(void* handle) const { cmsIT8Free(handle); }
};
using It8 = std::unique_ptr<void, It8Deleter>;

// Field names as the file spells them: the library matches names without
// regard to case, and "CMYKk_K" and "CMYKk_k" are different planes.
int columnOf(cmsHANDLE it8, const std::string& field) {
    char** names = nullptr;
    const int count = cmsIT8EnumDataFormat(it8, &names);
    for (int i = 0; i < count; ++i)
        if (names[i] != nullptr && field == names[i]) return i;
    return -1;
}

std::string trimmed(const char* text) {
    std::string result = text != nullptr ? text : "";
    while (!result.empty() && result.back() == ' ') result.pop_back();
    return result;
}

// The number a field holds; NaN for anything else.
double numberIn(const char* text) {
    if (text == nullptr || *text == '\0') return NAN;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return *end == '\0' ? value : NAN;
}

}  // namespace

std::string colourRepOf(const modeinfo::ModeInfo& mode) {
    std::string rep;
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
    const It8 it8(cmsIT8LoadFromFile(nullptr, path.c_str()));
    if (!it8) throw std::runtime_error(path + ": not a CGATS target file");
    cmsIT8SetTable(it8.get(), 0);
    // A measurement file names what was measured after the colorants
    // ("CMYK_XYZ").
    const std::string rep = trimmed(cmsIT8GetProperty(it8.get(), "COLOR_REP"));
    if (!rep.empty() && rep.substr(0, rep.find('_')) != colourRepOf(mode))
        throw std::runtime_error(path + ": its patches are " + rep + " values; mode " + mode.name() + " prints " +
                                 colourRepOf(mode));
    std::vector<int> columns;
    for (const std::string& field : deviceFieldsOf(mode)) {
        columns.push_back(columnOf(it8.get(), field));
        if (columns.back() < 0) throw std::runtime_error(path + ": no field " + field + " (the mode's planes)");
    }
    const int rows = static_cast<int>(cmsIT8GetPropertyDbl(it8.get(), "NUMBER_OF_SETS"));
    if (rows < 1) throw std::runtime_error(path + ": no patches");
    std::vector<PatchAmounts> patches;
    for (int row = 0; row < rows; ++row) {
        PatchAmounts amounts;
        for (const int column : columns) {
            const double percent = numberIn(cmsIT8GetDataRowCol(it8.get(), row, column));
            if (!(percent >= 0 && percent <= kMostPercent))
                throw std::runtime_error(path + ": patch " + std::to_string(row + 1) +
                                         " has a device value outside 0 .. 100");
            amounts.push_back(percent / kMostPercent);
        }
        patches.push_back(std::move(amounts));
    }
    return patches;
}

}  // namespace inkband::host
