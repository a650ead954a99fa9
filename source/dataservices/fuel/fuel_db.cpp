// The fuel service's databases (see fuel_db.h).
#include "dataservices/fuel/fuel_db.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/kra_object.h"
#include "core/location.h"
#include "data/dbutil.h"
#include "dataservices/fuel/fuel1.h"
#include "dataservices/fuel/fuel_grid.h"
#include "dataservices/fuel/fuel_mgr.h"
#include "dataservices/fuel/fuel_sql.h"
#include "dataservices/fuel/fuel_station.h"
#include "osal/osal_fixed.h"
#include "osal/osal_fs.h"
#include "osal/osal_mem.h"
#include "osal/osal_time.h"

namespace
{

constexpr uint32_t kMagic = 0x46444230; // marks a live database object

// Prices is read with select * and by column position, so its column order has to agree with the
// kPr enum and with the parameter array in FUEL_DB_bStorePrices. The primary keys matter too: a
// second Prices row for the same region and station replaces the first, while a second Text row
// for the same ID and isBrand is refused, because kInsertText is a plain insert.
constexpr const char* kSchema[] = {
    "create table Prices( regionID int, StationID int, brand varchar, name varchar, addr varchar, city "
    "varchar, "
    "state int, ZIP varchar, phone int, lat int, lon int, amenities int, priceAgeInEpochSeconds int, "
    "numPrices "
    "int, priceList blob, primary key (regionID, stationID));",
    "create table Text ( ID tinyint, isBrand tinyint, svcText varchar, primary key (ID, isBrand) );",
    "create table Version ( type tinyint, version int   ); "};
constexpr char kInsertVersion[] = "INSERT INTO Version VALUES(%d, %d);";
constexpr char kSelectVersion[] = "select * from Version;";
// Both databases have a Version table, so this one statement serves the price version and the
// reference version; the type argument picks the row. It only changes a row that is already there,
// which is why FUEL_DB_bCreateSchema inserts the price row up front with -1.
constexpr char kUpdateVersion[] = "update Version set version=%11i where type=%3u;";
constexpr char kDeletePrices[] = "delete from Prices;";
// The bound is inclusive here and exclusive in kPricesAll and kPricesOne, so with the same cutoff
// a row is either deleted or selectable. With a lifetime of five days (432000 seconds) and a clock
// of 1000432000 the cutoff is 1000000000: a row stamped 1000000000 goes, one stamped 1000000001
// stays.
constexpr char kDeleteOldPrices[] = "delete from Prices where priceAgeInEpochSeconds<=%10u;";
constexpr char kDeleteTexts[] = "delete from Text;";
constexpr char kSelectRegions[] = "select * from Regions;";
constexpr char kSelectTexts[] = "select * from Text;";
constexpr char kInsertText[] = "insert into Text values(?, ?, ?);";
constexpr char kStorePrices[] =
    "insert or replace into Prices values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
// Each region has its own table whose name ends in the region number, so region 12 is read from
// Stations12. A table name cannot be a bound parameter in SQLite, hence the number is formatted
// into the text.
constexpr char kStationsInBox[] =
    "select * from Stations%u as Stations where Stations.lat between %d and %d and "
    "Stations.lon between %d and %d;";
constexpr char kOneStation[] = "select * from Stations%u as Stations where Stations.StationID=%5u;";
constexpr char kPricesAll[] = "select * from Prices where priceAgeInEpochSeconds > %10u;";
constexpr char kPricesOne[] =
    "select * from Prices where Prices.priceAgeInEpochSeconds > %10u and regionID = %d "
    "and StationID = %d";
constexpr char kCountRegion[] = "select count(1) from Regions where ID = %10u;";
constexpr char kInsertRegion[] = "insert into Regions values (?);";
// The column order here is what the kSt enum and bRecordFromRow rely on when rows come back from
// select *.
constexpr char kCreateStations[] =
    "create table Stations%u ( StationID int,brand varchar,name varchar,addr varchar,city varchar,state "
    "int,ZIP "
    "varchar, phone int,lat int, lon int,amenities int,primary key (StationID) );";
constexpr char kDeleteStation[] = "delete from Stations%u where StationID=%5u;";
constexpr char kCountStation[] = "select count(1) from Stations%u as Stations where Stations.StationID=%5u;";
constexpr char kUpdateHead[] = "update Stations%u set ";
constexpr char kUpdateWhere[] = " where StationID=%10u;";
// Numbers are formatted into the text, while the five strings are bound, so quotes in a name
// cannot break the statement. The question marks stand in the order brand, name, addr, city, ZIP,
// and bInsertStation must list its parameters in that order.
constexpr char kInsertStation[] =
    "insert or replace into Stations%u (StationID, brand, name, addr, city, state, ZIP, phone, lat, lon, "
    "amenities) values ( %10u, ?, ?, ?, ?, %d, ?, %" PRId64 ", %d, %d, %u);";

constexpr uint32_t kVersionColumns = 2;                      // type, version
constexpr uint32_t kPriceLifetime = FUEL_MGR_PRICE_LIFETIME; // stored prices live 5 days
constexpr uint32_t kEarliestTime = FUEL_MGR_EARLIEST_TIME;   // the clock must be past this
// For region 12 and station 77 the key is 12 * 65536 + 77 = 786509. Station numbers above
// UINT16_MAX would spill into the region part, so bPriceRow checks the range before it builds a
// key.
constexpr uint32_t kKeyShift = 16;                           // station key: region << 16 | id
// It serves twice: as the spare room added whenever a statement buffer grows, and as the size of
// the local buffer in vField. The longest field there, latitude with longitude, needs 33
// characters at most plus the terminator.
constexpr size_t kFieldRoom = 48;                            // the room of one numeric fragment
constexpr size_t kStatementBytes = 256;                      // a station change's statement at least
constexpr uint64_t kPhoneLimit = 10000000000ULL;             // phones have 10 digits
constexpr uint16_t kRegionLimit = FUEL_GRID_REGION_MAX + 1;  // region numbers are 11 bits

// Columns of a Prices row.
enum : uint32_t
{
    // These positions must follow the create statement of Prices in kSchema. From brand to
    // amenities the order is the same as in the kSt enum, shifted by one because of the leading
    // region column.
    kPrRegion,
    kPrStation,
    kPrBrand,
    kPrName,
    kPrAddr,
    kPrCity,
    kPrState,
    kPrZip,
    kPrPhone,
    kPrLat,
    kPrLon,
    kPrAmenities,
    kPrAge,
    kPrCount,
    kPrList
};

// Columns of a Stations row.
enum : uint32_t
{
    kStId,
    kStBrand,
    kStName,
    kStAddr,
    kStCity,
    kStState,
    kStZip,
    kStPhone,
    kStLat,
    kStLon,
    kStAmenities
};

// The index in this array is the fuel type ID under which bPutDefaultTexts registers the text, so
// Diesel becomes ID 3. Reordering the entries would rename the fuel types.
const char* const kDefaultTexts[] = {"Regular", "Mid-Range", "Premium", "Diesel"};

FUEL_DB_STRUCT* psDbOf(void* pvDb)
{
    return FUEL_DB_psObject(static_cast<FUEL_DB_OBJECT>(pvDb));
}

// Formats into a buffer that grows (OSAL memory under the name) until the text fits. FALSE when
// it cannot grow or the format fails.
bool bFormatGrowing(char** ppacBuffer, size_t* ptSize, const char* pacName, const char* pacFormat, ...)
{
    for (;;)
    {
        // The argument list is started again on each pass, because vsnprintf uses it up and a
        // second read without a new va_start is undefined.
        va_list sArgs;
        va_start(sArgs, pacFormat);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // A missing buffer counts as length 0, so the first pass allocates kFieldRoom bytes and
        // the next pass finds out the real length. With a buffer of 100 bytes and a text of 130,
        // the first pass returns 130, the buffer becomes 178 bytes and the second pass fits.
        const int iLength = *ppacBuffer != nullptr ? vsnprintf(*ppacBuffer, *ptSize, pacFormat, sArgs) : 0;
#pragma GCC diagnostic pop
        va_end(sArgs);
        if (iLength < 0)
        {
            return false;
        }
        // The comparison is strict because vsnprintf returns the length without the terminator: a
        // text of 100 characters does not fit in 100 bytes.
        if (*ppacBuffer != nullptr && static_cast<size_t>(iLength) < *ptSize)
        {
            return true;
        }
        const size_t tNew = static_cast<size_t>(iLength) + kFieldRoom;
        char* pacNew = static_cast<char*>(OSAL_pvMemoryAllocate(pacName, tNew, FALSE));
        if (pacNew == nullptr)
        {
            return false;
        }
        // The old buffer is released only after the new one exists, so on failure the caller still
        // holds a valid pointer and size. Its contents need no copying, since the next pass
        // formats the whole text again.
        OSAL_vMemoryFree(*ppacBuffer);
        *ppacBuffer = pacNew;
        *ptSize = tNew;
    }
}

// Formats a statement of numbers into a fixed buffer and runs it; FALSE when it does not fit.
bool bRunFixed(SQL_OBJECT hSql, char* pacBuffer, size_t tSize, const char* pacFormat, ...)
{
    if (hSql == nullptr || pacBuffer == nullptr || tSize == 0)
    {
        return false;
    }
    va_list sArgs;
    va_start(sArgs, pacFormat);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int iLength = vsnprintf(pacBuffer, tSize, pacFormat, sArgs);
#pragma GCC diagnostic pop
    va_end(sArgs);
    // The length test comes before the execution, so a statement that was cut off is never run.
    // That matters for the deletes and updates, where a missing where clause would touch the whole
    // table.
    return iLength >= 0 && static_cast<size_t>(iLength) < tSize &&
           SQL_bExecuteCommand(hSql, pacBuffer) == TRUE;
}

// Runs one statement with its arguments bound in order.
bool bRunBound(SQL_OBJECT hSql, const char* pacSql, const SQL_PARAM_STRUCT* pasParams, uint32_t un32Count)
{
    // Here the statement is prepared, run once and finalized in one go, whatever the outcome of
    // the run. The parameters may hold pointers to the caller's values and texts, so these must
    // stay alive until this function returns.
    sqlite3_stmt* psStatement = SQL_hPrepareStatement(hSql, pacSql);
    if (psStatement == nullptr)
    {
        return false;
    }
    const bool bOk =
        SQL_bExecutePreparedStatement(hSql, psStatement, nullptr, nullptr, un32Count, pasParams) == TRUE;
    SQL_vFinalizeStatement(hSql, psStatement);
    return bOk;
}

// Each handle is cleared after it is destroyed, so the function can be called on a record that is
// only partly filled, as bRecordFromRow does after a failed text, and a later call cannot destroy
// the same text twice.
void vFreeRecordTexts(FUEL_STATION_RECORD_STRUCT* psRecord)
{
    for (STRING_OBJECT* phText :
         {&psRecord->hBrand, &psRecord->hName, &psRecord->hAddress, &psRecord->hCity, &psRecord->hZip})
    {
        STRING_vDestroy(*phText);
        *phText = nullptr;
    }
}

// The station's fields of a Stations or Prices row from the brand column on (the two layouts
// agree from brand to amenities), the texts as new STRINGs. FALSE (no text kept) when one
// cannot be made.
bool bRecordFromRow(const SQL_COLUMN_STRUCT* psCells, FUEL_STATION_RECORD_STRUCT* psRecord)
{
    // The cells are counted from the brand column, so one set of offsets fits both tables: 0 to 3
    // are brand, name, address and city, 4 is the state, 5 the ZIP, 6 the phone, 7 and 8 the
    // coordinates and 9 the amenities. The && chain stops at the first text that fails.
    const bool bOk = FUEL_SQL_bTextCell(psCells[0], &psRecord->hBrand) &&
                     FUEL_SQL_bTextCell(psCells[1], &psRecord->hName) &&
                     FUEL_SQL_bTextCell(psCells[2], &psRecord->hAddress) &&
                     FUEL_SQL_bTextCell(psCells[3], &psRecord->hCity) &&
                     FUEL_SQL_bTextCell(psCells[5], &psRecord->hZip);
    if (!bOk)
    {
        vFreeRecordTexts(psRecord);
        return false;
    }
    psRecord->n16State = static_cast<int16_t>(FUEL_SQL_n64Cell(psCells[4]));
    // Zero and negative numbers both become 0, the value that bUpdateFields takes to mean that no
    // phone is given.
    const int64_t n64Phone = FUEL_SQL_n64Cell(psCells[6]);
    psRecord->un64Phone = n64Phone > 0 ? static_cast<uint64_t>(n64Phone) : 0;
    psRecord->n32Lat = static_cast<int32_t>(FUEL_SQL_n64Cell(psCells[7]));
    psRecord->n32Lon = static_cast<int32_t>(FUEL_SQL_n64Cell(psCells[8]));
    psRecord->un32Amenities = static_cast<uint32_t>(FUEL_SQL_n64Cell(psCells[9]));
    psRecord->un16LogoId = FUEL_LOGO_NONE;
    return true;
}

// ---- versions ----

struct VersionRead
{
    // These stay at -1 when the row is missing, but -1 is also a stored value, written by
    // FUEL_DB_bInvalidateRef and by the price reset. The two seen flags tell the cases apart.
    int16_t n16Ref;   // type 2, -1 when absent
    int16_t n16Price; // type 1, -1 when absent
    bool bOk;         // no row failed
    bool bRefSeen;    // a type 2 row was there
    bool bPriceSeen;  // a type 1 row was there
};

// Runs once per Version row. A row with the wrong number of columns, or a schema row with another
// version than FUEL_DB_SCHEMA_VERSION, clears bOk and stops the query; rows of an unknown type are
// passed over. A database without a schema row is not refused here.
BOOLEAN bVersionRow(SQL_COLUMN_STRUCT* psCells, uint32_t un32Columns, void* pvRead)
{
    auto* psRead = static_cast<VersionRead*>(pvRead);
    if (un32Columns != kVersionColumns)
    {
        psRead->bOk = false;
        return FALSE;
    }
    const int64_t n64Type = FUEL_SQL_n64Cell(psCells[0]);
    const int64_t n64Version = FUEL_SQL_n64Cell(psCells[1]);
    if (n64Type == FUEL_DB_VERSION_TYPE_SCHEMA && n64Version != FUEL_DB_SCHEMA_VERSION)
    {
        psRead->bOk = false;
        return FALSE;
    }
    if (n64Type == FUEL_DB_VERSION_TYPE_PRICES)
    {
        psRead->n16Price = static_cast<int16_t>(n64Version);
        psRead->bPriceSeen = true;
    }
    else if (n64Type == FUEL_DB_VERSION_TYPE_REFERENCE)
    {
        psRead->n16Ref = static_cast<int16_t>(n64Version);
        psRead->bRefSeen = true;
    }
    return TRUE;
}

bool bReadVersionRows(SQL_OBJECT hSql, VersionRead* psRead)
{
    *psRead = VersionRead{-1, -1, true, false, false};
    // Two results are checked because they report different things: SQL_bQuery tells how the query
    // went, while bOk remembers that the row callback refused a row.
    return SQL_bQuery(hSql, kSelectVersion, bVersionRow, psRead) == TRUE && psRead->bOk;
}

// ---- open ----

// A database path into a new STRING (null directory: the data directory's "fuel").
STRING_OBJECT hPathOf(const char* pacDirectory, const char* pacFile)
{
    // The path comes back as a KRAO object of its own, so it is copied into a STRING and then
    // released with KRAO_vDestroy, not with the OSAL memory functions. The caller owns the
    // returned STRING, and null means that no path could be built.
    char* pacPath = nullptr;
    if (DATABASEUTILITY_bBuildDBFilePath(pacDirectory, FUEL_DB_DIRECTORY, pacFile, &pacPath) != TRUE)
    {
        return nullptr;
    }
    STRING_OBJECT hPath = STRING_hCreate(pacPath, 0);
    KRAO_vDestroy(pacPath);
    return hPath;
}

// Makes the data directory's "fuel" folder when it is missing (a reference directory of the
// options is the caller's).
void vMakeDataDirectory()
{
    char* pacPath = nullptr;
    if (DATABASEUTILITY_bBuildDBFilePath(nullptr, FUEL_DB_DIRECTORY, nullptr, &pacPath) == TRUE)
    {
        uint8_t un8Attributes = 0;
        // A failed attribute read is taken to mean that the folder is missing. The result of
        // making it is not looked at, because a folder that is still absent shows up when the
        // price database is opened next.
        if (OSAL_bFileSystemGetFileAttributes(pacPath, &un8Attributes) != TRUE)
        {
            (void)OSAL_bFileSystemMakeDir(pacPath);
        }
        KRAO_vDestroy(pacPath);
    }
}

struct OpenContext
{
    FUEL_DB_STRUCT* psDb; // the object
    bool bOk;             // no row failed
};

// Registers one region of the reference database with the manager. A row that does not have
// exactly one column is turned into region -1, so it fails the same range test as a bad number,
// and one bad region fails the whole open.
BOOLEAN bRegionRow(SQL_COLUMN_STRUCT* psCells, uint32_t un32Columns, void* pvContext)
{
    auto* psContext = static_cast<OpenContext*>(pvContext);
    const int64_t n64Region = un32Columns == 1 ? FUEL_SQL_n64Cell(psCells[0]) : -1;
    if (n64Region < 0 || n64Region >= kRegionLimit ||
        FUEL_MGR.sServices.bAddRegion(psContext->psDb->hService, static_cast<int16_t>(n64Region)) != TRUE)
    {
        psContext->bOk = false;
        return FALSE;
    }
    return TRUE;
}

// Passes one stored text on to the manager during the open. The columns come in the order ID,
// isBrand, text; a row whose text cannot be made, or that the manager refuses, ends the query and
// fails the open.
BOOLEAN bTextRow(SQL_COLUMN_STRUCT* psCells, uint32_t un32Columns, void* pvContext)
{
    auto* psContext = static_cast<OpenContext*>(pvContext);
    FUEL_TEXT_ENTRY_STRUCT sText = {};
    if (un32Columns < 3 || !FUEL_SQL_bTextCell(psCells[2], &sText.hText))
    {
        psContext->bOk = false;
        return FALSE;
    }
    sText.un8Id = static_cast<uint8_t>(FUEL_SQL_n64Cell(psCells[0]));
    sText.bIsBrand = static_cast<uint8_t>(FUEL_SQL_n64Cell(psCells[1]));
    if (FUEL_MGR.sServices.bSetText(psContext->psDb->hService, &sText) != TRUE)
    {
        psContext->bOk = false;
        return FALSE;
    }
    return TRUE;
}

// This runs before the databases are opened, so the built-in names reach the manager first and the
// rows of the Text table come after them. The entries are fuel types, since bIsBrand stays 0 from
// the zeroed struct.
bool bPutDefaultTexts(FUEL_DB_STRUCT* psDb)
{
    for (uint8_t un8Id = 0; un8Id < sizeof(kDefaultTexts) / sizeof(kDefaultTexts[0]); ++un8Id)
    {
        FUEL_TEXT_ENTRY_STRUCT sText = {};
        sText.un8Id = un8Id;
        sText.hText = STRING_hCreateConst(kDefaultTexts[un8Id], strlen(kDefaultTexts[un8Id]));
        if (sText.hText == nullptr || FUEL_MGR.sServices.bSetText(psDb->hService, &sText) != TRUE)
        {
            return false;
        }
    }
    return true;
}

// Steps 3 to 7 of the open; the error word as the open's failure handling gives it.
bool bOpenDatabases(FUEL_DB_STRUCT* psDb, uint32_t* pun32Error)
{
    // A null directory makes hPathOf use the data directory. The price database further down
    // passes null in any case, so it stays in the data directory even when the reference copies
    // are read from a directory given by the caller.
    const char* pacDirectory = psDb->hRefDirectory != nullptr ? STRING_pacCStr(psDb->hRefDirectory) : nullptr;
    STRING_OBJECT hPathA = hPathOf(pacDirectory, FUEL_DB_REF_FILE_A);
    STRING_OBJECT hPathB = hPathOf(pacDirectory, FUEL_DB_REF_FILE_B);
    if (hPathA == nullptr || hPathB == nullptr)
    {
        STRING_vDestroy(hPathA);
        STRING_vDestroy(hPathB);
        *pun32Error = FUEL_DB_ERROR;
        return false;
    }
    const char* pacUsed = nullptr;
    BOOLEAN bBothValid = FALSE;
    DATABASEUTILITY_RESULT_ENUM eResult = DATABASEUTILITY_RESULT_OK;
    // The opener receives both copies and two of this module's functions: FUEL_DB_n32RefVersion to
    // ask a copy for its version, and FUEL_DB_bReadVersions to fill n16RefVersion in the object.
    // It reports through pacUsed which copy it took.
    psDb->hRefSql = DATABASEUTILITY_hOpenReferenceDb(
        STRING_pacCStr(hPathA), STRING_pacCStr(hPathB), &pacUsed, FUEL_DB_n32RefVersion, TRUE, &bBothValid,
        FUEL_DB_VERSION_WIDTH, FUEL_DB_bReadVersions, psDb, &eResult, DATABASEUTILITY_OPEN_READ_FLAGS);
    if (psDb->hRefSql == nullptr)
    {
        STRING_vDestroy(hPathA);
        STRING_vDestroy(hPathB);
        *pun32Error = eResult != DATABASEUTILITY_RESULT_OK ? static_cast<uint32_t>(eResult) : FUEL_DB_ERROR;
        return false;
    }
    // The paths are compared as text, so it does not matter whether pacUsed points into one of the
    // two STRINGs. From here on the object owns both paths, so later failures leave them to vFree.
    // The other path names the copy that is not being read.
    const bool bUsedA = pacUsed != nullptr && strcmp(pacUsed, STRING_pacCStr(hPathA)) == 0;
    psDb->hInUsePath = bUsedA ? hPathA : hPathB;
    psDb->hOtherPath = bUsedA ? hPathB : hPathA;

    // The folder has to be there before the price database is opened or created in it.
    if (pacDirectory == nullptr)
    {
        vMakeDataDirectory();
    }
    STRING_OBJECT hPricePath = hPathOf(nullptr, FUEL_DB_PRICE_FILE);
    if (hPricePath == nullptr)
    {
        *pun32Error = FUEL_DB_ERROR;
        return false;
    }
    psDb->hPriceSql = DATABASEUTILITY_hOpenOrCreate(STRING_pacCStr(hPricePath), FUEL_DB_bCreateSchema, psDb,
                                                    FUEL_DB_bReadVersions, psDb, &eResult);
    STRING_vDestroy(hPricePath);
    if (psDb->hPriceSql == nullptr)
    {
        *pun32Error = eResult != DATABASEUTILITY_RESULT_OK ? static_cast<uint32_t>(eResult) : FUEL_DB_ERROR;
        return false;
    }
    bool bPruned = false;
    if (bBothValid == TRUE)
    {
        // A new copy arrived since the last open: prices of the old stations may not fit it.
        bPruned = SQL_bExecuteCommand(psDb->hPriceSql, kDeletePrices) == TRUE;
    }
    else
    {
        // Without a usable clock the age of a price cannot be judged, so the open fails instead of
        // keeping prices of unknown age. The same test against kEarliestTime guards
        // FUEL_DB_bQueryPrices.
        uint32_t un32Now = 0;
        bPruned = OSAL_eTimeGet(&un32Now) == OSAL_SUCCESS && un32Now > kEarliestTime &&
                  bRunFixed(psDb->hPriceSql, psDb->pacBuffer, psDb->tBufferSize, kDeleteOldPrices,
                            static_cast<unsigned>(un32Now - kPriceLifetime));
    }
    if (!bPruned)
    {
        *pun32Error = FUEL_DB_ERROR;
        return false;
    }
    // One context serves both queries, and bOk is tested after each, so a refused region prevents
    // the texts from being read. The regions come from the reference copy, the texts from the
    // price database.
    OpenContext sContext = {psDb, true};
    if (SQL_bQuery(psDb->hRefSql, kSelectRegions, bRegionRow, &sContext) != TRUE || !sContext.bOk ||
        SQL_bQuery(psDb->hPriceSql, kSelectTexts, bTextRow, &sContext) != TRUE || !sContext.bOk)
    {
        *pun32Error = FUEL_DB_ERROR_READ;
        return false;
    }
    return true;
}

// Also cleans up an object whose open stopped halfway, so the handles may still be null. An open
// transaction is ended before the database is closed, and the magic is cleared before the memory
// goes, so that FUEL_DB_psObject no longer accepts it.
void vFree(FUEL_DB_STRUCT* psDb, bool bKeepDirectory)
{
    if (psDb->bInTransaction != 0)
    {
        (void)SQL_bEndTransaction(psDb->hPriceSql);
        psDb->bInTransaction = 0;
    }
    if (!bKeepDirectory)
    {
        STRING_vDestroy(psDb->hRefDirectory);
    }
    STRING_vDestroy(psDb->hInUsePath);
    STRING_vDestroy(psDb->hOtherPath);
    SQL_vClose(psDb->hRefSql);
    SQL_vClose(psDb->hPriceSql);
    OSAL_vMemoryFree(psDb->pacBuffer);
    psDb->un32Magic = 0;
    KRAO_vDestroy(psDb);
}

// ---- station and price queries ----

struct StationQuery
{
    FUEL_DB_STRUCT* psDb;   // the object
    int16_t n16Region;      // the region asked
    uint32_t un32StationId; // the station asked, or FUEL_STATION_ID_ALL
    bool bOk;               // no row failed
    uint32_t un32Created;   // stations made
};

// Finds or makes the cached station of a row and links it; bOutsideExact as the manager gave it.
// FALSE when the row's texts could not be made.
bool bTakeStation(DATA_SERVICE_OBJECT hService, int16_t n16Region, uint32_t un32StationId,
                  const SQL_COLUMN_STRUCT* psFields, uint8_t bOutsideExact,
                  const FUEL_PRICE_LIST_STRUCT* psPrices, uint8_t un8Version, uint32_t* pun32Created)
{
    uint8_t bNew = 1;
    // Three outcomes are possible: a cached station, no station but permission to make one, or no
    // station with bNew at 0. In the last case the row is skipped and still counts as handled, so
    // the query goes on.
    FUEL_STATION_OBJECT hStation = FUEL_MGR.sServices.hFindStation(hService, n16Region, un32StationId, &bNew);
    bool bCreated = false;
    if (hStation == nullptr)
    {
        if (bNew == 0)
        {
            return true;
        }
        FUEL_STATION_RECORD_STRUCT sRecord = {};
        sRecord.n16Region = n16Region;
        sRecord.un32StationId = un32StationId;
        if (!bRecordFromRow(psFields, &sRecord))
        {
            return false;
        }
        // The record's texts belong to this function and are destroyed right after the call,
        // whether or not a station came back. When none came back the row is skipped without
        // failing the query.
        hStation = FUEL_MGR.sServices.hCreateStation(hService, &sRecord);
        vFreeRecordTexts(&sRecord);
        if (hStation == nullptr)
        {
            return true;
        }
        bCreated = true;
        if (pun32Created != nullptr)
        {
            ++*pun32Created;
        }
    }
    // An empty list leaves the station's prices alone. The manager gets a local copy of the list
    // header because psPrices is const; the records it points to are not copied, so they must live
    // until this call returns.
    if (psPrices != nullptr && psPrices->un32Count != 0)
    {
        FUEL_PRICE_LIST_STRUCT sPrices = *psPrices;
        (void)FUEL_MGR.sServices.bSetStationPrices(hService, hStation, &sPrices, un8Version);
    }
    // When the manager does not take the station, only one made in this call is destroyed. A
    // station that came out of the cache was there before and is left as it is.
    if (FUEL_MGR.sServices.bAddStation(hService, hStation, bOutsideExact) != TRUE && bCreated)
    {
        FUEL_STATION_vDestroy(hStation);
    }
    return true;
}

// Handles one row of a Stations table. In a box query the row must have coordinates and pass the
// manager's target area, because the box in the SQL is only a coarse filter; in a query for one
// station the ID decides and the area is not asked. A skipped row returns TRUE, as FALSE would
// stop the query.
BOOLEAN bStationRow(SQL_COLUMN_STRUCT* psCells, uint32_t un32Columns, void* pvQuery)
{
    auto* psQuery = static_cast<StationQuery*>(pvQuery);
    if (un32Columns < FUEL_DB_STATION_COLUMNS)
    {
        psQuery->bOk = false;
        return FALSE;
    }
    const int64_t n64Id = FUEL_SQL_n64Cell(psCells[kStId]);
    const int32_t n32Lat = static_cast<int32_t>(FUEL_SQL_n64Cell(psCells[kStLat]));
    const int32_t n32Lon = static_cast<int32_t>(FUEL_SQL_n64Cell(psCells[kStLon]));
    const DATA_SERVICE_OBJECT hService = psQuery->psDb->hService;
    uint8_t bOutsideExact = 0;
    if (psQuery->un32StationId == FUEL_STATION_ID_ALL)
    {
        if (n32Lat == FUEL_COORDINATE_NONE || n32Lon == FUEL_COORDINATE_NONE ||
            FUEL_MGR.sServices.bInTargetArea(hService, n32Lat, n32Lon, &bOutsideExact) != TRUE)
        {
            return TRUE;
        }
    }
    else if (n64Id != psQuery->un32StationId)
    {
        return TRUE;
    }
    // The region comes from the query, since a Stations row has no region column. No prices are
    // passed along.
    if (!bTakeStation(hService, psQuery->n16Region, static_cast<uint32_t>(n64Id), &psCells[kStBrand],
                      bOutsideExact, nullptr, 0, &psQuery->un32Created))
    {
        psQuery->bOk = false;
        return FALSE;
    }
    return TRUE;
}

struct PriceQuery
{
    FUEL_DB_STRUCT* psDb; // the object
    uint32_t un32Now;     // the time of the query
    bool bOk;             // no row failed
};

// Writes the low byte first, so the blob in the database does not depend on the byte order or
// alignment of the machine: 0x01020304 is stored as 04 03 02 01. It is the counterpart of
// un32GetLe32, and both must change together.
void vPutLe32(uint8_t* pun8At, uint32_t un32Value)
{
    for (uint32_t i = 0; i < 4; ++i)
    {
        pun8At[i] = static_cast<uint8_t>(un32Value >> (8 * i));
    }
}

uint32_t un32GetLe32(const uint8_t* pun8At)
{
    uint32_t un32Value = 0;
    for (uint32_t i = 0; i < 4; ++i)
    {
        un32Value |= static_cast<uint32_t>(pun8At[i]) << (8 * i);
    }
    return un32Value;
}

// Turns one stored Prices row into a cached station with prices. Rows that are stale, out of range
// or outside the targets are skipped with TRUE, so one bad row does not hide the rest; a wrong
// column count or a lack of memory clears bOk and stops the query.
BOOLEAN bPriceRow(SQL_COLUMN_STRUCT* psCells, uint32_t un32Columns, void* pvQuery)
{
    auto* psQuery = static_cast<PriceQuery*>(pvQuery);
    if (un32Columns != FUEL_DB_PRICE_COLUMNS)
    {
        psQuery->bOk = false;
        return FALSE;
    }
    const uint32_t un32Now = psQuery->un32Now;
    const int64_t n64Age = FUEL_SQL_n64Cell(psCells[kPrAge]);
    const int64_t n64Region = FUEL_SQL_n64Cell(psCells[kPrRegion]);
    const int64_t n64Station = FUEL_SQL_n64Cell(psCells[kPrStation]);
    const int64_t n64Count = FUEL_SQL_n64Cell(psCells[kPrCount]);
    const int32_t n32Lat = static_cast<int32_t>(FUEL_SQL_n64Cell(psCells[kPrLat]));
    const int32_t n32Lon = static_cast<int32_t>(FUEL_SQL_n64Cell(psCells[kPrLon]));
    const SQL_COLUMN_STRUCT& rList = psCells[kPrList];
    // A cell that is not a blob counts as length 0, which then only agrees with a price count of
    // 0.
    const size_t tBlob = rList.eType == SQL_COLUMN_BLOB ? rList.tLength : 0;
    const DATA_SERVICE_OBJECT hService = psQuery->psDb->hService;
    // The time tests come in this order so that a stamp at or after the current time is dropped
    // before the age is calculated. The blob length must be exactly the count times the record
    // size, which is what keeps the loop below inside the blob. The region and station ranges are
    // checked before they are packed into the key.
    if (n64Age >= un32Now || un32Now - n64Age >= kPriceLifetime || n64Region < 0 ||
        n64Region >= kRegionLimit || n64Station < 0 || n64Station > UINT16_MAX || n64Count < 0 ||
        tBlob != static_cast<uint64_t>(n64Count) * FUEL_PRICE_BLOB_RECORD_BYTES ||
        FUEL_MGR.sServices.bInTargets(hService, static_cast<uint32_t>(n64Region << kKeyShift | n64Station),
                                      n32Lat, n32Lon) != TRUE)
    {
        return TRUE;
    }
    FUEL_PRICE_RECORD_STRUCT* psRecords = nullptr;
    uint32_t un32Kept = 0;
    if (n64Count > 0)
    {
        psRecords = static_cast<FUEL_PRICE_RECORD_STRUCT*>(OSAL_pvMemoryAllocate(
            FUEL_DB_BUFFER_NAME, sizeof(FUEL_PRICE_RECORD_STRUCT) * static_cast<size_t>(n64Count), TRUE));
        if (psRecords == nullptr)
        {
            psQuery->bOk = false;
            return FALSE;
        }
        const auto* pun8Blob = static_cast<const uint8_t*>(rList.uValue.pvBlob);
        for (int64_t i = 0; i < n64Count; ++i)
        {
            const uint8_t* pun8Record = pun8Blob + i * FUEL_PRICE_BLOB_RECORD_BYTES;
            const uint32_t un32Time = un32GetLe32(pun8Record + FUEL_PRICE_BLOB_TIME);
            // The row's own stamp has passed already, but each record has its own time and may be
            // older. Dropped records leave no gap, because un32Kept moves only for a record that
            // is kept. If none is kept, the station is still added, without prices.
            if (un32Time >= un32Now || un32Now - un32Time >= kPriceLifetime)
            {
                continue;
            }
            FUEL_PRICE_RECORD_STRUCT& rRecord = psRecords[un32Kept++];
            rRecord.un8FuelType = pun8Record[FUEL_PRICE_BLOB_TYPE];
            rRecord.bUnavailable = un32GetLe32(pun8Record + FUEL_PRICE_BLOB_UNAVAILABLE);
            rRecord.un32Price = un32GetLe32(pun8Record + FUEL_PRICE_BLOB_PRICE);
            rRecord.un32Time = un32Time;
        }
    }
    const FUEL_PRICE_LIST_STRUCT sPrices = {un32Kept, psRecords};
    // The outside flag is 0 here because bInTargets gives no such flag, unlike the area test in
    // bStationRow. The created counter is not needed, hence the null.
    const bool bTaken = bTakeStation(hService, static_cast<int16_t>(n64Region),
                                     static_cast<uint32_t>(n64Station), &psCells[kPrBrand], 0, &sPrices,
                                     static_cast<uint8_t>(psQuery->psDb->n16PriceVersion), nullptr);
    OSAL_vMemoryFree(psRecords);
    if (!bTaken)
    {
        psQuery->bOk = false;
        return FALSE;
    }
    return TRUE;
}

// ---- station changes of a reference update ----

struct Fragments
{
    char** ppacBuffer;           // the statement buffer
    size_t* ptSize;              // its size
    size_t tUsed;                // characters written
    bool bOk;                    // every fragment fit
    bool bAny;                   // a field was written
    // Five entries are enough for the text columns that bUpdateFields can write: brand, name,
    // addr, city and ZIP. Adding another text field needs a larger array.
    SQL_PARAM_STRUCT asTexts[5]; // the texts bound, in order
    uint32_t un32Texts;          // their number
};

// Adds formatted text at tUsed and enlarges the buffer when needed. After a failure bOk stays
// false and further calls do nothing, so a caller can chain fragments and test once at the end.
// The buffer must exist and have room left; FUEL_DB_bUpdateStation sees to that before the first
// fragment.
void vAppend(Fragments* psF, const char* pacFormat, ...)
{
    if (!psF->bOk)
    {
        return;
    }
    for (;;)
    {
        va_list sArgs;
        va_start(sArgs, pacFormat);
        const size_t tRoom = *psF->ptSize - psF->tUsed;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        const int iLength = vsnprintf(*psF->ppacBuffer + psF->tUsed, tRoom, pacFormat, sArgs);
#pragma GCC diagnostic pop
        va_end(sArgs);
        if (iLength < 0)
        {
            psF->bOk = false;
            return;
        }
        if (static_cast<size_t>(iLength) < tRoom)
        {
            psF->tUsed += static_cast<size_t>(iLength);
            return;
        }
        // If 250 of 256 bytes are used and the fragment needs 20, the new buffer has 250 + 20 + 48
        // = 318 bytes.
        const size_t tNew = psF->tUsed + static_cast<size_t>(iLength) + kFieldRoom;
        char* pacNew = static_cast<char*>(OSAL_pvMemoryAllocate(FUEL_DB_BUFFER_NAME, tNew, FALSE));
        if (pacNew == nullptr)
        {
            psF->bOk = false;
            return;
        }
        // Unlike bFormatGrowing, this has to carry over the fragments already written. What the
        // failed attempt left behind them is overwritten by the next pass, which starts at tUsed
        // again.
        memcpy(pacNew, *psF->ppacBuffer, psF->tUsed + 1);
        OSAL_vMemoryFree(*psF->ppacBuffer);
        *psF->ppacBuffer = pacNew;
        *psF->ptSize = tNew;
    }
}

// One " name=" fragment of an update, after a "," when another came before.
void vField(Fragments* psF, const char* pacFormat, ...)
{
    if (psF->bAny)
    {
        vAppend(psF, ",");
    }
    psF->bAny = true;
    va_list sArgs;
    va_start(sArgs, pacFormat);
    // The field is formatted here first because a variadic function cannot pass its arguments on
    // to vAppend directly. A field that does not fit marks the whole statement as failed instead
    // of being cut off.
    char acField[kFieldRoom];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int iLength = vsnprintf(acField, sizeof(acField), pacFormat, sArgs);
#pragma GCC diagnostic pop
    va_end(sArgs);
    if (iLength < 0 || static_cast<size_t>(iLength) >= sizeof(acField))
    {
        psF->bOk = false;
        return;
    }
    vAppend(psF, "%s", acField);
}

// A null text means that the column is not to be changed. Placeholder and parameter are added in
// the same step, which keeps the bound texts in the order of the question marks.
void vTextField(Fragments* psF, const char* pacName, STRING_OBJECT hText)
{
    if (hText == nullptr)
    {
        return;
    }
    vField(psF, " %s=?", pacName);
    psF->asTexts[psF->un32Texts++] = FUEL_SQL_sStringParam(hText);
}

bool bStationExists(SQL_OBJECT hSql, char* pacBuffer, size_t tSize, uint16_t un16Region, uint32_t un32Id,
                    bool* pbExists);

// The return value tells whether the count could be read, and the answer itself goes to pbExists.
// Keeping them apart stops a failed read from being taken for a missing station, which would lead
// to an insert.
bool bStationExists(SQL_OBJECT hSql, char* pacBuffer, size_t tSize, uint16_t un16Region, uint32_t un32Id,
                    bool* pbExists)
{
    const int iLength = snprintf(pacBuffer, tSize, kCountStation, static_cast<unsigned>(un16Region),
                                 static_cast<unsigned>(un32Id));
    int64_t n64Count = -1;
    if (iLength < 0 || static_cast<size_t>(iLength) >= tSize || !FUEL_SQL_bCount(hSql, pacBuffer, &n64Count))
    {
        return false;
    }
    *pbExists = n64Count > 0;
    return true;
}

// Writes a complete row. As the statement is insert or replace, an existing station with the same
// ID loses its old values, including fields the record does not carry; partial changes belong in
// bUpdateFields.
bool bInsertStation(SQL_OBJECT hSql, char** ppacBuffer, size_t* ptSize,
                    const FUEL_STATION_RECORD_STRUCT* psRecord, uint16_t un16Region)
{
    if (!bFormatGrowing(ppacBuffer, ptSize, FUEL_DB_BUFFER_NAME, kInsertStation,
                        static_cast<unsigned>(un16Region), static_cast<unsigned>(psRecord->un32StationId),
                        static_cast<int>(psRecord->n16State), static_cast<int64_t>(psRecord->un64Phone),
                        static_cast<int>(psRecord->n32Lat), static_cast<int>(psRecord->n32Lon),
                        static_cast<unsigned>(psRecord->un32Amenities)))
    {
        return false;
    }
    const SQL_PARAM_STRUCT asTexts[] = {
        FUEL_SQL_sStringParam(psRecord->hBrand), FUEL_SQL_sStringParam(psRecord->hName),
        FUEL_SQL_sStringParam(psRecord->hAddress), FUEL_SQL_sStringParam(psRecord->hCity),
        FUEL_SQL_sStringParam(psRecord->hZip)};
    return bRunBound(hSql, *ppacBuffer, asTexts, sizeof(asTexts) / sizeof(asTexts[0]));
}

// FALSE when the statement failed; *pbRan: something was executed.
bool bUpdateFields(SQL_OBJECT hSql, char** ppacBuffer, size_t* ptSize,
                   const FUEL_STATION_RECORD_STRUCT* psRecord, uint16_t un16Region, uint8_t bAmenities)
{
    // Builds an update with just the fields the record carries. For region 12, station 77, with a
    // new name and amenities 5, the buffer ends up as update Stations12 set name=?, amenities=5
    // where StationID=77; apart from padding blanks, with one text bound.
    Fragments sF = {ppacBuffer, ptSize, 0, true, false, {}, 0};
    vAppend(&sF, kUpdateHead, static_cast<unsigned>(un16Region));
    vTextField(&sF, "brand", psRecord->hBrand);
    vTextField(&sF, "name", psRecord->hName);
    vTextField(&sF, "addr", psRecord->hAddress);
    vTextField(&sF, "city", psRecord->hCity);
    if (psRecord->n16State != FUEL_STATE_NONE)
    {
        vField(&sF, " state=%d", static_cast<int>(psRecord->n16State));
    }
    vTextField(&sF, "ZIP", psRecord->hZip);
    if (psRecord->un64Phone != 0)
    {
        vField(&sF, " phone=%" PRId64, static_cast<int64_t>(psRecord->un64Phone));
    }
    // The coordinates are written as a pair, so a record with only one of them leaves the stored
    // position unchanged.
    if (psRecord->n32Lat != FUEL_COORDINATE_NONE && psRecord->n32Lon != FUEL_COORDINATE_NONE)
    {
        vField(&sF, " lat=%d, lon=%d", static_cast<int>(psRecord->n32Lat),
               static_cast<int>(psRecord->n32Lon));
    }
    // Amenities need a flag of their own because 0 is a valid value, meaning that all bits are
    // cleared.
    if (bAmenities == 1)
    {
        vField(&sF, " amenities=%u", static_cast<unsigned>(psRecord->un32Amenities));
    }
    // With no field to change, the buffer holds only the head of the statement, which is not valid
    // SQL. Having nothing to do counts as success.
    if (!sF.bAny)
    {
        return true;
    }
    vAppend(&sF, kUpdateWhere, static_cast<unsigned>(psRecord->un32StationId));
    if (!sF.bOk)
    {
        return false;
    }
    return sF.un32Texts == 0 ? SQL_bExecuteCommand(hSql, *ppacBuffer) == TRUE
                             : bRunBound(hSql, *ppacBuffer, sF.asTexts, sF.un32Texts);
}

} // namespace

