// A private scheduler for the tests: a copy of cupsd of the test's own on a
// Unix socket under a temporary folder (its own configuration, spool, logs
// and server folder with the filter installed), its clients, and the jobs of
// one queue followed through IPP.
#pragma once

#include <cups/cups.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support.h"

namespace inkband::cups_test {

class PrivateCupsd {
public:
    // Starts the scheduler in `root`; `queue` is the queue whose jobs
    // jobState() follows.
    PrivateCupsd(const fs::path& root, std::string queue);
    ~PrivateCupsd();
    PrivateCupsd(const PrivateCupsd&) = delete;
    PrivateCupsd& operator=(const PrivateCupsd&) = delete;

    // Waits until the scheduler answers on its socket.
    bool waitUntilRunning();
    // A client command against this scheduler.
    RunResult client(const std::vector<std::string>& args) const;
    // The state of a job, through IPP.
    ipp_jstate_t jobState(int id) const;
    // Waits for the job to end; its state then.
    ipp_jstate_t waitForJob(int id, std::chrono::seconds limit) const;
    std::string log() const;
    // The scheduler's log lines of one job.
    std::string jobLog(int id) const;

private:
    fs::path root_, socket_;
    std::string queue_;
    std::unique_ptr<Process> daemon_;
};

// lp's "request id is QUEUE-7 (1 file(s))" -> 7; -1 when there is none.
int jobIdOf(const std::string& lpOutput, const std::string& queue);

}  // namespace inkband::cups_test
