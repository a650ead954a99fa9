// The database utility over real SQLite files in a private directory, reached through the SQL
// wrapper and its adapter "osal": the choice between the two copies of a reference database (as a
// table of cases), opening with and without the reference copies' removal, open-or-create on
// missing, damaged and refused files, the modification stamp under a fake clock, whole-database
// copies that the sqlite3 tool reads back, and path building under the library's data directory.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/kra.h"
#include "core/kra_object.h"
#include "data/dbutil.h"
#include "data/sql.h"
#include "osal/os/posix/port/os_syscalls.h"
#include "osal/osal.h"
#include "osal/osal_time.h"
#include "osal/temp_dir_test.h"
#include "osal/test_task_support.h"

namespace
{

// ---------------------------------------------------------------------------------------------
// Fixture: the OSAL started, a private directory, helpers that make databases through the wrapper
// ---------------------------------------------------------------------------------------------

constexpr char kacGarbage[] = "this is no database, only a text that a broken write left behind\n";
// What the services' create functions write here.
constexpr char kacSchema[] = "create table Service(id integer primary key, name text);"
                             "create table Timestamp(type, modtime);"
                             "insert into Timestamp values(0, 0);";

// The version of a copy as its service reads it: the single value of table Version, else -1.
int32_t n32ReadVersion(SQL_OBJECT hSql)
{
    int64_t n64Version = DATABASEUTILITY_VERSION_INVALID;
    const BOOLEAN bOk = SQL_bQuery(
        hSql, "select value from Version;",
        [](SQL_COLUMN_STRUCT* psColumns, uint32_t, void* pvVersion) -> BOOLEAN
        {
            *static_cast<int64_t*>(pvVersion) = psColumns[0].n64Value;
            return FALSE;
        },
        &n64Version);
    return bOk ? static_cast<int32_t>(n64Version) : DATABASEUTILITY_VERSION_INVALID;
}

// A create function that writes the schema and counts its calls; bFail makes it fail instead.
struct Creator
{
    int iCalls = 0;
    bool bFail = false;
};
BOOLEAN bCreate(SQL_OBJECT hSql, void* pvCreator)
{
    auto* psCreator = static_cast<Creator*>(pvCreator);
    ++psCreator->iCalls;
    return !psCreator->bFail && SQL_bExecuteCommand(hSql, kacSchema);
}

// A check function with a fixed answer that counts its calls.
struct Checker
{
    int iCalls = 0;
    bool bPass = true;
};
BOOLEAN bCheck(SQL_OBJECT, void* pvChecker)
{
    auto* psChecker = static_cast<Checker*>(pvChecker);
    ++psChecker->iCalls;
    return psChecker->bPass;
}

class DbUtilTest : public osal_test::TempDirTest
{
  protected:
    DbUtilTest() : TempDirTest("dbutil") {}
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        ASSERT_TRUE(OSAL_bFileSystemSetTempPath(m_sDir.c_str()));
    }
    void TearDown() override
    {
        for (SQL_OBJECT hSql : m_ahOpen)
        {
            SQL_vClose(hSql);
        }
        TempDirTest::TearDown();
    }

    // Keeps a connection for the tear-down; hands it back.
    SQL_OBJECT hKeep(SQL_OBJECT hSql)
    {
        if (hSql != nullptr)
        {
            m_ahOpen.push_back(hSql);
        }
        return hSql;
    }

    // Makes a database file with the SQL text run in it.
    static void vMakeDb(const std::string& sPath, const std::string& sSql)
    {
        SQL_RESULT_ENUM eResult = SQL_RESULT_ERROR;
        SQL_OBJECT hSql = SQL_hOpen(sPath.c_str(), SQL_OPEN_CREATE, &eResult);
        ASSERT_NE(hSql, nullptr) << sPath << ": " << eResult;
        EXPECT_TRUE(SQL_bExecuteCommand(hSql, sSql.c_str())) << sSql;
        SQL_vClose(hSql);
    }

    // A reference copy: a Version value (none: no Version table) and Timestamp rows as SQL values.
    static void vMakeReference(const std::string& sPath, std::optional<int64_t> oVersion,
                               const std::string& sTimestampRows,
                               const std::string& sColumns = "type, modtime")
    {
        std::string sSql = "create table Timestamp(" + sColumns + ");";
        if (oVersion)
        {
            sSql += "create table Version(value integer); insert into Version values(" +
                    std::to_string(*oVersion) + ");";
        }
        if (!sTimestampRows.empty())
        {
            sSql += "insert into Timestamp values " + sTimestampRows + ";";
        }
        vMakeDb(sPath, sSql);
    }

    // The first column of the first row of a query through the sqlite3 tool, or "" on failure.
    static std::string sTool(const std::string& sPath, const std::string& sSql)
    {
        const std::string sCommand = "sqlite3 '" + sPath + "' \"" + sSql + "\" 2>/dev/null";
        FILE* psPipe = popen(sCommand.c_str(), "r");
        if (psPipe == nullptr)
        {
            return "";
        }
        char acLine[256] = {};
        std::string sLine = fgets(acLine, sizeof(acLine), psPipe) != nullptr ? acLine : "";
        pclose(psPipe);
        while (!sLine.empty() && sLine.back() == '\n')
        {
            sLine.pop_back();
        }
        return sLine;
    }

