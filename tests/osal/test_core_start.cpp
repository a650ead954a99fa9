// The OSAL start from a plain thread: the sequence reaches the start handler with the core up,
// the calling thread ends, a second start is refused; a failing hook or handler makes the start
// fail after the full teardown (unregister hook included, no OSAL task left). The OSAL starts
// once per process: every case runs in a child process of its own, so the program also passes
// when it runs whole.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <dirent.h>
#include <pthread.h>

#include <gtest/gtest.h>

#include "osal/osal.h"
#include "osal/osal_core.h"
#include "osal/osal_task.h"

namespace
{

// What the hooks saw.
struct StartLog
{
    std::atomic<int> iRegister{0};         // register-drivers calls
    std::atomic<int> iUnregister{0};       // unregister-drivers calls
    std::atomic<int> iHandler{0};          // start-handler calls
    std::atomic<bool> bRegisterOk{true};   // result of the register hook
    std::atomic<bool> bHandlerOk{true};    // result of the start handler
    std::atomic<bool> bListsSeen{false};   // the handler saw the core's lists as they should be
    std::atomic<bool> bReturned{false};    // OSAL_bStart returned to its thread
    std::atomic<bool> bThreadEnded{false}; // the starting thread has ended, returned or not
    std::atomic<int> iResult{-1};          // what it returned
    std::atomic<bool> bCrcUnique{false};   // a second CRC object of one kind was the first one
    std::atomic<int> iHandlerDone{0};      // start-handler calls that have finished their checks
};

StartLog* gpsLog = nullptr;

BOOLEAN bRegister(void* pvArg)
{
    StartLog* psLog = static_cast<StartLog*>(pvArg);
    psLog->iRegister++;
    return psLog->bRegisterOk.load();
}

void vUnregister(void* pvArg)
{
    static_cast<StartLog*>(pvArg)->iUnregister++;
}

// Creates (or finds) the CRC object of a kind the way the CRC family does: the key is the kind.
OSAL_OBJECT hCrcOfKind(uint32_t un32Kind)
{
    OSAL_OBJECT hObject = nullptr;
    OSAL_OBJECT_HEADER_STRUCT* psObject = nullptr;
    void* pvKey = &un32Kind;
    if (OSAL_eObjectCreate(OSAL_OBJECT_TYPE_CRC, 0, "test:crc", &hObject, &psObject, &pvKey) != OSAL_SUCCESS)
    {
        return nullptr;
    }
    uint32_t un32Stored = 0;
    std::memcpy(&un32Stored, static_cast<uint8_t*>(pvKey) + OSAL_CRC_KIND_OFFSET, sizeof(un32Stored));
    return un32Stored == un32Kind ? hObject : nullptr;
}

BOOLEAN bHandler(void* pvArg)
{
    StartLog* psLog = static_cast<StartLog*>(pvArg);
    psLog->iHandler++;
    bool bLists = true;
    for (uint32_t un32Type = 0; un32Type < OSAL_OBJECT_TYPE_COUNT; un32Type++)
    {
        const bool bHasList = un32Type == 0 || un32Type == 6 || un32Type == 7;
        bLists = bLists &&
                 ((OSAL_hObjectListGet(static_cast<OSAL_OBJECT_TYPE_ENUM>(un32Type)) != nullptr) == bHasList);
    }
    // Only fields 1-4 were given: the monitor hooks are the defaults, never null.
    const OSAL_START_STRUCT* psIn = OSAL_psCoreStartRecord();
    bLists = bLists && psIn->vMonitorErrorHandler != nullptr && psIn->vMonitorIdleHandler != nullptr &&
             psIn->pvStartHandlerArg == pvArg;
    psLog->bListsSeen.store(bLists && OSAL_eCoreLock() == OSAL_SUCCESS && OSAL_eCoreUnlock() == OSAL_SUCCESS);

    if (psLog->bHandlerOk.load())
    {
        // Kind 0 first: a new object of another kind must not look like it while being listed.
        const OSAL_OBJECT hZero = hCrcOfKind(0);
        const OSAL_OBJECT hFirst = hCrcOfKind(3);
        const OSAL_OBJECT hAgain = hCrcOfKind(3);
        const OSAL_OBJECT hOther = hCrcOfKind(1);
        const OSAL_OBJECT hZeroAgain = hCrcOfKind(0);
        psLog->bCrcUnique.store(hZero != nullptr && hFirst != nullptr && hFirst == hAgain &&
                                hOther != nullptr && hOther != hFirst && hFirst != hZero &&
                                hZeroAgain == hZero);
        OSAL_eObjectDelete(hOther);
        OSAL_eObjectDelete(hFirst);
        OSAL_eObjectDelete(hZero);
    }
    psLog->iHandlerDone++;
    return psLog->bHandlerOk.load();
}

// Runs when the starting thread ends, also when the start ends it without returning.
void vThreadEnded(void* pvArg)
{
    static_cast<StartLog*>(pvArg)->bThreadEnded.store(true);
}

void* pvStartThread(void* pvArg)
{
    StartLog* psLog = static_cast<StartLog*>(pvArg);
    pthread_cleanup_push(vThreadEnded, psLog);
    OSAL_START_STRUCT sStart;
    std::memset(&sStart, 0, sizeof(sStart));
    sStart.bRegisterDrivers = bRegister;
    sStart.vUnregisterDrivers = vUnregister;
    sStart.pvRegisterDriversArg = psLog;
    sStart.bStartHandler = bHandler;
    sStart.pvStartHandlerArg = psLog;
    const BOOLEAN bResult = OSAL_bStart(&sStart);
    psLog->iResult.store(bResult ? 1 : 0);
    psLog->bReturned.store(true);
    pthread_cleanup_pop(1);
    return nullptr;
}

void vLaunch(StartLog& sLog)
{
    gpsLog = &sLog;
    pthread_t tThread;
    ASSERT_EQ(pthread_create(&tThread, nullptr, pvStartThread, &sLog), 0);
}

template <typename F> bool bWaitFor(F fCondition, int iMs = 5000)
{
    for (int i = 0; i < iMs && !fCondition(); i++)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return fCondition();
}

size_t tThreads()
{
    size_t tCount = 0;
    DIR* psDir = opendir("/proc/self/task");
    for (dirent* psEntry = psDir != nullptr ? readdir(psDir) : nullptr; psEntry != nullptr;
         psEntry = readdir(psDir))
    {
        if (psEntry->d_name[0] != '.')
        {
            tCount++;
        }
    }
    if (psDir != nullptr)
    {
        closedir(psDir);
    }
    return tCount;
}

void vFromAPlainThreadReachesTheHandlerAndEndsTheThread()
{
    EXPECT_FALSE(OSAL_bTasksNotifySleep()); // no task list before the start
    static StartLog sLog;
    vLaunch(sLog);
    ASSERT_TRUE(bWaitFor([] { return sLog.iHandlerDone.load() == 1; }));
    EXPECT_EQ(sLog.iRegister.load(), 1);
    EXPECT_TRUE(sLog.bListsSeen.load());
    EXPECT_TRUE(sLog.bCrcUnique.load());
    // The port ends the starting thread once the handler returned TRUE: the call never returns.
    ASSERT_TRUE(bWaitFor([] { return sLog.bThreadEnded.load(); }));
    EXPECT_FALSE(sLog.bReturned.load());
    EXPECT_EQ(sLog.iUnregister.load(), 0);
    // The monitor and the timer task are in the task list.
    uint32_t un32Tasks = 0;
    EXPECT_EQ(OSAL_eLinkedListItems(OSAL_hObjectListGet(OSAL_OBJECT_TYPE_TASK), &un32Tasks), OSAL_SUCCESS);
    EXPECT_GE(un32Tasks, 2u);
    EXPECT_TRUE(OSAL_bTasksNotifySleep());
    EXPECT_TRUE(OSAL_bTasksNotifyWakeup());

    // A second start is refused at once and touches nothing.
    static StartLog sSecond;
    vLaunch(sSecond);
    ASSERT_TRUE(bWaitFor([] { return sSecond.bReturned.load(); }));
    EXPECT_EQ(sSecond.iResult.load(), 0);
    EXPECT_EQ(sSecond.iRegister.load(), 0);
    EXPECT_EQ(sSecond.iUnregister.load(), 0);
    EXPECT_NE(OSAL_hObjectListGet(OSAL_OBJECT_TYPE_TASK), nullptr);
}

void vHandlerReturningFalseFailsAfterTheFullTeardown()
{
    const size_t tThreadsBefore = tThreads();
    static StartLog sLog;
    sLog.bHandlerOk.store(false);
    vLaunch(sLog);
    ASSERT_TRUE(bWaitFor([] { return sLog.bReturned.load(); }));
    EXPECT_EQ(sLog.iResult.load(), 0);
    EXPECT_EQ(sLog.iRegister.load(), 1);
    EXPECT_EQ(sLog.iHandler.load(), 1);
    EXPECT_EQ(sLog.iUnregister.load(), 1);
    // The core's own objects are gone and the lock is a no-op again.
    for (uint32_t un32Type = 0; un32Type < OSAL_OBJECT_TYPE_COUNT; un32Type++)
    {
        EXPECT_EQ(OSAL_hObjectListGet(static_cast<OSAL_OBJECT_TYPE_ENUM>(un32Type)), nullptr) << un32Type;
    }
    EXPECT_EQ(OSAL_eCoreLock(), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_eCoreUnlock(), OSAL_SUCCESS);
    EXPECT_FALSE(OSAL_bTasksNotifySleep());
    // No OSAL task is left running (the starting thread has ended too).
    EXPECT_TRUE(bWaitFor([&] { return tThreads() <= tThreadsBefore; }))
        << tThreads() << " > " << tThreadsBefore;
}

void vRegisterHookReturningFalseFailsBeforeAnythingStarts()
{
    const size_t tThreadsBefore = tThreads();
    static StartLog sLog;
    sLog.bRegisterOk.store(false);
    vLaunch(sLog);
    ASSERT_TRUE(bWaitFor([] { return sLog.bReturned.load(); }));
    EXPECT_EQ(sLog.iResult.load(), 0);
    EXPECT_EQ(sLog.iRegister.load(), 1);
    EXPECT_EQ(sLog.iHandler.load(), 0);
    EXPECT_EQ(sLog.iUnregister.load(), 1);
    EXPECT_EQ(OSAL_hObjectListGet(OSAL_OBJECT_TYPE_TASK), nullptr);
    EXPECT_TRUE(bWaitFor([&] { return tThreads() <= tThreadsBefore; }));

    // A start that failed before the monitor was installed may be tried again, and succeeds.
    static StartLog sAgain;
    vLaunch(sAgain);
    ASSERT_TRUE(bWaitFor([] { return sAgain.iHandlerDone.load() == 1; }));
    EXPECT_EQ(sAgain.iRegister.load(), 1);
    EXPECT_EQ(sAgain.iUnregister.load(), 0);
    EXPECT_TRUE(sAgain.bListsSeen.load());
}

// Runs one case in a fresh child process (started anew, not forked from a process whose OSAL
// threads run) and exits with its verdict.
void vAlone(void (*tnCase)())
{
    tnCase();
    std::fflush(stdout);
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

} // namespace

TEST(CoreStart, FromAPlainThreadReachesTheHandlerAndEndsTheThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(vAlone(vFromAPlainThreadReachesTheHandlerAndEndsTheThread), ::testing::ExitedWithCode(0), "");
}

TEST(CoreStart, HandlerReturningFalseFailsAfterTheFullTeardown)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(vAlone(vHandlerReturningFalseFailsAfterTheFullTeardown), ::testing::ExitedWithCode(0), "");
}

TEST(CoreStart, RegisterHookReturningFalseFailsBeforeAnythingStarts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(vAlone(vRegisterHookReturningFalseFailsBeforeAnythingStarts), ::testing::ExitedWithCode(0),
                "");
}
