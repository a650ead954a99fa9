// Seek services: the listener registers content (an artist or a song title, a traffic and weather
// market, a sports team or league) and is alerted when any channel broadcasts it. Each decoder
// runs up to three of them (artist/title, traffic/weather, sports); each is a content alert list
// with its registered items, kept in "kra.cfg" under the decoder's tag. The application learns of
// an alert through the decoder's notification bit 0x200 and takes it with SEEK_hNextAlert.
//
// An item's handle is the alert list's content (CAL_CONTENT_OBJECT) whose texts and identifier
// the item calls read. Every call locks the decoder; the alerts are made on the decoder's task.
#pragma once

#include <cstdint>

#include "audio/audio_api.h"
#include "audio/audio_seams.h"
#include "audio/monitor/cal.h"
#include "audio/report/report.h"
#include "audio/sports/league.h"
#include "core/kra_cid.h"
#include "core/kra_object.h"
#include "core/kra_string.h"
#include "core/kra_types.h"
#include "osal/osal.h"

// An item: the alert list's content that carries it.
typedef CAL_CONTENT_OBJECT SEEK_REG_ITEM_OBJECT;

// The seek services of a decoder (their number).
typedef uint32_t SEEK_SERVICE_ENUM;
inline constexpr uint32_t SEEK_SERVICE_ARTIST_TITLE = 0;    // "SEEK_SERVICE_ARTIST_TITLE"
inline constexpr uint32_t SEEK_SERVICE_TRAFFIC_WEATHER = 1; // "SEEK_SERVICE_TRAFFIC_WEATHER"
inline constexpr uint32_t SEEK_SERVICE_SPORTS = 2;          // "SEEK_SERVICE_SPORTS"
inline constexpr uint32_t SEEK_SERVICE_INVALID = 3;         // "SEEK_SERVICE_INVALID": any other number
inline constexpr uint32_t SEEK_SERVICES = 3;

// A service's state.
typedef uint32_t SEEK_STATE_ENUM;
inline constexpr uint32_t SEEK_STATE_ENABLED = 0;  // "SEEK_STATE_ENABLED": alerts are passed on
inline constexpr uint32_t SEEK_STATE_DISABLED = 1; // "SEEK_STATE_DISABLED": alerts are dropped
inline constexpr uint32_t SEEK_STATE_INVALID =
    2; // "SEEK_STATE_INVALID": no service, or the stored state was neither

// The kind of an artist/title item.
typedef uint32_t AT_SEEK_ENUM;
inline constexpr uint32_t AT_SEEK_ARTIST = 0;  // "AT_SEEK_ARTIST": alerts on the artist
inline constexpr uint32_t AT_SEEK_TITLE = 1;   // "AT_SEEK_TITLE": alerts on the song
inline constexpr uint32_t AT_SEEK_UNKNOWN = 2; // "AT_SEEK_UNKNOWN": released, or not such an item

// The kind of a sports item.
typedef uint32_t SP_SEEK_ENUM;
inline constexpr uint32_t SP_SEEK_TEAM = 0;    // "SP_SEEK_TEAM": a team within a league
inline constexpr uint32_t SP_SEEK_LEAGUE = 1;  // "SP_SEEK_LEAGUE": a whole league
inline constexpr uint32_t SP_SEEK_UNKNOWN = 2; // "SP_SEEK_UNKNOWN": released, or not such an item

// What a registered-status call reports of a channel's content.
inline constexpr uint32_t SEEK_STATUS_NOT_REGISTERED = 0; // it could be registered
inline constexpr uint32_t SEEK_STATUS_NOT_AVAILABLE = 1;  // the channel has no such content
inline constexpr uint32_t SEEK_STATUS_REGISTERED = 2;     // it is registered

