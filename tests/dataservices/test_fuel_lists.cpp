// The fuel result lists and the station cache on the started library: device lists that cache an
// enlarged area, stations shared by lists, favourites filled from stored prices, price units that
// reach entries only for the lists' exact areas, the refusals of a create, and the moves of a
// list's area.
#include <algorithm>

#include "fuel_world.h"

#include "core/kra_object.h"
#include "core/location.h"

namespace fuel_test
{
namespace
{

class FuelLists : public FuelService
{
  protected:
    void vRows(std::vector<Row> aRows)
    {
        std::lock_guard<std::mutex> sGuard(TheWorld().sMutex);
        TheWorld().aRows = std::move(aRows);
    }

    // A list following the receiver with the radius (the receiver placed first).
    DSRL_OBJECT hDeviceList(int32_t n32Radius)
    {
        vMoveReceiver(0);
        DISTANCE_OBJECT hRadius = DISTANCE_hCreate(n32Radius, DISTANCE_UNIT_TYPE_MILES);
        DSRL_OBJECT hNew = DSRL.hCreateForDeviceLocation(m_hService, hRadius, 10, nullptr, nullptr, nullptr,
                                                         nullptr, nullptr, nullptr);
        DISTANCE_vDestroy(hRadius);
        EXPECT_NE(hNew, nullptr);
        m_ahLists.push_back(hNew);
        EXPECT_TRUE(bState(hNew, DSRL_STATE_READY));
        return hNew;
    }

    // The cached stations (one per station, however many lists hold it).
    size_t tCached()
    {
        size_t tStations = 0;
        OnDsm(
            [&]
            {
                FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(m_hService);
                FUEL_STATION_OBJECT hLast = nullptr;
                void* pvData = nullptr;
                for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psMgr->hStationList, &pvData);
                     hEntry != nullptr; hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
                {
                    FUEL_STATION_OBJECT hStation = static_cast<FUEL_STATION_ENTRY_STRUCT*>(pvData)->hStation;
                    tStations += hStation != hLast ? 1 : 0;
                    hLast = hStation;
                }
            });
        return tStations;
    }

    bool bKeys(DSRL_OBJECT hList, const std::vector<uint32_t>& aExpected)
    {
        return kernel_test::bWaitFor([&] { return aKeys(hList) == aExpected; });
    }

