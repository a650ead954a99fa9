// The SQL wrapper over real SQLite databases in a private directory, reached through the adapter
// "osal": open flags and codes, the integrity check, queries and their cells, typed parameters,
// transactions, attach and detach, copies, R-tree, hostile texts, and connections that never
// outlive their close.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/kra_string.h"
#include "data/sql.h"
#include "data/sql_vfs.h"
#include "osal/osal.h"
#include "osal/test_task_support.h"

namespace
{

// ---------------------------------------------------------------------------------------------
// Fixture: the OSAL started, a private directory as its temporary path
// ---------------------------------------------------------------------------------------------

using ROWS = std::vector<std::vector<std::string>>;

// Handles that go through hOpen and hString are remembered and released in TearDown, so a test
// that an ASSERT ends early leaves no connection open. Handles taken straight from SQL_hOpen are
// not remembered; such a test has to close them itself.
class SqlTest : public ::testing::Test
{
  protected:
    // The OSAL is started before its temporary path is set. A failed ASSERT here skips the test
    // body, but gtest still runs TearDown.
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        // mkdtemp replaces the six X in place with a unique suffix, so this has to be a writable
        // array and not a pointer to a literal.
        char acDir[] = "/tmp/sql-wrapper-XXXXXX";
        ASSERT_NE(mkdtemp(acDir), nullptr);
        m_sDir = acDir;
        ASSERT_TRUE(OSAL_bFileSystemSetTempPath(m_sDir.c_str()));
    }
    void TearDown() override
    {
        // Connections go first, then the strings, and the directory last, so no database is still
        // open when its file is deleted.
        for (SQL_OBJECT hSql : m_ahOpen)
        {
            SQL_vClose(hSql);
        }
        for (STRING_OBJECT hString : m_ahStrings)
        {
            STRING_vDestroy(hString);
        }
        OSAL_bFileSystemSetTempPath(nullptr);
        const std::string sCommand = "rm -rf '" + m_sDir + "'";
        EXPECT_EQ(system(sCommand.c_str()), 0);
    }

    std::string sPath(const std::string& sName) const { return m_sDir + "/" + sName; }
    static bool bExists(const std::string& sPath) { return access(sPath.c_str(), F_OK) == 0; }
    static void vWrite(const std::string& sPath, const std::string& sText)
    {
        // The stream is a temporary that is flushed and closed at the end of the statement, so the
        // file is complete when the helper returns.
        std::ofstream(sPath, std::ios::binary) << sText;
    }

    // Opens and remembers the connection for the tear-down (unless it is closed by the test).
    SQL_OBJECT hOpen(const std::string& sFile, uint32_t un32Flags, SQL_RESULT_ENUM* peResult = nullptr)
    {
        // A refused open gives null and is not remembered; the caller still learns the reason
        // through peResult.
        SQL_OBJECT hSql = SQL_hOpen(sFile.c_str(), un32Flags, peResult);
        if (hSql != nullptr)
        {
            m_ahOpen.push_back(hSql);
        }
        return hSql;
    }
    void vClose(SQL_OBJECT hSql)
    {
        // The handle leaves the list before it is closed, so TearDown does not close it a second
        // time.
        std::erase(m_ahOpen, hSql);
        SQL_vClose(hSql);
    }
    STRING_OBJECT hString(const std::string& sText)
    {
        // The fixture keeps ownership of the STRING. Tests only lend the handle to a parameter and
        // must not destroy it, or TearDown would destroy it twice.
        STRING_OBJECT hNew = STRING_hCreate(sText.c_str(), 0);
        m_ahStrings.push_back(hNew);
        return hNew;
    }

    // Every row of a query, each cell as "I:<int>", "T:<text>", "B:<length>" or "N".
    static ROWS asRows(SQL_OBJECT hSql, const char* pacSql, bool* pbOk = nullptr)
    {
        // Rows collected before a failure stay in the result, so an empty or short result does not
        // show by itself whether the query failed; pass pbOk when that matters.
        ROWS asResult;
        // The lambda captures nothing; the result vector reaches it through pvUser, the last
        // argument of the call.
        const BOOLEAN bOk = SQL_bQuery(
            hSql, pacSql,
            [](SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvUser) -> BOOLEAN
            {
                auto* pasRows = static_cast<ROWS*>(pvUser);
                std::vector<std::string> asRow;
                for (uint32_t un32Index = 0; un32Index < un32Columns; ++un32Index)
                {
                    const SQL_COLUMN_STRUCT& sCell = psColumns[un32Index];
                    switch (sCell.eType)
                    {
                    case SQL_COLUMN_INTEGER:
                        asRow.push_back("I:" + std::to_string(sCell.n64Value));
                        break;
                    case SQL_COLUMN_TEXT:
                        // The text is copied into a string of its own, up to its first NUL, so the
                        // rows stay valid after the query and the connection are gone.
                        asRow.push_back(std::string("T:") + sCell.uValue.pacText);
                        break;
                    case SQL_COLUMN_BLOB:
                        asRow.push_back("B:" + std::to_string(sCell.tLength));
                        break;
                    default:
                        // Reals end up here as well, because the wrapper reports them as
                        // SQL_COLUMN_NULL. An "N" therefore does not prove that the stored value
                        // is NULL.
                        asRow.push_back("N");
                        break;
                    }
                }
                pasRows->push_back(asRow);
                // TRUE asks for the next row; FALSE would end the query after this one.
                return TRUE;
            },
            &asResult);
        if (pbOk != nullptr)
        {
            *pbOk = bOk;
        }
        return asResult;
    }
    static std::string sScalar(SQL_OBJECT hSql, const char* pacSql)
    {
        const ROWS asResult = asRows(hSql, pacSql);
        return asResult.empty() || asResult[0].empty() ? "<none>" : asResult[0][0];
    }

    std::string m_sDir;                     // removed after each test
    std::vector<SQL_OBJECT> m_ahOpen;       // closed after each test
    std::vector<STRING_OBJECT> m_ahStrings; // destroyed after each test
};

// Writes a database with the sqlite3 tool (independent of the wrapper).
void vMakeWithTool(const std::string& sFile, const std::string& sSql)
{
    // The shell sees the file name in single quotes and the SQL in double quotes. The name must
    // therefore hold no apostrophe, and the SQL no double quote, dollar sign or backtick.
    const std::string sCommand = "sqlite3 '" + sFile + "' \"" + sSql + "\"";
    // ASSERT needs a void function and returns only from this helper; the calling test goes on
    // after a failure here.
    ASSERT_EQ(system(sCommand.c_str()), 0) << sCommand;
}

// Runs the sqlite3 tool and returns its output.
std::string sTool(const std::string& sFile, const std::string& sSql)
{
    // Error messages are merged into the output, so a failing tool shows up in the text the test
    // compares. The exit status is not looked at.
    const std::string sCommand = "sqlite3 '" + sFile + "' \"" + sSql + "\" 2>&1";
    FILE* psPipe = popen(sCommand.c_str(), "r");
    if (psPipe == nullptr)
    {
        return "<popen failed>";
    }
    std::string sOut;
    char acBuffer[256];
    size_t tRead = 0;
    // fread adds no terminator, so exactly tRead bytes are appended; a count of 0 ends the loop at
    // the end of the output.
    while ((tRead = fread(acBuffer, 1, sizeof(acBuffer), psPipe)) > 0)
    {
        sOut.append(acBuffer, tRead);
    }
    pclose(psPipe);
    return sOut;
}

// ---------------------------------------------------------------------------------------------
// Open, close, the adapter
// ---------------------------------------------------------------------------------------------

