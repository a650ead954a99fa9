// A fragment's decode bookkeeping: the thresholds of each code type, the stored record and its
// validation, the ready test, the two prepare passes, and a whole decode step from collected
// blocks to a checked "dec_out.dat".
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <zlib.h>

#include "data/rfd/rfd_decode_state.h"
#include "data/rfd/rfd_storage.h"
#include "osal/temp_dir_test.h"
#include "osal/test_task_support.h"

namespace
{

namespace fs = std::filesystem;

// Low byte first, as in the stored files: 5 becomes 05 00. Writing it out here keeps the expected
// bytes independent of the library's own conversion.
std::string sLe16(uint16_t un16Value)
{
    return std::string{static_cast<char>(un16Value), static_cast<char>(un16Value >> 8)};
}

// Works on a single fragment directory, "00001", and one fragment record that owns its decode
// record. Tests create the decode record with eCreate, file blocks with vCollectSource, and then
// either check the stored form or take the record through prepare, decode and post-decode.
class RfdDecodeStateTest : public osal_test::TempDirTest
{
  public:
    RfdDecodeStateTest() : TempDirTest("rfd-decst") {}
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        // The collecting and the processing side each have a "bak" directory below them, because
        // the files are kept in a live and a backup copy. Creating "bak" creates its parent too.
        for (const char* pacSub : {"collect/bak", "process/bak"})
        {
            fs::create_directories(sPath(std::string("00001/") + pacSub));
        }
        m_sFragment = sPath("00001");
    }
    // Frees the decode record even when an assertion has ended the test early.
    void TearDown() override { RFDR_FreeFragmentDecodeState(&m_sInfo); }
    // A fragment record of the given shape with a fresh decode record.
    RFD_STATUS eCreate(uint32_t un32CodeType, uint32_t un32FileSize, uint16_t un16BlkLen)
    {
        m_sInfo.un16FileId = 1;
        m_sInfo.un32CodeType = un32CodeType;
        m_sInfo.un32FileSize = un32FileSize;
        m_sInfo.un16BlkLen = un16BlkLen;
        m_sInfo.un32State = 1;
        return RFDR_CreateFragmentDecodeState(&m_sInfo);
    }
    std::string sFile(const std::string& sName) const { return m_sFragment + "/" + sName; }
    // Adds a source block the way the collector files it.
    void vCollectSource(uint16_t un16Index, const std::string& sPayload)
    {
        RFDR_FRAGMENT_DECODE_STRUCT* psDecode = m_sInfo.psDecode;
        // An entry of the buffer is the 2-byte index followed by the payload, so a block of 100
        // bytes takes 102. The length check in the read validation relies on this size.
        std::string sEntry = sLe16(un16Index) + sPayload;
        for (const char* pacName : {"collect/src_blks.dat", "collect/bak/src_blks.dat"})
        {
            vWrite(sFile(pacName), sRead(sFile(pacName)) + sEntry);
        }
        // The list byte and both counts have to move together with the files, since reading a
        // stored record compares them. The index has to be new and below 1024: a repeated one
        // would raise the counts but not the number of marked list entries.
        psDecode->aun8SourceList[un16Index] = 1;
        ++psDecode->sCollectState.nSrcBlksInBuf;
        ++psDecode->sCollectState.nSrcBlksCollectedTotal;
    }
    std::string m_sFragment;
    RFD_FILE_PROCESS_INFO_STRUCT m_sInfo{};
};

