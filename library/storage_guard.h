// A call's body run so that nothing thrown crosses the C interface: the
// standard library may still throw where the solver cannot ask it not to
// (a string, a vector), and that is storage not obtained.
#pragma once

#include <new>

#include "library/hsolve.h"

namespace hsolve_library {

template <class F>
hsolve_status without_throwing(F body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return HSOLVE_NO_MEMORY;
    }
}

}  // namespace hsolve_library
