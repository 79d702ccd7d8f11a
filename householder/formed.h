// One column's reflection applied as it is written: H formed as a matrix
// from v, T as a copy of the trailing block, w as a copy of the right-hand
// side, and every sum by the reference loops (product.h).  The oracle
// that the packed products are tested against, bit for bit; the programs
// never take it, and it is never shared among threads.
#pragma once

#include <cstddef>

#include "householder/system.h"

namespace householder {

// Column k's reflection, v in s.v at the places `rows` lists (all m rows of
// the trailing block, or the non-zeros of v), applied to the `cols`
// columns held after k and to B, over those rows (column k itself is the
// caller's to set).  Sums that
// overflowed from finite entries at least `limit` are computed again,
// scaled, unless `h_finite` is false.  Uses s.h, s.t and s.w.
void apply_formed(const system_storage& s, std::size_t k, index_set rows, std::size_t cols,
                  double limit, bool h_finite);

}  // namespace householder
