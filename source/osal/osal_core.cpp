// The OSAL core: object header and check word, type table, generic create / validate / delete,
// counted allocator and statistics, object lists, core mutex, temporary path and start record.
// The start sequence itself lives in osal_general.cpp.
#include "osal/osal_core.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include <pthread.h>

#include "osal/os/posix/port/os_general.h"
#include "osal/os/posix/port/os_mem_.h"
#include "osal/osal_ll.h"
#include "osal/osal_sem.h"
#include "osal/osal_task.h"

// ---------------------------------------------------------------------------------------------
// Type table
// ---------------------------------------------------------------------------------------------

namespace
{

// Options of the object lists: embedded entries, unique entries.
constexpr uint32_t OSAL_OBJECT_LIST_OPTIONS = OSAL_LL_OPTION_EMBEDDED | OSAL_LL_OPTION_UNIQUE;
// Options of the named-memory row (embedded entries only; the type keeps no list).
constexpr uint32_t OSAL_MEMORY_LIST_OPTIONS = OSAL_LL_OPTION_EMBEDDED;

// The kind word of a CRC object.
uint32_t OSAL_un32CrcKind(const void* pvObject)
{
    const OSAL_OBJECT_HEADER_STRUCT* psHeader = static_cast<const OSAL_OBJECT_HEADER_STRUCT*>(pvObject);
    uint32_t un32Kind = 0;
    std::memcpy(&un32Kind, static_cast<const uint8_t*>(psHeader->pvBody) + OSAL_CRC_KIND_OFFSET,
                sizeof(un32Kind));
    return un32Kind;
}

int16_t OSAL_n16CompareSign(uint32_t un32A, uint32_t un32B)
{
    if (un32A < un32B)
    {
        return -1;
    }
    return un32A > un32B ? 1 : 0;
}

// Compare of the CRC object list: two CRC objects by their kind words.
int16_t OSAL_n16CrcCompare(void* pvObject1, void* pvObject2)
{
    return OSAL_n16CompareSign(OSAL_un32CrcKind(pvObject1), OSAL_un32CrcKind(pvObject2));
}

// Lookup of a unique CRC object: an object against a key that points to a uint32_t kind.
int16_t OSAL_n16CrcKeyCompare(void* pvObject, void* pvKey)
{
    uint32_t un32Key = 0;
    std::memcpy(&un32Key, pvKey, sizeof(un32Key));
    return OSAL_n16CompareSign(OSAL_un32CrcKind(pvObject), un32Key);
}

constexpr OSAL_OBJECT_TYPE_INFO_STRUCT gasTypeInfo[OSAL_OBJECT_TYPE_COUNT] = {
    {OSAL_OBJECT_TYPE_TASK, OSAL_TASK_BODY_SIZE, TRUE, FALSE, FALSE, nullptr, OSAL_OBJECT_LIST_OPTIONS},
    {OSAL_OBJECT_TYPE_QUEUE, OSAL_QUEUE_BODY_SIZE, FALSE, FALSE, FALSE, nullptr, OSAL_OBJECT_LIST_OPTIONS},
    {OSAL_OBJECT_TYPE_SEM, OSAL_SEM_BODY_SIZE, FALSE, FALSE, FALSE, nullptr, OSAL_OBJECT_LIST_OPTIONS},
    {OSAL_OBJECT_TYPE_TIMER, OSAL_TIMER_BODY_SIZE, FALSE, FALSE, FALSE, nullptr, OSAL_OBJECT_LIST_OPTIONS},
    {OSAL_OBJECT_TYPE_MEMORY, OSAL_MEMORY_BODY_SIZE, FALSE, FALSE, FALSE, nullptr, OSAL_MEMORY_LIST_OPTIONS},
    {OSAL_OBJECT_TYPE_LINKED_LIST, OSAL_LINKED_LIST_BODY_SIZE, FALSE, FALSE, FALSE, nullptr,
     OSAL_OBJECT_LIST_OPTIONS},
    {OSAL_OBJECT_TYPE_BLOCK_POOL, OSAL_BLOCK_POOL_BODY_SIZE, TRUE, FALSE, FALSE, nullptr,
     OSAL_OBJECT_LIST_OPTIONS},
    {OSAL_OBJECT_TYPE_CRC, OSAL_CRC_BODY_SIZE, TRUE, TRUE, TRUE, OSAL_n16CrcCompare,
     OSAL_OBJECT_LIST_OPTIONS},
};

static_assert(OSAL_CRC_KIND_OFFSET + sizeof(uint32_t) <= OSAL_CRC_BODY_SIZE,
              "the kind word lies in the body");

// ---------------------------------------------------------------------------------------------
// Core state
// ---------------------------------------------------------------------------------------------

// One statistics record of atomic words: allocating tasks update it without a common lock. A
// reader may see the blocks and bytes of two updates apart; each word on its own is exact.
struct OSAL_ATOMIC_STATISTICS_STRUCT
{
    std::atomic<uint32_t> un32CurrentBlocks; // blocks now allocated
    std::atomic<uint32_t> un32HighestBlocks; // most blocks ever allocated at once
    std::atomic<uint32_t> un32LowestBlocks;  // fewest blocks after an update
    std::atomic<uint32_t> un32CurrentBytes;  // bytes now allocated
    std::atomic<uint32_t> un32HighestBytes;  // most bytes ever allocated at once
    std::atomic<uint32_t> un32LowestBytes;   // fewest bytes after an update
};

// The core's process-wide record. Handles that other threads read are atomic.
struct OSAL_CORE_STRUCT
{
    std::atomic<OSAL_SEM_OBJECT> hCoreMutex;                          // "OS:Core Mutex"
    OSAL_START_STRUCT sStart;                                         // the start record in effect
    std::atomic<OSAL_LL_OBJECT> ahObjectList[OSAL_OBJECT_TYPE_COUNT]; // object list per type
    OSAL_ATOMIC_STATISTICS_STRUCT sObjectStatistics;                  // counted-allocator blocks
    OSAL_ATOMIC_STATISTICS_STRUCT sNamedStatistics;                   // named-memory blocks
    char* pacTempPath;                                                // the temporary path
};

// Lowest fields start here so that the first update sets them.
constexpr uint32_t OSAL_STATISTICS_LOWEST_START = 0xFFFFFFFFu;

// The freed-object quarantine: a deleted object's block is kept allocated for a while, so the
// next object made in its size class lands elsewhere and the old handle stays refused by the
// live-object set instead of naming the newcomer. Rings are picked by address, each under its
// own mutex; a ring passes its oldest block on to the allocator once it holds more blocks or
// bytes than its bound.
constexpr size_t OSAL_QUARANTINE_RINGS = 16;
constexpr size_t OSAL_QUARANTINE_RING_BLOCKS = 32;
constexpr size_t OSAL_QUARANTINE_RING_BYTES = 256 * 1024;
// Bytes of a cache line: rings never share one.
constexpr size_t OSAL_QUARANTINE_LINE_BYTES = 64;

struct alignas(OSAL_QUARANTINE_LINE_BYTES) OSAL_QUARANTINE_RING_STRUCT
{
    pthread_mutex_t tLock = PTHREAD_MUTEX_INITIALIZER; // guards every field below
    void* apvBlocks[OSAL_QUARANTINE_RING_BLOCKS] = {}; // held blocks, oldest at un32First
    size_t atBytes[OSAL_QUARANTINE_RING_BLOCKS] = {};  // the port's total of each held block
    uint32_t un32First = 0;                            // slot of the oldest held block
    uint32_t un32Count = 0;                            // blocks held
    size_t tBytes = 0;                                 // bytes held
};

constinit OSAL_QUARANTINE_RING_STRUCT gasQuarantine[OSAL_QUARANTINE_RINGS];

// Name format of the object lists and the bytes of a formatted name.
constexpr const char* OSAL_OBJECT_LIST_NAME_FORMAT = "%s%u";
constexpr const char* OSAL_OBJECT_LIST_NAME_PREFIX = "OS:ObjLL#";
constexpr size_t OSAL_OBJECT_LIST_NAME_BYTES = 16;
// Name of the core mutex.
constexpr const char* OSAL_CORE_MUTEX_NAME = "OS:Core Mutex";
// Label of every object allocation.
constexpr const char* OSAL_OBJECT_ALLOCATION_NAME = "OS:Object";
// Label of the temporary-path copy.
constexpr const char* OSAL_TEMP_PATH_ALLOCATION_NAME = "OS:TempPath";

BOOLEAN OSAL_bDefaultRegisterDrivers(void*)
{
    return TRUE;
}
void OSAL_vDefaultUnregisterDrivers(void*) {}
BOOLEAN OSAL_bDefaultStartHandler(void*)
{
    return TRUE;
}
void OSAL_vDefaultMonitorError(OSAL_RETURN_CODE_ENUM, const struct OSAL_TASK_INFO_STRUCT*, void*) {}
void OSAL_vDefaultMonitorHook(void*) {}

// The defaults of the start record: register and start succeed, the hooks do nothing.
constexpr OSAL_START_STRUCT gsDefaultStart = {OSAL_bDefaultRegisterDrivers,
                                              OSAL_vDefaultUnregisterDrivers,
                                              nullptr,
                                              OSAL_bDefaultStartHandler,
                                              nullptr,
                                              OSAL_vDefaultMonitorError,
                                              nullptr,
                                              OSAL_vDefaultMonitorHook,
                                              nullptr,
                                              OSAL_vDefaultMonitorHook,
                                              OSAL_vDefaultMonitorHook,
                                              OSAL_vDefaultMonitorHook,
                                              nullptr};

constinit OSAL_CORE_STRUCT gsCore = {nullptr, gsDefaultStart, {}, {}, {}, nullptr};

// Adds a change to a current word (32-bit wrap-around, as the counters have always kept) and
// moves the word's highest and lowest marks past the new value.
void OSAL_vStatisticsWord(std::atomic<uint32_t>& rCurrent, std::atomic<uint32_t>& rHighest,
                          std::atomic<uint32_t>& rLowest, int64_t n64Change)
{
    const uint32_t un32Change = static_cast<uint32_t>(n64Change);
    const uint32_t un32Now = rCurrent.fetch_add(un32Change) + un32Change;
    uint32_t un32Mark = rHighest.load();
    while (un32Now > un32Mark && !rHighest.compare_exchange_weak(un32Mark, un32Now))
    {
    }
    un32Mark = rLowest.load();
    while (un32Now < un32Mark && !rLowest.compare_exchange_weak(un32Mark, un32Now))
    {
    }
}

// Applies one change to a statistics record and moves its highest and lowest marks.
void OSAL_vStatisticsApply(OSAL_ATOMIC_STATISTICS_STRUCT* psStatistics, int32_t n32Blocks, int64_t n64Bytes)
{
    OSAL_vStatisticsWord(psStatistics->un32CurrentBlocks, psStatistics->un32HighestBlocks,
                         psStatistics->un32LowestBlocks, n32Blocks);
    OSAL_vStatisticsWord(psStatistics->un32CurrentBytes, psStatistics->un32HighestBytes,
                         psStatistics->un32LowestBytes, n64Bytes);
}

// A copy of a statistics record, word by word.
OSAL_MEMORY_STATISTICS_STRUCT OSAL_sStatisticsCopy(const OSAL_ATOMIC_STATISTICS_STRUCT& rStatistics)
{
    return OSAL_MEMORY_STATISTICS_STRUCT{
        rStatistics.un32CurrentBlocks.load(), rStatistics.un32HighestBlocks.load(),
        rStatistics.un32LowestBlocks.load(),  rStatistics.un32CurrentBytes.load(),
        rStatistics.un32HighestBytes.load(),  rStatistics.un32LowestBytes.load()};
}

// Starts a statistics record over: nothing counted, the lowest marks above every value.
void OSAL_vStatisticsReset(OSAL_ATOMIC_STATISTICS_STRUCT* psStatistics)
{
    psStatistics->un32CurrentBlocks.store(0);
    psStatistics->un32HighestBlocks.store(0);
    psStatistics->un32LowestBlocks.store(OSAL_STATISTICS_LOWEST_START);
    psStatistics->un32CurrentBytes.store(0);
    psStatistics->un32HighestBytes.store(0);
    psStatistics->un32LowestBytes.store(OSAL_STATISTICS_LOWEST_START);
}

// Applies a change to the object statistics.
void OSAL_vObjectStatisticsUpdate(int32_t n32Blocks, int64_t n64Bytes)
{
    OSAL_vStatisticsApply(&gsCore.sObjectStatistics, n32Blocks, n64Bytes);
}

// The total the port counts for a block of OSAL_pvCoreAllocate: the port keeps it in the
// OS_MEM_PREFIX_BYTES in front of the block (os_mem_.h).
size_t OSAL_tCoreBlockTotal(const void* pvMemory)
{
    size_t tTotal = 0;
    std::memcpy(&tTotal, static_cast<const uint8_t*>(pvMemory) - OS_MEM_PREFIX_BYTES, sizeof(tTotal));
    return tTotal;
}

// RAII guard of one quarantine ring's mutex; like the live-object set's, it bypasses the fault
// seam (a delete has no way to report a failed lock).
class OSAL_QuarantineLock
{
  public:
    explicit OSAL_QuarantineLock(OSAL_QUARANTINE_RING_STRUCT& rRing) : m_rRing(rRing)
    {
        pthread_mutex_lock(&m_rRing.tLock);
    }
    ~OSAL_QuarantineLock() { pthread_mutex_unlock(&m_rRing.tLock); }
    OSAL_QuarantineLock(const OSAL_QuarantineLock&) = delete;
    OSAL_QuarantineLock& operator=(const OSAL_QuarantineLock&) = delete;

