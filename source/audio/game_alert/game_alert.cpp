// Game alert (see game_alert.h).
#include "audio/game_alert/game_alert.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "audio/audio_events.h"
#include "audio/channel.h"
#include "audio/cid_tag.h"
#include "audio/sports/league.h"
#include "audio/sports/sports_lock.h"
#include "core/kra_cm.h"
#include "core/kra_object.h"
#include "core/kra_tag.h"
#include "link/module_version.h"
#include "osal/osal_timer.h"

namespace
{

// Keeps a decoder's favourite teams, follows the games and flash events the module reports, and
// plays or aborts a flash event. Most application calls check their input and post a request;
// GAME_ALERT_bHandleRequest runs it on the decoder's task, where the lists change, while the
// iterate calls read them under the decoder's lock. Starting creates the service, then posts the
// restore of stored favourites; changed favourites go to the module through vSendTeams. Reports
// update the sorted lists and call the application back. A channel list waits in a shared map,
// under a ticket, for its request. A timer posts the request that ends a flash event.
constexpr char GAME_ALERT_OBJECT_NAME[] = "GAME_ALERT";
constexpr char GAME_ALERT_TIMER_NAME[] = "GAME_ALERT:EventTimer";
constexpr int32_t GAME_ALERT_NO_EVENT = -1;

// Game ranks by state, for both teams favourites (offset 0), the first only (4), the second only (8).
constexpr uint8_t GAME_ALERT_RANKS[12] = {3, 1, 2, 4, 2, 3, 1, 4, 2, 1, 3, 4};
// Three favourite cases of four states fill the 12 entries of the rank table. A state of 4 or more
// would index into the next case or past the end, so GAME_ALERT_un8Rank tests against this bound
// first.
constexpr uint16_t GAME_ALERT_KNOWN_STATES = 4;

// Read each time the event timer is started, so a new value leaves a running timer as it is.
std::atomic<uint32_t> gun32EventTimeoutMs{GAME_ALERT_EVENT_TIMEOUT_MS};

// A favourite team.
struct FAVORITE_STRUCT
{
    // Null when the tag could not be made; the favourite is then still listed and sent, but there
    // is nothing to remove from the configuration later.
    TAG_OBJECT hTag;    // its "Team" tag
    CID_OBJECT hLeague; // league identifier, owned
    CID_OBJECT hTeam;   // team identifier, owned
};

// A flash event the module announced.
struct EVENT_STRUCT
{
    uint16_t un16ChannelId; // its channel
    uint32_t un32EventId;   // its id
};

// The service object, a child of its decoder (sharing the decoder's lock). Its lists are changed
// only on the decoder's task.
struct GAME_ALERT_STRUCT
{
    DECODER_OBJECT hDecoder;                     // owner
    // bListFavorite is the one place that inserts, and it keeps the order that the binary search
    // of itFavorite relies on.
    std::vector<FAVORITE_STRUCT> asFavorites;    // by league, then team identifier; unique
    // Each listed game has at least one favourite team: others are not let in, and bRemoveFavorite
    // takes out the games that lose their last favourite. The list owns the four identifiers of
    // each game.
    std::vector<GAME_ALERT_GAME_STRUCT> asGames; // by first league, first team, second league, second team
    std::vector<EVENT_STRUCT> asEvents;          // by event id; unique
    GAME_ALERT_GAME_CALLBACK tnGameCallback;     // the application's game callback
    void* pvGameArgument;                        // and its argument
    TAG_OBJECT hTag;                             // "GAME_ALERT" under the decoder's tag
    uint8_t un8ChannelLimit;                     // channels the module takes for flash events
    std::atomic<int32_t> n32CurrentEvent;        // the flash event being played; -1 none
    OSAL_TIMER_OBJECT hTimer;                    // "GAME_ALERT:EventTimer"
    GAME_ALERT_EVENT_CALLBACK tnEventCallback;   // given with the channel list
    void* pvEventArgument;                       // and its argument
    // Set from the module's answer, not from the request, so a refused command leaves a state that
    // the next vSendTeams can act on.
    uint8_t un8Monitoring;                       // 1 while the module has the team list
    uint8_t un8ChannelListSet;                   // 1 while the module has a channel list
};

// A channel list copied by GAME_ALERT_eSetChannels until its request runs. Requests carry its
// ticket, never a pointer: a list whose service went away before its request ran is freed with
// that service, and a late request then finds nothing.
struct PENDING_LIST_STRUCT
{
    // Compared with the service's address but not followed, since the service may be gone by then.
    KRA_OBJECT hOwner;                    // the service it was made for
    std::vector<int16_t> an16ChannelIds;  // "GAME_ALERT:ChannelIDList"
    GAME_ALERT_EVENT_CALLBACK tnCallback; // event callback
    void* pvArgument;                     // and its argument
};

std::mutex& rPendingMutex()
{
    // Made on the first call, so no order of static initialisation between source files matters;
    // the language makes that first call thread-safe.
    static std::mutex oMutex;
    return oMutex;
}
// The caller must hold rPendingMutex for as long as it uses the map or an iterator into it,
// because application threads add lists while the decoder's task takes them out.
std::map<uint64_t, PENDING_LIST_STRUCT>& rPending()
{
    static std::map<uint64_t, PENDING_LIST_STRUCT> mPending;
    return mPending;
}
// Counts up from 1 for each list, so two lists waiting at once cannot share a ticket.
uint64_t gun64NextTicket = 1; // under rPendingMutex

// The decoder's lock for one scope (a recursive library-object lock, as every service takes it).
using DecoderLock = SPORTS_Lock;

GAME_ALERT_STRUCT* psOf(KRA_OBJECT hGameAlert)
{
    // Turns a handle into the service only when the object library still accepts it as valid;
    // callers take null to mean that there is no service.
    return hGameAlert != nullptr && KRAO_bValid(hGameAlert) == TRUE
               ? static_cast<GAME_ALERT_STRUCT*>(hGameAlert)
               : nullptr;
}

// ---- identifiers ----

bool bValue(CID_OBJECT hCid, uint32_t* pun32Value)
{
    // The call reports the size of the value it wrote, so any answer other than 4 bytes means that
    // the identifier holds no usable 32-bit value.
    return hCid != nullptr && CID_n32GetValue(hCid, pun32Value) == static_cast<int32_t>(sizeof(*pun32Value));
}

bool bSportsId(CID_OBJECT hCid)
{
    uint32_t un32Value = 0;
    return CID_eType(hCid) == CID_VQR_SPORTS_ID && bValue(hCid, &un32Value);
}

CID_OBJECT hLeagueCid(uint32_t un32Id)
{
    // The caller owns the result and gives it back with vRelease, unless a list takes it over.
    // Null means that it could not be made.
    return LEAGUE_hCreateCid(nullptr, &un32Id);
}

CID_OBJECT hTeamCid(uint32_t un32Id)
{
    return TEAM_hCreateCid(nullptr, &un32Id);
}

void vRelease(CID_OBJECT hCid)
{
    // Accepts null, so failure paths can release a whole set of identifiers without knowing which
    // of them was made.
    if (hCid != nullptr)
    {
        CID_vRelease(hCid);
    }
}

int iCompare(CID_OBJECT hA, CID_OBJECT hB)
{
    return CID_n16Compare(hA, hB);
}

// ---- favourites ----

bool bFavoriteBefore(const FAVORITE_STRUCT& rA, CID_OBJECT hLeague, CID_OBJECT hTeam)
{
    // The league decides first and the team only breaks a tie. Bare team numbers would not do, as
    // the same number can be used with two leagues.
    const int iLeague = iCompare(rA.hLeague, hLeague);
    return iLeague != 0 ? iLeague < 0 : iCompare(rA.hTeam, hTeam) < 0;
}

std::vector<FAVORITE_STRUCT>::iterator itFavorite(GAME_ALERT_STRUCT* ps, CID_OBJECT hLeague, CID_OBJECT hTeam)
{
    // The searched key is the captured league and team; the 0 is a placeholder that
    // std::lower_bound requires and the comparison ignores. The result is the favourite itself
    // when listed, otherwise the place to insert it, which may be the end.
    return std::lower_bound(ps->asFavorites.begin(), ps->asFavorites.end(), 0,
                            [&](const FAVORITE_STRUCT& r, int)
                            { return bFavoriteBefore(r, hLeague, hTeam); });
}

bool bIsFavorite(GAME_ALERT_STRUCT* ps, CID_OBJECT hLeague, CID_OBJECT hTeam)
{
    const auto it = itFavorite(ps, hLeague, hTeam);
    // CID_n16Equal answers 0 for equal identifiers, despite its name. The test is needed because
    // the search also returns a neighbour when the favourite is not listed.
    return it != ps->asFavorites.end() && CID_n16Equal(it->hLeague, hLeague) == 0 &&
           CID_n16Equal(it->hTeam, hTeam) == 0;
}

// Lists a favourite (taking its identifiers); FALSE, both released, when it is listed already.
bool bListFavorite(GAME_ALERT_STRUCT* ps, const FAVORITE_STRUCT& rNew)
{
    // The identifiers change hands in both outcomes: the list keeps them or they are released
    // here. After FALSE the caller must not use its copy of them again.
    if (bIsFavorite(ps, rNew.hLeague, rNew.hTeam))
    {
        vRelease(rNew.hLeague);
        vRelease(rNew.hTeam);
        return false;
    }
    ps->asFavorites.insert(itFavorite(ps, rNew.hLeague, rNew.hTeam), rNew);
    return true;
}

// Sends the team list to the module (see the monitoring flag).
void vSendTeams(GAME_ALERT_STRUCT* ps)
{
    // An empty list is not sent; monitoring is switched off instead. The flag falls only when the
    // module agrees, so after a refusal the next call tries again. With monitoring off already, no
    // command goes out.
    if (ps->asFavorites.empty())
    {
        if (ps->un8Monitoring == 1 && RADIO_bGameAlertMonitor(ps->hDecoder, FALSE) == TRUE)
        {
            ps->un8Monitoring = 0;
        }
        return;
    }
    // "GAME_ALERT:TeamsArray"
    std::vector<uint32_t> aun32Teams;
    aun32Teams.reserve(ps->asFavorites.size());
    for (const FAVORITE_STRUCT& r : ps->asFavorites)
    {
        uint32_t un32League = 0;
        uint32_t un32Team = 0;
        // One unreadable identifier gives up the whole update before any command is sent, so the
        // module keeps its earlier list rather than receiving a partial one.
        if (!bValue(r.hLeague, &un32League) || !bValue(r.hTeam, &un32Team))
        {
            return;
        }
        // The league goes in the upper 16 bits and the team in the lower 16: league 2 with team 10
        // gives 0x0002000A. Both are masked so that a larger number cannot spill into the other
        // half.
        aun32Teams.push_back(((un32League & 0xffff) << 16) | (un32Team & 0xffff));
    }
    // Running monitoring is stopped before a new list is set. If the module refuses to stop, the
    // old list and the flag of 1 both stay, so the flag still matches the module.
    if (ps->un8Monitoring == 1 && RADIO_bGameAlertMonitor(ps->hDecoder, FALSE) != TRUE)
    {
        return;
    }
    ps->un8Monitoring = RADIO_bGameAlertTeamsSet(ps->hDecoder, aun32Teams.data(),
                                                 static_cast<uint32_t>(aun32Teams.size())) == TRUE
                            ? 1
                            : 0;
}

// ---- games ----

void vFreeGame(GAME_ALERT_GAME_STRUCT& r)
{
    // Releases the identifiers only. The structure may be a list entry or a local copy, so the
    // caller must see to it that no other copy of the same handles is used afterwards.
    vRelease(r.hFirstLeague);
    vRelease(r.hFirstTeam);
    vRelease(r.hSecondLeague);
    vRelease(r.hSecondTeam);
}

bool bGameBefore(const GAME_ALERT_GAME_STRUCT& rA, const GAME_ALERT_GAME_STRUCT& rB)
{
    // The four identifiers are compared in turn and the first difference decides. Channel and
    // state are left out, so the same teams on two channels are one game; the same two teams in
    // swapped places are another.
    for (const auto& [hA, hB] :
         {std::pair{rA.hFirstLeague, rB.hFirstLeague}, std::pair{rA.hFirstTeam, rB.hFirstTeam},
          std::pair{rA.hSecondLeague, rB.hSecondLeague}, std::pair{rA.hSecondTeam, rB.hSecondTeam}})
    {
        const int i = iCompare(hA, hB);
        if (i != 0)
        {
            return i < 0;
        }
    }
    return false;
}

bool bSameTeams(const GAME_ALERT_GAME_STRUCT& rA, const GAME_ALERT_GAME_STRUCT& rB)
{
    // Neither comes before the other, which is the same notion of equality that the sorted list
    // uses. A separate comparison could disagree with the list order.
    return !bGameBefore(rA, rB) && !bGameBefore(rB, rA);
}

std::vector<GAME_ALERT_GAME_STRUCT>::iterator itGame(GAME_ALERT_STRUCT* ps,
                                                     const GAME_ALERT_GAME_STRUCT& rGame)
{
    // Gives the listed game or the place to insert it, so the caller must still check for the end
    // and compare the teams.
    return std::lower_bound(ps->asGames.begin(), ps->asGames.end(), rGame, bGameBefore);
}

void vReportGame(GAME_ALERT_STRUCT* ps, uint32_t un32Reason, const GAME_ALERT_GAME_STRUCT* psGame)
{
    if (ps->tnGameCallback != nullptr)
    {
        // The pointer is good for the length of the call only: it points into the list, whose
        // entries move on a change, or to a copy about to be freed.
        ps->tnGameCallback(ps->hDecoder, un32Reason, psGame, ps->pvGameArgument);
    }
}

// Removes the game at the position, reporting it with reason 1.
std::vector<GAME_ALERT_GAME_STRUCT>::iterator itRemoveGame(GAME_ALERT_STRUCT* ps,
                                                           std::vector<GAME_ALERT_GAME_STRUCT>::iterator it)
{
    // The copy keeps the identifiers alive through the callback, although the entry has already
    // left the list; they are released after it. The returned position is the game that followed,
    // so a loop must use it rather than step on its own.
    GAME_ALERT_GAME_STRUCT sGame = *it;
    it = ps->asGames.erase(it);
    vReportGame(ps, GAME_ALERT_GAME_REMOVED, &sGame);
    vFreeGame(sGame);
    return it;
}

uint8_t un8RankOf(GAME_ALERT_STRUCT* ps, const GAME_ALERT_GAME_STRUCT& r)
{
    // Worked out from the favourites as they are now and not stored with the game, because adding
    // or removing a favourite can change the rank of a game already listed.
    return GAME_ALERT_un8Rank(r.un16State, bIsFavorite(ps, r.hFirstLeague, r.hFirstTeam),
                              bIsFavorite(ps, r.hSecondLeague, r.hSecondTeam));
}

// The service id of a channel id in the decoder's cache; 0x7fff for none.
int16_t n16ServiceOf(DECODER_OBJECT hDecoder, uint16_t un16ChannelId)
{
    KRA_OBJECT hChannel = DECODER_hChannel(hDecoder, static_cast<int16_t>(un16ChannelId));
    // The value for none is the largest int16_t, so a channel missing from the cache cannot win
    // the comparison for the lower service id.
    return hChannel != nullptr ? CHANNEL_n16ServiceId(hChannel) : static_cast<int16_t>(GAME_ALERT_NO_SERVICE);
}

// ---- flash events ----

std::vector<EVENT_STRUCT>::iterator itEvent(GAME_ALERT_STRUCT* ps, uint32_t un32EventId)
{
    // Event ids are compared as unsigned numbers, so an id that is negative in the application's
    // int32_t sorts behind the positive ones.
    return std::lower_bound(ps->asEvents.begin(), ps->asEvents.end(), un32EventId,
                            [](const EVENT_STRUCT& r, uint32_t un32) { return r.un32EventId < un32; });
}

bool bEventListed(GAME_ALERT_STRUCT* ps, uint32_t un32EventId)
{
    const auto it = itEvent(ps, un32EventId);
    return it != ps->asEvents.end() && it->un32EventId == un32EventId;
}

// The timer runs on the timer task and touches nothing of the service: it only tells the
// decoder's task, which looks at the service there.
void vEventTimerExpired(OSAL_TIMER_OBJECT /*hTimer*/, void* pvDecoder)
{
    void* pvPayload = nullptr;
    KRAE_EVENT_STRUCT* psEvent = DECODER_hAllocateEvent(static_cast<DECODER_OBJECT>(pvDecoder),
                                                        DECODER_EVENT_TYPE_GAME_ALERT, 0, &pvPayload);
    if (psEvent == nullptr || pvPayload == nullptr)
    {
        return;
    }
    DECODER_GAME_ALERT_PAYLOAD sRequest = {};
    // The request carries no event id; bTimerExpired has to judge from the timer and the current
    // event whether it still applies.
    sRequest.un32Request = GAME_ALERT_REQUEST_TIMER;
    std::memcpy(pvPayload, &sRequest, sizeof(sRequest));
    (void)KRAE_bPostEvent(psEvent);
}

// ---- posting ----

bool bPost(DECODER_OBJECT hDecoder, uint32_t un32Request, uintptr_t tWord0 = 0, uintptr_t tWord1 = 0)
{
    void* pvPayload = nullptr;
    KRAE_EVENT_STRUCT* psEvent =
        DECODER_hAllocateEvent(hDecoder, DECODER_EVENT_TYPE_GAME_ALERT, 0, &pvPayload);
    if (psEvent == nullptr || pvPayload == nullptr)
    {
        return false;
    }
    // Cleared first, so words that a request does not use arrive as 0. The structure is then
    // copied whole, and GAME_ALERT_bHandleRequest copies it out in the same way.
    DECODER_GAME_ALERT_PAYLOAD sRequest = {};
    sRequest.un32Request = un32Request;
    sRequest.atWords[0] = tWord0;
    sRequest.atWords[1] = tWord1;
    std::memcpy(pvPayload, &sRequest, sizeof(sRequest));
    return KRAE_bPostEvent(psEvent) == TRUE;
}

KRA_RETURN_CODE_ENUM ePosted(bool bPosted)
{
    return bPosted ? KRA_RETURN_CODE_SUCCESS : KRA_RETURN_CODE_ERROR;
}

// ---- requests ----

BOOLEAN bRestoreFavorite(TAG_OBJECT hChild, void* pvService)
{
    // Each path returns TRUE, so one foreign or unreadable child does not end the walk over the
    // remaining favourites.
    auto* ps = static_cast<GAME_ALERT_STRUCT*>(pvService);
    const char* pacName = STRING_pacCStr(TAG_hName(hChild));
    if (pacName == nullptr || std::strcmp(pacName, GAME_ALERT_TAG_TEAM) != 0)
    {
        return TRUE;
    }
    // A favourite whose texts do not parse is not restored; its tag stays.
    FAVORITE_STRUCT sNew = {hChild, CID_TAG_hRead(hChild, GAME_ALERT_TAG_LEAGUE_ID, CID_VQR_SPORTS_ID),
                            CID_TAG_hRead(hChild, GAME_ALERT_TAG_TEAM_ID, CID_VQR_SPORTS_ID)};
    // Identifiers already read are released when the other one is missing or the list is full;
    // vRelease passes over the null one.
    if (sNew.hLeague == nullptr || sNew.hTeam == nullptr ||
        ps->asFavorites.size() >= GAME_ALERT_MAX_FAVORITES)
    {
        vRelease(sNew.hLeague);
        vRelease(sNew.hTeam);
        return TRUE;
    }
    (void)bListFavorite(ps, sNew);
    return TRUE;
}

BOOLEAN bRestore(GAME_ALERT_STRUCT* ps)
{
    TAG_OBJECT hFavorites = nullptr;
    // No stored favourites is the normal state of a first start, so it counts as success and
    // nothing is sent to the module.
    if (TAG_eGet(GAME_ALERT_TAG_FAVORITES, ps->hTag, &hFavorites, nullptr, FALSE) !=
            KRA_RETURN_CODE_SUCCESS ||
        hFavorites == nullptr)
    {
        return TRUE;
    }
    (void)TAG_eIterateChildren(hFavorites, bRestoreFavorite, ps);
    // Sent once after the whole walk, so the module gets one complete list instead of one for each
    // restored team.
    if (!ps->asFavorites.empty())
    {
        vSendTeams(ps);
    }
    return TRUE;
}

BOOLEAN bAddFavorite(GAME_ALERT_STRUCT* ps, uint32_t un32Team, uint32_t un32League)
{
    // Tested before the search for a duplicate, so with a full list even a team that is already
    // listed gives FALSE.
    if (ps->asFavorites.size() >= GAME_ALERT_MAX_FAVORITES)
    {
        return FALSE;
    }
    FAVORITE_STRUCT sNew = {nullptr, hLeagueCid(un32League), hTeamCid(un32Team)};
    if (sNew.hLeague == nullptr || sNew.hTeam == nullptr)
    {
        vRelease(sNew.hLeague);
        vRelease(sNew.hTeam);
        return FALSE;
    }
    // The team is listed already and the new identifiers are released by now. It counts as
    // success, and neither the configuration nor the module is touched.
    if (!bListFavorite(ps, sNew))
    {
        return TRUE;
    }
    TAG_OBJECT hFavorites = nullptr;
    TAG_OBJECT hTeamTag = nullptr;
    if (TAG_eGet(GAME_ALERT_TAG_FAVORITES, ps->hTag, &hFavorites, nullptr, TRUE) == KRA_RETURN_CODE_SUCCESS &&
        TAG_eAdd(GAME_ALERT_TAG_TEAM, hFavorites, &hTeamTag, nullptr) == KRA_RETURN_CODE_SUCCESS &&
        hTeamTag != nullptr)
    {
        // Looked up again because bListFavorite stored a copy of sNew, and the tag must be set in
        // that copy for a later removal to find it. The order does not depend on the tag, so the
        // entry may be changed in place.
        itFavorite(ps, sNew.hLeague, sNew.hTeam)->hTag = hTeamTag;
        (void)CID_TAG_bStore(hTeamTag, GAME_ALERT_TAG_LEAGUE_ID, sNew.hLeague, FALSE);
        (void)CID_TAG_bStore(hTeamTag, GAME_ALERT_TAG_TEAM_ID, sNew.hTeam, TRUE);
    }
    // Runs even when the tag could not be made: the favourite then works in this session but has
    // no entry to be restored from.
    vSendTeams(ps);
    return TRUE;
}

BOOLEAN bRemoveFavorite(GAME_ALERT_STRUCT* ps, uint32_t un32Team, uint32_t un32League)
{
    CID_OBJECT hLeague = hLeagueCid(un32League);
    CID_OBJECT hTeam = hTeamCid(un32Team);
    const bool bFound = hLeague != nullptr && hTeam != nullptr && bIsFavorite(ps, hLeague, hTeam);
    if (bFound)
    {
        // The entry is erased before the games are looked at, so bIsFavorite in the loop answers
        // for the favourites that remain. The copy keeps its tag and identifiers for the clean-up
        // below.
        const auto itFav = itFavorite(ps, hLeague, hTeam);
        const FAVORITE_STRUCT sGone = *itFav;
        ps->asFavorites.erase(itFav);
        for (auto it = ps->asGames.begin(); it != ps->asGames.end();)
        {
            const bool bFirst =
                CID_n16Equal(it->hFirstLeague, hLeague) == 0 && CID_n16Equal(it->hFirstTeam, hTeam) == 0;
            const bool bSecond =
                CID_n16Equal(it->hSecondLeague, hLeague) == 0 && CID_n16Equal(it->hSecondTeam, hTeam) == 0;
            // A game stays while its other team is a favourite. With A and B both listed, removing
            // A keeps the game A against B and removing B afterwards drops it. The first condition
            // covers an entry that names the removed team on both sides.
            const bool bRemove = (bFirst && bSecond) ||
                                 (bFirst && !bIsFavorite(ps, it->hSecondLeague, it->hSecondTeam)) ||
                                 (bSecond && !bIsFavorite(ps, it->hFirstLeague, it->hFirstTeam));
            it = bRemove ? itRemoveGame(ps, it) : it + 1;
        }
        if (sGone.hTag != nullptr)
        {
            (void)TAG_eRemove(sGone.hTag, TRUE);
        }
        // Two sets of identifiers are released: these came from the list, while hLeague and hTeam
        // were made for the search and are released on each path below.
        vRelease(sGone.hLeague);
        vRelease(sGone.hTeam);
        vSendTeams(ps);
    }
    vRelease(hLeague);
    vRelease(hTeam);
    return bFound ? TRUE : FALSE;
}

void vRemoveAllGames(GAME_ALERT_STRUCT* ps)
{
    for (auto it = ps->asGames.begin(); it != ps->asGames.end();)
    {
        // Each removal is reported to the application. The loop has no step of its own, because
        // itRemoveGame returns the following game.
        it = itRemoveGame(ps, it);
    }
}

BOOLEAN bRemoveAll(GAME_ALERT_STRUCT* ps)
{
    // The tags go one by one, and a single request to save the configuration follows the loop.
    for (FAVORITE_STRUCT& r : ps->asFavorites)
    {
        if (r.hTag != nullptr)
        {
            (void)TAG_eRemove(r.hTag, FALSE);
        }
        vRelease(r.hLeague);
        vRelease(r.hTeam);
    }
    ps->asFavorites.clear();
    (void)CM_eRequestSave();
    vRemoveAllGames(ps);
    // With the list now empty, this switches monitoring off instead of sending teams.
    vSendTeams(ps);
    return TRUE;
}

BOOLEAN bSetChannels(GAME_ALERT_STRUCT* ps, uint64_t un64Ticket)
{
    PENDING_LIST_STRUCT sList;
    {
        const std::lock_guard<std::mutex> oGuard(rPendingMutex());
        const auto it = rPending().find(un64Ticket);
        if (it == rPending().end())
        {
            return FALSE;
        }
        // The list is moved out and its ticket used up while the mutex is held; the calls to the
        // module then run without it, so application threads adding a list do not wait for them.
        sList = std::move(it->second);
        rPending().erase(it);
    }
    // The request may reach a later service of the same decoder than the one the list was made
    // for; the list is then dropped.
    if (sList.hOwner != ps)
    {
        return FALSE;
    }
    if (sList.an16ChannelIds.empty())
    {
        if (ps->un8ChannelListSet == 1)
        {
            (void)RADIO_bGameAlertListSet(ps->hDecoder, nullptr, 0);
            // The callback goes with the list. Later event indications still update asEvents but
            // call nobody.
            ps->un8ChannelListSet = 0;
            ps->tnEventCallback = nullptr;
            ps->pvEventArgument = nullptr;
        }
        return TRUE;
    }
    ps->tnEventCallback = sList.tnCallback;
    ps->pvEventArgument = sList.pvArgument;
    // "GAME_ALERT:ServiceIdList": an id without channel is skipped.
    std::vector<int16_t> an16Services;
    // The cut comes before the channels are looked up, so an id without a channel uses up a place.
    // With a limit of 2 and ids 5, 9 and 12, where 5 has no channel, only the service of 9 is sent
    // and 12 is not considered.
    const size_t tTaken = std::min<size_t>(sList.an16ChannelIds.size(), ps->un8ChannelLimit);
    for (size_t i = 0; i < tTaken; ++i)
    {
        KRA_OBJECT hChannel = DECODER_hChannel(ps->hDecoder, sList.an16ChannelIds[i]);
        if (hChannel != nullptr)
        {
            an16Services.push_back(CHANNEL_n16ServiceId(hChannel));
        }
    }
    ps->un8ChannelListSet = RADIO_bGameAlertListSet(ps->hDecoder, an16Services.data(),
                                                    static_cast<uint32_t>(an16Services.size())) == TRUE
                                ? 1
                                : 0;
    return ps->un8ChannelListSet == 1 ? TRUE : FALSE;
}

BOOLEAN bAbortCurrent(GAME_ALERT_STRUCT* ps)
{
    const int32_t n32Current = ps->n32CurrentEvent.load();
    // When the decoder refuses the abort, the event stays current and its timer keeps running, so
    // the time-out can still end it.
    if (n32Current == GAME_ALERT_NO_EVENT ||
        DECODER_bServiceSelect(ps->hDecoder, RADIO_SELECT_EVENT_ABORT, static_cast<uint16_t>(n32Current)) !=
            TRUE)
    {
        return FALSE;
    }
    ps->n32CurrentEvent.store(GAME_ALERT_NO_EVENT);
    (void)OSAL_eTimerStop(ps->hTimer);
    return TRUE;
}

BOOLEAN bTimerExpired(GAME_ALERT_STRUCT* ps)
{
    // A timer restarted for a newer event, or stopped, since it posted leaves the event alone.
    uint32_t un32Remaining = 0;
    const int32_t n32Current = ps->n32CurrentEvent.load();
    // A remaining time that can be read means that the timer is running again for a newer event.
    // Without this test, a late request from the earlier event would end the new one.
    if (n32Current == GAME_ALERT_NO_EVENT ||
        OSAL_eTimerRemainingTime(ps->hTimer, &un32Remaining) == OSAL_SUCCESS)
    {
        return FALSE;
    }
    // Cleared before the select, unlike in bAbortCurrent: the time is up whatever the decoder
    // answers, and the result only reports that answer.
    ps->n32CurrentEvent.store(GAME_ALERT_NO_EVENT);
    return DECODER_bServiceSelect(ps->hDecoder, RADIO_SELECT_EVENT_OVER, static_cast<uint16_t>(n32Current));
}

void vFree(GAME_ALERT_STRUCT* ps)
{
    // Also called for a service whose start failed half-way, so the timer may not exist yet.
    if (ps->hTimer != nullptr)
    {
        (void)OSAL_eTimerStop(ps->hTimer);
        (void)OSAL_eTimerDelete(ps->hTimer);
        ps->hTimer = nullptr;
    }
    {
        const std::lock_guard<std::mutex> oGuard(rPendingMutex());
        // Channel lists still waiting for this service are dropped here; a request that arrives
        // later then finds no ticket.
        for (auto it = rPending().begin(); it != rPending().end();)
        {
            it = it->second.hOwner == ps ? rPending().erase(it) : std::next(it);
        }
    }
    for (FAVORITE_STRUCT& r : ps->asFavorites)
    {
        vRelease(r.hLeague);
        vRelease(r.hTeam);
    }
    for (GAME_ALERT_GAME_STRUCT& r : ps->asGames)
    {
        vFreeGame(r);
    }
    // The object was built by placement new in memory of the object library, so its destructor is
    // run by hand to free the vectors before the memory goes back. Nothing may touch ps after
    // this.
    ps->~GAME_ALERT_STRUCT();
    KRAO_vDestroy(ps);
}

BOOLEAN bStop(GAME_ALERT_STRUCT* ps)
{
    (void)DECODER_bSetGameAlert(ps->hDecoder, nullptr);
    (void)bAbortCurrent(ps);
    // The decoder has let go of the service by now, so a lookup through it finds none during the
    // rest of the stop. The module is told to drop what it holds before vFree, as the flags that
    // record it go with the service.
    if (ps->un8Monitoring == 1)
    {
        (void)RADIO_bGameAlertMonitor(ps->hDecoder, FALSE);
    }
    if (ps->un8ChannelListSet == 1)
    {
        (void)RADIO_bGameAlertListSet(ps->hDecoder, nullptr, 0);
    }
    vFree(ps);
    return TRUE;
}

// A walk over one of the lists under the decoder's lock.
template <typename F> KRA_RETURN_CODE_ENUM eWalk(DECODER_OBJECT hDecoder, bool bHaveFunction, F fnWalk)
{
    // Tested before the lock is taken, so a missing function gives invalid input even when the
    // decoder could not be locked.
    if (!bHaveFunction)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    DecoderLock oLock(hDecoder);
    if (!oLock.bHeld())
    {
        return KRA_RETURN_CODE_ERROR;
    }
    GAME_ALERT_STRUCT* ps = psOf(DECODER_hGameAlert(hDecoder));
    if (ps == nullptr)
    {
        return KRA_RETURN_CODE_NOT_FOUND;
    }
    // Runs with the decoder's lock held, so the application's function should be short. A walk
    // that the function ends early still counts as success.
    fnWalk(ps);
    return KRA_RETURN_CODE_SUCCESS;
}

} // namespace

