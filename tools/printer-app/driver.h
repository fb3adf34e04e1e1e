// The printer drivers: one per printer class of the mode table, named
// inkband_c<class code>, each with the class's media, resolutions, colour
// modes, qualities and ink choices.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <vector>

#include "ppdcatalog/catalog.h"

namespace inkband::printerapp {

inline constexpr const char* kDriverPrefix = "inkband_c";

// The drivers for papplMainloop; the strings live as long as the program.
std::vector<pappl_pr_driver_t>& driverList();

// The class a driver name stands for, or null.
const ppd::PrinterClass* classOfDriver(const char* driverName);

// PAPPL's driver callback: fills the driver data and attributes of a class.
bool setUpDriver(pappl_system_t* system, const char* driverName, const char* deviceUri, const char* deviceId,
                 pappl_pr_driver_data_t* data, ipp_t** attributes, void* context);

// The vendor attributes (job template attributes of this printer).
inline constexpr const char* kInkAttribute = "inkband-ink";
inline constexpr const char* kBestAttribute = "inkband-best-quality";
// IPP's own, which PAPPL 1.3 does not handle.
inline constexpr const char* kIntentAttribute = "print-rendering-intent";

}  // namespace inkband::printerapp
