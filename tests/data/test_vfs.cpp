// The file-system adapter "osal", method by method over real files in a private directory (the
// OSAL's temporary path), with failures injected through the port's fault seam.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "data/sql_vfs.h"
#include "osal/os/posix/port/os_syscalls.h"
#include "osal/osal.h"
#include "osal/temp_dir_test.h"

namespace
{

// ---------------------------------------------------------------------------------------------
// Fixture: a private directory as the OSAL's temporary path, and file records
// ---------------------------------------------------------------------------------------------

class VfsTest : public osal_test::TempDirTest
{
  protected:
    VfsTest() : TempDirTest("sql-vfs") {}

    // A fatal assertion only leaves the function it stands in, so a failure in the base's SetUp
    // has to be caught here before m_sDir is used. Setting the OSAL's temporary path to that
    // folder makes files opened without a name land in it too.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        ASSERT_TRUE(OSAL_bFileSystemSetTempPath(m_sDir.c_str()));
        m_psVfs = OSALVFS_psVfs();
    }
    // Runs also after a test that an ASSERT ended early, so it closes whatever such a test left
    // open.
    void TearDown() override
    {
        for (OSALVFS_FILE_STRUCT* psFile : m_apsOpen)
        {
            // A non-null pMethods is the mark of an open record. Failed opens leave it null and
            // the eClose helper clears it, so neither is closed here.
            if (psFile->sBase.pMethods != nullptr)
            {
                psFile->sBase.pMethods->xClose(&psFile->sBase);
            }
            delete psFile;
        }
        // The base forgets the temporary path and removes the folder: the files must be closed first.
        TempDirTest::TearDown();
    }

    // A file record as SQLite would allocate it (closed by the fixture when still open).
    OSALVFS_FILE_STRUCT* psNewFile()
    {
        auto* psFile = new OSALVFS_FILE_STRUCT;
        // The fill stands for uninitialised memory: a field the open forgets to set shows as
        // garbage, not as a lucky zero. It also makes pMethods non-null, so a record from here
        // must go through an open before TearDown looks at it.
        memset(psFile, 0xA5, sizeof(*psFile));
        // Registered before it is opened, so the record is freed even when the test stops at the
        // next assertion. It stays allocated until TearDown, which lets tests look at its fields
        // after a close.
        m_apsOpen.push_back(psFile);
        return psFile;
    }
    // Hands the record out before opening it, so that a test can inspect it after a failed open as
    // well. Without piOut the adapter gets a null pointer for the resulting flags and has to cope
    // with it.
    int eOpen(const char* pacName, int iFlags, OSALVFS_FILE_STRUCT** ppsFile, int* piOut = nullptr)
    {
        *ppsFile = psNewFile();
        return OSALVFS_eOpen(m_psVfs, pacName, &(*ppsFile)->sBase, iFlags, piOut);
    }
    // Clears pMethods whatever the close returned, so TearDown will not close the record again.
    // Tests that need a second close call OSALVFS_eClose directly.
    static int eClose(OSALVFS_FILE_STRUCT* psFile)
    {
        const int eResult = OSALVFS_eClose(&psFile->sBase);
        psFile->sBase.pMethods = nullptr;
        return eResult;
    }

    sqlite3_vfs* m_psVfs = nullptr;              // the adapter's record
    std::vector<OSALVFS_FILE_STRUCT*> m_apsOpen; // records to close and free
};

constexpr int kiReadWriteCreate = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

TEST_F(VfsTest, RecordsCarryTheAdaptersFigures)
{
    EXPECT_EQ(m_psVfs->iVersion, 1);
    EXPECT_STREQ(m_psVfs->zName, "osal");
    // The path-name tests below pass 513 as the buffer size, which is this figure plus the
    // terminator.
    EXPECT_EQ(m_psVfs->mxPathname, 512);
    // SQLite allocates this many bytes for each file record, so the figure must cover the whole
    // structure and not just its sBase part.
    EXPECT_EQ(m_psVfs->szOsFile, static_cast<int>(sizeof(OSALVFS_FILE_STRUCT)));
    EXPECT_EQ(m_psVfs->pAppData, nullptr);
    // With version 1, SQLite does not use the shared-memory slots (version 2) or the
    // memory-mapping slots (version 3), which is why they may be null.
    EXPECT_EQ(OSALVFS_sIoMethods.iVersion, 1);
    EXPECT_EQ(OSALVFS_sIoMethods.xShmMap, nullptr);
    EXPECT_EQ(OSALVFS_sIoMethods.xFetch, nullptr);
    // Loading an extension reaches the dynamic-library slots unchecked: they must answer.
    ASSERT_NE(m_psVfs->xDlOpen, nullptr);
    EXPECT_EQ(m_psVfs->xDlOpen(m_psVfs, "libanything.so"), nullptr);
    // Zeroed, so that an xDlError that writes nothing gives length 0 and fails the check below.
    char acError[64] = {};
    m_psVfs->xDlError(m_psVfs, sizeof(acError), acError);
    EXPECT_GT(strlen(acError), 0U);
}

// ---------------------------------------------------------------------------------------------
// Open
// ---------------------------------------------------------------------------------------------

