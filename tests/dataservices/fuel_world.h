// A running fuel-style service for the manager's tests: the library started on a private
// directory, the service started with the kit's recording protocol and database tables, of which
// the station and price queries, the region look-up and the price store are played by a small
// in-memory reference database that calls back into the manager as a real layer does. Protocol
// work runs under the data-service manager's lock, as it does on "DSM".
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/kra.h"
#include "core/kra_event.h"
#include "data/dsm.h"
#include "data/dsrl.h"
#include "dataservices/fuel/fuel_mgr.h"
#include "dataservices/fuel/fuel_station.h"
#include "dataservices/support/dsm_injector.h"
#include "dataservices/support/environment.h"
#include "dataservices/support/fakes.h"
#include "osal/osal_time.h"
#include "osal/test_task_support.h"

namespace fuel_test
{

inline constexpr int16_t kRegion = 1518;      // the region every target touches
inline constexpr int16_t kQuietRegion = 1519; // a known region no target touches
inline constexpr double kLat = 40.0;          // the receiver's and the targets' centre
inline constexpr double kLon = -100.0;
inline constexpr double kMileDegrees = 1.0 / 69.0;    // about a mile of latitude
inline constexpr uint8_t kVersion = 3;                // the price version of the tests
inline constexpr uint32_t kRefreshHeldSeconds = 3600; // the refresh delay while tests fire it themselves

inline int32_t Raw(double dDegrees)
{
    return static_cast<int32_t>(
        std::lround(dDegrees * static_cast<double>(1u << FUEL_COORDINATE_FRACTION_BITS)));
}

inline uint32_t Key(int16_t n16Region, uint32_t un32Id)
{
    return (static_cast<uint32_t>(static_cast<uint16_t>(n16Region)) << 16) | un32Id;
}

// A station row of the reference database.
struct Row
{
    int16_t n16Region;
    uint32_t un32Id;
    double dLat;
    double dLon;
    std::string sName;
    uint16_t un16Logo = FUEL_LOGO_NONE;
};

// Prices stored for a station (the price database).
struct Stored
{
    int16_t n16Region;
    uint32_t un32Id;
    double dLat;
    double dLon;
    std::vector<FUEL_PRICE_RECORD_STRUCT> aPrices;
};

// What the in-memory database holds and saw.
struct World
{
    std::mutex sMutex;
    std::vector<Row> aRows;
    std::vector<Stored> aStored;
    bool bPriceQueryFails = false;
    std::vector<int16_t> aRegions{kRegion};       // regions every area touches
    std::vector<int16_t> aSearchRegions{kRegion}; // regions every enlarged search area touches
    std::vector<std::pair<int16_t, uint32_t>> aStationQueries;
    std::vector<std::pair<int16_t, int32_t>> aPriceQueries;
    std::vector<uint32_t> aStoredKeys; // keys whose prices were written
    std::vector<std::vector<FUEL_PRICE_RECORD_STRUCT>> aStoredPrices;
    DATA_SERVICE_OBJECT hService = nullptr;

    size_t tStationQueries()
    {
        std::lock_guard<std::mutex> sGuard(sMutex);
        return aStationQueries.size();
    }
};

World& TheWorld();

// Runs the function under the data-service manager's lock, as protocol work runs on "DSM".
using ds_kit::OnDsm;

// A price record: type, price, age in days (over the air) or time (stored).
FUEL_PRICE_RECORD_STRUCT Price(uint8_t un8Type, uint32_t un32Price, uint32_t un32Time,
                               bool bUnavailable = false);

// One recorded application callback.
struct AppEvent
{
    uint32_t un32Events;
    uint32_t un32State;
};

class FuelService : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the service (not yet ready); null when refused.
    DATA_SERVICE_OBJECT hStart(uint32_t bSortByType = 0,
                               const DATA_SERVICE_OPTIONS_STRUCT* psOptions = nullptr);
    // Starts it and makes it READY (the ready handler opens the kit's database and protocol).
    void vStartReady(uint32_t bSortByType = 0);
    // A circle target of the radius in miles at the offset (miles north of the centre).
    LOCATION_OBJECT hCircle(double dMilesNorth, int32_t n32Radius);
    // A point target for a station.
    LOCATION_OBJECT hStationTarget(int16_t n16Region, uint32_t un32Id);
    // A list of the targets (copied by the list), waited for until READY or ERROR.
    DSRL_OBJECT hList(std::vector<LOCATION_OBJECT> ahTargets, uint32_t un32Capacity = 10);
    // Waits until the list's state is the one given.
    bool bState(DSRL_OBJECT hList, DSRL_STATE_ENUM eState);
    // The keys of the list's entries, in list order.
    std::vector<uint32_t> aKeys(DSRL_OBJECT hList);
    // The station of the list with the key, or null.
    FUEL_STATION_OBJECT hEntry(DSRL_OBJECT hList, uint32_t un32Key);
    // Posts the receiver's position (miles north of the centre), after the uptime clock moved on.
    void vMoveReceiver(double dMilesNorth);
    // A price unit of the region: select, hash, the stations' prices (age in days), end. FALSE
    // when the unit was dropped.
    bool bPriceUnit(int16_t n16Region, uint32_t un32Hash,
                    const std::vector<std::pair<uint32_t, std::vector<FUEL_PRICE_RECORD_STRUCT>>>& rStations,
                    uint8_t un8Version = kVersion);
    // Fires the refresh timer and waits until the manager handled it.
    void vRefresh();
    // Waits until every request posted before it was handled.
    void vBarrier();
    // The support object.
    KRA_OBJECT hSupport();
    // Removes the service and waits until it is gone (the lists first).
    void vStop();
    // The protocol and database objects of the running service.
    FUEL_PROTOCOL_OBJECT hProtocol();
    FUEL_DB_OBJECT hDb();
    // Hands the unit's buffer to the protocol table's access-unit call on "DSM" (the buffer is
    // freed unless taken); what the call answered.
    bool bProcessWith(const FUEL_PROTOCOL_INTERFACE_STRUCT& rProtocol, OSAL_BUFFER_OBJECT hAu);
    // A product notification to the protocol table's product call on "DSM"; what it answered.
    bool bProductWith(const FUEL_PROTOCOL_INTERFACE_STRUCT& rProtocol, uint32_t un32Product, uint32_t un32Old,
                      uint32_t un32New);
    // A circle of the radius in miles around the position (degrees).
    LOCATION_OBJECT hCircleAround(double dLat, double dLon, int32_t n32Miles);
    std::vector<AppEvent> aAppEvents();

    ds_kit::TempDir m_oDir;
    ds_kit::FakeFuel m_oFake;
    FUEL_PROTOCOL_INTERFACE_STRUCT m_sProtocol{};
    FUEL_DB_INTERFACE_STRUCT m_sDb{};
    DATA_SERVICE_OBJECT m_hService = nullptr;
    std::vector<DSRL_OBJECT> m_ahLists;
    double m_dReceiver = 1000; // the receiver's last offset (none yet)
};

} // namespace fuel_test
