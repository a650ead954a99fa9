// The live-object set: a process-wide hash set of addresses split into shards by a hash of the
// address. Each shard is its own open-addressing table (linear probing) under its own
// reader-writer lock word, on its own cache line, so tasks that check, create and delete their own
// objects meet on no common lock or line, and checks of one shared object never wait for each
// other. The tables come from the port's allocator and are never freed at exit, so the set
// stays usable by detached threads after main has returned.
#include <atomic>

#include <sched.h>

#include "osal/os/posix/port/os_mem_.h"
#include "osal/osal_core.h"

// ---------------------------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------------------------

namespace
{

// Slot markers; no object lives at these addresses.
constexpr uintptr_t OSAL_LIVE_EMPTY = 0;
constexpr uintptr_t OSAL_LIVE_ERASED = 1;
// Shards of the set (a power of two): enough that a few dozen tasks' objects rarely share one.
constexpr size_t OSAL_LIVE_SHARD_BITS = 9;
constexpr size_t OSAL_LIVE_SHARDS = size_t{1} << OSAL_LIVE_SHARD_BITS;
// Slots of a shard's first table; a table doubles when half of it is used (erased slots included).
constexpr size_t OSAL_LIVE_INITIAL_SLOTS = 32;
// Bytes of a cache line: shards never share one.
constexpr size_t OSAL_LIVE_LINE_BYTES = 64;
// Bits of the 64-bit hash: the top ones pick the shard, the next ones the slot in its table.
constexpr unsigned OSAL_LIVE_HASH_BITS = 64;

// Checks of one object from many tasks share its shard: they read it together, and only inserts
// and erases exclude them. The lock word counts readers in its low bits and has one writer bit;
// a writer raises the bit first (new readers then step back), so a busy shard never starves a
// create or delete. Every hold is a few instructions (a probe, a visitor's read, at most a table
// copy), so waiting spins and yields instead of sleeping.
constexpr uint32_t OSAL_LIVE_WRITER = 0x80000000u;
// Spin steps before a waiting task yields its processor.
constexpr uint32_t OSAL_LIVE_SPINS_BEFORE_YIELD = 64;

// One shard: a table of addresses and its lock word.
struct alignas(OSAL_LIVE_LINE_BYTES) OSAL_LIVE_SHARD_STRUCT
{
    std::atomic<uint32_t> un32Lock{0}; // readers, plus OSAL_LIVE_WRITER while one changes it
    uintptr_t* patSlots = nullptr;     // the table
    size_t tSlotCount = 0;             // slots in the table (a power of two)
    size_t tUsed = 0;                  // slots holding an address or erased
};

constinit OSAL_LIVE_SHARD_STRUCT gasShards[OSAL_LIVE_SHARDS];

// One step of a wait for another task: a pause, and now and then the processor given up.
void OSAL_vLiveBackOff(uint32_t& rSpins)
{
    if (++rSpins % OSAL_LIVE_SPINS_BEFORE_YIELD == 0)
    {
        sched_yield();
        return;
    }
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield");
#endif
}

// RAII guard of one shard's lock word, shared for reading or exclusive for changing.
class OSAL_LiveLock
{
  public:
    OSAL_LiveLock(OSAL_LIVE_SHARD_STRUCT& rShard, bool bChange) : m_rLock(rShard.un32Lock), m_bChange(bChange)
    {
        uint32_t un32Spins = 0;
        if (!bChange)
        {
            while ((m_rLock.fetch_add(1, std::memory_order_acquire) & OSAL_LIVE_WRITER) != 0)
            {
                m_rLock.fetch_sub(1, std::memory_order_relaxed);
                while ((m_rLock.load(std::memory_order_relaxed) & OSAL_LIVE_WRITER) != 0)
                {
                    OSAL_vLiveBackOff(un32Spins);
                }
            }
            return;
        }
        while ((m_rLock.fetch_or(OSAL_LIVE_WRITER, std::memory_order_acquire) & OSAL_LIVE_WRITER) != 0)
        {
            OSAL_vLiveBackOff(un32Spins);
        }
        while (m_rLock.load(std::memory_order_acquire) != OSAL_LIVE_WRITER)
        {
            OSAL_vLiveBackOff(un32Spins); // readers inside drain
        }
    }
    ~OSAL_LiveLock()
    {
        if (m_bChange)
        {
            m_rLock.fetch_and(~OSAL_LIVE_WRITER, std::memory_order_release);
        }
        else
        {
            m_rLock.fetch_sub(1, std::memory_order_release);
        }
    }
    OSAL_LiveLock(const OSAL_LiveLock&) = delete;
    OSAL_LiveLock& operator=(const OSAL_LiveLock&) = delete;

