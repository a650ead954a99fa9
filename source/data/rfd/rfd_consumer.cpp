/*
 * Moves a finished file of a client's file set from its process directory into the consumer
 * directory and passes it on to the application. An item there is a five-digit id with a data
 * file, a description and two kinds of marker. The markers are written and removed in a fixed
 * order, so that the cleanup can tell from the files alone how far an interrupted move got. The
 * cleanup discards half-moved items and records an unfinished handover in the consumer structure;
 * the wait and the callback transfer act on that record, so the cleanup has to run before them.
 * File-set state shared with the client's other tasks is used under the collect mutex.
 */
#include "data/rfd/rfd_consumer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "data/rfd/rfd_assembly.h"
#include "data/rfd/rfd_processor.h"
#include "data/rfd/rfd_storage.h"
#include "osal/os/posix/port/os_syscalls.h"
#include "osal/osal_fs.h"

namespace
{

// vDeleteItem deletes in this order. With the description first and the TIP marker last, a
// deletion that is cut short leaves files which the next cleanup still finds invalid.
constexpr const char* kapacItemExtensions[] = {RFD_CONSUMER_INF, RFD_CONSUMER_DAT, RFD_CONSUMER_HIP,
                                               RFD_CONSUMER_TIP};

bool bValid(RFD_CONSUMER_HANDLE hConsumer)
{
    return hConsumer != nullptr && hConsumer->psClient != nullptr && hConsumer->psConsumer != nullptr;
}

// "<directory>/<id><extension>". 0; 27.
RFD_STATUS eItemPath(char acPath[RFD_PATH_BYTES], const char* pacDirectory, uint16_t un16Id,
                     const char* pacExt)
{
    // Zero padding keeps the name at the fixed length that RFD_ConsumerItemId demands: id 42 gives
    // 00042 and the largest id, 65535, just fills the five digits.
    return RFD_FormatString(acPath, RFD_PATH_BYTES, "%s%s%05d%s", pacDirectory, "/", static_cast<int>(un16Id),
                            pacExt);
}

bool bItemExists(const char* pacDirectory, uint16_t un16Id, const char* pacExt)
{
    char acPath[RFD_PATH_BYTES];
    // A path that does not fit the buffer counts as a missing file.
    return eItemPath(acPath, pacDirectory, un16Id, pacExt) == RFD_STATUS_OK && RFD_IsFile(acPath) == TRUE;
}

// The directory's entry names (without "." and ".."), sorted so that what depends on the order
// is the same on every host. false when it cannot be listed.
bool bListSorted(const char* pacDirectory, std::vector<std::string>& rvNames)
{
    rvNames.clear();
    OSAL_LL_OBJECT hItems = nullptr;
    const OSAL_RETURN_CODE_ENUM eResult =
        OSAL_eFileSystemGetDirItems(&hItems, pacDirectory, nullptr, nullptr);
    // An empty directory is a success with no names, not a listing failure.
    if (eResult == OSAL_NO_OBJECTS)
    {
        return true;
    }
    if (eResult != OSAL_SUCCESS)
    {
        return false;
    }
    void* pvName = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(hItems, &pvName); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvName))
    {
        const char* pacName = static_cast<const char*>(pvName);
        if (pacName != nullptr && RFD_IsDotOrDotDot(pacName) == FALSE)
        {
            // The name is copied because the list that holds it is released before the function
            // returns.
            rvNames.emplace_back(pacName);
        }
    }
    (void)OSAL_eFileSystemReleaseDirItems(hItems);
    std::sort(rvNames.begin(), rvNames.end());
    return true;
}

// A real directory, never what a link names.
bool bIsRealDirectory(const char* pacPath)
{
    struct stat sStat = {};
    // lstat looks at the link itself, so a link to a directory gives false. A missing path or a
    // failed call gives false as well.
    return OS_SYS(lstat)(pacPath, &sStat) == 0 && S_ISDIR(sStat.st_mode);
}

// For deletions, where a lost flush only leaves work for a later cleanup. Steps that the recovery
// order depends on use RFD_FlushFile and check its status.
void vFlushDirectory(const char* pacDirectory)
{
    RFD_FlushFileQuiet(pacDirectory);
}

// Creates an empty file and makes it and its directory durable. 0; 27; 28; 78.
RFD_STATUS eCreateMarker(const char* pacDirectory, const char* pacPath)
{
    RFD_STATUS eStatus = RFD_CreateEmptyFile(pacPath);
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_FlushFile(pacPath);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        // Flushing a file does not cover its name in the directory. Without this step a power loss
        // could drop the marker although its creation was reported as done.
        eStatus = RFD_FlushFile(pacDirectory);
    }
    return eStatus;
}

