// Leagues and teams over a real "sports.db" in a fresh data directory per case: the schema and
// its checks (damaged files made through the sqlite3 tool are made again), replacement of
// leagues and teams, membership masks and league pairs, placeholders that are never written,
// commits of one version, the stored rows after a restart, and interleaved commits of the two
// connections.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/sports/league.h"
#include "audio/sports/league_team_id.h"
#include "audio/sports/sports.h"
#include "core/kra.h"
#include "core/kra_cid.h"
#include "core/kra_string.h"
#include "link/gmd.h"
#include "osal/temp_dir_test.h"
#include "osal/test_task_support.h"

namespace
{

// Every line the sqlite3 tool prints for the statement, joined with '|' rows separated by ';'.
std::string sTool(const std::string& sPath, const std::string& sSql)
{
    // The path sits in single quotes and the SQL in double quotes, so a statement may hold
    // single-quoted SQL literals but no double quote, dollar sign or backtick, which the shell
    // would take for itself. Errors are merged into the output, so a comparison with an empty
    // string also proves that the statement ran without complaint.
    const std::string sCommand = "sqlite3 '" + sPath + "' \"" + sSql + "\" 2>&1";
    FILE* psPipe = popen(sCommand.c_str(), "r");
    if (psPipe == nullptr)
    {
        return "<no tool>";
    }
    std::string sOut;
    // A printed row longer than 511 characters arrives in several pieces, and each piece would be
    // joined with ';' as if it were a row of its own.
    char acLine[512];
    while (fgets(acLine, sizeof(acLine), psPipe) != nullptr)
    {
        std::string sLine = acLine;
        while (!sLine.empty() && sLine.back() == '\n')
        {
            sLine.pop_back();
        }
        // The separator depends on what is already collected, so the first row gets none: rows "3"
        // and "-1|0" become "3;-1|0".
        sOut += (sOut.empty() ? "" : ";") + sLine;
    }
    pclose(psPipe);
    return sOut;
}

// A null string becomes a readable marker, because building a std::string from a null pointer is
// undefined and would end the run instead of failing one check.
std::string sText(STRING_OBJECT hString)
{
    return hString != nullptr ? STRING_pacCStr(hString) : "<null>";
}

// Each case gets its own directory, an initialized library and stopped sports services. A case
// calls vStart and vStop itself, as often as it needs, and edits the database with the tool
// between them. The identifiers from hId live until TearDown, so cases may pass them on without
// releasing them.
class SportsLeagueTest : public osal_test::TempDirTest
{
  protected:
    SportsLeagueTest() : TempDirTest("sports") {}

    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        m_sData = sPath("data");
        m_sDb = m_sData + "/sports/sports.db";
        ASSERT_EQ(KRA_eInitialize(m_sData.c_str(), nullptr, nullptr, nullptr), KRA_RETURN_CODE_SUCCESS);
        // Library start made "sports/sports.db" and started the services: the cases start their own.
        struct stat sStat = {};
        EXPECT_EQ(::stat(m_sDb.c_str(), &sStat), 0);
        // After this no league or team service runs, so a case can remove or rewrite the database
        // file before its own vStart opens it.
        SPORTS_vUninitialize();
    }

    void TearDown() override
    {
        // The order matters: the services stop first, then the fixture gives up its identifiers,
        // then the library that made those identifiers shuts down, and the directory holding the
        // database goes last.
        vStop();
        for (CID_OBJECT hCid : m_ahCids)
        {
            CID_vRelease(hCid);
        }
        KRA_eUninitialize();
        TempDirTest::TearDown();
    }

    void vStart()
    {
        // Leagues start before teams and vStop ends them in the reverse order, because teams are
        // listed in leagues.
        ASSERT_EQ(LEAGUE_bInitialize(nullptr), TRUE);
        ASSERT_EQ(TEAM_bInitialize(nullptr), TRUE);
        // Set before the loads, so that a load that fails its assertion still leaves services that
        // vStop will shut down. A failed assertion returns from vStart only; the calling case goes
        // on.
        m_bStarted = true;
        // Leagues load first so that the team rows find the stored leagues. A team row naming a
        // league that is not there gets a placeholder league, as the commit and blob cases below
        // rely on.
        ASSERT_EQ(LEAGUE_bLoad(CID_VQR_SPORTS_ID), TRUE);
        ASSERT_EQ(TEAM_bLoad(CID_VQR_SPORTS_ID), TRUE);
    }

    void vStop()
    {
        // The flag makes a second call harmless: cases stop the services themselves, and TearDown
        // calls this again.
        if (m_bStarted)
        {
            TEAM_vUninitialize();
            LEAGUE_vUninitialize();
            m_bStarted = false;
        }
    }

    // A sports id CID owned by the fixture.
    CID_OBJECT hId(uint32_t un32Value)
    {
        CID_OBJECT hCid = CID_hCreate(CID_VQR_SPORTS_ID, &un32Value);
        // The fixture holds the one reference made here and releases it in TearDown, so a case
        // must not release what hId returns. Cases that need an earlier release call CID_hCreate
        // directly.
        m_ahCids.push_back(hCid);
        return hCid;
    }

    LEAGUE_OBJECT hLeague(uint32_t un32Id, int32_t n32Version, const char* pacAbbreviation = "NFL")
    {
        // The letter is derived from the id, while sport 1, the enabled flag and tier limit 2 are
        // fixed. These come back as the last three columns "1|1|2" of the stored rows. The result
        // may be an already listed league when id and version match one.
        return LEAGUE_hCreate(1, LEAGUE_cLetterOfId(un32Id), hId(un32Id), n32Version, "National League",
                              pacAbbreviation, TRUE, 2);
    }

    TEAM_OBJECT hTeam(uint32_t un32Id, int32_t n32Version, std::vector<uint8_t> aun8Leagues,
                      std::vector<uint8_t> aun8Tiers, const char* pacName = "Lions")
    {
        // The two lists are passed with separate counts, so a case can give fewer tiers than
        // leagues; the leagues left over get tier 0.
        return TEAM_hCreate(hId(un32Id), n32Version, pacName, "Big Cats", "LIO",
                            static_cast<uint32_t>(aun8Leagues.size()), aun8Leagues.data(),
                            static_cast<uint32_t>(aun8Tiers.size()), aun8Tiers.data());
    }

    static std::vector<LEAGUE_OBJECT> ahLeagues()
    {
        std::vector<LEAGUE_OBJECT> ah;
        // The lambda captures nothing, so that it converts to a plain function pointer, and the
        // vector travels through the context argument. Returning TRUE keeps the walk going. The
        // walk itself must succeed, so this helper is for use while the services run.
        EXPECT_EQ(LEAGUE_bIterate(
                      [](LEAGUE_OBJECT h, void* pv) -> BOOLEAN
                      {
                          static_cast<std::vector<LEAGUE_OBJECT>*>(pv)->push_back(h);
                          return TRUE;
                      },
                      &ah),
                  TRUE);
        return ah;
    }

