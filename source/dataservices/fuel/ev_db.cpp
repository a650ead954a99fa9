// The EV-charging service's databases (see ev_db.h).
#include "dataservices/fuel/ev_db.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/kra_object.h"
#include "core/location.h"
#include "data/dbutil.h"
#include "dataservices/fuel/ev1.h"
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

// Backs an EV-charging data service with two SQL databases: a reference copy with regions,
// stations and texts, and a snapshot with recent station records and logos. EV_hStart hands the
// EV_DB table to the fuel manager, which then works through its entries. The open fills the
// service from both databases; later queries run a row callback per row, which checks the row and
// passes stations to FUEL_MGR.sServices. Statements on the open object are formatted in its one
// acBuffer, so each must run before the next is built. Reference-update entries instead take the
// caller's connection and buffer, between EV_DB_bEnsureRegion and EV_DB_bEndRefTransaction.
constexpr uint32_t kMagic = 0x45564442; // marks a live database object

// The column order is a contract: kStorePrices inserts by position without naming columns, and
// bPriceRow reads by index. A Prices row is regionID, then the 16 columns of a Stations table,
// then the time, which makes 18. Moving a column means changing the kSt and kPr indexes and the
// argument list in EV_DB_bStorePrices together.
constexpr char kCreatePrices[] =
    "create table Prices( regionID int, StationID int, brand varchar, logoID int,name varchar, description "
    "varchar, addr varchar, city varchar, state int, ZIP varchar, phone int, chargeTypeCount int, "
    "chargeTypes "
    "blob, chargeNums blob, lat int, lon int, amenities int, priceAgeInEpochSeconds int, primary key "
    "(regionID, stationID));";
constexpr char kCreateVersion[] = "create table Version ( type tinyint, version int   ); ";
constexpr char kCreateLogo[] =
    "create table Logo ( ID int, type int, tablever int, logover int, baseline tinyint, primary key (ID, "
    "type) );";
// EV_DB_bCreateSchema runs these in this order inside one transaction when the snapshot database
// is made. Logo must exist before the reference copy's logo rows are copied in, and Version before
// its schema row is inserted.
constexpr const char* kSchema[] = {kCreatePrices, kCreateVersion, kCreateLogo};
constexpr char kInsertVersion[] = "INSERT INTO Version VALUES(%d, %d);";
constexpr char kSelectVersion[] = "select * from Version;";
constexpr char kUpdateVersion[] = "update Version set version=%11i where type=%3u;";
// Run on both databases: on the reference copy when a new snapshot is seeded, and on the snapshot
// at each open that gets that far. Both Logo tables therefore need the same five columns in the
// same order.
constexpr char kSelectLogos[] = "select * from Logo;";
constexpr char kStoreLogo[] = "insert or replace into Logo values(?, ?, ?, ?, ?);";
constexpr char kDeleteLogo[] = "delete from Logo where ID=%3u and type=%1u;";
constexpr char kDeletePrices[] = "delete from Prices;";
// Despite its name the column holds the time of the record, not an age, so a small value means an
// old row. The <= here and the > in the two price selects split at the same point: a row exactly
// at the cutoff is deleted and is not selected.
constexpr char kDeleteOldPrices[] = "delete from Prices where priceAgeInEpochSeconds<=%10u;";
constexpr char kSelectRegions[] = "select * from Regions;";
constexpr char kSelectTexts[] = "select * from Text;";
constexpr char kStoreText[] = "insert or replace into Text values(?, ?, ?);";
constexpr char kStorePrices[] =
    "insert or replace into Prices values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
// Each region has its own table, so region 12 reads Stations12. The alias lets the conditions name
// Stations whatever the number is. The coordinates are compared as scaled integers, the form in
// which the table stores them.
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
// The same columns as Prices without regionID and the time. The region is in the table name
// instead, so stationID alone is the key, and bInsertStation replaces an existing row of the same
// station.
constexpr char kCreateStations[] =
    "create table Stations%u ( StationID int, brand varchar, logoID int,name varchar, description varchar, "
    "addr varchar, city varchar, state int, ZIP varchar, phone int, chargeTypeCount int, chargeTypes blob, "
    "chargeNums blob, lat int, lon int, amenities int, primary key (stationID));";
constexpr char kDeleteStation[] = "delete from Stations%u where StationID=%5u;";
constexpr char kCountStation[] = "select count(1) from Stations%u as Stations where Stations.StationID=%5u;";
// An update statement is put together from this head, one "name=?" per given field, and
// kUpdateWhere. EV_DB_un32UpdateStatement does the joining.
constexpr char kUpdateHead[] = "update Stations%u set ";
constexpr char kUpdateWhere[] = " where StationID=%10u;";
constexpr char kInsertStation[] =
    "insert or replace into Stations%u values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";

constexpr uint32_t kVersionColumns = 2;                      // type, version
constexpr uint32_t kPriceLifetime = FUEL_MGR_PRICE_LIFETIME; // stored stations live 5 days
constexpr uint32_t kEarliestTime = FUEL_MGR_EARLIEST_TIME;   // the clock must be past this
constexpr uint32_t kKeyShift = 16;                           // station key: region << 16 | id
// Enough for the longest update: with a four-digit region and every optional field given, the text
// is 206 characters plus the closing null.
constexpr size_t kStatementBytes = 256;                      // a station change's statement at least
constexpr uint64_t kPhoneLimit = 10000000000ULL;             // phones have 10 digits
constexpr uint16_t kRegionLimit = FUEL_GRID_REGION_MAX + 1;  // region numbers are 11 bits
constexpr size_t kLogoPathBytes = 512;                       // a logo file's path when checked at open
constexpr uint32_t kMaxEntries = UINT8_MAX;                  // inline entries of one row

// Columns of a Stations row (a Prices row has regionID before them and the time after them).
enum : uint32_t
{
    // The values follow the column order of kCreateStations and are used as indexes into the row's
    // cells, so a new column has to be added at the same place in both.
    kStId,
    kStBrand,
    kStLogo,
    kStName,
    kStInfo,
    kStAddr,
    kStCity,
    kStState,
    kStZip,
    kStPhone,
    kStCount,
    kStTypes,
    kStNums,
    kStLat,
    kStLon,
    kStAmenities
};
constexpr uint32_t kPrRegion = 0;                    // regionID of a Prices row
// A Prices row is read as a Stations row by starting one cell later. The latitude is cell 13 of a
// Stations row and cell 14 of a Prices row, and &psCells[kPrStation] makes it index 13 again.
constexpr uint32_t kPrStation = 1;                   // where its station columns begin
constexpr uint32_t kPrAge = EV_DB_PRICE_COLUMNS - 1; // priceAgeInEpochSeconds

// The charger-type texts a service starts with: code, short text, long text.
struct DefaultText
{
    // The code under which the service files the text. A reference row with the same code takes
    // the place of the default, because the reference texts are read later in the open.
    uint8_t un8Code;
    const char* pacText;
    const char* pacSecondText;
};
constexpr DefaultText kDefaultTexts[] = {
    {1, "Level 1", "Level 1 120 V"}, {2, "Level 2", "Level 2 240 V"}, {3, "DC Charge", "DC Fast Charge"}};

// Formats a statement of numbers into a fixed buffer; FALSE when it does not fit.
bool bFormat(char* pacBuffer, size_t tSize, const char* pacFormat, ...)
{
    if (pacBuffer == nullptr || tSize == 0)
    {
        return false;
    }
    va_list sArgs;
    va_start(sArgs, pacFormat);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // vsnprintf returns the length the full text would have had, not what was written. With a
    // 10-byte buffer, 9 characters fit beside the null and 10 are refused, hence the strict
    // comparison below. A cut statement must not run, since it could lose its where clause.
    const int iLength = vsnprintf(pacBuffer, tSize, pacFormat, sArgs);
#pragma GCC diagnostic pop
    va_end(sArgs);
    return iLength >= 0 && static_cast<size_t>(iLength) < tSize;
}

// Runs one statement with its arguments bound in order, through the bound-command call.
struct BoundArguments
{
    const SQL_PARAM_STRUCT* pasParams; // the arguments
    uint32_t un32Count;                // their number
};

// The callback from which SQL_bExecuteBoundCommand fetches its arguments one by one. The index
// counts from 0, and one at or past the count gives FALSE with the outputs untouched. A value that
// is a pointer is handed on as a pointer, so the data behind it must live until the statement has
// run.
BOOLEAN bBindArgument(uint32_t un32Index, SQL_PARAM_TYPE_ENUM* peType, size_t* ptLength,
                      SQL_PARAM_VALUE_UNION* puValue, void* pvArguments)
{
    const auto* psArguments = static_cast<const BoundArguments*>(pvArguments);
    if (un32Index >= psArguments->un32Count)
    {
        return FALSE;
    }
    const SQL_PARAM_STRUCT& rParam = psArguments->pasParams[un32Index];
    *peType = rParam.eType;
    *ptLength = rParam.tLength;
    *puValue = rParam.uValue;
    return TRUE;
}

bool bRunBound(SQL_OBJECT hSql, const char* pacSql, const SQL_PARAM_STRUCT* pasParams, uint32_t un32Count)
{
    // This lives on the stack, so binding has to be finished when the call returns. The same count
    // goes to the command and to the callback, and it must equal the number of question marks in
    // the statement.
    BoundArguments sArguments = {pasParams, un32Count};
    return hSql != nullptr &&
           SQL_bExecuteBoundCommand(hSql, pacSql, un32Count, bBindArgument, &sArguments) == TRUE;
}

