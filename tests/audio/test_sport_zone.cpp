// Sport zones after library start, on the decoder double: its real channel cache with three
// channels whose own descriptions are of the sports type, the decoder's content monitor, and below
// each zone the real content alert list, event list and user category. Leagues come from the
// league service; a channel's league changes through the sports identifier type's update, as the
// decoder applies module records.
#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_seams.h"
#include "audio/category.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/fakes/fake_decoder.h"
#include "audio/monitor/cme.h"
#include "audio/sports/league.h"
#include "audio/sports/sport_zone.h"
#include "audio/sports/sports.h"
#include "core/kra.h"
#include "core/kra_cdo.h"
#include "core/kra_cid.h"
#include "core/kra_object.h"
#include "core/kra_string.h"
#include "link/module_cid.h"
#include "osal/temp_dir_test.h"
#include "osal/test_task_support.h"

namespace
{

constexpr size_t kChannels = 3;
constexpr size_t kNoChannel = kChannels;
constexpr uint32_t kFootball = 0x1000000;
constexpr uint32_t kOther = 0x7000000;
// League ids: their records put a channel's event in that league.
constexpr uint8_t kNfl = 0;
constexpr uint8_t kCfl = 1;
constexpr uint8_t kXyz = 3;
constexpr uint8_t kBare = 4;   // a league whose abbreviation is empty
constexpr uint8_t kUnused = 6; // a league no zone is asked for

class SportZoneTest : public osal_test::TempDirTest
{
  protected:
    SportZoneTest() : TempDirTest("sportzone") {}

    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        ASSERT_EQ(KRA_eInitialize(sPath("data").c_str(), nullptr, nullptr, nullptr), KRA_RETURN_CODE_SUCCESS);
        m_poDecoder = new audio_fakes::DecoderDouble("Audio");
        ASSERT_TRUE(m_poDecoder->bReady());
        // Held as the decoder task holds it while it runs its events.
        ASSERT_EQ(KRAO_bLock(hDecoder(), KRAO_LOCK_WAIT_FOREVER), TRUE);
        m_bLocked = true;
        for (size_t i = 0; i < kChannels; ++i)
        {
            m_ahChannel[i] = CCACHE_hAddChannel(m_poDecoder->hCache(), static_cast<int16_t>(10 + i),
                                                static_cast<int16_t>(100 + i));
            ASSERT_NE(m_ahChannel[i], nullptr);
            m_ahCdo[i] = CHANNEL_hOwnCDO(m_ahChannel[i]);
            ASSERT_EQ(CDO_hChangeType(m_ahCdo[i], CDO_SPORTS), m_ahCdo[i]);
        }
        m_hMonitor = CME_hCreate(hDecoder());
        ASSERT_NE(m_hMonitor, nullptr);
        m_poDecoder->hContentMonitor = m_hMonitor;
        struct LEAGUE_ROW_STRUCT
        {
            uint8_t un8Id;
            uint32_t un32Sport;
            const char* pacAbbreviation;
        };
        for (const LEAGUE_ROW_STRUCT& sRow :
             {LEAGUE_ROW_STRUCT{kNfl, kFootball, "NFL"}, LEAGUE_ROW_STRUCT{kCfl, kFootball, "CFL"},
              LEAGUE_ROW_STRUCT{kXyz, kOther, "XYZ"}, LEAGUE_ROW_STRUCT{kBare, kOther, ""},
              LEAGUE_ROW_STRUCT{kUnused, kOther, "UNU"}})
        {
            m_ahLeague[sRow.un8Id] =
                LEAGUE_hCreate(sRow.un32Sport, LEAGUE_cLetterOfId(sRow.un8Id), hId(sRow.un8Id), 1, "A League",
                               sRow.pacAbbreviation, FALSE, 0);
            ASSERT_NE(m_ahLeague[sRow.un8Id], nullptr);
        }
        m_un32BaseChildren = KRAO_un32ChildCount(hDecoder());
        m_un32BaseCategories = CCACHE_un32NumUserCategories(m_poDecoder->hCache());
    }

