// Subscription notices on the decoder and radio doubles, with the OSAL's clock driven through the
// port's uptime seam: the notice table and its periods, the states through evaluation, channel
// and content changes and the two timers, the delivered periods in the configuration, and a
// destroy racing a firing timer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_events.h"
#include "audio/subscription.h"
#include "osal/os/posix/port/os_syscalls.h"
#include "osal/osal_time.h"
#include "osal/osal_timer.h"
#include "support/services_fixture.h"

namespace
{

using services_test::FIRST_SERVICE;
using services_test::Locked;
using services_test::n16Channel;

// The 64-bit factors keep products such as a wait in milliseconds times 1000000 from overflowing
// 32 bits.
constexpr int64_t NS_PER_MS = 1000000LL;
constexpr int64_t NS_PER_S = 1000000000LL;
constexpr uint32_t NOW = 1800000000; // the wall clock of every test (UTC seconds)
constexpr uint32_t DAY = 86400;

// The OSAL's uptime: frozen while a test runs, moved by hand; it never goes back.
std::atomic<bool> gbFrozen{false};
// Uptime reported while frozen. It and the offset are atomic because the OSAL's timer task reads
// them while the test thread moves them.
std::atomic<int64_t> gn64FrozenNs{0};
// Distance from the real monotonic clock to the reported uptime, applied while the clock runs.
std::atomic<int64_t> gn64OffsetNs{0};

// Reads the system clock directly, not through the seam, so the result is free of the freezing and
// the offset done here.
int64_t n64RealNs()
{
    struct timespec sReal = {};
    (void)::clock_gettime(CLOCK_MONOTONIC, &sReal);
    return static_cast<int64_t>(sReal.tv_sec) * NS_PER_S + sReal.tv_nsec;
}

// Stands in for the port's uptime call. The clock id is ignored: frozen, it reports the stored
// time; running, it reports real time plus the offset.
int iUptime(clockid_t /*tClock*/, struct timespec* psNow)
{
    const int64_t n64Ns = gbFrozen.load() ? gn64FrozenNs.load() : n64RealNs() + gn64OffsetNs.load();
    psNow->tv_sec = static_cast<time_t>(n64Ns / NS_PER_S);
    psNow->tv_nsec = static_cast<long>(n64Ns % NS_PER_S);
    return 0;
}

// Stops the uptime at the value it has now. The seam stays installed after vRun, because the
// offset collected by then must still be added.
void vFreeze()
{
    OS_gsSyscalls.uptime_clock_gettime.store(iUptime);
    // A second call while frozen must leave the stored time alone, or time already moved on by
    // hand would be lost.
    if (!gbFrozen.load())
    {
        // The value is stored before the flag, so a reader that sees the flag set finds the right
        // time.
        gn64FrozenNs.store(n64RealNs() + gn64OffsetNs.load());
        gbFrozen.store(true);
    }
}

// Lets the uptime run on from the frozen value without a jump, so it does not go back between
// tests.
void vRun()
{
    if (gbFrozen.load())
    {
        // Frozen at 500 s with the real clock at 120 s, the offset becomes 380 s and the next
        // reading is again 500 s. It must be stored before the flag is cleared, or a reader could
        // combine real time with the old offset.
        gn64OffsetNs.store(gn64FrozenNs.load() - n64RealNs());
        gbFrozen.store(false);
    }
}

// Moves the clock on and waits until the timer task has served a timer due at the new time, so
// that every timer that fell due has fired.
void vAdvanceMs(int64_t n64Ms)
{
    // Has an effect only while frozen, since iUptime does not look at this value when running.
    gn64FrozenNs.fetch_add(n64Ms * NS_PER_MS);
    std::atomic<bool> bServed{false};
    OSAL_TIMER_OBJECT hKick = nullptr;
    // The callback writes to a flag on this stack frame, so the timer must be deleted before the
    // function returns.
    ASSERT_EQ(OSAL_eTimerCreate(
                  &hKick, "test kick",
                  [](OSAL_TIMER_OBJECT, void* pv) { static_cast<std::atomic<bool>*>(pv)->store(true); },
                  &bServed),
              OSAL_SUCCESS);
    ASSERT_EQ(OSAL_eTimerStartRelative(hKick, 0, 0), OSAL_SUCCESS);
    // An EXPECT, not an ASSERT: after a failed wait the function must still go on to delete the
    // timer that points at bServed.
    EXPECT_TRUE(kernel_test::bWaitFor([&bServed] { return bServed.load(); }));
    (void)OSAL_eTimerDelete(hKick);
}

// The numbers differ in their last digit, so a test that reads one back can tell which index was
// used.
const char* const NUMBERS[SUBSCRIPTION_NUMBER_COUNT] = {"877-555-0141", "877-555-0142", "877-555-0143",
                                                        "877-555-0144", "877-555-0145", "877-555-0146"};

// Gives each test a decoder with a notice object, a tuned channel, a frozen uptime and a fixed
// wall clock. The tests set the radio double's subscription data, then call evaluation, tuning and
// timer expiry themselves, in the order they need.
class SubscriptionTest : public services_test::ServicesTest
{
  protected:
    void SetUp() override
    {
        // Frozen before the base class sets up, so whatever it starts already counts on the
        // stopped clock.
        vFreeze();
        ServicesTest::SetUp();
        // Suspend dates are computed from NOW, so the wall clock has to agree with it before a
        // test evaluates.
        ASSERT_EQ(OSAL_eTimeSet(NOW), OSAL_SUCCESS);
        ASSERT_EQ(SUBSCRIPTION_bSetNoticeNumbers(NUMBERS), TRUE);
        ASSERT_EQ(SUBSCRIPTION_eCreate(hDecoder()), KRA_RETURN_CODE_SUCCESS);
        m_hTuned = hService(FIRST_SERVICE);
        // Reported as the first tuning, not as a change of channel; the state is still initial
        // afterwards.
        vTune(m_hTuned, TRUE);
    }
    void TearDown() override
    {
        // The base class tears down while the clock still stands; real time resumes last.
        ServicesTest::TearDown();
        vRun();
    }
    // Also fits tests that have already destroyed the object, as a second destroy does nothing.
    void vReleaseServices() override { SUBSCRIPTION_vDestroy(hDecoder()); }

