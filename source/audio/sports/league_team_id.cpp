// The league-team identifier type (see league_team_id.h).
#include "audio/sports/league_team_id.h"

#include <cstring>

#include "core/kra_object.h"

namespace
{

// Implements an identifier value that is itself a pair of identifiers; the descriptor table at the
// end hands these operations to the identifier code. Each value owns its two identifiers: create,
// duplicate, modify, copy and text read all go through bDuplicatePair, while the file read passes
// on identifiers it has just made. A pair is replaced inside the existing value, so the value's
// address stays the same. The text and get-value forms expose the pair's handles, not the content
// behind them.
constexpr char VALUE_NAME[] = "CID_LeagueTeamId";

// Nesting of pairs inside pairs during one file read: each level reads two whole identifiers, so
// a file of nothing but pair headers would otherwise recurse without end.
thread_local uint32_t gun32ReadDepth = 0;

LEAGUE_TEAM_ID_STRUCT* psPair(void* pvValue)
{
    return static_cast<LEAGUE_TEAM_ID_STRUCT*>(pvValue);
}

// A value under the owner holding the two identifiers as given (taken over, not duplicated).
void* pvNewValue(CID_OBJECT hLeague, CID_OBJECT hTeam, KRA_OBJECT hOwner)
{
    auto* ps = static_cast<LEAGUE_TEAM_ID_STRUCT*>(
        KRAO_hCreate(VALUE_NAME, sizeof(LEAGUE_TEAM_ID_STRUCT), hOwner, 0));
    if (ps == nullptr)
    {
        // Ownership passed to this function with the call, so a failure here must free both;
        // callers just return the result.
        CID_vDestroy(hLeague);
        CID_vDestroy(hTeam);
        return nullptr;
    }
    ps->hLeague = hLeague;
    ps->hTeam = hTeam;
    return ps;
}

// Duplicates of both identifiers of a pair; false (nothing made) when one cannot be made.
bool bDuplicatePair(const LEAGUE_TEAM_ID_STRUCT& sFrom, LEAGUE_TEAM_ID_STRUCT* psTo)
{
    // A null member is carried over as null and is not a failure; the test below tells it from a
    // duplicate that could not be made.
    psTo->hLeague = sFrom.hLeague != nullptr ? CID_hDuplicate(sFrom.hLeague) : nullptr;
    psTo->hTeam = sFrom.hTeam != nullptr ? CID_hDuplicate(sFrom.hTeam) : nullptr;
    if ((sFrom.hLeague != nullptr && psTo->hLeague == nullptr) ||
        (sFrom.hTeam != nullptr && psTo->hTeam == nullptr))
    {
        // One of the two may have been made before the other failed.
        CID_vDestroy(psTo->hLeague);
        CID_vDestroy(psTo->hTeam);
        return false;
    }
    return true;
}

// The value's pair gives way to duplicates of the given one.
bool bReplacePair(void* pvValue, const LEAGUE_TEAM_ID_STRUCT& sNew)
{
    LEAGUE_TEAM_ID_STRUCT sCopy = {};
    // Duplicates come before the old pair is destroyed: a failure leaves the value untouched, and
    // sNew may name the very identifiers the value holds.
    if (!bDuplicatePair(sNew, &sCopy))
    {
        return false;
    }
    LEAGUE_TEAM_ID_STRUCT* ps = psPair(pvValue);
    CID_vDestroy(ps->hLeague);
    CID_vDestroy(ps->hTeam);
    *ps = sCopy;
    return true;
}

bool bSamePair(const LEAGUE_TEAM_ID_STRUCT& sA, const LEAGUE_TEAM_ID_STRUCT& sB)
{
    // Null equals only null; otherwise the same handle or a CID_n16Equal of 0 counts as the same.
    auto bSame = [](CID_OBJECT hA, CID_OBJECT hB)
    { return hA == hB || (hA != nullptr && hB != nullptr && CID_n16Equal(hA, hB) == 0); };
    return bSame(sA.hLeague, sB.hLeague) && bSame(sA.hTeam, sB.hTeam);
}

BOOLEAN bUpdateCdoNothing(void*, const void*)
{
    return FALSE;
}

} // namespace

void* CID_hLeagueTeamCreate(const void* pvRaw, size_t /*tCapacity*/, KRA_OBJECT hOwner, BOOLEAN /*bConstant*/)
{
    if (pvRaw == nullptr)
    {
        return nullptr;
    }
    LEAGUE_TEAM_ID_STRUCT sCopy = {};
    if (!bDuplicatePair(*static_cast<const LEAGUE_TEAM_ID_STRUCT*>(pvRaw), &sCopy))
    {
        return nullptr;
    }
    return pvNewValue(sCopy.hLeague, sCopy.hTeam, hOwner);
}

