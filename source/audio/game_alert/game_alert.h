// Game alert: an application names favourite teams; the module then reports the games those
// teams play (on which channel, in which state) and announces short flash events that the
// listener may jump to and that end by themselves. Per decoder there is at most one game alert.
// The application's calls post requests (decoder event 49) and the module's indications arrive
// through the radio glue, so every change of the service's lists runs on the decoder's task. The
// favourites are kept under the decoder's configuration tag ("GAME_ALERT" > "FavoriteTeams" >
// "Team" > "league_id", "team_id") and restored at the next start.
#pragma once

#include <cstdint>

#include "audio/audio_api.h"
#include "audio/audio_seams.h"
#include "core/kra_cid.h"
#include "core/kra_types.h"

// =============================================================================================
// Records and constants
// =============================================================================================

// A game the module reports for a favourite team (its identifiers are the service's).
typedef struct
{
    uint16_t un16ChannelId;   // channel id as the module reports it
    CID_OBJECT hSecondLeague; // second team's league
    CID_OBJECT hSecondTeam;   // second team
    CID_OBJECT hFirstLeague;  // first team's league
    CID_OBJECT hFirstTeam;    // first team
    uint16_t un16State;       // game state (0..3 known)
} GAME_ALERT_GAME_STRUCT;

// What the radio glue builds from the module's game and flash event reports,
// GAME_ALERT_GAME_REPORT_STRUCT and GAME_ALERT_EVENT_REPORT_STRUCT, is declared with the seam
// that carries it (audio_seams.h).

// Reasons of the game callback.
inline constexpr uint32_t GAME_ALERT_GAME_CHANGED = 0; // a game was added or changed
inline constexpr uint32_t GAME_ALERT_GAME_REMOVED = 1; // a game was removed

// Called on the decoder's task for each game change.
typedef void (*GAME_ALERT_GAME_CALLBACK)(DECODER_OBJECT hDecoder, uint32_t un32Reason,
                                         const GAME_ALERT_GAME_STRUCT* psGame, void* pvArgument);
// Called on the decoder's task for each flash event (data null: a new event).
typedef void (*GAME_ALERT_EVENT_CALLBACK)(DECODER_OBJECT hDecoder, uint16_t un16ChannelId,
                                          uint32_t un32EventId, const void* pvData, void* pvArgument);
// Walk functions: TRUE goes on.
typedef BOOLEAN (*GAME_ALERT_TEAM_FUNCTION)(CID_OBJECT hLeague, CID_OBJECT hTeam, void* pvArgument);
typedef BOOLEAN (*GAME_ALERT_GAME_FUNCTION)(const GAME_ALERT_GAME_STRUCT* psGame, void* pvArgument);
typedef BOOLEAN (*GAME_ALERT_EVENT_FUNCTION)(uint16_t un16ChannelId, uint32_t un32EventId, void* pvArgument);

// Configuration tags under the decoder's.
inline constexpr const char* GAME_ALERT_TAG = "GAME_ALERT";
inline constexpr const char* GAME_ALERT_TAG_FAVORITES = "FavoriteTeams";
inline constexpr const char* GAME_ALERT_TAG_TEAM = "Team";
inline constexpr const char* GAME_ALERT_TAG_LEAGUE_ID = "league_id";
inline constexpr const char* GAME_ALERT_TAG_TEAM_ID = "team_id";

// Limits.
inline constexpr uint32_t GAME_ALERT_MAX_FAVORITES = 128;       // favourites the module takes
inline constexpr uint32_t GAME_ALERT_EVENT_TIMEOUT_MS = 300000; // a flash event ends by itself
inline constexpr uint32_t GAME_ALERT_MIN_PROTOCOL = 0x30000;    // older modules have no game alert
inline constexpr uint8_t GAME_ALERT_VERSION_BYTE = 3;           // version single byte: channel limit
inline constexpr uint8_t GAME_ALERT_RANK_NONE = 255;      // neither team a favourite, or an unknown state
inline constexpr uint16_t GAME_ALERT_NO_SERVICE = 0x7fff; // service id of a channel not in the cache