TEST_F(VfsTest, OpenChoosesTheModeByFlags)
{
    struct CASE
    {
        const char* pacName;
        bool bFileExists;
        int iFlags;
        int eResult;
        int iOutFlags; // when opened
        bool bExistsAfter;
    };
    // Creating needs the create flag: "rw-missing" fails and leaves no file, while "rwc-missing"
    // makes one. The flags handed back name only the access mode, so read-write plus create comes
    // back as SQLITE_OPEN_READWRITE alone. Exclusive refuses a file that is already there and
    // leaves it in place.
    const CASE asCases[] = {
        {"ro-existing", true, SQLITE_OPEN_READONLY, SQLITE_OK, SQLITE_OPEN_READONLY, true},
        {"ro-missing", false, SQLITE_OPEN_READONLY, SQLITE_CANTOPEN, 0, false},
        {"rw-existing", true, SQLITE_OPEN_READWRITE, SQLITE_OK, SQLITE_OPEN_READWRITE, true},
        {"rw-missing", false, SQLITE_OPEN_READWRITE, SQLITE_CANTOPEN, 0, false},
        {"rwc-missing", false, kiReadWriteCreate, SQLITE_OK, SQLITE_OPEN_READWRITE, true},
        {"rwc-existing", true, kiReadWriteCreate, SQLITE_OK, SQLITE_OPEN_READWRITE, true},
        {"excl-existing", true, kiReadWriteCreate | SQLITE_OPEN_EXCLUSIVE, SQLITE_CANTOPEN, 0, true},
        {"excl-missing", false, kiReadWriteCreate | SQLITE_OPEN_EXCLUSIVE, SQLITE_OK, SQLITE_OPEN_READWRITE,
         true},
    };
    for (const CASE& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacName);
        const std::string sFile = sPath(sCase.pacName);
        if (sCase.bFileExists)
        {
            vWrite(sFile, "content");
        }
        OSALVFS_FILE_STRUCT* psFile = nullptr;
        // No combination of flags expected here equals -1, so an open that leaves the value unset
        // is noticed.
        int iOut = -1;
        EXPECT_EQ(eOpen(sFile.c_str(), sCase.iFlags, &psFile, &iOut), sCase.eResult);
        EXPECT_EQ(bExists(sFile), sCase.bExistsAfter);
        if (sCase.eResult == SQLITE_OK)
        {
            EXPECT_EQ(psFile->sBase.pMethods, &OSALVFS_sIoMethods);
            EXPECT_EQ(iOut, sCase.iOutFlags);
            EXPECT_EQ(psFile->un8LockLevel, 0);
            EXPECT_EQ(psFile->un32DeleteOnClose, 0U);
            EXPECT_EQ(eClose(psFile), SQLITE_OK);
        }
        else
        {
            // SQLite closes only what it was told is open.
            EXPECT_EQ(psFile->sBase.pMethods, nullptr);
        }
        // Checked after the close and for refused opens too: no mode may empty or change a file
        // that was there before.
        if (sCase.bFileExists)
        {
            EXPECT_EQ(sRead(sFile), "content");
        }
    }
}

TEST_F(VfsTest, FailedReadWriteOpenFallsBackToReadOnlyAndNeverTruncates)
{
    // The "rb+" open fails once (a permission change, no descriptors left...): the file that is
    // there must be opened read-only or not at all, never recreated empty.
    struct CASE
    {
        const char* pacName;
        int iErrno;
    };
    const CASE asCases[] = {{"eacces", EACCES}, {"emfile", EMFILE}, {"eintr", EINTR}};
    for (const CASE& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacName);
        const std::string sFile = sPath(sCase.pacName);
        vWrite(sFile, "a database that must survive");
        OSALVFS_FILE_STRUCT* psFile = nullptr;
        int iOut = -1;
        {
            // Without a fourth argument only the first open call fails, so the read-only attempt
            // that follows succeeds. The braces end the fault before the file is read back and
            // closed.
            OS_SyscallFault<&OS_SYSCALLS_STRUCT::open> tFault(1, sCase.iErrno, -1);
            EXPECT_EQ(eOpen(sFile.c_str(), kiReadWriteCreate, &psFile, &iOut), SQLITE_OK);
        }
        // The flags handed back are how SQLite learns that it got less access than it asked for.
        EXPECT_EQ(iOut, SQLITE_OPEN_READONLY);
        EXPECT_EQ(sRead(sFile), "a database that must survive");
        char acBuffer[8] = {};
        // Reading a byte shows that the fallback left a usable stream and not just a success code.
        EXPECT_EQ(OSALVFS_eRead(&psFile->sBase, acBuffer, 1, 0), SQLITE_OK);
        EXPECT_EQ(acBuffer[0], 'a');
        EXPECT_EQ(eClose(psFile), SQLITE_OK);
    }
}

TEST_F(VfsTest, NoModeOpensGivesCantOpen)
{
    const std::string sFile = sPath("unopenable");
    vWrite(sFile, "x");
    OSALVFS_FILE_STRUCT* psFile = nullptr;
    // The fourth argument 0 keeps the fault on from the first call onwards, so the read-only
    // fallback fails as well as the read-write attempt. In the test above the fault hits once and
    // the fallback works.
    OS_SyscallFault<&OS_SYSCALLS_STRUCT::open> tFault(1, EACCES, -1, 0);
    EXPECT_EQ(eOpen(sFile.c_str(), kiReadWriteCreate, &psFile), SQLITE_CANTOPEN);
    EXPECT_EQ(psFile->sBase.pMethods, nullptr);
}

