// Crash safety through the adapter: a child process writing a transaction is killed at every
// point of its commit, some kills in the middle of a write, and the database it leaves must pass
// the integrity check and hold all of the transaction or none of it.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "data/sql.h"
#include "osal/os/posix/port/os_syscalls.h"
#include "osal/osal.h"

namespace
{

// ---------------------------------------------------------------------------------------------
// The child's writes: the Nth one is cut in half and the process dies
// ---------------------------------------------------------------------------------------------

std::atomic<uint32_t> gun32WritesLeft{0}; // writes still allowed in the child
std::atomic<uint32_t> gun32Writes{0};     // writes seen in the child
std::atomic<uint32_t> gun32Syncs{0};      // fsyncs seen (a kill may also fall right after one)
std::atomic<uint32_t> gun32KillAtSync{0}; // 0: never; else die after this many fsyncs

size_t tDyingFwrite(const void* pvData, size_t tSize, size_t tCount, FILE* psStream)
{
    gun32Writes.fetch_add(1);
    if (gun32WritesLeft.fetch_sub(1) == 1)
    {
        // Half of this write reaches the file, then power is gone.
        const size_t tBytes = tSize * tCount;
        fwrite(pvData, 1, tBytes / 2, psStream);
        fflush(psStream);
        kill(getpid(), SIGKILL);
    }
    return fwrite(pvData, tSize, tCount, psStream);
}

int iDyingFsync(int iFd)
{
    const int iResult = fsync(iFd);
    if (gun32Syncs.fetch_add(1) + 1 == gun32KillAtSync.load())
    {
        kill(getpid(), SIGKILL);
    }
    return iResult;
}

constexpr int kiRowsBefore = 100; // rows committed before the children run
constexpr int kiRowsAdded = 300;  // rows of the child's transaction
constexpr int kiRowsUpdated = 40; // old rows the transaction also rewrites

// The child: one transaction that adds rows and rewrites old ones, then a clean end.
[[noreturn]] void vChild(const std::string& sFile)
{
    SQL_OBJECT hSql = SQL_hOpen(sFile.c_str(), SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
    if (hSql == nullptr || !SQL_bStartTransaction(hSql))
    {
        _exit(2);
    }
    sqlite3_stmt* psInsert = SQL_hPrepareStatement(hSql, "insert into t(v, w) values(?, ?);");
    for (int iRow = 0; iRow < kiRowsAdded && psInsert != nullptr; ++iRow)
    {
        SQL_PARAM_STRUCT asParams[2] = {};
        asParams[0].eType = SQL_PARAM_INT;
        asParams[0].uValue.n32Value = 1;
        asParams[1].eType = SQL_PARAM_TEXT;
        asParams[1].uValue.pacText = "a row of the transaction that makes the database grow by several pages";
        if (!SQL_bExecutePreparedStatement(hSql, psInsert, nullptr, nullptr, 2, asParams))
        {
            _exit(3);
        }
    }
    SQL_vFinalizeStatement(hSql, psInsert);
    char acUpdate[96];
    snprintf(acUpdate, sizeof(acUpdate), "update t set v = v + 1000 where id <= %d;", kiRowsUpdated);
    if (!SQL_bExecuteCommand(hSql, acUpdate) || !SQL_bEndTransaction(hSql))
    {
        _exit(4);
    }
    SQL_vClose(hSql);
    _exit(0);
}

// How the child ended: "done", "killed" or another status.
std::string sRunChild(const std::string& sFile, uint32_t un32KillAtWrite, uint32_t un32KillAtSync)
{
    const pid_t tChild = fork();
    if (tChild == 0)
    {
        gun32WritesLeft.store(un32KillAtWrite == 0 ? UINT32_MAX : un32KillAtWrite);
        gun32KillAtSync.store(un32KillAtSync);
        OS_gsSyscalls.fwrite.store(tDyingFwrite);
        OS_gsSyscalls.fsync.store(iDyingFsync);
        vChild(sFile);
    }
    int iStatus = 0;
    if (tChild < 0 || waitpid(tChild, &iStatus, 0) != tChild)
    {
        return "fork failed";
    }
    if (WIFSIGNALED(iStatus) && WTERMSIG(iStatus) == SIGKILL)
    {
        return "killed";
    }
    if (WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0)
    {
        return "done";
    }
    return "status " + std::to_string(iStatus);
}

// What the database holds: its row count and the sum of v, or a failure text.
struct STATE_STRUCT
{
    std::string sError; // empty when the database opened and passed its integrity check
    int64_t n64Rows;
    int64_t n64Sum;
};

STATE_STRUCT sState(const std::string& sFile)
{
    STATE_STRUCT sResult = {"", -1, -1};
    SQL_RESULT_ENUM eResult = SQL_RESULT_ERROR;
    // The open runs the integrity check (after rolling back a hot journal).
    SQL_OBJECT hSql = SQL_hOpen(sFile.c_str(), 0, &eResult);
    if (hSql == nullptr)
    {
        sResult.sError = "open failed with code " + std::to_string(eResult);
        return sResult;
    }
    if (!SQL_bQuery(
            hSql, "select count(*), sum(v) from t;",
            [](SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvUser) -> BOOLEAN
            {
                auto* psState = static_cast<STATE_STRUCT*>(pvUser);
                if (un32Columns == 2)
                {
                    psState->n64Rows = psColumns[0].n64Value;
                    psState->n64Sum = psColumns[1].n64Value;
                }
                return TRUE;
            },
            &sResult))
    {
        sResult.sError = "query failed";
    }
    SQL_vClose(hSql);
    return sResult;
}

class SqlCrashTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char acDir[] = "/tmp/sql-crash-XXXXXX";
        ASSERT_NE(mkdtemp(acDir), nullptr);
        m_sDir = acDir;
        ASSERT_TRUE(OSAL_bFileSystemSetTempPath(m_sDir.c_str()));
        m_sFile = m_sDir + "/crash.db";
        SQL_OBJECT hSql = SQL_hOpen(m_sFile.c_str(), SQL_OPEN_CREATE, nullptr);
        ASSERT_NE(hSql, nullptr);
        char acFill[200];
        snprintf(acFill, sizeof(acFill),
                 "create table t(id integer primary key, v integer, w text);"
                 "with recursive n(i) as (select 1 union all select i+1 from n where i<%d) "
                 "insert into t(v, w) select 1, printf('%%0100d', i) from n;",
                 kiRowsBefore);
        ASSERT_TRUE(SQL_bExecuteCommand(hSql, acFill));
        SQL_vClose(hSql);
    }
    void TearDown() override
    {
        OSAL_bFileSystemSetTempPath(nullptr);
        const std::string sCommand = "rm -rf '" + m_sDir + "'";
        EXPECT_EQ(system(sCommand.c_str()), 0);
    }

