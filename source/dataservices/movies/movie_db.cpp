// The movie service's databases (see movie_db.h).
#include "dataservices/movies/movie_db.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/kra_object.h"
#include "data/dbutil.h"

namespace
{

// The star returns however many columns the table has; bVersionRow reads them by position and uses
// the count to tell whether Baseline is there.
constexpr char kSelectVersion[] = "select * from Version;";
// The ten placeholders follow the kCol positions, because vTheaterParams fills the parameter array
// by those positions.
constexpr char kInsertTheater[] =
    "insert into Theaters (ID, Name, State, Address, City, Zip, Phone, Amenities, "
    "Lat, Lon) values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
// The values go in by position: ID, then the minimum and maximum latitude, then the minimum and
// maximum longitude. An SQLite R-tree expects each minimum directly before its maximum.
constexpr char kInsertBox[] =
    "insert into Theaters_rtree values(%u, %" PRId64 ", %" PRId64 ", %" PRId64 ", %" PRId64 ");";
constexpr char kDeleteTheater[] = "DELETE from Theaters where ID = %u;";
constexpr char kDeleteBox[] = "DELETE from Theaters_rtree where ID = %u;";
// The column list must stay in kCol order, since MOVIE_DB_bReadTheaterRow picks the cells by
// position.
constexpr char kSelectTheater[] =
    "select ID, Name, State, Address, City, Zip, Phone, Amenities, Lat, Lon from "
    "Theaters where ID = %u;";
// The final ?1 reuses the first bound value, the ID, so the same ten parameters as for the insert
// are enough for the eleven places.
constexpr char kUpdateTheater[] = "Update Theaters set ID = ?, Name = ?, State = ?, Address = ?, City = ?, "
                                  "Zip = ?, Phone = ?, Amenities = ?, Lat = ?, Lon = ? where ID = ?1;";
constexpr char kUpdateBox[] = "Update Theaters_rtree set minLat = %" PRId64 ", maxLat = %" PRId64
                              ", minLon = %" PRId64 ", maxLon = %" PRId64 " where ID = %u;";
constexpr char kClearRatings[] = "delete from Ratings;";
constexpr char kInsertRating[] = "insert into Ratings values(?, ?, ?, ?);";
// This works on a Version table that has a Baseline column; the one created by kSchema has only
// SchemaVer and DSI.
constexpr char kSetBaseline[] = "update Version set Baseline = %d where SchemaVer = %u";
constexpr char kInsertControl[] = "insert into Control (TimesVer, TimesTimeStamp, DescVer, DescTimeStamp) "
                                  "VALUES(%u, %u, %u, %u);";

// The statements run in this order: the Control table has to exist before its row of zeros goes
// in. The column order of Movies and Times must agree with the kMov and kTim positions below. The
// Version row is not here because its numbers are formatted in at run time.
constexpr const char* kSchema[] = {
    "create table Control (  TimesVer int,  TimesTimeStamp int, DescVer int, DescTimeStamp int ); ",
    "insert into Control (TimesVer, TimesTimeStamp, DescVer, DescTimeStamp) VALUES(0, 0, 0, 0);",
    "create table Movies (  MVID int, EnglishName text, SpanishName text, FrenchName text, RunTime int, "
    "Actors "
    "text, EnglishSynopsis text, SpanishSynopsis text, FrenchSynopsis text, NumRatings int, Ratings blob, "
    "primary key (MVID)  ); ",
    "CREATE TABLE Times ( ID int, InitialTime int, NumberMovies int, NumUN16s int, ShowTimes blob, primary "
    "key "
    "(ID) ); ",
    "create table Version (  SchemaVer int,  DSI int   ); "};
constexpr char kInsertVersion[] = "INSERT INTO Version VALUES(%u, %u);";
// Two ten-digit numbers give a text of 51 characters, 52 bytes with the terminator, so 64 bytes
// hold any pair of 32-bit values.
constexpr size_t kSchemaBufferBytes = 64; // the Version insert's text

// Column positions of a Theaters row (MOVIE_DB_SELECT_THEATERS order).
enum : uint32_t
{
    // These positions index both the cells read from a row and the parameters bound for an insert
    // or update, so a change of order must also be made in kInsertTheater, kSelectTheater and
    // kUpdateTheater.
    kColId,
    kColName,
    kColState,
    kColAddress,
    kColCity,
    kColZip,
    kColPhone,
    kColAmenities,
    kColLat,
    kColLon
};

// Column positions of a Movies row.
enum : uint32_t
{
    kMovId,
    kMovNames, // three names from here
    // The three names take positions 1 to 3, which puts the run time at 4, the actors at 5 and the
    // synopses at 6 to 8.
    kMovRunTime = kMovNames + MOVIE_LANGUAGES,
    kMovActors,
    kMovSynopses, // three synopses from here
    // 6 + 3 = 9, and the ratings blob follows at 10, the last of the eleven columns.
    kMovNumRatings = kMovSynopses + MOVIE_LANGUAGES,
    kMovRatings
};

// Column positions of a Times row.
enum : uint32_t
{
    kTimId,
    kTimInitialTime,
    kTimNumMovies,
    kTimNumWords,
    kTimShowTimes
};

// The first broadcast rating of each known system, and the number of its codes.
struct SystemRange
{
    uint32_t eFirst;    // first MOVIE_RATING_ENUM of the system
    uint32_t un32Codes; // rating codes of the system
};
// The index is the system code, so the entries must keep the order of MOVIE_RATING_SYSTEM_ENUM.
// Each first rating is the previous one plus the previous number of codes: 0, 6, 12, 19, 24. The
// counts add up to 31, which is MOVIE_RATING_COUNT.
constexpr SystemRange kSystems[MOVIE_RATING_SYSTEM_COUNT] = {{MOVIE_RATING_MPAA_UNRATED, 6},
                                                             {MOVIE_RATING_CANADA1_UNRATED, 6},
                                                             {MOVIE_RATING_CANADA2_UNRATED, 7},
                                                             {MOVIE_RATING_QUEBEC_NONCLASS, 5},
                                                             {MOVIE_RATING_MEXICO_SC, 7}};

// Parameters of a bound command, handed one by one.
struct BoundParams
{
    const SQL_PARAM_STRUCT* pasParams; // the parameters
    uint32_t un32Count;                // how many
};

// Callback for SQL_bExecuteBoundCommand. The index counts from 0, and one past the array is
// refused with FALSE. Only handles and pointers are passed on, so texts and blobs stay the
// property of whoever built the parameters.
BOOLEAN bBindParam(uint32_t un32Index, SQL_PARAM_TYPE_ENUM* peType, size_t* ptLength,
                   SQL_PARAM_VALUE_UNION* puValue, void* pvUserData)
{
    const auto* psBound = static_cast<const BoundParams*>(pvUserData);
    if (un32Index >= psBound->un32Count)
    {
        return FALSE;
    }
    *peType = psBound->pasParams[un32Index].eType;
    *ptLength = psBound->pasParams[un32Index].tLength;
    *puValue = psBound->pasParams[un32Index].uValue;
    return TRUE;
}

BOOLEAN bExecuteBound(SQL_OBJECT hSql, const char* pacSql, const SQL_PARAM_STRUCT* pasParams,
                      uint32_t un32Count)
{
    // This lives in the stack frame and points at the caller's array, so both must be used only
    // while the call below runs.
    BoundParams sBound = {pasParams, un32Count};
    return SQL_bExecuteBoundCommand(hSql, pacSql, un32Count, bBindParam, &sBound);
}

// Formats a statement of numbers into the buffer and runs it; FALSE when it does not fit.
template <typename... Args>
BOOLEAN bExecuteFormatted(SQL_OBJECT hSql, char* pacBuffer, size_t tSize, const char* pacFormat, Args... args)
{
    if (hSql == nullptr || pacBuffer == nullptr || tSize == 0)
    {
        return FALSE;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The format is not a literal here, so the compiler does not check the arguments against it;
    // each caller has to cast its numbers to exactly what the format names.
    const int iLength = snprintf(pacBuffer, tSize, pacFormat, args...);
#pragma GCC diagnostic pop
    // snprintf returns the length the whole text needs without the terminator. With a buffer of 64
    // bytes a length of 63 fits and 64 does not. A cut statement must not run, because a shortened
    // ID would still be valid SQL for another row.
    if (iLength < 0 || static_cast<size_t>(iLength) >= tSize)
    {
        return FALSE;
    }
    return SQL_bExecuteCommand(hSql, pacBuffer);
}

SQL_PARAM_STRUCT sInt(int32_t n32Value)
{
    SQL_PARAM_STRUCT s = {};
    s.eType = SQL_PARAM_INT;
    s.uValue.n32Value = n32Value;
    return s;
}

// Stores the handle and takes no ownership; the STRING has to outlive the execution of the
// statement.
SQL_PARAM_STRUCT sText(STRING_OBJECT hText)
{
    SQL_PARAM_STRUCT s = {};
    s.eType = SQL_PARAM_STRING;
    s.uValue.hString = hText;
    return s;
}

// Stores only the address, so the bytes must stay in place and unchanged until the statement has
// run.
SQL_PARAM_STRUCT sBlob(const void* pvBlob, size_t tLength)
{
    SQL_PARAM_STRUCT s = {};
    s.eType = SQL_PARAM_BLOB;
    s.uValue.pvBlob = pvBlob;
    s.tLength = tLength;
    return s;
}

// Gives the value scaled by THEATER_COORDINATE_BITS fractional bits, the form the Lat and Lon
// columns hold. A missing coordinate is written as the integer 0, not as NULL.
int32_t n32Coordinate(OSAL_FIXED_OBJECT hValue)
{
    return hValue != nullptr ? OSAL_n32FixedGetScaledValue(hValue, THEATER_COORDINATE_BITS) : 0;
}

// The ten Theaters values of a row, in column order.
void vTheaterParams(const THEATER_ROW_STRUCT* psRow, SQL_PARAM_STRUCT asParams[MOVIE_DB_THEATER_COLUMNS])
{
    // The row's texts are only borrowed by the parameters, so the row must be freed after the
    // statement, not before.
    asParams[kColId] = sInt(static_cast<int32_t>(psRow->un32Id));
    asParams[kColName] = sText(psRow->hName);
    asParams[kColState] = sInt(psRow->n16State);
    asParams[kColAddress] = sText(psRow->hAddress);
    asParams[kColCity] = sText(psRow->hCity);
    asParams[kColZip] = sText(psRow->hZip);
    asParams[kColPhone] = sText(psRow->hPhone);
    asParams[kColAmenities] = sInt(psRow->un16Amenities);
    asParams[kColLat] = sInt(n32Coordinate(psRow->hLat));
    asParams[kColLon] = sInt(n32Coordinate(psRow->hLon));
}

// A text cell as an application STRING (or a child of hOwner); a number is written in decimal.
// FALSE when a STRING cannot be made; *phText stays null for NULL and an empty text.
bool bTextCell(const SQL_COLUMN_STRUCT& rCell, KRA_OBJECT hOwner, bool bEmptyIsNone, STRING_OBJECT* phText)
{
    *phText = nullptr;
    // The longest 64-bit number, -9223372036854775808, has 20 characters, so 24 bytes also hold
    // the terminator.
    char acNumber[24];
    const char* pacText = nullptr;
    if (rCell.eType == SQL_COLUMN_TEXT)
    {
        pacText = rCell.uValue.pacText;
    }
    else if (rCell.eType == SQL_COLUMN_INTEGER)
    {
        (void)snprintf(acNumber, sizeof(acNumber), "%" PRId64, rCell.n64Value);
        pacText = acNumber;
    }
    // Cells that are neither text nor integer arrive here without a text. An empty text counts as
    // none only when bEmptyIsNone is set: movie rows set it, while theatre and rating rows do not
    // and get an empty STRING.
    if (pacText == nullptr || (bEmptyIsNone && pacText[0] == '\0'))
    {
        return true;
    }
    *phText = hOwner != nullptr ? STRING_hCreateChild(hOwner, pacText, strlen(pacText), 0)
                                : STRING_hCreate(pacText, 0);
    // Null at this point means that the creation failed, since the cells without a text have
    // already returned true.
    return *phText != nullptr;
}

// Any cell that is not an integer reads as 0. A caller that must tell NULL from 0, as with the
// coordinates, has to test eType itself.
int64_t n64Cell(const SQL_COLUMN_STRUCT& rCell)
{
    return rCell.eType == SQL_COLUMN_INTEGER ? rCell.n64Value : 0;
}

// Assembling the value byte by byte makes it independent of the host's byte order and of
// alignment: 04 01 00 00 gives 4 + 256 = 260. The casts come before the shifts so that the top
// byte is not shifted into the sign bit of an int.
uint32_t un32Le(const uint8_t* pun8Bytes)
{
    return static_cast<uint32_t>(pun8Bytes[0]) | (static_cast<uint32_t>(pun8Bytes[1]) << 8) |
           (static_cast<uint32_t>(pun8Bytes[2]) << 16) | (static_cast<uint32_t>(pun8Bytes[3]) << 24);
}

struct VersionRow
{
    bool bRead;          // a row was read
    int64_t n64Schema;   // SchemaVer
    int64_t n64Dsi;      // DSI
    int64_t n64Baseline; // Baseline, 0 without the column
};

BOOLEAN bVersionRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvUserData)
{
    auto* psRow = static_cast<VersionRow*>(pvUserData);
    psRow->bRead = true;
    // A missing column gives -1 here, so a row that is too short is not mistaken for one that
    // holds 0.
    psRow->n64Schema = un32Columns > 0 ? n64Cell(psColumns[0]) : -1;
    psRow->n64Dsi = un32Columns > 1 ? n64Cell(psColumns[1]) : -1;
    psRow->n64Baseline = un32Columns > 2 ? n64Cell(psColumns[2]) : 0;
    return FALSE; // the first row only
}

// True only when a Version row was read and both its schema version and its DSI are the expected
// ones. Otherwise *pn64Baseline is left as it was.
bool bReadVersion(SQL_OBJECT hSql, int64_t* pn64Baseline)
{
    if (hSql == nullptr)
    {
        return false;
    }
    // bRead starts false and only the visitor sets it. It decides whether a row arrived, which is
    // why the result of the query can be ignored.
    VersionRow sRow = {};
    (void)SQL_bQuery(hSql, kSelectVersion, bVersionRow, &sRow);
    if (!sRow.bRead || sRow.n64Schema != MOVIE_DB_SCHEMA_VERSION || sRow.n64Dsi != MOVIES_DSI)
    {
        return false;
    }
    *pn64Baseline = sRow.n64Baseline;
    return true;
}

struct StoredTheater
{
    bool bFound;             // a ten-column row was read
    bool bFailed;            // a STRING could not be made
    // The row is read directly into this place. Its hLat and hLon can point at its own sLat and
    // sLon, so a plain copy of the structure would still point into the source.
    THEATER_ROW_STRUCT sRow; // the row
};

BOOLEAN bStoredTheaterRow(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvUserData)
{
    auto* psStored = static_cast<StoredTheater*>(pvUserData);
    // A row with another number of columns is passed over and the query goes on to the next one.
    if (un32Columns != MOVIE_DB_THEATER_COLUMNS || psStored->bFound)
    {
        return TRUE;
    }
    if (MOVIE_DB_bReadTheaterRow(psColumns, un32Columns, &psStored->sRow) != TRUE)
    {
        // Kept apart from "no row found": MOVIE_DB_bUpdateTheater replaces a theatre that is not
        // stored, but must not do so when an existing row merely could not be read.
        psStored->bFailed = true;
        return FALSE;
    }
    psStored->bFound = true;
    return FALSE;
}

// Moves the text into the stored row when the new row has one.
void vTakeText(STRING_OBJECT& rhStored, STRING_OBJECT& rhNew)
{
    // A null new text means that the update does not carry this field, so the stored text stays.
    if (rhNew != nullptr)
    {
        if (rhStored != nullptr)
        {
            STRING_vDestroyInternal(rhStored);
        }
        rhStored = rhNew;
        // Ownership has moved to the stored row. Without this, freeing the new row would destroy
        // the same STRING a second time.
        rhNew = nullptr;
    }
}

} // namespace

