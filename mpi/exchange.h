// The reflection of each column, sent by the process that holds the column
// to every other: the sweep's reflection_exchange over MPI.
#pragma once

#include <mpi.h>

#include <cstddef>

#include "householder/system.h"

namespace distributed {

struct exchange_context {
    MPI_Comm comm;
    unsigned parts;
    double* wire;  // 2 n doubles: the support's places and its entries of v
    std::size_t n;
};

// reflection_exchange::share: a broadcast from the holder of column k of
// what the reflection is (skip, nu, whether v is finite), then of v: its
// non-zeros and their places where it is finite, else all m entries.
void share_reflection(void* context, std::size_t k, bool holder, householder::column_reflection& r,
                      double* v, std::size_t* support);

}  // namespace distributed
