// Sports descriptions after library start, on a decoder double (a locked root with a real channel
// cache, three channels whose own descriptions are of the sports type, and the decoder's content
// monitor): module records applied through the sports identifier type's update, the neutral
// answers of other types, the sports list walk, and the start and end matches that sport, league
// and team-in-league registrations get while the content changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/monitor/cme.h"
#include "audio/sports/league.h"
#include "audio/sports/league_team_id.h"
#include "audio/sports/sports.h"
#include "core/kra.h"
#include "core/kra_cdo.h"
#include "core/kra_cid.h"
#include "link/module_cid.h"
#include "osal/temp_dir_test.h"
#include "osal/test_task_support.h"

namespace
{

constexpr size_t kChannels = 3;
constexpr uint32_t kKeepBoth = CME_FLAG_STARTS | CME_FLAG_ENDS | CME_FLAG_KEEP;
constexpr uint32_t kFootball = 0x1000000;
constexpr uint32_t kAutoRacing = 0x6000000;
constexpr uint32_t kNotListed = 0x9000000; // a sport code the sports list does not hold

// One callback as a client saw it: channel index, events, user value.
using CALL = std::tuple<size_t, uint32_t, uintptr_t>;

class SportsContentTest;
SportsContentTest* gpsTest = nullptr;

class SportsContentTest : public osal_test::TempDirTest
{
  protected:
    SportsContentTest() : TempDirTest("sportscontent") {}

    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        ASSERT_EQ(KRA_eInitialize(sPath("data").c_str(), nullptr, nullptr, nullptr), KRA_RETURN_CODE_SUCCESS);
        m_hDecoder = KRAO_hCreate("DECODER.fake", sizeof(uint64_t), nullptr, KRAO_OWN_LOCK);
        ASSERT_NE(m_hDecoder, nullptr);
        m_hCache = CCACHE_hCreate(m_hDecoder, "CCACHE");
        ASSERT_NE(m_hCache, nullptr);
        for (size_t i = 0; i < kChannels; ++i)
        {
            m_ahChannel[i] =
                CHANNEL_hCreate(m_hCache, static_cast<int16_t>(10 + i), static_cast<int16_t>(100 + i));
            ASSERT_NE(m_ahChannel[i], nullptr);
            m_ahCdo[i] = CHANNEL_hOwnCDO(m_ahChannel[i]);
            ASSERT_EQ(CDO_hChangeType(m_ahCdo[i], CDO_SPORTS), m_ahCdo[i]);
        }
        m_hMonitor = CME_hCreate(m_hDecoder);
        ASSERT_NE(m_hMonitor, nullptr);
        gpsTest = this;
        // The leagues the records name: id, sport, abbreviation (the letter comes from the id).
        struct LEAGUE_ROW_STRUCT
        {
            uint32_t un32Id;
            uint32_t un32Sport;
            const char* pacAbbreviation;
        };
        for (const LEAGUE_ROW_STRUCT& sRow :
             {LEAGUE_ROW_STRUCT{0, kFootball, "NFL"}, LEAGUE_ROW_STRUCT{1, kFootball, "CFL"},
              LEAGUE_ROW_STRUCT{2, kNotListed, "ODD"}, LEAGUE_ROW_STRUCT{5, kAutoRacing, "NAS"},
              LEAGUE_ROW_STRUCT{7, 0x3000000, "SPC"}})
        {
            ASSERT_NE(LEAGUE_hCreate(sRow.un32Sport, LEAGUE_cLetterOfId(sRow.un32Id), hId(sRow.un32Id), 1,
                                     "A League", sRow.pacAbbreviation, FALSE, 0),
                      nullptr);
        }
    }

    void TearDown() override
    {
        gpsTest = nullptr;
        if (m_hMonitor != nullptr)
        {
            CME_vDestroy(m_hMonitor);
        }
        for (CHANNEL_OBJECT hChannel : m_ahChannel)
        {
            if (hChannel != nullptr)
            {
                CHANNEL_vDestroy(hChannel);
            }
        }
        if (m_hCache != nullptr)
        {
            CCACHE_vDestroy(m_hCache);
        }
        if (m_hDecoder != nullptr)
        {
            KRAO_vUnlock(m_hDecoder);
            KRAO_vDestroy(m_hDecoder);
        }
        for (CID_OBJECT hCid : m_ahCids)
        {
            CID_vRelease(hCid);
        }
        KRA_eUninitialize();
        TempDirTest::TearDown();
    }

