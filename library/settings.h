// What a call of libhsolve asks for, read from 1.1's hsolve_options or from
// hsolve_settings of whatever size the caller was compiled with; the
// summary written to the size the caller gave; and the caller's progress
// callback as the sweep's progress hook, which notes a request to stop.
#pragma once

#include <string>

#include "householder/accuracy.h"
#include "householder/system.h"
#include "library/hsolve.h"

namespace hsolve_library {

struct asked {
    unsigned threads = 1;  // 0 already made one per usable core
    hsolve_layout layout = HSOLVE_ROW_MAJOR;
    hsolve_method method = HSOLVE_METHOD_EXPLICIT;
    void (*told)(void* context, double share) = nullptr;      // 1.1's callback
    int (*progress)(void* context, double share) = nullptr;   // 1.2's, which may stop the call
    void* context = nullptr;
};

// The sweep's method for the call's.
inline householder::solve_method sweep_method(hsolve_method method)
{
    return method == HSOLVE_METHOD_BLOCKED ? householder::solve_method::blocked
                                           : householder::solve_method::explicit_matrix;
}

// 1.1's options (null: none): threads 0 or 1 the calling thread alone.
asked from_options(const hsolve_options* options);

// 1.2's settings (null: the defaults).  False when they cannot be read: a
// size below that of its size field, bytes beyond this library's fields
// that are not zero (a field of a later version set), a layout or method
// that does not exist, or one that is not available.
bool from_settings(const hsolve_settings* settings, asked& out);

// Whether a summary (or null) can be written: its size at least that of
// the size field.
bool summary_writable(const hsolve_summary* summary);

// The fields of the summary that fit in its size.
void write_summary(hsolve_summary* summary, const hsolve_report& report, hsolve_method method,
                   const householder::expected_accuracy* accuracy);

// What a summary says of the digits of X, as the accuracy rule gave it
// (householder/accuracy.h), and the warning in words (plan/words.h).
std::string summary_warning(const hsolve_summary& summary);

// The caller's progress callback behind the sweep's progress hook.
struct progress_relay {
    asked what;
    bool stopped = false;  // the callback asked to stop; it is not called again

    void tell(double share);
    householder::progress_hook hook();
};

}  // namespace hsolve_library