    // The statuses the application's iterate reports, in list order.
    static std::vector<DSRL_ENTRY_STATUS_ENUM> aStatuses(DSRL_OBJECT hList)
    {
        std::vector<DSRL_ENTRY_STATUS_ENUM> aSeen;
        (void)DSRL.eIterate(
            hList,
            [](DSRL_OBJECT, uint32_t, DSRL_ENTRY_STATUS_ENUM eStatus, DE_OBJECT, void* pvSeen) -> BOOLEAN
            {
                static_cast<std::vector<DSRL_ENTRY_STATUS_ENUM>*>(pvSeen)->push_back(eStatus);
                return TRUE;
            },
            &aSeen);
        return aSeen;
    }
};

TEST_F(FuelLists, ADeviceListCachesTheEnlargedAreaAndMovesWithoutAQuery)
{
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    vRows({{kRegion, 1, kLat + 2 * kMileDegrees, kLon, "near"},
           {kRegion, 2, kLat + 20 * kMileDegrees, kLon, "twenty"},
           {kRegion, 3, kLat + 50 * kMileDegrees, kLon, "far"}});
    DSRL_OBJECT hNear = hDeviceList(5);
    ASSERT_NO_FATAL_FAILURE(vRefresh());
    EXPECT_EQ(TheWorld().tStationQueries(), 1u);
    // Stations up to 37 miles are cached; only those within 5 miles are entries.
    EXPECT_EQ(aKeys(hNear), (std::vector<uint32_t>{Key(kRegion, 1)}));
    EXPECT_EQ(tCached(), 2u);

    // 16 miles north the 5-mile circle still lies in the 37 miles searched: no query, and the
    // cached station 20 miles out becomes the entry.
    ASSERT_NO_FATAL_FAILURE(vMoveReceiver(16));
    EXPECT_TRUE(bKeys(hNear, {Key(kRegion, 2)}));
    ASSERT_NO_FATAL_FAILURE(vRefresh());
    EXPECT_EQ(TheWorld().tStationQueries(), 1u);
    EXPECT_EQ(tCached(), 2u);
}

TEST_F(FuelLists, MovingTheAreaKeepsOrRebuildsTheSearchArea)
{
    // Each case ends with the entries expected; the old locations are freed exactly once (ASan).
    struct Case
    {
        const char* pacWhat;
        int32_t n32Radius;    // of the device list
        double dMove;         // miles north, or 0 for none
        int32_t n32NewRadius; // a radius change, or 0 for none
        size_t tQueries;      // station queries after the change and a refresh
        std::vector<uint32_t> aKeys;
    };
    const Case aCases[] = {
        {"inside the enlarged copy", 5, 16, 0, 1, {Key(kRegion, 2)}},
        {"out of the enlarged copy", 5, 60, 0, 2, {Key(kRegion, 3)}},
        {"a large area moved: it was its own search area", 40, 10, 0, 2, {Key(kRegion, 1), Key(kRegion, 2)}},
        {"a large area shrunk inside itself", 40, 0, 38, 1, {Key(kRegion, 1), Key(kRegion, 2)}},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pacWhat);
        ASSERT_NO_FATAL_FAILURE(vStartReady());
        vRows({{kRegion, 1, kLat + 2 * kMileDegrees, kLon, "near"},
               {kRegion, 2, kLat + 20 * kMileDegrees, kLon, "twenty"},
               {kRegion, 3, kLat + 60 * kMileDegrees, kLon, "sixty"}});
        {
            std::lock_guard<std::mutex> sGuard(TheWorld().sMutex);
            TheWorld().aStationQueries.clear();
        }
        DSRL_OBJECT hFollow = hDeviceList(c.n32Radius);
        ASSERT_NO_FATAL_FAILURE(vRefresh());
        ASSERT_EQ(TheWorld().tStationQueries(), 1u);
        if (c.dMove != 0)
        {
            ASSERT_NO_FATAL_FAILURE(vMoveReceiver(c.dMove));
        }
        if (c.n32NewRadius != 0)
        {
            DISTANCE_OBJECT hRadius = DISTANCE_hCreate(c.n32NewRadius, DISTANCE_UNIT_TYPE_MILES);
            EXPECT_EQ(DSRL.eUpdateDeviceLocation(hFollow, hRadius), KRA_RETURN_CODE_SUCCESS);
            DISTANCE_vDestroy(hRadius);
        }
        if (c.tQueries > 1)
        {
            // The rebuilt area is loaded by the refresh timer.
            ASSERT_TRUE(kernel_test::bWaitFor(
                [&]
                {
                    FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(m_hService);
                    FUEL_TARGET_STRUCT* psArea =
                        static_cast<FUEL_TARGET_STRUCT*>(DSRL_hImplementationArea(hFollow));
                    return psMgr != nullptr && psArea->bNeedsRefresh != 0;
                }));
            ASSERT_NO_FATAL_FAILURE(vRefresh());
        }
        EXPECT_TRUE(bKeys(hFollow, c.aKeys));
        EXPECT_EQ(TheWorld().tStationQueries(), c.tQueries);
        ASSERT_NO_FATAL_FAILURE(TearDown());
        m_ahLists.clear();
        ASSERT_NO_FATAL_FAILURE(SetUp());
    }
}

