#include "options.h"

#include <cups/cups.h>
#include <cups/ppd.h>

#include "catalog.h"

namespace inkband::rasterfilter {
namespace {

// Filters still read the PPD through libcups's PPD interface, which CUPS
// marks deprecated.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

std::optional<std::string> readPpd(const char* path, int count, cups_option_t* list, JobOptions& options) {
    ppd_file_t* ppd = ppdOpenFile(path);
    if (!ppd) {
        int line = 0;
        const ppd_status_t status = ppdLastError(&line);
        return "cannot read the PPD file " + std::string(path) + ": " + ppdErrorString(status) + " (line " +
               std::to_string(line) + ")";
    }
    ppdMarkDefaults(ppd);
    cupsMarkOptions(ppd, count, list);
    options.printerClass = ppd->model_number;
    if (const ppd_choice_t* choice = ppdFindMarkedChoice(ppd, std::string(ppd::kInkOption).c_str()))
        options.ink = choice->choice;
    if (const ppd_choice_t* choice = ppdFindMarkedChoice(ppd, std::string(ppd::kQualityOption).c_str()))
        options.quality = choice->choice;
    ppdClose(ppd);
    return std::nullopt;
}

#pragma GCC diagnostic pop

std::optional<std::string> lookUp(const char* name, int count, cups_option_t* list) {
    if (const char* value = cupsGetOption(name, count, list)) return std::string(value);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> readJobOptions(const char* optionsText, const char* ppdPath, JobOptions& options) {
    cups_option_t* list = nullptr;
    const int count = cupsParseOptions(optionsText ? optionsText : "", 0, &list);
    std::optional<std::string> error;
    if (ppdPath && *ppdPath) {
        error = readPpd(ppdPath, count, list, options);
    } else {
        options.ink = lookUp(std::string(ppd::kInkOption).c_str(), count, list);
        options.quality = lookUp(std::string(ppd::kQualityOption).c_str(), count, list);
    }
    options.mode = lookUp("inkband-mode", count, list);
    options.dither = lookUp("inkband-dither", count, list);
    cupsFreeOptions(count, list);
    return error;
}

SettingsResult resolveSettings(const JobOptions& options) {
    JobSettings settings{modeinfo::defaultMode(), host::Dither::ErrorDiffusion, {}};
    if (options.dither) {
        const std::optional<host::Dither> dither = host::parseDither(*options.dither);
        if (!dither) return {std::nullopt, "unknown inkband-dither '" + *options.dither + "' (fs or ordered)"};
        settings.dither = *dither;
    }
    if (options.mode) {
        const std::optional<modeinfo::ModeInfo> mode = modeinfo::parseMode(*options.mode);
        if (!mode) return {std::nullopt, "unknown inkband-mode '" + *options.mode + "'"};
        settings.mode = *mode;
        settings.description = mode->name() + " (named by inkband-mode)";
        return {settings, {}};
    }

    const ppd::PrinterClass* printer =
        options.printerClass ? ppd::findPrinterClass(*options.printerClass) : &ppd::defaultPrinterClass();
    if (!printer) return {std::nullopt, "the PPD names printer class " + std::to_string(*options.printerClass) +
                                            ", which has no print modes"};
    const ppd::InkChoice* ink = options.ink ? ppd::findInk(*options.ink) : &printer->defaultInk();
    if (!ink) return {std::nullopt, "unknown " + std::string(ppd::kInkOption) + " '" + *options.ink + "'"};
    const ppd::QualityChoice* quality =
        options.quality ? ppd::findQuality(*options.quality) : &printer->defaultQuality();
    if (!quality)
        return {std::nullopt, "unknown " + std::string(ppd::kQualityOption) + " '" + *options.quality + "'"};
    const modeinfo::ModeInfo* mode = printer->mode(*ink, *quality);
    if (!mode)
        return {std::nullopt, printer->modelName() + " has no print mode for " + std::string(ppd::kInkOption) + "=" +
                                  std::string(ink->keyword) + " with " + std::string(ppd::kQualityOption) + "=" +
                                  std::string(quality->keyword)};
    settings.mode = *mode;
    settings.description = mode->name() + " (" + printer->modelName() + ", " + std::string(ink->keyword) + ", " +
                           std::string(quality->keyword) + ")";
    return {settings, {}};
}

}  // namespace inkband::rasterfilter
