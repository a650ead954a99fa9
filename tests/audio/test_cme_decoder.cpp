// The content monitor against the decoder double: the content alert bit starting the update
// timer (on a clock the test turns), the kept event 10 reaching the decoder's queue, the library's
// walk over the decoder's channel cache, and a monitor destroyed while its real timer's expiry is
// posting.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <thread>
#include <vector>

#include "audio/audio_events.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/fakes/fake_decoder.h"
#include "audio/monitor/cme.h"
#include "audio/song_tag.h"
#include "core/kra_cdo.h"
#include "core/kra_cid.h"
#include "core/kra_event.h"
#include "core/kra_object.h"
#include "support/double_lineup_fixture.h"

namespace
{

using audio_fakes::DecoderDouble;
// Bound of every wait for the 2-second timer (its expiry, then the dispatch).
constexpr int32_t kExpiryWaitMs = 30000;
// How long a destruction is watched not to end while an expiry is held inside its post.
constexpr int32_t kHeldMs = 200;

// A clock the test turns: the monitor's timer calls land here and the test fires the expiry on its
// own task.
struct TimerDouble
{
    OSAL_TIMER_HANDLER vCallback = nullptr; // the monitor's expiry
    void* pvArg = nullptr;                  // and its argument
    bool bActive = false;                   // started and neither expired, stopped nor deleted
    std::vector<uint32_t> aun32Starts;      // first expiry of every start, in ms
    uint32_t un32Stops = 0;                 // stops of an active timer
    uint32_t un32Deletes = 0;               // deletes

    // The expiry as the timer task runs it (bLate: also after a stop, as one already under way).
    bool bFire(bool bLate = false)
    {
        if (!bActive && !bLate)
        {
            return false;
        }
        bActive = false;
        vCallback(this, pvArg);
        return true;
    }
};
TimerDouble* gpsTimer = nullptr;

constexpr CME_TIMER_SEAMS_STRUCT TIMER_DOUBLE_CALLS = {
    [](OSAL_TIMER_OBJECT* phTimer, const char*, OSAL_TIMER_HANDLER vCallback,
       void* pvArg) -> OSAL_RETURN_CODE_ENUM
    {
        gpsTimer->vCallback = vCallback;
        gpsTimer->pvArg = pvArg;
        *phTimer = gpsTimer;
        return OSAL_SUCCESS;
    },
    [](OSAL_TIMER_OBJECT, uint32_t un32FirstMs, uint32_t un32PeriodMs) -> OSAL_RETURN_CODE_ENUM
    {
        EXPECT_EQ(un32PeriodMs, 0u);
        gpsTimer->aun32Starts.push_back(un32FirstMs);
        gpsTimer->bActive = true;
        return OSAL_SUCCESS;
    },
    [](OSAL_TIMER_OBJECT) -> OSAL_RETURN_CODE_ENUM
    {
        if (!gpsTimer->bActive)
        {
            return OSAL_TIMER_NOT_ACTIVE;
        }
        gpsTimer->bActive = false;
        ++gpsTimer->un32Stops;
        return OSAL_SUCCESS;
    },
    [](OSAL_TIMER_OBJECT) -> OSAL_RETURN_CODE_ENUM
    {
        gpsTimer->bActive = false;
        ++gpsTimer->un32Deletes;
        return OSAL_SUCCESS;
    },
};

class CmeDecoderTest : public double_lineup::DoubleLineupFixture
{
  protected:
    CmeDecoderTest() : DoubleLineupFixture("Cme") {}
    void TearDown() override
    {
        DoubleLineupFixture::TearDown();
        gpsTimer = nullptr;
    }