    // A sports identifier owned by the fixture.
    CID_OBJECT hId(uint32_t un32Value)
    {
        CID_OBJECT hCid = CID_hCreate(CID_VQR_SPORTS_ID, &un32Value);
        m_ahCids.push_back(hCid);
        return hCid;
    }
    CID_OBJECT hPair(uint32_t un32League, uint32_t un32Team)
    {
        const LEAGUE_TEAM_ID_STRUCT sPair = {hId(un32League), hId(un32Team)};
        CID_OBJECT hCid = CID_hCreate(CID_LEAGUE_TEAM_ID, &sPair);
        m_ahCids.push_back(hCid);
        return hCid;
    }

    // The module's sports record for channel i, applied as the decoder applies it.
    BOOLEAN bApply(size_t i, uint8_t un8League, uint16_t un16First, uint16_t un16Second,
                   uint32_t un32State = 3, uint8_t un8Detail = 0)
    {
        VQR_SPORTS_CONTENT_STRUCT sRecord = {un8League, un16First, un16Second, un32State, un8Detail, 0};
        return CID_VQR_SPORTS_ID_bCdoUpdate(m_ahCdo[i], &sRecord);
    }
    // The description leaves the type and comes back: released, then the default area.
    void vReset(size_t i)
    {
        ASSERT_EQ(CDO_hChangeType(m_ahCdo[i], CDO_MUSIC), m_ahCdo[i]);
        ASSERT_EQ(CDO_hChangeType(m_ahCdo[i], CDO_SPORTS), m_ahCdo[i]);
    }
    std::vector<uint16_t> aun16Teams(size_t i)
    {
        std::vector<uint16_t> aun16;
        for (uint8_t un8 = 0; un8 < SPORTS.un8NumTeams(m_ahCdo[i]); ++un8)
        {
            aun16.push_back(TEAM_un16Id(SPORTS.hTeam(m_ahCdo[i], un8)));
        }
        return aun16;
    }

    void vRegister(CID_OBJECT hCid, uintptr_t tUser)
    {
        CME_ENTRY_OBJECT hEntry = nullptr;
        ASSERT_EQ(
            CME_eRegister(m_hDecoder, hCid, kKeepBoth, vRecord, reinterpret_cast<void*>(tUser), &hEntry),
            CME_RESULT_SUCCESS);
    }
    static void vRecord(KRA_OBJECT, KRA_OBJECT hChannel, uint32_t un32Events, void* pvUser)
    {
        const auto* it =
            std::find(std::begin(gpsTest->m_ahChannel), std::end(gpsTest->m_ahChannel), hChannel);
        gpsTest->m_asCalls.emplace_back(static_cast<size_t>(it - std::begin(gpsTest->m_ahChannel)),
                                        un32Events, reinterpret_cast<uintptr_t>(pvUser));
    }
    // What the queued events bring, in a fixed order.
    std::vector<CALL> asDeliver()
    {
        m_asCalls.clear();
        CME_vProcess(m_hMonitor, TRUE);
        std::sort(m_asCalls.begin(), m_asCalls.end());
        return m_asCalls;
    }

    KRA_OBJECT m_hDecoder = nullptr;
    CCACHE_OBJECT m_hCache = nullptr;
    CHANNEL_OBJECT m_ahChannel[kChannels] = {};
    CDO_OBJECT m_ahCdo[kChannels] = {};
    KRA_OBJECT m_hMonitor = nullptr;
    std::vector<CID_OBJECT> m_ahCids;
    std::vector<CALL> m_asCalls;
};

uint32_t un32Value(CID_OBJECT hCid)
{
    uint32_t un32 = UINT32_MAX;
    CID_n32GetValue(hCid, &un32);
    return un32;
}