// Nulling each handle after its destroy lets the same record pass through here again, or on to
// another freeing step, without a second destroy of the same text.
void vFreeRecordTexts(FUEL_STATION_RECORD_STRUCT* psRecord)
{
    for (STRING_OBJECT* phText : {&psRecord->hBrand, &psRecord->hInfo, &psRecord->hName, &psRecord->hAddress,
                                  &psRecord->hCity, &psRecord->hZip})
    {
        STRING_vDestroy(*phText);
        *phText = nullptr;
    }
}

// Frees what bRecordFromRow made, whether the row was only partly read or the station has already
// been created from the record. The count goes to 0 with the pointer, so nothing walks entries
// that are gone.
void vFreeRecord(FUEL_STATION_RECORD_STRUCT* psRecord)
{
    vFreeRecordTexts(psRecord);
    OSAL_vMemoryFree(psRecord->pasTypes);
    psRecord->pasTypes = nullptr;
    psRecord->un8NumTypes = 0;
}

// The station's fields of a Stations row (or of a Prices row from its StationID on), the texts as
// new STRINGs and one inline entry per charger type. FALSE (nothing kept) when a brand, name or
// address cannot be made, a charger blob is missing or memory runs out.
bool bRecordFromRow(const SQL_COLUMN_STRUCT* psCells, FUEL_STATION_RECORD_STRUCT* psRecord)
{
    const SQL_COLUMN_STRUCT& rTypes = psCells[kStTypes];
    const SQL_COLUMN_STRUCT& rNums = psCells[kStNums];
    // The conditions stop at the first failure, so a bad row may leave some texts made and others
    // not. The record must therefore come in zeroed, as bTakeStation passes it: the failure path
    // destroys whatever each handle holds.
    bool bOk = rTypes.eType == SQL_COLUMN_BLOB && rNums.eType == SQL_COLUMN_BLOB &&
               FUEL_SQL_bTextCell(psCells[kStBrand], &psRecord->hBrand) &&
               FUEL_SQL_bTextCell(psCells[kStName], &psRecord->hName) &&
               FUEL_SQL_bTextCell(psCells[kStAddr], &psRecord->hAddress) &&
               FUEL_SQL_bTextCell(psCells[kStInfo], &psRecord->hInfo) &&
               FUEL_SQL_bTextCell(psCells[kStCity], &psRecord->hCity) &&
               FUEL_SQL_bTextCell(psCells[kStZip], &psRecord->hZip);
    int64_t n64Count = bOk ? FUEL_SQL_n64Cell(psCells[kStCount]) : 0;
    // The count cannot read past either blob.
    for (const SQL_COLUMN_STRUCT* psBlob : {&rTypes, &rNums})
    {
        if (n64Count > static_cast<int64_t>(psBlob->tLength))
        {
            n64Count = static_cast<int64_t>(psBlob->tLength);
        }
    }
    // The stored count is only a claim about the blobs, so it is cut to what they hold and to what
    // the one-byte un8NumTypes can carry. A count of 5 with a 3-byte type blob and a 4-byte number
    // blob gives 3 entries; a negative count gives none. Without this the loop below would read
    // past a blob.
    n64Count = n64Count < 0 ? 0 : (n64Count > kMaxEntries ? kMaxEntries : n64Count);
    // A station without charger types is still a good record: pasTypes stays null and the count 0.
    if (bOk && n64Count > 0)
    {
        psRecord->pasTypes = static_cast<FUEL_TYPE_ENTRY_STRUCT*>(OSAL_pvMemoryAllocate(
            EV_DB_BUFFER_NAME, sizeof(FUEL_TYPE_ENTRY_STRUCT) * static_cast<size_t>(n64Count), TRUE));
        bOk = psRecord->pasTypes != nullptr;
        const auto* pun8Types = static_cast<const uint8_t*>(rTypes.uValue.pvBlob);
        const auto* pun8Nums = static_cast<const uint8_t*>(rNums.uValue.pvBlob);
        for (int64_t i = 0; bOk && i < n64Count; ++i)
        {
            FUEL_TYPE_ENTRY_STRUCT& rEntry = psRecord->pasTypes[i];
            rEntry.un8Type = pun8Types[i];
            rEntry.un8Count = pun8Nums[i];
            // The manager's type value is worked out from the stored code on each read, so a
            // change to the mapping in EV_DB_eChargerType needs no change to stored rows.
            rEntry.un32Value = EV_DB_eChargerType(pun8Types[i]);
        }
        psRecord->un8NumTypes = bOk ? static_cast<uint8_t>(n64Count) : 0;
    }
    if (!bOk)
    {
        vFreeRecord(psRecord);
        return false;
    }
    // Reads back what the insert writes: no logo is stored as -1, falls outside the range here and
    // becomes FUEL_LOGO_NONE again.
    const int64_t n64Logo = FUEL_SQL_n64Cell(psCells[kStLogo]);
    psRecord->un16LogoId =
        n64Logo >= 0 && n64Logo < FUEL_LOGO_NONE ? static_cast<uint16_t>(n64Logo) : FUEL_LOGO_NONE;
    psRecord->n16State = static_cast<int16_t>(FUEL_SQL_n64Cell(psCells[kStState]));
    const int64_t n64Phone = FUEL_SQL_n64Cell(psCells[kStPhone]);
    // Zero stands for no phone. Anything negative or with more than 10 digits is turned into it,
    // so 9999999999 is kept and 10000000000 becomes 0. The insert applies the same limit.
    psRecord->un64Phone =
        n64Phone > 0 && static_cast<uint64_t>(n64Phone) < kPhoneLimit ? static_cast<uint64_t>(n64Phone) : 0;
    psRecord->n32Lat = static_cast<int32_t>(FUEL_SQL_n64Cell(psCells[kStLat]));
    psRecord->n32Lon = static_cast<int32_t>(FUEL_SQL_n64Cell(psCells[kStLon]));
    psRecord->un32Amenities = static_cast<uint32_t>(FUEL_SQL_n64Cell(psCells[kStAmenities]));
    return true;
}

// ---- versions ----

struct VersionRead
{
    int16_t n16Ref; // type 1, -1 when absent
    bool bOk;       // no row failed
    bool bRefSeen;  // a type 1 row was there
};

// Accepts two kinds of row: the schema row when its version is exactly EV_DB_SCHEMA_VERSION, and
// the reference row with whatever version it has. Any other row, such as a schema row of another
// version, fails the whole read. A wrong column count turns both values into -1 so that it ends
// there too.
BOOLEAN bVersionRow(SQL_COLUMN_STRUCT* psCells, uint32_t un32Columns, void* pvRead)
{
    auto* psRead = static_cast<VersionRead*>(pvRead);
    const int64_t n64Type = un32Columns == kVersionColumns ? FUEL_SQL_n64Cell(psCells[0]) : -1;
    const int64_t n64Version = un32Columns == kVersionColumns ? FUEL_SQL_n64Cell(psCells[1]) : -1;
    if (n64Type == EV_DB_VERSION_TYPE_SCHEMA && n64Version == EV_DB_SCHEMA_VERSION)
    {
        return TRUE;
    }
    if (n64Type == EV_DB_VERSION_TYPE_REFERENCE)
    {
        psRead->n16Ref = static_cast<int16_t>(n64Version);
        psRead->bRefSeen = true;
        return TRUE;
    }
    // The failure is kept in the struct as well as returned, so bReadVersionRows does not depend
    // on how SQL_bQuery reports a query that its callback stopped.
    psRead->bOk = false;
    return FALSE;
}

// Resets the result first, so an empty Version table succeeds with reference version -1 and
// bRefSeen false. Callers that must tell an absent row from a stored -1 have to look at bRefSeen.
bool bReadVersionRows(SQL_OBJECT hSql, VersionRead* psRead)
{
    *psRead = VersionRead{-1, true, false};
    return SQL_bQuery(hSql, kSelectVersion, bVersionRow, psRead) == TRUE && psRead->bOk;
}

// ---- open ----

// A database path into a new STRING (null directory: the data directory's "evcharging"; an
// empty file name gives the directory with its closing slash).
STRING_OBJECT hPathOf(const char* pacDirectory, const char* pacFile, const char* pacTail = "")
{
    // The built path is released with KRAO_vDestroy and the joined copy with OSAL_vMemoryFree:
    // they come from different allocators and the two calls cannot be swapped. The returned STRING
    // belongs to the caller.
    char* pacPath = nullptr;
    if (DATABASEUTILITY_bBuildDBFilePath(pacDirectory, EV_DB_DIRECTORY, pacFile, &pacPath) != TRUE)
    {
        return nullptr;
    }
    // Room for both parts and one closing null: a path of 20 characters and a tail of 4 take 25
    // bytes.
    const size_t tBytes = strlen(pacPath) + strlen(pacTail) + 1;
    char* pacJoined = static_cast<char*>(OSAL_pvMemoryAllocate(EV_DB_BUFFER_NAME, tBytes, FALSE));
    STRING_OBJECT hPath = nullptr;
    if (pacJoined != nullptr)
    {
        (void)snprintf(pacJoined, tBytes, "%s%s", pacPath, pacTail);
        hPath = STRING_hCreate(pacJoined, 0);
        OSAL_vMemoryFree(pacJoined);
    }
    KRAO_vDestroy(pacPath);
    return hPath;
}

