// Tasks on a started OSAL: argument checks, the one-holder rule for the lowest and highest
// priority (also under concurrent creators), tasks whose entry returns at once, delete and its
// shutdown handler, registration rules, delays, suspend and resume, the port's stack and priority
// figures, thread names, and port failures through the fault seam.
#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <pthread.h>

#include "osal/os/posix/port/os_general.h"
#include "osal/os/posix/port/os_syscalls.h"
#include "osal/os/posix/port/os_task_.h"
#include "osal/osal.h"
#include "osal/osal_core.h"
#include "test_task_support.h"

namespace
{

using kernel_test::bWaitFor;
using kernel_test::n64MsSince;

// Makes sure the OSAL runs before each case. Nothing is torn down here, so a case has to end the
// tasks it creates: the task list is shared, and one case waits until only the OSAL's own two
// tasks are left in it.
class TaskTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(kernel_test::bOsalStart()); }
};

// ---------------------------------------------------------------------------------------------
// Entries used by the cases
// ---------------------------------------------------------------------------------------------

int32_t n32ReturnAtOnce(void*)
{
    return 7;
}

// Ends a task of n32RunUntil or n32RegisterThenRun.
void vRaise(std::atomic<bool>* pbStop)
{
    // The value has to change before the notification, because a woken waiter looks at it again
    // and would go back to sleep on false.
    pbStop->store(true);
    pbStop->notify_all();
}

// Waits, blocked, until its flag is raised.
int32_t n32RunUntil(void* pvStop)
{
    // Returns at once if the flag is already up, so a raise that comes before the task gets here
    // is not lost. The flag must outlive the task, which is why cases wait for bTaskGone before it
    // leaves scope.
    static_cast<std::atomic<bool>*>(pvStop)->wait(false);
    return 0;
}

// Counts its rounds until its flag is set: a sign of life that a test can wait for.
struct LAPS
{
    std::atomic<bool> bStop{false};
    std::atomic<uint32_t> un32Laps{0};
};

// The 1 ms delay in each round keeps the loop from occupying a processor and bounds how long a
// stop request goes unnoticed.
int32_t n32Lap(void* pvArg)
{
    auto* psLaps = static_cast<LAPS*>(pvArg);
    while (!psLaps->bStop.load())
    {
        psLaps->un32Laps.fetch_add(1);
        (void)OSAL_eTaskDelay(1);
    }
    return 0;
}

// Creates a task that blocks in n32RunUntil. The caller owns the flag and ends the task with
// vRaise followed by bTaskGone.
OSAL_TASK_OBJECT hStart(std::atomic<bool>* pbStop,
                        OSAL_TASK_PRIORITY_ENUM ePriority = OSAL_TASK_PRIORITY_MEDIUM)
{
    OSAL_TASK_OBJECT hTask = OSAL_INVALID_OBJECT_HDL;
    EXPECT_EQ(OSAL_eTaskCreate(&hTask, "runner", n32RunUntil, pbStop, 4096, ePriority, 0), OSAL_SUCCESS);
    return hTask;
}

// A task ends some time after its flag is raised, so this polls until its handle no longer passes
// the object check. It returns false if that does not happen within the time bWaitFor allows.
bool bTaskGone(OSAL_TASK_OBJECT hTask)
{
    return bWaitFor([hTask] { return OSAL_hObjectCheck(hTask, OSAL_OBJECT_TYPE_TASK) == nullptr; });
}

// The task now holding a priority (found through the task object list), or null.
struct HOLDER
{
    OSAL_TASK_PRIORITY_ENUM ePriority;
    OSAL_TASK_OBJECT hFound;
};

// List callback: each item is tried as a task handle. FALSE stops the walk at the first match and
// TRUE goes on to the next item.
BOOLEAN bFindHolder(void* pvTask, void* pvArg)
{
    auto* psHolder = static_cast<HOLDER*>(pvArg);
    OSAL_TASK_INFO_STRUCT sInfo = {};
    if (OSAL_eTaskGetInfo(pvTask, &sInfo) == OSAL_SUCCESS && sInfo.ePriority == psHolder->ePriority)
    {
        psHolder->hFound = pvTask;
        return FALSE;
    }
    return TRUE;
}

OSAL_TASK_OBJECT hHolderOf(OSAL_TASK_PRIORITY_ENUM ePriority)
{
    // The handle starts as invalid and is changed only on a match, so the result of the walk can
    // be ignored: finding nothing leaves it as it is.
    HOLDER sHolder = {ePriority, OSAL_INVALID_OBJECT_HDL};
    (void)OSAL_eLinkedListIterate(OSAL_hObjectListGet(OSAL_OBJECT_TYPE_TASK), bFindHolder, &sHolder);
    return sHolder.hFound;
}