uint8_t GAME_ALERT_un8Rank(uint16_t un16State, bool bFirstFavorite, bool bSecondFavorite)
{
    // An unknown state or a game without a favourite gets no rank, which also keeps the index
    // below inside the table.
    if (un16State >= GAME_ALERT_KNOWN_STATES || (!bFirstFavorite && !bSecondFavorite))
    {
        return GAME_ALERT_RANK_NONE;
    }
    // Picks the row for the favourite case, then the state within it. State 2 with only the second
    // team a favourite gives index 8 + 2 = 10 and rank 3; with both teams it gives index 2 and
    // rank 2. The lower rank is preferred.
    const size_t tOffset = bFirstFavorite && bSecondFavorite ? 0 : (bFirstFavorite ? 4 : 8);
    return GAME_ALERT_RANKS[tOffset + un16State];
}

// =============================================================================================
// The application's calls
// =============================================================================================

KRA_RETURN_CODE_ENUM GAME_ALERT_eStart(DECODER_OBJECT hDecoder, uint32_t* pun32ChannelLimit,
                                       GAME_ALERT_GAME_CALLBACK tnCallback, void* pvArgument)
{
    KRA_RETURN_CODE_ENUM eResult = KRA_RETURN_CODE_SUCCESS;
    {
        DecoderLock oLock(hDecoder);
        if (!oLock.bHeld() || tnCallback == nullptr)
        {
            return KRA_RETURN_CODE_INVALID_INPUT;
        }
        KRA_OBJECT hModule = DECODER_hModule(hDecoder);
        uint8_t un8Limit = 0;
        // The channel limit comes from the module's version data, and a module that does not
        // supply it cannot run the service.
        if (hModule == nullptr ||
            MODULE_VERSION_bSingleByte(hModule, GAME_ALERT_VERSION_BYTE, &un8Limit) != TRUE)
        {
            return KRA_RETURN_CODE_NOT_SUPPORTED;
        }
        // Handed over before the remaining checks, so the caller learns the limit even when it is
        // 0 or the service exists already.
        if (pun32ChannelLimit != nullptr)
        {
            *pun32ChannelLimit = un8Limit;
        }
        if (un8Limit == 0)
        {
            return KRA_RETURN_CODE_NOT_SUPPORTED;
        }
        if (DECODER_hGameAlert(hDecoder) != nullptr)
        {
            return KRA_RETURN_CODE_ALREADY_EXISTS;
        }
        uint32_t un32Protocol = 0;
        if (DECODER_bServicesEnabled(hDecoder) != TRUE ||
            MODULE_VERSION_bProtocolVersion(hModule, &un32Protocol) != TRUE ||
            un32Protocol < GAME_ALERT_MIN_PROTOCOL)
        {
            return KRA_RETURN_CODE_NOT_SUPPORTED;
        }
        void* pvBody = KRAO_hCreate(GAME_ALERT_OBJECT_NAME, sizeof(GAME_ALERT_STRUCT), hDecoder, 0);
        if (pvBody == nullptr)
        {
            eResult = KRA_RETURN_CODE_OUT_OF_MEMORY;
        }
        else
        {
            // The empty braces clear each field, among them the timer handle and both flags, so
            // vFree can tell what was set up if a later step fails.
            auto* ps = new (pvBody) GAME_ALERT_STRUCT{};
            ps->hDecoder = hDecoder;
            ps->tnGameCallback = tnCallback;
            ps->pvGameArgument = pvArgument;
            ps->un8ChannelLimit = un8Limit;
            ps->n32CurrentEvent.store(GAME_ALERT_NO_EVENT);
            // The steps run from left to right and stop at the first failure. Handing the service
            // to the decoder comes last, so the decoder does not get a service without its timer
            // or tag.
            if (OSAL_eTimerCreate(&ps->hTimer, GAME_ALERT_TIMER_NAME, vEventTimerExpired, hDecoder) !=
                    OSAL_SUCCESS ||
                TAG_eGet(GAME_ALERT_TAG, DECODER_hConfigTag(hDecoder), &ps->hTag, nullptr, TRUE) !=
                    KRA_RETURN_CODE_SUCCESS ||
                ps->hTag == nullptr || DECODER_bSetGameAlert(hDecoder, ps) != TRUE)
            {
                vFree(ps);
                eResult = KRA_RETURN_CODE_ERROR;
            }
        }
    }
    // Posted after a failure too: the request then finds no service and does nothing.
    return bPost(hDecoder, GAME_ALERT_REQUEST_START) ? eResult : KRA_RETURN_CODE_ERROR;
}

