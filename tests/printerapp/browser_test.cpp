// The printer application's web pages as a printer owner meets them, in
// headless Chromium: defaults chosen in the pages are what a job without
// options prints with; every page answers with its content and the server
// lives on (no DNS-SD daemon runs for the tests). A PNG of each page is left
// in the test's working folder (browser-pages/) to be looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

#include "appserver.h"
#include "browser.h"
#include "printedpage.h"

namespace inkband::printerapp_test {
namespace {

using browser_test::Browser;
using browser_test::Json;

constexpr const char* kPrinter = "photo";
constexpr const char* kDriver = "inkband_c51";  // six inks, normal and high quality
constexpr PaperCase kA5{"iso_a5_148x210mm", 148, 210};

std::string baseUrl(const AppServer& server) { return "http://127.0.0.1:" + std::to_string(server.port()); }

// Where the pages' pictures are kept: beside the test program's run, not in
// the server's folder that the test removes.
fs::path screenshotFolder() {
    const fs::path folder = fs::current_path() / "browser-pages";
    fs::create_directories(folder);
    return folder;
}

// Sets the fields of the page's form as a person would (a select's option,
// a radio button, a check box) and submits the form; the status of the page
// the form leads to. Fails the test when a field or a value is not offered.
int submitForm(Browser& browser, const std::map<std::string, std::string>& fields) {
    Json values = Json::object();
    for (const auto& [name, value] : fields) values[name] = value;
    const Json unset = browser.evaluate("(() => { const values = " + values.dump() + R"(;
        const missing = [];
        let form = null;
        for (const [name, value] of Object.entries(values)) {
          let found = false;
          for (const field of document.getElementsByName(name)) {
            form = field.form;
            if (field.type === 'radio') { field.checked = field.value === value; found ||= field.checked; }
            else if (field.type === 'checkbox') { field.checked = value === 'on'; found = true; }
            else { field.value = value; found = field.value === value; }
          }
          if (!found) missing.push(name + '=' + value);
        }
        window.formToSubmit = form;
        return missing; })())");
    EXPECT_EQ(unset, Json::array()) << "not offered in the page";
    return browser.navigateBy("window.formToSubmit.requestSubmit()");
}

struct Printed {
    JobEnd end;
    std::string logLine;  // the job's "Print mode" line
    int dpi = 0;          // the resolution at which the page fills the paper
    stream::Page page;
};

// A job of the printable area's picture of `paper`, with no attribute at all.
Printed printWithoutOptions(AppServer& server, const PaperCase& paper, const std::string& name) {
    const fs::path picture = server.dir() / "docs" / (name + ".png");
    drawPrintableArea(picture, paper);
    Printed printed;
    printed.end = server.print(kPrinter, picture, "image/png", name);
    const std::string log = server.log();
    const size_t line = log.find("[Job " + std::to_string(printed.end.id) + "] Print mode");
    if (line != std::string::npos) printed.logLine = log.substr(line, log.find('\n', line) - line);
    const stream::DecodedStream decoded = stream::decodeStream(cups_test::readBytes(server.outputOf(name)));
    if (!decoded.ok() || decoded.pages.size() != 1) return printed;
    printed.page = decoded.pages[0];
    if (const modeinfo::ModeInfo* mode = modeOfJob(log, printed.end.id))
        printed.dpi = resolutionOfPage(printed.page, *mode, paper);
    return printed;
}

// Defaults chosen in a page, and what the log line of a job without options
// then names; each step keeps the defaults of the steps before.
struct DefaultsStep {
    const char* page;
    std::map<std::string, std::string> fields;
    std::vector<std::string> logged;
};

