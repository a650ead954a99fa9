// A fragment's decode bookkeeping in the file-delivery receiver.
#include "data/rfd/rfd_decode_state.h"

#include <atomic>
#include <cstring>

#include "data/rfd/rfd_crc.h"
#include "data/rfd/rfd_storage.h"
#include "osal/osal_file.h"

namespace
{

// Code type 0 decodes once every source block is there; code types 1 and 2 try at about half,
// 0.72 and 0.88 of the blocks and then at all of them (k * k >= 1024 * j for j = 1..4).
constexpr RFDR_CHUNK_TABLE_STRUCT kChunksType0 = {{1}, 1, 1, 1};
// Numerators over 64: with K = 100 source blocks the thresholds are 50, 71, 87 and 100 blocks.
// Once the last one is used up, RFDR_PostDecodeOps asks for K + 2 = 102.
constexpr RFDR_CHUNK_TABLE_STRUCT kChunksSequence = {{32, 46, 56, 64}, 4, 64, 2};
// Type 0 gets no room beyond K, so its block budget is exactly the number of source blocks.
constexpr uint16_t kMaxExtraType0 = 0;
// Room for blocks beyond K: the budget of a fragment with 100 source blocks is full at 130 source
// and check blocks together.
constexpr uint16_t kMaxExtraSequence = 30;
constexpr uint32_t kMaxCodeType = 2;
constexpr uint32_t kMaxProcessState = 6;
constexpr uint32_t kLastStateWithDecodeFiles = 3;

// Stores the low byte first by shifting, so the files have the same layout whatever the host's
// byte order: 0x1234 becomes 34 12.
void vPut16(uint8_t* pun8, uint16_t un16Value)
{
    pun8[0] = static_cast<uint8_t>(un16Value);
    pun8[1] = static_cast<uint8_t>(un16Value >> 8);
}

void vPut32(uint8_t* pun8, uint32_t un32Value)
{
    for (uint32_t i = 0; i < 4; ++i)
    {
        pun8[i] = static_cast<uint8_t>(un32Value >> (8 * i));
    }
}

uint16_t un16Get16(const uint8_t* pun8)
{
    return static_cast<uint16_t>(pun8[0] | (pun8[1] << 8));
}

uint32_t un32Get32(const uint8_t* pun8)
{
    // Each byte is widened before its shift; a plain byte would be promoted to int, and shifting
    // one of 0x80 or more by 24 would reach the sign bit.
    return static_cast<uint32_t>(pun8[0]) | (static_cast<uint32_t>(pun8[1]) << 8) |
           (static_cast<uint32_t>(pun8[2]) << 16) | (static_cast<uint32_t>(pun8[3]) << 24);
}

// fragment "/" side ["/bak"] "/" name.
RFD_STATUS eSidePath(RFD_PATH_BUFFER& rsPath, const char* pacFragment, const char* pacSide, bool bBackup,
                     const char* pacName)
{
    if (!rsPath.bAllocated() || pacFragment == nullptr)
    {
        return RFD_STATUS_PATH_TOO_LONG;
    }
    // The text is formatted straight into the path object's own buffer, hence the const_cast.
    // Without a backup the shorter format uses three of the four arguments, so the name stands in
    // third place and the repeated one is ignored.
    return RFD_FormatString(const_cast<char*>(rsPath.pacGet()), RFD_PATH_BYTES,
                            bBackup ? "%s/%s/%s/%s" : "%s/%s/%s", pacFragment, pacSide,
                            bBackup ? RFDR_BACKUP_DIR : pacName, pacName);
}

// Shared by the collect and process sides and their backup copies. The state goes through its
// fixed byte form first, so the struct's memory layout never reaches storage.
RFD_STATUS eWriteState(const char* pacFragment, const char* pacSide, bool bBackup, const char* pacName,
                       const RFDR_DECODE_STATE_STRUCT* psState)
{
    RFD_PATH_BUFFER sPath;
    RFD_STATUS eStatus = eSidePath(sPath, pacFragment, pacSide, bBackup, pacName);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    uint8_t aun8Bytes[RFDR_DECODE_STATE_BYTES];
    RFDR_DecodeStateToBytes(psState, aun8Bytes);
    return RFD_WriteFile(sPath.pacGet(), aun8Bytes, sizeof aun8Bytes);
}

// Reads the primary copy only, never the one in the backup directory. psState changes only after a
// successful read.
RFD_STATUS eReadState(const char* pacFragment, const char* pacSide, const char* pacName,
                      RFDR_DECODE_STATE_STRUCT* psState)
{
    RFD_PATH_BUFFER sPath;
    RFD_STATUS eStatus = eSidePath(sPath, pacFragment, pacSide, false, pacName);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    uint8_t aun8Bytes[RFDR_DECODE_STATE_BYTES];
    eStatus = RFD_ReadFile(sPath.pacGet(), aun8Bytes, sizeof aun8Bytes, nullptr, TRUE);
    if (eStatus == RFD_STATUS_OK)
    {
        RFDR_DecodeStateFromBytes(aun8Bytes, psState);
    }
    return eStatus;
}

// The bounds every stored or created fragment must keep.
RFD_STATUS eCheckConfig(const RFDR_DECODER_CONFIG_STRUCT& rsConfig)
{
    if (rsConfig.un16BlkLen < RFDR_MIN_BLOCK_LENGTH || rsConfig.un16BlkLen > RFDR_MAX_BLOCK_LENGTH)
    {
        return RFDR_STATUS_BAD_BLOCK_LENGTH;
    }
    if (rsConfig.un16NumSrcBlks < 1 || rsConfig.un16NumSrcBlks > RFDR_MAX_SOURCE_BLOCKS)
    {
        return RFDR_STATUS_BAD_BLOCK_COUNT;
    }
    if (rsConfig.un32FileSize < RFDR_MIN_FILE_SIZE || rsConfig.un32FileSize > RFDR_MAX_FILE_SIZE)
    {
        return RFDR_STATUS_BAD_FILE_SIZE;
    }
    // A count that does not follow from the size would make the decoder read past its rows.
    const uint32_t un32Blocks = (rsConfig.un32FileSize + rsConfig.un16BlkLen - 1) / rsConfig.un16BlkLen;
    // The count is rounded up: 1000 bytes in blocks of 300 need (1000 + 299) / 300 = 4 blocks, the
    // last one partly filled. A stored count of 3 or 5 is refused.
    if (un32Blocks != rsConfig.un16NumSrcBlks)
    {
        return RFDR_STATUS_BAD_BLOCK_COUNT;
    }
    return RFD_STATUS_OK;
}

// The block budget: the source blocks plus the extra that the code type allows. That extra is set
// when the record is created and is not in the stored files, so a reload depends on a record
// created for the right code type.
int iBudget(const RFDR_FRAGMENT_DECODE_STRUCT* psDecode)
{
    return static_cast<int>(psDecode->sConfig.un16NumSrcBlks) +
           static_cast<int>(psDecode->un16MaxExtraCheckBlocks);
}

// Checks a block buffer's length when it can be read.
RFD_STATUS eCheckBufferSize(const char* pacFragment, const char* pacName, uint32_t un32Entries,
                            uint32_t un32EntryBytes)
{
    RFD_PATH_BUFFER sPath;
    RFD_STATUS eStatus = eSidePath(sPath, pacFragment, RFDR_COLLECT_DIR, false, pacName);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    uint32_t un32Size = 0;
    if (RFD_GetFileSize(sPath.pacGet(), &un32Size) != RFD_STATUS_OK)
    {
        return RFD_STATUS_OK;
    }
    // A buffer is a plain run of equal entries, so its length must be the exact product. 12
    // entries of 310 bytes need 3720; an entry cut short or one not yet counted in the state
    // changes the length and is refused.
    return un32Size == un32Entries * un32EntryBytes ? RFD_STATUS_OK : RFDR_STATUS_BLOCK_FILE_SIZE;
}

// Checks a freshly loaded record before its counts are used as lengths or indexes. Only the
// collect state and the configuration are examined here; the source list has its own check once it
// has been read.
RFD_STATUS eValidate(const RFDR_FRAGMENT_DECODE_STRUCT* psDecode)
{
    const RFDR_DECODE_STATE_STRUCT& rsState = psDecode->sCollectState;
    RFD_STATUS eStatus = eCheckConfig(psDecode->sConfig);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    const int iK = psDecode->sConfig.un16NumSrcBlks;
    const int iBudgetBlocks = iBudget(psDecode);
    // Rows still in the buffers plus rows the decoder has already taken must fit the budget, and
    // so must all collected blocks. A part may not exceed its whole: eliminated or buffered check
    // blocks stay within those collected, and solution sources within K. The bound on the
    // collected total also limits how many check ids are read later.
    if (iBudgetBlocks <
            static_cast<int>(rsState.nSrcBlksInBuf) + rsState.nChkBlksInBuf + rsState.nTransformRows ||
        iBudgetBlocks < static_cast<int>(rsState.nSrcBlksCollectedTotal) + rsState.nChkBlksCollectedTotal ||
        rsState.nChkBlksEliminated > rsState.nChkBlksCollectedTotal || rsState.nSrcBlocksInSolution > iK ||
        rsState.nSrcBlksInBuf > rsState.nSrcBlksCollectedTotal ||
        rsState.nChkBlksInBuf > rsState.nChkBlksCollectedTotal)
    {
        return RFDR_STATUS_BAD_COUNTERS;
    }
    // Valid pivots here run from 0 to K - 1. A state saved with the pivot at K, which is how
    // RFDR_PostDecodeOps recognises a solved fragment, does not pass a reload.
    if (rsState.nextPivotNo >= iK)
    {
        return RFDR_STATUS_BAD_PIVOT;
    }
    return RFD_STATUS_OK;
}

// The list holds one flag per source block, 1 for a collected one. Comparing their sum with the
// stored total catches a list and a state that were not saved together: 40 flags against a total
// of 41 is refused.
RFD_STATUS eValidateSourceList(const RFDR_FRAGMENT_DECODE_STRUCT* psDecode)
{
    uint32_t un32Ones = 0;
    for (uint32_t i = 0; i < psDecode->sConfig.un16NumSrcBlks; ++i)
    {
        if (psDecode->aun8SourceList[i] > 1)
        {
            return RFDR_STATUS_BAD_SOURCE_LIST;
        }
        un32Ones += psDecode->aun8SourceList[i];
    }
    return un32Ones == psDecode->sCollectState.nSrcBlksCollectedTotal ? RFD_STATUS_OK
                                                                      : RFDR_STATUS_BAD_COUNTERS;
}

// Moves a collected buffer to the process side and leaves an empty one in its place.
RFD_STATUS eMoveBuffer(const char* pacFragment, bool bBackup, const char* pacName, const char* pacTmpName)
{
    RFD_PATH_BUFFER sFrom;
    RFD_PATH_BUFFER sTo;
    RFD_STATUS eStatus = eSidePath(sFrom, pacFragment, RFDR_COLLECT_DIR, bBackup, pacName);
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = eSidePath(sTo, pacFragment, RFDR_PROCESS_DIR, bBackup, pacTmpName);
    }
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    // The rename must come first, because the new empty file takes the old name. If creating it
    // fails, the blocks are already on the process side and the caller gets the error.
    if (OSAL_iRename(sFrom.pacGet(), sTo.pacGet()) != 0)
    {
        return RFDR_STATUS_RENAME_FAILED;
    }
    return RFD_CreateEmptyFile(sFrom.pacGet());
}

} // namespace

