// Reading stream files for the tools.
#pragma once

#include <optional>
#include <span>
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

// A stream file read for the tools: its bytes and what they decode to. An
// empty file or one without pages throws; a stream that breaks after complete
// pages is returned with them and its error.
struct ReadStream {
    std::vector<uint8_t> bytes;
    DecodedStream decoded;
};
ReadStream readStreamFile(const std::string& path, const DecodeOptions& options);

// Where and why a stream breaks, naming the command it breaks in:
// "offset 21 (0x15): parameter length 16 runs past the end ... (in the raster
// block command ESC ( F at offset 18)".
std::string describeBreak(std::span<const uint8_t> stream, const DecodeError& error);

// "auto", "header", "formfeed".
std::optional<PageBreak> parsePageBreak(std::string_view name);
std::string_view pageBreakName(PageBreak rule);
inline constexpr std::string_view kPageBreakNames[] = {"auto", "header", "formfeed"};

}  // namespace inkband::stream
