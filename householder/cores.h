// How many threads "one per core" means for this process: the programs'
// --threads=0 and the library's threads = 0.
#pragma once

namespace householder {

// How many cores this process may run on (its CPU affinity, not the
// machine's count), at least 1.
unsigned usable_cores();

}  // namespace householder
