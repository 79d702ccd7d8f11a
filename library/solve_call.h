// One solve of libhsolve's calls, copying or in place, over the caller's
// arrays as the call gives them.
#pragma once

#include <cstddef>

#include "householder/accuracy.h"
#include "library/hsolve.h"
#include "library/settings.h"

namespace hsolve_library {

// Where the system comes from and where X goes.  Row-major in place,
// a_work is the caller's A, worked on through row pointers (any lda), and
// X goes to B; column-major in place, A and B are copied and R goes back
// to r_out, X to B.
struct call {
    std::size_t n, rhs;
    const double* a;
    std::size_t lda;
    const double* b;
    std::size_t ldb;
    double* x;
    std::size_t ldx;
    double* a_work;  // in place, row-major: the caller's A; else null
    double* r_out;   // in place, column-major: the caller's A; else null
    asked what;
    hsolve_report* report;
    // With a report: what the digits of X are worth (householder/accuracy.h).
    householder::expected_accuracy* accuracy = nullptr;
};

// The solve; no exception leaves it.
hsolve_status solve_call(const call& c);

}  // namespace hsolve_library
