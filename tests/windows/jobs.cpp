/*
 * Runs a fixed set of pseudo-random print jobs through a table of entry points and condenses each
 * job's stream to one line of text. runJobs gives each job its own seed, and a Job object owns the
 * context, gathers the output and keeps the first error. Everything random comes from Lcg, so the
 * number and order of draws are part of the result: changing either changes the digests. A job
 * that fails stops early and returns what it has gathered with its error.
 */
#include "jobs.h"

#include <cstdio>
#include <cstring>

namespace inkband::crosscheck {
namespace {

struct ModeSelection {
    const char* name;
    int16_t classCode, selectorA, selectorB, selectorD, levelCode;
    int sourcePlanes;
    int bits;
};

// One mode per ink set, by its selecting fields.
constexpr ModeSelection kModes[] = {
    {"inkset1", 0, 0, 0, 0, 10, 4, 2},  {"inkset2", 0, 0, 0, 1, 15, 1, 1},
    {"inkset3", 0, 0, 1, 0, 10, 4, 2},  {"inkset4", 0, 1, 0, 0, 10, 5, 2},
    {"inkset5", 42, 0, 0, 0, 10, 5, 4}, {"inkset6", 51, 0, 0, 0, 0, 5, 4},
};

// Not a multiple of 8, so rows end inside a byte: 203 pixels take 26 bytes at 1 bit, 51 at 2 bits
// and 102 at 4 bits.
constexpr int16_t kWidth = 203;
constexpr int kRowsPerPage = 300;

PrintParams paramsFor(const ModeSelection& mode, int16_t directFlag) {
    PrintParams params;
    std::memset(&params, 0, sizeof params);
    params.classCode = mode.classCode;
    params.selectorA = mode.selectorA;
    params.selectorB = mode.selectorB;
    params.selectorC = 1;
    params.selectorD = mode.selectorD;
    params.levelCode = mode.levelCode;
    params.lineWidth = kWidth;
    params.directFlag = directFlag;
    return params;
}

// A small linear congruential generator: the same numbers on every platform.
struct Lcg {
    uint32_t state;
    // Unsigned arithmetic wraps modulo 2^32 by definition; a state of 1 steps to 1015568748.
    uint32_t next() { return state = state * 1664525u + 1013904223u; }
};

class Job {
public:
    Job(const Api& api, JobResult& result) : api_(api), result_(result) {}
    ~Job() { api_.close(&context_); }

    bool call(int32_t result, const char* what, int32_t expected = 0) {
        // Once an error is stored this returns false even for a good result, so the first failure
        // is the one reported. The entry point has already run as an argument by then; skipping
        // later calls is up to the && and || chains of the callers.
        if (result == expected || !result_.error.empty()) return result_.error.empty();
        result_.error = std::string(what) + " returned " + std::to_string(result);
        return false;
    }
    void take(const OutputList* list) {
        for (int i = 0; i < list->count; ++i)
            result_.stream.insert(result_.stream.end(), list->items[i].data,
                                  list->items[i].data + list->items[i].length);
    }
    bool start(const PrintParams& params) {
        return call(api_.open(&context_), "OutputOpen", INKBAND_OPEN_OK) &&
               call(api_.initTwo(&context_, &params, sizeof params), "OutputInitTwo");
    }
    // An output call, its pieces taken, and its completion.
    bool output(int16_t result, const char* what) {
        // The caller's argument expression has already filled list_ by this point. On failure the
        // list is left unread.
        if (!call(result, what)) return false;
        take(list_);
        return call(api_.complete(&context_), "OutputCompleteThree");
    }