    // Fetched from the decoder at each use, because several tests destroy and recreate the object
    // and a kept handle would go stale.
    SUBSCRIPTION_OBJECT hNotices() const { return m_poDecoder->hSubscription; }
    // Changes just the radio double's data; the notice state follows at the next evaluation. With
    // 20 * DAY + 1 the date becomes 1800000000 - 1728001 = 1798271999.
    void vSuspend(uint8_t un8Reason, uint32_t un32SecondsAgo)
    {
        m_oRadio.un8SubscriptionStatus = SUBSCRIPTION_STATUS_SUSPENDED;
        m_oRadio.un8ReasonCode = un8Reason;
        m_oRadio.un32SuspendDate = NOW - un32SecondsAgo;
    }
    // Evaluation runs under the decoder's lock, and the state is read before the lock is released,
    // so nothing can change it in between.
    uint32_t un32Evaluate()
    {
        Locked oLock(hDecoder());
        SUBSCRIPTION_vEvaluate(hNotices());
        return SUBSCRIPTION_eState(hDecoder());
    }
    // With bFirst FALSE this counts as a channel change, which is what brings up a notice that is
    // due.
    void vTune(KRA_OBJECT hChannel, BOOLEAN bFirst)
    {
        Locked oLock(hDecoder());
        SUBSCRIPTION_vTunedChannel(hNotices(), hChannel, bFirst);
    }
    // Whether the channel shows the notice placeholder's description.
    bool bNotice(KRA_OBJECT hChannel) const
    {
        // Compares the handles, not the texts, so a channel with equal text of its own would not
        // count as showing the notice.
        return CHANNEL_hCDO(hChannel) == CHANNEL_hOwnCDO(CCACHE_hPlaceholder(hCache(), TRUE));
    }
    // The period's "Period" value under "Subscription"; "<none>" when absent.
    std::string sPeriod(const char* pacInstance) const
    {
        // A missing "Subscription" tag and a missing instance below it give the same answer; tests
        // that need to tell them apart look up the tag itself.
        TAG_OBJECT hSubscription = hTagAt(hDecoderTag(), {SUBSCRIPTION_TAG});
        TAG_OBJECT hPeriod = nullptr;
        if (hSubscription == nullptr || TAG_eGet(SUBSCRIPTION_PERIOD_TAG, hSubscription, &hPeriod,
                                                 pacInstance, FALSE) != KRA_RETURN_CODE_SUCCESS)
        {
            return "<none>";
        }
        return sValue(hPeriod);
    }
    // The placeholder carries the caption as its artist and the phone number as its title.
    std::string sPlaceholder(bool bTitle) const
    {
        CDO_OBJECT hCdo = CHANNEL_hOwnCDO(CCACHE_hPlaceholder(hCache(), TRUE));
        STRING_OBJECT hText = bTitle ? CDO_hTitle(hCdo) : CDO_hArtist(hCdo);
        return hText != nullptr ? STRING_pacCStr(hText) : "<none>";
    }
    // Counts over all events the double has collected; nothing here clears them, so a test with
    // rounds compares against a running total.
    size_t tEvents(uint32_t un32Type) const
    {
        size_t t = 0;
        for (const auto& s : m_poDecoder->asEvents)
        {
            t += s.un32Type == un32Type ? 1 : 0;
        }
        return t;
    }

