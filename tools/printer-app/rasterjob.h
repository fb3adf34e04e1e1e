// A job's raster through the output module: PAPPL's raster callbacks, one
// module context per job, separation and halftoning as in the CUPS filter.
#pragma once

#include <pappl/pappl.h>

#include <cups/raster.h>

#include <functional>
#include <optional>
#include <string>

namespace inkband::printerapp {

// Sets the raster callbacks of a driver.
void installRasterCallbacks(pappl_pr_driver_data_t& data);

// Prints every page of a PWG or CUPS raster stream read from `fd` through the
// same path as PAPPL's raster jobs, to the job's device. Reads stop when the
// job is canceled or out of time. `whyEndedEarly`, when given, explains a
// stream that ends before its page does (a renderer that failed). Returns
// false when the job failed (the reason is logged and set on the job).
// `resolutionNote` says why a stream the app rendered is at another
// resolution than the job asked for (jobplan.h).
bool printRasterStream(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, int fd,
                       const std::function<std::optional<std::string>()>& whyEndedEarly = {},
                       const std::string& resolutionNote = {});

// Prints the image file at `path` on the job's paper, at the resolution
// planned for it (jobplan.h), `copies` times, as `inkband print` lays an
// image out and reads it (fitted to the printable area, decoded by rows where
// the file allows, its embedded profile and the job's print-rendering-intent
// honoured); orientation-requested landscape turns it a quarter turn, and
// none turns a landscape image onto portrait paper. A file that turns out
// unreadable fails the job with document-format-error.
bool printImagePages(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                     const std::string& path);

// Prints the labelled test page (host/pages/testpage.h) in the job's mode on
// the job's paper, as an image job is laid out and planned.
bool printTestPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
// Prints the calibration chart of the job's mode (inkband chart's, on the
// job's paper) and writes its patch list, a CGATS target, to `targetsPath`.
bool printCalibrationChart(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                           const std::string& targetsPath);

}  // namespace inkband::printerapp
