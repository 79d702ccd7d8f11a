// The core's peak rate of independent vector multiplies and adds.
#pragma once

#include "householder/product.h"

// GFLOP/s of a loop of independent multiplies and independent adds, one
// of each per element, in the vector width of `path` (scalar for the
// reference loops), run for about `seconds`: the mean rate over that time,
// so that it meets the same interference from other work on the machine
// as a timing taken beside it.  The path must be supported.
double peak_gflops(householder::kernel_path path, double seconds);

// The same loop on `threads` threads at once: the sum of their rates, the
// peak of as many cores as the threads get.
double peak_gflops(householder::kernel_path path, double seconds, unsigned threads);
