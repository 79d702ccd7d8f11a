/*
 * Keeps the last share's top-down claim and the other members' runs from writing the same values,
 * all under one mutex; start_fence must come first. begin_run caps a run at the claim, end_run
 * records its reach and wakes waiters, and claim_from lowers the claim, waits for runs reaching
 * above it, then reports whether any member already wrote there.
 */
#include "sysfile/write_fence.h"

#include <algorithm>
#include <new>

namespace sysfile {

bool start_fence(write_fence& f, unsigned members, std::uint64_t total)
{
    f.runs.reset(new (std::nothrow) write_fence::run[members]);
    f.members = members;
    f.claimed = total;
    return f.runs != nullptr;
}

std::uint64_t begin_run(write_fence& f, unsigned m, std::uint64_t first, std::uint64_t end)
{
    std::lock_guard hold(f.lock);
    write_fence::run& r = f.runs[m];
    // Claimed 100, run [80, 120): limit 100; claimed 50: limit 80, so nothing is written directly.
    r.limit = std::max(first, std::min(end, f.claimed));
    r.under_way = true;
    return r.limit;
}

void end_run(write_fence& f, unsigned m, std::uint64_t reached)
{
    {
        std::lock_guard hold(f.lock);
        write_fence::run& r = f.runs[m];
        r.reached = std::max(r.reached, reached);
        r.under_way = false;
    }
    f.moved.notify_all();
}

bool claim_from(write_fence& f, std::uint64_t low)
{
    std::unique_lock hold(f.lock);
    // The claim only moves down; an earlier lower claim stands.
    f.claimed = std::min(f.claimed, low);
    f.moved.wait(hold, [&] {
        for (unsigned m = 0; m < f.members; ++m)
            if (f.runs[m].under_way && f.runs[m].limit > low)
                return false;
        return true;
    });
    // Checked after the wait, so finished runs' reach counts.
    for (unsigned m = 0; m < f.members; ++m)
        if (f.runs[m].reached > low)
            return false;
    return true;
}

}  // namespace sysfile
