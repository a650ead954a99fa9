// Timers and the timer task, on a started OSAL. The OSAL's uptime clock is driven through the port's
// seam: frozen, it is moved by hand, so long spans (up to the 32-bit millisecond limit) pass at once
// and the delta list can be checked exactly; running, it follows the real clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "osal/os/posix/port/os_syscalls.h"
#include "osal/osal.h"
#include "osal/osal_sem.h"
#include "osal/osal_task.h"
#include "osal/osal_time.h"
#include "osal/osal_timer.h"

#include "test_task_support.h"

namespace
{

// ---------------------------------------------------------------------------------------------
// The uptime clock
// ---------------------------------------------------------------------------------------------

constexpr int64_t NS_PER_MS = 1000000LL;
constexpr int64_t NS_PER_S = 1000000000LL;

// Selects the clock that iFakeUptime reports. The three clock variables are atomic because a test
// can move the clock while the timer task reads it. They are process-wide and live on from one
// test to the next.
std::atomic<bool> gbFrozen{true};
std::atomic<int64_t> gn64FrozenNs{1000 * NS_PER_S}; // the frozen clock's value
// Used while gbFrozen is false. vRunClock works it out, and until then it says nothing about the
// uptime.
std::atomic<int64_t> gn64OffsetNs{0};               // the running clock's offset over the real one

// Calls the system's clock_gettime directly instead of going through the seam, so the replaced
// uptime clock does not affect it.
int64_t n64RealNs()
{
    struct timespec sReal = {};
    (void)::clock_gettime(CLOCK_MONOTONIC, &sReal);
    return static_cast<int64_t>(sReal.tv_sec) * NS_PER_S + sReal.tv_nsec;
}

// Stands in for clock_gettime behind the uptime seam and disregards the clock id. The nanosecond
// total is split into whole seconds and a rest: 1000200000000 ns gives tv_sec 1000 and tv_nsec
// 200000000. The total must not be negative, or the rest would be negative too.
int iFakeUptime(clockid_t /*tClock*/, struct timespec* psNow)
{
    const int64_t n64Ns = gbFrozen.load() ? gn64FrozenNs.load() : n64RealNs() + gn64OffsetNs.load();
    psNow->tv_sec = static_cast<time_t>(n64Ns / NS_PER_S);
    psNow->tv_nsec = static_cast<long>(n64Ns % NS_PER_S);
    return 0;
}

// Moves the frozen value, so it has no effect on a running clock. It wakes nobody either: where
// the timer task has to notice the new time, the test calls vPoke afterwards. The product is
// 64-bit, so a step of 0x7FFFFFFF ms does not overflow.
void vAdvanceMs(int64_t n64Ms)
{
    gn64FrozenNs.fetch_add(n64Ms * NS_PER_MS);
}

// Lets the clock run from its frozen value on.
void vRunClock()
{
    // The offset is stored before the flag, so a reader that sees the clock running also sees the
    // matching offset. With 1000 s frozen and 50 s real, the offset is 950 s and the uptime goes
    // on from 1000 s. Call this on a frozen clock; on a running one it would jump back to the old
    // frozen value.
    gn64OffsetNs.store(gn64FrozenNs.load() - n64RealNs());
    gbFrozen.store(false);
}

// Stops a running clock where it is: the uptime never goes back, also from one test to the next.
void vFreezeClock()
{
    // A clock that is already frozen must be left alone, since real time plus an old offset would
    // overwrite the value the test set by hand.
    if (!gbFrozen.load())
    {
        // The value is captured before the flag changes, so a reader that switches to the frozen
        // clock finds the current time there and not the one from the previous freeze.
        gn64FrozenNs.store(n64RealNs() + gn64OffsetNs.load());
        gbFrozen.store(true);
    }
}

using kernel_test::bWaitFor;

// Gives each test a started OSAL on the fake uptime clock and deletes the timers made through
// hMake afterwards. Tests begin with a frozen clock; those that need real time to pass call
// vRunClock first. Callback arguments are often locals of the test body, which are gone before
// TearDown runs, so a test must not end with a timer that can still fire into them.
class TimerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Installed before the OSAL starts, so that uptime read through the seam during the start
        // already comes from the test clock. TearDown leaves it in place.
        OS_gsSyscalls.uptime_clock_gettime.store(iFakeUptime);
        ASSERT_TRUE(kernel_test::bOsalStart());
    }

    void TearDown() override
    {
        // The result is ignored because a test may have left the timer in any state. The poke
        // timer is in this list as well.
        for (OSAL_TIMER_OBJECT hTimer : m_ahTimers)
        {
            (void)OSAL_eTimerDelete(hTimer);
        }
        // Comes after the deletions and leaves the clock frozen for the next test, whether or not
        // this one let it run.
        vFreezeClock();
    }

    // Creates a timer and registers it for deletion in TearDown. It returns a value, so it has to
    // use EXPECT: a fatal ASSERT works only in functions returning void. If creation fails, the
    // test goes on with whatever handle the call left.
    OSAL_TIMER_OBJECT hMake(OSAL_TIMER_HANDLER vCallback, void* pvArg)
    {
        OSAL_TIMER_OBJECT hTimer = nullptr;
        EXPECT_EQ(OSAL_eTimerCreate(&hTimer, "test timer", vCallback, pvArg), OSAL_SUCCESS);
        m_ahTimers.push_back(hTimer);
        return hTimer;
    }

    // Wakes the timer task so that it looks at the list again: a one-shot of 0 ms becomes the head.
    void vPoke()
    {
        // Created on first use and then started again for later pokes. It has no callback, so the
        // counters of a test do not see it.
        if (m_hPoke == nullptr)
        {
            m_hPoke = hMake(nullptr, nullptr);
        }
        ASSERT_EQ(OSAL_eTimerStartRelative(m_hPoke, 0, 0), OSAL_SUCCESS);
    }

    static uint32_t un32Remaining(OSAL_TIMER_OBJECT hTimer)
    {
        // Preset to a value that no test expects, so a call that reports success without writing
        // the result is noticed.
        uint32_t un32Ms = 0xDEADBEEF;
        EXPECT_EQ(OSAL_eTimerRemainingTime(hTimer, &un32Ms), OSAL_SUCCESS);
        return un32Ms;
    }

    // Works on stopped timers too, which is how the tests read un8Active as 0. If the call fails,
    // the test gets a zeroed record along with the failure.
    static OSAL_TIMER_INFO_STRUCT sInfo(OSAL_TIMER_OBJECT hTimer)
    {
        OSAL_TIMER_INFO_STRUCT s = {};
        EXPECT_EQ(OSAL_eTimerGetInfo(hTimer, &s), OSAL_SUCCESS);
        return s;
    }

    // Timers a test creates directly with OSAL_eTimerCreate are not listed here and must be
    // deleted by that test.
    std::vector<OSAL_TIMER_OBJECT> m_ahTimers;
    OSAL_TIMER_OBJECT m_hPoke = nullptr;
};