    static std::vector<TEAM_OBJECT> ahTeams(LEAGUE_OBJECT hLeague)
    {
        std::vector<TEAM_OBJECT> ah;
        // The result is not checked here: a refused walk and a list without teams both come back
        // as an empty vector, which is what the cases compare for replaced leagues.
        TEAM_bIterate(
            LEAGUE_hTeams(hLeague),
            [](TEAM_OBJECT h, void* pv) -> BOOLEAN
            {
                static_cast<std::vector<TEAM_OBJECT>*>(pv)->push_back(h);
                return TRUE;
            },
            &ah);
        return ah;
    }

    std::string m_sData;
    std::string m_sDb;
    bool m_bStarted = false;
    // Holds the identifiers made by hId and by hPair of the derived fixture, one reference each,
    // until TearDown releases them.
    std::vector<CID_OBJECT> m_ahCids;
};

// SQLite compares names byte by byte, with upper case before lower case. That is why LeagueVersion
// comes before Leagues ('V' before 's') and the two index names come last.
constexpr char SCHEMA_OBJECTS[] = "select type, name from sqlite_master order by name;";

TEST_F(SportsLeagueTest, FreshStartMakesThePrivateDirectoryAndTheSchema)
{
    vStart();
    struct stat sStat = {};
    ASSERT_EQ(::stat((m_sData + "/sports").c_str(), &sStat), 0);
    // The mask drops the file type bits and leaves the permissions: everything for the owner,
    // nothing for group and others.
    EXPECT_EQ(sStat.st_mode & 0777, 0700u);
    // The automatic index belongs to the primary key of Leagues. Its type is INT and not INTEGER,
    // so SQLite keeps the key in an index of its own and the ROWID stays a separate number.
    EXPECT_EQ(sTool(m_sDb, SCHEMA_OBJECTS),
              "table|LeagueVersion;table|Leagues;table|SchemaVersion;table|TeamVersion;table|Teams;"
              "index|sqlite_autoindex_Leagues_1;index|teams_id_index");
    EXPECT_EQ(
        sTool(m_sDb, "select name, type, pk from pragma_table_info('Leagues');"),
        "LEAGUEID|INT|1;Version|tinyint|0;Abbr|TEXT|0;Name|TEXT|0;Sport|INT|0;SFEnabled|INT|0;SFTiers|INT|0");
    EXPECT_EQ(sTool(m_sDb, "select name, type from pragma_table_info('Teams');"),
              "TEAMID|INT;Version|INT;Abbr|TEXT;Name|TEXT;Nickname|TEXT;LeagueTiers|BLOB");
    // One row from each table: schema version 3, then version -1 with the complete flag 0 for
    // leagues and for teams, the state before any commit.
    EXPECT_EQ(
        sTool(m_sDb, "select * from SchemaVersion; select * from LeagueVersion; select * from TeamVersion;"),
        "3;-1|0;-1|0");
    // The starting values 0 and 9 differ from the expected -1 and 0, so an output that is never
    // written fails the checks.
    int32_t n32Version = 0;
    uint8_t un8Complete = 9;
    EXPECT_EQ(LEAGUE_bTableVersion(&n32Version, &un8Complete), TRUE);
    EXPECT_EQ(n32Version, -1);
    EXPECT_EQ(un8Complete, 0);
    EXPECT_EQ(ahLeagues().size(), 0u) << "an empty table walks";
}

TEST_F(SportsLeagueTest, DatabasesOfAnotherLayoutAreMadeAgain)
{
    struct DAMAGE_CASE_STRUCT
    {
        const char* pacName;
        const char* pacSql; // what the sqlite3 tool writes into the file before the start
    };
    // Each file breaks one expectation. The first has another version and a league version row 4|1
    // that must not survive. The second has the right number but lacks a table, and the third
    // holds the right number twice. In the last, the text column keeps '3' as a string, where an
    // int column would have turned it into a number.
    const DAMAGE_CASE_STRUCT asCases[] = {
        {"schema version 2", "create table SchemaVersion(Version int); insert into SchemaVersion values(2);"
                             "create table LeagueVersion(TableVersion int, TableComplete int); insert into "
                             "LeagueVersion values(4,1);"},
        {"no league version table",
         "create table SchemaVersion(Version int); insert into SchemaVersion values(3);"},
        {"two schema versions",
         "create table SchemaVersion(Version int); insert into SchemaVersion values(3); insert into "
         "SchemaVersion "
         "values(3); create table LeagueVersion(TableVersion int, TableComplete int);"},
        {"a text version", "create table SchemaVersion(Version text); insert into SchemaVersion values('3');"
                           "create table LeagueVersion(TableVersion int, TableComplete int);"},
    };
    for (const auto& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacName);
        // The services are stopped at this point of each round, so the file can go; the tool then
        // makes a new one holding nothing but the damage of this case.
        std::remove(m_sDb.c_str());
        ASSERT_EQ(sTool(m_sDb, sCase.pacSql), "");
        vStart();
        // The same result for each case: a single schema row 3 and a league version row back at
        // its initial -1|0, with nothing left of the inserted values.
        EXPECT_EQ(sTool(m_sDb, "select * from SchemaVersion; select * from LeagueVersion;"), "3;-1|0");
        vStop();
    }
}

TEST_F(SportsLeagueTest, TableVersionRowsAreReadBack)
{
    // A start followed by a stop leaves the current schema on disk with no service holding it. The
    // tool can then edit the rows, and the next start has to read them from the file.
    vStart();
    vStop();
    ASSERT_EQ(sTool(m_sDb, "update LeagueVersion set TableVersion=5, TableComplete=1;"
                           "update TeamVersion set TableVersion=6, TableComplete=0;"),
              "");
    vStart();
    int32_t n32League = 0;
    int32_t n32Team = 0;
    // The flags start as the opposite of what is expected, 0 for the league's 1 and 1 for the
    // team's 0, so each check proves that its output was written.
    uint8_t un8League = 0;
    uint8_t un8Team = 1;
    EXPECT_EQ(LEAGUE_bTableVersion(&n32League, &un8League), TRUE);
    EXPECT_EQ(TEAM_bTableVersion(&n32Team, &un8Team), TRUE);
    EXPECT_EQ(n32League, 5);
    EXPECT_EQ(un8League, 1);
    EXPECT_EQ(n32Team, 6);
    EXPECT_EQ(un8Team, 0);
    EXPECT_EQ(LEAGUE_bTableVersion(nullptr, nullptr), TRUE) << "either output may be null";
}

