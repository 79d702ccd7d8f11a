// What a blocked sweep keeps of its panels, so that Q' can be applied to
// right-hand sides that come after it (a factorisation kept for later
// solves), and that application: each panel's reflections applied to the
// columns of B as the sweep applied them to its own B, the same sums in
// the same order, so each column gets the bits a solve with it would give.
// A later column costs about 4 n^2 multiply-adds beside back substitution.
#pragma once

#include <cstddef>
#include <memory>

#include "householder/allocation.h"
#include "householder/blocked/reflector_set.h"
#include "householder/matrix.h"
#include "householder/product.h"

namespace householder::blocked {

// One panel as the sweep left it: its first column and width, where its
// rows are in panel_log::rows, whether it applies anything, and the
// finiteness and limit of its U and T.
struct panel_record {
    std::size_t k0 = 0;
    std::size_t nb = 0;
    std::size_t first = 0;  // rows[first .. first + count - 1]
    std::size_t count = 0;
    bool applies = false;
    bool finite = false;
    double limit = 0;
};

// Every panel of a sweep of order n: the records, their rows, tau and T.
// The reflectors themselves stay below the diagonal of the reduced A.
struct panel_log {
    std::size_t n = 0;      // rows
    std::size_t width = 0;  // columns, A's row length
    std::size_t panels = 0;
    std::unique_ptr<panel_record[]> records;
    std::unique_ptr<std::size_t[]> rows;  // panels * n at most
    std::unique_ptr<double[]> tau;        // panels * panel_width
    std::unique_ptr<double[]> t;          // panels * panel_width^2
    std::size_t rows_used = 0;
    int a_exponent = 0;                   // the sweep's scaling of A
};

// The log of a sweep of order n; false when its storage cannot be had.
bool allocate_panel_log(panel_log& log, std::size_t n, storage_tally* tally = nullptr);
// The log of a sweep of m rows and n columns (m >= n; its n is m).
bool allocate_panel_log(panel_log& log, std::size_t m, std::size_t n, storage_tally* tally);

// Panel p's record, kept by the sweep.
void keep_panel(panel_log& log, const reflector_set& p);

// The buffers of apply_later for order n.
struct later_work {
    std::unique_ptr<double[]> columns, u, work;
    std::unique_ptr<std::size_t[]> chunk_starts;
};
bool allocate_later_work(later_work& w, kernel_path path, std::size_t n,
                         storage_tally* tally = nullptr);

// Every kept panel's reflections applied to `cols` columns of B (B(i, j)
// at b[i * ld + j], in place), as the sweep applied them to its own B:
// Q' B, each column scaled beforehand as the sweep scales B's columns
// (definition.h: scale_column).  `a` is the reduced A, row i at row_of(a,
// i, n), the reflectors below its diagonal.
void apply_kept(kernel_path path, const panel_log& log, matrix_ref a, double* b, std::size_t ld,
                std::size_t cols, const later_work& w);

}  // namespace householder::blocked