    // TRUE when a table of that name exists in the open database.
    static bool bHasTable(SQL_OBJECT hSql, const char* pacTable)
    {
        bool bFound = false;
        struct Find
        {
            const char* pacTable;
            bool* pbFound;
        } sFind = {pacTable, &bFound};
        (void)SQL_bQuery(
            hSql, "select name from sqlite_master where type = 'table';",
            [](SQL_COLUMN_STRUCT* psColumns, uint32_t, void* pvFind) -> BOOLEAN
            {
                auto* psFind = static_cast<Find*>(pvFind);
                if (psColumns[0].eType == SQL_COLUMN_TEXT &&
                    strcmp(psColumns[0].uValue.pacText, psFind->pacTable) == 0)
                {
                    *psFind->pbFound = true;
                }
                return TRUE;
            },
            &sFind);
        return bFound;
    }

    std::vector<SQL_OBJECT> m_ahOpen; // closed by the tear-down
};

// =============================================================================================
// Choosing a reference copy
// =============================================================================================

// One copy as the case lays it out.
struct COPY_STRUCT
{
    enum KIND
    {
        MISSING, // no file
        GARBAGE, // a file that is no database
        DB       // a database with the version and rows below
    } eKind;
    std::optional<int64_t> oVersion; // the Version value; none: the version function gives -1
    const char* pacTimestampRows;    // SQL values of the Timestamp table
    const char* pacColumns;          // the Timestamp table's columns
};

struct SELECT_CASE_STRUCT
{
    const char* pacLabel;
    COPY_STRUCT sA;
    COPY_STRUCT sB;
    uint8_t un8Bits;
    DATABASEUTILITY_RESULT_ENUM eResult;
    char cUsed;         // 'A', 'B' or 0 (none)
    char cOther;        // 'A', 'B' or 0 (none)
    int32_t n32Used;    // used version
    int32_t n32Other;   // other version
    BOOLEAN bBothValid; // both copies valid
};

constexpr const char* kacTwoColumns = "type, modtime";
constexpr COPY_STRUCT Db(int64_t n64Version, const char* pacRows = "", const char* pacColumns = kacTwoColumns)
{
    return {COPY_STRUCT::DB, n64Version, pacRows, pacColumns};
}
constexpr COPY_STRUCT kNoVersion = {COPY_STRUCT::DB, std::nullopt, "(0, 900)", kacTwoColumns};
constexpr COPY_STRUCT kMissing = {COPY_STRUCT::MISSING, std::nullopt, "", kacTwoColumns};
constexpr COPY_STRUCT kGarbage = {COPY_STRUCT::GARBAGE, std::nullopt, "", kacTwoColumns};
constexpr DATABASEUTILITY_RESULT_ENUM kOk = DATABASEUTILITY_RESULT_OK;
constexpr DATABASEUTILITY_RESULT_ENUM kNone = DATABASEUTILITY_RESULT_NO_USABLE_COPY;
constexpr DATABASEUTILITY_RESULT_ENUM kWidth = DATABASEUTILITY_RESULT_NOT_CREATED;

const SELECT_CASE_STRUCT kasSelectCases[] = {
    // label, A, B, bits, result, used, other, used version, other version, both valid
    {"higher B is used", Db(3), Db(5), 8, kOk, 'B', 'A', 5, 3, TRUE},
    {"higher A is used", Db(5), Db(3), 8, kOk, 'A', 'B', 5, 3, TRUE},
    {"equal versions use A", Db(5, "(0, 100)"), Db(5, "(0, 200)"), 8, kOk, 'A', 'B', 5, 5, TRUE},
    {"wrapped: later B", Db(0xFE, "(0, 100)"), Db(0x02, "(0, 200)"), 8, kOk, 'B', 'A', 0x02, 0xFE, TRUE},
    {"wrapped: later A", Db(0xFE, "(0, 200)"), Db(0x02, "(0, 100)"), 8, kOk, 'A', 'B', 0xFE, 0x02, TRUE},
    {"wrapped: equal times use A", Db(0xFE, "(0, 100)"), Db(0x02, "(0, 100)"), 8, kOk, 'A', 'B', 0xFE, 2,
     TRUE},
    {"wrapped: A without row counts 0", Db(0xFE), Db(0x02, "(0, 200)"), 8, kOk, 'B', 'A', 0x02, 0xFE, TRUE},
    {"top bits differ unwrapped: times decide", Db(0x7F, "(0, 200)"), Db(0x80, "(0, 100)"), 8, kOk, 'A', 'B',
     0x7F, 0x80, TRUE},
    {"same values at width 16: versions decide", Db(0x7F, "(0, 200)"), Db(0x80, "(0, 100)"), 16, kOk, 'B',
     'A', 0x80, 0x7F, TRUE},
    {"rows of another type are skipped", Db(0xFE, "(1, 999), (0, 300)"), Db(0x02, "(0, 200)"), 8, kOk, 'A',
     'B', 0xFE, 0x02, TRUE},
    {"a text type word is no row", Db(0xFE, "('0', 900)"), Db(0x02, "(0, 200)"), 8, kOk, 'B', 'A', 0x02, 0xFE,
     TRUE},
    {"a three-column row is no row", Db(0xFE, "(0, 900, 1)", "type, modtime, extra"), Db(0x02, "(0, 200)"), 8,
     kOk, 'B', 'A', 0x02, 0xFE, TRUE},
    {"a text time counts 0", Db(0xFE, "(0, 'late')"), Db(0x02, "(0, 200)"), 8, kOk, 'B', 'A', 0x02, 0xFE,
     TRUE},
    {"B invalid: A stands for both", Db(7), kNoVersion, 8, kOk, 'A', 0, 7, 7, FALSE},
    {"A invalid: B stands for both", kNoVersion, Db(7), 8, kOk, 'B', 0, 7, 7, FALSE},
    {"both invalid", kNoVersion, kNoVersion, 8, kNone, 0, 0, -1, -1, FALSE},
    {"B missing: A stands for both", Db(4), kMissing, 8, kOk, 'A', 0, 4, 4, FALSE},
    {"A garbage: B is used", kGarbage, Db(2), 8, kOk, 'B', 0, 2, 2, FALSE},
    {"both missing", kMissing, kMissing, 8, kNone, 0, 0, -1, -1, FALSE},
    {"a lone copy without a version", kNoVersion, kMissing, 8, kNone, 0, 0, -1, -1, FALSE},
    {"a lone copy with version -1", kMissing, Db(-1), 8, kNone, 0, 0, -1, -1, FALSE},
    {"garbage beside an unusable copy", kNoVersion, kGarbage, 8, kNone, 0, 0, -1, -1, FALSE},
    {"width 0", Db(3), Db(5), 0, kWidth, 0, 0, -1, -1, FALSE},
    {"width 33", Db(3), Db(5), 33, kWidth, 0, 0, -1, -1, FALSE},
    {"width 32 is valid", Db(3), Db(5), 32, kOk, 'B', 'A', 5, 3, TRUE},
};

