// Library objects: creation and destruction rules, handle validation, and the recursive tree lock
// across tasks (recursion depth, time-outs, children sharing the root's lock, stale handles), the
// handles of deleted objects whose successors are made at once, and many tasks working on their
// own objects side by side.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/kra_object.h"
#include "core/kra_string.h"
#include "osal/osal.h"
#include "osal/osal_core.h"
#include "osal/test_task_support.h"

namespace
{

using kernel_test::n64MsSince;

class ObjectTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(kernel_test::bOsalStart()); }
};

// Runs a function on another thread and returns its result.
template <typename F> auto tOnOtherTask(F fWork)
{
    decltype(fWork()) tResult{};
    std::thread tThread([&] { tResult = fWork(); });
    tThread.join();
    return tResult;
}

// A root with its own lock, already released by its creator.
KRA_OBJECT hFreeRoot(const char* pacName)
{
    KRA_OBJECT hRoot = KRAO_hCreate(pacName, 32, KRA_INVALID_OBJECT, KRAO_OWN_LOCK);
    if (hRoot != KRA_INVALID_OBJECT)
    {
        KRAO_vUnlock(hRoot);
    }
    return hRoot;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation, validation, destruction
// ---------------------------------------------------------------------------------------------

TEST_F(ObjectTest, CreateGivesZeroFilledBodyAndRefusesNullName)
{
    EXPECT_EQ(KRAO_hCreate(nullptr, 16, KRA_INVALID_OBJECT, 0), KRA_INVALID_OBJECT);

    KRA_OBJECT hObject = KRAO_hCreate("Plain", 200, KRA_INVALID_OBJECT, 0);
    ASSERT_NE(hObject, KRA_INVALID_OBJECT);
    EXPECT_TRUE(KRAO_bValid(hObject));
    EXPECT_TRUE(KRAO_bIsValid(hObject));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(hObject) % alignof(std::max_align_t), 0u);
    const uint8_t* pun8Body = static_cast<const uint8_t*>(hObject);
    for (size_t tIndex = 0; tIndex < 200; ++tIndex)
    {
        ASSERT_EQ(pun8Body[tIndex], 0) << "byte " << tIndex;
    }
    EXPECT_EQ(KRAO_hParent(hObject), KRA_INVALID_OBJECT);
    KRAO_vDestroy(hObject);

    // A very long name is cut to the memory-name buffer, not refused.
    char acLong[300];
    std::memset(acLong, 'n', sizeof(acLong) - 1);
    acLong[sizeof(acLong) - 1] = '\0';
    KRA_OBJECT hLong = KRAO_hCreate(acLong, 8, KRA_INVALID_OBJECT, 0);
    EXPECT_NE(hLong, KRA_INVALID_OBJECT);
    KRAO_vDestroy(hLong);
}

TEST_F(ObjectTest, StaleForeignAndNullHandlesAreRefusedWithoutTouchingThem)
{
    KRA_OBJECT hRoot = hFreeRoot("Root");
    ASSERT_NE(hRoot, KRA_INVALID_OBJECT);
    KRA_OBJECT hChild = KRAO_hCreate("Child", 8, hRoot, 0);
    ASSERT_NE(hChild, KRA_INVALID_OBJECT);
    EXPECT_EQ(KRAO_un32ChildCount(hRoot), 1u);
    EXPECT_EQ(KRAO_hParent(hChild), hRoot);

    KRAO_vDestroy(hChild);
    EXPECT_EQ(KRAO_un32ChildCount(hRoot), 0u);

    // The freed child and a pointer into ordinary memory: every operation refuses them (under
    // ASan a read of the freed header would be reported).
    uint64_t aun64Foreign[8] = {};
    KRA_OBJECT ahBad[] = {hChild, &aun64Foreign[4], KRA_INVALID_OBJECT};
    for (KRA_OBJECT hBad : ahBad)
    {
        EXPECT_FALSE(KRAO_bValid(hBad));
        EXPECT_FALSE(KRAO_bLock(hBad, KRAO_LOCK_TRY));
        EXPECT_FALSE(KRAO_bCallerOwnsLock(hBad));
        EXPECT_FALSE(KRAO_bLocked(hBad));
        EXPECT_FALSE(KRAO_bOwnedByTask(hBad, 1));
        EXPECT_EQ(KRAO_hParent(hBad), KRA_INVALID_OBJECT);
        KRAO_vUnlock(hBad);  // ignored
        KRAO_vDestroy(hBad); // ignored
    }
    // A second destroy of the same handle does nothing to the parent.
    EXPECT_EQ(KRAO_un32ChildCount(hRoot), 0u);
    KRAO_vDestroy(hRoot);
    EXPECT_FALSE(KRAO_bValid(hRoot));
}

