// The movie databases: the version checks, the theatre writers of the reference copy with their
// R-tree boxes (integer and float R-trees), the "movies.db" schema as created, and the Movies,
// Times, Ratings and Control rows written and read back, including rows this system must skip.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/kra.h"
#include "core/kra_object.h"
#include "data/sql.h"
#include "dataservices/movie_world.h"
#include "dataservices/movies/movie.h"
#include "dataservices/movies/movie_db.h"
#include "dataservices/movies/theater.h"
#include "dataservices/support/environment.h"
#include "dataservices/support/fixtures.h"
#include "dataservices/support/query_rows.h"

namespace
{

using ds_kit::QueryRows;
using ds_kit::TextRows;

constexpr int32_t kDegree = 1 << 22; // one degree in the databases' fixed point

// Gives each test a newly built reference database, open in m_hRef, beside a running movie
// service. The tests call the MOVIE_DB functions directly on these handles and check the result
// with plain SQL, so that a writer is not checked by its own reader.
class MovieDbTest : public movie_world::ServiceTest
{
  protected:
    void SetUp() override
    {
        movie_world::ServiceTest::SetUp();
        // Rows read back resolve their ratings through the started service.
        ASSERT_NO_FATAL_FAILURE(vStartPlain());
        // Read only after the service has started. It serves as the owner of the movies, texts and
        // show times that the tests create.
        m_hImpl = hImpl();
        m_oDir.sRoot = gpDir->path("movie_db");
        // Clears what an earlier test left behind, so that a fixture file is never built over an
        // existing one.
        std::filesystem::remove_all(m_oDir.sRoot);
        std::filesystem::create_directories(m_oDir.sRoot);
        m_sRef = m_oDir.path("movies_ref.db");
        ASSERT_TRUE(ds_kit::BuildFixture("movies_ref", m_sRef));
        m_hRef = SQL_hOpen(m_sRef.c_str(), 0, nullptr);
        ASSERT_NE(m_hRef, nullptr);
    }
    void TearDown() override
    {
        // The movies were created under the service's object, so they go before the base class
        // takes the service down.
        for (MOVIE_OBJECT hMovie : m_ahMovies)
        {
            MOVIE_vDestroy(hMovie);
        }
        SQL_vClose(m_hRef);
        movie_world::ServiceTest::TearDown();
    }

    // A row of a new theatre; null texts stay absent.
    static THEATER_ROW_STRUCT sRow(uint32_t un32Id, const char* pacName, int32_t n32Lat, int32_t n32Lon,
                                   uint16_t un16Amenities = 0, const char* pacCity = nullptr)
    {
        THEATER_ROW_STRUCT s = {};
        s.un32Id = un32Id;
        s.hName = pacName != nullptr ? STRING_hCreate(pacName, 0) : nullptr;
        s.hCity = pacCity != nullptr ? STRING_hCreate(pacCity, 0) : nullptr;
        // The upper 16 bits of a theatre id are its state: (5 << 16) | 9 is 327689 and gives state
        // 5.
        s.n16State = static_cast<int16_t>(un32Id >> 16);
        // The 22 is the number of fraction bits and matches kDegree, which is 1 << 22.
        s.hLat = OSAL_hFixedCreateInMemory(n32Lat, 22, &s.sLat);
        s.hLon = OSAL_hFixedCreateInMemory(n32Lon, 22, &s.sLon);
        s.un16Amenities = un16Amenities;
        return s;
    }

    // Returns the row as texts, or nothing when the theatre is not stored. Address, Zip and Phone
    // are left out; the test that needs them asks for them itself. An absent text reads as an
    // empty one.
    TextRows aTheater(SQL_OBJECT hSql, uint32_t un32Id)
    {
        return QueryRows(hSql, "select ID, Name, State, City, Amenities, Lat, Lon from Theaters where ID = " +
                                   std::to_string(un32Id) + ";");
    }
    // The columns come in the order id, minimum and maximum latitude, minimum and maximum
    // longitude.
    TextRows aBox(SQL_OBJECT hSql, uint32_t un32Id)
    {
        return QueryRows(hSql, "select * from Theaters_rtree where ID = " + std::to_string(un32Id) + ";");
    }

