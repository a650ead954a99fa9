// Storage transactions, backups and the storage tree of the file-delivery receiver.
#include "data/rfd/rfd_transaction.h"

#include <cstdio>
#include <cstring>

namespace
{

// Keeps a small state file in a storage directory, holding a count of open changes and a sequence
// number, and builds backup and restore on it. A change runs as start, file work, then complete,
// undo or commit; a directory whose state is absent, of the wrong length or still counting an open
// change is treated as unfinished. eCopyContents is the shared path of backup, restore and plain
// copy, and gives the target its source's sequence, so equal sequences mark a directory and its
// "bak" as in step. The fragment calls apply these steps to several directories in a fixed order,
// and the tree functions create or clear the directories themselves. Nothing is cached between
// calls: the state is read from disk each time.
void vPutLe32(uint8_t* pun8Out, uint32_t un32Value)
{
    for (size_t i = 0; i < 4; ++i)
    {
        // The lowest byte goes first whatever the byte order of the processor: 0x01020304 is
        // stored as 04 03 02 01.
        pun8Out[i] = static_cast<uint8_t>(un32Value >> (8 * i));
    }
}

uint32_t un32GetLe32(const uint8_t* pun8In)
{
    uint32_t un32Value = 0;
    for (size_t i = 0; i < 4; ++i)
    {
        // The cast comes before the shift because a bare uint8_t would be promoted to int, and a
        // byte of 0x80 or more shifted by 24 would run into the sign bit.
        un32Value |= static_cast<uint32_t>(pun8In[i]) << (8 * i);
    }
    return un32Value;
}

// On failure the state is left as {0, 0}, which looks just like a finished directory, so callers
// must test the status before they use the fields.
RFD_STATUS eReadState(const char* pacDirectory, RFD_TRANS_STATE_STRUCT* psState)
{
    *psState = {};
    RFD_PATH_BUFFER sPath;
    RFD_STATUS eStatus = sPath.eCompose(pacDirectory, RFD_TRANS_STATE_FILE_NAME);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    uint8_t aun8Bytes[RFD_TRANS_STATE_BYTES] = {};
    // TRUE asks for the exact length. A state file cut short while it was being rewritten
    // therefore fails to read, and its directory counts as unfinished instead of yielding half a
    // record.
    eStatus = RFD_ReadFile(sPath.pacGet(), aun8Bytes, sizeof aun8Bytes, nullptr, TRUE);
    if (eStatus == RFD_STATUS_OK)
    {
        psState->un32InProgress = un32GetLe32(&aun8Bytes[0]);
        psState->un32Sequence = un32GetLe32(&aun8Bytes[4]);
    }
    return eStatus;
}

// Rewrites the state whole and makes it durable. A state that could not be synced is reported
// as a failure: a change made behind an unsynced start could survive a cut that the start did not.
RFD_STATUS eWriteState(const char* pacDirectory, const RFD_TRANS_STATE_STRUCT& sState)
{
    RFD_PATH_BUFFER sPath;
    RFD_STATUS eStatus = sPath.eCompose(pacDirectory, RFD_TRANS_STATE_FILE_NAME);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    uint8_t aun8Bytes[RFD_TRANS_STATE_BYTES] = {};
    vPutLe32(&aun8Bytes[0], sState.un32InProgress);
    vPutLe32(&aun8Bytes[4], sState.un32Sequence);
    eStatus = RFD_WriteFile(sPath.pacGet(), aun8Bytes, sizeof aun8Bytes);
    if (eStatus == RFD_STATUS_OK)
    {
        // The sync is tried only after a complete write, so the status returned is that of the
        // first step that failed.
        eStatus = RFD_FlushFile(sPath.pacGet());
    }
    return eStatus;
}

// The flushes before a state that ends a change, the write, and the directory flush after it.
RFD_STATUS eEndWithState(const char* pacDirectory, const RFD_TRANS_STATE_STRUCT& sState, bool bFlushFiles,
                         bool bFlushDirectory)
{
    // The order carries the guarantee: the files and their directory entries are flushed before
    // the state that declares them finished. With the state written first, a power cut could leave
    // a directory marked complete whose files never reached the storage.
    if (bFlushFiles)
    {
        (void)RFD_FlushDirectoryFiles(pacDirectory, RFD_TRANS_STATE_FILE_NAME);
    }
    if (bFlushDirectory)
    {
        RFD_FlushFileQuiet(pacDirectory);
    }
    const RFD_STATUS eStatus = eWriteState(pacDirectory, sState);
    // The second directory flush covers the entry of the state file itself, which may have just
    // been created. The returned status is that of the state write alone.
    RFD_FlushFileQuiet(pacDirectory);
    return eStatus;
}

// Makes pacTarget a copy of pacSource's plain files and commits it with pacSource's sequence.
RFD_STATUS eCopyContents(const char* pacTarget, const char* pacSource, bool bCreateTarget)
{
    // Backup and restore arrive here with composed paths; RFD_CopyDirectoryContents passes its
    // caller's pointers on unchecked, so null is caught here.
    if (pacTarget == nullptr || pacSource == nullptr)
    {
        return RFD_STATUS_OPEN_FAILED;
    }
    // Only a backup asks for the target to be created. This runs before the source is checked, so
    // a refused backup can leave a new, empty "bak"; having no state file, it does not pass as
    // valid.
    if (bCreateTarget && !RFD_IsDirectory(pacTarget) && RFD_CreateDirectory(pacTarget) != 0)
    {
        return RFD_STATUS_MKDIR_FAILED;
    }
    // A copy is never taken from a directory in mid-change.
    if (!RFD_IsStorageTransactionComplete(pacSource))
    {
        return RFD_STATUS_SOURCE_INCOMPLETE;
    }
    // The target is marked open before its first file is deleted. The refusal above comes earlier
    // still, so an unfinished source leaves the target's files and state as they were. A restore
    // relies on this: a bad backup does not cost the live files.
    RFD_STATUS eStatus = RFD_StorageTransactionStart(pacTarget);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    // Either step failing leaves the target's transaction open: it is then known to be unusable.
    if (RFD_DeleteDirectoryContents(pacTarget, FALSE) == FALSE ||
        RFD_CopyDirectoryFiles(pacTarget, pacSource, RFD_TRANS_STATE_FILE_NAME) == FALSE)
    {
        return RFD_STATUS_COPY_FAILED;
    }
    // The deletion above also took the target's state file, and the copy skips the source's. Until
    // the commit below writes a new one the target has no readable state, which counts as
    // unfinished just as an open count does. Subdirectories were left alone, so restoring a
    // directory does not touch the "bak" inside it that is being read.
    uint32_t un32Sequence = 0;
    eStatus = RFD_GetStorageSequence(pacSource, &un32Sequence);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    // Taking over the source's number is what makes RFD_IsStorageInSync hold afterwards: a source
    // at {0, 7} leaves the target at {0, 7}, whatever number the target had before.
    return RFD_StorageTransactionCommit(pacTarget, un32Sequence);
}

// The fragment's subdirectory pacName, or its "bak" with bBackup.
RFD_STATUS eFragmentPart(RFD_PATH_BUFFER& sPath, const char* pacFragmentDirectory, const char* pacName,
                         bool bBackup)
{
    // The part's path gets a buffer of its own because it is the input when the "bak" path is
    // composed into sPath.
    RFD_PATH_BUFFER sPart;
    RFD_STATUS eStatus = sPart.eCompose(pacFragmentDirectory, pacName);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    return bBackup ? sPath.eCompose(sPart.pacGet(), RFD_BACKUP_DIR_NAME)
                   : sPath.eCompose(pacFragmentDirectory, pacName);
}

// Starts (bStart) or completes with flushing the fragment's directories in order: the fragment
// directory first when starting, last when completing; the "process" pair unless skipped.
RFD_STATUS eFragmentTransactions(const char* pacFragmentDirectory, bool bStart, bool bBackup,
                                 bool bSkipProcess, bool bWithFragmentDirectory)
{
    RFD_PATH_BUFFER sCollect;
    RFD_PATH_BUFFER sProcess;
    RFD_STATUS eStatus = eFragmentPart(sCollect, pacFragmentDirectory, RFD_COLLECT_DIR_NAME, bBackup);
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = eFragmentPart(sProcess, pacFragmentDirectory, RFD_PROCESS_DIR_NAME, bBackup);
    }
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    // Three slots are enough: the fragment directory is added either before or after the pair,
    // depending on bStart, and not in both places.
    const char* apacOrder[3] = {};
    size_t tCount = 0;
    if (bStart && bWithFragmentDirectory)
    {
        apacOrder[tCount++] = pacFragmentDirectory;
    }
    // With the fragment directory first on start and last on completion, its own state stays open
    // for as long as either part is being changed. Checking that one state is then enough to
    // notice a change that was cut off in a part.
    apacOrder[tCount++] = sCollect.pacGet();
    if (!bSkipProcess)
    {
        apacOrder[tCount++] = sProcess.pacGet();
    }
    if (!bStart && bWithFragmentDirectory)
    {
        apacOrder[tCount++] = pacFragmentDirectory;
    }
    // The loop stops at the first failure and takes nothing back: directories started before it
    // stay open and those after it are untouched. If the second of three starts fails, the first
    // directory still counts one open change.
    for (size_t i = 0; i < tCount; ++i)
    {
        eStatus = bStart ? RFD_StorageTransactionStart(apacOrder[i])
                         : RFD_StorageTransactionComplete(apacOrder[i], TRUE, TRUE);
        if (eStatus != RFD_STATUS_OK)
        {
            (void)RFD_DebugPrint(bStart ? "Transaction Start failed, status = %d, path = %s\n"
                                        : "Transaction Complete failed, status = %d, path = %s\n",
                                 static_cast<int>(eStatus), apacOrder[i]);
            return eStatus;
        }
    }
    return RFD_STATUS_OK;
}

