// The contracts of the fuel-price and EV-charging services: the records that the manager, its
// protocol handlers and its database layers exchange, the manager's table (the services that
// plug-ins call are one nested record, handed to them on its own), and the tables a protocol
// handler and a database layer fill. Fuel and EV charging share every record; where the two
// differ, the field or slot says so.
#pragma once

#include <cstdint>

#include "core/kra_callback.h"
#include "core/kra_image.h"
#include "core/kra_string.h"
#include "core/kra_types.h"
#include "data/dsm_service.h"
#include "data/sql.h"
#include "dataservices/include/ds_handles.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"

// =============================================================================================
// Handles and figures
// =============================================================================================

typedef KRA_OBJECT FUEL_STATION_OBJECT;  // a station handed to the application
typedef KRA_OBJECT FUEL_PROTOCOL_OBJECT; // the object a protocol handler makes
typedef KRA_OBJECT FUEL_DB_OBJECT;       // the object a database layer makes

inline constexpr int16_t FUEL_STATE_NONE = -32768;            // n16State when not given
inline constexpr int32_t FUEL_COORDINATE_NONE = -1;           // n32Lat / n32Lon when not given
inline constexpr uint16_t FUEL_LOGO_NONE = 0xFFFF;            // un16LogoId when there is none
inline constexpr uint32_t FUEL_STATION_ID_ALL = 0xFFFFFFFF;   // bQueryStations: every station
inline constexpr uint32_t FUEL_TIME_NONE = 0xFFFFFFFF;        // oldest price / candidate: none
inline constexpr uint32_t FUEL_COORDINATE_FRACTION_BITS = 22; // fractional bits of coordinates

// Logo resolutions.
typedef enum : uint32_t
{
    FUEL_LOGO_LOW = 0,    // low resolution
    FUEL_LOGO_MEDIUM = 1, // medium resolution
    FUEL_LOGO_HIGH = 2    // high resolution
} FUEL_LOGO_TYPE_ENUM;

// Operations of the database layer's bUpdateStation.
typedef enum : uint8_t
{
    FUEL_STATION_INSERT = 0, // insert the station
    FUEL_STATION_UPDATE = 1, // update it
    FUEL_STATION_DELETE = 2  // delete it
} FUEL_STATION_OPERATION_ENUM;

// =============================================================================================
// Records
// =============================================================================================

// A fuel-type, charger-type or brand text.
typedef struct
{
    uint8_t un8Id;             // text id
    uint8_t bIsBrand;          // 0 fuel-type or charger-type text, 1 brand text
    STRING_OBJECT hText;       // the text
    STRING_OBJECT hSecondText; // a second text, or null
} FUEL_TEXT_ENTRY_STRUCT;

// A station logo as a protocol handler hands it in.
typedef struct
{
    uint16_t un16LogoId;      // logo id
    uint32_t eLogoType;       // FUEL_LOGO_TYPE_ENUM
    uint8_t un8Version;       // logo version
    uint8_t un8Flag;          // logo flag
    uint8_t bSecondDirectory; // 0: the file lies under logo directory A, 1: under B
} FUEL_LOGO_RECORD_STRUCT;

// The specific data of a logo IMAGE.
typedef struct
{
    uint16_t un16LogoId; // logo id
    uint8_t un8Flag;     // logo flag
    uint32_t eLogoType;  // FUEL_LOGO_TYPE_ENUM
} FUEL_LOGO_DATA_STRUCT;

// One price of a station; also the element of the "priceList" blob (written field by field, see
// the FUEL_PRICE_BLOB_* offsets).
typedef struct
{
    uint8_t un8FuelType;    // fuel type code
    uint8_t aun8Spare[3];   // spare, 0
    uint32_t aun32Spare[2]; // spare, 0
    uint32_t bUnavailable;  // 1: the fuel is not offered
    uint32_t un32Price;     // price
    uint32_t un32Time;      // price time (OSAL seconds; the protocol first stores the age in days)
} FUEL_PRICE_RECORD_STRUCT;

