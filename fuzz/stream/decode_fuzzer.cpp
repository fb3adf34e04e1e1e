// Fuzzes the stream decoder: any bytes must decode or fail cleanly, within
// its limits, under every page-break rule, and what it returns must hold
// together.
#include <cstddef>
#include <cstdint>
#include <span>

#include "stream/stream.h"

namespace {

using inkband::stream::DecodedStream;
using inkband::stream::DecodeOptions;
using inkband::stream::Page;
using inkband::stream::PageBreak;

// Small limits keep each run fast; the checks are the same at any size.
DecodeOptions optionsFor(PageBreak rule) {
    DecodeOptions options;
    options.pageBreak = rule;
    options.maxRows = 1 << 16;
    options.maxRowBytes = 1 << 12;
    // The total is the tightest of the three: 4 MiB holds just 1024 rows of the full 4096 bytes,
    // far short of the 65536 rows allowed.
    options.maxTotalBytes = 1 << 22;
    return options;
}

// Traps instead of using assert, so the checks still stop the run when NDEBUG is defined.
void require(bool condition) {
    if (!condition) __builtin_trap();
}

void checkPage(const Page& page, size_t size, const DecodeOptions& options) {
    require(page.offset <= page.end && page.end <= size);
    require(page.height() <= options.maxRows);
    for (const auto& plane : page.planes) {
        // One way only: a plane without rows must count no decoded bytes, but rows with a count of
        // zero pass.
        require(!plane.rows.empty() || plane.decodedBytes == 0);
        require(plane.widthBytes() <= static_cast<size_t>(options.maxRowBytes));
        require(plane.inkedBytes <= plane.decodedBytes);
        for (const auto& [row, bytes] : plane.rows) require(row >= 0 && !bytes.empty());
    }
    (void)page.rawPlaneBytes();
    require(page.streamBytes() <= size);
}

void checkDecoded(const DecodedStream& decoded, size_t size, const DecodeOptions& options) {
    // An offset equal to `size` is allowed, just past the last byte. Pages returned beside an
    // error are still checked below.
    if (decoded.error) require(decoded.error->offset <= size && !decoded.error->message.empty());
    uint64_t commandBytes = 0;
    for (const auto& tally : decoded.commands) commandBytes += tally.bytes;
    // Holds for the sum over the tallies, so bytes counted under two commands can trap here.
    require(commandBytes <= size);
    size_t previousEnd = 0;
    for (const Page& page : decoded.pages) {
        // Pages may touch or leave gaps but not overlap: after a page 0 to 10, the next may start
        // at 10, not 9.
        require(page.offset >= previousEnd);
        previousEnd = page.end;
        checkPage(page, size, options);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> stream(data, size);
    for (PageBreak rule : {PageBreak::Auto, PageBreak::Header, PageBreak::FormFeed}) {
        const DecodeOptions options = optionsFor(rule);
        checkDecoded(inkband::stream::decodeStream(stream, options), size, options);
    }
    return 0;
}
