/*
 * Catches SIGINT and SIGTERM and either ends the process or, while a PageEndScope is alive,
 * records the first one for the job to find through interruptSignal. The handler and the ordinary
 * code share atomics alone: the signal received, the count of open scopes and a table of temporary
 * paths. Ending unlinks the registered files, restores the default action and raises the signal
 * again.
 */
#include "host/output/interrupt.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace inkband::host {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};
constexpr int kSlots = 64;

std::atomic<int> received{0};
std::atomic<int> pageEndScopes{0};
std::atomic<const char*> temporaries[kSlots];

void removeTemporaries() {
    // Taking each path out of its slot as it is read keeps it from being unlinked twice.
    for (std::atomic<const char*>& slot : temporaries)
        if (const char* path = slot.exchange(nullptr)) unlink(path);
}

void onInterrupt(int signal) {
    const bool first = received.exchange(signal) == 0;
    if (first && pageEndScopes.load() > 0) return;  // the job ends its page
    endBySignal(signal);
}

sigset_t interruptSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kSignals) sigaddset(&set, signal);
    return set;
}

}  // namespace

void installInterruptHandlers() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // Both signals are masked during the handler, so neither interrupts the other's cleanup.
    for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
    // Interrupted writes resume, so that a page being ended is written whole;
    // the job sees the flag at its next row.
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals) sigaction(signal, &action, nullptr);
}

int interruptSignal() { return received.load(); }

void endBySignal(int signal) {
    // Only async-signal-safe calls: this runs inside the handler too.
    removeTemporaries();
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    // Within the handler the signal is blocked; without this, raise would only leave it pending.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal);
}

PageEndScope::PageEndScope() { ++pageEndScopes; }
PageEndScope::~PageEndScope() { --pageEndScopes; }

namespace detail {

bool registerTemporary(const char* path) {
    for (std::atomic<const char*>& slot : temporaries) {
        const char* empty = nullptr;
        if (slot.compare_exchange_strong(empty, path)) return true;
    }
    return false;
}

void unregisterTemporary(const char* path) {
    for (std::atomic<const char*>& slot : temporaries) {
        const char* expected = path;
        // Slots are matched by pointer, not by text: pass the very pointer that was registered.
        if (slot.compare_exchange_strong(expected, nullptr)) return;
    }
}

InterruptsHeld::InterruptsHeld() {
    const sigset_t set = interruptSet();
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

InterruptsHeld::~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace detail
}  // namespace inkband::host
