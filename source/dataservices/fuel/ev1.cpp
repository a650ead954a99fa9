// The EV-charging protocol handler (see ev1.h).
#include "dataservices/fuel/ev1.h"

#include <cstdio>
#include <cstring>

#include "core/kra.h"
#include "core/kra_object.h"
#include "core/kra_string.h"
#include "data/au.h"
#include "data/baudot.h"
#include "data/dbutil.h"
#include "data/dsm_service.h"
#include "dataservices/fuel/ev_db.h"
#include "dataservices/fuel/fuel_file_read.h"
#include "dataservices/fuel/fuel_grid.h"
#include "dataservices/fuel/fuel_mgr.h"
#include "dataservices/fuel/fuel_update.h"
#include "osal/osal_file.h"
#include "osal/osal_mem.h"

namespace
{

// EV1_hCreate writes this mark and EV1_vDestroy clears it. psProtocolOf compares it, so the entry
// points that go through that check turn away a handle to some other kind of object.
constexpr uint32_t kMagic = 0x45563031; // marks a live protocol object

// Access units.
constexpr uint32_t kDsiBytes = 2;        // the DSI the manager puts in front
// The header is 4 bits of version followed by 3 bits of type. Seven bits are thus skipped before a
// unit's own fields, and those do not start on a byte boundary.
constexpr uint32_t kVersionBits = 4;     // protocol version
constexpr uint32_t kProtocolVersion = 1; // the only one understood
constexpr uint32_t kTypeBits = 3;        // unit type
constexpr uint32_t kHeaderBits = kVersionBits + kTypeBits;
constexpr size_t kCrcBits = 32;
constexpr uint32_t kTypeLogo = 1;
constexpr uint32_t kTypeDeliveryA = 2; // file-delivery carousels
constexpr uint32_t kTypeDeliveryB = 3;
constexpr uint32_t kTypeAvailabilityA = 4;
constexpr uint32_t kTypeAvailabilityB = 5;
constexpr uint32_t kTypeChargerTable = 6;
constexpr uint32_t kFlagBits = 1; // presence and flag bits
constexpr uint32_t kRegionBits = 11;

// Availability units.
constexpr uint32_t kStampBits = 11;
constexpr uint32_t kTableNumberBits = 8;
// The three width fields hold the width less one. A 4-bit field therefore describes widths of 1 to
// 16 bits, and the 3-bit one 1 to 8 bits.
constexpr uint32_t kIdWidthBits = 4;
constexpr uint32_t kIndexWidthBits = 3;
constexpr uint32_t kValueWidthBits = 4;
constexpr uint32_t kExtensionLengthBits = 4;
constexpr uint32_t kEntryCountBits = 3;
constexpr uint32_t kStationExtensionBits = 7;
constexpr uint32_t kPrefixMaxZeros = 6; // "000000" is followed by an absolute id

// Logo units.
constexpr uint32_t kLogoVersionBits = 8;
constexpr uint32_t kLogoIdBits = 9;
constexpr uint32_t kLogoTypeBits = 2;
constexpr uint32_t kSegmentWidthBits = 4;

// Charger tables.
constexpr uint32_t kTableIndexWidthBits = 3;
constexpr uint32_t kTableCountBits = 6;
constexpr uint32_t kChargerCodeBits = 6;

// Update files.
constexpr uint32_t kTextCountBits = 6;
constexpr uint32_t kTextSpareBits = 8;
constexpr uint32_t kBrandCountBits = 8;
constexpr uint32_t kBrandCodeBits = 8;
constexpr uint32_t kRegionCountBits = 11;
constexpr uint32_t kStationWidthBits = 4;
constexpr uint32_t kOperationBits = 2;
constexpr uint32_t kOpDelete = 0;
constexpr uint32_t kOpUpdate = 2;
constexpr uint32_t kOpEnd = 3;
constexpr uint32_t kRecordVersionBits = 10;
constexpr uint32_t kStateBits = 7;
constexpr uint32_t kZipNumberBits = 17;
constexpr uint32_t kPhoneAreaBits = 10;
constexpr uint32_t kPhoneExchangeBits = 10;
constexpr uint32_t kPhoneLineBits = 14;
constexpr uint32_t kChargerCountBits = 3;
constexpr uint32_t kChargerNumberBits = 7;
constexpr uint32_t kAmenityGroupBits = 16;
constexpr uint32_t kAmenityGroupShift = 16;
constexpr uint32_t kExtensionBytesBits = 8;
constexpr size_t kRefillBytes = EV1_FILE_BLOCK_BYTES;
constexpr char kZipFormat[] = "%05u";
constexpr size_t kZipRoom = 8;
constexpr uint32_t kVersionDigits = 3; // of each version in a file-set name

constexpr DATA_PRODUCT_STRUCT kProducts[] = {
    {EV1_PRODUCT_LOGOS, 0}, {EV1_PRODUCT_REFERENCE, 0}, {EV1_PRODUCT_AVAILABILITY, 0}};

// New product states by DSI-reference state 0..5.
constexpr uint32_t kReferenceStates[] = {0, 3, 1, 2, 2, 4};
// Differs from the reference table only for DSI state 3, which gives 3 here and 2 there. Both
// tables need the same length, because EV1_eProductStateMap checks the index against the first one
// alone.
constexpr uint32_t kOtherStates[] = {0, 3, 1, 3, 2, 4};
constexpr uint32_t kStateUnknown = 1;

// Amenities: the 2-bit field, the values that write the entry and the value each gives.
struct AmenityLine
{
    uint8_t un8Field;    // field i: bits 2i and 2i + 1
    uint8_t un8ValueA;   // a field value that writes the entry
    uint8_t un8ValueB;   // the other one
    uint32_t un32Number; // amenity number
    uint32_t un32ForA;   // the entry's value for un8ValueA
    uint32_t un32ForB;   // and for un8ValueB
};
// One field may have two lines and so write two entries. Field 1 with value 1 gives amenity 13
// with value 0 and amenity 14 with value 1; field 3 with value 3 gives both 16 and 17. If all six
// fields match in full, eight entries are written, followed by the end mark.
constexpr AmenityLine kAmenities[] = {{0, 1, 2, 0, 0, 1},  {1, 1, 2, 13, 0, 0}, {1, 1, 2, 14, 1, 0},
                                      {2, 1, 2, 15, 0, 1}, {3, 1, 3, 16, 0, 1}, {3, 2, 3, 17, 0, 1},
                                      {4, 1, 2, 18, 0, 1}, {5, 1, 2, 19, 0, 1}};

EV1_STRUCT* psProtocolOf(FUEL_PROTOCOL_OBJECT hProtocol)
{
    auto* ps = static_cast<EV1_STRUCT*>(hProtocol);
    // The order matters: the mark is read only after the handle is known to be non-null and a
    // valid object.
    return ps != nullptr && KRAO_bValid(hProtocol) == TRUE && ps->un32Magic == kMagic ? ps : nullptr;
}

// ---- charger tables ----

int16_t n16CompareTables(void* pvA, void* pvB)
{
    // Tables are ordered by number alone. That is why psFindTable can search with a key that has
    // nothing else filled in.
    const uint8_t un8A = static_cast<const EV1_CHARGER_TABLE_STRUCT*>(pvA)->un8Number;
    const uint8_t un8B = static_cast<const EV1_CHARGER_TABLE_STRUCT*>(pvB)->un8Number;
    return un8A < un8B ? -1 : (un8A > un8B ? 1 : 0);
}

void vFreeTable(void* pvTable)
{
    auto* psTable = static_cast<EV1_CHARGER_TABLE_STRUCT*>(pvTable);
    if (psTable == nullptr)
    {
        return;
    }
    // The texts belong to the table, so they go before its memory. Availability records borrow
    // these same handles, which means that no record may be used after its table is freed.
    for (EV1_CHARGER_ENTRY_STRUCT& rEntry : psTable->asEntries)
    {
        STRING_vDestroy(rEntry.hText);
        STRING_vDestroy(rEntry.hSecondText);
    }
    OSAL_vLinkedListMemoryFree(psTable);
}

void vDeleteTables(EV1_STRUCT* ps)
{
    if (ps->hTables != nullptr)
    {
        (void)OSAL_eLinkedListRemoveAll(ps->hTables, vFreeTable);
        (void)OSAL_eLinkedListDelete(ps->hTables);
        // A null list is also the sign that availability is off: bChargerTable then ignores units
        // and psFindTable finds nothing.
        ps->hTables = nullptr;
    }
}

const EV1_CHARGER_TABLE_STRUCT* psFindTable(EV1_STRUCT* ps, uint8_t un8Number)
{
    if (ps->hTables == nullptr)
    {
        return nullptr;
    }
    // The key lives on the stack and is never added to the list; the compare function looks at its
    // number and at nothing else.
    EV1_CHARGER_TABLE_STRUCT sKey = {};
    sKey.un8Number = un8Number;
    ps->un8SearchKey = un8Number;
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    if (OSAL_eLinkedListSearch(ps->hTables, &hEntry, &sKey) != OSAL_SUCCESS)
    {
        return nullptr;
    }
    return static_cast<const EV1_CHARGER_TABLE_STRUCT*>(OSAL_pvLinkedListThis(hEntry));
}

// Reads one table and adds it to the list only when it is complete, so availability units never
// meet a half-read one. TRUE also covers units that are ignored: no list, a known number or a
// header cut short. FALSE means that memory, an entry or the list insertion failed.
bool bChargerTable(EV1_STRUCT* ps, OSAL_BUFFER_OBJECT hAu)
{
    uint32_t un32Number = 0;
    if (ps->hTables == nullptr || !FUEL_READ_bField(hAu, kTableNumberBits, &un32Number))
    {
        return true;
    }
    // Tables are never replaced: the first one of a number stays in use.
    if (psFindTable(ps, static_cast<uint8_t>(un32Number)) != nullptr)
    {
        return true;
    }
    auto* psTable = static_cast<EV1_CHARGER_TABLE_STRUCT*>(
        OSAL_pvLinkedListMemoryAllocate(EV1_TABLE_NAME, sizeof(EV1_CHARGER_TABLE_STRUCT), TRUE));
    if (psTable == nullptr)
    {
        return false;
    }
    psTable->un8Number = static_cast<uint8_t>(un32Number);
    uint32_t un32Width = 0;
    uint32_t un32Count = 0;
    if (!FUEL_READ_bField(hAu, kTableIndexWidthBits, &un32Width) ||
        !FUEL_READ_bField(hAu, kTableCountBits, &un32Count))
    {
        vFreeTable(psTable);
        return true;
    }
    // The count is stored less one, hence the "<=": a field of 0 means one entry, and the largest
    // 6-bit value, 63, means 64.
    for (uint32_t i = 0; i <= un32Count; ++i)
    {
        uint32_t un32Index = 0;
        uint32_t un32Code = 0;
        STRING_OBJECT hText = nullptr;
        STRING_OBJECT hSecond = nullptr;
        // The reads stop at the first failure, and text handles not reached stay null for the
        // clean-up below. The index can be up to 8 bits wide, so it is checked against the table
        // size before it selects a slot.
        const bool bOk = FUEL_READ_bField(hAu, un32Width + 1, &un32Index) && un32Index < EV1_TABLE_ENTRIES &&
                         FUEL_READ_bField(hAu, kChargerCodeBits, &un32Code) &&
                         FUEL_READ_bOptionalText(hAu, &hText) && FUEL_READ_bOptionalText(hAu, &hSecond);
        if (!bOk)
        {
            STRING_vDestroy(hText);
            STRING_vDestroy(hSecond);
            vFreeTable(psTable);
            return false;
        }
        EV1_CHARGER_ENTRY_STRUCT& rEntry = psTable->asEntries[un32Index];
        // An index may occur twice in one unit. The later entry wins, and the texts of the earlier
        // one are released here so that they are not lost.
        STRING_vDestroy(rEntry.hText);
        STRING_vDestroy(rEntry.hSecondText);
        rEntry.un8Code = static_cast<uint8_t>(un32Code);
        rEntry.hText = hText;
        rEntry.hSecondText = hSecond;
    }
    // From here the list holds the table, and vDeleteTables frees it. If the insertion fails it is
    // still ours and must be freed at once.
    if (OSAL_eLinkedListAdd(ps->hTables, &psTable->hEntry, psTable) != OSAL_SUCCESS)
    {
        vFreeTable(psTable);
        return false;
    }
    return true;
}

// ---- availability ----

// The id of the next station from its prefix code; FALSE when the unit ends inside it.
bool bNextStationId(OSAL_BUFFER_OBJECT hAu, uint32_t un32Width, uint32_t* pun32Id)
{
    // A run of zeros closed by a one moves the id forward by the zeros plus one. With the last id
    // 10, the bits "1" give 11, "001" gives 13 and "000001" gives 16.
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
    // Six zeros without a one were read, so the id follows in full and replaces the running one
    // instead of adding to it.
    return FUEL_READ_bField(hAu, un32Width, pun32Id);
}

// The stations of an availability unit until its end, a short read or a refusal.
void vAvailabilityStations(EV1_STRUCT* ps, OSAL_BUFFER_OBJECT hAu, const EV1_CHARGER_TABLE_STRUCT* psTable,
                           uint32_t un32Stamp)
{
    uint32_t un32W = 0;
    uint32_t un32T = 0;
    uint32_t un32V = 0;
    uint32_t un32Extension = 0;
    uint32_t un32Skip = 0;
    // The widths at the head of the unit apply to all its stations. The optional extension is
    // skipped in steps of two bits: a length field of 3 skips 2 * (3 + 1) = 8 bits.
    if (!FUEL_READ_bField(hAu, kIdWidthBits, &un32W) || !FUEL_READ_bField(hAu, kIndexWidthBits, &un32T) ||
        !FUEL_READ_bField(hAu, kValueWidthBits, &un32V) ||
        !FUEL_READ_bField(hAu, kFlagBits, &un32Extension) ||
        (un32Extension == 1 && (!FUEL_READ_bField(hAu, kExtensionLengthBits, &un32Skip) ||
                                !FUEL_READ_bSkip(hAu, 2 * (un32Skip + 1)))))
    {
        return;
    }
    // The fields hold the widths less one. They are raised only now, after the extension, and the
    // loop below relies on the real widths.
    ++un32W;
    ++un32T;
    ++un32V;
    // The running id starts at 0, so a first station coded as "1" has id 1. Station 0 can be
    // reached only through the absolute form.
    uint32_t un32Id = 0;
    for (;;)
    {
        uint32_t un32Present = 0;
        uint32_t un32Count = 0;
        // The unit carries no station count. The loop ends when a read fails, an index is out of
        // range or the service refuses a station, and stations already reported stay reported.
        if (!bNextStationId(hAu, un32W, &un32Id) || !FUEL_READ_bField(hAu, kFlagBits, &un32Present) ||
            (un32Present == 1 && !FUEL_READ_bField(hAu, kEntryCountBits, &un32Count)))
        {
            return;
        }
        // Without the presence bit a station has no entries. With it the 3-bit count is stored
        // less one, giving 1 to 8, so asRecords needs room for eight.
        const uint32_t un32Entries = un32Present == 1 ? un32Count + 1 : 0;
        for (uint32_t i = 0; i < un32Entries; ++i)
        {
            uint32_t un32Index = 0;
            uint32_t aun32Values[3] = {};
            uint32_t un32Third = 0;
            // The third value is optional and stays 0 when its flag is clear, because the array is
            // zeroed for each entry. An index outside the table ends the whole unit, not just this
            // entry.
            if (!FUEL_READ_bField(hAu, un32T, &un32Index) || un32Index >= EV1_TABLE_ENTRIES ||
                !FUEL_READ_bField(hAu, un32V, &aun32Values[0]) ||
                !FUEL_READ_bField(hAu, un32V, &aun32Values[1]) ||
                !FUEL_READ_bField(hAu, kFlagBits, &un32Third) ||
                (un32Third == 1 && !FUEL_READ_bField(hAu, un32V, &aun32Values[2])))
            {
                return;
            }
            const EV1_CHARGER_ENTRY_STRUCT& rEntry = psTable->asEntries[un32Index];
            FUEL_AVAILABILITY_RECORD_STRUCT& rRecord = ps->asRecords[i];
            rRecord.un8Type = rEntry.un8Code;
            rRecord.un32Value = ps->psDbTable->eType(rEntry.un8Code);
            // The handles are borrowed from the charger table without a new reference. The table
            // stays their owner and must outlive the service call below.
            rRecord.hText = rEntry.hText;
            rRecord.hSecondText = rEntry.hSecondText;
            for (uint32_t v = 0; v < 3; ++v)
            {
                rRecord.an16Values[v] = static_cast<int16_t>(aun32Values[v]);
            }
        }
        if (!FUEL_READ_bField(hAu, kFlagBits, &un32Extension) ||
            (un32Extension == 1 && (!FUEL_READ_bField(hAu, kStationExtensionBits, &un32Skip) ||
                                    !FUEL_READ_bSkip(hAu, un32Skip + 1))))
        {
            return;
        }
        // The service hears of a station only after all its fields, including the extension, were
        // read; one cut off by the end of the unit is not reported. A station with no entries is
        // still reported, with a null record pointer and a count of 0.
        if (ps->psServices->bUpdateStationAvailability(ps->hService, un32Stamp, un32Id,
                                                       un32Entries != 0 ? ps->asRecords : nullptr,
                                                       un32Entries) != TRUE)
        {
            return;
        }
    }
}

// Handles one region's unit after EV1_bProcessAccessUnit has selected the region and checked the
// CRC. Short, refused or unusable units count as handled, so the result is TRUE in each case.
bool bAvailability(EV1_STRUCT* ps, OSAL_BUFFER_OBJECT hAu)
{
    uint32_t un32Region = 0;
    uint32_t un32Stamp = 0;
    uint32_t un32Table = 0;
    if (!FUEL_READ_bField(hAu, kRegionBits, &un32Region) || !FUEL_READ_bField(hAu, kStampBits, &un32Stamp) ||
        !FUEL_READ_bField(hAu, kTableNumberBits, &un32Table))
    {
        return true;
    }
    ps->n16Region = static_cast<int16_t>(un32Region);
    // The service decides from the stamp, region and table number whether the stations are wanted.
    // When it declines, nothing more is read and vEndRegion is not called.
    if (ps->psServices->bCheckPriceHash(ps->hService, un32Stamp, ps->n16Region,
                                        static_cast<uint8_t>(un32Table)) != TRUE)
    {
        return true;
    }
    // The unit names the charger table that its entry indexes refer to. If that table has not
    // arrived, the stations cannot be decoded and are passed over.
    const EV1_CHARGER_TABLE_STRUCT* psTable = psFindTable(ps, static_cast<uint8_t>(un32Table));
    if (psTable != nullptr)
    {
        vAvailabilityStations(ps, hAu, psTable, un32Stamp);
    }
    // Once bCheckPriceHash has accepted the unit this call follows in all cases: with an unknown
    // table, and also when the station loop stopped early.
    ps->psServices->vEndRegion(ps->hService);
    return true;
}

// ---- logos ----

void vDropLogo(EV1_STRUCT* ps)
{
    if (ps->hLogoData != nullptr)
    {
        (void)OSAL_eBufferFree(ps->hLogoData);
        ps->hLogoData = nullptr;
    }
    // With -1 as the last segment, the next one expected is -1 + 1 = 0, the first of a logo.
    ps->n32LastSegment = -1;
    ps->un16SegmentsTaken = 0;
}

// Skips to the next byte boundary: the image data start there.
bool bAlign(OSAL_BUFFER_OBJECT hAu)
{
    // The bits still unread tell how far the boundary is: with 37 left, 37 % 8 = 5 are skipped and
    // 32 remain. This relies on the unit ending on a byte boundary.
    return FUEL_READ_bSkip(hAu, OSAL_tBufferGetSizeInBits(hAu) % 8);
}

// Collects the segments of one logo in order and hands the complete image to the service.
// Ownership of the payload is the point to watch: until *phPayload is cleared the caller keeps the
// unit, and after that each path must free it, keep it in hLogoData or pass it on.
BOOLEAN eLogo(EV1_STRUCT* ps, OSAL_BUFFER_OBJECT* phPayload)
{
    OSAL_BUFFER_OBJECT hAu = *phPayload;
    if (ps->bLogosEnabled == 0)
    {
        return TRUE;
    }
    uint32_t un32Version = 0;
    uint32_t un32Id = 0;
    uint32_t un32Type = 0;
    uint32_t un32Data = 0;
    uint32_t un32Flag = 0;
    uint32_t un32Segmented = 0;
    uint32_t un32Width = 0;
    // A logo without segment fields is treated as one segment, number 0 of 1, so that both forms
    // share the code below.
    uint32_t un32Count = 1;
    uint32_t un32Index = 0;
    // The segment count is stored as it is, unlike the width, which is stored less one. The index
    // must lie below it, which also rules out a count of 0. A malformed unit discards the segments
    // collected so far.
    if (!FUEL_READ_bField(hAu, kLogoVersionBits, &un32Version) ||
        !FUEL_READ_bField(hAu, kLogoIdBits, &un32Id) || !FUEL_READ_bField(hAu, kLogoTypeBits, &un32Type) ||
        !FUEL_READ_bField(hAu, kFlagBits, &un32Data) || !FUEL_READ_bField(hAu, kLogoVersionBits, &un32Flag) ||
        !FUEL_READ_bField(hAu, kFlagBits, &un32Segmented) ||
        (un32Segmented == 1 && (!FUEL_READ_bField(hAu, kSegmentWidthBits, &un32Width) ||
                                !FUEL_READ_bField(hAu, un32Width + 1, &un32Count) ||
                                !FUEL_READ_bField(hAu, un32Width + 1, &un32Index))) ||
        un32Index >= un32Count || (un32Data == 1 && !bAlign(hAu)))
    {
        vDropLogo(ps);
        return FALSE;
    }
    const EV1_LOGO_STRUCT sThis = {static_cast<uint16_t>(un32Id), un32Type, static_cast<uint8_t>(un32Version),
                                   static_cast<uint8_t>(un32Flag), un32Count};
    // A segment continues the collection only if logo, type, version, flag and count agree and its
    // number is the next one. A new segment 0 never is the next one, so it restarts the
    // collection; a repeated or missing segment drops it.
    if (ps->hLogoData != nullptr &&
        (sThis.un16LogoId != ps->sLogo.un16LogoId || sThis.eLogoType != ps->sLogo.eLogoType ||
         sThis.un8Version != ps->sLogo.un8Version || sThis.un8Flag != ps->sLogo.un8Flag ||
         sThis.un32Count != ps->sLogo.un32Count || static_cast<int32_t>(un32Index) != ps->n32LastSegment + 1))
    {
        vDropLogo(ps);
    }
    // Without a first segment there is nothing to append to, so the unit is ignored. It was not
    // taken over, and the caller keeps it.
    if (ps->hLogoData == nullptr && un32Index != 0)
    {
        return TRUE;
    }
    // The protocol owns the segment from here.
    *phPayload = nullptr;
    // The buffer of segment 0 itself becomes the collection, and later segments are appended to
    // it.
    if (un32Index == 0)
    {
        if (un32Count > EV1_MAX_LOGO_SEGMENTS)
        {
            ++ps->un32DroppedLogos;
            (void)OSAL_eBufferFree(hAu);
            return TRUE;
        }
        // A logo without data still needs a buffer, because a non-null hLogoData marks a
        // collection in progress. The rest of the unit is skipped so that the buffer is empty.
        if (un32Data == 0 && !FUEL_READ_bSkip(hAu, OSAL_tBufferGetSizeInBits(hAu)))
        {
            (void)OSAL_eBufferFree(hAu);
            return FALSE;
        }
        ps->sLogo = sThis;
        ps->hLogoData = hAu;
        ps->un16SegmentsTaken = 0;
    }
    else if (un32Data == 1)
    {
        // The segment's own buffer is no longer needed after the append, whether that worked or
        // not. A failed append leaves a gap in the image, so the whole collection goes.
        const bool bAppended = OSAL_eBufferAppend(ps->hLogoData, hAu) == OSAL_SUCCESS;
        (void)OSAL_eBufferFree(hAu);
        if (!bAppended)
        {
            vDropLogo(ps);
            return FALSE;
        }
        // The size is checked after each append. A logo that grows past the limit is counted and
        // dropped, and its remaining segments are then ignored because no collection is open.
        if (OSAL_tBufferGetSize(ps->hLogoData) > EV1_MAX_LOGO_BYTES)
        {
            ++ps->un32DroppedLogos;
            vDropLogo(ps);
            return TRUE;
        }
    }
    else
    {
        (void)OSAL_eBufferFree(hAu);
    }
    // A segment that carries no data is counted as well, so the numbering stays unbroken.
    ps->n32LastSegment = static_cast<int32_t>(un32Index);
    ++ps->un16SegmentsTaken;
    // With a count of 3, segments 0 and 1 return here and segment 2 goes on to the hand-over.
    if (ps->un16SegmentsTaken < ps->sLogo.un32Count)
    {
        return TRUE;
    }
    const FUEL_LOGO_RECORD_STRUCT sRecord = {ps->sLogo.un16LogoId, ps->sLogo.eLogoType, ps->sLogo.un8Version,
                                             ps->sLogo.un8Flag, 0};
    // The handle is taken out before vDropLogo runs; otherwise that call would free the data about
    // to be handed over. It then merely resets the counters for the next logo.
    OSAL_BUFFER_OBJECT hData = ps->hLogoData;
    ps->hLogoData = nullptr;
    vDropLogo(ps);
    // The manager frees the data in every case.
    return ps->psServices->bUpdateLogo(ps->hService, &sRecord, un32Data == 0 ? 1 : 0, hData);
}

// ---- reference update ----

// The record's own texts; the brand is the brand list's.
void vFreeTexts(FUEL_STATION_RECORD_STRUCT* psRecord)
{
    // Only the pointer is cleared, because several stations may share one brand text.
    psRecord->hBrand = nullptr;
    for (STRING_OBJECT* phText :
         {&psRecord->hInfo, &psRecord->hName, &psRecord->hAddress, &psRecord->hCity, &psRecord->hZip})
    {
        STRING_vDestroy(*phText);
        *phText = nullptr;
    }
}

// The code is missing, a text or a 17-bit number. A missing one is no error and leaves hZip as it
// was, null in a freshly cleared record.
bool bReadZip(OSAL_BUFFER_OBJECT hBuf, FUEL_STATION_RECORD_STRUCT* psRecord)
{
    uint32_t un32Present = 0;
    uint32_t un32Kind = 0;
    uint32_t un32Value = 0;
    if (!FUEL_READ_bField(hBuf, kFlagBits, &un32Present))
    {
        return false;
    }
    if (un32Present == 0)
    {
        return true;
    }
    if (!FUEL_READ_bField(hBuf, kFlagBits, &un32Kind))
    {
        return false;
    }
    if (un32Kind == 1)
    {
        int32_t n32Codes = 0;
        psRecord->hZip = BAUDOT_hReadString(nullptr, hBuf, BAUDOT_MODE_TERMINATED, 1, 1, 0, &n32Codes);
        // A null text is accepted if codes were read: the text was there but empty. Null with no
        // codes read is a failed read.
        return psRecord->hZip != nullptr || n32Codes > 0;
    }
    if (!FUEL_READ_bField(hBuf, kZipNumberBits, &un32Value))
    {
        return false;
    }
    // Seventeen bits reach 131071, so the remainder keeps the number to five digits. The format
    // restores leading zeros: 601 becomes "00601". Five digits and the terminator fit the room of
    // 8.
    char acZip[kZipRoom];
    (void)snprintf(acZip, sizeof(acZip), kZipFormat, static_cast<unsigned>(un32Value % 100000));
    psRecord->hZip = STRING_hCreate(acZip, 0);
    return psRecord->hZip != nullptr;
}

// The charger types and counts of a record; counts given with types must be as many.
bool bReadChargers(EV1_UPDATE_STRUCT* psUpdate, OSAL_BUFFER_OBJECT hBuf, FUEL_STATION_RECORD_STRUCT* psRecord)
{
    uint32_t un32Present = 0;
    uint32_t un32Count = 0;
    // The record points into the update object's one array, which the next record overwrites. A
    // record must therefore be used up before another is read.
    psRecord->pasTypes = psUpdate->asChargers;
    // Left-over types or counts of the station before would otherwise show up in a record that
    // gives just one of the two lists.
    for (FUEL_TYPE_ENTRY_STRUCT& rEntry : psUpdate->asChargers)
    {
        rEntry = FUEL_TYPE_ENTRY_STRUCT{};
    }
    if (!FUEL_READ_bField(hBuf, kFlagBits, &un32Present) ||
        (un32Present == 1 && !FUEL_READ_bField(hBuf, kChargerCountBits, &un32Count)))
    {
        return false;
    }
    if (un32Present == 1)
    {
        for (uint32_t i = 0; i <= un32Count; ++i)
        {
            uint32_t un32Code = 0;
            if (!FUEL_READ_bField(hBuf, kChargerCodeBits, &un32Code))
            {
                return false;
            }
            psUpdate->asChargers[i].un8Type = static_cast<uint8_t>(un32Code);
            psUpdate->asChargers[i].un32Value = psUpdate->psDbTable->eType(un32Code);
        }
        // The stored count is one less than the number of entries, so 3 bits give 1 to 8 chargers.
        psRecord->un8NumTypes = static_cast<uint8_t>(un32Count + 1);
        psRecord->bTypesGiven = 1;
    }
    if (!FUEL_READ_bField(hBuf, kFlagBits, &un32Present) ||
        (un32Present == 1 && !FUEL_READ_bField(hBuf, kChargerCountBits, &un32Count)))
    {
        return false;
    }
    if (un32Present == 1)
    {
        // The two lists are matched by position, so three counts for two types make the record
        // unreadable. Counts without types are allowed.
        if (psRecord->bTypesGiven == 1 && un32Count + 1 != psRecord->un8NumTypes)
        {
            return false;
        }
        for (uint32_t i = 0; i <= un32Count; ++i)
        {
            uint32_t un32Number = 0;
            if (!FUEL_READ_bField(hBuf, kChargerNumberBits, &un32Number))
            {
                return false;
            }
            psUpdate->asChargers[i].un8Count = static_cast<uint8_t>(un32Number);
        }
        // If counts come alone, this sets the number of entries. The types then stay cleared and
        // bTypesGiven stays 0.
        psRecord->un8NumTypes = static_cast<uint8_t>(un32Count + 1);
        psRecord->bCountsGiven = 1;
    }
    return true;
}

// The fields of an insert or update record after its version.
bool bReadStationFields(EV1_UPDATE_STRUCT* psUpdate, OSAL_BUFFER_OBJECT hBuf,
                        FUEL_READ_POSITION_STRUCT* psPos, FUEL_STATION_RECORD_STRUCT* psRecord,
                        uint8_t* pbAmenities)
{
    // The reads follow the order of the fields in the file, where nothing marks where a field
    // starts. Moving, adding or leaving out a read would shift all that follows it. On FALSE the
    // record may already hold texts, which the caller frees.
    bool bPresent = false;
    uint32_t un32Value = 0;
    if (!FUEL_READ_bPosition(hBuf, psUpdate->un16Region, psPos, psRecord) ||
        !FUEL_READ_bOptionalField(hBuf, kBrandCodeBits, &bPresent, &un32Value))
    {
        return false;
    }
    if (bPresent && un32Value < EV1_BRAND_CODES)
    {
        // The text is borrowed from the brand list. It can be null, when the file did not list the
        // code or gave it an empty text.
        psRecord->hBrand = psUpdate->pahBrands[un32Value];
    }
    if (!FUEL_READ_bOptionalText(hBuf, &psRecord->hName) ||
        !FUEL_READ_bOptionalField(hBuf, kLogoIdBits, &bPresent, &un32Value))
    {
        return false;
    }
    // Nine bits read as a signed value: all ones is -1, which is also "none".
    const int32_t n32Logo = un32Value >= (1U << (kLogoIdBits - 1))
                                ? static_cast<int32_t>(un32Value) - (1 << kLogoIdBits)
                                : static_cast<int32_t>(un32Value);
    // For example 300 is read as 300 - 512 = -212 and stored as 65324. Without the field the
    // converted number is ignored.
    psRecord->un16LogoId = bPresent ? static_cast<uint16_t>(static_cast<int16_t>(n32Logo)) : FUEL_LOGO_NONE;
    if (!FUEL_READ_bOptionalText(hBuf, &psRecord->hInfo) ||
        !FUEL_READ_bOptionalText(hBuf, &psRecord->hAddress, 0) ||
        !FUEL_READ_bOptionalText(hBuf, &psRecord->hCity) ||
        !FUEL_READ_bOptionalField(hBuf, kStateBits, &bPresent, &un32Value))
    {
        return false;
    }
    // State 0 is a value the field can hold, so a missing state needs its own mark.
    psRecord->n16State = bPresent ? static_cast<int16_t>(un32Value) : FUEL_STATE_NONE;
    uint32_t un32Present = 0;
    if (!bReadZip(hBuf, psRecord) || !FUEL_READ_bField(hBuf, kFlagBits, &un32Present))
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
        // The three parts are joined as decimal digits: 201, 555 and 123 give (201 * 1000 + 555) *
        // 10000 + 123 = 2015550123. Ten digits do not always fit 32 bits, hence the 64-bit sum.
        psRecord->un64Phone = (uint64_t{un32Area} * 1000 + un32Exchange) * 10000 + un32Line;
    }
    bool bGroup = false;
    uint32_t un32Group = 0;
    if (!bReadChargers(psUpdate, hBuf, psRecord) ||
        !FUEL_READ_bOptionalField(hBuf, kAmenityGroupBits, &bGroup, &un32Group))
    {
        return false;
    }
    // The first group fills the low 16 bits and the second the high 16: 0x0005 and 0x0002 give
    // 0x00020005. *pbAmenities becomes 1 if either was present, which tells "all zero" from "not
    // given".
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
    return true;
}

