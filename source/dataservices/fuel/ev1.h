// "EV1", the EV-charging service's protocol handler: it declares the reference product (0) and
// the logo product (1) on DSI 630 and the availability product (2) on DSI 631, decodes charger
// tables, charger availability and station logos sent in segments, hands file-delivery carousels
// to the service's file-delivery client "EV" and applies the delivered reference-database updates
// to the spare reference copy, one region per call. It also lists the regions a location touches
// and decodes station amenities. Everything runs on "DSM" but the update callback and the
// file-set decision, which run on the file-delivery client's task.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/sql.h"
#include "dataservices/include/fuel_if.h"
#include "dataservices/include/rfd_client_if.h"
#include "osal/osal_crc.h"
#include "osal/osal_ll.h"

inline constexpr char EV1_OBJECT_NAME[] = "EV1";                // the protocol object
inline constexpr char EV1_TABLES_NAME[] = "EV1:ChargerTables";  // the charger-table list
inline constexpr char EV1_TABLE_NAME[] = "EV1:ChgTable";        // one charger table
inline constexpr char EV1_UPDATE_NAME[] = "EV1:RFDCtrl";        // the update control record
inline constexpr char EV1_SQL_BUFFER_NAME[] = "EV1: SQLBuffer"; // the update's statements
inline constexpr char EV1_BRANDS_NAME[] = "EV1:BrandTexts";     // brand codes of a file
inline constexpr char EV1_BRAND_UNKNOWN[] = "Brand Unknown";    // brand code 0
inline constexpr uint16_t EV1_DSI_LOGOS = 630;                  // reference and logo products
inline constexpr uint16_t EV1_DSI_AVAILABILITY = 631;           // availability product
inline constexpr uint32_t EV1_AU_BUFFER_LOGOS = 0xC800;         // access-unit buffer of DSI 630
inline constexpr uint32_t EV1_AU_BUFFER_AVAILABILITY = 0x15400; // and of DSI 631
inline constexpr uint32_t EV1_PRODUCT_REFERENCE = 0;            // file-delivery carousels
inline constexpr uint32_t EV1_PRODUCT_LOGOS = 1;                // logo carousels
inline constexpr uint32_t EV1_PRODUCT_AVAILABILITY = 2;         // availability and charger tables
inline constexpr uint8_t EV1_RFD_CLIENT_INDEX = 6;              // file-delivery client "EV"
inline constexpr uint32_t EV1_VERSION_WIDTH = 8;                // reference versions
inline constexpr uint32_t EV1_TABLE_ENTRIES = 128;              // entries of a charger table
inline constexpr uint32_t EV1_MAX_AVAILABILITY = 8;             // entries of one station
inline constexpr uint32_t EV1_MAX_CHARGERS = 8;                 // charger types of an update record
inline constexpr uint32_t EV1_BRAND_CODES = 256;                // brand codes are 8 bits
inline constexpr uint16_t EV1_FILE_BLOCK_BYTES = 2048;          // the update file's reader
inline constexpr size_t EV1_SQL_BUFFER_BYTES = 340;             // the update's statement buffer
inline constexpr size_t EV1_MAX_LOGO_BYTES = 262144;            // a logo collection above is dropped
inline constexpr uint32_t EV1_MAX_LOGO_SEGMENTS = 256;          // and one of more segments
inline constexpr size_t EV1_FILE_SET_NAME_LENGTH = 7;           // "U" + 3 + 3 digits

// One entry of a charger table.
typedef struct
{
    uint8_t un8Code;           // charger-type code
    STRING_OBJECT hText;       // text (the table's), or null
    STRING_OBJECT hSecondText; // second text (the table's), or null
} EV1_CHARGER_ENTRY_STRUCT;

// A charger table ("EV1:ChgTable", embedded in the charger-table list).
typedef struct
{
    uint8_t un8Number;                                     // table number
    EV1_CHARGER_ENTRY_STRUCT asEntries[EV1_TABLE_ENTRIES]; // by 7-bit index
    OSAL_LL_ENTRY_OBJECT hEntry;                           // element in the list
} EV1_CHARGER_TABLE_STRUCT;

// The reference update's control record ("EV1:RFDCtrl").
typedef struct
{
    FUEL_DB_OBJECT hDb;           // the database object
    RFDINT_CLIENT_OBJECT hClient; // the file-delivery client
    SQL_OBJECT hSql;              // the copy being written
    STRING_OBJECT hPath;          // its path
    uint16_t un16RefVersion;      // reference version at client creation
    uint32_t un32RegionsDone;     // regions read so far
    uint32_t un32Progress;        // progress index of this attempt
    uint16_t un16Regions;         // regions of the file
    uint16_t un16Region;          // region being read
    OSAL_BLOCK_POOL_OBJECT hPool; // the file reader's pool
    OSAL_BUFFER_OBJECT hBuffer;   // and buffer
    char* pacSql;                 // "EV1: SQLBuffer"
    size_t tSqlSize;              // its size
    STRING_OBJECT* pahBrands;     // "EV1:BrandTexts": the text of each brand code, or null
    FUEL_TYPE_ENTRY_STRUCT asChargers[EV1_MAX_CHARGERS]; // the charger entries of the record being read
    const FUEL_DB_INTERFACE_STRUCT* psDbTable;           // the database layer (the protocol object's)
} EV1_UPDATE_STRUCT;

