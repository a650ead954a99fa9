// The movie service: the data service of DSI 610 that turns the movie-times broadcast into the
// current movie descriptions and per-theatre show times, keeps the last complete pair in
// "movies.db" so that it survives a restart, expires it after a day and a half, and fills the
// application's theatre result lists from the reference database's theatres. The records here
// are shared by the service (movie_service.cpp) and its result lists (movie_dsrl.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_callback.h"
#include "core/kra_string.h"
#include "core/kra_types.h"
#include "core/location.h"
#include "data/dsm_dsrl.h"
#include "data/dsm_service.h"
#include "data/dsrl.h"
#include "data/sql.h"
#include "dataservices/include/movie_internal.h"
#include "dataservices/movies/movie_db.h"
#include "osal/osal_ll.h"

inline constexpr char MOVIE_SERVICE_NAME[] = "MovieService";                        // registration name
inline constexpr char MOVIE_SERVICE_DESC_SET_NAME[] = "MovieService:MvDesc";        // a movie set
inline constexpr char MOVIE_SERVICE_DESC_LIST_NAME[] = "MovieService:MvDescs";      // its movies
inline constexpr char MOVIE_SERVICE_TIMES_SET_NAME[] = "MovieService:MvTimes";      // a show-time set
inline constexpr char MOVIE_SERVICE_TIMES_LIST_NAME[] = "MovieService:MvTimesList"; // its theatres
inline constexpr char MOVIE_SERVICE_TIMES_ENTRY_NAME[] = "MovieService:MvTheaterTimesEntry"; // one
inline constexpr char MOVIE_SERVICE_RATINGS_LIST_NAME[] = "MovieService:RatingsList";        // ratings
inline constexpr char MOVIE_SERVICE_RATINGS_ENTRY_NAME[] = "MovieService:RatingsEntry";      // one rating
inline constexpr char MOVIE_SERVICE_DSRLS_NAME[] = "MovieService:DSRLs";          // list descriptors
inline constexpr char MOVIE_SERVICE_THEATERS_NAME[] = "MovieService:TheaterList"; // theatres held
inline constexpr char MOVIE_SERVICE_TARGET_NAME[] = "MovieService:TargetDesc";    // one target
inline constexpr char MOVIE_SERVICE_TARGET_STATES_NAME[] = "MovieService:TargetDesc:StateList";
inline constexpr char MOVIE_SERVICE_TARGET_THEATERS_NAME[] = "MovieService:TargetDesc:TheaterList";
inline constexpr char MOVIE_SERVICE_TARGET_LIST_NAME[] = "MovieService:DSRLDesc:TargetList";
inline constexpr char MOVIE_SERVICE_THEATER_DSRLS_NAME[] = "MovieService:MvTheaterEntry:DSRLList";
inline constexpr char MOVIE_SERVICE_DSRL_ENTRY_NAME[] = "MovieService:DSRLEntry"; // a theatre in a list
inline constexpr char MOVIE_SERVICE_DB_NAME[] = "movies.db";                      // the stored pair
inline constexpr char MOVIE_SERVICE_REF_DB_NAME[] = "movies_ref.db";              // reference copy A
inline constexpr char MOVIE_SERVICE_REF_DB_B_NAME[] = "movies_ref.b.db";          // reference copy B
inline constexpr char MOVIE_SERVICE_SUBDIRECTORY[] = "movies";                    // under the data path

inline constexpr uint32_t MOVIE_SERVICE_PRIVATE_SIZE = 3452;         // the registration's private size
inline constexpr uint32_t MOVIE_SERVICE_EVENT_MASK = 0x2007;         // state, unit, timer, result lists
inline constexpr uint32_t MOVIE_SERVICE_DSRL_TYPE = 3;               // the result-list type of theatres
inline constexpr int32_t MOVIE_SERVICE_DEVICE_MOVE_MILES = 3;        // a device list follows after this
inline constexpr uint32_t MOVIE_SERVICE_LIFETIME = 129600;           // seconds a complete pair is current
inline constexpr uint32_t MOVIE_SERVICE_APP_EVENT_STATE = 1;         // the application's state event
inline constexpr uint32_t MOVIE_SERVICE_APP_EVENTS_SUPPRESSED = 0x7; // suppressed once stopped
inline constexpr size_t MOVIE_SERVICE_SQL_PARAMS = 11;               // arguments of the prepared inserts

