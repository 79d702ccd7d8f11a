// libhsolve's calls of solving (library/hsolve.h): the arguments as the
// solve reads them (solve_call.h), from 1.1's options or 1.2's settings.
// The factorisation's calls are in factor.cpp.

#include "library/hsolve.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "library/settings.h"
#include "library/solve_call.h"

#ifndef HSOLVE_LIBRARY_VERSION
// Used when the build defines no version; hsolve_version returns it as it stands.
#define HSOLVE_LIBRARY_VERSION "unknown"
#endif

using hsolve_library::asked;
using hsolve_library::call;

namespace {

// A 1.2 call: its settings and summary read, the summary filled in from
// the report where the status gives one.
hsolve_status with_settings(call c, const hsolve_settings* settings, hsolve_summary* summary)
{
    // A null summary passes: the report is then not asked of solve_call.
    if (!hsolve_library::from_settings(settings, c.what) || !hsolve_library::summary_writable(summary))
        return HSOLVE_INVALID_ARGUMENT;
    // Column-major in place, the caller's a is not the working storage: it becomes where R is
    // written back, the reduction working on a copy.
    if (c.what.layout == HSOLVE_COLUMN_MAJOR && c.a_work) {
        c.r_out = c.a_work;
        c.a_work = nullptr;
    }
    hsolve_report report{};
    householder::expected_accuracy accuracy;
    // -1 marks nothing estimated; only a solve that set digits >= 0 passes accuracy on to the
    // summary.
    accuracy.digits = -1;  // nothing estimated
    c.report = summary ? &report : nullptr;
    c.accuracy = &accuracy;
    const hsolve_status status = hsolve_library::solve_call(c);
    // On every other status the summary is not written here.
    if (status == HSOLVE_SOLVED || status == HSOLVE_DEGENERATE)
        hsolve_library::write_summary(summary, report, c.what.method, accuracy.digits >= 0 ? &accuracy : nullptr);
    return status;
}

}  // namespace

extern "C" {

hsolve_status hsolve_solve(size_t n, size_t nrhs, const double* a, size_t lda, const double* b,
                           size_t ldb, double* x, size_t ldx, const hsolve_options* options,
                           hsolve_report* report)
{
    // A 1.1 call: options converted by from_options and the report filled directly; the two null
    // pointers give no working area and no place for R, so a is only read.
    return hsolve_library::solve_call({n, nrhs, a, lda, b, ldb, x, ldx, nullptr, nullptr,
                                       hsolve_library::from_options(options), report});
}

hsolve_status hsolve_solve_in_place(size_t n, size_t nrhs, double* a, size_t lda, double* b,
                                    size_t ldb, const hsolve_options* options,
                                    hsolve_report* report)
{
    // In place: X is written over b with ldb, and a is the working storage that becomes R.
    return hsolve_library::solve_call({n, nrhs, a, lda, b, ldb, b, ldb, a, nullptr,
                                       hsolve_library::from_options(options), report});
}

hsolve_status hsolve_solve_with(size_t n, size_t nrhs, const double* a, size_t lda, const double* b,
                                size_t ldb, double* x, size_t ldx, const hsolve_settings* settings,
                                hsolve_summary* summary)
{
    // asked{} and the null report are placeholders that with_settings fills from settings and
    // summary.
    return with_settings({n, nrhs, a, lda, b, ldb, x, ldx, nullptr, nullptr, asked{}, nullptr}, settings,
                         summary);
}

hsolve_status hsolve_solve_in_place_with(size_t n, size_t nrhs, double* a, size_t lda, double* b,
                                         size_t ldb, const hsolve_settings* settings,
                                         hsolve_summary* summary)
{
    return with_settings({n, nrhs, a, lda, b, ldb, b, ldb, a, nullptr, asked{}, nullptr}, settings, summary);
}

// Returns the whole length even when the text is cut, so a caller can ask with size 0 and then
// with length + 1; a 40-character warning with size 10 copies 9 characters, terminates at text[9]
// and returns 40.
size_t hsolve_summary_warning(const hsolve_summary* summary, char* text, size_t size)
{
    const std::string warning = summary ? hsolve_library::summary_warning(*summary) : std::string();
    if (text && size > 0) {
        const std::size_t kept = std::min(size - 1, warning.size());
        std::memcpy(text, warning.data(), kept);
        text[kept] = '\0';
    }
    return warning.size();
}

const char* hsolve_status_text(hsolve_status status)
{
    // Every status has a case; any other value gets "unknown status".
    switch (status) {
    case HSOLVE_SOLVED: return "solved";
    case HSOLVE_DEGENERATE: return "the system is degenerate";
    case HSOLVE_NO_MEMORY: return "the storage of the solve could not be obtained";
    case HSOLVE_INVALID_ARGUMENT: return "invalid argument";
    case HSOLVE_CANCELLED: return "cancelled";
    case HSOLVE_NOT_SQUARE: return "the explicit method solves square systems only (least squares takes the blocked method)";
    }
    return "unknown status";
}

const char* hsolve_version(void)
{
    return HSOLVE_LIBRARY_VERSION;
}

}  // extern "C"