// ---------------------------------------------------------------------------------------------
// Create
// ---------------------------------------------------------------------------------------------

TEST_F(TaskTest, CreateRefusesBadArgumentsAndLeavesNoObject)
{
    // The block count before the refused calls, compared at the end to show that none of them
    // keeps memory.
    OSAL_MEMORY_STATISTICS_STRUCT sBefore = {};
    OSAL_MEMORY_STATISTICS_STRUCT sNamed = {};
    ASSERT_TRUE(OSAL_bCoreStatisticsGet(&sBefore, &sNamed));
    struct CASE
    {
        bool bNullOut;
        OSAL_TASK_HANDLER tnEntry;
        uint32_t un32Stack;
        uint32_t un32Priority;
        uint32_t un32Options;
        OSAL_RETURN_CODE_ENUM eExpected;
    };
    // Each row spoils one argument and leaves the others acceptable, so the expected code can come
    // only from that argument. Priority 5 is the first value past the valid range of 0 to 4.
    const CASE asCases[] = {
        {true, n32ReturnAtOnce, 1024, 2, 0, OSAL_ERROR_INVALID_POINTER},
        {false, nullptr, 1024, 2, 0, OSAL_ERROR_INVALID_POINTER},
        {false, n32ReturnAtOnce, 1024, 2, 2, OSAL_ERROR_UNSUPPORTED_OPTION},
        {false, n32ReturnAtOnce, 0, 2, 0, OSAL_ERROR_INVALID_INPUT},
        {false, n32ReturnAtOnce, 1024, 5, 0, OSAL_ERROR_INVALID_PRIORITY},
        {false, n32ReturnAtOnce, 1024, 0xFFFF, 0, OSAL_ERROR_INVALID_PRIORITY},
    };
    for (const CASE& sCase : asCases)
    {
        // Starts as a non-null value, so that finding the invalid handle afterwards proves the
        // failed call wrote it.
        OSAL_TASK_OBJECT hTask = reinterpret_cast<OSAL_TASK_OBJECT>(0x1);
        EXPECT_EQ(OSAL_eTaskCreate(sCase.bNullOut ? nullptr : &hTask, "bad", sCase.tnEntry, nullptr,
                                   sCase.un32Stack, static_cast<OSAL_TASK_PRIORITY_ENUM>(sCase.un32Priority),
                                   sCase.un32Options),
                  sCase.eExpected);
        if (!sCase.bNullOut)
        {
            EXPECT_EQ(hTask, OSAL_INVALID_OBJECT_HDL);
        }
    }
    OSAL_MEMORY_STATISTICS_STRUCT sAfter = {};
    ASSERT_TRUE(OSAL_bCoreStatisticsGet(&sAfter, &sNamed));
    EXPECT_EQ(sAfter.un32CurrentBlocks, sBefore.un32CurrentBlocks);
}

TEST_F(TaskTest, LowestAndHighestHaveOneHolderEachWhileMediumIsShared)
{
    // The OSAL's own tasks hold both ends: the monitor the lowest, the timer task the highest.
    for (OSAL_TASK_PRIORITY_ENUM ePriority : {OSAL_TASK_PRIORITY_LOWEST, OSAL_TASK_PRIORITY_HIGHEST})
    {
        ASSERT_NE(hHolderOf(ePriority), nullptr);
        OSAL_TASK_OBJECT hTask = OSAL_INVALID_OBJECT_HDL;
        EXPECT_EQ(OSAL_eTaskCreate(&hTask, "second", n32ReturnAtOnce, nullptr, 1024, ePriority, 0),
                  OSAL_ERROR_INVALID_PRIORITY);
        EXPECT_EQ(hTask, OSAL_INVALID_OBJECT_HDL);
    }
    std::atomic<bool> bStop{false};
    std::vector<OSAL_TASK_OBJECT> ahShared;
    for (int i = 0; i < 4; i++)
    {
        // Four tasks at the same middle priority, which must all be accepted: the limit of one
        // holder applies only to the two ends.
        ahShared.push_back(hStart(&bStop, OSAL_TASK_PRIORITY_MEDIUM));
        ASSERT_NE(ahShared.back(), nullptr);
    }
    // A change to a held end is refused, for the holder itself too.
    EXPECT_EQ(OSAL_eTaskChangePriority(ahShared[0], OSAL_TASK_PRIORITY_HIGHEST), OSAL_ERROR_INVALID_PRIORITY);
    EXPECT_EQ(OSAL_eTaskChangePriority(hHolderOf(OSAL_TASK_PRIORITY_LOWEST), OSAL_TASK_PRIORITY_LOWEST),
              OSAL_ERROR_INVALID_PRIORITY);
    EXPECT_EQ(OSAL_eTaskChangePriority(ahShared[0], static_cast<OSAL_TASK_PRIORITY_ENUM>(5)),
              OSAL_ERROR_INVALID_PRIORITY);
    // A level between the ends can be taken freely, and the task's record has to follow the
    // change.
    ASSERT_EQ(OSAL_eTaskChangePriority(ahShared[0], OSAL_TASK_PRIORITY_HIGH), OSAL_SUCCESS);
    OSAL_TASK_INFO_STRUCT sInfo = {};
    ASSERT_EQ(OSAL_eTaskGetInfo(ahShared[0], &sInfo), OSAL_SUCCESS);
    EXPECT_EQ(sInfo.ePriority, OSAL_TASK_PRIORITY_HIGH);
    // All four tasks wait on this one flag, and vRaise wakes every waiter.
    vRaise(&bStop);
    for (OSAL_TASK_OBJECT hTask : ahShared)
    {
        EXPECT_TRUE(bTaskGone(hTask));
    }
}

