#include "job.h"

#include <algorithm>
#include <cstring>

#include "pixels.h"

namespace inkband::rasterfilter {
namespace {

PrintParams paramsOf(const modeinfo::ModeInfo& mode, int32_t lineWidth) {
    PrintParams params;
    std::memset(&params, 0, sizeof params);
    mode.apply(params);
    params.lineWidth = static_cast<int16_t>(lineWidth);
    return params;
}

}  // namespace

RasterJob::RasterJob(const JobSettings& settings, host::ByteSink sink)
    : settings_(settings),
      sink_(std::move(sink)),
      separator_(settings.mode, host::SeparationSettings{settings.intent}, modeinfo::InkModel::builtIn(),
                 settings.outputProfile),
      session_(paramsOf(settings.mode, 0)) {}

void RasterJob::startPage(const PageLayout& layout) {
    layout_ = layout;
    native_ = isNativeRaster(layout, settings_.mode);
    rowsSent_ = 0;
    session_.startPage(paramsOf(settings_.mode, layout.pageWidth));

    const std::vector<modeinfo::SourcePlane>& planes = settings_.mode.sourcePlanes;
    const size_t width = size_t(layout.pageWidth);
    ink_ = std::make_unique<host::InkRow>(planes.size(), layout.pageWidth);
    halftoners_.clear();
    packed_.clear();
    classes_.emplace(separator_.planeSteps(), layout.pageWidth);
    for (size_t p = 0; p < planes.size(); ++p) {
        const host::PlaneTone& tone = separator_.tones()[p];
        halftoners_.emplace_back(settings_.dither, tone.steps(), layout.pageWidth, int(p), tone.levelOfStep(),
                                 classes_->classesOf(p));
        packed_.emplace_back(host::packedBytes(layout.pageWidth, planes[p].bits));
    }
    rgb_.assign(3 * size_t(layout.width), 0);
    levels_.assign(width, 0);
    inked_.assign(planes.size(), 0);
}

void RasterJob::passBlankRow() {
    for (host::Halftoner& halftoner : halftoners_) halftoner.passBlankRow();
}

void RasterJob::halftoneRow(int32_t pageY, std::span<const uint8_t> row) {
    const int32_t x0 = layout_.liveLeft, x1 = layout_.liveRight;
    ink_->clear();
    toRgb(layout_, row, x0, x1, rgb_);
    separator_.separateRow(std::span<const uint16_t>(rgb_).first(3 * size_t(x1 - x0)), layout_.xOffset + x0, *ink_);
    halftoneInk(pageY);
}

void RasterJob::halftoneInk(int32_t pageY) {
    classes_->startRow();
    for (size_t p = 0; p < halftoners_.size(); ++p) {
        inked_[p] = 0;
        if (!ink_->written(p)) {
            halftoners_[p].passBlankRow();
            continue;
        }
        halftoners_[p].halftone(pageY, ink_->coverage(p), levels_, classes_->row());
        inked_[p] = host::packRow(levels_, settings_.mode.sourcePlanes[p].bits, packed_[p]);
        if (inked_[p]) classes_->add(p, levels_);
    }
}

void RasterJob::unpackRow(std::span<const uint8_t> row) {
    for (size_t p = 0; p < packed_.size(); ++p) {
        std::ranges::fill(levels_, uint8_t{0});
        toLevels(layout_, row, int(p), settings_.mode.sourcePlanes[p].levels, layout_.liveLeft, layout_.liveRight,
                 layout_.xOffset, levels_);
        inked_[p] = host::packRow(levels_, settings_.mode.sourcePlanes[p].bits, packed_[p]);
    }
}

void RasterJob::printRow(int32_t y, std::span<const uint8_t> row) {
    const int32_t pageY = layout_.yOffset + y;
    if (y < layout_.liveTop || y >= layout_.liveBottom || isPaper(layout_, row, layout_.liveLeft, layout_.liveRight)) {
        if (!native_) passBlankRow();
        return;
    }
    if (native_)
        unpackRow(row);
    else
        halftoneRow(pageY, row);
    sendInkedRow(pageY);
}

void RasterJob::printContentRow(int32_t y, const host::PageContent& content) {
    ink_->clear();
    content.renderRow(y, *ink_);
    halftoneInk(y);
    sendInkedRow(y);
}

void RasterJob::sendInkedRow(int32_t pageY) {
    if (std::ranges::none_of(inked_, [](uint8_t inked) { return inked != 0; })) return;

    RasterLine line;
    std::memset(&line, 0, sizeof line);
    line.y = pageY;
    for (size_t p = 0; p < packed_.size(); ++p) {
        RasterPlane& plane = line.planes[p];
        plane.data = inked_[p] ? packed_[p].data() : nullptr;
        plane.width = static_cast<int16_t>(layout_.pageWidth);
        plane.start = static_cast<int16_t>(layout_.xOffset + layout_.liveLeft);
        plane.rightMargin = static_cast<int16_t>(layout_.pageWidth - layout_.xOffset - layout_.liveRight);
    }
    session_.sendRow(line, sink_);
    ++rowsSent_;
}

void RasterJob::endPage() { session_.endPage(sink_); }

}  // namespace inkband::rasterfilter
