// The league-team identifier type (CID_LEAGUE_TEAM_ID): the pair {league CID, team CID} that
// names one team's entry in one league, so that a client can watch for a team's games in one
// league without matching the same team id of another league. Its value owns both identifiers.
//
// Library start hands the descriptor to the identifier registry before the registry starts; the
// file form is the two identifiers' own file forms one after the other. The text form holds the
// two handles of the running process and is meaningful only inside it: it is never stored.
#pragma once

#include <cstddef>

#include "core/kra_cid.h"

// The raw value of a creation, a modify and the get-value output: the two identifiers.
typedef struct
{
    CID_OBJECT hLeague; // league CID (sports identifier whose value is the league id)
    CID_OBJECT hTeam;   // team CID (sports identifier whose value is the team id)
} LEAGUE_TEAM_ID_STRUCT;

// The size of the text form's value part and of the get-value result.
inline constexpr size_t LEAGUE_TEAM_ID_TEXT_SIZE = sizeof(LEAGUE_TEAM_ID_STRUCT);

// The type descriptor (code 12): no init or uninit hook, a description update that changes
// nothing, no minimum text capacity.
extern const CID_TYPE_INTERFACE_STRUCT CID_LEAGUE_TEAM_ID_TYPE;

// The value operations, in the order of the value interface. Every identifier a value holds is
// its own duplicate, also after a modify, a copy or a text read, so that destroying a value never
// frees an identifier someone else holds.
void* CID_hLeagueTeamCreate(const void* pvRaw, size_t tCapacity, KRA_OBJECT hOwner, BOOLEAN bConstant);
void CID_vLeagueTeamDestroy(void* pvValue);
void* CID_hLeagueTeamDuplicate(void* pvValue);
// TRUE when the pair changed (FALSE for an equal pair, a null slot or a null raw value).
BOOLEAN CID_bLeagueTeamModify(void** ppvValue, const void* pvRaw);
// TRUE when the other value's pair was taken.
BOOLEAN CID_bLeagueTeamCopy(void** ppvValue, void* pvOther);
size_t CID_tLeagueTeamStringSize(void* pvValue);
// League CIDs first (when both values have one), then the team CIDs.
int16_t CID_n16LeagueTeamCompare(void* pvA, void* pvB, BOOLEAN bEquality);
// The league CID's file form, then the team CID's; the sum of both, -1 when either fails.
int32_t CID_n32LeagueTeamWriteToFile(void* pvValue, OSAL_FILE_OBJECT hFile);
// Writes the two handles and advances the cursor past them; their size.
size_t CID_tLeagueTeamToString(void* pvValue, char** ppacCursor);
// Two identifiers in file form; null when either is missing or the pairs nest deeper than
// CID_MAX_READ_DEPTH.
void* CID_hLeagueTeamReadFromFile(OSAL_FILE_OBJECT hFile);
// Two handles at the cursor, each a live identifier (else FALSE): the value takes duplicates of
// them and the cursor moves past them.
BOOLEAN CID_bLeagueTeamFromString(void** ppvValue, const char** ppacText, KRA_OBJECT hOwner);
// Both identifiers' prints; -1 for null.
int32_t CID_n32LeagueTeamPrint(void* pvValue, OSAL_FILE_OBJECT hFile);
// *pvOut (a const LEAGUE_TEAM_ID_STRUCT**) gets the address of the pair: its size; -1 for null.
int32_t CID_tLeagueTeamGetValue(void* pvValue, void* pvOut);
