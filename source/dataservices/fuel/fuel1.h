// "Fuel1", the fuel service's protocol handler: it declares the price product (3) and the
// reference product (0), both on DSI 600, decodes price carousels and fuel-type text carousels,
// hands file-delivery carousels to the service's file-delivery client "Fuel" and applies the
// delivered reference-database updates to the spare reference copy, one region per call. It also
// lists the regions a location touches and decodes station amenities. Everything runs on "DSM"
// but the update callback, which runs on the file-delivery client's task.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/sql.h"
#include "dataservices/include/fuel_if.h"
#include "dataservices/include/rfd_client_if.h"
#include "osal/osal_crc.h"
#include "osal/osal_ll.h"

inline constexpr char FUEL1_OBJECT_NAME[] = "Fuel1";                             // the protocol object
inline constexpr char FUEL1_PRICE_MEMORY_NAME[] = "Fuel1: PriceMemory";          // one record per fuel type
inline constexpr char FUEL1_BASELINE_NAME_FORMAT[] = "Fuel1: Price baseline %u"; // headers past four
inline constexpr char FUEL1_UPDATE_NAME[] = "Fuel1:RFDCtrl";                     // the update control record
inline constexpr char FUEL1_SQL_BUFFER_NAME[] = "Fuel1: SQLBuffer";              // the update's statements
inline constexpr char FUEL1_BRANDS_NAME[] = "Fuel1:BrandTexts";                  // brand codes of a file
inline constexpr char FUEL1_BRAND_UNKNOWN[] = "Brand Unknown";                   // brand code 0
inline constexpr uint16_t FUEL1_DSI = 600;                                       // the service's DSI
inline constexpr uint32_t FUEL1_AU_BUFFER_BYTES = 0xB800;                        // its access-unit buffer
inline constexpr uint32_t FUEL1_PRODUCT_PRICES = 3;                              // price and text carousels
inline constexpr uint32_t FUEL1_PRODUCT_REFERENCE = 0;                           // reference updates
inline constexpr uint8_t FUEL1_RFD_CLIENT_INDEX = 0;     // file-delivery client "Fuel"
inline constexpr uint32_t FUEL1_VERSION_WIDTH = 7;       // reference versions
inline constexpr uint32_t FUEL1_MAX_HEADERS = 64;        // fuel-type headers of a unit
inline constexpr uint32_t FUEL1_STATIC_BASELINES = 4;    // headers kept in the object
inline constexpr uint16_t FUEL1_FILE_BLOCK_BYTES = 2048; // the update file's reader
inline constexpr size_t FUEL1_SQL_BUFFER_BYTES = 340;    // the update's statement buffer
inline constexpr uint32_t FUEL1_BRAND_CODES = 128;       // brand codes are 7 bits

// One fuel-type header of a price unit.
typedef struct FUEL1_PRICE_BASELINE_STRUCT
{
    uint8_t un8FuelType;                        // fuel type
    uint8_t un8Multiplier;                      // 1, 10 or 100
    uint16_t un16Base;                          // added to every value
    uint8_t un8Width;                           // bits of a price value
    uint32_t un32NoPrice;                       // all ones in width bits: not offered
    uint8_t bStatic;                            // 1 for the four kept in the object
    struct FUEL1_PRICE_BASELINE_STRUCT* psNext; // next header
} FUEL1_PRICE_BASELINE_STRUCT;

// The reference update's control record ("Fuel1:RFDCtrl").
typedef struct
{
    FUEL_DB_OBJECT hDb;                        // the database object
    RFDINT_CLIENT_OBJECT hClient;              // the file-delivery client
    SQL_OBJECT hSql;                           // the copy being written
    STRING_OBJECT hPath;                       // its path
    uint16_t un16RefVersion;                   // reference version at client creation
    uint32_t un32RegionsDone;                  // regions read so far
    uint32_t un32Progress;                     // progress index of this attempt
    uint16_t un16Regions;                      // regions of the file
    uint16_t un16Region;                       // region being read
    OSAL_BLOCK_POOL_OBJECT hPool;              // the file reader's pool
    OSAL_BUFFER_OBJECT hBuffer;                // and buffer
    char* pacSql;                              // "Fuel1: SQLBuffer"
    size_t tSqlSize;                           // its size
    STRING_OBJECT* pahBrands;                  // "Fuel1:BrandTexts": the text of each brand code, or null
    const FUEL_DB_INTERFACE_STRUCT* psDbTable; // the database layer (the protocol object's)
} FUEL1_UPDATE_STRUCT;

