// Library tasks: the install handshake (the installer returns after event 1, the lock passes to
// the task), failures before the first event that must not hang the installer, the monitor's
// notices, synchronous posts to a task, and release through an event that tears down the owner's
// children, the handler, the task and the owner.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

#include "core/kra_task.h"
#include "osal/test_task_support.h"

namespace
{

// Event numbers of these tests, outside the framework's.
constexpr uint32_t TEST_EVENT_WORK = 100;
constexpr uint32_t TEST_EVENT_RELEASE = 101;
constexpr int TEST_MAX_SEEN = 32;
constexpr int TEST_CHILDREN = 3;

// What the task's callback saw and made (fixed storage: the task thread may outlive the test).
std::atomic<int> giSeen{0};
uint32_t gaun32Types[TEST_MAX_SEEN];
std::atomic<bool> gbOnOwnTaskWithOwner{true};
// With it set, event 1 returns only once the installer (a watched thread) is blocked waiting for it.
std::atomic<kernel_test::BlockedWaits*> gpsSlowStart{nullptr};
std::atomic<bool> gbInstallerWaited{false}; // event 1 saw the installer blocked
KRA_TASK_OBJECT ghTask = KRA_INVALID_OBJECT;
KRA_OBJECT gahChildren[TEST_CHILDREN];
std::atomic<bool> gbChildrenMade{false};

// The owner: a body with the handler variable the task fills in.
struct OWNER_STRUCT
{
    KRAE_OBJECT hHandler; // set by the task
    uint32_t un32Task;    // thread id the callback ran on
};

void vTaskCallback(KRA_OBJECT hOwner, KRAE_EVENT_STRUCT* psEvent)
{
    const uint32_t un32Type = KRAE_eGetEvent(psEvent, nullptr);
    const int iIndex = giSeen.load();
    if (iIndex < TEST_MAX_SEEN)
    {
        gaun32Types[iIndex] = un32Type;
    }
    auto* psOwner = static_cast<OWNER_STRUCT*>(hOwner);
    uint32_t un32Me = 0;
    OSAL_bTaskGetId(&un32Me);
    if (un32Type == KRAE_EVENT_TYPE_INITIALIZE)
    {
        psOwner->un32Task = un32Me;
        // Event 1 runs with the owner's lock held by the new task, handed over by the installer.
        if (!KRAO_bCallerOwnsLock(hOwner) && !KRAO_bLock(hOwner, KRAO_LOCK_TRY))
        {
            gbOnOwnTaskWithOwner.store(false);
        }
        else
        {
            KRAO_vUnlock(hOwner);
        }
        for (int iChild = 0; iChild < TEST_CHILDREN; ++iChild)
        {
            gahChildren[iChild] = KRAO_hCreate("Child", 16, hOwner, 0);
        }
        gbChildrenMade.store(true);
        if (kernel_test::BlockedWaits* psWaits = gpsSlowStart.load(); psWaits != nullptr)
        {
            gbInstallerWaited.store(psWaits->bBlocked());
        }
    }
    else if (psOwner->un32Task != un32Me)
    {
        gbOnOwnTaskWithOwner.store(false);
    }
    if (un32Type == TEST_EVENT_RELEASE)
    {
        // The module's own teardown: its children go first, then it asks its task to end.
        KRAO_bLock(hOwner, KRAO_LOCK_WAIT_FOREVER);
        for (KRA_OBJECT& hChild : gahChildren)
        {
            KRAO_vDestroy(hChild);
        }
        KRAO_vUnlock(hOwner);
        KRAT_vUninstall(ghTask);
    }
    giSeen.fetch_add(1);
}

// The descriptor of most tests.
constexpr KRA_TASK_DESCRIPTOR_STRUCT kDescriptor = {"TestTask", 8192, 2, 1, 30, 8, 0};

class TaskTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        // What an earlier test's task saw must not count for this one.
        giSeen.store(0);
        gbOnOwnTaskWithOwner.store(true);
        gpsSlowStart.store(nullptr);
        gbInstallerWaited.store(false);
        ghTask = KRA_INVALID_OBJECT;
        for (KRA_OBJECT& hChild : gahChildren)
        {
            hChild = KRA_INVALID_OBJECT;
        }
        gbChildrenMade.store(false);
        hOwner = KRAO_hCreate("TaskOwner", sizeof(OWNER_STRUCT), KRA_INVALID_OBJECT, KRAO_OWN_LOCK);
        ASSERT_NE(hOwner, KRA_INVALID_OBJECT);
        psOwner = static_cast<OWNER_STRUCT*>(hOwner);
    }

    // Destroys the owner's children made by event 1 and the owner, when they are still ours.
    void vReleaseOwner()
    {
        for (KRA_OBJECT& hChild : gahChildren)
        {
            KRAO_vDestroy(hChild);
        }
        KRAO_vDestroy(hOwner);
    }

    KRA_OBJECT hOwner = KRA_INVALID_OBJECT;
    OWNER_STRUCT* psOwner = nullptr;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Derived periods
