// The blocked method as its definition reads (doc/design.md), in plain
// loops: the oracle that the blocked sweep is tested against, bit for bit,
// on every kernel path and thread count.  Slow, and never taken by the
// programs.
#pragma once

#include <cstddef>

#include "householder/matrix.h"

namespace householder::blocked {

struct panel_log;

// The blocked reduction of A (n x n, row i at row_of(a, i, n)) and of the
// rhs columns of B (B(i, j) at b[i * b_stride + j]; b may be null): R on
// and above A's diagonal, the reflectors u below it, Q' B in B, all of the
// system as scaled by 2^-a_exponent (A) and 2^-b_exponents[j] (column j of
// B), which it sets.
void reference_triangularise(matrix_ref a, std::size_t n, double* b, std::size_t b_stride,
                             std::size_t rhs, int* a_exponent, int* b_exponents);

// The same for A of m x n, m >= n (row i at row_of(a, i, n)), and B of m
// rows: the panels' rows reach down to row m - 1, and the scaling's K is
// the bits of m.  With a log (allocate_panel_log for m rows and n
// columns), each panel's rows, tau and T kept in it as a sweep keeps them
// (its finiteness and limit are not: x = Q [y; 0] reads neither).
void reference_triangularise(matrix_ref a, std::size_t m, std::size_t n, double* b, std::size_t b_stride,
                             std::size_t rhs, int* a_exponent, int* b_exponents, panel_log* log);

}  // namespace householder::blocked
