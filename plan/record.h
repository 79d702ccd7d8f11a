// What a solve did, for whoever asked: filled in by the solver as far as
// the run got, read by the console driver's report.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "householder/accuracy.h"
#include "householder/condition.h"
#include "householder/system.h"

// What a run did, for a person who asked for a report (--report) or a
// program that asked for one: the solver fills it in, as far as the run
// got, when it is given one.
struct solve_record {
    std::size_t order = 0;     // 0 while the order has not been read
    householder::solve_method method = householder::solve_method::explicit_matrix;
    double sweep_seconds = 0;  // the reduction
    double write_seconds = 0;  // the diagonal's test, back substitution and writing
    // Columns reflected with every term computed, over the non-zeros of
    // their vector alone (the structured path), and left as they were
    // (nothing below the diagonal); the multiply-adds of the products H T
    // that applied the reflections.
    std::size_t full = 0, structured = 0, skipped = 0;
    double multiply_adds = 0;
    // Who shared the sweep: processes (of an MPI run), each with `threads`
    // threads, as a grid of process_rows rows where that is more than one.
    unsigned processes = 1, threads = 1, process_rows = 1;
    // After the reduction: the first i (from 0) with R(i,i) == 0, or the
    // order when there is none, the largest and smallest |R(i,i)| of R as
    // it is, and their ratio, a lower bound of the condition number (taken
    // from R as the sweep holds it, which stays in range where R's
    // extremes may not).
    std::size_t first_zero = 0;
    double largest = 0, smallest = 0;
    double bound = 0;
    std::unique_ptr<double[]> x;  // the solution, when one was computed
    // With a solution, the estimate of the condition number of A in the
    // 2-norm (householder/condition.h), and what the reflections'
    // cancellations may have cost x (householder/accuracy.h).
    householder::condition_estimate condition;
    householder::cancellation_cost cancellation;
    // Whether A and B held only finite numbers before the sweep, and
    // whether R's diagonal or x nevertheless holds inf or NaN: values the
    // method's arithmetic could not represent (the default method's R can
    // hold entries beyond the doubles where a column's norm is).
    bool system_finite = false;
    bool out_of_range = false;
};

// Seconds from `start` until now, as the record and the report count time.
inline double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