// Holds a client's collect mutex for a scope.
class COLLECT_LOCK
{
  public:
    // Waits without a time limit. A failed acquire is only recorded, so the user of the lock must
    // check eStatus() before touching shared state.
    explicit COLLECT_LOCK(RFD_CLIENT_STRUCT* psClient)
        : m_psClient(psClient), m_eStatus(RFD_AcquireMutex(psClient->hCollectMutex, RFD_WAIT_FOREVER))
    {
    }
    // Releases only what was acquired; after a failed acquire there is nothing to give back.
    ~COLLECT_LOCK()
    {
        if (m_eStatus == RFD_STATUS_OK)
        {
            (void)RFD_ReleaseMutex(m_psClient->hCollectMutex);
        }
    }
    // A copy would release the same mutex a second time.
    COLLECT_LOCK(const COLLECT_LOCK&) = delete;
    COLLECT_LOCK& operator=(const COLLECT_LOCK&) = delete;
    RFD_STATUS eStatus() const { return m_eStatus; }

  private:
    RFD_CLIENT_STRUCT* m_psClient;
    RFD_STATUS m_eStatus;
};

// Least significant byte first: 10 27 00 00 (hex) gives 0x2710, which is 10000. The casts come
// before the shifts because a byte would otherwise be promoted to a signed int, and shifting a
// large byte by 24 would reach the sign bit.
uint32_t un32Le(const uint8_t* pun8)
{
    return static_cast<uint32_t>(pun8[0]) | static_cast<uint32_t>(pun8[1]) << 8 |
           static_cast<uint32_t>(pun8[2]) << 16 | static_cast<uint32_t>(pun8[3]) << 24;
}

// The inverse of un32Le. It shifts the value instead of copying its memory, so the stored form
// does not depend on the host's byte order.
void vPutLe(uint8_t* pun8, uint32_t un32)
{
    for (int i = 0; i < 4; ++i)
    {
        pun8[i] = static_cast<uint8_t>(un32 >> (8 * i));
    }
}