// The extension every record ends with.
bool bSkipExtension(OSAL_BUFFER_OBJECT hBuf)
{
    uint32_t un32Present = 0;
    uint32_t un32Bytes = 0;
    // The length counts bytes, so a length of 3 skips 24 bits. Skipping it is needed even though
    // it is not used, because the next record starts right behind it.
    return FUEL_READ_bField(hBuf, kFlagBits, &un32Present) &&
           (un32Present == 0 || (FUEL_READ_bField(hBuf, kExtensionBytesBits, &un32Bytes) &&
                                 FUEL_READ_bSkip(hBuf, size_t{un32Bytes} * 8)));
}

// One region of the file; bWrite: it is applied, not only read past.
bool bRegion(EV1_UPDATE_STRUCT* psUpdate, OSAL_FILE_OBJECT hFile, bool bWrite)
{
    OSAL_BUFFER_OBJECT hBuf = psUpdate->hBuffer;
    // The field readers see only what is in the buffer, so it is topped up from the file before
    // the region header and again before each record.
    FUEL_UPDATE_vRefill(psUpdate, hFile, kRefillBytes);
    uint32_t un32Region = 0;
    uint32_t un32Width = 0;
    if (!FUEL_READ_bField(hBuf, kRegionBits, &un32Region) ||
        !FUEL_READ_bField(hBuf, kStationWidthBits, &un32Width))
    {
        return false;
    }
    psUpdate->un16Region = static_cast<uint16_t>(un32Region);
    // A region that is only read past must leave the database alone; its records are parsed just
    // to find where the next region begins.
    if (bWrite && psUpdate->psDbTable->bEnsureRegion(psUpdate->hSql, psUpdate->pacSql, psUpdate->tSqlSize,
                                                     static_cast<int16_t>(un32Region)) != TRUE)
    {
        return false;
    }
    // This state lives across the records of one region and starts afresh with each region, so
    // records cannot be decoded out of order or singly.
    FUEL_READ_POSITION_STRUCT sPos = {0, 0, 0, FUEL_COORDINATE_NONE, FUEL_COORDINATE_NONE};
    FUEL_STATION_RECORD_STRUCT sRecord = {};
    sRecord.n32Lat = FUEL_COORDINATE_NONE;
    sRecord.n32Lon = FUEL_COORDINATE_NONE;
    for (;;)
    {
        FUEL_UPDATE_vRefill(psUpdate, hFile, kRefillBytes);
        uint32_t un32Operation = 0;
        uint32_t un32Id = 0;
        uint32_t un32Version = 0;
        if (!FUEL_READ_bField(hBuf, kOperationBits, &un32Operation))
        {
            return false;
        }
        // The end mark is the one good way out of the loop. Data that run out before it make the
        // region fail.
        if (un32Operation == kOpEnd)
        {
            break;
        }
        if (!FUEL_READ_bField(hBuf, un32Width + 1, &un32Id) ||
            !FUEL_READ_bField(hBuf, kRecordVersionBits, &un32Version))
        {
            return false;
        }
        // The record is cleared for each station, but the coordinates of the one before are
        // carried over as its starting values. For the first station they are
        // FUEL_COORDINATE_NONE.
        const int32_t n32PrevLat = sRecord.n32Lat;
        const int32_t n32PrevLon = sRecord.n32Lon;
        sRecord = FUEL_STATION_RECORD_STRUCT{};
        sRecord.n16Region = static_cast<int16_t>(un32Region);
        sRecord.un32StationId = un32Id;
        sRecord.n32Lat = n32PrevLat;
        sRecord.n32Lon = n32PrevLon;
        // Zero could be taken for a real state or logo, so both start as "none". A delete record,
        // which has no fields, keeps these values.
        sRecord.n16State = FUEL_STATE_NONE;
        sRecord.un16LogoId = FUEL_LOGO_NONE;
        uint8_t bAmenities = 0;
        uint8_t un8Operation = FUEL_STATION_DELETE;
        // A delete consists of its id, version and extension. Of the remaining operations, 2
        // updates a station and 1 inserts one.
        if (un32Operation != kOpDelete)
        {
            if (!bReadStationFields(psUpdate, hBuf, &sPos, &sRecord, &bAmenities))
            {
                vFreeTexts(&sRecord);
                return false;
            }
            un8Operation = un32Operation == kOpUpdate ? FUEL_STATION_UPDATE : FUEL_STATION_INSERT;
        }
        if (!bSkipExtension(hBuf))
        {
            vFreeTexts(&sRecord);
            return false;
        }
        // Records no newer than the installed reference version are passed over: with version 12
        // installed, 12 is skipped and 13 applied. The check comes after the whole record was
        // read, since the next one can be found in no other way.
        if (!bWrite || un32Version <= psUpdate->un16RefVersion)
        {
            vFreeTexts(&sRecord);
            continue;
        }
        // The SQL buffer and its size go in by address, so the callee can replace them. Use them
        // through psUpdate afterwards and keep no copy of the pointer.
        if (psUpdate->psDbTable->bUpdateStation(psUpdate->hSql, &psUpdate->pacSql, &psUpdate->tSqlSize,
                                                &sRecord, un8Operation, bAmenities) != TRUE)
        {
            vFreeTexts(&sRecord);
            return false;
        }
    }
    // Reached after the end mark alone. When the region was applied, it counts as done only if the
    // database confirms the end of the transaction.
    return !bWrite || psUpdate->psDbTable->bEndRefTransaction(psUpdate->hSql) == TRUE;
}

