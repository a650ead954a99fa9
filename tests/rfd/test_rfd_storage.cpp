// The file-delivery storage functions: exact-size record reads, piecewise copies that leave no
// partial result, and directory walks that delete, copy, count and flush without following links.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "data/rfd/rfd_storage.h"
#include "osal/os/posix/port/os_syscalls.h"
#include "osal/temp_dir_test.h"
#include "osal/test_task_support.h"

namespace
{

namespace fs = std::filesystem;

// Each test builds a small tree under a temporary directory with sDir and vWrite, makes one or
// more storage calls on it, and then looks at the disk itself with setNames, sRead and bExists, so
// a returned status is checked against what really stayed or went. Failures of the system are
// produced by replacing an entry of the OSAL syscall table for the length of a block.
class RfdStorageTest : public osal_test::TempDirTest
{
  protected:
    RfdStorageTest() : TempDirTest("rfd-storage") {}
    void SetUp() override
    {
        // A failed ASSERT returns from SetUp at once, so no directory is set up when the OSAL does
        // not start.
        ASSERT_TRUE(kernel_test::bOsalStart());
        // A fatal failure inside the base SetUp only returns from that function; the wrapper is
        // what makes it end this one too.
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
    }
    // Makes the directories of a relative path and returns its full path.
    std::string sDir(const std::string& sName) const
    {
        // Missing parents are made as well and an existing directory is no error, so a test may
        // name "top/sub" before or after "top".
        fs::create_directories(sPath(sName));
        return sPath(sName);
    }
    // The names in a directory.
    static std::set<std::string> setNames(const std::string& sDirectory)
    {
        std::set<std::string> setOut;
        for (const auto& sEntry : fs::directory_iterator(sDirectory))
        {
            setOut.insert(sEntry.path().filename().string());
        }
        return setOut;
    }
    static std::string sBytes(size_t tLength)
    {
        std::string sOut(tLength, '\0');
        for (size_t i = 0; i < tLength; ++i)
        {
            // Byte i is (131 * i + 7) mod 256: 7, 138, 13 and so on. As 131 is odd, all 256 values
            // occur before the pattern repeats, zero bytes included. The same length gives the
            // same bytes, so a test can call this again for the expected content.
            sOut[i] = static_cast<char>((i * 131u + 7u) & 0xFFu);
        }
        return sOut;
    }
};

// The record is 428 bytes long. One byte less is a failed read, one byte more is a different size,
// and without the check the extra byte is simply left unread. The count tells how much reached the
// buffer even when the status is an error: 427 for the short file, 428 for the long one.
TEST_F(RfdStorageTest, ARecordReadWithTheSizeCheckMustHaveExactlyItsLength)
{
    struct Case
    {
        size_t tFileBytes;    // length of "fset.dat" on disk
        BOOLEAN bCheck;       // size check asked for
        RFD_STATUS eExpected; // result
        size_t tExpectedRead; // bytes reported read
    } constexpr asCases[] = {
        {427, TRUE, RFD_STATUS_READ_FAILED, 427},  {428, TRUE, RFD_STATUS_OK, 428},
        {429, TRUE, RFD_STATUS_SIZE_DIFFERS, 428}, {429, FALSE, RFD_STATUS_OK, 428},
        {0, TRUE, RFD_STATUS_READ_FAILED, 0},
    };
    const std::string sFile = sPath("fset.dat");
    for (const Case& sCase : asCases)
    {
        SCOPED_TRACE(sCase.tFileBytes);
        const std::string sContent = sBytes(sCase.tFileBytes);
        vWrite(sFile, sContent);
        char acBuffer[428] = {};
        // The start value matches no row, so a count that was left unset shows up, also in the
        // failing rows.
        size_t tRead = 99999;
        EXPECT_EQ(RFD_ReadFile(sFile.c_str(), acBuffer, sizeof acBuffer, &tRead, sCase.bCheck),
                  sCase.eExpected);
        EXPECT_EQ(tRead, sCase.tExpectedRead);
        // The length is passed because the content holds zero bytes; a plain C string would stop
        // at the first one.
        EXPECT_EQ(std::string(acBuffer, tRead), sContent.substr(0, tRead));
    }
    char acBuffer[8];
    size_t tRead = 5;
    // A file that cannot be opened still sets the count, from the 5 before the call to 0.
    EXPECT_EQ(RFD_ReadFile(sPath("none").c_str(), acBuffer, sizeof acBuffer, &tRead, TRUE),
              RFD_STATUS_OPEN_FAILED);
    EXPECT_EQ(tRead, 0u);
}

TEST_F(RfdStorageTest, WritesRewriteWholeAppendsAddAndAnEmptyFileTruncates)
{
    const std::string sFile = sPath("rec");
    EXPECT_EQ(RFD_WriteFile(sFile.c_str(), "abcdef", 6), RFD_STATUS_OK);
    // The second write is shorter on purpose: without truncation the file would read "xyzdef".
    EXPECT_EQ(RFD_WriteFile(sFile.c_str(), "xyz", 3), RFD_STATUS_OK);
    EXPECT_EQ(sRead(sFile), "xyz");
    EXPECT_EQ(RFD_AppendFile(sFile.c_str(), "12", 2), RFD_STATUS_OK);
    EXPECT_EQ(sRead(sFile), "xyz12");
    EXPECT_EQ(RFD_CreateEmptyFile(sFile.c_str()), RFD_STATUS_OK);
    EXPECT_TRUE(bExists(sFile));
    EXPECT_EQ(sRead(sFile), "");
    // Neither call makes missing parent directories.
    EXPECT_EQ(RFD_WriteFile(sPath("no/such/dir").c_str(), "a", 1), RFD_STATUS_OPEN_FAILED);
    EXPECT_EQ(RFD_CreateEmptyFile(sPath("no/such/dir").c_str()), RFD_STATUS_OPEN_FAILED);
    {
        // The first fwrite in this block returns 0 with ENOSPC, and later ones work again. The
        // block limits how long the fault stays in place.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::fwrite> sFault(1, ENOSPC, 0);
        EXPECT_EQ(RFD_WriteFile(sFile.c_str(), "abc", 3), RFD_STATUS_WRITE_SHORT);
        EXPECT_EQ(RFD_AppendFile(sFile.c_str(), "abc", 3), RFD_STATUS_OK) << "only the first write fails";
    }
}

TEST_F(RfdStorageTest, CopiesMoveEveryByteAcrossPieceBoundaries)
{
    // The lengths sit around the piece size: nothing, one byte, one byte under, exactly one piece,
    // one byte over, and three full pieces with a rest of 5 bytes.
    for (const size_t tLength : {size_t{0}, size_t{1}, RFD_COPY_PIECE_BYTES - 1, RFD_COPY_PIECE_BYTES,
                                 RFD_COPY_PIECE_BYTES + 1, 3 * RFD_COPY_PIECE_BYTES + 5})
    {
        SCOPED_TRACE(tLength);
        const std::string sContent = sBytes(tLength);
        vWrite(sPath("src"), sContent);
        // The old content is 26 bytes long, so the copies of 0 and 1 bytes would show a tail left
        // behind by a missing truncation.
        vWrite(sPath("dst"), "old content that is longer");
        EXPECT_EQ(RFD_CopyFile(sPath("dst").c_str(), sPath("src").c_str()), RFD_STATUS_OK);
        EXPECT_EQ(sRead(sPath("dst")), sContent);
        vWrite(sPath("app"), "head");
        // The argument order differs between the two calls: RFD_CopyFile takes the destination
        // first, RFD_AppendFileToFile takes the source first.
        EXPECT_EQ(RFD_AppendFileToFile(sPath("src").c_str(), sPath("app").c_str()), RFD_STATUS_OK);
        EXPECT_EQ(sRead(sPath("app")), "head" + sContent);
    }
}

TEST_F(RfdStorageTest, AFailedCopyLeavesNoPartialDestination)
{
    // Three full pieces, so a fault in the second call strikes after one piece is already in the
    // destination and there is something to clean up.
    vWrite(sPath("src"), sBytes(3 * RFD_COPY_PIECE_BYTES));
    EXPECT_EQ(RFD_CopyFile(sPath("dst").c_str(), sPath("none").c_str()), RFD_STATUS_OPEN_FAILED);
    EXPECT_FALSE(bExists(sPath("dst")));
    EXPECT_EQ(RFD_CopyFile(sPath("no/dir/dst").c_str(), sPath("src").c_str()), RFD_STATUS_OPEN_FAILED);
    {
        // The second piece cannot be written.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::fwrite> sFault(2, ENOSPC, 0);
        EXPECT_EQ(RFD_CopyFile(sPath("dst").c_str(), sPath("src").c_str()), RFD_STATUS_WRITE_SHORT);
        EXPECT_FALSE(bExists(sPath("dst")));
    }
    {
        // The source fails to read in its second piece: it is not at its end.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::fread> sFault(2, EIO, 0);
        // A short fread alone could also mean the end of the file. The copy has to tell the two
        // apart, or a truncated destination would be reported as good.
        EXPECT_EQ(RFD_CopyFile(sPath("dst").c_str(), sPath("src").c_str()), RFD_STATUS_READ_FAILED);
        EXPECT_FALSE(bExists(sPath("dst")));
    }
    {
        // The copy needs heap memory for its work; when that is refused the destination must not
        // appear either.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::malloc> sFault(1, ENOMEM, nullptr, 0);
        EXPECT_EQ(RFD_CopyFile(sPath("dst").c_str(), sPath("src").c_str()), RFD_STATUS_NO_MEMORY);
    }
    EXPECT_FALSE(bExists(sPath("dst")));
}

TEST_F(RfdStorageTest, DeletingContentsKeepsSubdirectoriesUnlessAskedAndReportsWhatStays)
{
    const std::string sTop = sDir("top");
    vWrite(sTop + "/a", "1");
    vWrite(sTop + "/b", "2");
    vWrite(sDir("top/sub") + "/inner", "3");
    sDir("top/empty");
    // Subdirectories that were not asked for do not count as left over, so the result is TRUE
    // although "sub" and "empty" remain.
    EXPECT_TRUE(RFD_DeleteDirectoryContents(sTop.c_str(), FALSE));
    EXPECT_EQ(setNames(sTop), (std::set<std::string>{"sub", "empty"}));
    EXPECT_TRUE(bExists(sTop + "/sub/inner"));

    // With the flag the empty subdirectory goes; the full one stays and is reported.
    EXPECT_FALSE(RFD_DeleteDirectoryContents(sTop.c_str(), TRUE));
    EXPECT_EQ(setNames(sTop), (std::set<std::string>{"sub"}));
    // "sub" is now empty, so the same call that just failed can remove it.
    ASSERT_EQ(::unlink((sTop + "/sub/inner").c_str()), 0);
    EXPECT_TRUE(RFD_DeleteDirectoryContents(sTop.c_str(), TRUE));
    EXPECT_TRUE(setNames(sTop).empty());
    EXPECT_TRUE(RFD_DeleteDirectoryContents(sTop.c_str(), TRUE)) << "an empty directory is listed to its end";
    EXPECT_FALSE(RFD_DeleteDirectoryContents(sPath("none").c_str(), TRUE));

    // A file whose removal fails is still there: no success is reported.
    vWrite(sTop + "/stuck", "x");
    {
        // The faked removal returns -1 and touches nothing on disk, so the result has to come from
        // the call's outcome.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::remove> sFault(1, EIO, -1, 0);
        EXPECT_FALSE(RFD_DeleteDirectoryContents(sTop.c_str(), FALSE));
    }
    EXPECT_TRUE(bExists(sTop + "/stuck"));

    vWrite(sDir("whole/d") + "/f", "x");
    vWrite(sPath("whole/g"), "y");
    // This call goes one level down at most: an empty subdirectory can go, one with a file in it
    // blocks the removal of its parent.
    EXPECT_FALSE(RFD_DeleteDirectory(sPath("whole").c_str())) << "d is not empty, so whole stays";
    EXPECT_TRUE(bExists(sPath("whole/d/f")));
    ASSERT_EQ(::unlink(sPath("whole/d/f").c_str()), 0);
    EXPECT_TRUE(RFD_DeleteDirectory(sPath("whole").c_str()));
    EXPECT_FALSE(bExists(sPath("whole")));
}

TEST_F(RfdStorageTest, ATreeIsDeletedBottomUpAndItsTopKeptWhenAsked)
{
    const std::string sClient = sDir("client");
    vWrite(sDir("client/00001/collect/bak") + "/x", "x");
    // Files sit at different depths, because a directory can be removed only once everything below
    // it is gone.
    vWrite(sDir("client/00001/process/bak") + "/trans_st.dat", "12345678");
    vWrite(sClient + "/fset.dat", "f");
    EXPECT_TRUE(RFD_DeleteDirectoryTree(sClient.c_str(), TRUE));
    EXPECT_TRUE(bExists(sClient));
    EXPECT_TRUE(setNames(sClient).empty());

    vWrite(sDir("client/collect/bak") + "/x", "x");
    EXPECT_TRUE(RFD_DeleteDirectoryTree(sClient.c_str(), FALSE));
    EXPECT_FALSE(bExists(sClient));
    // Keeping the top does not turn a missing top into a success.
    EXPECT_FALSE(RFD_DeleteDirectoryTree(sClient.c_str(), TRUE));

    // A tree deeper than the storage layout can be is not walked to its bottom.
    std::string sDeep = "deep";
    // The loop runs RFD_TREE_DEPTH_MAX + 1 times, which puts the file's directory one level
    // further below "deep" than the limit number.
    for (uint32_t i = 0; i <= RFD_TREE_DEPTH_MAX; ++i)
    {
        sDeep += "/d";
    }
    vWrite(sDir(sDeep) + "/f", "x");
    EXPECT_FALSE(RFD_DeleteDirectoryTree(sPath("deep").c_str(), TRUE));
    EXPECT_TRUE(bExists(sPath(sDeep + "/f")));
}

TEST_F(RfdStorageTest, WalksRemoveLinksButNeverFollowThem)
{
    // Outside the tree: a directory with a file, and a lone file.
    vWrite(sDir("outside") + "/keep", "precious");
    vWrite(sPath("outside-file"), "also precious");
    const std::string sTree = sDir("tree");
    sDir("tree/sub");
    // One link lies below a subdirectory and points to a directory, the other lies at the top and
    // points to a file, so both kinds are met during the walk.
    ASSERT_EQ(::symlink(sPath("outside").c_str(), (sTree + "/sub/dirlink").c_str()), 0);
    ASSERT_EQ(::symlink(sPath("outside-file").c_str(), (sTree + "/filelink").c_str()), 0);
    vWrite(sTree + "/plain", "p");

    // Reads, writes and copies refuse to go through a link.
    char acBuffer[4];
    // The count pointer may be null when the caller does not need it.
    EXPECT_EQ(RFD_ReadFile((sTree + "/filelink").c_str(), acBuffer, sizeof acBuffer, nullptr, FALSE),
              RFD_STATUS_OPEN_FAILED);
    EXPECT_EQ(RFD_WriteFile((sTree + "/filelink").c_str(), "evil", 4), RFD_STATUS_OPEN_FAILED);
    EXPECT_EQ(RFD_CopyFile((sTree + "/filelink").c_str(), (sTree + "/plain").c_str()),
              RFD_STATUS_OPEN_FAILED);
    EXPECT_EQ(sRead(sPath("outside-file")), "also precious");

    // A copy of the directory's files takes the plain file only.
    const std::string sCopy = sDir("copy");
    // Passing over the links and the subdirectory is not an error: the copy still reports TRUE.
    EXPECT_TRUE(RFD_CopyDirectoryFiles(sCopy.c_str(), sTree.c_str(), "trans_st.dat"));
    EXPECT_EQ(setNames(sCopy), (std::set<std::string>{"plain"}));
    EXPECT_EQ(RFD_CountDirectoryEntries(sTree.c_str(), TRUE), 2) << "plain and sub; links are not counted";

    EXPECT_TRUE(RFD_DeleteDirectoryTree(sTree.c_str(), TRUE));
    EXPECT_TRUE(setNames(sTree).empty());
    EXPECT_EQ(sRead(sPath("outside/keep")), "precious");
    EXPECT_EQ(sRead(sPath("outside-file")), "also precious");

    // The same check for the flat deletion: the link itself goes even with the subdirectory flag
    // off, and its target keeps its content.
    ASSERT_EQ(::symlink(sPath("outside-file").c_str(), (sTree + "/filelink").c_str()), 0);
    EXPECT_TRUE(RFD_DeleteDirectoryContents(sTree.c_str(), FALSE));
    EXPECT_TRUE(setNames(sTree).empty());
    EXPECT_EQ(sRead(sPath("outside-file")), "also precious");
}

TEST_F(RfdStorageTest, DirectoryFilesAreCopiedExceptTheSkippedOneAndNeverFromSubdirectories)
{
    const std::string sSource = sDir("src");
    vWrite(sSource + "/trans_st.dat", "12345678");
    vWrite(sSource + "/fset.dat", "fs");
    vWrite(sSource + "/blk_000", sBytes(RFD_COPY_PIECE_BYTES + 1));
    vWrite(sDir("src/bak") + "/old", "o");
    const std::string sTarget = sDir("dst");
    EXPECT_TRUE(RFD_CopyDirectoryFiles(sTarget.c_str(), sSource.c_str(), "trans_st.dat"));
    EXPECT_EQ(setNames(sTarget), (std::set<std::string>{"fset.dat", "blk_000"}));
    EXPECT_EQ(sRead(sTarget + "/blk_000"), sBytes(RFD_COPY_PIECE_BYTES + 1));

    const std::string sOther = sDir("other");
    // A null skip name refuses the whole copy before a file is made. RFD_FlushDirectoryFiles
    // treats the same argument differently: it returns OK and flushes nothing.
    EXPECT_FALSE(RFD_CopyDirectoryFiles(sOther.c_str(), sSource.c_str(), nullptr)) << "no name to skip";
    EXPECT_TRUE(setNames(sOther).empty());
    // An empty source is a success with nothing to copy, while a missing source or a missing
    // target is a failure.
    EXPECT_TRUE(RFD_CopyDirectoryFiles(sOther.c_str(), sDir("empty").c_str(), "trans_st.dat"));
    EXPECT_FALSE(RFD_CopyDirectoryFiles(sOther.c_str(), sPath("none").c_str(), "trans_st.dat"));
    EXPECT_FALSE(RFD_CopyDirectoryFiles(sPath("none").c_str(), sSource.c_str(), "trans_st.dat"));
}

TEST_F(RfdStorageTest, EntriesAreCounted)
{
    const std::string sTop = sDir("top");
    EXPECT_EQ(RFD_CountDirectoryEntries(sTop.c_str(), TRUE), 0);
    vWrite(sTop + "/a", "1");
    vWrite(sTop + "/b", "2");
    sDir("top/c");
    EXPECT_EQ(RFD_CountDirectoryEntries(sTop.c_str(), FALSE), 2);
    EXPECT_EQ(RFD_CountDirectoryEntries(sTop.c_str(), TRUE), 3);
    // -1 keeps a directory that cannot be listed apart from an empty one, which gives 0.
    EXPECT_EQ(RFD_CountDirectoryEntries(sPath("none").c_str(), TRUE), -1);
}

// The counter is global because the replacement goes into the syscall table as a plain function
// and can carry no state of its own. It is set to 0 before each counted call.
std::atomic<int> giSyncs{0};
// Counts the call and passes it on, so the caller sees the real result and the data is really
// flushed.
int iCountingSync(int iFd)
{
    giSyncs.fetch_add(1);
    return ::fsync(iFd);
}

TEST_F(RfdStorageTest, FlushingADirectorysFilesSyncsEachButTheSkippedOne)
{
    const std::string sTop = sDir("top");
    vWrite(sTop + "/trans_st.dat", "12345678");
    vWrite(sTop + "/a", "1");
    vWrite(sTop + "/b", "2");
    sDir("top/bak");
    {
        OS_SyscallSwap<&OS_SYSCALLS_STRUCT::fsync> sSwap(iCountingSync);
        giSyncs.store(0);
        EXPECT_EQ(RFD_FlushDirectoryFiles(sTop.c_str(), "trans_st.dat"), RFD_STATUS_OK);
        // Two syncs for "a" and "b": the state file is skipped by name, and "bak" is a directory.
        EXPECT_EQ(giSyncs.load(), 2);
        giSyncs.store(0);
        EXPECT_EQ(RFD_FlushDirectoryFiles(sTop.c_str(), nullptr), RFD_STATUS_OK);
        EXPECT_EQ(giSyncs.load(), 0);
    }
    {
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::fsync> sFault(1, EIO, -1);
        // One failed sync is enough to fail the whole flush.
        EXPECT_EQ(RFD_FlushDirectoryFiles(sTop.c_str(), "trans_st.dat"), RFD_STATUS_FLUSH_FAILED);
    }
    EXPECT_EQ(RFD_FlushDirectoryFiles(sPath("none").c_str(), "trans_st.dat"), RFD_STATUS_LIST_FAILED);
}

} // namespace
