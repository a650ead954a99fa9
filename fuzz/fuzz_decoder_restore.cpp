// Fuzz target: a decoder started from arbitrary "kra.cfg" text. Each input, given its trailer,
// becomes the configuration a fresh manager loads; the real decoder (on the MODULE and radio
// doubles, whose tag is the root) reads its "DECODER" tag (instance "Audio") when its module is
// ready and loads its channel blends when the line-up is complete. Whatever the text holds, the
// start channel and every listed service are service ids, a restored mix sits in a slot below the
// slot count, and nothing stays allocated once the decoder and the manager are gone.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/decoder.h"
#include "audio/decoder_internal.h"
#include "audio/fakes/fake_module.h"
#include "audio/fakes/fake_radio.h"
#include "audio/monitor/cme.h"
#include "core/kra_cdo.h"
#include "core/kra_cid.h"
#include "core/kra_cm.h"
#include "core/kra_tag.h"
#include "core/test_cm_support.h"
#include "fuzz_support.h"
#include "link/module_version.h"
#include "osal/osal_task.h"
#include "osal/test_task_support.h"

namespace
{

std::string gsDir;              // the library directory of the run
CDO_SERVICES_STRUCT gsServices; // what descriptions call of channels and the content monitor

constexpr uint8_t FUZZ_MIX_SLOTS = 4;         // the channel-blend count the module reports
constexpr uint32_t FUZZ_BARRIER = 0x8000;     // a bit posted to wait for the decoder's task
constexpr int FUZZ_WAIT_MS = 20000;           // no step of the decoder's task takes this long
constexpr uint32_t FUZZ_TRANSIENT_BLOCKS = 2; // blocks the OSAL's own tasks may hold at rest

// The decoder's deliveries, with a wait on a bit.
struct Deliveries
{
    std::mutex oMutex;
    std::condition_variable oChanged;
    uint32_t un32Seen = 0;