// Whether the other copy was left unfinished by an earlier attempt.
bool bUnfinished(const char* pacPath)
{
    SQL_OBJECT hSql = SQL_hOpen(pacPath, SQL_OPEN_READ_ONLY | SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
    if (hSql == nullptr)
    {
        // A copy that cannot be opened is not resumable, and eStart then begins again from a fresh
        // copy.
        return false;
    }
    const bool bOk = EV_DB_bRefUnfinished(hSql) == TRUE;
    SQL_vClose(hSql);
    return bOk;
}

// The charger-type texts of the file, written to the copy's Text table.
bool bReadTexts(EV1_UPDATE_STRUCT* psUpdate)
{
    OSAL_BUFFER_OBJECT hBuf = psUpdate->hBuffer;
    uint32_t un32Count = 0;
    if (!FUEL_READ_bField(hBuf, kTextCountBits, &un32Count))
    {
        return false;
    }
    // The count is stored less one, so at least one text is read and at most 64.
    for (uint32_t i = 0; i <= un32Count; ++i)
    {
        uint32_t un32Code = 0;
        FUEL_TEXT_ENTRY_STRUCT sText = {};
        bool bOk = FUEL_READ_bField(hBuf, kChargerCodeBits, &un32Code) &&
                   FUEL_READ_bSkip(hBuf, kTextSpareBits) && FUEL_READ_bOptionalText(hBuf, &sText.hText) &&
                   FUEL_READ_bOptionalText(hBuf, &sText.hSecondText);
        sText.un8Id = static_cast<uint8_t>(un32Code);
        // Storing is tried only if the whole entry was read. The texts are released right after,
        // on success and failure alike.
        bOk = bOk && psUpdate->psDbTable->bStoreText(nullptr, psUpdate->hSql, &sText) == TRUE;
        STRING_vDestroy(sText.hText);
        STRING_vDestroy(sText.hSecondText);
        if (!bOk)
        {
            return false;
        }
    }
    return true;
}

bool bReadBrands(EV1_UPDATE_STRUCT* psUpdate)
{
    OSAL_BUFFER_OBJECT hBuf = psUpdate->hBuffer;
    uint32_t un32Count = 0;
    if (!FUEL_READ_bField(hBuf, kBrandCountBits, &un32Count))
    {
        return false;
    }
    // Marks the codes already read. A second text for the same code makes the file invalid, and so
    // no earlier handle is overwritten.
    bool abSeen[EV1_BRAND_CODES] = {};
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
        // As for the zip text, null is a failure only when no codes were read. An empty brand
        // stays in the list as null.
        if (hText == nullptr && n32Codes == 0)
        {
            return false;
        }
        psUpdate->pahBrands[un32Code] = hText;
    }
    // Code 0 gets the text for an unknown brand unless the file brings its own, and even an empty
    // one counts as its own.
    if (!abSeen[0])
    {
        psUpdate->pahBrands[0] = STRING_hCreate(EV1_BRAND_UNKNOWN, 0);
        return psUpdate->pahBrands[0] != nullptr;
    }
    return true;
}

