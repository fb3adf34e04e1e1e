// inkband inspect FILE [--json]: what a printer stream holds, page by page:
// its commands, the blocks sent and skipped, each plane's ink and how well the
// raster compressed.
#include <cstdio>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "command.h"
#include "stream/input.h"
#include "stream/stream.h"

namespace inkband::cli {
namespace {

using stream::CommandKind;
using stream::CommandTallies;
using stream::DecodedStream;
using stream::Page;
using stream::PlaneImage;

// Reports what a decoded printer stream contains, as aligned text or as one JSON document.
// runInspect reads and decodes the file once, then hands the result to streamJson or printText,
// which each go from the stream's totals down to pages and planes. Both take their sizes and
// ratios from the same small helpers, so the two forms agree on the figures. A stream that breaks
// part way is still reported up to its last complete page, and only then ends in an exception.
struct InspectOptions {
    std::string file;
    bool json = false;
    std::string pageBreak = "auto";
};

// Uncompressed plane bytes per stream byte; 0 when nothing was sent.
double ratio(uint64_t raw, uint64_t sent) {
    // 1000 raw bytes sent as 250 give 4.0. The zero case avoids an infinity or NaN, which JSON has
    // no number for.
    return sent == 0 ? 0.0 : static_cast<double>(raw) / static_cast<double>(sent);
}

// The height is widened first so that the product is computed in 64 bits: 7000 rows of 600 bytes
// give 4,200,000. It counts every row of the page, including rows where this plane has no ink.
uint64_t planeRawBytes(const Page& page, const PlaneImage& plane) {
    return static_cast<uint64_t>(page.height()) * plane.widthBytes();
}

// Both reports use this sum over the stream's tallies as the stream's byte count; the file's size
// is not asked for.
uint64_t totalBytes(const CommandTallies& tallies) {
    uint64_t total = 0;
    for (const stream::CommandTally& tally : tallies) total += tally.bytes;
    return total;
}

// ---- JSON -------------------------------------------------------------------------

nlohmann::ordered_json commandsJson(const CommandTallies& tallies) {
    // Made an array explicitly, since a default-constructed JSON value is null and would print as
    // such if nothing were added.
    nlohmann::ordered_json commands = nlohmann::ordered_json::array();
    // The index serves both as the enum value and as the position in the tallies, so the kinds
    // must run from 0 without gaps. Kinds that never occur are listed too, with a count of 0.
    for (size_t k = 0; k < stream::kCommandKindCount; ++k) {
        const auto kind = static_cast<CommandKind>(k);
        commands.push_back({{"command", stream::commandName(kind)},
                            {"role", stream::commandRole(kind)},
                            {"count", tallies[k].count},
                            {"bytes", tallies[k].bytes}});
    }
    return commands;
}

nlohmann::ordered_json planeJson(const Page& page, const PlaneImage& plane) {
    // A braced list of pairs that each start with a string becomes a JSON object, and ordered_json
    // keeps the keys in the order written here.
    return {{"letter", plane.letter},
            {"label", stream::planeLabel(plane.letter)},
            {"blocks", plane.blocks},
            {"streamBytes", plane.streamBytes},
            {"inkedRows", plane.inkedRows},
            {"inkedBytes", plane.inkedBytes},
            {"decodedBytes", plane.decodedBytes},
            {"widthBytes", plane.widthBytes()},
            {"rawBytes", planeRawBytes(page, plane)},
            {"compressionRatio", ratio(planeRawBytes(page, plane), plane.streamBytes)}};
}

nlohmann::ordered_json pageJson(const Page& page, size_t index) {
    nlohmann::ordered_json planes = nlohmann::ordered_json::array();
    for (const PlaneImage& plane : page.planes) planes.push_back(planeJson(page, plane));
    // Pages count from 0 in the code and from 1 in the output, as in the text report. The page's
    // ratio divides by the bytes of the whole page, while each plane's divides by that plane's own
    // bytes.
    return {{"page", index + 1},
            {"offset", page.offset},
            {"end", page.end},
            {"blockHeight", page.blockHeight},
            {"rows", page.height()},
            {"blocksSent", page.blockSets},
            {"blocksSkipped", page.blocksSkipped},
            {"streamBytes", page.streamBytes()},
            {"rawPlaneBytes", page.rawPlaneBytes()},
            {"compressionRatio", ratio(page.rawPlaneBytes(), page.streamBytes())},
            {"commands", commandsJson(page.commands)},
            {"planes", planes}};
}

nlohmann::ordered_json streamJson(const InspectOptions& options, const DecodedStream& decoded) {
    nlohmann::ordered_json pages = nlohmann::ordered_json::array();
    uint64_t raw = 0;
    for (size_t p = 0; p < decoded.pages.size(); ++p) {
        pages.push_back(pageJson(decoded.pages[p], p));
        raw += decoded.pages[p].rawPlaneBytes();
    }
    // The overall ratio sets the raw bytes of the decoded pages against the bytes of all tallied
    // commands, rather than averaging the pages' ratios.
    const uint64_t bytes = totalBytes(decoded.commands);
    return {{"file", options.file},
            {"bytes", bytes},
            {"pageBreak", stream::pageBreakName(decoded.pageBreak)},
            {"rawPlaneBytes", raw},
            {"compressionRatio", ratio(raw, bytes)},
            {"commands", commandsJson(decoded.commands)},
            {"pages", pages}};
}

// ---- Text -------------------------------------------------------------------------

std::string ratioText(uint64_t raw, uint64_t sent) {
    // Text shows a dash where the JSON has 0, so that nothing sent is not mistaken for a very poor
    // ratio.
    if (sent == 0) return "-";
    // Room enough for the extreme case: the largest 64-bit count over one byte takes 20 digits,
    // then ".00:1" and the terminator, 26 characters in all.
    char text[32];
    std::snprintf(text, sizeof text, "%.2f:1", ratio(raw, sent));
    return text;
}

void printCommands(const CommandTallies& tallies, const char* indent) {
    // The heading and the rows below repeat the same column widths, so a width changed in one must
    // be changed in the other. A label longer than 22 characters is not cut but pushes its row's
    // numbers to the right.
    std::printf("%s%-22s %10s %12s\n", indent, "command", "count", "bytes");
    for (size_t k = 0; k < stream::kCommandKindCount; ++k) {
        const auto kind = static_cast<CommandKind>(k);
        const std::string label =
            std::string(stream::commandName(kind)) + "  " + std::string(stream::commandRole(kind));
        // The casts match %llu on every platform, as the fixed-width integer types may be unsigned
        // long on some.
        std::printf("%s%-22s %10llu %12llu\n", indent, label.c_str(),
                    static_cast<unsigned long long>(tallies[k].count),
                    static_cast<unsigned long long>(tallies[k].bytes));
    }
}

void printPlanes(const Page& page) {
    std::printf("    %-6s %8s %12s %10s %12s %12s %10s\n", "plane", "blocks", "stream bytes",
                "inked rows", "inked bytes", "raw bytes", "ratio");
    for (const PlaneImage& plane : page.planes) {
        const uint64_t raw = planeRawBytes(page, plane);
        // The temporary strings behind both c_str() calls live until the end of this statement,
        // long enough for printf to read them.
        std::printf("    %-6s %8llu %12llu %10llu %12llu %12llu %10s\n",
                    stream::planeLabel(plane.letter).c_str(),
                    static_cast<unsigned long long>(plane.blocks),
                    static_cast<unsigned long long>(plane.streamBytes),
                    static_cast<unsigned long long>(plane.inkedRows),
                    static_cast<unsigned long long>(plane.inkedBytes),
                    static_cast<unsigned long long>(raw), ratioText(raw, plane.streamBytes).c_str());
    }
}

void printPage(const Page& page, size_t index) {
    std::printf("\npage %zu: bytes %zu .. %zu, %d rows, block height %d, %llu blocks sent, "
                "%llu skipped\n",
                index + 1, page.offset, page.end, page.height(), page.blockHeight,
                static_cast<unsigned long long>(page.blockSets),
                static_cast<unsigned long long>(page.blocksSkipped));
    printCommands(page.commands, "    ");
    // A page may hold commands but no planes; its commands are already printed above, and the
    // plane table and totals are left out.
    if (page.planes.empty()) {
        std::printf("    no raster\n");
        return;
    }
    printPlanes(page);
    std::printf("    raw planes %llu bytes, page stream %llu bytes, ratio %s\n",
                static_cast<unsigned long long>(page.rawPlaneBytes()),
                static_cast<unsigned long long>(page.streamBytes()),
                ratioText(page.rawPlaneBytes(), page.streamBytes()).c_str());
}

void printText(const InspectOptions& options, const DecodedStream& decoded) {
    // Summed before anything is printed, because the first line already states the totals for the
    // whole stream.
    uint64_t raw = 0;
    for (const Page& page : decoded.pages) raw += page.rawPlaneBytes();
    const uint64_t bytes = totalBytes(decoded.commands);
    std::printf("%s: %llu bytes, %zu page%s (pages split by %s), raw planes %llu bytes, ratio %s\n",
                options.file.c_str(), static_cast<unsigned long long>(bytes), decoded.pages.size(),
                decoded.pages.size() == 1 ? "" : "s",
                decoded.pageBreak == stream::PageBreak::FormFeed ? "form feeds" : "page headers",
                static_cast<unsigned long long>(raw), ratioText(raw, bytes).c_str());
    printCommands(decoded.commands, "");
    for (size_t p = 0; p < decoded.pages.size(); ++p) printPage(decoded.pages[p], p);
}

int runInspect(const InspectOptions& options) {
    stream::DecodeOptions decodeOptions;
    // Dereferenced without a test: the option's check admits just the three names listed in setUp,
    // and the default is one of them. A name added there must be one that parsePageBreak accepts.
    decodeOptions.pageBreak = *stream::parsePageBreak(options.pageBreak);
    // Kept for the whole function, since decoded refers into it and the error message below needs
    // its bytes to describe the break.
    const stream::ReadStream read = stream::readStreamFile(options.file, decodeOptions);
    const DecodedStream& decoded = read.decoded;
    if (options.json)
        std::printf("%s\n", streamJson(options, decoded).dump(2).c_str());
    else
        printText(options, decoded);
    // The complete pages are shown; where the rest breaks is an error.
    if (!decoded.ok())
        throw std::runtime_error(options.file + ": the stream breaks at " +
                                 stream::describeBreak(read.bytes, *decoded.error) + " after " +
                                 std::to_string(decoded.pages.size()) + " complete page" +
                                 (decoded.pages.size() == 1 ? "" : "s"));
    // Reached only for a stream that decoded to its end; a broken one leaves by the exception,
    // after its report has been printed.
    return 0;
}

// CLI11 keeps references to these fields and fills them when it parses, after this function has
// returned, so the returned action shares ownership of them.
std::function<int()> setUp(CLI::App& sub) {
    auto options = std::make_shared<InspectOptions>();
    sub.add_option("file", options->file, "printer stream file (.prn); - for standard input")->required();
    sub.add_flag("--json", options->json, "print the figures as JSON");
    // The names must match in case as well, since IsMember is given no ignore_case here.
    sub.add_option("--page-break", options->pageBreak,
                   "how pages are told apart: auto (form feeds if the stream has any, else "
                   "page headers), header or formfeed")
        ->check(CLI::IsMember({"auto", "header", "formfeed"}));
    return [options] { return runInspect(*options); };
}

// The initialiser is run for its side effect, registering the subcommand during static
// initialisation, so this object file has to be linked into the tool.
const bool registered = registerCommand(
    "inspect", "show the pages, commands, blocks and compression of a printer stream", setUp);

}  // namespace
}  // namespace inkband::cli
