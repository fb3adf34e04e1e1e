// The text of one printer's PPD file.
#pragma once

#include <string>
#include <string_view>

#include "ppdcatalog/catalog.h"

namespace inkband::ppd {

// The MIME type of the printer stream and the filter that writes it.
inline constexpr std::string_view kStreamType = "printer/inkband";
inline constexpr std::string_view kFilterName = "rastertoinkband";

// The whole PPD file of `printer`; `version` goes into FileVersion and the
// NickName.
std::string ppdText(const PrinterClass& printer, std::string_view version);

}  // namespace inkband::ppd
