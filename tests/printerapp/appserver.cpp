/*
 * Runs the printer application as a child process on a port picked by the kernel, and talks to it
 * through its own subcommands and through ipptool. The constructor prepares the folders,
 * environment and argument list once; start() turns them into a process and waits for the port, so
 * a restart gets the same port, spool and state file. Requests are text: ippRequest() wraps a
 * body, the text goes into a file under docs, ipptool runs it, and its exit code or printed table
 * becomes the result. A printer has to be added before jobs are sent to it. Standard error of
 * stopped servers is kept, so sanitizer reports outlive a restart.
 */
#include "appserver.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>

namespace inkband::printerapp_test {
namespace {

using namespace std::chrono_literals;

// A port nobody listens on now, from the kernel.
int freePort() {
    // The address starts zeroed, so its port is 0 and bind() makes the kernel choose one;
    // getsockname() then reads the choice back into the same struct.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("no free port");
    // The server has to bind this port itself, so the socket must be closed before the number is
    // handed out.
    close(fd);
    return ntohs(address.sin_port);
}

bool accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

// Print-Job, then Get-Job-Attributes repeated until the job has ended.
std::string printTest(const std::string& attributes, const std::string& status) {
    // Both requests share one file so that ipptool carries the job-id of the first answer into
    // $job-id of the second. When Print-Job makes no job the wait is skipped, not failed, which
    // lets a test expect a refusal. IPP job states above 6 are the ended ones (7 canceled, 8
    // aborted, 9 completed), and 600 tries 0.1 s apart give a job about 60 s. The attributes must
    // be whole lines ending in a newline, because FILE follows directly.
    return ippRequest("Print-Job", "Print-Job",
                      "  ATTR mimeMediaType document-format $format\n"
                      "  ATTR name job-name $jobname\n"
                      "  GROUP job-attributes-tag\n" +
                          attributes + "  FILE $document\n  STATUS " + status + "\n") +
           ippRequest("Wait for the job", "Get-Job-Attributes",
                      "  ATTR integer job-id $job-id\n"
                      "  STATUS successful-ok\n"
                      "  EXPECT job-state WITH-VALUE >6 REPEAT-NO-MATCH REPEAT-LIMIT 600\n"
                      "  DELAY 0.1\n"
                      "  DISPLAY job-id\n  DISPLAY job-state\n  DISPLAY job-state-reasons\n  DISPLAY job-state-message\n",
                      "  SKIP-IF-NOT-DEFINED job-id\n");
}

}  // namespace

// The body comes right after the operation attributes, so ATTR lines at its start belong to the
// operation group until it opens another with GROUP, as printTest() does. Both body and conditions
// must end with a newline, or the next directive would be glued to their last line. ipptool fills
// $uri from the URI on its command line.
std::string ippRequest(const std::string& name, const std::string& operation, const std::string& body,
                       const std::string& conditions) {
    return "{\n  NAME \"" + name + "\"\n" + conditions + "  OPERATION " + operation +
           "\n"
           "  GROUP operation-attributes-tag\n"
           "  ATTR charset attributes-charset utf-8\n"
           "  ATTR naturalLanguage attributes-natural-language en\n"
           "  ATTR uri printer-uri $uri\n"
           "  ATTR name requesting-user-name $user\n" +
           body + "}\n";
}

std::string appPath() { return INKBAND_PRINTER_APP; }

std::map<std::string, std::string> appEnvironment(const fs::path& dir) {
    const fs::path run = dir / "run";
    // Also creates dir itself when it is missing, and accepts folders that exist already, so the
    // suppression file below has a place to go.
    fs::create_directories(run);
    // Under the leak checker: PAPPL 1.3's main loop never frees the options
    // it parses (cupsAddOption), which would fail every subcommand.
    // Nor does it free the footer and the UUID when the server stops, which
    // a test that restarts the server reads.
    cups_test::writeFile(dir / "lsan.supp",
                         "leak:cupsAddOption\nleak:papplSystemSetFooterHTML\nleak:papplSystemSetUUID\n");
    // PAPPL keeps its sockets and temporary files in `run`, also when it
    // runs as root. No system bus: DNS-SD (avahi) is absent for every test,
    // whatever runs on the machine.
    return {{"SNAP_COMMON", run.string()},
            {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (run / "no-system-bus").string()},
            {"TMPDIR", run.string()},
            {"XDG_RUNTIME_DIR", run.string()},
            {"HOME", dir.string()},
            {"LSAN_OPTIONS", "suppressions=" + (dir / "lsan.supp").string() + ":print_suppressions=0"}};
}

// The port is chosen first because it is written into the arguments. Nothing changes argv_ or env_
// after the constructor, which is what lets start() run again with the same setup.
AppServer::AppServer(const std::vector<std::string>& extraOptions) : port_(freePort()) {
    for (const char* folder : {"spool", "out", "docs"}) fs::create_directories(dir_ / folder);
    env_ = appEnvironment(dir_.path());
    argv_ = {appPath(), "server", "-o", "server-port=" + std::to_string(port_), "-o",
                                  "listen-hostname=127.0.0.1", "-o", "spool-directory=" + (dir_ / "spool").string(),
                                  "-o", "state-file=" + (dir_ / "state").string(), "-o",
                                  "log-file=" + (dir_ / "log").string(), "-o", "log-level=info", "-o", "no-tls=true"};
    // Each extra option gets a -o of its own: accept-pdf=no becomes the two arguments -o and
    // accept-pdf=no, placed after the defaults above.
    for (const std::string& option : extraOptions) argv_.insert(argv_.end(), {"-o", option});
    start();
}

// Assigning server_ destroys the previous Process together with the output it captured, so on a
// restart stop() must have saved that output first.
void AppServer::start() {
    cups_test::RunOptions options;
    options.env = env_;
    server_ = std::make_unique<cups_test::Process>(argv_, options);
    // Only a hang takes this long to listen, on a machine however busy; a
    // server that exits (a refused option) is reported at once.
    constexpr auto kStartLimit = 120s;
    // The wait ends when the port accepts or when the process has ended, so its result alone does
    // not tell which happened; the second accepts() does. The exception carries the server's
    // standard error, which would otherwise be lost with the object.
    if (!cups_test::waitFor([&] { return accepts(port_) || server_->ended(); }, kStartLimit) || !accepts(port_))
        throw std::runtime_error("the printer application does not listen: " + server_->errorSoFar());
}

// Standard error is collected after the wait because a leak report is written while the process
// exits; read before that, it would be missing from errors() after a restart.
void AppServer::stop() {
    kill(server_->pid(), SIGTERM);
    server_->wait(10s);
    earlierErrors_ += server_->errorSoFar();
}

void AppServer::restart(const std::function<void()>& whileStopped) {
    stop();
    // Runs with the old server stopped and the new one not yet started, so a test can change the
    // state file or spool without the server writing to them. An empty function is allowed.
    if (whileStopped) whileStopped();
    start();
}

AppServer::~AppServer() { stop(); }

std::string AppServer::printerUri(const std::string& name) const {
    return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print/" + name;
}

// Uses the server's environment because the subcommands look for the running server's socket in
// the folders named there; with other folders they would not reach this server.
cups_test::RunResult AppServer::app(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{appPath()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    cups_test::RunOptions options;
    options.env = env_;
    options.timeout = 30s;
    return cups_test::run(argv, options);
}

void AppServer::addPrinter(const std::string& name, const std::string& driver) {
    const cups_test::RunResult added =
        app({"add", "-d", name, "-m", driver, "-v", "file://" + outputDir().string()});
    if (added.exitCode != 0) throw std::runtime_error("add failed: " + cups_test::describe(added));
}

// Two limits apply: -T 30 is ipptool's own limit for its requests, while timeout bounds the whole
// run with its repeats. The exit code is not judged here; that is left to the caller.
cups_test::RunResult AppServer::ipptool(const std::string& printer, const std::vector<std::string>& arguments,
                                        const fs::path& testFile, std::chrono::seconds timeout) {
    std::vector<std::string> argv{"ipptool", "-I", "-t", "-T", "30"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back(printerUri(printer));
    argv.push_back(testFile.string());
    cups_test::RunOptions options;
    options.timeout = timeout;
    return cups_test::run(argv, options);
}

// Format, job name and document reach the test file as -d variables, while the attributes and the
// expected status are written into its text. The job name also names the test file and the printed
// file, so it must be fit for a file name and differ between jobs of one server.
JobEnd AppServer::print(const std::string& printer, const fs::path& document, const std::string& format,
                        const std::string& jobName, const JobAttributes& attributes, std::chrono::seconds timeout,
                        const std::string& status, const std::vector<std::string>& ipptoolOptions) {
    std::string lines;
    for (const std::string& attribute : attributes) lines += "  " + attribute + "\n";
    const fs::path testFile = dir_ / "docs" / (jobName + ".test");
    cups_test::writeFile(testFile, printTest(lines, status));
    cups_test::RunOptions options;
    options.timeout = timeout;
    std::vector<std::string> argv{"ipptool", "-T",      "30", "-d", "format=" + format, "-d", "jobname=" + jobName,
                                  "-d",      "document=" + document.string()};
    argv.insert(argv.end(), ipptoolOptions.begin(), ipptoolOptions.end());
    argv.push_back(printerUri(printer));
    argv.push_back(testFile.string());
    const cups_test::RunResult result = cups_test::run(argv, options);
    JobEnd end;
    // The exit code covers both requests: 0 means Print-Job had the expected status and the wait,
    // unless skipped, succeeded. An expected refusal therefore counts as answered, with id 0.
    end.answered = result.exitCode == 0;
    end.output = cups_test::describe(result) + result.out;
    // ipptool shows the DISPLAY attributes as a table: a heading, dashes,
    // then "id state reasons message".
    std::istringstream report(result.out);
    // A row "3 aborted document-format-error Bad page header" gives id 3, state aborted, that
    // reason, and "Bad page header" as the message, which takes the rest of the line because it
    // may hold spaces. If there are several tables the last one wins; with none, the fields keep
    // their defaults.
    for (std::string line; std::getline(report, line);)
        if (line.rfind("------", 0) == 0 && std::getline(report, line)) {
            std::istringstream row(line);
            row >> end.id >> end.state >> end.reasons;
            std::getline(row >> std::ws, end.message);
        }
    return end;
}

// Get-Jobs is repeated while its answer still holds a job-id; 1200 tries 0.1 s apart are about 120
// s, in step with the default timeout. A failed request gives false too, so false does not prove
// that a job is still running.
bool AppServer::waitUntilIdle(const std::string& printer, std::chrono::seconds timeout) {
    const fs::path testFile = dir_ / "docs" / "idle.test";
    cups_test::writeFile(testFile, ippRequest("Wait until every job has ended", "Get-Jobs",
                                              "  ATTR keyword which-jobs not-completed\n"
                                              "  STATUS successful-ok\n"
                                              "  EXPECT !job-id REPEAT-NO-MATCH REPEAT-LIMIT 1200\n"
                                              "  DELAY 0.1\n"));
    return ipptool(printer, {}, testFile, timeout).exitCode == 0;
}

// Signal 0 delivers nothing and just checks that the process id exists. A process that has exited
// but was not yet waited for still passes that check, so a connection is tried as well.
bool AppServer::alive() const { return kill(server_->pid(), 0) == 0 && accepts(port_); }

std::string AppServer::log() const { return cups_test::readFile(dir_ / "log"); }

// AddressSanitizer and LeakSanitizer put their names in their reports, while
// UndefinedBehaviorSanitizer writes "runtime error". Leaks are normally reported at exit, so they
// show up here for servers stopped by restart(), not for the one still running.
void expectNoSanitizerReport(const AppServer& server) {
    const std::string errors = server.errors();
    EXPECT_EQ(errors.find("AddressSanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("LeakSanitizer"), std::string::npos) << errors;
}

}  // namespace inkband::printerapp_test

namespace inkband::printerapp_test {

namespace {

// An ipptool request that shows one attribute; its value from the CSV table
// ipptool prints (a heading, then the value).
std::string displayedValue(const std::string& uri, const fs::path& testFile, const std::string& request) {
    // The exit code is not looked at: when a request prints no second line, the result is simply
    // empty.
    cups_test::writeFile(testFile, request);
    const cups_test::RunResult result = cups_test::run({"ipptool", "-c", "-T", "10", uri, testFile.string()});
    std::istringstream table(result.out);
    std::string heading, value;
    std::getline(table, heading);
    std::getline(table, value);
    return value;
}

}  // namespace

// With a single DISPLAY line the CSV table has one column, so the whole row is the value. The id
// in the file name keeps jobs apart, and polling one job reuses its file.
std::string AppServer::jobState(const std::string& printer, int id) {
    return displayedValue(printerUri(printer), dir_ / "docs" / ("state-" + std::to_string(id) + ".test"),
                          ippRequest("Job state", "Get-Job-Attributes",
                                     "  ATTR integer job-id " + std::to_string(id) +
                                         "\n  ATTR keyword requested-attributes job-state\n"
                                         "  STATUS successful-ok\n  DISPLAY job-state\n"));
}

// The name goes into the file name, the requested attributes and the displayed column, so it must
// be a plain attribute keyword.
std::string AppServer::printerAttribute(const std::string& printer, const std::string& name) {
    return displayedValue(printerUri(printer), dir_ / "docs" / ("printer-" + name + ".test"),
                          ippRequest("Printer attribute", "Get-Printer-Attributes",
                                     "  ATTR keyword requested-attributes " + name +
                                         "\n  STATUS successful-ok\n  DISPLAY " + name + "\n"));
}

// True means that the request was accepted, not that the job has ended; follow it with jobState()
// or waitUntilIdle() when the end matters.
bool AppServer::cancel(const std::string& printer, int id) {
    const fs::path testFile = dir_ / "docs" / ("cancel-" + std::to_string(id) + ".test");
    cups_test::writeFile(testFile, ippRequest("Cancel", "Cancel-Job",
                                              "  ATTR integer job-id " + std::to_string(id) +
                                                  "\n  STATUS successful-ok\n"));
    return ipptool(printer, {}, testFile, std::chrono::seconds(30)).exitCode == 0;
}

}  // namespace inkband::printerapp_test
