// Benchmarks that alternate their implementations: every iteration runs one
// pass of each, in an order that rotates from iteration to iteration, so that
// all of them see the same machine load (other processes, clock changes) and
// their ratios hold even on a busy machine.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace inkband::bench {

struct PassResult {
    double seconds;     // of the measured part of the pass
    size_t codedBytes;  // what the pass wrote
    bool ok;
};

// One implementation: a pass over the whole input that times its own
// measured part (so that set-up such as opening a file stays out).
struct Pass {
    std::string name;
    std::function<PassResult()> run;
};

template <typename Work>
double secondsOf(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reports, per pass: <name>_ms (the median time of one pass over the
// iterations, which a preempted pass does not move), <name>_GBps (input bytes
// per second at that time) and <name>_coded (bytes written per input byte).
inline void runAlternating(benchmark::State& state, const std::vector<Pass>& passes,
                           double inputBytes) {
    const size_t n = passes.size();
    std::vector<std::vector<double>> seconds(n);
    std::vector<size_t> coded(n, 0);
    size_t round = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < n; ++k) {
            const size_t i = (round + k) % n;
            const PassResult result = passes[i].run();
            if (!result.ok) return state.SkipWithError((passes[i].name + " failed").c_str());
            seconds[i].push_back(result.seconds);
            coded[i] = result.codedBytes;
        }
        ++round;
    }
    for (size_t i = 0; i < n; ++i) {
        std::vector<double>& times = seconds[i];
        if (times.empty()) return;
        std::sort(times.begin(), times.end());
        const size_t m = times.size() / 2;
        const double median = times.size() % 2 != 0 ? times[m] : (times[m - 1] + times[m]) / 2;
        state.counters[passes[i].name + "_ms"] = median * 1e3;
        state.counters[passes[i].name + "_GBps"] = inputBytes / median / 1e9;
        state.counters[passes[i].name + "_coded"] = static_cast<double>(coded[i]) / inputBytes;
    }
    state.SetBytesProcessed(
        static_cast<int64_t>(inputBytes * static_cast<double>(state.iterations()) * static_cast<double>(n)));
}

}  // namespace inkband::bench
