// The block store: what is stored, padded, dropped or counted as a duplicate, when the processor
// is woken, and cuts of power at every disk call of two stores, after which the start-up rule
// leaves "collect" complete, its backup valid and equal to it, and one of the allowed states.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "data/rfd/rfd_collector.h"
#include "data/rfd/rfd_storage.h"
#include "data/rfd/rfd_transaction.h"
#include "osal/os/posix/port/os_syscalls.h"
#include "osal/temp_dir_test.h"
#include "osal/test_task_support.h"
#include "rfd/power_plan.h"

namespace
{

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

RFD_BLOCK_MSG_STRUCT sBlock(uint32_t un32Type, uint32_t un32Index, const std::string& sPayload)
{
    RFD_BLOCK_MSG_STRUCT sOut{};
    sOut.un16FileId = 1;
    sOut.un32BlockType = un32Type;
    sOut.un32BlockIndex = un32Index;
    sOut.un16PayloadLen = static_cast<uint16_t>(sPayload.size());
    std::copy(sPayload.begin(), sPayload.end(), sOut.aun8Payload);
    return sOut;
}

class RfdCollectorTest : public osal_test::TempDirTest
{
  protected:
    RfdCollectorTest() : TempDirTest("rfd-coll") {}
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        m_sFragment = sPath("00001");
    }
    void TearDown() override { RFDR_FreeFragmentDecodeState(&m_sInfo); }
    // A fresh fragment of code type 1 (K = 4, L = 8) whose "collect" is backed up.
    void vFreshFragment()
    {
        RFDR_FreeFragmentDecodeState(&m_sInfo);
        fs::remove_all(m_sFragment);
        for (const char* pacSub : {"collect/bak", "process/bak"})
        {
            fs::create_directories(m_sFragment + "/" + pacSub);
        }
        m_sInfo = {};
        m_sInfo.un16FileId = 1;
        m_sInfo.un32CodeType = 1;
        m_sInfo.un32FileSize = 30;
        m_sInfo.un16BlkLen = 8;
        m_sInfo.un32State = 1;
        ASSERT_EQ(RFDR_CreateFragmentDecodeState(&m_sInfo), RFD_STATUS_OK);
        ASSERT_EQ(RFDR_WriteFragmentDecodeState(m_sFragment.c_str(), &m_sInfo), RFD_STATUS_OK);
        ASSERT_EQ(RFD_StorageTransactionComplete(sCollect().c_str(), TRUE, TRUE), RFD_STATUS_OK);
        ASSERT_EQ(RFD_BackupDirectoryContents(sCollect().c_str()), RFD_STATUS_OK);
    }
    std::string sCollect() const { return m_sFragment + "/collect"; }
    static Files mapFiles(const std::string& sDirectory)
    {
        Files mapOut;
        for (const auto& sEntry : fs::directory_iterator(sDirectory))
        {
            const std::string sName = sEntry.path().filename().string();
            if (sEntry.is_regular_file() && sName != "trans_st.dat")
            {
                mapOut[sName] = sRead(sEntry.path().string());
            }
        }
        return mapOut;
    }
    RFD_STATUS eCollect(const RFD_BLOCK_MSG_STRUCT& rsBlock, BOOLEAN* pbUpdated = nullptr,
                        BOOLEAN* pbErrorExit = nullptr)
    {
        return RFDR_CollectBlock(m_sFragment.c_str(), &m_sInfo, &rsBlock, pbUpdated, pbErrorExit);
    }
    std::string m_sFragment;
    RFD_FILE_PROCESS_INFO_STRUCT m_sInfo{};
};