// ---------------------------------------------------------------------------------------------

TEST(TaskPeriods, MonitorPeriodAndReportIntervalFollowTheReportPeriod)
{
    struct
    {
        uint16_t un16Period;   // descriptor's report period
        uint16_t un16Monitor;  // registered with the monitor
        uint16_t un16Interval; // between the loop's reports
    } const asCases[] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 2},    {3, 3, 1},
                         {4, 4, 1}, {5, 5, 2}, {30, 30, 14}, {60, 60, 29}};
    for (const auto& sCase : asCases)
    {
        EXPECT_EQ(KRAT_un16MonitorPeriod(sCase.un16Period), sCase.un16Monitor) << sCase.un16Period;
        EXPECT_EQ(KRAT_un16ReportInterval(sCase.un16Period), sCase.un16Interval) << sCase.un16Period;
    }
}

// ---------------------------------------------------------------------------------------------
// Install, notices, posts, uninstall
// ---------------------------------------------------------------------------------------------

TEST_F(TaskTest, InstallReturnsAfterEventOneAndUninstallEndsTaskAndOwner)
{
    // The installer must wait for event 1: the callback holds on until it sees it blocked.
    {
        kernel_test::BlockedWaits sWaits;
        kernel_test::BlockedWaits::vWatchThisThread();
        gpsSlowStart.store(&sWaits);
        ghTask = KRAT_hInstall(hOwner, &kDescriptor, vTaskCallback, &psOwner->hHandler);
        gpsSlowStart.store(nullptr);
    }
    ASSERT_NE(ghTask, KRA_INVALID_OBJECT);
    EXPECT_TRUE(gbInstallerWaited.load());
    EXPECT_EQ(giSeen.load(), 1);
    EXPECT_EQ(gaun32Types[0], static_cast<uint32_t>(KRAE_EVENT_TYPE_INITIALIZE));
    EXPECT_NE(psOwner->hHandler, KRA_INVALID_OBJECT);
    EXPECT_TRUE(gbOnOwnTaskWithOwner.load());
    EXPECT_EQ(KRAO_hParent(ghTask), hOwner);

    // The installer's lock level went to the task, which released it: the owner is free.
    EXPECT_FALSE(KRAO_bCallerOwnsLock(hOwner));
    ASSERT_TRUE(KRAO_bLock(hOwner, KRAO_LOCK_TRY));
    KRAO_vUnlock(hOwner);

    // The task registered with the monitor at its monitor period.
    OSAL_TASK_INFO_STRUCT sInfo{};
    ASSERT_EQ(OSAL_eTaskGetInfo(static_cast<KRA_TASK_STRUCT*>(ghTask)->hOsalTask, &sInfo), OSAL_SUCCESS);
    EXPECT_EQ(sInfo.un16ReportInterval, 30);

    // The monitor's sleep and wake-up notices reach the task but not its callback.
    EXPECT_TRUE(OSAL_bTasksNotifySleep());
    EXPECT_TRUE(OSAL_bTasksNotifyWakeup());
    // A synchronous post from another task returns after the callback has run.
    ASSERT_TRUE(KRAE_bPostSimpleEvent(psOwner->hHandler, TEST_EVENT_WORK, KRAE_ALLOC_FLAG_SYNC));
    EXPECT_EQ(giSeen.load(), 2);
    EXPECT_EQ(gaun32Types[1], TEST_EVENT_WORK);
    EXPECT_TRUE(gbOnOwnTaskWithOwner.load());

    // Uninstall: event 2 ends the loop; the task destroys its handler, itself and the owner.
    for (KRA_OBJECT& hChild : gahChildren)
    {
        KRAO_vDestroy(hChild); // a module tears down its own children first
    }
    KRAE_OBJECT hHandler = psOwner->hHandler;
    KRAT_vUninstall(ghTask);
    EXPECT_TRUE(kernel_test::bWaitFor([&] { return !KRAO_bValid(hOwner); }));
    EXPECT_FALSE(KRAO_bValid(ghTask));
    EXPECT_FALSE(KRAO_bValid(hHandler));
    EXPECT_EQ(giSeen.load(), 2); // event 2 is not a callback
    KRAT_vUninstall(ghTask);     // a stale task is ignored
    KRAT_vUninstall(KRA_INVALID_OBJECT);
}

