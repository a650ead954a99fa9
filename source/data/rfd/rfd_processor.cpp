// The file-delivery receiver's file-set processor.
#include "data/rfd/rfd_processor.h"

#include <cstring>
#include <new>

#include "data/rfd/rfd_assembly.h"
#include "data/rfd/rfd_sequence.h"
#include "data/rfd/rfd_storage.h"
#include "data/rfd/rfd_transaction.h"

namespace
{

// Drives a client's file set from collected blocks to files ready for its consumer, one action at
// a time. RFDR_ProcessorOpen checks or rebuilds the clients' storage, then RFDR_ProcessorStep runs
// the action named in the working state, and that action names its successor: poll or collect,
// prepare, decode, then defragment and decompress once the fragments are decoded. A failed step
// goes through reset and initialize back to an empty set. Actions hold the selected client's
// collect mutex, but release it during decoding and decompression. States are written to storage
// and backed up, so the next open can resume from them.
constexpr uint32_t kProcessStateBytes = 4;
// The highest state accepted from storage, and only for fragment 0;
// RFD_FileProcessInfoArrayReadFromStorage stops the other fragments at "decoded".
constexpr uint32_t kMaxProcessState = RFD_PROCESS_STATE_HANDED_OVER;

// Clamps the file count to RFD_MAX_FILES, so a loop bounded by this result stays inside
// apsProcessInfo and asFiles whatever count the file set holds. An empty file set gives 0, and
// those loops then do nothing.
uint32_t un32Fragments(const RFD_CLIENT_STRUCT* psClient)
{
    const uint32_t un32Count = psClient->sFsetInfo.un8NumFiles;
    return un32Count < RFD_MAX_FILES ? un32Count : RFD_MAX_FILES;
}

// An index outside the client table falls back to the configuration of client 0, so the returned
// reference is valid for any index value.
const RFD_MESSAGE_CONFIG_STRUCT& rsClientConfig(const RFD_CLIENT_STRUCT* psClient)
{
    const uint32_t un32Index = psClient->un32ClientIndex < RFD_CLIENTS ? psClient->un32ClientIndex : 0;
    return RFD_CLIENT_CONFIGS[un32Index].sConfig;
}

// fragment directory "/" side ["/bak"]
RFD_STATUS eSide(char acPath[RFD_PATH_BYTES], const char* pacFragment, const char* pacSide, bool bBackup)
{
    // With fragment directory "f" and side "process" the result is "f/process", or "f/process/bak"
    // for the backup. A path that does not fit gives status 27 and an empty text, so callers must
    // test the status before they use the buffer.
    return bBackup ? RFD_FormatString(acPath, RFD_PATH_BYTES, "%s/%s/%s", pacFragment, pacSide,
                                      RFD_BACKUP_DIR_NAME)
                   : RFD_FormatString(acPath, RFD_PATH_BYTES, "%s/%s", pacFragment, pacSide);
}

// Writes the client's in-memory file set in its fixed byte form. It opens no transaction itself:
// the callers start one on the client directory first and complete it afterwards.
RFD_STATUS eWriteFsetFile(const RFD_CLIENT_STRUCT* psClient)
{
    RFD_PATH_BUFFER sPath;
    const RFD_STATUS eStatus = sPath.eCompose(psClient->acDirectory, RFD_FSET_FILE);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    uint8_t aun8Bytes[RFD_FSET_INFO_BYTES];
    RFD_FileSetInfoToBytes(&psClient->sFsetInfo, aun8Bytes);
    return RFD_WriteFile(sPath.pacGet(), aun8Bytes, sizeof aun8Bytes);
}

// Reads "fset.dat" (exactly 428 bytes) into the client and tests it as a fresh file set.
RFD_STATUS eReadFsetFile(RFD_CLIENT_STRUCT* psClient)
{
    RFD_PATH_BUFFER sPath;
    RFD_STATUS eStatus = sPath.eCompose(psClient->acDirectory, RFD_FSET_FILE);
    uint8_t aun8Bytes[RFD_FSET_INFO_BYTES] = {};
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_ReadFile(sPath.pacGet(), aun8Bytes, sizeof aun8Bytes, nullptr, TRUE);
    }
    // The bytes are decoded into a local record and reach the client only after all tests have
    // passed, so a damaged file leaves the client's current file set as it was.
    RFD_FSET_INFO_STRUCT sFset{};
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_FileSetInfoFromBytes(aun8Bytes, sizeof aun8Bytes, &rsClientConfig(psClient), &sFset);
    }
    // A count of 0 is accepted without the usability test, which would refuse it. An empty file
    // set is what a default initialization writes, and it must read back as valid at the next
    // open.
    if (eStatus == RFD_STATUS_OK && sFset.un8NumFiles != 0 &&
        RFD_IsFileSetUsable(&sFset, &rsClientConfig(psClient)) == FALSE)
    {
        eStatus = RFDR_STATUS_BAD_FILE_SET;
    }
    if (eStatus == RFD_STATUS_OK)
    {
        psClient->sFsetInfo = sFset;
    }
    return eStatus;
}

// Joins the four bytes with the lowest first: 02 00 00 00 gives state 2. The output is assigned
// even when the read failed, so the caller has to check the status before using it. The range of
// the state is checked by the caller as well.
RFD_STATUS eReadProcessState(const char* pacProcess, uint32_t* pun32State)
{
    RFD_PATH_BUFFER sPath;
    RFD_STATUS eStatus = sPath.eCompose(pacProcess, RFD_PROC_STATE_FILE);
    uint8_t aun8Bytes[kProcessStateBytes] = {};
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_ReadFile(sPath.pacGet(), aun8Bytes, sizeof aun8Bytes, nullptr, TRUE);
    }
    *pun32State = static_cast<uint32_t>(aun8Bytes[0]) | (static_cast<uint32_t>(aun8Bytes[1]) << 8) |
                  (static_cast<uint32_t>(aun8Bytes[2]) << 16) | (static_cast<uint32_t>(aun8Bytes[3]) << 24);
    return eStatus;
}

// A processing record of fragment i with state 1 and a fresh decode record.
RFD_STATUS eCreateRecord(RFD_CLIENT_STRUCT* psClient, uint32_t un32Index)
{
    const RFD_FSET_INFO_STRUCT& rsFset = psClient->sFsetInfo;
    // Refuses an unknown code type before anything is allocated, so this exit has nothing to undo.
    if (rsFset.un32CodeType > RFD_CODE_TYPE_MAX)
    {
        return RFDR_STATUS_BAD_CODE_TYPE;
    }
    RFD_FILE_PROCESS_INFO_STRUCT* psInfo =
        static_cast<RFD_FILE_PROCESS_INFO_STRUCT*>(RFD_Calloc(1, sizeof(RFD_FILE_PROCESS_INFO_STRUCT)));
    if (psInfo == nullptr)
    {
        return RFDR_STATUS_NO_MEMORY;
    }
    psInfo->un16FileId = rsFset.asFiles[un32Index].un16FileId;
    psInfo->un32Crc = rsFset.asFiles[un32Index].un32Crc;
    psInfo->un32FileSize = rsFset.asFiles[un32Index].un32FileSize;
    psInfo->un16BlkLen = rsFset.asFiles[un32Index].un16BlkLen;
    psInfo->un32CodeType = rsFset.un32CodeType;
    psInfo->un32CompType = rsFset.un32CompType;
    psInfo->un32State = RFD_PROCESS_STATE_COLLECTING;
    const RFD_STATUS eStatus = RFDR_CreateFragmentDecodeState(psInfo);
    if (eStatus != RFD_STATUS_OK)
    {
        RFD_Free(psInfo);
        return eStatus;
    }
    // The record enters the client's array only when its decode state exists, so a failure leaves
    // the slot untouched. The slot is overwritten without a look at its old content: callers must
    // have freed an earlier record first, as RFD_FileProcessInfoArrayCreateDynWithDefInit and
    // eRestartFragment do.
    psClient->apsProcessInfo[un32Index] = psInfo;
    return RFD_STATUS_OK;
}

// Frees the decode state before the record that points to it, then clears the slot. An empty slot
// is skipped, so freeing twice does no harm.
void vFreeRecord(RFD_CLIENT_STRUCT* psClient, uint32_t un32Index)
{
    RFD_FILE_PROCESS_INFO_STRUCT* psInfo = psClient->apsProcessInfo[un32Index];
    if (psInfo != nullptr)
    {
        RFDR_FreeFragmentDecodeState(psInfo);
        RFD_Free(psInfo);
        psClient->apsProcessInfo[un32Index] = nullptr;
    }
}

// Writes a record's "proc_st.dat" and, in the states 1 and 2, its decode state files, inside
// whatever transactions the caller holds.
RFD_STATUS eWriteRecordFiles(RFD_CLIENT_STRUCT* psClient, uint32_t un32Index, const char* pacFragment)
{
    const RFD_FILE_PROCESS_INFO_STRUCT* psInfo = psClient->apsProcessInfo[un32Index];
    if (psInfo == nullptr)
    {
        return RFDR_STATUS_NO_DECODE_RECORD;
    }
    char acProcess[RFD_PATH_BYTES];
    RFD_STATUS eStatus = eSide(acProcess, pacFragment, RFD_PROCESS_DIR_NAME, false);
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_WriteProcessState(acProcess, psInfo->un32State);
    }
    // Only a fragment that is collecting or prepared still has a decode state. From "decoded" on
    // it has been freed, and the state file alone describes the fragment.
    if (eStatus == RFD_STATUS_OK && (psInfo->un32State == RFD_PROCESS_STATE_COLLECTING ||
                                     psInfo->un32State == RFD_PROCESS_STATE_PREPARED))
    {
        eStatus = RFDR_WriteFragmentDecodeState(pacFragment, psInfo);
    }
    return eStatus;
}