// pvBaseline may be null; otherwise it must point to an int16_t, which is written only when the
// version matches.
BOOLEAN MOVIE_DB_bCheckVersion(SQL_OBJECT hSql, void* pvBaseline)
{
    int64_t n64Baseline = 0;
    if (!bReadVersion(hSql, &n64Baseline))
    {
        return FALSE;
    }
    if (pvBaseline != nullptr)
    {
        *static_cast<int16_t*>(pvBaseline) = static_cast<int16_t>(n64Baseline);
    }
    return TRUE;
}

// Answers the baseline narrowed to 16 bits, or 0 when the table has no Baseline column. A null
// database, a missing Version row and a wrong schema or DSI all give -1.
int32_t MOVIE_DB_n16ReferenceVersion(SQL_OBJECT hSql)
{
    int64_t n64Baseline = 0;
    if (!bReadVersion(hSql, &n64Baseline))
    {
        return -1;
    }
    return static_cast<int16_t>(n64Baseline);
}

BOOLEAN MOVIE_DB_bCreateSchema(SQL_OBJECT hSql, void* /*pvArgument*/)
{
    // All statements run inside one transaction, and TRUE needs each of them and the end of the
    // transaction to succeed.
    if (SQL_bStartTransaction(hSql) != TRUE)
    {
        return FALSE;
    }
    bool bOk = true;
    for (const char* pacStatement : kSchema)
    {
        // After the first failure the remaining statements are skipped, as they may depend on the
        // failed one.
        bOk = bOk && SQL_bExecuteCommand(hSql, pacStatement) == TRUE;
    }
    char acVersion[kSchemaBufferBytes];
    // The cast through uint16_t keeps the DSI between 0 and 65535, thus at most five digits in the
    // text.
    bOk = bOk && bExecuteFormatted(hSql, acVersion, sizeof(acVersion), kInsertVersion,
                                   static_cast<unsigned>(MOVIE_DB_SCHEMA_VERSION),
                                   static_cast<unsigned>(static_cast<uint16_t>(MOVIES_DSI))) == TRUE;
    // The end is called even after a failure, so that the transaction opened above does not stay
    // open.
    const bool bEnded = SQL_bEndTransaction(hSql) == TRUE;
    return bOk && bEnded ? TRUE : FALSE;
}

