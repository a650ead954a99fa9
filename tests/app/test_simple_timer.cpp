// The application's pulse timers and the timer service: expiries reaching their listeners on the
// service thread, one-shot and periodic, clear and destroy, the listener map, stop and restart, and
// every logged misuse.

#include "SimpleTimer.h"
#include "SimpleTimerService.h"
#include "qnx/qnx_pulse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

using SimpleTimerService::CSimpleTimerService;
using SimpleTimerService::ISimpleTimerListener;
using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// Records every call it gets.
class Recorder : public ISimpleTimerListener
{
  public:
    // One expiry as seen from inside the listener, so a test can check which thread delivered it
    // and how late it came.
    struct Call
    {
        SimpleTimer::TimerHandle handle; // handed to the listener
        pthread_t thread;                // thread it ran on
        std::string threadName;          // that thread's name
        SteadyClock::time_point when;    // when it ran
    };
    // Runs on the service thread and holds the lock to its end, onCall included. A hook must
    // therefore not call waitFor() or count() on the same recorder: the mutex is not recursive and
    // the thread would block on itself.
    void onTimerExpired(SimpleTimer::TimerHandle handle) override
    {
        // Zeroed first, so the name is a terminated string even when the lookup fails, whose
        // result is ignored.
        char name[32] = {};
        (void)pthread_getname_np(pthread_self(), name, sizeof(name));
        std::lock_guard<std::mutex> guard(lock);
        // The time is read during the call, after the expiry, so a lower bound on it holds however
        // loaded the host is; an upper bound needs slack.
        calls.push_back(Call{handle, pthread_self(), name, SteadyClock::now()});
        // A waiter needs the lock to go on, so it wakes up only after onCall has returned as well.
        changed.notify_all();
        if (onCall)
        {
            onCall();
        }
    }
    // TRUE once n calls came within the time given.
    bool waitFor(size_t n, milliseconds within = milliseconds(3000))
    {
        std::unique_lock<std::mutex> guard(lock);
        // The count is tested before sleeping, so calls that came earlier are not missed. n counts
        // from the recorder's creation: after one call, waitFor(2) waits for one more.
        return changed.wait_for(guard, within, [&] { return calls.size() >= n; });
    }
    size_t count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return calls.size();
    }
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Call> calls;
    // Set it before the service thread starts, since the assignment itself takes no lock. Left
    // empty, it is skipped.
    std::function<void()> onCall; // run inside the call, on the service thread
};

// A timer set up as the updater does it: the pulse value is the address of a cell that holds the
// handle once the timer exists.
struct CellTimer
{
    // The timer's pulses carry the address of this member, so the object must not move or go away
    // while such a pulse can still be read.
    SimpleTimer::TimerHandle cell = nullptr;
    // The test's own copy, used to arm and destroy the timer. NULL tells TearDown() that there is
    // nothing to destroy.
    SimpleTimer::TimerHandle handle = nullptr;
};

// Gives each test a service with a channel but no running thread; the test registers its listeners
// and then calls start() itself. The timers belong to the fixture and are taken down after the
// thread has stopped.
class TimerService : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        service = CSimpleTimerService::getInstance();
        ASSERT_NE(service, nullptr);
        ASSERT_GE(service->getChannelId(), 0);
    }
    void TearDown() override
    {
        // The thread stops first, so that it is not looking up listeners or reading cells while
        // both are being removed.
        service->stop();
        for (auto& t : timers)
        {
            // A test that destroys its timer itself sets the handle to NULL, which prevents a
            // second destroy here.
            if (t->handle != nullptr)
            {
                (void)service->removeListener(t->handle);
                SimpleTimer::destroyTimer(t->handle);
            }
        }
        // Expiries still queued on the channel name this test's cells, which go with the fixture:
        // the channel goes first, so a later test's service never reads them.
        CSimpleTimerService::releaseInstance();
    }
    // Creates a timer, publishes its handle in the cell and registers the listener, leaving the
    // timer unarmed. A NULL listener leaves the handle unregistered. The reference returned stays
    // valid while further timers are made.
    CellTimer& makeTimer(ISimpleTimerListener* listener, int code = SimpleTimerService::TIMER_PULSE_CODE)
    {
        // Allocated one by one because the cell's address goes into the pulses: when the vector
        // grows, only the pointers move.
        timers.push_back(std::make_unique<CellTimer>());
        CellTimer& t = *timers.back();
        t.handle = SimpleTimer::createTimer(service->getChannelId(), code, &t.cell);
        // The handle is known only once createTimer() returns, so the cell is filled afterwards.
        // The timer is not armed yet, so no pulse can meet the empty cell.
        t.cell = t.handle;
        if (listener != nullptr)
        {
            EXPECT_TRUE(service->addListener(t.handle, listener));
        }
        return t;
    }
    // Not owned. A test that has the instance replaced must store the new one here, because
    // TearDown() works through this pointer.
    CSimpleTimerService* service = nullptr;
    std::vector<std::unique_ptr<CellTimer>> timers;
};