TEST_F(RfdDecodeStateTest, ChunkTablesFollowTheirRule)
{
    // Each numerator is the smallest k past the previous one with k * k >= 1024 * j.
    std::vector<uint16_t> vDerived;
    // The rule gives 32, 46, 56 and 64. For j = 2, 45 * 45 = 2025 is below 2048 and 46 * 46 = 2116
    // is not. For j = 4, 64 * 64 is exactly 4096, so the cap at 64 changes nothing here.
    int iPrevious = 0;
    for (int j = 1; j <= 4; ++j)
    {
        int k = iPrevious + 1;
        while (k * k < 1024 * j)
        {
            ++k;
        }
        vDerived.push_back(static_cast<uint16_t>(k > 64 ? 64 : k));
        iPrevious = k;
    }
    for (uint32_t un32Type : {1u, 2u})
    {
        const RFDR_CHUNK_TABLE_STRUCT* psTable = RFDR_GetChunkTable(un32Type);
        ASSERT_NE(psTable, nullptr);
        EXPECT_EQ(psTable->un16NumThresholds, 4);
        EXPECT_EQ(psTable->un16Denominator, 64);
        EXPECT_EQ(psTable->un16FinalMargin, 2);
        EXPECT_EQ(std::vector<uint16_t>(psTable->aun16Numerators, psTable->aun16Numerators + 4), vDerived);
        EXPECT_EQ(RFDR_GetMaxExtraCheckBlocks(un32Type), 30);
    }
    // A code type without a table gives null, so callers have to check before they use it. Type 0
    // allows no extra check blocks.
    EXPECT_EQ(RFDR_GetChunkTable(3), nullptr);
    EXPECT_EQ(RFDR_GetMaxExtraCheckBlocks(0), 0);
}

// Post-decode runs that never solve walk the thresholds of the code type.
TEST_F(RfdDecodeStateTest, ThresholdsOfUnsolvedRuns)
{
    struct Row
    {
        uint32_t un32CodeType;
        uint32_t un32FileSize;
        uint16_t un16BlkLen;
        std::vector<uint16_t> vThresholds; // first, then after each unsolved run
        uint16_t un16Budget;
    };
    // With 100 source blocks the thresholds are 100 * 32 / 64 = 50, then 71.875 and 87.5 cut to 71
    // and 87, then 100, and finally 100 plus the margin of 2, where they stay. The second row's
    // 1597 bytes still round up to 100 blocks. Type 0 has no table: it starts at all 10 blocks and
    // goes on with 11.
    const Row aRows[] = {
        {1, 100 * 16, 16, {50, 71, 87, 100, 102, 102}, 130},
        {2, 100 * 16 - 3, 16, {50, 71, 87, 100, 102}, 130},
        {0, 10 * 100, 100, {10, 11, 11}, 10},
    };
    for (const Row& sRow : aRows)
    {
        SCOPED_TRACE(sRow.un32CodeType);
        ASSERT_EQ(eCreate(sRow.un32CodeType, sRow.un32FileSize, sRow.un16BlkLen), RFD_STATUS_OK);
        RFDR_FRAGMENT_DECODE_STRUCT* psDecode = m_sInfo.psDecode;
        EXPECT_EQ(psDecode->sProcessState.blksCollectedEventThresh, sRow.vThresholds[0]);
        std::vector<uint16_t> vSeen{psDecode->sCollectState.blksCollectedEventThresh};
        for (size_t i = 1; i < sRow.vThresholds.size(); ++i)
        {
            // A pivot of 0 stands for a run that solved nothing, so the thresholds can be walked
            // without decoding any data.
            psDecode->sProcessState.nextPivotNo = 0;
            // Set to the opposite of the expected answer, so that the call has to write it.
            BOOLEAN bSolved = TRUE;
            ASSERT_EQ(RFDR_PostDecodeOps(m_sFragment.c_str(), &m_sInfo, &bSolved), RFD_STATUS_OK);
            EXPECT_EQ(bSolved, FALSE);
            // Read from the collecting side, because that is where the next threshold has to
            // arrive for the ready test to use it.
            vSeen.push_back(psDecode->sCollectState.blksCollectedEventThresh);
        }
        EXPECT_EQ(vSeen, sRow.vThresholds);
        // Budget: nSrcBlks plus the extra check blocks of the code type.
        psDecode->sCollectState.nSrcBlksCollectedTotal = static_cast<uint16_t>(sRow.un16Budget - 1);
        EXPECT_EQ(RFDR_IsBlockBudgetFull(psDecode), FALSE);
        // Source and check blocks share one budget: 129 source blocks leave room, and a single
        // check block brings the sum to 130. For type 0 the limit is 10, reached by 9 and 1.
        psDecode->sCollectState.nChkBlksCollectedTotal = 1;
        EXPECT_EQ(RFDR_IsBlockBudgetFull(psDecode), TRUE);
    }
    // A pivot past nSrcBlks is refused; one at nSrcBlks solves with the final margin.
    ASSERT_EQ(eCreate(1, 1600, 16), RFD_STATUS_OK);
    m_sInfo.psDecode->sProcessState.nextPivotNo = 101;
    BOOLEAN bSolved = FALSE;
    EXPECT_EQ(RFDR_PostDecodeOps(m_sFragment.c_str(), &m_sInfo, &bSolved), RFDR_STATUS_BAD_SOURCE_LIST);
    m_sInfo.psDecode->sProcessState.nextPivotNo = 100;
    EXPECT_EQ(RFDR_PostDecodeOps(m_sFragment.c_str(), &m_sInfo, &bSolved), RFD_STATUS_OK);
    EXPECT_EQ(bSolved, TRUE);
    // Solving puts the threshold straight to 100 + 2, without passing through the steps between,
    // and the pivot is carried over into the collecting state.
    EXPECT_EQ(m_sInfo.psDecode->sCollectState.blksCollectedEventThresh, 102);
    EXPECT_EQ(m_sInfo.psDecode->sCollectState.nextPivotNo, 100);
}