// The result points to a shared constant table that callers must not free. Null marks an unknown
// code type, which is how RFDR_CreateFragmentDecodeState recognises one.
const RFDR_CHUNK_TABLE_STRUCT* RFDR_GetChunkTable(uint32_t un32CodeType)
{
    if (un32CodeType == 0)
    {
        return &kChunksType0;
    }
    return un32CodeType <= kMaxCodeType ? &kChunksSequence : nullptr;
}

// An unknown code type also gives 0 here, so the result cannot tell it from type 0; creation
// relies on the chunk table lookup for that.
uint16_t RFDR_GetMaxExtraCheckBlocks(uint32_t un32CodeType)
{
    if (un32CodeType == 0 || un32CodeType > kMaxCodeType)
    {
        return kMaxExtraType0;
    }
    return kMaxExtraSequence;
}

void RFDR_DecodeStateToBytes(const RFDR_DECODE_STATE_STRUCT* psState,
                             uint8_t aun8Bytes[RFDR_DECODE_STATE_BYTES])
{
    // The order of this array is the file format: field i lies at byte 2 * i, so the threshold is
    // at 0 and the pivot at 18. RFDR_DecodeStateFromBytes must list the same fields in the same
    // order, or saved states load into the wrong counters.
    const uint16_t aun16Fields[10] = {psState->blksCollectedEventThresh,
                                      psState->decodeChunkCount,
                                      psState->nSrcBlksInBuf,
                                      psState->nChkBlksInBuf,
                                      psState->nSrcBlksCollectedTotal,
                                      psState->nChkBlksCollectedTotal,
                                      psState->nSrcBlocksInSolution,
                                      psState->nChkBlksEliminated,
                                      psState->nTransformRows,
                                      psState->nextPivotNo};
    for (uint32_t i = 0; i < 10; ++i)
    {
        vPut16(aun8Bytes + 2 * i, aun16Fields[i]);
    }
}

