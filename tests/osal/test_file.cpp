// Files and streams: open modes, transfers and positions, characters and lines, the print
// function and the standard streams, usage locks, remove, rename and copy (with failures
// injected through the port's seam), and the library directory's guarded opens.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "osal/os/posix/port/os_syscalls.h"
#include "osal/osal.h"
#include "osal/osal_core.h"
#include "osal/osal_interface.h"
#include "osal/temp_dir_test.h"
#include "osal/test_task_support.h"

namespace
{

// ---------------------------------------------------------------------------------------------
// Fixture: a private directory
// ---------------------------------------------------------------------------------------------

class FileTest : public osal_test::TempDirTest
{
  protected:
    FileTest() : TempDirTest("osal-file") {}
};

// ---------------------------------------------------------------------------------------------
// Opening
// ---------------------------------------------------------------------------------------------

TEST_F(FileTest, OnlyTheTwelveModesOpenFiles)
{
    // The file exists beforehand so that the reading modes can open it. The modes starting with
    // "w" empty it on the way, which does not matter as only the success of the open is checked.
    const std::string sFile = sPath("f");
    vWrite(sFile, "data");
    struct CASE
    {
        const char* pacMode;
        bool bOpens;
    };
    // The plus has to come last: "rb+" is accepted and "r+b" is refused, although the C library's
    // fopen takes both spellings.
    const CASE asCases[] = {
        {"r", true},   {"w", true},   {"a", true},    {"rb", true},     {"wb", true},
        {"ab", true},  {"r+", true},  {"w+", true},   {"a+", true},     {"rb+", true},
        {"wb+", true}, {"ab+", true}, {"r+b", false}, {"w+b", false},   {"x", false},
        {"", false},   {"rw", false}, {"br", false},  {nullptr, false},
    };
    for (const CASE& sCase : asCases)
    {
        OSAL_FILE_OBJECT hFile = OSAL.hFopen(sFile.c_str(), sCase.pacMode);
        EXPECT_EQ(hFile != nullptr, sCase.bOpens) << (sCase.pacMode != nullptr ? sCase.pacMode : "(null)");
        // Only an opened file is closed, as closing a null file answers -1, which is checked
        // separately below.
        if (hFile != nullptr)
        {
            EXPECT_EQ(OSAL.iFclose(hFile), 0);
        }
    }
    EXPECT_EQ(OSAL.hFopen(nullptr, "r"), nullptr);
    EXPECT_EQ(OSAL.hFopen(sPath("missing").c_str(), "r"), nullptr);
    EXPECT_EQ(OSAL.iFclose(nullptr), -1);
}

TEST_F(FileTest, ModeIsJudgedByItsFirstThreeCharacters)
{
    const std::string sFile = sPath("f");
    // The first three characters are "wb+", a valid mode, and the rest is ignored. Reading back
    // what was written shows that the plus was honoured and not cut off.
    OSAL_FILE_OBJECT hFile = OSAL.hFopen(sFile.c_str(), "wb+ and more");
    ASSERT_NE(hFile, nullptr);
    EXPECT_EQ(OSAL.tFwrite("abc", 1, 3, hFile), 3u);
    // On a stream open for both directions, C requires a seek or a flush between writing and
    // reading. This seek also returns to the start.
    EXPECT_EQ(OSAL.iFseek(hFile, 0, 0), 0);
    char acBuffer[4] = {};
    EXPECT_EQ(OSAL.tFread(acBuffer, 1, 3, hFile), 3u);
    EXPECT_STREQ(acBuffer, "abc");
    EXPECT_EQ(OSAL.iFclose(hFile), 0);
}

// ---------------------------------------------------------------------------------------------
// Transfers, positions, indicators
// ---------------------------------------------------------------------------------------------

TEST_F(FileTest, ReadWriteSeekTell)
{
    const std::string sFile = sPath("f");
    OSAL_FILE_OBJECT hFile = OSAL.hFopen(sFile.c_str(), "w+");
    ASSERT_NE(hFile, nullptr);
    const uint32_t aun32Words[4] = {1, 2, 3, 4};
    // Four words of 4 bytes put the position at 16. The transfer answers in elements and the
    // position is in bytes.
    EXPECT_EQ(OSAL.tFwrite(aun32Words, sizeof(uint32_t), 4, hFile), 4u);
    EXPECT_EQ(OSAL.n32Ftell(hFile), 16);
    EXPECT_EQ(OSAL.iFseek(hFile, 4, 0), 0);
    uint32_t aun32Read[4] = {};
    // After the seek to byte 4 only words 2, 3 and 4 remain, so asking for four gives three and
    // sets the end indicator. Running into the end is not an error, so iFerror stays 0.
    EXPECT_EQ(OSAL.tFread(aun32Read, sizeof(uint32_t), 4, hFile), 3u);
    EXPECT_EQ(aun32Read[0], 2u);
    EXPECT_EQ(aun32Read[2], 4u);
    EXPECT_NE(OSAL.iFeof(hFile), 0);
    EXPECT_EQ(OSAL.iFerror(hFile), 0);
    OSAL.vClearerr(hFile);
    EXPECT_EQ(OSAL.iFeof(hFile), 0);
    // 8 bytes back from the end at 16 gives 8, and 4 back from there gives 4, so negative offsets
    // work from both origins.
    EXPECT_EQ(OSAL.iFseek(hFile, -8, 2), 0);
    EXPECT_EQ(OSAL.n32Ftell(hFile), 8);
    EXPECT_EQ(OSAL.iFseek(hFile, -4, 1), 0);
    EXPECT_EQ(OSAL.n32Ftell(hFile), 4);
    // The position query of a plain file's control slot, and other controls.
    EXPECT_EQ(OSAL.iIoctl(hFile, 0x100), -1);
    EXPECT_EQ(OSAL.iFflush(hFile), 0);
    EXPECT_EQ(OSAL.iFclose(hFile), 0);
}

// Each entry has its own answer for a null file: 0 for the transfers and the position, -1 for the
// calls that return a status or a character. A position of 0 therefore does not prove that the
// file was valid.
TEST_F(FileTest, NullFileAnswers)
{
    char acBuffer[4] = {};
    EXPECT_EQ(OSAL.tFread(acBuffer, 1, 4, nullptr), 0u);
    EXPECT_EQ(OSAL.tFwrite(acBuffer, 1, 4, nullptr), 0u);
    EXPECT_EQ(OSAL.n32Ftell(nullptr), 0);
    EXPECT_EQ(OSAL.iFseek(nullptr, 0, 0), -1);
    EXPECT_EQ(OSAL.iIoctl(nullptr, 5), -1);
    EXPECT_EQ(OSAL.iFerror(nullptr), -1);
    EXPECT_EQ(OSAL.iFeof(nullptr), -1);
    // There is no result to check, so the test is that the call returns.
    OSAL.vClearerr(nullptr);
    EXPECT_EQ(OSAL.iFgetc(nullptr), -1);
    EXPECT_EQ(OSAL.iFputc('a', nullptr), -1);
    EXPECT_EQ(OSAL.iFputs("a", nullptr), -1);
    EXPECT_EQ(OSAL.iPrintf(nullptr, "a"), -1);
    // A null file flushes every stream.
    EXPECT_EQ(OSAL.iFflush(nullptr), 0);
}

// ---------------------------------------------------------------------------------------------
// Characters and lines
// ---------------------------------------------------------------------------------------------

TEST_F(FileTest, CharactersAndLines)
{
    const std::string sFile = sPath("lines");
    OSAL_FILE_OBJECT hFile = OSAL.hFopen(sFile.c_str(), "wb");
    ASSERT_NE(hFile, nullptr);
    // The answer is the number of characters written: 10 and the newline make 11. For an empty
    // text it is 0, which is not a failure.
    EXPECT_EQ(OSAL.iFputs("first line\n", hFile), 11);
    // The byte 0xFF must come back as 255. Treated as a signed char it would be -1, the same as
    // the failure answer.
    EXPECT_EQ(OSAL.iFputc(0xFF, hFile), 0xFF);
    EXPECT_EQ(OSAL.iFputc('\n', hFile), '\n');
    EXPECT_EQ(OSAL.iFputs("last", hFile), 4);
    EXPECT_EQ(OSAL.iFputs("", hFile), 0);
    EXPECT_EQ(OSAL.iFclose(hFile), 0);

    hFile = OSAL.hFopen(sFile.c_str(), "rb");
    ASSERT_NE(hFile, nullptr);
    EXPECT_EQ(OSAL.iFgetc(hFile), 'f');
    // Eight bytes hold 7 characters and the terminator. With 'f' already taken, the first call
    // gets "irst li" and the next one stops after the newline with "ne\n".
    char acLine[8] = {};
    // At most size - 1 characters, always terminated.
    EXPECT_EQ(OSAL.pacFgets(acLine, sizeof(acLine), hFile), acLine);
    EXPECT_STREQ(acLine, "irst li");
    EXPECT_EQ(OSAL.pacFgets(acLine, sizeof(acLine), hFile), acLine);
    EXPECT_STREQ(acLine, "ne\n");
    // The 0xFF byte in the file must not be taken for the end of the file when it is read back.
    EXPECT_EQ(OSAL.pacFgets(acLine, sizeof(acLine), hFile), acLine);
    EXPECT_STREQ(acLine, "\xFF\n");
    // Size 1 stores only the terminator.
    EXPECT_EQ(OSAL.pacFgets(acLine, 1, hFile), nullptr);
    // The null result for size 1 does not mean the end here: nothing was consumed, and the next
    // call still delivers "last".
    EXPECT_STREQ(acLine, "");
    EXPECT_EQ(OSAL.pacFgets(acLine, sizeof(acLine), hFile), acLine);
    EXPECT_STREQ(acLine, "last");
    // "last" had no newline and was still returned as a line. Only this call, which finds no
    // character at all, reports the end.
    EXPECT_EQ(OSAL.pacFgets(acLine, sizeof(acLine), hFile), nullptr);
    EXPECT_EQ(OSAL.iFgetc(hFile), -1);
    EXPECT_EQ(OSAL.pacFgets(nullptr, 4, hFile), nullptr);
    EXPECT_EQ(OSAL.iFclose(hFile), 0);
}

// ---------------------------------------------------------------------------------------------
// Print function and standard streams
// ---------------------------------------------------------------------------------------------

// What reached the process's standard error through the seam.
std::string gsStandardError;

// Takes the place of the write call in the seam. Writes to standard error are collected and
// reported as complete, so the caller has no remainder to send, and other descriptors go to the
// real write.
ssize_t tCaptureWrite(int iFd, const void* pvData, size_t tSize)
{
    if (iFd == STDERR_FILENO)
    {
        gsStandardError.append(static_cast<const char*>(pvData), tSize);
        return static_cast<ssize_t>(tSize);
    }
    return ::write(iFd, pvData, tSize);
}

TEST_F(FileTest, StandardOutputAndErrorRecordsPrintToStandardError)
{
    // The string is global and keeps its text between tests, so it is emptied before anything is
    // captured.
    gsStandardError.clear();
    OS_SyscallSwap<&OS_SYSCALLS_STRUCT::write> sSwap(tCaptureWrite);
    // "library 1\n" and "error two\n" are 10 characters each, and the answer counts the formatted
    // text, not the format.
    EXPECT_EQ(OSAL.iPrintf(OSAL_STDOUT, "library %d\n", 1), 10);
    EXPECT_EQ(OSAL.iPrintf(OSAL_STDERR, "error %s\n", "two"), 10);
    EXPECT_EQ(OSAL.iFputs("text\n", OSAL_STDOUT), 5);
    EXPECT_EQ(OSAL.iFputc('!', OSAL_STDERR), '!');
    // One string in call order shows that standard output goes to the same descriptor as standard
    // error and that nothing stays behind in a buffer.
    EXPECT_EQ(gsStandardError, "library 1\nerror two\ntext\n!");
    // Input takes no output.
    EXPECT_EQ(OSAL.iPrintf(OSAL_STDIN, "dropped"), 0);
    // Output to the input stream is swallowed with 0, not refused with -1, so a caller cannot take
    // it for an error.
    EXPECT_EQ(OSAL.iFputs("dropped", OSAL_STDIN), 0);
    EXPECT_EQ(OSAL.iFputc('x', OSAL_STDIN), 0);
    char acByte = 0;
    EXPECT_EQ(OSAL.tFread(&acByte, 1, 1, OSAL_STDIN), 0u);
    EXPECT_EQ(gsStandardError.find("dropped"), std::string::npos);
    // The standard streams cannot be closed.
    EXPECT_EQ(OSAL.iFclose(OSAL_STDOUT), -1);
    EXPECT_EQ(OSAL.iFclose(OSAL_STDIN), -1);
    // The refused close must leave the stream usable, so one more print has to answer its 10
    // characters.
    EXPECT_EQ(OSAL.iPrintf(OSAL_STDOUT, "still here"), 10);
}

TEST_F(FileTest, PrintDropsEmptyAndOverlongTexts)
{
    const std::string sFile = sPath("print");
    OSAL_FILE_OBJECT hFile = OSAL.hFopen(sFile.c_str(), "w");
    ASSERT_NE(hFile, nullptr);
    // The lengths lie on both sides of the limit: 1023 characters and the terminator fill 1024
    // bytes, and one character more no longer fits.
    const std::string s1023(1023, 'a');
    const std::string s1024(1024, 'b');
    const std::string s2000(2000, 'c');
    EXPECT_EQ(OSAL.iPrintf(hFile, "%s", s1023.c_str()), 1023);
    // A text that is too long is dropped whole, not cut, and answers 0 just like an empty one.
    // Only a null format is a failure with -1.
    EXPECT_EQ(OSAL.iPrintf(hFile, "%s", s1024.c_str()), 0);
    EXPECT_EQ(OSAL.iPrintf(hFile, "%s", s2000.c_str()), 0);
    EXPECT_EQ(OSAL.iPrintf(hFile, "%s", ""), 0);
    EXPECT_EQ(OSAL.iPrintf(hFile, nullptr), -1);
    EXPECT_EQ(OSAL.iFclose(hFile), 0);
    // The file holds the 1023 characters and nothing else, so no part of the longer texts was
    // written.
    EXPECT_EQ(sRead(sFile), s1023);
}

TEST_F(FileTest, ConcurrentPrintsKeepTheirLinesWhole)
{
    const std::string sFile = sPath("lines");
    OSAL_FILE_OBJECT hFile = OSAL.hFopen(sFile.c_str(), "w");
    ASSERT_NE(hFile, nullptr);
    // The thread number must stay at one digit and the line number within three, because the
    // length check below relies on all lines being equally wide.
    constexpr int kiThreads = 4;
    constexpr int kiLines = 200;
    std::thread asThreads[kiThreads];
    for (int iThread = 0; iThread < kiThreads; ++iThread)
    {
        // The thread index is captured by value, since the loop goes on changing it while the
        // thread runs.
        asThreads[iThread] = std::thread(
            [hFile, iThread]
            {
                for (int iLine = 0; iLine < kiLines; ++iLine)
                {
                    OSAL.iPrintf(hFile, "thread %d line %03d ------------------------------\n", iThread,
                                 iLine);
                }
            });
    }
    for (std::thread& sThread : asThreads)
    {
        // All threads have to be done before the file is closed, as they print through the same
        // handle.
        sThread.join();
    }
    EXPECT_EQ(OSAL.iFclose(hFile), 0);
    std::istringstream sIn(sRead(sFile));
    int iCount = 0;
    for (std::string sLine; std::getline(sIn, sLine); ++iCount)
    {
        ASSERT_EQ(sLine.size(), 48u) << sLine;
    }
    EXPECT_EQ(iCount, kiThreads * kiLines);
}

// ---------------------------------------------------------------------------------------------
// Usage lock
// ---------------------------------------------------------------------------------------------

TEST_F(FileTest, CloseWaitsUntilEveryUserReleased)
{
    OSAL_FILE_OBJECT hFile = OSAL.hFopen(sPath("used").c_str(), "w");
    ASSERT_NE(hFile, nullptr);
    // Releasing a file nobody uses does nothing.
    EXPECT_EQ(OSAL.iIoctl(hFile, 1), 0);
    // Control 0 takes a use of the file and control 1 gives it back. The release before this, with
    // no user, must not push the count below zero.
    EXPECT_EQ(OSAL.iIoctl(hFile, 0), 0);
    EXPECT_EQ(OSAL.iIoctl(hFile, 0), 0);
    EXPECT_NE(hFile->hUsageLock, nullptr);
    // Two uses taken leave the count at 1, not 2, so the field must not be read as the number of
    // users.
    EXPECT_EQ(hFile->un32UsageCount, 1u);
    std::atomic<bool> bClosed{false};
    // Set up before the thread starts. The closer asks to be watched before it calls iFclose, so
    // the test can see that it is really blocked and need not guess with a sleep.
    kernel_test::BlockedWaits sWaits;
    std::thread sCloser(
        [&]
        {
            kernel_test::BlockedWaits::vWatchThisThread();
            EXPECT_EQ(OSAL.iFclose(hFile), 0);
            bClosed = true;
        });
    ASSERT_TRUE(sWaits.bBlocked()) << "the close should wait for its users";
    EXPECT_FALSE(bClosed);
    // The first of two users lets go: the lock is not given, so the close stays in its wait.
    const OSAL_SEM_OBJECT hUsage = hFile->hUsageLock;
    // The lock's handle was copied while the file was surely alive, so the checks that follow do
    // not have to go through the file record to reach it.
    EXPECT_EQ(OSAL.iIoctl(hFile, 1), 0);
    OSAL_SEM_INFO_STRUCT sUsage = {};
    ASSERT_EQ(OSAL_eSemGetInfo(hUsage, &sUsage), OSAL_SUCCESS);
    // A highest count of 0 means that the lock was not given even briefly. Together with no
    // wakeups this excludes a closer that woke up and went back to waiting.
    EXPECT_EQ(sUsage.un32HighestCount, 0u) << "released by one user of two";
    EXPECT_EQ(sWaits.un32Wakeups(), 0u);
    EXPECT_FALSE(bClosed);
    // The last release lets the close go on, and the close frees the record. From here on this
    // thread must not touch hFile.
    EXPECT_EQ(OSAL.iIoctl(hFile, 1), 0);
    // Joining first makes the check of bClosed independent of timing.
    sCloser.join();
    EXPECT_TRUE(bClosed);
}

// The lowest free descriptor: the one the next open gets.
int iLowestFreeDescriptor()
{
    // dup returns the lowest free descriptor by definition, and closing it at once leaves the
    // number free again. Standard input has to be open, and the answer holds only while no other
    // thread opens or closes descriptors.
    const int iProbe = ::dup(STDIN_FILENO);
    ::close(iProbe);
    return iProbe;
}

// Blocks the object statistics count now.
uint32_t un32ObjectBlocks()
{
    OSAL_MEMORY_STATISTICS_STRUCT sObjects{};
    OSAL_MEMORY_STATISTICS_STRUCT sNamed{};
    // Both structures are filled by the call, and only the object one is used. The expectation
    // reports a failed query, which would otherwise pass as 0 blocks.
    EXPECT_TRUE(OSAL_bCoreStatisticsGet(&sObjects, &sNamed));
    return sObjects.un32CurrentBlocks;
}

TEST_F(FileTest, AFailedCloseStillFreesTheStreamAndItsRecord)
{
    struct CASE
    {
        const char* pacWhat; // why the close fails
        bool bDeviceFull;    // write to a device that has no room, else the seam fails fclose
    };
    const CASE asCases[] = {
        {"buffered bytes find no room on /dev/full", true},
        {"the system's close reports an error", false},
    };
    for (const CASE& sCase : asCases)
    {
        // Both baselines are taken again for each case, before the open, so a leak in one case
        // does not hide in the numbers of the next.
        const int iDescriptor = iLowestFreeDescriptor();
        const uint32_t un32Blocks = un32ObjectBlocks();
        const std::string sFile = sCase.bDeviceFull ? std::string("/dev/full") : sPath("closing");
        OSAL_FILE_OBJECT hFile = OSAL.hFopen(sFile.c_str(), "w");
        ASSERT_NE(hFile, nullptr) << sCase.pacWhat;
        // An open file accounts for exactly one object block, which makes the comparison after the
        // close a test for the record.
        EXPECT_EQ(un32ObjectBlocks(), un32Blocks + 1) << sCase.pacWhat;
        // The write succeeds even on /dev/full, because the five bytes only go into the stream's
        // buffer. The lack of room shows when the close flushes them.
        EXPECT_EQ(OSAL.tFwrite("bytes", 1, 5, hFile), 5u) << sCase.pacWhat;
        if (sCase.bDeviceFull)
        {
            EXPECT_EQ(OSAL.iFclose(hFile), -1) << sCase.pacWhat;
        }
        else
        {
            OS_SyscallFault<&OS_SYSCALLS_STRUCT::fclose> sFault(1, EIO, EOF);
            EXPECT_EQ(OSAL.iFclose(hFile), -1) << sCase.pacWhat;
            // Confirms that the injected failure was used, so the -1 really comes from fclose and
            // not from an earlier step.
            EXPECT_EQ(sFault.un32Failed(), 1u) << sCase.pacWhat;
        }
        // The record is freed (a second close would free it twice) and the stream's descriptor
        // is free again.
        EXPECT_EQ(un32ObjectBlocks(), un32Blocks) << sCase.pacWhat;
        // A stream left open would still hold its descriptor, and the probe would return a higher
        // number.
        EXPECT_EQ(iLowestFreeDescriptor(), iDescriptor) << sCase.pacWhat;
    }
}

// ---------------------------------------------------------------------------------------------
// Remove and rename
// ---------------------------------------------------------------------------------------------

// A remove that answers success and leaves the file where it is.
int iRemoveNothing(const char* /*pacPath*/)
{
    return 0;
}

TEST_F(FileTest, RemoveReportsWhatIsLeft)
{
    const std::string sFile = sPath("f");
    EXPECT_EQ(OSAL.iRemove(nullptr), -1);
    // Nothing there: nothing to do.
    EXPECT_EQ(OSAL.iRemove(sFile.c_str()), 0);
    vWrite(sFile, "x");
    EXPECT_EQ(OSAL.iRemove(sFile.c_str()), 0);
    EXPECT_FALSE(bExists(sFile));

    // A read-only file is left alone, and the caller is told so (even where it could go).
    vWrite(sFile, "x");
    // Without write permission on the file itself, POSIX would still allow the removal, since that
    // depends on the directory. The refusal is OSAL's own check.
    ASSERT_EQ(chmod(sFile.c_str(), 0444), 0);
    EXPECT_EQ(OSAL.iRemove(sFile.c_str()), -1);
    EXPECT_TRUE(bExists(sFile));
    // The permission is restored so that the failures below come from the replaced system call and
    // not from the read-only check.
    ASSERT_EQ(chmod(sFile.c_str(), 0644), 0);

    // The system call fails: its result comes back and the file stays.
    {
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::remove> sFault(1, EACCES, -1);
        EXPECT_EQ(OSAL.iRemove(sFile.c_str()), -1);
        EXPECT_EQ(sFault.un32Failed(), 1u);
    }
    EXPECT_TRUE(bExists(sFile));

    // The call claims success but the file is still there after the checks.
    {
        OS_SyscallSwap<&OS_SYSCALLS_STRUCT::remove> sSwap(iRemoveNothing);
        const auto tStart = std::chrono::steady_clock::now();
        EXPECT_EQ(OSAL.iRemove(sFile.c_str()), -1);
        const auto tElapsed = std::chrono::steady_clock::now() - tStart;
        // The lower limit shows that the result was not given at once: OSAL looks for the file
        // over some time before it reports failure. The upper limit is wide and only catches a
        // wait that does not end.
        EXPECT_GE(tElapsed, std::chrono::milliseconds(90));
        EXPECT_LT(tElapsed, std::chrono::milliseconds(2000));
    }
    EXPECT_TRUE(bExists(sFile));
}

TEST_F(FileTest, Rename)
{
    const std::string sOld = sPath("old");
    const std::string sNew = sPath("new");
    vWrite(sOld, "moved");
    EXPECT_EQ(OSAL.iRename(nullptr, sNew.c_str()), -1);
    EXPECT_EQ(OSAL.iRename(sOld.c_str(), nullptr), -1);
    EXPECT_EQ(OSAL.iRename(sOld.c_str(), sNew.c_str()), 0);
    EXPECT_EQ(sRead(sNew), "moved");
    // The old name no longer exists after the first rename, so the same call has to fail now.
    EXPECT_NE(OSAL.iRename(sOld.c_str(), sNew.c_str()), 0);
}

// ---------------------------------------------------------------------------------------------
// Copy
// ---------------------------------------------------------------------------------------------

std::string sPattern(size_t tBytes)
{
    std::string sData(tBytes, '\0');
    for (size_t tIndex = 0; tIndex < tBytes; ++tIndex)
    {
        // The second term keeps blocks from looking alike. With tIndex * 7 alone the bytes repeat
        // every 256, so every block of 4096 would be equal and a swapped or doubled one would
        // pass. With it, index 0 gives 0 and index 4096 gives 28672 + 16, which is 16 in the low
        // byte.
        sData[tIndex] = static_cast<char>((tIndex * 7 + tIndex / 251) & 0xFF);
    }
    return sData;
}

TEST_F(FileTest, CopyWholeFilesOfSeveralSizes)
{
    // The sizes cover an empty file, a single byte, both sides of 4096 and the value itself. 10000
    // is two full blocks and a remainder of 1808.
    for (size_t tBytes : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{10000}})
    {
        const std::string sSource = sPath("src" + std::to_string(tBytes));
        const std::string sDestination = sPath("dst" + std::to_string(tBytes));
        const std::string sData = sPattern(tBytes);
        vWrite(sSource, sData);
        // In spite of its name the function answers 0 for success and -1 for failure, so its
        // result must not be used as a truth value.
        EXPECT_EQ(OSAL.bFileCopy(sSource.c_str(), sDestination.c_str(), FALSE), 0) << tBytes;
        EXPECT_EQ(sRead(sDestination), sData) << tBytes;
    }
}

