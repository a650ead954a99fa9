// The reference databases that come with the system, as the fixtures build them: each passes
// SQLite's integrity check when opened as the services open it, carries the version rows its
// service accepts, writes the image and logo files it names, and keeps exact integer boxes in
// its R-trees, so a search for the box itself finds the row.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/sql.h"
#include "dataservices/support/environment.h"
#include "dataservices/support/fixtures.h"

namespace
{

using Rows = std::vector<std::vector<std::string>>;

BOOLEAN bCollect(SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvRows)
{
    auto* paRows = static_cast<Rows*>(pvRows);
    std::vector<std::string> aRow;
    for (uint32_t un32At = 0; un32At < un32Columns; ++un32At)
    {
        const SQL_COLUMN_STRUCT& rCell = psColumns[un32At];
        switch (rCell.eType)
        {
        case SQL_COLUMN_INTEGER:
            aRow.push_back(std::to_string(rCell.n64Value));
            break;
        case SQL_COLUMN_TEXT:
            aRow.emplace_back(rCell.uValue.pacText);
            break;
        case SQL_COLUMN_BLOB:
            aRow.push_back("blob:" + std::to_string(rCell.tLength));
            break;
        default:
            aRow.emplace_back("null");
            break;
        }
    }
    paRows->push_back(aRow);
    return TRUE;
}

class FixturesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(ds_kit::StartOsal());
        ASSERT_TRUE(ds_kit::SetClock());
    }

    // Builds the fixture and opens it with the integrity check, as a writable file.
    SQL_OBJECT hBuild(const std::string& sName)
    {
        const std::string sPath = m_sDir.path(sName + ".db");
        EXPECT_TRUE(ds_kit::BuildFixture(sName, sPath)) << sName;
        SQL_RESULT_ENUM eResult = SQL_RESULT_ERROR;
        SQL_OBJECT hSql = SQL_hOpen(sPath.c_str(), 0, &eResult);
        EXPECT_EQ(eResult, SQL_RESULT_OK) << sName << ": the integrity check passes";
        return hSql;
    }

    static Rows aQuery(SQL_OBJECT hSql, const std::string& sSql)
    {
        Rows aRows;
        EXPECT_TRUE(SQL_bQuery(hSql, sSql.c_str(), bCollect, &aRows)) << sSql;
        return aRows;
    }

    ds_kit::TempDir m_sDir;
};