void RFDR_DecodeStateFromBytes(const uint8_t aun8Bytes[RFDR_DECODE_STATE_BYTES],
                               RFDR_DECODE_STATE_STRUCT* psState)
{
    // Pointers in the order used for writing, so that one loop fills all ten fields. A field added
    // or moved here needs the same change in RFDR_DecodeStateToBytes.
    uint16_t* apun16Fields[10] = {&psState->blksCollectedEventThresh,
                                  &psState->decodeChunkCount,
                                  &psState->nSrcBlksInBuf,
                                  &psState->nChkBlksInBuf,
                                  &psState->nSrcBlksCollectedTotal,
                                  &psState->nChkBlksCollectedTotal,
                                  &psState->nSrcBlocksInSolution,
                                  &psState->nChkBlksEliminated,
                                  &psState->nTransformRows,
                                  &psState->nextPivotNo};
    for (uint32_t i = 0; i < 10; ++i)
    {
        *apun16Fields[i] = un16Get16(aun8Bytes + 2 * i);
    }
}

void RFDR_DecoderConfigToBytes(const RFDR_DECODER_CONFIG_STRUCT* psConfig,
                               uint8_t aun8Bytes[RFDR_DECODER_CONFIG_BYTES])
{
    // The three fields leave gaps, such as bytes 2 and 3 between the block length and the file
    // size. Clearing first keeps stack contents out of the file and makes equal configurations
    // give equal bytes.
    std::memset(aun8Bytes, 0, RFDR_DECODER_CONFIG_BYTES);
    vPut16(aun8Bytes, psConfig->un16BlkLen);
    vPut32(aun8Bytes + 4, psConfig->un32FileSize);
    vPut16(aun8Bytes + 8, psConfig->un16NumSrcBlks);
}

void RFDR_DecoderConfigFromBytes(const uint8_t aun8Bytes[RFDR_DECODER_CONFIG_BYTES],
                                 RFDR_DECODER_CONFIG_STRUCT* psConfig)
{
    *psConfig = {};
    // Offsets 0, 4 and 8 mirror RFDR_DecoderConfigToBytes; the gap bytes are ignored.
    psConfig->un16BlkLen = un16Get16(aun8Bytes);
    psConfig->un32FileSize = un32Get32(aun8Bytes + 4);
    psConfig->un16NumSrcBlks = un16Get16(aun8Bytes + 8);
}

// Builds a new decode record from the fragment's code type, block length and file size and
// attaches it to psInfo. It touches memory only: RFDR_WriteFragmentDecodeState stores the record,
// and RFDR_ReadFragmentDecodeState needs one to load into.
RFD_STATUS RFDR_CreateFragmentDecodeState(RFD_FILE_PROCESS_INFO_STRUCT* psInfo)
{
    if (psInfo == nullptr)
    {
        return RFDR_STATUS_NO_DECODE_RECORD;
    }
    const RFDR_CHUNK_TABLE_STRUCT* psChunks = RFDR_GetChunkTable(psInfo->un32CodeType);
    if (psChunks == nullptr)
    {
        return RFDR_STATUS_BAD_CODE_TYPE;
    }
    // Refuse here what a reload would refuse, so a fragment never runs that cannot resume.
    RFDR_DECODER_CONFIG_STRUCT sConfig = {};
    sConfig.un16BlkLen = psInfo->un16BlkLen;
    sConfig.un32FileSize = psInfo->un32FileSize;
    // This must come before the division by the block length below.
    if (psInfo->un16BlkLen < RFDR_MIN_BLOCK_LENGTH || psInfo->un16BlkLen > RFDR_MAX_BLOCK_LENGTH)
    {
        return RFDR_STATUS_BAD_BLOCK_LENGTH;
    }
    const uint32_t un32Blocks = (psInfo->un32FileSize + psInfo->un16BlkLen - 1u) / psInfo->un16BlkLen;
    // The range is checked on the 32-bit value, since the cast to 16 bits below could turn a count
    // that is too large into a plausible small one.
    if (un32Blocks < 1 || un32Blocks > RFDR_MAX_SOURCE_BLOCKS)
    {
        return RFDR_STATUS_BAD_BLOCK_COUNT;
    }
    sConfig.un16NumSrcBlks = static_cast<uint16_t>(un32Blocks);
    const RFD_STATUS eStatus = eCheckConfig(sConfig);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    // The zeroed allocation is the valid start state: no blocks collected, an empty source list
    // and the pivot at 0. Only fields with another start value are set below.
    auto* psDecode =
        static_cast<RFDR_FRAGMENT_DECODE_STRUCT*>(RFD_Calloc(1, sizeof(RFDR_FRAGMENT_DECODE_STRUCT)));
    if (psDecode == nullptr)
    {
        return RFDR_STATUS_NO_MEMORY;
    }
    psDecode->sConfig = sConfig;
    psDecode->sChunks = *psChunks;
    psDecode->un16MaxExtraCheckBlocks = RFDR_GetMaxExtraCheckBlocks(psInfo->un32CodeType);
    // The first threshold: for K = 100 it is 100 * 32 / 64 = 50 blocks with code types 1 and 2,
    // and 100 * 1 / 1 = 100 with type 0.
    psDecode->sCollectState.blksCollectedEventThresh = static_cast<uint16_t>(
        static_cast<int>(un32Blocks) * psChunks->aun16Numerators[0] / psChunks->un16Denominator);
    psDecode->sProcessState = psDecode->sCollectState;
    // The old record goes only once the new one is complete, so every failure above leaves psInfo
    // with the record it had.
    RFDR_FreeFragmentDecodeState(psInfo);
    psInfo->psDecode = psDecode;
    return RFD_STATUS_OK;
}