TEST_F(TaskTest, ConcurrentCreatorsNeverMakeTwoHoldersOfTheLowestPriority)
{
    // Free the lowest priority by moving the monitor up, then race eight creators for it.
    const OSAL_TASK_OBJECT hMonitor = hHolderOf(OSAL_TASK_PRIORITY_LOWEST);
    ASSERT_NE(hMonitor, nullptr);
    ASSERT_EQ(OSAL_eTaskChangePriority(hMonitor, OSAL_TASK_PRIORITY_LOW), OSAL_SUCCESS);
    for (int iRound = 0; iRound < 10; iRound++)
    {
        std::atomic<bool> bStop{false};
        // Holds the creators in a spin until all eight threads exist. Without it, the first could
        // finish its call before the last was started, and there would be no race.
        std::atomic<bool> bGo{false};
        // Both vectors have their full size before any thread starts. Each creator writes only its
        // own element, so no lock is needed and no reallocation can move an element in use.
        std::vector<OSAL_TASK_OBJECT> ahTasks(8, OSAL_INVALID_OBJECT_HDL);
        std::vector<OSAL_RETURN_CODE_ENUM> aeResults(8, OSAL_ERROR);
        std::vector<std::thread> atCreators;
        for (size_t i = 0; i < ahTasks.size(); i++)
        {
            // The index is captured by value, because the loop variable moves on while the thread
            // is running.
            atCreators.emplace_back(
                [&, i]
                {
                    while (!bGo.load())
                    {
                    }
                    aeResults[i] = OSAL_eTaskCreate(&ahTasks[i], "race", n32RunUntil, &bStop, 4096,
                                                    OSAL_TASK_PRIORITY_LOWEST, 0);
                });
        }
        bGo.store(true);
        for (std::thread& tCreator : atCreators)
        {
            // Joining makes the results written by the threads visible here, so they can be read
            // without atomics.
            tCreator.join();
        }
        int iWinners = 0;
        for (size_t i = 0; i < ahTasks.size(); i++)
        {
            if (aeResults[i] == OSAL_SUCCESS)
            {
                iWinners++;
            }
            else
            {
                EXPECT_EQ(aeResults[i], OSAL_ERROR_INVALID_PRIORITY);
            }
        }
        // Exactly one: two winners would break the rule, and none would mean that the creators had
        // blocked each other.
        EXPECT_EQ(iWinners, 1) << "round " << iRound;
        vRaise(&bStop);
        for (size_t i = 0; i < ahTasks.size(); i++)
        {
            if (aeResults[i] == OSAL_SUCCESS)
            {
                // The winner must be gone before the round ends. It still holds the lowest
                // priority, which would spoil the next round, and it waits on a flag that lives
                // only in this one.
                EXPECT_TRUE(bTaskGone(ahTasks[i]));
            }
        }
    }
}

TEST_F(TaskTest, TaskWhoseEntryReturnsAtOnceIsRecordedBeforeItEnds)
{
    // Without the start gate the thread would free the object while its creator still writes it.
    for (int i = 0; i < 200; i++)
    {
        OSAL_TASK_OBJECT hTask = OSAL_INVALID_OBJECT_HDL;
        ASSERT_EQ(
            OSAL_eTaskCreate(&hTask, "quick", n32ReturnAtOnce, nullptr, 1024, OSAL_TASK_PRIORITY_MEDIUM, 0),
            OSAL_SUCCESS);
        // The handle must be delivered even if the task has already finished by now; it may be
        // stale, so only its value is looked at.
        ASSERT_NE(hTask, nullptr);
    }
    // All of them end and leave nothing in the task list but the OSAL's own tasks.
    ASSERT_TRUE(bWaitFor(
        []
        {
            // The expected 2 are the monitor and the timer task. Polling is needed because the 200
            // short tasks end in their own time.
            uint32_t un32Items = 0;
            return OSAL_eLinkedListItems(OSAL_hObjectListGet(OSAL_OBJECT_TYPE_TASK), &un32Items) ==
                       OSAL_SUCCESS &&
                   un32Items == 2;
        }));
}

