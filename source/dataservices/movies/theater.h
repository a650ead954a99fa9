// Theatres and their show times. A THEATER is the data entry (type DE_TYPE_THEATER) that the
// movie service puts into theatre result lists: its LOCATION with name, address and phone, its
// amenity word and its current show times. The show times of one theatre are a THEATER_TIMES:
// per movie shown, the MVID, the rating at that theatre and up to 31 show times, built from the
// broadcast or from "movies.db" and written back there as the ShowTimes blob.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_string.h"
#include "core/kra_types.h"
#include "core/location.h"
#include "data/de.h"
#include "data/dsm_service.h"
#include "data/sql.h"
#include "dataservices/include/movie_internal.h"
#include "osal/osal.h"
#include "osal/osal_file.h"
#include "osal/osal_fixed.h"

inline constexpr char THEATER_NAME_FORMAT[] = "THEATER: id:%u";                // an entry's name
inline constexpr char THEATER_TIMES_OBJECT_NAME[] = "THEATER_TIMES";           // show times
inline constexpr char THEATER_TIMES_LIST_NAME[] = "THEATER_TIMES:MvList";      // their movie list
inline constexpr char THEATER_TIMES_BLOCK_NAME[] = "THEATER_TIMES:MovieBlock"; // four movie entries
inline constexpr size_t THEATER_NAME_MAX = 63;                // characters of an entry's name
inline constexpr uint8_t THEATER_COORDINATE_BITS = 22;        // fractional bits of lat and lon
inline constexpr size_t THEATER_TIMES_PER_BLOCK = 4;          // movie entries per block
inline constexpr size_t THEATER_TIMES_MAX_SHOW_TIMES = 31;    // show times per movie
inline constexpr uint32_t THEATER_TIMES_OFFSET_SECONDS = 300; // one show-time offset unit
inline constexpr uint32_t THEATER_TIMES_ID_NONE = 0xFFFFFFFF; // id after a reset or destruction
inline constexpr uint32_t THEATER_TIMES_GROUP_HEAD_WORDS = 5; // MVID, flag, two codes, n
inline constexpr uint32_t THEATER_TIMES_ROW_COLUMNS = 5;      // arguments of the Times insert
inline constexpr uint32_t THEATER_AMENITY_CAPACITY_MIN = 2;   // records THEATER_eAmenities may fill
inline constexpr int32_t THEATER_RATING_CODE_NONE = -1;       // a broadcast code that names nothing

// One Theaters row in memory. The STRINGs are application STRINGs (or null).
typedef struct
{
    uint32_t un32Id;               // (state id << 16) | theatre number
    STRING_OBJECT hName;           // name
    STRING_OBJECT hAddress;        // street address
    STRING_OBJECT hCity;           // city
    int16_t n16State;              // state id, also the index of its abbreviation
    STRING_OBJECT hZip;            // zip code
    STRING_OBJECT hPhone;          // phone
    OSAL_FIXED_OBJECT_STRUCT sLat; // latitude, 22 fractional bits
    OSAL_FIXED_OBJECT hLat;        // &sLat, or null when absent
    OSAL_FIXED_OBJECT_STRUCT sLon; // longitude, 22 fractional bits
    OSAL_FIXED_OBJECT hLon;        // &sLon, or null when absent
    uint16_t un16Amenities;        // eight 2-bit amenity fields
} THEATER_ROW_STRUCT;

// One amenity record of THEATER_eAmenities.
typedef struct
{
    uint32_t un32State;   // 1: the amenity is there in full, 0: in part
    uint32_t un32Amenity; // amenity index
} THEATER_AMENITY_STRUCT;

// One Times row: the theatre's id and initial time, its movie count and the ShowTimes blob of
// little-endian 16-bit words.
typedef struct
{
    uint32_t un32Id;          // theatre id
    uint32_t un32InitialTime; // UTC seconds
    uint32_t un32NumMovies;   // movies
    uint32_t un32NumWords;    // 16-bit words of the blob
    const uint8_t* pun8Words; // the blob, 2 x un32NumWords bytes
} THEATER_TIMES_ROW_STRUCT;

// Visitors of the walks: FALSE stops.
typedef BOOLEAN (*THEATER_MOVIE_ITERATOR)(DE_OBJECT hTheater, MOVIE_OBJECT hMovie, void* pvArg);
typedef BOOLEAN (*THEATER_SHOW_TIME_ITERATOR)(DE_OBJECT hTheater, MOVIE_OBJECT hMovie, uint32_t un32Time,
                                              void* pvArg);

// ---- the application's table (theatre = the entry) ----

LOCATION_OBJECT THEATER_hLocation(DE_OBJECT hTheater); // 0: null for an invalid entry
uint8_t THEATER_un8NumMovies(DE_OBJECT hTheater);      // 1: 0 without show times
// 2: 10 no visitor, 6 invalid entry, 3 no show times, else as THEATER_TIMES_eIterateMovies.
KRA_RETURN_CODE_ENUM THEATER_eIterateMovies(DE_OBJECT hTheater, THEATER_MOVIE_ITERATOR bVisit, void* pvArg);
// 3: 10 / 6 / 3 as slot 2, else as THEATER_TIMES_eIterateShowTimes.
KRA_RETURN_CODE_ENUM THEATER_eIterateShowTimes(DE_OBJECT hTheater, THEATER_SHOW_TIME_ITERATOR bVisit,
                                               void* pvArg);
