// The rows of a page from ink coverage to the module's packed planes, shared
// by every front end (inkband print, the CUPS filter, the printer app): each
// plane halftoned with the pixel classes the planes share, then packed in
// the mode's bits.
#pragma once

#include <cstdint>
#include <vector>

#include "host/colour/separation.h"
#include "host/raster/halftone.h"
#include "host/raster/inkrow.h"
#include "inkband/output.h"
#include "modeinfo/modeinfo.h"

namespace inkband::host {

// The host parameters of a page: the mode's selectors and the row width.
PrintParams paramsFor(const modeinfo::ModeInfo& mode, int32_t lineWidth);

// Per plane, the light each step of a neutral ink reflects (empty for the
// colour inks, and for every plane when the dots are not diffused): what
// JointNeutrals pairs the neutral planes by.
std::vector<std::vector<double>> neutralStepLight(const Separator& separator, Dither dither);

class RowPipeline {
public:
    // Rows of `pageWidth` pixels in `mode`, halftoned with `separator`'s
    // plane tones.
    RowPipeline(const modeinfo::ModeInfo& mode, const Separator& separator, Dither dither, int32_t pageWidth);

    // Starts the halftoning of a new page (the pipeline is reused).
    void startPage();

    // The ink row to fill for the next row, cleared.
    InkRow& clearedInk();
    // Halftones and packs the ink row as page row `y`; planes left unwritten
    // print no ink and their halftoners move on.
    void halftoneInk(int32_t y);
    // Packs plane `plane` from levels made elsewhere (a renderer's own
    // halftone), without halftoning.
    void packLevels(size_t plane, std::span<const uint8_t> levels);
    // A row without ink: every halftoner moves on.
    void passBlankRow();

    // Whether the last row packed holds ink in any plane.
    bool inked() const;
    // The last row packed, as the module takes it: row `y` with ink from
    // column `start` to `rightMargin` columns before the page's right edge;
    // planes without ink have NULL data.
    RasterLine line(int32_t y, int32_t start, int32_t rightMargin);

    size_t planes() const { return packed_.size(); }

private:
    // Packs plane p's levels, 0 outside `pixels`, keeping the packed row 0
    // outside the bytes that hold them; returns whether any is inked.
    bool packPlane(size_t plane, PixelSpan pixels);

    std::vector<int> bits_;  // per plane
    int32_t pageWidth_;
    InkRow ink_;
    std::vector<Halftoner> halftoners_;
    std::vector<uint8_t> levels_;  // 0 between planes
    PixelClasses classes_;
    JointNeutrals neutrals_;
    std::vector<std::vector<uint8_t>> packed_;
    std::vector<PixelSpan> packedSpan_;  // per plane: the bytes that may differ from 0
    std::vector<uint8_t> inked_;
};

}  // namespace inkband::host
