// File-set assembly of the file-delivery receiver.
#include "data/rfd/rfd_assembly.h"

#include <atomic>

#include "data/rfd/rfd_decode_state.h"
#include "data/rfd/rfd_gzip.h"
#include "data/rfd/rfd_message.h"
#include "data/rfd/rfd_storage.h"
#include "osal/osal_file.h"

namespace
{

// Clamps the announced file count to RFD_MAX_FILES, so that the loops here and
// RFD_FragmentProcessDirectory, which refuses any index from RFD_MAX_FILES on, work within the
// same range. A count of zero is passed on, and the callers that need fragment 0 refuse it.
uint32_t un32Fragments(const RFD_CLIENT_STRUCT* psClient)
{
    const uint32_t un32Count = psClient->sFsetInfo.un8NumFiles;
    return un32Count < RFD_MAX_FILES ? un32Count : RFD_MAX_FILES;
}

// Appends the file at pacSource to the open hOut through the buffer; the bytes go to *pun64Copied.
RFD_STATUS eAppendCounted(OSAL_FILE_OBJECT hOut, const char* pacSource, uint8_t* pun8Buffer,
                          uint64_t* pun64Copied)
{
    *pun64Copied = 0;
    OSAL_FILE_OBJECT hIn = RFD_OpenStorageFile(pacSource, "rb");
    if (hIn == nullptr)
    {
        return RFD_ASM_OPEN_FAILED;
    }
    RFD_STATUS eStatus = RFD_STATUS_OK;
    for (;;)
    {
        // The element size is 1, so tRead is a byte count and a short last piece is still reported
        // exactly.
        const size_t tRead = OSAL_tFread(pun8Buffer, 1, RFD_COPY_PIECE_BYTES, hIn);
        if (tRead > 0 && OSAL_tFwrite(pun8Buffer, 1, tRead, hOut) != tRead)
        {
            eStatus = RFD_STATUS_WRITE_SHORT;
            break;
        }
        *pun64Copied += tRead;
        // Only a piece shorter than the buffer ends the loop. A file of exactly two pieces
        // therefore takes three reads, the third returning 0 bytes.
        if (tRead < RFD_COPY_PIECE_BYTES)
        {
            // A short read means either end of file or a read error, and only the stream's error
            // flag tells them apart.
            if (OSAL_iFerror(hIn) > 0)
            {
                eStatus = RFD_STATUS_READ_FAILED;
            }
            break;
        }
    }
    (void)OSAL_iFclose(hIn);
    return eStatus;
}

// Joins fragments 1.. onto "defrag.dat" of P0, each removed once copied.
RFD_STATUS eJoinRest(RFD_CLIENT_STRUCT* psClient, const char* pacDefrag)
{
    uint8_t* pun8Buffer = static_cast<uint8_t*>(RFD_Malloc(RFD_COPY_PIECE_BYTES));
    if (pun8Buffer == nullptr)
    {
        return RFD_ASM_NO_MEMORY;
    }
    RFD_STATUS eStatus = RFD_STATUS_OK;
    // Append mode matters: the file already holds fragment 0's bytes, put there by the rename in
    // RFD_DefragmentFileSet, and the others must follow them.
    OSAL_FILE_OBJECT hOut = RFD_OpenStorageFile(pacDefrag, "ab");
    if (hOut == nullptr)
    {
        eStatus = RFD_ASM_OPEN_FAILED;
    }
    // Starts at 1 because fragment 0 is already in place. Ascending order is what gives the joined
    // content its byte order, and the first failure ends the loop.
    for (uint32_t i = 1; eStatus == RFD_STATUS_OK && i < un32Fragments(psClient); ++i)
    {
        char acProcess[RFD_PATH_BYTES];
        RFD_PATH_BUFFER sDecOut;
        eStatus = RFD_FragmentProcessDirectory(psClient, i, acProcess);
        if (eStatus == RFD_STATUS_OK)
        {
            eStatus = sDecOut.eCompose(acProcess, RFD_DEC_OUT_FILE);
        }
        uint64_t un64Copied = 0;
        if (eStatus == RFD_STATUS_OK)
        {
            eStatus = eAppendCounted(hOut, sDecOut.pacGet(), pun8Buffer, &un64Copied);
        }
        if (eStatus == RFD_STATUS_OK)
        {
            (void)RFD_DeleteFile(sDecOut.pacGet());
            // The bytes really copied must match the size the file set gives for this fragment.
            // Fragment 0 is not measured here; the total length is compared later, in
            // RFD_DecompressFileSet.
            if (un64Copied != psClient->sFsetInfo.asFiles[i].un32FileSize)
            {
                eStatus = RFD_ASM_SIZE_DIFFERS;
            }
        }
    }
    // The close stands before the status test in this condition so that it happens after a failure
    // too. Its result counts because buffered bytes may reach the storage only now, but it does
    // not replace an earlier error.
    if (hOut != nullptr && OSAL_iFclose(hOut) != 0 && eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_STATUS_WRITE_SHORT;
    }
    RFD_Free(pun8Buffer);
    return eStatus;
}

// Renames within one directory. Both paths are composed before the storage is touched, so a path
// that does not fit changes nothing.
RFD_STATUS eRename(const char* pacDirectory, const char* pacFrom, const char* pacTo)
{
    RFD_PATH_BUFFER sFrom;
    RFD_PATH_BUFFER sTo;
    RFD_STATUS eStatus = sFrom.eCompose(pacDirectory, pacFrom);
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = sTo.eCompose(pacDirectory, pacTo);
    }
    if (eStatus == RFD_STATUS_OK && OSAL_iRename(sFrom.pacGet(), sTo.pacGet()) != 0)
    {
        eStatus = RFD_ASM_RENAME_FAILED;
    }
    return eStatus;
}