// Module records become sport, league, teams and event state; each case starts from a
// description that left the type and came back (so it also shows the release and the default).
TEST_F(SportsContentTest, ModuleRecordsFillTheSportsArea)
{
    struct RECORD_CASE_STRUCT
    {
        const char* pacName;
        uint8_t un8League;
        uint16_t un16First;
        uint16_t un16Second;
        uint32_t un32State;
        uint8_t un8Detail;
        BOOLEAN bChanged;                 // the update's answer
        uint32_t un32Sport;               // SPORTS slot 0
        bool bSportCid;                   // slot 1 gives an identifier (of that code)
        int iLeague;                      // the league id of slot 2, -1 none
        std::vector<uint16_t> aun16Teams; // slots 3 and 4
        uint8_t un8AutoRacingTeams;       // slot 5
        uint8_t un8DetailSeen;            // slot 7's detail (99: not stored)
    };
    const RECORD_CASE_STRUCT asCases[] = {
        {"football with two teams", 0, 10, 20, 2, 0, TRUE, kFootball, true, 0, {10, 20}, 0, 99},
        {"auto racing with two entries", 5, 30, 31, 3, 0, TRUE, kAutoRacing, true, 5, {30, 31}, 2, 99},
        {"one team", 0, 0, 20, 3, 0, TRUE, kFootball, true, 0, {20}, 0, 99},
        {"a league id whose letter is a space", 7, 10, 20, 3, 0, TRUE, 0x3000000, true, -1, {}, 0, 99},
        {"a sport the list does not hold", 2, 10, 0, 3, 0, TRUE, LEAGUE_SPORT_UNKNOWN, false, 2, {10}, 0, 99},
        {"the detailed state", 0, 10, 0, 1, 7, TRUE, kFootball, true, 0, {10}, 0, 7},
        {"a key of no listed league", 9, 10, 20, 2, 0, FALSE, LEAGUE_SPORT_UNKNOWN, false, -1, {}, 0, 99},
    };
    for (const RECORD_CASE_STRUCT& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacName);
        ASSERT_NO_FATAL_FAILURE(vReset(0));
        CDO_OBJECT hCdo = m_ahCdo[0];
        EXPECT_EQ(SPORTS.eEventState(hCdo, nullptr), SPORTS_EVENT_STATE_DEFAULT) << "the default area";
        EXPECT_EQ(
            bApply(0, sCase.un8League, sCase.un16First, sCase.un16Second, sCase.un32State, sCase.un8Detail),
            sCase.bChanged);
        EXPECT_EQ(SPORTS.un32Sport(hCdo), sCase.un32Sport);
        CID_OBJECT hSport = SPORTS.hSportCID(hCdo);
        EXPECT_EQ(hSport != nullptr, sCase.bSportCid);
        if (hSport != nullptr)
        {
            EXPECT_EQ(un32Value(hSport), sCase.un32Sport);
        }
        LEAGUE_OBJECT hLeague = SPORTS.hLeague(hCdo);
        EXPECT_EQ(hLeague != nullptr ? static_cast<int>(LEAGUE_un8Id(hLeague)) : -1, sCase.iLeague);
        EXPECT_EQ(aun16Teams(0), sCase.aun16Teams);
        EXPECT_EQ(SPORTS.hTeam(hCdo, static_cast<uint8_t>(sCase.aun16Teams.size())), nullptr)
            << "an index equal to the count";
        EXPECT_EQ(SPORTS.un8NumAutoRacingTeams(hCdo), sCase.un8AutoRacingTeams);
        EXPECT_EQ(SPORTS.hAutoRacingTeam(hCdo, 1) != nullptr, sCase.un8AutoRacingTeams > 1);
        uint8_t un8Detail = 99;
        EXPECT_EQ(SPORTS.eEventState(hCdo, &un8Detail), sCase.bChanged == TRUE ? sCase.un32State : 3u);
        EXPECT_EQ(un8Detail, sCase.un8DetailSeen);
        EXPECT_EQ(
            bApply(0, sCase.un8League, sCase.un16First, sCase.un16Second, sCase.un32State, sCase.un8Detail),
            FALSE)
            << "the same record again changes nothing";
    }

    // A team the league does not list yet is made as its placeholder.
    ASSERT_NO_FATAL_FAILURE(vReset(0));
    ASSERT_EQ(bApply(0, 0, 77, 0), TRUE);
    EXPECT_EQ(LEAGUE_n32Version(SPORTS.hLeague(m_ahCdo[0])), 1);
    EXPECT_EQ(TEAM_n32Version(SPORTS.hTeam(m_ahCdo[0], 0)), -1);
    EXPECT_EQ(LEAGUE_hFindTeam(SPORTS.hLeague(m_ahCdo[0]), hId(77), FALSE), SPORTS.hTeam(m_ahCdo[0], 0));

    // Descriptions of another type, and no description, give the neutral values.
    ASSERT_EQ(CDO_hChangeType(m_ahCdo[1], CDO_MUSIC), m_ahCdo[1]);
    for (CDO_OBJECT hCdo : {m_ahCdo[1], CDO_INVALID_OBJECT})
    {
        EXPECT_EQ(SPORTS.un32Sport(hCdo), LEAGUE_SPORT_UNKNOWN);
        EXPECT_EQ(SPORTS.hSportCID(hCdo), nullptr);
        EXPECT_EQ(SPORTS.hLeague(hCdo), nullptr);
        EXPECT_EQ(SPORTS.un8NumTeams(hCdo), 0);
        EXPECT_EQ(SPORTS.hTeam(hCdo, 0), nullptr);
        EXPECT_EQ(SPORTS.eEventState(hCdo, nullptr), 3u);
        EXPECT_EQ(SPORTS_bSetEventState(hCdo, 2), FALSE);
        EXPECT_EQ(SPORTS_bAddTeam(hCdo, hId(10)), FALSE);
        EXPECT_EQ(bApply(1, 0, 10, 20), FALSE);
    }
    EXPECT_EQ(SPORTS_bAddTeam(m_ahCdo[2], hId(10)), FALSE) << "no league yet";
}

