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

// Columns 0 .. n-1 in turn; a column with nothing but exact zeros below the
// diagonal is left as it is.
void triangularise(const system_storage& s);

}  // namespace householder