KRA_RETURN_CODE_ENUM GAME_ALERT_eStop(DECODER_OBJECT hDecoder)
{
    return ePosted(bPost(hDecoder, GAME_ALERT_REQUEST_STOP));
}

KRA_RETURN_CODE_ENUM GAME_ALERT_eAddTeam(DECODER_OBJECT hDecoder, CID_OBJECT hLeague, CID_OBJECT hTeam)
{
    uint32_t un32League = 0;
    uint32_t un32Team = 0;
    if (!bSportsId(hLeague) || !bSportsId(hTeam) || !bValue(hLeague, &un32League) ||
        !bValue(hTeam, &un32Team))
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    LEAGUE_OBJECT hListedLeague = LEAGUE_hFind(hLeague, FALSE);
    TEAM_OBJECT hListedTeam =
        hListedLeague != nullptr ? LEAGUE_hFindTeam(hListedLeague, hTeam, FALSE) : nullptr;
    // The team must be known in the league tables, with a version for both league and team, and be
    // eligible for alerts. This is checked before posting, so the caller gets the refusal as a
    // result; the request itself does not check again.
    if (hListedTeam == nullptr || LEAGUE_n32Version(hListedLeague) == SPORTS_VERSION_NONE ||
        TEAM_n32Version(hListedTeam) == SPORTS_VERSION_NONE ||
        TEAM_bGameAlertEligible(hListedLeague, hListedTeam) != TRUE)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    // The team goes in the first word and the league in the second, the order in which
    // bAddFavorite takes them. Swapped words would compile without complaint.
    return ePosted(bPost(hDecoder, GAME_ALERT_REQUEST_ADD, un32Team, un32League));
}