void CID_vLeagueTeamDestroy(void* pvValue)
{
    if (pvValue == nullptr || KRAO_bValid(pvValue) != TRUE)
    {
        return;
    }
    // Both identifiers go first, because their handles are read from the object freed last.
    CID_vDestroy(psPair(pvValue)->hLeague);
    CID_vDestroy(psPair(pvValue)->hTeam);
    KRAO_vDestroy(pvValue);
}

void* CID_hLeagueTeamDuplicate(void* pvValue)
{
    if (pvValue == nullptr)
    {
        return nullptr;
    }
    LEAGUE_TEAM_ID_STRUCT sCopy = {};
    if (!bDuplicatePair(*psPair(pvValue), &sCopy))
    {
        return nullptr;
    }
    // The copy is not placed under the original's owner.
    return pvNewValue(sCopy.hLeague, sCopy.hTeam, KRA_INVALID_OBJECT);
}

BOOLEAN CID_bLeagueTeamModify(void** ppvValue, const void* pvRaw)
{
    if (ppvValue == nullptr || *ppvValue == nullptr || pvRaw == nullptr)
    {
        return FALSE;
    }
    const auto& sNew = *static_cast<const LEAGUE_TEAM_ID_STRUCT*>(pvRaw);
    // An equal pair skips the duplication. FALSE therefore means either no change or a failed
    // duplication, and the old pair stays in both cases.
    if (bSamePair(*psPair(*ppvValue), sNew))
    {
        return FALSE;
    }
    return bReplacePair(*ppvValue, sNew) ? TRUE : FALSE;
}

BOOLEAN CID_bLeagueTeamCopy(void** ppvValue, void* pvOther)
{
    if (ppvValue == nullptr || *ppvValue == nullptr || pvOther == nullptr)
    {
        return FALSE;
    }
    // The value already holds this pair, so nothing needs duplicating or freeing.
    if (*ppvValue == pvOther)
    {
        return TRUE;
    }
    return bReplacePair(*ppvValue, *psPair(pvOther)) ? TRUE : FALSE;
}

size_t CID_tLeagueTeamStringSize(void* /*pvValue*/)
{
    return LEAGUE_TEAM_ID_TEXT_SIZE;
}

int16_t CID_n16LeagueTeamCompare(void* pvA, void* pvB, BOOLEAN bEquality)
{
    if (pvA == nullptr || pvB == nullptr)
    {
        return CID_COMPARE_INVALID;
    }
    auto n16Of = [bEquality](CID_OBJECT hA, CID_OBJECT hB)
    { return bEquality == TRUE ? CID_n16Equal(hA, hB) : CID_n16Compare(hA, hB); };
    const LEAGUE_TEAM_ID_STRUCT* psA = psPair(pvA);
    const LEAGUE_TEAM_ID_STRUCT* psB = psPair(pvB);
    // With a league missing on either side the teams alone decide: {null, team 5} against {league
    // 2, team 5} gives 0, although bSamePair calls these two different.
    if (psA->hLeague != nullptr && psB->hLeague != nullptr)
    {
        const int16_t n16League = n16Of(psA->hLeague, psB->hLeague);
        // The first difference decides: for {1, 9} against {2, 3} the league result is returned
        // and the teams are not compared.
        if (n16League != 0)
        {
            return n16League;
        }
    }
    return n16Of(psA->hTeam, psB->hTeam);
}

int32_t CID_n32LeagueTeamWriteToFile(void* pvValue, OSAL_FILE_OBJECT hFile)
{
    if (pvValue == nullptr || hFile == nullptr)
    {
        return -1;
    }
    // The league must come first, since the file read takes the identifiers in this order.
    const int32_t n32League = CID_n32WriteToFile(psPair(pvValue)->hLeague, hFile);
    if (n32League < 0)
    {
        return -1;
    }
    const int32_t n32Team = CID_n32WriteToFile(psPair(pvValue)->hTeam, hFile);
    if (n32Team < 0)
    {
        return -1;
    }
    // Added in 64 bits: 2000000000 + 2000000000 would overflow an int32_t, so the result is capped
    // at INT32_MAX.
    const int64_t n64Sum = int64_t{n32League} + n32Team;
    return n64Sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n64Sum);
}