// Callback recorders.
struct Counter
{
    std::atomic<int> iCalls{0};
    std::atomic<OSAL_TIMER_OBJECT> hLast{nullptr};
};

void vCount(OSAL_TIMER_OBJECT hTimer, void* pvArg)
{
    auto* psCounter = static_cast<Counter*>(pvArg);
    // The handle is stored before the count goes up, so a test that has waited for the count can
    // read hLast and find the handle of that call.
    psCounter->hLast.store(hTimer);
    psCounter->iCalls.fetch_add(1);
}

struct Order
{
    std::atomic<int> iNext{0};
    // Holds the ids of the first eight calls in the order of their slots. Later calls still raise
    // iNext but are not recorded.
    std::atomic<int> aiSeen[8] = {};
};

struct OrderArg
{
    Order* psOrder;
    int iId;
};

void vNoteOrder(OSAL_TIMER_OBJECT /*hTimer*/, void* pvArg)
{
    auto* psArg = static_cast<OrderArg*>(pvArg);
    // fetch_add hands each call a slot of its own, and the check below keeps the index inside
    // aiSeen.
    const int iSlot = psArg->psOrder->iNext.fetch_add(1);
    if (iSlot < 8)
    {
        psArg->psOrder->aiSeen[iSlot].store(psArg->iId);
    }
}

// ---------------------------------------------------------------------------------------------
// The delta list
// ---------------------------------------------------------------------------------------------

TEST_F(TimerTest, SeveralTimersAreOrderedByDeltasAndExpireInOrder)
{
    Order sOrder;
    // The id doubles as the timeout in milliseconds when the timers are started, so the recorded
    // ids can be compared directly with the expected order of expiry.
    OrderArg asArg[3] = {{&sOrder, 100}, {&sOrder, 300}, {&sOrder, 200}};
    OSAL_TIMER_OBJECT ahTimer[3];
    for (int i = 0; i < 3; ++i)
    {
        ahTimer[i] = hMake(vNoteOrder, &asArg[i]);
    }
    // Started at the same moment (the clock is frozen): 100, 300, 200.
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(OSAL_eTimerStartRelative(ahTimer[i], static_cast<uint32_t>(asArg[i].iId), 0), OSAL_SUCCESS);
    }
    // A delta counts from the entry in front, not from now. The 300 ms timer first stands 200
    // behind the 100 ms one; putting 200 between them takes 100 off that, so all three deltas end
    // up as 100.
    EXPECT_EQ(sInfo(ahTimer[0]).un32Delta, 100u);
    EXPECT_EQ(sInfo(ahTimer[2]).un32Delta, 100u); // 200 behind 100
    EXPECT_EQ(sInfo(ahTimer[1]).un32Delta, 100u); // 300 behind 200
    // The remaining time adds up the deltas as far as the timer itself: 100, then 100 + 100 = 200,
    // then 100 + 100 + 100 = 300.
    EXPECT_EQ(un32Remaining(ahTimer[0]), 100u);
    EXPECT_EQ(un32Remaining(ahTimer[2]), 200u);
    EXPECT_EQ(un32Remaining(ahTimer[1]), 300u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(sInfo(ahTimer[i]).un8Active, 1u);
        EXPECT_EQ(sInfo(ahTimer[i]).hTimer, ahTimer[i]);
    }

    ASSERT_TRUE(bWaitFor([&] { return sOrder.iNext.load() == 3; }));
    EXPECT_EQ(sOrder.aiSeen[0].load(), 100);
    EXPECT_EQ(sOrder.aiSeen[1].load(), 200);
    EXPECT_EQ(sOrder.aiSeen[2].load(), 300);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(sInfo(ahTimer[i]).un8Active, 0u); // one-shots are done
    }
}

