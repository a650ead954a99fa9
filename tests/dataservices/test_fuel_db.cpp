// The fuel database layer: the station changes of a reference update on a copy, the reference
// copies' version marks and regions, and, on the running service, the price database as created,
// re-created and pruned, the reference copy chosen, and the stations and stored prices that the
// queries hand to the lists.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/kra_string.h"
#include "data/sql.h"
#include "dataservices/fuel_layers.h"
#include "dataservices/support/query_rows.h"
#include "osal/osal_mem.h"
#include "osal/osal_time.h"

namespace
{

using ds_kit::QueryRows;
using ds_kit::TextRows;
using fuel_layers::FuelLayers;

// ---------------------------------------------------------------------------------------------
// Statements on a reference copy
// ---------------------------------------------------------------------------------------------

class FuelRefCopy : public ::testing::Test
{
  protected:
    // KRA_eInitialize runs after the OSAL and the clock are up, and the copy is built before
    // m_hSql opens it. Helpers that take m_sPath, such as RunSql, work on the same file by its
    // path, so the tests can change rows behind the connection under test.
    void SetUp() override
    {
        ASSERT_TRUE(ds_kit::StartOsal());
        ASSERT_TRUE(ds_kit::SetClock());
        ASSERT_EQ(KRA_eInitialize(m_oDir.path("data").c_str(), nullptr, nullptr, nullptr),
                  KRA_RETURN_CODE_SUCCESS);
        m_sPath = m_oDir.path("copy.db");
        ASSERT_TRUE(fuel_layers::BuildDb(m_sPath, fuel_layers::RefSql()));
        m_hSql = SQL_hOpen(m_sPath.c_str(), SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
        ASSERT_NE(m_hSql, nullptr);
        // A small buffer, so that every long statement has to grow it.
        m_tSize = 16;
        // The update call gets the addresses of this pointer and of m_tSize, so it can swap in a
        // larger block. The first block must therefore come from the OSAL allocator, and TearDown
        // frees whichever block the member points to by then.
        m_pacBuffer = static_cast<char*>(OSAL_pvMemoryAllocate("FuelRefCopy", m_tSize, TRUE));
        ASSERT_NE(m_pacBuffer, nullptr);
    }
    void TearDown() override
    {
        OSAL_vMemoryFree(m_pacBuffer);
        SQL_vClose(m_hSql);
        EXPECT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    }

    // A record that carries no change: null texts and a zero phone from the empty initializer,
    // plus the NONE marks for state and coordinates, where zero would be a value. Tests set just
    // the fields an update should carry.
    static FUEL_STATION_RECORD_STRUCT sRecord(uint32_t un32Id)
    {
        FUEL_STATION_RECORD_STRUCT s = {};
        s.n16Region = fuel_layers::kRegion;
        s.un32StationId = un32Id;
        s.n16State = FUEL_STATE_NONE;
        s.n32Lat = FUEL_COORDINATE_NONE;
        s.n32Lon = FUEL_COORDINATE_NONE;
        return s;
    }
    // Null stays null, which in a record means that the text is not carried.
    static STRING_OBJECT hText(const char* pacText)
    {
        return pacText != nullptr ? STRING_hCreate(pacText, 0) : nullptr;
    }

    // The buffer and its size go in by address, so growth in one change lasts into the next. The
    // call also consumes the record's texts and sets their handles to null, so a record with texts
    // serves for one change.
    BOOLEAN bChange(FUEL_STATION_RECORD_STRUCT* psRecord, uint8_t un8Operation, uint8_t bAmenities = 0)
    {
        return FUEL_DB.bUpdateStation(m_hSql, &m_pacBuffer, &m_tSize, psRecord, un8Operation, bAmenities);
    }
    // Rows come back as text, so numbers are compared in their decimal form, and the order by
    // keeps the positions stable: index 0 is station 1.
    TextRows aRows() { return QueryRows(m_hSql, "select * from Stations1518 order by StationID;"); }

    ds_kit::TempDir m_oDir;
    std::string m_sPath;
    SQL_OBJECT m_hSql = nullptr;
    char* m_pacBuffer = nullptr;
    size_t m_tSize = 0;
};

// Runs one change per case and compares whole rows, so a column written by mistake shows up as
// well as one left out.
TEST_F(FuelRefCopy, StationChangesTouchOnlyWhatTheyCarry)
{
    const TextRows aBefore = aRows();
    ASSERT_EQ(aBefore.size(), 3U);
    struct Case
    {
        const char* pacName;
        uint8_t un8Operation;
        uint8_t bAmenities;
        FUEL_STATION_RECORD_STRUCT sRecord;
        TextRows aExpected; // rows of stations 1 and 99 after the change
    };
    FUEL_STATION_RECORD_STRUCT sPhone = sRecord(1);
    sPhone.un64Phone = 2125550199;
    FUEL_STATION_RECORD_STRUCT sNothing = sRecord(1);
    FUEL_STATION_RECORD_STRUCT sMissing = sRecord(99);
    // An update for a station that is not in the table has to insert it. This case passes
    // bAmenities as 0 and still expects amenities 7 in the new row, so the flag matters for
    // changing a row, not for creating one.
    sMissing.n16State = 5;
    sMissing.un64Phone = 3035550100;
    sMissing.n32Lat = 1;
    sMissing.n32Lon = 2;
    sMissing.un32Amenities = 7;
    FUEL_STATION_RECORD_STRUCT sAll = sRecord(1);
    sAll.n16State = 9;
    sAll.n32Lat = 10;
    sAll.n32Lon = -11;
    sAll.un32Amenities = 0x30;
    std::vector<std::string> aOne = aBefore[0];
    // The indexes follow the column order of select *: 5 is the state, 7 the phone, 8 and 9 the
    // latitude and longitude, 10 the amenities.
    std::vector<std::string> aPhoned = aOne;
    aPhoned[7] = "2125550199";
    std::vector<std::string> aAll = aOne;
    aAll[5] = "9";
    aAll[8] = "10";
    aAll[9] = "-11";
    // 0x30 is stored as a plain integer, so it reads back as 48.
    aAll[10] = "48";
    Case aCases[] = {
        {"phone only", FUEL_STATION_UPDATE, 0, sPhone, {aPhoned}},
        {"no field", FUEL_STATION_UPDATE, 0, sNothing, {aOne}},
        {"numbers and amenities", FUEL_STATION_UPDATE, 1, sAll, {aAll}},
        {"missing station inserted",
         FUEL_STATION_UPDATE,
         0,
         sMissing,
         {aOne, {"99", "", "", "", "", "5", "", "3035550100", "1", "2", "7"}}},
    };
    for (Case& rCase : aCases)
    {
        SCOPED_TRACE(rCase.pacName);
        // Puts the table back before each case: station 99 goes, and station 1 gets its original
        // numbers again. The literals have to match the row that RefSql creates, because the
        // expected rows are derived from aBefore. Texts need no reset, since no case changes them.
        ASSERT_TRUE(fuel_layers::RunSql(m_sPath, "delete from Stations1518 where StationID = 99;"));
        ASSERT_TRUE(fuel_layers::RunSql(
            m_sPath, "update Stations1518 set phone=7185550101, state=32, lat=" + aBefore[0][8] +
                         ", lon=" + aBefore[0][9] + ", amenities=3 where StationID=1;"));
        EXPECT_TRUE(bChange(&rCase.sRecord, rCase.un8Operation, rCase.bAmenities));
        EXPECT_EQ(
            QueryRows(m_hSql, "select * from Stations1518 where StationID in (1, 99) order by StationID;"),
            rCase.aExpected);
        // The neighbours must be unchanged, which would fail if a statement lost its station
        // condition.
        EXPECT_EQ(
            QueryRows(m_hSql, "select * from Stations1518 where StationID in (2, 3) order by StationID;"),
            (TextRows{aBefore[1], aBefore[2]}));
    }
}

// Quotes, semicolons and comment marks in a text must end up in the column as data. A text pasted
// unescaped into a statement would break it or run a second one.
TEST_F(FuelRefCopy, TextsAreStoredAsTheyCame)
{
    const TextRows aBefore = aRows();
    const char* const apacTexts[] = {"O'Neil", "Two '' quotes", "a; drop table Regions; --", "' or 1=1 --",
                                     "select * from Version;"};
    for (uint8_t un8Operation : {FUEL_STATION_INSERT, FUEL_STATION_UPDATE})
    {
        for (const char* pacText : apacTexts)
        {
            SCOPED_TRACE(std::string(pacText) + " op " + std::to_string(un8Operation));
            // Station 50 is inserted once per text, so from the second text on the insert meets an
            // existing row. It must still succeed and leave a single row with the new texts. The
            // update pass rewrites station 2 in the same way.
            FUEL_STATION_RECORD_STRUCT s = sRecord(un8Operation == FUEL_STATION_INSERT ? 50 : 2);
            s.hBrand = hText(pacText);
            s.hName = hText(pacText);
            s.hAddress = hText(pacText);
            s.hCity = hText(pacText);
            s.hZip = hText(pacText);
            ASSERT_TRUE(bChange(&s, un8Operation));
            // The handles are null after the change, so the test has nothing to destroy.
            EXPECT_EQ(s.hBrand, nullptr);
            EXPECT_EQ(s.hZip, nullptr);
            const TextRows aText =
                QueryRows(m_hSql, "select brand, name, addr, city, ZIP from Stations1518 where "
                                  "StationID = " +
                                      std::to_string(un8Operation == FUEL_STATION_INSERT ? 50 : 2) + ";");
            EXPECT_EQ(aText, (TextRows{{pacText, pacText, pacText, pacText, pacText}}));
            EXPECT_EQ(
                QueryRows(m_hSql, "select * from Stations1518 where StationID in (1, 3) order by StationID;"),
                (TextRows{aBefore[0], aBefore[2]}));
            // The drop table text would remove this table if it were ever executed.
            EXPECT_EQ(QueryRows(m_hSql, "select * from Regions;"), (TextRows{{"1518"}}));
        }
    }
}

TEST_F(FuelRefCopy, DeletesAndRefusedOperations)
{
    // A delete needs just the region and the station id; the record carries nothing else.
    FUEL_STATION_RECORD_STRUCT sGone = sRecord(2);
    EXPECT_TRUE(bChange(&sGone, FUEL_STATION_DELETE));
    EXPECT_EQ(QueryRows(m_hSql, "select StationID from Stations1518 order by StationID;"),
              (TextRows{{"1"}, {"3"}}));
    FUEL_STATION_RECORD_STRUCT sOdd = sRecord(1);
    // A refused change consumes its texts too. A caller that destroyed them after a FALSE would
    // free them twice.
    sOdd.hName = hText("freed anyway");
    EXPECT_FALSE(bChange(&sOdd, 3));
    EXPECT_EQ(sOdd.hName, nullptr);
    FUEL_STATION_RECORD_STRUCT sNoTable = sRecord(1);
    // The region number selects the table, as in Stations1518. This copy has no table for region
    // 12, so the insert fails, and the city text must be released all the same.
    sNoTable.n16Region = 12;
    sNoTable.hCity = hText("nowhere");
    EXPECT_FALSE(bChange(&sNoTable, FUEL_STATION_INSERT));
    EXPECT_EQ(sNoTable.hCity, nullptr);
}

TEST_F(FuelRefCopy, RegionsAndVersionMarks)
{
    // Unlike a station update, this call gets the buffer by value and cannot grow it, so the
    // fixture's 16 bytes are too few. The transaction end that follows closes what the failed call
    // may have left open, and its result does not matter.
    EXPECT_TRUE(FUEL_DB.bEnsureRegion(m_hSql, m_pacBuffer, m_tSize, 1519) == FALSE)
        << "a buffer too small for the count gives FALSE";
    (void)SQL_bEndTransaction(m_hSql);
    char acBuffer[FUEL_DB_BUFFER_BYTES];
    // The first 1519 creates the region and its empty table. The second 1519 and then 1518 find
    // theirs present and must neither add a second Regions row nor empty a table. Each call is
    // paired with its own bEndRefTransaction.
    for (int16_t n16Region : {1519, 1519, 1518})
    {
        ASSERT_TRUE(FUEL_DB.bEnsureRegion(m_hSql, acBuffer, sizeof(acBuffer), n16Region));
        ASSERT_TRUE(FUEL_DB.bEndRefTransaction(m_hSql));
    }
    EXPECT_EQ(QueryRows(m_hSql, "select ID from Regions order by ID;"), (TextRows{{"1518"}, {"1519"}}));
    EXPECT_EQ(QueryRows(m_hSql, "select count(*) from Stations1519;"), (TextRows{{"0"}}));
    EXPECT_EQ(QueryRows(m_hSql, "select count(*) from Stations1518;"), (TextRows{{"3"}}));

    // An invalidated copy reads as version -1 until bSetRefVersion stores a number again, so a
    // copy whose update stops halfway is not taken for a complete one.
    ASSERT_TRUE(FUEL_DB.bInvalidateRef(m_hSql, acBuffer, sizeof(acBuffer)));
    EXPECT_EQ(FUEL_DB_n32RefVersion(m_hSql), -1);
    ASSERT_TRUE(FUEL_DB.bSetRefVersion(m_hSql, acBuffer, sizeof(acBuffer), 4));
    EXPECT_EQ(FUEL_DB_n32RefVersion(m_hSql), 4);
    // The stamp is the time of the change; the clock runs on from the test's time.
    const TextRows aStamp = QueryRows(m_hSql, "select modtime from Timestamp where type = 0;");
    ASSERT_EQ(aStamp.size(), 1U);
    uint32_t un32Now = 0;
    ASSERT_EQ(OSAL_eTimeGet(&un32Now), OSAL_SUCCESS);
    EXPECT_GE(std::stoll(aStamp[0][0]), ds_kit::kTestTime);
    EXPECT_LE(std::stoll(aStamp[0][0]), un32Now);
    // Type 0 is the schema row. The data version is left as it was, yet the read gives -1, because
    // the schema is checked as well.
    ASSERT_TRUE(fuel_layers::RunSql(m_sPath, "update Version set version = 6 where type = 0;"));
    EXPECT_EQ(FUEL_DB_n32RefVersion(m_hSql), -1) << "a schema other than 7 is not a fuel copy";
}

TEST_F(FuelRefCopy, FuelTypesMapToThemselvesOrToOther)
{
    // Pairs of input and expected result: 0 to 3 stay as they are, while 4 already becomes 7, and
    // so does 63.
    const std::pair<uint32_t, uint32_t> aCases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 7}, {7, 7}, {63, 7}};
    for (const auto& rCase : aCases)
    {
        EXPECT_EQ(FUEL_DB.eType(rCase.first), rCase.second) << rCase.first;
    }
}

