// The block-code decoder against the sender-side encoder and the reference eliminator: row
// functions against their definition, the memory plan, the on-disk bytes, the edge cases of a
// run, multi-pass runs equal to single-pass runs, and random fragments fed in random chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "data/rfd/rfd_decoder.h"
#include "data/rfd/rfd_storage.h"
#include "osal/os/posix/port/os_syscalls.h"
#include "osal/temp_dir_test.h"
#include "osal/test_task_support.h"
#include "rfd/rfd_codec_support.h"

namespace
{

using rfd_test::Block;
using rfd_test::Bytes;
using rfd_test::DecodeDir;
using rfd_test::Fragment;

// Each test gets its own temporary directory and freshly installed sequence tables. DecodeDir
// holds one decoder directory with its state, config and budget, and Fragment supplies both the
// blocks to feed and the expected bytes.
class RfdDecoderTest : public osal_test::TempDirTest
{
  protected:
    RfdDecoderTest() : TempDirTest("rfd-decoder") {}
    // The base SetUp makes the temporary directory. A fatal assertion returns only from the
    // function it is in, so ASSERT_NO_FATAL_FAILURE is what stops this test when the base step
    // fails.
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
    }
    // The content comes from a generator seeded with un32Seed alone, so a test sees the same bytes
    // on each run. The block count is not passed: it follows from tSize and un32BlkLen, as with 30
    // bytes in blocks of 8 giving 4 blocks, the last of 6 bytes.
    static Fragment sFragment(uint32_t un32CodeType, uint32_t un32BlkLen, size_t tSize, uint32_t un32Seed)
    {
        std::mt19937 sGen(un32Seed);
        Fragment sOut{un32CodeType, un32BlkLen, Bytes(tSize)};
        for (auto& un8 : sOut.vContent)
        {
            un8 = static_cast<uint8_t>(sGen());
        }
        return sOut;
    }
    // A budget that leaves data slices of 8 bytes for un32Rows equations: several passes for
    // every L above 8.
    static size_t tEightByteSlices(uint32_t un32CodeType, uint32_t un32K, size_t tRows)
    {
        // Words of one coefficient row, rounded up: GF(2) takes one bit per column and GF(4) two.
        // For 33 columns that is 2 words against 3.
        const size_t tWords = un32CodeType == 2 ? (2 * un32K + 31) / 32 : (un32K + 31) / 32;
        // The sum mirrors the decoder's plan: two bytes for each row and each column, four per
        // coefficient word, then 8 data bytes per row; code type 2 needs two more rows of each
        // kind. With type 1, K = 4 and 4 rows it is 16 + 16 + 3 + 32 = 67. The 3 spare bytes must
        // not widen the slice, even for a single row, where 11 bytes are left and the slice is
        // still 8. If the decoder's memory layout changes, this formula has to change with it.
        return 2 * (un32K + tRows) + 4 * tRows * tWords + 3 +
               (un32CodeType == 2 ? 8 * tWords + (tRows + 2) * 8 : tRows * 8);
    }
    rfd_test::SequenceTables m_sTables; // installed for every test
};

// Opens of new-block files, counted through the seam.
std::atomic<uint32_t> gun32InputOpens{0};
// It has the signature of fopen so that it can be swapped in for it. Only paths ending in .tmp are
// counted, which are src_blks.tmp and chk_blks.tmp; the .dat files pass through uncounted.
FILE* psCountingOpen(const char* pacPath, const char* pacMode)
{
    if (std::string_view(pacPath).ends_with(".tmp"))
    {
        ++gun32InputOpens;
    }
    return ::fopen(pacPath, pacMode);
}

TEST_F(RfdDecoderTest, CheckRowsFollowTheirDefinition)
{
    // The column counts sit on both sides of a 32-bit word boundary, where a row gains a word, and
    // end with the largest K the decoder takes.
    for (const uint32_t un32K : {1u, 31u, 32u, 33u, 1024u})
    {
        for (const uint32_t un32Id : {0u, 1u, 31u, 32u, 33u, 0xFFFFFu})
        {
            SCOPED_TRACE(std::to_string(un32K) + " columns, id " + std::to_string(un32Id));
            // The row is sized for two bits per column plus a word, so both code types fit, and
            // starts with a nonzero pattern. A row function that skipped a word or left its
            // padding unset would leave some of that pattern to be found.
            std::vector<uint32_t> vRow((2 * un32K + 31) / 32 + 1, 0xA5A5A5A5u);
            ASSERT_EQ(RFDR_XccCheckRowType1(vRow.data(), un32Id, un32K), RFD_STATUS_OK);
            // The loop runs to the end of the last word, past K, because padding bits have to be
            // zero too: with 33 columns, columns 33 to 63 are checked against 0.
            for (uint32_t j = 0; j < (un32K + 31) / 32 * 32; ++j)
            {
                // Column 0 is the most significant bit of word 0, so column 33 is bit 30 of word
                // 1.
                const uint32_t un32Bit = (vRow[j / 32] >> (31 - j % 32)) & 1;
                ASSERT_EQ(un32Bit, j < un32K ? m_sTables.un8Bit(un32Id + j) : 0u) << "column " << j;
            }
            // The buffer is reused without clearing, so the type 2 row also has to overwrite what
            // the type 1 row left there.
            ASSERT_EQ(RFDR_XccCheckRowType2(vRow.data(), un32Id, un32K), RFD_STATUS_OK);
            for (uint32_t j = 0; j < (2 * un32K + 31) / 32 * 16; ++j)
            {
                // Sixteen symbols share a word, the first in the top two bits: column 17 sits in
                // word 1 at shift 28.
                const uint32_t un32Symbol = (vRow[j / 16] >> (30 - 2 * (j % 16))) & 3;
                ASSERT_EQ(un32Symbol, j < un32K ? m_sTables.un8Symbol(un32Id + j) : 0u) << "column " << j;
            }
        }
    }
    // The parity row of 33 columns, and unit rows.
    uint32_t aun32Row[2] = {};
    // Parity covers each source block, so 33 columns fill word 0 and set just the top bit of word
    // 1.
    EXPECT_EQ(RFDR_XccCheckRowType0(aun32Row, 0, 33), RFD_STATUS_OK);
    EXPECT_EQ(aun32Row[0], 0xFFFFFFFFu);
    EXPECT_EQ(aun32Row[1], 0x80000000u);
    // The last argument is the row length in words. Column 33 is the second bit of word 1, hence
    // 0x40000000, and word 0 has to lose the ones of the parity row before it.
    RFDR_XccSourceRowType0(aun32Row, 33, 2);
    EXPECT_EQ(aun32Row[0], 0u);
    EXPECT_EQ(aun32Row[1], 0x40000000u);
    // A unit symbol has the value 1, so column 17 puts 1 << 28 in word 1.
    RFDR_XccSourceRowType2(aun32Row, 17, 2);
    EXPECT_EQ(aun32Row[0], 0u);
    EXPECT_EQ(aun32Row[1], 0x10000000u);
    // Two words hold columns 0 to 63, so column 64 must be dropped instead of being written behind
    // the row, while the row is still cleared.
    RFDR_XccSourceRowType1(aun32Row, 64, 2);
    EXPECT_EQ(aun32Row[0] | aun32Row[1], 0u) << "a column past the words sets nothing";
}

