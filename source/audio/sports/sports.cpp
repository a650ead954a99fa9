// The sports service's control object, the sports content type and its joins (see sports.h).
#include "audio/sports/sports.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "audio/monitor/cme.h"
#include "audio/sports/league_team_id.h"
#include "audio/sports/sports_lock.h"
#include "core/kra_object.h"

// Keeps the sport, league and teams of sports descriptions and tells the monitor, through
// CME_bReplaceCID, which identifiers a description starts or stops carrying. Setters lock the
// description and change its area; setting a sport then also locks the control object, whose list
// owns the sport identifiers and descriptors that areas merely point to. Getters read through
// tRead and fall back to a neutral value. Teams depend on a league, so they end before or with it.
// The control object must be started before a sport can be set. The fill functions at the end hand
// these operations to other services as tables.
const SPORT_DESCRIPTOR_STRUCT SPORTS_UNKNOWN_DESCRIPTOR = {SPORTS_CODE_UNKNOWN, "?", "Unknown"};

// One team of an event and the league-team identifier the description put into the monitor for
// it: the one to end, whatever league the description names by then.
struct SPORTS_TEAM_STRUCT
{
    TEAM_OBJECT hTeam;   // the team (owned by the team service)
    CID_OBJECT hMatched; // CID_LEAGUE_TEAM_ID in the monitor, owned by the description
};

// An area holds a pointer to this list, null until the first team is added. Clearing the teams
// empties the list but keeps it for the next event; the release of the area deletes it.
struct SPORTS_TEAM_LIST_STRUCT
{
    std::vector<SPORTS_TEAM_STRUCT> asTeams; // in the order added, each team once
};