TEST_F(ObjectTest, InvalidParentMakesARootAndParentWithChildrenIsNotDestroyed)
{
    uint64_t aun64Foreign[4] = {};
    KRA_OBJECT hOrphan = KRAO_hCreate("Orphan", 8, &aun64Foreign[2], 0);
    ASSERT_NE(hOrphan, KRA_INVALID_OBJECT);
    EXPECT_EQ(KRAO_hParent(hOrphan), KRA_INVALID_OBJECT);
    KRAO_vDestroy(hOrphan);

    KRA_OBJECT hRoot = hFreeRoot("Root");
    KRA_OBJECT hChild = KRAO_hCreate("Child", 8, hRoot, 0);
    KRA_OBJECT hGrandChild = KRAO_hCreate("GrandChild", 8, hChild, 0);
    ASSERT_NE(hGrandChild, KRA_INVALID_OBJECT);
    // Only direct children are counted.
    EXPECT_EQ(KRAO_un32ChildCount(hRoot), 1u);
    EXPECT_EQ(KRAO_un32ChildCount(hChild), 1u);

    // Destroying a parent first would leave its children locking freed memory: refused.
    KRAO_vDestroy(hRoot);
    EXPECT_TRUE(KRAO_bValid(hRoot));
    KRAO_vDestroy(hChild);
    EXPECT_TRUE(KRAO_bValid(hChild));
    EXPECT_TRUE(KRAO_bLock(hGrandChild, KRAO_LOCK_TRY));
    KRAO_vUnlock(hGrandChild);

    // Children first, then it goes.
    KRAO_vDestroy(hGrandChild);
    KRAO_vDestroy(hChild);
    KRAO_vDestroy(hRoot);
    EXPECT_FALSE(KRAO_bValid(hGrandChild));
    EXPECT_FALSE(KRAO_bValid(hChild));
    EXPECT_FALSE(KRAO_bValid(hRoot));
}

// ---------------------------------------------------------------------------------------------
// Objects without lock
// ---------------------------------------------------------------------------------------------

TEST_F(ObjectTest, ObjectWithoutLockAlwaysLocksAndIsOwnedByEveryone)
{
    // Only the flag value 1 gives a lock.
    for (uint8_t un8Flag : {uint8_t{0}, uint8_t{2}, uint8_t{0xFF}})
    {
        KRA_OBJECT hObject = KRAO_hCreate("NoLock", 8, KRA_INVALID_OBJECT, un8Flag);
        ASSERT_NE(hObject, KRA_INVALID_OBJECT) << int(un8Flag);
        EXPECT_TRUE(KRAO_bCallerOwnsLock(hObject)) << int(un8Flag);
        EXPECT_TRUE(KRAO_bLock(hObject, KRAO_LOCK_TRY)) << int(un8Flag);
        EXPECT_TRUE(tOnOtherTask([&] { return KRAO_bLock(hObject, KRAO_LOCK_TRY); })) << int(un8Flag);
        EXPECT_TRUE(tOnOtherTask([&] { return KRAO_bCallerOwnsLock(hObject); })) << int(un8Flag);
        KRAO_vUnlock(hObject); // nothing to give
        KRAO_vUnlock(hObject);
        EXPECT_TRUE(KRAO_bCallerOwnsLock(hObject));
        KRAO_vDestroy(hObject);
    }
}

// ---------------------------------------------------------------------------------------------
// The lock across tasks
// ---------------------------------------------------------------------------------------------

