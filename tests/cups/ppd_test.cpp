// The printers of the PPD files against the mode table, and the generated
// files as CUPS reads them: libcups's own PPD parser, its raster header
// interpreter, and cupstestppd.
#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <string>

#include "ppdcatalog/catalog.h"
#include "host/pages/pagewidth.h"
#include "support.h"

// The PPD interface of libcups is deprecated but is what filters and tests of
// PPD files have.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace inkband::ppd {
namespace {

using cups_test::fs::path;

// Compares what reaches the paper: ink set, level table set, and levels and bits of each plane.
// Planes are compared by position, so the same planes in another order count as different. The
// size check comes first because the loop indexes both lists with one counter. Class and level
// code are left out, so two modes with different names can still be equal here.
bool samePlanes(const modeinfo::ModeInfo& a, const modeinfo::ModeInfo& b) {
    if (a.inkSet != b.inkSet || a.levelTableSet != b.levelTableSet ||
        a.sourcePlanes.size() != b.sourcePlanes.size())
        return false;
    for (size_t i = 0; i < a.sourcePlanes.size(); ++i)
        if (a.sourcePlanes[i].levels != b.sourcePlanes[i].levels || a.sourcePlanes[i].bits != b.sourcePlanes[i].bits)
            return false;
    return true;
}

// The first ink choice, in the class's own order, that accepts the mode; null when none does,
// which callers must check before dereferencing.
const InkChoice* inkOf(const PrinterClass& printer, const modeinfo::ModeInfo& mode) {
    for (const InkChoice* ink : printer.inks())
        if (ink->selects(mode)) return ink;
    return nullptr;
}

// Matches on the level code alone, so the ink plays no part in finding a quality; null when the
// class offers no quality of that code.
const QualityChoice* qualityOf(const PrinterClass& printer, int levelCode) {
    for (const QualityChoice* quality : printer.qualities())
        if (quality->levelCode == levelCode) return quality;
    return nullptr;
}

// Every usable mode is printed by the choices of its class, ink set and
// level code, with exactly its planes (modes that a pair of choices
// collapses into one print alike).
TEST(PpdCatalog, EveryUsableModeIsReachableWithItsOwnPlanes) {
    // Counts the pairs of choices that print at least one mode, for comparison with the number of
    // usable modes at the end.
    size_t pairs = 0;
    for (const PrinterClass& printer : printerClasses())
        for (const InkChoice* ink : printer.inks())
            for (const QualityChoice* quality : printer.qualities()) {
                // An empty list is a pair the class cannot print. The loop body then does not run,
                // so front() is not called on an empty list. Comparing each mode with the first is
                // enough, since equality of planes carries over from one mode to the next.
                const auto modes = printer.modesFor(*ink, *quality);
                pairs += !modes.empty();
                for (const modeinfo::ModeInfo* mode : modes)
                    EXPECT_TRUE(samePlanes(*mode, *modes.front())) << mode->name() << " vs " << modes.front()->name();
            }
    std::set<int> classes;
    // The loop above went from choices to modes; this one goes from each mode back to its choices,
    // so a mode that no pair selects is found too.
    for (const modeinfo::ModeInfo& mode : modeinfo::usableModes()) {
        classes.insert(mode.classCode);
        const PrinterClass* printer = findPrinterClass(mode.classCode);
        // Fatal, as are the two assertions below, because the lines after them dereference what
        // was looked up.
        ASSERT_NE(printer, nullptr) << mode.name();
        const InkChoice* ink = inkOf(*printer, mode);
        const QualityChoice* quality = qualityOf(*printer, mode.levelCode);
        ASSERT_TRUE(ink && quality) << mode.name();
        // The pair may answer with another mode than the one it was derived from. That is accepted
        // as long as the planes agree and the answer stands no later in the table.
        const modeinfo::ModeInfo* chosen = printer->mode(*ink, *quality);
        ASSERT_NE(chosen, nullptr) << mode.name();
        EXPECT_TRUE(samePlanes(*chosen, mode)) << mode.name() << " is printed as " << chosen->name();
        EXPECT_LE(chosen->rowIndex, mode.rowIndex) << "the first mode in table order is chosen";
    }
    // Each class code of a usable mode was found above, so equal sizes mean that the catalog holds
    // no further class without a usable mode.
    EXPECT_EQ(printerClasses().size(), classes.size());
    // A fixed number on purpose: a mode table that gains or loses a class has to be acknowledged
    // here.
    EXPECT_EQ(classes.size(), 20u);
    // Strictly fewer pairs than modes: at least one pair must stand for several modes, otherwise
    // the comparison of planes in the first loop would have had nothing to compare.
    EXPECT_LT(pairs, modeinfo::usableModes().size());
}

// Pins the catalog's answers for a few classes as literal text. The order of the keywords counts
// as well, and the default need not be the first: class 0 lists Draft first but defaults to
// Normal, and class 7 lists Gray first but defaults to CMYLightBlack.
TEST(PpdCatalog, ChoicesAndDefaultsOfKnownClasses) {
    struct Case {
        int classCode;
        std::string inks, qualities;  // keywords joined by spaces
        std::string defaultInk, defaultQuality;
        std::string defaultMode;
    };
    const Case cases[] = {
        {0, "CMYK Gray CMYLightBlack CMYKLightBlack", "Draft Normal High", "CMYK", "Normal", "c0-a0-b0-d0-l10"},
        // Colour by default wherever the class has it.
        {7, "Gray CMYLightBlack CMYKLightBlack", "Normal High", "CMYLightBlack", "Normal", "c7-a0-b1-d0-l10"},
        {8, "Gray CMYKLightBlack", "Normal High", "CMYKLightBlack", "Normal", "c8-a0-b0-d0-l10"},
        {18, "CMYLightBlack", "High", "CMYLightBlack", "High", "c18-a0-b0-d0-l5"},
        // The ten-plane modes on level table set 2 print grey.
        {41, "CMYLightBlackH GrayLightBlackH10", "High", "CMYLightBlackH", "High", "c41-a0-b0-d0-l5"},
        {51, "CMYLightBlackH CMYLightBlackH10 GrayLightBlackH10", "Normal High Best", "CMYLightBlackH", "Normal",
         "c51-a0-b0-d0-l10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classCode);
        const PrinterClass* printer = findPrinterClass(c.classCode);
        ASSERT_NE(printer, nullptr);
        // Puts the space before every keyword except the first, so the result has no trailing
        // space and can be compared directly with the literals above.
        const auto join = [](std::string& list, std::string_view keyword) {
            if (!list.empty()) list += ' ';
            list += keyword;
        };
        std::string inks, qualities;
        for (const InkChoice* ink : printer->inks()) join(inks, ink->keyword);
        for (const QualityChoice* q : printer->qualities()) join(qualities, q->keyword);
        EXPECT_EQ(inks, c.inks);
        EXPECT_EQ(qualities, c.qualities);
        EXPECT_EQ(printer->defaultInk().keyword, c.defaultInk);
        EXPECT_EQ(printer->defaultQuality().keyword, c.defaultQuality);
        const modeinfo::ModeInfo* mode = printer->mode(printer->defaultInk(), printer->defaultQuality());
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(mode->name(), c.defaultMode);
    }
    // Lookups outside the catalog: a code without a class and an unknown keyword give null, and
    // the case of an ink keyword does not matter, as both spellings lead to the same entry.
    EXPECT_EQ(findPrinterClass(1), nullptr);
    EXPECT_EQ(findInk("cmyk"), findInk("CMYK"));
    EXPECT_EQ(findQuality("nope"), nullptr);
}

// The raster the renderer is asked for: the planes' own depth only where the
// renderer's halftone is the plane (class 0 draft: CMYK and K at 1 bit).
TEST(PpdCatalog, RasterRequestFollowsThePlanes) {
    // The request depends on class and quality only, so the cases name no ink. What a grey ink
    // changes about it is checked on the raster header further down.
    struct Case {
        int classCode;
        std::string quality;
        int colourSpace, bits;
    };
    const Case cases[] = {
        {0, "Draft", CUPS_CSPACE_CMYK, 1},
        {0, "Normal", CUPS_CSPACE_RGB, 8},  // 2-bit planes of 3 levels
        {0, "High", CUPS_CSPACE_RGB, 8},
        {51, "Best", CUPS_CSPACE_RGB, 8},
        {7, "Normal", CUPS_CSPACE_RGB, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.classCode) + " " + c.quality);
        // Both lookups are dereferenced directly, so each row above must name an existing class
        // and an existing quality keyword.
        const RasterRequest raster = findPrinterClass(c.classCode)->rasterFor(*findQuality(c.quality));
        EXPECT_EQ(raster.colourSpace, c.colourSpace);
        EXPECT_EQ(raster.bits, c.bits);
    }
}

// ---- The generated files -------------------------------------------------------

class PpdFile : public ::testing::TestWithParam<int> {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use printer_ and
    // ppd_ without checking them.
    void SetUp() override {
        printer_ = findPrinterClass(GetParam());
        ASSERT_NE(printer_, nullptr);
        file_ = path(INKBAND_PPD_DIR) / printer_->fileName();
        ppd_ = ppdOpenFile(file_.c_str());
        ASSERT_NE(ppd_, nullptr) << file_ << ": " << ppdErrorString(ppdLastError(nullptr));
    }
    // Runs even after SetUp has failed, when ppd_ may still be null.
    void TearDown() override {
        if (ppd_) ppdClose(ppd_);
    }