TEST_F(SportsLeagueTest, ANewLeagueVersionReplacesTheListedLeagueAndKeepsItsTeams)
{
    vStart();
    LEAGUE_OBJECT hOld = hLeague(3, 1);
    ASSERT_NE(hOld, nullptr);
    ASSERT_NE(hTeam(40, 1, {3}, {1}), nullptr);
    // Only the version decides: the different abbreviation is dropped, the listed handle comes
    // back, and the next check still reads "NFL".
    EXPECT_EQ(hLeague(3, 1, "OTHER"), hOld) << "the same version keeps the listed league";
    EXPECT_EQ(sText(LEAGUE_hAbbreviation(hOld)), "NFL");

    LEAGUE_OBJECT hNew = hLeague(3, 2, "NFL2");
    ASSERT_NE(hNew, nullptr);
    EXPECT_NE(hNew, hOld);
    // The walk gives the new league alone, so the replacement took the old one's place and did not
    // add a second league with id 3.
    EXPECT_EQ(ahLeagues(), std::vector<LEAGUE_OBJECT>{hNew});
    ASSERT_EQ(ahTeams(hNew).size(), 1u) << "the team list went over";
    EXPECT_EQ(TEAM_un16Id(ahTeams(hNew)[0]), 40);
    EXPECT_TRUE(ahTeams(hOld).empty()) << "the replaced league forgets its list";
    EXPECT_EQ(sText(LEAGUE_hAbbreviation(hOld)), "NFL") << "a replaced league stays valid";
    EXPECT_EQ(LEAGUE_n32Version(hNew), 2);
    // The letter follows from id 3 through LEAGUE_cLetterOfId in hLeague; neither the abbreviation
    // nor the version has a part in it.
    EXPECT_EQ(LEAGUE_cLetter(hNew), 'H');
    EXPECT_EQ(LEAGUE_un8Id(hNew), 3);
    // Leaving the replaced one in the trash and stopping frees every list once (the asan leg).
}

TEST_F(SportsLeagueTest, TeamsCarryTheirMembershipAndPairs)
{
    vStart();
    // Three leagues but two tiers: league 3 gets tier 2, league 5 gets tier 4, and league 200 is
    // left with tier 0.
    TEAM_OBJECT hLions = hTeam(7, 1, {3, 5, 200}, {2, 4});
    ASSERT_NE(hLions, nullptr);
    uint8_t aun8Mask[16] = {};
    ASSERT_EQ(TEAM_eLeagueMembership(hLions, aun8Mask), KRA_RETURN_CODE_SUCCESS);
    // Bit n of the mask stands for league n: bit 3 is 0x08 and bit 5 is 0x20, together 0x28 in the
    // first byte. Sixteen bytes cover ids 0 to 127, so id 200 has no bit.
    uint8_t aun8Expected[16] = {0x28};
    EXPECT_EQ(std::memcmp(aun8Mask, aun8Expected, 16), 0) << "bits 3 and 5; id 200 sets none";
    uint8_t aun8Pairs[16] = {};
    ASSERT_EQ(TEAM_bLeaguePairs(hLions, aun8Pairs), TRUE);
    // Eight pairs of league id and tier. Id 200 stays in the pairs although the mask cannot show
    // it, and each unused pair is 255 followed by 0.
    const uint8_t aun8ExpectedPairs[16] = {3, 2, 5, 4, 200, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0};
    EXPECT_EQ(std::memcmp(aun8Pairs, aun8ExpectedPairs, 16), 0);
    EXPECT_EQ(TEAM_eLeagueMembership(nullptr, aun8Mask), TEAM_RETURN_NULL_ARGUMENT);
    EXPECT_EQ(TEAM_eLeagueMembership(hLions, nullptr), TEAM_RETURN_NULL_ARGUMENT);

    // The leagues were made as placeholders and list the team; no league 200 exists.
    const auto ahAll = ahLeagues();
    // Creating the team was enough to make leagues 3 and 5, since this case has created no league
    // itself so far. Id 200 is kept in the team's pairs but makes no league.
    ASSERT_EQ(ahAll.size(), 2u);
    EXPECT_EQ(LEAGUE_un8Id(ahAll[0]), 3);
    EXPECT_EQ(LEAGUE_un8Id(ahAll[1]), 5);
    for (LEAGUE_OBJECT h : ahAll)
    {
        EXPECT_EQ(ahTeams(h), std::vector<TEAM_OBJECT>{hLions});
    }

    // One id: disjoint leagues give a second team, overlapping ones the listed team.
    TEAM_OBJECT hOther = hTeam(7, 1, {9}, {}, "Other Lions");
    ASSERT_NE(hOther, nullptr);
    EXPECT_NE(hOther, hLions);
    // Leagues 5 and 9 touch both teams of id 7: league 5 belongs to the first and league 9 to the
    // second. The one found first is returned and nothing is changed, as the version is the same.
    EXPECT_EQ(hTeam(7, 1, {5, 9}, {}), hLions) << "the first overlapping team of the same version";
    EXPECT_EQ(LEAGUE_hFindTeam(LEAGUE_hFind(hId(9), FALSE), hId(7), FALSE), hOther);
    EXPECT_EQ(LEAGUE_hFindTeam(LEAGUE_hFind(hId(3), FALSE), hId(7), FALSE), hLions);

    // Another version of an overlapping team replaces it in every league it played in.
    TEAM_OBJECT hNew = hTeam(7, 2, {3}, {1}, "New Lions");
    ASSERT_NE(hNew, nullptr);
    EXPECT_EQ(ahTeams(LEAGUE_hFind(hId(3), FALSE)), std::vector<TEAM_OBJECT>{hNew});
    EXPECT_TRUE(ahTeams(LEAGUE_hFind(hId(5), FALSE)).empty());
    EXPECT_EQ(sText(TEAM_hName(hLions)), "Lions") << "the replaced team stays valid";

    // Game alert: league 3 covers tiers up to 2 only when enabled.
    LEAGUE_OBJECT hThree = hLeague(3, 1);
    EXPECT_EQ(TEAM_bGameAlertEligible(hThree, hNew), TRUE);
    EXPECT_EQ(TEAM_bGameAlertEligible(LEAGUE_hFind(hId(9), FALSE), hOther), FALSE) << "placeholder: disabled";
    EXPECT_EQ(TEAM_bGameAlertEligible(nullptr, hNew), FALSE);
}

