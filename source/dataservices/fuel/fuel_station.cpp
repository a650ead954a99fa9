// Fuel and EV-charging stations (see fuel_station.h).
#include "dataservices/fuel/fuel_station.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "core/kra_object.h"
#include "core/locid.h"
#include "data/de.h"
#include "dataservices/fuel/fuel_mgr.h"
#include "osal/osal_file.h"
#include "osal/osal_mem.h"
#include "osal/osal_time.h"

namespace
{

// Keeps one data entry per fuel or charging station, with its location, brand, info text and a
// sorted list of price and charger entries. A decoded record becomes a station, price and
// availability updates then edit the list in place, ageing removes old entries, and a station can
// be turned back into a record. Handles are checked against a process-wide set of live stations
// before their body is read. The functions in the application's table that read a station hold its
// tree lock while they do, whereas the creating and updating functions take no lock themselves.
constexpr char kDummyName[] = "FuelStation: Dummy";            // the search key
constexpr char kNameFormat[] = "FuelStation: reg:%u:id:%u";    // a station entry
constexpr char kPricesSuffix[] = "Prices";                     // its price list
constexpr char kPriceFormat[] = "FuelStation: Price %u";       // a price or availability entry
constexpr char kPositionFormat[] = "FuelStation: Position %u"; // a charger-type entry
constexpr char kRecordName[] = "FuelStation: Record";          // arrays of FUEL_STATION_bToRecord
constexpr uint32_t kKeyShift = 16;                             // region << 16 | station id
constexpr uint32_t kStationMask = 0xFFFF;                      // the station id in a key
constexpr uint64_t kPhoneLimit = 10000000000ULL;               // phones have 10 digits
constexpr size_t kPhoneTextSize = 16;                          // "(%03u)%03u-%04u" and NUL
constexpr uint32_t kNoPrice = 0xFFFFFFFF;                      // no available price

// Process-wide numbering of entries; only the names use it.
std::atomic<uint32_t> gun32Prices{0};
std::atomic<uint32_t> gun32Positions{0};

// The live stations: other data entries of type 1 (or stale handles) are never read as one.
std::mutex& rStationsMutex()
{
    static std::mutex sMutex;
    return sMutex;
}

std::unordered_set<const void*>& rStations()
{
    static std::unordered_set<const void*> sStations;
    return sStations;
}

// Must be called with true before FUEL_STATION_psBody can accept a new handle, and with false
// before the data entry is destroyed. Otherwise the set would still name an address that another
// kind of entry might occupy next.
void vKnow(FUEL_STATION_OBJECT hStation, bool bLive)
{
    std::lock_guard<std::mutex> sGuard(rStationsMutex());
    if (bLive)
    {
        (void)rStations().insert(hStation);
    }
    else
    {
        (void)rStations().erase(hStation);
    }
}

// Only compares the address with the set and never dereferences it, so a stale or foreign pointer
// can be asked about.
bool bKnown(FUEL_STATION_OBJECT hStation)
{
    std::lock_guard<std::mutex> sGuard(rStationsMutex());
    return rStations().count(hStation) != 0;
}

// Locks the station's tree for the scope.
class StationLock
{
  public:
    explicit StationLock(FUEL_STATION_OBJECT hStation)
        : m_hStation(DE_bIsValid(hStation) == TRUE && DE_bLock(hStation) == TRUE ? hStation : nullptr)
    {
    }
    ~StationLock()
    {
        if (m_hStation != nullptr)
        {
            DE_vUnlock(m_hStation);
        }
    }
    // A copy would unlock the same station a second time.
    StationLock(const StationLock&) = delete;
    StationLock& operator=(const StationLock&) = delete;
    // Can be null even while the lock is held, when the entry is valid but is not a known station;
    // the destructor still unlocks it.
    FUEL_STATION_STRUCT* psBody() const
    {
        return m_hStation != nullptr ? FUEL_STATION_psBody(m_hStation) : nullptr;
    }

  private:
    FUEL_STATION_OBJECT m_hStation;
};

// The counter only makes the allocation names differ. Callers add an entry to the list before they
// have filled it, and the price comparison reads bUnavailable and un32Price during that add, so
// the code depends on the allocation being zeroed.
FUEL_PRICE_ENTRY_STRUCT* psNewEntry(const char* pacFormat, std::atomic<uint32_t>& rCounter)
{
    char acName[KRAO_NAME_BUFFER_SIZE];
    (void)std::snprintf(acName, sizeof(acName), pacFormat, static_cast<unsigned>(rCounter.fetch_add(1)));
    return static_cast<FUEL_PRICE_ENTRY_STRUCT*>(
        OSAL_pvMemoryAllocate(acName, sizeof(FUEL_PRICE_ENTRY_STRUCT), TRUE));
}

void vFreePrices(FUEL_STATION_STRUCT* psBody)
{
    // The dummy station never gets a list, and hCreate can come here after its list could not be
    // made.
    if (psBody->hPrices == nullptr)
    {
        return;
    }
    (void)OSAL_eLinkedListRemoveAll(psBody->hPrices, OSAL_vMemoryFree);
    (void)OSAL_eLinkedListDelete(psBody->hPrices);
    // Freeing an entry leaves its hText and hSecondText alone: the entries only borrow those
    // strings, so their owner has to keep them for as long as the entries refer to them.
    psBody->hPrices = nullptr;
}

// Counts from 0 in the list's current order, so the same index can name another entry after a
// price update. An index at or past the end gives null.
FUEL_PRICE_ENTRY_STRUCT* psEntryAt(FUEL_STATION_STRUCT* psBody, uint32_t un32Index)
{
    void* pvData = nullptr;
    uint32_t un32At = 0;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psBody->hPrices, &pvData); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvData), ++un32At)
    {
        if (un32At == un32Index)
        {
            return static_cast<FUEL_PRICE_ENTRY_STRUCT*>(pvData);
        }
    }
    return nullptr;
}

// A text of the station's location, printed; 0 when none or it fails.
int32_t n32Text(STRING_OBJECT hText, OSAL_FILE_OBJECT hFile)
{
    if (hText == nullptr)
    {
        return 0;
    }
    // A failed write counts as 0, so that a negative result does not reduce the total that
    // FUEL_STATION_n32Print adds up.
    const int32_t n32Written = STRING_n32WriteToFile(hText, hFile);
    return n32Written > 0 ? n32Written : 0;
}