TEST_F(FuelLists, TwoListsShareAStationAndTheDestroyedOneStoresItsPrices)
{
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    vRows({{kRegion, 1, kLat, kLon, "shared"}});
    DSRL_OBJECT hFirst = hList({hCircle(0, 5)});
    DSRL_OBJECT hSecond = hList({hCircle(1, 5)});
    ASSERT_NO_FATAL_FAILURE(vRefresh());
    FUEL_STATION_OBJECT hStation = hEntry(hFirst, Key(kRegion, 1));
    ASSERT_NE(hStation, nullptr);
    EXPECT_EQ(hEntry(hSecond, Key(kRegion, 1)), hStation);
    EXPECT_EQ(tCached(), 1u);

    ASSERT_TRUE(bPriceUnit(kRegion, 5, {{1, {Price(0, 259, 0)}}}));
    EXPECT_EQ(FUEL_STATION.un8NumPrices(hStation), 1);

    DSRL.vDestroy(hFirst);
    ASSERT_TRUE(kernel_test::bWaitFor([hFirst] { return KRAO_bValid(hFirst) != TRUE; }));
    {
        std::lock_guard<std::mutex> sGuard(TheWorld().sMutex);
        ASSERT_EQ(TheWorld().aStoredKeys, (std::vector<uint32_t>{Key(kRegion, 1)}));
        ASSERT_EQ(TheWorld().aStoredPrices[0].size(), 1u);
        EXPECT_EQ(TheWorld().aStoredPrices[0][0].un32Price, 259u);
        EXPECT_EQ(TheWorld().aStoredPrices[0][0].un32Time, ds_kit::kTestTime);
    }
    // The other list keeps the same station.
    EXPECT_EQ(hEntry(hSecond, Key(kRegion, 1)), hStation);
    EXPECT_EQ(tCached(), 1u);
}

TEST_F(FuelLists, AFavouriteAppearsAtOnceFromStoredPricesElseAfterTheRefresh)
{
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    vRows({{kRegion, 4, kLat, kLon, "stored"}, {kRegion, 5, kLat, kLon, "unstored"}});
    TheWorld().aStored.push_back({kRegion, 4, kLat, kLon, {Price(1, 310, ds_kit::kTestTime - 60)}});
    DSRL_OBJECT hFavorites = DSRL.hCreateFavorites(m_hService, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hFavorites, nullptr);
    m_ahLists.push_back(hFavorites);
    ASSERT_TRUE(bState(hFavorites, DSRL_STATE_READY));

    DSRL_TARGET_OBJECT ahTargets[] = {hStationTarget(kRegion, 4), hStationTarget(kRegion, 5)};
    ASSERT_EQ(DSRL.eModifyTargets(hFavorites, DSRL_MODIFY_ADD, ahTargets, 2), KRA_RETURN_CODE_SUCCESS);
    LOCATION_vDestroy(static_cast<LOCATION_OBJECT>(ahTargets[0]));
    LOCATION_vDestroy(static_cast<LOCATION_OBJECT>(ahTargets[1]));
    // Station 4 from the price database, before any refresh.
    ASSERT_TRUE(bKeys(hFavorites, {Key(kRegion, 4)}));
    FUEL_STATION_OBJECT hStored = hEntry(hFavorites, Key(kRegion, 4));
    FUEL_PRICE_INFO_STRUCT sInfo = {};
    ASSERT_EQ(FUEL_STATION.ePrice(hStored, 0, &sInfo), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sInfo.un32Price, 310u);
    EXPECT_EQ(TheWorld().tStationQueries(), 0u);
    // Station 5 comes with the refresh, by its id.
    ASSERT_NO_FATAL_FAILURE(vRefresh());
    EXPECT_TRUE(bKeys(hFavorites, {Key(kRegion, 4), Key(kRegion, 5)}));
    {
        std::lock_guard<std::mutex> sGuard(TheWorld().sMutex);
        const auto& rQueries = TheWorld().aStationQueries;
        EXPECT_NE(std::find(rQueries.begin(), rQueries.end(), std::make_pair(kRegion, 5u)), rQueries.end());
    }
    // Removing one favourite drops its station.
    DSRL_TARGET_OBJECT hGone = hStationTarget(kRegion, 4);
    ASSERT_EQ(DSRL.eModifyTargets(hFavorites, DSRL_MODIFY_REMOVE, &hGone, 1), KRA_RETURN_CODE_SUCCESS);
    LOCATION_vDestroy(static_cast<LOCATION_OBJECT>(hGone));
    EXPECT_TRUE(bKeys(hFavorites, {Key(kRegion, 5)}));
    EXPECT_TRUE(kernel_test::bWaitFor([&] { return tCached() == 1; }));
}