namespace
{

constexpr char SPORTS_CTRL_NAME[] = "SPORTS:Ctrl";

// One listed sport.
struct SPORT_ENTRY_STRUCT
{
    CID_OBJECT hSport;                      // its identifier (value: the sport code), owned
    // In copy mode this points into the entry itself, and areas take over the same pointer, so an
    // entry must neither move nor be freed while the list is in use.
    const SPORT_DESCRIPTOR_STRUCT* psSport; // the descriptor: the caller's or sCopy
    SPORT_DESCRIPTOR_STRUCT sCopy;          // the copy of a copy-mode entry
};

// The control object: the lock the league and team records share, and the sports list.
struct SPORTS_CTRL_STRUCT
{
    // Holds pointers so that entries keep their address when the vector grows or an insertion
    // shifts its elements.
    std::vector<SPORT_ENTRY_STRUCT*> apsSports; // by name (byte order), then by identifier
};

// Null before the start and after the stop; functions that need the sports list load it first and
// fail when it is null.
std::atomic<SPORTS_CTRL_STRUCT*> gpsCtrl{nullptr};

using Lock = SPORTS_Lock;

// The default area, as wide as any type area so that the description copies it whole.
union SPORTS_AREA_UNION
{
    SPORTS_CONTENT_STRUCT sContent; // the fields
    CDO_TYPE_AREA_UNION uArea;      // the width of a type area
};
// The braces fill the first union member: no sport, descriptor, league or team list, the default
// event state and detail 0.
constexpr SPORTS_AREA_UNION SPORTS_DEFAULT_AREA = {
    {nullptr, nullptr, nullptr, nullptr, SPORTS_EVENT_STATE_DEFAULT, 0}};

// The area of a sports description; null for another type or an invalid handle.
SPORTS_CONTENT_STRUCT* psAreaOf(CDO_OBJECT hCdo)
{
    // The type is tested before the cast because the same storage holds other structures in
    // descriptions of other types.
    return CDO_eType(hCdo) == CDO_SPORTS ? static_cast<SPORTS_CONTENT_STRUCT*>(CDO_pvTypeData(hCdo))
                                         : nullptr;
}

// A getter's read of a sports description under its lock: the neutral value for anything else.
template <typename R, typename F> R tRead(CDO_OBJECT hCdo, R tNeutral, F fRead)
{
    // A wrong type is turned into a null lock target, so it ends in the same neutral value as a
    // lock that could not be taken.
    Lock sLock(CDO_eType(hCdo) == CDO_SPORTS ? hCdo : nullptr);
    // The area is fetched under the lock, and psAreaOf tests the type once more, so the earlier
    // unlocked test is not relied on.
    const SPORTS_CONTENT_STRUCT* psArea = sLock.bHeld() ? psAreaOf(hCdo) : nullptr;
    return psArea != nullptr ? fRead(*psArea) : tNeutral;
}

uint32_t un32CodeOf(const SPORTS_CONTENT_STRUCT& sArea)
{
    // An area can have a sport identifier but no descriptor, after a sport first seen in
    // SPORTS_bSetSport; that reads as the unknown sport.
    return sArea.psSport != nullptr ? sArea.psSport->un32Code : SPORTS_CODE_UNKNOWN;
}

size_t tTeamCount(const SPORTS_CONTENT_STRUCT& sArea)
{
    // A list not made yet and an emptied list both count as 0, so callers need no null test of
    // their own.
    return sArea.hTeams != nullptr ? sArea.hTeams->asTeams.size() : 0;
}

TEAM_OBJECT hTeamAt(const SPORTS_CONTENT_STRUCT& sArea, uint8_t un8Index)
{
    // The bound is the count: with 2 teams, indexes 0 and 1 give a team and 2 gives null.
    return un8Index < tTeamCount(sArea) ? sArea.hTeams->asTeams[un8Index].hTeam : nullptr;
}

// Ends the matches of the league-team identifiers the description put into the monitor and
// empties the team list; TRUE when teams were listed.
bool bEndTeams(CDO_OBJECT hCdo, SPORTS_CONTENT_STRUCT* psArea)
{
    // Returning early lets SPORTS_bClearTeams report FALSE when there was nothing to clear.
    if (tTeamCount(*psArea) == 0)
    {
        return false;
    }
    for (const SPORTS_TEAM_STRUCT& sTeam : psArea->hTeams->asTeams)
    {
        // Without a description there is nothing to report to the monitor, but the identifier is
        // still owned here and is released below either way.
        if (hCdo != nullptr)
        {
            (void)CME_bReplaceCID(hCdo, sTeam.hMatched, nullptr);
        }
        // Released after the monitor call, which still needs the identifier to find the match it
        // ends.
        CID_vRelease(sTeam.hMatched);
    }
    // Must follow the loop: the entries hold the identifiers just released, and leaving them
    // listed would release them a second time.
    psArea->hTeams->asTeams.clear();
    return true;
}

// The league's match ends and the league is forgotten; the teams end first.
void vEndLeague(CDO_OBJECT hCdo, SPORTS_CONTENT_STRUCT* psArea)
{
    (void)bEndTeams(hCdo, psArea);
    // The league's identifier is read from the handle, so the handle may be cleared only after
    // this step.
    if (psArea->hLeague != nullptr && hCdo != nullptr)
    {
        (void)CME_bReplaceCID(hCdo, LEAGUE_hCID(psArea->hLeague), nullptr);
    }
    psArea->hLeague = nullptr;
}

// Sports-list order: name, then identifier.
bool bBefore(const SPORT_ENTRY_STRUCT* psA, const SPORT_ENTRY_STRUCT* psB)
{
    // Two sports named "Unknown" compare equal here and are told apart by identifier, which lets
    // many first-seen sports stand in the list side by side.
    const int iName = std::strcmp(psA->psSport->pacName, psB->psSport->pacName);
    return iName != 0 ? iName < 0 : CID_n16Compare(psA->hSport, psB->hSport) < 0;
}

// ---- hooks of the SPORTS row ----

BOOLEAN bHookInit(void)
{
    return SPORTS_bInitialize();
}

void vHookUninit(void)
{
    SPORTS_vUninitialize();
}

void vHookReleaseArea(void* pvArea)
{
    auto* psArea = static_cast<SPORTS_CONTENT_STRUCT*>(pvArea);
    if (psArea == nullptr)
    {
        return;
    }
    // May be null; the monitor calls are then skipped here and in vEndLeague, while the memory is
    // freed all the same.
    CDO_OBJECT hCdo = CDO_hFromTypeData(pvArea);
    if (hCdo != nullptr)
    {
        (void)CME_bReplaceCID(hCdo, psArea->hSport, nullptr);
    }
    // Has to run before the list is deleted, because it releases the team identifiers held there.
    // The sport identifier is not released, as it belongs to the sports list.
    vEndLeague(hCdo, psArea);
    delete psArea->hTeams;
    *psArea = SPORTS_DEFAULT_AREA.sContent;
}

int16_t n16HookEqual(const void* pvA, const void* pvB)
{
    const auto* psA = static_cast<const SPORTS_CONTENT_STRUCT*>(pvA);
    const auto* psB = static_cast<const SPORTS_CONTENT_STRUCT*>(pvB);
    // Two descriptions without a sport are reported as not comparable rather than as equal.
    if (psA == nullptr || psB == nullptr || psA->hSport == nullptr || psB->hSport == nullptr)
    {
        return CDO_COMPARE_INVALID;
    }
    // Equality rests on the sport alone; league, teams and event state play no part.
    return CID_n16Equal(psA->hSport, psB->hSport);
}

int16_t n16HookCompare(const void* pvA, const void* pvB)
{
    if (pvA == nullptr || pvB == nullptr)
    {
        return CDO_COMPARE_INVALID;
    }
    return CID_n16Compare(static_cast<const SPORTS_CONTENT_STRUCT*>(pvA)->hSport,
                          static_cast<const SPORTS_CONTENT_STRUCT*>(pvB)->hSport);
}

int32_t n32HookPrint(const void*, OSAL_FILE_OBJECT)
{
    return 0;
}

BOOLEAN bHookContentMatches(const void* pvArea, CID_OBJECT hCid)
{
    const auto* psArea = static_cast<const SPORTS_CONTENT_STRUCT*>(pvArea);
    if (psArea == nullptr || hCid == nullptr)
    {
        return FALSE;
    }
    // An empty slot must not match, so null is sorted out before the comparison; a result of 0
    // from CID_n16Equal means equal.
    auto bEqual = [hCid](CID_OBJECT hOther) { return hOther != nullptr && CID_n16Equal(hCid, hOther) == 0; };
    if (bEqual(psArea->hSport) || bEqual(LEAGUE_hCID(psArea->hLeague)))
    {
        return TRUE;
    }
    for (size_t t = 0; t < tTeamCount(*psArea); ++t)
    {
        // Compares with the stored league-team pair, the same identifier the monitor was given,
        // and not with the team's own identifier.
        if (bEqual(psArea->hTeams->asTeams[t].hMatched))
        {
            return TRUE;
        }
    }
    return FALSE;
}

constexpr CDO_TYPE_HOOKS_STRUCT SPORTS_HOOKS = {bHookInit,          vHookUninit,    vHookReleaseArea,
                                                n16HookEqual,       n16HookCompare, n32HookPrint,
                                                bHookContentMatches};

// ---- global metadata ----

// The sport code of a league's sport name; unknown names give the unknown sport.
uint32_t un32SportOfName(const char* pacName)
{
    for (const VQR_BUILT_IN_STRUCT& sSport : VQR_SPORTS)
    {
        // The comparison is exact, including upper and lower case, so a name spelled differently
        // gives the unknown sport.
        if (std::strcmp(sSport.pacName, pacName) == 0)
        {
            return sSport.un32Id;
        }
    }
    return SPORTS_CODE_UNKNOWN;
}

uint32_t un32LeagueSetTableVersion(uint16_t un16Version, uint16_t un16Expected)
{
    return LEAGUE_un32SetTableVersion(un16Version, nullptr, un16Expected);
}

BOOLEAN bLeagueCommit(uint16_t un16Version)
{
    return LEAGUE_bCommit(un16Version);
}

BOOLEAN bLeagueCreate(CID_OBJECT hId, uint16_t un16Version, const GMD_LEAGUE_ENTRY_STRUCT* psEntry)
{
    // The entry's text is the name of the sport and is turned into its code; the league letter is
    // derived from the entry's id.
    return LEAGUE_hCreate(un32SportOfName(psEntry->acText), VQR_cLeagueLetter(psEntry->un8Id), hId,
                          un16Version, psEntry->acName, psEntry->acAbbreviation, psEntry->bFlag,
                          psEntry->un8Byte) != nullptr
               ? TRUE
               : FALSE;
}

uint32_t un32TeamSetTableVersion(uint16_t un16Version, uint16_t un16Expected)
{
    return TEAM_un32SetTableVersion(un16Version, nullptr, un16Expected);
}

BOOLEAN bTeamCommit(uint16_t un16Version)
{
    return TEAM_bCommit(un16Version);
}

BOOLEAN bTeamCreate(CID_OBJECT hId, uint16_t un16Version, const GMD_TEAM_ENTRY_STRUCT* psEntry)
{
    // The count comes with the entry and is capped at GMD_TEAM_LEAGUES, so that TEAM_hCreate is
    // not told to read more leagues than that. The tier count gets the same cap.
    const uint32_t un32Leagues = psEntry->un32LeagueCount < GMD_TEAM_LEAGUES
                                     ? psEntry->un32LeagueCount
                                     : static_cast<uint32_t>(GMD_TEAM_LEAGUES);
    const uint32_t un32Tiers = psEntry->un32TierCount < GMD_TEAM_LEAGUES
                                   ? psEntry->un32TierCount
                                   : static_cast<uint32_t>(GMD_TEAM_LEAGUES);
    return TEAM_hCreate(hId, un16Version, psEntry->acName, psEntry->acNickname, psEntry->acAbbreviation,
                        un32Leagues, psEntry->aun8Leagues, un32Tiers, psEntry->aun8Tiers) != nullptr
               ? TRUE
               : FALSE;
}

// ---- the radio's sports identifier type ----

// Lists a built-in sport; the identifier is taken over whatever the result.
BOOLEAN bSportsAddSport(CID_OBJECT hSport, const char* pacShortName, const char* pacName)
{
    uint32_t un32Code = SPORTS_CODE_UNKNOWN;
    // The value must have exactly the size of the code; any other length or a negative result
    // means the identifier carries no usable sport code.
    if (pacShortName == nullptr || pacName == nullptr ||
        CID_n32GetValue(hSport, &un32Code) != static_cast<int32_t>(sizeof(un32Code)))
    {
        CID_vRelease(hSport);
        return FALSE;
    }
    // This descriptor lives on the stack, which is why it is added in copy mode. The copy takes
    // the text pointers, not the characters, so both names must outlive the list.
    const SPORT_DESCRIPTOR_STRUCT sDescriptor = {un32Code, pacShortName, pacName};
    return SPORTS_bAddSport(hSport, &sDescriptor, TRUE);
}

BOOLEAN bLeagueLoad(uint32_t un32CidType)
{
    // Teams are loaded only once the leagues were, and a failure of either makes the whole load
    // fail.
    return LEAGUE_bLoad(un32CidType) == TRUE ? TEAM_bLoad(un32CidType) : FALSE;
}

// The sport of the listed league with the key; FALSE when none is listed.
BOOLEAN bLeagueSportOfKey(uint8_t un8Key, uint32_t* pun32Sport)
{
    // The callback below captures nothing, so that it can be passed as a plain function pointer;
    // the key goes in and the league comes out through this structure.
    struct FIND_STRUCT
    {
        uint8_t un8Key;
        LEAGUE_OBJECT hLeague;
    } sFind = {un8Key, nullptr};
    if (pun32Sport == nullptr ||
        LEAGUE_bIterateUnlocked(
            [](LEAGUE_OBJECT hLeague, void* pv) -> BOOLEAN
            {
                auto* ps = static_cast<FIND_STRUCT*>(pv);
                if (LEAGUE_un8Id(hLeague) == ps->un8Key)
                {
                    ps->hLeague = hLeague;
                    // FALSE ends the walk at the first league with the key. Success is then told
                    // by hLeague being set, together with the walk's own result; the output stays
                    // untouched otherwise.
                    return FALSE;
                }
                return TRUE;
            },
            &sFind) != TRUE ||
        sFind.hLeague == nullptr)
    {
        return FALSE;
    }
    *pun32Sport = LEAGUE_un32Sport(sFind.hLeague);
    return TRUE;
}

BOOLEAN bSetSport(void* pvCdo, CID_OBJECT hSport)
{
    return SPORTS_bSetSport(pvCdo, hSport);
}
BOOLEAN bSetEventState(void* pvCdo, uint32_t un32State)
{
    return SPORTS_bSetEventState(pvCdo, un32State);
}
BOOLEAN bSetEventDetail(void* pvCdo, uint8_t un8Detail)
{
    return SPORTS_bSetEventDetail(pvCdo, un8Detail);
}
BOOLEAN bSetLeague(void* pvCdo, CID_OBJECT hLeague, char cLetter)
{
    return SPORTS_bSetLeague(pvCdo, hLeague, cLetter);
}
BOOLEAN bClearTeams(void* pvCdo)
{
    return SPORTS_bClearTeams(pvCdo);
}
CID_OBJECT hTeamId(void* pvCdo, uint32_t un32Position)
{
    // The range test comes before the cast, since position 256 would otherwise be cut to 0 and
    // name the first team.
    return un32Position <= UINT8_MAX ? TEAM_hCID(SPORTS_hTeam(pvCdo, static_cast<uint8_t>(un32Position)))
                                     : nullptr;
}
BOOLEAN bAddTeam(void* pvCdo, CID_OBJECT hTeam)
{
    return SPORTS_bAddTeam(pvCdo, hTeam);
}

} // namespace

