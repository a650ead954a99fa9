// Joining decoded fragments into "defrag.dat" and turning it into "decomp.dat": a rename for one
// fragment and for an uncompressed set, sizes that must match, gzip stopped by the exit flag or
// by the bound of 8 x the client's maximum, and the clean-up after a power cut past the joining.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/rfd/rfd_assembly.h"
#include "data/rfd/rfd_gzip.h"
#include "data/rfd/rfd_processor.h"
#include "data/rfd/rfd_transaction.h"
#include "osal/temp_dir_test.h"
#include "osal/test_task_support.h"
#include "rfd_sender.h"

namespace
{

namespace fs = std::filesystem;
using rfd_test::Bytes;

class RfdAssemblyTest : public osal_test::TempDirTest
{
  protected:
    RfdAssemblyTest() : TempDirTest("rfd-asm") {}
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
    }
    // A client of the given index whose fragments hold these decoded bytes, all in state 3,
    // every "process" directory complete and backed up.
    void vClient(uint32_t un32Client, const std::vector<std::string>& vFragments, uint32_t un32CompType,
                 int32_t n32Size = -1)
    {
        m_sClient = RFD_CLIENT_STRUCT{};
        m_sClient.un32ClientIndex = un32Client;
        std::snprintf(m_sClient.acDirectory, sizeof m_sClient.acDirectory, "%s", sPath("client").c_str());
        RFD_FSET_INFO_STRUCT& rs = m_sClient.sFsetInfo;
        rs.un8NumFiles = static_cast<uint8_t>(vFragments.size());
        rs.un32CompType = un32CompType;
        size_t tTotal = 0;
        m_vInfo.assign(vFragments.size(), RFD_FILE_PROCESS_INFO_STRUCT{});
        for (size_t i = 0; i < vFragments.size(); ++i)
        {
            rs.asFiles[i].un16FileId = static_cast<uint16_t>(10 + i);
            rs.asFiles[i].un32FileSize = static_cast<uint32_t>(vFragments[i].size());
            rs.asFiles[i].un16BlkLen = 16;
            m_vInfo[i].un32State = 3;
            m_sClient.apsProcessInfo[i] = &m_vInfo[i];
            tTotal += vFragments[i].size();
            const std::string sP = sProcess(i);
            fs::create_directories(sP + "/bak");
            vWrite(sP + "/dec_out.dat", vFragments[i]);
            vWrite(sP + "/proc_st.dat", std::string("\x03\0\0\0", 4));
            ASSERT_EQ(RFD_StorageTransactionComplete(sP.c_str(), TRUE, TRUE), RFD_STATUS_OK);
            ASSERT_EQ(RFD_BackupDirectoryContents(sP.c_str()), RFD_STATUS_OK);
        }
        rs.n32Size = n32Size >= 0 ? n32Size : static_cast<int32_t>(tTotal);
    }
    std::string sProcess(size_t i) const
    {
        char acId[8];
        std::snprintf(acId, sizeof acId, "%05u", static_cast<unsigned>(10 + i));
        return sPath("client") + "/" + acId + "/process";
    }
    void vExpectClean(size_t i) const
    {
        EXPECT_TRUE(RFD_IsStorageTransactionComplete(sProcess(i).c_str())) << i;
        EXPECT_TRUE(RFD_IsBackupStorageValid(sProcess(i).c_str())) << i;
        EXPECT_TRUE(RFD_IsBackupStorageInSync(sProcess(i).c_str())) << i;
    }

    RFD_CLIENT_STRUCT m_sClient{};
    std::vector<RFD_FILE_PROCESS_INFO_STRUCT> m_vInfo;
};

