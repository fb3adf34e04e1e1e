// Printer models made from an ink model's inks (InkModel::printerOf) with
// another n and tone responses: every Neugebauer primary the product of its
// solids' reflectances on the paper, in XYZ D50.
#pragma once

#include <cstdint>
#include <vector>

#include "modeinfo/inkmodel.h"

namespace inkband::test {

inline modeinfo::PrinterModel productPrinterModel(const modeinfo::InkModel& inks, const std::vector<uint8_t>& letters,
                                                  double n, std::vector<modeinfo::PrinterModel::Tone> tones = {}) {
    tones.resize(letters.size());
    return {letters, inks.printerOf(letters).primaries(), std::move(tones), n};
}

}  // namespace inkband::test
