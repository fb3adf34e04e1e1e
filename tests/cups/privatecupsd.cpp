/*
 * Runs a cupsd of its own below one root folder and talks to it over a Unix socket there. The
 * constructor lays out folders, program copy and configuration, then starts the daemon;
 * waitUntilRunning() has to succeed before clients or job queries can expect an answer. Commands
 * go through client(), while job states are polled over IPP for one queue. The logs are read
 * straight from the root folder, so they can be had even when the scheduler does not answer.
 */
#include "privatecupsd.h"

#include <signal.h>

#include <cctype>
#include <sstream>

#include "serverbin.h"

namespace inkband::cups_test {

using namespace std::chrono_literals;

// The order matters: cupsd reads its configuration and uses its folders as soon as it starts, so
// the process comes last. cupsd must be installed, as the result of its lookup is dereferenced.
PrivateCupsd::PrivateCupsd(const fs::path& root, std::string queue)
    : root_(root), socket_(root / "cups.sock"), queue_(std::move(queue)) {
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
              // Debug logging writes megabytes per job: never rotated, so a
              // job's lines stay in one file however busy the machine is.
              "MaxLogSize 0\n"
              "ErrorPolicy abort-job\n"
              "Browsing No\n"
              "WebInterface No\n"
              "DefaultShared No\n"
              "PreserveJobHistory Yes\n"
              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
              "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    RunOptions options;
    options.env["CUPS_SERVERROOT"] = (root / "etc").string();
    // -f keeps cupsd in the foreground, so the process started here is the scheduler itself and
    // its pid is the one the destructor signals.
    daemon_ = std::make_unique<Process>(
        std::vector<std::string>{cupsd.string(), "-f", "-c", (root / "etc/cupsd.conf").string(),
                                 "-s", (root / "etc/cups-files.conf").string()},
        options);
}

// How long a scheduler may take to start: only a hang takes that long, on a
// machine however busy.
constexpr auto kStartLimit = 120s;

PrivateCupsd::~PrivateCupsd() {
    kill(daemon_->pid(), SIGTERM);
    daemon_->wait(10s);
}

// The socket's existence is tested first, which saves starting lpstat while nothing can answer.
// The file alone is not enough: lpstat must also report a running scheduler.
bool PrivateCupsd::waitUntilRunning() {
    return waitFor(
        [&] {
            return fs::exists(socket_) &&
                   client({"lpstat", "-r"}).out.find("scheduler is running") != std::string::npos;
        },
        kStartLimit);
}

// args[0] is a program name to look up, so args must not be empty; the rest is passed on
// unchanged.
RunResult PrivateCupsd::client(const std::vector<std::string>& args) const {
    RunOptions options;
    options.env["CUPS_SERVER"] = socket_.string();
    options.env["HOME"] = root_.string();  // no client.conf of the user's
    options.timeout = 30s;
    std::vector<std::string> argv{findProgram(args[0])->string()};
    argv.insert(argv.end(), args.begin() + 1, args.end());
    return run(argv, options);
}

// Pending also stands for "not known": no connection, a failed request, or an id that is not in
// this queue. A caller that polls therefore simply goes on waiting.
ipp_jstate_t PrivateCupsd::jobState(int id) const {
    http_t* http = httpConnect2(socket_.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    if (!http) return IPP_JSTATE_PENDING;
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(http, &jobs, queue_.c_str(), 0, CUPS_WHICHJOBS_ALL);
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    for (int i = 0; i < count; ++i)
        if (jobs[i].id == id) state = jobs[i].state;
    cupsFreeJobs(count, jobs);
    httpClose(http);
    return state;
}

ipp_jstate_t PrivateCupsd::waitForJob(int id, std::chrono::seconds limit) const {
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    waitFor(
        [&] {
            state = jobState(id);
            // IPP numbers its job states so that canceled (7), aborted (8) and completed (9) come
            // last; anything from canceled on has ended. After a timeout the last state seen is
            // returned, which is below canceled.
            return state >= IPP_JSTATE_CANCELED;
        },
        limit);
    return state;
}

std::string PrivateCupsd::log() const {
    std::error_code error;
    // A log rotated all the same continues from error_log.O.
    std::string text;
    // The rotated file holds the older lines, so it is read first to keep the text in order of
    // time.
    for (const char* name : {"log/error_log.O", "log/error_log"})
        if (fs::exists(root_ / name, error)) text += readFile(root_ / name);
    return text.empty() ? "(no log)" : text;
}

std::string PrivateCupsd::jobLog(int id) const {
    std::string lines;
    std::istringstream in(log());
    // The closing bracket belongs to the tag: "[Job 7] " does not match a line of job 71.
    const std::string tag = "[Job " + std::to_string(id) + "] ";
    for (std::string line; std::getline(in, line);)
        if (line.find(tag) != std::string::npos) lines += line + "\n";
    return lines;
}

// For queue "QUEUE" and "request id is QUEUE-7 (1 file(s))" the prefix is found at 14, reading
// starts at 20 and stops at the space, giving 7. The digit count tells a prefix without a number,
// which gives -1, from an id of 0.
int jobIdOf(const std::string& lpOutput, const std::string& queue) {
    const std::string prefix = queue + "-";
    const size_t at = lpOutput.find(prefix);
    if (at == std::string::npos) return -1;
    int id = 0;
    size_t digits = 0;
    for (size_t i = at + prefix.size(); i < lpOutput.size() && std::isdigit(static_cast<unsigned char>(lpOutput[i]));
         ++i, ++digits)
        id = id * 10 + (lpOutput[i] - '0');
    return digits ? id : -1;
}

}  // namespace inkband::cups_test