TEST_F(FileTest, CopyRefusesAnExistingDestinationUnlessToldToOverwrite)
{
    const std::string sSource = sPath("src");
    const std::string sDestination = sPath("dst");
    vWrite(sSource, "new content");
    vWrite(sDestination, "old");
    // The refusal has to come before the destination is opened for writing, since opening it that
    // way would already empty it.
    EXPECT_EQ(OSAL.bFileCopy(sSource.c_str(), sDestination.c_str(), FALSE), -1);
    EXPECT_EQ(sRead(sDestination), "old");
    EXPECT_EQ(OSAL.bFileCopy(sSource.c_str(), sDestination.c_str(), TRUE), 0);
    EXPECT_EQ(sRead(sDestination), "new content");
    // Copying a file onto itself would empty it.
    EXPECT_EQ(OSAL.bFileCopy(sSource.c_str(), sSource.c_str(), TRUE), -1);
    EXPECT_EQ(sRead(sSource), "new content");
    EXPECT_EQ(OSAL.bFileCopy(nullptr, sDestination.c_str(), TRUE), -1);
    EXPECT_EQ(OSAL.bFileCopy(sSource.c_str(), nullptr, TRUE), -1);
    EXPECT_EQ(OSAL.bFileCopy(sPath("missing").c_str(), sPath("dst2").c_str(), TRUE), -1);
    // The missing source must be noticed before a destination is created, even with overwriting
    // allowed.
    EXPECT_FALSE(bExists(sPath("dst2")));
}

