// Waiting for a message or a collective operation that may be long in
// coming (process 0 reading the system file, or waiting at a prompt)
// without taking a processor: MPI's blocking calls poll without pause.
#pragma once

#include <mpi.h>

namespace distributed {

// Waits until `request` completes, with its status in `status` (or
// MPI_STATUS_IGNORE).  It is tested without pause for 200 microseconds,
// so that a wait that ends soon (the next batch of rows already on its
// way) ends as promptly as a blocking one, then after pauses that double
// from 50 microseconds to 4 milliseconds: a long wait tests a few hundred
// times a second and is over at most 4 ms after the request completes.
void wait_idle(MPI_Request& request, MPI_Status* status);

// Waits until `request` completes, for a wait that is usually short (the
// next column's reflection, at every column): tested without pause for
// 100 microseconds, as MPI's blocking calls test, then with the processor
// given up between tests (std::this_thread::yield), so that a process
// whose partner has lost its processor to other work does not keep its
// own from that work.  Where nothing else wants the processor, a test
// after a yield comes a system call later.
void wait_yielding(MPI_Request& request);

}  // namespace distributed