// The walk gives the seven known sports by name and never the unknown ones listed after them; a
// second start of the service changes nothing.
TEST_F(SportsContentTest, TheSportsWalkGivesTheKnownSportsByName)
{
    ASSERT_EQ(bApply(0, 2, 0, 0), TRUE) << "lists a sport the module named but the list did not hold";
    EXPECT_EQ(SPORTS_bInitialize(), FALSE);
    using SPORT = std::tuple<std::string, std::string, uint32_t, uint32_t>;
    struct WALK_STRUCT
    {
        std::vector<SPORT> asSeen;
        size_t tStopAfter;
    };
    auto bVisit = [](const char* pacShort, const char* pacName, uint32_t un32Code, CID_OBJECT hSport,
                     void* pv) -> BOOLEAN
    {
        auto* ps = static_cast<WALK_STRUCT*>(pv);
        ps->asSeen.emplace_back(pacShort, pacName, un32Code, un32Value(hSport));
        return ps->asSeen.size() < ps->tStopAfter ? TRUE : FALSE;
    };
    WALK_STRUCT sAll = {{}, 100};
    ASSERT_EQ(SPORTS.bIterateSports(bVisit, &sAll), TRUE);
    const std::vector<SPORT> asExpected = {
        {"AUTO", "Auto Racing", 0x6000000, 0x6000000}, {"BSB", "Baseball", 0x4000000, 0x4000000},
        {"BB", "Basketball", 0x3000000, 0x3000000},    {"FB", "Football", 0x1000000, 0x1000000},
        {"H", "Hockey", 0x2000000, 0x2000000},         {"OTHER", "Other Sports", 0x7000000, 0x7000000},
        {"S", "Soccer", 0x5000000, 0x5000000},
    };
    EXPECT_EQ(sAll.asSeen, asExpected);
    WALK_STRUCT sTwo = {{}, 2};
    EXPECT_EQ(SPORTS_bIterateSports(bVisit, &sTwo), TRUE) << "a walk the function stopped still ran";
    EXPECT_EQ(sTwo.asSeen.size(), 2u);
    EXPECT_EQ(SPORTS_bIterateSports(nullptr, nullptr), FALSE);

    // A sport listed already is refused and its identifier given back (the asan leg sees a leak).
    const SPORT_DESCRIPTOR_STRUCT sFootball = {kFootball, "FB", "Football"};
    const uint32_t un32Code = kFootball;
    EXPECT_EQ(SPORTS_bAddSport(CID_hCreate(CID_VQR_SPORTS_ID, &un32Code), &sFootball, FALSE), FALSE);
    EXPECT_EQ(SPORTS_bAddSport(nullptr, &sFootball, FALSE), FALSE);
}