    // The decoder's own order: the content monitor goes first, then the objects it holds (the
    // zones among them, through the audio seams) and the channel cache.
    void TearDown() override
    {
        if (m_bLocked)
        {
            KRAO_vUnlock(hDecoder());
            EXPECT_NE(KRAO_bCallerOwnsLock(hDecoder()), TRUE)
                << "a zone call kept a level of the decoder's lock";
        }
        if (m_hMonitor != nullptr)
        {
            CME_vDestroy(m_hMonitor);
        }
        delete m_poDecoder;
        for (CID_OBJECT hCid : m_ahCids)
        {
            CID_vRelease(hCid);
        }
        KRA_eUninitialize();
        TempDirTest::TearDown();
    }

    KRA_OBJECT hDecoder() const { return m_poDecoder->h(); }
    CID_OBJECT hId(uint32_t un32Value)
    {
        CID_OBJECT hCid = CID_hCreate(CID_VQR_SPORTS_ID, &un32Value);
        m_ahCids.push_back(hCid);
        return hCid;
    }
    // Channel i's event becomes one of the league, without teams, and the monitor delivers.
    void vOnAir(size_t i, uint8_t un8League)
    {
        VQR_SPORTS_CONTENT_STRUCT sRecord = {un8League, 0, 0, SPORTS_EVENT_STATE_DEFAULT, 0, 0};
        ASSERT_EQ(CID_VQR_SPORTS_ID_bCdoUpdate(m_ahCdo[i], &sRecord), TRUE);
        CME_vProcess(m_hMonitor, TRUE);
    }
    SPORT_ZONE_OBJECT hZone(uint8_t un8League) { return SPORT_ZONE.hAdd(hDecoder(), m_ahLeague[un8League]); }

    CATEGORY_OBJECT hCategory(SPORT_ZONE_OBJECT hZoneOf) const
    {
        return CCACHE_hCategory(m_poDecoder->hCache(), SPORT_ZONE.n16CategoryId(hZoneOf));
    }
    // The channels of the zone's category, as channel indexes.
    std::vector<size_t> atCategory(SPORT_ZONE_OBJECT hZoneOf) const
    {
        std::vector<size_t> at;
        CATEGORY_OBJECT hCat = hCategory(hZoneOf);
        for (uint16_t u = 0; u < CATEGORY_un16NumEntries(hCat); ++u)
        {
            KRA_OBJECT hChannel = CATEGORY_hChannelAt(hCat, u);
            size_t i = 0;
            while (i < kChannels && m_ahChannel[i] != hChannel)
            {
                ++i;
            }
            at.push_back(i);
        }
        return at;
    }
    // The zones in the order the walk gives them.
    std::vector<SPORT_ZONE_OBJECT> ahZones()
    {
        std::vector<SPORT_ZONE_OBJECT> ah;
        EXPECT_EQ(SPORT_ZONE.eIterate(hDecoder(), bCollect, &ah), SPORT_ZONE_RESULT_SUCCESS);
        return ah;
    }
    static BOOLEAN bCollect(SPORT_ZONE_OBJECT hZoneOf, void* pv)
    {
        static_cast<std::vector<SPORT_ZONE_OBJECT>*>(pv)->push_back(hZoneOf);
        return TRUE;
    }
    uint32_t un32Held() const
    {
        uint32_t un32 = 0;
        for (CHANNEL_OBJECT hChannel : m_ahChannel)
        {
            un32 += CHANNEL_un32Registrations(hChannel);
        }
        return un32;
    }

