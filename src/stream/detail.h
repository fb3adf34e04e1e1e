// Internals of the stream decoder: command framing and line-record decoding.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "stream/stream.h"

namespace inkband::stream::detail {

inline constexpr uint8_t kEsc = 0x1B;
inline constexpr uint8_t kOpenParen = 0x28;
inline constexpr uint8_t kFormFeed = 0x0C;
inline constexpr size_t kCommandHeaderSize = 5;  // ESC ( letter, 16-bit length
inline constexpr uint8_t kEndMark = 0x80;

// "0x1b"
std::string hexByte(uint8_t value);
// The printable letter of a command, or its hex value.
std::string commandLetter(uint8_t letter);

// One framed command: its kind, where it starts, its whole size and its
// parameter bytes (a form feed has none).
struct Command {
    CommandKind kind;
    size_t offset;
    size_t size;
    std::span<const uint8_t> params;
};

// Splits a stream into commands, checking only the framing.
class CommandReader {
public:
    explicit CommandReader(std::span<const uint8_t> stream) : stream_(stream) {}

    // The next command; nothing at the end of the stream or when the bytes at
    // the current offset are no command (error() then tells why).
    std::optional<Command> next();
    const std::optional<DecodeError>& error() const { return error_; }
    size_t offset() const { return offset_; }

private:
    std::optional<Command> fail(size_t at, std::string message);

    std::span<const uint8_t> stream_;
    size_t offset_ = 0;
    std::optional<DecodeError> error_;
};

// Whether a form feed stands between commands before the first framing error.
bool containsFormFeed(std::span<const uint8_t> stream);

// Decodes the line records of one raster block into `rows` (one entry per
// record, empty for a blank record). `offset` is the stream offset of
// `records`. No records at all stands for a block of blank rows: `rows` then
// holds `blockHeight` empty rows.
std::optional<DecodeError> decodeBlockRecords(std::span<const uint8_t> records, size_t offset,
                                              int blockHeight, int64_t maxRowBytes,
                                              std::vector<std::vector<uint8_t>>& rows);

// Decodes the line record at records[at]; on success `at` is one past its end mark.
std::optional<DecodeError> decodeLineRecord(std::span<const uint8_t> records, size_t& at,
                                            size_t offset, int64_t maxRowBytes,
                                            std::vector<uint8_t>& row);

}  // namespace inkband::stream::detail