    KRA_OBJECT m_hTuned = nullptr; // the channel tuned at the start
};

// Builds a list of suspend ages with the expected outcome and runs them all against the same NOW.
TEST(SubscriptionTableTest, DaysSinceTheSuspendDateGiveThePeriodWithinTheWindow)
{
    struct Case
    {
        uint8_t un8Reason; // reason code
        int64_t n64Ago;    // seconds since the suspend date
        BOOLEAN bApplies;  // a notice applies
        uint8_t un8Period; // and its period
    };
    std::vector<Case> asCases;
    // These reasons have a window of 28 days, with the second period from day 20 on.
    for (uint8_t un8Reason : {8, 2, 4, 5})
    {
        for (int64_t n64Day = 0; n64Day <= 28; ++n64Day)
        {
            // One second past the day boundary: day 19 is 1641601 s and gives period 1, day 20 is
            // 1728001 s and gives period 2, day 28 gives no notice. The period in that last row is
            // a filler that is not compared.
            asCases.push_back({un8Reason, n64Day * DAY + 1, n64Day < 28 ? TRUE : FALSE,
                               static_cast<uint8_t>(n64Day <= 19 ? 1 : 2)});
        }
    }
    // The shorter window: days 0 to 6 give period 1, days 7 to 9 period 2, and from day 10 there
    // is no notice.
    for (uint8_t un8Reason : {10, 0, 7})
    {
        for (int64_t n64Day = 0; n64Day <= 10; ++n64Day)
        {
            asCases.push_back({un8Reason, n64Day * DAY + 1, n64Day < 10 ? TRUE : FALSE,
                               static_cast<uint8_t>(n64Day <= 6 ? 1 : 2)});
        }
    }
    // Three samples per reason: the change to period 2 lies after day 23 and no later than day 25,
    // and day 28 is outside the window.
    for (uint8_t un8Reason : {9, 11, 12})
    {
        asCases.push_back({un8Reason, 23 * DAY, TRUE, 1});
        asCases.push_back({un8Reason, 25 * DAY, TRUE, 2});
        asCases.push_back({un8Reason, 28 * DAY, FALSE, 0});
    }
    // The last second of a day still counts as that day; the first of the next as the next.
    asCases.push_back({8, 20 * DAY - 1, TRUE, 1});
    // Whole days count: 1727999 s divided by 86400 is 19, while 1728000 s is exactly 20.
    asCases.push_back({8, 20 * DAY, TRUE, 2});
    asCases.push_back({8, 20 * DAY + 1, TRUE, 2});
    // No notice without a known reason or with a suspend date not before now.
    for (uint8_t un8Reason : {1, 3, 6, 13, 255})
    {
        // One day ago lies inside the windows of the known reasons, so the refusal here is due to
        // the reason code.
        asCases.push_back({un8Reason, DAY, FALSE, 0});
    }
    asCases.push_back({8, 0, FALSE, 0});
    // The suspend date is NOW + 5. An unsigned difference would come out as 4294967291 s instead
    // of a negative age.
    asCases.push_back({8, -5, FALSE, 0});
    for (const Case& s : asCases)
    {
        // The unary plus turns the uint8_t into an int, so the trace shows a number and not a
        // character.
        SCOPED_TRACE(testing::Message() << "reason " << +s.un8Reason << " ago " << s.n64Ago);
        uint8_t un8Period = 0;
        // The subtraction is done in 64 bits so that a negative age moves the date past NOW; the
        // result still fits 32 bits.
        const uint32_t un32Suspend = static_cast<uint32_t>(static_cast<int64_t>(NOW) - s.n64Ago);
        ASSERT_EQ(SUBSCRIPTION_bNoticePeriod(s.un8Reason, un32Suspend, NOW, &un8Period), s.bApplies);
        if (s.bApplies == TRUE)
        {
            EXPECT_EQ(un8Period, s.un8Period);
        }
    }
    // A suspend date decades back does not wrap into the window.
    uint8_t un8Period = 0;
    // The gap is 4294967295 s, about 49710 days, but would read as -1 in a signed 32-bit value.
    EXPECT_EQ(SUBSCRIPTION_bNoticePeriod(8, 0, 0xFFFFFFFFu, &un8Period), FALSE);
    // Reason 8 one second after the suspend date would give a notice, so the null result pointer
    // alone causes the refusal.
    EXPECT_EQ(SUBSCRIPTION_bNoticePeriod(8, 1, 2, nullptr), FALSE);
}

TEST(SubscriptionTableTest, TheRowsCarryTheirCaptionsAndSixNumbersThatCanBeSet)
{
    // The second entry is one digit short; a single bad number makes the whole set refused.
    const char* const apacBad[SUBSCRIPTION_NUMBER_COUNT] = {"877-555-0141", "877-555-014",  "877-555-0143",
                                                            "877-555-0144", "877-555-0145", "877-555-0146"};
    EXPECT_EQ(SUBSCRIPTION_bSetNoticeNumbers(apacBad), FALSE);
    EXPECT_EQ(SUBSCRIPTION_bSetNoticeNumbers(nullptr), FALSE);
    ASSERT_EQ(SUBSCRIPTION_bSetNoticeNumbers(NUMBERS), TRUE);
    struct Case
    {
        uint8_t un8Reason;      // reason code
        const char* pacCaption; // its caption
        uint8_t un8Number;      // which number
    };
    // Captions and numbers are chosen independently: reasons 5, 12 and 7 share number 3, yet 5 has
    // another caption.
    const Case asCases[] = {
        {8, "Renew QFN Call", 0}, {2, "Renew QFN Call", 1}, {4, "Renew QFN Call", 2},
        {5, "Renew QFN Call", 3}, {12, "Call Nortavia", 3}, {7, "Call Nortavia", 3},
        {9, "Call Nortavia", 4},  {10, "Call Nortavia", 4}, {11, "Call Nortavia", 5},
        {0, "Call Nortavia", 5},
    };
    for (const Case& s : asCases)
    {
        SCOPED_TRACE(+s.un8Reason);
        const SUBSCRIPTION_NOTICE_ROW_STRUCT* psRow = SUBSCRIPTION_psNoticeRow(s.un8Reason);
        ASSERT_NE(psRow, nullptr);
        EXPECT_STREQ(psRow->pacCaption, s.pacCaption);
        EXPECT_EQ(psRow->un8NumberIndex, s.un8Number);
        EXPECT_STREQ(SUBSCRIPTION_pacNoticeNumber(psRow->un8NumberIndex), NUMBERS[s.un8Number]);
    }
    EXPECT_EQ(SUBSCRIPTION_psNoticeRow(3), nullptr);
    // Valid indexes run from 0 to 5, so the count itself is the first one refused.
    EXPECT_EQ(SUBSCRIPTION_pacNoticeNumber(6), nullptr);
}

TEST_F(SubscriptionTest, ADuePeriodIsShownAfterAChannelChangeAndRecordedOnceDelivered)
{
    // Day 20 of reason 8 falls into the second period, so the delivery is later recorded under
    // "2".
    vSuspend(8, 20 * DAY + 1);
    EXPECT_EQ(SUBSCRIPTION_eState(hDecoder()), SUBSCRIPTION_STATE_INITIAL);
    // Cleared so that the check below sees just the bits raised by this evaluation.
    m_poDecoder->un32RaisedBits = 0;
    EXPECT_EQ(un32Evaluate(), SUBSCRIPTION_STATE_DUE);
    EXPECT_EQ(m_poDecoder->un32RaisedBits, DECODER_EVENT_SUBSCRIPTION);
    // The placeholder gets its texts as soon as the notice is due, although no channel shows it
    // yet.
    EXPECT_EQ(sPlaceholder(false), "Renew QFN Call");
    EXPECT_EQ(sPlaceholder(true), NUMBERS[0]);
    EXPECT_FALSE(bNotice(m_hTuned));

    KRA_OBJECT hNext = hService(FIRST_SERVICE + 1);
    vTune(hNext, FALSE);
    EXPECT_EQ(SUBSCRIPTION_eState(hDecoder()), SUBSCRIPTION_STATE_CHANNEL);
    EXPECT_TRUE(bNotice(hNext));
    EXPECT_FALSE(bNotice(m_hTuned));
    // Showing the notice makes one audio request with the hold set. Moving it to a third channel
    // adds none, which is why the count after expiry is 2.
    ASSERT_EQ(m_oRadio.asAudio.size(), 1U);
    EXPECT_EQ(m_oRadio.asAudio[0].un32DurationMs, 0U);
    EXPECT_EQ(m_oRadio.asAudio[0].n32GainDb, 0);
    EXPECT_EQ(m_oRadio.asAudio[0].un32Mode, 2U);
    EXPECT_EQ(m_oRadio.asAudio[0].bHold, TRUE);

    // Another change while it shows moves the notice along.
    KRA_OBJECT hThird = hService(FIRST_SERVICE + 2);
    vTune(hThird, FALSE);
    EXPECT_TRUE(bNotice(hThird));
    EXPECT_FALSE(bNotice(hNext));

    {
        // Calls the expiry handler directly instead of moving the clock, so this test does not
        // depend on the notice timer.
        Locked oLock(hDecoder());
        SUBSCRIPTION_vNoticeTimerExpired(hNotices());
    }
    EXPECT_EQ(SUBSCRIPTION_eState(hDecoder()), SUBSCRIPTION_STATE_DELIVERED);
    EXPECT_FALSE(bNotice(hThird));
    EXPECT_EQ(sPeriod("2"), "TRUE");
    EXPECT_EQ(sPeriod("1"), "<none>");
    ASSERT_EQ(m_oRadio.asAudio.size(), 2U);
    EXPECT_EQ(m_oRadio.asAudio[1].un32Mode, 0U);
    EXPECT_EQ(m_oRadio.asAudio[1].bHold, FALSE);

    // The period stays delivered across a restart: no new wait, straight to delivered.
    vRestart();
    // The restart leaves no notice object, so the test creates one; a second create on the same
    // decoder is refused and the first stays in use.
    ASSERT_EQ(SUBSCRIPTION_eCreate(hDecoder()), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(SUBSCRIPTION_eCreate(hDecoder()), KRA_RETURN_CODE_ALREADY_EXISTS);
    EXPECT_EQ(un32Evaluate(), SUBSCRIPTION_STATE_DELIVERED);
    vAdvanceMs(SUBSCRIPTION_WAIT_MS);
    // The clock has passed the full wait, so a wait timer started by mistake would have posted its
    // event by now.
    EXPECT_FALSE(m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_SUBSCRIPTION_1, 0));
    EXPECT_EQ(sPeriod("2"), "TRUE");
}

TEST_F(SubscriptionTest, NoNoticeOutsideTheTableOrWindowOrWithoutSubscriptionData)
{
    struct Case
    {
        const char* pacName;
        uint8_t un8Status; // module subscription state
        uint8_t un8Reason; // reason code
        int64_t n64Ago;    // seconds since the suspend date
        BOOLEAN bKnown;    // the radio context reports the data
    };
    // The rows spoil one condition at a time. Ten days is just past the window of reason 0, while
    // reason 8 after one day would otherwise give a notice.
    const Case asCases[] = {
        {"reason 0, ten days", SUBSCRIPTION_STATUS_SUSPENDED, 0, 10 * DAY, TRUE},
        {"reason 3", SUBSCRIPTION_STATUS_SUSPENDED, 3, DAY, TRUE},
        {"suspended in the future", SUBSCRIPTION_STATUS_SUSPENDED, 8, -DAY, TRUE},
        {"state 3 of the module", 3, 8, DAY, TRUE},
        {"no radio context", SUBSCRIPTION_STATUS_SUSPENDED, 8, DAY, FALSE},
    };
    for (const Case& s : asCases)
    {
        SCOPED_TRACE(s.pacName);
        // A new object per row starts from the initial state, so no row can pass on the result of
        // the one before.
        SUBSCRIPTION_vDestroy(hDecoder());
        ASSERT_EQ(SUBSCRIPTION_eCreate(hDecoder()), KRA_RETURN_CODE_SUCCESS);
        m_oRadio.un8SubscriptionStatus = s.un8Status;
        m_oRadio.un8ReasonCode = s.un8Reason;
        m_oRadio.un32SuspendDate = static_cast<uint32_t>(static_cast<int64_t>(NOW) - s.n64Ago);
        m_oRadio.bSubscriptionKnown = s.bKnown;
        EXPECT_EQ(un32Evaluate(), SUBSCRIPTION_STATE_NONE);
    }
}

TEST_F(SubscriptionTest, ASubscriptionInForceAgainForgetsTheDeliveredPeriods)
{
    vSuspend(2, 3 * DAY);
    ASSERT_EQ(un32Evaluate(), SUBSCRIPTION_STATE_DUE);
    vTune(hService(FIRST_SERVICE + 3), FALSE);
    {
        Locked oLock(hDecoder());
        SUBSCRIPTION_vNoticeTimerExpired(hNotices());
    }
    ASSERT_EQ(sPeriod("1"), "TRUE");
    // Evaluating again with unchanged data keeps the delivered state, because the period is on
    // record.
    EXPECT_EQ(un32Evaluate(), SUBSCRIPTION_STATE_DELIVERED);

    m_oRadio.un8SubscriptionStatus = SUBSCRIPTION_STATUS_ACTIVE;
    EXPECT_EQ(un32Evaluate(), SUBSCRIPTION_STATE_NONE);
    // The whole "Subscription" tag goes, not just the one period, so a later suspension starts
    // with nothing delivered.
    EXPECT_EQ(hTagAt(hDecoderTag(), {SUBSCRIPTION_TAG}), nullptr);
    // Suspended again, the period is due again.
    vSuspend(2, 3 * DAY);
    EXPECT_EQ(un32Evaluate(), SUBSCRIPTION_STATE_DUE);
}

TEST_F(SubscriptionTest, ANoticeAfterAContentChangeThatRunsOutIsDueAgainAndNotRecorded)
{
    vSuspend(9, 2 * DAY);
    ASSERT_EQ(un32Evaluate(), SUBSCRIPTION_STATE_DUE);
    EXPECT_EQ(sPlaceholder(false), "Call Nortavia");
    EXPECT_EQ(sPlaceholder(true), NUMBERS[4]);
    {
        Locked oLock(hDecoder());
        SUBSCRIPTION_vArmContentTrigger(hNotices());
        // Other changes of the channel are no content change.
        CHANNEL_vNotify(m_hTuned, 0x8);
        CHANNEL_vNotify(m_hTuned, 0x20);
    }
    ASSERT_TRUE(m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_SUBSCRIPTION_2));
    EXPECT_EQ(tEvents(DECODER_EVENT_TYPE_SUBSCRIPTION_2), 1U);
    {
        Locked oLock(hDecoder());
        // The test calls the content handler itself; this takes the notice from due to shown on
        // the channel that is already tuned.
        SUBSCRIPTION_vContentChanged(hNotices());
    }
    EXPECT_EQ(SUBSCRIPTION_eState(hDecoder()), SUBSCRIPTION_STATE_CONTENT);
    EXPECT_TRUE(bNotice(m_hTuned));
    {
        Locked oLock(hDecoder());
        // The trigger is off now: a title change posts nothing.
        CHANNEL_vNotify(m_hTuned, 0x40);
        SUBSCRIPTION_vNoticeTimerExpired(hNotices());
    }
    // Expiry depends on how the notice came up: after a channel change it counts as delivered,
    // after a content change it goes back to due and leaves no record.
    EXPECT_EQ(SUBSCRIPTION_eState(hDecoder()), SUBSCRIPTION_STATE_DUE);
    EXPECT_FALSE(bNotice(m_hTuned));
    EXPECT_EQ(sPeriod("1"), "<none>");
    EXPECT_EQ(hTagAt(hDecoderTag(), {SUBSCRIPTION_TAG}), nullptr);
    // One request when the notice appeared and one when it ended, the same pair as after a channel
    // change.
    ASSERT_EQ(m_oRadio.asAudio.size(), 2U);
    EXPECT_EQ(m_oRadio.asAudio[1].un32Mode, 0U);
    // A channel change now shows it again.
    vTune(hService(FIRST_SERVICE + 4), FALSE);
    EXPECT_EQ(SUBSCRIPTION_eState(hDecoder()), SUBSCRIPTION_STATE_CHANNEL);
}