    audio_fakes::DecoderDouble* m_poDecoder = nullptr;
    bool m_bLocked = false;
    CHANNEL_OBJECT m_ahChannel[kChannels] = {};
    CDO_OBJECT m_ahCdo[kChannels] = {};
    KRA_OBJECT m_hMonitor = nullptr;
    LEAGUE_OBJECT m_ahLeague[8] = {};
    std::vector<CID_OBJECT> m_ahCids;
    uint32_t m_un32BaseChildren = 0;   // the decoder's children before any zone
    uint32_t m_un32BaseCategories = 0; // user categories before any zone
};

std::string sText(STRING_OBJECT hString)
{
    return hString != nullptr ? STRING_pacCStr(hString) : "<none>";
}

TEST(SportZoneTable, EverySlotHoldsItsOperation)
{
    EXPECT_EQ(SPORT_ZONE.eStart, SPORT_ZONE_eStart);
    EXPECT_EQ(SPORT_ZONE.vStop, SPORT_ZONE_vStop);
    EXPECT_EQ(SPORT_ZONE.eIterate, SPORT_ZONE_eIterate);
    EXPECT_EQ(SPORT_ZONE.hAdd, SPORT_ZONE_hAdd);
    EXPECT_EQ(SPORT_ZONE.vRemove, SPORT_ZONE_vRemove);
    EXPECT_EQ(SPORT_ZONE.n16CategoryId, SPORT_ZONE_n16CategoryId);
    EXPECT_EQ(SPORT_ZONE.hLeague, SPORT_ZONE_hLeague);
}

