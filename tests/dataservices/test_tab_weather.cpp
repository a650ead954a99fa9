// The tabular-weather service in a started library, fed at the demultiplexer on DSI 440: result
// lists whose LOCATION targets find their weather location and ski resort in the reference
// database, forecasts and (once enabled) ski reports reaching the entries, ageing by the minute
// timer, the cache file bringing forecasts back after a restart, the location search, and a
// location update delivered through the real file-delivery interface as client 2.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/distance.h"
#include "core/kra.h"
#include "core/location.h"
#include "core/locid.h"
#include "data/dsrl.h"
#include "data/sql.h"
#include "dataservices/rfdint/rfdint.h"
#include "dataservices/support/dsm_injector.h"
#include "dataservices/support/environment.h"
#include "dataservices/support/fixtures.h"
#include "dataservices/weather/forecast.h"
#include "dataservices/weather/tab_weather.h"
#include "dataservices/weather/weather1.h"
#include "dataservices/weather/weather_msg.h"
#include "osal/osal_fixed.h"
#include "osal/test_task_support.h"
#include "rfd/rfd_sender.h"

namespace
{

namespace fs = std::filesystem;
using ds_kit::BitWriter;
using ds_kit::Bytes;

constexpr int kLongWaitMs = 30000; // what a file delivery may take on a loaded machine
constexpr uint32_t kNewYork = 8193, kWhitePlains = 8194, kBreckenridge = 1537;

ds_kit::TempDir* gpDir = nullptr;
ds_kit::DsmInjector* gpDsm = nullptr;
ds_kit::FakeSrh* gpSrh = nullptr;

void vOptional(BitWriter& rW, bool bPresent, uint32_t un32Value, uint32_t un32Bits)
{
    rW.put(bPresent ? 1 : 0, 1);
    if (bPresent)
    {
        rW.put(un32Value, un32Bits);
    }
}

// A forecast unit of one slot with one record per id (current temperature given); ids written
// in full.
Bytes ForecastUnit(uint32_t un32Slot, const std::vector<std::pair<uint32_t, int>>& rRecords)
{
    BitWriter oW;
    oW.put(1, 4).put(0, 3).put(un32Slot, 4);
    for (const auto& [un32Id, iCurrent] : rRecords)
    {
        oW.put(3, 2).put(un32Id >> 8, 7).put(un32Id & 0x3F, 6).put(47, 6);
        vOptional(oW, true, static_cast<uint8_t>(iCurrent), 8);
        for (uint32_t un32Bits : {8u, 8u, 3u, 7u, 8u, 3u, 3u, 3u, 3u, 4u})
        {
            vOptional(oW, false, 0, un32Bits);
        }
        oW.put(0, 1);
    }
    oW.align();
    return ds_kit::WithCrc(oW.bytes());
}

Bytes SkiUnit(uint32_t un32Id, uint32_t un32Lifts)
{
    BitWriter oW;
    oW.put(1, 4).put(1, 3);
    oW.put(3, 2).put(un32Id >> 8, 7).put(un32Id & 0x3F, 6);
    oW.put(1, 1).put(1, 1); // operational
    for (int i = 0; i < 9; ++i)
    {
        vOptional(oW, i == 7, un32Lifts, 5); // only the lifts
    }
    oW.put(0, 4).put(0, 1); // four unknown tri-states, no extension
    oW.align();
    return ds_kit::WithCrc(oW.bytes());
}

// What a list's entries hold, read under the list's lock.
struct EntryView
{
    int32_t n32Id = -1;                                          // location id
    uint32_t eType = 2;                                          // report type
    std::string sIcao, sDescription;                             // texts
    std::map<uint32_t, std::pair<int16_t, uint32_t>> mForecasts; // slot -> current, time stamp
    bool bSki = false;                                           // ski conditions present
    uint32_t un32SkiTime = 0;                                    // their time stamp
    uint8_t un8Lifts = 0;                                        // their lifts
};

std::vector<EntryView> Entries(DSRL_OBJECT hList)
{
    std::vector<EntryView> aViews;
    (void)DSRL_eIterate(
        hList,
        [](DSRL_OBJECT, uint32_t, DSRL_ENTRY_STATUS_ENUM, DE_OBJECT hEntry, void* pvViews) -> BOOLEAN
        {
            EntryView sView;
            DE_OBJECT hReport = DE_hWeatherMsg(hEntry);
            sView.n32Id = WEATHER_MSG_n32LocationId(hReport);
            sView.eType = WEATHER_MSG_eType(hReport);
            sView.sIcao = STRING_pacCStr(WEATHER_MSG_hIcaoName(hReport));
            sView.sDescription = STRING_pacCStr(LOCATION_hDescription(WEATHER_MSG_hLocation(hReport)));
            for (uint32_t un32Slot = 0; un32Slot < WEATHER_FORECAST_SLOTS; ++un32Slot)
            {
                FORECAST_OBJECT hForecast = nullptr;
                TEMPERATURE_OBJECT hTemperature = nullptr;
                int16_t n16Current = 0;
                if (WEATHER_MSG_eForecast(hReport, un32Slot, &hForecast) == KRA_RETURN_CODE_SUCCESS &&
                    FORECAST_eTemperature(hForecast, &hTemperature) == KRA_RETURN_CODE_SUCCESS &&
                    TEMPERATURE_eCurrent(hTemperature, &n16Current) == KRA_RETURN_CODE_SUCCESS)
                {
                    sView.mForecasts[un32Slot] = {n16Current, FORECAST_un32TimeStamp(hForecast)};
                }
            }
            SKI_CONDITIONS_OBJECT hSki = nullptr;
            SKI_ATTRS_OBJECT hAttrs = nullptr;
            if (WEATHER_MSG_eSkiConditions(hReport, &hSki) == KRA_RETURN_CODE_SUCCESS)
            {
                sView.bSki = true;
                sView.un32SkiTime = SKI_CONDITIONS_un32TimeStamp(hSki);
                if (SKI_CONDITIONS_eSkiAttributes(hSki, &hAttrs) == KRA_RETURN_CODE_SUCCESS)
                {
                    (void)SKI_ATTRS_eLifts(hAttrs, &sView.un8Lifts);
                }
            }
            static_cast<std::vector<EntryView>*>(pvViews)->push_back(sView);
            return TRUE;
        },
        &aViews);
    return aViews;
}

const EntryView* psFind(const std::vector<EntryView>& rViews, int32_t n32Id)
{
    for (const EntryView& rView : rViews)
    {
        if (rView.n32Id == n32Id)
        {
            return &rView;
        }
    }
    return nullptr;
}

void vListState(DSRL_OBJECT, DSRL_STATE_ENUM eState, void* pvState)
{
    static_cast<std::atomic<int>*>(pvState)->store(static_cast<int>(eState));
}

LOCATION_OBJECT hLocIdTarget(uint32_t un32Id)
{
    LOCID_OBJECT hLocId = LOCID_hCreateTyped(un32Id, LOCID_TYPE_WEATHER, nullptr);
    return LOCATION_hCreateInternal(nullptr, hLocId, 0, 0, 0, 0, nullptr, nullptr, 0);
}

class TabWeatherTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(ds_kit::bRunningLibrary(1, &gpDir, &gpDsm, &gpSrh)); }

    void SetUp() override
    {
        ASSERT_TRUE(ds_kit::SetClock());
        m_sRef = m_oDir.path("ref");
        fs::create_directories(m_sRef);
        ASSERT_TRUE(ds_kit::BuildFixture("weather_ref", sDbA()));
        fs::remove_all(sData() + "/weather");
    }

    void TearDown() override
    {
        for (DSRL_OBJECT hList : m_ahLists)
        {
            DSRL_vDestroy(hList);
        }
        vStop();
        RFDINT_vSetPollPeriod(0);
    }

    static std::string sData() { return gpDir->path("data"); }
    std::string sDbA() const { return m_sRef + "/weather_ref.db"; }
    std::string sDbB() const { return m_sRef + "/weather_ref.b.db"; }
    std::string sCache() const { return sData() + "/weather/cache.bin"; }

    void vExecute(const std::string& sPath, const char* pacSql)
    {
        SQL_OBJECT hSql = SQL_hOpen(sPath.c_str(), SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
        ASSERT_NE(hSql, nullptr);
        EXPECT_EQ(SQL_bExecuteCommand(hSql, pacSql), TRUE) << pacSql;
        SQL_vClose(hSql);
    }

    // Starts the service on the reference directory and waits until it is ready with its protocol.
    bool bStart(bool bFileUpdates = false)
    {
        DATA_SERVICE_OPTIONS_STRUCT sOptions = {};
        sOptions.un32Options = DATA_OPTION_REF_DB_PATH | (bFileUpdates ? 0 : DATA_OPTION_NO_DEFAULT);
        sOptions.pacRefDbPath = m_sRef.c_str();
        m_bStopped = false;
        m_hService = TAB_WEATHER.hStart("srh:", TAB_WEATHER_APP_EVENT_STATE, vApplication, this, &sOptions);
        return m_hService != nullptr && gpDsm->monitored(m_hService) && gpDsm->ready(m_hService) &&
               kernel_test::bWaitFor([&] { return TAB_WEATHER_hProtocol(m_hService) != nullptr; });
    }

    void vStop()
    {
        if (m_hService == nullptr)
        {
            return;
        }
        ASSERT_EQ(TAB_WEATHER.bRemoveService(m_hService), TRUE);
        m_hService = nullptr;
        m_ahLists.clear();
        // Told by the service's last notification (the manager frees it afterwards).
        ASSERT_TRUE(kernel_test::bWaitFor([&] { return m_bStopped.load(); }));
    }

    // The application's notification: runs on "DSM", where the service is still whole.
    static void vApplication(KRA_OBJECT hService, uint32_t un32Events, void* pvTest)
    {
        if ((un32Events & TAB_WEATHER_APP_EVENT_STATE) != 0 &&
            DATA_eServiceState(hService) == DATA_STATE_STOPPED)
        {
            static_cast<TabWeatherTest*>(pvTest)->m_bStopped.store(true);
        }
    }

    // A list over the targets (copied), READY once the service filled it.
    DSRL_OBJECT hList(const std::vector<LOCATION_OBJECT>& rTargets, std::atomic<int>* pState,
                      DSRL_FILTER_FUNCTION bFilter = nullptr)
    {
        std::vector<DSRL_TARGET_OBJECT> ahTargets(rTargets.begin(), rTargets.end());
        pState->store(-1);
        DSRL_OBJECT hNew = DSRL_hCreate(m_hService, ahTargets.data(), static_cast<uint32_t>(ahTargets.size()),
                                        10, nullptr, nullptr, bFilter, nullptr, vListState, pState);
        for (LOCATION_OBJECT hTarget : rTargets)
        {
            LOCATION_vDestroy(hTarget);
        }
        if (hNew != nullptr)
        {
            m_ahLists.push_back(hNew);
            EXPECT_TRUE(kernel_test::bWaitFor([&] { return pState->load() == DSRL_STATE_READY; }));
        }
        return hNew;
    }

    bool bSend(const Bytes& rUnit) { return gpDsm->payload(WEATHER_DSI, true, rUnit); }

    // Waits until the entries satisfy the condition.
    bool bEntriesBecome(DSRL_OBJECT hListObject,
                        const std::function<bool(const std::vector<EntryView>&)>& tDone, int iMs = 5000)
    {
        return kernel_test::bWaitFor([&] { return tDone(Entries(hListObject)); }, iMs);
    }

    ds_kit::TempDir m_oDir;
    std::string m_sRef;
    DATA_SERVICE_OBJECT m_hService = nullptr;
    std::vector<DSRL_OBJECT> m_ahLists;
    std::atomic<bool> m_bStopped{false};
};

