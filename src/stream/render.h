// Pictures of decoded pages: plane pixels at their depth, the composite
// preview on white paper, and the grey picture of one plane.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "modeinfo/inkmodel.h"
#include "stream/stream.h"

namespace inkband::stream {

// How a plane's bytes hold pixels: `bits` per pixel (1, 2 or 4), values
// 0 .. levels-1, drawn at coverage value / (levels - 1).
struct PlaneDepth {
    int bits = 1;
    int levels = 2;
};
using PlaneDepths = std::map<uint8_t, PlaneDepth>;  // by plane letter

// Depths guessed from the values seen over the whole stream, for streams read
// without their print mode: see render.cpp for the rule.
PlaneDepths guessDepths(const DecodedStream& decoded);

// Pixel `index` of a row at `bits` per pixel, most significant bits first;
// 0 beyond the row's bytes.
uint8_t pixelValue(std::span<const uint8_t> row, size_t index, int bits);

// The page's width in pixels: its widest row at its plane's depth.
uint32_t pageWidth(const Page& page, const PlaneDepths& depths);

// Row `y` of the composite preview as sRGB triples (3 bytes per pixel): the
// colour the ink model's printer model (InkModel::printerOf) gives every
// pixel, clipped into sRGB in linear light. Planes of inks the model does
// not know are not drawn.
void renderCompositeRow(const Page& page, const PlaneDepths& depths, int32_t y, std::span<uint8_t> rgb,
                        const modeinfo::InkModel& model = modeinfo::InkModel::builtIn());
// Row `y` of one plane in grey: white for no ink, black for full coverage.
void renderPlaneRow(const PlaneImage& plane, const PlaneDepth& depth, int32_t y,
                    std::span<uint8_t> grey);

}  // namespace inkband::stream
