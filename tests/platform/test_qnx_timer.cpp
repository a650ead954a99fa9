// Pulse timers: one-shot and periodic expiries over a span, disarm, delete, and refused calls.

#include "qnx/qnx_timer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace
{

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

constexpr int kTimerCode = 1;
// Differs from every timer code used here, so that drain can tell its own pulse from an expiry.
constexpr int kSentinelCode = 77;

// Splits milliseconds into seconds and nanoseconds: spec(10000, 500) gives a value of 10 s and 0
// ns, and an interval of 0 s and 500000000 ns. An interval of 0 makes a one-shot, and a value of 0
// disarms the timer.
struct itimerspec spec(long valueMs, long intervalMs)
{
    struct itimerspec s
    {
    };
    s.it_value.tv_sec = valueMs / 1000;
    s.it_value.tv_nsec = (valueMs % 1000) * 1000000L;
    s.it_interval.tv_sec = intervalMs / 1000;
    s.it_interval.tv_nsec = (intervalMs % 1000) * 1000000L;
    return s;
}

// A channel, a connection and one pulse timer on it.
class PulseTimer : public ::testing::Test
{
  protected:
    // Leaves the timer created but not armed; each test starts it with timer_settime.
    void SetUp() override
    {
        chid = ChannelCreate(0);
        ASSERT_GE(chid, 0);
        coid = ConnectAttach(ND_LOCAL_NODE, 0, chid, 0, 0);
        ASSERT_GE(coid, 0);
        struct qnx::sigevent event
        {
        };
        // Each expiry will send kTimerCode over this connection with the address of cell as its
        // value, which lets a test recognise whose pulse it received.
        qnx::SIGEV_PULSE_INIT(&event, coid, SIGEV_PULSE_PRIO_INHERIT, kTimerCode, &cell);
        ASSERT_EQ(qnx::timer_create(CLOCK_MONOTONIC, &event, &timer), 0);
    }
    // The timer goes first, so that it cannot expire onto a connection or channel that has already
    // been removed. Results are ignored because a test may have deleted the timer itself.
    void TearDown() override
    {
        (void)qnx::timer_delete(timer);
        (void)ConnectDetach(coid);
        (void)ChannelDestroy(chid);
    }
    // Every pulse queued so far, in order, ended by a sentinel sent now.
    std::vector<_pulse> drain()
    {
        // Receiving from an empty channel would block, so the sentinel guarantees an end. As
        // pulses arrive in sending order, whatever comes before it was queued earlier, and an idle
        // timer yields an empty vector.
        EXPECT_EQ(MsgSendPulse(coid, SIGEV_PULSE_PRIO_INHERIT, kSentinelCode, 0), 0);
        std::vector<_pulse> got;
        for (;;)
        {
            _pulse p{};
            EXPECT_EQ(MsgReceivePulse(chid, &p, sizeof(p), nullptr), 0);
            if (p.code == kSentinelCode)
            {
                return got;
            }
            got.push_back(p);
        }
    }
    int cell = 0;
    int chid = -1;
    int coid = -1;
    qnx::timer_t timer = 0;
};

TEST_F(PulseTimer, OneShotFiresOnceWithItsCodeAndValue)
{
    // Read before arming, so the measured time can only be longer than the timer's own wait and
    // the 60 ms lower bound holds. No upper bound is checked, as a busy host may deliver late.
    const auto armed = SteadyClock::now();
    const struct itimerspec s = spec(60, 0);
    ASSERT_EQ(qnx::timer_settime(timer, 0, &s, nullptr), 0);
    _pulse first{};
    ASSERT_EQ(MsgReceivePulse(chid, &first, sizeof(first), nullptr), 0);
    EXPECT_GE(SteadyClock::now() - armed, milliseconds(60));
    EXPECT_EQ(first.code, kTimerCode);
    EXPECT_EQ(first.priority, SIGEV_PULSE_PRIO_INHERIT);
    EXPECT_EQ(first.value.sival_ptr, &cell);
    // More than three times the original delay, so a timer that wrongly repeated would have fired
    // again.
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_TRUE(drain().empty());
}

TEST_F(PulseTimer, PeriodicFiresOncePerIntervalOverASpan)
{
    constexpr long kIntervalMs = 40;
    constexpr int kExpected = 10;
    const auto armed = SteadyClock::now();
    // The first expiry comes after one interval as well, so pulses are due at 40, 80, 120 ms and
    // so on.
    const struct itimerspec s = spec(kIntervalMs, kIntervalMs);
    ASSERT_EQ(qnx::timer_settime(timer, 0, &s, nullptr), 0);
    // The n-th pulse never comes before n intervals have passed.
    for (int i = 1; i <= 3; ++i)
    {
        _pulse p{};
        ASSERT_EQ(MsgReceivePulse(chid, &p, sizeof(p), nullptr), 0);
        EXPECT_GE(SteadyClock::now() - armed, milliseconds(i * kIntervalMs));
    }
    // Wakes at 10 * 40 + 20 = 420 ms, halfway between the tenth expiry at 400 ms and the eleventh
    // at 440 ms, so small delays do not change the count. The target is absolute, so time spent in
    // the loop above does not add up.
    std::this_thread::sleep_until(armed + milliseconds(kExpected * kIntervalMs + kIntervalMs / 2));
    // An all-zero setting disarms the timer without deleting it.
    const struct itimerspec off
    {
    };
    ASSERT_EQ(qnx::timer_settime(timer, 0, &off, nullptr), 0);
    // The three pulses received in the loop are no longer in the queue and have to be added back.
    // The total may lie between 7 and 10.
    const size_t total = 3 + drain().size();
    EXPECT_LE(total, static_cast<size_t>(kExpected));
    EXPECT_GE(total, static_cast<size_t>(kExpected - 3)); // a loaded host may collapse a few late expiries
    std::this_thread::sleep_for(milliseconds(3 * kIntervalMs));
    EXPECT_TRUE(drain().empty()) << "disarmed timer still fired";
}

TEST_F(PulseTimer, DeleteStopsDeliveryAtOnce)
{
    const struct itimerspec s = spec(5, 5);
    ASSERT_EQ(qnx::timer_settime(timer, 0, &s, nullptr), 0);
    _pulse p{};
    // Waiting for one pulse proves that the timer was running before it is deleted.
    ASSERT_EQ(MsgReceivePulse(chid, &p, sizeof(p), nullptr), 0);
    ASSERT_EQ(qnx::timer_delete(timer), 0);
    (void)drain(); // whatever was queued before the delete returned
    // Twenty intervals of 5 ms, ample time for a timer that is still alive to show itself.
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_TRUE(drain().empty()) << "a deleted timer sent a pulse";
    errno = 0;
    // The id is dead after the delete, so both arming it and deleting it again are refused.
    EXPECT_EQ(qnx::timer_settime(timer, 0, &s, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(qnx::timer_delete(timer), -1);
}

// Replaces a long periodic setting with a short one-shot and checks that just the new one takes
// effect.
TEST_F(PulseTimer, RearmingReplacesTheSettingAndReportsTheOldOne)
{
    // Ten seconds is far longer than the test runs, so any pulse must come from the second
    // setting.
    const struct itimerspec longWait = spec(10000, 500);
    ASSERT_EQ(qnx::timer_settime(timer, 0, &longWait, nullptr), 0);
    const struct itimerspec soon = spec(30, 0);
    struct itimerspec old
    {
    };
    ASSERT_EQ(qnx::timer_settime(timer, 0, &soon, &old), 0);
    // The old value is the time left, not the time first set: slightly under 10 s, so usually 9
    // whole seconds. The interval is returned unchanged as 500 ms.
    EXPECT_GT(old.it_value.tv_sec, 8);
    EXPECT_LE(old.it_value.tv_sec, 10);
    EXPECT_EQ(old.it_interval.tv_nsec, 500000000L);
    // The 30 ms one-shot is long over by then. Exactly one pulse shows that the old 500 ms
    // interval was not carried over.
    std::this_thread::sleep_for(milliseconds(150));
    EXPECT_EQ(drain().size(), 1u);

    // An expired one-shot reports nothing left.
    ASSERT_EQ(qnx::timer_settime(timer, 0, &soon, &old), 0);
    // Zero in both fields is also how a disarmed timer reads. The call that fetched this armed the
    // timer once more, and TearDown deletes it before that matters.
    EXPECT_EQ(old.it_value.tv_sec, 0);
    EXPECT_EQ(old.it_value.tv_nsec, 0);
}

TEST_F(PulseTimer, ClearingBeforeExpiryPreventsThePulse)
{
    const struct itimerspec s = spec(50, 0);
    ASSERT_EQ(qnx::timer_settime(timer, 0, &s, nullptr), 0);
    const struct itimerspec off
    {
    };
    ASSERT_EQ(qnx::timer_settime(timer, 0, &off, nullptr), 0);
    // Three times the cancelled delay, so a pulse that was still pending would have arrived.
    std::this_thread::sleep_for(milliseconds(150));
    EXPECT_TRUE(drain().empty());
}

// The expiry is a reading of the monotonic clock, the same clock the timer was created on, and not
// a delay.
TEST_F(PulseTimer, AbsoluteExpiryFiresOnceAtThatTime)
{
    struct timespec now
    {
    };
    ASSERT_EQ(clock_gettime(CLOCK_MONOTONIC, &now), 0);
    struct itimerspec s
    {
    };
    s.it_value = now;
    s.it_value.tv_nsec += 50000000L;
    // Nanoseconds must stay below one second, so the excess is carried. With now at 5 s and
    // 970000000 ns, adding 50 ms gives 1020000000 ns, which becomes 6 s and 20000000 ns.
    if (s.it_value.tv_nsec >= 1000000000L)
    {
        s.it_value.tv_nsec -= 1000000000L;
        ++s.it_value.tv_sec;
    }
    const auto armed = SteadyClock::now();
    ASSERT_EQ(qnx::timer_settime(timer, TIMER_ABSTIME, &s, nullptr), 0);
    _pulse p{};
    ASSERT_EQ(MsgReceivePulse(chid, &p, sizeof(p), nullptr), 0);
    // The start is read after now, so slightly less than 50 ms remains when measuring begins; the
    // bound of 45 ms leaves room for that.
    EXPECT_GE(SteadyClock::now() - armed, milliseconds(45));
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_TRUE(drain().empty());
}

TEST_F(PulseTimer, SeveralTimersKeepTheirOwnSchedules)
{
    int otherCell = 0;
    struct qnx::sigevent event
    {
    };
    // Priority, code and pointer all differ from the fixture's timer, so a mix-up of the two
    // events would show in the pulses.
    qnx::SIGEV_PULSE_INIT(&event, coid, 3, 2, &otherCell);
    qnx::timer_t other = 0;
    ASSERT_EQ(qnx::timer_create(CLOCK_MONOTONIC, &event, &other), 0);
    EXPECT_NE(other, timer);
    const struct itimerspec late = spec(120, 0);
    const struct itimerspec early = spec(30, 0);
    // The later timer is armed first, so the expected order can come only from the expiry times,
    // 30 ms before 120 ms, and not from the order of arming.
    ASSERT_EQ(qnx::timer_settime(timer, 0, &late, nullptr), 0);
    ASSERT_EQ(qnx::timer_settime(other, 0, &early, nullptr), 0);
    std::this_thread::sleep_for(milliseconds(250));
    const std::vector<_pulse> got = drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, 2);
    EXPECT_EQ(got[0].priority, 3);
    EXPECT_EQ(got[0].value.sival_ptr, &otherCell);
    EXPECT_EQ(got[1].code, kTimerCode);
    EXPECT_EQ(got[1].value.sival_ptr, &cell);
    // TearDown deletes only the fixture's timer.
    EXPECT_EQ(qnx::timer_delete(other), 0);
}

TEST_F(PulseTimer, RefusedCallsSetEinval)
{
    struct qnx::sigevent good
    {
    };
    // A valid event that serves as the base; each copy below spoils a single field, so a refusal
    // can be traced to that field.
    qnx::SIGEV_PULSE_INIT(&good, coid, SIGEV_PULSE_PRIO_INHERIT, 1, nullptr);
    struct qnx::sigevent notPulse = good;
    notPulse.sigev_notify = 0;
    struct qnx::sigevent badPriority = good;
    badPriority.sigev_priority = PULSE_PRIORITY_MAX + 1;
    struct qnx::sigevent badConnection = good;
    badConnection.sigev_coid = -9;
    qnx::timer_t id = 0;
    struct itimerspec negative = spec(10, 0);
    negative.it_value.tv_sec = -1;
    // One nanosecond count past the largest valid value, 999999999.
    struct itimerspec overNanos = spec(0, 0);
    overNanos.it_value.tv_nsec = 1000000000L;
    struct itimerspec badInterval = spec(10, 0);
    badInterval.it_interval.tv_nsec = -1;
    const struct itimerspec ok = spec(10, 0);

    struct Case
    {
        const char* name;          // the call refused
        std::function<int()> call; // makes it
    };
    // Every refusal here gives EINVAL, even the unknown connection, so the table needs no error
    // column.
    const std::vector<Case> cases = {
        {"realtime clock", [&] { return qnx::timer_create(CLOCK_REALTIME, &good, &id); }},
        {"NULL event", [&] { return qnx::timer_create(CLOCK_MONOTONIC, nullptr, &id); }},
        {"NULL id", [&] { return qnx::timer_create(CLOCK_MONOTONIC, &good, nullptr); }},
        {"not a pulse", [&] { return qnx::timer_create(CLOCK_MONOTONIC, &notPulse, &id); }},
        {"priority", [&] { return qnx::timer_create(CLOCK_MONOTONIC, &badPriority, &id); }},
        {"unknown connection", [&] { return qnx::timer_create(CLOCK_MONOTONIC, &badConnection, &id); }},
        {"settime unknown timer", [&] { return qnx::timer_settime(timer + 100000, 0, &ok, nullptr); }},
        {"settime NULL", [&] { return qnx::timer_settime(timer, 0, nullptr, nullptr); }},
        {"settime flags", [&] { return qnx::timer_settime(timer, 0x10, &ok, nullptr); }},
        {"settime negative", [&] { return qnx::timer_settime(timer, 0, &negative, nullptr); }},
        {"settime nanoseconds", [&] { return qnx::timer_settime(timer, 0, &overNanos, nullptr); }},
        {"settime interval", [&] { return qnx::timer_settime(timer, 0, &badInterval, nullptr); }},
        {"delete unknown", [&] { return qnx::timer_delete(timer + 100000); }},
    };
    for (const Case& c : cases)
    {
        // Cleared for each case so that the EINVAL of the one before cannot satisfy the check.
        errno = 0;
        EXPECT_EQ(c.call(), -1) << c.name;
        EXPECT_EQ(errno, EINVAL) << c.name;
    }
    // The refused settings left the timer disarmed.
    std::this_thread::sleep_for(milliseconds(50));
    // Several refused settings had a 10 ms delay, so 50 ms is enough for one that had been applied
    // to send its pulse.
    EXPECT_TRUE(drain().empty());
}

// Works without the fixture and sets up its own channel and connection. The timers are never
// armed, so one event can serve them all and no pulses are sent.
TEST(PulseTimerLimits, TimersBeyondTheLimitAreRefused)
{
    const int chid = ChannelCreate(0);
    ASSERT_GE(chid, 0);
    const int coid = ConnectAttach(ND_LOCAL_NODE, 0, chid, 0, 0);
    ASSERT_GE(coid, 0);
    struct qnx::sigevent event
    {
    };
    qnx::SIGEV_PULSE_INIT(&event, coid, SIGEV_PULSE_PRIO_INHERIT, 1, nullptr);
    std::vector<qnx::timer_t> made;
    for (;;)
    {
        qnx::timer_t id = 0;
        if (qnx::timer_create(CLOCK_MONOTONIC, &event, &id) == -1)
        {
            EXPECT_EQ(errno, EAGAIN);
            break;
        }
        made.push_back(id);
        // Stops the loop if no refusal comes by the time the limit is passed.
        ASSERT_LE(made.size(), qnx::MAX_TIMERS);
    }
    for (qnx::timer_t id : made)
    {
        EXPECT_EQ(qnx::timer_delete(id), 0);
    }
    // Deleting must hand the slots back, so one more timer can be made.
    qnx::timer_t again = 0;
    EXPECT_EQ(qnx::timer_create(CLOCK_MONOTONIC, &event, &again), 0);
    EXPECT_EQ(qnx::timer_delete(again), 0);
    (void)ConnectDetach(coid);
    (void)ChannelDestroy(chid);
}

} // namespace