int32_t n32Plain(int iWritten)
{
    return iWritten > 0 ? iWritten : 0;
}

// Compares instead of subtracting because a 32-bit difference does not fit the int16_t result:
// 65536 - 0 would be cut to 0 and look equal.
int16_t n16Compare(uint32_t un32A, uint32_t un32B)
{
    return un32A < un32B ? -1 : (un32A > un32B ? 1 : 0);
}

} // namespace

// =============================================================================================
// Creation and keys
// =============================================================================================

BOOLEAN FUEL_STATION_bPhoneText(uint64_t un64Phone, char* pacBuffer, size_t tSize)
{
    if (pacBuffer == nullptr || tSize == 0)
    {
        return FALSE;
    }
    // Emptied before the remaining checks, so a caller with a buffer of at least one byte gets an
    // empty string on failure, not leftover bytes.
    pacBuffer[0] = '\0';
    if (un64Phone == 0 || un64Phone >= kPhoneLimit || tSize < kPhoneTextSize)
    {
        return FALSE;
    }
    // Splits the decimal digits 3-3-4. For 2125550147 the quotient by 10000000 is 212, the next
    // three digits are 555 and the remainder is 147, which prints as "(212)555-0147". The zero
    // padding keeps the layout fixed when a group starts with zeros.
    const auto un32Area = static_cast<unsigned>(un64Phone / 10000000ULL);
    const auto un32Exchange = static_cast<unsigned>((un64Phone / 10000ULL) % 1000ULL);
    const auto un32Line = static_cast<unsigned>(un64Phone % 10000ULL);
    return std::snprintf(pacBuffer, tSize, "(%03u)%03u-%04u", un32Area, un32Exchange, un32Line) > 0 ? TRUE
                                                                                                    : FALSE;
}

FUEL_STATION_STRUCT* FUEL_STATION_psBody(FUEL_STATION_OBJECT hStation)
{
    // The order matters: the set is asked first, so an unknown handle gets no further here. The
    // set's mutex is already released when the pointer is returned, so callers must themselves
    // keep the station from being destroyed while they use it.
    return bKnown(hStation) && DE_bIsValid(hStation) == TRUE && DE_eType(hStation) == DE_TYPE_FUEL_STATION
               ? static_cast<FUEL_STATION_STRUCT*>(hStation)
               : nullptr;
}

// Builds the entry, its sorted list and its location, and returns null if any of them fails.
// Ownership of the record's strings moves in two steps: the name, address, city and zip go to the
// location once a LOCID exists, even if the station then fails, while brand and info move only on
// success. Each moved handle is set to null in the record, so the caller still owns exactly those
// that are left.
FUEL_STATION_OBJECT FUEL_STATION_hCreate(KRA_OBJECT hOwner, FUEL_STATION_RECORD_STRUCT* psRecord,
                                         uint32_t bSortByType, uint32_t un32ExtraSize)
{
    if (KRAO_bValid(hOwner) != TRUE || psRecord == nullptr || bSortByType > 1)
    {
        return nullptr;
    }
    // Going through uint16_t makes a negative region print as its 16-bit pattern in the name, so
    // -1 shows as 65535.
    const auto un32Region = static_cast<uint16_t>(psRecord->n16Region);
    // Region 3 with station id 258 gives (3 << 16) | 258 = 196866. Station id bits above the low
    // 16 are masked off so that they cannot spill into the region half.
    const uint32_t un32Key =
        (static_cast<uint32_t>(un32Region) << kKeyShift) | (psRecord->un32StationId & kStationMask);
    char acName[KRAO_NAME_BUFFER_SIZE];
    (void)std::snprintf(acName, sizeof(acName), kNameFormat, static_cast<unsigned>(un32Region),
                        static_cast<unsigned>(psRecord->un32StationId));
    FUEL_STATION_OBJECT hStation =
        DE_hCreate(acName, DE_TYPE_FUEL_STATION, sizeof(FUEL_STATION_STRUCT), un32ExtraSize, hOwner, 0);
    if (hStation == nullptr)
    {
        return nullptr;
    }
    // From here on every failure has to take the handle out of the set again before destroying it.
    vKnow(hStation, true);
    auto* psBody = static_cast<FUEL_STATION_STRUCT*>(hStation);
    psBody->n16PriceVersion = FUEL_STATION_NO_VERSION;
    psBody->un32Amenities = psRecord->un32Amenities;
    psBody->un16LogoId = psRecord->un16LogoId;
    psBody->un16State = static_cast<uint16_t>(psRecord->n16State);
    psBody->un64Phone = psRecord->un64Phone;
    psBody->un32Key = un32Key;
    psBody->hOwner = hOwner;

    // The suffix size includes its NUL, so the longest possible station name still fits with the
    // whole suffix behind it.
    char acListName[KRAO_NAME_BUFFER_SIZE + sizeof(kPricesSuffix)];
    (void)std::snprintf(acListName, sizeof(acListName), "%s%s", acName, kPricesSuffix);
    // The order is chosen once, here: bSortByType 1 sorts by type and 0 by availability and price.
    // Updates rely on this comparison when they add an entry or hand one back to the list.
    bool bMade = OSAL_eLinkedListCreate(&psBody->hPrices, acListName,
                                        bSortByType == 1 ? FUEL_STATION_n16CompareByType
                                                         : FUEL_STATION_n16CompareByPrice,
                                        OSAL_LL_OPTION_LINEAR) == OSAL_SUCCESS;
    // Stops at the first failure, since bMade is part of the loop condition. A count with a null
    // pasTypes is treated as no types, not as an error.
    for (uint32_t un32I = 0; bMade && un32I < psRecord->un8NumTypes && psRecord->pasTypes != nullptr; ++un32I)
    {
        const FUEL_TYPE_ENTRY_STRUCT& rType = psRecord->pasTypes[un32I];
        FUEL_PRICE_ENTRY_STRUCT* psEntry = psNewEntry(kPositionFormat, gun32Positions);
        bMade = psEntry != nullptr;
        if (bMade)
        {
            psEntry->un8Type = rType.un8Type;
            psEntry->un32Flags = FUEL_PRICE_FLAG_CHARGER;
            psEntry->un8Count = rType.un8Count;
            psEntry->ePublicType = rType.un32Value;
            psEntry->hText = rType.hText;
            psEntry->hSecondText = rType.hSecondText;
            // The list writes its own handle into the entry, which lets FUEL_STATION_bSetPrices
            // hand the entry back later without searching for it.
            bMade = OSAL_eLinkedListAdd(psBody->hPrices, &psEntry->hEntry, psEntry) == OSAL_SUCCESS;
            if (!bMade)
            {
                // An entry that was not added is out of vFreePrices' reach, so it has to be freed
                // here.
                OSAL_vMemoryFree(psEntry);
            }
        }
    }

    LOCID_OBJECT hLocId = bMade ? LOCID_hCreateTyped(un32Key, LOCID_TYPE_FUEL_STATION, nullptr) : nullptr;
    STRING_OBJECT hState = nullptr;
    // A state outside the table's range is not an error; the location is simply made without a
    // state text. The abbreviation is duplicated because the location takes over the strings it is
    // given and must not own the shared one.
    if (psRecord->n16State > 0 && psRecord->n16State < static_cast<int16_t>(LOCATION_STATE_NOT_FOUND))
    {
        hState = STRING_hDuplicate(LOCATION_hStateAbbreviation(static_cast<uint8_t>(psRecord->n16State)));
    }
    char acPhone[kPhoneTextSize];
    // Phone 0 or a number with more than ten digits leaves the location without a phone text, but
    // un64Phone keeps the raw value.
    STRING_OBJECT hPhone = FUEL_STATION_bPhoneText(psRecord->un64Phone, acPhone, sizeof(acPhone)) == TRUE
                               ? STRING_hCreate(acPhone, 0)
                               : nullptr;
    if (hLocId != nullptr)
    {
        // The location takes the texts over (and releases them itself when it cannot be made).
        LOCATION_TEXTS_STRUCT sTexts = {psRecord->hName, nullptr, psRecord->hAddress, psRecord->hCity, hState,
                                        psRecord->hZip,  hPhone};
        psBody->hLocation =
            LOCATION_hCreateInternal(nullptr, hLocId, psRecord->n32Lat, FUEL_COORDINATE_FRACTION_BITS,
                                     psRecord->n32Lon, FUEL_COORDINATE_FRACTION_BITS, nullptr, &sTexts, 0);
        // Cleared whether or not the location was made, because ownership has passed in both
        // cases. Keeping the handles would lead the caller to destroy them twice.
        psRecord->hName = nullptr;
        psRecord->hAddress = nullptr;
        psRecord->hCity = nullptr;
        psRecord->hZip = nullptr;
        hState = nullptr;
        hPhone = nullptr;
    }
    // Both are null after the hand-over, so they still hold strings only when no LOCID was made.
    STRING_vDestroy(hState);
    STRING_vDestroy(hPhone);
    // Also catches a failed list, entry or LOCID: each of them skips the branch that sets
    // hLocation, which is then still null from the new body.
    if (psBody->hLocation == nullptr)
    {
        vFreePrices(psBody);
        vKnow(hStation, false);
        DE_vDestroy(hStation);
        return nullptr;
    }
    // Moved last, after the final failure path, so a null return leaves both strings with the
    // record.
    psBody->hBrand = psRecord->hBrand;
    psBody->hInfo = psRecord->hInfo;
    psRecord->hBrand = nullptr;
    psRecord->hInfo = nullptr;
    return hStation;
}