// Writes the theatre row and then its search box under the same ID. No transaction is started
// here; both statements run in whatever the caller has open. The row and its texts remain the
// caller's.
BOOLEAN MOVIE_DB_bInsertTheater(SQL_OBJECT hSql, char* pacBuffer, size_t tSize,
                                const THEATER_ROW_STRUCT* psRow)
{
    if (hSql == nullptr || psRow == nullptr)
    {
        return FALSE;
    }
    SQL_PARAM_STRUCT asParams[MOVIE_DB_THEATER_COLUMNS];
    vTheaterParams(psRow, asParams);
    if (bExecuteBound(hSql, kInsertTheater, asParams, MOVIE_DB_THEATER_COLUMNS) != TRUE)
    {
        return FALSE;
    }
    // The coordinates are widened to 64 bits before the half box is subtracted or added, so a
    // value near the 32-bit limits cannot overflow. The theatre lies in the middle of the box,
    // whose sides are two half boxes long.
    const int64_t n64Lat = n32Coordinate(psRow->hLat);
    const int64_t n64Lon = n32Coordinate(psRow->hLon);
    return bExecuteFormatted(hSql, pacBuffer, tSize, kInsertBox, static_cast<unsigned>(psRow->un32Id),
                             n64Lat - MOVIE_DB_RTREE_HALF_BOX, n64Lat + MOVIE_DB_RTREE_HALF_BOX,
                             n64Lon - MOVIE_DB_RTREE_HALF_BOX, n64Lon + MOVIE_DB_RTREE_HALF_BOX);
}