TEST_F(FuelRefCopy, ReferenceCheckOfADirectory)
{
    int32_t n32Other = 0;
    int32_t n32Used = 0;
    // A missing output gives FUEL_DB_ERROR, which is distinct from the 4 for a directory without a
    // copy. The fixture's own copy.db lies in this directory but does not count, because its name
    // is not one of the reference names.
    EXPECT_EQ(FUEL_eCheckReferenceDb(m_oDir.path().c_str(), nullptr, &n32Used), FUEL_DB_ERROR);
    EXPECT_EQ(FUEL_eCheckReferenceDb(m_oDir.path().c_str(), &n32Other, &n32Used), 4U) << "no copy there yet";
    // With both names present and valid the result is 0. The version 5 copy is reported as the one
    // used and the first copy's version as the other.
    std::filesystem::copy_file(m_sPath, m_oDir.path("fuel_ref.db"));
    ASSERT_TRUE(fuel_layers::BuildDb(m_oDir.path("fuel_ref.b.db"), fuel_layers::RefSql(5)));
    EXPECT_EQ(FUEL_eCheckReferenceDb(m_oDir.path().c_str(), &n32Other, &n32Used), 0U);
    EXPECT_EQ(n32Used, 5);
    EXPECT_EQ(n32Other, fuel_layers::kRefVersion);
}