TEST_F(DbUtilTest, ChoosesTheReferenceCopyByVersionAndWrappedTime)
{
    for (const SELECT_CASE_STRUCT& sCase : kasSelectCases)
    {
        SCOPED_TRACE(sCase.pacLabel);
        const std::string sA = sPath(std::string(sCase.pacLabel) + "_ref.db");
        const std::string sB = sPath(std::string(sCase.pacLabel) + "_ref.b.db");
        for (const auto& [sFile, sCopy] : {std::pair{sA, sCase.sA}, std::pair{sB, sCase.sB}})
        {
            if (sCopy.eKind == COPY_STRUCT::GARBAGE)
            {
                vWrite(sFile, kacGarbage);
            }
            else if (sCopy.eKind == COPY_STRUCT::DB)
            {
                ASSERT_NO_FATAL_FAILURE(
                    vMakeReference(sFile, sCopy.oVersion, sCopy.pacTimestampRows, sCopy.pacColumns));
            }
        }

        const char* pacOther = "unset";
        const char* pacUsed = "unset";
        int32_t n32Other = 99;
        int32_t n32Used = 99;
        BOOLEAN bBothValid = TRUE;
        EXPECT_EQ(DATABASEUTILITY_eSelectReferenceDb(sA.c_str(), sB.c_str(), &pacOther, &pacUsed,
                                                     n32ReadVersion, &n32Other, &n32Used, &bBothValid,
                                                     sCase.un8Bits),
                  sCase.eResult);
        auto pacExpected = [&](char cWhich) -> const char* {
            return cWhich == 'A' ? sA.c_str() : cWhich == 'B' ? sB.c_str() : nullptr;
        };
        EXPECT_EQ(pacUsed, pacExpected(sCase.cUsed));
        EXPECT_EQ(pacOther, pacExpected(sCase.cOther));
        EXPECT_EQ(n32Used, sCase.n32Used);
        EXPECT_EQ(n32Other, sCase.n32Other);
        EXPECT_EQ(bBothValid, sCase.bBothValid);

        // The same choice without the paths.
        n32Other = 99;
        n32Used = 99;
        EXPECT_EQ(DATABASEUTILITY_eCheckReferenceDbs(sA.c_str(), sB.c_str(), n32ReadVersion, sCase.un8Bits,
                                                     &n32Other, &n32Used),
                  sCase.eResult);
        EXPECT_EQ(n32Used, sCase.n32Used);
        EXPECT_EQ(n32Other, sCase.n32Other);

        // Choosing reads only: no copy changed or vanished, nothing left open.
        for (const auto& [sFile, sCopy] : {std::pair{sA, sCase.sA}, std::pair{sB, sCase.sB}})
        {
            EXPECT_EQ(bExists(sFile), sCopy.eKind != COPY_STRUCT::MISSING) << sFile;
        }
        if (sCase.sA.eKind == COPY_STRUCT::GARBAGE)
        {
            EXPECT_EQ(sRead(sA), kacGarbage);
        }
    }
}