BOOLEAN MOVIE_DB_bDeleteTheater(SQL_OBJECT hSql, char* pacBuffer, size_t tSize, uint32_t un32Id)
{
    // Both deletes are attempted even if the first one fails. They share the buffer, so each
    // statement must have run before the next is formatted.
    const BOOLEAN bRow =
        bExecuteFormatted(hSql, pacBuffer, tSize, kDeleteTheater, static_cast<unsigned>(un32Id));
    const BOOLEAN bBox = bExecuteFormatted(hSql, pacBuffer, tSize, kDeleteBox, static_cast<unsigned>(un32Id));
    return bRow == TRUE && bBox == TRUE ? TRUE : FALSE;
}

// Takes over the texts of psRow: the row is freed on success and on failure alike, and the caller
// must not use or free those texts afterwards.
BOOLEAN MOVIE_DB_bReplaceTheater(SQL_OBJECT hSql, char* pacBuffer, size_t tSize, THEATER_ROW_STRUCT* psRow)
{
    if (psRow == nullptr)
    {
        return FALSE;
    }
    // The delete comes first so that the ID is free for the new row and only one box remains for
    // it. If it fails, nothing is inserted.
    const BOOLEAN bDone = MOVIE_DB_bDeleteTheater(hSql, pacBuffer, tSize, psRow->un32Id) == TRUE &&
                                  MOVIE_DB_bInsertTheater(hSql, pacBuffer, tSize, psRow) == TRUE
                              ? TRUE
                              : FALSE;
    THEATER_vFreeRow(psRow);
    return bDone;
}

