// The port's semaphores over a POSIX mutex and a monotonic condition variable.
#include "osal/os/posix/port/os_sem_.h"

#include <cstring>

#include "osal/os/posix/port/os_general.h"
#include "osal/os/posix/port/os_syscalls.h"

// ---------------------------------------------------------------------------------------------
// Record
// ---------------------------------------------------------------------------------------------

struct OS_SEM_STRUCT
{
    pthread_mutex_t tMutex;         // guards every field below and the bound record
    // Takers and the deleter share this one condition, so a wake-up meant for the deleter must be
    // a broadcast; a signal could go to another taker instead.
    pthread_cond_t tCondition;      // waiters sleep here; the deleter waits here for them to leave
    pthread_condattr_t tCondAttr;   // monotonic clock for timed waits
    uint32_t un32Max;               // maximum count
    // Stays within 0 and un32Max: create checks the start value, give refuses at the maximum, and
    // take subtracts only after seeing a nonzero count.
    uint32_t un32Count;             // current count
    // Changed only under tMutex. The delete waits for it to reach 0 before it destroys the mutex
    // and condition and frees the memory.
    uint32_t un32Waiters;           // threads inside a wait
    BOOLEAN bDeleted;               // set by the delete; ends every wait with OSAL_ERROR
    uint32_t un32Options;           // OSAL_SEM_OPTION_* bits
    OSAL_SEM_INFO_STRUCT* psRecord; // statistics kept under tMutex, or null
};

// ---------------------------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------------------------

namespace
{

constexpr int64_t MS_PER_S = 1000;
constexpr int64_t NS_PER_MS = 1000000;
constexpr int64_t NS_PER_S = 1000000000;

// Locks the semaphore's mutex for one scope; reports a failing lock.
class SemLock
{
  public:
    // A failed lock is not thrown, so the user must test bLocked() before touching any field.
    explicit SemLock(OS_SEM_STRUCT* psSem) : m_psSem(psSem)
    {
        const int iError = OS_SYS(pthread_mutex_lock)(&psSem->tMutex);
        m_bLocked = (iError == 0);
        if (!m_bLocked)
        {
            OS_REPORT_ERROR("pthread_mutex_lock", iError);
        }
    }
    ~SemLock()
    {
        // Unlocks only what the constructor locked; unlocking a mutex this thread does not hold is
        // undefined.
        if (m_bLocked)
        {
            OS_SYS(pthread_mutex_unlock)(&m_psSem->tMutex);
        }
    }
    SemLock(const SemLock&) = delete;
    SemLock& operator=(const SemLock&) = delete;
    bool bLocked() const { return m_bLocked; }