TEST_F(VfsTest, TemporaryFilesGetFreshNamesAndGoAtClose)
{
    const int iFlags = kiReadWriteCreate | SQLITE_OPEN_DELETEONCLOSE | SQLITE_OPEN_EXCLUSIVE;
    std::set<std::string> asNames;
    for (int iIndex = 0; iIndex < 4; ++iIndex)
    {
        OSALVFS_FILE_STRUCT* psFile = nullptr;
        int iOut = -1;
        // A null name asks the adapter to make one up in the temporary path.
        ASSERT_EQ(eOpen(nullptr, iFlags, &psFile, &iOut), SQLITE_OK);
        EXPECT_EQ(iOut, SQLITE_OPEN_READWRITE);
        // Fatal, like the next check, because the path is dereferenced right after.
        ASSERT_EQ(psFile->un32DeleteOnClose, 1U);
        ASSERT_NE(psFile->pacPathToDelete, nullptr);
        // Copied now, because the close below frees the adapter's string and sets the pointer to
        // null.
        const std::string sName = psFile->pacPathToDelete;
        // Searching backwards from position 0 can only match at the very start, so a result of 0
        // means that the name begins with this prefix.
        EXPECT_EQ(sName.rfind(m_sDir + "/etilqs_", 0), 0U) << sName;
        // Fifteen characters follow the prefix: in a directory of 40 characters the name has 40 +
        // 8 + 15 = 63.
        EXPECT_EQ(sName.size(), m_sDir.size() + strlen("/etilqs_") + 15);
        EXPECT_TRUE(bExists(sName));
        struct stat sLink = {};
        // lstat does not follow links, so a symbolic link under this name would show as a link and
        // fail the regular-file check.
        ASSERT_EQ(lstat(sName.c_str(), &sLink), 0);
        EXPECT_TRUE(S_ISREG(sLink.st_mode));
        asNames.insert(sName);
        EXPECT_EQ(OSALVFS_eWrite(&psFile->sBase, "temp", 4, 0), SQLITE_OK);
        EXPECT_EQ(eClose(psFile), SQLITE_OK);
        EXPECT_FALSE(bExists(sName));
        EXPECT_EQ(psFile->pacPathToDelete, nullptr);
    }
    // The set drops duplicates, so four entries mean four different names.
    EXPECT_EQ(asNames.size(), 4U);
}

TEST_F(VfsTest, TemporaryFileNeedsATemporaryPath)
{
    // A null path takes back the one set by SetUp, leaving no directory in which to put a nameless
    // file.
    OSAL_bFileSystemSetTempPath(nullptr);
    OSALVFS_FILE_STRUCT* psFile = nullptr;
    EXPECT_EQ(eOpen(nullptr, kiReadWriteCreate | SQLITE_OPEN_DELETEONCLOSE, &psFile), SQLITE_ERROR);
    // This early failure must also overwrite the 0xA5 fill, or TearDown would call through a
    // garbage pointer.
    EXPECT_EQ(psFile->sBase.pMethods, nullptr);
}