// Clears the pointer after freeing, so a second call does nothing and the other functions report
// that there is no record.
void RFDR_FreeFragmentDecodeState(RFD_FILE_PROCESS_INFO_STRUCT* psInfo)
{
    if (psInfo != nullptr && psInfo->psDecode != nullptr)
    {
        RFD_Free(psInfo->psDecode);
        psInfo->psDecode = nullptr;
    }
}

// Loads a saved record into the one psInfo already holds; chunk table and extra-block limit stay
// as creation set them. Fields are filled in place as the files are read, so after a failure the
// record can be a mix of old and loaded values and must not be decoded.
RFD_STATUS RFDR_ReadFragmentDecodeState(const char* pacFragmentDirectory,
                                        RFD_FILE_PROCESS_INFO_STRUCT* psInfo)
{
    if (psInfo == nullptr || psInfo->psDecode == nullptr)
    {
        return RFDR_STATUS_NO_DECODE_RECORD;
    }
    RFDR_FRAGMENT_DECODE_STRUCT* psDecode = psInfo->psDecode;
    RFD_STATUS eStatus =
        eReadState(pacFragmentDirectory, RFDR_COLLECT_DIR, RFDR_DEC_STATE_FILE, &psDecode->sCollectState);
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus =
            eReadState(pacFragmentDirectory, RFDR_PROCESS_DIR, RFDR_DEC_STATE_TMP, &psDecode->sProcessState);
    }
    RFD_PATH_BUFFER sPath;
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = eSidePath(sPath, pacFragmentDirectory, RFDR_PROCESS_DIR, false, RFDR_DEC_CONFIG_FILE);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        uint8_t aun8Config[RFDR_DECODER_CONFIG_BYTES];
        eStatus = RFD_ReadFile(sPath.pacGet(), aun8Config, sizeof aun8Config, nullptr, TRUE);
        if (eStatus == RFD_STATUS_OK)
        {
            RFDR_DecoderConfigFromBytes(aun8Config, &psDecode->sConfig);
        }
    }
    // The counters are checked before anything below uses them to work out a buffer length or the
    // number of ids to read.
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = eValidate(psDecode);
    }
    // The stored configuration must describe this fragment, or the decoder would size its
    // rows from one fragment and read the blocks of another.
    if (eStatus == RFD_STATUS_OK && psDecode->sConfig.un16BlkLen != psInfo->un16BlkLen)
    {
        eStatus = RFDR_STATUS_BAD_BLOCK_LENGTH;
    }
    if (eStatus == RFD_STATUS_OK && psDecode->sConfig.un32FileSize != psInfo->un32FileSize)
    {
        eStatus = RFDR_STATUS_BAD_FILE_SIZE;
    }
    if (eStatus == RFD_STATUS_OK)
    {
        // The expected length uses the loaded block length plus the fixed extra bytes of a source
        // entry. Check entries have their own extra size, so the two buffers are checked
        // separately.
        eStatus =
            eCheckBufferSize(pacFragmentDirectory, RFDR_SRC_BLKS_FILE, psDecode->sCollectState.nSrcBlksInBuf,
                             psDecode->sConfig.un16BlkLen + RFDR_SOURCE_ENTRY_EXTRA);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus =
            eCheckBufferSize(pacFragmentDirectory, RFDR_CHK_BLKS_FILE, psDecode->sCollectState.nChkBlksInBuf,
                             psDecode->sConfig.un16BlkLen + RFDR_CHECK_ENTRY_EXTRA);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = eSidePath(sPath, pacFragmentDirectory, RFDR_COLLECT_DIR, false, RFDR_SRC_LIST_FILE);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        // The list is read at its full fixed size whatever K is; the validation that follows looks
        // at the first K flags only.
        eStatus =
            RFD_ReadFile(sPath.pacGet(), psDecode->aun8SourceList, RFDR_SOURCE_LIST_BYTES, nullptr, TRUE);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = eValidateSourceList(psDecode);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = eSidePath(sPath, pacFragmentDirectory, RFDR_COLLECT_DIR, false, RFDR_CHK_LIST_FILE);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        // The count was bounded by the budget above, so it fits the id room.
        const uint32_t un32Count = psDecode->sCollectState.nChkBlksCollectedTotal;
        uint8_t aun8Ids[RFDR_CHECK_ID_ROOM * 4];
        eStatus = RFD_ReadFile(sPath.pacGet(), aun8Ids, un32Count * 4u, nullptr, TRUE);
        for (uint32_t i = 0; eStatus == RFD_STATUS_OK && i < un32Count; ++i)
        {
            psDecode->aun32CheckIds[i] = un32Get32(aun8Ids + 4 * i);
        }
    }
    return eStatus;
}

