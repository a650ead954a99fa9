// The fuel service on its whole path: started through its own entry on a running library, its
// products enabled and announced by DSI status indications, its price and text carousels
// injected at the payload demultiplexer on its DSI, and a reference update sent as file-delivery
// carousel units through the library's own file-delivery interface into the spare copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "data/rfd/rfd_records.h"
#include "data/sql.h"
#include "dataservices/fuel/fuel_grid.h"
#include "dataservices/fuel_layers.h"
#include "dataservices/rfdint/rfdint.h"
#include "dataservices/support/dsm_injector.h"
#include "dataservices/support/environment.h"
#include "dataservices/support/query_rows.h"

namespace
{

using ds_kit::Bytes;
using ds_kit::QueryRows;
using ds_kit::TextRows;
using fuel_layers::Unit;

constexpr uint8_t kDiscovery = 1;  // the module's hardware-description value
constexpr uint16_t kDmi = 77;      // the DMI the module announces for the fuel DSI
constexpr uint32_t kDsiReady = 0;  // DSI status: READY
constexpr uint32_t kProductOn = 2; // the fuel products' state while their DSI is ready
constexpr uint16_t kStream = 7;    // SDTP stream of a unit sent as frames
constexpr size_t kFrameBody = 6;   // SDTP body bytes per frame: the unit spans frames
constexpr int kRounds = 40;        // carousel repetitions before giving up
constexpr int kRoundWaitMs = 500;  // how long one repetition waits for the update's end
constexpr int kUpdateVersion = 4;  // the update's target version ("U0304")

// The service states the application's callback saw.
std::mutex gsStatesMutex;
std::vector<uint32_t> gaStates;

void vApplication(KRA_OBJECT hObject, uint32_t, void*)
{
    std::lock_guard<std::mutex> sGuard(gsStatesMutex);
    gaStates.push_back(DATA_eServiceState(hObject));
}

std::vector<uint32_t> aStates()
{
    std::lock_guard<std::mutex> sGuard(gsStatesMutex);
    return gaStates;
}

class FuelPath : public fuel_layers::FuelLayers
{
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(FuelLayers::SetUp());
        {
            std::lock_guard<std::mutex> sGuard(gsStatesMutex);
            gaStates.clear();
        }
        // The file-delivery client polls and its receiver waits briefly, so an update ends soon.
        RFDINT_vSetPollPeriod(10);
        RFDR_SetWaits(5, 5, 60000);
        m_oSrh.emplace(kDiscovery);
        ASSERT_TRUE(m_oSrh->registered());
        m_oDsm.emplace(ds_kit::DsmInjector::JoinRunning{});
        ASSERT_TRUE(m_oDsm->started());
        ASSERT_TRUE(m_oDsm->attach());
    }
    void TearDown() override
    {
        FuelLayers::TearDown();
        m_oDsm.reset();
        m_oSrh.reset();
        RFDINT_vSetPollPeriod(0);
        RFDR_SetWaits(RFDR_MESSAGE_WAIT_MS, RFDR_IDLE_WAIT_MS, RFDR_INIT_WAIT_MS);
    }

    // The product's state, or UINT32_MAX when it cannot be read.
    uint32_t un32Product(uint32_t un32Id)
    {
        uint32_t un32Mask = 0;
        uint32_t un32State = UINT32_MAX;
        return DATA_eProductState(m_hService, un32Id, &un32Mask, &un32State) == KRA_RETURN_CODE_SUCCESS
                   ? un32State
                   : UINT32_MAX;
    }