TEST_F(SubscriptionTest, TheTimersPostTheirEventsWhenTheClockReachesThem)
{
    vSuspend(8, DAY);
    ASSERT_EQ(un32Evaluate(), SUBSCRIPTION_STATE_DUE);
    // A second short of the wait nothing fires; the OSAL's timers count in whole milliseconds.
    vAdvanceMs(SUBSCRIPTION_WAIT_MS - 1000);
    EXPECT_FALSE(m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_SUBSCRIPTION_1, 0));
    // The two steps add up to exactly SUBSCRIPTION_WAIT_MS, so the timer must fire at its due time
    // and not later.
    vAdvanceMs(1000);
    ASSERT_TRUE(m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_SUBSCRIPTION_1));

    // The wait event is pumped but its handling is not under test; the channel change is what
    // shows the notice and starts the notice timer.
    vTune(hService(FIRST_SERVICE + 1), FALSE);
    ASSERT_EQ(SUBSCRIPTION_eState(hDecoder()), SUBSCRIPTION_STATE_CHANNEL);
    // Counted from the tuning just done, as the clock has stood still since then.
    vAdvanceMs(SUBSCRIPTION_NOTICE_MS - 1000);
    EXPECT_FALSE(m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_SUBSCRIPTION_3, 0));
    vAdvanceMs(1000);
    ASSERT_TRUE(m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_SUBSCRIPTION_3));
    EXPECT_EQ(tEvents(DECODER_EVENT_TYPE_SUBSCRIPTION_1), 1U);
    EXPECT_EQ(tEvents(DECODER_EVENT_TYPE_SUBSCRIPTION_3), 1U);
}

