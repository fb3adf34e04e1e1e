// Intake subsystem: where a plane row carries ink, and the taking of one
// raster row into the planes (with level splitting for ink set 6).
#pragma once

#include <array>
#include <cstdint>

#include "context/context.h"
#include "inkband/output.h"

namespace inkband::detail {

// ---- Inked extents ------------------------------------------------------------

// Narrows the pixels start .. start+count-1 to the first and last inked one
// (count 0 when none is). 0 done, -1 rejected (nothing changed).
int16_t findInkedSpan(const uint8_t* data, int16_t bitsPerPixel, int16_t* start,
                      int16_t* count) noexcept;
// The inked span as bytes: start becomes its first byte index, count the
// number of whole bytes after it, edges its masked first and partial last byte.
int16_t trimToInkedBytes(const uint8_t* data, int16_t bitsPerPixel, int16_t* start,
                         int16_t* count, uint8_t edges[2]) noexcept;
// First and last non-zero byte of the slot's live range.
RowInk findByteExtent(const LineSlot& slot, int16_t bitsShift, int32_t* firstByte,
                      int32_t* lastByte) noexcept;
// First and last non-zero byte among bytes first .. last.
RowInk scanByteExtent(const uint8_t* data, int32_t first, int32_t last,
                      int32_t* firstByte, int32_t* lastByte) noexcept;
void zeroBytes(uint8_t* buffer, int32_t count) noexcept;

// ---- Row intake ----------------------------------------------------------------

// The work of OutputProduceThree after its call-sequence check.
int16_t produceRow(OutputContext& context, RasterLine& row, OutputList** out) noexcept;

// Ink set 6: what intakeRowSplit will write into the host's source rows once
// the row is accepted.
struct SourceMasks {
    struct Plane {
        int32_t clearBefore;  // bytes 0 .. clearBefore-1 become 0
        int32_t firstEdge;    // byte index of edges[0], -1 when not written
        int32_t lastEdge;     // byte index of edges[1], -1 when not written
        uint8_t edges[2];
    };
    std::array<Plane, kMaxSourcePlanes> planes;
};
// Converts the five source planes into the ten output planes' line buffers, as
// if the host's rows were already masked, without writing the host's rows.
void intakeRowSplit(OutputContext& context, const RasterLine& row,
                    SourceMasks& masks) noexcept;
// Writes the masking into the host's rows.
void applySourceMasks(const OutputContext& context, RasterLine& row,
                      const SourceMasks& masks) noexcept;

}  // namespace inkband::detail
