// The two programs under test; their paths come from the build.
#pragma once

#include <ostream>

struct program {
    const char* name;
    const char* path;
};

inline const program programs[] = {
    {"rows", HSOLVE_ROWS_PATH},
    {"flat", HSOLVE_FLAT_PATH},
};

inline void PrintTo(const program& p, std::ostream* os) { *os << p.name; }