// Error codes the service reports to the data-service manager (DATA_bReportError).
inline constexpr uint32_t MOVIE_SERVICE_ERROR_GENERAL = 1; // paths, protocol, statements, no unit
inline constexpr uint32_t MOVIE_SERVICE_ERROR_RATINGS = 6; // the ratings could not be read
inline constexpr uint32_t MOVIE_SERVICE_ERROR_STORED = 7;  // no valid time, or the stored pair failed

// States of a movie or show-time set.
typedef enum : uint32_t
{
    MOVIE_SET_IDLE = 0,       // nothing expected
    MOVIE_SET_STALE = 1,      // must be collected again before the next commit
    MOVIE_SET_COLLECTING = 2, // units of its version are arriving
    MOVIE_SET_COMPLETE = 3,   // every unit of its version arrived
    MOVIE_SET_ACTIVE = 4      // a current set that holds data
} MOVIE_SET_STATE_ENUM;

inline constexpr int16_t MOVIE_SET_NO_VERSION = -1; // a set without a version

// A movie set ("MovieService:MvDesc", MOVIEs by MVID) or a show-time set ("MovieService:MvTimes",
// MOVIE_THEATER_TIMES_ENTRY_STRUCTs by theatre id).
typedef struct
{
    OSAL_LL_OBJECT hList;          // the set's list
    int16_t n16Version;            // carousel version, MOVIE_SET_NO_VERSION for none
    uint32_t un32TimeStamp;        // UTC seconds at which it became complete
    uint32_t eState;               // MOVIE_SET_STATE_ENUM
    THEATER_TIMES_OBJECT hPending; // show-time sets: the object the parser fills (null between theatres)
} MOVIE_SET_STRUCT;

// One theatre's show times in a show-time set.
typedef struct
{
    uint32_t un32Id;             // theatre id; -1 once destroyed
    THEATER_TIMES_OBJECT hTimes; // owned
} MOVIE_THEATER_TIMES_ENTRY_STRUCT;

// One row of the reference database's Ratings table.
typedef struct
{
    uint32_t eSystem;          // MOVIE_RATING_SYSTEM_ENUM
    uint8_t un8SystemCode;     // broadcast system code
    STRING_OBJECT hSystemText; // rating-system text (owned)
    uint8_t un8RatingCode;     // broadcast rating code
    STRING_OBJECT hRatingText; // rating text (owned)
    uint32_t eRating;          // MOVIE_RATING_ENUM
} MOVIE_RATINGS_ENTRY_STRUCT;

// The result-list implementation area: everything current, read and changed only under the
// implementation object's lock.
typedef struct
{
    MOVIE_SET_STRUCT* psTimes;  // the current show-time set
    MOVIE_SET_STRUCT* psMovies; // the current movie set
    OSAL_LL_OBJECT hRatings;    // "MovieService:RatingsList"
    OSAL_LL_OBJECT hTheaters;   // "MovieService:TheaterList" of MOVIE_THEATER_ENTRY_STRUCT
    MOVIE_OBJECT hKey;          // search key for movies by MVID
} MOVIE_SERVICE_IMPL_STRUCT;