// Makes a station that serves as a key for ordered searches: FUEL_STATION_bSetKey gives it the key
// to look for and FUEL_STATION_n16CompareKey matches it against real stations. It has a location
// with id 0 but no price list, no logo and no texts.
FUEL_STATION_OBJECT FUEL_STATION_hCreateDummy(KRA_OBJECT hOwner)
{
    if (KRAO_bValid(hOwner) != TRUE)
    {
        return nullptr;
    }
    FUEL_STATION_OBJECT hStation =
        DE_hCreate(kDummyName, DE_TYPE_FUEL_STATION, sizeof(FUEL_STATION_STRUCT), 0, hOwner, 0);
    if (hStation == nullptr)
    {
        return nullptr;
    }
    vKnow(hStation, true);
    auto* psBody = static_cast<FUEL_STATION_STRUCT*>(hStation);
    psBody->n16PriceVersion = FUEL_STATION_NO_VERSION;
    psBody->un16LogoId = FUEL_LOGO_NONE;
    psBody->hOwner = hOwner;
    LOCID_OBJECT hLocId = LOCID_hCreateTyped(0, LOCID_TYPE_FUEL_STATION, nullptr);
    psBody->hLocation = hLocId != nullptr
                            ? LOCATION_hCreateInternal(nullptr, hLocId, 0, 0, 0, 0, nullptr, nullptr, 0)
                            : nullptr;
    if (psBody->hLocation == nullptr)
    {
        vKnow(hStation, false);
        DE_vDestroy(hStation);
        return nullptr;
    }
    return hStation;
}

// Changes only the body's key. The location keeps its LOCID, from which FUEL_STATION_bToRecord and
// FUEL_STATION_n32Print take the region and station id.
BOOLEAN FUEL_STATION_bSetKey(FUEL_STATION_OBJECT hStation, uint32_t un32Key)
{
    FUEL_STATION_STRUCT* psBody = FUEL_STATION_psBody(hStation);
    if (psBody == nullptr)
    {
        return FALSE;
    }
    psBody->un32Key = un32Key;
    return TRUE;
}

// A handle that is not a live station reads as key 0, so in a comparison it equals a dummy whose
// key has not been set yet.
uint32_t FUEL_STATION_un32Key(FUEL_STATION_OBJECT hStation)
{
    FUEL_STATION_STRUCT* psBody = FUEL_STATION_psBody(hStation);
    return psBody != nullptr ? psBody->un32Key : 0;
}

int16_t FUEL_STATION_n16CompareKey(FUEL_STATION_OBJECT hA, FUEL_STATION_OBJECT hB)
{
    return n16Compare(FUEL_STATION_un32Key(hA), FUEL_STATION_un32Key(hB));
}

int16_t FUEL_STATION_n16LogoId(FUEL_STATION_OBJECT hStation)
{
    FUEL_STATION_STRUCT* psBody = FUEL_STATION_psBody(hStation);
    return psBody != nullptr ? static_cast<int16_t>(psBody->un16LogoId)
                             : static_cast<int16_t>(FUEL_LOGO_NONE);
}

