// The solver over row storage: A, H and T are each N separately allocated
// rows of N doubles, reached through a table of N row pointers.
#pragma once

#include <cstdio>

#include "driver/solve_system.h"

namespace rows {

// The solve_system contract (driver/solve_system.h); notes may be null.
int solve_system(std::FILE* in, std::FILE* out, solve_notes* notes);

inline int solve_system(std::FILE* in, std::FILE* out)
{
    return rows::solve_system(in, out, nullptr);
}

}  // namespace rows