TEST_F(FuelLists, FavouritesComeBackAfterARestart)
{
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    DSRL_OBJECT hFavorites = DSRL.hCreateFavorites(m_hService, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hFavorites, nullptr);
    m_ahLists.push_back(hFavorites);
    ASSERT_TRUE(bState(hFavorites, DSRL_STATE_READY));
    DSRL_TARGET_OBJECT ahTargets[] = {hStationTarget(kRegion, 6), hStationTarget(kRegion, 7)};
    ASSERT_EQ(DSRL.eModifyTargets(hFavorites, DSRL_MODIFY_ADD, ahTargets, 2), KRA_RETURN_CODE_SUCCESS);
    LOCATION_vDestroy(static_cast<LOCATION_OBJECT>(ahTargets[0]));
    LOCATION_vDestroy(static_cast<LOCATION_OBJECT>(ahTargets[1]));
    ASSERT_NO_FATAL_FAILURE(vBarrier());

    // The library stops and starts again on the same directory.
    ASSERT_NO_FATAL_FAILURE(TearDown());
    m_ahLists.clear();
    ASSERT_NO_FATAL_FAILURE(SetUp());
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    TheWorld().aStored.push_back({kRegion, 7, kLat, kLon, {Price(1, 288, ds_kit::kTestTime - 60)}});
    hFavorites = DSRL.hCreateFavorites(m_hService, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hFavorites, nullptr);
    m_ahLists.push_back(hFavorites);
    ASSERT_TRUE(bState(hFavorites, DSRL_STATE_READY));
    EXPECT_TRUE(bKeys(hFavorites, {Key(kRegion, 7)}));
    {
        std::lock_guard<std::mutex> sGuard(TheWorld().sMutex);
        const auto& rQueries = TheWorld().aPriceQueries;
        EXPECT_NE(std::find(rQueries.begin(), rQueries.end(), std::make_pair(kRegion, 6)), rQueries.end());
    }
}

TEST_F(FuelLists, TheDefaultSortPutsTheLowestAvailablePriceFirst)
{
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    vRows({{kRegion, 3, kLat, kLon, "no price"}});
    TheWorld().aStored = {
        {kRegion, 1, kLat, kLon, {Price(0, 300, ds_kit::kTestTime - 60)}},
        {kRegion, 2, kLat, kLon, {Price(0, 250, ds_kit::kTestTime - 60), Price(1, 100, 0, true)}}};
    DSRL_OBJECT hArea = hList({hCircle(0, 5)});
    EXPECT_EQ(aKeys(hArea), (std::vector<uint32_t>{Key(kRegion, 2), Key(kRegion, 1)}));
    ASSERT_NO_FATAL_FAILURE(vRefresh());
    EXPECT_EQ(aKeys(hArea), (std::vector<uint32_t>{Key(kRegion, 2), Key(kRegion, 1), Key(kRegion, 3)}));
    // A cheaper price over the air moves its station to the front.
    ASSERT_TRUE(bPriceUnit(kRegion, 31, {{1, {Price(0, 200, 0)}}}));
    EXPECT_EQ(aKeys(hArea), (std::vector<uint32_t>{Key(kRegion, 1), Key(kRegion, 2), Key(kRegion, 3)}));
}

