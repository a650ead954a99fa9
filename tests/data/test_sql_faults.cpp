// I/O failures under the SQL wrapper, injected through the port's fault seam: a failed write,
// flush or sync during a commit is reported as an I/O error and the database is whole, with the
// transaction all there or not at all, after a reopen; a failed or short read fails the query
// and leaves nothing behind.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "data/sql.h"
#include "osal/os/posix/port/os_syscalls.h"
#include "osal/osal.h"

namespace
{

// ---------------------------------------------------------------------------------------------
// Fixture: a database of 100 committed rows in a private directory
// ---------------------------------------------------------------------------------------------

constexpr int64_t kn64RowsBefore = 100; // committed by the fixture
constexpr int kiRowsAdded = 300;        // added by the failing transaction

class SqlFaultTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char acDir[] = "/tmp/sql-faults-XXXXXX";
        ASSERT_NE(mkdtemp(acDir), nullptr);
        m_sDir = acDir;
        ASSERT_TRUE(OSAL_bFileSystemSetTempPath(m_sDir.c_str()));
        m_sFile = m_sDir + "/faults.db";
        SQL_OBJECT hSql = SQL_hOpen(m_sFile.c_str(), SQL_OPEN_CREATE, nullptr);
        ASSERT_NE(hSql, nullptr);
        ASSERT_TRUE(SQL_bExecuteCommand(hSql,
                                        "create table t(id integer primary key, w text);"
                                        "with recursive n(i) as (select 1 union all select i+1 from n "
                                        "where i<100) insert into t(w) select printf('%0200d', i) from n;"));
        SQL_vClose(hSql);
    }
    void TearDown() override
    {
        OSAL_bFileSystemSetTempPath(nullptr);
        const std::string sCommand = "rm -rf '" + m_sDir + "'";
        EXPECT_EQ(system(sCommand.c_str()), 0);
    }

    // Opens the database (integrity check included); null when it does not open cleanly.
    SQL_OBJECT hOpenChecked(SQL_RESULT_ENUM* peResult = nullptr) const
    {
        return SQL_hOpen(m_sFile.c_str(), 0, peResult);
    }
    // The row count, or -1 when the query fails.
    static int64_t n64Rows(SQL_OBJECT hSql)
    {
        int64_t n64Count = -1;
        const BOOLEAN bOk = SQL_bQuery(
            hSql, "select count(*) from t;",
            [](SQL_COLUMN_STRUCT* psColumns, uint32_t, void* pvUser) -> BOOLEAN
            {
                *static_cast<int64_t*>(pvUser) = psColumns[0].n64Value;
                return TRUE;
            },
            &n64Count);
        return bOk ? n64Count : -1;
    }
    // Adds the rows of the failing transaction, short of its end.
    static bool bFill(SQL_OBJECT hSql)
    {
        if (!SQL_bStartTransaction(hSql))
        {
            return false;
        }
        char acInsert[160];
        snprintf(acInsert, sizeof(acInsert),
                 "with recursive n(i) as (select 1 union all select i+1 from n where i<%d) "
                 "insert into t(w) select printf('%%0200d', i) from n;",
                 kiRowsAdded);
        return SQL_bExecuteCommand(hSql, acInsert) &&
               SQL_bExecuteCommand(hSql, "update t set w = 'changed' where id < 50;");
    }
    // After a reopen: whole, and the transaction all or none (which one, for the caller).
    void vExpectWhole(bool bCommitted, const std::string& sLabel)
    {
        SQL_RESULT_ENUM eResult = SQL_RESULT_ERROR;
        SQL_OBJECT hSql = hOpenChecked(&eResult);
        ASSERT_NE(hSql, nullptr) << sLabel << ": code " << eResult;
        EXPECT_EQ(n64Rows(hSql), bCommitted ? kn64RowsBefore + kiRowsAdded : kn64RowsBefore) << sLabel;
        SQL_vClose(hSql);
        const std::string sCommand = "sqlite3 '" + m_sFile + "' 'pragma integrity_check;'";
        FILE* psPipe = popen(sCommand.c_str(), "r");
        ASSERT_NE(psPipe, nullptr);
        char acLine[64] = {};
        ASSERT_NE(fgets(acLine, sizeof(acLine), psPipe), nullptr);
        pclose(psPipe);
        EXPECT_STREQ(acLine, "ok\n") << sLabel;
    }

    std::string m_sDir;  // removed after each test
    std::string m_sFile; // the database
};

