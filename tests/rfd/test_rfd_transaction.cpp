// Storage transactions and backups: the 8-byte state file's rules, backups and restores that only
// copy from a complete directory, the fragment helpers, the storage tree and its cleanup, and
// cuts of power at every step of a backup, a restore and a commit.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>

#include "data/rfd/rfd_transaction.h"
#include "osal/temp_dir_test.h"
#include "osal/test_task_support.h"
#include "rfd/power_plan.h"

namespace
{

namespace fs = std::filesystem;

// The bytes of a state file.
std::string sState(uint32_t un32Count, uint32_t un32Sequence)
{
    // The layout is two little-endian 32-bit numbers, the open count and then the sequence.
    // sState(1, 6) gives the bytes 01 00 00 00 06 00 00 00. Building it by shifts keeps the
    // expected bytes independent of the host's byte order.
    std::string sOut(8, '\0');
    for (int i = 0; i < 4; ++i)
    {
        sOut[i] = static_cast<char>(un32Count >> (8 * i));
        sOut[4 + i] = static_cast<char>(un32Sequence >> (8 * i));
    }
    return sOut;
}

// A directory's plain files (name to content), "trans_st.dat" left out.
using Files = std::map<std::string, std::string>;

// The helpers keep the payload and the state file apart: mapFiles gives the content of the plain
// files without "trans_st.dat", sTrans gives the raw state, and setNames lists every name,
// directories included. A test therefore checks separately what was copied and how the directory
// is marked.
class RfdTransactionTest : public osal_test::TempDirTest
{
  protected:
    RfdTransactionTest() : TempDirTest("rfd-trans") {}
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
    }
    std::string sDir(const std::string& sName) const
    {
        fs::create_directories(sPath(sName));
        return sPath(sName);
    }
    static Files mapFiles(const std::string& sDirectory)
    {
        Files mapOut;
        for (const auto& sEntry : fs::directory_iterator(sDirectory))
        {
            const std::string sName = sEntry.path().filename().string();
            // Subdirectories such as "bak" are passed over, so a directory and its backup can be
            // compared directly.
            if (sEntry.is_regular_file() && sName != "trans_st.dat")
            {
                mapOut[sName] = sRead(sEntry.path().string());
            }
        }
        return mapOut;
    }
    static std::set<std::string> setNames(const std::string& sDirectory)
    {
        std::set<std::string> setOut;
        for (const auto& sEntry : fs::directory_iterator(sDirectory))
        {
            setOut.insert(sEntry.path().filename().string());
        }
        return setOut;
    }
    // Adds to what is already there and does not clear the directory first; files of the same name
    // are rewritten. Without a state value no state file is written, and one that exists stays as
    // it is.
    static void vPut(const std::string& sDirectory, const Files& mapFiles, std::optional<std::string> sTrans)
    {
        fs::create_directories(sDirectory);
        for (const auto& [sName, sContent] : mapFiles)
        {
            vWrite(sDirectory + "/" + sName, sContent);
        }
        if (sTrans)
        {
            vWrite(sDirectory + "/trans_st.dat", *sTrans);
        }
    }
    static std::string sTrans(const std::string& sDirectory) { return sRead(sDirectory + "/trans_st.dat"); }
};