  private:
    OSAL_QUARANTINE_RING_STRUCT& m_rRing; // the ring whose mutex is held
};

// Uncounts a freed object's block of OSAL_pvCoreAllocate at once and keeps it in its ring; the
// blocks the ring passes on go back to the port after its mutex is released.
void OSAL_vQuarantine(void* pvBlock)
{
    const size_t tTotal = OSAL_tCoreBlockTotal(pvBlock);
    OSAL_vObjectStatisticsUpdate(-1, -static_cast<int64_t>(tTotal));
    // Blocks are 16-byte aligned: the bits above those pick the ring.
    constexpr unsigned un32AlignBits = 4;
    OSAL_QUARANTINE_RING_STRUCT& rRing =
        gasQuarantine[(reinterpret_cast<uintptr_t>(pvBlock) >> un32AlignBits) % OSAL_QUARANTINE_RINGS];
    void* apvPassed[OSAL_QUARANTINE_RING_BLOCKS] = {};
    size_t tPassed = 0;
    {
        OSAL_QuarantineLock sLock(rRing);
        while (rRing.un32Count > 0 && (rRing.un32Count == OSAL_QUARANTINE_RING_BLOCKS ||
                                       rRing.tBytes + tTotal > OSAL_QUARANTINE_RING_BYTES))
        {
            apvPassed[tPassed++] = rRing.apvBlocks[rRing.un32First];
            rRing.tBytes -= rRing.atBytes[rRing.un32First];
            rRing.apvBlocks[rRing.un32First] = nullptr;
            rRing.un32First = (rRing.un32First + 1) % OSAL_QUARANTINE_RING_BLOCKS;
            rRing.un32Count--;
        }
        const uint32_t un32Slot = (rRing.un32First + rRing.un32Count) % OSAL_QUARANTINE_RING_BLOCKS;
        rRing.apvBlocks[un32Slot] = pvBlock;
        rRing.atBytes[un32Slot] = tTotal;
        rRing.un32Count++;
        rRing.tBytes += tTotal;
    }
    for (size_t tIndex = 0; tIndex < tPassed; tIndex++)
    {
        OS_vMemFree(apvPassed[tIndex], nullptr);
    }
}

// RAII guard of the port's critical section.
class OSAL_CriticalSection
{
  public:
    OSAL_CriticalSection() { OS_vEnterCriticalSection(); }
    ~OSAL_CriticalSection() { OS_vExitCriticalSection(); }
    OSAL_CriticalSection(const OSAL_CriticalSection&) = delete;
    OSAL_CriticalSection& operator=(const OSAL_CriticalSection&) = delete;
};

// What the validation visitor reads out of a live header.
struct OSAL_CHECK_STRUCT
{
    OSAL_OBJECT_TYPE_ENUM eRequested; // requested type, or OSAL_OBJECT_TYPE_UNKNOWN for any
};

BOOLEAN OSAL_bHeaderValid(const void* pvAddress, void* pvArg)
{
    const OSAL_CHECK_STRUCT* psCheck = static_cast<const OSAL_CHECK_STRUCT*>(pvArg);
    const OSAL_OBJECT_HEADER_STRUCT* psHeader = static_cast<const OSAL_OBJECT_HEADER_STRUCT*>(pvAddress);
    if (psCheck->eRequested != OSAL_OBJECT_TYPE_UNKNOWN && psHeader->eType != psCheck->eRequested)
    {
        return FALSE;
    }
    return psHeader->un32Check == OSAL_un32ObjectCheckWord(reinterpret_cast<uintptr_t>(pvAddress),
                                                           static_cast<uint32_t>(psHeader->eType));
}

// Frees an object's block that is no longer in the live set or any list.
void OSAL_vObjectRelease(OSAL_OBJECT_HEADER_STRUCT* psHeader, const OSAL_OBJECT_TYPE_INFO_STRUCT* psInfo)
{
    psHeader->hCreatorTask = nullptr;
    psHeader->tNative = 0;
    psHeader->un32Check = 0;
    psHeader->pvBody = nullptr;
    psHeader->pvExtra = nullptr;
    psHeader->hListEntry = nullptr;
    psHeader->eType = OSAL_OBJECT_TYPE_UNKNOWN;
    // The list family's blocks start OSAL_LL_EMBEDDED_PREFIX_BYTES in front of what it hands out.
    OSAL_vQuarantine(psInfo->bListMemory
                         ? reinterpret_cast<uint8_t*>(psHeader) - OSAL_LL_EMBEDDED_PREFIX_BYTES
                         : static_cast<void*>(psHeader));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Type table access
// ---------------------------------------------------------------------------------------------

const OSAL_OBJECT_TYPE_INFO_STRUCT* OSAL_psObjectTypeInfo(OSAL_OBJECT_TYPE_ENUM eType)
{
    const uint32_t un32Type = static_cast<uint32_t>(eType);
    return un32Type < OSAL_OBJECT_TYPE_COUNT ? &gasTypeInfo[un32Type] : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Objects
// ---------------------------------------------------------------------------------------------

OSAL_RETURN_CODE_ENUM OSAL_eObjectCreate(OSAL_OBJECT_TYPE_ENUM eType, size_t tExtraBytes, const char* pacName,
                                         OSAL_OBJECT* phObject, OSAL_OBJECT_HEADER_STRUCT** ppsObject,
                                         void** ppvBody)
{
    if (pacName == nullptr || phObject == nullptr || ppsObject == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    const OSAL_OBJECT_TYPE_INFO_STRUCT* psInfo = OSAL_psObjectTypeInfo(eType);
    if (psInfo == nullptr)
    {
        // The outputs are null on every failure, this one included.
        *phObject = nullptr;
        *ppsObject = nullptr;
        return OSAL_ERROR_INVALID_INPUT;
    }
    void* pvLocalBody = nullptr;
    if (ppvBody == nullptr)
    {
        ppvBody = &pvLocalBody;
    }
    *phObject = nullptr;
    *ppsObject = nullptr;
    const OSAL_LL_OBJECT hList = gsCore.ahObjectList[eType].load();

    // A unique type keeps its lookup and its add together, so two creators of the same key never
    // both make an object.
    const BOOLEAN bUnique = psInfo->bUnique && hList != nullptr;
    if (bUnique)
    {
        OS_vEnterCriticalSection();
        if (*ppvBody != nullptr)
        {
            OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
            if (OSAL_eLinkedListLinearSearch(hList, &hEntry, OSAL_n16CrcKeyCompare, *ppvBody) == OSAL_SUCCESS)
            {
                OSAL_OBJECT_HEADER_STRUCT* psFound =
                    static_cast<OSAL_OBJECT_HEADER_STRUCT*>(OSAL_pvLinkedListThis(hEntry));
                OS_vExitCriticalSection();
                if (psFound == nullptr)
                {
                    *ppvBody = nullptr;
                    return OSAL_ERROR;
                }
                *phObject = psFound;
                *ppsObject = psFound;
                *ppvBody = psFound->pvBody;
                return OSAL_SUCCESS;
            }
        }
    }
    void* const pvKey = *ppvBody;
    *ppvBody = nullptr;

    const size_t tFixed = sizeof(OSAL_OBJECT_HEADER_STRUCT) + psInfo->tBodySize;
    if (tExtraBytes > SIZE_MAX - tFixed)
    {
        if (bUnique)
        {
            OS_vExitCriticalSection();
        }
        return OSAL_ERROR_OUT_OF_MEMORY;
    }
    void* pvBlock =
        psInfo->bListMemory
            ? OSAL_pvLinkedListMemoryAllocate(OSAL_OBJECT_ALLOCATION_NAME, tFixed + tExtraBytes,
                                              psInfo->bZeroFill)
            : OSAL_pvCoreAllocate(OSAL_OBJECT_ALLOCATION_NAME, tFixed + tExtraBytes, psInfo->bZeroFill);
    if (pvBlock == nullptr)
    {
        if (bUnique)
        {
            OS_vExitCriticalSection();
        }
        return OSAL_ERROR_OUT_OF_MEMORY;
    }
    OSAL_OBJECT_HEADER_STRUCT* psHeader = static_cast<OSAL_OBJECT_HEADER_STRUCT*>(pvBlock);
    psHeader->hListEntry = nullptr;
    psHeader->hCreatorTask = OSAL_hTaskGetHandle();
    psHeader->tNative = 0;
    psHeader->eType = eType;
    psHeader->un32Check =
        OSAL_un32ObjectCheckWord(reinterpret_cast<uintptr_t>(psHeader), static_cast<uint32_t>(eType));
    psHeader->pvBody = static_cast<uint8_t*>(pvBlock) + sizeof(OSAL_OBJECT_HEADER_STRUCT);
    std::memset(psHeader->pvBody, 0, psInfo->tBodySize);
    // A unique object enters its sorted, unique list under its key: the kind word is in place
    // before the add compares it with the others.
    if (bUnique && pvKey != nullptr)
    {
        std::memcpy(static_cast<uint8_t*>(psHeader->pvBody) + OSAL_CRC_KIND_OFFSET, pvKey, sizeof(uint32_t));
    }
    psHeader->pvExtra =
        tExtraBytes != 0 ? static_cast<uint8_t*>(psHeader->pvBody) + psInfo->tBodySize : nullptr;

    if (!OSAL_bLiveInsert(psHeader))
    {
        if (bUnique)
        {
            OS_vExitCriticalSection();
        }
        OSAL_vObjectRelease(psHeader, psInfo);
        return OSAL_ERROR_OUT_OF_MEMORY;
    }
    if (hList != nullptr)
    {
        OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
        const OSAL_RETURN_CODE_ENUM eResult = OSAL_eLinkedListAdd(hList, &hEntry, psHeader);
        if (eResult != OSAL_SUCCESS)
        {
            if (bUnique)
            {
                OS_vExitCriticalSection();
            }
            // On a duplicate the list hands back the other object's entry: it is not ours.
            psHeader->hListEntry = eResult == OSAL_ERROR_LIST_ITEM_NOT_UNIQUE ? nullptr : hEntry;
            OSAL_bLiveErase(psHeader);
            OSAL_vObjectRelease(psHeader, psInfo);
            return eResult;
        }
        psHeader->hListEntry = hEntry;
    }
    if (bUnique)
    {
        OS_vExitCriticalSection();
    }
    *phObject = psHeader;
    *ppsObject = psHeader;
    *ppvBody = psHeader->pvBody;
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eObjectDelete(OSAL_OBJECT hObject)
{
    OSAL_OBJECT_HEADER_STRUCT* psHeader = OSAL_hObjectCheck(hObject, OSAL_OBJECT_TYPE_UNKNOWN);
    if (psHeader == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    if (psHeader->tNative != 0)
    {
        return OSAL_ERROR_CANNOT_DELETE_OBJECT;
    }
    const OSAL_OBJECT_TYPE_INFO_STRUCT* psInfo = OSAL_psObjectTypeInfo(psHeader->eType);
    if (psInfo == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    // Leaving the live set first makes a concurrent second delete of the same object fail here.
    if (!OSAL_bLiveErase(psHeader))
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    if (psHeader->hListEntry != nullptr)
    {
        const OSAL_RETURN_CODE_ENUM eResult =
            OSAL_eLinkedListRemove(static_cast<OSAL_LL_ENTRY_OBJECT>(psHeader->hListEntry));
        if (eResult != OSAL_SUCCESS)
        {
            OSAL_bLiveInsert(psHeader);
            return eResult;
        }
        psHeader->hListEntry = nullptr;
    }
    OSAL_vObjectRelease(psHeader, psInfo);
    return OSAL_SUCCESS;
}

OSAL_OBJECT_HEADER_STRUCT* OSAL_hObjectCheck(OSAL_OBJECT hObject, OSAL_OBJECT_TYPE_ENUM eType)
{
    if (hObject == nullptr || static_cast<uint32_t>(eType) > OSAL_OBJECT_TYPE_COUNT)
    {
        return nullptr;
    }
    OSAL_CHECK_STRUCT sCheck = {eType};
    return OSAL_bLiveVisit(hObject, OSAL_bHeaderValid, &sCheck)
               ? static_cast<OSAL_OBJECT_HEADER_STRUCT*>(hObject)
               : nullptr;
}

void* OSAL_pvObjectBody(OSAL_OBJECT hObject, OSAL_OBJECT_TYPE_ENUM eType)
{
    OSAL_OBJECT_HEADER_STRUCT* psHeader = OSAL_hObjectCheck(hObject, eType);
    return psHeader != nullptr ? psHeader->pvBody : nullptr;
}

OSAL_LL_OBJECT OSAL_hObjectListGet(OSAL_OBJECT_TYPE_ENUM eType)
{
    const uint32_t un32Type = static_cast<uint32_t>(eType);
    return un32Type < OSAL_OBJECT_TYPE_COUNT ? gsCore.ahObjectList[un32Type].load() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Counted allocator and statistics
// ---------------------------------------------------------------------------------------------

void* OSAL_pvCoreAllocate(const char* pacName, size_t tSize, BOOLEAN bZeroFill)
{
    size_t tTotal = 0;
    void* pvMemory = OS_pvMemAllocate(pacName, tSize, bZeroFill ? 1 : 0, &tTotal);
    if (pvMemory != nullptr)
    {
        OSAL_vObjectStatisticsUpdate(1, static_cast<int64_t>(tTotal));
    }
    return pvMemory;
}

void OSAL_vCoreFree(void* pvMemory)
{
    if (pvMemory == nullptr)
    {
        return;
    }
    size_t tTotal = 0;
    OS_vMemFree(pvMemory, &tTotal);
    OSAL_vObjectStatisticsUpdate(-1, -static_cast<int64_t>(tTotal));
}

void OSAL_vCoreNamedStatisticsUpdate(int32_t n32Blocks, int64_t n64Bytes)
{
    OSAL_vStatisticsApply(&gsCore.sNamedStatistics, n32Blocks, n64Bytes);
}

BOOLEAN OSAL_bCoreStatisticsGet(OSAL_MEMORY_STATISTICS_STRUCT* psObjects,
                                OSAL_MEMORY_STATISTICS_STRUCT* psNamed)
{
    if (psObjects != nullptr)
    {
        *psObjects = OSAL_sStatisticsCopy(gsCore.sObjectStatistics);
    }
    if (psNamed != nullptr)
    {
        *psNamed = OSAL_sStatisticsCopy(gsCore.sNamedStatistics);
    }
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Core mutex
// ---------------------------------------------------------------------------------------------

OSAL_RETURN_CODE_ENUM OSAL_eCoreLock(void)
{
    const OSAL_SEM_OBJECT hMutex = gsCore.hCoreMutex.load();
    if (hMutex == nullptr)
    {
        return OSAL_SUCCESS;
    }
    const OSAL_RETURN_CODE_ENUM eResult = OSAL_eSemTake(hMutex, OSAL_OBJ_TIMEOUT_INFINITE);
    return (eResult == OSAL_SUCCESS || eResult == OSAL_ERROR_INVALID_HANDLE) ? OSAL_SUCCESS : OSAL_ERROR;
}

OSAL_RETURN_CODE_ENUM OSAL_eCoreUnlock(void)
{
    const OSAL_SEM_OBJECT hMutex = gsCore.hCoreMutex.load();
    if (hMutex != nullptr)
    {
        OSAL_eSemGive(hMutex);
    }
    return OSAL_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Start record and temporary path
// ---------------------------------------------------------------------------------------------

const OSAL_START_STRUCT* OSAL_psCoreStartRecord(void)
{
    return &gsCore.sStart;
}

void OSAL_vCoreSetTempPath(const char* pacPath)
{
    char* pacCopy = nullptr;
    if (pacPath != nullptr)
    {
        const size_t tLength = std::strlen(pacPath);
        pacCopy = static_cast<char*>(OSAL_pvCoreAllocate(OSAL_TEMP_PATH_ALLOCATION_NAME, tLength + 1, FALSE));
        if (pacCopy == nullptr)
        {
            return;
        }
        std::memcpy(pacCopy, pacPath, tLength + 1);
    }
    char* pacOld = nullptr;
    const BOOLEAN bLocked = OSAL_eCoreLock() == OSAL_SUCCESS;
    pacOld = gsCore.pacTempPath;
    gsCore.pacTempPath = pacCopy;
    if (bLocked)
    {
        OSAL_eCoreUnlock();
    }
    OSAL_vCoreFree(pacOld);
}

const char* OSAL_pacCoreGetTempPath(void)
{
    return gsCore.pacTempPath;
}

// ---------------------------------------------------------------------------------------------
// Core initialisation and uninitialisation
// ---------------------------------------------------------------------------------------------

// Makes the core state for a start: defaults, statistics, the object lists, the core mutex.
// FALSE on any failure (what was made stays for the uninitialisation to delete).
BOOLEAN OSAL_bCoreInitialize(void)
{
    gsCore.hCoreMutex.store(nullptr);
    gsCore.sStart = gsDefaultStart;
    for (auto& hList : gsCore.ahObjectList)
    {
        hList.store(nullptr);
    }
    OSAL_vStatisticsReset(&gsCore.sObjectStatistics);
    OSAL_vStatisticsReset(&gsCore.sNamedStatistics);
    gsCore.pacTempPath = nullptr;

    constexpr OSAL_OBJECT_TYPE_ENUM aeListed[] = {OSAL_OBJECT_TYPE_TASK, OSAL_OBJECT_TYPE_BLOCK_POOL,
                                                  OSAL_OBJECT_TYPE_CRC};
    for (const OSAL_OBJECT_TYPE_ENUM eType : aeListed)
    {
        char acName[OSAL_OBJECT_LIST_NAME_BYTES];
        std::snprintf(acName, sizeof(acName), OSAL_OBJECT_LIST_NAME_FORMAT, OSAL_OBJECT_LIST_NAME_PREFIX,
                      static_cast<unsigned>(eType));
        OSAL_LL_OBJECT hList = nullptr;
        if (OSAL_eLinkedListCreate(&hList, acName, gasTypeInfo[eType].tCompare,
                                   gasTypeInfo[eType].un32ListOptions) != OSAL_SUCCESS)
        {
            return FALSE;
        }
        gsCore.ahObjectList[eType].store(hList);
    }
    OSAL_SEM_OBJECT hMutex = nullptr;
    if (OSAL_eSemCreate(&hMutex, OSAL_CORE_MUTEX_NAME, 1, 1, OSAL_SEM_OPTION_BINARY) != OSAL_SUCCESS)
    {
        return FALSE;
    }
    gsCore.hCoreMutex.store(hMutex);
    for (auto& hList : gsCore.ahObjectList)
    {
        const OSAL_LL_OBJECT hThis = hList.load();
        if (hThis != nullptr && OSAL_eLinkedListProtect(hThis) != OSAL_SUCCESS)
        {
            return FALSE;
        }
    }
    return TRUE;
}

BOOLEAN OSAL_bCoreUninitialize(void)
{
    BOOLEAN bAll = TRUE;
    const OSAL_SEM_OBJECT hMutex = gsCore.hCoreMutex.load();
    if (hMutex != nullptr)
    {
        if (OSAL_eSemDelete(hMutex) == OSAL_SUCCESS)
        {
            gsCore.hCoreMutex.store(nullptr);
        }
        else
        {
            bAll = FALSE;
        }
    }
    for (auto& hList : gsCore.ahObjectList)
    {
        const OSAL_LL_OBJECT hThis = hList.load();
        if (hThis == nullptr)
        {
            continue;
        }
        if (OSAL_eLinkedListDelete(hThis) == OSAL_SUCCESS)
        {
            hList.store(nullptr);
        }
        else
        {
            bAll = FALSE;
        }
    }
    return bAll;
}

// Applies the application's start record: each non-null function replaces the default together
// with its argument.
void OSAL_vCoreApplyStartRecord(const OSAL_START_STRUCT* psStart)
{
    if (psStart == nullptr)
    {
        return;
    }
    OSAL_START_STRUCT& sIn = gsCore.sStart;
    if (psStart->bRegisterDrivers != nullptr)
    {
        sIn.bRegisterDrivers = psStart->bRegisterDrivers;
        sIn.pvRegisterDriversArg = psStart->pvRegisterDriversArg;
    }
    if (psStart->vUnregisterDrivers != nullptr)
    {
        sIn.vUnregisterDrivers = psStart->vUnregisterDrivers;
        sIn.pvRegisterDriversArg = psStart->pvRegisterDriversArg;
    }
    if (psStart->bStartHandler != nullptr)
    {
        sIn.bStartHandler = psStart->bStartHandler;
        sIn.pvStartHandlerArg = psStart->pvStartHandlerArg;
    }
    if (psStart->vMonitorErrorHandler != nullptr)
    {
        sIn.vMonitorErrorHandler = psStart->vMonitorErrorHandler;
        sIn.pvMonitorErrorHandlerArg = psStart->pvMonitorErrorHandlerArg;
    }
    if (psStart->vMonitorHandler != nullptr)
    {
        sIn.vMonitorHandler = psStart->vMonitorHandler;
        sIn.pvMonitorHandlerArg = psStart->pvMonitorHandlerArg;
    }
    if (psStart->vMonitorStartHandler != nullptr)
    {
        sIn.vMonitorStartHandler = psStart->vMonitorStartHandler;
        sIn.pvMonitorStartStopIdleHandlerArg = psStart->pvMonitorStartStopIdleHandlerArg;
    }
    if (psStart->vMonitorStopHandler != nullptr)
    {
        sIn.vMonitorStopHandler = psStart->vMonitorStopHandler;
        sIn.pvMonitorStartStopIdleHandlerArg = psStart->pvMonitorStartStopIdleHandlerArg;
    }
    if (psStart->vMonitorIdleHandler != nullptr)
    {
        sIn.vMonitorIdleHandler = psStart->vMonitorIdleHandler;
        sIn.pvMonitorStartStopIdleHandlerArg = psStart->pvMonitorStartStopIdleHandlerArg;
    }
}