TEST_F(TimerTest, InsertionsBehindAWaitingHeadLeaveItsExpiryUnchanged)
{
    Counter sCounter;
    OSAL_TIMER_OBJECT hHead = hMake(vCount, &sCounter);
    OSAL_TIMER_OBJECT hBehind1 = hMake(vCount, &sCounter);
    OSAL_TIMER_OBJECT hBehind2 = hMake(vCount, &sCounter);
    ASSERT_EQ(OSAL_eTimerStartRelative(hHead, 1000, 0), OSAL_SUCCESS);
    vAdvanceMs(400);
    // Each insertion charges the elapsed 400 ms; the charge moves the reference, so the second one
    // charges nothing more.
    ASSERT_EQ(OSAL_eTimerStartRelative(hBehind1, 5000, 0), OSAL_SUCCESS);
    EXPECT_EQ(un32Remaining(hHead), 600u);
    ASSERT_EQ(OSAL_eTimerStartRelative(hBehind2, 6000, 0), OSAL_SUCCESS);
    // Had the same 400 ms been charged a second time, the head would now read 200.
    EXPECT_EQ(un32Remaining(hHead), 600u);
    // Timeouts count from the moment of the insertion, not from the head's start. With 600 ms left
    // on the head, hBehind1 stands 4400 behind it and hBehind2 another 1000 behind that.
    EXPECT_EQ(un32Remaining(hBehind1), 5000u);
    EXPECT_EQ(un32Remaining(hBehind2), 6000u);
    vAdvanceMs(100);
    // Nothing was inserted since the clock moved, so the reading itself has to take off the 100 ms
    // not yet charged to the list.
    EXPECT_EQ(un32Remaining(hHead), 500u);
    EXPECT_EQ(sCounter.iCalls.load(), 0);
}

TEST_F(TimerTest, StopAndRemainingTime)
{
    Counter sCounter;
    OSAL_TIMER_OBJECT hTimer = hMake(vCount, &sCounter);
    OSAL_TIMER_OBJECT hNext = hMake(vCount, &sCounter);
    // Preset to a value other than 0, to show that the call writes 0 even when it reports an
    // inactive timer.
    uint32_t un32Ms = 77;
    EXPECT_EQ(OSAL_eTimerStop(hTimer), OSAL_TIMER_NOT_ACTIVE);
    EXPECT_EQ(OSAL_eTimerRemainingTime(hTimer, &un32Ms), OSAL_TIMER_NOT_ACTIVE);
    EXPECT_EQ(un32Ms, 0u);

    ASSERT_EQ(OSAL_eTimerStartRelative(hTimer, 10000, 0), OSAL_SUCCESS);
    ASSERT_EQ(OSAL_eTimerStartRelative(hNext, 15000, 0), OSAL_SUCCESS);
    vAdvanceMs(2500);
    EXPECT_EQ(un32Remaining(hTimer), 7500u);
    // The output pointer is optional; with nullptr the call just tells whether the timer is
    // active.
    EXPECT_EQ(OSAL_eTimerRemainingTime(hTimer, nullptr), OSAL_SUCCESS);
    // Handler and argument are locked while the timer is active. The same two calls succeed below,
    // once it is stopped.
    EXPECT_EQ(OSAL_eTimerSetHandler(hTimer, vCount), OSAL_ERROR_TIMER_ACTIVE);
    EXPECT_EQ(OSAL_eTimerSetHandlerArg(hTimer, &sCounter), OSAL_ERROR_TIMER_ACTIVE);

    // Stopping the first hands its time to the one behind it.
    EXPECT_EQ(OSAL_eTimerStop(hTimer), OSAL_SUCCESS);
    // hTimer had 7500 ms left and hNext stood 5000 behind it. Removing hTimer must add its share
    // to hNext, 7500 + 5000 = 12500; without that, hNext would come due 7500 ms early.
    EXPECT_EQ(un32Remaining(hNext), 12500u);
    EXPECT_EQ(OSAL_eTimerStop(hTimer), OSAL_TIMER_NOT_ACTIVE);
    un32Ms = 77;
    EXPECT_EQ(OSAL_eTimerRemainingTime(hTimer, &un32Ms), OSAL_TIMER_NOT_ACTIVE);
    EXPECT_EQ(un32Ms, 0u);
    EXPECT_EQ(sInfo(hTimer).un8Active, 0u);
    EXPECT_EQ(sInfo(hTimer).hEntry, nullptr);
    EXPECT_EQ(OSAL_eTimerSetHandler(hTimer, nullptr), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_eTimerSetHandlerArg(hTimer, nullptr), OSAL_SUCCESS);

    // A restart replaces the running expiry.
    ASSERT_EQ(OSAL_eTimerStartRelative(hNext, 300, 0), OSAL_SUCCESS);
    // The new timeout counts from now, and nothing of the 12500 ms left before is kept.
    EXPECT_EQ(un32Remaining(hNext), 300u);
    vAdvanceMs(1000);
    EXPECT_EQ(un32Remaining(hNext), 0u); // due: never below 0
    EXPECT_EQ(sCounter.iCalls.load(), 0);
}

