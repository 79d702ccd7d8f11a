#include "householder/team.h"

#include <chrono>
#include <exception>

namespace householder {

namespace {

// Lets the processor know that this is a wait loop.
inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// How long a member looks at the round before it sleeps.
constexpr auto spin_time = std::chrono::microseconds(20);

// Waits until g.size members have arrived in this round.  The last to
// arrive opens the next round under the lock; whoever sees it open, by
// looking or by being woken, sees all the others did before they arrived.
void pass(gate& g)
{
    std::unique_lock<std::mutex> hold(g.lock);
    const unsigned long round = g.round.load(std::memory_order_relaxed);
    if (++g.arrived == g.size) {
        g.arrived = 0;
        g.round.store(round + 1, std::memory_order_release);
        hold.unlock();
        g.opened.notify_all();
        return;
    }
    hold.unlock();
    const auto until = std::chrono::steady_clock::now() + spin_time;
    for (unsigned i = 1;; ++i) {
        if (g.round.load(std::memory_order_acquire) != round)
            return;
        relax();
        if (i % 64 == 0 && std::chrono::steady_clock::now() > until)
            break;
    }
    hold.lock();
    g.opened.wait(hold, [&] { return g.round.load(std::memory_order_relaxed) != round; });
}

// A member other than 0: a job a round, each round opened and closed at the
// gate, until the job is to stop.
void serve(team* t, unsigned member)
{
    for (;;) {
        pass(t->meeting);
        const team_job job = t->job;
        if (!job.work)
            return;
        job.work(job.context, member, t->size);
        pass(t->meeting);
    }
}

// Lets every started thread see a job that stops it, and waits for it.
void stop_threads(team& t)
{
    if (t.threads.empty())
        return;
    t.job = {};
    pass(t.meeting);
    for (std::thread& th : t.threads)
        th.join();
    t.threads.clear();
}

}  // namespace

team::~team()
{
    stop_threads(*this);
}

// The standard library reports a thread it cannot start only by throwing;
// that is caught here and becomes the return value.  The threads already
// started wait at the gate for their first round, which then opens with
// them and member 0 alone, on the job that stops them.
bool start_team(team& t, unsigned size)
{
    t.size = 1;
    if (size <= 1)
        return true;
    try {
        t.threads.reserve(size - 1);
    } catch (const std::exception&) {
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(t.meeting.lock);
        t.meeting.size = size;
    }
    t.size = size;
    try {
        for (unsigned member = 1; member < size; ++member)
            t.threads.emplace_back(serve, &t, member);
        return true;
    } catch (const std::exception&) {
        {
            std::lock_guard<std::mutex> hold(t.meeting.lock);
            t.meeting.size = static_cast<unsigned>(t.threads.size()) + 1;
        }
        stop_threads(t);
        t.size = t.meeting.size = 1;
        return false;
    }
}

void run_job(team* t, team_job job)
{
    if (!t || t->size <= 1) {
        job.work(job.context, 0, 1);
        return;
    }
    t->job = job;
    pass(t->meeting);
    job.work(job.context, 0, t->size);
    pass(t->meeting);
}

void meet(team* t)
{
    if (t && t->size > 1)
        pass(t->meeting);
}

}  // namespace householder