// The logo being collected.
typedef struct
{
    uint16_t un16LogoId; // logo id
    uint32_t eLogoType;  // FUEL_LOGO_TYPE_ENUM
    uint8_t un8Version;  // table version
    uint8_t un8Flag;     // logo version
    uint32_t un32Count;  // segments announced
} EV1_LOGO_STRUCT;

// The protocol object ("EV1", child of the manager object).
typedef struct
{
    DATA_SERVICE_OBJECT hService; // the service
    FUEL_DB_OBJECT hDb;           // the database object
    OSAL_CRC_OBJECT hCrc;         // ISO 3309 CRC-32
    RFDINT_CLIENT_OBJECT hClient; // null while the reference product is off
    uint8_t bLogosEnabled;        // the logo product is active
    EV1_LOGO_STRUCT sLogo;        // the logo being collected
    OSAL_BUFFER_OBJECT hLogoData; // its data; null when none
    int32_t n32LastSegment;       // index of the last segment taken; -1 none
    uint16_t un16SegmentsTaken;   // segments taken
    int16_t n16Region;            // region of the current availability unit
    FUEL_AVAILABILITY_RECORD_STRUCT asRecords[EV1_MAX_AVAILABILITY]; // one station's availability
    OSAL_LL_OBJECT hTables;                         // "EV1:ChargerTables"; null while product 2 is off
    uint8_t un8SearchKey;                           // table number being looked for
    uint32_t un32Crc;                               // CRC of the last checked unit
    uint32_t un32DroppedLogos;                      // collections dropped for their size
    EV1_UPDATE_STRUCT* psUpdate;                    // the update control record, with the client
    const FUEL_MANAGER_SERVICES_STRUCT* psServices; // the manager's services (FUEL_MGR's)
    const FUEL_DB_INTERFACE_STRUCT* psDbTable;      // the database layer (EV_DB)
    uint32_t un32Magic;                             // marks a live object
} EV1_STRUCT;

FUEL_PROTOCOL_OBJECT EV1_hCreate(DATA_SERVICE_OBJECT hService, KRA_OBJECT hManager, FUEL_DB_OBJECT hDb);
void EV1_vDestroy(FUEL_PROTOCOL_OBJECT hProtocol);
BOOLEAN EV1_bProductState(FUEL_PROTOCOL_OBJECT hProtocol, const DATA_PRODUCT_EVENT_STRUCT* psProduct);
BOOLEAN EV1_bProductDsi(uint32_t un32ProductId, uint32_t un32Mask, DATA_DSI_INFO_STRUCT* psDsi);
uint32_t EV1_eProductStateMap(DATA_SERVICE_OBJECT hService, uint32_t un32ProductId, uint16_t un16Dsi,
                              uint32_t un32DsiState, const uint16_t* paun16Dmis, uint8_t un8DmiCount);
// FALSE for another DSI, or a charger table or logo segment that is malformed; TRUE for a unit
// dropped by its version, region, stamp or CRC. File-delivery units are taken over (*phPayload
// cleared), and so are logo segments.
BOOLEAN EV1_bProcessAccessUnit(FUEL_PROTOCOL_OBJECT hProtocol, OSAL_BUFFER_OBJECT* phPayload);
BOOLEAN EV1_bRegionsOfInterest(FUEL_PROTOCOL_OBJECT hProtocol, LOCATION_OBJECT hLocation, void* pvContext);
// 10 for a capacity below 20 or a null array, 3 when no amenity is listed, else 0.
KRA_RETURN_CODE_ENUM EV1_eDecodeAmenities(uint32_t un32Capacity, FUEL_AMENITY_STRUCT* pasAmenities,
                                          uint32_t un32Amenities);
// The update callback of the file-delivery client.
uint32_t EV1_eReferenceUpdate(RFDINT_CLIENT_OBJECT hClient, uint32_t eState, OSAL_FILE_OBJECT hFile,
                              uint16_t un16FileVersion, uint32_t un32ProgressIndex, void* pvArg);
// The file-set decision: "U" + 3-digit base + 3-digit target; anything else, or no control
// record, gives 0.
uint32_t EV1_eFileSetDecision(RFDINT_CLIENT_OBJECT hClient, const char* pacName, uint16_t* pun16Target,
                              uint32_t un32VersionWidth, void* pvArg);
// Releases what an update holds (the control record itself stays).
void EV1_vFreeUpdate(EV1_UPDATE_STRUCT* psUpdate);

// Hands the object other manager services and another database layer (fuzzing the decoders
// without a running service); null keeps the ones it has.
void EV1_vSetTables(FUEL_PROTOCOL_OBJECT hProtocol, const FUEL_MANAGER_SERVICES_STRUCT* psServices,
                    const FUEL_DB_INTERFACE_STRUCT* psDbTable);

// The descriptor and table of the EV-charging protocol.
extern const FUEL_PROTOCOL_INTERFACE_STRUCT EV1;
