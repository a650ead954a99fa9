// Event handlers: install and event 1, the framework's event numbers, order across the main and
// secondary queues, synchronous posts, retained events and their release, re-use of the message
// being dispatched, and posts that must fail instead of waiting for ever.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "core/kra_event.h"
#include "core/kra_object.h"
#include "osal/test_task_support.h"

namespace
{

// What the callbacks saw (plain fixed storage: OSAL threads may outlive the test's objects).
constexpr int KRAE_TEST_MAX_SEEN = 64;
struct Seen
{
    std::atomic<int> iCount{0};               // callbacks so far
    uint32_t aun32Types[KRAE_TEST_MAX_SEEN];  // their event types
    uint32_t aun32Values[KRAE_TEST_MAX_SEEN]; // the first payload word of each
    KRA_OBJECT ahOwners[KRAE_TEST_MAX_SEEN];  // the owner each got
};
Seen gsSeen;

void vRecord(KRA_OBJECT hOwner, KRAE_EVENT_STRUCT* psEvent)
{
    void* pvPayload = nullptr;
    const uint32_t un32Type = KRAE_eGetEvent(psEvent, &pvPayload);
    const int iIndex = gsSeen.iCount.load();
    if (iIndex < KRAE_TEST_MAX_SEEN)
    {
        gsSeen.aun32Types[iIndex] = un32Type;
        std::memcpy(&gsSeen.aun32Values[iIndex], pvPayload, sizeof(uint32_t));
        gsSeen.ahOwners[iIndex] = hOwner;
    }
    gsSeen.iCount.fetch_add(1);
}

// Posts an event with a first payload word.
bool bPostValue(KRAE_OBJECT hHandler, uint32_t un32Type, uint32_t un32Value, uint32_t un32Flags)
{
    void* pvPayload = nullptr;
    KRAE_EVENT_STRUCT* psEvent = KRAE_hAllocateEvent(hHandler, un32Type, &pvPayload, un32Flags);
    if (psEvent == nullptr)
    {
        return false;
    }
    std::memcpy(pvPayload, &un32Value, sizeof(un32Value));
    return KRAE_bPostEvent(psEvent);
}

class EventTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        // What an earlier test's callbacks saw must not count for this one.
        gsSeen.iCount.store(0);
        std::memset(gsSeen.aun32Types, 0, sizeof(gsSeen.aun32Types));
        std::memset(gsSeen.aun32Values, 0, sizeof(gsSeen.aun32Values));
        std::memset(gsSeen.ahOwners, 0, sizeof(gsSeen.ahOwners));
        hOwner = KRAO_hCreate("Owner", 16, KRA_INVALID_OBJECT, KRAO_OWN_LOCK);
        ASSERT_NE(hOwner, KRA_INVALID_OBJECT);
        KRAO_vUnlock(hOwner);
    }
    void TearDown() override
    {
        KRAE_vDestroyHandler(hHandler);
        KRAO_vDestroy(hOwner);
    }
    // Installs a handler on the test's thread and dispatches its event 1.
    void vInstall(uint32_t un32Depth, uint32_t un32Flags, KRAE_EVENT_CALLBACK tnCallback = vRecord)
    {
        ASSERT_TRUE(KRAE_bInstallHandler("Test", hOwner, &hHandler, un32Depth, tnCallback, un32Flags));
        ASSERT_EQ(KRAE_eDispatchEvent(hHandler, 0), KRAE_DISPATCH_CONTINUE);
        ASSERT_EQ(gsSeen.iCount.load(), 1);
        gsSeen.iCount.store(0);
    }
    // Dispatches until nothing is left; returns the number of dispatches that found an event.
    int iDrain()
    {
        int iBefore = gsSeen.iCount.load();
        for (int iRound = 0; iRound < 100; ++iRound)
        {
            KRAE_eDispatchEvent(hHandler, 0);
        }
        return gsSeen.iCount.load() - iBefore;
    }

    KRA_OBJECT hOwner = KRA_INVALID_OBJECT;
    KRAE_OBJECT hHandler = KRA_INVALID_OBJECT;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Install and the framework's numbers