// ---------------------------------------------------------------------------------------------
// Failing commits
// ---------------------------------------------------------------------------------------------

// Which seam entry fails, from which call on, for how many calls (0: all).
struct COMMIT_FAULT_STRUCT
{
    const char* pacLabel;
    int iEntry; // 0 fwrite, 1 fflush, 2 fsync, 3 fseek
    uint32_t un32Nth;
    uint32_t un32Count;
    int iErrno;
};

BOOLEAN bCommitUnder(const COMMIT_FAULT_STRUCT& sFault, SQL_OBJECT hSql)
{
    switch (sFault.iEntry)
    {
    case 0:
    {
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::fwrite> tFault(sFault.un32Nth, sFault.iErrno, 0,
                                                            sFault.un32Count);
        return SQL_bEndTransaction(hSql);
    }
    case 1:
    {
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::fflush> tFault(sFault.un32Nth, sFault.iErrno, EOF,
                                                            sFault.un32Count);
        return SQL_bEndTransaction(hSql);
    }
    case 2:
    {
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::fsync> tFault(sFault.un32Nth, sFault.iErrno, -1,
                                                           sFault.un32Count);
        return SQL_bEndTransaction(hSql);
    }
    default:
    {
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::fseek> tFault(sFault.un32Nth, sFault.iErrno, -1,
                                                           sFault.un32Count);
        return SQL_bEndTransaction(hSql);
    }
    }
}

TEST_F(SqlFaultTest, FailedWritesAndSyncsDuringACommitAreIoErrorsAndLoseNothing)
{
    const COMMIT_FAULT_STRUCT asFaults[] = {
        {"first write", 0, 1, 1, EIO},
        {"journal write", 0, 3, 1, EIO},
        {"later write", 0, 20, 1, EIO},
        {"every write from the 10th", 0, 10, 0, EIO},
        {"write, disk full", 0, 5, 0, ENOSPC},
        {"first flush", 1, 1, 1, EIO},
        {"every flush from the 8th", 1, 8, 0, EIO},
        {"journal sync", 2, 1, 1, EIO},
        {"database sync", 2, 2, 1, EIO},
        {"every sync", 2, 1, 0, EIO},
        {"a seek", 3, 4, 1, EINVAL},
    };
    for (const COMMIT_FAULT_STRUCT& sFault : asFaults)
    {
        SCOPED_TRACE(sFault.pacLabel);
        SQL_OBJECT hSql = hOpenChecked();
        ASSERT_NE(hSql, nullptr);
        ASSERT_TRUE(bFill(hSql));
        const BOOLEAN bCommitted = bCommitUnder(sFault, hSql);
        const int32_t n32Code = hSql->n32LastResult;
        if (!bCommitted)
        {
            const int32_t n32Primary = n32Code & 0xff;
            EXPECT_TRUE(n32Primary == SQLITE_IOERR || n32Primary == SQLITE_FULL) << "code " << n32Code;
            if (sFault.iErrno == ENOSPC)
            {
                EXPECT_EQ(n32Primary, SQLITE_FULL);
            }
        }
        else
        {
            // A fault that never came into play (the commit needed fewer calls) changes nothing.
            EXPECT_EQ(n32Code, SQLITE_OK);
        }
        // The connection is closed the way an owner would after the error.
        SQL_vClose(hSql);
        vExpectWhole(bCommitted, sFault.pacLabel);
        if (HasFatalFailure())
        {
            return;
        }
        if (bCommitted)
        {
            // Back to the fixture's rows for the next fault.
            hSql = hOpenChecked();
            ASSERT_NE(hSql, nullptr);
            ASSERT_TRUE(SQL_bExecuteCommand(hSql, "delete from t where id > 100;"));
            SQL_vClose(hSql);
        }
    }
}