// Creates a directory unless it is one already: 0, or 39.
RFD_STATUS eEnsureDirectory(const char* pacPath)
{
    (void)RFD_DebugPrint("Creating directory: %s \n", pacPath);
    // The test for an existing directory comes first so that running the set-up again over an
    // existing tree succeeds.
    if (RFD_IsDirectory(pacPath) || RFD_CreateDirectory(pacPath) == 0)
    {
        return RFD_STATUS_OK;
    }
    (void)RFD_DebugPrint("CreateDirectory failed, status (%d)\n", static_cast<int>(RFD_STATUS_MKDIR_FAILED));
    return RFD_STATUS_MKDIR_FAILED;
}

// Adds a trace to RFD_CreateBackupStorage and passes its status on, including the emptying of a
// "bak" that already exists.
RFD_STATUS eCreateBackupTraced(const char* pacDirectory)
{
    const RFD_STATUS eStatus = RFD_CreateBackupStorage(pacDirectory);
    if (eStatus != RFD_STATUS_OK)
    {
        (void)RFD_DebugPrint("RFD_CreateBackupStorage failed, status (%d)\n", static_cast<int>(eStatus));
    }
    return eStatus;
}

} // namespace

// =============================================================================================
// Transaction state
// =============================================================================================

RFD_STATUS RFD_StorageTransactionStart(const char* pacDirectory)
{
    RFD_TRANS_STATE_STRUCT sState = {};
    if (eReadState(pacDirectory, &sState) == RFD_STATUS_OK)
    {
        // Starts nest, since this is a count and not a flag: two starts from {0, 5} give {2, 7},
        // and one completion gives {1, 7}, still unfinished. The sequence moves at the start, so a
        // backup taken earlier is out of step as soon as a change begins.
        ++sState.un32InProgress;
        ++sState.un32Sequence;
    }
    else
    {
        // With no readable state the directory begins afresh with one open change. A path that
        // cannot be composed also lands here, but the write below then fails for the same reason
        // and its status is returned.
        sState = {1, 1};
    }
    return eWriteState(pacDirectory, sState);
}

