// PDF documents: rendered by Ghostscript into PWG raster of the job's page
// size, resolution and colour mode, which then prints as any raster job.
#pragma once

#include <pappl/pappl.h>

namespace inkband::printerapp {

// Prints the job's spooled PDF file. Ghostscript runs with -dSAFER in a
// temporary folder of its own and is killed when the job is canceled or runs
// out of time. Returns false when the job failed (its reason is set).
bool printPdf(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

}  // namespace inkband::printerapp
