// inkband-printer-app: a driverless (IPP Everywhere) printer for the printers
// of the mode table, on PAPPL. Any IPP client prints to it without a driver;
// jobs come out as the printer stream on the printer's device.
//
// Documents are typed by their first bytes: JPEG and PNG, PDF (unless
// accept-pdf=no), PWG, CUPS and Apple raster print as what they are, whatever
// type the client named; anything else ends its job with
// document-format-error. A job that prints longer than job-time-limit
// seconds (default 600; 0: no limit) is stopped and ends aborted. A job
// still without its document multiple-operation-time-out seconds after
// Create-Job (default 60) ends aborted. A printer keeps at most
// max-waiting-jobs held or pending jobs (default 100; 0: no limit), and at
// most max-waiting-jobs-per-user of one user (default 50); Create-Job and
// Print-Job beyond either get server-error-too-many-jobs, IPP's status for
// a printer that holds as many jobs as it may (the client may try later).
//
// Requests are bounded before they are parsed: collections nest at most 16
// deep, at most 16384 attribute values and 1 MiB of attributes (HTTP 413
// beyond). Defaults set through IPP or the web pages, and those read from
// the state file, are checked against what the printer supports; the state
// file's unsupported values are replaced by the driver's, with a log line.
//
// Run as a service, the program keeps its spool and state in
// $STATE_DIRECTORY (systemd's StateDirectory=) when that is set.
//
//   inkband-printer-app server -o server-port=8631 [-o listen-hostname=127.0.0.1]
//       [-o spool-directory=DIR] [-o state-file=FILE] [-o log-file=FILE]
//       [-o log-level=info] [-o no-tls=true] [-o accept-pdf=no]
//       [-o job-time-limit=SECONDS] [-o max-waiting-jobs=N] [-o max-waiting-jobs-per-user=N]
//       [-o multiple-operation-time-out=SECONDS]
//   inkband-printer-app add -d NAME -m inkband_c0 -v file:///tmp/out.prn
//   inkband-printer-app drivers | printers | submit FILE | shutdown | ...
#include <pappl/pappl.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "calibration.h"
#include "calibrationweb.h"
#include "documentfilter.h"
#include "driver.h"
#include "inkband/output.h"
#include "jobcontrol.h"
#include "settingscheck.h"
#include "words.h"

namespace {

using namespace inkband::printerapp;

constexpr const char* kName = "inkband-printer-app";

// PAPPL's web pages need a footer: without one they fail to render.
constexpr const char* kFooter = "inkband printer application";

const char* option(const char* name, int count, cups_option_t* options) {
    return cupsGetOption(name, count, options);
}

bool isTrue(const char* value) {
    return value && std::strcmp(value, "false") != 0 && std::strcmp(value, "no") != 0 && std::strcmp(value, "0") != 0;
}

pappl_loglevel_t logLevel(const char* value) {
    struct Level {
        const char* name;
        pappl_loglevel_t level;
    };
    static constexpr Level kLevels[] = {{"fatal", PAPPL_LOGLEVEL_FATAL}, {"error", PAPPL_LOGLEVEL_ERROR},
                                        {"warn", PAPPL_LOGLEVEL_WARN},   {"info", PAPPL_LOGLEVEL_INFO},
                                        {"debug", PAPPL_LOGLEVEL_DEBUG}};
    if (value)
        for (const Level& level : kLevels)
            if (std::strcmp(level.name, value) == 0) return level.level;
    return PAPPL_LOGLEVEL_WARN;
}

// The folder of the spool and state: the service's (systemd's
// StateDirectory=), the system's as root, else the user's.
std::string stateFolder() {
    if (const char* state = std::getenv("STATE_DIRECTORY"); state && *state) {
        // systemd gives several folders separated by colons: the first is ours.
        const std::string folders(state);
        return folders.substr(0, folders.find(':'));
    }
    if (getuid() == 0) return "/var/lib/" + std::string(kName);
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) return std::string(state) + "/" + kName;
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/state/" + kName;
    return "";
}

bool makeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

bool saveState(pappl_system_t* system, void* path) {
    return papplSystemSaveState(system, static_cast<const char*>(path));
}

// A whole number option: `fallback` when not given, nothing when malformed
// or outside [least, most].
std::optional<long long> wholeNumberOption(const char* value, long long fallback, long long least, long long most) {
    if (!value) return fallback;
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(value, &end, 10);
    if (*value == '\0' || *end || errno || number < least || number > most) return std::nullopt;
    return number;
}

// The limits of the jobs waiting to print.
constexpr int kDefaultMaxWaitingJobs = 100;
constexpr int kDefaultMaxWaitingJobsPerUser = 50;
// How long a job waits for its document; 0 would abort it at once.
constexpr int kDefaultMultipleOperationTimeOut = 60;
constexpr int kMostMultipleOperationTimeOut = 24 * 60 * 60;

struct NumberOption {
    const char* name;
    long long fallback;
    long long least;
    long long most;
    const char* unit;
};
constexpr NumberOption kTimeLimit{"job-time-limit", kDefaultJobTimeLimit.count(), 0, 1LL << 40,
                                  "whole seconds, 0 for none"};
constexpr NumberOption kMaxWaitingJobs{"max-waiting-jobs", kDefaultMaxWaitingJobs, 0, 1 << 20,
                                       "a number of jobs, 0 for none"};