TEST_F(RfdCollectorTest, StoresDropsAndDuplicates)
{
    ASSERT_NO_FATAL_FAILURE(vFreshFragment());
    struct Row
    {
        const char* pacName;
        RFD_BLOCK_MSG_STRUCT sBlock;
        RFD_STATUS eStatus;
        uint16_t un16Sources; // nSrcBlksCollectedTotal after
        uint16_t un16Checks;  // nChkBlksCollectedTotal after
    };
    const Row aRows[] = {
        {"short last source, padded", sBlock(0, 3, "abcdef"), RFD_STATUS_OK, 1, 0},
        {"duplicate source", sBlock(0, 3, "zzzzzz"), RFD_STATUS_OK, 1, 0},
        {"source past K", sBlock(0, 4, "12345678"), RFDR_STATUS_BLOCK_RANGE, 1, 0},
        {"check id past the largest", sBlock(1, 0x100000, "12345678"), RFDR_STATUS_BLOCK_RANGE, 1, 0},
        {"block type 4", sBlock(4, 0, "12345678"), RFDR_STATUS_BLOCK_TYPE, 1, 0},
        {"long check, cut", sBlock(1, 0xFFFFF, "123456789"), RFD_STATUS_OK, 1, 1},
        {"duplicate check", sBlock(2, 0xFFFFF, "12345678"), RFD_STATUS_OK, 1, 1},
    };
    for (const Row& sRow : aRows)
    {
        SCOPED_TRACE(sRow.pacName);
        EXPECT_EQ(eCollect(sRow.sBlock), sRow.eStatus);
        EXPECT_EQ(m_sInfo.psDecode->sCollectState.nSrcBlksCollectedTotal, sRow.un16Sources);
        EXPECT_EQ(m_sInfo.psDecode->sCollectState.nChkBlksCollectedTotal, sRow.un16Checks);
    }
    EXPECT_EQ(m_sInfo.psDecode->aun8SourceList[4], 0);
    EXPECT_EQ(sRead(sCollect() + "/src_blks.dat"), std::string("\x03\x00"
                                                               "abcdef\0\0",
                                                               10));
    EXPECT_EQ(sRead(sCollect() + "/chk_blks.dat"), std::string("\xFF\xFF\x0F\x00"
                                                               "12345678",
                                                               12));
    EXPECT_EQ(sRead(sCollect() + "/chk_list.dat"), std::string("\xFF\xFF\x0F\x00", 4));
    EXPECT_EQ(mapFiles(sCollect() + "/bak"), mapFiles(sCollect()));
    EXPECT_TRUE(RFD_IsStorageTransactionComplete(sCollect().c_str()));
    EXPECT_TRUE(RFD_IsBackupStorageInSync(sCollect().c_str()));
    // What is stored reads back as a valid record.
    RFDR_FRAGMENT_DECODE_STRUCT sMemory = *m_sInfo.psDecode;
    ASSERT_EQ(RFDR_ReadFragmentDecodeState(m_sFragment.c_str(), &m_sInfo), RFD_STATUS_OK);
    EXPECT_EQ(m_sInfo.psDecode->sCollectState.nChkBlksInBuf, sMemory.sCollectState.nChkBlksInBuf);
    EXPECT_EQ(m_sInfo.psDecode->aun32CheckIds[0], 0xFFFFFu);
}

TEST_F(RfdCollectorTest, WakesTheProcessorAtTheThresholdAndAtAFullBudget)
{
    ASSERT_NO_FATAL_FAILURE(vFreshFragment()); // first attempt at 4 * 32 / 64 = 2 blocks
    BOOLEAN bUpdated = TRUE;
    ASSERT_EQ(eCollect(sBlock(0, 0, "00000000"), &bUpdated), RFD_STATUS_OK);
    EXPECT_EQ(bUpdated, FALSE);
    ASSERT_EQ(eCollect(sBlock(1, 7, "77777777"), &bUpdated), RFD_STATUS_OK);
    EXPECT_EQ(bUpdated, TRUE);
    // A full budget wakes the processor without storing anything.
    m_sInfo.psDecode->sCollectState.nChkBlksCollectedTotal = 33;
    const Files mapBefore = mapFiles(sCollect());
    ASSERT_EQ(eCollect(sBlock(0, 1, "11111111"), &bUpdated), RFD_STATUS_OK);
    EXPECT_EQ(bUpdated, TRUE);
    EXPECT_EQ(mapFiles(sCollect()), mapBefore);
}

// The open of one path fails once; everything else goes through.
std::string gsFailOncePath;
FILE* psFopenFailingOnce(const char* pacPath, const char* pacMode)
{
    if (!gsFailOncePath.empty() && gsFailOncePath == pacPath)
    {
        gsFailOncePath.clear();
        errno = EIO;
        return nullptr;
    }
    return ::fopen(pacPath, pacMode);
}

// The two copies are one unit: a failed "collect" store is rolled back from the backup and out of
// memory; a failed backup store is repaired by backing "collect" up at once.
TEST_F(RfdCollectorTest, AFailedStoreOfEitherCopyIsRepaired)
{
    struct Row
    {
        const char* pacFailing; // below the fragment directory
        RFD_STATUS eStatus;
        uint16_t un16Sources; // blocks held afterwards, in memory and on disk
    };
    const Row aRows[] = {
        {"collect/src_blks.dat", RFD_STATUS_OPEN_FAILED, 0},
        {"collect/bak/src_blks.dat", RFD_STATUS_OK, 1},
    };
    for (const Row& sRow : aRows)
    {
        SCOPED_TRACE(sRow.pacFailing);
        ASSERT_NO_FATAL_FAILURE(vFreshFragment());
        BOOLEAN bErrorExit = TRUE;
        {
            OS_SyscallSwap<&OS_SYSCALLS_STRUCT::fopen> sSwap(psFopenFailingOnce);
            gsFailOncePath = m_sFragment + "/" + sRow.pacFailing;
            EXPECT_EQ(eCollect(sBlock(0, 1, "11111111"), nullptr, &bErrorExit), sRow.eStatus);
            EXPECT_TRUE(gsFailOncePath.empty());
        }
        EXPECT_EQ(bErrorExit, FALSE);
        EXPECT_EQ(m_sInfo.psDecode->sCollectState.nSrcBlksCollectedTotal, sRow.un16Sources);
        EXPECT_EQ(m_sInfo.psDecode->aun8SourceList[1], sRow.un16Sources);
        EXPECT_TRUE(RFD_IsStorageTransactionComplete(sCollect().c_str()));
        EXPECT_TRUE(RFD_IsBackupStorageInSync(sCollect().c_str()));
        EXPECT_EQ(mapFiles(sCollect() + "/bak"), mapFiles(sCollect()));
        EXPECT_EQ(sRead(sCollect() + "/src_blks.dat").size(), sRow.un16Sources * 10u);
        // Collecting goes on: the block is taken now (or is a duplicate).
        EXPECT_EQ(eCollect(sBlock(0, 1, "11111111")), RFD_STATUS_OK);
        EXPECT_EQ(m_sInfo.psDecode->sCollectState.nSrcBlksCollectedTotal, 1);
        EXPECT_EQ(mapFiles(sCollect() + "/bak"), mapFiles(sCollect()));
    }
}

