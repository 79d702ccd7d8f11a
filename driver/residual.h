// How well a solution satisfies the system it came from, with the system
// read again from its file: one row at a time, so that no second copy of A
// is held.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <string>

struct residual {
    bool computed = false;
    long double relative = 0;  // when computed
    std::string why_not;       // when not: why the system could not be read again
};

// max|b - A x| / (max row sum |A| * max|x| + max|b|), every product and sum
// in long double (0 when the numerator is 0), of the system in `system`,
// read from its start as the solver read it.  `opened` is what fstat said
// of the stream when it was opened: a stream that is no regular file (a
// pipe, a FIFO, a terminal) cannot be read again, nor one that changed
// since.
residual relative_residual(std::FILE* system, const struct stat& opened, const double* x,
                           std::size_t n);
