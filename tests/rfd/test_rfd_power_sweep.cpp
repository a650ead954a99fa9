// Power cuts at every disk-changing call of a whole, tiny file set's life in the receiver: block
// stores in "collect" and its backup, both passes of prepare, the decode and its bookkeeping,
// the fragment backups, the joining and the decompression. After each cut a new receiver opens
// the same tree: every protected directory is complete and its backup valid and in step; the
// carousel is then replayed and "decomp.dat" must be the content, with no decode file left.
#include <gtest/gtest.h>

#include <cstdlib>

#include "power_plan.h"
#include "rfd_receiver_fixture.h"

namespace
{

using namespace rfd_test;

class RfdPowerSweepTest : public ReceiverTest, public ::testing::WithParamInterface<PowerPlan::Mode>
{
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ReceiverTest::SetUp());
        // Thousands of synced writes: a RAM-backed tree where there is one.
        std::string sTemplate =
            fs::is_directory("/dev/shm") ? "/dev/shm/rfd-sweep-XXXXXX" : m_sDir + "/sweep-XXXXXX";
        ASSERT_NE(mkdtemp(sTemplate.data()), nullptr);
        fs::remove_all(m_sDir);
        m_sDir = sTemplate;
        fs::create_directories(sPath("rfd/consum_w"));
        ASSERT_EQ(RFD_SetReceiverRoots(m_sDir.c_str()), RFD_STATUS_OK);
        // Two fragments of the parity code, gzip: every step of the life is taken.
        m_sSet = FileSet::sMake(0, 0, 1, vRandomBytes(120, 9), {16, 24});
        m_vCarousel = {m_sSet.vMetadata()};
        for (size_t f = 0; f < m_sSet.vFragments.size(); ++f)
        {
            for (uint32_t i = 0; i < m_sSet.vFragments[f].sCode.un32K(); ++i)
            {
                m_vCarousel.push_back(m_sSet.vSource(f, i));
            }
        }
        // A decoder budget so small that each fragment is decoded in several passes, so that
        // the cuts land between them too: the smallest that plans every run of both fragments.
        size_t tBudget = 0;
        for (size_t tTry = 16; tTry < 4096 && tBudget == 0; ++tTry)
        {
            bool bAll = true;
            for (const SentFragment& rsF : m_sSet.vFragments)
            {
                for (uint32_t un32R = 1; un32R <= rsF.sCode.un32K() && bAll; ++un32R)
                {
                    uint32_t un32Slice = 0;
                    uint32_t un32Passes = 0;
                    bAll = RFDR_XccPlanSlices(false, rsF.sCode.un32K(), un32R, rsF.sCode.un32BlkLen, tTry,
                                              &un32Slice, &un32Passes) == RFD_STATUS_OK;
                }
            }
            tBudget = bAll ? tTry : 0;
        }
        for (const SentFragment& rsF : m_sSet.vFragments)
        {
            uint32_t un32Slice = 0;
            uint32_t un32Passes = 0;
            ASSERT_EQ(RFDR_XccPlanSlices(false, rsF.sCode.un32K(), rsF.sCode.un32K(), rsF.sCode.un32BlkLen,
                                         tBudget, &un32Slice, &un32Passes),
                      RFD_STATUS_OK);
            ASSERT_GT(un32Passes, 1u);
        }
        RFDR_SetDecodeBudget(tBudget);
        // The tree an empty receiver leaves, kept to start each cut from.
        ASSERT_NO_FATAL_FAILURE(vCreateAndStart());
        ASSERT_EQ(RFD_DeleteReceiver(m_hReceiver), RFD_STATUS_OK);
        m_hReceiver = nullptr;
        fs::copy(sRoot(), sPath("fresh"), fs::copy_options::recursive);
    }
    void TearDown() override
    {
        RFDR_SetDecodeBudget(0);
        ReceiverTest::TearDown();
    }
    std::string sRoot() const { return m_sDir + "/rfd/rfdr_w"; }
    void vFreshTree()
    {
        fs::remove_all(sRoot());
        fs::copy(sPath("fresh"), sRoot(), fs::copy_options::recursive);
    }
    // Feeds the carousel until the file set is ready or power has gone; runs after each message.
    void vLiveUntilCutOrReady()
    {
        RFD_CONSUMER_STRUCT& rsConsumer = m_hReceiver->psClients->asConsumers[0];
        for (const Bytes& vMessage : m_vCarousel)
        {
            if (PowerPlan::bCut() || m_bExit)
            {
                return;
            }
            if (RFD_ValidateMessage(hCollector(0), vMessage.data(), vMessage.size()) == RFD_STATUS_OK)
            {
                (void)RFD_PutMessage(hCollector(0), vMessage.data(), vMessage.size());
            }
            (void)eRun();
        }
        for (int i = 0; i < 20 && !PowerPlan::bCut() && !m_bExit; ++i)
        {
            if (RFD_WaitForEvent(rsConsumer.hFileSetReadyEvent, 0) == RFD_STATUS_OK)
            {
                return;
            }
            (void)eRun();
        }
    }
    void vExpectProtected(const std::string& sDirectory, bool bWithBackup = true)
    {
        EXPECT_TRUE(RFD_IsStorageTransactionComplete(sDirectory.c_str())) << sDirectory;
        if (bWithBackup)
        {
            EXPECT_TRUE(RFD_IsBackupStorageValid(sDirectory.c_str())) << sDirectory;
            EXPECT_TRUE(RFD_IsBackupStorageInSync(sDirectory.c_str())) << sDirectory;
        }
    }
    // What the open must leave, whatever the cut was.
    void vExpectRepaired()
    {
        vExpectProtected(sClientDir(0));
        for (uint32_t f = 0; f < rsClient(0).sFsetInfo.un8NumFiles; ++f)
        {
            const std::string sF = sFragmentDir(0, rsClient(0).sFsetInfo.asFiles[f].un16FileId);
            vExpectProtected(sF, false);
            vExpectProtected(sF + "/collect");
            vExpectProtected(sF + "/process");
        }
    }

    FileSet m_sSet;
    std::vector<Bytes> m_vCarousel;
};