// Makes the data directory's "evcharging" folder when it is missing.
void vMakeDataDirectory()
{
    STRING_OBJECT hDirectory = hPathOf(nullptr, "");
    if (hDirectory != nullptr)
    {
        uint8_t un8Attributes = 0;
        // Failing to read the attributes is taken to mean that the folder is missing. The result
        // of making it is ignored, because opening the snapshot database right afterwards is what
        // decides whether the open succeeds.
        if (OSAL_bFileSystemGetFileAttributes(STRING_pacCStr(hDirectory), &un8Attributes) != TRUE)
        {
            (void)OSAL_bFileSystemMakeDir(STRING_pacCStr(hDirectory));
        }
        STRING_vDestroy(hDirectory);
    }
}

// Shared by the three row callbacks of the open. A callback's failure lands in bOk, which is
// checked after each query, so one failed query keeps the next from starting.
struct OpenContext
{
    EV_DB_STRUCT* psDb;  // the object
    bool bOk;            // no row failed
    bool bLastRowTaken;  // the last row seen was taken
    STRING_OBJECT hDirA; // logo directory A
    STRING_OBJECT hDirB; // logo directory B
};

// Registers one region with the service. The table must have exactly one column and the number
// must be below kRegionLimit. A wrong column count becomes -1 and is refused by the same range
// test as a bad number.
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
    // Set on success and not cleared again, so after the query it says whether at least one region
    // was taken. An empty Regions table leaves it false and the open fails with EV_DB_ERROR_READ.
    psContext->bLastRowTaken = true;
    return TRUE;
}

// Gives one reference text to the service. The two new STRINGs pass to the service when bSetText
// succeeds; on failure they are still this function's and are destroyed here.
BOOLEAN bTextRow(SQL_COLUMN_STRUCT* psCells, uint32_t un32Columns, void* pvContext)
{
    auto* psContext = static_cast<OpenContext*>(pvContext);
    FUEL_TEXT_ENTRY_STRUCT sText = {};
    if (un32Columns < EV_DB_TEXT_COLUMNS || !FUEL_SQL_bTextCell(psCells[1], &sText.hText) ||
        !FUEL_SQL_bTextCell(psCells[2], &sText.hSecondText))
    {
        STRING_vDestroy(sText.hText);
        psContext->bOk = false;
        return FALSE;
    }
    sText.un8Id = static_cast<uint8_t>(FUEL_SQL_n64Cell(psCells[0]));
    if (FUEL_MGR.sServices.bSetText(psContext->psDb->hService, &sText) != TRUE)
    {
        STRING_vDestroy(sText.hText);
        STRING_vDestroy(sText.hSecondText);
        psContext->bOk = false;
        return FALSE;
    }
    return TRUE;
}

// The cells come in the order ID, type, tablever, logover, baseline. Any baseline value other than
// 0 selects logo directory B.
FUEL_LOGO_RECORD_STRUCT sLogoOfRow(const SQL_COLUMN_STRUCT* psCells)
{
    FUEL_LOGO_RECORD_STRUCT sLogo = {};
    sLogo.un16LogoId = static_cast<uint16_t>(FUEL_SQL_n64Cell(psCells[0]));
    sLogo.eLogoType = static_cast<uint32_t>(FUEL_SQL_n64Cell(psCells[1]));
    sLogo.un8Version = static_cast<uint8_t>(FUEL_SQL_n64Cell(psCells[2]));
    sLogo.un8Flag = static_cast<uint8_t>(FUEL_SQL_n64Cell(psCells[3]));
    sLogo.bSecondDirectory = FUEL_SQL_n64Cell(psCells[4]) != 0 ? 1 : 0;
    return sLogo;
}

// Builds the path the logo's image should have in its directory and asks for the file's attributes
// to learn whether it exists. A path that cannot be built within kLogoPathBytes, or a directory
// that could not be named, counts as no file.
bool bLogoFileThere(const OpenContext* psContext, const FUEL_LOGO_RECORD_STRUCT& rLogo)
{
    STRING_OBJECT hDirectory = rLogo.bSecondDirectory != 0 ? psContext->hDirB : psContext->hDirA;
    char acPath[kLogoPathBytes];
    uint8_t un8Attributes = 0;
    return hDirectory != nullptr &&
           FUEL_LOGO_bPath(STRING_pacCStr(hDirectory), rLogo.un16LogoId, rLogo.eLogoType, acPath,
                           sizeof(acPath)) == TRUE &&
           OSAL_bFileSystemGetFileAttributes(acPath, &un8Attributes) == TRUE;
}

// Unlike the region and text rows, a logo row of the wrong shape or without its file is skipped
// and the query goes on. The open fails here only when the service refuses a logo whose file is
// there.
BOOLEAN bLogoRow(SQL_COLUMN_STRUCT* psCells, uint32_t un32Columns, void* pvContext)
{
    auto* psContext = static_cast<OpenContext*>(pvContext);
    if (un32Columns != EV_DB_LOGO_COLUMNS)
    {
        return TRUE;
    }
    const FUEL_LOGO_RECORD_STRUCT sLogo = sLogoOfRow(psCells);
    // A logo whose file has gone shows no image; the rest of the service still opens.
    if (!bLogoFileThere(psContext, sLogo))
    {
        ++psContext->psDb->un32MissingLogos;
        return TRUE;
    }
    if (FUEL_MGR.sServices.bAddLogo(psContext->psDb->hService, &sLogo) != TRUE)
    {
        psContext->bOk = false;
        return FALSE;
    }
    return TRUE;
}

// Runs before the databases are opened, so the reference texts arrive on top of these. Each
// accepted pair of STRINGs belongs to the service; the pair that fails is destroyed here, while
// earlier pairs stay with the service.
bool bPutDefaultTexts(EV_DB_STRUCT* psDb)
{
    for (const DefaultText& rDefault : kDefaultTexts)
    {
        FUEL_TEXT_ENTRY_STRUCT sText = {};
        sText.un8Id = rDefault.un8Code;
        // Writable, not constant: the manager copies a reference text into an existing one, and a
        // constant default would hide the reference copy's texts of codes 1 to 3.
        sText.hText = STRING_hCreate(rDefault.pacText, 0);
        sText.hSecondText = STRING_hCreate(rDefault.pacSecondText, 0);
        if (sText.hText == nullptr || sText.hSecondText == nullptr ||
            FUEL_MGR.sServices.bSetText(psDb->hService, &sText) != TRUE)
        {
            STRING_vDestroy(sText.hText);
            STRING_vDestroy(sText.hSecondText);
            return false;
        }
    }
    return true;
}

// A null database handle can come with a result of OK. That would read as success in the error
// word, so it is replaced with EV_DB_ERROR.
uint32_t un32UtilityError(DATABASEUTILITY_RESULT_ENUM eResult)
{
    return eResult != DATABASEUTILITY_RESULT_OK ? static_cast<uint32_t>(eResult) : EV_DB_ERROR;
}