// ---------------------------------------------------------------------------------------------

TEST_F(EventTest, InstallQueuesEventOneForTheOwnerAndRefusesUnknownFlags)
{
    KRAE_OBJECT hRefused = KRA_INVALID_OBJECT;
    for (uint32_t un32Flags : {2u, 3u, 0x80u})
    {
        EXPECT_FALSE(KRAE_bInstallHandler("Bad", hOwner, &hRefused, 4, vRecord, un32Flags)) << un32Flags;
        EXPECT_EQ(hRefused, KRA_INVALID_OBJECT);
    }
    EXPECT_FALSE(KRAE_bInstallHandler("Bad", hOwner, nullptr, 4, vRecord, 0));
    EXPECT_FALSE(KRAE_bInstallHandler("Bad", hOwner, &hRefused, 0, vRecord, 0)); // no queue of depth 0
    EXPECT_EQ(KRAO_un32ChildCount(hOwner), 0u);                                  // nothing left behind

    for (uint32_t un32Flags : {0u, KRAE_HANDLER_FLAG_DUAL_QUEUE})
    {
        gsSeen.iCount.store(0);
        ASSERT_TRUE(KRAE_bInstallHandler("Test", hOwner, &hHandler, 4, vRecord, un32Flags));
        EXPECT_EQ(KRAO_hParent(hHandler), hOwner); // shares the owner's lock
        EXPECT_EQ(KRAE_eDispatchEvent(hHandler, 0), KRAE_DISPATCH_CONTINUE);
        ASSERT_EQ(gsSeen.iCount.load(), 1);
        EXPECT_EQ(gsSeen.aun32Types[0], static_cast<uint32_t>(KRAE_EVENT_TYPE_INITIALIZE));
        EXPECT_EQ(gsSeen.ahOwners[0], hOwner);
        // Nothing else is queued: a receive times out and reports "go on".
        EXPECT_EQ(KRAE_eDispatchEvent(hHandler, 20), KRAE_DISPATCH_CONTINUE);
        EXPECT_EQ(gsSeen.iCount.load(), 1);
        KRAE_vDestroyHandler(hHandler);
        EXPECT_FALSE(KRAO_bValid(hHandler));
        hHandler = KRA_INVALID_OBJECT;
        EXPECT_EQ(KRAO_un32ChildCount(hOwner), 0u);
    }
}

