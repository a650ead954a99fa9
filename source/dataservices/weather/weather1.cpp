// The tabular-weather protocol (see weather1.h): access units, cache slots, "cache.bin" and the
// element decoders. The location update is in weather1_update.cpp.
#include "dataservices/weather/weather1.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "core/kra.h"
#include "core/kra_object.h"
#include "data/au.h"
#include "dataservices/weather/forecast.h"
#include "dataservices/weather/tab_weather.h"
#include "dataservices/weather/weather1_private.h"
#include "dataservices/weather/weather_msg.h"
#include "osal/osal_crc.h"
#include "osal/osal_file.h"
#include "osal/osal_fixed.h"
#include "osal/osal_fs.h"
#include "osal/osal_time.h"

namespace
{

// WEATHER1_bProcessPayload compares this with the top four bits of a unit's first byte and refuses
// a unit that carries another number.
constexpr uint32_t kVersion = 1;            // the only protocol version
// Split as a location id this is state 255, index 255. The walk needs some starting value, but
// bReadHeader has already refused a unit whose first id is relative, so this value does not reach
// a real location id.
constexpr uint32_t kNoPrevious = 0xFFFF;    // previous location id at the start of a block
constexpr char kTemporarySuffix[] = ".new"; // "cache.bin" while it is being written
constexpr mode_t kDirectoryMode = 0700;     // the weather directory is the library's own
// Indexed by the three-bit chance field, so the eight entries cover each value the field can hold:
// code 5 gives 70.
constexpr uint32_t kChance[8] = {0, 10, 20, 30, 50, 70, 90, 100}; // precipitation chance codes

// Null means that psService falls back to TAB_WEATHER. The pointer is kept as it is, so a table
// set here must stay alive for as long as it is installed.
std::atomic<const TAB_WEATHER_SERVICE_INTERFACE_STRUCT*> gpsService{nullptr};

// A clock that cannot be read gives 0. Since 0 in un32Time marks an empty slot, a unit stored at
// such a moment counts as empty. In the age checks a current time of 0 makes the age negative, so
// no slot is dropped for its age.
uint32_t un32Now()
{
    uint32_t un32Seconds = 0;
    return OSAL_eTimeGet(&un32Seconds) == OSAL_SUCCESS ? un32Seconds : 0;
}

// ---- little-endian fields of "cache.bin" ----

void vPutU32(uint8_t* pun8At, uint32_t un32Value)
{
    for (int i = 0; i < 4; ++i)
    {
        pun8At[i] = static_cast<uint8_t>(un32Value >> (8 * i));
    }
}

// Each byte is widened before the shift. Without the cast, a top byte of 0x80 or more would be
// shifted into the sign bit of an int.
uint32_t un32GetU32(const uint8_t* pun8At)
{
    return static_cast<uint32_t>(pun8At[0]) | (static_cast<uint32_t>(pun8At[1]) << 8) |
           (static_cast<uint32_t>(pun8At[2]) << 16) | (static_cast<uint32_t>(pun8At[3]) << 24);
}

// The header is the version in four bytes, then one record per slot: time at 0, state at 4, index
// at 5, two zero bytes, CRC at 8 and length at 12. vDecodeSlots reads the same offsets, so a
// change here needs the same change there and a new WEATHER1_CACHE_VERSION.
void vEncodeHeader(const WEATHER1_OBJECT_STRUCT* psObject, uint8_t* pun8Header)
{
    vPutU32(pun8Header, WEATHER1_CACHE_VERSION);
    for (uint32_t un32Slot = 0; un32Slot < WEATHER_CACHE_SLOTS; ++un32Slot)
    {
        const WEATHER1_CACHE_SLOT_STRUCT& rsSlot = psObject->atSlots[un32Slot];
        uint8_t* pun8At = pun8Header + 4 + un32Slot * WEATHER1_CACHE_SLOT_BYTES;
        vPutU32(pun8At, rsSlot.un32Time);
        pun8At[4] = rsSlot.un8State;
        pun8At[5] = rsSlot.un8Index;
        pun8At[6] = 0;
        pun8At[7] = 0;
        vPutU32(pun8At + 8, rsSlot.un32Crc);
        vPutU32(pun8At + 12, rsSlot.un32Length);
    }
}

// Fills the slot records only; the payload buffers are loaded later by bLoadPayload. The values
// are taken unchecked, so bLoadCacheFile calls this after the header's CRC has matched and tests
// each length itself.
void vDecodeSlots(const uint8_t* pun8Header, WEATHER1_OBJECT_STRUCT* psObject)
{
    for (uint32_t un32Slot = 0; un32Slot < WEATHER_CACHE_SLOTS; ++un32Slot)
    {
        const uint8_t* pun8At = pun8Header + 4 + un32Slot * WEATHER1_CACHE_SLOT_BYTES;
        WEATHER1_CACHE_SLOT_STRUCT& rsSlot = psObject->atSlots[un32Slot];
        rsSlot.un32Time = un32GetU32(pun8At);
        rsSlot.un8State = pun8At[4];
        rsSlot.un8Index = pun8At[5];
        rsSlot.un16Zero = 0;
        rsSlot.un32Crc = un32GetU32(pun8At + 8);
        rsSlot.un32Length = un32GetU32(pun8At + 12);
    }
}

// ---- CRCs through the protocol's calculator ----

// The CRC-32 (kind 3, not complemented) of a buffer's first bytes; FALSE when not all covered.
bool bCrcOfBuffer(OSAL_CRC_OBJECT hCrc, OSAL_BUFFER_OBJECT hBuffer, size_t tLength, uint32_t* pun32Crc)
{
    // The calculator supplies the starting value, so each computation begins afresh and one hCrc
    // can serve one buffer after another.
    uint32_t un32Value = 0;
    if (OSAL_bCrcInitialize(hCrc, &un32Value) != TRUE)
    {
        return false;
    }
    size_t tCovered = 0;
    *pun32Crc = OSAL_un32CrcComputeBuffer(hCrc, un32Value, hBuffer, 0, tLength, &tCovered);
    // Fewer bytes covered than asked for means that the buffer is shorter than tLength, and the
    // CRC then says nothing about the expected content.
    return tCovered == tLength;
}

// The CRC-32 of plain bytes, through a buffer of the protocol's pool.
bool bCrcOfBytes(WEATHER1_OBJECT_STRUCT* psObject, const uint8_t* pun8Bytes, size_t tLength,
                 uint32_t* pun32Crc)
{
    // The calculator works on OSAL buffers, so plain bytes go through a temporary one. This takes
    // one buffer of hBlockPool for the length of the call, also while the slots hold theirs.
    OSAL_BUFFER_OBJECT hBuffer = OSAL_hBufferAllocate(psObject->hBlockPool, FALSE, FALSE, 0);
    if (hBuffer == nullptr)
    {
        return false;
    }
    const bool bOk = OSAL_tBufferWriteTail(hBuffer, pun8Bytes, tLength, FALSE) == tLength &&
                     bCrcOfBuffer(psObject->hCrc, hBuffer, tLength, pun32Crc);
    (void)OSAL_eBufferFree(hBuffer);
    return bOk;
}

// ---- the cache ----

void vClearCache(WEATHER1_OBJECT_STRUCT* psObject)
{
    // Resets each slot record together with its buffer. The null test lets it run on a partly
    // loaded cache and again in vFreeObject; it has to run while hBlockPool still exists, since
    // the buffers come from there.
    for (uint32_t un32Slot = 0; un32Slot < WEATHER_CACHE_SLOTS; ++un32Slot)
    {
        psObject->atSlots[un32Slot] = WEATHER1_CACHE_SLOT_STRUCT{};
        if (psObject->ahSlotData[un32Slot] != nullptr)
        {
            (void)OSAL_eBufferFree(psObject->ahSlotData[un32Slot]);
            psObject->ahSlotData[un32Slot] = nullptr;
        }
    }
}

bool bReadExactly(OSAL_FILE_OBJECT hFile, void* pvTo, size_t tBytes)
{
    return tBytes == 0 || OSAL_tFread(pvTo, 1, tBytes, hFile) == tBytes;
}

// Loads one slot's payload from the file's position into a new pool buffer.
bool bLoadPayload(WEATHER1_OBJECT_STRUCT* psObject, OSAL_FILE_OBJECT hFile, uint32_t un32Slot)
{
    // Relies on the slot record being decoded and the file standing at this slot's first payload
    // byte. On FALSE the position is undefined, and the caller gives up the whole file.
    const WEATHER1_CACHE_SLOT_STRUCT& rsSlot = psObject->atSlots[un32Slot];
    if (rsSlot.un32Length == 0 || rsSlot.un32Length > WEATHER1_BLOCK_BYTES)
    {
        return false;
    }
    OSAL_BUFFER_OBJECT hBuffer = OSAL_hBufferAllocate(psObject->hBlockPool, FALSE, FALSE, 0);
    if (hBuffer == nullptr)
    {
        return false;
    }
    // Handed to the slot before anything is read, so that vClearCache frees it when one of the
    // later steps fails.
    psObject->ahSlotData[un32Slot] = hBuffer;
    uint8_t* pun8Data = nullptr;
    size_t tRoom = 0;
    OSAL_BUFFER_BLOCK_HDL hBlock = OSAL_hBufferGetWriteBlock(hBuffer, &pun8Data, &tRoom, FALSE);
    if (hBlock == nullptr)
    {
        return false;
    }
    // The payload has to fit into a single write block, because it is read in one piece straight
    // into the block's memory.
    const bool bRead = tRoom >= rsSlot.un32Length && bReadExactly(hFile, pun8Data, rsSlot.un32Length);
    // The block is closed also after a failed read, then with 0 bytes, so that it is not left open
    // in the buffer.
    if (OSAL_eBufferWriteBlock(hBlock, bRead ? rsSlot.un32Length : 0) != OSAL_SUCCESS || !bRead)
    {
        return false;
    }
    return WEATHER1_bCheckCrc(psObject->hCrc, hBuffer, rsSlot.un32Length, rsSlot.un32Crc) == TRUE;
}

// Reads the header, checks it, then goes through the payloads, which follow in slot order without
// gaps or markers. Only the lengths in the header tell where a payload starts, so one bad length
// or failed read makes the rest unusable and the result is FALSE. Slots filled before the failure
// are left for vLoadCache to clear.
bool bLoadCacheFile(WEATHER1_OBJECT_STRUCT* psObject, OSAL_FILE_OBJECT hFile)
{
    uint8_t aun8Header[WEATHER1_CACHE_HEADER_BYTES] = {};
    uint8_t aun8Crc[4] = {};
    if (!bReadExactly(hFile, aun8Header, sizeof(aun8Header)) ||
        !bReadExactly(hFile, aun8Crc, sizeof(aun8Crc)) || un32GetU32(aun8Header) != WEATHER1_CACHE_VERSION)
    {
        return false;
    }
    uint32_t un32Crc = 0;
    // The file holds the complement of the computed CRC, as bWriteCacheTo stores it. This test
    // comes before the slots are decoded, so no time or length from a damaged header is used.
    if (!bCrcOfBytes(psObject, aun8Header, sizeof(aun8Header), &un32Crc) || ~un32Crc != un32GetU32(aun8Crc))
    {
        return false;
    }
    vDecodeSlots(aun8Header, psObject);
    const uint32_t un32NowMinute = un32Now() / 60;
    int64_t n64Skip = 0;
    for (uint32_t un32Slot = 0; un32Slot < WEATHER_CACHE_SLOTS; ++un32Slot)
    {
        WEATHER1_CACHE_SLOT_STRUCT& rsSlot = psObject->atSlots[un32Slot];
        // bWriteCacheTo writes no payload for a slot with time 0, even if its record still has a
        // length, so nothing is added to the skip here.
        if (rsSlot.un32Time == 0)
        {
            continue;
        }
        if (rsSlot.un32Length > WEATHER1_BLOCK_BYTES)
        {
            return false;
        }
        // Both times are cut to whole minutes before they are subtracted. The signed 64-bit result
        // goes negative when the clock is behind the stored time, and such a slot is kept.
        const int64_t n64AgeMinutes = static_cast<int64_t>(un32NowMinute) - rsSlot.un32Time / 60;
        if (n64AgeMinutes > WEATHER1_CACHE_MAX_AGE_MINUTES)
        {
            // The payload of an outdated slot is still in the file and must be stepped over. The
            // distances add up until the next usable slot: two outdated payloads of 300 and 500
            // bytes give one seek of 800.
            n64Skip += rsSlot.un32Length;
            rsSlot = WEATHER1_CACHE_SLOT_STRUCT{};
            continue;
        }
        if (n64Skip != 0 && OSAL_iFseek(hFile, static_cast<int32_t>(n64Skip), SEEK_CUR) != 0)
        {
            return false;
        }
        n64Skip = 0;
        if (!bLoadPayload(psObject, hFile, un32Slot))
        {
            return false;
        }
    }
    return true;
}

// Having no cache file is an ordinary start: the slots stay empty and nothing is reported. It
// needs the block pool, the CRC calculator and the path, which is why WEATHER1_hCreate calls it
// last.
void vLoadCache(WEATHER1_OBJECT_STRUCT* psObject)
{
    OSAL_FILE_OBJECT hFile = OSAL_hFopen(psObject->pacCacheFilePath, "rb");
    if (hFile == nullptr)
    {
        return;
    }
    const bool bLoaded = bLoadCacheFile(psObject, hFile);
    (void)OSAL_iFclose(hFile);
    if (!bLoaded)
    {
        // A damaged or cut file is worth nothing: every slot of it goes.
        (void)OSAL_iRemove(psObject->pacCacheFilePath);
        vClearCache(psObject);
    }
}

// Writes header, complemented header CRC and the payloads in slot order, the order bLoadCacheFile
// expects. Any failure gives FALSE and leaves a partial file, which vWriteCache removes.
bool bWriteCacheTo(WEATHER1_OBJECT_STRUCT* psObject, OSAL_FILE_OBJECT hFile)
{
    uint8_t aun8Header[WEATHER1_CACHE_HEADER_BYTES] = {};
    vEncodeHeader(psObject, aun8Header);
    uint32_t un32Crc = 0;
    uint8_t aun8Crc[4] = {};
    if (!bCrcOfBytes(psObject, aun8Header, sizeof(aun8Header), &un32Crc))
    {
        return false;
    }
    vPutU32(aun8Crc, ~un32Crc);
    // Counts the bytes the file should have, so that the truncation at the end cuts it to exactly
    // that length.
    size_t tTotal = sizeof(aun8Header) + sizeof(aun8Crc);
    if (OSAL_tFwrite(aun8Header, 1, sizeof(aun8Header), hFile) != sizeof(aun8Header) ||
        OSAL_tFwrite(aun8Crc, 1, sizeof(aun8Crc), hFile) != sizeof(aun8Crc))
    {
        return false;
    }
    for (uint32_t un32Slot = 0; un32Slot < WEATHER_CACHE_SLOTS; ++un32Slot)
    {
        if (psObject->atSlots[un32Slot].un32Time == 0)
        {
            continue;
        }
        OSAL_BUFFER_OBJECT hData = psObject->ahSlotData[un32Slot];
        // The header already on disk announces un32Length bytes. A payload of another size would
        // shift each later one, so the whole write is abandoned instead.
        if (hData == nullptr || OSAL_tBufferGetSize(hData) != psObject->atSlots[un32Slot].un32Length ||
            OSAL_eBufferWriteToFile(hData, FALSE, hFile) != OSAL_SUCCESS)
        {
            return false;
        }
        tTotal += psObject->atSlots[un32Slot].un32Length;
    }
    // The durable flush of the OSAL is its truncation, which ends in fsync.
    return OSAL_iFflush(hFile) == 0 && OSAL_bFileSystemTruncateFile(hFile, tTotal) == TRUE;
}

// Writes the cache whole under a temporary name and renames it over "cache.bin", so that a power
// cut leaves the old file or the new one, never half of one.
void vWriteCache(WEATHER1_OBJECT_STRUCT* psObject)
{
    // sizeof of the suffix includes its terminating zero, so the longest path WEATHER1_PATH_BYTES
    // allows still fits with ".new" added.
    char acTemporary[WEATHER1_PATH_BYTES + sizeof(kTemporarySuffix)] = {};
    (void)std::snprintf(acTemporary, sizeof(acTemporary), "%s%s", psObject->pacCacheFilePath,
                        kTemporarySuffix);
    (void)::mkdir(psObject->pacPersistentPath, kDirectoryMode);
    (void)OSAL_iRemove(acTemporary);
    // The result of mkdir is not looked at, since the directory normally exists already; a
    // directory that cannot be used shows up as a failed open below.
    bool bOk = false;
    OSAL_FILE_OBJECT hFile = OSAL_hFopen(acTemporary, "wb+");
    if (hFile != nullptr)
    {
        bOk = bWriteCacheTo(psObject, hFile);
        // The close comes first in the expression so that it runs even after a failed write. The
        // rename is tried only when both write and close succeeded, because it replaces the good
        // file.
        bOk = OSAL_iFclose(hFile) == 0 && bOk;
        bOk = bOk && OSAL_iRename(acTemporary, psObject->pacCacheFilePath) == 0;
    }
    // After a failure the old cache goes as well as the temporary file, so the next start begins
    // with empty slots rather than with data older than this run's.
    if (!bOk)
    {
        (void)OSAL_iRemove(acTemporary);
        (void)OSAL_iRemove(psObject->pacCacheFilePath);
    }
}

// ---- access units ----

bool bSameContent(const WEATHER1_CACHE_SLOT_STRUCT& rsSlot, const WEATHER1_OBJECT_STRUCT* psObject)
{
    // The time is tested because an expired slot keeps its old CRC, state, index and length: with
    // time 0 it must not count as the same unit, or its records would be refreshed after they had
    // been released.
    return rsSlot.un32Time != 0 && rsSlot.un32Crc == psObject->un32AuCrc &&
           rsSlot.un8State == psObject->un8State && rsSlot.un8Index == psObject->un8Index &&
           rsSlot.un32Length == psObject->un32AuLength;
}

// Replaces a slot's content with the unit just received, using the state, index, length and CRC
// that bProcessReports left in the protocol object. The slot is emptied first and filled only
// after the payload is complete, so a FALSE leaves it empty, not half old and half new.
bool bStoreSlot(WEATHER1_OBJECT_STRUCT* psObject, uint32_t un32Slot, OSAL_BUFFER_OBJECT hAu)
{
    WEATHER1_CACHE_SLOT_STRUCT& rsSlot = psObject->atSlots[un32Slot];
    // The buffer is tested on its own, not through un32Time, because WEATHER1_vExpireSlots sets
    // the time to 0 and leaves the buffer in place.
    if (psObject->ahSlotData[un32Slot] != nullptr)
    {
        (void)OSAL_eBufferFree(psObject->ahSlotData[un32Slot]);
        psObject->ahSlotData[un32Slot] = nullptr;
    }
    rsSlot = WEATHER1_CACHE_SLOT_STRUCT{};
    OSAL_BUFFER_OBJECT hData = OSAL_hBufferAllocate(psObject->hBlockPool, FALSE, FALSE, 0);
    if (hData == nullptr)
    {
        return false;
    }
    if (OSAL_eBufferAppend(hData, hAu) != OSAL_SUCCESS ||
        OSAL_tBufferGetSize(hData) != psObject->un32AuLength)
    {
        (void)OSAL_eBufferFree(hData);
        return false;
    }
    psObject->ahSlotData[un32Slot] = hData;
    rsSlot.un8State = psObject->un8State;
    rsSlot.un8Index = psObject->un8Index;
    rsSlot.un32Crc = psObject->un32AuCrc;
    rsSlot.un32Length = psObject->un32AuLength;
    // Giving the slot a time is what puts it in use: the fill, the cache writer and the expiry
    // pass over slots whose time is 0.
    rsSlot.un32Time = un32Now();
    return true;
}

// Copies a stored unit's bytes (it lies in one block of the pool).
size_t tSlotBytes(const WEATHER1_OBJECT_STRUCT* psObject, uint32_t un32Slot, uint8_t* pun8Bytes)
{
    // Needs room for WEATHER1_BLOCK_BYTES at pun8Bytes. Returns 0 for a missing buffer, an
    // oversized length or a short read, which bWalkSlot takes as an unreadable slot.
    OSAL_BUFFER_OBJECT hData = psObject->ahSlotData[un32Slot];
    const size_t tLength = psObject->atSlots[un32Slot].un32Length;
    if (hData == nullptr || tLength > WEATHER1_BLOCK_BYTES ||
        OSAL_tBufferPeek(hData, pun8Bytes, tLength, 0) != tLength)
    {
        return 0;
    }
    return tLength;
}

// Loads the pointer once, so the null test and the returned value come from the same reading even
// if another thread changes the table in between.
const TAB_WEATHER_SERVICE_INTERFACE_STRUCT* psService()
{
    const TAB_WEATHER_SERVICE_INTERFACE_STRUCT* psTable = gpsService.load();
    return psTable != nullptr ? psTable : &TAB_WEATHER;
}

// What a record walk does with each record.
struct Walk
{
    WEATHER1_OBJECT_STRUCT* psObject; // the protocol
    DATA_SERVICE_OBJECT hService;     // the service
    uint32_t un32Slot;                // the cache slot (0-9 forecast, 10 ski)
    OSAL_LL_OBJECT hEntries;          // list mode: the new entries to fill; null: to the service
    bool bFailed;                     // a list-mode fill failed
};

// A linear search by location id that returns the first match, or null. It runs once per record,
// so the cost of a fill grows with records times entries.
DE_OBJECT hEntryFor(OSAL_LL_OBJECT hEntries, int32_t n32Id)
{
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(hEntries, &pvData); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        if (WEATHER_MSG_n32LocationId(pvData) == n32Id)
        {
            return pvData;
        }
    }
    return nullptr;
}

