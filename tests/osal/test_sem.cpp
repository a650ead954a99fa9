// Semaphores: argument checks, give at the maximum, polls and timed takes on the monotonic clock,
// gives from other threads, no lost give under contention, statistics, delete with waiters, and
// port failures through the fault seam.
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <pthread.h>

#include "osal/os/posix/port/os_syscalls.h"
#include "osal/osal.h"
#include "osal/osal_core.h"
#include "test_task_support.h"

namespace
{

using kernel_test::n64MsSince;

// Fixture behind the semaphore tests. A case gets its semaphores from hMake, which records each
// handle, and TearDown deletes them after the body ends, even when an ASSERT left it early. Cases
// that delete a semaphore themselves call OSAL_eSemCreate directly, so that the handle is not
// deleted a second time here. The tests then drive give, take and delete, often from several
// threads, and compare the return codes and the counters read through sInfo.
class SemTest : public ::testing::Test
{
  protected:
    // Creates with EXPECT rather than ASSERT, because a fatal assertion cannot be used in a
    // function that returns a value. After a failed create the case goes on with whatever handle
    // came back. All semaphores made here share the name "test", so a case holding two of them
    // also relies on duplicate names being accepted.
    OSAL_SEM_OBJECT hMake(uint32_t un32Initial, uint32_t un32Max, uint32_t un32Options = 0)
    {
        OSAL_SEM_OBJECT hSem = OSAL_INVALID_OBJECT_HDL;
        EXPECT_EQ(OSAL_eSemCreate(&hSem, "test", un32Initial, un32Max, un32Options), OSAL_SUCCESS);
        m_ahSems.push_back(hSem);
        return hSem;
    }
    void TearDown() override
    {
        // The result is dropped on purpose: a handle from a failed create is in the list too, and
        // its delete is refused.
        for (OSAL_SEM_OBJECT hSem : m_ahSems)
        {
            (void)OSAL_eSemDelete(hSem);
        }
    }
    std::vector<OSAL_SEM_OBJECT> m_ahSems; // deleted after each case
};

// Returns a snapshot by value, so a later give or take does not alter what a case already holds.
// The struct starts zeroed, which keeps the fields defined if the query fails and the case carries
// on.
OSAL_SEM_INFO_STRUCT sInfo(OSAL_SEM_OBJECT hSem)
{
    OSAL_SEM_INFO_STRUCT sOut = {};
    EXPECT_EQ(OSAL_eSemGetInfo(hSem, &sOut), OSAL_SUCCESS);
    return sOut;
}

// ---------------------------------------------------------------------------------------------
// Create and arguments
// ---------------------------------------------------------------------------------------------

TEST_F(SemTest, CreateRefusesBadCountsOptionsAndPointers)
{
    struct CASE
    {
        // Makes the case pass a null out pointer instead of the address of hSem.
        bool bNullOut;
        const char* pacName;
        uint32_t un32Initial;
        uint32_t un32Max;
        uint32_t un32Options;
        OSAL_RETURN_CODE_ENUM eExpected;
    };
    // Each row breaks one rule and leaves the other arguments acceptable, so the expected code can
    // come from that rule alone. Initial 2 with maximum 1 breaks the range, while 0 with maximum 2
    // is refused just because the binary option is set; the same counts without it would be legal.
    const CASE asCases[] = {
        {true, "s", 0, 1, 0, OSAL_ERROR_INVALID_POINTER},
        {false, "s", 0, 1, 2, OSAL_ERROR_UNSUPPORTED_OPTION},
        {false, "s", 0, 1, 3, OSAL_ERROR_UNSUPPORTED_OPTION},
        {false, "s", 0, 0, 0, OSAL_ERROR_INVALID_INPUT},
        {false, "s", 2, 1, 0, OSAL_ERROR_INVALID_INPUT},
        {false, "s", 0, 2, OSAL_SEM_OPTION_BINARY, OSAL_ERROR_INVALID_INPUT},
        {false, nullptr, 0, 1, 0, OSAL_ERROR_INVALID_POINTER},
    };
    for (const CASE& sCase : asCases)
    {
        // Starts as a non-null junk value, so the check below passes only if the failed create
        // itself wrote the invalid handle.
        OSAL_SEM_OBJECT hSem = reinterpret_cast<OSAL_SEM_OBJECT>(0x1);
        EXPECT_EQ(OSAL_eSemCreate(sCase.bNullOut ? nullptr : &hSem, sCase.pacName, sCase.un32Initial,
                                  sCase.un32Max, sCase.un32Options),
                  sCase.eExpected)
            << sCase.un32Initial << "/" << sCase.un32Max << "/" << sCase.un32Options;
        // With a null out pointer there was nowhere to write, and hSem still holds its junk value.
        if (!sCase.bNullOut)
        {
            EXPECT_EQ(hSem, OSAL_INVALID_OBJECT_HDL);
        }
    }
}

TEST_F(SemTest, InvalidHandlesAreRefusedEverywhere)
{
    // Its address is readable memory that is not a semaphore, so a null check alone is not enough
    // to refuse it.
    int iNotASemaphore = 0;
    OSAL_SEM_INFO_STRUCT sOut = {};
    for (OSAL_SEM_OBJECT hBad :
         {static_cast<OSAL_SEM_OBJECT>(nullptr), static_cast<OSAL_SEM_OBJECT>(&iNotASemaphore)})
    {
        EXPECT_EQ(OSAL_eSemGive(hBad), OSAL_ERROR_INVALID_HANDLE);
        EXPECT_EQ(OSAL_eSemTake(hBad, 0), OSAL_ERROR_INVALID_HANDLE);
        EXPECT_EQ(OSAL_eSemDelete(hBad), OSAL_ERROR_INVALID_HANDLE);
        EXPECT_EQ(OSAL_eSemGetInfo(hBad, &sOut), OSAL_ERROR_INVALID_HANDLE);
    }
    EXPECT_EQ(OSAL_eSemGetInfo(hMake(0, 1), nullptr), OSAL_ERROR_INVALID_POINTER);
    // The semaphore made on the previous line is still alive and is named "test", yet the lookup
    // returns null: handles cannot be found by name.
    EXPECT_EQ(OSAL_hSemGetHandleByName("test"), nullptr);
    EXPECT_EQ(OSAL_eSemList(), OSAL_ERROR_UNSUPPORTED_API);

    // A deleted semaphore's handle is stale: refused without touching freed memory.
    OSAL_SEM_OBJECT hSem = OSAL_INVALID_OBJECT_HDL;
    ASSERT_EQ(OSAL_eSemCreate(&hSem, "gone", 1, 1, 0), OSAL_SUCCESS);
    ASSERT_EQ(OSAL_eSemDelete(hSem), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_eSemGive(hSem), OSAL_ERROR_INVALID_HANDLE);
    EXPECT_EQ(OSAL_eSemTake(hSem, 0), OSAL_ERROR_INVALID_HANDLE);
}

// ---------------------------------------------------------------------------------------------
// Give and take
// ---------------------------------------------------------------------------------------------

TEST_F(SemTest, GiveAtTheMaximumSucceedsAndChangesNothing)
{
    struct CASE
    {
        uint32_t un32Initial;
        uint32_t un32Max;
        uint32_t un32Options;
    };
    // The rows start both at the maximum and below it. With {0, 3}, five gives follow: three raise
    // the count to 3 and the last two leave it there. With {1, 1}, all three gives leave it at 1.
    const CASE asCases[] = {{1, 1, OSAL_SEM_OPTION_BINARY}, {1, 1, 0}, {3, 3, 0}, {0, 3, 0}};
    for (const CASE& sCase : asCases)
    {
        OSAL_SEM_OBJECT hSem = hMake(sCase.un32Initial, sCase.un32Max, sCase.un32Options);
        for (uint32_t i = 0; i < sCase.un32Max + 2; i++)
        {
            EXPECT_EQ(OSAL_eSemGive(hSem), OSAL_SUCCESS);
        }
        const OSAL_SEM_INFO_STRUCT sAfter = sInfo(hSem);
        EXPECT_EQ(sAfter.un32CurrentCount, sCase.un32Max);
        EXPECT_EQ(sAfter.un32HighestCount, sCase.un32Max);
        // Exactly the maximum can be taken, no more.
        for (uint32_t i = 0; i < sCase.un32Max; i++)
        {
            EXPECT_EQ(OSAL_eSemTake(hSem, 0), OSAL_SUCCESS);
        }
        EXPECT_EQ(OSAL_eSemTake(hSem, 0), OSAL_SEM_NOT_AVAILABLE);
    }
}

TEST_F(SemTest, PollAndTimedTakeFailAsSpecifiedAndWaitOnTheMonotonicClock)
{
    OSAL_SEM_OBJECT hSem = hMake(0, 3);
    auto tStart = std::chrono::steady_clock::now();
    EXPECT_EQ(OSAL_eSemTake(hSem, 0), OSAL_SEM_NOT_AVAILABLE);
    // A zero wait must return at once. The bound leaves room for scheduling delay but would expose
    // a real sleep.
    EXPECT_LT(n64MsSince(tStart), 20);
    tStart = std::chrono::steady_clock::now();
    EXPECT_EQ(OSAL_eSemTake(hSem, 50), OSAL_TIMEOUT);
    const int64_t n64Elapsed = n64MsSince(tStart);
    // The lower bound is strict, since a take may not give up early. The upper one is loose so
    // that a busy machine does not fail the case.
    EXPECT_GE(n64Elapsed, 50);
    EXPECT_LT(n64Elapsed, 1000);

    const OSAL_SEM_INFO_STRUCT sAfter = sInfo(hSem);
    // The take count covers attempts, not successes: the poll and the timed take both failed, and
    // both are counted. Each failure also goes to its own counter, one for the poll and one for
    // the timeout.
    EXPECT_EQ(sAfter.un32TakeCount, 2u);
    EXPECT_EQ(sAfter.un32NotAvailableCount, 1u);
    EXPECT_EQ(sAfter.un32TimeoutCount, 1u);
    EXPECT_EQ(sAfter.un32CurrentCount, 0u);
}

// Has to be installed although it does nothing: the default action for SIGURG is to ignore it, and
// an ignored signal would not interrupt the waiting thread.
void vIgnoreSignal(int) {}

TEST_F(SemTest, TimedTakeKeepsItsDeadlineThroughSignals)
{
    struct sigaction sAction = {};
    sAction.sa_handler = vIgnoreSignal;
    ASSERT_EQ(sigaction(SIGURG, &sAction, nullptr), 0);
    OSAL_SEM_OBJECT hSem = hMake(0, 1, OSAL_SEM_OPTION_BINARY);
    std::atomic<bool> bDone{false};
    // Plain variables are enough here and for eResult: the waiter writes them and the main thread
    // reads them after the join.
    int64_t n64Elapsed = 0;
    OSAL_RETURN_CODE_ENUM eResult = OSAL_SUCCESS;
    std::thread tWaiter(
        [&]
        {
            const auto tStart = std::chrono::steady_clock::now();
            eResult = OSAL_eSemTake(hSem, 200);
            n64Elapsed = n64MsSince(tStart);
            bDone.store(true);
        });
    // A signal arrives about every 5 ms during a 200 ms wait. A take that returned on interruption
    // would fail the elapsed check, and one that restarted its full 200 ms each time would never
    // time out while signals keep coming. The native handle stays valid throughout because the
    // join comes after the loop.
    while (!bDone.load())
    {
        pthread_kill(tWaiter.native_handle(), SIGURG);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    tWaiter.join();
    EXPECT_EQ(eResult, OSAL_TIMEOUT);
    EXPECT_GE(n64Elapsed, 200);
}

TEST_F(SemTest, AnyThreadMayGiveABinarySemaphoreTakenElsewhere)
{
    // Created taken (initial 0); the waiter is woken by a give from a thread that never took it.
    OSAL_SEM_OBJECT hSem = hMake(0, 1, OSAL_SEM_OPTION_BINARY);
    // Starts as an error, so success can only have come from the take.
    std::atomic<OSAL_RETURN_CODE_ENUM> eResult{OSAL_ERROR};
    kernel_test::BlockedWaits sWaits;
    std::thread tWaiter(
        [&]
        {
            kernel_test::BlockedWaits::vWatchThisThread();
            eResult.store(OSAL_eSemTake(hSem, 5000));
        });
    // The give must come after the waiter has blocked. Given earlier, it would just raise the
    // count and the take would succeed without any wake-up.
    ASSERT_TRUE(sWaits.bBlocked()) << "the take should wait";
    std::thread tGiver([&] { EXPECT_EQ(OSAL_eSemGive(hSem), OSAL_SUCCESS); });
    tGiver.join();
    tWaiter.join();
    EXPECT_EQ(eResult.load(), OSAL_SUCCESS);

    // A thread takes, another gives it back (a lock handed over), and a third can take it.
    ASSERT_EQ(OSAL_eSemGive(hSem), OSAL_SUCCESS);
    std::thread tTaker([&] { EXPECT_EQ(OSAL_eSemTake(hSem, 0), OSAL_SUCCESS); });
    tTaker.join();
    std::thread tReleaser([&] { EXPECT_EQ(OSAL_eSemGive(hSem), OSAL_SUCCESS); });
    tReleaser.join();
    EXPECT_EQ(OSAL_eSemTake(hSem, 0), OSAL_SUCCESS);
}

TEST_F(SemTest, NoGiveIsLostUnderContention)
{
    // Ping-pong over two binary semaphores: a single lost give stalls the exchange.
    OSAL_SEM_OBJECT hPing = hMake(0, 1, OSAL_SEM_OPTION_BINARY);
    OSAL_SEM_OBJECT hPong = hMake(0, 1, OSAL_SEM_OPTION_BINARY);
    constexpr int ROUNDS = 20000;
    // Each side gives again only after taking the other's answer, so neither count is asked to go
    // above 1, where a give would be absorbed and look lost. The 5000 ms limit turns a lost give
    // into a reported round number instead of a hang.
    std::thread tPartner(
        [&]
        {
            for (int i = 0; i < ROUNDS; i++)
            {
                ASSERT_EQ(OSAL_eSemTake(hPing, 5000), OSAL_SUCCESS) << "round " << i;
                ASSERT_EQ(OSAL_eSemGive(hPong), OSAL_SUCCESS);
            }
        });
    for (int i = 0; i < ROUNDS; i++)
    {
        ASSERT_EQ(OSAL_eSemGive(hPing), OSAL_SUCCESS);
        ASSERT_EQ(OSAL_eSemTake(hPong, 5000), OSAL_SUCCESS) << "round " << i;
    }
    tPartner.join();

    // Many givers, many takers on a counting semaphore: every give is taken exactly once.
    constexpr int GIVERS = 6;
    constexpr int GIVES = 3000;
    // The maximum equals the total number of gives, 6 * 3000 = 18000. Even if every give ran
    // before the first take, none would be absorbed at the maximum.
    OSAL_SEM_OBJECT hCount = hMake(0, GIVERS * GIVES);
    std::atomic<int> n32Taken{0};
    std::vector<std::thread> atThreads;
    for (int t = 0; t < GIVERS; t++)
    {
        atThreads.emplace_back(
            [&]
            {
                for (int i = 0; i < GIVES; i++)
                {
                    EXPECT_EQ(OSAL_eSemGive(hCount), OSAL_SUCCESS);
                }
            });
        atThreads.emplace_back(
            [&]
            {
                // Takers make as many attempts as givers make gives, so the total reaches 18000
                // only if no attempt times out.
                for (int i = 0; i < GIVES; i++)
                {
                    if (OSAL_eSemTake(hCount, 5000) == OSAL_SUCCESS)
                    {
                        n32Taken.fetch_add(1);
                    }
                }
            });
    }
    for (std::thread& tThread : atThreads)
    {
        tThread.join();
    }
    EXPECT_EQ(n32Taken.load(), GIVERS * GIVES);
    // Shows that no surplus count is left. This failed poll is counted as well, hence the + 1 in
    // the expected take count: 18001.
    EXPECT_EQ(OSAL_eSemTake(hCount, 0), OSAL_SEM_NOT_AVAILABLE);
    const OSAL_SEM_INFO_STRUCT sAfter = sInfo(hCount);
    EXPECT_EQ(sAfter.un32CurrentCount, 0u);
    EXPECT_EQ(sAfter.un32TakeCount, static_cast<uint32_t>(GIVERS * GIVES + 1));
    EXPECT_EQ(sAfter.un32LowestCount, 0u);
}

TEST_F(SemTest, StatisticsFollowTheCount)
{
    OSAL_SEM_OBJECT hSem = hMake(2, 5);
    OSAL_SEM_INFO_STRUCT sStart = sInfo(hSem);
    EXPECT_EQ(sStart.un32MaxCount, 5u);
    EXPECT_EQ(sStart.un32Options, 0u);
    EXPECT_EQ(sStart.un32CurrentCount, 2u);
    // Lowest and highest both start at the initial count, not at 0 or at the maximum.
    EXPECT_EQ(sStart.un32LowestCount, 2u);
    EXPECT_EQ(sStart.un32HighestCount, 2u);
    ASSERT_EQ(OSAL_eSemGive(hSem), OSAL_SUCCESS);
    ASSERT_EQ(OSAL_eSemGive(hSem), OSAL_SUCCESS);
    // Two gives took the count from 2 to 4, and these four takes bring it to 0. The highest
    // therefore stays at 4, below the maximum of 5, and the lowest follows the count down to 0.
    for (int i = 0; i < 4; i++)
    {
        ASSERT_EQ(OSAL_eSemTake(hSem, 0), OSAL_SUCCESS);
    }
    const OSAL_SEM_INFO_STRUCT sEnd = sInfo(hSem);
    EXPECT_EQ(sEnd.un32CurrentCount, 0u);
    EXPECT_EQ(sEnd.un32HighestCount, 4u);
    EXPECT_EQ(sEnd.un32LowestCount, 0u);
    EXPECT_EQ(sEnd.un32TakeCount, 4u);
    EXPECT_EQ(sInfo(hMake(0, 1, OSAL_SEM_OPTION_BINARY)).un32Options, OSAL_SEM_OPTION_BINARY);
}

// ---------------------------------------------------------------------------------------------
// Delete and failures
// ---------------------------------------------------------------------------------------------

TEST_F(SemTest, DeleteWakesEveryWaiterWithAnError)
{
    for (uint32_t un32Options : {0u, OSAL_SEM_OPTION_BINARY})
    {
        OSAL_SEM_OBJECT hSem = OSAL_INVALID_OBJECT_HDL;
        ASSERT_EQ(OSAL_eSemCreate(&hSem, "doomed", 0, 1, un32Options), OSAL_SUCCESS);
        kernel_test::BlockedWaits sWaits;
        // Filled with success so that a result never written fails the check. Each thread writes
        // its own element and the vector is not resized while they run, so no lock is needed.
        std::vector<OSAL_RETURN_CODE_ENUM> aeResults(3, OSAL_SUCCESS);
        std::vector<std::thread> atWaiters;
        for (size_t i = 0; i < aeResults.size(); i++)
        {
            // The index is captured by value because the loop variable changes while the threads
            // run.
            atWaiters.emplace_back(
                [&, i]
                {
                    kernel_test::BlockedWaits::vWatchThisThread();
                    // One waiter passes -1 and the others a ten-second limit, so the delete has to
                    // end both kinds of wait.
                    aeResults[i] = OSAL_eSemTake(hSem, i == 0 ? -1 : 10000);
                });
        }
        // A take that started after the delete would be refused with an invalid handle error
        // instead, and the case would not test waking at all.
        ASSERT_TRUE(sWaits.bBlocked(3)) << "all three should be waiting before the delete";
        ASSERT_EQ(OSAL_eSemDelete(hSem), OSAL_SUCCESS);
        for (std::thread& tWaiter : atWaiters)
        {
            tWaiter.join();
        }
        for (OSAL_RETURN_CODE_ENUM eResult : aeResults)
        {
            // The plain error is distinct from a timeout, so it shows that the delete ended the
            // wait and not the ten-second limit.
            EXPECT_EQ(eResult, OSAL_ERROR);
        }
    }
}

TEST_F(SemTest, PortFailuresAtCreateLeaveNothingBehind)
{
    // Fails one port call at a time. Each fault object lives in its own block, so it is destroyed
    // before the next one is set up.
    const auto vFailEachStep = []
    {
        {
            // The pthread init functions return their error code, so ENOMEM is given as the result
            // and errno is left at 0. For calloc below it is the other way round: a null result
            // with ENOMEM in errno.
            OS_SyscallFault<&OS_SYSCALLS_STRUCT::pthread_cond_init> sFault(1, 0, ENOMEM);
            OSAL_SEM_OBJECT hSem = OSAL_INVALID_OBJECT_HDL;
            EXPECT_EQ(OSAL_eSemCreate(&hSem, "nocond", 0, 1, 0), OSAL_ERROR);
            EXPECT_EQ(hSem, OSAL_INVALID_OBJECT_HDL);
        }
        {
            OS_SyscallFault<&OS_SYSCALLS_STRUCT::pthread_mutex_init> sFault(1, 0, ENOMEM);
            OSAL_SEM_OBJECT hSem = OSAL_INVALID_OBJECT_HDL;
            EXPECT_EQ(OSAL_eSemCreate(&hSem, "nomutex", 0, 1, 0), OSAL_ERROR);
            EXPECT_EQ(hSem, OSAL_INVALID_OBJECT_HDL);
        }
        {
            OS_SyscallFault<&OS_SYSCALLS_STRUCT::calloc> sFault(1, ENOMEM, nullptr);
            OSAL_SEM_OBJECT hSem = OSAL_INVALID_OBJECT_HDL;
            // Only the failed allocation is reported as out of memory; the init failures give the
            // general error even though their code is ENOMEM too.
            EXPECT_EQ(OSAL_eSemCreate(&hSem, "nomemory", 0, 1, 0), OSAL_ERROR_OUT_OF_MEMORY);
            EXPECT_EQ(hSem, OSAL_INVALID_OBJECT_HDL);
        }
    };
    // The first round also makes whatever the error report itself keeps (its print lock).
    vFailEachStep();
    OSAL_MEMORY_STATISTICS_STRUCT sBefore = {};
    OSAL_MEMORY_STATISTICS_STRUCT sNamed = {};
    ASSERT_TRUE(OSAL_bCoreStatisticsGet(&sBefore, &sNamed));
    vFailEachStep();
    OSAL_MEMORY_STATISTICS_STRUCT sAfter = {};
    ASSERT_TRUE(OSAL_bCoreStatisticsGet(&sAfter, &sNamed));
    // Compares the core's memory use before and after a full round of failures. Blocks and bytes
    // must both match, so a failed create that kept its allocation would show up here.
    EXPECT_EQ(sAfter.un32CurrentBlocks, sBefore.un32CurrentBlocks);
    EXPECT_EQ(sAfter.un32CurrentBytes, sBefore.un32CurrentBytes);
}

} // namespace