TEST_F(TabWeatherTest, ForecastsAndSkiReportsReachTheEntriesAndTheCacheBringsThemBack)
{
    ASSERT_TRUE(bStart());
    std::atomic<int> iState{-1};
    // A weather location and a ski resort by id: one forecast entry, one ski entry.
    DSRL_OBJECT hFirst = hList({hLocIdTarget(kNewYork), hLocIdTarget(kBreckenridge)}, &iState);
    ASSERT_NE(hFirst, nullptr);
    auto aViews = Entries(hFirst);
    ASSERT_EQ(aViews.size(), 2u);
    const EntryView* psNewYork = psFind(aViews, kNewYork);
    const EntryView* psResort = psFind(aViews, kBreckenridge);
    ASSERT_NE(psNewYork, nullptr);
    ASSERT_NE(psResort, nullptr);
    EXPECT_EQ(psNewYork->eType, WEATHER_REPORT_TYPE_FORECAST);
    EXPECT_EQ(psNewYork->sIcao, "KJFK");
    EXPECT_EQ(psNewYork->sDescription, "New York");
    EXPECT_EQ(psResort->eType, WEATHER_REPORT_TYPE_SKI);

    ASSERT_TRUE(bSend(ForecastUnit(4, {{kNewYork, 18}, {kWhitePlains, 16}})));
    ASSERT_TRUE(bEntriesBecome(hFirst,
                               [](const auto& rViews)
                               {
                                   const EntryView* ps = psFind(rViews, kNewYork);
                                   return ps != nullptr && ps->mForecasts.count(4) == 1;
                               }));
    aViews = Entries(hFirst);
    EXPECT_EQ(psFind(aViews, kNewYork)->mForecasts.at(4).first, 18);
    const uint32_t un32Received = psFind(aViews, kNewYork)->mForecasts.at(4).second;
    EXPECT_GE(un32Received, ds_kit::kTestTime);

    // Ski reports count only once enabled; the forecast sent after the first ski unit marks
    // that the first was handled (and ignored).
    ASSERT_TRUE(bSend(SkiUnit(kBreckenridge, 12)));
    ASSERT_TRUE(bSend(ForecastUnit(1, {{kNewYork, 19}})));
    ASSERT_TRUE(bEntriesBecome(hFirst,
                               [](const auto& rViews)
                               {
                                   const EntryView* ps = psFind(rViews, kNewYork);
                                   return ps != nullptr && ps->mForecasts.count(1) == 1;
                               }));
    EXPECT_FALSE(psFind(Entries(hFirst), kBreckenridge)->bSki);
    ASSERT_EQ(TAB_WEATHER.eEnableSkiReports(m_hService), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSend(SkiUnit(kBreckenridge, 12)));
    ASSERT_TRUE(bEntriesBecome(hFirst,
                               [](const auto& rViews)
                               {
                                   const EntryView* ps = psFind(rViews, kBreckenridge);
                                   return ps != nullptr && ps->bSki && ps->un8Lifts == 12;
                               }));

    // Stopped (the cache is written) and started again 20 minutes later: a new list shows the
    // cached forecasts and ski conditions with the time they were received.
    DSRL_vDestroy(hFirst);
    m_ahLists.clear();
    vStop();
    ASSERT_TRUE(fs::exists(sCache()));
    ASSERT_TRUE(ds_kit::SetClock(ds_kit::kTestTime + 20 * 60));
    ASSERT_TRUE(bStart());
    DSRL_OBJECT hSecond = hList({hLocIdTarget(kNewYork), hLocIdTarget(kBreckenridge)}, &iState);
    ASSERT_NE(hSecond, nullptr);
    aViews = Entries(hSecond);
    ASSERT_NE(psFind(aViews, kNewYork), nullptr);
    EXPECT_EQ(psFind(aViews, kNewYork)->mForecasts.at(4), std::make_pair(int16_t{18}, un32Received));
    EXPECT_GE(psFind(aViews, kNewYork)->mForecasts.at(1).second, un32Received);
    EXPECT_LT(psFind(aViews, kNewYork)->mForecasts.at(1).second, ds_kit::kTestTime + 20 * 60);
    EXPECT_TRUE(psFind(aViews, kBreckenridge)->bSki);
    EXPECT_GE(psFind(aViews, kBreckenridge)->un32SkiTime, un32Received);
    EXPECT_LT(psFind(aViews, kBreckenridge)->un32SkiTime, ds_kit::kTestTime + 20 * 60);
}

