/*
 * Runs a printer's jobs one after another: the constructor finds the record that the printer's
 * gates share and locks its mutex, and the destructor unlocks it, so a gate must be destroyed on
 * the thread that made it.
 */
#include "jobgate.h"

#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace inkband::printerapp {

struct JobGate::Printer {
    std::mutex busy;            // held by the job in its callbacks
    std::set<int> startedJobs;  // guarded by `busy`
};

namespace {

std::mutex registryMutex;
std::map<int, std::shared_ptr<JobGate::Printer>>& registry() {
    static std::map<int, std::shared_ptr<JobGate::Printer>> printers;
    return printers;
}

void logDeviceError(const char* message, void* job) {
    papplLogJob(static_cast<pappl_job_t*>(job), PAPPL_LOGLEVEL_ERROR, "%s", message);
}

}  // namespace

JobGate::JobGate(pappl_job_t* job, pappl_device_t* device) {
    pappl_printer_t* printer = papplJobGetPrinter(job);
    {
        std::lock_guard lock(registryMutex);
        std::shared_ptr<Printer>& entry = registry()[papplPrinterGetID(printer)];
        if (!entry) entry = std::make_shared<Printer>();
        printer_ = entry;
    }
    // Locked only after the registry lock is released, so a job waiting here does not hold up the
    // gates of other printers.
    printer_->busy.lock();
    firstRun_ = printer_->startedJobs.insert(papplJobGetID(job)).second;
    device_ = device;
    const char* uri = papplPrinterGetDeviceURI(printer);
    if (firstRun_ && uri && std::strncmp(uri, "file:", 5) == 0) {
        own_ = papplDeviceOpen(uri, papplJobGetName(job), logDeviceError, job);
        device_ = own_;
    }
}

JobGate::~JobGate() {
    // Closed before the unlock, so that the printer's next job gets its turn only once this device
    // is closed.
    if (own_) papplDeviceClose(own_);
    printer_->busy.unlock();
}

}  // namespace inkband::printerapp
