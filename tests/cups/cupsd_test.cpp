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

#include "catalog.h"
#include "fixture.h"
#include "raster.h"
#include "serverbin.h"

namespace inkband::cups_test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kQueue = "inkband";

class PrivateCupsd {
public:
    explicit PrivateCupsd(const fs::path& root) : root_(root), socket_(root / "cups.sock") {
        // cupsd runs filters as lp: lp must reach the server folder.
        fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        for (const char* dir : {"etc", "sbin", "spool", "spool/tmp", "cache", "state", "log", "out"})
            fs::create_directories(root / dir);
        // A copy of cupsd: a security profile that the system may attach to
        // /usr/sbin/cupsd (AppArmor's keeps it to the system's folders) does
        // not apply to the test's scheduler.
        const fs::path cupsd = root / "sbin/cupsd";
        fs::copy_file(*findProgram("cupsd"), cupsd);
        fs::permissions(cupsd, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
        makeServerBin(root / "serverbin");
        writeFile(root / "etc/cups-files.conf",
                  "ServerRoot " + (root / "etc").string() + "\n"
                  "ServerBin " + (root / "serverbin").string() + "\n"
                  "RequestRoot " + (root / "spool").string() + "\n"
                  "TempDir " + (root / "spool/tmp").string() + "\n"
                  "CacheDir " + (root / "cache").string() + "\n"
                  "StateDir " + (root / "state").string() + "\n"
                  "ErrorLog " + (root / "log/error_log").string() + "\n"
                  "AccessLog " + (root / "log/access_log").string() + "\n"
                  "PageLog " + (root / "log/page_log").string() + "\n"
                  "FileDevice Yes\n"
                  "User lp\n"
                  "Group lp\n"
                  "SystemGroup root\n");
        writeFile(root / "etc/cupsd.conf",
                  "Listen " + socket_.string() + "\n"
                  "LogLevel debug\n"
                  "ErrorPolicy abort-job\n"
                  "Browsing No\n"
                  "WebInterface No\n"
                  "DefaultShared No\n"
                  "PreserveJobHistory Yes\n"
                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
        RunOptions options;
        options.env["CUPS_SERVERROOT"] = (root / "etc").string();
        daemon_ = std::make_unique<Process>(
            std::vector<std::string>{cupsd.string(), "-f", "-c", (root / "etc/cupsd.conf").string(),
                                     "-s", (root / "etc/cups-files.conf").string()},
            options);
    }

    ~PrivateCupsd() {
        kill(daemon_->pid(), SIGTERM);
        daemon_->wait(10s);
    }

    // Waits until the scheduler answers on its socket.
    bool waitUntilRunning() {
        return waitFor(
            [&] {
                return fs::exists(socket_) &&
                       client({"lpstat", "-r"}).out.find("scheduler is running") != std::string::npos;
            },
            20s);
    }

    // A client command against this scheduler.
    RunResult client(const std::vector<std::string>& args) const {
        RunOptions options;
        options.env["CUPS_SERVER"] = socket_.string();
        options.env["HOME"] = root_.string();  // no client.conf of the user's
        options.timeout = 30s;
        std::vector<std::string> argv{findProgram(args[0])->string()};
        argv.insert(argv.end(), args.begin() + 1, args.end());
        return run(argv, options);
    }

    // The state of a job, through IPP.
    ipp_jstate_t jobState(int id) const {
        http_t* http = httpConnect2(socket_.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
        if (!http) return IPP_JSTATE_PENDING;
        cups_job_t* jobs = nullptr;
        const int count = cupsGetJobs2(http, &jobs, kQueue, 0, CUPS_WHICHJOBS_ALL);
        ipp_jstate_t state = IPP_JSTATE_PENDING;
        for (int i = 0; i < count; ++i)
            if (jobs[i].id == id) state = jobs[i].state;
        cupsFreeJobs(count, jobs);
        httpClose(http);
        return state;
    }

    // Waits for the job to end; its state then.
    ipp_jstate_t waitForJob(int id, std::chrono::seconds limit) const {
        ipp_jstate_t state = IPP_JSTATE_PENDING;
        waitFor(
            [&] {
                state = jobState(id);
                return state >= IPP_JSTATE_CANCELED;
            },
            limit);
        return state;
    }

    std::string log() const {
        std::error_code error;
        return fs::exists(root_ / "log/error_log", error) ? readFile(root_ / "log/error_log") : "(no log)";
    }

    // The scheduler's log lines of one job.
    std::string jobLog(int id) const {
        std::string lines;
        std::istringstream in(log());
        const std::string tag = "[Job " + std::to_string(id) + "] ";
        for (std::string line; std::getline(in, line);)
            if (line.find(tag) != std::string::npos) lines += line + "\n";
        return lines;
    }

private:
    fs::path root_, socket_;
    std::unique_ptr<Process> daemon_;
};

// lp's "request id is inkband-7 (1 file(s))" -> 7.
int jobIdOf(const std::string& lpOutput) {
    const std::string prefix = std::string(kQueue) + "-";
    const size_t at = lpOutput.find(prefix);
    if (at == std::string::npos) return -1;
    int id = 0;
    size_t digits = 0;
    for (size_t i = at + prefix.size(); i < lpOutput.size() && std::isdigit(static_cast<unsigned char>(lpOutput[i]));
         ++i, ++digits)
        id = id * 10 + (lpOutput[i] - '0');
    return digits ? id : -1;
}

TEST(PrivateScheduler, PrintsThePdfThroughTheQueue) {
    for (const char* program : {"cupsd", "lpadmin", "lp", "lpstat", "gs"})
        if (!findProgram(program)) GTEST_SKIP() << program << " is not installed";
    if (geteuid() != 0) GTEST_SKIP() << "cupsd runs its filters as lp only when started as root";
    ASSERT_NE(getpwnam("lp"), nullptr) << "no user lp";

    const TempDir dir;
    writeFile(dir / "fixture.pdf", fixturePdf());
    fs::permissions(dir / "fixture.pdf", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    PrivateCupsd cupsd(dir.path());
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
        const int id = jobIdOf(submitted.out);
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
