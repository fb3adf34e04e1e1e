// How a job ends early: by Cancel-Job, by the server's time limit, or by a
// document the job cannot print. The routes that print documents ask a
// JobClock between rows and reads, so that every job stops soon after either.
#pragma once

#include <pappl/pappl.h>

#include <chrono>
#include <ctime>
#include <string>

namespace inkband::printerapp {

// The longest a job may print before it is stopped and ends aborted. Ten
// minutes prints any reasonable document several times over at the printer's
// speed; 0: no limit. Set once, before the server runs.
inline constexpr std::chrono::seconds kDefaultJobTimeLimit{600};
void setJobTimeLimit(std::chrono::seconds limit);
std::chrono::seconds jobTimeLimit();

// Ends the job with `reason` and `why` as its message and log line.
void endJobWith(pappl_job_t* job, pappl_jreason_t reason, const std::string& why);

class JobClock {
public:
    explicit JobClock(pappl_job_t* job);

    // Whether the job is to stop now: it was canceled, or it ran past the
    // time limit (which is logged and set on the job once).
    bool mustStop();
    bool outOfTime() const { return outOfTime_; }

private:
    pappl_job_t* job_;
    time_t deadline_ = 0;  // 0: none
    bool outOfTime_ = false;
};

}  // namespace inkband::printerapp
