// General operations of the OSAL: the start and its sequence with the teardown, the task
// notifications, critical section, core lock, CPU load, return-code names, version texts.
#include <atomic>
#include <cstring>

#include "osal/os/posix/port/os_general.h"
#include "osal/osal.h"
#include "osal/osal_core.h"
#include "osal/osal_fs.h"
#include "osal/osal_ll.h"
#include "osal/osal_monitor.h"
#include "osal/osal_task.h"
#include "osal/osal_time.h"
#include "osal/osal_timer.h"

// ---------------------------------------------------------------------------------------------
// Tables and texts
// ---------------------------------------------------------------------------------------------

namespace
{

// The value of slot 0.
constexpr uint32_t OSAL_CONSTANT = 173;
// Version numbers and text.
constexpr uint8_t OSAL_VERSION_MAJOR = 1;
// The three numbers and the text below are separate constants, so a version change has to touch
// both: 1, 24, 1 and "v01.24.01".
constexpr uint8_t OSAL_VERSION_MINOR = 24;
constexpr uint8_t OSAL_VERSION_REVISION = 1;
constexpr const char* OSAL_VERSION_TEXT = "Operating System Abstraction Layer (OSAL) (v01.24.01)";
// Name of the operating system.
constexpr const char* OSAL_OS_NAME = "Unknown";

// One row of the return-code name table.
struct OSAL_RETURN_CODE_NAME_STRUCT
{
    OSAL_RETURN_CODE_ENUM eCode; // the code
    const char* pacName;         // its name
};

// The lookup compares eCode, but its fallback indexes the table with OSAL_ERROR_UNKNOWN, so that
// row must stand at the index equal to its value. The array length is fixed by
// OSAL_RETURN_CODE_COUNT: a surplus row does not compile, while a forgotten one leaves a zeroed
// row with a null name at the end.
constexpr OSAL_RETURN_CODE_NAME_STRUCT gasReturnCodeNames[OSAL_RETURN_CODE_COUNT] = {
    {OSAL_SUCCESS, "OSAL_SUCCESS"},
    {OSAL_TIMEOUT, "OSAL_TIMEOUT"},
    {OSAL_MESSAGE_NOT_AVAILABLE, "OSAL_MESSAGE_NOT_AVAILABLE"},
    {OSAL_QUEUE_EMPTY, "OSAL_QUEUE_EMPTY"},
    {OSAL_QUEUE_FULL, "OSAL_QUEUE_FULL"},
    {OSAL_QUEUE_MESSAGE_ALREADY_QUEUED, "OSAL_QUEUE_MESSAGE_ALREADY_QUEUED"},
    {OSAL_SEM_AVAILABLE, "OSAL_SEM_AVAILABLE"},
    {OSAL_SEM_NOT_AVAILABLE, "OSAL_SEM_NOT_AVAILABLE"},
    {OSAL_TIMER_NOT_ACTIVE, "OSAL_TIMER_NOT_ACTIVE"},
    {OSAL_NO_OBJECTS, "OSAL_NO_OBJECTS"},
    {OSAL_OBJECT_NOT_FOUND, "OSAL_OBJECT_NOT_FOUND"},
    {OSAL_ERROR, "OSAL_ERROR"},
    {OSAL_ERROR_CANNOT_CREATE_OBJECT, "OSAL_ERROR_CANNOT_CREATE_OBJECT"},
    {OSAL_ERROR_CANNOT_DELETE_OBJECT, "OSAL_ERROR_CANNOT_DELETE_OBJECT"},
    {OSAL_ERROR_CANNOT_ADD_OBJECT, "OSAL_ERROR_CANNOT_ADD_OBJECT"},
    {OSAL_ERROR_CANNOT_REMOVE_OBJECT, "OSAL_ERROR_CANNOT_REMOVE_OBJECT"},
    {OSAL_ERROR_INVALID_INPUT, "OSAL_ERROR_INVALID_INPUT"},
    {OSAL_ERROR_CORRUPTED_OBJECT_LIST, "OSAL_ERROR_CORRUPTED_OBJECT_LIST"},
    {OSAL_ERROR_INVALID_POINTER, "OSAL_ERROR_INVALID_POINTER"},
    {OSAL_ERROR_INVALID_HANDLE, "OSAL_ERROR_INVALID_HANDLE"},
    {OSAL_ERROR_NAME_TOO_LONG, "OSAL_ERROR_NAME_TOO_LONG"},
    {OSAL_ERROR_NO_FREE_HANDLES, "OSAL_ERROR_NO_FREE_HANDLES"},
    {OSAL_ERROR_NAME_NOT_FOUND, "OSAL_ERROR_NAME_NOT_FOUND"},
    {OSAL_ERROR_DUPLICATE_NAME, "OSAL_ERROR_DUPLICATE_NAME"},
    {OSAL_ERROR_INVALID_PRIORITY, "OSAL_ERROR_INVALID_PRIORITY"},
    {OSAL_ERROR_ADDRESS_MISALIGNED, "OSAL_ERROR_ADDRESS_MISALIGNED"},
    {OSAL_ERROR_TASK_NOT_REGISTERED, "OSAL_ERROR_TASK_NOT_REGISTERED"},
    {OSAL_ERROR_INVALID_TIME, "OSAL_ERROR_INVALID_TIME"},
    {OSAL_ERROR_UNSUPPORTED_API, "OSAL_ERROR_UNSUPPORTED_API"},
    {OSAL_ERROR_UNSUPPORTED_OPTION, "OSAL_ERROR_UNSUPPORTED_OPTION"},
    {OSAL_ERROR_UNSUPPORTED_FLAG, "OSAL_ERROR_UNSUPPORTED_FLAG"},
    {OSAL_ERROR_OUT_OF_MEMORY, "OSAL_ERROR_OUT_OF_MEMORY"},
    {OSAL_ERROR_LIST_NOT_EMPTY, "OSAL_ERROR_LIST_NOT_EMPTY"},
    {OSAL_ERROR_LIST_ITEM_NOT_UNIQUE, "OSAL_ERROR_LIST_ITEM_NOT_UNIQUE"},
    {OSAL_ERROR_TIMER_ACTIVE, "OSAL_ERROR_TIMER_ACTIVE"},
    {OSAL_ERROR_MESSAGE_NOT_ALLOCATED, "OSAL_ERROR_MESSAGE_NOT_ALLOCATED"},
    {OSAL_ERROR_MATH_OVERFLOW, "OSAL_ERROR_MATH_OVERFLOW"},
    {OSAL_ERROR_MATH_DIVIDE_BY_ZERO, "OSAL_ERROR_MATH_DIVIDE_BY_ZERO"},
    {OSAL_ERROR_TASK_MONITOR_REPORT_TIMEOUT, "OSAL_ERROR_TASK_MONITOR_REPORT_TIMEOUT"},
    {OSAL_ERROR_TASK_MONITOR_STACK_EXCEEDED, "OSAL_ERROR_TASK_MONITOR_STACK_EXCEEDED"},
    {OSAL_ERROR_TASK_MONITOR_MEMORY_ALLOCATION_EXCEEDED,
     "OSAL_ERROR_TASK_MONITOR_MEMORY_ALLOCATION_EXCEEDED"},
    {OSAL_ERROR_TASK_MONITOR_CPU_UTILIZATION_EXCEEDED, "OSAL_ERROR_TASK_MONITOR_CPU_UTILIZATION_EXCEEDED"},
    {OSAL_ERROR_TASK_MONITOR_DEVICE_DRIVER_FAILURE, "OSAL_ERROR_TASK_MONITOR_DEVICE_DRIVER_FAILURE"},
    {OSAL_ERROR_UNKNOWN, "OSAL_ERROR_UNKNOWN"},
};

// Set while a start runs and for good once one has succeeded: the OSAL starts once per process,
// and a second start must not re-initialise (and then tear down) the core that the first one's
// tasks are using.
std::atomic<bool> gbStartClaimed{false};

// The task snapshot of a notification walk.
struct OSAL_TASK_SNAPSHOT_STRUCT
{
    OSAL_TASK_OBJECT* phTasks; // collected handles
    uint32_t un32Capacity;     // room in phTasks
    uint32_t un32Count;        // handles collected
};

// Callback of OSAL_eLinkedListIterate that only copies the handle, which keeps the work done
// during the iteration short.
BOOLEAN OSAL_bCollectTask(void* pvData, void* pvArg)
{
    OSAL_TASK_SNAPSHOT_STRUCT* psSnapshot = static_cast<OSAL_TASK_SNAPSHOT_STRUCT*>(pvArg);
    // The array was sized from an earlier count, and tasks may have been created since. The
    // surplus ones are left out of this walk instead of being written past the end.
    if (psSnapshot->un32Count >= psSnapshot->un32Capacity)
    {
        return FALSE;
    }
    psSnapshot->phTasks[psSnapshot->un32Count++] = pvData;
    return TRUE;
}

// Which handler of a task a walk calls.
enum class OSAL_NOTIFY
{
    SLEEP,
    WAKEUP,
    SHUTDOWN
};

// Calls one handler of every task. The handlers run after the task list has been released (on a
// snapshot of it), so a handler may create or delete tasks without deadlocking on the list.
BOOLEAN OSAL_bTasksNotify(OSAL_NOTIFY eWhich)
{
    const OSAL_LL_OBJECT hList = OSAL_hObjectListGet(OSAL_OBJECT_TYPE_TASK);
    if (hList == nullptr)
    {
        return FALSE;
    }
    uint32_t un32Items = 0;
    if (OSAL_eLinkedListItems(hList, &un32Items) != OSAL_SUCCESS)
    {
        return FALSE;
    }
    // Nothing to notify counts as success, and the zero-byte allocation is avoided.
    if (un32Items == 0)
    {
        return TRUE;
    }
    // Capacity is the count taken just now, and the number collected starts at 0. With 5 tasks
    // counted and 2 deleted before the iteration, un32Count ends at 3, and the loop below must go
    // by that rather than by un32Items.
    OSAL_TASK_SNAPSHOT_STRUCT sSnapshot = {nullptr, un32Items, 0};
    sSnapshot.phTasks = static_cast<OSAL_TASK_OBJECT*>(
        OSAL_pvCoreAllocate("OS:TaskNotify", sizeof(OSAL_TASK_OBJECT) * un32Items, TRUE));
    if (sSnapshot.phTasks == nullptr)
    {
        return FALSE;
    }
    OSAL_eLinkedListIterate(hList, OSAL_bCollectTask, &sSnapshot);
    for (uint32_t un32 = 0; un32 < sSnapshot.un32Count; un32++)
    {
        OSAL_TASK_INFO_STRUCT sInfo;
        // The information is fetched anew for each handle just before its call, since an earlier
        // handler or another thread may have deleted the task after the snapshot was taken.
        if (OSAL_eTaskGetInfo(sSnapshot.phTasks[un32], &sInfo) != OSAL_SUCCESS)
        {
            continue; // the task has ended meanwhile
        }
        // Whatever is neither SLEEP nor WAKEUP selects the shutdown handler, so a new OSAL_NOTIFY
        // value needs its own branch here or it would shut tasks down.
        const OSAL_TASK_NOTIFY_HANDLER vHandler = eWhich == OSAL_NOTIFY::SLEEP    ? sInfo.vSleepHandler
                                                  : eWhich == OSAL_NOTIFY::WAKEUP ? sInfo.vWakeupHandler
                                                                                  : sInfo.vShutdownHandler;
        if (vHandler != nullptr)
        {
            // Handlers run one after another on the thread that called the notification, not on
            // the task they belong to, so a slow one holds up those behind it.
            vHandler(sInfo.pvHandlerArg);
        }
    }
    // The loop has no early exit, so the snapshot is freed on each path that allocated it.
    OSAL_vCoreFree(sSnapshot.phTasks);
    return TRUE;
}

// Teardown of a failed start, in order; every step tolerates what was never started.
BOOLEAN OSAL_bStartTeardown(void)
{
    // The steps mirror OSAL_bCoreStartSequence backwards: timer task, monitor, file system, time,
    // drivers, core. The whole list runs whichever step failed; when OSAL_bTimeStart fails, for
    // instance, the timer task and the monitor are uninstalled without having been installed.
    OSAL_vTimerTaskUninstall();
    OSAL_vMonitorUninstall();
    OSAL_bFileSystemStop();
    OSAL_vTimeStop();
    // The unregister handler and its argument are taken from the core's start record, so this has
    // to come before the core is uninitialised.
    const OSAL_START_STRUCT* psStart = OSAL_psCoreStartRecord();
    psStart->vUnregisterDrivers(psStart->pvRegisterDriversArg);
    OSAL_bCoreUninitialize();
    // The constant FALSE lets the start sequence end with a single return of this call at each
    // failure.
    return FALSE;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Start
// ---------------------------------------------------------------------------------------------

BOOLEAN OSAL_bCoreStartSequence(void* pvArg)
{
    // OS_bStart is given this function as its callback, with the caller's start structure as
    // pvArg. The core comes first because the start record is kept there and the later steps rely
    // on it.
    if (!OSAL_bCoreInitialize())
    {
        return OSAL_bStartTeardown();
    }
    // From here on the settings are read through the core's record and no longer through pvArg, so
    // the handlers used by the start and by the teardown come from the same place.
    OSAL_vCoreApplyStartRecord(static_cast<const OSAL_START_STRUCT*>(pvArg));
    const OSAL_START_STRUCT* psStart = OSAL_psCoreStartRecord();
    if (!psStart->bRegisterDrivers(psStart->pvRegisterDriversArg))
    {
        return OSAL_bStartTeardown();
    }
    if (!OSAL_bTimeStart())
    {
        return OSAL_bStartTeardown();
    }
    if (!OSAL_bFileSystemStart())
    {
        return OSAL_bStartTeardown();
    }
    // The monitor gets the lowest task priority and the timer task below the highest; the monitor
    // also receives the start record.
    if (OSAL_eMonitorInstall(OSAL_TASK_PRIORITY_LOWEST, psStart) != OSAL_SUCCESS)
    {
        return OSAL_bStartTeardown();
    }
    if (OSAL_eTimerTaskInstall(OSAL_TASK_PRIORITY_HIGHEST) != OSAL_SUCCESS)
    {
        return OSAL_bStartTeardown();
    }
    // The application's start handler runs last, when drivers, time, file system, monitor and
    // timer task are all up and may be used. If it returns FALSE, all of them are taken down
    // again.
    if (!psStart->bStartHandler(psStart->pvStartHandlerArg))
    {
        return OSAL_bStartTeardown();
    }
    return TRUE;
}

BOOLEAN OSAL_bStart(const OSAL_START_STRUCT* psStart)
{
    // The exchange tests and claims in one step, so of two threads calling at once just one goes
    // on. The other gets FALSE without touching the core.
    if (gbStartClaimed.exchange(true))
    {
        return FALSE;
    }
    // Returns only when the start failed: on success the port ends this thread.
    OS_bStart(OSAL_bCoreStartSequence, const_cast<OSAL_START_STRUCT*>(psStart));
    // The claim is given back only after the teardown of the failed start, so that a later call
    // may try again.
    gbStartClaimed.store(false);
    return FALSE;
}

// TRUE means that the walk took place, even with no tasks or none with a handler. FALSE means that
// the task list could not be had or counted, or that there was no memory for the snapshot. The
// wakeup and shutdown variants behave alike.
BOOLEAN OSAL_bTasksNotifySleep(void)
{
    return OSAL_bTasksNotify(OSAL_NOTIFY::SLEEP);
}

BOOLEAN OSAL_bTasksNotifyWakeup(void)
{
    return OSAL_bTasksNotify(OSAL_NOTIFY::WAKEUP);
}

BOOLEAN OSAL_bTasksNotifyShutdown(void)
{
    return OSAL_bTasksNotify(OSAL_NOTIFY::SHUTDOWN);
}

// ---------------------------------------------------------------------------------------------
// Small general operations
// ---------------------------------------------------------------------------------------------

uint32_t OSAL_un32GetConstant(void)
{
    return OSAL_CONSTANT;
}

const char* OSAL_pacGetOsName(void)
{
    return OSAL_OS_NAME;
}

const char* OSAL_pacGetReturnCodeName(OSAL_RETURN_CODE_ENUM eCode)
{
    for (const OSAL_RETURN_CODE_NAME_STRUCT& sRow : gasReturnCodeNames)
    {
        if (sRow.eCode == eCode)
        {
            return sRow.pacName;
        }
    }
    // A code without a row gets the name of OSAL_ERROR_UNKNOWN, so a number outside the
    // enumeration still yields a printable text.
    return gasReturnCodeNames[OSAL_ERROR_UNKNOWN].pacName;
}

// Each output may be null on its own; the text is returned in any case. It is a string literal, so
// the caller must not free or change it.
const char* OSAL_pacGetVersion(uint8_t* pun8Major, uint8_t* pun8Minor, uint8_t* pun8Revision)
{
    if (pun8Major != nullptr)
    {
        *pun8Major = OSAL_VERSION_MAJOR;
    }
    if (pun8Minor != nullptr)
    {
        *pun8Minor = OSAL_VERSION_MINOR;
    }
    if (pun8Revision != nullptr)
    {
        *pun8Revision = OSAL_VERSION_REVISION;
    }
    return OSAL_VERSION_TEXT;
}

void OSAL_vEnterCriticalSection(void)
{
    OS_vEnterCriticalSection();
}

void OSAL_vExitCriticalSection(void)
{
    OS_vExitCriticalSection();
}

OSAL_RETURN_CODE_ENUM OSAL_eGetCpuUtilization(uint8_t* pun8Current, uint8_t* pun8Highest, uint8_t* pun8Lowest)
{
    // One output is enough. The others go to the port as null, so the port's function has to
    // accept nulls for figures not asked for.
    if (pun8Current == nullptr && pun8Highest == nullptr && pun8Lowest == nullptr)
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    return OS_eCpuLoadGet(pun8Current, pun8Highest, pun8Lowest);
}

OSAL_RETURN_CODE_ENUM OSAL_eResetCpuUtilization(void)
{
    // The port's reset returns nothing, so there is no failure to pass on and the result is always
    // OSAL_SUCCESS.
    OS_vCpuLoadReset();
    return OSAL_SUCCESS;
}