// The protocol object ("Fuel1", child of the manager object).
typedef struct
{
    DATA_SERVICE_OBJECT hService;       // the service
    FUEL_DB_OBJECT hDb;                 // the database object
    OSAL_CRC_OBJECT hCrc;               // ISO 3309 CRC-32
    RFDINT_CLIENT_OBJECT hClient;       // null while the reference product is not active
    uint8_t bPriceEnabled;              // the price product is active
    FUEL_PRICE_RECORD_STRUCT* psPrices; // "Fuel1: PriceMemory"
    uint32_t un32PriceCapacity;         // its records
    uint32_t un32Crc;                   // CRC of the last checked unit
    FUEL1_UPDATE_STRUCT* psUpdate;      // the update control record, with the client
    FUEL1_PRICE_BASELINE_STRUCT asBaselines[FUEL1_STATIC_BASELINES]; // the four kept headers
    uint32_t un32BaselineCount;                                      // running number of allocated headers
    int16_t n16CutShortVersion;                     // a text set of this version was cut short; -1 none
    const FUEL_MANAGER_SERVICES_STRUCT* psServices; // the manager's services (FUEL_MGR's)
    const FUEL_DB_INTERFACE_STRUCT* psDbTable;      // the database layer (FUEL_DB)
    uint32_t un32Magic;                             // marks a live object
} FUEL1_STRUCT;

FUEL_PROTOCOL_OBJECT FUEL1_hCreate(DATA_SERVICE_OBJECT hService, KRA_OBJECT hManager, FUEL_DB_OBJECT hDb);
void FUEL1_vDestroy(FUEL_PROTOCOL_OBJECT hProtocol);
BOOLEAN FUEL1_bProductState(FUEL_PROTOCOL_OBJECT hProtocol, const DATA_PRODUCT_EVENT_STRUCT* psProduct);
BOOLEAN FUEL1_bProductDsi(uint32_t un32ProductId, uint32_t un32Mask, DATA_DSI_INFO_STRUCT* psDsi);
uint32_t FUEL1_eProductStateMap(DATA_SERVICE_OBJECT hService, uint32_t un32ProductId, uint16_t un16Dsi,
                                uint32_t un32DsiState, const uint16_t* paun16Dmis, uint8_t un8DmiCount);
// Drops (FALSE) units of another DSI or protocol version, with a bad CRC, of an unwanted region or
// an old text version; takes file-delivery units over (*phPayload cleared).
BOOLEAN FUEL1_bProcessAccessUnit(FUEL_PROTOCOL_OBJECT hProtocol, OSAL_BUFFER_OBJECT* phPayload);
BOOLEAN FUEL1_bRegionsOfInterest(FUEL_PROTOCOL_OBJECT hProtocol, LOCATION_OBJECT hLocation, void* pvContext);
// The fuel amenity table (fuel_grid.h); the entry after the last written one ends in FUEL_AMENITY_END.
KRA_RETURN_CODE_ENUM FUEL1_eDecodeAmenities(uint32_t un32Capacity, FUEL_AMENITY_STRUCT* pasAmenities,
                                            uint32_t un32Amenities);
// The update callback of the file-delivery client.
uint32_t FUEL1_eReferenceUpdate(RFDINT_CLIENT_OBJECT hClient, uint32_t eState, OSAL_FILE_OBJECT hFile,
                                uint16_t un16FileVersion, uint32_t un32ProgressIndex, void* pvArg);
// Releases what an update holds (the control record itself stays).
void FUEL1_vFreeUpdate(FUEL1_UPDATE_STRUCT* psUpdate);

// Hands the object other manager services and another database layer (fuzzing the decoders
// without a running service); null keeps the ones it has.
void FUEL1_vSetTables(FUEL_PROTOCOL_OBJECT hProtocol, const FUEL_MANAGER_SERVICES_STRUCT* psServices,
                      const FUEL_DB_INTERFACE_STRUCT* psDbTable);

// The descriptor and table of the fuel protocol.
extern const FUEL_PROTOCOL_INTERFACE_STRUCT FUEL1;