// A state is an open count and a sequence. Start raises both, complete lowers the count but not
// below 0, undo closes the change and takes the sequence one back, and commit sets the count to 0
// and the sequence to the given number. A missing file, or one that is not exactly 8 bytes long,
// counts as (0, 0).
TEST_F(RfdTransactionTest, TheStateFileFollowsItsRules)
{
    enum class Op
    {
        Start,
        Complete,
        Undo,
        Commit7,
    };
    struct Case
    {
        const char* pacName;                // what the row shows
        std::optional<std::string> sBefore; // state file before (none: missing)
        Op eOp;                             // the call
        std::string sAfter;                 // state file after
    };
    // Undo on a missing file takes 0 - 1, which wraps to 0xFFFFFFFF. Starting with a 9-byte file
    // gives (1, 1) and not (1, 6), because its old sequence is not used.
    const Case asCases[] = {
        {"missing, start", std::nullopt, Op::Start, sState(1, 1)},
        {"missing, complete", std::nullopt, Op::Complete, sState(0, 0)},
        {"missing, undo", std::nullopt, Op::Undo, sState(0, 0xFFFFFFFFu)},
        {"missing, commit", std::nullopt, Op::Commit7, sState(0, 7)},
        {"complete, start", sState(0, 5), Op::Start, sState(1, 6)},
        {"nested, start", sState(1, 6), Op::Start, sState(2, 7)},
        {"nested, complete", sState(2, 7), Op::Complete, sState(1, 7)},
        {"in change, complete", sState(1, 6), Op::Complete, sState(0, 6)},
        {"in change, undo", sState(1, 6), Op::Undo, sState(0, 5)},
        {"in change, commit", sState(1, 6), Op::Commit7, sState(0, 7)},
        {"complete, stray complete", sState(0, 6), Op::Complete, sState(0, 6)},
        {"9 bytes, start", sState(0, 5) + "x", Op::Start, sState(1, 1)},
        {"7 bytes, complete", sState(0, 5).substr(0, 7), Op::Complete, sState(0, 0)},
    };
    for (const Case& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacName);
        const std::string sD = sDir("d");
        // The rows share one directory, so the state left by the previous row has to go; otherwise
        // the "missing" rows would not start without a file.
        fs::remove(sD + "/trans_st.dat");
        if (sCase.sBefore)
        {
            vWrite(sD + "/trans_st.dat", *sCase.sBefore);
        }
        // RFD_STATUS takes a plain number here, and this one stands for "no call made": a row
        // whose operation is not handled below fails the check.
        RFD_STATUS eStatus = 99;
        switch (sCase.eOp)
        {
        case Op::Start:
            eStatus = RFD_StorageTransactionStart(sD.c_str());
            break;
        case Op::Complete:
            eStatus = RFD_StorageTransactionComplete(sD.c_str(), TRUE, TRUE);
            break;
        case Op::Undo:
            eStatus = RFD_StorageTransactionUndo(sD.c_str());
            break;
        case Op::Commit7:
            eStatus = RFD_StorageTransactionCommit(sD.c_str(), 7);
            break;
        }
        EXPECT_EQ(eStatus, RFD_STATUS_OK);
        EXPECT_EQ(sTrans(sD), sCase.sAfter);
    }
}

TEST_F(RfdTransactionTest, CompletenessSequenceAndSyncAreReadFromExactStateFiles)
{
    const std::string sA = sDir("a");
    const std::string sB = sDir("b");
    // A start value other than 0 shows that a failed read clears the output.
    uint32_t un32Sequence = 77;
    EXPECT_FALSE(RFD_IsStorageTransactionComplete(sA.c_str()));
    EXPECT_EQ(RFD_GetStorageSequence(sA.c_str(), &un32Sequence), RFD_STATUS_OPEN_FAILED);
    EXPECT_EQ(un32Sequence, 0u);

    vWrite(sA + "/trans_st.dat", sState(0, 3) + "x");
    EXPECT_FALSE(RFD_IsStorageTransactionComplete(sA.c_str())) << "9 bytes are unreadable";
    EXPECT_EQ(RFD_GetStorageSequence(sA.c_str(), &un32Sequence), RFD_STATUS_SIZE_DIFFERS);

    vWrite(sA + "/trans_st.dat", sState(0, 3));
    // A change is open in b, yet its sequence equals that of a.
    vWrite(sB + "/trans_st.dat", sState(2, 3));
    EXPECT_TRUE(RFD_IsStorageTransactionComplete(sA.c_str()));
    EXPECT_FALSE(RFD_IsStorageTransactionComplete(sB.c_str()));
    EXPECT_EQ(RFD_GetStorageSequence(sB.c_str(), &un32Sequence), RFD_STATUS_OK);
    EXPECT_EQ(un32Sequence, 3u);
    // Being in sync compares the sequences alone: (0, 3) and (2, 3) match although the second is
    // in mid-change. A caller that wants to rely on the content must ask for completeness as well.
    EXPECT_TRUE(RFD_IsStorageInSync(sA.c_str(), sB.c_str()));
    vWrite(sB + "/trans_st.dat", sState(0, 4));
    EXPECT_FALSE(RFD_IsStorageInSync(sA.c_str(), sB.c_str()));
    fs::remove(sB + "/trans_st.dat");
    // A state that cannot be read is in sync with nothing.
    EXPECT_FALSE(RFD_IsStorageInSync(sA.c_str(), sB.c_str()));
}

