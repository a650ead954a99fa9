// Pulse timers: one dispatcher thread sends the pulses of every timer at its expiry.

#include "qnx/qnx_timer.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace qnx
{

// ------------------------------------------------------------------------------------------------
// State
// ------------------------------------------------------------------------------------------------

namespace
{

using Clock = std::chrono::steady_clock; // CLOCK_MONOTONIC on Linux

constexpr int64_t kNanosPerSecond = 1000000000;

// Longest span kept, so arithmetic on far-away expiries cannot overflow (about 146 years).
constexpr int64_t kMaxSpanNanos = INT64_MAX / 2;

// One timer.
struct Timer
{
    struct sigevent event; // what an expiry sends
    bool armed = false;    // TRUE while an expiry is pending
    int64_t next = 0;      // monotonic time of the next expiry, ns
    int64_t interval = 0;  // period in ns; 0 for a one-shot
};

// All timers and the dispatcher, under one lock.
struct TimerTable
{
    std::mutex lock;                 // guards every field
    std::condition_variable wake;    // signalled when an expiry may have moved earlier
    std::map<timer_t, Timer> timers; // live timers by id
    timer_t nextId = 1;              // ids are never reused
    pid_t dispatcherPid = 0;         // process whose dispatcher runs (a forked child starts its own)
};

// Never destroyed: the detached dispatcher keeps using it while the process exits.
TimerTable& table()
{
    static TimerTable* const s_table = new TimerTable;
    return *s_table;
}

int fail(int error)
{
    errno = error;
    return -1;
}

int64_t nowNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

bool timespecValid(const struct timespec& t)
{
    return t.tv_sec >= 0 && t.tv_nsec >= 0 && t.tv_nsec < kNanosPerSecond;
}

int64_t toNanos(const struct timespec& t)
{
    if (t.tv_sec >= kMaxSpanNanos / kNanosPerSecond)
    {
        return kMaxSpanNanos;
    }
    return static_cast<int64_t>(t.tv_sec) * kNanosPerSecond + t.tv_nsec;
}

struct timespec toTimespec(int64_t nanos)
{
    struct timespec t
    {
    };
    t.tv_sec = static_cast<time_t>(nanos / kNanosPerSecond);
    t.tv_nsec = static_cast<long>(nanos % kNanosPerSecond);
    return t;
}

// Sends happen with the table locked, so a timer deleted or disarmed sends nothing afterwards.
void dispatch(TimerTable& t)
{
    std::unique_lock<std::mutex> guard(t.lock);
    for (;;)
    {
        const int64_t now = nowNanos();
        int64_t earliest = INT64_MAX;
        for (auto& [id, timer] : t.timers)
        {
            (void)id;
            if (!timer.armed)
            {
                continue;
            }
            if (timer.next <= now)
            {
                // A full queue drops this expiry, as an overrun would be.
                (void)qnx_SendPulseValue(timer.event.sigev_coid, timer.event.sigev_priority,
                                         timer.event.sigev_code, timer.event.sigev_value);
                if (timer.interval > 0)
                {
                    // Expiries missed while late collapse into this one.
                    const int64_t periods = (now - timer.next) / timer.interval + 1;
                    timer.next += periods * timer.interval;
                }
                else
                {
                    timer.armed = false;
                    continue;
                }
            }
            if (timer.next < earliest)
            {
                earliest = timer.next;
            }
        }
        if (earliest == INT64_MAX)
        {
            t.wake.wait(guard);
        }
        else
        {
            t.wake.wait_until(guard, Clock::time_point(std::chrono::nanoseconds(earliest)));
        }
    }
}

// Called with the table locked.
bool ensureDispatcher(TimerTable& t)
{
    const pid_t self = getpid();
    if (t.dispatcherPid == self)
    {
        return true;
    }
    try
    {
        std::thread(dispatch, std::ref(t)).detach();
    }
    catch (...)
    {
        return false;
    }
    t.dispatcherPid = self;
    return true;
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Operations
// ------------------------------------------------------------------------------------------------

int timer_create(clockid_t clock, const struct sigevent* event, timer_t* id)
{
    if (clock != CLOCK_MONOTONIC || event == nullptr || id == nullptr || event->sigev_notify != SIGEV_PULSE)
    {
        return fail(EINVAL);
    }
    if (!(event->sigev_priority == SIGEV_PULSE_PRIO_INHERIT ||
          (event->sigev_priority >= 0 && event->sigev_priority <= PULSE_PRIORITY_MAX)) ||
        !qnx_ConnectionExists(event->sigev_coid))
    {
        return fail(EINVAL);
    }
    TimerTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    if (t.timers.size() >= MAX_TIMERS || t.nextId == INT_MAX)
    {
        return fail(EAGAIN);
    }
    if (!ensureDispatcher(t))
    {
        return fail(EAGAIN);
    }
    const timer_t newId = t.nextId++;
    Timer timer;
    timer.event = *event;
    t.timers.emplace(newId, timer);
    *id = newId;
    return 0;
}

int timer_settime(timer_t id, int flags, const struct itimerspec* value, struct itimerspec* old)
{
    if (value == nullptr || (flags & ~TIMER_ABSTIME) != 0 || !timespecValid(value->it_value) ||
        !timespecValid(value->it_interval))
    {
        return fail(EINVAL);
    }
    TimerTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.timers.find(id);
    if (it == t.timers.end())
    {
        return fail(EINVAL);
    }
    Timer& timer = it->second;
    const int64_t now = nowNanos();
    if (old != nullptr)
    {
        old->it_value = toTimespec(timer.armed ? (timer.next > now ? timer.next - now : 1) : 0);
        old->it_interval = toTimespec(timer.armed ? timer.interval : 0);
    }
    const int64_t span = toNanos(value->it_value);
    if (span == 0)
    {
        timer.armed = false;
        timer.interval = 0;
        return 0;
    }
    timer.armed = true;
    timer.interval = toNanos(value->it_interval);
    timer.next = (flags & TIMER_ABSTIME) != 0 ? span : now + span;
    t.wake.notify_all();
    return 0;
}

int timer_delete(timer_t id)
{
    TimerTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    if (t.timers.erase(id) == 0)
    {
        return fail(EINVAL);
    }
    return 0;
}

} // namespace qnx
