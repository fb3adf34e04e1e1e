// The documents the printer application prints, each typed by its first
// bytes whatever document-format its client named: JPEG and PNG images
// through the image loader `inkband print` uses, PDF through Ghostscript,
// PWG, CUPS and Apple raster through the raster path. Anything else ends its
// job with document-format-error and a message that names what it is.
#pragma once

#include <pappl/pappl.h>

namespace inkband::printerapp {

// Registers the filters (replacing PAPPL's own JPEG and PNG filters) and the
// typing of documents sent as application/octet-stream. Without `acceptPdf`
// the printer does not offer PDF, and refuses a PDF sent as something else.
void registerDocumentFilters(pappl_system_t* system, bool acceptPdf);

// PAPPL's callback for a spooled document of the printer's own format (PWG
// raster): one sent as raster whose bytes are not is printed as what it is.
bool printSpooledDocument(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

// PAPPL's self-test callback (Print Test Page): the job file of our labelled
// test page, which prints in the job's mode (the printer's defaults) on its
// paper; null when it cannot be written.
const char* makeTestPageFile(pappl_printer_t* printer, char* buffer, size_t size);

}  // namespace inkband::printerapp
