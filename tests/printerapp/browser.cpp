/*
 * Drives a headless Chromium over its debugging protocol: JSON messages, each ended by a zero
 * byte, on one pipe for commands and one for answers. The constructor starts the process, opens a
 * page and attaches a session that later calls use. call() sends a command and reads until the
 * answer with its id arrives, handing events met on the way to note(), which stores them in order.
 * waitForEvent() searches that store from a given position, so a caller must take the position
 * before it triggers the event. Waiting has a deadline, and running past it throws.
 */
#include "browser.h"

#include <cups/http.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace inkband::browser_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Pages of a sanitized server on a busy machine can take this long.
constexpr auto kAnswerLimit = 90s;

// With --remote-debugging-pipe Chromium reads commands from descriptor 3 and writes answers to 4,
// which givePipes() sets up. The profile is its user data directory, so browsers with different
// profiles share no cookies or cache.
std::vector<std::string> chromiumArguments(const std::string& program, const fs::path& profile) {
    return {program,
            "--headless",
            "--no-sandbox",
            "--disable-gpu",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-default-apps",
            "--disable-extensions",
            "--disable-sync",
            "--no-first-run",
            "--no-default-browser-check",
            "--password-store=basic",
            "--window-size=1000,1300",
            "--remote-debugging-pipe",
            "--user-data-dir=" + profile.string(),
            "about:blank"};
}

// In the child: `commands` becomes descriptor 3 and `answers` 4, whatever
// their numbers were (either may be 3 or 4 already).
void givePipes(int commands, int answers) {
    // Copies numbered 10 or higher come first because a direct dup2() could overwrite the other
    // pipe: with commands at 4 and answers at 3, dup2(4, 3) would close answers before it was
    // copied.
    const int spareCommands = fcntl(commands, F_DUPFD, 10);
    const int spareAnswers = fcntl(answers, F_DUPFD, 10);
    if (spareCommands < 0 || spareAnswers < 0 || dup2(spareCommands, 3) < 0 || dup2(spareAnswers, 4) < 0)
        _exit(126);
    // F_DUPFD copies lack close-on-exec, so the spares are closed by hand or Chromium would
    // inherit them. Descriptors 3 and 4 from dup2() lack the flag too, which keeps them open
    // across execv().
    close(spareCommands);
    close(spareAnswers);
}

// A pipe may take just part of a long command, so the rest is written in further rounds, and a
// signal in between is no failure.
void writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) throw std::runtime_error("Chromium stopped reading its commands");
        done += size_t(wrote);
    }
}

std::vector<char> base64Decoded(const std::string& text) {
    // Four base64 characters hold at most three bytes, and 4 more are spare: 8 characters get a
    // buffer of 10 for up to 6 bytes. httpDecode64_2() takes the capacity in size and leaves the
    // decoded length there.
    std::vector<char> bytes(text.size() * 3 / 4 + 4);
    int size = int(bytes.size());
    httpDecode64_2(bytes.data(), &size, text.c_str());
    bytes.resize(size_t(size));
    return bytes;
}

}  // namespace

// INKBAND_CHROMIUM wins over the usual places and is not checked here; an empty value counts as
// unset. If it names no program, execv() fails in the child and the first call() throws.
std::string chromiumPath() {
    if (const char* named = std::getenv("INKBAND_CHROMIUM"); named && *named) return named;
    for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (access(candidate, X_OK) == 0) return candidate;
    return "";
}

Browser::Browser(const fs::path& profile) {
    const std::string program = chromiumPath();
    if (program.empty()) throw std::runtime_error("no Chromium (install Debian's chromium)");
    fs::create_directories(profile);
    signal(SIGPIPE, SIG_IGN);  // a Chromium that dies fails a write, not the test
    int commands[2], answers[2];
    if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe for Chromium");
    const std::vector<std::string> argv = chromiumArguments(program, profile);
    std::vector<char*> args;
    // These pointers borrow the strings in argv, which therefore has to stay unchanged until
    // execv().
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const std::string log = (profile / "chromium.log").string();
    const std::string home = profile.string();

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        setpgid(0, 0);  // a group of its own: its child processes are stopped with it
        givePipes(commands[0], answers[1]);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        // Its settings, caches and crash reports in the profile, never in the
        // user's home.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "TMPDIR"})
            setenv(name, home.c_str(), 1);
        execv(args[0], args.data());
        _exit(127);
    }
    // Parent and child both set the group, so it exists whichever runs first, and the destructor
    // can signal it by -pid_.
    setpgid(pid_, pid_);
    // The parent must drop the child's ends: with its own copy of the answers' write end open,
    // read() would never report that Chromium has gone.
    close(commands[0]);
    close(answers[1]);
    toBrowser_ = commands[1];
    fromBrowser_ = answers[0];

    // These two calls go to the browser itself, as there is no session yet. With flatten, messages
    // of the page travel on the same pipes, marked by a sessionId.
    const Json target = call("Target.createTarget", {{"url", "about:blank"}}, false);
    const Json attached =
        call("Target.attachToTarget", {{"targetId", target.at("targetId")}, {"flatten", true}}, false);
    session_ = attached.at("sessionId").get<std::string>();
    // Events of a domain arrive once it is enabled: Page brings the load event that open() waits
    // for, Network the response that gives the status.
    for (const char* domain : {"Page.enable", "Network.enable", "Runtime.enable"}) call(domain);
}