TEST_F(SqlTest, DatabaseLivesThroughCloseAndReadOnlyReopenAndTheToolReadsIt)
{
    const std::string sFile = sPath("life.db");
    SQL_RESULT_ENUM eResult = SQL_RESULT_ERROR;
    SQL_OBJECT hSql = hOpen(sFile, SQL_OPEN_CREATE, &eResult);
    ASSERT_NE(hSql, nullptr);
    // SQL_RESULT_NO_FILE together with a valid handle means that the file did not exist and was
    // created. Callers must test the handle, not only the code, to know whether the open worked.
    EXPECT_EQ(eResult, SQL_RESULT_NO_FILE) << "created";
    ASSERT_TRUE(SQL_bExecuteCommand(hSql, "create table t(id integer primary key, name text, data blob);"));
    // One transaction spans all 500 inserts; without it each insert would be committed on its own.
    ASSERT_TRUE(SQL_bStartTransaction(hSql));
    sqlite3_stmt* psInsert = SQL_hPrepareStatement(hSql, "insert into t(id, name, data) values(?, ?, ?);");
    ASSERT_NE(psInsert, nullptr);
    for (int32_t n32Id = 1; n32Id <= 500; ++n32Id)
    {
        const std::string sName = "row " + std::to_string(n32Id);
        // The third byte keeps only the low 8 bits of the id, for example 500 - 256 = 244 for the
        // last row. The length stays 3 for every row, which is what the later check on row 77
        // relies on.
        const uint8_t aun8Blob[3] = {1, 2, static_cast<uint8_t>(n32Id)};
        // The array is cleared for each row, and the element at index 0 fills the first question
        // mark. sName and aun8Blob are only pointed to, so they have to live until the call below
        // returns.
        SQL_PARAM_STRUCT asParams[3] = {};
        asParams[0].eType = SQL_PARAM_INT;
        asParams[0].uValue.n32Value = n32Id;
        asParams[1].eType = SQL_PARAM_TEXT;
        asParams[1].uValue.pacText = sName.c_str();
        asParams[2].eType = SQL_PARAM_BLOB;
        asParams[2].uValue.pvBlob = aun8Blob;
        asParams[2].tLength = sizeof(aun8Blob);
        ASSERT_TRUE(SQL_bExecutePreparedStatement(hSql, psInsert, nullptr, nullptr, 3, asParams)) << n32Id;
    }
    SQL_vFinalizeStatement(hSql, psInsert);
    EXPECT_EQ(hSql->n32LastResult, SQLITE_OK);
    ASSERT_TRUE(SQL_bEndTransaction(hSql));
    int32_t n32RowId = 0;
    EXPECT_TRUE(SQL_bLastInsertRowId(hSql, &n32RowId));
    // The column id is an integer primary key and thus the rowid itself, so the last insert
    // reports 500.
    EXPECT_EQ(n32RowId, 500);
    vClose(hSql);

    // The same file now exists, so the code changes from SQL_RESULT_NO_FILE to SQL_RESULT_OK.
    hSql = hOpen(sFile, SQL_OPEN_READ_ONLY, &eResult);
    ASSERT_NE(hSql, nullptr);
    EXPECT_EQ(eResult, SQL_RESULT_OK);
    EXPECT_EQ(sScalar(hSql, "select count(*) from t;"), "I:500");
    EXPECT_EQ(asRows(hSql, "select id, name, data from t where id = 77;"),
              (ROWS{{"I:77", "T:row 77", "B:3"}}));
    // The open itself succeeds; the write is what SQLite turns down, and the wrapper leaves
    // SQLite's own code in n32LastResult.
    EXPECT_FALSE(SQL_bExecuteCommand(hSql, "insert into t(id) values(1000);")) << "read-only";
    EXPECT_EQ(hSql->n32LastResult, SQLITE_READONLY);
    vClose(hSql);

    // The sum of the ids 1 to 500 is 500 * 501 / 2 = 125250. The tool separates cells with "|" and
    // reads the file only after the wrapper has closed it.
    EXPECT_EQ(sTool(sFile, "pragma integrity_check; select count(*), sum(id) from t;"), "ok\n500|125250\n");
}

TEST_F(SqlTest, ConnectionsGoThroughTheAdapter)
{
    SQL_OBJECT hSql = hOpen(sPath("vfs.db"), SQL_OPEN_CREATE);
    ASSERT_NE(hSql, nullptr);
    // A null name asks SQLite for its default VFS, the one used by connections that name none.
    sqlite3_vfs* psDefault = sqlite3_vfs_find(nullptr);
    ASSERT_NE(psDefault, nullptr);
    EXPECT_STREQ(psDefault->zName, "osal");
    char* pacName = nullptr;
    // This asks the open main file which VFS serves it, so it checks the connection itself and not
    // just the default. SQLite allocates the answer, and the caller has to release it with
    // sqlite3_free.
    ASSERT_EQ(sqlite3_file_control(hSql->psDb, "main", SQLITE_FCNTL_VFSNAME, &pacName), SQLITE_OK);
    ASSERT_NE(pacName, nullptr);
    EXPECT_STREQ(pacName, "osal");
    sqlite3_free(pacName);
    // A name that reads as a URI stays a plain file name: no "?vfs=" can lead elsewhere.
    ASSERT_EQ(chdir(m_sDir.c_str()), 0);
    // The relative name lands in the private directory because of the chdir above. Read as a URI
    // it would create "uri.db" through the VFS "unix"; the checks below want a file that carries
    // the whole string as its name, served by "osal".
    SQL_RESULT_ENUM eResult = SQL_RESULT_ERROR;
    SQL_OBJECT hUri = hOpen("file:uri.db?vfs=unix", SQL_OPEN_CREATE, &eResult);
    ASSERT_NE(hUri, nullptr);
    EXPECT_EQ(eResult, SQL_RESULT_NO_FILE);
    EXPECT_TRUE(bExists(sPath("file:uri.db?vfs=unix")));
    pacName = nullptr;
    ASSERT_EQ(sqlite3_file_control(hUri->psDb, "main", SQLITE_FCNTL_VFSNAME, &pacName), SQLITE_OK);
    EXPECT_STREQ(pacName, "osal");
    sqlite3_free(pacName);
    // The working directory belongs to the whole process, so it is moved out of the private
    // directory before TearDown deletes that.
    ASSERT_EQ(chdir("/"), 0);
}

TEST_F(SqlTest, OpenFlagsAndFilesGiveTheirCodes)
{
    const std::string sExisting = sPath("existing.db");
    vMakeWithTool(sExisting, "create table a(x); insert into a values(1);");
    const std::string sReadOnly = sPath("readonly.db");
    vMakeWithTool(sReadOnly, "create table a(x); insert into a values(2);");
    ASSERT_EQ(chmod(sReadOnly.c_str(), 0444), 0);
    // The connection and the code are expected separately because SQL_RESULT_NO_FILE occurs both
    // with a handle (created) and without one (missing and not to be created).
    struct CASE
    {
        const char* pacLabel;
        std::string sFile;
        uint32_t un32Flags;
        SQL_RESULT_ENUM eResult;
        bool bConnection;
        bool bFileAfter;
    };
    // The first four rows pass flag values that are refused with SQL_RESULT_ERROR although the
    // file is fine. Each missing file has a name of its own, so no row finds a file that an
    // earlier row created. The rows on the existing file share it, and the directory row shows
    // that a path which exists but is no file fails to open.
    const CASE asCases[] = {
        {"flags 7", sExisting, 7, SQL_RESULT_ERROR, false, true},
        {"flags 8", sExisting, 8, SQL_RESULT_ERROR, false, true},
        {"flags 0x10", sExisting, 0x10, SQL_RESULT_ERROR, false, true},
        {"flags 0x13", sExisting, 0x13, SQL_RESULT_ERROR, false, true},
        {"existing", sExisting, 0, SQL_RESULT_OK, true, true},
        {"existing read-only", sExisting, SQL_OPEN_READ_ONLY, SQL_RESULT_OK, true, true},
        {"existing no check", sExisting, SQL_OPEN_NO_INTEGRITY_CHECK, SQL_RESULT_OK, true, true},
        {"existing create", sExisting, SQL_OPEN_CREATE, SQL_RESULT_OK, true, true},
        {"not writable", sReadOnly, 0, SQL_RESULT_READ_ONLY, false, true},
        {"not writable, read-only", sReadOnly, SQL_OPEN_READ_ONLY, SQL_RESULT_OK, true, true},
        {"missing", sPath("missing.db"), 0, SQL_RESULT_NO_FILE, false, false},
        {"missing read-only", sPath("missing2.db"), SQL_OPEN_READ_ONLY, SQL_RESULT_NO_FILE, false, false},
        {"missing create", sPath("created.db"), SQL_OPEN_CREATE, SQL_RESULT_NO_FILE, true, true},
        {"missing create, no check", sPath("created2.db"), SQL_OPEN_CREATE | SQL_OPEN_NO_INTEGRITY_CHECK,
         SQL_RESULT_NO_FILE, true, true},
        {"memory", ":memory:", 0, SQL_RESULT_OK, true, false},
        {"private", "", SQL_OPEN_NO_INTEGRITY_CHECK, SQL_RESULT_OK, true, false},
        {"directory", m_sDir, 0, SQL_RESULT_OPEN_FAILED, false, true},
    };
    for (const CASE& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacLabel);
        // The preset matches no code in the table, so an open that left the result unwritten would
        // fail the next check.
        SQL_RESULT_ENUM eResult = static_cast<SQL_RESULT_ENUM>(99);
        SQL_OBJECT hSql = hOpen(sCase.sFile, sCase.un32Flags, &eResult);
        EXPECT_EQ(eResult, sCase.eResult);
        EXPECT_EQ(hSql != nullptr, sCase.bConnection);
        // An empty name and ":memory:" stand for databases without a file in the directory, so
        // there is nothing to look for and bFileAfter is not used in those rows.
        if (!sCase.sFile.empty() && sCase.sFile != ":memory:")
        {
            EXPECT_EQ(bExists(sCase.sFile), sCase.bFileAfter);
        }
        if (hSql != nullptr)
        {
            // The connection must be writable unless it was opened read-only, in which case either
            // outcome is accepted. "if not exists" is needed because several rows open the same
            // file, and & binds tighter than ||, so the flag is tested on its own.
            EXPECT_TRUE(SQL_bExecuteCommand(hSql, "create table if not exists probe(x);") ||
                        sCase.un32Flags & SQL_OPEN_READ_ONLY);
            vClose(hSql);
        }
    }
    // Without a result variable the open still works and still refuses.
    SQL_OBJECT hSql = SQL_hOpen(sExisting.c_str(), 0, nullptr);
    // This handle came from SQL_hOpen directly, so the test closes it itself and not through the
    // fixture.
    EXPECT_NE(hSql, nullptr);
    SQL_vClose(hSql);
    EXPECT_EQ(SQL_hOpen(sExisting.c_str(), 7, nullptr), nullptr);
    EXPECT_EQ(SQL_hOpen(nullptr, 0, nullptr), nullptr);
    // Closing a null handle has to be harmless. There is no value to check; the test passes by
    // getting past this call.
    SQL_vClose(nullptr);
}