// 4: amenity 0 and 1 from the low two bits; 10 capacity below 2 or no array, 6 invalid entry, 3
// no record filled, 0 filled.
KRA_RETURN_CODE_ENUM THEATER_eAmenities(DE_OBJECT hTheater, size_t tCapacity, THEATER_AMENITY_STRUCT* pasOut);
// 5: characters written; -1 for no file or an invalid entry. The verbosity is not used.
int32_t THEATER_n32FPrintf(DE_OBJECT hTheater, OSAL_FILE_OBJECT hFile, uint32_t un32Verbosity);

typedef struct
{
    decltype(&THEATER_hLocation) hLocation;                 // 0
    decltype(&THEATER_un8NumMovies) un8NumMovies;           // 1
    decltype(&THEATER_eIterateMovies) eIterateMovies;       // 2
    decltype(&THEATER_eIterateShowTimes) eIterateShowTimes; // 3
    decltype(&THEATER_eAmenities) eAmenities;               // 4
    decltype(&THEATER_n32FPrintf) n32FPrintf;               // 5
} THEATER_INTERFACE_STRUCT;

extern const THEATER_INTERFACE_STRUCT THEATER;

// ---- library-internal: theatres ----

// The entry for the row under the parent with tExtraSize bytes of extra area. Takes over the
// row's STRINGs in every case (they are freed when it fails). Null on failure.
DE_OBJECT THEATER_hCreate(KRA_OBJECT hParent, THEATER_ROW_STRUCT* psRow, size_t tExtraSize);
// Destroys the LOCATION and the entry (not its show times).
void THEATER_vDestroy(DE_OBJECT hTheater);
// Stores the show times (null: none); *pbChanged (may be null) 1 when they differ from the stored
// ones. FALSE for an invalid entry.
BOOLEAN THEATER_bSetTimes(DE_OBJECT hTheater, THEATER_TIMES_OBJECT hTimes, uint8_t* pbChanged);
THEATER_TIMES_OBJECT THEATER_hTimes(DE_OBJECT hTheater); // the stored show times or null
// Frees the STRINGs of a row and clears them.
void THEATER_vFreeRow(THEATER_ROW_STRUCT* psRow);

// ---- library-internal: show times ----

// Show times for the service under the parent (the service's result-list implementation object,
// where movies are looked up) with the count's movie entries. Null on failure.
THEATER_TIMES_OBJECT THEATER_TIMES_hCreate(DATA_SERVICE_OBJECT hService, KRA_OBJECT hParent, uint32_t un32Id,
                                           uint32_t un32InitialTime, uint8_t un8NumMovies);
// Frees every entry and makes it ready for another theatre; FALSE for an id of -1, an invalid
// object or no memory for more entries.
BOOLEAN THEATER_TIMES_bReset(THEATER_TIMES_OBJECT hTimes, uint32_t un32Id, uint32_t un32InitialTime,
                             uint8_t un8NumMovies);
// Show times from a Times row; null when the row does not describe them (see the .cpp).
THEATER_TIMES_OBJECT THEATER_TIMES_hCreateFromRow(DATA_SERVICE_OBJECT hService, KRA_OBJECT hParent,
                                                  const THEATER_TIMES_ROW_STRUCT* psRow);
// Takes a free entry for the MVID with the broadcast codes (-1: none), resolving the rating
// through the service. Null for MVID -1, an invalid object or no free entry.
void* THEATER_TIMES_hAddMovie(THEATER_TIMES_OBJECT hTimes, int16_t n16Id, int8_t n8SystemCode,
                              int8_t n8RatingCode);
// Appends an offset (units of 300 s) to an entry in use; FALSE with 31 already or for no entry.
BOOLEAN THEATER_TIMES_bAddShowTime(THEATER_TIMES_OBJECT hTimes, void* pvEntry, uint16_t un16Offset);
uint8_t THEATER_TIMES_un8NumMovies(THEATER_TIMES_OBJECT hTimes); // 0 for an invalid object
uint32_t THEATER_TIMES_un32Id(THEATER_TIMES_OBJECT hTimes);      // -1 for an invalid object
uint32_t THEATER_TIMES_un32InitialTime(THEATER_TIMES_OBJECT hTimes);
BOOLEAN THEATER_TIMES_bIsValid(THEATER_TIMES_OBJECT hTimes);
// Walks the movies in use that have a current description, with the lock of the tree held and
// the theatre's rating set on the MOVIE during each call. 41 invalid object or list failure, 3
// no entries, else 0.
KRA_RETURN_CODE_ENUM THEATER_TIMES_eIterateMovies(THEATER_TIMES_OBJECT hTimes, DE_OBJECT hTheater,
                                                  THEATER_MOVIE_ITERATOR bVisit, void* pvArg);
// From within the movie visitor: each show time of the current movie as UTC seconds. 41 invalid
// object, 1 no current movie, 3 no show times, else 0.
KRA_RETURN_CODE_ENUM THEATER_TIMES_eIterateShowTimes(THEATER_TIMES_OBJECT hTimes, DE_OBJECT hTheater,
                                                     THEATER_SHOW_TIME_ITERATOR bVisit, void* pvArg);
// Serialises the entries in use into the buffer and runs the prepared Times insert with the five
// arguments. FALSE when the blob does not fit, for invalid arguments, or as the insert.
BOOLEAN THEATER_TIMES_bWriteRow(THEATER_TIMES_OBJECT hTimes, SQL_OBJECT hSql, sqlite3_stmt* psInsert,
                                SQL_PARAM_STRUCT asParams[THEATER_TIMES_ROW_COLUMNS], uint8_t* pun8Buffer,
                                size_t tBufferSize);
void THEATER_TIMES_vDestroy(THEATER_TIMES_OBJECT hTimes);
