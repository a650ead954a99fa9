// The file-set processor: the open's repairs of storage trees left by cuts and damage, the
// restart of a fragment whose budget filled without a solution, the decode statistics and the
// idle step.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "rfd_receiver_fixture.h"

namespace
{

using namespace rfd_test;

// Builds the 8 bytes the tests write as "trans_st.dat": the count, then the sequence, both with
// the low byte first. sTransState(1, 7) gives 01 00 00 00 07 00 00 00.
std::string sTransState(uint32_t un32Count, uint32_t un32Sequence)
{
    std::string s(8, '\0');
    // Shifting by 8 * i and keeping the low byte gives the same order on any host, which copying
    // the integers' memory would not.
    for (int i = 0; i < 4; ++i)
    {
        s[i] = static_cast<char>(un32Count >> (8 * i));
        s[4 + i] = static_cast<char>(un32Sequence >> (8 * i));
    }
    return s;
}

// Fixture that leaves a half-collected file set on disk and reads back what a newly opened
// receiver makes of it.
class RfdProcessorTest : public ReceiverTest
{
  protected:
    // Client 0 with two fragments collecting: 3 and 2 source blocks stored.
    void vCollectingTree()
    {
        // Two fragments of 400 bytes in blocks of 40. The blocks sent, 0, 4 and 9 of the first and
        // 1 and 2 of the second, are too few to decode either, so both stay in collection.
        m_sSet = FileSet::sMake(0, 1, 0, vRandomBytes(800, 2), {40, 40});
        ASSERT_NO_FATAL_FAILURE(vCreateAndStart());
        std::vector<Bytes> v = {m_sSet.vMetadata(),   m_sSet.vSource(0, 0), m_sSet.vSource(0, 4),
                                m_sSet.vSource(0, 9), m_sSet.vSource(1, 1), m_sSet.vSource(1, 2)};
        ASSERT_NO_FATAL_FAILURE(vSend(0, v));
        // The receiver is deleted but its tree stays, so a test can damage the files while no
        // receiver is using them.
        ASSERT_EQ(RFD_DeleteReceiver(m_hReceiver), RFD_STATUS_OK);
        m_hReceiver = nullptr;
    }
    // Answers 999 when the fragment has no process info or decode state, so a missing fragment
    // fails the comparison with 3 or 2 instead of crashing the test.
    uint32_t un32Collected(uint32_t un32Fragment) const
    {
        const RFD_FILE_PROCESS_INFO_STRUCT* ps = rsClient(0).apsProcessInfo[un32Fragment];
        return ps != nullptr && ps->psDecode != nullptr ? ps->psDecode->sCollectState.nSrcBlksCollectedTotal
                                                        : 999u;
    }
    // Complete, with a valid backup, and in step are three separate conditions: a backup can be
    // valid in itself and still belong to another sequence.
    void vExpectProtectedComplete(const std::string& sDirectory)
    {
        EXPECT_TRUE(RFD_IsStorageTransactionComplete(sDirectory.c_str())) << sDirectory;
        EXPECT_TRUE(RFD_IsBackupStorageValid(sDirectory.c_str())) << sDirectory;
        EXPECT_TRUE(RFD_IsBackupStorageInSync(sDirectory.c_str())) << sDirectory;
    }

