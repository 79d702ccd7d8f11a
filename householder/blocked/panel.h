// One panel of the blocked method: its reflections, made and applied
// within the panel, and the triangular factor T of their compact WY form.
//
// The panel is columns k0 .. k0+nb-1 of the trailing block; its rows are
// the rows it reaches, S: the rows i >= k0 where some column of the panel
// holds something other than an exact zero (NaN counts), and its diagonal
// rows k0 .. k0+nb-1 always.  Rows outside S are not touched by the
// panel: every reflector is zero there.  The panel is worked on as a copy
// P, one row of panel_width doubles for each row of S, in order; P(q, j)
// is column k0 + j at row S[q], and S[j] = k0 + j for j < nb.
//
// For j = 0 .. nb-1, the reflector of P's column j from row j down
// (reflector.h) leaves beta in P(j, j) and u below it, and is applied to
// the panel's columns c > j over those rows:
//
//   w = chunked sum over q >= j of u(q) P(q, c)     (u(j) = 1)
//   P(q, c) = P(q, c) - u(q) (tau w)                 (q >= j)
//
// a column left as it is (tau = 0) applies nothing.  With U the explicit
// matrix of the reflectors over S (U(q, j) = 0 for q < j, 1 for q = j,
// P(q, j) below), the panel's reflections are Q = I - U T U' with T upper
// triangular:
//
//   T(j, j) = tau(j)
//   T(l, j) = -(tau(j) y(l)),  y(l) = sum over i = l .. j-1, ascending, of
//             T(l, i) G(i, j)                                   (l < j)
//   G(l, j) = chunked sum over all q of U(q, l) U(q, j)
#pragma once

#include <cstddef>

#include "householder/blocked/definition.h"
#include "householder/matrix.h"

namespace householder::blocked {

struct panel {
    std::size_t k0 = 0;
    std::size_t nb = 0;
    index_set rows{0};          // S
    double* p = nullptr;        // P: rows.count rows of panel_width doubles
    double tau[panel_width] = {};
    double t[panel_width * panel_width] = {};  // T(l, j) at t[l * panel_width + j]
    bool applies = false;       // some tau(j) != 0: the panel changes the columns after it
    bool finite = false;        // U, tau and T are finite
    double limit = 0;           // range.h: panel_limit
    // The positions q where a chunk of rows begins (chunk_of(rows[q]) differs
    // from the row before), and rows.count after the last.
    const std::size_t* chunk_starts = nullptr;
    std::size_t chunks = 0;
};

// U(q, j) of panel p.
inline double reflector_entry(const panel& p, std::size_t q, std::size_t j)
{
    return q > j ? p.p[q * panel_width + j] : q == j ? 1.0 : 0.0;
}

// The chunks of p.rows into starts[0 .. chunks]; returns chunks.
std::size_t chunk_boundaries(index_set rows, std::size_t* starts);

// The reflections of the panel made and applied within P; p.tau receives
// tau(j), and p.applies whether some tau is not zero.  `scratch` holds
// 2 * rows.count + rows.count * panel_width doubles.
void reflect_panel(panel& p, double* scratch);

// T from the panel's tau and G (G(l, j) at g[l * g_stride + j] for l < j),
// then p.finite (over U, tau and T) and p.limit.
void form_t(panel& p, const double* g, std::size_t g_stride);

}  // namespace householder::blocked