// Steps 2 to 8 of the transfer, under the collect mutex; the item's files are left as the
// failing step left them (the next cleanup and the processor's open repair them).
RFD_STATUS eMoveIn(RFD_CONSUMER_HANDLE hConsumer, BOOLEAN bHandOver, uint16_t* pun16Id,
                   RFD_CONSUMER_FILE_INFO_STRUCT* psInfo)
{
    RFD_CLIENT_STRUCT* psClient = hConsumer->psClient;
    const char* pacDir = hConsumer->psConsumer->acDirectory;
    // The item is named after the first file of the set, so a later set with the same file id
    // replaces the item of that name.
    const uint16_t un16Id = psClient->sFsetInfo.asFiles[0].un16FileId;
    char acP0[RFD_PATH_BYTES];
    char acTip[RFD_PATH_BYTES];
    char acDat[RFD_PATH_BYTES];
    char acInf[RFD_PATH_BYTES];
    char acHip[RFD_PATH_BYTES];
    RFD_PATH_BUFFER sDecomp;
    // The paths are built before anything on disk changes; one that is too long ends the move with
    // nothing touched.
    RFD_STATUS eStatus = RFD_FragmentProcessDirectory(psClient, 0, acP0);
    for (const auto& [pacOut, pacExt] : {std::pair<char*, const char*>{acTip, RFD_CONSUMER_TIP},
                                         {acDat, RFD_CONSUMER_DAT},
                                         {acInf, RFD_CONSUMER_INF},
                                         {acHip, RFD_CONSUMER_HIP}})
    {
        if (eStatus == RFD_STATUS_OK)
        {
            eStatus = eItemPath(pacOut, pacDir, un16Id, pacExt);
        }
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = sDecomp.eCompose(acP0, RFD_DECOMP_FILE);
    }
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    // Opened before the file leaves the process directory and completed only after the new state
    // is stored. A failure in between returns with the transaction still open.
    eStatus = RFD_StorageTransactionStart(acP0);
    if (eStatus == RFD_STATUS_OK)
    {
        // The marker must be on disk before the data move. As long as it exists the cleanup throws
        // the item away, so a half-finished move cannot pass for a complete one.
        eStatus = eCreateMarker(pacDir, acTip);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        (void)RFD_DeleteFile(acDat);
        // Data of an earlier item with this id were deleted just before. That result is ignored
        // because there may be none; the rename alone decides whether the step worked.
        eStatus = OSAL_iRename(sDecomp.pacGet(), acDat) == 0 ? RFD_STATUS_OK : RFD_CONSUMER_RENAME_FAILED;
    }
    // The moved data are made durable under their new name before the description vouches
    // for them.
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_FlushFile(acDat);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_FlushFile(pacDir);
    }
    RFD_CONSUMER_FILE_INFO_STRUCT sInfo = {};
    if (eStatus == RFD_STATUS_OK)
    {
        // The size is measured on the moved file, not taken from the file-set metadata.
        // RFD_ConsumerReadItemInfo later compares it with the data file again.
        eStatus = RFD_GetFileSize(acDat, &sInfo.un32Size);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        sInfo.un32LifeTime = psClient->sFsetInfo.un32LifeTime;
        (void)RFD_FormatString(sInfo.acName, sizeof sInfo.acName, "%.*s",
                               static_cast<int>(RFD_CONSUMER_NAME_FIELD), psClient->sFsetInfo.acName);
        uint8_t aun8Info[RFD_CONSUMER_INFO_BYTES];
        RFD_ConsumerEncodeInfo(&sInfo, aun8Info);
        eStatus = RFD_WriteFile(acInf, aun8Info, sizeof aun8Info);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_FlushFile(acInf);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_FlushFile(pacDir);
    }
    if (eStatus == RFD_STATUS_OK && bHandOver == TRUE)
    {
        // Created while the TIP marker still exists, so there is no moment at which the item looks
        // complete but the pending handover is unrecorded. A restart between the two steps finds
        // both markers and discards the item.
        eStatus = eCreateMarker(pacDir, acHip);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        // This deletion completes the item: from here on the cleanup keeps it. It therefore comes
        // after the data, the description and any HIP marker have been flushed.
        eStatus = RFD_DeleteFile(acTip) == TRUE ? RFD_FlushFile(pacDir) : RFD_STATUS_OPEN_FAILED;
    }
    if (eStatus == RFD_STATUS_OK)
    {
        // The fragment counts as handed over only once the item stands without its TIP marker. An
        // interruption before this point leaves the stored process state as it was.
        psClient->apsProcessInfo[0]->un32State = RFD_PROCESS_STATE_HANDED_OVER;
        eStatus = RFD_WriteProcessState(acP0, RFD_PROCESS_STATE_HANDED_OVER);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_StorageTransactionComplete(acP0, TRUE, TRUE);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        // The backup is refreshed last, so that it is taken from a directory whose transaction is
        // complete.
        eStatus = RFD_BackupDirectoryContents(acP0);
    }
    // The outputs are written only when each step has succeeded.
    if (eStatus == RFD_STATUS_OK)
    {
        *pun16Id = un16Id;
        *psInfo = sInfo;
    }
    return eStatus;
}

// What the cleanup does with one entry.
enum class ENTRY
{
    KEEP,    // leave it and go on
    DELETED, // something was deleted: list again
};

// Deletes an invalid item's files (the entry found when none of them went). Counts deletions.
void vDeleteItem(const char* pacDir, uint16_t un16Id, const char* pacEntry, uint32_t& run32Deleted)
{
    (void)RFD_DebugPrint("Found Invalid Consumer Item file, ID: %d, cleaning up corresponding files\n",
                         static_cast<int>(un16Id));
    bool bAny = false;
    for (const char* pacExt : kapacItemExtensions)
    {
        char acPath[RFD_PATH_BYTES];
        if (eItemPath(acPath, pacDir, un16Id, pacExt) == RFD_STATUS_OK && RFD_IsFile(acPath) == TRUE &&
            RFD_DeleteFile(acPath) == TRUE)
        {
            bAny = true;
            ++run32Deleted;
            // Flushing after each file keeps the order of deletions on disk the same as in the
            // table.
            vFlushDirectory(pacDir);
        }
    }
    // No file of the item could be deleted, for instance because the entry is a dangling link. The
    // entry itself is then removed, or the next listing would meet it again.
    if (!bAny)
    {
        (void)RFD_DeleteFile(pacEntry);
        // Counted even if the deletion failed, so that an entry which cannot be removed uses up
        // the cleanup limit instead of keeping the loop running.
        ++run32Deleted;
        vFlushDirectory(pacDir);
    }
}

} // namespace

