// Message queues: argument checks, delivery order of mixed priorities, depth limits and the wait
// flag, double puts and frees, get time-outs, fixed and variable sizes, many producers and
// consumers in both lock modes, delete with waiters, and a put whose give fails.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "osal/os/posix/port/os_syscalls.h"
#include "osal/osal.h"
#include "test_task_support.h"

namespace
{

using kernel_test::n64MsSince;

// Fixture that owns the queues its cases create: hMake records the handle and TearDown deletes it,
// so a case may end with messages still allocated or queued. A case that deletes its queue itself
// creates it directly instead of through hMake.
class QueueTest : public ::testing::Test
{
  protected:
    // A failed create is noted by EXPECT and does not end the case, so the handle is recorded
    // either way. The queues share the name "test".
    OSAL_QUEUE_OBJECT hMake(uint32_t un32Depth, uint32_t un32Size, uint32_t un32Options = 0)
    {
        OSAL_QUEUE_OBJECT hQueue = OSAL_INVALID_OBJECT_HDL;
        EXPECT_EQ(OSAL_eQueueCreate(&hQueue, "test", un32Depth, un32Size, un32Options), OSAL_SUCCESS);
        m_ahQueues.push_back(hQueue);
        return hQueue;
    }
    void TearDown() override
    {
        // The result is ignored because a create that failed leaves a handle here that names no
        // queue.
        for (OSAL_QUEUE_OBJECT hQueue : m_ahQueues)
        {
            (void)OSAL_eQueueDelete(hQueue);
        }
    }
    std::vector<OSAL_QUEUE_OBJECT> m_ahQueues; // deleted after each case
};

// Allocates, writes a byte and puts one message.
void vSend(OSAL_QUEUE_OBJECT hQueue, uint32_t un32Flags, uint8_t un8Tag)
{
    void* pvData = nullptr;
    // A failed ASSERT returns from this helper, not from the calling test, which goes on with the
    // failure recorded.
    ASSERT_EQ(OSAL_eMessageAllocate(hQueue, &pvData, un32Flags), OSAL_SUCCESS);
    *static_cast<uint8_t*>(pvData) = un8Tag;
    ASSERT_EQ(OSAL_eQueuePut(pvData, 1), OSAL_SUCCESS);
}

// Receives everything pending (timeout 0) and frees it; the tags in delivery order.
std::vector<uint8_t> vDrain(OSAL_QUEUE_OBJECT hQueue)
{
    std::vector<uint8_t> vOut;
    void* pvData = nullptr;
    uint32_t un32Size = 0;
    // Timeout 0 makes the get return at once, so the loop ends at the first call that delivers
    // nothing and cannot hang on an empty queue.
    while (OSAL_eQueueGet(hQueue, &pvData, &un32Size, 0) == OSAL_SUCCESS)
    {
        // The tag is read before the free, because a freed message may be handed to the next
        // allocation.
        vOut.push_back(*static_cast<uint8_t*>(pvData));
        EXPECT_EQ(OSAL_eMessageFree(pvData), OSAL_SUCCESS);
    }
    return vOut;
}

// ---------------------------------------------------------------------------------------------
// Create and arguments
// ---------------------------------------------------------------------------------------------

TEST_F(QueueTest, CreateRefusesBadArguments)
{
    struct CASE
    {
        bool bNullOut;
        const char* pacName;
        uint32_t un32Depth;
        uint32_t un32Size;
        uint32_t un32Options;
        OSAL_RETURN_CODE_ENUM eExpected;
    };
    // Each row breaks one argument, so the expected code can be tied to it. In the last row depth
    // and size are nonzero but their product is 0xFFFFFFFE00000001; cut to 32 bits that would be 1
    // and pass for a tiny queue, so the create has to notice the overflow.
    const CASE asCases[] = {
        {true, "q", 1, 1, 0, OSAL_ERROR_INVALID_POINTER},
        {false, "q", 1, 1, 8, OSAL_ERROR_UNSUPPORTED_OPTION},
        {false, "q", 0, 1, 0, OSAL_ERROR_INVALID_INPUT},
        {false, "q", 1, 0, 0, OSAL_ERROR_INVALID_INPUT},
        {false, nullptr, 1, 1, 0, OSAL_ERROR_INVALID_POINTER},
        {false, "q", 0xFFFFFFFF, 0xFFFFFFFF, 0, OSAL_ERROR_INVALID_INPUT},
    };
    for (const CASE& sCase : asCases)
    {
        // Starts from a made-up nonzero handle, so the check below shows that the failed create
        // itself wrote OSAL_INVALID_OBJECT_HDL.
        OSAL_QUEUE_OBJECT hQueue = reinterpret_cast<OSAL_QUEUE_OBJECT>(0x1);
        EXPECT_EQ(OSAL_eQueueCreate(sCase.bNullOut ? nullptr : &hQueue, sCase.pacName, sCase.un32Depth,
                                    sCase.un32Size, sCase.un32Options),
                  sCase.eExpected);
        // With a null out pointer the create never saw hQueue, so there is nothing to check.
        if (!sCase.bNullOut)
        {
            EXPECT_EQ(hQueue, OSAL_INVALID_OBJECT_HDL);
        }
    }
}

TEST_F(QueueTest, MessageOperationsRefuseBadArguments)
{
    OSAL_QUEUE_OBJECT hQueue = hMake(2, 16);
    void* pvData = nullptr;
    uint32_t un32Size = 0;
    // Its address serves as a handle that is not null but names no queue, which a plain null check
    // would let through.
    int iNotAQueue = 0;
    EXPECT_EQ(OSAL_eMessageAllocate(hQueue, nullptr, 0), OSAL_ERROR_INVALID_POINTER);
    EXPECT_EQ(OSAL_eMessageAllocate(hQueue, &pvData, 16), OSAL_ERROR_UNSUPPORTED_FLAG);
    EXPECT_EQ(OSAL_eMessageAllocate(&iNotAQueue, &pvData, 0), OSAL_ERROR_INVALID_HANDLE);
    EXPECT_EQ(OSAL_eQueueGet(hQueue, nullptr, &un32Size, 0), OSAL_ERROR_INVALID_POINTER);
    EXPECT_EQ(OSAL_eQueueGet(hQueue, &pvData, nullptr, 0), OSAL_ERROR_INVALID_POINTER);
    EXPECT_EQ(OSAL_eQueueGet(&iNotAQueue, &pvData, &un32Size, 0), OSAL_ERROR_INVALID_HANDLE);
    EXPECT_EQ(OSAL_eQueuePut(nullptr, 1), OSAL_ERROR_INVALID_POINTER);
    EXPECT_EQ(OSAL_eMessageFree(nullptr), OSAL_ERROR_INVALID_POINTER);
    EXPECT_EQ(OSAL_eQueueDelete(&iNotAQueue), OSAL_ERROR_INVALID_HANDLE);
    // hMake has just created a queue with this very name, so the null result shows that lookup by
    // name finds nothing even when a match exists.
    EXPECT_EQ(OSAL_hQueueGetHandleByName("test"), nullptr);
    EXPECT_EQ(OSAL_eQueueList(), OSAL_ERROR_UNSUPPORTED_API);

    // A pointer into a message, not at its start, is no message.
    ASSERT_EQ(OSAL_eMessageAllocate(hQueue, &pvData, 0), OSAL_SUCCESS);
    // An offset of 16 keeps the 16-byte alignment of message data, so the pointer cannot be
    // refused for its alignment alone.
    EXPECT_EQ(OSAL_eQueuePut(static_cast<uint8_t*>(pvData) + 16, 1), OSAL_ERROR_INVALID_HANDLE);
    // 17 is the first size above the 16 bytes of the message. The refused put leaves the message
    // with the caller, which is why the free after it succeeds.
    EXPECT_EQ(OSAL_eQueuePut(pvData, 17), OSAL_ERROR_INVALID_INPUT) << "larger than the message";
    EXPECT_EQ(OSAL_eMessageFree(pvData), OSAL_SUCCESS);
}

// ---------------------------------------------------------------------------------------------
// Order, depth, sizes
// ---------------------------------------------------------------------------------------------

TEST_F(QueueTest, MixedPrioritiesAreDeliveredInTheirOrder)
{
    // Normal priority is the absence of a flag.
    constexpr uint32_t N = 0;
    constexpr uint32_t L = OSAL_QUEUE_FLAG_LOW;
    constexpr uint32_t U = OSAL_QUEUE_FLAG_URGENT;
    struct CASE
    {
        std::vector<std::pair<uint32_t, uint8_t>> vPuts; // flags and tag, in put order
        std::vector<uint8_t> vExpected;                  // tags in delivery order
    };
    // An urgent message goes to the head, a normal one behind the other normal ones but ahead of
    // the low ones, and a low one to the tail. First row: A; then A B; C passes the low B to give
    // A C B; D goes in front to give D A C B. Urgent messages therefore come out in reverse order
    // of their puts, as the second row shows.
    const CASE asCases[] = {
        {{{N, 'A'}, {L, 'B'}, {N, 'C'}, {U, 'D'}}, {'D', 'A', 'C', 'B'}},
        {{{U, '1'}, {U, '2'}, {U, '3'}}, {'3', '2', '1'}},
        {{{L, 'a'}, {L, 'b'}, {N, 'n'}}, {'n', 'a', 'b'}},
        {{{N, 'a'}, {L, 'x'}, {L, 'y'}, {N, 'b'}, {N, 'c'}}, {'a', 'b', 'c', 'x', 'y'}},
        {{{L, 'x'}, {U, 'u'}, {N, 'n'}, {L, 'y'}}, {'u', 'n', 'x', 'y'}},
        {{{N, '1'}, {N, '2'}, {N, '3'}}, {'1', '2', '3'}},
    };
    for (const CASE& sCase : asCases)
    {
        // A fresh queue per row keeps the rows independent, and its depth of 8 exceeds the longest
        // row of five puts, so no allocation runs out of messages.
        OSAL_QUEUE_OBJECT hQueue = hMake(8, 4);
        for (const auto& [un32Flags, un8Tag] : sCase.vPuts)
        {
            vSend(hQueue, un32Flags, un8Tag);
        }
        EXPECT_EQ(vDrain(hQueue), sCase.vExpected);
    }
}

// Depth limits the messages in existence, not just those waiting in the queue: with depth 1 the
// single message stays taken while it is allocated, queued and held by the receiver, and returns
// when it is freed.
TEST_F(QueueTest, DepthLimitsAllocationUntilAMessageIsFreed)
{
    OSAL_QUEUE_OBJECT hQueue = hMake(1, 8);
    void* pvFirst = nullptr;
    void* pvSecond = nullptr;
    ASSERT_EQ(OSAL_eMessageAllocate(hQueue, &pvFirst, 0), OSAL_SUCCESS);
    // Without a wait flag the allocation fails at once, just as it does with
    // OSAL_QUEUE_FLAG_NONBLOCK on the next line.
    EXPECT_EQ(OSAL_eMessageAllocate(hQueue, &pvSecond, 0), OSAL_MESSAGE_NOT_AVAILABLE);
    EXPECT_EQ(OSAL_eMessageAllocate(hQueue, &pvSecond, OSAL_QUEUE_FLAG_NONBLOCK), OSAL_MESSAGE_NOT_AVAILABLE);
    EXPECT_EQ(pvSecond, nullptr);
    ASSERT_EQ(OSAL_eQueuePut(pvFirst, 8), OSAL_SUCCESS);
    void* pvGot = nullptr;
    uint32_t un32Size = 0;
    ASSERT_EQ(OSAL_eQueueGet(hQueue, &pvGot, &un32Size, 0), OSAL_SUCCESS);
    // The receiver gets the very pointer the sender put; the data is not copied on the way.
    EXPECT_EQ(pvGot, pvFirst);
    EXPECT_EQ(OSAL_eMessageAllocate(hQueue, &pvSecond, 0), OSAL_MESSAGE_NOT_AVAILABLE)
        << "still held by the receiver";
    ASSERT_EQ(OSAL_eMessageFree(pvGot), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_eMessageAllocate(hQueue, &pvSecond, 0), OSAL_SUCCESS);

    OSAL_QUEUE_INFO_STRUCT sInfo = {};
    ASSERT_EQ(OSAL_eQueueGetInfo(hQueue, &sInfo), OSAL_SUCCESS);
    EXPECT_EQ(sInfo.un32Depth, 1u);
    EXPECT_EQ(sInfo.un32MessageSize, 8u);
    EXPECT_EQ(sInfo.un32FreeMessages, 0u);
    EXPECT_EQ(sInfo.un32MessagesInUse, 1u);
    // The three refused allocations above: without a flag, with NONBLOCK, and while the receiver
    // held the message.
    EXPECT_EQ(sInfo.un32AllocationFailures, 3u);
    EXPECT_EQ(OSAL_eQueueGetInfo(hQueue, nullptr), OSAL_ERROR_INVALID_POINTER);
}

TEST_F(QueueTest, BlockingAllocationWaitsForAFree)
{
    OSAL_QUEUE_OBJECT hQueue = hMake(1, 8);
    void* pvHeld = nullptr;
    ASSERT_EQ(OSAL_eMessageAllocate(hQueue, &pvHeld, 0), OSAL_SUCCESS);
    // Reports when a watched thread has gone into its wait, so the test need not guess with a
    // sleep.
    kernel_test::BlockedWaits sWaits;
    std::atomic<bool> bGot{false};
    std::thread tSender(
        [&]
        {
            kernel_test::BlockedWaits::vWatchThisThread();
            void* pvData = nullptr;
            EXPECT_EQ(OSAL_eMessageAllocate(hQueue, &pvData, OSAL_QUEUE_FLAG_BLOCK), OSAL_SUCCESS);
            bGot.store(true);
            EXPECT_EQ(OSAL_eMessageFree(pvData), OSAL_SUCCESS);
        });
    // The free below must come after the sender is blocked. If it came first, the allocation would
    // succeed at once and the test would pass without a wait.
    ASSERT_TRUE(sWaits.bBlocked()) << "the allocation should wait for a free message";
    EXPECT_FALSE(bGot.load());
    ASSERT_EQ(OSAL_eMessageFree(pvHeld), OSAL_SUCCESS);
    tSender.join();
    EXPECT_TRUE(bGot.load());
}

// Walks one message through allocated, queued, received and free, trying the wrong operation in
// the states where it must be refused. pvData and pvGot point to the same message throughout.
TEST_F(QueueTest, MessagesMoveOnlyBetweenTheirStates)
{
    OSAL_QUEUE_OBJECT hQueue = hMake(2, 8);
    void* pvData = nullptr;
    ASSERT_EQ(OSAL_eMessageAllocate(hQueue, &pvData, 0), OSAL_SUCCESS);
    ASSERT_EQ(OSAL_eQueuePut(pvData, 4), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_eQueuePut(pvData, 4), OSAL_QUEUE_MESSAGE_ALREADY_QUEUED);
    EXPECT_EQ(OSAL_eMessageFree(pvData), OSAL_ERROR) << "a queued message is not the caller's to free";
    void* pvGot = nullptr;
    uint32_t un32Size = 0;
    ASSERT_EQ(OSAL_eQueueGet(hQueue, &pvGot, &un32Size, 0), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_eQueueGet(hQueue, &pvGot, &un32Size, 0), OSAL_QUEUE_EMPTY) << "delivered once";
    // A received message may be put again (forwarded) or freed, once.
    ASSERT_EQ(OSAL_eQueuePut(pvData, 2), OSAL_SUCCESS);
    ASSERT_EQ(OSAL_eQueueGet(hQueue, &pvGot, &un32Size, 0), OSAL_SUCCESS);
    ASSERT_EQ(OSAL_eMessageFree(pvGot), OSAL_SUCCESS);
    // The first free gave the message back, so a second free, and a put after it, must be refused
    // without changing the queue.
    EXPECT_EQ(OSAL_eMessageFree(pvGot), OSAL_ERROR);
    EXPECT_EQ(OSAL_eQueuePut(pvGot, 4), OSAL_ERROR_MESSAGE_NOT_ALLOCATED);
    OSAL_QUEUE_INFO_STRUCT sInfo = {};
    ASSERT_EQ(OSAL_eQueueGetInfo(hQueue, &sInfo), OSAL_SUCCESS);
    // Both messages of the depth of 2 are free; had the second free counted, this would read 3.
    EXPECT_EQ(sInfo.un32FreeMessages, 2u) << "a double free does not mint a message";
}

TEST_F(QueueTest, GetTimesOutOrReportsEmpty)
{
    OSAL_QUEUE_OBJECT hQueue = hMake(2, 8);
    void* pvData = nullptr;
    uint32_t un32Size = 0;
    // An empty queue gives two different codes: OSAL_QUEUE_EMPTY when the caller did not want to
    // wait, OSAL_TIMEOUT when a wait ran out.
    EXPECT_EQ(OSAL_eQueueGet(hQueue, &pvData, &un32Size, 0), OSAL_QUEUE_EMPTY);
    const auto tStart = std::chrono::steady_clock::now();
    EXPECT_EQ(OSAL_eQueueGet(hQueue, &pvData, &un32Size, 60), OSAL_TIMEOUT);
    EXPECT_GE(n64MsSince(tStart), 60);
    EXPECT_EQ(pvData, nullptr);

    // A waiting get returns as soon as a message arrives.
    kernel_test::BlockedWaits sWaits;
    // Here the test thread is the one that waits, so it registers itself, and the helper thread
    // sends when it sees it blocked.
    kernel_test::BlockedWaits::vWatchThisThread();
    std::thread tSender(
        [&]
        {
            // If the wait is not seen, nothing is sent and the get below fails after its 5000 ms
            // instead of passing by chance.
            if (sWaits.bBlocked())
            {
                vSend(hQueue, 0, 'x');
            }
        });
    ASSERT_EQ(OSAL_eQueueGet(hQueue, &pvData, &un32Size, 5000), OSAL_SUCCESS);
    EXPECT_EQ(*static_cast<uint8_t*>(pvData), 'x');
    EXPECT_EQ(OSAL_eMessageFree(pvData), OSAL_SUCCESS);
    tSender.join();
}

TEST_F(QueueTest, FixedSizeQueuesReportTheFullSize)
{
    struct CASE
    {
        uint32_t un32Options;
        uint32_t un32Put;
        uint32_t un32Expected;
    };
    // Option 0 behaves as fixed size: a put of 10 bytes into a 60-byte message is received as 60.
    // With variable size the receiver sees the size that was put, down to 0, and adding the
    // critical section option does not change that.
    const CASE asCases[] = {{0, 10, 60},
                            {OSAL_QUEUE_OPTION_FIXED_SIZE, 10, 60},
                            {OSAL_QUEUE_OPTION_VARIABLE_SIZE, 10, 10},
                            {OSAL_QUEUE_OPTION_VARIABLE_SIZE, 0, 0},
                            {OSAL_QUEUE_OPTION_VARIABLE_SIZE | OSAL_QUEUE_OPTION_CRITICAL_SECTION, 60, 60}};
    for (const CASE& sCase : asCases)
    {
        OSAL_QUEUE_OBJECT hQueue = hMake(2, 60, sCase.un32Options);
        void* pvData = nullptr;
        ASSERT_EQ(OSAL_eMessageAllocate(hQueue, &pvData, 0), OSAL_SUCCESS);
        // Holds although 60 is not a multiple of 16, so alignment does not depend on the size
        // asked for.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pvData) % 16, 0u);
        // Fills the full 60 bytes even when fewer are put, since the sender may use the whole
        // message.
        std::memset(pvData, 0xA5, 60);
        ASSERT_EQ(OSAL_eQueuePut(pvData, sCase.un32Put), OSAL_SUCCESS);
        void* pvGot = nullptr;
        // 99 matches none of the expected sizes, so a get that left it unwritten would be noticed.
        uint32_t un32Size = 99;
        ASSERT_EQ(OSAL_eQueueGet(hQueue, &pvGot, &un32Size, 0), OSAL_SUCCESS);
        EXPECT_EQ(un32Size, sCase.un32Expected) << "options " << sCase.un32Options;
        EXPECT_EQ(OSAL_eMessageFree(pvGot), OSAL_SUCCESS);
    }
}

// ---------------------------------------------------------------------------------------------
// Concurrency
// ---------------------------------------------------------------------------------------------

TEST_F(QueueTest, ManyProducersAndConsumersLoseAndDuplicateNothing)
{
    constexpr int PRODUCERS = 4;
    constexpr int CONSUMERS = 4;
    constexpr int PER_PRODUCER = 4000;
    // The critical section exists once the OSAL has started.
    ASSERT_TRUE(kernel_test::bOsalStart());
    // The same load runs once with the default lock and once with the critical section.
    for (uint32_t un32Options : {0u, OSAL_QUEUE_OPTION_CRITICAL_SECTION})
    {
        // With 16 messages for 16000 sends, producers keep running out and have to wait for
        // consumers to free.
        OSAL_QUEUE_OBJECT hQueue = hMake(16, sizeof(uint32_t), un32Options);
        // One counter per message number, 0 to 15999; the number travels as the message's content.
        std::vector<std::atomic<uint32_t>> aun32Seen(PRODUCERS * PER_PRODUCER);
        std::atomic<int> n32Received{0};
        std::vector<std::thread> atThreads;
        for (int p = 0; p < PRODUCERS; p++)
        {
            atThreads.emplace_back(
                [&, p]
                {
                    for (int i = 0; i < PER_PRODUCER; i++)
                    {
                        void* pvData = nullptr;
                        // Mixes the priorities so that inserts hit the head, middle and tail under
                        // load. The test for 5 comes first: i = 35 is urgent, i = 7 is low and i =
                        // 8 is normal.
                        const uint32_t un32Flags = (i % 5 == 0)   ? OSAL_QUEUE_FLAG_URGENT
                                                   : (i % 7 == 0) ? OSAL_QUEUE_FLAG_LOW
                                                                  : 0;
                        // Waits when the 16 messages are in use; without the flag the allocation
                        // would fail and end this producer early.
                        ASSERT_EQ(OSAL_eMessageAllocate(hQueue, &pvData, OSAL_QUEUE_FLAG_BLOCK | un32Flags),
                                  OSAL_SUCCESS);
                        *static_cast<uint32_t*>(pvData) = static_cast<uint32_t>(p * PER_PRODUCER + i);
                        ASSERT_EQ(OSAL_eQueuePut(pvData, sizeof(uint32_t)), OSAL_SUCCESS);
                    }
                });
        }
        for (int c = 0; c < CONSUMERS; c++)
        {
            atThreads.emplace_back(
                [&]
                {
                    // The consumers share one total, so a consumer can be waiting when another
                    // takes the last message. The 20 ms limit on the get brings it back here to
                    // see that the total is reached; an endless wait would leave it stuck and the
                    // join below with it.
                    while (n32Received.load() < PRODUCERS * PER_PRODUCER)
                    {
                        void* pvData = nullptr;
                        uint32_t un32Size = 0;
                        if (OSAL_eQueueGet(hQueue, &pvData, &un32Size, 20) != OSAL_SUCCESS)
                        {
                            continue;
                        }
                        // The content is used as the index before the free, after which a producer
                        // may overwrite it.
                        aun32Seen[*static_cast<uint32_t*>(pvData)].fetch_add(1);
                        n32Received.fetch_add(1);
                        ASSERT_EQ(OSAL_eMessageFree(pvData), OSAL_SUCCESS);
                    }
                });
        }
        for (std::thread& tThread : atThreads)
        {
            tThread.join();
        }
        EXPECT_EQ(n32Received.load(), PRODUCERS * PER_PRODUCER);
        // The total alone could hide an error: one message lost and another delivered twice still
        // add up to 16000.
        EXPECT_TRUE(
            std::all_of(aun32Seen.begin(), aun32Seen.end(), [](const auto& n) { return n.load() == 1; }))
            << "every message delivered exactly once";
        OSAL_QUEUE_INFO_STRUCT sInfo = {};
        ASSERT_EQ(OSAL_eQueueGetInfo(hQueue, &sInfo), OSAL_SUCCESS);
        // The full depth is free again, so no message leaked on its way through the threads.
        EXPECT_EQ(sInfo.un32FreeMessages, 16u);
        EXPECT_EQ(sInfo.un32PendingMessages, 0u);
    }
}

TEST_F(QueueTest, DeleteWakesWaitersAndRefusesStaleMessages)
{
    OSAL_QUEUE_OBJECT hQueue = OSAL_INVALID_OBJECT_HDL;
    // Not made through hMake, because the case deletes the queue itself.
    ASSERT_EQ(OSAL_eQueueCreate(&hQueue, "doomed", 1, 8, 0), OSAL_SUCCESS);
    // Messages still held become invalid with their queue; this one is never used again.
    void* pvHeld = nullptr;
    // Taking the single message sets up both waits at once: the sender finds none to allocate, and
    // the receiver finds the queue empty because this one is not put.
    ASSERT_EQ(OSAL_eMessageAllocate(hQueue, &pvHeld, 0), OSAL_SUCCESS);
    kernel_test::BlockedWaits sWaits;
    // Both results start as success, so the OSAL_ERROR expected below must come from the woken
    // calls.
    OSAL_RETURN_CODE_ENUM eGet = OSAL_SUCCESS;
    OSAL_RETURN_CODE_ENUM eAllocate = OSAL_SUCCESS;
    std::thread tReceiver(
        [&]
        {
            kernel_test::BlockedWaits::vWatchThisThread();
            void* pvData = nullptr;
            uint32_t un32Size = 0;
            // Nothing is put and no time limit ends this wait, so it is the delete that must wake
            // it.
            eGet = OSAL_eQueueGet(hQueue, &pvData, &un32Size, -1);
        });
    std::thread tSender(
        [&]
        {
            kernel_test::BlockedWaits::vWatchThisThread();
            void* pvData = nullptr;
            eAllocate = OSAL_eMessageAllocate(hQueue, &pvData, OSAL_QUEUE_FLAG_BLOCK);
        });
    // Both are inside their waits before the queue goes.
    ASSERT_TRUE(sWaits.bBlocked(2));
    ASSERT_EQ(OSAL_eQueueDelete(hQueue), OSAL_SUCCESS);
    // Joining comes before reading eGet and eAllocate, which are plain variables written by those
    // threads.
    tReceiver.join();
    tSender.join();
    EXPECT_EQ(eGet, OSAL_ERROR);
    EXPECT_EQ(eAllocate, OSAL_ERROR);
    // The handle is stale now, and a second delete must recognise that instead of touching the
    // queue again.
    EXPECT_EQ(OSAL_eQueueDelete(hQueue), OSAL_ERROR_INVALID_HANDLE);
}

// Records the mutexes locked by the recording thread.
namespace put_locks
{
// Being per thread, the flag keeps locks of other running threads out of the list, which is also
// why the vector can do without a lock of its own.
thread_local bool tbRecording = false;      // this thread's locks are recorded
std::vector<pthread_mutex_t*> apsLocked;    // in order
int (*pfnReal)(pthread_mutex_t*) = nullptr; // the real lock

// Notes the mutex and then takes it for real, so the put under observation runs as usual.
int iRecord(pthread_mutex_t* psMutex)
{
    if (tbRecording)
    {
        apsLocked.push_back(psMutex);
    }
    return pfnReal(psMutex);
}
} // namespace put_locks

// Works in two steps: a first put records its mutex locks to find which one belongs to the
// semaphore give, then a second put from the same state has just that lock fail. The position is
// measured, not written in, so it follows changes in how many locks a put takes.
TEST_F(QueueTest, PutWhoseGiveFailsTakesTheMessageBackOut)
{
    OSAL_QUEUE_OBJECT hQueue = hMake(2, 8);
    void* pvData = nullptr;
    ASSERT_EQ(OSAL_eMessageAllocate(hQueue, &pvData, 0), OSAL_SUCCESS);

    // The mutexes one put locks through the seam, in order. The pending semaphore's is the only
    // one locked once: the queue's lock is taken and released, and the handle checks' live-set
    // locks do not pass the seam.
    {
        OS_SyscallSwap<&OS_SYSCALLS_STRUCT::pthread_mutex_lock> sSwap(&put_locks::iRecord);
        put_locks::pfnReal = sSwap.pfnPrevious();
        put_locks::tbRecording = true;
        const OSAL_RETURN_CODE_ENUM ePut = OSAL_eQueuePut(pvData, 1);
        put_locks::tbRecording = false;
        ASSERT_EQ(ePut, OSAL_SUCCESS);
    }
    uint32_t un32Give = 0;
    for (size_t i = 0; i < put_locks::apsLocked.size(); i++)
    {
        // Finds the mutex that occurs once and keeps its position counted from 1, as the fault
        // expects. For locks Q, S, Q the mutex S is at index 1, so un32Give becomes 2.
        if (std::count(put_locks::apsLocked.begin(), put_locks::apsLocked.end(), put_locks::apsLocked[i]) ==
            1)
        {
            // A second mutex locked once would make the choice ambiguous, so the test stops
            // instead of failing the wrong lock.
            ASSERT_EQ(un32Give, 0u) << "one mutex locked once";
            un32Give = static_cast<uint32_t>(i + 1);
        }
    }
    ASSERT_NE(un32Give, 0u);
    void* pvGot = nullptr;
    uint32_t un32Size = 0;
    // Empties the queue and leaves the message with the caller, so the next put starts as the
    // recorded one did and takes its locks in the same order.
    ASSERT_EQ(OSAL_eQueueGet(hQueue, &pvGot, &un32Size, 0), OSAL_SUCCESS);
    {
        // Pthread calls return their error and do not set errno, hence errno 0 and a return value
        // of EINVAL.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::pthread_mutex_lock> sFault(un32Give, 0, EINVAL);
        EXPECT_EQ(OSAL_eQueuePut(pvGot, 1), OSAL_ERROR_INVALID_INPUT);
        // Proves that the planned lock was reached and failed, so the refusal above came from the
        // give.
        EXPECT_EQ(sFault.un32Failed(), 1u);
    }
    // Not delivered, not lost: the caller still holds it and may free or put it again.
    EXPECT_EQ(OSAL_eQueueGet(hQueue, &pvData, &un32Size, 0), OSAL_QUEUE_EMPTY);
    // The fault ended with its scope, so the same message can now be put and delivered normally.
    ASSERT_EQ(OSAL_eQueuePut(pvGot, 1), OSAL_SUCCESS);
    ASSERT_EQ(OSAL_eQueueGet(hQueue, &pvData, &un32Size, 0), OSAL_SUCCESS);
    EXPECT_EQ(pvData, pvGot);
    EXPECT_EQ(OSAL_eMessageFree(pvData), OSAL_SUCCESS);
}

// An urgent put goes to the head of the queue. A getter woken by an earlier message's count must
// not take it before the put is done with the queue: its receiver may delete the queue at once,
// under the put. The put is held at its last lock until the getter has either taken a message or
// is blocked (in a semaphore wait, or on a mutex it found held).
namespace overtake
{
// The two flags are per thread so that one replacement lock can treat putter and getter
// differently and pass other threads straight through. The rest is shared between the threads and
// therefore atomic, apart from pfnReal, which is set before the getter starts.
thread_local bool tbPutter = false;                       // the thread whose locks are counted
thread_local bool tbGetter = false;                       // the thread whose blocking is watched
std::atomic<uint32_t> un32Locks{0};                       // locks taken by the putter
std::atomic<uint32_t> un32HoldAt{0};                      // the lock to hold at (0: none)
std::atomic<bool> bGo{false};                             // the getter may try
std::atomic<bool> bGot{false};                            // the getter has a message
std::atomic<bool> bGetterOnMutex{false};                  // the getter found a mutex held
std::atomic<bool> bGotDuringPut{false};                   // ... while the put was held
std::atomic<kernel_test::BlockedWaits*> psWaits{nullptr}; // sees the getter in a semaphore wait
int (*pfnReal)(pthread_mutex_t*) = nullptr;               // the real lock

// Stands in for the mutex lock while the test runs. The getter tries the lock first, so that
// finding it held can be recorded before it blocks; the putter counts its locks and pauses at the
// chosen one.
int iLock(pthread_mutex_t* psMutex)
{
    if (tbGetter)
    {
        if (pthread_mutex_trylock(psMutex) == 0)
        {
            // The trylock already took the mutex, so calling the real lock as well would lock it
            // twice.
            return 0;
        }
        bGetterOnMutex.store(true);
    }
    // fetch_add returns the count before this lock, so adding 1 numbers the locks from 1: with a
    // hold at 3, the lock that finds 2 pauses. As the numbering starts at 1, a hold of 0 matches
    // none.
    if (tbPutter && un32Locks.fetch_add(1) + 1 == un32HoldAt.load())
    {
        // The getter is let go from inside the put, which places its attempt in the window under
        // test. The wait ends once the getter has a message or is blocked, or after 2000 ms.
        bGo.store(true);
        (void)kernel_test::bWaitFor(
            []
            {
                return bGot.load() || bGetterOnMutex.load() ||
                       (psWaits.load() != nullptr && psWaits.load()->un32Blocked() > 0);
            },
            2000);
        // Taken before the put continues, since the getter may rightly get its message once the
        // put is past this lock.
        bGotDuringPut.store(bGot.load());
    }
    return pfnReal(psMutex);
}
} // namespace overtake

// Runs the same urgent put twice: the first counts its locks, the second is held at the last of
// them while a getter tries to take the message.
TEST_F(QueueTest, UrgentPutIsCountedBeforeAGetterCanTakeIt)
{
    OSAL_QUEUE_OBJECT hQueue = hMake(4, 8);
    OS_SyscallSwap<&OS_SYSCALLS_STRUCT::pthread_mutex_lock> sSwap(&overtake::iLock);
    overtake::pfnReal = sSwap.pfnPrevious();

    // The locks of one urgent put behind a pending message; it is held at the last one.
    vSend(hQueue, 0, 1);
    void* pvUrgent = nullptr;
    ASSERT_EQ(OSAL_eMessageAllocate(hQueue, &pvUrgent, OSAL_QUEUE_FLAG_URGENT), OSAL_SUCCESS);
    // Set after the allocation, so that the locks counted are those of the put alone.
    overtake::tbPutter = true;
    ASSERT_EQ(OSAL_eQueuePut(pvUrgent, 1), OSAL_SUCCESS);
    overtake::tbPutter = false;
    // Reads the count and resets it, so the second put is numbered from 1 again.
    const uint32_t un32Locks = overtake::un32Locks.exchange(0);
    // With fewer than two locks, the last one would also be the first, and the hold would come
    // before the put had done anything.
    ASSERT_GE(un32Locks, 2u);
    (void)vDrain(hQueue);

    // Restores the situation that was measured, one pending message and an allocated urgent one,
    // so the second put takes the same number of locks. The tags 1 and 2 tell which was delivered.
    vSend(hQueue, 0, 1);
    ASSERT_EQ(OSAL_eMessageAllocate(hQueue, &pvUrgent, OSAL_QUEUE_FLAG_URGENT), OSAL_SUCCESS);
    *static_cast<uint8_t*>(pvUrgent) = 2;
    uint8_t un8First = 0;
    kernel_test::BlockedWaits sWaits;
    // Published before the getter starts, because the held put reads it to see whether the getter
    // is in a semaphore wait.
    overtake::psWaits = &sWaits;
    std::thread tGetter(
        [&]
        {
            while (!overtake::bGo.load())
            {
                std::this_thread::yield();
            }
            // Set after the spin and before the get, so the getter's lock attempts are watched
            // from the moment the put is held.
            overtake::tbGetter = true;
            kernel_test::BlockedWaits::vWatchThisThread();
            void* pvData = nullptr;
            uint32_t un32Size = 0;
            if (OSAL_eQueueGet(hQueue, &pvData, &un32Size, 2000) == OSAL_SUCCESS)
            {
                // Stored before bGot is raised and before the message is freed; the test reads it
                // after the join.
                un8First = *static_cast<uint8_t*>(pvData);
                overtake::bGot.store(true);
                (void)OSAL_eMessageFree(pvData);
            }
        });
    // Armed after the counting run and the setup, just before the put that is to be held.
    overtake::un32HoldAt.store(un32Locks);
    overtake::tbPutter = true;
    EXPECT_EQ(OSAL_eQueuePut(pvUrgent, 1), OSAL_SUCCESS);
    overtake::tbPutter = false;
    overtake::un32HoldAt.store(0);
    overtake::bGo.store(true); // in case the put never reached its hold
    tGetter.join();
    overtake::psWaits = nullptr;
    EXPECT_FALSE(overtake::bGotDuringPut.load())
        << "a getter took the urgent message before its put was done with the queue";
    EXPECT_EQ(un8First, 2u) << "urgent first";
    // The getter took one message, the urgent 2, so the earlier message 1 must be what remains.
    EXPECT_EQ(vDrain(hQueue), std::vector<uint8_t>{1});
}

} // namespace
