// inkband modes [--json]: the print modes the module accepts, one a line:
// its name (what --mode takes), table row, ink set, the planes the host
// delivers with their levels and bits, and the planes of the stream.
#include <cstdio>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "command.h"
#include "modeinfo/modeinfo.h"

namespace inkband::cli {
namespace {

using modeinfo::ModeInfo;

// A plane letter is an ASCII character in the low seven bits, with the top bit as the light flag:
// 0x43 reads as "C" and 0xC3 as "lC".
constexpr uint8_t kLightBit = 0x80;

// "C", or "lC" for a light variant.
std::string planeLabel(uint8_t letter) {
    std::string label;
    if (letter & kLightBit) label.push_back('l');
    label.push_back(static_cast<char>(letter & ~kLightBit));
    return label;
}

// The separator goes in only once the line holds text, so none leads or trails: levels 2, 2, 4
// with a space give "2 2 4". No items give an empty string.
template <typename Item, typename Text>
std::string joined(const std::vector<Item>& items, Text text, const char* separator) {
    std::string line;
    for (const Item& item : items) {
        if (!line.empty()) line.append(separator);
        line.append(text(item));
    }
    return line;
}

// Source planes are labelled with the letters of the output planes, so this relies on the first
// sourcePlanes.size() output planes being the delivered ones in the same order, and on there being
// at least that many.
std::string sourceLetters(const ModeInfo& mode) {
    std::vector<modeinfo::OutputPlane> delivered(mode.outputPlanes.begin(),
                                                 mode.outputPlanes.begin() + long(mode.sourcePlanes.size()));
    return joined(delivered, [](const auto& plane) { return planeLabel(plane.letter); }, "");
}

std::string streamLetters(const ModeInfo& mode) {
    return joined(mode.outputPlanes, [](const auto& plane) { return planeLabel(plane.letter); }, " ");
}

void printTable() {
    // The heading repeats the column widths of the row format below; change the two together or
    // the columns drift apart.
    std::printf("%-18s %4s %7s %-6s %-15s %-10s %s\n", "mode", "row", "ink set", "planes", "levels", "bits",
                "stream planes");
    for (const ModeInfo& mode : modeinfo::usableModes()) {
        const auto levels = joined(mode.sourcePlanes, [](const auto& p) { return std::to_string(p.levels); }, " ");
        const auto bits = joined(mode.sourcePlanes, [](const auto& p) { return std::to_string(p.bits); }, " ");
        std::printf("%-18s %4d %7d %-6s %-15s %-10s %s\n", mode.name().c_str(), mode.rowIndex, mode.inkSet,
                    sourceLetters(mode).c_str(), levels.c_str(), bits.c_str(), streamLetters(mode).c_str());
    }
}

void printJson() {
    nlohmann::json modes = nlohmann::json::array();
    for (const ModeInfo& mode : modeinfo::usableModes()) {
        nlohmann::json planes = nlohmann::json::array(), stream = nlohmann::json::array();
        // Pairs source plane i with output plane i, the same correspondence sourceLetters relies
        // on.
        for (size_t i = 0; i < mode.sourcePlanes.size(); ++i)
            planes.push_back({{"ink", planeLabel(mode.outputPlanes[i].letter)},
                              {"levels", mode.sourcePlanes[i].levels},
                              {"bits", mode.sourcePlanes[i].bits}});
        for (const modeinfo::OutputPlane& plane : mode.outputPlanes)
            stream.push_back({{"ink", planeLabel(plane.letter)}, {"name", plane.name}});
        modes.push_back({{"name", mode.name()}, {"row", mode.rowIndex}, {"inkSet", mode.inkSet},
                         {"planes", planes}, {"streamPlanes", stream}});
    }
    std::printf("%s\n", modes.dump(2).c_str());
}

std::function<int()> setUp(CLI::App& sub) {
    // The flag is written during parsing, after setUp has returned, so it lives on the heap and
    // the returned action shares ownership of it.
    auto json = std::make_shared<bool>(false);
    sub.add_flag("--json", *json, "print the modes as JSON");
    return [json] {
        *json ? printJson() : printTable();
        return 0;
    };
}

// Initialising this constant is what enrols the command, ahead of main walking the registry; the
// value itself is not read here.
const bool registered = registerCommand("modes", "list the print modes the module accepts", setUp);

}  // namespace
}  // namespace inkband::cli
