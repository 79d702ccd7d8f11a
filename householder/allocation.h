// Storage obtained without exceptions: null where it cannot be had, and
// every request counted where someone keeps a tally, so that a solve can
// say how much it needed whether or not it had it.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <new>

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
template <class T>
std::unique_ptr<T[]> allocate_array(std::size_t count, storage_tally* tally = nullptr)
{
    if (tally)
        tally->bytes += static_cast<long double>(count) * sizeof(T);
    if (!size_fits(count, sizeof(T)))
        return nullptr;
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

inline std::unique_ptr<double[]> allocate_doubles(std::size_t count, storage_tally* tally = nullptr)
{
    return allocate_array<double>(count, tally);
}

}  // namespace householder
