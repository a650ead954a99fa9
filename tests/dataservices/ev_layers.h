// The EV-charging service with its own layers for the layer tests: the library started on a
// private directory, the reference copy built from the kit's EV fixture (plus region 1518, the
// cell of 40..42 N 74..72 W, holding the fixture's stations), the service started through its
// start entry, and builders of its access units and update files from their broadcast layouts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dataservices/fuel/ev1.h"
#include "dataservices/fuel/ev_db.h"
#include "dataservices/fuel_world.h"
#include "dataservices/support/broadcast.h"

namespace ev_layers
{

using ds_kit::BitWriter;
using ds_kit::Bytes;

inline constexpr int16_t kRegion = 1518; // the cell of the fixture's stations
inline constexpr double kLat = 40.5;     // station 1 of the fixture
inline constexpr double kLon = -73.75;
inline constexpr uint32_t kRefVersion = 5; // Version type 1 of the fixture

// Runs statements on an existing database; FALSE when one fails.
bool RunSql(const std::string& sPath, const std::string& sSql);

// One charger-table entry of a unit.
struct TableEntry
{
    uint32_t un32Index;
    uint32_t un32Code;
    std::string sText;   // empty: not present
    std::string sSecond; // empty: not present
};
// A charger table (type 6) body without the CRC; the index width is un32Width bits.
Bytes ChargerTableBody(uint8_t un8Number, uint32_t un32Width, const std::vector<TableEntry>& aEntries);

// One availability entry: the table index and the three values (value 3 < 0: absent).
struct Availability
{
    uint32_t un32Index;
    uint32_t un32Value1;
    uint32_t un32Value2;
    int32_t n32Value3 = -1;
};
// A station of an availability unit: the prefix code's step (1..6), or 0 for an absolute id;
// bPresent 0 sends no entries.
struct AvailabilityStation
{
    uint32_t un32Step;
    uint32_t un32AbsoluteId;
    bool bPresent;
    std::vector<Availability> aEntries;
};
// An availability unit (type 4) body: region, stamp, table; W, T, V as bit widths.
Bytes AvailabilityBody(uint16_t un16Region, uint32_t un32Stamp, uint8_t un8Table,
                       const std::vector<AvailabilityStation>& aStations, uint32_t un32W = 8,
                       uint32_t un32T = 7, uint32_t un32V = 8);

// A logo segment (type 1) body: data follows at the next byte when bData.
struct LogoSegment
{
    uint8_t un8TableVersion;
    uint16_t un16Id;
    uint8_t un8Type;
    bool bData;
    uint8_t un8LogoVersion;
    int32_t n32Count; // < 0: not segmented (one segment, index 0)
    uint32_t un32Index;
    Bytes aData;
};
Bytes LogoBody(const LogoSegment& rSegment);

// The access unit as the manager hands it to the protocol: DSI in front, CRC at the end.
Bytes Unit(const Bytes& rBody, uint16_t un16Dsi);

// Update files ---------------------------------------------------------------------------

struct UpdateText
{
    uint32_t un32Code;
    std::string sText;
    std::string sSecond;
};
struct UpdateBrand
{
    uint32_t un32Code;
    std::string sText;
};
// One station record of an update file; fields left at their defaults are absent.
struct UpdateRecord
{
    uint32_t un32Operation; // 1 insert, 2 update, 0 delete
    uint32_t un32Id;
    uint32_t un32Version;
    uint32_t un32PositionCode = 0; // 3: A, B, C follow
    uint32_t un32A = 0, un32B = 0, un32C = 0;
    int32_t n32Brand = -1;
    std::string sName, sInfo, sAddress, sCity;
    int32_t n32Logo = -2; // -2 absent
    int32_t n32State = -1;
    int32_t n32Zip = -1;
    std::vector<uint32_t> aTypes;
    std::vector<uint32_t> aCounts;
    int32_t n32Amenities1 = -1;
    uint32_t un32ExtensionBytes = 0;
    bool bExtension = false;
};
// A record of the operation, station and record version with every field absent.
UpdateRecord Record(uint32_t un32Operation, uint32_t un32Id, uint32_t un32Version);
struct UpdateRegion
{
    uint16_t un16Region;
    uint32_t un32IdWidth; // bits of a station id
    std::vector<UpdateRecord> aRecords;
};
Bytes UpdateBody(const std::vector<UpdateText>& aTexts, const std::vector<UpdateBrand>& aBrands,
                 const std::vector<UpdateRegion>& aRegions, int32_t n32RegionCount = -1);

// A text for comparing: the string, or "(none)".
inline std::string Text(STRING_OBJECT hText)
{
    return hText != nullptr ? STRING_pacCStr(hText) : "(none)";
}

// The EV-charging service over the fixture.
class EvService : public fuel_test::FuelService
{
  protected:
    void SetUp() override;

    // The data directory's "evcharging" folder (made).
    std::string EvDir();
    // The reference copy A built from the kit's fixture with region 1518 added, then the extra
    // statements.
    void vBuildRef(const std::string& sExtraSql = "");
    // Starts "EVChargingService" through the manager's entry 24 and makes it READY (or ERROR).
    void vStartEv(bool bExpectReady = true);
    // Hands the unit to the protocol on "DSM" (in a buffer of the pool, else of m_oPool); what
    // bProcessAccessUnit answered.
    bool bProcess(const Bytes& rUnit, const ds_kit::BufferPool* poPool = nullptr);
    // A product notification on "DSM"; what bProductState answered.
    bool bProduct(uint32_t un32Product, uint32_t un32Old, uint32_t un32New);
    // A circle of the radius in miles around kLat, kLon.
    LOCATION_OBJECT hAround(int32_t n32Miles) { return hCircleAround(kLat, kLon, n32Miles); }

    ds_kit::BufferPool m_oPool{2048, 64};
};

} // namespace ev_layers