// Prepares an update: clears the old state, gets the buffers, makes or reopens the copy that is
// not in use and reads the file up to its regions. The database in use serves just as the source
// of the copy. After the result MORE, the regions are left to bRegion.
uint32_t eStart(EV1_UPDATE_STRUCT* psUpdate, RFDINT_CLIENT_OBJECT hClient, OSAL_FILE_OBJECT hFile,
                uint32_t un32Progress)
{
    // What an earlier attempt left behind must go first, because the pointers are overwritten
    // below.
    EV1_vFreeUpdate(psUpdate);
    if (hClient != nullptr)
    {
        psUpdate->hClient = hClient;
    }
    psUpdate->un32Progress = un32Progress;
    psUpdate->pacSql =
        static_cast<char*>(OSAL_pvMemoryAllocate(EV1_SQL_BUFFER_NAME, EV1_SQL_BUFFER_BYTES, TRUE));
    psUpdate->tSqlSize = psUpdate->pacSql != nullptr ? EV1_SQL_BUFFER_BYTES : 0;
    psUpdate->pahBrands = static_cast<STRING_OBJECT*>(
        OSAL_pvMemoryAllocate(EV1_BRANDS_NAME, sizeof(STRING_OBJECT) * EV1_BRAND_CODES, TRUE));
    STRING_OBJECT hInUse = nullptr;
    if (hFile == nullptr || psUpdate->pacSql == nullptr || psUpdate->pahBrands == nullptr ||
        DATA_bCreateFileBuffer(&psUpdate->hPool, &psUpdate->hBuffer, EV1_FILE_BLOCK_BYTES) != TRUE ||
        psUpdate->psDbTable->bRefPaths(psUpdate->hDb, &hInUse, &psUpdate->hPath) != TRUE)
    {
        return RFDINT_UPDATE_RESULT_FAILED;
    }
    // This pointer belongs to hPath, so it may be used only while that string is kept in the
    // update object.
    const char* pacOther = STRING_pacCStr(psUpdate->hPath);
    // A resume needs the unfinished copy it left; without one the file is applied from the start.
    if (psUpdate->un32Progress > 0 && !bUnfinished(pacOther))
    {
        psUpdate->un32Progress = 0;
        (void)DATASERVICES_psRfd()->bSetProgressIndex(psUpdate->hClient, 0);
    }
    // A resume must not copy again, because that would wipe out the regions the earlier attempt
    // has already applied.
    const bool bCopied =
        psUpdate->un32Progress > 0 || DATABASEUTILITY_bCopyDatabase(pacOther, STRING_pacCStr(hInUse)) == TRUE;
    STRING_vDestroy(hInUse);
    if (!bCopied)
    {
        return FUEL_UPDATE_eFail(psUpdate);
    }
    psUpdate->hSql = SQL_hOpen(pacOther, SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
    // A fresh copy is invalidated before anything is written to it. A resumed one is left as it
    // is, since that was done when it was started.
    if (psUpdate->hSql == nullptr ||
        (psUpdate->un32Progress == 0 &&
         psUpdate->psDbTable->bInvalidateRef(psUpdate->hSql, psUpdate->pacSql, psUpdate->tSqlSize) != TRUE))
    {
        return FUEL_UPDATE_eFail(psUpdate);
    }
    FUEL_UPDATE_vRefill(psUpdate, hFile, kRefillBytes);
    uint32_t un32Regions = 0;
    // Texts and brands are read on a resume too: they stand before the regions in the file, and
    // the brand list is kept in memory only. A file without regions is refused.
    if (!bReadTexts(psUpdate) || !bReadBrands(psUpdate) ||
        !FUEL_READ_bField(psUpdate->hBuffer, kRegionCountBits, &un32Regions) || un32Regions == 0)
    {
        return FUEL_UPDATE_eFail(psUpdate);
    }
    psUpdate->un16Regions = static_cast<uint16_t>(un32Regions);
    return RFDINT_UPDATE_RESULT_MORE;
}

// ---- regions of interest ----

struct RegionWalk
{
    const EV1_STRUCT* ps; // the protocol object
    void* pvContext;      // the manager's context, unchanged
};

// Adapts the region walk to the service's call. The walk passes a single pointer, so RegionWalk
// bundles the protocol object with the manager's own context.
BOOLEAN bAddRegion(uint16_t un16Region, void* pvWalk)
{
    const auto* psWalk = static_cast<const RegionWalk*>(pvWalk);
    return psWalk->ps->psServices->bAddRegionOfInterest(psWalk->ps->hService,
                                                        static_cast<int16_t>(un16Region), psWalk->pvContext);
}

// The file-delivery client was given psUpdate as its callback argument. Where one exists, destroy
// it before calling this, as EV1_vDestroy and EV1_bProductState do.
void vFreeControl(EV1_STRUCT* ps)
{
    if (ps->psUpdate != nullptr)
    {
        EV1_vFreeUpdate(ps->psUpdate);
        KRAO_vDestroy(ps->psUpdate);
        ps->psUpdate = nullptr;
    }
}

} // namespace