// Reads the stored row, lays the given fields over it and writes the whole row back. Null texts
// and coordinates keep the stored value, whereas the state is always replaced. As with
// MOVIE_DB_bReplaceTheater, the texts of psRow are used up whatever the result.
BOOLEAN MOVIE_DB_bUpdateTheater(SQL_OBJECT hSql, char* pacBuffer, size_t tSize, THEATER_ROW_STRUCT* psRow,
                                BOOLEAN bAmenitiesGiven)
{
    if (psRow == nullptr)
    {
        return FALSE;
    }
    StoredTheater sStored = {};
    BOOLEAN bDone = FALSE;
    // The select is formatted here because bExecuteFormatted has no way to hand rows back. A
    // missing buffer gives -1, which the next test rejects.
    const int iLength = pacBuffer != nullptr && tSize > 0
                            ? snprintf(pacBuffer, tSize, kSelectTheater, static_cast<unsigned>(psRow->un32Id))
                            : -1;
    if (hSql != nullptr && iLength > 0 && static_cast<size_t>(iLength) < tSize &&
        SQL_bQuery(hSql, pacBuffer, bStoredTheaterRow, &sStored) == TRUE && !sStored.bFailed)
    {
        if (!sStored.bFound)
        {
            // An unknown theatre is inserted as given. The call frees psRow, and sStored was never
            // filled, so skipping the two frees at the end loses nothing.
            return MOVIE_DB_bReplaceTheater(hSql, pacBuffer, tSize, psRow);
        }
        THEATER_ROW_STRUCT& rStored = sStored.sRow;
        rStored.un32Id = psRow->un32Id;
        rStored.n16State = psRow->n16State;
        vTakeText(rStored.hName, psRow->hName);
        vTakeText(rStored.hAddress, psRow->hAddress);
        vTakeText(rStored.hCity, psRow->hCity);
        vTakeText(rStored.hZip, psRow->hZip);
        vTakeText(rStored.hPhone, psRow->hPhone);
        if (psRow->hLat != nullptr)
        {
            // The value is copied into the stored row's own memory and the handle is pointed
            // there, so the merged row does not depend on psRow for its coordinates.
            rStored.sLat = *psRow->hLat;
            rStored.hLat = &rStored.sLat;
        }
        if (psRow->hLon != nullptr)
        {
            rStored.sLon = *psRow->hLon;
            rStored.hLon = &rStored.sLon;
        }
        // 0 is a possible amenities value and cannot mean "not given", hence the separate flag.
        // With stored 5, new 0 and the flag FALSE, the row keeps 5.
        if (bAmenitiesGiven == TRUE)
        {
            rStored.un16Amenities = psRow->un16Amenities;
        }
        SQL_PARAM_STRUCT asParams[MOVIE_DB_THEATER_COLUMNS];
        vTheaterParams(&rStored, asParams);
        if (bExecuteBound(hSql, kUpdateTheater, asParams, MOVIE_DB_THEATER_COLUMNS) == TRUE)
        {
            // The box is computed from the merged coordinates, so an update that changes only a
            // text writes the box around the stored position again.
            const int64_t n64Lat = n32Coordinate(rStored.hLat);
            const int64_t n64Lon = n32Coordinate(rStored.hLon);
            bDone =
                bExecuteFormatted(hSql, pacBuffer, tSize, kUpdateBox, n64Lat - MOVIE_DB_RTREE_HALF_BOX,
                                  n64Lat + MOVIE_DB_RTREE_HALF_BOX, n64Lon - MOVIE_DB_RTREE_HALF_BOX,
                                  n64Lon + MOVIE_DB_RTREE_HALF_BOX, static_cast<unsigned>(rStored.un32Id));
        }
    }
    // Both rows are freed only after the statements have run. The stored row now owns the texts
    // moved into it; psRow still owns those that were not moved.
    THEATER_vFreeRow(&sStored.sRow);
    THEATER_vFreeRow(psRow);
    return bDone;
}

BOOLEAN MOVIE_DB_bClearRatings(SQL_OBJECT hSql)
{
    return SQL_bExecuteCommand(hSql, kClearRatings);
}

// The values are bound in table order: system code, system text, rating code, rating text.
// MOVIE_DB_bReadRatingRow relies on the same positions. The texts stay with the caller.
BOOLEAN MOVIE_DB_bInsertRating(SQL_OBJECT hSql, const MOVIE_DB_RATING_ROW_STRUCT* psRating)
{
    if (hSql == nullptr || psRating == nullptr)
    {
        return FALSE;
    }
    const SQL_PARAM_STRUCT asParams[MOVIE_DB_RATINGS_COLUMNS] = {
        sInt(psRating->n8SystemCode), sText(psRating->hSystemText), sInt(psRating->n8RatingCode),
        sText(psRating->hRatingText)};
    return bExecuteBound(hSql, kInsertRating, asParams, MOVIE_DB_RATINGS_COLUMNS);
}

// Puts the marker in the same Baseline column that MOVIE_DB_bSetBaseline fills, so until another
// baseline is written the version readers report the marker as the baseline.
BOOLEAN MOVIE_DB_bMarkUpdating(SQL_OBJECT hSql, char* pacBuffer, size_t tSize)
{
    return bExecuteFormatted(hSql, pacBuffer, tSize, kSetBaseline, static_cast<int>(MOVIE_DB_UPDATING),
                             static_cast<unsigned>(MOVIE_DB_SCHEMA_VERSION));
}

// The timestamp goes first because it uses the same buffer, which the Baseline statement then
// overwrites. Its result is ignored: a failed timestamp does not keep the baseline from being set.
BOOLEAN MOVIE_DB_bSetBaseline(SQL_OBJECT hSql, char* pacBuffer, size_t tSize, int16_t n16Baseline)
{
    (void)DATABASEUTILITY_bUpdateTimestamp(hSql, pacBuffer, tSize);
    return bExecuteFormatted(hSql, pacBuffer, tSize, kSetBaseline, static_cast<int>(n16Baseline),
                             static_cast<unsigned>(MOVIE_DB_SCHEMA_VERSION));
}

