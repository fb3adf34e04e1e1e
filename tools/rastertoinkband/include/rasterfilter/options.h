// The print mode and halftoning of a job, from its options and the printer's
// PPD file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/colour/colourtoink.h"
#include "host/raster/halftone.h"
#include "host/colour/iccprofiles.h"
#include "modeinfo/modeinfo.h"

namespace inkband::rasterfilter {

// The job's wishes, each unset when neither the job nor the PPD names it.
struct JobOptions {
    std::optional<int> printerClass;     // the PPD's cupsModelNumber
    std::optional<std::string> ink;      // ColorModel: the job's, else the PPD's default
    std::optional<std::string> quality;  // cupsPrintQuality: likewise
    bool inkFromJob = false, qualityFromJob = false;
    // The IPP attributes, which count where the job names no choice of its
    // own: monochrome, bi-level, ... pick the grey choice, color a colour
    // one; print-quality 3, 4, 5 pick Draft, Normal, High.
    std::optional<std::string> printColorMode, printQuality;
    std::optional<std::string> mode;     // inkband-mode: a mode by name or row:N, overriding the rest
    std::optional<std::string> dither;   // inkband-dither: fs or ordered
    std::optional<std::string> intent;   // print-rendering-intent (IPP)
    std::optional<std::string> mediaType;  // MediaType (or media-type): the job's, else the PPD's default
};

// IPP's print-rendering-intent keywords and the separation intent each
// prints with: "auto" and "relative-bpc" as their nearest. `offered`: the
// keywords a printer advertises (the separation's relative intent already
// maps black onto the mode's own: relative-bpc names no intent of its own).
struct IppIntent {
    std::string_view keyword;
    host::Intent intent;
    bool offered;
};
inline constexpr IppIntent kIppIntents[] = {
    {"auto", host::Intent::Perceptual, true},
    {"perceptual", host::Intent::Perceptual, true},
    {"relative", host::Intent::RelativeColorimetric, true},
    {"relative-bpc", host::Intent::RelativeColorimetric, false},
    {"saturation", host::Intent::Saturation, true},
    {"absolute", host::Intent::AbsoluteColorimetric, true},
};
// The intent of a print-rendering-intent keyword; nothing for an unknown one.
std::optional<host::Intent> intentOf(std::string_view keyword);

// The options text of the filter's fifth argument ("a=b c='d e' ...") and,
// when `ppdPath` is set, the PPD's printer class and its defaults for the
// choices the job does not name. Returns an error message when the PPD
// cannot be read.
std::optional<std::string> readJobOptions(const char* optionsText, const char* ppdPath, JobOptions& options);

struct JobSettings {
    modeinfo::ModeInfo mode;
    host::Dither dither = host::Dither::ErrorDiffusion;
    host::Intent intent = host::Intent::Perceptual;
    std::string description;  // "c0-a0-b0-d0-l10 (class 0, CMYK, Normal)"
    // The printer's profile for the mode (outputProfileFor); null: the ink model.
    std::shared_ptr<const host::OutputProfile> outputProfile = nullptr;
    // The printer's fitted ink model (inkModelFor); null: the built-in one.
    std::shared_ptr<const modeinfo::InkModel> inkModel = nullptr;
    std::string colorModel = {};  // the ColorModel choice printed; empty for a mode named by inkband-mode
    std::string mediaType = {};   // the job's MediaType, for a page whose raster names none
};

struct SettingsResult {
    std::optional<JobSettings> settings;
    std::string error;
    // Options the job asked for that cannot be had, and what prints instead
    // (for WARNING: lines).
    std::vector<std::string> warnings;
};

// Resolves the options against the printers of the PPD files: an explicit
// mode wins; otherwise the printer class (0 without a PPD) with its ink and
// quality choices, each defaulting to the class's default. What cannot be
// had falls back with a warning: an unknown dither to error diffusion, an
// unknown mode name to the choices, an unknown choice to the class's
// default, a pair without a mode to the nearest pair that has one (the same
// ink at the nearest quality, else the same quality in the default ink).
// Only a printer class without modes is an error.
SettingsResult resolveSettings(const JobOptions& options);

// What a job's calibration is chosen by: the ColorModel printed, the page's
// MediaType (else the job's) and its Resolution ("600dpi", "600x300dpi").
struct CalibrationQualifiers {
    std::string colorModel, mediaType, resolution;
};
CalibrationQualifiers qualifiersOf(const JobSettings& settings, const char* mediaType, unsigned xdpi, unsigned ydpi);

// The printer's calibration in the PPD, as CUPS qualifies a colour profile:
//   *cupsICCProfile ColorModel.MediaType.Resolution/Text: "FILE.icc"
//   *inkbandInkModel ColorModel.MediaType.Resolution/Text: "FILE.json"
// (an ICC output profile, or an ink model of `inkband inkmodel --fit`), any
// qualifier "-" for any value; or, for a profile, MODE/Text with the mode's
// name (c0-a0-b0-d0-l10). The line naming the mode wins, then the one
// naming most qualifiers, then the first. Files are installed by the
// administrator in the profile folder, $CUPS_DATADIR/profiles
// (/usr/share/cups/profiles when unset); FILE is a name relative to it, and
// one that is absolute or climbs out of it with ".." is refused. Nothing
// without a PPD or a matching line; throws std::runtime_error for a name
// refused or a file that cannot be used for the mode.
std::shared_ptr<const host::OutputProfile> outputProfileFor(const char* ppdPath, const modeinfo::ModeInfo& mode,
                                                            const CalibrationQualifiers& qualifiers = {});
std::shared_ptr<const modeinfo::InkModel> inkModelFor(const char* ppdPath, const modeinfo::ModeInfo& mode,
                                                      const CalibrationQualifiers& qualifiers);

}  // namespace inkband::rasterfilter
