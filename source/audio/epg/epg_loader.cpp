// The programme guide's loader task: replays the stored guide through the parser before live
// access units are taken (see epg_service.h).
#include <climits>
#include <cstring>

#include "audio/epg/epg1_parser.h"
#include "audio/epg/epg_files.h"
#include "audio/epg/epg_service.h"
#include "core/kra_object.h"
#include "core/kra_task.h"
#include "data/au.h"
#include "osal/osal_file.h"
#include "osal/osal_mem.h"
#include "osal/osal_sem.h"
#include "osal/osal_time.h"

namespace
{

// Replays the stored guide on a task of its own. EPG_bCreateLoader builds the loader object and
// its task, EPG_bPostReplay queues one request, and the task's handler runs EPG_un32Replay with
// the grid locked. The replay takes the stored segment slots in turn, closes gaps between them and
// feeds each grid record to the parser. The outcome reaches the service as a private event, and a
// semaphore then tells EPG_vDestroyLoader that the replay has let go of the grid and the parser.
// The abort flag is shared between tasks and is read and written under the loader's lock.
constexpr const char* kacLoaderName = "EPG:LOADER";
constexpr const char* kacDoneName = "EPG:LOADER:Done";
constexpr const char* kacPayloadName = "EPG:TmpAuPayload";
constexpr uint32_t kun32ReplayEvent = KRAE_EVENT_TYPE_DATA_REQUEST; // 51
// These buffers live on the stack: where PATH_MAX is 4096, the two in bMove take 8192 of the
// task's 32768 stack bytes.
constexpr size_t ktPathBytes = PATH_MAX;
constexpr size_t ktRecordHeaderBytes = 8; // u32 index, u32 length

// The loader's task.
constexpr KRA_TASK_DESCRIPTOR_STRUCT ksTask = {
    "EPG_LOADER_TASK", // name
    0x8000,            // stack bytes
    2,                 // priority
    1,                 // options
    0,                 // no report period
    8,                 // queue depth
    0                  // single queue
};

// Failures of a slot's cache header (step e).
constexpr uint32_t kun32CacheUnreadable = 1;
// The replay tests the result for non-zero, so both numbers have the same effect there.
constexpr uint32_t kun32CacheMismatch = 2;

uint32_t un32Le32(const uint8_t* pun8At)
{
    // Each byte is widened before its shift, so a top byte of 0x80 or more does not shift into the
    // sign bit of an int. The bytes 34 12 00 00 give 0x1234 on a host of either byte order.
    return static_cast<uint32_t>(pun8At[0]) | (static_cast<uint32_t>(pun8At[1]) << 8) |
           (static_cast<uint32_t>(pun8At[2]) << 16) | (static_cast<uint32_t>(pun8At[3]) << 24);
}

// A path copied out of the files object's shared buffer.
bool bPath(EPG_FILES_OBJECT hFiles, EPG_FILE_KIND_ENUM eKind, uint32_t un32Slot, char (&rPath)[ktPathBytes])
{
    const char* pacPath = EPG_FILES_pacPath(hFiles, eKind, un32Slot);
    // A path of exactly ktPathBytes characters is refused as well, since the terminator needs the
    // last byte.
    if (pacPath == nullptr || strlen(pacPath) >= ktPathBytes)
    {
        return false;
    }
    strcpy(rPath, pacPath);
    return true;
}

// Closes an OSAL file when the guard ends.
class FileGuard
{
  public:
    explicit FileGuard(OSAL_FILE_OBJECT hFile) : m_hFile(hFile) {}
    ~FileGuard()
    {
        // A failed open hands the guard a null file, which is not closed.
        if (m_hFile != nullptr)
        {
            OSAL_iFclose(m_hFile);
        }
    }
    // A copy would close the same file a second time.
    FileGuard(const FileGuard&) = delete;
    FileGuard& operator=(const FileGuard&) = delete;
    OSAL_FILE_OBJECT hFile() const { return m_hFile; }