TEST_F(RfdAssemblyTest, JoiningMovesFragmentZeroAndAppendsTheRest)
{
    struct Case
    {
        const char* pacName;
        std::vector<std::string> vFragments;
    };
    const Case aCases[] = {
        {"one fragment: a rename", {"only fragment"}},
        {"three fragments", {"first-", "second-", "third"}},
        {"a fragment of more than one copy piece", {"a", std::string(20000, 'b'), "c"}},
    };
    for (const Case& sCase : aCases)
    {
        SCOPED_TRACE(sCase.pacName);
        fs::remove_all(sPath("client"));
        ASSERT_NO_FATAL_FAILURE(vClient(0, sCase.vFragments, 0));
        std::string sJoined;
        for (const std::string& s : sCase.vFragments)
        {
            sJoined += s;
        }
        ASSERT_EQ(RFD_DefragmentFileSet(&m_sClient), RFD_STATUS_OK);
        EXPECT_EQ(sRead(sProcess(0) + "/defrag.dat"), sJoined);
        EXPECT_EQ(sRead(sProcess(0) + "/bak/defrag.dat"), sJoined);
        EXPECT_EQ(sRead(sProcess(0) + "/proc_st.dat"), std::string("\x04\0\0\0", 4));
        EXPECT_EQ(m_vInfo[0].un32State, 4u);
        for (size_t i = 0; i < sCase.vFragments.size(); ++i)
        {
            EXPECT_FALSE(bExists(sProcess(i) + "/dec_out.dat")) << i;
            EXPECT_FALSE(bExists(sProcess(i) + "/bak/dec_out.dat")) << i;
            vExpectClean(i);
            if (i > 0)
            {
                EXPECT_EQ(m_vInfo[i].un32State, 3u);
            }
        }
        ASSERT_EQ(RFD_DecompressFileSet(&m_sClient, nullptr), RFD_STATUS_OK);
        EXPECT_EQ(sRead(sProcess(0) + "/decomp.dat"), sJoined);
        EXPECT_FALSE(bExists(sProcess(0) + "/defrag.dat"));
    }
}

TEST_F(RfdAssemblyTest, SizesThatDisagreeFail)
{
    // A fragment one byte shorter than announced.
    ASSERT_NO_FATAL_FAILURE(vClient(0, {"abcd", "efgh"}, 0));
    m_sClient.sFsetInfo.asFiles[1].un32FileSize = 5;
    EXPECT_EQ(RFD_DefragmentFileSet(&m_sClient), RFD_ASM_SIZE_DIFFERS);
    EXPECT_FALSE(RFD_IsStorageTransactionComplete(sProcess(0).c_str())); // left to the reset
    // A missing fragment cannot be opened.
    fs::remove_all(sPath("client"));
    ASSERT_NO_FATAL_FAILURE(vClient(0, {"abcd", "efgh"}, 0));
    fs::remove(sProcess(1) + "/dec_out.dat");
    EXPECT_EQ(RFD_DefragmentFileSet(&m_sClient), RFD_ASM_OPEN_FAILED);
    // An uncompressed set whose size differs from the joined length.
    fs::remove_all(sPath("client"));
    ASSERT_NO_FATAL_FAILURE(vClient(0, {"abcd", "efgh"}, 0, 9));
    ASSERT_EQ(RFD_DefragmentFileSet(&m_sClient), RFD_STATUS_OK);
    EXPECT_EQ(RFD_DecompressFileSet(&m_sClient, nullptr), RFD_ASM_SIZE_DIFFERS);
    // So is a compressed one (the check holds for both).
    fs::remove_all(sPath("client"));
    const Bytes vGz = rfd_test::vGzip(Bytes(100, 'x'));
    ASSERT_NO_FATAL_FAILURE(
        vClient(0, {std::string(vGz.begin(), vGz.end())}, 1, static_cast<int32_t>(vGz.size() + 1)));
    ASSERT_EQ(RFD_DefragmentFileSet(&m_sClient), RFD_STATUS_OK);
    EXPECT_EQ(RFD_DecompressFileSet(&m_sClient, nullptr), RFD_ASM_SIZE_DIFFERS);
    // A compression type the receiver does not know.
    m_sClient.sFsetInfo.un32CompType = 2;
    EXPECT_EQ(RFD_DecompressFileSet(&m_sClient, nullptr), RFD_ASM_BAD_COMP_TYPE);
}