TEST_F(SportsLeagueTest, PlaceholdersHaveNeutralValuesAndAreNeverWritten)
{
    vStart();
    // The last argument decides what a miss does: FALSE returns null and leaves the table alone,
    // TRUE makes and lists a placeholder.
    EXPECT_EQ(LEAGUE_hFind(hId(12), FALSE), nullptr);
    LEAGUE_OBJECT h = LEAGUE_hFind(hId(12), TRUE);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(sText(LEAGUE_hName(h)), "League #12");
    EXPECT_EQ(sText(LEAGUE_hAbbreviation(h)), "L#12");
    EXPECT_EQ(LEAGUE_un32Sport(h), LEAGUE_SPORT_UNKNOWN);
    EXPECT_EQ(LEAGUE_n32Version(h), -1);
    EXPECT_EQ(LEAGUE_cLetter(h), ' ');
    TEAM_OBJECT hTeamOf = LEAGUE_hFindTeam(h, hId(99), TRUE);
    ASSERT_NE(hTeamOf, nullptr);
    EXPECT_EQ(sText(TEAM_hName(hTeamOf)), "Unknown");
    EXPECT_EQ(sText(TEAM_hNickname(hTeamOf)), "Team #99");
    EXPECT_EQ(sText(TEAM_hAbbreviation(hTeamOf)), "T#99");
    // The placeholder team is now listed in the league, so a lookup that may not create anything
    // finds the same handle.
    EXPECT_EQ(LEAGUE_hFindTeam(h, hId(99), FALSE), hTeamOf);

    // Placeholders carry version -1 themselves, so this is the commit whose version matches them.
    // The zero row counts below show that they are left out all the same.
    EXPECT_EQ(LEAGUE_bCommit(-1), TRUE) << "v = -1 writes only what is unstored and the version row";
    EXPECT_EQ(TEAM_bCommit(7), TRUE);
    vStop();
    EXPECT_EQ(sTool(m_sDb, "select count(*) from Leagues; select count(*) from Teams;"), "0;0");

    // Null handles give the neutral values.
    EXPECT_EQ(LEAGUE_hName(nullptr), nullptr);
    EXPECT_EQ(LEAGUE_cLetter(nullptr), ' ');
    EXPECT_EQ(LEAGUE_un32Sport(nullptr), LEAGUE_SPORT_UNKNOWN);
    EXPECT_EQ(LEAGUE_n32Version(nullptr), -1);
    EXPECT_EQ(LEAGUE_un8Id(nullptr), 255);
    EXPECT_EQ(TEAM_un16Id(nullptr), 0xffff);
    EXPECT_EQ(TEAM_n32Version(nullptr), -1);
    // Without the service: nothing counted, commits succeed, creations and walks refused.
    EXPECT_EQ(LEAGUE_un32SetTableVersion(3, nullptr, 0), 0u);
    EXPECT_EQ(LEAGUE_bCommit(3), TRUE);
    EXPECT_EQ(TEAM_bCommit(3), TRUE);
    // The identifier is still made, as it belongs to the library and not to the services; only the
    // creation of the league is refused.
    EXPECT_EQ(hLeague(1, 1), nullptr);
    EXPECT_EQ(LEAGUE_bIterate([](LEAGUE_OBJECT, void*) -> BOOLEAN { return TRUE; }, nullptr), FALSE);
}

TEST_F(SportsLeagueTest, ACommitWritesOneVersionAndTheTablesLoadAfterARestart)
{
    vStart();
    vStop();
    // Rows of an older table, one of them of the version that comes.
    ASSERT_EQ(sTool(m_sDb, "insert into Leagues values(1, 6, 'OLD', 'Old League', 2, 0, 0);"
                           "insert into Leagues values(2, 7, 'KEPT', 'Kept League', 2, 0, 0);"
                           "insert into Teams values(70, 6, 'OT', 'Old Team', 'Olds', zeroblob(16));"),
              "");
    vStart();
    EXPECT_EQ(ahLeagues().size(), 3u) << "two leagues and the placeholder league 0 of the zero blob";
    // League 0 replaces the placeholder and league 1 replaces its stored version 6. League 4 is
    // new but has version 6, so it is listed and must still not reach the file with commit 7.
    ASSERT_NE(hLeague(0, 7, "NFL"), nullptr);
    ASSERT_NE(hLeague(1, 7, "MLB"), nullptr);
    ASSERT_NE(hLeague(4, 6, "NOT7"), nullptr);
    ASSERT_NE(hTeam(10, 7, {0, 1}, {3, 5}), nullptr);
    ASSERT_NE(hTeam(11, 7, {1}, {1}, "Bears"), nullptr);
    uint32_t un32Total = 0;
    // Leagues 0, 1 and 2 have version 7, which gives 3, and league 4 raises the total to 4. Of the
    // teams, 10 and 11 count and the old team 70 makes the total 3. The last arguments equal these
    // counts, and both version rows end as complete.
    EXPECT_EQ(LEAGUE_un32SetTableVersion(7, &un32Total, 3), 3u);
    EXPECT_EQ(un32Total, 4u);
    EXPECT_EQ(TEAM_un32SetTableVersion(7, &un32Total, 2), 2u);
    EXPECT_EQ(un32Total, 3u);
    EXPECT_EQ(LEAGUE_bCommit(7), TRUE);
    EXPECT_EQ(TEAM_bCommit(7), TRUE);
    // League 1 lost its old values, league 2 stayed because its row already had version 7, and
    // league 4 with version 6 is absent.
    EXPECT_EQ(sTool(m_sDb, "select LEAGUEID, Version, Abbr, Name, Sport, SFEnabled, SFTiers from Leagues "
                           "order by LEAGUEID;"),
              "0|7|NFL|National League|1|1|2;1|7|MLB|National League|1|1|2;2|7|KEPT|Kept League|2|0|0");
    // The first blob reads as league 0 tier 3, league 1 tier 5, then six unused pairs FF00. Team
    // 70 is gone because its version 6 is not the committed one.
    EXPECT_EQ(sTool(m_sDb,
                    "select TEAMID, Version, Abbr, Name, Nickname, hex(LeagueTiers) from Teams order by "
                    "TEAMID, Name;"),
              "10|7|LIO|Lions|Big Cats|00030105FF00FF00FF00FF00FF00FF00;"
              "11|7|LIO|Bears|Big Cats|0101FF00FF00FF00FF00FF00FF00FF00");
    EXPECT_EQ(sTool(m_sDb, "select * from LeagueVersion; select * from TeamVersion;"), "7|1;7|1");
    EXPECT_EQ(sTool(m_sDb, "pragma integrity_check;"), "ok");
    vStop();

    vStart();
    const auto ahAll = ahLeagues();
    ASSERT_GE(ahAll.size(), 3u);
    LEAGUE_OBJECT hOne = LEAGUE_hFind(hId(1), FALSE);
    ASSERT_NE(hOne, nullptr);
    EXPECT_EQ(sText(LEAGUE_hAbbreviation(hOne)), "MLB");
    EXPECT_EQ(LEAGUE_n32Version(hOne), 7);
    // The table has no column for the letter, so after a restart it has to come from the id again.
    EXPECT_EQ(LEAGUE_cLetter(hOne), 'M');
    EXPECT_EQ(LEAGUE_bGameAlertEnabled(hOne), TRUE);
    EXPECT_EQ(LEAGUE_un8GameAlertTiers(hOne), 2);
    // Both teams name league 1 in their stored pairs. The load rebuilds the league's list from
    // those pairs alone, as no table stores the list itself.
    const auto ahOneTeams = ahTeams(hOne);
    ASSERT_EQ(ahOneTeams.size(), 2u);
    EXPECT_EQ(TEAM_un16Id(ahOneTeams[0]), 10);
    EXPECT_EQ(TEAM_un16Id(ahOneTeams[1]), 11);
    uint8_t aun8Pairs[16] = {};
    ASSERT_EQ(TEAM_bLeaguePairs(ahOneTeams[0], aun8Pairs), TRUE);
    EXPECT_EQ(aun8Pairs[0], 0);
    EXPECT_EQ(aun8Pairs[1], 3);
    EXPECT_EQ(aun8Pairs[2], 1);
    EXPECT_EQ(aun8Pairs[3], 5);
    int32_t n32Version = 0;
    uint8_t un8Complete = 0;
    EXPECT_EQ(TEAM_bTableVersion(&n32Version, &un8Complete), TRUE);
    EXPECT_EQ(n32Version, 7);
    EXPECT_EQ(un8Complete, 1);

    // A new version of a stored league rewrites its row in place (by ROWID).
    ASSERT_NE(hLeague(1, 8, "MLB8"), nullptr);
    EXPECT_EQ(LEAGUE_bCommit(8), TRUE);
    EXPECT_EQ(sTool(m_sDb, "select LEAGUEID, Version, Abbr from Leagues order by LEAGUEID;"), "1|8|MLB8");
}

