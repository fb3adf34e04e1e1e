// What a job asks of its printer, from its attributes and the printer's
// defaults: the print mode's request and, for a document the app renders
// itself, the resolution (printplan.h).
#pragma once

#include <pappl/pappl.h>

#include <string>

#include "modechoice.h"
#include "ppdcatalog/catalog.h"

namespace inkband::printerapp {

// The printer class of the job's printer.
const ppd::PrinterClass* printerClassOf(pappl_job_t* job);

ModeRequest requestOf(const pappl_pr_options_t& options);
// The mode a job that names nothing prints in: the printer's defaults'.
const modeinfo::ModeInfo& defaultModeOf(pappl_printer_t* printer);

// Sets the resolution of a document the app renders (PDF, images) to the
// one the job prints at; returns why it differs from the one asked for, or
// nothing.
std::string planResolution(pappl_job_t* job, pappl_pr_options_t& options);

}  // namespace inkband::printerapp
