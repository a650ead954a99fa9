// Tasks of the OSAL: an operating-system thread wrapped in an OSAL object, with a name, an entry
// function and its argument, a stack size, an OSAL priority and options. A task may register with
// the task monitor (osal_monitor.h), which watches its heartbeat. At most one task holds
// OSAL_TASK_PRIORITY_LOWEST and at most one OSAL_TASK_PRIORITY_HIGHEST at any time; creation and
// priority changes are serialised so that rule holds under concurrent callers.
//
// A task ends only by returning from its entry; its object then goes away. A new thread waits at
// a start gate until its creator has stored the thread and the handle, so an entry that returns at
// once never frees the object under its creator.
#pragma once

#include <atomic>
#include <cstdint>

#include "osal/osal.h"
#include "osal/osal_ll.h"

// The list entry type (repeated here so this header stands whichever family is included first).
typedef struct OSAL_LL_ENTRY_STRUCT* OSAL_LL_ENTRY_OBJECT;

// ---------------------------------------------------------------------------------------------
// Types and constants
// ---------------------------------------------------------------------------------------------

// The entry of a task; its result ends the task and is the thread's result.
typedef int32_t (*OSAL_TASK_HANDLER)(void* pvArg);
// A sleep, wakeup or shutdown handler, called with the handler argument.
typedef void (*OSAL_TASK_NOTIFY_HANDLER)(void* pvArg);

// The body of a task object; OSAL_eTaskGetInfo copies it whole.
struct OSAL_TASK_INFO_STRUCT
{
    OSAL_TASK_HANDLER tnEntry;                 // entry function
    void* pvArg;                               // its argument
    uint32_t un32StackSize;                    // bytes as requested; in a copy, the size the port reports
    OSAL_TASK_PRIORITY_ENUM ePriority;         // OSAL priority 0-4
    uint32_t un32Options;                      // 0 or 1, passed to the port
    uint32_t un32ReportValue;                  // value of the last OSAL_eTaskReport
    uint16_t un16ReportInterval;               // seconds 0-60; 0: never overdue
    OSAL_TASK_NOTIFY_HANDLER vSleepHandler;    // called by OSAL_bTasksNotifySleep
    OSAL_TASK_NOTIFY_HANDLER vWakeupHandler;   // called by OSAL_bTasksNotifyWakeup
    OSAL_TASK_NOTIFY_HANDLER vShutdownHandler; // called by OSAL_bTasksNotifyShutdown and OSAL_eTaskDelete
    void* pvHandlerArg;                        // argument of the three handlers
    uint16_t un16Countdown;                    // monitor passes left before overdue (0xFFFF: none)
    OSAL_LL_ENTRY_OBJECT hMonitorEntry;        // entry in the "Task Monitor" list, null when not registered
    uint8_t un8StackUse;                       // stack use in percent (filled in a copy)
    uint32_t un32StackUsed;                    // stack bytes used (filled in a copy)
    uint32_t un32StackSizeReported;            // stack size (filled in a copy)
};

// Highest option value of OSAL_eTaskCreate.
inline constexpr uint32_t OSAL_TASK_OPTIONS_MAX = 1;
// Longest report interval in seconds.
inline constexpr uint32_t OSAL_TASK_REPORT_INTERVAL_MAX = 60;
// Monitor passes per second of report interval (one pass every 500 ms).
inline constexpr uint16_t OSAL_TASK_PASSES_PER_SECOND = 2;
// Countdown of a task that is not watched.
inline constexpr uint16_t OSAL_TASK_COUNTDOWN_NONE = 0xFFFF;

// ---------------------------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------------------------

// Creates a task and its thread running entry(argument). *phTask is cleared first.
// OSAL_SUCCESS: *phTask holds the task.
// OSAL_ERROR_INVALID_POINTER: null output, null entry or null name.
// OSAL_ERROR_UNSUPPORTED_OPTION: options above 1.
// OSAL_ERROR_INVALID_INPUT: stack size 0.
// OSAL_ERROR: no task list (the OSAL is not started).
// OSAL_ERROR_INVALID_PRIORITY: priority 0 or 4 already held, or a priority outside 0-4.
// OSAL_ERROR_OUT_OF_MEMORY: no memory for the object or the thread's control block.
// Other codes: those of the object create or of the port (no object is left behind).
OSAL_RETURN_CODE_ENUM OSAL_eTaskCreate(OSAL_TASK_OBJECT* phTask, const char* pacName,
                                       OSAL_TASK_HANDLER tnEntry, void* pvArg, uint32_t un32StackSize,
                                       OSAL_TASK_PRIORITY_ENUM ePriority, uint32_t un32Options);

// Asks a task to end: calls its shutdown handler (when there is one) on the caller's thread. The
// thread is not stopped; the handler must make the entry return.
// OSAL_SUCCESS: done (with or without a handler). OSAL_ERROR_INVALID_HANDLE: not a task.
OSAL_RETURN_CODE_ENUM OSAL_eTaskDelete(OSAL_TASK_OBJECT hTask);

// Suspends / resumes a task's thread (signals, see the port).
// OSAL_SUCCESS: sent. OSAL_ERROR_INVALID_HANDLE: not a task. OSAL_ERROR: the signal failed.
OSAL_RETURN_CODE_ENUM OSAL_eTaskSuspend(OSAL_TASK_OBJECT hTask);
OSAL_RETURN_CODE_ENUM OSAL_eTaskResume(OSAL_TASK_OBJECT hTask);

// Sleeps the calling thread on the monotonic clock (to an absolute deadline, through signals);
// 0 returns at once. At most 999999999 ms.
// OSAL_SUCCESS: slept. OSAL_ERROR: the clock failed.
OSAL_RETURN_CODE_ENUM OSAL_eTaskDelay(uint32_t un32Milliseconds);

