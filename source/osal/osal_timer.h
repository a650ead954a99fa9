// Timers of the OS abstraction layer: software timers served by one task, "Timer Task", which keeps
// every active timer in one delta-ordered list and runs the expiry callbacks itself. A timer is
// relative (first expiry after n ms, optional reload period) or absolute (a local calendar date and
// time of day, one shot; re-planned when the time of day, GMT offset or daylight saving changes).
#pragma once

#include <cstdint>

#include "osal/osal.h"
#include "osal/osal_types.h"

// ---------------------------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------------------------

// Longest wait of one list step: longer delays and periods are split into this and the rest.
inline constexpr uint32_t OSAL_TIMER_MAX_STEP_MS = 0x7FFFFFFFu;
// Farthest an absolute timer may lie ahead, in seconds (its delay in ms must fit 32 bits).
inline constexpr uint32_t OSAL_TIMER_ABSOLUTE_MAX_AHEAD_S = 4294967u;
// Calendar limits of an absolute timer.
inline constexpr uint16_t OSAL_TIMER_ABSOLUTE_YEAR_MIN = 1970;
inline constexpr uint16_t OSAL_TIMER_ABSOLUTE_YEAR_MAX = 2105;
// Period of the timer task's own heartbeat timer, in ms.
inline constexpr uint32_t OSAL_TIMER_REPORT_PERIOD_MS = 3330;
// Report interval of the timer task with the monitor, in seconds.
inline constexpr uint16_t OSAL_TIMER_TASK_REPORT_INTERVAL_S = 10;
// Stack bytes of the timer task.
inline constexpr uint32_t OSAL_TIMER_TASK_STACK_BYTES = 1024;

// ---------------------------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------------------------

// Called on the timer task as callback(timer handle, argument).
typedef void (*OSAL_TIMER_HANDLER)(OSAL_TIMER_OBJECT hTimer, void* pvArg);

// The body of a timer object; OSAL_eTimerGetInfo copies it whole.
typedef struct OSAL_TIMER_INFO_STRUCT
{
    OSAL_TIMER_HANDLER vCallback; // called at expiry; null: nothing is called
    void* pvArg;                  // the callback's argument
    uint32_t un32Remainder;       // the part of a long first expiry left after its first 0x7FFFFFFF ms
    uint32_t un32LongFirst;       // 1 while the first 0x7FFFFFFF ms of a long first expiry run
    uint32_t un32Period;          // reload in ms, 0 one-shot; read as signed, negative is 2^31 ms or more
    uint32_t un32LongPhase;       // 0 or 2: the next expiry calls back; 1: first part of a long period
    OSAL_TIMER_OBJECT hTimer;     // the timer's own handle, passed to the callback
    void* hEntry;                 // entry in "Active Timers", null when inactive
    uint8_t un8Active;            // 1 from a start until expiry (one-shot), stop or delete
    uint32_t un32Delta;           // ms after the previous timer's expiry (head: after the reference)
    uint8_t un8Absolute;          // 1 for a timer started with OSAL_eTimerStartAbsolute
    uint8_t un8Seconds;           // absolute time of day: seconds 0-59
    uint8_t un8Minutes;           // minutes 0-59
    uint8_t un8Hours;             // hours 0-23
    uint16_t un16Year;            // year 1970-2105
    uint8_t un8Day;               // day of the month 1-31
    uint8_t un8Month;             // month 1-12
} OSAL_TIMER_INFO_STRUCT;

// ---------------------------------------------------------------------------------------------
// Timers
// ---------------------------------------------------------------------------------------------

// Creates an inactive timer (a null callback is accepted). *phTimer is cleared first.
// Returns OSAL_SUCCESS; OSAL_ERROR_INVALID_POINTER for a null output or name; the object family's
// code (OSAL_ERROR_OUT_OF_MEMORY ...) when the object cannot be made.
OSAL_RETURN_CODE_ENUM OSAL_eTimerCreate(OSAL_TIMER_OBJECT* phTimer, const char* pacName,
                                        OSAL_TIMER_HANDLER vCallback, void* pvArg);

// Stops (as OSAL_eTimerStop) and deletes a timer; a callback may delete its own timer.
// Returns OSAL_SUCCESS; OSAL_ERROR_INVALID_HANDLE for an invalid handle; OSAL_ERROR when the timer
// data lock cannot be taken (nothing is changed).
OSAL_RETURN_CODE_ENUM OSAL_eTimerDelete(OSAL_TIMER_OBJECT hTimer);