TEST_F(RfdTransactionTest, AStartThatCannotBeWrittenIsReported)
{
    const std::string sD = sDir("d");
    // A directory under the state file's name makes the file impossible to open for writing,
    // without any fault injection.
    fs::create_directory(sD + "/trans_st.dat");
    EXPECT_NE(RFD_StorageTransactionStart(sD.c_str()), RFD_STATUS_OK);
    // The fragment start stops at the first directory that cannot start.
    const std::string sFragment = sDir("f");
    sDir("f/collect/trans_st.dat");
    sDir("f/process");
    EXPECT_NE(RFDR_FragmentTransactionStart(sFragment.c_str(), FALSE), RFD_STATUS_OK);
    // The order is fragment, collect, process. The fragment was started before collect failed and
    // is not rolled back, so it stays open at (1, 1), while process was never reached.
    EXPECT_EQ(sTrans(sFragment), sState(1, 1));
    EXPECT_FALSE(fs::exists(sFragment + "/process/trans_st.dat"));
    // A backup whose target cannot start copies nothing.
    vPut(sD, {{"a", "1"}}, std::nullopt);
    fs::remove_all(sD + "/trans_st.dat");
    vWrite(sD + "/trans_st.dat", sState(0, 1));
    // The source is complete at (0, 1), so the refusal can come only from the backup directory,
    // whose state file is blocked in the same way.
    sDir("d/bak/trans_st.dat");
    EXPECT_NE(RFD_BackupDirectoryContents(sD.c_str()), RFD_STATUS_OK);
    EXPECT_TRUE(mapFiles(sD + "/bak").empty());
}

TEST_F(RfdTransactionTest, ABackupCopiesThePlainFilesOfACompleteDirectoryOnly)
{
    const std::string sD = sDir("client");
    vPut(sD, {{"fset.dat", "set"}, {"blk", std::string(9000, 'b')}}, sState(0, 3));
    // A file one level down, to show that a backup does not descend into subdirectories.
    vWrite(sDir("client/00001") + "/inner", "i");
    EXPECT_EQ(RFD_BackupDirectoryContents(sD.c_str()), RFD_STATUS_OK);
    EXPECT_EQ(mapFiles(sD + "/bak"), mapFiles(sD));
    EXPECT_EQ(setNames(sD + "/bak"), (std::set<std::string>{"fset.dat", "blk", "trans_st.dat"}));
    // The backup ends with the sequence of its source, whatever its own count was. That equality
    // is what the sync check relies on later.
    EXPECT_EQ(sTrans(sD + "/bak"), sState(0, 3));
    EXPECT_TRUE(RFD_IsBackupStorageValid(sD.c_str()));
    EXPECT_TRUE(RFD_IsBackupStorageInSync(sD.c_str()));

    // A stale file of the old backup goes with the next one.
    vWrite(sD + "/bak/stale", "s");
    // The source loses a file and moves to sequence 4 while the backup stays at 3, so the backup
    // is still valid but out of step.
    fs::remove(sD + "/blk");
    vWrite(sD + "/trans_st.dat", sState(0, 4));
    EXPECT_FALSE(RFD_IsBackupStorageInSync(sD.c_str()));
    EXPECT_EQ(RFD_BackupDirectoryContents(sD.c_str()), RFD_STATUS_OK);
    EXPECT_EQ(mapFiles(sD + "/bak"), (Files{{"fset.dat", "set"}}));
    EXPECT_TRUE(RFD_IsBackupStorageInSync(sD.c_str()));

    // A directory in mid-change is never copied: the old backup stays byte for byte.
    vWrite(sD + "/fset.dat", "half-written");
    // The count of 1 marks the half-written record. The refusal has to come before the backup is
    // touched, since that backup is the one good copy left.
    vWrite(sD + "/trans_st.dat", sState(1, 5));
    const Files mapBefore = mapFiles(sD + "/bak");
    const std::string sBackupState = sTrans(sD + "/bak");
    EXPECT_EQ(RFD_BackupDirectoryContents(sD.c_str()), RFD_STATUS_SOURCE_INCOMPLETE);
    EXPECT_EQ(mapFiles(sD + "/bak"), mapBefore);
    EXPECT_EQ(sTrans(sD + "/bak"), sBackupState);
}

