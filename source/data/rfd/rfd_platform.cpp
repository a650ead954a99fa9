// The file-delivery platform layer over the OSAL.
#include "data/rfd/rfd_platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>

#include "osal/os/posix/port/os_syscalls.h"
#include "osal/osal_fs.h"
#include "osal/osal_mem.h"

namespace
{

// Name counters of the OS objects; each name's %u is the value before the increment.
std::atomic<uint32_t> gun32ThreadCount{0};
std::atomic<uint32_t> gun32MutexCount{0};
std::atomic<uint32_t> gun32EventCount{0};
std::atomic<uint32_t> gun32SemCount{0};
// Unlike the other counters, this one moves on with each listing attempt that gets as far as
// naming its record, even if the listing then fails.
std::atomic<uint32_t> gun32FindCount{0};

constexpr size_t NAME_BYTES = 64;           // room of an OS object's name
constexpr uint32_t SEM_MAX_BINARY = 1;      // maximum of mutexes, events and exit semaphores
constexpr mode_t DIRECTORY_MODE = 0700;     // directories only the receiver's user may use
constexpr uint32_t UNREGISTERED_REPORT = 0; // a monitor interval that is never overdue

// Shared by the waits on mutexes, events, semaphores and thread exits. Both ways of not getting a
// semaphore become one timeout status, so callers need not tell a poll from an expired wait.
RFD_STATUS eMapWait(OSAL_RETURN_CODE_ENUM eResult)
{
    switch (eResult)
    {
    case OSAL_SUCCESS:
        return RFD_STATUS_OK;
    case OSAL_TIMEOUT:
    case OSAL_SEM_NOT_AVAILABLE:
        return RFD_STATUS_TIMEOUT;
    case OSAL_ERROR_INVALID_HANDLE:
        return RFD_STATUS_INVALID_HANDLE;
    default:
        return RFD_STATUS_OS_FAILURE;
    }
}

// A semaphore named pacFormat % (counter value); the counter moves on only on success.
OSAL_SEM_OBJECT hCreateSem(const char* pacFormat, std::atomic<uint32_t>* pun32Counter, uint32_t un32Initial,
                           uint32_t un32Maximum)
{
    char acName[NAME_BYTES];
    (void)snprintf(acName, sizeof acName, pacFormat, pun32Counter->load());
    OSAL_SEM_OBJECT hSem = nullptr;
    if (OSAL_eSemCreate(&hSem, acName, un32Initial, un32Maximum, 0) != OSAL_SUCCESS)
    {
        return nullptr;
    }
    pun32Counter->fetch_add(1);
    return hSem;
}

// Unlike eMapWait, this folds each failure into one status, so a bad handle is not told apart from
// other errors on a give.
RFD_STATUS eGive(OSAL_SEM_OBJECT hSem)
{
    return OSAL_eSemGive(hSem) == OSAL_SUCCESS ? RFD_STATUS_OK : RFD_STATUS_OS_FAILURE;
}

BOOLEAN bDelete(OSAL_SEM_OBJECT hSem)
{
    return OSAL_eSemDelete(hSem) == OSAL_SUCCESS ? TRUE : FALSE;
}

// Fsyncs a directory through a read-only descriptor that follows no link.
BOOLEAN bSyncDirectory(const char* pacPath)
{
    // O_DIRECTORY makes the open fail if the path has stopped being a directory since the caller
    // checked it.
    const int iFd = OS_SYS(open)(pacPath, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (iFd < 0)
    {
        return FALSE;
    }
    // The fsync result is kept before the close, whose own result does not count.
    const bool bSynced = OS_SYS(fsync)(iFd) == 0;
    (void)OS_SYS(close)(iFd);
    return bSynced ? TRUE : FALSE;
}

} // namespace

// =============================================================================================
// Allocations
// =============================================================================================

void* RFD_Malloc(size_t tSize)
{
    return OSAL_pvMemoryAllocate(RFD_MALLOC_NAME, tSize, FALSE);
}

void* RFD_Calloc(size_t tCount, size_t tSize)
{
    // Without this test the product could wrap and yield a block far too small. With a 32-bit
    // size_t, 0x40000001 items of 8 bytes would come out as 8 bytes. The zero test keeps the
    // division defined.
    if (tSize != 0 && tCount > std::numeric_limits<size_t>::max() / tSize)
    {
        return nullptr;
    }
    return OSAL_pvMemoryAllocate(RFD_CALLOC_NAME, tCount * tSize, TRUE);
}

void RFD_Free(void* pvMemory)
{
    // Accepting null lets cleanup code pass members that were never allocated, as vFree of the
    // message queue and RFD_DeleteEventList do.
    if (pvMemory != nullptr)
    {
        OSAL_vMemoryFree(pvMemory);
    }
}

// =============================================================================================
// Threads
// =============================================================================================

RFD_THREAD_HANDLE RFD_CreateThread(uint32_t un32StackBytes, const char* pacName, void (*vFunction)(void*),
                                   void* pvArg, uint32_t* pun32ThreadNum)
{
    if (pacName == nullptr || vFunction == nullptr)
    {
        return nullptr;
    }
    // One number serves the names of the record, the exit semaphore and the task, and is what the
    // caller gets back. The counter moves on only at the end, so a failed creation leaves the
    // number to be used again.
    const uint32_t un32Number = gun32ThreadCount.load();
    char acName[NAME_BYTES];
    (void)snprintf(acName, sizeof acName, "RFDLib:ThreadStruct:%u", un32Number);
    void* pvRecord = OSAL_pvMemoryAllocate(acName, sizeof(RFD_THREAD_STRUCT), TRUE);
    if (pvRecord == nullptr)
    {
        return nullptr;
    }
    // The record holds atomics, so it is constructed in place in the allocated block.
    // RFD_DeleteThread has to call the destructor by hand before it frees the block.
    RFD_THREAD_STRUCT* psThread = new (pvRecord) RFD_THREAD_STRUCT{};
    // The function and its argument must be set before the task is created, because the new thread
    // may run and read them at once.
    psThread->vFunction = vFunction;
    psThread->pvArg = pvArg;
    (void)snprintf(acName, sizeof acName, "RFDLib:TaskSem:%u", un32Number);
    // Starts at 0 and is given once, when the thread function has returned; RFD_WaitForThreadExit
    // takes it.
    if (OSAL_eSemCreate(&psThread->hExitSem, acName, 0, SEM_MAX_BINARY, 0) != OSAL_SUCCESS)
    {
        OSAL_vMemoryFree(psThread);
        return nullptr;
    }
    char acTask[NAME_BYTES];
    (void)snprintf(acTask, sizeof acTask, "RFDLib: %s:%u", pacName, un32Number);
    OSAL_TASK_OBJECT hTask = nullptr;
    // The OSAL is handed the address of un32Ended inside the record, and RFD_DeleteThread later
    // waits on that word. The record must therefore outlive the thread.
    if (OSAL_eTaskCreateWatched(&hTask, acTask, RFD_ThreadEntry, psThread, un32StackBytes,
                                static_cast<OSAL_TASK_PRIORITY_ENUM>(RFD_THREAD_PRIORITY), 0,
                                &psThread->un32Ended) != OSAL_SUCCESS)
    {
        // If the exit semaphore cannot be deleted, the record that holds its handle is not freed
        // either. The caller gets null in both cases.
        if (!bDelete(psThread->hExitSem))
        {
            return nullptr;
        }
        OSAL_vMemoryFree(psThread);
        return nullptr;
    }
    // A thread function that returned before this store has cleared nothing yet: clear it here.
    psThread->hTask.store(hTask);
    // The thread sets bReturned before it clears hTask, while this side stores hTask before it
    // reads bReturned. Either the flag is seen here and the handle is cleared, or the flag comes
    // later and the thread's own clearing follows this store. Swapping either pair could leave the
    // handle of an ended task behind.
    if (psThread->bReturned.load())
    {
        psThread->hTask.store(nullptr);
    }
    if (pun32ThreadNum != nullptr)
    {
        *pun32ThreadNum = un32Number;
    }
    gun32ThreadCount.fetch_add(1);
    return psThread;
}

// Runs on the new thread and wraps the caller's function with registration before it and the exit
// signals after it.
int32_t RFD_ThreadEntry(void* pvThread)
{
    RFD_THREAD_STRUCT* psThread = static_cast<RFD_THREAD_STRUCT*>(pvThread);
    // A failed registration does not stop the thread: the caller's function still runs and the
    // exit semaphore is still given.
    if (OSAL_eTaskRegister(UNREGISTERED_REPORT, nullptr, nullptr, nullptr, nullptr) != OSAL_SUCCESS)
    {
        (void)RFD_DebugPrint("RFD_ThreadEntry(): task registration failed\n");
    }
    psThread->vFunction(psThread->pvArg);
    // The order counts: the flag first, for the race with RFD_CreateThread, then the handle, so
    // that RFD_DeleteThread no longer asks an ended task to end, and the give last. After the give
    // this function does not touch the record again.
    psThread->bReturned.store(true);
    psThread->hTask.store(nullptr);
    (void)OSAL_eSemGive(psThread->hExitSem);
    (void)OSAL_eTaskUnregister();
    return 0;
}

BOOLEAN RFD_SetThreadPriority(RFD_THREAD_HANDLE hThread, uint32_t un32Priority)
{
    if (hThread == nullptr)
    {
        return FALSE;
    }
    return OSAL_eTaskChangePriority(hThread->hTask.load(),
                                    static_cast<OSAL_TASK_PRIORITY_ENUM>(un32Priority)) == OSAL_SUCCESS
               ? TRUE
               : FALSE;
}

// The thread gives its exit semaphore once, so one wait succeeds for each thread; a further wait
// finds nothing to take. The record stays allocated and still needs RFD_DeleteThread.
RFD_STATUS RFD_WaitForThreadExit(RFD_THREAD_HANDLE hThread, int32_t n32TimeoutMs)
{
    if (hThread == nullptr)
    {
        return RFD_STATUS_INVALID_HANDLE;
    }
    return eMapWait(OSAL_eSemTake(hThread->hExitSem, n32TimeoutMs));
}

BOOLEAN RFD_DeleteThread(RFD_THREAD_HANDLE hThread)
{
    if (hThread == nullptr)
    {
        return FALSE;
    }
    // Null means the thread function has already returned, so there is no task left to ask.
    OSAL_TASK_OBJECT hTask = hThread->hTask.load();
    if (hTask != nullptr)
    {
        // The OSAL asks a task to end; it never stops a thread under its feet.
        (void)OSAL_eTaskDelete(hTask);
    }
    // The exit semaphore goes only once the thread has left its give for good.
    if (!OSAL_bTaskWaitEnded(&hThread->un32Ended, static_cast<int32_t>(RFD_THREAD_END_WAIT_MS)))
    {
        return FALSE;
    }
    if (!bDelete(hThread->hExitSem))
    {
        return FALSE;
    }
    // Counterpart of the placement new in RFD_CreateThread.
    hThread->~RFD_THREAD_STRUCT();
    OSAL_vMemoryFree(hThread);
    return TRUE;
}

// =============================================================================================
// Mutexes, events, semaphores
// =============================================================================================

RFD_MUTEX_HANDLE RFD_CreateMutex(void)
{
    // A mutex is a semaphore that starts at 1 with a maximum of 1: the first acquire takes the
    // count to 0 and the next one waits for a release. It is not recursive, so a task that
    // acquires it twice waits on itself.
    return hCreateSem("RFDLib:Mutex:%u", &gun32MutexCount, SEM_MAX_BINARY, SEM_MAX_BINARY);
}

BOOLEAN RFD_DeleteMutex(RFD_MUTEX_HANDLE hMutex)
{
    return bDelete(hMutex);
}

RFD_STATUS RFD_AcquireMutex(RFD_MUTEX_HANDLE hMutex, int32_t n32TimeoutMs)
{
    return eMapWait(OSAL_eSemTake(hMutex, n32TimeoutMs));
}

RFD_STATUS RFD_ReleaseMutex(RFD_MUTEX_HANDLE hMutex)
{
    return eGive(hMutex);
}

RFD_EVENT_HANDLE RFD_CreateEvent(void)
{
    // An event starts unset. A successful wait takes the count back to 0, so one set releases one
    // waiter and the event resets itself.
    return hCreateSem("RFDLib:Event:Sem:%u", &gun32EventCount, 0, SEM_MAX_BINARY);
}

BOOLEAN RFD_DeleteEvent(RFD_EVENT_HANDLE hEvent)
{
    return bDelete(hEvent);
}

RFD_STATUS RFD_SetEvent(RFD_EVENT_HANDLE hEvent)
{
    return eGive(hEvent);
}

RFD_STATUS RFD_WaitForEvent(RFD_EVENT_HANDLE hEvent, int32_t n32TimeoutMs)
{
    return eMapWait(OSAL_eSemTake(hEvent, n32TimeoutMs));
}

// Unlike mutexes and events, the caller chooses both counts. The message queue starts at 0 and
// sets the maximum to its message limit.
RFD_SEMAPHORE_HANDLE RFD_CreateSemaphore(uint32_t un32Initial, uint32_t un32Maximum)
{
    return hCreateSem("RFDLib:Sem:%u", &gun32SemCount, un32Initial, un32Maximum);
}

BOOLEAN RFD_DeleteSemaphore(RFD_SEMAPHORE_HANDLE hSem)
{
    return bDelete(hSem);
}

RFD_STATUS RFD_ReleaseSemaphore(RFD_SEMAPHORE_HANDLE hSem)
{
    return eGive(hSem);
}

RFD_STATUS RFD_WaitForSemaphore(RFD_SEMAPHORE_HANDLE hSem, int32_t n32TimeoutMs)
{
    return eMapWait(OSAL_eSemTake(hSem, n32TimeoutMs));
}

// =============================================================================================
// Event lists
// =============================================================================================

RFD_EVENT_LIST_HANDLE RFD_CreateEventList(uint32_t un32Count)
{
    RFD_EVENT_LIST_STRUCT* psList =
        static_cast<RFD_EVENT_LIST_STRUCT*>(RFD_Calloc(1, sizeof(RFD_EVENT_LIST_STRUCT)));
    if (psList == nullptr)
    {
        return nullptr;
    }
    // A list of 0 entries is valid and has no array; RFD_SetEventListEntry then refuses each index
    // and RFD_WaitForAnyEvent fails.
    if (un32Count != 0)
    {
        psList->phEvents = static_cast<RFD_EVENT_HANDLE*>(RFD_Calloc(un32Count, sizeof(RFD_EVENT_HANDLE)));
        if (psList->phEvents == nullptr)
        {
            RFD_Free(psList);
            return nullptr;
        }
    }
    psList->un32Count = un32Count;
    return psList;
}

// Frees the list and its array of handles, not the events themselves, which remain for their
// creator to delete.
void RFD_DeleteEventList(RFD_EVENT_LIST_HANDLE hList)
{
    if (hList != nullptr)
    {
        RFD_Free(hList->phEvents);
        RFD_Free(hList);
    }
}

RFD_STATUS RFD_SetEventListEntry(RFD_EVENT_LIST_HANDLE hList, RFD_EVENT_HANDLE hEvent, uint32_t un32Index)
{
    // A null list gets the same status as an index out of range.
    if (hList == nullptr || un32Index >= hList->un32Count)
    {
        return RFD_STATUS_BAD_INDEX;
    }
    hList->phEvents[un32Index] = hEvent;
    return RFD_STATUS_OK;
}

RFD_STATUS RFD_WaitForAnyEvent(RFD_EVENT_LIST_HANDLE hList, int32_t n32TimeoutMs, uint32_t* pun32Index)
{
    uint32_t un32Ignored = 0;
    uint32_t* pun32Out = pun32Index != nullptr ? pun32Index : &un32Ignored;
    *pun32Out = 0;
    // Checked before the list itself, so an endless wait is reported as unsupported even with a
    // null or empty list.
    if (n32TimeoutMs == RFD_WAIT_FOREVER)
    {
        return RFD_STATUS_UNSUPPORTED;
    }
    // A negative timeout must not get through to the delay below, where the cast would turn -5
    // into 4294967291 milliseconds.
    if (hList == nullptr || hList->un32Count == 0 || n32TimeoutMs < 0)
    {
        return RFD_STATUS_OS_FAILURE;
    }
    // One pass in index order with a zero timeout: the lowest set entry wins, and only that event
    // is consumed. If entries 1 and 3 are set, this call reports 1 and leaves 3 set for a later
    // call.
    for (uint32_t un32Index = 0; un32Index < hList->un32Count; ++un32Index)
    {
        const OSAL_RETURN_CODE_ENUM eResult = OSAL_eSemTake(hList->phEvents[un32Index], 0);
        if (eResult == OSAL_SUCCESS)
        {
            *pun32Out = un32Index;
            return RFD_STATUS_OK;
        }
        // Not being set is the normal case and moves on to the next entry; any other failure ends
        // the pass, and later entries are not tried.
        if (eResult != OSAL_TIMEOUT && eResult != OSAL_SEM_NOT_AVAILABLE)
        {
            return eResult == OSAL_ERROR_INVALID_HANDLE ? RFD_STATUS_INVALID_HANDLE : RFD_STATUS_OS_FAILURE;
        }
    }
    // The delay follows the single pass. An event set meanwhile keeps its count and is found by
    // the next call.
    if (OSAL_eTaskDelay(static_cast<uint32_t>(n32TimeoutMs)) != OSAL_SUCCESS)
    {
        return RFD_STATUS_OS_FAILURE;
    }
    return RFD_STATUS_TIMEOUT;
}

// =============================================================================================
// Directory listing
// =============================================================================================

BOOLEAN RFD_FillFindData(RFD_FIND_DATA_STRUCT* psData, const char* pacName, const char* pacDirectory)
{
    if (psData == nullptr || pacName == nullptr || pacDirectory == nullptr)
    {
        return FALSE;
    }
    // Just the pointer is kept, so the name must live as long as the record is used. In a listing
    // it belongs to the item list, which is released by RFD_FindClose.
    psData->pacName = pacName;
    psData->un8Attributes = 0;
    psData->un32Size = 0;
    char acPath[RFD_PATH_BYTES];
    if (RFD_FormatString(acPath, sizeof acPath, "%s/%s", pacDirectory, pacName) != RFD_STATUS_OK)
    {
        return FALSE;
    }
    // The entry itself, never what a link names: a link, pipe or device placed in the tree is
    // neither sized nor opened.
    struct stat sStat = {};
    if (OS_SYS(lstat)(acPath, &sStat) != 0 || !(S_ISREG(sStat.st_mode) || S_ISDIR(sStat.st_mode)))
    {
        return FALSE;
    }
    if (!OSAL_bFileSystemGetFileAttributes(acPath, &psData->un8Attributes))
    {
        return FALSE;
    }
    if (S_ISREG(sStat.st_mode))
    {
        // A directory keeps size 0, and a file beyond 32 bits is reported as 4294967295.
        // RFD_GetFileSize treats such a file as an error instead.
        psData->un32Size = sStat.st_size > static_cast<off_t>(std::numeric_limits<uint32_t>::max())
                               ? std::numeric_limits<uint32_t>::max()
                               : static_cast<uint32_t>(sStat.st_size);
    }
    return TRUE;
}

namespace
{

// Describes the listing's current item; the entry reported, or null when it cannot be.
RFD_FIND_DATA_STRUCT* psDescribe(RFD_FIND_STRUCT* psFind, void* pvName)
{
    // A listing has one record, overwritten for each entry; a caller that needs an earlier entry's
    // data must copy it before moving on.
    return RFD_FillFindData(&psFind->sData, static_cast<const char*>(pvName), psFind->acDirectory)
               ? &psFind->sData
               : nullptr;
}

void vFreeFind(RFD_FIND_STRUCT* psFind)
{
    // Null when the listing failed before it got its items.
    if (psFind->hItems != nullptr)
    {
        (void)OSAL_eFileSystemReleaseDirItems(psFind->hItems);
    }
    OSAL_vMemoryFree(psFind);
}

} // namespace

// There are three outcomes besides a plain success. Null with the error flag set is a failure,
// null with the flag clear is a directory without entries, and a handle with null data means the
// first entry could not be described, so the caller can go on with RFD_FindNextFile.
RFD_FIND_HANDLE RFD_FindFirstFile(const char* pacDirectory, RFD_FIND_DATA_STRUCT** ppsData, BOOLEAN* pbError)
{
    BOOLEAN bIgnored = FALSE;
    BOOLEAN* pbFlag = pbError != nullptr ? pbError : &bIgnored;
    *pbFlag = FALSE;
    if (ppsData != nullptr)
    {
        *ppsData = nullptr;
    }
    if (pacDirectory == nullptr)
    {
        *pbFlag = TRUE;
        return nullptr;
    }
    char acName[NAME_BYTES];
    (void)snprintf(acName, sizeof acName, "RFDLib:FindFile:%u", gun32FindCount.fetch_add(1));
    RFD_FIND_STRUCT* psFind =
        static_cast<RFD_FIND_STRUCT*>(OSAL_pvMemoryAllocate(acName, sizeof *psFind, TRUE));
    if (psFind == nullptr)
    {
        *pbFlag = TRUE;
        return nullptr;
    }
    // The directory is copied because each later step of the listing builds a full path from it,
    // when the caller's string may be gone.
    if (RFD_FormatString(psFind->acDirectory, sizeof psFind->acDirectory, "%s", pacDirectory) !=
        RFD_STATUS_OK)
    {
        vFreeFind(psFind);
        *pbFlag = TRUE;
        return nullptr;
    }
    OSAL_LL_OBJECT hItems = nullptr;
    const OSAL_RETURN_CODE_ENUM eResult =
        OSAL_eFileSystemGetDirItems(&hItems, psFind->acDirectory, nullptr, nullptr);
    if (eResult != OSAL_SUCCESS)
    {
        vFreeFind(psFind);
        *pbFlag = eResult == OSAL_NO_OBJECTS ? FALSE : TRUE;
        return nullptr;
    }
    // From here on the record owns the item list, and vFreeFind releases both.
    psFind->hItems = hItems;
    void* pvName = nullptr;
    psFind->hCurrent = OSAL_hLinkedListFirst(hItems, &pvName);
    RFD_FIND_DATA_STRUCT* psData = psDescribe(psFind, pvName);
    if (ppsData != nullptr)
    {
        *ppsData = psData;
    }
    return psFind;
}

// FALSE with the error flag clear is the normal end. TRUE with null data marks an entry that could
// not be described, such as a link or one deleted since the listing was made; the loop should skip
// it and continue.
BOOLEAN RFD_FindNextFile(RFD_FIND_HANDLE hFind, RFD_FIND_DATA_STRUCT** ppsData, BOOLEAN* pbError)
{
    BOOLEAN bIgnored = FALSE;
    BOOLEAN* pbFlag = pbError != nullptr ? pbError : &bIgnored;
    *pbFlag = FALSE;
    if (ppsData != nullptr)
    {
        *ppsData = nullptr;
    }
    if (hFind == nullptr)
    {
        *pbFlag = TRUE;
        return FALSE;
    }
    // Once the end has been reached, further calls keep returning FALSE instead of stepping on
    // from a null item.
    if (hFind->hCurrent == nullptr)
    {
        return FALSE;
    }
    void* pvName = nullptr;
    hFind->hCurrent = OSAL_hLinkedListNext(hFind->hCurrent, &pvName);
    if (hFind->hCurrent == nullptr)
    {
        return FALSE;
    }
    RFD_FIND_DATA_STRUCT* psData = psDescribe(hFind, pvName);
    if (ppsData != nullptr)
    {
        *ppsData = psData;
    }
    return TRUE;
}

// Names obtained from this listing must not be used after this call.
BOOLEAN RFD_FindClose(RFD_FIND_HANDLE hFind)
{
    if (hFind == nullptr)
    {
        return FALSE;
    }
    vFreeFind(hFind);
    return TRUE;
}

const char* RFD_FindDataGetName(const RFD_FIND_DATA_STRUCT* psData)
{
    return psData != nullptr ? psData->pacName : nullptr;
}

BOOLEAN RFD_FindDataIsDirectory(const RFD_FIND_DATA_STRUCT* psData)
{
    return psData != nullptr && (psData->un8Attributes & RFD_ATTR_DIRECTORY) != 0 ? TRUE : FALSE;
}

BOOLEAN RFD_FindDataIsReadOnly(const RFD_FIND_DATA_STRUCT* psData)
{
    // The whole masked field is compared, not a single bit, so an entry with the full read-write
    // value is not taken for read-only.
    return psData != nullptr && (psData->un8Attributes & RFD_ATTR_READ_WRITE) == RFD_ATTR_READ_ONLY ? TRUE
                                                                                                    : FALSE;
}

uint32_t RFD_FindDataGetSize(const RFD_FIND_DATA_STRUCT* psData)
{
    // 0 also stands for a directory, an empty file or a null record.
    return psData != nullptr ? psData->un32Size : 0;
}

// =============================================================================================
// Paths and files
// =============================================================================================

BOOLEAN RFD_IsDotOrDotDot(const char* pacName)
{
    return pacName != nullptr && (strcmp(pacName, ".") == 0 || strcmp(pacName, "..") == 0) ? TRUE : FALSE;
}

BOOLEAN RFD_IsDirectory(const char* pacPath)
{
    uint8_t un8Attributes = 0;
    // A path whose attributes cannot be read is neither a directory here nor a file in RFD_IsFile,
    // so a FALSE from one does not imply a TRUE from the other.
    return OSAL_bFileSystemGetFileAttributes(pacPath, &un8Attributes) &&
                   (un8Attributes & RFD_ATTR_DIRECTORY) != 0
               ? TRUE
               : FALSE;
}

BOOLEAN RFD_IsFile(const char* pacPath)
{
    uint8_t un8Attributes = 0;
    return OSAL_bFileSystemGetFileAttributes(pacPath, &un8Attributes) &&
                   (un8Attributes & RFD_ATTR_DIRECTORY) == 0
               ? TRUE
               : FALSE;
}

RFD_STATUS RFD_GetFileSize(const char* pacPath, uint32_t* pun32Size)
{
    uint32_t un32Ignored = 0;
    uint32_t* pun32Out = pun32Size != nullptr ? pun32Size : &un32Ignored;
    *pun32Out = 0;
    OSAL_FILE_OBJECT hFile = pacPath != nullptr ? OSAL_hFopen(pacPath, "r") : nullptr;
    if (hFile == nullptr)
    {
        return RFD_STATUS_OPEN_FAILED;
    }
    size_t tSize = 0;
    const bool bRead = OSAL_bFileSystemGetFileSize(hFile, &tSize) == TRUE;
    (void)OSAL_iFclose(hFile);
    // The file is already closed at this point, so neither outcome leaves it open. A size that
    // does not fit 32 bits is refused, not cut, and the output stays 0.
    if (!bRead || tSize > std::numeric_limits<uint32_t>::max())
    {
        return RFD_STATUS_SIZE_UNREADABLE;
    }
    *pun32Out = static_cast<uint32_t>(tSize);
    return RFD_STATUS_OK;
}

RFD_STATUS RFD_FlushFile(const char* pacPath)
{
    if (pacPath == nullptr)
    {
        return RFD_STATUS_OPEN_FAILED;
    }
    // Directories cannot be opened for writing, so they take the descriptor route.
    if (RFD_IsDirectory(pacPath))
    {
        return bSyncDirectory(pacPath) ? RFD_STATUS_OK : RFD_STATUS_FLUSH_FAILED;
    }
    // This mode needs an existing file and keeps its content; a mode that creates or empties the
    // file would destroy what is to be flushed.
    OSAL_FILE_OBJECT hFile = OSAL_hFopen(pacPath, "rb+");
    if (hFile == nullptr)
    {
        return RFD_STATUS_OPEN_FAILED;
    }
    // The OSAL's durable flush is its truncation, which ends in fsync: cutting the file at its
    // own size changes nothing else.
    size_t tSize = 0;
    // The order matters: buffered data is flushed first, then the size is read, then the file is
    // cut at that size.
    const bool bFlushed = OSAL_iFflush(hFile) == 0 && OSAL_bFileSystemGetFileSize(hFile, &tSize) &&
                          OSAL_bFileSystemTruncateFile(hFile, tSize);
    // The close runs even after a failed flush, and its own failure also makes the result a
    // failure.
    const bool bClosed = OSAL_iFclose(hFile) == 0;
    return bFlushed && bClosed ? RFD_STATUS_OK : RFD_STATUS_FLUSH_FAILED;
}

void RFD_FlushFileQuiet(const char* pacPath)
{
    (void)RFD_FlushFile(pacPath);
}

int RFD_OpenFile(OSAL_FILE_OBJECT* phFile, const char* pacPath, const char* pacMode)
{
    // Cleared first so that an error left by an earlier call is not reported as this one's.
    errno = 0;
    OSAL_FILE_OBJECT hFile =
        pacPath != nullptr && pacMode != nullptr ? OSAL_hFopen(pacPath, pacMode) : nullptr;
    // Saved at once, before anything else can change it.
    const int iError = errno;
    if (phFile != nullptr)
    {
        *phFile = hFile;
    }
    if (hFile != nullptr)
    {
        return 0;
    }
    // A failure must never return 0, which means success. A null path or mode, for example, leaves
    // errno at 0 and is reported as EIO.
    return iError != 0 ? iError : EIO;
}

BOOLEAN RFD_DeleteFile(const char* pacPath)
{
    return OSAL_iRemove(pacPath) == 0 ? TRUE : FALSE;
}

int RFD_CreateDirectory(const char* pacPath)
{
    if (pacPath == nullptr)
    {
        return -1;
    }
    // Creates one level; the parent must exist, and a directory that is already there also yields
    // -1.
    return OS_SYS(mkdir)(pacPath, DIRECTORY_MODE) == 0 ? 0 : -1;
}

int RFD_RemoveDirectory(const char* pacPath)
{
    return OSAL_bFileSystemRemoveDir(pacPath) ? 0 : -1;
}

int RFD_GetLastError(void)
{
    // Must be read straight after the failing call, since later library calls may overwrite errno.
    return errno;
}

// =============================================================================================
// Texts
// =============================================================================================

RFD_STATUS RFD_FormatStringV(char* pacBuffer, size_t tSize, const char* pacFormat, va_list tArgs)
{
    if (pacBuffer == nullptr || tSize == 0 || pacFormat == nullptr)
    {
        return RFD_STATUS_PATH_TOO_LONG;
    }
    const int iLength = vsnprintf(pacBuffer, tSize, pacFormat, tArgs);
    // vsnprintf returns the length it wanted to write, without the terminator. Eight characters
    // into a buffer of 8 give 8 >= 8 and are refused. The buffer is then emptied, so a caller that
    // ignores the status cannot use a truncated path that names something else.
    if (iLength < 0 || static_cast<size_t>(iLength) >= tSize)
    {
        pacBuffer[0] = '\0';
        return RFD_STATUS_PATH_TOO_LONG;
    }
    return RFD_STATUS_OK;
}

RFD_STATUS RFD_FormatString(char* pacBuffer, size_t tSize, const char* pacFormat, ...)
{
    va_list tArgs;
    va_start(tArgs, pacFormat);
    // The status is held in a variable so that va_end runs before the return on success and
    // failure alike.
    const RFD_STATUS eStatus = RFD_FormatStringV(pacBuffer, tSize, pacFormat, tArgs);
    va_end(tArgs);
    return eStatus;
}

RFD_STATUS RFD_CopySubstring(char* pacDestination, size_t tSize, const char* pacText, size_t tStart,
                             size_t tCount)
{
    if (pacDestination == nullptr || tSize == 0)
    {
        return RFD_STATUS_PATH_TOO_LONG;
    }
    // Emptied before the remaining checks, so each later failure leaves an empty string. The
    // source must therefore not overlap the destination.
    pacDestination[0] = '\0';
    if (pacText == nullptr || tCount >= tSize)
    {
        return RFD_STATUS_PATH_TOO_LONG;
    }
    const size_t tLength = strlen(pacText);
    // Written as a subtraction because tStart + tCount could wrap. In a text of 6, start 4 with
    // count 3 is refused (3 > 2), while start 2 with count 3 takes characters 2 to 4.
    if (tStart > tLength || tCount > tLength - tStart)
    {
        return RFD_STATUS_PATH_TOO_LONG;
    }
    memcpy(pacDestination, pacText + tStart, tCount);
    pacDestination[tCount] = '\0';
    return RFD_STATUS_OK;
}

int32_t RFD_FindStringInTable(int32_t n32First, int32_t n32Last, const char* const* papacTable,
                              const char* pacText)
{
    if (papacTable == nullptr || pacText == nullptr || n32First < 0)
    {
        return -1;
    }
    // n32Last is included, so the table needs at least n32Last + 1 entries. If n32First is greater
    // than n32Last, nothing is searched and -1 is returned.
    for (int32_t n32Index = n32First; n32Index <= n32Last; ++n32Index)
    {
        // Null entries are gaps and are skipped. Only the first RFD_TABLE_COMPARE_CHARS characters
        // count, so longer texts that differ after them match, and the lowest index wins.
        if (papacTable[n32Index] != nullptr &&
            strncmp(papacTable[n32Index], pacText, RFD_TABLE_COMPARE_CHARS) == 0)
        {
            return n32Index;
        }
    }
    return -1;
}

BOOLEAN RFD_StringEndsWith(const char* pacText, const char* pacSuffix)
{
    if (pacText == nullptr || pacSuffix == nullptr)
    {
        return FALSE;
    }
    const size_t tText = strlen(pacText);
    const size_t tSuffix = strlen(pacSuffix);
    // The suffix must be strictly shorter than the text: ".gz" does not end with ".gz", but "a.gz"
    // does. An empty suffix matches any text that is not empty.
    if (tText == 0 || tSuffix >= tText)
    {
        return FALSE;
    }
    return strcmp(pacText + (tText - tSuffix), pacSuffix) == 0 ? TRUE : FALSE;
}

int RFD_StripSuffix(char* pacText, const char* pacSuffix)
{
    if (!RFD_StringEndsWith(pacText, pacSuffix))
    {
        return -1;
    }
    // "map.gz" without ".gz" is cut at 6 - 3 = 3 and leaves "map". Because RFD_StringEndsWith
    // wants a shorter suffix, at least one character remains.
    pacText[strlen(pacText) - strlen(pacSuffix)] = '\0';
    return 0;
}

// Discards the message and its arguments, so the warnings passed to it produce no output; the
// arguments are still evaluated at each call.
int RFD_DebugPrint(const char* /*pacFormat*/, ...)
{
    return 1;
}

// Entries are matched by position. Neighbours such as RFD_IsDirectory and RFD_IsFile, or
// RFD_CreateDirectory and RFD_RemoveDirectory, have the same signature, so swapping them would
// compile without a complaint.
const RFD_PLATFORM_INTERFACE_STRUCT RFD_PLATFORM = {
    RFD_CreateThread,    RFD_WaitForThreadExit, RFD_DeleteThread,      RFD_SetThreadPriority,
    RFD_CreateMutex,     RFD_DeleteMutex,       RFD_AcquireMutex,      RFD_ReleaseMutex,
    RFD_CreateEvent,     RFD_DeleteEvent,       RFD_SetEvent,          RFD_WaitForEvent,
    RFD_CreateSemaphore, RFD_DeleteSemaphore,   RFD_ReleaseSemaphore,  RFD_WaitForSemaphore,
    RFD_CreateEventList, RFD_DeleteEventList,   RFD_SetEventListEntry, RFD_WaitForAnyEvent,
    RFD_FindFirstFile,   RFD_FindNextFile,      RFD_FindClose,         RFD_IsDirectory,
    RFD_IsFile,          RFD_GetFileSize,       RFD_FlushFile,         RFD_OpenFile,
    RFD_DeleteFile,      RFD_CreateDirectory,   RFD_RemoveDirectory,
};