TEST_F(DbUtilTest, ChoiceRefusesMissingPathsAndTakesNullOutputs)
{
    const std::string sA = sPath("fuel_ref.db");
    const std::string sB = sPath("fuel_ref.b.db");
    ASSERT_NO_FATAL_FAILURE(vMakeReference(sA, 3, ""));
    ASSERT_NO_FATAL_FAILURE(vMakeReference(sB, 5, ""));

    const char* pacUsed = "unset";
    int32_t n32Used = 99;
    BOOLEAN bBothValid = TRUE;
    EXPECT_EQ(DATABASEUTILITY_eSelectReferenceDb(nullptr, sB.c_str(), nullptr, &pacUsed, n32ReadVersion,
                                                 nullptr, &n32Used, &bBothValid, 8),
              DATABASEUTILITY_RESULT_NO_REFERENCE_PATH);
    EXPECT_EQ(pacUsed, nullptr);
    EXPECT_EQ(n32Used, -1);
    EXPECT_EQ(bBothValid, FALSE);
    EXPECT_EQ(DATABASEUTILITY_eSelectReferenceDb(sA.c_str(), nullptr, nullptr, nullptr, n32ReadVersion,
                                                 nullptr, nullptr, nullptr, 8),
              DATABASEUTILITY_RESULT_NO_REFERENCE_PATH);
    EXPECT_EQ(DATABASEUTILITY_eCheckReferenceDbs(nullptr, nullptr, n32ReadVersion, 8, nullptr, nullptr),
              DATABASEUTILITY_RESULT_NO_REFERENCE_PATH);

    // Every output may be null; without a version function no copy is usable.
    EXPECT_EQ(DATABASEUTILITY_eSelectReferenceDb(sA.c_str(), sB.c_str(), nullptr, nullptr, n32ReadVersion,
                                                 nullptr, nullptr, nullptr, 8),
              DATABASEUTILITY_RESULT_OK);
    EXPECT_EQ(DATABASEUTILITY_eSelectReferenceDb(sA.c_str(), sB.c_str(), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, 8),
              DATABASEUTILITY_RESULT_NO_USABLE_COPY);
}

// =============================================================================================
// Opening a reference copy
// =============================================================================================

TEST_F(DbUtilTest, OpenReferenceRemovesTheOtherCopyOnlyOnceTheChosenOneWorks)
{
    const std::string sA = sPath("movies_ref.db");
    const std::string sB = sPath("movies_ref.b.db");
    auto vLayOut = [&]
    {
        ASSERT_NO_FATAL_FAILURE(vMakeReference(sA, 3, "(0, 1)"));
        ASSERT_NO_FATAL_FAILURE(vMakeReference(sB, 5, "(0, 2)"));
        vWrite(sA + "-journal", "");
    };

    // A refused check: the other copy is all that may be left, so it stays.
    ASSERT_NO_FATAL_FAILURE(vLayOut());
    Checker sRefuse{0, false};
    const char* pacUsed = nullptr;
    BOOLEAN bBothValid = FALSE;
    DATABASEUTILITY_RESULT_ENUM eResult = DATABASEUTILITY_RESULT_OK;
    EXPECT_EQ(DATABASEUTILITY_hOpenReferenceDb(sA.c_str(), sB.c_str(), &pacUsed, n32ReadVersion, TRUE,
                                               &bBothValid, 8, bCheck, &sRefuse, &eResult,
                                               DATABASEUTILITY_OPEN_READ_FLAGS),
              nullptr);
    EXPECT_EQ(eResult, DATABASEUTILITY_RESULT_CHECK_REFUSED);
    EXPECT_EQ(sRefuse.iCalls, 1);
    EXPECT_TRUE(bExists(sA));
    EXPECT_TRUE(bExists(sA + "-journal"));
    EXPECT_TRUE(bExists(sB));

    // An open that fails (flags the wrapper refuses): its result, and both copies stay.
    EXPECT_EQ(DATABASEUTILITY_hOpenReferenceDb(sA.c_str(), sB.c_str(), &pacUsed, n32ReadVersion, TRUE,
                                               &bBothValid, 8, nullptr, nullptr, &eResult,
                                               SQL_OPEN_ALL_FLAGS),
              nullptr);
    EXPECT_EQ(eResult, static_cast<DATABASEUTILITY_RESULT_ENUM>(SQL_RESULT_ERROR));
    EXPECT_TRUE(bExists(sA));
    EXPECT_TRUE(bExists(sB));

    // A choice that fails: its result, nothing opened.
    EXPECT_EQ(DATABASEUTILITY_hOpenReferenceDb(sA.c_str(), sB.c_str(), &pacUsed, n32ReadVersion, TRUE,
                                               &bBothValid, 0, nullptr, nullptr, &eResult,
                                               DATABASEUTILITY_OPEN_READ_FLAGS),
              nullptr);
    EXPECT_EQ(eResult, DATABASEUTILITY_RESULT_NOT_CREATED);

    // Without removal both copies stay behind an open connection.
    Checker sPass;
    SQL_OBJECT hSql = hKeep(DATABASEUTILITY_hOpenReferenceDb(sA.c_str(), sB.c_str(), &pacUsed, n32ReadVersion,
                                                             FALSE, &bBothValid, 8, bCheck, &sPass, &eResult,
                                                             DATABASEUTILITY_OPEN_READ_FLAGS));
    ASSERT_NE(hSql, nullptr);
    EXPECT_EQ(eResult, DATABASEUTILITY_RESULT_OK);
    EXPECT_EQ(pacUsed, sB.c_str());
    EXPECT_EQ(bBothValid, TRUE);
    EXPECT_EQ(n32ReadVersion(hSql), 5);
    EXPECT_TRUE(bExists(sA));

    // With removal: the chosen copy opens and passes, then the other goes with its journal.
    hSql = hKeep(DATABASEUTILITY_hOpenReferenceDb(sA.c_str(), sB.c_str(), &pacUsed, n32ReadVersion, TRUE,
                                                  &bBothValid, 8, bCheck, &sPass, nullptr,
                                                  DATABASEUTILITY_OPEN_READ_FLAGS));
    ASSERT_NE(hSql, nullptr);
    EXPECT_EQ(pacUsed, sB.c_str());
    EXPECT_EQ(n32ReadVersion(hSql), 5);
    EXPECT_FALSE(bExists(sA));
    EXPECT_FALSE(bExists(sA + "-journal"));
    EXPECT_TRUE(bExists(sB));

    // A lone copy has no other to remove.
    hSql = hKeep(DATABASEUTILITY_hOpenReferenceDb(sA.c_str(), sB.c_str(), &pacUsed, n32ReadVersion, TRUE,
                                                  &bBothValid, 8, nullptr, nullptr, &eResult,
                                                  DATABASEUTILITY_OPEN_READ_FLAGS));
    ASSERT_NE(hSql, nullptr);
    EXPECT_EQ(eResult, DATABASEUTILITY_RESULT_OK);
    EXPECT_EQ(bBothValid, FALSE);
    EXPECT_TRUE(bExists(sB));
}

