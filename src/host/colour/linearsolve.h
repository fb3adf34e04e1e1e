// Small dense linear systems, for the fits and the solver's Newton steps.
#pragma once

#include <vector>

namespace inkband::host {

// Solves a x = b (n x n, row major) by elimination with partial pivoting,
// x into b; false when a is singular.
bool solveLinear(std::vector<double> a, std::vector<double>& b);

}  // namespace inkband::host
