// The Calibration page in headless Chromium, as an administrator uses it:
// choose a profile file and a paper, upload, see it in use, and a job on that
// paper prints as the profile says; print the chart, upload its readings,
// see the fit's figures, apply the fit.
#include <gtest/gtest.h>

#include "appserver.h"
#include "browser.h"
#include "calibrationfiles.h"

namespace inkband::printerapp_test {
namespace {

using browser_test::Browser;
using browser_test::Json;

// Drives the upload and button forms of the page by script and checks the outcome in three places:
// the page's text, the inks of a printed red picture and the job's log. Each helper prepares a
// form inside the page, submits it through navigateBy and returns the status of the page that
// follows. The test's steps share one server and one browser page and depend on their order: the
// chart is printed before its patch list is fetched, and readings are uploaded before their fit is
// applied.
constexpr const char* kPrinter = "calibrated";

// Turns each three bytes into four digits, so that binary file content can stand inside a quoted
// JavaScript string; no digit is a quote or a backslash.
std::string base64(const std::string& bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t left = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = 0;
        // Bytes past the end count as zero, which keeps the group at 24 bits; without the uint8_t
        // cast a byte above 127 could be negative and spoil the bits of the others.
        for (size_t j = 0; j < 3; ++j) group = group << 8 | (j < left ? uint8_t(bytes[i + j]) : 0u);
        // `left` bytes need left + 1 digits, the rest is padding: "M" (0x4D) gives the group
        // 0x4D0000, digits 19 and 16, so "TQ==".
        for (size_t j = 0; j < 4; ++j) text += j <= left ? kDigits[(group >> (18 - 6 * j)) & 63] : '=';
    }
    return text;
}

// Chooses `bytes` as the upload form's file (as a person picking `name`)
// and `paper` in its list, and submits the form; the answered page's status.
int uploadInPage(Browser& browser, const std::string& name, const std::string& bytes, const std::string& paper) {
    // A script cannot build a FileList itself, so the file goes through a DataTransfer. `name` and
    // `paper` are pasted in unescaped and must hold no quote or backslash.
    const Json chosen = browser.evaluate("(() => { const bytes = Uint8Array.from(atob('" + base64(bytes) +
                                         "'), c => c.charCodeAt(0));\n"
                                         "const input = document.querySelector('input[type=file][name=file]');\n"
                                         "const files = new DataTransfer();\n"
                                         "files.items.add(new File([bytes], '" + name + "'));\n"
                                         "input.files = files.files;\n"
                                         "const paper = input.form.querySelector('select[name=paper]');\n"
                                         "paper.value = '" + paper + "';\n"
                                         "window.formToSubmit = input.form;\n"
                                         "return [input.files.length, paper.value]; })()");
    // A select set to a value it does not offer reads back as "", so a missing paper shows here.
    EXPECT_EQ(chosen, Json::array({1, paper})) << "the page offers no such file field or paper";
    return browser.navigateBy("window.formToSubmit.requestSubmit()");
}

// Presses the page's button labelled `label` (of the form for `paper`, when
// given); the answered page's status.
int press(Browser& browser, const std::string& label, const std::string& paper = "") {
    // With an empty `paper` the first button with the label is taken. requestSubmit() without an
    // argument does not send the button's own name and value.
    return browser.navigateBy("(() => { for (const button of document.querySelectorAll('input[type=submit]')) {"
                              " const paper = button.form.querySelector('input[name=paper]');"
                              " if (button.value === '" + label + "' && (!'" + paper + "' || (paper && paper.value === '" +
                              paper + "'))) { button.form.requestSubmit(); return true; } }"
                              " throw new Error('no button " + label + "'); })()");
}

TEST(PrinterAppCalibrationBrowser, AProfileAndChartReadingsUploadedInThePageAreWhatJobsPrintWith) {
    AppServer server;
    server.addPrinter(kPrinter, "inkband_c0");
    Browser browser(server.dir() / "chromium");
    const std::string page = "http://127.0.0.1:" + std::to_string(server.port()) + "/" + kPrinter + "/calibration";
    ASSERT_EQ(browser.open(page), 200);
    EXPECT_NE(browser.text().find("Paper\tColor from"), std::string::npos) << browser.text();

    const std::vector<uint8_t> profile = blackOnlyProfile();
    EXPECT_EQ(uploadInPage(browser, "measured.icc", std::string(profile.begin(), profile.end()), "photographic-glossy"),
              200);
    EXPECT_NE(browser.text().find("The ICC profile is in use for this paper."), std::string::npos) << browser.text();
    EXPECT_NE(browser.text().find("Glossy photo paper\tICC profile"), std::string::npos) << browser.text();
    // Red prints with magenta and yellow when no calibration applies; black alone shows that the
    // profile was used.
    EXPECT_EQ(inksOfRed(server, kPrinter, "photographic-glossy", "glossy"), "K");

    ASSERT_EQ(browser.open(page), 200);
    EXPECT_EQ(press(browser, "Print the chart"), 200);
    EXPECT_NE(browser.text().find("The chart is printing"), std::string::npos) << browser.text();
    ASSERT_TRUE(server.waitUntilIdle(kPrinter));
    ASSERT_EQ(browser.open(page), 200);
    // Fetched from within the page, which stays open, so the upload that follows still finds its
    // form.
    const Json targets = browser.evaluate(
        "fetch(document.querySelector('a[href$=\"calibration-chart.ti2\"]').href).then(answer => answer.text())");
    ASSERT_TRUE(targets.is_string());
    EXPECT_EQ(uploadInPage(browser, "chart.ti3", chartReadings(targets.get<std::string>()), "stationery"), 200);
    EXPECT_NE(browser.text().find("held-out patches, the model fitted without them: dE00 median"), std::string::npos)
        << browser.text();
    EXPECT_EQ(press(browser, "Apply the fit", "stationery"), 200);
    EXPECT_NE(browser.text().find("Plain paper\tfitted ink model"), std::string::npos) << browser.text();
    std::string logged;
    // The inks are not compared here; the log line tells which calibration the job used.
    inksOfRed(server, kPrinter, "stationery", "fitted", &logged);
    EXPECT_NE(logged.find("Colour from the calibration for stationery paper (a fitted ink model)"), std::string::npos) << logged;
    EXPECT_TRUE(server.alive()) << server.errors();
}

}  // namespace
}  // namespace inkband::printerapp_test
