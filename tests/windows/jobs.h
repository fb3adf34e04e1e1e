// Deterministic print jobs run through a table of the module's entry points,
// so that the same jobs can run against the Linux library and the Windows DLL
// and their streams be compared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inkband/output.h"

namespace inkband::crosscheck {

struct Api {
    int32_t (*open)(OutputContext**);
    int16_t (*initTwo)(OutputContext**, const PrintParams*, uint16_t);
    int16_t (*initPart)(OutputContext**, const PrintParams*);
    int16_t (*produce)(OutputContext**, RasterLine*, OutputList**);
    int16_t (*flush)(OutputContext**, OutputList**);
    int16_t (*formFeed)(OutputContext**, OutputList**, int32_t);
    int16_t (*complete)(OutputContext**);
    void (*close)(OutputContext**);
};

struct JobResult {
    std::string name;
    std::vector<uint8_t> stream;
    std::string error;  // empty when every call succeeded
};

// Two pages per ink set in the standard sequence, and one direct-mode job.
std::vector<JobResult> runJobs(const Api& api);

// "name bytes=N fnv1a64=HEX" per job, or "name error=..." lines.
std::string digest(const std::vector<JobResult>& results);

}  // namespace inkband::crosscheck
