// The fuel protocol handler (see fuel1.h).
#include "dataservices/fuel/fuel1.h"

#include <cstdio>
#include <cstring>

#include "core/kra.h"
#include "core/kra_object.h"
#include "core/kra_string.h"
#include "data/au.h"
#include "data/baudot.h"
#include "data/dbutil.h"
#include "data/dsm_service.h"
#include "dataservices/fuel/fuel_db.h"
#include "dataservices/fuel/fuel_file_read.h"
#include "dataservices/fuel/fuel_grid.h"
#include "dataservices/fuel/fuel_mgr.h"
#include "dataservices/fuel/fuel_update.h"
#include "osal/osal_file.h"
#include "osal/osal_mem.h"

namespace
{

constexpr uint32_t kMagic = 0x46554531; // marks a live protocol object

// Access units.
constexpr uint32_t kDsiBytes = 2;        // the DSI the manager puts in front
// FUEL1_bProcessAccessUnit peeks these fields instead of consuming them: the version is at bit 0,
// the type at bit 4, and for a price unit the text version at bit 7 and the region at bit 15. A
// change of one width moves the later offsets.
constexpr uint32_t kVersionBits = 4;     // protocol version
constexpr uint32_t kProtocolVersion = 1; // the only one understood
constexpr uint32_t kTypeBits = 3;        // unit type
constexpr uint32_t kHeaderBits = kVersionBits + kTypeBits;
constexpr uint32_t kTypePrices = 0;    // price carousel
constexpr uint32_t kTypeDeliveryA = 1; // file-delivery carousels
constexpr uint32_t kTypeTexts = 2;     // text carousel
constexpr uint32_t kTypeDeliveryB = 3;
constexpr uint32_t kTextVersionBits = 8; // text version of both carousels
constexpr uint32_t kRegionBits = 11;     // region numbers
constexpr uint32_t kFlagBits = 1;        // presence and flag bits
constexpr uint32_t kExtensionLengthBits = 4;
constexpr uint32_t kIdWidthBits = 4; // station-id width of a price unit
constexpr uint32_t kFuelTypeBits = 6;
constexpr uint32_t kMultiplierBits = 2;
constexpr uint32_t kBaseBits = 12;
constexpr uint32_t kWidthCodeBits = 4;
// The 4-bit width code therefore gives values of 2 to 17 bits: code 0 means 2 bits, code 15 means
// 17.
constexpr uint32_t kWidthExtra = 2;        // a value has width code + 2 bits
constexpr uint32_t kMultiplierInvalid = 1; // multiplier code 1 drops the unit
// Indexed by the 2-bit multiplier code. The 0 at index 1 is a placeholder, because bReadHeaders
// rejects that code before the table is used.
constexpr uint32_t kMultipliers[] = {10, 0, 100, 1};
constexpr uint32_t kPrefixMaxZeros = 6;   // "000000" is followed by an absolute id
constexpr uint32_t kAgeBits = 2;          // age of a price in days
constexpr size_t kBitsLeftForStation = 8; // fewer bits after a station end the unit
constexpr uint32_t kSpareBits = 6;        // text carousel
constexpr uint32_t kClassBits = 3;
constexpr uint32_t kClassFuelTypes = 0;
constexpr uint32_t kCountBits = 6;
constexpr uint32_t kTextCodeBits = 6;

// Update files.
constexpr uint32_t kBrandCountBits = 7;
// Codes run from 0 to 127 and index pahBrands and abSeen directly, so FUEL1_BRAND_CODES has to
// cover this whole range.
constexpr uint32_t kBrandCodeBits = 7;
constexpr uint32_t kRegionCountBits = 11;
constexpr uint32_t kStationWidthBits = 4;
constexpr uint32_t kOperationBits = 2;
constexpr uint32_t kOpDelete = 0;
constexpr uint32_t kOpUpdate = 2;
constexpr uint32_t kOpEnd = 3;
constexpr uint32_t kStateBits = 7;
constexpr uint32_t kZipNumberBits = 17;
constexpr uint32_t kPhoneAreaBits = 10;
constexpr uint32_t kPhoneExchangeBits = 10;
constexpr uint32_t kPhoneLineBits = 14;
constexpr uint32_t kAmenityGroupBits = 16;
constexpr uint32_t kAmenityGroupShift = 16;
constexpr uint32_t kExtensionBytesBits = 8;
constexpr uint32_t kExtensionVersionBits = 7;
// Extension lengths are whole bytes, so in practice an empty extension has no version and one of a
// byte or more starts with 7 version bits.
constexpr uint32_t kExtensionVersionMinBits = 6; // a longer extension starts with a version
constexpr size_t kRefillBytes = FUEL1_FILE_BLOCK_BYTES;
constexpr char kZipFormat[] = "%05u";
constexpr size_t kZipRoom = 8;

// Amenities: bit, field, amenity.
constexpr FUEL_GRID_AMENITY_STRUCT kAmenities[] = {
    {0, 0, 0},  {2, 1, 1},  {5, 2, 2},  {4, 2, 3},   {6, 3, 4},   {7, 3, 5},  {8, 4, 6},
    {10, 5, 7}, {11, 5, 8}, {12, 6, 9}, {13, 6, 10}, {14, 7, 11}, {15, 7, 12}};

constexpr DATA_PRODUCT_STRUCT kProducts[] = {{FUEL1_PRODUCT_PRICES, 0}, {FUEL1_PRODUCT_REFERENCE, 0}};

// New product states by DSI-reference state 0..5.
constexpr uint32_t kPriceStates[] = {0, 3, 1, 3, 2, 4};
// Differs from the price table at state 3 alone, which gives 2 here and 3 there. Both tables must
// keep the same length, since FUEL1_eProductStateMap checks the index against kPriceStates for
// both.
constexpr uint32_t kReferenceStates[] = {0, 3, 1, 2, 2, 4};
constexpr uint32_t kStateUnknown = 1;

// Turns a handle into the object, or null when it is null, not a valid object or without the
// magic. The table functions that take a protocol handle start here, and KRAO_bValid runs before
// the magic is read from the memory.
FUEL1_STRUCT* psProtocolOf(FUEL_PROTOCOL_OBJECT hProtocol)
{
    auto* ps = static_cast<FUEL1_STRUCT*>(hProtocol);
    return ps != nullptr && KRAO_bValid(hProtocol) == TRUE && ps->un32Magic == kMagic ? ps : nullptr;
}

// ---- price carousel ----

void vFreeBaselines(FUEL1_PRICE_BASELINE_STRUCT* psFirst)
{
    while (psFirst != nullptr)
    {
        // The link is fetched first because the header holding it may be destroyed in this round.
        FUEL1_PRICE_BASELINE_STRUCT* psNext = psFirst->psNext;
        // Static headers are elements of ps->asBaselines and live as long as the protocol object;
        // just the ones made by KRAO_hCreate are destroyed.
        if (psFirst->bStatic == 0)
        {
            KRAO_vDestroy(psFirst);
        }
        psFirst = psNext;
    }
}

// Reads the headers into a chain (*ppsFirst); FALSE drops the unit.
bool bReadHeaders(FUEL1_STRUCT* ps, OSAL_BUFFER_OBJECT hAu, FUEL1_PRICE_BASELINE_STRUCT** ppsFirst,
                  uint32_t* pun32Count)
{
    // The tail is the address of the link to fill next, so the first header and the later ones are
    // appended the same way. A header is linked only once it is complete, so after a failure the
    // caller can still free the chain built so far.
    FUEL1_PRICE_BASELINE_STRUCT** ppsTail = ppsFirst;
    uint32_t un32More = 1;
    while (un32More == 1)
    {
        uint32_t un32Type = 0;
        uint32_t un32Multiplier = 0;
        uint32_t un32Base = 0;
        uint32_t un32Width = 0;
        // The limit is tested before anything is read, so a unit that announces one header too
        // many is dropped as a whole. The last bit of a header tells whether another one follows.
        if (*pun32Count == FUEL1_MAX_HEADERS || !FUEL_READ_bField(hAu, kFuelTypeBits, &un32Type) ||
            !FUEL_READ_bField(hAu, kMultiplierBits, &un32Multiplier) ||
            !FUEL_READ_bField(hAu, kBaseBits, &un32Base) ||
            !FUEL_READ_bField(hAu, kWidthCodeBits, &un32Width) || un32Multiplier == kMultiplierInvalid ||
            !FUEL_READ_bField(hAu, kFlagBits, &un32More))
        {
            return false;
        }
        FUEL1_PRICE_BASELINE_STRUCT* psHeader = nullptr;
        // The first headers use the array inside the protocol object and need no allocation. Those
        // beyond it become child objects, named with a running number that goes on across units.
        if (*pun32Count < FUEL1_STATIC_BASELINES)
        {
            psHeader = &ps->asBaselines[*pun32Count];
            *psHeader = FUEL1_PRICE_BASELINE_STRUCT{};
            psHeader->bStatic = 1;
        }
        else
        {
            char acName[KRAO_NAME_BUFFER_SIZE];
            (void)snprintf(acName, sizeof(acName), FUEL1_BASELINE_NAME_FORMAT,
                           static_cast<unsigned>(ps->un32BaselineCount++));
            psHeader = static_cast<FUEL1_PRICE_BASELINE_STRUCT*>(
                KRAO_hCreate(acName, sizeof(FUEL1_PRICE_BASELINE_STRUCT), ps, 0));
            if (psHeader == nullptr)
            {
                return false;
            }
        }
        psHeader->un8FuelType = static_cast<uint8_t>(un32Type);
        psHeader->un8Multiplier = static_cast<uint8_t>(kMultipliers[un32Multiplier]);
        psHeader->un16Base = static_cast<uint16_t>(un32Base);
        psHeader->un8Width = static_cast<uint8_t>(un32Width + kWidthExtra);
        // The value with every bit set is reserved for "no price": width code 3 gives 5 bits, so
        // 31 is the marker.
        psHeader->un32NoPrice = (1U << psHeader->un8Width) - 1;
        psHeader->psNext = nullptr;
        *ppsTail = psHeader;
        ppsTail = &psHeader->psNext;
        ++*pun32Count;
    }
    return true;
}

// Makes room for one station's records, at most one per header. The memory grows and is kept for
// later units; old contents are not copied because each station fills the array from index 0.
bool bPriceMemory(FUEL1_STRUCT* ps, uint32_t un32Records)
{
    if (ps->un32PriceCapacity >= un32Records)
    {
        return true;
    }
    auto* psNew = static_cast<FUEL_PRICE_RECORD_STRUCT*>(
        OSAL_pvMemoryAllocate(FUEL1_PRICE_MEMORY_NAME, sizeof(FUEL_PRICE_RECORD_STRUCT) * un32Records, TRUE));
    if (psNew == nullptr)
    {
        return false;
    }
    // The old memory is released after the new block is in hand, so a failed allocation leaves
    // pointer and capacity matching.
    OSAL_vMemoryFree(ps->psPrices);
    ps->psPrices = psNew;
    ps->un32PriceCapacity = un32Records;
    return true;
}

// The id of the next station from its prefix code; FALSE when the unit ends inside it.
bool bNextStationId(OSAL_BUFFER_OBJECT hAu, uint32_t un32Width, uint32_t* pun32Id)
{
    // Zeros in front of a 1 give the step from the previous id: "1" adds 1, "001" adds 3 and
    // "000001" adds 6. Six zeros mean that an absolute id of un32Width bits follows. The caller
    // starts at 0, so a leading "1" is station 1.
    for (uint32_t un32Zeros = 0; un32Zeros < kPrefixMaxZeros; ++un32Zeros)
    {
        uint32_t un32Bit = 0;
        if (!FUEL_READ_bField(hAu, 1, &un32Bit))
        {
            return false;
        }
        if (un32Bit == 1)
        {
            *pun32Id += un32Zeros + 1;
            return true;
        }
    }
    // With a width of 0 there are no bits to read, and the absolute id is 0.
    return un32Width == 0 ? (*pun32Id = 0, true) : FUEL_READ_bField(hAu, un32Width, pun32Id);
}

// Decodes stations until the bits run out or the manager refuses one. A station cut off in the
// middle is not passed on, while those before it already have been, so the end of the data is not
// reported as an error.
void vDecodeStations(FUEL1_STRUCT* ps, OSAL_BUFFER_OBJECT hAu, const FUEL1_PRICE_BASELINE_STRUCT* psHeaders,
                     uint32_t un32Width)
{
    uint32_t un32Id = 0;
    for (;;)
    {
        if (!bNextStationId(hAu, un32Width, &un32Id))
        {
            return;
        }
        uint32_t un32Records = 0;
        // The station has one presence bit per header, in header order, so the position in the
        // chain says which fuel type a value belongs to.
        for (const FUEL1_PRICE_BASELINE_STRUCT* psHeader = psHeaders; psHeader != nullptr;
             psHeader = psHeader->psNext)
        {
            uint32_t un32Present = 0;
            if (!FUEL_READ_bField(hAu, kFlagBits, &un32Present))
            {
                return;
            }
            if (un32Present == 0)
            {
                continue;
            }
            uint32_t un32Age = 0;
            uint32_t un32Value = 0;
            if (!FUEL_READ_bField(hAu, kAgeBits, &un32Age) ||
                !FUEL_READ_bField(hAu, psHeader->un8Width, &un32Value))
            {
                return;
            }
            // Cannot run past the array: bPriceMemory reserved as many records as there are
            // headers, and each header adds one at most.
            FUEL_PRICE_RECORD_STRUCT& rRecord = ps->psPrices[un32Records++];
            rRecord = FUEL_PRICE_RECORD_STRUCT{};
            rRecord.un8FuelType = psHeader->un8FuelType;
            // This holds the age in days as sent, 0 to 3, not a clock time.
            rRecord.un32Time = un32Age;
            // The marker is compared with the raw value, before base and multiplier are applied.
            // An unavailable price keeps the raw marker in un32Price, so bUnavailable has to be
            // looked at first.
            if (un32Value == psHeader->un32NoPrice)
            {
                rRecord.bUnavailable = 1;
                rRecord.un32Price = un32Value;
            }
            else
            {
                // For example, value 25 with base 300 and multiplier 10 gives 3250. The largest
                // result, (131070 + 4095) * 100, still fits 32 bits.
                rRecord.un32Price = (un32Value + psHeader->un16Base) * psHeader->un8Multiplier;
            }
        }
        // The list points into the shared price memory, which the next station overwrites, so its
        // contents hold only during the call. A station without any present price is passed on
        // with a count of 0.
        FUEL_PRICE_LIST_STRUCT sList = {un32Records, ps->psPrices};
        if (ps->psServices->bUpdateStationPrices(ps->hService, un32Id, &sList) != TRUE ||
            OSAL_tBufferGetSizeInBits(hAu) < kBitsLeftForStation)
        {
            return;
        }
    }
}

// Handles a price unit whose header bits are already consumed. The manager first judges the unit
// by region, text version and the CRC that FUEL1_bProcessAccessUnit left in un32Crc. Once it has
// accepted the unit, every path below reaches vEndRegion.
bool bPriceCarousel(FUEL1_STRUCT* ps, OSAL_BUFFER_OBJECT hAu)
{
    uint32_t un32Version = 0;
    uint32_t un32Region = 0;
    if (ps->bPriceEnabled == 0 || !FUEL_READ_bField(hAu, kTextVersionBits, &un32Version) ||
        !FUEL_READ_bField(hAu, kRegionBits, &un32Region) ||
        ps->psServices->bCheckPriceHash(ps->hService, ps->un32Crc, static_cast<int16_t>(un32Region),
                                        static_cast<uint8_t>(un32Version)) != TRUE)
    {
        return false;
    }
    FUEL1_PRICE_BASELINE_STRUCT* psHeaders = nullptr;
    uint32_t un32Headers = 0;
    uint32_t un32Flag = 0;
    uint32_t un32Length = 0;
    uint32_t un32Width = 0;
    // The optional extension is skipped unread: length code n stands for 2 * (n + 1) bits, so 0
    // skips 2 bits and 15 skips 32.
    bool bOk = FUEL_READ_bField(hAu, kFlagBits, &un32Flag) &&
               (un32Flag == 0 || (FUEL_READ_bField(hAu, kExtensionLengthBits, &un32Length) &&
                                  FUEL_READ_bSkip(hAu, 2 * (un32Length + 1)))) &&
               FUEL_READ_bField(hAu, kIdWidthBits, &un32Width);
    // The steps stop at the first failure, so no station is decoded with an incomplete header
    // chain or without room for its records.
    bOk = bOk && bReadHeaders(ps, hAu, &psHeaders, &un32Headers) && bPriceMemory(ps, un32Headers);
    if (bOk)
    {
        vDecodeStations(ps, hAu, psHeaders, un32Width);
    }
    // This also runs after a bad header, to close the region that bCheckPriceHash let through. The
    // header chain may then be partial or empty, and vFreeBaselines copes with both.
    ps->psServices->vEndRegion(ps->hService);
    vFreeBaselines(psHeaders);
    return bOk;
}

// ---- text carousel ----

bool bTextCarousel(FUEL1_STRUCT* ps, OSAL_BUFFER_OBJECT hAu)
{
    uint32_t un32Version = 0;
    uint32_t un32Class = 0;
    uint32_t un32Count = 0;
    // The text version comes first, then spare bits, the class and the count. A class other than
    // fuel types ends the unit before the database or the manager is asked.
    if (!FUEL_READ_bField(hAu, kTextVersionBits, &un32Version) || !FUEL_READ_bSkip(hAu, kSpareBits) ||
        !FUEL_READ_bField(hAu, kClassBits, &un32Class) || !FUEL_READ_bField(hAu, kCountBits, &un32Count) ||
        un32Class != kClassFuelTypes)
    {
        return false;
    }
    const auto un8Version = static_cast<uint8_t>(un32Version);
    // A set cut short last time is taken again, although its version is stored.
    const bool bRetry = ps->n16CutShortVersion == un8Version;
    // A version the database already has is skipped unless its last reception was incomplete. With
    // -1 in n16CutShortVersion no retry is possible, since a received version lies between 0 and
    // 255.
    if ((ps->psDbTable->bVersionDiffers(ps->hDb, un8Version) != TRUE && !bRetry) ||
        ps->psServices->bBeginTextUpdate(ps->hService, un8Version) != TRUE)
    {
        return false;
    }
    uint32_t un32Stored = 0;
    // The count field holds one less than the number of texts, so 0 means one text and 63 means
    // 64.
    for (uint32_t i = 0; i <= un32Count; ++i)
    {
        uint32_t un32Code = 0;
        if (!FUEL_READ_bField(hAu, kTextCodeBits, &un32Code))
        {
            break;
        }
        int32_t n32Codes = 0;
        FUEL_TEXT_ENTRY_STRUCT sText = {};
        sText.un8Id = static_cast<uint8_t>(un32Code);
        sText.hText = BAUDOT_hReadString(nullptr, hAu, BAUDOT_MODE_TERMINATED, 1, 1, 0, &n32Codes);
        if (sText.hText == nullptr)
        {
            break;
        }
        const bool bStored = ps->psServices->bStoreText(ps->hService, &sText) == TRUE;
        // The string belongs to this loop and is destroyed whether or not it was stored.
        STRING_vDestroy(sText.hText);
        if (!bStored)
        {
            break;
        }
        ++un32Stored;
    }
    // Reached after a complete set and a broken one alike, so that each accepted bBeginTextUpdate
    // gets its end.
    ps->psServices->vEndTextUpdate(ps->hService, un8Version);
    // With a count field of 9, ten stored texts clear the mark. Seven stored texts leave the
    // version marked, and the next unit with that version is processed again. The mark is kept in
    // memory alone and starts at -1 with a new protocol object.
    ps->n16CutShortVersion = un32Stored == un32Count + 1 ? -1 : static_cast<int16_t>(un8Version);
    return true;
}

// ---- reference update ----

void vFreeTexts(FUEL_STATION_RECORD_STRUCT* psRecord)
{
    for (STRING_OBJECT* phText :
         {&psRecord->hBrand, &psRecord->hName, &psRecord->hAddress, &psRecord->hCity, &psRecord->hZip})
    {
        STRING_vDestroy(*phText);
        *phText = nullptr;
    }
}

// The fields of an insert or update record. *pun32Version: the extension's version, or -1.
bool bReadStationFields(FUEL1_UPDATE_STRUCT* psUpdate, OSAL_BUFFER_OBJECT hBuf,
                        FUEL_READ_POSITION_STRUCT* psPos, FUEL_STATION_RECORD_STRUCT* psRecord,
                        uint8_t* pbAmenities, int32_t* pn32Version)
{
    // The fields have no tags, so they must be read in exactly this order; skipping or swapping
    // one would shift all that follow. On failure the record may already hold some texts, which
    // the caller frees.
    if (!FUEL_READ_bPosition(hBuf, psUpdate->un16Region, psPos, psRecord))
    {
        return false;
    }
    bool bPresent = false;
    uint32_t un32Value = 0;
    if (!FUEL_READ_bOptionalField(hBuf, kBrandCodeBits, &bPresent, &un32Value))
    {
        return false;
    }
    // A code for which the list holds no text leaves hBrand null and is not an error.
    if (bPresent && psUpdate->pahBrands[un32Value] != nullptr)
    {
        // The record's texts are freed by the station change; the list keeps its own.
        psRecord->hBrand = STRING_hDuplicate(psUpdate->pahBrands[un32Value]);
        if (psRecord->hBrand == nullptr)
        {
            return false;
        }
    }
    if (!FUEL_READ_bOptionalText(hBuf, &psRecord->hName) ||
        !FUEL_READ_bOptionalText(hBuf, &psRecord->hAddress) ||
        !FUEL_READ_bOptionalText(hBuf, &psRecord->hCity) ||
        !FUEL_READ_bOptionalField(hBuf, kStateBits, &bPresent, &un32Value))
    {
        return false;
    }
    psRecord->n16State = bPresent ? static_cast<int16_t>(un32Value) : FUEL_STATE_NONE;
    uint32_t un32Present = 0;
    if (!FUEL_READ_bField(hBuf, kFlagBits, &un32Present))
    {
        return false;
    }
    if (un32Present == 1)
    {
        uint32_t un32Kind = 0;
        if (!FUEL_READ_bField(hBuf, kFlagBits, &un32Kind))
        {
            return false;
        }
        if (un32Kind == 0)
        {
            if (!FUEL_READ_bField(hBuf, kZipNumberBits, &un32Value))
            {
                return false;
            }
            // Seventeen bits reach 131071, so the remainder keeps the number to five digits;
            // leading zeros are restored, and 2134 becomes "02134". The buffer has room for the
            // digits and the terminator.
            char acZip[kZipRoom];
            (void)snprintf(acZip, sizeof(acZip), kZipFormat, static_cast<unsigned>(un32Value % 100000));
            psRecord->hZip = STRING_hCreate(acZip, 0);
            if (psRecord->hZip == nullptr)
            {
                return false;
            }
        }
        else
        {
            int32_t n32Codes = 0;
            psRecord->hZip = BAUDOT_hReadString(nullptr, hBuf, BAUDOT_MODE_TERMINATED, 1, 1, 0, &n32Codes);
            // A null string counts as a failure only if no code was read. If codes were read, the
            // ZIP stays null and decoding goes on.
            if (psRecord->hZip == nullptr && n32Codes == 0)
            {
                return false;
            }
        }
    }
    if (!FUEL_READ_bField(hBuf, kFlagBits, &un32Present))
    {
        return false;
    }
    if (un32Present == 1)
    {
        uint32_t un32Area = 0;
        uint32_t un32Exchange = 0;
        uint32_t un32Line = 0;
        if (!FUEL_READ_bField(hBuf, kPhoneAreaBits, &un32Area) ||
            !FUEL_READ_bField(hBuf, kPhoneExchangeBits, &un32Exchange) ||
            !FUEL_READ_bField(hBuf, kPhoneLineBits, &un32Line))
        {
            return false;
        }
        psRecord->un64Phone = (uint64_t{un32Area} * 1000 + un32Exchange) * 10000 + un32Line;
    }
    bool bGroup = false;
    uint32_t un32Group = 0;
    if (!FUEL_READ_bOptionalField(hBuf, kAmenityGroupBits, &bGroup, &un32Group))
    {
        return false;
    }
    // The first group fills bits 0 to 15 and the second bits 16 to 31: 0x0005 and 0x0001 give
    // 0x00010005. The separate flag is needed because a group that was sent with value 0 differs
    // from no group at all.
    psRecord->un32Amenities = bGroup ? un32Group : 0;
    *pbAmenities = bGroup ? 1 : 0;
    if (!FUEL_READ_bOptionalField(hBuf, kAmenityGroupBits, &bGroup, &un32Group))
    {
        return false;
    }
    if (bGroup)
    {
        psRecord->un32Amenities |= un32Group << kAmenityGroupShift;
        *pbAmenities = 1;
    }
    *pn32Version = -1;
    if (!FUEL_READ_bField(hBuf, kFlagBits, &un32Present))
    {
        return false;
    }
    if (un32Present == 1)
    {
        uint32_t un32Bytes = 0;
        if (!FUEL_READ_bField(hBuf, kExtensionBytesBits, &un32Bytes))
        {
            return false;
        }
        // With 3 bytes there are 24 bits: 7 are read as the version and the other 17 skipped. The
        // version is part of the announced length, so it has to be subtracted or the next record
        // would start 7 bits late.
        size_t tSkip = size_t{un32Bytes} * 8;
        if (tSkip > kExtensionVersionMinBits)
        {
            uint32_t un32Version = 0;
            if (!FUEL_READ_bField(hBuf, kExtensionVersionBits, &un32Version))
            {
                return false;
            }
            *pn32Version = static_cast<int32_t>(un32Version);
            tSkip -= kExtensionVersionBits;
        }
        if (!FUEL_READ_bSkip(hBuf, tSkip))
        {
            return false;
        }
    }
    return true;
}

// One region of the file; bWrite: it is applied, not only read past.
bool bRegion(FUEL1_UPDATE_STRUCT* psUpdate, OSAL_FILE_OBJECT hFile, bool bWrite)
{
    OSAL_BUFFER_OBJECT hBuf = psUpdate->hBuffer;
    // The field readers see the buffer and not the file, so it is topped up before the region
    // header and again before each record.
    FUEL_UPDATE_vRefill(psUpdate, hFile, kRefillBytes);
    uint32_t un32Region = 0;
    uint32_t un32Width = 0;
    if (!FUEL_READ_bField(hBuf, kRegionBits, &un32Region) ||
        !FUEL_READ_bField(hBuf, kStationWidthBits, &un32Width))
    {
        return false;
    }
    psUpdate->un16Region = static_cast<uint16_t>(un32Region);
    // The region must exist in the copy before its stations are written. When the region is only
    // read past, the database is not touched.
    if (bWrite && psUpdate->psDbTable->bEnsureRegion(psUpdate->hSql, psUpdate->pacSql, psUpdate->tSqlSize,
                                                     static_cast<int16_t>(un32Region)) != TRUE)
    {
        return false;
    }
    // The position state is passed from station to station and starts afresh with each region, so
    // nothing of it crosses a region boundary.
    FUEL_READ_POSITION_STRUCT sPos = {0, 0, 0, FUEL_COORDINATE_NONE, FUEL_COORDINATE_NONE};
    FUEL_STATION_RECORD_STRUCT sRecord = {};
    sRecord.n32Lat = FUEL_COORDINATE_NONE;
    sRecord.n32Lon = FUEL_COORDINATE_NONE;
    for (;;)
    {
        FUEL_UPDATE_vRefill(psUpdate, hFile, kRefillBytes);
        uint32_t un32Operation = 0;
        uint32_t un32Id = 0;
        if (!FUEL_READ_bField(hBuf, kOperationBits, &un32Operation))
        {
            return false;
        }
        // The end code has no station id after it, so it must be recognised before the id is read.
        if (un32Operation == kOpEnd)
        {
            break;
        }
        // The width field is one less than the number of id bits: 0 means 1 bit, 15 means 16 bits.
        if (!FUEL_READ_bField(hBuf, un32Width + 1, &un32Id))
        {
            return false;
        }
        // The coordinates of the previous record survive the reset, while everything else returns
        // to its defaults. The reset overwrites the text handles, so by now the previous record's
        // texts must have been freed, by vFreeTexts or by bUpdateStation.
        const int32_t n32PrevLat = sRecord.n32Lat;
        const int32_t n32PrevLon = sRecord.n32Lon;
        sRecord = FUEL_STATION_RECORD_STRUCT{};
        sRecord.n16Region = static_cast<int16_t>(un32Region);
        sRecord.un32StationId = un32Id;
        sRecord.n32Lat = n32PrevLat;
        sRecord.n32Lon = n32PrevLon;
        sRecord.n16State = FUEL_STATE_NONE;
        sRecord.un16LogoId = FUEL_LOGO_NONE;
        uint8_t bAmenities = 0;
        int32_t n32Version = -1;
        uint8_t un8Operation = FUEL_STATION_DELETE;
        // A delete record consists of operation and id alone. Operation 2 is an update, and the
        // remaining code, 1, is an insert.
        if (un32Operation != kOpDelete)
        {
            if (!bReadStationFields(psUpdate, hBuf, &sPos, &sRecord, &bAmenities, &n32Version))
            {
                vFreeTexts(&sRecord);
                return false;
            }
            un8Operation = un32Operation == kOpUpdate ? FUEL_STATION_UPDATE : FUEL_STATION_INSERT;
        }
        // A record without an extension version applies whatever the reference version is, and
        // that includes deletes. One with a version applies only if it is newer: with reference
        // version 12, a record marked 12 is skipped.
        const bool bNewer =
            n32Version < 0 ||
            KRA_eCompareVersions(FUEL1_VERSION_WIDTH, static_cast<uint32_t>(n32Version),
                                 psUpdate->un16RefVersion, nullptr) == KRA_VERSION_FIRST_GREATER;
        // The record had to be decoded even so, because nothing in the region gives its length and
        // the next record starts where this one ends.
        if (!bWrite || !bNewer)
        {
            vFreeTexts(&sRecord);
            continue;
        }
        // Buffer and size go by address, so the database layer can replace them; later statements
        // must take both from psUpdate again and not from a saved copy.
        if (psUpdate->psDbTable->bUpdateStation(psUpdate->hSql, &psUpdate->pacSql, &psUpdate->tSqlSize,
                                                &sRecord, un8Operation, bAmenities) != TRUE)
        {
            return false;
        }
    }
    // The transaction is ended once the end code has been read. A region that is only read past
    // succeeds without any database call.
    return !bWrite || psUpdate->psDbTable->bEndRefTransaction(psUpdate->hSql) == TRUE;
}

// Whether the other copy was left unfinished by an earlier attempt.
bool bUnfinished(const char* pacPath)
{
    SQL_OBJECT hSql = SQL_hOpen(pacPath, SQL_OPEN_READ_ONLY | SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
    // A copy that cannot be opened counts as not unfinished, which makes eStart begin from
    // scratch.
    if (hSql == nullptr)
    {
        return false;
    }
    const bool bOk = FUEL_DB_bRefUnfinished(hSql) == TRUE;
    SQL_vClose(hSql);
    return bOk;
}

// Fills the brand table that the station records index. The count field is one less than the
// number of brands, and a code that occurs twice makes the whole file fail.
bool bReadBrands(FUEL1_UPDATE_STRUCT* psUpdate)
{
    OSAL_BUFFER_OBJECT hBuf = psUpdate->hBuffer;
    uint32_t un32Count = 0;
    if (!FUEL_READ_bField(hBuf, kBrandCountBits, &un32Count))
    {
        return false;
    }
    bool abSeen[FUEL1_BRAND_CODES] = {};
    for (uint32_t i = 0; i <= un32Count; ++i)
    {
        uint32_t un32Code = 0;
        int32_t n32Codes = 0;
        if (!FUEL_READ_bField(hBuf, kBrandCodeBits, &un32Code) || abSeen[un32Code])
        {
            return false;
        }
        abSeen[un32Code] = true;
        STRING_OBJECT hText = BAUDOT_hReadString(nullptr, hBuf, BAUDOT_MODE_TERMINATED, 1, 1, 0, &n32Codes);
        // As with the ZIP, a null text after at least one code is accepted, and the brand's entry
        // then becomes null.
        if (hText == nullptr && n32Codes == 0)
        {
            return false;
        }
        // Code 0 already has the text set by eStart, so an entry may have to be released before it
        // is replaced.
        STRING_vDestroy(psUpdate->pahBrands[un32Code]);
        psUpdate->pahBrands[un32Code] = hText;
    }
    return true;
}

// First step of a reference update: prepares buffers and paths, readies the copy not in use and
// reads the file up to its first region. The result MORE means that the regions are still to be
// done, which bRegion does one at a time. The copy in use serves only as the source.
uint32_t eStart(FUEL1_UPDATE_STRUCT* psUpdate, RFDINT_CLIENT_OBJECT hClient, OSAL_FILE_OBJECT hFile,
                uint32_t un32Progress)
{
    // Clears what an earlier attempt left, including one that stopped halfway, before new
    // resources are stored in the same fields.
    FUEL1_vFreeUpdate(psUpdate);
    if (hClient != nullptr)
    {
        psUpdate->hClient = hClient;
    }
    psUpdate->un32Progress = un32Progress;
    psUpdate->pacSql =
        static_cast<char*>(OSAL_pvMemoryAllocate(FUEL1_SQL_BUFFER_NAME, FUEL1_SQL_BUFFER_BYTES, TRUE));
    psUpdate->tSqlSize = psUpdate->pacSql != nullptr ? FUEL1_SQL_BUFFER_BYTES : 0;
    psUpdate->pahBrands = static_cast<STRING_OBJECT*>(
        OSAL_pvMemoryAllocate(FUEL1_BRANDS_NAME, sizeof(STRING_OBJECT) * FUEL1_BRAND_CODES, TRUE));
    STRING_OBJECT hInUse = nullptr;
    // The pieces are checked in one chain, so the first missing one stops the rest. Whatever was
    // obtained stays in psUpdate and is released by the next start or by FUEL1_vFreeUpdate.
    if (hFile == nullptr || psUpdate->pacSql == nullptr || psUpdate->pahBrands == nullptr ||
        (psUpdate->pahBrands[0] = STRING_hCreate(FUEL1_BRAND_UNKNOWN, 0)) == nullptr ||
        DATA_bCreateFileBuffer(&psUpdate->hPool, &psUpdate->hBuffer, FUEL1_FILE_BLOCK_BYTES) != TRUE ||
        psUpdate->psDbTable->bRefPaths(psUpdate->hDb, &hInUse, &psUpdate->hPath) != TRUE)
    {
        return RFDINT_UPDATE_RESULT_FAILED;
    }
    // Borrowed from hPath, so it is valid only while psUpdate keeps that string.
    const char* pacOther = STRING_pacCStr(psUpdate->hPath);
    // A resume needs the unfinished copy it left; without one the file is applied from the start.
    if (psUpdate->un32Progress > 0 && !bUnfinished(pacOther))
    {
        psUpdate->un32Progress = 0;
        (void)DATASERVICES_psRfd()->bSetProgressIndex(psUpdate->hClient, 0);
    }
    // A fresh start overwrites the other copy with the one in use. A resume must not do so,
    // because it would lose the regions already applied.
    const bool bCopied =
        psUpdate->un32Progress > 0 || DATABASEUTILITY_bCopyDatabase(pacOther, STRING_pacCStr(hInUse)) == TRUE;
    STRING_vDestroy(hInUse);
    if (!bCopied)
    {
        return FUEL_UPDATE_eFail(psUpdate);
    }
    psUpdate->hSql = SQL_hOpen(pacOther, SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
    // On a fresh start the copy is marked before any region is written. If the update is then
    // interrupted, bUnfinished finds the mark and the next start can resume.
    if (psUpdate->hSql == nullptr ||
        (psUpdate->un32Progress == 0 &&
         psUpdate->psDbTable->bInvalidateRef(psUpdate->hSql, psUpdate->pacSql, psUpdate->tSqlSize) != TRUE))
    {
        return FUEL_UPDATE_eFail(psUpdate);
    }
    // Brands and region count are read on a resume too: they stand in front of the regions, and
    // the stations still to come refer to the brands.
    FUEL_UPDATE_vRefill(psUpdate, hFile, kRefillBytes);
    uint32_t un32Regions = 0;
    if (!bReadBrands(psUpdate) || !FUEL_READ_bField(psUpdate->hBuffer, kRegionCountBits, &un32Regions) ||
        un32Regions == 0)
    {
        return FUEL_UPDATE_eFail(psUpdate);
    }
    // Unlike the brand count, this number is taken as it stands, without adding one, and 0 has
    // been refused above.
    psUpdate->un16Regions = static_cast<uint16_t>(un32Regions);
    return RFDINT_UPDATE_RESULT_MORE;
}

// ---- regions of interest ----

struct RegionWalk
{
    const FUEL1_STRUCT* ps; // the protocol object
    void* pvContext;        // the manager's context, unchanged
};

// Adapts the grid walk's callback to the manager's, which also needs the service and the caller's
// context; RegionWalk carries both through the single pointer.
BOOLEAN bAddRegion(uint16_t un16Region, void* pvWalk)
{
    const auto* psWalk = static_cast<const RegionWalk*>(pvWalk);
    return psWalk->ps->psServices->bAddRegionOfInterest(psWalk->ps->hService,
                                                        static_cast<int16_t>(un16Region), psWalk->pvContext);
}

} // namespace

// =============================================================================================
// The table's functions
// =============================================================================================

FUEL_PROTOCOL_OBJECT FUEL1_hCreate(DATA_SERVICE_OBJECT hService, KRA_OBJECT hManager, FUEL_DB_OBJECT hDb)
{
    if (KRAO_bValid(hManager) != TRUE)
    {
        return nullptr;
    }
    auto* ps = static_cast<FUEL1_STRUCT*>(KRAO_hCreate(FUEL1_OBJECT_NAME, sizeof(FUEL1_STRUCT), hManager, 0));
    if (ps == nullptr)
    {
        return nullptr;
    }
    // Set before anything can fail, because FUEL1_vDestroy ignores an object without the magic and
    // would then leave it behind.
    ps->un32Magic = kMagic;
    ps->hService = hService;
    ps->hDb = hDb;
    ps->n16CutShortVersion = -1;
    ps->psServices = &FUEL_MGR.sServices;
    ps->psDbTable = &FUEL_DB;
    if (OSAL_eCrcCreate(&ps->hCrc, OSAL_CRC_TYPE_ISO3309_CRC32) != OSAL_SUCCESS)
    {
        // A null handle makes FUEL1_vDestroy skip the CRC deletion on this path.
        ps->hCrc = nullptr;
        FUEL1_vDestroy(ps);
        return nullptr;
    }
    return ps;
}

// Releases everything the object owns. The service and database handles were handed in by the
// creator and are left alone.
void FUEL1_vDestroy(FUEL_PROTOCOL_OBJECT hProtocol)
{
    FUEL1_STRUCT* ps = psProtocolOf(hProtocol);
    if (ps == nullptr)
    {
        return;
    }
    // The client goes first because it was created with psUpdate as its callback argument; the
    // update must outlive it.
    if (ps->hClient != nullptr)
    {
        DATASERVICES_psRfd()->vDestroyClient(ps->hClient);
        ps->hClient = nullptr;
    }
    if (ps->psUpdate != nullptr)
    {
        FUEL1_vFreeUpdate(ps->psUpdate);
        KRAO_vDestroy(ps->psUpdate);
    }
    if (ps->hCrc != nullptr)
    {
        (void)OSAL_eCrcDelete(ps->hCrc);
    }
    OSAL_vMemoryFree(ps->psPrices);
    // Clearing the magic before the memory is given back keeps a stale handle from passing
    // psProtocolOf on leftover contents.
    ps->un32Magic = 0;
    KRAO_vDestroy(ps);
}

// Two transitions matter: from enabled to 2 starts a product, and from 1, 2 or 3 to disabled stops
// it. Other changes of the two known products do nothing and return TRUE; an unknown product
// returns FALSE.
BOOLEAN FUEL1_bProductState(FUEL_PROTOCOL_OBJECT hProtocol, const DATA_PRODUCT_EVENT_STRUCT* psProduct)
{
    FUEL1_STRUCT* ps = psProtocolOf(hProtocol);
    if (ps == nullptr || psProduct == nullptr)
    {
        return FALSE;
    }
    const bool bActivated = psProduct->un32Old == DATA_PRODUCT_ENABLED && psProduct->un32New == 2;
    const bool bDisabled =
        psProduct->un32Old >= 1 && psProduct->un32Old <= 3 && psProduct->un32New == DATA_PRODUCT_DISABLED;
    if (psProduct->un32ProductId == FUEL1_PRODUCT_REFERENCE)
    {
        // A repeated activation keeps the existing update and client.
        if (bActivated && ps->psUpdate == nullptr)
        {
            ps->psUpdate = static_cast<FUEL1_UPDATE_STRUCT*>(
                KRAO_hCreate(FUEL1_UPDATE_NAME, sizeof(FUEL1_UPDATE_STRUCT), ps, 0));
            if (ps->psUpdate == nullptr)
            {
                return FALSE;
            }
            ps->psUpdate->hDb = ps->hDb;
            ps->psUpdate->psDbTable = ps->psDbTable;
            // Taken once at activation. The file-delivery client is created with it, and bRegion
            // compares the versions of single records against it.
            ps->psUpdate->un16RefVersion = ps->psDbTable->un8RefVersion(ps->hDb);
            ps->hClient = DATASERVICES_psRfd()->hCreateClient(
                FUEL1_RFD_CLIENT_INDEX, ps->psUpdate->un16RefVersion, FUEL1_VERSION_WIDTH,
                FUEL1_eReferenceUpdate, nullptr, ps->psUpdate);
            if (ps->hClient == nullptr)
            {
                // Undone completely, so that a later activation finds psUpdate null and can try
                // again.
                KRAO_vDestroy(ps->psUpdate);
                ps->psUpdate = nullptr;
                return FALSE;
            }
            ps->psUpdate->hClient = ps->hClient;
        }
        else if (bDisabled)
        {
            if (ps->hClient != nullptr)
            {
                DATASERVICES_psRfd()->vDestroyClient(ps->hClient);
                ps->hClient = nullptr;
            }
            if (ps->psUpdate != nullptr)
            {
                FUEL1_vFreeUpdate(ps->psUpdate);
                KRAO_vDestroy(ps->psUpdate);
                ps->psUpdate = nullptr;
            }
        }
        return TRUE;
    }
    if (psProduct->un32ProductId == FUEL1_PRODUCT_PRICES)
    {
        if (bActivated)
        {
            ps->bPriceEnabled = 1;
        }
        else if (bDisabled)
        {
            ps->bPriceEnabled = 0;
            OSAL_vMemoryFree(ps->psPrices);
            ps->psPrices = nullptr;
            // Pointer and capacity must be reset together; with the old capacity left in place,
            // bPriceMemory would report room that is gone.
            ps->un32PriceCapacity = 0;
        }
        return TRUE;
    }
    return FALSE;
}

BOOLEAN FUEL1_bProductDsi(uint32_t un32ProductId, uint32_t, DATA_DSI_INFO_STRUCT* psDsi)
{
    if ((un32ProductId != FUEL1_PRODUCT_PRICES && un32ProductId != FUEL1_PRODUCT_REFERENCE) ||
        psDsi == nullptr)
    {
        return FALSE;
    }
    // Both products arrive on the same DSI, so the unit type inside the payload, not the DSI,
    // tells prices from reference data.
    psDsi->un16Dsi = FUEL1_DSI;
    psDsi->un32AuBufferSize = FUEL1_AU_BUFFER_BYTES;
    psDsi->bAllDmis = 1;
    return TRUE;
}

uint32_t FUEL1_eProductStateMap(DATA_SERVICE_OBJECT, uint32_t un32ProductId, uint16_t, uint32_t un32DsiState,
                                const uint16_t*, uint8_t)
{
    // An index outside the tables and an unknown product both give the unknown state.
    if (un32DsiState >= sizeof(kPriceStates) / sizeof(kPriceStates[0]))
    {
        return kStateUnknown;
    }
    if (un32ProductId == FUEL1_PRODUCT_PRICES)
    {
        return kPriceStates[un32DsiState];
    }
    return un32ProductId == FUEL1_PRODUCT_REFERENCE ? kReferenceStates[un32DsiState] : kStateUnknown;
}

// Sorts one unit to its handler. The cheap tests on DSI, version, type and region come first, so
// the CRC is calculated just for units that pass them. TRUE also covers units that are
// deliberately ignored.
BOOLEAN FUEL1_bProcessAccessUnit(FUEL_PROTOCOL_OBJECT hProtocol, OSAL_BUFFER_OBJECT* phPayload)
{
    FUEL1_STRUCT* ps = psProtocolOf(hProtocol);
    if (ps == nullptr || phPayload == nullptr || *phPayload == nullptr)
    {
        return FALSE;
    }
    OSAL_BUFFER_OBJECT hAu = *phPayload;
    uint8_t aun8Dsi[kDsiBytes] = {};
    // The DSI is stored low byte first, so bytes 0x23 0x01 would mean 0x0123. Reading it removes
    // it from the buffer, which puts the protocol version at bit 0 for the peeks below.
    if (OSAL_tBufferReadHead(hAu, aun8Dsi, kDsiBytes, FALSE) != kDsiBytes ||
        (aun8Dsi[0] | aun8Dsi[1] << 8) != FUEL1_DSI)
    {
        return FALSE;
    }
    uint32_t un32Version = 0;
    uint32_t un32Type = 0;
    if (OSAL_bBufferPeekBitsToUN32(hAu, &un32Version, kVersionBits, 0) != TRUE ||
        OSAL_bBufferPeekBitsToUN32(hAu, &un32Type, kTypeBits, kVersionBits) != TRUE ||
        un32Version != kProtocolVersion)
    {
        return FALSE;
    }
    if (un32Type == kTypePrices)
    {
        uint32_t un32TextVersion = 0;
        uint32_t un32Region = 0;
        // Looks ahead at text version and region so that the manager can turn down an unwanted
        // region before the CRC is worked out.
        if (OSAL_bBufferPeekBitsToUN32(hAu, &un32TextVersion, kTextVersionBits, kHeaderBits) != TRUE ||
            OSAL_bBufferPeekBitsToUN32(hAu, &un32Region, kRegionBits, kHeaderBits + kTextVersionBits) !=
                TRUE ||
            ps->psServices->bSelectRegion(ps->hService, static_cast<int16_t>(un32Region),
                                          static_cast<uint8_t>(un32TextVersion)) != TRUE)
        {
            return FALSE;
        }
    }
    // The CRC is kept in un32Crc because bPriceCarousel later hands it to bCheckPriceHash.
    if (DSUTIL_bCheckAuCrc(ps->hCrc, hAu, &ps->un32Crc) != TRUE)
    {
        return FALSE;
    }
    // These units are passed on with the CRC still attached; it is stripped only for the carousels
    // decoded here.
    if (un32Type == kTypeDeliveryA || un32Type == kTypeDeliveryB)
    {
        // The file-delivery interface owns the unit from here, whether it queues it or not.
        *phPayload = nullptr;
        return DATASERVICES_psRfd()->bPutPayload(ps->hClient, hAu);
    }
    // Types 4 to 7 are accepted and ignored once their CRC has matched.
    if (un32Type != kTypePrices && un32Type != kTypeTexts)
    {
        return TRUE;
    }
    // The version and type were only peeked at, so their 7 bits are skipped here and the carousel
    // functions start at the text version.
    if (DSUTIL_bStripCrc(hAu) != TRUE || !FUEL_READ_bSkip(hAu, kHeaderBits))
    {
        return FALSE;
    }
    return (un32Type == kTypePrices ? bPriceCarousel(ps, hAu) : bTextCarousel(ps, hAu)) ? TRUE : FALSE;
}

BOOLEAN FUEL1_bRegionsOfInterest(FUEL_PROTOCOL_OBJECT hProtocol, LOCATION_OBJECT hLocation, void* pvContext)
{
    FUEL1_STRUCT* ps = psProtocolOf(hProtocol);
    if (ps == nullptr || hLocation == nullptr)
    {
        return FALSE;
    }
    // The walk context lives on the stack and is valid just for the duration of the call below.
    RegionWalk sWalk = {ps, pvContext};
    return FUEL_GRID_bWalkRegions(hLocation, bAddRegion, &sWalk);
}

KRA_RETURN_CODE_ENUM FUEL1_eDecodeAmenities(uint32_t un32Capacity, FUEL_AMENITY_STRUCT* pasAmenities,
                                            uint32_t un32Amenities)
{
    return FUEL_GRID_eDecodeAmenities(kAmenities, sizeof(kAmenities) / sizeof(kAmenities[0]), un32Capacity,
                                      pasAmenities, un32Amenities);
}

// Replaces the manager or database table; a null argument leaves that table as it is. An update
// object takes its database table at activation, so a change made after that does not reach a
// reference update already set up.
void FUEL1_vSetTables(FUEL_PROTOCOL_OBJECT hProtocol, const FUEL_MANAGER_SERVICES_STRUCT* psServices,
                      const FUEL_DB_INTERFACE_STRUCT* psDbTable)
{
    FUEL1_STRUCT* ps = psProtocolOf(hProtocol);
    if (ps != nullptr && psServices != nullptr)
    {
        ps->psServices = psServices;
    }
    if (ps != nullptr && psDbTable != nullptr)
    {
        ps->psDbTable = psDbTable;
    }
}

void FUEL1_vFreeUpdate(FUEL1_UPDATE_STRUCT* psUpdate)
{
    FUEL_UPDATE_vFree(psUpdate, FUEL1_BRAND_CODES);
}

// Called by the file-delivery client with the update object as pvArg. The shared step function
// drives the sequence and calls back into eStart to prepare the update and bRegion for each
// region.
uint32_t FUEL1_eReferenceUpdate(RFDINT_CLIENT_OBJECT hClient, uint32_t eState, OSAL_FILE_OBJECT hFile,
                                uint16_t un16FileVersion, uint32_t un32ProgressIndex, void* pvArg)
{
    return FUEL_UPDATE_eStep<FUEL1_UPDATE_STRUCT>(pvArg, hClient, eState, hFile, un16FileVersion,
                                                  un32ProgressIndex, FUEL1_BRAND_CODES, eStart, bRegion);
}

// The initialisers are matched by position, so their order must follow the members of
// FUEL_PROTOCOL_INTERFACE_STRUCT.
const FUEL_PROTOCOL_INTERFACE_STRUCT FUEL1 = {0x10000,
                                              FUEL1_VERSION_WIDTH,
                                              kProducts,
                                              sizeof(kProducts) / sizeof(kProducts[0]),
                                              FUEL1_hCreate,
                                              FUEL1_vDestroy,
                                              FUEL1_bProductState,
                                              FUEL1_bProductDsi,
                                              FUEL1_eProductStateMap,
                                              FUEL1_bProcessAccessUnit,
                                              FUEL1_bRegionsOfInterest,
                                              FUEL1_eDecodeAmenities};