// Results.
inline constexpr KRA_RETURN_CODE_ENUM SEEK_RESULT_SUCCESS = KRA_RETURN_CODE_SUCCESS; // 0
inline constexpr KRA_RETURN_CODE_ENUM SEEK_RESULT_BAD_ARGUMENT =
    KRA_RETURN_CODE_INVALID_INPUT; // 10: a number above 2, no function or output, a bad kind, no channel
inline constexpr KRA_RETURN_CODE_ENUM SEEK_RESULT_INVALID_ITEM =
    KRA_RETURN_CODE_NOT_READY; // 13: the handle is no registered item
inline constexpr KRA_RETURN_CODE_ENUM SEEK_RESULT_REGISTERED =
    KRA_RETURN_CODE_ALREADY_PRESENT; // 19: content with that identifier is registered already
inline constexpr KRA_RETURN_CODE_ENUM SEEK_RESULT_NO_CONTENT =
    static_cast<KRA_RETURN_CODE_ENUM>(20); // 20: the channel has no content of that kind
inline constexpr KRA_RETURN_CODE_ENUM SEEK_RESULT_NOT_AN_ITEM =
    static_cast<KRA_RETURN_CODE_ENUM>(23); // 23: AT_SEEK_eChangeKind on no artist/title item
inline constexpr KRA_RETURN_CODE_ENUM SEEK_RESULT_RUNNING =
    KRA_RETURN_CODE_ALREADY_EXISTS;                                                   // 27: started already
inline constexpr KRA_RETURN_CODE_ENUM SEEK_RESULT_ABSENT = KRA_RETURN_CODE_NOT_FOUND; // 28: not started
inline constexpr KRA_RETURN_CODE_ENUM SEEK_RESULT_ERROR =
    KRA_RETURN_CODE_ERROR; // 41: the decoder cannot be locked, a step failed, a market not listed

// Content flags of every registration: alert at a start, check the channels at once, keep
// monitoring (the alert list adds its ends bit).
inline constexpr uint32_t SEEK_CONTENT_FLAGS =
    CAL_CONTENT_STARTS | CAL_CONTENT_CHECK | CAL_CONTENT_KEEP; // 11

// The decoder notification bit of an alert.
inline constexpr uint32_t SEEK_NOTIFY_BIT = 0x200;

// Category of the artist/title service ("My Seeks", short "Seeks") and of the sports service
// ("My Games", short "Games"): a user category with these flags.
inline constexpr uint32_t AT_SEEK_CATEGORY_FLAGS = 46; // APPEND | NOT_TUNED | TUNED | NEW_ONLY
inline constexpr uint32_t SP_SEEK_CATEGORY_FLAGS = 30; // REPLACE_FIRST | NOT_TUNED | TUNED | NEW_ONLY

// The configuration's names (under the decoder's tag).
inline constexpr const char* SEEK_TAG_SERVICE = "SEEK"; // instance: the service name
inline constexpr const char* SEEK_TAG_STATE = "State";
inline constexpr const char* SEEK_TAG_ITEM = "RegisteredContent"; // no instance: one per item
inline constexpr const char* SEEK_TAG_ENABLED = "Enabled";

// function(decoder, service number, item, argument): TRUE goes on.
typedef BOOLEAN (*SEEK_ITEM_FUNCTION)(DECODER_OBJECT hDecoder, uint32_t eService, SEEK_REG_ITEM_OBJECT hItem,
                                      void* pvArgument);
// function(item, user) with the item locked.
typedef void (*SEEK_ITEM_USE_FUNCTION)(SEEK_REG_ITEM_OBJECT hItem, void* pvUser);

// The texts of the enumerations (the invalid text for any other value).
const char* SEEK_pacServiceName(uint32_t eService);
const char* SEEK_pacStateName(uint32_t eState);
const char* AT_SEEK_pacKindName(uint32_t eKind);
const char* SP_SEEK_pacKindName(uint32_t eKind);

// ---------------------------------------------------------------------------------------------
// The service (the first two arguments: the decoder and the service number)
// ---------------------------------------------------------------------------------------------

