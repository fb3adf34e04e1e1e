// The CUPS filter and the printer application pick the same print mode for
// the same request, and both say so when it is not what was asked for: every
// pair of choices of every printer class, the IPP colour mode and quality
// attributes, and unknown values.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "modechoice.h"
#include "rasterfilter/options.h"

namespace inkband {
namespace {

struct Outcome {
    std::string mode;
    bool warned = false;
};

Outcome throughFilter(const rasterfilter::JobOptions& options) {
    const rasterfilter::SettingsResult result = rasterfilter::resolveSettings(options);
    EXPECT_TRUE(result.settings.has_value()) << result.error;
    if (!result.settings) return {};
    return {result.settings->mode.name(), !result.warnings.empty()};
}

Outcome throughApp(const ppd::PrinterClass& printer, const printerapp::ModeRequest& request) {
    const printerapp::ModeChoice choice = printerapp::chooseMode(printer, request);
    EXPECT_NE(choice.mode, nullptr);
    if (!choice.mode) return {};
    return {choice.mode->name(), !choice.fallback.empty()};
}

void expectSame(const Outcome& filter, const Outcome& app) {
    EXPECT_EQ(filter.mode, app.mode);
    EXPECT_EQ(filter.warned, app.warned);
}

printerapp::IppQuality ippQualityOf(std::string_view keyword) {
    if (keyword == "Draft") return printerapp::IppQuality::Draft;
    if (keyword == "High") return printerapp::IppQuality::High;
    return printerapp::IppQuality::Normal;
}

// Each front end names the pair in its own words: the filter with the PPD's
// choice keywords, the app with IPP keywords (Best is the app's own
// attribute).
TEST(FrontEnds, EveryPairOfEveryClassPicksTheSameMode) {
    for (const ppd::PrinterClass& printer : ppd::printerClasses())
        for (const ppd::InkChoice& ink : ppd::inkChoices())
            for (const ppd::QualityChoice& quality : ppd::qualityChoices()) {
                const bool offered = std::ranges::find(printer.inks(), &ink) != printer.inks().end();
                if (!offered) continue;  // the app offers only the class's inks
                SCOPED_TRACE(printer.modelName() + " " + std::string(ink.keyword) + " " +
                             std::string(quality.keyword));
                rasterfilter::JobOptions filter;
                filter.printerClass = printer.classCode();
                filter.ink = std::string(ink.keyword);
                filter.quality = std::string(quality.keyword);
                filter.inkFromJob = filter.qualityFromJob = true;
                const printerapp::ModeRequest app{ink.printsGrey(), ippQualityOf(quality.keyword),
                                                  printerapp::inkKeyword(ink), quality.keyword == "Best"};
                expectSame(throughFilter(filter), throughApp(printer, app));
            }
}

// The IPP attributes alone: print-color-mode and print-quality.
TEST(FrontEnds, IppColourModeAndQualityPickTheSameMode) {
    struct Request {
        const char* colourMode;
        bool monochrome;
        const char* printQuality;
        printerapp::IppQuality quality;
    };
    constexpr Request kRequests[] = {
        {"color", false, "3", printerapp::IppQuality::Draft},
        {"color", false, "4", printerapp::IppQuality::Normal},
        {"color", false, "5", printerapp::IppQuality::High},
        {"monochrome", true, "3", printerapp::IppQuality::Draft},
        {"monochrome", true, "4", printerapp::IppQuality::Normal},
        {"monochrome", true, "5", printerapp::IppQuality::High},
    };
    for (const ppd::PrinterClass& printer : ppd::printerClasses())
        for (const Request& request : kRequests) {
            SCOPED_TRACE(printer.modelName() + " " + request.colourMode + " quality " + request.printQuality);
            rasterfilter::JobOptions filter;
            filter.printerClass = printer.classCode();
            filter.printColorMode = request.colourMode;
            filter.printQuality = request.printQuality;
            expectSame(throughFilter(filter),
                       throughApp(printer, {request.monochrome, request.quality, std::nullopt, false}));
        }
}

// An ink neither knows: both print the class's default colour ink and warn.
TEST(FrontEnds, AnUnknownInkPrintsTheDefaultAndWarns) {
    for (const ppd::PrinterClass& printer : ppd::printerClasses()) {
        SCOPED_TRACE(printer.modelName());
        rasterfilter::JobOptions filter;
        filter.printerClass = printer.classCode();
        filter.ink = "Purple";
        filter.inkFromJob = true;
        const Outcome filterOutcome = throughFilter(filter);
        EXPECT_TRUE(filterOutcome.warned);
        expectSame(filterOutcome,
                   throughApp(printer, {false, printerapp::IppQuality::Normal, std::string("purple"), false}));
    }
}

}  // namespace
}  // namespace inkband
