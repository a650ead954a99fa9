// EV charging end to end: the service started through its entry on the kit's reference fixture,
// its three products enabled and their DSIs announced, a list over its stations, then charger
// tables, availability and logo segments injected at the demultiplexer on DSIs 630 and 631; the
// list shows the availability and the logo, and after a restart on the same directory a new list
// shows what was stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/kra_image.h"
#include "core/kra_string.h"
#include "data/dsm_service.h"
#include "data/sql.h"
#include "dataservices/ev_layers.h"
#include "dataservices/fuel/fuel_mgr.h"
#include "dataservices/fuel/fuel_station.h"
#include "dataservices/rfdint/rfdint.h"
#include "dataservices/support/dsm_injector.h"
#include "dataservices/support/environment.h"
#include "dataservices/support/fixtures.h"
#include "dataservices/support/query_rows.h"
#include "osal/test_task_support.h"
#include "rfd/rfd_sender.h"

namespace
{

using ds_kit::Bytes;
using ds_kit::QueryRows;
using ds_kit::TextRows;

constexpr uint16_t kDmi = 42;          // the DMI both DSIs announce
constexpr int kLongWaitMs = 30000;     // what a file delivery may take on a loaded machine
constexpr uint32_t kBlockCarousel = 2; // the carousel of the update's blocks

class EvPath : public ev_layers::EvService
{
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EvService::SetUp());
        m_oDsm.emplace(ds_kit::DsmInjector::JoinRunning{});
        ASSERT_TRUE(m_oDsm->started());
        m_oSrh.emplace(1);
        ASSERT_TRUE(m_oDsm->attach());
        ASSERT_NO_FATAL_FAILURE(vBuildRef());
    }

    // Starts the service, enables its products and announces both DSIs.
    void vStartAndEnable()
    {
        m_hService = FUEL_MGR.hStartEv("srh:", 0, 0x7, nullptr, nullptr, nullptr);
        ASSERT_NE(m_hService, nullptr);
        fuel_test::TheWorld().hService = m_hService;
        // The service has no DSI of its own: it is monitored once its products name theirs.
        ASSERT_NO_FATAL_FAILURE(vBarrier());
        ASSERT_TRUE(m_oDsm->ready(m_hService));
        ASSERT_TRUE(kernel_test::bWaitFor([&] { return hProtocol() != nullptr; }));
        for (uint32_t un32Product : {EV1_PRODUCT_REFERENCE, EV1_PRODUCT_LOGOS, EV1_PRODUCT_AVAILABILITY})
        {
            ASSERT_EQ(DATA_eEnableProduct(m_hService, un32Product, 0), KRA_RETURN_CODE_SUCCESS);
        }
        ASSERT_TRUE(m_oDsm->monitored(m_hService));
        ASSERT_TRUE(m_oDsm->status(EV1_DSI_LOGOS, 0, {kDmi}));
        ASSERT_TRUE(m_oDsm->status(EV1_DSI_AVAILABILITY, 0, {kDmi}));
        const auto* ps = static_cast<const EV1_STRUCT*>(hProtocol());
        ASSERT_TRUE(kernel_test::bWaitFor([ps] { return ps->hTables != nullptr && ps->bLogosEnabled == 1; }));
    }

    // A unit as the module delivers it: the body with its CRC, no DSI in front.
    bool bSend(uint16_t un16Dsi, const Bytes& rBody)
    {
        return m_oDsm->payload(un16Dsi, true, ds_kit::WithCrc(rBody));
    }

    // The availability values of the station's charger entries: {public type, count, value 1}.
    static std::vector<std::vector<int32_t>> Chargers(FUEL_STATION_OBJECT hStation)
    {
        std::vector<std::vector<int32_t>> aFound;
        const uint8_t un8Count = FUEL_STATION.un8NumPrices(hStation);
        for (uint8_t i = 0; i < un8Count; ++i)
        {
            FUEL_PRICE_INFO_STRUCT sInfo = {};
            if (FUEL_STATION.ePrice(hStation, i, &sInfo) == KRA_RETURN_CODE_SUCCESS)
            {
                aFound.push_back(
                    {static_cast<int32_t>(sInfo.ePublicType), sInfo.un16Count, sInfo.an16Values[0]});
            }
        }
        return aFound;
    }

    static std::string LogoFile(FUEL_STATION_OBJECT hStation)
    {
        IMAGE_OBJECT hLogo = FUEL_STATION.hLogo(hStation, FUEL_LOGO_HIGH);
        STRING_OBJECT hName = hLogo != nullptr ? IMAGE_hFileName(hLogo) : nullptr;
        std::string sName = hName != nullptr ? STRING_pacCStr(hName) : "(no logo)";
        STRING_vDestroy(hName);
        return sName;
    }

    std::optional<ds_kit::DsmInjector> m_oDsm;
    std::optional<ds_kit::FakeSrh> m_oSrh;
};

