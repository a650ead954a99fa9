// The EV-charging database layer: the snapshot database as created from the reference copy, the
// version checks of both databases, what the open reads and refuses, the station changes of a
// reference update with every value bound, and the stations written back to the snapshot.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/kra_string.h"
#include "data/sql.h"
#include "dataservices/ev_layers.h"
#include "dataservices/fuel/fuel_mgr.h"
#include "dataservices/fuel/fuel_station.h"
#include "dataservices/support/query_rows.h"
#include "osal/osal_mem.h"

namespace
{

using ds_kit::QueryRows;
using ds_kit::TextRows;
using ev_layers::EvService;

using ds_kit::QueryFile;
using ev_layers::Text;

// ---------------------------------------------------------------------------------------------
// Pure functions
// ---------------------------------------------------------------------------------------------

TEST(EvDbTypes, ChargerCodesOneToThreeHaveTheirOwnPublicTypes)
{
    // Codes 1 to 3 map to 4 to 6. 0 and 4 sit just outside that range and 63 far beyond it, and
    // these share the fallback type 7.
    const std::vector<std::pair<uint32_t, uint32_t>> aCases = {{0, 7}, {1, 4}, {2, 5},
                                                               {3, 6}, {4, 7}, {63, 7}};
    for (const auto& [un32Code, un32Type] : aCases)
    {
        EXPECT_EQ(EV_DB.eType(un32Code), un32Type) << "code " << un32Code;
    }
    // These slots must answer without a service: a null handle counts as being at the same
    // version, so nothing is reported as different.
    EXPECT_TRUE(EV_DB.bVersionEqual(nullptr, 3));
    EXPECT_FALSE(EV_DB.bVersionDiffers(nullptr, 3));
    EXPECT_FALSE(EV_DB.bSetVersion(nullptr, 1, 3)) << "texts never change through the manager";
}

// ---------------------------------------------------------------------------------------------
// Statements on a reference copy
// ---------------------------------------------------------------------------------------------

class EvRefCopy : public EvService
{
  protected:
    // A fatal gtest assertion only leaves the function it stands in, so each nested call is
    // wrapped to stop SetUp as well. vBuildRef has to come before the open, because the connection
    // is made on the file it writes.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EvService::SetUp());
        ASSERT_NO_FATAL_FAILURE(vBuildRef());
        m_sPath = EvDir() + "/evcharging_ref.db";
        m_hSql = SQL_hOpen(m_sPath.c_str(), SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
        ASSERT_NE(m_hSql, nullptr);
        m_tSize = 16; // too small: the layer grows it
        // bChange passes this pointer and its size by address, so the layer may replace both. The
        // memory therefore comes from the OSAL allocator, and TearDown frees whatever pointer is
        // current by then, not necessarily this one.
        m_pacBuffer = static_cast<char*>(OSAL_pvMemoryAllocate("EvRefCopy", m_tSize, TRUE));
        ASSERT_NE(m_pacBuffer, nullptr);
    }
    void TearDown() override
    {
        OSAL_vMemoryFree(m_pacBuffer);
        SQL_vClose(m_hSql);
        EvService::TearDown();
    }
    // Builds a record that gives nothing but its key. Zeroing leaves the text handles null and the
    // flags clear, while state, logo and position need their own NONE values. An update from it
    // sets StationID alone, so a test adds just the fields it is about. Region 12 selects the
    // table Stations12 that Station reads.
    static FUEL_STATION_RECORD_STRUCT sRecord(uint32_t un32Id)
    {
        FUEL_STATION_RECORD_STRUCT s = {};
        s.n16Region = 12;
        s.un32StationId = un32Id;
        s.n16State = FUEL_STATE_NONE;
        s.un16LogoId = FUEL_LOGO_NONE;
        s.n32Lat = FUEL_COORDINATE_NONE;
        s.n32Lon = FUEL_COORDINATE_NONE;
        return s;
    }
    bool bChange(FUEL_STATION_RECORD_STRUCT* psRecord, uint8_t un8Operation, uint8_t bAmenities = 0)
    {
        // A buffer grown by one change stays in the members and serves the next change of the same
        // test.
        return EV_DB.bUpdateStation(m_hSql, &m_pacBuffer, &m_tSize, psRecord, un8Operation, bAmenities) ==
               TRUE;
    }
    // Returns the station as text, or no rows when it does not exist. Tests pick values by
    // position, so the column order must stay: index 3 is the name, 6 the city, 9 the charger
    // count, 10 the types and 11 the numbers.
    TextRows Station(uint32_t un32Id)
    {
        return QueryRows(m_hSql,
                         "select StationID, brand, logoID, name, description, addr, city, state, ZIP, "
                         "chargeTypeCount, chargeTypes, chargeNums, lat, lon, amenities from Stations12 "
                         "where StationID = " +
                             std::to_string(un32Id) + ";");
    }

