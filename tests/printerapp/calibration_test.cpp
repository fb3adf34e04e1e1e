// A printer's calibration through its Calibration page, as an administrator
// gives it: a profile or an ink model per paper type changes how that paper
// prints (a decoded patch shows it), survives a restart and can be removed;
// a chart's readings are fitted, shown and applied; what is not a
// calibration is refused with a message and nothing changes; the profiles
// printer-icc-profiles lists are fetchable ICC profiles.
#include <gtest/gtest.h>

#include <algorithm>

#include "appserver.h"
#include "calibrationfiles.h"
#include "documents.h"
#include "stream/stream.h"

namespace inkband::printerapp_test {
namespace {

constexpr const char* kPrinter = "calibrated";

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    cups_test::writeFile(path, std::string(bytes.begin(), bytes.end()));
}

class PrinterAppCalibration : public ::testing::Test {
protected:
    void SetUp() override { server_.addPrinter(kPrinter, "inkband_c0"); }
    // A black-only profile for any paper, a fitted model for plain paper.
    void giveAnyAProfileAndPlainAModel() {
        writeBytes(blackOnly_, blackOnlyProfile());
        const fs::path model = server_.dir() / "docs" / "model.json";
        cups_test::writeFile(model, R"({"illuminant": "D50", "paper": [95, 0, -2]})");
        ASSERT_EQ(CalibrationPage::banner(page_.post("upload", "any", blackOnly_)),
                  "The ICC profile is in use for this paper.");
        ASSERT_EQ(CalibrationPage::banner(page_.post("upload", "stationery", model)),
                  "The ink model is in use for this paper.");
    }
    AppServer server_;
    CalibrationPage page_{server_, kPrinter};
    const fs::path blackOnly_ = server_.dir() / "docs" / "black-only.icc";
};

TEST_F(PrinterAppCalibration, AProfilePrintsItsPaperAsItSaysUntilRemovedAndSurvivesARestart) {
    const fs::path profile = server_.dir() / "docs" / "black-only.icc";
    writeBytes(profile, blackOnlyProfile());
    EXPECT_EQ(inksOfRed(server_, kPrinter, "photographic-glossy", "before"), "MY");

    EXPECT_EQ(CalibrationPage::banner(page_.post("upload", "photographic-glossy", profile)),
              "The ICC profile is in use for this paper.");
    std::string logged;
    EXPECT_EQ(inksOfRed(server_, kPrinter, "photographic-glossy", "glossy", &logged), "K");
    EXPECT_NE(logged.find("Colour from the calibration for photographic-glossy paper (an ICC profile)"), std::string::npos) << logged;
    // A grey job's mode has one plane: the four-channel profile is left
    // out, and the job says so.
    const JobEnd grey = server_.print(kPrinter, server_.dir() / "docs" / "red.png", "image/png", "grey",
                                      {"ATTR keyword print-color-mode monochrome",
                                       "ATTR collection media-col { MEMBER keyword media-type photographic-glossy }"});
    EXPECT_EQ(grey.state, "completed") << grey.output;
    EXPECT_NE(grey.message.find("the calibration for photographic-glossy paper does not fit mode"), std::string::npos)
        << grey.message;
    // Other papers keep the built-in model.
    EXPECT_EQ(inksOfRed(server_, kPrinter, "stationery", "plain"), "MY");
    // What printer-icc-profiles publishes for the paper is the profile itself.
    EXPECT_EQ(page_.download(page_.url("icc/photographic-glossy.icc")), cups_test::readBytes(profile));

    server_.restart();
    EXPECT_EQ(inksOfRed(server_, kPrinter, "photographic-glossy", "after-restart"), "K");

    EXPECT_EQ(CalibrationPage::banner(page_.post("remove", "photographic-glossy")),
              "Removed: this paper prints as before its calibration.");
    EXPECT_EQ(inksOfRed(server_, kPrinter, "photographic-glossy", "removed"), "MY");
    EXPECT_EQ(CalibrationPage::banner(page_.post("remove", "photographic-glossy")),
              "There was no calibration to remove.");
    EXPECT_TRUE(server_.alive()) << server_.errors();
}

TEST_F(PrinterAppCalibration, AnyPaperServesTheTypesWithoutTheirOwn) {
    ASSERT_NO_FATAL_FAILURE(giveAnyAProfileAndPlainAModel());
    EXPECT_EQ(inksOfRed(server_, kPrinter, "photographic-matte", "matte"), "K");
    // Its own calibration before the one for any paper.
    std::string logged;
    EXPECT_NE(inksOfRed(server_, kPrinter, "stationery", "plain", &logged), "K");
    EXPECT_NE(logged.find("Colour from the calibration for stationery paper (a fitted ink model)"), std::string::npos) << logged;
}

// The files of a deleted printer's calibrations go with it; another
// printer's stay.
TEST_F(PrinterAppCalibration, ADeletedPrintersCalibrationsLeaveWithIt) {
    constexpr const char* kOther = "kept";
    server_.addPrinter(kOther, "inkband_c0");
    CalibrationPage other{server_, kOther};
    ASSERT_NO_FATAL_FAILURE(giveAnyAProfileAndPlainAModel());
    ASSERT_EQ(CalibrationPage::banner(other.post("upload", "any", blackOnly_)), "The ICC profile is in use for this paper.");
    const auto filesOf = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(server_.dir() / "calibration"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = filesOf();
    ASSERT_EQ(before.size(), 3u);

    const cups_test::RunResult deleted = server_.app({"delete", "-d", kPrinter});
    ASSERT_EQ(deleted.exitCode, 0) << cups_test::describe(deleted);
    const std::vector<std::string> after = filesOf();
    ASSERT_EQ(after.size(), 1u) << ::testing::PrintToString(after);
    EXPECT_NE(std::find(before.begin(), before.end(), after[0]), before.end());
    EXPECT_NE(CalibrationPage::banner(other.post("remove", "any")).find("Removed"), std::string::npos);
}

// Files that are no calibration, and forms that are not the page's own:
// refused with a message, nothing kept.
struct RefusedCase {
    const char* name;
    std::string content;  // the uploaded file; "" for no file
    std::string paper;
    std::string token;    // "" for the page's own
    std::string message;  // in the banner
};

TEST_F(PrinterAppCalibration, WhatIsNoCalibrationIsRefusedWithAMessage) {
    const std::vector<uint8_t> rgb = threeChannelProfile();
    const RefusedCase cases[] = {
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0", 10), "stationery", "", "is neither an ICC profile"},
        {"three-channels", std::string(rgb.begin(), rgb.end()), "stationery", "",
         "the profile fits none of this printer's print modes"},
        {"bad-json", R"({"paper": [95, 0)", "stationery", "", "the ink model cannot be read"},
        {"prose", "Dear printer, please print nicer colours.\n", "stationery", "", "is neither an ICC profile"},
        {"no-patches", "CTI3\nBEGIN_DATA_FORMAT\nCMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
                       "BEGIN_DATA\n0 0 0 0 95 0 -3\nEND_DATA\n",
         "stationery", "", "the readings cannot be used for c0-a0-b0-d0-l10"},
        {"empty", "", "stationery", "", "No file was received"},
        {"unknown-paper", R"({"paper": [95, 0, 0]})", "cardboard", "", "Choose a paper type."},
        {"forged-token", R"({"paper": [95, 0, 0]})", "stationery", "0123456789abcdef", "Invalid form submission."},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file;
        if (!c.content.empty()) {
            file = server_.dir() / "docs" / c.name;
            cups_test::writeFile(file, c.content);
        }
        const std::string answer = page_.post("upload", c.paper, file, c.token);
        EXPECT_NE(CalibrationPage::banner(answer).find(c.message), std::string::npos) << CalibrationPage::banner(answer);
    }
    EXPECT_EQ(page_.get().find("ICC profile ("), std::string::npos);
    EXPECT_EQ(page_.get().find("fitted ink model</td>"), std::string::npos);
    EXPECT_EQ(inksOfRed(server_, kPrinter, "stationery", "after"), "MY");
    EXPECT_TRUE(server_.alive()) << server_.errors();
}

TEST_F(PrinterAppCalibration, ChartReadingsAreFittedShownAndAppliedOrDiscarded) {
    EXPECT_NE(CalibrationPage::banner(page_.post("chart", "")).find("The chart is printing"), std::string::npos);
    ASSERT_TRUE(server_.waitUntilIdle(kPrinter));
    const std::vector<uint8_t> targets = page_.download(page_.url("calibration-chart.ti2"));
    ASSERT_FALSE(targets.empty()) << "no patch list";
    const stream::DecodedStream chart =
        stream::decodeStream(cups_test::readBytes(server_.outputOf("Calibration chart")));
    ASSERT_TRUE(chart.ok());
    EXPECT_GE(chart.pages.size(), 1u);

    const fs::path readings = server_.dir() / "docs" / "chart.ti3";
    cups_test::writeFile(readings, chartReadings(std::string(targets.begin(), targets.end())));
    const std::string fitted = page_.post("upload", "photographic-matte", readings);
    EXPECT_NE(CalibrationPage::banner(fitted).find("The readings are fitted"), std::string::npos)
        << CalibrationPage::banner(fitted);
    for (const char* figure : {"held-out patches, the model fitted without them: dE00 median",
                               "held-out patches inside sRGB printed through the color table (relative colorimetric): "
                               "dE00 median"})
        EXPECT_NE(fitted.find(figure), std::string::npos) << figure;
    // Not used before it is applied.
    EXPECT_EQ(fitted.find("fitted ink model</td>"), std::string::npos);
    EXPECT_EQ(CalibrationPage::banner(page_.post("apply", "photographic-matte")),
              "The fitted ink model is in use for this paper.");
    EXPECT_NE(page_.get().find("<td>Matte photo paper</td><td>fitted ink model</td>"), std::string::npos);
    std::string logged;
    inksOfRed(server_, kPrinter, "photographic-matte", "fitted", &logged);
    EXPECT_NE(logged.find("Colour from the calibration for photographic-matte paper (a fitted ink model)"), std::string::npos)
        << logged;

    // A second fit, discarded, leaves the first in use.
    page_.post("upload", "photographic-matte", readings);
    EXPECT_EQ(CalibrationPage::banner(page_.post("discard", "photographic-matte")), "The fit is discarded.");
    EXPECT_EQ(page_.get().find("A fit of readings waits"), std::string::npos);
    EXPECT_EQ(CalibrationPage::banner(page_.post("apply", "photographic-matte")), "There is no fit to apply.");
    EXPECT_NE(page_.get().find("<td>Matte photo paper</td><td>fitted ink model</td>"), std::string::npos);

    // The model, a fit left waiting and the chart's patch list go with the
    // printer.
    page_.post("upload", "stationery", readings);
    ASSERT_EQ(server_.app({"delete", "-d", kPrinter}).exitCode, 0);
    EXPECT_TRUE(fs::is_empty(server_.dir() / "calibration"));
}

// A changed model is a changed table: jobs never print with the table of the
// model before.
TEST_F(PrinterAppCalibration, ReplacingAModelChangesWhatPrints) {
    const auto printWith = [&](const std::string& name, const std::string& json) {
        const fs::path model = server_.dir() / "docs" / (name + ".json");
        cups_test::writeFile(model, json);
        EXPECT_EQ(CalibrationPage::banner(page_.post("upload", "stationery", model)),
                  "The ink model is in use for this paper.");
        inksOfRed(server_, kPrinter, "stationery", name);
        return cups_test::readBytes(server_.outputOf(name));
    };
    const std::vector<uint8_t> first = printWith("pale-magenta", R"({"illuminant": "D50", "inks": {"M": [70, 40, -5]}})");
    const std::vector<uint8_t> second = printWith("deep-magenta", R"({"illuminant": "D50", "inks": {"M": [40, 75, -5]}})");
    inksOfRed(server_, kPrinter, "photographic-glossy", "built-in");
    const std::vector<uint8_t> builtIn = cups_test::readBytes(server_.outputOf("built-in"));
    EXPECT_NE(first, second);
    EXPECT_NE(first, builtIn);
    EXPECT_NE(second, builtIn);
}

// What applications soft-proof with: a profile per paper type, each at a URL
// of the client's host that answers with an ICC output profile of the
// printer's inks.
TEST_F(PrinterAppCalibration, PrinterIccProfilesListsAFetchableProfilePerPaper) {
    const fs::path file = server_.dir() / "docs" / "icc-profiles.test";
    cups_test::writeFile(file, ippRequest("printer-icc-profiles", "Get-Printer-Attributes",
                                          "  ATTR keyword requested-attributes printer-icc-profiles\n"
                                          "  STATUS successful-ok\n"
                                          "  EXPECT printer-icc-profiles OF-TYPE collection COUNT 4\n"
                                          "  DISPLAY printer-icc-profiles\n"));
    const cups_test::RunResult listed = server_.ipptool(kPrinter, {"-v"}, file);
    ASSERT_EQ(listed.exitCode, 0) << listed.out << listed.err;
    for (const char* name : {"Plain paper", "Matte photo paper", "Glossy photo paper", "Any other paper"})
        EXPECT_NE(listed.out.find(std::string("profile-name=") + name), std::string::npos) << name << listed.out;
    const std::string marker = "profile-url=";
    std::vector<std::string> urls;
    for (size_t at = listed.out.find(marker); at != std::string::npos; at = listed.out.find(marker, at + 1)) {
        const size_t start = at + marker.size();
        urls.push_back(listed.out.substr(start, listed.out.find_first_of(" },\n", start) - start));
    }
    ASSERT_EQ(urls.size(), 4u) << listed.out;
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        EXPECT_EQ(url.rfind("http://localhost:" + std::to_string(server_.port()) + "/" + kPrinter + "/icc/", 0), 0u);
        EXPECT_TRUE(isCmykOutputProfile(page_.download(url)));
    }
}

}  // namespace
}  // namespace inkband::printerapp_test