// Closes one open change and keeps the sequence that its start set: {0, 5} becomes {1, 6} on start
// and {0, 6} here.
RFD_STATUS RFD_StorageTransactionComplete(const char* pacDirectory, BOOLEAN bFlushFiles,
                                          BOOLEAN bFlushDirectory)
{
    RFD_TRANS_STATE_STRUCT sState = {};
    if (eReadState(pacDirectory, &sState) == RFD_STATUS_OK)
    {
        // A completion without its start must not wrap the count into a permanent mid-change.
        if (sState.un32InProgress > 0)
        {
            --sState.un32InProgress;
        }
    }
    else
    {
        // Without a readable state the old sequence is lost and restarts at 0, so a backup holding
        // another number no longer counts as in step.
        sState = {0, 0};
    }
    return eEndWithState(pacDirectory, sState, bFlushFiles == TRUE, bFlushDirectory == TRUE);
}

// Closes one open change and also takes back the sequence step of its start: {0, 5} goes to {1, 6}
// and returns to {0, 5}, so a backup at 5 is in step again. It changes the state only and restores
// no files, so it fits a change that left the contents as they were.
RFD_STATUS RFD_StorageTransactionUndo(const char* pacDirectory)
{
    RFD_TRANS_STATE_STRUCT sState = {};
    if (eReadState(pacDirectory, &sState) == RFD_STATUS_OK)
    {
        if (sState.un32InProgress > 0)
        {
            --sState.un32InProgress;
        }
        // The field is unsigned, so 0 wraps to 0xFFFFFFFF; a start from an unreadable state gives
        // {1, 1}, which comes back to {0, 0}.
        --sState.un32Sequence;
    }
    else
    {
        sState = {0, RFD_SEQUENCE_UNDONE_UNREADABLE};
    }
    return eEndWithState(pacDirectory, sState, true, true);
}