TEST_F(VfsTest, DeleteOnCloseKeepsThePathWhenTheRemovalFails)
{
    const std::string sFile = sPath("journal");
    OSALVFS_FILE_STRUCT* psFile = nullptr;
    ASSERT_EQ(eOpen(sFile.c_str(), kiReadWriteCreate | SQLITE_OPEN_DELETEONCLOSE, &psFile), SQLITE_OK);
    {
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::remove> tFault(1, EBUSY, -1, 0);
        // Called directly and not through the helper, which would clear pMethods: if an assertion
        // below ends the test, TearDown still closes the record.
        EXPECT_EQ(OSALVFS_eClose(&psFile->sBase), SQLITE_IOERR);
    }
    EXPECT_TRUE(bExists(sFile));
    ASSERT_NE(psFile->pacPathToDelete, nullptr);
    EXPECT_EQ(std::string(psFile->pacPathToDelete), sFile);
    // A second close (the file itself is closed already) removes it and frees the copy.
    EXPECT_EQ(OSALVFS_eClose(&psFile->sBase), SQLITE_OK);
    // Marks the record as closed by hand, or TearDown would close it a third time.
    psFile->sBase.pMethods = nullptr;
    EXPECT_FALSE(bExists(sFile));
    EXPECT_EQ(psFile->pacPathToDelete, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Read
// ---------------------------------------------------------------------------------------------

TEST_F(VfsTest, ReadsPastTheEndZeroFillOnlyWhatIsMissing)
{
    const std::string sFile = sPath("data");
    vWrite(sFile, "0123456789");
    OSALVFS_FILE_STRUCT* psFile = nullptr;
    ASSERT_EQ(eOpen(sFile.c_str(), SQLITE_OPEN_READWRITE, &psFile), SQLITE_OK);
    struct CASE
    {
        int iAmount;
        int64_t n64Offset;
        int eResult;
        const char* pacExpected; // '.' stands for a zero byte
    };
    // The file has ten bytes. Reading 6 at offset 6 finds four of them, so the last two are zeroed
    // and the result is a short read; 4 at offset 6 ends exactly at the end and is complete.
    // Asking for nothing is never short, even past the end. The offset 2^40 has only zeros in its
    // low 32 bits, so an offset cut to 32 bits would wrongly return "0123".
    const CASE asCases[] = {
        {4, 0, SQLITE_OK, "0123"},
        {4, 6, SQLITE_OK, "6789"},
        {6, 6, SQLITE_IOERR_SHORT_READ, "6789.."},
        {4, 10, SQLITE_IOERR_SHORT_READ, "...."},
        {4, 100, SQLITE_IOERR_SHORT_READ, "...."},
        {0, 100, SQLITE_OK, ""},
        {4, int64_t{1} << 40, SQLITE_IOERR_SHORT_READ, "...."},
    };
    for (const CASE& sCase : asCases)
    {
        SCOPED_TRACE(std::to_string(sCase.iAmount) + "@" + std::to_string(sCase.n64Offset));
        // The extra byte at the end is a guard against writing past the amount. The 'X' fill also
        // shows places that should have been zeroed but were not touched.
        std::string sBuffer(static_cast<size_t>(sCase.iAmount) + 1, 'X');
        EXPECT_EQ(OSALVFS_eRead(&psFile->sBase, sBuffer.data(), sCase.iAmount, sCase.n64Offset),
                  sCase.eResult);
        // The table uses '.' because a real zero byte would end the C string there; the loop turns
        // the dots back into zeros.
        std::string sExpected = sCase.pacExpected;
        for (char& cChar : sExpected)
        {
            cChar = cChar == '.' ? '\0' : cChar;
        }
        EXPECT_EQ(sBuffer.substr(0, static_cast<size_t>(sCase.iAmount)), sExpected);
        EXPECT_EQ(sBuffer.back(), 'X') << "wrote past the amount";
    }
}

// Delivers at most 100 items per call, as a stream would that met an error midway.
size_t tPartialFread(void* pvBuffer, size_t tSize, size_t tCount, FILE* psStream)
{
    // The cap counts items, so a request for 4096 single bytes gets 100, while one for 50 is
    // served in full.
    return fread(pvBuffer, tSize, tCount < 100 ? tCount : 100, psStream);
}

TEST_F(VfsTest, ReadsThatFailInsideTheFileAreErrorsNotShortReads)
{
    const std::string sFile = sPath("data");
    // With 8192 bytes, a read of 4096 at offset 4096 ends exactly at the end of the file, so
    // nothing about it is legitimately short.
    vWrite(sFile, std::string(8192, 'd'));
    OSALVFS_FILE_STRUCT* psFile = nullptr;
    ASSERT_EQ(eOpen(sFile.c_str(), SQLITE_OPEN_READWRITE, &psFile), SQLITE_OK);
    char acBuffer[4096];
    {
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::fread> tFault(1, EIO, 0, 0);
        // The distinction matters because SQLite takes a short read to mean that the file ends
        // there and carries on with the zeros. Reported that way, a device error would pass for an
        // empty page.
        EXPECT_EQ(OSALVFS_eRead(&psFile->sBase, acBuffer, sizeof(acBuffer), 4096), SQLITE_IOERR_READ);
        // Also for a range that reaches past the end: the part inside did not come.
        EXPECT_EQ(OSALVFS_eRead(&psFile->sBase, acBuffer, sizeof(acBuffer), 6000), SQLITE_IOERR_READ);
    }
    {
        // Here fread returns fewer bytes without setting an error on the stream, so the missing
        // part has to be noticed from the count. The 50-byte read stays under the cap and
        // succeeds.
        OS_SyscallSwap<&OS_SYSCALLS_STRUCT::fread> tSwap(tPartialFread);
        EXPECT_EQ(OSALVFS_eRead(&psFile->sBase, acBuffer, sizeof(acBuffer), 0), SQLITE_IOERR_READ);
        EXPECT_EQ(OSALVFS_eRead(&psFile->sBase, acBuffer, 50, 0), SQLITE_OK);
    }
    {
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::fseek> tFault(1, EINVAL, -1, 0);
        EXPECT_EQ(OSALVFS_eRead(&psFile->sBase, acBuffer, sizeof(acBuffer), 0), SQLITE_IOERR_READ);
    }
    // Nothing sticks: the next read works, and so do writes.
    EXPECT_EQ(OSALVFS_eRead(&psFile->sBase, acBuffer, sizeof(acBuffer), 4096), SQLITE_OK);
    EXPECT_EQ(acBuffer[0], 'd');
    // C requires a positioning call between reading and writing on one stream, so a write straight
    // after reads also checks that switch.
    EXPECT_EQ(OSALVFS_eWrite(&psFile->sBase, "w", 1, 0), SQLITE_OK);
    EXPECT_EQ(OSALVFS_eSync(&psFile->sBase, 0), SQLITE_OK);
}

// ---------------------------------------------------------------------------------------------
// Write, size, truncate, sync
// ---------------------------------------------------------------------------------------------

// Records the stream position and size of every fwrite the port makes.
struct WRITE_RECORD_STRUCT
{
    long lPosition;
    size_t tBytes;
};
// Global because the replacement is a plain function and cannot carry state of its own. Clear it
// before each recording.
std::vector<WRITE_RECORD_STRUCT> gasWrites;
size_t tRecordingFwrite(const void* pvData, size_t tSize, size_t tCount, FILE* psStream)
{
    // Recorded before the real call, since that moves the position. Size times count gives the
    // bytes however the caller splits them between the two.
    gasWrites.push_back({ftell(psStream), tSize * tCount});
    return fwrite(pvData, tSize, tCount, psStream);
}

TEST_F(VfsTest, WritesGoInPiecesOfAtMost512BytesEachAfterASeek)
{
    const std::string sFile = sPath("pieces");
    OSALVFS_FILE_STRUCT* psFile = nullptr;
    ASSERT_EQ(eOpen(sFile.c_str(), kiReadWriteCreate, &psFile), SQLITE_OK);
    std::string sData;
    for (int iIndex = 0; iIndex < 1300; ++iIndex)
    {
        // The pattern repeats every 23 characters, and 512 is no multiple of 23 (512 = 22 * 23 +
        // 6), so a piece repeated or put in another's place would not match when read back.
        sData += static_cast<char>('A' + iIndex % 23);
    }
    gasWrites.clear();
    {
        OS_SyscallSwap<&OS_SYSCALLS_STRUCT::fwrite> tSwap(tRecordingFwrite);
        EXPECT_EQ(OSALVFS_eWrite(&psFile->sBase, sData.data(), 1300, 100), SQLITE_OK);
    }
    ASSERT_EQ(gasWrites.size(), 3U);
    // 1300 bytes split into 512 + 512 + 276. Starting at 100, the pieces begin at 100, 612 and
    // 1124 and end at 1400, the size expected below.
    const WRITE_RECORD_STRUCT asExpected[] = {{100, 512}, {612, 512}, {1124, 276}};
    for (size_t tIndex = 0; tIndex < 3; ++tIndex)
    {
        EXPECT_EQ(gasWrites[tIndex].lPosition, asExpected[tIndex].lPosition);
        EXPECT_EQ(gasWrites[tIndex].tBytes, asExpected[tIndex].tBytes);
    }
    // The size counts the bytes still in the stream's buffer.
    sqlite3_int64 n64Size = 0;
    EXPECT_EQ(OSALVFS_eFileSize(&psFile->sBase, &n64Size), SQLITE_OK);
    EXPECT_EQ(n64Size, 1400);
    std::string sBack(1300, '\0');
    EXPECT_EQ(OSALVFS_eRead(&psFile->sBase, sBack.data(), 1300, 100), SQLITE_OK);
    EXPECT_EQ(sBack, sData);
    // Writing nothing at offset 5000 must not extend the file; the comparison of the whole content
    // after the close would show it.
    EXPECT_EQ(OSALVFS_eWrite(&psFile->sBase, sData.data(), 0, 5000), SQLITE_OK);
    EXPECT_EQ(OSALVFS_eClose(&psFile->sBase), SQLITE_OK);
    psFile->sBase.pMethods = nullptr;
    // The write began at 100 in an empty file, so the first 100 bytes are a gap that reads as
    // zeros.
    EXPECT_EQ(sRead(sFile), std::string(100, '\0') + sData);
}

TEST_F(VfsTest, WriteFailuresAreReportedByTheWriteTheyBelongTo)
{
    // Each failing call is made to fail from its first use in the write, on every attempt.
    struct CASE
    {
        const char* pacName;
        int iErrno;
        int eResult;
        // The faulted call is a template argument fixed at compile time, so the table can only
        // hold a number that picks one of the branches below.
        int iEntry; // 0 fwrite, 1 fflush, 2 fseek
    };
    // A full disk gets its own code, SQLITE_FULL, whether it shows at fwrite or at fflush; the
    // other errors become SQLITE_IOERR_WRITE.
    const CASE asCases[] = {
        {"fwrite-eio", EIO, SQLITE_IOERR_WRITE, 0},      {"fwrite-enospc", ENOSPC, SQLITE_FULL, 0},
        {"fflush-eio", EIO, SQLITE_IOERR_WRITE, 1},      {"fflush-enospc", ENOSPC, SQLITE_FULL, 1},
        {"fseek-einval", EINVAL, SQLITE_IOERR_WRITE, 2},
    };
    for (const CASE& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacName);
        const std::string sFile = sPath(sCase.pacName);
        OSALVFS_FILE_STRUCT* psFile = nullptr;
        ASSERT_EQ(eOpen(sFile.c_str(), kiReadWriteCreate, &psFile), SQLITE_OK);
        ASSERT_EQ(OSALVFS_eWrite(&psFile->sBase, "before", 6, 0), SQLITE_OK);
        // At 2000 bytes this takes more than one 512-byte piece.
        const std::string sBig(2000, 'b');
        // Declared outside the branches so that the fault has ended before the result is checked
        // and the file is used again.
        int eWrite = SQLITE_OK;
        if (sCase.iEntry == 0)
        {
            OS_SyscallFault<&OS_SYSCALLS_STRUCT::fwrite> tFault(1, sCase.iErrno, 0, 0);
            eWrite = OSALVFS_eWrite(&psFile->sBase, sBig.data(), static_cast<int>(sBig.size()), 6);
        }
        else if (sCase.iEntry == 1)
        {
            // The write itself must report the failed flush. If it did not, SQLite would believe
            // the data was accepted and first hear of a full disk at some later call.
            OS_SyscallFault<&OS_SYSCALLS_STRUCT::fflush> tFault(1, sCase.iErrno, EOF, 0);
            eWrite = OSALVFS_eWrite(&psFile->sBase, sBig.data(), static_cast<int>(sBig.size()), 6);
        }
        else
        {
            OS_SyscallFault<&OS_SYSCALLS_STRUCT::fseek> tFault(1, sCase.iErrno, -1, 0);
            eWrite = OSALVFS_eWrite(&psFile->sBase, sBig.data(), static_cast<int>(sBig.size()), 6);
        }
        EXPECT_EQ(eWrite, sCase.eResult);
        // What was reported written before stays written; the file works again afterwards.
        EXPECT_EQ(sRead(sFile).substr(0, 6), "before");
        // Written at the offset of the failed write, over whatever that one left behind.
        EXPECT_EQ(OSALVFS_eWrite(&psFile->sBase, "after", 5, 6), SQLITE_OK);
        EXPECT_EQ(OSALVFS_eSync(&psFile->sBase, SQLITE_SYNC_FULL), SQLITE_OK);
        // Only the first 11 bytes are compared, because the failed write may have left some of its
        // 'b' bytes after them.
        EXPECT_EQ(sRead(sFile).substr(0, 11), "beforeafter");
        EXPECT_EQ(eClose(psFile), SQLITE_OK);
    }
}

TEST_F(VfsTest, WritesBeyondTheOsalsReachAreRefused)
{
    OSALVFS_FILE_STRUCT* psFile = nullptr;
    ASSERT_EQ(eOpen(sPath("far").c_str(), kiReadWriteCreate, &psFile), SQLITE_OK);
    // Cut to 32 bits this offset would be 10, and the write would land inside the file and leave
    // it 14 bytes long.
    EXPECT_EQ(OSALVFS_eWrite(&psFile->sBase, "abcd", 4, (int64_t{1} << 32) + 10), SQLITE_FULL);
    // This offset still fits in 32 signed bits, but offset plus 4 is INT32_MAX + 2, so the end of
    // the range has to be checked as well as its start.
    EXPECT_EQ(OSALVFS_eWrite(&psFile->sBase, "abcd", 4, INT32_MAX - 2), SQLITE_FULL);
    // Cut to 32 bits this size would be 0, and the call would empty the file and report success.
    EXPECT_EQ(OSALVFS_eTruncate(&psFile->sBase, int64_t{1} << 32), SQLITE_IOERR_TRUNCATE);
    // Starts at -1 so that the 0 expected below must come from the call.
    sqlite3_int64 n64Size = -1;
    EXPECT_EQ(OSALVFS_eFileSize(&psFile->sBase, &n64Size), SQLITE_OK);
    EXPECT_EQ(n64Size, 0) << "a wrapped offset would have written somewhere";
}

std::atomic<int> giFsyncs{0};
int iCountingFsync(int iFd)
{
    giFsyncs.fetch_add(1);
    // Goes straight to the system, because the port's own entry points to this function while the
    // swap is active.
    return ::fsync(iFd);
}

TEST_F(VfsTest, SyncFlushesAndReachesStorage)
{
    const std::string sFile = sPath("synced");
    OSALVFS_FILE_STRUCT* psFile = nullptr;
    ASSERT_EQ(eOpen(sFile.c_str(), kiReadWriteCreate, &psFile), SQLITE_OK);
    ASSERT_EQ(OSALVFS_eWrite(&psFile->sBase, "durable", 7, 0), SQLITE_OK);
    // Reset just before the swap, so that only the sync under test is counted.
    giFsyncs.store(0);
    {
        OS_SyscallSwap<&OS_SYSCALLS_STRUCT::fsync> tSwap(iCountingFsync);
        EXPECT_EQ(OSALVFS_eSync(&psFile->sBase, SQLITE_SYNC_NORMAL), SQLITE_OK);
    }
    // A lower bound: the test asks that storage is reached, not how many calls it takes.
    EXPECT_GE(giFsyncs.load(), 1);
    EXPECT_EQ(sRead(sFile), "durable");
    {
        // The two steps of a sync have separate codes: a failed fsync gives SQLITE_IOERR_FSYNC, a
        // failed flush the general SQLITE_IOERR.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::fsync> tFault(1, EIO, -1);
        EXPECT_EQ(OSALVFS_eSync(&psFile->sBase, SQLITE_SYNC_FULL), SQLITE_IOERR_FSYNC);
    }
    {
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::fflush> tFault(1, EIO, EOF, 0);
        EXPECT_EQ(OSALVFS_eSync(&psFile->sBase, SQLITE_SYNC_FULL), SQLITE_IOERR);
    }
    EXPECT_EQ(sRead(sFile), "durable") << "syncing must not change the content";
}

TEST_F(VfsTest, TruncateCutsAndReportsFailures)
{
    const std::string sFile = sPath("cut");
    vWrite(sFile, "0123456789");
    OSALVFS_FILE_STRUCT* psFile = nullptr;
    ASSERT_EQ(eOpen(sFile.c_str(), SQLITE_OPEN_READWRITE, &psFile), SQLITE_OK);
    EXPECT_EQ(OSALVFS_eTruncate(&psFile->sBase, 4), SQLITE_OK);
    EXPECT_EQ(sRead(sFile), "0123");
    {
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::ftruncate> tFault(1, EIO, -1);
        EXPECT_EQ(OSALVFS_eTruncate(&psFile->sBase, 2), SQLITE_IOERR_TRUNCATE);
    }
    {
        // The fault stays on for both calls below. The read fails with it because it needs the
        // file's size to tell missing bytes at the end from bytes that could not be read.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::fstat> tFault(1, EIO, -1, 0);
        sqlite3_int64 n64Size = 0;
        EXPECT_EQ(OSALVFS_eFileSize(&psFile->sBase, &n64Size), SQLITE_IOERR_FSTAT);
        char acBuffer[2];
        EXPECT_EQ(OSALVFS_eRead(&psFile->sBase, acBuffer, 2, 0), SQLITE_IOERR_READ);
    }
}

// ---------------------------------------------------------------------------------------------
// Delete, access, path names
// ---------------------------------------------------------------------------------------------

TEST_F(VfsTest, DeleteReportsOnlyAFileThatStaysBehind)
{
    const std::string sFile = sPath("gone");
    vWrite(sFile, "x");
    EXPECT_EQ(OSALVFS_eDelete(m_psVfs, sFile.c_str(), 1), SQLITE_OK);
    EXPECT_FALSE(bExists(sFile));
    EXPECT_EQ(OSALVFS_eDelete(m_psVfs, sFile.c_str(), 0), SQLITE_OK) << "a missing file is no failure";
    // The first delete removed the file, so it is written again for the failing one.
    vWrite(sFile, "x");
    {
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::remove> tFault(1, EBUSY, -1, 0);
        EXPECT_EQ(OSALVFS_eDelete(m_psVfs, sFile.c_str(), 0), SQLITE_IOERR_DELETE);
    }
    EXPECT_TRUE(bExists(sFile));
}

TEST_F(VfsTest, AccessKindsFollowTheAttributes)
{
    struct CASE
    {
        const char* pacName;
        mode_t tMode; // 0: no file
        int iExists;
        int iReadWrite;
        int iRead;
    };
    // The expected values follow the mode bits alone. Write permission is enough for the
    // read-write kind, so "w" answers 1 there and 0 for reading. A file with no permission bits
    // counts as not existing, although it is there.
    const CASE asCases[] = {
        {"rw", 0600, 1, 1, 1},   {"r", 0400, 1, 0, 1},    {"w", 0200, 1, 1, 0},
        {"none", 0000, 0, 0, 0}, {"missing", 0, 0, 0, 0},
    };
    for (const CASE& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacName);
        const std::string sFile = sPath(sCase.pacName);
        // Mode 0 stands for "no file" in the table, but "none" is a real file with mode 0, so it
        // is told apart by name.
        if (sCase.tMode != 0 || strcmp(sCase.pacName, "none") == 0)
        {
            vWrite(sFile, "x");
            ASSERT_EQ(chmod(sFile.c_str(), sCase.tMode), 0);
        }
        const int aiKinds[] = {SQLITE_ACCESS_EXISTS, SQLITE_ACCESS_READWRITE, SQLITE_ACCESS_READ};
        const int aiExpected[] = {sCase.iExists, sCase.iReadWrite, sCase.iRead};
        for (size_t tKind = 0; tKind < 3; ++tKind)
        {
            // 7 is no valid answer, so a result left unset fails both expectations.
            int iResult = 7;
            EXPECT_EQ(OSALVFS_eAccess(m_psVfs, sFile.c_str(), aiKinds[tKind], &iResult), SQLITE_OK);
            EXPECT_EQ(iResult, aiExpected[tKind]) << "kind " << aiKinds[tKind];
        }
    }
}

