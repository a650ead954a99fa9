// The real decoder with its own task over the MODULE and radio doubles, in a private data
// directory with the real descriptions and identifier types: a callback that records what the
// application was told, the barrier that waits until the decoder's task has handled everything
// posted before, the module-ready event as the module posts it, and the release that waits until
// the decoder is gone. Include it in exactly one file of a test program (it brings the doubles'
// definitions).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/channel.h"
#include "audio/decoder.h"
#include "audio/decoder_internal.h"
#include "audio/fakes/fake_module.h"
#include "audio/fakes/fake_radio.h"
#include "audio/monitor/cme.h"
#include "audio/song_tag.h"
#include "core/kra_cdo.h"
#include "core/kra_cid.h"
#include "core/kra_cm.h"
#include "core/kra_tag.h"
#include "core/test_cm_support.h"
#include "dataservices/art/art_joins.h"
#include "osal/test_task_support.h"

namespace real_decoder_test
{

inline constexpr uint32_t kAllBits = DECODER_EVENT_ALL;
// Posted through DECODER_bUpdate to wait for the task; nothing else in these programs raises it.
inline constexpr uint32_t kBarrierBit = DECODER_EVENT_BLEND;
inline constexpr int kWaitMs = 10000;

// What the application's callback was told, with waits on it.
class Callback
{
  public:
    static void vCallback(DECODER_OBJECT, uint32_t un32Events, KRA_OBJECT, void* pvArgument)
    {
        auto* ps = static_cast<Callback*>(pvArgument);
        const std::lock_guard<std::mutex> oGuard(ps->m_oMutex);
        ps->m_aun32Calls.push_back(un32Events);
        ps->m_un32Seen |= un32Events;
        ps->m_oChanged.notify_all();
    }
    // Waits until every bit has been delivered since the last take; TRUE when they were.
    bool bWaitBits(uint32_t un32Bits)
    {
        std::unique_lock<std::mutex> oLock(m_oMutex);
        return m_oChanged.wait_for(oLock, std::chrono::milliseconds(kWaitMs),
                                   [&] { return (m_un32Seen & un32Bits) == un32Bits; });
    }
    // The bits delivered since the last take, then forgotten.
    uint32_t un32Take()
    {
        const std::lock_guard<std::mutex> oGuard(m_oMutex);
        const uint32_t un32Seen = m_un32Seen;
        m_un32Seen = 0;
        m_aun32Calls.clear();
        return un32Seen;
    }
    std::vector<uint32_t> aun32Calls()
    {
        const std::lock_guard<std::mutex> oGuard(m_oMutex);
        return m_aun32Calls;
    }

