// Test helper: a receiver on a private storage tree, driven in single-thread mode (or started
// with its threads), fed through the intake calls as a data service feeds it, with short waits.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "data/rfd/rfd_collector.h"
#include "data/rfd/rfd_processor.h"
#include "data/rfd/rfd_receiver.h"
#include "osal/osal_mem.h"
#include "osal/temp_dir_test.h"
#include "osal/test_task_support.h"
#include "rfd_sender.h"

namespace rfd_test
{

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

inline uint32_t un32NamedBlocks()
{
    uint32_t un32Blocks = 0;
    OSAL_bMemoryUsage(&un32Blocks, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    return un32Blocks;
}

class ReceiverTest : public osal_test::TempDirTest
{
  protected:
    ReceiverTest() : TempDirTest("rfd-recv") {}

  public:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        fs::create_directories(sPath("rfd/consum_w"));
        ASSERT_EQ(RFD_SetReceiverRoots(m_sDir.c_str()), RFD_STATUS_OK);
        RFDR_SetWaits(0, 0, 60000);
    }
    void TearDown() override
    {
        (void)RFD_DeleteReceiver(m_hReceiver);
        m_hReceiver = nullptr;
        RFDR_SetWaits(RFDR_MESSAGE_WAIT_MS, RFDR_IDLE_WAIT_MS, RFDR_INIT_WAIT_MS);
        TempDirTest::TearDown();
    }
    void vCreate(bool bSingleThread = true)
    {
        ASSERT_EQ(RFD_CreateReceiverExt(&m_hReceiver, bSingleThread ? TRUE : FALSE), RFD_STATUS_OK);
    }
    void vCreateAndStart(bool bSingleThread = true)
    {
        ASSERT_NO_FATAL_FAILURE(vCreate(bSingleThread));
        ASSERT_EQ(RFD_StartReceiver(m_hReceiver), RFD_STATUS_OK);
    }
    // Deletes the receiver (stopping it first) and makes a new one on the same tree.
    void vRestart()
    {
        ASSERT_EQ(RFD_DeleteReceiver(m_hReceiver), RFD_STATUS_OK);
        m_hReceiver = nullptr;
        ASSERT_NO_FATAL_FAILURE(vCreateAndStart());
    }
    // One single-thread run; its status.
    RFD_STATUS eRun()
    {
        BOOLEAN bExit = FALSE;
        const RFD_STATUS eStatus = RFD_RunReceiver(m_hReceiver, &bExit);
        m_bExit = bExit == TRUE;
        return eStatus;
    }
    // Runs until nothing is left to do: a run found every queue empty and the processor idle.
    void vRunIdle()
    {
        for (int i = 0; i < 4 && !m_bExit; ++i)
        {
            ASSERT_EQ(eRun(), RFD_STATUS_OK);
        }
    }
    RFD_COLLECTOR_HANDLE hCollector(uint32_t un32Client) const
    {
        return RFD_GetCollectorHandle(m_hReceiver, un32Client);
    }
    RFD_CLIENT_STRUCT& rsClient(uint32_t un32Client) const
    {
        return m_hReceiver->psClients->asClients[un32Client];
    }
    // Feeds messages as a data service does: what intake refuses is not queued; a metadata
    // message is followed by a run so that its block carousel is known to intake.
    void vSend(uint32_t un32Client, const std::vector<Bytes>& vMessages)
    {
        for (const Bytes& vMessage : vMessages)
        {
            BOOLEAN bMetadata = FALSE;
            RFD_MESSAGE_CONFIG_STRUCT sConfig{};
            ASSERT_EQ(RFD_GetMessageConfig(hCollector(un32Client), &sConfig), RFD_STATUS_OK);
            (void)RFD_IsFileSetMetadataMessage(&sConfig, vMessage.data(), vMessage.size(), &bMetadata);
            if (RFD_ValidateMessage(hCollector(un32Client), vMessage.data(), vMessage.size()) !=
                RFD_STATUS_OK)
            {
                continue;
            }
            RFD_STATUS eStatus = RFD_PutMessage(hCollector(un32Client), vMessage.data(), vMessage.size());
            while (eStatus == RFD_QUEUE_FULL_COUNT || eStatus == RFD_QUEUE_NO_SPACE)
            {
                ASSERT_EQ(eRun(), RFD_STATUS_OK);
                eStatus = RFD_PutMessage(hCollector(un32Client), vMessage.data(), vMessage.size());
            }
            ASSERT_EQ(eStatus, RFD_STATUS_OK);
            if (bMetadata == TRUE)
            {
                ASSERT_NO_FATAL_FAILURE(vRunIdle());
            }
        }
        ASSERT_NO_FATAL_FAILURE(vRunIdle());
    }
    // Runs until the consumer is told the file set is ready (or a bound of runs).
    bool bRunUntilReady(uint32_t un32Client, int iRuns = 50)
    {
        RFD_CONSUMER_STRUCT& rsConsumer = m_hReceiver->psClients->asConsumers[un32Client];
        for (int i = 0; i < iRuns; ++i)
        {
            if (RFD_WaitForEvent(rsConsumer.hFileSetReadyEvent, 0) == RFD_STATUS_OK)
            {
                return true;
            }
            if (eRun() != RFD_STATUS_OK || m_bExit)
            {
                return false;
            }
        }
        return false;
    }
    std::string sClientDir(uint32_t un32Client) const
    {
        return m_sDir + "/rfd/rfdr_w/" + RFD_CLIENT_CONFIGS[un32Client].pacDirectory;
    }
    std::string sFragmentDir(uint32_t un32Client, uint16_t un16FileId) const
    {
        char acId[8];
        std::snprintf(acId, sizeof acId, "%05u", static_cast<unsigned>(un16FileId));
        return sClientDir(un32Client) + "/" + acId;
    }
    uint32_t un32State(uint32_t un32Client, uint32_t un32Fragment) const
    {
        const RFD_FILE_PROCESS_INFO_STRUCT* psInfo = rsClient(un32Client).apsProcessInfo[un32Fragment];
        return psInfo != nullptr ? psInfo->un32State : 0;
    }
    static Files mapFiles(const std::string& sDirectory)
    {
        Files mapOut;
        if (!fs::is_directory(sDirectory))
        {
            return mapOut;
        }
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
    static std::string sBytes(const Bytes& v) { return std::string(v.begin(), v.end()); }

    RFD_RECEIVER_HANDLE m_hReceiver = nullptr;
    bool m_bExit = false; // the last run reported exit
};

} // namespace rfd_test
