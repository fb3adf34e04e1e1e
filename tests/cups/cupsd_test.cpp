// End to end through a private scheduler: a cupsd of the test's own on a Unix
// socket under a temporary folder (its own configuration, spool, logs and
// server folder with the filter installed), a queue added by lpadmin with the
// generated PPD and a file: device, the test's PDF submitted with lp. The test
// waits for each job to end, within a time limit and with the scheduler's log
// at hand, and decodes the file the job printed to.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <sstream>
#include <thread>

#include "ppdcatalog/catalog.h"
#include "fixture.h"
#include "privatecupsd.h"
#include "raster.h"
#include "serverbin.h"

namespace inkband::cups_test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kQueue = "inkband";

TEST(PrivateScheduler, PrintsThePdfThroughTheQueue) {
    for (const char* program : {"cupsd", "lpadmin", "lp", "lpstat", "gs"})
        if (!findProgram(program)) GTEST_SKIP() << program << " is not installed";
    if (geteuid() != 0) GTEST_SKIP() << "cupsd runs its filters as lp only when started as root";
    ASSERT_NE(getpwnam("lp"), nullptr) << "no user lp";

    const TempDir dir;
    writeFile(dir / "fixture.pdf", fixturePdf());
    fs::permissions(dir / "fixture.pdf", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    PrivateCupsd cupsd(dir.path(), kQueue);
    ASSERT_TRUE(cupsd.waitUntilRunning()) << cupsd.log();

    const fs::path output = dir / "out/job.prn";
    const fs::path ppdFile = fs::path(INKBAND_PPD_DIR) / ppd::defaultPrinterClass().fileName();
    const RunResult added = cupsd.client({"lpadmin", "-p", kQueue, "-E", "-v", "file://" + output.string(), "-P",
                                          ppdFile.string(), "-o", "printer-error-policy=abort-job"});
    ASSERT_EQ(added.exitCode, 0) << describe(added) << cupsd.log();

    struct Job {
        std::string name;
        std::vector<std::string> options;  // lp -o values
        std::string mode;
    };
    const Job jobs[] = {
        {"PPD defaults", {}, "c0-a0-b0-d0-l10"},
        {"grey draft", {"ColorModel=Gray", "cupsPrintQuality=Draft"}, "c0-a0-b0-d1-l15"},
    };
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.name);
        fs::remove(output);
        std::vector<std::string> lp{"lp", "-d", kQueue, "-t", job.name};
        for (const std::string& option : job.options) lp.insert(lp.end(), {"-o", option});
        lp.push_back((dir / "fixture.pdf").string());
        const RunResult submitted = cupsd.client(lp);
        ASSERT_EQ(submitted.exitCode, 0) << describe(submitted);
        const int id = jobIdOf(submitted.out, kQueue);
        ASSERT_GT(id, 0) << submitted.out;

        const ipp_jstate_t state = cupsd.waitForJob(id, 90s);
        const std::string log = cupsd.jobLog(id);
        ASSERT_EQ(state, IPP_JSTATE_COMPLETED) << "job " << id << " in state " << ippEnumString("job-state", state)
                                               << "; its log:\n" << log;
        // The scheduler logs the filter's lines without their INFO: prefix,
        // and its errors at level E.
        EXPECT_NE(log.find("] Print mode " + job.mode + " "), std::string::npos) << log;
        EXPECT_NE(log.find("] PAGE: 3 1"), std::string::npos) << log;
        EXPECT_EQ(("\n" + log).find("\nE ["), std::string::npos) << log;

        ASSERT_TRUE(fs::exists(output)) << log;
        const modeinfo::ModeInfo mode = *modeinfo::parseMode(job.mode);
        const std::string problems = compareWithFixture(decode(readFile(output)), mode, fixtureInk(mode),
                                                        ppd::kDefaultResolution, ppd::marginPoints());
        EXPECT_EQ(problems, "");
    }
}

}  // namespace
}  // namespace inkband::cups_test