TEST_F(SqlTest, IntegrityCheckRefusesDamagedFiles)
{
    const std::string sGood = sPath("good.db");
    // Pages of 1024 bytes with 400 indexed rows spread the data over enough pages that one in the
    // middle can be overwritten while the header on the first page stays whole.
    vMakeWithTool(sGood, "pragma page_size=1024; create table t(x text); create index ti on t(x); "
                         "with recursive n(i) as (select 1 union all select i+1 from n where i<400) "
                         "insert into t select printf('value %05d', i) from n;");
    // Overwrite one page in the middle of the file with garbage.
    const std::string sDamaged = sPath("damaged.db");
    ASSERT_EQ(system(("cp '" + sGood + "' '" + sDamaged + "'").c_str()), 0);
    {
        // Opening for both reading and writing keeps the content, while writing alone would cut
        // the file to nothing. The inner block closes the stream, so the garbage is on file before
        // the first open.
        std::fstream sFile(sDamaged, std::ios::in | std::ios::out | std::ios::binary);
        // Pages count from 1, so offset 5 * 1024 = 5120 is the start of page 6, and the 1024 bytes
        // written replace exactly that page.
        sFile.seekp(5 * 1024);
        const std::string sGarbage(1024, '\x7f');
        sFile.write(sGarbage.data(), static_cast<std::streamsize>(sGarbage.size()));
    }
    const std::string sNotDb = sPath("text.db");
    // The file has the size of a plausible database but lacks the SQLite header.
    vWrite(sNotDb, std::string(4096, 'n'));
    struct CASE
    {
        const char* pacLabel;
        std::string sFile;
        uint32_t un32Flags;
        SQL_RESULT_ENUM eResult;
    };
    // The damaged file appears three times: the check refuses it with or without read-only, and
    // only SQL_OPEN_NO_INTEGRITY_CHECK lets it through. That open succeeds because the damage lies
    // outside the first page, so a connection opened that way can still meet corrupt pages later.
    const CASE asCases[] = {
        {"good", sGood, 0, SQL_RESULT_OK},
        {"damaged", sDamaged, 0, SQL_RESULT_CORRUPT},
        {"damaged read-only", sDamaged, SQL_OPEN_READ_ONLY, SQL_RESULT_CORRUPT},
        {"damaged unchecked", sDamaged, SQL_OPEN_NO_INTEGRITY_CHECK, SQL_RESULT_OK},
        {"not a database", sNotDb, 0, SQL_RESULT_CORRUPT},
    };
    for (const CASE& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacLabel);
        SQL_RESULT_ENUM eResult = SQL_RESULT_ERROR;
        SQL_OBJECT hSql = hOpen(sCase.sFile, sCase.un32Flags, &eResult);
        EXPECT_EQ(eResult, sCase.eResult);
        // No file is created here, so a handle exists exactly when the code is SQL_RESULT_OK. A
        // corrupt file yields no connection to close.
        EXPECT_EQ(hSql != nullptr, sCase.eResult == SQL_RESULT_OK);
        if (hSql != nullptr)
        {
            vClose(hSql);
        }
    }
}