  private:
    OSAL_FILE_OBJECT m_hFile;
};

// Reads the first tBytes of a slot's file. A file shorter than that fails like a missing one, and
// pun8Bytes may then be partly filled.
bool bReadHeader(EPG_FILES_OBJECT hFiles, EPG_FILE_KIND_ENUM eKind, uint32_t un32Slot, uint8_t* pun8Bytes,
                 size_t tBytes)
{
    char acPath[ktPathBytes];
    if (!bPath(hFiles, eKind, un32Slot, acPath))
    {
        return false;
    }
    FileGuard sFile(OSAL_hFopen(acPath, "rb"));
    return sFile.hFile() != nullptr && OSAL_tFread(pun8Bytes, 1, tBytes, sFile.hFile()) == tBytes;
}

// Renames one slot's file to another slot of the same kind. Both paths are copied first because
// the second EPG_FILES_pacPath call overwrites the buffer that held the first.
bool bMove(EPG_FILES_OBJECT hFiles, EPG_FILE_KIND_ENUM eKind, uint32_t un32From, uint32_t un32To)
{
    char acFrom[ktPathBytes];
    char acTo[ktPathBytes];
    return bPath(hFiles, eKind, un32From, acFrom) && bPath(hFiles, eKind, un32To, acTo) &&
           DSUTIL_bMoveFile(acFrom, acTo, TRUE, DSUTIL_MOVE_RENAME) == TRUE;
}

// The reusable replay buffer "EPG:TmpAuPayload".
class ReplayBuffer
{
  public:
    ReplayBuffer() = default;
    ~ReplayBuffer() { OSAL_vMemoryFree(m_pun8Bytes); }
    ReplayBuffer(const ReplayBuffer&) = delete;
    ReplayBuffer& operator=(const ReplayBuffer&) = delete;
    // Gives at least un32Length bytes and never shrinks: lengths 100, 80, 300 allocate 100, reuse
    // it, then allocate 300. Growing drops the old contents and makes earlier pointers invalid.
    uint8_t* pun8Room(uint32_t un32Length)
    {
        if (un32Length > m_un32Size)
        {
            OSAL_vMemoryFree(m_pun8Bytes);
            m_pun8Bytes = static_cast<uint8_t*>(OSAL_pvMemoryAllocate(kacPayloadName, un32Length, 0));
            // A size of 0 after a failed allocation makes the next non-zero request try again
            // instead of returning the missing buffer.
            m_un32Size = m_pun8Bytes != nullptr ? un32Length : 0;
        }
        return m_pun8Bytes;
    }

