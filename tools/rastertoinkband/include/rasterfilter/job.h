// The printing of a job's raster pages through the output module: separation
// and halftoning with the host library (or the renderer's own halftone
// packed as it is), one module page per raster page, rows without ink not
// sent.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "host/pages/page.h"
#include "host/colour/separation.h"
#include "host/print/rowpipeline.h"
#include "host/print/session.h"
#include "rasterfilter/layout.h"
#include "rasterfilter/options.h"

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
    // Pixels [x0, x1) of the row hold all its ink.
    void halftoneRow(int32_t pageY, std::span<const uint8_t> row, int32_t x0, int32_t x1);
    void sendInkedRow(int32_t pageY);
    void unpackRow(std::span<const uint8_t> row);

    JobSettings settings_;
    host::ByteSink sink_;
    host::Separator separator_;
    host::OutputSession session_;

    PageLayout layout_;
    bool native_ = false;
    int32_t rowsSent_ = 0;
    std::optional<host::RowPipeline> rows_;  // for the page's width: set up with the page
    std::vector<uint16_t> rgb_;
    std::vector<uint8_t> levels_;  // a native raster's row of one plane
};

}  // namespace inkband::rasterfilter
