/*
 * Counts the cores this process may run on, falling back from its Linux affinity mask to the
 * machine's count.
 */
#include "householder/cores.h"

#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace householder {

unsigned usable_cores()
{
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return static_cast<unsigned>(count);
    }
#endif
    const unsigned count = std::thread::hardware_concurrency();
    // hardware_concurrency may report 0, so the result is at least 1.
    return count > 0 ? count : 1;
}

}  // namespace householder