// ---------------------------------------------------------------------------------------------
// The running service
// ---------------------------------------------------------------------------------------------

class FuelDbService : public FuelLayers
{
  protected:
    std::string PricePath() { return FuelDir() + "/fuel.db"; }
    // Opens a connection of its own beside the service's, so it sees committed data only. A failed
    // open returns a marker row instead of no rows, so that a test expecting an empty result
    // cannot pass on a missing file.
    TextRows aPriceRows(const std::string& sSql)
    {
        SQL_OBJECT hSql =
            SQL_hOpen(PricePath().c_str(), SQL_OPEN_READ_ONLY | SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
        TextRows aRows = hSql != nullptr ? QueryRows(hSql, sSql) : TextRows{{"no database"}};
        SQL_vClose(hSql);
        return aRows;
    }
    // A Prices row of station A at the time with one price record.
    static std::string PriceRow(uint32_t un32Station, uint32_t un32Time, uint32_t un32Records,
                                size_t tBlobBytes)
    {
        std::string sBlob;
        static const char acHex[] = "0123456789abcdef";
        std::vector<uint8_t> aBlob(tBlobBytes, 0);
        // Fills whole records only: 24 bytes hold one and 48 hold two. The numPrices column is set
        // separately from un32Records, which lets a test make the count and the blob disagree.
        for (size_t i = 0; i + FUEL_PRICE_BLOB_RECORD_BYTES <= tBlobBytes; i += FUEL_PRICE_BLOB_RECORD_BYTES)
        {
            aBlob[i + FUEL_PRICE_BLOB_TYPE] = 2;
            aBlob[i + FUEL_PRICE_BLOB_PRICE] = 0x39; // 313
            // The low byte comes first: 0x39 + 0x01 * 256 = 57 + 256 = 313.
            aBlob[i + FUEL_PRICE_BLOB_PRICE + 1] = 0x01;
            for (uint32_t b = 0; b < 4; ++b)
            {
                // The time is also stored low byte first, in four bytes.
                aBlob[i + FUEL_PRICE_BLOB_TIME + b] = static_cast<uint8_t>(un32Time >> (8 * b));
            }
        }
        for (uint8_t un8 : aBlob)
        {
            // Two hex digits per byte, high half first, as an SQL blob literal x'...' needs them.
            sBlob += acHex[un8 >> 4];
            sBlob += acHex[un8 & 0xF];
        }
        // Station 1 gets the position the fixture uses for station A; any other id gets one fixed
        // second position. Both are stored as raw integers, not as degrees.
        const std::string sLat = un32Station == 1 ? std::to_string(fuel_test::Raw(fuel_layers::kLat))
                                                  : std::to_string(fuel_test::Raw(40.4375));
        const std::string sLon = un32Station == 1 ? std::to_string(fuel_test::Raw(fuel_layers::kLon))
                                                  : std::to_string(fuel_test::Raw(-73.6875));
        return "insert into Prices values (1518, " + std::to_string(un32Station) +
               ", 'Brand', 'Stored', 'Addr', 'City', 32, '11201', 7185550101, " + sLat + ", " + sLon +
               ", 0, " + std::to_string(un32Time) + ", " + std::to_string(un32Records) + ", x'" + sBlob +
               "');";
    }
};

TEST_F(FuelDbService, ANewPriceDatabaseHoldsItsSchemaAndVersions)
{
    // The reference copy has to exist before the start, because the service goes into the error
    // state without one.
    ASSERT_NO_FATAL_FAILURE(vBuildRef());
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    // Type 0 is the schema version and type 1 the version of the price data, where -1 means that
    // none has been stored yet.
    EXPECT_EQ(aPriceRows("select type, version from Version order by type;"),
              (TextRows{{"0", "7"}, {"1", "-1"}}));
    EXPECT_EQ(aPriceRows("select count(*) from Prices;"), (TextRows{{"0"}}));
    EXPECT_EQ(aPriceRows("select count(*) from Text;"), (TextRows{{"0"}}));
    EXPECT_EQ(FUEL_DB.un8RefVersion(hDb()), fuel_layers::kRefVersion);
    // The stored -1 cut down to eight bits would be 0xFF, so a comparison in the narrow type would
    // wrongly find a match here.
    EXPECT_FALSE(FUEL_DB.bVersionEqual(hDb(), 0xFF)) << "no stored version equals anything";
    EXPECT_TRUE(FUEL_DB.bVersionDiffers(hDb(), 0xFF));

    // The four fuel types come with their default texts.
    std::vector<std::pair<uint32_t, std::string>> aTypes;
    // The callback is a plain function pointer, so the lambda captures nothing and reaches the
    // vector through the void pointer. Returning TRUE keeps the iteration going.
    ASSERT_EQ(FUEL_MGR.eIterateFuelTypes(
                  m_hService,
                  [](STRING_OBJECT hText, uint32_t eType, void* pvTypes) -> BOOLEAN
                  {
                      static_cast<std::vector<std::pair<uint32_t, std::string>>*>(pvTypes)->emplace_back(
                          eType, STRING_pacCStr(hText));
                      return TRUE;
                  },
                  &aTypes),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(aTypes, (std::vector<std::pair<uint32_t, std::string>>{
                          {0, "Regular"}, {1, "Mid-Range"}, {2, "Premium"}, {3, "Diesel"}}));
}

TEST_F(FuelDbService, APriceDatabaseOfAnotherSchemaIsMadeAgain)
{
    ASSERT_NO_FATAL_FAILURE(vBuildRef());
    // Schema 6 makes this file unusable as it stands. The Stale table is the tell-tale: it would
    // survive if the versions were merely rewritten, and the stored data version 4 has to fall
    // back to -1 as well.
    ASSERT_TRUE(fuel_layers::BuildDb(PricePath(),
                                     "create table Version ( type tinyint, version int ); insert into "
                                     "Version values (0, 6); insert into Version values (1, 4);"
                                     "create table Stale ( x int );"));
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    EXPECT_EQ(aPriceRows("select type, version from Version order by type;"),
              (TextRows{{"0", "7"}, {"1", "-1"}}));
    EXPECT_EQ(aPriceRows("select name from sqlite_master where name = 'Stale';"), TextRows{});
}

TEST_F(FuelDbService, StoredTextsAndVersionComeBackAtOpen)
{
    ASSERT_NO_FATAL_FAILURE(vBuildRef());
    ASSERT_TRUE(fuel_layers::BuildDb(PricePath(), ""));
    // The file is gone again at this point, so the first start creates the price database with its
    // full schema.
    std::filesystem::remove(PricePath());
    {
        // A price database left by an earlier run.
        ASSERT_NO_FATAL_FAILURE(vStartReady());
        (void)DATA_bRemoveService(m_hService);
        // Removal finishes later on, so the test waits until the handle is no longer valid before
        // it edits the file. The wait uses a local copy of the handle, and the member is cleared
        // so that the second start begins without the old one.
        DATA_SERVICE_OBJECT hService = m_hService;
        ASSERT_TRUE(kernel_test::bWaitFor([hService] { return DATA_bIsValidService(hService) != TRUE; }));
        m_hService = nullptr;
    }
    // Texts and the version are read when the database opens, so these rows are written between
    // the two runs.
    ASSERT_TRUE(fuel_layers::RunSql(PricePath(), "update Version set version = 9 where type = 1;"
                                                 "insert into Text values (5, 0, 'Super Plus');"
                                                 "insert into Text values (2, 0, 'Not Premium');"));
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    EXPECT_TRUE(FUEL_DB.bVersionEqual(hDb(), 9));
    STRING_OBJECT hText = FUEL_MGR_hFuelTypeText(5, m_hService);
    ASSERT_NE(hText, nullptr);
    EXPECT_STREQ(STRING_pacCStr(hText), "Super Plus");
    // The four default texts are constant: a stored text does not replace them.
    EXPECT_STREQ(STRING_pacCStr(FUEL_MGR_hFuelTypeText(2, m_hService)), "Premium");
}

TEST_F(FuelDbService, TwoValidCopiesDropStoredPricesAndTheUnchosenCopy)
{
    // Version 3 goes under the first name and version 4 under the second, so the choice must
    // follow the version and not the name.
    ASSERT_NO_FATAL_FAILURE(vBuildRef(3));
    ASSERT_TRUE(fuel_layers::BuildDb(FuelDir() + "/fuel_ref.b.db", fuel_layers::RefSql(4)));
    std::filesystem::remove(PricePath());
    FUEL_DB_STRUCT sVersions = {};
    ASSERT_TRUE(fuel_layers::BuildDb(PricePath(), ""));
    std::filesystem::remove(PricePath());
    {
        SQL_OBJECT hSql =
            SQL_hOpen(PricePath().c_str(), SQL_OPEN_CREATE | SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
        ASSERT_NE(hSql, nullptr);
        ASSERT_TRUE(FUEL_DB_bCreateSchema(hSql, &sVersions));
        // The row is just 60 seconds old and well formed, so its age cannot be the reason why it
        // is gone after the start.
        ASSERT_TRUE(SQL_bExecuteCommand(hSql, PriceRow(1, ds_kit::kTestTime - 60, 1, 24).c_str()));
        SQL_vClose(hSql);
    }
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    EXPECT_EQ(aPriceRows("select count(*) from Prices;"), (TextRows{{"0"}}));
    EXPECT_FALSE(std::filesystem::exists(FuelDir() + "/fuel_ref.db"));
    EXPECT_TRUE(std::filesystem::exists(FuelDir() + "/fuel_ref.b.db"));
    EXPECT_EQ(FUEL_DB.un8RefVersion(hDb()), 4);
    STRING_OBJECT hInUse = nullptr;
    STRING_OBJECT hOther = nullptr;
    // Both paths are still returned although the unchosen file has been deleted: they are names,
    // not proof that a file exists. The caller owns the two strings and destroys them.
    ASSERT_TRUE(FUEL_DB.bRefPaths(hDb(), &hInUse, &hOther));
    EXPECT_EQ(std::string(STRING_pacCStr(hInUse)), FuelDir() + "/fuel_ref.b.db");
    EXPECT_EQ(std::string(STRING_pacCStr(hOther)), FuelDir() + "/fuel_ref.db");
    STRING_vDestroy(hInUse);
    STRING_vDestroy(hOther);
}

TEST_F(FuelDbService, WithoutAReferenceCopyTheServiceFails)
{
    ASSERT_NE(hStart(), nullptr);
    ASSERT_NO_FATAL_FAILURE(vBarrier());
    DATA_SERVICE_OBJECT hService = m_hService;
    // Reports the manager as ready, so what remains to stop the service is the absent copy. The
    // state changes asynchronously, hence the wait.
    fuel_test::OnDsm([hService]
                     { DATA_vNotifyState(DATA_hManager(hService), DATA_STATE_READY, DATA_ERROR_NONE); });
    ASSERT_TRUE(kernel_test::bWaitFor([&] { return DATA_eServiceState(m_hService) == DATA_STATE_ERROR; }));
    EXPECT_EQ(DATA_eServiceErrorCode(m_hService), 4U) << "the utility's: no usable copy";
}

TEST_F(FuelDbService, StoredPriceRowsReachTheListOnlyWhenTheyFit)
{
    ASSERT_NO_FATAL_FAILURE(vBuildRef());
    struct Case
    {
        const char* pacName;
        uint32_t un32Age;   // seconds before now
        uint32_t un32Count; // numPrices
        size_t tBlob;       // blob bytes
        bool bPriced;       // station A shows the stored price at once
    };
    // 432000 s is 5 * 86400, and a row of exactly that age is already too old, while 345600 s,
    // four days, still counts. In the last two cases the count asks for 48 bytes where 24 are
    // stored, and for 24 where 48 are; either mismatch discards the row.
    const Case aCases[] = {
        {"fresh", 60, 1, 24, true},
        {"432000 s old", 432000, 1, 24, false},
        {"a day short of five", 432000 - 86400, 1, 24, true},
        {"blob shorter than the count", 60, 2, 24, false},
        {"blob longer than the count", 60, 1, 48, false},
    };
    for (const Case& rCase : aCases)
    {
        SCOPED_TRACE(rCase.pacName);
        std::filesystem::remove(PricePath());
        {
            FUEL_DB_STRUCT sVersions = {};
            SQL_OBJECT hSql =
                SQL_hOpen(PricePath().c_str(), SQL_OPEN_CREATE | SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
            ASSERT_NE(hSql, nullptr);
            ASSERT_TRUE(FUEL_DB_bCreateSchema(hSql, &sVersions));
            ASSERT_TRUE(SQL_bExecuteCommand(
                hSql, PriceRow(1, ds_kit::kTestTime - rCase.un32Age, rCase.un32Count, rCase.tBlob).c_str()));
            SQL_vClose(hSql);
        }
        // The open prunes rows older than 5 days; the price query itself is what is under test.
        ASSERT_NO_FATAL_FAILURE(vStartReady());
        // The start has already pruned the old row, so it is put back once the service runs.
        // Without this the case would pass even if the query ignored the age.
        if (rCase.un32Age >= 432000)
        {
            ASSERT_TRUE(
                fuel_layers::RunSql(PricePath(), PriceRow(1, ds_kit::kTestTime - rCase.un32Age, 1, 24)));
        }
        DSRL_OBJECT hNear = hList({hAround(10)});
        ASSERT_EQ(DSRL_eState(hNear), DSRL_STATE_READY);
        // Looked up before any refresh, so the station can be in the list only through its stored
        // price.
        const auto sAtOnce =
            hEntry(hNear, fuel_test::Key(fuel_layers::kRegion, fuel_layers::kStationA)) != nullptr;
        EXPECT_EQ(sAtOnce, rCase.bPriced) << "a stored price shows its station at once";
        ASSERT_NO_FATAL_FAILURE(vRefresh());
        EXPECT_EQ(aKeys(hNear).size(), 2U) << "both stations with a position";
        FUEL_STATION_OBJECT hA = hEntry(hNear, fuel_test::Key(fuel_layers::kRegion, fuel_layers::kStationA));
        ASSERT_NE(hA, nullptr);
        // Type 2 is the one PriceRow writes. Without an accepted row the lookup yields FALSE and
        // UINT32_MAX in place of a price.
        const auto sPrice = Price(hA, 2);
        EXPECT_EQ(sPrice.second, rCase.bPriced);
        EXPECT_EQ(sPrice.first, rCase.bPriced ? 313U : UINT32_MAX);
        // Rebuilds the fixture inside the test so that every case starts from a new service. The
        // list and service handles belong to the one just torn down and must be dropped before
        // SetUp. The last pass leaves a complete fixture for the framework's own TearDown.
        ASSERT_NO_FATAL_FAILURE(TearDown());
        m_ahLists.clear();
        m_hService = nullptr;
        ASSERT_NO_FATAL_FAILURE(SetUp());
        ASSERT_NO_FATAL_FAILURE(vBuildRef());
    }
}

TEST_F(FuelDbService, APriceRowOfAnotherShapeFailsTheQuery)
{
    ASSERT_NO_FATAL_FAILURE(vBuildRef());
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    // The service holds the file open while the column is added. The row itself is valid, so its
    // 15 columns growing to 16 is the sole reason for the failure, and the query as a whole
    // returns FALSE instead of skipping the row.
    ASSERT_TRUE(fuel_layers::RunSql(PricePath(), PriceRow(1, ds_kit::kTestTime - 60, 1, 24) +
                                                     "alter table Prices add column extra int;"));
    bool bRan = true;
    FUEL_DB_OBJECT h = hDb();
    fuel_test::OnDsm([&] { bRan = FUEL_DB.bQueryPrices(h, -1, -1) == TRUE; });
    EXPECT_FALSE(bRan) << "16 columns";
}

// Follows bInTransaction through a failed commit, a nested begin, a successful end and a surplus
// end.
TEST_F(FuelDbService, ATransactionWhoseEndFailsStaysOpenUntilAnEndSucceeds)
{
    ASSERT_NO_FATAL_FAILURE(vBuildRef());
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    FUEL_DB_OBJECT h = hDb();
    FUEL_DB_STRUCT* psDb = FUEL_DB_psObject(h);
    ASSERT_NE(psDb, nullptr);
    // A row that breaks a deferred reference makes the commit fail until the row goes.
    ASSERT_TRUE(fuel_layers::RunSql(PricePath(), "create table Parent (id integer primary key);"
                                                 "create table Child (parent int references Parent(id) "
                                                 "deferrable initially deferred);"));
    bool bSet = false;
    bool bBroken = false;
    fuel_test::OnDsm(
        [&]
        {
            (void)SQL_bExecuteCommand(psDb->hPriceSql, "pragma foreign_keys = on;");
            FUEL_DB.vTransaction(h, 1);
            // No Parent row has id 5, but a deferred reference is checked at the commit, so the
            // insert itself succeeds.
            bBroken = SQL_bExecuteCommand(psDb->hPriceSql, "insert into Child values (5);") == TRUE;
            // Stores the version and then tries to end the transaction; that end is the one that
            // fails on the broken reference.
            bSet = FUEL_DB.bSetVersion(h, 0, 12) == TRUE;
        });
    ASSERT_TRUE(bBroken);
    EXPECT_TRUE(bSet) << "the version's update ran";
    EXPECT_EQ(psDb->bInTransaction, 1) << "the end failed, so the transaction stays";
    // The flag does not count levels: after this second begin a single end is enough to close the
    // transaction.
    fuel_test::OnDsm([&] { FUEL_DB.vTransaction(h, 1); });
    EXPECT_EQ(psDb->bInTransaction, 1) << "a begin inside it starts nothing";

    fuel_test::OnDsm(
        [&]
        {
            (void)SQL_bExecuteCommand(psDb->hPriceSql, "delete from Child;");
            // With the offending row gone the pending transaction can commit, and version 12 goes
            // with it. The read that follows uses another connection, so seeing 12 there proves
            // the commit.
            FUEL_DB.vTransaction(h, 0);
        });
    EXPECT_EQ(psDb->bInTransaction, 0);
    EXPECT_EQ(aPriceRows("select version from Version where type = 1;"), (TextRows{{"12"}}));
    fuel_test::OnDsm([&] { FUEL_DB.vTransaction(h, 0); });
    EXPECT_EQ(psDb->bInTransaction, 0) << "an end without a transaction does nothing";
}

TEST_F(FuelDbService, PathsAreRefusedWithoutTheirOutputsOrObject)
{
    ASSERT_NO_FATAL_FAILURE(vBuildRef());
    ASSERT_NO_FATAL_FAILURE(vStartReady());
    STRING_OBJECT hInUse = nullptr;
    STRING_OBJECT hOther = nullptr;
    // Both outputs are required; a caller cannot ask for just one path.
    EXPECT_FALSE(FUEL_DB.bRefPaths(hDb(), nullptr, &hOther));
    EXPECT_FALSE(FUEL_DB.bRefPaths(hDb(), &hInUse, nullptr));
    EXPECT_FALSE(FUEL_DB.bRefPaths(nullptr, &hInUse, &hOther));
    // A pointer to something that is not a database object must be recognised and refused, just
    // like null.
    int iNotADatabase = 0;
    EXPECT_FALSE(FUEL_DB.bRefPaths(&iNotADatabase, &hInUse, &hOther));
    // A refused call leaves the outputs untouched, so there is nothing to destroy before the valid
    // call reuses them.
    EXPECT_EQ(hInUse, nullptr);
    EXPECT_EQ(hOther, nullptr);
    ASSERT_TRUE(FUEL_DB.bRefPaths(hDb(), &hInUse, &hOther));
    EXPECT_EQ(std::string(STRING_pacCStr(hInUse)), FuelDir() + "/fuel_ref.db");
    EXPECT_EQ(std::string(STRING_pacCStr(hOther)), FuelDir() + "/fuel_ref.b.db");
    STRING_vDestroy(hInUse);
    STRING_vDestroy(hOther);
}

} // namespace