// Stores one fragment as a complete unit: start the fragment transaction, write the files,
// complete the transaction, then copy to the backup. The backup comes last so that it is refreshed
// only from a finished primary copy. An error stops the sequence and leaves the transaction open,
// which bValidateClient recognizes at the next open and answers with a restore.
RFD_STATUS eWriteOneRecord(RFD_CLIENT_STRUCT* psClient, uint32_t un32Index)
{
    char acFragment[RFD_PATH_BYTES];
    RFD_STATUS eStatus = RFDR_FragmentDirectory(psClient, un32Index, acFragment);
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFDR_FragmentTransactionStart(acFragment, FALSE);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = eWriteRecordFiles(psClient, un32Index, acFragment);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFDR_FragmentTransactionComplete(acFragment);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFDR_FragmentBackup(acFragment, FALSE);
    }
    return eStatus;
}

// -------------------------------------------------------------------------------------------
// The working state
// -------------------------------------------------------------------------------------------

void vFreeWorkingState(RFDR_PROCESSOR_STRUCT* psP)
{
    // A null state is accepted because RFDR_ProcessorClose also runs after an open that could not
    // create one. The members may be null too, when psCreateWorkingState gives up halfway.
    if (psP == nullptr)
    {
        return;
    }
    for (char* pacPath : psP->apacPath)
    {
        RFD_Free(pacPath);
    }
    RFD_Free(psP->pun8Polled);
    RFD_DeleteEventList(psP->hEvents);
    RFD_Free(psP);
}

RFDR_PROCESSOR_STRUCT* psCreateWorkingState(RFD_CLIENTS_STRUCT* psClients)
{
    RFDR_PROCESSOR_STRUCT* psP =
        static_cast<RFDR_PROCESSOR_STRUCT*>(RFD_Calloc(1, sizeof(RFDR_PROCESSOR_STRUCT)));
    if (psP == nullptr)
    {
        return nullptr;
    }
    // Starts the lifetime of the structure in the raw memory and sets its members to their initial
    // values, before the allocations below are stored in it.
    new (psP) RFDR_PROCESSOR_STRUCT{};
    // Failures are gathered in bOk rather than returned at once, so there is a single cleanup
    // path, which frees whatever was obtained.
    bool bOk = true;
    for (char*& rpacPath : psP->apacPath)
    {
        rpacPath = static_cast<char*>(RFD_Calloc(RFD_PATH_BYTES, 1));
        bOk = bOk && rpacPath != nullptr;
    }
    psP->pun8Polled = static_cast<uint8_t*>(RFD_Calloc(RFD_CLIENTS, 1));
    psP->hEvents = RFD_CreateEventList(RFD_CLIENTS);
    bOk = bOk && psP->pun8Polled != nullptr && psP->hEvents != nullptr;
    for (uint32_t i = 0; bOk && i < RFD_CLIENTS; ++i)
    {
        // Each event is entered at its client's own index. eActionCollect relies on this: the
        // index delivered by RFD_WaitForAnyEvent is used directly as the client number.
        bOk = RFD_SetEventListEntry(psP->hEvents, psClients->asClients[i].hCollectEvent, i) == RFD_STATUS_OK;
    }
    if (!bOk)
    {
        vFreeWorkingState(psP);
        return nullptr;
    }
    // The minimum only moves down in RFDR_RecordSolutionStats. Had it been left at the zero of the
    // fresh memory, no count of extra blocks could ever lower it, so it gets its own start value.
    psP->sStats.n32MinExtraCheckBlocks = RFDR_STATS_MIN_START;
    return psP;
}

// -------------------------------------------------------------------------------------------
// One run of the processor (open or step): the argument, the working state and the mutex held
// -------------------------------------------------------------------------------------------

struct RUN
{
    RFDR_PROCESSOR_ARG_STRUCT* psArg;
    RFDR_PROCESSOR_STRUCT* psP;

    // Points the working state at one client's record, collector, consumer and file set. The
    // choice persists between actions: what poll or collect selects is what prepare, decode,
    // defragment, decompress, reset and initialize then work on. It takes no lock, so callers
    // select first and lock afterwards.
    RFD_STATUS eSelect(uint32_t un32Client)
    {
        psP->un32ClientIndex = un32Client;
        psP->psClient = &psArg->psClients->asClients[un32Client];
        psP->psCollector = &psArg->psClients->asCollectors[un32Client];
        psP->psConsumer = &psArg->psClients->asConsumers[un32Client];
        psP->psFset = &psP->psClient->sFsetInfo;
        return RFD_STATUS_OK;
    }
    RFD_STATUS eLock()
    {
        const RFD_STATUS eStatus = RFD_AcquireMutex(psP->psClient->hCollectMutex, RFD_WAIT_FOREVER);
        // Remembers whether the mutex is held. An action may return a fatal status without
        // unlocking; RFDR_ProcessorOpen and RFDR_ProcessorStep read this flag and release the
        // mutex for it.
        psP->bMutexHeld = eStatus == RFD_STATUS_OK;
        return eStatus;
    }
    RFD_STATUS eUnlock()
    {
        // Cleared before the release, so when the release itself fails, the error path of the
        // caller does not try to release a second time.
        psP->bMutexHeld = false;
        return RFD_ReleaseMutex(psP->psClient->hCollectMutex);
    }
    // Names the action of the next round. With bSkip set the shutdown event is not looked at
    // before that action, which binds the two actions together; the default lets a shutdown come
    // in between.
    void vNext(uint32_t eAction, bool bSkip = false)
    {
        psP->eAction = eAction;
        psP->un8SkipShutdownCheck = bSkip ? 1 : 0;
    }
    // A failed step of a fragment or the file set: forget the file set and collect it anew.
    RFD_STATUS eResetAndUnlock()
    {
        // Only the successor is recorded here, so the status returned is that of the unlock. A
        // failed fragment step therefore does not end the processor: it costs the file set, which
        // is collected again.
        vNext(RFDR_ACTION_RESET, true);
        return eUnlock();
    }
};

// Empties the client's storage and installs the file set now in the client (possibly empty):
// directories, "fset.dat", the processing records written and backed up. The mutex is held.
RFD_STATUS eInstallFileSet(RFD_CLIENT_STRUCT* psClient)
{
    // The records describe the file set being replaced, so they go before its storage does. They
    // are created anew further down, from the file set now in the client.
    RFD_FileProcessInfoArrayFree(psClient);
    RFD_PATH_BUFFER sBak;
    RFD_STATUS eStatus = sBak.eCompose(psClient->acDirectory, RFD_BACKUP_DIR_NAME);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    // Both copies are about to be wiped: a start that cannot be written changes nothing here.
    (void)RFD_StorageTransactionStart(sBak.pacGet());
    (void)RFD_StorageTransactionStart(psClient->acDirectory);
    (void)RFD_ClientCleanupStorage(psClient);
    // The wipe is committed and a second transaction is started before anything of the new set is
    // written. Emptying the directory and filling it are thus two separate steps on storage.
    eStatus = RFD_StorageTransactionCommit(psClient->acDirectory, 0);
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_StorageTransactionStart(psClient->acDirectory);
    }
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    (void)RFD_CreateFragmentStorage(psClient);
    // From here on the order matters: the file-set file, then the records in memory, then each
    // record in its fragment directory, and the client directory's transaction is completed only
    // after all of them. With an empty file set the record steps loop over nothing and only the
    // file-set file is written.
    eStatus = eWriteFsetFile(psClient);
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_FileProcessInfoArrayCreateDynWithDefInit(psClient);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_FileProcessInfoArrayWriteToStorage(psClient);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_StorageTransactionComplete(psClient->acDirectory, TRUE, TRUE);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        // Copies the finished directory to the backup last. A cut before this point leaves a
        // backup that bValidateClient finds invalid or out of step and then rebuilds, or an open
        // transaction that it tries to restore.
        eStatus = RFD_BackupDirectoryContents(psClient->acDirectory);
    }
    return eStatus;
}

// -------------------------------------------------------------------------------------------
// Open
// -------------------------------------------------------------------------------------------