// Requests of decoder event 49 (field un32Request of DECODER_GAME_ALERT_PAYLOAD).
inline constexpr uint32_t GAME_ALERT_REQUEST_START = 0;      // restore the favourites
inline constexpr uint32_t GAME_ALERT_REQUEST_ADD = 1;        // words: team id, league id
inline constexpr uint32_t GAME_ALERT_REQUEST_REMOVE = 2;     // words: team id, league id
inline constexpr uint32_t GAME_ALERT_REQUEST_REMOVE_ALL = 3; // no words
inline constexpr uint32_t GAME_ALERT_REQUEST_CHANNELS = 4;   // word: the ticket of a copied channel list
inline constexpr uint32_t GAME_ALERT_REQUEST_PLAY = 5;       // word: event id
inline constexpr uint32_t GAME_ALERT_REQUEST_TIMER = 6;      // the event timer expired
inline constexpr uint32_t GAME_ALERT_REQUEST_ABORT = 7;      // no words
inline constexpr uint32_t GAME_ALERT_REQUEST_STOP = 8;       // no words

// The rank of a game state with which of its teams are favourites (smaller is better);
// GAME_ALERT_RANK_NONE for neither or a state above 3 (never looked up).
uint8_t GAME_ALERT_un8Rank(uint16_t un16State, bool bFirstFavorite, bool bSecondFavorite);

// =============================================================================================
// The GAME_ALERT table (first argument the decoder)
// =============================================================================================

typedef struct
{
    KRA_RETURN_CODE_ENUM (*eStart)
    (DECODER_OBJECT hDecoder, uint32_t* pun32ChannelLimit, GAME_ALERT_GAME_CALLBACK tnCallback,
     void* pvArgument);                                                                                 // 0
    KRA_RETURN_CODE_ENUM (*eStop)(DECODER_OBJECT hDecoder);                                             // 1
    KRA_RETURN_CODE_ENUM (*eAddTeam)(DECODER_OBJECT hDecoder, CID_OBJECT hLeague, CID_OBJECT hTeam);    // 2
    KRA_RETURN_CODE_ENUM (*eRemoveTeam)(DECODER_OBJECT hDecoder, CID_OBJECT hLeague, CID_OBJECT hTeam); // 3
    KRA_RETURN_CODE_ENUM (*eRemoveAllTeams)(DECODER_OBJECT hDecoder);                                   // 4
    KRA_RETURN_CODE_ENUM (*eIterateTeams)
    (DECODER_OBJECT hDecoder, GAME_ALERT_TEAM_FUNCTION tnFunction,
     void* pvArgument); // 5
    KRA_RETURN_CODE_ENUM (*eIterateGames)
    (DECODER_OBJECT hDecoder, GAME_ALERT_GAME_FUNCTION tnFunction,
     void* pvArgument); // 6
    KRA_RETURN_CODE_ENUM (*eSetChannels)
    (DECODER_OBJECT hDecoder, const int16_t* pan16ChannelIds, uint16_t un16Count,
     GAME_ALERT_EVENT_CALLBACK tnCallback,
     void* pvArgument); // 7
    KRA_RETURN_CODE_ENUM (*eIterateEvents)
    (DECODER_OBJECT hDecoder, GAME_ALERT_EVENT_FUNCTION tnFunction,
     void* pvArgument);                                                              // 8
    KRA_RETURN_CODE_ENUM (*ePlayEvent)(DECODER_OBJECT hDecoder, int32_t n32EventId); // 9
    KRA_RETURN_CODE_ENUM (*eAbortEvent)(DECODER_OBJECT hDecoder);                    // 10
    int32_t (*n32CurrentEvent)(DECODER_OBJECT hDecoder);                             // 11
} GAME_ALERT_INTERFACE_STRUCT;

extern const GAME_ALERT_INTERFACE_STRUCT GAME_ALERT;

// Starts the service; request 0 then restores the favourites. The channel limit (version single
// byte 3) is written to *pun32ChannelLimit (may be null) as soon as it is known.
// 0: started. 10: no callback, or the decoder cannot be locked. 12: no version data, a channel
// limit of 0, no decoder services or a protocol below 0x30000. 27: started already. 9: the object
// cannot be made. 41: its timer, tag or registration failed, or request 0 could not be posted.
KRA_RETURN_CODE_ENUM GAME_ALERT_eStart(DECODER_OBJECT hDecoder, uint32_t* pun32ChannelLimit,
                                       GAME_ALERT_GAME_CALLBACK tnCallback, void* pvArgument);
