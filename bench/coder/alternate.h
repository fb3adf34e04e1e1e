// Benchmarks that alternate their implementations: every iteration runs one
// pass of each, in an order that rotates from iteration to iteration, so that
// all of them see the same machine load (other processes, clock changes) and
// their ratios hold even on a busy machine.
#pragma once

#include <benchmark/benchmark.h>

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

// Reports, per pass: <name>_ms (mean time of one pass), <name>_GBps (input
// bytes per second) and <name>_coded (bytes written per input byte).
inline void runAlternating(benchmark::State& state, const std::vector<Pass>& passes,
                           double inputBytes) {
    const size_t n = passes.size();
    std::vector<double> seconds(n, 0.0);
    std::vector<size_t> coded(n, 0);
    size_t round = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < n; ++k) {
            const size_t i = (round + k) % n;
            const PassResult result = passes[i].run();
            if (!result.ok) return state.SkipWithError((passes[i].name + " failed").c_str());
            seconds[i] += result.seconds;
            coded[i] = result.codedBytes;
        }
        ++round;
    }
    const double iterations = static_cast<double>(state.iterations());
    for (size_t i = 0; i < n; ++i) {
        const double perPass = seconds[i] / iterations;
        state.counters[passes[i].name + "_ms"] = perPass * 1e3;
        state.counters[passes[i].name + "_GBps"] = inputBytes / perPass / 1e9;
        state.counters[passes[i].name + "_coded"] = static_cast<double>(coded[i]) / inputBytes;
    }
    state.SetBytesProcessed(static_cast<int64_t>(inputBytes * iterations * static_cast<double>(n)));
}

}  // namespace inkband::bench
