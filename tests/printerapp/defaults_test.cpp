// The printer's defaults are what a job without the attribute prints with:
// the web page shows the resolution a job really prints at, and defaults
// saved by Set-Printer-Attributes (the web page saves them the same way)
// reach the job, the vendor ones too; requested-attributes "all" lists
// every attribute of the printer, the vendor ones among them.
#include <gtest/gtest.h>

#include "appserver.h"
#include "documents.h"
#include "printedpage.h"

namespace inkband::printerapp_test {
namespace {

constexpr const char* kPrinter = "defaults";

struct Printed {
    const modeinfo::ModeInfo* mode = nullptr;
    int dpi = 0;
    std::string logLine;  // the job's "Print mode" line
    stream::Page page;
};

// A job of the printable area's picture on A4, with no attribute but the
// paper.
Printed printWithoutOptions(AppServer& server, const std::string& name) {
    const fs::path picture = server.dir() / "docs" / "a4.png";
    // Red corners: greys print with black alone, so only a colour shows
    // whether a job printed with the colour inks.
    if (!fs::exists(picture)) drawPrintableArea(picture, kA4, "1 0 0 setrgbcolor");
    const JobEnd end = server.print(kPrinter, picture, "image/png", name, {});
    EXPECT_EQ(end.state, "completed") << end.output;
    Printed printed;
    const stream::DecodedStream decoded = stream::decodeStream(cups_test::readBytes(server.outputOf(name)));
    if (!decoded.ok() || decoded.pages.size() != 1) {
        ADD_FAILURE() << "no page for " << name;
        return printed;
    }
    printed.page = decoded.pages[0];
    const std::string log = server.log();
    printed.mode = modeOfJob(log, end.id);
    const size_t line = log.find("[Job " + std::to_string(end.id) + "] Print mode");
    if (line != std::string::npos) printed.logLine = log.substr(line, log.find('\n', line) - line);
    if (printed.mode) printed.dpi = resolutionOfPage(printed.page, *printed.mode, kA4);
    return printed;
}

std::string webPage(const AppServer& server, const std::string& path) {
    return cups_test::run({"curl", "-s", "http://127.0.0.1:" + std::to_string(server.port()) + path}).out;
}

// One request of an ipptool test file, run against the printer.
cups_test::RunResult request(AppServer& server, const std::string& name, const std::string& operation,
                             const std::string& body) {
    const fs::path file = server.dir() / "docs" / (operation + ".test");
    cups_test::writeFile(file, ippRequest(name, operation, body));
    return server.ipptool(kPrinter, {}, file);
}

bool inked(const stream::Page& page, uint8_t letter) {
    const stream::PlaneImage* plane = page.plane(letter);
    return plane && plane->inkedBytes > 0;
}

TEST(PrinterAppDefaults, SavedDefaultsAreWhatJobsWithoutThemPrintWith) {
    AppServer server;
    server.addPrinter(kPrinter, "inkband_c0");

    // As set up: the page names the resolution a plain job prints at.
    const Printed plain = printWithoutOptions(server, "plain");
    ASSERT_NE(plain.mode, nullptr) << server.log();
    EXPECT_NE(webPage(server, std::string("/") + kPrinter + "/printing")
                  .find("<option value=\"" + std::to_string(plain.dpi) + "dpi\" selected>"),
              std::string::npos)
        << plain.dpi;
    EXPECT_TRUE(inked(plain.page, 'M')) << plain.logLine;
    EXPECT_NE(plain.logLine.find("perceptual intent"), std::string::npos) << plain.logLine;

    const cups_test::RunResult saved = request(server, "Save defaults", "Set-Printer-Attributes",
                                               "  GROUP printer-attributes-tag\n"
                                               "  ATTR keyword inkband-ink-default gray\n"
                                               "  ATTR keyword print-rendering-intent-default saturation\n"
                                               "  ATTR resolution printer-resolution-default 300dpi\n"
                                               "  STATUS successful-ok\n");
    ASSERT_EQ(saved.exitCode, 0) << saved.out << saved.err;

    const Printed withDefaults = printWithoutOptions(server, "with-defaults");
    ASSERT_NE(withDefaults.mode, nullptr) << server.log();
    EXPECT_EQ(withDefaults.dpi, 300);
    EXPECT_NE(withDefaults.logLine.find(", gray, "), std::string::npos) << withDefaults.logLine;
    EXPECT_NE(withDefaults.logLine.find("saturation intent"), std::string::npos) << withDefaults.logLine;
    for (const uint8_t colour : {'C', 'M', 'Y'}) EXPECT_FALSE(inked(withDefaults.page, colour)) << colour;
    EXPECT_TRUE(inked(withDefaults.page, 'K'));
    EXPECT_NE(webPage(server, std::string("/") + kPrinter + "/printing").find("<option value=\"300dpi\" selected>"),
              std::string::npos);
}

TEST(PrinterAppDefaults, AllListsTheVendorAttributes) {
    AppServer server;
    server.addPrinter(kPrinter, "inkband_c51");
    // As clients ask: "all" beside a name.
    const cups_test::RunResult listed = request(server, "Get every attribute", "Get-Printer-Attributes",
                                                "  ATTR keyword requested-attributes all,media-col-database\n"
                                                "  STATUS successful-ok\n"
                                                "  EXPECT inkband-ink-supported WITH-VALUE cmy-light-black-h\n"
                                                "  EXPECT inkband-ink-default\n"
                                                "  EXPECT inkband-best-quality-supported\n"
                                                "  EXPECT print-rendering-intent-supported WITH-VALUE saturation\n"
                                                "  EXPECT print-rendering-intent-default\n"
                                                "  EXPECT media-col-database\n"
                                                "  EXPECT printer-name\n");
    EXPECT_EQ(listed.exitCode, 0) << listed.out << listed.err;
}

}  // namespace
}  // namespace inkband::printerapp_test
