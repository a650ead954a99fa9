// The fuel service with its own layers (see fuel_layers.h).
#include "fuel_layers.h"

#include <filesystem>

#include "core/location.h"
#include "data/dsm_service.h"
#include "data/sql.h"

namespace fuel_layers
{

namespace
{

// Builds a small fuel reference database from SQL text, and packs price units, text units and
// reference update files bit by bit. RefSql supplies the statements that BuildDb runs on a new
// file, and FuelLayers places the result in the fuel folder. The body builders fill a BitWriter
// and align it to a byte; Unit adds CRC and DSI before bProcess hands the unit to the protocol.
// Price then reads the outcome back through the station interface. The order and width of each put
// form the layout, so a change to one shifts all the fields after it.
constexpr uint32_t kProtocolVersion = 1;
constexpr uint32_t kTypePrices = 0;
constexpr uint32_t kTypeTexts = 2;

std::string Raw(double dDegrees)
{
    // The coordinate becomes text so that it can be spliced into the insert statements.
    return std::to_string(fuel_test::Raw(dDegrees));
}

} // namespace

std::string RefSql(int32_t n32Version)
{
    // The version parameter goes into the row of type 2, while type 0 stays at 7. Doubled quotes
    // are SQL escapes, so station 2 is stored as O'Neil's Shell. Station 3 has -1 for both
    // coordinates, which marks it as having no position.
    return "create table Timestamp ( type int, modtime int );"
           "insert into Timestamp values ( 0, 1700000000 );"
           "create table Version ( type tinyint, version int );"
           "insert into Version values ( 0, 7 );"
           "insert into Version values ( 2, " +
           std::to_string(n32Version) +
           " );"
           "create table Regions ( ID int );"
           "insert into Regions values ( 1518 );"
           "create table Stations1518 ( StationID int,brand varchar,name varchar,addr varchar,city "
           "varchar,state "
           "int,ZIP varchar, phone int,lat int, lon int,amenities int,primary key (StationID) );"
           "insert into Stations1518 values ( 1, 'Exxon', 'Harbor Exxon', '1 Main St', 'Brooklyn', 32, "
           "'11201', "
           "7185550101, " +
           Raw(kLat) + ", " + Raw(kLon) +
           ", 3 );"
           "insert into Stations1518 values ( 2, 'Shell', 'O''Neil''s Shell', '20 Bay Rd', 'Queens', 32, "
           "'11101', "
           "0, " +
           Raw(40.4375) + ", " + Raw(-73.6875) +
           ", 0 );"
           "insert into Stations1518 values ( 3, 'Sunoco', 'No Position', '3 Elm St', 'Yonkers', 32, "
           "'10701', "
           "9145550103, -1, -1, 0 );";
}

bool RunSql(const std::string& sPath, const std::string& sSql)
{
    SQL_OBJECT hSql = SQL_hOpen(sPath.c_str(), SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
    const bool bOk = hSql != nullptr && SQL_bExecuteCommand(hSql, sSql.c_str()) == TRUE;
    SQL_vClose(hSql);
    return bOk;
}

bool BuildDb(const std::string& sPath, const std::string& sSql)
{
    // SQL_OPEN_CREATE is what sets this apart from RunSql: the file need not exist beforehand.
    SQL_OBJECT hSql = SQL_hOpen(sPath.c_str(), SQL_OPEN_CREATE | SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
    const bool bOk = hSql != nullptr && SQL_bExecuteCommand(hSql, sSql.c_str()) == TRUE;
    SQL_vClose(hSql);
    return bOk;
}

Bytes PriceBody(uint8_t un8Version, uint16_t un16Region, uint32_t un32IdWidth,
                const std::vector<Header>& aHeaders, const std::vector<Station>& aStations,
                uint32_t un32ExtensionLength, bool bExtension)
{
    BitWriter oW;
    oW.put(kProtocolVersion, 4).put(kTypePrices, 3).put(un8Version, 8).put(un16Region, 11);
    oW.put(bExtension ? 1 : 0, 1);
    if (bExtension)
    {
        // The length field counts pairs of bits less one: 0 is followed by 2 zero bits, 15 by 32.
        oW.put(un32ExtensionLength, 4).put(0, 2 * (un32ExtensionLength + 1));
    }
    // Here the id width is written as it is, not less one, so 4 bits allow at most 15. Absolute
    // ids below use the same width.
    oW.put(un32IdWidth, 4);
    for (size_t i = 0; i < aHeaders.size(); ++i)
    {
        const Header& rH = aHeaders[i];
        oW.put(rH.un8Type, 6).put(rH.un8Multiplier, 2).put(rH.un16Base, 12).put(rH.un8WidthCode, 4);
        // Headers have no count; this bit is 1 while another header follows and 0 after the last.
        // Two headers give 1, then 0.
        oW.put(i + 1 < aHeaders.size() ? 1 : 0, 1);
    }
    for (const Station& rS : aStations)
    {
        // Step 0 sends six zeros and the absolute id. Steps 1 to 6 send the value 1 in that many
        // bits, so step 2 is 01 and never looks like the six zeros.
        if (rS.un32Step == 0)
        {
            oW.put(0, 6).put(rS.un32AbsoluteId, un32IdWidth);
        }
        else
        {
            oW.put(1, rS.un32Step);
        }
        // Every station has one presence bit per header, in header order, whatever the order of
        // its values. A value whose index matches no header is not written.
        for (size_t h = 0; h < aHeaders.size(); ++h)
        {
            const Value* psValue = nullptr;
            for (const Value& rV : rS.aValues)
            {
                if (rV.un32Header == h)
                {
                    // The search goes on after a match, so the last of several values for the same
                    // header is sent.
                    psValue = &rV;
                }
            }
            oW.put(psValue != nullptr ? 1 : 0, 1);
            if (psValue != nullptr)
            {
                // The value's width comes from its header: code 6 gives 8 bits. With one such
                // header, no extension and one station at step 1 with one price, the body has 31 +
                // 25 + 1 + 1 + 2 + 8 = 68 bits, aligned to 9 bytes.
                oW.put(psValue->un32Age, 2).put(psValue->un32Value, aHeaders[h].un8WidthCode + 2U);
            }
        }
    }
    oW.align();
    return oW.bytes();
}

Bytes TextBody(uint8_t un8Version, const std::vector<std::pair<uint8_t, std::string>>& aTexts,
               uint32_t un32Class, int32_t n32Announced)
{
    BitWriter oW;
    // A non-negative n32Announced replaces the real count without changing the texts written.
    // Announcing 5 with two texts stores 4 below, and two texts still follow. The count must be 1
    // to 64, as it is stored less one in 6 bits.
    const uint32_t un32Count =
        n32Announced < 0 ? static_cast<uint32_t>(aTexts.size()) : static_cast<uint32_t>(n32Announced);
    oW.put(kProtocolVersion, 4).put(kTypeTexts, 3).put(un8Version, 8).put(0, 6).put(un32Class, 3);
    oW.put(un32Count - 1, 6);
    for (const auto& rText : aTexts)
    {
        oW.put(rText.first, 6);
        ds_kit::PutBaudot(oW, rText.second, true);
    }
    oW.align();
    return oW.bytes();
}

Bytes Unit(const Bytes& rBody, uint16_t un16Dsi)
{
    // The checksum is taken over the body before the DSI is put in front, so it does not include
    // the prefix.
    return ds_kit::WithDsiPrefix(un16Dsi, ds_kit::WithCrc(rBody));
}

Record Rec(uint32_t un32Operation, uint32_t un32Id, uint32_t un32PositionCode)
{
    Record r;
    r.un32Operation = un32Operation;
    r.un32Id = un32Id;
    r.un32PositionCode = un32PositionCode;
    return r;
}

Bytes UpdateFileBytes(const std::vector<std::pair<uint8_t, std::string>>& aBrands,
                      const std::vector<Region>& aRegions, int32_t n32RegionCount)
{
    BitWriter oW;
    // The brand count is stored less one in 7 bits, so the list must hold 1 to 128 brands.
    oW.put(aBrands.size() - 1, 7);
    for (const auto& rBrand : aBrands)
    {
        oW.put(rBrand.first, 7);
        ds_kit::PutBaudot(oW, rBrand.second, true);
    }
    // This count is not reduced by one, and a given n32RegionCount may differ from the regions
    // that follow.
    oW.put(n32RegionCount < 0 ? aRegions.size() : static_cast<size_t>(n32RegionCount), 11);
    for (const Region& rRegion : aRegions)
    {
        oW.put(rRegion.un16Region, 11).put(15, 4); // 16-bit station ids
        for (const Record& r : rRegion.aRecords)
        {
            oW.put(r.un32Operation, 2).put(r.un32Id, 16);
            if (r.un32Operation == 0)
            {
                // A delete ends after its id: neither the station fields nor the extension bit
                // follow.
                continue;
            }
            oW.put(r.un32PositionCode, 2);
            // Lower codes drop leading parts: 2 sends B and C, 1 sends C alone, and 0 sends none.
            if (r.un32PositionCode == 3)
            {
                oW.put(r.un32A, 8);
            }
            if (r.un32PositionCode >= 2)
            {
                oW.put(r.un32B, 8);
            }
            if (r.un32PositionCode >= 1)
            {
                oW.put(r.un32C, 12);
            }
            oW.put(r.n32Brand >= 0, 1);
            if (r.n32Brand >= 0)
            {
                oW.put(static_cast<uint32_t>(r.n32Brand), 7);
            }
            oW.put(!r.sName.empty(), 1);
            if (!r.sName.empty())
            {
                ds_kit::PutBaudot(oW, r.sName, true);
            }
            oW.put(0, 1); // no address
            oW.put(!r.sCity.empty(), 1);
            if (!r.sCity.empty())
            {
                ds_kit::PutBaudot(oW, r.sCity, true);
            }
            oW.put(1, 1).put(32, 7); // state 32
            oW.put(r.n32Zip >= 0, 1);
            if (r.n32Zip >= 0)
            {
                oW.put(0, 1).put(static_cast<uint32_t>(r.n32Zip), 17);
            }
            oW.put(r.un64Phone != 0, 1);
            if (r.un64Phone != 0)
            {
                // The ten digits are split into area code, exchange and line number: 5185550123
                // becomes 518, 555 and 123, in 10, 10 and 14 bits.
                oW.put(r.un64Phone / 10000000, 10)
                    .put(r.un64Phone / 10000 % 1000, 10)
                    .put(r.un64Phone % 10000, 14);
            }
            oW.put(r.n32Amenities >= 0, 1);
            if (r.n32Amenities >= 0)
            {
                oW.put(static_cast<uint32_t>(r.n32Amenities), 16);
            }
            oW.put(0, 1); // no second amenity group
            oW.put(r.n32Version >= 0, 1);
            if (r.n32Version >= 0)
            {
                // The leading 2 is the extension's length in bytes, matched by the 7 version bits
                // and 9 zero bits after it. Changing either width means keeping that total in
                // step.
                oW.put(2, 8).put(static_cast<uint32_t>(r.n32Version), 7).put(0, 9);
            }
        }
        // The value 3 takes the place of an operation and closes the region's records, which have
        // no count of their own.
        oW.put(3, 2);
    }
    oW.align();
    return oW.bytes();
}

Record Insert(uint32_t un32Id, const std::string& sName)
{
    Record r = Rec(1, un32Id, 3);
    r.un32A = 0x21;
    r.un32B = 0x43;
    r.un32C = 0x0A5;
    r.n32Brand = 1;
    r.sName = sName;
    r.sCity = "Albany";
    r.n32Zip = 2134;
    // This number does not fit 32 bits, which is why the field is a uint64_t. The version stays at
    // -1, so the insert has no extension.
    r.un64Phone = 5185550123;
    r.n32Amenities = 0x0003;
    return r;
}

void FuelLayers::SetUp()
{
    // A fatal failure in the base SetUp returns here, before the real protocol and database layers
    // replace the fixture's tables.
    ASSERT_NO_FATAL_FAILURE(fuel_test::FuelService::SetUp());
    m_sProtocol = FUEL1;
    m_sDb = FUEL_DB;
}

std::string FuelLayers::FuelDir()
{
    const std::string sDir = m_oDir.path("data") + "/fuel";
    std::error_code sError;
    std::filesystem::create_directories(sDir, sError);
    return sDir;
}

void FuelLayers::vBuildRef(int32_t n32Version)
{
    std::error_code sError;
    // The old file has to go first, because the plain create table statements of RefSql fail on
    // tables that already exist.
    std::filesystem::remove(FuelDir() + "/fuel_ref.db", sError);
    ASSERT_TRUE(BuildDb(FuelDir() + "/fuel_ref.db", RefSql(n32Version)));
}

bool FuelLayers::bProcess(const Bytes& rUnit)
{
    return bProcessWith(FUEL1, m_oPool.buffer(rUnit));
}

bool FuelLayers::bProduct(uint32_t un32Product, uint32_t un32Old, uint32_t un32New)
{
    return bProductWith(FUEL1, un32Product, un32Old, un32New);
}

std::pair<uint32_t, bool> FuelLayers::Price(FUEL_STATION_OBJECT hStation, uint32_t un32Type)
{
    // The first element tells a missing price from an unavailable one: UINT32_MAX means no entry
    // matched, while an unavailable price keeps its value with false.
    std::pair<uint32_t, bool> sFound = {UINT32_MAX, false};
    const uint8_t un8Count = FUEL_STATION.un8NumPrices(hStation);
    for (uint8_t i = 0; i < un8Count; ++i)
    {
        FUEL_PRICE_INFO_STRUCT sInfo = {};
        // Entries whose call fails are passed over. The loop does not stop at a match, so the last
        // entry of the type decides the result.
        if (FUEL_STATION.ePrice(hStation, i, &sInfo) == KRA_RETURN_CODE_SUCCESS &&
            sInfo.ePublicType == un32Type)
        {
            sFound = {sInfo.un32Price, sInfo.bUnavailable == 0};
        }
    }
    return sFound;
}

} // namespace fuel_layers