// Checks the length and the five leading digits, not the extension; the cleanup tests that
// separately. A null pointer or a name of another form gives -1.
int32_t RFD_ConsumerItemId(const char* pacName)
{
    if (pacName == nullptr || std::strlen(pacName) != RFD_CONSUMER_ITEM_NAME_CHARS)
    {
        return -1;
    }
    int32_t n32Id = 0;
    for (size_t i = 0; i < 5; ++i)
    {
        if (pacName[i] < '0' || pacName[i] > '9')
        {
            return -1;
        }
        // Builds the number from the left: the digits 00042 give 0, 0, 0, 4 and then 4 * 10 + 2 =
        // 42.
        n32Id = n32Id * 10 + (pacName[i] - '0');
    }
    // Five digits can name more than a FileId holds; such a name is no item of ours.
    return n32Id <= 0xFFFF ? n32Id : -1;
}

// Layout: size in bytes 0 to 3, lifetime in bytes 4 to 7, name from byte 8. RFD_ConsumerDecodeInfo
// reads the same offsets, so the two must change together.
void RFD_ConsumerEncodeInfo(const RFD_CONSUMER_FILE_INFO_STRUCT* psInfo,
                            uint8_t aun8Out[RFD_CONSUMER_INFO_BYTES])
{
    // Callers may pass an uninitialised buffer. Clearing it keeps stray memory out of the file and
    // supplies the zero that ends a name shorter than its field.
    std::memset(aun8Out, 0, RFD_CONSUMER_INFO_BYTES);
    vPutLe(aun8Out, psInfo->un32Size);
    vPutLe(aun8Out + 4, psInfo->un32LifeTime);
    std::memcpy(aun8Out + 8, psInfo->acName, strnlen(psInfo->acName, RFD_CONSUMER_NAME_FIELD));
}

RFD_STATUS RFD_ConsumerDecodeInfo(const uint8_t* pun8Bytes, size_t tLength,
                                  RFD_CONSUMER_FILE_INFO_STRUCT* psInfo)
{
    // A wrong length is reported with the same status as a null argument.
    if (pun8Bytes == nullptr || psInfo == nullptr || tLength != RFD_CONSUMER_INFO_BYTES)
    {
        return RFDR_STATUS_NULL_ARGUMENT;
    }
    *psInfo = {};
    psInfo->un32Size = un32Le(pun8Bytes);
    psInfo->un32LifeTime = un32Le(pun8Bytes + 4);
    const char* pacName = reinterpret_cast<const char*>(pun8Bytes + 8);
    const size_t tName = strnlen(pacName, RFD_CONSUMER_NAME_FIELD);
    // The terminator is not copied; it comes from the structure having been cleared above.
    std::memcpy(psInfo->acName, pacName, tName);
    // A name field without a zero byte is refused. The structure is already filled by then, so
    // callers must go by the status.
    return tName < RFD_CONSUMER_NAME_FIELD ? RFD_STATUS_OK : RFD_CONSUMER_NAME_TOO_LONG;
}

RFD_STATUS RFD_ConsumerReadItemInfo(const char* pacDirectory, uint16_t un16FileId,
                                    RFD_CONSUMER_FILE_INFO_STRUCT* psInfo)
{
    if (pacDirectory == nullptr || psInfo == nullptr)
    {
        return RFDR_STATUS_NULL_ARGUMENT;
    }
    char acPath[RFD_PATH_BYTES];
    RFD_STATUS eStatus = eItemPath(acPath, pacDirectory, un16FileId, RFD_CONSUMER_INF);
    uint8_t aun8Info[RFD_CONSUMER_INFO_BYTES] = {};
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_ReadFile(acPath, aun8Info, sizeof aun8Info, nullptr, TRUE);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_ConsumerDecodeInfo(aun8Info, sizeof aun8Info, psInfo);
    }
    // An item of size zero is invalid, even if an empty data file would match it.
    if (eStatus == RFD_STATUS_OK && psInfo->un32Size == 0)
    {
        eStatus = RFD_CONSUMER_INFO_INVALID;
    }
    uint32_t un32Size = 0;
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = eItemPath(acPath, pacDirectory, un16FileId, RFD_CONSUMER_DAT);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_GetFileSize(acPath, &un32Size);
    }
    // The description must agree with the data on disk: a description of 5000 bytes beside a data
    // file of 4096 makes the item invalid.
    if (eStatus == RFD_STATUS_OK && un32Size != psInfo->un32Size)
    {
        eStatus = RFD_CONSUMER_INFO_INVALID;
    }
    return eStatus;
}