TEST_F(TimerTest, HandlesAndArgumentsAreChecked)
{
    OSAL_TIMER_OBJECT hTimer = hMake(nullptr, nullptr);
    OSAL_SEM_OBJECT hSem = nullptr;
    ASSERT_EQ(OSAL_eSemCreate(&hSem, "not a timer", 0, 1, 0), OSAL_SUCCESS);
    OSAL_TIMER_OBJECT hGone = nullptr;
    ASSERT_EQ(OSAL_eTimerCreate(&hGone, "gone", nullptr, nullptr), OSAL_SUCCESS);
    ASSERT_EQ(OSAL_eTimerDelete(hGone), OSAL_SUCCESS);

    // Four ways to be wrong: no handle, a live object of another type, a timer already deleted,
    // and an address that is no OSAL object. The test creates nothing after deleting hGone, so its
    // handle has not been given to a new timer here.
    const OSAL_OBJECT ahBad[] = {nullptr, hSem, hGone, &hTimer};
    for (OSAL_OBJECT hBad : ahBad)
    {
        SCOPED_TRACE(hBad);
        uint32_t un32Ms = 5;
        OSAL_TIMER_INFO_STRUCT sRecord = {};
        EXPECT_EQ(OSAL_eTimerDelete(hBad), OSAL_ERROR_INVALID_HANDLE);
        EXPECT_EQ(OSAL_eTimerSetHandler(hBad, nullptr), OSAL_ERROR_INVALID_HANDLE);
        EXPECT_EQ(OSAL_eTimerSetHandlerArg(hBad, nullptr), OSAL_ERROR_INVALID_HANDLE);
        EXPECT_EQ(OSAL_eTimerStartRelative(hBad, 10, 0), OSAL_ERROR_INVALID_HANDLE);
        EXPECT_EQ(OSAL_eTimerStop(hBad), OSAL_ERROR_INVALID_HANDLE);
        EXPECT_EQ(OSAL_eTimerRemainingTime(hBad, &un32Ms), OSAL_ERROR_INVALID_HANDLE);
        // The output is cleared from 5 to 0 even when the handle is refused.
        EXPECT_EQ(un32Ms, 0u);
        EXPECT_EQ(OSAL_eTimerGetInfo(hBad, &sRecord), OSAL_ERROR_INVALID_HANDLE);
    }
    EXPECT_EQ(OSAL_eTimerGetInfo(hTimer, nullptr), OSAL_ERROR_INVALID_POINTER);
    EXPECT_EQ(OSAL_eTimerCreate(nullptr, "x", nullptr, nullptr), OSAL_ERROR_INVALID_POINTER);
    // Starts as a non-null value so that the failed creation can be seen to reset the handle.
    OSAL_TIMER_OBJECT hNone = &hTimer;
    EXPECT_EQ(OSAL_eTimerCreate(&hNone, nullptr, nullptr, nullptr), OSAL_ERROR_INVALID_POINTER);
    EXPECT_EQ(hNone, nullptr);
    // hMake gave a live timer exactly this name, and the lookup still finds nothing.
    EXPECT_EQ(OSAL_hTimerGetHandleByName("test timer"), nullptr);
    EXPECT_EQ(OSAL_eTimerList(), OSAL_ERROR_UNSUPPORTED_API);
    EXPECT_EQ(OSAL_eSemDelete(hSem), OSAL_SUCCESS);
}

// ---------------------------------------------------------------------------------------------
// Expiry
// ---------------------------------------------------------------------------------------------

