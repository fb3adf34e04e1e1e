// The printer application's own reading of a document: the typing by its
// first bytes, then, for raster, the page headers through libcups, the
// header check and the printer's page limits; rows are read only from a
// page that passed them (a few, to keep each run short).
#include <cups/raster.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "rasterfilter/layout.h"
#include "modeinfo/modeinfo.h"
#include "pagelimits.h"
#include "sniff.h"

namespace {

using namespace inkband;

constexpr int kMaxPages = 4;
constexpr unsigned kMaxRows = 64;

struct Memory {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

ssize_t readMemory(void* context, unsigned char* buffer, size_t bytes) {
    auto& memory = *static_cast<Memory*>(context);
    const size_t n = std::min(bytes, memory.size - memory.at);
    std::memcpy(buffer, memory.data + memory.at, n);
    memory.at += n;
    return ssize_t(n);
}

void readRaster(const uint8_t* data, size_t size) {
    Memory memory{data, size};
    cups_raster_t* raster = cupsRasterOpenIO(readMemory, &memory, CUPS_RASTER_READ);
    if (!raster) return;
    cups_page_header2_t header;
    for (int page = 1; page <= kMaxPages && cupsRasterReadHeader2(raster, &header); ++page) {
        const rasterfilter::LayoutResult checked = rasterfilter::checkHeader(header);
        if (!checked.layout) continue;
        if (printerapp::pageSizeProblem(*checked.layout, "page")) continue;
        if (rasterfilter::pageFitProblem(modeinfo::defaultMode(), *checked.layout, "page")) continue;
        std::vector<unsigned char> row(header.cupsBytesPerLine);
        for (unsigned y = 0; y < std::min(header.cupsHeight, kMaxRows); ++y)
            if (cupsRasterReadPixels(raster, row.data(), header.cupsBytesPerLine) != header.cupsBytesPerLine) break;
    }
    cupsRasterClose(raster);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const printerapp::DocumentKind kind =
        printerapp::sniffDocument(bytes.first(std::min(size, printerapp::kSniffBytes)));
    (void)printerapp::describeKind(kind);
    (void)printerapp::hexHead(bytes);
    if (kind == printerapp::DocumentKind::PwgRaster || kind == printerapp::DocumentKind::CupsRaster ||
        kind == printerapp::DocumentKind::AppleRaster)
        readRaster(data, size);
    return 0;
}
