// What the printer should receive for a host row, worked out on the test side
// from the documented behaviour alone: the inked byte extent of each plane for
// ink sets 1 to 5, and the level split into ten planes for ink set 6.
#pragma once

#include <optional>
#include <vector>

#include "host.h"
#include "modeinfo/modeinfo.h"

namespace inkband::test {

struct ExpectedRow {
    // One entry per output plane: the row as it decodes, bytes 0 .. the last
    // non-zero byte (empty when the plane carries no ink in this row).
    std::vector<Bytes> outputs;
    // The host's source rows after the call (ink set 6 writes into them).
    std::vector<std::optional<PlaneRow>> sourcesAfter;
};

ExpectedRow expectedRow(const modeinfo::ModeInfo& mode, const SourceRow& row);

// Bytes 0 .. last non-zero byte of `bytes`; empty when all are zero.
Bytes trimTrailingZeros(const Bytes& bytes);

}  // namespace inkband::test