// Steps 3 to 9 of the open; the error word as the open's failure handling gives it.
bool bOpenDatabases(EV_DB_STRUCT* psDb, uint32_t* pun32Error)
{
    const char* pacDirectory = psDb->hRefDirectory != nullptr ? STRING_pacCStr(psDb->hRefDirectory) : nullptr;
    STRING_OBJECT hPathA = hPathOf(pacDirectory, EV_DB_REF_FILE_A);
    STRING_OBJECT hPathB = hPathOf(pacDirectory, EV_DB_REF_FILE_B);
    if (hPathA == nullptr || hPathB == nullptr)
    {
        STRING_vDestroy(hPathA);
        STRING_vDestroy(hPathB);
        *pun32Error = EV_DB_ERROR;
        return false;
    }
    const char* pacUsed = nullptr;
    BOOLEAN bBothValid = FALSE;
    DATABASEUTILITY_RESULT_ENUM eResult = DATABASEUTILITY_RESULT_OK;
    // Picks one of the two reference files and opens it, reports which path it used through
    // pacUsed, and says whether both files were valid. This must come before the snapshot opens:
    // when the snapshot is new, EV_DB_bCreateSchema copies its logos through hRefSql.
    psDb->hRefSql = DATABASEUTILITY_hOpenReferenceDb(
        STRING_pacCStr(hPathA), STRING_pacCStr(hPathB), &pacUsed, EV_DB_n32RefVersion, TRUE, &bBothValid,
        EV_DB_VERSION_WIDTH, EV_DB_bReadVersions, &psDb->n16RefVersion, &eResult,
        DATABASEUTILITY_OPEN_READ_FLAGS);
    // The object does not own the two paths yet, so this exit frees them. Once they are stored as
    // hInUsePath and hOtherPath just below, vFree releases them and later exits leave them alone.
    if (psDb->hRefSql == nullptr)
    {
        STRING_vDestroy(hPathA);
        STRING_vDestroy(hPathB);
        *pun32Error = un32UtilityError(eResult);
        return false;
    }
    // The used path is matched by its text. Which file is in use can change from one open to the
    // next, so the object stores the paths by role rather than as A and B.
    const bool bUsedA = pacUsed != nullptr && strcmp(pacUsed, STRING_pacCStr(hPathA)) == 0;
    psDb->hInUsePath = bUsedA ? hPathA : hPathB;
    psDb->hOtherPath = bUsedA ? hPathB : hPathA;

    vMakeDataDirectory();
    STRING_OBJECT hSnapshotPath = hPathOf(nullptr, EV_DB_SNAPSHOT_FILE);
    if (hSnapshotPath == nullptr)
    {
        *pun32Error = EV_DB_ERROR;
        return false;
    }
    // The snapshot database has no type-1 row: its check leaves the reference version alone.
    psDb->hSnapshotSql =
        DATABASEUTILITY_hOpenOrCreate(STRING_pacCStr(hSnapshotPath), EV_DB_bCreateSchema, psDb,
                                      EV_DB_bReadVersions, &psDb->n16RefVersion, &eResult);
    STRING_vDestroy(hSnapshotPath);
    if (psDb->hSnapshotSql == nullptr)
    {
        *pun32Error = un32UtilityError(eResult);
        return false;
    }
    // Directory A is the data directory's own folder; directory B is the baseline folder beside
    // the reference files. bLogoFileThere chooses between them by each logo's bSecondDirectory.
    OpenContext sContext = {psDb, true, false, hPathOf(nullptr, ""),
                            hPathOf(pacDirectory, "", EV_DB_BASELINE_DIRECTORY)};
    // The manager keeps the two directories; the context's copies are its own.
    STRING_OBJECT hDirA = STRING_hDuplicate(sContext.hDirA);
    STRING_OBJECT hDirB = STRING_hDuplicate(sContext.hDirB);
    // After success the manager owns both STRINGs and they must not be freed here. If either
    // duplicate is missing, the manager is not called and both are destroyed below.
    bool bOk = hDirA != nullptr && hDirB != nullptr &&
               FUEL_MGR.sServices.bSetLogoPaths(psDb->hService, hDirA, hDirB) == TRUE;
    if (!bOk)
    {
        STRING_vDestroy(hDirA);
        STRING_vDestroy(hDirB);
        *pun32Error = EV_DB_ERROR;
    }
    if (bOk)
    {
        if (bBothValid == TRUE)
        {
            // A new copy arrived since the last open: the stored stations may not fit it.
            bOk = SQL_bExecuteCommand(psDb->hSnapshotSql, kDeletePrices) == TRUE;
        }
        else
        {
            uint32_t un32Now = 0;
            // Removing old rows needs a believable clock, so a time at or before kEarliestTime
            // fails the open. With a clock of 1700000000 and 5 days of 432000 seconds, rows with a
            // time up to and including 1699568000 are deleted.
            bOk = OSAL_eTimeGet(&un32Now) == OSAL_SUCCESS && un32Now > kEarliestTime &&
                  bFormat(psDb->acBuffer, sizeof(psDb->acBuffer), kDeleteOldPrices,
                          static_cast<unsigned>(un32Now - kPriceLifetime)) &&
                  SQL_bExecuteCommand(psDb->hSnapshotSql, psDb->acBuffer) == TRUE;
        }
        if (!bOk)
        {
            *pun32Error = EV_DB_ERROR;
        }
    }
    if (bOk)
    {
        // The order carries meaning: regions first, with at least one required, then the reference
        // texts over the defaults, both from the reference copy. Logos come last and from the
        // snapshot, where EV_DB_bStoreLogo keeps them. bOk is tested between queries because the
        // same context is used again.
        bOk = SQL_bQuery(psDb->hRefSql, kSelectRegions, bRegionRow, &sContext) == TRUE && sContext.bOk &&
              sContext.bLastRowTaken &&
              SQL_bQuery(psDb->hRefSql, kSelectTexts, bTextRow, &sContext) == TRUE && sContext.bOk &&
              SQL_bQuery(psDb->hSnapshotSql, kSelectLogos, bLogoRow, &sContext) == TRUE && sContext.bOk;
        if (!bOk)
        {
            *pun32Error = EV_DB_ERROR_READ;
        }
    }
    STRING_vDestroy(sContext.hDirA);
    STRING_vDestroy(sContext.hDirB);
    return bOk;
}

// Ends the object for both a failed open and a close. An open transaction is ended before its
// connection is closed. With bKeepDirectory the reference directory text is left to the caller.
void vFree(EV_DB_STRUCT* psDb, bool bKeepDirectory)
{
    if (psDb->bInTransaction != 0)
    {
        (void)SQL_bEndTransaction(psDb->hSnapshotSql);
        psDb->bInTransaction = 0;
    }
    if (!bKeepDirectory)
    {
        STRING_vDestroy(psDb->hRefDirectory);
    }
    STRING_vDestroy(psDb->hInUsePath);
    STRING_vDestroy(psDb->hOtherPath);
    SQL_vClose(psDb->hRefSql);
    SQL_vClose(psDb->hSnapshotSql);
    // The mark goes before the object does, so EV_DB_psObject no longer matches this memory.
    psDb->un32Magic = 0;
    KRAO_vDestroy(psDb);
}

// ---- station queries ----

// Finds or makes the cached station of a row's station columns and links it. FALSE when the
// row's fields could not be read.
bool bTakeStation(DATA_SERVICE_OBJECT hService, int16_t n16Region, uint32_t un32StationId,
                  const SQL_COLUMN_STRUCT* psStation, uint8_t bOutsideExact)
{
    // Starts at 1, so a null station counts as a new one unless the service sets it to 0. In that
    // case there is nothing to add and the row counts as handled.
    uint8_t bNew = 1;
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
        if (!bRecordFromRow(psStation, &sRecord))
        {
            return false;
        }
        // A refused station is not a failure of the row: the record is freed and the query
        // continues with the next row.
        hStation = FUEL_MGR.sServices.hCreateStation(hService, &sRecord);
        // The station took the texts it keeps; what is left is freed.
        vFreeRecord(&sRecord);
        if (hStation == nullptr)
        {
            return true;
        }
        bCreated = true;
    }
    // Only a station made here is destroyed when it cannot be linked. A found one is not this
    // function's to destroy.
    if (FUEL_MGR.sServices.bAddStation(hService, hStation, bOutsideExact) != TRUE && bCreated)
    {
        FUEL_STATION_vDestroy(hStation);
    }
    return true;
}

struct StationQuery
{
    EV_DB_STRUCT* psDb;     // the object
    int16_t n16Region;      // the region asked
    uint32_t un32StationId; // the station asked, or FUEL_STATION_ID_ALL
    bool bOk;               // no row failed
};

// Handles one row of a region's table. Too few columns stop the query with a failure, while an id
// outside 16 bits or a station outside the area is skipped and the query goes on. Extra columns at
// the end do no harm because the cells are read by index from the front.
BOOLEAN bStationRow(SQL_COLUMN_STRUCT* psCells, uint32_t un32Columns, void* pvQuery)
{
    auto* psQuery = static_cast<StationQuery*>(pvQuery);
    if (un32Columns < EV_DB_STATION_COLUMNS)
    {
        psQuery->bOk = false;
        return FALSE;
    }
    const int64_t n64Id = FUEL_SQL_n64Cell(psCells[kStId]);
    const int32_t n32Lat = static_cast<int32_t>(FUEL_SQL_n64Cell(psCells[kStLat]));
    const int32_t n32Lon = static_cast<int32_t>(FUEL_SQL_n64Cell(psCells[kStLon]));
    const DATA_SERVICE_OBJECT hService = psQuery->psDb->hService;
    uint8_t bOutsideExact = 0;
    if (n64Id < 0 || n64Id > UINT16_MAX)
    {
        return TRUE;
    }
    // A query for a whole region also asks the manager whether the position lies in the target
    // area, and passes its bOutsideExact answer on. A query for one station checks only the id, so
    // that station is taken wherever it lies and bOutsideExact stays 0.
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
    if (!bTakeStation(hService, psQuery->n16Region, static_cast<uint32_t>(n64Id), psCells, bOutsideExact))
    {
        psQuery->bOk = false;
        return FALSE;
    }
    return TRUE;
}

struct PriceQuery
{
    EV_DB_STRUCT* psDb; // the object
    uint32_t un32Now;   // the time of the query
    bool bOk;           // no row failed
};

// The column count must match exactly here, because the time is read from the last cell and a
// different layout would give some other value.
BOOLEAN bPriceRow(SQL_COLUMN_STRUCT* psCells, uint32_t un32Columns, void* pvQuery)
{
    auto* psQuery = static_cast<PriceQuery*>(pvQuery);
    if (un32Columns != EV_DB_PRICE_COLUMNS)
    {
        psQuery->bOk = false;
        return FALSE;
    }
    const uint32_t un32Now = psQuery->un32Now;
    const int64_t n64Age = FUEL_SQL_n64Cell(psCells[kPrAge]);
    const int64_t n64Region = FUEL_SQL_n64Cell(psCells[kPrRegion]);
    const SQL_COLUMN_STRUCT* psStation = &psCells[kPrStation];
    const int64_t n64Station = FUEL_SQL_n64Cell(psStation[kStId]);
    const int32_t n32Lat = static_cast<int32_t>(FUEL_SQL_n64Cell(psStation[kStLat]));
    const int32_t n32Lon = static_cast<int32_t>(FUEL_SQL_n64Cell(psStation[kStLon]));
    const DATA_SERVICE_OBJECT hService = psQuery->psDb->hService;
    // Repeats the lifetime rule of the SQL and adds an upper limit: a time equal to or later than
    // the query's is skipped, as after the clock was set back. The target key joins region and
    // station, so region 5 and station 300 give 5 * 65536 + 300 = 327980. Both ranges are checked
    // before the key is built; otherwise a large id would spill into the region bits.
    if (n64Age < 0 || n64Age >= un32Now || un32Now - n64Age >= kPriceLifetime || n64Region < 0 ||
        n64Region >= kRegionLimit || n64Station < 0 || n64Station > UINT16_MAX ||
        FUEL_MGR.sServices.bInTargets(hService, static_cast<uint32_t>(n64Region << kKeyShift | n64Station),
                                      n32Lat, n32Lon) != TRUE)
    {
        return TRUE;
    }
    if (!bTakeStation(hService, static_cast<int16_t>(n64Region), static_cast<uint32_t>(n64Station), psStation,
                      0))
    {
        psQuery->bOk = false;
        return FALSE;
    }
    return TRUE;
}