TEST_F(RfdDecoderTest, CheckRowsOfCodeTypesWithoutTablesAreRefused)
{
    (void)RFDR_SetSequenceTable(RFDR_SEQUENCE_GF2, nullptr, 0);
    (void)RFDR_SetSequenceTable(RFDR_SEQUENCE_GF4, nullptr, 0);
    uint32_t aun32Row[64] = {};
    EXPECT_EQ(RFDR_XccCheckRowType1(aun32Row, 5, 40), RFDR_DECODE_BAD_CODE_TYPE);
    EXPECT_EQ(RFDR_XccCheckRowType2(aun32Row, 5, 40), RFDR_DECODE_BAD_CODE_TYPE);
    const Fragment sF = sFragment(1, 16, 160, 1);
    DecodeDir sDir(sPath("p"), sF);
    // m_sTables can still encode the block here, since only the decoder's registered tables were
    // taken away. The refusal therefore comes from the decoder's run and not from the sender side.
    EXPECT_EQ(sDir.eFeed(1, {sF.sCheck(m_sTables, 3)}), RFDR_DECODE_BAD_CODE_TYPE);
    EXPECT_FALSE(sDir.bExists("dec_out.dat"));
}

TEST_F(RfdDecoderTest, Gf4ArithmeticAndTheMemoryPlan)
{
    // With 2 as x and 3 as x + 1, x * x reduces to x + 1, which gives 2 * 2 = 3; the other two
    // products follow from the same rule.
    EXPECT_EQ(RFDR_Gf4Multiply(2, 2), 3);
    EXPECT_EQ(RFDR_Gf4Multiply(2, 3), 1);
    EXPECT_EQ(RFDR_Gf4Multiply(3, 3), 2);
    for (uint8_t a = 0; a < 4; ++a)
    {
        // The loop includes 0, which has no inverse, so for that value the decoder and the
        // reference just have to agree on the same result.
        EXPECT_EQ(RFDR_Gf4Inverse(a), rfd_test::un8Inv(a));
        for (uint32_t b = 0; b < 256; ++b)
        {
            ASSERT_EQ(RFDR_Gf4MultiplyByte(static_cast<uint8_t>(b), a),
                      rfd_test::un8MulByte(static_cast<uint8_t>(b), a));
        }
    }
    uint32_t un32Slice = 0;
    uint32_t un32Passes = 0;
    // For K = 1024 and 1054 rows, the row and column entries take 2 * 2078 = 4156 bytes and the
    // coefficient rows 1054 * 32 * 4 = 134912. The rest of the budget is shared out as data slices
    // of 860 bytes, and 5120 / 860 rounds up to 6 passes.
    EXPECT_EQ(RFDR_XccPlanSlices(false, 1024, 1054, 5120, RFDR_DECODE_BUDGET_BYTES, &un32Slice, &un32Passes),
              RFD_STATUS_OK);
    EXPECT_EQ(un32Slice, 860u);
    EXPECT_EQ(un32Passes, 6u);
    // GF(4) rows are twice as wide, 64 words each, so less is left for data: the slice shrinks to
    // 732 bytes and 5120 / 732 rounds up to 7 passes.
    EXPECT_EQ(RFDR_XccPlanSlices(true, 1024, 1054, 5120, RFDR_DECODE_BUDGET_BYTES, &un32Slice, &un32Passes),
              RFD_STATUS_OK);
    EXPECT_EQ(un32Slice, 732u);
    EXPECT_EQ(un32Passes, 7u);
    // The row and column entries alone need 4156 bytes, so a budget of 4000 fails before any
    // coefficient row is counted.
    EXPECT_EQ(RFDR_XccPlanSlices(false, 1024, 1054, 5120, 4000, &un32Slice, &un32Passes),
              RFDR_DECODE_NO_ROOM);
    // Of these 44 bytes, 16 go to the entries and 16 to the four one-word rows. The remaining 12
    // leave 3 bytes per row.
    EXPECT_EQ(RFDR_XccPlanSlices(false, 4, 4, 16, 2 * 8 + 4 * 4 + 3 * 4, &un32Slice, &un32Passes),
              RFDR_DECODE_NO_ROOM)
        << "a slice below 4 bytes";
}