// =============================================================================================
// Opening a service's own database
// =============================================================================================

TEST_F(DbUtilTest, OpenOrCreateMakesAMissingDatabaseOnlyWithACreateFunction)
{
    const std::string sDb = sPath("fuel.db");

    // Without a create function the empty file it made goes again.
    DATABASEUTILITY_RESULT_ENUM eResult = DATABASEUTILITY_RESULT_OK;
    EXPECT_EQ(DATABASEUTILITY_hOpenOrCreate(sDb.c_str(), nullptr, nullptr, nullptr, nullptr, &eResult),
              nullptr);
    EXPECT_EQ(eResult, DATABASEUTILITY_RESULT_NO_USABLE_COPY);
    EXPECT_FALSE(bExists(sDb));

    // A create function that fails: 6, and no file.
    Creator sFailing{0, true};
    EXPECT_EQ(DATABASEUTILITY_hOpenOrCreate(sDb.c_str(), bCreate, &sFailing, nullptr, nullptr, &eResult),
              nullptr);
    EXPECT_EQ(eResult, DATABASEUTILITY_RESULT_NOT_CREATED);
    EXPECT_EQ(sFailing.iCalls, 1);
    EXPECT_FALSE(bExists(sDb));

    // With one: created, the schema written.
    Creator sCreator;
    Checker sChecker;
    SQL_OBJECT hSql =
        hKeep(DATABASEUTILITY_hOpenOrCreate(sDb.c_str(), bCreate, &sCreator, bCheck, &sChecker, &eResult));
    ASSERT_NE(hSql, nullptr);
    EXPECT_EQ(eResult, DATABASEUTILITY_RESULT_OK);
    EXPECT_EQ(sCreator.iCalls, 1);
    EXPECT_TRUE(bHasTable(hSql, "Service"));

    // Once there and passing its check, it is opened as it is.
    ASSERT_TRUE(SQL_bExecuteCommand(hSql, "insert into Service(name) values('kept');"));
    SQL_OBJECT hAgain =
        hKeep(DATABASEUTILITY_hOpenOrCreate(sDb.c_str(), bCreate, &sCreator, bCheck, &sChecker, nullptr));
    ASSERT_NE(hAgain, nullptr);
    EXPECT_EQ(sCreator.iCalls, 1);
    EXPECT_EQ(sChecker.iCalls, 1);
    EXPECT_EQ(sTool(sDb, "select name from Service;"), "kept");

    // No path.
    EXPECT_EQ(DATABASEUTILITY_hOpenOrCreate(nullptr, bCreate, &sCreator, nullptr, nullptr, &eResult),
              nullptr);
    EXPECT_EQ(eResult, DATABASEUTILITY_RESULT_NO_PATH);
}

TEST_F(DbUtilTest, OpenOrCreateRebuildsADamagedDatabaseOnlyWithACreateFunction)
{
    const std::string sDb = sPath("ev.db");
    const std::string sJournal = sDb + "-journal";
    auto vDamage = [&]
    {
        vWrite(sDb, kacGarbage);
        // A stale journal beside it: rolled into a new file, it would damage that one too.
        vWrite(sJournal, std::string(4096, '\x5a'));
    };

    // Without a create function the file is left alone.
    vDamage();
    DATABASEUTILITY_RESULT_ENUM eResult = DATABASEUTILITY_RESULT_OK;
    EXPECT_EQ(DATABASEUTILITY_hOpenOrCreate(sDb.c_str(), nullptr, nullptr, nullptr, nullptr, &eResult),
              nullptr);
    EXPECT_EQ(eResult, static_cast<DATABASEUTILITY_RESULT_ENUM>(SQL_RESULT_CORRUPT));
    EXPECT_EQ(sRead(sDb), kacGarbage);

    // With one: re-created whole, the journal gone.
    vDamage();
    Creator sCreator;
    SQL_OBJECT hSql =
        DATABASEUTILITY_hOpenOrCreate(sDb.c_str(), bCreate, &sCreator, nullptr, nullptr, &eResult);
    ASSERT_NE(hSql, nullptr);
    EXPECT_EQ(eResult, DATABASEUTILITY_RESULT_OK);
    EXPECT_EQ(sCreator.iCalls, 1);
    EXPECT_TRUE(bHasTable(hSql, "Service"));
    SQL_vClose(hSql);
    EXPECT_FALSE(bExists(sJournal));
    EXPECT_EQ(sTool(sDb, "pragma integrity_check;"), "ok");
    EXPECT_EQ(sTool(sDb, "select count(*) from Timestamp;"), "1");
}