KRA_RETURN_CODE_ENUM GAME_ALERT_eRemoveTeam(DECODER_OBJECT hDecoder, CID_OBJECT hLeague, CID_OBJECT hTeam)
{
    uint32_t un32League = 0;
    uint32_t un32Team = 0;
    // Only the form of the identifiers is checked, not the league tables, so a favourite whose
    // team has since left the tables can still be removed. Success means posted; a team that is
    // not listed does not show here.
    if (!bSportsId(hLeague) || !bSportsId(hTeam) || !bValue(hLeague, &un32League) ||
        !bValue(hTeam, &un32Team))
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    return ePosted(bPost(hDecoder, GAME_ALERT_REQUEST_REMOVE, un32Team, un32League));
}

KRA_RETURN_CODE_ENUM GAME_ALERT_eRemoveAllTeams(DECODER_OBJECT hDecoder)
{
    return ePosted(bPost(hDecoder, GAME_ALERT_REQUEST_REMOVE_ALL));
}

KRA_RETURN_CODE_ENUM GAME_ALERT_eIterateTeams(DECODER_OBJECT hDecoder, GAME_ALERT_TEAM_FUNCTION tnFunction,
                                              void* pvArgument)
{
    return eWalk(hDecoder, tnFunction != nullptr,
                 [&](GAME_ALERT_STRUCT* ps)
                 {
                     for (const FAVORITE_STRUCT& r : ps->asFavorites)
                     {
                         // The identifiers stay the property of the service, which may release
                         // them once the lock is gone.
                         if (tnFunction(r.hLeague, r.hTeam, pvArgument) != TRUE)
                         {
                             break;
                         }
                     }
                 });
}