TEST_F(EvPath, BroadcastAvailabilityAndLogosReachTheListAndSurviveARestart)
{
    ASSERT_NO_FATAL_FAILURE(vStartAndEnable());
    DSRL_OBJECT hNear = hList({hAround(30)});
    ASSERT_NO_FATAL_FAILURE(vRefresh());
    const uint32_t un32One = fuel_test::Key(ev_layers::kRegion, 1);
    ASSERT_EQ(aKeys(hNear).size(), 2U);
    FUEL_STATION_OBJECT hOne = hEntry(hNear, un32One);
    ASSERT_NE(hOne, nullptr);
    EXPECT_EQ(LogoFile(hOne), EvDir() + "/baseline/I007_T2.png")
        << "the logo delivered with the reference data";

    // A charger table, then the availability of station 1 (codes 1 and 2, public types 4 and 5).
    ASSERT_TRUE(bSend(EV1_DSI_AVAILABILITY,
                      ev_layers::ChargerTableBody(3, 7, {{0, 1, "J", "J1772"}, {1, 2, "CCS", "Combo"}})));
    ASSERT_TRUE(bSend(EV1_DSI_AVAILABILITY,
                      ev_layers::AvailabilityBody(1518, 200, 3, {{1, 0, true, {{0, 3, 1}, {1, 1, 1}}}})));
    ASSERT_TRUE(kernel_test::bWaitFor(
        [&]
        {
            std::vector<std::vector<int32_t>> aNow;
            fuel_test::OnDsm([&] { aNow = Chargers(hEntry(hNear, un32One)); });
            return aNow == std::vector<std::vector<int32_t>>{{4, 4, 3}, {5, 2, 1}};
        }));

    // A logo in two segments on DSI 630 replaces the reference logo of id 7.
    const Bytes& rImage = ds_kit::FixtureImage();
    const size_t tHalf = rImage.size() / 2;
    const Bytes aFirst(rImage.begin(), rImage.begin() + static_cast<long>(tHalf));
    const Bytes aSecond(rImage.begin() + static_cast<long>(tHalf), rImage.end());
    ASSERT_TRUE(bSend(EV1_DSI_LOGOS, ev_layers::LogoBody({3, 7, 2, true, 4, 2, 0, aFirst})));
    ASSERT_TRUE(bSend(EV1_DSI_LOGOS, ev_layers::LogoBody({3, 7, 2, true, 4, 2, 1, aSecond})));
    const std::string sLogo = EvDir() + "/I007_T2.png";
    ASSERT_TRUE(kernel_test::bWaitFor([&] { return std::filesystem::exists(sLogo); }));
    ASSERT_TRUE(kernel_test::bWaitFor(
        [&]
        {
            std::string sNow;
            fuel_test::OnDsm([&] { sNow = LogoFile(hEntry(hNear, un32One)); });
            return sNow == sLogo;
        }));

    // The list goes and stores its stations; a new start on the same directory, a moment later,
    // shows them at once with their chargers and the broadcast logo from its Logo row.
    ASSERT_NO_FATAL_FAILURE(vStop());
    ASSERT_TRUE(ds_kit::SetClock(1700000000 + 60));
    SQL_OBJECT hSnapshot = SQL_hOpen((EvDir() + "/evcharging.db").c_str(), SQL_OPEN_READ_ONLY, nullptr);
    EXPECT_EQ(QueryRows(hSnapshot,
                        "select regionID, StationID, chargeTypeCount, chargeTypes, chargeNums from "
                        "Prices order by StationID;"),
              (TextRows{{"1518", "1", "2", "x'0102'", "x'0402'"}, {"1518", "2", "1", "x'03'", "x'06'"}}));
    EXPECT_EQ(QueryRows(hSnapshot, "select * from Logo where ID = 7 and type = 2;"),
              (TextRows{{"7", "2", "3", "4", "0"}}));
    SQL_vClose(hSnapshot);
    ASSERT_NO_FATAL_FAILURE(vStartAndEnable());
    DSRL_OBJECT hAgain = hList({hAround(30)});
    FUEL_STATION_OBJECT hStored = hEntry(hAgain, un32One);
    ASSERT_NE(hStored, nullptr) << "the stored station is shown before any refresh";
    std::vector<std::vector<int32_t>> aStored;
    std::string sStoredLogo;
    fuel_test::OnDsm(
        [&]
        {
            aStored = Chargers(hStored);
            sStoredLogo = LogoFile(hStored);
        });
    EXPECT_EQ(aStored, (std::vector<std::vector<int32_t>>{{4, 4, 0}, {5, 2, 0}}))
        << "the charger types and counts come back; availability values are not stored";
    EXPECT_EQ(sStoredLogo, sLogo);
}