// The service's private area behind the data-service handle.
typedef struct
{
    KRAU_CALLBACK_LIST_STRUCT sCallbacks; // the application's change notifications
    DATA_TIMED_EVENT_STRUCT* psTimer;     // the expiry timer, made by the ready handler
    MOVIE_SERVICE_IMPL_STRUCT* psImpl;    // the result-list implementation object (locked for data)
    uint8_t bFileDelivery;                // 1: theatre-database update files are received
    OSAL_LL_OBJECT hDsrls;                // "MovieService:DSRLs" of MOVIE_DSRL_DESC_STRUCT
    MOVIES1_OBJECT hProtocol;             // the protocol object
    SQL_PARAM_STRUCT asParams[MOVIE_SERVICE_SQL_PARAMS]; // arguments of the prepared inserts
    SQL_OBJECT hRefDb;                                   // the reference copy in use, read-only
    STRING_OBJECT hRefDirectory;                         // the start options' reference directory, or null
    char* pacRefInUse;                                   // path of the reference copy in use
    char* pacRefSpare;                                   // path of the other copy
    SQL_OBJECT hDb;                                      // "movies.db"
    sqlite3_stmt* psInsertTimes;                         // prepared Times insert
    sqlite3_stmt* psInsertMovies;                        // prepared Movies insert
    sqlite3_stmt* psDeleteMovies;                        // prepared "DELETE FROM Movies;"
    char acSql[MOVIE_DB_TEXT_BUFFER_BYTES];              // formatted SQL
    MOVIE_SET_STRUCT* psPendingMovies;                   // the movie set being collected
    MOVIE_SET_STRUCT* psPendingTimes;                    // the show-time set being collected
    int16_t n16Baseline; // baseline of the reference copy in use, -1 until read
    uint8_t aun8Ratings[MOVIE_DB_RATINGS_BUFFER_BYTES]; // one movie's Ratings blob
    uint8_t aun8Times[MOVIE_DB_TIMES_BUFFER_BYTES];     // one theatre's ShowTimes blob
} MOVIE_SERVICE_OBJECT;

// A result list's 12-byte area.
typedef struct
{
    OSAL_LL_ENTRY_OBJECT hEntry; // this descriptor in "MovieService:DSRLs"
    OSAL_LL_OBJECT hTargets;     // "MovieService:DSRLDesc:TargetList" of MOVIE_TARGET_DESC_STRUCT
    DSRL_OBJECT hDsrl;           // the list
} MOVIE_DSRL_DESC_STRUCT;

// One target of a list.
typedef struct
{
    OSAL_LL_OBJECT hStates;   // "MovieService:TargetDesc:StateList": state ids found (uintptr_t)
    OSAL_LL_OBJECT hTheaters; // "MovieService:TargetDesc:TheaterList": MOVIE_THEATER_ENTRY_STRUCT*
    LOCATION_OBJECT hTarget;  // the target (owned)
} MOVIE_TARGET_DESC_STRUCT;

// The extra area of each THEATER entry.
typedef struct
{
    OSAL_LL_ENTRY_OBJECT hEntry; // this theatre in "MovieService:TheaterList"
    OSAL_LL_OBJECT hDsrls;       // "MovieService:MvTheaterEntry:DSRLList" of MOVIE_DSRL_ENTRY_STRUCT
    DE_OBJECT hTheater;          // the THEATER entry
    uint32_t un32Id;             // theatre id
} MOVIE_THEATER_ENTRY_STRUCT;

// A theatre's membership of one list.
typedef struct
{
    MOVIE_DSRL_DESC_STRUCT* psList; // the list's area
    uint8_t bInList;                // 1 while the THEATER entry is in that DSRL
    uint8_t bStale;                 // set before a refresh, cleared when found again
    OSAL_LL_ENTRY_OBJECT hEntry;    // this record in the theatre's DSRL list
} MOVIE_DSRL_ENTRY_STRUCT;

// ---- the application's table ----

// Visitor of MOVIE_SERVICE_eIterateMovies: FALSE stops.
typedef BOOLEAN (*MOVIE_SERVICE_MOVIE_ITERATOR)(MOVIE_OBJECT hMovie, void* pvArg);

BOOLEAN MOVIE_SERVICE_bReady(DATA_SERVICE_OBJECT hService);
BOOLEAN MOVIE_SERVICE_bError(DATA_SERVICE_OBJECT hService);
// Null for bad options or when the service cannot be made.
DATA_SERVICE_OBJECT MOVIE_SERVICE_hStart(const char* pacDevice, uint32_t un32EventMask,
                                         KRAU_CALLBACK tnCallback, void* pvUser,
                                         const DATA_SERVICE_OPTIONS_STRUCT* psOptions);