// Steps b to g for one client; false when a check failed (default initialization follows).
bool bValidateClient(RFD_CLIENT_STRUCT* psClient)
{
    const char* pacDirectory = psClient->acDirectory;
    // An unfinished transaction means the directory may be half written, so the backup is copied
    // over it before "fset.dat" is read. If that fails, there is no usable copy and the client
    // starts empty.
    if (RFD_IsStorageTransactionComplete(pacDirectory) == FALSE &&
        RFD_RestoreDirectoryContents(pacDirectory) != RFD_STATUS_OK)
    {
        return false;
    }
    if (eReadFsetFile(psClient) != RFD_STATUS_OK)
    {
        return false;
    }
    // The backup is renewed only now, after "fset.dat" has been read and tested. Done earlier, it
    // could replace a good backup with a damaged primary.
    if ((RFD_IsBackupStorageValid(pacDirectory) == FALSE ||
         RFD_IsBackupStorageInSync(pacDirectory) == FALSE) &&
        RFD_BackupDirectoryContents(pacDirectory) != RFD_STATUS_OK)
    {
        return false;
    }
    for (uint32_t i = 0; i < un32Fragments(psClient); ++i)
    {
        char acFragment[RFD_PATH_BYTES];
        char acCollect[RFD_PATH_BYTES];
        char acProcess[RFD_PATH_BYTES];
        if (RFDR_FragmentDirectory(psClient, i, acFragment) != RFD_STATUS_OK ||
            eSide(acCollect, acFragment, RFD_COLLECT_DIR_NAME, false) != RFD_STATUS_OK ||
            eSide(acProcess, acFragment, RFD_PROCESS_DIR_NAME, false) != RFD_STATUS_OK)
        {
            return false;
        }
        if (RFD_IsDirectory(acFragment) == FALSE || RFD_IsDirectory(acCollect) == FALSE ||
            RFD_IsDirectory(acProcess) == FALSE)
        {
            return false;
        }
        // Recovery works at two levels. An unfinished transaction on the fragment itself restores
        // both its sides and commits, because they were being changed together. Otherwise
        // "collect" and "process" are examined one by one, and only the side that was cut is
        // restored.
        if (RFD_IsStorageTransactionComplete(acFragment) == FALSE)
        {
            if (RFDR_FragmentRestore(acFragment) != RFD_STATUS_OK ||
                RFD_StorageTransactionCommit(acFragment, 0) != RFD_STATUS_OK)
            {
                return false;
            }
        }
        else
        {
            if (RFD_IsStorageTransactionComplete(acCollect) == FALSE &&
                RFD_RestoreDirectoryContents(acCollect) != RFD_STATUS_OK)
            {
                return false;
            }
            if (RFD_IsStorageTransactionComplete(acProcess) == FALSE &&
                RFD_RestoreDirectoryContents(acProcess) != RFD_STATUS_OK)
            {
                return false;
            }
        }
    }
    // Reading from storage fills existing records and fails on an empty slot, so the records are
    // created first, each in the collecting state with a fresh decode state.
    if (RFD_FileProcessInfoArrayCreateDynWithDefInit(psClient) != RFD_STATUS_OK)
    {
        return false;
    }
    // The backups of the two sides are refreshed only when every state and decode state could be
    // read. With a failed read the loop below does not run, and the existing backups stay as they
    // are.
    bool bOk = RFD_FileProcessInfoArrayReadFromStorage(psClient) == RFD_STATUS_OK;
    for (uint32_t i = 0; bOk && i < un32Fragments(psClient); ++i)
    {
        char acFragment[RFD_PATH_BYTES];
        char acCollect[RFD_PATH_BYTES];
        char acProcess[RFD_PATH_BYTES];
        bOk = RFDR_FragmentDirectory(psClient, i, acFragment) == RFD_STATUS_OK &&
              eSide(acCollect, acFragment, RFD_COLLECT_DIR_NAME, false) == RFD_STATUS_OK &&
              eSide(acProcess, acFragment, RFD_PROCESS_DIR_NAME, false) == RFD_STATUS_OK;
        if (bOk &&
            (RFD_IsBackupStorageValid(acCollect) == FALSE || RFD_IsBackupStorageInSync(acCollect) == FALSE))
        {
            bOk = RFD_BackupDirectoryContents(acCollect) == RFD_STATUS_OK;
        }
        // Also while collecting: a cut inside the prepare's first backup leaves "process/bak"
        // invalid in state 1, and a later restore would have nothing to restore from.
        if (bOk && (RFD_IsBackupStorageValid(acProcess) == FALSE || RFD_IsBackupStorageInSync(acProcess) == FALSE))
        {
            bOk = RFD_BackupDirectoryContents(acProcess) == RFD_STATUS_OK;
        }
    }
    if (!bOk)
    {
        // Drops records that may be only partly loaded. The caller follows a false result with
        // eDefaultInitialize, which wipes the storage and installs an empty file set.
        RFD_FileProcessInfoArrayFree(psClient);
    }
    return bOk;
}

RFD_STATUS eDefaultInitialize(RFD_CLIENT_STRUCT* psClient)
{
    (void)RFD_DebugPrint("Client validity check failed. Perform Default Initialize of client storage\n");
    // The all-zero file set has a file count of 0, so eInstallFileSet writes an empty set with no
    // fragments. Whatever the client had collected is given up.
    std::memset(&psClient->sFsetInfo, 0, sizeof psClient->sFsetInfo);
    return eInstallFileSet(psClient);
}

RFD_STATUS eOpenClient(RUN& rsRun, uint32_t un32Client)
{
    rsRun.eSelect(un32Client);
    RFD_CLIENT_STRUCT* psClient = rsRun.psP->psClient;
    RFD_STATUS eStatus = rsRun.eLock();
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    // Stays false for a newly made directory: it holds no file set to check, so it takes the same
    // default initialization as a client whose check failed.
    bool bValid = false;
    if (RFD_IsDirectory(psClient->acDirectory) == FALSE)
    {
        (void)RFD_DebugPrint("directory Not found, Creating: %s \n", psClient->acDirectory);
        if (RFD_CreateDirectory(psClient->acDirectory) != 0)
        {
            (void)rsRun.eUnlock();
            return RFD_STATUS_MKDIR_FAILED;
        }
        eStatus = RFD_CreateBackupStorage(psClient->acDirectory);
        if (eStatus != RFD_STATUS_OK)
        {
            (void)rsRun.eUnlock();
            return eStatus;
        }
    }
    else
    {
        // A failed check is not an error of the open. It only selects the default initialization,
        // so damaged storage costs the client its file set, and just the failure of that
        // initialization is reported.
        bValid = bValidateClient(psClient);
    }
    if (!bValid)
    {
        eStatus = eDefaultInitialize(psClient);
    }
    const RFD_STATUS eRelease = rsRun.eUnlock();
    // The first error wins: a release failure is reported only when the work before it succeeded.
    // The actions below combine their two statuses in the same way.
    return eStatus != RFD_STATUS_OK ? eStatus : eRelease;
}

// Works in three passes: validate or rebuild each client, then tell the collectors where they
// stand, then tidy clients cut after joining. The first error ends the open. Collectors are
// informed only after all clients passed, so none of them is updated by an open that fails in the
// first pass.
RFD_STATUS eOpen(RUN& rsRun)
{
    const char* pacRoot = RFD_GetStorageRoot();
    if (RFD_IsDirectory(pacRoot) == FALSE)
    {
        (void)RFD_DebugPrint("Base directory Not found, Creating: %s \n", pacRoot);
        (void)RFD_CreateDirectory(pacRoot);
    }
    RFD_CLIENTS_STRUCT* psClients = rsRun.psArg->psClients;
    for (uint32_t i = 0; i < RFD_CLIENTS; ++i)
    {
        const RFD_STATUS eStatus = eOpenClient(rsRun, i);
        if (eStatus != RFD_STATUS_OK)
        {
            return eStatus;
        }
    }
    for (uint32_t i = 0; i < RFD_CLIENTS; ++i)
    {
        RFD_CLIENT_STRUCT* psClient = &psClients->asClients[i];
        RFDR_COLLECTOR_STRUCT* psCollector = &psClients->asCollectors[i];
        // Derived from the restored states: the collection is open while a fragment is still
        // collecting or prepared. An empty file set counts as closed, the same value
        // eActionInitialize stores for it.
        psCollector->un8CollectionClosed.store(RFD_IsFileSetCollectionClosed(psClient) == TRUE ? 1 : 0);
        if (psClient->sFsetInfo.un8NumFiles != 0)
        {
            // Only a client with a file set has a carousel id worth passing on; for an empty one
            // the collector keeps what it has.
            RFDR_SetBlockCarouselId(psCollector, psClient->sFsetInfo.un8BlkCarouselId);
        }
    }
    for (uint32_t i = 0; i < RFD_CLIENTS; ++i)
    {
        rsRun.eSelect(i);
        RFD_STATUS eStatus = rsRun.eLock();
        if (eStatus != RFD_STATUS_OK)
        {
            return eStatus;
        }
        // A client found with fragment 0 joined was stopped before its decompression was recorded.
        // It is cleaned up here, and the first poll then sends it to the decompress action.
        if (RFD_IsFileSetDefragmentComplete(rsRun.psP->psClient) == TRUE)
        {
            eStatus = RFD_CleanupOnPowerUpInDefragmentState(rsRun.psP->psClient);
        }
        const RFD_STATUS eRelease = rsRun.eUnlock();
        if (eStatus != RFD_STATUS_OK || eRelease != RFD_STATUS_OK)
        {
            return eStatus != RFD_STATUS_OK ? eStatus : eRelease;
        }
    }
    rsRun.psP->un8SkipShutdownCheck = 0;
    rsRun.psP->eAction = RFDR_ACTION_POLL;
    // With all marks cleared, the first poll visits each client and finds the work that was
    // pending when the processor last stopped.
    std::memset(rsRun.psP->pun8Polled, 0, RFD_CLIENTS);
    return RFD_STATUS_OK;
}

// -------------------------------------------------------------------------------------------
// Actions (each returns 0, or a fatal status)
// -------------------------------------------------------------------------------------------

