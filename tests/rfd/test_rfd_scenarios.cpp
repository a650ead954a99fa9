// Whole file sets through the receiver in single-thread mode, fed as a data service feeds them:
// every code type, compressed and not, blocks in order, shuffled with duplicates, with lost
// source blocks, only check blocks, stray blocks and metadata changes midway. "decomp.dat" in
// fragment 0's "process" must be the content, and the storage must be left clean.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "data/rfd/rfd_assembly.h"
#include "rfd_receiver_fixture.h"

namespace
{

using namespace rfd_test;

enum class Order
{
    InOrder,       // every source block once, in order
    ShuffledTwice, // every source block twice, shuffled
    LostSources,   // 30% of the source blocks lost, check blocks instead
    ChecksOnly,    // no source block (parity: all but one source and the parity block)
};

struct Scenario
{
    const char* pacName;
    uint32_t un32CodeType;
    uint32_t un32CompType;
    size_t tContentBytes;
    std::vector<uint32_t> vBlkLens; // one per fragment
    Order eOrder;
};

class RfdScenarioTest : public ReceiverTest
{
  protected:
    // The blocks of fragment f in the scenario's order.
    std::vector<Bytes> vBlocks(const FileSet& sSet, size_t f, Order eOrder, std::mt19937& rsGen) const
    {
        const uint32_t un32K = sSet.vFragments[f].sCode.un32K();
        std::vector<Bytes> vOut;
        std::vector<uint32_t> vSources(un32K);
        for (uint32_t i = 0; i < un32K; ++i)
        {
            vSources[i] = i;
        }
        std::shuffle(vSources.begin(), vSources.end(), rsGen);
        uint32_t un32Drop = 0;
        if (eOrder == Order::LostSources)
        {
            un32Drop = std::max<uint32_t>(1, un32K * 3 / 10);
        }
        else if (eOrder == Order::ChecksOnly)
        {
            un32Drop = sSet.un32CodeType == 0 ? 1 : un32K;
        }
        if (eOrder == Order::InOrder)
        {
            std::sort(vSources.begin(), vSources.end());
        }
        for (uint32_t n = un32Drop; n < un32K; ++n)
        {
            vOut.push_back(sSet.vSource(f, vSources[n]));
            if (eOrder == Order::ShuffledTwice)
            {
                vOut.push_back(sSet.vSource(f, vSources[n]));
            }
        }
        const uint32_t un32Checks =
            sSet.un32CodeType == 0 ? (un32Drop > 0 ? 1 : 0) : un32Drop + (un32Drop > 0 ? 12 : 0);
        for (uint32_t n = 0; n < un32Checks; ++n)
        {
            vOut.push_back(sSet.vCheck(m_sTables, f, static_cast<uint32_t>(rsGen() & 0xFFFFF)));
        }
        if (eOrder == Order::ShuffledTwice)
        {
            std::shuffle(vOut.begin(), vOut.end(), rsGen);
        }
        return vOut;
    }
    // All fragments' blocks, interleaved.
    std::vector<Bytes> vAllBlocks(const FileSet& sSet, Order eOrder, uint32_t un32Seed) const
    {
        std::mt19937 sGen(un32Seed);
        std::vector<std::vector<Bytes>> vPer;
        for (size_t f = 0; f < sSet.vFragments.size(); ++f)
        {
            vPer.push_back(vBlocks(sSet, f, eOrder, sGen));
        }
        std::vector<Bytes> vOut;
        for (size_t n = 0;; ++n)
        {
            bool bAny = false;
            for (const auto& v : vPer)
            {
                if (n < v.size())
                {
                    vOut.push_back(v[n]);
                    bAny = true;
                }
            }
            if (!bAny)
            {
                break;
            }
        }
        return vOut;
    }
    std::string sDecomp(const FileSet& sSet) const
    {
        return sRead(sFragmentDir(sSet.un32Client, sSet.vFragments[0].un16FileId) + "/process/decomp.dat");
    }
    // The storage after delivery: fragment 0 in state 5, the others 3, nothing left to decode.
    void vExpectDelivered(const FileSet& sSet)
    {
        EXPECT_EQ(sDecomp(sSet), sBytes(sSet.vContent));
        EXPECT_EQ(un32State(sSet.un32Client, 0), 5u);
        for (size_t f = 0; f < sSet.vFragments.size(); ++f)
        {
            const std::string sFragment = sFragmentDir(sSet.un32Client, sSet.vFragments[f].un16FileId);
            if (f > 0)
            {
                EXPECT_EQ(un32State(sSet.un32Client, static_cast<uint32_t>(f)), 3u);
            }
            for (const char* pacName : {"dec_out.dat", "equ_info.dat", "coef_mat.dat", "blk_mat.dat",
                                        "dec_st.tmp", "src_blks.tmp", "chk_blks.tmp"})
            {
                EXPECT_FALSE(bExists(sFragment + "/process/" + pacName)) << f << " " << pacName;
            }
            for (const char* pacSide : {"/collect", "/process"})
            {
                EXPECT_TRUE(RFD_IsStorageTransactionComplete((sFragment + pacSide).c_str())) << pacSide;
                EXPECT_TRUE(RFD_IsBackupStorageInSync((sFragment + pacSide).c_str())) << pacSide;
            }
        }
        EXPECT_FALSE(
            bExists(sFragmentDir(sSet.un32Client, sSet.vFragments[0].un16FileId) + "/process/defrag.dat"));
    }