// =============================================================================================
// Start and stop
// =============================================================================================

BOOLEAN SPORTS_bInitialize(void)
{
    void* pvCtrl =
        KRAO_hCreate(SPORTS_CTRL_NAME, sizeof(SPORTS_CTRL_STRUCT), KRA_INVALID_OBJECT, KRAO_OWN_LOCK);
    if (pvCtrl == nullptr)
    {
        return FALSE;
    }
    // The object is raw storage, so the structure is constructed in place and its destructor has
    // to be called by hand before the object is destroyed.
    auto* psCtrl = new (pvCtrl) SPORTS_CTRL_STRUCT();
    SPORTS_CTRL_STRUCT* psExpected = nullptr;
    // Of two starts only one can replace the null pointer. The other takes down its own object,
    // leaves the running one alone and returns FALSE.
    if (!gpsCtrl.compare_exchange_strong(psExpected, psCtrl))
    {
        KRAO_vUnlock(psCtrl);
        psCtrl->~SPORTS_CTRL_STRUCT();
        KRAO_vDestroy(psCtrl);
        return FALSE;
    }
    // The pointer is already public but the lock is still held, so users of the list wait until
    // both services are started. The team service is not tried when the league service fails.
    const BOOLEAN bStarted =
        LEAGUE_bInitialize(psCtrl) == TRUE && TEAM_bInitialize(psCtrl) == TRUE ? TRUE : FALSE;
    KRAO_vUnlock(psCtrl);
    if (bStarted != TRUE)
    {
        // Called after the unlock, because it destroys the object. It stops both services,
        // including a team service that was not started.
        SPORTS_vUninitialize();
    }
    return bStarted;
}