// Starts the service: its alert list, its "SEEK" tag with "State" (absent: written enabled; a tag
// that cannot be locked: no configuration), its kind's start (stored items restored), then bit
// 0x200 in the decoder's registered mask. 0; 27 started already; 10 number above 2; the mask
// change's failure as it came; 41 any other failure (a stored state of another text among them).
// What was made goes again on every failure.
KRA_RETURN_CODE_ENUM SEEK_eStart(DECODER_OBJECT hDecoder, uint32_t eService);
// Destroys the service (its items are released; their configuration stays).
void SEEK_vStop(DECODER_OBJECT hDecoder, uint32_t eService);
// The state becomes enabled / disabled, and "State" is written with its text (save requested).
// 0; 10; 28 not started; 41; a configuration write's error.
KRA_RETURN_CODE_ENUM SEEK_eEnable(DECODER_OBJECT hDecoder, uint32_t eService);
KRA_RETURN_CODE_ENUM SEEK_eDisable(DECODER_OBJECT hDecoder, uint32_t eService);
// SEEK_STATE_* (invalid without service or lock).
uint32_t SEEK_eState(DECODER_OBJECT hDecoder, uint32_t eService);
// The alert list's category id; AUDIO_ID_NONE without one.
int16_t SEEK_n16CategoryId(DECODER_OBJECT hDecoder, uint32_t eService);
// Prints the service and its items; the characters printed, -1 without file or service.
int32_t SEEK_n32Print(DECODER_OBJECT hDecoder, uint32_t eService, OSAL_FILE_OBJECT hFile, BOOLEAN bVerbose);
// The number of registered items (0 on failure).
uint32_t SEEK_un32Items(DECODER_OBJECT hDecoder, uint32_t eService);
// Removes every item and every "RegisteredContent" tag of the service, then requests a save.
// 0; 10; 28; 41.
KRA_RETURN_CODE_ENUM SEEK_eRemoveAll(DECODER_OBJECT hDecoder, uint32_t eService);
// Calls the function for each item while it returns TRUE. 0; 10 no function or number above 2;
// 28; 41.
KRA_RETURN_CODE_ENUM SEEK_eIterateItems(DECODER_OBJECT hDecoder, uint32_t eService,
                                        SEEK_ITEM_FUNCTION tnFunction, void* pvArgument);
// The first pending alert of services 0, 1, 2 in turn (it leaves the pending list); null for none.
CAL_ALERT_OBJECT SEEK_hNextAlert(DECODER_OBJECT hDecoder);

typedef struct
{
    KRA_RETURN_CODE_ENUM (*eStart)(DECODER_OBJECT, uint32_t);                                   // 1
    void (*vStop)(DECODER_OBJECT, uint32_t);                                                    // 2
    KRA_RETURN_CODE_ENUM (*eEnable)(DECODER_OBJECT, uint32_t);                                  // 3
    KRA_RETURN_CODE_ENUM (*eDisable)(DECODER_OBJECT, uint32_t);                                 // 4
    uint32_t (*eState)(DECODER_OBJECT, uint32_t);                                               // 5
    int16_t (*n16CategoryId)(DECODER_OBJECT, uint32_t);                                         // 6
    int32_t (*n32Print)(DECODER_OBJECT, uint32_t, OSAL_FILE_OBJECT, BOOLEAN);                   // 7
    uint32_t (*un32Items)(DECODER_OBJECT, uint32_t);                                            // 8
    KRA_RETURN_CODE_ENUM (*eRemoveAll)(DECODER_OBJECT, uint32_t);                               // 9
    KRA_RETURN_CODE_ENUM (*eIterateItems)(DECODER_OBJECT, uint32_t, SEEK_ITEM_FUNCTION, void*); // 10
    CAL_ALERT_OBJECT (*hNextAlert)(DECODER_OBJECT);                                             // 11
} SEEK_INTERFACE_STRUCT;