TEST_F(TaskTest, ReleaseThroughAnEventTearsDownChildrenHandlerTaskAndOwner)
{
    ghTask = KRAT_hInstall(hOwner, &kDescriptor, vTaskCallback, &psOwner->hHandler);
    ASSERT_NE(ghTask, KRA_INVALID_OBJECT);
    ASSERT_TRUE(gbChildrenMade.load());
    KRA_OBJECT ahChildren[TEST_CHILDREN];
    for (int iChild = 0; iChild < TEST_CHILDREN; ++iChild)
    {
        ahChildren[iChild] = gahChildren[iChild];
        ASSERT_TRUE(KRAO_bValid(ahChildren[iChild]));
    }
    const KRAE_OBJECT hHandler = psOwner->hHandler;
    ASSERT_TRUE(KRAE_bPostSimpleEvent(hHandler, TEST_EVENT_RELEASE, 0));

    EXPECT_TRUE(kernel_test::bWaitFor([&] { return !KRAO_bValid(hOwner); }));
    for (KRA_OBJECT hChild : ahChildren)
    {
        EXPECT_FALSE(KRAO_bValid(hChild));
    }
    EXPECT_FALSE(KRAO_bValid(hHandler));
    EXPECT_FALSE(KRAO_bValid(ghTask));
    EXPECT_EQ(giSeen.load(), 2);
    EXPECT_TRUE(gbOnOwnTaskWithOwner.load());
    // Posting to the gone handler fails cleanly.
    EXPECT_FALSE(KRAE_bPostSimpleEvent(hHandler, TEST_EVENT_WORK, 0));
}

// Event 1 of an owner that gives up at once: it asks its own task to stop.
void vStopAtOnce(KRA_OBJECT hOwner, KRAE_EVENT_STRUCT* psEvent)
{
    if (KRAE_eGetEvent(psEvent, nullptr) == KRAE_EVENT_TYPE_INITIALIZE)
    {
        KRAE_bPostSimpleEvent(static_cast<OWNER_STRUCT*>(hOwner)->hHandler, KRAE_EVENT_TYPE_STOP, 0);
    }
}

TEST_F(TaskTest, AnOwnerWhoseFirstEventStopsItsTaskIsInstalledAndEndsOnItsTask)
{
    // The task may end and free the owner before the installer has looked: every round must
    // still be a success, the owner must end on its task, and the installer must not read what
    // the task freed.
    constexpr int kiRounds = 50;
    KRAO_vDestroy(hOwner);
    for (int iRound = 0; iRound < kiRounds; ++iRound)
    {
        KRA_OBJECT hStopping =
            KRAO_hCreate("StoppingOwner", sizeof(OWNER_STRUCT), KRA_INVALID_OBJECT, KRAO_OWN_LOCK);
        ASSERT_NE(hStopping, KRA_INVALID_OBJECT);
        auto* psStopping = static_cast<OWNER_STRUCT*>(hStopping);
        EXPECT_NE(KRAT_hInstall(hStopping, &kDescriptor, vStopAtOnce, &psStopping->hHandler), nullptr)
            << "round " << iRound;
        EXPECT_TRUE(kernel_test::bWaitFor([&] { return !KRAO_bValid(hStopping); })) << "round " << iRound;
    }
}

// ---------------------------------------------------------------------------------------------
// Failures
// ---------------------------------------------------------------------------------------------

