// The printer application's web pages as a printer owner meets them, in
// headless Chromium: defaults chosen in the pages are what a job without
// options prints with; every page answers with its content and the server
// lives on (no DNS-SD daemon runs for the tests). A PNG of each page is left
// in the test's working folder (browser-pages/) to be looked at.
#include <gtest/gtest.h>

#include <algorithm>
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
        EXPECT_EQ(browser.open(base + found[next]), 200) << found[next];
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
}

}  // namespace
}  // namespace inkband::printerapp_test
