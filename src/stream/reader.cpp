// Command framing: ESC ( letter, a 16-bit little-endian parameter length and
// the parameters, or a single form-feed byte between commands.
#include "stream/detail.h"

namespace inkband::stream::detail {
namespace {

struct LetterKind {
    uint8_t letter;
    CommandKind kind;
};
constexpr std::array<LetterKind, 5> kLetterKinds{{
    {'I', CommandKind::PageHeader},
    {'J', CommandKind::BlockHeight},
    {'L', CommandKind::PlaneSet},
    {'e', CommandKind::Skip},
    {'F', CommandKind::RasterBlock},
}};

// Letters are case-sensitive: 'e' is a command, 'E' is not.
std::optional<CommandKind> kindOfLetter(uint8_t letter) {
    for (const LetterKind& entry : kLetterKinds)
        if (entry.letter == letter) return entry.kind;
    return std::nullopt;
}

}  // namespace

std::string hexByte(uint8_t value) {
    static constexpr char kHex[] = "0123456789abcdef";
    return std::string("0x") + kHex[value >> 4] + kHex[value & 0x0F];
}

std::string commandLetter(uint8_t letter) {
    if (letter >= 0x21 && letter <= 0x7E) return std::string("'") + static_cast<char>(letter) + "'";
    return hexByte(letter);
}

// Leaves offset_ at the start of the broken command, even when `at` points at a later byte of it;
// describeBreak relies on that to name the command.
std::optional<Command> CommandReader::fail(size_t at, std::string message) {
    error_ = DecodeError{at, std::move(message)};
    return std::nullopt;
}

// An error is final: once it is set, later calls return nothing and do not try to resynchronise.
std::optional<Command> CommandReader::next() {
    if (error_ || offset_ >= stream_.size()) return std::nullopt;
    const size_t start = offset_;
    const size_t left = stream_.size() - start;
    const uint8_t first = stream_[start];
    if (first == kFormFeed) {
        offset_ = start + 1;
        return Command{CommandKind::FormFeed, start, 1, {}};
    }
    if (first != kEsc)
        return fail(start, "expected ESC or form feed at the start of a command, found " +
                               hexByte(first));
    // Makes the reads at start + 1 to start + 4 below valid. The form feed is handled earlier
    // because it is a whole command in one byte.
    if (left < kCommandHeaderSize)
        return fail(start, "truncated command: " + std::to_string(left) +
                               " bytes left, a command header takes 5");
    if (stream_[start + 1] != kOpenParen)
        return fail(start + 1, "expected '(' after ESC, found " + hexByte(stream_[start + 1]));
    const uint8_t letter = stream_[start + 2];
    const std::optional<CommandKind> kind = kindOfLetter(letter);
    if (!kind) return fail(start + 2, "unknown command ESC ( " + commandLetter(letter));
    // Low byte first: 2C 01 gives 0x2C + 0x100 = 300.
    const size_t length = stream_[start + 3] | (size_t{stream_[start + 4]} << 8);
    // The subtraction cannot wrap, because at least a full header is left.
    if (length > left - kCommandHeaderSize)
        return fail(start + 3, "parameter length " + std::to_string(length) +
                                   " runs past the end of the stream (" +
                                   std::to_string(left - kCommandHeaderSize) + " bytes left)");
    offset_ = start + kCommandHeaderSize + length;
    // params is a view into the stream, so the caller's bytes must outlive the command.
    return Command{*kind, start, kCommandHeaderSize + length,
                   stream_.subspan(start + kCommandHeaderSize, length)};
}

// Walks the commands instead of searching for the byte 0x0C, which may also occur inside
// parameters, where it is plain data.
bool containsFormFeed(std::span<const uint8_t> stream) {
    CommandReader reader(stream);
    while (const std::optional<Command> command = reader.next())
        if (command->kind == CommandKind::FormFeed) return true;
    return false;
}

}  // namespace inkband::stream::detail