TEST_F(TimerTest, ZeroMillisecondsExpireAtOnceAndPeriodicTimersKeepTheirCount)
{
    vRunClock();
    Counter sOnce;
    OSAL_TIMER_OBJECT hOnce = hMake(vCount, &sOnce);
    ASSERT_EQ(OSAL_eTimerStartRelative(hOnce, 0, 0), OSAL_SUCCESS);
    ASSERT_TRUE(bWaitFor([&] { return sOnce.iCalls.load() == 1; }, 1000));
    EXPECT_EQ(sOnce.hLast.load(), hOnce);

    // First expiry 0 ms: a call at once, then one per period.
    constexpr uint32_t PERIOD_MS = 20;
    constexpr int SPAN_MS = 600;
    Counter sPeriodic;
    OSAL_TIMER_OBJECT hPeriodic = hMake(vCount, &sPeriodic);
    const auto tStart = std::chrono::steady_clock::now();
    ASSERT_EQ(OSAL_eTimerStartRelative(hPeriodic, 0, PERIOD_MS), OSAL_SUCCESS);
    ASSERT_TRUE(bWaitFor([&] { return sPeriodic.iCalls.load() >= 1; }, 1000));
    // Sleeps until a fixed point counted from tStart, so the time already spent waiting for the
    // first call does not lengthen the span.
    std::this_thread::sleep_until(tStart + std::chrono::milliseconds(SPAN_MS));
    ASSERT_EQ(OSAL_eTimerStop(hPeriodic), OSAL_SUCCESS);
    const int iCalls = sPeriodic.iCalls.load();
    // The call at 0 ms plus one per period gives at most 600 / 20 + 1 = 31. The lower bound of 15
    // leaves room for a slow host.
    EXPECT_LE(iCalls, SPAN_MS / static_cast<int>(PERIOD_MS) + 1);
    EXPECT_GE(iCalls, SPAN_MS / static_cast<int>(PERIOD_MS) / 2) << "the timer task fell far behind";
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * PERIOD_MS));
    EXPECT_EQ(sPeriodic.iCalls.load(), iCalls); // stopped means stopped
    EXPECT_EQ(sOnce.iCalls.load(), 1);
}

struct SelfDelete
{
    std::atomic<int> iCalls{0};
    // Starts as an error, so success can come only from the callback's own delete call.
    std::atomic<OSAL_RETURN_CODE_ENUM> eDelete{OSAL_ERROR_UNKNOWN};
};

void vDeleteSelf(OSAL_TIMER_OBJECT hTimer, void* pvArg)
{
    auto* psSelf = static_cast<SelfDelete*>(pvArg);
    // The result is stored before the call is counted, because the test reads it as soon as iCalls
    // becomes 1. psSelf belongs to the test, so it stays usable after the timer is gone.
    psSelf->eDelete.store(OSAL_eTimerDelete(hTimer));
    psSelf->iCalls.fetch_add(1);
}

TEST_F(TimerTest, ACallbackMayDeleteItsOwnTimer)
{
    vRunClock();
    struct Case
    {
        const char* pacWhat;
        uint32_t un32Period;
    };
    const Case CASES[] = {{"one-shot", 0}, {"periodic", 5}};
    for (const Case& c : CASES)
    {
        SCOPED_TRACE(c.pacWhat);
        SelfDelete sSelf;
        OSAL_TIMER_OBJECT hTimer = nullptr;
        // Created without hMake, since the callback deletes this timer and TearDown has nothing
        // left to do for it.
        ASSERT_EQ(OSAL_eTimerCreate(&hTimer, "self delete", vDeleteSelf, &sSelf), OSAL_SUCCESS);
        Counter sOther;
        OSAL_TIMER_OBJECT hOther = hMake(vCount, &sOther);
        ASSERT_EQ(OSAL_eTimerStartRelative(hTimer, 5, c.un32Period), OSAL_SUCCESS);
        ASSERT_EQ(OSAL_eTimerStartRelative(hOther, 30, 0), OSAL_SUCCESS);
        ASSERT_TRUE(bWaitFor([&] { return sSelf.iCalls.load() == 1; }, 1000));
        EXPECT_EQ(sSelf.eDelete.load(), OSAL_SUCCESS);
        // The task goes on serving the others, and the deleted timer is never called again.
        ASSERT_TRUE(bWaitFor([&] { return sOther.iCalls.load() == 1; }, 1000));
        // Four further periods of the 5 ms case, enough for a timer that was still armed to show
        // itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(sSelf.iCalls.load(), 1);
        EXPECT_EQ(OSAL_eTimerStop(hTimer), OSAL_ERROR_INVALID_HANDLE);
    }
}

TEST_F(TimerTest, LongFirstExpiryIsSplitAtTheSigned32BitLimit)
{
    Counter sCounter;
    OSAL_TIMER_OBJECT hTimer = hMake(vCount, &sCounter);
    // One more than 0x7FFFFFFF, the longest span put in the list in one piece. It is split into
    // 0x7FFFFFFF ms and a remainder of 1 ms.
    ASSERT_EQ(OSAL_eTimerStartRelative(hTimer, 0x80000000u, 0), OSAL_SUCCESS);
    OSAL_TIMER_INFO_STRUCT s = sInfo(hTimer);
    EXPECT_EQ(s.un32LongFirst, 1u);
    EXPECT_EQ(s.un32Remainder, 1u);
    EXPECT_EQ(un32Remaining(hTimer), 0x80000000u); // 0x7FFFFFFF in the list, then the remainder

    vAdvanceMs(0x7FFFFFFF - 5);
    // 5 ms are left of the first part, and the remainder of 1 ms is counted on top.
    EXPECT_EQ(un32Remaining(hTimer), 6u);
    vAdvanceMs(5);
    vPoke(); // the first 0x7FFFFFFF ms are over: a silent expiry, then 1 ms more
    ASSERT_TRUE(bWaitFor([&] { return sCounter.iCalls.load() == 1; }, 2000));
    EXPECT_EQ(sInfo(hTimer).un8Active, 0u);
    EXPECT_EQ(sInfo(hTimer).un32LongFirst, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sCounter.iCalls.load(), 1);
}

