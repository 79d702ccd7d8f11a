// The one seam between the console driver and a solver.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

// What a run did, for a person who asked for a report (--report): the
// solver fills it in when solve_notes::record is set, as far as the run
// got.
struct solve_record {
    std::size_t order = 0;     // 0 while the order has not been read
    double sweep_seconds = 0;  // the reduction
    double write_seconds = 0;  // the diagonal's test, back substitution and writing
    // Columns reflected with every term computed, over the non-zeros of
    // their vector alone (the structured path), and left as they were
    // (nothing below the diagonal); the multiply-adds of the products H T
    // that applied the reflections.
    std::size_t full = 0, structured = 0, skipped = 0;
    double multiply_adds = 0;
    // Who shared the sweep: processes (of an MPI run), each with `threads`
    // threads.
    unsigned processes = 1, threads = 1;
    // After the reduction: the first i (from 0) with R(i,i) == 0, or the
    // order when there is none, and the largest and smallest |R(i,i)|.
    std::size_t first_zero = 0;
    double largest = 0, smallest = 0;
    std::unique_ptr<double[]> x;  // the solution, when one was computed
};

// What a run asks of the solver besides its two streams, and what it tells a
// person at a terminal besides its outcome line.
struct solve_notes {
    // Threads that share the reduction; the solution does not depend on it.
    unsigned threads = 1;
    // Called as the sweep goes on with the share of its work done, from 0
    // to 1; null when nobody is to be told.
    void (*progress)(void* context, double share) = nullptr;
    void* context = nullptr;
    // Why the solve failed, when it returns -1: one line without its end,
    // such as "row 2, coefficient 1 (line 3, column 5): 'x' is not a number".
    std::string reason;
    // Where to record what the run did; null when nobody asked.
    solve_record* record = nullptr;
};

// Seconds from `start` until now, as the record and the report count time.
inline double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The order, in the record when there is one.
inline void record_order(solve_notes* notes, std::size_t order)
{
    if (notes && notes->record)
        notes->record->order = order;
}

// Records why a solve failed, when someone asks, and returns -1.
inline int solve_failed(solve_notes* notes, std::string reason)
{
    if (notes)
        notes->reason = std::move(reason);
    return -1;
}

// Reads the system from `in`, solves it and writes the solution, or the
// degeneracy line, to `out`.  Returns 1 when the solve completed and -1 when
// the system could not be read or its storage could not be obtained; then
// nothing has been written.  Opens and closes neither stream.  With
// `notes`, reports progress and the reason for a failure there.
//
// Each program links exactly one definition: hsolve_rows the solver over
// row storage, hsolve_flat the one over contiguous storage.
int solve_system(std::FILE* in, std::FILE* out, solve_notes* notes);

// The program's name, and one line on how it keeps its matrices.
extern const char program_name[];
extern const char program_storage[];