    void vArtist(size_t i, uint32_t un32Artist) { ASSERT_EQ(bSet(i, CID_VQR_ARTIST_ID, un32Artist), TRUE); }
    // The notify events the decoder's queue delivered, by mask.
    std::vector<uint32_t> aun32Notified() const
    {
        std::vector<uint32_t> aun32;
        for (const DecoderDouble::Event& sEvent : m_poDecoder->asEvents)
        {
            if (sEvent.un32Type == DECODER_EVENT_TYPE_NOTIFY)
            {
                aun32.push_back(sEvent.sPayload<DECODER_NOTIFY_PAYLOAD>().un32Mask);
            }
        }
        return aun32;
    }
};

TEST_F(CmeDecoderTest, TheContentAlertBitStartsTheTimerWhoseExpiryPostsEvent10)
{
    TimerDouble sTimer;
    gpsTimer = &sTimer;
    CME_vTimerSeamsSet(&TIMER_DOUBLE_CALLS);
    vMonitor();
    DECODER_vRaiseNotification(m_poDecoder->h(), 0x1);
    EXPECT_EQ(m_poDecoder->un32RaisedBits, 0x1u);
    EXPECT_TRUE(sTimer.aun32Starts.empty());
    EXPECT_EQ(CME_bTimerRunning(m_hMonitor), FALSE);

    DECODER_vRaiseNotification(m_poDecoder->h(), CME_NOTIFY_BIT);
    EXPECT_EQ(m_poDecoder->un32RaisedBits, 0x1u | CME_NOTIFY_BIT);
    EXPECT_EQ(m_poDecoder->eTimerStart, CME_RESULT_SUCCESS);
    EXPECT_EQ(CME_bTimerRunning(m_hMonitor), TRUE);
    DECODER_vRaiseNotification(m_poDecoder->h(), CME_NOTIFY_BIT); // started once
    EXPECT_EQ(sTimer.aun32Starts, std::vector<uint32_t>{CME_UPDATE_TIMER_MS});

    ASSERT_TRUE(sTimer.bFire());
    EXPECT_EQ(CME_bTimerRunning(m_hMonitor), FALSE);
    ASSERT_TRUE(m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_NOTIFY, kExpiryWaitMs));
    EXPECT_EQ(aun32Notified(), std::vector<uint32_t>{CME_NOTIFY_BIT});

    // A delivery stops the next one; an expiry already under way then posts nothing.
    DECODER_vRaiseNotification(m_poDecoder->h(), CME_NOTIFY_BIT);
    EXPECT_EQ(sTimer.aun32Starts.size(), 2u);
    CME_vProcess(m_hMonitor, TRUE);
    EXPECT_EQ(sTimer.un32Stops, 1u);
    EXPECT_EQ(CME_bTimerRunning(m_hMonitor), FALSE);
    ASSERT_TRUE(sTimer.bFire(true));
    EXPECT_FALSE(m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_NOTIFY, 0));

    // The kept event serves every expiry.
    DECODER_vRaiseNotification(m_poDecoder->h(), CME_NOTIFY_BIT);
    ASSERT_TRUE(sTimer.bFire());
    ASSERT_TRUE(m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_NOTIFY, kExpiryWaitMs));
    EXPECT_EQ(aun32Notified(), (std::vector<uint32_t>{CME_NOTIFY_BIT, CME_NOTIFY_BIT}));

    CME_vDestroy(m_hMonitor);
    m_hMonitor = nullptr;
    EXPECT_EQ(sTimer.un32Deletes, 1u);
    // An expiry that comes after the destruction finds no monitor.
    EXPECT_TRUE(sTimer.bFire(true));
    EXPECT_FALSE(m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_NOTIFY, 0));
}