    static void vCallback(DECODER_OBJECT, uint32_t un32Events, KRA_OBJECT, void* pvArgument)
    {
        auto* ps = static_cast<Deliveries*>(pvArgument);
        const std::lock_guard<std::mutex> oGuard(ps->oMutex);
        ps->un32Seen |= un32Events;
        ps->oChanged.notify_all();
    }
    // Waits until the task has handled everything posted before.
    bool bSync(DECODER_OBJECT hDecoder)
    {
        {
            const std::lock_guard<std::mutex> oGuard(oMutex);
            un32Seen = 0;
        }
        if (DECODER_bUpdate(hDecoder, FUZZ_BARRIER) != TRUE)
        {
            return false;
        }
        std::unique_lock<std::mutex> oLock(oMutex);
        return oChanged.wait_for(oLock, std::chrono::milliseconds(FUZZ_WAIT_MS),
                                 [&] { return (un32Seen & FUZZ_BARRIER) != 0; });
    }
};

bool bSetUp()
{
    char acTemplate[] = "/tmp/kra_fuzz_decoder_XXXXXX";
    const char* pacDir = mkdtemp(acTemplate);
    if (pacDir == nullptr || !kernel_test::bOsalStart() || CID_bInitialize(nullptr) != TRUE)
    {
        return false;
    }
    gsDir = pacDir;
    CHANNEL_vFillCdoServices(&gsServices);
    CME_vFillCdoServices(&gsServices);
    CDO_vServicesSet(&gsServices);
    return CDO_bInitialize() == TRUE;
}

void vCheckIds(const audio_fakes::RadioDouble& rRadio)
{
    for (const audio_fakes::RadioDouble::List& rList : rRadio.asLists)
    {
        for (const int16_t n16 : rList.an16Ids)
        {
            FUZZ_CHECK(n16 >= 0 && n16 < AUDIO_ID_NONE);
        }
    }
    for (const int16_t n16 : rRadio.an16InfoRequests)
    {
        FUZZ_CHECK(n16 >= 0 && n16 < AUDIO_ID_NONE);
    }
}

// One start of the decoder on the loaded configuration, through its release.
void vRound()
{
    audio_fakes::ModuleDouble oModule;
    audio_fakes::RadioDouble oRadio;
    Deliveries oDeliveries;
    oModule.hTag = CM_hRootTag();
    oModule.eMonitorAnswer = KRA_RETURN_CODE_SUCCESS;
    oModule.bDetachOnRemove = true;
    oModule.hVersion = MODULE_VERSION_hCreate(oModule.h(), nullptr);
    FUZZ_CHECK(oModule.hVersion != nullptr);
    MODULE_VERSION_RECORD_STRUCT sRecord = {};
    sRecord.aun8Single[DECODER_MIX_COUNT_BYTE - 1] = FUZZ_MIX_SLOTS;
    FUZZ_CHECK(MODULE_VERSION_bStore(oModule.hVersion, &sRecord) == TRUE);

    DECODER_OBJECT hDecoder =
        DECODER_hCreate(oModule.h(), "Audio", DECODER_EVENT_ALL, Deliveries::vCallback, &oDeliveries);
    FUZZ_CHECK(hDecoder != nullptr);
    DECODER_MODULE_READY_PAYLOAD sReady = {};
    sReady.tModule = reinterpret_cast<uintptr_t>(oModule.h());
    sReady.un32Capability = DECODER_CAPABILITY_AUDIO;
    FUZZ_CHECK(DECODER_bPost(hDecoder, DECODER_EVENT_TYPE_MODULE_READY, &sReady, sizeof(sReady), 0));
    FUZZ_CHECK(DECODER_bPost(hDecoder, DECODER_EVENT_TYPE_LINE_UP_COMPLETE, nullptr, 0, 0));
    FUZZ_CHECK(oDeliveries.bSync(hDecoder));

    // A stored text may fail the start (error 5), never anything else.
    const uint32_t un32Error = DECODER_eErrorCode(hDecoder);
    FUZZ_CHECK(un32Error == DECODER_ERROR_NONE || un32Error == DECODER_ERROR_INIT);
    {
        DECODER_Lock oLock(hDecoder);
        FUZZ_CHECK(oLock.held());
        const DECODER_STRUCT* ps = oLock.ps();
        if (ps->hLastChannel != nullptr)
        {
            const int16_t n16Start = CHANNEL_n16ServiceId(ps->hLastChannel);
            FUZZ_CHECK(n16Start >= 0 && n16Start < AUDIO_ID_NONE);
        }
        FUZZ_CHECK(ps->un8MixCount <= FUZZ_MIX_SLOTS);
        for (uint8_t i = ps->un8MixCount; i < AUDIO_MIX_SLOTS_MAX; ++i)
        {
            FUZZ_CHECK(ps->ahMixes[i] == nullptr);
        }
    }
    vCheckIds(oRadio);

    DECODER_vRelease(hDecoder);
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(FUZZ_WAIT_MS);
    while (KRAO_bValid(hDecoder) == TRUE && std::chrono::steady_clock::now() < tEnd)
    {
        std::this_thread::yield();
    }
    FUZZ_CHECK(KRAO_bValid(hDecoder) == FALSE);
    // The object goes before its task has ended; the task's own blocks go with the task.
    while (OSAL_hTaskGetHandleByName("DECODER.Audio") != OSAL_INVALID_OBJECT_HDL &&
           std::chrono::steady_clock::now() < tEnd)
    {
        std::this_thread::yield();
    }
    FUZZ_CHECK(OSAL_hTaskGetHandleByName("DECODER.Audio") == OSAL_INVALID_OBJECT_HDL);
    MODULE_VERSION_vDestroy(oModule.hVersion);
    oModule.hVersion = nullptr;
}

// One input through the manager and the decoder.
void vInput(const std::string& sTree)
{
    const std::string sPath = gsDir + "/" + CM_FILE_NAME;
    const std::string sFile = cfg_test::sWithTrailer(sTree);
    FILE* psFile = fopen(sPath.c_str(), "wb");
    FUZZ_CHECK(psFile != nullptr);
    FUZZ_CHECK(fwrite(sFile.data(), 1, sFile.size(), psFile) == sFile.size());
    fclose(psFile);
    FUZZ_CHECK(CM_eInitialize(CM_FILE_NAME, gsDir.c_str(), nullptr, nullptr, nullptr) ==
               KRA_RETURN_CODE_SUCCESS);
    vRound();
    FUZZ_CHECK(CM_eUninitialize() == KRA_RETURN_CODE_SUCCESS);
    (void)remove(sPath.c_str());
}

// The named blocks come back within the baseline; the tasks and timers of a stopped decoder and
// manager give theirs back a moment after they are gone, so the count is waited for.
bool bSettles(uint32_t un32Baseline)
{
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(FUZZ_WAIT_MS);
    while (FUZZ_un32NamedBlocks() > un32Baseline + FUZZ_TRANSIENT_BLOCKS &&
           std::chrono::steady_clock::now() < tEnd)
    {
        std::this_thread::yield();
    }
    return FUZZ_un32NamedBlocks() <= un32Baseline + FUZZ_TRANSIENT_BLOCKS;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = bSetUp();
    FUZZ_CHECK(bReady);
    // What the first round leaves for the process is not an input's doing.
    static const uint32_t un32Baseline = []
    {
        vInput(std::string());
        return FUZZ_un32NamedBlocks();
    }();
    vInput(std::string(reinterpret_cast<const char*>(pun8Data), tSize));
    FUZZ_CHECK(bSettles(un32Baseline));
    return 0;
}
