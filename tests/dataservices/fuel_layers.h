// The fuel service with its own layers for the layer tests: the manager's test service with the
// fuel database layer and the Fuel1 protocol in place of the recording tables, a reference
// database of region 1518 (around 40.5 N 73.75 W) built in the test, and builders of the
// service's access units from their broadcast layouts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dataservices/fuel/fuel1.h"
#include "dataservices/fuel/fuel_db.h"
#include "dataservices/fuel_world.h"
#include "dataservices/support/broadcast.h"

namespace fuel_layers
{

using ds_kit::BitWriter;
using ds_kit::Bytes;

inline constexpr int16_t kRegion = 1518; // the cell of 40..42 N, 74..72 W
inline constexpr double kLat = 40.5;     // the targets' centre
inline constexpr double kLon = -73.75;
inline constexpr int32_t kRefVersion = 3;      // Version type 2 of the built reference copy
inline constexpr uint32_t kStationA = 1;       // at the centre
inline constexpr uint32_t kStationB = 2;       // about 5 miles south-east
inline constexpr uint32_t kStationNowhere = 3; // without a position

// The statements of a reference copy of region 1518 with stations A, B and the one without a
// position, at the version.
std::string RefSql(int32_t n32Version = kRefVersion);
// Builds a database from statements; FALSE when a statement fails.
bool BuildDb(const std::string& sPath, const std::string& sSql);
// Runs statements on an existing database.
bool RunSql(const std::string& sPath, const std::string& sSql);

// One fuel-type header of a price unit.
struct Header
{
    uint8_t un8Type;       // fuel type (6 bits)
    uint8_t un8Multiplier; // code: 0 x10, 1 invalid, 2 x100, 3 x1
    uint16_t un16Base;     // base (12 bits)
    uint8_t un8WidthCode;  // a value has code + 2 bits
};
// One price of a station: the header's index, the age in days and the value.
struct Value
{
    uint32_t un32Header;
    uint32_t un32Age;
    uint32_t un32Value;
};
// A station of a price unit: the prefix code's step (1..6), or 0 for an absolute id.
struct Station
{
    uint32_t un32Step;
    uint32_t un32AbsoluteId;
    std::vector<Value> aValues;
};
// A price unit (type 0) body without the CRC.
Bytes PriceBody(uint8_t un8Version, uint16_t un16Region, uint32_t un32IdWidth,
                const std::vector<Header>& aHeaders, const std::vector<Station>& aStations,
                uint32_t un32ExtensionLength = 0, bool bExtension = false);
// A text unit (type 2) body: version, class, the texts {code, name}, and the count announced
// (the number of texts when negative).
Bytes TextBody(uint8_t un8Version, const std::vector<std::pair<uint8_t, std::string>>& aTexts,
               uint32_t un32Class = 0, int32_t n32Announced = -1);
// The access unit as the manager hands it to the protocol: DSI in front, CRC at the end.
Bytes Unit(const Bytes& rBody, uint16_t un16Dsi = FUEL1_DSI);

// ---------------------------------------------------------------------------------------------
// Reference update files
// ---------------------------------------------------------------------------------------------

// One station record of an update file.
struct Record
{
    uint32_t un32Operation = 0;    // 1 insert, 2 update, 0 delete
    uint32_t un32Id = 0;           // station id
    uint32_t un32PositionCode = 0; // 3: A, B and C follow
    uint32_t un32A = 0, un32B = 0, un32C = 0;
    int32_t n32Brand = -1; // brand code, or none
    std::string sName;     // empty: none
    std::string sCity;
    int32_t n32Zip = -1;       // a number written as "%05u", or none
    uint64_t un64Phone = 0;    // 0: none
    int32_t n32Amenities = -1; // first group, or none
    int32_t n32Version = -1;   // the extension's version, or none
};

// A record of the operation (1 insert, 2 update, 0 delete) for the station.
Record Rec(uint32_t un32Operation, uint32_t un32Id, uint32_t un32PositionCode);
// An insert with every field but the address and the extension.
Record Insert(uint32_t un32Id, const std::string& sName);

// The stations of one region of an update file.
struct Region
{
    uint16_t un16Region;
    std::vector<Record> aRecords;
};

// An update file: the brand codes, then the regions (their count as given when not negative).
Bytes UpdateFileBytes(const std::vector<std::pair<uint8_t, std::string>>& aBrands,
                      const std::vector<Region>& aRegions, int32_t n32RegionCount = -1);

// The manager's test service with the fuel layers.
class FuelLayers : public fuel_test::FuelService
{
  protected:
    void SetUp() override;

    // The data directory's "fuel" folder (made).
    std::string FuelDir();
    // The reference copy A in the data directory's "fuel" folder, built from RefSql.
    void vBuildRef(int32_t n32Version = kRefVersion);
    // Hands the unit to the protocol on "DSM"; what bProcessAccessUnit answered.
    bool bProcess(const Bytes& rUnit);
    // A product notification on "DSM"; what bProductState answered.
    bool bProduct(uint32_t un32Product, uint32_t un32Old, uint32_t un32New);
    // A circle of the radius in miles around kLat, kLon.
    LOCATION_OBJECT hAround(int32_t n32Miles) { return hCircleAround(kLat, kLon, n32Miles); }
    // The price of the station's fuel type through the application's call: (price, available)
    // or (UINT32_MAX, false) when it has none.
    std::pair<uint32_t, bool> Price(FUEL_STATION_OBJECT hStation, uint32_t un32Type);

    ds_kit::BufferPool m_oPool{2048, 32};
};

} // namespace fuel_layers