TEST(PrinterAppBrowser, DefaultsChosenInThePagesAreWhatAJobWithoutOptionsPrintsWith) {
    AppServer server;
    server.addPrinter(kPrinter, kDriver);
    Browser browser(server.dir() / "chromium");
    const std::string printer = baseUrl(server) + "/" + kPrinter;
    const DefaultsStep steps[] = {
        {"media",
         {{"ready0-size", kA5.pwg}, {"ready0-type", "photographic-glossy"}},
         {"cmy-light-black-h, Normal)", "perceptual intent", "on photographic-glossy paper"}},
        {"printing",
         {{"print-quality", "high"}, {"print-rendering-intent", "saturation"}},
         {"cmy-light-black-h, High)", "saturation intent", "on photographic-glossy paper"}},
        // The grey inks print at normal quality only.
        {"printing",
         {{"print-quality", "normal"}, {"inkband-ink", "gray-light-black-h10"}},
         {"gray-light-black-h10, Normal)", "saturation intent"}},
    };
    for (const DefaultsStep& step : steps) {
        const std::string job = std::string(step.page) + "-" + step.fields.begin()->second;
        SCOPED_TRACE(job);
        ASSERT_EQ(browser.open(printer + "/" + step.page), 200);
        EXPECT_EQ(submitForm(browser, step.fields), 200);
        EXPECT_NE(browser.text().find("Changes saved."), std::string::npos) << browser.text();
        browser.screenshot(screenshotFolder() / (job + ".png"));

        const Printed printed = printWithoutOptions(server, kA5, job);
        ASSERT_EQ(printed.end.state, "completed") << printed.end.output;
        EXPECT_EQ(printed.end.message.rfind("Job completed.", 0), 0u) << "printed otherwise than asked";
        for (const std::string& words : step.logged)
            EXPECT_NE(printed.logLine.find(words), std::string::npos) << words << " in " << printed.logLine;
        EXPECT_GT(printed.dpi, 0) << "the page does not fill A5: " << printed.logLine;
    }
    EXPECT_TRUE(server.alive()) << server.errors();
    expectNoSanitizerReport(server);
}

// The pages a printer owner opens, and words each must show.
struct PageCase {
    std::string path;
    std::string shows;
};

// Every page linked from the home page and from the pages it links, in the
// order found; pages that change something when opened are left out.
std::vector<std::string> linkedPages(Browser& browser, const std::string& base) {
    std::vector<std::string> found{"/"};
    for (size_t next = 0; next < found.size(); ++next) {
        // (The log file comes whole as 206 Partial Content.)
        const int status = browser.open(base + found[next]);
        EXPECT_TRUE(status == 200 || status == 206) << found[next] << ": " << status;
        const Json links = browser.evaluate(
            "Array.from(document.querySelectorAll('a[href]')).map(a => a.href)"
            ".filter(href => href.startsWith('" + base + "/')).map(href => href.slice(" +
            std::to_string(base.size()) + ").split('#')[0])");
        for (const Json& link : links) {
            const std::string path = link.get<std::string>();
            if (path.ends_with("/delete") || std::ranges::find(found, path) != found.end()) continue;
            found.push_back(path);
        }
    }
    return found;
}

TEST(PrinterAppBrowser, EveryPageAnswersWithItsContentAndTheServerLives) {
    AppServer server;
    server.addPrinter(kPrinter, kDriver);
    Browser browser(server.dir() / "chromium");
    const std::string base = baseUrl(server);
    const std::vector<std::string> linked = linkedPages(browser, base);

    const PageCase pages[] = {
        {"/", "Idle, 0 jobs"},
        {"/addprinter", "Network printers (DNS-SD) not searched"},
        {"/config", "Location"},
        {"/photo", "No jobs in history."},
        {"/photo/config", "Location"},
        {"/photo/jobs", "No jobs in history."},
        {"/photo/media", "Glossy photo paper"},
        {"/photo/printing", "Print Quality"},
        {"/logs", "Download Log File"},
        {"/network", "Hostname"},
        {"/security", "Set Access Password"},
    };
    for (const PageCase& page : pages) {
        SCOPED_TRACE(page.path);
        EXPECT_NE(std::ranges::find(linked, page.path), linked.end()) << "no page links it";
        EXPECT_EQ(browser.open(base + page.path), 200);
        EXPECT_NE(browser.text().find(page.shows), std::string::npos) << browser.text();
        std::string name = page.path == "/" ? "home" : page.path.substr(1);
        std::ranges::replace(name, '/', '-');
        browser.screenshot(screenshotFolder() / (name + ".png"));
        EXPECT_TRUE(server.alive()) << server.errors();
    }
    EXPECT_TRUE(server.alive()) << server.errors();
    expectNoSanitizerReport(server);
}

