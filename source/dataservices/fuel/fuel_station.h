// Fuel and EV-charging stations as the application sees them: a data entry of type 1 holding the
// station's brand, its location with address and phone, its amenities, its logo id and its
// prices (fuel) or charger types and availability (EV charging). The application reads a station
// through FUEL_STATION; the manager creates, merges, ages and destroys stations on "DSM" with its
// support object locked, and the application's reads take that same lock.
#pragma once

#include <cstdint>

#include "core/location.h"
#include "dataservices/include/fuel_if.h"
#include "osal/osal_ll.h"

// Flag bits of a station's price entries.
inline constexpr uint32_t FUEL_PRICE_FLAG_CHARGER = 0x1;      // a charger-type entry
inline constexpr uint32_t FUEL_PRICE_FLAG_AVAILABILITY = 0x2; // availability values present
inline constexpr uint32_t FUEL_PRICE_FLAG_VALUE = 0x4;        // a price value present (with bit 3)
inline constexpr uint32_t FUEL_PRICE_FLAG_PRESENT = 0x8;      // a value present (price or availability)
inline constexpr uint32_t FUEL_PRICE_FLAGS_PRICE = FUEL_PRICE_FLAG_VALUE | FUEL_PRICE_FLAG_PRESENT;

inline constexpr int16_t FUEL_STATION_NO_VERSION = -1;          // n16PriceVersion at creation
inline constexpr uint32_t FUEL_STATION_SECONDS_PER_DAY = 86400; // price ages are whole days
inline constexpr uint32_t FUEL_STATION_AMENITIES_MIN = 12;      // the smallest amenity array accepted
inline constexpr uint32_t FUEL_STATION_MAX_REPORTED = 255;      // un8NumPrices counts up to this

// One price, availability or charger-type entry of a station ("FuelStation: Price %u" or
// "FuelStation: Position %u").
typedef struct
{
    uint8_t un8Type;             // type code
    uint32_t un32Flags;          // FUEL_PRICE_FLAG_* bits
    uint32_t bUnavailable;       // 1: the fuel is not offered
    uint32_t un32Price;          // price
    uint32_t un32Time;           // price or availability time (OSAL seconds)
    STRING_OBJECT hText;         // text (the manager's, not owned)
    STRING_OBJECT hSecondText;   // second text (the manager's, not owned)
    uint32_t ePublicType;        // public type
    uint8_t un8Count;            // charger count (charger-type entries)
    int16_t an16Values[3];       // availability values
    OSAL_LL_ENTRY_OBJECT hEntry; // element in the station's price list
} FUEL_PRICE_ENTRY_STRUCT;

// What FUEL_STATION_ePrice reports about one entry.
typedef struct
{
    uint32_t ePublicType;      // public type
    STRING_OBJECT hText;       // text
    STRING_OBJECT hSecondText; // second text
    uint32_t bUnavailable;     // 1: not offered
    uint32_t un32Flags;        // FUEL_PRICE_FLAG_* bits
    uint32_t un32Price;        // price (available price entries)
    uint32_t un32AgeOrTime;    // age in whole days (price entries) or time (availability entries)
    uint16_t un16Count;        // charger count, or the sum of the availability values
    int16_t an16Values[3];     // availability values
} FUEL_PRICE_INFO_STRUCT;

// The body of a station entry.
typedef struct
{
    STRING_OBJECT hBrand;      // brand (owned)
    STRING_OBJECT hInfo;       // additional information (owned; null for fuel)
    LOCATION_OBJECT hLocation; // location with LOCID type 3, texts and phone (owned)
    int16_t n16PriceVersion;   // version of the price set held; -1 at creation
    uint32_t un32Amenities;    // amenity bits
    uint16_t un16LogoId;       // brand logo id; FUEL_LOGO_NONE
    uint16_t un16State;        // state number
    uint64_t un64Phone;        // phone as a 10-digit value
    OSAL_LL_OBJECT hPrices;    // FUEL_PRICE_ENTRY_STRUCTs in price or type order
    uint32_t un32Key;          // region << 16 | station id
    KRA_OBJECT hOwner;         // the manager's support object (its first word: the service handle)
} FUEL_STATION_STRUCT;

// The text and type of a price code: (code, service handle).
typedef STRING_OBJECT (*FUEL_STATION_TEXT_FUNCTION)(uint8_t un8Code, DATA_SERVICE_OBJECT hService);
typedef uint32_t (*FUEL_STATION_TYPE_FUNCTION)(uint8_t un8Code, DATA_SERVICE_OBJECT hService);

// ---------------------------------------------------------------------------------------------
// The application's table
// ---------------------------------------------------------------------------------------------

// 0: the brand; null when invalid.
STRING_OBJECT FUEL_STATION_hBrand(FUEL_STATION_OBJECT hStation);
// 1: the logo of that resolution; null for no logo id, an invalid owner or no such logo.
IMAGE_OBJECT FUEL_STATION_hLogo(FUEL_STATION_OBJECT hStation, uint32_t eLogoType);
// 2: the additional information; null when invalid or none.
STRING_OBJECT FUEL_STATION_hInfo(FUEL_STATION_OBJECT hStation);
// 3: the location; null when invalid.
LOCATION_OBJECT FUEL_STATION_hLocation(FUEL_STATION_OBJECT hStation);
// 4: entries held, at most 255; 0 when invalid.
uint8_t FUEL_STATION_un8NumPrices(FUEL_STATION_OBJECT hStation);
// 5: 6 invalid station, 10 null output, 41 no entry at that index (list order), 0 filled.
KRA_RETURN_CODE_ENUM FUEL_STATION_ePrice(FUEL_STATION_OBJECT hStation, uint8_t un8Index,
                                         FUEL_PRICE_INFO_STRUCT* psInfo);
