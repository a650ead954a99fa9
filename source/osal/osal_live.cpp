// The live-object set: a process-wide hash set of addresses (open addressing, linear probing)
// under one mutex. Its table comes from the port's allocator and is never freed, so the set stays
// usable by detached threads after main has returned.
#include <cstring>

#include "osal/os/posix/port/os_mem_.h"
#include "osal/os/posix/port/os_syscalls.h"
#include "osal/osal_core.h"

// ---------------------------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------------------------

namespace
{

// Slot markers; no object lives at these addresses.
constexpr uintptr_t OSAL_LIVE_EMPTY = 0;
constexpr uintptr_t OSAL_LIVE_ERASED = 1;
// Slots of the first table; the table doubles when half of it is used (erased slots included).
constexpr size_t OSAL_LIVE_INITIAL_SLOTS = 1024;

pthread_mutex_t gsLiveLock = PTHREAD_MUTEX_INITIALIZER; // guards everything below
uintptr_t* gatSlots = nullptr;                          // the table
size_t gtSlotCount = 0;                                 // slots in the table (a power of two)
size_t gtUsed = 0;                                      // slots holding an address or erased

// RAII guard of the set's mutex.
class OSAL_LiveLock
{
  public:
    OSAL_LiveLock() { OS_SYS(pthread_mutex_lock)(&gsLiveLock); }
    ~OSAL_LiveLock() { OS_SYS(pthread_mutex_unlock)(&gsLiveLock); }
    OSAL_LiveLock(const OSAL_LiveLock&) = delete;
    OSAL_LiveLock& operator=(const OSAL_LiveLock&) = delete;
};

size_t OSAL_tLiveHash(uintptr_t tKey)
{
    // Fibonacci hashing spreads the 16-byte-aligned addresses over the table.
    constexpr uint64_t un64Golden = 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>((static_cast<uint64_t>(tKey) * un64Golden) >> 17);
}

// The slot holding the key, or the slot count when it is absent.
size_t OSAL_tLiveFind(uintptr_t tKey)
{
    if (gtSlotCount == 0)
    {
        return 0;
    }
    const size_t tMask = gtSlotCount - 1;
    for (size_t tSlot = OSAL_tLiveHash(tKey) & tMask;; tSlot = (tSlot + 1) & tMask)
    {
        if (gatSlots[tSlot] == tKey)
        {
            return tSlot;
        }
        if (gatSlots[tSlot] == OSAL_LIVE_EMPTY)
        {
            return gtSlotCount;
        }
    }
}

// Places a key known to be absent into a table with room.
void OSAL_vLivePlace(uintptr_t* patSlots, size_t tCount, uintptr_t tKey)
{
    const size_t tMask = tCount - 1;
    size_t tSlot = OSAL_tLiveHash(tKey) & tMask;
    while (patSlots[tSlot] != OSAL_LIVE_EMPTY && patSlots[tSlot] != OSAL_LIVE_ERASED)
    {
        tSlot = (tSlot + 1) & tMask;
    }
    patSlots[tSlot] = tKey;
}

// Makes room for one more key: a new table twice as large (or as large, to drop erased slots).
BOOLEAN OSAL_bLiveGrow(void)
{
    if (gtSlotCount != 0 && (gtUsed + 1) * 2 <= gtSlotCount)
    {
        return TRUE;
    }
    size_t tLive = 0;
    for (size_t tSlot = 0; tSlot < gtSlotCount; tSlot++)
    {
        if (gatSlots[tSlot] > OSAL_LIVE_ERASED)
        {
            tLive++;
        }
    }
    size_t tCount = gtSlotCount == 0 ? OSAL_LIVE_INITIAL_SLOTS : gtSlotCount;
    while ((tLive + 1) * 4 > tCount)
    {
        tCount *= 2;
    }
    uintptr_t* patSlots =
        static_cast<uintptr_t*>(OS_pvMemAllocate("OS:LiveSet", tCount * sizeof(uintptr_t), 1, nullptr));
    if (patSlots == nullptr)
    {
        return FALSE;
    }
    for (size_t tSlot = 0; tSlot < gtSlotCount; tSlot++)
    {
        if (gatSlots[tSlot] > OSAL_LIVE_ERASED)
        {
            OSAL_vLivePlace(patSlots, tCount, gatSlots[tSlot]);
        }
    }
    OS_vMemFree(gatSlots, nullptr);
    gatSlots = patSlots;
    gtSlotCount = tCount;
    gtUsed = tLive;
    return TRUE;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------------------------

BOOLEAN OSAL_bLiveInsert(const void* pvAddress)
{
    const uintptr_t tKey = reinterpret_cast<uintptr_t>(pvAddress);
    if (tKey <= OSAL_LIVE_ERASED)
    {
        return FALSE;
    }
    OSAL_LiveLock sLock;
    if (OSAL_tLiveFind(tKey) != gtSlotCount)
    {
        return FALSE;
    }
    if (!OSAL_bLiveGrow())
    {
        return FALSE;
    }
    const size_t tMask = gtSlotCount - 1;
    size_t tSlot = OSAL_tLiveHash(tKey) & tMask;
    while (gatSlots[tSlot] > OSAL_LIVE_ERASED)
    {
        tSlot = (tSlot + 1) & tMask;
    }
    if (gatSlots[tSlot] == OSAL_LIVE_EMPTY)
    {
        gtUsed++;
    }
    gatSlots[tSlot] = tKey;
    return TRUE;
}

BOOLEAN OSAL_bLiveErase(const void* pvAddress)
{
    const uintptr_t tKey = reinterpret_cast<uintptr_t>(pvAddress);
    if (tKey <= OSAL_LIVE_ERASED)
    {
        return FALSE;
    }
    OSAL_LiveLock sLock;
    const size_t tSlot = OSAL_tLiveFind(tKey);
    if (tSlot == gtSlotCount)
    {
        return FALSE;
    }
    gatSlots[tSlot] = OSAL_LIVE_ERASED;
    return TRUE;
}

BOOLEAN OSAL_bLiveContains(const void* pvAddress)
{
    const uintptr_t tKey = reinterpret_cast<uintptr_t>(pvAddress);
    if (tKey <= OSAL_LIVE_ERASED)
    {
        return FALSE;
    }
    OSAL_LiveLock sLock;
    return OSAL_tLiveFind(tKey) != gtSlotCount;
}

BOOLEAN OSAL_bLiveVisit(const void* pvAddress, OSAL_LIVE_VISITOR bVisitor, void* pvArg)
{
    const uintptr_t tKey = reinterpret_cast<uintptr_t>(pvAddress);
    if (tKey <= OSAL_LIVE_ERASED || bVisitor == nullptr)
    {
        return FALSE;
    }
    OSAL_LiveLock sLock;
    if (OSAL_tLiveFind(tKey) == gtSlotCount)
    {
        return FALSE;
    }
    return bVisitor(pvAddress, pvArg);
}