// Offsets of a "priceList" blob record (little-endian); the rest of the record is 0.
inline constexpr size_t FUEL_PRICE_BLOB_RECORD_BYTES = 24; // bytes of one record
inline constexpr size_t FUEL_PRICE_BLOB_TYPE = 0;          // u8 fuel type
inline constexpr size_t FUEL_PRICE_BLOB_UNAVAILABLE = 12;  // u32 bUnavailable
inline constexpr size_t FUEL_PRICE_BLOB_PRICE = 16;        // u32 price
inline constexpr size_t FUEL_PRICE_BLOB_TIME = 20;         // u32 price time

// The prices of a station.
typedef struct
{
    uint32_t un32Count;                  // number of records
    FUEL_PRICE_RECORD_STRUCT* psRecords; // the records
} FUEL_PRICE_LIST_STRUCT;

// An inline type entry of a station record (EV charging: a charger type).
typedef struct
{
    uint8_t un8Count;          // number of chargers
    uint8_t un8Type;           // type code
    uint32_t un32Value;        // public type
    STRING_OBJECT hSecondText; // second text
    STRING_OBJECT hText;       // text
} FUEL_TYPE_ENTRY_STRUCT;

// The flat station record that database layers, protocol handlers and the manager exchange.
typedef struct
{
    int16_t n16Region;                  // region number
    uint32_t un32StationId;             // station id within the region
    STRING_OBJECT hInfo;                // additional information (EV charging); null for fuel
    STRING_OBJECT hBrand;               // brand
    STRING_OBJECT hName;                // station name
    STRING_OBJECT hAddress;             // street address
    STRING_OBJECT hCity;                // city
    int16_t n16State;                   // state number; FUEL_STATE_NONE when not given
    STRING_OBJECT hZip;                 // ZIP code
    uint64_t un64Phone;                 // (area x 1000 + exchange) x 10000 + line; 0 when not given
    uint16_t un16LogoId;                // brand logo id (EV charging); FUEL_LOGO_NONE
    int32_t n32Lat;                     // latitude, 22 fractional bits; FUEL_COORDINATE_NONE
    int32_t n32Lon;                     // longitude, 22 fractional bits; FUEL_COORDINATE_NONE
    int32_t n32PrevLat;                 // latitude of the previous station of a file (delta coding)
    int32_t n32PrevLon;                 // longitude of the previous station of a file
    uint32_t un32Amenities;             // 16 two-bit amenity fields
    uint8_t un8NumTypes;                // number of inline type entries
    FUEL_TYPE_ENTRY_STRUCT* pasTypes;   // the inline type entries
    uint32_t un32NumPrices;             // number of price records
    FUEL_PRICE_RECORD_STRUCT* psPrices; // the price records
    uint32_t un32PriceTime;             // the station's newest price time
    uint8_t bTypesGiven;                // EV update files: the record gives charger-type codes
    uint8_t bCountsGiven;               // EV update files: the record gives charger counts
} FUEL_STATION_RECORD_STRUCT;

// One availability record of an EV-charging station.
typedef struct
{
    uint8_t un8Type;           // charger-type code
    uint32_t un32Value;        // public type
    STRING_OBJECT hText;       // text, or null
    STRING_OBJECT hSecondText; // second text, or null
    int16_t an16Values[3];     // the three availability values
} FUEL_AVAILABILITY_RECORD_STRUCT;

// One decoded amenity.
typedef struct
{
    uint32_t un32Value;  // its value
    uint32_t un32Number; // amenity number
} FUEL_AMENITY_STRUCT;

// =============================================================================================
// Manager table
// =============================================================================================

