// The fuel service's databases: the reference database of stations (one table per region, kept
// as two copies "fuel_ref.db" / "fuel_ref.b.db" that file delivery replaces in turn) and the
// price database "fuel.db" (prices of stations the application has dropped, fuel-type texts and
// their version). FUEL_DB fills the manager's database-layer table; FUEL_hStart and
// FUEL_eCheckReferenceDb are the manager's entries 23 and 29.
//
// Slots 0 to 13 run on "DSM"; slots 14 to 18 on the file-delivery client's task, each with its
// own connection to the copy being updated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/sql.h"
#include "dataservices/include/fuel_if.h"

inline constexpr char FUEL_DB_OBJECT_NAME[] = "FuelService";         // the database object
inline constexpr char FUEL_DB_BUFFER_NAME[] = "FuelService: Buffer"; // its statement buffer
inline constexpr char FUEL_DB_DIRECTORY[] = "fuel";                  // under the data directory
inline constexpr char FUEL_DB_REF_FILE_A[] = "fuel_ref.db";          // reference copy A
inline constexpr char FUEL_DB_REF_FILE_B[] = "fuel_ref.b.db";        // reference copy B
inline constexpr char FUEL_DB_PRICE_FILE[] = "fuel.db";              // the price database
inline constexpr size_t FUEL_DB_BUFFER_BYTES = 360;                  // the buffer's first size
inline constexpr int32_t FUEL_DB_SCHEMA_VERSION = 7;                 // Version type 0
inline constexpr uint32_t FUEL_DB_VERSION_TYPE_SCHEMA = 0;           // Version row types
inline constexpr uint32_t FUEL_DB_VERSION_TYPE_PRICES = 1;
inline constexpr uint32_t FUEL_DB_VERSION_TYPE_REFERENCE = 2;
inline constexpr uint32_t FUEL_DB_VERSION_WIDTH = 7;    // reference versions: 7 bits
inline constexpr uint32_t FUEL_DB_PRICE_COLUMNS = 15;   // columns of a Prices row
inline constexpr uint32_t FUEL_DB_STATION_COLUMNS = 11; // columns of a Stations row
inline constexpr uint32_t FUEL_DB_FUEL_TYPE_OTHER = 7;  // codes above 3
inline constexpr uint32_t FUEL_DB_FUEL_TYPE_LAST = 3;   // codes 0..3 map to themselves
inline constexpr uint32_t FUEL_DB_ERROR_READ = 6;       // regions or texts unreadable
inline constexpr uint32_t FUEL_DB_ERROR = 1;            // any other failure of the open

// The database object ("FuelService", child of the manager object).
typedef struct
{
    DATA_SERVICE_OBJECT hService; // the service
    uint8_t bInTransaction;       // a transaction on the price database is open
    int16_t n16RefVersion;        // Version type 2 of the reference copy in use; -1 unknown
    int16_t n16PriceVersion;      // Version type 1 of the price database; -1 unknown
    SQL_OBJECT hRefSql;           // the reference copy in use (read-only)
    STRING_OBJECT hRefDirectory;  // the start option's reference directory, or null (owned)
    STRING_OBJECT hInUsePath;     // path of the copy in use (owned)
    STRING_OBJECT hOtherPath;     // path of the other copy (owned)
    SQL_OBJECT hPriceSql;         // "fuel.db"
    char* pacBuffer;              // "FuelService: Buffer"
    size_t tBufferSize;           // its size
    uint32_t un32Magic;           // marks a live object
} FUEL_DB_STRUCT;

// The 19 slots (see FUEL_DB_INTERFACE_STRUCT for their contracts).
FUEL_DB_OBJECT FUEL_DB_hOpen(DATA_SERVICE_OBJECT hService, KRA_OBJECT hManager, STRING_OBJECT hRefDirectory,
                             uint32_t* pun32Error);
void FUEL_DB_vClose(FUEL_DB_OBJECT hDb);
BOOLEAN FUEL_DB_bPriceVersionEqual(FUEL_DB_OBJECT hDb, uint8_t un8Version);
uint32_t FUEL_DB_eFuelType(uint32_t un32Code);
BOOLEAN FUEL_DB_bQueryStations(FUEL_DB_OBJECT hDb, LOCATION_OBJECT hLocation, int16_t n16Region,
                               uint32_t un32StationId);