// ---- station changes of a reference update ----

// Makes sure the statement buffer holds at least kStatementBytes.
bool bStatementRoom(char** ppacBuffer, size_t* ptSize)
{
    if (ppacBuffer == nullptr || ptSize == nullptr)
    {
        return false;
    }
    // A buffer that is already large enough is kept, so a run of station changes allocates at most
    // once. A smaller one is replaced and its content is lost.
    if (*ppacBuffer != nullptr && *ptSize >= kStatementBytes)
    {
        return true;
    }
    // The new buffer is made before the old one is freed, so the caller still has its buffer and
    // size unchanged when memory runs out.
    char* pacNew = static_cast<char*>(OSAL_pvMemoryAllocate(EV_DB_BUFFER_NAME, kStatementBytes, TRUE));
    if (pacNew == nullptr)
    {
        return false;
    }
    OSAL_vMemoryFree(*ppacBuffer);
    *ppacBuffer = pacNew;
    *ptSize = kStatementBytes;
    return true;
}

// The charger types and counts of a record as one-byte blobs.
size_t tChargerBlobs(const FUEL_STATION_RECORD_STRUCT* psRecord, uint8_t* pun8Types, uint8_t* pun8Nums)
{
    size_t tCount = 0;
    // Stops at the record's count or at EV_DB_MAX_STORED_ENTRIES, whichever is smaller, and at
    // once when there are no entries. Both targets must hold EV_DB_MAX_STORED_ENTRIES bytes. The
    // returned number is stored as the count and as both blob lengths, which keeps the three
    // columns in step.
    for (;
         tCount < psRecord->un8NumTypes && tCount < EV_DB_MAX_STORED_ENTRIES && psRecord->pasTypes != nullptr;
         ++tCount)
    {
        pun8Types[tCount] = psRecord->pasTypes[tCount].un8Type;
        pun8Nums[tCount] = psRecord->pasTypes[tCount].un8Count;
    }
    return tCount;
}

bool bInsertStation(SQL_OBJECT hSql, char* pacBuffer, size_t tSize,
                    const FUEL_STATION_RECORD_STRUCT* psRecord, uint16_t un16Region)
{
    // The table name cannot be a bound argument, so the region is formatted into the text first.
    // The values are then bound, and quotes in a name or address cannot alter the statement.
    if (!bFormat(pacBuffer, tSize, kInsertStation, static_cast<unsigned>(un16Region)))
    {
        return false;
    }
    uint8_t aun8Types[EV_DB_MAX_STORED_ENTRIES] = {};
    uint8_t aun8Nums[EV_DB_MAX_STORED_ENTRIES] = {};
    const size_t tCount = tChargerBlobs(psRecord, aun8Types, aun8Nums);
    const int64_t n64Phone =
        static_cast<int64_t>(psRecord->un64Phone < kPhoneLimit ? psRecord->un64Phone : 0);
    // The 16-bit id is read as signed, so ids 0 to 32767 keep their value and the none value 65535
    // becomes -1.
    const int32_t n32Logo = static_cast<int16_t>(psRecord->un16LogoId); // none is -1
    // The order has to follow kCreateStations, since the insert names no columns. The phone and
    // the two blobs are passed by address, so those locals must stay alive until bRunBound
    // returns.
    const SQL_PARAM_STRUCT asParams[EV_DB_STATION_COLUMNS] = {
        FUEL_SQL_sIntParam(static_cast<int32_t>(psRecord->un32StationId)),
        FUEL_SQL_sStringParam(psRecord->hBrand),
        FUEL_SQL_sIntParam(n32Logo),
        FUEL_SQL_sStringParam(psRecord->hName),
        FUEL_SQL_sStringParam(psRecord->hInfo),
        FUEL_SQL_sStringParam(psRecord->hAddress),
        FUEL_SQL_sStringParam(psRecord->hCity),
        FUEL_SQL_sIntParam(psRecord->n16State),
        FUEL_SQL_sStringParam(psRecord->hZip),
        FUEL_SQL_sInt64Param(&n64Phone),
        FUEL_SQL_sIntParam(static_cast<int32_t>(tCount)),
        FUEL_SQL_sBlobParam(aun8Types, tCount),
        FUEL_SQL_sBlobParam(aun8Nums, tCount),
        FUEL_SQL_sIntParam(psRecord->n32Lat),
        FUEL_SQL_sIntParam(psRecord->n32Lon),
        FUEL_SQL_sIntParam(static_cast<int32_t>(psRecord->un32Amenities))};
    return bRunBound(hSql, pacBuffer, asParams, EV_DB_STATION_COLUMNS);
}

// Appends to the statement; FALSE when it does not fit.
bool bAppend(char* pacBuffer, size_t tSize, size_t* ptUsed, const char* pacFormat, ...)
{
    va_list sArgs;
    va_start(sArgs, pacFormat);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // Writes over the closing null of the text so far. After "update Stations2047 set " 24
    // characters are used, and adding "StationID=?" makes 35. When the piece does not fit, *ptUsed
    // keeps its old value, but the buffer ends in a cut piece and must not be run.
    const int iLength = vsnprintf(pacBuffer + *ptUsed, tSize - *ptUsed, pacFormat, sArgs);
#pragma GCC diagnostic pop
    va_end(sArgs);
    if (iLength < 0 || static_cast<size_t>(iLength) >= tSize - *ptUsed)
    {
        return false;
    }
    *ptUsed += static_cast<size_t>(iLength);
    return true;
}

} // namespace

// =============================================================================================
// The object
// =============================================================================================

EV_DB_STRUCT* EV_DB_psObject(FUEL_DB_OBJECT hDb)
{
    auto* psDb = static_cast<EV_DB_STRUCT*>(hDb);
    // The handle is checked as a KRA object before the mark is read, because the mark sits inside
    // the object. Entries that take a handle go through here and treat null as a refusal.
    return psDb != nullptr && KRAO_bValid(hDb) == TRUE && psDb->un32Magic == kMagic ? psDb : nullptr;
}

// On success the object owns hRefDirectory and EV_DB_vClose frees it; on failure the caller still
// does. The error word is left at 0 when the manager handle is not valid or the object cannot be
// made, so the null result is what tells of a failure.
FUEL_DB_OBJECT EV_DB_hOpen(DATA_SERVICE_OBJECT hService, KRA_OBJECT hManager, STRING_OBJECT hRefDirectory,
                           uint32_t* pun32Error)
{
    if (hService == nullptr || pun32Error == nullptr)
    {
        return nullptr;
    }
    *pun32Error = 0;
    if (KRAO_bValid(hManager) != TRUE)
    {
        return nullptr;
    }
    auto* psDb =
        static_cast<EV_DB_STRUCT*>(KRAO_hCreate(EV_DB_OBJECT_NAME, sizeof(EV_DB_STRUCT), hManager, 0));
    if (psDb == nullptr)
    {
        return nullptr;
    }
    psDb->un32Magic = kMagic;
    psDb->hService = hService;
    // Stays -1 until the reference open reads a type 1 row into it.
    psDb->n16RefVersion = -1;
    psDb->hRefDirectory = hRefDirectory;
    if (!bPutDefaultTexts(psDb))
    {
        *pun32Error = EV_DB_ERROR;
    }
    else if (bOpenDatabases(psDb, pun32Error))
    {
        return psDb;
    }
    // A failure must not leave with an error word of 0, whatever the steps below reported.
    if (*pun32Error == 0)
    {
        *pun32Error = EV_DB_ERROR;
    }
    // The caller keeps the directory text of a failed open.
    vFree(psDb, true);
    return nullptr;
}

void EV_DB_vClose(FUEL_DB_OBJECT hDb)
{
    EV_DB_STRUCT* psDb = EV_DB_psObject(hDb);
    if (psDb != nullptr)
    {
        vFree(psDb, false);
    }
}

// A fixed answer: neither argument is looked at and no database is touched.
BOOLEAN EV_DB_bVersionEqual(FUEL_DB_OBJECT, uint8_t)
{
    return TRUE;
}

uint32_t EV_DB_eChargerType(uint32_t un32Code)
{
    // Codes from 1 to EV_DB_CHARGER_CODE_LAST are moved up by a fixed offset. Code 0 and anything
    // above the last known code become the "other" type, so an unfamiliar code in a row does not
    // reject the station.
    return un32Code >= 1 && un32Code <= EV_DB_CHARGER_CODE_LAST ? un32Code + EV_DB_CHARGER_TYPE_OFFSET
                                                                : EV_DB_CHARGER_TYPE_OTHER;
}

BOOLEAN EV_DB_bQueryStations(FUEL_DB_OBJECT hDb, LOCATION_OBJECT hLocation, int16_t n16Region,
                             uint32_t un32StationId)
{
    EV_DB_STRUCT* psDb = EV_DB_psObject(hDb);
    // The region becomes part of a table name, so it is checked before any statement is built.
    if (psDb == nullptr || n16Region < 0 || n16Region >= kRegionLimit)
    {
        return FALSE;
    }
    bool bFormatted = false;
    if (un32StationId == FUEL_STATION_ID_ALL)
    {
        // The four fixed-point numbers are made in this array, so there is nothing to free
        // afterwards. Indexes 0 and 1 take the bottom-left latitude and longitude, 2 and 3 the
        // top-right ones.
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
        // The box is passed as 0, 2, 1, 3 because the statement wants the two latitudes first and
        // then the two longitudes. The SQL box only narrows the rows; bStationRow still asks the
        // manager about each position.
        bFormatted =
            bFormat(psDb->acBuffer, sizeof(psDb->acBuffer), kStationsInBox, static_cast<unsigned>(n16Region),
                    an32Box[0], an32Box[2], an32Box[1], an32Box[3]);
    }
    else if (un32StationId <= UINT16_MAX)
    {
        bFormatted = bFormat(psDb->acBuffer, sizeof(psDb->acBuffer), kOneStation,
                             static_cast<unsigned>(n16Region), static_cast<unsigned>(un32StationId));
    }
    if (!bFormatted)
    {
        return FALSE;
    }
    StationQuery sQuery = {psDb, n16Region, un32StationId, true};
    return SQL_bQuery(psDb->hRefSql, psDb->acBuffer, bStationRow, &sQuery) == TRUE && sQuery.bOk ? TRUE
                                                                                                 : FALSE;
}

