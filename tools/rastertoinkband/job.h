// The printing of a job's raster pages through the output module: separation
// and halftoning with the host library (or the renderer's own halftone
// packed as it is), one module page per raster page, rows without ink not
// sent.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "host/pages/page.h"
#include "host/raster/halftone.h"
#include "host/colour/separation.h"
#include "host/print/session.h"
#include "layout.h"
#include "options.h"

namespace inkband::rasterfilter {

class RasterJob {
public:
    // Opens the module context and states the mode (OutputOpen,
    // OutputInitTwo). Module failures throw host::ModuleError.
    RasterJob(const JobSettings& settings, host::ByteSink sink);

    // Sets a page up for a checked layout (OutputInitPart) and sizes the
    // row buffers for it.
    void startPage(const PageLayout& layout);
    // Raster row `y` of the page (rows in order, each bytesPerLine bytes).
    void printRow(int32_t y, std::span<const uint8_t> row);
    // Row `y` of a page drawn by `content` (made with separator()) instead
    // of raster samples: the layout covers the whole page, rows in order.
    void printContentRow(int32_t y, const host::PageContent& content);
    // Ends the page (OutputFlushThree); the stream of the page is complete.
    void endPage();

    // The job's separation, for contents that separate their own colours.
    const host::Separator& separator() const { return separator_; }

    // Whether the current page goes straight from the raster's samples.
    bool nativeRaster() const { return native_; }
    // Rows handed to the module on the current page.
    int32_t rowsSent() const { return rowsSent_; }

private:
    void halftoneRow(int32_t pageY, std::span<const uint8_t> row);
    void halftoneInk(int32_t pageY);
    void sendInkedRow(int32_t pageY);
    void unpackRow(std::span<const uint8_t> row);
    void passBlankRow();

    JobSettings settings_;
    host::ByteSink sink_;
    host::Separator separator_;
    host::OutputSession session_;

    PageLayout layout_;
    bool native_ = false;
    int32_t rowsSent_ = 0;
    std::unique_ptr<host::InkRow> ink_;
    std::vector<host::Halftoner> halftoners_;
    std::optional<host::PixelClasses> classes_;  // of the page's planes: set up with them
    std::vector<uint16_t> rgb_;
    std::vector<uint8_t> levels_;
    std::vector<std::vector<uint8_t>> packed_;
    std::vector<uint8_t> inked_;
};

}  // namespace inkband::rasterfilter