TEST_F(TabWeatherTest, ForecastsAgeOutAfterHalfAnHourAtTheMinuteTick)
{
    ASSERT_TRUE(bStart());
    std::atomic<int> iState{-1};
    DSRL_OBJECT hWatched = hList({hLocIdTarget(kNewYork)}, &iState);
    ASSERT_NE(hWatched, nullptr);
    ASSERT_TRUE(bSend(ForecastUnit(2, {{kNewYork, 5}})));
    ASSERT_TRUE(bEntriesBecome(hWatched, [](const auto& rViews)
                               { return !rViews.empty() && rViews[0].mForecasts.count(2) == 1; }));
    const uint32_t un32First = Entries(hWatched)[0].mForecasts.at(2).second;
    ASSERT_TRUE(ds_kit::SetClock(un32First + 100));
    ASSERT_TRUE(bSend(ForecastUnit(3, {{kNewYork, 6}})));
    ASSERT_TRUE(bEntriesBecome(hWatched, [](const auto& rViews)
                               { return !rViews.empty() && rViews[0].mForecasts.size() == 2; }));
    // At the tick the first is 1801 s old and goes; the second, 100 s younger, stays.
    ASSERT_TRUE(ds_kit::SetClock(un32First + 1801));
    ASSERT_TRUE(ds_kit::FireTimedEvent(TAB_WEATHER_psTimedEvent(m_hService)));
    ASSERT_TRUE(bEntriesBecome(hWatched, [](const auto& rViews)
                               { return !rViews.empty() && rViews[0].mForecasts.count(2) == 0; }));
    const auto aViews = Entries(hWatched);
    ASSERT_EQ(aViews.size(), 1u);
    EXPECT_EQ(aViews[0].mForecasts.count(3), 1u);
    // A time stamp in the future counts as old (unsigned difference): the clock steps back.
    ASSERT_TRUE(ds_kit::SetClock(un32First - 10));
    ASSERT_TRUE(ds_kit::FireTimedEvent(TAB_WEATHER_psTimedEvent(m_hService)));
    ASSERT_TRUE(bEntriesBecome(hWatched, [](const auto& rViews)
                               { return !rViews.empty() && rViews[0].mForecasts.empty(); }));
}

