/*
 * Replaces the global allocation functions so a test can make one chosen allocation fail and count
 * blocks still held. start resets the counters, sets the failing call and then turns counting on.
 * Every form of new goes through allocate: plain and array new throw bad_alloc on null, while the
 * nothrow forms return it. Every form of delete goes through release.
 */
#include "failing_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> counting{false};
std::atomic<long> call_count{0};
long fail_at = 0;
std::atomic<long> live_count{0};

[[gnu::noinline]] void* allocate(std::size_t size)
{
    // Calls count only while counting is on. With fail_at 0 no call fails, since the first counted
    // call makes call_count 1.
    if (counting && ++call_count == fail_at)
        return nullptr;
    // A zero-byte request asks malloc for one byte, so a non-null pointer still comes back.
    void* p = std::malloc(size ? size : 1);
    if (p && counting)
        ++live_count;
    return p;
}

[[gnu::noinline]] void release(void* p)
{
    // Any non-null release while counting lowers live_count, even for a block obtained before
    // start.
    if (p && counting)
        --live_count;
    std::free(p);
}

}  // namespace

namespace failing_allocator {

void start(long k)
{
    call_count = 0;
    live_count = 0;
    fail_at = k;
    // Set last, so the counters are already reset when counting begins.
    counting = true;
}

void stop()
{
    counting = false;
}

long calls()
{
    return call_count.load();
}

long live()
{
    return live_count.load();
}

}  // namespace failing_allocator

void* operator new(std::size_t size)
{
    if (void* p = allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