TEST_F(EventTest, StopEndsTheLoopAndMonitorNoticesNeverReachTheCallback)
{
    vInstall(8, 0);
    struct
    {
        uint32_t un32Type;                 // posted
        KRAE_DISPATCH_RESULT_ENUM eResult; // what the dispatch answers
        bool bCallback;                    // whether the callback sees it
    } const asCases[] = {
        {KRAE_EVENT_TYPE_NONE, KRAE_DISPATCH_CONTINUE, true},
        {KRAE_EVENT_TYPE_INITIALIZE, KRAE_DISPATCH_CONTINUE, true},
        {KRAE_EVENT_TYPE_STOP, KRAE_DISPATCH_STOP, false},
        {KRAE_EVENT_TYPE_SLEEP, KRAE_DISPATCH_CONTINUE, false},
        {KRAE_EVENT_TYPE_WAKEUP, KRAE_DISPATCH_CONTINUE, false},
        {KRAE_EVENT_TYPE_LINK_READY, KRAE_DISPATCH_CONTINUE, true},
        {1000, KRAE_DISPATCH_CONTINUE, true},
    };
    for (const auto& sCase : asCases)
    {
        const int iBefore = gsSeen.iCount.load();
        ASSERT_TRUE(KRAE_bPostSimpleEvent(hHandler, sCase.un32Type, 0)) << sCase.un32Type;
        EXPECT_EQ(KRAE_eDispatchEvent(hHandler, 0), sCase.eResult) << sCase.un32Type;
        EXPECT_EQ(gsSeen.iCount.load() - iBefore, sCase.bCallback ? 1 : 0) << sCase.un32Type;
    }
    // Every message went back: the whole depth can be allocated again.
    for (int iIndex = 0; iIndex < 8; ++iIndex)
    {
        EXPECT_TRUE(KRAE_bPostSimpleEvent(hHandler, 100, 0)) << iIndex;
    }
    EXPECT_EQ(iDrain(), 8);

    EXPECT_EQ(KRAE_eDispatchEvent(KRA_INVALID_OBJECT, 0), KRAE_DISPATCH_INVALID);
    EXPECT_EQ(KRAE_eGetEvent(nullptr, nullptr), static_cast<uint32_t>(KRAE_EVENT_TYPE_NONE));
    EXPECT_FALSE(KRAE_bPostEvent(nullptr));
    EXPECT_FALSE(KRAE_bPostSimpleEvent(KRA_INVALID_OBJECT, 100, 0));
    EXPECT_EQ(KRAE_hAllocateEvent(KRA_INVALID_OBJECT, 100, nullptr, 0), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Order
// ---------------------------------------------------------------------------------------------

TEST_F(EventTest, MainQueueIsEmptiedBeforeTheSecondaryAndUrgentGoesFirst)
{
    vInstall(8, KRAE_HANDLER_FLAG_DUAL_QUEUE);
    // Interleaved posts: secondary ones first.
    ASSERT_TRUE(bPostValue(hHandler, 100, 11, KRAE_ALLOC_FLAG_SECONDARY));
    ASSERT_TRUE(bPostValue(hHandler, 100, 1, 0));
    ASSERT_TRUE(bPostValue(hHandler, 100, 12, KRAE_ALLOC_FLAG_SECONDARY));
    ASSERT_TRUE(bPostValue(hHandler, 100, 2, 0));
    ASSERT_TRUE(bPostValue(hHandler, 100, 0, KRAE_ALLOC_FLAG_URGENT));
    ASSERT_TRUE(bPostValue(hHandler, 100, 3, 0));
    ASSERT_EQ(iDrain(), 6);
    const uint32_t aun32Expected[] = {0, 1, 2, 3, 11, 12};
    for (size_t tIndex = 0; tIndex < 6; ++tIndex)
    {
        EXPECT_EQ(gsSeen.aun32Values[tIndex], aun32Expected[tIndex]) << tIndex;
    }

    // A single queue keeps posting order, urgent first, low last.
    KRAE_vDestroyHandler(hHandler);
    gsSeen.iCount.store(0);
    vInstall(8, 0);
    ASSERT_TRUE(bPostValue(hHandler, 100, 9, KRAE_ALLOC_FLAG_LOW));
    ASSERT_TRUE(bPostValue(hHandler, 100, 1, 0));
    ASSERT_TRUE(bPostValue(hHandler, 100, 0, KRAE_ALLOC_FLAG_URGENT));
    ASSERT_TRUE(bPostValue(hHandler, 100, 2, 0));
    ASSERT_EQ(iDrain(), 4);
    const uint32_t aun32Single[] = {0, 1, 2, 9};
    for (size_t tIndex = 0; tIndex < 4; ++tIndex)
    {
        EXPECT_EQ(gsSeen.aun32Values[tIndex], aun32Single[tIndex]) << tIndex;
    }
}

TEST_F(EventTest, FullQueuesFailInsteadOfWaitingForEver)
{
    vInstall(2, KRAE_HANDLER_FLAG_DUAL_QUEUE);
    // Another task: the secondary queue never waits.
    std::thread(
        [&]
        {
            EXPECT_TRUE(bPostValue(hHandler, 100, 1, KRAE_ALLOC_FLAG_SECONDARY));
            EXPECT_TRUE(bPostValue(hHandler, 100, 2, KRAE_ALLOC_FLAG_SECONDARY));
            const auto tStart = std::chrono::steady_clock::now();
            EXPECT_EQ(KRAE_hAllocateEvent(hHandler, 100, nullptr, KRAE_ALLOC_FLAG_SECONDARY), nullptr);
            EXPECT_LT(kernel_test::n64MsSince(tStart), 500);
        })
        .join();

    // The handler's own task never waits on its own full main queue (nobody else would free it).
    EXPECT_TRUE(bPostValue(hHandler, 100, 3, 0));
    EXPECT_TRUE(bPostValue(hHandler, 100, 4, 0));
    const auto tStart = std::chrono::steady_clock::now();
    EXPECT_EQ(KRAE_hAllocateEvent(hHandler, 100, nullptr, 0), nullptr);
    EXPECT_FALSE(KRAE_bPostSimpleEvent(hHandler, 100, 0));
    EXPECT_LT(kernel_test::n64MsSince(tStart), 500);

    // Another task asking not to wait gets nothing at once from the full main queue.
    std::thread(
        [&]
        {
            const auto tNoWait = std::chrono::steady_clock::now();
            EXPECT_EQ(KRAE_hAllocateEvent(hHandler, 100, nullptr, KRAE_ALLOC_FLAG_NO_WAIT), nullptr);
            EXPECT_LT(kernel_test::n64MsSince(tNoWait), 500);
        })
        .join();

    // Another task does wait for a free main-queue message, and gets one once the handler's
    // task dispatches.
    kernel_test::BlockedWaits sWaits;
    std::atomic<bool> bPosted{false};
    std::thread tPoster(
        [&]
        {
            kernel_test::BlockedWaits::vWatchThisThread();
            bPosted.store(bPostValue(hHandler, 100, 5, 0));
        });
    ASSERT_TRUE(sWaits.bBlocked()) << "the post should wait for a free message";
    EXPECT_FALSE(bPosted.load());
    EXPECT_EQ(KRAE_eDispatchEvent(hHandler, 0), KRAE_DISPATCH_CONTINUE);
    tPoster.join();
    EXPECT_TRUE(bPosted.load());
    EXPECT_EQ(iDrain(), 4);
}

// ---------------------------------------------------------------------------------------------
// Synchronous posts
// ---------------------------------------------------------------------------------------------

namespace
{
std::atomic<bool> gbInCallback{false};
std::atomic<bool> gbCallbackDone{false};
std::atomic<bool> gbAwaitPoster{false};                    // the callback returns only once its poster waits
std::atomic<kernel_test::BlockedWaits*> gpsWaits{nullptr}; // sees the poster (the test's thread) waiting

void vSlowCallback(KRA_OBJECT hOwner, KRAE_EVENT_STRUCT* psEvent)
{
    gbInCallback.store(true);
    kernel_test::BlockedWaits* psWaits = gpsWaits.load();
    if (gbAwaitPoster.load() && psWaits != nullptr)
    {
        // A poster that has not returned is blocked in its wait for this callback.
        (void)psWaits->bBlocked();
    }
    vRecord(hOwner, psEvent);
    gbCallbackDone.store(true);
}
} // namespace

TEST_F(EventTest, SynchronousPostReturnsOnlyAfterTheCallbackRan)
{
    // The handler belongs to the task that installs and dispatches it; the test posts from outside.
    std::atomic<bool> bDispatching{true};
    std::atomic<bool> bReady{false};
    std::thread tHandlerTask(
        [&]
        {
            KRAE_OBJECT hMine = KRA_INVALID_OBJECT;
            if (!KRAE_bInstallHandler("Sync", hOwner, &hMine, 4, vSlowCallback, 0))
            {
                return;
            }
            KRAE_eDispatchEvent(hMine, 0); // event 1
            gsSeen.iCount.store(0);
            hHandler = hMine;
            bReady.store(true);
            while (bDispatching.load())
            {
                KRAE_eDispatchEvent(hMine, 10);
            }
        });
    ASSERT_TRUE(kernel_test::bWaitFor([&] { return bReady.load(); }));

    // Each synchronous callback holds on until this thread is blocked in its post: a post that
    // returned before its callback ran would find the callback not done.
    kernel_test::BlockedWaits sWaits;
    kernel_test::BlockedWaits::vWatchThisThread();
    gpsWaits.store(&sWaits);
    gbAwaitPoster.store(true);
    for (int iRound = 0; iRound < 3; ++iRound)
    {
        gbCallbackDone.store(false);
        ASSERT_TRUE(bPostValue(hHandler, 100, 40 + iRound, KRAE_ALLOC_FLAG_SYNC));
        EXPECT_TRUE(gbCallbackDone.load()) << iRound;
    }
    // A retained synchronous event is kept by its poster and can be posted again.
    void* pvPayload = nullptr;
    KRAE_EVENT_STRUCT* psKept =
        KRAE_hAllocateEvent(hHandler, 101, &pvPayload, KRAE_ALLOC_FLAG_SYNC | KRAE_ALLOC_FLAG_RETAINED);
    ASSERT_NE(psKept, nullptr);
    gbCallbackDone.store(false);
    EXPECT_TRUE(KRAE_bPostEvent(psKept));
    EXPECT_TRUE(gbCallbackDone.load());
    gbAwaitPoster.store(false);
    gpsWaits.store(nullptr);
    gbCallbackDone.store(false);
    EXPECT_TRUE(KRAE_bPostEvent(psKept)); // no longer synchronous: returns at once
    EXPECT_TRUE(kernel_test::bWaitFor([] { return gbCallbackDone.load(); }));
    EXPECT_TRUE(KRAE_bReleaseEvent(psKept));

    EXPECT_TRUE(kernel_test::bWaitFor([] { return gsSeen.iCount.load() >= 5; }));
    EXPECT_EQ(gsSeen.iCount.load(), 5);
    EXPECT_EQ(gsSeen.aun32Values[2], 42u);
    // All messages are back: four posts from outside do not wait.
    for (int iIndex = 0; iIndex < 4; ++iIndex)
    {
        EXPECT_TRUE(KRAE_bPostSimpleEvent(hHandler, KRAE_EVENT_TYPE_SLEEP, 0)) << iIndex;
    }
    bDispatching.store(false);
    tHandlerTask.join();
}

TEST_F(EventTest, SynchronousPostFromTheHandlersOwnTaskFailsAtOnce)
{
    vInstall(4, 0);
    const auto tStart = std::chrono::steady_clock::now();
    EXPECT_FALSE(KRAE_bPostSimpleEvent(hHandler, 100, KRAE_ALLOC_FLAG_SYNC));
    EXPECT_LT(kernel_test::n64MsSince(tStart), 500);
    EXPECT_EQ(iDrain(), 0);
    // Its message went back.
    for (int iIndex = 0; iIndex < 4; ++iIndex)
    {
        EXPECT_TRUE(KRAE_bPostSimpleEvent(hHandler, 100, 0)) << iIndex;
    }
}

// ---------------------------------------------------------------------------------------------
// Retained events
// ---------------------------------------------------------------------------------------------

TEST_F(EventTest, RetainedEventSurvivesDispatchesAndIsFreedOnceReleased)
{
    vInstall(2, 0);
    void* pvPayload = nullptr;
    KRAE_EVENT_STRUCT* psRetained = KRAE_hAllocateEvent(hHandler, 18, &pvPayload, KRAE_ALLOC_FLAG_RETAINED);
    ASSERT_NE(psRetained, nullptr);
    ASSERT_NE(pvPayload, nullptr);
    const uint32_t un32Value = 77;
    std::memcpy(pvPayload, &un32Value, sizeof(un32Value));

    for (int iRound = 0; iRound < 3; ++iRound)
    {
        EXPECT_TRUE(KRAE_bPostEvent(psRetained));
        EXPECT_TRUE(KRAE_bPostEvent(psRetained)); // already queued: TRUE, not queued twice
        EXPECT_EQ(iDrain(), 1) << iRound;
        EXPECT_EQ(KRAE_eGetEvent(psRetained, nullptr), 18u); // still ours and intact
        EXPECT_EQ(gsSeen.aun32Values[iRound], 77u);
    }
    // The other message is still free while the retained one is held.
    EXPECT_TRUE(KRAE_bPostSimpleEvent(hHandler, 100, 0));
    EXPECT_EQ(KRAE_hAllocateEvent(hHandler, 100, nullptr, 0), nullptr);
    EXPECT_EQ(iDrain(), 1);

    const int iBefore = gsSeen.iCount.load();
    EXPECT_TRUE(KRAE_bReleaseEvent(psRetained));
    EXPECT_FALSE(KRAE_bReleaseEvent(psRetained)); // no longer retained
    EXPECT_EQ(iDrain(), 0);                       // freed without a fourth callback
    EXPECT_EQ(gsSeen.iCount.load(), iBefore);
    EXPECT_TRUE(KRAE_bPostSimpleEvent(hHandler, 100, 0));
    EXPECT_TRUE(KRAE_bPostSimpleEvent(hHandler, 100, 0)); // both messages are free again
    EXPECT_EQ(iDrain(), 2);

    // Released while queued: freed when reached, without a callback.
    psRetained = KRAE_hAllocateEvent(hHandler, 18, nullptr, KRAE_ALLOC_FLAG_RETAINED);
    ASSERT_NE(psRetained, nullptr);
    EXPECT_TRUE(KRAE_bPostEvent(psRetained));
    EXPECT_TRUE(KRAE_bReleaseEvent(psRetained));
    EXPECT_EQ(iDrain(), 0);
    EXPECT_TRUE(KRAE_bPostSimpleEvent(hHandler, 100, 0));
    EXPECT_TRUE(KRAE_bPostSimpleEvent(hHandler, 100, 0));
    EXPECT_EQ(iDrain(), 2);

    EXPECT_FALSE(KRAE_bReleaseEvent(nullptr));
}

namespace
{
KRAE_EVENT_STRUCT* gpsSelfReleased = nullptr;

void vReleaseOwnEvent(KRA_OBJECT hOwner, KRAE_EVENT_STRUCT* psEvent)
{
    vRecord(hOwner, psEvent);
    if (psEvent == gpsSelfReleased)
    {
        EXPECT_TRUE(KRAE_bReleaseEvent(psEvent)); // the running dispatch frees it
    }
}
} // namespace

TEST_F(EventTest, RetainedEventReleasedByItsOwnCallbackIsFreedByThatDispatch)
{
    vInstall(1, 0, vReleaseOwnEvent);
    gpsSelfReleased = KRAE_hAllocateEvent(hHandler, 18, nullptr, KRAE_ALLOC_FLAG_RETAINED);
    ASSERT_NE(gpsSelfReleased, nullptr);
    ASSERT_TRUE(KRAE_bPostEvent(gpsSelfReleased));
    EXPECT_EQ(iDrain(), 1);
    // The only message is free again.
    EXPECT_TRUE(KRAE_bPostSimpleEvent(hHandler, 100, 0));
    EXPECT_EQ(iDrain(), 1);
}

TEST_F(EventTest, ReleasingRetainedEventsWhileTheyAreDispatchedLosesNothing)
{
    // A task keeps re-posting and releasing retained events while the handler's task dispatches;
    // every message must come back exactly once.
    vInstall(4, 0);
    std::atomic<bool> bDispatching{true};
    std::thread tHandlerTask(
        [&]
        {
            while (bDispatching.load())
            {
                KRAE_eDispatchEvent(hHandler, 1);
            }
        });
    std::thread tSender(
        [&]
        {
            for (int iRound = 0; iRound < 300; ++iRound)
            {
                KRAE_EVENT_STRUCT* psEvent =
                    KRAE_hAllocateEvent(hHandler, 18, nullptr, KRAE_ALLOC_FLAG_RETAINED);
                ASSERT_NE(psEvent, nullptr) << iRound;
                KRAE_bPostEvent(psEvent);
                if ((iRound % 3) == 0)
                {
                    std::this_thread::yield();
                }
                KRAE_bPostEvent(psEvent);
                KRAE_bReleaseEvent(psEvent);
            }
        });
    tSender.join();
    // Whatever the handler's task has not dispatched yet is drained here.
    bDispatching.store(false);
    tHandlerTask.join();
    iDrain();
    for (int iIndex = 0; iIndex < 4; ++iIndex)
    {
        EXPECT_TRUE(KRAE_bPostSimpleEvent(hHandler, 100, 0)) << iIndex;
    }
    EXPECT_EQ(KRAE_hAllocateEvent(hHandler, 100, nullptr, 0), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Posting from inside a callback
// ---------------------------------------------------------------------------------------------

namespace
{
KRAE_OBJECT ghSelfHandler = KRA_INVALID_OBJECT;
std::atomic<bool> gbPayloadIntact{false};
std::atomic<int> giSelfPosts{0};

// On event 200 (payload 0xAAAA) posts event 201 (payload 0xBBBB) to its own handler while holding
// the owner's lock, then checks that what it reads is still its own event.
void vRepost(KRA_OBJECT hOwner, KRAE_EVENT_STRUCT* psEvent)
{
    vRecord(hOwner, psEvent);
    void* pvPayload = nullptr;
    if (KRAE_eGetEvent(psEvent, &pvPayload) != 200)
    {
        return;
    }
    uint32_t un32Before = 0;
    std::memcpy(&un32Before, pvPayload, sizeof(un32Before));
    KRAO_bLock(hOwner, KRAO_LOCK_WAIT_FOREVER);
    void* pvNewPayload = nullptr;
    KRAE_EVENT_STRUCT* psNew = KRAE_hAllocateEvent(ghSelfHandler, 201, &pvNewPayload, 0);
    if (psNew != nullptr)
    {
        const uint32_t un32New = 0xBBBB;
        std::memset(pvNewPayload, 0x5A, KRAE_EVENT_PAYLOAD_SIZE);
        std::memcpy(pvNewPayload, &un32New, sizeof(un32New));
        if (KRAE_bPostEvent(psNew))
        {
            giSelfPosts.fetch_add(1);
        }
    }
    KRAO_vUnlock(hOwner);
    uint32_t un32After = 0;
    std::memcpy(&un32After, pvPayload, sizeof(un32After));
    const uint8_t* pun8Payload = static_cast<const uint8_t*>(pvPayload);
    gbPayloadIntact.store(un32Before == 0xAAAA && un32After == 0xAAAA && pun8Payload[8] == 0 &&
                          KRAE_eGetEvent(psEvent, nullptr) == 200);
}
} // namespace

TEST_F(EventTest, CallbackPostingToItsOwnTaskReusesTheMessageWithoutCorruptingItsEvent)
{
    // Depth 1: the post inside the callback can only succeed by re-using the message being
    // dispatched.
    vInstall(1, 0, vRepost);
    ghSelfHandler = hHandler;
    void* pvPayload = nullptr;
    KRAE_EVENT_STRUCT* psEvent = KRAE_hAllocateEvent(hHandler, 200, &pvPayload, 0);
    ASSERT_NE(psEvent, nullptr);
    std::memset(pvPayload, 0, KRAE_EVENT_PAYLOAD_SIZE);
    const uint32_t un32Value = 0xAAAA;
    std::memcpy(pvPayload, &un32Value, sizeof(un32Value));
    ASSERT_TRUE(KRAE_bPostEvent(psEvent));

    EXPECT_EQ(KRAE_eDispatchEvent(hHandler, 0), KRAE_DISPATCH_CONTINUE);
    EXPECT_EQ(giSelfPosts.load(), 1);
    EXPECT_TRUE(gbPayloadIntact.load());
    // The re-posted event is dispatched afterwards with its own payload.
    EXPECT_EQ(KRAE_eDispatchEvent(hHandler, 0), KRAE_DISPATCH_CONTINUE);
    ASSERT_EQ(gsSeen.iCount.load(), 2);
    EXPECT_EQ(gsSeen.aun32Types[1], 201u);
    EXPECT_EQ(gsSeen.aun32Values[1], 0xBBBBu);
    // And the one message is free afterwards.
    EXPECT_TRUE(KRAE_bPostSimpleEvent(hHandler, 100, 0));
    EXPECT_EQ(iDrain(), 1);
}
