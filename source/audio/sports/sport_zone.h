// Sport zones: per decoder, one virtual category per league the application asks for ("My NFL
// Zone"), kept filled by a content alert list that watches the league's identifier on every
// channel, so the category always names the channel where that league is on air. The decoder
// holds the handle of its zone list ("SPORT_ZONE:<decoder name>"); zones and the list are
// children of the decoder and are guarded by its lock.
#pragma once

#include <cstdint>

#include "audio/audio_api.h"
#include "audio/audio_seams.h"
#include "audio/sports/league.h"
#include "core/kra_types.h"

// A decoder's zone list and one zone ("SPORT_ZONE:Obj:%u"); null for none.
typedef KRA_OBJECT SPORT_ZONE_LIST_OBJECT;
typedef KRA_OBJECT SPORT_ZONE_OBJECT;

// Results.
inline constexpr KRA_RETURN_CODE_ENUM SPORT_ZONE_RESULT_SUCCESS = KRA_RETURN_CODE_SUCCESS; // 0
inline constexpr KRA_RETURN_CODE_ENUM SPORT_ZONE_RESULT_EXISTS =
    KRA_RETURN_CODE_ALREADY_EXISTS;                                                    // 27: started already
inline constexpr KRA_RETURN_CODE_ENUM SPORT_ZONE_RESULT_ERROR = KRA_RETURN_CODE_ERROR; // 41: see each call

// Category flags of a zone's alert list: the category holds the one channel last found carrying
// the league, tuned or not, and is never filled twice with the same channel.
inline constexpr uint32_t SPORT_ZONE_CATEGORY_FLAGS = 30;
// Content flags the league's identifier is registered with: starts and ends, a check of every
// channel at once, and monitoring that goes on after the first start.
inline constexpr uint32_t SPORT_ZONE_CONTENT_FLAGS = 15;

// function(zone, argument) under the decoder's lock; FALSE stops the walk. It may remove the zone
// it is given (SPORT_ZONE_vRemove), no other.
typedef BOOLEAN (*SPORT_ZONE_ITERATE_FUNCTION)(SPORT_ZONE_OBJECT hZone, void* pvArgument);

// Makes the decoder's zone list and hands it to the decoder. 0; 27 the decoder has one already;
// 41 not a decoder, its lock or a make failed (nothing is left).
KRA_RETURN_CODE_ENUM SPORT_ZONE_eStart(DECODER_OBJECT hDecoder);
// Destroys every zone (each alert list with its category), the list and the list object, and
// clears the decoder's handle. Nothing happens without a list.
void SPORT_ZONE_vStop(DECODER_OBJECT hDecoder);
// Calls the function for each zone in the order added while it answers TRUE. 0 (also for no zone
// or a stopped walk); 41 no list, a failed lock, a null function.
KRA_RETURN_CODE_ENUM SPORT_ZONE_eIterate(DECODER_OBJECT hDecoder, SPORT_ZONE_ITERATE_FUNCTION tnFunction,
                                         void* pvArgument);
// The decoder's zone of the league (its identifier equal to the league's), made when missing.
// Null: no list, a null league, a league without abbreviation, or a step that failed (whatever it
// made is removed again).
SPORT_ZONE_OBJECT SPORT_ZONE_hAdd(DECODER_OBJECT hDecoder, LEAGUE_OBJECT hLeague);
// Takes the zone out of its decoder's list and destroys it with its alert list and category. A
// handle that is no zone is ignored.
void SPORT_ZONE_vRemove(SPORT_ZONE_OBJECT hZone);
// The id of the zone's category; AUDIO_ID_NONE for a handle that is no zone or cannot be locked.
int16_t SPORT_ZONE_n16CategoryId(SPORT_ZONE_OBJECT hZone);
// The zone's league; null for a handle that is no zone or cannot be locked.
LEAGUE_OBJECT SPORT_ZONE_hLeague(SPORT_ZONE_OBJECT hZone);

// The decoder's teardown of its zone list: as SPORT_ZONE_vStop for the list's decoder. A handle
// that is no zone list is ignored.
void SPORT_ZONE_vDestroy(SPORT_ZONE_LIST_OBJECT hZoneList);

// The SPORT_ZONE interface, in slot order.
typedef struct
{
    KRA_RETURN_CODE_ENUM (*eStart)(DECODER_OBJECT hDecoder); // 0
    void (*vStop)(DECODER_OBJECT hDecoder);                  // 1
    KRA_RETURN_CODE_ENUM(*eIterate)
    (DECODER_OBJECT hDecoder, SPORT_ZONE_ITERATE_FUNCTION tnFunction, void* pvArgument); // 2
    SPORT_ZONE_OBJECT (*hAdd)(DECODER_OBJECT hDecoder, LEAGUE_OBJECT hLeague);           // 3
    void (*vRemove)(SPORT_ZONE_OBJECT hZone);                                            // 4
    int16_t (*n16CategoryId)(SPORT_ZONE_OBJECT hZone);                                   // 5
    LEAGUE_OBJECT (*hLeague)(SPORT_ZONE_OBJECT hZone);                                   // 6
} SPORT_ZONE_INTERFACE_STRUCT;

static_assert(sizeof(SPORT_ZONE_INTERFACE_STRUCT) == 7 * sizeof(void (*)()), "the zone table has 7 slots");

extern const SPORT_ZONE_INTERFACE_STRUCT SPORT_ZONE;

// The decoder's teardown of its zone list (library start).
void SPORT_ZONE_vFillAudioSeams(AUDIO_SEAMS_STRUCT* psSeams);