  private:
    uint8_t* m_pun8Bytes = nullptr;
    uint32_t m_un32Size = 0;
};

// Replays the records of slot i's grid file; the parser's result (0 when every record was taken
// or a short read ended them).
EPG1_RESULT_ENUM eReplaySlot(EPG_SERVICE_STRUCT* psService, EPG_FILES_OBJECT hFiles, uint8_t un8Slot,
                             uint32_t un32Records, ReplayBuffer& rBuffer)
{
    char acPath[ktPathBytes];
    if (!bPath(hFiles, EPG_FILE_GRID_BIN, un8Slot, acPath))
    {
        return EPG1_RESULT_BAD_AU;
    }
    FileGuard sFile(OSAL_hFopen(acPath, "rb"));
    size_t tSize = 0;
    // The size bounds every later read, and the seek puts the file at the first record behind the
    // grid header.
    if (sFile.hFile() == nullptr || OSAL_bFileSystemGetFileSize(sFile.hFile(), &tSize) != TRUE ||
        OSAL_iFseek(sFile.hFile(), static_cast<int32_t>(EPG_GRID_HEADER_BYTES), SEEK_SET) != 0)
    {
        return EPG1_RESULT_BAD_AU;
    }
    // The test keeps the unsigned subtraction from wrapping when the file is shorter than its
    // header.
    size_t tLeft = tSize > EPG_GRID_HEADER_BYTES ? tSize - EPG_GRID_HEADER_BYTES : 0;
    // The header's count is an upper limit; the bytes left in the file can end the loop sooner,
    // and that still counts as a good replay.
    for (uint32_t un32R = 0; un32R < un32Records; ++un32R)
    {
        uint8_t aun8Head[ktRecordHeaderBytes];
        if (tLeft < ktRecordHeaderBytes ||
            OSAL_tFread(aun8Head, 1, sizeof(aun8Head), sFile.hFile()) != sizeof(aun8Head))
        {
            break;
        }
        // tLeft follows the file position: a record of 100 payload bytes takes 8 here and 100
        // after its payload is read, 108 in all.
        tLeft -= ktRecordHeaderBytes;
        const uint32_t un32Index = un32Le32(&aun8Head[0]);
        const uint32_t un32Length = un32Le32(&aun8Head[4]);
        // A length the parser's pool cannot hold, or beyond the file, is a torn record.
        if (un32Length > EPG1_TEMP_POOL_BYTES || un32Length > tLeft)
        {
            break;
        }
        // An empty record still asks for one byte, because a request for 0 on an unused buffer
        // would return null and look like a lack of memory.
        uint8_t* pun8Payload = rBuffer.pun8Room(un32Length == 0 ? 1 : un32Length);
        if (pun8Payload == nullptr || OSAL_tFread(pun8Payload, 1, un32Length, sFile.hFile()) != un32Length)
        {
            break;
        }
        tLeft -= un32Length;
        // The record points into rBuffer, whose bytes the next pass overwrites.
        const EPG1_AU_RECORD_STRUCT sAu = {EPG1_AU_KIND_GRID, un8Slot, un32Index, pun8Payload, un32Length};
        // The parser is given EPG_bLoaderAbort with the service as its argument, so a stop request
        // can end the replay inside an access unit's processing.
        const EPG1_RESULT_ENUM eResult =
            EPG1_eReplayAu(psService->hParser, &sAu, EPG_bLoaderAbort, psService);
        if (eResult != EPG1_RESULT_OK)
        {
            return eResult;
        }
    }
    return EPG1_RESULT_OK;
}

// Step e: 0 when the slot's cache header fits the grid header, else a failure number.
uint32_t un32CheckCache(EPG_FILES_OBJECT hFiles, uint8_t un8Slot, const EPG_GRID_HEADER_STRUCT& rGrid)
{
    uint8_t aun8Bytes[EPG_TEXT_HEADER_BYTES];
    if (!bReadHeader(hFiles, EPG_FILE_CACHE, un8Slot, aun8Bytes, sizeof(aun8Bytes)))
    {
        return kun32CacheUnreadable;
    }
    EPG_TEXT_HEADER_STRUCT sText = {};
    EPG_vGetTextHeader(aun8Bytes, &sText);
    // The day and version tie the texts to the grid they were received with; a zero text value or
    // size marks a header that was not completed.
    const bool bGood = sText.un16Value != 0 && sText.un32Uncompressed != 0 && sText.un32Compressed != 0 &&
                       sText.un16Day == rGrid.un16Day && sText.un8Version == rGrid.un8Version;
    return bGood ? 0 : kun32CacheMismatch;
}

// A replay that failed leaves nothing behind that would fail the next start the same way.
void vRemoveStoredFiles(EPG_FILES_OBJECT hFiles)
{
    constexpr EPG_FILE_KIND_ENUM keKinds[] = {EPG_FILE_GRID_TMP, EPG_FILE_GRID_BIN, EPG_FILE_TEXT_TMP,
                                              EPG_FILE_TEXT_BIN, EPG_FILE_CACHE};
    // Every slot is tried for every kind, whether or not such a file exists, so the result of the
    // removal is not looked at.
    for (EPG_FILE_KIND_ENUM eKind : keKinds)
    {
        for (uint32_t un32Slot = 0; un32Slot < EPG_TEXT_SLOTS; ++un32Slot)
        {
            // The shared path buffer can be used directly here, as the removal is done before the
            // next path is asked for.
            const char* pacPath = EPG_FILES_pacPath(hFiles, eKind, un32Slot);
            if (pacPath != nullptr)
            {
                OSAL_iRemove(pacPath);
            }
        }
    }
    for (EPG_FILE_KIND_ENUM eKind : {EPG_FILE_MIDNIGHT_TMP, EPG_FILE_MIDNIGHT_BIN})
    {
        const char* pacPath = EPG_FILES_pacPath(hFiles, eKind, 0);
        if (pacPath != nullptr)
        {
            OSAL_iRemove(pacPath);
        }
    }
}

// A stop request outranks the replay's own result, so a failed or finished run also reports
// EPG_LOADER_ABORTED once the flag is set. The same happens when the service has no loader,
// because EPG_bLoaderAbort then answers TRUE.
uint32_t un32Ended(EPG_SERVICE_STRUCT* psService, uint32_t un32Result)
{
    return EPG_bLoaderAbort(psService) == TRUE ? EPG_LOADER_ABORTED : un32Result;
}

// Steps 1-6 with the grid locked.
uint32_t un32ReplayLocked(EPG_SERVICE_STRUCT* psService)
{
    EPG_SCHEDULE_GRID_STRUCT* psGrid = psService->psGrid;
    EPG_PROC_DESCRIPTOR_STRUCT* psD = EPG_psDescriptor(psService);
    if (psD == nullptr)
    {
        return un32Ended(psService, EPG_LOADER_FAILED);
    }
    EPG_FILES_OBJECT hFiles = psD->psFiles;
    EPG_SCHEDULE_ROOT_STRUCT* psSchedule = psD->psSchedule;
    // The newest complete texts have to be in the cache files before un32CheckCache reads their
    // headers below.
    EPG_vPromoteTexts(hFiles);
    // Cleared by a slot of another day or version; the schedule can then end as loaded but not as
    // complete.
    bool bConsistent = true;
    // The slot the next good segment goes to. It falls behind un8K when a slot is skipped: with
    // slot 1 missing, slot 2 is moved down to slot 1.
    uint8_t un8Target = 0;
    // The day the next slot has to carry. It starts at slot 0's day and rises by one for each slot
    // taken, so days 100, 101 and 102 load in turn.
    uint64_t un64ExpectedDay = 0;
    ReplayBuffer sBuffer;
    bool bFailed = false;
    for (uint8_t un8K = 0; un8K < psService->un8SegmentCount && !bFailed; ++un8K)
    {
        uint8_t aun8Bytes[EPG_GRID_HEADER_BYTES];
        if (!bReadHeader(hFiles, EPG_FILE_GRID_BIN, un8K, aun8Bytes, sizeof(aun8Bytes)))
        {
            // Without slot 0 there is no first day or version to measure the others by, so nothing
            // is replayed. A later gap merely leaves the schedule short of segments.
            if (un8K == 0)
            {
                break;
            }
            continue;
        }
        EPG_GRID_HEADER_STRUCT sGrid = {};
        EPG_vGetGridHeader(aun8Bytes, &sGrid);
        if (un8K == 0)
        {
            un64ExpectedDay = sGrid.un16Day;
            uint32_t un32Now = 0;
            OSAL_eTimeGet(&un32Now);
            // Days are counted from the clock's zero: day 20000 with 3 segments is past once the
            // clock reaches 20003 days. The sum is 64 bits wide because a high 16-bit day in
            // seconds does not fit 32.
            if ((un64ExpectedDay + psService->un8SegmentCount) * EPG_SECONDS_PER_DAY <= un32Now)
            {
                break; // the stored guide lies wholly in the past
            }
            // Set from slot 0 before the version test below, which measures the later slots
            // against it.
            psSchedule->un32VersionWord = EPG1_un32VersionWord(sGrid.un8Version, sGrid.un16Day);
            EPG_FILES_vResetSchedule(hFiles, sGrid.un16Day, sGrid.un8Version);
        }
        else if (sGrid.un16Day != un64ExpectedDay)
        {
            bConsistent = false;
            continue;
        }
        if (sGrid.un8Version != EPG_un8Version(psSchedule))
        {
            // A slot of another version is still replayed; only the final state is affected.
            bConsistent = false;
        }
        // Grid and cache move together, since the replay and the cache check both work on the
        // target slot.
        if (un8K != un8Target && (!bMove(hFiles, EPG_FILE_GRID_BIN, un8K, un8Target) ||
                                  !bMove(hFiles, EPG_FILE_CACHE, un8K, un8Target)))
        {
            bFailed = true;
            break;
        }
        EPG1_RESULT_ENUM eResult = EPG1_RESULT_OK;
        const uint32_t un32Cache = un32CheckCache(hFiles, un8Target, sGrid);
        if (un32Cache == 0)
        {
            eResult = eReplaySlot(psService, hFiles, un8Target, sGrid.un32Records, sBuffer);
        }
        if (eResult == EPG1_RESULT_ABORTED)
        {
            // An abort drops the schedule being built but, unlike a failure, keeps the stored
            // files for a later replay.
            EPG_vDestroyDescriptor(psGrid, TRUE);
            return EPG_LOADER_ABORTED;
        }
        // A bad cache or a refused record ends the whole replay for the first slot alone; for a
        // later one the loop carries on.
        if ((eResult != EPG1_RESULT_OK || un32Cache != 0) && un8Target == 0)
        {
            bFailed = true;
            break;
        }
        psSchedule->pun32SegmentStates[un8Target] = EPG_SEGMENT_LOADED;
        ++psSchedule->un8Completed;
        ++un64ExpectedDay;
        ++un8Target;
    }
    if (bFailed)
    {
        EPG_vDestroyDescriptor(psGrid, TRUE);
        vRemoveStoredFiles(hFiles);
        return un32Ended(psService, EPG_LOADER_FAILED);
    }
    // Having nothing usable in store is a normal end, not a failure, and no files are removed.
    if (un8Target == 0)
    {
        EPG_vDestroyDescriptor(psGrid, TRUE);
        return un32Ended(psService, EPG_LOADER_FINISHED);
    }
    EPG_bLoadMidnightEvents(psService);
    EPG_vMakeCurrent(psGrid);
    // Only a full and consistent guide switches the parser to its done options; three segments of
    // five, or mixed versions, leave the state at loaded.
    if (un8Target == psSchedule->un8SegmentCount && bConsistent)
    {
        psSchedule->un32State = EPG_SCHEDULE_COMPLETE;
        EPG1_eSetOptions(psService->hParser, EPG_PARSER_DONE_OPTIONS);
    }
    else
    {
        psSchedule->un32State = EPG_SCHEDULE_LOADED;
    }
    // FALSE here, TRUE on the paths above where the schedule was not made current.
    EPG_vDestroyDescriptor(psGrid, FALSE);
    return un32Ended(psService, EPG_LOADER_FINISHED);
}

// The loader's notification: the result becomes the service's private event {1, value}.
void EPG_vLoaderNotify(KRA_OBJECT /*hLoader*/, uint32_t un32Events, void* pvService)
{
    // Success is the default, so a finished replay needs no test. If both other bits are set,
    // failed wins over aborted.
    uint32_t un32Value = EPG_REPLAY_SUCCESS;
    if ((un32Events & EPG_LOADER_FAILED) != 0)
    {
        un32Value = EPG_REPLAY_FAILED;
    }
    else if ((un32Events & EPG_LOADER_ABORTED) != 0)
    {
        un32Value = EPG_REPLAY_ABORTED;
    }
    void* pvArea = nullptr;
    KRAE_EVENT_STRUCT* psEvent = DATA_hAllocateServiceEvent(pvService, &pvArea);
    if (psEvent == nullptr)
    {
        return;
    }
    auto* pun32Area = static_cast<uint32_t*>(pvArea);
    pun32Area[0] = EPG_PRIVATE_REPLAY_DONE;
    pun32Area[1] = un32Value;
    KRAE_bPostEvent(psEvent);
}

void EPG_vLoaderEventHandler(KRA_OBJECT hLoader, KRAE_EVENT_STRUCT* psEvent)
{
    void* pvPayload = nullptr;
    // Acts on the request EPG_bPostReplay sends, whose payload word is 0. Other events return
    // without giving the semaphore.
    if (KRAE_eGetEvent(psEvent, &pvPayload) != kun32ReplayEvent || pvPayload == nullptr ||
        *static_cast<const uint32_t*>(pvPayload) != 0)
    {
        return;
    }
    auto* psLoader = static_cast<EPG_LOADER_STRUCT*>(hLoader);
    auto* psService = static_cast<EPG_SERVICE_STRUCT*>(psLoader->hService);
    // Runs without the loader's lock held across it, so that EPG_vAbortLoader can set the flag
    // from another task meanwhile.
    const uint32_t un32Result = EPG_un32Replay(psService);
    if (KRAO_bLock(psLoader, KRAO_LOCK_WAIT_FOREVER) == TRUE)
    {
        KRAU_un32SetEvents(&psLoader->sNotify, un32Result);
        KRAU_bNotify(&psLoader->sNotify);
        KRAO_vUnlock(psLoader);
    }
    // Given last, and even when the lock failed: EPG_vDestroyLoader waits for it and then destroys
    // the notification used just above.
    OSAL_eSemGive(psLoader->hReplayDone);
}

} // namespace