// ------------------------------------------------------------------------------------------------
// Expiries reaching listeners
// ------------------------------------------------------------------------------------------------

TEST_F(TimerService, OneShotReachesItsListenerOnceOnTheServiceThread)
{
    Recorder listener;
    CellTimer& t = makeTimer(&listener);
    ASSERT_TRUE(service->start());
    // Read before arming, so the measured time can only be longer than the real delay and the
    // check against 100 ms cannot fail by a hair.
    const auto armed = SteadyClock::now();
    SimpleTimer::setTimer(t.handle, 100, 0);
    ASSERT_TRUE(listener.waitFor(1));
    // Two and a half times the delay: a timer that wrongly repeated every 100 ms would have called
    // again by now.
    std::this_thread::sleep_for(milliseconds(250));
    ASSERT_EQ(listener.count(), 1u);
    const Recorder::Call& call = listener.calls[0];
    EXPECT_EQ(call.handle, t.handle);
    EXPECT_GE(call.when - armed, milliseconds(100));
    EXPECT_FALSE(pthread_equal(call.thread, pthread_self()));
    EXPECT_EQ(call.threadName, "SimpleTimerServ"); // "SimpleTimerServiceThread" cut to the host's limit
}

TEST_F(TimerService, TheVerificationDelayOfTwoSecondsFiresOnceAboutTwoSecondsLater)
{
    Recorder listener;
    CellTimer& t = makeTimer(&listener);
    ASSERT_TRUE(service->start());
    const auto armed = SteadyClock::now();
    SimpleTimer::setTimer(t.handle, 2000, 0);
    // The default limit of 3000 ms would leave one second for a late expiry; 4000 ms leaves two,
    // so that a late call is reported by the bound below and not as a missing one.
    ASSERT_TRUE(listener.waitFor(1, milliseconds(4000)));
    const auto elapsed = listener.calls[0].when - armed;
    EXPECT_GE(elapsed, milliseconds(2000));
    // 800 ms of slack for the host's scheduling.
    EXPECT_LT(elapsed, milliseconds(2800));
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(listener.count(), 1u);
}

TEST_F(TimerService, PeriodicModeRepeatsUntilCleared)
{
    constexpr unsigned kIntervalMs = 50;
    constexpr size_t kExpected = 8;
    Recorder listener;
    CellTimer& t = makeTimer(&listener);
    ASSERT_TRUE(service->start());
    const auto armed = SteadyClock::now();
    SimpleTimer::setTimer(t.handle, kIntervalMs, SimpleTimer::MODE_PERIODIC);
    // Wakes at 8 * 50 + 25 = 425 ms, halfway between the eighth expiry at 400 ms and the ninth at
    // 450 ms, so up to 25 ms of oversleeping does not let a ninth one in.
    std::this_thread::sleep_until(armed + milliseconds(kExpected * kIntervalMs + kIntervalMs / 2));
    SimpleTimer::clearTimer(t.handle);
    std::this_thread::sleep_for(milliseconds(100)); // let the last pulses be handled
    const size_t calls = listener.count();
    EXPECT_LE(calls, kExpected);
    // It repeats; how many expiries land depends on the host's load (late ones collapse), so
    // only early or extra ones are faults.
    EXPECT_GE(calls, 2u);
    for (size_t i = 0; i < calls; ++i)
    {
        // Call i may not come before expiry i + 1: the first not before 50 ms, the eighth not
        // before 400 ms. Collapsed expiries only make the later calls later, so the bound still
        // holds.
        EXPECT_GE(listener.calls[i].when - armed, milliseconds((i + 1) * kIntervalMs));
    }
    // Three more intervals, 150 ms, in which a timer that was still armed would show itself.
    std::this_thread::sleep_for(milliseconds(3 * kIntervalMs));
    EXPECT_EQ(listener.count(), calls) << "a cleared timer kept firing";
}