// One record handed on: FALSE ends the walk.
bool bForecastRecord(Walk& rsWalk, int32_t n32Id, const WEATHER_FORECAST_RECORD_STRUCT& rsRecord)
{
    if (rsWalk.hEntries == nullptr)
    {
        // A FALSE from the service ends the walk but does not set bFailed, so it is not an error
        // of the slot.
        return psService()->bUpdateForecast(rsWalk.hService, static_cast<uint32_t>(n32Id), rsWalk.un32Slot,
                                            &rsRecord) == TRUE;
    }
    DE_OBJECT hEntry = hEntryFor(rsWalk.hEntries, n32Id);
    // A record for a location that nobody is waiting for is skipped and the walk goes on.
    if (hEntry == nullptr)
    {
        return true;
    }
    // The forecast gets the time of the slot, not the current time, so data loaded from the cache
    // keeps its real age.
    FORECAST_OBJECT hForecast =
        FORECAST_hCreate(DE_hObject(hEntry), &rsRecord, rsWalk.psObject->atSlots[rsWalk.un32Slot].un32Time);
    // Until WEATHER_MSG_bSetForecast succeeds the forecast belongs to this function, so it is
    // destroyed here when the entry did not take it. bFailed then makes bFill report the failure.
    if (hForecast == nullptr || WEATHER_MSG_bSetForecast(hEntry, rsWalk.un32Slot, hForecast) != TRUE)
    {
        FORECAST_vDestroy(hForecast);
        rsWalk.bFailed = true;
        return false;
    }
    return true;
}