TEST_F(RfdDecodeStateTest, CreationSizesAndRefusals)
{
    struct Row
    {
        uint32_t un32CodeType;
        uint32_t un32FileSize;
        uint16_t un16BlkLen;
        RFD_STATUS eStatus;
        uint16_t un16Blocks;
    };
    // The block count is the file size divided by BlkLen, rounded up: 1000 / 100 gives 10 and 1001
    // / 100 gives 11. It may reach 1024, so 1025 * 4 bytes in blocks of 4 is refused with 42, as
    // is 16777217 / 8192, which rounds up to 2049. A BlkLen of 4 is accepted and 3 is not; 8193 is
    // refused with 41, while 8192 gets as far as the check of the count.
    const Row aRows[] = {
        {0, 1000, 100, RFD_STATUS_OK, 10},
        {0, 1001, 100, RFD_STATUS_OK, 11},
        {1, 1, 4, RFD_STATUS_OK, 1},
        {2, 4096 * 1024, 4096, RFD_STATUS_OK, 1024},
        {3, 1000, 100, 18, 0},
        {0, 1000, 0, 41, 0},
        {0, 1000, 3, 41, 0},
        {0, 100000, 8193, 41, 0},
        {0, 0, 100, 42, 0},
        {0, 1025 * 4, 4, 42, 0},
        {0, 16777217, 8192, 42, 0},
    };
    for (const Row& sRow : aRows)
    {
        SCOPED_TRACE(testing::Message() << sRow.un32FileSize << "/" << sRow.un16BlkLen);
        // Frees the record of the row before, so that the null expected after a refusal belongs to
        // this row.
        RFDR_FreeFragmentDecodeState(&m_sInfo);
        EXPECT_EQ(eCreate(sRow.un32CodeType, sRow.un32FileSize, sRow.un16BlkLen), sRow.eStatus);
        if (sRow.eStatus == RFD_STATUS_OK)
        {
            ASSERT_NE(m_sInfo.psDecode, nullptr);
            EXPECT_EQ(m_sInfo.psDecode->sConfig.un16NumSrcBlks, sRow.un16Blocks);
        }
        else
        {
            EXPECT_EQ(m_sInfo.psDecode, nullptr);
        }
    }
}