TEST_F(ObjectTest, OwnLockRootIsReturnedLockedByItsCreator)
{
    KRA_OBJECT hRoot = KRAO_hCreate("Locked", 8, KRA_INVALID_OBJECT, KRAO_OWN_LOCK);
    ASSERT_NE(hRoot, KRA_INVALID_OBJECT);
    uint32_t un32Me = 0;
    ASSERT_TRUE(OSAL_bTaskGetId(&un32Me));
    EXPECT_TRUE(KRAO_bCallerOwnsLock(hRoot));
    EXPECT_TRUE(KRAO_bOwnedByTask(hRoot, un32Me));
    EXPECT_FALSE(KRAO_bOwnedByTask(hRoot, un32Me + 1));
    EXPECT_FALSE(tOnOtherTask([&] { return KRAO_bCallerOwnsLock(hRoot); }));
    EXPECT_FALSE(tOnOtherTask([&] { return KRAO_bLock(hRoot, KRAO_LOCK_TRY); }));

    // An unlock by a task that does not hold it changes nothing.
    tOnOtherTask(
        [&]
        {
            KRAO_vUnlock(hRoot);
            return 0;
        });
    EXPECT_TRUE(KRAO_bCallerOwnsLock(hRoot));
    EXPECT_FALSE(tOnOtherTask([&] { return KRAO_bLock(hRoot, KRAO_LOCK_TRY); }));

    KRAO_vUnlock(hRoot);
    EXPECT_FALSE(KRAO_bCallerOwnsLock(hRoot));
    EXPECT_TRUE(tOnOtherTask(
        [&]
        {
            const bool bTaken = KRAO_bLock(hRoot, KRAO_LOCK_TRY);
            const bool bOwns = KRAO_bCallerOwnsLock(hRoot);
            KRAO_vUnlock(hRoot);
            return bTaken && bOwns;
        }));
    KRAO_vDestroy(hRoot);
}

TEST_F(ObjectTest, RecursionDepthIsUnwoundBeforeAWaitingTaskGetsTheLock)
{
    KRA_OBJECT hRoot = hFreeRoot("Recursive");
    ASSERT_TRUE(KRAO_bLock(hRoot, KRAO_LOCK_WAIT_FOREVER));
    ASSERT_TRUE(KRAO_bLock(hRoot, KRAO_LOCK_TRY)); // the second take does not wait
    ASSERT_TRUE(KRAO_bLock(hRoot, 50));

    std::atomic<bool> bGot{false};
    kernel_test::BlockedWaits sWaits;
    std::thread tWaiter(
        [&]
        {
            kernel_test::BlockedWaits::vWatchThisThread();
            if (KRAO_bLock(hRoot, KRAO_LOCK_WAIT_FOREVER))
            {
                bGot.store(true);
                KRAO_vUnlock(hRoot);
            }
        });
    ASSERT_TRUE(sWaits.bBlocked()) << "the other task should wait for the lock";
    for (int iLevel = 3; iLevel > 1; --iLevel)
    {
        KRAO_vUnlock(hRoot); // only lowers the depth: nothing wakes the waiter
        EXPECT_EQ(sWaits.un32Wakeups(), 0u) << "level " << iLevel;
        EXPECT_EQ(sWaits.un32Blocked(), 1u) << "level " << iLevel;
        EXPECT_FALSE(bGot.load()) << "level " << iLevel;
        EXPECT_TRUE(KRAO_bCallerOwnsLock(hRoot)) << "level " << iLevel;
    }
    KRAO_vUnlock(hRoot); // gives the semaphore
    EXPECT_TRUE(kernel_test::bWaitFor([&] { return bGot.load(); }));
    tWaiter.join();
    EXPECT_FALSE(KRAO_bCallerOwnsLock(hRoot));
    // One unlock too many from a task that no longer holds it changes nothing.
    KRAO_vUnlock(hRoot);
    EXPECT_TRUE(KRAO_bLock(hRoot, KRAO_LOCK_TRY));
    KRAO_vUnlock(hRoot);
    KRAO_vDestroy(hRoot);
}

