// Crafted CUPS raster files, the filter run on them, and what decoded printer
// streams show.
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "modeinfo/modeinfo.h"
#include "stream/stream.h"
#include "support.h"

namespace inkband::cups_test {

// A header for `width` x `height` chunked pixels of `space` (W, RGB, K or
// CMYK) at `bits`, every size field consistent, no page size.
cups_page_header2_t pageHeader(uint32_t width, uint32_t height, cups_cspace_t space, unsigned bits,
                               unsigned dpi = 72);

struct RasterPage {
    cups_page_header2_t header;
    std::string pixels;  // the rows, bytesPerLine each (or fewer bytes: a truncated page)
};

// An uncompressed raster stream in the host's byte order: the sync word, then
// per page the header as it is and the pixels.
std::string rasterStream(const std::vector<RasterPage>& pages);

// A page filled by `pixel(x, y)`, which returns the samples of one pixel
// (channel values at the header's depth).
RasterPage paintedPage(const cups_page_header2_t& header,
                       const std::function<std::vector<uint32_t>(uint32_t x, uint32_t y)>& pixel);

// The filter's path, from the build.
std::string filterPath();

// Runs the filter on a raster file with the options, without a PPD unless
// `ppd` names one, asking for `copies`, with `env` added to the environment.
RunResult runFilter(const fs::path& raster, const std::string& options, const std::optional<fs::path>& ppd = {},
                    int copies = 1, const std::map<std::string, std::string>& env = {});

// A decoded stream page: where its planes carry ink.
struct InkBox {
    int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;  // inclusive
    bool empty() const { return left > right; }
};

// The pixel code at (x, y) of a decoded plane whose pixels have `bits`.
int pixelAt(const stream::PlaneImage& plane, int bits, int32_t x, int32_t y);
// Bits per pixel of an output plane of the mode, by its letter.
int planeBits(const modeinfo::ModeInfo& mode, uint8_t letter);
// Ink of one plane, or of every plane.
InkBox inkBox(const stream::PlaneImage& plane, int bits);
InkBox inkBox(const stream::Page& page, const modeinfo::ModeInfo& mode);
// Inked pixels of a plane inside a box (inclusive).
int64_t inkedPixels(const stream::PlaneImage& plane, int bits, const InkBox& box);

stream::DecodedStream decode(const std::string& bytes);

}  // namespace inkband::cups_test
