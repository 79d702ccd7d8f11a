// The triangular system left by the sweep.
#pragma once

#include "householder/system.h"

namespace householder {

// Whether a diagonal entry of the reduced A is exactly zero.
bool degenerate(const system_storage& s);

// x(i) = (b(i) - sum_{c>i} x(c) a(i, c)) / a(i, i), i from n-1 down,
// the sum taken c ascending, b being column j of B.
void back_substitute(const system_storage& s, double* x, std::size_t j = 0);

}  // namespace householder