RFD_STATUS RFD_ConsumerCleanupStorage(RFD_CONSUMER_HANDLE hConsumer)
{
    if (!bValid(hConsumer))
    {
        return RFDR_STATUS_NULL_ARGUMENT;
    }
    RFD_CONSUMER_STRUCT* psConsumer = hConsumer->psConsumer;
    const char* pacDir = psConsumer->acDirectory;
    // Cleared first, so that a cleanup which fails leaves no handover from an earlier run to be
    // acted on.
    psConsumer->un8UnfinishedTransfer = 0;
    psConsumer->un16UnfinishedFileId = 0;
    RFD_STATUS eStatus = RFD_STATUS_OK;
    if (!bIsRealDirectory(pacDir))
    {
        (void)RFD_DebugPrint("directory Not found, Creating: %s \n", pacDir);
        // A link or file in its place goes first; a link is never followed.
        (void)RFD_DeleteFile(pacDir);
        if (RFD_CreateDirectory(pacDir) != 0)
        {
            eStatus = RFD_CONSUMER_MKDIR_FAILED;
            (void)RFD_DebugPrint("RFD_ConsumerCleanupStorage() reports error, status (%d)\n",
                                 static_cast<int>(eStatus));
            return eStatus;
        }
    }
    bool bReset = false;
    bool bUnfinished = false;
    uint16_t un16Unfinished = 0;
    uint32_t un32Deleted = 0;
    std::vector<std::string> vNames;
    bool bRelist = true;
    // One deletion can remove several of the listed names, so each one leads to a new listing. The
    // scan ends with a pass that deletes nothing; the limit bounds it when entries keep failing to
    // go.
    while (bRelist && un32Deleted < RFD_CONSUMER_CLEANUP_LIMIT)
    {
        bRelist = false;
        // What an earlier pass saw may have been deleted since, so both findings start afresh with
        // each listing.
        bReset = false;
        bUnfinished = false;
        if (!bListSorted(pacDir, vNames))
        {
            eStatus = RFD_CONSUMER_LIST_FAILED;
            break;
        }
        for (const std::string& sName : vNames)
        {
            char acEntry[RFD_PATH_BYTES];
            if (RFD_FormatString(acEntry, sizeof acEntry, "%s/%s", pacDir, sName.c_str()) != RFD_STATUS_OK)
            {
                eStatus = RFD_CONSUMER_NO_MEMORY;
                break;
            }
            ENTRY eEntry = ENTRY::KEEP;
            const int32_t n32Id = RFD_ConsumerItemId(sName.c_str());
            // The 0 for a name that is no item is just a filler; those names are handled before
            // the id is used.
            const uint16_t un16Id = static_cast<uint16_t>(n32Id < 0 ? 0 : n32Id);
            const char* pacExt = sName.c_str() + (sName.size() > 4 ? sName.size() - 4 : 0);
            // Tested before the name, so a directory is removed even if it is named like an item
            // or the reset request.
            if (bIsRealDirectory(acEntry))
            {
                (void)RFD_DeleteDirectory(acEntry);
                (void)RFD_DebugPrint("Deleted Directory: %s\n", acEntry);
                ++un32Deleted;
                eEntry = ENTRY::DELETED;
            }
            else if (sName == RFD_RESET_REQUEST_FILE)
            {
                bReset = true;
            }
            else if (n32Id < 0)
            {
                (void)RFD_DeleteFile(acEntry);
                // A file whose name is neither an item's nor the reset request does not survive a
                // cleanup, so nothing else can be kept in this directory.
                ++un32Deleted;
                eEntry = ENTRY::DELETED;
            }
            else
            {
                bool bInvalid = false;
                if (std::strcmp(pacExt, RFD_CONSUMER_DAT) == 0)
                {
                    // Data without a description come from a move that stopped before the
                    // description was written, or from a deletion that was cut short.
                    bInvalid = !bItemExists(pacDir, un16Id, RFD_CONSUMER_INF);
                }
                else if (std::strcmp(pacExt, RFD_CONSUMER_INF) == 0)
                {
                    bInvalid = !bItemExists(pacDir, un16Id, RFD_CONSUMER_DAT);
                }
                else if (std::strcmp(pacExt, RFD_CONSUMER_TIP) == 0)
                {
                    // eMoveIn removes this marker only after data and description are durable. If
                    // it is still here the move did not finish, and the data go with it however
                    // complete they look.
                    bInvalid = true;
                }
                else if (std::strcmp(pacExt, RFD_CONSUMER_HIP) == 0)
                {
                    RFD_CONSUMER_FILE_INFO_STRUCT sInfo;
                    // A handover can be repeated only if the move was completed, hence no TIP
                    // marker, and if the description and the data still agree.
                    bInvalid = bItemExists(pacDir, un16Id, RFD_CONSUMER_TIP) ||
                               RFD_ConsumerReadItemInfo(pacDir, un16Id, &sInfo) != RFD_STATUS_OK;
                    if (!bInvalid)
                    {
                        (void)RFD_DebugPrint("Found unfinished File Transfer (Ownership Handover), ID: %d.\n",
                                             static_cast<int>(un16Id));
                        bUnfinished = true;
                        // The item is kept. If several are pending, the last in sorted order wins:
                        // of 00007 and 00012, id 12 is remembered.
                        un16Unfinished = un16Id;
                    }
                }
                else
                {
                    (void)RFD_DeleteFile(acEntry);
                    // The name has an item's length and digits but none of the four extensions, so
                    // only this entry is deleted and not the item with that id.
                    ++un32Deleted;
                    eEntry = ENTRY::DELETED;
                }
                if (bInvalid)
                {
                    vDeleteItem(pacDir, un16Id, acEntry, un32Deleted);
                    eEntry = ENTRY::DELETED;
                }
            }
            if (eEntry == ENTRY::DELETED)
            {
                bRelist = true;
                // The list of names is out of date after a deletion, so the rest of it is not
                // used.
                break;
            }
        }
        // The break after a failed path left only the inner loop; this one ends the outer loop
        // too.
        if (eStatus != RFD_STATUS_OK)
        {
            break;
        }
    }
    if (eStatus != RFD_STATUS_OK)
    {
        (void)RFD_DebugPrint("RFD_ConsumerCleanupStorage() reports error, status (%d)\n",
                             static_cast<int>(eStatus));
        return eStatus;
    }
    if (bUnfinished)
    {
        psConsumer->un8UnfinishedTransfer = 1;
        psConsumer->un16UnfinishedFileId = un16Unfinished;
    }
    // The file outlives a restart but the flag in memory does not, so the request is made again.
    // The called function takes the collect mutex, which the cleanup does not hold.
    if (bReset)
    {
        eStatus = RFD_ConsumerResetFileCollectionRequest(hConsumer);
    }
    return eStatus;
}