RFD_STATUS eActionPoll(RUN& rsRun)
{
    RFDR_PROCESSOR_STRUCT* psP = rsRun.psP;
    // Collect is the default successor; a client with pending work overrides it below. Clients are
    // marked as polled only when nothing is left to run for them directly. One whose work is
    // started here stays unmarked, so eActionCollect sends the processor back to poll it again.
    rsRun.vNext(RFDR_ACTION_COLLECT);
    for (uint32_t c = 0; c < RFD_CLIENTS; ++c)
    {
        if (psP->pun8Polled[c] != 0)
        {
            continue;
        }
        rsRun.eSelect(c);
        RFD_STATUS eStatus = rsRun.eLock();
        if (eStatus != RFD_STATUS_OK)
        {
            return eStatus;
        }
        RFD_CLIENT_STRUCT* psClient = psP->psClient;
        const uint32_t un32Count = un32Fragments(psClient);
        bool bStop = false;
        // A prepared fragment goes first: its files are already in place for the decoder, so it
        // continues with decode and does not repeat the preparation. The first one found is
        // enough, since the client is polled again afterwards.
        for (uint32_t i = 0; i < un32Count && !bStop; ++i)
        {
            RFD_FILE_PROCESS_INFO_STRUCT* psInfo = psClient->apsProcessInfo[i];
            if (psInfo != nullptr && psInfo->un32State == RFD_PROCESS_STATE_PREPARED)
            {
                psP->psFragment = psInfo;
                psP->un32FragmentIndex = i;
                rsRun.vNext(RFDR_ACTION_DECODE);
                bStop = true;
            }
        }
        if (!bStop)
        {
            bool bReady = false;
            for (uint32_t i = 0; i < un32Count; ++i)
            {
                RFD_FILE_PROCESS_INFO_STRUCT* psInfo = psClient->apsProcessInfo[i];
                if (psInfo != nullptr && psInfo->un32State == RFD_PROCESS_STATE_COLLECTING &&
                    RFDR_IsReadyForDecode(psInfo->psDecode) == TRUE)
                {
                    // A ready fragment is not prepared from here. Its flag is set and the client's
                    // event raised, as after new blocks, so that eActionCollect picks it up in the
                    // normal way. Several fragments may be flagged under one event.
                    psP->psCollector->aun8BlockUpdate[i] = 1;
                    bReady = true;
                }
            }
            if (bReady)
            {
                eStatus = RFD_SetEvent(psClient->hCollectEvent);
                psP->pun8Polled[c] = 1;
            }
            else if (RFD_IsFileSetAllDecoded(psClient) == TRUE)
            {
                rsRun.vNext(RFDR_ACTION_DEFRAGMENT);
                bStop = true;
            }
            else if (RFD_IsFileSetDefragmentComplete(psClient) == TRUE)
            {
                rsRun.vNext(RFDR_ACTION_DECOMPRESS);
                bStop = true;
            }
            else if (RFD_IsFileSetDecompressComplete(psClient) == TRUE)
            {
                // Raised again for a file set that was decompressed but not yet handed over, since
                // an event does not outlive a restart. A set already handed over falls to the last
                // branch and is only marked as polled.
                eStatus = RFD_SetEvent(psP->psConsumer->hFileSetReadyEvent);
                psP->pun8Polled[c] = 1;
            }
            else
            {
                psP->pun8Polled[c] = 1;
            }
        }
        const RFD_STATUS eRelease = rsRun.eUnlock();
        if (eStatus != RFD_STATUS_OK || eRelease != RFD_STATUS_OK)
        {
            return eStatus != RFD_STATUS_OK ? eStatus : eRelease;
        }
        if (bStop)
        {
            return RFD_STATUS_OK;
        }
    }
    return RFD_STATUS_OK;
}

// Metadata the collector accepted: a new file set to install, a new LifeTime, or nothing.
// Returns a fatal status; *pbInstall when action 7 must follow.
RFD_STATUS eTakeMetadata(RUN& rsRun, bool* pbInstall)
{
    RFDR_PROCESSOR_STRUCT* psP = rsRun.psP;
    RFDR_COLLECTOR_STRUCT* psCollector = psP->psCollector;
    RFD_CLIENT_STRUCT* psClient = psP->psClient;
    *pbInstall = false;
    if (psCollector->un8MetadataReceived == 0)
    {
        return RFD_STATUS_OK;
    }
    // Cleared before the metadata is judged, so one arrival is handled once, even if it turns out
    // to be unusable or already known.
    psCollector->un8MetadataReceived = 0;
    const RFD_FSET_INFO_STRUCT& rsLatest = psCollector->sLatestMetadata;
    // Metadata that could never be decoded is not worth the current file set.
    if (RFD_IsFileSetUsable(&rsLatest, &rsClientConfig(psClient)) == FALSE)
    {
        (void)RFD_DebugPrint("RFDR Processor: unusable file-set metadata ignored, Client Index %d\n",
                             static_cast<int>(psClient->un32ClientIndex));
        return RFD_STATUS_OK;
    }
    if (RFD_IsSameFileSet(&rsLatest, &psClient->sFsetInfo) == FALSE)
    {
        // The new file set replaces the old one in memory here, while its storage and records
        // follow in the initialize action. A reset still pending is dropped, because installing
        // the new set discards the old one anyway.
        psClient->sFsetInfo = rsLatest;
        psP->psConsumer->un8ResetRequested = 0;
        *pbInstall = true;
        return RFD_STATUS_OK;
    }
    if (rsLatest.un32LifeTime == psClient->sFsetInfo.un32LifeTime)
    {
        return RFD_STATUS_OK;
    }
    // The set is the same and only its LifeTime moved. "fset.dat" is rewritten and backed up,
    // while the processing records and all blocks collected so far are kept.
    psClient->sFsetInfo.un32LifeTime = rsLatest.un32LifeTime;
    RFD_PrintFileSetInfo(&psClient->sFsetInfo);
    RFD_STATUS eStatus = RFD_StorageTransactionStart(psClient->acDirectory);
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = eWriteFsetFile(psClient);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_StorageTransactionComplete(psClient->acDirectory, TRUE, TRUE);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_BackupDirectoryContents(psClient->acDirectory);
    }
    return eStatus;
}

RFD_STATUS eActionCollect(RUN& rsRun)
{
    RFDR_PROCESSOR_STRUCT* psP = rsRun.psP;
    rsRun.vNext(RFDR_ACTION_COLLECT);
    // One client not yet polled is enough to go back to the poll action. The wait on the events
    // starts only when pending work of all clients has been looked at.
    for (uint32_t c = 0; c < RFD_CLIENTS; ++c)
    {
        if (psP->pun8Polled[c] == 0)
        {
            rsRun.vNext(RFDR_ACTION_POLL);
            return RFD_STATUS_OK;
        }
    }
    uint32_t un32Index = 0;
    RFD_STATUS eStatus = RFD_WaitForAnyEvent(psP->hEvents, RFDR_GetIdleWait(), &un32Index);
    if (eStatus == RFD_STATUS_TIMEOUT)
    {
        // A timeout is the normal idle case, not an error. The mark lets RFDR_ProcessorStep return
        // to a caller that asked for it; no client has been selected or locked yet.
        psP->bIdleTimeout = true;
        return RFD_STATUS_OK;
    }
    if (eStatus != RFD_STATUS_OK || un32Index >= RFD_CLIENTS)
    {
        return eStatus != RFD_STATUS_OK ? eStatus : RFDR_STATUS_IMPOSSIBLE;
    }
    rsRun.eSelect(un32Index);
    eStatus = rsRun.eLock();
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    bool bInstall = false;
    eStatus = eTakeMetadata(rsRun, &bInstall);
    if (eStatus != RFD_STATUS_OK)
    {
        // Returns with the mutex still held, as do other fatal exits of the actions.
        // RFDR_ProcessorStep releases it by means of bMutexHeld.
        return eStatus;
    }
    // New metadata is looked at before a reset request, since it replaces the file set as well and
    // has already withdrawn the request.
    if (bInstall)
    {
        rsRun.vNext(RFDR_ACTION_INITIALIZE);
        return rsRun.eUnlock();
    }
    if (psP->psConsumer->un8ResetRequested != 0)
    {
        return rsRun.eResetAndUnlock();
    }
    RFD_CLIENT_STRUCT* psClient = psP->psClient;
    uint8_t* pun8Flags = psP->psCollector->aun8BlockUpdate;
    const uint32_t un32Count = un32Fragments(psClient);
    for (uint32_t i = 0; i < un32Count; ++i)
    {
        if (pun8Flags[i] == 0)
        {
            continue;
        }
        // The flag is taken back before the fragment is examined. If the fragment is not ready
        // yet, nothing more happens until the flag is set again.
        pun8Flags[i] = 0;
        RFD_FILE_PROCESS_INFO_STRUCT* psInfo = psClient->apsProcessInfo[i];
        if (psInfo == nullptr || psInfo->psDecode == nullptr ||
            (psInfo->un32State != RFD_PROCESS_STATE_COLLECTING &&
             psInfo->un32State != RFD_PROCESS_STATE_PREPARED))
        {
            continue;
        }
        // A full block budget also leads to a decode even if the fragment does not count as ready,
        // because no further blocks would be taken. Should that decode find no solution,
        // eActionDecode restarts the fragment.
        if (RFDR_IsReadyForDecode(psInfo->psDecode) == TRUE ||
            RFDR_IsBlockBudgetFull(psInfo->psDecode) == TRUE)
        {
            psP->psFragment = psInfo;
            psP->un32FragmentIndex = i;
            rsRun.vNext(RFDR_ACTION_PREPARE);
            // Only one fragment is prepared per round, but the wait has already consumed the
            // event. With flags set for fragments 0 and 2, fragment 0 is taken and the event is
            // raised again for 2; without that, 2 would wait for the next event of this client.
            for (uint32_t j = i + 1; j < un32Count; ++j)
            {
                if (pun8Flags[j] != 0)
                {
                    eStatus = RFD_SetEvent(psClient->hCollectEvent);
                    break;
                }
            }
            break;
        }
    }
    const RFD_STATUS eRelease = rsRun.eUnlock();
    return eStatus != RFD_STATUS_OK ? eStatus : eRelease;
}

// Pointers into the path buffers of the working state, not copies. They stay valid after the
// action that filled them, but their text lasts only until another action writes the same buffers.
struct FRAGMENT_PATHS
{
    char* pacFragment; // the fragment directory
    char* pacProcess;  // its "process"
    char* pacCollect;  // its "collect"
};

