// Pulse timers of the application.

#include "SimpleTimer.h"

#include "slog/slog.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

// ------------------------------------------------------------------------------------------------
// State
// ------------------------------------------------------------------------------------------------

namespace
{

constexpr unsigned kMillisPerSecond = 1000;
constexpr long kNanosPerMilli = 1000000;

// The smallest relative expiry: "now".
constexpr long kAtOnceNanos = 1;

// Made by the first createTimer and kept for the life of the process.
std::atomic<SimpleTimer*> s_marker{nullptr};

// Tells only that createTimer has run at some time. The marker stays set after destroyTimer, so a
// true result says nothing about whether a particular handle is still valid.
bool markerExists()
{
    return s_marker.load() != nullptr;
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Operations
// ------------------------------------------------------------------------------------------------

SimpleTimer::~SimpleTimer() = default;

SimpleTimer::TimerHandle SimpleTimer::createTimer(const int& channelId, const int& pulseCode,
                                                  void* pulseValue)
{
    if (!markerExists())
    {
        SimpleTimer* marker = new SimpleTimer;
        SimpleTimer* none = nullptr;
        // Threads making their first timers together may each build a marker. The exchange stores
        // one only while the pointer is still null, and the loser deletes its own.
        if (!s_marker.compare_exchange_strong(none, marker))
        {
            delete marker;
        }
    }
    // Process id 0 means the calling process, so channelId must be a channel of this process. The
    // timer gets a connection of its own, which destroyTimer can detach without affecting other
    // timers.
    const int connection = ConnectAttach(ND_LOCAL_NODE, 0, channelId, 0, 0);
    if (connection == -1)
    {
        slogf(SIMPLETIMER_SLOG_CODE, SIMPLETIMER_SLOG_SEVERITY,
              "SimpleTimer: Could not connect to channelId: %d", channelId);
        std::exit(SIMPLETIMER_EXIT_FAILURE);
    }
    // The empty braces zero the structure, so a field the pulse initialiser leaves alone holds no
    // stack garbage.
    struct qnx::sigevent event
    {
    };
    qnx::SIGEV_PULSE_INIT(&event, connection, SIGEV_PULSE_PRIO_INHERIT, pulseCode, pulseValue);
    qnx::timer_t timer = 0;
    // The monotonic clock keeps expiries independent of changes to the system's wall-clock time.
    if (qnx::timer_create(CLOCK_MONOTONIC, &event, &timer) == -1)
    {
        slogf(SIMPLETIMER_SLOG_CODE, SIMPLETIMER_SLOG_SEVERITY, "SimpleTimer: couldn't create a timer");
        std::exit(SIMPLETIMER_EXIT_FAILURE);
    }
    // The caller owns the cell until it hands it to destroyTimer. The timer stays silent until
    // setTimer arms it.
    return new Cell{timer, connection};
}

void SimpleTimer::setTimer(TimerHandle handle, const unsigned& ms, int mode)
{
    if (!markerExists())
    {
        slogf(SIMPLETIMER_SLOG_CODE, SIMPLETIMER_SLOG_SEVERITY,
              "SimpleTimer: setTimer() called with no timer ever being created.");
        return;
    }
    if (handle == nullptr)
    {
        slogf(SIMPLETIMER_SLOG_CODE, SIMPLETIMER_SLOG_SEVERITY,
              "SimpleTimer: setTimer() called with a NULL timer handle!");
        return;
    }
    struct itimerspec setting
    {
    };
    // Splits the time into whole seconds and a remainder: 1500 ms gives 1 s and 500 * 1000000 =
    // 500000000 ns. The remainder is at most 999 ms, which keeps tv_nsec below the one second that
    // timer_settime requires.
    setting.it_value.tv_sec = static_cast<time_t>(ms / kMillisPerSecond);
    setting.it_value.tv_nsec = static_cast<long>(ms % kMillisPerSecond) * kNanosPerMilli;
    if (ms == 0)
    {
        // An all-zero setting would disarm; zero milliseconds means "expire now".
        setting.it_value.tv_nsec = kAtOnceNanos;
    }
    else if (mode == MODE_PERIODIC)
    {
        // The interval reloads the timer after each expiry. In the other cases it stays zero from
        // the initialisation, which makes the timer a one-shot.
        setting.it_interval = setting.it_value;
    }
    // Flags of 0 make the time relative to now. The call replaces the previous setting, so a
    // running timer can be armed again without clearTimer.
    if (qnx::timer_settime(handle->tTimer, 0, &setting, nullptr) == -1)
    {
        slogf(SIMPLETIMER_SLOG_CODE, SIMPLETIMER_SLOG_SEVERITY, "SimpleTimer: setTimer() failed err: %d",
              errno);
    }
}

void SimpleTimer::clearTimer(TimerHandle handle)
{
    if (!markerExists())
    {
        slogf(SIMPLETIMER_SLOG_CODE, SIMPLETIMER_SLOG_SEVERITY,
              "SimpleTimer: clearTimer() called with no timer ever being created.");
        return;
    }
    if (handle == nullptr)
    {
        slogf(SIMPLETIMER_SLOG_CODE, SIMPLETIMER_SLOG_SEVERITY,
              "SimpleTimer: clearTimer() called with a NULL timer handle!");
        return;
    }
    // A zero it_value is what tells timer_settime to disarm. The timer and its connection remain,
    // so setTimer can start it again.
    const struct itimerspec disarm
    {
    };
    (void)qnx::timer_settime(handle->tTimer, 0, &disarm, nullptr);
}

// The timer goes before the connection its pulses use, and the cell is freed last because both ids
// are read from it. The caller's copy of the handle does not become NULL, so the check below
// cannot recognise a destroyed one: pass each handle here once and do not use it afterwards.
void SimpleTimer::destroyTimer(TimerHandle handle)
{
    if (!markerExists())
    {
        slogf(SIMPLETIMER_SLOG_CODE, SIMPLETIMER_SLOG_SEVERITY,
              "SimpleTimer: destroyTimer() called with no timer ever being created.");
        return;
    }
    if (handle == nullptr)
    {
        slogf(SIMPLETIMER_SLOG_CODE, SIMPLETIMER_SLOG_SEVERITY,
              "SimpleTimer: destroyTimer() called with a NULL timer handle!");
        return;
    }
    const struct itimerspec disarm
    {
    };
    (void)qnx::timer_settime(handle->tTimer, 0, &disarm, nullptr);
    (void)qnx::timer_delete(handle->tTimer);
    (void)ConnectDetach(handle->iConnection);
    delete handle;
}