TEST_F(EvPath, AnUpdateThroughClientSixReachesTheOtherCopy)
{
    RFDINT_vSetPollPeriod(20);
    ASSERT_NO_FATAL_FAILURE(vStartAndEnable());
    const auto* ps = static_cast<const EV1_STRUCT*>(hProtocol());
    ASSERT_TRUE(kernel_test::bWaitFor([ps] { return ps->hClient != nullptr; }));

    // "U005006": base 5, the fixture's version, target 6.
    ev_layers::UpdateRecord sNew = ev_layers::Record(1, 30, 6);
    sNew.n32Brand = 1;
    sNew.sName = "HARBOR VOLTS";
    sNew.aTypes = {3};
    sNew.aCounts = {2};
    const Bytes aFile =
        ev_layers::UpdateBody({{4, "NACS", "NORTH AMERICAN"}}, {{1, "VOLTA"}}, {{1518, 8, {sNew}}});
    rfd_test::FileSet sSet = rfd_test::FileSet::sMake(EV1_RFD_CLIENT_INDEX, 0, 0, aFile, {32});
    sSet.un32BlkCarousel = kBlockCarousel;
    sSet.vName = ds_kit::Text5Codes("U005006");
    std::vector<Bytes> aMessages;
    const auto vMetadata = sSet.vMetadata();
    aMessages.emplace_back(vMetadata.begin(), vMetadata.end());
    for (uint32_t i = 0; i < sSet.vFragments[0].sCode.un32K(); ++i)
    {
        const auto vBlock = sSet.vSource(0, i);
        aMessages.emplace_back(vBlock.begin(), vBlock.end());
    }
    const std::string sOther = EvDir() + "/evcharging_ref.b.db";
    const auto bApplied = [&]
    {
        if (!std::filesystem::exists(sOther))
        {
            return false;
        }
        SQL_OBJECT hSql =
            SQL_hOpen(sOther.c_str(), SQL_OPEN_READ_ONLY | SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
        const int32_t n32Version = EV_DB_n32RefVersion(hSql);
        SQL_vClose(hSql);
        return n32Version == 6;
    };
    // The broadcast repeats the carousel until the file is in.
    bool bDone = false;
    for (int iRound = 0; iRound < kLongWaitMs / 500 && !bDone; ++iRound)
    {
        for (const Bytes& rMessage : aMessages)
        {
            ASSERT_TRUE(m_oDsm->payload(EV1_DSI_LOGOS, true, rMessage));
        }
        bDone = kernel_test::bWaitFor(bApplied, 500);
    }
    ASSERT_TRUE(bDone);
    SQL_OBJECT hSql = SQL_hOpen(sOther.c_str(), SQL_OPEN_READ_ONLY, nullptr);
    EXPECT_EQ(
        QueryRows(hSql,
                  "select brand, name, chargeTypes, chargeNums from Stations1518 where StationID = 30;"),
        (TextRows{{"VOLTA", "HARBOR VOLTS", "x'03'", "x'02'"}}));
    EXPECT_EQ(QueryRows(hSql, "select * from Text where code = 4;"),
              (TextRows{{"4", "NACS", "NORTH AMERICAN"}}));
    SQL_vClose(hSql);
    ASSERT_TRUE(kernel_test::bWaitFor(
        [&]
        {
            SQL_OBJECT hRfd = SQL_hOpen((m_oDir.path("data") + "/rfd/rfdint.db").c_str(),
                                        SQL_OPEN_READ_ONLY | SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
            const bool bClear = hRfd != nullptr && QueryRows(hRfd, "select * from Progress;").empty();
            SQL_vClose(hRfd);
            return bClear;
        }))
        << "no Progress row is left";

    // The next start uses the new copy.
    ASSERT_NO_FATAL_FAILURE(vStop());
    RFDINT_vSetPollPeriod(0);
    ASSERT_NO_FATAL_FAILURE(vStartEv());
    EXPECT_EQ(EV_DB.un8RefVersion(hDb()), 6);
}

} // namespace