KRA_RETURN_CODE_ENUM GAME_ALERT_eIterateGames(DECODER_OBJECT hDecoder, GAME_ALERT_GAME_FUNCTION tnFunction,
                                              void* pvArgument)
{
    return eWalk(hDecoder, tnFunction != nullptr,
                 [&](GAME_ALERT_STRUCT* ps)
                 {
                     for (const GAME_ALERT_GAME_STRUCT& r : ps->asGames)
                     {
                         if (tnFunction(&r, pvArgument) != TRUE)
                         {
                             break;
                         }
                     }
                 });
}

KRA_RETURN_CODE_ENUM GAME_ALERT_eIterateEvents(DECODER_OBJECT hDecoder, GAME_ALERT_EVENT_FUNCTION tnFunction,
                                               void* pvArgument)
{
    return eWalk(hDecoder, tnFunction != nullptr,
                 [&](GAME_ALERT_STRUCT* ps)
                 {
                     for (const EVENT_STRUCT& r : ps->asEvents)
                     {
                         if (tnFunction(r.un16ChannelId, r.un32EventId, pvArgument) != TRUE)
                         {
                             break;
                         }
                     }
                 });
}

KRA_RETURN_CODE_ENUM GAME_ALERT_eSetChannels(DECODER_OBJECT hDecoder, const int16_t* pan16ChannelIds,
                                             uint16_t un16Count, GAME_ALERT_EVENT_CALLBACK tnCallback,
                                             void* pvArgument)
{
    // A count of 0 takes the channel list away and therefore needs neither ids nor a callback.
    if (un16Count != 0 && (pan16ChannelIds == nullptr || tnCallback == nullptr))
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    KRA_OBJECT hOwner = nullptr;
    {
        DecoderLock oLock(hDecoder);
        if (!oLock.bHeld())
        {
            return KRA_RETURN_CODE_ERROR;
        }
        // Taken under the lock but kept only for comparison, because the service may end as soon
        // as the lock is released.
        hOwner = DECODER_hGameAlert(hDecoder);
    }
    if (hOwner == nullptr)
    {
        return KRA_RETURN_CODE_NOT_FOUND;
    }
    uint64_t un64Ticket = 0;
    try
    {
        // The ids are copied before the mutex is taken, so the caller's array need not outlive
        // this call and the copying holds nobody up.
        PENDING_LIST_STRUCT sList{hOwner, {}, tnCallback, pvArgument};
        if (un16Count != 0)
        {
            sList.an16ChannelIds.assign(pan16ChannelIds, pan16ChannelIds + un16Count);
        }
        const std::lock_guard<std::mutex> oGuard(rPendingMutex());
        un64Ticket = gun64NextTicket++;
        // The list must be in the map before the request is posted, or the decoder's task could
        // look for the ticket too early and find nothing.
        rPending().emplace(un64Ticket, std::move(sList));
    }
    catch (const std::bad_alloc&)
    {
        return KRA_RETURN_CODE_ERROR;
    }
    if (!bPost(hDecoder, GAME_ALERT_REQUEST_CHANNELS, static_cast<uintptr_t>(un64Ticket)))
    {
        // The copy goes with the failed post.
        const std::lock_guard<std::mutex> oGuard(rPendingMutex());
        rPending().erase(un64Ticket);
        return KRA_RETURN_CODE_ERROR;
    }
    return KRA_RETURN_CODE_SUCCESS;
}

