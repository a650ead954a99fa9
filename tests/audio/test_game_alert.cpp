// The game alert over the decoder, module and radio doubles after a real library start (real
// leagues and teams, tags and channel cache): what a start needs, the favourites and their tags
// with the team list the module gets, the channel list, the games the module reports ranked by
// which teams are favourites, the flash events with their timer, and the stop.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "audio/game_alert/game_alert.h"
#include "audio/sports/league.h"
#include "audio/support/decoder_services_fixture.h"
#include "core/kra_cid.h"

namespace
{

using audio_fakes::RadioDouble;
using decoder_services_test::bWaitUntil;
using decoder_services_test::DecoderServicesTest;
using decoder_services_test::VERSION_STRUCT;
using SELECT = std::pair<uint8_t, uint16_t>;

// The ids are small enough for the module's formats: 8 bits for a league and 16 bits for a team.
constexpr uint32_t kLeague = 1;      // game alert on, tier limit 2
constexpr uint32_t kQuietLeague = 2; // game alert off
constexpr uint32_t kLions = 100;     // league 1, tier 1
constexpr uint32_t kBears = 101;     // league 1, tier 1
constexpr uint32_t kHawks = 102;     // league 1, tier 1
constexpr uint32_t kOwls = 103;      // league 1, tier 1
constexpr uint32_t kFoxes = 300;     // league 2 only
constexpr uint32_t kWolves = 400;    // leagues 1 and 3 (3 is only a placeholder)
constexpr uint32_t kMoles = 500;     // league 1, tier 3 (above the limit)

// Builds one entry of the team list as the module gets it, with the league in the upper and the
// team in the lower 16 bits. League 1 and team 100 give 0x10064. A team id of 0x10000 or more
// would run into the league.
constexpr uint32_t un32Item(uint32_t un32LeagueId, uint32_t un32TeamId)
{
    return (un32LeagueId << 16) | un32TeamId;
}

// A game as the callback or a walk sees it: reason (or 0 for a walk), channel, teams, state.
struct GAME_SEEN
{
    uint32_t un32Reason;
    uint16_t un16Channel;
    uint32_t un32First;
    uint32_t un32Second;
    uint16_t un16State;
    // The defaulted comparison covers all members and lets whole vectors be compared. The order of
    // the two teams counts.
    bool operator==(const GAME_SEEN&) const = default;
};

// Reads the number behind an identifier. The start value 0xffffffff is no id used in these tests,
// so an identifier whose value is not written cannot pass for a real one.
uint32_t un32Value(CID_OBJECT hCid)
{
    uint32_t un32 = 0xffffffff;
    (void)CID_n32GetValue(hCid, &un32);
    return un32;
}

// The identifiers are turned into numbers while the game is at hand, so the logs keep no handles
// of a game that may be removed later.
GAME_SEEN sSeen(uint32_t un32Reason, const GAME_ALERT_GAME_STRUCT* ps)
{
    return {un32Reason, ps->un16ChannelId, un32Value(ps->hFirstTeam), un32Value(ps->hSecondTeam),
            ps->un16State};
}

// The last argument must be the vector given at the start, because the cast back from void* is not
// checked.
void vGame(DECODER_OBJECT, uint32_t un32Reason, const GAME_ALERT_GAME_STRUCT* psGame, void* pvSeen)
{
    static_cast<std::vector<GAME_SEEN>*>(pvSeen)->push_back(sSeen(un32Reason, psGame));
}

// A flash event as the callback saw it.
struct EVENT_SEEN
{
    uint16_t un16Channel;
    uint32_t un32Event;
    // The address alone is kept and compared. The data behind it are not read.
    const void* pvData;
    bool operator==(const EVENT_SEEN&) const = default;
};

// Works like the game callback, but its vector is the one given with the channel list and not the
// one given at the start.
void vEvent(DECODER_OBJECT, uint16_t un16Channel, uint32_t un32Event, const void* pvData, void* pvSeen)
{
    static_cast<std::vector<EVENT_SEEN>*>(pvSeen)->push_back({un16Channel, un32Event, pvData});
}

// Favourites, channels, event commands and the stop are posted as requests, so a test calls bSync
// before it looks at their effect. Reports of the module go through vAsGlue and have acted by the
// time the helper returns.
class GameAlertTest : public DecoderServicesTest
{
  protected:
    void SetUp() override
    {
        // A fatal failure inside a called function ends only that function. The wrapper makes it
        // end this one too.
        ASSERT_NO_FATAL_FAILURE(DecoderServicesTest::SetUp());
        // Default version data offer the service with a limit of 8 channels, which vStart relies
        // on.
        ASSERT_NO_FATAL_FAILURE(vVersion(VERSION_STRUCT{}));
        // Both leagues get the same tier limit of 2, so the game alert flag is the difference that
        // matters between them.
        ASSERT_NE(LEAGUE_hCreate(1, LEAGUE_cLetterOfId(kLeague), hId(kLeague), 1, "League", "LG", TRUE, 2),
                  nullptr);
        ASSERT_NE(LEAGUE_hCreate(1, LEAGUE_cLetterOfId(kQuietLeague), hId(kQuietLeague), 1, "Quiet", "QT",
                                 FALSE, 2),
                  nullptr);
        for (uint32_t un32Team : {kLions, kBears, kHawks, kOwls})
        {
            ASSERT_NE(hTeam(un32Team, {kLeague}, {1}), nullptr);
        }
        ASSERT_NE(hTeam(kFoxes, {kQuietLeague}, {1}), nullptr);
        // No league 3 is created above. The team alone names it, which is what the placeholder
        // case needs.
        ASSERT_NE(hTeam(kWolves, {3}, {1}), nullptr);
        // Tier 3 lies just above the league's limit of 2.
        ASSERT_NE(hTeam(kMoles, {kLeague}, {3}), nullptr);
    }
    void TearDown() override
    {
        // The timeout is set without a decoder handle and so is not tied to one. A test that
        // shortened it must not pass that on to the next.
        GAME_ALERT_vSetEventTimeout(0);
        DecoderServicesTest::TearDown();
        // The identifiers are released last, so they still exist while the base class takes down
        // what was built with them.
        for (CID_OBJECT h : m_ahCids)
        {
            CID_vRelease(h);
        }
    }

