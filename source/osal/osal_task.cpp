// Tasks of the OSAL over the port's threads: the task record, the one-holder rule, the task
// wrapper that frees the object when the entry returns, and registration with the monitor.
#include "osal/osal_task.h"

#include <new>

#include "osal/os/posix/port/os_task_.h"
#include "osal/osal_core.h"
#include "osal/osal_monitor.h"

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

namespace
{

// The body of a task object: the record OSAL_eTaskGetInfo copies, then host-only fields.
struct TASK_BODY
{
    OSAL_TASK_INFO_STRUCT sInfo;       // the task record
    std::atomic<uint32_t>* pun32Ended; // end word of a watched task, or null
};

// eTaskCreate constructs the body in place inside the object's storage, so new fields must still
// fit there.
static_assert(sizeof(TASK_BODY) <= OSAL_TASK_BODY_SIZE, "the task body must fit its object");

constexpr const char* MONITOR_BLOCK_NAME = "Task";
// Both the sleep between two polls in OSAL_bTaskWaitEnded and the amount taken off its remaining
// time per poll.
constexpr uint32_t WAIT_STEP_MS = 1;

// A task handle resolved to its parts. The pointers belong to the object and are dead once it is
// deleted, so nothing may go through them after that.
struct TASK_REF
{
    OSAL_OBJECT_HEADER_STRUCT* psHeader; // the task object's header
    TASK_BODY* psBody;                   // its body
};

// Resolves a handle and gives true only when both the header and the body are there. On false
// psBody is null and psHeader may be too, so callers must leave before using psControl.
bool bTaskGet(OSAL_TASK_OBJECT hTask, TASK_REF* psRef)
{
    psRef->psHeader = OSAL_hObjectCheck(hTask, OSAL_OBJECT_TYPE_TASK);
    psRef->psBody = (psRef->psHeader != nullptr) ? static_cast<TASK_BODY*>(psRef->psHeader->pvBody) : nullptr;
    return psRef->psBody != nullptr;
}

// Gives null while tNative is zero, as after the wrapper has detached the thread.
OS_TASK_CONTROL_STRUCT* psControl(const TASK_REF& sRef)
{
    return reinterpret_cast<OS_TASK_CONTROL_STRUCT*>(sRef.psHeader->tNative);
}

// Holds the creation lock for one scope.
class CreationLock
{
  public:
    CreationLock() { OS_vTaskCreationLock(); }
    ~CreationLock() { OS_vTaskCreationUnlock(); }
    // A copy would release the creation lock a second time in its destructor.
    CreationLock(const CreationLock&) = delete;
    CreationLock& operator=(const CreationLock&) = delete;
};

// Search state of the one-holder rule.
struct HOLDER_SEARCH
{
    OSAL_TASK_PRIORITY_ENUM ePriority; // priority looked for
    bool bFound;                       // a task holds it
};

// Compares one task of the list with the wanted priority. It returns FALSE at the first match and
// TRUE otherwise; bFound is never set back, so a later element cannot undo a match.
BOOLEAN bHolderVisit(void* pvData, void* pvArg)
{
    auto* psSearch = static_cast<HOLDER_SEARCH*>(pvArg);
    auto* psBody = static_cast<TASK_BODY*>(OSAL_pvObjectBody(pvData, OSAL_OBJECT_TYPE_TASK));
    // An element that yields no task body is passed over rather than treated as a holder.
    if (psBody != nullptr &&
        static_cast<uint16_t>(psBody->sInfo.ePriority) == static_cast<uint16_t>(psSearch->ePriority))
    {
        psSearch->bFound = true;
        return FALSE;
    }
    return TRUE;
}

// The lowest and the highest priority may each belong to one task at a time; the priorities
// between them can be shared and skip the search.
bool bOneHolderPriority(OSAL_TASK_PRIORITY_ENUM ePriority)
{
    return ePriority == OSAL_TASK_PRIORITY_LOWEST || ePriority == OSAL_TASK_PRIORITY_HIGHEST;
}

// Whether a task holds the priority. Caller holds the creation lock.
OSAL_RETURN_CODE_ENUM eHolderSearch(OSAL_LL_OBJECT hTaskList, OSAL_TASK_PRIORITY_ENUM ePriority, bool* pbHeld)
{
    HOLDER_SEARCH sSearch = {ePriority, false};
    const OSAL_RETURN_CODE_ENUM eResult = OSAL_eLinkedListIterate(hTaskList, bHolderVisit, &sSearch);
    *pbHeld = sSearch.bFound;
    // An empty task list means that nobody holds the priority, which is an answer and not a
    // failure.
    return (eResult == OSAL_NO_OBJECTS) ? OSAL_SUCCESS : eResult;
}

// Turns a report interval in seconds into monitor passes: 5 gives five times
// OSAL_TASK_PASSES_PER_SECOND, and 0 gives the value for no countdown. The product is kept in 16
// bits, so the largest interval times the passes per second must stay within 65535.
uint16_t un16Countdown(uint32_t un32Interval)
{
    return un32Interval == 0 ? OSAL_TASK_COUNTDOWN_NONE
                             : static_cast<uint16_t>(un32Interval * OSAL_TASK_PASSES_PER_SECOND);
}

// Takes a task's entry out of the monitor list and frees its block.
OSAL_RETURN_CODE_ENUM eMonitorEntryDrop(TASK_BODY* psBody)
{
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_INVALID_LL_ENTRY_OBJECT;
    {
        // The core lock covers just the read of the handle; the list calls that follow run without
        // it.
        OSAL_CoreLock sLock;
        hEntry = psBody->sInfo.hMonitorEntry;
    }
    if (hEntry == OSAL_INVALID_LL_ENTRY_OBJECT)
    {
        return OSAL_ERROR_CANNOT_REMOVE_OBJECT;
    }
    // The block must be fetched while the entry still exists, since the removal below ends the
    // entry that leads to it.
    void* pvBlock = OSAL_pvLinkedListThis(hEntry);
    if (OSAL_eLinkedListRemove(hEntry) != OSAL_SUCCESS)
    {
        return OSAL_ERROR_CANNOT_REMOVE_OBJECT;
    }
    {
        OSAL_CoreLock sLock;
        // Marks the task as unregistered, which lets OSAL_eTaskRegister accept it again and makes
        // a second drop return early.
        psBody->sInfo.hMonitorEntry = OSAL_INVALID_LL_ENTRY_OBJECT;
    }
    // Freed last, when the list no longer refers to it.
    OSAL_vLinkedListMemoryFree(pvBlock);
    return OSAL_SUCCESS;
}

// Adds a block holding the task's handle to the monitor list.
OSAL_RETURN_CODE_ENUM eMonitorEntryAdd(OSAL_TASK_OBJECT hTask, TASK_BODY* psBody)
{
    auto* phBlock = static_cast<OSAL_TASK_OBJECT*>(
        OSAL_pvLinkedListMemoryAllocate(MONITOR_BLOCK_NAME, sizeof(OSAL_TASK_OBJECT), TRUE));
    if (phBlock == nullptr)
    {
        return OSAL_ERROR_OUT_OF_MEMORY;
    }
    *phBlock = hTask;
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_INVALID_LL_ENTRY_OBJECT;
    // Once added, the block stays allocated until eMonitorEntryDrop frees it. If the add fails, no
    // entry leads to the block, so it is freed right here.
    if (OSAL_eLinkedListAdd(OSAL_hMonitorList(), &hEntry, phBlock) != OSAL_SUCCESS)
    {
        OSAL_vLinkedListMemoryFree(phBlock);
        return OSAL_ERROR_CANNOT_ADD_OBJECT;
    }
    OSAL_CoreLock sLock;
    psBody->sInfo.hMonitorEntry = hEntry;
    return OSAL_SUCCESS;
}

// The first function of every task's thread.
int32_t n32TaskWrapper(void* pvTask)
{
    OSAL_TASK_OBJECT hTask = pvTask;
    TASK_REF sRef;
    // When the handle no longer names a task, the entry function is not run and nothing is cleaned
    // up.
    if (!bTaskGet(hTask, &sRef))
    {
        return 0;
    }
    const int32_t n32Result = sRef.psBody->sInfo.tnEntry(sRef.psBody->sInfo.pvArg);

    (void)eMonitorEntryDrop(sRef.psBody);
    // Copied out now because the body disappears with the object below. The word itself belongs to
    // the creator and must outlive the task.
    std::atomic<uint32_t>* pun32Ended = sRef.psBody->pun32Ended;
    // The thread gives up its own control structure here, and tNative is cleared only if that
    // worked, so the header does not keep a pointer to a detached thread.
    if (OS_eTaskDetach(psControl(sRef)) == OSAL_SUCCESS)
    {
        sRef.psHeader->tNative = 0;
    }
    // Deleting the object also takes it out of the task list.
    (void)OSAL_eObjectDelete(hTask);
    if (pun32Ended != nullptr)
    {
        // Comes last, after the object is deleted. The release store pairs with the acquire load
        // in OSAL_bTaskWaitEnded, so a waiter that sees the end also sees the cleanup finished.
        // The thread still has its return to run after this.
        pun32Ended->store(OSAL_TASK_ENDED, std::memory_order_release);
    }
    return n32Result;
}

// Shared by both create calls. It checks the arguments, then under the creation lock applies the
// one-holder rule, makes the object, fills the record and creates the thread, which waits at a
// start gate until the handle is published. Failures after the object exists delete it again.
OSAL_RETURN_CODE_ENUM eTaskCreate(OSAL_TASK_OBJECT* phTask, const char* pacName, OSAL_TASK_HANDLER tnEntry,
                                  void* pvArg, uint32_t un32StackSize, OSAL_TASK_PRIORITY_ENUM ePriority,
                                  uint32_t un32Options, std::atomic<uint32_t>* pun32Ended)
{
    if (phTask == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    *phTask = OSAL_INVALID_OBJECT_HDL;
    if (tnEntry == nullptr || pacName == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    // The options are compared as a number, not masked bit by bit, so every value up to the
    // maximum passes.
    if (un32Options > OSAL_TASK_OPTIONS_MAX)
    {
        return OSAL_ERROR_UNSUPPORTED_OPTION;
    }
    if (un32StackSize == 0)
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    const OSAL_LL_OBJECT hTaskList = OSAL_hObjectListGet(OSAL_OBJECT_TYPE_TASK);
    if (hTaskList == OSAL_INVALID_OBJECT_HDL)
    {
        return OSAL_ERROR;
    }
    // A negative answer means the port has no thread priority for this value. Asking before the
    // lock and the object means there is nothing to undo.
    if (OS_iTaskRoundRobinPriority(static_cast<uint32_t>(ePriority)) < 0)
    {
        return OSAL_ERROR_INVALID_PRIORITY;
    }

    // Held until the function returns, so the search and the creation of the new task form one
    // step. Without it two creators could both find the highest priority free and both take it.
    CreationLock sCreation;
    if (bOneHolderPriority(ePriority))
    {
        bool bHeld = false;
        const OSAL_RETURN_CODE_ENUM eResult = eHolderSearch(hTaskList, ePriority, &bHeld);
        if (eResult != OSAL_SUCCESS)
        {
            return eResult;
        }
        if (bHeld)
        {
            return OSAL_ERROR_INVALID_PRIORITY;
        }
    }

    OSAL_OBJECT hObject = OSAL_INVALID_OBJECT_HDL;
    OSAL_OBJECT_HEADER_STRUCT* psHeader = nullptr;
    void* pvBody = nullptr;
    OSAL_RETURN_CODE_ENUM eResult =
        OSAL_eObjectCreate(OSAL_OBJECT_TYPE_TASK, 0, pacName, &hObject, &psHeader, &pvBody);
    if (eResult != OSAL_SUCCESS)
    {
        return eResult;
    }
    // Constructing the body with empty braces zeroes the fields that are not set below, including
    // the handlers.
    auto* psBody = new (pvBody) TASK_BODY{};
    psBody->sInfo.tnEntry = tnEntry;
    psBody->sInfo.pvArg = pvArg;
    psBody->sInfo.un32StackSize = un32StackSize;
    // From here on eHolderSearch counts this task as a holder, even though its thread does not
    // exist yet; deleting the object on failure gives the priority back.
    psBody->sInfo.ePriority = ePriority;
    psBody->sInfo.un32Options = un32Options;
    psBody->sInfo.un16Countdown = OSAL_TASK_COUNTDOWN_NONE;
    psBody->pun32Ended = pun32Ended;
    // Cleared before the thread exists, so an end mark left from an earlier task cannot be taken
    // for this one's. If thread creation fails the word stays 0, so wait on it only after a
    // successful create.
    if (pun32Ended != nullptr)
    {
        pun32Ended->store(0);
    }

    OS_TASK_CONTROL_STRUCT* psThread = nullptr;
    eResult = OS_eTaskCreate(hObject, &psThread, pacName, n32TaskWrapper, hObject, un32StackSize,
                             static_cast<uint32_t>(ePriority), un32Options);
    if (eResult != OSAL_SUCCESS)
    {
        (void)OSAL_eObjectDelete(hObject);
        return eResult;
    }
    // Must be stored before the gate opens: the wrapper reads it to detach its thread, and a short
    // entry could reach that point at once.
    psHeader->tNative = reinterpret_cast<uintptr_t>(psThread);
    *phTask = hObject;
    // Only now may the thread run its entry, which may end the task at once.
    OS_vTaskStartGateOpen(psThread);
    return OSAL_SUCCESS;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Create and delete
// ---------------------------------------------------------------------------------------------

OSAL_RETURN_CODE_ENUM OSAL_eTaskCreate(OSAL_TASK_OBJECT* phTask, const char* pacName,
                                       OSAL_TASK_HANDLER tnEntry, void* pvArg, uint32_t un32StackSize,
                                       OSAL_TASK_PRIORITY_ENUM ePriority, uint32_t un32Options)
{
    return eTaskCreate(phTask, pacName, tnEntry, pvArg, un32StackSize, ePriority, un32Options, nullptr);
}

// Like the plain create, but the task stores OSAL_TASK_ENDED in the caller's word when it
// finishes. This allows waiting without the handle, which is no longer valid by then.
OSAL_RETURN_CODE_ENUM OSAL_eTaskCreateWatched(OSAL_TASK_OBJECT* phTask, const char* pacName,
                                              OSAL_TASK_HANDLER tnEntry, void* pvArg, uint32_t un32StackSize,
                                              OSAL_TASK_PRIORITY_ENUM ePriority, uint32_t un32Options,
                                              std::atomic<uint32_t>* pun32Ended)
{
    // Returns before eTaskCreate runs, so *phTask is not cleared on this path.
    if (pun32Ended == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    return eTaskCreate(phTask, pacName, tnEntry, pvArg, un32StackSize, ePriority, un32Options, pun32Ended);
}

// Polls the end word instead of blocking. Time is counted in sleep steps, not read from a clock,
// so the real wait grows if the sleeps run long.
BOOLEAN OSAL_bTaskWaitEnded(const std::atomic<uint32_t>* pun32Ended, int32_t n32TimeoutMs)
{
    if (pun32Ended == nullptr)
    {
        return FALSE;
    }
    // 64 bits wide, because an endless wait (negative time-out) keeps subtracting from it as well.
    int64_t n64Left = n32TimeoutMs;
    while (pun32Ended->load(std::memory_order_acquire) != OSAL_TASK_ENDED)
    {
        // With a time-out of 3 the word is read four times with three sleeps between; with 0 it is
        // read once. The word is read before this test, so an end during the last sleep still
        // counts.
        if (n32TimeoutMs >= 0 && n64Left <= 0)
        {
            return FALSE;
        }
        (void)OS_eTaskDelay(WAIT_STEP_MS);
        n64Left -= WAIT_STEP_MS;
    }
    return TRUE;
}

// Only asks the task to stop: it calls the shutdown handler and frees nothing. The object goes
// away in n32TaskWrapper once the entry function returns, so the handler has to make the entry
// return.
OSAL_RETURN_CODE_ENUM OSAL_eTaskDelete(OSAL_TASK_OBJECT hTask)
{
    TASK_REF sRef;
    if (!bTaskGet(hTask, &sRef))
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    OSAL_TASK_NOTIFY_HANDLER vShutdown = nullptr;
    void* pvArg = nullptr;
    {
        // Handler and argument are read together, so a handler change at the same moment cannot
        // mix an old one with a new one.
        OSAL_CoreLock sLock;
        vShutdown = sRef.psBody->sInfo.vShutdownHandler;
        pvArg = sRef.psBody->sInfo.pvHandlerArg;
    }
    if (vShutdown != nullptr)
    {
        // Runs in the caller's thread and outside the core lock, so the handler itself may call
        // functions that take that lock.
        vShutdown(pvArg);
    }
    // Also the answer when no handler is set, in which case nothing was asked of the task.
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eTaskShutdownHandlerSet(OSAL_TASK_OBJECT hTask,
                                                   OSAL_TASK_NOTIFY_HANDLER vShutdownHandler,
                                                   void* pvHandlerArg)
{
    TASK_REF sRef;
    if (!bTaskGet(hTask, &sRef))
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    // Pairs with the locked read in OSAL_eTaskDelete. A null handler is accepted and switches the
    // request off.
    OSAL_CoreLock sLock;
    sRef.psBody->sInfo.vShutdownHandler = vShutdownHandler;
    sRef.psBody->sInfo.pvHandlerArg = pvHandlerArg;
    return OSAL_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Control
// ---------------------------------------------------------------------------------------------

OSAL_RETURN_CODE_ENUM OSAL_eTaskSuspend(OSAL_TASK_OBJECT hTask)
{
    TASK_REF sRef;
    if (!bTaskGet(hTask, &sRef))
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    return OS_eTaskSuspend(psControl(sRef));
}

OSAL_RETURN_CODE_ENUM OSAL_eTaskResume(OSAL_TASK_OBJECT hTask)
{
    TASK_REF sRef;
    if (!bTaskGet(hTask, &sRef))
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    return OS_eTaskResume(psControl(sRef));
}

OSAL_RETURN_CODE_ENUM OSAL_eTaskDelay(uint32_t un32Milliseconds)
{
    // A zero delay returns without entering the port, so it does not give up the processor;
    // OSAL_eTaskYield is the call for that.
    if (un32Milliseconds == 0)
    {
        return OSAL_SUCCESS;
    }
    return OS_eTaskDelay(un32Milliseconds);
}

OSAL_RETURN_CODE_ENUM OSAL_eTaskYield(void)
{
    return OS_eTaskYield();
}

OSAL_RETURN_CODE_ENUM OSAL_eTaskChangePriority(OSAL_TASK_OBJECT hTask, OSAL_TASK_PRIORITY_ENUM ePriority)
{
    TASK_REF sRef;
    if (!bTaskGet(hTask, &sRef))
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    const OSAL_LL_OBJECT hTaskList = OSAL_hObjectListGet(OSAL_OBJECT_TYPE_TASK);
    if (hTaskList == OSAL_INVALID_OBJECT_HDL)
    {
        return OSAL_ERROR;
    }
    if (OS_iTaskRoundRobinPriority(static_cast<uint32_t>(ePriority)) < 0)
    {
        return OSAL_ERROR_INVALID_PRIORITY;
    }
    // The same lock as in creation, so a create and a priority change cannot both claim the lowest
    // or highest priority. It is taken before the core lock; keep that order.
    CreationLock sCreation;
    // The search covers the calling task's own record too, so a task that already has the highest
    // priority and asks for it again gets OSAL_ERROR_INVALID_PRIORITY.
    if (bOneHolderPriority(ePriority))
    {
        bool bHeld = false;
        const OSAL_RETURN_CODE_ENUM eResult = eHolderSearch(hTaskList, ePriority, &bHeld);
        if (eResult != OSAL_SUCCESS)
        {
            return eResult;
        }
        if (bHeld)
        {
            return OSAL_ERROR_INVALID_PRIORITY;
        }
    }
    OSAL_CoreLock sLock;
    if (!sLock.bHeld())
    {
        return OSAL_ERROR;
    }
    const OSAL_RETURN_CODE_ENUM eResult =
        OS_eTaskChangePriority(psControl(sRef), static_cast<uint32_t>(ePriority));
    if (eResult == OSAL_SUCCESS)
    {
        // The record follows only after the thread really changed, because the one-holder search
        // trusts the recorded priority.
        sRef.psBody->sInfo.ePriority = ePriority;
    }
    return eResult;
}

// ---------------------------------------------------------------------------------------------
// Monitor registration
// ---------------------------------------------------------------------------------------------

OSAL_RETURN_CODE_ENUM OSAL_eTaskRegister(uint32_t un32ReportInterval, OSAL_TASK_NOTIFY_HANDLER vSleepHandler,
                                         OSAL_TASK_NOTIFY_HANDLER vWakeupHandler,
                                         OSAL_TASK_NOTIFY_HANDLER vShutdownHandler, void* pvHandlerArg)
{
    if (un32ReportInterval > OSAL_TASK_REPORT_INTERVAL_MAX)
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    // Registration has no handle parameter: a task can register only itself, and a thread without
    // a task object is refused.
    const OSAL_TASK_OBJECT hSelf = OSAL_hTaskGetHandle();
    TASK_REF sRef;
    if (!bTaskGet(hSelf, &sRef))
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    {
        OSAL_CoreLock sLock;
        if (sRef.psBody->sInfo.hMonitorEntry != OSAL_INVALID_LL_ENTRY_OBJECT)
        {
            // A second entry for the same task would be counted down twice.
            return OSAL_ERROR_CANNOT_ADD_OBJECT;
        }
        OSAL_TASK_INFO_STRUCT& sInfo = sRef.psBody->sInfo;
        sInfo.un16ReportInterval = static_cast<uint16_t>(un32ReportInterval);
        sInfo.vSleepHandler = vSleepHandler;
        sInfo.vWakeupHandler = vWakeupHandler;
        // Replaces whatever OSAL_eTaskShutdownHandlerSet stored earlier, even when the new handler
        // is null.
        sInfo.vShutdownHandler = vShutdownHandler;
        sInfo.pvHandlerArg = pvHandlerArg;
        sInfo.un16Countdown = un16Countdown(un32ReportInterval);
    }
    // Added after the countdown is set, since the entry's place in the list depends on it.
    return eMonitorEntryAdd(hSelf, sRef.psBody);
}

OSAL_RETURN_CODE_ENUM OSAL_eTaskUnregister(void)
{
    TASK_REF sRef;
    if (!bTaskGet(OSAL_hTaskGetHandle(), &sRef))
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    const OSAL_RETURN_CODE_ENUM eResult = eMonitorEntryDrop(sRef.psBody);
    // A task that is not registered leaves here, with its handlers untouched.
    if (eResult != OSAL_SUCCESS)
    {
        return eResult;
    }
    OSAL_CoreLock sLock;
    OSAL_TASK_INFO_STRUCT& sInfo = sRef.psBody->sInfo;
    sInfo.un16ReportInterval = 0;
    sInfo.vSleepHandler = nullptr;
    sInfo.vWakeupHandler = nullptr;
    // Clears the shutdown handler however it was set, so a later OSAL_eTaskDelete has nothing to
    // call until a new one is given.
    sInfo.vShutdownHandler = nullptr;
    sInfo.pvHandlerArg = nullptr;
    sInfo.un16Countdown = OSAL_TASK_COUNTDOWN_NONE;
    return OSAL_SUCCESS;
}

// Restarts the caller's countdown and records the reported value. A task that never registered
// fails at the drop, before anything is written.
OSAL_RETURN_CODE_ENUM OSAL_eTaskReport(uint32_t un32Value)
{
    const OSAL_TASK_OBJECT hSelf = OSAL_hTaskGetHandle();
    TASK_REF sRef;
    if (!bTaskGet(hSelf, &sRef))
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    // Out of the list while the countdown changes, in again at its ordered place.
    if (eMonitorEntryDrop(sRef.psBody) != OSAL_SUCCESS)
    {
        return OSAL_ERROR_CANNOT_REMOVE_OBJECT;
    }
    {
        OSAL_CoreLock sLock;
        OSAL_TASK_INFO_STRUCT& sInfo = sRef.psBody->sInfo;
        sInfo.un32ReportValue = un32Value;
        // With interval 0 the countdown stays at the value for none, so reporting does not start
        // one.
        if (sInfo.un16ReportInterval != 0)
        {
            sInfo.un16Countdown = un16Countdown(sInfo.un16ReportInterval);
        }
    }
    const OSAL_RETURN_CODE_ENUM eResult = eMonitorEntryAdd(hSelf, sRef.psBody);
    // Running out of memory and a refused add are both reported as OSAL_ERROR_CANNOT_ADD_OBJECT.
    return (eResult == OSAL_SUCCESS) ? OSAL_SUCCESS : OSAL_ERROR_CANNOT_ADD_OBJECT;
}

// ---------------------------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------------------------

OSAL_TASK_OBJECT OSAL_hTaskGetHandle(void)
{
    const OSAL_TASK_OBJECT hTask = OS_hTaskCurrent();
    // The port's idea of the current task is checked against the live objects, so callers get
    // either a valid task handle or the invalid one.
    return (OSAL_hObjectCheck(hTask, OSAL_OBJECT_TYPE_TASK) != nullptr) ? hTask : OSAL_INVALID_OBJECT_HDL;
}

OSAL_TASK_OBJECT OSAL_hTaskGetHandleByName(const char* pacName)
{
    (void)pacName;
    return OSAL_INVALID_OBJECT_HDL;
}

// Copies the record under the core lock, then asks the port for stack figures and lays them over
// the copy.
OSAL_RETURN_CODE_ENUM OSAL_eTaskGetInfo(OSAL_TASK_OBJECT hTask, OSAL_TASK_INFO_STRUCT* psInfo)
{
    if (psInfo == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    TASK_REF sRef;
    if (!bTaskGet(hTask, &sRef))
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    OS_TASK_CONTROL_STRUCT* psThread = nullptr;
    {
        OSAL_CoreLock sLock;
        if (!sLock.bHeld())
        {
            return OSAL_ERROR;
        }
        *psInfo = sRef.psBody->sInfo;
        psThread = psControl(sRef);
    }
    // With no thread attached there is nothing to measure, and the copied record alone is a full
    // answer.
    if (psThread == nullptr)
    {
        return OSAL_SUCCESS;
    }
    OS_TASK_STACK_INFO_STRUCT sStack = {};
    // If the port fails here its code is returned, but *psInfo already holds the record with the
    // stack size asked for at creation.
    const OSAL_RETURN_CODE_ENUM eResult = OS_eTaskStackInfo(psThread, &sStack);
    if (eResult == OSAL_SUCCESS)
    {
        // Replaces the requested size with the one the port reports, so the two may differ.
        psInfo->un32StackSize = sStack.un32StackSize;
        psInfo->un8StackUse = sStack.un8UsePercent;
        psInfo->un32StackUsed = sStack.un32Used;
        psInfo->un32StackSizeReported = sStack.un32StackSize;
    }
    return eResult;
}

BOOLEAN OSAL_bTaskGetId(uint32_t* pun32Id)
{
    if (pun32Id == nullptr)
    {
        return FALSE;
    }
    *pun32Id = OS_un32TaskThreadId();
    return TRUE;
}

OSAL_RETURN_CODE_ENUM OSAL_eTaskList(void)
{
    return OSAL_ERROR_UNSUPPORTED_API;
}
