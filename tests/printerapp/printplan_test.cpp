// The resolution every job prints at: for every class, paper, quality and
// colour, a resolution at which the chosen mode prints the paper, the
// highest one up to the wanted, and a note exactly when it is not the wanted.
#include <gtest/gtest.h>

#include <algorithm>

#include "printplan.h"

namespace inkband::printerapp {
namespace {

const std::vector<Paper> kPapers = {{"iso_a4_210x297mm", 210},    {"iso_a3_297x420mm", 297},
                                    {"na_letter_8.5x11in", 215.9}, {"na_legal_8.5x14in", 215.9},
                                    {"iso_a5_148x210mm", 148},    {"na_index-4x6_4x6in", 101.6}};
constexpr IppQuality kQualities[] = {IppQuality::Draft, IppQuality::Normal, IppQuality::High};

TEST(PrintPlan, EveryJobGetsTheHighestResolutionUpToTheWantedThatFits) {
    for (const ppd::PrinterClass& printer : ppd::printerClasses()) {
        const std::vector<int> offered = offeredResolutions(printer, kPapers);
        ASSERT_FALSE(offered.empty()) << printer.modelName();
        for (const Paper& paper : kPapers)
            for (const IppQuality quality : kQualities)
                for (const bool monochrome : {false, true}) {
                    SCOPED_TRACE(printer.modelName() + " " + paper.name + " quality " +
                                 std::to_string(int(quality)) + (monochrome ? " grey" : " colour"));
                    const int wanted = qualityResolution(quality);
                    const PrintPlan plan = planPrint(printer, {monochrome, quality, std::nullopt, false}, paper, wanted);
                    EXPECT_TRUE(paperFits(*plan.choice.mode, paper, plan.dpi));
                    EXPECT_LE(plan.dpi, wanted);
                    EXPECT_NE(std::ranges::find(offered, plan.dpi), offered.end());
                    for (const int higher : offered)
                        if (higher > plan.dpi && higher <= wanted) {
                            EXPECT_FALSE(paperFits(*plan.choice.mode, paper, higher)) << higher;
                        }
                    EXPECT_EQ(plan.resolutionNote.empty(), plan.dpi == wanted) << plan.resolutionNote;
                }
    }
}

TEST(PrintPlan, HighOnA4InAFourBitModeFallsBackTo600AndSaysWhy) {
    const ppd::PrinterClass& printer = *ppd::findPrinterClass(18);
    const PrintPlan a4 = planPrint(printer, {false, IppQuality::High, std::nullopt, false}, kPapers[0], 1200);
    EXPECT_EQ(a4.dpi, 600);
    EXPECT_NE(a4.resolutionNote.find("printing at 600 dpi instead of 1200 dpi: iso_a4_210x297mm at 1200 dpi is too wide"),
              std::string::npos)
        << a4.resolutionNote;
    const PrintPlan a5 = planPrint(printer, {false, IppQuality::High, std::nullopt, false}, kPapers[4], 1200);
    EXPECT_EQ(a5.dpi, 1200);
    EXPECT_EQ(a5.resolutionNote, "");
}

// A job without options prints at the default resolution on the default
// paper: never one it cannot print there.
TEST(PrintPlan, DefaultResolutionIsTheDefaultQualitysThatFitsTheDefaultPaper) {
    for (const ppd::PrinterClass& printer : ppd::printerClasses()) {
        SCOPED_TRACE(printer.modelName());
        const int dpi = defaultResolution(printer, kPapers[0]);
        const bool high = printer.defaultQuality().keyword == "High";
        EXPECT_EQ(dpi, 600);  // Normal's, or High's fitted to A4
        const ModeRequest request{false, high ? IppQuality::High : IppQuality::Normal, std::nullopt, false};
        EXPECT_TRUE(paperFits(*chooseMode(printer, request).mode, kPapers[0], dpi));
    }
}

}  // namespace
}  // namespace inkband::printerapp