inline constexpr SEEK_INTERFACE_STRUCT SEEK = {
    SEEK_eStart,   SEEK_vStop,     SEEK_eEnable,    SEEK_eDisable,      SEEK_eState,    SEEK_n16CategoryId,
    SEEK_n32Print, SEEK_un32Items, SEEK_eRemoveAll, SEEK_eIterateItems, SEEK_hNextAlert};
static_assert(sizeof(SEEK_INTERFACE_STRUCT) == 11 * sizeof(void (*)()), "the seek table has 11 slots");

// ---------------------------------------------------------------------------------------------
// Registered items (the handle: the alert list's content)
// ---------------------------------------------------------------------------------------------

// The item's service number; SEEK_SERVICE_INVALID for no item.
uint32_t SEEK_REG_ITEM_eService(SEEK_REG_ITEM_OBJECT hItem);
// Removes the item's "RegisteredContent" tag (save requested) and the item's own registration
// (also outside an item walk). 0; 13 no item; 41; the alert list's error.
KRA_RETURN_CODE_ENUM SEEK_REG_ITEM_eRemove(SEEK_REG_ITEM_OBJECT hItem);
// Enables the item and writes "Enabled" "TRUE" (skipped when the configuration cannot be
// locked); a kind that asks for it then matches the item against the channels at once.
// 0 (also when enabled already); 13 no item; 41 lock failure; a configuration write's error.
KRA_RETURN_CODE_ENUM SEEK_REG_ITEM_eEnable(SEEK_REG_ITEM_OBJECT hItem);
// The same with "FALSE", without the check.
KRA_RETURN_CODE_ENUM SEEK_REG_ITEM_eDisable(SEEK_REG_ITEM_OBJECT hItem);
BOOLEAN SEEK_REG_ITEM_bEnabled(SEEK_REG_ITEM_OBJECT hItem);
// Calls function(item, user) with the item locked. 0; 10 no function or no lock; 13 no item.
KRA_RETURN_CODE_ENUM SEEK_REG_ITEM_eUse(SEEK_REG_ITEM_OBJECT hItem, SEEK_ITEM_USE_FUNCTION tnFunction,
                                        void* pvUser);
// Prints the item; the characters printed, -1 without file or item.
int32_t SEEK_REG_ITEM_n32Print(SEEK_REG_ITEM_OBJECT hItem, OSAL_FILE_OBJECT hFile, BOOLEAN bVerbose);

typedef struct
{
    uint32_t (*eService)(SEEK_REG_ITEM_OBJECT);                                        // 1
    KRA_RETURN_CODE_ENUM (*eRemove)(SEEK_REG_ITEM_OBJECT);                             // 2
    KRA_RETURN_CODE_ENUM (*eEnable)(SEEK_REG_ITEM_OBJECT);                             // 3
    KRA_RETURN_CODE_ENUM (*eDisable)(SEEK_REG_ITEM_OBJECT);                            // 4
    BOOLEAN (*bEnabled)(SEEK_REG_ITEM_OBJECT);                                         // 5
    KRA_RETURN_CODE_ENUM (*eUse)(SEEK_REG_ITEM_OBJECT, SEEK_ITEM_USE_FUNCTION, void*); // 6
    int32_t (*n32Print)(SEEK_REG_ITEM_OBJECT, OSAL_FILE_OBJECT, BOOLEAN);              // 7
} SEEK_REG_ITEM_INTERFACE_STRUCT;

inline constexpr SEEK_REG_ITEM_INTERFACE_STRUCT SEEK_REG_ITEM = {
    SEEK_REG_ITEM_eService, SEEK_REG_ITEM_eRemove, SEEK_REG_ITEM_eEnable, SEEK_REG_ITEM_eDisable,
    SEEK_REG_ITEM_bEnabled, SEEK_REG_ITEM_eUse,    SEEK_REG_ITEM_n32Print};
