// MOVIES1, the movie service's protocol layer (see movies1.h).
#include "dataservices/movies/movies1.h"

#include <cstdio>
#include <cstring>

#include "core/kra_object.h"
#include "data/au.h"
#include "data/baudot.h"
#include "data/dbutil.h"
#include "data/sql.h"
#include "dataservices/movies/movie.h"
#include "dataservices/movies/movie_db.h"
#include "dataservices/movies/theater.h"
#include "osal/osal_crc.h"
#include "osal/osal_file.h"
#include "osal/osal_ll.h"

namespace
{

// Set at creation and cleared just before the object is freed; psProtocol compares it to tell a
// live protocol object from another valid KRA object.
constexpr uint32_t kProtocolMagic = 0x4D4F5631; // "MOV1": a live protocol object
constexpr uint32_t kProtocolVersion = 1;        // the only protocol version understood

// Widths of the header fields.
constexpr uint32_t kVersionBits = 4;
constexpr uint32_t kTypeBits = 3;
constexpr uint32_t kStateBits = 7;
// 4 + 3 + 4 = 11: the state id follows the protocol version, the unit type and the carousel
// version. The bare 4 is the width of the carousel version and has to change together with
// kCarouselBits.
constexpr uint32_t kStatePeekOffset = kVersionBits + kTypeBits + 4; // bits 11-17 of a show-time unit
constexpr uint32_t kCarouselBits = 4;
// A width code w stands for fields of w + 1 bits, so 1 to 16 bits. Code 3 means a 4-bit unit count
// followed by a 4-bit index.
constexpr uint32_t kSegmentWidthBits = 4;
constexpr uint32_t kLanguageBits = 6;
constexpr uint32_t kSystemCountBits = 4;
constexpr uint32_t kSystemIdBits = 4;
constexpr uint32_t kSystemCodeBits = 3;
// The count is sent minus one, so the 8 bits name 1 to 256 overrides.
constexpr uint32_t kOverrideCountBits = 8;
constexpr uint32_t kMovieIdBits = 8;
constexpr uint32_t kRatingCodeBits = 4;
constexpr uint32_t kDayBits = 16;
constexpr uint32_t kHourBits = 5;
constexpr uint32_t kWidthBits = 4;
constexpr uint32_t kRunTimeBits = 5;
// The length of an extension is counted in bits, so one extension is at most 255 bits long.
constexpr uint32_t kExtensionBits = 8;
constexpr uint32_t kMovieCountBits = 5;
constexpr uint32_t kTimeCountBits = 4;
constexpr uint32_t kOffsetBits = 6;
constexpr uint32_t kMaxTheaterNumberBits = 16;

constexpr uint32_t kTypeDescription = 0;
constexpr uint32_t kTypeTimes = 1;
constexpr uint32_t kTypeDeliveryFirst = 2;
constexpr uint32_t kTypeDeliveryLast = 3;

constexpr uint32_t kRunTimeBase = 60;     // minutes of run-time code 0
constexpr uint32_t kRunTimeStep = 5;      // minutes per code step
constexpr uint32_t kTimeCountEscape = 15; // a count code that reads more bits
constexpr uint32_t kTimeCountHigh = 16;   // show times of the second count code 0
constexpr uint32_t kOffsetEscape = 63;    // a 6-bit offset value that is followed by more
constexpr uint32_t kBitsLeftForMore = 7;  // more than these bits left: another record follows
constexpr uint64_t kSecondsPerDay = 86400;
constexpr uint64_t kSecondsPerHour = 3600;
// A theatre number has at most 16 bits and so cannot run into the state id above it. State 5 with
// number 123 gives 5 * 65536 + 123 = 327803.
constexpr uint32_t kStateShift = 16; // theatre id = state id << 16 | number

// The language flags of names and synopses, in broadcast order, and the text each one fills.
constexpr uint8_t kLanguageFlags[] = {0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
// The position in kLanguageFlags is also the index into the text arrays, so this must not exceed
// MOVIE_LANGUAGES.
constexpr int kKeptLanguages = 3; // the first three flags: English, Spanish, French

// Update files.
constexpr uint32_t kFileHeaderSkipBits = 4;
constexpr uint32_t kFileTypeBits = 2;
constexpr uint32_t kRatingsSkipBits = 4;
constexpr uint32_t kSectionCodeBits = 2;
constexpr uint32_t kSectionSkipBits = 3;
constexpr uint32_t kPartsSkipBits = 8;
constexpr uint32_t kPartCountBits = 7;
constexpr uint32_t kRecordCodeBits = 2;
constexpr uint32_t kCoordinateBits = 20;
constexpr uint32_t kZipBits = 17;
constexpr uint32_t kPhoneAreaBits = 10;
constexpr uint32_t kPhoneExchangeBits = 10;
constexpr uint32_t kPhoneLineBits = 14;
constexpr uint32_t kAmenityBits = 2;
constexpr uint32_t kAmenitiesPerGroup = 4;
constexpr uint32_t kSecondGroupShift = 8;
constexpr int32_t kRatingTextMaxCodes = 10;
// One degree is 2^13 in the broadcast value and 2^22 in the stored one, hence the shift by 9. The
// value 327680 is 40 degrees. A 20-bit value stays below 2^29 after the shift, so the cast to
// int32_t keeps it positive.
constexpr uint32_t kCoordinateShift = 9;          // v / 8192 degrees with 22 fractional bits: v << 9
// The broadcast value counts degrees westward from here: 327680 is 40 degrees, which gives
// longitude -90. The 20 bits reach almost to -178.
constexpr int32_t kLongitudeOffsetDegrees = -50;  // longitude = -50 - v / 8192
// The 10-bit area field goes up to 1023, so an area of 1000 or more makes an eleven-digit number.
constexpr uint64_t kPhoneLimit = 10000000000ULL;  // a phone of more than ten digits has no text
constexpr uint64_t kPhoneAreaScale = 10000000ULL; // (AAA)EEE-LLLL
constexpr uint64_t kPhoneExchangeScale = 10000ULL;
constexpr size_t kFileRefillBytes = MOVIES1_FILE_BLOCK_BYTES; // bytes kept ahead of a record
constexpr size_t kTextBytes = 32;                             // a formatted zip or phone

// File types and section codes of the update files.
constexpr uint32_t kFileRatings = 2;
constexpr uint32_t kFileBoth = 3;
constexpr uint32_t kFileTheaters = 1;
constexpr uint32_t kSectionSkip = 0;
constexpr uint32_t kSectionEnd = 3;
constexpr uint32_t kRecordDelete = 0;
constexpr uint32_t kRecordChanged = 2; // a changed theatre (1: a new one, replacing any old one)
constexpr uint32_t kRecordEnd = 3;

// A rating system named by a description header.
typedef struct
{
    uint8_t un8Id;         // rating-system id (4 bits)
    uint8_t un8SystemCode; // broadcast system code (3 bits)
} MOVIES1_PAIR_STRUCT;

// A rating override of a show-time header.
typedef struct
{
    uint16_t un16MovieId;  // MVID
    uint8_t un8RatingCode; // broadcast rating code
} MOVIES1_OVERRIDE_STRUCT;

// One state's show-time carousel.
typedef struct
{
    uint8_t un8StateId;   // state id
    // MOVIES1_bResetTimes clears this and un16Units but keeps the entry and its bitmap. The next
    // MOVIES1_bTimesComplete for the state then sizes or clears the bitmap again.
    uint8_t bInitialised; // 1 once sized by its first unit
    uint16_t un16Units;   // access units of the carousel
    uint32_t un32Bytes;   // bitmap bytes
    // Created with this entry as its parent; vReleaseState frees it before the entry itself.
    uint8_t* pun8Bitmap;  // "MOVIES1:StCarEntry:Vec", one bit per unit
} MOVIES1_STATE_CAROUSEL_STRUCT;

// The state of one theatre-database update file.
typedef struct
{
    DATA_SERVICE_OBJECT hService;           // the movie service
    RFDINT_CLIENT_OBJECT hClient;           // the file-delivery client
    // Open from a successful first call until the update finishes, fails or is released. eNextPart
    // refuses to run while it is null.
    SQL_OBJECT hSpare;                      // connection to the spare reference copy
    STRING_OBJECT hSparePath;               // its path
    OSAL_BLOCK_POOL_OBJECT hPool;           // the file buffer's pool
    OSAL_BUFFER_OBJECT hBuffer;             // the file buffer
    uint32_t un32PartsApplied;              // parts read so far
    // Parts numbered below this were stored by an earlier run: they are read to move through the
    // file but not written again. Set back to 0 when the update cannot be resumed.
    uint32_t un32Progress;                  // progress index at the start
    uint8_t un8Parts;                       // parts in the file
    uint32_t un32FileType;                  // file type
    // Scratch space shared by the database calls; nothing in it is kept from one call to the next
    // here.
    char acSql[MOVIE_DB_TEXT_BUFFER_BYTES]; // SQL text buffer
} MOVIES1_RFD_CTRL_STRUCT;

// The protocol object.
typedef struct
{
    uint32_t un32Magic;           // kProtocolMagic while alive
    DATA_SERVICE_OBJECT hService; // the movie service
    OSAL_CRC_OBJECT hCrc;         // CRC-32 of the access units

    // Description header of the unit being handled.
    int16_t n16DescVersion;                                    // carousel version
    uint16_t un16DescUnits;                                    // units of the carousel (0: none pending)
    uint16_t un16DescIndex;                                    // index of this unit
    uint8_t un8Languages;                                      // language flags
    MOVIES1_PAIR_STRUCT asPairs[MOVIES1_MAX_RATING_SYSTEMS];   // rating systems
    uint8_t un8NumPairs;                                       // how many
    // Scratch space that each parsed movie overwrites. Only the entries for ratings present in the
    // current record are meaningful, and they are packed from index 0.
    MOVIE_RATING_STRUCT asRatings[MOVIES1_MAX_RATING_SYSTEMS]; // one movie's ratings while parsed

    // -1 can never equal a 4-bit carousel version, so after a reset the next description header
    // always starts a new collection.
    int16_t n16CollectedDesc; // description version being collected (-1 none)
    uint32_t un32DescBytes;   // its bitmap's bytes
    uint8_t* pun8DescBitmap;  // "MOVIES1:DescAUVec"

    // Show-time header of the unit being handled.
    int16_t n16TimesVersion;           // carousel version
    uint8_t un8StateId;                // state id
    uint16_t un16TimesUnits;           // units of the state's carousel (0: none pending)
    uint16_t un16TimesIndex;           // index of this unit
    uint16_t un16Day;                  // day number
    uint8_t un8Hour;                   // hour
    uint8_t un8Width;                  // bits of the theatre numbers
    // Points into asPairs. It is null until a show-time header has been accepted, and
    // MOVIES1_bParseTheaterTimes refuses to run while it is null.
    const MOVIES1_PAIR_STRUCT* psPair; // the rating system the unit names
    // One version covers all states: a unit with another version, whatever its state, resets every
    // state's carousel.
    int16_t n16CollectedTimes;         // show-time version being collected (-1 none)
    OSAL_LL_OBJECT hStates;            // "MOVIES1:StateCarList", by state id
    uint16_t un16NumOverrides;         // rating overrides
    MOVIES1_OVERRIDE_STRUCT asOverrides[MOVIES1_MAX_OVERRIDES]; // the overrides

    RFDINT_CLIENT_OBJECT hClient;    // file-delivery client, or null
    MOVIES1_RFD_CTRL_STRUCT* psCtrl; // its update state, or null
} MOVIES1_STRUCT;

// Every public function that takes a protocol handle goes through this check. KRAO_bValid comes
// first because the magic may only be read from a valid object.
MOVIES1_STRUCT* psProtocol(MOVIES1_OBJECT hProtocol)
{
    if (hProtocol == nullptr || KRAO_bValid(hProtocol) != TRUE)
    {
        return nullptr;
    }
    auto* ps = static_cast<MOVIES1_STRUCT*>(hProtocol);
    return ps->un32Magic == kProtocolMagic ? ps : nullptr;
}

// A read moves the buffer on, so reads chained with && or || must stay in broadcast order.
// Short-circuiting stops the chain at the first field that is not there.
bool bRead(OSAL_BUFFER_OBJECT hAu, uint32_t un32Bits, uint32_t* pun32Value)
{
    return DSUTIL_bReadField(pun32Value, hAu, un32Bits) == TRUE;
}

// A skip of zero bits succeeds without touching the buffer, which an extension of length 0 needs.
// A seek that moves fewer bits than asked means the unit is too short.
bool bSkip(OSAL_BUFFER_OBJECT hAu, size_t tBits)
{
    return tBits == 0 || OSAL_tBufferSeekHeadBits(hAu, tBits) == tBits;
}

// Bits count from the lowest of each byte: unit 10 is byte 1, mask 1 << 2 = 4. A bit beyond the
// bitmap reads as clear.
bool bBitSet(const uint8_t* pun8Bitmap, uint32_t un32Bytes, uint32_t un32Bit)
{
    return un32Bit / 8 < un32Bytes && (pun8Bitmap[un32Bit / 8] & (1u << (un32Bit % 8))) != 0;
}

// A bit beyond the bitmap is dropped, so the write stays within un32Bytes.
void vSetBit(uint8_t* pun8Bitmap, uint32_t un32Bytes, uint32_t un32Bit)
{
    if (un32Bit / 8 < un32Bytes)
    {
        pun8Bitmap[un32Bit / 8] = static_cast<uint8_t>(pun8Bitmap[un32Bit / 8] | (1u << (un32Bit % 8)));
    }
}

// A count of 0 gives true. A count larger than the bitmap gives false, because bBitSet reports the
// missing bits as clear.
bool bAllSet(const uint8_t* pun8Bitmap, uint32_t un32Bytes, uint32_t un32Count)
{
    for (uint32_t i = 0; i < un32Count; ++i)
    {
        if (!bBitSet(pun8Bitmap, un32Bytes, i))
        {
            return false;
        }
    }
    return true;
}

// A bitmap for the unit count: a larger one replaces a smaller one, one large enough is cleared.
bool bSizeBitmap(KRA_OBJECT hOwner, const char* pacName, uint8_t** ppun8Bitmap, uint32_t* pun32Bytes,
                 uint32_t un32Units)
{
    // Always at least one byte, with one to spare for a multiple of 8: 20 units take 3 bytes and
    // so do 16.
    const uint32_t un32Wanted = un32Units / 8 + 1;
    // A reused bitmap keeps its own, perhaps larger, size in *pun32Bytes, and the whole of it is
    // cleared so that no bit of an earlier version survives.
    if (*ppun8Bitmap != nullptr && *pun32Bytes >= un32Wanted)
    {
        memset(*ppun8Bitmap, 0, *pun32Bytes);
        return true;
    }
    auto* pun8New = static_cast<uint8_t*>(KRAO_hCreate(pacName, un32Wanted, hOwner, 0));
    if (pun8New == nullptr)
    {
        return false;
    }
    // The old bitmap goes only once the new one exists, so a failed allocation leaves the pointer
    // and its size matching each other.
    if (*ppun8Bitmap != nullptr)
    {
        KRAO_vDestroy(*ppun8Bitmap);
    }
    *ppun8Bitmap = pun8New;
    *pun32Bytes = un32Wanted;
    return true;
}

// The unit count and index of a segmented carousel: a flag, then a width and two fields.
bool bReadSegments(OSAL_BUFFER_OBJECT hAu, uint16_t* pun16Units, uint16_t* pun16Index)
{
    uint32_t un32Segmented = 0;
    if (!bRead(hAu, 1, &un32Segmented))
    {
        return false;
    }
    // An unsegmented carousel has no further fields here and counts as a single unit with index 0.
    if (un32Segmented == 0)
    {
        *pun16Units = 1;
        *pun16Index = 0;
        return true;
    }
    uint32_t un32Width = 0;
    uint32_t un32Units = 0;
    uint32_t un32Index = 0;
    // The count is sent minus one and the index as it is: width code 2 with fields 5 and 3 means 6
    // units, of which this is number 3.
    if (!bRead(hAu, kSegmentWidthBits, &un32Width) || !bRead(hAu, un32Width + 1, &un32Units) ||
        !bRead(hAu, un32Width + 1, &un32Index))
    {
        return false;
    }
    *pun16Units = static_cast<uint16_t>(un32Units + 1);
    *pun16Index = static_cast<uint16_t>(un32Index);
    return true;
}

// Walks the whole list until the id matches; null means that no unit of this state has been
// completed yet.
MOVIES1_STATE_CAROUSEL_STRUCT* psFindState(const MOVIES1_STRUCT* ps, uint8_t un8StateId)
{
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(ps->hStates, &pvData);
         hEntry != OSAL_INVALID_LL_ENTRY_OBJECT; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        auto* psState = static_cast<MOVIES1_STATE_CAROUSEL_STRUCT*>(pvData);
        if (psState != nullptr && psState->un8StateId == un8StateId)
        {
            return psState;
        }
    }
    return nullptr;
}

// Both ids are 8-bit and are subtracted as int, so the result lies between -255 and 255 and fits
// int16_t.
int16_t n16CompareStates(void* pvA, void* pvB)
{
    return static_cast<int16_t>(static_cast<const MOVIES1_STATE_CAROUSEL_STRUCT*>(pvA)->un8StateId -
                                static_cast<const MOVIES1_STATE_CAROUSEL_STRUCT*>(pvB)->un8StateId);
}

// Called for each entry when MOVIES1_vDestroy empties the list. The bitmap pointer is read from
// the entry, so the entry has to be freed last.
void vReleaseState(void* pvData)
{
    auto* psState = static_cast<MOVIES1_STATE_CAROUSEL_STRUCT*>(pvData);
    if (psState->pun8Bitmap != nullptr)
    {
        KRAO_vDestroy(psState->pun8Bitmap);
    }
    KRAO_vDestroy(psState);
}

// A text of the broadcast's plain form (or starting in figures), read when its presence bit is 1.
// FALSE when the bits run out; *phText is null for an absent or empty text.
bool bReadOptionalText(OSAL_BUFFER_OBJECT hAu, KRA_OBJECT hOwner, uint8_t bLetters, STRING_OBJECT* phText)
{
    *phText = nullptr;
    uint32_t un32Present = 0;
    if (!bRead(hAu, 1, &un32Present))
    {
        return false;
    }
    if (un32Present == 0)
    {
        return true;
    }
    int32_t n32Codes = 0;
    *phText = BAUDOT_hReadString(hOwner, hAu, BAUDOT_MODE_TERMINATED, bLetters, 1, 0, &n32Codes);
    // No string but some codes read is an empty text and is accepted. No string and no codes means
    // that the bits ran out.
    return *phText != nullptr || n32Codes > 0;
}

void vFreeText(STRING_OBJECT* phText)
{
    if (*phText != nullptr)
    {
        STRING_vDestroyInternal(*phText);
        *phText = nullptr;
    }
}

// The names or synopses of the header's languages; the first three are kept, the others dropped.
bool bReadLanguageTexts(OSAL_BUFFER_OBJECT hAu, KRA_OBJECT hOwner, uint8_t un8Languages,
                        STRING_OBJECT ahTexts[MOVIE_LANGUAGES])
{
    // Every flagged text must be read, even one that is dropped, because only reading it moves the
    // buffer to the next field. On false the texts read so far remain in ahTexts and the caller
    // has to free them.
    for (int i = 0; i < static_cast<int>(sizeof(kLanguageFlags)); ++i)
    {
        if ((un8Languages & kLanguageFlags[i]) == 0)
        {
            continue;
        }
        STRING_OBJECT hText = nullptr;
        if (!bReadOptionalText(hAu, hOwner, 1, &hText))
        {
            return false;
        }
        if (i < kKeptLanguages)
        {
            ahTexts[i] = hText;
        }
        else
        {
            vFreeText(&hText);
        }
    }
    return true;
}

// Up to 7 bits left over are less than a byte of padding and count as the end. This only works
// once the CRC has been stripped, since its bits would otherwise look like another record.
uint8_t bMoreLeft(OSAL_BUFFER_OBJECT hAu)
{
    return OSAL_tBufferGetSizeInBits(hAu) > kBitsLeftForMore ? 1 : 0;
}

// ---- update files ----

MOVIES1_RFD_CTRL_STRUCT* psCtrlOf(void* pvArg)
{
    // The argument arrives through the file-delivery callback as a plain pointer, so it is checked
    // for being a KRA object before it is used.
    return pvArg != nullptr && KRAO_bValid(pvArg) == TRUE ? static_cast<MOVIES1_RFD_CTRL_STRUCT*>(pvArg)
                                                          : nullptr;
}

// Tops the file buffer up so that a whole record is there to read.
void vRefill(MOVIES1_RFD_CTRL_STRUCT* psCtrl, OSAL_FILE_OBJECT hFile)
{
    // Stops at the end of the file as well, where fewer bytes may remain. A record cut short there
    // is noticed by the bRead calls that follow.
    while (OSAL_tBufferGetSize(psCtrl->hBuffer) < kFileRefillBytes &&
           DATA_bReadFileIntoBuffer(hFile, psCtrl->hBuffer) == TRUE)
    {
    }
}

// Clearing the handle lets the failure paths and the final release call this one after another
// without closing the connection twice.
void vCloseSpare(MOVIES1_RFD_CTRL_STRUCT* psCtrl)
{
    if (psCtrl->hSpare != nullptr)
    {
        SQL_vClose(psCtrl->hSpare);
        psCtrl->hSpare = nullptr;
    }
}

// The file's state, left for the next file.
void vReleaseFile(MOVIES1_RFD_CTRL_STRUCT* psCtrl)
{
    // The spare file itself stays on disk. If it is still marked unfinished, a later first call
    // with a progress index can resume it.
    vCloseSpare(psCtrl);
    vFreeText(&psCtrl->hSparePath);
    if (psCtrl->hPool != nullptr || psCtrl->hBuffer != nullptr)
    {
        DATA_vDestroyFileBuffer(psCtrl->hPool, psCtrl->hBuffer);
        psCtrl->hPool = nullptr;
        psCtrl->hBuffer = nullptr;
    }
}

// A failed update leaves no half-written spare copy behind.
uint32_t eFailAndRemove(MOVIES1_RFD_CTRL_STRUCT* psCtrl)
{
    // The connection is closed before its file is removed. With the file gone, a later start
    // cannot find a half-written copy to resume and has to make a fresh one.
    vCloseSpare(psCtrl);
    if (psCtrl->hSparePath != nullptr)
    {
        (void)OSAL_iRemove(STRING_pacCStr(psCtrl->hSparePath));
    }
    return RFDINT_UPDATE_RESULT_FAILED;
}

// The spare copy of an interrupted update can be resumed only while it is still marked unfinished.
bool bUnfinishedCopy(MOVIES1_RFD_CTRL_STRUCT* psCtrl)
{
    // On success the connection stays open in hSpare for the update. On any other outcome it is
    // closed, so that bFreshCopy can write over the file.
    psCtrl->hSpare = SQL_hOpen(STRING_pacCStr(psCtrl->hSparePath), SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
    int16_t n16Baseline = 0;
    if (psCtrl->hSpare != nullptr && MOVIE_DB_bCheckVersion(psCtrl->hSpare, &n16Baseline) == TRUE &&
        n16Baseline == MOVIE_DB_UPDATING)
    {
        return true;
    }
    vCloseSpare(psCtrl);
    return false;
}

// A fresh spare copy of the copy in use, marked unfinished.
bool bFreshCopy(MOVIES1_RFD_CTRL_STRUCT* psCtrl, STRING_OBJECT hInUse)
{
    const char* pacSpare = STRING_pacCStr(psCtrl->hSparePath);
    if (DATABASEUTILITY_bCopyDatabase(pacSpare, STRING_pacCStr(hInUse)) != TRUE)
    {
        return false;
    }
    // The unfinished mark goes in before any record is changed, so a copy abandoned at any later
    // point is recognised by bUnfinishedCopy.
    psCtrl->hSpare = SQL_hOpen(pacSpare, SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
    return psCtrl->hSpare != nullptr &&
           MOVIE_DB_bMarkUpdating(psCtrl->hSpare, psCtrl->acSql, sizeof(psCtrl->acSql)) == TRUE;
}

// The ratings section: every rating system with its ratings becomes Ratings rows.
bool bApplyRatings(MOVIES1_RFD_CTRL_STRUCT* psCtrl, OSAL_FILE_OBJECT hFile)
{
    OSAL_BUFFER_OBJECT hBuf = psCtrl->hBuffer;
    // Starting from an empty table makes the section a full replacement. A resumed file applies
    // its ratings again, and this keeps the second pass from meeting the rows of the first.
    if (MOVIE_DB_bClearRatings(psCtrl->hSpare) != TRUE)
    {
        return false;
    }
    for (;;)
    {
        // The inner loop over the ratings does not refill, so one system together with its ratings
        // must fit in the bytes topped up here.
        vRefill(psCtrl, hFile);
        uint32_t un32Code = 0;
        if (!bRead(hBuf, kSectionCodeBits, &un32Code))
        {
            return false;
        }
        if (un32Code == kSectionEnd)
        {
            return true;
        }
        if (un32Code == kSectionSkip)
        {
            uint32_t un32Ignored = 0;
            if (!bRead(hBuf, kSectionSkipBits, &un32Ignored))
            {
                return false;
            }
            continue;
        }
        // The remaining codes, 1 and 2, both introduce a rating system: its code, its text, then
        // ratings that each follow a 1 bit until a 0 bit ends the list.
        MOVIE_DB_RATING_ROW_STRUCT sRow = {};
        uint32_t un32System = 0;
        int32_t n32Codes = 0;
        if (!bRead(hBuf, kSystemCodeBits, &un32System))
        {
            return false;
        }
        sRow.n8SystemCode = static_cast<int8_t>(un32System);
        sRow.hSystemText =
            BAUDOT_hReadString(nullptr, hBuf, BAUDOT_MODE_TERMINATED, 1, 1, kRatingTextMaxCodes, &n32Codes);
        // An empty system text is accepted as long as codes were read for it; only a text with no
        // codes at all ends the section as unreadable.
        if (sRow.hSystemText == nullptr && n32Codes == 0)
        {
            return false;
        }
        bool bOk = true;
        for (;;)
        {
            uint32_t un32More = 0;
            if (!bRead(hBuf, 1, &un32More))
            {
                bOk = false;
                break;
            }
            if (un32More == 0)
            {
                break;
            }
            uint32_t un32Rating = 0;
            if (!bRead(hBuf, kRatingCodeBits, &un32Rating))
            {
                bOk = false;
                break;
            }
            // The row is reused for all ratings of the system: the system's code and text stay,
            // while the rating fields change with each insert. A system without ratings therefore
            // writes no row.
            sRow.n8RatingCode = static_cast<int8_t>(un32Rating);
            MOVIE_DB_vRatingEnums(sRow.n8SystemCode, sRow.n8RatingCode, &sRow.eSystem, &sRow.eRating);
            n32Codes = 0;
            sRow.hRatingText = BAUDOT_hReadString(nullptr, hBuf, BAUDOT_MODE_TERMINATED, 1, 1,
                                                  kRatingTextMaxCodes, &n32Codes);
            bOk = (sRow.hRatingText != nullptr || n32Codes > 0) &&
                  MOVIE_DB_bInsertRating(psCtrl->hSpare, &sRow) == TRUE;
            vFreeText(&sRow.hRatingText);
            if (!bOk)
            {
                break;
            }
        }
        // Reached on both the normal and the failed way out of the inner loop, so the system text
        // is freed in either case.
        vFreeText(&sRow.hSystemText);
        if (!bOk)
        {
            return false;
        }
    }
}

// The zip of a record: a text, or a 17-bit number written in decimal.
bool bReadZip(OSAL_BUFFER_OBJECT hBuf, STRING_OBJECT* phZip)
{
    uint32_t un32Present = 0;
    uint32_t un32IsText = 0;
    if (!bRead(hBuf, 1, &un32Present))
    {
        return false;
    }
    if (un32Present == 0)
    {
        return true;
    }
    if (!bRead(hBuf, 1, &un32IsText))
    {
        return false;
    }
    if (un32IsText != 0)
    {
        int32_t n32Codes = 0;
        *phZip = BAUDOT_hReadString(nullptr, hBuf, BAUDOT_MODE_TERMINATED, 1, 1, 0, &n32Codes);
        // A text that holds codes but yields no string leaves the zip null and is not an error.
        return *phZip != nullptr || n32Codes > 0;
    }
    uint32_t un32Zip = 0;
    if (!bRead(hBuf, kZipBits, &un32Zip))
    {
        return false;
    }
    char acZip[kTextBytes];
    (void)snprintf(acZip, sizeof(acZip), "%u", static_cast<unsigned>(un32Zip));
    *phZip = STRING_hCreate(acZip, 0);
    return *phZip != nullptr;
}

// The phone of a record, "(AAA)EEE-LLLL"; a number of more than ten digits gives no text.
bool bReadPhone(OSAL_BUFFER_OBJECT hBuf, STRING_OBJECT* phPhone)
{
    uint32_t un32Present = 0;
    if (!bRead(hBuf, 1, &un32Present))
    {
        return false;
    }
    if (un32Present == 0)
    {
        return true;
    }
    uint32_t un32Area = 0;
    uint32_t un32Exchange = 0;
    uint32_t un32Line = 0;
    if (!bRead(hBuf, kPhoneAreaBits, &un32Area) || !bRead(hBuf, kPhoneExchangeBits, &un32Exchange) ||
        !bRead(hBuf, kPhoneLineBits, &un32Line))
    {
        return false;
    }
    const uint64_t un64Phone = un32Area * kPhoneAreaScale + un32Exchange * kPhoneExchangeScale + un32Line;
    // The bits have been consumed by now, so the record goes on normally with a null phone.
    if (un64Phone >= kPhoneLimit)
    {
        return true;
    }
    char acPhone[kTextBytes];
    (void)snprintf(acPhone, sizeof(acPhone), "(%03u)%03u-%04u",
                   static_cast<unsigned>(un64Phone / kPhoneAreaScale),
                   static_cast<unsigned>((un64Phone / kPhoneExchangeScale) % 1000),
                   static_cast<unsigned>(un64Phone % kPhoneExchangeScale));
    *phPhone = STRING_hCreate(acPhone, 0);
    return *phPhone != nullptr;
}

// Four 2-bit amenities into the word at the shift, when the group is present.
bool bReadAmenities(OSAL_BUFFER_OBJECT hBuf, uint32_t un32Shift, uint16_t* pun16Amenities, bool* pbGiven)
{
    uint32_t un32Present = 0;
    if (!bRead(hBuf, 1, &un32Present))
    {
        return false;
    }
    if (un32Present == 0)
    {
        return true;
    }
    // The values are ORed in from the low end, so the word must start at 0. Values 1, 0, 2, 3 at
    // shift 0 give 1 + 0 + 32 + 192 = 225; with the second group's shift they land in the high
    // byte.
    for (uint32_t i = 0; i < kAmenitiesPerGroup; ++i)
    {
        uint32_t un32Value = 0;
        if (!bRead(hBuf, kAmenityBits, &un32Value))
        {
            return false;
        }
        *pun16Amenities =
            static_cast<uint16_t>(*pun16Amenities | (un32Value << (un32Shift + i * kAmenityBits)));
    }
    *pbGiven = true;
    return true;
}

// A theatre record's fields, each after its presence bit.
bool bReadTheaterRecord(OSAL_BUFFER_OBJECT hBuf, THEATER_ROW_STRUCT* psRow, bool* pbAmenities)
{
    uint32_t un32Present = 0;
    uint32_t un32Value = 0;
    // The order of the reads is the order of the fields in the record. On false the row may hold
    // some texts already, and the caller frees them.
    if (!bReadOptionalText(hBuf, nullptr, 1, &psRow->hName) ||
        !bReadOptionalText(hBuf, nullptr, 0, &psRow->hAddress) ||
        !bReadOptionalText(hBuf, nullptr, 1, &psRow->hCity))
    {
        return false;
    }
    // un32Value is read only when the presence bit is set, and otherwise still holds an older
    // value, so it must be used only under the same test.
    if (!bRead(hBuf, 1, &un32Present) || (un32Present != 0 && !bRead(hBuf, kCoordinateBits, &un32Value)))
    {
        return false;
    }
    if (un32Present != 0)
    {
        // The number is built in the row's own sLat, so the handle is tied to this row and must
        // not outlive it.
        psRow->hLat = OSAL_hFixedCreateInMemory(static_cast<int32_t>(un32Value << kCoordinateShift),
                                                THEATER_COORDINATE_BITS, &psRow->sLat);
    }
    if (!bRead(hBuf, 1, &un32Present) || (un32Present != 0 && !bRead(hBuf, kCoordinateBits, &un32Value)))
    {
        return false;
    }
    if (un32Present != 0)
    {
        const int32_t n32Lon = kLongitudeOffsetDegrees * (int32_t{1} << THEATER_COORDINATE_BITS) -
                               static_cast<int32_t>(un32Value << kCoordinateShift);
        psRow->hLon = OSAL_hFixedCreateInMemory(n32Lon, THEATER_COORDINATE_BITS, &psRow->sLon);
    }
    if (!bReadZip(hBuf, &psRow->hZip) || !bReadPhone(hBuf, &psRow->hPhone) ||
        !bReadAmenities(hBuf, 0, &psRow->un16Amenities, pbAmenities) ||
        !bReadAmenities(hBuf, kSecondGroupShift, &psRow->un16Amenities, pbAmenities))
    {
        return false;
    }
    if (!bRead(hBuf, 1, &un32Present))
    {
        return false;
    }
    if (un32Present != 0)
    {
        // Extension data is stepped over by its length in bits, which keeps the next record
        // aligned.
        uint32_t un32Skip = 0;
        if (!bRead(hBuf, kExtensionBits, &un32Skip) || !bSkip(hBuf, un32Skip))
        {
            return false;
        }
    }
    return true;
}

// One part: the records of one state, written when the part is applied.
bool bApplyPart(MOVIES1_RFD_CTRL_STRUCT* psCtrl, OSAL_FILE_OBJECT hFile, bool bApply)
{
    OSAL_BUFFER_OBJECT hBuf = psCtrl->hBuffer;
    uint32_t un32State = 0;
    uint32_t un32Width = 0;
    // The state and the width of the theatre numbers stand once at the head of the part and hold
    // for all of its records.
    if (!bRead(hBuf, kStateBits, &un32State) || !bRead(hBuf, kWidthBits, &un32Width))
    {
        return false;
    }
    for (;;)
    {
        vRefill(psCtrl, hFile);
        uint32_t un32Code = 0;
        if (!bRead(hBuf, kRecordCodeBits, &un32Code))
        {
            return false;
        }
        if (un32Code == kRecordEnd)
        {
            return true;
        }
        uint32_t un32Number = 0;
        // With a width of 0 no number is sent, and the theatre number is 0.
        if (un32Width > 0 && !bRead(hBuf, un32Width, &un32Number))
        {
            return false;
        }
        // The same composition as in MOVIES1_bParseTheaterTimes, so show times find the theatre
        // that was stored here.
        const uint32_t un32Id = (un32State << kStateShift) | un32Number;
        // A delete record ends after its number and has no fields to read.
        if (un32Code == kRecordDelete)
        {
            if (bApply &&
                MOVIE_DB_bDeleteTheater(psCtrl->hSpare, psCtrl->acSql, sizeof(psCtrl->acSql), un32Id) != TRUE)
            {
                return false;
            }
            continue;
        }
        THEATER_ROW_STRUCT sRow = {};
        sRow.un32Id = un32Id;
        sRow.n16State = static_cast<int16_t>(un32State);
        bool bAmenities = false;
        // The fields are read even when the part is not applied, because a record carries no total
        // length and can only be passed by reading it.
        if (!bReadTheaterRecord(hBuf, &sRow, &bAmenities))
        {
            THEATER_vFreeRow(&sRow);
            return false;
        }
        if (!bApply)
        {
            THEATER_vFreeRow(&sRow);
            continue;
        }
        // A changed theatre updates the existing row, and the flag tells the database call whether
        // the record carried amenities at all. The other code, 1, replaces the row as a whole.
        const BOOLEAN bWritten =
            un32Code == kRecordChanged
                ? MOVIE_DB_bUpdateTheater(psCtrl->hSpare, psCtrl->acSql, sizeof(psCtrl->acSql), &sRow,
                                          bAmenities ? TRUE : FALSE)
                : MOVIE_DB_bReplaceTheater(psCtrl->hSpare, psCtrl->acSql, sizeof(psCtrl->acSql), &sRow);
        if (bWritten != TRUE)
        {
            return false;
        }
    }
}

// The last part is in: the copy gets the file's version and must pass the full checks.
uint32_t eFinish(MOVIES1_RFD_CTRL_STRUCT* psCtrl, uint16_t un16FileVersion)
{
    // The file's version overwrites the unfinished mark only now, after all parts are stored, so
    // an interrupted copy does not pass for a finished one.
    if (MOVIE_DB_bSetBaseline(psCtrl->hSpare, psCtrl->acSql, sizeof(psCtrl->acSql),
                              static_cast<int16_t>(un16FileVersion)) != TRUE)
    {
        return eFailAndRemove(psCtrl);
    }
    // The working connection was opened without the integrity check. It is closed and the file
    // reopened with no flags so that the open itself does the checking; a copy that does not open
    // is removed.
    vCloseSpare(psCtrl);
    SQL_OBJECT hCheck = SQL_hOpen(STRING_pacCStr(psCtrl->hSparePath), 0, nullptr);
    if (hCheck == nullptr)
    {
        return eFailAndRemove(psCtrl);
    }
    SQL_vClose(hCheck);
    return RFDINT_UPDATE_RESULT_DONE;
}

// Handles one part per call and returns RFDINT_UPDATE_RESULT_MORE until the last one. Expects the
// buffer to stand at the head of the next part, as eFirstCall or the previous call left it.
uint32_t eNextPart(MOVIES1_RFD_CTRL_STRUCT* psCtrl, OSAL_FILE_OBJECT hFile, uint16_t un16FileVersion)
{
    // Without an open copy and a buffer there is no started update to carry on.
    if (psCtrl->hSpare == nullptr || psCtrl->hBuffer == nullptr)
    {
        return RFDINT_UPDATE_RESULT_FAILED;
    }
    // A file without a theatre section has 0 parts and finishes here in its first call.
    if (psCtrl->un32PartsApplied >= psCtrl->un8Parts)
    {
        return eFinish(psCtrl, un16FileVersion);
    }
    vRefill(psCtrl, hFile);
    // With a progress index of 3, parts 0, 1 and 2 are only read through and part 3 is the first
    // to be written.
    const bool bApply = psCtrl->un32PartsApplied >= psCtrl->un32Progress;
    if (bApply && SQL_bStartTransaction(psCtrl->hSpare) != TRUE)
    {
        return eFailAndRemove(psCtrl);
    }
    const bool bOk = bApplyPart(psCtrl, hFile, bApply);
    // The transaction is ended even when the part failed, so that none is left open when
    // eFailAndRemove closes the connection.
    if (bApply && SQL_bEndTransaction(psCtrl->hSpare) != TRUE)
    {
        return eFailAndRemove(psCtrl);
    }
    if (!bOk)
    {
        return eFailAndRemove(psCtrl);
    }
    psCtrl->un32PartsApplied++;
    // Reported only after the transaction has ended, so the index does not run ahead of what is
    // stored. Parts merely read through do not report, which would move the index backwards.
    if (psCtrl->un32PartsApplied > psCtrl->un32Progress)
    {
        (void)DATASERVICES_psRfd()->bSetProgressIndex(psCtrl->hClient, psCtrl->un32PartsApplied);
    }
    if (psCtrl->un32PartsApplied >= psCtrl->un8Parts)
    {
        return eFinish(psCtrl, un16FileVersion);
    }
    return RFDINT_UPDATE_RESULT_MORE;
}

// Does everything up to and including the first part: buffer, spare copy, file header, ratings and
// part count. All of it runs again on a resumed update, and only the parts below the progress
// index are not written a second time.
uint32_t eFirstCall(MOVIES1_RFD_CTRL_STRUCT* psCtrl, RFDINT_CLIENT_OBJECT hClient, OSAL_FILE_OBJECT hFile,
                    uint16_t un16FileVersion, uint32_t un32Progress)
{
    // Drops whatever a previous file left behind, since a start may arrive without an end before
    // it.
    vReleaseFile(psCtrl);
    if (hClient != nullptr)
    {
        psCtrl->hClient = hClient;
    }
    psCtrl->un32Progress = un32Progress;
    psCtrl->un32PartsApplied = 0;
    psCtrl->un8Parts = 0;
    psCtrl->un32FileType = 0;
    if (hFile == nullptr ||
        DATA_bCreateFileBuffer(&psCtrl->hPool, &psCtrl->hBuffer, MOVIES1_FILE_BLOCK_BYTES) != TRUE)
    {
        return RFDINT_UPDATE_RESULT_FAILED;
    }
    STRING_OBJECT hInUse = nullptr;
    if (MOVIE_SERVICE_bReferencePaths(psCtrl->hService, &hInUse, &psCtrl->hSparePath) != TRUE ||
        hInUse == nullptr || psCtrl->hSparePath == nullptr)
    {
        vFreeText(&hInUse);
        return RFDINT_UPDATE_RESULT_FAILED;
    }
    // A resume needs the unfinished copy it left; without one the file is applied from the start.
    if (psCtrl->un32Progress > 0 && !bUnfinishedCopy(psCtrl))
    {
        psCtrl->un32Progress = 0;
        (void)DATASERVICES_psRfd()->bSetProgressIndex(psCtrl->hClient, 0);
    }
    // Either bUnfinishedCopy has already opened the copy, or a fresh one is made. The copy in use
    // is only read from, so its path can be freed right after.
    const bool bReady = psCtrl->un32Progress > 0 || bFreshCopy(psCtrl, hInUse);
    vFreeText(&hInUse);
    if (!bReady)
    {
        vCloseSpare(psCtrl);
        return RFDINT_UPDATE_RESULT_FAILED;
    }
    vRefill(psCtrl, hFile);
    OSAL_BUFFER_OBJECT hBuf = psCtrl->hBuffer;
    uint32_t un32Type = 0;
    if (!bSkip(hBuf, kFileHeaderSkipBits) || !bRead(hBuf, kFileTypeBits, &un32Type))
    {
        // An unreadable file is a failed update, never an applied one.
        return eFailAndRemove(psCtrl);
    }
    psCtrl->un32FileType = un32Type;
    if (un32Type == kFileRatings || un32Type == kFileBoth)
    {
        // The whole ratings section goes into one transaction of its own, separate from those of
        // the parts.
        if (!bSkip(hBuf, kRatingsSkipBits) || SQL_bStartTransaction(psCtrl->hSpare) != TRUE)
        {
            return eFailAndRemove(psCtrl);
        }
        const bool bRatings = bApplyRatings(psCtrl, hFile);
        const bool bEnded = SQL_bEndTransaction(psCtrl->hSpare) == TRUE;
        if (!bRatings || !bEnded)
        {
            return eFailAndRemove(psCtrl);
        }
    }
    if (un32Type == kFileTheaters || un32Type == kFileBoth)
    {
        uint32_t un32Parts = 0;
        // The ratings may have used up most of the buffer, so it is topped up before the section
        // header is read.
        vRefill(psCtrl, hFile);
        if (!bSkip(hBuf, kPartsSkipBits) || !bRead(hBuf, kPartCountBits, &un32Parts))
        {
            return eFailAndRemove(psCtrl);
        }
        // The count is sent minus one in 7 bits, so 1 to 128 parts, which fits uint8_t.
        psCtrl->un8Parts = static_cast<uint8_t>(un32Parts + 1);
    }
    return eNextPart(psCtrl, hFile, un16FileVersion);
}

} // namespace

// Only the exact value 1 asks for file delivery, the same test as in MOVIES1_hCreate.
uint32_t MOVIES1_tBufferSize(uint8_t bFileDelivery)
{
    return bFileDelivery == 1 ? MOVIES1_BUFFER_WITH_DELIVERY : MOVIES1_BUFFER_PLAIN;
}

MOVIES1_OBJECT MOVIES1_hCreate(DATA_SERVICE_OBJECT hService, KRA_OBJECT hParent, uint8_t bFileDelivery,
                               uint8_t un8BaselineVersion)
{
    auto* ps =
        static_cast<MOVIES1_STRUCT*>(KRAO_hCreate(MOVIES1_OBJECT_NAME, sizeof(MOVIES1_STRUCT), hParent, 0));
    if (ps == nullptr)
    {
        return nullptr;
    }
    // Only fields whose starting value is not zero are set here; the rest depend on the memory of
    // a new object being zeroed.
    ps->un32Magic = kProtocolMagic;
    ps->hService = hService;
    ps->n16CollectedDesc = -1;
    ps->n16CollectedTimes = -1;
    bool bOk = OSAL_eCrcCreate(&ps->hCrc, OSAL_CRC_TYPE_ISO3309_CRC32) == OSAL_SUCCESS;
    bOk = bOk && OSAL_eLinkedListCreate(&ps->hStates, MOVIES1_STATE_LIST_NAME, n16CompareStates,
                                        OSAL_LL_OPTION_LINEAR) == OSAL_SUCCESS;
    if (bOk && bFileDelivery == 1)
    {
        // The control record must exist and name its service before the client is created, because
        // the client receives it as the argument of its update callback.
        ps->psCtrl = static_cast<MOVIES1_RFD_CTRL_STRUCT*>(
            KRAO_hCreate(MOVIES1_RFD_CTRL_NAME, sizeof(MOVIES1_RFD_CTRL_STRUCT), ps, 0));
        bOk = ps->psCtrl != nullptr;
        if (bOk)
        {
            ps->psCtrl->hService = hService;
            ps->hClient = DATASERVICES_psRfd()->hCreateClient(MOVIES1_RFD_CLIENT_INDEX, un8BaselineVersion,
                                                              MOVIES_VERSION_WIDTH, MOVIES1_eTheaterDbUpdate,
                                                              nullptr, ps->psCtrl);
            bOk = ps->hClient != nullptr;
            // eFirstCall also stores the client it is called with, so an update that starts before
            // this line still has its handle.
            ps->psCtrl->hClient = ps->hClient;
        }
    }
    if (!bOk)
    {
        // The destroy function copes with a partly built object: it checks the control record, the
        // CRC object, the list and the bitmap for null.
        MOVIES1_vDestroy(ps);
        return nullptr;
    }
    return ps;
}

// Sorts a unit by type and, for descriptions and show times, leaves the buffer at the first
// record. On those two results the caller reads the records until no more are left, then calls the
// matching complete function.
uint32_t MOVIES1_eParseHeader(MOVIES1_OBJECT hProtocol, OSAL_BUFFER_OBJECT hAu, uint8_t* pun8Version)
{
    MOVIES1_STRUCT* ps = psProtocol(hProtocol);
    if (pun8Version != nullptr)
    {
        *pun8Version = 0;
    }
    if (ps == nullptr || hAu == nullptr || pun8Version == nullptr)
    {
        return MOVIES1_UNIT_REJECTED;
    }
    uint32_t un32Version = 0;
    uint32_t un32Type = 0;
    // Version and type are only peeked at, because a delivery unit is handed on whole and the CRC
    // check needs the full unit.
    if (OSAL_bBufferPeekBitsToUN32(hAu, &un32Version, kVersionBits, 0) != TRUE ||
        OSAL_bBufferPeekBitsToUN32(hAu, &un32Type, kTypeBits, kVersionBits) != TRUE)
    {
        return MOVIES1_UNIT_IGNORED;
    }
    if (un32Version != kProtocolVersion)
    {
        return MOVIES1_UNIT_IGNORED;
    }
    if (un32Type >= kTypeDeliveryFirst && un32Type <= kTypeDeliveryLast)
    {
        // The file-delivery interface owns the unit from here, whether it queues it or not.
        (void)DATASERVICES_psRfd()->bPutPayload(ps->hClient, hAu);
        return MOVIES1_UNIT_DELIVERY;
    }
    uint32_t un32State = 0;
    if (un32Type == kTypeTimes)
    {
        // The state is peeked at before the CRC check, so units for unwanted states are dropped
        // without the cost of a checksum over the unit.
        if (OSAL_bBufferPeekBitsToUN32(hAu, &un32State, kStateBits, kStatePeekOffset) != TRUE)
        {
            return MOVIES1_UNIT_IGNORED;
        }
        if (MOVIE_SERVICE_bIsStateWanted(ps->hService, static_cast<uint8_t>(un32State)) != TRUE)
        {
            return MOVIES1_UNIT_IGNORED;
        }
    }
    // The check needs the CRC still in place, so stripping comes second. Once it is stripped, the
    // bits that remain are header and records only.
    if (DSUTIL_bCheckAuCrc(ps->hCrc, hAu, nullptr) != TRUE || DSUTIL_bStripCrc(hAu) != TRUE)
    {
        return MOVIES1_UNIT_REJECTED;
    }
    // Types 2 and 3 left the function above, so this turns away types 4 to 7, and only with a good
    // CRC.
    if (!bSkip(hAu, kVersionBits + kTypeBits) || un32Type > kTypeTimes)
    {
        return MOVIES1_UNIT_REJECTED;
    }
    uint32_t un32Carousel = 0;
    if (!bRead(hAu, kCarouselBits, &un32Carousel))
    {
        return MOVIES1_UNIT_IGNORED;
    }
    *pun8Version = static_cast<uint8_t>(un32Carousel);
    if (un32Type == kTypeDescription)
    {
        ps->n16DescVersion = static_cast<int16_t>(un32Carousel);
        uint16_t un16Units = 0;
        uint16_t un16Index = 0;
        uint32_t un32Languages = 0;
        uint32_t un32Systems = 0;
        if (!bSkip(hAu, 4) || !bReadSegments(hAu, &un16Units, &un16Index) ||
            !bRead(hAu, kLanguageBits, &un32Languages) || !bRead(hAu, kSystemCountBits, &un32Systems))
        {
            return MOVIES1_UNIT_IGNORED;
        }
        // The pairs are collected locally and copied only when complete. A header cut short thus
        // leaves the previous systems in place for show-time units to look up.
        MOVIES1_PAIR_STRUCT asPairs[MOVIES1_MAX_RATING_SYSTEMS] = {};
        // The count is sent minus one, so the loop runs 1 to 16 times and
        // MOVIES1_MAX_RATING_SYSTEMS must be at least 16.
        for (uint32_t i = 0; i <= un32Systems; ++i)
        {
            uint32_t un32Id = 0;
            uint32_t un32Code = 0;
            if (!bRead(hAu, kSystemIdBits, &un32Id) || !bRead(hAu, kSystemCodeBits, &un32Code))
            {
                return MOVIES1_UNIT_IGNORED;
            }
            asPairs[i] = {static_cast<uint8_t>(un32Id), static_cast<uint8_t>(un32Code)};
        }
        memcpy(ps->asPairs, asPairs, sizeof(asPairs));
        ps->un8NumPairs = static_cast<uint8_t>(un32Systems + 1);
        // A new version forgets the old collection. If the bitmap cannot be sized,
        // n16CollectedDesc stays -1 and the next unit tries again.
        if (ps->n16CollectedDesc != static_cast<int16_t>(un32Carousel))
        {
            (void)MOVIES1_bResetDesc(ps);
            if (!bSizeBitmap(ps, MOVIES1_DESC_BITMAP_NAME, &ps->pun8DescBitmap, &ps->un32DescBytes,
                             un16Units))
            {
                return MOVIES1_UNIT_IGNORED;
            }
            ps->n16CollectedDesc = static_cast<int16_t>(un32Carousel);
        }
        // The bitmap was sized by the first unit of the version: a unit outside it is not this
        // carousel's, and is never marked.
        if (un16Index >= un16Units || un16Units > ps->un32DescBytes * 8 ||
            bBitSet(ps->pun8DescBitmap, ps->un32DescBytes, un16Index))
        {
            return MOVIES1_UNIT_IGNORED;
        }
        // Stored only for an accepted unit. The non-zero unit count is what tells
        // MOVIES1_bDescComplete that a unit is pending; the index is not marked as received until
        // then.
        ps->un16DescIndex = un16Index;
        ps->un8Languages = static_cast<uint8_t>(un32Languages);
        ps->un16DescUnits = un16Units;
        return MOVIES1_UNIT_DESCRIPTION;
    }

    ps->n16TimesVersion = static_cast<int16_t>(un32Carousel);
    uint16_t un16Units = 0;
    uint16_t un16Index = 0;
    uint32_t un32SystemId = 0;
    uint32_t un32Overrides = 0;
    if (!bSkip(hAu, kStateBits) || !bReadSegments(hAu, &un16Units, &un16Index) ||
        !bRead(hAu, kSystemIdBits, &un32SystemId))
    {
        return MOVIES1_UNIT_IGNORED;
    }
    // Show times name a rating system by id alone, so until a description header has listed that
    // id the unit is ignored. It comes round again with the carousel.
    const MOVIES1_PAIR_STRUCT* psPair = nullptr;
    for (uint8_t i = 0; i < ps->un8NumPairs && psPair == nullptr; ++i)
    {
        if (ps->asPairs[i].un8Id == un32SystemId)
        {
            psPair = &ps->asPairs[i];
        }
    }
    if (psPair == nullptr)
    {
        return MOVIES1_UNIT_IGNORED;
    }
    // Emptied before the flag is read, so the overrides of an earlier unit are not applied to this
    // one.
    ps->un16NumOverrides = 0;
    if (!bRead(hAu, 1, &un32Overrides))
    {
        return MOVIES1_UNIT_IGNORED;
    }
    if (un32Overrides != 0)
    {
        uint32_t un32Count = 0;
        if (!bRead(hAu, kOverrideCountBits, &un32Count))
        {
            return MOVIES1_UNIT_IGNORED;
        }
        // The count is sent minus one, so up to 256 entries are written and MOVIES1_MAX_OVERRIDES
        // must be at least 256. A number of 256 is also why un16NumOverrides has 16 bits.
        for (uint32_t i = 0; i <= un32Count; ++i)
        {
            uint32_t un32Movie = 0;
            uint32_t un32Rating = 0;
            if (!bRead(hAu, kMovieIdBits, &un32Movie) || !bRead(hAu, kRatingCodeBits, &un32Rating))
            {
                ps->un16NumOverrides = 0;
                return MOVIES1_UNIT_IGNORED;
            }
            ps->asOverrides[i] = {static_cast<uint16_t>(un32Movie), static_cast<uint8_t>(un32Rating)};
            ps->un16NumOverrides = static_cast<uint16_t>(i + 1);
        }
    }
    uint32_t un32Day = 0;
    uint32_t un32Hour = 0;
    uint32_t un32Width = 0;
    if (!bRead(hAu, kDayBits, &un32Day) || !bRead(hAu, kHourBits, &un32Hour) ||
        !bRead(hAu, kWidthBits, &un32Width))
    {
        return MOVIES1_UNIT_IGNORED;
    }
    // Done only after the whole header has been read, so a unit cut short in its header does not
    // throw away what was collected.
    if (ps->n16CollectedTimes != static_cast<int16_t>(un32Carousel))
    {
        (void)MOVIES1_bResetTimes(ps);
        ps->n16CollectedTimes = static_cast<int16_t>(un32Carousel);
    }
    if (un16Index >= un16Units)
    {
        return MOVIES1_UNIT_IGNORED;
    }
    // A state with no entry, or one not yet sized, accepts the unit; its carousel is set up in
    // MOVIES1_bTimesComplete. Otherwise a unit outside the carousel or already received is
    // ignored.
    const MOVIES1_STATE_CAROUSEL_STRUCT* psState = psFindState(ps, static_cast<uint8_t>(un32State));
    if (psState != nullptr && psState->bInitialised != 0 &&
        (un16Index >= psState->un16Units || bBitSet(psState->pun8Bitmap, psState->un32Bytes, un16Index)))
    {
        return MOVIES1_UNIT_IGNORED;
    }
    // MOVIES1_bParseTheaterTimes works from these fields for every theatre of the unit, so they
    // must stay unchanged until MOVIES1_bTimesComplete clears them.
    ps->un8StateId = static_cast<uint8_t>(un32State);
    ps->un16TimesUnits = un16Units;
    ps->un16TimesIndex = un16Index;
    ps->un16Day = static_cast<uint16_t>(un32Day);
    ps->un8Hour = static_cast<uint8_t>(un32Hour);
    ps->un8Width = static_cast<uint8_t>(un32Width);
    ps->psPair = psPair;
    return MOVIES1_UNIT_TIMES;
}

// Reads one movie record using the languages and rating systems of the last description header.
// Null means that the record could not be used; *pbMore is 1 only when the record was read
// completely and another follows.
MOVIE_OBJECT MOVIES1_hParseMovie(MOVIES1_OBJECT hProtocol, KRA_OBJECT hParent, OSAL_BUFFER_OBJECT hAu,
                                 uint8_t* pbMore)
{
    MOVIES1_STRUCT* ps = psProtocol(hProtocol);
    if (pbMore != nullptr)
    {
        *pbMore = 0;
    }
    if (ps == nullptr || hAu == nullptr || pbMore == nullptr)
    {
        return nullptr;
    }
    STRING_OBJECT ahNames[MOVIE_LANGUAGES] = {};
    STRING_OBJECT ahSynopses[MOVIE_LANGUAGES] = {};
    STRING_OBJECT hActors = nullptr;
    // The texts belong to this function until MOVIE_hCreate succeeds, so every way out before that
    // goes through here.
    auto vDropAll = [&]()
    {
        for (size_t i = 0; i < MOVIE_LANGUAGES; ++i)
        {
            vFreeText(&ahNames[i]);
            vFreeText(&ahSynopses[i]);
        }
        vFreeText(&hActors);
    };
    uint32_t un32Id = 0;
    if (!bRead(hAu, kMovieIdBits, &un32Id) || !bReadLanguageTexts(hAu, hParent, ps->un8Languages, ahNames))
    {
        vDropAll();
        return nullptr;
    }
    size_t tRatings = 0;
    bool bLastResolved = true;
    // Each system of the header has a presence bit, in the header's order, so the loop index is
    // what links a rating code to its system.
    for (uint8_t i = 0; i < ps->un8NumPairs; ++i)
    {
        uint32_t un32Present = 0;
        uint32_t un32Code = 0;
        if (!bRead(hAu, 1, &un32Present) || (un32Present != 0 && !bRead(hAu, kRatingCodeBits, &un32Code)))
        {
            vDropAll();
            return nullptr;
        }
        if (un32Present == 0)
        {
            continue;
        }
        // tRatings counts only ratings that are present, which packs them: with systems 0 and 2
        // rated they become entries 0 and 1. It cannot exceed un8NumPairs, the size bound of the
        // array.
        MOVIE_RATING_STRUCT& rRating = ps->asRatings[tRatings++];
        rRating = {};
        bLastResolved = MOVIE_SERVICE_bResolveRating(ps->hService, ps->asPairs[i].un8SystemCode,
                                                     static_cast<int32_t>(un32Code), &rRating) == TRUE;
    }
    uint32_t un32RunTime = 0;
    uint32_t un32Extension = 0;
    // The chain reads run time, actors, synopses and extension flag in broadcast order and stops
    // at the first that fails.
    bool bOk = bLastResolved && bRead(hAu, kRunTimeBits, &un32RunTime) &&
               bReadOptionalText(hAu, hParent, 1, &hActors) &&
               bReadLanguageTexts(hAu, hParent, ps->un8Languages, ahSynopses) &&
               bRead(hAu, 1, &un32Extension);
    if (bOk && un32Extension != 0)
    {
        uint32_t un32Skip = 0;
        bOk = bRead(hAu, kExtensionBits, &un32Skip) && bSkip(hAu, un32Skip);
    }
    if (!bOk)
    {
        vDropAll();
        return nullptr;
    }
    *pbMore = bMoreLeft(hAu);
    // Run-time code 12 gives 60 + 5 * 12 = 120 minutes. The highest code, 31, gives 215, which
    // still fits uint8_t.
    MOVIE_OBJECT hMovie = MOVIE_hCreate(hParent, static_cast<int16_t>(un32Id), ahNames,
                                        static_cast<uint8_t>(kRunTimeBase + kRunTimeStep * un32RunTime),
                                        hActors, ahSynopses, tRatings, ps->asRatings);
    // Only a failed creation frees the texts here; after a success this function no longer touches
    // them.
    if (hMovie == nullptr)
    {
        vDropAll();
    }
    return hMovie;
}

// To be called when the movies of an accepted unit have been handled. Marking the unit only now
// means that one abandoned halfway is accepted again on its next broadcast.
BOOLEAN MOVIES1_bDescComplete(MOVIES1_OBJECT hProtocol, uint8_t* pbComplete)
{
    MOVIES1_STRUCT* ps = psProtocol(hProtocol);
    if (ps == nullptr)
    {
        return FALSE;
    }
    if (pbComplete != nullptr)
    {
        *pbComplete = 0;
    }
    // With no unit pending this succeeds, marks nothing and reports the carousel as not complete.
    if (ps->un16DescUnits == 0)
    {
        return TRUE;
    }
    vSetBit(ps->pun8DescBitmap, ps->un32DescBytes, ps->un16DescIndex);
    if (pbComplete != nullptr)
    {
        *pbComplete = bAllSet(ps->pun8DescBitmap, ps->un32DescBytes, ps->un16DescUnits) ? 1 : 0;
    }
    // Clears the pending mark, so a second call for the same unit has no effect.
    ps->un16DescUnits = 0;
    ps->un16DescIndex = 0;
    return TRUE;
}

BOOLEAN MOVIES1_bResetDesc(MOVIES1_OBJECT hProtocol)
{
    MOVIES1_STRUCT* ps = psProtocol(hProtocol);
    if (ps == nullptr)
    {
        return FALSE;
    }
    // The bitmap keeps its bits for now. The next header cannot match -1, so bSizeBitmap clears or
    // replaces it before it is used again.
    ps->n16CollectedDesc = -1;
    return TRUE;
}

// Reads one theatre with all its movies and show times. On FALSE *phTimes may hold a partly filled
// object, which stays with the caller.
BOOLEAN MOVIES1_bParseTheaterTimes(MOVIES1_OBJECT hProtocol, KRA_OBJECT hParent, OSAL_BUFFER_OBJECT hAu,
                                   THEATER_TIMES_OBJECT* phTimes, uint32_t* pun32TheaterId, uint8_t* pbMore)
{
    MOVIES1_STRUCT* ps = psProtocol(hProtocol);
    if (ps == nullptr || hAu == nullptr || phTimes == nullptr || pun32TheaterId == nullptr ||
        pbMore == nullptr || ps->psPair == nullptr)
    {
        return FALSE;
    }
    *pbMore = 0;
    uint32_t un32Number = 0;
    uint32_t un32Movies = 0;
    // A width of 0 means that no number is sent and the theatre number is 0. The upper limit keeps
    // the number out of the state bits of the id.
    if (ps->un8Width > kMaxTheaterNumberBits ||
        (ps->un8Width > 0 && !bRead(hAu, ps->un8Width, &un32Number)) ||
        !bRead(hAu, kMovieCountBits, &un32Movies))
    {
        return FALSE;
    }
    const uint32_t un32Id = (static_cast<uint32_t>(ps->un8StateId) << kStateShift) | un32Number;
    *pun32TheaterId = un32Id;
    // The count is sent minus one: 1 to 32 movies.
    ++un32Movies;
    // A 16-bit day number reaches beyond 32-bit seconds: such a theatre is refused.
    const uint64_t un64Initial = ps->un16Day * kSecondsPerDay + ps->un8Hour * kSecondsPerHour;
    // Day 49710 at hour 6 gives 4294965600 and still fits; one hour later goes past 4294967295.
    // The sum is formed in 64 bits so that the test sees the true value.
    if (un64Initial > UINT32_MAX)
    {
        return FALSE;
    }
    const auto un32Initial = static_cast<uint32_t>(un64Initial);
    // An object passed in is emptied and used again, so one object can serve all theatres of a
    // unit; only a null one is created.
    if (*phTimes != nullptr)
    {
        if (THEATER_TIMES_bReset(*phTimes, un32Id, un32Initial, static_cast<uint8_t>(un32Movies)) != TRUE)
        {
            return FALSE;
        }
    }
    else
    {
        *phTimes = THEATER_TIMES_hCreate(ps->hService, hParent, un32Id, un32Initial,
                                         static_cast<uint8_t>(un32Movies));
        if (*phTimes == nullptr)
        {
            return FALSE;
        }
    }
    for (uint32_t m = 0; m < un32Movies; ++m)
    {
        uint32_t un32Movie = 0;
        uint32_t un32Count = 0;
        if (!bRead(hAu, kMovieIdBits, &un32Movie) || !bRead(hAu, kTimeCountBits, &un32Count))
        {
            return FALSE;
        }
        // Codes 0 to 14 mean 1 to 15 show times. Code 15 reads a second code, where 0 to 14 mean
        // 16 to 30 and 15 means none: 15 followed by 3 gives 19.
        uint32_t un32Times = un32Count + 1;
        if (un32Count == kTimeCountEscape)
        {
            uint32_t un32More = 0;
            if (!bRead(hAu, kTimeCountBits, &un32More))
            {
                return FALSE;
            }
            un32Times = un32More == kTimeCountEscape ? 0 : un32More + kTimeCountHigh;
        }
        // A movie that the header does not override keeps the none value. If it is listed more
        // than once, the first entry counts.
        int8_t n8RatingCode = static_cast<int8_t>(THEATER_RATING_CODE_NONE);
        for (uint16_t i = 0; i < ps->un16NumOverrides; ++i)
        {
            if (ps->asOverrides[i].un16MovieId == un32Movie)
            {
                n8RatingCode = static_cast<int8_t>(ps->asOverrides[i].un8RatingCode);
                break;
            }
        }
        // Added even when the movie has no show times, so it is still listed for the theatre.
        void* pvEntry = THEATER_TIMES_hAddMovie(*phTimes, static_cast<int16_t>(un32Movie),
                                                static_cast<int8_t>(ps->psPair->un8SystemCode), n8RatingCode);
        if (pvEntry == nullptr)
        {
            return FALSE;
        }
        // Runs on through all show times of the movie, so each is sent as the distance from the
        // one before: 10 then 20 gives offsets 10 and 30.
        uint32_t un32Offset = 0;
        for (uint32_t t = 0; t < un32Times; ++t)
        {
            // Starts at the escape value to enter the loop. Each 63 is added and asks for another
            // value: 63 then 5 is 68, and a distance of exactly 63 is sent as 63 then 0.
            uint32_t un32Value = kOffsetEscape;
            while (un32Value == kOffsetEscape)
            {
                if (!bRead(hAu, kOffsetBits, &un32Value))
                {
                    return FALSE;
                }
                un32Offset += un32Value;
                // Checked after every addition, which keeps the later cast to uint16_t exact and
                // also bounds a long run of escape values.
                if (un32Offset > UINT16_MAX)
                {
                    return FALSE;
                }
            }
            if (THEATER_TIMES_bAddShowTime(*phTimes, pvEntry, static_cast<uint16_t>(un32Offset)) != TRUE)
            {
                return FALSE;
            }
        }
    }
    *pbMore = bMoreLeft(hAu);
    return TRUE;
}

// To be called once for each accepted show-time unit, after its theatres have been read. It
// depends on the state id, unit count and index that the header left behind.
BOOLEAN MOVIES1_bTimesComplete(MOVIES1_OBJECT hProtocol, uint8_t* pbComplete)
{
    MOVIES1_STRUCT* ps = psProtocol(hProtocol);
    if (ps == nullptr || pbComplete == nullptr)
    {
        return FALSE;
    }
    *pbComplete = 0;
    MOVIES1_STATE_CAROUSEL_STRUCT* psState = psFindState(ps, ps->un8StateId);
    if (psState == nullptr)
    {
        psState = static_cast<MOVIES1_STATE_CAROUSEL_STRUCT*>(
            KRAO_hCreate(MOVIES1_STATE_ENTRY_NAME, sizeof(MOVIES1_STATE_CAROUSEL_STRUCT), ps, 0));
        if (psState == nullptr)
        {
            return FALSE;
        }
        psState->un8StateId = ps->un8StateId;
        // Until the list holds the entry nothing else refers to it, so a failed add has to free it
        // here.
        if (OSAL_eLinkedListAdd(ps->hStates, nullptr, psState) != OSAL_SUCCESS)
        {
            KRAO_vDestroy(psState);
            return FALSE;
        }
    }
    // The first completed unit of a version fixes the unit count of the state's carousel. Later
    // units are measured against that count, not against their own.
    if (psState->bInitialised == 0)
    {
        if (!bSizeBitmap(psState, MOVIES1_STATE_BITMAP_NAME, &psState->pun8Bitmap, &psState->un32Bytes,
                         ps->un16TimesUnits))
        {
            return FALSE;
        }
        psState->un16Units = ps->un16TimesUnits;
        psState->bInitialised = 1;
    }
    if (ps->un16TimesIndex < psState->un16Units)
    {
        vSetBit(psState->pun8Bitmap, psState->un32Bytes, ps->un16TimesIndex);
    }
    *pbComplete =
        psState->un16Units == 0 || bAllSet(psState->pun8Bitmap, psState->un32Bytes, psState->un16Units) ? 1
                                                                                                        : 0;
    // The unit's fields are used up. The index is back at 0 too, so another call without a new
    // header would refer to unit 0.
    ps->un16TimesUnits = 0;
    ps->un16TimesIndex = 0;
    ps->un16Day = 0;
    ps->un8Hour = 0;
    ps->un8Width = 0;
    return TRUE;
}

BOOLEAN MOVIES1_bResetTimes(MOVIES1_OBJECT hProtocol)
{
    MOVIES1_STRUCT* ps = psProtocol(hProtocol);
    if (ps == nullptr)
    {
        return FALSE;
    }
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(ps->hStates, &pvData);
         hEntry != OSAL_INVALID_LL_ENTRY_OBJECT; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        auto* psState = static_cast<MOVIES1_STATE_CAROUSEL_STRUCT*>(pvData);
        // Entries and bitmaps stay allocated for the next version. A cleared flag makes
        // MOVIES1_eParseHeader accept any index within its own count and MOVIES1_bTimesComplete
        // size the bitmap anew.
        psState->bInitialised = 0;
        psState->un16Units = 0;
    }
    ps->n16CollectedTimes = -1;
    return TRUE;
}

void MOVIES1_vDestroy(MOVIES1_OBJECT hProtocol)
{
    MOVIES1_STRUCT* ps = psProtocol(hProtocol);
    if (ps == nullptr)
    {
        return;
    }
    // The client's task is stopped first, so no update callback still uses the control record.
    DATASERVICES_psRfd()->vDestroyClient(ps->hClient);
    ps->hClient = nullptr;
    if (ps->psCtrl != nullptr)
    {
        // Closes an update still in progress, including its buffer and spare connection, before
        // the record that holds them is freed.
        vReleaseFile(ps->psCtrl);
        KRAO_vDestroy(ps->psCtrl);
        ps->psCtrl = nullptr;
    }
    if (ps->hCrc != nullptr)
    {
        (void)OSAL_eCrcDelete(ps->hCrc);
        ps->hCrc = nullptr;
    }
    if (ps->hStates != nullptr)
    {
        (void)OSAL_eLinkedListRemoveAll(ps->hStates, vReleaseState);
        (void)OSAL_eLinkedListDelete(ps->hStates);
        ps->hStates = nullptr;
    }
    if (ps->pun8DescBitmap != nullptr)
    {
        KRAO_vDestroy(ps->pun8DescBitmap);
        ps->pun8DescBitmap = nullptr;
    }
    // Cleared before the memory is given back, so that the object no longer counts as a live
    // protocol object.
    ps->un32Magic = 0;
    KRAO_vDestroy(ps);
}

// The callback given to the file-delivery client. A start prepares the file and applies its first
// part, each continue applies one more, and the end releases what the file held.
uint32_t MOVIES1_eTheaterDbUpdate(RFDINT_CLIENT_OBJECT hClient, uint32_t eState, OSAL_FILE_OBJECT hFile,
                                  uint16_t un16FileVersion, uint32_t un32ProgressIndex, void* pvArg)
{
    MOVIES1_RFD_CTRL_STRUCT* psCtrl = psCtrlOf(pvArg);
    if (psCtrl == nullptr)
    {
        return RFDINT_UPDATE_RESULT_FAILED;
    }
    switch (eState)
    {
    case RFDINT_UPDATE_STATE_START:
        return eFirstCall(psCtrl, hClient, hFile, un16FileVersion, un32ProgressIndex);
    case RFDINT_UPDATE_STATE_CONTINUE:
        return eNextPart(psCtrl, hFile, un16FileVersion);
    case RFDINT_UPDATE_STATE_END:
        // Releases buffer, path and connection but leaves the spare file on disk: finished, or
        // still marked for a later resume.
        vReleaseFile(psCtrl);
        return RFDINT_UPDATE_RESULT_MORE;
    default:
        return RFDINT_UPDATE_RESULT_FAILED;
    }
}

// Gives the allocated size, which can be larger than the current version needs because a larger
// bitmap is kept. Without a bitmap it is 0.
uint32_t MOVIES1_un32DescBitmapBytes(MOVIES1_OBJECT hProtocol)
{
    const MOVIES1_STRUCT* ps = psProtocol(hProtocol);
    return ps == nullptr || ps->pun8DescBitmap == nullptr ? 0 : ps->un32DescBytes;
}

// The same pointer that the update callback receives as pvArg; null for an object created without
// file delivery.
void* MOVIES1_pvUpdateArgument(MOVIES1_OBJECT hProtocol)
{
    const MOVIES1_STRUCT* ps = psProtocol(hProtocol);
    return ps == nullptr ? nullptr : ps->psCtrl;
}

// The entries are assigned by position, so their order must follow the members of the interface
// struct.
const MOVIES_PROTOCOL_INTERFACE_STRUCT MOVIES1 = {MOVIES_DSI,
                                                  MOVIES_VERSION_WIDTH,
                                                  MOVIES1_tBufferSize,
                                                  MOVIES1_hCreate,
                                                  MOVIES1_eParseHeader,
                                                  MOVIES1_hParseMovie,
                                                  MOVIES1_bDescComplete,
                                                  MOVIES1_bResetDesc,
                                                  MOVIES1_bParseTheaterTimes,
                                                  MOVIES1_bTimesComplete,
                                                  MOVIES1_bResetTimes,
                                                  MOVIES1_vDestroy};