uint32_t EPG_un32Replay(EPG_SERVICE_STRUCT* psService)
{
    // Held for the whole replay and released on return. The loader's lock is taken inside it by
    // the abort checks, so code holding the loader's lock must not wait for the grid's.
    EpgGridLock sLock(psService->psGrid);
    if (!sLock.bHeld())
    {
        return un32Ended(psService, EPG_LOADER_FAILED);
    }
    return un32ReplayLocked(psService);
}

BOOLEAN EPG_bLoaderAbort(void* pvService)
{
    EPG_LOADER_STRUCT* psLoader = static_cast<EPG_SERVICE_STRUCT*>(pvService)->psLoader;
    if (psLoader == nullptr || KRAO_bLock(psLoader, KRAO_LOCK_WAIT_FOREVER) != TRUE)
    {
        // With no loader, or one that can't be locked, the answer is to stop.
        return TRUE;
    }
    const BOOLEAN bAbort = psLoader->un8Abort == 1 ? TRUE : FALSE;
    KRAO_vUnlock(psLoader);
    return bAbort;
}

namespace
{

// Without a loader this does nothing. The flag keeps its value until the next call, so an abort
// also stops a later replay unless it is cleared first.
void vSetAbort(EPG_SERVICE_STRUCT* psService, uint8_t un8Abort)
{
    EPG_LOADER_STRUCT* psLoader = psService->psLoader;
    if (psLoader != nullptr && KRAO_bLock(psLoader, KRAO_LOCK_WAIT_FOREVER) == TRUE)
    {
        psLoader->un8Abort = un8Abort;
        KRAO_vUnlock(psLoader);
    }
}

} // namespace