// Posts the stop (request 8). 0 posted, 41 not.
KRA_RETURN_CODE_ENUM GAME_ALERT_eStop(DECODER_OBJECT hDecoder);
// Names a favourite: both sports identifiers, the league listed and the team listed in it (not
// placeholders), and the team eligible for the league's game alert. 0 posted; 10 otherwise; 41
// when the post fails.
KRA_RETURN_CODE_ENUM GAME_ALERT_eAddTeam(DECODER_OBJECT hDecoder, CID_OBJECT hLeague, CID_OBJECT hTeam);
// Removes a favourite (both sports identifiers with a value; else 10). 0 posted, 41 not.
KRA_RETURN_CODE_ENUM GAME_ALERT_eRemoveTeam(DECODER_OBJECT hDecoder, CID_OBJECT hLeague, CID_OBJECT hTeam);
// Removes every favourite. 0 posted, 41 not.
KRA_RETURN_CODE_ENUM GAME_ALERT_eRemoveAllTeams(DECODER_OBJECT hDecoder);
// Walks, under the decoder's lock on the caller's task, the favourites / games / flash events
// while the function answers TRUE. 0 walked; 10 without function; 28 without the service; 41
// when the decoder cannot be locked.
KRA_RETURN_CODE_ENUM GAME_ALERT_eIterateTeams(DECODER_OBJECT hDecoder, GAME_ALERT_TEAM_FUNCTION tnFunction,
                                              void* pvArgument);
KRA_RETURN_CODE_ENUM GAME_ALERT_eIterateGames(DECODER_OBJECT hDecoder, GAME_ALERT_GAME_FUNCTION tnFunction,
                                              void* pvArgument);
KRA_RETURN_CODE_ENUM GAME_ALERT_eIterateEvents(DECODER_OBJECT hDecoder, GAME_ALERT_EVENT_FUNCTION tnFunction,
                                               void* pvArgument);
// The channels whose flash events the module announces (at most the channel limit of them; a
// count of 0 clears the list) with the event callback. 0 posted; 10 for a count without ids or
// callback; 28 without the service; 41 when the copy or the post fails.
KRA_RETURN_CODE_ENUM GAME_ALERT_eSetChannels(DECODER_OBJECT hDecoder, const int16_t* pan16ChannelIds,
                                             uint16_t un16Count, GAME_ALERT_EVENT_CALLBACK tnCallback,
                                             void* pvArgument);
// Plays a listed flash event (10 for -1) / aborts the one being played. 0 posted, 41 not.
KRA_RETURN_CODE_ENUM GAME_ALERT_ePlayEvent(DECODER_OBJECT hDecoder, int32_t n32EventId);
KRA_RETURN_CODE_ENUM GAME_ALERT_eAbortEvent(DECODER_OBJECT hDecoder);
// The flash event being played; -1 for none or without the service.
int32_t GAME_ALERT_n32CurrentEvent(DECODER_OBJECT hDecoder);

// =============================================================================================
// The decoder's and the radio glue's calls (on the decoder's task)
// =============================================================================================

// Runs a request of event 49 for the decoder's object.
BOOLEAN GAME_ALERT_bHandleRequest(KRA_OBJECT hGameAlert, const void* pvRequest);
// A game report of the module; TRUE without the service. FALSE when the report cannot be taken.
BOOLEAN GAME_ALERT_bGameIndication(DECODER_OBJECT hDecoder, const GAME_ALERT_GAME_REPORT_STRUCT* psReport);
// A flash event report; TRUE without the service. FALSE for a new event listed already or a
// failed list operation.
BOOLEAN GAME_ALERT_bEventIndication(DECODER_OBJECT hDecoder, const GAME_ALERT_EVENT_REPORT_STRUCT* psReport);
// The flash event the module plays (-1: none); a real one starts the event timer.
void GAME_ALERT_vSetCurrentEvent(DECODER_OBJECT hDecoder, int32_t n32EventId);
// The decoder's teardown frees its object: the timer is stopped and deleted first.
void GAME_ALERT_vDestroy(KRA_OBJECT hGameAlert);

// How long a flash event plays before it ends by itself (0: the standard 300000 ms).
void GAME_ALERT_vSetEventTimeout(uint32_t un32Ms);

// The service's slots of the audio seams.
void GAME_ALERT_vFillAudioSeams(AUDIO_SEAMS_STRUCT* psSeams);
