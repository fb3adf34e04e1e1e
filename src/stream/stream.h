// Stream decoder: turns a printer command stream back into raster pages and
// gathers the figures the inspector shows. It is the tools' independent reading
// of the wire formats and shares no code with the output module.
//
// Malformed input never throws and never reads outside the stream: the result
// carries the pages decoded so far and the first error, with its byte offset.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace inkband::stream {

// How pages are told apart.
enum class PageBreak {
    Auto,      // FormFeed when the stream holds a form feed, else Header
    Header,    // a page header that follows raster of the current page starts a page
    FormFeed,  // a form feed ends the page; page headers are settings only
};

struct DecodeOptions {
    PageBreak pageBreak = PageBreak::Auto;
    int64_t maxRows = 200'000;                  // rows per page
    int64_t maxRowBytes = 65'536;               // decoded bytes per row
    // Decoded bytes kept for the whole stream, each row counting 64 bytes more.
    int64_t maxTotalBytes = int64_t{1} << 30;
};

enum class CommandKind : uint8_t { PageHeader, BlockHeight, PlaneSet, Skip, RasterBlock, FormFeed };
inline constexpr size_t kCommandKindCount = 6;

// "ESC ( I", ..., "FF".
std::string_view commandName(CommandKind kind);
// "page header", "block height", ...
std::string_view commandRole(CommandKind kind);

struct CommandTally {
    uint64_t count = 0;
    uint64_t bytes = 0;  // whole commands, headers included
};
using CommandTallies = std::array<CommandTally, kCommandKindCount>;

// One output plane of a page.
struct PlaneImage {
    uint8_t letter = 0;
    // Decoded rows that carried bytes: row index -> bytes 0 .. the last byte
    // sent. Every byte not present here (other rows, bytes past the end) is 0.
    std::map<int32_t, std::vector<uint8_t>> rows;

    uint64_t blocks = 0;        // raster block commands for this plane
    uint64_t streamBytes = 0;   // their size, command headers included
    uint64_t inkedRows = 0;     // rows with a non-zero byte
    uint64_t inkedBytes = 0;    // non-zero decoded bytes
    uint64_t decodedBytes = 0;  // all decoded bytes

    int32_t height() const;      // last row with bytes + 1; 0 when none
    size_t widthBytes() const;   // bytes of the widest row
    uint8_t at(int32_t row, size_t index) const;
};

struct Page {
    size_t offset = 0;       // first byte of the page in the stream
    size_t end = 0;          // one past its last byte
    int blockHeight = 0;     // rows per raster block (0: no block height seen)
    std::vector<PlaneImage> planes;  // C M Y K k H, then the light variants
    CommandTallies commands{};
    uint64_t blockSets = 0;      // block positions sent (one block per plane of the set)
    uint64_t blocksSkipped = 0;  // blocks moved over by skip commands

    int32_t height() const;  // the tallest plane
    const PlaneImage* plane(uint8_t letter) const;
    // Size of the page's planes uncompressed: per plane, height() rows of its
    // widest row.
    uint64_t rawPlaneBytes() const;
    uint64_t streamBytes() const;  // every command of the page
};

struct DecodeError {
    size_t offset = 0;
    std::string message;
    std::string describe() const;  // "offset 123 (0x7b): message"
};

struct DecodedStream {
    PageBreak pageBreak = PageBreak::Header;  // the rule applied (never Auto)
    std::vector<Page> pages;     // on error: the pages completed before it
    CommandTallies commands{};   // the whole stream, form feeds between pages included
    std::optional<DecodeError> error;
    bool ok() const { return !error.has_value(); }
};

DecodedStream decodeStream(std::span<const uint8_t> stream, const DecodeOptions& options = {});

// ---- Plane letters ------------------------------------------------------------

inline constexpr uint8_t kLightBit = 0x80;

// Whether `letter` names an output plane: C M Y K k H, or C M Y k H with bit 7 set.
bool isPlaneLetter(uint8_t letter);
// Position of a plane in the order C M Y K k H, light variants after them.
int planeOrder(uint8_t letter);
// Printable form: "C", ..., and "lC" for the light variant of C.
std::string planeLabel(uint8_t letter);
// The printable forms of a plane set's letters joined: "CMYK", "CMYkHlClMlYlklH".
std::string planeSetLabel(std::span<const uint8_t> letters);
// Whether `letters` is a plane set the printer takes (one of the single-plane,
// "Kk" and every-plane sets of the ink sets).
bool isKnownPlaneSet(std::span<const uint8_t> letters);

}  // namespace inkband::stream
