// Reading stream files for the tools.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stream/stream.h"

namespace inkband::stream {

// The whole file ("-": standard input); throws std::runtime_error when it
// cannot be read.
std::vector<uint8_t> readFile(const std::string& path);

// Reads and decodes a stream file; throws std::runtime_error naming the file
// and the offset of the first fault.
DecodedStream decodeFile(const std::string& path, const DecodeOptions& options);

// "auto", "header", "formfeed".
std::optional<PageBreak> parsePageBreak(std::string_view name);
std::string_view pageBreakName(PageBreak rule);
inline constexpr std::string_view kPageBreakNames[] = {"auto", "header", "formfeed"};

}  // namespace inkband::stream
