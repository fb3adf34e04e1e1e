/*
 * Takes a job's pages one at a time: startPage fixes the layout and builds the row buffers, the
 * row calls follow from top to bottom, and endPage closes the module page. A raster row is trimmed
 * to its live, inked pixels, then either unpacked as ready-made levels or separated and halftoned.
 * Both ways, and drawn content, end in sendInkedRow, the only place that hands rows to the
 * session.
 */
#include "rasterfilter/job.h"

#include <algorithm>

#include "pixels.h"

namespace inkband::rasterfilter {

RasterJob::RasterJob(const JobSettings& settings, host::ByteSink sink)
    : settings_(settings),
      sink_(std::move(sink)),
      separator_(settings.mode, host::SeparationSettings{settings.intent},
                 settings.inkModel ? *settings.inkModel : modeinfo::InkModel::builtIn(), settings.outputProfile),
      session_(host::paramsFor(settings.mode, 0)) {}

void RasterJob::startPage(const PageLayout& layout) {
    layout_ = layout;
    native_ = isNativeRaster(layout, settings_.mode);
    rowsSent_ = 0;
    session_.startPage(host::paramsFor(settings_.mode, layout.pageWidth));

    // The pipeline is built for one page width, so each page gets a new one.
    rows_.emplace(settings_.mode, separator_, settings_.dither, layout.pageWidth);
    rgb_.assign(3 * size_t(layout.width), 0);
    levels_.assign(size_t(layout.pageWidth), 0);
}

void RasterJob::halftoneRow(int32_t pageY, std::span<const uint8_t> row, int32_t x0, int32_t x1) {
    host::InkRow& ink = rows_->clearedInk();
    toRgb(layout_, row, x0, x1, rgb_);
    // The colours start at index 0 of rgb_ for raster pixel x0, while the ink goes to its page
    // column.
    separator_.separateRow(std::span<const uint16_t>(rgb_).first(3 * size_t(x1 - x0)), layout_.xOffset + x0, ink);
    rows_->halftoneInk(pageY);
}

void RasterJob::unpackRow(std::span<const uint8_t> row) {
    for (size_t p = 0; p < rows_->planes(); ++p) {
        std::ranges::fill(levels_, uint8_t{0});
        toLevels(layout_, row, int(p), settings_.mode.sourcePlanes[p].levels, layout_.liveLeft, layout_.liveRight,
                 layout_.xOffset, levels_);
        rows_->packLevels(p, levels_);
    }
}

void RasterJob::printRow(int32_t y, std::span<const uint8_t> row) {
    const int32_t pageY = layout_.yOffset + y;
    const bool live = y >= layout_.liveTop && y < layout_.liveBottom;
    // Paper at either end, found once, is left out before the row is widened to 16 bits.
    const PixelRange inked = live ? inkedPixels(layout_, row, layout_.liveLeft, layout_.liveRight) : PixelRange{0, 0};
    if (inked.first >= inked.end || isPaper(layout_, row, inked.first, inked.end)) {
        // When halftoning, the pipeline is told of rows that carry no ink too.
        if (!native_) rows_->passBlankRow();
        return;
    }
    if (native_)
        unpackRow(row);
    else
        halftoneRow(pageY, row, inked.first, inked.end);
    sendInkedRow(pageY);
}

void RasterJob::printContentRow(int32_t y, const host::PageContent& content) {
    content.renderRow(y, rows_->clearedInk());
    rows_->halftoneInk(y);
    sendInkedRow(y);
}

void RasterJob::sendInkedRow(int32_t pageY) {
    // Halftoning can leave a faintly inked row without a dot; such a row is neither sent nor
    // counted.
    if (!rows_->inked()) return;
    const int32_t start = layout_.xOffset + layout_.liveLeft;
    // The last argument is the right margin: a 5100-pixel page live from 150 to 4950 gives 150 on
    // both sides.
    RasterLine line = rows_->line(pageY, start, layout_.pageWidth - layout_.xOffset - layout_.liveRight);
    session_.sendRow(line, sink_);
    ++rowsSent_;
}

void RasterJob::endPage() { session_.endPage(sink_); }

}  // namespace inkband::rasterfilter