// =============================================================================================
// The table's functions
// =============================================================================================

FUEL_PROTOCOL_OBJECT EV1_hCreate(DATA_SERVICE_OBJECT hService, KRA_OBJECT hManager, FUEL_DB_OBJECT hDb)
{
    if (KRAO_bValid(hManager) != TRUE)
    {
        return nullptr;
    }
    auto* ps = static_cast<EV1_STRUCT*>(KRAO_hCreate(EV1_OBJECT_NAME, sizeof(EV1_STRUCT), hManager, 0));
    if (ps == nullptr)
    {
        return nullptr;
    }
    // Set before anything that can fail, because EV1_vDestroy ignores an object without the mark
    // and would not release it on the CRC failure below.
    ps->un32Magic = kMagic;
    ps->hService = hService;
    ps->hDb = hDb;
    ps->n32LastSegment = -1;
    ps->n16Region = -1;
    // The defaults are the real manager and database tables; EV1_vSetTables can replace either of
    // them.
    ps->psServices = &FUEL_MGR.sServices;
    ps->psDbTable = &EV_DB;
    if (OSAL_eCrcCreate(&ps->hCrc, OSAL_CRC_TYPE_ISO3309_CRC32) != OSAL_SUCCESS)
    {
        // Cleared so that EV1_vDestroy does not delete a calculator that was never made.
        ps->hCrc = nullptr;
        EV1_vDestroy(ps);
        return nullptr;
    }
    return ps;
}