// 10 invalid handle or no function; 41 no lock or the walk failed (an empty set included); 3 the
// current movies are not active; else 0. The function runs with the lock held.
KRA_RETURN_CODE_ENUM MOVIE_SERVICE_eIterateMovies(DATA_SERVICE_OBJECT hService,
                                                  MOVIE_SERVICE_MOVIE_ITERATOR tnFunction, void* pvArg);
// 1 for no first output; 10 when a path cannot be built; else DATABASEUTILITY_eCheckReferenceDbs.
uint32_t MOVIE_SERVICE_eCheckReferenceDbs(const char* pacDirectory, int32_t* pn32OtherVersion,
                                          int32_t* pn32UsedVersion);

typedef struct
{
    decltype(&MOVIE_SERVICE_bReady) bReady;                         // 0
    decltype(&DATA_bTrue) bStop;                                    // 1
    decltype(&MOVIE_SERVICE_bError) bError;                         // 2
    decltype(&MOVIE_SERVICE_hStart) hStart;                         // 3
    decltype(&DATA_bRemoveService) bRemove;                         // 4
    decltype(&DATA_eServiceState) eState;                           // 5
    decltype(&DATA_eServiceErrorCode) eErrorCode;                   // 6
    decltype(&MOVIE_SERVICE_eIterateMovies) eIterateMovies;         // 7
    decltype(&MOVIE_SERVICE_eCheckReferenceDbs) eCheckReferenceDbs; // 8
} MOVIE_SERVICE_INTERFACE_STRUCT;

extern const MOVIE_SERVICE_INTERFACE_STRUCT MOVIE_SERVICE;

// ---- library-internal ----

// The service's private area, or null for an invalid handle.
MOVIE_SERVICE_OBJECT* MOVIE_SERVICE_psObject(DATA_SERVICE_OBJECT hService);
void MOVIE_SERVICE_vEventCallback(DATA_MANAGER_STRUCT* psManager, uint32_t un32Event, void* pvData,
                                  void* pvUser);
// The show times of the theatre in the current set (whatever its state), or null.
THEATER_TIMES_OBJECT MOVIE_SERVICE_hCurrentTimes(MOVIE_SERVICE_OBJECT* psService, uint32_t un32Id);

// Result lists (movie_dsrl.cpp), all under the implementation object's lock.
void MOVIE_SERVICE_vListEvent(MOVIE_SERVICE_OBJECT* psService, DSRL_TARGET_ARGS_STRUCT* psArgs);
// Every theatre takes its current show times; the lists of changed theatres go updating. FALSE
// when the walk fails.
BOOLEAN MOVIE_SERVICE_bRefreshTheaters(MOVIE_SERVICE_OBJECT* psService);
// The theatre of the id (when held) forgets its show times, before the set's entry is replaced.
void MOVIE_SERVICE_vDetachTimes(MOVIE_SERVICE_OBJECT* psService, uint32_t un32Id);
// The order of "MovieService:TheaterList": by theatre id.
int16_t MOVIE_SERVICE_n16CompareTheater(void* pvA, void* pvB);
// Every theatre that shows the movie is replaced in its lists by itself.
void MOVIE_SERVICE_vMovieChanged(MOVIE_SERVICE_OBJECT* psService, int16_t n16MovieId);
// Every list not in error goes to state 2 (ready); with bFailedOnly, updating lists go to 4.
void MOVIE_SERVICE_vSetListsReady(MOVIE_SERVICE_OBJECT* psService);
void MOVIE_SERVICE_vFailUpdatingLists(MOVIE_SERVICE_OBJECT* psService);
// Destroys theatres no list holds any more.
void MOVIE_SERVICE_vSweepTheaters(MOVIE_SERVICE_OBJECT* psService);
// Destroys every list descriptor, the descriptor list, and every theatre with the theatre list.
void MOVIE_SERVICE_vFreeLists(MOVIE_SERVICE_OBJECT* psService);