TEST_P(RfdPowerSweepTest, ACutAnywhereIsRepairedAndTheReplayDelivers)
{
    uint32_t un32Calls = 0;
    {
        vFreshTree();
        ASSERT_NO_FATAL_FAILURE(vCreateAndStart());
        PowerPlan sCount(0, GetParam(), sRoot());
        vLiveUntilCutOrReady();
        un32Calls = PowerPlan::un32Calls();
        ASSERT_EQ(sRead(sFragmentDir(0, 1) + "/process/decomp.dat"), sBytes(m_sSet.vContent));
        ASSERT_EQ(RFD_DeleteReceiver(m_hReceiver), RFD_STATUS_OK);
        m_hReceiver = nullptr;
    }
    ASSERT_GT(un32Calls, 100u);
    // A sweep over every call under the sanitizers takes long: KRA_SWEEP_STRIDE may thin it.
    const char* pacStride = std::getenv("KRA_SWEEP_STRIDE");
    const uint32_t un32Stride = pacStride != nullptr && std::atoi(pacStride) > 0 ? std::atoi(pacStride) : 1;
    for (uint32_t un32Cut = 1; un32Cut <= un32Calls; un32Cut += un32Stride)
    {
        SCOPED_TRACE("cut at call " + std::to_string(un32Cut) + " of " + std::to_string(un32Calls));
        vFreshTree();
        m_bExit = false;
        ASSERT_NO_FATAL_FAILURE(vCreateAndStart());
        {
            PowerPlan sPlan(un32Cut, GetParam(), sRoot());
            vLiveUntilCutOrReady();
            ASSERT_TRUE(PowerPlan::bCut());
            ASSERT_EQ(RFD_DeleteReceiver(m_hReceiver), RFD_STATUS_OK);
            m_hReceiver = nullptr;
            PowerPlan::vLoseUnsyncedData();
        }
        m_bExit = false;
        ASSERT_NO_FATAL_FAILURE(vCreateAndStart());
        ASSERT_NO_FATAL_FAILURE(vExpectRepaired());
        ASSERT_NO_FATAL_FAILURE(vSend(0, m_vCarousel));
        ASSERT_TRUE(bRunUntilReady(0, 20));
        EXPECT_EQ(sRead(sFragmentDir(0, 1) + "/process/decomp.dat"), sBytes(m_sSet.vContent));
        for (uint16_t un16Id : {1, 2})
        {
            for (const char* pacName : {"dec_out.dat", "src_blks.tmp", "coef_mat.dat", "dec_st.tmp"})
            {
                EXPECT_FALSE(bExists(sFragmentDir(0, un16Id) + "/process/" + pacName)) << un16Id << pacName;
            }
        }
        ASSERT_NO_FATAL_FAILURE(vExpectRepaired());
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

INSTANTIATE_TEST_SUITE_P(Modes, RfdPowerSweepTest,
                         ::testing::Values(PowerPlan::Mode::CleanCut, PowerPlan::Mode::TornWrite,
                                           PowerPlan::Mode::LostData),
                         pacModeName);

} // namespace