// Releases what the station owns and then the entry itself. The handle leaves the set before
// DE_vDestroy, and the body must not be touched after that call. A null handle, or one already
// destroyed and no longer in the set, does nothing.
void FUEL_STATION_vDestroy(FUEL_STATION_OBJECT hStation)
{
    FUEL_STATION_STRUCT* psBody = FUEL_STATION_psBody(hStation);
    if (psBody == nullptr)
    {
        return;
    }
    vFreePrices(psBody);
    STRING_vDestroy(psBody->hBrand);
    STRING_vDestroy(psBody->hInfo);
    LOCATION_vDestroy(psBody->hLocation);
    psBody->hBrand = nullptr;
    psBody->hInfo = nullptr;
    psBody->hLocation = nullptr;
    vKnow(hStation, false);
    DE_vDestroy(hStation);
}

// =============================================================================================
// Prices
// =============================================================================================

int16_t FUEL_STATION_n16CompareByType(void* pvA, void* pvB)
{
    const auto* psA = static_cast<const FUEL_PRICE_ENTRY_STRUCT*>(pvA);
    const auto* psB = static_cast<const FUEL_PRICE_ENTRY_STRUCT*>(pvB);
    return n16Compare(psA->un8Type, psB->un8Type);
}

// Available entries come first, cheapest first, and unavailable ones follow in type order. The
// latter cannot be ranked by price, since FUEL_STATION_bSetPrices stores 0 for them. Prices 3199
// and 2999 with one unavailable entry therefore list as 2999, 3199, unavailable.
int16_t FUEL_STATION_n16CompareByPrice(void* pvA, void* pvB)
{
    const auto* psA = static_cast<const FUEL_PRICE_ENTRY_STRUCT*>(pvA);
    const auto* psB = static_cast<const FUEL_PRICE_ENTRY_STRUCT*>(pvB);
    const bool bAvailableA = psA->bUnavailable == 0;
    const bool bAvailableB = psB->bUnavailable == 0;
    if (bAvailableA != bAvailableB)
    {
        return bAvailableA ? -1 : 1;
    }
    return bAvailableA ? n16Compare(psA->un32Price, psB->un32Price) : n16Compare(psA->un8Type, psB->un8Type);
}

// Finds the entry of a type or adds one, so repeated records of one type share an entry.
// *pbCreated tells the caller whether the public type and texts still have to be filled in; it is
// 0 when the call fails. The returned entry stays owned by the station's list.
FUEL_PRICE_ENTRY_STRUCT* FUEL_STATION_hPriceEntry(FUEL_STATION_OBJECT hStation, uint8_t un8Type,
                                                  uint32_t un32Flags, uint8_t* pbCreated)
{
    FUEL_STATION_STRUCT* psBody = FUEL_STATION_psBody(hStation);
    if (pbCreated != nullptr)
    {
        *pbCreated = 0;
    }
    if (psBody == nullptr)
    {
        return nullptr;
    }
    void* pvData = nullptr;
    // Walks the list and compares types directly, because a list sorted by price cannot be
    // searched by type through its own comparison.
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psBody->hPrices, &pvData); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        auto* psEntry = static_cast<FUEL_PRICE_ENTRY_STRUCT*>(pvData);
        if (psEntry->un8Type == un8Type)
        {
            return psEntry;
        }
    }
    FUEL_PRICE_ENTRY_STRUCT* psEntry = psNewEntry(kPriceFormat, gun32Prices);
    if (psEntry == nullptr)
    {
        return nullptr;
    }
    psEntry->un8Type = un8Type;
    psEntry->un32Flags = un32Flags;
    // A new entry is placed while its price is still 0, so a caller that then sets a price has to
    // hand it back to the list to get the right position.
    if (OSAL_eLinkedListAdd(psBody->hPrices, &psEntry->hEntry, psEntry) != OSAL_SUCCESS)
    {
        OSAL_vMemoryFree(psEntry);
        return nullptr;
    }
    if (pbCreated != nullptr)
    {
        *pbCreated = 1;
    }
    return psEntry;
}

// Merges a price list into the station and reports whether anything changed. Records are matched
// by fuel type, and if a type occurs twice the later record wins. An empty list is refused before
// the version is looked at, so it cannot clear the existing prices.
BOOLEAN FUEL_STATION_bSetPrices(FUEL_STATION_OBJECT hStation, uint8_t bNoResort,
                                FUEL_STATION_TEXT_FUNCTION tnText, FUEL_STATION_TYPE_FUNCTION tnType,
                                const FUEL_PRICE_LIST_STRUCT* psPrices, uint8_t un8Version,
                                DATA_SERVICE_OBJECT hService)
{
    FUEL_STATION_STRUCT* psBody = FUEL_STATION_psBody(hStation);
    if (psBody == nullptr || psPrices == nullptr || psPrices->un32Count == 0 ||
        psPrices->psRecords == nullptr)
    {
        return FALSE;
    }
    bool bChanged = false;
    // A new version drops the entire list, charger entries included, because types and texts are
    // looked up only when an entry is created. This counts as a change even when the new prices
    // equal the old ones.
    if (psBody->n16PriceVersion != static_cast<int16_t>(un8Version))
    {
        (void)OSAL_eLinkedListRemoveAll(psBody->hPrices, OSAL_vMemoryFree);
        psBody->n16PriceVersion = static_cast<int16_t>(un8Version);
        bChanged = true;
    }
    for (uint32_t un32I = 0; un32I < psPrices->un32Count; ++un32I)
    {
        const FUEL_PRICE_RECORD_STRUCT& rRecord = psPrices->psRecords[un32I];
        uint8_t bCreated = 0;
        FUEL_PRICE_ENTRY_STRUCT* psEntry =
            FUEL_STATION_hPriceEntry(hStation, rRecord.un8FuelType, 0, &bCreated);
        if (psEntry == nullptr)
        {
            // An entry that cannot be made is skipped and the remaining records are still applied.
            continue;
        }
        if (bCreated != 0)
        {
            // Asked once per entry; later updates of the same version reuse the stored type and
            // text. Without a callback the type is 0 and the text null.
            psEntry->ePublicType = tnType != nullptr ? tnType(rRecord.un8FuelType, hService) : 0;
            psEntry->hText = tnText != nullptr ? tnText(rRecord.un8FuelType, hService) : nullptr;
            psEntry->hSecondText = nullptr;
        }
        const bool bAvailable = rRecord.bUnavailable == 0;
        // Price and time of an unavailable record are ignored. If such a record goes from price
        // 2999 to 3199, both are stored and compared as 0 and no change is reported.
        const uint32_t un32Price = bAvailable ? rRecord.un32Price : 0;
        const uint32_t un32Time = bAvailable ? rRecord.un32Time : 0;
        // bCreated has to be tested too: a new entry for an unavailable fuel could already match
        // in all its values, and adding it would go unreported.
        if (bCreated == 0 && psEntry->bUnavailable == rRecord.bUnavailable &&
            psEntry->un32Price == un32Price && psEntry->un32Time == un32Time)
        {
            continue;
        }
        psEntry->bUnavailable = rRecord.bUnavailable;
        if (bAvailable)
        {
            psEntry->un32Flags = FUEL_PRICE_FLAGS_PRICE;
        }
        else
        {
            psEntry->un32Flags &= ~FUEL_PRICE_FLAGS_PRICE;
        }
        psEntry->un32Price = un32Price;
        psEntry->un32Time = un32Time;
        // The price was changed in place, so a list sorted by price needs the entry back to
        // position it again. The type does not change here, so a list sorted by type can do
        // without this.
        if (bNoResort == 0)
        {
            (void)OSAL_eLinkedListReplaceEntry(psEntry->hEntry, psEntry);
        }
        bChanged = true;
    }
    return bChanged ? TRUE : FALSE;
}