// Saves the collect state, process state, configuration, source list and check ids, and stops at
// the first failure, so files written before it stay new while the rest stay old. Blocks held in
// the buffers are not written here; a buffer file is only created empty when its count is 0.
RFD_STATUS RFDR_WriteFragmentDecodeState(const char* pacFragmentDirectory,
                                         const RFD_FILE_PROCESS_INFO_STRUCT* psInfo)
{
    if (psInfo == nullptr || psInfo->psDecode == nullptr)
    {
        return RFDR_STATUS_NO_DECODE_RECORD;
    }
    const RFDR_FRAGMENT_DECODE_STRUCT* psDecode = psInfo->psDecode;
    RFD_STATUS eStatus = eWriteState(pacFragmentDirectory, RFDR_COLLECT_DIR, false, RFDR_DEC_STATE_FILE,
                                     &psDecode->sCollectState);
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = eWriteState(pacFragmentDirectory, RFDR_PROCESS_DIR, false, RFDR_DEC_STATE_TMP,
                              &psDecode->sProcessState);
    }
    RFD_PATH_BUFFER sPath;
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = eSidePath(sPath, pacFragmentDirectory, RFDR_PROCESS_DIR, false, RFDR_DEC_CONFIG_FILE);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        uint8_t aun8Config[RFDR_DECODER_CONFIG_BYTES];
        RFDR_DecoderConfigToBytes(&psDecode->sConfig, aun8Config);
        eStatus = RFD_WriteFile(sPath.pacGet(), aun8Config, sizeof aun8Config);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = eSidePath(sPath, pacFragmentDirectory, RFDR_COLLECT_DIR, false, RFDR_SRC_LIST_FILE);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_WriteFile(sPath.pacGet(), psDecode->aun8SourceList, RFDR_SOURCE_LIST_BYTES);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = eSidePath(sPath, pacFragmentDirectory, RFDR_COLLECT_DIR, false, RFDR_CHK_LIST_FILE);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        // The count is capped at the id room, which keeps both the local byte array and the
        // record's id array within bounds.
        const uint32_t un32Count = psDecode->sCollectState.nChkBlksCollectedTotal < RFDR_CHECK_ID_ROOM
                                       ? psDecode->sCollectState.nChkBlksCollectedTotal
                                       : RFDR_CHECK_ID_ROOM;
        uint8_t aun8Ids[RFDR_CHECK_ID_ROOM * 4];
        for (uint32_t i = 0; i < un32Count; ++i)
        {
            vPut32(aun8Ids + 4 * i, psDecode->aun32CheckIds[i]);
        }
        eStatus = RFD_WriteFile(sPath.pacGet(), aun8Ids, un32Count * 4u);
    }
    // An empty buffer that cannot be created is found again by the size check of the next read.
    if (eStatus == RFD_STATUS_OK && psDecode->sCollectState.nSrcBlksInBuf == 0 &&
        eSidePath(sPath, pacFragmentDirectory, RFDR_COLLECT_DIR, false, RFDR_SRC_BLKS_FILE) == RFD_STATUS_OK)
    {
        (void)RFD_CreateEmptyFile(sPath.pacGet());
    }
    // Only a count of 0 may lead here: creating an empty file over a buffer that still holds
    // entries would lose collected blocks.
    if (eStatus == RFD_STATUS_OK && psDecode->sCollectState.nChkBlksInBuf == 0 &&
        eSidePath(sPath, pacFragmentDirectory, RFDR_COLLECT_DIR, false, RFDR_CHK_BLKS_FILE) == RFD_STATUS_OK)
    {
        (void)RFD_CreateEmptyFile(sPath.pacGet());
    }
    return eStatus;
}

// Counts all blocks ever collected, including those already handed to the decoder, so preparing a
// decode does not free any budget. With K = 100 and 30 extra, 90 source and 40 check blocks fill
// it.
BOOLEAN RFDR_IsBlockBudgetFull(const RFDR_FRAGMENT_DECODE_STRUCT* psDecode)
{
    if (psDecode == nullptr)
    {
        return FALSE;
    }
    const RFDR_DECODE_STATE_STRUCT& rsState = psDecode->sCollectState;
    return static_cast<int>(rsState.nSrcBlksCollectedTotal) + rsState.nChkBlksCollectedTotal >=
                   iBudget(psDecode)
               ? TRUE
               : FALSE;
}

BOOLEAN RFDR_IsReadyForDecode(const RFDR_FRAGMENT_DECODE_STRUCT* psDecode)
{
    if (psDecode == nullptr)
    {
        return FALSE;
    }
    const RFDR_DECODE_STATE_STRUCT& rsState = psDecode->sCollectState;
    // With both buffers empty a decode would get no new rows, so none is started, however many
    // blocks were collected before.
    if (rsState.nSrcBlksInBuf == 0 && rsState.nChkBlksInBuf == 0)
    {
        return FALSE;
    }
    // At a full budget waiting for the threshold is pointless, so whatever is buffered is decoded
    // now.
    if (RFDR_IsBlockBudgetFull(psDecode) == TRUE)
    {
        return TRUE;
    }
    const int iThreshold = rsState.blksCollectedEventThresh;
    // Source blocks count only when their number lies below the threshold. At a threshold of 50,
    // block 70 does not help to reach it; at 102 with K = 100, all source blocks count and at
    // least two usable check blocks are needed as well.
    int iLimit =
        psDecode->sConfig.un16NumSrcBlks < iThreshold ? psDecode->sConfig.un16NumSrcBlks : iThreshold;
    if (iLimit > static_cast<int>(RFDR_SOURCE_LIST_BYTES))
    {
        iLimit = static_cast<int>(RFDR_SOURCE_LIST_BYTES);
    }
    int iSources = 0;
    for (int i = 0; i < iLimit; ++i)
    {
        iSources += psDecode->aun8SourceList[i] != 0 ? 1 : 0;
    }
    // Check blocks the decoder has eliminated no longer count. With a threshold of 50, 30 flagged
    // sources among the first 50 and 25 check blocks, 4 of them eliminated, give 30 + 21 = 51,
    // which is enough.
    const int iUsable =
        iSources + static_cast<int>(rsState.nChkBlksCollectedTotal) - rsState.nChkBlksEliminated;
    return iUsable >= iThreshold ? TRUE : FALSE;
}