    // Makes a sports identifier that the fixture owns. Callers pass the result straight on and
    // never release it, since TearDown does so for every entry. The parameter hides the free
    // function of the same name.
    CID_OBJECT hId(uint32_t un32Value)
    {
        m_ahCids.push_back(CID_hCreate(CID_VQR_SPORTS_ID, &un32Value));
        return m_ahCids.back();
    }
    // The vectors are taken by value, so their data stay valid for the whole call. The leagues and
    // the tiers each go with a count of their own.
    TEAM_OBJECT hTeam(uint32_t un32Id, std::vector<uint8_t> aun8Leagues, std::vector<uint8_t> aun8Tiers)
    {
        return TEAM_hCreate(hId(un32Id), 1, "Team", "Nick", "TM", static_cast<uint32_t>(aun8Leagues.size()),
                            aun8Leagues.data(), static_cast<uint32_t>(aun8Tiers.size()), aun8Tiers.data());
    }
    // A started game alert (its restore request handled).
    void vStart()
    {
        // Starting from 0 makes the 8 below proof that the start wrote the limit.
        uint32_t un32Limit = 0;
        ASSERT_EQ(GAME_ALERT_eStart(h(), &un32Limit, vGame, &m_asGames), KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(un32Limit, 8u);
        // The start posts a restore request. Running it here means that a test begins with that
        // request out of the way.
        ASSERT_TRUE(bSync());
    }
    // SUCCESS says only that the request was accepted. The favourite exists after the next bSync,
    // and it may still be dropped then, for example when the list is full or the service has
    // stopped.
    void vAdd(uint32_t un32League, uint32_t un32Team)
    {
        ASSERT_EQ(GAME_ALERT_eAddTeam(h(), hId(un32League), hId(un32Team)), KRA_RETURN_CODE_SUCCESS);
    }
    // The favourites as {league, team}, in list order.
    std::vector<std::pair<uint32_t, uint32_t>> asFavorites()
    {
        std::vector<std::pair<uint32_t, uint32_t>> as;
        // The walk takes a plain function pointer, so the lambda captures nothing and gets the
        // vector through the void pointer. Returning TRUE keeps the walk going.
        EXPECT_EQ(GAME_ALERT_eIterateTeams(
                      h(),
                      [](CID_OBJECT hLeague, CID_OBJECT hTeam, void* pv) -> BOOLEAN
                      {
                          static_cast<std::vector<std::pair<uint32_t, uint32_t>>*>(pv)->emplace_back(
                              un32Value(hLeague), un32Value(hTeam));
                          return TRUE;
                      },
                      &as),
                  KRA_RETURN_CODE_SUCCESS);
        return as;
    }
    // Fails the test when the service is not running, because the walk then does not answer
    // SUCCESS.
    std::vector<GAME_SEEN> asListedGames()
    {
        std::vector<GAME_SEEN> as;
        EXPECT_EQ(GAME_ALERT_eIterateGames(
                      h(),
                      [](const GAME_ALERT_GAME_STRUCT* ps, void* pv) -> BOOLEAN
                      {
                          static_cast<std::vector<GAME_SEEN>*>(pv)->push_back(sSeen(0, ps));
                          return TRUE;
                      },
                      &as),
                  KRA_RETURN_CODE_SUCCESS);
        return as;
    }
    // The "Team" tags under "GAME_ALERT" > "FavoriteTeams" as their two stored texts.
    std::vector<std::pair<std::string, std::string>> asTeamTags()
    {
        std::vector<std::pair<std::string, std::string>> as;
        TAG_OBJECT hFavorites =
            hChild(hChild(m_poDecoder->hConfigTag, GAME_ALERT_TAG), GAME_ALERT_TAG_FAVORITES);
        // Without the tag nothing has been stored, which counts as an empty list and not as a
        // failure.
        if (hFavorites == nullptr)
        {
            return as;
        }
        (void)TAG_eIterateChildren(
            hFavorites,
            [](TAG_OBJECT hTeam, void* pv) -> BOOLEAN
            {
                // The texts are copied into strings of the test, so the result stays valid when
                // the tags are changed or removed.
                static_cast<std::vector<std::pair<std::string, std::string>>*>(pv)->emplace_back(
                    sValue(hChild(hTeam, GAME_ALERT_TAG_LEAGUE_ID)),
                    sValue(hChild(hTeam, GAME_ALERT_TAG_TEAM_ID)));
                return TRUE;
            },
            &as);
        return as;
    }
    // A game report of the module, handed over as the radio glue does.
    BOOLEAN bReport(uint16_t un16Channel, uint32_t un32First, uint32_t un32Second, uint16_t un16State,
                    bool bEnded = false)
    {
        // Both teams are reported in kLeague. The casts cut the ids to the field widths, which
        // loses nothing for the ids used here.
        const GAME_ALERT_GAME_REPORT_STRUCT sReport = {un16Channel,
                                                       static_cast<uint8_t>(bEnded ? 1 : 0),
                                                       static_cast<uint8_t>(kLeague),
                                                       static_cast<uint8_t>(kLeague),
                                                       static_cast<uint16_t>(un32First),
                                                       static_cast<uint16_t>(un32Second),
                                                       un16State};
        BOOLEAN bResult = FALSE;
        // The lambda writes to a local and reads a local report, so it has to have run before
        // vAsGlue returns. The call goes through the table of audio functions that the radio glue
        // uses.
        vAsGlue([&] { bResult = AUDIO_sSeams().bGameAlertGameIndication(h(), &sReport); });
        return bResult;
    }
    // The data pointer decides what the report means: null announces a new event, anything else
    // says that the event is over.
    BOOLEAN bEventReport(uint32_t un32Event, uint16_t un16Channel, const void* pvData)
    {
        const GAME_ALERT_EVENT_REPORT_STRUCT sReport = {un32Event, un16Channel, pvData};
        BOOLEAN bResult = FALSE;
        vAsGlue([&] { bResult = AUDIO_sSeams().bGameAlertEventIndication(h(), &sReport); });
        return bResult;
    }

    // Every identifier made by a test, kept for the release in TearDown.
    std::vector<CID_OBJECT> m_ahCids;
    // The service gets the addresses of these two logs and writes to them from its callbacks, so
    // they live in the fixture and not in a test body.
    std::vector<GAME_SEEN> m_asGames;
    std::vector<EVENT_SEEN> m_asEvents;
};

// ---------------------------------------------------------------------------------------------
// Start and stop
// ---------------------------------------------------------------------------------------------

TEST_F(GameAlertTest, StartNeedsACallbackVersionDataAChannelLimitAndAModuleThatOffersTheService)
{
    struct CASE_STRUCT
    {
        const char* pacWhat;         // the case
        bool bVersionData;           // the module has version data
        BOOLEAN bServices;           // decoder services enabled
        VERSION_STRUCT sVersion;     // version data
        KRA_RETURN_CODE_ENUM eStart; // what the start answers
        uint32_t un32Limit;          // what it writes as the channel limit (99: nothing)
    };
    // The refused rows come first, because after the successful one each further start would
    // answer ALREADY_EXISTS. The limit column shows how far a start got: it stays 99 without
    // version data, while the other refusals come after the limit was written.
    const CASE_STRUCT asCases[] = {
        {"no version data", false, TRUE, {}, KRA_RETURN_CODE_NOT_SUPPORTED, 99},
        {"channel limit 0", true, TRUE, {0x30000, 0, 1}, KRA_RETURN_CODE_NOT_SUPPORTED, 0},
        {"no decoder services", true, FALSE, {}, KRA_RETURN_CODE_NOT_SUPPORTED, 8},
        {"protocol below 3.0.0", true, TRUE, {0x20900, 6, 1}, KRA_RETURN_CODE_NOT_SUPPORTED, 6},
        {"offered", true, TRUE, {0x30000, 5, 0}, KRA_RETURN_CODE_SUCCESS, 5},
    };
    // Kept aside because one row takes the version data away from the module.
    const KRA_OBJECT hVersion = m_poModule->hVersion;
    for (const CASE_STRUCT& r : asCases)
    {
        SCOPED_TRACE(r.pacWhat);
        // The handle goes back before the version is written, since the row before may have
        // cleared it.
        m_poModule->hVersion = hVersion;
        ASSERT_NO_FATAL_FAILURE(vVersion(r.sVersion));
        m_poModule->hVersion = r.bVersionData ? hVersion : nullptr;
        m_poDecoder->bServicesEnabled = r.bServices;
        // 99 is not the limit of any row, so an untouched value can be recognised.
        uint32_t un32Limit = 99;
        // The missing callback is reported even in the row without version data, so the arguments
        // are checked before the module is asked.
        EXPECT_EQ(GAME_ALERT_eStart(h(), &un32Limit, nullptr, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
        EXPECT_EQ(GAME_ALERT_eStart(h(), &un32Limit, vGame, &m_asGames), r.eStart);
        EXPECT_EQ(un32Limit, r.un32Limit);
        // The service is entered in the decoder only when the start succeeds.
        EXPECT_EQ(DECODER_hGameAlert(h()) != nullptr, r.eStart == KRA_RETURN_CODE_SUCCESS);
        // The restore request posted after a refusal finds nothing to do.
        ASSERT_TRUE(bSync());
        EXPECT_TRUE(m_poRadio->aan32TeamLists.empty());
    }
    m_poModule->hVersion = hVersion;
    // A running service refuses a second start. The limit pointer may be null here.
    EXPECT_EQ(GAME_ALERT_eStart(h(), nullptr, vGame, &m_asGames), KRA_RETURN_CODE_ALREADY_EXISTS);
    EXPECT_EQ(GAME_ALERT_eStart(nullptr, nullptr, vGame, &m_asGames), KRA_RETURN_CODE_INVALID_INPUT);
    // -1 stands for no current event, so a fresh service has none.
    EXPECT_EQ(GAME_ALERT_n32CurrentEvent(h()), -1);
}

TEST_F(GameAlertTest, TheStopEndsWhatTheModuleHasAndLaterRequestsFindNothing)
{
    ASSERT_NO_FATAL_FAILURE(vStart());
    vChannel(201, 1);
    ASSERT_NO_FATAL_FAILURE(vAdd(kLeague, kLions));
    const int16_t an16Channels[] = {1};
    ASSERT_EQ(GAME_ALERT_eSetChannels(h(), an16Channels, 1, vEvent, &m_asEvents), KRA_RETURN_CODE_SUCCESS);
    // The id has more than 16 bits on purpose. The select command carries only the low half, so
    // 0x10007 appears below as 0x0007.
    ASSERT_EQ(bEventReport(0x10007, 1, nullptr), TRUE);
    vAsGlue([&] { AUDIO_sSeams().vGameAlertSetCurrentEvent(h(), 0x10007); });
    EXPECT_EQ(GAME_ALERT_n32CurrentEvent(h()), 0x10007);
    // The logs are emptied so that what they hold afterwards comes from the stop.
    m_poRadio->asLists.clear();
    m_poRadio->abGameAlertMonitor.clear();

    ASSERT_EQ(GAME_ALERT_eStop(h()), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSync());
    EXPECT_EQ(DECODER_hGameAlert(h()), nullptr);
    // The stop aborts the current event, ends the monitor and sends an empty channel list, so that
    // the module has nothing left to report.
    EXPECT_EQ(m_poDecoder->asServiceSelects, (std::vector<SELECT>{{RADIO_SELECT_EVENT_ABORT, 0x0007}}));
    EXPECT_EQ(m_poRadio->abGameAlertMonitor, (std::vector<BOOLEAN>{FALSE}));
    ASSERT_EQ(m_poRadio->asLists.size(), 1u);
    EXPECT_TRUE(m_poRadio->asLists[0].an16Ids.empty());
    EXPECT_EQ(GAME_ALERT_n32CurrentEvent(h()), -1);

    // Requests posted now find no service; walks answer "not started".
    ASSERT_NO_FATAL_FAILURE(vAdd(kLeague, kBears));
    EXPECT_EQ(GAME_ALERT_eSetChannels(h(), an16Channels, 1, vEvent, &m_asEvents), KRA_RETURN_CODE_NOT_FOUND);
    ASSERT_TRUE(bSync());
    EXPECT_EQ(GAME_ALERT_eIterateTeams(
                  h(), [](CID_OBJECT, CID_OBJECT, void*) -> BOOLEAN { return TRUE; }, nullptr),
              KRA_RETURN_CODE_NOT_FOUND);
    // The missing callback is noticed before the missing service, so the answer is not NOT_FOUND.
    EXPECT_EQ(GAME_ALERT_eIterateGames(h(), nullptr, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    // This one list was sent for the Lions before the stop. The Bears request added none.
    EXPECT_EQ(m_poRadio->aan32TeamLists.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Favourites
// ---------------------------------------------------------------------------------------------

TEST_F(GameAlertTest, OnlyAListedEligibleTeamOfAListedLeagueBecomesAFavorite)
{
    ASSERT_NO_FATAL_FAILURE(vStart());
    // The market identifier has the same number as the league, so its type alone can be the reason
    // for the refusal.
    uint32_t un32Market = kLeague;
    CID_OBJECT hMarket = CID_hCreate(CID_VQR_MARKET_ID, &un32Market);
    m_ahCids.push_back(hMarket);
    struct CASE_STRUCT
    {
        const char* pacWhat;       // the case
        CID_OBJECT hLeague;        // league
        CID_OBJECT hTeam;          // team
        KRA_RETURN_CODE_ENUM eAdd; // the answer
    };
    // Each refused row breaks a rule of its own, and the last row passes them all. A team must be
    // listed in the league, the league must have game alert on, and the tier must not exceed the
    // league's limit.
    const CASE_STRUCT asCases[] = {
        {"another identifier type", hMarket, hId(kLions), KRA_RETURN_CODE_INVALID_INPUT},
        {"no team", hId(kLeague), nullptr, KRA_RETURN_CODE_INVALID_INPUT},
        {"a league not listed", hId(5), hId(kLions), KRA_RETURN_CODE_INVALID_INPUT},
        {"a team of another league", hId(kLeague), hId(kFoxes), KRA_RETURN_CODE_INVALID_INPUT},
        {"a league without game alert", hId(kQuietLeague), hId(kFoxes), KRA_RETURN_CODE_INVALID_INPUT},
        {"a placeholder league", hId(3), hId(kWolves), KRA_RETURN_CODE_INVALID_INPUT},
        {"a tier above the league's limit", hId(kLeague), hId(kMoles), KRA_RETURN_CODE_INVALID_INPUT},
        {"eligible", hId(kLeague), hId(kLions), KRA_RETURN_CODE_SUCCESS},
    };
    for (const CASE_STRUCT& r : asCases)
    {
        SCOPED_TRACE(r.pacWhat);
        // These refusals come straight from the call, before anything is posted.
        EXPECT_EQ(GAME_ALERT_eAddTeam(h(), r.hLeague, r.hTeam), r.eAdd);
    }
    ASSERT_TRUE(bSync());
    EXPECT_EQ(asFavorites(), (std::vector<std::pair<uint32_t, uint32_t>>{{kLeague, kLions}}));
}

TEST_F(GameAlertTest, FavoritesAreKeptOnceSentAsOneListAndRestoredAtTheNextStart)
{
    ASSERT_NO_FATAL_FAILURE(vStart());
    EXPECT_TRUE(m_poRadio->aan32TeamLists.empty());

    // The same favourite twice: one favourite, one tag, one list.
    ASSERT_NO_FATAL_FAILURE(vAdd(kLeague, kLions));
    ASSERT_NO_FATAL_FAILURE(vAdd(kLeague, kLions));
    ASSERT_TRUE(bSync());
    EXPECT_EQ(asFavorites(), (std::vector<std::pair<uint32_t, uint32_t>>{{kLeague, kLions}}));
    ASSERT_EQ(asTeamTags().size(), 1u);
    // rfind with position 0 finds the text only at the very start, so this checks the prefix.
    EXPECT_EQ(asTeamTags()[0].first.rfind("CID_VQR_SPORTS_ID", 0), 0u) << asTeamTags()[0].first;
    EXPECT_EQ(m_poRadio->aan32TeamLists, (std::vector<std::vector<uint32_t>>{{un32Item(kLeague, kLions)}}));
    // No monitor was running before the first list, so there was none to end.
    EXPECT_TRUE(m_poRadio->abGameAlertMonitor.empty());

    // A second favourite: the running monitor is ended before the new list goes.
    ASSERT_NO_FATAL_FAILURE(vAdd(kLeague, kHawks));
    ASSERT_NO_FATAL_FAILURE(vAdd(kLeague, kBears));
    ASSERT_TRUE(bSync());
    EXPECT_EQ(m_poRadio->abGameAlertMonitor, (std::vector<BOOLEAN>{FALSE, FALSE}));
    ASSERT_EQ(m_poRadio->aan32TeamLists.size(), 3u);
    // The list does not follow the order of adding: the Hawks (102) were added before the Bears
    // (101) but come after them.
    EXPECT_EQ(m_poRadio->aan32TeamLists[2],
              (std::vector<uint32_t>{un32Item(kLeague, kLions), un32Item(kLeague, kBears),
                                     un32Item(kLeague, kHawks)}));

    // A refused end keeps the monitor running and sends nothing new.
    m_poRadio->bAnswer = FALSE;
    ASSERT_NO_FATAL_FAILURE(vAdd(kLeague, kOwls));
    ASSERT_TRUE(bSync());
    EXPECT_EQ(m_poRadio->aan32TeamLists.size(), 3u);
    EXPECT_EQ(asFavorites().size(), 4u);
    m_poRadio->bAnswer = TRUE;

    // A stored favourite whose texts do not parse stays in the configuration, unrestored.
    TAG_OBJECT hFavorites = hChild(hChild(m_poDecoder->hConfigTag, GAME_ALERT_TAG), GAME_ALERT_TAG_FAVORITES);
    TAG_OBJECT hBroken = nullptr;
    // A team tag is made by hand next to the four good ones. Its league text has a type name but
    // no value after the comma, and it gets no team text at all.
    ASSERT_EQ(TAG_eAdd(GAME_ALERT_TAG_TEAM, hFavorites, &hBroken, nullptr), KRA_RETURN_CODE_SUCCESS);
    TAG_OBJECT hLeagueText = nullptr;
    // The tag was only just added and has no league child yet. The final TRUE lets the call make
    // one.
    ASSERT_EQ(TAG_eGet(GAME_ALERT_TAG_LEAGUE_ID, hBroken, &hLeagueText, nullptr, TRUE),
              KRA_RETURN_CODE_SUCCESS);
    STRING_OBJECT hText = STRING_hCreate("CID_VQR_SPORTS_ID,", 0);
    ASSERT_EQ(TAG_eSetTagValue(hLeagueText, TAG_TYPE_STRING, hText, 0, FALSE), KRA_RETURN_CODE_SUCCESS);
    STRING_vDestroy(hText);

    // The favourites go with the service, so what the next start knows comes from the
    // configuration tags.
    ASSERT_EQ(GAME_ALERT_eStop(h()), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSync());
    // Emptied so that the one list counted below belongs to the second start.
    m_poRadio->aan32TeamLists.clear();
    ASSERT_NO_FATAL_FAILURE(vStart());
    EXPECT_EQ(asFavorites(), (std::vector<std::pair<uint32_t, uint32_t>>{
                                 {kLeague, kLions}, {kLeague, kBears}, {kLeague, kHawks}, {kLeague, kOwls}}));
    ASSERT_EQ(m_poRadio->aan32TeamLists.size(), 1u);
    // The restored teams go out together in one list and not in one list per team.
    EXPECT_EQ(m_poRadio->aan32TeamLists[0].size(), 4u);
    // Four favourites and the broken tag, which the restore neither used nor removed.
    EXPECT_EQ(asTeamTags().size(), 5u);
}

TEST_F(GameAlertTest, TheModuleTakesAtMost128Favorites)
{
    std::vector<uint32_t> aun32Teams;
    // One team more than the limit, with ids from 1000 upwards, so that the last add has to be
    // turned down.
    for (uint32_t un32Team = 1000; un32Team < 1000 + GAME_ALERT_MAX_FAVORITES + 1; ++un32Team)
    {
        ASSERT_NE(hTeam(un32Team, {kLeague}, {1}), nullptr);
        aun32Teams.push_back(un32Team);
    }
    ASSERT_NO_FATAL_FAILURE(vStart());
    for (uint32_t un32Team : aun32Teams)
    {
        // The test's task is the decoder's: its queue is run before it fills.
        ASSERT_NO_FATAL_FAILURE(vAdd(kLeague, un32Team));
        ASSERT_TRUE(bSync());
    }
    ASSERT_TRUE(bSync());
    const auto asKept = asFavorites();
    ASSERT_EQ(asKept.size(), GAME_ALERT_MAX_FAVORITES);
    // The last one kept is the team at index limit - 1, so the extra one was dropped and did not
    // push out an older one.
    EXPECT_EQ(asKept.back().second, aun32Teams[GAME_ALERT_MAX_FAVORITES - 1]);
    EXPECT_EQ(asTeamTags().size(), GAME_ALERT_MAX_FAVORITES);
    EXPECT_EQ(m_poRadio->aan32TeamLists.back().size(), GAME_ALERT_MAX_FAVORITES);
}

TEST_F(GameAlertTest, RemovingAFavoriteRemovesTheGamesNoFavoriteIsLeftIn)
{
    ASSERT_NO_FATAL_FAILURE(vStart());
    ASSERT_NO_FATAL_FAILURE(vAdd(kLeague, kLions));
    ASSERT_NO_FATAL_FAILURE(vAdd(kLeague, kBears));
    ASSERT_TRUE(bSync());
    // With the Lions and the Bears as favourites, games 1 and 4 depend on the Lions alone, game 2
    // has both, and game 3 depends on the Bears. Game 4 names the same team twice, so the second
    // side must not count as another favourite.
    ASSERT_EQ(bReport(1, kLions, kHawks, 0), TRUE);
    ASSERT_EQ(bReport(2, kLions, kBears, 0), TRUE);
    ASSERT_EQ(bReport(3, kBears, kHawks, 0), TRUE);
    ASSERT_EQ(bReport(4, kLions, kLions, 0), TRUE);
    // The four new games were told to the callback as well. Only the removals are of interest now.
    m_asGames.clear();

    EXPECT_EQ(GAME_ALERT_eRemoveTeam(h(), hId(kLeague), nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    ASSERT_EQ(GAME_ALERT_eRemoveTeam(h(), hId(kLeague), hId(kLions)), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSync());
    // Game 4 is told before game 1 although it was reported later. Its teams 100 and 100 come
    // before 100 and 102.
    EXPECT_EQ(m_asGames, (std::vector<GAME_SEEN>{{GAME_ALERT_GAME_REMOVED, 4, kLions, kLions, 0},
                                                 {GAME_ALERT_GAME_REMOVED, 1, kLions, kHawks, 0}}));
    EXPECT_EQ(asListedGames(),
              (std::vector<GAME_SEEN>{{0, 2, kLions, kBears, 0}, {0, 3, kBears, kHawks, 0}}));
    EXPECT_EQ(asFavorites(), (std::vector<std::pair<uint32_t, uint32_t>>{{kLeague, kBears}}));
    EXPECT_EQ(asTeamTags().size(), 1u);
    EXPECT_EQ(m_poRadio->aan32TeamLists.back(), (std::vector<uint32_t>{un32Item(kLeague, kBears)}));

    m_asGames.clear();
    // The removal above has ended the monitor once already, so the log is emptied to count the
    // next end alone.
    m_poRadio->abGameAlertMonitor.clear();
    ASSERT_EQ(GAME_ALERT_eRemoveAllTeams(h()), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSync());
    // The games 2 and 3 lose their last favourite here, and the callback is told of both.
    EXPECT_EQ(m_asGames.size(), 2u);
    EXPECT_TRUE(asListedGames().empty());
    EXPECT_TRUE(asFavorites().empty());
    EXPECT_TRUE(asTeamTags().empty());
    // Without favourites there is nothing to watch, so the monitor is ended.
    EXPECT_EQ(m_poRadio->abGameAlertMonitor, (std::vector<BOOLEAN>{FALSE}));
}

// ---------------------------------------------------------------------------------------------
// Channels, games and flash events
// ---------------------------------------------------------------------------------------------

TEST_F(GameAlertTest, TheChannelListTakesAtMostTheModulesLimitOfChannelsInTheCache)
{
    ASSERT_NO_FATAL_FAILURE(vStart());
    std::vector<int16_t> an16Channels;
    for (int16_t n16Channel = 1; n16Channel <= 12; ++n16Channel)
    {
        // Channel 3 is asked for below but is missing from the cache. The service ids are 200 plus
        // the channel id, so the list sent can be told from the list asked for.
        if (n16Channel != 3)
        {
            vChannel(static_cast<int16_t>(200 + n16Channel), n16Channel);
        }
        an16Channels.push_back(n16Channel);
    }
    // A null list is refused when the count is not 0, and a list with channels is refused without
    // a callback.
    EXPECT_EQ(GAME_ALERT_eSetChannels(h(), nullptr, 2, vEvent, &m_asEvents), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(GAME_ALERT_eSetChannels(h(), an16Channels.data(), 2, nullptr, nullptr),
              KRA_RETURN_CODE_INVALID_INPUT);
    ASSERT_EQ(GAME_ALERT_eSetChannels(h(), an16Channels.data(), 12, vEvent, &m_asEvents),
              KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSync());
    ASSERT_EQ(m_poRadio->asLists.size(), 1u);
    EXPECT_EQ(m_poRadio->asLists[0].un32Kind, RadioDouble::RADIO_LIST_GAME_ALERT);
    // The module gets service ids. The limit of 8 is applied to the request first, which leaves
    // channels 1 to 8, and then channel 3 falls out. Seven remain, and channel 9 does not move up.
    EXPECT_EQ(m_poRadio->asLists[0].an16Ids, (std::vector<int16_t>{201, 202, 204, 205, 206, 207, 208}));

    // A count of 0 clears the list the module has (and only then sends).
    ASSERT_EQ(GAME_ALERT_eSetChannels(h(), nullptr, 0, nullptr, nullptr), KRA_RETURN_CODE_SUCCESS);
    // The list is empty already, so this second call adds no entry to the log.
    ASSERT_EQ(GAME_ALERT_eSetChannels(h(), nullptr, 0, nullptr, nullptr), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSync());
    ASSERT_EQ(m_poRadio->asLists.size(), 2u);
    EXPECT_TRUE(m_poRadio->asLists[1].an16Ids.empty());
    // Without an event callback a new flash event reaches nobody.
    ASSERT_EQ(bEventReport(9, 1, nullptr), TRUE);
    EXPECT_TRUE(m_asEvents.empty());
}

TEST_F(GameAlertTest, RanksFollowTheStateAndWhichTeamsAreFavorites)
{
    struct CASE_STRUCT
    {
        bool bFirst;            // first team a favourite
        bool bSecond;           // second team a favourite
        uint8_t aun8ByState[5]; // ranks of states 0..3 and 4
    };
    // A lower rank is better. With both teams or only the second a favourite, state 1 is best, and
    // with only the first, state 2 is best. State 4 has no rank, and without a favourite no state
    // has one.
    const CASE_STRUCT asCases[] = {
        {true, true, {3, 1, 2, 4, 255}},
        {true, false, {2, 3, 1, 4, 255}},
        {false, true, {2, 1, 3, 4, 255}},
        {false, false, {255, 255, 255, 255, 255}},
    };
    for (const CASE_STRUCT& r : asCases)
    {
        // The bound has to match the five entries of aun8ByState.
        for (uint16_t un16State = 0; un16State < 5; ++un16State)
        {
            SCOPED_TRACE(testing::Message() << r.bFirst << r.bSecond << " state " << un16State);
            EXPECT_EQ(GAME_ALERT_un8Rank(un16State, r.bFirst, r.bSecond), r.aun8ByState[un16State]);
        }
    }
    // The largest state a report can carry must also end at no rank.
    EXPECT_EQ(GAME_ALERT_un8Rank(0xffff, true, true), GAME_ALERT_RANK_NONE);
}

TEST_F(GameAlertTest, AGameReportedTwiceKeepsTheBetterRankedReport)
{
    ASSERT_NO_FATAL_FAILURE(vStart());
    // Only the first team of the game is a favourite, so the ranks of states 0, 1 and 2 are 2, 3
    // and 1 in the rows below.
    ASSERT_NO_FATAL_FAILURE(vAdd(kLeague, kLions));
    ASSERT_TRUE(bSync());
    // Channel 6 has service id 50 and channel 8 has 40. When two reports rank the same, the
    // smaller service id wins, so channel 8 later replaces channel 6.
    vChannel(50, 6);
    vChannel(40, 8);
    struct CASE_STRUCT
    {
        const char* pacWhat;             // the case
        uint16_t un16Channel;            // reported channel
        uint32_t un32First, un32Second;  // teams
        uint16_t un16State;              // state
        bool bEnded;                     // the game is over
        std::vector<GAME_SEEN> asTold;   // what the callback is told
        std::vector<GAME_SEEN> asListed; // the games afterwards
    };
    // The rows run against one service and build on each other, so their order matters. State 2
    // (rank 1) replaces state 0 (rank 2), state 1 (rank 3) does not, and state 9 has no rank.
    // Channel 9 is not in the cache and loses the tie. An end counts only from the channel that
    // the game is kept for.
    const CASE_STRUCT asCases[] = {
        {"no favourite: dropped", 5, kHawks, kOwls, 0, false, {}, {}},
        {"new", 5, kLions, kHawks, 0, false, {{0, 5, kLions, kHawks, 0}}, {{0, 5, kLions, kHawks, 0}}},
        {"better rank",
         6,
         kLions,
         kHawks,
         2,
         false,
         {{0, 6, kLions, kHawks, 2}},
         {{0, 6, kLions, kHawks, 2}}},
        {"worse rank", 7, kLions, kHawks, 1, false, {}, {{0, 6, kLions, kHawks, 2}}},
        {"unknown state", 7, kLions, kHawks, 9, false, {}, {{0, 6, kLions, kHawks, 2}}},
        {"tie, smaller service",
         8,
         kLions,
         kHawks,
         2,
         false,
         {{0, 8, kLions, kHawks, 2}},
         {{0, 8, kLions, kHawks, 2}}},
        {"tie, channel not in the cache", 9, kLions, kHawks, 2, false, {}, {{0, 8, kLions, kHawks, 2}}},
        {"ended on another channel", 9, kLions, kHawks, 2, true, {}, {{0, 8, kLions, kHawks, 2}}},
        {"ended on its channel", 8, kLions, kHawks, 2, true, {{1, 8, kLions, kHawks, 2}}, {}},
    };
    for (const CASE_STRUCT& r : asCases)
    {
        SCOPED_TRACE(r.pacWhat);
        // Emptied for each row, so that asTold holds just what this report caused.
        m_asGames.clear();
        // TRUE is the answer for dropped reports too. Whether a game was taken shows only in the
        // callback and in the list.
        EXPECT_EQ(bReport(r.un16Channel, r.un32First, r.un32Second, r.un16State, r.bEnded), TRUE);
        EXPECT_EQ(m_asGames, r.asTold);
        EXPECT_EQ(asListedGames(), r.asListed);
    }
}

TEST_F(GameAlertTest, FlashEventsArePlayedAbortedAndEndByThemselves)
{
    ASSERT_NO_FATAL_FAILURE(vStart());
    vChannel(204, 4);
    const int16_t an16Channels[] = {4};
    ASSERT_EQ(GAME_ALERT_eSetChannels(h(), an16Channels, 1, vEvent, &m_asEvents), KRA_RETURN_CODE_SUCCESS);
    // Wider than 16 bits, so the cut to 0x2345 in the select commands can be seen.
    constexpr uint32_t kEvent = 0x12345;
    ASSERT_EQ(bEventReport(kEvent, 4, nullptr), TRUE);
    // The same event announced again is refused, and the callback is not called a second time.
    EXPECT_EQ(bEventReport(kEvent, 4, nullptr), FALSE);
    EXPECT_EQ(m_asEvents, (std::vector<EVENT_SEEN>{{4, kEvent, nullptr}}));
    std::vector<std::pair<uint16_t, uint32_t>> asListed;
    EXPECT_EQ(GAME_ALERT_eIterateEvents(
                  h(),
                  [](uint16_t un16Channel, uint32_t un32Event, void* pv) -> BOOLEAN
                  {
                      static_cast<std::vector<std::pair<uint16_t, uint32_t>>*>(pv)->emplace_back(un16Channel,
                                                                                                 un32Event);
                      return TRUE;
                  },
                  &asListed),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(asListed, (std::vector<std::pair<uint16_t, uint32_t>>{{4, kEvent}}));

    // Play: only a listed event, with the low 16 bits of its id.
    EXPECT_EQ(GAME_ALERT_ePlayEvent(h(), -1), KRA_RETURN_CODE_INVALID_INPUT);
    // No event 7 is listed. The request is accepted and then dropped when it is handled, so a
    // single select is logged for both calls.
    ASSERT_EQ(GAME_ALERT_ePlayEvent(h(), 7), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(GAME_ALERT_ePlayEvent(h(), kEvent), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSync());
    EXPECT_EQ(m_poDecoder->asServiceSelects, (std::vector<SELECT>{{RADIO_SELECT_EVENT_PLAY, 0x2345}}));

    // Abort: only while an event is current.
    ASSERT_EQ(GAME_ALERT_eAbortEvent(h()), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSync());
    EXPECT_EQ(m_poDecoder->asServiceSelects.size(), 1u);
    vAsGlue([&] { GAME_ALERT_vSetCurrentEvent(h(), kEvent); });
    EXPECT_EQ(GAME_ALERT_n32CurrentEvent(h()), static_cast<int32_t>(kEvent));
    ASSERT_EQ(GAME_ALERT_eAbortEvent(h()), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSync());
    EXPECT_EQ(m_poDecoder->asServiceSelects.back(), (SELECT{RADIO_SELECT_EVENT_ABORT, 0x2345}));
    // The abort itself clears the current event and does not wait for a report of the module.
    EXPECT_EQ(GAME_ALERT_n32CurrentEvent(h()), -1);

    // An event neither aborted nor reported over ends when its timer expires.
    GAME_ALERT_vSetEventTimeout(20);
    vAsGlue([&] { GAME_ALERT_vSetCurrentEvent(h(), kEvent); });
    // The expiry arrives as an event in the decoder's queue, so the queue has to be pumped while
    // waiting. A pump that finds nothing is normal here, which is why its result is dropped.
    // Earlier selects are in the log, so back() has an entry to read.
    EXPECT_TRUE(bWaitUntil(
        [&]
        {
            (void)m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_GAME_ALERT, 50);
            return m_poDecoder->asServiceSelects.back() == SELECT{RADIO_SELECT_EVENT_OVER, 0x2345};
        }));
    EXPECT_EQ(GAME_ALERT_n32CurrentEvent(h()), -1);

    // A timer stopped by the module's report that nothing plays ends nothing.
    GAME_ALERT_vSetEventTimeout(0);
    const size_t tSelects = m_poDecoder->asServiceSelects.size();
    vAsGlue(
        [&]
        {
            // This plays the case of an expiry that was already on its way when the timer was
            // stopped. The request comes after the current event went back to -1, so it must
            // answer FALSE and send no select.
            GAME_ALERT_vSetCurrentEvent(h(), kEvent);
            GAME_ALERT_vSetCurrentEvent(h(), -1);
            const DECODER_GAME_ALERT_PAYLOAD sExpired = {GAME_ALERT_REQUEST_TIMER, {}};
            EXPECT_EQ(GAME_ALERT_bHandleRequest(DECODER_hGameAlert(h()), &sExpired), FALSE);
        });
    EXPECT_EQ(m_poDecoder->asServiceSelects.size(), tSelects);

    // The event is over: its data reach the callback; an unknown one is ignored.
    const int iData = 5;
    // The answer is TRUE although no such event is listed, and the log below shows that the
    // callback did not hear of it.
    EXPECT_EQ(bEventReport(0x999, 4, &iData), TRUE);
    ASSERT_EQ(bEventReport(kEvent, 4, &iData), TRUE);
    EXPECT_EQ(m_asEvents, (std::vector<EVENT_SEEN>{{4, kEvent, nullptr}, {4, kEvent, &iData}}));
    uint32_t un32Listed = 0;
    EXPECT_EQ(GAME_ALERT_eIterateEvents(
                  h(),
                  [](uint16_t, uint32_t, void* pv) -> BOOLEAN { return ++*static_cast<uint32_t*>(pv), TRUE; },
                  &un32Listed),
              KRA_RETURN_CODE_SUCCESS);
    // An event that is over leaves the list, so it can no longer be played.
    EXPECT_EQ(un32Listed, 0u);
}

TEST_F(GameAlertTest, WithoutTheServiceTheGlueCallsDoNothing)
{
    // There is no vStart in this test. Reports of the module are still answered with TRUE, and no
    // callback is called.
    EXPECT_EQ(bReport(1, kLions, kHawks, 0), TRUE);
    EXPECT_EQ(bEventReport(1, 1, nullptr), TRUE);
    // Without a service there is no place to keep the event, so the question below still answers
    // -1.
    vAsGlue([&] { GAME_ALERT_vSetCurrentEvent(h(), 4); });
    EXPECT_EQ(GAME_ALERT_n32CurrentEvent(h()), -1);
    EXPECT_EQ(GAME_ALERT_bHandleRequest(nullptr, nullptr), FALSE);
    EXPECT_TRUE(m_asGames.empty());
}

} // namespace
