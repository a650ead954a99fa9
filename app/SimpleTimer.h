// Application timers on pulses: a timer's expiry sends a pulse with a chosen code and value to a
// channel, where the timer service's thread picks it up (see SimpleTimerService.h).
#pragma once

#include "qnx/qnx_timer.h"

// ------------------------------------------------------------------------------------------------
// Constants shared by the timer classes
// ------------------------------------------------------------------------------------------------

// System-logger major code and severity of the timer classes' messages.
constexpr int SIMPLETIMER_SLOG_CODE = 10000;
constexpr int SIMPLETIMER_SLOG_SEVERITY = 2;

// Exit status when a timer cannot be made.
constexpr int SIMPLETIMER_EXIT_FAILURE = 1;

// ------------------------------------------------------------------------------------------------
// SimpleTimer
// ------------------------------------------------------------------------------------------------

class SimpleTimer
{
  public:
    // The heap cell behind a timer handle.
    struct Cell
    {
        qnx::timer_t tTimer; // the POSIX timer id
        int iConnection;     // the connection its pulses go through (detached with the timer)
    };

    // Timer handle: the address of the timer's cell; NULL is no timer.
    typedef Cell* TimerHandle;

    // setTimer mode that makes the timer periodic; any other mode is a one-shot.
    static constexpr int MODE_PERIODIC = 1;

    // The marker made at the first createTimer is an instance of this class.
    virtual ~SimpleTimer();

    /**
     * Create a disarmed timer that sends a pulse {pulseCode, pulseValue} to channelId at each expiry.
     * A connection to the channel is attached for it.
     * @return the handle. Never fails: when the connection or the timer cannot be made, the message
     *         "SimpleTimer: Could not connect to channelId: %d" or "SimpleTimer: couldn't create a timer"
     *         is logged and the process ends with SIMPLETIMER_EXIT_FAILURE.
     */
    static TimerHandle createTimer(const int& channelId, const int& pulseCode, void* pulseValue);

    /**
     * Arm a timer to expire ms milliseconds from now; MODE_PERIODIC repeats it every ms.
     * 0 ms expires at once, and only once. Before any timer was created, only logs
     * "SimpleTimer: setTimer() called with no timer ever being created."; a NULL handle only logs
     * "SimpleTimer: setTimer() called with a NULL timer handle!"; a timer the host refuses to arm
     * logs "SimpleTimer: setTimer() failed err: %d".
     */
    static void setTimer(TimerHandle handle, const unsigned& ms, int mode);

    /**
     * Disarm a timer. Before any timer was created, only logs
     * "SimpleTimer: clearTimer() called with no timer ever being created."; a NULL handle only logs
     * "SimpleTimer: clearTimer() called with a NULL timer handle!".
     */
    static void clearTimer(TimerHandle handle);

    /**
     * Disarm and delete a timer, detach its connection and free its cell; the handle is then invalid.
     * Before any timer was created, only logs
     * "SimpleTimer: destroyTimer() called with no timer ever being created."; a NULL handle only logs
     * "SimpleTimer: destroyTimer() called with a NULL timer handle!".
     */
    static void destroyTimer(TimerHandle handle);
};