    // The test's own files, beside the service's directory.
    struct Dir
    {
        std::string sRoot;
        std::string path(const std::string& sName) const { return sRoot + "/" + sName; }
    } m_oDir;
    KRA_OBJECT m_hImpl = nullptr;
    std::string m_sRef;
    SQL_OBJECT m_hRef = nullptr;
    // Scratch space passed to the writers together with its size, so that they need no statement
    // buffer of their own.
    char m_acSql[MOVIE_DB_TEXT_BUFFER_BYTES] = {};
    std::vector<MOVIE_OBJECT> m_ahMovies;
};

// Runs the check and the version function on a separate copy for each case. The answer -1 alone is
// ambiguous: a copy in the middle of an update gives it and passes the check, while a copy with a
// wrong DSI, schema or no row gives it and fails.
TEST_F(MovieDbTest, VersionChecksReadTheFirstVersionRow)
{
    struct Case
    {
        const char* pacWhat;  // the Version table
        const char* pacSetUp; // statement applied to the delivered copy
        bool bPasses;         // the check passes
        int32_t n32Version;   // the version function's answer
    };
    const Case aCases[] = {
        {"as delivered", "", true, 4},
        {"being updated", "update Version set Baseline = -1;", true, -1},
        {"another DSI", "update Version set DSI = 611;", false, -1},
        {"another schema", "update Version set SchemaVer = 7;", false, -1},
        {"no row", "delete from Version;", false, -1},
        {"second row ignored", "insert into Version values ( 1, 1, 1 );", true, 4},
    };
    for (const Case& rCase : aCases)
    {
        // The distance from the start of the array is the case's index, which gives each case its
        // own file: v_0.db, v_1.db and so on.
        const std::string sPath = m_oDir.path(std::string("v_") + std::to_string(&rCase - aCases) + ".db");
        ASSERT_TRUE(ds_kit::BuildFixture("movies_ref", sPath));
        SQL_OBJECT hSql = SQL_hOpen(sPath.c_str(), 0, nullptr);
        ASSERT_NE(hSql, nullptr);
        if (rCase.pacSetUp[0] != '\0')
        {
            ASSERT_TRUE(SQL_bExecuteCommand(hSql, rCase.pacSetUp)) << rCase.pacWhat;
        }
        // Starts at a value that no case expects, so a passing check has to have written the
        // baseline. After a failed check the value is not looked at.
        int16_t n16Baseline = 99;
        EXPECT_EQ(MOVIE_DB_bCheckVersion(hSql, &n16Baseline) == TRUE, rCase.bPasses) << rCase.pacWhat;
        if (rCase.bPasses)
        {
            EXPECT_EQ(n16Baseline, rCase.n32Version) << rCase.pacWhat;
        }
        EXPECT_EQ(MOVIE_DB_n16ReferenceVersion(hSql), rCase.n32Version) << rCase.pacWhat;
        SQL_vClose(hSql);
    }
    EXPECT_EQ(MOVIE_DB_n16ReferenceVersion(nullptr), -1);
}

// Follows one theatre through insertion and deletion and checks the table and its R-tree each
// time, as both must change together for area searches to match the stored rows.
TEST_F(MovieDbTest, ATheatreAtFortyDegreesGetsABoxOfSixtyTwoUnitsEachWay)
{
    THEATER_ROW_STRUCT s = sRow((5u << 16) | 9, "Forty", 40 * kDegree, -75 * kDegree, 0x5);
    ASSERT_TRUE(MOVIE_DB_bReplaceTheater(m_hRef, m_acSql, sizeof(m_acSql), &s));
    EXPECT_EQ(s.hName, nullptr); // freed
    // 40 degrees are 40 x 4194304 = 167772160, so the latitude box runs from 167772098 to
    // 167772222. -75 degrees are -314572800, and 62 units each way give the other two values.
    EXPECT_EQ(aBox(m_hRef, (5u << 16) | 9),
              (TextRows{{"327689", "167772098", "167772222", "-314572862", "-314572738"}}));
    // The "whole box inside" query of the result lists finds it on its exact box.
    EXPECT_EQ(QueryRows(m_hRef, "select ID from Theaters_rtree where minLat >= 167772098 and maxLat <= "
                                "167772222 and minLon >= -314572862 and maxLon <= -314572738;"),
              (TextRows{{"327689"}}));
    EXPECT_EQ(aTheater(m_hRef, (5u << 16) | 9),
              (TextRows{{"327689", "Forty", "5", "", "5", "167772160", "-314572800"}}));
    // One call has to remove both the theatre and its box; a box left behind would still be found
    // by an area search.
    ASSERT_TRUE(MOVIE_DB_bDeleteTheater(m_hRef, m_acSql, sizeof(m_acSql), (5u << 16) | 9));
    EXPECT_TRUE(aBox(m_hRef, (5u << 16) | 9).empty());
    EXPECT_TRUE(aTheater(m_hRef, (5u << 16) | 9).empty());
}

// Uses a table made with "rtree" instead of an integer R-tree. SQLite then keeps the coordinates
// as 32-bit floats and rounds the box outwards, so its edges are no longer exact and a query on
// the exact box could miss it.
TEST_F(MovieDbTest, AFloatRtreeStillFindsATheatreWellInsideAnArea)
{
    SQL_OBJECT hSql = SQL_hOpen(":memory:", 0, nullptr);
    ASSERT_NE(hSql, nullptr);
    ASSERT_TRUE(SQL_bExecuteCommand(
        hSql, "create table Theaters ( ID int primary key, Name text, State int, Address "
              "text, City text, Zip text, Phone text, Amenities int, Lat int, Lon int );"));
    ASSERT_TRUE(SQL_bExecuteCommand(hSql,
                                    "create virtual table Theaters_rtree using rtree ( ID, minLat, maxLat, "
                                    "minLon, maxLon );"));
    THEATER_ROW_STRUCT s = sRow((5u << 16) | 9, "Forty", 40 * kDegree, -75 * kDegree);
    ASSERT_TRUE(MOVIE_DB_bReplaceTheater(hSql, m_acSql, sizeof(m_acSql), &s));
    // That is 41943 units. Near 40 degrees neighbouring floats are 16 units apart and near -75
    // degrees 32, so the margin is far wider than the 62 units of the box plus the rounding.
    const int32_t n32Margin = kDegree / 100; // an area of 0.01 degree around the box
    char acQuery[256];
    std::snprintf(acQuery, sizeof(acQuery),
                  "select ID from Theaters_rtree where minLat >= %d and maxLat <= %d and minLon >= %d and "
                  "maxLon <= %d;",
                  40 * kDegree - n32Margin, 40 * kDegree + n32Margin, -75 * kDegree - n32Margin,
                  -75 * kDegree + n32Margin);
    EXPECT_EQ(QueryRows(hSql, acQuery), (TextRows{{"327689"}}));
    SQL_vClose(hSql);
}

TEST_F(MovieDbTest, TextsAreBoundAsTheyAreAndATrailingColumnOfTheDeliveredTableIsLeftAlone)
{
    // Makes the table one column wider than the writer knows. An insert without a column list
    // would now be refused by SQLite for its number of values.
    ASSERT_TRUE(SQL_bExecuteCommand(m_hRef, "alter table Theaters add column Extra int;"));
    // The quotes would end a text pasted into the statement, and the rest would then run as SQL.
    // Bound as a parameter, the name is stored character by character.
    const char* pacName = "Joe's \"Best\"'); drop table Theaters; --";
    THEATER_ROW_STRUCT s = sRow((6u << 16) | 2, pacName, 39 * kDegree, -105 * kDegree, 0, "Den'ver");
    ASSERT_TRUE(MOVIE_DB_bReplaceTheater(m_hRef, m_acSql, sizeof(m_acSql), &s));
    EXPECT_EQ(aTheater(m_hRef, (6u << 16) | 2),
              (TextRows{{"393218", pacName, "6", "Den'ver", "0", std::to_string(39 * kDegree),
                         std::to_string(-105 * kDegree)}}));
    // The table still exists and has gained just the new row.
    EXPECT_EQ(QueryRows(m_hRef, "select count(*) from Theaters;"), (TextRows{{"4"}}));
}

// A change carries only some fields. Null handles in the row mean "not given", and the stored
// values take their place; the amenities have no such null state and so need a separate argument.
TEST_F(MovieDbTest, AChangedTheatreKeepsWhatTheChangeDoesNotCarry)
{
    const uint32_t un32Id = (32u << 16) | 1; // "Harbor Cinema 8" of the delivered copy
    // Name and longitude stay null here, so they must come back from the stored row. The id is 32
    // x 65536 + 1 = 2097153.
    THEATER_ROW_STRUCT s = {};
    s.un32Id = un32Id;
    s.n16State = 32;
    s.hCity = STRING_hCreate("Queens", 0);
    s.hLat = OSAL_hFixedCreateInMemory(41 * kDegree, 22, &s.sLat);
    s.un16Amenities = 0x2; // not given: the stored 1 stays
    // The last argument tells whether the amenities are given. FALSE keeps the stored 1 although
    // the row says 2; the second change below passes TRUE and the 2 is stored.
    ASSERT_TRUE(MOVIE_DB_bUpdateTheater(m_hRef, m_acSql, sizeof(m_acSql), &s, FALSE));
    EXPECT_EQ(s.hCity, nullptr);
    EXPECT_EQ(aTheater(m_hRef, un32Id), (TextRows{{"2097153", "Harbor Cinema 8", "32", "Queens", "1",
                                                   std::to_string(41 * kDegree), "-309329920"}}));
    // The box is computed anew from the changed latitude and the stored longitude: -309329920 less
    // 62 and plus 62. Using only the given fields would lose the longitude.
    EXPECT_EQ(aBox(m_hRef, un32Id),
              (TextRows{{"2097153", std::to_string(41 * kDegree - 62), std::to_string(41 * kDegree + 62),
                         "-309329982", "-309329858"}}));
    EXPECT_EQ(QueryRows(m_hRef, "select Address, Zip, Phone from Theaters where ID = 2097153;"),
              (TextRows{{"10 Water St", "11201", "(718)555-0120"}}));

    THEATER_ROW_STRUCT sAmenities = {};
    sAmenities.un32Id = un32Id;
    sAmenities.n16State = 32;
    sAmenities.un16Amenities = 0x2;
    // This row has neither texts nor coordinates, so the amenities are the only value it brings
    // besides id and state.
    ASSERT_TRUE(MOVIE_DB_bUpdateTheater(m_hRef, m_acSql, sizeof(m_acSql), &sAmenities, TRUE));
    EXPECT_EQ(QueryRows(m_hRef, "select Amenities from Theaters where ID = 2097153;"), (TextRows{{"2"}}));

    // A theatre that is not stored is inserted whole.
    THEATER_ROW_STRUCT sNew = sRow((32u << 16) | 7, "New", 40 * kDegree, -74 * kDegree, 0x3);
    ASSERT_TRUE(MOVIE_DB_bUpdateTheater(m_hRef, m_acSql, sizeof(m_acSql), &sNew, FALSE));
    EXPECT_EQ(aTheater(m_hRef, (32u << 16) | 7).size(), 1u);
    EXPECT_EQ(aBox(m_hRef, (32u << 16) | 7).size(), 1u);
}

// Covers the replacement of the ratings and the two baseline writes around an update: first -1 as
// the mark of work in progress, then the new version.
TEST_F(MovieDbTest, RatingsAreClearedAndInsertedAndBaselinesMarked)
{
    ASSERT_TRUE(MOVIE_DB_bClearRatings(m_hRef));
    MOVIE_DB_RATING_ROW_STRUCT sRating = {};
    sRating.n8SystemCode = 2;
    sRating.hSystemText = STRING_hCreate("Canada's", 0);
    sRating.n8RatingCode = 6;
    sRating.hRatingText = STRING_hCreate("R", 0);
    ASSERT_TRUE(MOVIE_DB_bInsertRating(m_hRef, &sRating));
    // Inserting a rating leaves the texts with the caller, unlike the theatre writers, which free
    // the texts of their row.
    STRING_vDestroy(sRating.hSystemText);
    STRING_vDestroy(sRating.hRatingText);
    EXPECT_EQ(QueryRows(m_hRef, "select * from Ratings;"), (TextRows{{"2", "Canada's", "6", "R"}}));

    // Puts an old time in place, so that the later comparison can only hold if setting the
    // baseline stamped the row.
    ASSERT_TRUE(SQL_bExecuteCommand(m_hRef, "update Timestamp set modtime = 5 where type = 0;"));
    ASSERT_TRUE(MOVIE_DB_bMarkUpdating(m_hRef, m_acSql, sizeof(m_acSql)));
    EXPECT_EQ(QueryRows(m_hRef, "select Baseline from Version;"), (TextRows{{"-1"}}));
    // Replaces the -1 mark. Until this call the version function would answer -1, as in the "being
    // updated" case of the version test.
    ASSERT_TRUE(MOVIE_DB_bSetBaseline(m_hRef, m_acSql, sizeof(m_acSql), 9));
    EXPECT_EQ(QueryRows(m_hRef, "select Baseline from Version;"), (TextRows{{"9"}}));
    // Stamped with the time of the change (the clock runs on from the time the test set).
    EXPECT_EQ(QueryRows(m_hRef, "select modtime >= " + std::to_string(ds_kit::kTestTime) +
                                    " from Timestamp where type = 0;"),
              (TextRows{{"1"}}));
}

// Checks the mapping from broadcast codes to enums first by itself and then through rows read from
// the reference copy.
TEST_F(MovieDbTest, RatingsRowsGetTheEnumsOfTheirCodes)
{
    struct Case
    {
        int32_t n32System, n32Rating; // broadcast codes
        uint32_t eSystem, eRating;    // enums
    };
    // An unknown system makes both enums unknown. A known system with an unknown rating code keeps
    // its system and gets rating 0, as 2/7 shows.
    const Case aCases[] = {
        {0, 0, MOVIE_RATING_SYSTEM_US_MPAA, MOVIE_RATING_MPAA_UNRATED},
        {0, 5, MOVIE_RATING_SYSTEM_US_MPAA, MOVIE_RATING_MPAA_NC17},
        {1, 3, MOVIE_RATING_SYSTEM_CANADA1, MOVIE_RATING_CANADA1_14A},
        {2, 6, MOVIE_RATING_SYSTEM_CANADA2, MOVIE_RATING_CANADA2_R},
        {2, 7, MOVIE_RATING_SYSTEM_CANADA2, 0},
        {3, 4, MOVIE_RATING_SYSTEM_QUEBEC, MOVIE_RATING_QUEBEC_18PLUS},
        {4, 6, MOVIE_RATING_SYSTEM_MEXICO, MOVIE_RATING_MEXICO_D},
        {5, 0, MOVIE_RATING_SYSTEM_UNKNOWN, MOVIE_RATING_UNKNOWN},
        {-1, 0, MOVIE_RATING_SYSTEM_UNKNOWN, MOVIE_RATING_UNKNOWN},
    };
    for (const Case& rCase : aCases)
    {
        // Both start at 99, so an output that the function left unwritten would fail the
        // comparison.
        uint32_t eSystem = 99;
        uint32_t eRating = 99;
        MOVIE_DB_vRatingEnums(rCase.n32System, rCase.n32Rating, &eSystem, &eRating);
        EXPECT_EQ(eSystem, rCase.eSystem) << rCase.n32System << "/" << rCase.n32Rating;
        EXPECT_EQ(eRating, rCase.eRating) << rCase.n32System << "/" << rCase.n32Rating;
    }
    // Rows of the delivered copy, read with their texts.
    struct Read
    {
        // The texts of the rows read are created under this object.
        KRA_OBJECT hOwner;
        std::vector<std::string> aTexts;
        std::vector<uint32_t> aRatings;
    } sRead{m_hImpl, {}, {}};
    ASSERT_TRUE(SQL_bQuery(
        m_hRef, MOVIE_DB_SELECT_RATINGS,
        [](SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pv) -> BOOLEAN
        {
            auto* ps = static_cast<Read*>(pv);
            MOVIE_DB_RATING_ROW_STRUCT sRow = {};
            // The reader hands over two texts with each row it accepts. They are copied into the
            // result and destroyed here, because nothing else keeps them.
            if (MOVIE_DB_bReadRatingRow(psColumns, un32Columns, ps->hOwner, &sRow) == TRUE)
            {
                ps->aTexts.push_back(std::string(STRING_pacCStr(sRow.hSystemText)) + "/" +
                                     STRING_pacCStr(sRow.hRatingText));
                ps->aRatings.push_back(sRow.eRating);
                STRING_vDestroyInternal(sRow.hSystemText);
                STRING_vDestroyInternal(sRow.hRatingText);
            }
            // TRUE asks for the next row; the movie reader further down returns FALSE to be done
            // after its first.
            return TRUE;
        },
        &sRead));
    EXPECT_EQ(sRead.aTexts,
              (std::vector<std::string>{"MPAA/G", "MPAA/PG", "MPAA/PG-13", "MPAA/R", "Canada/14A"}));
    // The enum follows the stored codes and not the text: the last row reads "14A" but resolves to
    // the unrated value of its system.
    EXPECT_EQ(sRead.aRatings, (std::vector<uint32_t>{0, 1, 2, 3, MOVIE_RATING_CANADA1_UNRATED}));
    // A ratings row has four columns, so one of three is refused before its content matters.
    SQL_COLUMN_STRUCT asThree[3] = {};
    MOVIE_DB_RATING_ROW_STRUCT sSkipped = {};
    EXPECT_FALSE(MOVIE_DB_bReadRatingRow(asThree, 3, m_hImpl, &sSkipped));
}

// "movies.db" as the service creates it.
class MoviesDbFileTest : public MovieDbTest
{
  protected:
    void SetUp() override
    {
        MovieDbTest::SetUp();
        // An in-memory database starts empty for each test and leaves no file behind. The tables
        // come from the production call, so the tests run against the real schema.
        m_hSql = SQL_hOpen(":memory:", 0, nullptr);
        ASSERT_NE(m_hSql, nullptr);
        ASSERT_TRUE(MOVIE_DB_bCreateSchema(m_hSql, nullptr));
    }
    void TearDown() override
    {
        // The extra database is closed first; the base class then destroys the movies and stops
        // the service.
        SQL_vClose(m_hSql);
        MovieDbTest::TearDown();
    }