// ---------------------------------------------------------------------------------------------
// Delete and handles
// ---------------------------------------------------------------------------------------------

std::atomic<int> gn32ShutdownCalls{0};
// Shutdown handler given to OSAL_eTaskRegister. Its argument is the stop flag of the task being
// deleted, and raising that flag is what lets the entry return.
void vShutdown(void* pvStop)
{
    gn32ShutdownCalls.fetch_add(1);
    vRaise(static_cast<std::atomic<bool>*>(pvStop));
}

// Passes results from the task to the test. The plain members are written before bRegistered is
// stored and read after it is seen true, so that flag is what makes them readable from another
// thread.
struct REGISTERING
{
    std::atomic<bool> bStop{false};
    std::atomic<bool> bRegistered{false};
    OSAL_RETURN_CODE_ENUM eRegister = OSAL_ERROR;
    OSAL_TASK_OBJECT hSelf = OSAL_INVALID_OBJECT_HDL;
};

int32_t n32RegisterThenRun(void* pvArg)
{
    auto* psState = static_cast<REGISTERING*>(pvArg);
    psState->hSelf = OSAL_hTaskGetHandle();
    // Registered here only for the handler: the interval is 0, and no other callback is given.
    psState->eRegister = OSAL_eTaskRegister(0, nullptr, nullptr, vShutdown, &psState->bStop);
    // Stored last, since the test reads the registration result and the handle as soon as it sees
    // this.
    psState->bRegistered.store(true);
    psState->bStop.wait(false);
    return 0;
}

TEST_F(TaskTest, DeleteCallsTheShutdownHandlerOrLeavesTheTaskRunning)
{
    LAPS sLaps;
    OSAL_TASK_OBJECT hPlain = OSAL_INVALID_OBJECT_HDL;
    ASSERT_EQ(OSAL_eTaskCreate(&hPlain, "laps", n32Lap, &sLaps, 4096, OSAL_TASK_PRIORITY_MEDIUM, 0),
              OSAL_SUCCESS);
    // Success from the delete does not mean that the task has ended: with no handler registered,
    // nothing makes the entry return.
    ASSERT_EQ(OSAL_eTaskDelete(hPlain), OSAL_SUCCESS);
    // No handler: the task keeps running, two more rounds after the delete returned.
    const uint32_t un32AtDelete = sLaps.un32Laps.load();
    // Two rounds and not one, because a round already under way at the delete could account for a
    // single step.
    EXPECT_TRUE(bWaitFor([&] { return sLaps.un32Laps.load() >= un32AtDelete + 2; }))
        << "no handler: the task keeps running";
    EXPECT_NE(OSAL_hObjectCheck(hPlain, OSAL_OBJECT_TYPE_TASK), nullptr);
    sLaps.bStop.store(true);
    EXPECT_TRUE(bTaskGone(hPlain));
    // The handle of an ended task is recognised as stale and refused.
    EXPECT_EQ(OSAL_eTaskDelete(hPlain), OSAL_ERROR_INVALID_HANDLE);

    REGISTERING sState;
    OSAL_TASK_OBJECT hTask = OSAL_INVALID_OBJECT_HDL;
    ASSERT_EQ(
        OSAL_eTaskCreate(&hTask, "handler", n32RegisterThenRun, &sState, 4096, OSAL_TASK_PRIORITY_MEDIUM, 0),
        OSAL_SUCCESS);
    ASSERT_TRUE(bWaitFor([&] { return sState.bRegistered.load(); }));
    EXPECT_EQ(sState.eRegister, OSAL_SUCCESS);
    EXPECT_EQ(sState.hSelf, hTask);
    // The counter is global, so it is reset before the call whose effect is measured.
    gn32ShutdownCalls.store(0);
    ASSERT_EQ(OSAL_eTaskDelete(hTask), OSAL_SUCCESS);
    // Checked without waiting: the handler has run by the time the delete returns. The end of the
    // task follows later and is waited for.
    EXPECT_EQ(gn32ShutdownCalls.load(), 1);
    EXPECT_TRUE(bTaskGone(hTask)) << "the handler made the entry return";
}

