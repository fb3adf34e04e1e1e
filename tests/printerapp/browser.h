// Headless Chromium as the tests drive it: the DevTools protocol over the
// pipe Chromium opens on file descriptors 3 and 4 (no port, no websocket
// library), a profile in the test's temporary folder, one page, stopped by
// its process group when the test ends.
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace inkband::browser_test {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The Chromium program: $INKBAND_CHROMIUM, or chromium on PATH; "" when
// there is none.
std::string chromiumPath();

class Browser {
public:
    // Starts Chromium with its profile, crash reports and caches in
    // `profile`; throws when it does not start or answer.
    explicit Browser(const fs::path& profile);
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // Loads `url` and waits for the page's load event; the HTTP status of
    // the document (0 when none came).
    int open(const std::string& url);
    // Runs `script` in the page (an expression; a promise is awaited) and
    // returns its value; throws on an exception in the page.
    Json evaluate(const std::string& script);
    // Runs `script` (a click, a form's requestSubmit()) and waits for the
    // page it leads to; that page's HTTP status.
    int navigateBy(const std::string& script);
    // The visible text of the page.
    std::string text();
    // A PNG of the whole page.
    void screenshot(const fs::path& png);
    // The events of the page so far ("Runtime.exceptionThrown" ...).
    const std::deque<Json>& events() const { return events_; }

private:
    int pid_ = -1;
    int toBrowser_ = -1, fromBrowser_ = -1;
    std::string received_;  // bytes read past the last whole message
    int nextId_ = 1;
    std::string session_;   // the page's session
    std::deque<Json> events_;
    Json lastDocument_;     // the last Network.responseReceived of a document

    Json call(const std::string& method, const Json& params = Json::object(), bool inSession = true);
    Json readMessage(std::chrono::steady_clock::time_point deadline);
    void note(const Json& event);
    // Waits until an event named `method` comes after `since` events.
    void waitForEvent(const std::string& method, size_t since, std::chrono::seconds timeout);
    int documentStatus() const;
};

}  // namespace inkband::browser_test
