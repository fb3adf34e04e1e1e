// Plane letters, plane sets and command names.
#include <algorithm>
#include <string_view>

#include "stream/stream.h"

namespace inkband::stream {
namespace {

// Plane letters in plane order; the light variants follow with bit 7 set.
constexpr std::string_view kBaseLetters = "CMYKkH";

// The sets the printer takes: a lone K or k plane, both, or every plane of an
// ink set.
const std::array<std::string_view, 8> kKnownSets{
    "K", "k", "Kk", "CMYK", "CMYk", "CMYKk", "CMYkH",
    "CMYkH\xC3\xCD\xD9\xEB\xC8",
};

struct CommandText {
    std::string_view name;
    std::string_view role;
};
constexpr std::array<CommandText, kCommandKindCount> kCommandTexts{{
    {"ESC ( I", "page header"},
    {"ESC ( J", "block height"},
    {"ESC ( L", "plane set"},
    {"ESC ( e", "raster skip"},
    {"ESC ( F", "raster block"},
    {"FF", "form feed"},
}};

}  // namespace

std::string_view commandName(CommandKind kind) {
    return kCommandTexts[static_cast<size_t>(kind)].name;
}

std::string_view commandRole(CommandKind kind) {
    return kCommandTexts[static_cast<size_t>(kind)].role;
}

bool isPlaneLetter(uint8_t letter) {
    const auto base = static_cast<char>(letter & ~kLightBit);
    if (kBaseLetters.find(base) == std::string_view::npos) return false;
    return (letter & kLightBit) == 0 || base != 'K';  // there is no light K
}

int planeOrder(uint8_t letter) {
    const auto base = static_cast<char>(letter & ~kLightBit);
    const size_t index = kBaseLetters.find(base);
    const int order = index == std::string_view::npos ? static_cast<int>(kBaseLetters.size())
                                                      : static_cast<int>(index);
    return (letter & kLightBit) != 0 ? order + static_cast<int>(kBaseLetters.size()) : order;
}

std::string planeLabel(uint8_t letter) {
    const auto base = static_cast<char>(letter & ~kLightBit);
    if (!isPlaneLetter(letter)) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        return std::string("0x") + kHex[letter >> 4] + kHex[letter & 0x0F];
    }
    return (letter & kLightBit) != 0 ? std::string("l") + base : std::string(1, base);
}

std::string planeSetLabel(std::span<const uint8_t> letters) {
    std::string label;
    for (uint8_t letter : letters) label += planeLabel(letter);
    return label;
}

bool isKnownPlaneSet(std::span<const uint8_t> letters) {
    const std::string_view set(reinterpret_cast<const char*>(letters.data()), letters.size());
    return std::find(kKnownSets.begin(), kKnownSets.end(), set) != kKnownSets.end();
}

}  // namespace inkband::stream
