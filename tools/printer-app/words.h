// What the web pages and clients show for the printers and their choices:
// the printers named by what they print, and PAPPL localisation strings for
// the vendor attributes, the rendering intents and the ink choices, which
// PAPPL would otherwise show as keywords.
#pragma once

#include <pappl/pappl.h>

#include <string>

#include "ppdcatalog/catalog.h"

namespace inkband::printerapp {

// "inkband photo printer, five inks (class 51)": the kind of printer, its
// inks, and the class that tells it from the others of its kind.
std::string printerName(const ppd::PrinterClass& printer);

// The English strings file ("key" = "text"; lines) of the attributes and
// values above, and of PAPPL's words that read as keywords.
std::string webStrings();

// Adds webStrings() to English, and the vendor attributes' words to every
// other language PAPPL has: an English label beats a keyword where no
// translation exists.
void addWebStrings(pappl_system_t* system);

}  // namespace inkband::printerapp
