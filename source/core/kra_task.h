// Library tasks: an OSAL task that serves one owning library object. It creates the object's
// event handler, reports to the OSAL task monitor and dispatches events until event 2 arrives;
// then it destroys its handler, itself and its owning object. Installing a task hands the
// owner's lock from the installer to the new task and returns once the new task has dispatched
// its first event, so the owner is initialised by its own task before the installer goes on.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/kra_event.h"
#include "core/kra_object.h"
#include "core/kra_types.h"
#include "osal/osal.h"

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

// What an owning module asks of its task (often copied from a constant template).
typedef struct
{
    const char* pacName;       // task name; also names the task object, the handler and its queues
    uint32_t un32StackSize;    // stack bytes of the OSAL task
    uint32_t un32Priority;     // OSAL task priority 0..4
    uint32_t un32Options;      // OSAL task options
    uint16_t un16ReportPeriod; // task-monitor report period in seconds (0 = none)
    uint32_t un32QueueDepth;   // depth of the handler's queue(s)
    uint32_t un32HandlerFlags; // bit 0: dual queue
} KRA_TASK_DESCRIPTOR_STRUCT;

// A library task: a library object that is a child of its owner (sharing the owner's lock).
typedef KRA_OBJECT KRA_TASK_OBJECT;

// Task names are kept up to this many characters.
inline constexpr size_t KRAT_NAME_LENGTH = 63;

// Where an install stands (field un32InstallState).
inline constexpr uint32_t KRAT_INSTALL_PENDING = 0; // the task has not dispatched its first event yet
inline constexpr uint32_t KRAT_INSTALL_RUNNING = 1; // the task has dispatched event 1 and loops
inline constexpr uint32_t KRAT_INSTALL_FAILED = 2;  // the task gave up before its first dispatch

// The body of a task object.
typedef struct
{
    OSAL_SEM_OBJECT hInstallSem;                // "%s:Install", the installer's: given once event 1 ran
                                                // (null once the task has let go of it)
    char acName[KRAT_NAME_LENGTH + 1];          // copy of the descriptor's name
    uint16_t un16MonitorPeriod;                 // 0 for report periods 0-2, else the period
    uint16_t un16ReportInterval;                // the period for 0-2, else ceil(period / 2) - 1 seconds
    OSAL_TASK_OBJECT hOsalTask;                 // the OSAL task, null once it has ended
    KRAE_OBJECT* phHandlerOut;                  // where the owner wants its handler stored
    uint32_t un32QueueDepth;                    // copied for the handler install
    KRAE_EVENT_CALLBACK tnCallback;             // copied for the handler install
    uint32_t un32HandlerFlags;                  // copied for the handler install
    KRA_OBJECT hOwner;                          // the owning library object
    KRAE_OBJECT hHandler;                       // the handler the task made (for its notices)
    std::atomic<uint32_t> un32InstallState;     // KRAT_INSTALL_*: how the start went
    std::atomic<uint32_t>* pun32InstallOutcome; // the installer's copy of the start, written
                                                // before the semaphore is given (null after)
} KRA_TASK_STRUCT;

// ---------------------------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------------------------

// Installs and starts a task for hOwner. The caller holds the owner's lock at one level; on
// success that level has passed to the new task, which has dispatched event 1 (the owner's
// callback has run for it) and stored its handler in *phHandler. On failure the caller holds the
// level again and *phHandler is null. Returns the task object, or null: invalid owner, null
// descriptor, name, handler output or callback, no memory or semaphore, the OSAL task could not be
// created, or the new task failed before its first dispatch (its lock try, handler install or
// monitor registration). A task whose first event asked it to stop may have ended already and
// destroyed the owner with it: after a success the caller reaches the owner only through a lock
// that checks it is still there.
KRA_TASK_OBJECT KRAT_hInstall(KRA_OBJECT hOwner, const KRA_TASK_DESCRIPTOR_STRUCT* psDescriptor,
                              KRAE_EVENT_CALLBACK tnCallback, KRAE_OBJECT* phHandler);

// Asks a running task to end (its shutdown notice posts event 2; the task then destroys its
// handler, itself and its owner). A task that never ran is released. Null or invalid is ignored.
void KRAT_vUninstall(KRA_TASK_OBJECT hTask);

// The entry every library task runs, with its task object as argument: 0 after event 2, 2 on a
// failure, else the dispatch result that ended the loop.
int32_t KRAT_n32Task(void* pvTask);

// The task monitor's notices: post event 3 (sleep), 4 (wake-up) and 2 (shutdown), without payload
// and without flags, to the task's handler. An invalid task object is ignored.
void KRAT_vSleepNotice(void* pvTask);
void KRAT_vWakeupNotice(void* pvTask);
void KRAT_vShutdownNotice(void* pvTask);

// The monitor period and report interval derived from a report period in seconds.
constexpr uint16_t KRAT_un16MonitorPeriod(uint16_t un16ReportPeriod)
{
    return un16ReportPeriod <= 2 ? 0 : un16ReportPeriod;
}
constexpr uint16_t KRAT_un16ReportInterval(uint16_t un16ReportPeriod)
{
    return un16ReportPeriod <= 2 ? un16ReportPeriod : static_cast<uint16_t>((un16ReportPeriod + 1) / 2 - 1);
}