// Applies one report of charger availability, with a single time for all its records, and returns
// TRUE when something changed. Entries are found by type, or added when the station does not list
// that type yet.
BOOLEAN FUEL_STATION_bSetAvailability(FUEL_STATION_OBJECT hStation, uint32_t un32Time,
                                      const FUEL_AVAILABILITY_RECORD_STRUCT* pasRecords, uint32_t un32Count)
{
    FUEL_STATION_STRUCT* psBody = FUEL_STATION_psBody(hStation);
    if (psBody == nullptr)
    {
        return FALSE;
    }
    bool bChanged = false;
    // An empty report withdraws the availability but keeps the entries. With both flags cleared,
    // FUEL_STATION_ePrice falls back to a charger's fixed count and FUEL_STATION_bAgePrices passes
    // over the entry.
    if (pasRecords == nullptr || un32Count == 0)
    {
        void* pvData = nullptr;
        for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psBody->hPrices, &pvData); hEntry != nullptr;
             hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
        {
            auto* psEntry = static_cast<FUEL_PRICE_ENTRY_STRUCT*>(pvData);
            if ((psEntry->un32Flags & FUEL_PRICE_FLAG_AVAILABILITY) != 0)
            {
                psEntry->un32Flags &= ~(FUEL_PRICE_FLAG_AVAILABILITY | FUEL_PRICE_FLAG_PRESENT);
                bChanged = true;
            }
        }
        return bChanged ? TRUE : FALSE;
    }
    for (uint32_t un32I = 0; un32I < un32Count; ++un32I)
    {
        const FUEL_AVAILABILITY_RECORD_STRUCT& rRecord = pasRecords[un32I];
        uint8_t bCreated = 0;
        FUEL_PRICE_ENTRY_STRUCT* psEntry = FUEL_STATION_hPriceEntry(hStation, rRecord.un8Type, 0, &bCreated);
        if (psEntry == nullptr)
        {
            continue;
        }
        if (bCreated != 0)
        {
            // An entry that already existed keeps the public type it was created with.
            psEntry->ePublicType = rRecord.un32Value;
        }
        // The flag is part of the test so that a report that returns after a withdrawal counts as
        // a change, even with the same time and values.
        if ((psEntry->un32Flags & FUEL_PRICE_FLAG_AVAILABILITY) != 0 && psEntry->un32Time == un32Time &&
            std::memcmp(psEntry->an16Values, rRecord.an16Values, sizeof(psEntry->an16Values)) == 0)
        {
            continue;
        }
        std::memcpy(psEntry->an16Values, rRecord.an16Values, sizeof(psEntry->an16Values));
        psEntry->un32Time = un32Time;
        psEntry->un32Flags |= FUEL_PRICE_FLAG_AVAILABILITY | FUEL_PRICE_FLAG_PRESENT;
        // A null text means nothing new, so the text already in the entry stays.
        if (rRecord.hText != nullptr)
        {
            psEntry->hText = rRecord.hText;
        }
        if (rRecord.hSecondText != nullptr)
        {
            psEntry->hSecondText = rRecord.hSecondText;
        }
        bChanged = true;
    }
    return bChanged ? TRUE : FALSE;
}

// Removes entries whose time is at or before the cutoff. *pun32Oldest is only ever lowered, so the
// caller sets it to a high starting value and can pass the same variable for many stations to get
// the oldest time that remains.
BOOLEAN FUEL_STATION_bAgePrices(FUEL_STATION_OBJECT hStation, uint32_t un32Cutoff, uint32_t* pun32Oldest)
{
    FUEL_STATION_STRUCT* psBody = FUEL_STATION_psBody(hStation);
    if (psBody == nullptr)
    {
        return FALSE;
    }
    bool bRemoved = false;
    void* pvData = nullptr;
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psBody->hPrices, &pvData);
    while (hEntry != nullptr)
    {
        auto* psEntry = static_cast<FUEL_PRICE_ENTRY_STRUCT*>(pvData);
        // Fetched before the removal, which would invalidate hEntry. The call also overwrites
        // pvData, so psEntry has to be read from it first.
        OSAL_LL_ENTRY_OBJECT hNext = OSAL_hLinkedListNext(hEntry, &pvData);
        // Charger-type entries carry no time of their own and never age.
        if ((psEntry->un32Flags & FUEL_PRICE_FLAG_PRESENT) != 0)
        {
            // With a cutoff of 1000, an entry stamped 1000 goes and one stamped 1001 stays and may
            // lower *pun32Oldest.
            if (psEntry->un32Time <= un32Cutoff)
            {
                (void)OSAL_eLinkedListRemove(hEntry);
                OSAL_vMemoryFree(psEntry);
                bRemoved = true;
            }
            else if (pun32Oldest != nullptr && psEntry->un32Time < *pun32Oldest)
            {
                *pun32Oldest = psEntry->un32Time;
            }
        }
        hEntry = hNext;
    }
    return bRemoved ? TRUE : FALSE;
}