// Hands the collected blocks to the decoder. The primary pass changes the counters in memory,
// writes both states and moves the buffers; the backup pass repeats only the file work in the
// backup directories. It must therefore follow a primary pass, whose states it writes again. A
// failure does not undo the change in memory.
RFD_STATUS RFDR_PrepareForDecode(const char* pacFragmentDirectory, RFD_FILE_PROCESS_INFO_STRUCT* psInfo,
                                 BOOLEAN bBackupPass)
{
    if (psInfo == nullptr || psInfo->psDecode == nullptr)
    {
        return RFDR_STATUS_NO_DECODE_RECORD;
    }
    RFDR_FRAGMENT_DECODE_STRUCT* psDecode = psInfo->psDecode;
    const bool bBackup = bBackupPass == TRUE;
    if (!bBackup)
    {
        RFDR_DECODE_STATE_STRUCT& rsCollect = psDecode->sCollectState;
        // The snapshot must be taken before the counters below are cleared: it is what tells the
        // decoder how many buffered rows are waiting.
        psDecode->sProcessState = rsCollect;
        // Buffered rows are booked as decoder rows, so the sum that validation holds against the
        // budget stays the same: 3 rows, 40 source and 12 check blocks become 55 rows and two
        // empty buffers.
        rsCollect.nTransformRows = static_cast<uint16_t>(rsCollect.nTransformRows + rsCollect.nSrcBlksInBuf +
                                                         rsCollect.nChkBlksInBuf);
        rsCollect.nSrcBlksInBuf = 0;
        rsCollect.nChkBlksInBuf = 0;
        // No new attempt is signalled until this decode has run.
        rsCollect.blksCollectedEventThresh = static_cast<uint16_t>(iBudget(psDecode));
    }
    // Both states are written before a buffer is moved, and a failed write leaves the buffers
    // where they are.
    RFD_STATUS eStatus = eWriteState(pacFragmentDirectory, RFDR_COLLECT_DIR, bBackup, RFDR_DEC_STATE_FILE,
                                     &psDecode->sCollectState);
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = eWriteState(pacFragmentDirectory, RFDR_PROCESS_DIR, bBackup, RFDR_DEC_STATE_TMP,
                              &psDecode->sProcessState);
    }
    // The process snapshot decides here, because the collect counters were already cleared. An
    // empty buffer is not moved.
    if (eStatus == RFD_STATUS_OK && psDecode->sProcessState.nSrcBlksInBuf != 0)
    {
        eStatus = eMoveBuffer(pacFragmentDirectory, bBackup, RFDR_SRC_BLKS_FILE,
                              RFDR_DECODE_FILE_NAMES[RFDR_DECODE_FILE_SRC_BLKS]);
    }
    if (eStatus == RFD_STATUS_OK && psDecode->sProcessState.nChkBlksInBuf != 0)
    {
        eStatus = eMoveBuffer(pacFragmentDirectory, bBackup, RFDR_CHK_BLKS_FILE,
                              RFDR_DECODE_FILE_NAMES[RFDR_DECODE_FILE_CHK_BLKS]);
    }
    return eStatus;
}

namespace
{

// Memory of one decoder pass; tests lower it to force several passes.
std::atomic<size_t> gtDecodeBudgetBytes{RFDR_DECODE_BUDGET_BYTES};

} // namespace

void RFDR_SetDecodeBudget(size_t tBytes)
{
    // A size of 0 restores the default. The value is shared by all fragments and applies from the
    // next RFDR_Decode call; a decode already running keeps the budget it loaded.
    gtDecodeBudgetBytes.store(tBytes != 0 ? tBytes : RFDR_DECODE_BUDGET_BYTES);
}

// Runs the decoder that fits the code type on the process state alone. The collect state is not
// touched, so RFDR_PrepareForDecode must come before, and RFDR_PostDecodeOps afterwards to carry
// the progress back.
RFD_STATUS RFDR_Decode(const char* pacProcessDirectory, RFD_FILE_PROCESS_INFO_STRUCT* psInfo,
                       uint8_t* pun8ExitFlag)
{
    if (psInfo == nullptr || psInfo->psDecode == nullptr)
    {
        return RFDR_STATUS_NO_DECODE_RECORD;
    }
    RFDR_FRAGMENT_DECODE_STRUCT* psDecode = psInfo->psDecode;
    // Loaded once, so a change from another thread cannot take effect in the middle of this call.
    const size_t tBudget = gtDecodeBudgetBytes.load();
    switch (psInfo->un32CodeType)
    {
    // Types 0 and 1 share the Gf2 decoder and differ in their row functions and limits. Type 0
    // passes 0 for both limits.
    case 0:
        return RFDR_XccDecodeGf2(pacProcessDirectory, RFDR_DECODE_FILE_NAMES, &psDecode->sConfig,
                                 &psDecode->sProcessState, RFDR_XccSourceRowType0, RFDR_XccCheckRowType0, 0,
                                 0, pun8ExitFlag, tBudget);
    case 1:
        return RFDR_XccDecodeGf2(pacProcessDirectory, RFDR_DECODE_FILE_NAMES, &psDecode->sConfig,
                                 &psDecode->sProcessState, RFDR_XccSourceRowType1, RFDR_XccCheckRowType1,
                                 RFDR_MAX_CHECK_ID_SEQUENCE, RFDR_EXTRA_EQUATIONS_SEQUENCE, pun8ExitFlag,
                                 tBudget);
    // Type 2 has the same limits as type 1 but its own row functions and the Gf4 decoder.
    case 2:
        return RFDR_XccDecodeGf4(pacProcessDirectory, RFDR_DECODE_FILE_NAMES, &psDecode->sConfig,
                                 &psDecode->sProcessState, RFDR_XccSourceRowType2, RFDR_XccCheckRowType2,
                                 RFDR_MAX_CHECK_ID_SEQUENCE, RFDR_EXTRA_EQUATIONS_SEQUENCE, pun8ExitFlag,
                                 tBudget);
    default:
        return RFDR_STATUS_BAD_CODE_TYPE;
    }
}

