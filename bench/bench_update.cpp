// A whole firmware update of a 1 MiB image, as tunerflash does it (the board's drivers, the
// library, the module unit and the MODULE), over an unthrottled pseudo-terminal to the module
// simulator; beside it a plain pseudo-terminal ping-pong of the same frame sizes, measured in the
// same run, and the 115200-baud line the module has on the head unit. The goal is at least half
// the ping-pong's exchange rate; the run fails when the update does not complete byte-exact.
// A third figure, the same exchange passed along the hand-offs between tasks that every block
// makes, shows how much of the ping-pong's rate those hand-offs alone leave.
#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <algorithm>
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
#include "osal/osal.h"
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
constexpr size_t kReferenceExchanges = 1024; // per round of a reference
constexpr int kiReferenceRounds = 4;         // rounds of each reference before and after the updates
constexpr int kiUpdates = 3;                 // full updates measured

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
// The references, over a raw pseudo-terminal with an echoing thread on the other side (a frame
// of the block's size in, one of the answer's size out):
// - the ping-pong: one thread writes the block and reads the answer;
// - the hand-off chain: the same exchange passed along the hand-offs an update's block makes
//   between tasks, and nothing else. The caller (the MODULE's task) gives the transmitter (the
//   protocol's transmit task) a semaphore; it writes the block and waits; the receiver (the
//   receive task) reads the answer and gives the transmitter, which gives the caller. The
//   semaphores are the OSAL's own. This is the fastest an update can go with the tasks it has.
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

