// The module's own content-identifier types: CID_VQR_ID (type 2, the content-type identifiers of
// music, report and sports descriptions), CID_VQR_MARKET_ID (type 5, report markets, with the 22
// built-in markets) and CID_VQR_SPORTS_ID (type 6, sports, leagues and teams, with the 7 built-in
// sports). Each type record puts an initialisation, an un-initialisation and, for types 5 and 6, a
// content update in front of the integer value operations of the content-identifier module; the
// library's start registers them with CID_bRegisterType.
//
// The content descriptions, the report market list, the sports content and the leagues, and the
// content monitor are reached through VQR_CONTENT_SERVICES_STRUCT, which they register once. A
// missing slot makes the step that needs it fail.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_cid.h"
#include "core/kra_types.h"
#include "osal/osal.h"

// =============================================================================================
// Constants
// =============================================================================================

// Content-type codes, the values of the three type-2 identifiers.
inline constexpr char VQR_CONTENT_MUSIC = '$';
inline constexpr char VQR_CONTENT_REPORT = '*';
inline constexpr char VQR_CONTENT_SPORTS = '@';

inline constexpr size_t VQR_MARKETS_BUILT_IN = 22;             // built-in markets
inline constexpr size_t VQR_SPORTS_BUILT_IN = 7;               // built-in sports
inline constexpr uint32_t VQR_SPORT_CODE_SHIFT = 24;           // the sport id sits in the top byte
inline constexpr size_t VQR_LEAGUE_LETTERS = 7;                // letters of league keys 0-6
inline constexpr char VQR_LEAGUE_LETTER_OTHER = ' ';           // the letter of other keys
inline constexpr uint32_t VQR_SPORTS_EVENT_STATE_DETAILED = 1; // the state that carries a detail
inline constexpr size_t VQR_SPORTS_TEAMS = 2;                  // teams of a sports description
inline constexpr const char* VQR_DISCOVERED_MARKETS_LIST = "VQR_ID:DiscoveredMarketsList";

// A built-in market or sport.
typedef struct
{
    uint32_t un32Id;             // market id, or sport code (id << 24)
    const char* pacAbbreviation; // abbreviation
    const char* pacName;         // name
} VQR_BUILT_IN_STRUCT;

// The built-in markets and sports, in registration order.
extern const VQR_BUILT_IN_STRUCT VQR_MARKETS[VQR_MARKETS_BUILT_IN];
extern const VQR_BUILT_IN_STRUCT VQR_SPORTS[VQR_SPORTS_BUILT_IN];

// Module data of a report description: the market and its flag.
typedef struct
{
    uint32_t un32MarketId; // market id
    uint8_t un8Flag;       // handed to the description with the market
} VQR_MARKET_CONTENT_STRUCT;

// Module data of a sports description.
typedef struct
{
    uint8_t un8LeagueKey;    // league key
    uint16_t un16FirstTeam;  // first team id (0: none)
    uint16_t un16SecondTeam; // second team id (0: none)
    uint32_t un32EventState; // event state
    uint8_t un8EventDetail;  // event detail (used when the state is 1)
    uint8_t un8LeagueFound;  // out: 1 when a league of the key was found
} VQR_SPORTS_CONTENT_STRUCT;

// =============================================================================================
// Services of the content modules
// =============================================================================================

typedef struct
{
    // Content descriptions: set the identifier of a content-type code; the code of a
    // description ('$', '*', '@' ...; 0 for none); whether it holds type data; its CID pool.
    void (*vCdoSetTypeId)(char cType, CID_OBJECT hId);
    char (*cCdoType)(void* pvCdo);
    BOOLEAN (*bCdoHasTypeData)(void* pvCdo);
    CID_POOL_OBJECT (*hCdoCidPool)(void* pvCdo);
    // Report markets: add a market (takes the identifier over whatever its result; copy flag 0:
    // the texts are constant), the market-identifier creator, a report description's market.
    BOOLEAN(*bReportAddMarket)
    (CID_OBJECT hMarket, const char* pacAbbreviation, const char* pacName, BOOLEAN bCopy);
    void (*vReportSetCidCreator)(CID_OBJECT (*hCreator)(uint32_t un32Id));
    BOOLEAN (*bReportSetMarket)(void* pvCdo, CID_OBJECT hMarket, uint8_t un8Flag);
    // Sports: list a sport (takes the identifier over whatever its result); load the leagues of
    // the identifier type from the sports database; the sport code of the league with a key
    // (FALSE when none).
    BOOLEAN (*bSportsAddSport)(CID_OBJECT hSport, const char* pacAbbreviation, const char* pacName);
    BOOLEAN (*bLeagueLoad)(uint32_t un32CidType);
    BOOLEAN (*bLeagueSportOfKey)(uint8_t un8Key, uint32_t* pun32Sport);
    // A sports description: setters (TRUE when changed; identifiers are copied), its teams.
    BOOLEAN (*bSportsSetSport)(void* pvCdo, CID_OBJECT hSport);
    BOOLEAN (*bSportsSetEventState)(void* pvCdo, uint32_t un32State);
    BOOLEAN (*bSportsSetEventDetail)(void* pvCdo, uint8_t un8Detail);
    BOOLEAN (*bSportsSetLeague)(void* pvCdo, CID_OBJECT hLeague, char cLetter);
    BOOLEAN (*bSportsClearTeams)(void* pvCdo);
    CID_OBJECT (*hSportsTeam)(void* pvCdo, uint32_t un32Position); // null when none at that position
    BOOLEAN (*bSportsAddTeam)(void* pvCdo, CID_OBJECT hTeam);
    // The content monitor's update of a description's identifier of a type from a raw value.
    BOOLEAN (*bCmeUpdateCid)(void* pvCdo, uint32_t un32Type, const void* pvRaw);
} VQR_CONTENT_SERVICES_STRUCT;

