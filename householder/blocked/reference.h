// The blocked method as its definition reads (doc/design.md), in plain
// loops: the oracle that the blocked sweep is tested against, bit for bit,
// on every kernel path and thread count.  Slow, and never taken by the
// programs.
#pragma once

#include <cstddef>

#include "householder/matrix.h"

namespace householder::blocked {

// The blocked reduction of A (n x n, row i at row_of(a, i, n)) and of the
// rhs columns of B (B(i, j) at b[i * b_stride + j]; b may be null): R on
// and above A's diagonal, the reflectors u below it, Q' B in B, all of the
// system as scaled by 2^-a_exponent (A) and 2^-b_exponents[j] (column j of
// B), which it sets.
void reference_triangularise(matrix_ref a, std::size_t n, double* b, std::size_t b_stride,
                             std::size_t rhs, int* a_exponent, int* b_exponents);

}  // namespace householder::blocked