TEST_F(SqlTest, ControlRecordComesBackAfterTheLastCloseAndOpensRaceSafely)
{
    // Two connections are open at once, so the first close of a round is not the last one. The
    // second close ends the round with none open, and the next round has to start from nothing
    // again.
    for (int iRound = 0; iRound < 3; ++iRound)
    {
        SQL_OBJECT hFirst = SQL_hOpen(":memory:", SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
        SQL_OBJECT hSecond = SQL_hOpen(":memory:", SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
        ASSERT_NE(hFirst, nullptr);
        ASSERT_NE(hSecond, nullptr);
        SQL_vClose(hFirst);
        SQL_vClose(hSecond);
    }
    // Tasks opening and closing at once: every last close deletes the record and its semaphore
    // while others are about to take it.
    constexpr int kiThreads = 8;
    // Eight threads with 150 rounds each make 1200 opens and closes, which gives the last close
    // many chances to meet another thread's open.
    constexpr int kiRounds = 150;
    // The threads only count their failures, and the main thread checks the sum once after joining
    // them.
    std::atomic<int> iFailures{0};
    std::vector<std::thread> atThreads;
    for (int iThread = 0; iThread < kiThreads; ++iThread)
    {
        atThreads.emplace_back(
            [&iFailures]
            {
                for (int iRound = 0; iRound < kiRounds; ++iRound)
                {
                    SQL_RESULT_ENUM eResult = SQL_RESULT_ERROR;
                    SQL_OBJECT hSql = SQL_hOpen(":memory:", SQL_OPEN_NO_INTEGRITY_CHECK, &eResult);
                    if (hSql == nullptr || eResult != SQL_RESULT_OK ||
                        !SQL_bExecuteCommand(hSql, "select 1;"))
                    {
                        iFailures.fetch_add(1);
                    }
                    // The close also runs when the open failed, which relies on a null handle
                    // being accepted.
                    SQL_vClose(hSql);
                }
            });
    }
    // Every thread has to be joined before the counter is read, and before the vector is
    // destroyed, since destroying a joinable std::thread ends the program.
    for (std::thread& tThread : atThreads)
    {
        tThread.join();
    }
    EXPECT_EQ(iFailures.load(), 0);
    // After the race one more open, this time with the integrity check, shows that the shared
    // state is still usable.
    SQL_OBJECT hAfter = SQL_hOpen(":memory:", 0, nullptr);
    EXPECT_NE(hAfter, nullptr);
    SQL_vClose(hAfter);
}

TEST_F(SqlTest, CloseNeverLeavesAConnectionBehind)
{
    // Initialising first keeps whatever SQLite allocates at its start out of the baseline below.
    sqlite3_initialize();
    // SQLite counts the bytes it has handed out and not yet got back, in the whole process. A
    // connection that survived its close would keep this figure up.
    const sqlite3_int64 n64Before = sqlite3_memory_used();
    for (int iRound = 0; iRound < 5; ++iRound)
    {
        // The first round creates the file and the others find it, hence "if not exists" below.
        // The fixture does not track this handle, so nothing but the test's own close can release
        // it.
        SQL_OBJECT hSql = SQL_hOpen(sPath("leak.db").c_str(), SQL_OPEN_CREATE, nullptr);
        ASSERT_NE(hSql, nullptr);
        ASSERT_TRUE(SQL_bExecuteCommand(hSql, "create table if not exists t(x);"));
        // The first start makes the connection keep its begin and end statements, so the close has
        // these to release as well.
        ASSERT_TRUE(SQL_bStartTransaction(hSql));
        ASSERT_TRUE(SQL_bEndTransaction(hSql));
        // Statements the caller still holds, one of them mid-query: the connection is closed
        // all the same and goes with the last of them.
        sqlite3_stmt* psLate = SQL_hPrepareStatement(hSql, "select * from t;");
        // This statement is left after the first of its two rows, so it is still running when the
        // connection is closed; psLate has not been stepped at all.
        sqlite3_stmt* psStepped = SQL_hPrepareStatement(hSql, "select 1 union all select 2;");
        ASSERT_NE(psLate, nullptr);
        ASSERT_EQ(sqlite3_step(psStepped), SQLITE_ROW);
        SQL_vClose(hSql);
        // hSql must not be used after its close, so the statements are released through SQLite
        // directly and not through SQL_vFinalizeStatement.
        sqlite3_finalize(psLate);
        sqlite3_finalize(psStepped);
    }
    EXPECT_EQ(sqlite3_memory_used(), n64Before);
    // The second series opens with the integrity check and runs a query but no transaction, and it
    // has to come back to the same baseline.
    for (int iRound = 0; iRound < 5; ++iRound)
    {
        SQL_OBJECT hSql = SQL_hOpen(sPath("leak.db").c_str(), 0, nullptr);
        ASSERT_NE(hSql, nullptr);
        EXPECT_EQ(sScalar(hSql, "select count(*) from t;"), "I:0");
        SQL_vClose(hSql);
    }
    EXPECT_EQ(sqlite3_memory_used(), n64Before);
}

// ---------------------------------------------------------------------------------------------
// Queries and cells
// ---------------------------------------------------------------------------------------------

TEST_F(SqlTest, RowCellsCarryTypesNamesAndKeepWhatATypeDoesNotSet)
{
    SQL_OBJECT hSql = hOpen(":memory:", 0);
    ASSERT_NE(hSql, nullptr);
    // The values are chosen for what a later row leaves alone: 4294967301 is 2^32 + 5 and does not
    // fit 32 bits, and 2.5 is a real, for which the wrapper has no cell type.
    ASSERT_TRUE(SQL_bExecuteCommand(hSql, "create table c(a, b); "
                                          "insert into c values(x'00112233', 4294967301);"
                                          "insert into c values('text', 2.5);"
                                          "insert into c values(null, -1);"));
    // The structures are copied as they are, so a text or blob pointer inside them is not to be
    // followed after the callback; the checks read only types, lengths and numbers. Names are kept
    // twice, as a copy to compare the text and as the bare pointer to compare the address.
    struct SEEN_STRUCT
    {
        std::vector<SQL_COLUMN_STRUCT> asCells;
        std::vector<std::string> asNames;
        std::vector<const char*> apacNamePointers;
    } sSeen;
    ASSERT_TRUE(SQL_bQuery(
        hSql, "select a, b as second from c order by rowid;",
        [](SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvUser) -> BOOLEAN
        {
            auto* psSeen = static_cast<SEEN_STRUCT*>(pvUser);
            for (uint32_t un32Index = 0; un32Index < un32Columns; ++un32Index)
            {
                psSeen->asCells.push_back(psColumns[un32Index]);
                psSeen->asNames.emplace_back(psColumns[un32Index].pacName);
                psSeen->apacNamePointers.push_back(psColumns[un32Index].pacName);
            }
            return TRUE;
        },
        &sSeen));
    // Three rows of two columns are stored one after the other, so a cell is found at row * 2 +
    // column. The ASSERT guards the fixed indexes below.
    ASSERT_EQ(sSeen.asCells.size(), 6U);
    // The second column is reported under its alias "second" and not as "b".
    EXPECT_EQ(sSeen.asNames, (std::vector<std::string>{"a", "second", "a", "second", "a", "second"}));
    // Indexes 0 and 4 are column a in the first and third row; the same address means that the
    // name was not fetched again for each row.
    EXPECT_EQ(sSeen.apacNamePointers[0], sSeen.apacNamePointers[4]) << "names are fetched once";
    // Row 1: a blob and an integer above 32 bits.
    EXPECT_EQ(sSeen.asCells[0].eType, SQL_COLUMN_BLOB);
    EXPECT_EQ(sSeen.asCells[0].tLength, 4U);
    EXPECT_EQ(sSeen.asCells[1].eType, SQL_COLUMN_INTEGER);
    EXPECT_EQ(sSeen.asCells[1].n64Value, 4294967301);
    // 4294967301 - 4294967296 = 5. The 32-bit view drops the high half without any sign, so large
    // integers have to be read from n64Value.
    EXPECT_EQ(sSeen.asCells[1].uValue.n32Value, 5) << "the low 32 bits";
    // Row 2: a text leaves the blob's length; a real is NULL and keeps the integer.
    EXPECT_EQ(sSeen.asCells[2].eType, SQL_COLUMN_TEXT);
    EXPECT_EQ(sSeen.asCells[2].tLength, 4U);
    EXPECT_EQ(sSeen.asCells[3].eType, SQL_COLUMN_NULL);
    // The number is left over from the first row. A callback has to look at eType before it reads
    // a value, because fields that do not belong to the type can be stale.
    EXPECT_EQ(sSeen.asCells[3].n64Value, 4294967301);
    // Row 3.
    EXPECT_EQ(sSeen.asCells[4].eType, SQL_COLUMN_NULL);
    EXPECT_EQ(sSeen.asCells[5].eType, SQL_COLUMN_INTEGER);
    EXPECT_EQ(sSeen.asCells[5].n64Value, -1);
    // A negative number that fits 32 bits reads the same in both views.
    EXPECT_EQ(sSeen.asCells[5].uValue.n32Value, -1);
}

TEST_F(SqlTest, QueryCallbacksAndTheirResults)
{
    SQL_OBJECT hSql = hOpen(":memory:", 0);
    ASSERT_NE(hSql, nullptr);
    // The value 1 matters for the abs query further down: -9223372036854775807 - 1 is the smallest
    // 64-bit integer, whose absolute value does not fit. SQLite reports that overflow while the
    // statement runs, not when it is prepared.
    ASSERT_TRUE(SQL_bExecuteCommand(hSql, "create table r(x); insert into r values(1), (2), (3);"));
    int iCalls = 0;
    // Both callbacks count their calls through pvUser and differ only in their answer, which
    // decides whether the query goes on.
    auto bStopAtOnce = [](SQL_COLUMN_STRUCT*, uint32_t, void* pvUser) -> BOOLEAN
    {
        ++*static_cast<int*>(pvUser);
        return FALSE;
    };
    auto bCount = [](SQL_COLUMN_STRUCT*, uint32_t, void* pvUser) -> BOOLEAN
    {
        ++*static_cast<int*>(pvUser);
        return TRUE;
    };
    // Stopping early is the caller's choice and no failure: the query returns TRUE after one of
    // three rows.
    EXPECT_TRUE(SQL_bQuery(hSql, "select x from r;", bStopAtOnce, &iCalls));
    EXPECT_EQ(iCalls, 1);
    iCalls = 0;
    EXPECT_TRUE(SQL_bQuery(hSql, "select x from r;", bCount, &iCalls));
    EXPECT_EQ(iCalls, 3);
    iCalls = 0;
    // A statement without result columns still runs; the count of 4 below proves the insert
    // although the callback was not called.
    EXPECT_TRUE(SQL_bQuery(hSql, "insert into r values(4);", bCount, &iCalls));
    EXPECT_EQ(iCalls, 0) << "no result columns";
    EXPECT_EQ(sScalar(hSql, "select count(*) from r;"), "I:4");
    EXPECT_TRUE(SQL_bQuery(hSql, "select x from r where x > 100;", bCount, &iCalls));
    EXPECT_EQ(iCalls, 0);
    // The table does not exist, so the failure comes at preparation, before any row, and its code
    // stays readable in n32LastResult.
    EXPECT_FALSE(SQL_bQuery(hSql, "select nothing from nowhere;", bCount, &iCalls));
    EXPECT_EQ(hSql->n32LastResult, SQLITE_ERROR);
    EXPECT_FALSE(SQL_bQuery(hSql, nullptr, bCount, &iCalls));
    EXPECT_FALSE(SQL_bQuery(hSql, "select 1;", nullptr, &iCalls));
    EXPECT_FALSE(SQL_bQuery(nullptr, "select 1;", bCount, &iCalls));
    // SQLite compiles a text with nothing but a comment to no statement at all and reports no
    // error, and the wrapper counts this as success.
    EXPECT_TRUE(SQL_bQuery(hSql, "-- only a comment", bCount, &iCalls));
    // A runtime failure after rows: the statement fails.
    EXPECT_FALSE(
        SQL_bQuery(hSql, "select x, abs(-9223372036854775807 - x) from r order by x;", bCount, &iCalls));
    EXPECT_FALSE(SQL_bExecuteCommand(hSql, "drop table nowhere;"));
    EXPECT_FALSE(SQL_bExecuteCommand(nullptr, "select 1;"));
    EXPECT_FALSE(SQL_bExecuteCommand(hSql, nullptr));
    // A syntax error yields a null statement; the reason is found only in n32LastResult.
    EXPECT_EQ(SQL_hPrepareStatement(hSql, "select from;"), nullptr);
    EXPECT_NE(hSql->n32LastResult, SQLITE_OK);
    EXPECT_FALSE(SQL_bLastInsertRowId(hSql, nullptr));
    int32_t n32RowId = 0;
    EXPECT_FALSE(SQL_bLastInsertRowId(nullptr, &n32RowId));
}

// ---------------------------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------------------------

TEST_F(SqlTest, PreparedStatementBindsEveryTypeAndRefusesAnUnknownOneBeforeStepping)
{
    SQL_OBJECT hSql = hOpen(":memory:", 0);
    ASSERT_NE(hSql, nullptr);
    ASSERT_TRUE(SQL_bExecuteCommand(hSql, "create table p(a, b, c, d, e);"));
    sqlite3_stmt* psInsert = SQL_hPrepareStatement(hSql, "insert into p values(?, ?, ?, ?, ?);");
    ASSERT_NE(psInsert, nullptr);
    // This is -1099511627776, well outside 32 bits. A 64-bit parameter is passed by address, so
    // the variable has to live until the call that binds it.
    const int64_t n64Big = -(int64_t{1} << 40);
    char acText[] = "copied";
    const uint8_t aun8Blob[] = {9, 8, 7};
    // The order in the array decides the position: the element at index 0 fills the first question
    // mark. Clearing the array leaves tLength at 0, and only the blob sets it.
    SQL_PARAM_STRUCT asParams[5] = {};
    asParams[0].eType = SQL_PARAM_INT;
    asParams[0].uValue.n32Value = -12;
    asParams[1].eType = SQL_PARAM_INT64;
    asParams[1].uValue.pn64Value = &n64Big;
    asParams[2].eType = SQL_PARAM_TEXT;
    asParams[2].uValue.pacText = acText;
    asParams[3].eType = SQL_PARAM_BLOB;
    asParams[3].uValue.pvBlob = aun8Blob;
    asParams[3].tLength = sizeof(aun8Blob);
    asParams[4].eType = SQL_PARAM_STRING;
    asParams[4].uValue.hString = hString("from a STRING");
    ASSERT_TRUE(SQL_bExecutePreparedStatement(hSql, psInsert, nullptr, nullptr, 5, asParams));
    acText[0] = 'X'; // SQLite made its copy at the bind
    // Bindings stay for the next run.
    ASSERT_TRUE(SQL_bExecutePreparedStatement(hSql, psInsert, nullptr, nullptr, 0, nullptr));
    // hex(d) turns the blob into text, because asRows would show only its length: the bytes 9, 8,
    // 7 become "090807". Both rows are equal, so the second run kept all five bindings and the
    // change to acText did not reach them.
    EXPECT_EQ(asRows(hSql, "select a, b, c, hex(d), e from p;"),
              (ROWS{{"I:-12", "I:-1099511627776", "T:copied", "T:090807", "T:from a STRING"},
                    {"I:-12", "I:-1099511627776", "T:copied", "T:090807", "T:from a STRING"}}));
    // A type the binders do not know: FALSE, nothing inserted.
    asParams[2].eType = SQL_PARAM_NONE;
    // The unknown type sits at the third position, after two good ones. The call must still refuse
    // as a whole and not step with the parameters bound so far.
    EXPECT_FALSE(SQL_bExecutePreparedStatement(hSql, psInsert, nullptr, nullptr, 5, asParams));
    EXPECT_NE(hSql->n32LastResult, SQLITE_OK);
    asParams[2].eType = static_cast<SQL_PARAM_TYPE_ENUM>(77);
    EXPECT_FALSE(SQL_bExecutePreparedStatement(hSql, psInsert, nullptr, nullptr, 5, asParams));
    // A bind error (a position the statement does not have): FALSE, nothing inserted.
    asParams[2].eType = SQL_PARAM_TEXT;
    // The statement has five question marks, so the sixth element asks for position 6, which
    // SQLite answers with SQLITE_RANGE.
    SQL_PARAM_STRUCT asSix[6] = {asParams[0], asParams[1], asParams[2],
                                 asParams[3], asParams[4], asParams[0]};
    EXPECT_FALSE(SQL_bExecutePreparedStatement(hSql, psInsert, nullptr, nullptr, 6, asSix));
    EXPECT_EQ(hSql->n32LastResult, SQLITE_RANGE);
    // The three refused calls added nothing; the two rows are those of the successful runs.
    EXPECT_EQ(sScalar(hSql, "select count(*) from p;"), "I:2");
    // A constraint failure is the statement's failure.
    ASSERT_TRUE(SQL_bExecuteCommand(hSql, "create table u(k unique);"));
    // Each run below passes a count of 1 and so uses only asParams[0], the integer -12. The second
    // run repeats the key and breaks the unique rule.
    sqlite3_stmt* psUnique = SQL_hPrepareStatement(hSql, "insert into u values(?);");
    EXPECT_TRUE(SQL_bExecutePreparedStatement(hSql, psUnique, nullptr, nullptr, 1, asParams));
    EXPECT_FALSE(SQL_bExecutePreparedStatement(hSql, psUnique, nullptr, nullptr, 1, asParams));
    EXPECT_EQ(hSql->n32LastResult, SQLITE_CONSTRAINT);
    SQL_vFinalizeStatement(hSql, psUnique);
    // With a callback every row comes; null arguments are refused.
    sqlite3_stmt* psSelect = SQL_hPrepareStatement(hSql, "select a from p where a = ?;");
    int iRows = 0;
    // The parameter is again -12, which both stored rows hold in column a, so the callback counts
    // 2.
    EXPECT_TRUE(SQL_bExecutePreparedStatement(
        hSql, psSelect,
        [](SQL_COLUMN_STRUCT*, uint32_t, void* pvUser) -> BOOLEAN
        {
            ++*static_cast<int*>(pvUser);
            return TRUE;
        },
        &iRows, 1, asParams));
    EXPECT_EQ(iRows, 2);
    // A null array is refused as soon as the count is above 0; with a count of 0 the same null was
    // accepted earlier and meant "keep the bindings".
    EXPECT_FALSE(SQL_bExecutePreparedStatement(hSql, psSelect, nullptr, nullptr, 1, nullptr));
    EXPECT_FALSE(SQL_bExecutePreparedStatement(hSql, nullptr, nullptr, nullptr, 0, nullptr));
    EXPECT_FALSE(SQL_bExecutePreparedStatement(nullptr, psSelect, nullptr, nullptr, 0, nullptr));
    SQL_vFinalizeStatement(hSql, psSelect);
    SQL_vFinalizeStatement(hSql, psInsert);
    // Finalizing a null statement, even without a connection, has to be harmless; there is no
    // result to check.
    SQL_vFinalizeStatement(hSql, nullptr);
    SQL_vFinalizeStatement(nullptr, nullptr);
}

// The bind callback's plan: one entry per index; a type of -1 makes the callback return FALSE.
struct BIND_PLAN_STRUCT
{
    // These are plain integers and not the enum, so that a plan can also hold -1 and types the
    // binders do not know. The other two input lists are read at the same index without a check of
    // their own, so they must be at least as long as this one.
    std::vector<int> aiTypes;
    std::vector<SQL_PARAM_VALUE_UNION> auValues;
    std::vector<size_t> atLengths;
    std::vector<int> aiPresetTypes; // the type each call found preset
};

// Plays back a plan. The index counts from 0, unlike SQLite's positions, so index 0 supplies the
// first question mark. FALSE means "no more parameters" and not an error: the statement still
// runs, with the remaining positions NULL.
BOOLEAN bPlannedBind(uint32_t un32Index, SQL_PARAM_TYPE_ENUM* peType, size_t* ptLength,
                     SQL_PARAM_VALUE_UNION* puValue, void* pvUser)
{
    auto* psPlan = static_cast<BIND_PLAN_STRUCT*>(pvUser);
    // The preset is recorded before the plan is looked at, so a call that ends the binding leaves
    // an entry too.
    psPlan->aiPresetTypes.push_back(static_cast<int>(*peType));
    if (un32Index >= psPlan->aiTypes.size() || psPlan->aiTypes[un32Index] < 0)
    {
        return FALSE;
    }
    *peType = static_cast<SQL_PARAM_TYPE_ENUM>(psPlan->aiTypes[un32Index]);
    *ptLength = psPlan->atLengths[un32Index];
    *puValue = psPlan->auValues[un32Index];
    return TRUE;
}

// SQL_bExecuteBoundCommand prepares the text, asks the callback for one parameter after another
// and runs the statement once. The cases separate what leaves a position NULL from what stops the
// run.
TEST_F(SqlTest, BoundCommandBindsSkipsAndNeverRunsAfterAFailedBind)
{
    SQL_OBJECT hSql = hOpen(":memory:", 0);
    ASSERT_NE(hSql, nullptr);
    ASSERT_TRUE(SQL_bExecuteCommand(hSql, "create table b(x, y, z);"));
    const char* pacInsert = "insert into b values(?, ?, ?);";
    // Clears the whole union before setting its 32-bit member, so no other bytes are left
    // undefined.
    auto uInt = [](int32_t n32Value)
    {
        SQL_PARAM_VALUE_UNION uValue = {};
        uValue.n32Value = n32Value;
        return uValue;
    };
    SQL_PARAM_VALUE_UNION uText = {};
    uText.pacText = "t";
    // A 64-bit parameter is passed by address; a null address is how the "bind error" case makes a
    // bind fail.
    SQL_PARAM_VALUE_UNION uNullInt64 = {};
    uNullInt64.pn64Value = nullptr;
    // Holds a plan, how many parameters are asked for and what should be stored, with the three
    // cells of the row joined by "|".
    struct CASE
    {
        const char* pacLabel;
        BIND_PLAN_STRUCT sPlan;
        uint32_t un32Count;
        bool bResult;
        const char* pacRow; // the row stored, or null for none
    };
    // In the plans 0 gives an integer, 1 a 64-bit integer by address and 2 a text. Type 5 is
    // unknown here and merely leaves its position NULL, whereas SQL_bExecutePreparedStatement
    // refuses an unknown type. A count of 2 for three positions also leaves the last one NULL,
    // while a count of 4 goes past the end and fails the whole command.
    const CASE asCases[] = {
        {"all bound", {{0, 2, 0}, {uInt(1), uText, uInt(3)}, {0, 0, 0}, {}}, 3, true, "I:1|T:t|I:3"},
        {"type 5 skipped", {{0, 5, 0}, {uInt(1), uText, uInt(3)}, {0, 0, 0}, {}}, 3, true, "I:1|N|I:3"},
        {"callback ends binding", {{0, -1, 0}, {uInt(1), uText, uInt(3)}, {0, 0, 0}, {}}, 3, true, "I:1|N|N"},
        {"fewer than the positions",
         {{0, 0, 0}, {uInt(1), uInt(2), uInt(3)}, {0, 0, 0}, {}},
         2,
         true,
         "I:1|I:2|N"},
        {"bind error", {{0, 1, 0}, {uInt(1), uNullInt64, uInt(3)}, {0, 0, 0}, {}}, 3, false, nullptr},
        {"position out of range",
         {{0, 0, 0, 0}, {uInt(1), uInt(2), uInt(3), uInt(4)}, {0, 0, 0, 0}, {}},
         4,
         false,
         nullptr},
    };
    for (const CASE& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacLabel);
        // The table is emptied for every case, so any row found afterwards comes from this case.
        ASSERT_TRUE(SQL_bExecuteCommand(hSql, "delete from b;"));
        // The callback appends to the plan, so it gets a copy of the constant entry.
        BIND_PLAN_STRUCT sPlan = sCase.sPlan;
        EXPECT_EQ(SQL_bExecuteBoundCommand(hSql, pacInsert, sCase.un32Count, bPlannedBind, &sPlan),
                  sCase.bResult);
        // At least one entry proves that the callback was called at all, and it makes the access
        // to index 0 below valid.
        ASSERT_FALSE(sPlan.aiPresetTypes.empty());
        EXPECT_EQ(sPlan.aiPresetTypes[0], SQL_PARAM_NONE);
        ROWS asStored = asRows(hSql, "select x, y, z from b;");
        if (sCase.pacRow == nullptr)
        {
            EXPECT_TRUE(asStored.empty()) << "a failed bind must not run the statement";
        }
        else
        {
            // Exactly one row is required before its cells are read by index.
            ASSERT_EQ(asStored.size(), 1U);
            EXPECT_EQ(asStored[0][0] + "|" + asStored[0][1] + "|" + asStored[0][2], sCase.pacRow);
        }
    }
    BIND_PLAN_STRUCT sPlan;
    // A count of 0 is refused here, unlike in SQL_bExecutePreparedStatement, where it reruns the
    // statement with its earlier bindings.
    EXPECT_FALSE(SQL_bExecuteBoundCommand(hSql, pacInsert, 0, bPlannedBind, &sPlan));
    EXPECT_FALSE(SQL_bExecuteBoundCommand(hSql, pacInsert, 1, nullptr, &sPlan));
    EXPECT_FALSE(SQL_bExecuteBoundCommand(hSql, nullptr, 1, bPlannedBind, &sPlan));
    EXPECT_FALSE(SQL_bExecuteBoundCommand(nullptr, pacInsert, 1, bPlannedBind, &sPlan));
    EXPECT_FALSE(SQL_bExecuteBoundCommand(hSql, "insert into nowhere values(?);", 1, bPlannedBind, &sPlan));
}

TEST_F(SqlTest, StringParametersGrowTheScratchBufferAndANullOneIsEmptyText)
{
    SQL_OBJECT hSql = hOpen(":memory:", 0);
    ASSERT_NE(hSql, nullptr);
    // The sizes in the table below are built on this start value, with 20 expected after the first
    // text; another initial size means that the table has to change.
    EXPECT_EQ(hSql->un32BufferSize, SQL_SCRATCH_INITIAL_SIZE);
    ASSERT_TRUE(SQL_bExecuteCommand(hSql, "create table s(n integer primary key, v);"));
    sqlite3_stmt* psInsert = SQL_hPrepareStatement(hSql, "insert into s(v) values(?);");
    ASSERT_NE(psInsert, nullptr);
    struct CASE
    {
        size_t tLength; // of the text; SIZE_MAX: a null STRING
        uint32_t un32BufferAfter;
    };
    // The terminator counts: 19 characters need 20 bytes and still fit, 20 characters need 21 and
    // take the buffer to 40. The shorter text after that leaves it at 40, so it does not shrink,
    // and 1000 characters take it to 1020. The order of the rows matters, since each one starts
    // from the size the previous one left.
    const CASE asCases[] = {{5, 20}, {19, 20}, {20, 40}, {10, 40}, {1000, 1020}, {SIZE_MAX, 1020}, {0, 1020}};
    std::vector<std::string> asExpected;
    for (const CASE& sCase : asCases)
    {
        SCOPED_TRACE(sCase.tLength);
        // Stays empty for the null STRING, so that row is expected as "T:", an empty text, and not
        // as "N".
        std::string sText;
        SQL_PARAM_STRUCT sParam = {};
        sParam.eType = SQL_PARAM_STRING;
        if (sCase.tLength == SIZE_MAX)
        {
            sParam.uValue.hString = nullptr;
        }
        else
        {
            for (size_t tIndex = 0; tIndex < sCase.tLength; ++tIndex)
            {
                // The letters run from a to z and start over at index 26. A cut text, or a short
                // one with the rest of a longer one behind it, would differ from the expected
                // string.
                sText += static_cast<char>('a' + tIndex % 26);
            }
            sParam.uValue.hString = hString(sText);
        }
        ASSERT_TRUE(SQL_bExecutePreparedStatement(hSql, psInsert, nullptr, nullptr, 1, &sParam));
        EXPECT_EQ(hSql->un32BufferSize, sCase.un32BufferAfter);
        asExpected.push_back("T:" + sText);
    }
    SQL_vFinalizeStatement(hSql, psInsert);
    // The key n is given out in the order of the inserts, so sorting by it lines the rows up with
    // asExpected.
    ROWS asStored = asRows(hSql, "select v from s order by n;");
    ASSERT_EQ(asStored.size(), asExpected.size());
    for (size_t tIndex = 0; tIndex < asExpected.size(); ++tIndex)
    {
        EXPECT_EQ(asStored[tIndex][0], asExpected[tIndex]) << tIndex;
    }
    // The null STRING is the sixth case and so has n = 6. typeof tells an empty text from a NULL
    // on SQLite's side, without relying on the wrapper's cell types.
    EXPECT_EQ(sScalar(hSql, "select typeof(v) from s where n = 6;"), "T:text") << "a null STRING is no NULL";
}

TEST_F(SqlTest, HostileTextsAreStoredAndReadBackUnchanged)
{
    const std::string sFile = sPath("hostile.db");
    SQL_OBJECT hSql = hOpen(sFile, SQL_OPEN_CREATE);
    ASSERT_NE(hSql, nullptr);
    // This table is the one entry that sqlite_master may hold at the end; the integer primary key
    // adds no index of its own.
    ASSERT_TRUE(SQL_bExecuteCommand(hSql, "create table h(n integer primary key, v text);"));
    // The texts contain quotes, statement ends, comment marks, format specifiers and control
    // characters. As bound values they are not parsed as SQL, so each must come back character for
    // character.
    const std::vector<std::string> asHostile = {
        "Robert'); DROP TABLE h;--",
        "'; delete from h; select '",
        "\"; attach database '/tmp/x' as y; --",
        "a''b'''c",
        "1; update h set v = 'pwned'",
        "select * from sqlite_master; pragma writable_schema = 1;",
        "%Q %s %w %z",
        "line\nbreak\tand \\ backslash",
        "UNION SELECT name FROM sqlite_master --",
    };
    // Through all three binding roads.
    sqlite3_stmt* psInsert = SQL_hPrepareStatement(hSql, "insert into h(v) values(?);");
    ASSERT_NE(psInsert, nullptr);
    for (const std::string& sText : asHostile)
    {
        // Each text is inserted three times in a row: as plain text, as a STRING, and through the
        // bind callback. The comparison below depends on this grouping.
        SQL_PARAM_STRUCT sParam = {};
        sParam.eType = SQL_PARAM_TEXT;
        sParam.uValue.pacText = sText.c_str();
        ASSERT_TRUE(SQL_bExecutePreparedStatement(hSql, psInsert, nullptr, nullptr, 1, &sParam));
        sParam.eType = SQL_PARAM_STRING;
        sParam.uValue.hString = hString(sText);
        ASSERT_TRUE(SQL_bExecutePreparedStatement(hSql, psInsert, nullptr, nullptr, 1, &sParam));
        BIND_PLAN_STRUCT sPlan;
        SQL_PARAM_VALUE_UNION uValue = {};
        uValue.hString = hString(sText);
        sPlan.aiTypes = {SQL_PARAM_STRING};
        sPlan.auValues = {uValue};
        sPlan.atLengths = {0};
        ASSERT_TRUE(SQL_bExecuteBoundCommand(hSql, "insert into h(v) values(?);", 1, bPlannedBind, &sPlan));
    }
    SQL_vFinalizeStatement(hSql, psInsert);
    // Closing and reopening makes the texts come back from the file and not from the first
    // connection's cache.
    vClose(hSql);

    hSql = hOpen(sFile, SQL_OPEN_READ_ONLY);
    ASSERT_NE(hSql, nullptr);
    const ROWS asStored = asRows(hSql, "select v from h order by n;");
    // Nine texts by three ways give 27 rows. Dividing the row index by 3 finds the source: rows 0
    // to 2 belong to the first text, row 26 to the last.
    ASSERT_EQ(asStored.size(), asHostile.size() * 3);
    for (size_t tIndex = 0; tIndex < asStored.size(); ++tIndex)
    {
        EXPECT_EQ(asStored[tIndex][0], "T:" + asHostile[tIndex / 3]) << tIndex;
    }
    EXPECT_EQ(sScalar(hSql, "select count(*) from sqlite_master;"), "I:1") << "nothing else was created";
    EXPECT_EQ(sScalar(hSql, "select count(*) from pragma_database_list where name not in ('main', 'temp');"),
              "I:0")
        << "nothing was attached";
}

// ---------------------------------------------------------------------------------------------
// Transactions
// ---------------------------------------------------------------------------------------------

TEST_F(SqlTest, TransactionsUseStatementsPreparedOnce)
{
    SQL_OBJECT hSql = hOpen(sPath("tx.db"), SQL_OPEN_CREATE);
    ASSERT_NE(hSql, nullptr);
    // The end statement is not there until the first start has prepared it, so ending before that
    // fails.
    EXPECT_FALSE(SQL_bEndTransaction(hSql)) << "no transaction statement yet";
    EXPECT_FALSE(SQL_bStartTransaction(nullptr));
    EXPECT_FALSE(SQL_bEndTransaction(nullptr));
    ASSERT_TRUE(SQL_bExecuteCommand(hSql, "create table t(x);"));
    ASSERT_TRUE(SQL_bStartTransaction(hSql));
    // The pointers are kept to show at the end that later transactions use the same two
    // statements.
    sqlite3_stmt* psBegin = hSql->psBeginStatement;
    sqlite3_stmt* psEnd = hSql->psEndStatement;
    ASSERT_NE(psBegin, nullptr);
    ASSERT_NE(psEnd, nullptr);
    // SQLite switches autocommit off inside a transaction, so 0 means that one is open. This asks
    // SQLite itself and not the wrapper.
    EXPECT_EQ(sqlite3_get_autocommit(hSql->psDb), 0) << "inside a transaction";
    // The refused second start leaves the first transaction open; the insert and the end below
    // still succeed in it.
    EXPECT_FALSE(SQL_bStartTransaction(hSql)) << "no nesting";
    ASSERT_TRUE(SQL_bExecuteCommand(hSql, "insert into t values(1);"));
    ASSERT_TRUE(SQL_bEndTransaction(hSql));
    EXPECT_NE(sqlite3_get_autocommit(hSql->psDb), 0);
    EXPECT_FALSE(SQL_bEndTransaction(hSql)) << "nothing to end";
    // The rounds follow a refused start and a refused end, so they also show that a failed run
    // does not spoil the kept statements.
    for (int iRound = 0; iRound < 3; ++iRound)
    {
        ASSERT_TRUE(SQL_bStartTransaction(hSql));
        ASSERT_TRUE(SQL_bExecuteCommand(hSql, "insert into t values(2);"));
        ASSERT_TRUE(SQL_bEndTransaction(hSql));
    }
    EXPECT_EQ(hSql->psBeginStatement, psBegin);
    EXPECT_EQ(hSql->psEndStatement, psEnd);
    // One row from the first transaction and one from each of the three rounds make 4.
    EXPECT_EQ(sScalar(hSql, "select count(*) from t;"), "I:4");
}

// ---------------------------------------------------------------------------------------------
// Attach, detach, copy
// ---------------------------------------------------------------------------------------------

TEST_F(SqlTest, AttachChecksAliasAndPathAndQuotesBoth)
{
    // The apostrophe in this name tests the quoting of the path. vMakeWithTool puts names in
    // single quotes for the shell and could not create it, so the file is made as "plain.db" and
    // then renamed.
    const std::string sOther = sPath("it's other.db");
    vMakeWithTool(sPath("plain.db"), "create table o(v); insert into o values('other');");
    ASSERT_EQ(rename(sPath("plain.db").c_str(), sOther.c_str()), 0);
    const std::string sNotDb = sPath("notdb.db");
    vWrite(sNotDb, std::string(2048, 'z'));
    SQL_OBJECT hSql = hOpen(":memory:", 0);
    ASSERT_NE(hSql, nullptr);
    // The return value and the code are expected separately: a refused alias or an overlong path
    // gives FALSE while the code reads SQL_RESULT_OK. Whether the attach worked is told by the
    // return value alone.
    struct CASE
    {
        const char* pacLabel;
        std::string sPath;
        const char* pacAlias;
        bool bResult;
        SQL_RESULT_ENUM eResult;
    };
    // An alias may have 20 characters but not 21, and the path of 256 characters is refused before
    // any file is looked for. The order counts: "other" has to be attached before the row that
    // uses the same alias again. The alias "select" works only because the wrapper quotes it.
    const CASE asCases[] = {
        {"21-character alias", sOther, "a23456789012345678901", false, SQL_RESULT_OK},
        {"alias with a statement", sOther, "x; drop table o", false, SQL_RESULT_OK},
        {"alias with a quote", sOther, "x\"y", false, SQL_RESULT_OK},
        {"alias starting with a digit", sOther, "1abc", false, SQL_RESULT_OK},
        {"empty alias", sOther, "", false, SQL_RESULT_OK},
        {"null alias", sOther, nullptr, false, SQL_RESULT_OK},
        {"path too long", "/" + std::string(255, 'p'), "ok", false, SQL_RESULT_OK},
        {"missing file", sPath("missing.db"), "m", false, SQL_RESULT_NO_FILE},
        {"not a database", sNotDb, "nd", false, SQL_RESULT_OPEN_FAILED},
        {"quoted path", sOther, "other", true, SQL_RESULT_OK},
        {"20-character alias", sOther, "a2345678901234567890", true, SQL_RESULT_OK},
        {"same alias again", sOther, "other", false, SQL_RESULT_OPEN_FAILED},
        {"keyword alias", sOther, "select", true, SQL_RESULT_OK},
    };
    for (const CASE& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacLabel);
        // The preset matches no expected code, so the rows that want SQL_RESULT_OK with FALSE also
        // prove that the code was written.
        SQL_RESULT_ENUM eResult = static_cast<SQL_RESULT_ENUM>(99);
        EXPECT_EQ(SQL_bAttach(hSql, sCase.sPath.c_str(), sCase.pacAlias, &eResult), sCase.bResult);
        EXPECT_EQ(eResult, sCase.eResult);
    }
    EXPECT_EQ(sScalar(hSql, "select v from other.o;"), "T:other");
    EXPECT_EQ(sScalar(hSql, "select v from \"select\".o;"), "T:other");
    // The four are main, other, a2345678901234567890 and select; temp is left out because it need
    // not be listed.
    EXPECT_EQ(sScalar(hSql, "select count(*) from pragma_database_list where name != 'temp';"), "I:4");
    // The text after the semicolon must not run as a statement: the call ends with SQLITE_ERROR
    // and "other" is still among the four databases.
    SQL_vDetach(hSql, "x; detach other");
    EXPECT_EQ(hSql->n32LastResult, SQLITE_ERROR);
    EXPECT_EQ(sScalar(hSql, "select count(*) from pragma_database_list where name != 'temp';"), "I:4");
    SQL_vDetach(hSql, "a2345678901234567890");
    EXPECT_EQ(hSql->n32LastResult, SQLITE_OK);
    SQL_vDetach(hSql, "select");
    EXPECT_EQ(hSql->n32LastResult, SQLITE_OK);
    // SQL_vDetach returns nothing, so n32LastResult is the only place where a failed detach can be
    // seen.
    SQL_vDetach(hSql, "nothere");
    EXPECT_EQ(hSql->n32LastResult, SQLITE_ERROR);
    EXPECT_EQ(asRows(hSql, "select name from pragma_database_list where name != 'temp' order by seq;"),
              (ROWS{{"T:main"}, {"T:other"}}));
    SQL_vDetach(nullptr, "other");
    EXPECT_FALSE(SQL_bAttach(nullptr, sOther.c_str(), "n", nullptr));
    EXPECT_FALSE(SQL_bAttach(hSql, nullptr, "n", nullptr));
}