TEST_F(DbUtilTest, OpenOrCreateHandlesARefusedCheck)
{
    const std::string sDb = sPath("stocks.db");
    ASSERT_NO_FATAL_FAILURE(vMakeDb(sDb, "create table Old(x); insert into Old values(1);"));

    // Refused without a create function: 5, and the file is kept.
    Checker sRefuse{0, false};
    DATABASEUTILITY_RESULT_ENUM eResult = DATABASEUTILITY_RESULT_OK;
    EXPECT_EQ(DATABASEUTILITY_hOpenOrCreate(sDb.c_str(), nullptr, nullptr, bCheck, &sRefuse, &eResult),
              nullptr);
    EXPECT_EQ(eResult, DATABASEUTILITY_RESULT_CHECK_REFUSED);
    EXPECT_EQ(sTool(sDb, "select x from Old;"), "1");

    // A removal that fails: 6, and the file is still there.
    Creator sCreator;
    {
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::remove> tFault(1, EACCES, -1, 0);
        EXPECT_EQ(DATABASEUTILITY_hOpenOrCreate(sDb.c_str(), bCreate, &sCreator, bCheck, &sRefuse, &eResult),
                  nullptr);
        EXPECT_GE(tFault.un32Failed(), 1u);
    }
    EXPECT_EQ(eResult, DATABASEUTILITY_RESULT_NOT_CREATED);
    EXPECT_EQ(sCreator.iCalls, 0);
    EXPECT_EQ(sTool(sDb, "select x from Old;"), "1");

    // Refused with a create function: the old file gives way to a new one.
    SQL_OBJECT hSql =
        hKeep(DATABASEUTILITY_hOpenOrCreate(sDb.c_str(), bCreate, &sCreator, bCheck, &sRefuse, &eResult));
    ASSERT_NE(hSql, nullptr);
    EXPECT_EQ(eResult, DATABASEUTILITY_RESULT_OK);
    EXPECT_EQ(sCreator.iCalls, 1);
    EXPECT_TRUE(bHasTable(hSql, "Service"));
    EXPECT_FALSE(bHasTable(hSql, "Old"));

    // The same when the new file's schema cannot be written: 6, and no file.
    Creator sFailing{0, true};
    EXPECT_EQ(DATABASEUTILITY_hOpenOrCreate(sDb.c_str(), bCreate, &sFailing, bCheck, &sRefuse, &eResult),
              nullptr);
    EXPECT_EQ(eResult, DATABASEUTILITY_RESULT_NOT_CREATED);
    EXPECT_FALSE(bExists(sDb));
}

TEST_F(DbUtilTest, OpenCheckedOpensWithTheFlagsAndTheCheck)
{
    const std::string sDb = sPath("weather.db");
    DATABASEUTILITY_RESULT_ENUM eResult = DATABASEUTILITY_RESULT_OK;
    EXPECT_EQ(DATABASEUTILITY_hOpenChecked(nullptr, nullptr, nullptr, &eResult, 0), nullptr);
    EXPECT_EQ(eResult, DATABASEUTILITY_RESULT_NO_PATH);

    // A missing file is the wrapper's 4, also when the flags create it: it is closed again.
    EXPECT_EQ(DATABASEUTILITY_hOpenChecked(sDb.c_str(), nullptr, nullptr, &eResult,
                                           DATABASEUTILITY_OPEN_READ_FLAGS),
              nullptr);
    EXPECT_EQ(eResult, static_cast<DATABASEUTILITY_RESULT_ENUM>(SQL_RESULT_NO_FILE));
    EXPECT_EQ(DATABASEUTILITY_hOpenChecked(sDb.c_str(), nullptr, nullptr, &eResult, SQL_OPEN_CREATE),
              nullptr);
    EXPECT_EQ(eResult, static_cast<DATABASEUTILITY_RESULT_ENUM>(SQL_RESULT_NO_FILE));

    Checker sRefuse{0, false};
    EXPECT_EQ(DATABASEUTILITY_hOpenChecked(sDb.c_str(), bCheck, &sRefuse, &eResult, 0), nullptr);
    EXPECT_EQ(eResult, DATABASEUTILITY_RESULT_CHECK_REFUSED);
    EXPECT_EQ(sRefuse.iCalls, 1);

    Checker sPass;
    EXPECT_NE(hKeep(DATABASEUTILITY_hOpenChecked(sDb.c_str(), bCheck, &sPass, &eResult, 0)), nullptr);
    EXPECT_EQ(eResult, DATABASEUTILITY_RESULT_OK);
    EXPECT_NE(hKeep(DATABASEUTILITY_hOpenChecked(sDb.c_str(), nullptr, nullptr, nullptr, 0)), nullptr);
}

