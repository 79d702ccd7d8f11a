// The input is a system file.  Both storages solve it through in-memory
// streams; they must agree exactly, a failed read must write nothing, and a
// completed solve must write the degeneracy line or one line per unknown,
// the very bytes that the reference loops give when every term of every
// sum is computed.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "flat/solve_flat.h"
#include "memstream.h"
#include "rows/solve_rows.h"
#include "sweep_harness.h"
#include "sysfile/sysfile.h"

namespace {

constexpr long largest_order = 64;  // keeps every run fast

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

// Which NaN operand a multiply or an add passes on is left open, and with
// it the sign that "%lg" shows: "-nan" and "nan" count as the same.
std::string without_nan_signs(std::string text)
{
    for (std::size_t at; (at = text.find("-nan")) != std::string::npos;)
        text.erase(at, 1);
    return text;
}

// The solution file of the reference loops for a system file that reads.
std::string reference_solution(const std::string& text)
{
    return through_memory(text, [](std::FILE* in, std::FILE* out) {
        sysfile::scanner system(in);
        long order = 0;
        if (!sysfile::read_order(system, order))
            return;
        const auto n = static_cast<std::size_t>(order);
        sweep_system s(n, false, householder::kernel_path::reference, 0.0);
        for (std::size_t i = 0; i < n; ++i)
            if (!sysfile::read_equation(system, householder::row_of(s.s.a, i, n), n, s.b[i]))
                return;
        s.sweep();
        s.write_outcome(out);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    long n = 0;
    {
        std::string copy = text;
        std::FILE* f = fmemopen(copy.data(), copy.size(), "r");
        const int got = std::fscanf(f, "%ld", &n);
        std::fclose(f);
        if (got == 1 && n > largest_order)
            return 0;
    }

    const auto by_rows = [](std::FILE* in, std::FILE* out) { return rows::solve_system(in, out); };
    // Contiguous storage with a record, as the programs keep one: the
    // condition estimate is made too.
    solve_record record;
    const auto by_block = [&](std::FILE* in, std::FILE* out) {
        solve_notes notes;
        notes.record = &record;
        return flat::solve_system(in, out, &notes);
    };
    const solve_result r = solve_in_memory(by_rows, text);
    const solve_result f = solve_in_memory(by_block, text);
    check(r.rc == f.rc, "both storages return the same");
    check(r.out == f.out, "both storages write the same bytes");
    if (r.rc < 0) {
        check(r.rc == -1 && r.out.empty(), "a failed read writes nothing");
    } else {
        check(r.rc == 1, "a completed solve returns 1");
        std::size_t lines = 0;
        for (char c : r.out)
            lines += c == '\n';
        check(r.out == "Sistema virojdena!!!\n" ||
                  (n >= 1 && lines == static_cast<std::size_t>(n) && r.out.back() == '\n'),
              "the degeneracy line or one line per unknown");
        check(without_nan_signs(r.out) == without_nan_signs(reference_solution(text)),
              "the bytes of the reference loops");
        using kind = householder::condition_estimate::kind;
        const householder::condition_estimate& c = record.condition;
        check(record.x ? c.what != kind::none : c.what == kind::none,
              "an estimate, or why not, with every solution and none without");
        check(c.what != kind::estimated || c.value >= record.largest / record.smallest,
              "the estimate is never below the diagonal's bound");
    }
    return 0;
}