void SPORTS_vUninitialize(void)
{
    // The exchange lets one caller take the object; a second stop finds null and does nothing, and
    // later calls see the service as stopped.
    SPORTS_CTRL_STRUCT* psCtrl = gpsCtrl.exchange(nullptr);
    if (psCtrl == nullptr)
    {
        return;
    }
    // Reverse order of the start. Both services use the control object's lock, so they go before
    // the object does.
    TEAM_vUninitialize();
    LEAGUE_vUninitialize();
    for (SPORT_ENTRY_STRUCT* psEntry : psCtrl->apsSports)
    {
        // The list owns these identifiers, so areas still pointing to one must not use it after
        // this.
        CID_vRelease(psEntry->hSport);
        delete psEntry;
    }
    psCtrl->~SPORTS_CTRL_STRUCT();
    KRAO_vDestroy(psCtrl);
}

// =============================================================================================
// The sports list
// =============================================================================================

BOOLEAN SPORTS_bAddSport(CID_OBJECT hSport, const SPORT_DESCRIPTOR_STRUCT* psDescriptor, BOOLEAN bCopy)
{
    SPORTS_CTRL_STRUCT* psCtrl = gpsCtrl.load();
    Lock sLock(psCtrl);
    // No entry is made when the service is stopped, the lock fails or an argument is null, so all
    // those cases share one exit with a failed allocation.
    auto* psEntry = sLock.bHeld() && hSport != nullptr && psDescriptor != nullptr
                        ? new (std::nothrow) SPORT_ENTRY_STRUCT{hSport, psDescriptor, {}}
                        : nullptr;
    if (psEntry == nullptr)
    {
        // The identifier is taken over even on failure, so the caller must not release it again
        // after FALSE.
        CID_vRelease(hSport);
        return FALSE;
    }
    if (bCopy == TRUE)
    {
        // Missing texts are replaced by those of the unknown sport, so a copied entry has a name
        // to sort by.
        psEntry->sCopy = {psDescriptor->un32Code,
                          psDescriptor->pacShortName != nullptr ? psDescriptor->pacShortName
                                                                : SPORTS_UNKNOWN_DESCRIPTOR.pacShortName,
                          psDescriptor->pacName != nullptr ? psDescriptor->pacName
                                                           : SPORTS_UNKNOWN_DESCRIPTOR.pacName};
        // Set before the search below, which compares through psSport; the caller's descriptor is
        // not needed from here on.
        psEntry->psSport = &psEntry->sCopy;
    }
    auto& apsSports = psCtrl->apsSports;
    // The search calls strcmp on the name, so it is skipped for a null name, which can only come
    // from an entry added without a copy.
    auto it = psEntry->psSport->pacName != nullptr
                  ? std::lower_bound(apsSports.begin(), apsSports.end(), psEntry, bBefore)
                  : apsSports.end();
    // The search gives the first entry not before the new one. If the new one is not before it
    // either, both name and identifier are equal and the sport is a duplicate. "Unknown" with
    // another identifier is accepted.
    if (psEntry->psSport->pacName == nullptr || (it != apsSports.end() && !bBefore(psEntry, *it)))
    {
        CID_vRelease(hSport);
        delete psEntry;
        return FALSE;
    }
    apsSports.insert(it, psEntry);
    return TRUE;
}