KRA_RETURN_CODE_ENUM GAME_ALERT_ePlayEvent(DECODER_OBJECT hDecoder, int32_t n32EventId)
{
    // This value stands for no event being played, so it cannot also name one.
    if (n32EventId == GAME_ALERT_NO_EVENT)
    {
        return KRA_RETURN_CODE_INVALID_INPUT;
    }
    // Goes through uint32_t first so that a negative id is not sign-extended where a pointer has
    // 64 bits: -2 travels as 0xFFFFFFFE, the form in which the event list keeps it.
    return ePosted(
        bPost(hDecoder, GAME_ALERT_REQUEST_PLAY, static_cast<uintptr_t>(static_cast<uint32_t>(n32EventId))));
}

KRA_RETURN_CODE_ENUM GAME_ALERT_eAbortEvent(DECODER_OBJECT hDecoder)
{
    return ePosted(bPost(hDecoder, GAME_ALERT_REQUEST_ABORT));
}

int32_t GAME_ALERT_n32CurrentEvent(DECODER_OBJECT hDecoder)
{
    DecoderLock oLock(hDecoder);
    const GAME_ALERT_STRUCT* ps = oLock.bHeld() ? psOf(DECODER_hGameAlert(hDecoder)) : nullptr;
    // No lock, no service and no event being played all give -1, so the caller cannot tell them
    // apart.
    return ps != nullptr ? ps->n32CurrentEvent.load() : GAME_ALERT_NO_EVENT;
}

