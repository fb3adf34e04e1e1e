// The printer application as the tests run it: a server of its own on
// 127.0.0.1 and a free port, TLS off, its spool, state, log, sockets and
// printed files in a temporary folder, stopped by its process id. Jobs are
// sent and followed with ipptool.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support.h"

namespace inkband::printerapp_test {

using cups_test::fs::path;
namespace fs = cups_test::fs;

// The end of a job as Get-Job-Attributes tells it.
struct JobEnd {
    bool answered = false;  // Print-Job had the expected status
    int id = 0;             // 0 when no job was made
    std::string state;    // "completed", "aborted", "canceled", ... or "" when unknown
    std::string reasons;  // job-state-reasons, as ipptool shows them
    std::string message;  // job-state-message
    std::string output;   // ipptool's output, for messages
};

// A job attribute for Print-Job: "ATTR keyword print-color-mode monochrome".
using JobAttributes = std::vector<std::string>;

class AppServer {
public:
    // `options`: more server options ("accept-pdf=no").
    explicit AppServer(const std::vector<std::string>& options = {});
    ~AppServer();  // SIGTERM, then SIGKILL if it does not stop
    AppServer(const AppServer&) = delete;
    AppServer& operator=(const AppServer&) = delete;

    // Stops the server (SIGTERM, as a service manager does), runs
    // `whileStopped`, and starts it again on the same port with the same
    // spool and state file.
    void restart(const std::function<void()>& whileStopped = {});
    // The state file the server saves and loads.
    fs::path stateFile() const { return dir_ / "state"; }
    int port() const { return port_; }
    const cups_test::TempDir& dir() const { return dir_; }
    // The printer's URI; the printer is added with `add` (its stream goes to
    // files named after the jobs in outputDir()).
    std::string printerUri(const std::string& name) const;
    void addPrinter(const std::string& name, const std::string& driver);
    fs::path outputDir() const { return dir_ / "out"; }
    fs::path outputOf(const std::string& jobName) const { return outputDir() / (jobName + ".prn"); }

    // Print-Job of `document` (expecting `status`), then, when a job was
    // made, Get-Job-Attributes until it ends. `ipptoolOptions` go before the
    // URI (-L sends the document with a Content-Length instead of chunks).
    JobEnd print(const std::string& printer, const fs::path& document, const std::string& format,
                 const std::string& jobName, const JobAttributes& attributes = {},
                 std::chrono::seconds timeout = std::chrono::seconds(60),
                 const std::string& status = "successful-ok", const std::vector<std::string>& ipptoolOptions = {});
    // Runs an ipptool test file against the printer, with `-I` (go on after
    // a failure), `-t` (a summary line per test) and `arguments` (-f, -d ...).
    cups_test::RunResult ipptool(const std::string& printer, const std::vector<std::string>& arguments,
                                 const fs::path& testFile, std::chrono::seconds timeout = std::chrono::seconds(120));

    // Get-Jobs until no job of the printer is left unfinished.
    bool waitUntilIdle(const std::string& printer, std::chrono::seconds timeout = std::chrono::seconds(120));
    bool alive() const;    // the process runs and accepts connections
    std::string log() const;
    // What the server wrote on its standard error (sanitizer reports).
    std::string errors() const { return earlierErrors_ + server_->errorSoFar(); }
    // Get-Printer-Attributes: the attribute's value as ipptool shows it
    // ("600dpi", "high", ...), "" when the printer has none.
    std::string printerAttribute(const std::string& printer, const std::string& name);
    // Get-Job-Attributes: the job's job-state keyword ("processing", ...).
    std::string jobState(const std::string& printer, int id);
    // Cancel-Job; whether the printer accepted it.
    bool cancel(const std::string& printer, int id);
    cups_test::RunResult app(const std::vector<std::string>& arguments) const;  // a subcommand

private:
    cups_test::TempDir dir_;
    int port_ = 0;
    std::map<std::string, std::string> env_;
    std::vector<std::string> argv_;
    std::string earlierErrors_;  // of the servers before a restart
    std::unique_ptr<cups_test::Process> server_;

    void start();
    void stop();
};

// A test failure for each sanitizer report on the server's standard error.
void expectNoSanitizerReport(const AppServer& server);

// The path of the built program.
std::string appPath();

// The program's environment for a test's folder `dir`: its sockets,
// temporary files and home there, no system bus (no DNS-SD), and the leak
// checker's suppressions.
std::map<std::string, std::string> appEnvironment(const fs::path& dir);

// One request of an ipptool test file: its operation attributes (charset,
// language, $uri, $user), then `body`; `conditions` go before the operation
// (SKIP-IF-... lines).
std::string ippRequest(const std::string& name, const std::string& operation, const std::string& body,
                       const std::string& conditions = "");

}  // namespace inkband::printerapp_test