// The ski counterpart of bForecastRecord, with the same return rules. There is one ski slot, so no
// slot number goes to the service or the entry.
bool bSkiRecord(Walk& rsWalk, int32_t n32Id, const WEATHER_SKI_RECORD_STRUCT& rsRecord)
{
    if (rsWalk.hEntries == nullptr)
    {
        return psService()->bUpdateSkiConditions(rsWalk.hService, static_cast<uint32_t>(n32Id), &rsRecord) ==
               TRUE;
    }
    DE_OBJECT hEntry = hEntryFor(rsWalk.hEntries, n32Id);
    if (hEntry == nullptr)
    {
        return true;
    }
    SKI_CONDITIONS_OBJECT hSki = SKI_CONDITIONS_hCreate(DE_hObject(hEntry), &rsRecord,
                                                        rsWalk.psObject->atSlots[rsWalk.un32Slot].un32Time);
    if (hSki == nullptr || WEATHER_MSG_bSetSkiConditions(hEntry, hSki) != TRUE)
    {
        SKI_CONDITIONS_vDestroy(hSki);
        rsWalk.bFailed = true;
        return false;
    }
    return true;
}

// Walks the records of a stored unit (FALSE when the unit could not be read).
bool bWalkSlot(Walk& rsWalk)
{
    // One buffer per thread keeps a whole block off the stack. The reader points into it during
    // the walk, so nothing called for a record may start another walk on the same thread.
    static thread_local uint8_t aun8Bytes[WEATHER1_BLOCK_BYTES];
    const size_t tLength = tSlotBytes(rsWalk.psObject, rsWalk.un32Slot, aun8Bytes);
    if (tLength == 0)
    {
        return false;
    }
    WEATHER1_BIT_READER sReader = {aun8Bytes, tLength, 0};
    WEATHER1_CACHE_SLOT_STRUCT* psSlot = &rsWalk.psObject->atSlots[rsWalk.un32Slot];
    int32_t n32Previous = kNoPrevious;
    if (rsWalk.un32Slot == WEATHER_SKI_SLOT)
    {
        // Bit 7 is just behind the four version bits and three type bits. The location id that
        // bReadHeader looked at is read again here as the id of the first record.
        sReader.tBit = 7;
        WEATHER_SKI_RECORD_STRUCT sRecord = {};
        int32_t n32Id = 0;
        // No record count is used: the loop ends when a record no longer fits. The shortest ski
        // record takes 17 bits, so up to seven padding bits at the end cannot pass for one.
        while (WEATHER1_bParseSkiReport(&sReader, &n32Previous, &n32Id, &sRecord) == TRUE)
        {
            // The record carries the address of its slot, the same address later given to the
            // refresh and release calls. The parser clears the record each time, so this is set
            // again for every record.
            sRecord.psSlot = psSlot;
            if (!bSkiRecord(rsWalk, n32Id, sRecord))
            {
                break;
            }
        }
    }
    else
    {
        // A forecast unit has four slot bits after the seven bits of version and type, so its
        // records start at bit 11. The shortest forecast record takes 20 bits, again more than any
        // padding.
        sReader.tBit = 11;
        WEATHER_FORECAST_RECORD_STRUCT sRecord = {};
        int32_t n32Id = 0;
        while (WEATHER1_bParseForecast(&sReader, &n32Previous, &n32Id, &sRecord) == TRUE)
        {
            sRecord.psSlot = psSlot;
            if (!bForecastRecord(rsWalk, n32Id, sRecord))
            {
                break;
            }
        }
    }
    return true;
}

