// Printer models made from an ink model's filters: every Neugebauer primary
// the product of its solids' reflectances on the paper, in XYZ D50.
#pragma once

#include <cstdint>
#include <vector>

#include "modeinfo/inkmodel.h"

namespace inkband::test {

inline modeinfo::PrinterModel productPrinterModel(const modeinfo::InkModel& inks, const std::vector<uint8_t>& letters,
                                                  double n, std::vector<modeinfo::PrinterModel::Tone> tones = {}) {
    std::vector<colour::Triple> primaries;
    for (size_t corner = 0; corner < (size_t{1} << letters.size()); ++corner) {
        colour::Triple rgb = inks.paper();
        for (size_t p = 0; p < letters.size(); ++p)
            if ((corner >> p) & 1)
                for (size_t c = 0; c < 3; ++c) rgb[c] *= inks.filterOf(letters[p])[c];
        primaries.push_back(colour::adaptD65ToD50(colour::linearRgbToXyz(rgb)));
    }
    tones.resize(letters.size());
    return {letters, primaries, std::move(tones), n};
}

}  // namespace inkband::test
