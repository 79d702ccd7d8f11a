// A program linked with failing_allocator.cpp has its allocation functions
// replaced: between start(k) and stop(), the k-th allocation fails, and the
// allocations obtained and not yet given back are counted.  Threads that a
// call starts allocate and release through it too.
#pragma once

namespace failing_allocator {

void start(long fail_at);  // counts from zero again
void stop();
long calls();  // allocations asked for since start
long live();   // obtained since start and not given back

}  // namespace failing_allocator
