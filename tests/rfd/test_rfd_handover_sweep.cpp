// The hand-over of a finished file set to a service cut by power loss at every disk call: the
// consumer's cleanup, each step of the move into the consumer directory, the service's window
// while <id>.hip stands, and the removal of the marker. After each cut the receiver is opened
// on what the cut left, the consumer directory is cleaned and the hand-over is retried until the
// service has the file. No ".tip" survives a cleanup, every delivery is the whole file, and once
// a hand-over has finished no later start offers the file again.
#include <gtest/gtest.h>

#include <fstream>

#include "data/rfd/rfd_consumer.h"
#include "data/rfd/rfd_storage.h"
#include "power_plan.h"
#include "rfd_receiver_fixture.h"

namespace
{

using namespace rfd_test;

// What the service received.
struct Service
{
    std::string sApplied;                // the service's own durable record of the applied file
    std::vector<std::string> vDelivered; // each delivery's content, read whole
    bool bFinished = false;              // a delivery was applied and made durable
};

BOOLEAN bApply(const char* pacPath, const RFD_CONSUMER_FILE_INFO_STRUCT* psInfo, void* pvService)
{
    auto* psService = static_cast<Service*>(pvService);
    std::ifstream sIn(pacPath, std::ios::binary);
    const std::string sContent((std::istreambuf_iterator<char>(sIn)), std::istreambuf_iterator<char>());
    // The description always matches the data it is handed with.
    EXPECT_EQ(sContent.size(), psInfo->un32Size);
    psService->vDelivered.push_back(sContent);
    // Applying is disk work of the service's own, which a cut can stop too.
    const std::string sDir = psService->sApplied.substr(0, psService->sApplied.rfind('/'));
    if (RFD_WriteFile(psService->sApplied.c_str(), sContent.data(), sContent.size()) == RFD_STATUS_OK &&
        RFD_FlushFile(psService->sApplied.c_str()) == RFD_STATUS_OK &&
        RFD_FlushFile(sDir.c_str()) == RFD_STATUS_OK)
    {
        psService->bFinished = true;
    }
    return TRUE;
}

class RfdHandOverSweepTest : public ReceiverTest, public ::testing::WithParamInterface<PowerPlan::Mode>
{
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ReceiverTest::SetUp());
        std::string sTemplate =
            fs::is_directory("/dev/shm") ? "/dev/shm/rfd-handover-XXXXXX" : m_sDir + "/handover-XXXXXX";
        ASSERT_NE(mkdtemp(sTemplate.data()), nullptr);
        fs::remove_all(m_sDir);
        m_sDir = sTemplate;
        fs::create_directories(sPath("rfd/consum_w"));
        ASSERT_EQ(RFD_SetReceiverRoots(m_sDir.c_str()), RFD_STATUS_OK);
        m_sSet = FileSet::sMake(0, 0, 1, vRandomBytes(200, 4), {24, 40});
        std::vector<Bytes> vCarousel = {m_sSet.vMetadata()};
        for (size_t f = 0; f < m_sSet.vFragments.size(); ++f)
        {
            for (uint32_t i = 0; i < m_sSet.vFragments[f].sCode.un32K(); ++i)
            {
                vCarousel.push_back(m_sSet.vSource(f, i));
            }
        }
        // The tree with the file set decompressed and waiting, kept to start each cut from.
        ASSERT_NO_FATAL_FAILURE(vCreateAndStart());
        ASSERT_EQ(RFD_ConsumerCleanupStorage(hConsumer()), RFD_STATUS_OK);
        ASSERT_NO_FATAL_FAILURE(vSend(0, vCarousel));
        ASSERT_TRUE(bRunUntilReady(0));
        ASSERT_EQ(RFD_DeleteReceiver(m_hReceiver), RFD_STATUS_OK);
        m_hReceiver = nullptr;
        fs::copy(sRoot(), sPath("ready"), fs::copy_options::recursive);
    }
    std::string sRoot() const { return m_sDir + "/rfd"; }
    std::string sConsumerDir() const { return sRoot() + "/consum_w/fuel"; }
    RFD_CONSUMER_HANDLE hConsumer() const { return RFD_GetConsumerHandle(m_hReceiver, 0); }
    void vReadyTree()
    {
        fs::remove_all(sRoot());
        fs::copy(sPath("ready"), sRoot(), fs::copy_options::recursive);
    }
    // One start of the service's client: cleanup, then hand-over attempts while the receiver
    // offers the file (a step that fails ends the attempts of this start).
    // With bUnderPlan the power plan may cut at any call.
    void vStartAndHandOver(Service& rsService, bool bUnderPlan = false)
    {
        const auto bPowerGone = [bUnderPlan] { return bUnderPlan && PowerPlan::bCut(); };
        if (RFD_ConsumerCleanupStorage(hConsumer()) != RFD_STATUS_OK)
        {
            return;
        }
        for (int i = 0; i < 10 && !bPowerGone(); ++i)
        {
            if (RFD_ConsumerWaitForNewFileEvent(hConsumer(), 0) != RFD_STATUS_OK)
            {
                (void)eRun();
                continue;
            }
            const size_t tBefore = rsService.vDelivered.size();
            if (RFD_ConsumerTransferNewFileExt(hConsumer(), bApply, &rsService) != RFD_STATUS_OK)
            {
                return;
            }
            if (rsService.vDelivered.size() > tBefore)
            {
                return;
            }
        }
    }

    FileSet m_sSet;
};