TEST_F(TaskTest, HandlesAndIdentifiersBelongToTheCallingThread)
{
    EXPECT_EQ(OSAL_hTaskGetHandle(), nullptr) << "the test thread is no OSAL task";
    EXPECT_EQ(OSAL_hTaskGetHandleByName("runner"), nullptr);
    EXPECT_EQ(OSAL_eTaskList(), OSAL_ERROR_UNSUPPORTED_API);
    EXPECT_FALSE(OSAL_bTaskGetId(nullptr));
    uint32_t un32Main = 0;
    uint32_t un32Other = 0;
    ASSERT_TRUE(OSAL_bTaskGetId(&un32Main));
    // The temporary thread is joined in the same statement, so the identifier is complete before
    // the comparison.
    std::thread([&] { ASSERT_TRUE(OSAL_bTaskGetId(&un32Other)); }).join();
    EXPECT_NE(un32Main, un32Other);
    // The address of an ordinary variable serves as a handle that is not null but belongs to no
    // task. The calls below have to refuse it by their handle check.
    int iNotATask = 0;
    OSAL_TASK_INFO_STRUCT sInfo = {};
    EXPECT_EQ(OSAL_eTaskGetInfo(&iNotATask, &sInfo), OSAL_ERROR_INVALID_HANDLE);
    // Here the handle is good and only the result pointer is missing, which gives a different code
    // from a bad handle.
    EXPECT_EQ(OSAL_eTaskGetInfo(hHolderOf(OSAL_TASK_PRIORITY_HIGHEST), nullptr), OSAL_ERROR_INVALID_POINTER);
    EXPECT_EQ(OSAL_eTaskSuspend(&iNotATask), OSAL_ERROR_INVALID_HANDLE);
    EXPECT_EQ(OSAL_eTaskResume(nullptr), OSAL_ERROR_INVALID_HANDLE);
    EXPECT_EQ(OSAL_eTaskChangePriority(&iNotATask, OSAL_TASK_PRIORITY_LOW), OSAL_ERROR_INVALID_HANDLE);
}

// ---------------------------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------------------------

struct REGISTER_CASE
{
    OSAL_RETURN_CODE_ENUM eOver;       // register(61)
    OSAL_RETURN_CODE_ENUM eReportBare; // report before registering
    OSAL_RETURN_CODE_ENUM eUnregBare;  // unregister before registering
    OSAL_RETURN_CODE_ENUM eSixty;      // register(60)
    OSAL_RETURN_CODE_ENUM eTwice;      // register again
    uint16_t un16Countdown;            // after register(60)
    OSAL_RETURN_CODE_ENUM eReport;     // report(5)
    uint32_t un32ReportValue;          // after report(5)
    OSAL_RETURN_CODE_ENUM eUnregister; // unregister
    uint16_t un16CountdownAfter;       // after unregister
    std::atomic<bool> bDone{false};
};

// Register, report and unregister take no handle and act on the calling task, so the sequence has
// to run inside one. The codes are collected here and checked by the test thread once bDone is
// set.
int32_t n32RegisterRules(void* pvArg)
{
    auto* psCase = static_cast<REGISTER_CASE*>(pvArg);
    const OSAL_TASK_OBJECT hSelf = OSAL_hTaskGetHandle();
    OSAL_TASK_INFO_STRUCT sInfo = {};
    // One more than the accepted maximum of 60. It must leave the task unregistered, as the next
    // two calls depend on that.
    psCase->eOver = OSAL_eTaskRegister(61, nullptr, nullptr, nullptr, nullptr);
    psCase->eReportBare = OSAL_eTaskReport(1);
    psCase->eUnregBare = OSAL_eTaskUnregister();
    psCase->eSixty = OSAL_eTaskRegister(60, nullptr, nullptr, nullptr, nullptr);
    // A second registration without an unregister between is refused and must leave the first one
    // in force, which the report further down relies on.
    psCase->eTwice = OSAL_eTaskRegister(60, nullptr, nullptr, nullptr, nullptr);
    (void)OSAL_eTaskGetInfo(hSelf, &sInfo);
    psCase->un16Countdown = sInfo.un16Countdown;
    psCase->eReport = OSAL_eTaskReport(5);
    (void)OSAL_eTaskGetInfo(hSelf, &sInfo);
    psCase->un32ReportValue = sInfo.un32ReportValue;
    psCase->eUnregister = OSAL_eTaskUnregister();
    (void)OSAL_eTaskGetInfo(hSelf, &sInfo);
    psCase->un16CountdownAfter = sInfo.un16Countdown;
    // The last access to the shared record: everything before it is visible to the test once it
    // reads true.
    psCase->bDone.store(true);
    return 0;
}

