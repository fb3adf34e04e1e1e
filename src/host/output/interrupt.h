// SIGINT and SIGTERM for the tools. By default an interrupt removes the
// temporary files still registered and ends the process as the signal would.
// While a job runs inside a PageEndScope, the first interrupt only raises a
// flag: the job ends the page in progress (so that a stream on standard output
// or a device stays whole) and stops; a second one ends the process at once.
#pragma once

#include <signal.h>

namespace inkband::host {

// Installs the handlers; call once, early in main.
void installInterruptHandlers();

// The signal received so far, 0 when none.
int interruptSignal();

// Ends the process the way `signal` does by default (the shell sees 128 +
// signal). Removes the registered temporary files first.
[[noreturn]] void endBySignal(int signal);

class PageEndScope {
public:
    PageEndScope();
    ~PageEndScope();
    PageEndScope(const PageEndScope&) = delete;
    PageEndScope& operator=(const PageEndScope&) = delete;
};

namespace detail {

// Files an interrupt removes; `path` must stay valid until unregistered.
// Returns false when every slot is taken (the file is then not removed).
bool registerTemporary(const char* path);
void unregisterTemporary(const char* path);

// Blocks SIGINT and SIGTERM while alive, so that a file is never created
// without being registered.
class InterruptsHeld {
public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    sigset_t saved_;
};

}  // namespace detail
}  // namespace inkband::host