TEST_F(RfdDecoderTest, AParityBlockFillsTheOneMissingSourceBlock)
{
    const Fragment sF = sFragment(0, 8, 30, 4); // K = 4, last block 6 bytes
    DecodeDir sDir(sPath("p"), sF);
    Block sParity = sF.sCheck(m_sTables, 0);
    // Source block 2 is the one left out. Parity minus the three known blocks is block 2, so four
    // equations are just enough for K = 4.
    ASSERT_EQ(sDir.eFeed(0, {sF.sSource(0), sF.sSource(1), sF.sSource(3), sParity}), RFD_STATUS_OK);
    EXPECT_EQ(sDir.sState.nextPivotNo, 4);
    EXPECT_EQ(sDir.sState.nSrcBlocksInSolution, 3);
    // A solved fragment keeps no equations: the row count is back at 0 and the working files
    // checked below are gone, leaving dec_out.dat.
    EXPECT_EQ(sDir.sState.nTransformRows, 0);
    // The comparison covers the length as well: 30 bytes, not the 32 of four full blocks.
    EXPECT_EQ(sDir.vRead("dec_out.dat"), sF.vContent);
    for (const char* pacName :
         {"src_blks.tmp", "chk_blks.tmp", "equ_info.dat", "coef_mat.dat", "blk_mat.dat"})
    {
        EXPECT_FALSE(sDir.bExists(pacName)) << pacName;
    }
}

TEST_F(RfdDecoderTest, SourceBlocksAloneSolveAndTheLastBlockKeepsItsLength)
{
    // With blocks of 16 bytes the sizes give a full last block, a last block of 13 bytes, and a
    // fragment that is one block of a single byte.
    for (const size_t tSize : {size_t{64}, size_t{61}, size_t{1}})
    {
        SCOPED_TRACE(tSize);
        const Fragment sF = sFragment(2, 16, tSize, 5);
        DecodeDir sDir(sPath("p" + std::to_string(tSize)), sF);
        std::vector<Block> avBlocks;
        // The sources go in from the last to the first, so the short block is the first one the
        // decoder meets. The test decrements after comparing, which ends the unsigned loop at 0.
        for (uint32_t i = sF.un32K(); i-- > 0;)
        {
            avBlocks.push_back(sF.sSource(i));
        }
        ASSERT_EQ(sDir.eFeed(2, avBlocks), RFD_STATUS_OK);
        EXPECT_EQ(sDir.sState.nextPivotNo, sF.un32K());
        EXPECT_EQ(sDir.vRead("dec_out.dat"), sF.vContent);
    }
}

TEST_F(RfdDecoderTest, AGapStopsTheEliminationUntilItsBlockArrives)
{
    const Fragment sF = sFragment(1, 8, 64, 6); // K = 8
    DecodeDir sDir(sPath("p"), sF);
    // Two check blocks without column 5: with sources 0..4 nothing can give column 5 a pivot.
    std::vector<Block> avBlocks = {sF.sSource(0), sF.sSource(1), sF.sSource(2), sF.sSource(3), sF.sSource(4)};
    for (uint32_t un32Id = 0; avBlocks.size() < 7; ++un32Id)
    {
        // Column j of check id n is the sequence bit at n + j, so a zero at un32Id + 5 means the
        // check does not cover source 5.
        if (m_sTables.un8Bit(un32Id + 5) == 0)
        {
            avBlocks.push_back(sF.sCheck(m_sTables, un32Id));
        }
    }
    // Sources 0 to 4 fill their columns and clear them from both checks, which then have no entry
    // at column 5 either. Elimination stops at that first gap even though the checks may still say
    // something about columns 6 and 7.
    ASSERT_EQ(sDir.eFeed(1, avBlocks), RFD_STATUS_OK);
    EXPECT_EQ(sDir.sState.nextPivotNo, 5);
    EXPECT_EQ(sDir.sState.nTransformRows, 7) << "pivots of columns 0..4 and the two checks";
    const Bytes vInfo = sDir.vRead("equ_info.dat");
    // The file holds one 16-bit entry per kept row, then one per column: 7 rows and 8 columns make
    // 30 bytes.
    ASSERT_EQ(vInfo.size(), (7u + 8u) * 2);
    for (const size_t tRow : {size_t{5}, size_t{6}})
    {
        // A row entry is its progress shifted left by one, with a flag in the low bit that is
        // clear for a waiting check. Progress 6 says that columns 0 to 5 are done with, so the
        // stored value is 12.
        EXPECT_EQ(vInfo[2 * tRow] | vInfo[2 * tRow + 1] << 8, 6 << 1) << "a check waits at progress 6";
    }
    for (size_t tRow = 0; tRow < 5; ++tRow)
    {
        // The column map behind the row entries gives the row that pivots each column. The five
        // sources were stored first and in order, so column n points to row n.
        EXPECT_EQ(vInfo[2 * (7 + tRow)] | vInfo[2 * (7 + tRow) + 1] << 8, static_cast<int>(tRow));
    }
    EXPECT_EQ(vInfo[2 * (7 + 5)] | vInfo[2 * (7 + 5) + 1] << 8, 0xFFFF) << "column 5 has no pivot";
    EXPECT_FALSE(sDir.bExists("dec_out.dat"));
    EXPECT_FALSE(sDir.bExists("src_blks.tmp"));
    EXPECT_FALSE(sDir.bExists("chk_blks.tmp"));

    // Source 5 closes the gap, and the two waiting checks may now supply pivots for columns 6 and
    // 7.
    ASSERT_EQ(sDir.eFeed(1, {sF.sSource(5)}), RFD_STATUS_OK);
    avBlocks.push_back(sF.sSource(5));
    // How far elimination gets depends on whether the two checks are independent in columns 6 and
    // 7, so the expected gap is computed by the reference instead of being written down.
    EXPECT_EQ(sDir.sState.nextPivotNo, rfd_test::sEliminate(m_sTables, 1, 8, avBlocks).un32FirstGap);
    EXPECT_GT(sDir.sState.nextPivotNo, 5);
    // If the checks left a gap, the two sources complete the set, as sources 0 to 7 are then
    // present. If they did not, the fragment is already solved and must not be fed again.
    if (sDir.sState.nextPivotNo < 8)
    {
        ASSERT_EQ(sDir.eFeed(1, {sF.sSource(6), sF.sSource(7)}), RFD_STATUS_OK);
    }
    EXPECT_EQ(sDir.sState.nextPivotNo, 8);
    EXPECT_EQ(sDir.vRead("dec_out.dat"), sF.vContent);
}