// Fills the waiting entries from the stored units, without any new reception. bSki selects the
// slot range: 0 up to WEATHER_FORECAST_SLOTS, or WEATHER_SKI_SLOT up to the end. The first
// unreadable slot or failed entry stops it with FALSE; entries filled until then keep their data.
bool bFill(WEATHER1_OBJECT hProtocol, DATA_SERVICE_OBJECT hService, OSAL_LL_OBJECT hEntries, bool bSki)
{
    WEATHER1_OBJECT_STRUCT* psObject = WEATHER1_psObject(hProtocol);
    if (psObject == nullptr || hService == nullptr || hEntries == nullptr)
    {
        return false;
    }
    uint32_t un32Items = 0;
    // An empty list is a success with nothing to do. A list whose count cannot be read is treated
    // in the same way.
    if (OSAL_eLinkedListItems(hEntries, &un32Items) != OSAL_SUCCESS || un32Items == 0)
    {
        return true;
    }
    const uint32_t un32First = bSki ? WEATHER_SKI_SLOT : 0;
    const uint32_t un32End = bSki ? WEATHER_CACHE_SLOTS : WEATHER_FORECAST_SLOTS;
    for (uint32_t un32Slot = un32First; un32Slot < un32End; ++un32Slot)
    {
        if (psObject->atSlots[un32Slot].un32Time == 0)
        {
            continue;
        }
        Walk sWalk = {psObject, hService, un32Slot, hEntries, false};
        if (!bWalkSlot(sWalk) || sWalk.bFailed)
        {
            return false;
        }
    }
    return true;
}

// The header of a unit: slot and first location id; FALSE when it cannot be used.
bool bReadHeader(WEATHER1_OBJECT_STRUCT* psObject, const uint8_t* pun8Bytes, size_t tLength,
                 uint32_t un32Type, uint32_t* pun32Slot)
{
    // Starts behind the version and type bits. A ski unit has no slot bits, so its slot is fixed
    // and the location id follows directly.
    WEATHER1_BIT_READER sReader = {pun8Bytes, tLength, 7};
    uint32_t un32Slot = WEATHER_SKI_SLOT;
    if (un32Type == WEATHER1_MSG_FORECAST &&
        (!WEATHER1_bReadBits(&sReader, 4, &un32Slot) || un32Slot >= WEATHER_FORECAST_SLOTS))
    {
        return false;
    }
    uint32_t un32Code = 0;
    uint32_t un32State = 0;
    // A code of 2 carries only a state, and the index is then 1, just as in
    // WEATHER1_n32ReadLocationId.
    uint32_t un32Index = 1;
    // Codes 0 and 1 build on a previous id, which the first record of a unit does not have, so
    // they are refused. The three fields are read in broadcast order: code, state, then the index
    // for code 3.
    if (!WEATHER1_bReadBits(&sReader, 2, &un32Code) || un32Code < 2 ||
        !WEATHER1_bReadBits(&sReader, 7, &un32State) ||
        (un32Code == 3 && !WEATHER1_bReadBits(&sReader, 6, &un32Index)))
    {
        return false;
    }
    // These values describe the unit being processed. bSameContent and bStoreSlot read them from
    // here, so this must run before either of them; a refused header leaves them as they were.
    psObject->un8State = static_cast<uint8_t>(un32State);
    psObject->un8Index = static_cast<uint8_t>(un32Index);
    psObject->un32AuLength = static_cast<uint32_t>(tLength);
    *pun32Slot = un32Slot;
    return true;
}

// A forecast or ski unit, CRC checked and stripped.
BOOLEAN bProcessReports(WEATHER1_OBJECT_STRUCT* psObject, OSAL_BUFFER_OBJECT hAu, uint32_t un32Type)
{
    // The check comes first because it needs the CRC that bStripCrc then removes. From here on the
    // unit's length and content no longer include it.
    if (DSUTIL_bCheckAuCrc(psObject->hCrc, hAu, &psObject->un32AuCrc) != TRUE ||
        DSUTIL_bStripCrc(hAu) != TRUE)
    {
        return FALSE;
    }
    // With ski reports switched off, an intact ski unit is accepted and dropped, so the caller
    // does not see an error.
    if (un32Type == WEATHER1_MSG_SKI && psObject->bSkiReports == 0)
    {
        return TRUE;
    }
    const size_t tLength = OSAL_tBufferGetSize(hAu);
    // A unit longer than one block of the pool could not be parsed from its slot: it is dropped
    // before anything is stored.
    static thread_local uint8_t aun8Bytes[WEATHER1_BLOCK_BYTES];
    uint32_t un32Slot = 0;
    if (tLength == 0 || tLength > WEATHER1_BLOCK_BYTES ||
        OSAL_tBufferPeek(hAu, aun8Bytes, tLength, 0) != tLength ||
        !bReadHeader(psObject, aun8Bytes, tLength, un32Type, &un32Slot))
    {
        return FALSE;
    }
    // Set for a repeated unit too, since its slot gets a new time that should reach the cache
    // file.
    psObject->bDirty = 1;
    // Taken once, so that the lock and the unlock below go through the same table.
    const TAB_WEATHER_SERVICE_INTERFACE_STRUCT* psTable = psService();
    WEATHER1_CACHE_SLOT_STRUCT* psSlot = &psObject->atSlots[un32Slot];
    const bool bSki = un32Slot == WEATHER_SKI_SLOT;
    // A repeated unit is not parsed again. The slot's time is renewed and the service is told
    // through the slot's address, so the records made from it stay and only their age changes.
    if (bSameContent(*psSlot, psObject))
    {
        psSlot->un32Time = un32Now();
        (void)(bSki ? psTable->bRefreshSkiSlot : psTable->bRefreshForecastSlot)(psObject->hService, psSlot);
        return TRUE;
    }
    // Records of the old content are released before bStoreSlot resets the slot they point to.
    if (psSlot->un32Time != 0)
    {
        (void)(bSki ? psTable->bReleaseSkiSlot : psTable->bReleaseForecastSlot)(psObject->hService, psSlot);
    }
    if (!bStoreSlot(psObject, un32Slot, hAu))
    {
        return FALSE;
    }
    // The new records are handed on under the service's lock. If the lock is not granted the unit
    // still counts as processed: it is in its slot, and a later fill can read it from there.
    if ((bSki ? psTable->bLockSki : psTable->bLockForecasts)(psObject->hService) == TRUE)
    {
        Walk sWalk = {psObject, psObject->hService, un32Slot, nullptr, false};
        (void)bWalkSlot(sWalk);
        (void)(bSki ? psTable->bUnlockSki : psTable->bUnlockForecasts)(psObject->hService);
    }
    return TRUE;
}

// Also cleans up after a WEATHER1_hCreate that stopped halfway, which is why each member is
// tested; members not yet made must read as null.
void vFreeObject(WEATHER1_OBJECT_STRUCT* psObject)
{
    if (psObject->hCrc != nullptr)
    {
        (void)OSAL_eCrcDelete(psObject->hCrc);
        psObject->hCrc = nullptr;
    }
    if (psObject->hFileClient != nullptr)
    {
        DATASERVICES_psRfd()->vDestroyClient(psObject->hFileClient);
        psObject->hFileClient = nullptr;
    }
    for (char** ppacPath : {&psObject->pacPersistentPath, &psObject->pacCacheFilePath})
    {
        if (*ppacPath != nullptr)
        {
            KRAO_vDestroy(*ppacPath);
            *ppacPath = nullptr;
        }
    }
    // Must come before the pool is deleted, because the slot buffers are taken from it.
    vClearCache(psObject);
    if (psObject->hBlockPool != nullptr)
    {
        (void)OSAL_eBlockPoolDelete(psObject->hBlockPool);
        psObject->hBlockPool = nullptr;
    }
    // Cleared before the memory is given back, so that WEATHER1_psObject can tell a handle of a
    // destroyed protocol by its kind.
    psObject->un32Kind = 0;
    KRAO_vDestroy(psObject);
}

// Joins directory and name with a slash in a block of WEATHER1_PATH_BYTES. A path that does not
// fit gives null instead of a cut path, which might name some other file. The caller owns the
// text.
char* pacPathText(const char* pacName, KRA_OBJECT hOwner, const char* pacFirst, const char* pacSecond)
{
    char* pacText = static_cast<char*>(KRAO_hCreate(pacName, WEATHER1_PATH_BYTES, hOwner, 0));
    if (pacText != nullptr)
    {
        const int iWritten = std::snprintf(pacText, WEATHER1_PATH_BYTES, "%s/%s", pacFirst, pacSecond);
        if (iWritten < 0 || static_cast<size_t>(iWritten) >= WEATHER1_PATH_BYTES)
        {
            KRAO_vDestroy(pacText);
            pacText = nullptr;
        }
    }
    return pacText;
}

// Tables of the decoders.
struct Range
{
    uint8_t un8Low;  // lower end
    uint8_t un8High; // upper end
};

// The upper four bits of a wind code pick the direction, in steps of 22.5 degrees with the half
// cut off: entry 1 is 22, entry 3 is 67.
constexpr uint16_t kaun16WindDegrees[16] = {0,   22,  45,  67,  90,  112, 135, 157,
                                            180, 202, 225, 247, 270, 292, 315, 337};
