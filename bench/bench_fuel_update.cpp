// A large fuel reference-database update (regions of inserted stations, as file delivery hands it
// over) applied by the fuel protocol to a spare copy, beside plain prepared inserts of the same
// rows into a copy, one run each; the figure is rows per second. A run fails when the update does
// not finish or the copy does not hold every row.
#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/kra.h"
#include "core/kra_object.h"
#include "core/kra_string.h"
#include "data/dbutil.h"
#include "data/sql.h"
#include "dataservices/fuel/fuel1.h"
#include "dataservices/fuel/fuel_db.h"
#include "osal/osal.h"
#include "osal/osal_file.h"
#include "osal/test_task_support.h"

namespace
{

constexpr uint32_t kRegions = 40;            // regions of the file
constexpr uint32_t kStationsPerRegion = 250; // inserts per region
constexpr uint32_t kFirstRegion = 1400;
// One above the version 3 that the set-up database and the update's control structure state, so
// the file counts as newer.
constexpr uint16_t kFileVersion = 4;

std::string gsDir;
std::string gsInUse;
std::string gsSpare;
std::string gsFile;
// Its address serves as the client handle; the value is not used.
int giClient = 0;

// Packs values into bytes with the highest bit first. put(5, 3) on an empty object gives 0xA0, and
// a put(1, 1) after it makes that 0xB0. Bits of a value above the given width are dropped.
class Bits
{
  public:
    Bits& put(uint64_t un64Value, uint32_t un32Bits)
    {
        for (uint32_t i = un32Bits; i-- > 0;)
        {
            // A zero byte is added whenever the last one is full, so just the 1 bits need setting
            // and the unused end of the final byte stays zero.
            if (m_tBits % 8 == 0)
            {
                m_aBytes.push_back(0);
            }
            if ((un64Value >> i) & 1U)
            {
                m_aBytes.back() = static_cast<uint8_t>(m_aBytes.back() | (0x80 >> (m_tBits % 8)));
            }
            ++m_tBits;
        }
        return *this;
    }
    const std::vector<uint8_t>& bytes() const { return m_aBytes; }