class RfdCollectorCutTest : public RfdCollectorTest,
                            public ::testing::WithParamInterface<rfd_test::PowerPlan::Mode>
{
};

// Two stores cut at every disk call: after the start-up rule both copies are complete and equal
// and hold the state before, between or after the two blocks.
TEST_P(RfdCollectorCutTest, AStoreCutAnywhereLeavesCollectAndItsBackupInStep)
{
    const RFD_BLOCK_MSG_STRUCT asBlocks[] = {sBlock(0, 2, "22222222"), sBlock(1, 9, "99999999")};
    std::vector<Files> avAllowed;
    uint32_t un32Steps = 0;
    {
        ASSERT_NO_FATAL_FAILURE(vFreshFragment());
        avAllowed.push_back(mapFiles(sCollect()));
        rfd_test::PowerPlan sCount(0, GetParam(), m_sFragment);
        for (const RFD_BLOCK_MSG_STRUCT& rsBlock : asBlocks)
        {
            ASSERT_EQ(eCollect(rsBlock), RFD_STATUS_OK);
            avAllowed.push_back(mapFiles(sCollect()));
        }
        un32Steps = rfd_test::PowerPlan::un32Calls();
    }
    ASSERT_GT(un32Steps, 10u);
    for (uint32_t un32Cut = 1; un32Cut <= un32Steps; ++un32Cut)
    {
        SCOPED_TRACE("cut at call " + std::to_string(un32Cut));
        ASSERT_NO_FATAL_FAILURE(vFreshFragment());
        bool bFailed = false;
        {
            rfd_test::PowerPlan sPlan(un32Cut, GetParam(), m_sFragment);
            for (const RFD_BLOCK_MSG_STRUCT& rsBlock : asBlocks)
            {
                BOOLEAN bErrorExit = FALSE;
                const RFD_STATUS eStatus = eCollect(rsBlock, nullptr, &bErrorExit);
                // Once power is gone the store reports it; a repair cannot run either.
                bFailed = bFailed || eStatus != RFD_STATUS_OK || bErrorExit == TRUE;
            }
            ASSERT_TRUE(rfd_test::PowerPlan::bCut());
            rfd_test::PowerPlan::vLoseUnsyncedData();
        }
        // Only the last call, the directory flush after the backup's state is written, goes
        // unreported: the state is already durable by then.
        EXPECT_TRUE(bFailed || un32Cut == un32Steps);
        const std::string sD = sCollect();
        if (!RFD_IsStorageTransactionComplete(sD.c_str()))
        {
            ASSERT_TRUE(RFD_IsBackupStorageValid(sD.c_str()));
            ASSERT_EQ(RFD_RestoreDirectoryContents(sD.c_str()), RFD_STATUS_OK);
        }
        else if (!RFD_IsBackupStorageValid(sD.c_str()) || !RFD_IsBackupStorageInSync(sD.c_str()))
        {
            ASSERT_EQ(RFD_BackupDirectoryContents(sD.c_str()), RFD_STATUS_OK);
        }
        EXPECT_TRUE(RFD_IsStorageTransactionComplete(sD.c_str()));
        EXPECT_TRUE(RFD_IsBackupStorageInSync(sD.c_str()));
        const Files mapNow = mapFiles(sD);
        EXPECT_EQ(mapFiles(sD + "/bak"), mapNow);
        bool bAllowed = false;
        for (const Files& mapAllowed : avAllowed)
        {
            bAllowed = bAllowed || mapAllowed == mapNow;
        }
        EXPECT_TRUE(bAllowed);
        // A new receiver reads what survived.
        EXPECT_EQ(RFDR_ReadFragmentDecodeState(m_sFragment.c_str(), &m_sInfo), RFD_STATUS_OK);
    }
}

const char* pacModeName(const ::testing::TestParamInfo<rfd_test::PowerPlan::Mode>& sInfo)
{
    switch (sInfo.param)
    {
    case rfd_test::PowerPlan::Mode::CleanCut:
        return "CleanCut";
    case rfd_test::PowerPlan::Mode::TornWrite:
        return "TornWrite";
    case rfd_test::PowerPlan::Mode::LostData:
        return "LostData";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Modes, RfdCollectorCutTest,
                         ::testing::Values(rfd_test::PowerPlan::Mode::CleanCut,
                                           rfd_test::PowerPlan::Mode::TornWrite,
                                           rfd_test::PowerPlan::Mode::LostData),
                         pacModeName);

} // namespace