    // Checks the database after a child ended: whole, and the transaction all or none.
    void vCheck(const std::string& sHow, const std::string& sLabel)
    {
        const STATE_STRUCT sAfter = sState(m_sFile);
        ASSERT_EQ(sAfter.sError, "") << sLabel;
        const int64_t n64NoneRows = kiRowsBefore;
        const int64_t n64NoneSum = kiRowsBefore;
        const int64_t n64AllRows = kiRowsBefore + kiRowsAdded;
        const int64_t n64AllSum = kiRowsBefore + kiRowsAdded + int64_t{1000} * kiRowsUpdated;
        const bool bNone = sAfter.n64Rows == n64NoneRows && sAfter.n64Sum == n64NoneSum;
        const bool bAll = sAfter.n64Rows == n64AllRows && sAfter.n64Sum == n64AllSum;
        EXPECT_TRUE(bNone || bAll) << sLabel << ": " << sAfter.n64Rows << " rows, sum " << sAfter.n64Sum;
        if (sHow == "done")
        {
            EXPECT_TRUE(bAll) << sLabel << ": a finished transaction must be there";
        }
        if (bAll)
        {
            // Put the starting state back for the next child.
            SQL_OBJECT hSql = SQL_hOpen(m_sFile.c_str(), SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
            ASSERT_NE(hSql, nullptr);
            char acReset[128];
            snprintf(acReset, sizeof(acReset), "delete from t where id > %d; update t set v = 1;",
                     kiRowsBefore);
            ASSERT_TRUE(SQL_bExecuteCommand(hSql, acReset));
            SQL_vClose(hSql);
        }
    }

    std::string m_sDir;  // removed after each test
    std::string m_sFile; // the database
};

// ---------------------------------------------------------------------------------------------
// Tests
// ---------------------------------------------------------------------------------------------

TEST_F(SqlCrashTest, KilledInTheMiddleOfAnyWriteLeavesAllOrNothing)
{
    int iKilled = 0;
    bool bFinished = false;
    for (uint32_t un32Write = 1; un32Write < 2000 && !bFinished; ++un32Write)
    {
        const std::string sHow = sRunChild(m_sFile, un32Write, 0);
        ASSERT_TRUE(sHow == "killed" || sHow == "done") << "write " << un32Write << ": " << sHow;
        iKilled += sHow == "killed" ? 1 : 0;
        bFinished = sHow == "done";
        vCheck(sHow, "killed at write " + std::to_string(un32Write));
        if (HasFatalFailure())
        {
            return;
        }
    }
    EXPECT_TRUE(bFinished) << "the child never got through its commit";
    EXPECT_GT(iKilled, 10) << "the commit should take many writes";
}

TEST_F(SqlCrashTest, KilledRightAfterAnySyncLeavesAllOrNothing)
{
    bool bFinished = false;
    int iKilled = 0;
    for (uint32_t un32Sync = 1; un32Sync < 50 && !bFinished; ++un32Sync)
    {
        const std::string sHow = sRunChild(m_sFile, 0, un32Sync);
        ASSERT_TRUE(sHow == "killed" || sHow == "done") << "sync " << un32Sync << ": " << sHow;
        iKilled += sHow == "killed" ? 1 : 0;
        bFinished = sHow == "done";
        vCheck(sHow, "killed after sync " + std::to_string(un32Sync));
        if (HasFatalFailure())
        {
            return;
        }
    }
    EXPECT_TRUE(bFinished);
    EXPECT_GE(iKilled, 2) << "a commit syncs the journal and the database";
}

} // namespace