TEST_F(TimerService, ClearBeforeExpiryPreventsTheCall)
{
    Recorder listener;
    CellTimer& t = makeTimer(&listener);
    ASSERT_TRUE(service->start());
    SimpleTimer::setTimer(t.handle, 100, 0);
    SimpleTimer::clearTimer(t.handle);
    // Well past the 100 ms at which the cleared timer would have expired.
    std::this_thread::sleep_for(milliseconds(250));
    EXPECT_EQ(listener.count(), 0u);
    // Re-armed after the clear, it fires again.
    SimpleTimer::setTimer(t.handle, 20, 0);
    EXPECT_TRUE(listener.waitFor(1));
}

TEST_F(TimerService, ZeroMillisecondsFiresAtOnceAndOnlyOnce)
{
    Recorder listener;
    CellTimer& t = makeTimer(&listener);
    ASSERT_TRUE(service->start());
    // For a POSIX timer a first expiry of zero means disarm, so this pins down that a delay of 0
    // fires instead. The interval is 0 as well, which leaves periodic mode nothing to repeat.
    SimpleTimer::setTimer(t.handle, 0, SimpleTimer::MODE_PERIODIC);
    ASSERT_TRUE(listener.waitFor(1, milliseconds(500)));
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(listener.count(), 1u);
}

TEST_F(TimerService, DestroyStopsAPeriodicTimer)
{
    Recorder listener;
    CellTimer& t = makeTimer(&listener);
    ASSERT_TRUE(service->start());
    SimpleTimer::setTimer(t.handle, 10, SimpleTimer::MODE_PERIODIC);
    // Two calls prove that the timer was repeating before it is destroyed; one could have come
    // from a one-shot timer.
    ASSERT_TRUE(listener.waitFor(2));
    (void)service->removeListener(t.handle);
    SimpleTimer::destroyTimer(t.handle);
    // Keeps TearDown() from destroying the same timer again.
    t.handle = nullptr;
    std::this_thread::sleep_for(milliseconds(50));
    // The baseline is taken after a pause, because a call already under way during the destroy may
    // still be recorded. From here on the count must not change.
    const size_t settled = listener.count();
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(listener.count(), settled);
}

// ------------------------------------------------------------------------------------------------
// Which pulses reach which listener
// ------------------------------------------------------------------------------------------------

TEST_F(TimerService, OnlyTimerPulsesNamingARegisteredHandleReachAListener)
{
    // One listener serves all the registered timers, so a pulse that wrongly gets through shows up
    // in its count. Each bad timer is wrong in a single respect, so that nothing else can explain
    // why its pulse is dropped.
    Recorder listener;
    ASSERT_TRUE(service->start());
    // Another code, a NULL value, a cell still holding no handle, a handle nobody listens to.
    CellTimer& otherCode = makeTimer(&listener, 2);
    timers.push_back(std::make_unique<CellTimer>());
    CellTimer& nullValue = *timers.back();
    // The handle is registered below like a good one; only the pulse value is missing.
    nullValue.handle =
        SimpleTimer::createTimer(service->getChannelId(), SimpleTimerService::TIMER_PULSE_CODE, nullptr);
    ASSERT_TRUE(service->addListener(nullValue.handle, &listener));
    timers.push_back(std::make_unique<CellTimer>());
    CellTimer& emptyCell = *timers.back();
    // The handle is kept for arming and registering but never written to the cell, so the pulse
    // leads to a NULL handle.
    emptyCell.handle = SimpleTimer::createTimer(service->getChannelId(), SimpleTimerService::TIMER_PULSE_CODE,
                                                &emptyCell.cell);
    ASSERT_TRUE(service->addListener(emptyCell.handle, &listener));
    CellTimer& unheard = makeTimer(nullptr);
    CellTimer& good = makeTimer(&listener);
    for (CellTimer* t : {&otherCode, &nullValue, &emptyCell, &unheard})
    {
        SimpleTimer::setTimer(t->handle, 10, 0);
    }
    // Expires 50 ms after the four bad ones. Its call therefore also shows that the thread
    // survived them, and a bad pulse that was delivered would normally be recorded first.
    SimpleTimer::setTimer(good.handle, 60, 0);
    ASSERT_TRUE(listener.waitFor(1));
    std::this_thread::sleep_for(milliseconds(100));
    ASSERT_EQ(listener.count(), 1u);
    EXPECT_EQ(listener.calls[0].handle, good.handle);
}