  private:
    OS_SEM_STRUCT* m_psSem; // the semaphore whose mutex is held
    bool m_bLocked;         // the lock succeeded
};

// Records a new current count in the bound record (caller holds the mutex).
void vRecordCount(OS_SEM_STRUCT* psSem)
{
    OSAL_SEM_INFO_STRUCT* psRecord = psSem->psRecord;
    if (psRecord == nullptr)
    {
        return;
    }
    // Follows every change of the count. Created with 2 of 3, the record starts at lowest 2 and
    // highest 2; a take makes current and lowest 1, and two gives then make current and highest 3.
    psRecord->un32CurrentCount = psSem->un32Count;
    if (psSem->un32Count > psRecord->un32HighestCount)
    {
        psRecord->un32HighestCount = psSem->un32Count;
    }
    if (psSem->un32Count < psRecord->un32LowestCount)
    {
        psRecord->un32LowestCount = psSem->un32Count;
    }
}

// Counts a take attempt and its outcome in the bound record (caller holds the mutex).
void vRecordTake(OS_SEM_STRUCT* psSem, OSAL_RETURN_CODE_ENUM eResult)
{
    OSAL_SEM_INFO_STRUCT* psRecord = psSem->psRecord;
    if (psRecord == nullptr)
    {
        return;
    }
    // Counts failed attempts as well as successful ones. An outcome of OSAL_ERROR shows up only
    // here, with no counter of its own.
    psRecord->un32TakeCount++;
    if (eResult == OSAL_SEM_NOT_AVAILABLE)
    {
        psRecord->un32NotAvailableCount++;
    }
    else if (eResult == OSAL_TIMEOUT)
    {
        psRecord->un32TimeoutCount++;
    }
}

// Undoes the steps of a create that got as far as un32Step (1 attr, 2 cond, 3 mutex).
void vDestroyParts(OS_SEM_STRUCT* psSem, int iSteps)
{
    // The parts go in reverse order of creation, each test falling through to the next: 2 destroys
    // the condition and then the attribute, 3 starts with the mutex. The memory is freed in every
    // case, so psSem is invalid afterwards.
    if (iSteps >= 3)
    {
        OS_SYS(pthread_mutex_destroy)(&psSem->tMutex);
    }
    if (iSteps >= 2)
    {
        OS_SYS(pthread_cond_destroy)(&psSem->tCondition);
    }
    if (iSteps >= 1)
    {
        OS_SYS(pthread_condattr_destroy)(&psSem->tCondAttr);
    }
    OS_SYS(free)(psSem);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Deadline
// ---------------------------------------------------------------------------------------------

BOOLEAN OS_bSemDeadline(int32_t n32Milliseconds, struct timespec* psDeadline)
{
    struct timespec sNow;
    // Must read the same clock that create sets on the condition attribute, or the deadline would
    // mean a different time to pthread_cond_timedwait. On failure *psDeadline is left unwritten.
    if (psDeadline == nullptr || OS_SYS(clock_gettime)(CLOCK_MONOTONIC, &sNow) != 0)
    {
        return FALSE;
    }
    const int64_t n64Ms = n32Milliseconds < 0 ? 0 : n32Milliseconds;
    // Whole seconds are split off so this sum stays below two seconds. For 1500 ms at tv_nsec
    // 700000000 it is 1200000000; the next lines then add 1 + 1 seconds and leave 200000000 ns,
    // keeping tv_nsec below one second as the timed wait requires.
    int64_t n64Ns = static_cast<int64_t>(sNow.tv_nsec) + (n64Ms % MS_PER_S) * NS_PER_MS;
    psDeadline->tv_sec = sNow.tv_sec + static_cast<time_t>(n64Ms / MS_PER_S + n64Ns / NS_PER_S);
    psDeadline->tv_nsec = static_cast<long>(n64Ns % NS_PER_S);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Create and delete
// ---------------------------------------------------------------------------------------------

OSAL_RETURN_CODE_ENUM OS_eSemCreate(OS_SEM_STRUCT** ppsSem, const char* pacName, uint32_t un32Initial,
                                    uint32_t un32Max, uint32_t un32Options, OSAL_SEM_INFO_STRUCT* psRecord)
{
    (void)pacName; // a label only; the port keeps no names
    if (ppsSem == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    *ppsSem = nullptr;
    if ((un32Options & ~OSAL_SEM_OPTIONS_ALL) != 0 || un32Max == 0 || un32Initial > un32Max)
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    // A binary semaphore has to be created with a maximum of exactly 1; a larger value is refused,
    // not lowered.
    if ((un32Options & OSAL_SEM_OPTION_BINARY) != 0 && un32Max != 1)
    {
        return OSAL_ERROR_INVALID_INPUT;
    }

    // calloc's zeros also set the starting state of bDeleted and un32Waiters, which are not
    // assigned below.
    auto* psSem = static_cast<OS_SEM_STRUCT*>(OS_SYS(calloc)(1, sizeof(OS_SEM_STRUCT)));
    if (psSem == nullptr)
    {
        return OSAL_ERROR_OUT_OF_MEMORY;
    }
    int iError = OS_SYS(pthread_condattr_init)(&psSem->tCondAttr);
    if (iError != 0)
    {
        OS_REPORT_ERROR("pthread_condattr_init", iError);
        // No pthread object exists yet, so only the memory is returned.
        OS_SYS(free)(psSem);
        return OSAL_ERROR;
    }
    // Must come before pthread_cond_init, which takes the clock from the attribute. With the
    // default realtime clock, the monotonic deadlines of OS_bSemDeadline would not fit.
    iError = OS_SYS(pthread_condattr_setclock)(&psSem->tCondAttr, CLOCK_MONOTONIC);
    if (iError == 0)
    {
        iError = OS_SYS(pthread_cond_init)(&psSem->tCondition, &psSem->tCondAttr);
        if (iError != 0)
        {
            OS_REPORT_ERROR("pthread_cond_init", iError);
            vDestroyParts(psSem, 1);
            return OSAL_ERROR;
        }
    }
    else
    {
        OS_REPORT_ERROR("pthread_condattr_setclock", iError);
        // The condition was not created on this path, so only the attribute and the memory are
        // undone.
        vDestroyParts(psSem, 1);
        return OSAL_ERROR;
    }
    iError = OS_SYS(pthread_mutex_init)(&psSem->tMutex, nullptr);
    if (iError != 0)
    {
        OS_REPORT_ERROR("pthread_mutex_init", iError);
        vDestroyParts(psSem, 2);
        return OSAL_ERROR;
    }

    psSem->un32Max = un32Max;
    psSem->un32Count = un32Initial;
    psSem->un32Options = un32Options;
    psSem->psRecord = psRecord;
    // Only the limits and levels are set. The take, not-available and timeout counters carry on
    // from whatever the caller's record holds.
    if (psRecord != nullptr)
    {
        psRecord->un32MaxCount = un32Max;
        psRecord->un32Options = un32Options;
        psRecord->un32CurrentCount = un32Initial;
        psRecord->un32LowestCount = un32Initial;
        psRecord->un32HighestCount = un32Initial;
    }
    *ppsSem = psSem;
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OS_eSemDelete(OS_SEM_STRUCT* psSem)
{
    if (psSem == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    {
        // The inner block ends the lock before vDestroyParts runs; a mutex must not be destroyed
        // while it is held.
        SemLock sLock(psSem);
        if (!sLock.bLocked())
        {
            return OSAL_ERROR;
        }
        psSem->bDeleted = TRUE;
        psSem->psRecord = nullptr; // the record goes with the OSAL object; waiters must not touch it
        // Every sleeping taker has to wake, including those without a timeout, which no deadline
        // would ever release.
        OS_SYS(pthread_cond_broadcast)(&psSem->tCondition);
        // Waiters wake, see the flag and leave; only then may the mutex and condition go away.
        while (psSem->un32Waiters > 0)
        {
            const int iError = OS_SYS(pthread_cond_wait)(&psSem->tCondition, &psSem->tMutex);
            if (iError != 0)
            {
                OS_REPORT_ERROR("pthread_cond_wait", iError);
                break;
            }
        }
    }
    vDestroyParts(psSem, 3);
    return OSAL_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Give and take
// ---------------------------------------------------------------------------------------------

OSAL_RETURN_CODE_ENUM OS_eSemGive(OS_SEM_STRUCT* psSem, BOOLEAN* pbAtMaximum)
{
    // Cleared first, so TRUE afterwards means just one thing: the count was full. That lets the
    // caller tell this case from the other OSAL_ERROR results.
    if (pbAtMaximum != nullptr)
    {
        *pbAtMaximum = FALSE;
    }
    if (psSem == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    SemLock sLock(psSem);
    if (!sLock.bLocked() || psSem->bDeleted)
    {
        return OSAL_ERROR;
    }
    // A give at the maximum is refused and leaves both the count and the record unchanged.
    if (psSem->un32Count >= psSem->un32Max)
    {
        if (pbAtMaximum != nullptr)
        {
            *pbAtMaximum = TRUE;
        }
        return OSAL_ERROR;
    }
    psSem->un32Count++;
    vRecordCount(psSem);
    // One added count can satisfy one taker, so a signal is enough. The deleter cannot swallow it:
    // it sleeps on this condition only after setting bDeleted, and from then on gives are turned
    // away above.
    if (psSem->un32Waiters > 0)
    {
        OS_SYS(pthread_cond_signal)(&psSem->tCondition);
    }
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OS_eSemTake(OS_SEM_STRUCT* psSem, int32_t n32Timeout)
{
    if (psSem == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    struct timespec sDeadline = {};
    // The deadline is fixed before the lock, so time spent waiting for the mutex counts against
    // the timeout. sDeadline is never null, so a failure here comes from clock_gettime and errno
    // belongs to it. Zero and negative timeouts need no deadline.
    if (n32Timeout > 0 && !OS_bSemDeadline(n32Timeout, &sDeadline))
    {
        OS_REPORT_ERROR("clock_gettime", errno);
        return OSAL_ERROR;
    }

    SemLock sLock(psSem);
    if (!sLock.bLocked())
    {
        return OSAL_ERROR;
    }
    OSAL_RETURN_CODE_ENUM eResult = OSAL_SUCCESS;
    if (psSem->bDeleted)
    {
        eResult = OSAL_ERROR;
    }
    else if (psSem->un32Count == 0 && n32Timeout == 0)
    {
        // A timeout of 0 only polls: it returns at once and never registers as a waiter.
        eResult = OSAL_SEM_NOT_AVAILABLE;
    }
    else
    {
        psSem->un32Waiters++;
        // Rechecked after every wake-up, because wake-ups can be spurious and another taker may
        // have used the count first. The deadline is absolute, so waiting again does not extend
        // the timeout.
        while (psSem->un32Count == 0 && !psSem->bDeleted)
        {
            // Both waits release the mutex while sleeping, which is what lets a give or a delete
            // get in, and hold it again on return. A negative timeout waits without limit.
            const int iError = n32Timeout < 0 ? OS_SYS(pthread_cond_wait)(&psSem->tCondition, &psSem->tMutex)
                                              : OS_SYS(pthread_cond_timedwait)(&psSem->tCondition,
                                                                               &psSem->tMutex, &sDeadline);
            if (iError == ETIMEDOUT)
            {
                // A give that raced the deadline still counts.
                eResult = (psSem->un32Count > 0) ? OSAL_SUCCESS : OSAL_TIMEOUT;
                break;
            }
            if (iError != 0 && iError != EINTR)
            {
                OS_REPORT_ERROR(n32Timeout < 0 ? "pthread_cond_wait" : "pthread_cond_timedwait", iError);
                eResult = OSAL_ERROR;
                break;
            }
        }
        // Paired with the increment above on every way out of the loop; a missed decrement would
        // leave the delete waiting forever.
        psSem->un32Waiters--;
        if (psSem->bDeleted)
        {
            eResult = OSAL_ERROR;
            // The deleter waits for the last waiter to leave.
            OS_SYS(pthread_cond_broadcast)(&psSem->tCondition);
        }
    }
    // Success here implies a nonzero count: the loop ended on one, or the timeout branch saw one,
    // and a delete has already turned the result into OSAL_ERROR. The decrement therefore cannot
    // wrap below 0.
    if (eResult == OSAL_SUCCESS)
    {
        psSem->un32Count--;
        vRecordCount(psSem);
    }
    if (!psSem->bDeleted)
    {
        vRecordTake(psSem, eResult);
    }
    // The mutex is released as sLock goes out of scope, after the last access to psSem. Only then
    // can a waiting deleter return from its wait and free the semaphore.
    return eResult;
}

OSAL_RETURN_CODE_ENUM OS_eSemRecordGet(OS_SEM_STRUCT* psSem, OSAL_SEM_INFO_STRUCT* psCopy)
{
    if (psSem == nullptr || psCopy == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    // Copying under the mutex gives a consistent snapshot, since gives and takes update the
    // record's fields one by one under the same lock.
    SemLock sLock(psSem);
    if (!sLock.bLocked())
    {
        return OSAL_ERROR;
    }
    // A semaphore created without a record gets the same code as a null argument.
    if (psSem->psRecord == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    *psCopy = *psSem->psRecord;
    return OSAL_SUCCESS;
}
