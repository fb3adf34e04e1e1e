// The print mode a job's attributes pick in every printer class: always a
// mode of the class, the wanted pair where the class has it, else the
// nearest pair, said in the fallback text.
#include <gtest/gtest.h>

#include <algorithm>

#include "modechoice.h"

namespace inkband::printerapp {
namespace {

TEST(ModeChoice, InkKeywordsAreIppKeywords) {
    const std::pair<const char*, const char*> cases[] = {
        {"CMYK", "cmyk"},
        {"Gray", "gray"},
        {"CMYLightBlack", "cmy-light-black"},
        {"CMYKLightBlack", "cmyk-light-black"},
        {"CMYLightBlackH", "cmy-light-black-h"},
        {"CMYLightBlackH10", "cmy-light-black-h10"},
        {"GrayLightBlackH10", "gray-light-black-h10"},
    };
    for (const auto& [ppdKeyword, ippKeyword] : cases) EXPECT_EQ(inkKeyword(*ppd::findInk(ppdKeyword)), ippKeyword);
}

// The grey choices are exactly the modes that print greyscale: the K-only
// set and the ten-plane set on level table set 2.
TEST(ModeChoice, GreyChoicesHoldTheGreyModes) {
    for (const ppd::PrinterClass& printer : ppd::printerClasses())
        for (const ppd::InkChoice* ink : printer.inks())
            for (const ppd::QualityChoice* quality : printer.qualities())
                for (const modeinfo::ModeInfo* mode : printer.modesFor(*ink, *quality)) {
                    EXPECT_EQ(mode->printsGrey(), ink->printsGrey()) << mode->name() << " in " << ink->keyword;
                    EXPECT_EQ(mode->printsGrey(), mode->inkSet == 2 || (mode->inkSet == 6 && mode->levelTableSet == 2))
                        << mode->name();
                }
    for (const modeinfo::ModeInfo& mode : modeinfo::usableModes())
        if (mode.inkSet == 6) {
            EXPECT_EQ(mode.printsGrey(), mode.selectorD == 1) << mode.name();
        }
}

const char* wantedQuality(IppQuality quality, bool best) {
    if (best) return "Best";
    return quality == IppQuality::Draft ? "Draft" : quality == IppQuality::High ? "High" : "Normal";
}

TEST(ModeChoice, EveryRequestGetsAModeOfTheClassAndExactPairsNeedNoFallback) {
    const IppQuality qualities[] = {IppQuality::Draft, IppQuality::Normal, IppQuality::High};
    for (const ppd::PrinterClass& printer : ppd::printerClasses())
        for (const bool monochrome : {false, true})
            for (const IppQuality quality : qualities)
                for (const bool best : {false, true}) {
                    SCOPED_TRACE(printer.modelName());
                    const ModeChoice choice = chooseMode(printer, {monochrome, quality, std::nullopt, best});
                    ASSERT_NE(choice.mode, nullptr);
                    EXPECT_EQ(choice.mode->classCode, printer.classCode());
                    EXPECT_EQ(choice.mode, printer.mode(*choice.ink, *choice.quality));
                    // The wanted quality, and grey for monochrome where the class
                    // has both kinds of ink.
                    const bool hasGrey =
                        std::ranges::any_of(printer.inks(), [](auto* ink) { return ink->printsGrey(); });
                    const bool hasColour =
                        std::ranges::any_of(printer.inks(), [](auto* ink) { return !ink->printsGrey(); });
                    const bool greyWanted = hasGrey && hasColour ? monochrome : !hasColour;
                    const bool exact = choice.quality == ppd::findQuality(wantedQuality(quality, best)) &&
                                       choice.ink->printsGrey() == greyWanted;
                    EXPECT_EQ(choice.fallback.empty(), exact) << choice.fallback;
                    // No quality fallback turns a colour job grey.
                    if (hasColour && !monochrome) {
                        EXPECT_FALSE(choice.ink->printsGrey()) << choice.fallback;
                    }
                }
}

TEST(ModeChoice, NamedInksWinAndUnknownOnesAreSaid) {
    const ppd::PrinterClass& printer = *ppd::findPrinterClass(0);
    for (const ppd::InkChoice* ink : printer.inks()) {
        const ModeChoice choice = chooseMode(printer, {true, IppQuality::Normal, inkKeyword(*ink), false});
        EXPECT_EQ(choice.ink, ink);
    }
    const ModeChoice unknown = chooseMode(printer, {false, IppQuality::Normal, std::string("purple"), false});
    EXPECT_NE(unknown.fallback.find("unknown inkband-ink 'purple'"), std::string::npos) << unknown.fallback;
}

}  // namespace
}  // namespace inkband::printerapp
