/*
 * Finds where an ascending row list changes chunk: starts gets each run's first position, then
 * rows.count, so it needs chunks + 1 entries.
 */
#include "householder/blocked/reflector_set.h"

#include "householder/blocked/definition.h"

namespace householder::blocked {

std::size_t chunk_boundaries(index_set rows, std::size_t* starts)
{
    std::size_t chunks = 0;
    for (std::size_t q = 0; q < rows.count; ++q)
        if (q == 0 || chunk_of(rows[q]) != chunk_of(rows[q - 1]))
            starts[chunks++] = q;
    starts[chunks] = rows.count;
    return chunks;
}

}  // namespace householder::blocked