// =============================================================================================
// The object
// =============================================================================================

FUEL_DB_STRUCT* FUEL_DB_psObject(FUEL_DB_OBJECT hDb)
{
    auto* psDb = static_cast<FUEL_DB_STRUCT*>(hDb);
    // The handle is checked by KRAO_bValid before the magic is read. The magic then tells this
    // kind of object from other KRAO objects. The functions that take the object's handle go
    // through this check.
    return psDb != nullptr && KRAO_bValid(hDb) == TRUE && psDb->un32Magic == kMagic ? psDb : nullptr;
}

FUEL_DB_OBJECT FUEL_DB_hOpen(DATA_SERVICE_OBJECT hService, KRA_OBJECT hManager, STRING_OBJECT hRefDirectory,
                             uint32_t* pun32Error)
{
    if (hService == nullptr || pun32Error == nullptr)
    {
        return nullptr;
    }
    *pun32Error = 0;
    auto* psDb =
        static_cast<FUEL_DB_STRUCT*>(KRAO_hCreate(FUEL_DB_OBJECT_NAME, sizeof(FUEL_DB_STRUCT), hManager, 0));
    if (psDb == nullptr)
    {
        *pun32Error = FUEL_DB_ERROR;
        return nullptr;
    }
    psDb->un32Magic = kMagic;
    psDb->hService = hService;
    psDb->n16RefVersion = -1;
    psDb->n16PriceVersion = -1;
    // The object takes over the directory text only when the open succeeds; then FUEL_DB_vClose
    // destroys it. After a failed open the caller still owns it.
    psDb->hRefDirectory = hRefDirectory;
    // This one buffer is shared: it holds the text of the queries and version updates, and in
    // FUEL_DB_bStorePrices the price blob. Each use overwrites the one before, so nothing may be
    // kept in it between calls.
    psDb->pacBuffer =
        static_cast<char*>(OSAL_pvMemoryAllocate(FUEL_DB_BUFFER_NAME, FUEL_DB_BUFFER_BYTES, TRUE));
    psDb->tBufferSize = psDb->pacBuffer != nullptr ? FUEL_DB_BUFFER_BYTES : 0;
    if (!bPutDefaultTexts(psDb) || psDb->pacBuffer == nullptr)
    {
        *pun32Error = FUEL_DB_ERROR;
    }
    else if (bOpenDatabases(psDb, pun32Error))
    {
        return psDb;
    }
    // Makes sure that a null return comes with an error other than 0.
    if (*pun32Error == 0)
    {
        *pun32Error = FUEL_DB_ERROR;
    }
    // The caller keeps the directory text of a failed open.
    vFree(psDb, true);
    return nullptr;
}