// A zone is a user category named after its league, one per league: the same league (also a
// newer version of it) finds the zone it has, and a league without abbreviation gets none.
TEST_F(SportZoneTest, EachLeagueGetsOneZoneNamedAfterIt)
{
    EXPECT_EQ(hZone(kNfl), nullptr) << "no zone list yet";
    ASSERT_EQ(SPORT_ZONE.eStart(hDecoder()), SPORT_ZONE_RESULT_SUCCESS);
    ASSERT_NE(m_poDecoder->hSportZone, nullptr) << "the decoder holds the list";

    struct NAME_CASE_STRUCT
    {
        uint8_t un8League;
        const char* pacLongName;
        const char* pacShortName;
    };
    const NAME_CASE_STRUCT asCases[] = {
        {kXyz, "My XYZ Zone", "XYZ"},
        {kNfl, "My NFL Zone", "NFL"},
        {kCfl, "My CFL Zone", "CFL"},
    };
    std::vector<SPORT_ZONE_OBJECT> ahMade;
    std::vector<int16_t> an16Ids;
    for (const NAME_CASE_STRUCT& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacLongName);
        SPORT_ZONE_OBJECT hMade = hZone(sCase.un8League);
        ASSERT_NE(hMade, nullptr);
        EXPECT_EQ(SPORT_ZONE.hLeague(hMade), m_ahLeague[sCase.un8League]);
        const int16_t n16Id = SPORT_ZONE.n16CategoryId(hMade);
        EXPECT_GE(n16Id, AUDIO_USER_CATEGORY_MIN);
        EXPECT_LE(n16Id, AUDIO_USER_CATEGORY_MAX);
        CATEGORY_OBJECT hCat = hCategory(hMade);
        ASSERT_NE(hCat, nullptr);
        EXPECT_EQ(sText(CATEGORY_hLongName(hCat)), sCase.pacLongName);
        EXPECT_EQ(sText(CATEGORY_hShortName(hCat)), sCase.pacShortName);
        EXPECT_EQ(CATEGORY_un16NumEntries(hCat), 0) << "no channel carries the league";
        EXPECT_EQ(hZone(sCase.un8League), hMade) << "the same league again";
        for (int16_t n16Other : an16Ids)
        {
            EXPECT_NE(n16Id, n16Other) << "each zone has its own category";
        }
        ahMade.push_back(hMade);
        an16Ids.push_back(n16Id);
    }
    EXPECT_EQ(ahZones(), ahMade) << "in the order added";
    EXPECT_EQ(CCACHE_un32NumUserCategories(m_poDecoder->hCache()), m_un32BaseCategories + 3);

    // A newer version of the league replaces the listed one; its identifier is equal, so it
    // finds the zone made for the older one.
    LEAGUE_OBJECT hNewer =
        LEAGUE_hCreate(kFootball, LEAGUE_cLetterOfId(kNfl), hId(kNfl), 2, "National League", "NFL", FALSE, 0);
    ASSERT_NE(hNewer, nullptr);
    ASSERT_NE(hNewer, m_ahLeague[kNfl]);
    EXPECT_EQ(SPORT_ZONE.hAdd(hDecoder(), hNewer), ahMade[1]);

    // Refused adds leave nothing behind.
    const uint32_t un32Children = KRAO_un32ChildCount(hDecoder());
    EXPECT_EQ(hZone(kBare), nullptr) << "a league without abbreviation";
    EXPECT_EQ(SPORT_ZONE.hAdd(hDecoder(), nullptr), nullptr);
    KRA_OBJECT hStranger = KRAO_hCreate("DECODER.Stranger", 16, nullptr, 0);
    ASSERT_NE(hStranger, nullptr);
    EXPECT_EQ(SPORT_ZONE.hAdd(hStranger, m_ahLeague[kUnused]), nullptr) << "not a decoder";
    KRAO_vDestroy(hStranger);
    EXPECT_EQ(KRAO_un32ChildCount(hDecoder()), un32Children);
    EXPECT_EQ(CCACHE_un32NumUserCategories(m_poDecoder->hCache()), m_un32BaseCategories + 3);
    EXPECT_EQ(ahZones().size(), 3u);

    // With every user category id taken the zone cannot get its category: what the add made
    // (zone object, alert list, registration) is removed again.
    std::vector<int16_t> an16Fillers;
    for (int16_t n16 = CCACHE_n16AddUserCategory(m_poDecoder->hCache(), 1, "Filler", "F", 0, FALSE, FALSE);
         n16 != AUDIO_ID_NONE;
         n16 = CCACHE_n16AddUserCategory(m_poDecoder->hCache(), 1, "Filler", "F", 0, FALSE, FALSE))
    {
        an16Fillers.push_back(n16);
    }
    ASSERT_FALSE(an16Fillers.empty());
    const uint32_t un32Categories = CCACHE_un32NumUserCategories(m_poDecoder->hCache());
    EXPECT_EQ(hZone(kUnused), nullptr);
    EXPECT_EQ(KRAO_un32ChildCount(hDecoder()), un32Children);
    EXPECT_EQ(CCACHE_un32NumUserCategories(m_poDecoder->hCache()), un32Categories);
    EXPECT_EQ(ahZones().size(), 3u);
    CCACHE_vRemoveCategory(m_poDecoder->hCache(), an16Fillers.back());
    SPORT_ZONE_OBJECT hLast = hZone(kUnused);
    ASSERT_NE(hLast, nullptr) << "a free id again";
    EXPECT_EQ(SPORT_ZONE.n16CategoryId(hLast), an16Fillers.back());
    for (int16_t n16 : an16Fillers)
    {
        if (n16 != an16Fillers.back())
        {
            CCACHE_vRemoveCategory(m_poDecoder->hCache(), n16);
        }
    }
}

