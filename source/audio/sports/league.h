// Sports leagues and teams: the module's two reference tables held in memory (leagues ordered by
// league id, teams by team id and league membership) and persisted in "<data>/sports/sports.db",
// so that they are known at once after a restart. Global metadata feeds them record by record and
// commits a table once it is complete; the sports content looks leagues and teams up.
//
// Both control records ("LEAGUE:Ctrl", "TEAM:Ctrl") are children of the object given at their
// initialisation and so share its one recursive lock; every list walk, statement and transaction
// runs under it. The two services hold separate connections to the same file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_cid.h"
#include "core/kra_string.h"
#include "core/kra_types.h"

typedef struct LEAGUE_STRUCT* LEAGUE_OBJECT;                     // one league
typedef struct TEAM_STRUCT* TEAM_OBJECT;                         // one team
typedef struct LEAGUE_TEAM_LIST_STRUCT* LEAGUE_TEAM_LIST_OBJECT; // the teams of a league

inline constexpr char SPORTS_DB_DIRECTORY[] = "sports";     // under the library's data directory
inline constexpr char SPORTS_DB_FILE[] = "sports.db";       // the database file
inline constexpr uint32_t SPORTS_DB_SCHEMA_VERSION = 3;     // SchemaVersion of the current layout
inline constexpr uint32_t LEAGUE_SPORT_UNKNOWN = 0x8000000; // sport of a placeholder league
inline constexpr uint8_t LEAGUE_ID_NONE = 255;              // an unused league pair; no league
inline constexpr uint16_t TEAM_ID_NONE = 0xffff;            // no team
inline constexpr size_t TEAM_PAIRS = 8;                     // league / tier pairs of a team
inline constexpr size_t TEAM_MEMBERSHIP_BYTES = 16;         // league membership bits 0..127
inline constexpr int32_t SPORTS_VERSION_NONE = -1;          // placeholder record; no table version
inline constexpr KRA_RETURN_CODE_ENUM TEAM_RETURN_NULL_ARGUMENT =
    static_cast<KRA_RETURN_CODE_ENUM>(10); // membership copy: a null team or output

typedef BOOLEAN (*LEAGUE_ITERATE_FUNCTION)(LEAGUE_OBJECT hLeague, void* pvArgument);
typedef BOOLEAN (*TEAM_ITERATE_FUNCTION)(TEAM_OBJECT hTeam, void* pvArgument);

// Service start and stop (leagues first, teams second; stop in the other order). A database
// that cannot be had leaves the service working in memory only (still TRUE). FALSE: the control
// record or its lists cannot be made (nothing is left).
BOOLEAN LEAGUE_bInitialize(KRA_OBJECT hParent);
BOOLEAN TEAM_bInitialize(KRA_OBJECT hParent);
// Writes what is not stored yet, closes the database and frees every object (also replaced ones).
void LEAGUE_vUninitialize(void);
void TEAM_vUninitialize(void);

// Reads the stored table into memory; league (team) ids are CIDs of the given type. FALSE: not
// initialised, the scratch identifiers cannot be made or the query failed.
BOOLEAN LEAGUE_bLoad(uint32_t eCidType);
BOOLEAN TEAM_bLoad(uint32_t eCidType);

// Creates (or finds, for the same version) a league; a new version replaces the listed league,
// which hands over its team list and stays valid in the trash bin. NULL: a missing argument, no
// service, a failed lock or no memory.
LEAGUE_OBJECT LEAGUE_hCreate(uint32_t un32Sport, char cLetter, CID_OBJECT hLeagueCid, int32_t n32Version,
                             const char* pacName, const char* pacAbbreviation, BOOLEAN bGameAlert,
                             uint8_t un8Tiers);
// Creates (or finds) a team and links it to its leagues (found or made as placeholders).
TEAM_OBJECT TEAM_hCreate(CID_OBJECT hTeamCid, int32_t n32Version, const char* pacName,
                         const char* pacNickname, const char* pacAbbreviation, uint32_t un32LeagueCount,
                         const uint8_t* pun8Leagues, uint32_t un32TierCount, const uint8_t* pun8Tiers);