TEST_F(ObjectTest, LockHeldByAnotherTaskFailsAtOnceOrAfterTheTimeout)
{
    KRA_OBJECT hRoot = hFreeRoot("Held");
    std::atomic<bool> bHeld{false};
    std::atomic<bool> bRelease{false};
    std::thread tHolder(
        [&]
        {
            KRAO_bLock(hRoot, KRAO_LOCK_WAIT_FOREVER);
            bHeld.store(true);
            kernel_test::bWaitFor([&] { return bRelease.load(); }, 10000);
            KRAO_vUnlock(hRoot);
        });
    ASSERT_TRUE(kernel_test::bWaitFor([&] { return bHeld.load(); }));

    struct
    {
        int32_t n32Timeout; // what the caller waits
        int64_t n64MinMs;   // the shortest failure time accepted
        int64_t n64MaxMs;   // the longest
    } const asCases[] = {
        {KRAO_LOCK_TRY, 0, 40},
        {100, 90, 1000},
        {250, 240, 1500},
    };
    for (const auto& sCase : asCases)
    {
        const auto tStart = std::chrono::steady_clock::now();
        EXPECT_FALSE(KRAO_bLock(hRoot, sCase.n32Timeout)) << sCase.n32Timeout;
        const int64_t n64Ms = n64MsSince(tStart);
        EXPECT_GE(n64Ms, sCase.n64MinMs) << sCase.n32Timeout;
        EXPECT_LE(n64Ms, sCase.n64MaxMs) << sCase.n32Timeout;
        EXPECT_FALSE(KRAO_bCallerOwnsLock(hRoot));
    }

    // A waiting lock gets it as soon as the holder lets go.
    kernel_test::BlockedWaits sWaits;
    kernel_test::BlockedWaits::vWatchThisThread();
    std::thread tLetGo(
        [&]
        {
            (void)sWaits.bBlocked();
            bRelease.store(true);
        });
    EXPECT_TRUE(KRAO_bLock(hRoot, 5000));
    EXPECT_TRUE(KRAO_bCallerOwnsLock(hRoot));
    KRAO_vUnlock(hRoot);
    tLetGo.join();
    tHolder.join();
    KRAO_vDestroy(hRoot);
}

TEST_F(ObjectTest, EveryMemberOfATreeSharesTheRootsLock)
{
    KRA_OBJECT hRoot = hFreeRoot("Tree");
    KRA_OBJECT hChild = KRAO_hCreate("Child", 8, hRoot, KRAO_OWN_LOCK); // flag ignored under a parent
    KRA_OBJECT hGrandChild = KRAO_hCreate("GrandChild", 8, hChild, 0);
    KRA_OBJECT hOther = hFreeRoot("OtherTree");
    ASSERT_NE(hGrandChild, KRA_INVALID_OBJECT);
    EXPECT_FALSE(KRAO_bCallerOwnsLock(hChild)); // not returned locked

    KRA_OBJECT ahMembers[] = {hRoot, hChild, hGrandChild};
    for (KRA_OBJECT hHeld : ahMembers)
    {
        ASSERT_TRUE(KRAO_bLock(hHeld, KRAO_LOCK_TRY));
        for (KRA_OBJECT hMember : ahMembers)
        {
            EXPECT_TRUE(KRAO_bCallerOwnsLock(hMember));
            EXPECT_FALSE(tOnOtherTask([&] { return KRAO_bLock(hMember, KRAO_LOCK_TRY); }));
            EXPECT_FALSE(tOnOtherTask([&] { return KRAO_bCallerOwnsLock(hMember); }));
            // The holder may lock any member again without waiting, and unlock it once.
            EXPECT_TRUE(KRAO_bLock(hMember, KRAO_LOCK_TRY));
            KRAO_vUnlock(hMember);
        }
        // Another tree is not affected.
        EXPECT_TRUE(tOnOtherTask(
            [&]
            {
                const bool bTaken = KRAO_bLock(hOther, KRAO_LOCK_TRY);
                KRAO_vUnlock(hOther);
                return bTaken;
            }));
        KRAO_vUnlock(hHeld);
        EXPECT_TRUE(tOnOtherTask(
            [&]
            {
                const bool bTaken = KRAO_bLock(hGrandChild, KRAO_LOCK_TRY);
                KRAO_vUnlock(hRoot); // unlocking through another member releases the same lock
                return bTaken;
            }));
        EXPECT_TRUE(KRAO_bLock(hRoot, KRAO_LOCK_TRY));
        KRAO_vUnlock(hRoot);
    }

    // Creating a child waits for the tree's lock held by another task: the holder lets go only
    // once the creator is blocked, and the create has not returned by then.
    std::atomic<bool> bHeld{false};
    std::atomic<bool> bCreated{false};
    std::atomic<bool> bCreatorWaited{false};
    kernel_test::BlockedWaits sWaits;
    kernel_test::BlockedWaits::vWatchThisThread();
    std::thread tHolder(
        [&]
        {
            KRAO_bLock(hChild, KRAO_LOCK_WAIT_FOREVER);
            bHeld.store(true);
            bCreatorWaited.store(sWaits.bBlocked() && !bCreated.load());
            KRAO_vUnlock(hChild);
        });
    ASSERT_TRUE(kernel_test::bWaitFor([&] { return bHeld.load(); }));
    KRA_OBJECT hLate = KRAO_hCreate("Late", 8, hRoot, 0);
    bCreated.store(true);
    ASSERT_NE(hLate, KRA_INVALID_OBJECT);
    tHolder.join();
    EXPECT_TRUE(bCreatorWaited.load());
    EXPECT_EQ(KRAO_un32ChildCount(hRoot), 2u);

    KRAO_vDestroy(hLate);
    KRAO_vDestroy(hGrandChild);
    KRAO_vDestroy(hChild);
    KRAO_vDestroy(hRoot);
    KRAO_vDestroy(hOther);
}

