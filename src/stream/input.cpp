#include "stream/input.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

namespace inkband::stream {

std::vector<uint8_t> readFile(const std::string& path) {
    if (path == "-") {
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
        if (std::cin.bad()) throw std::runtime_error("cannot read standard input");
        return bytes;
    }
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) throw std::runtime_error(path + " is a folder, not a stream file");
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot open " + path);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    if (file.bad()) throw std::runtime_error("cannot read " + path);
    return bytes;
}

DecodedStream decodeFile(const std::string& path, const DecodeOptions& options) {
    DecodedStream decoded = decodeStream(readFile(path), options);
    if (!decoded.ok()) throw std::runtime_error(path + ": " + decoded.error->describe());
    return decoded;
}

std::optional<PageBreak> parsePageBreak(std::string_view name) {
    constexpr PageBreak kRules[] = {PageBreak::Auto, PageBreak::Header, PageBreak::FormFeed};
    for (size_t i = 0; i < std::size(kRules); ++i)
        if (kPageBreakNames[i] == name) return kRules[i];
    return std::nullopt;
}

std::string_view pageBreakName(PageBreak rule) {
    return kPageBreakNames[static_cast<size_t>(rule)];
}

}  // namespace inkband::stream
