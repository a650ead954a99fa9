// The port's fault seam and its error reports: failing the Nth call of an entry, shortening a
// transfer, restoring entries, and the callers in the port reporting a failed call with its name,
// file, line and error text (and failing or falling back as they should).
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "osal/os/posix/port/os_general.h"
#include "osal/os/posix/port/os_syscalls.h"
#include "osal/stderr_capture.h"

namespace
{

using osal_test::StderrCapture;

size_t tCount(const std::string& sText, const std::string& sPart)
{
    size_t tFound = 0;
    for (size_t tAt = sText.find(sPart); tAt != std::string::npos; tAt = sText.find(sPart, tAt + 1))
    {
        tFound++;
    }
    return tFound;
}

// Runs OS_bStart on a raw thread (the port detaches it), waits for its result.
struct StartRun
{
    OS_START_BODY bBody = nullptr;     // the body to run
    std::atomic<int> iResult{-1};      // -1 running, else the result of OS_bStart
    std::atomic<bool> bBodyRan{false}; // the body was reached
};

void* pvStartThread(void* pvArg)
{
    StartRun* psRun = static_cast<StartRun*>(pvArg);
    const BOOLEAN bResult = OS_bStart(psRun->bBody, psRun);
    psRun->iResult.store(bResult ? 1 : 0);
    return nullptr;
}

BOOLEAN bFailingBody(void* pvArg)
{
    static_cast<StartRun*>(pvArg)->bBodyRan.store(true);
    return FALSE;
}

int iRunStart(StartRun& sRun)
{
    pthread_t tThread;
    EXPECT_EQ(pthread_create(&tThread, nullptr, pvStartThread, &sRun), 0);
    for (int i = 0; i < 5000 && sRun.iResult.load() < 0; i++)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return sRun.iResult.load();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The seam itself
// ---------------------------------------------------------------------------------------------

TEST(PortSeam, FailsTheNthCallAndRestoresTheEntry)
{
    int aiPipe[2];
    ASSERT_EQ(pipe(aiPipe), 0);
    const auto pfnReal = OS_gsSyscalls.write.load();
    {
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::write> sFault(2, EIO, -1);
        EXPECT_EQ(OS_SYS(write)(aiPipe[1], "a", 1), 1);
        errno = 0;
        EXPECT_EQ(OS_SYS(write)(aiPipe[1], "b", 1), -1);
        EXPECT_EQ(errno, EIO);
        EXPECT_EQ(OS_SYS(write)(aiPipe[1], "c", 1), 1);
        EXPECT_EQ(sFault.un32Calls(), 3u);
        EXPECT_EQ(sFault.un32Failed(), 1u);
    }
    EXPECT_EQ(OS_gsSyscalls.write.load(), pfnReal);
    char acRead[4] = {0};
    EXPECT_EQ(read(aiPipe[0], acRead, sizeof(acRead)), 2);
    EXPECT_STREQ(acRead, "ac"); // the failed call never reached the system
    close(aiPipe[0]);
    close(aiPipe[1]);
}

TEST(PortSeam, FailureRunsAndEveryCallFromTheNth)
{
    struct RunCase
    {
        uint32_t un32Nth;       // first call to fail
        uint32_t un32Count;     // calls to fail (0: all)
        const char* pacPattern; // per call of six: F failed, . passed
    };
    const RunCase asCases[] = {{1, 1, "F....."}, {3, 2, "..FF.."}, {4, 0, "...FFF"}, {7, 1, "......"}};
    for (const RunCase& sCase : asCases)
    {
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::sched_yield> sFault(sCase.un32Nth, EAGAIN, -1, sCase.un32Count);
        std::string sSeen;
        for (int i = 0; i < 6; i++)
        {
            sSeen += OS_SYS(sched_yield)() == -1 ? 'F' : '.';
        }
        EXPECT_EQ(sSeen, sCase.pacPattern) << sCase.un32Nth << "/" << sCase.un32Count;
    }
}

TEST(PortSeam, ShortTransferAndSwapAndReset)
{
    int aiPipe[2];
    ASSERT_EQ(pipe(aiPipe), 0);
    {
        OS_SyscallShortTransfer<&OS_SYSCALLS_STRUCT::write> sShort(3);
        EXPECT_EQ(OS_SYS(write)(aiPipe[1], "abcdefgh", 8), 3);
        EXPECT_EQ(OS_SYS(write)(aiPipe[1], "xy", 2), 2);
        EXPECT_EQ(sShort.un32Calls(), 2u);
    }
    {
        OS_SyscallShortTransfer<&OS_SYSCALLS_STRUCT::read> sShort(1);
        char acRead[8] = {0};
        EXPECT_EQ(OS_SYS(read)(aiPipe[0], acRead, sizeof(acRead)), 1);
        EXPECT_EQ(acRead[0], 'a');
    }
    {
        static std::atomic<int> iCalls{0};
        OS_SyscallSwap<&OS_SYSCALLS_STRUCT::close> sSwap(+[](int) -> int
                                                         {
                                                             iCalls++;
                                                             return 0;
                                                         });
        EXPECT_EQ(OS_SYS(close)(12345), 0);
        EXPECT_EQ(iCalls.load(), 1);
    }
    // A table left changed is put back whole.
    OS_gsSyscalls.pthread_self.store(nullptr);
    OS_vSyscallsReset();
    EXPECT_EQ(OS_SYS(pthread_self)(), pthread_self());
    close(aiPipe[0]);
    close(aiPipe[1]);
}

// ---------------------------------------------------------------------------------------------
// Reports of failed calls
// ---------------------------------------------------------------------------------------------

TEST(PortReport, LineNamesCallFileLineAndErrorText)
{
    StderrCapture sErr;
    OS_vReportError("open", "/some/dir/os_fs.cpp", 42, ENOENT);
    EXPECT_EQ(sErr.Text(), std::string("Error! open() at \"os_fs.cpp\":42: ") + std::strerror(ENOENT) + "\n");
}

TEST(PortReport, CriticalSectionFailuresAreReportedAndTheSectionStillNests)
{
    StartRun sRun;
    sRun.bBody = bFailingBody;
    ASSERT_EQ(iRunStart(sRun), 0); // the body failed, but the port state (the section) was made
    EXPECT_TRUE(sRun.bBodyRan.load());

    // The section is recursive: nesting on one thread does not deadlock.
    OS_vEnterCriticalSection();
    OS_vEnterCriticalSection();
    OS_vExitCriticalSection();
    OS_vExitCriticalSection();
    {
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::pthread_mutex_lock> sFault(1, 0, EINVAL);
        StderrCapture sErr;
        OS_vEnterCriticalSection();
        const std::string sText = sErr.Text();
        EXPECT_NE(sText.find("Error! pthread_mutex_lock() at \"os_general.cpp\":"), std::string::npos)
            << sText;
        EXPECT_NE(sText.find(std::strerror(EINVAL)), std::string::npos) << sText;
    }
    {
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::pthread_mutex_unlock> sFault(1, 0, EPERM);
        StderrCapture sErr;
        OS_vExitCriticalSection();
        EXPECT_NE(sErr.Text().find("Error! pthread_mutex_unlock() at \"os_general.cpp\":"),
                  std::string::npos);
    }
}

TEST(PortReport, FailedStartStepsFailTheStartWithAReport)
{
    struct StepCase
    {
        const char* pacCall; // the call that fails
        int iSetup;          // which entry fails: 0 detach, 1 sigaction
    };
    const StepCase asCases[] = {{"pthread_detach", 0}, {"sigaction", 1}};
    for (const StepCase& sCase : asCases)
    {
        StartRun sRun;
        sRun.bBody = bFailingBody;
        StderrCapture sErr;
        int iResult = -1;
        if (sCase.iSetup == 0)
        {
            OS_SyscallFault<&OS_SYSCALLS_STRUCT::pthread_detach> sFault(1, 0, ESRCH);
            iResult = iRunStart(sRun);
        }
        else
        {
            OS_SyscallFault<&OS_SYSCALLS_STRUCT::sigaction> sFault(1, EINVAL, -1);
            iResult = iRunStart(sRun);
        }
        EXPECT_EQ(iResult, 0) << sCase.pacCall;
        EXPECT_FALSE(sRun.bBodyRan.load()) << sCase.pacCall;
        const std::string sText = sErr.Text();
        EXPECT_NE(sText.find(std::string("Error! ") + sCase.pacCall + "() at \"os_general.cpp\":"),
                  std::string::npos)
            << sText;
    }
}

TEST(PortReport, RefusedRealTimeSchedulingFallsBackAndSaysSoOnce)
{
    StderrCapture sErr;
    {
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::pthread_setschedparam> sFault(1, 0, EPERM, 0);
        EXPECT_EQ(OS_eSetRoundRobin(pthread_self(), OS_START_THREAD_PRIORITY), OSAL_SUCCESS);
        EXPECT_EQ(OS_eSetRoundRobin(pthread_self(), OS_START_THREAD_PRIORITY), OSAL_SUCCESS);
        EXPECT_EQ(sFault.un32Failed(), 2u);
    }
    EXPECT_TRUE(OS_bSchedulingFallback());
    {
        // Any other refusal is a failure with a report.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::pthread_setschedparam> sFault(1, 0, ESRCH);
        EXPECT_EQ(OS_eSetRoundRobin(pthread_self(), OS_START_THREAD_PRIORITY), OSAL_ERROR);
    }
    const std::string sText = sErr.Text();
    EXPECT_EQ(tCount(sText, "round-robin scheduling refused"), 1u) << sText;
    EXPECT_EQ(tCount(sText, "Error! pthread_setschedparam() at \"os_general.cpp\":"), 1u) << sText;
}
