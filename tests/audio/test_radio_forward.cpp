// The MODULE hands every decoder-level indication to its decoders: over the module simulator, a
// real decoder on the real MODULE gets bursts of records larger than its own event queue, and
// every one comes back to the control connection's record store, which holds far fewer than are
// sent in all. A decoder whose queue is full while its task waits for the MODULE's lock does not
// hold the MODULE for ever: the record it cannot take is dropped and released.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "audio/audio_events.h"
#include "audio/decoder.h"
#include "audio/fakes/fake_records.h"
#include "core/kra_event.h"
#include "link/module.h"
#include "link/test_wiring_support.h"
#include "link/vqr_conn.h"
#include "link/vqr_ind.h"

namespace
{

using wiring_test::bWaitFor;

constexpr int kWatchdogMs = 20000; // no step of a live module takes this long
constexpr uint32_t kBurst = 48;    // more than the decoder's queue, less than the MODULE's
constexpr uint32_t kBursts = 5;    // together well beyond the 64 records of the store
constexpr uint8_t kSignalGood = 5; // a reception state every decoder acts on

constexpr uint32_t kResendMs = 200; // an indication the host could not take yet comes again

class RadioForwardTest : public wiring_test::SimFixture
{
  protected:
    RadioForwardTest() { m_un32IndicationResendMs = kResendMs; }
};

TEST_F(RadioForwardTest, BurstsBeyondTheDecodersQueueAreAllHandedOnAndReleased)
{
    ASSERT_NO_FATAL_FAILURE(vModuleReady());
    DECODER_OBJECT hDecoder = DECODER_hGet(m_hSrm, "Audio", DECODER_EVENT_ALL, nullptr, nullptr);
    ASSERT_NE(hDecoder, nullptr);
    // The decoder started on its radio context, so every record is handled by the glue.
    ASSERT_TRUE(bWaitFor([&] { return DECODER_hRadioData(hDecoder) != nullptr; }, kWatchdogMs));
    ASSERT_EQ(MODULE_hFindDecoder(m_hModule, "Audio"), hDecoder);

    const uint16_t un16Confirmation = static_cast<uint16_t>(SIM_CONFIRMATION_BIT | VQR_IND_00C0);
    SIM_INDICATION_STRUCT sIndication;
    sIndication.un16Code = VQR_IND_00C0;
    sIndication.un8Status = kSignalGood;
    sIndication.body = {0};
    for (uint32_t un32Burst = 1; un32Burst <= kBursts; ++un32Burst)
    {
        for (uint32_t i = 0; i < kBurst; ++i)
        {
            ASSERT_TRUE(SIM_bSendIndication(m_hSim, sIndication));
        }
        // A record is confirmed only once the MODULE has it and the store had one free; what the
        // host could not take while the decoder's queue was full comes again.
        ASSERT_TRUE(
            SIM_bWaitForFrames(m_hSim, SIM_DIR_FROM_HOST, un16Confirmation, un32Burst * kBurst, kWatchdogMs))
            << "burst " << un32Burst << ": " << SIM_sCounters(m_hSim).un32Confirmed << " confirmed";
    }

    DECODER_vRelease(hDecoder);
    EXPECT_TRUE(bWaitFor([&] { return KRAO_bValid(hDecoder) == FALSE; }, kWatchdogMs));
}

// The application's callback, parked once on request: it says it is in, waits for the test's word,
// then reads a module option (which takes the MODULE's lock) as a listener may.
struct ParkedListener
{
    std::mutex oMutex;
    std::condition_variable oChanged;
    MODULE_OBJECT hModule = nullptr;
    bool bArmed = false;  // the next call parks
    bool bParked = false; // the decoder's task is in the call
    bool bGo = false;     // the test's word
    bool bDone = false;   // the option read returned