TEST_F(TaskTest, FailedInstallsLeaveTheCallerHoldingALiveOwner)
{
    struct
    {
        const char* pacWhat;                    // the failure
        KRA_TASK_DESCRIPTOR_STRUCT sDescriptor; // what is asked
        KRAE_EVENT_CALLBACK tnCallback;         // the callback
    } const asCases[] = {
        {"null callback", kDescriptor, nullptr},
        {"null name", {nullptr, 8192, 2, 1, 30, 8, 0}, vTaskCallback},
        {"OSAL task refused (priority)", {"BadPriority", 8192, 7, 1, 30, 8, 0}, vTaskCallback},
        {"OSAL task refused (options)", {"BadOptions", 8192, 2, 5, 30, 8, 0}, vTaskCallback},
        // These fail on the new task, before its first event: the installer must not hang.
        {"handler flags refused", {"BadFlags", 8192, 2, 1, 30, 8, 2}, vTaskCallback},
        {"queue of depth 0", {"NoDepth", 8192, 2, 1, 30, 0, 0}, vTaskCallback},
        {"monitor refuses the period", {"LongPeriod", 8192, 2, 1, 200, 8, 0}, vTaskCallback},
    };
    for (const auto& sCase : asCases)
    {
        psOwner->hHandler = reinterpret_cast<KRAE_OBJECT>(uintptr_t{1}); // must be cleared
        const auto tStart = std::chrono::steady_clock::now();
        EXPECT_EQ(KRAT_hInstall(hOwner, &sCase.sDescriptor, sCase.tnCallback, &psOwner->hHandler), nullptr)
            << sCase.pacWhat;
        EXPECT_LT(kernel_test::n64MsSince(tStart), 5000) << sCase.pacWhat;
        EXPECT_TRUE(KRAO_bValid(hOwner)) << sCase.pacWhat;
        EXPECT_TRUE(KRAO_bCallerOwnsLock(hOwner)) << sCase.pacWhat;
        EXPECT_EQ(KRAO_un32ChildCount(hOwner), 0u) << sCase.pacWhat;
        if (sCase.tnCallback != nullptr && sCase.sDescriptor.pacName != nullptr)
        {
            EXPECT_EQ(psOwner->hHandler, KRA_INVALID_OBJECT) << sCase.pacWhat;
        }
        // Another task still cannot take the owner: the caller holds it at one level.
        bool bOtherGotIt = true;
        std::thread([&] { bOtherGotIt = KRAO_bLock(hOwner, KRAO_LOCK_TRY); }).join();
        EXPECT_FALSE(bOtherGotIt) << sCase.pacWhat;
    }
    EXPECT_EQ(giSeen.load(), 0);

    KRAE_OBJECT hOut = KRA_INVALID_OBJECT;
    uint64_t aun64Foreign[4] = {};
    EXPECT_EQ(KRAT_hInstall(&aun64Foreign[2], &kDescriptor, vTaskCallback, &hOut), nullptr);
    EXPECT_EQ(KRAT_hInstall(hOwner, nullptr, vTaskCallback, &hOut), nullptr);
    EXPECT_EQ(KRAT_hInstall(hOwner, &kDescriptor, vTaskCallback, nullptr), nullptr);

    // After all that, a proper install still works.
    ghTask = KRAT_hInstall(hOwner, &kDescriptor, vTaskCallback, &psOwner->hHandler);
    ASSERT_NE(ghTask, KRA_INVALID_OBJECT);
    for (KRA_OBJECT& hChild : gahChildren)
    {
        KRAO_vDestroy(hChild);
    }
    KRAT_vUninstall(ghTask);
    EXPECT_TRUE(kernel_test::bWaitFor([&] { return !KRAO_bValid(hOwner); }));
}

TEST_F(TaskTest, InstallerHoldingTheOwnerTwiceGetsNullInsteadOfHanging)
{
    ASSERT_TRUE(KRAO_bLock(hOwner, KRAO_LOCK_TRY)); // depth 1: the hand-over leaves it held
    EXPECT_EQ(KRAT_hInstall(hOwner, &kDescriptor, vTaskCallback, &psOwner->hHandler), nullptr);
    EXPECT_EQ(psOwner->hHandler, KRA_INVALID_OBJECT);
    EXPECT_EQ(giSeen.load(), 0);
    EXPECT_TRUE(KRAO_bCallerOwnsLock(hOwner));
    KRAO_vUnlock(hOwner);
    EXPECT_TRUE(KRAO_bCallerOwnsLock(hOwner)); // back at the creation level
    KRAO_vUnlock(hOwner);
    bool bOtherGotIt = false;
    std::thread(
        [&]
        {
            bOtherGotIt = KRAO_bLock(hOwner, KRAO_LOCK_TRY);
            KRAO_vUnlock(hOwner);
        })
        .join();
    EXPECT_TRUE(bOtherGotIt);
    vReleaseOwner();
}
