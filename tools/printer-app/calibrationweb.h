// A printer's Calibration page and the profiles it publishes: the page
// (administrators only, with PAPPL's form token) shows each paper type's
// calibration, takes an ICC profile, an ink model or a chart's readings,
// shows a fit's figures before it is applied, removes a calibration, and
// prints the chart of the printer's mode. Each paper type's profile is served
// at icc/PAPER.icc under the printer's path, as printer-icc-profiles lists.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace inkband::printerapp {

// PAPPL's printer creation callback: the page, its link and the profiles.
void addCalibrationPages(pappl_printer_t* printer, void* data);

// The printer-icc-profiles value of the driver: a profile per paper type,
// named by paths under the printer's path (PAPPL makes them absolute).
void addIccProfilesAttribute(ipp_t* attributes);

// Whether the job is a calibration chart the page asked for: its document
// says only that (the chart's mode is the one the job prints in).
bool isCalibrationChartJob(pappl_job_t* job);
// Where the chart job of the printer keeps its patch list for the page.
std::string chartTargetsFileOf(pappl_job_t* job);

}  // namespace inkband::printerapp
