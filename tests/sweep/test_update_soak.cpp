// Many updates in a row against one simulated module, one tunerflash process each: every update
// must land byte-exact, and the simulator side (this process) must not gain file descriptors,
// threads or memory from one update to the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "sim/sim_module.h"
#include "sweep/sweep_run.h"

#if defined(__SANITIZE_ADDRESS__)
#define SOAK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_SANITIZED 1
#endif
#endif
#ifdef SOAK_SANITIZED
// The sanitizer runtime's count of bytes in use (not every compiler ships its header).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace
{

// ---------------------------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------------------------

constexpr size_t kBlocks = 3; // a small image of three blocks

// Every update takes two of the program's 5 s status polls. The sanitizer build runs fewer: its
// worth is the report each run's program would print, which a few runs show as well as many.
#ifdef SOAK_SANITIZED
constexpr unsigned kuUpdates = 10;
#else
constexpr unsigned kuUpdates = 50;
#endif
constexpr unsigned kuWarmUp = 2; // updates before the baseline (first allocations settle)

constexpr int kiRunLimitSeconds = 60; // a clean update ends within two polls

// What may legitimately grow besides the frame log: the line-speed history and a little slack
// for the allocator's own bookkeeping.
constexpr size_t kSlackBytes = 256 * 1024;
constexpr size_t kPerEntryOverhead = 64; // allocator overhead of each logged payload

// ---------------------------------------------------------------------------------------------
// Measures of this process
// ---------------------------------------------------------------------------------------------

// Entries of a /proc directory, without "." and "..".
size_t tEntries(const char* pcDir)
{
    size_t t = 0;
    DIR* psDir = opendir(pcDir);
    if (psDir == nullptr)
    {
        return 0;
    }
    while (const dirent* psEntry = readdir(psDir))
    {
        if (psEntry->d_name[0] != '.')
        {
            ++t;
        }
    }
    closedir(psDir);
    return t;
}

// This process's open descriptors, by number, with what each names (for a failure message), without
// the directory stream that reads them and without the GPIO files: the simulator's thread opens
// those for a moment on every poll of the lines, so they come and go whenever the list is taken
// (one that has closed again before its name could be read is such a one too). The numbers are
// what is compared: a descriptor inherited from the test runner may name a file that the runner
// renames or deletes meanwhile.
struct OpenFd
{
    int iFd;             // the descriptor
    std::string sTarget; // what it names
    bool operator==(const OpenFd& rOther) const { return iFd == rOther.iFd; }
};

std::vector<OpenFd> asOpenFds(const std::vector<std::string>& asTransient)
{
    std::vector<OpenFd> as;
    DIR* psDir = opendir("/proc/self/fd");
    if (psDir == nullptr)
    {
        return as;
    }
    const int iOwn = dirfd(psDir);
    while (const dirent* psEntry = readdir(psDir))
    {
        const int iFd = std::atoi(psEntry->d_name);
        if (psEntry->d_name[0] == '.' || iFd == iOwn)
        {
            continue;
        }
        char acTarget[PATH_MAX] = {};
        const std::string sLink = std::string("/proc/self/fd/") + psEntry->d_name;
        const ssize_t tLength = readlink(sLink.c_str(), acTarget, sizeof(acTarget) - 1);
        if (tLength <= 0)
        {
            continue; // closed again meanwhile
        }
        const std::string sTarget(acTarget, static_cast<size_t>(tLength));
        if (std::find(asTransient.begin(), asTransient.end(), sTarget) != asTransient.end())
        {
            continue;
        }
        as.push_back({iFd, sTarget});
    }
    closedir(psDir);
    std::sort(as.begin(), as.end(), [](const OpenFd& rA, const OpenFd& rB) { return rA.iFd < rB.iFd; });
    return as;
}

std::string sJoin(const std::vector<OpenFd>& as)
{
    std::string s;
    for (const OpenFd& rOne : as)
    {
        s += std::to_string(rOne.iFd) + " -> " + rOne.sTarget + "\n";
    }
    return s;
}
size_t tThreads()
{
    return tEntries("/proc/self/task");
}

size_t tHeapInUse()
{
#ifdef SOAK_SANITIZED
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// The most the frame log of lEntries frames with tPayload bytes can hold on the heap: the vector
// at up to twice its size, each payload with its allocation overhead.
size_t tLogBound(size_t tLogEntries, size_t tPayloadBytes)
{
    return 2 * tLogEntries * sizeof(SIM_LOG_ENTRY_STRUCT) + tPayloadBytes + tLogEntries * kPerEntryOverhead;
}

// ---------------------------------------------------------------------------------------------
// The soak
// ---------------------------------------------------------------------------------------------

TEST(UpdateSoak, ManyUpdatesInARowLandByteExactWithoutGrowth)
{
    const bool bIsolate = SWEEP_bCanIsolateTmp();
    SweepWorkDir sDir;
    ASSERT_TRUE(sDir.bOk());
    SIM_CONFIG_STRUCT sConfig;
    sConfig.powerGpioPath = sDir.sPower();
    sConfig.resetGpioPath = sDir.sReset();
    ASSERT_TRUE(sDir.bPrepare(SWEEP_aun8Image(kBlocks, 0), "unset"));
    SIM_OBJECT* psSim = SIM_hCreate(sConfig);
    ASSERT_NE(psSim, nullptr);
    ASSERT_TRUE(sDir.bPrepare(SWEEP_aun8Image(kBlocks, 0), SIM_pcSlavePath(psSim)));

    // The GPIO files as the kernel names them (the work directory may be reached through a link).
    std::vector<std::string> asTransient;
    for (const std::string& sPath : {sDir.sPower(), sDir.sReset()})
    {
        char acReal[PATH_MAX] = {};
        asTransient.push_back(realpath(sPath.c_str(), acReal) != nullptr ? std::string(acReal) : sPath);
    }
    std::vector<OpenFd> asBaseFds;
    size_t tBaseThreads = 0;
    size_t tBaseHeap = 0;
    size_t tBaseEntries = 0;
    double dSeconds = 0;
    for (unsigned u = 0; u < kuUpdates; ++u)
    {
        SCOPED_TRACE("update " + std::to_string(u + 1));
        const std::vector<uint8_t> aFirmware = SWEEP_aun8Image(kBlocks, static_cast<uint8_t>(u + 1));
        ASSERT_TRUE(sDir.bWriteFirmware(aFirmware));
        const SWEEP_RUN_STRUCT sRun = SWEEP_sRun(sDir, kiRunLimitSeconds, bIsolate);
        dSeconds += sRun.dSeconds;
        const SWEEP_OUTCOME_ENUM eOutcome =
            SWEEP_eClassify(sRun, aFirmware, SIM_vImage(psSim), SIM_eUpdateState(psSim));
        ASSERT_EQ(eOutcome, SWEEP_CLEAN_SUCCESS) << SWEEP_OUTCOME_NAMES[eOutcome] << "\n"
                                                 << SWEEP_sDescribe(sRun);
        ASSERT_TRUE(SIM_vProblems(psSim).empty()) << SIM_vProblems(psSim).front();

        const std::vector<OpenFd> asFds = asOpenFds(asTransient);
        const size_t tTasks = tThreads();
        const size_t tHeap = tHeapInUse();
        size_t tLogEntries = 0;
        size_t tPayloadBytes = 0;
        {
            const std::vector<SIM_LOG_ENTRY_STRUCT> aLog = SIM_vLog(psSim);
            tLogEntries = aLog.size();
            for (const SIM_LOG_ENTRY_STRUCT& e : aLog)
            {
                tPayloadBytes += e.payload.size();
            }
        }
        if (u + 1 == kuWarmUp)
        {
            asBaseFds = asFds;
            tBaseThreads = tTasks;
            tBaseHeap = tHeap;
            tBaseEntries = tLogEntries;
        }
        else if (u + 1 > kuWarmUp)
        {
            EXPECT_TRUE(asFds == asBaseFds) << "open file descriptors now:\n"
                                            << sJoin(asFds) << "at the baseline:\n"
                                            << sJoin(asBaseFds);
            EXPECT_EQ(tTasks, tBaseThreads) << "threads";
            const size_t tAllowed =
                tBaseHeap + tLogBound(tLogEntries - tBaseEntries, tPayloadBytes) + kSlackBytes;
            EXPECT_LE(tHeap, tAllowed) << "heap in use, with " << tLogEntries << " frames logged";
        }
    }
    std::printf(
        "%u updates of %zu blocks, %.1f s in all; %zu descriptors, %zu threads, heap %zu -> %zu bytes\n",
        kuUpdates, kBlocks, dSeconds, asOpenFds(asTransient).size(), tThreads(), tBaseHeap, tHeapInUse());
    const SIM_COUNTERS_STRUCT sCounters = SIM_sCounters(psSim);
    EXPECT_EQ(sCounters.un32BadChecksum, 0u);
    EXPECT_EQ(sCounters.un32BadLength, 0u);
    SIM_vDestroy(psSim);
}

} // namespace