    // Reads the first matching row back as a movie, or returns null when no row matches or the row
    // is skipped. A movie that was built is put on m_ahMovies, so the caller must not destroy it.
    MOVIE_OBJECT hRead(const std::string& sWhere)
    {
        // The callback is a lambda without captures, so what it needs travels through the context
        // pointer.
        struct Ctx
        {
            DATA_SERVICE_OBJECT hService;
            KRA_OBJECT hParent;
            uint8_t* pun8Buffer;
            MOVIE_OBJECT hMovie;
        } sCtx{m_hService, m_hImpl, m_aun8Buffer, nullptr};
        EXPECT_TRUE(SQL_bQuery(
            m_hSql, ("select * from Movies " + sWhere + ";").c_str(),
            [](SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pv) -> BOOLEAN
            {
                auto* ps = static_cast<Ctx*>(pv);
                ps->hMovie =
                    MOVIE_DB_hReadMovieRow(ps->hService, ps->hParent, psColumns, un32Columns, ps->pun8Buffer);
                return FALSE;
            },
            &sCtx));
        if (sCtx.hMovie != nullptr)
        {
            m_ahMovies.push_back(sCtx.hMovie);
        }
        return sCtx.hMovie;
    }

    SQL_OBJECT m_hSql = nullptr;
    // Holds the ratings in their stored form while a row is written or read. Both directions use
    // the same buffer, one after the other.
    uint8_t m_aun8Buffer[MOVIE_DB_RATINGS_BUFFER_BYTES] = {};
};

// Brings a create statement into the form SQLite keeps in sqlite_master: the closing semicolon is
// dropped and the leading keywords are in capitals, while the spaces inside stay. "create table
// Version (  DSI int   ); " becomes "CREATE TABLE Version (  DSI int   )".
std::string sSchemaText(const char* pacStatement)
{
    std::string s = pacStatement;
    while (!s.empty() && (s.back() == ' ' || s.back() == ';'))
    {
        s.pop_back();
    }
    // A search fixed at position 0 is a test for the beginning. The statement of Times already has
    // capitals and passes through unchanged.
    if (s.rfind("create table", 0) == 0)
    {
        // The 12 is the length of "create table".
        s.replace(0, 12, "CREATE TABLE");
    }
    return s;
}

// Compares the stored schema text itself, so even a changed space fails. The rowid order also
// fixes the order in which the tables are created.
TEST_F(MoviesDbFileTest, TheSchemaIsCreatedWordForWordWithItsFirstRows)
{
    EXPECT_EQ(
        QueryRows(m_hSql, "select name, sql from sqlite_master where type = 'table' order by rowid;"),
        (TextRows{
            {"Control", sSchemaText("create table Control (  TimesVer int,  TimesTimeStamp int, DescVer int, "
                                    "DescTimeStamp int ); ")},
            {"Movies", sSchemaText("create table Movies (  MVID int, EnglishName text, SpanishName text, "
                                   "FrenchName text, RunTime int, Actors text, EnglishSynopsis text, "
                                   "SpanishSynopsis text, FrenchSynopsis text, NumRatings int, Ratings blob, "
                                   "primary key (MVID)  ); ")},
            {"Times", sSchemaText("CREATE TABLE Times ( ID int, InitialTime int, NumberMovies int, NumUN16s "
                                  "int, ShowTimes blob, primary key (ID) ); ")},
            {"Version", sSchemaText("create table Version (  SchemaVer int,  DSI int   ); ")},
        }));
    // The control row exists from the start with zeros, so the later write has a row to change and
    // a reader finds one in a new database.
    EXPECT_EQ(QueryRows(m_hSql, "select * from Control;"), (TextRows{{"0", "0", "0", "0"}}));
    EXPECT_EQ(QueryRows(m_hSql, "select * from Version;"), (TextRows{{"8", "610"}}));
    EXPECT_TRUE(MOVIE_DB_bCheckVersion(m_hSql, nullptr));
    // A second create fails: the tables are there.
    EXPECT_FALSE(MOVIE_DB_bCreateSchema(m_hSql, nullptr));

    MOVIE_DB_CONTROL_STRUCT sControl = {3, 1700000000, 5, 1700000100};
    // The single row is replaced and not joined by a second one, as the query after it shows.
    ASSERT_TRUE(MOVIE_DB_bWriteControl(m_hSql, m_acSql, sizeof(m_acSql), &sControl));
    EXPECT_EQ(QueryRows(m_hSql, "select * from Control;"),
              (TextRows{{"3", "1700000000", "5", "1700000100"}}));
    MOVIE_DB_CONTROL_STRUCT sBack = {};
    ASSERT_TRUE(SQL_bQuery(
        m_hSql, MOVIE_DB_SELECT_CONTROL,
        [](SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pv) -> BOOLEAN {
            return MOVIE_DB_bReadControlRow(psColumns, un32Columns,
                                            static_cast<MOVIE_DB_CONTROL_STRUCT*>(pv));
        },
        &sBack));
    // The first and the last field are enough to notice columns read in a shifted order.
    EXPECT_EQ(sBack.un32TimesVersion, 3u);
    EXPECT_EQ(sBack.un32DescTimeStamp, 1700000100u);
}

// Writes a movie, compares the raw row, reads it back through the ratings list and writes it once
// more. The second write shows that resolving the ratings does not lose what was broadcast.
TEST_F(MoviesDbFileTest, AMovieRowIsWrittenFieldByFieldAndReadBackResolved)
{
    // The index is the language: English, Spanish, French. The missing Spanish name is what the
    // language fallback below depends on.
    STRING_OBJECT ahNames[MOVIE_LANGUAGES] = {STRING_hCreateChild(m_hImpl, "Night", 5, 0), nullptr,
                                              STRING_hCreateChild(m_hImpl, "Nuit", 4, 0)};
    STRING_OBJECT ahSynopses[MOVIE_LANGUAGES] = {STRING_hCreateChild(m_hImpl, "Dark", 4, 0), nullptr,
                                                 nullptr};
    MOVIE_RATING_STRUCT asRatings[3] = {};
    // The last two numbers of each record are the broadcast codes of system and rating. Reading
    // back looks the pair up in the ratings list, and the three records stand for the three
    // outcomes: found, not found, and 255 for no code.
    asRatings[0] = {MOVIE_RATING_SYSTEM_US_MPAA, nullptr, MOVIE_RATING_MPAA_PG13, nullptr, 0, 3}; // listed
    asRatings[1] = {
        MOVIE_RATING_SYSTEM_CANADA1, nullptr, MOVIE_RATING_CANADA1_PG, nullptr, 1, 2};            // not in it
    asRatings[2] = {MOVIE_RATING_SYSTEM_QUEBEC, nullptr, MOVIE_RATING_QUEBEC_G, nullptr, 3, 255}; // no code
    MOVIE_OBJECT hMovie = MOVIE_hCreate(m_hImpl, 200, ahNames, 120, nullptr, ahSynopses, 3, asRatings);
    ASSERT_NE(hMovie, nullptr);
    m_ahMovies.push_back(hMovie);
    sqlite3_stmt* psInsert = SQL_hPrepareStatement(m_hSql, MOVIE_DB_INSERT_MOVIES);
    ASSERT_NE(psInsert, nullptr);
    ASSERT_TRUE(MOVIE_DB_bWriteMovieRow(m_hSql, psInsert, hMovie, m_aun8Buffer));
    // The statement is finalised before the row is queried and is prepared again for the second
    // write.
    SQL_vFinalizeStatement(m_hSql, psInsert);
    // Absent texts are written as empty ones. The blob has one record of 20 bytes for each rating,
    // so 60 bytes here; bytes 16 and 17 hold the broadcast codes, as in 01 02 of the second record
    // and 03 ff of the third.
    EXPECT_EQ(QueryRows(m_hSql, "select * from Movies;"),
              (TextRows{{"200", "Night", "", "Nuit", "120", "", "Dark", "", "", "3",
                         "x'"
                         "0000000000000000030000000000000000030000"
                         "0100000000000000080000000000000001020000"
                         "0300000000000000140000000000000003ff0000'"}}));

    MOVIE_OBJECT hBack = hRead("");
    ASSERT_NE(hBack, nullptr);
    EXPECT_EQ(MOVIE.tId(hBack), 200);
    EXPECT_EQ(MOVIE.un8RunTime(hBack), 120);
    EXPECT_EQ(MOVIE.hActors(hBack), nullptr); // an empty text is no text
    // Asks for Spanish. The stored Spanish name is empty, so the English one is returned and the
    // variable is changed to say which language it is.
    uint32_t eLanguage = MOVIE_LANGUAGE_SPANISH;
    EXPECT_STREQ(STRING_pacCStr(MOVIE.hName(hBack, &eLanguage)), "Night");
    EXPECT_EQ(eLanguage, MOVIE_LANGUAGE_ENGLISH);
    EXPECT_EQ(MOVIE.eRating(hBack), MOVIE_RATING_MPAA_PG13);
    MOVIE_RATING_STRUCT sListed = {};
    ASSERT_TRUE(MOVIE_SERVICE_bResolveRating(m_hService, 0, 3, &sListed));
    // Compares the handles and not the characters: the movie shares the text of the ratings list
    // instead of holding a copy.
    EXPECT_EQ(MOVIE.hRatingText(hBack), sListed.hRatingText) << "the ratings list's own text";
    // Sorted by system: the unknown pair went to the end, the uncoded record kept its values.
    struct Seen
    {
        uint32_t eSystem, eRating; // enums
        bool bText;                // a rating text
    };
    std::vector<Seen> aSeen;
    ASSERT_EQ(
        MOVIE.eIterateRatings(
            hBack,
            [](uint32_t eSystem, STRING_OBJECT, uint32_t eRating, STRING_OBJECT hText, void* pv) -> BOOLEAN
            {
                static_cast<std::vector<Seen>*>(pv)->push_back({eSystem, eRating, hText != nullptr});
                return TRUE;
            },
            &aSeen),
        KRA_RETURN_CODE_SUCCESS);
    // Three ratings went in and three come out. The Canadian pair is not in the list and counts as
    // unknown, which sorts behind the third record.
    ASSERT_EQ(aSeen.size(), 3u);
    EXPECT_EQ(aSeen[0].eRating, MOVIE_RATING_MPAA_PG13);
    EXPECT_TRUE(aSeen[0].bText);
    EXPECT_EQ(aSeen[1].eSystem, MOVIE_RATING_SYSTEM_QUEBEC);
    EXPECT_EQ(aSeen[1].eRating, MOVIE_RATING_QUEBEC_G);
    EXPECT_FALSE(aSeen[1].bText);
    EXPECT_EQ(aSeen[2].eSystem, MOVIE_RATING_SYSTEM_UNKNOWN);
    EXPECT_EQ(aSeen[2].eRating, MOVIE_RATING_UNKNOWN);
    EXPECT_FALSE(aSeen[2].bText);
    // Written again, the unknown pair keeps its broadcast codes.
    ASSERT_TRUE(SQL_bExecuteCommand(m_hSql, "delete from Movies;"));
    psInsert = SQL_hPrepareStatement(m_hSql, MOVIE_DB_INSERT_MOVIES);
    ASSERT_TRUE(MOVIE_DB_bWriteMovieRow(m_hSql, psInsert, hBack, m_aun8Buffer));
    SQL_vFinalizeStatement(m_hSql, psInsert);
    // The last record now has the unknown enums but still ends in the codes 1 and 2, so the pair
    // can be looked up again when the row is next read.
    EXPECT_EQ(QueryRows(m_hSql, "select Ratings from Movies;"),
              (TextRows{{"x'"
                         "0000000000000000030000000000000000030000"
                         "0300000000000000140000000000000003ff0000"
                         "05000000000000001f0000000000000001020000'"}}));
}

// Tells two kinds of bad ratings apart. A blob that does not fit its count costs the movie only
// its ratings, while a count outside the range costs the whole row.
TEST_F(MoviesDbFileTest, RatingsBlobsOfTheWrongSizeAreDroppedAndOversizedRowsSkipped)
{
    // One rating as it is stored: 40 hexadecimal digits for 20 bytes.
    const std::string sRecord = "0000000000000000040000000000000000030000";
    struct Case
    {
        const char* pacWhat; // the row
        int32_t n32Ratings;  // NumRatings
        std::string sBlob;   // Ratings, as hexadecimal
        bool bLoaded;        // the movie is loaded
        size_t tRatings;     // with these ratings
    };
    std::string s17;
    for (int i = 0; i < 17; ++i)
    {
        s17 += sRecord;
    }
    // Three ratings need 60 bytes, so 40 are dropped. Seventeen records have the right 340 bytes
    // for their count, so there it is the number of ratings that rules the row out.
    const Case aCases[] = {
        {"3 ratings in 40 bytes", 3, sRecord + sRecord, true, 0},
        {"1 rating in 20 bytes", 1, sRecord, true, 1},
        {"17 ratings", 17, s17, false, 0},
        {"a negative count", -1, "", false, 0},
    };
    for (const Case& rCase : aCases)
    {
        // Keeps a single row in the table, so that reading without a condition gives the row of
        // this case.
        ASSERT_TRUE(SQL_bExecuteCommand(m_hSql, "delete from Movies;"));
        const std::string sInsert =
            "insert into Movies values ( 7, 'Seven', '', '', 90, 'Cast', '', '', '', " +
            std::to_string(rCase.n32Ratings) + ", x'" + rCase.sBlob + "' );";
        ASSERT_TRUE(SQL_bExecuteCommand(m_hSql, sInsert.c_str())) << rCase.pacWhat;
        MOVIE_OBJECT hMovie = hRead("");
        EXPECT_EQ(hMovie != nullptr, rCase.bLoaded) << rCase.pacWhat;
        if (hMovie != nullptr)
        {
            uint8_t asBack[MOVIE_DB_RATINGS_BUFFER_BYTES] = {};
            // Goes in as the room in the buffer and comes back as the number of ratings.
            size_t tCount = MOVIE_MAX_RATINGS;
            STRING_OBJECT* pahNames = nullptr;
            STRING_OBJECT* pahSynopses = nullptr;
            ASSERT_TRUE(MOVIE_bGetRatings(hMovie, &pahNames, &pahSynopses, &tCount, asBack));
            EXPECT_EQ(tCount, rCase.tRatings) << rCase.pacWhat;
            // The other fields have to survive even where the ratings were dropped.
            EXPECT_STREQ(STRING_pacCStr(MOVIE.hActors(hMovie)), "Cast");
        }
    }
}

// Feeds one row at a time to the reader of show times. Skipped rows leave the handle null, and the
// query itself still succeeds, so one bad row does not end the loading.
TEST_F(MoviesDbFileTest, TimesRowsBeyondTheShowTimeBufferOrOfAnotherLengthAreSkipped)
{
    struct Case
    {
        const char* pacWhat; // the row
        std::string sValues; // ID, InitialTime, NumberMovies, NumUN16s, ShowTimes
        bool bBuilt;         // show times are built
    };
    // Eight bytes of movie id, two for the number of show times and two for each of them make 14
    // bytes, which is 7 units of 16 bits.
    const std::string sGroup = "05000000000000000200"
                               "01000200"; // MVID 5, two show times
    std::string sLarge;
    // 1153 units are 2306 bytes, one unit more than the 2304 that fit.
    for (int i = 0; i < 1153; ++i)
    {
        sLarge += "0000";
    }
    // Each bad row breaks one rule. In the third, 8 units would need 16 bytes but the blob has 14;
    // in the fourth, the length agrees with the count, so only the buffer limit can refuse it.
    const Case aCases[] = {
        {"one movie", "1, 1700000000, 1, 7, x'" + sGroup + "'", true},
        {"an empty theatre", "2, 1700000000, 0, 5, x'00000000000000000000'", true},
        {"a length other than NumUN16s x 2", "3, 1700000000, 1, 8, x'" + sGroup + "'", false},
        {"more than 2304 bytes", "4, 1700000000, 0, 1153, x'" + sLarge + "'", false},
        {"a negative time", "5, -1, 0, 5, x'00000000000000000000'", false},
        {"not a blob", "6, 1700000000, 0, 5, 'text'", false},
    };
    for (const Case& rCase : aCases)
    {
        ASSERT_TRUE(SQL_bExecuteCommand(m_hSql, "delete from Times;"));
        ASSERT_TRUE(
            SQL_bExecuteCommand(m_hSql, ("insert into Times values ( " + rCase.sValues + " );").c_str()))
            << rCase.pacWhat;
        // A new context for each case, so that a handle from the case before cannot pass for a
        // result.
        struct Ctx
        {
            DATA_SERVICE_OBJECT hService;
            KRA_OBJECT hParent;
            THEATER_TIMES_OBJECT hTimes;
            uint8_t aun8Buffer[MOVIE_DB_TIMES_BUFFER_BYTES];
        } sCtx{m_hService, m_hImpl, nullptr, {}};
        ASSERT_TRUE(SQL_bQuery(
            m_hSql, MOVIE_DB_SELECT_TIMES,
            [](SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pv) -> BOOLEAN
            {
                auto* ps = static_cast<Ctx*>(pv);
                ps->hTimes =
                    MOVIE_DB_hReadTimesRow(ps->hService, ps->hParent, psColumns, un32Columns, ps->aun8Buffer);
                return TRUE;
            },
            &sCtx));
        EXPECT_EQ(sCtx.hTimes != nullptr, rCase.bBuilt) << rCase.pacWhat;
        // Show times are not on the list that TearDown works through, unlike the movies, so each
        // case destroys its own.
        THEATER_TIMES_vDestroy(sCtx.hTimes);
    }
}

} // namespace