TEST_F(SqlTest, CopyDatabaseTransfersPageSizeAndContent)
{
    const std::string sSource = sPath("source.db");
    // 8192 is not SQLite's usual page size, so finding it in the target shows that it came from
    // the source. The content is random and cannot be written down in the test, so it is compared
    // with the source instead.
    vMakeWithTool(sSource, "pragma page_size=8192; create table c(v); "
                           "with recursive n(i) as (select 1 union all select i+1 from n where i<300) "
                           "insert into c select hex(randomblob(50)) from n;");
    // The source is only read, so a read-only connection is enough for the copy.
    SQL_OBJECT hSource = hOpen(sSource, SQL_OPEN_READ_ONLY | SQL_OPEN_NO_INTEGRITY_CHECK);
    ASSERT_NE(hSource, nullptr);
    const std::string sTarget = sPath("target.db");
    SQL_OBJECT hTarget = hOpen(sTarget, SQL_OPEN_CREATE | SQL_OPEN_NO_INTEGRITY_CHECK);
    ASSERT_NE(hTarget, nullptr);
    ASSERT_TRUE(SQL_bCopyDatabase(hTarget, hSource));
    EXPECT_EQ(sScalar(hTarget, "pragma page_size;"), "I:8192");
    EXPECT_EQ(sScalar(hTarget, "select count(*) from c;"), "I:300");
    // Joins all 300 values into one text on each side, so a single changed, missing or moved value
    // makes them differ.
    EXPECT_EQ(sScalar(hTarget, "select group_concat(v) from c;"),
              sScalar(hSource, "select group_concat(v) from c;"));
    // The target is closed before the tool opens the file, so the tool checks the finished copy.
    vClose(hTarget);
    EXPECT_EQ(sTool(sTarget, "pragma integrity_check;"), "ok\n");
    EXPECT_FALSE(SQL_bCopyDatabase(nullptr, hSource));
    EXPECT_FALSE(SQL_bCopyDatabase(hSource, nullptr));
    // Copying onto itself cannot start.
    EXPECT_FALSE(SQL_bCopyDatabase(hSource, hSource));
}