// Replaces the callback / its argument of an inactive timer.
// Returns OSAL_SUCCESS; OSAL_ERROR_INVALID_HANDLE; OSAL_ERROR_TIMER_ACTIVE while the timer runs;
// OSAL_ERROR when the timer data lock cannot be taken.
OSAL_RETURN_CODE_ENUM OSAL_eTimerSetHandler(OSAL_TIMER_OBJECT hTimer, OSAL_TIMER_HANDLER vCallback);
OSAL_RETURN_CODE_ENUM OSAL_eTimerSetHandlerArg(OSAL_TIMER_OBJECT hTimer, void* pvArg);

// Starts (or restarts) a timer: first expiry after un32FirstMs, then every un32PeriodMs (0: once).
// Returns OSAL_SUCCESS (or the wake-up give's code when the timer became the first to expire);
// OSAL_ERROR_INVALID_HANDLE; OSAL_ERROR_CANNOT_ADD_OBJECT when it cannot be listed (it stays
// inactive); OSAL_ERROR when the timer task is not running or its data lock cannot be taken.
OSAL_RETURN_CODE_ENUM OSAL_eTimerStartRelative(OSAL_TIMER_OBJECT hTimer, uint32_t un32FirstMs,
                                               uint32_t un32PeriodMs);

// Starts (or restarts) a one-shot timer at a local date and time of day.
// Returns OSAL_SUCCESS (or the wake-up give's code); OSAL_eTimeGetLocal's failure first (for example
// OSAL_ERROR_INVALID_TIME while the time was never set); OSAL_ERROR_INVALID_HANDLE;
// OSAL_ERROR_INVALID_INPUT for fields out of range, a moment in the past or more than 4294967 s
// ahead (the timer is left inactive); OSAL_ERROR_CANNOT_ADD_OBJECT; OSAL_ERROR when the timer task
// is not running or its data lock cannot be taken.
OSAL_RETURN_CODE_ENUM OSAL_eTimerStartAbsolute(OSAL_TIMER_OBJECT hTimer, uint8_t un8Seconds,
                                               uint8_t un8Minutes, uint8_t un8Hours, uint16_t un16Year,
                                               uint8_t un8Day, uint8_t un8Month);

// Stops a timer.
// Returns OSAL_SUCCESS (the list's remove code); OSAL_ERROR_INVALID_HANDLE; OSAL_TIMER_NOT_ACTIVE
// when it is not running; OSAL_ERROR when the timer data lock cannot be taken.
OSAL_RETURN_CODE_ENUM OSAL_eTimerStop(OSAL_TIMER_OBJECT hTimer);

// Milliseconds until the next callback (0 when already due) into *pun32Ms, cleared first.
// Returns OSAL_SUCCESS (also for a null output, which receives nothing); OSAL_ERROR_INVALID_HANDLE;
// OSAL_TIMER_NOT_ACTIVE for a stopped timer; OSAL_ERROR when the timer data lock cannot be taken.
OSAL_RETURN_CODE_ENUM OSAL_eTimerRemainingTime(OSAL_TIMER_OBJECT hTimer, uint32_t* pun32Ms);

// Always null: timers are not found by name.
OSAL_TIMER_OBJECT OSAL_hTimerGetHandleByName(const char* pacName);

// A copy of the timer's record.
// Returns OSAL_SUCCESS; OSAL_ERROR_INVALID_POINTER for a null output; OSAL_ERROR_INVALID_HANDLE;
// OSAL_ERROR when the timer data lock cannot be taken.
OSAL_RETURN_CODE_ENUM OSAL_eTimerGetInfo(OSAL_TIMER_OBJECT hTimer, OSAL_TIMER_INFO_STRUCT* psInfo);

// Always OSAL_ERROR_UNSUPPORTED_API.
OSAL_RETURN_CODE_ENUM OSAL_eTimerList(void);

// ---------------------------------------------------------------------------------------------
// Timer task (start sequence and teardown)
// ---------------------------------------------------------------------------------------------

// Creates "Timer Task" at a priority and waits until it runs. Once per process.
// Returns OSAL_SUCCESS; OSAL_ERROR when a timer task was installed before or the task could not
// set itself up; the semaphore's or task family's code when the handshake or the task cannot be made.
OSAL_RETURN_CODE_ENUM OSAL_eTimerTaskInstall(OSAL_TASK_PRIORITY_ENUM ePriority);

// Asks the timer task to end (OSAL_eTaskDelete); the handle is cleared when that succeeds.
// Tolerates a task never installed.
void OSAL_vTimerTaskUninstall(void);
