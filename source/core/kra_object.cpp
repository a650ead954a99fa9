// The library's object model: creation under a parent, the recursive per-task tree lock, handle
// validation through the live-object set, and destruction.
#include "core/kra_object.h"

#include <chrono>
#include <cstdio>
#include <new>

#include <pthread.h>

#include "osal/osal_core.h"

// ---------------------------------------------------------------------------------------------
// Header access
// ---------------------------------------------------------------------------------------------

namespace
{

// The zero-fill argument of the OSAL allocator.
constexpr uint32_t KRAO_ZERO_FILL = 1;
// A check word XOR-ed with its header's address gives all ones while the object lives.
constexpr uint32_t KRAO_CHECK_ALL_ONES = 0xFFFFFFFFu;
// The locked word of a root is the lock itself: 0 free, 1 held, 2 held while a task may sleep on
// the semaphore, which then only carries wake-ups (created at 0: no wake-up pending).
constexpr uint8_t KRAO_LOCKED = 1;
constexpr uint8_t KRAO_LOCKED_SLEEPERS = 2;
// Spin steps of a lock held by another task before the taker sleeps on the semaphore.
constexpr uint32_t KRAO_SPIN_LIMIT = 20;

KRA_OBJECT_HEADER_STRUCT* KRAO_psHeader(KRA_OBJECT hObject)
{
    return reinterpret_cast<KRA_OBJECT_HEADER_STRUCT*>(static_cast<uint8_t*>(hObject) -
                                                       sizeof(KRA_OBJECT_HEADER_STRUCT));
}

uint32_t KRAO_un32Address(const void* pvAddress)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pvAddress));
}

// Runs under the live set's lock, so the header cannot be freed while it is read.
BOOLEAN KRAO_bCheckVisitor(const void* pvAddress, void* /*pvArg*/)
{
    const KRA_OBJECT_HEADER_STRUCT* psHeader = KRAO_psHeader(const_cast<void*>(pvAddress));
    return (psHeader->un32Check ^ KRAO_un32Address(psHeader)) == KRAO_CHECK_ALL_ONES;
}

// The calling thread's id, asked of the OSAL once per thread: every lock and unlock needs it, and
// asking costs a system call. A forked child's only thread forgets it (its id is new).
thread_local uint32_t tun32ThreadId = 0;

void KRAO_vForgetThreadId(void)
{
    tun32ThreadId = 0;
}

BOOLEAN KRAO_bThreadId(uint32_t* pun32ThreadId)
{
    if (tun32ThreadId == 0)
    {
        static const int iRegistered = pthread_atfork(nullptr, nullptr, KRAO_vForgetThreadId);
        (void)iRegistered;
        uint32_t un32ThreadId = 0;
        if (!OSAL_bTaskGetId(&un32ThreadId))
        {
            return FALSE;
        }
        tun32ThreadId = un32ThreadId;
    }
    *pun32ThreadId = tun32ThreadId;
    return TRUE;
}

// Pause of one spin step while another task holds the lock.
void KRAO_vSpinPause(void)
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield");
#endif
}

// Takes a free lock word (0) for the caller, marking it with eMark; FALSE when it is held.
bool KRAO_bTryTake(std::atomic<uint8_t>& rLocked, uint8_t un8Mark)
{
    uint8_t un8Free = 0;
    return rLocked.compare_exchange_strong(un8Free, un8Mark, std::memory_order_acquire,
                                           std::memory_order_relaxed);
}

// Records the task that has just taken the lock word (it alone writes the owner now).
void KRAO_vRecordOwner(KRA_OBJECT_HEADER_STRUCT* psHeader, uint32_t un32ThreadId)
{
    psHeader->pun32Owner->store(un32ThreadId, std::memory_order_relaxed);
}

// TRUE when the task holds the tree's lock. Another task's id or 0 is all that can be read
// otherwise, so no mutex is needed to tell.
bool KRAO_bHeldBy(const KRA_OBJECT_HEADER_STRUCT* psHeader, uint32_t un32ThreadId)
{
    return psHeader->pun32Owner->load(std::memory_order_relaxed) == un32ThreadId &&
           psHeader->pun8Locked->load(std::memory_order_relaxed) != 0;
}

