// The columns a panel is applied to, dealt out among the members of a team
// as each comes for more.  Each column's result depends on that column and
// the panel alone, so who computes it changes no bit.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "householder/kernel/blocking.h"

namespace householder::blocked {

// Columns [next, end) in runs that shrink as the columns left do: half of
// a member's share of what is left, a multiple of 24, from 96 (narrower,
// reading U for the run would cost much beside its products) to 384.  The
// members finish within a narrow run of each other, where runs of one
// width left up to a wide one's time idle at the end of every panel.
struct column_deal {
    std::atomic<std::size_t> next;
    std::size_t end;
    unsigned members;

    column_deal(std::size_t from, std::size_t to, unsigned team) : next(from), end(to), members(team) {}

    // The next run, into first and count; false when none is left.
    bool take(std::size_t& first, std::size_t& count)
    {
        std::size_t at = next.load(std::memory_order_relaxed);
        for (;;) {
            if (at >= end)
                return false;
            const std::size_t left = end - at;
            const std::size_t run = std::min(
                left, kernel::round_up(std::clamp<std::size_t>(left / (2 * members), 96, 384), 24));
            if (next.compare_exchange_weak(at, at + run, std::memory_order_relaxed)) {
                first = at;
                count = run;
                return true;
            }
        }
    }
};

}  // namespace householder::blocked
