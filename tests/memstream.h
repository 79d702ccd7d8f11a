// Running code on in-memory streams.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// Calls fn(in, out) with `in` reading `input` and `out` collecting what fn
// writes, and returns what was written.  The streams are set up and taken
// down outside fn.
template <class Fn>
std::string through_memory(const std::string& input, Fn fn)
{
    std::string copy = input;
    std::FILE* in = fmemopen(copy.data(), copy.size(), "r");
    char* buf = nullptr;
    std::size_t len = 0;
    std::FILE* out = open_memstream(&buf, &len);
    fn(in, out);
    std::fclose(in);
    std::fclose(out);
    std::string written(buf, len);
    std::free(buf);
    return written;
}

struct solve_result {
    int rc;
    std::string out;
};

// solve(in, out) on the system text: its return value and what it wrote.
template <class Solve>
solve_result solve_in_memory(Solve solve, const std::string& system)
{
    int rc = 0;
    std::string out = through_memory(system, [&](std::FILE* in, std::FILE* o) { rc = solve(in, o); });
    return {rc, out};
}