// What protocol handlers and database layers call in the manager (its entries 3 to 22). Every
// entry takes the data-service handle first.
typedef struct
{
    // 3: accepts a price access unit of the selected region by its CRC; on TRUE the support object
    // stays locked until vEndRegion.
    BOOLEAN(*bCheckPriceHash)
    (DATA_SERVICE_OBJECT hService, uint32_t un32Hash, int16_t n16Region, uint8_t un8Version);
    // 4: prices of one station of the selected region; TRUE goes on with the next station.
    BOOLEAN(*bUpdateStationPrices)
    (DATA_SERVICE_OBJECT hService, uint32_t un32StationId, FUEL_PRICE_LIST_STRUCT* psPrices);
    // 5: availability records of one station of the selected region (EV charging).
    BOOLEAN(*bUpdateStationAvailability)
    (DATA_SERVICE_OBJECT hService, uint32_t un32Time, uint32_t un32StationId,
     const FUEL_AVAILABILITY_RECORD_STRUCT* pasRecords, uint32_t un32Count);
    // 6: ends the processing of a price access unit.
    void (*vEndRegion)(DATA_SERVICE_OBJECT hService);
    // 7: starts a text update of the version; on TRUE the support object stays locked until 9.
    BOOLEAN (*bBeginTextUpdate)(DATA_SERVICE_OBJECT hService, uint8_t un8Version);
    // 8: stores one text.
    BOOLEAN (*bStoreText)(DATA_SERVICE_OBJECT hService, const FUEL_TEXT_ENTRY_STRUCT* psText);
    // 9: ends the text update.
    void (*vEndTextUpdate)(DATA_SERVICE_OBJECT hService, uint8_t un8Version);
    // 10: writes (bRemove 0) or removes (1) a logo file; the data buffer is freed in every case.
    BOOLEAN(*bUpdateLogo)
    (DATA_SERVICE_OBJECT hService, const FUEL_LOGO_RECORD_STRUCT* psLogo, uint32_t bRemove,
     OSAL_BUFFER_OBJECT hData);
    // 11: a region a target location touches; the context is handed through unchanged.
    BOOLEAN (*bAddRegionOfInterest)(DATA_SERVICE_OBJECT hService, int16_t n16Region, void* pvContext);
    // 12: the two logo directories (the manager keeps them).
    BOOLEAN(*bSetLogoPaths)
    (DATA_SERVICE_OBJECT hService, STRING_OBJECT hDirectoryA, STRING_OBJECT hDirectoryB);
    // 13: sets a text; the manager takes the record's STRINGs.
    BOOLEAN (*bSetText)(DATA_SERVICE_OBJECT hService, FUEL_TEXT_ENTRY_STRUCT* psText);
    // 14: adds the IMAGE of an existing logo file.
    BOOLEAN (*bAddLogo)(DATA_SERVICE_OBJECT hService, const FUEL_LOGO_RECORD_STRUCT* psLogo);
    // 15: a region the reference database knows.
    BOOLEAN (*bAddRegion)(DATA_SERVICE_OBJECT hService, int16_t n16Region);
    // 16: TRUE when the position lies in some target's area; *pbOutsideExact: only in the
    // enlarged search area.
    BOOLEAN(*bInTargetArea)
    (DATA_SERVICE_OBJECT hService, int32_t n32Lat, int32_t n32Lon, uint8_t* pbOutsideExact);
    // 17: TRUE when the station key or position concerns some target.
    BOOLEAN (*bInTargets)(DATA_SERVICE_OBJECT hService, uint32_t un32Key, int32_t n32Lat, int32_t n32Lon);
    // 18: the cached station, or null; *pbNew: it was made by this call.
    FUEL_STATION_OBJECT(*hFindStation)
    (DATA_SERVICE_OBJECT hService, int16_t n16Region, uint32_t un32StationId, uint8_t* pbNew);
    // 19: a station from a record.
    FUEL_STATION_OBJECT (*hCreateStation)(DATA_SERVICE_OBJECT hService, FUEL_STATION_RECORD_STRUCT* psRecord);
    // 20: the station's prices of a version.
    BOOLEAN(*bSetStationPrices)
    (DATA_SERVICE_OBJECT hService, FUEL_STATION_OBJECT hStation, FUEL_PRICE_LIST_STRUCT* psPrices,
     uint8_t un8Version);
    // 21: adds the station to the lists that want it.
    BOOLEAN (*bAddStation)(DATA_SERVICE_OBJECT hService, FUEL_STATION_OBJECT hStation, uint8_t bOutsideExact);
    // 22: selects the region of a price access unit; TRUE when some target wants it.
    BOOLEAN (*bSelectRegion)(DATA_SERVICE_OBJECT hService, int16_t n16Region, uint8_t un8Version);
} FUEL_MANAGER_SERVICES_STRUCT;

// Walks fuel types: (text, public type, argument); FALSE stops.
typedef BOOLEAN (*FUEL_TYPE_ITERATOR)(STRING_OBJECT hText, uint32_t eType, void* pvArgument);