TEST_F(TimerTest, LongPeriodCallsBackOncePerPeriod)
{
    Counter sCounter;
    OSAL_TIMER_OBJECT hTimer = hMake(vCount, &sCounter);
    ASSERT_EQ(OSAL_eTimerStartRelative(hTimer, 0, 0x80000000u), OSAL_SUCCESS);
    ASSERT_TRUE(bWaitFor([&] { return sCounter.iCalls.load() == 1; }, 1000)); // first expiry 0 ms
    // The callback can be counted before the record shows the next period. The clock must not move
    // until that period's first part is armed, hence the separate wait.
    ASSERT_TRUE(bWaitFor([&] { return sInfo(hTimer).un32LongPhase == 1; }, 1000));
    EXPECT_EQ(un32Remaining(hTimer), 0x80000000u);
    // Begins at 2 because the expiry at 0 ms was the first call. Two long periods then bring the
    // count to 3.
    for (int iPeriod = 2; iPeriod <= 3; ++iPeriod)
    {
        SCOPED_TRACE(iPeriod);
        vAdvanceMs(0x7FFFFFFF);
        vPoke(); // the silent expiry after the first 0x7FFFFFFF ms: 1 ms left
        ASSERT_TRUE(bWaitFor([&] { return sCounter.iCalls.load() == iPeriod; }, 2000));
        ASSERT_TRUE(bWaitFor([&] { return sInfo(hTimer).un32LongPhase == 1; }, 1000));
        EXPECT_EQ(sInfo(hTimer).un8Active, 1u);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sCounter.iCalls.load(), 3);
}

TEST_F(TimerTest, ElapsedTimeIsRightAcrossTheWrapOfTheMillisecondCount)
{
    // The uptime in unsigned 32-bit milliseconds wraps at 4294967.296 s.
    gn64FrozenNs.store(4294967LL * NS_PER_S + 200 * NS_PER_MS); // 96 ms before the wrap
    // The clock was set directly, so the list still counts from an earlier moment. Starting the
    // poke timer brings its reference up to the new time before hTimer goes in.
    vPoke();
    Counter sCounter;
    OSAL_TIMER_OBJECT hTimer = hMake(vCount, &sCounter);
    ASSERT_EQ(OSAL_eTimerStartRelative(hTimer, 500, 0), OSAL_SUCCESS);
    EXPECT_EQ(un32Remaining(hTimer), 500u);
    vAdvanceMs(300); // across the wrap
    // The millisecond count goes from 4294967200 to 204. Subtracted in unsigned 32 bits that is
    // still 300, which leaves 500 - 300 = 200.
    EXPECT_EQ(un32Remaining(hTimer), 200u);
    OSAL_TIMER_OBJECT hLater = hMake(vCount, &sCounter);
    ASSERT_EQ(OSAL_eTimerStartRelative(hLater, 1000, 0), OSAL_SUCCESS); // charges across the wrap
    EXPECT_EQ(un32Remaining(hTimer), 200u);
    EXPECT_EQ(un32Remaining(hLater), 1000u);
    EXPECT_EQ(sCounter.iCalls.load(), 0);
}

// ---------------------------------------------------------------------------------------------
// Absolute timers
// ---------------------------------------------------------------------------------------------

constexpr uint32_t NOON_2024_06_01 = 1717243200u; // 2024-06-01 12:00:00

TEST_F(TimerTest, AbsoluteTimerNeedsTheTimeOfDay)
{
    OSAL_TIMER_OBJECT hTimer = hMake(nullptr, nullptr);
    // The arguments run seconds, minutes, hours, year, day, month, so this is 13:00:00 on
    // 2024-06-01. The check relies on the time of day not having been set yet.
    EXPECT_EQ(OSAL_eTimerStartAbsolute(hTimer, 0, 0, 13, 2024, 1, 6), OSAL_ERROR_INVALID_TIME);
    // The time of day is checked before the handle: a null handle gets the time error here and the
    // handle error only after the time is set.
    EXPECT_EQ(OSAL_eTimerStartAbsolute(nullptr, 0, 0, 13, 2024, 1, 6), OSAL_ERROR_INVALID_TIME);
    ASSERT_EQ(OSAL_eTimeSet(NOON_2024_06_01), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_eTimerStartAbsolute(nullptr, 0, 0, 13, 2024, 1, 6), OSAL_ERROR_INVALID_HANDLE);
    EXPECT_EQ(OSAL_eTimerStartAbsolute(hTimer, 0, 0, 13, 2024, 1, 6), OSAL_SUCCESS);
    EXPECT_EQ(un32Remaining(hTimer), 3600000u);
    const OSAL_TIMER_INFO_STRUCT s = sInfo(hTimer);
    // The record keeps the wall-clock moment as it was given, and the period is 0 because an
    // absolute timer fires once.
    EXPECT_EQ(s.un8Absolute, 1u);
    EXPECT_EQ(s.un16Year, 2024u);
    EXPECT_EQ(s.un8Month, 6u);
    EXPECT_EQ(s.un8Day, 1u);
    EXPECT_EQ(s.un8Hours, 13u);
    EXPECT_EQ(s.un32Period, 0u);
}

