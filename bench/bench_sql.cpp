// Rows inserted per second in one transaction with a prepared statement: through the SQL wrapper
// and the adapter "osal", and beside it through SQLite's plain C interface on its own "unix"
// VFS, in the same run and on the same kind of file. Prints both rates and their ratio.
#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <unistd.h>

#include "data/sql.h"
#include "osal/osal.h"

namespace
{

// ---------------------------------------------------------------------------------------------
// Set-up
// ---------------------------------------------------------------------------------------------

constexpr int kiRowsPerTransaction = 2000; // rows of one iteration
// An integer primary key left out of the insert is numbered by SQLite, so repeated iterations add
// rows without key conflicts.
constexpr char kacCreate[] = "create table if not exists r(id integer primary key, n integer, t text);";
constexpr char kacInsert[] = "insert into r(n, t) values(?, ?);";
constexpr char kacText[] = "a row of moderate length, like a station or a theatre name";

// The directory of both databases (the OSAL's temporary path).
std::string& sDirectory()
{
    // The string is never deleted, so it stays usable even while static objects are being
    // destroyed at exit.
    static std::string* psDir = new std::string;
    return *psDir;
}

std::string sFile(const char* pacName)
{
    return sDirectory() + "/" + pacName;
}

// ---------------------------------------------------------------------------------------------
// Benchmarks
// ---------------------------------------------------------------------------------------------

void BM_WrapperInsert(benchmark::State& tState)
{
    const std::string sPath = sFile("wrapper.db");
    // The library may call this function several times while it settles the iteration count;
    // removing the file makes each call start with an empty table. On the first call there is
    // nothing to remove, and that result is ignored.
    unlink(sPath.c_str());
    SQL_OBJECT hSql = SQL_hOpen(sPath.c_str(), SQL_OPEN_CREATE, nullptr);
    if (hSql == nullptr || !SQL_bExecuteCommand(hSql, kacCreate))
    {
        tState.SkipWithError("the wrapper could not open its database");
        return;
    }
    // Prepared once outside the loop, so parsing the SQL is not part of the measured time.
    sqlite3_stmt* psInsert = SQL_hPrepareStatement(hSql, kacInsert);
    SQL_PARAM_STRUCT asParams[2] = {};
    // Types and text stay the same for all rows; only the integer changes in the loop.
    asParams[0].eType = SQL_PARAM_INT;
    asParams[1].eType = SQL_PARAM_TEXT;
    asParams[1].uValue.pacText = kacText;
    for (auto _ : tState)
    {
        // One transaction spans all rows of an iteration; without it every insert would commit by
        // itself, and commits would dominate the figure.
        bool bOk = SQL_bStartTransaction(hSql);
        for (int iRow = 0; iRow < kiRowsPerTransaction && bOk; ++iRow)
        {
            asParams[0].uValue.n32Value = iRow;
            bOk = SQL_bExecutePreparedStatement(hSql, psInsert, nullptr, nullptr, 2, asParams);
        }
        // The commit is tried only if all inserts succeeded. Leaving with break, not return, still
        // reaches the clean-up below.
        if (!bOk || !SQL_bEndTransaction(hSql))
        {
            tState.SkipWithError("an insert or the commit failed");
            break;
        }
    }
    // This yields the items_per_second counter, which RateReporter picks up for the final ratio.
    tState.SetItemsProcessed(tState.iterations() * kiRowsPerTransaction);
    SQL_vFinalizeStatement(hSql, psInsert);
    SQL_vClose(hSql);
}

void BM_PlainSqliteInsert(benchmark::State& tState)
{
    const std::string sPath = sFile("plain.db");
    unlink(sPath.c_str());
    sqlite3* psDb = nullptr;
    // The VFS is named explicitly: a null name would select the default, which is the wrapper's
    // adapter by then.
    if (sqlite3_open_v2(sPath.c_str(), &psDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "unix") !=
            SQLITE_OK ||
        sqlite3_exec(psDb, kacCreate, nullptr, nullptr, nullptr) != SQLITE_OK)
    {
        tState.SkipWithError("SQLite could not open its database");
        // SQLite usually hands out a handle even when opening fails, and it must be closed;
        // closing a null one does nothing.
        sqlite3_close(psDb);
        return;
    }
    sqlite3_stmt* psInsert = nullptr;
    sqlite3_prepare_v2(psDb, kacInsert, -1, &psInsert, nullptr);
    for (auto _ : tState)
    {
        bool bOk = sqlite3_exec(psDb, "begin;", nullptr, nullptr, nullptr) == SQLITE_OK;
        for (int iRow = 0; iRow < kiRowsPerTransaction && bOk; ++iRow)
        {
            // SQLite counts parameters from 1, while the wrapper's array above starts at 0.
            sqlite3_bind_int(psInsert, 1, iRow);
            // SQLITE_TRANSIENT makes SQLite copy the text on each bind, and -1 makes it measure
            // the length, so both costs are in this baseline.
            sqlite3_bind_text(psInsert, 2, kacText, -1, SQLITE_TRANSIENT);
            bOk = sqlite3_step(psInsert) == SQLITE_DONE;
            // A statement must be reset before it can run again. The result of the step is already
            // kept in bOk.
            sqlite3_reset(psInsert);
        }
        if (!bOk || sqlite3_exec(psDb, "end;", nullptr, nullptr, nullptr) != SQLITE_OK)
        {
            tState.SkipWithError("an insert or the commit failed");
            break;
        }
    }
    tState.SetItemsProcessed(tState.iterations() * kiRowsPerTransaction);
    // The statement goes first, because sqlite3_close refuses a connection that still has
    // unfinalized statements.
    sqlite3_finalize(psInsert);
    sqlite3_close(psDb);
}

// main looks the rates up by these exact names. Options that add a suffix to the name, such as a
// fixed iteration count, would make the lookup return 0.
BENCHMARK(BM_WrapperInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSqliteInsert)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// Reporting: the console lines, then the two rates and their ratio
// ---------------------------------------------------------------------------------------------

class RateReporter : public bench::ErrorWatchReporter
{
  public:
    void ReportRuns(const std::vector<Run>& asRuns) override
    {
        // The base class prints the lines and notes errors for the exit code, so this call must
        // stay.
        ErrorWatchReporter::ReportRuns(asRuns);
        for (const Run& sRun : asRuns)
        {
            const auto tItems = sRun.counters.find("items_per_second");
            if (!sRun.error_occurred && tItems != sRun.counters.end())
            {
                // A later run with the same name replaces the earlier rate.
                m_adRates[sRun.benchmark_name()] = tItems->second.value;
            }
        }
    }
    // Rows per second of a benchmark, 0 when it did not run.
    double dRate(const std::string& sName) const
    {
        const auto tFound = m_adRates.find(sName);
        return tFound == m_adRates.end() ? 0.0 : tFound->second;
    }