BOOLEAN EV_DB_bQueryPrices(FUEL_DB_OBJECT hDb, int16_t n16Region, int32_t n32StationId)
{
    EV_DB_STRUCT* psDb = EV_DB_psObject(hDb);
    uint32_t un32Now = 0;
    if (psDb == nullptr || OSAL_eTimeGet(&un32Now) != OSAL_SUCCESS || un32Now <= kEarliestTime)
    {
        return FALSE;
    }
    // The clock is read once, and the same time gives this cutoff and goes to bPriceRow. Reading
    // it again for each row could let the SQL and the row check disagree at the edge.
    const unsigned uCutoff = static_cast<unsigned>(un32Now - kPriceLifetime);
    // A station id of -1 asks for all stored stations of all regions, and n16Region is then not
    // used.
    const bool bFormatted = n32StationId == -1
                                ? bFormat(psDb->acBuffer, sizeof(psDb->acBuffer), kPricesAll, uCutoff)
                                : bFormat(psDb->acBuffer, sizeof(psDb->acBuffer), kPricesOne, uCutoff,
                                          static_cast<int>(n16Region), static_cast<int>(n32StationId));
    if (!bFormatted)
    {
        return FALSE;
    }
    PriceQuery sQuery = {psDb, un32Now, true};
    return SQL_bQuery(psDb->hSnapshotSql, psDb->acBuffer, bPriceRow, &sQuery) == TRUE && sQuery.bOk ? TRUE
                                                                                                    : FALSE;
}

BOOLEAN EV_DB_bVersionDiffers(FUEL_DB_OBJECT, uint8_t)
{
    return FALSE;
}

// Stores nothing and answers FALSE. The reference version is written through EV_DB_bSetRefVersion
// on the updater's connection.
BOOLEAN EV_DB_bSetVersion(FUEL_DB_OBJECT, uint32_t, uint8_t)
{
    return FALSE;
}

// Writes to the connection it is given, not to the open object's databases; the first argument is
// ignored. A text whose key is already in the table is replaced.
BOOLEAN EV_DB_bStoreText(void*, void* pvConnection, const FUEL_TEXT_ENTRY_STRUCT* psText)
{
    if (pvConnection == nullptr || psText == nullptr)
    {
        return FALSE;
    }
    const SQL_PARAM_STRUCT asParams[] = {FUEL_SQL_sIntParam(psText->un8Id),
                                         FUEL_SQL_sStringParam(psText->hText),
                                         FUEL_SQL_sStringParam(psText->hSecondText)};
    return bRunBound(static_cast<SQL_OBJECT>(pvConnection), kStoreText, asParams, EV_DB_TEXT_COLUMNS) ? TRUE
                                                                                                      : FALSE;
}

BOOLEAN EV_DB_bStoreLogo(FUEL_DB_OBJECT hDb, uint32_t bRemove, const FUEL_LOGO_RECORD_STRUCT* psLogo)
{
    EV_DB_STRUCT* psDb = EV_DB_psObject(hDb);
    if (psDb == nullptr || psLogo == nullptr)
    {
        return FALSE;
    }
    // Only the exact value 1 removes; any other value stores. Removal matches both id and type, so
    // other image types of the same logo stay. Storing replaces the row with the same id and type.
    // Both act on the snapshot, from which the next open reads its logos.
    if (bRemove == 1)
    {
        return bFormat(psDb->acBuffer, sizeof(psDb->acBuffer), kDeleteLogo,
                       static_cast<unsigned>(psLogo->un16LogoId), static_cast<unsigned>(psLogo->eLogoType)) &&
                       SQL_bExecuteCommand(psDb->hSnapshotSql, psDb->acBuffer) == TRUE
                   ? TRUE
                   : FALSE;
    }
    const SQL_PARAM_STRUCT asParams[EV_DB_LOGO_COLUMNS] = {
        FUEL_SQL_sIntParam(psLogo->un16LogoId), FUEL_SQL_sIntParam(static_cast<int32_t>(psLogo->eLogoType)),
        FUEL_SQL_sIntParam(psLogo->un8Version), FUEL_SQL_sIntParam(psLogo->un8Flag),
        FUEL_SQL_sIntParam(psLogo->bSecondDirectory)};
    return bRunBound(psDb->hSnapshotSql, kStoreLogo, asParams, EV_DB_LOGO_COLUMNS) ? TRUE : FALSE;
}

// Keeps one transaction at a time on the snapshot. A second begin does nothing, so begins do not
// nest and a single end closes them.
void EV_DB_vTransaction(FUEL_DB_OBJECT hDb, uint32_t bBegin)
{
    EV_DB_STRUCT* psDb = EV_DB_psObject(hDb);
    if (psDb == nullptr)
    {
        return;
    }
    if (bBegin == 1)
    {
        if (psDb->bInTransaction == 0)
        {
            psDb->bInTransaction = SQL_bStartTransaction(psDb->hSnapshotSql) == TRUE ? 1 : 0;
        }
    }
    else if (psDb->bInTransaction != 0)
    {
        // A failed end leaves the flag set, so the next end, or vFree at close, tries again.
        psDb->bInTransaction = SQL_bEndTransaction(psDb->hSnapshotSql) == TRUE ? 0 : 1;
    }
}

BOOLEAN EV_DB_bStorePrices(FUEL_DB_OBJECT hDb, FUEL_STATION_OBJECT hStation)
{
    EV_DB_STRUCT* psDb = EV_DB_psObject(hDb);
    if (psDb == nullptr)
    {
        return FALSE;
    }
    // A station with more entries than a row can store is skipped and reported as success, so it
    // does not count as an error for the caller. The alternative would be a row with part of its
    // list.
    if (FUEL_STATION_un8NumPrices(hStation) > EV_DB_MAX_STORED_ENTRIES)
    {
        return TRUE;
    }
    FUEL_STATION_RECORD_STRUCT sRecord = {};
    if (FUEL_STATION_bToRecord(hStation, &sRecord) != TRUE)
    {
        return FALSE;
    }
    uint8_t aun8Types[EV_DB_MAX_STORED_ENTRIES] = {};
    uint8_t aun8Nums[EV_DB_MAX_STORED_ENTRIES] = {};
    const size_t tCount = tChargerBlobs(&sRecord, aun8Types, aun8Nums);
    const int64_t n64Phone = static_cast<int64_t>(sRecord.un64Phone < kPhoneLimit ? sRecord.un64Phone : 0);
    const int32_t n32Logo = static_cast<int16_t>(sRecord.un16LogoId); // none is -1
    // The station columns in the order of kCreatePrices, with the region before them and the time
    // after them. The primary key is region and station, so storing again replaces the earlier
    // record and its time.
    const SQL_PARAM_STRUCT asParams[EV_DB_PRICE_COLUMNS] = {
        FUEL_SQL_sIntParam(sRecord.n16Region),
        FUEL_SQL_sIntParam(static_cast<int32_t>(sRecord.un32StationId)),
        FUEL_SQL_sStringParam(sRecord.hBrand),
        FUEL_SQL_sIntParam(n32Logo),
        FUEL_SQL_sStringParam(sRecord.hName),
        FUEL_SQL_sStringParam(sRecord.hInfo),
        FUEL_SQL_sStringParam(sRecord.hAddress),
        FUEL_SQL_sStringParam(sRecord.hCity),
        FUEL_SQL_sIntParam(sRecord.n16State),
        FUEL_SQL_sStringParam(sRecord.hZip),
        FUEL_SQL_sInt64Param(&n64Phone),
        FUEL_SQL_sIntParam(static_cast<int32_t>(tCount)),
        FUEL_SQL_sBlobParam(aun8Types, tCount),
        FUEL_SQL_sBlobParam(aun8Nums, tCount),
        FUEL_SQL_sIntParam(sRecord.n32Lat),
        FUEL_SQL_sIntParam(sRecord.n32Lon),
        FUEL_SQL_sIntParam(static_cast<int32_t>(sRecord.un32Amenities)),
        FUEL_SQL_sIntParam(static_cast<int32_t>(sRecord.un32PriceTime))};
    const bool bOk = bRunBound(psDb->hSnapshotSql, kStorePrices, asParams, EV_DB_PRICE_COLUMNS);
    FUEL_STATION_vFreeRecord(&sRecord);
    return bOk ? TRUE : FALSE;
}

uint8_t EV_DB_un8RefVersion(FUEL_DB_OBJECT hDb)
{
    EV_DB_STRUCT* psDb = EV_DB_psObject(hDb);
    // Keeps the low 8 bits. A version still at -1 therefore reads as 255, while a bad handle reads
    // as 0.
    return psDb != nullptr ? static_cast<uint8_t>(psDb->n16RefVersion & 0xFF) : 0;
}