void EV1_vDestroy(FUEL_PROTOCOL_OBJECT hProtocol)
{
    EV1_STRUCT* ps = psProtocolOf(hProtocol);
    if (ps == nullptr)
    {
        return;
    }
    // The product changes before the release normally took these already.
    if (ps->hClient != nullptr)
    {
        // The client goes before the update object that its callbacks work on.
        DATASERVICES_psRfd()->vDestroyClient(ps->hClient);
        ps->hClient = nullptr;
    }
    vFreeControl(ps);
    vDeleteTables(ps);
    vDropLogo(ps);
    if (ps->hCrc != nullptr)
    {
        (void)OSAL_eCrcDelete(ps->hCrc);
    }
    ps->un32Magic = 0;
    KRAO_vDestroy(ps);
}

// Starts or stops what a product needs when its state changes. Products do not affect each other,
// and changes not listed here return TRUE with nothing done. FALSE means that a resource could not
// be made.
BOOLEAN EV1_bProductState(FUEL_PROTOCOL_OBJECT hProtocol, const DATA_PRODUCT_EVENT_STRUCT* psProduct)
{
    EV1_STRUCT* ps = psProtocolOf(hProtocol);
    if (ps == nullptr || psProduct == nullptr)
    {
        return FALSE;
    }
    const uint32_t un32Old = psProduct->un32Old;
    const uint32_t un32New = psProduct->un32New;
    const bool bDisabled = un32Old >= 1 && un32Old <= 3 && un32New == DATA_PRODUCT_DISABLED;
    switch (psProduct->un32ProductId)
    {
    case EV1_PRODUCT_REFERENCE:
        // The check for an existing update object keeps a repeated change from making a second one
        // and losing the first.
        if (un32Old == DATA_PRODUCT_ENABLED && un32New == 2 && ps->psUpdate == nullptr)
        {
            ps->psUpdate = static_cast<EV1_UPDATE_STRUCT*>(
                KRAO_hCreate(EV1_UPDATE_NAME, sizeof(EV1_UPDATE_STRUCT), ps, 0));
            if (ps->psUpdate == nullptr)
            {
                return FALSE;
            }
            ps->psUpdate->hDb = ps->hDb;
            ps->psUpdate->psDbTable = ps->psDbTable;
            // The installed version is taken once, here. It tells the client where to start, and
            // bRegion uses it to pass over older records.
            ps->psUpdate->un16RefVersion = ps->psDbTable->un8RefVersion(ps->hDb);
            const RFDINT_CALLBACKS_STRUCT sCallbacks = {EV1_eFileSetDecision, nullptr};
            ps->hClient = DATASERVICES_psRfd()->hCreateClient(
                EV1_RFD_CLIENT_INDEX, ps->psUpdate->un16RefVersion, EV1_VERSION_WIDTH, EV1_eReferenceUpdate,
                &sCallbacks, ps->psUpdate);
            if (ps->hClient == nullptr)
            {
                vFreeControl(ps);
                return FALSE;
            }
            // The update object keeps the client as well, because eStart needs it to reset the
            // progress index.
            ps->psUpdate->hClient = ps->hClient;
        }
        else if (bDisabled)
        {
            if (ps->hClient != nullptr)
            {
                DATASERVICES_psRfd()->vDestroyClient(ps->hClient);
                ps->hClient = nullptr;
            }
            vFreeControl(ps);
        }
        return TRUE;
    case EV1_PRODUCT_LOGOS:
        if (un32Old == DATA_PRODUCT_ENABLED && un32New == 2)
        {
            ps->bLogosEnabled = 1;
            // Segments collected before the change are dropped, so a logo is always put together
            // from one enabled period.
            vDropLogo(ps);
        }
        else if (bDisabled)
        {
            ps->bLogosEnabled = 0;
            vDropLogo(ps);
        }
        return TRUE;
    case EV1_PRODUCT_AVAILABILITY:
        // Unlike the other two products, this one also starts from state 3. Tables that already
        // exist are kept, not made anew.
        if ((un32Old == DATA_PRODUCT_ENABLED || un32Old == 3) && un32New == 2 && ps->hTables == nullptr)
        {
            // The list refuses a second table with the same number, as judged by n16CompareTables.
            // The tables carry their own list entry, which bChargerTable passes when it adds one.
            if (OSAL_eLinkedListCreate(&ps->hTables, EV1_TABLES_NAME, n16CompareTables,
                                       OSAL_LL_OPTION_LINEAR | OSAL_LL_OPTION_UNIQUE |
                                           OSAL_LL_OPTION_EMBEDDED) != OSAL_SUCCESS)
            {
                ps->hTables = nullptr;
                return FALSE;
            }
        }
        else if (bDisabled)
        {
            vDeleteTables(ps);
        }
        return TRUE;
    default:
        return TRUE;
    }
}