    std::string m_sPath;
    // Null until SetUp gets that far. gtest runs TearDown even after a fatal failure in SetUp, so
    // these members must never be left uninitialised.
    SQL_OBJECT m_hSql = nullptr;
    char* m_pacBuffer = nullptr;
    size_t m_tSize = 0;
};

TEST_F(EvRefCopy, UpdateStatementsNameOnlyTheFieldsTheRecordGives)
{
    struct Case
    {
        const char* pacWhat;
        // A plain function pointer is enough because the lambdas capture nothing. The entry array
        // is passed in from the loop, so the pasTypes pointer stored in the record is still valid
        // when the statement is built.
        void (*vFill)(FUEL_STATION_RECORD_STRUCT*, FUEL_TYPE_ENTRY_STRUCT*);
        uint8_t bAmenities;
        std::string sStatement;
        uint32_t un32Params;
    };
    // StationID=? is present in every update, which keeps the set list valid SQL when the record
    // gives nothing else. It also explains the counts: one parameter for it plus one for each
    // further column, so city alone makes 2.
    const std::string sHead = "update Stations12 set StationID=?";
    const std::string sWhere = " where StationID=         5;";
    // Either flag, types or counts, brings chargeTypeCount along with its own blob, which gives 1
    // + 2 = 3 parameters. In the last case 65534 is the unsigned form of -2; the id is left out
    // and just the StationID parameter remains.
    const std::vector<Case> aCases = {
        {"city only",
         [](FUEL_STATION_RECORD_STRUCT* ps, FUEL_TYPE_ENTRY_STRUCT*)
         { ps->hCity = STRING_hCreate("Queens", 0); },
         0, sHead + ",city=?" + sWhere, 2},
        {"types without counts",
         [](FUEL_STATION_RECORD_STRUCT* ps, FUEL_TYPE_ENTRY_STRUCT* pas)
         {
             ps->pasTypes = pas;
             ps->un8NumTypes = 2;
             ps->bTypesGiven = 1;
         },
         0, sHead + ",chargeTypeCount=?,chargeTypes=?" + sWhere, 3},
        {"counts without types",
         [](FUEL_STATION_RECORD_STRUCT* ps, FUEL_TYPE_ENTRY_STRUCT* pas)
         {
             ps->pasTypes = pas;
             ps->un8NumTypes = 1;
             ps->bCountsGiven = 1;
         },
         0, sHead + ",chargeTypeCount=?,chargeNums=?" + sWhere, 3},
        {"logo, state, position and amenities",
         [](FUEL_STATION_RECORD_STRUCT* ps, FUEL_TYPE_ENTRY_STRUCT*)
         {
             ps->un16LogoId = 9;
             ps->n16State = 4;
             ps->n32Lat = 100;
             ps->n32Lon = -100;
         },
         1, sHead + ",logoID=?,state=?,lat=?,lon=?,amenities=?" + sWhere, 6},
        {"a negative logo id is not written",
         [](FUEL_STATION_RECORD_STRUCT* ps, FUEL_TYPE_ENTRY_STRUCT*)
         { ps->un16LogoId = static_cast<uint16_t>(-2); },
         0, sHead + sWhere, 1},
    };
    for (const Case& rCase : aCases)
    {
        // Record, entries and parameters are made anew for each case, so a field set by one case
        // cannot appear in the statement of the next.
        FUEL_STATION_RECORD_STRUCT s = sRecord(5);
        FUEL_TYPE_ENTRY_STRUCT asTypes[2] = {};
        rCase.vFill(&s, asTypes);
        char acBuffer[340];
        SQL_PARAM_STRUCT asParams[EV_DB_MAX_UPDATE_PARAMS] = {};
        uint8_t aun8Blobs[16] = {};
        const int64_t n64Phone = 0;
        EXPECT_EQ(EV_DB_un32UpdateStatement(&s, rCase.bAmenities, acBuffer, sizeof(acBuffer), asParams,
                                            aun8Blobs, &n64Phone),
                  rCase.un32Params)
            << rCase.pacWhat;
        EXPECT_EQ(std::string(acBuffer), rCase.sStatement) << rCase.pacWhat;
        // Building a statement leaves the texts with the record, unlike bUpdateStation, which
        // frees them. Cases that set no city pass a null handle here.
        STRING_vDestroy(s.hCity);
    }
}

TEST_F(EvRefCopy, StationChangesBindEveryValueAndKeepTheCallersBrand)
{
    // The texts hold quotes, comment signs and a whole statement. Pasted into the SQL they would
    // end the literal early or change the command; bound as values they must come back character
    // for character.
    STRING_OBJECT hBrand = STRING_hCreate("O'Brien \"Volts\"; --", 0);
    // Each entry starts with the count, then the charger code, then the public type that eType
    // gives for the code. {4, 1, 4} is four chargers of code 1, and {2, 3, 6} is two of code 3.
    FUEL_TYPE_ENTRY_STRUCT asTypes[2] = {{4, 1, 4, nullptr, nullptr}, {2, 3, 6, nullptr, nullptr}};
    FUEL_STATION_RECORD_STRUCT s = sRecord(9);
    s.hBrand = hBrand;
    s.hName = STRING_hCreate("Pier' or 1=1 --", 0);
    s.hInfo = STRING_hCreate("select * from Version;", 0);
    s.hAddress = STRING_hCreate("1 Main St", 0);
    s.hCity = STRING_hCreate("Brooklyn", 0);
    // The leading zero survives only if the ZIP is handled as text; as a number it would read back
    // as 2134.
    s.hZip = STRING_hCreate("02134", 0);
    s.un16LogoId = 7;
    s.n16State = 32;
    s.un64Phone = 7185550111ULL;
    s.pasTypes = asTypes;
    s.un8NumTypes = 2;
    s.bTypesGiven = 1;
    s.bCountsGiven = 1;
    s.n32Lat = 1000;
    s.n32Lon = -2000;
    s.un32Amenities = 5;
    ASSERT_TRUE(bChange(&s, FUEL_STATION_INSERT));
    // The call takes over the record's texts, frees them and clears the handles. The brand handle
    // is cleared too, but its string lives on, which is why hBrand is kept separately and
    // destroyed at the end of the test.
    EXPECT_EQ(s.hName, nullptr);
    EXPECT_EQ(s.hInfo, nullptr);
    EXPECT_EQ(s.hBrand, nullptr);
    EXPECT_EQ(Text(hBrand), "O'Brien \"Volts\"; --") << "the brand stays the caller's";
    // Both blobs hold one byte per entry in entry order: codes 1 and 3 become x'0103', counts 4
    // and 2 become x'0402'.
    EXPECT_EQ(Station(9), (TextRows{{"9", "O'Brien \"Volts\"; --", "7", "Pier' or 1=1 --",
                                     "select * from Version;", "1 Main St", "Brooklyn", "32", "02134", "2",
                                     "x'0103'", "x'0402'", "1000", "-2000", "5"}}));

    // An update of the city alone leaves every other column as it was.
    FUEL_STATION_RECORD_STRUCT sCity = sRecord(9);
    sCity.hCity = STRING_hCreate("Queens", 0);
    ASSERT_TRUE(bChange(&sCity, FUEL_STATION_UPDATE));
    EXPECT_EQ(Station(9)[0][6], "Queens");
    EXPECT_EQ(Station(9)[0][3], "Pier' or 1=1 --");

    // Types without counts: the count and the types change, the numbers stay.
    FUEL_TYPE_ENTRY_STRUCT asNew[1] = {{0, 2, 5, nullptr, nullptr}};
    FUEL_STATION_RECORD_STRUCT sTypes = sRecord(9);
    sTypes.pasTypes = asNew;
    sTypes.un8NumTypes = 1;
    sTypes.bTypesGiven = 1;
    ASSERT_TRUE(bChange(&sTypes, FUEL_STATION_UPDATE));
    const TextRows aAfter = Station(9);
    // The count follows the types blob. After this update it is 1 while chargeNums still holds the
    // two bytes of the insert, so the count does not describe the length of chargeNums here.
    EXPECT_EQ(aAfter[0][9], "1");
    EXPECT_EQ(aAfter[0][10], "x'02'");
    EXPECT_EQ(aAfter[0][11], "x'0402'");

    // An update of a station that is not there inserts it; one without chargers stores empty blobs.
    FUEL_STATION_RECORD_STRUCT sMissing = sRecord(11);
    sMissing.hName = STRING_hCreate("New", 0);
    ASSERT_TRUE(bChange(&sMissing, FUEL_STATION_UPDATE));
    // typeof tells an empty blob from NULL, which a plain select of the value would not show as
    // clearly. The logo that was not given is stored as -1.
    EXPECT_EQ(QueryRows(m_hSql, "select name, logoID, typeof(chargeTypes), length(chargeTypes), "
                                "typeof(chargeNums) from Stations12 where StationID = 11;"),
              (TextRows{{"New", "-1", "blob", "0", "blob"}}));

    FUEL_STATION_RECORD_STRUCT sGone = sRecord(9);
    ASSERT_TRUE(bChange(&sGone, FUEL_STATION_DELETE));
    EXPECT_TRUE(Station(9).empty());
    // Operation 3 is refused. The name is there to show that the refusal path also frees the
    // texts, so a caller must not destroy them again after a failure.
    FUEL_STATION_RECORD_STRUCT sOther = sRecord(1);
    sOther.hName = STRING_hCreate("freed", 0);
    EXPECT_FALSE(bChange(&sOther, 3));
    EXPECT_EQ(sOther.hName, nullptr) << "texts are freed in every case";
    STRING_vDestroy(hBrand);
    // The brand, name and description all carried SQL fragments; the two version rows still being
    // there shows that the table came through untouched.
    EXPECT_EQ(QueryRows(m_hSql, "select count(1) from Version;"), (TextRows{{"2"}}));
}

TEST_F(EvRefCopy, VersionRowsRegionsAndTexts)
{
    struct Case
    {
        const char* pacRows;
        bool bValid;
        int32_t n32Version;
    };
    // Rows are (type, version). Type 0 must be 2 and a type other than 0 or 1 makes the set
    // invalid; in both failures the reference version reads as -1, even where a row says 5. A type
    // 1 row that is absent or holds -1 is still valid, but gives no usable version.
    const std::vector<Case> aCases = {
        {"(0, 2), (1, 5)", true, 5}, {"(0, 7), (1, 5)", false, -1}, {"(0, 2), (3, 1)", false, -1},
        {"(0, 2)", true, -1},        {"(0, 2), (1, -1)", true, -1},
    };
    for (const Case& rCase : aCases)
    {
        ASSERT_TRUE(ev_layers::RunSql(
            m_sPath, std::string("delete from Version; insert into Version values ") + rCase.pacRows + ";"));
        int16_t n16Version = 99;
        EXPECT_EQ(EV_DB_bReadVersions(m_hSql, &n16Version) == TRUE, rCase.bValid) << rCase.pacRows;
        EXPECT_EQ(EV_DB_n32RefVersion(m_hSql), rCase.n32Version) << rCase.pacRows;
    }
    // Relies on the last case of the loop, whose rows (0, 2), (1, -1) are still in the table. A
    // new case added after it would change what is checked here.
    EXPECT_TRUE(EV_DB_bRefUnfinished(m_hSql));

    // Invalidate, then the version with the time stamp.
    ASSERT_TRUE(
        ev_layers::RunSql(m_sPath, "delete from Version; insert into Version values (0, 2), (1, 5);"));
    // No station change ran in this test, so the buffer still has its 16 bytes from SetUp. This
    // slot takes pointer and size by value and so cannot grow the buffer; it has to refuse.
    EXPECT_FALSE(EV_DB.bInvalidateRef(m_hSql, m_pacBuffer, m_tSize))
        << "a 16-byte buffer cannot hold the statement";
    char acBuffer[340];
    // Invalidating sets the version to -1, the value seen above for an unfinished update, and
    // bSetRefVersion puts a real one in its place. Done in this order around the changes, an
    // interrupted update stays recognisable.
    ASSERT_TRUE(EV_DB.bInvalidateRef(m_hSql, acBuffer, sizeof(acBuffer)));
    EXPECT_EQ(EV_DB_n32RefVersion(m_hSql), -1);
    ASSERT_TRUE(EV_DB.bSetRefVersion(m_hSql, acBuffer, sizeof(acBuffer), 6));
    EXPECT_EQ(EV_DB_n32RefVersion(m_hSql), 6);

    // A region is added once, with its station table.
    ASSERT_TRUE(EV_DB.bEnsureRegion(m_hSql, acBuffer, sizeof(acBuffer), 1519));
    ASSERT_TRUE(EV_DB.bEndRefTransaction(m_hSql));
    // The repeated call must succeed without adding a second row. Each call is followed by
    // bEndRefTransaction before the next one starts.
    ASSERT_TRUE(EV_DB.bEnsureRegion(m_hSql, acBuffer, sizeof(acBuffer), 1519));
    ASSERT_TRUE(EV_DB.bEndRefTransaction(m_hSql));
    EXPECT_EQ(QueryRows(m_hSql, "select count(1) from Regions where ID = 1519;"), (TextRows{{"1"}}));
    // The station table takes its name from the region number. The query works only if the table
    // exists, so a count of 0 proves that it was created empty.
    EXPECT_EQ(QueryRows(m_hSql, "select count(1) from Stations1519;"), (TextRows{{"0"}}));
    EXPECT_FALSE(EV_DB.bEnsureRegion(m_hSql, acBuffer, sizeof(acBuffer), 2048));

    // Slot 8 writes on the connection it is given.
    FUEL_TEXT_ENTRY_STRUCT sText = {9, 0, STRING_hCreate("NACS", 0), STRING_hCreate("North American", 0)};
    EXPECT_TRUE(EV_DB.bStoreText(nullptr, m_hSql, &sText));
    EXPECT_FALSE(EV_DB.bStoreText(nullptr, nullptr, &sText));
    // Unlike a station change, storing a text leaves both strings with the caller, whether the
    // call succeeded or not.
    STRING_vDestroy(sText.hText);
    STRING_vDestroy(sText.hSecondText);
    EXPECT_EQ(QueryRows(m_hSql, "select * from Text where code = 9;"),
              (TextRows{{"9", "NACS", "North American"}}));
}

// ---------------------------------------------------------------------------------------------
// On the running service
// ---------------------------------------------------------------------------------------------

TEST_F(EvService, ANewSnapshotHoldsTheSchemaVersionAndTheReferenceLogos)
{
    ASSERT_NO_FATAL_FAILURE(vBuildRef());
    ASSERT_NO_FATAL_FAILURE(vStartEv());
    const std::string sSnapshot = EvDir() + "/evcharging.db";
    // The snapshot carries the schema row alone; the version of the reference data stays in the
    // reference copy.
    EXPECT_EQ(QueryFile(sSnapshot, "select * from Version;"), (TextRows{{"0", "2"}}));
    EXPECT_EQ(QueryFile(sSnapshot, "select * from Logo order by ID;"),
              (TextRows{{"7", "2", "1", "1", "1"}, {"12", "0", "1", "2", "1"}}));
    EXPECT_EQ(QueryFile(sSnapshot, "select count(1) from Prices;"), (TextRows{{"0"}}));
    EXPECT_EQ(EV_DB.un8RefVersion(hDb()), ev_layers::kRefVersion);
    // The reference copy's texts replace the defaults of codes 1 to 3.
    EXPECT_EQ(Text(FUEL_MGR_hFuelTypeText(1, m_hService)), "J1772");
    EXPECT_EQ(Text(FUEL_MGR_hFuelTypeText(3, m_hService)), "CHAdeMO");
    EXPECT_EQ(EV_DB_psObject(hDb())->un32MissingLogos, 0U);
    int32_t n32Other = 0;
    int32_t n32Used = 0;
    EXPECT_EQ(FUEL_MGR.eCheckEvReferenceDb(nullptr, &n32Other, &n32Used), 0U);
    EXPECT_EQ(n32Used, static_cast<int32_t>(ev_layers::kRefVersion));
    // The same call with one output pointer missing is an error, so a caller needs to supply both
    // numbers even when interested in one.
    EXPECT_EQ(FUEL_MGR.eCheckEvReferenceDb(nullptr, nullptr, &n32Used), EV_DB_ERROR);
}

TEST_F(EvService, WhatTheOpenReadsAndRefuses)
{
    struct Case
    {
        const char* pacWhat;
        const char* pacSql;
        bool bReady;
        uint32_t un32Error;
        const char* pacText1; // code 1's text when ready
    };
    // Broken versions and missing regions stop the service, while missing texts or logos do not.
    // Without texts, code 1 falls back to the built-in "Level 1"; without logos the reference text
    // "J1772" is still read.
    const std::vector<Case> aCases = {
        {"schema version 7", "delete from Version; insert into Version values (0, 7), (1, 5);", false, 4, ""},
        {"an unknown version type", "insert into Version values (3, 1);", false, 4, ""},
        {"no regions", "delete from Regions;", false, EV_DB_ERROR_READ, ""},
        {"no texts", "delete from Text;", true, 0, "Level 1"},
        {"no logos", "delete from Logo;", true, 0, "J1772"},
    };
    for (const Case& rCase : aCases)
    {
        SCOPED_TRACE(rCase.pacWhat);
        std::error_code sError;
        // Each case needs an empty directory, or the snapshot and reference copy of the previous
        // one would decide the result. The error_code overload keeps a failed removal from
        // throwing.
        std::filesystem::remove_all(EvDir(), sError);
        ASSERT_NO_FATAL_FAILURE(vBuildRef(rCase.pacSql));
        ASSERT_NO_FATAL_FAILURE(vStartEv(rCase.bReady));
        if (rCase.bReady)
        {
            EXPECT_EQ(DATA_eServiceState(m_hService), DATA_STATE_READY);
            EXPECT_EQ(Text(FUEL_MGR_hFuelTypeText(1, m_hService)), rCase.pacText1);
        }
        else
        {
            EXPECT_EQ(DATA_eServiceState(m_hService), DATA_STATE_ERROR);
            EXPECT_EQ(FUEL_MGR.eServiceErrorCode(m_hService), rCase.un32Error);
        }
        ASSERT_NO_FATAL_FAILURE(vStop());
    }
}

TEST_F(EvService, ALogoRowWithoutItsFileIsSkippedAndCounted)
{
    ASSERT_NO_FATAL_FAILURE(vBuildRef());
    // The file has to go after the build and before the start, since the open is what counts
    // missing logo files. The row for logo 12 remains, and the service still starts.
    ASSERT_TRUE(std::filesystem::remove(EvDir() + "/baseline/I012_T0.png"));
    ASSERT_NO_FATAL_FAILURE(vStartEv());
    EXPECT_EQ(EV_DB_psObject(hDb())->un32MissingLogos, 1U);
}

TEST_F(EvService, StationsAreWrittenBackUnlessTheyHoldMoreThanEightEntries)
{
    ASSERT_NO_FATAL_FAILURE(vBuildRef());
    ASSERT_NO_FATAL_FAILURE(vStartEv());
    FUEL_TYPE_ENTRY_STRUCT asTypes[9] = {};
    for (uint8_t i = 0; i < 9; ++i)
    {
        // Type and count differ for every entry so that the stored bytes show their order: entries
        // 0 and 1 have types 1 and 2 and counts 10 and 11, which are x'0102' and x'0a0b' in the
        // row expected below.
        asTypes[i].un8Type = static_cast<uint8_t>(i + 1);
        asTypes[i].un8Count = static_cast<uint8_t>(10 + i);
        asTypes[i].un32Value = EV_DB.eType(i + 1);
    }
    const std::string sSnapshot = EvDir() + "/evcharging.db";
    // The entry count doubles as the station id, so the one row left over names the station that
    // was stored. Nine entries are passed over without a row, yet bStorePrices still reports
    // success, so TRUE alone does not mean a row was written.
    for (uint8_t un8Entries : {uint8_t{9}, uint8_t{2}})
    {
        SCOPED_TRACE(static_cast<int>(un8Entries));
        FUEL_STATION_RECORD_STRUCT s = {};
        s.n16Region = ev_layers::kRegion;
        s.un32StationId = un8Entries;
        s.hName = STRING_hCreate("Stored", 0);
        s.n16State = 32;
        s.un16LogoId = 7;
        s.n32Lat = fuel_test::Raw(ev_layers::kLat);
        s.n32Lon = fuel_test::Raw(ev_layers::kLon);
        s.pasTypes = asTypes;
        s.un8NumTypes = un8Entries;
        FUEL_STATION_OBJECT hStation = nullptr;
        bool bStored = false;
        fuel_test::OnDsm(
            [&]
            {
                hStation = FUEL_MGR.sServices.hCreateStation(m_hService, &s);
                bStored = EV_DB.bStorePrices(hDb(), hStation) == TRUE;
                // The station is destroyed within the same call that created it. Afterwards
                // hStation may only be compared with null, never used.
                FUEL_STATION_vDestroy(hStation);
            });
        STRING_vDestroy(s.hName);
        ASSERT_NE(hStation, nullptr);
        EXPECT_TRUE(bStored);
    }
    EXPECT_EQ(QueryFile(sSnapshot,
                        "select regionID, StationID, logoID, name, chargeTypeCount, chargeTypes, chargeNums "
                        "from Prices;"),
              (TextRows{{"1518", "2", "7", "Stored", "2", "x'0102'", "x'0a0b'"}}));
}

} // namespace