TEST_F(TimerService, ListenerMapFindsEveryHandleWhateverTheOrderOfRegistration)
{
    // Enough entries for a lookup to go wrong if it depended on the order in which they were
    // added.
    constexpr size_t kTimers = 24;
    std::vector<std::unique_ptr<Recorder>> listeners;
    std::vector<CellTimer*> made;
    for (size_t i = 0; i < kTimers; ++i)
    {
        listeners.push_back(std::make_unique<Recorder>());
        made.push_back(&makeTimer(nullptr));
    }
    std::vector<size_t> order(kTimers);
    for (size_t i = 0; i < kTimers; ++i)
    {
        order[i] = i;
    }
    // The fixed seed gives the same order on each run, so a failure can be repeated.
    std::shuffle(order.begin(), order.end(), std::mt19937(12345));
    for (size_t i : order)
    {
        ASSERT_TRUE(service->addListener(made[i]->handle, listeners[i].get()));
    }
    // Every second one is forgotten again.
    for (size_t i = 0; i < kTimers; i += 2)
    {
        EXPECT_TRUE(service->removeListener(made[i]->handle));
    }
    EXPECT_TRUE(service->removeListener(made[0]->handle)); // already gone: still TRUE
    // Started only now, so the additions and removals are complete before the thread looks
    // anything up.
    ASSERT_TRUE(service->start());
    for (CellTimer* t : made)
    {
        SimpleTimer::setTimer(t->handle, 10, 0);
    }
    // Only the odd entries still have a listener. The even ones are checked for silence after the
    // pause below.
    for (size_t i = 1; i < kTimers; i += 2)
    {
        ASSERT_TRUE(listeners[i]->waitFor(1)) << i;
    }
    std::this_thread::sleep_for(milliseconds(100));
    for (size_t i = 0; i < kTimers; ++i)
    {
        const size_t expected = i % 2 == 1 ? 1u : 0u;
        ASSERT_EQ(listeners[i]->count(), expected) << i;
        if (expected == 1)
        {
            // The count alone would not notice two listeners swapped in the map; the handle does.
            EXPECT_EQ(listeners[i]->calls[0].handle, made[i]->handle) << i;
        }
    }
}

TEST_F(TimerService, AddingAHandleAgainReplacesItsListenerAndNullHandlesAreRefused)
{
    Recorder first;
    Recorder second;
    CellTimer& t = makeTimer(&first);
    // Same handle, other listener: this succeeds and replaces the entry, so the single expiry
    // below must reach the second recorder only.
    EXPECT_TRUE(service->addListener(t.handle, &second));
    EXPECT_FALSE(service->addListener(nullptr, &first));
    ASSERT_TRUE(service->start());
    SimpleTimer::setTimer(t.handle, 20, 0);
    ASSERT_TRUE(second.waitFor(1));
    // Time for a stray call to the first listener to arrive before it is ruled out.
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(first.count(), 0u);
    EXPECT_EQ(second.count(), 1u);
}

// ------------------------------------------------------------------------------------------------
// Stop, restart, release
// ------------------------------------------------------------------------------------------------

TEST_F(TimerService, StopEndsTheThreadAndStartResumesDelivery)
{
    Recorder listener;
    CellTimer& t = makeTimer(&listener);
    ASSERT_TRUE(service->start());
    ASSERT_TRUE(service->start()); // already running: nothing more
    EXPECT_TRUE(service->isThreadRunning());
    service->stop();
    EXPECT_FALSE(service->isThreadRunning());
    service->stop(); // nothing runs: nothing happens

    // An expiry while stopped waits on the channel for the next thread.
    SimpleTimer::setTimer(t.handle, 20, 0);
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(listener.count(), 0u);
    ASSERT_TRUE(service->start());
    ASSERT_TRUE(listener.waitFor(1));
    EXPECT_EQ(listener.calls[0].threadName, "SimpleTimerServ");

    // Several rounds in a row, stopping right after starting.
    for (int round = 0; round < 5; ++round)
    {
        // Each round stops before it starts, so the loop leaves the thread running for the expiry
        // below.
        service->stop();
        EXPECT_FALSE(service->isThreadRunning());
        ASSERT_TRUE(service->start());
    }
    SimpleTimer::setTimer(t.handle, 20, 0);
    // Two in total: the one delivered after the restart and this one.
    EXPECT_TRUE(listener.waitFor(2));
}