// Registers the services (the record must live as long as the process; null clears them).
void VQR_vContentServicesSet(const VQR_CONTENT_SERVICES_STRUCT* psServices);

// =============================================================================================
// Type records
// =============================================================================================

extern const CID_TYPE_INTERFACE_STRUCT VQR_ID_TYPE;        // CID_VQR_ID
extern const CID_TYPE_INTERFACE_STRUCT VQR_MARKET_ID_TYPE; // CID_VQR_MARKET_ID
extern const CID_TYPE_INTERFACE_STRUCT VQR_SPORTS_ID_TYPE; // CID_VQR_SPORTS_ID

// =============================================================================================
// Operations
// =============================================================================================

// Makes three type-2 identifiers of '$', '*' and '@' and stores each as its content type's
// identifier. FALSE (what was done is undone) when one cannot be made or no description service
// is registered.
BOOLEAN VQR_ID_bInit(void);
// Clears the three entries and releases the identifiers.
void VQR_ID_vUninit(void);
// The identifier of a content-type code made by VQR_ID_bInit; null for others or before it.
CID_OBJECT VQR_ID_hTypeId(char cType);

// Registers the 22 built-in markets (a failing add stops: FALSE), hands the market list the
// identifier creator and makes "VQR_ID:DiscoveredMarketsList". FALSE also when the creator is
// registered without the add, or when the list cannot be made. Without either market service
// (no report-market list in the program) only the list is made.
BOOLEAN VQR_MARKET_bInit(void);
// Empties and deletes the list.
void VQR_MARKET_vUninit(void);
// A market identifier of an id (not pooled); null when it cannot be made.
CID_OBJECT VQR_MARKET_hCreateCid(uint32_t un32Id);
// The discovered-markets list; null outside init and uninit.
OSAL_LL_OBJECT VQR_MARKET_hDiscoveredList(void);
// For a report description with type data: its market from the record's id (through the
// description's pool) and flag. FALSE for other descriptions, null arguments or a failure.
BOOLEAN VQR_MARKET_bCdoUpdate(void* pvCdo, const void* pvRecord);

// Lists the 7 built-in sports, then loads the leagues. FALSE when a step failed or only one of
// the two services is registered; TRUE with nothing done when neither is (no sports content in
// the program).
BOOLEAN CID_VQR_SPORTS_ID_bInit(void);
// Nothing.
void CID_VQR_SPORTS_ID_vUninit(void);
// For a sports description: sport, event state and detail, league and teams from the record
// (VQR_SPORTS_CONTENT_STRUCT). TRUE when the description changed; FALSE for other descriptions,
// null arguments or an unknown league key (the record's found flag is then 0).
BOOLEAN CID_VQR_SPORTS_ID_bCdoUpdate(void* pvCdo, const void* pvRecord);

// The letter of a league key: F, M, B, H, f, b, w for keys 0-6, a space for others.
char VQR_cLeagueLetter(uint8_t un8Key);

// For a music description with type data: its artist-id (type 3) / song-id (type 4) identifier
// from the module's value through the content monitor. FALSE for other descriptions.
BOOLEAN VQR_bMusicArtistIdUpdate(void* pvCdo, uint32_t un32Value);
BOOLEAN VQR_bMusicSongIdUpdate(void* pvCdo, uint32_t un32Value);