BOOLEAN EV_DB_bRefPaths(FUEL_DB_OBJECT hDb, STRING_OBJECT* phInUse, STRING_OBJECT* phOther)
{
    EV_DB_STRUCT* psDb = EV_DB_psObject(hDb);
    return psDb != nullptr ? FUEL_SQL_bCopyPaths(psDb, &psDb->hInUsePath, &psDb->hOtherPath, phInUse, phOther)
                           : FALSE;
}

// Marks the copy as being changed by setting its reference version to -1, which
// EV_DB_bRefUnfinished recognises if the update is cut short. It changes an existing type 1 row
// and does not add one.
BOOLEAN EV_DB_bInvalidateRef(SQL_OBJECT hSql, char* pacBuffer, size_t tSize)
{
    return hSql != nullptr && bFormat(pacBuffer, tSize, kUpdateVersion, -1, EV_DB_VERSION_TYPE_REFERENCE) &&
                   SQL_bExecuteCommand(hSql, pacBuffer) == TRUE
               ? TRUE
               : FALSE;
}

BOOLEAN EV_DB_bSetRefVersion(SQL_OBJECT hSql, char* pacBuffer, size_t tSize, uint8_t un8Version)
{
    // The timestamp and the version statement use the same buffer one after the other, so the
    // first has to be finished before the second is formatted.
    const BOOLEAN bStamped = DATABASEUTILITY_bUpdateTimestamp(hSql, pacBuffer, tSize);
    // The new version is an unsigned byte, 0 to 255, so writing it always takes away the -1 of
    // EV_DB_bInvalidateRef. It belongs at the end of an update, since from then on the copy no
    // longer counts as unfinished.
    if (!bFormat(pacBuffer, tSize, kUpdateVersion, static_cast<int>(un8Version),
                 EV_DB_VERSION_TYPE_REFERENCE))
    {
        return bStamped;
    }
    return hSql != nullptr && SQL_bExecuteCommand(hSql, pacBuffer) == TRUE ? TRUE : FALSE;
}

// Opens a transaction for one region's changes and leaves it open on success, whether the region
// was there or was just made. The station changes follow in it, and EV_DB_bEndRefTransaction
// closes it.
BOOLEAN EV_DB_bEnsureRegion(SQL_OBJECT hSql, char* pacBuffer, size_t tSize, int16_t n16Region)
{
    if (hSql == nullptr || pacBuffer == nullptr || n16Region < 0 || n16Region >= kRegionLimit ||
        SQL_bStartTransaction(hSql) != TRUE)
    {
        return FALSE;
    }
    int64_t n64Count = -1;
    if (!bFormat(pacBuffer, tSize, kCountRegion, static_cast<unsigned>(n16Region)) ||
        !FUEL_SQL_bCount(hSql, pacBuffer, &n64Count))
    {
        return FALSE;
    }
    // A row in Regions stands for an existing StationsN table: the two are made together below,
    // inside the same transaction.
    if (n64Count == 1)
    {
        return TRUE;
    }
    const SQL_PARAM_STRUCT sRegion = FUEL_SQL_sIntParam(n16Region);
    return bRunBound(hSql, kInsertRegion, &sRegion, 1) &&
                   bFormat(pacBuffer, tSize, kCreateStations, static_cast<unsigned>(n16Region)) &&
                   SQL_bExecuteCommand(hSql, pacBuffer) == TRUE
               ? TRUE
               : FALSE;
}

BOOLEAN EV_DB_bEndRefTransaction(SQL_OBJECT hSql)
{
    return SQL_bEndTransaction(hSql);
}

// Builds the update text and its argument list side by side and returns the number of arguments,
// or 0 on failure. The arguments point into pun8Blobs and at pn64Phone, which is why the caller
// supplies both and must keep them until the statement has run. pun8Blobs needs twice
// EV_DB_MAX_STORED_ENTRIES bytes, and pasParams one place for the id and one for each of the 15
// optional fields.
uint32_t EV_DB_un32UpdateStatement(const FUEL_STATION_RECORD_STRUCT* psRecord, uint8_t bAmenities,
                                   char* pacBuffer, size_t tSize, SQL_PARAM_STRUCT* pasParams,
                                   uint8_t* pun8Blobs, const int64_t* pn64Phone)
{
    if (psRecord == nullptr || pacBuffer == nullptr || pasParams == nullptr || pun8Blobs == nullptr ||
        pn64Phone == nullptr || psRecord->n16Region < 0 || psRecord->n16Region >= kRegionLimit)
    {
        return 0;
    }
    size_t tUsed = 0;
    uint32_t un32Count = 0;
    // Setting StationID to its own value changes nothing, but it gives the list a first item, so
    // each later field can start with a comma. A record with only a name in region 7 gives "update
    // Stations7 set StationID=?,name=?" plus the where clause, and two arguments.
    bool bOk = bAppend(pacBuffer, tSize, &tUsed, kUpdateHead, static_cast<unsigned>(psRecord->n16Region)) &&
               bAppend(pacBuffer, tSize, &tUsed, "StationID=?");
    pasParams[un32Count++] = FUEL_SQL_sIntParam(static_cast<int32_t>(psRecord->un32StationId));
    // Each field the record gives, in the table's order, with its value.
    const auto vField = [&](bool bGiven, const char* pacName, const SQL_PARAM_STRUCT& rValue)
    {
        // The text and the argument are added in the same step, which keeps the question marks and
        // the values in the same order. After a piece that did not fit, the remaining fields are
        // skipped and the result is 0.
        if (bOk && bGiven)
        {
            bOk = bAppend(pacBuffer, tSize, &tUsed, ",%s=?", pacName);
            pasParams[un32Count++] = rValue;
        }
    };
    uint8_t* pun8Types = pun8Blobs;
    // The caller's one block is split in half: types first, counts after them.
    uint8_t* pun8Nums = pun8Blobs + EV_DB_MAX_STORED_ENTRIES;
    const size_t tEntries = tChargerBlobs(psRecord, pun8Types, pun8Nums);
    const bool bTypes = psRecord->un8NumTypes != 0;
    vField(psRecord->hBrand != nullptr, "brand", FUEL_SQL_sStringParam(psRecord->hBrand));
    // The same signed reading as in the insert, so the none value leaves the stored logo as it is.
    vField(static_cast<int16_t>(psRecord->un16LogoId) >= 0, "logoID",
           FUEL_SQL_sIntParam(psRecord->un16LogoId));
    vField(psRecord->hName != nullptr, "name", FUEL_SQL_sStringParam(psRecord->hName));
    vField(psRecord->hInfo != nullptr, "description", FUEL_SQL_sStringParam(psRecord->hInfo));
    vField(psRecord->hAddress != nullptr, "addr", FUEL_SQL_sStringParam(psRecord->hAddress));
    vField(psRecord->hCity != nullptr, "city", FUEL_SQL_sStringParam(psRecord->hCity));
    vField(psRecord->n16State != FUEL_STATE_NONE, "state", FUEL_SQL_sIntParam(psRecord->n16State));
    vField(psRecord->hZip != nullptr, "zip", FUEL_SQL_sStringParam(psRecord->hZip));
    vField(psRecord->un64Phone != 0, "phone", FUEL_SQL_sInt64Param(pn64Phone));
    vField(bTypes, "chargeTypeCount", FUEL_SQL_sIntParam(static_cast<int32_t>(tEntries)));
    // The types and the counts can be given separately. A record with new counts alone rewrites
    // chargeNums and chargeTypeCount and leaves the stored chargeTypes.
    vField(bTypes && psRecord->bTypesGiven != 0, "chargeTypes", FUEL_SQL_sBlobParam(pun8Types, tEntries));
    vField(bTypes && psRecord->bCountsGiven != 0, "chargeNums", FUEL_SQL_sBlobParam(pun8Nums, tEntries));
    vField(psRecord->n32Lat != FUEL_COORDINATE_NONE, "lat", FUEL_SQL_sIntParam(psRecord->n32Lat));
    vField(psRecord->n32Lon != FUEL_COORDINATE_NONE, "lon", FUEL_SQL_sIntParam(psRecord->n32Lon));
    // The caller's flag decides, not the value, so an amenities word of 0 can be written.
    vField(bAmenities == 1, "amenities", FUEL_SQL_sIntParam(static_cast<int32_t>(psRecord->un32Amenities)));
    bOk = bOk &&
          bAppend(pacBuffer, tSize, &tUsed, kUpdateWhere, static_cast<unsigned>(psRecord->un32StationId));
    return bOk ? un32Count : 0;
}

