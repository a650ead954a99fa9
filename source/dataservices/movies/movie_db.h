// The movie service's databases. The reference database ("movies_ref.db" / "movies_ref.b.db",
// delivered with the system) holds the theatres with an R-tree of their positions, the rating
// texts and the baseline version; the theatre-database update files change its spare copy here.
// "movies.db" keeps the last complete movie descriptions and show times with their versions, so
// that they can be shown after a restart: its schema, its row readers and writers live here.
// Every text reaches SQLite as a bound parameter; only numbers are formatted into statements.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_string.h"
#include "core/kra_types.h"
#include "data/dsm_service.h"
#include "data/sql.h"
#include "dataservices/include/movie_internal.h"
#include "dataservices/movies/movie.h"
#include "dataservices/movies/theater.h"

inline constexpr uint32_t MOVIE_DB_SCHEMA_VERSION = 8;    // SchemaVer of both databases
inline constexpr int16_t MOVIE_DB_UPDATING = -1;          // Baseline while an update file is applied
inline constexpr int32_t MOVIE_DB_RTREE_HALF_BOX = 62;    // half the R-tree box, units of 2^-22 degree
inline constexpr size_t MOVIE_DB_TEXT_BUFFER_BYTES = 600; // the SQL text buffer of the update
inline constexpr size_t MOVIE_DB_RATINGS_BUFFER_BYTES =
    MOVIE_MAX_RATINGS * MOVIE_RATING_BLOB_BYTES;            // one movie's Ratings blob at most
inline constexpr size_t MOVIE_DB_TIMES_BUFFER_BYTES = 2304; // one theatre's ShowTimes blob at most
inline constexpr uint8_t MOVIE_DB_RATING_CODE_NONE = 255;   // a rating record without broadcast code

inline constexpr uint32_t MOVIE_DB_THEATER_COLUMNS = 10; // columns of a Theaters row
inline constexpr uint32_t MOVIE_DB_RATINGS_COLUMNS = 4;  // columns of a Ratings row
inline constexpr uint32_t MOVIE_DB_CONTROL_COLUMNS = 4;  // columns of the Control row
inline constexpr uint32_t MOVIE_DB_MOVIES_COLUMNS = 11;  // columns of a Movies row
inline constexpr uint32_t MOVIE_DB_TIMES_COLUMNS = 5;    // columns of a Times row

// The Theaters columns this system reads and writes, by name, so that a delivered table with a
// trailing column of its own still works.
inline constexpr char MOVIE_DB_SELECT_THEATERS[] =
    "select ID, Name, State, Address, City, Zip, Phone, Amenities, Lat, Lon from Theaters";
inline constexpr char MOVIE_DB_SELECT_RATINGS[] = "select * from Ratings;";
inline constexpr char MOVIE_DB_SELECT_CONTROL[] = "select * from Control;";
inline constexpr char MOVIE_DB_SELECT_MOVIES[] = "select * from Movies;";
inline constexpr char MOVIE_DB_SELECT_TIMES[] = "select * from Times;";

// The statements the service prepares once on "movies.db".
inline constexpr char MOVIE_DB_INSERT_TIMES[] =
    "insert into Times (ID, InitialTime, NumberMovies, NumUN16s, ShowTimes) VALUES(?, ?, ?, ?, ?)";
inline constexpr char MOVIE_DB_INSERT_MOVIES[] =
    "insert into Movies (MVID, EnglishName, SpanishName, FrenchName, RunTime, Actors, EnglishSynopsis, "
    "SpanishSynopsis, FrenchSynopsis, NumRatings, Ratings) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
inline constexpr char MOVIE_DB_DELETE_MOVIES[] = "DELETE FROM Movies;";
inline constexpr char MOVIE_DB_DELETE_TIMES[] = "DELETE FROM Times;";
inline constexpr char MOVIE_DB_DELETE_CONTROL[] = "DELETE FROM Control;";

// One Ratings row of the reference database.
typedef struct
{
    int8_t n8SystemCode;       // broadcast rating-system code
    STRING_OBJECT hSystemText; // rating-system text
    int8_t n8RatingCode;       // broadcast rating code
    STRING_OBJECT hRatingText; // rating text
    uint32_t eSystem;          // MOVIE_RATING_SYSTEM_ENUM of the system code
    uint32_t eRating;          // MOVIE_RATING_ENUM of the pair
} MOVIE_DB_RATING_ROW_STRUCT;

// The Control row of "movies.db".
typedef struct
{
    uint32_t un32TimesVersion;   // carousel version of the show times
    uint32_t un32TimesTimeStamp; // UTC seconds at which they became complete
    uint32_t un32DescVersion;    // carousel version of the descriptions
    uint32_t un32DescTimeStamp;  // UTC seconds at which they became complete
} MOVIE_DB_CONTROL_STRUCT;