    static void vCallback(DECODER_OBJECT, uint32_t, KRA_OBJECT, void* pvSelf)
    {
        auto* ps = static_cast<ParkedListener*>(pvSelf);
        std::unique_lock<std::mutex> oLock(ps->oMutex);
        if (!ps->bArmed)
        {
            return;
        }
        ps->bArmed = false;
        ps->bParked = true;
        ps->oChanged.notify_all();
        ps->oChanged.wait(oLock, [&] { return ps->bGo; });
        oLock.unlock();
        (void)MODULE_bDecoderServicesEnabled(ps->hModule);
        oLock.lock();
        ps->bDone = true;
        ps->oChanged.notify_all();
    }
    bool bWait(bool ParkedListener::*pbFlag, int iMs)
    {
        std::unique_lock<std::mutex> oLock(oMutex);
        return oChanged.wait_for(oLock, std::chrono::milliseconds(iMs), [&] { return this->*pbFlag; });
    }
    void vGo()
    {
        const std::lock_guard<std::mutex> oLock(oMutex);
        bGo = true;
        oChanged.notify_all();
    }
};

// True while another task holds the MODULE's lock.
bool bModuleLockedElsewhere(MODULE_OBJECT hModule)
{
    if (KRAO_bLock(hModule, KRAO_LOCK_TRY) == TRUE)
    {
        KRAO_vUnlock(hModule);
        return false;
    }
    return true;
}

TEST_F(RadioForwardTest, AFullDecoderWaitingForTheModuleDropsTheRecordAfterTheBound)
{
    ASSERT_NO_FATAL_FAILURE(vModuleReady());
    auto poListener = std::make_unique<ParkedListener>();
    ParkedListener& sListener = *poListener;
    sListener.hModule = m_hModule;
    DECODER_OBJECT hDecoder =
        DECODER_hGet(m_hSrm, "Audio", DECODER_EVENT_ALL, ParkedListener::vCallback, &sListener);
    ASSERT_NE(hDecoder, nullptr);
    ASSERT_TRUE(bWaitFor([&] { return DECODER_hRadioData(hDecoder) != nullptr; }, kWatchdogMs));

    // The decoder's task parks in the application's callback.
    {
        const std::lock_guard<std::mutex> oLock(sListener.oMutex);
        sListener.bArmed = true;
    }
    ASSERT_TRUE(DECODER_bUpdate(hDecoder, DECODER_EVENT_STATE));
    ASSERT_TRUE(sListener.bWait(&ParkedListener::bParked, kWatchdogMs));

    // Its queue fills with events it would handle at once if it could run.
    uint32_t un32Queued = 0;
    for (;; ++un32Queued)
    {
        void* pvPayload = nullptr;
        KRAE_EVENT_STRUCT* psEvent =
            DECODER_hAllocateEvent(hDecoder, DECODER_EVENT_TYPE_NOTIFY, KRAE_ALLOC_FLAG_NO_WAIT, &pvPayload);
        if (psEvent == nullptr)
        {
            break;
        }
        *static_cast<DECODER_NOTIFY_PAYLOAD*>(pvPayload) = {0}; // no bits to tell
        ASSERT_TRUE(KRAE_bPostEvent(psEvent));
        ASSERT_LT(un32Queued, 10000u) << "the queue has no end";
    }
    ASSERT_GT(un32Queued, 0u);

    // A decoder-level record reaches the MODULE the way the control connection hands it over.
    audio_fakes::RecordBuilder oRecords(4);
    ASSERT_TRUE(oRecords.bReady());
    VQR_INDICATION_RECORD_STRUCT* psRecord = oRecords.psTake(VQR_IND_00C0, kSignalGood);
    ASSERT_NE(psRecord, nullptr);
    void* pvPayload = nullptr;
    KRAE_EVENT_STRUCT* psEvent =
        MODULE_hAllocateEvent(m_hModule, KRAE_EVENT_TYPE_MODULE_INDICATION, 0, &pvPayload);
    ASSERT_NE(psEvent, nullptr);
    const VQR_INDICATION_EVENT_STRUCT sIndication = {psRecord};
    std::memcpy(pvPayload, &sIndication, sizeof(sIndication));
    ASSERT_TRUE(KRAE_bPostEvent(psEvent));

    // The MODULE holds its lock and the decoder's reference (taken before it asks for room);
    // only then does the decoder's task go on to the MODULE's lock, so neither can give way to
    // the other but by the bound.
    ASSERT_TRUE(bWaitFor(
        [&]
        {
            return std::atomic_ref<uint32_t>(psRecord->un32References).load() >= 2 &&
                   bModuleLockedElsewhere(m_hModule);
        },
        kWatchdogMs));
    sListener.vGo();
    const bool bDone = sListener.bWait(&ParkedListener::bDone, kWatchdogMs);
    if (!bDone)
    {
        (void)poListener.release(); // the parked call still comes back to it
    }
    ASSERT_TRUE(bDone) << "the MODULE never let go";
    EXPECT_TRUE(bWaitFor([&] { return oRecords.un32Held() == 0; }, kWatchdogMs))
        << "the dropped record was not released";

    // The decoder then works through its queue and goes as usual.
    DECODER_vRelease(hDecoder);
    EXPECT_TRUE(bWaitFor([&] { return KRAO_bValid(hDecoder) == FALSE; }, kWatchdogMs));
}

} // namespace
