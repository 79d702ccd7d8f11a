// A set of reflectors of the blocked method: one panel, or one of the
// blocks it is made of, with its rows, its copy P, tau and T.
//
// A panel is columns k0 .. k0+nb-1 (nb <= panel_width) of the trailing
// block; its rows are the rows it reaches, S: the rows i >= k0 where some
// column of the panel holds something other than an exact zero (NaN
// counts), and its diagonal rows k0 .. k0+nb-1 always.  Rows outside S
// are not touched by the panel: every reflector is zero there.  The panel
// is worked on as a copy P, one row of panel_width doubles for each row of
// S, in order: P(q, j) is column k0 + j at row S[q], and S[j] = k0 + j for
// j < nb.
//
// The panel is reduced a block of block_width columns at a time.  Block b
// (columns 32b .. of P) has the rows S_b of S from its diagonal row on
// (positions q >= 32b).  For each of its columns j in turn, the reflector
// of P's column j from row j down (reflector.h) leaves beta in P(j, j) and
// u below it, and is applied to the block's columns c > j over those rows:
//
//   w = chunked sum over q >= j of u(q) P(q, c)     (u(j) = 1)
//   P(q, c) = P(q, c) - u(q) (tau w)                 (q >= j)
//
// a column left as it is (tau = 0) applies nothing.  Then the block's
// reflections, in their compact WY form (form_t.h) over S_b, are applied
// to the panel's columns after the block as a panel's are applied to the
// columns after it (apply_set.h); a block that reflects nothing applies
// nothing.
#pragma once

#include <cstddef>

#include "householder/blocked/definition.h"
#include "householder/matrix.h"

namespace householder::blocked {

// A set of reflectors: a panel, or a block of one.
struct reflector_set {
    std::size_t k0 = 0;          // the column of A of the first reflector
    std::size_t nb = 0;          // reflectors
    index_set rows{0};           // the rows, of A, ascending
    // P, the set's columns over its rows: P(q, j) at columns[q * stride + j],
    // as copied from A, then R on and above the diagonal and U(q, j) below.
    double* columns = nullptr;
    std::size_t stride = panel_width;
    double* tau = nullptr;       // nb
    double* t = nullptr;         // T(l, j) at t[l * t_stride + j]
    std::size_t t_stride = panel_width;
    bool applies = false;        // some tau(j) != 0: the set changes the columns after it
    bool finite = false;         // U, tau and T are finite
    double limit = 0;            // range.h: panel_limit
    // The positions q where a chunk of rows begins (chunk_of(rows[q]) differs
    // from the row before), and rows.count after the last.
    const std::size_t* chunk_starts = nullptr;
    std::size_t chunks = 0;
};

// U(q, j) of a set of reflectors.
inline double reflector_entry(const reflector_set& p, std::size_t q, std::size_t j)
{
    return q > j ? p.columns[q * p.stride + j] : q == j ? 1.0 : 0.0;
}

// The chunks of `rows` into starts[0 .. chunks]; returns chunks.
std::size_t chunk_boundaries(index_set rows, std::size_t* starts);

}  // namespace householder::blocked
