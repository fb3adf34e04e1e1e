// Helpers of the CUPS tests: temporary folders, files, and programs run with
// a time limit.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/tempdir.h"

namespace inkband::cups_test {

namespace fs = std::filesystem;

using inkband::test::TempDir;

std::string readFile(const fs::path& path);
std::vector<uint8_t> readBytes(const fs::path& path);
void writeFile(const fs::path& path, const std::string& text);

// The program's path when it is installed: PATH, then the sbin folders
// (cupsd, cupsfilter and lpadmin live there).
std::optional<fs::path> findProgram(const std::string& name);

struct RunOptions {
    std::optional<fs::path> stdinFile;         // default: /dev/null
    std::map<std::string, std::string> env;    // added to (or replacing) the environment
    std::vector<std::string> unsetEnv;
    std::chrono::milliseconds timeout{60'000};
};

struct RunResult {
    int exitCode = -1;     // -1 when killed by a signal or timed out
    int signal = 0;
    bool timedOut = false;
    std::string out;       // standard output (binary as is)
    std::string err;
};

// A program started with its output captured in files, in a process group
// of its own; killed (with its children) if still running at destruction.
class Process {
public:
    Process(const std::vector<std::string>& argv, const RunOptions& options);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    int pid() const { return pid_; }
    // Standard error so far.
    std::string errorSoFar() const;
    // Whether it has ended (it is left to wait() to reap).
    bool ended() const;
    // Waits at most `timeout`, then kills the process group.
    RunResult wait(std::chrono::milliseconds timeout);

private:
    TempDir capture_;
    int pid_ = -1;
    bool reaped_ = false;
};

// Runs argv[0] (a path, or a name looked up in PATH) and waits for it, at
// most options.timeout, after which it is killed.
RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {});

// Polls `done` every 20 ms until it holds or `timeout` passes.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// "exit 3", "signal 15", "timed out", and the standard error.
std::string describe(const RunResult& result);

}  // namespace inkband::cups_test