TEST_F(SubscriptionTest, ADestroyRacingAFiringTimerPostsThePreparedEventOnce)
{
    vSuspend(8, DAY);
    constexpr size_t ROUNDS = 40;
    for (size_t i = 0; i < ROUNDS; ++i)
    {
        SCOPED_TRACE(i);
        // In the first round this removes the object from SetUp; in later rounds it is already
        // gone and the call does nothing.
        SUBSCRIPTION_vDestroy(hDecoder());
        ASSERT_EQ(SUBSCRIPTION_eCreate(hDecoder()), KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(un32Evaluate(), SUBSCRIPTION_STATE_DUE);
        // The clock reaches the timer while the object goes: either the timer task or the
        // destroy posts the event, never both.
        gn64FrozenNs.fetch_add(static_cast<int64_t>(SUBSCRIPTION_WAIT_MS) * NS_PER_MS);
        OSAL_TIMER_OBJECT hKick = nullptr;
        // This kick has no callback and is not waited for, unlike the one in vAdvanceMs: waiting
        // would let the timer finish before the destroy and there would be no race.
        ASSERT_EQ(OSAL_eTimerCreate(&hKick, "test kick", nullptr, nullptr), OSAL_SUCCESS);
        ASSERT_EQ(OSAL_eTimerStartRelative(hKick, 0, 0), OSAL_SUCCESS);
        SUBSCRIPTION_vDestroy(hDecoder());
        (void)OSAL_eTimerDelete(hKick);
        EXPECT_EQ(SUBSCRIPTION_eState(hDecoder()), SUBSCRIPTION_STATE_NO_OBJECT);
        // Stops at the expected total or when no further event arrives, so a lost event ends in
        // the ASSERT below instead of an endless loop.
        while (tEvents(DECODER_EVENT_TYPE_SUBSCRIPTION_1) < i + 1 &&
               m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_SUBSCRIPTION_1))
        {
        }
        ASSERT_EQ(tEvents(DECODER_EVENT_TYPE_SUBSCRIPTION_1), i + 1);
    }
    // Nothing further is queued.
    EXPECT_FALSE(m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_SUBSCRIPTION_1, 0));
    EXPECT_EQ(tEvents(DECODER_EVENT_TYPE_SUBSCRIPTION_1), ROUNDS);
    ASSERT_EQ(SUBSCRIPTION_eCreate(hDecoder()), KRA_RETURN_CODE_SUCCESS);
}