TEST_F(SqlTest, LastInsertRowIdKeepsTheLow32Bits)
{
    // Rowids have 64 bits, but the wrapper hands out 32. 4294967301 is 2^32 + 5 and comes out as
    // 5; 4294967295 has all low 32 bits set and comes out as -1. A table with such large keys
    // cannot rely on this value.
    SQL_OBJECT hSql = hOpen(":memory:", 0);
    ASSERT_NE(hSql, nullptr);
    ASSERT_TRUE(SQL_bExecuteCommand(hSql, "create table r(id integer primary key);"
                                          "insert into r values(4294967301);"));
    int32_t n32RowId = 0;
    ASSERT_TRUE(SQL_bLastInsertRowId(hSql, &n32RowId));
    EXPECT_EQ(n32RowId, 5);
    ASSERT_TRUE(SQL_bExecuteCommand(hSql, "insert into r values(4294967295);"));
    ASSERT_TRUE(SQL_bLastInsertRowId(hSql, &n32RowId));
    EXPECT_EQ(n32RowId, -1);
}

// ---------------------------------------------------------------------------------------------
// R-tree and temporary files
// ---------------------------------------------------------------------------------------------

TEST_F(SqlTest, RtreeTableIsCreatedAndQueried)
{
    const std::string sFile = sPath("rtree.db");
    SQL_OBJECT hSql = hOpen(sFile, SQL_OPEN_CREATE);
    ASSERT_NE(hSql, nullptr);
    // This works only if the SQLite in use contains the R-tree module; otherwise the creation
    // fails here.
    ASSERT_TRUE(SQL_bExecuteCommand(
        hSql, "create virtual table places using rtree(id, minLat, maxLat, minLon, maxLon);"));
    ASSERT_TRUE(SQL_bStartTransaction(hSql));
    sqlite3_stmt* psInsert = SQL_hPrepareStatement(hSql, "insert into places values(?, ?, ?, ?, ?);");
    ASSERT_NE(psInsert, nullptr);
    for (int32_t n32Id = 0; n32Id < 100; ++n32Id)
    {
        // A 10 x 10 grid of unit squares.
        const int32_t n32Lat = n32Id / 10;
        // With the row above, the id is latitude * 10 + longitude: id 27 covers latitude 2 to 3
        // and longitude 7 to 8.
        const int32_t n32Lon = n32Id % 10;
        SQL_PARAM_STRUCT asParams[5] = {};
        // The order follows the columns of the table, each minimum before its maximum; an R-tree
        // refuses a box whose minimum is larger.
        const int32_t an32Values[5] = {n32Id, n32Lat, n32Lat + 1, n32Lon, n32Lon + 1};
        for (size_t tIndex = 0; tIndex < 5; ++tIndex)
        {
            asParams[tIndex].eType = SQL_PARAM_INT;
            asParams[tIndex].uValue.n32Value = an32Values[tIndex];
        }
        ASSERT_TRUE(SQL_bExecutePreparedStatement(hSql, psInsert, nullptr, nullptr, 5, asParams));
    }
    SQL_vFinalizeStatement(hSql, psInsert);
    ASSERT_TRUE(SQL_bEndTransaction(hSql));
    vClose(hSql);
    hSql = hOpen(sFile, SQL_OPEN_READ_ONLY);
    ASSERT_NE(hSql, nullptr);
    // Latitudes from 2 to 4 leave the squares starting at 2 and 3, and longitudes from 7 to 9
    // those starting at 7 and 8, which gives 27, 28, 37 and 38.
    EXPECT_EQ(asRows(hSql, "select id from places where minLat >= 2 and maxLat <= 4 and minLon >= 7 "
                           "and maxLon <= 9 order by id;"),
              (ROWS{{"I:27"}, {"I:28"}, {"I:37"}, {"I:38"}}));
    // Only the squares starting at latitude 0 end at 1 or below, which are the ten ids 0 to 9.
    EXPECT_EQ(sScalar(hSql, "select count(*) from places where maxLat <= 1;"), "I:10");
}