TEST_F(SqlFaultTest, EveryFaultKindReallyFailsACommit)
{
    // The first call of each kind fails: no commit can do without it.
    const COMMIT_FAULT_STRUCT asFaults[] = {
        {"write", 0, 1, 0, EIO}, {"flush", 1, 1, 0, EIO}, {"sync", 2, 1, 0, EIO}, {"seek", 3, 1, 0, EINVAL}};
    for (const COMMIT_FAULT_STRUCT& sFault : asFaults)
    {
        SCOPED_TRACE(sFault.pacLabel);
        SQL_OBJECT hSql = hOpenChecked();
        ASSERT_NE(hSql, nullptr);
        ASSERT_TRUE(bFill(hSql));
        EXPECT_FALSE(bCommitUnder(sFault, hSql));
        EXPECT_EQ(hSql->n32LastResult & 0xff, SQLITE_IOERR);
        SQL_vClose(hSql);
        vExpectWhole(false, sFault.pacLabel);
    }
}

// ---------------------------------------------------------------------------------------------
// Failing reads
// ---------------------------------------------------------------------------------------------

// Delivers at most 100 items per call.
size_t tPartialFread(void* pvBuffer, size_t tSize, size_t tCount, FILE* psStream)
{
    return fread(pvBuffer, tSize, tCount < 100 ? tCount : 100, psStream);
}

TEST_F(SqlFaultTest, FailedAndShortReadsFailTheQueryAndLeaveTheDatabaseAlone)
{
    struct CASE
    {
        const char* pacLabel;
        bool bPartial;    // a short transfer instead of a failure
        uint32_t un32Nth; // the failing read
    };
    const CASE asCases[] = {
        {"first read", false, 1},
        {"third read", false, 3},
        {"short reads", true, 0},
    };
    for (const CASE& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacLabel);
        SQL_OBJECT hSql = SQL_hOpen(m_sFile.c_str(), SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
        ASSERT_NE(hSql, nullptr);
        int64_t n64Count = 0;
        if (sCase.bPartial)
        {
            OS_SyscallSwap<&OS_SYSCALLS_STRUCT::fread> tSwap(tPartialFread);
            n64Count = n64Rows(hSql);
        }
        else
        {
            OS_SyscallFault<&OS_SYSCALLS_STRUCT::fread> tFault(sCase.un32Nth, EIO, 0, 0);
            n64Count = n64Rows(hSql);
        }
        EXPECT_EQ(n64Count, -1) << "zeros must not pass for pages";
        EXPECT_EQ(hSql->n32LastResult & 0xff, SQLITE_IOERR) << hSql->n32LastResult;
        // The same connection reads again once the device recovers.
        EXPECT_EQ(n64Rows(hSql), kn64RowsBefore);
        SQL_vClose(hSql);
        vExpectWhole(false, sCase.pacLabel);
    }
}

TEST_F(SqlFaultTest, FailedReadDuringAWriteTransactionKeepsTheCommittedData)
{
    SQL_OBJECT hSql = hOpenChecked();
    ASSERT_NE(hSql, nullptr);
    ASSERT_TRUE(SQL_bStartTransaction(hSql));
    {
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::fread> tFault(1, EIO, 0, 0);
        EXPECT_FALSE(SQL_bExecuteCommand(hSql, "update t set w = 'lost' where id > 10;"));
    }
    SQL_bEndTransaction(hSql);
    SQL_vClose(hSql);
    vExpectWhole(false, "read failure");
    hSql = hOpenChecked();
    ASSERT_NE(hSql, nullptr);
    int64_t n64Lost = -1;
    ASSERT_TRUE(SQL_bQuery(
        hSql, "select count(*) from t where w = 'lost';",
        [](SQL_COLUMN_STRUCT* psColumns, uint32_t, void* pvUser) -> BOOLEAN
        {
            *static_cast<int64_t*>(pvUser) = psColumns[0].n64Value;
            return TRUE;
        },
        &n64Lost));
    EXPECT_EQ(n64Lost, 0);
    SQL_vClose(hSql);
}

} // namespace