TEST_F(FuelLists, ACreateThatCannotBeSetUpOrLoadedLeavesNoArea)
{
    struct Case
    {
        const char* pacWhat;
        bool bTwoAreas; // two area targets (else one, with a failing price query)
        DSRL_STATE_ENUM eState;
        bool bListFreed;
    };
    const Case aCases[] = {
        {"two areas", true, DSRL_STATE_CREATED, false},
        {"the stored prices cannot be read", false, DSRL_STATE_ERROR, true},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pacWhat);
        ASSERT_NO_FATAL_FAILURE(vStartReady());
        vRows({{kRegion, 1, kLat, kLon, "here"}});
        TheWorld().bPriceQueryFails = !c.bTwoAreas;
        std::vector<LOCATION_OBJECT> ahTargets = {hCircle(0, 5)};
        if (c.bTwoAreas)
        {
            ahTargets.push_back(hCircle(10, 5));
        }
        std::vector<DSRL_TARGET_OBJECT> ahAny(ahTargets.begin(), ahTargets.end());
        DSRL_OBJECT hNew = DSRL.hCreate(m_hService, ahAny.data(), static_cast<uint32_t>(ahAny.size()), 10,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        for (LOCATION_OBJECT hTarget : ahTargets)
        {
            LOCATION_vDestroy(hTarget);
        }
        ASSERT_NE(hNew, nullptr);
        ASSERT_NO_FATAL_FAILURE(vBarrier());
        if (c.bListFreed)
        {
            // The failed load tears the area down with its list.
            EXPECT_TRUE(kernel_test::bWaitFor([hNew] { return KRAO_bValid(hNew) != TRUE; }));
        }
        else
        {
            m_ahLists.push_back(hNew);
            EXPECT_EQ(DSRL_eState(hNew), c.eState);
            ASSERT_NO_FATAL_FAILURE(vRefresh());
            EXPECT_TRUE(aKeys(hNew).empty());
            EXPECT_EQ(TheWorld().tStationQueries(), 0u);
        }
        EXPECT_EQ(tCached(), 0u);
        FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(m_hService);
        uint32_t un32Targets = 99;
        ASSERT_EQ(OSAL_eLinkedListItems(psMgr->hTargetList, &un32Targets), OSAL_SUCCESS);
        EXPECT_EQ(un32Targets, 0u);
        ASSERT_NO_FATAL_FAILURE(TearDown());
        m_ahLists.clear();
        ASSERT_NO_FATAL_FAILURE(SetUp());
    }
}

TEST_F(FuelLists, PriceUnitsReachEntriesOnlyForTheListsExactAreas)
{
    struct Case
    {
        const char* pacWhat;
        bool bSearchOnly;                  // the region lies only in the enlarged search area
        DSRL_ENTRY_STATUS_ENUM eAfterUnit; // the entry's status after the unit
    };
    const Case aCases[] = {
        {"an exact region", false, DSRL_ENTRY_STATUS_CHANGED},
        {"a search-only region", true, DSRL_ENTRY_STATUS_UNCHANGED},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pacWhat);
        ASSERT_NO_FATAL_FAILURE(vStartReady());
        {
            std::lock_guard<std::mutex> sGuard(TheWorld().sMutex);
            TheWorld().aRegions = {kRegion};
            TheWorld().aSearchRegions = {kRegion, kQuietRegion};
        }
        const int16_t n16Region = c.bSearchOnly ? kQuietRegion : kRegion;
        vRows({{n16Region, 1, kLat + kMileDegrees, kLon, "one mile"}});
        DSRL_OBJECT hFollow = hDeviceList(5);
        ASSERT_NO_FATAL_FAILURE(vRefresh());
        ASSERT_TRUE(bKeys(hFollow, {Key(n16Region, 1)}));
        ASSERT_TRUE(bState(hFollow, DSRL_STATE_READY));
        EXPECT_EQ(aStatuses(hFollow), (std::vector<DSRL_ENTRY_STATUS_ENUM>{DSRL_ENTRY_STATUS_NEW}));

        ASSERT_TRUE(bPriceUnit(n16Region, 11, {{1, {Price(0, 199, 1)}}}));
        FUEL_STATION_OBJECT hStation = hEntry(hFollow, Key(n16Region, 1));
        ASSERT_NE(hStation, nullptr);
        // The cached station has the price either way, one day old.
        FUEL_PRICE_INFO_STRUCT sInfo = {};
        ASSERT_EQ(FUEL_STATION.ePrice(hStation, 0, &sInfo), KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(sInfo.un32Price, 199u);
        EXPECT_EQ(sInfo.un32AgeOrTime, 1u);
        ASSERT_TRUE(bState(hFollow, DSRL_STATE_READY));
        EXPECT_EQ(aStatuses(hFollow), (std::vector<DSRL_ENTRY_STATUS_ENUM>{c.eAfterUnit}));
        ASSERT_NO_FATAL_FAILURE(TearDown());
        m_ahLists.clear();
        ASSERT_NO_FATAL_FAILURE(SetUp());
    }
}