BOOLEAN SPORTS_bIterateSports(SPORTS_ITERATE_FUNCTION bFunction, void* pvArgument)
{
    SPORTS_CTRL_STRUCT* psCtrl = gpsCtrl.load();
    Lock sLock(psCtrl);
    // An empty list gives FALSE, unlike a walk that the callback stops early, which gives TRUE.
    if (bFunction == nullptr || !sLock.bHeld() || psCtrl->apsSports.empty())
    {
        return FALSE;
    }
    for (const SPORT_ENTRY_STRUCT* psEntry : psCtrl->apsSports)
    {
        const SPORT_DESCRIPTOR_STRUCT& sSport = *psEntry->psSport;
        // The callback runs under the control lock. An entry with the unknown code ends the walk
        // just as a callback answer other than TRUE does.
        if (sSport.un32Code == SPORTS_CODE_UNKNOWN ||
            bFunction(sSport.pacShortName, sSport.pacName, sSport.un32Code, psEntry->hSport, pvArgument) !=
                TRUE)
        {
            break;
        }
    }
    return TRUE;
}

// =============================================================================================
// Setters
// =============================================================================================

BOOLEAN SPORTS_bSetSport(CDO_OBJECT hCdo, CID_OBJECT hSport)
{
    // The description is locked before the control object. Code that needs both must keep this
    // order, or two threads could block each other.
    Lock sCdo(CDO_eType(hCdo) == CDO_SPORTS ? hCdo : nullptr);
    SPORTS_CONTENT_STRUCT* psArea = sCdo.bHeld() ? psAreaOf(hCdo) : nullptr;
    SPORTS_CTRL_STRUCT* psCtrl = gpsCtrl.load();
    if (psArea == nullptr || hSport == nullptr || psCtrl == nullptr)
    {
        return FALSE;
    }
    // Kept for the monitor call at the end. It stays valid because the sports list owns it and
    // frees entries only at the stop.
    CID_OBJECT hFormer = psArea->hSport;
    {
        Lock sLock(psCtrl);
        if (!sLock.bHeld())
        {
            return FALSE;
        }
        // A linear search, because the list is sorted by name while only the identifier is known
        // here.
        auto it = std::find_if(psCtrl->apsSports.begin(), psCtrl->apsSports.end(),
                               [hSport](const SPORT_ENTRY_STRUCT* ps)
                               { return CID_n16Equal(ps->hSport, hSport) == 0; });
        if (it != psCtrl->apsSports.end())
        {
            // The area borrows the listed identifier instead of the caller's, so the caller keeps
            // ownership of its own.
            psArea->hSport = (*it)->hSport;
            psArea->psSport = (*it)->psSport;
        }
        else
        {
            // A sport first seen: the league and teams of the former sport end before they go.
            vEndLeague(hCdo, psArea);
            // The descriptor stays null although the sport gets listed, so the code reads as
            // unknown. A later call finds the listed entry and points to its descriptor, which has
            // the unknown code too.
            psArea->psSport = nullptr;
            CID_OBJECT hCopy = CID_hDuplicate(hSport);
            // SPORTS_bAddSport takes the control lock again, so that lock must allow the same
            // thread to enter twice. It also releases the copy on failure, so nothing is left to
            // free and the area ends without a sport.
            psArea->hSport =
                hCopy != nullptr && SPORTS_bAddSport(hCopy, &SPORTS_UNKNOWN_DESCRIPTOR, TRUE) == TRUE
                    ? hCopy
                    : nullptr;
        }
    }
    // Runs after the control lock is given back but with the description still locked. The
    // monitor's answer is the result, not whether the sport was known.
    return CME_bReplaceCID(hCdo, hFormer, psArea->hSport);
}