TEST_F(VfsTest, FullPathnameCopiesOrRefusesAPathThatDoesNotFit)
{
    char acOut[600];
    // Filled with a letter so that a copy without its terminator would not compare equal.
    memset(acOut, 'Z', sizeof(acOut));
    EXPECT_EQ(OSALVFS_eFullPathname(m_psVfs, "rel/db.sqlite", 513, acOut), SQLITE_OK);
    EXPECT_STREQ(acOut, "rel/db.sqlite");
    const std::string sLong(600, 'p');
    // A path that does not fit is refused and not cut, since a shortened path would name a
    // different file.
    EXPECT_EQ(OSALVFS_eFullPathname(m_psVfs, sLong.c_str(), 513, acOut), SQLITE_CANTOPEN);
    EXPECT_EQ(OSALVFS_eFullPathname(m_psVfs, std::string(511, 'q').c_str(), 513, acOut), SQLITE_OK);
    EXPECT_EQ(strlen(acOut), 511U);
    // Three characters need four bytes with the terminator, so a buffer of 3 is one too small.
    EXPECT_EQ(OSALVFS_eFullPathname(m_psVfs, "abc", 3, acOut), SQLITE_CANTOPEN);
    EXPECT_EQ(OSALVFS_eFullPathname(m_psVfs, nullptr, 513, acOut), SQLITE_OK);
    EXPECT_EQ(OSALVFS_eFullPathname(m_psVfs, "x", 513, nullptr), SQLITE_OK);
}

