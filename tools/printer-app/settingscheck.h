// Settings that come from outside the running server: the state file, which
// an older version or a person may have written. PAPPL checks what clients
// set (Set-Printer-Attributes, the web pages) against what the printer
// supports; a state file's values are read without that check, so each
// printer's defaults are put through it once after loading, and what it
// refuses is replaced by the driver's default, with a log line.
#pragma once

#include <pappl/pappl.h>

namespace inkband::printerapp {

void repairLoadedDefaults(pappl_system_t* system);

}  // namespace inkband::printerapp