TEST_F(TabWeatherTest, AnAreaTargetGivesTheNearestLocationOfEachKindLowestIdOnATie)
{
    // Around 39 N 106 W: two resorts at equal distance east and west, a weather location north,
    // and Breckenridge further north.
    vExecute(sDbA(), "insert into locations values (1538, 9, 163577856, -445644800, 'West', '', 1),"
                     " (1539, 9, 163577856, -443547648, 'East', '', 1),"
                     " (1793, 9, 163997286, -444596224, 'North', 'KNTH', 0);");
    vExecute(sDbA(),
             "insert into locations_rtree values (1538, 163577794, 163577918, -445644862, -445644738),"
             " (1539, 163577794, 163577918, -443547710, -443547586),"
             " (1793, 163997224, 163997348, -444596286, -444596162);");
    ASSERT_TRUE(bStart());
    OSAL_FIXED_OBJECT_STRUCT sLat = {}, sLon = {};
    DISTANCE_OBJECT hRadius = DISTANCE_hCreate(40, DISTANCE_UNIT_TYPE_MILES);
    LOCATION_OBJECT hArea = LOCATION_hCreate(OSAL_hFixedCreateInMemory(163577856, 22, &sLat),
                                             OSAL_hFixedCreateInMemory(-444596224, 22, &sLon), hRadius);
    DISTANCE_vDestroy(hRadius);
    ASSERT_NE(hArea, nullptr);
    std::atomic<int> iState{-1};
    DSRL_OBJECT hAreaList = hList({hArea}, &iState);
    ASSERT_NE(hAreaList, nullptr);
    const auto aViews = Entries(hAreaList);
    ASSERT_EQ(aViews.size(), 2u);
    EXPECT_NE(psFind(aViews, 1793), nullptr);
    EXPECT_NE(psFind(aViews, 1538), nullptr); // the lower id of the two nearest resorts
    // A second list on the same target shares its entries; destroying the first keeps them.
    LOCATION_OBJECT hAgain = hLocIdTarget(1793);
    std::atomic<int> iOther{-1};
    DSRL_OBJECT hOther = hList({hAgain}, &iOther);
    ASSERT_NE(hOther, nullptr);
    DSRL_vDestroy(hAreaList);
    m_ahLists.erase(m_ahLists.begin());
    ASSERT_TRUE(bSend(ForecastUnit(0, {{1793, -2}})));
    ASSERT_TRUE(bEntriesBecome(hOther, [](const auto& rViews)
                               { return rViews.size() == 1 && rViews[0].mForecasts.count(0) == 1; }));
}