TEST_F(FuelLists, AvailabilityOverTheAirReachesTheCachedStationAndItsEntry)
{
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    vRows({{kRegion, 1, kLat, kLon, "charger"}});
    DSRL_OBJECT hArea = hList({hCircle(0, 5)});
    ASSERT_NO_FATAL_FAILURE(vRefresh());
    ASSERT_TRUE(bKeys(hArea, {Key(kRegion, 1)}));
    ASSERT_TRUE(bState(hArea, DSRL_STATE_READY));
    EXPECT_EQ(aStatuses(hArea), (std::vector<DSRL_ENTRY_STATUS_ENUM>{DSRL_ENTRY_STATUS_NEW}));
    DATA_SERVICE_OBJECT hService = m_hService;
    FUEL_AVAILABILITY_RECORD_STRUCT asRecords[] = {{4, 40, nullptr, nullptr, {2, 1, 0}}};
    BOOLEAN bGoOn = FALSE;
    OnDsm(
        [&]
        {
            ASSERT_TRUE(FUEL_MGR.sServices.bSelectRegion(hService, kRegion, kVersion));
            ASSERT_TRUE(FUEL_MGR.sServices.bCheckPriceHash(hService, 41, kRegion, kVersion));
            bGoOn = FUEL_MGR.sServices.bUpdateStationAvailability(hService, 7000, 1, asRecords, 1);
            // A station that is not cached is passed over.
            EXPECT_TRUE(FUEL_MGR.sServices.bUpdateStationAvailability(hService, 7000, 99, asRecords, 1));
            FUEL_MGR.sServices.vEndRegion(hService);
            // Without a selected region there is nothing to update.
            EXPECT_FALSE(FUEL_MGR.sServices.bUpdateStationAvailability(hService, 7000, 1, asRecords, 1));
        });
    EXPECT_TRUE(bGoOn);
    FUEL_STATION_OBJECT hStation = hEntry(hArea, Key(kRegion, 1));
    ASSERT_NE(hStation, nullptr);
    FUEL_PRICE_INFO_STRUCT sInfo = {};
    ASSERT_EQ(FUEL_STATION.ePrice(hStation, 0, &sInfo), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sInfo.ePublicType, 40u);
    EXPECT_EQ(sInfo.un32Flags & (FUEL_PRICE_FLAG_AVAILABILITY | FUEL_PRICE_FLAG_PRESENT),
              FUEL_PRICE_FLAG_AVAILABILITY | FUEL_PRICE_FLAG_PRESENT);
    ASSERT_TRUE(bState(hArea, DSRL_STATE_READY));
    EXPECT_EQ(aStatuses(hArea), (std::vector<DSRL_ENTRY_STATUS_ENUM>{DSRL_ENTRY_STATUS_CHANGED}));
}