  private:
    std::mutex m_oMutex;
    std::condition_variable m_oChanged;
    uint32_t m_un32Seen = 0;
    std::vector<uint32_t> m_aun32Calls;
};

class RealDecoderTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_EQ(CM_eInitialize(CM_FILE_NAME, m_oDir.sPath().c_str(), nullptr, nullptr, nullptr),
                  KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(CID_bInitialize(nullptr), TRUE);
        m_sServices = {};
        SONG_TAG_vFillCdoServices(&m_sServices);
        CHANNEL_vFillCdoServices(&m_sServices);
        CME_vFillCdoServices(&m_sServices);
        ART_SERVICE_vFillCdoServices(&m_sServices);
        CDO_vServicesSet(&m_sServices);
        ASSERT_EQ(CDO_bInitialize(), TRUE);
        m_oModule.eMonitorAnswer = KRA_RETURN_CODE_SUCCESS;
    }
    void TearDown() override
    {
        while (!m_ahDecoders.empty())
        {
            vReleaseAndWait(m_ahDecoders.back());
        }
        CDO_vServicesSet(nullptr);
        EXPECT_EQ(CM_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    }

    // A decoder on the module double, its first delivery awaited.
    DECODER_OBJECT hNew(const char* pacName = "Audio", uint32_t un32Mask = kAllBits)
    {
        DECODER_OBJECT hDecoder =
            DECODER_hCreate(m_oModule.h(), pacName, un32Mask, Callback::vCallback, &m_oCallback);
        if (hDecoder != nullptr)
        {
            m_ahDecoders.push_back(hDecoder);
            EXPECT_TRUE(m_oCallback.bWaitBits(un32Mask & DECODER_EVENT_STATE));
        }
        return hDecoder;
    }
    // Waits until the decoder's task has handled everything posted before.
    bool bSync(DECODER_OBJECT hDecoder)
    {
        (void)m_oCallback.un32Take();
        return DECODER_bUpdate(hDecoder, kBarrierBit) == TRUE && m_oCallback.bWaitBits(kBarrierBit);
    }
    // The module stops the decoder; waits for the stop and for the reset the stop posts behind
    // whatever was queued, so the decoder is back at its start when this returns.
    bool bModuleStopped(DECODER_OBJECT hDecoder)
    {
        return DECODER_bModuleEvent(hDecoder, DECODER_EVENT_TYPE_MODULE_STOPS) == TRUE && bSync(hDecoder) &&
               bSync(hDecoder);
    }
    // Posts event 14 as the module would, from a module and with a capability word.
    bool bModuleReady(DECODER_OBJECT hDecoder, KRA_OBJECT hFrom, uint32_t un32Capability)
    {
        void* pvPayload = nullptr;
        KRAE_EVENT_STRUCT* psEvent =
            DECODER_hAllocateEvent(hDecoder, DECODER_EVENT_TYPE_MODULE_READY, 0, &pvPayload);
        if (psEvent == nullptr)
        {
            return false;
        }
        DECODER_MODULE_READY_PAYLOAD sReady = {};
        sReady.tModule = reinterpret_cast<uintptr_t>(hFrom);
        sReady.un32Capability = un32Capability;
        std::memcpy(pvPayload, &sReady, sizeof(sReady));
        return KRAE_bPostEvent(psEvent) == TRUE && bSync(hDecoder);
    }
    // The module's tag, so that the decoder has a configuration.
    void vGiveModuleATag()
    {
        TAG_OBJECT hModuleTag = nullptr;
        ASSERT_EQ(TAG_eGet("MODULE", CM_hRootTag(), &hModuleTag, "0", TRUE), KRA_RETURN_CODE_SUCCESS);
        m_oModule.hTag = hModuleTag;
    }
    // A decoder whose audio services started without error; null otherwise.
    DECODER_OBJECT hStarted(const char* pacName = "Audio", uint32_t un32Mask = kAllBits)
    {
        DECODER_OBJECT hDecoder = hNew(pacName, un32Mask);
        if (hDecoder == nullptr || !bModuleReady(hDecoder, m_oModule.h(), DECODER_CAPABILITY_AUDIO) ||
            DECODER_eErrorCode(hDecoder) != 0)
        {
            return nullptr;
        }
        return hDecoder;
    }
    void vReleaseAndWait(DECODER_OBJECT hDecoder)
    {
        m_oModule.bDetachOnRemove = true;
        DECODER_vRelease(hDecoder);
        EXPECT_TRUE(bGone(hDecoder));
        m_ahDecoders.erase(std::remove(m_ahDecoders.begin(), m_ahDecoders.end(), hDecoder),
                           m_ahDecoders.end());
    }
    // Waits until the object is no longer valid (a decoder's teardown runs on its own task).
    static bool bGone(KRA_OBJECT hObject)
    {
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (KRAO_bValid(hObject) == TRUE && std::chrono::steady_clock::now() < tEnd)
        {
            std::this_thread::yield();
        }
        return KRAO_bValid(hObject) == FALSE;
    }
    // A read of the decoder's record under its lock (the task is idle after a sync).
    template <typename F> void vWithRecord(DECODER_OBJECT hDecoder, F fnUse)
    {
        DECODER_Lock oLock(hDecoder);
        ASSERT_TRUE(oLock.held());
        fnUse(oLock.ps());
    }

    cfg_test::TempDir m_oDir;
    CDO_SERVICES_STRUCT m_sServices = {};
    audio_fakes::ModuleDouble m_oModule;
    audio_fakes::RadioDouble m_oRadio;
    Callback m_oCallback;
    std::vector<DECODER_OBJECT> m_ahDecoders;
};

} // namespace real_decoder_test