BOOLEAN SPORTS_bSetLeague(CDO_OBJECT hCdo, CID_OBJECT hLeague, char cLetter)
{
    Lock sCdo(CDO_eType(hCdo) == CDO_SPORTS ? hCdo : nullptr);
    SPORTS_CONTENT_STRUCT* psArea = sCdo.bHeld() ? psAreaOf(hCdo) : nullptr;
    if (psArea == nullptr)
    {
        return FALSE;
    }
    // A space as letter means no league, as does a null identifier; the description then loses its
    // present league.
    LEAGUE_OBJECT hNew = hLeague != nullptr && cLetter != ' ' ? LEAGUE_hFind(hLeague, TRUE) : nullptr;
    // Must be read before the handle is overwritten, since it names the match to end.
    CID_OBJECT hFormer = LEAGUE_hCID(psArea->hLeague);
    psArea->hLeague = hNew;
    const BOOLEAN bChanged = CME_bReplaceCID(hCdo, hFormer, LEAGUE_hCID(hNew));
    // Teams belong to the former league, so they end when it changes; setting the same league
    // again keeps them if the monitor reports no change. Their stored pairs still name the old
    // league, so the right matches end.
    if (bChanged == TRUE)
    {
        (void)bEndTeams(hCdo, psArea);
    }
    return bChanged;
}