// Uses buffers 0, 1 and 2 for the fragment, "process" and "collect". The fragment directory is
// composed first because the other two are built from it, and the first failure stops the rest.
RFD_STATUS eFragmentPaths(RUN& rsRun, FRAGMENT_PATHS* psPaths)
{
    RFDR_PROCESSOR_STRUCT* psP = rsRun.psP;
    psPaths->pacFragment = psP->apacPath[0];
    psPaths->pacProcess = psP->apacPath[1];
    psPaths->pacCollect = psP->apacPath[2];
    RFD_STATUS eStatus = RFDR_FragmentDirectory(psP->psClient, psP->un32FragmentIndex, psPaths->pacFragment);
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = eSide(psPaths->pacProcess, psPaths->pacFragment, RFD_PROCESS_DIR_NAME, false);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = eSide(psPaths->pacCollect, psPaths->pacFragment, RFD_COLLECT_DIR_NAME, false);
    }
    return eStatus;
}

RFD_STATUS eActionPrepare(RUN& rsRun)
{
    RFDR_PROCESSOR_STRUCT* psP = rsRun.psP;
    RFD_STATUS eStatus = rsRun.eLock();
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    FRAGMENT_PATHS sPaths{};
    RFD_FILE_PROCESS_INFO_STRUCT* psInfo = psP->psFragment;
    // The order of this chain is needed: the paths, then a fresh backup of "process", then the
    // open transaction, then the change itself. The backup is what a restore falls back on if the
    // preparation is cut. A failure in this chain resets the file set.
    if (eFragmentPaths(rsRun, &sPaths) != RFD_STATUS_OK || psInfo == nullptr ||
        RFD_BackupDirectoryContents(sPaths.pacProcess) != RFD_STATUS_OK ||
        RFDR_FragmentTransactionStart(sPaths.pacFragment, FALSE) != RFD_STATUS_OK ||
        RFDR_PrepareForDecode(sPaths.pacFragment, psInfo, FALSE) != RFD_STATUS_OK)
    {
        return rsRun.eResetAndUnlock();
    }
    // From here on a failure is fatal rather than a reset, because the prepared state has to reach
    // storage together with the files moved for it.
    psInfo->un32State = RFD_PROCESS_STATE_PREPARED;
    eStatus = RFD_WriteProcessState(sPaths.pacProcess, psInfo->un32State);
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFDR_FragmentTransactionComplete(sPaths.pacFragment);
    }
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    // The backup side gets the same preparation applied to it, under a transaction of its own. It
    // starts only after the primary transaction is complete, so at any moment at least one of the
    // two copies is not being changed.
    if (RFDR_FragmentBackupTransactionStart(sPaths.pacFragment, TRUE, FALSE) != RFD_STATUS_OK ||
        RFDR_PrepareForDecode(sPaths.pacFragment, psInfo, TRUE) != RFD_STATUS_OK)
    {
        return rsRun.eResetAndUnlock();
    }
    // Reuses the buffer that held the "collect" path, so sPaths.pacCollect no longer names
    // "collect" after this line.
    char* pacBackup = psP->apacPath[2];
    eStatus = RFD_FormatString(pacBackup, RFD_PATH_BYTES, "%s/%s", sPaths.pacProcess, RFD_BACKUP_DIR_NAME);
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_WriteProcessState(pacBackup, psInfo->un32State);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFDR_FragmentBackupTransactionComplete(sPaths.pacFragment, TRUE);
    }
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    rsRun.vNext(RFDR_ACTION_DECODE);
    return rsRun.eUnlock();
}

// A fragment whose budget filled without a solution starts again with empty collections.
RFD_STATUS eRestartFragment(RUN& rsRun, const FRAGMENT_PATHS& rsPaths)
{
    RFDR_PROCESSOR_STRUCT* psP = rsRun.psP;
    RFD_CLIENT_STRUCT* psClient = psP->psClient;
    const uint32_t un32Index = psP->un32FragmentIndex;
    (void)RFD_DebugPrint("RFDR Processor: Maxumum number of blocks collected, and decode is not complete for "
                         "File Index %d, Client Index %d\n",
                         static_cast<int>(un32Index), static_cast<int>(psClient->un32ClientIndex));
    RFD_STATUS eStatus = RFDR_DeleteDecodeFiles(rsPaths.pacFragment);
    vFreeRecord(psClient, un32Index);
    psP->psFragment = nullptr;
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = eCreateRecord(psClient, un32Index);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        // Written inside the decode's open transactions: their completion and the fragment
        // backup that follows take it (a backup now would meet "collect" mid-change).
        psP->psFragment = psClient->apsProcessInfo[un32Index];
        eStatus = eWriteRecordFiles(psClient, un32Index, rsPaths.pacFragment);
    }
    return eStatus;
}

RFD_STATUS eActionDecode(RUN& rsRun)
{
    RFDR_PROCESSOR_STRUCT* psP = rsRun.psP;
    RFD_STATUS eStatus = rsRun.eLock();
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    FRAGMENT_PATHS sPaths{};
    RFD_FILE_PROCESS_INFO_STRUCT* psInfo = psP->psFragment;
    if (eFragmentPaths(rsRun, &sPaths) != RFD_STATUS_OK || psInfo == nullptr || psInfo->psDecode == nullptr ||
        RFD_StorageTransactionStart(sPaths.pacProcess) != RFD_STATUS_OK)
    {
        return rsRun.eResetAndUnlock();
    }
    // Taken while the mutex is held and before decoding. The collector may add blocks during the
    // decode, and the question afterwards is whether this attempt already had the full budget.
    const bool bBudgetFull = RFDR_IsBlockBudgetFull(psInfo->psDecode) == TRUE;
    // The mutex is released so the collector can go on storing blocks during a long decode. The
    // transaction on "process" stays open across the gap and marks its files as changing.
    eStatus = rsRun.eUnlock();
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    // The decoder reads only "process", which the collector never touches.
    const RFD_STATUS eDecode = RFDR_Decode(sPaths.pacProcess, psInfo, rsRun.psArg->psControl->pun8ExitFlag);
    eStatus = rsRun.eLock();
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    if (eDecode == RFDR_STATUS_EXIT_REQUESTED)
    {
        // An interrupted decode ends as a shutdown. The event is raised so that RFDR_ProcessorStep
        // sees it before the next action, and the undo takes back what the decoder did to
        // "process". The state stays prepared, so the next open can resume with decode.
        eStatus = RFD_SetEvent(rsRun.psArg->psControl->hShutdownEvent);
        if (eStatus == RFD_STATUS_OK)
        {
            eStatus = RFD_StorageTransactionUndo(sPaths.pacProcess);
        }
        if (eStatus != RFD_STATUS_OK)
        {
            return eStatus;
        }
        rsRun.vNext(RFDR_ACTION_COLLECT);
        return rsRun.eUnlock();
    }
    BOOLEAN bSolved = FALSE;
    // "process" has been under a transaction since before the decode; the fragment and "collect"
    // join it now, because the work after the decode may change both sides. Their completion is
    // shared, near the end of this action.
    if (eDecode != RFD_STATUS_OK || RFD_StorageTransactionStart(sPaths.pacFragment) != RFD_STATUS_OK ||
        RFD_StorageTransactionStart(sPaths.pacCollect) != RFD_STATUS_OK ||
        RFDR_PostDecodeOps(sPaths.pacFragment, psInfo, &bSolved) != RFD_STATUS_OK)
    {
        return rsRun.eResetAndUnlock();
    }
    RFD_CLIENT_STRUCT* psClient = psP->psClient;
    const uint32_t un32Index = psP->un32FragmentIndex;
    rsRun.vNext(RFDR_ACTION_COLLECT);
    if (bSolved == FALSE)
    {
        psInfo->un32State = RFD_PROCESS_STATE_COLLECTING;
        eStatus = RFD_WriteProcessState(sPaths.pacProcess, psInfo->un32State);
        if (eStatus == RFD_STATUS_OK && bBudgetFull)
        {
            eStatus = eRestartFragment(rsRun, sPaths);
            // The restart freed the old record, so the local pointer has to be renewed: the backup
            // call at the end still reads the state from it.
            psInfo = psP->psFragment;
        }
        else if (eStatus == RFD_STATUS_OK && RFDR_IsReadyForDecode(psInfo->psDecode) == TRUE)
        {
            // Blocks that arrived during the decode may already allow another attempt. Flag and
            // event are set here so that the next collect finds the fragment without waiting for a
            // further block.
            psP->psCollector->aun8BlockUpdate[un32Index] = 1;
            eStatus = RFD_SetEvent(psClient->hCollectEvent);
        }
    }
    else
    {
        RFDR_SOLUTION_STATS_STRUCT sSolution{};
        if (RFDR_GetSolutionStats(psInfo, &sSolution) == RFD_STATUS_OK)
        {
            RFDR_RecordSolutionStats(&psP->sStats, sSolution.un16ExtraChkBlocks);
        }
        // A solution is not trusted until the fragment's file matches its CRC. A mismatch cannot
        // be tied to a single block, so the whole file set is reset.
        if (RFDR_ValidateFileCrc(sPaths.pacProcess, psInfo) != RFD_STATUS_OK)
        {
            return rsRun.eResetAndUnlock();
        }
        // The decoded state is written before the decode files are deleted and the decode state is
        // freed, all inside the open transactions. The update flag is cleared too, so a late one
        // does not bring a finished fragment back to collect.
        psInfo->un32State = RFD_PROCESS_STATE_DECODED;
        eStatus = RFD_WriteProcessState(sPaths.pacProcess, psInfo->un32State);
        psP->psCollector->aun8BlockUpdate[un32Index] = 0;
        if (eStatus == RFD_STATUS_OK)
        {
            eStatus = RFDR_DeleteDecodeFiles(sPaths.pacFragment);
        }
        RFDR_FreeFragmentDecodeState(psInfo);
        if (eStatus == RFD_STATUS_OK && RFD_IsFileSetAllDecoded(psClient) == TRUE)
        {
            // Closing the collection tells the collector that no more blocks are needed. It
            // happens with the last decoded fragment, in the same step that chooses defragment as
            // the next action.
            psP->psCollector->un8CollectionClosed.store(1);
            rsRun.vNext(RFDR_ACTION_DEFRAGMENT);
        }
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFDR_FragmentTransactionComplete(sPaths.pacFragment);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        // The last argument depends on whether the fragment goes on collecting. psInfo must be the
        // current record here, which after a restart is the new one.
        eStatus = RFDR_FragmentBackup(sPaths.pacFragment,
                                      psInfo->un32State == RFD_PROCESS_STATE_COLLECTING ? TRUE : FALSE);
    }
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    return rsRun.eUnlock();
}