// Returns without waiting; the replay ends when it next checks the flag.
void EPG_vAbortLoader(EPG_SERVICE_STRUCT* psService)
{
    vSetAbort(psService, 1);
}

void EPG_vClearLoaderAbort(EPG_SERVICE_STRUCT* psService)
{
    vSetAbort(psService, 0);
}

BOOLEAN EPG_bCreateLoader(EPG_SERVICE_STRUCT* psService)
{
    if (psService->psLoader != nullptr)
    {
        return FALSE;
    }
    // Made locked by this task; the install hands that level to the loader's task.
    auto* psLoader = static_cast<EPG_LOADER_STRUCT*>(
        KRAO_hCreate(kacLoaderName, sizeof(EPG_LOADER_STRUCT), nullptr, KRAO_OWN_LOCK));
    if (psLoader == nullptr)
    {
        return FALSE;
    }
    psLoader->hService = psService;
    if (OSAL_eSemCreate(&psLoader->hReplayDone, kacDoneName, 0, 1, 0) != OSAL_SUCCESS)
    {
        // Each failure path undoes the steps before it and releases the creation lock before
        // destroying the object.
        KRAO_vUnlock(psLoader);
        KRAO_vDestroy(psLoader);
        return FALSE;
    }
    if (KRAU_bInitialize(&psLoader->sNotify, psLoader, 0, EPG_LOADER_NOTIFY_MASK, EPG_vLoaderNotify,
                         psService) != TRUE)
    {
        KRAU_vDestroy(&psLoader->sNotify);
        OSAL_eSemDelete(psLoader->hReplayDone);
        KRAO_vUnlock(psLoader);
        KRAO_vDestroy(psLoader);
        return FALSE;
    }
    psLoader->hTask = KRAT_hInstall(psLoader, &ksTask, EPG_vLoaderEventHandler, &psLoader->hHandler);
    if (psLoader->hTask == nullptr)
    {
        KRAU_vDestroy(&psLoader->sNotify);
        OSAL_eSemDelete(psLoader->hReplayDone);
        KRAO_vUnlock(psLoader);
        KRAO_vDestroy(psLoader);
        return FALSE;
    }
    // Stored last, so the service never points at a half-made loader and a failed creation can be
    // tried again.
    psService->psLoader = psLoader;
    return TRUE;
}