TEST_F(SportsLeagueTest, DamagedTeamBlobsArePaddedWithUnusedPairs)
{
    vStart();
    vStop();
    // Three kinds of damage: 13 bytes, which end in half a pair, 19 bytes, which are 3 too many,
    // and no blob at all. Team 8 is not looked up below; its part is that TEAM_bLoad, asserted in
    // vStart, still succeeds with such a row.
    ASSERT_EQ(
        sTool(m_sDb,
              "insert into Teams values(5, 1, 'A', 'Short', 'S', x'030105020600070108010901FF');"
              "insert into Teams values(6, 1, 'B', 'Long', 'L', x'0201FF00FF00FF00FF00FF00FF00FF00AABBCC');"
              "insert into Teams values(8, 1, 'C', 'None', 'N', NULL);"),
        "");
    vStart();
    struct BLOB_CASE_STRUCT
    {
        uint32_t un32Team;
        uint32_t un32League;
        std::vector<uint8_t> aun8Pairs;
    };
    // In the first blob six pairs are whole, the lone FF gets a 0 to complete it, and the eighth
    // pair is filled in as 255 and 0. In the second, the bytes AA BB CC do not show up.
    const BLOB_CASE_STRUCT asCases[] = {
        {5, 3, {3, 1, 5, 2, 6, 0, 7, 1, 8, 1, 9, 1, 255, 0, 255, 0}}, // 13 bytes: the last pair padded
        {6, 2, {2, 1, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0}}, // 19 bytes: cut at 16
    };
    for (const auto& sCase : asCases)
    {
        SCOPED_TRACE(sCase.un32Team);
        // The Leagues table is empty here, so a lookup that may not create finds leagues 3 and 2
        // only because loading the teams made placeholders for them.
        TEAM_OBJECT h =
            LEAGUE_hFindTeam(LEAGUE_hFind(hId(sCase.un32League), FALSE), hId(sCase.un32Team), FALSE);
        ASSERT_NE(h, nullptr);
        std::vector<uint8_t> aun8Pairs(16);
        ASSERT_EQ(TEAM_bLeaguePairs(h, aun8Pairs.data()), TRUE);
        EXPECT_EQ(aun8Pairs, sCase.aun8Pairs);
    }
}

TEST_F(SportsLeagueTest, InterleavedCommitsOfBothConnectionsKeepTheFileWhole)
{
    vStart();
    for (int32_t n32Version = 1; n32Version <= 5; ++n32Version)
    {
        // Each round gives all six leagues and their teams a new version, so every listed entry
        // from the round before is replaced and each commit has to rewrite its whole table.
        for (uint32_t un32Id = 0; un32Id < 6; ++un32Id)
        {
            ASSERT_NE(hLeague(un32Id, n32Version, "LG"), nullptr);
            ASSERT_NE(hTeam(100 + un32Id, n32Version, {static_cast<uint8_t>(un32Id)}, {1}), nullptr);
        }
        // Teams are written before leagues here, the other way round from the restart case.
        // Neither commit may depend on the other having gone first.
        EXPECT_EQ(TEAM_bCommit(n32Version), TRUE);
        EXPECT_EQ(LEAGUE_bCommit(n32Version), TRUE);
    }
    // Six rows with a lowest version of 5 in each table mean that no row of an earlier round was
    // left behind and none was written twice.
    EXPECT_EQ(sTool(m_sDb, "pragma integrity_check; select count(*), min(Version) from Leagues;"
                           "select count(*), min(Version) from Teams;"),
              "ok;6|5;6|5");
}

} // namespace

namespace
{

// Global metadata's league and team entries reach the services through the filled record: the
// sport from the entry's sport name, the letter of the id, the flag and tier bytes, the team's
// leagues and tiers; a complete table commits.
TEST_F(SportsLeagueTest, MetadataEntriesBecomeLeaguesAndTeams)
{
    vStart();
    // Zeroed first, so that a function the fill leaves out stays null and is caught by the
    // assertions before it is called.
    GMD_SERVICES_STRUCT sServices = {};
    LEAGUE_vFillGmdServices(&sServices);
    ASSERT_NE(sServices.bLeagueCreate, nullptr);
    ASSERT_NE(sServices.bTeamCreate, nullptr);

    struct LEAGUE_ENTRY_CASE_STRUCT
    {
        GMD_LEAGUE_ENTRY_STRUCT sEntry;
        uint32_t un32Sport;
        char cLetter;
    };
    // The sport comes from the name and the letter from the id, independently: "NAS" with id 6
    // gives 'w'. A sport name that is not known, like "Curling", does not refuse the entry but
    // gives the unknown sport.
    const LEAGUE_ENTRY_CASE_STRUCT asLeagues[] = {
        {{1, "MLB", "Major League", "Baseball", TRUE, 3}, 0x4000000, 'M'},
        {{6, "NAS", "Stock Cars", "Auto Racing", FALSE, 0}, 0x6000000, 'w'},
        {{9, "XYZ", "Somewhere", "Curling", TRUE, 1}, LEAGUE_SPORT_UNKNOWN, ' '},
    };
    for (const auto& sCase : asLeagues)
    {
        SCOPED_TRACE(sCase.sEntry.acAbbreviation);
        ASSERT_EQ(sServices.bLeagueCreate(hId(sCase.sEntry.un8Id), 4, &sCase.sEntry), TRUE);
        LEAGUE_OBJECT h = LEAGUE_hFind(hId(sCase.sEntry.un8Id), FALSE);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(LEAGUE_un32Sport(h), sCase.un32Sport);
        EXPECT_EQ(LEAGUE_cLetter(h), sCase.cLetter);
        EXPECT_EQ(sText(LEAGUE_hName(h)), sCase.sEntry.acName);
        EXPECT_EQ(LEAGUE_bGameAlertEnabled(h), sCase.sEntry.bFlag);
        EXPECT_EQ(LEAGUE_un8GameAlertTiers(h), sCase.sEntry.un8Byte);
    }
    // Three entries of version 4 were created and three are announced, so the return value equals
    // the expected count.
    EXPECT_EQ(sServices.un32LeagueSetTableVersion(4, 3), 3u);
    EXPECT_EQ(sServices.bLeagueCommit(4), TRUE);

    // Two leagues are in use but only one tier, so league 1 gets tier 2 and league 6 gets tier 0.
    // The stored blob therefore starts with 0102 and 0600, followed by six unused pairs.
    GMD_TEAM_ENTRY_STRUCT sTeam = {
        21, "CUB", "Chicago", "Cubs", 2, {1, 6, 255, 255, 255, 255, 255, 255}, 1, {2, 0, 0, 0, 0, 0, 0, 0}};
    ASSERT_EQ(sServices.bTeamCreate(hId(21), 4, &sTeam), TRUE);
    EXPECT_EQ(sServices.un32TeamSetTableVersion(4, 1), 1u);
    EXPECT_EQ(sServices.bTeamCommit(4), TRUE);
    EXPECT_EQ(sTool(m_sDb, "select TEAMID, hex(LeagueTiers) from Teams; select * from TeamVersion;"
                           "select count(*) from Leagues where Version = 4;"),
              "21|01020600FF00FF00FF00FF00FF00FF00;4|1;3");
    // League 1 was created enabled with tier limit 3, and the team plays there in tier 2, so the
    // alert applies.
    EXPECT_EQ(TEAM_bGameAlertEligible(LEAGUE_hFind(hId(1), FALSE),
                                      LEAGUE_hFindTeam(LEAGUE_hFind(hId(1), FALSE), hId(21), FALSE)),
              TRUE);
}

} // namespace