// ---------------------------------------------------------------------------------------------
// Randomness, sleep, time
// ---------------------------------------------------------------------------------------------

TEST_F(VfsTest, RandomnessComesFromTheSystemSource)
{
    std::string sFirst(256, '\0');
    std::string sSecond(256, '\0');
    EXPECT_EQ(OSALVFS_eRandomness(m_psVfs, 256, sFirst.data()), 256);
    EXPECT_EQ(OSALVFS_eRandomness(m_psVfs, 256, sSecond.data()), 256);
    // Two equal draws of 256 random bytes are practically impossible, so equality would mean that
    // the buffer was not filled or the source repeats.
    EXPECT_NE(sFirst, sSecond);
    EXPECT_EQ(OSALVFS_eRandomness(m_psVfs, 0, sFirst.data()), 0);
}

TEST_F(VfsTest, RandomnessWithoutTheSystemSourceFillsWholeFieldsOnly)
{
    // With every fopen failing, the system's random source cannot be opened and the adapter has to
    // use its substitute.
    OS_SyscallFault<&OS_SYSCALLS_STRUCT::fopen> tFault(1, ENOENT, nullptr, 0);
    struct CASE
    {
        int iAsked;
        int iFilled;
    };
    // The substitute consists of fields of 2, 4 and 4 bytes, 10 in all, and stops at the first one
    // that does not fit. Of 9 bytes, 2 + 4 = 6 are filled, because the remaining 3 cannot hold the
    // last field. One byte holds none, so the answer is 0.
    const CASE asCases[] = {{256, 10}, {10, 10}, {9, 6}, {6, 6}, {5, 2}, {2, 2}, {1, 0}};
    for (const CASE& sCase : asCases)
    {
        SCOPED_TRACE(sCase.iAsked);
        std::string sBuffer(static_cast<size_t>(sCase.iAsked), '\x5A');
        EXPECT_EQ(OSALVFS_eRandomness(m_psVfs, sCase.iAsked, sBuffer.data()), sCase.iFilled);
        // The bytes after the reported count must keep their fill: a field that does not fit is
        // left out, not written in part.
        EXPECT_EQ(sBuffer.substr(static_cast<size_t>(sCase.iFilled)),
                  std::string(static_cast<size_t>(sCase.iAsked - sCase.iFilled), '\x5A'));
        if (sCase.iFilled >= 6)
        {
            uint32_t un32Seconds = 0;
            uint32_t un32Now = 0;
            // The second field starts at byte 2 and holds the uptime in seconds. It is copied out
            // because that position is not aligned for a 32-bit value.
            memcpy(&un32Seconds, sBuffer.data() + 2, sizeof(un32Seconds));
            // Read after the call under test, so it cannot be smaller than the stored value,
            // though the two may be equal.
            OSAL_eTimeGetUptime(&un32Now, nullptr);
            EXPECT_LE(un32Seconds, un32Now);
        }
    }
}