TEST_F(RfdTransactionTest, ARestoreNeedsACompleteBackupAndLeavesSubdirectoriesAlone)
{
    const std::string sD = sDir("collect");
    vPut(sD + "/bak", {{"blk_0", "good"}, {"blk_1", "also good"}}, sState(0, 6));
    // Nine bytes make the state unreadable, which counts as incomplete just like an open count
    // does.
    vPut(sD, {{"blk_0", "torn"}, {"blk_9", "new"}}, sState(0, 7) + "x");
    vWrite(sDir("collect/sub") + "/keep", "k");
    EXPECT_FALSE(RFD_IsStorageTransactionComplete(sD.c_str()));
    EXPECT_EQ(RFD_RestoreDirectoryContents(sD.c_str()), RFD_STATUS_OK);
    // The restore replaces the set of files and does not merge it: "blk_9" is gone, "blk_1" is
    // back and "blk_0" has its old content.
    EXPECT_EQ(mapFiles(sD), (Files{{"blk_0", "good"}, {"blk_1", "also good"}}));
    EXPECT_EQ(sTrans(sD), sState(0, 6));
    EXPECT_TRUE(RFD_IsBackupStorageInSync(sD.c_str()));
    EXPECT_EQ(sRead(sD + "/sub/keep"), "k");
    EXPECT_EQ(mapFiles(sD + "/bak"), (Files{{"blk_0", "good"}, {"blk_1", "also good"}}));

    // An open backup may hold a partial copy, so it is refused. A backup that does not exist gives
    // the same status, as it has no complete state either.
    vWrite(sD + "/bak/trans_st.dat", sState(1, 7));
    EXPECT_EQ(RFD_RestoreDirectoryContents(sD.c_str()), RFD_STATUS_SOURCE_INCOMPLETE);
    fs::remove_all(sD + "/bak");
    EXPECT_EQ(RFD_RestoreDirectoryContents(sD.c_str()), RFD_STATUS_SOURCE_INCOMPLETE);

    // The copy between two given directories creates nothing.
    const std::string sOther = sDir("other");
    vPut(sOther, {{"x", "1"}}, sState(0, 2));
    // The destination comes first and the source second.
    EXPECT_EQ(RFD_CopyDirectoryContents(sPath("none").c_str(), sOther.c_str()), RFD_STATUS_OPEN_FAILED);
    EXPECT_FALSE(fs::exists(sPath("none")));
    EXPECT_EQ(RFD_CopyDirectoryContents(sD.c_str(), sOther.c_str()), RFD_STATUS_OK);
    EXPECT_EQ(mapFiles(sD), (Files{{"x", "1"}}));
    EXPECT_EQ(sTrans(sD), sState(0, 2));
}

TEST_F(RfdTransactionTest, AResetBackupIsInvalidUntilTheNextBackup)
{
    const std::string sD = sDir("d");
    vPut(sD, {{"a", "1"}}, sState(0, 2));
    EXPECT_EQ(RFD_CreateBackupStorage(sD.c_str()), RFD_STATUS_OK);
    EXPECT_TRUE(fs::is_directory(sD + "/bak"));
    EXPECT_EQ(RFD_BackupDirectoryContents(sD.c_str()), RFD_STATUS_OK);
    sDir("d/bak/emptysub");
    EXPECT_EQ(RFD_CreateBackupStorage(sD.c_str()), RFD_STATUS_OK) << "an existing backup is reset";
    // The reset removes the state file along with everything else, and a missing state file is
    // never complete. That alone makes the backup invalid.
    EXPECT_TRUE(setNames(sD + "/bak").empty());
    EXPECT_FALSE(RFD_IsBackupStorageValid(sD.c_str()));
    // The reset works on an existing "bak" and does not make one. RFD_CreateBackupStorage does,
    // but it needs the parent directory to be there.
    EXPECT_EQ(RFD_ResetBackupStorage(sPath("none").c_str()), RFD_STATUS_OPEN_FAILED);
    EXPECT_EQ(RFD_CreateBackupStorage(sPath("none").c_str()), RFD_STATUS_MKDIR_FAILED);

    // A backup whose files cannot all be copied stays open, so it is known to be unusable.
    EXPECT_EQ(RFD_BackupDirectoryContents(sD.c_str()), RFD_STATUS_OK);
    {
        // The first fwrite writes the started state of the backup; the second one belongs to the
        // copy of "a" and fails.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::fwrite> sFault(2, ENOSPC, 0);
        EXPECT_EQ(RFD_BackupDirectoryContents(sD.c_str()), RFD_STATUS_COPY_FAILED);
    }
    // The start was written before the copy and no commit followed, so the count is still above 0.
    EXPECT_FALSE(RFD_IsBackupStorageValid(sD.c_str()));
}