BOOLEAN SPORTS_bAddTeam(CDO_OBJECT hCdo, CID_OBJECT hTeam)
{
    Lock sCdo(CDO_eType(hCdo) == CDO_SPORTS ? hCdo : nullptr);
    SPORTS_CONTENT_STRUCT* psArea = sCdo.bHeld() ? psAreaOf(hCdo) : nullptr;
    // A team needs a league, since its monitor identifier is built from both; set the league
    // first.
    if (psArea == nullptr || hTeam == nullptr || psArea->hLeague == nullptr)
    {
        return FALSE;
    }
    // Made on first use. If a later step fails, the empty list remains and is used by the next
    // call.
    if (psArea->hTeams == nullptr)
    {
        psArea->hTeams = new (std::nothrow) SPORTS_TEAM_LIST_STRUCT{};
        if (psArea->hTeams == nullptr)
        {
            return FALSE;
        }
    }
    TEAM_OBJECT hFound = LEAGUE_hFindTeam(psArea->hLeague, hTeam, TRUE);
    auto& asTeams = psArea->hTeams->asTeams;
    // Both an unfound team and one already listed give FALSE, which keeps the second from being
    // registered twice.
    if (hFound == nullptr || std::any_of(asTeams.begin(), asTeams.end(),
                                         [hFound](const SPORTS_TEAM_STRUCT& s) { return s.hTeam == hFound; }))
    {
        return FALSE;
    }
    // The pair names the team within this league, so a team playing in several leagues gives a
    // different match in each.
    const LEAGUE_TEAM_ID_STRUCT sPair = {LEAGUE_hCID(psArea->hLeague), TEAM_hCID(hFound)};
    CID_OBJECT hMatched = CID_hCreateFromPool(nullptr, CID_LEAGUE_TEAM_ID, &sPair);
    if (hMatched == nullptr)
    {
        return FALSE;
    }
    // From here the list owns the identifier and bEndTeams releases it. The team stays listed even
    // if the monitor call below returns FALSE.
    asTeams.push_back({hFound, hMatched});
    return CME_bReplaceCID(hCdo, nullptr, hMatched);
}

BOOLEAN SPORTS_bClearTeams(CDO_OBJECT hCdo)
{
    Lock sCdo(CDO_eType(hCdo) == CDO_SPORTS ? hCdo : nullptr);
    SPORTS_CONTENT_STRUCT* psArea = sCdo.bHeld() ? psAreaOf(hCdo) : nullptr;
    return psArea != nullptr && bEndTeams(hCdo, psArea) ? TRUE : FALSE;
}

BOOLEAN SPORTS_bSetEventState(CDO_OBJECT hCdo, uint32_t un32State)
{
    Lock sCdo(CDO_eType(hCdo) == CDO_SPORTS ? hCdo : nullptr);
    SPORTS_CONTENT_STRUCT* psArea = sCdo.bHeld() ? psAreaOf(hCdo) : nullptr;
    // Setting the present state again gives FALSE, so TRUE means a change that others may need to
    // hear of.
    if (psArea == nullptr || psArea->un32EventState == un32State)
    {
        return FALSE;
    }
    psArea->un32EventState = un32State;
    return TRUE;
}

BOOLEAN SPORTS_bSetEventDetail(CDO_OBJECT hCdo, uint8_t un8Detail)
{
    Lock sCdo(CDO_eType(hCdo) == CDO_SPORTS ? hCdo : nullptr);
    SPORTS_CONTENT_STRUCT* psArea = sCdo.bHeld() ? psAreaOf(hCdo) : nullptr;
    if (psArea == nullptr || psArea->un8EventDetail == un8Detail)
    {
        return FALSE;
    }
    // Stored whatever the event state is; SPORTS_eEventState hands it out in the detailed state
    // alone.
    psArea->un8EventDetail = un8Detail;
    return TRUE;
}

// =============================================================================================
// The SPORTS interface
// =============================================================================================

uint32_t SPORTS_un32Sport(CDO_OBJECT hCdo)
{
    return tRead(hCdo, SPORTS_CODE_UNKNOWN, un32CodeOf);
}

CID_OBJECT SPORTS_hSportCID(CDO_OBJECT hCdo)
{
    // A first-seen sport has an identifier in its area, but null is given here, in line with the
    // unknown code from SPORTS_un32Sport.
    return tRead(hCdo, CID_OBJECT{nullptr},
                 [](const SPORTS_CONTENT_STRUCT& s)
                 { return un32CodeOf(s) != SPORTS_CODE_UNKNOWN ? s.hSport : nullptr; });
}

LEAGUE_OBJECT SPORTS_hLeague(CDO_OBJECT hCdo)
{
    return tRead(hCdo, LEAGUE_OBJECT{nullptr}, [](const SPORTS_CONTENT_STRUCT& s) { return s.hLeague; });
}

