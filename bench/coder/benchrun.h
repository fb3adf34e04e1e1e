// What both benchmark programs share around their benchmarks: names, and a
// main that records the machine in the results.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace inkband::bench {

// Joins name parts with '/'.
std::string benchName(std::initializer_list<std::string_view> parts);

// Runs the registered benchmarks as the command line asks, with the CPU model
// and `context` added to the results' context; the exit code for main.
int runBenchmarks(int argc, char** argv,
                  std::initializer_list<std::pair<std::string, std::string>> context);

}  // namespace inkband::bench