  private:
    std::vector<uint8_t> m_aBytes;
    size_t m_tBits = 0;
};

// Inserts with a position, a brand code, the state, a ZIP number, a phone and amenities; no texts
// beyond the brand's, so the file needs no text codes.
std::vector<uint8_t> UpdateFile()
{
    Bits oB;
    oB.put(0, 7).put(0, 7); // one brand: code 0
    oB.put(0, 5);           // its text: the end code at once
    oB.put(kRegions, 11);
    for (uint32_t r = 0; r < kRegions; ++r)
    {
        // Regions run from 1400 to 1439, which fits the 11 bits (at most 2047).
        oB.put(kFirstRegion + r, 11);
        oB.put(15, 4);
        for (uint32_t s = 1; s <= kStationsPerRegion; ++s)
        {
            // This 2-bit code opens each inserted station; the 3 written after the loop ends the
            // region.
            oB.put(1, 2);
            oB.put(s, 16);
            oB.put(3, 2);
            oB.put(s & 0xFF, 8);
            oB.put((s * 7) & 0xFF, 8);
            oB.put((s * 13) & 0xFFF, 12);
            oB.put(0, 1); // no brand
            oB.put(0, 3); // no name, address, city
            oB.put(1, 1);
            oB.put(32, 7); // state
            oB.put(1, 1);
            oB.put(0, 1);
            oB.put(10000 + s, 17); // ZIP
            oB.put(1, 1);
            oB.put(518, 10);
            oB.put(555, 10);
            // Station 7 gets 518, 555 and 7, the same number that BM_PlainInserts writes as
            // 5185550007.
            oB.put(s % 10000, 14); // phone
            oB.put(1, 1);
            oB.put(s & 0xFFFF, 16); // amenities
            oB.put(0, 1);
            oB.put(0, 1); // no extension
        }
        oB.put(3, 2);
    }
    // A station takes 133 bits and a region 11 + 4 + 250 * 133 + 2 = 33267. With the 30 bits at
    // the front, 40 regions make 1330710 bits, or 166339 bytes with the last one padded.
    return oB.bytes();
}

// This and the next three functions take the place of the file-delivery client, so that the fuel
// protocol can run without one. Creating a client just hands out the address of giClient.
RFDINT_CLIENT_OBJECT hCreateClient(uint8_t, uint16_t, uint32_t, RFDINT_UPDATE_CALLBACK,
                                   const RFDINT_CALLBACKS_STRUCT*, void*)
{
    return &giClient;
}
// The payload belongs to this function once it is called, so it frees the buffer even though the
// content is not used.
BOOLEAN bPutPayload(RFDINT_CLIENT_OBJECT, OSAL_BUFFER_OBJECT hPayload)
{
    (void)OSAL_eBufferFree(hPayload);
    return TRUE;
}
BOOLEAN bSetProgressIndex(RFDINT_CLIENT_OBJECT, uint32_t)
{
    return TRUE;
}
void vDestroyClient(RFDINT_CLIENT_OBJECT) {}

// Points the protocol at the benchmark's own files: the one in use, and the spare that receives
// the update. Both strings are newly created for the caller.
BOOLEAN bRefPaths(FUEL_DB_OBJECT, STRING_OBJECT* phInUse, STRING_OBJECT* phOther)
{
    *phInUse = STRING_hCreate(gsInUse.c_str(), 0);
    *phOther = STRING_hCreate(gsSpare.c_str(), 0);
    return TRUE;
}

FUEL_DB_INTERFACE_STRUCT sDbTable()
{
    // Starts from a copy of the real table and replaces one entry, so the remaining database work
    // is the code being measured.
    FUEL_DB_INTERFACE_STRUCT s = FUEL_DB;
    s.bRefPaths = bRefPaths;
    return s;
}
const FUEL_DB_INTERFACE_STRUCT gsDb = sDbTable();

void vRemoveDir()
{
    // rmdir removes a directory only when it is empty, so the files go first. BM_PlainInserts
    // removes its own plain.db.
    for (const std::string& sFile : {gsInUse, gsSpare, gsSpare + "-journal", gsFile})
    {
        (void)std::remove(sFile.c_str());
    }
    (void)rmdir(gsDir.c_str());
}

bool bSetUp()
{
    // A writable array, because mkdtemp replaces the XXXXXX in place.
    char acDir[] = "/tmp/bench_fuel_update.XXXXXX";
    if (!kernel_test::bOsalStart() || mkdtemp(acDir) == nullptr)
    {
        return false;
    }
    gsDir = acDir;
    if (KRA_eInitialize(gsDir.c_str(), nullptr, nullptr, nullptr) != KRA_RETURN_CODE_SUCCESS)
    {
        return false;
    }
    (void)std::atexit(vRemoveDir);
    gsInUse = gsDir + "/fuel_ref.db";
    gsSpare = gsDir + "/fuel_ref.b.db";
    gsFile = gsDir + "/update.bin";
    SQL_OBJECT hSql = SQL_hOpen(gsInUse.c_str(), SQL_OPEN_CREATE, nullptr);
    bool bOk = hSql != nullptr;
    // A small reference database with version rows and an empty Regions table. It has no station
    // tables, so the rows counted later can come only from the update or the inserts.
    for (const char* pacStatement :
         {"create table Timestamp ( type int, modtime int );",
          "insert into Timestamp values ( 0, 1700000000 );",
          "create table Version ( type tinyint, version int );", "insert into Version values ( 0, 7 );",
          "insert into Version values ( 2, 3 );", "create table Regions ( ID int );"})
    {
        // The && stops at the first failed statement and also keeps a null hSql from being used.
        bOk = bOk && SQL_bExecuteCommand(hSql, pacStatement) == TRUE;
    }
    SQL_vClose(hSql);
    const std::vector<uint8_t> aFile = UpdateFile();
    std::FILE* psFile = std::fopen(gsFile.c_str(), "wb");
    bOk = bOk && psFile != nullptr && std::fwrite(aFile.data(), 1, aFile.size(), psFile) == aFile.size();
    if (psFile != nullptr)
    {
        std::fclose(psFile);
    }
    // Static, so that the address passed to DATASERVICES_vSetRfd stays valid after this function
    // returns.
    static const DATASERVICES_RFD_STRUCT sRfd = {hCreateClient, bPutPayload, bSetProgressIndex,
                                                 vDestroyClient, nullptr};
    DATASERVICES_vSetRfd(&sRfd);
    return bOk;
}

// The set-up, once for both benchmarks.
bool bReady()
{
    // The result is kept, a failure included: the set-up is not tried again, and both benchmarks
    // are skipped.
    static const bool bDone = bSetUp();
    return bDone;
}

// Adds up the row counts of the 40 station tables; a complete copy gives 40 * 250 = 10000. A file
// that cannot be opened gives 0, so the caller's comparison fails without a separate error path.
int64_t n64Rows(const std::string& sPath)
{
    SQL_OBJECT hSql = SQL_hOpen(sPath.c_str(), SQL_OPEN_READ_ONLY, nullptr);
    int64_t n64Total = 0;
    for (uint32_t r = 0; hSql != nullptr && r < kRegions; ++r)
    {
        const std::string sSql = "select count(*) from Stations" + std::to_string(kFirstRegion + r) + ";";
        (void)SQL_bQuery(
            hSql, sSql.c_str(),
            [](SQL_COLUMN_STRUCT* psCells, uint32_t, void* pvTotal) -> BOOLEAN
            {
                *static_cast<int64_t*>(pvTotal) += psCells[0].n64Value;
                return TRUE;
            },
            &n64Total);
    }
    SQL_vClose(hSql);
    return n64Total;
}

void BM_ReferenceUpdate(benchmark::State& rState)
{
    if (!bReady())
    {
        rState.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : rState)
    {
        OSAL_FILE_OBJECT hFile = OSAL_hFopen(gsFile.c_str(), "rb");
        // The same structure goes into each call from START to END, so it must live outside the
        // loop that continues the update.
        FUEL1_UPDATE_STRUCT sControl = {};
        sControl.hClient = &giClient;
        sControl.un16RefVersion = 3;
        sControl.psDbTable = &gsDb;
        uint32_t eResult =
            FUEL1_eReferenceUpdate(&giClient, RFDINT_UPDATE_STATE_START, hFile, kFileVersion, 0, &sControl);
        // The update is done in steps: each MORE asks for another CONTINUE call. The END call
        // follows whatever the result was, and the file stays open until after it.
        while (eResult == RFDINT_UPDATE_RESULT_MORE)
        {
            eResult = FUEL1_eReferenceUpdate(&giClient, RFDINT_UPDATE_STATE_CONTINUE, hFile, kFileVersion, 0,
                                             &sControl);
        }
        (void)FUEL1_eReferenceUpdate(&giClient, RFDINT_UPDATE_STATE_END, hFile, kFileVersion, 0, &sControl);
        (void)OSAL_iFclose(hFile);
        // Counting the rows is checking, not updating, so the clock is stopped for it.
        rState.PauseTiming();
        if (eResult != RFDINT_UPDATE_RESULT_DONE ||
            n64Rows(gsSpare) != int64_t{kRegions} * kStationsPerRegion)
        {
            rState.SkipWithError("the update did not write every row");
            break;
        }
        rState.ResumeTiming();
    }
    // The library multiplies this value by the iterations and divides by the time: 10000 rows in
    // 0.5 s show as 20000 rows/s.
    rState.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRegions) * kStationsPerRegion,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PlainInserts(benchmark::State& rState)
{
    if (!bReady())
    {
        rState.SkipWithError("set-up failed");
        return;
    }
    const std::string sCopy = gsDir + "/plain.db";
    for (auto _ : rState)
    {
        // Removing the old copy and making a new one are left out of the time; opening the copy is
        // included.
        rState.PauseTiming();
        (void)std::remove(sCopy.c_str());
        const bool bCopied = DATABASEUTILITY_bCopyDatabase(sCopy.c_str(), gsInUse.c_str()) == TRUE;
        rState.ResumeTiming();
        SQL_OBJECT hSql = bCopied ? SQL_hOpen(sCopy.c_str(), SQL_OPEN_NO_INTEGRITY_CHECK, nullptr) : nullptr;
        bool bOk = hSql != nullptr;
        // One transaction per region gives 40 commits instead of one for each of the 10000 rows.
        for (uint32_t r = 0; bOk && r < kRegions; ++r)
        {
            const std::string sTable = "Stations" + std::to_string(kFirstRegion + r);
            bOk = SQL_bStartTransaction(hSql) == TRUE &&
                  SQL_bExecuteCommand(hSql,
                                      ("insert into Regions values (" + std::to_string(kFirstRegion + r) +
                                       ");create table " + sTable +
                                       " ( StationID int,brand varchar,name varchar,addr varchar,city "
                                       "varchar,state int,ZIP varchar, phone int,lat int, lon int,amenities "
                                       "int,primary key (StationID) );")
                                          .c_str()) == TRUE;
            // Prepared anew for each region, because a table name cannot be a bound parameter in
            // SQLite.
            sqlite3_stmt* psInsert =
                bOk ? SQL_hPrepareStatement(hSql, ("insert or replace into " + sTable +
                                                   " values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);")
                                                      .c_str())
                    : nullptr;
            bOk = psInsert != nullptr;
            for (uint32_t s = 1; bOk && s <= kStationsPerRegion; ++s)
            {
                // The number does not fit in 32 bits, so it is bound as a 64-bit value through a
                // pointer; the variable has to stay in scope until the statement has run.
                const int64_t n64Phone = 5185550000LL + s % 10000;
                char acZip[8];
                (void)snprintf(acZip, sizeof(acZip), "%05u", 10000 + s);
                SQL_PARAM_STRUCT asParams[11] = {};
                const int32_t an32Ints[] = {static_cast<int32_t>(s),
                                            32,
                                            0,
                                            static_cast<int32_t>(s * 3),
                                            static_cast<int32_t>(s * 5),
                                            static_cast<int32_t>(s & 0xFFFF)};
                asParams[0] = {SQL_PARAM_INT, {}, 0};
                asParams[0].uValue.n32Value = an32Ints[0];
                // Brand, name, address and city are empty, like the stations in the update file,
                // which carry none of them.
                for (uint32_t t : {1U, 2U, 3U, 4U})
                {
                    asParams[t].eType = SQL_PARAM_TEXT;
                    asParams[t].uValue.pacText = "";
                }
                asParams[5].eType = SQL_PARAM_INT;
                asParams[5].uValue.n32Value = an32Ints[1];
                asParams[6].eType = SQL_PARAM_TEXT;
                asParams[6].uValue.pacText = acZip;
                asParams[7].eType = SQL_PARAM_INT64;
                asParams[7].uValue.pn64Value = &n64Phone;
                for (uint32_t t : {8U, 9U, 10U})
                {
                    asParams[t].eType = SQL_PARAM_INT;
                    // Parameters 8, 9 and 10 (lat, lon, amenities) take entries 3, 4 and 5 of
                    // an32Ints.
                    asParams[t].uValue.n32Value = an32Ints[t - 5];
                }
                bOk = SQL_bExecutePreparedStatement(hSql, psInsert, nullptr, nullptr, 11, asParams) == TRUE;
            }
            SQL_vFinalizeStatement(hSql, psInsert);
            // The call stands before the && bOk so that the transaction is ended even when an
            // insert failed; the other way round it would be left open.
            bOk = SQL_bEndTransaction(hSql) == TRUE && bOk;
        }
        SQL_vClose(hSql);
        rState.PauseTiming();
        // The copy is closed by now, and n64Rows opens it again by path, so the count covers what
        // reached the database file.
        if (!bOk || n64Rows(sCopy) != int64_t{kRegions} * kStationsPerRegion)
        {
            rState.SkipWithError("the inserts did not write every row");
            break;
        }
        rState.ResumeTiming();
    }
    (void)std::remove(sCopy.c_str());
    rState.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRegions) * kStationsPerRegion,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

// A fixed count of 1 stops the library from repeating the benchmark to fill its minimum time, so
// the rate comes from a single run.
BENCHMARK(BM_ReferenceUpdate)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainInserts)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCH_MAIN();