// The last range ends at 255, the largest number its byte can hold, and so has no real upper
// limit. The last new-snow and trail ranges do the same.
constexpr Range kasUv[8] = {{0, 2}, {3, 3}, {4, 5}, {6, 7}, {8, 8}, {9, 9}, {10, 10}, {11, 255}};
// Runs parallel to kasUv and is indexed by the same code: code 3 means 6 to 7 with risk 2.
// Changing one table means changing the other.
constexpr uint32_t kaeUvRisk[8] = {0, 1, 1, 2, 3, 3, 3, 4};
constexpr Range kasNewSnow[16] = {{0, 0},   {0, 1},   {1, 2},   {2, 3},   {3, 4},   {4, 6},
                                  {6, 8},   {8, 10},  {10, 12}, {12, 16}, {16, 20}, {20, 24},
                                  {24, 30}, {30, 36}, {36, 42}, {42, 255}};
constexpr Range kasTrails[16] = {{0, 0},   {1, 5},    {6, 10},    {11, 15},  {16, 20}, {21, 25},
                                 {26, 30}, {31, 35},  {36, 40},   {41, 45},  {46, 50}, {51, 60},
                                 {61, 80}, {81, 100}, {101, 150}, {151, 255}};
constexpr Range kasHumidity[8] = {{0, 10},  {10, 20}, {20, 30}, {30, 50},
                                  {50, 70}, {70, 80}, {80, 90}, {90, 100}};

// A precipitation bound: whole part, decimal fraction and its digits.
struct Amount
{
    int32_t n32Whole;    // whole part
    int32_t n32Fraction; // fraction digits
    uint8_t un8Digits;   // number of fraction digits
};
// Each row is the lower and upper bound. The digit count places the fraction: {0, 1, 2} is 0.01,
// {0, 1, 1} is 0.1 and {0, 25, 2} is 0.25. Row 30 is 64 with an upper bound of 0, so a reader
// cannot assume that the second bound is the larger one.
constexpr Amount kasAmounts[32][2] = {
    {{0, 0, 0}, {0, 1, 2}},   {{0, 1, 2}, {0, 1, 1}},   {{0, 1, 1}, {0, 25, 2}},  {{0, 25, 2}, {0, 5, 1}},
    {{0, 5, 1}, {0, 75, 2}},  {{0, 75, 2}, {1, 0, 0}},  {{1, 0, 0}, {1, 5, 1}},   {{1, 5, 1}, {2, 0, 0}},
    {{2, 0, 0}, {2, 5, 1}},   {{2, 5, 1}, {3, 0, 0}},   {{3, 0, 0}, {4, 0, 0}},   {{4, 0, 0}, {5, 0, 0}},
    {{5, 0, 0}, {6, 0, 0}},   {{6, 0, 0}, {8, 0, 0}},   {{8, 0, 0}, {10, 0, 0}},  {{10, 0, 0}, {12, 0, 0}},
    {{12, 0, 0}, {14, 0, 0}}, {{14, 0, 0}, {16, 0, 0}}, {{16, 0, 0}, {20, 0, 0}}, {{20, 0, 0}, {24, 0, 0}},
    {{24, 0, 0}, {28, 0, 0}}, {{28, 0, 0}, {32, 0, 0}}, {{32, 0, 0}, {36, 0, 0}}, {{36, 0, 0}, {40, 0, 0}},
    {{40, 0, 0}, {44, 0, 0}}, {{44, 0, 0}, {48, 0, 0}}, {{48, 0, 0}, {52, 0, 0}}, {{52, 0, 0}, {56, 0, 0}},
    {{56, 0, 0}, {60, 0, 0}}, {{60, 0, 0}, {64, 0, 0}}, {{64, 0, 0}, {0, 0, 0}},  {{0, 0, 0}, {0, 0, 0}}};

struct Event
{
    const char* pacText; // the event's text
    uint8_t un8Icon;     // its icon, 0 none
};
// The position is the broadcast code, so entries may not be moved or left out. The 64 entries
// match the six-bit event field of both record kinds; the last four only fill it up.
constexpr Event kasEvents[64] = {{"No Data Available", 0},
                                 {"Unknown Precipitation", 0},
                                 {"Isolated Thunderstorms", 84},
                                 {"Scattered Thunderstorms", 98},
                                 {"Scattered Thunderstorms (night)", 84},
                                 {"Severe Thunderstorms", 84},
                                 {"Thunderstorms", 84},
                                 {"Rain", 82},
                                 {"Light Rain", 87},
                                 {"Heavy Rain", 82},
                                 {"Scattered Showers", 87},
                                 {"Scattered Showers (night)", 86},
                                 {"Showers", 87},
                                 {"Drizzle", 76},
                                 {"Freezing Drizzle", 90},
                                 {"Freezing Rain", 89},
                                 {"Wintry Mix", 79},
                                 {"Mixed Rain And Snow", 79},
                                 {"Mixed Rain And Sleet", 88},
                                 {"Mixed Rain And Hail", 89},
                                 {"Hail", 110},
                                 {"Sleet", 88},
                                 {"Ice Pellets", 110},
                                 {"Flurries", 77},
                                 {"Light Snow", 74},
                                 {"Moderate Snow", 83},
                                 {"Snow", 83},
                                 {"Heavy Snow", 83},
                                 {"Scattered Snow Showers", 74},
                                 {"Scattered Snow Showers (night)", 96},
                                 {"Snow Showers (night)", 74},
                                 {"Blowing Snow", 81},
                                 {"Blizzard", 80},
                                 {"Sandstorm", 111},
                                 {"Blowing Dust", 112},
                                 {"Dust", 68},
                                 {"Foggy", 70},
                                 {"Light Fog", 70},
                                 {"Moderate Fog", 70},
                                 {"Heavy Fog", 70},
                                 {"Mist", 95},
                                 {"Hazy", 72},
                                 {"Smoky", 75},
                                 {"Blustery", 78},
                                 {"Windy", 78},
                                 {"Cold", 73},
                                 {"Hot", 71},
                                 {"Sunny", 85},
                                 {"Mostly Sunny", 66},
                                 {"Clear (night)", 101},
                                 {"Mostly Clear (night)", 107},
                                 {"Partly cloudy", 66},
                                 {"Partly cloudy (night)", 107},
                                 {"Mostly cloudy", 69},
                                 {"Mostly cloudy (night)", 105},
                                 {"Cloudy", 67},
                                 {"Tropical Storm", 117},
                                 {"Hurricane", 115},
                                 {"Funnel Cloud", 103},
                                 {"Tornado", 103},
                                 {"Reserved", 0},
                                 {"Reserved", 0},
                                 {"Reserved", 0},
                                 {"Reserved", 0}};

// Looks a code up in one of the range tables; the caller must pass that table's true length. On
// FALSE the output is untouched. The risk is set to 0 here, and WEATHER1_bDecodeUv replaces it
// afterwards.
BOOLEAN bRange(const Range* pasTable, uint32_t un32Count, uint32_t un32Code, WEATHER_RANGE_STRUCT* psOut)
{
    if (psOut == nullptr || un32Code >= un32Count)
    {
        return FALSE;
    }
    psOut->un8Low = pasTable[un32Code].un8Low;
    psOut->un8High = pasTable[un32Code].un8High;
    psOut->eRisk = 0;
    return TRUE;
}

// An optional field: a presence bit, then the value. FALSE when the bits ran out.
bool bOptional(WEATHER1_BIT_READER* psReader, uint32_t un32Bits, bool* pbPresent, uint32_t* pun32Value)
{
    uint32_t un32Present = 0;
    if (!WEATHER1_bReadBits(psReader, 1, &un32Present))
    {
        return false;
    }
    *pbPresent = un32Present != 0;
    // An absent field is a success that leaves *pun32Value alone, so callers set it beforehand. A
    // present field whose bits are missing fails.
    return !*pbPresent || WEATHER1_bReadBits(psReader, un32Bits, pun32Value);
}

// A tri-state: a presence bit, then a value bit; absent is 2.
bool bTriState(WEATHER1_BIT_READER* psReader, uint32_t* peValue)
{
    // The two-bit form gives 0 or 1; a single 0 bit gives WEATHER_TRISTATE_UNKNOWN, so "not
    // reported" stays distinct from "no".
    bool bPresent = false;
    uint32_t un32Value = 0;
    if (!bOptional(psReader, 1, &bPresent, &un32Value))
    {
        return false;
    }
    *peValue = bPresent ? un32Value : WEATHER_TRISTATE_UNKNOWN;
    return true;
}

// The extension: a presence bit, then a count n and n + 1 bytes that are skipped.
bool bSkipExtension(WEATHER1_BIT_READER* psReader)
{
    bool bPresent = false;
    uint32_t un32Count = 0;
    if (!bOptional(psReader, 8, &bPresent, &un32Count))
    {
        return false;
    }
    // A count of 2 means three bytes, so 24 bits are skipped. An absent extension skips nothing.
    const size_t tSkip = bPresent ? (static_cast<size_t>(un32Count) + 1) * 8 : 0;
    // Checked before moving, so the reader's position does not pass the end of the unit.
    if (psReader->tBit + tSkip > psReader->tBytes * 8)
    {
        return false;
    }
    psReader->tBit += tSkip;
    return true;
}

// Takes the low eight bits as two's complement: 246 (0xF6) becomes -10.
int16_t n16Signed8(uint32_t un32Value)
{
    return static_cast<int16_t>(static_cast<int8_t>(static_cast<uint8_t>(un32Value)));
}