TEST_F(VfsTest, SleepRoundsUpToMilliseconds)
{
    struct CASE
    {
        int iMicroseconds;
        int iReturned;
    };
    // The result is the time slept in microseconds after rounding up: 1001 needs two milliseconds
    // and returns 2000. Zero and negative times return 0.
    const CASE asCases[] = {{0, 0},       {1, 1000},      {999, 1000}, {1000, 1000},
                            {1001, 2000}, {20000, 20000}, {-5, 0}};
    for (const CASE& sCase : asCases)
    {
        EXPECT_EQ(OSALVFS_eSleep(m_psVfs, sCase.iMicroseconds), sCase.iReturned) << sCase.iMicroseconds;
    }
}

TEST_F(VfsTest, CurrentTimeNeedsTheTimeOfDay)
{
    // A value no real date gives; it must still be there after the failed calls.
    double dDay = -1.0;
    EXPECT_EQ(OSALVFS_eCurrentTime(m_psVfs, &dDay), SQLITE_ERROR);
    EXPECT_EQ(dDay, -1.0);
    ASSERT_TRUE(OSAL_bTimeStart());
    EXPECT_EQ(OSALVFS_eCurrentTime(m_psVfs, &dDay), SQLITE_ERROR) << "started, but never set";
    constexpr uint32_t kun32Seconds = 1700000000; // 2023-11-14 22:13:20 UTC
    ASSERT_EQ(OSAL_eTimeSet(kun32Seconds), OSAL_SUCCESS);
    ASSERT_EQ(OSALVFS_eCurrentTime(m_psVfs, &dDay), SQLITE_OK);
    // SQLite wants a Julian day number, and the Unix epoch is day 2440587.5. 1700000000 / 86400 is
    // 19675.925926, which adds up to the value here. The tolerance is two seconds, as the clock
    // runs on after it is set.
    EXPECT_NEAR(dDay, 2460263.425925926, 2.0 / 86400.0);
}

