// Thread control (start, names cut to fit, scheduling fallback) and the vector range checks.

#include "marlent/CWQThreadCtrl.h"
#include "marlent/WQVectorAssertions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Runs until released, and reports what it saw of its own thread.
class Probe : public CWQThreadCtrl::IRunnable
{
  public:
    // Holds the lock from start to finish except while waiting for release, so whatever the test
    // does between waitStarted and release happens while the thread is alive but parked.
    void run() override
    {
        std::unique_lock<std::mutex> guard(lock);
        self = pthread_self();
        pthread_attr_t attr;
        // The attributes are those of the running thread, so stack is the size really in use, not
        // the size asked for. If the query fails, stack stays 0 and attr was never set up, which
        // is why it is destroyed only inside this branch.
        if (pthread_getattr_np(pthread_self(), &attr) == 0)
        {
            (void)pthread_attr_getstacksize(&attr, &stack);
            pthread_attr_destroy(&attr);
        }
        started = true;
        changed.notify_all();
        // Waiting gives the lock back so that release can take it, and the predicate absorbs
        // spurious wake-ups. The name is read only after this point, so it reflects a
        // setThreadName call made in the meantime.
        changed.wait(guard, [this] { return released; });
        char name[32] = {};
        (void)pthread_getname_np(pthread_self(), name, sizeof(name));
        seenName = name;
        ran = true;
        changed.notify_all();
    }
    // Once this returns, self and stack can be read without the lock: run fills both before it
    // sets started under that lock, and does not write them again.
    void waitStarted()
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [this] { return started; });
    }
    // Lets run finish and waits until it has stored seenName. The thread may still be on its way
    // out of run when this returns, so a joinable one must be joined before the Probe is
    // destroyed.
    void release()
    {
        std::unique_lock<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
        changed.wait(guard, [this] { return ran; });
    }
    std::mutex lock;
    // One condition variable serves all three flags, hence notify_all and a separate predicate for
    // each waiter.
    std::condition_variable changed;
    bool started = false;
    bool released = false;
    bool ran = false;
    pthread_t self{};
    size_t stack = 0;
    std::string seenName;
};

// The order inside the loop matters: wait until the thread runs, name it while it is parked,
// release it, compare the name it saw, then join.
TEST(ThreadCtrl, StartsAThreadThatRunsTheObjectAndNamesItCutToFit)
{
    struct Case
    {
        const char* given;    // name handed to setThreadName
        const char* expected; // name the thread then has
    };
    // Linux keeps at most 15 characters of a thread name plus the terminator. The first name has
    // 24 characters and keeps 15, the second has 16 and loses just its last letter, and the third
    // has 10 and stays whole.
    const Case cases[] = {
        {"SimpleTimerServiceThread", "SimpleTimerServ"},
        {"OSAL_Startthread", "OSAL_Startthrea"},
        {"MainThread", "MainThread"},
    };
    for (const Case& c : cases)
    {
        // Each case needs a new probe because the flags are never reset.
        Probe probe;
        const CWQThreadCtrl::ThreadId id = CWQThreadCtrl::startThread(
            &probe, true, CWQThreadCtrl::DEFAULTPRIORITY, CWQThreadCtrl::DEFAULTSTACKSIZE);
        ASSERT_TRUE(id.bStarted);
        probe.waitStarted();
        // The returned handle must be the one the thread sees for itself, and the next check rules
        // out run having been called directly on the test's own thread.
        EXPECT_TRUE(pthread_equal(probe.self, id.tThread));
        EXPECT_FALSE(pthread_equal(probe.self, pthread_self()));
        EXPECT_TRUE(CWQThreadCtrl::setThreadName(id, c.given));
        probe.release();
        EXPECT_EQ(probe.seenName, c.expected);
        // Joining succeeds only for a joinable thread, so this also checks the true passed to
        // startThread.
        EXPECT_EQ(pthread_join(id.tThread, nullptr), 0);
        // Ended and joined: it can no longer be named.
        EXPECT_FALSE(CWQThreadCtrl::setThreadName(id, "late"));
    }
}

// These threads cannot be joined, so the shared counter is the one sign that they ran.
TEST(ThreadCtrl, DetachedThreadsEndOnTheirOwn)
{
    std::atomic<int> runs{0};
    struct Counter : CWQThreadCtrl::IRunnable
    {
        explicit Counter(std::atomic<int>& n) : count(n) {}
        void run() override { ++count; }
        // A reference, so that every thread's increment lands in the atomic that the test polls.
        std::atomic<int>& count;
    } counter(runs);
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_TRUE(CWQThreadCtrl::startThread(&counter, false, CWQThreadCtrl::DEFAULTPRIORITY,
                                               CWQThreadCtrl::DEFAULTSTACKSIZE)
                        .bStarted);
    }
    // Polls for up to 500 rounds of 2 ms, about one second, and leaves as soon as all five runs
    // are counted.
    for (int i = 0; i < 500 && runs.load() < 5; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(runs.load(), 5);
}