// Applies one station change to its region's table. Whatever the result, a non-null record comes
// back without its texts, so the caller must not use them afterwards; the charger entries are left
// to the caller.
BOOLEAN EV_DB_bUpdateStation(SQL_OBJECT hSql, char** ppacBuffer, size_t* ptSize,
                             FUEL_STATION_RECORD_STRUCT* psRecord, uint8_t un8Operation, uint8_t bAmenities)
{
    if (psRecord == nullptr)
    {
        return FALSE;
    }
    bool bOk = false;
    const auto un16Region = static_cast<uint16_t>(psRecord->n16Region);
    if (hSql != nullptr && bStatementRoom(ppacBuffer, ptSize) && psRecord->n16Region >= 0 &&
        un16Region < kRegionLimit && psRecord->un32StationId <= UINT16_MAX)
    {
        char* pacBuffer = *ppacBuffer;
        const size_t tSize = *ptSize;
        switch (un8Operation)
        {
        case FUEL_STATION_DELETE:
            bOk = bFormat(pacBuffer, tSize, kDeleteStation, static_cast<unsigned>(un16Region),
                          static_cast<unsigned>(psRecord->un32StationId)) &&
                  SQL_bExecuteCommand(hSql, pacBuffer) == TRUE;
            break;
        case FUEL_STATION_UPDATE:
        {
            int64_t n64Count = -1;
            bOk = bFormat(pacBuffer, tSize, kCountStation, static_cast<unsigned>(un16Region),
                          static_cast<unsigned>(psRecord->un32StationId)) &&
                  FUEL_SQL_bCount(hSql, pacBuffer, &n64Count);
            // An update for a station the table does not have becomes an insert. For one it has,
            // only the given fields change, whereas an insert would replace the whole row and lose
            // the others. The count statement has run by now, so its buffer can take the next
            // text.
            if (bOk && n64Count > 0)
            {
                SQL_PARAM_STRUCT asParams[EV_DB_MAX_UPDATE_PARAMS] = {};
                uint8_t aun8Blobs[2 * EV_DB_MAX_STORED_ENTRIES] = {};
                const int64_t n64Phone =
                    static_cast<int64_t>(psRecord->un64Phone < kPhoneLimit ? psRecord->un64Phone : 0);
                const uint32_t un32Count = EV_DB_un32UpdateStatement(psRecord, bAmenities, pacBuffer, tSize,
                                                                     asParams, aun8Blobs, &n64Phone);
                bOk = un32Count != 0 && bRunBound(hSql, pacBuffer, asParams, un32Count);
            }
            else if (bOk)
            {
                bOk = bInsertStation(hSql, pacBuffer, tSize, psRecord, un16Region);
            }
            break;
        }
        case FUEL_STATION_INSERT:
            // An insert for a station that already exists replaces its row, since the statement is
            // "insert or replace".
            bOk = bInsertStation(hSql, pacBuffer, tSize, psRecord, un16Region);
            break;
        default:
            break;
        }
    }
    // The brand is the caller's (its brand list); every other text was the record's.
    psRecord->hBrand = nullptr;
    vFreeRecordTexts(psRecord);
    return bOk ? TRUE : FALSE;
}

// Serves as the version check when either database is opened. The output is written only when a
// reference row was there, so the snapshot's check cannot overwrite the version read from the
// reference copy.
BOOLEAN EV_DB_bReadVersions(SQL_OBJECT hSql, void* pvVersion)
{
    VersionRead sRead = {};
    const bool bOk = bReadVersionRows(hSql, &sRead);
    if (bOk && sRead.bRefSeen && pvVersion != nullptr)
    {
        *static_cast<int16_t*>(pvVersion) = sRead.n16Ref;
    }
    return bOk ? TRUE : FALSE;
}

int32_t EV_DB_n32RefVersion(SQL_OBJECT hSql)
{
    VersionRead sRead = {};
    // A readable copy without a reference row gives -1, the same as one marked unfinished; rows
    // that cannot be read give DATABASEUTILITY_VERSION_INVALID.
    return bReadVersionRows(hSql, &sRead) ? sRead.n16Ref : DATABASEUTILITY_VERSION_INVALID;
}

BOOLEAN EV_DB_bRefUnfinished(SQL_OBJECT hSql)
{
    VersionRead sRead = {};
    // Needs the row to have been seen: a missing row also reads as -1, but does not mean that an
    // update was cut short.
    return bReadVersionRows(hSql, &sRead) && sRead.bRefSeen && sRead.n16Ref == -1 ? TRUE : FALSE;
}

namespace
{

struct LogoCopy
{
    SQL_OBJECT hTarget; // the new snapshot database
    bool bOk;           // every row was copied
};

// Copies one logo row from the reference copy into the new snapshot. The five columns are integers
// and keep their order. A row of the wrong shape fails the whole copy here, while bLogoRow would
// skip it.
BOOLEAN bCopyLogoRow(SQL_COLUMN_STRUCT* psCells, uint32_t un32Columns, void* pvCopy)
{
    auto* psCopy = static_cast<LogoCopy*>(pvCopy);
    if (un32Columns != EV_DB_LOGO_COLUMNS)
    {
        psCopy->bOk = false;
        return FALSE;
    }
    SQL_PARAM_STRUCT asParams[EV_DB_LOGO_COLUMNS];
    for (uint32_t i = 0; i < EV_DB_LOGO_COLUMNS; ++i)
    {
        asParams[i] = FUEL_SQL_sIntParam(static_cast<int32_t>(FUEL_SQL_n64Cell(psCells[i])));
    }
    if (!bRunBound(psCopy->hTarget, kStoreLogo, asParams, EV_DB_LOGO_COLUMNS))
    {
        psCopy->bOk = false;
        return FALSE;
    }
    return TRUE;
}

} // namespace

// Fills a newly made snapshot database: the tables, the logos of the reference copy and the schema
// version row. pvDb is the object being opened, and its hRefSql must already be open.
BOOLEAN EV_DB_bCreateSchema(SQL_OBJECT hSql, void* pvDb)
{
    EV_DB_STRUCT* psDb = EV_DB_psObject(static_cast<FUEL_DB_OBJECT>(pvDb));
    if (psDb == nullptr || SQL_bStartTransaction(hSql) != TRUE)
    {
        return FALSE;
    }
    bool bOk = true;
    for (const char* pacStatement : kSchema)
    {
        bOk = bOk && SQL_bExecuteCommand(hSql, pacStatement) == TRUE;
    }
    LogoCopy sCopy = {hSql, true};
    bOk = bOk && psDb->hRefSql != nullptr &&
          SQL_bQuery(psDb->hRefSql, kSelectLogos, bCopyLogoRow, &sCopy) == TRUE && sCopy.bOk;
    // Two numbers of at most 11 characters replace the two "%d", adding 18 at most, so 24 spare
    // bytes are enough.
    char acInsert[sizeof(kInsertVersion) + 24];
    bOk = bOk &&
          bFormat(acInsert, sizeof(acInsert), kInsertVersion, static_cast<int>(EV_DB_VERSION_TYPE_SCHEMA),
                  EV_DB_SCHEMA_VERSION) &&
          SQL_bExecuteCommand(hSql, acInsert) == TRUE;
    // The end of the transaction comes first in the condition, so it is also run when an earlier
    // step failed. The other way round, a failure would leave the transaction open.
    return SQL_bEndTransaction(hSql) == TRUE && bOk ? TRUE : FALSE;
}

// =============================================================================================
// Manager entries 24 and 30, and the table
// =============================================================================================

uint32_t EV_eCheckReferenceDb(const char* pacDirectory, int32_t* pn32OtherVersion, int32_t* pn32InUseVersion)
{
    if (pn32OtherVersion == nullptr)
    {
        return EV_DB_ERROR;
    }
    // Compares the two reference files without an open service: it needs no database object, and
    // both paths are freed before it returns. If a path cannot be built, the result is EV_DB_ERROR
    // and the version outputs are not written.
    STRING_OBJECT hPathA = hPathOf(pacDirectory, EV_DB_REF_FILE_A);
    STRING_OBJECT hPathB = hPathOf(pacDirectory, EV_DB_REF_FILE_B);
    uint32_t un32Result = EV_DB_ERROR;
    if (hPathA != nullptr && hPathB != nullptr)
    {
        un32Result = static_cast<uint32_t>(DATABASEUTILITY_eCheckReferenceDbs(
            STRING_pacCStr(hPathA), STRING_pacCStr(hPathB), EV_DB_n32RefVersion, EV1.un32VersionWidth,
            pn32OtherVersion, pn32InUseVersion));
    }
    STRING_vDestroy(hPathA);
    STRING_vDestroy(hPathB);
    return un32Result;
}

DATA_SERVICE_OBJECT EV_hStart(const char* pacDeviceName, uint32_t bSortByType, uint32_t un32EventMask,
                              KRAU_CALLBACK tnCallback, void* pvUser,
                              const DATA_SERVICE_OPTIONS_STRUCT* psOptions)
{
    // Filled in here on the stack and passed by address. The two tables EV1 and EV_DB are what
    // make the shared fuel manager act as the EV service.
    DATA_REGISTRATION_STRUCT sRecord;
    if (DATA_hInitRegistration(&sRecord) == nullptr)
    {
        return nullptr;
    }
    sRecord.pacDeviceName = pacDeviceName;
    sRecord.pacServiceName = EV_SERVICE_NAME;
    sRecord.tDsi = EV1.un32Dsi;
    return FUEL_MGR_hStart(&sRecord, FUEL_MGR_DSRL_TYPE_EV, &EV1, &EV_DB, bSortByType, un32EventMask,
                           tnCallback, pvUser, psOptions);
}

// The entries are matched by position to the members of FUEL_DB_INTERFACE_STRUCT, so their order
// must follow that struct. Swapping two entries with the same signature would compile and call the
// wrong one.
const FUEL_DB_INTERFACE_STRUCT EV_DB = {EV_DB_hOpen,           EV_DB_vClose,         EV_DB_bVersionEqual,
                                        EV_DB_eChargerType,    EV_DB_bQueryStations, EV_DB_bQueryPrices,
                                        EV_DB_bVersionDiffers, EV_DB_bSetVersion,    EV_DB_bStoreText,
                                        EV_DB_bStoreLogo,      EV_DB_vTransaction,   EV_DB_bStorePrices,
                                        EV_DB_un8RefVersion,   EV_DB_bRefPaths,      EV_DB_bInvalidateRef,
                                        EV_DB_bSetRefVersion,  EV_DB_bEnsureRegion,  EV_DB_bEndRefTransaction,
                                        EV_DB_bUpdateStation};