// The reference and logo products share one DSI, so their units arrive mixed and
// EV1_bProcessAccessUnit tells them apart by the unit type.
BOOLEAN EV1_bProductDsi(uint32_t un32ProductId, uint32_t, DATA_DSI_INFO_STRUCT* psDsi)
{
    if (psDsi == nullptr)
    {
        return FALSE;
    }
    if (un32ProductId == EV1_PRODUCT_REFERENCE || un32ProductId == EV1_PRODUCT_LOGOS)
    {
        psDsi->un16Dsi = EV1_DSI_LOGOS;
        psDsi->un32AuBufferSize = EV1_AU_BUFFER_LOGOS;
    }
    else if (un32ProductId == EV1_PRODUCT_AVAILABILITY)
    {
        psDsi->un16Dsi = EV1_DSI_AVAILABILITY;
        psDsi->un32AuBufferSize = EV1_AU_BUFFER_AVAILABILITY;
    }
    else
    {
        return FALSE;
    }
    psDsi->bAllDmis = 1;
    return TRUE;
}

uint32_t EV1_eProductStateMap(DATA_SERVICE_OBJECT, uint32_t un32ProductId, uint16_t, uint32_t un32DsiState,
                              const uint16_t*, uint8_t)
{
    // One check covers both state tables, as each has six entries. DSI state 3, for example, gives
    // 2 for the reference product and 3 for the others.
    if (un32DsiState >= sizeof(kReferenceStates) / sizeof(kReferenceStates[0]))
    {
        return kStateUnknown;
    }
    if (un32ProductId == EV1_PRODUCT_REFERENCE)
    {
        return kReferenceStates[un32DsiState];
    }
    return un32ProductId == EV1_PRODUCT_LOGOS || un32ProductId == EV1_PRODUCT_AVAILABILITY
               ? kOtherStates[un32DsiState]
               : kStateUnknown;
}