TEST_F(RfdTransactionTest, FragmentTransactionsTouchTheirDirectoriesInOrder)
{
    const std::string sF = sDir("00007");
    // sDir makes the whole path down to "bak", and the substr cuts it back to the part directory:
    // "/collect" and "/process" are both 8 characters long.
    const std::string sC = sDir("00007/collect/bak").substr(0, sF.size() + 8);
    const std::string sP = sDir("00007/process/bak").substr(0, sF.size() + 8);
    EXPECT_EQ(RFDR_FragmentTransactionStart(sF.c_str(), TRUE), RFD_STATUS_OK);
    EXPECT_EQ(sTrans(sF), sState(1, 1));
    EXPECT_EQ(sTrans(sC), sState(1, 1));
    EXPECT_FALSE(fs::exists(sP + "/trans_st.dat")) << "process skipped";
    // The second start nests in the fragment and in collect, which go to (2, 2), while process
    // starts for the first time with (1, 1).
    EXPECT_EQ(RFDR_FragmentTransactionStart(sF.c_str(), FALSE), RFD_STATUS_OK);
    EXPECT_EQ(sTrans(sP), sState(1, 1));
    EXPECT_EQ(RFDR_FragmentTransactionComplete(sF.c_str()), RFD_STATUS_OK);
    // One complete lowers each count by one and leaves the sequences: (2, 2) becomes (1, 2), still
    // open, and process closes at (0, 1).
    EXPECT_EQ(sTrans(sF), sState(1, 2));
    EXPECT_EQ(sTrans(sC), sState(1, 2));
    EXPECT_EQ(sTrans(sP), sState(0, 1));

    // With TRUE as the first flag the call works on the "bak" directories of collect and process,
    // with FALSE on the live ones. The last flag leaves process out.
    EXPECT_EQ(RFDR_FragmentBackupTransactionStart(sF.c_str(), TRUE, FALSE), RFD_STATUS_OK);
    EXPECT_EQ(sTrans(sC + "/bak"), sState(1, 1));
    EXPECT_EQ(sTrans(sP + "/bak"), sState(1, 1));
    EXPECT_EQ(sTrans(sF), sState(1, 2)) << "the backup pass leaves the live directories";
    EXPECT_EQ(RFDR_FragmentBackupTransactionComplete(sF.c_str(), TRUE), RFD_STATUS_OK);
    EXPECT_EQ(sTrans(sC + "/bak"), sState(0, 1));
    EXPECT_EQ(sTrans(sP + "/bak"), sState(0, 1));

    EXPECT_EQ(RFDR_FragmentBackupTransactionStart(sF.c_str(), FALSE, TRUE), RFD_STATUS_OK);
    EXPECT_EQ(sTrans(sF), sState(2, 3));
    // Process was left out, so it keeps (0, 1), while the fragment went from (1, 2) to (2, 3).
    EXPECT_EQ(sTrans(sP), sState(0, 1));
    EXPECT_EQ(RFDR_FragmentBackupTransactionComplete(sF.c_str(), FALSE), RFD_STATUS_OK);
    EXPECT_EQ(sTrans(sF), sState(1, 3));
}

TEST_F(RfdTransactionTest, AFragmentBackupOfACollectingFragmentLeavesAnEmptyValidProcessBackup)
{
    const std::string sF = sDir("00007");
    vPut(sF + "/collect", {{"blk", "b"}}, sState(0, 4));
    vPut(sF + "/process", {{"dec_out.dat", "d"}}, sState(0, 9));
    vPut(sF + "/process/bak", {{"old", "o"}}, sState(0, 2));
    // TRUE means the fragment is still collecting. Its process files are not backed up and the old
    // ones in the backup are dropped, but the backup is still committed with the sequence of
    // process, 9. Without that a later check would find it invalid or out of step.
    EXPECT_EQ(RFDR_FragmentBackup(sF.c_str(), TRUE), RFD_STATUS_OK);
    EXPECT_EQ(mapFiles(sF + "/collect/bak"), (Files{{"blk", "b"}}));
    EXPECT_EQ(setNames(sF + "/process/bak"), (std::set<std::string>{"trans_st.dat"}));
    EXPECT_TRUE(RFD_IsBackupStorageValid((sF + "/process").c_str()));
    EXPECT_TRUE(RFD_IsBackupStorageInSync((sF + "/process").c_str()));

    EXPECT_EQ(RFDR_FragmentBackup(sF.c_str(), FALSE), RFD_STATUS_OK);
    EXPECT_EQ(mapFiles(sF + "/process/bak"), (Files{{"dec_out.dat", "d"}}));

    // Both restore from their backups.
    vPut(sF + "/collect", {{"blk", "damaged"}}, sState(1, 5));
    vPut(sF + "/process", {{"dec_out.dat", "damaged"}}, sState(1, 10));
    EXPECT_EQ(RFDR_FragmentRestore(sF.c_str()), RFD_STATUS_OK);
    EXPECT_EQ(mapFiles(sF + "/collect"), (Files{{"blk", "b"}}));
    EXPECT_EQ(mapFiles(sF + "/process"), (Files{{"dec_out.dat", "d"}}));
    EXPECT_EQ(sTrans(sF + "/process"), sState(0, 9));

    // One part in mid-change is enough to refuse the backup of the fragment.
    vWrite(sF + "/collect/trans_st.dat", sState(1, 5));
    EXPECT_EQ(RFDR_FragmentBackup(sF.c_str(), FALSE), RFD_STATUS_SOURCE_INCOMPLETE);
}