RFD_STATUS eActionDefragment(RUN& rsRun)
{
    const RFD_STATUS eStatus = rsRun.eLock();
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    // Unlike decoding and decompression, joining keeps the mutex for its whole duration. A failure
    // resets the file set, whose fragments are then collected again.
    if (RFD_DefragmentFileSet(rsRun.psP->psClient) != RFD_STATUS_OK)
    {
        return rsRun.eResetAndUnlock();
    }
    rsRun.vNext(RFDR_ACTION_DECOMPRESS);
    return rsRun.eUnlock();
}

RFD_STATUS eActionDecompress(RUN& rsRun)
{
    RFDR_PROCESSOR_STRUCT* psP = rsRun.psP;
    RFD_STATUS eStatus = rsRun.eLock();
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    char* pacP0 = psP->apacPath[1];
    RFD_CLIENT_STRUCT* psClient = psP->psClient;
    // The decompressed result belongs to fragment 0, so only its "process" directory is put under
    // a transaction. An empty file set or a missing record leads to a reset, which also protects
    // the later use of apsProcessInfo[0].
    if (un32Fragments(psClient) == 0 || psClient->apsProcessInfo[0] == nullptr ||
        RFD_FragmentProcessDirectory(psClient, 0, pacP0) != RFD_STATUS_OK ||
        RFD_StorageTransactionStart(pacP0) != RFD_STATUS_OK)
    {
        return rsRun.eResetAndUnlock();
    }
    eStatus = rsRun.eUnlock();
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    // Only fragment 0's "process" is touched, and the state stays 4 meanwhile.
    const RFD_STATUS eDecompress = RFD_DecompressFileSet(psClient, rsRun.psArg->psControl->pun8ExitFlag);
    eStatus = rsRun.eLock();
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    // Handled like an interrupted decode: raise the shutdown event and undo the partial output.
    // Fragment 0 remains joined, so the next open leads to decompression again.
    if (eDecompress == RFD_ASM_EXIT_REQUESTED)
    {
        eStatus = RFD_SetEvent(rsRun.psArg->psControl->hShutdownEvent);
        if (eStatus == RFD_STATUS_OK)
        {
            eStatus = RFD_StorageTransactionUndo(pacP0);
        }
        if (eStatus != RFD_STATUS_OK)
        {
            return eStatus;
        }
        rsRun.vNext(RFDR_ACTION_COLLECT);
        return rsRun.eUnlock();
    }
    if (eDecompress != RFD_STATUS_OK)
    {
        return rsRun.eResetAndUnlock();
    }
    // The order ends with the consumer: state in memory, state on storage, transaction complete,
    // backup, and only then the ready event. The consumer is thus woken for a file set that is
    // already recorded in both copies.
    psClient->apsProcessInfo[0]->un32State = RFD_PROCESS_STATE_DECOMPRESSED;
    eStatus = RFD_WriteProcessState(pacP0, RFD_PROCESS_STATE_DECOMPRESSED);
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_StorageTransactionComplete(pacP0, TRUE, TRUE);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_BackupDirectoryContents(pacP0);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        (void)RFD_DebugPrint("RFDR Processor: Setting FileSet Ready Event to consumer, Client Index %d\n",
                             static_cast<int>(psClient->un32ClientIndex));
        eStatus = RFD_SetEvent(psP->psConsumer->hFileSetReadyEvent);
    }
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    rsRun.vNext(RFDR_ACTION_COLLECT);
    return rsRun.eUnlock();
}

RFD_STATUS eActionReset(RUN& rsRun)
{
    const RFD_STATUS eStatus = rsRun.eLock();
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    std::memset(&rsRun.psP->psClient->sFsetInfo, 0, sizeof(RFD_FSET_INFO_STRUCT));
    // The shutdown check is skipped once more. A stop between the two actions would leave the old
    // file set on storage although it has been dropped in memory.
    rsRun.vNext(RFDR_ACTION_INITIALIZE, true);
    return rsRun.eUnlock();
}

RFD_STATUS eActionInitialize(RUN& rsRun)
{
    RFDR_PROCESSOR_STRUCT* psP = rsRun.psP;
    RFD_PrintFileSetInfo(&psP->psClient->sFsetInfo);
    RFD_STATUS eStatus = rsRun.eLock();
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    RFD_CLIENT_STRUCT* psClient = psP->psClient;
    eStatus = eInstallFileSet(psClient);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    std::memset(psP->psCollector->aun8BlockUpdate, 0, sizeof psP->psCollector->aun8BlockUpdate);
    // An empty set has nothing to collect, so its collection is closed at once, while a new set
    // opens it. The stored update flags belonged to the old fragments and are cleared above, or
    // they would point at fragments of the new set.
    const bool bEmpty = psClient->sFsetInfo.un8NumFiles == 0;
    psP->psCollector->un8CollectionClosed.store(bEmpty ? 1 : 0);
    RFD_CONSUMER_STRUCT* psConsumer = psP->psConsumer;
    // A reset request counts as served only when an empty set was installed. Its file is deleted
    // after that installation, so the request is still on record while the storage is being
    // rebuilt.
    if (bEmpty && psConsumer->un8ResetRequested != 0)
    {
        psConsumer->un8ResetRequested = 0;
        RFD_PATH_BUFFER sRequest;
        if (sRequest.eCompose(psConsumer->acDirectory, RFD_RESET_REQUEST_FILE) == RFD_STATUS_OK)
        {
            (void)RFD_DeleteFile(sRequest.pacGet());
            (void)RFD_DebugPrint("RFDR Processor: Cleared the FileSet Reset Request, deleted file %s, Client "
                                 "Index %d\n",
                                 sRequest.pacGet(), static_cast<int>(psClient->un32ClientIndex));
        }
    }
    rsRun.vNext(RFDR_ACTION_COLLECT);
    return rsRun.eUnlock();
}

RFD_STATUS eRunAction(RUN& rsRun)
{
    // Cleared before each action, so the mark can only come from the action just run and an
    // earlier idle wait does not end a later step.
    rsRun.psP->bIdleTimeout = false;
    switch (rsRun.psP->eAction)
    {
    case RFDR_ACTION_POLL:
        return eActionPoll(rsRun);
    case RFDR_ACTION_COLLECT:
        return eActionCollect(rsRun);
    case RFDR_ACTION_PREPARE:
        return eActionPrepare(rsRun);
    case RFDR_ACTION_DECODE:
        return eActionDecode(rsRun);
    case RFDR_ACTION_DEFRAGMENT:
        return eActionDefragment(rsRun);
    case RFDR_ACTION_DECOMPRESS:
        return eActionDecompress(rsRun);
    case RFDR_ACTION_RESET:
        return eActionReset(rsRun);
    case RFDR_ACTION_INITIALIZE:
        return eActionInitialize(rsRun);
    default:
        return RFDR_STATUS_BAD_ACTION;
    }
}

// Either target may be null; RFDR_ProcessorClose, for example, has no exit flag to report.
void vReport(RFD_STATUS eStatus, BOOLEAN bExit, RFD_STATUS* peStatus, BOOLEAN* pbExit)
{
    if (peStatus != nullptr)
    {
        *peStatus = eStatus;
    }
    if (pbExit != nullptr)
    {
        *pbExit = bExit;
    }
}

} // namespace

// =============================================================================================
// Processing records
// =============================================================================================

RFD_STATUS RFD_FileProcessInfoArrayCreateDynWithDefInit(RFD_CLIENT_STRUCT* psClient)
{
    if (psClient == nullptr)
    {
        return RFD_STATUS_INVALID_HANDLE;
    }
    if (psClient->sFsetInfo.un8NumFiles > RFD_MAX_FILES)
    {
        return RFDR_STATUS_TOO_MANY_FILES;
    }
    // Old records are freed first, because eCreateRecord overwrites the slots. If one record
    // fails, those already made are freed as well, so the caller gets either a full set or none.
    RFD_FileProcessInfoArrayFree(psClient);
    for (uint32_t i = 0; i < un32Fragments(psClient); ++i)
    {
        const RFD_STATUS eStatus = eCreateRecord(psClient, i);
        if (eStatus != RFD_STATUS_OK)
        {
            RFD_FileProcessInfoArrayFree(psClient);
            return eStatus;
        }
    }
    return RFD_STATUS_OK;
}

// Goes over all RFD_MAX_FILES slots rather than the current file count, since the file set may
// already have been replaced by one with fewer files than there are records.
void RFD_FileProcessInfoArrayFree(RFD_CLIENT_STRUCT* psClient)
{
    if (psClient == nullptr)
    {
        return;
    }
    for (uint32_t i = 0; i < RFD_MAX_FILES; ++i)
    {
        vFreeRecord(psClient, i);
    }
}