// Starts a service: (device name, bSortByType, event mask, callback, user value, options).
typedef DATA_SERVICE_OBJECT (*FUEL_START_FUNCTION)(const char* pacDeviceName, uint32_t bSortByType,
                                                   uint32_t un32EventMask, KRAU_CALLBACK tnCallback,
                                                   void* pvUser,
                                                   const DATA_SERVICE_OPTIONS_STRUCT* psOptions);

// Checks the two reference-database copies: (directory or null, out version of the other copy,
// out version of the copy in use) -> the database utility's result.
typedef uint32_t (*FUEL_CHECK_REFERENCE_FUNCTION)(const char* pacDirectory, int32_t* pn32OtherVersion,
                                                  int32_t* pn32InUseVersion);

// The manager's table (31 entries).
typedef struct
{
    BOOLEAN (*bReady)(DATA_SERVICE_OBJECT hService);     // 0: ready handler
    decltype(&DATA_bTrue) bStopped;                      // 1: stopped handler
    BOOLEAN (*bError)(DATA_SERVICE_OBJECT hService);     // 2: error handler
    FUEL_MANAGER_SERVICES_STRUCT sServices;              // 3-22: what plug-ins call
    FUEL_START_FUNCTION hStartFuel;                      // 23: starts the fuel service
    FUEL_START_FUNCTION hStartEv;                        // 24: starts the EV-charging service
    decltype(&DATA_bRemoveService) bRemoveService;       // 25: stops the service
    decltype(&DATA_eServiceState) eServiceState;         // 26: DATA_SERVICE_STATE_ENUM
    decltype(&DATA_eServiceErrorCode) eServiceErrorCode; // 27: error code
    KRA_RETURN_CODE_ENUM(*eIterateFuelTypes)
    (DATA_SERVICE_OBJECT hService, FUEL_TYPE_ITERATOR tnFunction,
     void* pvArgument);                                  // 28: walks fuel types
    FUEL_CHECK_REFERENCE_FUNCTION eCheckFuelReferenceDb; // 29: fuel reference check
    FUEL_CHECK_REFERENCE_FUNCTION eCheckEvReferenceDb;   // 30: EV reference check
} FUEL_MANAGER_INTERFACE_STRUCT;

// =============================================================================================
// Protocol-handler table
// =============================================================================================

typedef struct
{
    // Descriptor.
    uint32_t un32Dsi;                       // own DSI; 0xFFFF or above: DSIs come from the products
    uint32_t un32VersionWidth;              // bits of the reference data's version (7 fuel, 8 EV)
    const DATA_PRODUCT_STRUCT* pasProducts; // the products
    uint32_t un32NumProducts;               // their number
    // 0: the protocol object or null.
    FUEL_PROTOCOL_OBJECT (*hCreate)(DATA_SERVICE_OBJECT hService, KRA_OBJECT hManager, FUEL_DB_OBJECT hDb);
    // 1: frees it.
    void (*vDestroy)(FUEL_PROTOCOL_OBJECT hProtocol);
    // 2: a product notification; FALSE makes the manager report a service error.
    BOOLEAN (*bProductState)(FUEL_PROTOCOL_OBJECT hProtocol, const DATA_PRODUCT_EVENT_STRUCT* psProduct);
    // 3: the registration's product-DSI function.
    DATA_PRODUCT_DSI_FUNCTION bProductDsi;
    // 4: the registration's product-state function.
    DATA_PRODUCT_STATE_FUNCTION eProductState;
    // 5: parses one access unit; may take it over and clear *phPayload.
    BOOLEAN (*bProcessAccessUnit)(FUEL_PROTOCOL_OBJECT hProtocol, OSAL_BUFFER_OBJECT* phPayload);
    // 6: adds every region the location touches through bAddRegionOfInterest.
    BOOLEAN (*bRegionsOfInterest)(FUEL_PROTOCOL_OBJECT hProtocol, LOCATION_OBJECT hLocation, void* pvContext);
    // 7: decodes amenity bits into the array; a KRA_RETURN_CODE_ENUM value.
    KRA_RETURN_CODE_ENUM(*eDecodeAmenities)
    (uint32_t un32Capacity, FUEL_AMENITY_STRUCT* pasAmenities, uint32_t un32Amenities);
} FUEL_PROTOCOL_INTERFACE_STRUCT;

