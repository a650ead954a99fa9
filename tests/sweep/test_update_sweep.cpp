// A firmware update under every single fault on the line: for each frame of a clean update, in
// each direction the fault can hit, one update runs with that frame dropped, corrupted, doubled,
// held back past its time-out or preceded by garbage. Whatever happens, the module must not be
// left believed updated while its image differs, and the program must neither crash nor hang.
// Each fault kind prints a row of outcome counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim_module.h"
#include "sweep/sweep_run.h"

namespace
{

// ---------------------------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------------------------

constexpr size_t kBlocks = 2; // a small image: start-up, erase, two blocks, end, restart

// The longest an update may take when one frame is lost: start-up rounds of 10 s, commands that
// give up after 3 x 5000 + 1000 ms, the 15 s erase wait and up to two reflashes with their own
// start-ups. Past this the program is taken as hung.
constexpr int kiRunLimitSeconds = 150;

// Held back longer than any command's time-out (5000 ms), so the host has resent or given up.
constexpr uint32_t kun32DelayPastTimeoutMs = 6000;

// Frames past the clean run's count: a faulty run may exchange a few more (resends).
constexpr uint32_t kun32ExtraIndexes = 2;

constexpr unsigned kuMaxWorkers = 4;    // runs side by side inside one test
constexpr unsigned kuBaselineTries = 3; // clean runs tried for the frame count

// Not a frame of the protocol: noise, a lone sync byte, then a false sync with a type and a length
// no frame has.
const std::vector<uint8_t> kaGarbage = {0x55, 0xAA, 0x00, 0xDE, 0xFF, 0xDE,
                                        0xC6, 0x13, 0x1F, 0xFF, 0xFF, 0x42};

// ---------------------------------------------------------------------------------------------
// Runs
// ---------------------------------------------------------------------------------------------

struct CASE_RESULT
{
    SWEEP_OUTCOME_ENUM eOutcome = SWEEP_BAD_END; // how the update ended
    std::string sDetail;                         // the run's output, for a forbidden outcome
};

// One update with these faults (none for a clean run).
// With paOpcodes, the opcodes of the frames exchanged, by direction, are handed back.
CASE_RESULT sRunUpdate(const std::vector<SIM_FAULT_STRUCT>& aFaults, uint8_t un8Seed, bool bIsolate,
                       std::array<std::vector<uint16_t>, 2>* paOpcodes = nullptr)
{
    CASE_RESULT sResult;
    SweepWorkDir sDir;
    SIM_CONFIG_STRUCT sConfig;
    sConfig.powerGpioPath = sDir.sPower();
    sConfig.resetGpioPath = sDir.sReset();
    sConfig.faults = aFaults;
    const std::vector<uint8_t> aFirmware = SWEEP_aun8Image(kBlocks, un8Seed);
    // The GPIO files exist before the simulator first looks at them.
    if (!sDir.bPrepare(aFirmware, "unset"))
    {
        sResult.sDetail = "work directory not made";
        return sResult;
    }
    SIM_OBJECT* psSim = SIM_hCreate(sConfig);
    if (psSim == nullptr || !sDir.bPrepare(aFirmware, SIM_pcSlavePath(psSim)))
    {
        SIM_vDestroy(psSim);
        sResult.sDetail = "simulator not started";
        return sResult;
    }
    const SWEEP_RUN_STRUCT sRun = SWEEP_sRun(sDir, kiRunLimitSeconds, bIsolate);
    sResult.eOutcome = SWEEP_eClassify(sRun, aFirmware, SIM_vImage(psSim), SIM_eUpdateState(psSim));
    if (!SWEEP_bAllowed(sResult.eOutcome) || paOpcodes != nullptr)
    {
        sResult.sDetail = SWEEP_sDescribe(sRun);
    }
    if (paOpcodes != nullptr)
    {
        for (const SIM_LOG_ENTRY_STRUCT& e : SIM_vLog(psSim))
        {
            (*paOpcodes)[e.eDirection].push_back(e.un16Opcode);
        }
    }
    SIM_vDestroy(psSim);
    return sResult;
}

// ---------------------------------------------------------------------------------------------
// The sweep of one fault kind
// ---------------------------------------------------------------------------------------------

struct SWEEP_KIND
{
    const char* pacName;           // row name in the table
    SIM_DIRECTION_ENUM eDirection; // which frames are counted
    SIM_FAULT_KIND_ENUM eKind;     // what happens to frame N
};

SIM_FAULT_STRUCT sFault(const SWEEP_KIND& rKind, uint32_t un32Index)
{
    SIM_FAULT_STRUCT f;
    f.eDirection = rKind.eDirection;
    f.un32Index = un32Index;
    f.eKind = rKind.eKind;
    switch (rKind.eKind)
    {
    case SIM_FAULT_CORRUPT:
        // A different byte of each frame: sync, header, payload and checksum all get their turn.
        f.un32Param = un32Index * 3 + 1;
        f.un8Xor = 0x5A;
        break;
    case SIM_FAULT_DELAY:
        f.un32Param = kun32DelayPastTimeoutMs;
        break;
    case SIM_FAULT_GARBAGE:
        f.garbage = kaGarbage;
        break;
    default:
        break;
    }
    return f;
}

void vSweep(const SWEEP_KIND& rKind)
{
    const bool bIsolate = SWEEP_bCanIsolateTmp();

    // A clean run first: it must succeed, and it tells how many frames there are to hit.
    // A busy machine can cost a clean run a resend, which would count frames that are not
    // there: a few tries for one without any.
    std::array<std::vector<uint16_t>, 2> aOpcodes;
    CASE_RESULT sClean;
    for (unsigned uTry = 0; uTry < kuBaselineTries && sClean.eOutcome != SWEEP_CLEAN_SUCCESS; ++uTry)
    {
        aOpcodes = {};
        sClean = sRunUpdate({}, 0, bIsolate, &aOpcodes);
    }
    ASSERT_EQ(sClean.eOutcome, SWEEP_CLEAN_SUCCESS) << sClean.sDetail;
    const std::vector<uint16_t>& aFrames = aOpcodes[rKind.eDirection];
    ASSERT_FALSE(aFrames.empty());
    const uint32_t un32Frames = static_cast<uint32_t>(aFrames.size()) + kun32ExtraIndexes;
    // Frame N of the clean run, to tell what a fault hit.
    auto sFrameName = [&](uint32_t n)
    {
        char ac[16];
        if (n < aFrames.size())
        {
            std::snprintf(ac, sizeof(ac), "0x%04X", aFrames[n]);
            return std::string(ac);
        }
        return std::string("none");
    };
    std::string sFrameList;
    for (uint32_t n = 0; n < aFrames.size(); ++n)
    {
        sFrameList += (n == 0 ? "" : " ") + sFrameName(n);
    }

    std::vector<CASE_RESULT> asResults(un32Frames);
    std::atomic<uint32_t> un32Next{0};
    auto vWorker = [&]
    {
        for (uint32_t n = un32Next++; n < un32Frames; n = un32Next++)
        {
            asResults[n] = sRunUpdate({sFault(rKind, n)}, static_cast<uint8_t>(n + 1), bIsolate);
        }
    };
    // Without a private "/tmp" per run, runs would share the library's files: one at a time then.
    const unsigned uWorkers =
        bIsolate ? std::max(1u, std::min(kuMaxWorkers, std::thread::hardware_concurrency() / 2)) : 1u;
    std::vector<std::thread> aThreads;
    for (unsigned i = 0; i < uWorkers; ++i)
    {
        aThreads.emplace_back(vWorker);
    }
    for (std::thread& t : aThreads)
    {
        t.join();
    }

    std::array<uint32_t, SWEEP_OUTCOMES> aCounts{};
    std::array<std::string, SWEEP_OUTCOMES> asWhere; // the frames of each outcome
    for (uint32_t n = 0; n < un32Frames; ++n)
    {
        ++aCounts[asResults[n].eOutcome];
        asWhere[asResults[n].eOutcome] += " " + std::to_string(n) + "(" + sFrameName(n) + ")";
        EXPECT_TRUE(SWEEP_bAllowed(asResults[n].eOutcome))
            << rKind.pacName << " frame " << n << " (" << sFrameName(n)
            << " in a clean run): " << SWEEP_OUTCOME_NAMES[asResults[n].eOutcome] << "\n"
            << asResults[n].sDetail;
    }
    std::string sHeader = "fault kind (frames)";
    std::string sRow = std::string(rKind.pacName) + " (" + std::to_string(un32Frames) + ")";
    for (size_t i = 0; i < SWEEP_OUTCOMES; ++i)
    {
        sHeader += std::string(" | ") + SWEEP_OUTCOME_NAMES[i];
        sRow += " | " + std::to_string(aCounts[i]);
    }
    std::printf("%s\n%s\n(frames of a clean run: %s; %u runs side by side%s)\n", sHeader.c_str(),
                sRow.c_str(), sFrameList.c_str(), uWorkers, bIsolate ? "" : ", shared /tmp");
    for (size_t i = SWEEP_CLEAN_SUCCESS + 1; i < SWEEP_OUTCOMES; ++i)
    {
        if (aCounts[i] != 0)
        {
            std::printf("%s at frames%s\n", SWEEP_OUTCOME_NAMES[i], asWhere[i].c_str());
        }
    }
}

// ---------------------------------------------------------------------------------------------
// One test per fault kind, so that they run side by side
// ---------------------------------------------------------------------------------------------

TEST(UpdateSweep, DropSentFrame)
{
    vSweep({"drop sent", SIM_DIR_TO_HOST, SIM_FAULT_DROP});
}
TEST(UpdateSweep, CorruptSentFrame)
{
    vSweep({"corrupt sent", SIM_DIR_TO_HOST, SIM_FAULT_CORRUPT});
}
TEST(UpdateSweep, DuplicateSentFrame)
{
    vSweep({"duplicate sent", SIM_DIR_TO_HOST, SIM_FAULT_DUPLICATE});
}
TEST(UpdateSweep, DelaySentFrame)
{
    vSweep({"delay sent", SIM_DIR_TO_HOST, SIM_FAULT_DELAY});
}
TEST(UpdateSweep, GarbageBeforeSentFrame)
{
    vSweep({"garbage before sent", SIM_DIR_TO_HOST, SIM_FAULT_GARBAGE});
}
TEST(UpdateSweep, DropReceivedFrame)
{
    vSweep({"drop received", SIM_DIR_FROM_HOST, SIM_FAULT_DROP});
}
TEST(UpdateSweep, DuplicateReceivedFrame)
{
    vSweep({"duplicate received", SIM_DIR_FROM_HOST, SIM_FAULT_DUPLICATE});
}
TEST(UpdateSweep, DelayReceivedFrame)
{
    vSweep({"delay received", SIM_DIR_FROM_HOST, SIM_FAULT_DELAY});
}

} // namespace