    // Starts "FuelService" through the manager's entry 23 (without a DSI of its own it is READY
    // once started on the attached link, and opens its layers), enables both products and
    // announces their DSI as ready, as the module would.
    void vStartFuel()
    {
        m_hService = FUEL_MGR.hStartFuel("srh:", 0, 0x7, vApplication, nullptr, nullptr);
        ASSERT_NE(m_hService, nullptr);
        fuel_test::TheWorld().hService = m_hService;
        ASSERT_EQ(DATA_eEnableProduct(m_hService, FUEL1_PRODUCT_PRICES, 0), KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(DATA_eEnableProduct(m_hService, FUEL1_PRODUCT_REFERENCE, 0), KRA_RETURN_CODE_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(vBarrier());
        ASSERT_TRUE(m_oDsm->monitored(m_hService));
        ASSERT_TRUE(m_oDsm->status(FUEL1_DSI, kDsiReady, {kDmi}));
        ASSERT_TRUE(kernel_test::bWaitFor(
            [&]
            {
                return un32Product(FUEL1_PRODUCT_PRICES) == kProductOn &&
                       un32Product(FUEL1_PRODUCT_REFERENCE) == kProductOn;
            }))
            << "prices " << un32Product(FUEL1_PRODUCT_PRICES) << ", reference "
            << un32Product(FUEL1_PRODUCT_REFERENCE);
        EXPECT_EQ(DATA_eServiceState(m_hService), DATA_STATE_READY);
        ASSERT_NE(hProtocol(), nullptr);
        // The products come up without an error on the way.
        ASSERT_NO_FATAL_FAILURE(vBarrier());
        const std::vector<uint32_t> aSeen = aStates();
        EXPECT_NE(std::find(aSeen.begin(), aSeen.end(), DATA_STATE_READY), aSeen.end());
        EXPECT_EQ(std::count(aSeen.begin(), aSeen.end(), DATA_STATE_ERROR), 0);
        EXPECT_EQ(DATA_eServiceState(m_hService), DATA_STATE_READY);
    }

    // The price text version the database holds is the one given.
    bool bTextVersion(uint8_t un8Version)
    {
        bool bEqual = false;
        FUEL_DB_OBJECT hDatabase = hDb();
        fuel_test::OnDsm([&] { bEqual = FUEL_DB.bVersionEqual(hDatabase, un8Version) == TRUE; });
        return bEqual;
    }

    std::string RfdDb() { return m_oDir.path("data") + "/rfd/rfdint.db"; }
    TextRows aRfd(const std::string& sSql) { return ds_kit::QueryFile(RfdDb(), sSql); }
    std::string OtherPath() { return FuelDir() + "/fuel_ref.b.db"; }
    TextRows aOther(const std::string& sSql) { return ds_kit::QueryFile(OtherPath(), sSql); }

    std::optional<ds_kit::FakeSrh> m_oSrh;
    std::optional<ds_kit::DsmInjector> m_oDsm;
};

TEST_F(FuelPath, CarouselsAtTheDemultiplexerReachTheListAndSurviveARestart)
{
    ASSERT_NO_FATAL_FAILURE(vBuildRef());
    ASSERT_NO_FATAL_FAILURE(vStartFuel());
    DSRL_OBJECT hNear = hList({hAround(10)});
    ASSERT_NO_FATAL_FAILURE(vRefresh());
    ASSERT_EQ(aKeys(hNear).size(), 2U);

    // The manager writes the DSI in front; the unit itself carries only its CRC.
    ASSERT_TRUE(
        m_oDsm->payload(FUEL1_DSI, true, ds_kit::WithCrc(fuel_layers::TextBody(9, {{2, "Premium"}}))));
    ASSERT_TRUE(kernel_test::bWaitFor([&] { return bTextVersion(9); }));
    // Station B: absolute id 2, (v + base) x multiplier = (17 + 300) x 10, a day old; the unit
    // comes as SDTP frames the demultiplexer joins.
    const Bytes aPrices = ds_kit::WithCrc(
        fuel_layers::PriceBody(9, fuel_layers::kRegion, 10, {{2, 0, 300, 6}}, {{0, 2, {{0, 1, 17}}}}));
    ASSERT_GT(aPrices.size(), kFrameBody);
    ASSERT_TRUE(m_oDsm->frames(FUEL1_DSI, kStream, aPrices, kFrameBody));
    const uint32_t un32KeyB = fuel_test::Key(fuel_layers::kRegion, fuel_layers::kStationB);
    ASSERT_TRUE(kernel_test::bWaitFor(
        [&]
        {
            FUEL_STATION_OBJECT hB = hEntry(hNear, un32KeyB);
            return hB != nullptr && Price(hB, 2) == std::make_pair(3170U, true);
        }));
    // A unit for another DSI never reaches the service.
    ASSERT_TRUE(m_oDsm->payload(FUEL1_DSI + 1, true,
                                ds_kit::WithCrc(fuel_layers::PriceBody(
                                    9, fuel_layers::kRegion, 10, {{2, 0, 300, 6}}, {{0, 2, {{0, 1, 50}}}}))));
    ASSERT_NO_FATAL_FAILURE(vBarrier());
    EXPECT_EQ(Price(hEntry(hNear, un32KeyB), 2), std::make_pair(3170U, true));

    // The list goes and stores what it showed; a new start on the same directory shows it at once.
    ASSERT_NO_FATAL_FAILURE(vStop());
    SQL_OBJECT hPrices = SQL_hOpen((FuelDir() + "/fuel.db").c_str(), SQL_OPEN_READ_ONLY, nullptr);
    EXPECT_EQ(QueryRows(hPrices,
                        "select regionID, StationID, numPrices, length(priceList) from Prices order by "
                        "StationID;"),
              (TextRows{{"1518", "1", "0", "0"}, {"1518", "2", "1", "24"}}));
    SQL_vClose(hPrices);
    ASSERT_NO_FATAL_FAILURE(vStartFuel());
    EXPECT_TRUE(bTextVersion(9));
    DSRL_OBJECT hAgain = hList({hAround(10)});
    FUEL_STATION_OBJECT hStored = hEntry(hAgain, un32KeyB);
    ASSERT_NE(hStored, nullptr);
    EXPECT_EQ(Price(hStored, 2), std::make_pair(3170U, true));
    EXPECT_EQ(hEntry(hAgain, fuel_test::Key(fuel_layers::kRegion, fuel_layers::kStationA)), nullptr)
        << "a station without stored prices waits for the refresh";
}

TEST_F(FuelPath, AnUpdateSentAsCarouselUnitsBecomesTheOtherCopy)
{
    ASSERT_NO_FATAL_FAILURE(vBuildRef());
    ASSERT_NO_FATAL_FAILURE(vStartFuel());
    // The reference product made the service's file-delivery client.
    ASSERT_TRUE(kernel_test::bWaitFor(
        [&] {
            return aRfd("select * from Clients;") == TextRows{{"0", "0", "0"}};
        }));

    fuel_layers::Record sPhone = fuel_layers::Rec(2, fuel_layers::kStationA, 0);
    sPhone.un64Phone = 2125550100;
    const Bytes aFile =
        fuel_layers::UpdateFileBytes({{1, "Mobil"}}, {{1518, {sPhone, fuel_layers::Insert(10, "Pier Mobil")}},
                                                      {1519, {fuel_layers::Insert(10, "Hill Mobil")}}});
    ds_kit::Carousel sCarousel;
    sCarousel.sName = "U0304"; // from the copy's version 3 to 4
    sCarousel.aFiles = {{1, 32, aFile}};
    const std::vector<Bytes> aMessages = ds_kit::CarouselMessages(sCarousel);
    ASSERT_GT(aMessages.size(), 2U) << "metadata and more than one block";

    // The broadcast repeats the carousel; blocks that come before the metadata are refused, so
    // it is sent again until the update has ended.
    const TextRows aDone = {{"0", "0", std::to_string(kUpdateVersion)}};
    bool bDone = false;
    for (int iRound = 0; iRound < kRounds && !bDone; ++iRound)
    {
        for (const Bytes& rMessage : aMessages)
        {
            ASSERT_TRUE(m_oDsm->payload(FUEL1_DSI, true, rMessage));
        }
        // The hand-over records the target version; the update's end removes the Progress row.
        bDone = kernel_test::bWaitFor(
            [&]
            {
                return aRfd("select * from Clients;") == aDone &&
                       aRfd("select count(*) from Progress;") == TextRows{{"0"}};
            },
            kRoundWaitMs);
    }
    ASSERT_TRUE(bDone) << ::testing::PrintToString(aRfd("select * from Clients;"));
    EXPECT_EQ(aRfd("select count(*) from Progress;"), (TextRows{{"0"}}));

    EXPECT_EQ(aOther("select version from Version where type = 2;"),
              (TextRows{{std::to_string(kUpdateVersion)}}));
    EXPECT_EQ(aOther("select ID from Regions order by ID;"), (TextRows{{"1518"}, {"1519"}}));
    EXPECT_EQ(aOther("select StationID, brand, name, phone from Stations1518 order by StationID;"),
              (TextRows{{"1", "Exxon", "Harbor Exxon", "2125550100"},
                        {"2", "Shell", "O'Neil's Shell", "0"},
                        {"3", "Sunoco", "No Position", "9145550103"},
                        {"10", "Mobil", "Pier Mobil", "5185550123"}}));
    int32_t n32Lat = 0;
    int32_t n32Lon = 0;
    FUEL_GRID_vPosition(1519, 1 * 1024 + 3 * 64 + 0x25, 2 * 1024 + 4 * 64 + 0x02, &n32Lat, &n32Lon);
    EXPECT_EQ(aOther("select * from Stations1519;"),
              (TextRows{{"10", "Mobil", "Hill Mobil", "", "Albany", "32", "02134", "5185550123",
                         std::to_string(n32Lat), std::to_string(n32Lon), "3"}}));
    // The copy in use is untouched.
    SQL_OBJECT hInUse = SQL_hOpen((FuelDir() + "/fuel_ref.db").c_str(), SQL_OPEN_READ_ONLY, nullptr);
    EXPECT_EQ(QueryRows(hInUse, "select version from Version where type = 2;"),
              (TextRows{{std::to_string(fuel_layers::kRefVersion)}}));
    SQL_vClose(hInUse);
}

} // namespace
