// What the sweep did to each column, noted as it goes, so that right-hand
// sides that come after the sweep can be given exactly the steps that it
// gave B (replay.h).
//
// A step on B depends on the column's vector v and on the way the sweep
// applied it: skipped; with every term computed; or over the non-zeros of
// v alone (the structured path), with its -0.0 clearing.  Whether the
// structured path could be taken depended also on B being finite, which
// the sweep tests where it noted `structured_checked` and after each
// structured step; the replay tests its own B at the same places.
#pragma once

#include <cstddef>

namespace householder {

enum class logged_step : unsigned char {
    skipped,             // nothing but zeros below the diagonal: B untouched
    dense,               // H applied with every term computed
    structured,          // over the non-zeros of v, the sweep knowing the block finite
    structured_checked,  // the same, after the sweep tested the block and B for finiteness
};

struct reflection_log {
    logged_step* steps;  // one for each column
    double* v;           // column k's v, all n - k entries (+0.0 off its non-zeros), at v + log_offset(n, k)
    std::size_t columns = 0;  // columns logged so far
};

// Where column k's v begins among the vectors of order n: the n - j
// entries of every column j < k come before it.
inline std::size_t log_offset(std::size_t n, std::size_t k)
{
    return k * (2 * n - k + 1) / 2;
}

// Doubles of the vectors of every column of order n.
inline std::size_t log_doubles(std::size_t n)
{
    return log_offset(n, n);
}

}  // namespace householder