void FUEL_DB_vClose(FUEL_DB_OBJECT hDb)
{
    FUEL_DB_STRUCT* psDb = FUEL_DB_psObject(hDb);
    if (psDb != nullptr)
    {
        vFree(psDb, false);
    }
}

// For a live object this is the opposite of FUEL_DB_bPriceVersionDiffers, also at version -1,
// which equals no received version. For an invalid handle both return FALSE, so neither can be
// replaced by negating the other.
BOOLEAN FUEL_DB_bPriceVersionEqual(FUEL_DB_OBJECT hDb, uint8_t un8Version)
{
    FUEL_DB_STRUCT* psDb = FUEL_DB_psObject(hDb);
    return psDb != nullptr && psDb->n16PriceVersion != -1 && psDb->n16PriceVersion == un8Version ? TRUE
                                                                                                 : FALSE;
}

uint32_t FUEL_DB_eFuelType(uint32_t un32Code)
{
    return un32Code <= FUEL_DB_FUEL_TYPE_LAST ? un32Code : FUEL_DB_FUEL_TYPE_OTHER;
}

// Loads stations of one region from the reference copy into the manager, either those in the
// location's box or a single one. The result is based on the number of stations made, so a query
// that ran well but found only cached stations returns 0, just like a failure.
BOOLEAN FUEL_DB_bQueryStations(FUEL_DB_OBJECT hDb, LOCATION_OBJECT hLocation, int16_t n16Region,
                               uint32_t un32StationId)
{
    FUEL_DB_STRUCT* psDb = FUEL_DB_psObject(hDb);
    if (psDb == nullptr || n16Region < 0 || n16Region >= kRegionLimit)
    {
        return FALSE;
    }
    int iLength = -1;
    if (un32StationId == FUEL_STATION_ID_ALL)
    {
        // The four fixed-point objects live in this array on the stack, so there is nothing to
        // release, but their handles are valid only inside this block.
        OSAL_FIXED_OBJECT_STRUCT asFixed[4] = {};
        OSAL_FIXED_OBJECT ahFixed[4];
        for (uint32_t i = 0; i < 4; ++i)
        {
            ahFixed[i] = OSAL_hFixedCreateInMemory(0, FUEL_COORDINATE_FRACTION_BITS, &asFixed[i]);
        }
        if (hLocation == nullptr || LOCATION_bBottomLeft(hLocation, ahFixed[0], ahFixed[1]) != TRUE ||
            LOCATION_bTopRight(hLocation, ahFixed[2], ahFixed[3]) != TRUE)
        {
            return FALSE;
        }
        int32_t an32Box[4];
        for (uint32_t i = 0; i < 4; ++i)
        {
            an32Box[i] = OSAL_n32FixedGetScaledValue(ahFixed[i], FUEL_COORDINATE_FRACTION_BITS);
        }
        // The corners are held as lat, lon of the bottom left and then lat, lon of the top right,
        // while the statement wants both latitudes first. That is why the arguments run 0, 2, 1,
        // 3.
        iLength = snprintf(psDb->pacBuffer, psDb->tBufferSize, kStationsInBox,
                           static_cast<unsigned>(n16Region), an32Box[0], an32Box[2], an32Box[1], an32Box[3]);
    }
    else if (un32StationId <= UINT16_MAX)
    {
        iLength = snprintf(psDb->pacBuffer, psDb->tBufferSize, kOneStation, static_cast<unsigned>(n16Region),
                           static_cast<unsigned>(un32StationId));
    }
    if (iLength < 0 || static_cast<size_t>(iLength) >= psDb->tBufferSize)
    {
        return FALSE;
    }
    StationQuery sQuery = {psDb, n16Region, un32StationId, true, 0};
    const bool bRan = SQL_bQuery(psDb->hRefSql, psDb->pacBuffer, bStationRow, &sQuery) == TRUE;
    return bRan && sQuery.bOk ? static_cast<BOOLEAN>(sQuery.un32Created) : FALSE;
}