BOOLEAN FUEL_DB_bQueryPrices(FUEL_DB_OBJECT hDb, int16_t n16Region, int32_t n32StationId);
BOOLEAN FUEL_DB_bPriceVersionDiffers(FUEL_DB_OBJECT hDb, uint8_t un8Version);
BOOLEAN FUEL_DB_bSetPriceVersion(FUEL_DB_OBJECT hDb, uint32_t bClear, uint8_t un8Version);
BOOLEAN FUEL_DB_bInsertText(void* pvDb, void* pvUnused, const FUEL_TEXT_ENTRY_STRUCT* psText);
BOOLEAN FUEL_DB_bUnused9(FUEL_DB_OBJECT hDb, uint32_t bRemove, const FUEL_LOGO_RECORD_STRUCT* psLogo);
void FUEL_DB_vTransaction(FUEL_DB_OBJECT hDb, uint32_t bBegin);
BOOLEAN FUEL_DB_bStorePrices(FUEL_DB_OBJECT hDb, FUEL_STATION_OBJECT hStation);
uint8_t FUEL_DB_un8RefVersion(FUEL_DB_OBJECT hDb);
BOOLEAN FUEL_DB_bRefPaths(FUEL_DB_OBJECT hDb, STRING_OBJECT* phInUse, STRING_OBJECT* phOther);
BOOLEAN FUEL_DB_bInvalidateRef(SQL_OBJECT hSql, char* pacBuffer, size_t tSize);
BOOLEAN FUEL_DB_bSetRefVersion(SQL_OBJECT hSql, char* pacBuffer, size_t tSize, uint8_t un8Version);
BOOLEAN FUEL_DB_bEnsureRegion(SQL_OBJECT hSql, char* pacBuffer, size_t tSize, int16_t n16Region);
BOOLEAN FUEL_DB_bEndRefTransaction(SQL_OBJECT hSql);
// Operations FUEL_STATION_INSERT, _UPDATE (an absent station is inserted) and _DELETE. The five
// texts are bound as parameters, so they are stored as given; the record's five texts are
// destroyed and cleared in every case. FALSE for another operation or a failed statement.
BOOLEAN FUEL_DB_bUpdateStation(SQL_OBJECT hSql, char** ppacBuffer, size_t* ptSize,
                               FUEL_STATION_RECORD_STRUCT* psRecord, uint8_t un8Operation,
                               uint8_t bAmenities);

// The version check of both databases: every Version row has two columns and type 0 carries 7;
// type 1 sets pvVersions' price word, type 2 its reference word (pvVersions: FUEL_DB_STRUCT).
BOOLEAN FUEL_DB_bReadVersions(SQL_OBJECT hSql, void* pvVersions);
// TRUE when a reference copy passes the check and is marked unfinished (type 2 is -1).
BOOLEAN FUEL_DB_bRefUnfinished(SQL_OBJECT hSql);
// Version type 2 of a reference copy; -1 when its check fails.
int32_t FUEL_DB_n32RefVersion(SQL_OBJECT hSql);
// Writes the price database's schema in one transaction (pvDb: the database object).
BOOLEAN FUEL_DB_bCreateSchema(SQL_OBJECT hSql, void* pvDb);

// Manager entry 29: 1 for a null first output or a path that cannot be built, else the database
// utility's check of the two copies in the directory (null: the data directory's "fuel").
uint32_t FUEL_eCheckReferenceDb(const char* pacDirectory, int32_t* pn32OtherVersion,
                                int32_t* pn32InUseVersion);
// Manager entry 23: starts "FuelService" on the device with the Fuel1 protocol and this layer.
DATA_SERVICE_OBJECT FUEL_hStart(const char* pacDeviceName, uint32_t bSortByType, uint32_t un32EventMask,
                                KRAU_CALLBACK tnCallback, void* pvUser,
                                const DATA_SERVICE_OPTIONS_STRUCT* psOptions);

// The fuel database layer.
extern const FUEL_DB_INTERFACE_STRUCT FUEL_DB;

// The object behind a handle made by FUEL_DB_hOpen; null otherwise.
FUEL_DB_STRUCT* FUEL_DB_psObject(FUEL_DB_OBJECT hDb);