namespace
{

// The league-team identifier of a pair made the way a client makes it to watch one team in one
// league; owned by the fixture.
class LeagueTeamIdTest : public SportsLeagueTest
{
  protected:
    // The pair takes its own copies of both identifiers, so the arguments only have to live until
    // this returns. A null league is accepted, which the ordering cases use.
    CID_OBJECT hPair(CID_OBJECT hLeague, CID_OBJECT hTeam)
    {
        const LEAGUE_TEAM_ID_STRUCT sPair = {hLeague, hTeam};
        CID_OBJECT hCid = CID_hCreate(CID_LEAGUE_TEAM_ID, &sPair);
        m_ahCids.push_back(hCid);
        return hCid;
    }
    static LEAGUE_TEAM_ID_STRUCT sPairOf(CID_OBJECT hCid)
    {
        // For this type the value call hands out a pointer to the pair inside the identifier. The
        // struct is copied on return but its two handles still belong to hCid, so they must not be
        // released or used after it is gone.
        const LEAGUE_TEAM_ID_STRUCT* ps = nullptr;
        EXPECT_EQ(CID_n32GetValue(hCid, &ps), static_cast<int32_t>(sizeof(LEAGUE_TEAM_ID_STRUCT)));
        return ps != nullptr ? *ps : LEAGUE_TEAM_ID_STRUCT{};
    }
    static uint32_t un32Value(CID_OBJECT hCid)
    {
        // Starts at a value that no case expects, so a failed read cannot pass for a real id.
        uint32_t un32 = UINT32_MAX;
        CID_n32GetValue(hCid, &un32);
        return un32;
    }
};

// Each entry of a league's team list carries the identifier {league, team} of that entry only;
// it follows the list when the league is replaced and goes with the entry.
TEST_F(LeagueTeamIdTest, EveryTeamEntryCarriesTheIdentifierOfItsLeagueAndTeam)
{
    vStart();
    ASSERT_EQ(CID_bTypeRegistered(CID_LEAGUE_TEAM_ID), TRUE) << "library start registers the type";
    LEAGUE_OBJECT hThree = hLeague(3, 1);
    TEAM_OBJECT hLions = hTeam(40, 1, {3, 5}, {1, 1});
    ASSERT_NE(hLions, nullptr);
    // Creating the team made league 5 as a placeholder, so it can be found without creating.
    // League 9 is made on the next line and has no teams.
    LEAGUE_OBJECT hFive = LEAGUE_hFind(hId(5), FALSE);
    LEAGUE_OBJECT hNine = LEAGUE_hFind(hId(9), TRUE);

    CID_OBJECT hInThree = LEAGUE_hTeamCID(hThree, hLions);
    CID_OBJECT hInFive = LEAGUE.hTeamCID(hFive, hLions);
    ASSERT_NE(hInThree, nullptr);
    ASSERT_NE(hInFive, nullptr);
    EXPECT_EQ(CID_eType(hInThree), CID_LEAGUE_TEAM_ID);
    EXPECT_EQ(un32Value(sPairOf(hInThree).hLeague), 3u);
    EXPECT_EQ(un32Value(sPairOf(hInThree).hTeam), 40u);
    // The ids are equal but the handles differ, which shows that the pair does not share the
    // league's own identifier.
    EXPECT_NE(sPairOf(hInThree).hLeague, LEAGUE_hCID(hThree)) << "the identifier owns its own copies";
    // CID_n16Equal returns 0 for equal values, in the manner of a comparison, so it must not be
    // read as a truth value.
    EXPECT_EQ(CID_n16Equal(hInThree, hPair(hId(3), hId(40))), 0);
    EXPECT_NE(CID_n16Equal(hInFive, hPair(hId(3), hId(40))), 0) << "the same team in another league";

    struct NONE_CASE_STRUCT
    {
        const char* pacName;
        LEAGUE_OBJECT hLeague;
        TEAM_OBJECT hTeam;
    };
    for (const NONE_CASE_STRUCT& sCase :
         {NONE_CASE_STRUCT{"a league the team does not play in", hNine, hLions},
          NONE_CASE_STRUCT{"no league", nullptr, hLions}, NONE_CASE_STRUCT{"no team", hThree, nullptr}})
    {
        EXPECT_EQ(LEAGUE_hTeamCID(sCase.hLeague, sCase.hTeam), nullptr) << sCase.pacName;
    }

    LEAGUE_OBJECT hNewThree = hLeague(3, 2, "NFL2");
    ASSERT_NE(hNewThree, hThree);
    // The very same handle is expected, not just an equal one: the list entry moves to the new
    // league with its identifier, so a client that holds the handle can go on using it.
    EXPECT_EQ(LEAGUE_hTeamCID(hNewThree, hLions), hInThree) << "the entry went over with the list";
    EXPECT_EQ(LEAGUE_hTeamCID(hThree, hLions), nullptr);

    // A new version of the team leaves league 5: its entry and identifier go with it.
    TEAM_OBJECT hNewLions = hTeam(40, 2, {3}, {1});
    EXPECT_EQ(LEAGUE_hTeamCID(hFive, hLions), nullptr);
    EXPECT_EQ(LEAGUE_hTeamCID(hFive, hNewLions), nullptr);
    ASSERT_NE(LEAGUE_hTeamCID(hNewThree, hNewLions), nullptr);

    // Identifiers of the load's type from a pool, as the game alert asks for them.
    const uint32_t un32Seven = 7;
    // These two are made outside hId, so the case releases them itself. Their type is the one that
    // vStart gave to the load functions.
    CID_OBJECT hLeagueSeven = LEAGUE_hCreateCid(nullptr, &un32Seven);
    CID_OBJECT hTeamSeven = TEAM_hCreateCid(nullptr, &un32Seven);
    EXPECT_EQ(CID_eType(hLeagueSeven), CID_VQR_SPORTS_ID);
    EXPECT_EQ(CID_eType(hTeamSeven), CID_VQR_SPORTS_ID);
    EXPECT_EQ(un32Value(hTeamSeven), 7u);
    CID_vRelease(hLeagueSeven);
    CID_vRelease(hTeamSeven);
}

// Values of the pair type: the order (league first, the team when a league is missing or equal),
// and modify, copy and duplicate always take their own copies, so that freeing the sources or one
// of two values frees nothing the other still holds (the asan leg sees a double free).
TEST_F(LeagueTeamIdTest, PairValuesOrderByLeagueThenTeamAndOwnTheirIdentifiers)
{
    struct ORDER_CASE_STRUCT
    {
        const char* pacName;
        int32_t n32LeagueA; // -1: no league
        uint32_t un32TeamA;
        int32_t n32LeagueB;
        uint32_t un32TeamB;
        int iSign;
    };
    // In the third case league 2 against 1 decides, although team 10 is lower than team 20. In the
    // fourth, one league is missing, so only team 10 against 10 counts and the pairs are equal.
    // The last compares 30 with 10 for the same reason.
    const ORDER_CASE_STRUCT asCases[] = {
        {"the same pair", 1, 10, 1, 10, 0},
        {"a lower team in one league", 1, 10, 1, 20, -1},
        {"the league before the team", 2, 10, 1, 20, 1},
        {"a missing league compares the teams", -1, 10, 1, 10, 0},
        {"a missing league and a higher team", 1, 30, -1, 10, 1},
    };
    auto hLeagueOf = [this](int32_t n32) { return n32 < 0 ? nullptr : hId(static_cast<uint32_t>(n32)); };
    for (const ORDER_CASE_STRUCT& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacName);
        CID_OBJECT hA = hPair(hLeagueOf(sCase.n32LeagueA), hId(sCase.un32TeamA));
        CID_OBJECT hB = hPair(hLeagueOf(sCase.n32LeagueB), hId(sCase.un32TeamB));
        const int16_t n16 = CID_n16Compare(hA, hB);
        // Reduces the result to -1, 0 or 1, since only its sign is checked and not its size.
        EXPECT_EQ((n16 > 0) - (n16 < 0), sCase.iSign);
        // Equality has to agree with the order, including the case where a pair without a league
        // equals one that has a league.
        EXPECT_EQ(CID_n16Equal(hA, hB) == 0, sCase.iSign == 0);
    }

