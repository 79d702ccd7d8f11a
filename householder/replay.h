// Right-hand sides that come after the sweep, given the steps it logged for
// each column (reflection_log.h): each column of B comes out with exactly
// the bits it would have had as a column of the sweep's own B, whatever
// else that B held.
//
// Column k's step is the sweep's: skipped; B(k.., j) = H B(k.., j) with
// every term computed, through the same kernel path; or, where the sweep
// took the structured path, -0.0 turned into +0.0 in the rows off v's
// non-zeros and the sums over its non-zeros alone.  The sweep took that
// path only while B was finite, which it tested before the first column
// and after each structured step (and where the log says
// structured_checked); the replay tests this B at the same places and,
// where the sweep with it would have found a non-finite entry, computes
// every term from there on, as that sweep would have.  Sums that overflow
// from finite entries are computed again, scaled, as in the sweep.  The
// cost is that of the sweep's B: for a dense system about n^3 / 3
// multiply-adds for each column of B.
#pragma once

#include <cstddef>

#include "householder/product.h"
#include "householder/reflection_log.h"

namespace householder {

// The scratch of one replay: a packing buffer of replay_pack_doubles,
// and n indices and n doubles.
struct replay_work {
    double* pack;
    std::size_t* support;
    double* vr;
};

std::size_t replay_pack_doubles(kernel_path path, std::size_t n, std::size_t rhs);

// Asked before each column k whether to go on; false ends the replay.
struct replay_gate {
    bool (*go_on)(void* context, std::size_t k) = nullptr;
    void* context = nullptr;
};

// The logged steps of the columns of order n applied to B, rhs columns,
// B(i, j) at b[i * stride + j].  Returns false when the gate ended it.
bool replay_steps(const reflection_log& log, std::size_t n, kernel_path path, double* b,
                  std::size_t rhs, std::size_t stride, const replay_work& work,
                  replay_gate gate = {});

}  // namespace householder
