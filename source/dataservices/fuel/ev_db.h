// The EV-charging service's databases: the reference database of charging stations (one table
// per region, the charger-type texts and the logos delivered with it, kept as two copies
// "evcharging_ref.db" / "evcharging_ref.b.db" that file delivery replaces in turn) and the
// snapshot database "evcharging.db" (stations the application has dropped, with their charger
// types, and the logos received over the air). EV_DB fills the manager's database-layer table;
// EV_hStart and EV_eCheckReferenceDb are the manager's entries 24 and 30.
//
// Slots 0 to 13 run on "DSM"; slots 8 and 14 to 18 on the file-delivery client's task, each with
// its own connection to the copy being updated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/sql.h"
#include "dataservices/include/fuel_if.h"

inline constexpr char EV_DB_OBJECT_NAME[] = "EVChargingService";         // the database object
inline constexpr char EV_DB_BUFFER_NAME[] = "EVChargingService: Buffer"; // statements that outgrow 340 bytes
inline constexpr char EV_DB_DIRECTORY[] = "evcharging";                  // under the data directory
inline constexpr char EV_DB_REF_FILE_A[] = "evcharging_ref.db";          // reference copy A
inline constexpr char EV_DB_REF_FILE_B[] = "evcharging_ref.b.db";        // reference copy B
inline constexpr char EV_DB_SNAPSHOT_FILE[] = "evcharging.db";           // the snapshot database
inline constexpr char EV_DB_BASELINE_DIRECTORY[] = "baseline/";          // logos of the reference data
inline constexpr size_t EV_DB_BUFFER_BYTES = 340;                        // the object's statement buffer
inline constexpr int32_t EV_DB_SCHEMA_VERSION = 2;                       // Version type 0
inline constexpr uint32_t EV_DB_VERSION_TYPE_SCHEMA = 0;                 // Version row types
inline constexpr uint32_t EV_DB_VERSION_TYPE_REFERENCE = 1;
inline constexpr uint32_t EV_DB_VERSION_WIDTH = 8;       // reference versions: 8 bits
inline constexpr uint32_t EV_DB_PRICE_COLUMNS = 18;      // columns of a Prices row
inline constexpr uint32_t EV_DB_STATION_COLUMNS = 16;    // columns of a Stations row
inline constexpr uint32_t EV_DB_LOGO_COLUMNS = 5;        // columns of a Logo row
inline constexpr uint32_t EV_DB_TEXT_COLUMNS = 3;        // columns of a Text row
inline constexpr uint32_t EV_DB_MAX_STORED_ENTRIES = 8;  // stations with more are not stored
inline constexpr uint32_t EV_DB_CHARGER_CODE_LAST = 3;   // codes 1..3 have public types 4..6
inline constexpr uint32_t EV_DB_CHARGER_TYPE_OFFSET = 3; // public type = code + 3
inline constexpr uint32_t EV_DB_CHARGER_TYPE_OTHER = 7;  // every other code
inline constexpr uint32_t EV_DB_ERROR_READ = 6;          // regions, texts or logos unreadable
inline constexpr uint32_t EV_DB_ERROR = 1;               // any other failure of the open
inline constexpr uint32_t EV_DB_MAX_UPDATE_PARAMS = 16;  // parameters of a station update

// The database object ("EVChargingService", child of the manager object).
typedef struct
{
    DATA_SERVICE_OBJECT hService;      // the service
    uint8_t bInTransaction;            // a transaction on "evcharging.db" is open
    int16_t n16RefVersion;             // Version type 1 of the reference copy in use; -1 unknown
    SQL_OBJECT hRefSql;                // the reference copy in use (read-only)
    STRING_OBJECT hRefDirectory;       // the start option's reference directory, or null (owned)
    STRING_OBJECT hInUsePath;          // path of the copy in use (owned)
    STRING_OBJECT hOtherPath;          // path of the other copy (owned)
    SQL_OBJECT hSnapshotSql;           // "evcharging.db"
    char acBuffer[EV_DB_BUFFER_BYTES]; // statements of slots 0 to 13
    uint32_t un32MissingLogos;         // Logo rows skipped at open because their file is gone
    uint32_t un32Magic;                // marks a live object
} EV_DB_STRUCT;

// The slots of EV_DB, in table order.
FUEL_DB_OBJECT EV_DB_hOpen(DATA_SERVICE_OBJECT hService, KRA_OBJECT hManager, STRING_OBJECT hRefDirectory,
                           uint32_t* pun32Error);
void EV_DB_vClose(FUEL_DB_OBJECT hDb);
BOOLEAN EV_DB_bVersionEqual(FUEL_DB_OBJECT hDb, uint8_t un8Version);
uint32_t EV_DB_eChargerType(uint32_t un32Code);
BOOLEAN EV_DB_bQueryStations(FUEL_DB_OBJECT hDb, LOCATION_OBJECT hLocation, int16_t n16Region,
                             uint32_t un32StationId);
