// Seeds of the random tests, so that any failure can be replayed.
//
// INKBAND_TEST_SEED=<n> in the environment replaces every seed. Without it a
// test gets the fixed seed it names, or, from seed(), one drawn for the test.
// A test that fails after taking a seed prints the line that replays it.
#pragma once

#include <cstdint>

namespace inkband::test {

// A seed drawn for this test (INKBAND_TEST_SEED when set).
uint32_t seed();
// `fixed` (INKBAND_TEST_SEED when set).
uint32_t seed(uint32_t fixed);

}  // namespace inkband::test