// The length of a file of P0 must be un64Expected (33 otherwise, also when unreadable).
RFD_STATUS eCheckSize(const char* pacDirectory, const char* pacName, uint64_t un64Expected)
{
    RFD_PATH_BUFFER sPath;
    RFD_STATUS eStatus = sPath.eCompose(pacDirectory, pacName);
    uint32_t un32Size = 0;
    if (eStatus == RFD_STATUS_OK &&
        (RFD_GetFileSize(sPath.pacGet(), &un32Size) != RFD_STATUS_OK || un32Size != un64Expected))
    {
        eStatus = RFD_ASM_SIZE_DIFFERS;
    }
    return eStatus;
}

} // namespace

// The directory is named by the fragment's file id, not by its index: id 42 gives "<client
// directory>/00042/" followed by the process directory name. Null arguments and an index out of
// range share the status of a path that does not fit.
RFD_STATUS RFD_FragmentProcessDirectory(const RFD_CLIENT_STRUCT* psClient, uint32_t un32Index,
                                        char acPath[RFD_PATH_BYTES])
{
    if (psClient == nullptr || acPath == nullptr || un32Index >= RFD_MAX_FILES)
    {
        return RFD_STATUS_PATH_TOO_LONG;
    }
    return RFD_FormatString(acPath, RFD_PATH_BYTES, "%s/%05d/%s", psClient->acDirectory,
                            static_cast<int>(psClient->sFsetInfo.asFiles[un32Index].un16FileId),
                            RFD_PROCESS_DIR_NAME);
}

RFD_STATUS RFD_WriteProcessState(const char* pacDirectory, uint32_t un32State)
{
    RFD_PATH_BUFFER sPath;
    const RFD_STATUS eStatus = sPath.eCompose(pacDirectory, RFD_PROC_STATE_FILE);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    // The bytes are laid out by shifts, so the file is little-endian on any processor: state 4 is
    // stored as 04 00 00 00.
    const uint8_t aun8Bytes[4] = {static_cast<uint8_t>(un32State), static_cast<uint8_t>(un32State >> 8),
                                  static_cast<uint8_t>(un32State >> 16),
                                  static_cast<uint8_t>(un32State >> 24)};
    return RFD_WriteFile(sPath.pacGet(), aun8Bytes, sizeof aun8Bytes);
}