TEST_F(RfdDecoderTest, ARedundantCheckBlockIsCountedAndDropped)
{
    const Fragment sF = sFragment(1, 12, 120, 7); // K = 10
    DecodeDir sDir(sPath("p"), sF);
    std::vector<Block> avBlocks;
    for (uint32_t i = 0; i < 6; ++i)
    {
        avBlocks.push_back(sF.sSource(i));
    }
    // A check block over sources 0..5 only: its row has no bit in 6..9.
    uint32_t un32Id = 0;
    // The search has no upper limit: it ends at the first place where the sequence has four zeros
    // in a row under columns 6 to 9.
    for (;; ++un32Id)
    {
        bool bOnlyLow = true;
        for (uint32_t j = 6; j < 10; ++j)
        {
            bOnlyLow = bOnlyLow && m_sTables.un8Bit(un32Id + j) == 0;
        }
        if (bOnlyLow)
        {
            break;
        }
    }
    avBlocks.push_back(sF.sCheck(m_sTables, un32Id));
    ASSERT_EQ(sDir.eFeed(1, avBlocks), RFD_STATUS_OK);
    EXPECT_EQ(sDir.sState.nextPivotNo, 6);
    // The check row is zero through column 5 and has no entry at 6: it waits at progress 7.
    ASSERT_EQ(sDir.eFeed(1, {sF.sSource(6), sF.sSource(7), sF.sSource(8), sF.sSource(9)}), RFD_STATUS_OK);
    // Eleven equations came in for ten unknowns. The check is a sum of sources already known, so
    // it reduces to a zero row, gives no pivot and is counted here instead of failing the run.
    EXPECT_EQ(sDir.sState.nChkBlksEliminated, 1);
    EXPECT_EQ(sDir.vRead("dec_out.dat"), sF.vContent);
}

