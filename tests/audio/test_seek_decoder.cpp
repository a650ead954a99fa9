// The seek services on the real decoder over the MODULE and radio doubles: the decoder's three
// seek slots, the alert bit the start adds to the decoder's registered mask, and the decoder's
// teardown destroying the services it still holds through the audio seams.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "audio/audio_seams.h"
#include "audio/decoder.h"
#include "audio/decoder_internal.h"
#include "audio/fakes/fake_module.h"
#include "audio/fakes/fake_radio.h"
#include "audio/seek/seek.h"
#include "core/kra_cdo.h"
#include "core/kra_cid.h"
#include "core/kra_cm.h"
#include "core/kra_tag.h"
#include "core/test_cm_support.h"
#include "osal/test_task_support.h"

namespace
{

// Part of the mask hStarted registers, so that vCallback gets it back; bSync waits for this bit,
// and a test that waited for a real BLEND event could not tell the two apart.
constexpr uint32_t kBarrierBit = DECODER_EVENT_BLEND; // posted through DECODER_bUpdate to wait for the task
// Upper limit for each wait, not a delay: a wait ends as soon as its condition holds, so only a
// failing run takes the full ten seconds.
constexpr int kWaitMs = 10000;

class SeekDecoderTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_EQ(CM_eInitialize(CM_FILE_NAME, m_oDir.sPath().c_str(), nullptr, nullptr, nullptr),
                  KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(CID_bInitialize(nullptr), TRUE);
        ASSERT_EQ(CDO_bInitialize(), TRUE);
        SEEK_vFillAudioSeams(&m_sSeams);
        // Set before any test body creates a decoder, so that the decoder meets the seek services'
        // functions from its start.
        AUDIO_vSeamsSet(&m_sSeams);
        m_oModule.eMonitorAnswer = KRA_RETURN_CODE_SUCCESS;
        TAG_OBJECT hModuleTag = nullptr;
        ASSERT_EQ(TAG_eGet("MODULE", CM_hRootTag(), &hModuleTag, "0", TRUE), KRA_RETURN_CODE_SUCCESS);
        m_oModule.hTag = hModuleTag;
    }
    void TearDown() override
    {
        // The seams point into this fixture, so they are reset while m_sSeams still exists and
        // before the libraries go down.
        AUDIO_vSeamsSet(nullptr);
        CDO_vUninitialize();
        EXPECT_EQ(CM_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    }

    // Collects bits with OR under the mutex, so events that arrive before the test starts waiting
    // are still found by bWaitBits. pvTest is the fixture that hStarted passed as callback
    // argument.
    static void vCallback(DECODER_OBJECT, uint32_t un32Events, KRA_OBJECT, void* pvTest)
    {
        auto* ps = static_cast<SeekDecoderTest*>(pvTest);
        const std::lock_guard<std::mutex> oGuard(ps->m_oMutex);
        ps->m_un32Seen |= un32Events;
        ps->m_oChanged.notify_all();
    }
    // Waits until all bits of un32Bits have been seen, not just one: with 0x6 wanted and 0x2 seen
    // it goes on waiting. Returns false after kWaitMs.
    bool bWaitBits(uint32_t un32Bits)
    {
        std::unique_lock<std::mutex> oLock(m_oMutex);
        const bool bSeen = m_oChanged.wait_for(oLock, std::chrono::milliseconds(kWaitMs),
                                               [&] { return (m_un32Seen & un32Bits) == un32Bits; });
        // Clears every collected bit, also those not asked for and also after a timeout, so the
        // next wait needs fresh events. A test that needs two bits must ask for them in one call.
        m_un32Seen = 0;
        return bSeen;
    }
    // Waits until the decoder's task has handled everything posted before.
    bool bSync(DECODER_OBJECT hDecoder)
    {
        return DECODER_bUpdate(hDecoder, kBarrierBit) == TRUE && bWaitBits(kBarrierBit);
    }
    // A decoder whose audio services started (event 14 as the module posts it).
    DECODER_OBJECT hStarted()
    {
        DECODER_OBJECT hDecoder =
            DECODER_hCreate(m_oModule.h(), "Audio", DECODER_EVENT_STATE | kBarrierBit, vCallback, this);
        // Taking the first STATE event here also empties m_un32Seen before the ready event is
        // posted.
        if (hDecoder == nullptr || !bWaitBits(DECODER_EVENT_STATE))
        {
            return nullptr;
        }
        void* pvPayload = nullptr;
        KRAE_EVENT_STRUCT* psEvent =
            DECODER_hAllocateEvent(hDecoder, DECODER_EVENT_TYPE_MODULE_READY, 0, &pvPayload);
        if (psEvent == nullptr)
        {
            return nullptr;
        }
        DECODER_MODULE_READY_PAYLOAD sReady = {};
        sReady.tModule = reinterpret_cast<uintptr_t>(m_oModule.h());
        sReady.un32Capability = DECODER_CAPABILITY_AUDIO;
        std::memcpy(pvPayload, &sReady, sizeof(sReady));
        // The order of the operands matters: the error code is read only after bSync, when the
        // task has handled the ready event and any error from it is recorded.
        return KRAE_bPostEvent(psEvent) == TRUE && bSync(hDecoder) && DECODER_eErrorCode(hDecoder) == 0
                   ? hDecoder
                   : nullptr;
    }
    // Reads the mask under the decoder's lock because the decoder's task may change it. 0 also
    // stands for a lock that was not obtained.
    uint32_t un32RegisteredMask(DECODER_OBJECT hDecoder)
    {
        DECODER_Lock oLock(hDecoder);
        return oLock.held() ? oLock.ps()->un32RegisteredMask : 0;
    }

    cfg_test::TempDir m_oDir;
    AUDIO_SEAMS_STRUCT m_sSeams = {};
    audio_fakes::ModuleDouble m_oModule;
    audio_fakes::RadioDouble m_oRadio;
    std::mutex m_oMutex;
    std::condition_variable m_oChanged;
    uint32_t m_un32Seen = 0;
};

TEST_F(SeekDecoderTest, TheDecoderHoldsItsServicesAndTearsThemDown)
{
    DECODER_OBJECT hDecoder = hStarted();
    ASSERT_NE(hDecoder, nullptr);
    KRA_OBJECT hSeek = nullptr;
    // A valid service with an empty slot gives NOT_FOUND, while SEEK_SERVICES, one of the indexes
    // outside the slots, gives INVALID_INPUT.
    EXPECT_EQ(DECODER_eSeekService(hDecoder, SEEK_SERVICE_SPORTS, &hSeek), KRA_RETURN_CODE_NOT_FOUND);
    EXPECT_EQ(DECODER_eSeekService(hDecoder, SEEK_SERVICES, &hSeek), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(DECODER_eSeekService(hDecoder, 0, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    // A MODULE handle is a valid object but no decoder, which gives ERROR rather than
    // INVALID_INPUT.
    EXPECT_EQ(DECODER_eSeekService(m_oModule.h(), 0, &hSeek), KRA_RETURN_CODE_ERROR);
    EXPECT_EQ(DECODER_bSetSeekService(hDecoder, SEEK_SERVICES, m_oModule.h()), FALSE);
    EXPECT_EQ(un32RegisteredMask(hDecoder) & SEEK_NOTIFY_BIT, 0u);

    ASSERT_EQ(SEEK_eStart(hDecoder, SEEK_SERVICE_TRAFFIC_WEATHER), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(SEEK_eStart(hDecoder, SEEK_SERVICE_ARTIST_TITLE), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(SEEK_eStart(hDecoder, SEEK_SERVICE_ARTIST_TITLE), KRA_RETURN_CODE_ALREADY_EXISTS);
    // The mask change is applied on the decoder's task, so reading the mask straight after
    // SEEK_eStart could still show the old one.
    ASSERT_TRUE(bSync(hDecoder));
    EXPECT_NE(un32RegisteredMask(hDecoder) & SEEK_NOTIFY_BIT, 0u) << "the start's mask change was applied";
    ASSERT_EQ(DECODER_eSeekService(hDecoder, SEEK_SERVICE_ARTIST_TITLE, &hSeek), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(DECODER_bSetSeekService(hDecoder, SEEK_SERVICE_ARTIST_TITLE, m_oModule.h()), FALSE)
        << "a set slot is not overwritten";
    // The service stores itself under the decoder's tag.
    TAG_OBJECT hService = nullptr;
    EXPECT_EQ(TAG_eGet(SEEK_TAG_SERVICE, DECODER_hConfigTag(hDecoder), &hService,
                       "SEEK_SERVICE_TRAFFIC_WEATHER", FALSE),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_NE(hService, nullptr);

    // The decoder goes with two services still running: its teardown destroys them.
    m_oModule.bDetachOnRemove = true;
    // The release may return before the teardown has finished, so the loop below polls both
    // handles until they turn invalid or the deadline passes; the two checks after it then give
    // the verdict.
    DECODER_vRelease(hDecoder);
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while ((KRAO_bValid(hDecoder) == TRUE || KRAO_bValid(hSeek) == TRUE) &&
           std::chrono::steady_clock::now() < tEnd)
    {
        std::this_thread::yield();
    }
    EXPECT_EQ(KRAO_bValid(hDecoder), FALSE);
    EXPECT_EQ(KRAO_bValid(hSeek), FALSE);
}

} // namespace