TEST_F(RfdTransactionTest, TheStorageTreeIsBuiltAndCleanedWithoutLeavingIt)
{
    RFD_CLIENT_STRUCT sClient = {};
    const std::string sC = sDir("client");
    ASSERT_EQ(RFD_FormatString(sClient.acDirectory, sizeof sClient.acDirectory, "%s", sC.c_str()),
              RFD_STATUS_OK);
    sClient.sFsetInfo.un8NumFiles = 2;
    // The directory name is the file id in decimal, padded with zeros to five digits: 7 gives
    // "00007", and 54321 fills all five.
    sClient.sFsetInfo.asFiles[0].un16FileId = 7;
    sClient.sFsetInfo.asFiles[1].un16FileId = 54321;
    EXPECT_EQ(RFD_CreateFragmentStorage(&sClient), RFD_STATUS_OK);
    EXPECT_EQ(setNames(sC), (std::set<std::string>{"bak", "00007", "54321"}));
    for (const char* pacFragment : {"00007", "54321"})
    {
        for (const char* pacPart : {"collect", "process"})
        {
            EXPECT_TRUE(fs::is_directory(sC + "/" + pacFragment + "/" + pacPart + "/bak"));
        }
    }
    // Start-up can run this over storage that already exists, so directories that are present are
    // no error.
    EXPECT_EQ(RFD_CreateFragmentStorage(&sClient), RFD_STATUS_OK) << "again over an existing tree";

    EXPECT_TRUE(RFD_FSetHasFileId(&sClient.sFsetInfo, "00007"));
    EXPECT_TRUE(RFD_FSetHasFileId(&sClient.sFsetInfo, "54321"));
    // The name must match the five-digit form exactly. "7", "0007" and "000007" have the right
    // value but not the right form, "00008" is no id of the set, and the rest are not numbers.
    for (const char* pacText : {"7", "0007", "000007", "00008", "bak", ""})
    {
        EXPECT_FALSE(RFD_FSetHasFileId(&sClient.sFsetInfo, pacText)) << pacText;
    }

    // A link planted in the tree to a directory outside it is removed; its target survives.
    vWrite(sDir("outside") + "/keep", "precious");
    ASSERT_EQ(::symlink(sPath("outside").c_str(), (sC + "/00007/collect/evil").c_str()), 0);
    vWrite(sC + "/fset.dat", "f");
    vWrite(sC + "/00007/collect/bak/blk", "b");
    EXPECT_TRUE(RFD_ClientCleanupStorage(&sClient));
    // The cleanup empties the client directory but keeps the directory itself.
    EXPECT_TRUE(fs::is_directory(sC));
    EXPECT_TRUE(setNames(sC).empty());
    EXPECT_EQ(sRead(sPath("outside/keep")), "precious");

    // The client directory cannot be made, or cannot be listed.
    RFD_CLIENT_STRUCT sMissing = sClient;
    // The parent "no" does not exist, and the client directory is made one level deep only.
    ASSERT_EQ(
        RFD_FormatString(sMissing.acDirectory, sizeof sMissing.acDirectory, "%s", sPath("no/such").c_str()),
        RFD_STATUS_OK);
    EXPECT_EQ(RFD_CreateFragmentStorage(&sMissing), RFD_STATUS_MKDIR_FAILED);
    EXPECT_FALSE(RFD_ClientCleanupStorage(&sMissing));
    // The cleanup has emptied the directory, so this plain file can take the name. Something that
    // exists but is no directory must not pass for "already there".
    vWrite(sC + "/00007", "a file where a fragment directory belongs");
    EXPECT_EQ(RFD_CreateFragmentStorage(&sClient), RFD_STATUS_MKDIR_FAILED);
}

// ---------------------------------------------------------------------------------------------
// Power cuts
// ---------------------------------------------------------------------------------------------

// One storage step cut at every mutating call: the state it starts from, the call, and the
// contents the directory may hold once start-up has repaired it.
struct CutScenario
{
    const char* pacName;                             // the step
    std::function<void(const std::string&)> fnSetUp; // builds the directory D and D/bak
    std::function<void(const std::string&)> fnRun;   // the step on D
    // A step that changes the files lists the state before and the state after; a backup or a
    // restore has one possible outcome. The repaired directory must equal one entry as a whole, so
    // a mix of old and new files fails.
    std::vector<Files> avAllowed;                    // D's files after the repair
};

