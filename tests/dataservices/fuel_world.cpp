// The running fuel-style service of the manager's tests (see fuel_world.h).
#include "fuel_world.h"

#include <cstring>

#include "core/kra_object.h"
#include "core/kra_string.h"
#include "core/location.h"
#include "core/locid.h"
#include "data/dsm_service.h"

namespace fuel_test
{

namespace
{

// Plays the layers beneath the fuel manager from memory and drives the manager through a test
// fixture. SetUp copies the kit's protocol and database tables and replaces some entries with the
// functions here; hStart hands those tables to the manager, whose queries then read the World
// behind gpsWorld and feed rows back through Mgr(). Tests and manager callbacks share the World,
// so its vectors are copied or appended to under sMutex, and the manager is called only after that
// lock is released. The World lives from SetUp to TearDown, and its hService must be set by hStart
// before a query runs. Application events are kept apart, under their own mutex.
World* gpsWorld = nullptr;
const FUEL_MANAGER_SERVICES_STRUCT& Mgr()
{
    return FUEL_MGR.sServices;
}

std::mutex gsEventsMutex;
std::vector<AppEvent> gaEvents;

// Reads the service state inside the callback, so each recorded event is paired with the state
// seen at that moment and not with a later one.
void vApplication(KRA_OBJECT hObject, uint32_t un32Events, void*)
{
    std::lock_guard<std::mutex> sGuard(gsEventsMutex);
    gaEvents.push_back({un32Events, DATA_eServiceState(hObject)});
}

// The kit's own table, kept because m_sDb.hOpen is replaced by the hOpen below, which still has to
// forward to the original. SetUp sets it before a service can start.
const FUEL_DB_INTERFACE_STRUCT* gpsKitDb = nullptr;

// The reference database: its open knows the regions of the rows (and the quiet region).
FUEL_DB_OBJECT hOpen(DATA_SERVICE_OBJECT hService, KRA_OBJECT hManager, STRING_OBJECT hDirectory,
                     uint32_t* pun32Error)
{
    FUEL_DB_OBJECT hDb = gpsKitDb->hOpen(hService, hManager, hDirectory, pun32Error);
    // Regions are registered only on a successful open. The manager then knows kQuietRegion too,
    // which lets a test send prices for a region that is known but has no target.
    if (hDb != nullptr)
    {
        (void)Mgr().bAddRegion(hService, kRegion);
        (void)Mgr().bAddRegion(hService, kQuietRegion);
    }
    return hDb;
}

// Builds a full record from the few values a Row holds; fields not set here, such as hInfo, stay
// zero. The texts are new strings that the caller must release with vFreeRecordTexts once the
// record has been used.
FUEL_STATION_RECORD_STRUCT sRecordOf(const Row& rRow)
{
    FUEL_STATION_RECORD_STRUCT sRecord = {};
    sRecord.n16Region = rRow.n16Region;
    sRecord.un32StationId = rRow.un32Id;
    sRecord.hBrand = STRING_hCreate("Brand", 0);
    sRecord.hName = STRING_hCreate(rRow.sName.c_str(), 0);
    sRecord.hAddress = STRING_hCreate("1 Main St", 0);
    sRecord.hCity = STRING_hCreate("Town", 0);
    sRecord.n16State = 5;
    sRecord.hZip = STRING_hCreate("80202", 0);
    sRecord.un64Phone = 3035551234ULL;
    sRecord.un16LogoId = rRow.un16Logo;
    sRecord.n32Lat = Raw(rRow.dLat);
    sRecord.n32Lon = Raw(rRow.dLon);
    return sRecord;
}

// Destroys the texts but does not reset the handles, so the record must not be used after this
// call.
void vFreeRecordTexts(FUEL_STATION_RECORD_STRUCT& rRecord)
{
    for (STRING_OBJECT hText :
         {rRecord.hBrand, rRecord.hInfo, rRecord.hName, rRecord.hAddress, rRecord.hCity, rRecord.hZip})
    {
        STRING_vDestroy(hText);
    }
}

// The row callback of a station query, as a layer runs it.
void vStationRow(DATA_SERVICE_OBJECT hService, const Row& rRow, bool bOneStation)
{
    // Stays 0 for a one-station query, because the short-circuit below then skips bInTargetArea,
    // the only call that could change it. The value is passed on to bAddStation.
    uint8_t bOutside = 0;
    if (!bOneStation && Mgr().bInTargetArea(hService, Raw(rRow.dLat), Raw(rRow.dLon), &bOutside) != TRUE)
    {
        return;
    }
    // Preset to 1 so that hFindStation can clear it. A null station with bNew still set is the one
    // case that creates a station; null with bNew at 0 means the row is skipped.
    uint8_t bNew = 1;
    FUEL_STATION_OBJECT hStation = Mgr().hFindStation(hService, rRow.n16Region, rRow.un32Id, &bNew);
    bool bCreated = false;
    if (hStation == nullptr && bNew != 0)
    {
        FUEL_STATION_RECORD_STRUCT sRecord = sRecordOf(rRow);
        hStation = Mgr().hCreateStation(hService, &sRecord);
        // Released whether or not the creation succeeded, since the strings were made for this one
        // call.
        vFreeRecordTexts(sRecord);
        bCreated = hStation != nullptr;
    }
    // A refused station is destroyed only if this call created it. One that came from hFindStation
    // existed before and is left alone.
    if (hStation != nullptr && Mgr().bAddStation(hService, hStation, bOutside) != TRUE && bCreated)
    {
        FUEL_STATION_vDestroy(hStation);
    }
}

// Logs the query, then runs vStationRow for each matching row. With region 1518 and
// FUEL_STATION_ID_ALL, every row of 1518 goes through the area test; with region 1518 and id 7,
// only rows with that id match and the area test is skipped. The answer is TRUE even when no row
// matches.
BOOLEAN bQueryStations(FUEL_DB_OBJECT, LOCATION_OBJECT, int16_t n16Region, uint32_t un32StationId)
{
    World& rWorld = TheWorld();
    // Works on a copy so that sMutex is free during the callbacks into the manager. A test can
    // then change or inspect the World meanwhile, and no manager call is made with the mutex held.
    std::vector<Row> aRows;
    {
        std::lock_guard<std::mutex> sGuard(rWorld.sMutex);
        rWorld.aStationQueries.emplace_back(n16Region, un32StationId);
        aRows = rWorld.aRows;
    }
    for (const Row& rRow : aRows)
    {
        if (rRow.n16Region == n16Region &&
            (un32StationId == FUEL_STATION_ID_ALL || rRow.un32Id == un32StationId))
        {
            vStationRow(rWorld.hService, rRow, un32StationId != FUEL_STATION_ID_ALL);
        }
    }
    return TRUE;
}

// Takes -1 as a wildcard for the region, the station or both: (1518, -1) selects all stored prices
// of region 1518, while (-1, -1) selects everything. Each match passes the target test, is found
// or created as a station, gets its prices and is then offered to the manager.
BOOLEAN bQueryPrices(FUEL_DB_OBJECT, int16_t n16Region, int32_t n32StationId)
{
    World& rWorld = TheWorld();
    std::vector<Stored> aStored;
    {
        std::lock_guard<std::mutex> sGuard(rWorld.sMutex);
        // Logged before the failure switch is looked at, so a query that is made to fail still
        // counts in aPriceQueries.
        rWorld.aPriceQueries.emplace_back(n16Region, n32StationId);
        if (rWorld.bPriceQueryFails)
        {
            return FALSE;
        }
        aStored = rWorld.aStored;
    }
    DATA_SERVICE_OBJECT hService = rWorld.hService;
    for (Stored& rStored : aStored)
    {
        // The cast is reached only when n32StationId is not -1, so the wildcard is never compared
        // as the id 4294967295.
        if ((n16Region != -1 && rStored.n16Region != n16Region) ||
            (n32StationId != -1 && rStored.un32Id != static_cast<uint32_t>(n32StationId)))
        {
            continue;
        }
        // The key puts the region in the upper 16 bits and the id in the lower: 1518 (0x05EE) and
        // 7 give 0x05EE0007. Ids in the test data must fit 16 bits, or they would run into the
        // region part.
        if (Mgr().bInTargets(hService, Key(rStored.n16Region, rStored.un32Id), Raw(rStored.dLat),
                             Raw(rStored.dLon)) != TRUE)
        {
            continue;
        }
        // Same contract as in vStationRow: only a null station with bNew still set leads to a
        // creation.
        uint8_t bNew = 1;
        FUEL_STATION_OBJECT hStation = Mgr().hFindStation(hService, rStored.n16Region, rStored.un32Id, &bNew);
        bool bCreated = false;
        if (hStation == nullptr && bNew != 0)
        {
            FUEL_STATION_RECORD_STRUCT sRecord =
                sRecordOf(Row{rStored.n16Region, rStored.un32Id, rStored.dLat, rStored.dLon, "Stored"});
            hStation = Mgr().hCreateStation(hService, &sRecord);
            vFreeRecordTexts(sRecord);
            bCreated = hStation != nullptr;
        }
        if (hStation == nullptr)
        {
            continue;
        }
        // Points into the local copy aStored, which outlives the call. The loop variable is a
        // non-const reference because the list takes a mutable pointer.
        FUEL_PRICE_LIST_STRUCT sList = {static_cast<uint32_t>(rStored.aPrices.size()),
                                        rStored.aPrices.data()};
        (void)Mgr().bSetStationPrices(hService, hStation, &sList, kVersion);
        // Comes after the prices are set, so the manager is offered a station that already carries
        // them. As with station rows, only a station created in this pass is destroyed on refusal.
        if (Mgr().bAddStation(hService, hStation, 0) != TRUE && bCreated)
        {
            FUEL_STATION_vDestroy(hStation);
        }
    }
    return TRUE;
}

// Records what the manager wanted written. Key and prices are appended under one lock, so
// aStoredKeys[i] always belongs to aStoredPrices[i]; a station without prices adds an empty
// vector.
BOOLEAN bStorePrices(FUEL_DB_OBJECT, FUEL_STATION_OBJECT hStation)
{
    FUEL_STATION_RECORD_STRUCT sRecord = {};
    if (FUEL_STATION_bToRecord(hStation, &sRecord) != TRUE)
    {
        return FALSE;
    }
    World& rWorld = TheWorld();
    {
        std::lock_guard<std::mutex> sGuard(rWorld.sMutex);
        rWorld.aStoredKeys.push_back(Key(sRecord.n16Region, sRecord.un32StationId));
        rWorld.aStoredPrices.emplace_back(sRecord.psPrices, sRecord.psPrices + sRecord.un32NumPrices);
    }
    // Must follow the copy into aStoredPrices, because the price range is read from the record
    // that is released here.
    FUEL_STATION_vFreeRecord(&sRecord);
    return TRUE;
}

// Reports the configured regions one by one, choosing the search set when the context has
// bSearchOnly set. The first region the manager refuses ends the loop with FALSE; regions reported
// before it are not taken back.
BOOLEAN bRegionsOfInterest(FUEL_PROTOCOL_OBJECT, LOCATION_OBJECT, void* pvContext)
{
    World& rWorld = TheWorld();
    const auto* psContext = static_cast<const FUEL_ROI_CONTEXT_STRUCT*>(pvContext);
    std::vector<int16_t> aRegions;
    {
        std::lock_guard<std::mutex> sGuard(rWorld.sMutex);
        aRegions = psContext->bSearchOnly != 0 ? rWorld.aSearchRegions : rWorld.aRegions;
    }
    for (int16_t n16Region : aRegions)
    {
        if (Mgr().bAddRegionOfInterest(rWorld.hService, n16Region, pvContext) != TRUE)
        {
            return FALSE;
        }
    }
    return TRUE;
}

} // namespace

// Usable only between SetUp and TearDown, since the pointer is null outside that span.
World& TheWorld()
{
    return *gpsWorld;
}

FUEL_PRICE_RECORD_STRUCT Price(uint8_t un8Type, uint32_t un32Price, uint32_t un32Time, bool bUnavailable)
{
    FUEL_PRICE_RECORD_STRUCT sPrice = {};
    sPrice.un8FuelType = un8Type;
    sPrice.un32Price = un32Price;
    sPrice.un32Time = un32Time;
    sPrice.bUnavailable = bUnavailable ? 1 : 0;
    return sPrice;
}

// Each ASSERT leaves SetUp at the first failure, so later steps can rely on the earlier ones.
// TearDown still runs in that case and copes with a World and a service that were never made.
void FuelService::SetUp()
{
    ASSERT_TRUE(ds_kit::StartOsal());
    ASSERT_FALSE(m_oDir.path().empty());
    ASSERT_EQ(KRA_eInitialize(m_oDir.path("data").c_str(), nullptr, nullptr, nullptr),
              KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(ds_kit::SetClock());
    // The tests fire the refresh themselves (vRefresh), so a loaded machine never lets the timer
    // run it between a change and the check of what the list showed before it.
    FUEL_MGR_vSetRefreshDelay(kRefreshHeldSeconds);
    gpsWorld = new World();
    {
        std::lock_guard<std::mutex> sGuard(gsEventsMutex);
        // The vector is a global that outlives the fixture, so events of an earlier test must be
        // dropped here.
        gaEvents.clear();
    }
    gpsKitDb = m_oFake.database();
    // The tables are copied, not edited in place: entries that are not replaced below still reach
    // the kit's functions, and the kit's own tables stay as they were.
    m_sProtocol = *m_oFake.protocol();
    m_sProtocol.un32Dsi = 0x10000;
    m_sProtocol.bRegionsOfInterest = bRegionsOfInterest;
    m_sDb = *m_oFake.database();
    m_sDb.hOpen = hOpen;
    m_sDb.bQueryStations = bQueryStations;
    m_sDb.bQueryPrices = bQueryPrices;
    m_sDb.bStorePrices = bStorePrices;
    m_oFake.log().answer("protocol.hCreate", 0x5000);
    m_oFake.log().answer("db.hOpen", 0x6000);
}

// Undoes the set-up in reverse: lists, service, library, then the World, which must last until the
// library has stopped because the database functions read it. EXPECT is used instead of ASSERT so
// that a failed step does not skip the remaining clean-up.
void FuelService::TearDown()
{
    for (DSRL_OBJECT hList : m_ahLists)
    {
        // A test may have destroyed the list itself, so the handle is checked before use.
        // Destruction completes later than the call, hence the wait until the handle is invalid.
        if (KRAO_bValid(hList) == TRUE)
        {
            DSRL.vDestroy(hList);
            EXPECT_TRUE(kernel_test::bWaitFor([hList] { return KRAO_bValid(hList) != TRUE; }));
        }
    }
    if (m_hService != nullptr && DATA_bIsValidService(m_hService) == TRUE)
    {
        DATA_SERVICE_OBJECT hService = m_hService;
        (void)DATA_bRemoveService(hService);
        EXPECT_TRUE(kernel_test::bWaitFor([hService] { return DATA_bIsValidService(hService) != TRUE; }));
    }
    EXPECT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    delete gpsWorld;
    gpsWorld = nullptr;
    FUEL_MGR_vSetRefreshDelay(0);
}

// Can be called with changed tables, as it reads m_sProtocol and m_sDb at the time of the call.
// EXPECT is needed here because ASSERT works only in functions returning void.
DATA_SERVICE_OBJECT FuelService::hStart(uint32_t bSortByType, const DATA_SERVICE_OPTIONS_STRUCT* psOptions)
{
    DATA_REGISTRATION_STRUCT sRecord;
    EXPECT_NE(DATA_hInitRegistration(&sRecord), nullptr);
    sRecord.pacDeviceName = "srh:";
    sRecord.pacServiceName = FUEL_SERVICE_NAME;
    sRecord.tDsi = m_sProtocol.un32Dsi;
    DATA_SERVICE_OBJECT hService = FUEL_MGR_hStart(&sRecord, FUEL_MGR_DSRL_TYPE_FUEL, &m_sProtocol, &m_sDb,
                                                   bSortByType, 0x7, vApplication, nullptr, psOptions);
    // A refused start leaves m_hService and the World's handle untouched, so a test can try a
    // second start while the first service keeps running.
    if (hService != nullptr)
    {
        m_hService = hService;
        TheWorld().hService = hService;
    }
    return hService;
}

// Posts a synchronous event behind whatever is already queued for the manager, so its return shows
// that the earlier requests are done. The request's own fields are left as allocated; it serves
// only as a marker.
void FuelService::vBarrier()
{
    DATA_REQUEST_STRUCT* psRequest = nullptr;
    KRAE_EVENT_STRUCT* psEvent = DATA_hAllocateRequest(DATA_REQ_STOP_TIMER, DATA_hManager(m_hService),
                                                       KRAE_ALLOC_FLAG_SYNC, &psRequest);
    ASSERT_NE(psEvent, nullptr);
    ASSERT_TRUE(KRAE_bPostEvent(psEvent));
}

void FuelService::vStartReady(uint32_t bSortByType)
{
    ASSERT_NE(hStart(bSortByType), nullptr);
    // The start request is handled first; without a module link the service stays INITIAL, and
    // the READY a DSI status would bring is given here on the manager's lock.
    ASSERT_NO_FATAL_FAILURE(vBarrier());
    // Copied to a local because a lambda cannot capture a member by value under its own name; the
    // same pattern recurs in the other methods.
    DATA_SERVICE_OBJECT hService = m_hService;
    OnDsm([hService] { DATA_vNotifyState(DATA_hManager(hService), DATA_STATE_READY, DATA_ERROR_NONE); });
    ASSERT_EQ(DATA_eServiceState(m_hService), DATA_STATE_READY);
    ASSERT_NE(FUEL_MGR_psAgeingTimer(m_hService), nullptr);
}

LOCATION_OBJECT FuelService::hCircle(double dMilesNorth, int32_t n32Radius)
{
    OSAL_FIXED_OBJECT_STRUCT sLat = {Raw(kLat + dMilesNorth * kMileDegrees), FUEL_COORDINATE_FRACTION_BITS};
    OSAL_FIXED_OBJECT_STRUCT sLon = {Raw(kLon), FUEL_COORDINATE_FRACTION_BITS};
    DISTANCE_OBJECT hRadius = n32Radius > 0 ? DISTANCE_hCreate(n32Radius, DISTANCE_UNIT_TYPE_MILES) : nullptr;
    LOCATION_OBJECT hLocation = LOCATION_hCreate(&sLat, &sLon, hRadius);
    DISTANCE_vDestroy(hRadius);
    EXPECT_NE(hLocation, nullptr);
    return hLocation;
}

// Identifies the station by its key in a typed LOCID instead of by a position, so the target
// matches one station and not an area.
LOCATION_OBJECT FuelService::hStationTarget(int16_t n16Region, uint32_t un32Id)
{
    LOCID_OBJECT hLocId = LOCID_hCreateTyped(Key(n16Region, un32Id), LOCID_TYPE_FUEL_STATION, nullptr);
    LOCATION_OBJECT hLocation = LOCATION_hCreateInternal(nullptr, hLocId, 0, 0, 0, 0, nullptr, nullptr, 0);
    EXPECT_NE(hLocation, nullptr);
    return hLocation;
}

bool FuelService::bState(DSRL_OBJECT hList, DSRL_STATE_ENUM eState)
{
    return kernel_test::bWaitFor([hList, eState] { return DSRL_eState(hList) == eState; });
}

// Takes over the target handles and destroys them even if the list could not be created. A handle
// must therefore not be used after the call, nor appear twice in the vector.
DSRL_OBJECT FuelService::hList(std::vector<LOCATION_OBJECT> ahTargets, uint32_t un32Capacity)
{
    std::vector<DSRL_TARGET_OBJECT> ahAny(ahTargets.begin(), ahTargets.end());
    DSRL_OBJECT hNew = DSRL.hCreate(m_hService, ahAny.data(), static_cast<uint32_t>(ahAny.size()),
                                    un32Capacity, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    for (LOCATION_OBJECT hTarget : ahTargets)
    {
        LOCATION_vDestroy(hTarget); // the list holds copies
    }
    EXPECT_NE(hNew, nullptr);
    if (hNew != nullptr)
    {
        // Registered before the wait, so TearDown destroys the list even if it never becomes
        // ready.
        m_ahLists.push_back(hNew);
        // ERROR and an invalid handle also end the wait, so a failing list does not use up the
        // whole timeout. A returned list is thus not necessarily READY; a test that depends on it
        // has to check the state.
        EXPECT_TRUE(kernel_test::bWaitFor(
            [hNew]
            {
                const DSRL_STATE_ENUM eState = DSRL_eState(hNew);
                return eState == DSRL_STATE_READY || eState == DSRL_STATE_ERROR || KRAO_bValid(hNew) != TRUE;
            }));
    }
    return hNew;
}

// Iterates under the manager's lock so the list cannot change midway. The callback captures
// nothing, as it has to convert to a plain function pointer, and reaches the vector through its
// context argument.
std::vector<uint32_t> FuelService::aKeys(DSRL_OBJECT hList)
{
    std::vector<uint32_t> aFound;
    OnDsm(
        [&]
        {
            (void)DSRL_eIterateAll(
                hList,
                [](DSRL_OBJECT, uint32_t, DSRL_ENTRY_STATUS_ENUM eStatus, DE_OBJECT hEntry,
                   void* pvKeys) -> BOOLEAN
                {
                    if (eStatus != DSRL_ENTRY_STATUS_REMOVED && hEntry != nullptr)
                    {
                        static_cast<std::vector<uint32_t>*>(pvKeys)->push_back(FUEL_STATION_un32Key(hEntry));
                    }
                    return TRUE;
                },
                &aFound);
        });
    return aFound;
}

// Visits all entries, so the last match would win if a key occurred twice. The handle is returned
// after the lock is released and no reference is taken, so it should be used before the list can
// drop the entry.
FUEL_STATION_OBJECT FuelService::hEntry(DSRL_OBJECT hList, uint32_t un32Key)
{
    struct Find
    {
        uint32_t un32Key;
        FUEL_STATION_OBJECT hFound;
    } sFind = {un32Key, nullptr};
    OnDsm(
        [&]
        {
            (void)DSRL_eIterateAll(
                hList,
                [](DSRL_OBJECT, uint32_t, DSRL_ENTRY_STATUS_ENUM eStatus, DE_OBJECT hEntry,
                   void* pvFind) -> BOOLEAN
                {
                    auto* psFind = static_cast<Find*>(pvFind);
                    if (eStatus != DSRL_ENTRY_STATUS_REMOVED && hEntry != nullptr &&
                        FUEL_STATION_un32Key(hEntry) == psFind->un32Key)
                    {
                        psFind->hFound = hEntry;
                    }
                    return TRUE;
                },
                &sFind);
        });
    return sFind.hFound;
}

void FuelService::vMoveReceiver(double dMilesNorth)
{
    uint32_t un32Seconds = 0;
    uint16_t un16Ms = 0;
    ASSERT_EQ(OSAL_eTimeGetUptime(&un32Seconds, &un16Ms), OSAL_SUCCESS);
    // The manager keeps only positions stamped later than the last one.
    ASSERT_TRUE(kernel_test::bWaitFor(
        [un32Seconds, un16Ms]
        {
            uint32_t un32Now = 0;
            uint16_t un16Now = 0;
            (void)OSAL_eTimeGetUptime(&un32Now, &un16Now);
            return un32Now != un32Seconds || un16Now != un16Ms;
        }));
    OSAL_FIXED_OBJECT_STRUCT sLat = {Raw(kLat + dMilesNorth * kMileDegrees), FUEL_COORDINATE_FRACTION_BITS};
    OSAL_FIXED_OBJECT_STRUCT sLon = {Raw(kLon), FUEL_COORDINATE_FRACTION_BITS};
    ASSERT_TRUE(DATA_bPostDevicePosition(&sLat, &sLon));
    // Reached only if the post was accepted, so m_dReceiver keeps the previous offset after a
    // failure.
    m_dReceiver = dMilesNorth;
}

// Sends the whole unit in one hold of the lock, so no other protocol work falls between select and
// end. The by-reference captures rely on OnDsm running the function to its end before it returns.
bool FuelService::bPriceUnit(
    int16_t n16Region, uint32_t un32Hash,
    const std::vector<std::pair<uint32_t, std::vector<FUEL_PRICE_RECORD_STRUCT>>>& rStations,
    uint8_t un8Version)
{
    bool bTaken = false;
    DATA_SERVICE_OBJECT hService = m_hService;
    OnDsm(
        [&]
        {
            // The hash is checked only once the region is selected. If either call declines, the
            // unit is dropped with no prices sent and no vEndRegion.
            if (Mgr().bSelectRegion(hService, n16Region, un8Version) != TRUE ||
                Mgr().bCheckPriceHash(hService, un32Hash, n16Region, un8Version) != TRUE)
            {
                return;
            }
            bTaken = true;
            for (const auto& rStation : rStations)
            {
                std::vector<FUEL_PRICE_RECORD_STRUCT> aPrices = rStation.second;
                FUEL_PRICE_LIST_STRUCT sList = {static_cast<uint32_t>(aPrices.size()), aPrices.data()};
                // A refused station stops the remaining ones, but the region is still closed below
                // and the result stays true, since the unit itself was taken.
                if (Mgr().bUpdateStationPrices(hService, rStation.first, &sList) != TRUE)
                {
                    break;
                }
            }
            Mgr().vEndRegion(hService);
        });
    return bTaken;
}

void FuelService::vRefresh()
{
    // The timer's own expiry would post the same event again.
    DATA_TIMED_EVENT_STRUCT* psTimer = FUEL_MGR_psRefreshTimer(m_hService);
    OnDsm([psTimer] { (void)DATA_bStopTimer(psTimer); });
    ASSERT_TRUE(ds_kit::FireTimedEvent(FUEL_MGR_psRefreshTimer(m_hService)));
    ASSERT_NO_FATAL_FAILURE(vBarrier());
}

KRA_OBJECT FuelService::hSupport()
{
    FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(m_hService);
    return psMgr != nullptr ? psMgr->psSupport : nullptr;
}

// Unlike TearDown, this stops at the first failed step. The list vector and m_hService are cleared
// only after success, so TearDown finds nothing left to do, or else retries what remains.
void FuelService::vStop()
{
    for (DSRL_OBJECT hList : m_ahLists)
    {
        DSRL.vDestroy(hList);
        ASSERT_TRUE(kernel_test::bWaitFor([hList] { return KRAO_bValid(hList) != TRUE; }));
    }
    m_ahLists.clear();
    DATA_SERVICE_OBJECT hService = m_hService;
    ASSERT_TRUE(DATA_bRemoveService(hService));
    ASSERT_TRUE(kernel_test::bWaitFor([hService] { return DATA_bIsValidService(hService) != TRUE; }));
    m_hService = nullptr;
}

FUEL_PROTOCOL_OBJECT FuelService::hProtocol()
{
    FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(m_hService);
    return psMgr != nullptr ? psMgr->hProtocol : nullptr;
}

FUEL_DB_OBJECT FuelService::hDb()
{
    FUEL_MANAGER_STRUCT* psMgr = FUEL_MGR_psManager(m_hService);
    return psMgr != nullptr ? psMgr->hDb : nullptr;
}

// Takes over hAu in every case. The table's function gets the address of the handle, so it can set
// it to null to show that it kept the buffer.
bool FuelService::bProcessWith(const FUEL_PROTOCOL_INTERFACE_STRUCT& rProtocol, OSAL_BUFFER_OBJECT hAu)
{
    EXPECT_NE(hAu, nullptr);
    bool bTaken = false;
    FUEL_PROTOCOL_OBJECT hP = hProtocol();
    OnDsm(
        [&]
        {
            bTaken = rProtocol.bProcessAccessUnit(hP, &hAu) == TRUE;
            // Decided by the handle and not by the answer: a buffer still present is freed even
            // when the call returned TRUE.
            if (hAu != nullptr)
            {
                (void)OSAL_eBufferFree(hAu);
            }
        });
    return bTaken;
}

bool FuelService::bProductWith(const FUEL_PROTOCOL_INTERFACE_STRUCT& rProtocol, uint32_t un32Product,
                               uint32_t un32Old, uint32_t un32New)
{
    DATA_PRODUCT_EVENT_STRUCT sEvent = {};
    sEvent.un32ProductId = un32Product;
    sEvent.un32Old = un32Old;
    sEvent.un32New = un32New;
    bool bOk = false;
    FUEL_PROTOCOL_OBJECT hP = hProtocol();
    OnDsm([&] { bOk = rProtocol.bProductState(hP, &sEvent) == TRUE; });
    return bOk;
}

// Takes an absolute position and creates a radius for any value given, where hCircle works from
// the fixed centre and leaves out a radius of 0 or less.
LOCATION_OBJECT FuelService::hCircleAround(double dLat, double dLon, int32_t n32Miles)
{
    OSAL_FIXED_OBJECT_STRUCT sLat = {Raw(dLat), FUEL_COORDINATE_FRACTION_BITS};
    OSAL_FIXED_OBJECT_STRUCT sLon = {Raw(dLon), FUEL_COORDINATE_FRACTION_BITS};
    DISTANCE_OBJECT hRadius = DISTANCE_hCreate(n32Miles, DISTANCE_UNIT_TYPE_MILES);
    LOCATION_OBJECT hLocation = LOCATION_hCreate(&sLat, &sLon, hRadius);
    DISTANCE_vDestroy(hRadius);
    EXPECT_NE(hLocation, nullptr);
    return hLocation;
}

// Returns a copy made under the lock, so a test can walk through it while further callbacks
// append.
std::vector<AppEvent> FuelService::aAppEvents()
{
    std::lock_guard<std::mutex> sGuard(gsEventsMutex);
    return gaEvents;
}

} // namespace fuel_test