    // The option's keywords in file order. A missing option gives an empty list, not a failure, so
    // the caller's comparison with the expected list reports it. The copy to std::string is there
    // because libcups wants a terminated string and a string_view need not be one.
    std::vector<std::string> choices(std::string_view option) const {
        std::vector<std::string> keywords;
        const ppd_option_t* found = ppdFindOption(ppd_, std::string(option).c_str());
        if (!found) return keywords;
        for (int i = 0; i < found->num_choices; ++i) keywords.emplace_back(found->choices[i].choice);
        return keywords;
    }

    // Points to the catalog's entry and is not freed here; ppd_ is owned by the fixture and closed
    // in TearDown.
    const PrinterClass* printer_ = nullptr;
    path file_;
    ppd_file_t* ppd_ = nullptr;
};

TEST_P(PpdFile, DescribesItsPrinterClass) {
    EXPECT_EQ(ppd_->model_number, printer_->classCode());
    // With start position 0, rfind can match only at the beginning, so this is a prefix test: the
    // nickname may go on after the model name.
    EXPECT_EQ(std::string(ppd_->nickname).rfind(printer_->modelName(), 0), 0u);
    EXPECT_TRUE(ppd_->color_device);

    // The PPD must offer the catalog's keywords in the catalog's order, with none added or left
    // out.
    std::vector<std::string> inks, qualities;
    for (const InkChoice* ink : printer_->inks()) inks.emplace_back(ink->keyword);
    for (const QualityChoice* quality : printer_->qualities()) qualities.emplace_back(quality->keyword);
    EXPECT_EQ(choices(kInkOption), inks);
    EXPECT_EQ(choices(kQualityOption), qualities);
    EXPECT_EQ(choices("Resolution"), (std::vector<std::string>{"300dpi", "600dpi", "1200dpi"}));
    // The paper types by the printer application's media-type keywords, each
    // put in the raster's MediaType, where the filter reads it.
    EXPECT_EQ(choices("MediaType"),
              (std::vector<std::string>{"stationery", "photographic-matte", "photographic-glossy"}));
    // A missing option has already failed the comparison above; the condition only keeps the null
    // pointer from being used. The code of choice "stationery", for example, must contain
    // "/MediaType(stationery)".
    if (const ppd_option_t* types = ppdFindOption(ppd_, "MediaType")) {
        EXPECT_STREQ(types->defchoice, "stationery");
        for (int i = 0; i < types->num_choices; ++i)
            EXPECT_NE(std::string(types->choices[i].code).find("/MediaType(" + std::string(types->choices[i].choice) + ")"),
                      std::string::npos)
                << types->choices[i].code;
    }

    // The filter line has its four fields and names the filter.
    const ppd_attr_t* filter = ppdFindAttr(ppd_, "cupsFilter2", nullptr);
    ASSERT_NE(filter, nullptr);
    std::istringstream fields(filter->value);
    std::string source, destination, cost, program, extra;
    fields >> source >> destination >> cost >> program;
    EXPECT_EQ(source, "application/vnd.cups-raster");
    EXPECT_EQ(destination, "printer/inkband");
    EXPECT_EQ(cost, "100");
    EXPECT_EQ(program, "rastertoinkband");
    // Reading a fifth word must fail, which shows that the line ends after the program's name.
    EXPECT_FALSE(fields >> extra);
}

TEST_P(PpdFile, PageSizesHaveTheirImageableAreas) {
    const double margin = marginPoints();
    const std::vector<PageSize> sizes = pageSizes();
    // Equal counts, together with finding every catalog size by name below, leave no room for a
    // page size that only the PPD knows.
    ASSERT_EQ(ppd_->num_sizes, static_cast<int>(sizes.size()));
    for (const PageSize& size : sizes) {
        SCOPED_TRACE(size.keyword);
        const ppd_size_t* found = ppdPageSize(ppd_, size.keyword.c_str());
        ASSERT_NE(found, nullptr);
        EXPECT_FLOAT_EQ(found->width, static_cast<float>(size.widthPt));
        EXPECT_FLOAT_EQ(found->length, static_cast<float>(size.heightPt));
        // The PPD measures the imageable area from the lower left corner of the sheet, so right
        // and top are the page's dimensions less the margin, not the widths of margins.
        EXPECT_NEAR(found->left, margin, 0.01);
        EXPECT_NEAR(found->bottom, margin, 0.01);
        EXPECT_NEAR(found->right, size.widthPt - margin, 0.01);
        EXPECT_NEAR(found->top, size.heightPt - margin, 0.01);
    }
    // ppdPageSize() with a null name returns the marked size, so the defaults must be marked
    // before it is asked.
    ppdMarkDefaults(ppd_);
    const ppd_size_t* marked = ppdPageSize(ppd_, nullptr);
    ASSERT_NE(marked, nullptr);
    EXPECT_STREQ(marked->name, "A4");
}

// Every pair of choices: no conflict exactly when a mode prints it, and the
// raster header CUPS builds from the PPD asks for the colour space and depth
// the filter expects.
TEST_P(PpdFile, ChoicePairsConflictUnlessAModePrintsThem) {
    ppdMarkDefaults(ppd_);
    EXPECT_EQ(ppdConflicts(ppd_), 0) << "defaults conflict";
    for (const InkChoice* ink : printer_->inks())
        for (const QualityChoice* quality : printer_->qualities()) {
            SCOPED_TRACE(std::string(ink->keyword) + " / " + std::string(quality->keyword));
            // Starts each pair from the defaults, so that no choice of the previous pair stays
            // marked. Resolution and page size are then fixed, which makes the header's numbers
            // known: Letter is 612 by 792 points. Letter at 600 dpi must also fit every mode, or a
            // conflict over page width would be taken for one between ink and quality.
            ppdMarkDefaults(ppd_);
            ppdMarkOption(ppd_, "ColorModel", std::string(ink->keyword).c_str());
            ppdMarkOption(ppd_, "cupsPrintQuality", std::string(quality->keyword).c_str());
            ppdMarkOption(ppd_, "Resolution", "600dpi");
            ppdMarkOption(ppd_, "PageSize", "Letter");
            const bool printable = printer_->mode(*ink, *quality) != nullptr;
            // Checks both directions: a printable pair must not conflict, and an unprintable one
            // must.
            EXPECT_EQ(ppdConflicts(ppd_) == 0, printable);
            if (!printable) continue;

            cups_page_header2_t header;
            // Passes no options, so the header is built from the choices marked above.
            ASSERT_EQ(cupsRasterInterpretPPD(&header, ppd_, 0, nullptr, nullptr), 0) << cupsRasterErrorString();
            const RasterRequest raster = printer_->rasterFor(*quality);
            // Grey is made by the filter from RGB, in linear light.
            EXPECT_EQ(header.cupsColorSpace,
                      ink->printsGrey() ? CUPS_CSPACE_RGB : static_cast<cups_cspace_t>(raster.colourSpace));
            // In class 0 at Draft the catalog's request is CMYK at 1 bit, but a grey ink at the
            // same quality must still get RGB at 8 bits.
            EXPECT_EQ(header.cupsBitsPerColor, ink->printsGrey() ? 8u : static_cast<unsigned>(raster.bits));
            EXPECT_EQ(header.cupsColorOrder, CUPS_ORDER_CHUNKED);
            EXPECT_EQ(header.HWResolution[0], 600u);
            EXPECT_EQ(header.HWResolution[1], 600u);
            EXPECT_EQ(header.PageSize[0], 612u);
            EXPECT_EQ(header.PageSize[1], 792u);
            EXPECT_NEAR(header.cupsImagingBBox[0], marginPoints(), 0.01);
            EXPECT_NEAR(header.cupsImagingBBox[3], 792 - marginPoints(), 0.01);
        }
}

// Page sizes a pair's mode cannot carry at a resolution conflict, and only
// those (A4 at 1200 dpi in 4-bit planes; A3 at 1200 dpi in 2-bit ones fits).
TEST_P(PpdFile, PageSizesTooWideForAModeConflict) {
    // Counts the combinations of this class that do not fit, to be checked against its plane
    // depths after the loops.
    size_t refused = 0;
    for (const PageSize& size : pageSizes())
        for (const int dpi : kResolutions)
            for (const InkChoice* ink : printer_->inks())
                for (const QualityChoice* quality : printer_->qualities()) {
                    const modeinfo::ModeInfo* mode = printer_->mode(*ink, *quality);
                    // A pair without a mode conflicts at any page size, which would hide what is
                    // tested here.
                    if (!mode) continue;
                    SCOPED_TRACE(size.keyword + " " + std::to_string(dpi) + " " + mode->name());
                    ppdMarkDefaults(ppd_);
                    ppdMarkOption(ppd_, "PageSize", size.keyword.c_str());
                    ppdMarkOption(ppd_, "Resolution", (std::to_string(dpi) + "dpi").c_str());
                    ppdMarkOption(ppd_, "ColorModel", std::string(ink->keyword).c_str());
                    ppdMarkOption(ppd_, "cupsPrintQuality", std::string(quality->keyword).c_str());
                    const bool fits = pageFits(*mode, size, dpi);
                    EXPECT_EQ(ppdConflicts(ppd_) == 0, fits);
                    refused += fits ? 0 : 1;
                    // These two expectations do not rely on pageFits() alone. Otherwise the PPD
                    // and pageFits() could agree on a wrong limit and still pass.
                    if (size.keyword == "A4" && dpi == 1200) {
                        EXPECT_EQ(fits, host::deepestPlaneBits(*mode) < 4);
                    }
                    if (size.keyword == "A3" && dpi <= 600) {
                        EXPECT_TRUE(fits);
                    }
                }
    // A class refuses some page size exactly when it has a mode with a 4-bit plane. This looks at
    // all usable modes while the loops saw only the one chosen per pair; the two agree because
    // modes of one pair share their planes.
    const bool hasFourBits = std::ranges::any_of(modeinfo::usableModes(), [&](const modeinfo::ModeInfo& mode) {
        return mode.classCode == printer_->classCode() && host::deepestPlaneBits(mode) == 4;
    });
    EXPECT_EQ(refused > 0, hasFourBits);
}

// One test parameter per catalog class, so a class added there is tested without a change here.
std::vector<int> allClasses() {
    std::vector<int> codes;
    for (const PrinterClass& printer : printerClasses()) codes.push_back(printer.classCode());
    return codes;
}

INSTANTIATE_TEST_SUITE_P(Classes, PpdFile, ::testing::ValuesIn(allClasses()),
                         [](const ::testing::TestParamInfo<int>& param) {
                             // Class 7 becomes "c7", which ends the test's full name and can be
                             // used in a filter.
                             std::string name = std::to_string(param.param);
                             return name.insert(0, 1, 'c');
                         });

// cupstestppd passes every file with every warning turned on; its file checks
// look at a root folder where the filter is installed as CUPS would find it.
TEST(PpdFiles, PassCupstestppd) {
    const auto cupstestppd = cups_test::findProgram("cupstestppd");
    if (!cupstestppd) GTEST_SKIP() << "cupstestppd is not installed";
    const cups_test::TempDir root;
    const path filterDir = root / "usr/lib/cups/filter";
    cups_test::fs::create_directories(filterDir);
    cups_test::fs::copy_file(INKBAND_FILTER, filterDir / "rastertoinkband");

    // One run checks all files. -W all reports problems as warnings, and these leave the exit
    // status at success, so the output has to be searched as well.
    std::vector<std::string> args{cupstestppd->string(), "-W", "all", "-R", root.path().string()};
    for (const PrinterClass& printer : printerClasses())
        args.push_back((path(INKBAND_PPD_DIR) / printer.fileName()).string());
    const cups_test::RunResult result = cups_test::run(args);
    EXPECT_EQ(result.exitCode, 0) << result.out << cups_test::describe(result);
    size_t passed = 0;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        // Counting the passes shows that each file was really looked at, which an exit status of 0
        // alone would not.
        passed += line.ends_with(": PASS");
        EXPECT_EQ(line.find("WARN"), std::string::npos) << line;
        EXPECT_EQ(line.find("FAIL"), std::string::npos) << line;
    }
    EXPECT_EQ(passed, printerClasses().size()) << result.out;
}

}  // namespace
}  // namespace inkband::ppd
