// One job at a time per printer, whatever PAPPL 1.3.1 starts.
//
// PAPPL 1.3.1 marks a printer busy only once a job's thread runs: a job
// started in between (another submission, the end of a job, a streamed
// raster job) runs at the same time, and a job can even get two threads. The
// jobs then share the printer's device, and the end of one closes the device
// under the other. The gate keeps the printer's jobs one after the other from
// their first to their last callback, prints a job once, and gives the job of
// a file: device a device of its own, which no other job's end closes.
#pragma once

#include <pappl/pappl.h>

#include <memory>

namespace inkband::printerapp {

class JobGate {
public:
    // Waits until no other job of the printer is between its first and its
    // last callback. `device` is PAPPL's device for the job.
    JobGate(pappl_job_t* job, pappl_device_t* device);
    ~JobGate();
    JobGate(const JobGate&) = delete;
    JobGate& operator=(const JobGate&) = delete;

    // False when another thread has printed this job already: this thread
    // must print nothing.
    bool firstRun() const { return firstRun_; }
    // Where the job's stream goes; null when the job's own device could not
    // be opened.
    pappl_device_t* device() const { return device_; }

    struct Printer;

private:
    std::shared_ptr<Printer> printer_;
    bool firstRun_ = true;
    pappl_device_t* device_ = nullptr;
    pappl_device_t* own_ = nullptr;
};

}  // namespace inkband::printerapp
