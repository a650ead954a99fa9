// Sports content: the content type of a channel carrying a sports broadcast. Its service keeps
// the list of known sports in "SPORTS:Ctrl", whose lock the league and team services share, and
// gives a sports description its area (sport, league, the teams of the event, event state). Every
// identifier the area holds goes through the decoder's content monitor, so that a client watching
// a sport, a league or one team in one league learns where it is on air. This file also holds
// the fill functions that library start uses to join the sports services to content descriptions,
// global metadata, the radio's identifier types and the first half of the audio services.
#pragma once

#include <cstdint>

#include "audio/audio_seams.h"
#include "audio/sports/league.h"
#include "core/kra_cdo.h"
#include "link/gmd.h"
#include "link/module_cid.h"

// A sport: its code (the value of its sports identifier), short name and name.
typedef struct
{
    uint32_t un32Code;        // sport code; SPORTS_CODE_UNKNOWN for an unknown sport
    const char* pacShortName; // "FB", "H", ...; "?" for an unknown sport
    const char* pacName;      // "Football", ...; "Unknown" for an unknown sport
} SPORT_DESCRIPTOR_STRUCT;

inline constexpr uint32_t SPORTS_CODE_UNKNOWN = LEAGUE_SPORT_UNKNOWN; // a sport not listed
inline constexpr uint32_t SPORTS_CODE_AUTO_RACING = 0x6000000;        // teams are race entries
inline constexpr uint32_t SPORTS_EVENT_STATE_DEFAULT = 3;             // no event state reported
inline constexpr uint32_t SPORTS_EVENT_STATE_DETAILED = 1;            // the state with a detail byte

// The descriptor of a sport first seen in module data.
extern const SPORT_DESCRIPTOR_STRUCT SPORTS_UNKNOWN_DESCRIPTOR;

// The teams of a sports event (created with the first team).
typedef struct SPORTS_TEAM_LIST_STRUCT* SPORTS_TEAM_LIST_OBJECT;

// The type area of a sports description (default {0, 0, 0, 0, 3, 0}); the description's lock
// guards it.
typedef struct
{
    CID_OBJECT hSport;                      // sports identifier, shared with its sports-list entry
    const SPORT_DESCRIPTOR_STRUCT* psSport; // the sport; null while it is unknown
    LEAGUE_OBJECT hLeague;                  // the league or null
    SPORTS_TEAM_LIST_OBJECT hTeams;         // the event's teams in the order added, or null
    uint32_t un32EventState;                // event state (SPORTS_EVENT_STATE_DEFAULT)
    uint8_t un8EventDetail;                 // meaningful when the state is SPORTS_EVENT_STATE_DETAILED
} SPORTS_CONTENT_STRUCT;

static_assert(sizeof(SPORTS_CONTENT_STRUCT) <= CDO_TYPE_AREA_SIZE, "sports area must fit");

// Called by SPORTS_bIterateSports for each known sport; FALSE stops the walk.
typedef BOOLEAN (*SPORTS_ITERATE_FUNCTION)(const char* pacShortName, const char* pacName, uint32_t un32Code,
                                           CID_OBJECT hSport, void* pvArgument);

// Starts the control object, then leagues, then teams. FALSE when one fails (nothing is left) or
// the service runs already (nothing changes).
BOOLEAN SPORTS_bInitialize(void);
// Stops teams, then leagues, then the control object with the sports list.
void SPORTS_vUninitialize(void);

// ---- the SPORTS interface: each takes a description; another type gives the neutral value ----

// The sport code; SPORTS_CODE_UNKNOWN when unknown.
uint32_t SPORTS_un32Sport(CDO_OBJECT hCdo);
// The sports identifier when the sport is known, else null.
CID_OBJECT SPORTS_hSportCID(CDO_OBJECT hCdo);
// The league or null.
LEAGUE_OBJECT SPORTS_hLeague(CDO_OBJECT hCdo);
// The number of listed teams; 0 without a list.
uint8_t SPORTS_un8NumTeams(CDO_OBJECT hCdo);
// The team at the position (from 0) or null.
TEAM_OBJECT SPORTS_hTeam(CDO_OBJECT hCdo, uint8_t un8Index);
// As the two above, but 0 and null unless the sport is auto racing.
uint8_t SPORTS_un8NumAutoRacingTeams(CDO_OBJECT hCdo);
TEAM_OBJECT SPORTS_hAutoRacingTeam(CDO_OBJECT hCdo, uint8_t un8Index);
// The event state (SPORTS_EVENT_STATE_DEFAULT for no area); when it is the detailed state and
// pun8Detail is given, the detail byte is stored there.
uint32_t SPORTS_eEventState(CDO_OBJECT hCdo, uint8_t* pun8Detail);
// Under the sports lock, calls the function for the known sports in list order (by name) while
// it answers TRUE; the unknown sports listed after them are not visited. TRUE when the walk ran;
// FALSE for an empty list, a null function or a failed lock.
BOOLEAN SPORTS_bIterateSports(SPORTS_ITERATE_FUNCTION bFunction, void* pvArgument);