// =============================================================================================
// Modification stamp
// =============================================================================================

// An uptime clock that stands still at 100 s, so the time of day reads exactly what was set.
int iFrozenUptime(clockid_t, struct timespec* psNow)
{
    psNow->tv_sec = 100;
    psNow->tv_nsec = 0;
    return 0;
}

TEST_F(DbUtilTest, TimestampIsStampedWithTheExactText)
{
    const std::string sDb = sPath("art.db");
    ASSERT_NO_FATAL_FAILURE(vMakeDb(sDb, "create table Timestamp(type, modtime); insert into Timestamp "
                                         "values(0, 5); insert into Timestamp values(1, 7);"));
    SQL_OBJECT hSql = hKeep(SQL_hOpen(sDb.c_str(), 0, nullptr));
    ASSERT_NE(hSql, nullptr);

    struct STAMP_CASE_STRUCT
    {
        uint32_t un32Seconds;
        const char* pacText;
    };
    constexpr STAMP_CASE_STRUCT kasCases[] = {
        {1700000000u, "update Timestamp set modtime= 1700000000 where type=  0;"},
        // Beyond a signed 32-bit count of seconds (2038).
        {4000000000u, "update Timestamp set modtime= 4000000000 where type=  0;"},
    };
    OS_SyscallSwap<&OS_SYSCALLS_STRUCT::uptime_clock_gettime> tClock(iFrozenUptime);
    for (const STAMP_CASE_STRUCT& sCase : kasCases)
    {
        SCOPED_TRACE(sCase.pacText);
        ASSERT_EQ(OSAL_eTimeSet(sCase.un32Seconds), OSAL_SUCCESS);
        char acBuffer[128] = {};
        EXPECT_TRUE(DATABASEUTILITY_bUpdateTimestamp(hSql, acBuffer, sizeof(acBuffer)));
        EXPECT_STREQ(acBuffer, sCase.pacText);
        EXPECT_EQ(sTool(sDb, "select modtime from Timestamp where type = 0;"),
                  std::to_string(sCase.un32Seconds));
        EXPECT_EQ(sTool(sDb, "select modtime from Timestamp where type = 1;"), "7");

        // A buffer one byte short: nothing runs.
        ASSERT_EQ(OSAL_eTimeSet(1800000000u), OSAL_SUCCESS);
        const size_t tExact = strlen(sCase.pacText) + 1;
        std::vector<char> acShort(tExact - 1, '\0');
        EXPECT_FALSE(DATABASEUTILITY_bUpdateTimestamp(hSql, acShort.data(), acShort.size()));
        EXPECT_EQ(sTool(sDb, "select modtime from Timestamp where type = 0;"),
                  std::to_string(sCase.un32Seconds));
        std::vector<char> acExact(tExact, '\0');
        EXPECT_TRUE(DATABASEUTILITY_bUpdateTimestamp(hSql, acExact.data(), acExact.size()));
        EXPECT_EQ(sTool(sDb, "select modtime from Timestamp where type = 0;"), "1800000000");
    }

    EXPECT_FALSE(DATABASEUTILITY_bUpdateTimestamp(nullptr, nullptr, 0));
    char acBuffer[128] = {};
    EXPECT_FALSE(DATABASEUTILITY_bUpdateTimestamp(nullptr, acBuffer, sizeof(acBuffer)));
    EXPECT_FALSE(DATABASEUTILITY_bUpdateTimestamp(hSql, nullptr, sizeof(acBuffer)));
}

TEST_F(DbUtilTest, TimestampWaitsForAValidTimeOfDay)
{
    const std::string sDb = sPath("art.db");
    ASSERT_NO_FATAL_FAILURE(vMakeDb(sDb, "create table Timestamp(type, modtime); insert into Timestamp "
                                         "values(0, 5);"));
    SQL_OBJECT hSql = hKeep(SQL_hOpen(sDb.c_str(), 0, nullptr));
    ASSERT_NE(hSql, nullptr);
    char acBuffer[128] = {};
    {
        // The clock under the time of day cannot be read: the time is not valid.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::uptime_clock_gettime> tFault(1, EINVAL, -1, 0);
        EXPECT_FALSE(DATABASEUTILITY_bUpdateTimestamp(hSql, acBuffer, sizeof(acBuffer)));
    }
    EXPECT_EQ(sTool(sDb, "select modtime from Timestamp;"), "5");
}

// =============================================================================================
// Copies
// =============================================================================================