TEST_F(RfdDecoderTest, StoredRowsAreLittleEndianAndAnEmptyColumnIsMinusOne)
{
    const Fragment sF = sFragment(0, 4, 16, 8); // K = 4
    DecodeDir sDir(sPath("p"), sF);
    ASSERT_EQ(sDir.eFeed(0, {sF.sSource(0)}), RFD_STATUS_OK);
    // Column 0 is the top bit of the word, 0x80000000, which puts the 0x80 in the last byte on
    // disk.
    EXPECT_EQ(sDir.vRead("coef_mat.dat"), (Bytes{0x00, 0x00, 0x00, 0x80}));
    // The first two bytes are the entry of the source row: progress 4, which is K, with the low
    // bit set, so 9. Then come four column entries: column 0 points to row 0, and the three empty
    // ones hold 0xFFFF.
    EXPECT_EQ(sDir.vRead("equ_info.dat"), (Bytes{4 << 1 | 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(sDir.vRead("blk_mat.dat"), sF.vPadded(0));
    EXPECT_EQ(sDir.sState.nextPivotNo, 1);
}

TEST_F(RfdDecoderTest, RunsThatCannotGoOnReportWhyAndLeaveNoOutput)
{
    const Fragment sF = sFragment(1, 10, 50, 9); // K = 5
    struct Case
    {
        const char* pacName;                     // the fault
        std::function<void(DecodeDir&)> fnSpoil; // spoils the directory after the blocks are in
        RFD_STATUS eExpected;                    // the status
    };
    // A negative iDelta cuts bytes off the end and a positive one adds them, so the same helper
    // makes files that are too short and too long.
    const auto vTruncate = [](DecodeDir& sDir, const char* pacName, int iDelta)
    {
        const auto tSize = std::filesystem::file_size(sDir.sPath(pacName));
        std::filesystem::resize_file(sDir.sPath(pacName),
                                     static_cast<uintmax_t>(static_cast<int64_t>(tSize) + iDelta));
    };
    const Case asCases[] = {
        {"nothing new", [](DecodeDir& sDir) { sDir.sState.nSrcBlksInBuf = sDir.sState.nChkBlksInBuf = 0; },
         RFDR_DECODE_NOTHING_NEW},
        {"too many equations", [](DecodeDir& sDir) { sDir.sState.nTransformRows = 36; },
         RFDR_DECODE_TOO_MANY},
        {"K above 1024", [](DecodeDir& sDir) { sDir.sConfig.un16NumSrcBlks = 1025; }, RFDR_DECODE_TOO_MANY},
        {"K not the fragment's", [](DecodeDir& sDir) { sDir.sConfig.un16NumSrcBlks = 6; },
         RFDR_DECODE_TOO_MANY},
        {"source index past K",
         [](DecodeDir& sDir)
         {
             // Opening for both reading and writing keeps the rest of the file. The first byte is
             // the low byte of the first record's source index, which turns from 1 into 5, while K
             // = 5 allows 0 to 4.
             std::fstream sFile(sDir.sPath("src_blks.tmp"), std::ios::in | std::ios::out | std::ios::binary);
             sFile.put(5);
         },
         RFDR_DECODE_OUT_OF_RANGE},
        {"check id past the largest",
         [](DecodeDir& sDir)
         {
             std::fstream sFile(sDir.sPath("chk_blks.tmp"), std::ios::in | std::ios::out | std::ios::binary);
             // The check id is stored low byte first, so byte 2 holds bits 16 to 23: id 77 becomes
             // 0x10004D.
             sFile.seekp(2);
             sFile.put(0x10);
         },
         RFDR_DECODE_OUT_OF_RANGE},
        {"src_blks.tmp a byte short", [&](DecodeDir& sDir) { vTruncate(sDir, "src_blks.tmp", -1); },
         RFD_STATUS_SIZE_DIFFERS},
        {"chk_blks.tmp a byte long", [&](DecodeDir& sDir) { vTruncate(sDir, "chk_blks.tmp", 1); },
         RFD_STATUS_SIZE_DIFFERS},
        {"src_blks.tmp missing", [](DecodeDir& sDir) { std::filesystem::remove(sDir.sPath("src_blks.tmp")); },
         RFD_STATUS_OPEN_FAILED},
    };
    for (const Case& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacName);
        std::filesystem::remove_all(sPath("p"));
        DecodeDir sDir(sPath("p"), sF);
        // vPut stores the blocks without running the decoder, which leaves room to spoil the
        // directory before eRun.
        sDir.vPut({sF.sSource(1), sF.sCheck(m_sTables, 77)});
        sCase.fnSpoil(sDir);
        // The copy is taken after the spoiling, since several cases alter the state on purpose.
        // What is compared is what the failed run itself did to it.
        const RFDR_DECODE_STATE_STRUCT sBefore = sDir.sState;
        EXPECT_EQ(sDir.eRun(1), sCase.eExpected);
        EXPECT_EQ(std::memcmp(&sBefore, &sDir.sState, sizeof sBefore), 0) << "the state is left alone";
        EXPECT_FALSE(sDir.bExists("dec_out.dat"));
    }

    // The kept system's files, each one byte off, and a kept system that is not one.
    for (const char* pacName : {"equ_info.dat", "coef_mat.dat", "blk_mat.dat"})
    {
        for (const int iDelta : {-1, 1})
        {
            SCOPED_TRACE(std::string(pacName) + " " + std::to_string(iDelta));
            std::filesystem::remove_all(sPath("p"));
            DecodeDir sDir(sPath("p"), sF);
            // Two equations cannot solve K = 5, so the three files of the kept system are sure to
            // be on disk for the next run to load.
            ASSERT_EQ(sDir.eFeed(1, {sF.sSource(0), sF.sCheck(m_sTables, 9)}), RFD_STATUS_OK);
            vTruncate(sDir, pacName, iDelta);
            EXPECT_EQ(sDir.eFeed(1, {sF.sSource(2)}), RFD_STATUS_SIZE_DIFFERS);
        }
    }
    struct Spoil
    {
        size_t tOffset;   // byte of equ_info.dat (2 kept rows, then 5 map entries)
        uint8_t un8Value; // put there
    } const asSpoils[] = {{4 + 2 * 1, 2}, {0, 5 << 1}, {1, 0x10}, {4 + 2 * 2, 0}, {4 + 2 * 0 + 1, 0x80}};
    // Kept rows are 0 and 1. The first spoil makes column 1 name a row that is not there; the
    // second clears the flag of row 0 while column 0 still points to it; the third lifts row 0's
    // progress past 2000, far above K. The fourth turns the empty entry of column 2 from 0xFFFF
    // into 0xFF00, neither empty nor a row, and the last makes column 0 point to row 0x8000.
    for (const Spoil& sSpoil : asSpoils)
    {
        SCOPED_TRACE(sSpoil.tOffset);
        std::filesystem::remove_all(sPath("p"));
        DecodeDir sDir(sPath("p"), sF);
        ASSERT_EQ(sDir.eFeed(1, {sF.sSource(0), sF.sCheck(m_sTables, 9)}), RFD_STATUS_OK);
        // The offsets in asSpoils assume two kept rows, so the map starts at byte 4. With another
        // count they would hit other entries.
        ASSERT_EQ(sDir.sState.nTransformRows, 2);
        {
            std::fstream sFile(sDir.sPath("equ_info.dat"), std::ios::in | std::ios::out | std::ios::binary);
            sFile.seekp(static_cast<std::streamoff>(sSpoil.tOffset));
            sFile.put(static_cast<char>(sSpoil.un8Value));
        }
        EXPECT_EQ(sDir.eFeed(1, {sF.sSource(2)}), RFDR_DECODE_OUT_OF_RANGE);
    }
}

TEST_F(RfdDecoderTest, TheExitFlagStopsARunAndLeavesNoOutput)
{
    const Fragment sF = sFragment(2, 16, 160, 10);
    std::vector<Block> avBlocks;
    for (uint32_t i = 0; i < sF.un32K(); ++i)
    {
        avBlocks.push_back(sF.sCheck(m_sTables, 100 + i * 3));
    }
    // One pass, and several (the flag is then seen in the coefficient work before the slices).
    for (const size_t tBudget : {RFDR_DECODE_BUDGET_BYTES, tEightByteSlices(2, sF.un32K(), avBlocks.size())})
    {
        SCOPED_TRACE(tBudget);
        std::filesystem::remove_all(sPath("p"));
        DecodeDir sDir(sPath("p"), sF);
        sDir.tBudget = tBudget;
        // The flag is set before the run starts, so the decoder finds it at the first place it
        // looks.
        uint8_t un8Exit = 1;
        EXPECT_EQ(sDir.eFeed(2, avBlocks, &un8Exit), RFDR_DECODE_EXIT_REQUESTED);
        EXPECT_FALSE(sDir.bExists("dec_out.dat"));
        EXPECT_TRUE(sDir.bExists("chk_blks.tmp")) << "the input stays for the next run";
        un8Exit = 0;
        // The blocks are not put in again: this run has to work from the input and state that the
        // stopped run left behind.
        EXPECT_EQ(sDir.eRun(2, &un8Exit), RFD_STATUS_OK);
    }
}

// Random fragments, random full-rank block sets in random order and chunks, over runs that
// save and reload, against the reference; with a small budget as well, file for file equal.
TEST_F(RfdDecoderTest, RandomFragmentsInRandomChunksMatchTheReference)
{
    std::mt19937 sGen(424242u);
    for (uint32_t un32Round = 0; un32Round < 24; ++un32Round)
    {
        const uint32_t un32CodeType = un32Round % 3;
        const uint32_t un32BlkLen = 4 + sGen() % 61;
        const uint32_t un32K = un32CodeType == 0 ? 1 + sGen() % 12 : 1 + sGen() % 70;
        // The last block gets 1 to L bytes, so the size always rounds up to exactly K blocks.
        const size_t tSize = static_cast<size_t>(un32K - 1) * un32BlkLen + 1 + sGen() % un32BlkLen;
        const Fragment sF = sFragment(un32CodeType, un32BlkLen, tSize, sGen());
        SCOPED_TRACE("round " + std::to_string(un32Round) + ": type " + std::to_string(un32CodeType) +
                     ", K " + std::to_string(un32K) + ", L " + std::to_string(un32BlkLen));
        // Blocks: some sources, then checks (one parity for code type 0) up to the allowed count.
        std::vector<Block> avBlocks;
        std::vector<uint32_t> vMissing;
        for (uint32_t i = 0; i < un32K; ++i)
        {
            // Code type 0 has a single parity equation and so can replace one source, the middle
            // one. For the other types about a third of the sources are left out at random.
            if (un32CodeType == 0 ? i != un32K / 2 : sGen() % 3 != 0)
            {
                avBlocks.push_back(sF.sSource(i));
            }
        }
        const uint32_t un32Allowed = un32K + (un32CodeType == 0 ? 0 : RFDR_EXTRA_EQUATIONS_SEQUENCE);
        if (un32CodeType == 0)
        {
            avBlocks.push_back(sF.sCheck(m_sTables, 0));
        }
        // Checks fill the set up to eight equations more than K, within the allowed limit. The
        // surplus makes full rank likely and also brings in redundant rows.
        while (un32CodeType != 0 && avBlocks.size() < un32Allowed && avBlocks.size() < un32K + 8)
        {
            avBlocks.push_back(sF.sCheck(m_sTables, sGen() % (RFDR_MAX_CHECK_ID_SEQUENCE + 1)));
        }
        // After the shuffle a check can arrive before the sources it covers, so rows have to wait
        // across runs and be reduced later.
        std::shuffle(avBlocks.begin(), avBlocks.end(), sGen);
        std::filesystem::remove_all(sPath("one"));
        std::filesystem::remove_all(sPath("many"));
        DecodeDir sOne(sPath("one"), sF);
        DecodeDir sMany(sPath("many"), sF);
        std::vector<Block> avSoFar;
        size_t tAt = 0;
        bool bSolved = false;
        while (tAt < avBlocks.size() && !bSolved)
        {
            const size_t tChunk = std::min(avBlocks.size() - tAt, static_cast<size_t>(1 + sGen() % 9));
            const std::vector<Block> avChunk(avBlocks.begin() + static_cast<std::ptrdiff_t>(tAt),
                                             avBlocks.begin() + static_cast<std::ptrdiff_t>(tAt + tChunk));
            tAt += tChunk;
            avSoFar.insert(avSoFar.end(), avChunk.begin(), avChunk.end());
            ASSERT_EQ(sOne.eFeed(un32CodeType, avChunk), RFD_STATUS_OK);
            // The number of rows in the next run is the kept ones plus this chunk. It changes from
            // run to run, so the budget is worked out anew each time; a fixed one would give other
            // slice sizes.
            const size_t tR = sMany.sState.nTransformRows + avChunk.size();
            sMany.tBudget = tEightByteSlices(un32CodeType, un32K, tR);
            uint32_t un32Slice = 0;
            uint32_t un32Passes = 0;
            // This asks the decoder's own plan whether the budget really gives 8-byte slices.
            // Without it, a changed memory layout could turn the many-pass side into a single pass
            // and the comparison would prove nothing.
            ASSERT_EQ(RFDR_XccPlanSlices(un32CodeType == 2, un32K, static_cast<uint32_t>(tR), un32BlkLen,
                                         sMany.tBudget, &un32Slice, &un32Passes),
                      RFD_STATUS_OK);
            ASSERT_EQ(un32Slice, 8u);
            ASSERT_EQ(sMany.eFeed(un32CodeType, avChunk), RFD_STATUS_OK);
            const rfd_test::Reference sRef = rfd_test::sEliminate(m_sTables, un32CodeType, un32K, avSoFar);
            ASSERT_EQ(sOne.sState.nextPivotNo, sRef.un32FirstGap);
            ASSERT_EQ(std::memcmp(&sOne.sState, &sMany.sState, sizeof sOne.sState), 0);
            // The two directories have to agree after each chunk and not just at the end, so the
            // saved state of an unsolved system is compared too, as well as whether output exists
            // yet.
            for (const char* pacName : {"equ_info.dat", "coef_mat.dat", "blk_mat.dat", "dec_out.dat"})
            {
                ASSERT_EQ(sOne.vRead(pacName), sMany.vRead(pacName))
                    << pacName << " next pivot " << sOne.sState.nextPivotNo << " rows "
                    << sOne.sState.nTransformRows;
            }
            // Once solved, the kept system is gone, so the loop stops and any remaining blocks are
            // not fed.
            bSolved = sOne.sState.nextPivotNo == un32K;
            if (bSolved)
            {
                ASSERT_EQ(sRef.un32Rank, un32K);
                ASSERT_EQ(sOne.vRead("dec_out.dat"), sF.vContent);
                ASSERT_EQ(sOne.sState.nTransformRows, 0);
            }
        }
        // The generated sets are of full rank (the reference says so): each round ends solved.
        EXPECT_EQ(bSolved, rfd_test::sEliminate(m_sTables, un32CodeType, un32K, avBlocks).un32Rank == un32K);
    }
}

} // namespace

namespace
{

// A run whose elimination changes no data row (source blocks filling empty columns, a check block
// that only waits) copies its records straight to the output, reading each input file once more
// instead of once per slice: file for file what a single pass writes, and what the sliced passes
// write once a row does change.
TEST_F(RfdDecoderTest, RunsThatChangeNoDataRowCopyTheRecordsAsThePassesWould)
{
    struct Case
    {
        const char* pacName;                    // the run sequence
        uint32_t un32CodeType;                  // 0, 1, 2
        uint32_t un32BlkLen;                    // L, above 8 so that the budget forces passes
        size_t tSize;                           // bytes of the fragment
        std::vector<std::vector<int>> avChunks; // per run: source indexes, or -1 - id for a check block
        std::vector<bool> abCopied;             // per run: the records are copied, not sliced
    };
    // GF(4) check blocks whose first symbol is 1 (it pivots as it is) and 2 (it is scaled).
    int iCheckOne = 0;
    int iCheckScaled = 0;
    for (uint32_t un32Id = 0; iCheckOne == 0 || iCheckScaled == 0; ++un32Id)
    {
        const int iBlock = -1 - static_cast<int>(un32Id);
        // Column 0 of a check row is the symbol at the id itself. A leading 1 can pivot without
        // touching the data, while a leading 2 must first be multiplied by its inverse, which
        // changes the data row.
        if (m_sTables.un8Symbol(un32Id) == 1 && iCheckOne == 0)
        {
            iCheckOne = iBlock;
        }
        if (m_sTables.un8Symbol(un32Id) == 2 && iCheckScaled == 0)
        {
            iCheckScaled = iBlock;
        }
    }
    const Case asCases[] = {
        {"sources in reverse order, short last block", 1, 16, 61, {{3, 2, 1, 0}}, {true}},
        {"sources around a gap, then the gap with a duplicate",
         2,
         12,
         70,
         {{0, 1, 2, 4, 5}, {3, 1}},
         {true, true}},
        {"a duplicate alone, then the rest", 1, 20, 80, {{2, 0}, {2}, {3, 1}}, {true, true, true}},
        {"a lone parity block waits as its record, then sources reduce it",
         0,
         12,
         44,
         {{-1}, {1, 2, 3}},
         {true, false}},
        {"a GF(4) check block that pivots as it is waits as its record",
         2,
         12,
         40,
         {{iCheckOne}, {3, 2, 1}},
         {true, false}},
        {"a GF(4) check block that must be scaled is sliced",
         2,
         12,
         40,
         {{iCheckScaled}, {3, 2, 1}},
         {false, false}},
        {"a check block among sources is sliced", 1, 12, 48, {{0, 1, 2}, {-1 - 5, 3}}, {true, false}},
    };
    for (const Case& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacName);
        const Fragment sF = sFragment(sCase.un32CodeType, sCase.un32BlkLen, sCase.tSize, 11);
        std::filesystem::remove_all(sPath("one"));
        std::filesystem::remove_all(sPath("many"));
        DecodeDir sOne(sPath("one"), sF);
        DecodeDir sMany(sPath("many"), sF);
        for (size_t tRun = 0; tRun < sCase.avChunks.size(); ++tRun)
        {
            SCOPED_TRACE("run " + std::to_string(tRun));
            std::vector<Block> avBlocks;
            for (const int iBlock : sCase.avChunks[tRun])
            {
                // This undoes the coding of the run lists: -6 gives -1 + 6 = 5, the check id.
                avBlocks.push_back(iBlock >= 0 ? sF.sSource(static_cast<uint32_t>(iBlock))
                                               : sF.sCheck(m_sTables, static_cast<uint32_t>(-1 - iBlock)));
            }
            ASSERT_EQ(sOne.eFeed(sCase.un32CodeType, avBlocks), RFD_STATUS_OK);
            // sOne keeps its own budget, while sMany gets one with 8-byte slices, so each of these
            // block lengths would need at least two passes if it were not copied.
            sMany.tBudget = tEightByteSlices(sCase.un32CodeType, sF.un32K(),
                                             sMany.sState.nTransformRows + avBlocks.size());
            sMany.vPut(avBlocks);
            // The number of input files is taken between vPut and eRun, while the counts still
            // describe this run's blocks.
            const uint32_t un32Inputs =
                (sMany.sState.nSrcBlksInBuf > 0 ? 1u : 0u) + (sMany.sState.nChkBlksInBuf > 0 ? 1u : 0u);
            gun32InputOpens = 0;
            {
                // The inner scope limits the counting to this one run; the writing by vPut and the
                // file comparisons below stay out of it.
                OS_SyscallSwap<&OS_SYSCALLS_STRUCT::fopen> sCount(psCountingOpen);
                ASSERT_EQ(sMany.eRun(sCase.un32CodeType), RFD_STATUS_OK);
            }
            // Each input is opened for its size check, for the coefficient work and for the copy;
            // sliced runs open it again in every pass.
            if (sCase.abCopied[tRun])
            {
                EXPECT_LE(gun32InputOpens.load(), 3 * un32Inputs);
            }
            else
            {
                // Blocks of 12 bytes in 8-byte slices take two passes, so one input is opened 1 +
                // 1 + 2 = 4 times, above the limit of 3 that a copy keeps to.
                EXPECT_GT(gun32InputOpens.load(), 3 * un32Inputs);
            }
            ASSERT_EQ(std::memcmp(&sOne.sState, &sMany.sState, sizeof sOne.sState), 0);
            // The input files are in the list as well: the copying run has to remove or keep them
            // just as the sliced one does.
            for (const char* pacName : {"equ_info.dat", "coef_mat.dat", "blk_mat.dat", "dec_out.dat",
                                        "src_blks.tmp", "chk_blks.tmp"})
            {
                EXPECT_EQ(sOne.bExists(pacName), sMany.bExists(pacName)) << pacName;
                EXPECT_EQ(sOne.vRead(pacName), sMany.vRead(pacName)) << pacName;
            }
        }
        EXPECT_EQ(sMany.sState.nextPivotNo, sF.un32K());
        EXPECT_EQ(sMany.vRead("dec_out.dat"), sF.vContent);
    }
}

// A copy that cannot read or write reports it like the passes do and leaves the run to be
// repeated: no dec_out.dat, the inputs and the state as they were.
TEST_F(RfdDecoderTest, ACopyThatFailsLeavesTheRunToBeRepeated)
{
    const Fragment sF = sFragment(1, 16, 64, 12); // K = 4
    const std::vector<Block> avBlocks = {sF.sSource(0), sF.sSource(1), sF.sSource(2), sF.sSource(3)};
    struct Case
    {
        const char* pacName;                         // the fault
        std::function<RFD_STATUS(DecodeDir&)> fnRun; // runs under it
        RFD_STATUS eExpected;                        // the status
    };
    const Case asCases[] = {
        // The coefficient work reads the four records, the copy then fails on its second.
        {"a read",
         [](DecodeDir& sDir)
         {
             // Reads 1 to 4 belong to the coefficient work and read 5 is the copy's first record,
             // so failing the sixth hits the copy when it has already started.
             OS_SyscallFault<&OS_SYSCALLS_STRUCT::fread> sFault(6, EIO, 0);
             return sDir.eRun(1);
         },
         RFD_STATUS_READ_FAILED},
        {"a write",
         [](DecodeDir& sDir)
         {
             OS_SyscallFault<&OS_SYSCALLS_STRUCT::fwrite> sFault(2, EIO, 0);
             return sDir.eRun(1);
         },
         RFD_STATUS_WRITE_SHORT},
        {"the output's open",
         [](DecodeDir& sDir)
         {
             // Only dec_out.dat is refused and other opens reach the real fopen, so the run gets
             // as far as creating its output. The lambda captures nothing, which lets it convert
             // to the plain function pointer the seam takes.
             OS_SyscallSwap<&OS_SYSCALLS_STRUCT::fopen> sRefuse(
                 [](const char* pacPath, const char* pacMode) -> FILE*
                 {
                     if (std::string_view(pacPath).ends_with("dec_out.dat"))
                     {
                         errno = EACCES;
                         return nullptr;
                     }
                     return ::fopen(pacPath, pacMode);
                 });
             return sDir.eRun(1);
         },
         RFD_STATUS_OPEN_FAILED},
    };
    for (const Case& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacName);
        std::filesystem::remove_all(sPath("p"));
        DecodeDir sDir(sPath("p"), sF);
        // Blocks of 16 bytes would need two passes under this budget, and four plain sources
        // change no data row, so the run takes the copying way that the faults are aimed at.
        sDir.tBudget = tEightByteSlices(1, sF.un32K(), avBlocks.size());
        sDir.vPut(avBlocks);
        const Bytes vInput = sDir.vRead("src_blks.tmp");
        const RFDR_DECODE_STATE_STRUCT sBefore = sDir.sState;
        EXPECT_EQ(sCase.fnRun(sDir), sCase.eExpected);
        EXPECT_EQ(std::memcmp(&sBefore, &sDir.sState, sizeof sBefore), 0) << "the state is left alone";
        EXPECT_FALSE(sDir.bExists("dec_out.dat"));
        EXPECT_EQ(sDir.vRead("src_blks.tmp"), vInput);
        // The fault ended with fnRun, so the same directory is run again without new blocks.
        // Success shows that the failed attempt left nothing behind that gets in the way.
        ASSERT_EQ(sDir.eRun(1), RFD_STATUS_OK);
        EXPECT_EQ(sDir.vRead("dec_out.dat"), sF.vContent);
    }
}

} // namespace
