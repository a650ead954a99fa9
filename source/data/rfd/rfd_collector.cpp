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
    // Chooses which list eStoreIn rewrites after the append: the source map or the check ids.
    bool bSource;                                  // a source block (else a check block)
    const char* pacBlocksName;                     // "src_blks.dat" or "chk_blks.dat"
    const char* pacListName;                       // "src_list.dat" or "chk_list.dat"
    // Sized for the wider of the two headers, the 4-byte id. A source entry uses 2 bytes and its
    // payload starts right behind them, so the payload offset differs between the two kinds.
    uint8_t aun8Bytes[4 + RFD_BLOCK_PAYLOAD_ROOM]; // the entry
    uint32_t un32Length;                           // bytes of the entry
};

// A path that cannot be composed gives the compose status, and no flush is tried.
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
    // One path buffer serves the three files in turn, so each compose must come right before the
    // write that uses it.
    RFD_PATH_BUFFER sPath;
    if (eStatus == RFD_STATUS_OK)
    {
        eStatus = sPath.eCompose(pacDirectory, rsEntry.pacBlocksName);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        // The append adds to what is already there, so running it twice for one block would leave
        // two entries. That is why a failed store is followed by a copy between the two
        // directories and not by a second try.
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
            // The whole map is rewritten, one byte per source block with 1 for a collected one.
            // RFDR_CollectBlock has set the new block's byte before the call, so the file already
            // counts it.
            eStatus = RFD_WriteFile(sPath.pacGet(), psDecode->aun8SourceList, RFDR_SOURCE_LIST_BYTES);
        }
        else
        {
            // The count includes the new check block, since RFDR_CollectBlock adds the id and
            // raises the count first. It must not exceed RFDR_CHECK_ID_ROOM, the room of the
            // buffer below.
            const uint32_t un32Count = psDecode->sCollectState.nChkBlksCollectedTotal;
            uint8_t aun8Ids[RFDR_CHECK_ID_ROOM * 4];
            for (uint32_t i = 0; i < un32Count; ++i)
            {
                for (uint32_t b = 0; b < 4; ++b)
                {
                    // Low byte first, whatever the machine's own byte order: id 0x00012345 becomes
                    // 45 23 01 00.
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
        // The state is written last of the three files and already holds the raised counts, so
        // list and state describe the same set of blocks.
        RFDR_DecodeStateToBytes(&psDecode->sCollectState, aun8State);
        eStatus = RFD_WriteFile(sPath.pacGet(), aun8State, sizeof aun8State);
    }
    // Flushing starts after all three writes have succeeded. A failure skips the remaining names
    // and keeps its own status.
    for (const char* pacName : {rsEntry.pacBlocksName, rsEntry.pacListName, RFDR_DEC_STATE_FILE})
    {
        if (eStatus == RFD_STATUS_OK)
        {
            eStatus = eFlush(pacDirectory, pacName);
        }
    }
    if (eStatus == RFD_STATUS_OK)
    {
        // The directory itself is flushed after its files, so that what they hold is pushed out
        // before the transaction is marked complete.
        eStatus = RFD_FlushFile(pacDirectory);
    }
    if (eStatus == RFD_STATUS_OK)
    {
        // Reached when every step before it succeeded. After any earlier failure the transaction
        // stays open, and RFDR_CollectBlock has to repair the directory from the other copy.
        eStatus = RFD_StorageTransactionComplete(pacDirectory, FALSE, FALSE);
    }
    return eStatus;
}

} // namespace

// The result is the highest id allowed, not a count: RFDR_CollectBlock refuses ids above it. Code
// types other than 1 and 2 get 0.
uint32_t RFDR_GetMaxCheckId(uint32_t un32CodeType)
{
    return un32CodeType == 1 || un32CodeType == 2 ? RFDR_MAX_CHECK_ID_SEQUENCE : 0;
}