// The SPORTS interface, in slot order.
typedef struct
{
    uint32_t (*un32Sport)(CDO_OBJECT hCdo);                                         // 0
    CID_OBJECT (*hSportCID)(CDO_OBJECT hCdo);                                       // 1
    LEAGUE_OBJECT (*hLeague)(CDO_OBJECT hCdo);                                      // 2
    uint8_t (*un8NumTeams)(CDO_OBJECT hCdo);                                        // 3
    TEAM_OBJECT (*hTeam)(CDO_OBJECT hCdo, uint8_t un8Index);                        // 4
    uint8_t (*un8NumAutoRacingTeams)(CDO_OBJECT hCdo);                              // 5
    TEAM_OBJECT (*hAutoRacingTeam)(CDO_OBJECT hCdo, uint8_t un8Index);              // 6
    uint32_t (*eEventState)(CDO_OBJECT hCdo, uint8_t* pun8Detail);                  // 7
    BOOLEAN (*bIterateSports)(SPORTS_ITERATE_FUNCTION bFunction, void* pvArgument); // 8
} SPORTS_INTERFACE_STRUCT;

extern const SPORTS_INTERFACE_STRUCT SPORTS;

// ---- setters of the sports identifier type's description update ----

// Lists a sport (bCopy TRUE: the entry holds a copy of the descriptor, else it refers to it,
// which must then outlive the list). The identifier is taken over whatever the result: a failure
// or an equal entry listed already releases it (FALSE).
BOOLEAN SPORTS_bAddSport(CID_OBJECT hSport, const SPORT_DESCRIPTOR_STRUCT* psDescriptor, BOOLEAN bCopy);
// The description's sport becomes the listed one equal to hSport; a sport not listed is listed as
// unknown, and the league and teams of the former sport end. TRUE when the sport changed.
BOOLEAN SPORTS_bSetSport(CDO_OBJECT hCdo, CID_OBJECT hSport);
// The league of the id (found or made as a placeholder); none for a null identifier or a letter
// that is a space. A change ends the teams' matches and empties the team list. TRUE when changed.
BOOLEAN SPORTS_bSetLeague(CDO_OBJECT hCdo, CID_OBJECT hLeague, char cLetter);
// Appends the team of the id in the description's league (found or made as a placeholder) and
// puts its league-team identifier into the content monitor. FALSE without a league, for a team
// listed already or on any failure.
BOOLEAN SPORTS_bAddTeam(CDO_OBJECT hCdo, CID_OBJECT hTeam);
// Ends the matches of exactly the league-team identifiers this description put into the monitor
// and empties the list; TRUE when teams were listed.
BOOLEAN SPORTS_bClearTeams(CDO_OBJECT hCdo);
// Store the event state and detail byte; TRUE when the value changed, FALSE also without area.
BOOLEAN SPORTS_bSetEventState(CDO_OBJECT hCdo, uint32_t un32State);
BOOLEAN SPORTS_bSetEventDetail(CDO_OBJECT hCdo, uint8_t un8Detail);

// ---- joins made at library start ----

// The hooks and the default area of the SPORTS row (start and stop with content descriptions).
void SPORTS_vFillCdoServices(CDO_SERVICES_STRUCT* psServices);
// League and team records from global metadata: table versions, commits, creations.
void LEAGUE_vFillGmdServices(GMD_SERVICES_STRUCT* psServices);
// The sports identifier type's init (sports list, then leagues and teams loaded) and its
// description update (the setters above).
void LEAGUE_vFillContentServices(VQR_CONTENT_SERVICES_STRUCT* psServices);
// The decoder registration of the league walks.
void LEAGUE_vFillAudioSeams(AUDIO_SEAMS_STRUCT* psSeams);