    const Api& api_;
    JobResult& result_;
    OutputContext* context_ = nullptr;
    OutputList* list_ = nullptr;
};

// Rows with random inked stretches, some rows and some planes left out, a
// few long gaps.
bool printRows(Job& job, const ModeSelection& mode, Lcg& lcg) {
    const int bytes = (kWidth * mode.bits + 7) / 8;
    // The buffers live outside the row loop and are reused, hence the clearing below; five covers
    // the largest sourcePlanes in kModes.
    std::vector<std::vector<uint8_t>> planes(5, std::vector<uint8_t>(static_cast<size_t>(bytes)));
    int32_t y = static_cast<int32_t>(lcg.next() % 40);
    for (int n = 0; n < kRowsPerPage; ++n) {
        RasterLine row;
        std::memset(&row, 0, sizeof row);
        row.y = y;
        for (int p = 0; p < mode.sourcePlanes; ++p) {
            // The plane keeps the null pointer that memset gave it.
            if (lcg.next() % 4 == 0) continue;  // plane without data
            auto& data = planes[static_cast<size_t>(p)];
            std::memset(data.data(), 0, data.size());
            const int first = static_cast<int>(lcg.next() % static_cast<uint32_t>(bytes));
            // Keeps last within the buffer: with 51 bytes and first at 50, the remainder is taken
            // modulo 1 and last is 50.
            const int last = first + static_cast<int>(lcg.next() % static_cast<uint32_t>(bytes - first));
            const uint32_t repeat = lcg.next() % 3;  // runs as well as literals
            // The shift skips the low bits, which repeat quickly in this kind of generator; the
            // lowest one just alternates. At 4 bits the mask 0x77 limits each pixel to 7.
            for (int i = first; i <= last; ++i)
                data[static_cast<size_t>(i)] = static_cast<uint8_t>(
                    repeat == 0 ? 0x55 : (lcg.next() >> 13) & (mode.bits == 4 ? 0x77 : 0xFF));
            // Braces evaluate their items left to right, so the two draws land in the same fields
            // with every compiler; function arguments would not promise that.
            row.planes[p] = {data.data(), kWidth, static_cast<int16_t>(lcg.next() % 8),
                             static_cast<int16_t>(lcg.next() % 8), 0};
        }
        if (!job.output(job.api_.produce(&job.context_, &row, &job.list_), "OutputProduceThree"))
            return false;
        // Moves down 1 to 5 lines, or 501 about once in a hundred rows, so y strictly increases
        // within a page.
        y += 1 + static_cast<int32_t>(lcg.next() % 100 == 0 ? 500 : lcg.next() % 5);
    }
    return true;
}

// The job is opened once and initPart is repeated for each page. The generator runs on across the
// pages, so the second page gets different rows.
JobResult standardJob(const Api& api, const ModeSelection& mode, uint32_t seed) {
    JobResult result{std::string(mode.name) + ".standard", {}, {}};
    Job job(api, result);
    Lcg lcg{seed};
    const PrintParams params = paramsFor(mode, 0);
    if (!job.start(params)) return result;
    for (int page = 0; page < 2; ++page) {
        if (!job.call(api.initPart(&job.context_, &params), "OutputInitPart") ||
            !printRows(job, mode, lcg) ||
            !job.output(api.flush(&job.context_, &job.list_), "OutputFlushThree"))
            return result;
    }
    return result;
}

JobResult directJob(const Api& api, const ModeSelection& mode, uint32_t seed) {
    JobResult result{std::string(mode.name) + ".direct", {}, {}};
    Job job(api, result);
    Lcg lcg{seed};
    const PrintParams params = paramsFor(mode, 1);
    if (job.start(params) && job.call(api.initPart(&job.context_, &params), "OutputInitPart") &&
        printRows(job, mode, lcg) &&
        job.output(api.formFeed(&job.context_, &job.list_, 1 << 20), "OutputFormFeedThree"))
        job.output(api.flush(&job.context_, &job.list_), "OutputFlushThree");
    return result;
}

// 64-bit FNV-1a: each byte is mixed in before the multiplication, so the order of bytes matters.
// An empty stream yields the starting value, cbf29ce484222325.
uint64_t fnv1a64(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 14695981039346656037ull;
    for (uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
    return hash;
}

}  // namespace

std::vector<JobResult> runJobs(const Api& api) {
    std::vector<JobResult> results;
    uint32_t seed = 1;
    for (const ModeSelection& mode : kModes) {
        // Seeds run from 1 to 12, two per mode, so inserting a mode shifts the seeds and digests
        // of those after it.
        results.push_back(standardJob(api, mode, seed++));
        results.push_back(directJob(api, mode, seed++));
    }
    return results;
}

std::string digest(const std::vector<JobResult>& results) {
    std::string text;
    for (const JobResult& result : results) {
        // snprintf cuts a longer line to 159 characters, which would also lose its newline.
        char line[160];
        if (result.error.empty())
            std::snprintf(line, sizeof line, "%s bytes=%zu fnv1a64=%016llx\n", result.name.c_str(),
                          result.stream.size(), static_cast<unsigned long long>(fnv1a64(result.stream)));
        else
            std::snprintf(line, sizeof line, "%s error=%s\n", result.name.c_str(), result.error.c_str());
        text += line;
    }
    return text;
}

}  // namespace inkband::crosscheck