// Joins in a fixed order: open a transaction on every fragment directory, build "defrag.dat",
// record state 4, complete fragment 0, then complete and back up the others, and back up fragment
// 0 last. Each step runs only while the status is still OK.
RFD_STATUS RFD_DefragmentFileSet(RFD_CLIENT_STRUCT* psClient)
{
    // The first process info must exist because state 4 is stored through it once the joining is
    // done.
    if (psClient == nullptr || un32Fragments(psClient) == 0 || psClient->apsProcessInfo[0] == nullptr)
    {
        return RFD_STATUS_INVALID_HANDLE;
    }
    char acP0[RFD_PATH_BYTES];
    RFD_STATUS eStatus = RFD_FragmentProcessDirectory(psClient, 0, acP0);
    for (uint32_t i = 0; eStatus == RFD_STATUS_OK && i < un32Fragments(psClient); ++i)
    {
        char acPi[RFD_PATH_BYTES];
        eStatus = RFD_FragmentProcessDirectory(psClient, i, acPi);
        if (eStatus == RFD_STATUS_OK)
        {
            eStatus = RFD_StorageTransactionStart(acPi);
        }
    }
    RFD_PATH_BUFFER sDefrag;
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = sDefrag.eCompose(acP0, RFD_DEFRAG_FILE);
    }
    // A "defrag.dat" left by an earlier attempt is removed first so that the rename does not meet
    // it; usually there is none, so the result of the delete is ignored. The rename then turns
    // fragment 0's bytes into the start of the joined file without copying them.
    if (eStatus == RFD_STATUS_OK)
    {
        (void)RFD_DeleteFile(sDefrag.pacGet());
        eStatus = eRename(acP0, RFD_DEC_OUT_FILE, RFD_DEFRAG_FILE);
    }
    // With a single fragment the rename above is already the whole joining.
    if (eStatus == RFD_STATUS_OK && un32Fragments(psClient) > 1)
    {
        eStatus = eJoinRest(psClient, sDefrag.pacGet());
    }
    if (eStatus == RFD_STATUS_OK)
    {
        psClient->apsProcessInfo[0]->un32State = 4;
        if (RFD_WriteProcessState(acP0, 4) != RFD_STATUS_OK)
        {
            eStatus = RFD_ASM_STATE_WRITE;
        }
    }
    // Fragment 0 carries the recorded state, so its transaction is completed before those of the
    // others. If power fails in between, state 4 is found at the next start and
    // RFD_CleanupOnPowerUpInDefragmentState removes the decoded files still left.
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_StorageTransactionComplete(acP0, TRUE, TRUE);
    }
    for (uint32_t i = 1; eStatus == RFD_STATUS_OK && i < un32Fragments(psClient); ++i)
    {
        char acPi[RFD_PATH_BYTES];
        eStatus = RFD_FragmentProcessDirectory(psClient, i, acPi);
        if (eStatus == RFD_STATUS_OK)
        {
            eStatus = RFD_StorageTransactionComplete(acPi, TRUE, TRUE);
        }
        if (eStatus == RFD_STATUS_OK)
        {
            eStatus = RFD_BackupDirectoryContents(acPi);
        }
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_BackupDirectoryContents(acP0);
    }
    return eStatus;
}