TEST_F(RfdAssemblyTest, GzipIsStoppedByTheExitFlagAndBoundedByTheClient)
{
    // Client 2 takes at most 131072 bytes: its content stops at 8 x that.
    const uint64_t un64Cap = 8ull * RFD_CLIENT_CONFIGS[2].sConfig.n32MaxFileSize;
    struct Case
    {
        const char* pacName;
        size_t tContent;
        uint8_t un8Exit;
        RFD_STATUS eStatus;
    };
    const Case aCases[] = {
        {"exit flag set", 50000, 1, RFD_ASM_EXIT_REQUESTED},
        {"at the bound", static_cast<size_t>(un64Cap), 0, RFD_STATUS_OK},
        {"one byte past the bound", static_cast<size_t>(un64Cap) + 1, 0, RFD_GZ_WRITE_FAILED},
    };
    for (const Case& sCase : aCases)
    {
        SCOPED_TRACE(sCase.pacName);
        fs::remove_all(sPath("client"));
        const Bytes vGz = rfd_test::vGzip(Bytes(sCase.tContent, 'z'));
        ASSERT_NO_FATAL_FAILURE(vClient(2, {std::string(vGz.begin(), vGz.end())}, 1));
        ASSERT_EQ(RFD_DefragmentFileSet(&m_sClient), RFD_STATUS_OK);
        uint8_t un8Exit = sCase.un8Exit;
        EXPECT_EQ(RFD_DecompressFileSet(&m_sClient, &un8Exit), sCase.eStatus);
        if (sCase.eStatus == RFD_STATUS_OK)
        {
            EXPECT_EQ(fs::file_size(sProcess(0) + "/decomp.dat"), sCase.tContent);
            EXPECT_FALSE(bExists(sProcess(0) + "/defrag.dat"));
        }
        else
        {
            // Nothing half-made; the joined file stays for the next attempt, state 4 with it.
            EXPECT_FALSE(bExists(sProcess(0) + "/decomp.dat"));
            EXPECT_EQ(sRead(sProcess(0) + "/defrag.dat"), std::string(vGz.begin(), vGz.end()));
            EXPECT_EQ(sRead(sProcess(0) + "/proc_st.dat"), std::string("\x04\0\0\0", 4));
        }
    }
}

TEST_F(RfdAssemblyTest, CleanupAfterPowerUpRemovesFragmentsAlreadyJoined)
{
    ASSERT_NO_FATAL_FAILURE(vClient(0, {"abc", "def", "ghi"}, 0));
    // As a cut would leave it: fragment 0 recorded state 4, fragment 2 came back from its backup.
    ASSERT_EQ(RFD_DefragmentFileSet(&m_sClient), RFD_STATUS_OK);
    vWrite(sProcess(2) + "/dec_out.dat", "ghi");
    ASSERT_EQ(RFD_BackupDirectoryContents(sProcess(2).c_str()), RFD_STATUS_OK);
    uint32_t un32SeqBefore = 0;
    ASSERT_EQ(RFD_GetStorageSequence(sProcess(2).c_str(), &un32SeqBefore), RFD_STATUS_OK);
    ASSERT_EQ(RFD_CleanupOnPowerUpInDefragmentState(&m_sClient), RFD_STATUS_OK);
    EXPECT_FALSE(bExists(sProcess(2) + "/dec_out.dat"));
    EXPECT_FALSE(bExists(sProcess(2) + "/bak/dec_out.dat"));
    uint32_t un32SeqAfter = 0;
    ASSERT_EQ(RFD_GetStorageSequence(sProcess(2).c_str(), &un32SeqAfter), RFD_STATUS_OK);
    EXPECT_EQ(un32SeqAfter, un32SeqBefore + 1); // inside a transaction of its own
    for (size_t i = 0; i < 3; ++i)
    {
        vExpectClean(i);
    }
    EXPECT_EQ(sRead(sProcess(0) + "/defrag.dat"), "abcdefghi");
}

} // namespace