    const uint32_t un32Two = 2;
    const uint32_t un32Twenty = 20;
    // Created directly and not through hId, so that they can be released before the modified pair
    // is read again; the fixture would keep them alive and hide a shared handle.
    CID_OBJECT hLeagueTwo = CID_hCreate(CID_VQR_SPORTS_ID, &un32Two);
    CID_OBJECT hTeamTwenty = CID_hCreate(CID_VQR_SPORTS_ID, &un32Twenty);
    CID_OBJECT hA = hPair(hId(1), hId(10));
    const LEAGUE_TEAM_ID_STRUCT sNew = {hLeagueTwo, hTeamTwenty};
    EXPECT_EQ(CID_bModify(&hA, &sNew), TRUE);
    // FALSE here means that the value was already equal, not that the call went wrong.
    EXPECT_EQ(CID_bModify(&hA, &sNew), FALSE) << "an equal pair changes nothing";
    CID_vRelease(hLeagueTwo);
    CID_vRelease(hTeamTwenty);
    EXPECT_EQ(un32Value(sPairOf(hA).hLeague), 2u) << "the modified value outlives the given identifiers";
    EXPECT_EQ(un32Value(sPairOf(hA).hTeam), 20u);

    const LEAGUE_TEAM_ID_STRUCT sLive = {hId(4), hId(44)};
    // Not handed to the fixture, because it is released right after the copy. The comparison that
    // follows then reads hA without its source.
    CID_OBJECT hB = CID_hCreate(CID_LEAGUE_TEAM_ID, &sLive);
    ASSERT_NE(hB, nullptr);
    EXPECT_EQ(CID_bCopyValue(hA, hB), TRUE);
    CID_vRelease(hB);
    EXPECT_EQ(CID_n16Equal(hA, hPair(hId(4), hId(44))), 0) << "the copy outlives its source";
    CID_OBJECT hDuplicate = CID_hDuplicate(hA);
    EXPECT_EQ(CID_n16Equal(hDuplicate, hA), 0);
    // Destroying the duplicate must leave hA's identifiers alone, which the read of team 44 then
    // confirms.
    CID_vDestroy(hDuplicate);
    EXPECT_EQ(un32Value(sPairOf(hA).hTeam), 44u);
}

// The file form is the two identifiers' own forms; a read gives an equal pair. A file of nothing
// but nested pair headers is refused at a bounded depth, and a text form accepts only the handles
// of live identifiers.
TEST_F(LeagueTeamIdTest, FileAndTextFormsRoundTripAndRefuseWhatNamesNoIdentifiers)
{
    // The services are not started in this case: the pair type is registered by the library start
    // and needs no league or team table.
    CID_OBJECT hA = hPair(hId(3), hId(40));
    const std::string sFile = sPath("pair.cid");
    {
        OSAL_FILE_OBJECT hFile = OSAL_hFopen(sFile.c_str(), "wb");
        ASSERT_NE(hFile, nullptr);
        EXPECT_GT(CID_n32WriteToFile(hA, hFile), 0);
        OSAL_iFclose(hFile);
    }
    FILE* psFile = std::fopen(sFile.c_str(), "rb");
    ASSERT_NE(psFile, nullptr);
    char acHead[64] = {};
    const size_t tRead = std::fread(acHead, 1, sizeof(acHead) - 1, psFile);
    std::fclose(psFile);
    // The 38 characters are the pair's type name with its comma (19), the league's type name with
    // its comma (18) and the digit 3. The minimum keeps a shorter file from being compared past
    // what was read.
    EXPECT_EQ(std::string(acHead, std::min<size_t>(tRead, 38)), "CID_LEAGUE_TEAM_ID,CID_VQR_SPORTS_ID,3");
    {
        OSAL_FILE_OBJECT hFile = OSAL_hFopen(sFile.c_str(), "rb");
        ASSERT_NE(hFile, nullptr);
        CID_OBJECT hRead = CID_hReadFromFile(hFile);
        OSAL_iFclose(hFile);
        ASSERT_NE(hRead, nullptr);
        EXPECT_EQ(CID_n16Equal(hRead, hA), 0);
        CID_vDestroy(hRead);
    }
    {
        std::string sNested;
        // The 64 headers each announce another pair and no sports id ever follows, so nothing in
        // the file could complete even the innermost pair.
        for (int i = 0; i < 64; ++i)
        {
            sNested += "CID_LEAGUE_TEAM_ID,";
        }
        FILE* psOut = std::fopen(sFile.c_str(), "wb");
        ASSERT_NE(psOut, nullptr);
        std::fwrite(sNested.data(), 1, sNested.size(), psOut);
        std::fclose(psOut);
        OSAL_FILE_OBJECT hFile = OSAL_hFopen(sFile.c_str(), "rb");
        ASSERT_NE(hFile, nullptr);
        EXPECT_EQ(CID_hReadFromFile(hFile), nullptr);
        OSAL_iFclose(hFile);
    }

    // The text form: the type name, a comma and the two handles; parsed back, an equal pair
    // with its own copies, and the cursor past it.
    const size_t tSize = CID_tStringSize(hA);
    EXPECT_EQ(tSize, std::strlen("CID_LEAGUE_TEAM_ID,") + LEAGUE_TEAM_ID_TEXT_SIZE);
    std::vector<char> acText(tSize + 1, '\0');
    // Writing and reading both take the address of the cursor and move it past the text, so
    // several values can stand one after another in a buffer.
    char* pacCursor = acText.data();
    EXPECT_EQ(CID_n32ToString(hA, &pacCursor), static_cast<int32_t>(tSize));
    EXPECT_EQ(pacCursor, acText.data() + tSize);
    const char* pacRead = acText.data();
    CID_OBJECT hParsed = CID_hFromString(&pacRead);
    ASSERT_NE(hParsed, nullptr);
    EXPECT_EQ(pacRead, acText.data() + tSize);
    EXPECT_EQ(CID_n16Equal(hParsed, hA), 0);
    // Equal in value but with other handles, so releasing the parsed pair cannot take anything
    // away from hA.
    EXPECT_NE(sPairOf(hParsed).hTeam, sPairOf(hA).hTeam);
    CID_vRelease(hParsed);

    struct STRAY_CASE_STRUCT
    {
        const char* pacName;
        LEAGUE_TEAM_ID_STRUCT sPair;
    };
    // Gives the second case an address in readable memory that is not null and still no
    // identifier.
    int iStack = 0;
    // In the last two cases one handle is a live identifier, once as the team and once as the
    // league, so a single bad handle on either side must be enough to refuse the text.
    for (const STRAY_CASE_STRUCT& sCase :
         {STRAY_CASE_STRUCT{"null handles", {nullptr, nullptr}},
          STRAY_CASE_STRUCT{"an address that is no identifier",
                            {reinterpret_cast<CID_OBJECT>(&iStack), hId(1)}},
          STRAY_CASE_STRUCT{"a small number", {hId(1), reinterpret_cast<CID_OBJECT>(uintptr_t{0x1234})}}})
    {
        std::vector<char> acStray(std::strlen("CID_LEAGUE_TEAM_ID,") + LEAGUE_TEAM_ID_TEXT_SIZE + 1, '\0');
        std::memcpy(acStray.data(), "CID_LEAGUE_TEAM_ID,", std::strlen("CID_LEAGUE_TEAM_ID,"));
        std::memcpy(acStray.data() + std::strlen("CID_LEAGUE_TEAM_ID,"), &sCase.sPair, sizeof(sCase.sPair));
        const char* pacStray = acStray.data();
        EXPECT_EQ(CID_hFromString(&pacStray), nullptr) << sCase.pacName;
    }
}

} // namespace

