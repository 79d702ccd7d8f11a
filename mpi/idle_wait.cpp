/*
 * Two waits for an MPI request that first test it without pause for a short while, then keep
 * testing between sleeps that grow (wait_idle) or between yields of the processor (wait_yielding);
 * each returns only once MPI_Test reports completion.
 */
#include "mpi/idle_wait.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace distributed {

void wait_idle(MPI_Request& request, MPI_Status* status)
{
    using clock = std::chrono::steady_clock;
    constexpr auto busy = std::chrono::microseconds(200);
    constexpr auto first_pause = std::chrono::microseconds(50);
    constexpr auto longest_pause = std::chrono::milliseconds(4);
    int done = 0;
    const auto busy_until = clock::now() + busy;
    do
        MPI_Test(&request, &done, status);
    while (!done && clock::now() < busy_until);
    // Skipped entirely when the busy phase already saw completion; pauses run 50, 100, 200 … 3200
    // µs, then stay at 4 ms, since 6400 is capped to 4000.
    for (auto pause = std::chrono::duration_cast<clock::duration>(first_pause); !done;
         pause = std::min<clock::duration>(2 * pause, longest_pause)) {
        std::this_thread::sleep_for(pause);
        MPI_Test(&request, &done, status);
    }
}

void wait_yielding(MPI_Request& request)
{
    using clock = std::chrono::steady_clock;
    constexpr auto busy = std::chrono::microseconds(100);
    int done = 0;
    const auto busy_until = clock::now() + busy;
    do
        MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    while (!done && clock::now() < busy_until);
    while (!done) {
        std::this_thread::yield();
        MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    }
}

}  // namespace distributed