TEST_F(TaskTest, RegistrationFollowsItsRules)
{
    // The test thread was not created by the OSAL, so there is no task to register.
    EXPECT_EQ(OSAL_eTaskRegister(10, nullptr, nullptr, nullptr, nullptr), OSAL_ERROR_INVALID_HANDLE)
        << "the caller is no OSAL task";
    EXPECT_EQ(OSAL_eTaskReport(0), OSAL_ERROR_INVALID_HANDLE);
    REGISTER_CASE sCase;
    OSAL_TASK_OBJECT hTask = OSAL_INVALID_OBJECT_HDL;
    ASSERT_EQ(
        OSAL_eTaskCreate(&hTask, "register", n32RegisterRules, &sCase, 4096, OSAL_TASK_PRIORITY_MEDIUM, 0),
        OSAL_SUCCESS);
    ASSERT_TRUE(bWaitFor([&] { return sCase.bDone.load(); }));
    EXPECT_EQ(sCase.eOver, OSAL_ERROR_INVALID_INPUT);
    EXPECT_EQ(sCase.eReportBare, OSAL_ERROR_CANNOT_REMOVE_OBJECT);
    EXPECT_EQ(sCase.eUnregBare, OSAL_ERROR_CANNOT_REMOVE_OBJECT);
    EXPECT_EQ(sCase.eSixty, OSAL_SUCCESS);
    EXPECT_EQ(sCase.eTwice, OSAL_ERROR_CANNOT_ADD_OBJECT);
    // An interval of 60 gives a countdown of 120, twice the interval, when read straight after
    // registering.
    EXPECT_EQ(sCase.un16Countdown, 120);
    EXPECT_EQ(sCase.eReport, OSAL_SUCCESS);
    EXPECT_EQ(sCase.un32ReportValue, 5u);
    EXPECT_EQ(sCase.eUnregister, OSAL_SUCCESS);
    // Unregistering puts back the value that a never registered task has.
    EXPECT_EQ(sCase.un16CountdownAfter, OSAL_TASK_COUNTDOWN_NONE);
    EXPECT_TRUE(bTaskGone(hTask));
}

// ---------------------------------------------------------------------------------------------
// Delay, suspend, resume
// ---------------------------------------------------------------------------------------------

TEST_F(TaskTest, DelayReturnsAtOnceForZeroAndOtherwiseSleepsItsTime)
{
    auto tStart = std::chrono::steady_clock::now();
    EXPECT_EQ(OSAL_eTaskDelay(0), OSAL_SUCCESS);
    EXPECT_LT(n64MsSince(tStart), 5);
    tStart = std::chrono::steady_clock::now();
    EXPECT_EQ(OSAL_eTaskDelay(40), OSAL_SUCCESS);
    // Only the lower limit is checked, since a busy host may wake the thread later than asked but
    // the delay must not be shorter.
    EXPECT_GE(n64MsSince(tStart), 40);
    EXPECT_EQ(OSAL_eTaskYield(), OSAL_SUCCESS);
}

struct COUNTING
{
    std::atomic<bool> bStop{false};
    std::atomic<uint32_t> un32Count{0};
    std::atomic<int64_t> n64DelayMs{0};
};

// Measures each 30 ms delay and counts it. The length is stored before the count goes up, so a
// reader who sees the new count finds a length at least as recent.
int32_t n32Count(void* pvArg)
{
    auto* psState = static_cast<COUNTING*>(pvArg);
    while (!psState->bStop.load())
    {
        const auto tStart = std::chrono::steady_clock::now();
        (void)OSAL_eTaskDelay(30);
        psState->n64DelayMs.store(n64MsSince(tStart));
        psState->un32Count.fetch_add(1);
    }
    return 0;
}

// Counts threads held in the port's suspend handler (its sigsuspend goes through the seam).
namespace suspended
{
std::atomic<uint32_t> un32Inside{0};                    // threads inside the handler's wait
std::atomic<int (*)(const sigset_t*)> pfnReal{nullptr}; // the real call

// Runs in the signal handler: lock-free atomics only.
int iSuspend(const sigset_t* psMask)
{
    // Raised before the wait and lowered after it, so the test can tell that a thread has reached
    // the handler and not merely that a signal was sent.
    un32Inside.fetch_add(1);
    const int iResult = pfnReal.load()(psMask);
    un32Inside.fetch_sub(1);
    return iResult;
}
} // namespace suspended