TEST_F(FixturesTest, EachFixtureCarriesTheVersionsItsServiceAccepts)
{
    struct Case
    {
        const char* pacName;
        const char* pacSql; // the query its service checks the versions with
        Rows aRows;         // what that service accepts
    };
    const std::vector<Case> aCases = {
        // Schema version 7 (type 0) and the reference data version (type 2).
        {"fuel_ref", "select * from Version order by type;", {{"0", "7"}, {"2", "3"}}},
        // Schema version 2 (type 0) and the reference data version (type 1), nothing else.
        {"evcharging_ref", "select * from Version order by type;", {{"0", "2"}, {"1", "5"}}},
        // Two columns, the second 1; one data-version row.
        {"stock_ticker_ref", "select * from db_version;", {{"stock_ticker", "1"}}},
        {"stock_ticker_ref", "select * from data_version;", {{"1"}}},
        // Schema version 8 and DSI 610 in the first row, then the baseline.
        {"movies_ref", "select * from Version;", {{"8", "610", "4"}}},
        // Two columns, the second 2; one data-version row.
        {"weather_ref", "select * from db_version;", {{"weather", "2"}}},
        {"weather_ref", "select * from data_version;", {{"9"}}},
        // Version 10 and DSI 311 first.
        {"channelart", "select dbVer, DSI from db_info;", {{"10", "311"}}},
        {"albumart_ref", "select dbVer, DSI from db_info;", {{"1", "315"}}},
    };
    for (const Case& rCase : aCases)
    {
        SCOPED_TRACE(rCase.pacName);
        const std::string sPath = m_sDir.path(std::string(rCase.pacName) + ".db");
        if (!std::filesystem::exists(sPath))
        {
            SQL_vClose(hBuild(rCase.pacName));
        }
        SQL_OBJECT hSql = SQL_hOpen(sPath.c_str(), SQL_OPEN_READ_ONLY | SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
        ASSERT_NE(hSql, nullptr);
        EXPECT_EQ(aQuery(hSql, rCase.pacSql), rCase.aRows) << rCase.pacSql;
        SQL_vClose(hSql);
    }
}

TEST_F(FixturesTest, EveryFixtureHasTheTimeOfItsLastChangeAndTheFilesItNames)
{
    for (const std::string& sName : ds_kit::FixtureNames())
    {
        SCOPED_TRACE(sName);
        SQL_OBJECT hSql = hBuild(sName);
        ASSERT_NE(hSql, nullptr);
        EXPECT_EQ(aQuery(hSql, "select * from Timestamp;"), (Rows{{"0", std::to_string(ds_kit::kTestTime)}}));
        SQL_vClose(hSql);
        for (const std::string& sFile : ds_kit::FixtureFiles(sName))
        {
            EXPECT_EQ(std::filesystem::file_size(m_sDir.path(sFile)), ds_kit::FixtureImage().size()) << sFile;
        }
    }
    EXPECT_EQ(ds_kit::FixtureFiles("evcharging_ref"),
              (std::vector<std::string>{"baseline/I007_T2.png", "baseline/I012_T0.png"}));
    // A fixture is never built over an existing file, and an unknown one not at all.
    EXPECT_FALSE(ds_kit::BuildFixture("fuel_ref", m_sDir.path("fuel_ref.db")));
    EXPECT_FALSE(ds_kit::BuildFixture("no_such_fixture", m_sDir.path("other.db")));
    EXPECT_FALSE(std::filesystem::exists(m_sDir.path("other.db")));
}

TEST_F(FixturesTest, RtreeBoxesStayExactIntegers)
{
    struct Case
    {
        const char* pacName;
        const char* pacSql; // the exact box of one row, searched as "whole box inside"
        Rows aRows;
    };
    const Case aCases[] = {
        {"movies_ref",
         "select ID from Theaters_rtree where minLat>=169869250 and maxLat<=169869374 and minLon>=-309329982 "
         "and "
         "maxLon<=-309329858;",
         {{"2097153"}}},
        {"weather_ref",
         "select * from locations where id in (select id from locations_rtree where "
         "locations_rtree.minLat>=165674946 "
         "and locations_rtree.maxLat<=165675070 and locations_rtree.minLon>=-444596286 and "
         "locations_rtree.maxLon<=-444596162) and ski_flag=1 order by id;",
         {{"1537", "9", "165675008", "-444596224", "Breckenridge", "", "1"}}},
    };
    for (const Case& rCase : aCases)
    {
        SQL_OBJECT hSql = hBuild(rCase.pacName);
        ASSERT_NE(hSql, nullptr);
        EXPECT_EQ(aQuery(hSql, rCase.pacSql), rCase.aRows) << rCase.pacName;
        SQL_vClose(hSql);
    }
}

TEST_F(FixturesTest, AlbumReferenceFeedsTheAlbumDatabaseBuilder)
{
    const std::string sRef = m_sDir.path("albumart_ref.db");
    ASSERT_TRUE(ds_kit::BuildFixture("albumart_ref", sRef));
    SQL_OBJECT hSql = SQL_hOpen(m_sDir.path("albumart.db").c_str(), SQL_OPEN_CREATE, nullptr);
    ASSERT_NE(hSql, nullptr);
    SQL_RESULT_ENUM eResult = SQL_RESULT_ERROR;
    ASSERT_TRUE(SQL_bAttach(hSql, sRef.c_str(), "ref", &eResult));
    // The album database is made from the reference copy by these statements, word for word.
    ASSERT_TRUE(SQL_bStartTransaction(hSql));
    for (const char* pacSql :
         {"create table image_assoc ( serviceId smallint, imageId smallint, typeMask tinyint, primary key "
          "(serviceId) ); ",
          "create table image_attrib ( imageId smallint, imageVersion smallint, primary key (imageId) ); ",
          "insert into image_assoc select * from ref.image_assoc;",
          "insert into image_attrib select * from ref.image_attrib;",
          "create table db_info( dbVer tinyint, DSI smallint, dataContentVer smallint ); ",
          "insert into db_info ( dbVer, DSI, dataContentVer ) values ( 1, 315, 1 ); "})
    {
        EXPECT_TRUE(SQL_bExecuteCommand(hSql, pacSql)) << pacSql;
    }
    ASSERT_TRUE(SQL_bEndTransaction(hSql));
    EXPECT_EQ(
        aQuery(hSql,
               "select * from image_assoc natural join image_attrib order by image_assoc.serviceId desc;"),
        (Rows{{"25", "11", "1", "2"}, {"0", "10", "0", "1"}}));
    SQL_vDetach(hSql, "ref");
    SQL_vClose(hSql);
}

} // namespace
