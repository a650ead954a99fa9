// The sports service's control object and its joins (see sports.h).
#include "audio/sports/sports.h"

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "audio/sports/league.h"
#include "core/kra_object.h"

namespace
{

constexpr char SPORTS_CTRL_NAME[] = "SPORTS:Ctrl";

// One listed sport.
struct SPORT_ENTRY_STRUCT
{
    CID_OBJECT hSport;           // its identifier (value: the sport code), owned
    const char* pacAbbreviation; // short name (the caller's constant text)
    const char* pacName;         // name (the caller's constant text)
};

// The control object: the lock the league and team records share, and the sports list.
struct SPORTS_CTRL_STRUCT
{
    std::vector<SPORT_ENTRY_STRUCT> asSports; // in the order listed
};

std::atomic<SPORTS_CTRL_STRUCT*> gpsCtrl{nullptr};

BOOLEAN bHookInit(void)
{
    return SPORTS_bInitialize();
}
void vHookUninit(void)
{
    SPORTS_vUninitialize();
}

constexpr CDO_TYPE_HOOKS_STRUCT SPORTS_HOOKS = {bHookInit, vHookUninit, nullptr, nullptr,
                                                nullptr,   nullptr,     nullptr};

// The sport code of a league's sport name; unknown names give the unknown sport.
uint32_t un32SportOfName(const char* pacName)
{
    for (const VQR_BUILT_IN_STRUCT& sSport : VQR_SPORTS)
    {
        if (std::strcmp(sSport.pacName, pacName) == 0)
        {
            return sSport.un32Id;
        }
    }
    return LEAGUE_SPORT_UNKNOWN;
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

// Lists a sport; the identifier is taken over whatever the result.
BOOLEAN bSportsAddSport(CID_OBJECT hSport, const char* pacAbbreviation, const char* pacName)
{
    SPORTS_CTRL_STRUCT* psCtrl = gpsCtrl.load();
    if (psCtrl == nullptr || hSport == nullptr || pacAbbreviation == nullptr || pacName == nullptr ||
        KRAO_bLock(psCtrl, KRAO_LOCK_WAIT_FOREVER) != TRUE)
    {
        CID_vRelease(hSport);
        return FALSE;
    }
    psCtrl->asSports.push_back({hSport, pacAbbreviation, pacName});
    KRAO_vUnlock(psCtrl);
    return TRUE;
}

BOOLEAN bLeagueLoad(uint32_t un32CidType)
{
    return LEAGUE_bLoad(un32CidType) == TRUE ? TEAM_bLoad(un32CidType) : FALSE;
}

// The sport of the listed league with the key; FALSE when none is listed.
BOOLEAN bLeagueSportOfKey(uint8_t un8Key, uint32_t* pun32Sport)
{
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

} // namespace

BOOLEAN SPORTS_bInitialize(void)
{
    if (gpsCtrl.load() != nullptr)
    {
        return TRUE;
    }
    void* pvCtrl =
        KRAO_hCreate(SPORTS_CTRL_NAME, sizeof(SPORTS_CTRL_STRUCT), KRA_INVALID_OBJECT, KRAO_OWN_LOCK);
    if (pvCtrl == nullptr)
    {
        return FALSE;
    }
    auto* psCtrl = new (pvCtrl) SPORTS_CTRL_STRUCT();
    const BOOLEAN bStarted =
        LEAGUE_bInitialize(psCtrl) == TRUE && TEAM_bInitialize(psCtrl) == TRUE ? TRUE : FALSE;
    KRAO_vUnlock(psCtrl);
    gpsCtrl.store(psCtrl);
    if (bStarted != TRUE)
    {
        SPORTS_vUninitialize();
    }
    return bStarted;
}

void SPORTS_vUninitialize(void)
{
    SPORTS_CTRL_STRUCT* psCtrl = gpsCtrl.exchange(nullptr);
    if (psCtrl == nullptr)
    {
        return;
    }
    TEAM_vUninitialize();
    LEAGUE_vUninitialize();
    for (const SPORT_ENTRY_STRUCT& sEntry : psCtrl->asSports)
    {
        CID_vRelease(sEntry.hSport);
    }
    psCtrl->~SPORTS_CTRL_STRUCT();
    KRAO_vDestroy(psCtrl);
}

void SPORTS_vFillCdoServices(CDO_SERVICES_STRUCT* psServices)
{
    psServices->psSportsHooks = &SPORTS_HOOKS;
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
    psServices->bSportsAddSport = bSportsAddSport;
    psServices->bLeagueLoad = bLeagueLoad;
    psServices->bLeagueSportOfKey = bLeagueSportOfKey;
}

void LEAGUE_vFillAudioSeams(AUDIO_SEAMS_STRUCT* psSeams)
{
    psSeams->bLeagueSetDecoder = LEAGUE_bSetDecoder;
}