RFD_STATUS RFD_ConsumerWaitForNewFileEvent(RFD_CONSUMER_HANDLE hConsumer, int32_t n32TimeoutMs)
{
    if (!bValid(hConsumer))
    {
        return RFDR_STATUS_NULL_ARGUMENT;
    }
    RFD_CONSUMER_STRUCT* psConsumer = hConsumer->psConsumer;
    // Returns at once without consuming the event, so a new file set signalled meanwhile is not
    // lost. The flag stays set until RFD_ConsumerTransferNewFileExt clears it, and until then
    // further waits return at once too.
    if (psConsumer->un8UnfinishedTransfer != 0)
    {
        (void)RFD_DebugPrint(
            "RFDR Consumer: RFD_ConsumerWaitForNewFileEvent() An unfinished File Transfer has "
            "been flagged, ID: %d. Signal that file is ready, clientIdNo %d\n",
            static_cast<int>(psConsumer->un16UnfinishedFileId),
            static_cast<int>(psConsumer->un32ClientIndex));
        return RFD_STATUS_OK;
    }
    return RFD_WaitForEvent(psConsumer->hFileSetReadyEvent, n32TimeoutMs);
}

RFD_STATUS RFD_ConsumerTransferNewFileBegin(RFD_CONSUMER_HANDLE hConsumer, BOOLEAN* pbStarted,
                                            uint16_t* pun16FileId, RFD_CONSUMER_FILE_INFO_STRUCT* psInfo,
                                            BOOLEAN bHandOver)
{
    if (!bValid(hConsumer) || pbStarted == nullptr || pun16FileId == nullptr)
    {
        return RFDR_STATUS_NULL_ARGUMENT;
    }
    *pbStarted = FALSE;
    *pun16FileId = 0;
    if (psInfo != nullptr)
    {
        *psInfo = {};
    }
    RFD_CLIENT_STRUCT* psClient = hConsumer->psClient;
    // Held for the whole move, flushes included, so that other holders of the mutex do not see the
    // file set half moved.
    COLLECT_LOCK sLock(psClient);
    if (sLock.eStatus() != RFD_STATUS_OK)
    {
        return sLock.eStatus();
    }
    // Success with *pbStarted still FALSE means there is nothing to move, so callers must check
    // both.
    if (RFD_IsFileSetDecompressComplete(psClient) != TRUE)
    {
        return RFD_STATUS_OK;
    }
    // Filled through locals, so that the caller's outputs keep their zero values when the move
    // fails.
    RFD_CONSUMER_FILE_INFO_STRUCT sInfo = {};
    uint16_t un16Id = 0;
    const RFD_STATUS eStatus = eMoveIn(hConsumer, bHandOver, &un16Id, &sInfo);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    *pbStarted = TRUE;
    *pun16FileId = un16Id;
    if (psInfo != nullptr)
    {
        *psInfo = sInfo;
    }
    return RFD_STATUS_OK;
}

