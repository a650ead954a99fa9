// Indication records: the response store, the decoding of every indication body, references.
#include "link/vqr_ind.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "link/vqr_cmd.h"
#include "osal/osal_mem.h"
#include "osal/osal_queue.h"
#include "osal/osal_sem.h"
#include "osal/osal_time.h"

// =============================================================================================
// The store
// =============================================================================================

struct VQR_RESPONSE_STORE_STRUCT
{
    OSAL_QUEUE_OBJECT hQueue; // the records, as messages of a fixed-size queue
    OSAL_SEM_OBJECT hMutex;   // guards the counts below and every record's reference count
    uint32_t un32Held;        // records taken and not yet returned
    BOOLEAN bClosing;         // the owner has gone: the last returned record frees the store
};

namespace
{

constexpr const char* STORE_MEMORY_NAME = "VQR:ResponseStore";
constexpr const char* PACKAGE_BLOCK_NAME = "VQR: PkgInd";
constexpr size_t OBJECT_NAME_BYTES = 64;
constexpr uint32_t MUTEX_INITIAL = 1;
constexpr uint32_t MUTEX_MAXIMUM = 1;
constexpr uint32_t SECONDS_PER_DAY = 86400;
constexpr uint8_t MONTHS_PER_YEAR = 12;
constexpr uint8_t DAYS_PER_MONTH_MAX = 31;

// Holds the store's mutex for a scope.
class StoreLock
{
  public:
    explicit StoreLock(VQR_RESPONSE_STORE_STRUCT* psStore)
        : m_psStore(psStore),
          m_bHeld(OSAL_eSemTake(psStore->hMutex, OSAL_OBJ_TIMEOUT_INFINITE) == OSAL_SUCCESS)
    {
    }
    ~StoreLock()
    {
        if (m_bHeld)
        {
            (void)OSAL_eSemGive(m_psStore->hMutex);
        }
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool bHeld() const { return m_bHeld; }

  private:
    VQR_RESPONSE_STORE_STRUCT* m_psStore; // the store
    bool m_bHeld;                         // the mutex was taken
};

void vStoreFree(VQR_RESPONSE_STORE_STRUCT* psStore)
{
    if (psStore->hQueue != nullptr)
    {
        (void)OSAL_eQueueDelete(psStore->hQueue);
    }
    if (psStore->hMutex != nullptr)
    {
        (void)OSAL_eSemDelete(psStore->hMutex);
    }
    OSAL_vMemoryFree(psStore);
}

// =============================================================================================
// Reading fields
// =============================================================================================

// Reads fields of a body one after the other; a field is only written when all its bytes were
// there, so a short body leaves the rest as it was.
class Reader
{
  public:
    explicit Reader(OSAL_BUFFER_OBJECT hPayload) : m_hPayload(hPayload) {}

    bool bU8(uint8_t& rField) { return bTake(VQR_bPayloadReadUn8, rField); }
    bool bU16(uint16_t& rField) { return bTake(VQR_bPayloadReadUn16, rField); }
    bool bS16(int16_t& rField) { return bTake(VQR_bPayloadReadN16, rField); }
    bool bU32(uint32_t& rField) { return bTake(VQR_bPayloadReadUn32, rField); }
    // A byte kept as a word.
    bool bU8Word(uint32_t& rField)
    {
        uint8_t un8Value = 0;
        if (!bU8(un8Value))
        {
            return false;
        }
        rField = un8Value;
        return true;
    }
    // Every element of a fixed array of fields, each read as pfRead reads one.
    template <typename T, size_t N> void vEach(T (&atField)[N], bool (Reader::*pfRead)(T&))
    {
        for (T& rField : atField)
        {
            (void)(this->*pfRead)(rField);
        }
    }
    // A counted run of u16 values of which only the first N are kept: reads them up to the first
    // that is missing and counts those read. True when every value to be kept was read.
    template <size_t N> bool bU16Run(uint16_t (&aun16Field)[N], size_t tCount, uint8_t& run8Read)
    {
        static_assert(N <= UINT8_MAX, "the count of values read must fit its byte");
        const size_t tWanted = tCount < N ? tCount : N;
        size_t tRead = 0;
        while (tRead < tWanted && bU16(aun16Field[tRead]))
        {
            tRead++;
        }
        run8Read = static_cast<uint8_t>(tRead);
        return tRead == tWanted;
    }
    template <size_t N> bool bText(char (&acField)[N])
    {
        char acValue[N] = {};
        if (!VQR_bPayloadReadText(m_hPayload, acValue))
        {
            return false;
        }
        std::memcpy(acField, acValue, N);
        return true;
    }
    void vNames(VQR_NAMES_STRUCT& rNames)
    {
        (void)bText(rNames.acShort);
        (void)bText(rNames.acMedium);
        (void)bText(rNames.acLong);
    }
    // T1 .. T5 as the wire carries them: T1, T3, T2, T4, T5.
    void vTrackTexts(VQR_TRACK_BLOCK_STRUCT& rTrack)
    {
        for (size_t tIndex : {VQR_T1, VQR_T3, VQR_T2, VQR_T4, VQR_T5})
        {
            (void)bText(rTrack.aacText[tIndex]);
        }
    }
    OSAL_BUFFER_OBJECT hPayload() const { return m_hPayload; }