// =============================================================================================
// The decoder's task
// =============================================================================================

BOOLEAN GAME_ALERT_bHandleRequest(KRA_OBJECT hGameAlert, const void* pvRequest)
{
    GAME_ALERT_STRUCT* ps = psOf(hGameAlert);
    if (ps == nullptr || pvRequest == nullptr)
    {
        return FALSE;
    }
    // Copied into a local structure, so the request is read without relying on the alignment of
    // the payload.
    DECODER_GAME_ALERT_PAYLOAD sRequest;
    std::memcpy(&sRequest, pvRequest, sizeof(sRequest));
    const auto un32Word0 = static_cast<uint32_t>(sRequest.atWords[0]);
    const auto un32Word1 = static_cast<uint32_t>(sRequest.atWords[1]);
    switch (sRequest.un32Request)
    {
    case GAME_ALERT_REQUEST_START:
        return bRestore(ps);
    case GAME_ALERT_REQUEST_ADD:
        return bAddFavorite(ps, un32Word0, un32Word1);
    case GAME_ALERT_REQUEST_REMOVE:
        return bRemoveFavorite(ps, un32Word0, un32Word1);
    case GAME_ALERT_REQUEST_REMOVE_ALL:
        return bRemoveAll(ps);
    case GAME_ALERT_REQUEST_CHANNELS:
        return bSetChannels(ps, static_cast<uint64_t>(sRequest.atWords[0]));
    case GAME_ALERT_REQUEST_PLAY:
        // An event that is no longer listed is passed over and still counts as handled. Playing
        // does not make the event current here; that comes through GAME_ALERT_vSetCurrentEvent.
        return bEventListed(ps, un32Word0) ? DECODER_bServiceSelect(ps->hDecoder, RADIO_SELECT_EVENT_PLAY,
                                                                    static_cast<uint16_t>(un32Word0 & 0xffff))
                                           : TRUE;
    case GAME_ALERT_REQUEST_TIMER:
        return bTimerExpired(ps);
    case GAME_ALERT_REQUEST_ABORT:
        return bAbortCurrent(ps);
    case GAME_ALERT_REQUEST_STOP:
        // The service is freed inside this call, so nothing after it may use ps.
        return bStop(ps);
    default:
        return FALSE;
    }
}