TEST_F(TimerTest, AbsoluteTimerRefusesMomentsOutOfReach)
{
    ASSERT_EQ(OSAL_eTimeSet(NOON_2024_06_01), OSAL_SUCCESS);
    struct Case
    {
        const char* pacWhat;
        uint8_t un8S, un8M, un8H;
        uint16_t un16Y;
        uint8_t un8D, un8Mo;
        OSAL_RETURN_CODE_ENUM eExpected;
    };
    // The last two rows mark the reach of a 32-bit millisecond count. 4294967 s is 49 days
    // 17:02:47, which from noon on June 1 leads to July 21, 05:02:47. As 4294967000 ms it still
    // fits below 4294967295; one second more does not.
    const Case CASES[] = {
        {"one second in the past", 59, 59, 11, 2024, 1, 6, OSAL_ERROR_INVALID_INPUT},
        {"now", 0, 0, 12, 2024, 1, 6, OSAL_SUCCESS},
        {"year 2106", 0, 0, 12, 2106, 1, 6, OSAL_ERROR_INVALID_INPUT},
        {"year 1969", 0, 0, 12, 1969, 1, 6, OSAL_ERROR_INVALID_INPUT},
        {"seconds 60", 60, 0, 12, 2024, 1, 6, OSAL_ERROR_INVALID_INPUT},
        {"minutes 60", 0, 60, 12, 2024, 1, 6, OSAL_ERROR_INVALID_INPUT},
        {"hours 24", 0, 0, 24, 2024, 1, 6, OSAL_ERROR_INVALID_INPUT},
        {"day 0", 0, 0, 12, 2024, 0, 6, OSAL_ERROR_INVALID_INPUT},
        {"day 32", 0, 0, 12, 2024, 32, 6, OSAL_ERROR_INVALID_INPUT},
        {"month 0", 0, 0, 12, 2024, 1, 0, OSAL_ERROR_INVALID_INPUT},
        {"month 13", 0, 0, 12, 2024, 1, 13, OSAL_ERROR_INVALID_INPUT},
        {"4294967 s ahead", 47, 2, 5, 2024, 21, 7, OSAL_SUCCESS},
        {"4294968 s ahead", 48, 2, 5, 2024, 21, 7, OSAL_ERROR_INVALID_INPUT},
    };
    for (const Case& c : CASES)
    {
        SCOPED_TRACE(c.pacWhat);
        OSAL_TIMER_OBJECT hTimer = hMake(nullptr, nullptr);
        EXPECT_EQ(OSAL_eTimerStartAbsolute(hTimer, c.un8S, c.un8M, c.un8H, c.un16Y, c.un8D, c.un8Mo),
                  c.eExpected);
        // A timer due now may already have fired by the time it is read; a refused one never ran.
        if (c.eExpected != OSAL_SUCCESS)
        {
            EXPECT_EQ(sInfo(hTimer).un8Active, 0u);
        }
        else if (c.un8S != 0 || c.un8M != 0 || c.un8H != 12 || c.un8D != 1)
        {
            EXPECT_EQ(sInfo(hTimer).un8Active, 1u);
        }
    }
    // A refused restart leaves a running timer stopped, not half-started.
    OSAL_TIMER_OBJECT hTimer = hMake(nullptr, nullptr);
    ASSERT_EQ(OSAL_eTimerStartRelative(hTimer, 10000, 0), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_eTimerStartAbsolute(hTimer, 0, 0, 12, 2106, 1, 6), OSAL_ERROR_INVALID_INPUT);
    EXPECT_EQ(OSAL_eTimerStop(hTimer), OSAL_TIMER_NOT_ACTIVE);
}