// Fills records that must already exist, one for each fragment. An error leaves the earlier ones
// loaded and the rest fresh, so the caller has to discard the array, as bValidateClient does.
RFD_STATUS RFD_FileProcessInfoArrayReadFromStorage(RFD_CLIENT_STRUCT* psClient)
{
    if (psClient == nullptr)
    {
        return RFD_STATUS_INVALID_HANDLE;
    }
    if (psClient->sFsetInfo.un8NumFiles > RFD_MAX_FILES)
    {
        return RFDR_STATUS_TOO_MANY_FILES;
    }
    if (psClient->sFsetInfo.un32CodeType > RFD_CODE_TYPE_MAX)
    {
        return RFDR_STATUS_BAD_CODE_TYPE;
    }
    for (uint32_t i = 0; i < un32Fragments(psClient); ++i)
    {
        RFD_FILE_PROCESS_INFO_STRUCT* psInfo = psClient->apsProcessInfo[i];
        if (psInfo == nullptr)
        {
            return RFDR_STATUS_NO_DECODE_RECORD;
        }
        char acFragment[RFD_PATH_BYTES];
        char acProcess[RFD_PATH_BYTES];
        RFD_STATUS eStatus = RFDR_FragmentDirectory(psClient, i, acFragment);
        if (eStatus == RFD_STATUS_OK)
        {
            eStatus = eSide(acProcess, acFragment, RFD_PROCESS_DIR_NAME, false);
        }
        uint32_t un32State = 0;
        if (eStatus == RFD_STATUS_OK)
        {
            eStatus = eReadProcessState(acProcess, &un32State);
        }
        if (eStatus != RFD_STATUS_OK)
        {
            return eStatus;
        }
        // Only fragment 0 goes past "decoded": a later one there is as damaged as a state of 0.
        const uint32_t un32Max = i == 0 ? kMaxProcessState : static_cast<uint32_t>(RFD_PROCESS_STATE_DECODED);
        if (un32State < RFD_PROCESS_STATE_COLLECTING || un32State > un32Max)
        {
            return RFDR_STATUS_BAD_PROCESS_STATE;
        }
        psInfo->un32State = un32State;
        if (un32State == RFD_PROCESS_STATE_COLLECTING || un32State == RFD_PROCESS_STATE_PREPARED)
        {
            eStatus = RFDR_ReadFragmentDecodeState(acFragment, psInfo);
            if (eStatus != RFD_STATUS_OK)
            {
                return eStatus;
            }
        }
        else
        {
            // Past "prepared" there is nothing left to decode, so the decode state that came with
            // the fresh record is given back.
            RFDR_FreeFragmentDecodeState(psInfo);
        }
    }
    return RFD_STATUS_OK;
}

RFD_STATUS RFD_FileProcessInfoArrayWriteToStorage(RFD_CLIENT_STRUCT* psClient)
{
    if (psClient == nullptr)
    {
        return RFD_STATUS_INVALID_HANDLE;
    }
    // Each fragment is written in its own transaction, so an error at one leaves the earlier
    // fragments complete and backed up and the later ones unwritten.
    for (uint32_t i = 0; i < un32Fragments(psClient); ++i)
    {
        const RFD_STATUS eStatus = eWriteOneRecord(psClient, i);
        if (eStatus != RFD_STATUS_OK)
        {
            return eStatus;
        }
    }
    return RFD_STATUS_OK;
}

RFD_STATUS RFD_FileProcessInfoWriteToStorage(RFD_CLIENT_STRUCT* psClient, uint32_t un32Index)
{
    // Also refuses an index beyond the current file count, even where the array has a slot for it.
    if (psClient == nullptr || un32Index >= un32Fragments(psClient))
    {
        return RFD_STATUS_INVALID_HANDLE;
    }
    return eWriteOneRecord(psClient, un32Index);
}

// =============================================================================================
// File-set tests
// =============================================================================================

BOOLEAN RFD_IsFileSetUsable(const RFD_FSET_INFO_STRUCT* psFset, const RFD_MESSAGE_CONFIG_STRUCT* psConfig)
{
    if (psFset == nullptr || psConfig == nullptr || psFset->un8NumFiles < 1 ||
        psFset->un8NumFiles > RFD_MAX_FILES || psFset->un32CodeType > RFD_CODE_TYPE_MAX ||
        psFset->un32CompType > RFD_COMP_TYPE_MAX)
    {
        return FALSE;
    }
    // Code types 1 and 2 each need their own sequence table. When the table is not available, the
    // set could be collected but not decoded, so it is refused here. Code type 0 needs no table.
    if ((psFset->un32CodeType == 1 && RFDR_GetSequenceTable(RFDR_SEQUENCE_GF2) == nullptr) ||
        (psFset->un32CodeType == 2 && RFDR_GetSequenceTable(RFDR_SEQUENCE_GF4) == nullptr))
    {
        return FALSE;
    }
    // A maximum of zero or less in the configuration becomes 0, so every file larger than 0 bytes
    // is refused. The negative value is not cast, as it would turn into a very large limit.
    const uint32_t un32MaxSize =
        psConfig->n32MaxFileSize > 0 ? static_cast<uint32_t>(psConfig->n32MaxFileSize) : 0;
    for (uint32_t i = 0; i < psFset->un8NumFiles; ++i)
    {
        const RFD_FILE_INFO_STRUCT& rsFile = psFset->asFiles[i];
        if (rsFile.un16BlkLen < RFDR_MIN_BLOCK_LENGTH || rsFile.un16BlkLen > psConfig->un16MaxBlockLen ||
            rsFile.un32FileSize < RFDR_MIN_FILE_SIZE || rsFile.un32FileSize > un32MaxSize)
        {
            return FALSE;
        }
        // Rounds up to whole blocks: 1000 bytes in blocks of 300 give (1000 + 299) / 300 = 4. The
        // sum is made in 64 bits because a size near the 32-bit limit would wrap. The length test
        // above must come first, so that the divisor is not zero.
        const uint64_t un64Blocks =
            (static_cast<uint64_t>(rsFile.un32FileSize) + rsFile.un16BlkLen - 1) / rsFile.un16BlkLen;
        if (un64Blocks > RFDR_MAX_SOURCE_BLOCKS)
        {
            return FALSE;
        }
        // Compares each file with those before it, so every pair is checked once and no two files
        // of an accepted set share an id.
        for (uint32_t j = 0; j < i; ++j)
        {
            if (psFset->asFiles[j].un16FileId == rsFile.un16FileId)
            {
                return FALSE;
            }
        }
    }
    return TRUE;
}

BOOLEAN RFD_IsSameFileSet(const RFD_FSET_INFO_STRUCT* psA, const RFD_FSET_INFO_STRUCT* psB)
{
    if (psA == nullptr || psB == nullptr)
    {
        return FALSE;
    }
    // LifeTime is left out of the comparison on purpose of eTakeMetadata: a set that differs only
    // there is the same set, and it is updated without being collected again.
    if (psA->un32CodeType != psB->un32CodeType || psA->un32CompType != psB->un32CompType ||
        psA->un8NumFiles != psB->un8NumFiles || psA->n32Size != psB->n32Size ||
        std::strncmp(psA->acName, psB->acName, RFD_NAME_BYTES) != 0)
    {
        return FALSE;
    }
    const uint32_t un32Count = psA->un8NumFiles < RFD_MAX_FILES ? psA->un8NumFiles : RFD_MAX_FILES;
    for (uint32_t i = 0; i < un32Count; ++i)
    {
        const RFD_FILE_INFO_STRUCT& rsA = psA->asFiles[i];
        const RFD_FILE_INFO_STRUCT& rsB = psB->asFiles[i];
        if (rsA.un16FileId != rsB.un16FileId || rsA.un32Crc != rsB.un32Crc ||
            rsA.un16BlkLen != rsB.un16BlkLen)
        {
            return FALSE;
        }
    }
    return TRUE;
}

namespace
{

// An empty slot reads as 0, which is below every state a record can have, so a missing record
// never passes for a fragment that has reached some state.
uint32_t un32StateOf(const RFD_CLIENT_STRUCT* psClient, uint32_t un32Index)
{
    const RFD_FILE_PROCESS_INFO_STRUCT* psInfo = psClient->apsProcessInfo[un32Index];
    return psInfo != nullptr ? psInfo->un32State : 0;
}

// After the join, fragment 0 alone carries the progress of the whole file set, so the tests for
// the later stages look at nothing else. A null client or an empty set is in no state.
bool bFragment0In(const RFD_CLIENT_STRUCT* psClient, uint32_t un32State)
{
    return psClient != nullptr && un32Fragments(psClient) != 0 && un32StateOf(psClient, 0) == un32State;
}

} // namespace

BOOLEAN RFD_IsFileSetAllDecoded(const RFD_CLIENT_STRUCT* psClient)
{
    if (psClient == nullptr || un32Fragments(psClient) == 0)
    {
        return FALSE;
    }
    for (uint32_t i = 0; i < un32Fragments(psClient); ++i)
    {
        // The match is exact. Once fragment 0 has moved on to joined, this test is false again,
        // which lets eActionPoll tell a set waiting for the join from one waiting for
        // decompression.
        if (un32StateOf(psClient, i) != RFD_PROCESS_STATE_DECODED)
        {
            return FALSE;
        }
    }
    return TRUE;
}

// Asks whether a fragment still needs blocks. A null client, an empty set and an empty slot all
// count as closed, since there is nothing to collect for them.
BOOLEAN RFD_IsFileSetCollectionClosed(const RFD_CLIENT_STRUCT* psClient)
{
    if (psClient == nullptr)
    {
        return TRUE;
    }
    for (uint32_t i = 0; i < un32Fragments(psClient); ++i)
    {
        const uint32_t un32State = un32StateOf(psClient, i);
        if (un32State == RFD_PROCESS_STATE_COLLECTING || un32State == RFD_PROCESS_STATE_PREPARED)
        {
            return FALSE;
        }
    }
    return TRUE;
}

BOOLEAN RFD_IsFileSetDefragmentComplete(const RFD_CLIENT_STRUCT* psClient)
{
    return bFragment0In(psClient, RFD_PROCESS_STATE_JOINED) ? TRUE : FALSE;
}

