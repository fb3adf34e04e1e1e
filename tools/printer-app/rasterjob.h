// A job's raster through the output module: PAPPL's raster callbacks, one
// module context per job, separation and halftoning as in the CUPS filter.
#pragma once

#include <pappl/pappl.h>

#include <cups/raster.h>

namespace inkband::printerapp {

// Sets the raster callbacks (and the raw-file callback) of a driver.
void installRasterCallbacks(pappl_pr_driver_data_t& data);

// Prints every page of a PWG or CUPS raster stream read from `fd` through the
// same path as PAPPL's raster jobs, to the job's device. Returns false when
// the job failed (the reason is logged and set on the job).
bool printRasterStream(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, int fd);

}  // namespace inkband::printerapp