    SequenceTables m_sTables;
    FileSet m_sSet;
};

// Runs a table of damages. For each, it builds a fresh collecting tree, damages it, opens a
// receiver on it and checks that the file set either survived unchanged or was replaced by the
// default state.
TEST_F(RfdProcessorTest, TheOpenRepairsWhatACutOrDamageLeft)
{
    struct Case
    {
        const char* pacName;
        std::function<void(RfdProcessorTest&)> fnDamage;
        bool bKept; // the file set and its blocks survive (else: default initialization)
    };
    const auto sClient = [](RfdProcessorTest& r) { return r.sClientDir(0); };
    const auto sFrag = [](RfdProcessorTest& r) { return r.sFragmentDir(0, 1); };
    // Damage that leaves a good copy, in the directory or in its "bak", is repaired and the blocks
    // are kept. Where both copies are changed alike, or a whole directory is gone, there is
    // nothing to restore from and the client starts from its defaults.
    const Case aCases[] = {
        {"client directory missing", [&](RfdProcessorTest& r) { fs::remove_all(sClient(r)); }, false},
        {"client directory mid-change",
         [&](RfdProcessorTest& r)
         {
             vWrite(sClient(r) + "/fset.dat", std::string(100, '\x55'));
             vWrite(sClient(r) + "/trans_st.dat", sTransState(1, 7));
         },
         true},
        {"client backup invalid", [&](RfdProcessorTest& r) { fs::remove(sClient(r) + "/bak/trans_st.dat"); },
         true},
        {"client backup out of step",
         [&](RfdProcessorTest& r) { vWrite(sClient(r) + "/bak/trans_st.dat", sTransState(0, 99)); }, true},
        {"fragment directory mid-change",
         [&](RfdProcessorTest& r)
         {
             // Here only the fragment directory's own state says that a change was under way; the
             // files damaged in "collect" and "process" have no such mark of their own.
             vWrite(sFrag(r) + "/trans_st.dat", sTransState(1, 3));
             vWrite(sFrag(r) + "/collect/src_list.dat", std::string(1024, '\0'));
             vWrite(sFrag(r) + "/process/junk.dat", "junk");
         },
         true},
        {"only collect mid-change",
         [&](RfdProcessorTest& r)
         {
             // The added bytes stand for an append that was cut off; the marked state makes the
             // open go back to the backup, which lacks them.
             std::ofstream(sFrag(r) + "/collect/src_blks.dat", std::ios::app) << "torn";
             vWrite(sFrag(r) + "/collect/trans_st.dat", sTransState(1, 50));
         },
         true},
        {"only process mid-change",
         [&](RfdProcessorTest& r)
         {
             vWrite(sFrag(r) + "/process/junk.dat", "junk");
             vWrite(sFrag(r) + "/process/trans_st.dat", sTransState(2, 50));
         },
         true},
        {"a stored processing state of 7",
         [&](RfdProcessorTest& r)
         {
             for (const char* pacDir : {"/process", "/process/bak"})
             {
                 // Written to the directory and its backup alike, so that they agree and the bad
                 // value itself has to be caught. The length of 4 is given because the string
                 // would otherwise end at its first NUL.
                 vWrite(sFrag(r) + pacDir + "/proc_st.dat", std::string("\x07\0\0\0", 4));
             }
         },
         false},
        {"fset.dat one byte short",
         [&](RfdProcessorTest& r)
         {
             // The empty name stands for the client directory itself, so the file and its backup
             // are shortened alike.
             for (const char* pacDir : {"", "/bak"})
             {
                 const std::string sFile = sClient(r) + pacDir + "/fset.dat";
                 const std::string sData = sRead(sFile);
                 vWrite(sFile, sData.substr(0, sData.size() - 1));
             }
         },
         false},
        {"a fragment directory missing", [&](RfdProcessorTest& r) { fs::remove_all(sFrag(r) + "/collect"); },
         false},
    };
    for (const Case& sCase : aCases)
    {
        SCOPED_TRACE(sCase.pacName);
        // Removes what the case before left, so one case's repaired tree cannot hide the damage of
        // the next.
        fs::remove_all(sPath("rfd/rfdr_w"));
        ASSERT_NO_FATAL_FAILURE(vCollectingTree());
        // Taken before the damage, so that the repaired files can be compared byte for byte with
        // what was there.
        const Files mapCollect = mapFiles(sFragmentDir(0, 1) + "/collect");
        const std::string sFset = sRead(sClientDir(0) + "/fset.dat");
        sCase.fnDamage(*this);
        // This open is the step under test: it finds the damaged tree and has to repair or reset
        // it.
        ASSERT_NO_FATAL_FAILURE(vCreateAndStart());
        vExpectProtectedComplete(sClientDir(0));
        if (sCase.bKept)
        {
            ASSERT_EQ(rsClient(0).sFsetInfo.un8NumFiles, 2u);
            EXPECT_EQ(un32Collected(0), 3u);
            EXPECT_EQ(un32Collected(1), 2u);
            EXPECT_EQ(sRead(sClientDir(0) + "/fset.dat"), sFset);
            EXPECT_EQ(mapFiles(sFragmentDir(0, 1) + "/collect"), mapCollect);
            EXPECT_FALSE(bExists(sFragmentDir(0, 1) + "/process/junk.dat"));
            for (uint16_t un16Id : {1, 2})
            {
                const std::string sF = sFragmentDir(0, un16Id);
                EXPECT_TRUE(RFD_IsStorageTransactionComplete(sF.c_str()));
                vExpectProtectedComplete(sF + "/collect");
            }
            // Collection is still open after a repair, so the remaining blocks can be taken; after
            // a reset, below, it is closed.
            EXPECT_EQ(m_hReceiver->psClients->asCollectors[0].un8CollectionClosed.load(), 0);
            EXPECT_EQ(m_hReceiver->psClients->asCollectors[0].n32BlockCarouselId.load(), 5);
        }
        else
        {
            EXPECT_EQ(rsClient(0).sFsetInfo.un8NumFiles, 0u);
            // The reset also reaches the disk: the file keeps its full size but holds zeros, and
            // the fragment directory is gone.
            EXPECT_EQ(sRead(sClientDir(0) + "/fset.dat"), std::string(RFD_FSET_INFO_BYTES, '\0'));
            EXPECT_FALSE(bExists(sFragmentDir(0, 1)));
            EXPECT_EQ(m_hReceiver->psClients->asCollectors[0].un8CollectionClosed.load(), 1);
        }
        ASSERT_EQ(RFD_DeleteReceiver(m_hReceiver), RFD_STATUS_OK);
        m_hReceiver = nullptr;
    }
}

// A fragment whose blocks can never solve it fills its budget and starts again empty; the other
// fragment keeps what it collected.
TEST_F(RfdProcessorTest, AFullBudgetWithoutASolutionRestartsTheFragment)
{
    ASSERT_NO_FATAL_FAILURE(vCreateAndStart());
    Bytes vContent = vRandomBytes(30, 1);
    const Bytes vSecond = vRandomBytes(400, 2);
    vContent.insert(vContent.end(), vSecond.begin(), vSecond.end());
    // The contents of both fragments are then replaced, before the messages are made, so that
    // metadata and blocks follow the uneven split of 30 and 400 bytes.
    FileSet sSet = FileSet::sMake(0, 1, 0, vContent, {40, 40});
    // Fragment 0: 30 bytes, one source block; fragment 1: the rest.
    sSet.vFragments[0].sCode.vContent.assign(vContent.begin(), vContent.begin() + 30);
    sSet.vFragments[1].sCode.vContent.assign(vContent.begin() + 30, vContent.end());
    std::vector<Bytes> v = {sSet.vMetadata(), sSet.vSource(1, 0), sSet.vSource(1, 3)};
    ASSERT_NO_FATAL_FAILURE(vSend(0, v));
    // Check ids whose one coefficient is 0: rows that say nothing, 31 of them fill the budget.
    std::vector<Bytes> vUseless;
    for (uint32_t un32Id = 0; vUseless.size() < 31; ++un32Id)
    {
        // With one source block, a check block's row has a single coefficient. When it is 0, the
        // row does not involve the block and can't help to solve it, however many such rows
        // arrive.
        if (m_sTables.un8Bit(un32Id) == 0)
        {
            vUseless.push_back(sSet.vCheck(m_sTables, 0, un32Id));
        }
    }
    ASSERT_NO_FATAL_FAILURE(vSend(0, vUseless));
    const RFD_FILE_PROCESS_INFO_STRUCT* ps0 = rsClient(0).apsProcessInfo[0];
    ASSERT_NE(ps0, nullptr);
    ASSERT_NE(ps0->psDecode, nullptr);
    // Back in state 1 and not stuck with a full budget: the counts in memory and the lists on disk
    // are both empty again.
    EXPECT_EQ(ps0->un32State, 1u);
    EXPECT_EQ(ps0->psDecode->sCollectState.nChkBlksCollectedTotal, 0u);
    EXPECT_EQ(ps0->psDecode->sProcessState.nTransformRows, 0u);
    EXPECT_EQ(sRead(sFragmentDir(0, 1) + "/collect/chk_list.dat"), "");
    EXPECT_EQ(sRead(sFragmentDir(0, 1) + "/collect/chk_blks.dat"), "");
    // The two blocks sent for fragment 1 are still counted, so the restart stayed within fragment
    // 0.
    EXPECT_EQ(un32Collected(1), 2u);
    vExpectProtectedComplete(sFragmentDir(0, 1) + "/collect");
    vExpectProtectedComplete(sFragmentDir(0, 1) + "/process");
    // The fragment is decoded once its source block comes.
    ASSERT_NO_FATAL_FAILURE(vSend(0, {sSet.vSource(0, 0)}));
    // The process info is looked up again instead of using ps0, which was taken before this
    // message was handled.
    EXPECT_EQ(rsClient(0).apsProcessInfo[0]->un32State, 3u);
}

TEST_F(RfdProcessorTest, DecodeStatisticsCountExtraCheckBlocks)
{
    struct Row
    {
        uint32_t un32Extra;
        int32_t n32Max;
        int32_t n32Min;
        int32_t n32Count;         // count[extra] after (when below 30)
        int32_t n32FailuresAtTop; // threshold failures[29] after
    };
    // The rows add to one set of statistics, so their order matters: the second 0 brings count[0]
    // to 2 while the maximum stays at 30.
    const Row aRows[] = {{0, 0, 0, 1, 0}, {29, 29, 0, 1, 0}, {30, 30, 0, 0, 0}, {0, 30, 0, 2, 0}};
    RFDR_DECODE_STATS_STRUCT sStats{};
    // The minimum has to start from this value, because a start of 0 could not be lowered and
    // would look like a real result.
    sStats.n32MinExtraCheckBlocks = RFDR_STATS_MIN_START;
    int32_t n32Decoded = 0;
    for (const Row& sRow : aRows)
    {
        SCOPED_TRACE(sRow.un32Extra);
        RFDR_RecordSolutionStats(&sStats, sRow.un32Extra);
        EXPECT_EQ(sStats.n32FragmentsDecoded, ++n32Decoded);
        EXPECT_EQ(sStats.n32MaxExtraCheckBlocks, sRow.n32Max);
        EXPECT_EQ(sStats.n32MinExtraCheckBlocks, sRow.n32Min);
        // 30 has no row in the array, so for it only the total and the extremes are checked.
        if (sRow.un32Extra < RFDR_STATS_ROWS)
        {
            EXPECT_EQ(sStats.an32Count[sRow.un32Extra], sRow.n32Count);
        }
        // Stays 0 throughout: 29 extra blocks miss the thresholds 0 to 28 but meet 29, and 30 is
        // not entered in the arrays.
        EXPECT_EQ(sStats.an32ThresholdFailures[29], sRow.n32FailuresAtTop);
    }
    // 29 counted failures 0..28 once; 30 touched no array.
    EXPECT_EQ(sStats.an32ThresholdFailures[0], 1);
    EXPECT_EQ(sStats.an32ThresholdFailures[28], 1);
}

// Calls the processor step directly on the test's thread, first with nothing to do and then with a
// shutdown requested.
TEST_F(RfdProcessorTest, AnIdleStepReturnsAfterItsWaitForWork)
{
    RFDR_SetWaits(0, 200, -1);
    ASSERT_NO_FATAL_FAILURE(vCreateAndStart());
    // Status and exit flag are preset to values the step should not return, so the checks show
    // that it wrote both.
    RFD_STATUS eStatus = 99;
    BOOLEAN bExit = TRUE;
    const auto tStart = std::chrono::steady_clock::now();
    RFDR_ProcessorStep(m_hReceiver->psProcessorArg, &eStatus, &bExit, TRUE);
    const auto tElapsed = std::chrono::steady_clock::now() - tStart;
    EXPECT_EQ(eStatus, RFD_STATUS_OK);
    EXPECT_EQ(bExit, FALSE);
    // Only a lower limit: it proves that the step really waited its 200 ms, and a slow host cannot
    // make it fail.
    EXPECT_GE(tElapsed, std::chrono::milliseconds(200));
    // A shutdown request ends the next step at once.
    ASSERT_EQ(RFD_SetEvent(m_hReceiver->psControl->hShutdownEvent), RFD_STATUS_OK);
    RFDR_ProcessorStep(m_hReceiver->psProcessorArg, &eStatus, &bExit, TRUE);
    EXPECT_EQ(eStatus, RFD_STATUS_OK);
    // A shutdown is reported through the exit flag, while the status stays OK.
    EXPECT_EQ(bExit, TRUE);
}

} // namespace