TEST_F(TabWeatherTest, TheLocationSearchBindsItsPrefixAndStopsWhenTold)
{
    vExecute(sDbA(), "insert into locations values (8195, 9, 171966464, -308281344, 'N%ark', 'KEWR', 0);");
    ASSERT_TRUE(bStart());
    struct Walk
    {
        std::vector<std::string> asNames;  // descriptions seen
        std::vector<std::string> asStates; // states seen
        size_t tStopAfter = 100;           // rows before FALSE
    };
    const auto bCollect = [](LOCATION_OBJECT hLocation, void* pvWalk) -> BOOLEAN
    {
        auto* psWalk = static_cast<Walk*>(pvWalk);
        psWalk->asNames.push_back(STRING_pacCStr(LOCATION_hDescription(hLocation)));
        psWalk->asStates.push_back(STRING_pacCStr(LOCATION_hState(hLocation)));
        return psWalk->asNames.size() < psWalk->tStopAfter ? TRUE : FALSE;
    };
    const std::string sState = STRING_pacCStr(LOCATION_hStateAbbreviation(32));
    struct Case
    {
        const char* pacPrefix;            // the prefix, or null
        const char* pacState;             // the state, or null
        size_t tStopAfter;                // rows before FALSE
        std::vector<std::string> asNames; // what is seen
    };
    const Case asCases[] = {
        {nullptr, nullptr, 100, {"New York", "White Plains", "N%ark"}},
        {nullptr, nullptr, 1, {"New York"}},
        {"new", nullptr, 100, {"New York"}},
        {"N%", nullptr, 100, {"N%ark"}}, // '%' is no wildcard
        {"N_", nullptr, 100, {}},        // nor is '_'
        {"w", sState.c_str(), 100, {"White Plains"}},
        {nullptr, "XX", 100, {}},
    };
    for (const Case& rCase : asCases)
    {
        Walk sWalk;
        sWalk.tStopAfter = rCase.tStopAfter;
        STRING_OBJECT hPrefix = rCase.pacPrefix != nullptr ? STRING_hCreate(rCase.pacPrefix, 0) : nullptr;
        EXPECT_EQ(TAB_WEATHER.eIterateLocations(m_hService, 0, hPrefix, rCase.pacState, bCollect, &sWalk),
                  KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(sWalk.asNames, rCase.asNames) << (rCase.pacPrefix != nullptr ? rCase.pacPrefix : "-");
        for (const std::string& s : sWalk.asStates)
        {
            EXPECT_EQ(s, sState);
        }
        STRING_vDestroy(hPrefix);
    }
    Walk sSki;
    EXPECT_EQ(TAB_WEATHER.eIterateLocations(m_hService, 1, nullptr, nullptr, bCollect, &sSki),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sSki.asNames, std::vector<std::string>{"Breckenridge"});
    EXPECT_EQ(TAB_WEATHER.eIterateLocations(m_hService, 0, nullptr, nullptr, nullptr, nullptr),
              KRA_RETURN_CODE_INVALID_INPUT);
}

TEST_F(TabWeatherTest, BothCopiesUsableAtStartDeleteTheCacheFile)
{
    // A first life leaves a cache file.
    ASSERT_TRUE(bStart());
    ASSERT_TRUE(bSend(ForecastUnit(4, {{kNewYork, 18}})));
    ASSERT_TRUE(kernel_test::bWaitFor(
        [&] { return WEATHER1_bHasCachedData(TAB_WEATHER_hProtocol(m_hService)) == TRUE; }));
    vStop();
    ASSERT_TRUE(fs::exists(sCache()));
    // A second copy with a newer version: the older one goes, and so does the cache.
    ASSERT_TRUE(ds_kit::BuildFixture("weather_ref", sDbB()));
    vExecute(sDbB(), "update data_version set version=10;");
    ASSERT_TRUE(bStart());
    EXPECT_FALSE(fs::exists(sCache()));
    EXPECT_FALSE(fs::exists(sDbA()));
    int32_t n32Other = 0, n32Used = 0;
    EXPECT_EQ(TAB_WEATHER.eCheckReferenceDbs(m_sRef.c_str(), &n32Other, &n32Used), 0u);
    EXPECT_EQ(n32Used, 10);
}

TEST_F(TabWeatherTest, ALocationFileThroughClientTwoReachesTheOtherCopy)
{
    // Data version 1, so that the file set "U0102" (base 1, target 2) is the next one.
    vExecute(sDbA(), "update data_version set version=1;");
    RFDINT_vSetPollPeriod(20);
    ASSERT_TRUE(bStart(true));
    BitWriter oFile;
    oFile.put(2, 6); // the file's version
    oFile.put(1, 2).put(40, 7).put(3, 6).put(0, 1).put(8192 * 41, 20).put(8192 * 23, 20); // add 40/3
    ds_kit::PutBaudot(oFile, "STAMFORD", true);
    ds_kit::PutBaudot(oFile, "KHVN", true);
    oFile.put(0, 2).put(32, 7).put(2, 6); // delete White Plains
    oFile.put(3, 2).align();
    rfd_test::FileSet sSet = rfd_test::FileSet::sMake(WEATHER1_RFD_CLIENT, 0, 0, oFile.bytes(), {32});
    sSet.un32BlkCarousel = WEATHER1_MSG_RFD_A;
    const auto vMetadata = sSet.vMetadata();
    std::vector<Bytes> aMessages = {Bytes(vMetadata.begin(), vMetadata.end())};
    for (uint32_t i = 0; i < sSet.vFragments[0].sCode.un32K(); ++i)
    {
        const auto vBlock = sSet.vSource(0, i);
        aMessages.emplace_back(vBlock.begin(), vBlock.end());
    }
    const auto bApplied = [&]
    {
        if (!fs::exists(sDbB()))
        {
            return false;
        }
        SQL_OBJECT hSql =
            SQL_hOpen(sDbB().c_str(), SQL_OPEN_READ_ONLY | SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
        const int32_t n32Version = TAB_WEATHER_n32ReadDataVersion(hSql);
        SQL_vClose(hSql);
        return n32Version == 2;
    };
    // The broadcast repeats the carousel until the file is in.
    bool bDone = false;
    for (int iRound = 0; iRound < kLongWaitMs / 500 && !bDone; ++iRound)
    {
        for (const Bytes& rMessage : aMessages)
        {
            ASSERT_TRUE(bSend(rMessage));
        }
        bDone = kernel_test::bWaitFor(bApplied, 500);
    }
    ASSERT_TRUE(bDone);
    // The next start picks the updated copy: Stamford is known, White Plains is gone.
    vStop();
    ASSERT_TRUE(bStart());
    std::atomic<int> iState{-1};
    DSRL_OBJECT hUpdated = hList({hLocIdTarget((40 << 8) | 3), hLocIdTarget(kWhitePlains)}, &iState);
    ASSERT_NE(hUpdated, nullptr);
    const auto aViews = Entries(hUpdated);
    ASSERT_EQ(aViews.size(), 1u);
    EXPECT_EQ(aViews[0].sDescription, "STAMFORD");
    EXPECT_EQ(aViews[0].sIcao, "KHVN");
}

} // namespace