namespace
{

TEST_F(EvService, TheOpenPrunesStoredStationsAndANewCopyDropsThemAll)
{
    ASSERT_NO_FATAL_FAILURE(vBuildRef());
    // The first run exists just to create the snapshot and its tables; it is stopped again before
    // rows are put into the file.
    ASSERT_NO_FATAL_FAILURE(vStartEv());
    ASSERT_NO_FATAL_FAILURE(vStop());
    const std::string sSnapshot = EvDir() + "/evcharging.db";
    // Rows of the snapshot by age: just stored, most of five days, past five days (the clock may
    // tick during the case, so no row sits on the cut-off).
    const uint32_t un32Now = 1700000000;
    // Five days are 432000 seconds. The ages are 10, 431000 and 432100, so station 2 is 1000
    // seconds inside the limit and station 3 is 100 seconds past it.
    ASSERT_TRUE(ev_layers::RunSql(
        sSnapshot, "insert into Prices (regionID, StationID, priceAgeInEpochSeconds) values (1518, 1, " +
                       std::to_string(un32Now - 10) + "), (1518, 2, " + std::to_string(un32Now - 431000) +
                       "), (1518, 3, " + std::to_string(un32Now - 432100) + ");"));
    ASSERT_NO_FATAL_FAILURE(vStartEv());
    EXPECT_EQ(QueryFile(sSnapshot, "select StationID from Prices order by StationID;"),
              (TextRows{{"1"}, {"2"}}));
    ASSERT_NO_FATAL_FAILURE(vStop());

    // A newer second copy arrived: it is used, the old one goes, and so does every stored station.
    const std::string sCopyB = EvDir() + "/evcharging_ref.b.db";
    std::filesystem::copy_file(EvDir() + "/evcharging_ref.db", sCopyB);
    ASSERT_TRUE(ev_layers::RunSql(sCopyB, "update Version set version = 6 where type = 1;"));
    ASSERT_NO_FATAL_FAILURE(vStartEv());
    EXPECT_EQ(EV_DB.un8RefVersion(hDb()), 6);
    // Stations 1 and 2 were young enough to survive the previous open, so it is the change of
    // reference copy, not their age, that removes them.
    EXPECT_EQ(QueryFile(sSnapshot, "select count(1) from Prices;"), (TextRows{{"0"}}));
    EXPECT_FALSE(std::filesystem::exists(EvDir() + "/evcharging_ref.db"));
    STRING_OBJECT hInUse = nullptr;
    STRING_OBJECT hOther = nullptr;
    // Both strings belong to the caller. The second path is returned although its file has just
    // been deleted, so it names a place and does not promise a file.
    ASSERT_TRUE(EV_DB.bRefPaths(hDb(), &hInUse, &hOther));
    EXPECT_EQ(Text(hInUse), sCopyB);
    EXPECT_EQ(Text(hOther), EvDir() + "/evcharging_ref.db");
    STRING_vDestroy(hInUse);
    STRING_vDestroy(hOther);
}

} // namespace