TEST_F(FileTest, FailedCopyLeavesNoPartialDestination)
{
    const std::string sSource = sPath("src");
    // 12388 bytes are three full blocks and one of 100, so a failure on the second transfer lies
    // in the middle of the copy.
    const std::string sData = sPattern(3 * 4096 + 100);
    vWrite(sSource, sData);
    struct CASE
    {
        const char* pacWhat;
        int iFailingRead;  // the stdio read that fails (0: none)
        int iFailingWrite; // the stdio write that fails (0: none)
    };
    const CASE asCases[] = {
        {"source fails after the first chunk", 2, 0},
        {"source fails at once", 1, 0},
        {"destination fails on the second chunk", 0, 2},
    };
    for (const CASE& sCase : asCases)
    {
        // Every case uses the same name and forbids overwriting, so it depends on the case before
        // having left no file there.
        const std::string sDestination = sPath("dst");
        int iResult = 0;
        if (sCase.iFailingRead != 0)
        {
            // The fault object lives only in this branch, so it covers the copy and not the file
            // checks that follow. The first argument selects which call fails, counted from 1.
            OS_SyscallFault<&OS_SYSCALLS_STRUCT::fread> sFault(sCase.iFailingRead, EIO, 0, 0);
            iResult = OSAL.bFileCopy(sSource.c_str(), sDestination.c_str(), FALSE);
        }
        else
        {
            OS_SyscallFault<&OS_SYSCALLS_STRUCT::fwrite> sFault(sCase.iFailingWrite, ENOSPC, 0, 0);
            iResult = OSAL.bFileCopy(sSource.c_str(), sDestination.c_str(), FALSE);
        }
        EXPECT_EQ(iResult, -1) << sCase.pacWhat;
        EXPECT_FALSE(bExists(sDestination)) << sCase.pacWhat;
        // A failed copy must clean up the destination only and leave the source untouched.
        EXPECT_EQ(sRead(sSource), sData) << sCase.pacWhat;
    }
}