// An optional field of a record: its width and the flag it sets when present.
typedef struct
{
    uint32_t un32Bits; // width
    uint16_t un16Flag; // flag bits
} OPTIONAL_FIELD_STRUCT;

// Reads the optional fields in broadcast order; each present one sets its flag and is handed to
// tStore with its value. False when the bits ran out.
template <size_t N, typename STORE>
bool bReadOptionals(WEATHER1_BIT_READER* psReader, const OPTIONAL_FIELD_STRUCT (&kasFields)[N],
                    uint16_t* pun16Flags, STORE tStore)
{
    // The order of the table is the order on air, and no field carries a name of its own. A wrong
    // width or a swapped row would misread the rest of the unit, not just one field.
    for (const auto& rsField : kasFields)
    {
        bool bPresent = false;
        uint32_t un32Value = 0;
        if (!bOptional(psReader, rsField.un32Bits, &bPresent, &un32Value))
        {
            return false;
        }
        if (!bPresent)
        {
            continue;
        }
        *pun16Flags |= rsField.un16Flag;
        tStore(rsField.un16Flag, un32Value);
    }
    return true;
}

} // namespace

// =============================================================================================
// Shared with the location update and the tests (weather1_private.h)
// =============================================================================================

WEATHER1_OBJECT_STRUCT* WEATHER1_psObject(WEATHER1_OBJECT hProtocol)
{
    if (hProtocol == nullptr || KRAO_bValid(hProtocol) != TRUE)
    {
        return nullptr;
    }
    auto* psObject = static_cast<WEATHER1_OBJECT_STRUCT*>(hProtocol);
    return psObject->un32Kind == WEATHER1_OBJECT_KIND ? psObject : nullptr;
}

const TAB_WEATHER_SERVICE_INTERFACE_STRUCT* WEATHER1_psService(void)
{
    return psService();
}

// Reads the highest bit first. From byte 0xB4 (10110100) at bit 0, three bits give 101, which is
// 5, and leave tBit at 3. When too few bits are left it returns FALSE without moving the reader or
// changing the output.
BOOLEAN WEATHER1_bReadBits(WEATHER1_BIT_READER* psReader, uint32_t un32Bits, uint32_t* pun32Value)
{
    if (psReader == nullptr || pun32Value == nullptr || un32Bits > 32 ||
        psReader->tBit + un32Bits > psReader->tBytes * 8)
    {
        return FALSE;
    }
    uint32_t un32Value = 0;
    for (uint32_t un32I = 0; un32I < un32Bits; ++un32I, ++psReader->tBit)
    {
        const uint8_t un8Byte = psReader->pun8Bytes[psReader->tBit / 8];
        un32Value = (un32Value << 1) | ((un8Byte >> (7 - psReader->tBit % 8)) & 1U);
    }
    *pun32Value = un32Value;
    return TRUE;
}

// Ids are state times 256 plus index, packed against the previous id. After 1298 (state 5, index
// 18), code 0 gives 1299; code 1 with index 9 gives 1289; code 2 with state 7 gives 1793, its
// index being 1; code 3 with state 7 and index 9 gives 1801. WEATHER1_NO_LOCATION means the bits
// ran out.
int32_t WEATHER1_n32ReadLocationId(WEATHER1_BIT_READER* psReader, int32_t n32Previous)
{
    uint32_t un32Code = 0;
    if (WEATHER1_bReadBits(psReader, 2, &un32Code) != TRUE)
    {
        return WEATHER1_NO_LOCATION;
    }
    uint32_t un32State = (static_cast<uint32_t>(n32Previous) >> 8) & 0xFF;
    uint32_t un32Index = static_cast<uint32_t>(n32Previous) & 0xFF;
    switch (un32Code)
    {
    case 0:
        // The index wraps within its eight bits, so 255 is followed by 0 and the state is not
        // raised.
        un32Index = (un32Index + 1) & 0xFF;
        break;
    case 1:
        if (WEATHER1_bReadBits(psReader, 6, &un32Index) != TRUE)
        {
            return WEATHER1_NO_LOCATION;
        }
        break;
    case 2:
        un32Index = 1;
        if (WEATHER1_bReadBits(psReader, 7, &un32State) != TRUE)
        {
            return WEATHER1_NO_LOCATION;
        }
        break;
    default:
        if (WEATHER1_bReadBits(psReader, 7, &un32State) != TRUE ||
            WEATHER1_bReadBits(psReader, 6, &un32Index) != TRUE)
        {
            return WEATHER1_NO_LOCATION;
        }
        break;
    }
    return static_cast<int32_t>(un32State * 256 + un32Index);
}

// Reads one record: location id, event code, the optional fields and the extension. The previous
// id moves on only when the record is complete. On FALSE the reader may stand inside a record and
// psRecord may be partly filled, so the walk has to end there.
BOOLEAN WEATHER1_bParseForecast(WEATHER1_BIT_READER* psReader, int32_t* pn32Previous, int32_t* pn32Id,
                                WEATHER_FORECAST_RECORD_STRUCT* psRecord)
{
    *psRecord = WEATHER_FORECAST_RECORD_STRUCT{};
    const int32_t n32Id = WEATHER1_n32ReadLocationId(psReader, *pn32Previous);
    uint32_t un32Value = 0;
    if (n32Id == WEATHER1_NO_LOCATION || WEATHER1_bReadBits(psReader, 6, &un32Value) != TRUE)
    {
        return FALSE;
    }
    psRecord->un8EventCode = static_cast<uint8_t>(un32Value);
    // The optional fields in broadcast order: width and the flag each sets.
    static constexpr OPTIONAL_FIELD_STRUCT kasFields[] = {
        {8, WEATHER_FORECAST_CURRENT},  {8, WEATHER_FORECAST_HIGH},          {8, WEATHER_FORECAST_LOW},
        {3, WEATHER_FORECAST_CHANCE},   {7, WEATHER_FORECAST_PRECIPITATION}, {8, WEATHER_FORECAST_WIND},
        {3, WEATHER_FORECAST_HUMIDITY}, {3, WEATHER_FORECAST_CLOUD},         {3, WEATHER_FORECAST_UV},
        {3, WEATHER_FORECAST_AIR},      {4, WEATHER_FORECAST_POLLEN}};
    // bReadOptionals calls this for present fields only; absent ones keep the zero set above, and
    // un16Flags tells a reported zero from a missing value.
    const auto tStore = [psRecord](uint16_t un16Flag, uint32_t un32Value)
    {
        switch (un16Flag)
        {
        case WEATHER_FORECAST_CURRENT:
            psRecord->n16Current = n16Signed8(un32Value);
            break;
        case WEATHER_FORECAST_HIGH:
            psRecord->n16High = n16Signed8(un32Value);
            break;
        case WEATHER_FORECAST_LOW:
            psRecord->n16Low = n16Signed8(un32Value);
            break;
        case WEATHER_FORECAST_CHANCE:
            // The record keeps the percentage, not the code, unlike precipitation, wind, humidity
            // and UV, which stay codes until a decode call.
            psRecord->un8Chance = static_cast<uint8_t>(kChance[un32Value & 7]);
            break;
        case WEATHER_FORECAST_PRECIPITATION:
            psRecord->un8Precipitation = static_cast<uint8_t>(un32Value);
            break;
        case WEATHER_FORECAST_WIND:
            psRecord->un8Wind = static_cast<uint8_t>(un32Value);
            break;
        case WEATHER_FORECAST_HUMIDITY:
            psRecord->un8Humidity = static_cast<uint8_t>(un32Value);
            break;
        case WEATHER_FORECAST_CLOUD:
            // The field's three bits reach 7, so 6 and 7 are brought down to 5. Air quality below
            // is limited to 6 in the same way.
            psRecord->un32Cloud = un32Value > 5 ? 5 : un32Value;
            break;
        case WEATHER_FORECAST_UV:
            psRecord->un8Uv = static_cast<uint8_t>(un32Value);
            break;
        case WEATHER_FORECAST_AIR:
            psRecord->un32AirQuality = un32Value > 6 ? 6 : un32Value;
            break;
        default:
            psRecord->un8Pollen = static_cast<uint8_t>(un32Value);
            break;
        }
    };
    if (!bReadOptionals(psReader, kasFields, &psRecord->un16Flags, tStore))
    {
        return FALSE;
    }
    if (!bSkipExtension(psReader))
    {
        return FALSE;
    }
    *pn32Previous = n32Id;
    *pn32Id = n32Id;
    return TRUE;
}