// Counts the objects of the version and records the table version (complete when the count is
// the expected one); *pun32Total (may be null) the number listed. 0 without service.
uint32_t LEAGUE_un32SetTableVersion(int32_t n32Version, uint32_t* pun32Total, uint32_t un32Expected);
uint32_t TEAM_un32SetTableVersion(int32_t n32Version, uint32_t* pun32Total, uint32_t un32Expected);
// Writes the table of the version (-1: only what is unstored); TRUE without database or service.
BOOLEAN LEAGUE_bCommit(int32_t n32Version);
BOOLEAN TEAM_bCommit(int32_t n32Version);

// Look-ups; with bCreate TRUE a missing one is made as a placeholder (version -1, never written).
LEAGUE_OBJECT LEAGUE_hFind(CID_OBJECT hLeagueCid, BOOLEAN bCreate);
TEAM_OBJECT LEAGUE_hFindTeam(LEAGUE_OBJECT hLeague, CID_OBJECT hTeamCid, BOOLEAN bCreate);

// Walks in list order while the function answers TRUE. The locked forms take the registered
// decoder first (one decoder is served; a second registration replaces the first).
BOOLEAN LEAGUE_bIterate(LEAGUE_ITERATE_FUNCTION bFunction, void* pvArgument);
BOOLEAN LEAGUE_bIterateUnlocked(LEAGUE_ITERATE_FUNCTION bFunction, void* pvArgument);
BOOLEAN TEAM_bIterate(LEAGUE_TEAM_LIST_OBJECT hTeams, TEAM_ITERATE_FUNCTION bFunction, void* pvArgument);
BOOLEAN TEAM_bIterateUnlocked(LEAGUE_TEAM_LIST_OBJECT hTeams, TEAM_ITERATE_FUNCTION bFunction,
                              void* pvArgument);
// The decoder whose lock the walks take (null forgets it); FALSE when the service is not started.
BOOLEAN LEAGUE_bSetDecoder(KRA_OBJECT hDecoder);
void LEAGUE_vSetDecoder(KRA_OBJECT hDecoder);

// League getters (neutral values for null: NULL, a space, 0x8000000, -1, 255, FALSE).
STRING_OBJECT LEAGUE_hName(LEAGUE_OBJECT hLeague);
STRING_OBJECT LEAGUE_hAbbreviation(LEAGUE_OBJECT hLeague);
char LEAGUE_cLetter(LEAGUE_OBJECT hLeague);
CID_OBJECT LEAGUE_hCID(LEAGUE_OBJECT hLeague);
uint32_t LEAGUE_un32Sport(LEAGUE_OBJECT hLeague);
int32_t LEAGUE_n32Version(LEAGUE_OBJECT hLeague);
BOOLEAN LEAGUE_bTableVersion(int32_t* pn32Version, uint8_t* pun8Complete);
uint8_t LEAGUE_un8Id(LEAGUE_OBJECT hLeague);
BOOLEAN LEAGUE_bGameAlertEnabled(LEAGUE_OBJECT hLeague);
uint8_t LEAGUE_un8GameAlertTiers(LEAGUE_OBJECT hLeague);
LEAGUE_TEAM_LIST_OBJECT LEAGUE_hTeams(LEAGUE_OBJECT hLeague);
// The league-team identifier of the team's entry in the league (owned by the entry, valid while
// the team plays there); NULL when the team does not play in the league.
CID_OBJECT LEAGUE_hTeamCID(LEAGUE_OBJECT hLeague, TEAM_OBJECT hTeam);
// A league (team) identifier from the pool (CID_hCreateFromPool) with the raw value (a uint32_t*
// holding the id), of the type the load was given; NULL when it cannot be made.
CID_OBJECT LEAGUE_hCreateCid(CID_POOL_OBJECT hPool, const void* pvRaw);
CID_OBJECT TEAM_hCreateCid(CID_POOL_OBJECT hPool, const void* pvRaw);
// The letter code of a league id: F M B H f b w for 0..6, a space otherwise.
char LEAGUE_cLetterOfId(uint32_t un32Id);