// A close that reports a failure has ended the stream all the same (fclose does), so the record
// must not stay behind.
int iCloseThenFail(FILE* psStream)
{
    (void)::fclose(psStream);
    // Set after the real fclose, which may change errno itself.
    errno = EIO;
    return EOF;
}

TEST_F(FileTest, AFailedCloseStillFreesTheRecord)
{
    const std::string sFile = sPath("f");
    vWrite(sFile, "x");
    uint32_t un32Before = 0;
    // Only the second value is asked for. It is taken before the open, so an equal value after the
    // failed close means that the record was given back.
    ASSERT_TRUE(OSAL_bMemoryUsage(nullptr, &un32Before, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr));
    OSAL_FILE_OBJECT hFile = OSAL.hFopen(sFile.c_str(), "rb");
    ASSERT_NE(hFile, nullptr);
    {
        // The inner block limits the replacement to this one close.
        OS_SyscallSwap<&OS_SYSCALLS_STRUCT::fclose> sSwap(iCloseThenFail);
        EXPECT_EQ(OSAL.iFclose(hFile), -1);
    }
    uint32_t un32After = 0;
    ASSERT_TRUE(OSAL_bMemoryUsage(nullptr, &un32After, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr));
    EXPECT_EQ(un32After, un32Before);
}