// Looks at the whole list instead of taking its first entry, because the list may be sorted by
// type or updated without sorting. With no usable price the result is the largest uint32_t, which
// ranks such a station behind those with a real price.
uint32_t FUEL_STATION_un32LowestPrice(FUEL_STATION_OBJECT hStation)
{
    FUEL_STATION_STRUCT* psBody = FUEL_STATION_psBody(hStation);
    uint32_t un32Lowest = kNoPrice;
    if (psBody == nullptr)
    {
        return un32Lowest;
    }
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psBody->hPrices, &pvData); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        const auto* psEntry = static_cast<const FUEL_PRICE_ENTRY_STRUCT*>(pvData);
        // Unavailable entries have to be left out because their stored price is 0 and would win.
        // Chargers have no price here, and an entry without the value flag has not received one
        // yet.
        if ((psEntry->un32Flags & FUEL_PRICE_FLAG_CHARGER) == 0 &&
            (psEntry->un32Flags & FUEL_PRICE_FLAG_VALUE) != 0 && psEntry->bUnavailable == 0 &&
            psEntry->un32Price < un32Lowest)
        {
            un32Lowest = psEntry->un32Price;
        }
    }
    return un32Lowest;
}

// The reverse of FUEL_STATION_hCreate, but the strings are lent, not copied: they still belong to
// the station or its location and must not be destroyed through the record. Only the two arrays
// are new, and FUEL_STATION_vFreeRecord releases them.
BOOLEAN FUEL_STATION_bToRecord(FUEL_STATION_OBJECT hStation, FUEL_STATION_RECORD_STRUCT* psRecord)
{
    FUEL_STATION_STRUCT* psBody = FUEL_STATION_psBody(hStation);
    if (psBody == nullptr || psRecord == nullptr)
    {
        return FALSE;
    }
    *psRecord = FUEL_STATION_RECORD_STRUCT{};
    LOCATION_OBJECT hLocation = psBody->hLocation;
    const LOC_ID tId = LOCID_tId(LOCATION_hLocID(hLocation));
    // Undoes the key packing: 196866 gives region 3 and station id 258.
    psRecord->n16Region = static_cast<int16_t>(tId >> kKeyShift);
    psRecord->un32StationId = tId & kStationMask;
    psRecord->hInfo = psBody->hInfo;
    psRecord->hBrand = psBody->hBrand;
    psRecord->hName = LOCATION_hDescription(hLocation);
    psRecord->hAddress = LOCATION_hStreetName(hLocation);
    psRecord->hCity = LOCATION_hCity(hLocation);
    psRecord->n16State = static_cast<int16_t>(psBody->un16State);
    psRecord->hZip = LOCATION_hZipCode(hLocation);
    psRecord->un64Phone = psBody->un64Phone;
    psRecord->un16LogoId = psBody->un16LogoId;
    OSAL_FIXED_OBJECT hLat = LOCATION_hLat(hLocation);
    OSAL_FIXED_OBJECT hLon = LOCATION_hLon(hLocation);
    // Scaled to the same number of fraction bits that FUEL_STATION_hCreate passes to the location,
    // so the record's coordinates can be used to create a station again.
    psRecord->n32Lat = hLat != nullptr ? OSAL_n32FixedGetScaledValue(hLat, FUEL_COORDINATE_FRACTION_BITS)
                                       : FUEL_COORDINATE_NONE;
    psRecord->n32Lon = hLon != nullptr ? OSAL_n32FixedGetScaledValue(hLon, FUEL_COORDINATE_FRACTION_BITS)
                                       : FUEL_COORDINATE_NONE;
    psRecord->un32Amenities = psBody->un32Amenities;

    uint32_t un32Items = 0;
    (void)OSAL_eLinkedListItems(psBody->hPrices, &un32Items);
    if (un32Items != 0)
    {
        // Both arrays get room for the whole list, so the loop below needs no count beforehand.
        // With 2 charger and 3 price entries each has 5 slots, of which 2 and 3 are used.
        psRecord->pasTypes = static_cast<FUEL_TYPE_ENTRY_STRUCT*>(
            OSAL_pvMemoryAllocate(kRecordName, sizeof(FUEL_TYPE_ENTRY_STRUCT) * un32Items, TRUE));
        psRecord->psPrices = static_cast<FUEL_PRICE_RECORD_STRUCT*>(
            OSAL_pvMemoryAllocate(kRecordName, sizeof(FUEL_PRICE_RECORD_STRUCT) * un32Items, TRUE));
        if (psRecord->pasTypes == nullptr || psRecord->psPrices == nullptr)
        {
            // One of the arrays may have been allocated, so both are released and cleared before
            // failing.
            FUEL_STATION_vFreeRecord(psRecord);
            return FALSE;
        }
    }
    uint32_t un32Newest = 0;
    bool bTimed = false;
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psBody->hPrices, &pvData); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        const auto* psEntry = static_cast<const FUEL_PRICE_ENTRY_STRUCT*>(pvData);
        if ((psEntry->un32Flags & FUEL_PRICE_FLAG_CHARGER) != 0 && psRecord->un8NumTypes < UINT8_MAX)
        {
            FUEL_TYPE_ENTRY_STRUCT& rType = psRecord->pasTypes[psRecord->un8NumTypes++];
            rType.un8Count = psEntry->un8Count;
            rType.un8Type = psEntry->un8Type;
            continue;
        }
        FUEL_PRICE_RECORD_STRUCT& rPrice = psRecord->psPrices[psRecord->un32NumPrices++];
        rPrice.un8FuelType = psEntry->un8Type;
        rPrice.bUnavailable = psEntry->bUnavailable;
        rPrice.un32Price = psEntry->un32Price;
        rPrice.un32Time = psEntry->un32Time;
        // bTimed makes the first price entry count even if its time is 0, which a plain
        // greater-than test against 0 would miss.
        if (!bTimed || psEntry->un32Time > un32Newest)
        {
            un32Newest = psEntry->un32Time;
            bTimed = true;
        }
    }
    // Without a price entry there is no time to report, so the current time stands in for it.
    if (!bTimed)
    {
        (void)OSAL_eTimeGet(&un32Newest);
    }
    psRecord->un32PriceTime = un32Newest;
    return TRUE;
}

// Frees the arrays only and leaves the lent strings untouched. Clearing pointers and counts
// together keeps the record consistent, so a later loop over it does nothing.
void FUEL_STATION_vFreeRecord(FUEL_STATION_RECORD_STRUCT* psRecord)
{
    if (psRecord == nullptr)
    {
        return;
    }
    OSAL_vMemoryFree(psRecord->pasTypes);
    OSAL_vMemoryFree(psRecord->psPrices);
    psRecord->pasTypes = nullptr;
    psRecord->psPrices = nullptr;
    psRecord->un8NumTypes = 0;
    psRecord->un32NumPrices = 0;
}

