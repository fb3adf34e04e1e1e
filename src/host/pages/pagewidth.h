// The widest page a print mode can promise. A raster block carries 16 line
// records per plane behind a 16-bit length field, so it holds at most 65,535
// bytes of records. A record takes 2 bytes beside its run-length coded row (a
// lead byte and an end mark), and the coding adds at most one count byte per
// 126 bytes (a literal stretch is cut there when a pair follows). The module
// refuses a row whose record would overflow its block, part-way down a page;
// a page is therefore promised only when 16 worst-case rows of its widest
// plane fit one block: 4,060 bytes a row. The figures restate the module's
// coder (tests check them against the module).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/pages/geometry.h"
#include "modeinfo/modeinfo.h"

namespace inkband::host {

inline constexpr int kBlockRows = 16;
inline constexpr int64_t kMaxBlockBytes = 65535;

// Bits per pixel of the mode's deepest plane in the stream.
int deepestPlaneBits(const modeinfo::ModeInfo& mode);
// Bytes of records a block of 16 worst-case rows `width` pixels wide takes.
int64_t worstBlockBytes(const modeinfo::ModeInfo& mode, int32_t width);
// The widest page, in pixels, whose worst case fits a block.
int32_t maxPageWidth(const modeinfo::ModeInfo& mode);
// The highest resolution at which paper `widthMm` wide still fits (0: none).
int maxResolution(const modeinfo::ModeInfo& mode, double widthMm);

// Nothing when a page `width` pixels wide fits; otherwise a message
// that says why it cannot be printed and what would work. `widthMm` is the
// paper's width, `page` names the page ("a4 at 1200 dpi").
std::optional<std::string> pageWidthProblem(const modeinfo::ModeInfo& mode, int32_t width, double widthMm,
                                            const std::string& page);
// The same for a page of the tools' paper sizes.
std::optional<std::string> pageWidthProblem(const modeinfo::ModeInfo& mode, const PageGeometry& page,
                                            const PaperSize& paper);

}  // namespace inkband::host
