// The file-delivery receiver's block store.
#include "data/rfd/rfd_collector.h"

#include <cstring>

#include "data/rfd/rfd_storage.h"
#include "data/rfd/rfd_transaction.h"

namespace
{

// One entry as it goes to disk: its u16 index or u32 id (little-endian), then the payload.
struct ENTRY
{
    bool bSource;                                  // a source block (else a check block)
    const char* pacBlocksName;                     // "src_blks.dat" or "chk_blks.dat"
    const char* pacListName;                       // "src_list.dat" or "chk_list.dat"
    uint8_t aun8Bytes[4 + RFD_BLOCK_PAYLOAD_ROOM]; // the entry
    uint32_t un32Length;                           // bytes of the entry
};

RFD_STATUS eFlush(const char* pacDirectory, const char* pacName)
{
    RFD_PATH_BUFFER sPath;
    const RFD_STATUS eStatus = sPath.eCompose(pacDirectory, pacName);
    return eStatus == RFD_STATUS_OK ? RFD_FlushFile(sPath.pacGet()) : eStatus;
}

// Files the entry into one directory: transaction start, entry, list, state, flushes, complete.
RFD_STATUS eStoreIn(const char* pacDirectory, const ENTRY& rsEntry,
                    const RFDR_FRAGMENT_DECODE_STRUCT* psDecode)
{
    // A start that did not take leaves the directory looking complete: make no change then.
    RFD_STATUS eStatus = RFD_StorageTransactionStart(pacDirectory);
    RFD_PATH_BUFFER sPath;
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = sPath.eCompose(pacDirectory, rsEntry.pacBlocksName);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_AppendFile(sPath.pacGet(), rsEntry.aun8Bytes, rsEntry.un32Length);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = sPath.eCompose(pacDirectory, rsEntry.pacListName);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        if (rsEntry.bSource)
        {
            eStatus = RFD_WriteFile(sPath.pacGet(), psDecode->aun8SourceList, RFDR_SOURCE_LIST_BYTES);
        }
        else
        {
            const uint32_t un32Count = psDecode->sCollectState.nChkBlksCollectedTotal;
            uint8_t aun8Ids[RFDR_CHECK_ID_ROOM * 4];
            for (uint32_t i = 0; i < un32Count; ++i)
            {
                for (uint32_t b = 0; b < 4; ++b)
                {
                    aun8Ids[4 * i + b] = static_cast<uint8_t>(psDecode->aun32CheckIds[i] >> (8 * b));
                }
            }
            eStatus = RFD_WriteFile(sPath.pacGet(), aun8Ids, un32Count * 4u);
        }
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = sPath.eCompose(pacDirectory, RFDR_DEC_STATE_FILE);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        uint8_t aun8State[RFDR_DECODE_STATE_BYTES];
        RFDR_DecodeStateToBytes(&psDecode->sCollectState, aun8State);
        eStatus = RFD_WriteFile(sPath.pacGet(), aun8State, sizeof aun8State);
    }
    for (const char* pacName : {rsEntry.pacBlocksName, rsEntry.pacListName, RFDR_DEC_STATE_FILE})
    {
        if (eStatus == RFD_STATUS_OK)
        {
            eStatus = eFlush(pacDirectory, pacName);
        }
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_FlushFile(pacDirectory);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_StorageTransactionComplete(pacDirectory, FALSE, FALSE);
    }
    return eStatus;
}

} // namespace

uint32_t RFDR_GetMaxCheckId(uint32_t un32CodeType)
{
    return un32CodeType == 1 || un32CodeType == 2 ? RFDR_MAX_CHECK_ID_SEQUENCE : 0;
}