// Applications on their own tasks that add the same leagues at once share one zone per league.
TEST_F(SportZoneTest, AddsOfOneLeagueFromTwoTasksAtOnceMakeOneZone)
{
    ASSERT_EQ(SPORT_ZONE.eStart(hDecoder()), SPORT_ZONE_RESULT_SUCCESS);
    KRAO_vUnlock(hDecoder()); // the decoder task is idle
    m_bLocked = false;
    constexpr size_t kTasks = 2;
    const uint8_t aun8Leagues[] = {kNfl, kCfl, kXyz, kUnused};
    std::vector<SPORT_ZONE_OBJECT> aahMade[kTasks];
    std::latch tGo(kTasks);
    std::vector<std::thread> atTasks;
    for (size_t t = 0; t < kTasks; ++t)
    {
        atTasks.emplace_back(
            [&, t]
            {
                tGo.arrive_and_wait();
                for (uint8_t un8League : aun8Leagues)
                {
                    aahMade[t].push_back(hZone(un8League));
                }
            });
    }
    for (std::thread& tTask : atTasks)
    {
        tTask.join();
    }
    ASSERT_EQ(KRAO_bLock(hDecoder(), KRAO_LOCK_WAIT_FOREVER), TRUE);
    m_bLocked = true;
    EXPECT_EQ(aahMade[0], aahMade[1]);
    EXPECT_EQ(ahZones().size(), std::size(aun8Leagues));
    EXPECT_EQ(CCACHE_un32NumUserCategories(m_poDecoder->hCache()),
              m_un32BaseCategories + std::size(aun8Leagues));
}