// Either output pointer may be null. A system code outside 0 to 4 gives the unknown value for both
// the system and the rating.
void MOVIE_DB_vRatingEnums(int32_t n32SystemCode, int32_t n32RatingCode, uint32_t* peSystem,
                           uint32_t* peRating)
{
    uint32_t eSystem = MOVIE_RATING_SYSTEM_UNKNOWN;
    uint32_t eRating = MOVIE_RATING_UNKNOWN;
    // The sign is tested before the cast, since a negative code would turn into a huge unsigned
    // one.
    if (n32SystemCode >= 0 && static_cast<uint32_t>(n32SystemCode) < MOVIE_RATING_SYSTEM_COUNT)
    {
        // System 1 with code 4 gives 6 + 4 = 10, the 18A of Canada 1; code 6 is past its six codes
        // and gives 0. That 0 is also the value of MOVIE_RATING_MPAA_UNRATED, so a rating has to
        // be read together with its system.
        const SystemRange& rRange = kSystems[n32SystemCode];
        eSystem = static_cast<uint32_t>(n32SystemCode);
        // A code beyond the system's range leaves the rating at 0, as a zero-filled record has it.
        eRating = n32RatingCode >= 0 && static_cast<uint32_t>(n32RatingCode) < rRange.un32Codes
                      ? rRange.eFirst + static_cast<uint32_t>(n32RatingCode)
                      : 0;
    }
    if (peSystem != nullptr)
    {
        *peSystem = eSystem;
    }
    if (peRating != nullptr)
    {
        *peRating = eRating;
    }
}

// Clears *psRow without freeing it, so the row must not own texts on entry. After TRUE the caller
// owns the new texts and releases them with THEATER_vFreeRow.
BOOLEAN MOVIE_DB_bReadTheaterRow(const SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns,
                                 THEATER_ROW_STRUCT* psRow)
{
    if (psColumns == nullptr || psRow == nullptr || un32Columns != MOVIE_DB_THEATER_COLUMNS)
    {
        return FALSE;
    }
    *psRow = {};
    psRow->un32Id = static_cast<uint32_t>(n64Cell(psColumns[kColId]));
    psRow->n16State = static_cast<int16_t>(n64Cell(psColumns[kColState]));
    psRow->un16Amenities = static_cast<uint16_t>(n64Cell(psColumns[kColAmenities]));
    // The chain stops at the first text that cannot be made; those after it stay null.
    const bool bTexts = bTextCell(psColumns[kColName], nullptr, false, &psRow->hName) &&
                        bTextCell(psColumns[kColAddress], nullptr, false, &psRow->hAddress) &&
                        bTextCell(psColumns[kColCity], nullptr, false, &psRow->hCity) &&
                        bTextCell(psColumns[kColZip], nullptr, false, &psRow->hZip) &&
                        bTextCell(psColumns[kColPhone], nullptr, false, &psRow->hPhone);
    if (!bTexts)
    {
        // Releases the texts made before the failing one, so after FALSE the caller has nothing to
        // free.
        THEATER_vFreeRow(psRow);
        return FALSE;
    }
    // The type is tested here instead of using n64Cell, so that a NULL cell leaves the handle null
    // and is not read as coordinate 0.
    if (psColumns[kColLat].eType == SQL_COLUMN_INTEGER)
    {
        // The reverse of n32Coordinate: the integer is taken as already scaled. The object is
        // built in the row's own sLat, so the handle is valid only while the row stays at its
        // address.
        psRow->hLat = OSAL_hFixedCreateInMemory(static_cast<int32_t>(psColumns[kColLat].n64Value),
                                                THEATER_COORDINATE_BITS, &psRow->sLat);
    }
    if (psColumns[kColLon].eType == SQL_COLUMN_INTEGER)
    {
        psRow->hLon = OSAL_hFixedCreateInMemory(static_cast<int32_t>(psColumns[kColLon].n64Value),
                                                THEATER_COORDINATE_BITS, &psRow->sLon);
    }
    return TRUE;
}

// With an owner the two texts become its children; with null they are application STRINGs. After
// TRUE they belong to the caller.
BOOLEAN MOVIE_DB_bReadRatingRow(const SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, KRA_OBJECT hOwner,
                                MOVIE_DB_RATING_ROW_STRUCT* psRating)
{
    if (psColumns == nullptr || psRating == nullptr || un32Columns != MOVIE_DB_RATINGS_COLUMNS)
    {
        return FALSE;
    }
    *psRating = {};
    // Codes are narrowed to signed 8 bits, so a cell of 255 becomes -1, which
    // MOVIE_DB_vRatingEnums answers with the unknown system and rating.
    psRating->n8SystemCode = static_cast<int8_t>(n64Cell(psColumns[0]));
    psRating->n8RatingCode = static_cast<int8_t>(n64Cell(psColumns[2]));
    MOVIE_DB_vRatingEnums(psRating->n8SystemCode, psRating->n8RatingCode, &psRating->eSystem,
                          &psRating->eRating);
    if (!bTextCell(psColumns[1], hOwner, false, &psRating->hSystemText) ||
        !bTextCell(psColumns[3], hOwner, false, &psRating->hRatingText))
    {
        // Only the system text can exist here, because a failed bTextCell leaves its own output
        // null. Clearing the handle afterwards keeps the caller from freeing it again.
        STRING_vDestroyInternal(psRating->hSystemText);
        psRating->hSystemText = nullptr;
        return FALSE;
    }
    return TRUE;
}

BOOLEAN MOVIE_DB_bReadControlRow(const SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns,
                                 MOVIE_DB_CONTROL_STRUCT* psControl)
{
    if (psColumns == nullptr || psControl == nullptr || un32Columns != MOVIE_DB_CONTROL_COLUMNS)
    {
        return FALSE;
    }
    // The positions match the column list of kInsertControl. The cells are read as 64-bit numbers,
    // so values above 2147483647 survive the narrowing to uint32_t.
    psControl->un32TimesVersion = static_cast<uint32_t>(n64Cell(psColumns[0]));
    psControl->un32TimesTimeStamp = static_cast<uint32_t>(n64Cell(psColumns[1]));
    psControl->un32DescVersion = static_cast<uint32_t>(n64Cell(psColumns[2]));
    psControl->un32DescTimeStamp = static_cast<uint32_t>(n64Cell(psColumns[3]));
    return TRUE;
}

