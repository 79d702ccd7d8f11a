// The threads that share the work of a column of the sweep.
//
// The thread that starts a team is its member 0; members 1 .. size-1 are
// threads started once, with the team, that wait at a barrier between
// jobs.  The barrier is a mutex and a condition variable (below):
// std::barrier of GCC 12's library loses wake-ups (a member sleeps forever
// in one of a few runs of 20 000 rounds with uneven work, tried on this
// project's build machine), and libc++ 14's polls with sleeps.  run_job() hands every member the same job with its number and the
// team's size and returns once all have done it; within a job, meet() waits
// until every member has reached it.  What a member does is decided by its
// number alone, never by timing, so the results are the same whoever
// finishes first.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace householder {

// One job: work(context, member, size) on every member.
struct team_job {
    void (*work)(void* context, unsigned member, unsigned size) = nullptr;
    void* context = nullptr;
};

// Where the members meet: the round opens when `size` have arrived.  A
// member that waits looks at the round for a few microseconds before it
// sleeps on the condition variable: the work between two meetings is
// shared evenly, so the others are usually that close behind, and waking
// a sleeping thread costs tens of microseconds.
struct gate {
    std::mutex lock;
    std::condition_variable opened;
    unsigned size = 1;
    unsigned arrived = 0;                   // guarded by lock
    std::atomic<unsigned long> round{0};    // changed under lock only
};

struct team {
    unsigned size = 1;
    gate meeting;
    std::vector<std::thread> threads;
    team_job job;       // the job of the current round; null work: stop

    team() = default;
    team(const team&) = delete;
    team& operator=(const team&) = delete;
    ~team();
};

// Starts size - 1 threads (none for a size of 1).  Returns false, with no
// thread left running, when they cannot all be started or their barrier
// cannot be had.
bool start_team(team& t, unsigned size);

// job.work(context, p, size) on every member p, the caller being member 0;
// returns when every member has returned.  With no team, or a team of one,
// the caller does the whole job alone.
void run_job(team* t, team_job job);

// Inside a job run by the team (one of size > 1): waits until every member
// has called it as often.
void meet(team* t);

// [begin, end) of a range.
struct span {
    std::size_t begin;
    std::size_t end;
};

// Member p's part of `cols` columns shared among `size` members: whole
// units of `unit` columns, as equal as they come, in member order.
inline span share_units(std::size_t cols, std::size_t unit, unsigned p, unsigned size)
{
    const std::size_t units = (cols + unit - 1) / unit;
    return {std::min(cols, units * p / size * unit), std::min(cols, units * (p + 1) / size * unit)};
}

}  // namespace householder