TEST_F(ObjectTest, ManyTasksIncrementingUnderTheLockLoseNothing)
{
    KRA_OBJECT hRoot = hFreeRoot("Counter");
    KRA_OBJECT hChild = KRAO_hCreate("Child", sizeof(uint32_t), hRoot, 0);
    ASSERT_NE(hChild, KRA_INVALID_OBJECT);
    uint32_t* pun32Count = static_cast<uint32_t*>(hChild);
    constexpr int iTasks = 6;
    constexpr int iRounds = 2000;
    std::thread atThreads[iTasks];
    for (int iTask = 0; iTask < iTasks; ++iTask)
    {
        atThreads[iTask] = std::thread(
            [&, iTask]
            {
                KRA_OBJECT hVia = (iTask % 2) != 0 ? hRoot : hChild;
                for (int iRound = 0; iRound < iRounds; ++iRound)
                {
                    if (KRAO_bLock(hVia, KRAO_LOCK_WAIT_FOREVER))
                    {
                        KRAO_bLock(hChild, KRAO_LOCK_WAIT_FOREVER); // recursion through another member
                        const uint32_t un32Value = *pun32Count;
                        *pun32Count = un32Value + 1;
                        KRAO_vUnlock(hChild);
                        KRAO_vUnlock(hVia);
                    }
                }
            });
    }
    for (std::thread& tThread : atThreads)
    {
        tThread.join();
    }
    EXPECT_EQ(*pun32Count, static_cast<uint32_t>(iTasks * iRounds));
    KRAO_vDestroy(hChild);
    KRAO_vDestroy(hRoot);
}

// ---------------------------------------------------------------------------------------------
// Stale handles of objects whose successors are made at once
// ---------------------------------------------------------------------------------------------

namespace
{

// One family: make an object, destroy it, and tell whether a handle still reaches a live object
// (through the family's own calls, as a caller holding a stale handle would).
struct FAMILY_CASE
{
    const char* pacName;                 // the family
    std::function<void*()> fMake;        // a new object, null on failure
    std::function<void(void*)> fDestroy; // destroys an object
    std::function<bool(void*)> fReaches; // the handle works on a live object
};

const FAMILY_CASE gasFamilies[] = {
    {"semaphore",
     []() -> void*
     {
         OSAL_SEM_OBJECT hSem = OSAL_INVALID_OBJECT_HDL;
         return OSAL_eSemCreate(&hSem, "stale", 0, 1, OSAL_SEM_OPTION_BINARY) == OSAL_SUCCESS ? hSem
                                                                                              : nullptr;
     },
     [](void* hSem) { EXPECT_EQ(OSAL_eSemDelete(hSem), OSAL_SUCCESS); },
     [](void* hSem)
     {
         OSAL_SEM_INFO_STRUCT sInfo = {};
         return OSAL_eSemGetInfo(hSem, &sInfo) == OSAL_SUCCESS;
     }},
    {"STRING", []() -> void* { return STRING_hCreate("same size", 0); },
     [](void* hString) { STRING_vDestroy(hString); },
     [](void* hString) { return STRING_tSize(hString) != 0; }},
    {"library object", []() -> void* { return KRAO_hCreate("stale", 48, KRA_INVALID_OBJECT, 0); },
     [](void* hObject) { KRAO_vDestroy(hObject); },
     [](void* hObject) { return KRAO_bValid(hObject) == TRUE; }},
};

} // namespace

