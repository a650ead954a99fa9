// File system: directory listings and reports, attributes, sizes and truncation of open files,
// the temporary path.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "osal/os/posix/port/os_syscalls.h"
#include "osal/osal.h"
#include "osal/osal_interface.h"
#include "osal/temp_dir_test.h"

namespace
{

class FileSystemTest : public osal_test::TempDirTest
{
  protected:
    FileSystemTest() : TempDirTest("osal-fs") {}
};

// ---------------------------------------------------------------------------------------------
// Directory listings
// ---------------------------------------------------------------------------------------------

std::vector<std::string> asNames(OSAL_LL_OBJECT hList)
{
    // Copies the names into strings, so the result outlives the release of the list, and sorts
    // them, since the order of directory entries is not fixed. The loop ends on a null entry and
    // so needs a list that does not wrap around.
    std::vector<std::string> asResult;
    void* pvData = nullptr;
    for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(hList, &pvData); hEntry != nullptr;
         hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
    {
        asResult.emplace_back(static_cast<const char*>(pvData));
    }
    std::sort(asResult.begin(), asResult.end());
    return asResult;
}

// pvArg must point to an int, which is raised once per call, also for names that are refused. The
// length test comes first: it keeps the pointer from going before the start of a short name, and
// it refuses a bare ".bin".
BOOLEAN bKeepBin(const char* pacName, void* pvArg)
{
    ++*static_cast<int*>(pvArg);
    const size_t tLength = strlen(pacName);
    return tLength > 4 && strcmp(pacName + tLength - 4, ".bin") == 0;
}

BOOLEAN bKeepNothing(const char* /*pacName*/, void* /*pvArg*/)
{
    return FALSE;
}

TEST_F(FileSystemTest, DirectoryWalk)
{
    for (const char* pacName : {"a.bin", "b.txt", ".hidden.bin"})
    {
        vWrite(sPath(pacName), "x");
    }
    ASSERT_EQ(mkdir(sPath("sub").c_str(), 0700), 0);

    OSAL_LL_OBJECT hList = nullptr;
    ASSERT_EQ(OSAL.eFileSystemGetDirItems(&hList, m_sDir.c_str(), nullptr, nullptr), OSAL_SUCCESS);
    EXPECT_EQ(asNames(hList), (std::vector<std::string>{".", "..", ".hidden.bin", "a.bin", "b.txt", "sub"}));
    EXPECT_EQ(OSAL.eFileSystemReleaseDirItems(hList), OSAL_SUCCESS);

    int iSeen = 0;
    hList = nullptr;
    ASSERT_EQ(OSAL.eFileSystemGetDirItems(&hList, m_sDir.c_str(), bKeepBin, &iSeen), OSAL_SUCCESS);
    EXPECT_EQ(asNames(hList), (std::vector<std::string>{".hidden.bin", "a.bin"}));
    // The filter is asked about ".", "..", the three files and "sub", so it sees six names
    // although it keeps two.
    EXPECT_EQ(iSeen, 6);
    EXPECT_EQ(OSAL.eFileSystemReleaseDirItems(hList), OSAL_SUCCESS);
}

TEST_F(FileSystemTest, DirectoryWalkFailuresLeaveTheOutputAlone)
{
    // A made-up non-null address that is compared and not followed; it shows that a failed call
    // does not write to the output, not even null.
    OSAL_LL_OBJECT hSentinel = reinterpret_cast<OSAL_LL_OBJECT>(0x1234);
    struct CASE
    {
        const char* pacWhat;
        const char* pacPath;
        OSAL_FS_DIR_ITEM_FILTER bFilter;
        OSAL_RETURN_CODE_ENUM eExpected;
    };
    // Kept in a variable because the table stores its c_str(), which must stay valid until the
    // loop is done.
    const std::string sMissing = sPath("missing");
    const CASE asCases[] = {
        {"filter refuses everything", m_sDir.c_str(), bKeepNothing, OSAL_NO_OBJECTS},
        {"missing directory", sMissing.c_str(), nullptr, OSAL_ERROR_UNKNOWN},
        {"empty path", "", nullptr, OSAL_ERROR_INVALID_POINTER},
        {"null path", nullptr, nullptr, OSAL_ERROR_INVALID_POINTER},
    };
    for (const CASE& sCase : asCases)
    {
        OSAL_LL_OBJECT hList = hSentinel;
        EXPECT_EQ(OSAL.eFileSystemGetDirItems(&hList, sCase.pacPath, sCase.bFilter, nullptr), sCase.eExpected)
            << sCase.pacWhat;
        EXPECT_EQ(hList, hSentinel) << sCase.pacWhat;
    }
    EXPECT_EQ(OSAL.eFileSystemGetDirItems(nullptr, m_sDir.c_str(), nullptr, nullptr),
              OSAL_ERROR_INVALID_POINTER);
}

TEST_F(FileSystemTest, DirectoryWalkWithoutMemoryReleasesWhatItMade)
{
    vWrite(sPath("a"), "x");
    // The item copies fail: the list made for them is released again.
    OSAL_LL_OBJECT hList = nullptr;
    {
        // The inner block ends the life of the fault object before the check of hList below and
        // the teardown run.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::malloc> sFault(2, ENOMEM, nullptr, 0);
        const OSAL_RETURN_CODE_ENUM eResult =
            OSAL.eFileSystemGetDirItems(&hList, m_sDir.c_str(), nullptr, nullptr);
        // The exact error code is left open; the rule is that the call fails and the output stays
        // null.
        EXPECT_NE(eResult, OSAL_SUCCESS);
    }
    EXPECT_EQ(hList, nullptr);
}

TEST_F(FileSystemTest, PrintDirectoryAndMakeRemoveDir)
{
    const std::string sSub = sPath("sub");
    EXPECT_TRUE(OSAL.bFileSystemMakeDir(sSub.c_str()));
    EXPECT_FALSE(OSAL.bFileSystemMakeDir(sSub.c_str()));
    // This entry gives the listing a name to find and keeps the directory from being empty, which
    // the refused removal below relies on.
    vWrite(sSub + "/entry", "x");
    const std::string sReport = sPath("report");
    OSAL_FILE_OBJECT hFile = OSAL.hFopen(sReport.c_str(), "w");
    ASSERT_NE(hFile, nullptr);
    EXPECT_TRUE(OSAL.bFileSystemPrintDirectory(hFile, sSub.c_str()));
    EXPECT_FALSE(OSAL.bFileSystemPrintDirectory(hFile, sPath("missing").c_str()));
    EXPECT_FALSE(OSAL.bFileSystemPrintDirectory(nullptr, sSub.c_str()));
    OSAL.vFileSystemPrintVolumes(hFile);
    OSAL.vFileSystemPrintVolumes(nullptr);
    // Closed before the report is read, since text may still be in the stream's buffer until then.
    EXPECT_EQ(OSAL.iFclose(hFile), 0);
    const std::string sText = sRead(sReport);
    EXPECT_NE(sText.find("entry\n"), std::string::npos);
    EXPECT_NE(sText.find(".\n"), std::string::npos);
    EXPECT_NE(sText.find("This API is currently not supported.\n"), std::string::npos);

    // Not empty: stays. Empty: goes. Missing: FALSE.
    EXPECT_FALSE(OSAL.bFileSystemRemoveDir(sSub.c_str()));
    // A plain unlink, past the API under test: emptying the directory is what turns the refusal
    // above into the success below.
    unlink((sSub + "/entry").c_str());
    EXPECT_TRUE(OSAL.bFileSystemRemoveDir(sSub.c_str()));
    EXPECT_FALSE(OSAL.bFileSystemRemoveDir(sSub.c_str()));
    EXPECT_FALSE(OSAL.bFileSystemMakeDir(nullptr));
    EXPECT_FALSE(OSAL.bFileSystemRemoveDir(nullptr));
}

TEST_F(FileSystemTest, PrintInfo)
{
    const std::string sReport = sPath("report");
    OSAL_FILE_OBJECT hFile = OSAL.hFopen(sReport.c_str(), "w");
    ASSERT_NE(hFile, nullptr);
    EXPECT_TRUE(OSAL.bFileSystemPrintInfo(hFile, m_sDir.c_str()));
    EXPECT_FALSE(OSAL.bFileSystemPrintInfo(hFile, sPath("missing").c_str()));
    EXPECT_FALSE(OSAL.bFileSystemPrintInfo(nullptr, m_sDir.c_str()));
    EXPECT_FALSE(OSAL.bFileSystemPrintInfo(hFile, nullptr));
    EXPECT_EQ(OSAL.iFclose(hFile), 0);
    const std::string sText = sRead(sReport);
    // rfind with position 0 can match at the very start alone, so this is a "starts with" test.
    // The values behind the labels depend on the machine, so here and below just the labels are
    // checked.
    EXPECT_EQ(sText.rfind("\nFile system information for '" + m_sDir + "'\nf_bsize = ", 0), 0u) << sText;
    for (const char* pacLine :
         {"\nf_frsize = ", "\nf_blocks = ", "\nf_bfree = ", "\nf_bavail = ", "\nf_files = ", "\nf_ffree = ",
          "\nf_favail = ", "\nf_fsid = ", "\nf_flag = ", "\nf_namemax = ", "\nf_basetype = ",
          " bytes total.\n", " bytes available.\n"})
    {
        EXPECT_NE(sText.find(pacLine), std::string::npos) << pacLine;
    }
}

// ---------------------------------------------------------------------------------------------
// Attributes
// ---------------------------------------------------------------------------------------------

TEST_F(FileSystemTest, AttributesOfPaths)
{
    vWrite(sPath(".x"), "x");
    vWrite(sPath("plain"), "x");
    ASSERT_EQ(chmod(sPath("plain").c_str(), 0400), 0);
    ASSERT_EQ(symlink(sPath("plain").c_str(), sPath("link").c_str()), 0);
    struct CASE
    {
        // An owned string, because rows are built from temporaries such as m_sDir + "/.", whose
        // c_str() would dangle.
        std::string sPath;
        uint8_t un8Expected;
    };
    // The rows pin some edge cases: a link has the READ of the file it points to plus SPECIAL, and
    // "/.." counts as hidden although "/." does not.
    const CASE asCases[] = {
        {sPath(".x"), OSAL_FILE_ATTR_READ | OSAL_FILE_ATTR_WRITE | OSAL_FILE_ATTR_HIDDEN},
        {sPath("plain"), OSAL_FILE_ATTR_READ},
        {sPath("link"), OSAL_FILE_ATTR_READ | OSAL_FILE_ATTR_SPECIAL},
        {m_sDir, OSAL_FILE_ATTR_READ | OSAL_FILE_ATTR_WRITE | OSAL_FILE_ATTR_DIRECTORY},
        {m_sDir + "/.", OSAL_FILE_ATTR_READ | OSAL_FILE_ATTR_WRITE | OSAL_FILE_ATTR_DIRECTORY},
        {m_sDir + "/..",
         OSAL_FILE_ATTR_READ | OSAL_FILE_ATTR_WRITE | OSAL_FILE_ATTR_DIRECTORY | OSAL_FILE_ATTR_HIDDEN},
        {"/dev/null", OSAL_FILE_ATTR_READ | OSAL_FILE_ATTR_WRITE | OSAL_FILE_ATTR_SPECIAL},
    };
    for (const CASE& sCase : asCases)
    {
        // Starts with all bits set, so a bit that the call fails to clear shows up in the
        // comparison.
        uint8_t un8Attributes = 0xFF;
        EXPECT_TRUE(OSAL.bFileSystemGetFileAttributes(sCase.sPath.c_str(), &un8Attributes)) << sCase.sPath;
        EXPECT_EQ(un8Attributes, sCase.un8Expected) << sCase.sPath;
    }
    uint8_t un8Attributes = 0;
    EXPECT_FALSE(OSAL.bFileSystemGetFileAttributes(sPath("missing").c_str(), &un8Attributes));
    EXPECT_FALSE(OSAL.bFileSystemGetFileAttributes(nullptr, &un8Attributes));
}

TEST_F(FileSystemTest, SetAttributesGivesWriteToTheOwnerOnly)
{
    const std::string sFile = sPath("f");
    vWrite(sFile, "x");
    // A chmod after the write sets the exact mode whatever the umask. The set-user-ID bit and
    // write for everyone are on, to show that the first is kept and that group and others lose
    // write.
    ASSERT_EQ(chmod(sFile.c_str(), 04777), 0);
    struct CASE
    {
        uint8_t un8Attributes;
        BOOLEAN bResult;
        mode_t tMode; // permission bits after the call
    };
    // The rows run in order on one file, so a row starts from the mode the one before it left.
    // READ stands for 0444, WRITE for 0200, and the execute bits 0111 stay: READ and WRITE give
    // 0755, WRITE alone 0311. The two refused rows leave the mode as the row with 0 set it.
    const CASE asCases[] = {
        {OSAL_FILE_ATTR_READ | OSAL_FILE_ATTR_WRITE, TRUE, 04755},
        {OSAL_FILE_ATTR_READ, TRUE, 04555},
        {OSAL_FILE_ATTR_WRITE, TRUE, 04311},
        {0, TRUE, 04111},
        {OSAL_FILE_ATTR_HIDDEN, FALSE, 04111},
        {OSAL_FILE_ATTR_READ | OSAL_FILE_ATTR_SPECIAL, FALSE, 04111},
    };
    for (const CASE& sCase : asCases)
    {
        EXPECT_EQ(OSAL.bFileSystemSetFileAttributes(sFile.c_str(), sCase.un8Attributes), sCase.bResult)
            << int(sCase.un8Attributes);
        struct stat sStat = {};
        ASSERT_EQ(stat(sFile.c_str(), &sStat), 0);
        // The mask drops the file type bits and keeps the permissions with the set-ID and sticky
        // bits.
        EXPECT_EQ(sStat.st_mode & 07777, sCase.tMode) << int(sCase.un8Attributes);
    }
    EXPECT_FALSE(OSAL.bFileSystemSetFileAttributes(nullptr, OSAL_FILE_ATTR_READ));
    EXPECT_FALSE(OSAL.bFileSystemSetFileAttributes(sPath("missing").c_str(), OSAL_FILE_ATTR_READ));
}

// ---------------------------------------------------------------------------------------------
// Open files
// ---------------------------------------------------------------------------------------------

TEST_F(FileSystemTest, SizeAndTruncation)
{
    const std::string sFile = sPath("f");
    OSAL_FILE_OBJECT hFile = OSAL.hFopen(sFile.c_str(), "w+");
    ASSERT_NE(hFile, nullptr);
    const std::string sData(100, 'd');
    EXPECT_EQ(OSAL.tFwrite(sData.data(), 1, sData.size(), hFile), sData.size());
    size_t tSize = 0;
    // Bytes still in the stream's buffer count.
    EXPECT_TRUE(OSAL.bFileSystemGetFileSize(hFile, &tSize));
    EXPECT_EQ(tSize, 100u);
    // The 100 bytes may still be buffered at this point. The cut has to hold against them as well,
    // which the read after the close checks: 10 bytes and not 100.
    EXPECT_TRUE(OSAL.bFileSystemTruncateFile(hFile, 10));
    EXPECT_TRUE(OSAL.bFileSystemGetFileSize(hFile, &tSize));
    EXPECT_EQ(tSize, 10u);
    EXPECT_EQ(OSAL.iFclose(hFile), 0);
    EXPECT_EQ(sRead(sFile), std::string(10, 'd'));

    EXPECT_FALSE(OSAL.bFileSystemGetFileSize(nullptr, &tSize));
    EXPECT_FALSE(OSAL.bFileSystemTruncateFile(nullptr, 0));
    // The standard streams are no files of the file system.
    EXPECT_FALSE(OSAL.bFileSystemGetFileSize(OSAL_STDOUT, &tSize));
    EXPECT_FALSE(OSAL.bFileSystemTruncateFile(OSAL_STDIN, 0));
}

TEST_F(FileSystemTest, TruncationThatCannotSyncFails)
{
    OSAL_FILE_OBJECT hFile = OSAL.hFopen(sPath("f").c_str(), "w");
    ASSERT_NE(hFile, nullptr);
    {
        // Without a successful fsync the truncation reports failure. The two faults have separate
        // blocks, so they are not alive at the same time.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::fsync> sFault(1, EIO, -1);
        EXPECT_FALSE(OSAL.bFileSystemTruncateFile(hFile, 0));
    }
    {
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::fstat> sFault(1, EIO, -1);
        size_t tSize = 0;
        EXPECT_FALSE(OSAL.bFileSystemGetFileSize(hFile, &tSize));
    }
    EXPECT_EQ(OSAL.iFclose(hFile), 0);
}

// ---------------------------------------------------------------------------------------------
// Temporary path
// ---------------------------------------------------------------------------------------------

TEST_F(FileSystemTest, TemporaryPath)
{
    char acBuffer[64] = {};
    // Expects that no path is set yet, so tests run before this one in the same process must not
    // leave one behind.
    EXPECT_EQ(OSAL.tFileSystemGetTempPath(sizeof(acBuffer), acBuffer), 0u);
    EXPECT_STREQ(acBuffer, "");

    // Only a readable, writable directory is taken.
    vWrite(sPath("file"), "x");
    EXPECT_FALSE(OSAL.bFileSystemSetTempPath(sPath("file").c_str()));
    EXPECT_FALSE(OSAL.bFileSystemSetTempPath(sPath("missing").c_str()));
    ASSERT_EQ(mkdir(sPath("ro").c_str(), 0500), 0);
    EXPECT_FALSE(OSAL.bFileSystemSetTempPath(sPath("ro").c_str()));
    // A size of 0 with a null buffer asks for the length alone; the 0 shows that none of the
    // refused paths was stored.
    EXPECT_EQ(OSAL.tFileSystemGetTempPath(0, nullptr), 0u);

    ASSERT_TRUE(OSAL.bFileSystemSetTempPath("/tmp"));
    EXPECT_EQ(OSAL.tFileSystemGetTempPath(0, nullptr), 4u);
    // Cut to the buffer, the full length all the same.
    memset(acBuffer, 'z', sizeof(acBuffer));
    // Four bytes take "/tm" and the terminator, but the result is 4, the length of the whole path.
    // A result that is not smaller than the buffer size thus tells the caller that the text was
    // cut. The 'z' fill makes a missing terminator visible.
    EXPECT_EQ(OSAL.tFileSystemGetTempPath(4, acBuffer), 4u);
    EXPECT_STREQ(acBuffer, "/tm");
    EXPECT_EQ(OSAL.tFileSystemGetTempPath(sizeof(acBuffer), acBuffer), 4u);
    EXPECT_STREQ(acBuffer, "/tmp");

    ASSERT_TRUE(OSAL.bFileSystemSetTempPath(m_sDir.c_str()));
    EXPECT_EQ(OSAL.tFileSystemGetTempPath(sizeof(acBuffer), acBuffer), m_sDir.size());
    EXPECT_EQ(std::string(acBuffer), m_sDir);

    // Stopping the file system forgets it.
    EXPECT_TRUE(OSAL.bFileSystemStart());
    EXPECT_TRUE(OSAL.bFileSystemStop());
    EXPECT_EQ(OSAL.tFileSystemGetTempPath(sizeof(acBuffer), acBuffer), 0u);

    // Set again so that the null below has something to clear. The test ends without a path, as
    // the tests after it may expect.
    ASSERT_TRUE(OSAL.bFileSystemSetTempPath("/tmp"));
    EXPECT_TRUE(OSAL.bFileSystemSetTempPath(nullptr));
    EXPECT_EQ(OSAL.tFileSystemGetTempPath(0, nullptr), 0u);
}

} // namespace
