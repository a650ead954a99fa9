// A whole firmware update of a 1 MiB image, as tunerflash does it (the board's drivers, the
// library, the module unit and the MODULE), over an unthrottled pseudo-terminal to the module
// simulator; beside it a plain pseudo-terminal ping-pong of the same frame sizes, measured in the
// same run, and the 115200-baud line the module has on the head unit. The goal is at least half
// the ping-pong's exchange rate; the run fails when the update does not complete byte-exact.
#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "Bsp.h"
#include "BspConfig.h"
#include "core/kra.h"
#include "link/module.h"
#include "link/srm.h"
#include "osal/test_task_support.h"
#include "sim/sim_module.h"

namespace
{

// ---------------------------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------------------------

constexpr size_t kBlockBytes = 256;
constexpr size_t kImageBytes = 1024 * 1024;
constexpr size_t kBlocks = kImageBytes / kBlockBytes;
constexpr double kLineBlocksPerSecond = 115200.0 / 10.0 / (kBlockBytes + 12); // start/stop bits, framing
constexpr double kGoalShare = 0.5; // of the ping-pong's exchange rate

// What one block exchange puts on the line: the block command (opcode, transaction id, index,
// 256 data bytes, frame header and check) and the module's answer (code, transaction id, status,
// frame header and check).
constexpr size_t kBlockFrameBytes = 2 + 1 + 2 + kBlockBytes + 8;
constexpr size_t kAnswerFrameBytes = 2 + 1 + 1 + 8;
constexpr size_t kPingPongExchanges = 4096;

constexpr uint32_t kun32TypeId = 0x010100; // the simulator's module type
constexpr uint32_t kun32EventState = 0x1;  // MODULE notification bits
constexpr uint32_t kun32EventProgress = 0x4;
constexpr int kiWaitSeconds = 60; // the longest any one step may take

// ---------------------------------------------------------------------------------------------
// The module side: simulator, board, library, unit and MODULE, made once
// ---------------------------------------------------------------------------------------------

struct Rig
{
    SIM_OBJECT* psSim = nullptr;
    MODULE_OBJECT hModule = nullptr;
    std::string sDir;      // library directory and firmware file
    std::string sFirmware; // the 1 MiB image
    std::string sError;    // why the rig could not be made
    std::mutex tLock;
    std::condition_variable tChanged;
    int iState = -1;        // MODULE state last notified
    unsigned uProgress = 0; // progress last notified
};

Rig& rRig();

void vOnModule(KRA_OBJECT hModule, uint32_t un32Events, void*)
{
    Rig& r = rRig();
    const int iState = static_cast<int>(MODULE_eState(hModule));
    uint8_t un8Progress = 0;
    const bool bProgress = (un32Events & kun32EventProgress) != 0 &&
                           MODULE_eUpdateProgress(hModule, &un8Progress) == KRA_RETURN_CODE_SUCCESS;
    {
        std::lock_guard<std::mutex> tGuard(r.tLock);
        r.iState = iState;
        if (bProgress)
        {
            r.uProgress = un8Progress;
        }
    }
    r.tChanged.notify_all();
}

template <typename Pred> bool bWaitRig(Rig& r, Pred fDone)
{
    std::unique_lock<std::mutex> tGuard(r.tLock);
    return r.tChanged.wait_for(tGuard, std::chrono::seconds(kiWaitSeconds), [&] { return fDone(r); });
}

std::vector<uint8_t> aImage()
{
    std::vector<uint8_t> a(kImageBytes);
    for (size_t i = 0; i < a.size(); ++i)
    {
        a[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    const auto vPut24 = [&](size_t tOffset, uint32_t un32)
    {
        a[tOffset] = static_cast<uint8_t>(un32);
        a[tOffset + 1] = static_cast<uint8_t>(un32 >> 8);
        a[tOffset + 2] = static_cast<uint8_t>(un32 >> 16);
    };
    vPut24(40, 0x0A0000); // the version it brings
    vPut24(44, 0);        // lowest module version it takes
    vPut24(48, 0xFFFFFF); // highest
    vPut24(60, kun32TypeId);
    return a;
}

Rig& rRig()
{
    static Rig sRig;
    static std::once_flag tOnce;
    std::call_once(
        tOnce,
        []
        {
            Rig& r = sRig;
            char acDir[] = "/tmp/bench_update_XXXXXX";
            if (mkdtemp(acDir) == nullptr)
            {
                r.sError = "no temporary directory";
                return;
            }
            r.sDir = acDir;
            r.sFirmware = r.sDir + "/firmware.bin";
            const std::vector<uint8_t> a = aImage();
            FILE* psFile = std::fopen(r.sFirmware.c_str(), "wb");
            if (psFile == nullptr || std::fwrite(a.data(), 1, a.size(), psFile) != a.size() ||
                std::fclose(psFile) != 0)
            {
                r.sError = "the firmware file could not be written";
                return;
            }
            SIM_CONFIG_STRUCT sConfig;
            sConfig.bCheckLineSpeed = false; // a pseudo-terminal moves bytes as fast as it can
            r.psSim = SIM_hCreate(sConfig);
            if (r.psSim == nullptr || !kernel_test::bOsalStart())
            {
                r.sError = "the simulator or the OS abstraction layer could not be started";
                return;
            }
            BspConfig& rBsp = BspConfig::instance();
            rBsp.setSerialDevice(SIM_pcSlavePath(r.psSim));
            if (BSP_bRegisterDrivers(&rBsp) != TRUE ||
                KRA_eInitialize(r.sDir.c_str(), nullptr, nullptr, nullptr) != KRA_RETURN_CODE_SUCCESS)
            {
                r.sError = "the drivers or the library could not be set up";
                return;
            }
            const KRA_OBJECT hSrm = SRM_hGet(BSP_SRH_DEVICE_NAME, BSP_UNIT_NAME, 0, nullptr, nullptr);
            r.hModule = hSrm != nullptr
                            ? MODULE_hGet(hSrm, BSP_DECODER_NAME, kun32EventState | kun32EventProgress,
                                          vOnModule, nullptr)
                            : nullptr;
            if (r.hModule == nullptr)
            {
                r.sError = "no module unit or MODULE";
            }
        });
    return sRig;
}

double dCpuSeconds()
{
    timespec sNow{};
    (void)clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &sNow);
    return static_cast<double>(sNow.tv_sec) + static_cast<double>(sNow.tv_nsec) * 1e-9;
}

// ---------------------------------------------------------------------------------------------
// The ping-pong: a frame of the block's size out, one of the answer's size back, over a raw
// pseudo-terminal with an echoing thread on the other side
// ---------------------------------------------------------------------------------------------

bool bReadAll(int iFd, uint8_t* pun8, size_t tBytes)
{
    size_t tDone = 0;
    while (tDone < tBytes)
    {
        const ssize_t tRead = read(iFd, pun8 + tDone, tBytes - tDone);
        if (tRead <= 0)
        {
            return false;
        }
        tDone += static_cast<size_t>(tRead);
    }
    return true;
}

bool bWriteAll(int iFd, const uint8_t* pun8, size_t tBytes)
{
    size_t tDone = 0;
    while (tDone < tBytes)
    {
        const ssize_t tWritten = write(iFd, pun8 + tDone, tBytes - tDone);
        if (tWritten <= 0)
        {
            return false;
        }
        tDone += static_cast<size_t>(tWritten);
    }
    return true;
}

// Exchanges per second; 0 when the pseudo-terminal failed.
double dPingPongRate()
{
    int iMaster = -1;
    int iSlave = -1;
    if (openpty(&iMaster, &iSlave, nullptr, nullptr, nullptr) != 0)
    {
        return 0;
    }
    termios sRaw{};
    (void)tcgetattr(iSlave, &sRaw);
    cfmakeraw(&sRaw);
    (void)tcsetattr(iSlave, TCSANOW, &sRaw);
    std::atomic<bool> bEchoOk{true};
    std::thread tEcho(
        [&]
        {
            std::vector<uint8_t> aIn(kBlockFrameBytes);
            const std::vector<uint8_t> aOut(kAnswerFrameBytes, 0x5A);
            for (size_t i = 0; i < kPingPongExchanges; ++i)
            {
                if (!bReadAll(iMaster, aIn.data(), aIn.size()) ||
                    !bWriteAll(iMaster, aOut.data(), aOut.size()))
                {
                    bEchoOk.store(false);
                    return;
                }
            }
        });
    const std::vector<uint8_t> aBlock(kBlockFrameBytes, 0xA5);
    std::vector<uint8_t> aAnswer(kAnswerFrameBytes);
    const auto tStart = std::chrono::steady_clock::now();
    bool bOk = true;
    for (size_t i = 0; i < kPingPongExchanges && bOk; ++i)
    {
        bOk = bWriteAll(iSlave, aBlock.data(), aBlock.size()) &&
              bReadAll(iSlave, aAnswer.data(), aAnswer.size());
    }
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    if (!bOk)
    {
        // Unblock the echo thread.
        (void)close(iSlave);
        iSlave = -1;
    }
    tEcho.join();
    if (iSlave >= 0)
    {
        (void)close(iSlave);
    }
    (void)close(iMaster);
    return bOk && bEchoOk.load() && dSeconds > 0 ? static_cast<double>(kPingPongExchanges) / dSeconds : 0;
}

// ---------------------------------------------------------------------------------------------
// The benchmark
// ---------------------------------------------------------------------------------------------

void BM_FirmwareUpdate1MiB(benchmark::State& rState)
{
    Rig& r = rRig();
    if (!r.sError.empty())
    {
        rState.SkipWithError(r.sError.c_str());
        return;
    }
    double dWall = 0;
    double dCpu = 0;
    int64_t n64Updates = 0;
    for (auto _ : rState)
    {
        if (!bWaitRig(r, [](const Rig& s) { return s.iState == MODULE_STATE_READY; }))
        {
            rState.SkipWithError("the module did not become ready");
            return;
        }
        {
            std::lock_guard<std::mutex> tGuard(r.tLock);
            r.uProgress = 0;
        }
        const double dCpuStart = dCpuSeconds();
        const auto tStart = std::chrono::steady_clock::now();
        if (MODULE_eFirmwareUpdate(r.hModule, r.sFirmware.c_str()) != KRA_RETURN_CODE_SUCCESS)
        {
            rState.SkipWithError("the update request was refused");
            return;
        }
        if (!bWaitRig(r, [](const Rig& s) { return s.uProgress == 100 || s.iState == MODULE_STATE_ERROR; }) ||
            r.uProgress != 100)
        {
            rState.SkipWithError("the update did not reach 100 %");
            return;
        }
        const double dSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
        dCpu += dCpuSeconds() - dCpuStart;
        dWall += dSeconds;
        rState.SetIterationTime(dSeconds);
        ++n64Updates;
        if (SIM_eUpdateState(r.psSim) != SIM_UPDATE_COMPLETE &&
            !SIM_bWaitForUpdateState(r.psSim, SIM_UPDATE_COMPLETE, 5000))
        {
            rState.SkipWithError("the module does not hold the whole image");
            return;
        }
        if (SIM_vImage(r.psSim) != aImage())
        {
            rState.SkipWithError("the module's image differs from the file");
            return;
        }
    }
    const double dPingPong = dPingPongRate();
    if (dPingPong <= 0)
    {
        rState.SkipWithError("the pseudo-terminal ping-pong failed");
        return;
    }
    const double dBlocksPerSecond = static_cast<double>(kBlocks * static_cast<size_t>(n64Updates)) / dWall;
    rState.counters["blocks_per_s"] = dBlocksPerSecond;
    rState.counters["cpu_s_per_MiB"] = dCpu / static_cast<double>(n64Updates); // library and simulator
    rState.counters["line_115200_blocks_per_s"] = kLineBlocksPerSecond;
    rState.counters["pingpong_per_s"] = dPingPong;
    rState.counters["share_of_pingpong"] = dBlocksPerSecond / dPingPong;
    // The rate goal is shown, not enforced: the run fails only when the update itself does.
    rState.counters["goal_share_met"] = dBlocksPerSecond >= kGoalShare * dPingPong ? 1 : 0;
}
BENCHMARK(BM_FirmwareUpdate1MiB)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCH_MAIN()