// Loads stored prices that are still within their lifetime. Station -1 asks for the prices of all
// regions, and the region argument is then ignored. The same time is used for the cutoff in the
// SQL and for the checks in bPriceRow, so both judge age alike.
BOOLEAN FUEL_DB_bQueryPrices(FUEL_DB_OBJECT hDb, int16_t n16Region, int32_t n32StationId)
{
    FUEL_DB_STRUCT* psDb = FUEL_DB_psObject(hDb);
    uint32_t un32Now = 0;
    if (psDb == nullptr || OSAL_eTimeGet(&un32Now) != OSAL_SUCCESS || un32Now <= kEarliestTime)
    {
        return FALSE;
    }
    const unsigned uCutoff = static_cast<unsigned>(un32Now - kPriceLifetime);
    const int iLength = n32StationId == -1
                            ? snprintf(psDb->pacBuffer, psDb->tBufferSize, kPricesAll, uCutoff)
                            : snprintf(psDb->pacBuffer, psDb->tBufferSize, kPricesOne, uCutoff,
                                       static_cast<int>(n16Region), static_cast<int>(n32StationId));
    if (iLength < 0 || static_cast<size_t>(iLength) >= psDb->tBufferSize)
    {
        return FALSE;
    }
    PriceQuery sQuery = {psDb, un32Now, true};
    return SQL_bQuery(psDb->hPriceSql, psDb->pacBuffer, bPriceRow, &sQuery) == TRUE && sQuery.bOk ? TRUE
                                                                                                  : FALSE;
}