// Works as WEATHER1_bParseForecast does, but an operational state follows the id, and four more
// tri-states stand between the optional fields and the extension.
BOOLEAN WEATHER1_bParseSkiReport(WEATHER1_BIT_READER* psReader, int32_t* pn32Previous, int32_t* pn32Id,
                                 WEATHER_SKI_RECORD_STRUCT* psRecord)
{
    *psRecord = WEATHER_SKI_RECORD_STRUCT{};
    const int32_t n32Id = WEATHER1_n32ReadLocationId(psReader, *pn32Previous);
    if (n32Id == WEATHER1_NO_LOCATION || !bTriState(psReader, &psRecord->eOperational))
    {
        return FALSE;
    }
    static constexpr OPTIONAL_FIELD_STRUCT kasFields[] = {
        {6, WEATHER_SKI_EVENT},    {8, WEATHER_SKI_TEMPERATURE}, {3, WEATHER_SKI_WIND},
        {3, WEATHER_SKI_SNOW},     {6, WEATHER_SKI_MIN_BASE},    {6, WEATHER_SKI_MAX_BASE},
        {4, WEATHER_SKI_NEW_SNOW}, {5, WEATHER_SKI_LIFTS},       {4, WEATHER_SKI_TRAILS}};
    const auto tStore = [psRecord](uint16_t un16Flag, uint32_t un32Value)
    {
        switch (un16Flag)
        {
        case WEATHER_SKI_EVENT:
            psRecord->un8EventCode = static_cast<uint8_t>(un32Value);
            break;
        case WEATHER_SKI_TEMPERATURE:
            psRecord->n16Temperature = n16Signed8(un32Value);
            break;
        case WEATHER_SKI_WIND:
            psRecord->un32Wind = un32Value;
            break;
        case WEATHER_SKI_SNOW:
            psRecord->un32Snow = un32Value;
            break;
        case WEATHER_SKI_MIN_BASE:
            psRecord->un8MinBase = static_cast<uint8_t>(un32Value);
            break;
        case WEATHER_SKI_MAX_BASE:
            psRecord->un8MaxBase = static_cast<uint8_t>(un32Value);
            break;
        case WEATHER_SKI_NEW_SNOW:
            psRecord->un8NewSnow = static_cast<uint8_t>(un32Value);
            break;
        case WEATHER_SKI_LIFTS:
            psRecord->un8Lifts = static_cast<uint8_t>(un32Value);
            break;
        default:
            psRecord->un8Trails = static_cast<uint8_t>(un32Value);
            break;
        }
    };
    if (!bReadOptionals(psReader, kasFields, &psRecord->un16Flags, tStore))
    {
        return FALSE;
    }
    // The || chain reads strictly from left to right, which keeps the broadcast order; reordering
    // the calls would mix up the fields.
    if (!bTriState(psReader, &psRecord->eSnowMade) || !bTriState(psReader, &psRecord->eGroomed) ||
        !bTriState(psReader, &psRecord->eNightSkiing) || !bTriState(psReader, &psRecord->eSnowboarding) ||
        !bSkipExtension(psReader))
    {
        return FALSE;
    }
    *pn32Previous = n32Id;
    *pn32Id = n32Id;
    return TRUE;
}

// un32Expected is the complemented form, the one kept in the slots, while bCrcOfBuffer gives the
// plain value; hence the inversion. A buffer shorter than tLength gives FALSE.
BOOLEAN WEATHER1_bCheckCrc(OSAL_CRC_OBJECT hCrc, OSAL_BUFFER_OBJECT hBuffer, size_t tLength,
                           uint32_t un32Expected)
{
    uint32_t un32Crc = 0;
    return bCrcOfBuffer(hCrc, hBuffer, tLength, &un32Crc) && ~un32Crc == un32Expected ? TRUE : FALSE;
}

// =============================================================================================
// The table's operations
// =============================================================================================

uint32_t WEATHER1_un32BufferSize(uint8_t bFileUpdates)
{
    return bFileUpdates == 1 ? WEATHER1_BUFFER_WITH_FILES : WEATHER1_BUFFER_WITHOUT_FILES;
}

// Builds the pool, the calculator, the optional file client and the paths, then loads the cache.
// Any failure among the first four tears everything down and returns null. A missing or damaged
// cache is no failure and leaves the slots empty.
WEATHER1_OBJECT WEATHER1_hCreate(DATA_SERVICE_OBJECT hService, KRA_OBJECT hOwner, uint8_t bFileUpdates,
                                 uint8_t bDropCache, int32_t n32DataVersion)
{
    if (hService == nullptr || hOwner == nullptr || KRAO_bValid(hOwner) != TRUE)
    {
        return nullptr;
    }
    auto* psObject = static_cast<WEATHER1_OBJECT_STRUCT*>(
        KRAO_hCreate(WEATHER1_OBJECT_NAME, sizeof(WEATHER1_OBJECT_STRUCT), hOwner, 0));
    if (psObject == nullptr)
    {
        return nullptr;
    }
    psObject->un32Kind = WEATHER1_OBJECT_KIND;
    psObject->hService = hService;
    const char* pacData = KRA_pacDataPath();
    bool bMade = OSAL_eBlockPoolCreate(&psObject->hBlockPool, WEATHER1_POOL_NAME, WEATHER1_BLOCK_BYTES,
                                       WEATHER1_BLOCKS, 0) == OSAL_SUCCESS &&
                 OSAL_eCrcCreate(&psObject->hCrc, OSAL_CRC_TYPE_ISO3309_CRC32) == OSAL_SUCCESS;
    if (bMade && bFileUpdates == 1)
    {
        void* pvControl = WEATHER1_pvCreateUpdateControl(hService);
        psObject->hFileClient =
            pvControl != nullptr ? DATASERVICES_psRfd()->hCreateClient(
                                       WEATHER1_RFD_CLIENT, static_cast<uint16_t>(n32DataVersion),
                                       WEATHER_VERSION_WIDTH, WEATHER1_eUpdateLocations, nullptr, pvControl)
                                 : nullptr;
        // Without a client nobody else holds the control object, so it is freed here before the
        // creation is given up.
        if (psObject->hFileClient == nullptr)
        {
            WEATHER1_vFreeUpdateControl(pvControl);
            bMade = false;
        }
    }
    bMade = bMade && pacData != nullptr;
    if (bMade)
    {
        psObject->pacPersistentPath =
            pacPathText("Weather1:PersistentPath", psObject, pacData, WEATHER1_DIRECTORY);
        psObject->pacCacheFilePath = psObject->pacPersistentPath == nullptr
                                         ? nullptr
                                         : pacPathText("Weather1:CacheFilePath", psObject,
                                                       psObject->pacPersistentPath, WEATHER1_CACHE_FILE);
        bMade = psObject->pacCacheFilePath != nullptr;
    }
    if (!bMade)
    {
        vFreeObject(psObject);
        return nullptr;
    }
    // The file is removed unread when bDropCache is 1; the slots then start empty.
    if (bDropCache == 1)
    {
        (void)OSAL_iRemove(psObject->pacCacheFilePath);
    }
    else
    {
        vLoadCache(psObject);
    }
    return psObject;
}

// The cache is written before anything is freed, because the writer needs the slot buffers, the
// CRC calculator and the paths. Without a change since the start, the file on disk is left as it
// is.
void WEATHER1_vDestroy(WEATHER1_OBJECT hProtocol)
{
    WEATHER1_OBJECT_STRUCT* psObject = WEATHER1_psObject(hProtocol);
    if (psObject == nullptr)
    {
        return;
    }
    if (psObject->bDirty == 1)
    {
        vWriteCache(psObject);
    }
    vFreeObject(psObject);
}

// Sorts a unit by its first byte: a byte of 0x12 is version 1 and type 1, its lowest bit belonging
// to the next field. File units go to the file client, the others to bProcessReports. *phAu is set
// to null when the file client has the unit; otherwise the caller still has the buffer.
BOOLEAN WEATHER1_bProcessPayload(WEATHER1_OBJECT hProtocol, OSAL_BUFFER_OBJECT* phAu)
{
    WEATHER1_OBJECT_STRUCT* psObject = WEATHER1_psObject(hProtocol);
    if (psObject == nullptr || phAu == nullptr || *phAu == nullptr)
    {
        return FALSE;
    }
    uint8_t un8First = 0;
    if (OSAL_tBufferPeek(*phAu, &un8First, 1, 0) != 1)
    {
        return FALSE;
    }
    const uint32_t un32Version = un8First >> 4;
    const uint32_t un32Type = (un8First >> 1) & 0x7;
    if (un32Version != kVersion || un32Type > WEATHER1_MSG_RFD_B)
    {
        return FALSE;
    }
    if (un32Type >= WEATHER1_MSG_RFD_A)
    {
        // There is a client only when the protocol was created with bFileUpdates set to 1. Without
        // one the unit is refused and stays with the caller.
        if (psObject->hFileClient == nullptr)
        {
            return FALSE;
        }
        (void)DATASERVICES_psRfd()->bPutPayload(psObject->hFileClient, *phAu);
        *phAu = nullptr;
        return TRUE;
    }
    return bProcessReports(psObject, *phAu, un32Type);
}

// Affects units that arrive from now on; nothing is fetched or handed on by the call itself.
BOOLEAN WEATHER1_bEnableSkiReports(WEATHER1_OBJECT hProtocol)
{
    WEATHER1_OBJECT_STRUCT* psObject = WEATHER1_psObject(hProtocol);
    if (psObject == nullptr)
    {
        return FALSE;
    }
    psObject->bSkiReports = 1;
    return TRUE;
}