    SequenceTables m_sTables;
};

TEST_F(RfdScenarioTest, EveryCodeAndOrderDeliversTheContent)
{
    const Scenario aScenarios[] = {
        {"parity, in order, one fragment", 0, 0, 300, {32}, Order::InOrder},
        {"parity, one source replaced by the parity block", 0, 0, 300, {40}, Order::ChecksOnly},
        {"GF(2), shuffled with duplicates, two fragments of other BlkLen",
         1,
         0,
         900,
         {64, 48},
         Order::ShuffledTwice},
        {"GF(2), 30% of the sources lost", 1, 0, 1200, {40}, Order::LostSources},
        {"GF(2), check blocks only", 1, 1, 2000, {50}, Order::ChecksOnly},
        {"GF(4), 30% lost, gzip, three fragments", 2, 1, 3000, {32, 64, 24}, Order::LostSources},
        {"GF(4), check blocks only", 2, 0, 700, {36}, Order::ChecksOnly},
        {"gzip, in order, two fragments", 1, 1, 5000, {128, 100}, Order::InOrder},
    };
    uint32_t un32Seed = 7;
    for (const Scenario& sScenario : aScenarios)
    {
        SCOPED_TRACE(sScenario.pacName);
        ASSERT_NO_FATAL_FAILURE(vCreateAndStart());
        FileSet sSet = FileSet::sMake(0, sScenario.un32CodeType, sScenario.un32CompType,
                                      vRandomBytes(sScenario.tContentBytes, un32Seed), sScenario.vBlkLens);
        sSet.un32LifeTime = un32Seed; // a new file set each time
        sSet.vName[5] = static_cast<uint8_t>(un32Seed % 10 + 22);
        std::vector<Bytes> vMessages = {sSet.vMetadata()};
        const std::vector<Bytes> vBlocks = vAllBlocks(sSet, sScenario.eOrder, un32Seed);
        vMessages.insert(vMessages.end(), vBlocks.begin(), vBlocks.end());
        // Stray blocks in the middle of the carousel: an unknown FileId, another carousel, a
        // source index past K and a check id the code type does not have (parity has only 0).
        const uint32_t un32L = sSet.vFragments[0].sCode.un32BlkLen;
        const std::vector<Bytes> vStray = {
            sSet.vBlockMessage(900, 0, 0, Bytes(un32L, 1), sSet.un32BlkCarousel),
            sSet.vBlockMessage(1, 0, 0, Bytes(un32L, 2), 6),
            sSet.vBlockMessage(1, 0, sSet.vFragments[0].sCode.un32K(), Bytes(un32L, 3), sSet.un32BlkCarousel),
            sSet.vBlockMessage(1, sScenario.un32CodeType == 0 ? 2 : 4, 7, Bytes(un32L, 4),
                               sSet.un32BlkCarousel),
        };
        vMessages.insert(vMessages.begin() + static_cast<std::ptrdiff_t>(vMessages.size() / 2),
                         vStray.begin(), vStray.end());
        ASSERT_NO_FATAL_FAILURE(vSend(0, vMessages));
        ASSERT_TRUE(bRunUntilReady(0));
        vExpectDelivered(sSet);
        // A new receiver on the same tree finds the file set ready again.
        ASSERT_NO_FATAL_FAILURE(vRestart());
        EXPECT_TRUE(bRunUntilReady(0, 3));
        EXPECT_EQ(sDecomp(sSet), sBytes(sSet.vContent));
        ASSERT_EQ(RFD_DeleteReceiver(m_hReceiver), RFD_STATUS_OK);
        m_hReceiver = nullptr;
        fs::remove_all(sPath("rfd/rfdr_w"));
        ++un32Seed;
    }
}

// Blocks that must not reach any collection, and metadata that changes while blocks arrive.
TEST_F(RfdScenarioTest, StrayBlocksAndMidwayMetadataChanges)
{
    ASSERT_NO_FATAL_FAILURE(vCreateAndStart());
    const FileSet sSet = FileSet::sMake(0, 1, 0, vRandomBytes(800, 3), {40, 40});
    // Before any metadata: refused by intake (no fragment collects), nor stored when forced in.
    const Bytes vEarly = sSet.vSource(0, 0);
    EXPECT_EQ(RFD_ValidateMessage(hCollector(0), vEarly.data(), vEarly.size()), RFD_INTAKE_COLLECTION_CLOSED);
    ASSERT_EQ(RFD_PutMessage(hCollector(0), vEarly.data(), vEarly.size()), RFD_STATUS_OK);
    ASSERT_NO_FATAL_FAILURE(vRunIdle());
    ASSERT_NO_FATAL_FAILURE(vSend(0, {sSet.vMetadata()}));
    ASSERT_EQ(rsClient(0).sFsetInfo.un8NumFiles, 2u);
    EXPECT_EQ(rsClient(0).apsProcessInfo[0]->psDecode->sCollectState.nSrcBlksCollectedTotal, 0u);

    // Forced past intake: an unknown FileId, another carousel, source indexes at and far past K.
    const uint32_t un32K = sSet.vFragments[0].sCode.un32K();
    const Bytes aStray[] = {
        sSet.vBlockMessage(77, 0, 0, Bytes(40, 1), sSet.un32BlkCarousel),
        sSet.vBlockMessage(1, 0, 0, Bytes(40, 1), 6),
        sSet.vBlockMessage(1, 0, un32K, Bytes(40, 1), sSet.un32BlkCarousel),
        sSet.vBlockMessage(1, 0, 8191, Bytes(40, 1), sSet.un32BlkCarousel),
    };
    for (const Bytes& v : aStray)
    {
        ASSERT_EQ(RFD_PutMessage(hCollector(0), v.data(), v.size()), RFD_STATUS_OK);
    }
    ASSERT_NO_FATAL_FAILURE(vRunIdle());
    for (uint32_t f = 0; f < 2; ++f)
    {
        const RFDR_DECODE_STATE_STRUCT& rs = rsClient(0).apsProcessInfo[f]->psDecode->sCollectState;
        EXPECT_EQ(rs.nSrcBlksCollectedTotal + rs.nChkBlksCollectedTotal, 0) << f;
    }
    EXPECT_FALSE(bExists(sFragmentDir(0, 77)));

    // Half the blocks, then metadata that differs only in LifeTime: "fset.dat" changes, the
    // blocks stay.
    std::vector<Bytes> vFirst;
    for (uint32_t i = 0; i < un32K / 2; ++i)
    {
        vFirst.push_back(sSet.vSource(0, i));
    }
    ASSERT_NO_FATAL_FAILURE(vSend(0, vFirst));
    const std::string sFsetBefore = sRead(sClientDir(0) + "/fset.dat");
    FileSet sLonger = sSet;
    sLonger.un32LifeTime = sSet.un32LifeTime + 1;
    ASSERT_NO_FATAL_FAILURE(vSend(0, {sLonger.vMetadata()}));
    EXPECT_NE(sRead(sClientDir(0) + "/fset.dat"), sFsetBefore);
    EXPECT_EQ(rsClient(0).sFsetInfo.un32LifeTime, sLonger.un32LifeTime);
    EXPECT_EQ(rsClient(0).apsProcessInfo[0]->psDecode->sCollectState.nSrcBlksCollectedTotal, un32K / 2);
    EXPECT_TRUE(RFD_IsBackupStorageInSync(sClientDir(0).c_str()));

    // Metadata whose second fragment has another CRC: everything collected goes.
    FileSet sOther = sLonger;
    sOther.vCrcOverride = {sSet.un32Crc(0), sSet.un32Crc(1) ^ 1u};
    ASSERT_NO_FATAL_FAILURE(vSend(0, {sOther.vMetadata()}));
    EXPECT_EQ(rsClient(0).apsProcessInfo[0]->un32State, 1u);
    EXPECT_EQ(rsClient(0).apsProcessInfo[0]->psDecode->sCollectState.nSrcBlksCollectedTotal, 0u);
    EXPECT_EQ(sRead(sFragmentDir(0, 1) + "/collect/src_blks.dat"), "");

    // Unusable metadata (BlkLen 2) is ignored: the current file set stays.
    FileSet sBad = FileSet::sMake(0, 1, 0, vRandomBytes(100, 4), {2});
    ASSERT_NO_FATAL_FAILURE(vSend(0, {sBad.vMetadata()}));
    EXPECT_EQ(rsClient(0).sFsetInfo.un8NumFiles, 2u);
    EXPECT_EQ(rsClient(0).sFsetInfo.asFiles[1].un32Crc, sSet.un32Crc(1) ^ 1u);

    // Back to the true file set: fragment 0 first, then a block of it again once it is decoded
    // (dropped: its collection is over while fragment 1 still collects), then the rest.
    std::vector<Bytes> vFragment0 = {sSet.vMetadata()};
    for (uint32_t i = 0; i < sSet.vFragments[0].sCode.un32K(); ++i)
    {
        vFragment0.push_back(sSet.vSource(0, i));
    }
    ASSERT_NO_FATAL_FAILURE(vSend(0, vFragment0));
    ASSERT_EQ(un32State(0, 0), 3u);
    const Files mapDecoded = mapFiles(sFragmentDir(0, 1) + "/collect");
    const Bytes vAgain = sSet.vSource(0, 1);
    ASSERT_EQ(RFD_ValidateMessage(hCollector(0), vAgain.data(), vAgain.size()), RFD_STATUS_OK);
    ASSERT_NO_FATAL_FAILURE(vSend(0, {vAgain}));
    EXPECT_EQ(mapFiles(sFragmentDir(0, 1) + "/collect"), mapDecoded);
    EXPECT_EQ(un32State(0, 0), 3u);
    std::vector<Bytes> vAll;
    for (uint32_t i = 0; i < sSet.vFragments[1].sCode.un32K(); ++i)
    {
        vAll.push_back(sSet.vSource(1, i));
    }
    ASSERT_NO_FATAL_FAILURE(vSend(0, vAll));
    ASSERT_TRUE(bRunUntilReady(0));
    vExpectDelivered(sSet);
    // Collection is closed now: intake refuses blocks.
    const Bytes vLate = sSet.vSource(0, 0);
    EXPECT_EQ(RFD_ValidateMessage(hCollector(0), vLate.data(), vLate.size()), RFD_INTAKE_COLLECTION_CLOSED);
}

// A CRC that does not match the decoded bytes resets the client; its next metadata starts over.
TEST_F(RfdScenarioTest, AFragmentFailingItsCrcResetsTheClient)
{
    ASSERT_NO_FATAL_FAILURE(vCreateAndStart());
    FileSet sSet = FileSet::sMake(0, 0, 0, vRandomBytes(200, 5), {20});
    sSet.vCrcOverride = {sSet.un32Crc(0) ^ 0x80u};
    std::vector<Bytes> vAll = {sSet.vMetadata()};
    for (uint32_t i = 0; i < sSet.vFragments[0].sCode.un32K(); ++i)
    {
        vAll.push_back(sSet.vSource(0, i));
    }
    ASSERT_NO_FATAL_FAILURE(vSend(0, vAll));
    EXPECT_EQ(rsClient(0).sFsetInfo.un8NumFiles, 0u);
    EXPECT_EQ(sRead(sClientDir(0) + "/fset.dat"), std::string(RFD_FSET_INFO_BYTES, '\0'));
    EXPECT_FALSE(bExists(sFragmentDir(0, 1)));
    EXPECT_EQ(RFD_GetFileSetState(&rsClient(0)), 0u);
}

} // namespace