// =============================================================================================
// The application's table
// =============================================================================================

STRING_OBJECT FUEL_STATION_hBrand(FUEL_STATION_OBJECT hStation)
{
    StationLock oLock(hStation);
    return oLock.psBody() != nullptr ? oLock.psBody()->hBrand : nullptr;
}

// Stations hold only a logo id; the images sit in a list of the owner, shared by its stations. The
// owner is read as a FUEL_SUPPORT_STRUCT, so a station whose logos are wanted must have been
// created with such an object as hOwner.
IMAGE_OBJECT FUEL_STATION_hLogo(FUEL_STATION_OBJECT hStation, uint32_t eLogoType)
{
    StationLock oLock(hStation);
    FUEL_STATION_STRUCT* psBody = oLock.psBody();
    if (psBody == nullptr || psBody->un16LogoId == FUEL_LOGO_NONE || KRAO_bValid(psBody->hOwner) != TRUE)
    {
        return nullptr;
    }
    const auto* psSupport = static_cast<const FUEL_SUPPORT_STRUCT*>(psBody->hOwner);
    if (psSupport->hLogoList == nullptr)
    {
        return nullptr;
    }
    // A search key on the stack with just the logo id and size filled in; it is never added to the
    // list.
    FUEL_LOGO_ENTRY_STRUCT sKey = {};
    sKey.un16LogoId = psBody->un16LogoId;
    sKey.eLogoType = eLogoType;
    OSAL_LL_ENTRY_OBJECT hEntry = nullptr;
    if (OSAL_eLinkedListSearch(psSupport->hLogoList, &hEntry, &sKey) != OSAL_SUCCESS)
    {
        return nullptr;
    }
    return static_cast<FUEL_LOGO_ENTRY_STRUCT*>(OSAL_pvLinkedListThis(hEntry))->hImage;
}

STRING_OBJECT FUEL_STATION_hInfo(FUEL_STATION_OBJECT hStation)
{
    StationLock oLock(hStation);
    return oLock.psBody() != nullptr ? oLock.psBody()->hInfo : nullptr;
}

LOCATION_OBJECT FUEL_STATION_hLocation(FUEL_STATION_OBJECT hStation)
{
    StationLock oLock(hStation);
    return oLock.psBody() != nullptr ? oLock.psBody()->hLocation : nullptr;
}

uint8_t FUEL_STATION_un8NumPrices(FUEL_STATION_OBJECT hStation)
{
    StationLock oLock(hStation);
    uint32_t un32Items = 0;
    if (oLock.psBody() == nullptr ||
        OSAL_eLinkedListItems(oLock.psBody()->hPrices, &un32Items) != OSAL_SUCCESS)
    {
        return 0;
    }
    // Limited before the cast, because a count of 256 would otherwise turn into 0.
    return static_cast<uint8_t>(un32Items < FUEL_STATION_MAX_REPORTED ? un32Items
                                                                      : FUEL_STATION_MAX_REPORTED);
}

