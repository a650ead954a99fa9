// What the movie service's parts call in each other: the service-side look-ups that the protocol
// and the movie objects use (ratings, movies by id, wanted states), the rating record they share,
// and the MOVIES1 protocol's descriptor and table.
#pragma once

#include <cstdint>

#include "core/kra_string.h"
#include "core/kra_types.h"
#include "data/dsm_service.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"

typedef KRA_OBJECT MOVIE_OBJECT;         // one movie description
typedef KRA_OBJECT THEATER_TIMES_OBJECT; // the show times of one theatre
typedef KRA_OBJECT MOVIES1_OBJECT;       // the protocol object

inline constexpr uint16_t MOVIES_DSI = 610;           // the service's DSI
inline constexpr uint32_t MOVIES_VERSION_WIDTH = 7;   // bits of the reference database's version
inline constexpr int32_t MOVIE_RATING_CODE_NONE = -1; // a rating code that names nothing

inline constexpr uint32_t MOVIE_RATING_SYSTEM_UNKNOWN = 5; // rating system not known
inline constexpr uint32_t MOVIE_RATING_UNKNOWN = 31;       // rating not known

// One rating. In "movies.db" the record is a 20-byte little-endian blob, written field by field
// (MOVIE_RATING_BLOB_*), since this record holds two handles.
typedef struct
{
    uint32_t eSystem;          // rating system
    STRING_OBJECT hSystemText; // the service's text, not owned; may be null
    uint32_t eRating;          // rating
    STRING_OBJECT hRatingText; // the service's text, not owned; may be null
    uint8_t un8SystemCode;     // broadcast system code
    uint8_t un8RatingCode;     // broadcast rating code (255: none)
} MOVIE_RATING_STRUCT;

inline constexpr size_t MOVIE_RATING_BLOB_BYTES = 20;       // one blob record
inline constexpr size_t MOVIE_RATING_BLOB_SYSTEM = 0;       // u32 rating system
inline constexpr size_t MOVIE_RATING_BLOB_RATING = 8;       // u32 rating
inline constexpr size_t MOVIE_RATING_BLOB_SYSTEM_CODE = 16; // u8 system code
inline constexpr size_t MOVIE_RATING_BLOB_RATING_CODE = 17; // u8 rating code

// The rating of a (system code, rating code) pair. FALSE at once for rating code -1 or a null
// record; FALSE also when not found, the handle is invalid or the lock fails, and then the record
// holds MOVIE_RATING_SYSTEM_UNKNOWN, MOVIE_RATING_UNKNOWN and no texts.
BOOLEAN MOVIE_SERVICE_bResolveRating(DATA_SERVICE_OBJECT hService, uint8_t un8SystemCode,
                                     int32_t n32RatingCode, MOVIE_RATING_STRUCT* psRating);

// The first movie of the current set with the MVID, or null (pvImpl: the service's result-list
// implementation area).
MOVIE_OBJECT MOVIE_SERVICE_hFindMovie(void* pvImpl, uint32_t un32MovieId);

// TRUE when the state id is in the state list of some target of some result list of the service.
BOOLEAN MOVIE_SERVICE_bIsStateWanted(DATA_SERVICE_OBJECT hService, uint8_t un8StateId);

// The paths of the reference-database copy in use and of the spare copy, as new STRINGs that the
// caller destroys (both or none), taken under the manager's lock. FALSE when there are none.
BOOLEAN MOVIE_SERVICE_bReferencePaths(DATA_SERVICE_OBJECT hService, STRING_OBJECT* phInUse,
                                      STRING_OBJECT* phSpare);

// Results of eParseHeader.
typedef enum : uint32_t
{
    MOVIES1_UNIT_DESCRIPTION = 0, // description unit, body follows
    MOVIES1_UNIT_TIMES = 1,       // show-time unit
    MOVIES1_UNIT_DELIVERY = 5,    // handed to file delivery: the caller must not free it
    MOVIES1_UNIT_IGNORED = 6,     // ignored (the caller frees it)
    MOVIES1_UNIT_REJECTED = 7     // rejected (the caller frees it)
} MOVIES1_UNIT_ENUM;

// The MOVIES1 protocol's descriptor and table.
typedef struct
{
    uint32_t un32Dsi;          // 610
    uint32_t un32VersionWidth; // 7
    // 0: access-unit buffer bytes: 0xA800 with file delivery, else 0x8000.
    uint32_t (*tBufferSize)(uint8_t bFileDelivery);
    // 1: the protocol object or null.
    MOVIES1_OBJECT(*hCreate)
    (DATA_SERVICE_OBJECT hService, KRA_OBJECT hParent, uint8_t bFileDelivery, uint8_t un8BaselineVersion);
    // 2: checks a unit; a MOVIES1_UNIT_ENUM value and its carousel version.
    uint32_t (*eParseHeader)(MOVIES1_OBJECT hProtocol, OSAL_BUFFER_OBJECT hAu, uint8_t* pun8Version);
    // 3: the next movie of a description unit, or null; *pbMore: more follow.
    MOVIE_OBJECT(*hParseMovie)
    (MOVIES1_OBJECT hProtocol, KRA_OBJECT hParent, OSAL_BUFFER_OBJECT hAu, uint8_t* pbMore);
    // 4: marks the description unit received; *pbComplete: the carousel is whole.
    BOOLEAN (*bDescComplete)(MOVIES1_OBJECT hProtocol, uint8_t* pbComplete);
    // 5: forgets the description carousel.
    BOOLEAN (*bResetDesc)(MOVIES1_OBJECT hProtocol);
    // 6: the show times of the next theatre into *phTimes; its id and whether more follow.
    BOOLEAN(*bParseTheaterTimes)
    (MOVIES1_OBJECT hProtocol, KRA_OBJECT hParent, OSAL_BUFFER_OBJECT hAu, THEATER_TIMES_OBJECT* phTimes,
     uint32_t* pun32TheaterId, uint8_t* pbMore);
    // 7: marks the show-time unit received; *pbComplete: its state's carousel is whole.
    BOOLEAN (*bTimesComplete)(MOVIES1_OBJECT hProtocol, uint8_t* pbComplete);
    // 8: forgets every state's show-time carousel.
    BOOLEAN (*bResetTimes)(MOVIES1_OBJECT hProtocol);
    // 9: frees the object.
    void (*vDestroy)(MOVIES1_OBJECT hProtocol);
} MOVIES_PROTOCOL_INTERFACE_STRUCT;