// The zone's category holds the one channel last found carrying the league, tuned or not: a
// channel carrying it when the zone is made is found at once, an end takes the channel out, the
// zone keeps watching after that, and a second channel replaces the first. Each zone follows its
// own league, and the zone's client leaves no event (nor its channel reference) pending.
TEST_F(SportZoneTest, TheCategoryFollowsTheLeagueFromChannelToChannel)
{
    ASSERT_EQ(SPORT_ZONE.eStart(hDecoder()), SPORT_ZONE_RESULT_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(vOnAir(1, kNfl));
    SPORT_ZONE_OBJECT hNflZone = hZone(kNfl);
    SPORT_ZONE_OBJECT hCflZone = hZone(kCfl);
    ASSERT_NE(hNflZone, nullptr);
    ASSERT_NE(hCflZone, nullptr);
    CME_vProcess(m_hMonitor, TRUE);
    m_poDecoder->n16TunedChannelId = 102;

    struct STEP_STRUCT
    {
        const char* pacWhat;
        size_t tChannel;
        uint8_t un8League;
        std::vector<size_t> atNfl; // the NFL zone's category afterwards
        std::vector<size_t> atCfl; // the CFL zone's
    };
    const std::vector<STEP_STRUCT> asSteps = {
        {"the NFL leaves channel 1 for the CFL", 1, kCfl, {}, {1}},
        {"the NFL comes on the tuned channel 2", 2, kNfl, {2}, {1}},
        {"and on channel 0 while 2 still carries it", 0, kNfl, {0}, {1}},
        {"a league without zone on channel 1", 1, kUnused, {0}, {}},
        {"the CFL on channel 2, the NFL still on 0", 2, kCfl, {0}, {2}},
    };
    EXPECT_EQ(atCategory(hNflZone), std::vector<size_t>{1}) << "found when the zone was made";
    EXPECT_EQ(atCategory(hCflZone), std::vector<size_t>{});
    for (const STEP_STRUCT& sStep : asSteps)
    {
        SCOPED_TRACE(sStep.pacWhat);
        ASSERT_NO_FATAL_FAILURE(vOnAir(sStep.tChannel, sStep.un8League));
        EXPECT_EQ(atCategory(hNflZone), sStep.atNfl);
        EXPECT_EQ(atCategory(hCflZone), sStep.atCfl);
    }

    // What is still held are the alerts of the channels on air (0 for the NFL, 2 for the CFL),
    // no pending event; with the zones gone nothing is held.
    EXPECT_EQ(un32Held(), 2u);
    SPORT_ZONE.vStop(hDecoder());
    EXPECT_EQ(un32Held(), 0u);
}

// A zone goes with its alert list and category; the walk, the zone's getters and the list's
// start and stop answer as documented, and a walk may remove the zone it visits.
TEST_F(SportZoneTest, ZonesGoWithTheirCategoriesAndTheListWithTheDecoderHandle)
{
    KRA_OBJECT hStranger = KRAO_hCreate("DECODER.Stranger", 16, nullptr, 0);
    ASSERT_NE(hStranger, nullptr);
    auto bNone = [](SPORT_ZONE_OBJECT, void*) -> BOOLEAN { return TRUE; };
    struct START_CASE_STRUCT
    {
        const char* pacWhat;
        KRA_OBJECT hOn;
        KRA_RETURN_CODE_ENUM eStart;
        KRA_RETURN_CODE_ENUM eWalkBefore; // a walk before the start
    };
    const START_CASE_STRUCT asStarts[] = {
        {"not a decoder", hStranger, SPORT_ZONE_RESULT_ERROR, SPORT_ZONE_RESULT_ERROR},
        {"no handle", nullptr, SPORT_ZONE_RESULT_ERROR, SPORT_ZONE_RESULT_ERROR},
        {"the decoder", hDecoder(), SPORT_ZONE_RESULT_SUCCESS, SPORT_ZONE_RESULT_ERROR},
        {"the decoder again", hDecoder(), SPORT_ZONE_RESULT_EXISTS, SPORT_ZONE_RESULT_SUCCESS},
    };
    for (const START_CASE_STRUCT& sCase : asStarts)
    {
        SCOPED_TRACE(sCase.pacWhat);
        EXPECT_EQ(SPORT_ZONE.eIterate(sCase.hOn, bNone, nullptr), sCase.eWalkBefore);
        EXPECT_EQ(SPORT_ZONE.eStart(sCase.hOn), sCase.eStart);
    }
    KRAO_vDestroy(hStranger);
    KRA_OBJECT hList = m_poDecoder->hSportZone;
    ASSERT_NE(hList, nullptr);
    EXPECT_EQ(SPORT_ZONE.eIterate(hDecoder(), nullptr, nullptr), SPORT_ZONE_RESULT_ERROR) << "no function";
    EXPECT_EQ(ahZones(), std::vector<SPORT_ZONE_OBJECT>{}) << "an empty list walks";

    SPORT_ZONE_OBJECT hNflZone = hZone(kNfl);
    SPORT_ZONE_OBJECT hCflZone = hZone(kCfl);
    SPORT_ZONE_OBJECT hXyzZone = hZone(kXyz);
    ASSERT_NE(hNflZone, nullptr);
    ASSERT_NE(hCflZone, nullptr);
    ASSERT_NE(hXyzZone, nullptr);
    std::vector<SPORT_ZONE_OBJECT> ahSeen;
    auto bFirstOnly = [](SPORT_ZONE_OBJECT hZoneOf, void* pv) -> BOOLEAN
    {
        static_cast<std::vector<SPORT_ZONE_OBJECT>*>(pv)->push_back(hZoneOf);
        return FALSE;
    };
    EXPECT_EQ(SPORT_ZONE.eIterate(hDecoder(), bFirstOnly, &ahSeen), SPORT_ZONE_RESULT_SUCCESS)
        << "a stopped walk";
    EXPECT_EQ(ahSeen, std::vector<SPORT_ZONE_OBJECT>{hNflZone});

    // Removal: the zone, its category and its getters go; the other zones stay.
    const int16_t n16Cfl = SPORT_ZONE.n16CategoryId(hCflZone);
    SPORT_ZONE.vRemove(hCflZone);
    EXPECT_EQ(CCACHE_hCategory(m_poDecoder->hCache(), n16Cfl), nullptr);
    EXPECT_EQ(SPORT_ZONE.n16CategoryId(hCflZone), AUDIO_ID_NONE);
    EXPECT_EQ(SPORT_ZONE.hLeague(hCflZone), nullptr);
    SPORT_ZONE.vRemove(hCflZone); // a stale zone is ignored
    SPORT_ZONE.vRemove(hList);    // so is a handle that is no zone
    EXPECT_EQ(SPORT_ZONE.n16CategoryId(hList), AUDIO_ID_NONE);
    EXPECT_EQ(ahZones(), (std::vector<SPORT_ZONE_OBJECT>{hNflZone, hXyzZone}));

    // A walk that removes each zone it visits.
    auto bRemove = [](SPORT_ZONE_OBJECT hZoneOf, void* pv) -> BOOLEAN
    {
        if (SPORT_ZONE_hLeague(hZoneOf) == pv)
        {
            SPORT_ZONE_vRemove(hZoneOf);
        }
        return TRUE;
    };
    EXPECT_EQ(SPORT_ZONE.eIterate(hDecoder(), bRemove, m_ahLeague[kNfl]), SPORT_ZONE_RESULT_SUCCESS);
    EXPECT_EQ(ahZones(), std::vector<SPORT_ZONE_OBJECT>{hXyzZone});

    // The same league made again is a new zone.
    SPORT_ZONE_OBJECT hAgain = hZone(kCfl);
    ASSERT_NE(hAgain, nullptr);
    EXPECT_EQ(ahZones(), (std::vector<SPORT_ZONE_OBJECT>{hXyzZone, hAgain}));

    // Stop: every zone with its category, the list, and the decoder's handle; then a fresh start.
    SPORT_ZONE.vStop(hDecoder());
    EXPECT_EQ(m_poDecoder->hSportZone, nullptr);
    EXPECT_EQ(CCACHE_un32NumUserCategories(m_poDecoder->hCache()), m_un32BaseCategories);
    EXPECT_EQ(KRAO_un32ChildCount(hDecoder()), m_un32BaseChildren);
    EXPECT_EQ(SPORT_ZONE.hLeague(hXyzZone), nullptr);
    EXPECT_EQ(SPORT_ZONE.eIterate(hDecoder(), bNone, nullptr), SPORT_ZONE_RESULT_ERROR);
    SPORT_ZONE.vStop(hDecoder()); // nothing to stop
    EXPECT_EQ(SPORT_ZONE.eStart(hDecoder()), SPORT_ZONE_RESULT_SUCCESS);
}

// The decoder's teardown reaches the zone list through the audio seams that library start fills;
// only a zone list is torn down that way.
TEST_F(SportZoneTest, TheDecoderTeardownDestroysItsZoneList)
{
    ASSERT_EQ(AUDIO_sSeams().vSportsZoneDestroy, SPORT_ZONE_vDestroy);
    ASSERT_EQ(SPORT_ZONE.eStart(hDecoder()), SPORT_ZONE_RESULT_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(vOnAir(0, kNfl));
    SPORT_ZONE_OBJECT hNflZone = hZone(kNfl);
    ASSERT_NE(hNflZone, nullptr);
    ASSERT_NE(hZone(kXyz), nullptr);
    EXPECT_EQ(atCategory(hNflZone), std::vector<size_t>{0});

    AUDIO_sSeams().vSportsZoneDestroy(hNflZone); // a zone is no zone list
    AUDIO_sSeams().vSportsZoneDestroy(nullptr);
    EXPECT_EQ(ahZones().size(), 2u);

    AUDIO_sSeams().vSportsZoneDestroy(m_poDecoder->hSportZone);
    EXPECT_EQ(m_poDecoder->hSportZone, nullptr);
    EXPECT_EQ(CCACHE_un32NumUserCategories(m_poDecoder->hCache()), m_un32BaseCategories);
    EXPECT_EQ(KRAO_un32ChildCount(hDecoder()), m_un32BaseChildren);
    EXPECT_EQ(un32Held(), 0u);

    // Zones left at the decoder's end go with it, after its content monitor (the fixture's end
    // runs that order; the sanitizer leg sees what it would leak or touch after freeing).
    ASSERT_EQ(SPORT_ZONE.eStart(hDecoder()), SPORT_ZONE_RESULT_SUCCESS);
    ASSERT_NE(hZone(kNfl), nullptr);
}

} // namespace