TEST_F(RfdDecodeStateTest, StoredRecordRoundTripAndBytes)
{
    ASSERT_EQ(eCreate(1, 1000, 100), RFD_STATUS_OK);
    vCollectSource(3, std::string(100, 'x'));
    RFDR_FRAGMENT_DECODE_STRUCT* psDecode = m_sInfo.psDecode;
    psDecode->aun32CheckIds[0] = 0x000ABCDE;
    psDecode->sCollectState.nChkBlksCollectedTotal = 1;
    // The one check block counts as collected and also as eliminated, so its id is stored while
    // the check buffer stays empty, as the file sizes below show.
    psDecode->sCollectState.nChkBlksEliminated = 1;
    ASSERT_EQ(RFDR_WriteFragmentDecodeState(m_sFragment.c_str(), &m_sInfo), RFD_STATUS_OK);
    // Three little-endian words: 100 for BlkLen, 1000 for the file size and 10 for the number of
    // blocks. The length is passed because the text contains zero bytes, at which a plain literal
    // would end.
    EXPECT_EQ(sRead(sFile("process/cdec_cfg.dat")), std::string("\x64\0\0\0\xE8\x03\0\0\x0A\0\0\0", 12));
    // Ten 16-bit fields, 20 bytes in all. The leading 5 is the first threshold for 10 blocks, 10 *
    // 32 / 64, and the four ones are the counts set above.
    EXPECT_EQ(sRead(sFile("collect/dec_st.dat")), sLe16(5) + sLe16(0) + sLe16(1) + sLe16(0) + sLe16(1) +
                                                      sLe16(1) + sLe16(0) + sLe16(1) + sLe16(0) + sLe16(0));
    EXPECT_EQ(sRead(sFile("collect/chk_list.dat")), std::string("\xDE\xBC\x0A\x00", 4));
    // The source list is stored at its full 1024 bytes even though this fragment has 10 blocks,
    // whereas the check list holds just the ids collected.
    EXPECT_EQ(sRead(sFile("collect/src_list.dat")).size(), 1024u);
    EXPECT_EQ(sRead(sFile("collect/chk_blks.dat")), "");
    // Kept aside because the record is zeroed next, so whatever matches afterwards must have come
    // from the files.
    const RFDR_FRAGMENT_DECODE_STRUCT sWritten = *psDecode;
    *psDecode = {};
    ASSERT_EQ(RFDR_ReadFragmentDecodeState(m_sFragment.c_str(), &m_sInfo), RFD_STATUS_OK);
    EXPECT_EQ(std::memcmp(&sWritten.sCollectState, &psDecode->sCollectState, sizeof sWritten.sCollectState),
              0);
    EXPECT_EQ(std::memcmp(&sWritten.sConfig, &psDecode->sConfig, sizeof sWritten.sConfig), 0);
    EXPECT_EQ(psDecode->aun8SourceList[3], 1);
    EXPECT_EQ(psDecode->aun32CheckIds[0], 0x000ABCDEu);
}