// TRUE means handled or deliberately ignored, such as another protocol version, an unwanted region
// or a bad CRC. The caller still owns the payload unless *phPayload was cleared, which happens for
// file-delivery units and for logo segments that were taken over.
BOOLEAN EV1_bProcessAccessUnit(FUEL_PROTOCOL_OBJECT hProtocol, OSAL_BUFFER_OBJECT* phPayload)
{
    EV1_STRUCT* ps = psProtocolOf(hProtocol);
    if (ps == nullptr || phPayload == nullptr || *phPayload == nullptr)
    {
        return FALSE;
    }
    OSAL_BUFFER_OBJECT hAu = *phPayload;
    uint8_t aun8Dsi[kDsiBytes] = {};
    if (OSAL_tBufferReadHead(hAu, aun8Dsi, kDsiBytes, FALSE) != kDsiBytes)
    {
        return FALSE;
    }
    // The low byte comes first: 0x34 followed by 0x12 is 0x1234.
    const uint32_t un32Dsi = aun8Dsi[0] | aun8Dsi[1] << 8;
    if (un32Dsi != EV1_DSI_LOGOS && un32Dsi != EV1_DSI_AVAILABILITY)
    {
        return FALSE;
    }
    uint32_t un32Version = 0;
    uint32_t un32Type = 0;
    // The header is peeked at, not read. The CRC check below and the file-delivery interface both
    // get the unit with its header still in place.
    if (OSAL_bBufferPeekBitsToUN32(hAu, &un32Version, kVersionBits, 0) != TRUE ||
        OSAL_bBufferPeekBitsToUN32(hAu, &un32Type, kTypeBits, kVersionBits) != TRUE ||
        un32Version != kProtocolVersion)
    {
        return TRUE;
    }
    // The region stands right behind the header, so a unit for a region that the service declines
    // ends here, before its CRC is computed.
    if (un32Type == kTypeAvailabilityA || un32Type == kTypeAvailabilityB)
    {
        uint32_t un32Region = 0;
        if (OSAL_bBufferPeekBitsToUN32(hAu, &un32Region, kRegionBits, kHeaderBits) != TRUE ||
            ps->psServices->bSelectRegion(ps->hService, static_cast<int16_t>(un32Region), 0) != TRUE)
        {
            return TRUE;
        }
    }
    if (DSUTIL_bCheckAuCrc(ps->hCrc, hAu, &ps->un32Crc) != TRUE)
    {
        return TRUE;
    }
    // These units leave before the CRC and header are removed, so the interface receives them
    // whole.
    if (un32Type == kTypeDeliveryA || un32Type == kTypeDeliveryB)
    {
        // The file-delivery interface owns the unit from here, whether it queues it or not.
        *phPayload = nullptr;
        return DATASERVICES_psRfd()->bPutPayload(ps->hClient, hAu);
    }
    const size_t tBefore = OSAL_tBufferGetSizeInBits(hAu);
    // Exactly 32 + 7 = 39 bits must be gone afterwards. Any other difference means the fields
    // would be read from the wrong place.
    if (DSUTIL_bStripCrc(hAu) != TRUE || !FUEL_READ_bSkip(hAu, kHeaderBits) ||
        tBefore - OSAL_tBufferGetSizeInBits(hAu) != kCrcBits + kHeaderBits)
    {
        return FALSE;
    }
    switch (un32Type)
    {
    case kTypeLogo:
        // The logo code gets the address of the handle because it may keep the buffer. The other
        // two only read from it.
        return eLogo(ps, phPayload);
    case kTypeAvailabilityA:
    case kTypeAvailabilityB:
        return bAvailability(ps, hAu) ? TRUE : FALSE;
    case kTypeChargerTable:
        return bChargerTable(ps, hAu) ? TRUE : FALSE;
    default:
        return TRUE;
    }
}

BOOLEAN EV1_bRegionsOfInterest(FUEL_PROTOCOL_OBJECT hProtocol, LOCATION_OBJECT hLocation, void* pvContext)
{
    EV1_STRUCT* ps = psProtocolOf(hProtocol);
    if (ps == nullptr || hLocation == nullptr)
    {
        return FALSE;
    }
    // The bundle lives on the stack and is valid only during this call.
    RegionWalk sWalk = {ps, pvContext};
    return FUEL_GRID_bWalkRegions(hLocation, bAddRegion, &sWalk);
}

KRA_RETURN_CODE_ENUM EV1_eDecodeAmenities(uint32_t un32Capacity, FUEL_AMENITY_STRUCT* pasAmenities,
                                          uint32_t un32Amenities)
{
    if (un32Capacity < FUEL_GRID_AMENITY_MIN_CAPACITY || pasAmenities == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    uint32_t un32Written = 0;
    for (const AmenityLine& rLine : kAmenities)
    {
        // Field i is the pair of bits 2i and 2i + 1. For 0x9, field 0 is 1 and gives amenity 0
        // with value 0; field 1 is 2 and gives 13 and 14, both with value 0. Three entries are
        // written and the end mark goes to index 3.
        const uint32_t un32Field = un32Amenities >> (2 * rLine.un8Field) & 0x3;
        if (un32Field == rLine.un8ValueA || un32Field == rLine.un8ValueB)
        {
            pasAmenities[un32Written++] = {un32Field == rLine.un8ValueA ? rLine.un32ForA : rLine.un32ForB,
                                           rLine.un32Number};
        }
    }
    // The entry after the last one marks the end, as the fuel decoder does.
    pasAmenities[un32Written].un32Number = FUEL_AMENITY_END;
    // With no match the array is still usable: its first entry is the end mark.
    return un32Written == 0 ? KRA_RETURN_CODE_NOTHING_THERE : KRA_RETURN_CODE_SUCCESS;
}

// A null argument keeps the table in use. An update object copies the database table when it is
// made, so a change here does not reach one that already exists.
void EV1_vSetTables(FUEL_PROTOCOL_OBJECT hProtocol, const FUEL_MANAGER_SERVICES_STRUCT* psServices,
                    const FUEL_DB_INTERFACE_STRUCT* psDbTable)
{
    EV1_STRUCT* ps = psProtocolOf(hProtocol);
    if (ps != nullptr && psServices != nullptr)
    {
        ps->psServices = psServices;
    }
    if (ps != nullptr && psDbTable != nullptr)
    {
        ps->psDbTable = psDbTable;
    }
}

void EV1_vFreeUpdate(EV1_UPDATE_STRUCT* psUpdate)
{
    // The brand count tells the shared clean-up how many texts the brand list can hold.
    FUEL_UPDATE_vFree(psUpdate, EV1_BRAND_CODES);
}

uint32_t EV1_eReferenceUpdate(RFDINT_CLIENT_OBJECT hClient, uint32_t eState, OSAL_FILE_OBJECT hFile,
                              uint16_t un16FileVersion, uint32_t un32ProgressIndex, void* pvArg)
{
    // The shared stepping code is given this service's two parts: eStart for the beginning of a
    // file and bRegion for one region at a time.
    return FUEL_UPDATE_eStep<EV1_UPDATE_STRUCT>(pvArg, hClient, eState, hFile, un16FileVersion,
                                                un32ProgressIndex, EV1_BRAND_CODES, eStart, bRegion);
}

uint32_t EV1_eFileSetDecision(RFDINT_CLIENT_OBJECT, const char* pacName, uint16_t* pun16Target,
                              uint32_t un32VersionWidth, void* pvArg)
{
    const auto* psUpdate = static_cast<const EV1_UPDATE_STRUCT*>(pvArg);
    // Looking one character past the expected length is enough to notice a longer name without
    // scanning all of it. Names that do not fit return 0 and leave *pun16Target alone.
    if (psUpdate == nullptr || pacName == nullptr || pun16Target == nullptr ||
        strnlen(pacName, EV1_FILE_SET_NAME_LENGTH + 1) != EV1_FILE_SET_NAME_LENGTH || pacName[0] != 'U')
    {
        return 0;
    }
    // Both versions are three digits each; anything else is not one of this service's names.
    uint32_t aun32Versions[2] = {};
    for (size_t i = 1; i < EV1_FILE_SET_NAME_LENGTH; ++i)
    {
        if (pacName[i] < '0' || pacName[i] > '9')
        {
            return 0;
        }
        // Characters 1 to 3 go to the first version and 4 to 6 to the second, so "U012015" gives
        // 12 and 15.
        aun32Versions[(i - 1) / kVersionDigits] =
            aun32Versions[(i - 1) / kVersionDigits] * 10 + static_cast<uint32_t>(pacName[i] - '0');
    }
    *pun16Target = static_cast<uint16_t>(aun32Versions[1]);
    // The decision rests on the version the file starts from, the installed one and the one it
    // leads to, in this order.
    return DATASERVICES_psRfd()->eDecideUpdate(aun32Versions[0], psUpdate->un16RefVersion, aun32Versions[1],
                                               un32VersionWidth, FALSE);
}

// Filled by position, so the order must match the members of FUEL_PROTOCOL_INTERFACE_STRUCT.
const FUEL_PROTOCOL_INTERFACE_STRUCT EV1 = {0xFFFF,
                                            EV1_VERSION_WIDTH,
                                            kProducts,
                                            sizeof(kProducts) / sizeof(kProducts[0]),
                                            EV1_hCreate,
                                            EV1_vDestroy,
                                            EV1_bProductState,
                                            EV1_bProductDsi,
                                            EV1_eProductStateMap,
                                            EV1_bProcessAccessUnit,
                                            EV1_bRegionsOfInterest,
                                            EV1_eDecodeAmenities};
