// A stock CUPS with a driverless queue: a private cupsd, a queue added with
// `lpadmin -m everywhere` for the printer application's printer, a PDF sent
// with lp. With the application taking PDF, CUPS sends the PDF; without, it
// sends raster. Either way the job prints whole on the application's device,
// with the ink choice saved as the printer's default (a driverless PPD has no
// option that could name it). A job the printer refuses ends canceled at the
// printer in CUPS, with CUPS's message, not "completed".
// The size limits a driverless client reads for each document format are
// the printer's limit of a job.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "appserver.h"
#include "documents.h"
#include "privatecupsd.h"
#include "stream/stream.h"

namespace inkband::printerapp_test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kQueue = "driverless";

struct DriverlessCase {
    const char* name;
    std::vector<std::string> serverOptions;
    bool pdfReachesTheApp;
};

TEST(PrinterAppDriverless, CupsPrintsAPdfThroughAnEverywhereQueue) {
    for (const char* program : {"cupsd", "lpadmin", "lp", "lpstat"})
        if (!cups_test::findProgram(program)) GTEST_SKIP() << program << " is not installed";
    if (geteuid() != 0) GTEST_SKIP() << "cupsd runs its backends as lp only when started as root";
    const DriverlessCase cases[] = {
        {"app takes PDF", {}, true},
        {"CUPS sends raster", {"accept-pdf=no"}, false},
    };
    for (const DriverlessCase& c : cases) {
        SCOPED_TRACE(c.name);
        AppServer app(c.serverOptions);
        app.addPrinter("everywhere", "inkband_c0");
        const cups_test::TempDir dir;
        const fs::path pdf = dir / "document.pdf";
        drawSample("pdfwrite", pdf, 2, 72);
        fs::permissions(pdf, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        cups_test::PrivateCupsd cupsd(dir.path(), kQueue);
        ASSERT_TRUE(cupsd.waitUntilRunning()) << cupsd.log();
        const cups_test::RunResult added =
            cupsd.client({"lpadmin", "-p", kQueue, "-E", "-v", app.printerUri("everywhere"), "-m", "everywhere"});
        ASSERT_EQ(added.exitCode, 0) << cups_test::describe(added) << cupsd.log();
        const fs::path saveInk = dir / "ink-default.test";
        cups_test::writeFile(saveInk, ippRequest("Save the ink", "Set-Printer-Attributes",
                                                 "  GROUP printer-attributes-tag\n"
                                                 "  ATTR keyword inkband-ink-default cmy-light-black\n"
                                                 "  STATUS successful-ok\n"));
        const cups_test::RunResult saved = app.ipptool("everywhere", {}, saveInk);
        ASSERT_EQ(saved.exitCode, 0) << saved.out << saved.err;

        const cups_test::RunResult submitted = cupsd.client({"lp", "-d", kQueue, "-t", "driverless", pdf.string()});
        ASSERT_EQ(submitted.exitCode, 0) << cups_test::describe(submitted);
        const int id = cups_test::jobIdOf(submitted.out, kQueue);
        ASSERT_GT(id, 0) << submitted.out;
        ASSERT_EQ(cupsd.waitForJob(id, 120s), IPP_JSTATE_COMPLETED) << cupsd.jobLog(id);
        ASSERT_TRUE(app.waitUntilIdle("everywhere")) << app.log();

        const std::string log = app.log();
        EXPECT_EQ(log.find("Rendering the PDF document with Ghostscript") != std::string::npos, c.pdfReachesTheApp)
            << log;
        EXPECT_NE(log.find("Completed, job-impressions-completed"), std::string::npos) << log;
        EXPECT_NE(log.find(", cmy-light-black, Normal)"), std::string::npos) << log;
        int streams = 0;
        for (const auto& entry : fs::directory_iterator(app.outputDir())) {
            const stream::DecodedStream decoded = stream::decodeStream(cups_test::readBytes(entry.path()));
            EXPECT_TRUE(decoded.ok()) << decoded.error->describe();
            EXPECT_EQ(decoded.pages.size(), 2u);
            ++streams;
        }
        EXPECT_EQ(streams, 1);
        if (!c.pdfReachesTheApp) continue;

        // Paper the printer does not have: Validate-Job is refused, and CUPS's
        // backend ends the job as canceled at the printer.
        const cups_test::RunResult refused =
            cupsd.client({"lp", "-d", kQueue, "-t", "no such paper", "-o", "media=Custom.100x100mm", pdf.string()});
        ASSERT_EQ(refused.exitCode, 0) << cups_test::describe(refused);
        const int refusedId = cups_test::jobIdOf(refused.out, kQueue);
        ASSERT_GT(refusedId, 0) << refused.out;
        EXPECT_EQ(cupsd.waitForJob(refusedId, 120s), IPP_JSTATE_CANCELED) << cupsd.jobLog(refusedId);
        EXPECT_NE(cupsd.jobLog(refusedId).find("Printer cannot print with supplied options."), std::string::npos)
            << cupsd.jobLog(refusedId);
    }
}

// "0-2147483647" -> 2147483647; 0 for anything else.
long upperBound(const std::string& range) {
    const size_t dash = range.find('-');
    return dash == std::string::npos ? 0 : std::strtol(range.c_str() + dash + 1, nullptr, 10);
}

TEST(PrinterAppDriverless, FormatSizeLimitsAreTheJobSizeLimit) {
    AppServer app;
    app.addPrinter("limits", "inkband_c0");
    const std::string job = app.printerAttribute("limits", "job-k-octets-supported");
    EXPECT_GT(upperBound(job), 0) << job;
    for (const char* format : {"jpeg-k-octets-supported", "pdf-k-octets-supported"})
        EXPECT_EQ(app.printerAttribute("limits", format), job) << format;
}

}  // namespace
}  // namespace inkband::printerapp_test