size_t CID_tLeagueTeamToString(void* pvValue, char** ppacCursor)
{
    if (pvValue == nullptr || ppacCursor == nullptr || *ppacCursor == nullptr)
    {
        return 0;
    }
    // Copies the raw bytes of both handles with no terminator; the caller must provide
    // LEAGUE_TEAM_ID_TEXT_SIZE bytes and go by the returned size.
    std::memcpy(*ppacCursor, pvValue, LEAGUE_TEAM_ID_TEXT_SIZE);
    *ppacCursor += LEAGUE_TEAM_ID_TEXT_SIZE;
    return LEAGUE_TEAM_ID_TEXT_SIZE;
}

void* CID_hLeagueTeamReadFromFile(OSAL_FILE_OBJECT hFile)
{
    if (hFile == nullptr || gun32ReadDepth >= CID_MAX_READ_DEPTH)
    {
        return nullptr;
    }
    // CID_hReadFromFile can come back here for a nested pair, so the count covers both reads and
    // is lowered before any return.
    ++gun32ReadDepth;
    CID_OBJECT hLeague = CID_hReadFromFile(hFile);
    CID_OBJECT hTeam = hLeague != nullptr ? CID_hReadFromFile(hFile) : nullptr;
    --gun32ReadDepth;
    if (hLeague == nullptr || hTeam == nullptr)
    {
        // Only the league can exist here, as the team is read only after a league was had.
        CID_vDestroy(hLeague);
        return nullptr;
    }
    return pvNewValue(hLeague, hTeam, KRA_INVALID_OBJECT);
}

BOOLEAN CID_bLeagueTeamFromString(void** ppvValue, const char** ppacText, KRA_OBJECT /*hOwner*/)
{
    if (ppvValue == nullptr || ppacText == nullptr || *ppacText == nullptr)
    {
        return FALSE;
    }
    LEAGUE_TEAM_ID_STRUCT sText = {};
    // Copied because the text need not be aligned for handles; the full size must be readable at
    // the cursor.
    std::memcpy(&sText, *ppacText, LEAGUE_TEAM_ID_TEXT_SIZE);
    // A text is only bytes: handles that name no live identifier are refused before any use.
    if (CID_eType(sText.hLeague) == CID_INVALID || CID_eType(sText.hTeam) == CID_INVALID)
    {
        return FALSE;
    }
    // An existing value is changed in place and an empty slot gets a new one; the cursor moves
    // only after success.
    if (*ppvValue != nullptr)
    {
        if (!bReplacePair(*ppvValue, sText))
        {
            return FALSE;
        }
    }
    else
    {
        *ppvValue = CID_hLeagueTeamCreate(&sText, 0, KRA_INVALID_OBJECT, FALSE);
        if (*ppvValue == nullptr)
        {
            return FALSE;
        }
    }
    *ppacText += LEAGUE_TEAM_ID_TEXT_SIZE;
    return TRUE;
}

int32_t CID_n32LeagueTeamPrint(void* pvValue, OSAL_FILE_OBJECT hFile)
{
    if (pvValue == nullptr || hFile == nullptr)
    {
        return -1;
    }
    // Both are printed before either result is checked, so a failed league print does not hold
    // back the team.
    const int32_t n32League = CID_n32Print(psPair(pvValue)->hLeague, hFile);
    const int32_t n32Team = CID_n32Print(psPair(pvValue)->hTeam, hFile);
    return n32League < 0 || n32Team < 0 ? -1 : n32League + n32Team;
}

int32_t CID_tLeagueTeamGetValue(void* pvValue, void* pvOut)
{
    // The caller gets the value's own pair, not a copy: it must not free the identifiers, and a
    // later modify changes what it sees.
    if (pvValue == nullptr || pvOut == nullptr)
    {
        return -1;
    }
    *static_cast<const LEAGUE_TEAM_ID_STRUCT**>(pvOut) = psPair(pvValue);
    return static_cast<int32_t>(LEAGUE_TEAM_ID_TEXT_SIZE);
}

// Initialised by position: the file write and the print take the same parameters and return type,
// so swapping them would still compile.
const CID_TYPE_INTERFACE_STRUCT CID_LEAGUE_TEAM_ID_TYPE = {
    CID_LEAGUE_TEAM_ID,
    nullptr,
    nullptr,
    bUpdateCdoNothing,
    0,
    {CID_hLeagueTeamCreate, CID_vLeagueTeamDestroy, CID_hLeagueTeamDuplicate, CID_bLeagueTeamModify,
     CID_bLeagueTeamCopy, CID_tLeagueTeamStringSize, CID_n16LeagueTeamCompare, CID_n32LeagueTeamWriteToFile,
     CID_tLeagueTeamToString, CID_hLeagueTeamReadFromFile, CID_bLeagueTeamFromString, CID_n32LeagueTeamPrint,
     CID_tLeagueTeamGetValue},
};
