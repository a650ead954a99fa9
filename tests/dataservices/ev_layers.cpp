// The EV-charging service with its own layers (see ev_layers.h).
#include "ev_layers.h"

#include <filesystem>

#include "core/location.h"
#include "data/dsm_service.h"
#include "data/sql.h"
#include "dataservices/fuel/fuel_mgr.h"
#include "dataservices/support/fixtures.h"
#include "osal/test_task_support.h"

namespace ev_layers
{

namespace
{

// Packs charger tables, availability, logo segments and update files bit by bit, and gives tests a
// fixture that runs the EV service on such data. Each body builder fills a BitWriter in field
// order, aligns it to a whole byte and returns the bytes; Unit then adds CRC and DSI to an access
// unit's body. EvService lays down a reference database, starts the service and passes units to
// its protocol through bProcess. The field widths bound what a caller may pass, and several counts
// and widths are written less one, so zero has no code there.
constexpr uint32_t kProtocolVersion = 1;
constexpr uint32_t kTypeLogo = 1;
constexpr uint32_t kTypeAvailability = 4;
constexpr uint32_t kTypeChargerTable = 6;
constexpr uint32_t kLetterShift = 31; // between figures and letters

void PutOptionalText(BitWriter& rW, const std::string& sText, bool bFigures = false)
{
    // The presence bit is written for an empty text too, since the reader needs it to know whether
    // characters follow.
    rW.put(sText.empty() ? 0 : 1, 1);
    if (!sText.empty())
    {
        // A text read from figures first gets a shift back to letters, where the kit's codes start.
        if (bFigures)
        {
            rW.put(kLetterShift, 5);
        }
        ds_kit::PutBaudot(rW, sText, true);
    }
}

} // namespace

bool RunSql(const std::string& sPath, const std::string& sSql)
{
    // Opened without SQL_OPEN_CREATE, as the statements are meant for a database that is already
    // there. The && below keeps them from running on a null handle.
    SQL_OBJECT hSql = SQL_hOpen(sPath.c_str(), SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
    const bool bOk = hSql != nullptr && SQL_bExecuteCommand(hSql, sSql.c_str()) == TRUE;
    SQL_vClose(hSql);
    return bOk;
}

Bytes ChargerTableBody(uint8_t un8Number, uint32_t un32Width, const std::vector<TableEntry>& aEntries)
{
    BitWriter oW;
    // The index width is stored less one in 3 bits, so it can be 1 to 8; a width of 7 is written
    // as 6. The entry count below follows the same scheme in 6 bits, which allows 1 to 64 entries.
    oW.put(kProtocolVersion, 4).put(kTypeChargerTable, 3).put(un8Number, 8).put(un32Width - 1, 3);
    oW.put(static_cast<uint32_t>(aEntries.size()) - 1, 6);
    for (const TableEntry& rE : aEntries)
    {
        oW.put(rE.un32Index, un32Width).put(rE.un32Code, 6);
        PutOptionalText(oW, rE.sText);
        PutOptionalText(oW, rE.sSecond);
    }
    oW.align();
    return oW.bytes();
}

Bytes AvailabilityBody(uint16_t un16Region, uint32_t un32Stamp, uint8_t un8Table,
                       const std::vector<AvailabilityStation>& aStations, uint32_t un32W, uint32_t un32T,
                       uint32_t un32V)
{
    BitWriter oW;
    oW.put(kProtocolVersion, 4)
        .put(kTypeAvailability, 3)
        .put(un16Region, 11)
        .put(un32Stamp, 11)
        .put(un8Table, 8);
    // Widths go out less one: the defaults 8, 7 and 8 are written as 7, 6 and 7. The entries below
    // must use these same widths, or every later field would be read from the wrong bit.
    oW.put(un32W - 1, 4).put(un32T - 1, 3).put(un32V - 1, 4).put(0, 1);
    // No station count is written, so the list is bounded only by the end of the body.
    for (const AvailabilityStation& rS : aStations)
    {
        if (rS.un32Step == 0)
        {
            oW.put(0, 6).put(rS.un32AbsoluteId, un32W);
        }
        else
        {
            // The value 1 in un32Step bits gives a prefix code: step 1 is 1, step 3 is 001, step 6
            // is 000001. Six zeros are left for the absolute id, so a step above 6 would be
            // mistaken for one.
            oW.put(1, rS.un32Step);
        }
        oW.put(rS.bPresent ? 1 : 0, 1);
        if (rS.bPresent)
        {
            // A present station needs 1 to 8 entries, because the count is stored less one in 3
            // bits. A station without entries is sent with bPresent false instead.
            oW.put(static_cast<uint32_t>(rS.aEntries.size()) - 1, 3);
            for (const Availability& rA : rS.aEntries)
            {
                oW.put(rA.un32Index, un32T).put(rA.un32Value1, un32V).put(rA.un32Value2, un32V);
                oW.put(rA.n32Value3 >= 0 ? 1 : 0, 1);
                if (rA.n32Value3 >= 0)
                {
                    oW.put(static_cast<uint32_t>(rA.n32Value3), un32V);
                }
            }
        }
        oW.put(0, 1); // no station extension
    }
    oW.align();
    return oW.bytes();
}

Bytes LogoBody(const LogoSegment& rS)
{
    BitWriter oW;
    oW.put(kProtocolVersion, 4)
        .put(kTypeLogo, 3)
        .put(rS.un8TableVersion, 8)
        .put(rS.un16Id, 9)
        .put(rS.un8Type, 2);
    oW.put(rS.bData ? 1 : 0, 1).put(rS.un8LogoVersion, 8).put(rS.n32Count >= 0 ? 1 : 0, 1);
    if (rS.n32Count >= 0)
    {
        // Count and index share one width, 8 bits up to a count of 255 and 9 from 256 on. It is
        // written less one, so a count of 300 gives 8 in the 4-bit field, then two 9-bit numbers.
        const uint32_t un32Width = rS.n32Count > 255 ? 9 : 8;
        oW.put(un32Width - 1, 4)
            .put(static_cast<uint32_t>(rS.n32Count), un32Width)
            .put(rS.un32Index, un32Width);
    }
    // The data must start on a byte boundary. Without segment fields the header takes 36 bits and
    // is padded to 40, so the data begins at byte 5; with 8-bit segment fields it takes exactly 56
    // bits.
    oW.align();
    if (rS.bData)
    {
        oW.putBytes(rS.aData);
    }
    return oW.bytes();
}

Bytes Unit(const Bytes& rBody, uint16_t un16Dsi)
{
    // The CRC is computed over the body alone, before the DSI goes in front, so the prefix is not
    // covered by it. Swapping the two calls would change the checksum.
    return ds_kit::WithDsiPrefix(un16Dsi, ds_kit::WithCrc(rBody));
}

UpdateRecord Record(uint32_t un32Operation, uint32_t un32Id, uint32_t un32Version)
{
    // The optional fields keep the defaults of UpdateRecord, which UpdateBody turns into cleared
    // presence bits. A test then sets just the fields it wants sent.
    UpdateRecord sRecord;
    sRecord.un32Operation = un32Operation;
    sRecord.un32Id = un32Id;
    sRecord.un32Version = un32Version;
    return sRecord;
}

Bytes UpdateBody(const std::vector<UpdateText>& aTexts, const std::vector<UpdateBrand>& aBrands,
                 const std::vector<UpdateRegion>& aRegions, int32_t n32RegionCount)
{
    BitWriter oW;
    // Texts and brands are counted less one, in 6 and 8 bits, so each list needs at least one
    // element: at most 64 texts and 256 brands.
    oW.put(static_cast<uint32_t>(aTexts.size()) - 1, 6);
    for (const UpdateText& rT : aTexts)
    {
        oW.put(rT.un32Code, 6).put(0, 8);
        PutOptionalText(oW, rT.sText);
        PutOptionalText(oW, rT.sSecond);
    }
    oW.put(static_cast<uint32_t>(aBrands.size()) - 1, 8);
    for (const UpdateBrand& rB : aBrands)
    {
        oW.put(rB.un32Code, 8);
        ds_kit::PutBaudot(oW, rB.sText, true);
    }
    // The region count is written as it is, so zero regions can be expressed. A non-negative
    // n32RegionCount replaces the real number, which lets a test announce more or fewer regions
    // than follow.
    oW.put(n32RegionCount >= 0 ? static_cast<uint32_t>(n32RegionCount)
                               : static_cast<uint32_t>(aRegions.size()),
           11);
    for (const UpdateRegion& rR : aRegions)
    {
        // The id width is stored less one in 4 bits, giving 1 to 16 bits for every station id of
        // this region.
        oW.put(rR.un16Region, 11).put(rR.un32IdWidth - 1, 4);
        for (const UpdateRecord& rU : rR.aRecords)
        {
            oW.put(rU.un32Operation, 2).put(rU.un32Id, rR.un32IdWidth).put(rU.un32Version, 10);
            // A delete (operation 0) carries no station fields, but its extension bit further down
            // is still written.
            if (rU.un32Operation != 0)
            {
                oW.put(rU.un32PositionCode, 2);
                // The codes nest: 3 writes A, B and C, 2 writes B and C, 1 writes C alone, and 0
                // writes no position at all.
                if (rU.un32PositionCode == 3)
                {
                    oW.put(rU.un32A, 8);
                }
                if (rU.un32PositionCode >= 2)
                {
                    oW.put(rU.un32B, 8);
                }
                if (rU.un32PositionCode >= 1)
                {
                    oW.put(rU.un32C, 12);
                }
                oW.put(rU.n32Brand >= 0 ? 1 : 0, 1);
                if (rU.n32Brand >= 0)
                {
                    oW.put(static_cast<uint32_t>(rU.n32Brand), 8);
                }
                PutOptionalText(oW, rU.sName);
                oW.put(rU.n32Logo != -2 ? 1 : 0, 1);
                if (rU.n32Logo != -2)
                {
                    // Only -2 means absent, so -1 is sent as a value: the mask turns it into 511,
                    // all nine bits set.
                    oW.put(static_cast<uint32_t>(rU.n32Logo) & 0x1FF, 9);
                }
                PutOptionalText(oW, rU.sInfo);
                // The address is the one text here that is read from figures first, hence the
                // extra shift to letters before its characters.
                PutOptionalText(oW, rU.sAddress, true);
                PutOptionalText(oW, rU.sCity);
                oW.put(rU.n32State >= 0 ? 1 : 0, 1);
                if (rU.n32State >= 0)
                {
                    oW.put(static_cast<uint32_t>(rU.n32State), 7);
                }
                oW.put(rU.n32Zip >= 0 ? 1 : 0, 1);
                if (rU.n32Zip >= 0)
                {
                    oW.put(0, 1).put(static_cast<uint32_t>(rU.n32Zip), 17);
                }
                oW.put(0, 1); // no phone
                oW.put(rU.aTypes.empty() ? 0 : 1, 1);
                if (!rU.aTypes.empty())
                {
                    // Types and counts have separate presence bits and lengths, each 1 to 8
                    // elements stored less one; nothing here makes the two lists equally long.
                    oW.put(static_cast<uint32_t>(rU.aTypes.size()) - 1, 3);
                    for (uint32_t un32Type : rU.aTypes)
                    {
                        oW.put(un32Type, 6);
                    }
                }
                oW.put(rU.aCounts.empty() ? 0 : 1, 1);
                if (!rU.aCounts.empty())
                {
                    oW.put(static_cast<uint32_t>(rU.aCounts.size()) - 1, 3);
                    for (uint32_t un32Count : rU.aCounts)
                    {
                        oW.put(un32Count, 7);
                    }
                }
                oW.put(rU.n32Amenities1 >= 0 ? 1 : 0, 1);
                if (rU.n32Amenities1 >= 0)
                {
                    oW.put(static_cast<uint32_t>(rU.n32Amenities1), 16);
                }
                oW.put(0, 1); // no second amenity group
            }
            oW.put(rU.bExtension ? 1 : 0, 1);
            if (rU.bExtension)
            {
                // The length byte is followed by that many zero bytes: 3 gives 24 zero bits.
                oW.put(rU.un32ExtensionBytes, 8).put(0, 8 * rU.un32ExtensionBytes);
            }
        }
        // The value 3 stands where the next operation would be and ends the region, as records use
        // only 0 to 2. No record count is written.
        oW.put(3, 2);
    }
    oW.align();
    return oW.bytes();
}

void EvService::SetUp()
{
    ASSERT_NO_FATAL_FAILURE(fuel_test::FuelService::SetUp());
}

std::string EvService::EvDir()
{
    const std::string sDir = m_oDir.path("data") + "/evcharging";
    std::error_code sError;
    // The error_code overload does not throw, and a folder that already exists is no error, so the
    // method can be called repeatedly.
    std::filesystem::create_directories(sDir, sError);
    return sDir;
}

void EvService::vBuildRef(const std::string& sExtraSql)
{
    const std::string sPath = EvDir() + "/evcharging_ref.db";
    std::error_code sError;
    // An earlier copy is removed so that the fixture is built afresh; a missing file is no error
    // here.
    std::filesystem::remove(sPath, sError);
    ASSERT_TRUE(ds_kit::BuildFixture("evcharging_ref", sPath));
    // The select * copies by position, so the columns of Stations1518 must match those of
    // Stations12 in number and order. The extra statements run last and can therefore change the
    // copied stations.
    ASSERT_TRUE(
        RunSql(sPath, "insert into Regions values ( 1518 );"
                      "create table Stations1518 ( StationID int, brand varchar, logoID int,name varchar, "
                      "description varchar, addr varchar, city varchar, state int, ZIP varchar, phone int, "
                      "chargeTypeCount int, chargeTypes blob, chargeNums blob, lat int, lon int, amenities "
                      "int, primary key (stationID));"
                      "insert into Stations1518 select * from Stations12;" +
                          sExtraSql));
}

void EvService::vStartEv(bool bExpectReady)
{
    m_hService = FUEL_MGR.hStartEv("srh:", 0, 0x7, nullptr, nullptr, nullptr);
    ASSERT_NE(m_hService, nullptr);
    fuel_test::TheWorld().hService = m_hService;
    ASSERT_NO_FATAL_FAILURE(vBarrier());
    // The lambda captures this local copy by value, which keeps it from reaching the member
    // through this on the DSM side.
    DATA_SERVICE_OBJECT hService = m_hService;
    fuel_test::OnDsm([hService]
                     { DATA_vNotifyState(DATA_hManager(hService), DATA_STATE_READY, DATA_ERROR_NONE); });
    // A failed open is reported after READY, so a failure is waited for as such.
    const uint32_t eAwaited = bExpectReady ? DATA_STATE_READY : DATA_STATE_ERROR;
    ASSERT_TRUE(kernel_test::bWaitFor([&] { return DATA_eServiceState(m_hService) == eAwaited; }));
    if (bExpectReady)
    {
        ASSERT_EQ(DATA_eServiceState(m_hService), DATA_STATE_READY);
        ASSERT_NE(hProtocol(), nullptr);
    }
}

bool EvService::bProcess(const Bytes& rUnit, const ds_kit::BufferPool* poPool)
{
    // Without a pool from the caller the unit goes into a buffer of the fixture's own m_oPool.
    return bProcessWith(EV1, (poPool != nullptr ? poPool : &m_oPool)->buffer(rUnit));
}

bool EvService::bProduct(uint32_t un32Product, uint32_t un32Old, uint32_t un32New)
{
    return bProductWith(EV1, un32Product, un32Old, un32New);
}

} // namespace ev_layers