// ---------------------------------------------------------------------------------------------
// File controls and temporary names
// ---------------------------------------------------------------------------------------------

TEST_F(VfsTest, FileControlsAnswerTheirThreeOperations)
{
    OSALVFS_FILE_STRUCT* psFile = nullptr;
    ASSERT_EQ(eOpen(sPath("f").c_str(), kiReadWriteCreate, &psFile), SQLITE_OK);
    // Neither this 9 nor the 5 given to iReserved below is an expected answer, so both calls must
    // really write their result.
    int iLock = 9;
    EXPECT_EQ(OSALVFS_eFileControl(&psFile->sBase, SQLITE_FCNTL_LOCKSTATE, &iLock), SQLITE_OK);
    EXPECT_EQ(iLock, 0);
    char* pacName = nullptr;
    EXPECT_EQ(OSALVFS_eFileControl(&psFile->sBase, SQLITE_FCNTL_VFSNAME, &pacName), SQLITE_OK);
    ASSERT_NE(pacName, nullptr);
    EXPECT_STREQ(pacName, "osal");
    // The caller owns the returned name, which comes from SQLite's allocator and must go back to
    // it.
    sqlite3_free(pacName);
    const int aiOthers[] = {SQLITE_FCNTL_SIZE_HINT, SQLITE_FCNTL_CHUNK_SIZE, SQLITE_FCNTL_PRAGMA, 9999};
    for (int iOperation : aiOthers)
    {
        // SQLITE_NOTFOUND tells SQLite that the adapter does not handle the operation. The
        // argument is null, so an unhandled operation must not touch it.
        EXPECT_EQ(OSALVFS_eFileControl(&psFile->sBase, iOperation, nullptr), SQLITE_NOTFOUND) << iOperation;
    }
    EXPECT_EQ(OSALVFS_eSectorSize(&psFile->sBase), 4096);
    EXPECT_EQ(OSALVFS_eDeviceCharacteristics(&psFile->sBase), 0);
    int iReserved = 5;
    EXPECT_EQ(OSALVFS_eCheckReservedLock(&psFile->sBase, &iReserved), SQLITE_OK);
    EXPECT_EQ(iReserved, 0);
    EXPECT_EQ(OSALVFS_eLock(&psFile->sBase, SQLITE_LOCK_EXCLUSIVE), SQLITE_OK);
    EXPECT_EQ(OSALVFS_eUnlock(&psFile->sBase, SQLITE_LOCK_NONE), SQLITE_OK);
    // Not terminated, and it need not be: the call is expected to return 0 and leave the buffer
    // alone, so only its first byte is looked at.
    char acError[4] = {'k', 'e', 'e', 'p'};
    EXPECT_EQ(OSALVFS_eGetLastError(m_psVfs, sizeof(acError), acError), 0);
    EXPECT_EQ(acError[0], 'k');
}

TEST_F(VfsTest, TemporaryFileNameControlUnderTmp)
{
    // A fixed short directory makes the length predictable: 12 characters of "/tmp/etilqs_" plus
    // 15 give the 27 checked below. The next test's SetUp puts its own path back.
    ASSERT_TRUE(OSAL_bFileSystemSetTempPath("/tmp"));
    OSALVFS_FILE_STRUCT* psFile = nullptr;
    ASSERT_EQ(eOpen(sPath("f").c_str(), kiReadWriteCreate, &psFile), SQLITE_OK);
    std::set<std::string> asNames;
    for (int iIndex = 0; iIndex < 20; ++iIndex)
    {
        char* pacName = nullptr;
        ASSERT_EQ(OSALVFS_eFileControl(&psFile->sBase, SQLITE_FCNTL_TEMPFILENAME, &pacName), SQLITE_OK);
        ASSERT_NE(pacName, nullptr);
        const std::string sName = pacName;
        // Freed before the checks, so that a failing ASSERT does not leak it.
        sqlite3_free(pacName);
        ASSERT_EQ(sName.size(), 27U) << sName;
        EXPECT_EQ(sName.substr(0, 12), "/tmp/etilqs_");
        EXPECT_EQ(sName.find_first_not_of(OSALVFS_TEMP_ALPHABET, 12), std::string::npos) << sName;
        asNames.insert(sName);
    }
    EXPECT_EQ(asNames.size(), 20U);
}

TEST_F(VfsTest, TemporaryNameRefusesADirectoryTooLongForAWholeName)
{
    // Nested directories of 489 characters in all: the prefix would be cut inside the directory.
    std::string sDir = m_sDir;
    while (sDir.size() < 489)
    {
        // Built in steps because file systems limit the length of a single component. The 1 taken
        // off is for the slash: from 400 characters the part is 489 - 400 - 1 = 88, which gives
        // exactly 489.
        const size_t tPart = std::min<size_t>(100, 489 - sDir.size() - 1);
        sDir += "/" + std::string(tPart, 'd');
        ASSERT_EQ(mkdir(sDir.c_str(), 0700), 0) << sDir;
    }
    ASSERT_TRUE(OSAL_bFileSystemSetTempPath(sDir.c_str()));
    char acName[OSALVFS_TEMP_NAME_SIZE];
    // A whole name would need 489 + 8 + 15 = 512 characters and a terminator. A cut one would lose
    // random characters or point to another place, so an error is expected.
    EXPECT_EQ(OSALVFS_eTempName(acName), SQLITE_ERROR);
    OSAL_bFileSystemSetTempPath(nullptr);
    EXPECT_EQ(OSALVFS_eTempName(acName), SQLITE_ERROR);
    ASSERT_TRUE(OSAL_bFileSystemSetTempPath(m_sDir.c_str()));
    // Works again with the short directory, so the earlier refusals came from the path and left
    // nothing behind.
    EXPECT_EQ(OSALVFS_eTempName(acName), SQLITE_OK);
}

} // namespace
