// Storage obtained without exceptions: null where it cannot be had, and
// every request counted where someone keeps a tally, so that a solve can
// say how much it needed whether or not it had it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace householder {

// Whether count objects of `size` bytes can make one array: count * size at
// most PTRDIFF_MAX.  A new-expression asked for more throws
// std::bad_array_new_length even in its nothrow form.
inline bool size_fits(std::size_t count, std::size_t size)
{
    constexpr auto largest = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());
    return size == 0 || count <= largest / size;
}

// The bytes asked for, had or not.
struct storage_tally {
    long double bytes = 0;
};

// count objects, uninitialised; null when the storage cannot be obtained.
// Storage of 4 MiB or more is asked to lie in large pages where the system
// gives them (Linux: MADV_HUGEPAGE over its 2 MiB-aligned middle): the
// buffers of a solve are written within moments of being obtained, and a
// fault for each 4 KiB page costs more than the writing (a fifth of a
// one-thread least-squares call of 20000 x 200 on the test machine).
template <class T>
std::unique_ptr<T[]> allocate_array(std::size_t count, storage_tally* tally = nullptr)
{
    if (tally)
        tally->bytes += static_cast<long double>(count) * sizeof(T);
    if (!size_fits(count, sizeof(T)))
        return nullptr;
    std::unique_ptr<T[]> p(new (std::nothrow) T[count]);
#if defined(__linux__)
    constexpr std::uintptr_t huge = std::uintptr_t{1} << 21;
    const std::size_t bytes = count * sizeof(T);
    if (p && bytes >= 2 * huge) {
        const auto at = reinterpret_cast<std::uintptr_t>(p.get());
        const std::uintptr_t first = (at + huge - 1) / huge * huge, end = (at + bytes) / huge * huge;
        if (end > first)
            madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
#endif
    return p;
}

inline std::unique_ptr<double[]> allocate_doubles(std::size_t count, storage_tally* tally = nullptr)
{
    return allocate_array<double>(count, tally);
}

// The pages of the count doubles at p made present and writable in one
// request to the system (Linux 5.14 on: MADV_POPULATE_WRITE) rather than by
// a fault at each page as it is first written, which costs more than the
// writing itself: for large storage about to be written whole.  Not one
// bit of it changes; where the system cannot, nothing is done.
inline void populate(double* p, std::size_t count)
{
#if defined(__linux__)
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
    constexpr std::size_t least = std::size_t{1} << 20;
    const long page_size = sysconf(_SC_PAGESIZE);
    const std::size_t bytes = count * sizeof(double);
    if (!p || bytes < least || page_size <= 0)
        return;
    const auto page = static_cast<std::uintptr_t>(page_size);
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (at + page - 1) / page * page, end = (at + bytes) / page * page;
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)count;
#endif
}

}  // namespace householder