// Asks for a one-byte stack and a real-time priority. The thread must start anyway, whether or not
// the host grants the priority.
TEST(ThreadCtrl, SmallStacksAreRaisedAndPrioritiesFallBackWhenRefused)
{
    Probe probe;
    // The capture spans just the start call, since that is where a scheduling fallback is
    // reported. It ends before the first assertion so that failure output is not swallowed.
    testing::internal::CaptureStderr();
    // One above the minimum is still a valid round-robin priority, so a refusal can come from the
    // host's permissions but not from the range.
    const int priority = sched_get_priority_min(SCHED_RR) + 1;
    const CWQThreadCtrl::ThreadId id = CWQThreadCtrl::startThread(&probe, true, priority, 1);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(id.bStarted);
    probe.waitStarted();
    EXPECT_GE(probe.stack, CWQThreadCtrl::MINSTACKSIZE);
    int policy = 0;
    struct sched_param param
    {
    };
    // The probe is still parked here, so the handle names a live thread whose policy can be
    // queried.
    ASSERT_EQ(pthread_getschedparam(id.tThread, &policy, &param), 0);
    // Real-time scheduling usually needs a privilege, so both outcomes are accepted: either the
    // requested priority is in force, or the fallback was announced on standard error.
    if (policy == SCHED_RR)
    {
        EXPECT_EQ(param.sched_priority, priority);
    }
    else
    {
        EXPECT_NE(said.find("default scheduling used"), std::string::npos) << said;
    }
    probe.release();
    EXPECT_EQ(pthread_join(id.tThread, nullptr), 0);
}

TEST(ThreadCtrl, RefusesWhatCannotRun)
{
    Probe probe;
    // One value just above the round-robin range and one negative value.
    const int outOfRange[] = {sched_get_priority_max(SCHED_RR) + 1, -5};
    for (int priority : outOfRange)
    {
        EXPECT_FALSE(
            CWQThreadCtrl::startThread(&probe, false, priority, CWQThreadCtrl::DEFAULTSTACKSIZE).bStarted);
    }
    EXPECT_FALSE(CWQThreadCtrl::startThread(nullptr, false, CWQThreadCtrl::DEFAULTPRIORITY,
                                            CWQThreadCtrl::DEFAULTSTACKSIZE)
                     .bStarted);
    CWQThreadCtrl::ThreadId never{};
    never.bStarted = false;
    EXPECT_FALSE(CWQThreadCtrl::setThreadName(never, "x"));
    // A valid handle marked as started, so the null name is the sole reason left for refusing the
    // call.
    CWQThreadCtrl::ThreadId self{pthread_self(), true};
    EXPECT_FALSE(CWQThreadCtrl::setThreadName(self, nullptr));
    EXPECT_FALSE(probe.started);
}

TEST(ThreadCtrl, TheCallingThreadCanNameItself)
{
    // The test runs on the runner's own thread, so the old name is kept and put back at the end
    // for the tests that follow.
    char before[32] = {};
    ASSERT_EQ(pthread_getname_np(pthread_self(), before, sizeof(before)), 0);
    const CWQThreadCtrl::ThreadId self{pthread_self(), true};
    EXPECT_TRUE(CWQThreadCtrl::setThreadName(self, "MainThread"));
    char now[32] = {};
    ASSERT_EQ(pthread_getname_np(pthread_self(), now, sizeof(now)), 0);
    EXPECT_STREQ(now, "MainThread");
    (void)pthread_setname_np(pthread_self(), before);
}

// Reading and erasing need an index below the size, while inserting also accepts an index equal to
// the size, which appends. The table tests both sides of each limit.
TEST(VectorAssertions, AcceptOnlyIndexesInRangeAndReportTheOthers)
{
    using Check = bool (*)(size_t, size_t);
    struct Case
    {
        const char* name; // the check
        Check check;      // the function
        size_t index;     // index checked
        size_t size;      // vector size
        bool accepted;    // expected result
    };
    // SIZE_MAX guards against wrap-around: a check written as index + 1 <= size would turn it into
    // 0 <= 3 and accept it.
    const Case cases[] = {
        {"checkGet", WQVectorAssertions::checkGet, 0, 1, true},
        {"checkGet", WQVectorAssertions::checkGet, 4, 5, true},
        {"checkGet", WQVectorAssertions::checkGet, 5, 5, false},
        {"checkGet", WQVectorAssertions::checkGet, 0, 0, false},
        {"checkGet", WQVectorAssertions::checkGet, SIZE_MAX, 3, false},
        {"checkErase", WQVectorAssertions::checkErase, 2, 3, true},
        {"checkErase", WQVectorAssertions::checkErase, 3, 3, false},
        {"checkErase", WQVectorAssertions::checkErase, 0, 0, false},
        {"checkInsert", WQVectorAssertions::checkInsert, 0, 0, true},
        {"checkInsert", WQVectorAssertions::checkInsert, 3, 3, true},
        {"checkInsert", WQVectorAssertions::checkInsert, 4, 3, false},
        {"checkInsert", WQVectorAssertions::checkInsert, SIZE_MAX, SIZE_MAX - 1, false},
    };
    for (const Case& c : cases)
    {
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.check(c.index, c.size), c.accepted) << c.name << " " << c.index << "/" << c.size;
        const std::string said = testing::internal::GetCapturedStderr();
        // An accepted index must print nothing, and a refused one exactly one line. Index 5 with
        // size 5 gives "WQVectorAssertions::checkGet: index 5 out of range (size 5)".
        if (c.accepted)
        {
            EXPECT_EQ(said, "");
        }
        else
        {
            const std::string expected = std::string("WQVectorAssertions::") + c.name + ": index " +
                                         std::to_string(c.index) + " out of range (size " +
                                         std::to_string(c.size) + ")\n";
            EXPECT_EQ(said, expected);
        }
    }
}

} // namespace