// Fills *psInfo from the entry at un8Index in the current sort order. The entry's flags decide
// what the shared fields mean: un32AgeOrTime is an age in days for a fuel price but a time stamp
// for charger availability. Fields that do not apply stay 0.
KRA_RETURN_CODE_ENUM FUEL_STATION_ePrice(FUEL_STATION_OBJECT hStation, uint8_t un8Index,
                                         FUEL_PRICE_INFO_STRUCT* psInfo)
{
    StationLock oLock(hStation);
    FUEL_STATION_STRUCT* psBody = oLock.psBody();
    if (psBody == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    if (psInfo == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    const FUEL_PRICE_ENTRY_STRUCT* psEntry = psEntryAt(psBody, un8Index);
    if (psEntry == nullptr)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    *psInfo = FUEL_PRICE_INFO_STRUCT{};
    psInfo->ePublicType = psEntry->ePublicType;
    psInfo->hText = psEntry->hText;
    psInfo->hSecondText = psEntry->hSecondText;
    psInfo->bUnavailable = psEntry->bUnavailable;
    psInfo->un32Flags = psEntry->un32Flags;
    if ((psEntry->un32Flags & FUEL_PRICE_FLAG_CHARGER) == 0)
    {
        // An unavailable fuel reports neither price nor age, only its type, texts and flags.
        if (psEntry->bUnavailable == 0)
        {
            // The age is in whole days, rounded down, so a price two and a half days old gives 2
            // and one from an hour ago gives 0.
            uint32_t un32Now = 0;
            (void)OSAL_eTimeGet(&un32Now);
            psInfo->un32Price = psEntry->un32Price;
            // A price stamped after the clock (it stepped back) counts as new.
            psInfo->un32AgeOrTime = un32Now > psEntry->un32Time
                                        ? (un32Now - psEntry->un32Time) / FUEL_STATION_SECONDS_PER_DAY
                                        : 0;
        }
    }
    else if ((psEntry->un32Flags & FUEL_PRICE_FLAG_AVAILABILITY) == 0)
    {
        // No live report, so the number of chargers recorded with the station is given.
        psInfo->un16Count = psEntry->un8Count;
    }
    else
    {
        std::memcpy(psInfo->an16Values, psEntry->an16Values, sizeof(psInfo->an16Values));
        // The first three values are added up: 2, 1 and 3 give a count of 6.
        psInfo->un16Count =
            static_cast<uint16_t>(psEntry->an16Values[0] + psEntry->an16Values[1] + psEntry->an16Values[2]);
        psInfo->un32AgeOrTime = psEntry->un32Time;
    }
    return KRA_RETURN_CODE_SUCCESS;
}

// The station keeps its amenities as an undecoded 32-bit word. The protocol of the service that
// owns the station does the decoding, so this fails as an invalid object when the manager or its
// decoder is absent.
KRA_RETURN_CODE_ENUM FUEL_STATION_eAmenities(FUEL_STATION_OBJECT hStation, uint32_t un32Capacity,
                                             FUEL_AMENITY_STRUCT* pasAmenities)
{
    // Checked before the lock, so a bad buffer is reported as invalid input even when the station
    // is invalid too.
    if (un32Capacity < FUEL_STATION_AMENITIES_MIN || pasAmenities == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    StationLock oLock(hStation);
    FUEL_STATION_STRUCT* psBody = oLock.psBody();
    if (psBody == nullptr || KRAO_bValid(psBody->hOwner) != TRUE)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    FUEL_MANAGER_STRUCT* psMgr =
        FUEL_MGR_psManager(static_cast<const FUEL_SUPPORT_STRUCT*>(psBody->hOwner)->hService);
    if (psMgr == nullptr || psMgr->psProtocol == nullptr || psMgr->psProtocol->eDecodeAmenities == nullptr)
    {
        return KRA_RETURN_CODE_INVALID_OBJECT;
    }
    return psMgr->psProtocol->eDecodeAmenities(un32Capacity, pasAmenities, psBody->un32Amenities);
}

// Writes a readable dump and returns the number of characters written, or -1 without a file or a
// live station. Parts that fail or have no text add 0, so a positive result does not prove that
// everything was written.
int32_t FUEL_STATION_n32Print(FUEL_STATION_OBJECT hStation, OSAL_FILE_OBJECT hFile, uint32_t)
{
    if (hFile == nullptr)
    {
        return -1;
    }
    StationLock oLock(hStation);
    FUEL_STATION_STRUCT* psBody = oLock.psBody();
    if (psBody == nullptr)
    {
        return -1;
    }
    LOCATION_OBJECT hLocation = psBody->hLocation;
    const LOC_ID tId = LOCID_tId(LOCATION_hLocID(hLocation));
    int32_t n32Written = n32Plain(OSAL_iPrintf(hFile, "Fuel Station (Name: "));
    n32Written += n32Text(LOCATION_hDescription(hLocation), hFile);
    n32Written += n32Plain(OSAL_iPrintf(hFile, "), \n\t(LOCID: %d)", static_cast<int>(tId)));
    n32Written += n32Plain(OSAL_iPrintf(hFile, "\n\t(STATID: %d)", static_cast<int>(tId & kStationMask)));
    n32Written += n32Plain(OSAL_iPrintf(hFile, "\n\t(REG: %d)", static_cast<int>(tId >> kKeyShift)));
    n32Written += n32Plain(OSAL_iPrintf(hFile, "\n\t(Brand: "));
    n32Written += n32Text(psBody->hBrand, hFile);
    n32Written += n32Plain(OSAL_iPrintf(hFile, ")\n\tAddress: "));
    n32Written += n32Text(LOCATION_hStreetName(hLocation), hFile);
    n32Written += n32Plain(OSAL_iPrintf(hFile, ", "));
    n32Written += n32Text(LOCATION_hCity(hLocation), hFile);
    n32Written += n32Plain(OSAL_iPrintf(hFile, ", "));
    n32Written += n32Text(LOCATION_hState(hLocation), hFile);
    n32Written += n32Plain(OSAL_iPrintf(hFile, ", "));
    n32Written += n32Text(LOCATION_hZipCode(hLocation), hFile);
    n32Written += n32Plain(OSAL_iPrintf(hFile, "\n\tPhone: "));
    n32Written += n32Text(LOCATION_hPhone(hLocation), hFile);
    if (psBody->hInfo != nullptr)
    {
        n32Written += n32Plain(OSAL_iPrintf(hFile, "\n\tAdditional Info: "));
        n32Written += n32Text(psBody->hInfo, hFile);
    }
    // Indexed directly by logo type, so the labels must stay in the order of the types from
    // FUEL_LOGO_LOW to FUEL_LOGO_HIGH, with one label for each.
    static constexpr const char* kapacLogoLabels[] = {
        "\n\tLow Res Logo: ", "\n\tMed Res Logo: ", "\n\tHigh Res Logo: "};
    for (uint32_t eType = FUEL_LOGO_LOW; eType <= FUEL_LOGO_HIGH; ++eType)
    {
        // Takes the station's lock again while this function holds it, so the tree lock must allow
        // the same thread to nest it.
        IMAGE_OBJECT hLogo = FUEL_STATION_hLogo(hStation, eType);
        if (hLogo != nullptr)
        {
            n32Written += n32Plain(OSAL_iPrintf(hFile, "%s", kapacLogoLabels[eType]));
            n32Written += n32Text(IMAGE_hFileName(hLogo), hFile);
        }
    }
    OSAL_FIXED_OBJECT hLat = LOCATION_hLat(hLocation);
    OSAL_FIXED_OBJECT hLon = LOCATION_hLon(hLocation);
    n32Written += n32Plain(
        OSAL_iPrintf(hFile, "\n\tLat: Fixed Val: %10d Bits: %2u\n\tLon: Fixed Val: %9d Bits: %2u\n",
                     hLat != nullptr ? static_cast<int>(OSAL_n32FixedGetValue(hLat)) : 0,
                     hLat != nullptr ? static_cast<unsigned>(OSAL_un8FixedGetNumFractionalBits(hLat)) : 0U,
                     hLon != nullptr ? static_cast<int>(OSAL_n32FixedGetValue(hLon)) : 0,
                     hLon != nullptr ? static_cast<unsigned>(OSAL_un8FixedGetNumFractionalBits(hLon)) : 0U));
    n32Written +=
        n32Plain(OSAL_iPrintf(hFile, "\nText version: %d\n", static_cast<int>(psBody->n16PriceVersion)));
    n32Written += n32Plain(OSAL_iPrintf(hFile, "\nOwner handle: %p\n", psBody->hOwner));
    return n32Written;
}

// Filled by position, so the order here must follow the members of FUEL_STATION_INTERFACE_STRUCT.
const FUEL_STATION_INTERFACE_STRUCT FUEL_STATION = {
    FUEL_STATION_hBrand,       FUEL_STATION_hLogo,  FUEL_STATION_hInfo,      FUEL_STATION_hLocation,
    FUEL_STATION_un8NumPrices, FUEL_STATION_ePrice, FUEL_STATION_eAmenities, FUEL_STATION_n32Print};

// Hands out the station's own location as the target, still owned by the station, or null when the
// entry is not a live station. It takes no lock, unlike FUEL_STATION_hLocation.
DSRL_TARGET_OBJECT FUEL_STATION_hFavoriteTarget(DE_OBJECT hEntry)
{
    FUEL_STATION_STRUCT* psBody = FUEL_STATION_psBody(hEntry);
    return psBody != nullptr ? psBody->hLocation : nullptr;
}