RFD_STATUS RFD_StorageTransactionCommit(const char* pacDirectory, uint32_t un32Sequence)
{
    // The count is set to 0 outright, not lowered by one, so a commit ends every nested start at
    // once and needs no readable earlier state.
    return eEndWithState(pacDirectory, RFD_TRANS_STATE_STRUCT{0, un32Sequence}, true, true);
}

// A state that cannot be read gives FALSE, so a directory that has not yet been through a
// transaction is not complete and is refused as the source of a copy.
BOOLEAN RFD_IsStorageTransactionComplete(const char* pacDirectory)
{
    RFD_TRANS_STATE_STRUCT sState = {};
    return eReadState(pacDirectory, &sState) == RFD_STATUS_OK && sState.un32InProgress == 0 ? TRUE : FALSE;
}

// The output is 0 on failure, which is also a possible sequence, so only the status tells the two
// apart. A null pointer is accepted when just the status is wanted.
RFD_STATUS RFD_GetStorageSequence(const char* pacDirectory, uint32_t* pun32Sequence)
{
    RFD_TRANS_STATE_STRUCT sState = {};
    const RFD_STATUS eStatus = eReadState(pacDirectory, &sState);
    if (pun32Sequence != nullptr)
    {
        *pun32Sequence = eStatus == RFD_STATUS_OK ? sState.un32Sequence : 0;
    }
    return eStatus;
}

// Compares the sequences alone; open changes are not considered, so a caller that needs finished
// contents must also ask RFD_IsStorageTransactionComplete. Two unreadable states are not in step,
// although both would read as 0.
BOOLEAN RFD_IsStorageInSync(const char* pacDirectory, const char* pacOtherDirectory)
{
    RFD_TRANS_STATE_STRUCT sOne = {};
    RFD_TRANS_STATE_STRUCT sOther = {};
    return eReadState(pacDirectory, &sOne) == RFD_STATUS_OK &&
                   eReadState(pacOtherDirectory, &sOther) == RFD_STATUS_OK &&
                   sOne.un32Sequence == sOther.un32Sequence
               ? TRUE
               : FALSE;
}

// =============================================================================================
// Backups
// =============================================================================================

BOOLEAN RFD_IsBackupStorageValid(const char* pacDirectory)
{
    RFD_PATH_BUFFER sBackup;
    return sBackup.eCompose(pacDirectory, RFD_BACKUP_DIR_NAME) == RFD_STATUS_OK
               ? RFD_IsStorageTransactionComplete(sBackup.pacGet())
               : FALSE;
}

// Being in step does not imply that the backup is finished; RFD_IsBackupStorageValid answers that
// separately.
BOOLEAN RFD_IsBackupStorageInSync(const char* pacDirectory)
{
    RFD_PATH_BUFFER sBackup;
    return sBackup.eCompose(pacDirectory, RFD_BACKUP_DIR_NAME) == RFD_STATUS_OK
               ? RFD_IsStorageInSync(pacDirectory, sBackup.pacGet())
               : FALSE;
}

// Copies the directory's plain files into its "bak", which is created when absent. The directory
// must have no open change, so complete it first or RFD_STATUS_SOURCE_INCOMPLETE is returned.
RFD_STATUS RFD_BackupDirectoryContents(const char* pacDirectory)
{
    RFD_PATH_BUFFER sBackup;
    const RFD_STATUS eStatus = sBackup.eCompose(pacDirectory, RFD_BACKUP_DIR_NAME);
    return eStatus == RFD_STATUS_OK ? eCopyContents(sBackup.pacGet(), pacDirectory, true) : eStatus;
}

