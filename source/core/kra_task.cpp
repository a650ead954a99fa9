// Library tasks: install with the lock hand-over and the install handshake, the task body with
// its dispatch loop and monitor reports, the monitor notices, and uninstall.
#include "core/kra_task.h"

#include <cstdio>
#include <cstring>
#include <new>

// ---------------------------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------------------------

namespace
{

// The install semaphore's name: the task name and ":Install".
constexpr char KRAT_INSTALL_SUFFIX[] = ":Install";
constexpr size_t KRAT_NAME_BUFFER_SIZE = KRAT_NAME_LENGTH + sizeof(KRAT_INSTALL_SUFFIX);
// Results of the task body.
constexpr int32_t KRAT_RESULT_DONE = 0;
constexpr int32_t KRAT_RESULT_FAILED = 2;
// Milliseconds per second of the report interval.
constexpr int32_t KRAT_MS_PER_SECOND = 1000;
// The status the task reports to the monitor.
constexpr uint32_t KRAT_REPORT_STATUS = 0;

KRA_TASK_STRUCT* KRAT_psTask(KRA_TASK_OBJECT hTask)
{
    return static_cast<KRA_TASK_STRUCT*>(hTask);
}

void KRAT_vPostNotice(void* pvTask, KRAE_EVENT_TYPE_ENUM eType)
{
    if (!KRAO_bValid(pvTask))
    {
        return;
    }
    KRAE_bPostSimpleEvent(KRAT_psTask(pvTask)->hHandler, eType, 0);
}

// The new task gives up before its first dispatch: it undoes what it made and tells the
// installer, who still waits and who releases the task object and takes the owner's lock back.
// Nothing of the task object may be touched after the semaphore is given.
int32_t KRAT_n32FailStart(KRA_TASK_STRUCT* psTask, bool bLocked, bool bRegistered)
{
    if (bRegistered)
    {
        OSAL_eTaskUnregister();
    }
    if (psTask->hHandler != KRA_INVALID_OBJECT)
    {
        KRAE_vDestroyHandler(psTask->hHandler);
        psTask->hHandler = KRA_INVALID_OBJECT;
    }
    *psTask->phHandlerOut = KRA_INVALID_OBJECT;
    const OSAL_SEM_OBJECT hInstallSem = psTask->hInstallSem;
    psTask->un32InstallState.store(KRAT_INSTALL_FAILED);
    psTask->pun32InstallOutcome->store(KRAT_INSTALL_FAILED);
    psTask->pun32InstallOutcome = nullptr;
    if (bLocked)
    {
        KRAO_vUnlock(psTask);
    }
    OSAL_eSemGive(hInstallSem);
    return KRAT_RESULT_FAILED;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Notices
// ---------------------------------------------------------------------------------------------

void KRAT_vSleepNotice(void* pvTask)
{
    KRAT_vPostNotice(pvTask, KRAE_EVENT_TYPE_SLEEP);
}

void KRAT_vWakeupNotice(void* pvTask)
{
    KRAT_vPostNotice(pvTask, KRAE_EVENT_TYPE_WAKEUP);
}

void KRAT_vShutdownNotice(void* pvTask)
{
    KRAT_vPostNotice(pvTask, KRAE_EVENT_TYPE_STOP);
}

// ---------------------------------------------------------------------------------------------
// Install and uninstall
// ---------------------------------------------------------------------------------------------

KRA_TASK_OBJECT KRAT_hInstall(KRA_OBJECT hOwner, const KRA_TASK_DESCRIPTOR_STRUCT* psDescriptor,
                              KRAE_EVENT_CALLBACK tnCallback, KRAE_OBJECT* phHandler)
{
    if (!KRAO_bValid(hOwner) || phHandler == nullptr || psDescriptor == nullptr ||
        psDescriptor->pacName == nullptr)
    {
        return KRA_INVALID_OBJECT;
    }
    KRA_TASK_OBJECT hTask = KRAO_hCreate(psDescriptor->pacName, sizeof(KRA_TASK_STRUCT), hOwner, 0);
    if (hTask == KRA_INVALID_OBJECT)
    {
        return KRA_INVALID_OBJECT;
    }
    KRA_TASK_STRUCT* psTask = new (hTask) KRA_TASK_STRUCT{};
    std::snprintf(psTask->acName, sizeof(psTask->acName), "%s", psDescriptor->pacName);
    psTask->hOwner = hOwner;
    psTask->un32QueueDepth = psDescriptor->un32QueueDepth;
    psTask->un32HandlerFlags = psDescriptor->un32HandlerFlags;
    psTask->tnCallback = tnCallback;
    psTask->phHandlerOut = phHandler;
    psTask->un16MonitorPeriod = KRAT_un16MonitorPeriod(psDescriptor->un16ReportPeriod);
    psTask->un16ReportInterval = KRAT_un16ReportInterval(psDescriptor->un16ReportPeriod);
    if (tnCallback == nullptr)
    {
        KRAO_vDestroy(hTask);
        return KRA_INVALID_OBJECT;
    }
    *phHandler = KRA_INVALID_OBJECT;
    char acName[KRAT_NAME_BUFFER_SIZE];
    std::snprintf(acName, sizeof(acName), "%s%s", psTask->acName, KRAT_INSTALL_SUFFIX);
    if (OSAL_eSemCreate(&psTask->hInstallSem, acName, 0, 1, 0) != OSAL_SUCCESS)
    {
        KRAO_vDestroy(hTask);
        return KRA_INVALID_OBJECT;
    }
    // The semaphore and the outcome word are the installer's: a task whose first event already
    // asks it to stop frees its object and the owner soon after it gives the semaphore, so
    // nothing of either is read after the take.
    const OSAL_SEM_OBJECT hInstallSem = psTask->hInstallSem;
    std::atomic<uint32_t> un32Outcome{KRAT_INSTALL_PENDING};
    psTask->pun32InstallOutcome = &un32Outcome;

    KRAO_vUnlock(hOwner); // the hand-over: the new task's first act takes this level
    const OSAL_RETURN_CODE_ENUM eCreate = OSAL_eTaskCreate(
        &psTask->hOsalTask, psTask->acName, KRAT_n32Task, hTask, psDescriptor->un32StackSize,
        static_cast<OSAL_TASK_PRIORITY_ENUM>(psDescriptor->un32Priority), psDescriptor->un32Options);
    if (eCreate == OSAL_SUCCESS)
    {
        if (OSAL_eSemTake(hInstallSem, OSAL_OBJ_TIMEOUT_INFINITE) != OSAL_SUCCESS)
        {
            return KRA_INVALID_OBJECT;
        }
        if (un32Outcome.load() == KRAT_INSTALL_RUNNING)
        {
            // The task has let go of the semaphore; the owner's lock is the task's now.
            OSAL_eSemDelete(hInstallSem);
            return hTask;
        }
        // The task gave up before its first dispatch and has let go of the object; it only
        // returns from its entry from here on.
    }
    if (!KRAO_bLock(hOwner, KRAO_LOCK_WAIT_FOREVER))
    {
        return KRA_INVALID_OBJECT;
    }
    OSAL_eSemDelete(hInstallSem);
    KRAO_vDestroy(hTask);
    *phHandler = KRA_INVALID_OBJECT;
    return KRA_INVALID_OBJECT;
}

void KRAT_vUninstall(KRA_TASK_OBJECT hTask)
{
    if (hTask == KRA_INVALID_OBJECT || !KRAO_bValid(hTask))
    {
        return;
    }
    if (!KRAO_bLock(hTask, KRAO_LOCK_WAIT_FOREVER))
    {
        return;
    }
    KRA_TASK_STRUCT* psTask = KRAT_psTask(hTask);
    const OSAL_TASK_OBJECT hOsalTask = psTask->hOsalTask;
    const bool bRan = psTask->un32InstallState.load() == KRAT_INSTALL_RUNNING;
    if (hOsalTask == OSAL_INVALID_OBJECT_HDL && !bRan)
    {
        OSAL_eSemDelete(psTask->hInstallSem);
        psTask->hInstallSem = OSAL_INVALID_OBJECT_HDL;
        KRAO_vUnlock(hTask);
        KRAO_vDestroy(hTask);
        return;
    }
    // The shutdown notice posts to the task's queue; the lock is not held meanwhile, so a task
    // busy on the owner's lock can still free a message.
    KRAO_vUnlock(hTask);
    if (hOsalTask != OSAL_INVALID_OBJECT_HDL)
    {
        OSAL_eTaskDelete(hOsalTask);
    }
}

// ---------------------------------------------------------------------------------------------
// Task body
// ---------------------------------------------------------------------------------------------

int32_t KRAT_n32Task(void* pvTask)
{
    if (!KRAO_bValid(pvTask))
    {
        return KRAT_RESULT_FAILED;
    }
    KRA_TASK_OBJECT hTask = pvTask;
    KRA_TASK_STRUCT* psTask = KRAT_psTask(hTask);

    // The owner's lock level the installer has just handed over.
    if (!KRAO_bLock(hTask, KRAO_LOCK_TRY))
    {
        return KRAT_n32FailStart(psTask, false, false);
    }
    if (!KRAE_bInstallHandler(psTask->acName, psTask->hOwner, psTask->phHandlerOut, psTask->un32QueueDepth,
                              psTask->tnCallback, psTask->un32HandlerFlags))
    {
        return KRAT_n32FailStart(psTask, true, false);
    }
    psTask->hHandler = *psTask->phHandlerOut;
    if (OSAL_eTaskRegister(psTask->un16MonitorPeriod, KRAT_vSleepNotice, KRAT_vWakeupNotice,
                           KRAT_vShutdownNotice, hTask) != OSAL_SUCCESS)
    {
        return KRAT_n32FailStart(psTask, true, false);
    }

    const uint32_t un32Interval = psTask->un16ReportInterval;
    const int32_t n32Timeout = un32Interval == 0 ? OSAL_OBJ_TIMEOUT_INFINITE
                                                 : static_cast<int32_t>(un32Interval) * KRAT_MS_PER_SECOND;
    const KRAE_OBJECT hHandler = psTask->hHandler;
    // The semaphore and the outcome word belong to the installer, who deletes the one and
    // forgets the other once told.
    const OSAL_SEM_OBJECT hInstallSem = psTask->hInstallSem;
    std::atomic<uint32_t>* const pun32Outcome = psTask->pun32InstallOutcome;
    psTask->hInstallSem = OSAL_INVALID_OBJECT_HDL;
    psTask->pun32InstallOutcome = nullptr;
    KRAO_vUnlock(hTask); // the owner's lock is now free for every task

    int32_t n32Result = KRAT_RESULT_DONE;
    bool bFirst = true;
    uint32_t un32LastReport = 0;
    for (;;)
    {
        const KRAE_DISPATCH_RESULT_ENUM eDispatch = KRAE_eDispatchEvent(hHandler, n32Timeout);
        if (bFirst)
        {
            // Event 1 was queued at the handler's install, so the first dispatch handled it.
            bFirst = false;
            psTask->un32InstallState.store(KRAT_INSTALL_RUNNING);
            pun32Outcome->store(KRAT_INSTALL_RUNNING);
            if (OSAL_eSemGive(hInstallSem) != OSAL_SUCCESS)
            {
                n32Result = KRAT_RESULT_FAILED;
                break;
            }
        }
        if (eDispatch == KRAE_DISPATCH_STOP)
        {
            n32Result = KRAT_RESULT_DONE;
            break;
        }
        if (eDispatch != KRAE_DISPATCH_CONTINUE)
        {
            n32Result = static_cast<int32_t>(eDispatch);
            break;
        }
        uint32_t un32Now = 0;
        uint16_t un16Milliseconds = 0;
        if (OSAL_eTimeGetUptime(&un32Now, &un16Milliseconds) == OSAL_SUCCESS &&
            un32Now - un32LastReport >= un32Interval)
        {
            if (OSAL_eTaskReport(KRAT_REPORT_STATUS) == OSAL_SUCCESS)
            {
                un32LastReport = un32Now;
            }
        }
    }

    // Clean-up under the owner's lock, which dies with the owner.
    if (!KRAO_bLock(hTask, KRAO_LOCK_WAIT_FOREVER))
    {
        return KRAT_RESULT_FAILED;
    }
    const KRA_OBJECT hOwner = psTask->hOwner;
    OSAL_eTaskUnregister();
    KRAE_vDestroyHandler(hHandler);
    psTask->hHandler = KRA_INVALID_OBJECT;
    *psTask->phHandlerOut = KRA_INVALID_OBJECT;
    psTask->hOsalTask = OSAL_INVALID_OBJECT_HDL;
    KRAO_vDestroy(hTask);
    KRAO_vDestroy(hOwner);
    return n32Result;
}
