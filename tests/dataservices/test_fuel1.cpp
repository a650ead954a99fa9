// The fuel protocol: products and their DSI, price and text access units decoded into the
// stations of a list and the price database, the units it drops, and reference-database updates
// applied to the spare copy region by region, resumed, refused and failed.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/kra_string.h"
#include "data/sql.h"
#include "dataservices/fuel/fuel_grid.h"
#include "dataservices/fuel_layers.h"
#include "dataservices/support/environment.h"
#include "dataservices/support/fakes.h"
#include "dataservices/support/query_rows.h"

namespace
{

using ds_kit::BitWriter;
using ds_kit::Bytes;
using ds_kit::QueryRows;
using ds_kit::TextRows;
using fuel_layers::Header;
using fuel_layers::Station;
using fuel_layers::Unit;

const std::pair<uint32_t, bool> kNone = {UINT32_MAX, false}; // the station lists no such fuel

// Calls the protocol's function table directly, without a running service, so a failure here
// points at the table itself and not at start-up or delivery.
TEST(Fuel1Products, StatesAndCarriage)
{
    struct Case
    {
        uint32_t un32Product;
        std::vector<uint32_t> aStates; // by DSI-reference state 0..6
    };
    // Products 3 and 0 differ only in state 3, where product 3 answers 3 and product 0 answers 2.
    // Product 1 answers 1 whatever the DSI does, which fits its having no DSI below.
    const Case aCases[] = {
        {3, {0, 3, 1, 3, 2, 4, 1}}, {0, {0, 3, 1, 2, 2, 4, 1}}, {1, {1, 1, 1, 1, 1, 1, 1}}};
    for (const Case& rCase : aCases)
    {
        for (uint32_t un32State = 0; un32State < rCase.aStates.size(); ++un32State)
        {
            // No service object is passed, so the answer has to come from the product and the DSI
            // state alone.
            EXPECT_EQ(FUEL1.eProductState(nullptr, rCase.un32Product, FUEL1_DSI, un32State, nullptr, 0),
                      rCase.aStates[un32State])
                << rCase.un32Product << " " << un32State;
        }
        DATA_DSI_INFO_STRUCT sDsi = {};
        // Product 1 must be refused by bProductDsi. The DSI details are compared only for products
        // that are carried, since a refused call promises nothing about the struct.
        const bool bCarried = rCase.un32Product != 1;
        EXPECT_EQ(FUEL1.bProductDsi(rCase.un32Product, 0, &sDsi) == TRUE, bCarried);
        if (bCarried)
        {
            EXPECT_EQ(sDsi.un16Dsi, 600);
            EXPECT_EQ(sDsi.un32AuBufferSize, 0xB800U);
            EXPECT_EQ(sDsi.bAllDmis, 1);
        }
    }
    // 0x10000 is one above the largest 16-bit value, so it can match no DSI that a unit carries.
    EXPECT_EQ(FUEL1.un32Dsi, 0x10000U);
    EXPECT_EQ(FUEL1.un32VersionWidth, 7U);
    // This is an ASSERT because the two lines after it index the array. Product 1 is not in the
    // table, only 3 and 0.
    ASSERT_EQ(FUEL1.un32NumProducts, 2U);
    EXPECT_EQ(FUEL1.pasProducts[0].un32ProductId, 3U);
    EXPECT_EQ(FUEL1.pasProducts[1].un32ProductId, 0U);
}

// Each test starts with the price product enabled and a refreshed list of two stations. Units are
// then handed to the protocol with bProcess, and the result is read back from the list entries or
// from the database file.
class Fuel1Units : public fuel_layers::FuelLayers
{
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(FuelLayers::SetUp());
        ASSERT_NO_FATAL_FAILURE(vBuildRef());
        ASSERT_NO_FATAL_FAILURE(vStartReady());
        // The last two arguments are the old and the new product state. Without this step price
        // units are refused, as PricesWaitForTheProductAndStopWithIt shows.
        ASSERT_TRUE(bProduct(FUEL1_PRODUCT_PRICES, 0, 2));
        m_hList = hList({hAround(10)});
        ASSERT_NO_FATAL_FAILURE(vRefresh());
        ASSERT_EQ(aKeys(m_hList).size(), 2U);
    }
    // Looks the entry up again on each call, so a check sees what the list holds after the latest
    // unit.
    FUEL_STATION_OBJECT hStation(uint32_t un32Id)
    {
        return hEntry(m_hList, fuel_test::Key(fuel_layers::kRegion, un32Id));
    }
    TextRows aTexts()
    {
        // A second, read-only connection, opened while the service is running, so the rows
        // compared are those that have reached the file and not the service's memory.
        SQL_OBJECT hSql = SQL_hOpen((FuelDir() + "/fuel.db").c_str(),
                                    SQL_OPEN_READ_ONLY | SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
        TextRows aRows = QueryRows(hSql, "select ID, isBrand, svcText from Text order by ID;");
        SQL_vClose(hSql);
        return aRows;
    }
    // The support object is free: no unit left it locked.
    bool bSupportFree()
    {
        KRA_OBJECT hS = hSupport();
        // A try-lock gives up at once when the object is held elsewhere, so a lock left behind
        // shows as a failed expectation and not as a test that hangs.
        if (KRAO_bLock(hS, KRAO_LOCK_TRY) != TRUE)
        {
            return false;
        }
        // The probe must give back its own lock, or it would block the units that follow.
        KRAO_vUnlock(hS);
        return true;
    }

    DSRL_OBJECT m_hList = nullptr;
};

// A unit of one header for station A (absolute id 1 in 10 bits).
Bytes OnePrice(uint8_t un8Version, uint8_t un8Multiplier, uint16_t un16Base, uint8_t un8WidthCode,
               uint32_t un32Value, uint16_t un16Region = fuel_layers::kRegion)
{
    // The one header is for fuel type 2, and the price is (base + value) x multiplier. With base
    // 300, value 3 and multiplier code 0, which stands for 10, that is 303 x 10 = 3030.
    return Unit(fuel_layers::PriceBody(un8Version, un16Region, 10,
                                       {{2, un8Multiplier, un16Base, un8WidthCode}},
                                       {{0, 1, {{0, 1, un32Value}}}}));
}

TEST_F(Fuel1Units, PriceUnitsGiveTheirPricesToTheStations)
{
    // The text set has to come first: a price unit is taken only if its version equals that of the
    // stored texts, so both carry 5 here.
    ASSERT_TRUE(bProcess(Unit(fuel_layers::TextBody(5, {{2, "Premium"}}))));
    ASSERT_TRUE(FUEL_DB.bVersionEqual(hDb(), 5));
    struct Case
    {
        const char* pacName;
        Bytes aUnit;
        uint32_t un32Price;
        bool bAvailable;
    };
    // Multiplier codes 0, 2 and 3 stand for 10, 100 and 1: (300 + 3) x 10 = 3030, (30 + 4) x 100 =
    // 3400, 3000 + 99 = 3099. Width code 0 gives two bits, where 3 is all ones and means no price,
    // so the entry becomes 0 and unavailable. With an extension in the unit the value is still
    // found: 1000 + 7 = 1007.
    const Case aCases[] = {
        {"x10", OnePrice(5, 0, 300, 2, 3), 3030, true},
        {"x100", OnePrice(5, 2, 30, 2, 4), 3400, true},
        {"x1", OnePrice(5, 3, 3000, 6, 99), 3099, true},
        {"all ones in two bits", OnePrice(5, 0, 300, 0, 3), 0, false},
        {"with an extension",
         Unit(fuel_layers::PriceBody(5, 1518, 10, {{2, 3, 1000, 4}}, {{0, 1, {{0, 0, 7}}}}, 3, true)), 1007,
         true},
    };
    for (const Case& rCase : aCases)
    {
        SCOPED_TRACE(rCase.pacName);
        EXPECT_TRUE(bProcess(rCase.aUnit));
        // All cases write to the same station and fuel type, so each must replace the one before.
        // The all-ones case therefore also shows that the earlier 3099 is taken away and not kept.
        EXPECT_EQ(Price(hStation(1), 2), std::make_pair(rCase.un32Price, rCase.bAvailable));
        EXPECT_TRUE(bSupportFree());
    }
}

TEST_F(Fuel1Units, StationIdsFollowTheirPrefixCodes)
{
    ASSERT_TRUE(bProcess(Unit(fuel_layers::TextBody(5, {{2, "Premium"}}))));
    // Absolute id 1 in 5 bits, then "1": id 2; two fuel types, the second only at station 2.
    const std::vector<Header> aHeaders = {{2, 3, 0, 10}, {0, 3, 0, 10}};
    // Base 0 and multiplier code 3 make the written values the prices themselves. Station 1 has a
    // value under the first header only, so it gets fuel type 2 and no fuel type 0.
    const std::vector<Station> aStations = {{0, 1, {{0, 0, 310}}}, {1, 0, {{0, 1, 320}, {1, 1, 290}}}};
    ASSERT_TRUE(bProcess(Unit(fuel_layers::PriceBody(5, 1518, 5, aHeaders, aStations))));
    EXPECT_EQ(Price(hStation(1), 2), std::make_pair(310U, true));
    EXPECT_EQ(Price(hStation(1), 0), kNone);
    EXPECT_EQ(Price(hStation(2), 2), std::make_pair(320U, true));
    EXPECT_EQ(Price(hStation(2), 0), std::make_pair(290U, true));
    // Steps of 2 ("01") from id 0 reach station 2 directly.
    ASSERT_TRUE(bProcess(Unit(fuel_layers::PriceBody(5, 1518, 5, aHeaders, {{2, 0, {{0, 0, 330}}}}))));
    EXPECT_EQ(Price(hStation(2), 2), std::make_pair(330U, true));
    // A unit leaves stations it does not name alone: station 1 still has the 310 from the unit
    // before.
    EXPECT_EQ(Price(hStation(1), 2), std::make_pair(310U, true));
}

TEST_F(Fuel1Units, UnitsThatDoNotFitAreDropped)
{
    ASSERT_TRUE(bProcess(Unit(fuel_layers::TextBody(5, {{2, "Premium"}}))));
    // Sets the known price of 3030. Apart from the repeated unit, the complete units below carry
    // other values, so one that was taken by mistake would show as a changed price.
    ASSERT_TRUE(bProcess(OnePrice(5, 0, 300, 2, 3)));
    Bytes aBadCrc = OnePrice(5, 0, 300, 2, 4);
    // One flipped bit is enough to make the CRC fail while everything else in the unit stays
    // valid.
    aBadCrc.back() ^= 0x01;
    Bytes aShortBody = fuel_layers::PriceBody(5, 1518, 10, {{2, 0, 300, 2}}, {{0, 1, {{0, 1, 5}}}});
    // Puts 2 in the upper four bits and keeps the lower four. This is done on the body, before
    // Unit wraps it, so the CRC is right and the version is the only reason to drop the unit.
    aShortBody[0] = static_cast<uint8_t>((2 << 4) | (aShortBody[0] & 0x0F));
    std::vector<Header> aMany(65, Header{2, 0, 300, 2});
    // The repeated unit is byte for byte the one accepted above, and it is still recognised after
    // seven dropped units, so a dropped unit does not displace the last accepted one. The
    // three-byte unit has DSI 600 (0x0258, low byte first) and a single byte after it.
    const struct
    {
        const char* pacName;
        Bytes aUnit;
    } aCases[] = {
        {"bad CRC", aBadCrc},
        {"another DSI",
         Unit(fuel_layers::PriceBody(5, 1518, 10, {{2, 0, 300, 2}}, {{0, 1, {{0, 1, 7}}}}), 601)},
        {"protocol version 2", Unit(aShortBody)},
        {"multiplier code 1", OnePrice(5, 1, 300, 2, 8)},
        {"65 headers", Unit(fuel_layers::PriceBody(5, 1518, 10, aMany, {{0, 1, {{0, 1, 9}}}}))},
        {"a region the database lacks", OnePrice(5, 0, 300, 2, 10, 1519)},
        {"another text version", OnePrice(4, 0, 300, 2, 11)},
        {"a repeated unit", OnePrice(5, 0, 300, 2, 3)},
        {"too short for its header", {0x58, 0x02, 0x10}},
    };
    for (const auto& rCase : aCases)
    {
        SCOPED_TRACE(rCase.pacName);
        // The cases share one fixture, so each drop must leave both the price and the support lock
        // as they were for the next case.
        EXPECT_FALSE(bProcess(rCase.aUnit));
        EXPECT_EQ(Price(hStation(1), 2), std::make_pair(3030U, true));
        EXPECT_TRUE(bSupportFree());
    }
    // A unit cut inside a station still ends its region; the stations before it are taken.
    Bytes aCut =
        fuel_layers::PriceBody(5, 1518, 10, {{2, 0, 300, 2}}, {{0, 2, {{0, 1, 1}}}, {0, 1, {{0, 1, 2}}}});
    // The body is shortened before Unit adds the CRC, so the unit passes that check and ends early
    // only in the station data. Station 2 comes first and is complete: (300 + 1) x 10 = 3010.
    aCut.resize(aCut.size() - 2);
    EXPECT_TRUE(bProcess(Unit(aCut)));
    EXPECT_EQ(Price(hStation(2), 2), std::make_pair(3010U, true));
    EXPECT_TRUE(bSupportFree());
}

TEST_F(Fuel1Units, TextSetsReplaceTheStoredTextsOncePerVersion)
{
    ASSERT_TRUE(bProcess(Unit(fuel_layers::TextBody(5, {{2, "Premium"}, {4, "E85"}}))));
    EXPECT_EQ(aTexts(), (TextRows{{"2", "0", "Premium"}, {"4", "0", "E85"}}));
    // The same version again changes nothing; another class is not the fuel types'.
    EXPECT_FALSE(bProcess(Unit(fuel_layers::TextBody(5, {{6, "Kerosene"}}))));
    // Even a newer version is refused when its class is 1, and the two stored rows stay.
    EXPECT_FALSE(bProcess(Unit(fuel_layers::TextBody(6, {{6, "Kerosene"}}, 1))));
    EXPECT_EQ(aTexts().size(), 2U);
    // A set of three cut after two: what came is stored, and the version's next carousel is
    // applied again.
    Bytes aCut = fuel_layers::TextBody(7, {{1, "Plus"}, {3, "Diesel"}}, 0, 3);
    // The body announces three texts and holds two. The old rows for 2 and 4 are gone, so a set
    // replaces the table and does not merge into it, even when it is cut.
    ASSERT_TRUE(bProcess(Unit(aCut)));
    EXPECT_EQ(aTexts(), (TextRows{{"1", "0", "Plus"}, {"3", "0", "Diesel"}}));
    // Version 7 is stored although the set was incomplete, so the version alone cannot tell
    // whether a set still has to be applied.
    EXPECT_TRUE(FUEL_DB.bVersionEqual(hDb(), 7));
    ASSERT_TRUE(bProcess(Unit(fuel_layers::TextBody(7, {{1, "Plus"}, {3, "Diesel"}, {5, "Gas"}}))));
    EXPECT_EQ(aTexts(), (TextRows{{"1", "0", "Plus"}, {"3", "0", "Diesel"}, {"5", "0", "Gas"}}));
    // Once the full set is in, version 7 counts as done and is refused like any repeated version.
    EXPECT_FALSE(bProcess(Unit(fuel_layers::TextBody(7, {{1, "Plus"}}))));
    EXPECT_TRUE(bSupportFree());
}

TEST_F(Fuel1Units, PricesWaitForTheProductAndStopWithIt)
{
    // With the texts of version 5 in place, the refusal below can only come from the disabled
    // product.
    ASSERT_TRUE(bProcess(Unit(fuel_layers::TextBody(5, {{2, "Premium"}}))));
    ASSERT_TRUE(bProduct(FUEL1_PRODUCT_PRICES, 2, DATA_PRODUCT_DISABLED));
    EXPECT_FALSE(bProcess(OnePrice(5, 0, 300, 2, 3)));
    EXPECT_EQ(Price(hStation(1), 2), kNone);
    EXPECT_TRUE(bSupportFree());
    ASSERT_TRUE(bProduct(FUEL1_PRODUCT_PRICES, 0, 2));
    // Uses value 4 where the refused unit had 3, so (300 + 4) x 10 = 3040 can only come from this
    // unit.
    EXPECT_TRUE(bProcess(OnePrice(5, 0, 300, 2, 4)));
    EXPECT_EQ(Price(hStation(1), 2), std::make_pair(3040U, true));
    // Product 7 is not one the protocol knows, so enabling it fails.
    EXPECT_FALSE(bProduct(7, 0, 2));
    EXPECT_TRUE(bProduct(FUEL1_PRODUCT_PRICES, 2, 3)) << "other transitions change nothing";
}

// ---------------------------------------------------------------------------------------------
// Reference updates
// ---------------------------------------------------------------------------------------------

using fuel_layers::Insert;
using fuel_layers::Rec;
using fuel_layers::Record;
using fuel_layers::Region;
using fuel_layers::UpdateFileBytes;

// Runs the reference update without real file delivery. A fake takes the client that the product
// registers, and the tests call the registered update function themselves with the argument the
// client was given.
class Fuel1Update : public fuel_layers::FuelLayers
{
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(FuelLayers::SetUp());
        // The fake has to exist before the product is enabled, because enabling it is what creates
        // the client.
        m_oRfd.emplace();
        ASSERT_NO_FATAL_FAILURE(vBuildRef());
        ASSERT_NO_FATAL_FAILURE(vStartReady());
        ASSERT_TRUE(bProduct(FUEL1_PRODUCT_REFERENCE, 0, 2));
        ASSERT_EQ(m_oRfd->clients().size(), 1U);
        const ds_kit::FakeRfd::Client sClient = m_oRfd->clients()[0];
        EXPECT_EQ(sClient.un8Index, 0);
        EXPECT_EQ(sClient.un16Version, fuel_layers::kRefVersion);
        EXPECT_EQ(sClient.un32VersionWidth, 7U);
        EXPECT_EQ(sClient.eUpdate, FUEL1_eReferenceUpdate);
        // The update function gets its state only through this pointer, so it must be the one
        // handed over at registration.
        m_pvControl = sClient.pvArg;
        ASSERT_NE(m_pvControl, nullptr);
    }
    void TearDown() override
    {
        // The service goes down first, so the fake is still there while the product gives up its
        // client.
        FuelLayers::TearDown();
        m_oRfd.reset();
    }
    // Feeds a file to the update function, in at most un32MaxCalls calls, starting from the number
    // of regions said to be done. A limit that is reached first gives MORE, which is how the tests
    // interrupt an update. The END call follows whatever the result, so that a later run on the
    // same control object starts fresh.
    uint32_t eApply(const Bytes& rFile, uint32_t un32Progress = 0, uint32_t un32MaxCalls = 1000,
                    uint16_t un16Version = 4)
    {
        ds_kit::UpdateFile oFile(m_oDir, rFile);
        const uint32_t eResult = oFile.apply(FUEL1_eReferenceUpdate, m_pvControl, un16Version, un32Progress,
                                             nullptr, un32MaxCalls);
        (void)FUEL1_eReferenceUpdate(nullptr, RFDINT_UPDATE_STATE_END, nullptr, un16Version, 0, m_pvControl);
        return eResult;
    }
    std::string OtherPath() { return FuelDir() + "/fuel_ref.b.db"; }
    TextRows aOther(const std::string& sSql)
    {
        SQL_OBJECT hSql =
            SQL_hOpen(OtherPath().c_str(), SQL_OPEN_READ_ONLY | SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
        // A missing copy gives one row saying so, which makes a failed comparison readable and
        // cannot pass for an empty result.
        TextRows aRows = hSql != nullptr ? QueryRows(hSql, sSql) : TextRows{{"no copy"}};
        SQL_vClose(hSql);
        return aRows;
    }
    // Holds every progress value set since the client was created, across several runs of eApply
    // and not just the last.
    std::vector<uint32_t> aProgress() { return m_oRfd->clients()[0].aProgress; }

    std::optional<ds_kit::FakeRfd> m_oRfd;
    void* m_pvControl = nullptr;
};

// Regions 1518 to 1522, each adding a station 10 named after its region. The copy in use has only
// one region, so four of them are new to it.
std::vector<Region> FiveRegions()
{
    std::vector<Region> aRegions;
    for (uint16_t un16Region = 1518; un16Region < 1523; ++un16Region)
    {
        aRegions.push_back({un16Region, {Insert(10, "Station " + std::to_string(un16Region))}});
    }
    return aRegions;
}

TEST_F(Fuel1Update, AFileBecomesTheOtherCopy)
{
    std::vector<Region> aRegions = FiveRegions();
    // Changes the phone of station 1 only; its name, Harbor Exxon, must survive.
    Record sPhone = Rec(2, 1, 0);
    sPhone.un64Phone = 2125550100;
    // Removes station 2, which is why the rows expected for region 1518 go from 1 to 3.
    Record sGone = Rec(0, 2, 0);
    // A record is taken only if its version is above that of the reference data. Station 11 has
    // the same version and is skipped; station 12 is one above and is written.
    Record sOld = Insert(11, "Too Old");
    sOld.n32Version = fuel_layers::kRefVersion;
    Record sNew = Insert(12, "New Enough");
    sNew.n32Version = fuel_layers::kRefVersion + 1;
    aRegions[0].aRecords.insert(aRegions[0].aRecords.end(), {sPhone, sGone, sOld, sNew});
    ASSERT_EQ(eApply(UpdateFileBytes({{1, "Mobil"}, {2, "Gulf"}}, aRegions)), RFDINT_UPDATE_RESULT_DONE);

    EXPECT_EQ(aOther("select ID from Regions order by ID;"),
              (TextRows{{"1518"}, {"1519"}, {"1520"}, {"1521"}, {"1522"}}));
    EXPECT_EQ(aOther("select version from Version where type = 2;"), (TextRows{{"4"}}));
    int32_t n32Lat = 0;
    int32_t n32Lon = 0;
    // The expected position goes through the same grid function as the update, from offsets 1024 +
    // 192 + 37 = 1253 and 2048 + 256 + 2 = 2306 in region 1519.
    FUEL_GRID_vPosition(1519, 1 * 1024 + 3 * 64 + 0x25, 2 * 1024 + 4 * 64 + 0x02, &n32Lat, &n32Lon);
    // The brand is stored as its text and not as the file's code, and 02134 keeps its leading
    // zero.
    EXPECT_EQ(aOther("select * from Stations1519;"),
              (TextRows{{"10", "Mobil", "Station 1519", "", "Albany", "32", "02134", "5185550123",
                         std::to_string(n32Lat), std::to_string(n32Lon), "3"}}));
    EXPECT_EQ(aOther("select StationID, phone, name from Stations1518 order by StationID;"),
              (TextRows{{"1", "2125550100", "Harbor Exxon"},
                        {"3", "9145550103", "No Position"},
                        {"10", "5185550123", "Station 1518"},
                        {"12", "5185550123", "New Enough"}}));
    // Progress moves on by one per region, which is what lets an interrupted update resume at a
    // region boundary.
    EXPECT_EQ(aProgress(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    // The copy in use is untouched.
    SQL_OBJECT hInUse = SQL_hOpen((FuelDir() + "/fuel_ref.db").c_str(), SQL_OPEN_READ_ONLY, nullptr);
    EXPECT_EQ(QueryRows(hInUse, "select count(*) from Regions;"), (TextRows{{"1"}}));
    SQL_vClose(hInUse);
}

TEST_F(Fuel1Update, BadFilesFailAndLeaveNoCopy)
{
    const struct
    {
        const char* pacName;
        Bytes aFile;
    } aCases[] = {
        {"region count 0", UpdateFileBytes({{1, "Mobil"}}, {}, 0)},
        {"a repeated brand code", UpdateFileBytes({{1, "Mobil"}, {1, "Gulf"}}, FiveRegions())},
        {"cut inside a region",
         []
         {
             Bytes a = UpdateFileBytes({{1, "Mobil"}}, FiveRegions());
             a.resize(a.size() / 2);
             return a;
         }()},
        {"an empty file", {}},
    };
    for (const auto& rCase : aCases)
    {
        SCOPED_TRACE(rCase.pacName);
        // Each case follows a failed one on the same client, so a failure must also leave nothing
        // behind that disturbs the next update.
        EXPECT_EQ(eApply(rCase.aFile), RFDINT_UPDATE_RESULT_FAILED);
        EXPECT_FALSE(std::filesystem::exists(OtherPath()));
        EXPECT_TRUE(std::filesystem::exists(FuelDir() + "/fuel_ref.db"));
    }
}

TEST_F(Fuel1Update, AnInterruptedUpdateResumesAfterItsLastRegion)
{
    const Bytes aFile = UpdateFileBytes({{1, "Mobil"}}, FiveRegions());
    // Three calls bring the update through three regions, then the limit stops it.
    ASSERT_EQ(eApply(aFile, 0, 3), RFDINT_UPDATE_RESULT_MORE);
    EXPECT_EQ(aProgress(), (std::vector<uint32_t>{1, 2, 3}));
    // Version -1 marks the copy as unfinished; the real version is written only when the last
    // region is in.
    EXPECT_EQ(aOther("select version from Version where type = 2;"), (TextRows{{"-1"}}));
    // Marks what was written, so that a rewrite would show.
    ASSERT_TRUE(
        fuel_layers::RunSql(OtherPath(), "update Stations1519 set name = 'Kept' where StationID = 10;"));
    // Resuming at 3 skips regions 1518 to 1520 and writes 1521 and 1522. The name Kept in region
    // 1519 would be lost if the file were applied from the start.
    ASSERT_EQ(eApply(aFile, 3), RFDINT_UPDATE_RESULT_DONE);
    EXPECT_EQ(aOther("select name from Stations1519;"), (TextRows{{"Kept"}}));
    EXPECT_EQ(aOther("select name from Stations1522;"), (TextRows{{"Station 1522"}}));
    EXPECT_EQ(aProgress(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(aOther("select version from Version where type = 2;"), (TextRows{{"4"}}));
}

TEST_F(Fuel1Update, AResumeWithoutItsUnfinishedCopyStartsAgain)
{
    const Bytes aFile = UpdateFileBytes({{1, "Mobil"}}, FiveRegions());
    for (const bool bCopyLeft : {false, true})
    {
        SCOPED_TRACE(bCopyLeft ? "a finished copy" : "no copy");
        // The first pass leaves a complete copy behind, so it is removed before the next one
        // builds its own. Removing a file that does not exist is not an error.
        std::filesystem::remove(OtherPath());
        if (bCopyLeft)
        {
            ASSERT_TRUE(fuel_layers::BuildDb(OtherPath(), fuel_layers::RefSql(2)));
        }
        // Progress 3 claims three finished regions, but no unfinished copy holds them. Going on
        // from there would lose regions 1518 to 1520, so the update has to start over.
        ASSERT_EQ(eApply(aFile, 3), RFDINT_UPDATE_RESULT_DONE);
        EXPECT_EQ(aOther("select name from Stations1518 where StationID = 10;"),
                  (TextRows{{"Station 1518"}}));
        EXPECT_EQ(aOther("select count(*) from Regions;"), (TextRows{{"5"}}));
        const std::vector<uint32_t> aSet = aProgress();
        // Guards the end() - 6 below, which would be undefined on a shorter vector.
        ASSERT_GE(aSet.size(), 6U);
        // The list also holds the values of the earlier pass, so only its tail is compared: the
        // reset to 0, then one step for each of the five regions.
        EXPECT_EQ(std::vector<uint32_t>(aSet.end() - 6, aSet.end()),
                  (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    }
}

// A database layer that cannot give the copies' paths.
BOOLEAN bNoPaths(FUEL_DB_OBJECT, STRING_OBJECT*, STRING_OBJECT*)
{
    return FALSE;
}

TEST_F(Fuel1Update, WithoutTheCopiesPathsAnUpdateFailsAndWritesNothing)
{
    const Bytes aFile = UpdateFileBytes({{1, "Mobil"}}, FiveRegions());
    // A copy of the real table with one function replaced, so everything but the path lookup works
    // as usual.
    FUEL_DB_INTERFACE_STRUCT sNoPaths = FUEL_DB;
    sNoPaths.bRefPaths = bNoPaths;
    auto* psUpdate = static_cast<FUEL1_UPDATE_STRUCT*>(m_pvControl);
    psUpdate->psDbTable = &sNoPaths;
    EXPECT_EQ(eApply(aFile), RFDINT_UPDATE_RESULT_FAILED);
    // The real table goes back before the next update, and before the local one that the pointer
    // refers to goes out of scope.
    psUpdate->psDbTable = &FUEL_DB;
    EXPECT_FALSE(std::filesystem::exists(OtherPath()));
    EXPECT_TRUE(aProgress().empty());
    // Nothing of the failed start stays in the way of the next one.
    EXPECT_EQ(eApply(aFile), RFDINT_UPDATE_RESULT_DONE);
    EXPECT_EQ(aOther("select version from Version where type = 2;"), (TextRows{{"4"}}));
}

TEST_F(Fuel1Update, TheClientGoesWithItsProduct)
{
    ASSERT_TRUE(bProduct(FUEL1_PRODUCT_REFERENCE, 2, DATA_PRODUCT_DISABLED));
    EXPECT_TRUE(m_oRfd->clients()[0].bDestroyed);
    // Makes the fake refuse to create a client. Enabling the product must then fail and not report
    // a product that could receive no updates.
    m_oRfd->log().answer("hCreateClient", 0);
    EXPECT_FALSE(bProduct(FUEL1_PRODUCT_REFERENCE, 0, 2));
}

} // namespace

namespace
{

// ---------------------------------------------------------------------------------------------
// The service started through its own entry, end to end over the protocol and the databases
// ---------------------------------------------------------------------------------------------

class FuelEndToEnd : public fuel_layers::FuelLayers
{
  protected:
    // Starts "FuelService" through the manager's entry 23 and makes it READY.
    void vStartFuel()
    {
        m_hService = FUEL_MGR.hStartFuel("srh:", 0, 0x7, nullptr, nullptr, nullptr);
        ASSERT_NE(m_hService, nullptr);
        // The shared test helpers reach the service through this handle, so it is set before any
        // of them is used.
        fuel_test::TheWorld().hService = m_hService;
        ASSERT_NO_FATAL_FAILURE(vBarrier());
        DATA_SERVICE_OBJECT hService = m_hService;
        // No DSI status is announced in these tests, so the READY state is raised by hand, on the
        // DSM task. The handle is captured by value in a local.
        fuel_test::OnDsm([hService]
                         { DATA_vNotifyState(DATA_hManager(hService), DATA_STATE_READY, DATA_ERROR_NONE); });
        // The state change is handled asynchronously, so the test waits for it before it looks at
        // the protocol.
        ASSERT_TRUE(
            kernel_test::bWaitFor([&] { return DATA_eServiceState(m_hService) == DATA_STATE_READY; }));
        ASSERT_NE(hProtocol(), nullptr);
    }
};

TEST_F(FuelEndToEnd, BroadcastPricesReachTheListAndSurviveARestart)
{
    ASSERT_NO_FATAL_FAILURE(vBuildRef());
    ASSERT_NO_FATAL_FAILURE(vStartFuel());
    EXPECT_EQ(DATA_eServiceState(m_hService), DATA_STATE_READY);
    ASSERT_TRUE(bProduct(FUEL1_PRODUCT_PRICES, 0, 2));
    DSRL_OBJECT hNear = hList({hAround(10)});
    ASSERT_NO_FATAL_FAILURE(vRefresh());
    ASSERT_EQ(aKeys(hNear).size(), 2U);
    // Version 9 must match the price unit below, and is looked for again after the restart.
    ASSERT_TRUE(bProcess(Unit(fuel_layers::TextBody(9, {{2, "Premium"}}))));
    // Station B: absolute id 2, (v + base) x multiplier = (17 + 300) x 10, a day old.
    ASSERT_TRUE(
        bProcess(Unit(fuel_layers::PriceBody(9, 1518, 10, {{2, 0, 300, 6}}, {{0, 2, {{0, 1, 17}}}}))));
    FUEL_STATION_OBJECT hB = hEntry(hNear, fuel_test::Key(fuel_layers::kRegion, fuel_layers::kStationB));
    ASSERT_NE(hB, nullptr);
    EXPECT_EQ(Price(hB, 2), std::make_pair(3170U, true));

    // The list goes and stores what it showed; a new start on the same directory shows it at once.
    ASSERT_NO_FATAL_FAILURE(vStop());
    SQL_OBJECT hPrices = SQL_hOpen((FuelDir() + "/fuel.db").c_str(), SQL_OPEN_READ_ONLY, nullptr);
    // Both listed stations are stored, also station 1, which had no price: it gets a count of 0
    // and an empty list. The single price of station 2 takes 24 bytes.
    EXPECT_EQ(QueryRows(hPrices,
                        "select regionID, StationID, numPrices, length(priceList) from Prices order by "
                        "StationID;"),
              (TextRows{{"1518", "1", "0", "0"}, {"1518", "2", "1", "24"}}));
    SQL_vClose(hPrices);
    ASSERT_NO_FATAL_FAILURE(vStartFuel());
    EXPECT_TRUE(FUEL_DB.bVersionEqual(hDb(), 9));
    // Neither a refresh nor the price product is requested after this start, so whatever the list
    // shows comes from the stored rows.
    DSRL_OBJECT hAgain = hList({hAround(10)});
    FUEL_STATION_OBJECT hStored =
        hEntry(hAgain, fuel_test::Key(fuel_layers::kRegion, fuel_layers::kStationB));
    ASSERT_NE(hStored, nullptr);
    EXPECT_EQ(Price(hStored, 2), std::make_pair(3170U, true));
    EXPECT_EQ(hEntry(hAgain, fuel_test::Key(fuel_layers::kRegion, fuel_layers::kStationA)), nullptr)
        << "a station without stored prices waits for the refresh";
}

} // namespace
