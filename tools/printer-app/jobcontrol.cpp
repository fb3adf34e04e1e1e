/*
 * Stops jobs that are canceled or run too long. One process-wide limit, atomic so that threads can
 * read it without a lock, sets the deadline that a JobClock fixes when it is made; mustStop() then
 * polls against it and ends a late job through endJobWith().
 */
#include "jobcontrol.h"

#include <atomic>

namespace inkband::printerapp {
namespace {

std::atomic<int64_t> timeLimitSeconds{kDefaultJobTimeLimit.count()};

}  // namespace

void setJobTimeLimit(std::chrono::seconds limit) { timeLimitSeconds = limit.count(); }

std::chrono::seconds jobTimeLimit() { return std::chrono::seconds(timeLimitSeconds.load()); }

void endJobWith(pappl_job_t* job, pappl_jreason_t reason, const std::string& why) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", why.c_str());
    papplJobSetMessage(job, "%s", why.c_str());
    papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
}

JobClock::JobClock(pappl_job_t* job) : job_(job) {
    const int64_t limit = timeLimitSeconds;
    if (limit <= 0) return;
    // Counting from the start of processing gives a second clock for the same job the same
    // deadline: started at 1000 with a limit of 600, both stop it from 1600 on.
    const time_t started = papplJobGetTimeProcessed(job);
    deadline_ = (started > 0 ? started : time(nullptr)) + time_t(limit);
}

bool JobClock::mustStop() {
    if (papplJobIsCanceled(job_)) return true;
    if (outOfTime_) return true;
    if (deadline_ == 0 || time(nullptr) < deadline_) return false;
    outOfTime_ = true;
    endJobWith(job_, PAPPL_JREASON_ABORTED_BY_SYSTEM,
               "the job ran longer than the server's job time limit of " + std::to_string(jobTimeLimit().count()) +
                   " s and was stopped");
    return true;
}

}  // namespace inkband::printerapp