BOOLEAN RFD_IsFileSetDecompressComplete(const RFD_CLIENT_STRUCT* psClient)
{
    return bFragment0In(psClient, RFD_PROCESS_STATE_DECOMPRESSED) ? TRUE : FALSE;
}

BOOLEAN RFD_IsFileSetHandedOver(const RFD_CLIENT_STRUCT* psClient)
{
    return bFragment0In(psClient, RFD_PROCESS_STATE_HANDED_OVER) ? TRUE : FALSE;
}

// Returns 0 without a file set, 1 while one is being collected or processed, and 2 once it has
// been handed over.
uint32_t RFD_GetFileSetState(const RFD_CLIENT_STRUCT* psClient)
{
    if (psClient == nullptr || psClient->sFsetInfo.un8NumFiles == 0)
    {
        return 0;
    }
    return RFD_IsFileSetHandedOver(psClient) == TRUE ? 2 : 1;
}

void RFDR_RecordSolutionStats(RFDR_DECODE_STATS_STRUCT* psStats, uint32_t un32Extra)
{
    if (psStats == nullptr)
    {
        return;
    }
    (void)RFD_DebugPrint("Decoder Solution Statistics: extra check blocks %u\n", un32Extra);
    const int32_t n32Extra = static_cast<int32_t>(un32Extra);
    ++psStats->n32FragmentsDecoded;
    // Maximum and minimum take in every value, even one too large for the table below.
    if (n32Extra > psStats->n32MaxExtraCheckBlocks)
    {
        psStats->n32MaxExtraCheckBlocks = n32Extra;
    }
    if (n32Extra < psStats->n32MinExtraCheckBlocks)
    {
        psStats->n32MinExtraCheckBlocks = n32Extra;
    }
    // A fragment solved with 2 extra blocks adds one to an32Count[2] and one each to
    // an32ThresholdFailures[0] and [1], because neither 0 nor 1 extra block had been enough.
    // Values from RFDR_STATS_ROWS up have no row and only produce the warning.
    if (un32Extra < RFDR_STATS_ROWS)
    {
        ++psStats->an32Count[un32Extra];
        for (uint32_t k = 0; k < un32Extra; ++k)
        {
            ++psStats->an32ThresholdFailures[k];
        }
    }
    else
    {
        (void)RFD_DebugPrint(
            "Warning, unexpectedly high number of Extra Check Blocks were required for decode\n");
    }
    // The counter was raised above, so the divisor of the percentages is at least 1 even for the
    // first fragment.
    const double dDecoded = static_cast<double>(psStats->n32FragmentsDecoded);
    for (uint32_t k = 0; k < RFDR_STATS_ROWS; ++k)
    {
        (void)RFD_DebugPrint("extra %2u: count %d (%8.5f %%), needed more %d (%8.5f %%)\n", k,
                             psStats->an32Count[k], 100.0 * psStats->an32Count[k] / dDecoded,
                             psStats->an32ThresholdFailures[k],
                             100.0 * psStats->an32ThresholdFailures[k] / dDecoded);
    }
}

// =============================================================================================
// The processor
// =============================================================================================

void RFDR_ProcessorOpen(RFDR_PROCESSOR_ARG_STRUCT* psArg, RFD_STATUS* peStatus, BOOLEAN* pbExit)
{
    if (psArg == nullptr || psArg->psClients == nullptr || psArg->psControl == nullptr)
    {
        vReport(RFDR_STATUS_NULL_ARGUMENT, TRUE, peStatus, pbExit);
        return;
    }
    RFDR_PROCESSOR_CONTROL_STRUCT* psControl = psArg->psControl;
    RFD_STATUS eStatus = RFDR_STATUS_NO_MEMORY;
    RFDR_PROCESSOR_STRUCT* psP = psCreateWorkingState(psArg->psClients);
    if (psP != nullptr)
    {
        // Stored before eOpen runs, so that RFDR_ProcessorClose finds the working state and frees
        // it when the open fails.
        psArg->psProcessor = psP;
        RUN sRun{psArg, psP};
        eStatus = eOpen(sRun);
        // The mutex must be released before the close further down, which waits for each client's
        // mutex without a time limit. It is a semaphore with a maximum of 1, so a second take by
        // its holder would never return.
        if (eStatus != RFD_STATUS_OK && psP->bMutexHeld)
        {
            (void)sRun.eUnlock();
        }
    }
    // Stored before the event is set, so whoever wakes on the event reads the final status. The
    // event is set after a failure too, so a waiting starter is not left hanging.
    psArg->eOpenStatus.store(eStatus);
    if (eStatus == RFD_STATUS_OK)
    {
        (void)RFD_DebugPrint("RFDR Processor: Initialization Complete, setting Init Complete event\n");
    }
    (void)RFD_SetEvent(psControl->hInitCompleteEvent);
    if (eStatus != RFD_STATUS_OK)
    {
        RFDR_ProcessorClose(psArg, nullptr);
        RFDR_SignalErrorExit(psControl->hErrorEvent);
        vReport(eStatus, TRUE, peStatus, pbExit);
        return;
    }
    vReport(RFD_STATUS_OK, FALSE, peStatus, pbExit);
}

void RFDR_ProcessorStep(RFDR_PROCESSOR_ARG_STRUCT* psArg, RFD_STATUS* peStatus, BOOLEAN* pbExit,
                        BOOLEAN bReturnWhenIdle)
{
    if (psArg == nullptr || psArg->psProcessor == nullptr || psArg->psControl == nullptr)
    {
        vReport(RFDR_STATUS_NULL_ARGUMENT, TRUE, peStatus, pbExit);
        return;
    }
    RUN sRun{psArg, psArg->psProcessor};
    RFDR_PROCESSOR_STRUCT* psP = sRun.psP;
    for (;;)
    {
        // The wait has a timeout of 0, so it only polls, and a set event is consumed by it. It is
        // left out between a reset and its initialize, so a shutdown can stop the processor only
        // before or after the pair.
        if (psP->un8SkipShutdownCheck == 0 &&
            RFD_WaitForEvent(psArg->psControl->hShutdownEvent, 0) == RFD_STATUS_OK)
        {
            (void)RFD_DebugPrint("RFDR Processor: Shutdown Request Event Occurred\n");
            vReport(RFD_STATUS_OK, TRUE, peStatus, pbExit);
            return;
        }
        const RFD_STATUS eStatus = eRunAction(sRun);
        if (eStatus != RFD_STATUS_OK)
        {
            // Actions leave on a fatal status without unlocking, so the release is made here in
            // one place. Otherwise the collector and a later close would wait for the mutex
            // forever.
            if (psP->bMutexHeld)
            {
                (void)sRun.eUnlock();
            }
            RFDR_SignalErrorExit(psArg->psControl->hErrorEvent);
            vReport(eStatus, TRUE, peStatus, pbExit);
            return;
        }
        // Without bReturnWhenIdle the loop ends only on a shutdown or a fatal status. With it, the
        // first collect that times out hands control back with the exit flag clear, and the next
        // call continues from the stored action.
        if (bReturnWhenIdle == TRUE && psP->bIdleTimeout)
        {
            vReport(RFD_STATUS_OK, FALSE, peStatus, pbExit);
            return;
        }
    }
}

void RFDR_ProcessorClose(RFDR_PROCESSOR_ARG_STRUCT* psArg, RFD_STATUS* peStatus)
{
    if (psArg == nullptr || psArg->psClients == nullptr)
    {
        vReport(RFDR_STATUS_NULL_ARGUMENT, FALSE, peStatus, nullptr);
        return;
    }
    for (uint32_t i = 0; i < RFD_CLIENTS; ++i)
    {
        RFD_CLIENT_STRUCT* psClient = &psArg->psClients->asClients[i];
        // The close goes on even if a mutex cannot be taken, and then does not release it either,
        // so the memory is freed in both cases.
        const bool bLocked = RFD_AcquireMutex(psClient->hCollectMutex, RFD_WAIT_FOREVER) == RFD_STATUS_OK;
        RFD_FileProcessInfoArrayFree(psClient);
        // Clears the file set in memory only. The storage is not touched, so the next open can
        // read it back and continue.
        std::memset(&psClient->sFsetInfo, 0, sizeof psClient->sFsetInfo);
        if (bLocked)
        {
            (void)RFD_ReleaseMutex(psClient->hCollectMutex);
        }
    }
    vFreeWorkingState(psArg->psProcessor);
    // Cleared after the free, so a further step is refused with a null-argument status and a
    // second close has nothing left to free.
    psArg->psProcessor = nullptr;
    (void)RFD_DebugPrint("RFDR Processor: Ending\n");
    vReport(RFD_STATUS_OK, FALSE, peStatus, nullptr);
}

// The entries are matched by position, so their order must follow the members of the interface
// structure.
const RFDR_PROCESSOR_INTERFACE_STRUCT RFDR_PROCESSOR = {
    RFDR_ProcessorOpen,
    RFDR_ProcessorStep,
    RFDR_ProcessorClose,
    RFD_FileProcessInfoArrayCreateDynWithDefInit,
    RFD_FileProcessInfoArrayFree,
    RFD_FileProcessInfoArrayReadFromStorage,
    RFD_FileProcessInfoArrayWriteToStorage,
    RFD_FileProcessInfoWriteToStorage,
    RFD_IsFileSetUsable,
    RFD_IsSameFileSet,
    RFD_IsFileSetAllDecoded,
    RFD_IsFileSetCollectionClosed,
    RFD_IsFileSetDefragmentComplete,
    RFD_IsFileSetDecompressComplete,
    RFD_IsFileSetHandedOver,
    RFD_GetFileSetState,
    RFDR_RecordSolutionStats,
};