  private:
    std::atomic<uint32_t>& m_rLock; // the shard's lock word
    bool m_bChange;                 // held exclusively
};

// Modes of OSAL_LiveLock.
constexpr bool OSAL_LIVE_READ = false;
constexpr bool OSAL_LIVE_CHANGE = true;

uint64_t OSAL_un64LiveHash(uintptr_t tKey)
{
    // Fibonacci hashing spreads the 16-byte-aligned addresses over shards and slots.
    constexpr uint64_t un64Golden = 0x9E3779B97F4A7C15ull;
    return static_cast<uint64_t>(tKey) * un64Golden;
}

OSAL_LIVE_SHARD_STRUCT& rLiveShard(uintptr_t tKey)
{
    return gasShards[OSAL_un64LiveHash(tKey) >> (OSAL_LIVE_HASH_BITS - OSAL_LIVE_SHARD_BITS)];
}

// The first slot to probe for a key in a table of tCount slots.
size_t OSAL_tLiveStart(uintptr_t tKey, size_t tCount)
{
    return static_cast<size_t>(OSAL_un64LiveHash(tKey) >> (OSAL_LIVE_HASH_BITS / 2)) & (tCount - 1);
}

// The slot holding the key, or the slot count when it is absent.
size_t OSAL_tLiveFind(const OSAL_LIVE_SHARD_STRUCT& rShard, uintptr_t tKey)
{
    if (rShard.tSlotCount == 0)
    {
        return 0;
    }
    const size_t tMask = rShard.tSlotCount - 1;
    for (size_t tSlot = OSAL_tLiveStart(tKey, rShard.tSlotCount);; tSlot = (tSlot + 1) & tMask)
    {
        if (rShard.patSlots[tSlot] == tKey)
        {
            return tSlot;
        }
        if (rShard.patSlots[tSlot] == OSAL_LIVE_EMPTY)
        {
            return rShard.tSlotCount;
        }
    }
}

// Places a key known to be absent into a table with room.
void OSAL_vLivePlace(uintptr_t* patSlots, size_t tCount, uintptr_t tKey)
{
    const size_t tMask = tCount - 1;
    size_t tSlot = OSAL_tLiveStart(tKey, tCount);
    while (patSlots[tSlot] != OSAL_LIVE_EMPTY && patSlots[tSlot] != OSAL_LIVE_ERASED)
    {
        tSlot = (tSlot + 1) & tMask;
    }
    patSlots[tSlot] = tKey;
}

// Makes room for one more key: a new table twice as large (or as large, to drop erased slots).
BOOLEAN OSAL_bLiveGrow(OSAL_LIVE_SHARD_STRUCT& rShard)
{
    if (rShard.tSlotCount != 0 && (rShard.tUsed + 1) * 2 <= rShard.tSlotCount)
    {
        return TRUE;
    }
    size_t tLive = 0;
    for (size_t tSlot = 0; tSlot < rShard.tSlotCount; tSlot++)
    {
        if (rShard.patSlots[tSlot] > OSAL_LIVE_ERASED)
        {
            tLive++;
        }
    }
    size_t tCount = rShard.tSlotCount == 0 ? OSAL_LIVE_INITIAL_SLOTS : rShard.tSlotCount;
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
    for (size_t tSlot = 0; tSlot < rShard.tSlotCount; tSlot++)
    {
        if (rShard.patSlots[tSlot] > OSAL_LIVE_ERASED)
        {
            OSAL_vLivePlace(patSlots, tCount, rShard.patSlots[tSlot]);
        }
    }
    OS_vMemFree(rShard.patSlots, nullptr);
    rShard.patSlots = patSlots;
    rShard.tSlotCount = tCount;
    rShard.tUsed = tLive;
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
    OSAL_LIVE_SHARD_STRUCT& rShard = rLiveShard(tKey);
    OSAL_LiveLock sLock(rShard, OSAL_LIVE_CHANGE);
    if (OSAL_tLiveFind(rShard, tKey) != rShard.tSlotCount)
    {
        return FALSE;
    }
    if (!OSAL_bLiveGrow(rShard))
    {
        return FALSE;
    }
    const size_t tMask = rShard.tSlotCount - 1;
    size_t tSlot = OSAL_tLiveStart(tKey, rShard.tSlotCount);
    while (rShard.patSlots[tSlot] > OSAL_LIVE_ERASED)
    {
        tSlot = (tSlot + 1) & tMask;
    }
    if (rShard.patSlots[tSlot] == OSAL_LIVE_EMPTY)
    {
        rShard.tUsed++;
    }
    rShard.patSlots[tSlot] = tKey;
    return TRUE;
}

BOOLEAN OSAL_bLiveErase(const void* pvAddress)
{
    const uintptr_t tKey = reinterpret_cast<uintptr_t>(pvAddress);
    if (tKey <= OSAL_LIVE_ERASED)
    {
        return FALSE;
    }
    OSAL_LIVE_SHARD_STRUCT& rShard = rLiveShard(tKey);
    OSAL_LiveLock sLock(rShard, OSAL_LIVE_CHANGE);
    const size_t tSlot = OSAL_tLiveFind(rShard, tKey);
    if (tSlot == rShard.tSlotCount)
    {
        return FALSE;
    }
    rShard.patSlots[tSlot] = OSAL_LIVE_ERASED;
    return TRUE;
}

BOOLEAN OSAL_bLiveContains(const void* pvAddress)
{
    const uintptr_t tKey = reinterpret_cast<uintptr_t>(pvAddress);
    if (tKey <= OSAL_LIVE_ERASED)
    {
        return FALSE;
    }
    OSAL_LIVE_SHARD_STRUCT& rShard = rLiveShard(tKey);
    OSAL_LiveLock sLock(rShard, OSAL_LIVE_READ);
    return OSAL_tLiveFind(rShard, tKey) != rShard.tSlotCount;
}

BOOLEAN OSAL_bLiveVisit(const void* pvAddress, OSAL_LIVE_VISITOR bVisitor, void* pvArg)
{
    const uintptr_t tKey = reinterpret_cast<uintptr_t>(pvAddress);
    if (tKey <= OSAL_LIVE_ERASED || bVisitor == nullptr)
    {
        return FALSE;
    }
    // The erase of this address takes the same shard's lock exclusively, so the object cannot be
    // freed while the visitor reads it.
    OSAL_LIVE_SHARD_STRUCT& rShard = rLiveShard(tKey);
    OSAL_LiveLock sLock(rShard, OSAL_LIVE_READ);
    if (OSAL_tLiveFind(rShard, tKey) == rShard.tSlotCount)
    {
        return FALSE;
    }
    return bVisitor(pvAddress, pvArg);
}