// Each damaged record is refused with its status; none sizes a read from a bad count.
TEST_F(RfdDecodeStateTest, ReadValidation)
{
    using Damage = std::function<void(RfdDecodeStateTest&, RFDR_FRAGMENT_DECODE_STRUCT&)>;
    struct Row
    {
        const char* pacName;
        Damage fnDamage;
        RFD_STATUS eStatus;
    };
    // The intact record has 10 blocks, one of them collected and waiting, and a budget of 10 + 30.
    // So 40 transform rows plus the waiting block exceed it, as do 40 check blocks plus the one
    // source. A size of 999 would still give 10 blocks and is caught by comparison with the
    // fragment record. A stored pivot has to stay below the block count, and the source buffer has
    // to be exactly 102 bytes long.
    const Row aRows[] = {
        {"intact", [](RfdDecodeStateTest&, RFDR_FRAGMENT_DECODE_STRUCT&) {}, RFD_STATUS_OK},
        {"BlkLen 3", [](RfdDecodeStateTest&, RFDR_FRAGMENT_DECODE_STRUCT& d) { d.sConfig.un16BlkLen = 3; },
         41},
        {"BlkLen 8193",
         [](RfdDecodeStateTest&, RFDR_FRAGMENT_DECODE_STRUCT& d) { d.sConfig.un16BlkLen = 8193; }, 41},
        {"nSrcBlks 0",
         [](RfdDecodeStateTest&, RFDR_FRAGMENT_DECODE_STRUCT& d) { d.sConfig.un16NumSrcBlks = 0; }, 42},
        {"nSrcBlks 1025",
         [](RfdDecodeStateTest&, RFDR_FRAGMENT_DECODE_STRUCT& d) { d.sConfig.un16NumSrcBlks = 1025; }, 42},
        {"nSrcBlks off the size",
         [](RfdDecodeStateTest&, RFDR_FRAGMENT_DECODE_STRUCT& d) { d.sConfig.un16NumSrcBlks = 11; }, 42},
        {"FileSize 0",
         [](RfdDecodeStateTest&, RFDR_FRAGMENT_DECODE_STRUCT& d) { d.sConfig.un32FileSize = 0; }, 36},
        {"FileSize of another fragment",
         [](RfdDecodeStateTest&, RFDR_FRAGMENT_DECODE_STRUCT& d) { d.sConfig.un32FileSize = 999; }, 36},
        {"buffers over budget",
         [](RfdDecodeStateTest&, RFDR_FRAGMENT_DECODE_STRUCT& d) { d.sCollectState.nTransformRows = 40; },
         46},
        {"collected over budget",
         [](RfdDecodeStateTest&, RFDR_FRAGMENT_DECODE_STRUCT& d)
         { d.sCollectState.nChkBlksCollectedTotal = 40; },
         46},
        {"eliminated above collected",
         [](RfdDecodeStateTest&, RFDR_FRAGMENT_DECODE_STRUCT& d) { d.sCollectState.nChkBlksEliminated = 1; },
         46},
        {"solution above nSrcBlks",
         [](RfdDecodeStateTest&, RFDR_FRAGMENT_DECODE_STRUCT& d)
         { d.sCollectState.nSrcBlocksInSolution = 11; },
         46},
        {"pivot at nSrcBlks",
         [](RfdDecodeStateTest&, RFDR_FRAGMENT_DECODE_STRUCT& d) { d.sCollectState.nextPivotNo = 10; }, 47},
        {"list byte 2", [](RfdDecodeStateTest&, RFDR_FRAGMENT_DECODE_STRUCT& d) { d.aun8SourceList[3] = 2; },
         48},
        {"list count", [](RfdDecodeStateTest&, RFDR_FRAGMENT_DECODE_STRUCT& d) { d.aun8SourceList[4] = 1; },
         46},
        {"source buffer one byte long",
         [](RfdDecodeStateTest& t, RFDR_FRAGMENT_DECODE_STRUCT&)
         { t.vWrite(t.sFile("collect/src_blks.dat"), t.sRead(t.sFile("collect/src_blks.dat")) + "!"); },
         33},
        {"check buffer not empty",
         [](RfdDecodeStateTest& t, RFDR_FRAGMENT_DECODE_STRUCT&)
         { t.vWrite(t.sFile("collect/chk_blks.dat"), "!"); },
         33},
    };
    for (const Row& sRow : aRows)
    {
        SCOPED_TRACE(sRow.pacName);
        RFDR_FreeFragmentDecodeState(&m_sInfo);
        // vCollectSource appends to these files, so entries left by the previous row would make
        // the buffer too long and hide the damage under test.
        fs::remove(sFile("collect/src_blks.dat"));
        fs::remove(sFile("collect/bak/src_blks.dat"));
        ASSERT_EQ(eCreate(1, 1000, 100), RFD_STATUS_OK);
        vCollectSource(3, std::string(100, 'y'));
        ASSERT_EQ(RFDR_WriteFragmentDecodeState(m_sFragment.c_str(), &m_sInfo), RFD_STATUS_OK);
        // The damage goes into a copy, from which just the matching files are rewritten below.
        // Damage done directly to a file leaves the copy as it was.
        RFDR_FRAGMENT_DECODE_STRUCT sDamaged = *m_sInfo.psDecode;
        sRow.fnDamage(*this, sDamaged);
        *m_sInfo.psDecode = sDamaged;
        // Splits the rows by the file that holds the damage. A changed configuration goes into
        // "cdec_cfg.dat" and leaves the state files valid; otherwise the state and the source list
        // are rewritten, with unchanged values where the row damaged a buffer file.
        if (sDamaged.sConfig.un16BlkLen != 100 || sDamaged.sConfig.un16NumSrcBlks != 10 ||
            sDamaged.sConfig.un32FileSize != 1000)
        {
            // Only the stored configuration is damaged; the fragment record stays as created.
            uint8_t aun8Config[RFDR_DECODER_CONFIG_BYTES];
            RFDR_DecoderConfigToBytes(&sDamaged.sConfig, aun8Config);
            vWrite(sFile("process/cdec_cfg.dat"), std::string(reinterpret_cast<char*>(aun8Config), 12));
        }
        else
        {
            uint8_t aun8State[RFDR_DECODE_STATE_BYTES];
            RFDR_DecodeStateToBytes(&sDamaged.sCollectState, aun8State);
            vWrite(sFile("collect/dec_st.dat"), std::string(reinterpret_cast<char*>(aun8State), 20));
            vWrite(sFile("collect/src_list.dat"),
                   std::string(reinterpret_cast<char*>(sDamaged.aun8SourceList), 1024));
        }
        EXPECT_EQ(RFDR_ReadFragmentDecodeState(m_sFragment.c_str(), &m_sInfo), sRow.eStatus);
    }
    // Files of the wrong length give the read's own status.
    vWrite(sFile("collect/dec_st.dat"), std::string(19, '\0')); // short read
    // One byte of the 20 is missing, and the failed read is reported as such, before the contents
    // are judged.
    EXPECT_EQ(RFDR_ReadFragmentDecodeState(m_sFragment.c_str(), &m_sInfo), RFD_STATUS_READ_FAILED);
    fs::remove(sFile("collect/dec_st.dat"));
    EXPECT_EQ(RFDR_ReadFragmentDecodeState(m_sFragment.c_str(), &m_sInfo), RFD_STATUS_OPEN_FAILED);
    // A fragment record without a decode record has nowhere to read into and is refused with a
    // status of its own.
    RFD_FILE_PROCESS_INFO_STRUCT sEmpty{};
    EXPECT_EQ(RFDR_ReadFragmentDecodeState(m_sFragment.c_str(), &sEmpty), 16u);
}