// Updates the decode record in memory, then files the block in "collect" and after that in its
// backup, so the two directories are never changed at the same time. If "collect" fails, the
// record is rolled back and the status returned; if just the backup fails, the block still counts
// as stored. The caller must hold off other users of the record and must preset *pbErrorExit,
// because returns before the store leave it untouched.
RFD_STATUS RFDR_CollectBlock(const char* pacFragmentDirectory, RFD_FILE_PROCESS_INFO_STRUCT* psInfo,
                             const RFD_BLOCK_MSG_STRUCT* psBlock, BOOLEAN* pbUpdated, BOOLEAN* pbErrorExit)
{
    BOOLEAN bScratch = FALSE;
    // Binding to a local when the caller passes null lets the rest assign the result without
    // further tests.
    BOOLEAN& rbUpdated = pbUpdated != nullptr ? *pbUpdated : bScratch;
    rbUpdated = FALSE;
    if (psInfo == nullptr || psInfo->psDecode == nullptr || psBlock == nullptr)
    {
        return RFDR_STATUS_NO_DECODE_RECORD;
    }
    RFDR_FRAGMENT_DECODE_STRUCT* psDecode = psInfo->psDecode;
    RFDR_DECODE_STATE_STRUCT& rsState = psDecode->sCollectState;
    // A full budget stores nothing but still reports an update, so the caller signals again that
    // this file has enough blocks to try.
    if (RFDR_IsBlockBudgetFull(psDecode) == TRUE)
    {
        rbUpdated = TRUE;
        return RFD_STATUS_OK;
    }
    // This test must come first, because below every type other than the source type is handled as
    // a check block.
    if (psBlock->un32BlockType > RFDR_LAST_CHECK_BLOCK_TYPE)
    {
        return RFDR_STATUS_BLOCK_TYPE;
    }
    // Broadcast values are checked before any list is touched: an index past the list or an id
    // the decoder would refuse must never reach the buffers.
    const bool bSource = psBlock->un32BlockType == RFDR_SOURCE_BLOCK_TYPE;
    // The source limit is exclusive and the check limit inclusive. With 10 source blocks, indexes
    // 0 to 9 pass and 10 is refused, as it would fall past the used part of the list.
    if ((bSource && psBlock->un32BlockIndex >= psDecode->sConfig.un16NumSrcBlks) ||
        (!bSource && psBlock->un32BlockIndex > RFDR_GetMaxCheckId(psInfo->un32CodeType)))
    {
        return RFDR_STATUS_BLOCK_RANGE;
    }
    // Taken before any count changes, so that a failed store can put all counters back at once.
    const RFDR_DECODE_STATE_STRUCT sBefore = rsState;
    ENTRY sEntry{};
    sEntry.bSource = bSource;
    if (bSource)
    {
        // A repeated source block is a success without effect: no file is written and the update
        // flag stays FALSE. Broadcast data comes round again, so this is a normal path.
        if (psDecode->aun8SourceList[psBlock->un32BlockIndex] != 0)
        {
            return RFD_STATUS_OK;
        }
        // Memory changes before the disk does, because eStoreIn takes the list and the state it
        // writes from this record.
        psDecode->aun8SourceList[psBlock->un32BlockIndex] = 1;
        ++rsState.nSrcBlksCollectedTotal;
        ++rsState.nSrcBlksInBuf;
        sEntry.pacBlocksName = RFDR_SRC_BLKS_FILE;
        sEntry.pacListName = RFDR_SRC_LIST_FILE;
        // Low byte first: index 300 (0x012C) is stored as 2C 01. Two bytes are enough, since the
        // index was checked against a 16-bit block count.
        sEntry.aun8Bytes[0] = static_cast<uint8_t>(psBlock->un32BlockIndex);
        sEntry.aun8Bytes[1] = static_cast<uint8_t>(psBlock->un32BlockIndex >> 8);
        // The length is the header size for now; it also serves as the offset at which the payload
        // is copied below.
        sEntry.un32Length = RFDR_SOURCE_ENTRY_EXTRA;
    }
    else
    {
        // Check ids are sparse, so they are kept as a list in order of arrival and searched one by
        // one, where source blocks have a direct map. A repeated id ends like a repeated source
        // block.
        for (uint32_t i = 0; i < rsState.nChkBlksCollectedTotal && i < RFDR_CHECK_ID_ROOM; ++i)
        {
            if (psDecode->aun32CheckIds[i] == psBlock->un32BlockIndex)
            {
                return RFD_STATUS_OK;
            }
        }
        // The budget bounds the count below the id room.
        psDecode->aun32CheckIds[rsState.nChkBlksCollectedTotal] = psBlock->un32BlockIndex;
        // The slot was filled first; raising the count is what makes the id part of the list.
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
    // With a BlkLen of 200, a payload of 150 bytes is copied whole and followed by 50 zeros, and
    // one of 250 is cut to 200. Both entries grow by 200.
    const uint32_t un32Copy = psBlock->un16PayloadLen < un32BlkLen ? psBlock->un16PayloadLen : un32BlkLen;
    std::memcpy(sEntry.aun8Bytes + sEntry.un32Length, psBlock->aun8Payload, un32Copy);
    sEntry.un32Length += un32BlkLen;

    RFD_PATH_BUFFER sCollect;
    RFD_PATH_BUFFER sBackup;
    RFD_STATUS eStatus = sCollect.eCompose(pacFragmentDirectory, RFDR_COLLECT_DIR);
    if (eStatus == RFD_STATUS_OK)
    {
        // The backup lies inside "collect", so its path is built from the one just composed.
        eStatus = sBackup.eCompose(sCollect.pacGet(), RFDR_BACKUP_DIR);
    }
    BOOLEAN bRepairFailed = FALSE;
    if (eStatus == RFD_STATUS_OK)
    {
        // "collect" goes first. While it is being changed the backup is still whole, and the
        // backup is not touched until "collect" is complete again.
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
    // TRUE means that a store failed and the copy meant to repair it failed too. A store that
    // failed but was repaired gives FALSE.
    if (pbErrorExit != nullptr)
    {
        *pbErrorExit = bRepairFailed;
    }
    if (eStatus != RFD_STATUS_OK)
    {
        // Memory must agree with "collect", which is back at its earlier contents. The source mark
        // can be cleared because it was 0 on entry; a check id needs no clearing, since its slot
        // now lies past the restored count and the next id overwrites it.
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
    // Storing a block is not yet an update for the caller: the flag reports whether the record is
    // now ready for a decode attempt.
    rbUpdated = RFDR_IsReadyForDecode(psDecode);
    return RFD_STATUS_OK;
}

// =============================================================================================
// Intake
// =============================================================================================

namespace
{

// Tests the pointers from the outside in, so none is followed before it was checked. The client
// pointer is needed as well, because it holds the collect mutex and the event.
bool bHandleUsable(RFD_COLLECTOR_HANDLE hCollector)
{
    return hCollector != nullptr && hCollector->psClient != nullptr && hCollector->psCollector != nullptr &&
           hCollector->psCollector->psBuffer != nullptr;
}

// Steps 1 to 5 of both validations; eNoCarousel is what step 5 returns.
RFD_STATUS eValidateHeader(RFD_COLLECTOR_HANDLE hCollector, const uint8_t* pun8Message, size_t tLength,
                           RFD_STATUS eNoCarousel, bool* pbMetadata)
{
    *pbMetadata = false;
    const RFDR_COLLECTOR_STRUCT* psCollector = hCollector->psCollector;
    // The parse parameters' fixed fields never change after creation; only the block carousel
    // id does, and intake reads that through its atomic copy.
    const RFD_MESSAGE_CONFIG_STRUCT& rsConfig = psCollector->sConfig;
    uint32_t un32Version = 0;
    uint32_t un32Carousel = 0;
    // The carousel id has no fixed width in the message; the number of bits to read comes from the
    // parse parameters.
    const RFD_STATUS eStatus =
        RFD_PeekMessageHeader(pun8Message, tLength, rsConfig.un8CarouselIdBits, &un32Version, &un32Carousel);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    if (un32Version != rsConfig.un8Version)
    {
        return RFD_INTAKE_BAD_VERSION;
    }
    // Tested before the closed flag, so metadata goes on being accepted after block collection has
    // closed.
    if (un32Carousel == rsConfig.un8MetadataCarouselId)
    {
        *pbMetadata = true;
        return RFD_STATUS_OK;
    }
    if (psCollector->un8CollectionClosed.load() != 0)
    {
        return RFD_INTAKE_COLLECTION_CLOSED;
    }
    const int32_t n32Block = psCollector->n32BlockCarouselId.load();
    // While the block carousel is unknown, every block message is turned away here. The caller
    // picks the status, which is how the two validations report this case differently.
    if (n32Block == RFD_CAROUSEL_UNKNOWN || static_cast<uint32_t>(n32Block) != un32Carousel)
    {
        return eNoCarousel;
    }
    return RFD_STATUS_OK;
}

} // namespace

// Hands out a copy, with which RFD_IsFileSetMetadataMessage and RFD_ParseFileSetMetadataMessage
// can work without a collector handle.
RFD_STATUS RFD_GetMessageConfig(RFD_COLLECTOR_HANDLE hCollector, RFD_MESSAGE_CONFIG_STRUCT* psConfig)
{
    if (!bHandleUsable(hCollector) || psConfig == nullptr)
    {
        return RFDR_STATUS_NULL_ARGUMENT;
    }
    *psConfig = hCollector->psCollector->sConfig;
    return RFD_STATUS_OK;
}

// A readable header of another version or carousel is not an error: the status is OK and the
// answer FALSE. A header that cannot be read gives the failure status, also with FALSE.
RFD_STATUS RFD_IsFileSetMetadataMessage(const RFD_MESSAGE_CONFIG_STRUCT* psConfig, const uint8_t* pun8Message,
                                        size_t tLength, BOOLEAN* pbIsMetadata)
{
    if (psConfig == nullptr || pbIsMetadata == nullptr)
    {
        return RFDR_STATUS_NULL_ARGUMENT;
    }
    *pbIsMetadata = FALSE;
    uint32_t un32Version = 0;
    uint32_t un32Carousel = 0;
    const RFD_STATUS eStatus =
        RFD_PeekMessageHeader(pun8Message, tLength, psConfig->un8CarouselIdBits, &un32Version, &un32Carousel);
    if (eStatus == RFD_STATUS_OK && un32Version == psConfig->un8Version &&
        un32Carousel == psConfig->un8MetadataCarouselId)
    {
        *pbIsMetadata = TRUE;
    }
    return eStatus;
}

RFD_STATUS RFD_ParseFileSetMetadataMessage(const RFD_MESSAGE_CONFIG_STRUCT* psConfig,
                                           const uint8_t* pun8Message, size_t tLength,
                                           RFD_FSET_INFO_STRUCT* psFset)
{
    if (psConfig == nullptr || psFset == nullptr)
    {
        return RFDR_STATUS_NULL_ARGUMENT;
    }
    RFD_MESSAGE_TYPE eType = RFD_MESSAGE_TYPE_NOT_PARSED;
    // No block record is passed, as just the file set is wanted. A message that parses but is of
    // another type is reported through eType and refused below.
    const RFD_STATUS eStatus = RFD_ParseMessage(&eType, psFset, nullptr, pun8Message, tLength, psConfig);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    return eType == RFD_MESSAGE_TYPE_FSET_METADATA ? RFD_STATUS_OK : RFD_INTAKE_NOT_METADATA;
}

RFD_STATUS RFD_FSetGetName(const RFD_FSET_INFO_STRUCT* psFset, char acName[RFD_NAME_BYTES])
{
    if (psFset == nullptr || acName == nullptr)
    {
        return RFDR_STATUS_NULL_ARGUMENT;
    }
    // Copies the full field, so the caller's array must hold RFD_NAME_BYTES whatever the length of
    // the name. The forced NUL costs the last character of a name that fills the field.
    std::memcpy(acName, psFset->acName, RFD_NAME_BYTES);
    acName[RFD_NAME_BYTES - 1] = '\0';
    return RFD_STATUS_OK;
}

RFD_STATUS RFD_FSetGetLifeTime(const RFD_FSET_INFO_STRUCT* psFset, uint32_t* pun32LifeTime)
{
    if (psFset == nullptr || pun32LifeTime == nullptr)
    {
        return RFDR_STATUS_NULL_ARGUMENT;
    }
    *pun32LifeTime = psFset->un32LifeTime;
    return RFD_STATUS_OK;
}

// RFD_ValidateMessageExt treats a value of 0 in this field as nothing to compare with.
RFD_STATUS RFD_FSetGetBlkMsgDmi(const RFD_FSET_INFO_STRUCT* psFset, uint16_t* pun16Dmi)
{
    if (psFset == nullptr || pun16Dmi == nullptr)
    {
        return RFDR_STATUS_NULL_ARGUMENT;
    }
    *pun16Dmi = psFset->un16BlkMsgDmi;
    return RFD_STATUS_OK;
}

// Looks at the header alone and takes no mutex. Metadata and block messages both give OK, and the
// caller is not told which it was.
RFD_STATUS RFD_ValidateMessage(RFD_COLLECTOR_HANDLE hCollector, const uint8_t* pun8Message, size_t tLength)
{
    if (!bHandleUsable(hCollector))
    {
        return RFDR_STATUS_NULL_ARGUMENT;
    }
    bool bMetadata = false;
    return eValidateHeader(hCollector, pun8Message, tLength, RFD_INTAKE_NO_BLOCK_CAROUSEL, &bMetadata);
}

// Adds two optional checks for block messages: that the file id is listed in the latest metadata,
// and that the DMI agrees with it. It may block on the collect mutex, which RFD_ValidateMessage
// does not.
RFD_STATUS RFD_ValidateMessageExt(RFD_COLLECTOR_HANDLE hCollector, const uint8_t* pun8Message, size_t tLength,
                                  BOOLEAN bCheckFileId, BOOLEAN bCheckDmi, uint16_t un16Dmi)
{
    if (!bHandleUsable(hCollector))
    {
        return RFDR_STATUS_NULL_ARGUMENT;
    }
    bool bMetadata = false;
    RFD_STATUS eStatus =
        eValidateHeader(hCollector, pun8Message, tLength, RFD_INTAKE_NO_BLOCK_CAROUSEL_EXT, &bMetadata);
    // Metadata is done here: it carries no block file id to look up, and it is what brings a new
    // DMI.
    if (eStatus != RFD_STATUS_OK || bMetadata)
    {
        return eStatus;
    }
    RFDR_COLLECTOR_STRUCT* psCollector = hCollector->psCollector;
    // The collector thread rewrites the latest metadata under the collect mutex: copy it there.
    if (RFD_AcquireMutex(hCollector->psClient->hCollectMutex, RFD_WAIT_FOREVER) != RFD_STATUS_OK)
    {
        return RFDR_STATUS_IMPOSSIBLE;
    }
    const uint8_t un8NumFiles = psCollector->sLatestMetadata.un8NumFiles;
    const uint16_t un16MetaDmi = psCollector->sLatestMetadata.un16BlkMsgDmi;
    uint16_t aun16FileIds[RFD_MAX_FILES] = {};
    // Copies every slot, used or not, so the count needs no check while the mutex is held. The
    // comparisons then run on local copies after the release.
    for (uint32_t i = 0; i < RFD_MAX_FILES; ++i)
    {
        aun16FileIds[i] = psCollector->sLatestMetadata.asFiles[i].un16FileId;
    }
    if (RFD_ReleaseMutex(hCollector->psClient->hCollectMutex) != RFD_STATUS_OK)
    {
        return RFDR_STATUS_IMPOSSIBLE;
    }
    if (bCheckFileId == TRUE)
    {
        RFD_MESSAGE_CONFIG_STRUCT sConfig = psCollector->sConfig;
        // The block carousel id can change while messages come in, so the copy gets the current
        // value from the atomic before it is used for parsing.
        sConfig.n32BlockCarouselId = psCollector->n32BlockCarouselId.load();
        uint16_t un16FileId = 0;
        eStatus = RFD_PeekBlockFileId(pun8Message, tLength, &sConfig, &un16FileId);
        if (eStatus != RFD_STATUS_OK)
        {
            return eStatus;
        }
        // The count comes from a received message and must be bounded before it limits the loop
        // over the fixed array.
        if (un8NumFiles > RFD_MAX_FILES)
        {
            return RFD_INTAKE_NO_BLOCK_CAROUSEL;
        }
        bool bFound = false;
        for (uint32_t i = 0; i < un8NumFiles && !bFound; ++i)
        {
            bFound = aun16FileIds[i] == un16FileId;
        }
        if (!bFound)
        {
            return RFD_INTAKE_UNKNOWN_FILE_ID;
        }
    }
    // A metadata DMI of 0 accepts any value. Otherwise both must be equal: 300 in the metadata and
    // 301 from the caller is a mismatch.
    if (bCheckDmi == TRUE && un16MetaDmi != 0 && un16MetaDmi != un16Dmi)
    {
        return RFD_INTAKE_DMI_MISMATCH;
    }
    return RFD_STATUS_OK;
}

// Queues the message without looking at it, so a caller who wants early refusal validates first.
// RFDR_CollectorStep takes it from the same queue and parses it there.
RFD_STATUS RFD_PutMessage(RFD_COLLECTOR_HANDLE hCollector, const uint8_t* pun8Message, size_t tLength)
{
    if (!bHandleUsable(hCollector))
    {
        return RFDR_STATUS_NULL_ARGUMENT;
    }
    return RFD_MSG_QUEUE_PutMessage(hCollector->psCollector->hQueue, pun8Message, tLength);
}

// =============================================================================================
// Collector step
// =============================================================================================

namespace
{

// A wait of 0 polls without blocking. Any result other than OK, a failed wait included, counts as
// no request.
bool bShutdownRequested(const RFDR_COLLECTOR_STRUCT* psCollector)
{
    return RFD_WaitForEvent(psCollector->hShutdownEvent, 0) == RFD_STATUS_OK;
}

// Steps 5 to 7 on the parsed message, holding the collect mutex. The first failed event set.
RFD_STATUS eHandleParsed(RFD_CLIENT_STRUCT* psClient, RFDR_COLLECTOR_STRUCT* psCollector, bool* pbFatal)
{
    RFDR_COLLECTOR_BUFFER_STRUCT* psBuffer = psCollector->psBuffer;
    RFD_STATUS eStatus = RFD_STATUS_OK;
    if (psBuffer->eType == RFD_MESSAGE_TYPE_FSET_METADATA)
    {
        // Passed on with each metadata message, since the header checks compare block messages
        // with this id.
        RFDR_SetBlockCarouselId(psCollector, psBuffer->uRecord.sFset.un8BlkCarouselId);
        psCollector->sLatestMetadata = psBuffer->uRecord.sFset;
        psCollector->un8MetadataReceived = 1;
        // Set after the metadata and its flag are in place, so whoever wakes up finds them filled
        // in.
        eStatus = RFD_SetEvent(psClient->hCollectEvent);
    }
    else if (psBuffer->eType == RFD_MESSAGE_TYPE_BLOCK)
    {
        const RFD_BLOCK_MSG_STRUCT& rsBlock = psBuffer->uRecord.sBlock;
        // Blocks are matched against the file set the client is working on, not against the latest
        // metadata, which may already describe another one. The count is capped to the size of the
        // arrays.
        const uint32_t un32Files =
            psClient->sFsetInfo.un8NumFiles < RFD_MAX_FILES ? psClient->sFsetInfo.un8NumFiles : RFD_MAX_FILES;
        for (uint32_t i = 0; i < un32Files; ++i)
        {
            if (psClient->sFsetInfo.asFiles[i].un16FileId != rsBlock.un16FileId)
            {
                continue;
            }
            RFD_FILE_PROCESS_INFO_STRUCT* psInfo = psClient->apsProcessInfo[i];
            // The file is known but has no process record, so the block is dropped and the status
            // stays OK.
            if (psInfo == nullptr)
            {
                break;
            }
            // States 1 and 2 accept blocks. The other states drop the block with a debug line and
            // no error, as late or early blocks are to be expected in a broadcast.
            if (psInfo->un32State == 1 || psInfo->un32State == 2)
            {
                char acFragment[RFD_PATH_BYTES];
                BOOLEAN bUpdated = FALSE;
                BOOLEAN bErrorExit = FALSE;
                // If the path cannot be formed the block is dropped and both flags stay FALSE, so
                // the collector keeps running.
                if (RFDR_FragmentDirectory(psClient, i, acFragment) == RFD_STATUS_OK)
                {
                    // This status matters just with bErrorExit. A refused block or a repaired
                    // store failure does not stop the collector, and the block can be collected
                    // when it is sent again.
                    const RFD_STATUS eStore =
                        RFDR_CollectBlock(acFragment, psInfo, &rsBlock, &bUpdated, &bErrorExit);
                    if (bErrorExit == TRUE)
                    {
                        // The two copies may now differ: only start-up can put them right.
                        *pbFatal = true;
                        // The caller must go by *pbFatal and not by the status, which is OK when
                        // "collect" was stored and the backup alone could not be repaired.
                        return eStore;
                    }
                }
                if (bUpdated == TRUE)
                {
                    // The per-file mark tells the woken side which file to look at, so it is set
                    // before the event.
                    psCollector->aun8BlockUpdate[i] = 1;
                    eStatus = RFD_SetEvent(psClient->hCollectEvent);
                }
            }
            else if (psInfo->un32State < 3)
            {
                (void)RFD_DebugPrint("RFDR Collector: Message not stored, not in decoding state for file "
                                     "(fragment) id %d (state = %d)\n",
                                     rsBlock.un16FileId, static_cast<int>(psInfo->un32State));
            }
            else
            {
                (void)RFD_DebugPrint(
                    "RFDR Collector: Message not stored, decode is already complete for file "
                    "(fragment) id %d\n",
                    rsBlock.un16FileId);
            }
            // The first matching file id ends the search, whether its block was stored or not.
            break;
        }
    }
    // At this point a failure can come from RFD_SetEvent alone. It is fatal because the waiting
    // side would not learn of the new data.
    if (eStatus != RFD_STATUS_OK)
    {
        (void)RFD_DebugPrint("SetEvent failed (%d), clientIdNo %d\n", static_cast<int>(eStatus),
                             static_cast<int>(psClient->un32ClientId));
        *pbFatal = true;
    }
    return eStatus;
}

} // namespace

// One pass of the collector loop: wait for a message, parse it without the mutex, then apply it
// under the collect mutex. The caller repeats the call until *pbExit is TRUE; *pbIdle tells it
// that no message was obtained. Any of the three outputs may be null.
void RFDR_CollectorStep(RFD_COLLECTOR_HANDLE hCollector, RFD_STATUS* peStatus, BOOLEAN* pbExit,
                        BOOLEAN* pbIdle)
{
    RFD_STATUS eScratchStatus = RFD_STATUS_OK;
    BOOLEAN bScratchExit = FALSE;
    BOOLEAN bScratchIdle = FALSE;
    RFD_STATUS& reStatus = peStatus != nullptr ? *peStatus : eScratchStatus;
    BOOLEAN& rbExit = pbExit != nullptr ? *pbExit : bScratchExit;
    BOOLEAN& rbIdle = pbIdle != nullptr ? *pbIdle : bScratchIdle;
    reStatus = RFD_STATUS_OK;
    rbExit = FALSE;
    rbIdle = FALSE;
    if (!bHandleUsable(hCollector))
    {
        reStatus = RFDR_STATUS_NULL_ARGUMENT;
        rbExit = TRUE;
        return;
    }
    RFD_CLIENT_STRUCT* psClient = hCollector->psClient;
    RFDR_COLLECTOR_STRUCT* psCollector = hCollector->psCollector;
    RFDR_COLLECTOR_BUFFER_STRUCT* psBuffer = psCollector->psBuffer;

    // The wait is limited, so a quiet queue still lets the shutdown request be seen below.
    RFD_STATUS eWait = RFD_MSG_QUEUE_WaitForMessage(psCollector->hQueue, RFDR_GetMessageWait());
    size_t tLength = 0;
    if (eWait == RFD_STATUS_OK)
    {
        eWait = RFD_MSG_QUEUE_GetMessage(psCollector->hQueue, psBuffer->aun8Message, psBuffer->un32BufferSize,
                                         &tLength);
    }
    bool bParsed = false;
    if (eWait != RFD_STATUS_OK)
    {
        if (eWait != RFD_STATUS_TIMEOUT)
        {
            (void)RFD_DebugPrint(
                "RFDR Collector: RFDR_CollectorWaitForMessage error messageWaitResult %d, clientIdNo %d\n",
                static_cast<int>(eWait), static_cast<int>(psClient->un32ClientId));
        }
        // Set for a timeout and for a queue error alike; the error is printed but does not end the
        // loop.
        rbIdle = TRUE;
    }
    else
    {
        psBuffer->un32Length = static_cast<uint32_t>(tLength);
        // The parser is told whether blocks are still being collected. A message that does not
        // parse is dropped with status OK, and it does not count as idle.
        bParsed = RFD_ParseCollectorMessage(
                      psBuffer, psCollector->un8CollectionClosed.load() == 0 ? TRUE : FALSE) == RFD_STATUS_OK;
    }
    if (!bParsed)
    {
        // Checked here too, or a shutdown would go unnoticed while no usable message arrives.
        if (bShutdownRequested(psCollector))
        {
            rbExit = TRUE;
        }
        return;
    }
    // Asked again before the mutex is taken, since the wait may have lasted a while. The parsed
    // message is given up on shutdown.
    if (bShutdownRequested(psCollector))
    {
        (void)RFD_DebugPrint("RFDR Collector: Shutdown Request Event Occurred, clientIdNo %d\n",
                             static_cast<int>(psClient->un32ClientId));
        rbExit = TRUE;
        return;
    }
    const RFD_STATUS eLock = RFD_AcquireMutex(psClient->hCollectMutex, RFD_WAIT_FOREVER);
    if (eLock != RFD_STATUS_OK)
    {
        (void)RFD_DebugPrint("RFDR Collector: Error acquiring collect mutex, clientIdNo %d\n",
                             static_cast<int>(psClient->un32ClientId));
        // Without the mutex neither the metadata nor the decode records may be touched, so the
        // collector raises the error event and ends.
        RFDR_SignalErrorExit(psCollector->hErrorEvent);
        rbExit = TRUE;
        reStatus = eLock;
        return;
    }
    bool bFatal = false;
    RFD_STATUS eStatus = eHandleParsed(psClient, psCollector, &bFatal);
    // Released on the fatal path as well, before the error event is signalled, so that others can
    // still take the mutex.
    const RFD_STATUS eRelease = RFD_ReleaseMutex(psClient->hCollectMutex);
    // A failed release is fatal by itself, but it must not replace the status of an earlier fatal
    // error.
    if (!bFatal && eRelease != RFD_STATUS_OK)
    {
        bFatal = true;
        eStatus = eRelease;
    }
    if (bFatal)
    {
        RFDR_SignalErrorExit(psCollector->hErrorEvent);
        rbExit = TRUE;
        reStatus = eStatus;
    }
}

// Filled by position, so the order must follow the members of the interface struct.
// RFD_ValidateMessage and RFD_PutMessage have the same signature, and swapping those two would
// compile without complaint.
const RFDR_COLLECTOR_INTERFACE_STRUCT RFDR_COLLECTOR = {
    RFDR_CollectBlock,
    RFDR_GetMaxCheckId,
    RFD_GetMessageConfig,
    RFD_IsFileSetMetadataMessage,
    RFD_ParseFileSetMetadataMessage,
    RFD_FSetGetName,
    RFD_FSetGetLifeTime,
    RFD_FSetGetBlkMsgDmi,
    RFD_ValidateMessage,
    RFD_ValidateMessageExt,
    RFD_PutMessage,
    RFDR_CollectorStep,
};
