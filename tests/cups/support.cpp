/*
 * Handles whole files, looks up programs, and runs child processes with a time limit. A Process
 * forks and execs in its constructor, and the child writes its output to files in a temporary
 * folder, so it can't stall on a full pipe while nobody reads. wait() reaps the child, sets
 * reaped_ and loads both files; the destructor kills and reaps a child that was not waited for.
 */
#include "support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace inkband::cups_test {

std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> readBytes(const fs::path& path) {
    const std::string text = readFile(path);
    return {text.begin(), text.end()};
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::optional<fs::path> findProgram(const std::string& name) {
    std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
    dirs += ":/usr/sbin:/sbin:/usr/local/sbin";
    std::istringstream list(dirs);
    for (std::string dir; std::getline(list, dir, ':');) {
        if (dir.empty()) continue;
        const fs::path candidate = fs::path(dir) / name;
        // access() also succeeds on a folder that may be searched, hence the second test for a
        // regular file.
        if (access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate)) return candidate;
    }
    return std::nullopt;
}

namespace {

// Inherited entries are filtered first, then options.env is appended. A name in both env and
// unsetEnv therefore ends up set.
std::vector<std::string> environmentWith(const RunOptions& options) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text = *entry;
        const std::string name(text.substr(0, text.find('=')));
        // Skipped here because the new value is appended below; two entries for one name would
        // leave it to the reader which one counts.
        if (options.env.contains(name)) continue;
        bool unset = false;
        for (const std::string& removed : options.unsetEnv) unset = unset || removed == name;
        if (!unset) env.emplace_back(text);
    }
    for (const auto& [name, value] : options.env) env.push_back(name + "=" + value);
    return env;
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const RunOptions& options) {
    const fs::path outPath = capture_ / "stdout";
    const fs::path errPath = capture_ / "stderr";
    // The pointer arrays below refer to these strings, so they must live until exec. Preparing
    // everything before the fork also spares the child from allocating memory, which can deadlock
    // if another thread held the heap lock.
    const std::vector<std::string> env = environmentWith(options);
    std::vector<char*> args, envp;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const std::string input = options.stdinFile ? options.stdinFile->string() : "/dev/null";

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        setpgid(0, 0);  // its own group: a timeout kills its children too
        const int in = open(input.c_str(), O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // _exit leaves without running the parent's exit handlers or flushing its copied stdio
        // buffers. As in a shell, 127 below stands for a program that could not be started.
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // execvp takes no environment argument; it uses `environ`, so a name without a slash is
        // looked up in the new PATH.
        environ = envp.data();
        execvp(args[0], args.data());
        _exit(127);
    }
    // Parent and child both set the group, so it exists whichever of them runs first. Otherwise an
    // early kill(-pid_) could find no such group.
    setpgid(pid_, pid_);
}

Process::~Process() {
    // Once reaped, the pid may belong to another process and must not be signalled.
    if (reaped_) return;
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
}

namespace {

// A capture file; empty when the child did not get as far as creating it.
std::string captured(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error) ? readFile(path) : std::string();
}

}  // namespace

std::string Process::errorSoFar() const { return captured(capture_ / "stderr"); }

bool Process::ended() const {
    if (reaped_) return true;
    siginfo_t info{};
    // WNOWAIT leaves the child to be reaped later. While it still runs, waitid also returns 0, but
    // si_pid stays 0 from the initialisation above.
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
}

RunResult Process::wait(std::chrono::milliseconds timeout) {
    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timedOut = true;
            // The negative pid signals the whole group, so programs started by the child go too.
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reaped_ = true;
    // After a timeout the SIGKILL came from here, so exitCode stays -1 and signal 0 rather than
    // reporting it as the program's own end.
    if (!result.timedOut) {
        if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    }
    result.out = captured(capture_ / "stdout");
    result.err = captured(capture_ / "stderr");
    return result;
}

RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
    Process process(argv, options);
    return process.wait(options.timeout);
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition comes before the clock, so it is tested once even with a zero timeout, and
    // again after the last sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string describe(const RunResult& result) {
    std::string text = result.timedOut ? "timed out"
                       : result.signal ? "signal " + std::to_string(result.signal)
                                       : "exit " + std::to_string(result.exitCode);
    return text + "; stderr:\n" + result.err;
}

}  // namespace inkband::cups_test