// Builds a movie under hParent from one Movies row, resolving its ratings through the service.
// pun8Buffer is scratch space and must hold the largest accepted blob, 16 records of 20 bytes,
// which is 320 bytes. Null means that no movie was made and nothing is left to free.
MOVIE_OBJECT MOVIE_DB_hReadMovieRow(DATA_SERVICE_OBJECT hService, KRA_OBJECT hParent,
                                    const SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns,
                                    uint8_t* pun8Buffer)
{
    if (psColumns == nullptr || pun8Buffer == nullptr || un32Columns != MOVIE_DB_MOVIES_COLUMNS)
    {
        return nullptr;
    }
    const int64_t n64NumRatings = n64Cell(psColumns[kMovNumRatings]);
    // A row with more ratings than a movie carries is not this system's and is skipped whole.
    if (n64NumRatings < 0 || n64NumRatings > static_cast<int64_t>(MOVIE_MAX_RATINGS))
    {
        return nullptr;
    }
    const auto tNumRatings = static_cast<size_t>(n64NumRatings);
    const SQL_COLUMN_STRUCT& rBlob = psColumns[kMovRatings];
    // The blob must be exactly as long as the count says: 3 ratings need 60 bytes. With any other
    // length the movie is still created, but without ratings.
    const bool bBlob = rBlob.eType == SQL_COLUMN_BLOB && rBlob.uValue.pvBlob != nullptr &&
                       rBlob.tLength == tNumRatings * MOVIE_RATING_BLOB_BYTES;
    MOVIE_RATING_STRUCT asRatings[MOVIE_MAX_RATINGS] = {};
    size_t tRatings = 0;
    if (bBlob && tNumRatings > 0)
    {
        memcpy(pun8Buffer, rBlob.uValue.pvBlob, rBlob.tLength);
        for (; tRatings < tNumRatings; ++tRatings)
        {
            const uint8_t* pun8Record = pun8Buffer + tRatings * MOVIE_RATING_BLOB_BYTES;
            MOVIE_RATING_STRUCT& rRating = asRatings[tRatings];
            rRating.un8SystemCode = pun8Record[MOVIE_RATING_BLOB_SYSTEM_CODE];
            rRating.un8RatingCode = pun8Record[MOVIE_RATING_BLOB_RATING_CODE];
            // A record with this code carries its system and rating values in itself and is taken
            // as it stands. All others hold only codes, which the service turns into a full
            // rating.
            if (rRating.un8RatingCode == MOVIE_DB_RATING_CODE_NONE)
            {
                rRating.eSystem = un32Le(pun8Record + MOVIE_RATING_BLOB_SYSTEM);
                rRating.eRating = un32Le(pun8Record + MOVIE_RATING_BLOB_RATING);
                continue;
            }
            // The codes are kept aside because the lookup receives the whole record and the
            // failure branch clears it.
            const uint8_t un8System = rRating.un8SystemCode;
            const uint8_t un8Rating = rRating.un8RatingCode;
            if (MOVIE_SERVICE_bResolveRating(hService, un8System, un8Rating, &rRating) != TRUE)
            {
                // Drops whatever the failed lookup may have left, so the record holds the unknown
                // values and no stray data.
                rRating = {};
                rRating.eSystem = MOVIE_RATING_SYSTEM_UNKNOWN;
                rRating.eRating = MOVIE_RATING_UNKNOWN;
            }
            // Puts the stored codes back even for an unresolved rating, so the record still tells
            // which codes it came from.
            rRating.un8SystemCode = un8System;
            rRating.un8RatingCode = un8Rating;
        }
    }
    // Every handle starts as null, so the cleanup below can go through all of them however far the
    // reading got.
    STRING_OBJECT ahNames[MOVIE_LANGUAGES] = {};
    STRING_OBJECT ahSynopses[MOVIE_LANGUAGES] = {};
    STRING_OBJECT hActors = nullptr;
    bool bTexts = bTextCell(psColumns[kMovActors], hParent, true, &hActors);
    for (size_t i = 0; i < MOVIE_LANGUAGES; ++i)
    {
        // Once one text fails no further ones are created. An empty cell is not a failure; it
        // leaves the handle null, the mark of a language without a text.
        bTexts = bTexts && bTextCell(psColumns[kMovNames + i], hParent, true, &ahNames[i]);
        bTexts = bTexts && bTextCell(psColumns[kMovSynopses + i], hParent, true, &ahSynopses[i]);
    }
    // The rating records are copied by MOVIE_hCreate, so the local array may go out of scope,
    // while the texts pass to the movie.
    MOVIE_OBJECT hMovie = bTexts
                              ? MOVIE_hCreate(hParent, static_cast<int16_t>(n64Cell(psColumns[kMovId])),
                                              ahNames, static_cast<uint8_t>(n64Cell(psColumns[kMovRunTime])),
                                              hActors, ahSynopses, tRatings, asRatings)
                              : nullptr;
    // Reached when a text failed or the movie could not be created. In both cases nothing was
    // taken over, so the texts are still owned here.
    if (hMovie == nullptr)
    {
        STRING_vDestroyInternal(hActors);
        for (size_t i = 0; i < MOVIE_LANGUAGES; ++i)
        {
            STRING_vDestroyInternal(ahNames[i]);
            STRING_vDestroyInternal(ahSynopses[i]);
        }
    }
    return hMovie;
}