TEST_F(SubscriptionTest, AWaitEventThatCannotBePreparedIsTriedAgainAtTheNextEvaluation)
{
    vSuspend(4, DAY);
    // The decoder's queue is full: nothing can be prepared.
    for (;;)
    {
        // Each event is posted at once so that it keeps its place in the queue, until an
        // allocation returns null.
        KRAE_EVENT_STRUCT* psEvent = DECODER_hAllocateEvent(hDecoder(), 0x7777, 0, nullptr);
        if (psEvent == nullptr)
        {
            break;
        }
        ASSERT_EQ(KRAE_bPostEvent(psEvent), TRUE);
    }
    // Without a prepared event the state must not move to due, or no later evaluation would start
    // the wait.
    EXPECT_EQ(un32Evaluate(), SUBSCRIPTION_STATE_INITIAL);
    // Once the queue drained, the next evaluation prepares it and the wait starts.
    EXPECT_FALSE(m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_SUBSCRIPTION_1, 0));
    EXPECT_EQ(un32Evaluate(), SUBSCRIPTION_STATE_DUE);
    vAdvanceMs(SUBSCRIPTION_WAIT_MS);
    EXPECT_TRUE(m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_SUBSCRIPTION_1));
}

TEST_F(SubscriptionTest, TheInterfaceAnswersForADecoderWithoutNotices)
{
    SUBSCRIPTION_vDestroy(hDecoder());
    // Goes through the interface table, where a decoder without an object and a null decoder get
    // the same answer.
    EXPECT_EQ(SUBSCRIPTION.eState(hDecoder()), SUBSCRIPTION_STATE_NO_OBJECT);
    EXPECT_EQ(SUBSCRIPTION.eState(nullptr), SUBSCRIPTION_STATE_NO_OBJECT);
    SUBSCRIPTION.vDestroy(hDecoder());
    EXPECT_EQ(SUBSCRIPTION.eCreate(nullptr), KRA_RETURN_CODE_ERROR);
    EXPECT_EQ(SUBSCRIPTION.eCreate(hDecoder()), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(SUBSCRIPTION_ePendingAction(nullptr), SUBSCRIPTION_STATE_NO_OBJECT);
    // Releasing the object also detaches it from the decoder, as the state check that follows
    // shows.
    SUBSCRIPTION_vRelease(hNotices());
    EXPECT_EQ(SUBSCRIPTION_eState(hDecoder()), SUBSCRIPTION_STATE_NO_OBJECT);
}

} // namespace