// Reads that stop delivering after the first chunk, as from a file that shrank meanwhile.
size_t tShrinkingRead(void* pvBuffer, size_t tSize, size_t tCount, FILE* psStream)
{
    // The counter lives as long as the process, so exactly one call delivers data. That is enough
    // for the single copy that uses it.
    static int iCalls = 0;
    return (++iCalls == 1) ? ::fread(pvBuffer, tSize, tCount, psStream) : 0;
}

TEST_F(FileTest, CopyOfAShrinkingSourceEnds)
{
    const std::string sSource = sPath("src");
    vWrite(sSource, sPattern(2 * 4096));
    // The replaced read returns 0 without touching the stream, so neither its end nor its error
    // indicator is set. A copy that waited for one of them would loop forever, and one that took 0
    // for the end would report success for half a file of 8192 bytes.
    OS_SyscallSwap<&OS_SYSCALLS_STRUCT::fread> sSwap(tShrinkingRead);
    EXPECT_EQ(OSAL.bFileCopy(sSource.c_str(), sPath("dst").c_str(), FALSE), -1);
    EXPECT_FALSE(bExists(sPath("dst")));
}

// ---------------------------------------------------------------------------------------------
// Library directory
// ---------------------------------------------------------------------------------------------

TEST_F(FileTest, LibraryDirectoryOpensNeverFollowALink)
{
    const std::string sOutside = sPath("outside");
    vWrite(sOutside, "precious");
    const std::string sLibrary = sPath("lib");
    ASSERT_EQ(mkdir(sLibrary.c_str(), 0700), 0);
    // From here on, paths below this directory are opened under the stricter rule. The setting is
    // made through the global interface and holds until it is changed, so it is reset further
    // down.
    ASSERT_TRUE(OSAL.bFileSystemSetTempPath(sLibrary.c_str()));
    const std::string sLink = sLibrary + "/kra.cfg";
    ASSERT_EQ(symlink(sOutside.c_str(), sLink.c_str()), 0);
    for (const char* pacMode : {"w", "wb", "a", "r+", "w+", "r"})
    {
        // Reading is refused as well as writing, so the rule does not depend on whether the target
        // could be damaged.
        EXPECT_EQ(OSAL.hFopen(sLink.c_str(), pacMode), nullptr) << pacMode;
    }
    // If a link had been followed, the "w" modes would have emptied the target, so its unchanged
    // text confirms the refusals.
    EXPECT_EQ(sRead(sOutside), "precious");

    // Outside the library directory a link is an ordinary path.
    ASSERT_TRUE(OSAL.bFileSystemSetTempPath(nullptr));
    // The same link opens now, which shows that the refusals came from the directory setting and
    // not from the link itself.
    OSAL_FILE_OBJECT hFile = OSAL.hFopen(sLink.c_str(), "r");
    ASSERT_NE(hFile, nullptr);
    EXPECT_EQ(OSAL.iFclose(hFile), 0);
}