static_assert(sizeof(SEEK_REG_ITEM_INTERFACE_STRUCT) == 7 * sizeof(void (*)()), "the item table has 7 slots");

// ---------------------------------------------------------------------------------------------
// Artist and title (channel ids of the channel cache; AUDIO_ID_NONE: the tuned channel)
// ---------------------------------------------------------------------------------------------

// SEEK_STATUS_* of the channel's song (title) and artist; either output may be null, not both.
// 0; 10; 28; 41.
KRA_RETURN_CODE_ENUM AT_SEEK_eRegisteredStatus(DECODER_OBJECT hDecoder, int16_t n16ChannelId,
                                               uint32_t* peTitleStatus, uint32_t* peArtistStatus);
// Registers the channel's artist (kind 0) or song (1) as an enabled item, stored and saved.
// 0; 10 other kinds, no output, no channel; 19 registered already; 20 no such identifier;
// 28; 41 a content type of no kind, or a step failed.
KRA_RETURN_CODE_ENUM AT_SEEK_eRegisterChannelContent(DECODER_OBJECT hDecoder, uint32_t eKind,
                                                     int16_t n16ChannelId, SEEK_REG_ITEM_OBJECT* phItem);
// The texts (null for an item of another service).
STRING_OBJECT AT_SEEK_hArtistText(SEEK_REG_ITEM_OBJECT hItem);
STRING_OBJECT AT_SEEK_hTitleText(SEEK_REG_ITEM_OBJECT hItem);
// AT_SEEK_* (unknown for no artist/title item).
uint32_t AT_SEEK_eKind(SEEK_REG_ITEM_OBJECT hItem);
// TRUE for the item's own kind, or when it holds an identifier of the other kind not registered.
BOOLEAN AT_SEEK_bCanChangeKind(SEEK_REG_ITEM_OBJECT hItem, uint32_t eKind);
// Registers a new enabled item of the other kind (stored, saved) and removes this one. 0 also for
// the item's own kind; 23 no artist/title item; 10 no such kind; 20 no identifier of that kind;
// 19 registered already; 41. On failure the item stays as it was.
KRA_RETURN_CODE_ENUM AT_SEEK_eChangeKind(SEEK_REG_ITEM_OBJECT hItem, uint32_t eKind);

typedef struct
{
    KRA_RETURN_CODE_ENUM (*eRegisteredStatus)(DECODER_OBJECT, int16_t, uint32_t*, uint32_t*); // 1
    KRA_RETURN_CODE_ENUM(*eRegisterChannelContent)
    (DECODER_OBJECT, uint32_t, int16_t, SEEK_REG_ITEM_OBJECT*); // 2
} AT_SEEK_INTERFACE_STRUCT;
typedef struct
{
    STRING_OBJECT (*hArtistText)(SEEK_REG_ITEM_OBJECT);                  // 1
    STRING_OBJECT (*hTitleText)(SEEK_REG_ITEM_OBJECT);                   // 2
    uint32_t (*eKind)(SEEK_REG_ITEM_OBJECT);                             // 3
    BOOLEAN (*bCanChangeKind)(SEEK_REG_ITEM_OBJECT, uint32_t);           // 4
    KRA_RETURN_CODE_ENUM (*eChangeKind)(SEEK_REG_ITEM_OBJECT, uint32_t); // 5
} AT_SEEK_ITEM_INTERFACE_STRUCT;
inline constexpr AT_SEEK_INTERFACE_STRUCT AT_SEEK = {AT_SEEK_eRegisteredStatus,
                                                     AT_SEEK_eRegisterChannelContent};
inline constexpr AT_SEEK_ITEM_INTERFACE_STRUCT AT_SEEK_ITEM = {
    AT_SEEK_hArtistText, AT_SEEK_hTitleText, AT_SEEK_eKind, AT_SEEK_bCanChangeKind, AT_SEEK_eChangeKind};