TEST_F(TaskTest, SuspendStopsATaskUntilResumeAndDelaysKeepTheirLength)
{
    OS_SyscallSwap<&OS_SYSCALLS_STRUCT::sigsuspend> sSwap(&suspended::iSuspend);
    // The replacement calls on through this pointer, so it has to be filled before any task is
    // suspended; it would be null otherwise.
    suspended::pfnReal.store(sSwap.pfnPrevious());
    COUNTING sState;
    OSAL_TASK_OBJECT hTask = OSAL_INVALID_OBJECT_HDL;
    ASSERT_EQ(OSAL_eTaskCreate(&hTask, "counter", n32Count, &sState, 4096, OSAL_TASK_PRIORITY_MEDIUM, 0),
              OSAL_SUCCESS);
    ASSERT_TRUE(bWaitFor([&] { return sState.un32Count.load() >= 2; }));
    ASSERT_EQ(OSAL_eTaskSuspend(hTask), OSAL_SUCCESS);
    // The suspend call may return before the task has reached its handler. The count is read only
    // after that, or a last step could still slip in.
    ASSERT_TRUE(bWaitFor([] { return suspended::un32Inside.load() == 1; })) << "the task should be held";
    const uint32_t un32Frozen = sState.un32Count.load();
    // The stretch itself is under test: longer than several of the task's delays.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // The 150 ms spent above cover five of the task's 30 ms delays, so a task that was still
    // running would have moved the count.
    EXPECT_EQ(sState.un32Count.load(), un32Frozen) << "a suspended task does not run";
    ASSERT_EQ(OSAL_eTaskResume(hTask), OSAL_SUCCESS);
    ASSERT_TRUE(bWaitFor([&] { return sState.un32Count.load() >= un32Frozen + 3; }));
    // Signals interrupt the sleep; the delay still lasts its full length.
    for (int i = 0; i < 5; i++)
    {
        // The gaps of 3 ms are far shorter than the 30 ms delay, so these signals mostly arrive
        // while the task is asleep.
        ASSERT_EQ(OSAL_eTaskSuspend(hTask), OSAL_SUCCESS);
        ASSERT_EQ(OSAL_eTaskResume(hTask), OSAL_SUCCESS);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    const uint32_t un32Now = sState.un32Count.load();
    ASSERT_TRUE(bWaitFor([&] { return sState.un32Count.load() >= un32Now + 2; }));
    EXPECT_GE(sState.n64DelayMs.load(), 30);
    sState.bStop.store(true);
    EXPECT_TRUE(bTaskGone(hTask));
}

// ---------------------------------------------------------------------------------------------
// Port figures
// ---------------------------------------------------------------------------------------------

TEST_F(TaskTest, PortStackAndPriorityFigures)
{
    struct STACK_CASE
    {
        uint32_t un32Requested;
        uint32_t un32Recorded;
        size_t tHost;
    };
    // The request is raised to at least 256, rounded up to a multiple of 4 and increased by 4096:
    // 1 gives 256 + 4096 = 4352, and 1001 gives 1004 + 4096 = 5100. The host size is that figure
    // but no less than 65536, so 0x9000 is lifted and 0x21000 stands. The largest request stays at
    // the limit and does not wrap to a small stack.
    const STACK_CASE asStacks[] = {{1, 4352, 65536},
                                   {100, 4352, 65536},
                                   {255, 4352, 65536},
                                   {256, 4352, 65536},
                                   {1000, 5096, 65536},
                                   {1001, 5100, 65536},
                                   {1536, 5632, 65536},
                                   {0x8000, 0x9000, 65536},
                                   {0x20000, 0x21000, 0x21000},
                                   {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}};
    for (const STACK_CASE& sCase : asStacks)
    {
        EXPECT_EQ(OS_un32TaskStackSize(sCase.un32Requested), sCase.un32Recorded) << sCase.un32Requested;
        EXPECT_EQ(OS_tTaskHostStackSize(sCase.un32Requested), sCase.tHost) << sCase.un32Requested;
    }
    // Priorities 0 to 4 map to 8 plus the priority; 5 and 6 lie outside the range and give -1.
    const int aiPriorities[] = {8, 9, 10, 11, 12, -1, -1};
    for (uint32_t un32Priority = 0; un32Priority < 7; un32Priority++)
    {
        EXPECT_EQ(OS_iTaskRoundRobinPriority(un32Priority), aiPriorities[un32Priority]);
    }
    char acName[OS_TASK_NAME_MAX + 1];
    // Of the 24 characters 15 are kept, and the buffer has one more place for the terminator. A
    // null name gets a default text, which is cut in the same way.
    OS_vTaskThreadName("SimpleTimerServiceThread", acName);
    EXPECT_STREQ(acName, "SimpleTimerServ");
    OS_vTaskThreadName(nullptr, acName);
    EXPECT_STREQ(acName, "Unnamed OSAL Th");
    OS_vTaskThreadName("DSM", acName);
    EXPECT_STREQ(acName, "DSM");
}

struct NAMED
{
    // Larger than the 16 bytes Linux allows for a thread name with its terminator, so any cut seen
    // was made before the name was set.
    char acName[32] = {};
    std::atomic<bool> bDone{false};
};

int32_t n32ReadOwnName(void* pvArg)
{
    auto* psState = static_cast<NAMED*>(pvArg);
    // Asked from inside the thread, so the answer is the name the host holds and not the one in
    // the OSAL's record.
    pthread_getname_np(pthread_self(), psState->acName, sizeof(psState->acName));
    psState->bDone.store(true);
    return 0;
}

TEST_F(TaskTest, ThreadsCarryTheirNameCutToTheHostLimitAndReportTheirStack)
{
    NAMED sState;
    OSAL_TASK_OBJECT hTask = OSAL_INVALID_OBJECT_HDL;
    ASSERT_EQ(OSAL_eTaskCreate(&hTask, "RFDInt:channel-art-service", n32ReadOwnName, &sState, 1000,
                               OSAL_TASK_PRIORITY_LOW, 0),
              OSAL_SUCCESS);
    ASSERT_TRUE(bWaitFor([&] { return sState.bDone.load(); }));
    EXPECT_STREQ(sState.acName, "RFDInt:channel-");

    std::atomic<bool> bStop{false};
    OSAL_TASK_OBJECT hRunner = hStart(&bStop);
    OSAL_TASK_INFO_STRUCT sInfo = {};
    ASSERT_EQ(OSAL_eTaskGetInfo(hRunner, &sInfo), OSAL_SUCCESS);
    // hStart asks for 4096 bytes, which makes 8192 with the port's addition, and the host minimum
    // raises that to 65536.
    EXPECT_EQ(sInfo.un32StackSize, 65536u) << "the stack the thread was given";
    EXPECT_EQ(sInfo.un32StackSizeReported, 65536u);
    EXPECT_EQ(sInfo.un8StackUse, 0u);
    EXPECT_EQ(sInfo.tnEntry, n32RunUntil);
    EXPECT_EQ(sInfo.pvArg, &bStop);
    // The task never registered, so no countdown runs for it.
    EXPECT_EQ(sInfo.un16Countdown, OSAL_TASK_COUNTDOWN_NONE);
    vRaise(&bStop);
    EXPECT_TRUE(bTaskGone(hRunner));
}

TEST_F(TaskTest, PortFailuresAreReportedAndRealTimeRefusalFallsBack)
{
    const auto vFailedCreate = []
    {
        // pthread_create hands back its error as the return value and not through errno, so the
        // fault supplies EAGAIN as the result.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::pthread_create> sFault(1, 0, EAGAIN, 0);
        OSAL_TASK_OBJECT hTask = OSAL_INVALID_OBJECT_HDL;
        EXPECT_EQ(OSAL_eTaskCreate(&hTask, "nothread", n32ReturnAtOnce, nullptr, 1024,
                                   OSAL_TASK_PRIORITY_MEDIUM, 0),
                  OSAL_ERROR);
        EXPECT_EQ(hTask, OSAL_INVALID_OBJECT_HDL);
    };
    // The first failure also makes what the error report keeps (its print lock).
    vFailedCreate();
    OSAL_MEMORY_STATISTICS_STRUCT sBefore = {};
    OSAL_MEMORY_STATISTICS_STRUCT sNamed = {};
    ASSERT_TRUE(OSAL_bCoreStatisticsGet(&sBefore, &sNamed));
    vFailedCreate();
    OSAL_MEMORY_STATISTICS_STRUCT sAfter = {};
    ASSERT_TRUE(OSAL_bCoreStatisticsGet(&sAfter, &sNamed));
    // Measured around the second failure only, because the first one allocates something that
    // stays.
    EXPECT_EQ(sAfter.un32CurrentBlocks, sBefore.un32CurrentBlocks) << "a failed start leaves no object";
    EXPECT_EQ(sAfter.un32CurrentBytes, sBefore.un32CurrentBytes);
    // The fallback holds for the whole process. If the host has already refused real-time
    // scheduling in an earlier create, the switch cannot be observed again and this part is
    // skipped.
    if (!OS_bSchedulingFallback())
    {
        // The host refuses real-time scheduling once: the task starts on default scheduling.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::pthread_create> sFault(1, 0, EPERM, 1);
        // Already true, so the task returns as soon as it starts and no raise is needed.
        std::atomic<bool> bStop{true};
        OSAL_TASK_OBJECT hTask = OSAL_INVALID_OBJECT_HDL;
        EXPECT_EQ(
            OSAL_eTaskCreate(&hTask, "fallback", n32RunUntil, &bStop, 1024, OSAL_TASK_PRIORITY_MEDIUM, 0),
            OSAL_SUCCESS);
        // One refused attempt and one retry; more calls would mean that the retry was refused as
        // well.
        EXPECT_EQ(sFault.un32Calls(), 2u);
        EXPECT_TRUE(bTaskGone(hTask));
    }
    EXPECT_TRUE(OS_bSchedulingFallback());
    // Once fallen back, priority changes keep the OSAL priority in the record.
    std::atomic<bool> bStop{false};
    OSAL_TASK_OBJECT hTask = hStart(&bStop);
    // The change must succeed although the thread no longer runs under real-time scheduling.
    EXPECT_EQ(OSAL_eTaskChangePriority(hTask, OSAL_TASK_PRIORITY_HIGH), OSAL_SUCCESS);
    vRaise(&bStop);
    EXPECT_TRUE(bTaskGone(hTask));
}

} // namespace