BOOLEAN FUEL_DB_bPriceVersionDiffers(FUEL_DB_OBJECT hDb, uint8_t un8Version)
{
    FUEL_DB_STRUCT* psDb = FUEL_DB_psObject(hDb);
    return psDb != nullptr && psDb->n16PriceVersion != un8Version ? TRUE : FALSE;
}

// Works in two calls. With bClear 1 it opens a transaction, empties Prices and Text and stores
// version -1; texts added with FUEL_DB_bInsertText then fall into that transaction. The second
// call stores the new version and ends it. The version held in the object changes only in the
// second call.
BOOLEAN FUEL_DB_bSetPriceVersion(FUEL_DB_OBJECT hDb, uint32_t bClear, uint8_t un8Version)
{
    FUEL_DB_STRUCT* psDb = FUEL_DB_psObject(hDb);
    if (psDb == nullptr)
    {
        return FALSE;
    }
    if (bClear == 1)
    {
        // The transaction comes first, so that the prices and the texts go together.
        FUEL_DB_vTransaction(psDb, 1);
        bool bOk = SQL_bExecuteCommand(psDb->hPriceSql, kDeletePrices) == TRUE;
        // The statement stands before && bOk so that it runs even when the one before it failed;
        // turning the operands round would skip it.
        bOk = bRunFixed(psDb->hPriceSql, psDb->pacBuffer, psDb->tBufferSize, kUpdateVersion, -1,
                        FUEL_DB_VERSION_TYPE_PRICES) &&
              bOk;
        return SQL_bExecuteCommand(psDb->hPriceSql, kDeleteTexts) == TRUE && bOk ? TRUE : FALSE;
    }
    psDb->n16PriceVersion = un8Version;
    // The version is written while the transaction is still open, so it is stored together with
    // the texts it describes.
    const bool bOk = bRunFixed(psDb->hPriceSql, psDb->pacBuffer, psDb->tBufferSize, kUpdateVersion,
                               static_cast<int>(un8Version), FUEL_DB_VERSION_TYPE_PRICES);
    FUEL_DB_vTransaction(psDb, 0);
    return bOk ? TRUE : FALSE;
}

