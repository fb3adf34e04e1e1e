/*
 * Wraps the benchmark library's start-up and shutdown so that results carry the CPU model and the
 * caller's context, and builds slash-separated names. Benchmarks have to be registered before
 * runBenchmarks is called.
 */
#include "benchrun.h"

#include <benchmark/benchmark.h>

#include <fstream>

namespace inkband::bench {
namespace {

// Cuts the value out two characters past the colon, so "model name : X" gives "X". Without the
// file or such a line the answer is "unknown".
std::string cpuModel() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line))
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown";
}

}  // namespace

// Appending, which also keeps GCC 12's -Wrestrict false positive on
// "literal" + std::string away.
std::string benchName(std::initializer_list<std::string_view> parts) {
    std::string name;
    for (const std::string_view part : parts) {
        if (!name.empty()) name += '/';
        name += part;
    }
    return name;
}

int runBenchmarks(int argc, char** argv,
                  std::initializer_list<std::pair<std::string, std::string>> context) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("cpu_model", cpuModel());
    for (const auto& [key, value] : context) benchmark::AddCustomContext(key, value);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace inkband::bench
