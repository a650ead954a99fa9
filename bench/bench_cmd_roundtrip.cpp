// Command/response round trips per second: a keep-alive command through the control connection,
// the frame layer and the serial driver over a pseudo-terminal to the module simulator, which
// answers at once; the sender waits for each response.
#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <atomic>
#include <string>

#include "core/kra_object.h"
#include "link/vqr_cmd.h"
#include "link/vqr_conn.h"
#include "link/vqr_frame.h"
#include "link/vqr_framework.h"
#include "osal/os/posix/port/os_serial.h"
#include "osal/osal.h"
#include "osal/osal_device.h"
#include "osal/osal_file.h"
#include "osal/osal_ll.h"
#include "osal/test_task_support.h"
#include "sim/sim_module.h"

namespace
{

constexpr const char* kacDevice = "radio:";
constexpr uint8_t kun8Baud57600 = 0;

// The link as the start-up state machine leaves it: link, control and data connections open on
// "radio:" and the link started. Made once; the process ends with it.
struct Link
{
    SIM_OBJECT* hSim = nullptr;
    STI_CONNECTION_OBJECT hControl = nullptr;
    bool bReady = false;
};

Link& rLink()
{
    static Link sLink;
    static std::atomic<bool> bMade{false};
    if (bMade.exchange(true))
    {
        return sLink;
    }
    if (!kernel_test::bOsalStart() || !STI_bInitialize())
    {
        return sLink;
    }
    SIM_CONFIG_STRUCT sConfig;
    sConfig.bCheckLineSpeed = false; // a pseudo-terminal moves bytes as fast as it can
    sLink.hSim = SIM_hCreate(sConfig);
    if (sLink.hSim == nullptr)
    {
        return sLink;
    }
    const std::string sSlave = SIM_pcSlavePath(sLink.hSim);
    if (OSAL_n32DeviceRegister(kacDevice, &OSAL_sSerialDriver, sSlave.c_str(), sSlave.size() + 1) != 0)
    {
        return sLink;
    }
    OSAL_FILE_OBJECT hFile = OSAL_hFopen(kacDevice, "57600,N,8,1");
    OSAL_LL_OBJECT hDataList = nullptr;
    if (hFile == nullptr || OSAL_eLinkedListCreate(&hDataList, "VQR:DataList", VQR_n16CompareUn16,
                                                   OSAL_LL_OPTION_UNIQUE) != OSAL_SUCCESS)
    {
        return sLink;
    }
    VQR_CONNECTION_STRUCT* psLink = VQR_hConnectionCreate(nullptr, VQR_KIND_LINK, 0, nullptr);
    VQR_CONNECTION_STRUCT* psControl =
        VQR_hConnectionCreate(nullptr, VQR_KIND_CONTROL, VQR_RESPONSE_DEPTH, hDataList);
    if (psLink == nullptr || psControl == nullptr)
    {
        return sLink;
    }
    STI_CONNECTION_OBJECT hLink =
        STI_hConnectionOpen("VQR:Link", VQR_n32LinkHandler, nullptr, psLink, &VQRLL_sProtocolDriver, hFile,
                            static_cast<int>(VQR_KIND_LINK));
    sLink.hControl = STI_hConnectionOpen("VQR:Control", VQR_n32ControlHandler, nullptr, psControl,
                                         &VQRLL_sProtocolDriver, hFile, static_cast<int>(VQR_KIND_CONTROL));
    sLink.bReady =
        hLink != nullptr && sLink.hControl != nullptr && VQR_eLinkStartCmd(hLink, kun8Baud57600) == 0;
    return sLink;
}

void BM_CommandRoundTrip(benchmark::State& rState)
{
    Link& rRef = rLink();
    if (!rRef.bReady)
    {
        rState.SkipWithError("the link to the simulator could not be set up");
        return;
    }
    for (auto _ : rState)
    {
        if (VQR_eCmd00E0(rRef.hControl) != 0)
        {
            rState.SkipWithError("a command was not answered with status 0");
            return;
        }
    }
    rState.SetItemsProcessed(static_cast<int64_t>(rState.iterations()));
}
BENCHMARK(BM_CommandRoundTrip)->UseRealTime();

} // namespace

BENCH_MAIN()
