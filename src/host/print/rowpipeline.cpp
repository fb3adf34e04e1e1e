/*
 * Turns ink coverage into packed planes for the output module, one row at a time. The caller
 * starts a page, fills the cleared ink row, has it halftoned and packed, then asks for the raster
 * line. Planes are halftoned in index order, because later ones can depend on the dots of earlier
 * ones. Blank rows must be passed on too, since halftoning carries error from row to row.
 */
#include "host/print/rowpipeline.h"

#include <algorithm>
#include <cstring>

#include "modeinfo/colourspace.h"

namespace inkband::host {

// Zeroed first, so that what the mode leaves unset is 0; the width is stored last, so that it
// stands whatever the mode set. It must fit 16 signed bits.
PrintParams paramsFor(const modeinfo::ModeInfo& mode, int32_t lineWidth) {
    PrintParams params;
    std::memset(&params, 0, sizeof params);
    mode.apply(params);
    params.lineWidth = static_cast<int16_t>(lineWidth);
    return params;
}

std::vector<std::vector<double>> neutralStepLight(const Separator& separator, Dither dither) {
    std::vector<std::vector<double>> light(separator.tones().size());
    for (size_t p = 0; p < light.size(); ++p) {
        const PlaneTone& tone = separator.tones()[p];
        if (dither != Dither::ErrorDiffusion || !isNeutralInk(tone.letter())) continue;
        for (int s = 0; s < tone.steps(); ++s) light[p].push_back(colour::luminance(tone.filterAtPosition(s)));
    }
    return light;
}

RowPipeline::RowPipeline(const modeinfo::ModeInfo& mode, const Separator& separator, Dither dither,
                         int32_t pageWidth)
    : pageWidth_(pageWidth),
      ink_(mode.sourcePlanes.size(), pageWidth),
      levels_(size_t(pageWidth)),
      classes_(separator.planeSteps(), pageWidth),
      neutrals_(neutralStepLight(separator, dither), pageWidth),
      packedSpan_(mode.sourcePlanes.size()),
      inked_(mode.sourcePlanes.size(), 0) {
    // Tones are matched to source planes by index. A packed row takes whole bytes: 5 pixels of 2
    // bits need 2.
    for (size_t p = 0; p < mode.sourcePlanes.size(); ++p) {
        const PlaneTone& tone = separator.tones()[p];
        halftoners_.emplace_back(dither, tone.steps(), pageWidth, int(p), tone.levelOfStep(), classes_.classesOf(p));
        bits_.push_back(mode.sourcePlanes[p].bits);
        packed_.emplace_back(packedBytes(pageWidth, bits_[p]));
    }
}

void RowPipeline::startPage() {
    for (Halftoner& halftoner : halftoners_) halftoner.startPage();
}

InkRow& RowPipeline::clearedInk() {
    ink_.clear();
    return ink_;
}

void RowPipeline::halftoneInk(int32_t y) {
    classes_.startRow();
    neutrals_.startRow();
    for (size_t p = 0; p < halftoners_.size(); ++p) {
        inked_[p] = 0;
        if (!ink_.written(p)) {
            // The old packed bytes stay: with inked_ at 0 line() gives null data, and packedSpan_
            // still tells the next packPlane() what to clear.
            halftoners_[p].passBlankRow();
            continue;
        }
        // Only the pixels the plane was written at, and those its error reaches, are visited.
        const PixelSpan levelled = halftoners_[p].halftoneSpan(y, ink_.coverage(p), ink_.writtenSpan(p), levels_,
                                                               classes_.row(), neutrals_.isLight(p) ? &neutrals_ : nullptr);
        // Needs this plane's levels, so it comes before they are cleared. The light plane has a
        // higher index and reads the result later in this loop.
        if (neutrals_.isDense(p)) neutrals_.addDense(halftoners_[p], ink_.coverage(p), levels_);
        inked_[p] = packPlane(p, levelled);
        if (inked_[p]) classes_.add(p, levels_, levelled);
        // The next plane may pack bytes that reach past its own pixels, and those neighbours must
        // read 0.
        std::fill(levels_.begin() + levelled.first, levels_.begin() + std::max(levelled.first, levelled.end), uint8_t{0});
    }
}

// The old span is cleared before the new one replaces it. At 2 bits, pixels 5 to 8 lie in bytes 1
// and 2, so the new span is [1, 3).
bool RowPipeline::packPlane(size_t plane, PixelSpan pixels) {
    const PixelSpan before = packedSpan_[plane];
    std::vector<uint8_t>& packed = packed_[plane];
    std::fill(packed.begin() + before.first, packed.begin() + std::max(before.first, before.end), uint8_t{0});
    packedSpan_[plane] = packedSpan(pixels, bits_[plane]);
    return packSpan(levels_, bits_[plane], pixels, packed);
}

// Expects a full row, as bytes beyond a shorter one would keep their old values. Only this plane's
// ink flag changes.
void RowPipeline::packLevels(size_t plane, std::span<const uint8_t> levels) {
    inked_[plane] = packRow(levels, bits_[plane], packed_[plane]);
    packedSpan_[plane] = {0, int32_t(packed_[plane].size())};
}

// Leaves the ink flags alone, so inked() and line() still describe the row packed before.
void RowPipeline::passBlankRow() {
    for (Halftoner& halftoner : halftoners_) halftoner.passBlankRow();
}

bool RowPipeline::inked() const {
    return std::ranges::any_of(inked_, [](uint8_t inked) { return inked != 0; });
}

// The data pointers lead into the pipeline's own buffers, so the line must be used before the next
// row is packed.
RasterLine RowPipeline::line(int32_t y, int32_t start, int32_t rightMargin) {
    RasterLine line;
    std::memset(&line, 0, sizeof line);
    line.y = y;
    for (size_t p = 0; p < packed_.size(); ++p) {
        RasterPlane& plane = line.planes[p];
        plane.data = inked_[p] ? packed_[p].data() : nullptr;
        plane.width = static_cast<int16_t>(pageWidth_);
        plane.start = static_cast<int16_t>(start);
        plane.rightMargin = static_cast<int16_t>(rightMargin);
    }
    return line;
}

}  // namespace inkband::host