constexpr NumberOption kMaxWaitingJobsPerUser{"max-waiting-jobs-per-user", kDefaultMaxWaitingJobsPerUser, 0, 1 << 20,
                                              "a number of jobs, 0 for none"};
constexpr NumberOption kMultipleOperationTimeOut{"multiple-operation-time-out", kDefaultMultipleOperationTimeOut, 1,
                                                 kMostMultipleOperationTimeOut, "whole seconds, at least 1"};

// The option's value, or nothing (with a message) when malformed.
std::optional<long long> numberOption(const NumberOption& described, int count, cups_option_t* options) {
    const char* value = option(described.name, count, options);
    const std::optional<long long> number =
        wholeNumberOption(value, described.fallback, described.least, described.most);
    if (!number) std::fprintf(stderr, "%s: bad %s '%s' (%s)\n", kName, described.name, value, described.unit);
    return number;
}

// A deleted printer's calibrations go with it: a later printer would not
// get its id, but its files would stay on disk for good.
void forgetDeletedPrinters(pappl_system_t* /*system*/, pappl_printer_t* printer, pappl_job_t* /*job*/,
                           pappl_event_t event, void* /*data*/) {
    if (printer && (event & PAPPL_EVENT_PRINTER_DELETED))
        CalibrationStore::shared().forgetPrinter(papplPrinterGetID(printer));
}

pappl_system_t* makeSystem(int count, cups_option_t* options, void* /*data*/) {
    const std::optional<long long> timeLimit = numberOption(kTimeLimit, count, options);
    const std::optional<long long> maxJobs = numberOption(kMaxWaitingJobs, count, options);
    const std::optional<long long> maxUserJobs = numberOption(kMaxWaitingJobsPerUser, count, options);
    const std::optional<long long> documentTimeOut = numberOption(kMultipleOperationTimeOut, count, options);
    if (!timeLimit || !maxJobs || !maxUserJobs || !documentTimeOut) return nullptr;
    setJobTimeLimit(std::chrono::seconds(*timeLimit));
    const std::string folder = stateFolder();
    std::string spool = option("spool-directory", count, options) ? option("spool-directory", count, options) : "";
    static std::string state;
    state = option("state-file", count, options) ? option("state-file", count, options) : "";
    if ((spool.empty() || state.empty()) && (folder.empty() || !makeFolders(folder))) {
        std::fprintf(stderr, "%s: no folder for the spool and state; give spool-directory and state-file\n", kName);
        return nullptr;
    }
    if (spool.empty()) spool = folder + "/spool";
    if (state.empty()) state = folder + "/" + kName + ".state";
    if (!makeFolders(spool)) {
        std::fprintf(stderr, "%s: cannot make the spool directory %s\n", kName, spool.c_str());
        return nullptr;
    }

    // PAPPL's system pages: the log, the host name, the administrator's
    // password.
    pappl_soptions_t soptions = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG |
                                PAPPL_SOPTIONS_WEB_NETWORK | PAPPL_SOPTIONS_WEB_SECURITY;
    const char* serverOptions = option("server-options", count, options);
    if (isTrue(option("no-tls", count, options)) || (serverOptions && std::strstr(serverOptions, "no-tls")))
        soptions |= PAPPL_SOPTIONS_NO_TLS;
    int port = 0;
    if (const char* value = option("server-port", count, options)) {
        char* end = nullptr;
        port = int(std::strtol(value, &end, 10));
        if (*value == '\0' || *end || port < 0 || port > 65535) {
            std::fprintf(stderr, "%s: bad server-port '%s'\n", kName, value);
            return nullptr;
        }
    }
    pappl_system_t* system =
        papplSystemCreate(soptions, kName, port, "_print,_universal", spool.c_str(), option("log-file", count, options),
                          logLevel(option("log-level", count, options)), nullptr, false);
    if (!system) return nullptr;
    papplSystemAddListeners(system, option("listen-hostname", count, options));
    papplSystemSetFooterHTML(system, kFooter);
    addWebStrings(system);
    // Calibrations are kept beside the state file.
    CalibrationStore::setSharedFolder((std::filesystem::absolute(state).parent_path() / "calibration").string());
    papplSystemSetPrinterDrivers(system, int(driverList().size()), driverList().data(), nullptr, addCalibrationPages,
                                 setUpDriver, nullptr);
    registerDocumentFilters(system,
                            !option("accept-pdf", count, options) || isTrue(option("accept-pdf", count, options)));
    // Before the state is loaded: printers take it when they are created.
    papplSystemSetMultipleOperationTimeOut(system, int(*documentTimeOut));
    papplSystemLoadState(system, state.c_str());
    repairLoadedDefaults(system);
    papplSystemSetMaxWaitingJobs(system, int(*maxJobs), int(*maxUserJobs));
    papplSystemSetSaveCallback(system, saveState, const_cast<char*>(state.c_str()));
    papplSystemSetEventCallback(system, forgetDeletedPrinters, nullptr);
    return system;
}

}  // namespace

int main(int argc, char* argv[]) {
    return papplMainloop(argc, argv, INKBAND_VERSION_STRING, kFooter, int(driverList().size()), driverList().data(),
                         nullptr, setUpDriver, nullptr, nullptr, makeSystem, nullptr, nullptr);
}