TEST_F(TimerTest, AbsoluteTimerKeepsItsWallClockTimeAcrossChanges)
{
    ASSERT_EQ(OSAL_eTimeSet(NOON_2024_06_01), OSAL_SUCCESS);
    Counter sCounter;
    OSAL_TIMER_OBJECT hTimer = hMake(vCount, &sCounter);
    Counter sRelative;
    OSAL_TIMER_OBJECT hRelative = hMake(vCount, &sRelative);
    ASSERT_EQ(OSAL_eTimerStartAbsolute(hTimer, 0, 0, 13, 2024, 1, 6), OSAL_SUCCESS); // local 13:00
    ASSERT_EQ(OSAL_eTimerStartRelative(hRelative, 7200000, 0), OSAL_SUCCESS);
    EXPECT_EQ(un32Remaining(hTimer), 3600000u);

    ASSERT_EQ(OSAL_eTimeSetGmtOffset(30), OSAL_SUCCESS); // local 12:30
    // The offset is in minutes. Local time jumps from 12:00 to 12:30, so 30 minutes or 1800000 ms
    // remain until 13:00.
    EXPECT_EQ(un32Remaining(hTimer), 1800000u);
    EXPECT_EQ(un32Remaining(hRelative), 7200000u);           // relative timers do not move
    ASSERT_EQ(OSAL_eTimeSetDstAdjustment(15), OSAL_SUCCESS); // local 12:45
    EXPECT_EQ(un32Remaining(hTimer), 900000u);
    ASSERT_EQ(OSAL_eTimeSet(NOON_2024_06_01 - 600), OSAL_SUCCESS); // local 12:35
    // 11:50 UTC plus 30 and 15 minutes is 12:35 local, 25 minutes before the timer is due.
    EXPECT_EQ(un32Remaining(hTimer), 1500000u);
    vAdvanceMs(500000);
    ASSERT_EQ(OSAL_eTimeSetGmtOffset(-30), OSAL_SUCCESS); // local 11:43:20
    // The 500 s bring local time to 12:43:20, and going from +30 to -30 takes an hour off. From
    // 11:43:20 to 13:00 is 1:16:40, or 4600 s.
    EXPECT_EQ(un32Remaining(hTimer), 4600000u);
    EXPECT_EQ(sCounter.iCalls.load(), 0);

    // A change that puts local time past 13:00 makes the timer fire at once.
    ASSERT_EQ(OSAL_eTimeSetGmtOffset(120), OSAL_SUCCESS);
    ASSERT_TRUE(bWaitFor([&] { return sCounter.iCalls.load() == 1; }, 2000));
    EXPECT_EQ(sInfo(hTimer).un8Active, 0u);
    EXPECT_EQ(sInfo(hRelative).un8Active, 1u);
    EXPECT_EQ(sRelative.iCalls.load(), 0);
}

// ---------------------------------------------------------------------------------------------
// The timer task
// ---------------------------------------------------------------------------------------------

TEST_F(TimerTest, TheTimerTaskInstallsOncePerProcess)
{
    // A timer task is already installed at this point, so a second installation is refused
    // whichever priority it asks for.
    EXPECT_EQ(OSAL_eTimerTaskInstall(OSAL_TASK_PRIORITY_HIGHEST), OSAL_ERROR);
    EXPECT_EQ(OSAL_eTimerTaskInstall(OSAL_TASK_PRIORITY_MEDIUM), OSAL_ERROR);
    // The task keeps serving.
    vRunClock();
    Counter sCounter;
    ASSERT_EQ(OSAL_eTimerStartRelative(hMake(vCount, &sCounter), 1, 0), OSAL_SUCCESS);
    ASSERT_TRUE(bWaitFor([&] { return sCounter.iCalls.load() == 1; }, 1000));
}

TEST_F(TimerTest, ALockThatCannotBeTakenFailsTheCall)
{
    OSAL_TIMER_OBJECT hTimer = hMake(nullptr, nullptr);
    const auto tStart = std::chrono::steady_clock::now();
    // Both results are kept and compared after the block, so the fault covers just the two calls
    // under test and has ended before TearDown deletes the timer.
    OSAL_RETURN_CODE_ENUM eStart = OSAL_SUCCESS;
    OSAL_RETURN_CODE_ENUM eStop = OSAL_SUCCESS;
    {
        // Every mutex lock of the semaphores fails for a moment: the data lock cannot be taken.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::pthread_mutex_lock> oFault(1, 0, EINVAL, 0);
        eStart = OSAL_eTimerStartRelative(hTimer, 10, 0);
        eStop = OSAL_eTimerStop(hTimer);
    }
    EXPECT_EQ(eStart, OSAL_ERROR);
    EXPECT_EQ(eStop, OSAL_ERROR);
    EXPECT_LT(std::chrono::steady_clock::now() - tStart, std::chrono::seconds(2)); // nobody hung
}

// Last in the file: it ends the process's timer task, which the tests above need.
TEST_F(TimerTest, UninstallEndsTheTaskAndTimersFailCleanly)
{
    Counter sCounter;
    OSAL_TIMER_OBJECT hTimer = hMake(vCount, &sCounter);
    ASSERT_EQ(OSAL_eTimerStartRelative(hTimer, 60000, 0), OSAL_SUCCESS);
    OSAL_vTimerTaskUninstall(); // returns once the task has ended
    // Uninstalling takes the pending 60 s timer out of service without calling its callback; the
    // count at the end is still 0.
    EXPECT_EQ(sInfo(hTimer).un8Active, 0u);
    EXPECT_EQ(OSAL_eTimerStop(hTimer), OSAL_TIMER_NOT_ACTIVE);
    // Starting needs the task and fails without it, while creating and deleting a timer still
    // work.
    EXPECT_EQ(OSAL_eTimerStartRelative(hTimer, 10, 0), OSAL_ERROR);
    OSAL_TIMER_OBJECT hNew = nullptr;
    EXPECT_EQ(OSAL_eTimerCreate(&hNew, "after", nullptr, nullptr), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_eTimerDelete(hNew), OSAL_SUCCESS);
    OSAL_vTimerTaskUninstall(); // again: nothing left to do
    // A time change no longer reaches the ended task.
    EXPECT_EQ(OSAL_eTimeSetGmtOffset(60), OSAL_SUCCESS);
    EXPECT_EQ(sCounter.iCalls.load(), 0);
}

} // namespace