BOOLEAN GAME_ALERT_bGameIndication(DECODER_OBJECT hDecoder, const GAME_ALERT_GAME_REPORT_STRUCT* psReport)
{
    GAME_ALERT_STRUCT* ps = psOf(DECODER_hGameAlert(hDecoder));
    // Without a service there is nobody to tell, and the report counts as handled.
    if (ps == nullptr)
    {
        return TRUE;
    }
    if (psReport == nullptr)
    {
        return FALSE;
    }
    GAME_ALERT_GAME_STRUCT sNew = {psReport->un16ChannelId,
                                   hLeagueCid(psReport->un8SecondLeagueId),
                                   hTeamCid(psReport->un16SecondTeamId),
                                   hLeagueCid(psReport->un8FirstLeagueId),
                                   hTeamCid(psReport->un16FirstTeamId),
                                   psReport->un16State};
    // Any of the four may have failed. vFreeGame passes over the null ones and releases the
    // others.
    if (sNew.hFirstLeague == nullptr || sNew.hFirstTeam == nullptr || sNew.hSecondLeague == nullptr ||
        sNew.hSecondTeam == nullptr)
    {
        vFreeGame(sNew);
        return FALSE;
    }
    // Serves both as the listed game and as the place for a new one. It stays good down to the
    // insert below because no path before that changes the list and goes on.
    const auto it = itGame(ps, sNew);
    const bool bListed = it != ps->asGames.end() && bSameTeams(*it, sNew);
    if (psReport->un8Ended != 0)
    {
        // Only the channel that is listed for the game can end it. With the game listed on channel
        // 20, an end reported for channel 31 changes nothing.
        if (bListed && it->un16ChannelId == sNew.un16ChannelId)
        {
            (void)itRemoveGame(ps, it);
        }
        vFreeGame(sNew);
        return TRUE;
    }
    if (!bIsFavorite(ps, sNew.hFirstLeague, sNew.hFirstTeam) &&
        !bIsFavorite(ps, sNew.hSecondLeague, sNew.hSecondTeam))
    {
        vFreeGame(sNew);
        return TRUE;
    }
    if (!bListed)
    {
        // The list takes over the identifiers of sNew, which is why this path does not free them
        // as the others do.
        const auto itNew = ps->asGames.insert(it, sNew);
        vReportGame(ps, GAME_ALERT_GAME_CHANGED, &*itNew);
        return TRUE;
    }
    const uint8_t un8NewRank = un8RankOf(ps, sNew);
    const uint8_t un8ListedRank = un8RankOf(ps, *it);
    // The game is being reported again, perhaps on another channel, and one entry is kept for it.
    // The lower rank wins.
    bool bReplace = un8NewRank < un8ListedRank;
    if (un8NewRank == un8ListedRank)
    {
        // At equal rank the lower service id wins. A repeat of the same channel and state compares
        // equal and changes nothing, so the application is not called again.
        bReplace = n16ServiceOf(hDecoder, sNew.un16ChannelId) < n16ServiceOf(hDecoder, it->un16ChannelId);
    }
    if (bReplace)
    {
        // Only channel and state are taken over. Neither is part of the sort order, so the entry
        // keeps its place, and its own identifiers stay while those of sNew are released below.
        it->un16ChannelId = sNew.un16ChannelId;
        it->un16State = sNew.un16State;
        vReportGame(ps, GAME_ALERT_GAME_CHANGED, &*it);
    }
    vFreeGame(sNew);
    return TRUE;
}

BOOLEAN GAME_ALERT_bEventIndication(DECODER_OBJECT hDecoder, const GAME_ALERT_EVENT_REPORT_STRUCT* psReport)
{
    GAME_ALERT_STRUCT* ps = psOf(DECODER_hGameAlert(hDecoder));
    if (ps == nullptr)
    {
        return TRUE;
    }
    if (psReport == nullptr)
    {
        return FALSE;
    }
    const auto it = itEvent(ps, psReport->un32EventId);
    const bool bListed = it != ps->asEvents.end() && it->un32EventId == psReport->un32EventId;
    // Data tells the two kinds of report apart: a report without it announces an event, and one
    // with it ends the event.
    if (psReport->pvData == nullptr)
    {
        // A second announcement of a listed id is refused, so the application hears of each listed
        // event once.
        if (bListed)
        {
            return FALSE;
        }
        ps->asEvents.insert(it, EVENT_STRUCT{psReport->un16ChannelId, psReport->un32EventId});
        if (ps->tnEventCallback != nullptr)
        {
            ps->tnEventCallback(hDecoder, psReport->un16ChannelId, psReport->un32EventId, nullptr,
                                ps->pvEventArgument);
        }
        return TRUE;
    }
    // The end of an event that was not announced, or has already ended, is handled without a
    // callback.
    if (!bListed)
    {
        return TRUE;
    }
    // Taken off the list before the callback, so an application that walks the events from inside
    // it no longer meets this one.
    ps->asEvents.erase(it);
    if (ps->tnEventCallback != nullptr)
    {
        ps->tnEventCallback(hDecoder, psReport->un16ChannelId, psReport->un32EventId, psReport->pvData,
                            ps->pvEventArgument);
    }
    return TRUE;
}

void GAME_ALERT_vSetCurrentEvent(DECODER_OBJECT hDecoder, int32_t n32EventId)
{
    GAME_ALERT_STRUCT* ps = psOf(DECODER_hGameAlert(hDecoder));
    if (ps == nullptr)
    {
        return;
    }
    ps->n32CurrentEvent.store(n32EventId);
    // Starting the timer again for a new event is what lets bTimerExpired recognise a time-out
    // left over from the earlier one; without an event the timer is stopped.
    if (n32EventId != GAME_ALERT_NO_EVENT)
    {
        (void)OSAL_eTimerStartRelative(ps->hTimer, gun32EventTimeoutMs.load(), 0);
    }
    else
    {
        (void)OSAL_eTimerStop(ps->hTimer);
    }
}

void GAME_ALERT_vDestroy(KRA_OBJECT hGameAlert)
{
    GAME_ALERT_STRUCT* ps = psOf(hGameAlert);
    if (ps != nullptr)
    {
        // Frees the service without telling the decoder or the module, unlike bStop.
        vFree(ps);
    }
}

void GAME_ALERT_vSetEventTimeout(uint32_t un32Ms)
{
    // A time of 0 restores the default.
    gun32EventTimeoutMs.store(un32Ms == 0 ? GAME_ALERT_EVENT_TIMEOUT_MS : un32Ms);
}

namespace
{
// The seam table hands reports over as untyped pointers; this wrapper gives the report its type
// back. Calling the typed function through a pointer of a different type would be undefined.
BOOLEAN bSeamGameIndication(KRA_OBJECT hDecoder, const void* pvReport)
{
    return GAME_ALERT_bGameIndication(hDecoder, static_cast<const GAME_ALERT_GAME_REPORT_STRUCT*>(pvReport));
}
BOOLEAN bSeamEventIndication(KRA_OBJECT hDecoder, const void* pvReport)
{
    return GAME_ALERT_bEventIndication(hDecoder,
                                       static_cast<const GAME_ALERT_EVENT_REPORT_STRUCT*>(pvReport));
}
} // namespace

void GAME_ALERT_vFillAudioSeams(AUDIO_SEAMS_STRUCT* psSeams)
{
    if (psSeams == nullptr)
    {
        return;
    }
    // The functions whose parameters already fit are entered directly, while the two report
    // functions go through their wrappers.
    psSeams->vGameAlertDestroy = GAME_ALERT_vDestroy;
    psSeams->vGameAlertSetCurrentEvent = GAME_ALERT_vSetCurrentEvent;
    psSeams->bGameAlertHandleRequest = GAME_ALERT_bHandleRequest;
    psSeams->bGameAlertGameIndication = bSeamGameIndication;
    psSeams->bGameAlertEventIndication = bSeamEventIndication;
}

// Filled by position, so the order must follow the fields of the interface structure. Entries with
// the same signature, such as adding and removing a team or stopping and aborting, could be
// swapped without the compiler noticing.
const GAME_ALERT_INTERFACE_STRUCT GAME_ALERT = {
    GAME_ALERT_eStart,        GAME_ALERT_eStop,           GAME_ALERT_eAddTeam,
    GAME_ALERT_eRemoveTeam,   GAME_ALERT_eRemoveAllTeams, GAME_ALERT_eIterateTeams,
    GAME_ALERT_eIterateGames, GAME_ALERT_eSetChannels,    GAME_ALERT_eIterateEvents,
    GAME_ALERT_ePlayEvent,    GAME_ALERT_eAbortEvent,     GAME_ALERT_n32CurrentEvent,
};