// Takes over the result of a decode: picks the block count at which the next attempt is due,
// copies the decoder's progress into the collect state and saves both states. It replaces the
// threshold that RFDR_PrepareForDecode had raised to the whole budget, so without this call a new
// attempt would wait until the budget is full.
RFD_STATUS RFDR_PostDecodeOps(const char* pacFragmentDirectory, RFD_FILE_PROCESS_INFO_STRUCT* psInfo,
                              BOOLEAN* pbSolved)
{
    if (psInfo == nullptr || psInfo->psDecode == nullptr)
    {
        return RFDR_STATUS_NO_DECODE_RECORD;
    }
    RFDR_FRAGMENT_DECODE_STRUCT* psDecode = psInfo->psDecode;
    RFDR_DECODE_STATE_STRUCT& rsCollect = psDecode->sCollectState;
    const RFDR_DECODE_STATE_STRUCT& rsProcess = psDecode->sProcessState;
    const RFDR_CHUNK_TABLE_STRUCT& rsChunks = psDecode->sChunks;
    const int iK = psDecode->sConfig.un16NumSrcBlks;
    const int iPivot = rsProcess.nextPivotNo;
    BOOLEAN bSolved = FALSE;
    if (iPivot > iK)
    {
        return RFDR_STATUS_BAD_SOURCE_LIST;
    }
    // A pivot equal to K means that every source block is determined.
    if (iPivot == iK)
    {
        bSolved = TRUE;
        rsCollect.blksCollectedEventThresh = static_cast<uint16_t>(iPivot + rsChunks.un16FinalMargin);
    }
    else
    {
        int iChunk = rsCollect.decodeChunkCount;
        const int iLast = static_cast<int>(rsChunks.un16NumThresholds) - 1;
        const int iDenominator = rsChunks.un16Denominator != 0 ? rsChunks.un16Denominator : 1;
        // No threshold is left in the table, so the next attempt needs K plus the margin. Type 0
        // has a single threshold and always comes here when unsolved: K = 100 gives 101.
        if (iChunk >= iLast)
        {
            rsCollect.blksCollectedEventThresh = static_cast<uint16_t>(iK + rsChunks.un16FinalMargin);
        }
        else
        {
            int iThreshold = 0;
            // Skips thresholds the pivot has already reached, as they would trigger a decode at
            // once with little new. With K = 100, chunk 0 and a pivot of 80, 71 is passed over and
            // 87 is taken, leaving chunk 2. The last entry of the sequence table gives K itself,
            // which is above any unsolved pivot.
            while (iChunk < iLast)
            {
                ++iChunk;
                iThreshold = iK * rsChunks.aun16Numerators[iChunk] / iDenominator;
                if (iThreshold > iPivot)
                {
                    break;
                }
            }
            rsCollect.blksCollectedEventThresh = static_cast<uint16_t>(iThreshold);
            rsCollect.decodeChunkCount = static_cast<uint16_t>(iChunk);
        }
    }
    // Only the decoder's own results are copied. Taking over the whole process state would put
    // back the buffer counts and collected totals of the snapshot and forget blocks that arrived
    // since.
    rsCollect.nSrcBlocksInSolution = rsProcess.nSrcBlocksInSolution;
    rsCollect.nChkBlksEliminated = rsProcess.nChkBlksEliminated;
    rsCollect.nTransformRows = rsProcess.nTransformRows;
    rsCollect.nextPivotNo = rsProcess.nextPivotNo;
    // Both sides are saved, so a reload finds the same progress in each. The memory is already
    // updated when a write fails, and *pbSolved is then left unset.
    RFD_STATUS eStatus =
        eWriteState(pacFragmentDirectory, RFDR_COLLECT_DIR, false, RFDR_DEC_STATE_FILE, &rsCollect);
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = eWriteState(pacFragmentDirectory, RFDR_PROCESS_DIR, false, RFDR_DEC_STATE_TMP, &rsProcess);
    }
    if (eStatus == RFD_STATUS_OK && pbSolved != nullptr)
    {
        *pbSolved = bSolved;
    }
    return eStatus;
}

// Compares the CRC of the whole decoded output with the one in the fragment's metadata. Unlike
// most functions here it takes the process directory itself, not the fragment directory, and it
// needs no decode record.
RFD_STATUS RFDR_ValidateFileCrc(const char* pacProcessDirectory, const RFD_FILE_PROCESS_INFO_STRUCT* psInfo)
{
    if (psInfo == nullptr)
    {
        return RFDR_STATUS_NO_DECODE_RECORD;
    }
    RFD_PATH_BUFFER sPath;
    RFD_STATUS eStatus =
        sPath.eCompose(pacProcessDirectory, RFDR_DECODE_FILE_NAMES[RFDR_DECODE_FILE_DEC_OUT]);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    uint32_t un32Crc = 0;
    eStatus = RFD_CalculateFileCrc(sPath.pacGet(), &un32Crc);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    // A mismatch has its own status, so the caller can tell wrong content from an output that
    // could not be opened or read.
    return un32Crc == psInfo->un32Crc ? RFD_STATUS_OK : RFDR_STATUS_CRC_MISMATCH;
}