// The first parameter is a plain pointer, so it goes through psDbOf to be checked like a handle. A
// text whose ID and brand flag are already in the table breaks the primary key and gives FALSE;
// the clearing call of FUEL_DB_bSetPriceVersion empties the table first.
BOOLEAN FUEL_DB_bInsertText(void* pvDb, void*, const FUEL_TEXT_ENTRY_STRUCT* psText)
{
    FUEL_DB_STRUCT* psDb = psDbOf(pvDb);
    if (psDb == nullptr || psText == nullptr)
    {
        return FALSE;
    }
    const SQL_PARAM_STRUCT asParams[] = {FUEL_SQL_sIntParam(psText->un8Id),
                                         FUEL_SQL_sIntParam(psText->bIsBrand),
                                         FUEL_SQL_sStringParam(psText->hText)};
    return bRunBound(psDb->hPriceSql, kInsertText, asParams, 3) ? TRUE : FALSE;
}

BOOLEAN FUEL_DB_bUnused9(FUEL_DB_OBJECT, uint32_t, const FUEL_LOGO_RECORD_STRUCT*)
{
    return FALSE;
}

// Beginning twice or ending twice does no harm, because bInTransaction is tested first. The flag
// follows the actual result: a failed begin leaves it at 0, and a failed end leaves it at 1, so
// that a later end or vFree tries again.
void FUEL_DB_vTransaction(FUEL_DB_OBJECT hDb, uint32_t bBegin)
{
    FUEL_DB_STRUCT* psDb = FUEL_DB_psObject(hDb);
    if (psDb == nullptr)
    {
        return;
    }
    if (bBegin == 1)
    {
        if (psDb->bInTransaction == 0)
        {
            psDb->bInTransaction = SQL_bStartTransaction(psDb->hPriceSql) == TRUE ? 1 : 0;
        }
    }
    else if (psDb->bInTransaction != 0)
    {
        psDb->bInTransaction = SQL_bEndTransaction(psDb->hPriceSql) == TRUE ? 0 : 1;
    }
}