// ---- version checks ----

// Check function: the first Version row has SchemaVer 8 and DSI 610; its Baseline (0 without a
// third column) goes to *(int16_t*)pvBaseline when given.
BOOLEAN MOVIE_DB_bCheckVersion(SQL_OBJECT hSql, void* pvBaseline);
// Version function: the Baseline of a copy that passes the check, else -1.
int32_t MOVIE_DB_n16ReferenceVersion(SQL_OBJECT hSql);

// ---- "movies.db" ----

// Create function: the five tables and their first rows, in one transaction.
BOOLEAN MOVIE_DB_bCreateSchema(SQL_OBJECT hSql, void* pvArgument);

// ---- writers of the reference database (buf: a text buffer of tSize bytes) ----

BOOLEAN MOVIE_DB_bInsertTheater(SQL_OBJECT hSql, char* pacBuffer, size_t tSize,
                                const THEATER_ROW_STRUCT* psRow);
BOOLEAN MOVIE_DB_bDeleteTheater(SQL_OBJECT hSql, char* pacBuffer, size_t tSize, uint32_t un32Id);
// Deletes and inserts; frees the row's STRINGs in every case.
BOOLEAN MOVIE_DB_bReplaceTheater(SQL_OBJECT hSql, char* pacBuffer, size_t tSize, THEATER_ROW_STRUCT* psRow);
// Merges the row into the stored one (the stored value where the row has none; amenities only when
// given), or replaces when none is stored; frees the row's STRINGs in every case.
BOOLEAN MOVIE_DB_bUpdateTheater(SQL_OBJECT hSql, char* pacBuffer, size_t tSize, THEATER_ROW_STRUCT* psRow,
                                BOOLEAN bAmenitiesGiven);
BOOLEAN MOVIE_DB_bClearRatings(SQL_OBJECT hSql);
BOOLEAN MOVIE_DB_bInsertRating(SQL_OBJECT hSql, const MOVIE_DB_RATING_ROW_STRUCT* psRating);
BOOLEAN MOVIE_DB_bMarkUpdating(SQL_OBJECT hSql, char* pacBuffer, size_t tSize);
// Stamps the Timestamp row and stores the baseline.
BOOLEAN MOVIE_DB_bSetBaseline(SQL_OBJECT hSql, char* pacBuffer, size_t tSize, int16_t n16Baseline);

// ---- row readers (FALSE or null: the row is skipped) ----

// The rating system and rating of a pair of broadcast codes.
void MOVIE_DB_vRatingEnums(int32_t n32SystemCode, int32_t n32RatingCode, uint32_t* peSystem,
                           uint32_t* peRating);
// A Theaters row of MOVIE_DB_SELECT_THEATERS into application STRINGs and 22-bit fixed points.
BOOLEAN MOVIE_DB_bReadTheaterRow(const SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns,
                                 THEATER_ROW_STRUCT* psRow);
// A Ratings row; the texts are children of hOwner.
BOOLEAN MOVIE_DB_bReadRatingRow(const SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, KRA_OBJECT hOwner,
                                MOVIE_DB_RATING_ROW_STRUCT* psRating);
BOOLEAN MOVIE_DB_bReadControlRow(const SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns,
                                 MOVIE_DB_CONTROL_STRUCT* psControl);
// A Movies row as a MOVIE under hParent, its ratings resolved again through the service;
// pun8Buffer holds MOVIE_DB_RATINGS_BUFFER_BYTES. Null: the row is skipped.
MOVIE_OBJECT MOVIE_DB_hReadMovieRow(DATA_SERVICE_OBJECT hService, KRA_OBJECT hParent,
                                    const SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns,
                                    uint8_t* pun8Buffer);
// A Times row as show times under hParent; pun8Buffer holds MOVIE_DB_TIMES_BUFFER_BYTES.
THEATER_TIMES_OBJECT MOVIE_DB_hReadTimesRow(DATA_SERVICE_OBJECT hService, KRA_OBJECT hParent,
                                            const SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns,
                                            uint8_t* pun8Buffer);

// ---- writers of "movies.db" ----

// Runs the prepared Movies insert for the movie; pun8Buffer holds MOVIE_DB_RATINGS_BUFFER_BYTES.
BOOLEAN MOVIE_DB_bWriteMovieRow(SQL_OBJECT hSql, sqlite3_stmt* psInsert, MOVIE_OBJECT hMovie,
                                uint8_t* pun8Buffer);
// Replaces the Control row.
BOOLEAN MOVIE_DB_bWriteControl(SQL_OBJECT hSql, char* pacBuffer, size_t tSize,
                               const MOVIE_DB_CONTROL_STRUCT* psControl);