// The same copy in the other direction, without creating the directory. The live files are
// replaced and the live sequence becomes the backup's, even when that is a lower number.
RFD_STATUS RFD_RestoreDirectoryContents(const char* pacDirectory)
{
    RFD_PATH_BUFFER sBackup;
    const RFD_STATUS eStatus = sBackup.eCompose(pacDirectory, RFD_BACKUP_DIR_NAME);
    return eStatus == RFD_STATUS_OK ? eCopyContents(pacDirectory, sBackup.pacGet(), false) : eStatus;
}

RFD_STATUS RFD_CopyDirectoryContents(const char* pacTarget, const char* pacSource)
{
    return eCopyContents(pacTarget, pacSource, false);
}

// Leaves "bak" empty and not valid: the start marks it open, then the deletion removes that state
// file along with the rest. An interruption at any point in between also reads as unfinished. The
// "bak" directory must exist already, since the start has to write into it.
RFD_STATUS RFD_ResetBackupStorage(const char* pacDirectory)
{
    RFD_PATH_BUFFER sBackup;
    RFD_STATUS eStatus = sBackup.eCompose(pacDirectory, RFD_BACKUP_DIR_NAME);
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_StorageTransactionStart(sBackup.pacGet());
    }
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    return RFD_DeleteDirectoryContents(sBackup.pacGet(), TRUE) == TRUE ? RFD_STATUS_OK
                                                                       : RFD_STATUS_COPY_FAILED;
}

// Both branches end alike, with an empty "bak" that has no state and so is not valid until a
// backup or a commit fills it in. Calling this over an existing backup discards that backup.
RFD_STATUS RFD_CreateBackupStorage(const char* pacDirectory)
{
    RFD_PATH_BUFFER sBackup;
    const RFD_STATUS eStatus = sBackup.eCompose(pacDirectory, RFD_BACKUP_DIR_NAME);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    if (RFD_IsDirectory(sBackup.pacGet()))
    {
        return RFD_ResetBackupStorage(pacDirectory);
    }
    (void)RFD_DebugPrint("directory Not found, Creating: %s \n", sBackup.pacGet());
    if (RFD_CreateDirectory(sBackup.pacGet()) != 0)
    {
        (void)RFD_DebugPrint("Create Directory failed\n");
        return RFD_STATUS_MKDIR_FAILED;
    }
    return RFD_STATUS_OK;
}

// =============================================================================================
// Fragment operations
// =============================================================================================

RFD_STATUS RFDR_FragmentTransactionStart(const char* pacFragmentDirectory, BOOLEAN bSkipProcess)
{
    return eFragmentTransactions(pacFragmentDirectory, true, false, bSkipProcess == TRUE, true);
}

// Completes "process" even when the start skipped it. With no change open there its count stays at
// 0 and its sequence is kept, so {0, 4} is written back as {0, 4}.
RFD_STATUS RFDR_FragmentTransactionComplete(const char* pacFragmentDirectory)
{
    return eFragmentTransactions(pacFragmentDirectory, false, false, false, true);
}

// With bBackup TRUE the transactions run on the "bak" directories of the parts and the fragment
// directory is left out; with FALSE this does the same as RFDR_FragmentTransactionStart.
RFD_STATUS RFDR_FragmentBackupTransactionStart(const char* pacFragmentDirectory, BOOLEAN bBackup,
                                               BOOLEAN bSkipProcess)
{
    return eFragmentTransactions(pacFragmentDirectory, true, bBackup == TRUE, bSkipProcess == TRUE,
                                 bBackup == FALSE);
}

RFD_STATUS RFDR_FragmentBackupTransactionComplete(const char* pacFragmentDirectory, BOOLEAN bBackup)
{
    return eFragmentTransactions(pacFragmentDirectory, false, bBackup == TRUE, false, bBackup == FALSE);
}