// ---------------------------------------------------------------------------------------------
// Traffic and weather markets
// ---------------------------------------------------------------------------------------------

// SEEK_STATUS_* of the channel's report market. 0; 10 no output or channel; 28; 41.
KRA_RETURN_CODE_ENUM TW_SEEK_eRegisteredStatus(DECODER_OBJECT hDecoder, int16_t n16ChannelId,
                                               uint32_t* peStatus);
// Registers the channel's report market (as TW_SEEK_eRegisterMarket). 20 no report content.
KRA_RETURN_CODE_ENUM TW_SEEK_eRegisterChannelContent(DECODER_OBJECT hDecoder, int16_t n16ChannelId,
                                                     SEEK_REG_ITEM_OBJECT* phItem);
// Registers a listed market as a disabled item with its name and id, stored and saved. 0; 10 no
// identifier or output; 19 registered already; 28; 41 not listed, or a step failed.
KRA_RETURN_CODE_ENUM TW_SEEK_eRegisterMarket(DECODER_OBJECT hDecoder, CID_OBJECT hMarket,
                                             SEEK_REG_ITEM_OBJECT* phItem);
// The market identifier of the item's own registration, its name and id (null for an item of
// another service).
CID_OBJECT TW_SEEK_hMarketCID(SEEK_REG_ITEM_OBJECT hItem);
STRING_OBJECT TW_SEEK_hMarketName(SEEK_REG_ITEM_OBJECT hItem);
STRING_OBJECT TW_SEEK_hMarketId(SEEK_REG_ITEM_OBJECT hItem);

typedef struct
{
    KRA_RETURN_CODE_ENUM (*eRegisteredStatus)(DECODER_OBJECT, int16_t, uint32_t*);                   // 1
    KRA_RETURN_CODE_ENUM (*eRegisterChannelContent)(DECODER_OBJECT, int16_t, SEEK_REG_ITEM_OBJECT*); // 2
    KRA_RETURN_CODE_ENUM (*eRegisterMarket)(DECODER_OBJECT, CID_OBJECT, SEEK_REG_ITEM_OBJECT*);      // 3
} TW_SEEK_INTERFACE_STRUCT;
typedef struct
{
    CID_OBJECT (*hMarketCID)(SEEK_REG_ITEM_OBJECT);     // 1
    STRING_OBJECT (*hMarketName)(SEEK_REG_ITEM_OBJECT); // 2
    STRING_OBJECT (*hMarketId)(SEEK_REG_ITEM_OBJECT);   // 3
} TW_SEEK_ITEM_INTERFACE_STRUCT;
inline constexpr TW_SEEK_INTERFACE_STRUCT TW_SEEK = {
    TW_SEEK_eRegisteredStatus, TW_SEEK_eRegisterChannelContent, TW_SEEK_eRegisterMarket};
inline constexpr TW_SEEK_ITEM_INTERFACE_STRUCT TW_SEEK_ITEM = {TW_SEEK_hMarketCID, TW_SEEK_hMarketName,
                                                               TW_SEEK_hMarketId};

// ---------------------------------------------------------------------------------------------
// Sports teams and leagues
// ---------------------------------------------------------------------------------------------

// SEEK_STATUS_* of the channel's league (kind 1) or its index-th team (kind 0). 0; 10 bad kind,
// no output or channel; 28; 41.
KRA_RETURN_CODE_ENUM SP_SEEK_eRegisteredStatus(DECODER_OBJECT hDecoder, int16_t n16ChannelId,
                                               uint32_t* peStatus, uint32_t eKind, uint8_t un8TeamIndex);
// Registers the channel's index-th team (kind 0, within the content's league) or its league (1).
// 10 other kinds; 20 no sports content, league or such team; else as the registrations below.
KRA_RETURN_CODE_ENUM SP_SEEK_eRegisterChannelContent(DECODER_OBJECT hDecoder, int16_t n16ChannelId,
                                                     uint32_t eKind, SEEK_REG_ITEM_OBJECT* phItem,
                                                     uint8_t un8TeamIndex);