// Points the three lock pointers at the header's own words.
void KRAO_vSelfPointers(KRA_OBJECT_HEADER_STRUCT* psHeader)
{
    psHeader->pun32Owner = &psHeader->un32Owner;
    psHeader->pun8Locked = &psHeader->un8Locked;
    psHeader->pun32Depth = &psHeader->un32Depth;
}

// Frees an object whose handle is already out of the live set.
void KRAO_vFree(KRA_OBJECT_HEADER_STRUCT* psHeader)
{
    psHeader->hLock = OSAL_INVALID_OBJECT_HDL;
    psHeader->un32Owner = 0;
    psHeader->un8Locked = 0;
    psHeader->un32Depth = 0;
    psHeader->un32ChildCount = 0;
    psHeader->hParent = KRA_INVALID_OBJECT;
    KRAO_vSelfPointers(psHeader);
    psHeader->un32Check = KRAO_un32Address(psHeader);
    psHeader->~KRA_OBJECT_HEADER_STRUCT();
    OSAL_vMemoryFree(psHeader);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Validation
// ---------------------------------------------------------------------------------------------

BOOLEAN KRAO_bValid(KRA_OBJECT hObject)
{
    if (hObject == KRA_INVALID_OBJECT)
    {
        return FALSE;
    }
    return OSAL_bLiveVisit(hObject, KRAO_bCheckVisitor, nullptr);
}

BOOLEAN KRAO_bIsValid(KRA_OBJECT hObject)
{
    return KRAO_bValid(hObject);
}

KRA_OBJECT KRAO_hParent(KRA_OBJECT hObject)
{
    return KRAO_bValid(hObject) ? KRAO_psHeader(hObject)->hParent : KRA_INVALID_OBJECT;
}

uint32_t KRAO_un32ChildCount(KRA_OBJECT hObject)
{
    return KRAO_bValid(hObject) ? KRAO_psHeader(hObject)->un32ChildCount.load() : 0;
}

// ---------------------------------------------------------------------------------------------
// Create and destroy
// ---------------------------------------------------------------------------------------------

KRA_OBJECT KRAO_hCreate(const char* pacName, size_t tSize, KRA_OBJECT hParent, uint8_t un8OwnLock)
{
    if (pacName == nullptr)
    {
        return KRA_INVALID_OBJECT;
    }
    char acName[KRAO_NAME_BUFFER_SIZE];
    std::snprintf(acName, sizeof(acName), "KRA:%s", pacName);

    void* pvBlock = OSAL_pvMemoryAllocate(acName, sizeof(KRA_OBJECT_HEADER_STRUCT) + tSize, KRAO_ZERO_FILL);
    if (pvBlock == nullptr)
    {
        return KRA_INVALID_OBJECT;
    }
    KRA_OBJECT_HEADER_STRUCT* psHeader = new (pvBlock) KRA_OBJECT_HEADER_STRUCT{};
    KRAO_vSelfPointers(psHeader);
    psHeader->hParent = hParent;
    psHeader->un32Check = ~KRAO_un32Address(psHeader);
    KRA_OBJECT hObject = static_cast<uint8_t*>(pvBlock) + sizeof(KRA_OBJECT_HEADER_STRUCT);
    if (!OSAL_bLiveInsert(hObject))
    {
        psHeader->~KRA_OBJECT_HEADER_STRUCT();
        OSAL_vMemoryFree(pvBlock);
        return KRA_INVALID_OBJECT;
    }

    if (KRAO_bValid(hParent))
    {
        if (!KRAO_bLock(hParent, KRAO_LOCK_WAIT_FOREVER))
        {
            psHeader->hParent = KRA_INVALID_OBJECT;
            KRAO_vDestroy(hObject);
            return KRA_INVALID_OBJECT;
        }
        KRA_OBJECT_HEADER_STRUCT* psParent = KRAO_psHeader(hParent);
        psHeader->hLock = psParent->hLock;
        psHeader->pun32Owner = psParent->pun32Owner;
        psHeader->pun8Locked = psParent->pun8Locked;
        psHeader->pun32Depth = psParent->pun32Depth;
        psParent->un32ChildCount.fetch_add(1);
        KRAO_vUnlock(hParent);
        return hObject;
    }

    // Not a valid parent: the object is a root.
    psHeader->hParent = KRA_INVALID_OBJECT;
    if (un8OwnLock == KRAO_OWN_LOCK)
    {
        uint32_t un32ThreadId = 0;
        OSAL_SEM_OBJECT hSem = OSAL_INVALID_OBJECT_HDL;
        // A binary semaphore created at 0 is created taken: the creator holds the new lock.
        if (OSAL_eSemCreate(&hSem, acName, 0, 1, OSAL_SEM_OPTION_BINARY) != OSAL_SUCCESS)
        {
            KRAO_vDestroy(hObject);
            return KRA_INVALID_OBJECT;
        }
        psHeader->hLock = hSem;
        if (!KRAO_bThreadId(&un32ThreadId))
        {
            KRAO_vDestroy(hObject);
            return KRA_INVALID_OBJECT;
        }
        psHeader->pun8Locked->store(KRAO_LOCKED);
        KRAO_vRecordOwner(psHeader, un32ThreadId);
    }
    return hObject;
}

void KRAO_vDestroy(KRA_OBJECT hObject)
{
    if (!KRAO_bValid(hObject))
    {
        return;
    }
    KRA_OBJECT_HEADER_STRUCT* psHeader = KRAO_psHeader(hObject);
    const uint32_t un32Children = psHeader->un32ChildCount.load();
    if (un32Children != 0)
    {
        // The children point at the lock state in this header: freeing it would leave them
        // locking freed memory. Keep the object and say so.
        OSAL_iPrintf(OSAL_STDOUT, "KRAO: object %p not destroyed, %u children still live\n", hObject,
                     static_cast<unsigned>(un32Children));
        return;
    }
    // From here on no validation succeeds, so no new user can reach the header.
    if (!OSAL_bLiveErase(hObject))
    {
        return; // another destroy got there first
    }
    const KRA_OBJECT hParent = psHeader->hParent;
    if (hParent != KRA_INVALID_OBJECT)
    {
        if (KRAO_bValid(hParent) && KRAO_bLock(hParent, KRAO_LOCK_WAIT_FOREVER))
        {
            KRAO_psHeader(hParent)->un32ChildCount.fetch_sub(1);
            KRAO_vUnlock(hParent);
        }
    }
    else if (psHeader->hLock != OSAL_INVALID_OBJECT_HDL)
    {
        OSAL_eSemDelete(psHeader->hLock);
    }
    KRAO_vFree(psHeader);
}

// ---------------------------------------------------------------------------------------------
// Locking
// ---------------------------------------------------------------------------------------------

BOOLEAN KRAO_bLockInternal(KRA_OBJECT hObject, int32_t n32Timeout)
{
    KRA_OBJECT_HEADER_STRUCT* psHeader = KRAO_psHeader(hObject);
    const OSAL_SEM_OBJECT hLock = psHeader->hLock;
    if (hLock == OSAL_INVALID_OBJECT_HDL)
    {
        return TRUE; // an object without lock always locks and records nothing
    }
    uint32_t un32ThreadId = 0;
    if (!KRAO_bThreadId(&un32ThreadId))
    {
        return FALSE;
    }
    // Only the holder writes its own id as owner, and it clears the id before it lets the lock
    // go: reading our id here means we hold the lock, so the depth is ours alone.
    if (KRAO_bHeldBy(psHeader, un32ThreadId))
    {
        psHeader->pun32Depth->fetch_add(1, std::memory_order_relaxed);
        return TRUE;
    }
    std::atomic<uint8_t>& rLocked = *psHeader->pun8Locked;
    if (KRAO_bTryTake(rLocked, KRAO_LOCKED))
    {
        KRAO_vRecordOwner(psHeader, un32ThreadId);
        return TRUE;
    }
    if (n32Timeout == KRAO_LOCK_TRY)
    {
        return FALSE;
    }
    // Locks are held for a few instructions mostly: watch the flag (reading only) for a short
    // while and try again when it drops, before sleeping on the semaphore.
    for (uint32_t un32Spin = 0; un32Spin < KRAO_SPIN_LIMIT; un32Spin++)
    {
        if (rLocked.load(std::memory_order_relaxed) == 0 && KRAO_bTryTake(rLocked, KRAO_LOCKED))
        {
            KRAO_vRecordOwner(psHeader, un32ThreadId);
            return TRUE;
        }
        KRAO_vSpinPause();
    }
    const auto tDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(n32Timeout);
    for (;;)
    {
        // Marked as slept on, so that the holder's unlock gives the semaphore once.
        if (rLocked.exchange(KRAO_LOCKED_SLEEPERS, std::memory_order_acquire) == 0)
        {
            KRAO_vRecordOwner(psHeader, un32ThreadId);
            return TRUE;
        }
        int32_t n32Wait = OSAL_OBJ_TIMEOUT_INFINITE;
        if (n32Timeout > 0)
        {
            const auto tLeft =
                std::chrono::ceil<std::chrono::milliseconds>(tDeadline - std::chrono::steady_clock::now());
            if (tLeft.count() <= 0)
            {
                return FALSE;
            }
            n32Wait = static_cast<int32_t>(tLeft.count());
        }
        // A give wakes one sleeper, which marks the flag again before it sleeps once more; a
        // wake-up that finds the lock taken by a newcomer only loops.
        const OSAL_RETURN_CODE_ENUM eTake = OSAL_eSemTake(hLock, n32Wait);
        if (eTake != OSAL_SUCCESS && eTake != OSAL_TIMEOUT)
        {
            return FALSE; // the tree's semaphore is gone
        }
    }
}

BOOLEAN KRAO_bLock(KRA_OBJECT hObject, int32_t n32Timeout)
{
    if (!KRAO_bValid(hObject))
    {
        return FALSE;
    }
    return KRAO_bLockInternal(hObject, n32Timeout);
}

void KRAO_vUnlock(KRA_OBJECT hObject)
{
    if (!KRAO_bValid(hObject))
    {
        return;
    }
    KRA_OBJECT_HEADER_STRUCT* psHeader = KRAO_psHeader(hObject);
    const OSAL_SEM_OBJECT hLock = psHeader->hLock;
    if (hLock == OSAL_INVALID_OBJECT_HDL)
    {
        return;
    }
    uint32_t un32ThreadId = 0;
    if (!KRAO_bThreadId(&un32ThreadId) || !KRAO_bHeldBy(psHeader, un32ThreadId))
    {
        return; // not the holder: nothing changes
    }
    // The holder alone writes the depth and the owner while it holds the lock.
    if (psHeader->pun32Depth->load(std::memory_order_relaxed) > 0)
    {
        psHeader->pun32Depth->fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    psHeader->pun32Owner->store(0, std::memory_order_relaxed);
    if (psHeader->pun8Locked->exchange(0, std::memory_order_release) == KRAO_LOCKED_SLEEPERS)
    {
        OSAL_eSemGive(hLock); // wakes one sleeper
    }
}

BOOLEAN KRAO_bCallerOwnsLock(KRA_OBJECT hObject)
{
    if (!KRAO_bValid(hObject))
    {
        return FALSE;
    }
    uint32_t un32ThreadId = 0;
    if (!KRAO_bThreadId(&un32ThreadId))
    {
        return FALSE;
    }
    KRA_OBJECT_HEADER_STRUCT* psHeader = KRAO_psHeader(hObject);
    if (psHeader->hLock == OSAL_INVALID_OBJECT_HDL)
    {
        return TRUE;
    }
    return KRAO_bHeldBy(psHeader, un32ThreadId);
}

BOOLEAN KRAO_bLocked(KRA_OBJECT hObject)
{
    return KRAO_bCallerOwnsLock(hObject);
}

BOOLEAN KRAO_bOwnedByTask(KRA_OBJECT hObject, uint32_t un32ThreadId)
{
    if (!KRAO_bCallerOwnsLock(hObject))
    {
        return FALSE;
    }
    return KRAO_psHeader(hObject)->pun32Owner->load() == un32ThreadId;
}