  private:
    template <typename T> bool bTake(BOOLEAN (*pfRead)(OSAL_BUFFER_OBJECT, T*), T& rField)
    {
        T tValue{};
        if (!pfRead(m_hPayload, &tValue))
        {
            return false;
        }
        rField = tValue;
        return true;
    }

    OSAL_BUFFER_OBJECT m_hPayload; // the payload being read
};

// =============================================================================================
// Bodies
// =============================================================================================

void vModuleConfig(Reader& rRead, VQR_IND_MODULE_CONFIG_STRUCT& rBody)
{
    (void)rRead.bU8(rBody.un8P0);
    rRead.vEach(rBody.aun8P1, &Reader::bU8);
    (void)rRead.bU32(rBody.un32P21);
    (void)rRead.bU16(rBody.un16P22);
    rRead.vEach(rBody.aun8P23, &Reader::bU8);
}

void vTime(Reader& rRead, VQR_IND_TIME_STRUCT& rBody)
{
    uint32_t un32Seconds = 0;
    uint16_t un16Milliseconds = 0;
    if (OSAL_eTimeGetUptime(&un32Seconds, &un16Milliseconds) == OSAL_SUCCESS)
    {
        rBody.un32UptimeSeconds = un32Seconds;
        rBody.un16UptimeMilliseconds = un16Milliseconds;
    }
    (void)rRead.bU8(rBody.un8Minute);
    (void)rRead.bU8(rBody.un8Hour);
    (void)rRead.bU8(rBody.un8Day);
    (void)rRead.bU8(rBody.un8Month);
    (void)rRead.bU8(rBody.un8Year);
}

void vStatusRecord(Reader& rRead, VQR_IND_STATUS_RECORD_STRUCT& rBody)
{
    if (rRead.bU8(rBody.un8Kind) && rBody.un8Kind > VQR_STATUS_KIND_MAX)
    {
        rBody.un8Kind = VQR_STATUS_KIND_OTHER;
    }
    rRead.vEach(rBody.aun16R, &Reader::bU16);
}

void vStatusMonitor(Reader& rRead, VQR_IND_STATUS_MONITOR_STRUCT& rBody)
{
    rBody.bDetailed = FALSE;
    if (!rRead.bU8Word(rBody.un32Selector))
    {
        return;
    }
    switch (rBody.un32Selector)
    {
    case VQR_SELECTOR_0:
    case VQR_SELECTOR_3:
        (void)rRead.bU8(rBody.u.sBasic.un8S1);
        (void)rRead.bU8(rBody.u.sBasic.un8S2);
        break;
    case VQR_SELECTOR_11:
        (void)rRead.bU8(rBody.u.s11.un8S1);
        rBody.bDetailed = TRUE;
        break;
    case VQR_SELECTOR_12:
        rRead.vEach(rBody.u.s12.aun8S1, &Reader::bU8);
        rRead.vEach(rBody.u.s12.aun16S5, &Reader::bU16);
        rRead.vEach(rBody.u.s12.aun8S8, &Reader::bU8);
        rRead.vEach(rBody.u.s12.aun16S12, &Reader::bU16);
        rRead.vEach(rBody.u.s12.an16S15, &Reader::bS16);
        rBody.bDetailed = TRUE;
        break;
    case VQR_SELECTOR_13:
        (void)rRead.bU8(rBody.u.s13.un8S1);
        rRead.vEach(rBody.u.s13.aun16S2, &Reader::bU16);
        rBody.bDetailed = TRUE;
        break;
    case VQR_SELECTOR_17:
        rRead.vEach(rBody.u.s17.aun32S1, &Reader::bU32);
        rBody.bDetailed = TRUE;
        break;
    case VQR_SELECTOR_18:
        (void)rRead.bU8(rBody.u.s18.un8S1);
        (void)rRead.bU16(rBody.u.s18.un16S2);
        (void)rRead.bU16(rBody.u.s18.un16S3);
        break;
    default: // other selectors carry nothing more
        break;
    }
}

void v00C0(Reader& rRead, VQR_IND_00C0_STRUCT& rBody)
{
    if (rRead.bU8(rBody.un8Present) && rBody.un8Present == VQR_C0_PRESENT)
    {
        (void)rRead.bU16(rBody.un16V1);
        rRead.vNames(rBody.sNames);
    }
}

void vIdentity(Reader& rRead, VQR_IND_IDENTITY_STRUCT& rBody)
{
    (void)rRead.bText(rBody.acEsn);
    (void)rRead.bU8(rBody.un8I1);
    (void)rRead.bU8(rBody.un8I2);
    uint8_t un8Day = 0;
    uint8_t un8Month = 0;
    uint8_t un8Year = 0;
    if (rRead.bU8(un8Day) && rRead.bU8(un8Month) && rRead.bU8(un8Year))
    {
        rBody.un32Date = VQR_un32DateSeconds(un8Day, un8Month, un8Year);
    }
    (void)rRead.bText(rBody.acLong);
    (void)rRead.bText(rBody.acShort);
}

// What closes the full channel layouts (0x0200 / 0x0280 and 0x0403 / 0x0405): two sets of names,
// T1 .. T5, the channel block and the track block.
template <typename Body> void vChannelTail(Reader& rRead, Body& rBody)
{
    rRead.vNames(rBody.sNames1);
    rRead.vNames(rBody.sNames2);
    rRead.vTrackTexts(rBody.sTrack);
    (void)VQR_bChannelBlockRead(rRead.hPayload(), &rBody.sChannel);
    (void)VQR_bTrackBlockRead(rRead.hPayload(), &rBody.sTrack);
}

// 0x0200, 0x0280.
void vChannel(Reader& rRead, VQR_IND_CHANNEL_STRUCT& rBody)
{
    rBody.un16C7 = VQR_C7_NONE;
    (void)rRead.bU16(rBody.un16C1);
    (void)rRead.bU16(rBody.un16C2);
    (void)rRead.bU8(rBody.un8C3);
    (void)rRead.bU8(rBody.un8C4);
    (void)rRead.bU32(rBody.sTrack.un32TrackId);
    (void)rRead.bU8(rBody.un8C5);
    (void)rRead.bU8(rBody.un8C6);
    vChannelTail(rRead, rBody);
    (void)rRead.bU16(rBody.un16C7);
}

void v0201(Reader& rRead, VQR_IND_CHANNEL_STRUCT& rBody)
{
    (void)rRead.bU8(rBody.un8B1);
    rRead.vNames(rBody.sNames1);
}

void v0281(Reader& rRead, VQR_IND_CHANNEL_STRUCT& rBody)
{
    (void)rRead.bU16(rBody.un16C1);
    (void)rRead.bU16(rBody.un16C2);
    (void)rRead.bU8(rBody.un8C5);
    (void)rRead.bU8(rBody.un8C6);
    (void)rRead.bU8(rBody.un8C3);
    rRead.vNames(rBody.sNames1);
}

void v0300(Reader& rRead, VQR_IND_CHANNEL_STRUCT& rBody)
{
    (void)rRead.bU16(rBody.un16C1);
    (void)rRead.bU16(rBody.un16C2);
    (void)rRead.bU32(rBody.sTrack.un32TrackId);
    (void)rRead.bU8(rBody.un8C6);
    rRead.vTrackTexts(rBody.sTrack);
    (void)VQR_bTrackBlockRead(rRead.hPayload(), &rBody.sTrack);
}

void v0301(Reader& rRead, VQR_IND_CHANNEL_STRUCT& rBody)
{
    (void)rRead.bU16(rBody.un16C1);
    (void)rRead.bU16(rBody.un16C2);
    (void)VQR_bChannelBlockRead(rRead.hPayload(), &rBody.sChannel);
}

void v0303(Reader& rRead, VQR_IND_CHANNEL_STRUCT& rBody)
{
    (void)rRead.bU16(rBody.un16C1);
    (void)rRead.bU16(rBody.un16C2);
    (void)rRead.bU32(rBody.sTrack.un32TrackId);
    (void)VQR_bTrackBlockRead(rRead.hPayload(), &rBody.sTrack);
}

void v0304(Reader& rRead, VQR_IND_0304_STRUCT& rBody)
{
    (void)rRead.bU16(rBody.un16C1);
    (void)rRead.bU16(rBody.un16C2);
    (void)rRead.bU8(rBody.un8C3);
    (void)rRead.bU32(rBody.sTrack.un32TrackId);
    (void)rRead.bU8(rBody.un8C4);
    if (rRead.bU16(rBody.un16C5) && rBody.un16C5 == VQR_MONITOR_C5_EXTENDED)
    {
        (void)rRead.bU32(rBody.un32C6);
    }
    (void)VQR_bTrackBlockRead(rRead.hPayload(), &rBody.sTrack);
}

// 0x0402 (six u16) and 0x0404 (four u16).
void v0402(Reader& rRead, VQR_IND_0402_STRUCT& rBody, size_t tWords)
{
    (void)rRead.bU8Word(rBody.un32E1);
    (void)rRead.bU8(rBody.un8E2);
    for (size_t i = 0; i < tWords; i++)
    {
        (void)rRead.bU16(rBody.aun16E3[i]);
    }
}

// 0x0403 (bLong false) and 0x0405 (bLong true: one more u16 before the track id, no last u16).
void v0403(Reader& rRead, VQR_IND_0403_STRUCT& rBody, bool bLong)
{
    (void)rRead.bU8(rBody.un8E1);
    (void)rRead.bU16(rBody.un16E2);
    (void)rRead.bU16(rBody.un16E3);
    if (bLong)
    {
        (void)rRead.bU16(rBody.un16E4);
    }
    (void)rRead.bU32(rBody.sTrack.un32TrackId);
    (void)rRead.bU8(rBody.un8E4);
    vChannelTail(rRead, rBody);
    if (!bLong)
    {
        (void)rRead.bU16(rBody.un16E5);
    }
}

void v0420(Reader& rRead, VQR_IND_0420_STRUCT& rBody)
{
    (void)rRead.bU8Word(rBody.un32F1);
    (void)rRead.bU16(rBody.un16F2);
    (void)rRead.bU16(rBody.un16F3);
    (void)rRead.bU8Word(rBody.un32F4);
}

void v0421(Reader& rRead, VQR_IND_0421_STRUCT& rBody)
{
    (void)rRead.bU16(rBody.un16F1);
    (void)rRead.bU16(rBody.un16F2);
    (void)rRead.bU32(rBody.un32F3);
    (void)rRead.bU8(rBody.un8F4);
    (void)rRead.bU8Word(rBody.un32F5);
    (void)rRead.bU8Word(rBody.un32F6);
    (void)rRead.bU16(rBody.un16F7);
    (void)rRead.bU32(rBody.un32F8);
    rRead.vNames(rBody.sNames);
}

void vDataService(Reader& rRead, VQR_IND_DATA_SERVICE_STRUCT& rBody)
{
    (void)rRead.bU16(rBody.un16Dsi);
    (void)rRead.bU8Word(rBody.un32State);
    uint8_t un8Count = 0;
    if (!rRead.bU8(un8Count))
    {
        return;
    }
    // At most 96 ids are kept; the count says how many were actually read.
    (void)rRead.bU16Run(rBody.aun16Dmis, un8Count, rBody.un8Count);
}

void vPackage(Reader& rRead, const VQR_INDICATION_RECORD_STRUCT& rRecord, VQR_IND_PACKAGE_STRUCT& rBody)
{
    const size_t tRemaining = OSAL_tBufferGetSize(rRead.hPayload());
    const size_t tLength = tRemaining + VQR_PACKAGE_HEADER_BYTES;
    auto* pun8Block = static_cast<uint8_t*>(OSAL_pvMemoryAllocate(PACKAGE_BLOCK_NAME, tLength, 0));
    if (pun8Block == nullptr)
    {
        return;
    }
    const uint16_t un16Opcode = static_cast<uint16_t>(VQR_OPCODE_INDICATION | rRecord.un16Code);
    pun8Block[0] = static_cast<uint8_t>(un16Opcode >> 8);
    pun8Block[1] = static_cast<uint8_t>(un16Opcode & 0xFF);
    pun8Block[2] = rRecord.un8TransactionId;
    pun8Block[3] = rRecord.un8Status;
    const size_t tCopied = OSAL_tBufferReadHead(rRead.hPayload(), pun8Block + VQR_PACKAGE_HEADER_BYTES,
                                                tRemaining, OSAL_OBJ_TIMEOUT_NONE);
    if (tCopied != tRemaining)
    {
        OSAL_vMemoryFree(pun8Block);
        return;
    }
    rBody.pvBlock = pun8Block;
    rBody.un32Length = static_cast<uint32_t>(tLength);
}

// Sets a presence bit when its value was read, and says whether it was.
bool bMark(uint8_t& run8Present, uint8_t un8Bit, bool bRead)
{
    run8Present |= bRead ? un8Bit : 0;
    return bRead;
}

// The value of one track-block tag; true when it was read or the tag carries none.
bool bTrackValue(Reader& rRead, VQR_TRACK_BLOCK_STRUCT& rBlock, uint16_t un16Tag)
{
    uint8_t& rPresent = rBlock.un8Present;
    switch (un16Tag)
    {
    case VQR_TRACK_TAG_A:
        return bMark(rPresent, VQR_TRACK_HAS_A, rRead.bU32(rBlock.un32A));
    case VQR_TRACK_TAG_B:
        return bMark(rPresent, VQR_TRACK_HAS_B, rRead.bU32(rBlock.un32B));
    case VQR_TRACK_TAG_C:
        return bMark(rPresent, VQR_TRACK_HAS_C, rRead.bU8(rBlock.un8C));
    case VQR_TRACK_TAG_D:
    {
        uint32_t un32Count = 0;
        if (!rRead.bU32(un32Count))
        {
            return false;
        }
        if (un32Count < 1 || un32Count > VQR_TRACK_D_COUNT_MAX)
        {
            return true; // a count out of range brings no values: the next bytes are the next tag
        }
        rBlock.un32D1 = rBlock.un32D2 = 0;
        return bMark(rPresent, VQR_TRACK_HAS_D,
                     rRead.bU32(rBlock.un32D1) && (un32Count == 1 || rRead.bU32(rBlock.un32D2)));
    }
    case VQR_TRACK_TAG_E:
        return bMark(rPresent, VQR_TRACK_HAS_E, rRead.bU8(rBlock.un8E));
    case VQR_TRACK_TAG_F:
        return bMark(rPresent, VQR_TRACK_HAS_F, rRead.bU32(rBlock.un32F));
    case VQR_TRACK_TAG_G:
        return bMark(rPresent, VQR_TRACK_HAS_G, rRead.bU8(rBlock.un8G));
    default: // an unknown tag carries no value: the next bytes are the next tag
        return true;
    }
}

// The value of one channel-block tag; true when it was read or the tag carries none.
bool bChannelValue(Reader& rRead, VQR_CHANNEL_BLOCK_STRUCT& rBlock, uint16_t un16Tag)
{
    uint8_t& rPresent = rBlock.un8Present;
    switch (un16Tag)
    {
    case VQR_CHANNEL_TAG_K1:
        return bMark(rPresent, VQR_CHANNEL_HAS_K1, rRead.bText(rBlock.acK1));
    case VQR_CHANNEL_TAG_K2:
        return bMark(rPresent, VQR_CHANNEL_HAS_K2, rRead.bText(rBlock.acK2));
    case VQR_CHANNEL_TAG_L:
    {
        uint32_t un32Count = 0;
        if (!rRead.bU32(un32Count))
        {
            return false;
        }
        if (un32Count < 1 || un32Count > VQR_CHANNEL_L_COUNT_MAX)
        {
            return true; // a count out of range brings no values
        }
        // Only the first eight values are read; any further ones are taken as tags.
        return bMark(rPresent, VQR_CHANNEL_HAS_L, rRead.bU16Run(rBlock.aun16L, un32Count, rBlock.un8LCount));
    }
    case VQR_CHANNEL_TAG_M:
        return bMark(rPresent, VQR_CHANNEL_HAS_M, rRead.bU16(rBlock.un16M));
    case VQR_CHANNEL_TAG_N1:
        return bMark(rPresent, VQR_CHANNEL_HAS_N1, rRead.bU8(rBlock.un8N1));
    case VQR_CHANNEL_TAG_N2:
        return bMark(rPresent, VQR_CHANNEL_HAS_N2, rRead.bU8(rBlock.un8N2));
    case VQR_CHANNEL_TAG_N3:
        return bMark(rPresent, VQR_CHANNEL_HAS_N3, rRead.bU8(rBlock.un8N3));
    default: // an unknown tag carries no value
        return true;
    }
}

// A tag block: a u8 count, then that many entries of a u16 tag and the value pfValue reads for
// it. Stops at the first read that fails.
template <typename Block>
BOOLEAN bTagBlockRead(OSAL_BUFFER_OBJECT hPayload, Block& rBlock, bool (*pfValue)(Reader&, Block&, uint16_t))
{
    Reader oRead(hPayload);
    uint8_t un8Count = 0;
    if (!oRead.bU8(un8Count))
    {
        return FALSE;
    }
    for (uint8_t i = 0; i < un8Count; i++)
    {
        uint16_t un16Tag = 0;
        if (!oRead.bU16(un16Tag) || !pfValue(oRead, rBlock, un16Tag))
        {
            return FALSE;
        }
    }
    return TRUE;
}

} // namespace

// =============================================================================================
// Blocks
// =============================================================================================

BOOLEAN VQR_bTrackBlockRead(OSAL_BUFFER_OBJECT hPayload, VQR_TRACK_BLOCK_STRUCT* psBlock)
{
    if (psBlock == nullptr)
    {
        return FALSE;
    }
    psBlock->un32A = psBlock->un32B = psBlock->un32D1 = psBlock->un32D2 = psBlock->un32F = 0;
    psBlock->un8C = psBlock->un8E = psBlock->un8G = 0;
    psBlock->un8Present = 0;
    return bTagBlockRead(hPayload, *psBlock, bTrackValue);
}

BOOLEAN VQR_bChannelBlockRead(OSAL_BUFFER_OBJECT hPayload, VQR_CHANNEL_BLOCK_STRUCT* psBlock)
{
    if (psBlock == nullptr)
    {
        return FALSE;
    }
    *psBlock = VQR_CHANNEL_BLOCK_STRUCT{};
    return bTagBlockRead(hPayload, *psBlock, bChannelValue);
}

uint32_t VQR_un32DateSeconds(uint8_t un8Day, uint8_t un8Month, uint8_t un8Year)
{
    if (un8Day == VQR_DATE_NONE || un8Month == VQR_DATE_NONE || un8Year == VQR_DATE_NONE || un8Day == 0 ||
        un8Day > DAYS_PER_MONTH_MAX || un8Month == 0 || un8Month > MONTHS_PER_YEAR)
    {
        return 0;
    }
    // Days since 1970-01-01 of a civil date (proleptic Gregorian calendar).
    int32_t n32Year = VQR_YEAR_BASE + un8Year;
    const int32_t n32Month = un8Month;
    n32Year -= n32Month <= 2 ? 1 : 0;
    const int32_t n32Era = n32Year / 400;
    const int32_t n32YearOfEra = n32Year - n32Era * 400;
    const int32_t n32DayOfYear = (153 * (n32Month + (n32Month > 2 ? -3 : 9)) + 2) / 5 + un8Day - 1;
    const int32_t n32DayOfEra = n32YearOfEra * 365 + n32YearOfEra / 4 - n32YearOfEra / 100 + n32DayOfYear;
    const int32_t n32Days = n32Era * 146097 + n32DayOfEra - 719468;
    return static_cast<uint32_t>(n32Days) * SECONDS_PER_DAY;
}

// =============================================================================================
// Decoding
// =============================================================================================

BOOLEAN VQR_bIndicationDecode(VQR_INDICATION_RECORD_STRUCT* psRecord, OSAL_BUFFER_OBJECT hPayload)
{
    if (psRecord == nullptr || hPayload == nullptr)
    {
        return FALSE;
    }
    Reader oRead(hPayload);
    VQR_INDICATION_BODY_UNION& rBody = psRecord->uBody;
    switch (psRecord->un16Code)
    {
    case VQR_IND_MODULE_CONFIG:
        vModuleConfig(oRead, rBody.sModuleConfig);
        break;
    case VQR_IND_TIME:
        vTime(oRead, rBody.sTime);
        break;
    case VQR_IND_STATUS_RECORD:
        vStatusRecord(oRead, rBody.sStatusRecord);
        break;
    case VQR_IND_STATUS_MONITOR:
        vStatusMonitor(oRead, rBody.sStatusMonitor);
        break;
    case VQR_IND_00C0:
        v00C0(oRead, rBody.s00C0);
        break;
    case VQR_IND_IDENTITY:
        vIdentity(oRead, rBody.sIdentity);
        break;
    case VQR_IND_CHANNEL:
    case VQR_IND_CHANNEL_SELECT:
        vChannel(oRead, rBody.sChannel);
        break;
    case VQR_IND_0201:
        v0201(oRead, rBody.sChannel);
        break;
    case VQR_IND_0281:
        v0281(oRead, rBody.sChannel);
        break;
    case VQR_IND_0300:
        v0300(oRead, rBody.sChannel);
        break;
    case VQR_IND_0301:
        v0301(oRead, rBody.sChannel);
        break;
    case VQR_IND_0303:
        v0303(oRead, rBody.sChannel);
        break;
    case VQR_IND_0304:
        v0304(oRead, rBody.s0304);
        break;
    case VQR_IND_0402:
        v0402(oRead, rBody.s0402, 6);
        break;
    case VQR_IND_0404:
        v0402(oRead, rBody.s0402, 4);
        break;
    case VQR_IND_0403:
        v0403(oRead, rBody.s0403, false);
        break;
    case VQR_IND_0405:
        v0403(oRead, rBody.s0403, true);
        break;
    case VQR_IND_0420:
        v0420(oRead, rBody.s0420);
        break;
    case VQR_IND_0421:
        v0421(oRead, rBody.s0421);
        break;
    case VQR_IND_DATA_SERVICE:
        vDataService(oRead, rBody.sDataService);
        break;
    case VQR_IND_PACKAGE:
        vPackage(oRead, *psRecord, rBody.sPackage);
        break;
    default: // 0x0021 and every other code carry no body
        break;
    }
    return TRUE;
}

// =============================================================================================
// The store
// =============================================================================================

VQR_RESPONSE_STORE_STRUCT* VQR_psResponseStoreCreate(const char* pacName, uint32_t un32Depth)
{
    if (pacName == nullptr || un32Depth == 0)
    {
        return nullptr;
    }
    auto* psStore = static_cast<VQR_RESPONSE_STORE_STRUCT*>(
        OSAL_pvMemoryAllocate(STORE_MEMORY_NAME, sizeof(VQR_RESPONSE_STORE_STRUCT), 1));
    if (psStore == nullptr)
    {
        return nullptr;
    }
    char acName[OBJECT_NAME_BYTES] = {};
    (void)std::snprintf(acName, sizeof(acName), "VQR:%s:Response", pacName);
    if (OSAL_eQueueCreate(&psStore->hQueue, acName, un32Depth, VQR_INDICATION_RECORD_BYTES,
                          OSAL_QUEUE_OPTION_FIXED_SIZE) != OSAL_SUCCESS)
    {
        vStoreFree(psStore);
        return nullptr;
    }
    (void)std::snprintf(acName, sizeof(acName), "VQR:%s:Mutex", pacName);
    if (OSAL_eSemCreate(&psStore->hMutex, acName, MUTEX_INITIAL, MUTEX_MAXIMUM, OSAL_SEM_OPTION_BINARY) !=
        OSAL_SUCCESS)
    {
        vStoreFree(psStore);
        return nullptr;
    }
    return psStore;
}

VQR_INDICATION_RECORD_STRUCT* VQR_psIndicationTake(VQR_RESPONSE_STORE_STRUCT* psStore, uint16_t un16Code,
                                                   uint8_t un8TransactionId)
{
    if (psStore == nullptr)
    {
        return nullptr;
    }
    StoreLock oLock(psStore);
    if (!oLock.bHeld() || psStore->bClosing)
    {
        return nullptr;
    }
    void* pvMessage = nullptr;
    if (OSAL_eMessageAllocate(psStore->hQueue, &pvMessage, OSAL_QUEUE_FLAG_NONBLOCK) != OSAL_SUCCESS ||
        pvMessage == nullptr)
    {
        return nullptr;
    }
    auto* psRecord = new (pvMessage) VQR_INDICATION_RECORD_STRUCT{};
    psRecord->psStore = psStore;
    psRecord->un32References = 1;
    psRecord->un16Code = un16Code;
    psRecord->un8TransactionId = un8TransactionId;
    psStore->un32Held++;
    return psRecord;
}

void VQR_vResponseStoreDestroy(VQR_RESPONSE_STORE_STRUCT* psStore)
{
    if (psStore == nullptr)
    {
        return;
    }
    bool bFreeNow = false;
    {
        StoreLock oLock(psStore);
        if (!oLock.bHeld())
        {
            return; // the mutex is broken: leave the store rather than free what others may hold
        }
        psStore->bClosing = TRUE;
        bFreeNow = psStore->un32Held == 0;
    }
    if (bFreeNow)
    {
        vStoreFree(psStore);
    }
}

uint32_t VQR_un32ResponseStoreHeld(VQR_RESPONSE_STORE_STRUCT* psStore)
{
    if (psStore == nullptr)
    {
        return 0;
    }
    StoreLock oLock(psStore);
    return oLock.bHeld() ? psStore->un32Held : 0;
}

// =============================================================================================
// References
// =============================================================================================

void VQR_vIndicationRetain(VQR_INDICATION_RECORD_STRUCT* psRecord)
{
    if (psRecord == nullptr || psRecord->psStore == nullptr)
    {
        return;
    }
    StoreLock oLock(psRecord->psStore);
    if (oLock.bHeld() && psRecord->un32References > 0)
    {
        psRecord->un32References++;
    }
}

void VQR_vIndicationRelease(VQR_INDICATION_RECORD_STRUCT* psRecord)
{
    if (psRecord == nullptr || psRecord->psStore == nullptr)
    {
        return;
    }
    VQR_RESPONSE_STORE_STRUCT* psStore = psRecord->psStore;
    {
        StoreLock oLock(psStore);
        if (!oLock.bHeld() || psRecord->un32References == 0)
        {
            return;
        }
        if (--psRecord->un32References > 0)
        {
            return;
        }
    }
    // The last reference: nobody else reads the record now.
    if (psRecord->tnRelease != nullptr)
    {
        psRecord->tnRelease(&psRecord->uBody);
    }
    if (psRecord->un16Code == VQR_IND_PACKAGE && psRecord->uBody.sPackage.pvBlock != nullptr)
    {
        OSAL_vMemoryFree(psRecord->uBody.sPackage.pvBlock);
    }
    psRecord->psStore = nullptr;
    bool bFreeStore = false;
    {
        StoreLock oLock(psStore);
        (void)OSAL_eMessageFree(psRecord);
        if (oLock.bHeld())
        {
            psStore->un32Held--;
            bFreeStore = psStore->bClosing && psStore->un32Held == 0;
        }
    }
    if (bFreeStore)
    {
        vStoreFree(psStore);
    }
}