// =============================================================================================
// Database-layer table
// =============================================================================================

// Slots 0 to 13 take the database object; slots 14 to 18 an open connection to a reference copy
// being updated, with a statement buffer and its size.
typedef struct
{
    // 0: the database object; null with *pun32Error set.
    FUEL_DB_OBJECT(*hOpen)
    (DATA_SERVICE_OBJECT hService, KRA_OBJECT hManager, STRING_OBJECT hRefDirectory, uint32_t* pun32Error);
    // 1: closes and frees.
    void (*vClose)(FUEL_DB_OBJECT hDb);
    // 2: TRUE when the stored price and text version equals.
    BOOLEAN (*bVersionEqual)(FUEL_DB_OBJECT hDb, uint8_t un8Version);
    // 3: public fuel or charger type of a type code.
    uint32_t (*eType)(uint32_t un32Code);
    // 4: every station row of the region in the location's box, or the one station.
    BOOLEAN(*bQueryStations)
    (FUEL_DB_OBJECT hDb, LOCATION_OBJECT hLocation, int16_t n16Region, uint32_t un32StationId);
    // 5: stored prices (region and station -1: all).
    BOOLEAN (*bQueryPrices)(FUEL_DB_OBJECT hDb, int16_t n16Region, int32_t n32StationId);
    // 6: TRUE when the stored version differs.
    BOOLEAN (*bVersionDiffers)(FUEL_DB_OBJECT hDb, uint8_t un8Version);
    // 7: bClear 1 drops prices and texts and begins; 0 stores the version and commits.
    BOOLEAN (*bSetVersion)(FUEL_DB_OBJECT hDb, uint32_t bClear, uint8_t un8Version);
    // 8: stores a text row. One signature for both services: fuel reads the database object and
    // ignores the word, EV charging ignores the first and takes the SQL connection second.
    BOOLEAN (*bStoreText)(void* pvDb, void* pvConnection, const FUEL_TEXT_ENTRY_STRUCT* psText);
    // 9: records or forgets a logo row (fuel: always FALSE).
    BOOLEAN (*bStoreLogo)(FUEL_DB_OBJECT hDb, uint32_t bRemove, const FUEL_LOGO_RECORD_STRUCT* psLogo);
    // 10: begins (1) or ends (0) a transaction.
    void (*vTransaction)(FUEL_DB_OBJECT hDb, uint32_t bBegin);
    // 11: writes the station's current prices.
    BOOLEAN (*bStorePrices)(FUEL_DB_OBJECT hDb, FUEL_STATION_OBJECT hStation);
    // 12: low byte of the reference database's version.
    uint8_t (*un8RefVersion)(FUEL_DB_OBJECT hDb);
    // 13: copies of the two reference paths.
    BOOLEAN (*bRefPaths)(FUEL_DB_OBJECT hDb, STRING_OBJECT* phInUse, STRING_OBJECT* phOther);
    // 14: marks a reference copy as unfinished.
    BOOLEAN (*bInvalidateRef)(SQL_OBJECT hSql, char* pacBuffer, size_t tSize);
    // 15: marks a reference copy as complete with a version.
    BOOLEAN (*bSetRefVersion)(SQL_OBJECT hSql, char* pacBuffer, size_t tSize, uint8_t un8Version);
    // 16: makes sure the region exists in the reference copy.
    BOOLEAN (*bEnsureRegion)(SQL_OBJECT hSql, char* pacBuffer, size_t tSize, int16_t n16Region);
    // 17: commits a region's changes.
    BOOLEAN (*bEndRefTransaction)(SQL_OBJECT hSql);
    // 18: inserts, updates or deletes one station (FUEL_STATION_OPERATION_ENUM) and frees the
    // record's texts; the buffer may grow.
    BOOLEAN(*bUpdateStation)
    (SQL_OBJECT hSql, char** ppacBuffer, size_t* ptSize, FUEL_STATION_RECORD_STRUCT* psRecord,
     uint8_t un8Operation, uint8_t bAmenities);
} FUEL_DB_INTERFACE_STRUCT;