// Reads the collect state, so the numbers are those of the last decode that RFDR_PostDecodeOps
// took over.
RFD_STATUS RFDR_GetSolutionStats(const RFD_FILE_PROCESS_INFO_STRUCT* psInfo,
                                 RFDR_SOLUTION_STATS_STRUCT* psStats)
{
    if (psInfo == nullptr || psInfo->psDecode == nullptr || psStats == nullptr)
    {
        return RFDR_STATUS_NO_DECODE_RECORD;
    }
    const RFDR_FRAGMENT_DECODE_STRUCT* psDecode = psInfo->psDecode;
    const RFDR_DECODE_STATE_STRUCT& rsState = psDecode->sCollectState;
    const int iK = psDecode->sConfig.un16NumSrcBlks;
    // Source blocks are capped at K, which keeps the check count from going negative. With K = 100
    // and 60 source blocks in the solution, the other 40 are put down to check blocks, so these
    // figures describe a solved fragment.
    const int iSources = rsState.nSrcBlocksInSolution < iK ? rsState.nSrcBlocksInSolution : iK;
    psStats->un16SrcBlksInSolution = static_cast<uint16_t>(iSources);
    psStats->un16ChkBlksInSolution = static_cast<uint16_t>(iK - iSources);
    psStats->un16TotalBlocks = static_cast<uint16_t>(iK);
    psStats->un16ExtraChkBlocks = rsState.nChkBlksEliminated;
    // This is the position reached in the threshold table, not a count of decoder runs: skipped
    // thresholds raise it too, and a fragment solved at the first attempt reports 0.
    psStats->un16DecodeChunks = rsState.decodeChunkCount;
    RFD_DebugPrint("Total Number of Blocks %u\n", psStats->un16TotalBlocks);
    RFD_DebugPrint("Number of Source Blocks used in solution %u\n", psStats->un16SrcBlksInSolution);
    RFD_DebugPrint("Number of Check Blocks used in solution %u\n", psStats->un16ChkBlksInSolution);
    RFD_DebugPrint("Number of Extra Check Blocks %u\n", psStats->un16ExtraChkBlocks);
    RFD_DebugPrint("Number of Decode Chunks %u\n", psStats->un16DecodeChunks);
    return RFD_STATUS_OK;
}

// Removes the working files from the primary directories; the copies in the backup directories
// stay.
RFD_STATUS RFDR_DeleteDecodeFiles(const char* pacFragmentDirectory)
{
    struct FILE_ENTRY
    {
        const char* pacSide; // "collect" or "process"
        const char* pacName; // file inside it
    };
    // The decoded output is not in this list, so it outlives the cleanup of the files that
    // produced it.
    constexpr FILE_ENTRY kFiles[] = {
        {RFDR_COLLECT_DIR, RFDR_DEC_STATE_FILE},
        {RFDR_PROCESS_DIR, RFDR_DEC_STATE_TMP},
        {RFDR_PROCESS_DIR, RFDR_DEC_CONFIG_FILE},
        {RFDR_COLLECT_DIR, RFDR_SRC_LIST_FILE},
        {RFDR_COLLECT_DIR, RFDR_SRC_BLKS_FILE},
        {RFDR_COLLECT_DIR, RFDR_CHK_LIST_FILE},
        {RFDR_COLLECT_DIR, RFDR_CHK_BLKS_FILE},
        {RFDR_PROCESS_DIR, RFDR_DECODE_FILE_NAMES[RFDR_DECODE_FILE_BLK_MAT]},
        {RFDR_PROCESS_DIR, RFDR_DECODE_FILE_NAMES[RFDR_DECODE_FILE_COEF_MAT]},
        {RFDR_PROCESS_DIR, RFDR_DECODE_FILE_NAMES[RFDR_DECODE_FILE_EQU_INFO]},
    };
    RFD_PATH_BUFFER sPath;
    for (const FILE_ENTRY& rsFile : kFiles)
    {
        const RFD_STATUS eStatus =
            eSidePath(sPath, pacFragmentDirectory, rsFile.pacSide, false, rsFile.pacName);
        // Only a path that cannot be built ends the loop. A failed deletion is ignored, since some
        // of these files may not exist yet at the point where a fragment is dropped.
        if (eStatus != RFD_STATUS_OK)
        {
            return eStatus;
        }
        (void)RFD_DeleteFile(sPath.pacGet());
    }
    return RFD_STATUS_OK;
}

// States 1 to 3 delete the decode files, 0 and 4 to 6 succeed without touching storage, and
// anything above 6 is an error.
RFD_STATUS RFDR_DeleteDecodeFilesForState(const char* pacFragmentDirectory, uint32_t un32State)
{
    if (un32State > kMaxProcessState)
    {
        return RFDR_STATUS_BAD_PROCESS_STATE;
    }
    if (un32State >= 1 && un32State <= kLastStateWithDecodeFiles)
    {
        return RFDR_DeleteDecodeFiles(pacFragmentDirectory);
    }
    return RFD_STATUS_OK;
}

// The entries are matched to the interface's members by position, so their order must follow the
// struct. Two functions with the same signature, such as the budget and readiness checks, could be
// swapped without a compile error.
const RFDR_DECODE_STATE_INTERFACE_STRUCT RFDR_DECODE_STATE = {
    RFDR_CreateFragmentDecodeState,
    RFDR_FreeFragmentDecodeState,
    RFDR_ReadFragmentDecodeState,
    RFDR_WriteFragmentDecodeState,
    RFDR_IsBlockBudgetFull,
    RFDR_IsReadyForDecode,
    RFDR_PrepareForDecode,
    RFDR_Decode,
    RFDR_PostDecodeOps,
    RFDR_ValidateFileCrc,
    RFDR_GetSolutionStats,
    RFDR_DeleteDecodeFiles,
    RFDR_DeleteDecodeFilesForState,
};