// Team getters (NULL, -1, 0xffff for null).
STRING_OBJECT TEAM_hName(TEAM_OBJECT hTeam);
STRING_OBJECT TEAM_hNickname(TEAM_OBJECT hTeam);
STRING_OBJECT TEAM_hAbbreviation(TEAM_OBJECT hTeam);
CID_OBJECT TEAM_hCID(TEAM_OBJECT hTeam);
int32_t TEAM_n32Version(TEAM_OBJECT hTeam);
BOOLEAN TEAM_bTableVersion(int32_t* pn32Version, uint8_t* pun8Complete);
uint16_t TEAM_un16Id(TEAM_OBJECT hTeam);
// Copies the 16-byte membership mask; 10 for a null argument, else 0.
KRA_RETURN_CODE_ENUM TEAM_eLeagueMembership(TEAM_OBJECT hTeam, uint8_t* pun8Mask);
// The team's 8 league pairs as stored ({id, tier}, id 255 unused), 16 bytes.
BOOLEAN TEAM_bLeaguePairs(TEAM_OBJECT hTeam, uint8_t* pun8Pairs);
BOOLEAN TEAM_bGameAlertEligible(LEAGUE_OBJECT hLeague, TEAM_OBJECT hTeam);

// The LEAGUE interface, in slot order.
typedef struct
{
    STRING_OBJECT (*hName)(LEAGUE_OBJECT hLeague);                            // 0
    STRING_OBJECT (*hAbbreviation)(LEAGUE_OBJECT hLeague);                    // 1
    char (*cLetter)(LEAGUE_OBJECT hLeague);                                   // 2
    BOOLEAN (*bIterate)(LEAGUE_ITERATE_FUNCTION bFunction, void* pvArgument); // 3
    CID_OBJECT (*hCID)(LEAGUE_OBJECT hLeague);                                // 4
    CID_OBJECT (*hTeamCID)(LEAGUE_OBJECT hLeague, TEAM_OBJECT hTeam);         // 5
    uint32_t (*un32Sport)(LEAGUE_OBJECT hLeague);                             // 6
    int32_t (*n32Version)(LEAGUE_OBJECT hLeague);                             // 7
    BOOLEAN (*bTableVersion)(int32_t* pn32Version, uint8_t* pun8Complete);    // 8
    uint8_t (*un8Id)(LEAGUE_OBJECT hLeague);                                  // 9
    BOOLEAN (*bGameAlertEnabled)(LEAGUE_OBJECT hLeague);                      // 10
} LEAGUE_INTERFACE_STRUCT;

// The TEAM interface, in slot order.
typedef struct
{
    STRING_OBJECT (*hName)(TEAM_OBJECT hTeam);                                                      // 0
    STRING_OBJECT (*hNickname)(TEAM_OBJECT hTeam);                                                  // 1
    STRING_OBJECT (*hAbbreviation)(TEAM_OBJECT hTeam);                                              // 2
    CID_OBJECT (*hCID)(TEAM_OBJECT hTeam);                                                          // 3
    BOOLEAN (*bIterate)(LEAGUE_TEAM_LIST_OBJECT hTeams, TEAM_ITERATE_FUNCTION bFunction, void* pv); // 4
    int32_t (*n32Version)(TEAM_OBJECT hTeam);                                                       // 5
    BOOLEAN (*bTableVersion)(int32_t* pn32Version, uint8_t* pun8Complete);                          // 6
    uint16_t (*un16Id)(TEAM_OBJECT hTeam);                                                          // 7
    KRA_RETURN_CODE_ENUM (*eLeagueMembership)(TEAM_OBJECT hTeam, uint8_t* pun8Mask);                // 8
    BOOLEAN (*bGameAlertEligible)(LEAGUE_OBJECT hLeague, TEAM_OBJECT hTeam);                        // 9
} TEAM_INTERFACE_STRUCT;

extern const LEAGUE_INTERFACE_STRUCT LEAGUE;
extern const TEAM_INTERFACE_STRUCT TEAM;
