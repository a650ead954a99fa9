// Stand-in for the head unit's POSIX timers whose expiry sends a pulse to a channel rather than
// raising a signal.
//
// The host C library already owns the global names timer_create, timer_settime, timer_delete,
// timer_t and struct sigevent, with signal and thread notification only. The pulse variant
// therefore lives in namespace qnx under the same names, so code written for the head unit reads
// the same with a "qnx::" in front and can never reach the host's signal timers by accident.
#pragma once

#include "qnx/qnx_pulse.h"

#include <cstddef>
#include <ctime>

namespace qnx
{

// ------------------------------------------------------------------------------------------------
// Constants
// ------------------------------------------------------------------------------------------------

// The only notification kind these timers support: send a pulse.
constexpr int SIGEV_PULSE = 4;

// Timers that may exist at once.
constexpr size_t MAX_TIMERS = 1024;

// ------------------------------------------------------------------------------------------------
// Records
// ------------------------------------------------------------------------------------------------

// Timer id: an index that stays unique for the life of the process (ids are never reused).
typedef int timer_t;

// What a timer does when it expires.
struct sigevent
{
    int sigev_notify;         // SIGEV_PULSE
    int sigev_coid;           // connection the pulse is sent through
    int sigev_priority;       // pulse priority (SIGEV_PULSE_PRIO_INHERIT or 0..PULSE_PRIORITY_MAX)
    int sigev_code;           // pulse code
    union sigval sigev_value; // pulse value
};

// ------------------------------------------------------------------------------------------------
// Operations (each returns -1 and sets errno on failure)
// ------------------------------------------------------------------------------------------------

// Fill a pulse event: expiry sends a pulse with this code and value through connection coid.
inline void SIGEV_PULSE_INIT(struct sigevent* event, int coid, int priority, int code, void* value)
{
    event->sigev_notify = SIGEV_PULSE;
    event->sigev_coid = coid;
    event->sigev_priority = priority;
    event->sigev_code = code;
    event->sigev_value.sival_ptr = value;
}

/**
 * Create a disarmed timer.
 * @param clock CLOCK_MONOTONIC (the only clock the head unit's timers are used on).
 * @param event a pulse event (SIGEV_PULSE_INIT); copied.
 * @param id    receives the timer id.
 * @retval 0 success.
 * @retval -1 errno EINVAL: another clock, a NULL event or id, a notification other than a pulse,
 *                          a pulse priority out of range, or an unknown connection.
 * @retval -1 errno EAGAIN: MAX_TIMERS timers exist already.
 */
int timer_create(clockid_t clock, const struct sigevent* event, timer_t* id);

/**
 * Arm or disarm a timer. An all-zero it_value disarms; a non-zero it_interval makes it periodic.
 * @param flags 0 (it_value is relative to now) or the host's TIMER_ABSTIME (an absolute time on
 *              CLOCK_MONOTONIC; one already past expires at once).
 * @param old   when not NULL, receives the time that was left and the interval.
 * @retval 0 success.
 * @retval -1 errno EINVAL: no such timer, a NULL value, unknown flags, or a negative or
 *                          non-normalised time (tv_nsec outside 0..999999999).
 */
int timer_settime(timer_t id, int flags, const struct itimerspec* value, struct itimerspec* old);

/**
 * Delete a timer. Once this returns, the timer sends nothing more.
 * @retval 0 success.
 * @retval -1 errno EINVAL: no such timer.
 */
int timer_delete(timer_t id);

} // namespace qnx