TEST_F(RfdDecodeStateTest, ReadyForDecode)
{
    ASSERT_EQ(eCreate(1, 1600, 16), RFD_STATUS_OK); // K = 100, first attempt at 50
    RFDR_FRAGMENT_DECODE_STRUCT* psDecode = m_sInfo.psDecode;
    // Collected before, nothing waiting: never ready.
    psDecode->sCollectState.nSrcBlksCollectedTotal = 60;
    for (uint16_t i = 0; i < 60; ++i)
    {
        psDecode->aun8SourceList[i] = 1;
    }
    EXPECT_EQ(RFDR_IsReadyForDecode(psDecode), FALSE);
    psDecode->sCollectState.nSrcBlksInBuf = 1;
    EXPECT_EQ(RFDR_IsReadyForDecode(psDecode), TRUE);
    // Only sources below the threshold count; eliminated checks do not.
    for (uint16_t i = 0; i < 60; ++i)
    {
        // Marks 20 to 59, of which 20 to 49 lie below the threshold, so 30 count. The collected
        // total is left at 60, which shows that the sources are counted from the list and not from
        // that total.
        psDecode->aun8SourceList[i] = i >= 20 ? 1 : 0;
    }
    psDecode->sCollectState.nChkBlksCollectedTotal = 25;
    psDecode->sCollectState.nChkBlksEliminated = 5;
    EXPECT_EQ(RFDR_IsReadyForDecode(psDecode), TRUE); // 30 sources below 50, 25 - 5 checks
    // 30 sources and 25 - 6 checks make 49, one short of the threshold. Marking source 0 below
    // brings the sum back to 50.
    psDecode->sCollectState.nChkBlksEliminated = 6;
    EXPECT_EQ(RFDR_IsReadyForDecode(psDecode), FALSE);
    psDecode->aun8SourceList[0] = 1;
    EXPECT_EQ(RFDR_IsReadyForDecode(psDecode), TRUE);
    EXPECT_EQ(RFDR_IsReadyForDecode(nullptr), FALSE);
}