// Registrations of a sport, a league and a team in one league see the content go on and off air:
// a league switch ends exactly the team identifiers the description put in (also when the new
// league lists the same team), clearing the teams ends them, a sport first seen ends league and
// teams, and leaving the type ends the sport.
TEST_F(SportsContentTest, ContentMatchesFollowSportLeagueAndTeamsInTheMonitor)
{
    enum : uintptr_t
    {
        SPORT = 1,
        LEAGUE_NFL = 2,
        LIONS_IN_NFL = 3,
        LIONS_IN_CFL = 4,
    };
    const uint32_t un32Football = kFootball;
    CID_OBJECT hFootball = CID_hCreate(CID_VQR_SPORTS_ID, &un32Football);
    m_ahCids.push_back(hFootball);
    vRegister(hFootball, SPORT);
    vRegister(hId(0), LEAGUE_NFL);
    vRegister(hPair(0, 10), LIONS_IN_NFL);
    vRegister(hPair(1, 10), LIONS_IN_CFL);
    constexpr uint32_t S = CME_EVENT_STARTED;
    constexpr uint32_t E = CME_EVENT_ENDED;

    ASSERT_EQ(bApply(0, 0, 10, 20), TRUE);
    EXPECT_EQ(asDeliver(), (std::vector<CALL>{{0, S, SPORT}, {0, S, LEAGUE_NFL}, {0, S, LIONS_IN_NFL}}));
    EXPECT_EQ(CDO_bContentMatches(m_ahCdo[0], hPair(0, 10)), TRUE);
    EXPECT_EQ(CDO_bContentMatches(m_ahCdo[0], hPair(0, 20)), TRUE);
    EXPECT_EQ(CDO_bContentMatches(m_ahCdo[0], hPair(1, 10)), FALSE) << "the team, but in another league";
    EXPECT_EQ(CDO_bContentMatches(m_ahCdo[0], hId(0)), TRUE);
    EXPECT_EQ(CDO_bContentMatches(m_ahCdo[0], hFootball), TRUE);

    ASSERT_EQ(bApply(0, 1, 10, 0), TRUE) << "the same sport, another league with the same team";
    EXPECT_EQ(asDeliver(),
              (std::vector<CALL>{{0, S, LIONS_IN_CFL}, {0, E, LEAGUE_NFL}, {0, E, LIONS_IN_NFL}}));
    EXPECT_EQ(CDO_bContentMatches(m_ahCdo[0], hPair(0, 10)), FALSE);

    ASSERT_EQ(bApply(0, 1, 0, 0), TRUE) << "no teams";
    EXPECT_EQ(asDeliver(), (std::vector<CALL>{{0, E, LIONS_IN_CFL}}));

    ASSERT_EQ(bApply(1, 0, 10, 0), TRUE);
    EXPECT_EQ(asDeliver(), (std::vector<CALL>{{1, S, SPORT}, {1, S, LEAGUE_NFL}, {1, S, LIONS_IN_NFL}}));
    ASSERT_EQ(bApply(1, 2, 10, 0), TRUE) << "a league of a sport the list does not hold";
    EXPECT_EQ(asDeliver(), (std::vector<CALL>{{1, E, SPORT}, {1, E, LEAGUE_NFL}, {1, E, LIONS_IN_NFL}}));

    ASSERT_EQ(CDO_hChangeType(m_ahCdo[0], CDO_MUSIC), m_ahCdo[0]);
    EXPECT_EQ(asDeliver(), (std::vector<CALL>{{0, E, SPORT}}));
    EXPECT_EQ(asDeliver(), std::vector<CALL>{}) << "nothing is left to end";
}

} // namespace