TEST_F(FileTest, LibraryDirectoryFilesAreCreatedAndReopened)
{
    // The directory is given with a trailing slash here and without one in the link test, so both
    // spellings are in use.
    ASSERT_TRUE(OSAL.bFileSystemSetTempPath((m_sDir + "/").c_str()));
    const std::string sFile = sPath("aco.bin");
    OSAL_FILE_OBJECT hFile = OSAL.hFopen(sFile.c_str(), "wb");
    ASSERT_NE(hFile, nullptr);
    EXPECT_EQ(OSAL.tFwrite("12345", 1, 5, hFile), 5u);
    EXPECT_EQ(OSAL.iFclose(hFile), 0);
    // Opening the existing file for appending must keep its content, so the 6 lands behind
    // "12345".
    hFile = OSAL.hFopen(sFile.c_str(), "ab");
    ASSERT_NE(hFile, nullptr);
    EXPECT_EQ(OSAL.tFwrite("6", 1, 1, hFile), 1u);
    EXPECT_EQ(OSAL.iFclose(hFile), 0);
    EXPECT_EQ(sRead(sFile), "123456");
    // An existing file opened for writing is truncated as usual.
    hFile = OSAL.hFopen(sFile.c_str(), "w+");
    ASSERT_NE(hFile, nullptr);
    EXPECT_EQ(OSAL.tFwrite("z", 1, 1, hFile), 1u);
    EXPECT_EQ(OSAL.iFclose(hFile), 0);
    // Had the old content been kept, the file would read "z23456".
    EXPECT_EQ(sRead(sFile), "z");
    // A missing file opened for reading stays missing.
    EXPECT_EQ(OSAL.hFopen(sPath("none").c_str(), "r"), nullptr);
    // The failed open must not have created the file as a side effect.
    EXPECT_FALSE(bExists(sPath("none")));
}

// ---------------------------------------------------------------------------------------------
// Reserved entries
// ---------------------------------------------------------------------------------------------

TEST(FileReservedTest, FixedResults)
{
    // The entries do no work that shows here: the test pins the constant each one returns, 0 for
    // the odd numbers and -1 for the even ones. The first takes further arguments of mixed types.
    EXPECT_EQ(OSAL.iFileReserved1(1, "two", 3.0), 0);
    EXPECT_EQ(OSAL.iFileReserved2(), -1);
    EXPECT_EQ(OSAL.iFileReserved3(), 0);
    EXPECT_EQ(OSAL.iFileReserved4(), -1);
    EXPECT_EQ(OSAL.iFileReserved5(), 0);
    // Returns nothing, so the test is only that the call with a null pointer comes back.
    OSAL.vDump(OSAL_STDOUT, nullptr, "x", 1);
}

} // namespace