// As bReadAll, but gives up when nothing comes for the longest step time (a chain whose other
// end failed sends nothing more).
bool bReadAllWithin(int iFd, uint8_t* pun8, size_t tBytes)
{
    size_t tDone = 0;
    while (tDone < tBytes)
    {
        struct pollfd sPoll = {iFd, POLLIN, 0};
        if (poll(&sPoll, 1, kiWaitSeconds * 1000) <= 0)
        {
            return false;
        }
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

// A raw pseudo-terminal whose master side echoes an answer for every block.
class EchoLine
{
  public:
    EchoLine()
    {
        if (openpty(&m_iMaster, &m_iSlave, nullptr, nullptr, nullptr) != 0)
        {
            m_iMaster = m_iSlave = -1;
            return;
        }
        termios sRaw{};
        (void)tcgetattr(m_iSlave, &sRaw);
        cfmakeraw(&sRaw);
        (void)tcsetattr(m_iSlave, TCSANOW, &sRaw);
        m_tEcho = std::thread(
            [this]
            {
                std::vector<uint8_t> aIn(kBlockFrameBytes);
                const std::vector<uint8_t> aOut(kAnswerFrameBytes, 0x5A);
                for (size_t i = 0; i < kReferenceExchanges; ++i)
                {
                    if (!bReadAll(m_iMaster, aIn.data(), aIn.size()) ||
                        !bWriteAll(m_iMaster, aOut.data(), aOut.size()))
                    {
                        m_bEchoOk.store(false);
                        return;
                    }
                }
            });
    }
    ~EchoLine()
    {
        if (m_iSlave >= 0)
        {
            (void)close(m_iSlave); // an echo still reading sees the line end
        }
        if (m_tEcho.joinable())
        {
            m_tEcho.join();
        }
        if (m_iMaster >= 0)
        {
            (void)close(m_iMaster);
        }
    }
    EchoLine(const EchoLine&) = delete;
    EchoLine& operator=(const EchoLine&) = delete;

    bool bOpen() const { return m_iSlave >= 0; }
    int iSlave() const { return m_iSlave; }
    bool bEchoOk() const { return m_bEchoOk.load(); }

  private:
    int m_iMaster = -1;                // the far end
    int m_iSlave = -1;                 // the end the exchanges use
    std::atomic<bool> m_bEchoOk{true}; // every block was read and answered
    std::thread m_tEcho;               // the echoing thread
};

// Exchanges per second of one ping-pong round; 0 when the line failed.
double dPingPongRate()
{
    EchoLine oLine;
    if (!oLine.bOpen())
    {
        return 0;
    }
    const std::vector<uint8_t> aBlock(kBlockFrameBytes, 0xA5);
    std::vector<uint8_t> aAnswer(kAnswerFrameBytes);
    const auto tStart = std::chrono::steady_clock::now();
    bool bOk = true;
    for (size_t i = 0; i < kReferenceExchanges && bOk; ++i)
    {
        bOk = bWriteAll(oLine.iSlave(), aBlock.data(), aBlock.size()) &&
              bReadAll(oLine.iSlave(), aAnswer.data(), aAnswer.size());
    }
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    return bOk && oLine.bEchoOk() && dSeconds > 0 ? static_cast<double>(kReferenceExchanges) / dSeconds : 0;
}

// Exchanges per second of one hand-off chain round; 0 when the line or a semaphore failed.
double dHandOffRate()
{
    EchoLine oLine;
    OSAL_SEM_OBJECT ahSem[3] = {}; // to the transmitter, from the receiver, to the caller
    bool bOk = oLine.bOpen();
    for (OSAL_SEM_OBJECT& hSem : ahSem)
    {
        bOk = bOk && OSAL_eSemCreate(&hSem, "bench:handoff", 0, 1, OSAL_SEM_OPTION_BINARY) == OSAL_SUCCESS;
    }
    std::atomic<bool> bChainOk{bOk};
    const auto bTake = [&](OSAL_SEM_OBJECT hSem)
    { return bChainOk.load() && OSAL_eSemTake(hSem, kiWaitSeconds * 1000) == OSAL_SUCCESS; };
    const auto vFail = [&]
    {
        bChainOk.store(false);
        for (OSAL_SEM_OBJECT hSem : ahSem)
        {
            (void)OSAL_eSemGive(hSem); // nobody waits for ever
        }
    };
    double dSeconds = 0;
    if (bOk)
    {
        std::thread tTransmitter(
            [&]
            {
                const std::vector<uint8_t> aBlock(kBlockFrameBytes, 0xA5);
                for (size_t i = 0; i < kReferenceExchanges; ++i)
                {
                    if (!bTake(ahSem[0]) || !bWriteAll(oLine.iSlave(), aBlock.data(), aBlock.size()) ||
                        !bTake(ahSem[1]) || OSAL_eSemGive(ahSem[2]) != OSAL_SUCCESS)
                    {
                        vFail();
                        return;
                    }
                }
            });
        std::thread tReceiver(
            [&]
            {
                std::vector<uint8_t> aAnswer(kAnswerFrameBytes);
                for (size_t i = 0; i < kReferenceExchanges; ++i)
                {
                    if (!bReadAllWithin(oLine.iSlave(), aAnswer.data(), aAnswer.size()) ||
                        OSAL_eSemGive(ahSem[1]) != OSAL_SUCCESS)
                    {
                        vFail();
                        return;
                    }
                }
            });
        const auto tStart = std::chrono::steady_clock::now();
        for (size_t i = 0; i < kReferenceExchanges && bChainOk.load(); ++i)
        {
            if (OSAL_eSemGive(ahSem[0]) != OSAL_SUCCESS || !bTake(ahSem[2]))
            {
                vFail();
            }
        }
        dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
        tTransmitter.join();
        tReceiver.join();
    }
    for (OSAL_SEM_OBJECT hSem : ahSem)
    {
        if (hSem != OSAL_INVALID_OBJECT_HDL)
        {
            (void)OSAL_eSemDelete(hSem);
        }
    }
    return bChainOk.load() && oLine.bEchoOk() && dSeconds > 0
               ? static_cast<double>(kReferenceExchanges) / dSeconds
               : 0;
}

// The median of the rounds' rates (a busy host slows single rounds); 0 when a round failed.
double dMedian(std::vector<double> aRates)
{
    if (aRates.empty() || std::any_of(aRates.begin(), aRates.end(), [](double d) { return d <= 0; }))
    {
        return 0;
    }
    std::sort(aRates.begin(), aRates.end());
    return aRates[aRates.size() / 2];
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
    // The references' rounds are spread before and after the updates, so a host that is busy
    // for a while weighs on both sides alike.
    std::vector<double> aPingPong;
    std::vector<double> aHandOff;
    const auto vReferenceRounds = [&]
    {
        for (int i = 0; i < kiReferenceRounds; ++i)
        {
            aPingPong.push_back(dPingPongRate());
            aHandOff.push_back(dHandOffRate());
        }
    };
    vReferenceRounds();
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
    vReferenceRounds();
    const double dPingPong = dMedian(aPingPong);
    const double dHandOff = dMedian(aHandOff);
    if (dPingPong <= 0 || dHandOff <= 0)
    {
        rState.SkipWithError("a pseudo-terminal reference failed");
        return;
    }
    const double dBlocksPerSecond = static_cast<double>(kBlocks * static_cast<size_t>(n64Updates)) / dWall;
    rState.counters["blocks_per_s"] = dBlocksPerSecond;
    rState.counters["cpu_s_per_MiB"] = dCpu / static_cast<double>(n64Updates); // library and simulator
    rState.counters["line_115200_blocks_per_s"] = kLineBlocksPerSecond;
    rState.counters["pingpong_per_s"] = dPingPong;
    rState.counters["share_of_pingpong"] = dBlocksPerSecond / dPingPong;
    rState.counters["handoff_chain_per_s"] = dHandOff;
    rState.counters["handoff_share_of_pingpong"] = dHandOff / dPingPong; // the most the tasks allow
    rState.counters["share_of_handoff_chain"] = dBlocksPerSecond / dHandOff;
    // The rate goal is shown, not enforced: the run fails only when the update itself does.
    rState.counters["goal_share_met"] = dBlocksPerSecond >= kGoalShare * dPingPong ? 1 : 0;
}
BENCHMARK(BM_FirmwareUpdate1MiB)->UseManualTime()->Iterations(kiUpdates)->Unit(benchmark::kMillisecond);

} // namespace

BENCH_MAIN()
