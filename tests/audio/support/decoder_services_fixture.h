// The decoder double with the services a decoder holds and drives from its task (the game alert,
// traffic and weather now), after a real library start in a private data directory. The double's
// event handler runs on the test's task: it hands events 49 and 50 to the services through the
// audio seams, as the decoder's task does, whenever the test pumps it. The module's version data
// are a real version object the case shapes; the radio double logs every command the services
// send. Include it in exactly one file of a test program (it brings the doubles' definitions).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_seams.h"
#include "audio/ccache.h"
#include "audio/fakes/fake_decoder.h"
#include "audio/fakes/fake_module.h"
#include "audio/fakes/fake_radio.h"
#include "core/kra.h"
#include "core/kra_cm.h"
#include "core/kra_object.h"
#include "core/kra_tag.h"
#include "link/module_version.h"
#include "osal/temp_dir_test.h"
#include "osal/test_task_support.h"

namespace decoder_services_test
{

using audio_fakes::DecoderDouble;
using audio_fakes::ModuleDouble;
using audio_fakes::RadioDouble;

inline constexpr int kWaitMs = 10000;
// The event the pump waits for behind everything posted before (the services never post it).
inline constexpr uint32_t kBarrierEvent = DECODER_EVENT_TYPE_MINUTE;

// The module's version data a case starts from: protocol 3.0.0, both service bytes set.
struct VERSION_STRUCT
{
    uint32_t un32Protocol = 0x30000; // packed protocol version
    uint8_t un8ChannelLimit = 8;     // single byte 3
    uint8_t un8ReportNow = 1;        // single byte 4
};

// Waits until fnDone answers true (it may pump the decoder's queue); false after kWaitMs.
inline bool bWaitUntil(const std::function<bool()>& fnDone)
{
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!fnDone())
    {
        if (std::chrono::steady_clock::now() >= tEnd)
        {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

class DecoderServicesTest : public osal_test::TempDirTest
{
  protected:
    DecoderServicesTest() : TempDirTest("decsvc") {}

    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        ASSERT_EQ(KRA_eInitialize(sPath("data").c_str(), nullptr, nullptr, nullptr), KRA_RETURN_CODE_SUCCESS);
        m_poModule = std::make_unique<ModuleDouble>();
        m_poRadio = std::make_unique<RadioDouble>();
        m_poModule->hVersion = MODULE_VERSION_hCreate(m_poModule->h(), nullptr);
        ASSERT_NE(m_poModule->hVersion, nullptr);
        m_poDecoder = std::make_unique<DecoderDouble>("Audio");
        ASSERT_TRUE(m_poDecoder->bReady());
        m_poDecoder->hModule = m_poModule->h();
        ASSERT_EQ(TAG_eGet("DECODER", CM_hRootTag(), &m_poDecoder->hConfigTag, "Audio", TRUE),
                  KRA_RETURN_CODE_SUCCESS);
        // As the decoder's task: the requests go to the object the decoder holds at dispatch.
        m_poDecoder->tnOnEvent = [this](const DecoderDouble::Event& rEvent)
        {
            const AUDIO_SEAMS_STRUCT& rSeams = AUDIO_sSeams();
            if (rEvent.un32Type == DECODER_EVENT_TYPE_GAME_ALERT && m_poDecoder->hGameAlert != nullptr &&
                rSeams.bGameAlertHandleRequest != nullptr)
            {
                (void)rSeams.bGameAlertHandleRequest(m_poDecoder->hGameAlert, rEvent.aun8.data());
            }
            if (rEvent.un32Type == DECODER_EVENT_TYPE_REPORTS && rSeams.bReportNowHandleRequest != nullptr)
            {
                (void)rSeams.bReportNowHandleRequest(h(), m_poDecoder->hReportNow, rEvent.aun8.data());
            }
        };
    }

    void TearDown() override
    {
        if (m_poDecoder != nullptr)
        {
            // As the decoder's teardown.
            const AUDIO_SEAMS_STRUCT& rSeams = AUDIO_sSeams();
            if (m_poDecoder->hGameAlert != nullptr)
            {
                rSeams.vGameAlertDestroy(m_poDecoder->hGameAlert);
                m_poDecoder->hGameAlert = nullptr;
            }
            if (m_poDecoder->hReportNow != nullptr)
            {
                rSeams.vReportNowDestroy(m_poDecoder->hReportNow);
                m_poDecoder->hReportNow = nullptr;
            }
            m_poDecoder.reset();
        }
        if (m_poModule != nullptr && m_poModule->hVersion != nullptr)
        {
            MODULE_VERSION_vDestroy(m_poModule->hVersion);
            m_poModule->hVersion = nullptr;
        }
        m_poRadio.reset();
        m_poModule.reset();
        (void)KRA_eUninitialize();
        TempDirTest::TearDown();
    }

    DECODER_OBJECT h() const { return m_poDecoder->h(); }

    // Stores version data (the record's valid flag set) in the module's version object.
    void vVersion(const VERSION_STRUCT& sVersion)
    {
        MODULE_VERSION_RECORD_STRUCT sRecord = {};
        sRecord.aun8Protocol[0] = static_cast<uint8_t>(sVersion.un32Protocol >> 16);
        sRecord.aun8Protocol[1] = static_cast<uint8_t>(sVersion.un32Protocol >> 8);
        sRecord.aun8Protocol[2] = static_cast<uint8_t>(sVersion.un32Protocol);
        sRecord.aun8Single[2] = sVersion.un8ChannelLimit;
        sRecord.aun8Single[3] = sVersion.un8ReportNow;
        ASSERT_EQ(MODULE_VERSION_bStore(m_poModule->hVersion, &sRecord), TRUE);
    }

    // Runs the decoder's task until everything posted before has been handled.
    bool bSync()
    {
        void* pvPayload = nullptr;
        KRAE_EVENT_STRUCT* psEvent = DECODER_hAllocateEvent(h(), kBarrierEvent, 0, &pvPayload);
        return psEvent != nullptr && KRAE_bPostEvent(psEvent) == TRUE &&
               m_poDecoder->bPumpUntil(kBarrierEvent);
    }

    // Runs fnCall as the radio glue does: on the decoder's task under its lock, the queue handled.
    template <typename F> void vAsGlue(F fnCall)
    {
        ASSERT_TRUE(bSync());
        ASSERT_EQ(KRAO_bLock(h(), KRAO_LOCK_WAIT_FOREVER), TRUE);
        fnCall();
        KRAO_vUnlock(h());
    }

    // A channel of the decoder's cache.
    void vChannel(int16_t n16ServiceId, int16_t n16ChannelId)
    {
        KRA_OBJECT hChannel = CCACHE_hAddChannel(m_poDecoder->hCache(), n16ServiceId, n16ChannelId);
        ASSERT_NE(hChannel, nullptr);
        m_poDecoder->mChannels[n16ChannelId] = hChannel;
    }

    // The STRING value of a tag as text ("<none>" without one).
    static std::string sValue(TAG_OBJECT hTag)
    {
        STRING_OBJECT hValue = nullptr;
        std::string s = "<none>";
        if (hTag != nullptr &&
            TAG_eGetTagValue(hTag, TAG_TYPE_STRING, &hValue, nullptr) == KRA_RETURN_CODE_SUCCESS)
        {
            s = STRING_pacCStr(hValue);
        }
        if (hValue != nullptr)
        {
            STRING_vDestroy(hValue);
        }
        return s;
    }

    // The first child of a tag with the name (null: none).
    static TAG_OBJECT hChild(TAG_OBJECT hParent, const char* pacName)
    {
        TAG_OBJECT hTag = nullptr;
        return hParent != nullptr &&
                       TAG_eGet(pacName, hParent, &hTag, nullptr, FALSE) == KRA_RETURN_CODE_SUCCESS
                   ? hTag
                   : nullptr;
    }

    std::unique_ptr<ModuleDouble> m_poModule;
    std::unique_ptr<RadioDouble> m_poRadio;
    std::unique_ptr<DecoderDouble> m_poDecoder;
};

} // namespace decoder_services_test