TEST_F(SqlTest, TemporaryFilesLandInTheTemporaryPathAndGo)
{
    SQL_OBJECT hSql = hOpen(sPath("temp.db"), SQL_OPEN_CREATE);
    ASSERT_NE(hSql, nullptr);
    // The temporary table lives in a database of its own that ends with the connection; "kept"
    // copies its rows into the real file so that they can be checked after the close.
    ASSERT_TRUE(SQL_bExecuteCommand(hSql, "create temp table scratch(v);"
                                          "insert into scratch values(1), (2);"
                                          "create table kept as select * from scratch;"));
    EXPECT_EQ(sScalar(hSql, "select count(*) from scratch;"), "I:2");
    vClose(hSql);
    // Only the database is left.
    EXPECT_EQ(sTool(sPath("temp.db"), "select count(*) from kept;"), "2\n");
    // -A also lists hidden files but leaves out "." and "..", so any leftover in the directory
    // would appear.
    const std::string sCommand = "ls -A '" + m_sDir + "'";
    FILE* psPipe = popen(sCommand.c_str(), "r");
    ASSERT_NE(psPipe, nullptr);
    char acLine[256] = {};
    std::string sListing;
    while (fgets(acLine, sizeof(acLine), psPipe) != nullptr)
    {
        sListing += acLine;
    }
    pclose(psPipe);
    // fgets keeps the line ends, so one remaining file reads as its name and a newline. A journal
    // or temporary file left behind would add a line.
    EXPECT_EQ(sListing, "temp.db\n");
}