// Writes a station with its prices as one Prices row, replacing the row it had. The station data
// is repeated in the row, so FUEL_DB_bQueryPrices can rebuild the station without reading the
// reference copy.
BOOLEAN FUEL_DB_bStorePrices(FUEL_DB_OBJECT hDb, FUEL_STATION_OBJECT hStation)
{
    FUEL_DB_STRUCT* psDb = FUEL_DB_psObject(hDb);
    FUEL_STATION_RECORD_STRUCT sRecord = {};
    if (psDb == nullptr || FUEL_STATION_bToRecord(hStation, &sRecord) != TRUE)
    {
        return FALSE;
    }
    const size_t tBlob = static_cast<size_t>(sRecord.un32NumPrices) * FUEL_PRICE_BLOB_RECORD_BYTES;
    // The shared buffer is enlarged for good when the blob does not fit, and later statements
    // simply use the larger one. The blob may sit in it because kStorePrices is a constant and
    // needs no formatting.
    if (psDb->tBufferSize < tBlob)
    {
        char* pacNew = static_cast<char*>(OSAL_pvMemoryAllocate(FUEL_DB_BUFFER_NAME, tBlob + 20, TRUE));
        if (pacNew == nullptr)
        {
            FUEL_STATION_vFreeRecord(&sRecord);
            return FALSE;
        }
        OSAL_vMemoryFree(psDb->pacBuffer);
        psDb->pacBuffer = pacNew;
        psDb->tBufferSize = tBlob + 20;
    }
    auto* pun8Blob = reinterpret_cast<uint8_t*>(psDb->pacBuffer);
    // Clearing comes first so that bytes no field covers, or whole records when the price array is
    // null, do not carry leftovers of an earlier statement into the database.
    memset(pun8Blob, 0, tBlob);
    for (uint32_t i = 0; i < sRecord.un32NumPrices && sRecord.psPrices != nullptr; ++i)
    {
        uint8_t* pun8Record = pun8Blob + static_cast<size_t>(i) * FUEL_PRICE_BLOB_RECORD_BYTES;
        const FUEL_PRICE_RECORD_STRUCT& rPrice = sRecord.psPrices[i];
        pun8Record[FUEL_PRICE_BLOB_TYPE] = rPrice.un8FuelType;
        vPutLe32(pun8Record + FUEL_PRICE_BLOB_UNAVAILABLE, rPrice.bUnavailable);
        vPutLe32(pun8Record + FUEL_PRICE_BLOB_PRICE, rPrice.un32Price);
        vPutLe32(pun8Record + FUEL_PRICE_BLOB_TIME, rPrice.un32Time);
    }
    // 9999999999 is still stored; 10000000000 and above become 0. The value is bound through a
    // pointer, so this local must stay in scope until bRunBound has returned.
    const int64_t n64Phone = static_cast<int64_t>(sRecord.un64Phone < kPhoneLimit ? sRecord.un64Phone : 0);
    SQL_PARAM_STRUCT sPhone = {};
    sPhone.eType = SQL_PARAM_INT64;
    sPhone.uValue.pn64Value = &n64Phone;
    SQL_PARAM_STRUCT sBlob = {};
    sBlob.eType = SQL_PARAM_BLOB;
    sBlob.uValue.pvBlob = pun8Blob;
    sBlob.tLength = tBlob;
    // Parameters are bound by position, so their order has to be that of the Prices columns.
    const SQL_PARAM_STRUCT asParams[FUEL_DB_PRICE_COLUMNS] = {
        FUEL_SQL_sIntParam(sRecord.n16Region),
        FUEL_SQL_sIntParam(static_cast<int32_t>(sRecord.un32StationId)),
        FUEL_SQL_sStringParam(sRecord.hBrand),
        FUEL_SQL_sStringParam(sRecord.hName),
        FUEL_SQL_sStringParam(sRecord.hAddress),
        FUEL_SQL_sStringParam(sRecord.hCity),
        FUEL_SQL_sIntParam(sRecord.n16State),
        FUEL_SQL_sStringParam(sRecord.hZip),
        sPhone,
        FUEL_SQL_sIntParam(sRecord.n32Lat),
        FUEL_SQL_sIntParam(sRecord.n32Lon),
        FUEL_SQL_sIntParam(static_cast<int32_t>(sRecord.un32Amenities)),
        FUEL_SQL_sIntParam(static_cast<int32_t>(sRecord.un32PriceTime)),
        FUEL_SQL_sIntParam(static_cast<int32_t>(sRecord.un32NumPrices)),
        sBlob};
    const bool bOk = bRunBound(psDb->hPriceSql, kStorePrices, asParams, FUEL_DB_PRICE_COLUMNS);
    FUEL_STATION_vFreeRecord(&sRecord);
    return bOk ? TRUE : FALSE;
}

// The low eight bits are returned, so a reference version of -1 comes out as 255, while an invalid
// handle gives 0.
uint8_t FUEL_DB_un8RefVersion(FUEL_DB_OBJECT hDb)
{
    FUEL_DB_STRUCT* psDb = FUEL_DB_psObject(hDb);
    return psDb != nullptr ? static_cast<uint8_t>(psDb->n16RefVersion & 0xFF) : 0;
}

BOOLEAN FUEL_DB_bRefPaths(FUEL_DB_OBJECT hDb, STRING_OBJECT* phInUse, STRING_OBJECT* phOther)
{
    FUEL_DB_STRUCT* psDb = FUEL_DB_psObject(hDb);
    return psDb != nullptr ? FUEL_SQL_bCopyPaths(psDb, &psDb->hInUsePath, &psDb->hOtherPath, phInUse, phOther)
                           : FALSE;
}

// Marks a copy as being rewritten by storing -1 as its reference version. If the work stops before
// FUEL_DB_bSetRefVersion stores the real version, the -1 remains and FUEL_DB_bRefUnfinished
// reports it.
BOOLEAN FUEL_DB_bInvalidateRef(SQL_OBJECT hSql, char* pacBuffer, size_t tSize)
{
    return bRunFixed(hSql, pacBuffer, tSize, kUpdateVersion, -1, FUEL_DB_VERSION_TYPE_REFERENCE) ? TRUE
                                                                                                 : FALSE;
}

BOOLEAN FUEL_DB_bSetRefVersion(SQL_OBJECT hSql, char* pacBuffer, size_t tSize, uint8_t un8Version)
{
    (void)DATABASEUTILITY_bUpdateTimestamp(hSql, pacBuffer, tSize);
    return bRunFixed(hSql, pacBuffer, tSize, kUpdateVersion, static_cast<int>(un8Version),
                     FUEL_DB_VERSION_TYPE_REFERENCE)
               ? TRUE
               : FALSE;
}

// Makes sure that a region has its Regions row and its Stations table. On success the transaction
// started here is left open on purpose, so the station changes that follow belong to it;
// FUEL_DB_bEndRefTransaction has to be called afterwards.
BOOLEAN FUEL_DB_bEnsureRegion(SQL_OBJECT hSql, char* pacBuffer, size_t tSize, int16_t n16Region)
{
    if (hSql == nullptr || pacBuffer == nullptr || n16Region < 0 || n16Region >= kRegionLimit ||
        SQL_bStartTransaction(hSql) != TRUE)
    {
        return FALSE;
    }
    const int iLength = snprintf(pacBuffer, tSize, kCountRegion, static_cast<unsigned>(n16Region));
    int64_t n64Count = -1;
    if (iLength < 0 || static_cast<size_t>(iLength) >= tSize || !FUEL_SQL_bCount(hSql, pacBuffer, &n64Count))
    {
        return FALSE;
    }
    if (n64Count == 1)
    {
        return TRUE;
    }
    const SQL_PARAM_STRUCT sRegion = FUEL_SQL_sIntParam(n16Region);
    // The Regions row and the new table are made in the same transaction, so after a full commit
    // there is no region without a table. FUEL_DB_hOpen depends on the Regions rows to know which
    // regions exist.
    return bRunBound(hSql, kInsertRegion, &sRegion, 1) &&
                   bRunFixed(hSql, pacBuffer, tSize, kCreateStations, static_cast<unsigned>(n16Region))
               ? TRUE
               : FALSE;
}

BOOLEAN FUEL_DB_bEndRefTransaction(SQL_OBJECT hSql)
{
    return SQL_bEndTransaction(hSql);
}