TEST_F(ObjectTest, DeletedHandleNeverReachesTheNextObjectOfItsSize)
{
    // The allocator hands a freed block of a size class to the next request of that class; the
    // old handle must stay refused instead of naming the newcomer.
    constexpr int iRounds = 16;
    for (const FAMILY_CASE& sFamily : gasFamilies)
    {
        SCOPED_TRACE(sFamily.pacName);
        for (int iRound = 0; iRound < iRounds; iRound++)
        {
            void* hOld = sFamily.fMake();
            ASSERT_NE(hOld, nullptr);
            sFamily.fDestroy(hOld);
            void* hNew = sFamily.fMake();
            ASSERT_NE(hNew, nullptr);
            EXPECT_NE(hNew, hOld) << "round " << iRound;
            EXPECT_FALSE(sFamily.fReaches(hOld)) << "round " << iRound;
            EXPECT_TRUE(sFamily.fReaches(hNew));
            sFamily.fDestroy(hNew);
        }
    }
    // A semaphore given through a stale handle would give its successor.
    OSAL_SEM_OBJECT hOld = OSAL_INVALID_OBJECT_HDL;
    ASSERT_EQ(OSAL_eSemCreate(&hOld, "old", 0, 1, OSAL_SEM_OPTION_BINARY), OSAL_SUCCESS);
    ASSERT_EQ(OSAL_eSemDelete(hOld), OSAL_SUCCESS);
    OSAL_SEM_OBJECT hNew = OSAL_INVALID_OBJECT_HDL;
    ASSERT_EQ(OSAL_eSemCreate(&hNew, "new", 0, 1, OSAL_SEM_OPTION_BINARY), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_eSemGive(hOld), OSAL_ERROR_INVALID_HANDLE);
    EXPECT_EQ(OSAL_eSemTake(hNew, OSAL_OBJ_TIMEOUT_NONE), OSAL_SEM_NOT_AVAILABLE);
    EXPECT_EQ(OSAL_eSemDelete(hNew), OSAL_SUCCESS);
}

// ---------------------------------------------------------------------------------------------
// Many tasks on their own objects
// ---------------------------------------------------------------------------------------------