uint8_t SPORTS_un8NumTeams(CDO_OBJECT hCdo)
{
    // The count is capped to fit the return type: 300 teams give 255, where a plain cast would
    // give 44.
    return tRead(hCdo, uint8_t{0},
                 [](const SPORTS_CONTENT_STRUCT& s)
                 { return static_cast<uint8_t>(std::min<size_t>(tTeamCount(s), UINT8_MAX)); });
}

TEAM_OBJECT SPORTS_hTeam(CDO_OBJECT hCdo, uint8_t un8Index)
{
    return tRead(hCdo, TEAM_OBJECT{nullptr},
                 [un8Index](const SPORTS_CONTENT_STRUCT& s) { return hTeamAt(s, un8Index); });
}

uint8_t SPORTS_un8NumAutoRacingTeams(CDO_OBJECT hCdo)
{
    // For another sport the count is 0 even when teams are listed; SPORTS_hAutoRacingTeam applies
    // the same test, so count and access agree.
    return tRead(hCdo, uint8_t{0},
                 [](const SPORTS_CONTENT_STRUCT& s)
                 {
                     return un32CodeOf(s) == SPORTS_CODE_AUTO_RACING
                                ? static_cast<uint8_t>(std::min<size_t>(tTeamCount(s), UINT8_MAX))
                                : uint8_t{0};
                 });
}

TEAM_OBJECT SPORTS_hAutoRacingTeam(CDO_OBJECT hCdo, uint8_t un8Index)
{
    return tRead(hCdo, TEAM_OBJECT{nullptr},
                 [un8Index](const SPORTS_CONTENT_STRUCT& s)
                 { return un32CodeOf(s) == SPORTS_CODE_AUTO_RACING ? hTeamAt(s, un8Index) : nullptr; });
}

uint32_t SPORTS_eEventState(CDO_OBJECT hCdo, uint8_t* pun8Detail)
{
    return tRead(hCdo, SPORTS_EVENT_STATE_DEFAULT,
                 [pun8Detail](const SPORTS_CONTENT_STRUCT& s)
                 {
                     // The caller's byte is written in the detailed state alone and otherwise
                     // keeps its value, so it should be set beforehand. A null pointer is allowed.
                     if (s.un32EventState == SPORTS_EVENT_STATE_DETAILED && pun8Detail != nullptr)
                     {
                         *pun8Detail = s.un8EventDetail;
                     }
                     return s.un32EventState;
                 });
}

// Callers reach these functions by slot, so the order must follow the structure's declaration.
const SPORTS_INTERFACE_STRUCT SPORTS = {
    SPORTS_un32Sport,       SPORTS_hSportCID,   SPORTS_hLeague,
    SPORTS_un8NumTeams,     SPORTS_hTeam,       SPORTS_un8NumAutoRacingTeams,
    SPORTS_hAutoRacingTeam, SPORTS_eEventState, SPORTS_bIterateSports,
};

// =============================================================================================
// Joins
// =============================================================================================

void SPORTS_vFillCdoServices(CDO_SERVICES_STRUCT* psServices)
{
    // The hooks and the default area are handed over by address; both are constants of static
    // lifetime, so the table can keep the pointers.
    psServices->psSportsHooks = &SPORTS_HOOKS;
    psServices->pvSportsArea = &SPORTS_DEFAULT_AREA;
}

void LEAGUE_vFillGmdServices(GMD_SERVICES_STRUCT* psServices)
{
    psServices->un32LeagueSetTableVersion = un32LeagueSetTableVersion;
    psServices->bLeagueCommit = bLeagueCommit;
    psServices->bLeagueCreate = bLeagueCreate;
    psServices->un32TeamSetTableVersion = un32TeamSetTableVersion;
    psServices->bTeamCommit = bTeamCommit;
    psServices->bTeamCreate = bTeamCreate;
}

void LEAGUE_vFillContentServices(VQR_CONTENT_SERVICES_STRUCT* psServices)
{
    // Fills the sports, league and team slots and leaves the rest of the table as it was, so other
    // services can fill theirs.
    psServices->bSportsAddSport = bSportsAddSport;
    psServices->bLeagueLoad = bLeagueLoad;
    psServices->bLeagueSportOfKey = bLeagueSportOfKey;
    psServices->bSportsSetSport = bSetSport;
    psServices->bSportsSetEventState = bSetEventState;
    psServices->bSportsSetEventDetail = bSetEventDetail;
    psServices->bSportsSetLeague = bSetLeague;
    psServices->bSportsClearTeams = bClearTeams;
    psServices->hSportsTeam = hTeamId;
    psServices->bSportsAddTeam = bAddTeam;
}

void LEAGUE_vFillAudioSeams(AUDIO_SEAMS_STRUCT* psSeams)
{
    psSeams->bLeagueSetDecoder = LEAGUE_bSetDecoder;
}