// Collected source blocks go through prepare (live and backup pass), a decode run, post-decode,
// the CRC check, the statistics and the clean-up.
TEST_F(RfdDecodeStateTest, WholeDecodeStep)
{
    std::string sContent;
    for (int i = 0; i < 1003; ++i)
    {
        sContent.push_back(static_cast<char>(i * 7 + 1));
    }
    ASSERT_EQ(eCreate(0, 1003, 100), RFD_STATUS_OK); // 11 source blocks
    // Taken over the 1003 bytes of the file itself, without the padding of the last block, so it
    // can match only if the decoder cuts its output to the file size.
    m_sInfo.un32Crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(sContent.data()), static_cast<uInt>(sContent.size())));
    ASSERT_EQ(RFDR_WriteFragmentDecodeState(m_sFragment.c_str(), &m_sInfo), RFD_STATUS_OK);
    // Last block first; the short last block is padded to BlkLen.
    for (int i = 10; i >= 0; --i)
    {
        // The block at index 10 starts at byte 1000 and yields 3 bytes, since substr stops at the
        // end of the content.
        std::string sBlock = sContent.substr(static_cast<size_t>(i) * 100u, 100);
        sBlock.resize(100, '\0');
        vCollectSource(static_cast<uint16_t>(i), sBlock);
    }
    RFDR_FRAGMENT_DECODE_STRUCT* psDecode = m_sInfo.psDecode;
    ASSERT_EQ(RFDR_IsReadyForDecode(psDecode), TRUE);
    // Saved before prepare, which moves the buffer over to the processing side.
    const std::string sCollected = sRead(sFile("collect/src_blks.dat"));
    // The live pass comes first and the backup pass second. Both are needed for the pairs compared
    // below to be equal.
    ASSERT_EQ(RFDR_PrepareForDecode(m_sFragment.c_str(), &m_sInfo, FALSE), RFD_STATUS_OK);
    ASSERT_EQ(RFDR_PrepareForDecode(m_sFragment.c_str(), &m_sInfo, TRUE), RFD_STATUS_OK);
    // The 11 waiting blocks become 11 transform rows, and the collecting side starts again with an
    // empty buffer. The processing state keeps the count of 11, which tells the decode run how
    // many entries its own buffer holds.
    EXPECT_EQ(psDecode->sCollectState.nTransformRows, 11);
    EXPECT_EQ(psDecode->sCollectState.nSrcBlksInBuf, 0);
    EXPECT_EQ(psDecode->sCollectState.blksCollectedEventThresh, 11);
    EXPECT_EQ(psDecode->sProcessState.nSrcBlksInBuf, 11);
    for (const char* pacName :
         {"collect/dec_st.dat", "process/dec_st.tmp", "process/src_blks.tmp", "collect/src_blks.dat"})
    {
        SCOPED_TRACE(pacName);
        const std::string sName(pacName);
        // "collect/" and "process/" are both 8 characters long, so the cut falls after the slash:
        // "collect/dec_st.dat" becomes "collect/bak/dec_st.dat".
        const std::string sBackup = sName.substr(0, 8) + "bak/" + sName.substr(8);
        EXPECT_EQ(sRead(sFile(sName)), sRead(sFile(sBackup)));
    }
    EXPECT_EQ(sRead(sFile("process/src_blks.tmp")), sCollected);
    EXPECT_EQ(sRead(sFile("collect/src_blks.dat")), "");
    // All blocks are collected, yet the fragment is not ready again, because prepare has left none
    // waiting.
    EXPECT_EQ(RFDR_IsReadyForDecode(psDecode), FALSE);

    ASSERT_EQ(RFDR_Decode(sFile("process").c_str(), &m_sInfo, nullptr), RFD_STATUS_OK);
    BOOLEAN bSolved = FALSE;
    ASSERT_EQ(RFDR_PostDecodeOps(m_sFragment.c_str(), &m_sInfo, &bSolved), RFD_STATUS_OK);
    EXPECT_EQ(bSolved, TRUE);
    // 11 blocks of 100 bytes were decoded, but the output has 1003 bytes: the 97 bytes of padding
    // are not written.
    EXPECT_EQ(sRead(sFile("process/dec_out.dat")), sContent);
    EXPECT_EQ(RFDR_ValidateFileCrc(sFile("process").c_str(), &m_sInfo), RFD_STATUS_OK);
    RFDR_SOLUTION_STATS_STRUCT sStats{};
    ASSERT_EQ(RFDR_GetSolutionStats(&m_sInfo, &sStats), RFD_STATUS_OK);
    EXPECT_EQ(sStats.un16SrcBlksInSolution, 11);
    EXPECT_EQ(sStats.un16ChkBlksInSolution, 0);
    EXPECT_EQ(sStats.un16TotalBlocks, 11);
    EXPECT_EQ(sStats.un16ExtraChkBlocks, 0);
    EXPECT_EQ(sStats.un16DecodeChunks, 0);

    // Changing the expected value gives a mismatch without touching the output file, which has to
    // survive the deletions that follow.
    ++m_sInfo.un32Crc;
    EXPECT_EQ(RFDR_ValidateFileCrc(sFile("process").c_str(), &m_sInfo), RFDR_STATUS_CRC_MISMATCH);
    EXPECT_EQ(RFDR_DeleteDecodeFilesForState(m_sFragment.c_str(), 7), RFDR_STATUS_BAD_PROCESS_STATE);
    // The deletion for state 4 keeps the collecting state on disk, whereas the full deletion after
    // it removes the whole record. Neither takes "dec_out.dat", which is the result and no longer
    // part of the bookkeeping.
    EXPECT_EQ(RFDR_DeleteDecodeFilesForState(m_sFragment.c_str(), 4), RFD_STATUS_OK);
    EXPECT_TRUE(bExists(sFile("collect/dec_st.dat")));
    EXPECT_EQ(RFDR_DeleteDecodeFiles(m_sFragment.c_str()), RFD_STATUS_OK);
    for (const char* pacName :
         {"collect/dec_st.dat", "process/dec_st.tmp", "process/cdec_cfg.dat", "collect/src_list.dat",
          "collect/src_blks.dat", "collect/chk_list.dat", "collect/chk_blks.dat"})
    {
        EXPECT_FALSE(bExists(sFile(pacName))) << pacName;
    }
    EXPECT_TRUE(bExists(sFile("process/dec_out.dat")));
    m_sInfo.un32CodeType = 3;
    EXPECT_EQ(RFDR_Decode(sFile("process").c_str(), &m_sInfo, nullptr), RFDR_STATUS_BAD_CODE_TYPE);
    // Freeing also sets the pointer to null, and that is how the statistics call can tell that
    // there is no record left.
    RFDR_FreeFragmentDecodeState(&m_sInfo);
    EXPECT_EQ(m_sInfo.psDecode, nullptr);
    EXPECT_EQ(RFDR_GetSolutionStats(&m_sInfo, &sStats), RFDR_STATUS_NO_DECODE_RECORD);
}

TEST_F(RfdDecodeStateTest, PrepareReportsAFailedMove)
{
    ASSERT_EQ(eCreate(0, 400, 100), RFD_STATUS_OK);
    ASSERT_EQ(RFDR_WriteFragmentDecodeState(m_sFragment.c_str(), &m_sInfo), RFD_STATUS_OK);
    m_sInfo.psDecode->sCollectState.nSrcBlksInBuf = 1; // counted, but no buffer file on disk
    // With the file gone, the move to the processing side has no source, and prepare has to report
    // that instead of going on with a count that no data backs.
    fs::remove(sFile("collect/src_blks.dat"));
    EXPECT_EQ(RFDR_PrepareForDecode(m_sFragment.c_str(), &m_sInfo, FALSE), RFDR_STATUS_RENAME_FAILED);
}

} // namespace