TEST_F(FuelLists, RegionCountsFallBackToZeroWhenTheListsGo)
{
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    DATA_SERVICE_OBJECT hService = m_hService;
    auto bSelected = [hService]
    {
        BOOLEAN bResult = FALSE;
        OnDsm([&] { bResult = FUEL_MGR.sServices.bSelectRegion(hService, kRegion, kVersion); });
        return bResult == TRUE;
    };
    EXPECT_FALSE(bSelected());
    // The region is touched by the search area and by the exact area of each list.
    DSRL_OBJECT hFirst = hDeviceList(5);
    DSRL_OBJECT hSecond = hList({hCircle(0, 5)});
    EXPECT_TRUE(bSelected());
    DSRL.vDestroy(hFirst);
    ASSERT_TRUE(kernel_test::bWaitFor([hFirst] { return KRAO_bValid(hFirst) != TRUE; }));
    EXPECT_TRUE(bSelected());
    DSRL.vDestroy(hSecond);
    ASSERT_TRUE(kernel_test::bWaitFor([hSecond] { return KRAO_bValid(hSecond) != TRUE; }));
    // No list wants the region any more: its price units are dropped again.
    EXPECT_FALSE(bSelected());
}

TEST_F(FuelLists, AStationQueryOfARegionLetsItsRecentUnitsInAgain)
{
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    vRows({{kRegion, 1, kLat, kLon, "here"}});
    DSRL_OBJECT hFirst = hList({hCircle(0, 5)});
    ASSERT_NO_FATAL_FAILURE(vRefresh());
    ASSERT_TRUE(bPriceUnit(kRegion, 21, {}));
    EXPECT_FALSE(bPriceUnit(kRegion, 21, {}));
    // A new list loads the region's stations: the unit is processed again for them.
    DSRL_OBJECT hSecond = hList({hCircle(1, 5)});
    ASSERT_NO_FATAL_FAILURE(vRefresh());
    EXPECT_EQ(TheWorld().tStationQueries(), 2u);
    EXPECT_TRUE(bPriceUnit(kRegion, 21, {}));
    EXPECT_TRUE(bKeys(hFirst, {Key(kRegion, 1)}));
    EXPECT_TRUE(bKeys(hSecond, {Key(kRegion, 1)}));
}

TEST_F(FuelLists, ChangesForFavouritesOnlyPutAnotherListIntoError)
{
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    DSRL_OBJECT hArea = hList({hStationTarget(kRegion, 1), hStationTarget(kRegion, 2)});
    ASSERT_TRUE(bState(hArea, DSRL_STATE_READY));
    DSRL_TARGET_OBJECT hTarget = hStationTarget(kRegion, 1);
    ASSERT_EQ(DSRL.eModifyTargets(hArea, DSRL_MODIFY_REMOVE, &hTarget, 1), KRA_RETURN_CODE_SUCCESS);
    LOCATION_vDestroy(static_cast<LOCATION_OBJECT>(hTarget));
    EXPECT_TRUE(bState(hArea, DSRL_STATE_ERROR));
}

TEST_F(FuelLists, AStationsAmenitiesReachTheProtocolsDecoder)
{
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    vRows({{kRegion, 1, kLat, kLon, "here"}});
    DSRL_OBJECT hHere = hList({hCircle(0, 5)});
    ASSERT_NO_FATAL_FAILURE(vRefresh());
    FUEL_STATION_OBJECT hStation = hEntry(hHere, Key(kRegion, 1));
    ASSERT_NE(hStation, nullptr);
    FUEL_AMENITY_STRUCT asAmenities[20] = {};
    EXPECT_EQ(FUEL_STATION.eAmenities(hStation, 11, asAmenities), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(FUEL_STATION.eAmenities(hStation, 12, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(m_oFake.log().count("protocol.eDecodeAmenities"), 0u);
    // The fuel decoder needs 20 and answers 10 to 12.
    m_oFake.log().answer("protocol.eDecodeAmenities", KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(FUEL_STATION.eAmenities(hStation, 12, asAmenities), KRA_RETURN_CODE_INVALID_INPUT);
    const auto aCalls = m_oFake.log().calls("protocol.eDecodeAmenities");
    ASSERT_EQ(aCalls.size(), 1u);
    EXPECT_EQ(aCalls[0].aValues[0], 12);
    // A favourite of the station is its location id.
    EXPECT_EQ(DE.eSetFavorite(hStation, TRUE), KRA_RETURN_CODE_SUCCESS);
}

} // namespace
} // namespace fuel_test
