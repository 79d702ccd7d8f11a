// A factorisation kept for right-hand sides that come later, and their
// solves: what a plan's sweep left (R, with the default method's log of
// every column or the blocked method's panels, householder/replay.h and
// householder/blocked/kept_panels.h), and each later column given Q' as the
// sweep gave its own B, then solved as solve_scaled() solves every column
// (finish.h), so that it has the bits a solve with it would give.
#pragma once

#include <cstddef>
#include <memory>

#include "householder/product.h"
#include "householder/system.h"
#include "plan/plan.h"

namespace plan {

struct kept_factor {
    std::size_t n = 0;
    householder::solve_method method = householder::solve_method::explicit_matrix;
    householder::kernel_path path = householder::kernel_path::portable;
    std::unique_ptr<double[]> r;  // the reduced A, n x n, row length n
    std::unique_ptr<householder::row_extent[]> extent;  // where R's rows end
    kept_sweep kept;
};

// What the plan's sweep leaves for later solves, taken from the plan,
// which held A (request::holds_a) and kept the sweep (request::keep).
void keep(solve_plan& p, kept_factor& f);

// R of a kept factorisation as the end of a solve reads it.
householder::triangle_rows kept_triangle(const kept_factor& f, householder::system_storage& view);

// Asked now and then, on the calling thread, with the share of the work
// done: false stops the later solve.
struct later_gate {
    bool (*go_on)(void* context, double share) = nullptr;
    void* context = nullptr;
};

enum class later_outcome { solved, no_storage, no_threads, stopped };

// X of the kept factorisation for `rhs` columns of B, B(i, j) at b[i * rhs
// + j], overwritten by X: shared among up to `threads` threads by whole
// columns, where there is more than one and they are worth a thread, and
// never more threads than the process has cores.
later_outcome solve_later(const kept_factor& f, double* b, std::size_t rhs, unsigned threads, later_gate gate);

}  // namespace plan