BOOLEAN EV_DB_bQueryPrices(FUEL_DB_OBJECT hDb, int16_t n16Region, int32_t n32StationId);
BOOLEAN EV_DB_bVersionDiffers(FUEL_DB_OBJECT hDb, uint8_t un8Version);
BOOLEAN EV_DB_bSetVersion(FUEL_DB_OBJECT hDb, uint32_t bClear, uint8_t un8Version);
// pvConnection: the SQL connection of the copy being written; the first argument is not read.
BOOLEAN EV_DB_bStoreText(void* pvUnused, void* pvConnection, const FUEL_TEXT_ENTRY_STRUCT* psText);
BOOLEAN EV_DB_bStoreLogo(FUEL_DB_OBJECT hDb, uint32_t bRemove, const FUEL_LOGO_RECORD_STRUCT* psLogo);
void EV_DB_vTransaction(FUEL_DB_OBJECT hDb, uint32_t bBegin);
// A station of more than eight entries is not written, and the answer is still TRUE.
BOOLEAN EV_DB_bStorePrices(FUEL_DB_OBJECT hDb, FUEL_STATION_OBJECT hStation);
uint8_t EV_DB_un8RefVersion(FUEL_DB_OBJECT hDb);
BOOLEAN EV_DB_bRefPaths(FUEL_DB_OBJECT hDb, STRING_OBJECT* phInUse, STRING_OBJECT* phOther);
BOOLEAN EV_DB_bInvalidateRef(SQL_OBJECT hSql, char* pacBuffer, size_t tSize);
BOOLEAN EV_DB_bSetRefVersion(SQL_OBJECT hSql, char* pacBuffer, size_t tSize, uint8_t un8Version);
BOOLEAN EV_DB_bEnsureRegion(SQL_OBJECT hSql, char* pacBuffer, size_t tSize, int16_t n16Region);
BOOLEAN EV_DB_bEndRefTransaction(SQL_OBJECT hSql);
// Operations FUEL_STATION_INSERT, _UPDATE (an absent station is inserted) and _DELETE, every value
// bound as a parameter. The record's name, description, address, city and ZIP are destroyed and
// all six texts cleared in every case; the brand belongs to the caller. FALSE for another
// operation or a failed statement.
BOOLEAN EV_DB_bUpdateStation(SQL_OBJECT hSql, char** ppacBuffer, size_t* ptSize,
                             FUEL_STATION_RECORD_STRUCT* psRecord, uint8_t un8Operation, uint8_t bAmenities);

// The update statement of a record that is in the table: "update Stations<r> set StationID=?"
// and a ",<column>=?" for each field the record gives, then the where clause; the values to bind
// go to pasParams (room for EV_DB_MAX_UPDATE_PARAMS) and pun8Blobs (2 x 8 bytes for the two
// blobs). The number of parameters, 0 when the statement does not fit the buffer.
uint32_t EV_DB_un32UpdateStatement(const FUEL_STATION_RECORD_STRUCT* psRecord, uint8_t bAmenities,
                                   char* pacBuffer, size_t tSize, SQL_PARAM_STRUCT* pasParams,
                                   uint8_t* pun8Blobs, const int64_t* pn64Phone);

// The version check of both databases: every Version row has two columns, type 0 carries 2 and
// type 1 sets the word (pvVersion: an int16_t, or null); another type fails.
BOOLEAN EV_DB_bReadVersions(SQL_OBJECT hSql, void* pvVersion);
// Version type 1 of a reference copy; -1 when its check fails.
int32_t EV_DB_n32RefVersion(SQL_OBJECT hSql);
// TRUE when a reference copy passes the check and is marked unfinished (type 1 is -1).
BOOLEAN EV_DB_bRefUnfinished(SQL_OBJECT hSql);
// Writes the snapshot database's schema in one transaction and copies the Logo rows of the
// reference copy in use (pvDb: the database object).
BOOLEAN EV_DB_bCreateSchema(SQL_OBJECT hSql, void* pvDb);

// Manager entry 30: 1 for a null first output or a path that cannot be built, else the database
// utility's check of the two copies in the directory (null: the data directory's "evcharging").
uint32_t EV_eCheckReferenceDb(const char* pacDirectory, int32_t* pn32OtherVersion, int32_t* pn32InUseVersion);
// Manager entry 24: starts "EVChargingService" on the device with the EV1 protocol and this layer.
DATA_SERVICE_OBJECT EV_hStart(const char* pacDeviceName, uint32_t bSortByType, uint32_t un32EventMask,
                              KRAU_CALLBACK tnCallback, void* pvUser,
                              const DATA_SERVICE_OPTIONS_STRUCT* psOptions);

// The EV-charging database layer.
extern const FUEL_DB_INTERFACE_STRUCT EV_DB;

// The object behind a handle made by EV_DB_hOpen; null otherwise.
EV_DB_STRUCT* EV_DB_psObject(FUEL_DB_OBJECT hDb);