namespace
{

// The published tables hold each operation at its slot: callers index them by position.
TEST(SportsInterfaceTables, EverySlotHoldsItsOperation)
{
    struct SLOT_CASE_STRUCT
    {
        const char* pacName;
        const void* pvSlot;
        const void* pvOperation;
    };
    // A generic lambda, because the operations have different signatures. Converting them to one
    // pointer type lets a single table hold them all.
    auto pv = [](auto tn) { return reinterpret_cast<const void*>(tn); };
    // The first column is the text printed on a mismatch; the check itself compares the named
    // member with the function it should hold. An operation added to one of the tables needs a row
    // here to be covered.
    const SLOT_CASE_STRUCT asSlots[] = {
        {"LEAGUE 0", pv(LEAGUE.hName), pv(LEAGUE_hName)},
        {"LEAGUE 1", pv(LEAGUE.hAbbreviation), pv(LEAGUE_hAbbreviation)},
        {"LEAGUE 2", pv(LEAGUE.cLetter), pv(LEAGUE_cLetter)},
        {"LEAGUE 3", pv(LEAGUE.bIterate), pv(LEAGUE_bIterate)},
        {"LEAGUE 4", pv(LEAGUE.hCID), pv(LEAGUE_hCID)},
        {"LEAGUE 5", pv(LEAGUE.hTeamCID), pv(LEAGUE_hTeamCID)},
        {"LEAGUE 6", pv(LEAGUE.un32Sport), pv(LEAGUE_un32Sport)},
        {"LEAGUE 7", pv(LEAGUE.n32Version), pv(LEAGUE_n32Version)},
        {"LEAGUE 8", pv(LEAGUE.bTableVersion), pv(LEAGUE_bTableVersion)},
        {"LEAGUE 9", pv(LEAGUE.un8Id), pv(LEAGUE_un8Id)},
        {"LEAGUE 10", pv(LEAGUE.bGameAlertEnabled), pv(LEAGUE_bGameAlertEnabled)},
        {"TEAM 0", pv(TEAM.hName), pv(TEAM_hName)},
        {"TEAM 1", pv(TEAM.hNickname), pv(TEAM_hNickname)},
        {"TEAM 2", pv(TEAM.hAbbreviation), pv(TEAM_hAbbreviation)},
        {"TEAM 3", pv(TEAM.hCID), pv(TEAM_hCID)},
        {"TEAM 4", pv(TEAM.bIterate), pv(TEAM_bIterate)},
        {"TEAM 5", pv(TEAM.n32Version), pv(TEAM_n32Version)},
        {"TEAM 6", pv(TEAM.bTableVersion), pv(TEAM_bTableVersion)},
        {"TEAM 7", pv(TEAM.un16Id), pv(TEAM_un16Id)},
        {"TEAM 8", pv(TEAM.eLeagueMembership), pv(TEAM_eLeagueMembership)},
        {"TEAM 9", pv(TEAM.bGameAlertEligible), pv(TEAM_bGameAlertEligible)},
        {"SPORTS 0", pv(SPORTS.un32Sport), pv(SPORTS_un32Sport)},
        {"SPORTS 1", pv(SPORTS.hSportCID), pv(SPORTS_hSportCID)},
        {"SPORTS 2", pv(SPORTS.hLeague), pv(SPORTS_hLeague)},
        {"SPORTS 3", pv(SPORTS.un8NumTeams), pv(SPORTS_un8NumTeams)},
        {"SPORTS 4", pv(SPORTS.hTeam), pv(SPORTS_hTeam)},
        {"SPORTS 5", pv(SPORTS.un8NumAutoRacingTeams), pv(SPORTS_un8NumAutoRacingTeams)},
        {"SPORTS 6", pv(SPORTS.hAutoRacingTeam), pv(SPORTS_hAutoRacingTeam)},
        {"SPORTS 7", pv(SPORTS.eEventState), pv(SPORTS_eEventState)},
        {"SPORTS 8", pv(SPORTS.bIterateSports), pv(SPORTS_bIterateSports)},
    };
    for (const SLOT_CASE_STRUCT& sSlot : asSlots)
    {
        EXPECT_EQ(sSlot.pvSlot, sSlot.pvOperation) << sSlot.pacName;
    }
    // The sports row of the content-type table names the type as the library prints it.
    const CDO_TYPE_INTERFACE_STRUCT* psType = CDO_psTypeRecord(CDO_SPORTS);
    ASSERT_NE(psType, nullptr);
    EXPECT_STREQ(psType->pacName, "CDO_SPORTS");
    EXPECT_STREQ(psType->pacDescription, "Sports");
}

} // namespace