THEATER_TIMES_OBJECT MOVIE_DB_hReadTimesRow(DATA_SERVICE_OBJECT hService, KRA_OBJECT hParent,
                                            const SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns,
                                            uint8_t* pun8Buffer)
{
    if (psColumns == nullptr || pun8Buffer == nullptr || un32Columns != MOVIE_DB_TIMES_COLUMNS)
    {
        return nullptr;
    }
    // The count is in 16-bit words, so 150 words need a blob of exactly 300 bytes. The test below
    // rejects negative counts first; a non-negative 64-bit count doubled still fits in uint64_t.
    const int64_t n64Words = n64Cell(psColumns[kTimNumWords]);
    const int64_t n64Initial = n64Cell(psColumns[kTimInitialTime]);
    const SQL_COLUMN_STRUCT& rBlob = psColumns[kTimShowTimes];
    // A blob larger than the show-time buffer, or not of the stated length, is not used.
    if (n64Words < 0 || static_cast<uint64_t>(n64Words) * 2 > MOVIE_DB_TIMES_BUFFER_BYTES ||
        rBlob.eType != SQL_COLUMN_BLOB || rBlob.uValue.pvBlob == nullptr ||
        rBlob.tLength != static_cast<size_t>(n64Words) * 2 || n64Initial < 0 || n64Initial > UINT32_MAX)
    {
        return nullptr;
    }
    // The length was checked against MOVIE_DB_TIMES_BUFFER_BYTES above, so the caller's buffer
    // must be at least that large.
    memcpy(pun8Buffer, rBlob.uValue.pvBlob, rBlob.tLength);
    THEATER_TIMES_ROW_STRUCT sRow = {};
    sRow.un32Id = static_cast<uint32_t>(n64Cell(psColumns[kTimId]));
    sRow.un32InitialTime = static_cast<uint32_t>(n64Initial);
    const int64_t n64Movies = n64Cell(psColumns[kTimNumMovies]);
    // A count outside 0 to 255 becomes UINT32_MAX instead of being cut to eight bits, where 256
    // would look like a plausible 0.
    sRow.un32NumMovies =
        n64Movies < 0 || n64Movies > UINT8_MAX ? UINT32_MAX : static_cast<uint32_t>(n64Movies);
    sRow.un32NumWords = static_cast<uint32_t>(n64Words);
    sRow.pun8Words = pun8Buffer;
    return THEATER_TIMES_hCreateFromRow(hService, hParent, &sRow);
}

// Runs the prepared insert for one movie. pun8Buffer receives the rating records and must hold 16
// of them, 320 bytes.
BOOLEAN MOVIE_DB_bWriteMovieRow(SQL_OBJECT hSql, sqlite3_stmt* psInsert, MOVIE_OBJECT hMovie,
                                uint8_t* pun8Buffer)
{
    if (hSql == nullptr || psInsert == nullptr || pun8Buffer == nullptr)
    {
        return FALSE;
    }
    // Goes in as the number of records the buffer can take and comes back as the number written.
    size_t tCount = MOVIE_MAX_RATINGS;
    STRING_OBJECT* pahNames = nullptr;
    STRING_OBJECT* pahSynopses = nullptr;
    // This also rejects an invalid movie before any getter is used. The arrays it hands out are
    // the movie's own, so the movie must live until the statement has run.
    if (MOVIE_bGetRatings(hMovie, &pahNames, &pahSynopses, &tCount, pun8Buffer) != TRUE)
    {
        return FALSE;
    }
    // The order is that of the Movies columns. The count and the blob length both come from
    // tCount, 2 ratings giving 40 bytes, which is the match MOVIE_DB_hReadMovieRow demands before
    // it uses the blob.
    const SQL_PARAM_STRUCT asParams[MOVIE_DB_MOVIES_COLUMNS] = {
        sInt(MOVIE_tId(hMovie)),
        sText(pahNames[MOVIE_LANGUAGE_ENGLISH]),
        sText(pahNames[MOVIE_LANGUAGE_SPANISH]),
        sText(pahNames[MOVIE_LANGUAGE_FRENCH]),
        sInt(MOVIE_un8RunTime(hMovie)),
        sText(MOVIE_hActors(hMovie)),
        sText(pahSynopses[MOVIE_LANGUAGE_ENGLISH]),
        sText(pahSynopses[MOVIE_LANGUAGE_SPANISH]),
        sText(pahSynopses[MOVIE_LANGUAGE_FRENCH]),
        sInt(static_cast<int32_t>(tCount)),
        sBlob(pun8Buffer, tCount * MOVIE_RATING_BLOB_BYTES)};
    return SQL_bExecutePreparedStatement(hSql, psInsert, nullptr, nullptr, MOVIE_DB_MOVIES_COLUMNS, asParams);
}

BOOLEAN MOVIE_DB_bWriteControl(SQL_OBJECT hSql, char* pacBuffer, size_t tSize,
                               const MOVIE_DB_CONTROL_STRUCT* psControl)
{
    // The old rows are deleted before the insert, so the table holds a single Control row
    // afterwards. The null test comes first, so a null argument leaves the old row in place.
    if (psControl == nullptr || SQL_bExecuteCommand(hSql, MOVIE_DB_DELETE_CONTROL) != TRUE)
    {
        return FALSE;
    }
    return bExecuteFormatted(hSql, pacBuffer, tSize, kInsertControl,
                             static_cast<unsigned>(psControl->un32TimesVersion),
                             static_cast<unsigned>(psControl->un32TimesTimeStamp),
                             static_cast<unsigned>(psControl->un32DescVersion),
                             static_cast<unsigned>(psControl->un32DescTimeStamp));
}