// Runs a storage step once for every mutating call it makes and cuts the power at that call, then
// applies the start-up repair and checks the result. The parameter selects how the cut behaves.
class RfdPowerCutTest : public RfdTransactionTest,
                        public ::testing::WithParamInterface<rfd_test::PowerPlan::Mode>
{
  protected:
    // The start-up rule: an incomplete directory is restored from its backup; a complete one
    // whose backup is invalid or out of step is backed up.
    static void vRepair(const std::string& sD)
    {
        // The directory is judged before its backup. A complete one is the newer truth and may
        // overwrite the backup; an incomplete one must never do so, and needs a backup that is
        // complete itself.
        if (!RFD_IsStorageTransactionComplete(sD.c_str()))
        {
            ASSERT_TRUE(RFD_IsBackupStorageValid(sD.c_str())) << "incomplete, and nothing to restore from";
            ASSERT_EQ(RFD_RestoreDirectoryContents(sD.c_str()), RFD_STATUS_OK);
        }
        else if (!RFD_IsBackupStorageValid(sD.c_str()) || !RFD_IsBackupStorageInSync(sD.c_str()))
        {
            // Reached after a cut in the middle of a backup (invalid) or between a commit and its
            // backup (out of step).
            ASSERT_EQ(RFD_BackupDirectoryContents(sD.c_str()), RFD_STATUS_OK);
        }
    }
    // The first pass only counts the calls, the second repeats the step with the cut at call 1, 2
    // and so on up to that count. Every round builds the directory anew, so no round starts from
    // the repaired state of the one before.
    void vSweep(const CutScenario& sScenario)
    {
        const std::string sD = sPath("d");
        uint32_t un32Steps = 0;
        {
            fs::remove_all(sD);
            sScenario.fnSetUp(sD);
            // A cut position of 0 never comes, so the step runs to its end and its calls are
            // counted.
            rfd_test::PowerPlan sCount(0, GetParam(), sD);
            sScenario.fnRun(sD);
            un32Steps = rfd_test::PowerPlan::un32Calls();
        }
        // Guards against an empty sweep: a step that failed early would make hardly any calls, and
        // the loop below would prove nothing.
        ASSERT_GT(un32Steps, 3u);
        for (uint32_t un32Cut = 1; un32Cut <= un32Steps; ++un32Cut)
        {
            SCOPED_TRACE(std::string(sScenario.pacName) + ", cut at call " + std::to_string(un32Cut));
            fs::remove_all(sD);
            sScenario.fnSetUp(sD);
            {
                rfd_test::PowerPlan sPlan(un32Cut, GetParam(), sD);
                sScenario.fnRun(sD);
                // The step must make the same calls as in the counting pass. If the cut was not
                // reached, this round tested an undisturbed run.
                ASSERT_TRUE(rfd_test::PowerPlan::bCut());
                // The data is dropped while the plan is still in force. The block then ends the
                // plan, so the repair below runs with working calls.
                rfd_test::PowerPlan::vLoseUnsyncedData();
            }
            // The ASSERTs in vRepair leave only vRepair; the wrapper stops the sweep as well.
            ASSERT_NO_FATAL_FAILURE(vRepair(sD));
            EXPECT_TRUE(RFD_IsStorageTransactionComplete(sD.c_str()));
            EXPECT_TRUE(RFD_IsBackupStorageValid(sD.c_str()));
            EXPECT_TRUE(RFD_IsBackupStorageInSync(sD.c_str()));
            const Files mapNow = mapFiles(sD);
            // After the repair the backup must hold the same files too, or the next cut would have
            // nothing correct to fall back on.
            EXPECT_EQ(mapFiles(sD + "/bak"), mapNow);
            bool bAllowed = false;
            for (const Files& mapAllowed : sScenario.avAllowed)
            {
                bAllowed = bAllowed || mapAllowed == mapNow;
            }
            EXPECT_TRUE(bAllowed);
        }
    }
};

// "blk_0" is 3 bytes longer than one copy piece, so copying it takes two pieces and a cut can fall
// between them.
const Files gmapGood = {{"fset.dat", "set one"}, {"blk_0", std::string(RFD_COPY_PIECE_BYTES + 3, 'g')}};
// Differs from the first set by a rewritten record of the same length and by one added block. Only
// the content tells the two records apart.
const Files gmapChanged = {
    {"fset.dat", "set two"}, {"blk_0", std::string(RFD_COPY_PIECE_BYTES + 3, 'g')}, {"blk_1", "new block"}};