// Backs up the collect directory first and stops if that fails, leaving the backup of "process" as
// it was. Both live parts need a readable state; only a full backup also insists that no change is
// open in the part being copied.
RFD_STATUS RFDR_FragmentBackup(const char* pacFragmentDirectory, BOOLEAN bEmptyProcess)
{
    RFD_PATH_BUFFER sCollect;
    RFD_PATH_BUFFER sProcess;
    RFD_STATUS eStatus = sCollect.eCompose(pacFragmentDirectory, RFD_COLLECT_DIR_NAME);
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = sProcess.eCompose(pacFragmentDirectory, RFD_PROCESS_DIR_NAME);
    }
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    eStatus = RFD_BackupDirectoryContents(sCollect.pacGet());
    if (eStatus != RFD_STATUS_OK)
    {
        (void)RFD_DebugPrint("RFDR Processor: Collector Directory backup failed, status = %d, path = %s\n",
                             static_cast<int>(eStatus), sCollect.pacGet());
        return eStatus;
    }
    if (bEmptyProcess == FALSE)
    {
        eStatus = RFD_BackupDirectoryContents(sProcess.pacGet());
        if (eStatus != RFD_STATUS_OK)
        {
            (void)RFD_DebugPrint("RFDR Processor: Process Directory backup failed, status = %d, path = %s\n",
                                 static_cast<int>(eStatus), sProcess.pacGet());
        }
        return eStatus;
    }
    // A collecting fragment has nothing worth keeping in "process": an empty backup, valid and
    // in step with it, lets start-up tell it from an interrupted copy.
    RFD_PATH_BUFFER sProcessBackup;
    uint32_t un32Sequence = 0;
    // The order matters: the reset removes the state file of "bak", so the commit has to come
    // last. With "process" at sequence 7 the result is an empty "bak" at {0, 7}, and a later
    // restore from it empties "process" of its plain files.
    eStatus = RFD_ResetBackupStorage(sProcess.pacGet());
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_GetStorageSequence(sProcess.pacGet(), &un32Sequence);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = sProcessBackup.eCompose(sProcess.pacGet(), RFD_BACKUP_DIR_NAME);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_StorageTransactionCommit(sProcessBackup.pacGet(), un32Sequence);
    }
    if (eStatus != RFD_STATUS_OK)
    {
        (void)RFD_DebugPrint("RFDR Processor: Process Directory cleanup failed, status = %d, path = %s\n",
                             static_cast<int>(eStatus), sProcess.pacGet());
    }
    return eStatus;
}

// Restores the collect directory, then "process", each as its own transaction. If the second fails
// the first stays restored, so the two parts may then come from different moments; the caller has
// to act on the status.
RFD_STATUS RFDR_FragmentRestore(const char* pacFragmentDirectory)
{
    RFD_PATH_BUFFER sCollect;
    RFD_PATH_BUFFER sProcess;
    RFD_STATUS eStatus = sCollect.eCompose(pacFragmentDirectory, RFD_COLLECT_DIR_NAME);
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = sProcess.eCompose(pacFragmentDirectory, RFD_PROCESS_DIR_NAME);
    }
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    eStatus = RFD_RestoreDirectoryContents(sCollect.pacGet());
    if (eStatus != RFD_STATUS_OK)
    {
        (void)RFD_DebugPrint("RFDR Processor: Collector Directory restore failed, status = %d, path = %s\n",
                             static_cast<int>(eStatus), sCollect.pacGet());
        return eStatus;
    }
    eStatus = RFD_RestoreDirectoryContents(sProcess.pacGet());
    if (eStatus != RFD_STATUS_OK)
    {
        (void)RFD_DebugPrint("RFDR Processor: Process Directory restore failed, status = %d, path = %s\n",
                             static_cast<int>(eStatus), sProcess.pacGet());
    }
    return eStatus;
}

// =============================================================================================
// Storage tree
// =============================================================================================