TEST_F(DbUtilTest, CopyReplacesTheTargetOnlyFromASourceThatReads)
{
    const std::string sSource = sPath("fuel_ref.db");
    const std::string sTarget = sPath("fuel_ref.b.db");
    ASSERT_NO_FATAL_FAILURE(vMakeReference(sSource, 9, "(0, 1234)"));

    // Into a missing target.
    EXPECT_TRUE(DATABASEUTILITY_bCopyDatabase(sTarget.c_str(), sSource.c_str()));
    EXPECT_EQ(sTool(sTarget, "select value from Version;"), "9");
    EXPECT_EQ(sTool(sTarget, "select modtime from Timestamp where type = 0;"), "1234");
    EXPECT_EQ(sTool(sTarget, "pragma integrity_check;"), "ok");

    // Over a damaged target with a stale journal.
    vWrite(sTarget, kacGarbage);
    vWrite(sTarget + "-journal", std::string(4096, '\x33'));
    EXPECT_TRUE(DATABASEUTILITY_bCopyDatabase(sTarget.c_str(), sSource.c_str()));
    EXPECT_FALSE(bExists(sTarget + "-journal"));
    EXPECT_EQ(sTool(sTarget, "select value from Version;"), "9");
    EXPECT_EQ(sTool(sTarget, "pragma integrity_check;"), "ok");

    // A source that is missing or no database leaves the target whole.
    const std::string sBefore = sRead(sTarget);
    const std::string sMissing = sPath("missing.db");
    const std::string sGarbage = sPath("garbage.db");
    vWrite(sGarbage, kacGarbage);
    for (const std::string& sBad : {sMissing, sGarbage})
    {
        SCOPED_TRACE(sBad);
        EXPECT_FALSE(DATABASEUTILITY_bCopyDatabase(sTarget.c_str(), sBad.c_str()));
        EXPECT_EQ(sRead(sTarget), sBefore);
    }
    EXPECT_FALSE(bExists(sMissing));

    // A copy onto itself, and missing paths.
    EXPECT_FALSE(DATABASEUTILITY_bCopyDatabase(sTarget.c_str(), sTarget.c_str()));
    EXPECT_EQ(sRead(sTarget), sBefore);
    EXPECT_FALSE(DATABASEUTILITY_bCopyDatabase(nullptr, sSource.c_str()));
    EXPECT_FALSE(DATABASEUTILITY_bCopyDatabase(sTarget.c_str(), nullptr));
}

// =============================================================================================
// Paths
// =============================================================================================

TEST_F(DbUtilTest, BuildsPathsUnderTheDataDirectory)
{
    auto vExpectPath = [](const char* pacDirectory, const char* pacSub, const char* pacFile,
                          const std::optional<std::string>& oExpected)
    {
        char* pacPath = reinterpret_cast<char*>(0x1);
        const BOOLEAN bBuilt = DATABASEUTILITY_bBuildDBFilePath(pacDirectory, pacSub, pacFile, &pacPath);
        EXPECT_EQ(bBuilt, oExpected.has_value() ? TRUE : FALSE);
        if (!oExpected)
        {
            EXPECT_EQ(pacPath, nullptr);
            return;
        }
        ASSERT_NE(pacPath, nullptr);
        EXPECT_EQ(pacPath, *oExpected);
        EXPECT_EQ(KRAO_bValid(pacPath), TRUE);
        KRAO_vDestroy(pacPath);
    };

    // Before the library has a data directory, only a given directory works.
    vExpectPath(nullptr, "fuel", "fuel.db", std::nullopt);
    vExpectPath("/d", "fuel", "fuel.db", "/d/fuel.db");

    const std::string sData = sPath("data");
    ASSERT_EQ(KRA_eInitialize(sData.c_str(), nullptr, nullptr, nullptr), KRA_RETURN_CODE_SUCCESS);
    const std::string sLong = "/" + std::string(300, 'x');
    struct PATH_CASE_STRUCT
    {
        const char* pacDirectory;
        const char* pacSub;
        const char* pacFile;
        std::optional<std::string> oExpected;
    };
    const PATH_CASE_STRUCT asCases[] = {
        {"/d/", nullptr, "f.db", "/d/f.db"},
        {"C:\\d\\", nullptr, "f.db", "C:\\d\\f.db"},
        {"/d", "ignored", "f.db", "/d/f.db"},
        {"/d", nullptr, nullptr, "/d/"},
        {"/d/", nullptr, nullptr, "/d/"},
        {nullptr, "fuel", "fuel.db", sData + "/fuel/fuel.db"},
        {nullptr, "fuel", nullptr, sData + "/fuel/"},
        {sLong.c_str(), nullptr, "long.db", sLong + "/long.db"},
        // No sub-directory, or an empty one, under the data directory.
        {nullptr, nullptr, "fuel.db", std::nullopt},
        {nullptr, "", "fuel.db", std::nullopt},
        // Names that would leave their directory.
        {"/d", nullptr, "../f.db", std::nullopt},
        {"/d", nullptr, "x/f.db", std::nullopt},
        {nullptr, "..", "f.db", std::nullopt},
        {nullptr, "fuel/../..", "f.db", std::nullopt},
        {nullptr, "fuel", "..", std::nullopt},
    };
    for (const PATH_CASE_STRUCT& sCase : asCases)
    {
        SCOPED_TRACE(std::string(sCase.pacDirectory ? sCase.pacDirectory : "(null)") + " | " +
                     (sCase.pacSub ? sCase.pacSub : "(null)") + " | " +
                     (sCase.pacFile ? sCase.pacFile : "(null)"));
        vExpectPath(sCase.pacDirectory, sCase.pacSub, sCase.pacFile, sCase.oExpected);
    }
    EXPECT_FALSE(DATABASEUTILITY_bBuildDBFilePath("/d", nullptr, "f.db", nullptr));
    EXPECT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
}

} // namespace
