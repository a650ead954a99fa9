// The file-delivery platform layer: threads and their exit wait, events and event lists,
// listings that follow no link, durable flushes, and the bounded text helpers.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include "data/rfd/rfd_platform.h"
#include "osal/os/posix/port/os_syscalls.h"
#include "osal/temp_dir_test.h"
#include "osal/test_task_support.h"

namespace
{

// Fixture for the tests that need the OSAL and a scratch directory. A fatal failure in SetUp keeps
// gtest from running the test body, so the bodies can rely on both being there. The text tests at
// the end use neither and are plain TESTs.
class RfdPlatformTest : public osal_test::TempDirTest
{
  protected:
    RfdPlatformTest() : TempDirTest("rfd-platform") {}
    void SetUp() override
    {
        // The OSAL is started before the base SetUp, and a false answer ends the set-up here.
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
    }
};

// What a thread function saw of itself.
struct ThreadProbe
{
    char acName[32] = {};           // the host thread's name
    RFD_EVENT_HANDLE hGo = nullptr; // the thread waits for it before returning (null: returns at once)
    // Atomic because a test polls it while the thread runs. It tells that the function is at its
    // end, not that the thread behind it is gone; that is what the exit wait is for.
    std::atomic<bool> bDone{false}; // the function has returned
};

// Thread body for the tests. It records the host name first, then optionally parks on hGo, which
// lets a test hold the thread alive for as long as it needs.
void vProbe(void* pvArg)
{
    auto* psProbe = static_cast<ThreadProbe*>(pvArg);
    (void)pthread_getname_np(pthread_self(), psProbe->acName, sizeof psProbe->acName);
    if (psProbe->hGo != nullptr)
    {
        (void)RFD_WaitForEvent(psProbe->hGo, RFD_WAIT_FOREVER);
    }
    // Stored last, so a test that sees true knows the name has been written and the wait on hGo is
    // over.
    psProbe->bDone.store(true);
}

// Starts two threads with the same name and compares the number handed out at creation with the
// one in the host name. On Linux a thread name holds 15 characters and "RFDLib: T:" takes 10, so
// the one-letter name leaves room for five digits.
TEST_F(RfdPlatformTest, ThreadsAreNumberedInOrderAndTheirTaskNameCarriesTheNumber)
{
    ThreadProbe asProbe[2];
    uint32_t aun32Number[2] = {};
    RFD_THREAD_HANDLE ahThread[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        ahThread[i] = RFD_CreateThread(8192, "T", vProbe, &asProbe[i], &aun32Number[i]);
        ASSERT_NE(ahThread[i], nullptr);
    }
    // Checks the step between the numbers and not their values, since the count may already have
    // moved on before this test.
    EXPECT_EQ(aun32Number[1], aun32Number[0] + 1);
    for (int i = 0; i < 2; ++i)
    {
        // The wait has to come before the name is read: until the thread has ended, acName may
        // still be empty or half written.
        ASSERT_EQ(RFD_WaitForThreadExit(ahThread[i], 5000), RFD_STATUS_OK);
        EXPECT_EQ(std::string(asProbe[i].acName), "RFDLib: T:" + std::to_string(aun32Number[i]));
        EXPECT_TRUE(RFD_DeleteThread(ahThread[i]));
    }
}

// Covers both orders of exit and wait: a thread whose function has returned before the wait
// begins, and one still blocked when it begins. Null handles are tried last.
TEST_F(RfdPlatformTest, ExitWaitOfFinishedAndRunningThreads)
{
    ThreadProbe sFinished;
    RFD_THREAD_HANDLE hFinished = RFD_CreateThread(8192, "done", vProbe, &sFinished, nullptr);
    ASSERT_NE(hFinished, nullptr);
    // Waits for the function to return first, so the exit wait below has to notice an end that may
    // already lie in the past.
    ASSERT_TRUE(kernel_test::bWaitFor([&] { return sFinished.bDone.load(); }));
    EXPECT_EQ(RFD_WaitForThreadExit(hFinished, 5000), RFD_STATUS_OK);
    EXPECT_TRUE(RFD_DeleteThread(hFinished));

    ThreadProbe sRunning;
    // The event is stored in the probe before the thread is created, because the thread looks at
    // hGo once, near its start.
    sRunning.hGo = RFD_CreateEvent();
    ASSERT_NE(sRunning.hGo, nullptr);
    RFD_THREAD_HANDLE hRunning = RFD_CreateThread(8192, "run", vProbe, &sRunning, nullptr);
    ASSERT_NE(hRunning, nullptr);
    // The thread is parked on hGo and cannot have ended, so a wait of 0 has to answer a timeout.
    // Without the event the result would depend on scheduling.
    EXPECT_EQ(RFD_WaitForThreadExit(hRunning, 0), RFD_STATUS_TIMEOUT);
    EXPECT_EQ(RFD_SetEvent(sRunning.hGo), RFD_STATUS_OK);
    EXPECT_EQ(RFD_WaitForThreadExit(hRunning, 5000), RFD_STATUS_OK);
    EXPECT_TRUE(RFD_DeleteThread(hRunning));
    // Deleted after the exit wait, as the thread was waiting on this event until it was set.
    EXPECT_TRUE(RFD_DeleteEvent(sRunning.hGo));

    EXPECT_EQ(RFD_WaitForThreadExit(nullptr, 0), RFD_STATUS_INVALID_HANDLE);
    EXPECT_FALSE(RFD_DeleteThread(nullptr));
    EXPECT_FALSE(RFD_SetThreadPriority(nullptr, 2));
}

// A delete right after the exit wait must not pull the semaphore from under the give: run it
// many times under the sanitizer.
TEST_F(RfdPlatformTest, DeleteRightAfterTheExitWaitIsSafe)
{
    for (int i = 0; i < 200; ++i)
    {
        // The probe ends with the round, so the exit wait also protects the stack memory that the
        // thread writes to.
        ThreadProbe sProbe;
        RFD_THREAD_HANDLE hThread = RFD_CreateThread(8192, "quick", vProbe, &sProbe, nullptr);
        ASSERT_NE(hThread, nullptr);
        ASSERT_EQ(RFD_WaitForThreadExit(hThread, 5000), RFD_STATUS_OK);
        ASSERT_TRUE(RFD_DeleteThread(hThread));
    }
}

// The thread is held on the event so that it is still alive when its priority changes; with a null
// hGo it could have finished before the call.
TEST_F(RfdPlatformTest, ThreadPriorityChanges)
{
    ThreadProbe sProbe;
    sProbe.hGo = RFD_CreateEvent();
    RFD_THREAD_HANDLE hThread = RFD_CreateThread(8192, "prio", vProbe, &sProbe, nullptr);
    ASSERT_NE(hThread, nullptr);
    EXPECT_TRUE(RFD_SetThreadPriority(hThread, 2));
    EXPECT_EQ(RFD_SetEvent(sProbe.hGo), RFD_STATUS_OK);
    EXPECT_EQ(RFD_WaitForThreadExit(hThread, 5000), RFD_STATUS_OK);
    EXPECT_TRUE(RFD_DeleteThread(hThread));
    EXPECT_TRUE(RFD_DeleteEvent(sProbe.hGo));
}

TEST_F(RfdPlatformTest, MutexesEventsAndSemaphores)
{
    RFD_MUTEX_HANDLE hMutex = RFD_CreateMutex();
    ASSERT_NE(hMutex, nullptr);
    EXPECT_EQ(RFD_AcquireMutex(hMutex, 0), RFD_STATUS_OK);
    // The same thread already owns the mutex, so this shows that it is not recursive: a second
    // acquire with no wait times out instead of counting up.
    EXPECT_EQ(RFD_AcquireMutex(hMutex, 0), RFD_STATUS_TIMEOUT);
    EXPECT_EQ(RFD_ReleaseMutex(hMutex), RFD_STATUS_OK);
    // The endless wait is tried just after a release, when the mutex is free; on a held one the
    // test would hang.
    EXPECT_EQ(RFD_AcquireMutex(hMutex, RFD_WAIT_FOREVER), RFD_STATUS_OK);
    EXPECT_EQ(RFD_ReleaseMutex(hMutex), RFD_STATUS_OK);
    EXPECT_TRUE(RFD_DeleteMutex(hMutex));

    // An event set twice is consumed by one wait.
    RFD_EVENT_HANDLE hEvent = RFD_CreateEvent();
    ASSERT_NE(hEvent, nullptr);
    EXPECT_EQ(RFD_SetEvent(hEvent), RFD_STATUS_OK);
    EXPECT_EQ(RFD_SetEvent(hEvent), RFD_STATUS_OK);
    EXPECT_EQ(RFD_WaitForEvent(hEvent, 0), RFD_STATUS_OK);
    // The two sets did not add up: the first wait took the event back to unset, so the second
    // finds nothing.
    EXPECT_EQ(RFD_WaitForEvent(hEvent, 0), RFD_STATUS_TIMEOUT);
    EXPECT_TRUE(RFD_DeleteEvent(hEvent));
    // A deleted semaphore is an invalid handle, never a read of freed memory.
    EXPECT_EQ(RFD_WaitForEvent(hEvent, 0), RFD_STATUS_INVALID_HANDLE);
    // Waiting on and setting a deleted event answer with different codes, so a caller cannot test
    // for one status in both places.
    EXPECT_EQ(RFD_SetEvent(hEvent), RFD_STATUS_OS_FAILURE);
    EXPECT_FALSE(RFD_DeleteEvent(hEvent));

    // Starts with a count of 2. Two waits take it to 0, the third times out, one release brings it
    // to 1 and the last wait takes that.
    RFD_SEMAPHORE_HANDLE hSem = RFD_CreateSemaphore(2, 3);
    ASSERT_NE(hSem, nullptr);
    EXPECT_EQ(RFD_WaitForSemaphore(hSem, 0), RFD_STATUS_OK);
    EXPECT_EQ(RFD_WaitForSemaphore(hSem, 0), RFD_STATUS_OK);
    EXPECT_EQ(RFD_WaitForSemaphore(hSem, 0), RFD_STATUS_TIMEOUT);
    EXPECT_EQ(RFD_ReleaseSemaphore(hSem), RFD_STATUS_OK);
    EXPECT_EQ(RFD_WaitForSemaphore(hSem, 10), RFD_STATUS_OK);
    EXPECT_TRUE(RFD_DeleteSemaphore(hSem));
}

// A list holds events by index. The wait consumes the event it reports and leaves the others set,
// which the two waits in a row show.
TEST_F(RfdPlatformTest, EventListReportsTheLowestSetIndexAndSleepsTheTimeoutOtherwise)
{
    RFD_EVENT_HANDLE ahEvent[3] = {RFD_CreateEvent(), RFD_CreateEvent(), RFD_CreateEvent()};
    RFD_EVENT_LIST_HANDLE hList = RFD_CreateEventList(3);
    ASSERT_NE(hList, nullptr);
    for (uint32_t i = 0; i < 3; ++i)
    {
        ASSERT_NE(ahEvent[i], nullptr);
        EXPECT_EQ(RFD_SetEventListEntry(hList, ahEvent[i], i), RFD_STATUS_OK);
    }
    // A list of 3 has the indexes 0 to 2, so 3 is the first one refused.
    EXPECT_EQ(RFD_SetEventListEntry(hList, ahEvent[0], 3), RFD_STATUS_BAD_INDEX);

    // Event 2 is set before event 1, yet 1 is reported first: the index decides, not the order of
    // setting.
    ASSERT_EQ(RFD_SetEvent(ahEvent[2]), RFD_STATUS_OK);
    ASSERT_EQ(RFD_SetEvent(ahEvent[1]), RFD_STATUS_OK);
    uint32_t un32Index = 99;
    EXPECT_EQ(RFD_WaitForAnyEvent(hList, 100, &un32Index), RFD_STATUS_OK);
    EXPECT_EQ(un32Index, 1u);
    // Event 1 was consumed by the wait before, so the scan now gets as far as 2.
    EXPECT_EQ(RFD_WaitForAnyEvent(hList, 100, &un32Index), RFD_STATUS_OK);
    EXPECT_EQ(un32Index, 2u);

    const auto tStart = std::chrono::steady_clock::now();
    EXPECT_EQ(RFD_WaitForAnyEvent(hList, 100, &un32Index), RFD_STATUS_TIMEOUT);
    // The wait has to last its full 100 ms; the limit of 95 leaves 5 ms for tick and clock
    // rounding.
    EXPECT_GE(kernel_test::n64MsSince(tStart), 95);
    // A timeout writes 0, which is also the index of a real entry, so callers have to look at the
    // status before they use the index.
    EXPECT_EQ(un32Index, 0u);
    EXPECT_EQ(RFD_WaitForAnyEvent(hList, -1, &un32Index), RFD_STATUS_UNSUPPORTED);

    RFD_EVENT_LIST_HANDLE hEmpty = RFD_CreateEventList(0);
    ASSERT_NE(hEmpty, nullptr);
    // An empty list can be created, but waiting on it is an error and not a timeout.
    EXPECT_EQ(RFD_WaitForAnyEvent(hEmpty, 0, &un32Index), RFD_STATUS_OS_FAILURE);
    RFD_DeleteEventList(hEmpty);

    // A deleted event in the list ends the wait as an invalid handle.
    EXPECT_TRUE(RFD_DeleteEvent(ahEvent[0]));
    EXPECT_EQ(RFD_WaitForAnyEvent(hList, 0, &un32Index), RFD_STATUS_INVALID_HANDLE);
    // Deleting the list leaves its events alone: events 1 and 2 are still there to be deleted by
    // the test that created them.
    RFD_DeleteEventList(hList);
    EXPECT_TRUE(RFD_DeleteEvent(ahEvent[1]));
    EXPECT_TRUE(RFD_DeleteEvent(ahEvent[2]));
}

// Checks the listing first on an empty directory, then on one with a file, a subdirectory, a link,
// a pipe and a read-only file.
TEST_F(RfdPlatformTest, ListingReportsFilesAndDirectoriesAndSkipsWhatIsNeither)
{
    const std::string sDir = sPath("list");
    ASSERT_EQ(RFD_CreateDirectory(sDir.c_str()), 0);
    struct stat sStat = {};
    ASSERT_EQ(stat(sDir.c_str(), &sStat), 0);
    // The mask drops the file type bits and leaves the permissions: access for the owner alone.
    EXPECT_EQ(sStat.st_mode & 0777, 0700u);
    EXPECT_EQ(RFD_CreateDirectory(sDir.c_str()), -1);

    BOOLEAN bError = TRUE;
    // Preset to a junk pointer, and bError to TRUE, so that a call which leaves its outputs
    // unwritten is noticed.
    RFD_FIND_DATA_STRUCT* psData = reinterpret_cast<RFD_FIND_DATA_STRUCT*>(1);
    // This host lists "." and ".." too, so an empty directory holds only those.
    RFD_FIND_HANDLE hEmpty = RFD_FindFirstFile(sDir.c_str(), &psData, &bError);
    EXPECT_FALSE(bError);
    // A null handle without an error is accepted too: it is how a host that does not list the dot
    // entries could report an empty directory.
    if (hEmpty != nullptr)
    {
        do
        {
            ASSERT_NE(psData, nullptr);
            EXPECT_TRUE(RFD_IsDotOrDotDot(RFD_FindDataGetName(psData)));
            EXPECT_TRUE(RFD_FindDataIsDirectory(psData));
        } while (RFD_FindNextFile(hEmpty, &psData, &bError));
        // FindNextFile answers FALSE both at the end and on a failure; bError tells the two apart.
        EXPECT_FALSE(bError);
        EXPECT_TRUE(RFD_FindClose(hEmpty));
    }
    EXPECT_EQ(RFD_FindFirstFile(sPath("missing").c_str(), &psData, &bError), nullptr);
    EXPECT_TRUE(bError);
    EXPECT_EQ(RFD_FindFirstFile(nullptr, &psData, &bError), nullptr);
    EXPECT_TRUE(bError);

    vWrite(sDir + "/file", "12345");
    ASSERT_EQ(RFD_CreateDirectory((sDir + "/sub").c_str()), 0);
    // The link points to a regular file, so a listing that followed it would report a second file
    // of 5 bytes.
    ASSERT_EQ(symlink((sDir + "/file").c_str(), (sDir + "/link").c_str()), 0);
    ASSERT_EQ(mkfifo((sDir + "/fifo").c_str(), 0600), 0);
    vWrite(sDir + "/ro", "x");
    ASSERT_EQ(chmod((sDir + "/ro").c_str(), 0400), 0);

    std::map<std::string, std::pair<bool, uint32_t>> mSeen;
    int iUndescribed = 0;
    RFD_FIND_HANDLE hFind = RFD_FindFirstFile(sDir.c_str(), &psData, &bError);
    ASSERT_NE(hFind, nullptr);
    EXPECT_FALSE(bError);
    bool bReadOnly = false;
    do
    {
        // An entry that is neither file nor directory comes with null data while the listing goes
        // on. In a do-while, continue jumps to the condition, so the next entry is still fetched.
        if (psData == nullptr)
        {
            ++iUndescribed;
            continue;
        }
        const std::string sName = RFD_FindDataGetName(psData);
        if (RFD_IsDotOrDotDot(sName.c_str()))
        {
            continue;
        }
        mSeen[sName] = {RFD_FindDataIsDirectory(psData) == TRUE, RFD_FindDataGetSize(psData)};
        if (sName == "ro")
        {
            bReadOnly = RFD_FindDataIsReadOnly(psData) == TRUE;
        }
    } while (RFD_FindNextFile(hFind, &psData, &bError));
    EXPECT_FALSE(bError);
    EXPECT_TRUE(RFD_FindClose(hFind));
    EXPECT_FALSE(RFD_FindClose(nullptr));
    EXPECT_FALSE(RFD_FindNextFile(nullptr, &psData, &bError));
    EXPECT_TRUE(bError);

    // A directory is reported with size 0, whatever the host gives for it.
    const std::map<std::string, std::pair<bool, uint32_t>> mExpected = {
        {"file", {false, 5}}, {"sub", {true, 0}}, {"ro", {false, 1}}};
    EXPECT_EQ(mSeen, mExpected);
    EXPECT_EQ(iUndescribed, 2); // the link and the pipe
    EXPECT_TRUE(bReadOnly);

    // Null entries answer 0.
    EXPECT_EQ(RFD_FindDataGetName(nullptr), nullptr);
    EXPECT_FALSE(RFD_FindDataIsDirectory(nullptr));
    EXPECT_EQ(RFD_FindDataGetSize(nullptr), 0u);
    (void)chmod((sDir + "/ro").c_str(), 0600);
}

// Checks the path helpers on things that exist and on things that don't, with the outputs preset
// so that a failed call is seen to reset them.
TEST_F(RfdPlatformTest, PathTestsSizesAndRemovals)
{
    const std::string sFile = sPath("f");
    vWrite(sFile, "abc");
    EXPECT_TRUE(RFD_IsFile(sFile.c_str()));
    EXPECT_FALSE(RFD_IsDirectory(sFile.c_str()));
    EXPECT_TRUE(RFD_IsDirectory(m_sDir.c_str()));
    EXPECT_FALSE(RFD_IsFile(m_sDir.c_str()));
    EXPECT_FALSE(RFD_IsFile(sPath("none").c_str()));

    uint32_t un32Size = 7;
    EXPECT_EQ(RFD_GetFileSize(sFile.c_str(), &un32Size), RFD_STATUS_OK);
    EXPECT_EQ(un32Size, 3u);
    EXPECT_EQ(RFD_GetFileSize(sPath("none").c_str(), &un32Size), RFD_STATUS_OPEN_FAILED);
    // On failure the size is set to 0, so the 3 from the call before does not linger.
    EXPECT_EQ(un32Size, 0u);

    OSAL_FILE_OBJECT hFile = reinterpret_cast<OSAL_FILE_OBJECT>(1);
    // The open returns the errno value itself and sets the handle to null.
    EXPECT_EQ(RFD_OpenFile(&hFile, sPath("none").c_str(), "rb"), ENOENT);
    EXPECT_EQ(hFile, nullptr);
    EXPECT_EQ(RFD_OpenFile(&hFile, sFile.c_str(), "rb"), 0);
    ASSERT_NE(hFile, nullptr);
    EXPECT_EQ(OSAL_iFclose(hFile), 0);
    {
        // A failure that leaves errno at 0 is still a failure.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::open> sFault(1, 0, -1);
        // Both open and fopen are made to fail, so the case holds whichever of them the call goes
        // through. With errno at 0, returning it as it stands would read as success; EIO is
        // expected instead.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::fopen> sFopenFault(1, 0, nullptr);
        EXPECT_EQ(RFD_OpenFile(&hFile, sFile.c_str(), "rb"), EIO);
        EXPECT_EQ(hFile, nullptr);
    }

    EXPECT_TRUE(RFD_DeleteFile(sFile.c_str()));
    // Deleting a file that is already gone counts as success, unlike removing a missing directory,
    // which answers -1 below.
    EXPECT_TRUE(RFD_DeleteFile(sFile.c_str()));
    ASSERT_EQ(RFD_CreateDirectory(sPath("d").c_str()), 0);
    EXPECT_EQ(RFD_RemoveDirectory(sPath("d").c_str()), 0);
    EXPECT_EQ(RFD_RemoveDirectory(sPath("d").c_str()), -1);
}

// Counts the fsyncs that reach the system.
std::atomic<int> giSyncs{0};
// Stands in for fsync in the syscall table. It calls the system's fsync directly; going through
// the table would lead back to this function.
int iCountingSync(int iFd)
{
    giSyncs.fetch_add(1);
    return ::fsync(iFd);
}

TEST_F(RfdPlatformTest, FlushesOfFilesAndDirectoriesReachStorage)
{
    const std::string sFile = sPath("data");
    vWrite(sFile, "payload");
    // Swapped in after the file is written, so the count covers the flushes alone.
    OS_SyscallSwap<&OS_SYSCALLS_STRUCT::fsync> sSwap(iCountingSync);
    giSyncs.store(0);
    EXPECT_EQ(RFD_FlushFile(sFile.c_str()), RFD_STATUS_OK);
    EXPECT_EQ(giSyncs.load(), 1);
    // The flush opens the file by its path, so this checks that doing so did not truncate or
    // change it.
    EXPECT_EQ(sRead(sFile), "payload");
    EXPECT_EQ(RFD_FlushFile(m_sDir.c_str()), RFD_STATUS_OK);
    EXPECT_EQ(giSyncs.load(), 2);
    RFD_FlushFileQuiet(m_sDir.c_str());
    EXPECT_EQ(giSyncs.load(), 3);
    EXPECT_EQ(RFD_FlushFile(sPath("none").c_str()), RFD_STATUS_OPEN_FAILED);
    {
        // This fault applies within its block and makes the fsync fail; the flush has to pass that
        // on instead of reporting the data as stored.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::fsync> sFault(1, EIO, -1);
        EXPECT_EQ(RFD_FlushFile(sFile.c_str()), RFD_STATUS_FLUSH_FAILED);
    }
    {
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::fsync> sFault(1, EIO, -1);
        EXPECT_EQ(RFD_FlushFile(m_sDir.c_str()), RFD_STATUS_FLUSH_FAILED);
    }
}

// The buffer of 8 takes 7 characters and the NUL. "abc/defg" has 8 characters and is refused,
// while "1234567" just fits.
TEST(RfdText, FormatReportsTruncation)
{
    char acBuffer[8];
    EXPECT_EQ(RFD_FormatString(acBuffer, sizeof acBuffer, "%s/%s", "ab", "cd"), RFD_STATUS_OK);
    EXPECT_STREQ(acBuffer, "ab/cd");
    EXPECT_EQ(RFD_FormatString(acBuffer, sizeof acBuffer, "%s/%s", "abc", "defg"), RFD_STATUS_PATH_TOO_LONG);
    // A text that does not fit leaves an empty string, so a shortened path cannot be used by
    // mistake.
    EXPECT_STREQ(acBuffer, "");
    EXPECT_EQ(RFD_FormatString(acBuffer, sizeof acBuffer, "%s", "1234567"), RFD_STATUS_OK);
}

// The size counts the NUL: "hello" needs 6 bytes and is refused with 5. A start at the very end
// with a count of 0 is still a valid, empty span.
TEST(RfdText, CopySubstringTakesASizeAndRefusesSpansOutsideTheText)
{
    struct Case
    {
        const char* pacText; // source
        size_t tStart;       // first position
        size_t tCount;       // characters
        size_t tSize;        // destination bytes
        RFD_STATUS eStatus;  // expected
        const char* pacOut;  // expected destination
    };
    const Case asCases[] = {
        {"hello", 1, 3, 8, RFD_STATUS_OK, "ell"},
        {"hello", 0, 5, 6, RFD_STATUS_OK, "hello"},
        {"hello", 5, 0, 1, RFD_STATUS_OK, ""},
        {"hello", 0, 5, 5, RFD_STATUS_PATH_TOO_LONG, ""},     // no room for the NUL
        {"hello", 3, 3, 8, RFD_STATUS_PATH_TOO_LONG, ""},     // past the end
        {"hello", 6, 0, 8, RFD_STATUS_PATH_TOO_LONG, ""},     // start past the end
        {"hello", 70000, 2, 8, RFD_STATUS_PATH_TOO_LONG, ""}, // no 16-bit wrap
    };
    for (const Case& sCase : asCases)
    {
        // Filled with 15 z's so that an untouched destination shows; a refused copy has to leave
        // an empty string.
        char acOut[16] = "zzzzzzzzzzzzzzz";
        EXPECT_EQ(RFD_CopySubstring(acOut, sCase.tSize, sCase.pacText, sCase.tStart, sCase.tCount),
                  sCase.eStatus)
            << sCase.tStart << "+" << sCase.tCount;
        EXPECT_STREQ(acOut, sCase.pacOut);
    }
}

TEST(RfdText, TableSearchSuffixesAndDebugPrint)
{
    const std::string sLong50(50, 'x');
    const std::string sEntry = sLong50 + "A";
    const std::string sProbe = sLong50 + "B";
    // "one" appears twice, to show where a search starts. Both bounds are inclusive: 0 to 3 finds
    // index 1, 2 to 3 finds index 3, and 0 to 0 looks at "zero" alone.
    const char* const apacTable[] = {"zero", "one", sEntry.c_str(), "one"};
    EXPECT_EQ(RFD_FindStringInTable(0, 3, apacTable, "one"), 1);
    EXPECT_EQ(RFD_FindStringInTable(2, 3, apacTable, "one"), 3);
    EXPECT_EQ(RFD_FindStringInTable(0, 0, apacTable, "one"), -1);
    EXPECT_EQ(RFD_FindStringInTable(0, 3, apacTable, sProbe.c_str()), 2); // only 50 characters count

    struct Case
    {
        const char* pacText;   // text
        const char* pacSuffix; // suffix
        bool bEnds;            // expected
    };
    // The text has to be longer than the suffix: a text equal to its suffix does not count, nor do
    // two empty strings, while an empty suffix matches "abc".
    const Case asCases[] = {
        {"a.db", "a.db", false}, {"xa.db", "a.db", true}, {"", "x", false},
        {"", "", false},         {"abc", "", true},       {"abc", "abd", false},
    };
    for (const Case& sCase : asCases)
    {
        EXPECT_EQ(RFD_StringEndsWith(sCase.pacText, sCase.pacSuffix) == TRUE, sCase.bEnds)
            << "'" << sCase.pacText << "' '" << sCase.pacSuffix << "'";
    }
    // An array and not a pointer to a literal, because the suffix is cut off in place.
    char acName[] = "fuel_ref.db";
    EXPECT_EQ(RFD_StripSuffix(acName, ".db"), 0);
    EXPECT_STREQ(acName, "fuel_ref");
    // The name now equals the suffix, and stripping it would leave nothing, so it is refused and
    // the same rule as for the endings holds.
    EXPECT_EQ(RFD_StripSuffix(acName, "fuel_ref"), -1);
    // The answer is not a character count as from printf: "1 x" and the newline would be 4.
    EXPECT_EQ(RFD_DebugPrint("%d %s\n", 1, "x"), 1);
}

} // namespace