RFD_STATUS RFD_DecompressFileSet(RFD_CLIENT_STRUCT* psClient, uint8_t* pun8ExitFlag)
{
    // The client index is checked here because it selects the entry of RFD_CLIENT_CONFIGS that
    // bounds the decompression.
    if (psClient == nullptr || un32Fragments(psClient) == 0 || psClient->un32ClientIndex >= RFD_CLIENTS)
    {
        return RFD_STATUS_INVALID_HANDLE;
    }
    char acP0[RFD_PATH_BYTES];
    RFD_STATUS eStatus = RFD_FragmentProcessDirectory(psClient, 0, acP0);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    const int32_t n32SetSize = psClient->sFsetInfo.n32Size;
    // A negative size becomes 0 instead of wrapping: a plain cast would turn -1 into
    // 18446744073709551615. With 0, only an empty file passes the size check.
    const uint64_t un64SetSize = n32SetSize > 0 ? static_cast<uint64_t>(n32SetSize) : 0;
    switch (psClient->sFsetInfo.un32CompType)
    {
    // Type 0 is stored content: the joined file becomes the result by a rename alone and is
    // measured under its new name.
    case 0:
        eStatus = eRename(acP0, RFD_DEFRAG_FILE, RFD_DECOMP_FILE);
        if (eStatus == RFD_STATUS_OK)
        {
            eStatus = eCheckSize(acP0, RFD_DECOMP_FILE, un64SetSize);
        }
        return eStatus;
    case 1:
    {
        // The joined bytes are what the metadata announced, compressed or not.
        eStatus = eCheckSize(acP0, RFD_DEFRAG_FILE, un64SetSize);
        RFD_PATH_BUFFER sIn;
        RFD_PATH_BUFFER sOut;
        if (eStatus == RFD_STATUS_OK)
        {
            eStatus = sIn.eCompose(acP0, RFD_DEFRAG_FILE);
        }
        if (eStatus == RFD_STATUS_OK)
        {
            eStatus = sOut.eCompose(acP0, RFD_DECOMP_FILE);
        }
        if (eStatus != RFD_STATUS_OK)
        {
            return eStatus;
        }
        // A broadcast gzip may expand without end: the content stops at 8 x what the client takes.
        const uint64_t un64Cap =
            static_cast<uint64_t>(RFD_DECOMP_CAP_FACTOR) *
            static_cast<uint64_t>(RFD_CLIENT_CONFIGS[psClient->un32ClientIndex].sConfig.n32MaxFileSize);
        // The bound is computed in 64 bits: a client maximum of 300,000,000 gives 2,400,000,000,
        // which a signed 32-bit product could not hold.
        eStatus = RFD_DecompressFileBounded(sOut.pacGet(), sIn.pacGet(), pun8ExitFlag, un64Cap);
        // An interrupted run removes its partial output but keeps "defrag.dat", so the
        // decompression can be started again from the same input.
        if (eStatus == RFD_ASM_EXIT_REQUESTED)
        {
            (void)RFD_DeleteFile(sOut.pacGet());
            return eStatus;
        }
        if (eStatus != RFD_STATUS_OK)
        {
            return eStatus;
        }
        // The size serves only as proof that the output can be read back; its value is not used.
        // The input is deleted after that proof and kept when it fails.
        uint32_t un32Size = 0;
        eStatus = RFD_GetFileSize(sOut.pacGet(), &un32Size);
        if (eStatus == RFD_STATUS_OK)
        {
            (void)RFD_DeleteFile(sIn.pacGet());
        }
        return eStatus;
    }
    default:
        return RFD_ASM_BAD_COMP_TYPE;
    }
}

RFD_STATUS RFD_CleanupOnPowerUpInDefragmentState(RFD_CLIENT_STRUCT* psClient)
{
    if (psClient == nullptr)
    {
        return RFD_STATUS_INVALID_HANDLE;
    }
    (void)RFD_DebugPrint("RFDR Processor: Found File Set in Defragment Complete-State, Client Index %d\n",
                         static_cast<int>(psClient->un32ClientIndex));
    for (uint32_t i = 0; i < un32Fragments(psClient); ++i)
    {
        char acPi[RFD_PATH_BYTES];
        RFD_PATH_BUFFER sDecOut;
        // A fragment without a decoded file needs no work, so repeating this after another power
        // cut only handles what is still left.
        if (RFD_FragmentProcessDirectory(psClient, i, acPi) != RFD_STATUS_OK ||
            sDecOut.eCompose(acPi, RFD_DEC_OUT_FILE) != RFD_STATUS_OK ||
            RFD_IsFile(sDecOut.pacGet()) == FALSE)
        {
            continue;
        }
        // Each fragment gets its own transaction and backup, and nothing is opened for those
        // skipped above. An error stops the loop, leaving the later fragments for the next run.
        RFD_STATUS eStatus = RFD_StorageTransactionStart(acPi);
        if (eStatus != RFD_STATUS_OK)
        {
            return eStatus;
        }
        (void)RFD_DebugPrint("RFDR Processor: deleting file: %s, Client Index %d, fileIndex %d\n",
                             sDecOut.pacGet(), static_cast<int>(psClient->un32ClientIndex),
                             static_cast<int>(i));
        (void)RFD_DeleteFile(sDecOut.pacGet());
        eStatus = RFD_StorageTransactionComplete(acPi, TRUE, TRUE);
        if (eStatus == RFD_STATUS_OK)
        {
            eStatus = RFD_BackupDirectoryContents(acPi);
        }
        if (eStatus != RFD_STATUS_OK)
        {
            return eStatus;
        }
    }
    return RFD_STATUS_OK;
}

// The slots are filled by position. The first and third functions have the same signature, so
// exchanging them would still compile.
const RFD_ASSEMBLY_INTERFACE_STRUCT RFD_ASSEMBLY = {
    RFD_DefragmentFileSet,        RFD_DecompressFileSet, RFD_CleanupOnPowerUpInDefragmentState,
    RFD_FragmentProcessDirectory, RFD_WriteProcessState,
};