  private:
    std::map<std::string, double> m_adRates; // by benchmark name
};

} // namespace

int main(int iArgc, char** papcArgv)
{
    // mkdtemp writes the final name into this array, which is used again for the clean-up at the
    // end.
    char acDir[] = "/tmp/bench-sql-XXXXXX";
    if (mkdtemp(acDir) == nullptr || !OSAL_bFileSystemSetTempPath(acDir))
    {
        fprintf(stderr, "no directory for the databases\n");
        return 1;
    }
    // sFile builds its paths from this, so it is set before any benchmark runs.
    sDirectory() = acDir;
    // The wrapper sets SQLite up (its adapter as the default) before anything else starts it.
    SQL_OBJECT hFirst = SQL_hOpen(":memory:", SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
    SQL_vClose(hFirst);

    RateReporter tReporter;
    // Failures come back as a value, so the directory is still removed below.
    const int iResult = bench::iRun(&iArgc, papcArgv, &tReporter);

    const double dWrapper = tReporter.dRate("BM_WrapperInsert");
    const double dPlain = tReporter.dRate("BM_PlainSqliteInsert");
    printf("rows/s through the wrapper and \"osal\": %.0f\n", dWrapper);
    printf("rows/s through plain SQLite on \"unix\": %.0f\n", dPlain);
    // A benchmark filtered out or failed has rate 0; the ratio is then left out, which also avoids
    // dividing by zero.
    if (dWrapper > 0.0 && dPlain > 0.0)
    {
        // Time per row is the inverse of the rate, so the plain rate goes on top: 100000 against
        // 80000 rows/s gives 1.25. The goal is only printed and does not affect the exit code.
        printf("time ratio wrapper / plain: %.2f (goal < 1.5)\n", dPlain / dWrapper);
    }
    const std::string sCommand = std::string("rm -rf '") + acDir + "'";
    // A failed removal turns even a good run into exit code 1.
    return system(sCommand.c_str()) == 0 ? iResult : 1;
}