// Applies one station change to the copy being written. It uses up the record's texts: once the
// record is not null they are destroyed and cleared on success and on failure alike, so the caller
// must not use them afterwards. The buffer may be replaced by a larger one, hence the pointers to
// it and its size.
BOOLEAN FUEL_DB_bUpdateStation(SQL_OBJECT hSql, char** ppacBuffer, size_t* ptSize,
                               FUEL_STATION_RECORD_STRUCT* psRecord, uint8_t un8Operation, uint8_t bAmenities)
{
    if (psRecord == nullptr)
    {
        return FALSE;
    }
    bool bOk = false;
    const uint16_t un16Region = static_cast<uint16_t>(psRecord->n16Region);
    // The texts are bound, not written into the statement: the statement's numbers need no more.
    if (ppacBuffer != nullptr && ptSize != nullptr && (*ppacBuffer == nullptr || *ptSize < kStatementBytes))
    {
        // If the allocation fails, the old buffer and size stay as they were, and the size test
        // below turns the call into a failure.
        char* pacNew = static_cast<char*>(OSAL_pvMemoryAllocate(FUEL_DB_BUFFER_NAME, kStatementBytes, TRUE));
        if (pacNew != nullptr)
        {
            OSAL_vMemoryFree(*ppacBuffer);
            *ppacBuffer = pacNew;
            *ptSize = kStatementBytes;
        }
    }
    // The region is tested as a signed number as well, since -1 would otherwise have become 65535
    // in the cast above. These tests protect the table name and ID that are formatted into the
    // statements.
    if (hSql != nullptr && ppacBuffer != nullptr && *ppacBuffer != nullptr && ptSize != nullptr &&
        *ptSize >= kStatementBytes && psRecord->n16Region >= 0 && un16Region < kRegionLimit &&
        psRecord->un32StationId <= UINT16_MAX)
    {
        switch (un8Operation)
        {
        case FUEL_STATION_DELETE:
            bOk = bRunFixed(hSql, *ppacBuffer, *ptSize, kDeleteStation, static_cast<unsigned>(un16Region),
                            static_cast<unsigned>(psRecord->un32StationId));
            break;
        // An update for a station that is not in the table becomes an insert, so a change is not
        // lost because the earlier insert never arrived.
        case FUEL_STATION_UPDATE:
        {
            bool bExists = false;
            bOk = bStationExists(hSql, *ppacBuffer, *ptSize, un16Region, psRecord->un32StationId, &bExists);
            if (bOk)
            {
                bOk = bExists ? bUpdateFields(hSql, ppacBuffer, ptSize, psRecord, un16Region, bAmenities)
                              : bInsertStation(hSql, ppacBuffer, ptSize, psRecord, un16Region);
            }
            break;
        }
        case FUEL_STATION_INSERT:
            bOk = bInsertStation(hSql, ppacBuffer, ptSize, psRecord, un16Region);
            break;
        default:
            break;
        }
    }
    vFreeRecordTexts(psRecord);
    return bOk ? TRUE : FALSE;
}

// Called for the reference copy and for the price database with the same object. Only versions
// whose row was seen are taken over: the price database is created without a reference row, and
// storing the absent value would wipe the reference version read just before.
BOOLEAN FUEL_DB_bReadVersions(SQL_OBJECT hSql, void* pvVersions)
{
    VersionRead sRead = {};
    const bool bOk = bReadVersionRows(hSql, &sRead);
    auto* psDb = static_cast<FUEL_DB_STRUCT*>(pvVersions);
    if (bOk && psDb != nullptr)
    {
        if (sRead.bPriceSeen)
        {
            psDb->n16PriceVersion = sRead.n16Price;
        }
        if (sRead.bRefSeen)
        {
            psDb->n16RefVersion = sRead.n16Ref;
        }
    }
    return bOk ? TRUE : FALSE;
}

// The seen flag is needed because n16Ref is also -1 when the row is missing altogether, and that
// is not an interrupted update. A database that cannot be read gives FALSE too.
BOOLEAN FUEL_DB_bRefUnfinished(SQL_OBJECT hSql)
{
    VersionRead sRead = {};
    return bReadVersionRows(hSql, &sRead) && sRead.bRefSeen && sRead.n16Ref == -1 ? TRUE : FALSE;
}

// Returns -1 for a readable copy that has no reference row or was marked by
// FUEL_DB_bInvalidateRef, and the separate invalid value when the rows cannot be read or the
// schema does not match.
int32_t FUEL_DB_n32RefVersion(SQL_OBJECT hSql)
{
    VersionRead sRead = {};
    return bReadVersionRows(hSql, &sRead) ? sRead.n16Ref : DATABASEUTILITY_VERSION_INVALID;
}

BOOLEAN FUEL_DB_bCreateSchema(SQL_OBJECT hSql, void* pvDb)
{
    if (pvDb == nullptr || SQL_bStartTransaction(hSql) != TRUE)
    {
        return FALSE;
    }
    bool bOk = true;
    for (const char* pacStatement : kSchema)
    {
        // The command is placed before && bOk, so the remaining tables are still attempted after a
        // failure, and one failure is enough to make the result FALSE.
        bOk = SQL_bExecuteCommand(hSql, pacStatement) == TRUE && bOk;
    }
    // Each of the two numbers takes at most 11 characters, 22 together, and replaces a
    // two-character placeholder, so 24 extra bytes are enough.
    char acInsert[sizeof(kInsertVersion) + 24];
    bOk = bRunFixed(hSql, acInsert, sizeof(acInsert), kInsertVersion,
                    static_cast<int>(FUEL_DB_VERSION_TYPE_PRICES), -1) &&
          bOk;
    bOk = bRunFixed(hSql, acInsert, sizeof(acInsert), kInsertVersion,
                    static_cast<int>(FUEL_DB_VERSION_TYPE_SCHEMA), FUEL_DB_SCHEMA_VERSION) &&
          bOk;
    return SQL_bEndTransaction(hSql) == TRUE && bOk ? TRUE : FALSE;
}

// =============================================================================================
// Manager entries 23 and 29, and the table
// =============================================================================================

uint32_t FUEL_eCheckReferenceDb(const char* pacDirectory, int32_t* pn32OtherVersion,
                                int32_t* pn32InUseVersion)
{
    if (pn32OtherVersion == nullptr)
    {
        return FUEL_DB_ERROR;
    }
    STRING_OBJECT hPathA = hPathOf(pacDirectory, FUEL_DB_REF_FILE_A);
    STRING_OBJECT hPathB = hPathOf(pacDirectory, FUEL_DB_REF_FILE_B);
    uint32_t un32Result = FUEL_DB_ERROR;
    if (hPathA != nullptr && hPathB != nullptr)
    {
        // Compares the two copies without opening the service, so it works from the directory
        // alone. pn32OtherVersion was required above, while pn32InUseVersion is passed on as the
        // caller gave it.
        un32Result = static_cast<uint32_t>(DATABASEUTILITY_eCheckReferenceDbs(
            STRING_pacCStr(hPathA), STRING_pacCStr(hPathB), FUEL_DB_n32RefVersion, FUEL_DB_VERSION_WIDTH,
            pn32OtherVersion, pn32InUseVersion));
    }
    STRING_vDestroy(hPathA);
    STRING_vDestroy(hPathB);
    return un32Result;
}

DATA_SERVICE_OBJECT FUEL_hStart(const char* pacDeviceName, uint32_t bSortByType, uint32_t un32EventMask,
                                KRAU_CALLBACK tnCallback, void* pvUser,
                                const DATA_SERVICE_OPTIONS_STRUCT* psOptions)
{
    DATA_REGISTRATION_STRUCT sRecord;
    if (DATA_hInitRegistration(&sRecord) == nullptr)
    {
        return nullptr;
    }
    // The registration is filled in on the stack, with the DSI taken from the FUEL1 descriptor so
    // that protocol and registration cannot disagree. The protocol and database tables handed over
    // here tie the manager to this fuel service.
    sRecord.pacDeviceName = pacDeviceName;
    sRecord.pacServiceName = FUEL_SERVICE_NAME;
    sRecord.tDsi = FUEL1.un32Dsi;
    return FUEL_MGR_hStart(&sRecord, FUEL_MGR_DSRL_TYPE_FUEL, &FUEL1, &FUEL_DB, bSortByType, un32EventMask,
                           tnCallback, pvUser, psOptions);
}

// The entries are matched to the interface by position alone, so a new one must go in the same
// place in both. FUEL_DB_bUnused9 fills a place that has no function here and returns FALSE;
// removing it would shift the entries after it.
const FUEL_DB_INTERFACE_STRUCT FUEL_DB = {FUEL_DB_hOpen,
                                          FUEL_DB_vClose,
                                          FUEL_DB_bPriceVersionEqual,
                                          FUEL_DB_eFuelType,
                                          FUEL_DB_bQueryStations,
                                          FUEL_DB_bQueryPrices,
                                          FUEL_DB_bPriceVersionDiffers,
                                          FUEL_DB_bSetPriceVersion,
                                          FUEL_DB_bInsertText,
                                          FUEL_DB_bUnused9,
                                          FUEL_DB_vTransaction,
                                          FUEL_DB_bStorePrices,
                                          FUEL_DB_un8RefVersion,
                                          FUEL_DB_bRefPaths,
                                          FUEL_DB_bInvalidateRef,
                                          FUEL_DB_bSetRefVersion,
                                          FUEL_DB_bEnsureRegion,
                                          FUEL_DB_bEndRefTransaction,
                                          FUEL_DB_bUpdateStation};