TEST_F(CmeDecoderTest, TheLibraryWalkChecksEveryChannelOfTheDecoderCache)
{
    vMonitor();
    vArtist(1, 7);
    vArtist(2, 7);
    struct ROW
    {
        uint32_t un32Flags;                // registration flags
        std::vector<KRA_OBJECT> ahStarted; // channels reported at registration
    };
    const ROW asRows[] = {
        {CME_FLAG_CHECK | CME_FLAG_KEEP, {m_ahChannel[1], m_ahChannel[2]}},
        {CME_FLAG_CHECK | CME_FLAG_ONCE, {m_ahChannel[1]}},
    };
    for (const ROW& sRow : asRows)
    {
        SCOPED_TRACE(::testing::Message() << "flags 0x" << std::hex << sRow.un32Flags);
        std::vector<KRA_OBJECT> ahStarted;
        uint32_t un32Seven = 7;
        CID_OBJECT hCid = CID_hCreate(CID_VQR_ARTIST_ID, &un32Seven);
        CME_ENTRY_OBJECT hEntry = nullptr;
        ASSERT_EQ(CME_eRegister(
                      m_poDecoder->h(), hCid, sRow.un32Flags,
                      [](KRA_OBJECT, KRA_OBJECT hChannel, uint32_t un32Events, void* pvUser)
                      {
                          if ((un32Events & CME_EVENT_STARTED) != 0)
                          {
                              static_cast<std::vector<KRA_OBJECT>*>(pvUser)->push_back(hChannel);
                          }
                      },
                      &ahStarted, &hEntry),
                  CME_RESULT_SUCCESS);
        CID_vRelease(hCid);
        EXPECT_EQ(ahStarted, sRow.ahStarted);
        // Leave no entry behind for the next row.
        (void)CME_eIterate(
            m_poDecoder->h(), nullptr,
            [](KRA_OBJECT hDecoder, const CME_ENTRY_DATA_STRUCT*, void*) -> uint8_t
            {
                (void)CME_eRemoveCurrent(hDecoder);
                return 1;
            },
            nullptr);
    }
}

TEST_F(CmeDecoderTest, DestroyWaitsForAnExpiryThatIsStillPostingItsEvent)
{
    // The kept event is synchronous here, so the expiry stays inside its post until the decoder
    // has dispatched it; the dispatch itself is held until the destruction has begun.
    m_poDecoder->un32ExtraAllocFlags = KRAE_ALLOC_FLAG_SYNC;
    vMonitor();
    std::promise<void> tArrived;
    std::promise<void> tGo;
    std::shared_future<void> tGoSeen = tGo.get_future().share();
    m_poDecoder->tnOnEvent = [&tArrived, tGoSeen](const DecoderDouble::Event& sEvent)
    {
        if (sEvent.un32Type == DECODER_EVENT_TYPE_NOTIFY)
        {
            tArrived.set_value();
            tGoSeen.wait();
        }
    };
    ASSERT_EQ(CME_eStartTimer(m_hMonitor), CME_RESULT_SUCCESS);
    std::atomic<bool> bPumped{false};
    std::thread tPump([this, &bPumped]
                      { bPumped = m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_NOTIFY, kExpiryWaitMs); });
    const bool bArrived =
        tArrived.get_future().wait_for(std::chrono::milliseconds(kExpiryWaitMs)) == std::future_status::ready;
    if (!bArrived)
    {
        tGo.set_value();
        tPump.join();
        FAIL() << "the expiry never reached the decoder";
    }

    KRA_OBJECT hMonitor = m_hMonitor;
    m_hMonitor = nullptr;
    std::promise<void> tDestroyed;
    std::future<void> tDestroyedSeen = tDestroyed.get_future();
    std::thread tDestroy(
        [hMonitor, &tDestroyed]
        {
            CME_vDestroy(hMonitor);
            tDestroyed.set_value();
        });
    // Confirmation that the destruction has begun: the decoder no longer has a monitor.
    const auto tDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kExpiryWaitMs);
    while ((CME_eEnable(m_poDecoder->h()) != CME_RESULT_NO_MONITOR) &&
           (std::chrono::steady_clock::now() < tDeadline))
    {
        std::this_thread::yield();
    }
    EXPECT_EQ(CME_eEnable(m_poDecoder->h()), CME_RESULT_NO_MONITOR);
    // The wait under test: while the expiry is still inside its post the monitor and its kept
    // event must stay, so the destruction cannot end.
    EXPECT_EQ(tDestroyedSeen.wait_for(std::chrono::milliseconds(kHeldMs)), std::future_status::timeout);
    tGo.set_value();
    tPump.join();
    tDestroy.join();
    EXPECT_TRUE(bPumped.load());
    m_poDecoder->tnOnEvent = nullptr;
    EXPECT_EQ(aun32Notified(), std::vector<uint32_t>{CME_NOTIFY_BIT});
    EXPECT_EQ(KRAO_bValid(hMonitor), FALSE);
}

} // namespace