TEST_F(SqlTest, InterfaceTableHoldsTheOperationsInSlotOrder)
{
    // Each member is compared with the function of the same name, so two swapped entries in the
    // table show up even where their types are alike.
    EXPECT_EQ(SQL.hOpen, &SQL_hOpen);
    EXPECT_EQ(SQL.vClose, &SQL_vClose);
    EXPECT_EQ(SQL.bCopyDatabase, &SQL_bCopyDatabase);
    EXPECT_EQ(SQL.bAttach, &SQL_bAttach);
    EXPECT_EQ(SQL.vDetach, &SQL_vDetach);
    EXPECT_EQ(SQL.bExecuteCommand, &SQL_bExecuteCommand);
    EXPECT_EQ(SQL.bExecuteBoundCommand, &SQL_bExecuteBoundCommand);
    EXPECT_EQ(SQL.bStartTransaction, &SQL_bStartTransaction);
    EXPECT_EQ(SQL.bEndTransaction, &SQL_bEndTransaction);
    EXPECT_EQ(SQL.bQuery, &SQL_bQuery);
    EXPECT_EQ(SQL.hPrepareStatement, &SQL_hPrepareStatement);
    EXPECT_EQ(SQL.vFinalizeStatement, &SQL_vFinalizeStatement);
    EXPECT_EQ(SQL.bExecutePreparedStatement, &SQL_bExecutePreparedStatement);
    EXPECT_EQ(SQL.bLastInsertRowId, &SQL_bLastInsertRowId);
    // The fourteen comparisons above cover the whole table. An operation added or removed changes
    // the size and stops the build here until this test is brought up to date.
    static_assert(sizeof(SQL_INTERFACE_STRUCT) == 14 * sizeof(void*));
}

} // namespace