TEST_F(TimerService, AListenerMayStopItsOwnService)
{
    Recorder listener;
    // The hook must be in place before the timer exists, so it captures this pointer by reference;
    // it is filled in before the timer is armed.
    CellTimer* pTimer = nullptr;
    // Before stopping, the listener queues five more expiries of its own timer behind the one it
    // is handling, as a periodic timer does while a listener is slow: none may reach it.
    listener.onCall = [this, &pTimer]
    {
        // Process id 0 on the local node means this process, so the pulses go to the service's own
        // channel.
        const int coid = ConnectAttach(ND_LOCAL_NODE, 0, service->getChannelId(), 0, 0);
        ASSERT_GE(coid, 0);
        union sigval value
        {
        };
        // The same value the timer itself sends. The extra pulses are thus valid expiries, and
        // only the stop can keep them from the listener.
        value.sival_ptr = &pTimer->cell;
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ(qnx_SendPulseValue(coid, SIGEV_PULSE_PRIO_INHERIT, SimpleTimerService::TIMER_PULSE_CODE,
                                         value),
                      0);
        }
        (void)ConnectDetach(coid);
        // Called on the service thread, which cannot wait for its own end. The thread may
        // therefore still be running when this returns.
        service->stop();
    };
    CellTimer& t = makeTimer(&listener);
    pTimer = &t;
    ASSERT_TRUE(service->start());
    SimpleTimer::setTimer(t.handle, 10, SimpleTimer::MODE_PERIODIC);
    ASSERT_TRUE(listener.waitFor(1));
    // Polls for at most 200 * 5 ms = 1 s until the thread has left, instead of relying on one
    // fixed pause.
    for (int i = 0; i < 200 && service->isThreadRunning(); ++i)
    {
        std::this_thread::sleep_for(milliseconds(5));
    }
    EXPECT_FALSE(service->isThreadRunning());
    SimpleTimer::clearTimer(t.handle);
    // One call only: neither the five queued pulses nor further periodic expiries were delivered
    // after the stop.
    EXPECT_EQ(listener.count(), 1u);
}

TEST_F(TimerService, ReleaseKeepsARunningServiceAndReplacesAStoppedOne)
{
    ASSERT_TRUE(service->start());
    CSimpleTimerService::releaseInstance();
    // The release had no effect while the thread was running: the same object comes back.
    EXPECT_EQ(CSimpleTimerService::getInstance(), service);
    service->stop();
    // Compared by channel and not by pointer, since a new object may be given the address of the
    // old one.
    const int oldChannel = service->getChannelId();
    CSimpleTimerService::releaseInstance();
    // Stored in the fixture's member, so that TearDown() stops and releases the new instance.
    service = CSimpleTimerService::getInstance();
    ASSERT_NE(service, nullptr);
    EXPECT_GE(service->getChannelId(), 0);
    EXPECT_NE(service->getChannelId(), oldChannel);

    Recorder listener;
    CellTimer& t = makeTimer(&listener);
    ASSERT_TRUE(service->start());
    SimpleTimer::setTimer(t.handle, 10, 0);
    EXPECT_TRUE(listener.waitFor(1));
}

// ------------------------------------------------------------------------------------------------
// Misuse and failures
// ------------------------------------------------------------------------------------------------