// Every choice of the pages as its page shows it: [field, value, text].
Json shownChoices(Browser& browser) {
    return browser.evaluate(R"(Array.from(document.querySelectorAll('option, input[type=radio]'))
        .map(e => e.tagName === 'OPTION' ? [e.parentElement.name, e.value, e.textContent]
                                         : [e.name, e.value, e.parentElement.textContent])
        .map(([name, value, text]) => [name, value, text.trim()]))");
}

// A keyword shown as it is, or as PAPPL shows a keyword it has no words for
// (each word capitalised: "Cmy Light Black H10").
bool shownAsKeyword(const std::string& value, const std::string& text) {
    std::string fallback = value;
    for (size_t i = 0; i < fallback.size(); ++i)
        if (i == 0 || fallback[i - 1] == ' ') {
            fallback[i] = char(std::toupper(static_cast<unsigned char>(fallback[i])));
        } else if (fallback[i] == '-' && i + 1 < fallback.size()) {
            fallback[i] = ' ';
        }
    return text == value || (text == fallback && value.find('-') != std::string::npos);
}

TEST(PrinterAppBrowser, ChoicesAndPrintersAreShownInWords) {
    AppServer server;
    server.addPrinter(kPrinter, kDriver);
    Browser browser(server.dir() / "chromium");
    const std::string base = baseUrl(server);

    for (const char* path : {"/photo/printing", "/photo/media", "/addprinter"}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(browser.open(base + path), 200);
        const Json labels = browser.evaluate(
            "Array.from(document.querySelectorAll('th')).map(th => th.textContent.trim())");
        for (const Json& label : labels)
            EXPECT_EQ(label.get<std::string>().find_first_of("-_"), std::string::npos) << "a label " << label;
        for (const Json& choice : shownChoices(browser))
            EXPECT_FALSE(shownAsKeyword(choice[1], choice[2])) << choice.dump();
    }

    // The paper types in the words of the Calibration page.
    ASSERT_EQ(browser.open(base + "/photo/media"), 200);
    const Json media = shownChoices(browser);
    for (const auto& [keyword, words] : {std::pair{"stationery", "Plain paper"},
                                         std::pair{"photographic-matte", "Matte photo paper"},
                                         std::pair{"photographic-glossy", "Glossy photo paper"}})
        EXPECT_NE(std::ranges::find(media, Json::array({"ready0-type", keyword, words})), media.end())
            << keyword << " in " << media.dump();

    // The vendor choices in words, and the printers named by what they print.
    ASSERT_EQ(browser.open(base + "/photo/printing"), 200);
    const std::string printing = browser.text();
    for (const char* words : {"Inks:", "Color rendering:", "Best quality", "Perceptual (photographs)",
                              "Color (cyan, magenta, yellow, light black, H)", "Gray (light black, H; ten planes)"})
        EXPECT_NE(printing.find(words), std::string::npos) << words << " in\n" << printing;
    ASSERT_EQ(browser.open(base + "/addprinter"), 200);
    bool named = false;
    for (const Json& choice : shownChoices(browser))
        if (choice[1] == kDriver) named = choice[2] == "inkband photo printer, five inks (class 51)";
    EXPECT_TRUE(named) << shownChoices(browser).dump();
    EXPECT_NE(browser.text().find("inkband color printer, five inks (class 0)"), std::string::npos);
    expectNoSanitizerReport(server);
}

