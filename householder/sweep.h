// The Householder sweep over the columns of A, storage-neutral.
//
// For column k, with m = N - k, the reflection of the column from the
// diagonal down (reflection.h) is applied as the products
//
//   A(k.., k+1..) = H T     and     b(k..) = H w
//
// where T and w are copies of the trailing block and of b(k..) taken
// before they are overwritten, and column k is set to -nu e1.
#pragma once

#include <cstddef>

#include "householder/system.h"

namespace householder {

// The structured_share (system.h) of the programs.  Reflected over its
// non-zeros, a column costs about 1.05 f^2 of the whole product when a
// share f of its vector is non-zero (structure_bench --crossover, orders
// 200 to 800): it stops paying at f^2 = 0.93 to 0.95.
inline constexpr double default_structured_share = 0.9;

// The shared_work (system.h) of the programs: a column whose product has
// fewer multiply-adds runs on one thread, as the barriers that share it
// would cost more than the other threads save.
inline constexpr double default_shared_work = 2.0e6;

// With the blocked method, the whole sweep of blocked/sweep.h (first and
// last are not used).  Otherwise:
// columns first .. last-1 in turn (those before `first` already reduced);
// a column with nothing but exact zeros below the diagonal is left as it
// is.  The progress hook is told the share of the work done after each
// column, and after each part of a column that takes long; column k
// counts (n - k)^3, as a dense one costs.  Afterwards each row's extent
// ends at or after its last non-zero.  Where s.stop is given, it is looked
// at before each column: once it is true, the sweep ends there.  Where
// s.log is given, each column's step is noted in it (reflection_log.h).
void triangularise(const system_storage& s, std::size_t first, std::size_t last);

// Every column.
inline void triangularise(const system_storage& s)
{
    triangularise(s, 0, s.n);
}

}  // namespace householder