// An enabled team item under the league-and-team identifier, with the team's name and
// abbreviation; a league item under the league's identifier. Stored and saved. 0; 10 no league,
// team or output; 19 registered already; 28; 41.
KRA_RETURN_CODE_ENUM SP_SEEK_eRegisterTeam(DECODER_OBJECT hDecoder, CID_OBJECT hLeague, TEAM_OBJECT hTeam,
                                           SEEK_REG_ITEM_OBJECT* phItem);
KRA_RETURN_CODE_ENUM SP_SEEK_eRegisterLeague(DECODER_OBJECT hDecoder, LEAGUE_OBJECT hLeague,
                                             SEEK_REG_ITEM_OBJECT* phItem);
// The texts, the league and team identifiers (the item's own copies; null for a league's team,
// or an item of another service) and the kind (unknown for no sports item).
STRING_OBJECT SP_SEEK_hName(SEEK_REG_ITEM_OBJECT hItem);
STRING_OBJECT SP_SEEK_hAbbrev(SEEK_REG_ITEM_OBJECT hItem);
CID_OBJECT SP_SEEK_hLeagueCID(SEEK_REG_ITEM_OBJECT hItem);
CID_OBJECT SP_SEEK_hTeamCID(SEEK_REG_ITEM_OBJECT hItem);
uint32_t SP_SEEK_eKind(SEEK_REG_ITEM_OBJECT hItem);

typedef struct
{
    KRA_RETURN_CODE_ENUM (*eRegisteredStatus)(DECODER_OBJECT, int16_t, uint32_t*, uint32_t, uint8_t); // 1
    KRA_RETURN_CODE_ENUM(*eRegisterChannelContent)
    (DECODER_OBJECT, int16_t, uint32_t, SEEK_REG_ITEM_OBJECT*, uint8_t); // 2
    KRA_RETURN_CODE_ENUM(*eRegisterTeam)
    (DECODER_OBJECT, CID_OBJECT, TEAM_OBJECT, SEEK_REG_ITEM_OBJECT*);                              // 3
    KRA_RETURN_CODE_ENUM (*eRegisterLeague)(DECODER_OBJECT, LEAGUE_OBJECT, SEEK_REG_ITEM_OBJECT*); // 4
} SP_SEEK_INTERFACE_STRUCT;
typedef struct
{
    STRING_OBJECT (*hName)(SEEK_REG_ITEM_OBJECT);   // 1
    STRING_OBJECT (*hAbbrev)(SEEK_REG_ITEM_OBJECT); // 2
    CID_OBJECT (*hLeagueCID)(SEEK_REG_ITEM_OBJECT); // 3
    CID_OBJECT (*hTeamCID)(SEEK_REG_ITEM_OBJECT);   // 4
    uint32_t (*eKind)(SEEK_REG_ITEM_OBJECT);        // 5
} SP_SEEK_ITEM_INTERFACE_STRUCT;
inline constexpr SP_SEEK_INTERFACE_STRUCT SP_SEEK = {SP_SEEK_eRegisteredStatus,
                                                     SP_SEEK_eRegisterChannelContent, SP_SEEK_eRegisterTeam,
                                                     SP_SEEK_eRegisterLeague};
inline constexpr SP_SEEK_ITEM_INTERFACE_STRUCT SP_SEEK_ITEM = {
    SP_SEEK_hName, SP_SEEK_hAbbrev, SP_SEEK_hLeagueCID, SP_SEEK_hTeamCID, SP_SEEK_eKind};

// Library start: the decoder's teardown destroys its seek services through the audio seams.
void SEEK_vFillAudioSeams(AUDIO_SEAMS_STRUCT* psSeams);