class TimerMisuse : public ::testing::Test
{
  protected:
    // In this style googletest starts the test program anew for each death test, so the child
    // inherits no thread or timer from earlier tests. Googletest restores its flags after each
    // test, hence the setting in SetUp().
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(TimerMisuse, BeforeAnyTimerExistsSetClearAndDestroyOnlyLog)
{
    // Each runs in a fresh process, where no timer was ever made.
    struct Case
    {
        std::function<void()> call; // the operation
        // Matched as a regular expression, which is why the parentheses and the dot are escaped.
        const char* logged;         // its message
    };
    const std::vector<Case> cases = {
        {[] { SimpleTimer::setTimer(nullptr, 10, 0); },
         "SimpleTimer: setTimer\\(\\) called with no timer ever being created\\."},
        {[] { SimpleTimer::clearTimer(nullptr); },
         "SimpleTimer: clearTimer\\(\\) called with no timer ever being created\\."},
        {[] { SimpleTimer::destroyTimer(nullptr); },
         "SimpleTimer: destroyTimer\\(\\) called with no timer ever being created\\."},
    };
    for (const Case& c : cases)
    {
        // Exit status 0 comes from the std::exit() after the call, so it proves that the misuse
        // returned to its caller.
        EXPECT_EXIT(
            {
                c.call();
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), c.logged);
    }
}

TEST_F(TimerMisuse, NullHandlesAfterATimerExistsOnlyLog)
{
    CSimpleTimerService* service = CSimpleTimerService::getInstance();
    ASSERT_NE(service, nullptr);
    CellTimer t;
    // A real timer has to exist first; without one the calls below would log the other message,
    // that no timer was ever created.
    t.handle =
        SimpleTimer::createTimer(service->getChannelId(), SimpleTimerService::TIMER_PULSE_CODE, &t.cell);
    t.cell = t.handle;
    struct Case
    {
        std::function<void()> call; // the operation
        // Compared as plain text, newline included, so nothing is escaped here and any further
        // output fails the test.
        std::string logged;         // its message
    };
    const std::vector<Case> cases = {
        {[] { SimpleTimer::setTimer(nullptr, 10, 0); },
         "SimpleTimer: setTimer() called with a NULL timer handle!\n"},
        {[] { SimpleTimer::clearTimer(nullptr); },
         "SimpleTimer: clearTimer() called with a NULL timer handle!\n"},
        {[] { SimpleTimer::destroyTimer(nullptr); },
         "SimpleTimer: destroyTimer() called with a NULL timer handle!\n"},
    };
    for (const Case& c : cases)
    {
        testing::internal::CaptureStderr();
        c.call();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.logged);
    }
    SimpleTimer::destroyTimer(t.handle);
}

TEST_F(TimerMisuse, ATimerThatCannotBeMadeEndsTheProcessWithStatusOne)
{
    // No channel with this number is expected to exist, so the connection fails before a timer is
    // asked for.
    EXPECT_EXIT(SimpleTimer::createTimer(987654, 1, nullptr), ::testing::ExitedWithCode(1),
                "SimpleTimer: Could not connect to channelId: 987654");
    // The loop keeps no ids, as the timers end with the child process. Should createTimer() return
    // after all, the last line exits with 0 and the expected status of 1 is not met.
    EXPECT_EXIT(
        {
            // Use up every host timer, then ask for one more.
            const int chid = ChannelCreate(0);
            const int coid = ConnectAttach(ND_LOCAL_NODE, 0, chid, 0, 0);
            struct qnx::sigevent event
            {
            };
            qnx::SIGEV_PULSE_INIT(&event, coid, SIGEV_PULSE_PRIO_INHERIT, 1, nullptr);
            qnx::timer_t id = 0;
            while (qnx::timer_create(CLOCK_MONOTONIC, &event, &id) == 0)
            {
            }
            SimpleTimer::createTimer(chid, 1, nullptr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "SimpleTimer: couldn't create a timer");
}

TEST_F(TimerMisuse, ReceiveErrorsEndTheServiceThreadWithAMessage)
{
    // The service's channel vanishing under its thread (as when the channel is destroyed).
    CSimpleTimerService* service = CSimpleTimerService::getInstance();
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(service->start());
    testing::internal::CaptureStderr();
    // Gives the new thread time to reach its receive call, so that the channel disappears while it
    // is waiting there.
    std::this_thread::sleep_for(milliseconds(50));
    ASSERT_EQ(ChannelDestroy(service->getChannelId()), 0);
    for (int i = 0; i < 200 && service->isThreadRunning(); ++i)
    {
        std::this_thread::sleep_for(milliseconds(5));
    }
    EXPECT_FALSE(service->isThreadRunning());
    // Read only after the thread is seen to have ended. The exact match also shows that the error
    // was logged once and not over and over.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "CSimpleTimerService::start: MsgReceivePulse error!\n");
}

} // namespace
