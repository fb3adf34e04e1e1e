// A job's raster through the output module: PAPPL's raster callbacks, one
// module context per job, separation and halftoning as in the CUPS filter.
#pragma once

#include <pappl/pappl.h>

#include <cups/raster.h>

#include <memory>

#include "jobgate.h"

namespace inkband::printerapp {

// Sets the raster callbacks (and the raw-file callback) of a driver.
void installRasterCallbacks(pappl_pr_driver_data_t& data);

// For a job that prints its document file itself: whether this thread is to
// print it. No when the job already printed on another thread, or when it
// was cancelled before it started (it is then ended as cancelled).
bool runsDocument(pappl_job_t* job, const JobGate& gate);

// Prints every page of a PWG or CUPS raster stream read from `fd` through the
// same path as PAPPL's raster jobs, behind the job's gate. Returns false when
// the job failed (the reason is logged and set on the job).
bool printRasterStream(pappl_job_t* job, pappl_pr_options_t* options, std::shared_ptr<JobGate> gate, int fd);

}  // namespace inkband::printerapp