TEST_P(RfdPowerCutTest, ABackupCutAnywhereLeavesACompleteDirectory)
{
    // A backup only reads the live directory, so whatever the cut, the repair finds it complete at
    // sequence 3 and makes the backup again. The old backup with its stale file must not survive.
    vSweep({"backup",
            [&](const std::string& sD)
            {
                vPut(sD, gmapGood, sState(0, 3));
                vPut(sD + "/bak", {{"fset.dat", "old"}, {"stale", "s"}}, sState(0, 2));
            },
            [](const std::string& sD) { (void)RFD_BackupDirectoryContents(sD.c_str()); },
            {gmapGood}});
}

TEST_P(RfdPowerCutTest, ARestoreCutAnywhereCanBeRunAgain)
{
    // The directory starts open at (1, 4) and must not look complete before every file is back. A
    // cut on the way then leads to another restore from the untouched backup.
    vSweep({"restore",
            [&](const std::string& sD)
            {
                vPut(sD, {{"fset.dat", "torn"}, {"blk_7", "x"}}, sState(1, 4));
                vPut(sD + "/bak", gmapGood, sState(0, 3));
            },
            [](const std::string& sD) { (void)RFD_RestoreDirectoryContents(sD.c_str()); },
            {gmapGood}});
}

TEST_P(RfdPowerCutTest, AChangeCutAnywhereEndsCommittedOrRestorable)
{
    // A whole change: start, rewrite a record, add a block, complete, back up.
    vSweep({"change",
            [&](const std::string& sD)
            {
                // Both sides start equal at sequence 3. The start moves the directory to (1, 4),
                // the complete to (0, 4), and the backup follows to 4. A cut before the complete
                // has taken effect leads back to the old files, and one after it keeps the new
                // files.
                vPut(sD, gmapGood, sState(0, 3));
                vPut(sD + "/bak", gmapGood, sState(0, 3));
            },
            [](const std::string& sD)
            {
                // Without a started state on disk the writes below would alter a directory that
                // still counts as complete, and a cut could then not be noticed.
                if (RFD_StorageTransactionStart(sD.c_str()) != RFD_STATUS_OK)
                {
                    return;
                }
                // The conditions are evaluated in order and stop at the first failure, so the
                // change is completed only after both files were written. A complete after a
                // failed write would mark half a change as good.
                if (RFD_WriteFile((sD + "/fset.dat").c_str(), "set two", 7) != RFD_STATUS_OK ||
                    RFD_WriteFile((sD + "/blk_1").c_str(), "new block", 9) != RFD_STATUS_OK ||
                    RFD_StorageTransactionComplete(sD.c_str(), TRUE, TRUE) != RFD_STATUS_OK)
                {
                    return;
                }
                (void)RFD_BackupDirectoryContents(sD.c_str());
            },
            {gmapGood, gmapChanged}});
}

TEST_P(RfdPowerCutTest, ACommitCutAnywhereEndsCommittedOrRestorable)
{
    vSweep({"commit",
            [&](const std::string& sD)
            {
                // The changed files are already in place and only the mark is missing. Until the
                // state file reads (0, 4) the directory counts as incomplete and goes back to the
                // backup at 3; from then on the new files stay and are backed up.
                vPut(sD, gmapChanged, sState(1, 4));
                vPut(sD + "/bak", gmapGood, sState(0, 3));
            },
            [](const std::string& sD) { (void)RFD_StorageTransactionCommit(sD.c_str(), 4); },
            {gmapGood, gmapChanged}});
}

// Supplies the last part of each test name, which may hold only letters, digits and underscores in
// GoogleTest.
const char* pacModeName(const ::testing::TestParamInfo<rfd_test::PowerPlan::Mode>& sInfo)
{
    // The last mode leaves the switch and is named by the final return, so the function returns a
    // name on every path.
    switch (sInfo.param)
    {
    case rfd_test::PowerPlan::Mode::CleanCut:
        return "CleanCut";
    case rfd_test::PowerPlan::Mode::TornWrite:
        return "TornWrite";
    case rfd_test::PowerPlan::Mode::LostData:
        break;
    }
    return "LostData";
}

// Each of the four power-cut tests runs once per mode, which makes twelve sweeps.
INSTANTIATE_TEST_SUITE_P(Modes, RfdPowerCutTest,
                         ::testing::Values(rfd_test::PowerPlan::Mode::CleanCut,
                                           rfd_test::PowerPlan::Mode::TornWrite,
                                           rfd_test::PowerPlan::Mode::LostData),
                         pacModeName);

} // namespace