RFD_STATUS RFDR_CollectBlock(const char* pacFragmentDirectory, RFD_FILE_PROCESS_INFO_STRUCT* psInfo,
                             const RFD_BLOCK_MSG_STRUCT* psBlock, BOOLEAN* pbUpdated, BOOLEAN* pbErrorExit)
{
    BOOLEAN bScratch = FALSE;
    BOOLEAN& rbUpdated = pbUpdated != nullptr ? *pbUpdated : bScratch;
    rbUpdated = FALSE;
    if (psInfo == nullptr || psInfo->psDecode == nullptr || psBlock == nullptr)
    {
        return RFDR_STATUS_NO_DECODE_RECORD;
    }
    RFDR_FRAGMENT_DECODE_STRUCT* psDecode = psInfo->psDecode;
    RFDR_DECODE_STATE_STRUCT& rsState = psDecode->sCollectState;
    if (RFDR_IsBlockBudgetFull(psDecode) == TRUE)
    {
        rbUpdated = TRUE;
        return RFD_STATUS_OK;
    }
    if (psBlock->un32BlockType > RFDR_LAST_CHECK_BLOCK_TYPE)
    {
        return RFDR_STATUS_BLOCK_TYPE;
    }
    // Broadcast values are checked before any list is touched: an index past the list or an id
    // the decoder would refuse must never reach the buffers.
    const bool bSource = psBlock->un32BlockType == RFDR_SOURCE_BLOCK_TYPE;
    if ((bSource && psBlock->un32BlockIndex >= psDecode->sConfig.un16NumSrcBlks) ||
        (!bSource && psBlock->un32BlockIndex > RFDR_GetMaxCheckId(psInfo->un32CodeType)))
    {
        return RFDR_STATUS_BLOCK_RANGE;
    }
    const RFDR_DECODE_STATE_STRUCT sBefore = rsState;
    ENTRY sEntry{};
    sEntry.bSource = bSource;
    if (bSource)
    {
        if (psDecode->aun8SourceList[psBlock->un32BlockIndex] != 0)
        {
            return RFD_STATUS_OK;
        }
        psDecode->aun8SourceList[psBlock->un32BlockIndex] = 1;
        ++rsState.nSrcBlksCollectedTotal;
        ++rsState.nSrcBlksInBuf;
        sEntry.pacBlocksName = RFDR_SRC_BLKS_FILE;
        sEntry.pacListName = RFDR_SRC_LIST_FILE;
        sEntry.aun8Bytes[0] = static_cast<uint8_t>(psBlock->un32BlockIndex);
        sEntry.aun8Bytes[1] = static_cast<uint8_t>(psBlock->un32BlockIndex >> 8);
        sEntry.un32Length = RFDR_SOURCE_ENTRY_EXTRA;
    }
    else
    {
        for (uint32_t i = 0; i < rsState.nChkBlksCollectedTotal && i < RFDR_CHECK_ID_ROOM; ++i)
        {
            if (psDecode->aun32CheckIds[i] == psBlock->un32BlockIndex)
            {
                return RFD_STATUS_OK;
            }
        }
        // The budget bounds the count below the id room.
        psDecode->aun32CheckIds[rsState.nChkBlksCollectedTotal] = psBlock->un32BlockIndex;
        ++rsState.nChkBlksCollectedTotal;
        ++rsState.nChkBlksInBuf;
        sEntry.pacBlocksName = RFDR_CHK_BLKS_FILE;
        sEntry.pacListName = RFDR_CHK_LIST_FILE;
        for (uint32_t b = 0; b < 4; ++b)
        {
            sEntry.aun8Bytes[b] = static_cast<uint8_t>(psBlock->un32BlockIndex >> (8 * b));
        }
        sEntry.un32Length = RFDR_CHECK_ENTRY_EXTRA;
    }
    // Every entry holds exactly BlkLen bytes: a short payload is padded with zeros (the entry is
    // zero-filled), a longer one cut, so later entries never shift.
    const uint32_t un32BlkLen = psDecode->sConfig.un16BlkLen;
    const uint32_t un32Copy = psBlock->un16PayloadLen < un32BlkLen ? psBlock->un16PayloadLen : un32BlkLen;
    std::memcpy(sEntry.aun8Bytes + sEntry.un32Length, psBlock->aun8Payload, un32Copy);
    sEntry.un32Length += un32BlkLen;

    RFD_PATH_BUFFER sCollect;
    RFD_PATH_BUFFER sBackup;
    RFD_STATUS eStatus = sCollect.eCompose(pacFragmentDirectory, RFDR_COLLECT_DIR);
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = sBackup.eCompose(sCollect.pacGet(), RFDR_BACKUP_DIR);
    }
    BOOLEAN bRepairFailed = FALSE;
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = eStoreIn(sCollect.pacGet(), sEntry, psDecode);
        if (eStatus != RFD_STATUS_OK)
        {
            // The backup is complete and one block behind: take "collect" back to it, so that
            // neither copy is left mid-change while collecting goes on.
            if (RFD_RestoreDirectoryContents(sCollect.pacGet()) != RFD_STATUS_OK)
            {
                bRepairFailed = TRUE;
            }
        }
        else if (eStoreIn(sBackup.pacGet(), sEntry, psDecode) != RFD_STATUS_OK)
        {
            // "collect" holds the block: make the backup its copy now.
            if (RFD_BackupDirectoryContents(sCollect.pacGet()) != RFD_STATUS_OK)
            {
                bRepairFailed = TRUE;
            }
        }
    }
    if (pbErrorExit != nullptr)
    {
        *pbErrorExit = bRepairFailed;
    }
    if (eStatus != RFD_STATUS_OK)
    {
        rsState = sBefore;
        if (bSource)
        {
            psDecode->aun8SourceList[psBlock->un32BlockIndex] = 0;
        }
        return eStatus;
    }
    RFD_DebugPrint(
        "RFDR Collector: Block Stored, fileId %d, blkType %d, nSrcBlksInBuf %d, nSrcBlksCollectedTotal "
        "%d, nChkBlksInBuf %d, nChkBlksCollectedTotal %d,\n",
        psInfo->un16FileId, static_cast<int>(psBlock->un32BlockType), rsState.nSrcBlksInBuf,
        rsState.nSrcBlksCollectedTotal, rsState.nChkBlksInBuf, rsState.nChkBlksCollectedTotal);
    rbUpdated = RFDR_IsReadyForDecode(psDecode);
    return RFD_STATUS_OK;
}

const RFDR_COLLECTOR_INTERFACE_STRUCT RFDR_COLLECTOR = {
    RFDR_CollectBlock,
    RFDR_GetMaxCheckId,
};
