/*
 * Chooses the seed for a random test and remembers it until that test ends. Both seed overloads
 * prefer the value from the environment, parsed once per process, and pass their choice through
 * record. The first call to record registers a gtest listener, which prints the seed only if the
 * test failed.
 */
#include "support/seed.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>

namespace inkband::test {
namespace {

constexpr const char* kVariable = "INKBAND_TEST_SEED";

std::optional<uint32_t> seedFromEnvironment() {
    const char* text = std::getenv(kVariable);
    if (text == nullptr || *text == '\0') return std::nullopt;
    uint32_t value = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, value);
    // The whole text must be a number: "12x" stops early and 4294967296 is out of range, and both
    // end the run rather than fall back to another seed.
    if (error != std::errc{} || stop != end) {
        std::fprintf(stderr, "%s=%s is not a 32-bit unsigned number\n", kVariable, text);
        std::exit(2);
    }
    return value;
}

// Prints the seed a failed test took, once it has ended.
class SeedReporter : public ::testing::EmptyTestEventListener {
public:
    void take(uint32_t value) {
        // A second seed in the same test overwrites the first, so the last one is reported.
        taken_ = true;
        value_ = value;
    }

private:
    // Without this reset, a failing test that took no seed would report an earlier test's.
    void OnTestStart(const ::testing::TestInfo&) override { taken_ = false; }
    void OnTestEnd(const ::testing::TestInfo& info) override {
        if (!taken_ || !info.result()->Failed()) return;
        std::printf("%s.%s took seed %u; replay it with %s=%u\n", info.test_suite_name(),
                    info.name(), value_, kVariable, value_);
        std::fflush(stdout);
    }

    bool taken_ = false;
    uint32_t value_ = 0;
};

uint32_t record(uint32_t value) {
    // gtest owns the listener once appended.
    static SeedReporter* const reporter = [] {
        auto* listener = new SeedReporter;
        ::testing::UnitTest::GetInstance()->listeners().Append(listener);
        return listener;
    }();
    reporter->take(value);
    return value;
}

const std::optional<uint32_t>& forcedSeed() {
    static const std::optional<uint32_t> forced = seedFromEnvironment();
    return forced;
}

}  // namespace

uint32_t seed() { return record(forcedSeed() ? *forcedSeed() : std::random_device{}()); }

uint32_t seed(uint32_t fixed) { return record(forcedSeed().value_or(fixed)); }

}  // namespace inkband::test