// 6: 10 capacity below 12 or null array, 6 invalid station or owner; else the protocol's decoder's
// code (entries filled from the start of the array).
KRA_RETURN_CODE_ENUM FUEL_STATION_eAmenities(FUEL_STATION_OBJECT hStation, uint32_t un32Capacity,
                                             FUEL_AMENITY_STRUCT* pasAmenities);
// 7: debug print; characters written, -1 for an invalid station or a null file.
int32_t FUEL_STATION_n32Print(FUEL_STATION_OBJECT hStation, OSAL_FILE_OBJECT hFile, uint32_t un32Level);

typedef struct
{
    decltype(&FUEL_STATION_hBrand) hBrand;             // 0
    decltype(&FUEL_STATION_hLogo) hLogo;               // 1
    decltype(&FUEL_STATION_hInfo) hInfo;               // 2
    decltype(&FUEL_STATION_hLocation) hLocation;       // 3
    decltype(&FUEL_STATION_un8NumPrices) un8NumPrices; // 4
    decltype(&FUEL_STATION_ePrice) ePrice;             // 5
    decltype(&FUEL_STATION_eAmenities) eAmenities;     // 6
    decltype(&FUEL_STATION_n32Print) n32Print;         // 7
} FUEL_STATION_INTERFACE_STRUCT;

extern const FUEL_STATION_INTERFACE_STRUCT FUEL_STATION;

// ---------------------------------------------------------------------------------------------
// The manager's and the database layers' operations
// ---------------------------------------------------------------------------------------------

// A station from the record under the owner (the manager's support object): takes over the
// record's name, address, city and ZIP (cleared in the record), and on success its brand and info
// (cleared too); one charger-type entry per inline entry. Null (the record's brand and info kept)
// for an invalid owner, a null record, bSortByType above 1 or any failure.
FUEL_STATION_OBJECT FUEL_STATION_hCreate(KRA_OBJECT hOwner, FUEL_STATION_RECORD_STRUCT* psRecord,
                                         uint32_t bSortByType, uint32_t un32ExtraSize);
// The search key "FuelStation: Dummy" (a point LOCATION with a LOCID of value 0 and type 3).
FUEL_STATION_OBJECT FUEL_STATION_hCreateDummy(KRA_OBJECT hOwner);
BOOLEAN FUEL_STATION_bSetKey(FUEL_STATION_OBJECT hStation, uint32_t un32Key);
uint32_t FUEL_STATION_un32Key(FUEL_STATION_OBJECT hStation); // 0 when invalid
// un32Key compared unsigned: -1, 0, 1.
int16_t FUEL_STATION_n16CompareKey(FUEL_STATION_OBJECT hA, FUEL_STATION_OBJECT hB);
int16_t FUEL_STATION_n16LogoId(FUEL_STATION_OBJECT hStation);
// Merges prices; TRUE when anything changed.
BOOLEAN FUEL_STATION_bSetPrices(FUEL_STATION_OBJECT hStation, uint8_t bNoResort,
                                FUEL_STATION_TEXT_FUNCTION tnText, FUEL_STATION_TYPE_FUNCTION tnType,
                                const FUEL_PRICE_LIST_STRUCT* psPrices, uint8_t un8Version,
                                DATA_SERVICE_OBJECT hService);
// Merges availability records (none: every availability is cleared); TRUE when changed.
BOOLEAN FUEL_STATION_bSetAvailability(FUEL_STATION_OBJECT hStation, uint32_t un32Time,
                                      const FUEL_AVAILABILITY_RECORD_STRUCT* pasRecords, uint32_t un32Count);
// Removes every entry whose time is not above the cut-off and lowers *pun32Oldest to the smallest
// remaining time; TRUE when an entry was removed.
BOOLEAN FUEL_STATION_bAgePrices(FUEL_STATION_OBJECT hStation, uint32_t un32Cutoff, uint32_t* pun32Oldest);
// Fills a record from the station; its arrays are allocated ("FuelStation: Record") and freed by
// FUEL_STATION_vFreeRecord; the texts stay the station's. FALSE for an invalid station or no memory.
BOOLEAN FUEL_STATION_bToRecord(FUEL_STATION_OBJECT hStation, FUEL_STATION_RECORD_STRUCT* psRecord);
void FUEL_STATION_vFreeRecord(FUEL_STATION_RECORD_STRUCT* psRecord);
// Frees the price list, brand, info and location and destroys the entry.
void FUEL_STATION_vDestroy(FUEL_STATION_OBJECT hStation);
// The orders of a station's price list.
int16_t FUEL_STATION_n16CompareByType(void* pvA, void* pvB);
int16_t FUEL_STATION_n16CompareByPrice(void* pvA, void* pvB);
// The entry of the type, made with the flags when missing (*pbCreated tells); null on failure.
FUEL_PRICE_ENTRY_STRUCT* FUEL_STATION_hPriceEntry(FUEL_STATION_OBJECT hStation, uint8_t un8Type,
                                                  uint32_t un32Flags, uint8_t* pbCreated);
// The lowest available price, or 0xFFFFFFFF when none.
uint32_t FUEL_STATION_un32LowestPrice(FUEL_STATION_OBJECT hStation);
// The station body of a valid station entry; null otherwise.
FUEL_STATION_STRUCT* FUEL_STATION_psBody(FUEL_STATION_OBJECT hStation);
// The phone text "(%03u)%03u-%04u" into the buffer; FALSE (empty text) for 0 or 10^10 and above.
BOOLEAN FUEL_STATION_bPhoneText(uint64_t un64Phone, char* pacBuffer, size_t tSize);
// A favourite station's target: its location (it stays the station's).
DSRL_TARGET_OBJECT FUEL_STATION_hFavoriteTarget(DE_OBJECT hEntry);