TEST_F(ObjectTest, ManyTasksMakingLockingCheckingAndDestroyingTheirOwnObjectsLeaveNothing)
{
    OSAL_MEMORY_STATISTICS_STRUCT sObjectsBefore = {};
    OSAL_MEMORY_STATISTICS_STRUCT sNamedBefore = {};
    ASSERT_TRUE(OSAL_bCoreStatisticsGet(&sObjectsBefore, &sNamedBefore));

    constexpr int iTasks = 8;
    constexpr int iRounds = 500;
    // Each task publishes its newest root; the others check it while it may be being destroyed
    // (under ASan a check that read a freed header would be reported).
    std::atomic<KRA_OBJECT> ahPublished[iTasks] = {};
    std::atomic<int> iFailures{0};
    std::atomic<int> iReady{0};
    std::atomic<int> iHoldingSem{0}; // tasks whose first round's semaphore exists
    std::vector<std::thread> atThreads;
    for (int iTask = 0; iTask < iTasks; ++iTask)
    {
        atThreads.emplace_back(
            [&, iTask]
            {
                auto vFail = [&] { iFailures.fetch_add(1); };
                iReady.fetch_add(1);
                while (iReady.load() < iTasks)
                {
                    std::this_thread::yield(); // all tasks start together
                }
                for (int iRound = 0; iRound < iRounds; ++iRound)
                {
                    KRA_OBJECT hRoot = KRAO_hCreate("Own", 32, KRA_INVALID_OBJECT, KRAO_OWN_LOCK);
                    if (hRoot == KRA_INVALID_OBJECT || !KRAO_bCallerOwnsLock(hRoot))
                    {
                        vFail();
                        continue;
                    }
                    KRAO_vUnlock(hRoot);
                    ahPublished[iTask].store(hRoot);
                    KRA_OBJECT hChild = KRAO_hCreate("OwnChild", 16, hRoot, 0);
                    STRING_OBJECT hText = STRING_hCreateChild(hRoot, "text", 4, 0);
                    OSAL_SEM_OBJECT hSem = OSAL_INVALID_OBJECT_HDL;
                    if (hChild == KRA_INVALID_OBJECT || hText == STRING_INVALID_OBJECT ||
                        OSAL_eSemCreate(&hSem, "own", 1, 1, OSAL_SEM_OPTION_BINARY) != OSAL_SUCCESS)
                    {
                        vFail();
                    }
                    if (iRound == 0)
                    {
                        // The first round's objects of all tasks live at once, so the peak
                        // below is certain also when the tasks would otherwise run one by one.
                        iHoldingSem.fetch_add(1);
                        if (!kernel_test::bWaitFor([&] { return iHoldingSem.load() == iTasks; }))
                        {
                            vFail();
                        }
                    }
                    // Recursion through a member, a try that succeeds, and a semaphore round.
                    uint32_t un32Self = 0;
                    if (!KRAO_bLock(hChild, KRAO_LOCK_WAIT_FOREVER) || !KRAO_bLock(hRoot, KRAO_LOCK_TRY) ||
                        !OSAL_bTaskGetId(&un32Self) || !KRAO_bOwnedByTask(hChild, un32Self))
                    {
                        vFail();
                    }
                    KRAO_vUnlock(hRoot);
                    KRAO_vUnlock(hChild);
                    if (KRAO_bCallerOwnsLock(hRoot) ||
                        OSAL_eSemTake(hSem, OSAL_OBJ_TIMEOUT_NONE) != OSAL_SUCCESS ||
                        OSAL_eSemGive(hSem) != OSAL_SUCCESS)
                    {
                        vFail();
                    }
                    // A neighbour's root: live or destroyed, the check answers without harm, and
                    // a lock taken through it is given back.
                    KRA_OBJECT hOther = ahPublished[(iTask + 1) % iTasks].load();
                    if (KRAO_bValid(hOther) && KRAO_bLock(hOther, KRAO_LOCK_TRY))
                    {
                        KRAO_vUnlock(hOther);
                    }
                    (void)OSAL_eSemDelete(hSem);
                    STRING_vDestroyInternal(hText);
                    KRAO_vDestroy(hChild);
                    ahPublished[iTask].store(KRA_INVALID_OBJECT);
                    KRAO_vDestroy(hRoot);
                    // The freed handles are not checked here: the quarantine is bounded, so while
                    // seven other tasks free blocks of the same sizes, a new object of theirs may
                    // already stand at one of these addresses. The refusal of a handle whose
                    // address no one has taken again is pinned by the single-task test above.
                }
            });
    }
    for (std::thread& tThread : atThreads)
    {
        tThread.join();
    }
    EXPECT_EQ(iFailures.load(), 0);

    OSAL_MEMORY_STATISTICS_STRUCT sObjectsAfter = {};
    OSAL_MEMORY_STATISTICS_STRUCT sNamedAfter = {};
    ASSERT_TRUE(OSAL_bCoreStatisticsGet(&sObjectsAfter, &sNamedAfter));
    EXPECT_EQ(sObjectsAfter.un32CurrentBlocks, sObjectsBefore.un32CurrentBlocks);
    EXPECT_EQ(sObjectsAfter.un32CurrentBytes, sObjectsBefore.un32CurrentBytes);
    EXPECT_EQ(sNamedAfter.un32CurrentBlocks, sNamedBefore.un32CurrentBlocks);
    EXPECT_EQ(sNamedAfter.un32CurrentBytes, sNamedBefore.un32CurrentBytes);
    EXPECT_GE(sNamedAfter.un32HighestBlocks, sNamedBefore.un32CurrentBlocks + iTasks);
}
