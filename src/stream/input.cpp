/*
 * Loads a stream from a path or standard input, passes it to decodeStream and turns failures into
 * std::runtime_error. There are two routes: decodeFile refuses a stream that has an error, while
 * readStreamFile keeps the pages decoded before it and returns them with the error and the bytes.
 * To word an error, describeBreak walks the command framing again until it reaches the command
 * that holds the error's offset. Page-break names are translated by position in kPageBreakNames.
 */
#include "stream/input.h"

#include "stream/detail.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

namespace inkband::stream {

std::vector<uint8_t> readFile(const std::string& path) {
    // A file that is really named "-" has to be given as "./-".
    if (path == "-") {
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
        if (std::cin.bad()) throw std::runtime_error("cannot read standard input");
        return bytes;
    }
    // With an error_code, is_directory returns false instead of throwing, so a missing path falls
    // through to the open below. Folders are tested first because some systems open one without
    // complaint.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) throw std::runtime_error(path + " is a folder, not a stream file");
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot open " + path);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    if (file.bad()) throw std::runtime_error("cannot read " + path);
    return bytes;
}

namespace {

// The command whose bytes hold `offset`, or the one being read when the
// framing failed there.
std::optional<detail::Command> commandHolding(std::span<const uint8_t> stream, size_t offset) {
    detail::CommandReader reader(stream);
    while (const std::optional<detail::Command> command = reader.next())
        if (offset >= command->offset && offset < command->offset + command->size) return command;
    // A failed next() leaves offset() at the start of the broken command, while the error may
    // point further in: a bad length in a command at 18 is reported at 21.
    const size_t start = reader.offset();
    if (!reader.error() || start >= stream.size() || start > offset) return std::nullopt;
    // Framing failed at `start`: name the command if its letter was read.
    for (const CommandKind kind : {CommandKind::PageHeader, CommandKind::BlockHeight, CommandKind::PlaneSet,
                                   CommandKind::Skip, CommandKind::RasterBlock})
        if (start + 2 < stream.size() && commandName(kind).back() == static_cast<char>(stream[start + 2]))
            return detail::Command{kind, start, stream.size() - start, {}};
    return std::nullopt;
}

}  // namespace

std::string describeBreak(std::span<const uint8_t> stream, const DecodeError& error) {
    std::string text = error.describe();
    if (const std::optional<detail::Command> command = commandHolding(stream, error.offset))
        text += " (in the " + std::string(commandRole(command->kind)) + " command " +
                std::string(commandName(command->kind)) + " at offset " + std::to_string(command->offset) + ")";
    return text;
}

ReadStream readStreamFile(const std::string& path, const DecodeOptions& options) {
    ReadStream read;
    read.bytes = readFile(path);
    if (read.bytes.empty()) throw std::runtime_error(path + ": the file is empty");
    read.decoded = decodeStream(read.bytes, options);
    // A page is enough to return normally, so callers must look at decoded.error themselves. The
    // error is dereferenced only when ok() is false.
    if (read.decoded.pages.empty())
        throw std::runtime_error(path + ": " +
                                 (read.decoded.ok() ? "the stream holds no page"
                                                    : describeBreak(read.bytes, *read.decoded.error)));
    return read;
}

// Complete pages are dropped too when a later command fails.
DecodedStream decodeFile(const std::string& path, const DecodeOptions& options) {
    DecodedStream decoded = decodeStream(readFile(path), options);
    if (!decoded.ok()) throw std::runtime_error(path + ": " + decoded.error->describe());
    return decoded;
}

// The index of the matching name picks the rule, so kRules must keep the order of kPageBreakNames:
// "header" is entry 1 in both. The match is exact, including case.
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
