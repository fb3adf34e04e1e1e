/*
 * Reduces the matrix to upper triangular form, applying each row step to the right-hand side too,
 * then solves from the last unknown back.
 */
#include "host/colour/linearsolve.h"

#include <cmath>
#include <utility>

namespace inkband::host {

// Elimination overwrites the by-value copy of a; on false, b may already be partly reduced.
bool solveLinear(std::vector<double> a, std::vector<double>& b) {
    const size_t n = b.size();
    for (size_t col = 0; col < n; ++col) {
        size_t pivot = col;
        for (size_t r = col + 1; r < n; ++r)
            if (std::abs(a[r * n + col]) > std::abs(a[pivot * n + col])) pivot = r;
        if (std::abs(a[pivot * n + col]) < 1e-300) return false;
        if (pivot != col) {
            for (size_t c = 0; c < n; ++c) std::swap(a[col * n + c], a[pivot * n + c]);
            std::swap(b[col], b[pivot]);
        }
        for (size_t r = col + 1; r < n; ++r) {
            const double factor = a[r * n + col] / a[col * n + col];
            if (factor == 0) continue;
            for (size_t c = col; c < n; ++c) a[r * n + c] -= factor * a[col * n + c];
            b[r] -= factor * b[col];
        }
    }
    // Entries of b past col already hold solved unknowns; testing before decrementing lets the
    // unsigned index stop after 0.
    for (size_t col = n; col-- > 0;) {
        for (size_t c = col + 1; c < n; ++c) b[col] -= a[col * n + c] * b[c];
        b[col] /= a[col * n + col];
    }
    return true;
}

}  // namespace inkband::host