TEST_P(RfdHandOverSweepTest, ACutAnywhereInTheHandOverDeliversTheWholeFileAndFinishesOnce)
{
    uint32_t un32Calls = 0;
    {
        vReadyTree();
        ASSERT_NO_FATAL_FAILURE(vCreateAndStart());
        Service sService{sRoot() + "/applied", {}, false};
        PowerPlan sCount(0, GetParam(), sRoot());
        vStartAndHandOver(sService, true);
        un32Calls = PowerPlan::un32Calls();
        ASSERT_EQ(sService.vDelivered.size(), 1u);
        ASSERT_TRUE(sService.bFinished);
        ASSERT_EQ(RFD_DeleteReceiver(m_hReceiver), RFD_STATUS_OK);
        m_hReceiver = nullptr;
    }
    ASSERT_GT(un32Calls, 10u);
    const std::string sContent = sBytes(m_sSet.vContent);
    for (uint32_t un32Cut = 1; un32Cut <= un32Calls + 1; ++un32Cut)
    {
        SCOPED_TRACE("cut at call " + std::to_string(un32Cut) + " of " + std::to_string(un32Calls));
        vReadyTree();
        m_bExit = false;
        Service sService{sRoot() + "/applied", {}, false};
        ASSERT_NO_FATAL_FAILURE(vCreateAndStart());
        {
            PowerPlan sPlan(un32Cut, GetParam(), sRoot());
            vStartAndHandOver(sService, true);
            ASSERT_EQ(RFD_DeleteReceiver(m_hReceiver), RFD_STATUS_OK);
            m_hReceiver = nullptr;
            PowerPlan::vLoseUnsyncedData();
        }

        // Starts after the cut until a start hands nothing more over. A cut after the item
        // was complete but before the processor recorded the hand-over offers the file once
        // more (its storage is restored to "ready"): a repeat, never a part.
        bool bDeliveredThisStart = true;
        for (int iStart = 0; iStart < 5 && (!sService.bFinished || bDeliveredThisStart); ++iStart)
        {
            const size_t tBefore = sService.vDelivered.size();
            m_bExit = false;
            ASSERT_NO_FATAL_FAILURE(vCreateAndStart());
            ASSERT_EQ(RFD_ConsumerCleanupStorage(hConsumer()), RFD_STATUS_OK);
            for (const auto& sEntry : fs::directory_iterator(sConsumerDir()))
            {
                EXPECT_NE(sEntry.path().extension(), ".tip") << sEntry.path();
            }
            vStartAndHandOver(sService);
            bDeliveredThisStart = sService.vDelivered.size() > tBefore;
            ASSERT_EQ(RFD_DeleteReceiver(m_hReceiver), RFD_STATUS_OK);
            m_hReceiver = nullptr;
        }
        ASSERT_TRUE(sService.bFinished);
        EXPECT_LE(sService.vDelivered.size(), 2u);
        ASSERT_FALSE(sService.vDelivered.empty());
        for (const std::string& s : sService.vDelivered)
        {
            EXPECT_EQ(s, sContent);
        }
        // Finished: a later start hands nothing over again.
        const size_t tDeliveries = sService.vDelivered.size();
        ASSERT_NO_FATAL_FAILURE(vCreateAndStart());
        vStartAndHandOver(sService);
        EXPECT_EQ(sService.vDelivered.size(), tDeliveries);
        EXPECT_EQ(un32State(0, 0), 6u);
        ASSERT_EQ(RFD_DeleteReceiver(m_hReceiver), RFD_STATUS_OK);
        m_hReceiver = nullptr;
        if (HasFailure())
        {
            break;
        }
    }
}

const char* pacModeName(const ::testing::TestParamInfo<PowerPlan::Mode>& sInfo)
{
    switch (sInfo.param)
    {
    case PowerPlan::Mode::CleanCut:
        return "CleanCut";
    case PowerPlan::Mode::TornWrite:
        return "TornWrite";
    case PowerPlan::Mode::LostData:
        return "LostData";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Modes, RfdHandOverSweepTest,
                         ::testing::Values(PowerPlan::Mode::CleanCut, PowerPlan::Mode::TornWrite,
                                           PowerPlan::Mode::LostData),
                         [](const ::testing::TestParamInfo<PowerPlan::Mode>& s) { return pacModeName(s); });

} // namespace
