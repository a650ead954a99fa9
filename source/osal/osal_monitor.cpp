// The task monitor: install handshake, the 500 ms pass over the registered tasks, the memory and
// CPU checks, and the error hook.
#include "osal/osal_monitor.h"

#include <atomic>

#include "osal/os/posix/port/os_general.h"
#include "osal/osal_core.h"
#include "osal/osal_mem.h"
#include "osal/osal_task.h"

// ---------------------------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------------------------

namespace
{

constexpr const char* MONITOR_TASK_NAME = "Monitor Task";
constexpr const char* MONITOR_INSTALL_NAME = "Monitor Install";
constexpr const char* MONITOR_STOP_NAME = "Monitor Stop";
constexpr const char* MONITOR_LIST_NAME = "Task Monitor";
constexpr uint32_t MONITOR_LIST_OPTIONS =
    OSAL_LL_OPTION_PROTECT | OSAL_LL_OPTION_LINEAR | OSAL_LL_OPTION_EMBEDDED;
constexpr uint32_t PERCENT = 100;

// The monitor's record (one per process; only the monitor task and its installer write it, the
// fields other threads read are atomic).
struct MONITOR_STATE_STRUCT
{
    OSAL_SEM_OBJECT hInstallSem;         // "Monitor Install": the task gives it once it runs
    OSAL_SEM_OBJECT hStopSem;            // given by the shutdown handler: ends the monitor
    OSAL_TASK_OBJECT hTask;              // "Monitor Task"
    std::atomic<OSAL_LL_OBJECT> hList;   // "Task Monitor", null while the monitor is not running
    OSAL_RETURN_CODE_ENUM ePendingCode;  // code to report on the next pass
    OSAL_TASK_OBJECT hCurrentTask;       // task being examined
    OSAL_TASK_INFO_STRUCT sTaskInfo;     // record of the task last examined
    uint32_t un32NamedBytes;             // named-memory bytes last read
    uint32_t un32Threshold;              // memory threshold: 70 % of the process limit
    uint8_t un8CpuLoad;                  // highest CPU load last read
    bool bCpuExceeded;                   // the CPU finding was reported and not yet cleared
    const OSAL_START_STRUCT* psHooks;    // the monitor hooks (fields 6-13 of a start record)
    std::atomic<int32_t> n32PostedError; // code posted by OSAL_vReportError, 0 for none
    std::atomic<bool> bSetUpFailed;      // the task could not make its list
    std::atomic<uint32_t> un32Ended;     // the task's end word
};

constinit MONITOR_STATE_STRUCT gsMonitor{};
constinit std::atomic<bool> gbMonitorInstalled{false};

// Orders "Task" blocks by their tasks' countdowns, smallest first.
int16_t n16CompareCountdown(void* pvBlock1, void* pvBlock2)
{
    OSAL_TASK_INFO_STRUCT sInfo1 = {};
    OSAL_TASK_INFO_STRUCT sInfo2 = {};
    auto* psBody1 = static_cast<OSAL_TASK_INFO_STRUCT*>(
        OSAL_pvObjectBody(*static_cast<OSAL_TASK_OBJECT*>(pvBlock1), OSAL_OBJECT_TYPE_TASK));
    auto* psBody2 = static_cast<OSAL_TASK_INFO_STRUCT*>(
        OSAL_pvObjectBody(*static_cast<OSAL_TASK_OBJECT*>(pvBlock2), OSAL_OBJECT_TYPE_TASK));
    if (psBody1 != nullptr)
    {
        sInfo1.un16Countdown = psBody1->un16Countdown;
    }
    if (psBody2 != nullptr)
    {
        sInfo2.un16Countdown = psBody2->un16Countdown;
    }
    if (sInfo1.un16Countdown == sInfo2.un16Countdown)
    {
        return 0;
    }
    return sInfo1.un16Countdown < sInfo2.un16Countdown ? -1 : 1;
}

// Calls a hook unless the record leaves it out.
void vHook(OSAL_MONITOR_HANDLER vHandler, void* pvArg)
{
    if (vHandler != nullptr)
    {
        vHandler(pvArg);
    }
}

void vShutdownRequest(void* pvArg)
{
    (void)pvArg;
    (void)OSAL_eSemGive(gsMonitor.hStopSem);
}

// One step of the walk over the monitor list.
BOOLEAN bWalkVisit(void* pvBlock, void* pvArg)
{
    (void)pvArg;
    const OSAL_TASK_OBJECT hTask = *static_cast<OSAL_TASK_OBJECT*>(pvBlock);
    auto* psInfo = static_cast<OSAL_TASK_INFO_STRUCT*>(OSAL_pvObjectBody(hTask, OSAL_OBJECT_TYPE_TASK));
    if (psInfo == nullptr)
    {
        return TRUE;
    }
    gsMonitor.hCurrentTask = hTask;
    if (OSAL_eCoreLock() == OSAL_SUCCESS)
    {
        if (psInfo->un16ReportInterval != 0)
        {
            psInfo->un16Countdown = static_cast<uint16_t>(psInfo->un16Countdown - 1);
        }
        OSAL_eCoreUnlock();
    }
    if (OSAL_eTaskGetInfo(hTask, &gsMonitor.sTaskInfo) == OSAL_SUCCESS)
    {
        if (gsMonitor.sTaskInfo.un16ReportInterval != 0 && gsMonitor.sTaskInfo.un16Countdown == 0)
        {
            gsMonitor.ePendingCode = OSAL_ERROR_TASK_MONITOR_REPORT_TIMEOUT;
            return FALSE;
        }
        if (gsMonitor.sTaskInfo.un8StackUse > OSAL_MONITOR_STACK_PERCENT)
        {
            gsMonitor.ePendingCode = OSAL_ERROR_TASK_MONITOR_STACK_EXCEEDED;
            return FALSE;
        }
    }
    gsMonitor.ePendingCode = OSAL_SUCCESS;
    return TRUE;
}

// Takes every entry out (each task forgets its entry first) and frees the blocks.
BOOLEAN bForgetVisit(void* pvBlock, void* pvArg)
{
    (void)pvArg;
    auto* psInfo = static_cast<OSAL_TASK_INFO_STRUCT*>(
        OSAL_pvObjectBody(*static_cast<OSAL_TASK_OBJECT*>(pvBlock), OSAL_OBJECT_TYPE_TASK));
    if (psInfo != nullptr && OSAL_eCoreLock() == OSAL_SUCCESS)
    {
        psInfo->hMonitorEntry = OSAL_INVALID_LL_ENTRY_OBJECT;
        OSAL_eCoreUnlock();
    }
    return TRUE;
}

void vReleaseBlock(void* pvBlock)
{
    OSAL_vLinkedListMemoryFree(pvBlock);
}

void vListDrop(void)
{
    const OSAL_LL_OBJECT hList = gsMonitor.hList.exchange(OSAL_INVALID_OBJECT_HDL);
    if (hList != OSAL_INVALID_OBJECT_HDL)
    {
        (void)OSAL_eLinkedListIterate(hList, bForgetVisit, nullptr);
        (void)OSAL_eLinkedListRemoveAll(hList, vReleaseBlock);
        (void)OSAL_eLinkedListDelete(hList);
    }
}

// Memory and CPU checks of one pass; a finding sets the pending code. TRUE when one was found.
bool bProcessChecks(void)
{
    uint32_t un32NamedBytes = 0;
    if (OSAL_bMemoryUsage(nullptr, nullptr, &un32NamedBytes, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr) == TRUE)
    {
        gsMonitor.un32NamedBytes = un32NamedBytes;
        if (un32NamedBytes > gsMonitor.un32Threshold)
        {
            gsMonitor.ePendingCode = OSAL_ERROR_TASK_MONITOR_MEMORY_ALLOCATION_EXCEEDED;
            return true;
        }
    }
    uint8_t un8Highest = 0;
    if (OSAL_eGetCpuUtilization(nullptr, &un8Highest, nullptr) == OSAL_SUCCESS)
    {
        gsMonitor.un8CpuLoad = un8Highest;
        if (un8Highest > OSAL_MONITOR_CPU_PERCENT)
        {
            if (!gsMonitor.bCpuExceeded)
            {
                gsMonitor.bCpuExceeded = true;
                gsMonitor.ePendingCode = OSAL_ERROR_TASK_MONITOR_CPU_UTILIZATION_EXCEEDED;
                return true;
            }
        }
        else
        {
            gsMonitor.bCpuExceeded = false;
        }
    }
    return false;
}

int32_t n32MonitorTask(void* pvArg)
{
    (void)pvArg;
    const OSAL_START_STRUCT* psHooks = gsMonitor.psHooks;
    gsMonitor.ePendingCode = OSAL_SUCCESS;
    gsMonitor.hCurrentTask = OSAL_INVALID_OBJECT_HDL;
    gsMonitor.bCpuExceeded = false;
    uint32_t un32Limit = 0;
    (void)OSAL_bMemoryUsage(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            &un32Limit);
    gsMonitor.un32Threshold =
        static_cast<uint32_t>(static_cast<uint64_t>(un32Limit) * OSAL_MONITOR_MEMORY_PERCENT / PERCENT);

    OSAL_LL_OBJECT hList = OSAL_INVALID_OBJECT_HDL;
    if (OSAL_eLinkedListCreate(&hList, MONITOR_LIST_NAME, n16CompareCountdown, MONITOR_LIST_OPTIONS) !=
        OSAL_SUCCESS)
    {
        // The installer owns the install semaphore; it learns of the failure from the flag.
        gsMonitor.bSetUpFailed.store(true);
        (void)OSAL_eSemGive(gsMonitor.hInstallSem);
        return 0;
    }
    gsMonitor.hList.store(hList);
    if (OSAL_eSemGive(gsMonitor.hInstallSem) != OSAL_SUCCESS)
    {
        vListDrop();
        return 0;
    }
    vHook(psHooks->vMonitorStartHandler, psHooks->pvMonitorStartStopIdleHandlerArg);

    for (;;)
    {
        if (gsMonitor.ePendingCode != OSAL_SUCCESS)
        {
            if (psHooks->vMonitorErrorHandler != nullptr)
            {
                psHooks->vMonitorErrorHandler(gsMonitor.ePendingCode, &gsMonitor.sTaskInfo,
                                              psHooks->pvMonitorErrorHandlerArg);
            }
            gsMonitor.ePendingCode = OSAL_SUCCESS;
        }
        else
        {
            vHook(psHooks->vMonitorIdleHandler, psHooks->pvMonitorStartStopIdleHandlerArg);
        }
        OS_vCpuLoadSample();
        // The pass delay; a shutdown request ends it early (and ends the monitor).
        const OSAL_RETURN_CODE_ENUM eWait = OSAL_eSemTake(gsMonitor.hStopSem, OSAL_MONITOR_PASS_MS);
        if (eWait != OSAL_TIMEOUT)
        {
            vHook(psHooks->vMonitorStopHandler, psHooks->pvMonitorStartStopIdleHandlerArg);
            break;
        }
        vHook(psHooks->vMonitorHandler, psHooks->pvMonitorHandlerArg);

        gsMonitor.ePendingCode = OSAL_SUCCESS;
        (void)OSAL_eLinkedListIterate(hList, bWalkVisit, nullptr);
        if (gsMonitor.ePendingCode != OSAL_SUCCESS)
        {
            continue;
        }
        if (bProcessChecks())
        {
            continue;
        }
        const int32_t n32Posted = gsMonitor.n32PostedError.exchange(0);
        gsMonitor.ePendingCode = static_cast<OSAL_RETURN_CODE_ENUM>(n32Posted);
    }
    vListDrop();
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------------------------

void OSAL_vReportError(OSAL_RETURN_CODE_ENUM eErrorCode)
{
    gsMonitor.n32PostedError.store(static_cast<int32_t>(eErrorCode));
}

OSAL_LL_OBJECT OSAL_hMonitorList(void)
{
    return gsMonitor.hList.load();
}

OSAL_RETURN_CODE_ENUM OSAL_eMonitorInstall(OSAL_TASK_PRIORITY_ENUM ePriority,
                                           const OSAL_START_STRUCT* psHooks)
{
    if (gbMonitorInstalled.exchange(true))
    {
        return OSAL_ERROR;
    }
    gsMonitor.hInstallSem = OSAL_INVALID_OBJECT_HDL;
    gsMonitor.hStopSem = OSAL_INVALID_OBJECT_HDL;
    gsMonitor.hTask = OSAL_INVALID_OBJECT_HDL;
    gsMonitor.hList.store(OSAL_INVALID_OBJECT_HDL);
    gsMonitor.ePendingCode = OSAL_SUCCESS;
    gsMonitor.hCurrentTask = OSAL_INVALID_OBJECT_HDL;
    gsMonitor.sTaskInfo = OSAL_TASK_INFO_STRUCT{};
    gsMonitor.un32NamedBytes = 0;
    gsMonitor.un32Threshold = 0;
    gsMonitor.un8CpuLoad = 0;
    gsMonitor.bCpuExceeded = false;
    gsMonitor.psHooks = (psHooks != nullptr) ? psHooks : OSAL_psCoreStartRecord();
    gsMonitor.n32PostedError.store(0);
    gsMonitor.bSetUpFailed.store(false);
    gsMonitor.un32Ended.store(0);

    OSAL_RETURN_CODE_ENUM eResult =
        OSAL_eSemCreate(&gsMonitor.hInstallSem, MONITOR_INSTALL_NAME, 0, 1, OSAL_SEM_OPTION_BINARY);
    if (eResult != OSAL_SUCCESS)
    {
        return eResult;
    }
    eResult = OSAL_eSemCreate(&gsMonitor.hStopSem, MONITOR_STOP_NAME, 0, 1, OSAL_SEM_OPTION_BINARY);
    if (eResult != OSAL_SUCCESS)
    {
        (void)OSAL_eSemDelete(gsMonitor.hInstallSem);
        gsMonitor.hInstallSem = OSAL_INVALID_OBJECT_HDL;
        return eResult;
    }
    eResult = OSAL_eTaskCreateWatched(&gsMonitor.hTask, MONITOR_TASK_NAME, n32MonitorTask, nullptr,
                                      OSAL_MONITOR_STACK_SIZE, ePriority, 0, &gsMonitor.un32Ended);
    if (eResult == OSAL_SUCCESS)
    {
        (void)OSAL_eTaskShutdownHandlerSet(gsMonitor.hTask, vShutdownRequest, nullptr);
        eResult = OSAL_eSemTake(gsMonitor.hInstallSem, OSAL_OBJ_TIMEOUT_INFINITE);
    }
    (void)OSAL_eSemDelete(gsMonitor.hInstallSem);
    gsMonitor.hInstallSem = OSAL_INVALID_OBJECT_HDL;
    if (eResult == OSAL_SUCCESS && !gsMonitor.bSetUpFailed.load())
    {
        return OSAL_SUCCESS;
    }
    if (gsMonitor.hTask != OSAL_INVALID_OBJECT_HDL)
    {
        // The task ended on its own; wait until it no longer uses the OSAL.
        (void)OSAL_bTaskWaitEnded(&gsMonitor.un32Ended, OSAL_OBJ_TIMEOUT_INFINITE);
        gsMonitor.hTask = OSAL_INVALID_OBJECT_HDL;
    }
    (void)OSAL_eSemDelete(gsMonitor.hStopSem);
    gsMonitor.hStopSem = OSAL_INVALID_OBJECT_HDL;
    return (eResult == OSAL_SUCCESS) ? OSAL_ERROR : eResult;
}

void OSAL_vMonitorUninstall(void)
{
    if (gsMonitor.hTask == OSAL_INVALID_OBJECT_HDL)
    {
        return;
    }
    // The shutdown handler ends the pass wait; a task that already ended has set its end word.
    (void)OSAL_eTaskDelete(gsMonitor.hTask);
    (void)OSAL_bTaskWaitEnded(&gsMonitor.un32Ended, OSAL_OBJ_TIMEOUT_INFINITE);
    gsMonitor.hTask = OSAL_INVALID_OBJECT_HDL;
    (void)OSAL_eSemDelete(gsMonitor.hStopSem);
    gsMonitor.hStopSem = OSAL_INVALID_OBJECT_HDL;
}
