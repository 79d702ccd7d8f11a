// What the diagonal of the reduced matrix R says of the system: where it
// holds its first exact zero, and how far apart its magnitudes lie.  As
// R = Q^T A with Q orthogonal, max|R(i,i)| / min|R(i,i)| is a lower bound
// of the condition number of A (in the 2-norm).
#pragma once

#include <cstddef>

#include "householder/triangle.h"

namespace householder {

struct diagonal_summary {
    std::size_t first_zero;  // the first i with R(i,i) == 0, or n when there is none
    double largest;          // max |R(i,i)|; NaN when some R(i,i) is NaN
    double smallest;         // min |R(i,i)|; NaN when some R(i,i) is NaN
};

diagonal_summary summarise_diagonal(const triangle_rows& r);

}  // namespace householder
