// The port's tasks over POSIX threads.
#include "osal/os/posix/port/os_task_.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "osal/os/posix/port/os_general.h"
#include "osal/os/posix/port/os_mem_.h"
#include "osal/os/posix/port/os_sem_.h"
#include "osal/os/posix/port/os_syscalls.h"

// ---------------------------------------------------------------------------------------------
// Records and state
// ---------------------------------------------------------------------------------------------

struct OS_TASK_CONTROL_STRUCT
{
    char* pacName;                       // copy of the task name ("OS:TaskName")
    OSAL_TASK_HANDLER tnEntry;           // entry function
    void* pvArg;                         // entry argument
    uint32_t un32StackSize;              // stack size recorded for the task
    size_t tHostStackSize;               // stack the thread was given
    // Atomic because OS_eTaskDetach may clear it from another thread while the task reads it in
    // OS_hTaskCurrent.
    std::atomic<OSAL_TASK_OBJECT> hTask; // the OSAL task object (null once detached)
    pthread_t tThread;                   // native thread
    std::atomic<uint32_t> un32Gate;      // 0 until the creator lets the entry run
};

namespace
{

constexpr const char* CONTROL_BLOCK_NAME = "OS:ThreadCtrlBlk";
constexpr const char* TASK_NAME_NAME = "OS:TaskName";
// The label is padded with blanks to this width: the 16 characters of "OS:ThreadCtrlBlk" get 47
// blanks, and the terminator makes 64 bytes.
constexpr int CONTROL_LABEL_WIDTH = 63;
constexpr uint32_t GATE_OPEN = 1;
constexpr int64_t MS_PER_S = 1000;
constexpr int64_t NS_PER_MS = 1000000;
constexpr int64_t NS_PER_S = 1000000000;

// Serialises creation and priority changes; a plain mutex is trivially destructible.
pthread_mutex_t gsCreationLock = PTHREAD_MUTEX_INITIALIZER;

// Undoes what OS_eTaskCreate built. It serves as the thread key's destructor, as the clean-up of a
// failed create, and as the last step of a thread that has no key. The name goes first, since its
// pointer lives in the block; the destructor is called by hand because the block was made with
// placement new.
void vControlFree(void* pvValue)
{
    auto* psControl = static_cast<OS_TASK_CONTROL_STRUCT*>(pvValue);
    OS_vMemFree(psControl->pacName, nullptr);
    psControl->~OS_TASK_CONTROL_STRUCT();
    OS_vMemFree(psControl, nullptr);
}

// First function of each task thread: it ties the control block to the thread, names the thread,
// waits at the gate and then runs the entry. From here on the block belongs to this thread.
void* pvThreadEntry(void* pvControl)
{
    auto* psControl = static_cast<OS_TASK_CONTROL_STRUCT*>(pvControl);
    BOOLEAN bKeyValid = FALSE;
    const pthread_key_t tKey = OS_tThreadKey(&bKeyValid);
    if (bKeyValid)
    {
        // OS_hTaskCurrent finds the task through this value, and a non-null value is what makes
        // the key's destructor run at thread end.
        OS_SYS(pthread_setspecific)(tKey, psControl);
    }
    char acName[OS_TASK_NAME_MAX + 1];
    OS_vTaskThreadName(psControl->pacName, acName);
    // A name the host refuses changes nothing else.
    (void)OS_SYS(pthread_setname_np)(OS_SYS(pthread_self)(), acName);

    // The creator records the thread and the task's handle before the entry may run (and end).
    psControl->un32Gate.wait(0, std::memory_order_acquire);

    const int32_t n32Result = psControl->tnEntry(psControl->pvArg);
    // With a valid key the destructor frees the block after the return; freeing it here as well
    // would free it twice.
    if (!bKeyValid)
    {
        vControlFree(psControl);
    }
    // Widened through intptr_t so that the 32-bit result fits a pointer, sign included. The thread
    // is created detached, so it is never joined to collect this value.
    return reinterpret_cast<void*>(static_cast<intptr_t>(n32Result));
}

// Fills thread attributes; bRealTime FALSE asks for default scheduling.
bool bAttributesMake(pthread_attr_t* psAttr, size_t tStack, int iPriority, bool bRealTime)
{
    // The pthread calls return their error number instead of setting errno, so iErr carries the
    // first failure through the chain below, each later step being skipped.
    int iErr = OS_SYS(pthread_attr_init)(psAttr);
    if (iErr != 0)
    {
        OS_REPORT_ERROR("pthread_attr_init", iErr);
        return false;
    }
    struct sched_param sParam;
    std::memset(&sParam, 0, sizeof(sParam));
    // SCHED_OTHER accepts only priority 0 on Linux, so the task's priority is dropped when real
    // time is not asked for.
    sParam.sched_priority = bRealTime ? iPriority : 0;
    // Without this the new thread would inherit its creator's scheduling, and the policy and
    // priority set below would be ignored.
    if ((iErr = OS_SYS(pthread_attr_setinheritsched)(psAttr, PTHREAD_EXPLICIT_SCHED)) != 0)
    {
        OS_REPORT_ERROR("pthread_attr_setinheritsched", iErr);
    }
    else if ((iErr = OS_SYS(pthread_attr_setschedpolicy)(psAttr, bRealTime ? SCHED_RR : SCHED_OTHER)) != 0)
    {
        OS_REPORT_ERROR("pthread_attr_setschedpolicy", iErr);
    }
    else if ((iErr = OS_SYS(pthread_attr_setschedparam)(psAttr, &sParam)) != 0)
    {
        // A priority the host does not offer for real time is a refusal like EPERM.
        if (!bRealTime || iErr != EINVAL)
        {
            OS_REPORT_ERROR("pthread_attr_setschedparam", iErr);
        }
    }
    else if ((iErr = OS_SYS(pthread_attr_setdetachstate)(psAttr, PTHREAD_CREATE_DETACHED)) != 0)
    {
        OS_REPORT_ERROR("pthread_attr_setdetachstate", iErr);
    }
    else if ((iErr = OS_SYS(pthread_attr_setstacksize)(psAttr, tStack)) != 0)
    {
        OS_REPORT_ERROR("pthread_attr_setstacksize", iErr);
    }
    else if ((iErr = OS_SYS(pthread_attr_setguardsize)(psAttr, OS_TASK_GUARD_BYTES)) != 0)
    {
        OS_REPORT_ERROR("pthread_attr_setguardsize", iErr);
    }
    // Common exit of the chain: a half-filled attribute object is destroyed here, while on success
    // the caller has to destroy it.
    if (iErr != 0)
    {
        OS_SYS(pthread_attr_destroy)(psAttr);
        return false;
    }
    return true;
}

// Whether a failure of a real-time create is the host refusing real time.
bool bRealTimeRefused(int iErr)
{
    // EPERM is the usual answer to a process without the privilege. Other errors, such as EAGAIN
    // for lack of resources, would not be cured by default scheduling and stay failures.
    return iErr == EPERM || iErr == ENOTSUP || iErr == EINVAL;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------------------------

void OS_vTaskThreadName(const char* pacName, char* pacOut)
{
    // A null name and an empty one are treated alike; OS_eTaskCreate stores a null name as an
    // empty string, so both reach this fallback.
    const char* pacSource = (pacName != nullptr && pacName[0] != '\0') ? pacName : OS_TASK_UNNAMED;
    // Longer names are cut, not refused. pacOut must hold OS_TASK_NAME_MAX + 1 bytes, as the
    // terminator follows the last copied character.
    const size_t tLength = strnlen(pacSource, OS_TASK_NAME_MAX);
    std::memcpy(pacOut, pacSource, tLength);
    pacOut[tLength] = '\0';
}

// ---------------------------------------------------------------------------------------------
// Create
// ---------------------------------------------------------------------------------------------

OSAL_RETURN_CODE_ENUM OS_eTaskCreate(OSAL_TASK_OBJECT hTask, OS_TASK_CONTROL_STRUCT** ppsControl,
                                     const char* pacName, OSAL_TASK_HANDLER tnEntry, void* pvArg,
                                     uint32_t un32StackSize, uint32_t un32Priority, uint32_t un32Options)
{
    (void)un32Options; // options are the OSAL's; the port ignores them
    if (ppsControl == nullptr || tnEntry == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    *ppsControl = nullptr;
    // A negative result marks a priority that cannot be mapped. Checking it before the first
    // allocation leaves nothing to undo.
    const int iPriority = OS_iTaskRoundRobinPriority(un32Priority);
    if (iPriority < 0)
    {
        return OSAL_ERROR_INVALID_PRIORITY;
    }
    OS_vSetThreadKeyDestructor(vControlFree);

    char acLabel[CONTROL_LABEL_WIDTH + 1];
    std::snprintf(acLabel, sizeof(acLabel), "%-*s", CONTROL_LABEL_WIDTH, CONTROL_BLOCK_NAME);
    void* pvBlock = OS_pvMemAllocate(acLabel, sizeof(OS_TASK_CONTROL_STRUCT), 1, nullptr);
    if (pvBlock == nullptr)
    {
        return OSAL_ERROR_OUT_OF_MEMORY;
    }
    // The braces zero the block, which matters for un32Gate: it must be 0 before the thread
    // starts, or the entry would not wait for the creator.
    auto* psControl = new (pvBlock) OS_TASK_CONTROL_STRUCT{};
    const char* pacSource = (pacName != nullptr) ? pacName : "";
    // The record keeps the full name with its terminator; only the native thread's name is
    // shortened.
    const size_t tNameBytes = std::strlen(pacSource) + 1;
    psControl->pacName = static_cast<char*>(OS_pvMemAllocate(TASK_NAME_NAME, tNameBytes, 0, nullptr));
    if (psControl->pacName == nullptr)
    {
        // vControlFree is not used here because there is no name to release yet.
        psControl->~OS_TASK_CONTROL_STRUCT();
        OS_vMemFree(psControl, nullptr);
        return OSAL_ERROR_OUT_OF_MEMORY;
    }
    std::memcpy(psControl->pacName, pacSource, tNameBytes);
    psControl->tnEntry = tnEntry;
    psControl->pvArg = pvArg;
    psControl->un32StackSize = OS_un32TaskStackSize(un32StackSize);
    // Both sizes derive from the requested one, but this is what the thread really gets and what
    // OS_eTaskStackInfo reports.
    psControl->tHostStackSize = OS_tTaskHostStackSize(un32StackSize);
    psControl->hTask.store(hTask);

    // Once the fallback is in effect, later tasks go straight to default scheduling without trying
    // real time again.
    bool bRealTime = !OS_bSchedulingFallback();
    int iErr = 0;
    // Runs at most twice: a retry happens only while bRealTime is true, and each retry clears it.
    for (;;)
    {
        pthread_attr_t sAttr;
        if (!bAttributesMake(&sAttr, psControl->tHostStackSize, iPriority, bRealTime))
        {
            if (bRealTime)
            {
                // The attributes refused the real-time priority: try default scheduling.
                OS_vSchedulingFallbackNotice(EINVAL);
                bRealTime = false;
                continue;
            }
            // No thread exists yet, so the block is still the creator's to free.
            vControlFree(psControl);
            return OSAL_ERROR;
        }
        // On success the new thread owns psControl and will free it at its end. It may start
        // before tThread is filled in, which is one reason why it waits at the gate.
        iErr = OS_SYS(pthread_create)(&psControl->tThread, &sAttr, pvThreadEntry, psControl);
        // Done on success and failure alike, and before a retry builds a new set; a created thread
        // no longer depends on its attributes.
        OS_SYS(pthread_attr_destroy)(&sAttr);
        // For example, EPERM on the real-time pass leads to a second pass with SCHED_OTHER; the
        // same error on that pass leaves the loop and is reported.
        if (iErr != 0 && bRealTime && bRealTimeRefused(iErr))
        {
            OS_vSchedulingFallbackNotice(iErr);
            bRealTime = false;
            continue;
        }
        break;
    }
    if (iErr != 0)
    {
        OS_REPORT_ERROR("pthread_create", iErr);
        vControlFree(psControl);
        return OSAL_ERROR;
    }
    *ppsControl = psControl;
    // The thread now exists but is held at its gate: the entry does not run until
    // OS_vTaskStartGateOpen is called with this block.
    return OSAL_SUCCESS;
}

void OS_vTaskStartGateOpen(OS_TASK_CONTROL_STRUCT* psControl)
{
    if (psControl != nullptr)
    {
        // The release store pairs with the acquire wait in pvThreadEntry, so whatever the creator
        // wrote before opening the gate is visible to the entry.
        psControl->un32Gate.store(GATE_OPEN, std::memory_order_release);
        psControl->un32Gate.notify_all();
    }
}

// Only cuts the link to the OSAL object; the thread runs on and keeps its block. OS_hTaskCurrent
// then returns the invalid handle inside that task.
OSAL_RETURN_CODE_ENUM OS_eTaskDetach(OS_TASK_CONTROL_STRUCT* psControl)
{
    if (psControl == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    psControl->hTask.store(OSAL_INVALID_OBJECT_HDL);
    return OSAL_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Control
// ---------------------------------------------------------------------------------------------

namespace
{

// Shared by suspend and resume; pacCall merely labels the error report. The block must belong to a
// thread that has not ended, since the block is freed at thread end. Success means the signal was
// sent, not that the target has already acted on it.
OSAL_RETURN_CODE_ENUM eSignal(OS_TASK_CONTROL_STRUCT* psControl, int iSignal, const char* pacCall)
{
    if (psControl == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    // The key itself is not needed: its valid flag serves as the sign that the port has been
    // started.
    BOOLEAN bStarted = FALSE;
    (void)OS_tThreadKey(&bStarted);
    if (!bStarted)
    {
        // Without the start's handlers the signal would end the process.
        return OSAL_ERROR;
    }
    const int iErr = OS_SYS(pthread_kill)(psControl->tThread, iSignal);
    if (iErr != 0)
    {
        OS_REPORT_ERROR(pacCall, iErr);
        return OSAL_ERROR;
    }
    return OSAL_SUCCESS;
}

} // namespace

OSAL_RETURN_CODE_ENUM OS_eTaskSuspend(OS_TASK_CONTROL_STRUCT* psControl)
{
    return eSignal(psControl, OS_SUSPEND_SIGNAL, "pthread_kill");
}

OSAL_RETURN_CODE_ENUM OS_eTaskResume(OS_TASK_CONTROL_STRUCT* psControl)
{
    return eSignal(psControl, OS_RESUME_SIGNAL, "pthread_kill");
}

// Sleeps to an absolute deadline on the monotonic clock, so interruptions do not add up to a
// longer delay and setting the time of day has no effect. A delay of 0 gives a deadline already
// reached and returns at once.
OSAL_RETURN_CODE_ENUM OS_eTaskDelay(uint32_t un32Milliseconds)
{
    const int64_t n64Ms = un32Milliseconds > OS_TASK_DELAY_MAX_MS ? OS_TASK_DELAY_MAX_MS : un32Milliseconds;
    struct timespec sDeadline;
    if (OS_SYS(clock_gettime)(CLOCK_MONOTONIC, &sDeadline) != 0)
    {
        OS_REPORT_ERROR("clock_gettime", errno);
        return OSAL_ERROR;
    }
    // Example: 2750 ms from a tv_nsec of 400000000 gives 1150000000 here, so tv_sec grows by 2 + 1
    // and tv_nsec becomes 150000000. The carry is needed because a tv_nsec of 1000000000 or more
    // is rejected as invalid.
    const int64_t n64Ns = static_cast<int64_t>(sDeadline.tv_nsec) + (n64Ms % MS_PER_S) * NS_PER_MS;
    sDeadline.tv_sec += static_cast<time_t>(n64Ms / MS_PER_S + n64Ns / NS_PER_S);
    sDeadline.tv_nsec = static_cast<long>(n64Ns % NS_PER_S);
    for (;;)
    {
        // Returns the error number directly and leaves errno alone, unlike clock_gettime above.
        const int iErr = OS_SYS(clock_nanosleep)(CLOCK_MONOTONIC, TIMER_ABSTIME, &sDeadline, nullptr);
        if (iErr == 0)
        {
            return OSAL_SUCCESS;
        }
        if (iErr != EINTR)
        {
            OS_REPORT_ERROR("clock_nanosleep", iErr);
            return OSAL_ERROR;
        }
        // A signal (suspend/resume) ended the sleep early: sleep on to the same deadline.
    }
}

OSAL_RETURN_CODE_ENUM OS_eTaskYield(void)
{
    if (OS_SYS(sched_yield)() != 0)
    {
        OS_REPORT_ERROR("sched_yield", errno);
        return OSAL_ERROR;
    }
    return OSAL_SUCCESS;
}

// Changes the priority within the policy the thread already has. The priority is checked before
// the pointer, so a call with both wrong reports the priority.
OSAL_RETURN_CODE_ENUM OS_eTaskChangePriority(OS_TASK_CONTROL_STRUCT* psControl, uint32_t un32Priority)
{
    const int iPriority = OS_iTaskRoundRobinPriority(un32Priority);
    if (iPriority < 0)
    {
        return OSAL_ERROR_INVALID_PRIORITY;
    }
    if (psControl == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    int iPolicy = 0;
    struct sched_param sParam;
    std::memset(&sParam, 0, sizeof(sParam));
    // The policy is read first because it decides whether a real-time priority can apply at all,
    // and it is passed back unchanged below.
    int iErr = OS_SYS(pthread_getschedparam)(psControl->tThread, &iPolicy, &sParam);
    if (iErr != 0)
    {
        OS_REPORT_ERROR("pthread_getschedparam", iErr);
        return OSAL_ERROR;
    }
    if (iPolicy != SCHED_RR && iPolicy != SCHED_FIFO)
    {
        // Default scheduling (the host refused real time): the OSAL priority is kept in the record.
        return OSAL_SUCCESS;
    }
    sParam.sched_priority = iPriority;
    iErr = OS_SYS(pthread_setschedparam)(psControl->tThread, iPolicy, &sParam);
    if (iErr != 0)
    {
        OS_REPORT_ERROR("pthread_setschedparam", iErr);
        return OSAL_ERROR;
    }
    return OSAL_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------------------------

OSAL_TASK_OBJECT OS_hTaskCurrent(void)
{
    BOOLEAN bValid = FALSE;
    const pthread_key_t tKey = OS_tThreadKey(&bValid);
    if (!bValid)
    {
        return OSAL_INVALID_OBJECT_HDL;
    }
    auto* psControl = static_cast<OS_TASK_CONTROL_STRUCT*>(OS_SYS(pthread_getspecific)(tKey));
    // A thread that was not created as a task has no value under the key and gets the invalid
    // handle, as does a detached task.
    return (psControl != nullptr) ? psControl->hTask.load() : OSAL_INVALID_OBJECT_HDL;
}

// Stack use is not measured: the highest use is given as the whole stack, and the used bytes and
// percentage as 0.
OSAL_RETURN_CODE_ENUM OS_eTaskStackInfo(OS_TASK_CONTROL_STRUCT* psControl, OS_TASK_STACK_INFO_STRUCT* psInfo)
{
    if (psControl == nullptr || psInfo == nullptr)
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    const size_t tSize = psControl->tHostStackSize;
    // Clamped rather than truncated: a stack of 4294967296 bytes would otherwise be reported as 0.
    psInfo->un32StackSize = tSize > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(tSize);
    psInfo->un32HighestUse = psInfo->un32StackSize;
    psInfo->un8UsePercent = 0;
    psInfo->un32Used = 0;
    return OSAL_SUCCESS;
}

// Works for whichever thread calls it, task or not, as it does not consult the control block.
BOOLEAN OS_bTaskNative(pthread_t* ptThread)
{
    if (ptThread == nullptr)
    {
        return FALSE;
    }
    *ptThread = OS_SYS(pthread_self)();
    return TRUE;
}

namespace
{

// The calling thread's kernel id, asked of the system once per thread: locks, object checks and
// message posts ask for it many times per command. 0: not asked yet.
thread_local uint32_t tun32ThreadId = 0;

// A forked child's thread is a new kernel thread that inherits the forking thread's copy.
void vForgetThreadId()
{
    // Back to 0, so the child's next request asks the system again instead of returning the parent
    // thread's id.
    tun32ThreadId = 0;
}

} // namespace

uint32_t OS_un32TaskThreadId(void)
{
    if (tun32ThreadId == 0)
    {
        // A function-local static is initialised once even when threads race, so the hook is
        // registered a single time for the process, and before the first id is cached.
        static const int kiForkHook = pthread_atfork(nullptr, nullptr, vForgetThreadId);
        (void)kiForkHook;
        tun32ThreadId = static_cast<uint32_t>(OS_SYS(gettid)());
    }
    return tun32ThreadId;
}

uint32_t OS_un32TaskReserved(void)
{
    return 0;
}

// OS_eTaskCreate and OS_eTaskChangePriority do not take this lock themselves; callers hold it
// around them. It is not recursive, so a thread that already holds it must not lock again.
void OS_vTaskCreationLock(void)
{
    OS_SYS(pthread_mutex_lock)(&gsCreationLock);
}

void OS_vTaskCreationUnlock(void)
{
    OS_SYS(pthread_mutex_unlock)(&gsCreationLock);
}