RFD_STATUS RFD_CreateFragmentStorage(const RFD_CLIENT_STRUCT* psClient)
{
    if (psClient == nullptr)
    {
        return RFD_STATUS_INVALID_HANDLE;
    }
    // Running this again over an existing tree keeps the live files but empties each "bak" it
    // reaches, so the backups are no longer valid afterwards.
    RFD_STATUS eStatus = eCreateBackupTraced(psClient->acDirectory);
    // The count is capped so that the index into asFiles stays below RFD_MAX_FILES whatever number
    // the file set carries.
    const uint32_t un32Files =
        psClient->sFsetInfo.un8NumFiles < RFD_MAX_FILES ? psClient->sFsetInfo.un8NumFiles : RFD_MAX_FILES;
    for (uint32_t i = 0; eStatus == RFD_STATUS_OK && i < un32Files; ++i)
    {
        // The identifier is padded to five digits, so 42 names the directory "00042"; the largest
        // 16-bit value, 65535, also fits with its terminator.
        char acFileId[8] = {};
        (void)std::snprintf(acFileId, sizeof acFileId, "%05d",
                            static_cast<int>(psClient->sFsetInfo.asFiles[i].un16FileId));
        RFD_PATH_BUFFER sFragment;
        eStatus = sFragment.eCompose(psClient->acDirectory, acFileId);
        if (eStatus == RFD_STATUS_OK)
        {
            eStatus = eEnsureDirectory(sFragment.pacGet());
        }
        // After a failure eStatus stays set, so the guarded steps below and the outer loop do
        // nothing more, and the first failure is the one returned. Directories made before it are
        // left in place.
        for (const char* pacName : {RFD_COLLECT_DIR_NAME, RFD_PROCESS_DIR_NAME})
        {
            RFD_PATH_BUFFER sPart;
            if (eStatus == RFD_STATUS_OK)
            {
                eStatus = sPart.eCompose(sFragment.pacGet(), pacName);
            }
            if (eStatus == RFD_STATUS_OK)
            {
                eStatus = eEnsureDirectory(sPart.pacGet());
            }
            if (eStatus == RFD_STATUS_OK)
            {
                eStatus = eCreateBackupTraced(sPart.pacGet());
            }
        }
    }
    return eStatus;
}

BOOLEAN RFD_ClientCleanupStorage(const RFD_CLIENT_STRUCT* psClient)
{
    if (psClient == nullptr)
    {
        return FALSE;
    }
    (void)RFD_DebugPrint("RFD_ClientCleanupStorage(): performing cleanup of directory %s\n",
                         psClient->acDirectory);
    // TRUE keeps the client's own directory and deletes what is below it, backups and state files
    // included. A failure can leave the tree partly deleted.
    if (RFD_DeleteDirectoryTree(psClient->acDirectory, TRUE) == FALSE)
    {
        (void)RFD_DebugPrint("RFD_ClientCleanupStorage(): error in cleanup of directory %s\n",
                             psClient->acDirectory);
        return FALSE;
    }
    return TRUE;
}

// Tells whether a text, such as a directory name, is that of a file in the set. The match is on
// the padded text and not on the number: for identifier 42, "00042" is found and "42" is not. The
// format must stay the same as in RFD_CreateFragmentStorage, or existing fragment directories
// would no longer be recognised.
BOOLEAN RFD_FSetHasFileId(const RFD_FSET_INFO_STRUCT* psFset, const char* pacText)
{
    if (psFset == nullptr || pacText == nullptr)
    {
        return FALSE;
    }
    const uint32_t un32Files = psFset->un8NumFiles < RFD_MAX_FILES ? psFset->un8NumFiles : RFD_MAX_FILES;
    for (uint32_t i = 0; i < un32Files; ++i)
    {
        char acFileId[8] = {};
        (void)std::snprintf(acFileId, sizeof acFileId, "%05d",
                            static_cast<int>(psFset->asFiles[i].un16FileId));
        if (std::strcmp(acFileId, pacText) == 0)
        {
            return TRUE;
        }
    }
    return FALSE;
}

// The entries are matched to the struct's members by position. Several share a signature, such as
// start and undo, so swapping two of them would compile and call the wrong operation.
const RFD_TRANSACTION_INTERFACE_STRUCT RFD_TRANSACTION = {
    RFD_StorageTransactionStart,
    RFD_StorageTransactionComplete,
    RFD_StorageTransactionUndo,
    RFD_StorageTransactionCommit,
    RFD_IsStorageTransactionComplete,
    RFD_GetStorageSequence,
    RFD_IsStorageInSync,
    RFD_IsBackupStorageValid,
    RFD_IsBackupStorageInSync,
    RFD_BackupDirectoryContents,
    RFD_RestoreDirectoryContents,
    RFD_CopyDirectoryContents,
    RFD_ResetBackupStorage,
    RFD_CreateBackupStorage,
    RFDR_FragmentTransactionStart,
    RFDR_FragmentTransactionComplete,
    RFDR_FragmentBackupTransactionStart,
    RFDR_FragmentBackupTransactionComplete,
    RFDR_FragmentBackup,
    RFDR_FragmentRestore,
    RFD_CreateFragmentStorage,
    RFD_ClientCleanupStorage,
    RFD_FSetHasFileId,
};
