// The two solvers, for tests that run both in one executable, and the two
// methods, for tests that run each case under both.
#pragma once

#include <cstdio>
#include <ostream>

#include "flat/solve_flat.h"
#include "rows/solve_rows.h"

struct storage {
    const char* name;
    int (*solve)(std::FILE*, std::FILE*);
    int (*solve_with)(std::FILE*, std::FILE*, solve_notes*);
};

inline const storage storages[] = {{"rows", rows::solve_system, rows::solve_system},
                                   {"flat", flat::solve_system, flat::solve_system}};

inline void PrintTo(const storage& s, std::ostream* os) { *os << s.name; }

// `name` is the programs' --method=NAME.
struct method {
    const char* name;
    householder::solve_method value;
};

inline const method methods[] = {{"explicit", householder::solve_method::explicit_matrix},
                                 {"blocked", householder::solve_method::blocked}};

inline void PrintTo(const method& m, std::ostream* os) { *os << m.name; }

// solve(in, out) by storage s and method m, x written with `digits`.
inline auto solver_of(const storage& s, const method& m, int digits = sysfile::default_digits)
{
    return [s, m, digits](std::FILE* in, std::FILE* out) {
        solve_notes notes;
        notes.method = m.value;
        notes.digits = digits;
        return s.solve_with(in, out, &notes);
    };
}