RFD_STATUS RFD_ConsumerTransferNewFile(RFD_CONSUMER_HANDLE hConsumer, BOOLEAN* pbStarted, char* pacPath,
                                       size_t tPathBytes, RFD_CONSUMER_FILE_INFO_STRUCT* psInfo)
{
    if (!bValid(hConsumer) || pbStarted == nullptr)
    {
        return RFDR_STATUS_NULL_ARGUMENT;
    }
    *pbStarted = FALSE;
    // The path is known before anything moves: refuse a buffer it would not fit, rather than
    // hand over a moved file under a cut name.
    if (pacPath != nullptr &&
        tPathBytes < std::strlen(hConsumer->psConsumer->acDirectory) + 1 + RFD_CONSUMER_ITEM_NAME_CHARS + 1)
    {
        // The buffer needs the directory's length, one byte for the slash, the item name and one
        // for the terminating zero. Nothing has moved yet, so the caller can repeat the call with
        // a larger buffer.
        return RFD_CONSUMER_NAME_TOO_LONG;
    }
    uint16_t un16Id = 0;
    // Without a handover no HIP marker is written, so a restart does not offer this file again.
    const RFD_STATUS eStatus = RFD_ConsumerTransferNewFileBegin(hConsumer, pbStarted, &un16Id, psInfo, FALSE);
    if (eStatus == RFD_STATUS_OK && *pbStarted == TRUE && pacPath != nullptr)
    {
        // eItemPath limits the output to RFD_PATH_BYTES and does not know tPathBytes. The size
        // check at the top is what keeps it inside a smaller buffer.
        return eItemPath(pacPath, hConsumer->psConsumer->acDirectory, un16Id, RFD_CONSUMER_DAT) ==
                       RFD_STATUS_OK
                   ? RFD_STATUS_OK
                   : RFD_CONSUMER_NAME_TOO_LONG;
    }
    return eStatus;
}

RFD_STATUS RFD_ConsumerTransferNewFileExt(RFD_CONSUMER_HANDLE hConsumer,
                                          RFD_CONSUMER_TRANSFER_CALLBACK bCallback, void* pvArg)
{
    if (!bValid(hConsumer) || bCallback == nullptr)
    {
        return RFDR_STATUS_NULL_ARGUMENT;
    }
    RFD_CONSUMER_STRUCT* psConsumer = hConsumer->psConsumer;
    RFD_CONSUMER_FILE_INFO_STRUCT sInfo = {};
    uint16_t un16Id = 0;
    RFD_STATUS eStatus = RFD_STATUS_OK;
    // An unfinished handover goes first; a new file set then waits for the next call.
    if (psConsumer->un8UnfinishedTransfer == 0)
    {
        BOOLEAN bStarted = FALSE;
        eStatus = RFD_ConsumerTransferNewFileBegin(hConsumer, &bStarted, &un16Id, &sInfo, TRUE);
        // Covers both a failed move and no file being ready; in the second case the status
        // returned is 0.
        if (bStarted != TRUE)
        {
            return eStatus;
        }
    }
    else
    {
        un16Id = psConsumer->un16UnfinishedFileId;
        (void)RFD_DebugPrint(
            "RFDR Consumer: RFD_ConsumerTransferNewFileExt(): An unfinished File Transfer has "
            "been flagged, ID: %d. Setup to re-transfer file, clientIdNo %d\n",
            static_cast<int>(un16Id), static_cast<int>(psConsumer->un32ClientIndex));
        // Cleared before the item is read. If it turns out to be invalid, the next wait blocks on
        // the event as usual instead of reporting the same item again.
        psConsumer->un8UnfinishedTransfer = 0;
        psConsumer->un16UnfinishedFileId = 0;
        eStatus = RFD_ConsumerReadItemInfo(psConsumer->acDirectory, un16Id, &sInfo);
        if (eStatus != RFD_STATUS_OK)
        {
            return eStatus;
        }
    }
    char acDat[RFD_PATH_BYTES];
    char acHip[RFD_PATH_BYTES];
    // The collect mutex is not held from here on, so a slow callback does not hold up the client's
    // other tasks.
    eStatus = eItemPath(acDat, psConsumer->acDirectory, un16Id, RFD_CONSUMER_DAT);
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = eItemPath(acHip, psConsumer->acDirectory, un16Id, RFD_CONSUMER_HIP);
    }
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    (void)bCallback(acDat, &sInfo, pvArg);
    // Makes the callback's changes to the directory, such as moving the file away, durable before
    // the marker goes. A restart before the marker is deleted can offer the same file again, so
    // the callback must cope with being called twice for one file.
    vFlushDirectory(psConsumer->acDirectory);
    (void)RFD_DeleteFile(acHip);
    vFlushDirectory(psConsumer->acDirectory);
    return RFD_STATUS_OK;
}