BOOLEAN EPG_bPostReplay(EPG_SERVICE_STRUCT* psService)
{
    EPG_LOADER_STRUCT* psLoader = psService->psLoader;
    if (psLoader == nullptr)
    {
        return FALSE;
    }
    void* pvPayload = nullptr;
    KRAE_EVENT_STRUCT* psEvent = KRAE_hAllocateEvent(psLoader->hHandler, kun32ReplayEvent, &pvPayload, 0);
    if (psEvent == nullptr || pvPayload == nullptr)
    {
        return FALSE;
    }
    *static_cast<uint32_t*>(pvPayload) = 0;
    if (KRAE_bPostEvent(psEvent) != TRUE)
    {
        return FALSE;
    }
    // Set only once the event is accepted. EPG_vDestroyLoader waits without limit when it is set,
    // and a request that was never queued would never give the semaphore.
    psLoader->un8ReplayPosted = 1;
    return TRUE;
}

void EPG_vDestroyLoader(EPG_SERVICE_STRUCT* psService)
{
    EPG_LOADER_STRUCT* psLoader = psService->psLoader;
    if (psLoader == nullptr)
    {
        return;
    }
    // A replay still running is asked to stop and awaited: it works on the grid and the parser
    // the caller is about to destroy.
    EPG_vAbortLoader(psService);
    if (psLoader->un8ReplayPosted == 1)
    {
        // A queued replay needs the grid's lock before it can end, so the caller should not hold
        // that lock here.
        OSAL_eSemTake(psLoader->hReplayDone, OSAL_OBJ_TIMEOUT_INFINITE);
        psLoader->un8ReplayPosted = 0;
    }
    if (KRAO_bLock(psLoader, KRAO_LOCK_WAIT_FOREVER) == TRUE)
    {
        KRAU_vDestroy(&psLoader->sNotify);
        OSAL_eSemDelete(psLoader->hReplayDone);
        psLoader->hReplayDone = nullptr;
        KRAO_vUnlock(psLoader);
    }
    // Cleared before the uninstall, so later abort checks find no loader; the local pointer serves
    // the last step.
    psService->psLoader = nullptr;
    // The task destroys its handler, itself and the loader when it ends.
    KRAT_vUninstall(psLoader->hTask);
}
