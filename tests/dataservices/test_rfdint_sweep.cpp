// A file-delivery client killed at every call that changes the disk. A child process starts the
// library, creates client 0 and feeds it a tiny carousel (a gzip file set of one fragment) until
// its update callback has applied the file; a clean child counts its disk calls (opens for
// writing, writes to files, renames, removals, directory changes, syncs, truncations), then for
// every N up to that count a child is killed by SIGKILL just before its Nth call, and a second
// child runs on the tree it left until the client has nothing more to do. The kill falls into
// the library's start, the block stores, the file set's preparation, decoding and assembly, the
// hand-over to the consumer directory with its ".hip" window, the "rfdint.db" rows and the
// update's end. Afterwards "rfdint.db" passes its integrity check, holds no Progress row, no
// ".tip" is left, the consumer directory has no hand-over open, and the service got the whole file every
// time it was called, with one end notice after its last success.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/kra.h"
#include "data/rfd/rfd_records.h"
#include "dataservices/rfdint/rfdint.h"
#include "dataservices/support/environment.h"
#include "osal/os/posix/port/os_syscalls.h"
#include "osal/osal_fs.h"
#include "osal/test_task_support.h"
#include "rfd/rfd_sender.h"

namespace
{

namespace fs = std::filesystem;

constexpr unsigned kLifeSeconds = 120; // a child still running after this dies of SIGALRM
constexpr int kRounds = 200;           // carousel rounds a life sends at most
constexpr auto kRoundWait = std::chrono::milliseconds(250);
constexpr size_t kInFlight = 8;        // sweep points run at once (their lives mostly wait)
constexpr int kExitDone = 0;           // the life ended with nothing more to do
constexpr int kExitSetup = 2;          // the library or the client did not start
constexpr int kExitUnfinished = 3;     // the rounds ran out first
constexpr uint16_t kVersionBefore = 1; // the service's version before "U0102"
constexpr uint16_t kVersionAfter = 2;  // and after it

// ---------------------------------------------------------------------------------------------
// In the child: the disk calls, counted, and the kill
// ---------------------------------------------------------------------------------------------

std::atomic<uint32_t> gun32Calls{0};  // disk calls seen
std::atomic<uint32_t> gun32KillAt{0}; // the call the child dies before (0: never)

void vCount()
{
    const uint32_t un32Call = gun32Calls.fetch_add(1) + 1;
    if (un32Call == gun32KillAt.load())
    {
        (void)kill(getpid(), SIGKILL);
    }
}

bool bRegularFile(int iFd)
{
    struct stat sStat = {};
    return ::fstat(iFd, &sStat) == 0 && S_ISREG(sStat.st_mode);
}

int iOpen(const char* pacPath, int iFlags, mode_t tMode)
{
    if ((iFlags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0 && (iFlags & O_DIRECTORY) == 0)
    {
        vCount();
    }
    return ::open(pacPath, iFlags, tMode);
}
FILE* psFopen(const char* pacPath, const char* pacMode)
{
    if (std::strpbrk(pacMode, "wa+") != nullptr)
    {
        vCount();
    }
    return ::fopen(pacPath, pacMode);
}
size_t tFwrite(const void* pvData, size_t tSize, size_t tCount, FILE* psFile)
{
    vCount();
    return ::fwrite(pvData, tSize, tCount, psFile);
}
ssize_t tWrite(int iFd, const void* pvData, size_t tLength)
{
    // Pipes and terminals are no disk.
    if (bRegularFile(iFd))
    {
        vCount();
    }
    return ::write(iFd, pvData, tLength);
}
int iRemove(const char* pacPath)
{
    vCount();
    return ::remove(pacPath);
}
int iUnlink(const char* pacPath)
{
    vCount();
    return ::unlink(pacPath);
}
int iRename(const char* pacOld, const char* pacNew)
{
    vCount();
    return ::rename(pacOld, pacNew);
}
int iMkdir(const char* pacPath, mode_t tMode)
{
    vCount();
    return ::mkdir(pacPath, tMode);
}
int iRmdir(const char* pacPath)
{
    vCount();
    return ::rmdir(pacPath);
}
int iFsync(int iFd)
{
    vCount();
    return ::fsync(iFd);
}
int iFtruncate(int iFd, off_t tLength)
{
    vCount();
    return ::ftruncate(iFd, tLength);
}

void vInstallCounter(uint32_t un32KillAt)
{
    gun32Calls.store(0);
    gun32KillAt.store(un32KillAt);
    OS_gsSyscalls.open.store(iOpen);
    OS_gsSyscalls.fopen.store(psFopen);
    OS_gsSyscalls.fwrite.store(tFwrite);
    OS_gsSyscalls.write.store(tWrite);
    OS_gsSyscalls.remove.store(iRemove);
    OS_gsSyscalls.unlink.store(iUnlink);
    OS_gsSyscalls.rename.store(iRename);
    OS_gsSyscalls.mkdir.store(iMkdir);
    OS_gsSyscalls.rmdir.store(iRmdir);
    OS_gsSyscalls.fsync.store(iFsync);
    OS_gsSyscalls.ftruncate.store(iFtruncate);
}

// ---------------------------------------------------------------------------------------------
// In the child: the service's log, its own durable record (written past the counted calls and
// synced at once, so a kill never tears a line)
// ---------------------------------------------------------------------------------------------

std::string sLogPath(const std::string& sRoot)
{
    return sRoot + "/service.log";
}

void vLog(const std::string& sRoot, const std::string& sLine)
{
    const int iFd = ::open(sLogPath(sRoot).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (iFd >= 0)
    {
        const std::string s = sLine + "\n";
        (void)!::write(iFd, s.data(), s.size());
        (void)::fsync(iFd);
        (void)::close(iFd);
    }
}

std::vector<std::string> vLogLines(const std::string& sRoot)
{
    std::vector<std::string> v;
    std::ifstream sIn(sLogPath(sRoot));
    for (std::string s; std::getline(sIn, s);)
    {
        v.push_back(s);
    }
    return v;
}

// Where a life got to, with the disk calls made so far.
void vMilestone(const std::string& sRoot, const std::string& sWhat)
{
    vLog(sRoot, "M" + sWhat + " " + std::to_string(gun32Calls.load()));
}

// The tiny carousel: "U0102", gzip of 120 bytes in blocks of 40.
const rfd_test::FileSet& rsFileSet()
{
    static const rfd_test::FileSet sSet =
        rfd_test::FileSet::sMake(0, 0, 1, rfd_test::vRandomBytes(120, 7), {40});
    return sSet;
}

// A ".hip" or ".tip" in the consumer directory: a hand-over the next poll finishes. (A kill after
// the update's end notice may leave the applied file's ".dat" and ".inf" there: the working
// directory is emptied after the notice, and a start without a Progress row does not look at it.
// The next update's end removes them.)
bool bHandOverOpen(const std::string& sRoot)
{
    std::error_code sError;
    for (const auto& sEntry : fs::directory_iterator(sRoot + "/data/rfd/consum_w/fuel", sError))
    {
        const std::string sExtension = sEntry.path().extension().string();
        if (sExtension == ".hip" || sExtension == ".tip")
        {
            return true;
        }
    }
    return false;
}

// One life of the service, as a child sees it.
struct Life
{
    std::string sRoot;
    std::mutex m;
    std::condition_variable cv;
    bool bApplied = false;   // the update callback applied the file in this life (S1: the whole file
                             // at its version, S0: anything else)
    bool bEnded = false;     // an end notice came after that
    bool bNotNeeded = false; // the metadata was refused: the service has the version

    static uint32_t un32Update(RFDINT_CLIENT_OBJECT, uint32_t eState, OSAL_FILE_OBJECT hFile,
                               uint16_t un16Version, uint32_t un32Progress, void* pvArg)
    {
        Life& r = *static_cast<Life*>(pvArg);
        std::lock_guard<std::mutex> oLock(r.m);
        if (eState == RFDINT_UPDATE_STATE_END)
        {
            vLog(r.sRoot, "E");
            r.bEnded = r.bApplied;
            r.cv.notify_all();
            return RFDINT_UPDATE_RESULT_DONE;
        }
        std::string sContent;
        char ac[512];
        size_t t = 0;
        while (hFile != nullptr && (t = OSAL_tFread(ac, 1, sizeof ac, hFile)) > 0)
        {
            sContent.append(ac, t);
        }
        const rfd_test::Bytes& rsWant = rsFileSet().vContent;
        const bool bWhole = eState == RFDINT_UPDATE_STATE_START && un32Progress == 0 &&
                            un16Version == kVersionAfter &&
                            sContent == std::string(rsWant.begin(), rsWant.end());
        vLog(r.sRoot, bWhole ? "S1" : "S0");
        r.bApplied = true;
        r.cv.notify_all();
        return RFDINT_UPDATE_RESULT_DONE;
    }
    static uint32_t un32Decide(RFDINT_CLIENT_OBJECT hClient, const char* pacName, uint16_t* pun16Target,
                               uint32_t un32Width, void* pvArg)
    {
        Life& r = *static_cast<Life*>(pvArg);
        const uint32_t eDecision =
            RFDINT_eDefaultFileSetDecision(hClient, pacName, pun16Target, un32Width, pvArg);
        std::lock_guard<std::mutex> oLock(r.m);
        vLog(r.sRoot, "D" + std::to_string(eDecision));
        r.bNotNeeded = r.bNotNeeded || eDecision == RFDINT_DECISION_NOT_NEEDED;
        r.cv.notify_all();
        return eDecision;
    }
    // Nothing more to do: the file was applied and the client said so, or the service already had
    // it and the consumer directory holds nothing more to hand over.
    bool bDone() { return (bApplied && bEnded) || (!bApplied && bNotNeeded && !bHandOverOpen(sRoot)); }
};

int iLife(const std::string& sRoot)
{
    bool bHadIt = false;
    for (const std::string& s : vLogLines(sRoot))
    {
        bHadIt = bHadIt || s == "S1";
    }
    vLog(sRoot, "L");
    fs::create_directories(sRoot + "/tmp");
    if (!kernel_test::bOsalStart() || OSAL_bFileSystemSetTempPath((sRoot + "/tmp").c_str()) != TRUE ||
        KRA_eInitialize((sRoot + "/data").c_str(), nullptr, nullptr, nullptr) != KRA_RETURN_CODE_SUCCESS)
    {
        return kExitSetup;
    }
    vMilestone(sRoot, "started");
    RFDINT_vSetPollPeriod(10);
    RFDR_SetWaits(5, 5, 60000);
    int iExit = kExitUnfinished;
    {
        ds_kit::BufferPool oPool(1024, 64);
        Life oLife;
        oLife.sRoot = sRoot;
        const RFDINT_CALLBACKS_STRUCT sCallbacks = {Life::un32Decide, nullptr};
        RFDINT_CLIENT_OBJECT hClient = RFDINT_hCreateClient(0, bHadIt ? kVersionAfter : kVersionBefore, 7,
                                                            Life::un32Update, &sCallbacks, &oLife);
        if (hClient == nullptr)
        {
            return kExitSetup;
        }
        vMilestone(sRoot, "client");
        const rfd_test::FileSet& rsSet = rsFileSet();
        std::vector<rfd_test::Bytes> vCarousel = {rsSet.vMetadata()};
        for (uint32_t i = 0; i < rsSet.vFragments[0].sCode.un32K(); ++i)
        {
            vCarousel.push_back(rsSet.vSource(0, i));
        }
        for (int iRound = 0; iRound < kRounds && iExit != kExitDone; ++iRound)
        {
            for (const rfd_test::Bytes& v : vCarousel)
            {
                OSAL_BUFFER_OBJECT hBuffer = oPool.buffer(ds_kit::Bytes(v.begin(), v.end()));
                if (hBuffer != nullptr)
                {
                    (void)RFDINT_bPutPayload(hClient, hBuffer);
                }
            }
            std::unique_lock<std::mutex> oLock(oLife.m);
            if (oLife.cv.wait_for(oLock, kRoundWait, [&] { return oLife.bDone(); }))
            {
                iExit = kExitDone;
            }
        }
        vMilestone(sRoot, "finished");
        RFDINT_vDestroyClient(hClient);
    }
    (void)KRA_eUninitialize();
    vMilestone(sRoot, "stopped");
    vLog(sRoot, "N" + std::to_string(gun32Calls.load()));
    return iExit;
}

// ---------------------------------------------------------------------------------------------
// In the test: children, and what they left
// ---------------------------------------------------------------------------------------------

// A child living one life on the tree, killed before its Nth disk call (0: never).
pid_t tStartChild(const std::string& sRoot, uint32_t un32KillAt)
{
    const pid_t tChild = fork();
    if (tChild == 0)
    {
        (void)alarm(kLifeSeconds);
        const int iErr = ::open((sRoot + "/stderr").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (iErr >= 0)
        {
            (void)dup2(iErr, STDERR_FILENO);
            (void)dup2(iErr, STDOUT_FILENO);
        }
        vInstallCounter(un32KillAt);
        _exit(iLife(sRoot));
    }
    return tChild;
}

std::string sHow(int iStatus)
{
    if (WIFSIGNALED(iStatus))
    {
        return WTERMSIG(iStatus) == SIGKILL ? "killed" : "signal " + std::to_string(WTERMSIG(iStatus));
    }
    if (WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == kExitDone)
    {
        return "done";
    }
    return "exit " + std::to_string(WEXITSTATUS(iStatus));
}

std::string sWait(pid_t tChild)
{
    int iStatus = 0;
    if (tChild <= 0 || waitpid(tChild, &iStatus, 0) != tChild)
    {
        return "no child";
    }
    return sHow(iStatus);
}

// The first column of every row of the query, joined by ",".
std::string sQuery(const std::string& sDb, const std::string& sSql)
{
    sqlite3* psDb = nullptr;
    std::string sOut = "<no db>";
    if (sqlite3_open_v2(sDb.c_str(), &psDb, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
    {
        sOut.clear();
        sqlite3_stmt* psStmt = nullptr;
        if (sqlite3_prepare_v2(psDb, sSql.c_str(), -1, &psStmt, nullptr) != SQLITE_OK)
        {
            sOut = std::string("<") + sqlite3_errmsg(psDb) + ">";
        }
        while (psStmt != nullptr && sqlite3_step(psStmt) == SQLITE_ROW)
        {
            for (int i = 0; i < sqlite3_column_count(psStmt); ++i)
            {
                const unsigned char* pac = sqlite3_column_text(psStmt, i);
                sOut += (sOut.empty() ? "" : ",") +
                        std::string(pac != nullptr ? reinterpret_cast<const char*>(pac) : "NULL");
            }
        }
        sqlite3_finalize(psStmt);
    }
    sqlite3_close(psDb);
    return sOut;
}

// What a tree shows after its restart; empty when all is well.
std::string sProblems(const std::string& sRoot, const std::string& sRestart)
{
    std::ostringstream sOut;
    if (sRestart != "done")
    {
        sOut << "restart " << sRestart << "; ";
    }
    const std::string sDb = sRoot + "/data/rfd/rfdint.db";
    const std::string sIntegrity = sQuery(sDb, "pragma integrity_check;");
    if (sIntegrity != "ok")
    {
        sOut << "integrity " << sIntegrity << "; ";
    }
    const std::string sProgress = sQuery(sDb, "select * from Progress;");
    if (!sProgress.empty())
    {
        sOut << "Progress row " << sProgress << "; ";
    }
    const std::string sClients = sQuery(sDb, "select * from Clients;");
    if (sClients != "0,0,2")
    {
        sOut << "Clients " << sClients << "; ";
    }
    std::error_code sError;
    for (const auto& sEntry : fs::recursive_directory_iterator(sRoot + "/data/rfd", sError))
    {
        if (sEntry.path().extension() == ".tip")
        {
            sOut << "left " << sEntry.path().string() << "; ";
        }
    }
    if (bHandOverOpen(sRoot))
    {
        sOut << "a hand-over is left open; ";
    }
    // The service's calls: every one with the whole file; the last life ends with one end notice
    // after its last success and nothing after it.
    std::vector<std::vector<std::string>> vLives;
    for (const std::string& s : vLogLines(sRoot))
    {
        if (s == "L")
        {
            vLives.emplace_back();
        }
        else if (!vLives.empty() && (s[0] == 'S' || s[0] == 'E'))
        {
            vLives.back().push_back(s);
        }
    }
    size_t tApplied = 0;
    for (const auto& v : vLives)
    {
        size_t tEnds = 0;
        for (const std::string& s : v)
        {
            tApplied += s == "S1" ? 1 : 0;
            tEnds += s == "E" ? 1 : 0;
            if (s == "S0")
            {
                sOut << "a call without the whole file at its version; ";
            }
        }
        if (tEnds > 1)
        {
            sOut << tEnds << " end notices in one life; ";
        }
    }
    if (tApplied == 0)
    {
        sOut << "the file never reached the service; ";
    }
    if (!vLives.empty())
    {
        const auto& v = vLives.back();
        const auto it = std::find(v.rbegin(), v.rend(), "S1");
        if (it != v.rend() && std::vector<std::string>(v.rbegin(), it) != std::vector<std::string>{"E"})
        {
            sOut << "after the last success not exactly one end notice; ";
        }
    }
    return sOut.str();
}

class RfdIntSweepTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char acDir[] = "/tmp/rfdint-sweep-XXXXXX";
        ASSERT_NE(mkdtemp(acDir), nullptr);
        m_sDir = acDir;
    }
    void TearDown() override
    {
        std::error_code sError;
        fs::remove_all(m_sDir, sError);
    }
    std::string sTree(uint32_t un32Point) const { return m_sDir + "/cut" + std::to_string(un32Point); }

    std::string m_sDir;
};

TEST_F(RfdIntSweepTest, AKillAtAnyDiskCallLeavesATreeTheNextStartFinishes)
{
    // The clean run: the file applied once, and how many disk calls it took.
    const std::string sClean = sTree(0);
    ASSERT_TRUE(fs::create_directories(sClean));
    ASSERT_EQ(sWait(tStartChild(sClean, 0)), "done");
    const std::vector<std::string> vClean = vLogLines(sClean);
    ASSERT_FALSE(vClean.empty());
    ASSERT_EQ(vClean.back()[0], 'N');
    const uint32_t un32Calls = static_cast<uint32_t>(std::stoul(vClean.back().substr(1)));
    ASSERT_GT(un32Calls, 0u);
    EXPECT_EQ(sProblems(sClean, "done"), "");

    // Every point: killed there, then restarted; a few points at a time.
    std::map<pid_t, uint32_t> mapKilled;    // running killed children by their point
    std::map<pid_t, uint32_t> mapRestart;   // running restarts by their point
    std::map<uint32_t, std::string> mapHow; // how the killed child of a point ended
    uint32_t un32Next = 1;
    size_t tKilled = 0;
    while (un32Next <= un32Calls || !mapKilled.empty() || !mapRestart.empty())
    {
        while (un32Next <= un32Calls && mapKilled.size() + mapRestart.size() < kInFlight)
        {
            const std::string sRoot = sTree(un32Next);
            ASSERT_TRUE(fs::create_directories(sRoot));
            const pid_t tChild = tStartChild(sRoot, un32Next);
            ASSERT_GT(tChild, 0);
            mapKilled[tChild] = un32Next++;
        }
        int iStatus = 0;
        const pid_t tEnded = waitpid(-1, &iStatus, 0);
        ASSERT_GT(tEnded, 0) << std::strerror(errno);
        if (const auto it = mapKilled.find(tEnded); it != mapKilled.end())
        {
            const uint32_t un32Point = it->second;
            mapKilled.erase(it);
            mapHow[un32Point] = sHow(iStatus);
            tKilled += mapHow[un32Point] == "killed" ? 1 : 0;
            // A run that took fewer calls this time ends on its own; its restart checks it too.
            EXPECT_TRUE(mapHow[un32Point] == "killed" || mapHow[un32Point] == "done")
                << "point " << un32Point << ": " << mapHow[un32Point];
            mapRestart[tStartChild(sTree(un32Point), 0)] = un32Point;
        }
        else if (const auto itRestart = mapRestart.find(tEnded); itRestart != mapRestart.end())
        {
            const uint32_t un32Point = itRestart->second;
            mapRestart.erase(itRestart);
            const std::string sRoot = sTree(un32Point);
            EXPECT_EQ(sProblems(sRoot, sHow(iStatus)), "")
                << "killed before disk call " << un32Point << " of " << un32Calls << " (" << mapHow[un32Point]
                << ")";
            if (!HasFailure())
            {
                std::error_code sError;
                fs::remove_all(sRoot, sError);
            }
        }
    }
    // Nearly every point is reached again: the runs take the same path.
    EXPECT_GT(tKilled, static_cast<size_t>(un32Calls) / 2) << tKilled << " of " << un32Calls << " killed";
}

} // namespace