RFD_STATUS RFD_ConsumerResetFileCollectionRequest(RFD_CONSUMER_HANDLE hConsumer)
{
    if (!bValid(hConsumer))
    {
        return RFDR_STATUS_NULL_ARGUMENT;
    }
    RFD_CLIENT_STRUCT* psClient = hConsumer->psClient;
    RFD_CONSUMER_STRUCT* psConsumer = hConsumer->psConsumer;
    COLLECT_LOCK sLock(psClient);
    if (sLock.eStatus() != RFD_STATUS_OK)
    {
        return sLock.eStatus();
    }
    // With no directory there is no place for the request file. The reset then rests on the flag
    // alone and would not outlive a restart.
    if (bIsRealDirectory(psConsumer->acDirectory))
    {
        RFD_PATH_BUFFER sRequest;
        if (sRequest.eCompose(psConsumer->acDirectory, RFD_RESET_REQUEST_FILE) != RFD_STATUS_OK)
        {
            return RFD_CONSUMER_NO_MEMORY;
        }
        // A request that is not durable is asked again by the service's retry; the flag below
        // still makes the processor reset now.
        (void)eCreateMarker(psConsumer->acDirectory, sRequest.pacGet());
    }
    else
    {
        (void)RFD_DebugPrint(
            "RFDR Consumer API: RFD_ConsumerResetFileCollectionRequest() bypassing writing of "
            "reset request flag file because consumer dir does not yet exist, clientIdNo %d\n",
            static_cast<int>(psConsumer->un32ClientIndex));
    }
    // Set before the event, so that the task it wakes finds the request. The flag stays set even
    // if setting the event fails.
    psConsumer->un8ResetRequested = 1;
    (void)RFD_DebugPrint("RFDR Consumer API: Setting Event to request File Collection Reset (FSet Reset), "
                         "clientIdNo %d\n",
                         static_cast<int>(psConsumer->un32ClientIndex));
    return RFD_SetEvent(psClient->hCollectEvent);
}

namespace
{

RFD_STATUS eFileSetInfo(RFD_CLIENT_STRUCT* psClient, uint32_t* pun32State, RFD_FSET_INFO_STRUCT* psFset)
{
    if (psClient == nullptr || pun32State == nullptr || psFset == nullptr)
    {
        return RFDR_STATUS_NULL_ARGUMENT;
    }
    // State and metadata are copied under one lock, so the caller gets a pair that belongs
    // together.
    COLLECT_LOCK sLock(psClient);
    if (sLock.eStatus() != RFD_STATUS_OK)
    {
        return sLock.eStatus();
    }
    *pun32State = RFD_GetFileSetState(psClient);
    *psFset = psClient->sFsetInfo;
    return RFD_STATUS_OK;
}

} // namespace

RFD_STATUS RFD_GetFileSetInfo(RFD_CONSUMER_HANDLE hConsumer, uint32_t* pun32State,
                              RFD_FSET_INFO_STRUCT* psFset)
{
    // A null handle is passed on as a null client, which the helper refuses. Unlike the other
    // calls this one does not need psConsumer.
    return eFileSetInfo(hConsumer != nullptr ? hConsumer->psClient : nullptr, pun32State, psFset);
}

RFD_STATUS RFD_GetFileSetInfo(RFD_COLLECTOR_HANDLE hCollector, uint32_t* pun32State,
                              RFD_FSET_INFO_STRUCT* psFset)
{
    return eFileSetInfo(hCollector != nullptr ? hCollector->psClient : nullptr, pun32State, psFset);
}

// The entries are matched to the structure's fields by position, so their order must follow its
// declaration. For the overloaded RFD_GetFileSetInfo the field's type selects the function.
const RFD_CONSUMER_INTERFACE_STRUCT RFD_CONSUMER = {
    RFD_ConsumerCleanupStorage,
    RFD_ConsumerWaitForNewFileEvent,
    RFD_ConsumerTransferNewFileExt,
    RFD_ConsumerTransferNewFileBegin,
    RFD_ConsumerTransferNewFile,
    RFD_ConsumerResetFileCollectionRequest,
    RFD_ConsumerReadItemInfo,
    RFD_GetFileSetInfo,
    RFD_ConsumerItemId,
};
