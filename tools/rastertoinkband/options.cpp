/*
 * Works out how one job prints: the option string and the PPD's defaults go in, and a print mode,
 * dither, intent and calibration files come out. readJobOptions gathers the raw choices into
 * JobOptions, and resolveSettings turns them into JobSettings, with warnings where it had to fall
 * back. qualifiersOf then describes the job by colour model, media and resolution, so that
 * outputProfileFor and inkModelFor can pick the PPD line that fits best. These two open the PPD
 * again by its path, since no PPD handle is kept between calls.
 */
#include "rasterfilter/options.h"

#include <cups/cups.h>
#include <cups/ppd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <iterator>
#include <utility>

#include "ppdcatalog/catalog.h"

namespace inkband::rasterfilter {
namespace {

// Filters still read the PPD through libcups's PPD interface, which CUPS
// marks deprecated.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

// The printer class and the default choices of the PPD.
std::optional<std::string> readPpd(const char* path, JobOptions& options) {
    // From here the handle is owned by this function, and the only return before ppdClose is the
    // one where opening failed.
    ppd_file_t* ppd = ppdOpenFile(path);
    if (!ppd) {
        int line = 0;
        const ppd_status_t status = ppdLastError(&line);
        return "cannot read the PPD file " + std::string(path) + ": " + ppdErrorString(status) + " (line " +
               std::to_string(line) + ")";
    }
    // The class is set whenever a PPD was read, so resolveSettings takes its default class only
    // for a job without a PPD.
    options.printerClass = ppd->model_number;
    // An option the PPD lacks leaves its field unset, and resolveSettings then uses the default of
    // the printer class.
    if (const ppd_option_t* option = ppdFindOption(ppd, std::string(ppd::kInkOption).c_str()))
        options.ink = option->defchoice;
    if (const ppd_option_t* option = ppdFindOption(ppd, std::string(ppd::kQualityOption).c_str()))
        options.quality = option->defchoice;
    if (const ppd_option_t* option = ppdFindOption(ppd, std::string(ppd::kMediaTypeOption).c_str()))
        options.mediaType = option->defchoice;
    // The defchoice texts live inside the PPD structure. The assignments above copied them into
    // strings, so they must stay ahead of this call.
    ppdClose(ppd);
    return std::nullopt;
}

// How closely a line's qualifiers name the job: the mode's name beats every
// qualified line; a qualified one counts the qualifiers it names; nothing
// when it names another value.
std::optional<int> qualifierMatch(std::string_view line, const std::string& modeName,
                                  const CalibrationQualifiers& qualifiers) {
    // Must stay above 3, the most qualifiers a line can name, or a fully qualified line could tie
    // with the mode's own name.
    constexpr int kModeNamed = 4;
    if (line == modeName) return kModeNamed;
    // In the order of the fields in a line, because the loop compares them by position.
    const std::string* wanted[] = {&qualifiers.colorModel, &qualifiers.mediaType, &qualifiers.resolution};
    int named = 0;
    size_t part = 0;
    // For a job with CMYK and 600dpi, "CMYK.-.600dpi" gives 2 whatever the media type is, and
    // "CMYK.-.300dpi" gives nothing.
    for (size_t start = 0;; ++part) {
        const size_t dot = line.find('.', start);
        const std::string_view value = line.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // A fourth field ends the match here, before it could index past the end of wanted.
        if (part >= std::size(wanted)) return std::nullopt;
        // "-" accepts any value but adds nothing to the count, so "-.-.-" matches every job with 0
        // and serves as the fallback line.
        if (value != "-") {
            if (value != *wanted[part]) return std::nullopt;
            ++named;
        }
        // Leaving by break skips ++part, so part is the index of the last field: 2 for a line with
        // three fields.
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (part + 1 != std::size(wanted)) return std::nullopt;  // not ColorModel.MediaType.Resolution
    return named;
}

// The value of the PPD's line of `keyword` that names the job most closely.
std::optional<std::string> qualifiedLine(const char* path, const char* keyword, const std::string& modeName,
                                         const CalibrationQualifiers& qualifiers) {
    ppd_file_t* ppd = ppdOpenFile(path);
    if (!ppd) return std::nullopt;  // readJobOptions has reported it
    std::optional<std::string> value;
    // Below the weakest match, so that a line with a count of 0 can still be chosen.
    int best = -1;
    // The null spec asks libcups for the keyword's lines whatever their qualifiers. The search
    // position is kept inside the PPD handle, so no other attribute search on it may run within
    // this loop.
    for (const ppd_attr_t* attr = ppdFindAttr(ppd, keyword, nullptr); attr; attr = ppdFindNextAttr(ppd, keyword, nullptr)) {
        // A line's fields: main keyword, its qualifiers ("ColorModel.MediaType.Resolution"), text, value.
        const auto& [name, lineQualifiers, text, lineValue] = *attr;
        if (!lineValue) continue;
        const std::optional<int> match = qualifierMatch(lineQualifiers, modeName, qualifiers);
        // Strictly greater: of two lines that match equally well, the earlier one in the PPD wins.
        if (match && *match > best) {
            best = *match;
            value = lineValue;
        }
    }
    // The chosen value is a string copy by now, so it outlives the PPD.
    ppdClose(ppd);
    return value;
}

#pragma GCC diagnostic pop

// The scheduler passes its data folder in CUPS_DATADIR. When it is unset or empty, the usual
// install location is used.
std::filesystem::path profileFolder() {
    const char* data = std::getenv("CUPS_DATADIR");
    return std::filesystem::path(data && *data ? data : "/usr/share/cups") / "profiles";
}

// Copies the value, since cupsGetOption returns a pointer into the list that readJobOptions frees.
// An empty result means that the job did not name the option.
std::optional<std::string> lookUp(const char* name, int count, cups_option_t* list) {
    if (const char* value = cupsGetOption(name, count, list)) return std::string(value);
    return std::nullopt;
}

}  // namespace

// Returns an error text, or nothing on success. After an error the options are only partly filled:
// the IPP attributes are set, but the job's own ink, quality and media type are not.
std::optional<std::string> readJobOptions(const char* optionsText, const char* ppdPath, JobOptions& options) {
    cups_option_t* list = nullptr;
    // A null option string counts as an empty one. The list is allocated by libcups and has to be
    // freed with the same count.
    const int count = cupsParseOptions(optionsText ? optionsText : "", 0, &list);
    options.printColorMode = lookUp("print-color-mode", count, list);
    options.printQuality = lookUp("print-quality", count, list);
    options.mode = lookUp("inkband-mode", count, list);
    options.dither = lookUp("inkband-dither", count, list);
    options.intent = lookUp("print-rendering-intent", count, list);
    const std::optional<std::string> ink = lookUp(std::string(ppd::kInkOption).c_str(), count, list);
    const std::optional<std::string> quality = lookUp(std::string(ppd::kQualityOption).c_str(), count, list);
    std::optional<std::string> mediaType = lookUp(std::string(ppd::kMediaTypeOption).c_str(), count, list);
    // The PPD's own media option wins over the IPP attribute when a job carries both.
    if (!mediaType) mediaType = lookUp("media-type", count, list);
    // Freed before the PPD is read, so that the early return on a PPD error leaks nothing.
    cupsFreeOptions(count, list);
    // The PPD's defaults, where the job names no choice of its own. (The IPP
    // attributes are mapped in resolveSettings, not by libcups's option
    // marking, whose cache of the PPD is not entirely released.)
    if (ppdPath && *ppdPath)
        if (std::optional<std::string> error = readPpd(ppdPath, options)) return error;
    // Taken from the local values, because options.ink and options.quality may already hold PPD
    // defaults. resolveSettings needs the difference: print-color-mode and print-quality override
    // a default, but not a choice the job made.
    options.inkFromJob = ink.has_value();
    options.qualityFromJob = quality.has_value();
    // The job's choices go in after readPpd, which would otherwise overwrite them with the
    // defaults.
    if (ink) options.ink = ink;
    if (quality) options.quality = quality;
    if (mediaType) options.mediaType = mediaType;
    return std::nullopt;
}

namespace {

// The choices an IPP attribute stands for, where the printer offers them.
const ppd::InkChoice* inkForColourMode(const ppd::PrinterClass& printer, std::string_view mode,
                                       const ppd::InkChoice* current, const ppd::QualityChoice& quality) {
    // There are three outcomes: grey, colour or no statement. An empty optional equals neither
    // true nor false, so for a mode without a statement both flags are false and the current ink
    // stays.
    const std::optional<bool> wantsGrey = ppd::greyForColourMode(mode);
    const bool grey = wantsGrey == true, colour = wantsGrey == false;
    // The order of inks() decides between several that fit. Grey takes the first grey ink without
    // asking whether it prints at this quality; resolveSettings checks the pair afterwards.
    for (const ppd::InkChoice* ink : printer.inks()) {
        const bool isGrey = ink->printsGrey();
        if (grey && isGrey) return ink;
        // Colour: keep a colour choice; from grey go to the first colour
        // choice that prints at the quality.
        if (colour && !isGrey && current->printsGrey() && printer.mode(*ink, quality)) return ink;
    }
    // Also reached when colour is wanted and the current ink already prints colour, or when the
    // class has no ink that fits.
    return current;
}

// The quality print-quality asks for; `current` for another value. A quality
// the class does not have is then replaced by the nearest pair, with a
// warning, as the printer application does.
const ppd::QualityChoice* qualityForPrintQuality(std::string_view value, const ppd::QualityChoice* current) {
    // The whole value has to be a number: "4" is read, while "4x" stops early and an empty value
    // fails, and both keep the current quality.
    int number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc{} || end != value.data() + value.size()) return current;
    const ppd::QualityChoice* asked = ppd::qualityForIpp(number);
    return asked ? asked : current;
}

// The pair that prints nearest to what was asked: the ink at the quality of
// the nearest level code, else the quality in the class's default ink, else
// the class's defaults.
std::pair<const ppd::InkChoice*, const ppd::QualityChoice*> nearestPair(const ppd::PrinterClass& printer,
                                                                        const ppd::InkChoice* ink,
                                                                        const ppd::QualityChoice* quality) {
    // Only qualities that print with this ink are compared. On equal distance the first one listed
    // stays: for level code 3, a candidate with 2 listed before one with 4 wins.
    const ppd::QualityChoice* nearest = nullptr;
    for (const ppd::QualityChoice* candidate : printer.qualities())
        if (printer.mode(*ink, *candidate) &&
            (!nearest || std::abs(candidate->levelCode - quality->levelCode) <
                             std::abs(nearest->levelCode - quality->levelCode)))
            nearest = candidate;
    if (nearest) return {ink, nearest};
    // Reached when the ink has no mode at any quality of the class, so the ink is given up and the
    // quality kept if possible.
    if (printer.mode(printer.defaultInk(), *quality)) return {&printer.defaultInk(), quality};
    // resolveSettings dereferences the mode of the returned pair unchecked, so each printer class
    // needs a mode for its default ink at its default quality.
    return {&printer.defaultInk(), &printer.defaultQuality()};
}

std::string choice(std::string_view option, std::string_view keyword) {
    return std::string(option) + "=" + std::string(keyword);
}

// The file a qualified line of `keyword` names in the profile folder.
std::optional<std::string> calibrationFile(const char* ppdPath, const char* keyword, const modeinfo::ModeInfo& mode,
                                           const CalibrationQualifiers& qualifiers) {
    // Without a PPD there is no calibration to look for, which is not an error.
    if (!ppdPath || !*ppdPath) return std::nullopt;
    const std::optional<std::string> name = qualifiedLine(ppdPath, keyword, mode.name(), qualifiers);
    if (!name) return std::nullopt;
    const std::filesystem::path relative(*name);
    // Compares whole path components: "a/../b.icc" is refused, but "a..b.icc" is an ordinary name.
    const bool climbs = std::ranges::any_of(relative, [](const std::filesystem::path& part) { return part == ".."; });
    // An absolute path would replace the profile folder when joined with /, and an empty one would
    // name the folder itself. A bad name throws, whereas a PPD without a fitting line just gives
    // no file.
    if (name->empty() || relative.is_absolute() || climbs)
        throw std::runtime_error("the PPD's " + std::string(keyword) + " for " + mode.name() + " names '" + *name +
                                 "': profiles are named relative to " + profileFolder().string() + ", without ..");
    return (profileFolder() / relative).string();
}

}  // namespace

CalibrationQualifiers qualifiersOf(const JobSettings& settings, const char* mediaType, unsigned xdpi, unsigned ydpi) {
    // Has to be spelled as in the PPD's lines, since qualifierMatch compares whole texts: 600 by
    // 600 gives "600dpi", 600 by 1200 gives "600x1200dpi".
    const std::string resolution =
        xdpi == ydpi ? std::to_string(xdpi) + "dpi" : std::to_string(xdpi) + "x" + std::to_string(ydpi) + "dpi";
    // The media type passed in wins over the one from the job's options, unless it is null or
    // empty.
    return {settings.colorModel, mediaType && *mediaType ? mediaType : settings.mediaType, resolution};
}

std::shared_ptr<const host::OutputProfile> outputProfileFor(const char* ppdPath, const modeinfo::ModeInfo& mode,
                                                            const CalibrationQualifiers& qualifiers) {
    // With no fitting line the result is null, so callers have to cope with a mode that has no
    // output profile.
    const std::optional<std::string> file = calibrationFile(ppdPath, "cupsICCProfile", mode, qualifiers);
    return file ? host::OutputProfile::load(*file, mode) : nullptr;
}

std::shared_ptr<const modeinfo::InkModel> inkModelFor(const char* ppdPath, const modeinfo::ModeInfo& mode,
                                                      const CalibrationQualifiers& qualifiers) {
    // Found like the output profile but under a keyword of its own, so a PPD can qualify the two
    // differently. Null again means that no line fits.
    const std::optional<std::string> file = calibrationFile(ppdPath, "inkbandInkModel", mode, qualifiers);
    return file ? std::make_shared<const modeinfo::InkModel>(modeinfo::InkModel::fromFile(*file)) : nullptr;
}

namespace {

// The ink choice that prints a mode's inks, "" when none does: a job that
// names its mode keeps the queue's calibration for those inks.
std::string colorModelOf(const modeinfo::ModeInfo& mode) {
    for (const ppd::InkChoice& ink : ppd::inkChoices())
        if (ink.selects(mode)) return std::string(ink.keyword);
    // With an empty colour model, a line that names one no longer matches; a line with "-" there
    // or with the mode's name still does.
    return {};
}

}  // namespace

std::optional<host::Intent> intentOf(std::string_view keyword) {
    for (const IppIntent& entry : kIppIntents)
        if (entry.keyword == keyword) return entry.intent;
    return std::nullopt;
}

// A known inkband-mode settles everything at once. Otherwise an ink and a quality are chosen,
// adjusted by the IPP attributes, and moved to the nearest pair the printer class has.
// result.settings is filled only on success, while warnings collect along the way.
SettingsResult resolveSettings(const JobOptions& options) {
    SettingsResult result;
    JobSettings settings{modeinfo::defaultMode(), host::Dither::ErrorDiffusion, host::Intent::Perceptual, {}};
    settings.mediaType = options.mediaType.value_or("");
    // An unknown intent ends with an error, unlike an unknown dither or mode, which only warns.
    if (options.intent) {
        const std::optional<host::Intent> intent = intentOf(*options.intent);
        if (!intent)
            return {std::nullopt,
                    "unknown print-rendering-intent '" + *options.intent +
                        "' (auto, perceptual, relative, relative-bpc, saturation or absolute)",
                    {}};
        settings.intent = *intent;
    }
    if (options.dither) {
        if (const std::optional<host::Dither> dither = host::parseDither(*options.dither))
            settings.dither = *dither;
        else
            result.warnings.push_back("unknown inkband-dither '" + *options.dither +
                                      "' (fs or ordered): printing with fs");
    }
    // Returns before the printer class is looked up, so a named mode works even with a class that
    // has no modes, and the job's ink and quality choices are not consulted.
    if (options.mode) {
        if (const std::optional<modeinfo::ModeInfo> mode = modeinfo::parseMode(*options.mode)) {
            settings.mode = *mode;
            settings.description = mode->name() + " (named by inkband-mode)";
            settings.colorModel = colorModelOf(*mode);
            result.settings = settings;
            return result;
        }
        result.warnings.push_back("unknown inkband-mode '" + *options.mode +
                                  "' (see inkband modes): printing with the job's choices");
    }

    const ppd::PrinterClass* printer =
        options.printerClass ? ppd::findPrinterClass(*options.printerClass) : &ppd::defaultPrinterClass();
    // Only a class number from the PPD can fail here, so printerClass is known to be set when the
    // message reads it.
    if (!printer) {
        result.error = "the PPD names printer class " + std::to_string(*options.printerClass) +
                       ", which has no print modes";
        return result;
    }
    // findInk does not know the printer, so the ink may be one this class lacks; the check of the
    // pair below catches that.
    const ppd::InkChoice* ink = options.ink ? ppd::findInk(*options.ink) : &printer->defaultInk();
    if (!ink) {
        ink = &printer->defaultInk();
        result.warnings.push_back("unknown " + std::string(ppd::kInkOption) + " '" + *options.ink + "': printing with " +
                                  std::string(ink->keyword));
    }
    const ppd::QualityChoice* quality =
        options.quality ? ppd::findQuality(*options.quality) : &printer->defaultQuality();
    if (!quality) {
        quality = &printer->defaultQuality();
        result.warnings.push_back("unknown " + std::string(ppd::kQualityOption) + " '" + *options.quality +
                                  "': printing with " + std::string(quality->keyword));
    }
    // Has to come before print-color-mode, because inkForColourMode looks for an ink that prints
    // at the quality chosen here.
    if (options.printQuality && !options.qualityFromJob)
        quality = qualityForPrintQuality(*options.printQuality, quality);
    if (options.printColorMode && !options.inkFromJob)
        ink = inkForColourMode(*printer, *options.printColorMode, ink, *quality);
    if (!printer->mode(*ink, *quality)) {
        const auto [nearInk, nearQuality] = nearestPair(*printer, ink, quality);
        // Built before ink and quality are replaced, since the text names both the pair asked for
        // and the pair used.
        result.warnings.push_back(printer->modelName() + " has no print mode for " +
                                  choice(ppd::kInkOption, ink->keyword) + " with " +
                                  choice(ppd::kQualityOption, quality->keyword) + ": printing with " +
                                  choice(ppd::kInkOption, nearInk->keyword) + " and " +
                                  choice(ppd::kQualityOption, nearQuality->keyword));
        ink = nearInk;
        quality = nearQuality;
    }
    // Not null here: the pair either passed the check above or came from nearestPair.
    const modeinfo::ModeInfo* mode = printer->mode(*ink, *quality);
    settings.mode = *mode;
    settings.description = mode->name() + " (" + printer->modelName() + ", " + std::string(ink->keyword) + ", " +
                           std::string(quality->keyword) + ")";
    // Taken from the ink actually used, so the calibration lines follow a replaced ink and not the
    // one asked for.
    settings.colorModel = std::string(ink->keyword);
    result.settings = settings;
    return result;
}

}  // namespace inkband::rasterfilter