Browser::~Browser() {
    if (toBrowser_ >= 0) close(toBrowser_);
    if (fromBrowser_ >= 0) close(fromBrowser_);
    // A pid_ of 0 must not reach kill(), which would then signal the test's own process group.
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    const auto deadline = Clock::now() + 10s;
    // waitpid() returns 0 while Chromium still runs, so this polls every 20 ms for up to 10 s
    // before it resorts to SIGKILL. Waiting also reaps the process, so no zombie stays behind.
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    kill(-pid_, SIGKILL);  // child processes that outlived the browser
}

// One read may bring half a message or several, so bytes gather in received_ and one message is
// taken at a time; the rest waits for the next call. The deadline matters just when no whole
// message is buffered.
Json Browser::readMessage(Clock::time_point deadline) {
    for (;;) {
        const size_t end = received_.find('\0');
        if (end != std::string::npos) {
            Json message = Json::parse(received_.substr(0, end));
            received_.erase(0, end + 1);
            return message;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) throw std::runtime_error("Chromium did not answer in time");
        pollfd ready{fromBrowser_, POLLIN, 0};
        if (poll(&ready, 1, int(left.count())) <= 0) continue;
        char buffer[65536];
        const ssize_t got = read(fromBrowser_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw std::runtime_error("Chromium closed its pipe (it stopped)");
        received_.append(buffer, size_t(got));
    }
}

// Needs a message with a method, which answers lack. A later Document response replaces an earlier
// one, and events are never removed, so positions in events_ stay valid.
void Browser::note(const Json& event) {
    const Json& params = event.value("params", Json::object());
    if (event.at("method") == "Network.responseReceived" && params.value("type", "") == "Document")
        lastDocument_ = params.at("response");
    events_.push_back(event);
}

Json Browser::call(const std::string& method, const Json& params, bool inSession) {
    const int id = nextId_++;
    Json message = {{"id", id}, {"method", method}, {"params", params}};
    if (inSession) message["sessionId"] = session_;
    // JSON escapes control characters inside strings, so the zero byte can only mean the end of
    // the message.
    writeAll(toBrowser_, message.dump() + '\0');
    // One deadline covers the whole wait, so a steady stream of events cannot prolong it.
    const auto deadline = Clock::now() + kAnswerLimit;
    for (;;) {
        Json answer = readMessage(deadline);
        if (answer.contains("method")) {
            note(answer);
            continue;
        }
        if (answer.value("id", 0) != id) continue;
        if (answer.contains("error")) throw std::runtime_error(method + ": " + answer["error"].dump());
        return answer.value("result", Json::object());
    }
}

// Looks through events already noted from since on, then reads more. With 5 events stored and
// since at 5, the next one to arrive is the first examined.
void Browser::waitForEvent(const std::string& method, size_t since, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (size_t next = since;; ++next) {
        while (next >= events_.size()) note(readMessage(deadline));
        if (events_[next].at("method") == method) return;
    }
}

int Browser::documentStatus() const { return lastDocument_.is_null() ? 0 : lastDocument_.value("status", 0); }

int Browser::open(const std::string& url) {
    lastDocument_ = nullptr;
    // Taken before the command, because call() may already note the load event while it waits for
    // its answer. The old response is cleared above so that a stale status is not returned.
    const size_t since = events_.size();
    const Json navigated = call("Page.navigate", {{"url", url}});
    if (navigated.contains("errorText")) return 0;
    waitForEvent("Page.loadEventFired", since, kAnswerLimit);
    return documentStatus();
}

// The value comes back as plain JSON, after any promise has settled. A script that yields
// undefined has no value, and the result is then null.
Json Browser::evaluate(const std::string& script) {
    const Json result =
        call("Runtime.evaluate", {{"expression", script}, {"returnByValue", true}, {"awaitPromise", true}});
    if (result.contains("exceptionDetails"))
        throw std::runtime_error("the page's script failed: " + result["exceptionDetails"].dump());
    return result.at("result").value("value", Json());
}

// The script must make the page load another document; otherwise the wait runs into kAnswerLimit
// and throws.
int Browser::navigateBy(const std::string& script) {
    lastDocument_ = nullptr;
    const size_t since = events_.size();
    evaluate(script);
    waitForEvent("Page.loadEventFired", since, kAnswerLimit);
    return documentStatus();
}

std::string Browser::text() { return evaluate("document.body ? document.body.innerText : ''").get<std::string>(); }

// The clip takes the size of the whole content, so parts below the 1000 by 1300 window are in the
// picture too. The image arrives as base64 text inside the JSON answer.
void Browser::screenshot(const fs::path& png) {
    const Json metrics = call("Page.getLayoutMetrics");
    const Json& size = metrics.at("cssContentSize");
    const Json shot = call("Page.captureScreenshot",
                           {{"format", "png"},
                            {"captureBeyondViewport", true},
                            {"clip",
                             {{"x", 0},
                              {"y", 0},
                              {"width", size.at("width")},
                              {"height", size.at("height")},
                              {"scale", 1}}}});
    const std::vector<char> bytes = base64Decoded(shot.at("data").get<std::string>());
    std::ofstream(png, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace inkband::browser_test
