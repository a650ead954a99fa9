// The OSAL core: object header and check word, type table, generic create / validate / delete,
// counted allocator and statistics, object lists, core mutex, temporary path and start record.
// The start sequence itself lives in osal_general.cpp.
#include "osal/osal_core.h"

#include <atomic>
#include <cstdio>
#include <cstring>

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

// The core's process-wide record. Handles that other threads read are atomic.
struct OSAL_CORE_STRUCT
{
    std::atomic<OSAL_SEM_OBJECT> hCoreMutex;                          // "OS:Core Mutex"
    OSAL_START_STRUCT sStart;                                         // the start record in effect
    std::atomic<OSAL_LL_OBJECT> ahObjectList[OSAL_OBJECT_TYPE_COUNT]; // object list per type
    OSAL_MEMORY_STATISTICS_STRUCT sObjectStatistics;                  // counted-allocator blocks
    OSAL_MEMORY_STATISTICS_STRUCT sNamedStatistics;                   // named-memory blocks
    char* pacTempPath;                                                // the temporary path
};

// Lowest fields start here so that the first update sets them.
constexpr uint32_t OSAL_STATISTICS_LOWEST_START = 0xFFFFFFFFu;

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

// Applies one change to a statistics record and moves its highest and lowest marks.
void OSAL_vStatisticsApply(OSAL_MEMORY_STATISTICS_STRUCT* psStatistics, int32_t n32Blocks, int64_t n64Bytes)
{
    psStatistics->un32CurrentBlocks =
        static_cast<uint32_t>(static_cast<int64_t>(psStatistics->un32CurrentBlocks) + n32Blocks);
    psStatistics->un32CurrentBytes =
        static_cast<uint32_t>(static_cast<int64_t>(psStatistics->un32CurrentBytes) + n64Bytes);
    if (psStatistics->un32CurrentBlocks > psStatistics->un32HighestBlocks)
    {
        psStatistics->un32HighestBlocks = psStatistics->un32CurrentBlocks;
    }
    if (psStatistics->un32CurrentBlocks < psStatistics->un32LowestBlocks)
    {
        psStatistics->un32LowestBlocks = psStatistics->un32CurrentBlocks;
    }
    if (psStatistics->un32CurrentBytes > psStatistics->un32HighestBytes)
    {
        psStatistics->un32HighestBytes = psStatistics->un32CurrentBytes;
    }
    if (psStatistics->un32CurrentBytes < psStatistics->un32LowestBytes)
    {
        psStatistics->un32LowestBytes = psStatistics->un32CurrentBytes;
    }
}

// Applies a change to the object statistics under the core mutex (skipped when it cannot be taken).
void OSAL_vObjectStatisticsUpdate(int32_t n32Blocks, int64_t n64Bytes)
{
    if (OSAL_eCoreLock() != OSAL_SUCCESS)
    {
        return;
    }
    OSAL_vStatisticsApply(&gsCore.sObjectStatistics, n32Blocks, n64Bytes);
    OSAL_eCoreUnlock();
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
    if (psInfo->bListMemory)
    {
        OSAL_vLinkedListMemoryFree(psHeader);
    }
    else
    {
        OSAL_vCoreFree(psHeader);
    }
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
    if (OSAL_eCoreLock() != OSAL_SUCCESS)
    {
        return;
    }
    OSAL_vStatisticsApply(&gsCore.sNamedStatistics, n32Blocks, n64Bytes);
    OSAL_eCoreUnlock();
}

BOOLEAN OSAL_bCoreStatisticsGet(OSAL_MEMORY_STATISTICS_STRUCT* psObjects,
                                OSAL_MEMORY_STATISTICS_STRUCT* psNamed)
{
    if (OSAL_eCoreLock() != OSAL_SUCCESS)
    {
        return FALSE;
    }
    if (psObjects != nullptr)
    {
        *psObjects = gsCore.sObjectStatistics;
    }
    if (psNamed != nullptr)
    {
        *psNamed = gsCore.sNamedStatistics;
    }
    OSAL_eCoreUnlock();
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
    gsCore.sObjectStatistics = OSAL_MEMORY_STATISTICS_STRUCT{};
    gsCore.sNamedStatistics = OSAL_MEMORY_STATISTICS_STRUCT{};
    gsCore.sObjectStatistics.un32LowestBlocks = OSAL_STATISTICS_LOWEST_START;
    gsCore.sObjectStatistics.un32LowestBytes = OSAL_STATISTICS_LOWEST_START;
    gsCore.sNamedStatistics.un32LowestBlocks = OSAL_STATISTICS_LOWEST_START;
    gsCore.sNamedStatistics.un32LowestBytes = OSAL_STATISTICS_LOWEST_START;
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