// The files the printer's device wrote, by name.
std::vector<fs::path> printedFiles(const AppServer& server) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(server.outputDir())) files.push_back(entry.path());
    std::ranges::sort(files);
    return files;
}

TEST(PrinterAppBrowser, PrintTestPagePrintsTheLabelledPageInTheDefaultMode) {
    AppServer server;
    server.addPrinter(kPrinter, kDriver);
    Browser browser(server.dir() / "chromium");
    ASSERT_EQ(browser.open(baseUrl(server) + "/" + kPrinter), 200);
    EXPECT_EQ(browser.navigateBy("document.querySelector('input[type=submit][value=\"Print Test Page\"]').click()"),
              200);
    EXPECT_NE(browser.text().find("Test page printed."), std::string::npos) << browser.text();
    ASSERT_TRUE(server.waitUntilIdle(kPrinter)) << server.log();

    const std::vector<fs::path> files = printedFiles(server);
    ASSERT_EQ(files.size(), 1u) << server.log();
    const std::string log = server.log();
    const modeinfo::ModeInfo* mode = modeOfJob(log, 1);
    ASSERT_NE(mode, nullptr) << log;
    EXPECT_NE(log.find("[Job 1] Print mode " + mode->name() + " (inkband class 51, cmy-light-black-h, Normal)"),
              std::string::npos)
        << log;
    const stream::DecodedStream decoded = stream::decodeStream(cups_test::readBytes(files[0]));
    ASSERT_TRUE(decoded.ok());
    ASSERT_EQ(decoded.pages.size(), 1u);
    // Each ink has its ramp and patch: every plane of the mode carries ink.
    for (const modeinfo::OutputPlane& plane : mode->outputPlanes) {
        const stream::PlaneImage* printed = decoded.pages[0].plane(plane.letter);
        EXPECT_TRUE(printed && printed->inkedBytes > 0) << plane.name;
    }
    // Listed as one page printed.
    browser.open(baseUrl(server) + "/" + kPrinter + "/jobs");
    const Json row = browser.evaluate(
        "Array.from(document.querySelectorAll('tr')).map(tr => Array.from(tr.cells).map(td => td.innerText.trim()))"
        ".find(cells => cells[1] === 'Test Page')");
    ASSERT_TRUE(row.is_array()) << browser.text();
    EXPECT_EQ(row[3], "1") << row;
    browser.screenshot(screenshotFolder() / "test-page-job.png");
    EXPECT_TRUE(server.alive()) << server.errors();
    expectNoSanitizerReport(server);
}

TEST(PrinterAppBrowser, TheJobListSaysWhyAJobWasAborted) {
    AppServer server;
    server.addPrinter(kPrinter, kDriver);
    const fs::path notAnImage = server.dir() / "docs" / "not-an-image.png";
    cups_test::writeFile(notAnImage, "plain words, sent as a PNG\n");
    const JobEnd end = server.print(kPrinter, notAnImage, "image/png", "words");
    ASSERT_EQ(end.state, "aborted") << end.output;
    ASSERT_FALSE(end.message.empty());

    Browser browser(server.dir() / "chromium");
    ASSERT_EQ(browser.open(baseUrl(server) + "/" + kPrinter + "/jobs"), 200);
    const Json row = browser.evaluate(
        "Array.from(document.querySelectorAll('tr')).map(tr => tr.innerText).find(text => text.includes('words'))");
    ASSERT_TRUE(row.is_string()) << browser.text();
    EXPECT_NE(row.get<std::string>().find("Aborted at"), std::string::npos) << row;
    EXPECT_NE(row.get<std::string>().find(end.message), std::string::npos) << row << " without " << end.message;
    browser.screenshot(screenshotFolder() / "aborted-job.png");
    expectNoSanitizerReport(server);
}

}  // namespace
}  // namespace inkband::printerapp_test