// Gives up the processor. OSAL_SUCCESS; OSAL_ERROR when the host refuses.
OSAL_RETURN_CODE_ENUM OSAL_eTaskYield(void);

// Changes a task's priority (the one-holder rule for 0 and 4 applies, the task itself included).
// OSAL_SUCCESS: changed.
// OSAL_ERROR_INVALID_HANDLE: not a task.
// OSAL_ERROR: no task list, or the core mutex could not be taken.
// OSAL_ERROR_INVALID_PRIORITY: 0 or 4 held by a task, or a priority outside 0-4.
// Other codes: those of the port.
OSAL_RETURN_CODE_ENUM OSAL_eTaskChangePriority(OSAL_TASK_OBJECT hTask, OSAL_TASK_PRIORITY_ENUM ePriority);

// Registers the calling task with the monitor: interval in seconds (0: never overdue), handlers
// and their argument; the countdown becomes 2 x interval.
// OSAL_SUCCESS: registered.
// OSAL_ERROR_INVALID_INPUT: interval above 60.
// OSAL_ERROR_INVALID_HANDLE: the caller is no OSAL task.
// OSAL_ERROR_OUT_OF_MEMORY: no memory for the monitor entry.
// OSAL_ERROR_CANNOT_ADD_OBJECT: the entry could not be added (or the task is registered already).
OSAL_RETURN_CODE_ENUM OSAL_eTaskRegister(uint32_t un32ReportInterval, OSAL_TASK_NOTIFY_HANDLER vSleepHandler,
                                         OSAL_TASK_NOTIFY_HANDLER vWakeupHandler,
                                         OSAL_TASK_NOTIFY_HANDLER vShutdownHandler, void* pvHandlerArg);

// Removes the calling task from the monitor and clears its interval and handlers.
// OSAL_SUCCESS: done. OSAL_ERROR_INVALID_HANDLE: the caller is no OSAL task.
// OSAL_ERROR_CANNOT_REMOVE_OBJECT: not registered, or the entry could not be removed.
OSAL_RETURN_CODE_ENUM OSAL_eTaskUnregister(void);

// The calling task's heartbeat: stores the value and reloads the countdown.
// OSAL_SUCCESS: reported. OSAL_ERROR_INVALID_HANDLE: the caller is no OSAL task.
// OSAL_ERROR_CANNOT_REMOVE_OBJECT: not registered, or the entry could not be removed.
// OSAL_ERROR_CANNOT_ADD_OBJECT: the entry could not be added again (the task is no longer registered).
OSAL_RETURN_CODE_ENUM OSAL_eTaskReport(uint32_t un32Value);

// The calling thread's task, or null for a thread that is no OSAL task.
OSAL_TASK_OBJECT OSAL_hTaskGetHandle(void);

// Always null: tasks are not looked up by name.
OSAL_TASK_OBJECT OSAL_hTaskGetHandleByName(const char* pacName);

// Copies a task's record (under the core mutex) and lets the port fill the stack fields.
// OSAL_SUCCESS: copied. OSAL_ERROR_INVALID_POINTER: null output. OSAL_ERROR_INVALID_HANDLE: not a task.
// OSAL_ERROR: the core mutex could not be taken. Other codes: those of the port's stack report.
OSAL_RETURN_CODE_ENUM OSAL_eTaskGetInfo(OSAL_TASK_OBJECT hTask, OSAL_TASK_INFO_STRUCT* psInfo);

// Stores the calling thread's operating-system identifier (a 32-bit thread id, unique among live
// threads). TRUE; FALSE for a null output.
BOOLEAN OSAL_bTaskGetId(uint32_t* pun32Id);

// Always OSAL_ERROR_UNSUPPORTED_API.
OSAL_RETURN_CODE_ENUM OSAL_eTaskList(void);

// ---------------------------------------------------------------------------------------------
// OSAL-internal: tasks whose end can be awaited
// ---------------------------------------------------------------------------------------------

// Value stored in an end word once the task's wrapper has finished with every OSAL resource.
inline constexpr uint32_t OSAL_TASK_ENDED = 1;

// As OSAL_eTaskCreate; *pun32Ended (static storage, set to 0 here) becomes OSAL_TASK_ENDED once the
// task's object is gone and its thread touches nothing of the OSAL any more. The OSAL's own tasks
// use it so a failed start can stop them before freeing what they use.
OSAL_RETURN_CODE_ENUM OSAL_eTaskCreateWatched(OSAL_TASK_OBJECT* phTask, const char* pacName,
                                              OSAL_TASK_HANDLER tnEntry, void* pvArg, uint32_t un32StackSize,
                                              OSAL_TASK_PRIORITY_ENUM ePriority, uint32_t un32Options,
                                              std::atomic<uint32_t>* pun32Ended);

// Waits up to n32TimeoutMs (negative: forever) for an end word to become OSAL_TASK_ENDED.
// TRUE: the task has ended.
BOOLEAN OSAL_bTaskWaitEnded(const std::atomic<uint32_t>* pun32Ended, int32_t n32TimeoutMs);

// Sets a task's shutdown handler and its argument without registering it with the monitor (the
// monitor itself uses it to be asked to end). OSAL_SUCCESS; OSAL_ERROR_INVALID_HANDLE: not a task.
OSAL_RETURN_CODE_ENUM OSAL_eTaskShutdownHandlerSet(OSAL_TASK_OBJECT hTask,
                                                   OSAL_TASK_NOTIFY_HANDLER vShutdownHandler,
                                                   void* pvHandlerArg);