// A ski unit already stored stays in its slot, and WEATHER1_bFillSkiReports can still serve it
// until it expires or is replaced.
BOOLEAN WEATHER1_bDisableSkiReports(WEATHER1_OBJECT hProtocol)
{
    WEATHER1_OBJECT_STRUCT* psObject = WEATHER1_psObject(hProtocol);
    if (psObject == nullptr)
    {
        return FALSE;
    }
    psObject->bSkiReports = 0;
    return TRUE;
}

// The low four bits are the speed in steps of five, the high four the direction. Code 0x4D gives
// 13 * 5 = 65 and entry 4, 90 degrees.
BOOLEAN WEATHER1_bDecodeWind(uint32_t un32Code, WEATHER_WIND_STRUCT* psWind)
{
    if (psWind == nullptr || un32Code > 0xFF)
    {
        return FALSE;
    }
    psWind->un8Speed = static_cast<uint8_t>((un32Code & 0xF) * 5);
    psWind->un16Direction = kaun16WindDegrees[un32Code >> 4];
    return TRUE;
}

// Creates a string object for each successful call and leaves it in hText for the caller. Code and
// icon are written only once the string exists.
BOOLEAN WEATHER1_bDecodeEvent(uint32_t un32Code, WEATHER_EVENT_STRUCT* psEvent)
{
    if (psEvent == nullptr || un32Code >= 64)
    {
        return FALSE;
    }
    const char* pacText = kasEvents[un32Code].pacText;
    psEvent->hText = STRING_hCreateConst(pacText, std::strlen(pacText));
    if (psEvent->hText == nullptr)
    {
        return FALSE;
    }
    psEvent->eCode = un32Code;
    psEvent->un8Icon = kasEvents[un32Code].un8Icon;
    return TRUE;
}

BOOLEAN WEATHER1_bDecodeUv(uint32_t un32Code, WEATHER_RANGE_STRUCT* psUv)
{
    if (bRange(kasUv, 8, un32Code, psUv) != TRUE)
    {
        return FALSE;
    }
    psUv->eRisk = kaeUvRisk[un32Code];
    return TRUE;
}

BOOLEAN WEATHER1_bDecodeNewSnow(uint32_t un32Code, WEATHER_RANGE_STRUCT* psSnow)
{
    return bRange(kasNewSnow, 16, un32Code, psSnow);
}

BOOLEAN WEATHER1_bDecodeTrails(uint32_t un32Code, WEATHER_RANGE_STRUCT* psTrails)
{
    return bRange(kasTrails, 16, un32Code, psTrails);
}

// The low five bits choose the bounds and the two above them the type: 0x43 is type 2 with row 3,
// 0.25 to 0.5. The caller receives two new fixed-point objects. If either cannot be made, both
// handles are given up and the output is untouched.
BOOLEAN WEATHER1_bDecodePrecipitation(uint32_t un32Code, WEATHER_PRECIPITATION_STRUCT* psPrecipitation)
{
    if (psPrecipitation == nullptr || un32Code > 0x7F)
    {
        return FALSE;
    }
    const Amount* pasBounds = kasAmounts[un32Code & 0x1F];
    OSAL_FIXED_OBJECT hLow =
        OSAL_hFixedCreate(pasBounds[0].n32Whole, pasBounds[0].n32Fraction, pasBounds[0].un8Digits);
    OSAL_FIXED_OBJECT hHigh =
        OSAL_hFixedCreate(pasBounds[1].n32Whole, pasBounds[1].n32Fraction, pasBounds[1].un8Digits);
    if (hLow == nullptr || hHigh == nullptr)
    {
        OSAL_vFixedDestroy(hLow);
        OSAL_vFixedDestroy(hHigh);
        return FALSE;
    }
    psPrecipitation->eType = (un32Code >> 5) & 0x3;
    psPrecipitation->hLow = hLow;
    psPrecipitation->hHigh = hHigh;
    return TRUE;
}

BOOLEAN WEATHER1_bDecodeHumidity(uint32_t un32Code, WEATHER_RANGE_STRUCT* psHumidity)
{
    return bRange(kasHumidity, 8, un32Code, psHumidity);
}

// The code is itself the count: 0 to 3 is level 0, 4 to 7 level 1, 8 to 12 level 2. The four-bit
// field can also carry 13 to 15, which are refused here.
BOOLEAN WEATHER1_bDecodePollen(uint32_t un32Code, WEATHER_POLLEN_STRUCT* psPollen)
{
    if (psPollen == nullptr || un32Code > 12)
    {
        return FALSE;
    }
    psPollen->eLevel = un32Code <= 3 ? 0 : (un32Code <= 7 ? 1 : 2);
    psPollen->un8Count = static_cast<uint8_t>(un32Code);
    return TRUE;
}

// More than a query: when no slot is in use it also clears bDirty, so WEATHER1_vDestroy does not
// write a cache file without data.
BOOLEAN WEATHER1_bHasCachedData(WEATHER1_OBJECT hProtocol)
{
    WEATHER1_OBJECT_STRUCT* psObject = WEATHER1_psObject(hProtocol);
    if (psObject == nullptr)
    {
        return FALSE;
    }
    for (const WEATHER1_CACHE_SLOT_STRUCT& rsSlot : psObject->atSlots)
    {
        if (rsSlot.un32Time != 0)
        {
            return TRUE;
        }
    }
    psObject->bDirty = 0;
    return FALSE;
}

// Empties slots that are older than WEATHER1_MAX_AGE_SECONDS; a slot of exactly that age stays.
// The difference is signed, so a clock set back does not expire anything.
void WEATHER1_vExpireSlots(WEATHER1_OBJECT hProtocol)
{
    WEATHER1_OBJECT_STRUCT* psObject = WEATHER1_psObject(hProtocol);
    if (psObject == nullptr)
    {
        return;
    }
    const uint32_t un32Time = un32Now();
    const TAB_WEATHER_SERVICE_INTERFACE_STRUCT* psTable = psService();
    for (uint32_t un32Slot = 0; un32Slot < WEATHER_CACHE_SLOTS; ++un32Slot)
    {
        WEATHER1_CACHE_SLOT_STRUCT& rsSlot = psObject->atSlots[un32Slot];
        if (rsSlot.un32Time == 0 ||
            static_cast<int64_t>(un32Time) - rsSlot.un32Time <= WEATHER1_MAX_AGE_SECONDS)
        {
            continue;
        }
        (void)(un32Slot == WEATHER_SKI_SLOT ? psTable->bReleaseSkiSlot
                                            : psTable->bReleaseForecastSlot)(psObject->hService, &rsSlot);
        // Set after the release call, so the service still sees the slot's time while it lets go
        // of the records. The payload buffer stays until the slot is stored again or the cache is
        // cleared.
        rsSlot.un32Time = 0;
    }
}

BOOLEAN WEATHER1_bFillForecasts(WEATHER1_OBJECT hProtocol, DATA_SERVICE_OBJECT hService,
                                OSAL_LL_OBJECT hEntries)
{
    return bFill(hProtocol, hService, hEntries, false) ? TRUE : FALSE;
}

BOOLEAN WEATHER1_bFillSkiReports(WEATHER1_OBJECT hProtocol, DATA_SERVICE_OBJECT hService,
                                 OSAL_LL_OBJECT hEntries)
{
    return bFill(hProtocol, hService, hEntries, true) ? TRUE : FALSE;
}

// Passing null brings back TAB_WEATHER. The setting is shared by all protocol objects and takes
// effect from the next psService call.
void WEATHER1_vSetServiceTable(const TAB_WEATHER_SERVICE_INTERFACE_STRUCT* psTable)
{
    gpsService.store(psTable);
}

// Returns the object's own array of WEATHER_CACHE_SLOTS records, not a copy, so the pointer ends
// with the protocol and the content changes as units arrive.
const WEATHER1_CACHE_SLOT_STRUCT* WEATHER1_pasSlots(WEATHER1_OBJECT hProtocol)
{
    WEATHER1_OBJECT_STRUCT* psObject = WEATHER1_psObject(hProtocol);
    return psObject != nullptr ? psObject->atSlots : nullptr;
}

// The entries are matched by position, so they must follow the member order of
// WEATHER_PROTOCOL_INTERFACE_STRUCT. Several neighbours have the same signature, and the compiler
// would accept them swapped.
const WEATHER_PROTOCOL_INTERFACE_STRUCT WEATHER1 = {WEATHER_DSI,
                                                    WEATHER_VERSION_WIDTH,
                                                    WEATHER1_un32BufferSize,
                                                    WEATHER1_hCreate,
                                                    WEATHER1_vDestroy,
                                                    WEATHER1_bProcessPayload,
                                                    WEATHER1_bEnableSkiReports,
                                                    WEATHER1_bDisableSkiReports,
                                                    WEATHER1_bDecodeWind,
                                                    WEATHER1_bDecodeEvent,
                                                    WEATHER1_bDecodeUv,
                                                    WEATHER1_bDecodeNewSnow,
                                                    WEATHER1_bDecodeTrails,
                                                    WEATHER1_bDecodePrecipitation,
                                                    WEATHER1_bDecodeHumidity,
                                                    WEATHER1_bDecodePollen,
                                                    WEATHER1_bHasCachedData,
                                                    WEATHER1_vExpireSlots,
                                                    WEATHER1_bFillForecasts,
                                                    WEATHER1_bFillSkiReports};
