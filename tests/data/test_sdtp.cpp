// Access-unit framing: frame sequences (single and multi-frame access units, lost and extra
// frames, damaged and short frames, interleaved streams) against the access units handed out and
// every counter; a pool that runs dry; reset and destroy with partial access units; the
// statistics texts. Every run ends with all blocks back in the pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "data/sdtp.h"
#include "osal/osal_buffer.h"
#include "osal/test_task_support.h"

namespace
{

using Bytes = std::vector<uint8_t>;
using Counters = std::array<uint32_t, SDTP_COUNTER_COUNT>;

// Counter positions, in record order.
enum
{
    // The positions must follow the same order as the list in CountersOf, because two Counters are
    // compared element by element. The CSV line in the statistics test shows the same order, from
    // frames to errors.
    FRAMES,
    AUS,
    NO_MORE_BUFFERS,
    BUF_OVERFLOW,
    OUT_OF_SYNC,
    SYNC_EMULATION,
    UNKNOWN_STREAM,
    UNEXPECTED_SOA,
    UNEXPECTED_PLPC,
    DROPPED_FRAMES,
    ERRORS
};

constexpr uint8_t TRAILER = 0xA5; // must never reach an access unit

// A frame: sync, header (start / end flags, the two unused bits, stream id, countdown), body,
// trailing byte.
Bytes Frame(bool bSoa, bool bEoa, uint16_t un16Stream, uint16_t un16Plpc, const std::string& rBody,
            uint8_t un8Unused = 0)
{
    // Packs 24 bits: start flag in bit 23, end flag in bit 22, the unused bits in 21 and 20,
    // stream id in 19 to 10, countdown in 9 to 0. The masks keep a wide argument from spilling
    // into its neighbour. Example: start and end set, stream 5, countdown 0 gives 0xC01400.
    const uint32_t un32Header = (bSoa ? 1u << 23 : 0) | (bEoa ? 1u << 22 : 0) | ((un8Unused & 3u) << 20) |
                                ((un16Stream & 0x3FFu) << 10) | (un16Plpc & 0x3FFu);
    // The header goes out with its highest byte first, each cast keeping the low 8 bits of the
    // shifted value, so 0xC01400 becomes C0 14 00.
    Bytes sFrame = {SDTP_SYNC_BYTE, static_cast<uint8_t>(un32Header >> 16),
                    static_cast<uint8_t>(un32Header >> 8), static_cast<uint8_t>(un32Header)};
    for (const char cByte : rBody)
    {
        sFrame.push_back(static_cast<uint8_t>(cByte));
    }
    // With an empty body the frame is 1 + 3 + 0 + 1 = 5 bytes, the shortest one the framing
    // accepts.
    sFrame.push_back(TRAILER);
    return sFrame;
}

// Builds a full counter record from the few that should have moved. The others stay 0, so
// comparing with the result also checks that no other counter changed.
Counters Count(std::initializer_list<std::pair<int, uint32_t>> sValues)
{
    Counters sCounters = {};
    for (const auto& rValue : sValues)
    {
        sCounters[rValue.first] = rValue.second;
    }
    return sCounters;
}

Counters CountersOf(const SDTP_CONNECTION_STRUCT* psC)
{
    // Keep this list in step with the enum above: a swapped pair would still compile and would
    // compare the wrong counters.
    return {psC->un32Frames,         psC->un32Aus,           psC->un32NoMoreBuffers, psC->un32BufOverflow,
            psC->un32OutOfSync,      psC->un32SyncEmulation, psC->un32UnknownStream, psC->un32UnexpectedSoa,
            psC->un32UnexpectedPlpc, psC->un32DroppedFrames, psC->un32Errors};
}

// Holds one pool and one connection. A test calls vMake first, since both handles start as null,
// and TearDown then checks that no block leaked.
class SdtpTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(kernel_test::bOsalStart()); }

    void TearDown() override
    {
        if (m_hConnection != nullptr)
        {
            // The connection goes before the block count is taken, because access units still
            // being joined hold blocks of the pool.
            SDTP_vDestroy(m_hConnection);
        }
        if (m_hPool != nullptr)
        {
            EXPECT_EQ(un32BlocksInUse(), 0u) << "every block is back in the pool";
            EXPECT_EQ(OSAL_eBlockPoolDelete(m_hPool), OSAL_SUCCESS);
        }
    }

    // Returns void because the ASSERT macros can be used only in functions that return nothing.
    void vMake(uint32_t un32BlockSize, uint32_t un32Blocks)
    {
        ASSERT_EQ(OSAL_eBlockPoolCreate(&m_hPool, "sdtp", un32BlockSize, un32Blocks, 0), OSAL_SUCCESS);
        m_hConnection = SDTP_hCreate(nullptr);
        ASSERT_NE(m_hConnection, nullptr);
    }

    uint32_t un32BlocksInUse()
    {
        OSAL_BLOCK_POOL_INFO_STRUCT sInfo = {};
        EXPECT_EQ(OSAL_eBlockPoolGetInfo(m_hPool, &sInfo), OSAL_SUCCESS);
        return sInfo.un32BlocksInUse;
    }

    // A frame buffer of the fixture's pool, or of hPool.
    OSAL_BUFFER_OBJECT hBuffer(const Bytes& rBytes, OSAL_BLOCK_POOL_OBJECT hPool = nullptr)
    {
        OSAL_BUFFER_OBJECT hBuffer =
            OSAL_hBufferAllocate(hPool != nullptr ? hPool : m_hPool, FALSE, FALSE, 0);
        EXPECT_NE(hBuffer, nullptr);
        // A frame larger than the free blocks of its pool would be written short, so the count is
        // checked here and not left to show up as a framing error.
        EXPECT_EQ(OSAL_tBufferWriteTail(hBuffer, rBytes.data(), rBytes.size(), FALSE), rBytes.size());
        return hBuffer;
    }

    // Feeds one frame; returns the access unit's bytes when one came out (and frees it).
    bool bFeed(const Bytes& rFrame, std::string* psAu, OSAL_BLOCK_POOL_OBJECT hPool = nullptr)
    {
        // The handle is passed by address so that SDTP_hProcessFrame can take the buffer and set
        // it to null; after that the test must not free it.
        OSAL_BUFFER_OBJECT hFrame = hBuffer(rFrame, hPool);
        OSAL_BUFFER_OBJECT hAu = SDTP_hProcessFrame(m_hConnection, &hFrame);
        EXPECT_EQ(hFrame, nullptr) << "the frame is always taken";
        if (hAu == nullptr)
        {
            return false;
        }
        // An access unit may be empty: the text is then "" and the result is still true, which
        // keeps it apart from a frame that completed nothing.
        std::string sText(OSAL_tBufferGetSize(hAu), '\0');
        EXPECT_EQ(OSAL_tBufferReadHead(hAu, sText.data(), sText.size(), 0), sText.size());
        EXPECT_EQ(OSAL_eBufferFree(hAu), OSAL_SUCCESS);
        *psAu = sText;
        return true;
    }

    // Collects the access units in the order they complete. A frame that completes none leaves no
    // entry, so the result is usually shorter than the input.
    std::vector<std::string> Run(const std::vector<Bytes>& rFrames)
    {
        std::vector<std::string> sAus;
        for (const Bytes& rFrame : rFrames)
        {
            std::string sAu;
            if (bFeed(rFrame, &sAu))
            {
                sAus.push_back(sAu);
            }
        }
        return sAus;
    }

    // Null means not made. The table test puts both handles back to null after each case, so that
    // vMake can run again and TearDown does not release them twice.
    OSAL_BLOCK_POOL_OBJECT m_hPool = nullptr;
    SDTP_CONNECTION_OBJECT m_hConnection = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Frame sequences
// ---------------------------------------------------------------------------------------------

TEST_F(SdtpTest, FrameSequencesGiveTheirAccessUnitsAndCounts)
{
    struct Case
    {
        const char* pacName;
        std::vector<Bytes> sFrames;
        std::vector<std::string> sAus;
        // FRAMES counts accepted frames, not fed ones. A continuation with the wrong countdown
        // adds to UNEXPECTED_PLPC instead and drops the running access unit: 2 then 0 counts one
        // frame and one mismatch. A start on a running stream counts in both UNEXPECTED_SOA and
        // FRAMES, since it begins a new access unit.
        Counters sCounters;
    };
    const std::string sLong(40, 'L'); // spans several 8-byte blocks
    // Each continuation must carry the previous countdown less one. After 3 comes 2, so 1 is
    // refused, and the 0 behind it then finds the stream idle: two mismatches, one accepted frame.
    // The sync byte is looked at before the length: the single byte 0x00 counts as out of sync,
    // while a lone 0x7E counts as an error for being too short.
    const Case acCases[] = {
        {"one-frame access unit", {Frame(true, true, 5, 0, "abc")}, {"abc"}, Count({{FRAMES, 1}, {AUS, 1}})},
        {"one-frame access unit ignores its countdown",
         {Frame(true, true, 5, 7, "abc")},
         {"abc"},
         Count({{FRAMES, 1}, {AUS, 1}})},
        {"empty body", {Frame(true, true, 1, 0, "")}, {""}, Count({{FRAMES, 1}, {AUS, 1}})},
        {"three frames counting down 2, 1, 0",
         {Frame(true, false, 9, 2, "first-"), Frame(false, false, 9, 1, sLong),
          Frame(false, true, 9, 0, "-last")},
         {"first-" + sLong + "-last"},
         Count({{FRAMES, 3}, {AUS, 1}})},
        {"lost middle frame before the end",
         {Frame(true, false, 9, 2, "a"), Frame(false, true, 9, 0, "c"), Frame(true, true, 9, 0, "next")},
         {"next"},
         Count({{FRAMES, 2}, {AUS, 1}, {UNEXPECTED_PLPC, 1}})},
        {"lost middle frame inside the countdown",
         {Frame(true, false, 3, 3, "a"), Frame(false, false, 3, 1, "c"), Frame(false, true, 3, 0, "d")},
         {},
         Count({{FRAMES, 1}, {UNEXPECTED_PLPC, 2}})},
        {"end frame missing: the next start counts and starts over",
         {Frame(true, false, 4, 1, "x"), Frame(true, true, 4, 0, "y")},
         {"y"},
         Count({{FRAMES, 2}, {AUS, 1}, {UNEXPECTED_SOA, 1}})},
        {"continuation on an idle stream",
         {Frame(false, true, 6, 0, "z"), Frame(false, false, 6, 1, "z")},
         {},
         Count({{UNEXPECTED_PLPC, 2}})},
        {"continuation after a completed access unit",
         {Frame(true, true, 6, 0, "ok"), Frame(false, true, 6, 0, "late")},
         {"ok"},
         Count({{FRAMES, 1}, {AUS, 1}, {UNEXPECTED_PLPC, 1}})},
        {"start with countdown 0 but no end flag cannot be continued",
         {Frame(true, false, 2, 0, "p"), Frame(false, true, 2, 0, "q")},
         {},
         Count({{FRAMES, 1}, {UNEXPECTED_PLPC, 1}})},
        {"out of sync",
         {Bytes{0x7F, 0xC0, 0x00, 0x00, 'a', TRAILER}, Bytes{0x00}},
         {},
         Count({{OUT_OF_SYNC, 2}})},
        {"too short for sync, header and trailer",
         {Bytes{}, Bytes{0x7E}, Bytes{0x7E, 0xC0}, Bytes{0x7E, 0xC0, 0x00}, Bytes{0x7E, 0xC0, 0x00, 0x00}},
         {},
         Count({{ERRORS, 5}})},
        {"interleaved streams",
         {Frame(true, false, 1, 1, "A1"), Frame(true, false, 2, 2, "B1"), Frame(false, true, 1, 0, "A2"),
          Frame(false, false, 2, 1, "B2"), Frame(true, true, 1, 0, "A"), Frame(false, true, 2, 0, "B3")},
         {"A1A2", "A", "B1B2B3"},
         Count({{FRAMES, 6}, {AUS, 3}})},
        {"widest stream id and countdown, unused bits set",
         {Frame(true, false, 0x3FF, 0x3FF, "hi", 3), Frame(false, false, 0x3FF, 0x3FE, "gh", 3),
          Frame(true, true, 0, 0, "zero", 3)},
         {"zero"},
         Count({{FRAMES, 3}, {AUS, 1}})},
    };
    for (const Case& rCase : acCases)
    {
        SCOPED_TRACE(rCase.pacName);
        // A new pool and connection for each case, so the counters start at 0 and no stream is
        // left running from the case before.
        vMake(8, 256);
        EXPECT_EQ(Run(rCase.sFrames), rCase.sAus);
        EXPECT_EQ(CountersOf(m_hConnection), rCase.sCounters);
        // Destroyed here and not in TearDown, so that cases which end in the middle of an access
        // unit, such as the widest countdown, have their blocks checked under their own trace.
        SDTP_vDestroy(m_hConnection);
        m_hConnection = nullptr;
        EXPECT_EQ(un32BlocksInUse(), 0u) << "partial access units are freed with the connection";
        EXPECT_EQ(OSAL_eBlockPoolDelete(m_hPool), OSAL_SUCCESS);
        m_hPool = nullptr;
    }
}

TEST_F(SdtpTest, LongCountdownJoinsEveryBodyInOrder)
{
    vMake(16, 1024);
    constexpr uint16_t un16Frames = 50;
    std::string sExpected;
    std::vector<Bytes> sFrames;
    for (uint16_t i = 0; i < un16Frames; ++i)
    {
        const std::string sBody = "<" + std::to_string(i) + ">";
        sExpected += sBody;
        // Counts down from 49 at i = 0 to 0 at i = 49. The start flag goes with the first frame
        // and the end flag with countdown 0.
        const uint16_t un16Left = static_cast<uint16_t>(un16Frames - 1 - i);
        sFrames.push_back(Frame(i == 0, un16Left == 0, 77, un16Left, sBody));
    }
    EXPECT_EQ(Run(sFrames), std::vector<std::string>{sExpected});
    EXPECT_EQ(CountersOf(m_hConnection), Count({{FRAMES, un16Frames}, {AUS, 1}}));
}

// Iteration callback: notes where the data of a block begins and asks for the next one, so the
// whole buffer is visited. The argument must point to a vector of the type cast to here.
uint8_t un8CollectStart(uint8_t* pun8Data, size_t, void* pvArg)
{
    static_cast<std::vector<const uint8_t*>*>(pvArg)->push_back(pun8Data);
    return OSAL_BUFFER_ITERATE_CONTINUE;
}

std::vector<const uint8_t*> BlockStarts(OSAL_BUFFER_OBJECT hBuffer)
{
    std::vector<const uint8_t*> asStarts;
    EXPECT_EQ(OSAL_eBufferBlocksIterate(hBuffer, un8CollectStart, &asStarts), OSAL_SUCCESS);
    return asStarts;
}

// Proves that bodies are joined without copying, by comparing block addresses. The addresses
// expected are worked out from the frames before any of them is processed.
TEST_F(SdtpTest, AccessUnitIsMadeOfTheFramesOwnBlocks)
{
    // Bodies that fill blocks, span several, share one with the header, and an empty one.
    constexpr uint32_t un32BlockBytes = 16;
    vMake(un32BlockBytes, 64);
    // The bodies give 1, 3, 0, 1 and 1 pieces, 6 blocks in all. The 40-byte body lies in bytes 4
    // to 43 of its frame and touches three blocks. The 12-byte body ends exactly at byte 16, so
    // the second block of that frame holds just the trailer.
    const std::vector<std::string> asBodies = {"first-", std::string(40, 'L'), "", "0123456789AB", "-last"};
    std::string sExpected;
    std::vector<const uint8_t*> asExpectedStarts; // where each piece of the body lies in its frame
    std::vector<OSAL_BUFFER_OBJECT> ahFrames;
    for (size_t tIndex = 0; tIndex < asBodies.size(); tIndex++)
    {
        const uint16_t un16Left = static_cast<uint16_t>(asBodies.size() - 1 - tIndex);
        const Bytes sFrame = Frame(tIndex == 0, un16Left == 0, 12, un16Left, asBodies[tIndex]);
        // All frames are filled before the first is processed. Were they made one by one, a
        // released block could be handed out again and the same address could turn up in two
        // frames.
        OSAL_BUFFER_OBJECT hFrame = hBuffer(sFrame);
        const std::vector<const uint8_t*> asStarts = BlockStarts(hFrame);
        // Block i holds frame bytes [i x 16, (i + 1) x 16); the body is bytes [4, 4 + n).
        const size_t tBodyStart = sizeof(SDTP_SYNC_BYTE) + SDTP_HEADER_BYTES;
        const size_t tBodyEnd = tBodyStart + asBodies[tIndex].size();
        for (size_t tBlock = 0; tBlock < asStarts.size(); tBlock++)
        {
            const size_t tFrom = tBlock * un32BlockBytes;
            // True when block and body share at least one byte. For the empty body this is max(0,
            // 4) < min(16, 4), so 4 < 4, and the block is left out.
            if (std::max(tFrom, tBodyStart) < std::min(tFrom + un32BlockBytes, tBodyEnd))
            {
                // The first block also holds the sync byte and header, so its piece begins 4 bytes
                // in. Later blocks begin with body bytes and need no offset.
                asExpectedStarts.push_back(asStarts[tBlock] + (tFrom < tBodyStart ? tBodyStart - tFrom : 0));
            }
        }
        sExpected += asBodies[tIndex];
        ahFrames.push_back(hFrame);
    }
    OSAL_BUFFER_OBJECT hAu = nullptr;
    // The loop variable is a copy of the handle, so setting it to null leaves the entry in
    // ahFrames as it was; those entries must not be used afterwards.
    for (OSAL_BUFFER_OBJECT hFrame : ahFrames)
    {
        ASSERT_EQ(hAu, nullptr) << "only the last frame completes the access unit";
        hAu = SDTP_hProcessFrame(m_hConnection, &hFrame);
        EXPECT_EQ(hFrame, nullptr);
    }
    ASSERT_NE(hAu, nullptr);
    EXPECT_EQ(BlockStarts(hAu), asExpectedStarts) << "the frames' blocks, in order, and no others";
    // Blocks that held nothing but header or trailer bytes must be back in the pool by now, or the
    // count would be above 6.
    EXPECT_EQ(un32BlocksInUse(), asExpectedStarts.size()) << "no block was taken for a copy";
    std::string sText(OSAL_tBufferGetSize(hAu), '\0');
    EXPECT_EQ(OSAL_tBufferPeek(hAu, sText.data(), sText.size(), 0), sExpected.size());
    EXPECT_EQ(sText, sExpected);
    EXPECT_EQ(CountersOf(m_hConnection), Count({{FRAMES, static_cast<uint32_t>(asBodies.size())}, {AUS, 1}}));
    EXPECT_EQ(OSAL_eBufferFree(hAu), OSAL_SUCCESS);
}

// ---------------------------------------------------------------------------------------------
// Failures of the pool and of the caller
// ---------------------------------------------------------------------------------------------

TEST_F(SdtpTest, BodyThatFindsNoFreeBlockDropsTheAccessUnit)
{
    // Two 8-byte blocks, both taken by the first frame. A body of the same pool joins by its
    // blocks and needs none; a body of another pool is copied, and only the 4 bytes of room left
    // in the access unit's last block can take it.
    vMake(8, 2);
    OSAL_BLOCK_POOL_OBJECT hOtherPool = nullptr;
    ASSERT_EQ(OSAL_eBlockPoolCreate(&hOtherPool, "sdtp-other", 8, 4, 0), OSAL_SUCCESS);
    std::string sAu;
    // The frame is 1 + 3 + 8 + 1 = 13 bytes and fills both 8-byte blocks. They stay with the
    // partial access unit, so the pool has none free.
    EXPECT_FALSE(bFeed(Frame(true, false, 1, 1, "12345678"), &sAu));
    // The 8 bytes to copy exceed the 4 bytes of room, and no further block can be had.
    EXPECT_FALSE(bFeed(Frame(false, true, 1, 0, "abcdefgh"), &sAu, hOtherPool));
    // The second frame passed the countdown check, so it is in FRAMES although its body was lost.
    // The failure counts as an overflow and not in NO_MORE_BUFFERS.
    EXPECT_EQ(CountersOf(m_hConnection), Count({{FRAMES, 2}, {BUF_OVERFLOW, 1}}));
    EXPECT_EQ(un32BlocksInUse(), 0u) << "both the partial access unit and the frame are freed";
    OSAL_BLOCK_POOL_INFO_STRUCT sOther = {};
    EXPECT_EQ(OSAL_eBlockPoolGetInfo(hOtherPool, &sOther), OSAL_SUCCESS);
    EXPECT_EQ(sOther.un32BlocksInUse, 0u);
    // TearDown knows just the fixture's own pool, so this one is deleted here, once its blocks are
    // back.
    EXPECT_EQ(OSAL_eBlockPoolDelete(hOtherPool), OSAL_SUCCESS);
    // The stream starts over cleanly.
    EXPECT_TRUE(bFeed(Frame(true, true, 1, 0, "ok"), &sAu));
    EXPECT_EQ(sAu, "ok");
}

TEST_F(SdtpTest, InvalidConnectionLeavesTheFrameAndNoFrameCountsAnError)
{
    vMake(8, 16);
    OSAL_BUFFER_OBJECT hFrame = hBuffer(Frame(true, true, 1, 0, "x"));
    EXPECT_EQ(SDTP_hProcessFrame(nullptr, &hFrame), nullptr);
    EXPECT_NE(hFrame, nullptr) << "the frame is still the caller's";
    // Stands for a handle that is not null but does not belong to a live connection either.
    int iNotAConnection = 0;
    EXPECT_EQ(SDTP_hProcessFrame(reinterpret_cast<SDTP_CONNECTION_OBJECT>(&iNotAConnection), &hFrame),
              nullptr);
    EXPECT_NE(hFrame, nullptr);
    EXPECT_EQ(SDTP_hProcessFrame(m_hConnection, nullptr), nullptr);
    // Nobody took the frame, so the test frees it; otherwise TearDown would find its block in use.
    EXPECT_EQ(OSAL_eBufferFree(hFrame), OSAL_SUCCESS);

    OSAL_BUFFER_OBJECT hNone = nullptr;
    EXPECT_EQ(SDTP_hProcessFrame(m_hConnection, &hNone), nullptr);
    // The total covers both calls on the valid connection, the one with a null pointer and the one
    // with a null handle, and together they add a single error. The frame refused by the invalid
    // connections leaves no trace here.
    EXPECT_EQ(CountersOf(m_hConnection), Count({{ERRORS, 1}}));
}

// ---------------------------------------------------------------------------------------------
// Reset, destroy, statistics
// ---------------------------------------------------------------------------------------------

TEST_F(SdtpTest, ResetDropsPartialAccessUnitsAndKeepsCounters)
{
    vMake(8, 64);
    std::string sAu;
    // Two streams are left waiting for their last frame, so the reset has to clear more than one.
    EXPECT_FALSE(bFeed(Frame(true, false, 1, 1, "one"), &sAu));
    EXPECT_FALSE(bFeed(Frame(true, false, 2, 1, "two"), &sAu));
    EXPECT_GT(un32BlocksInUse(), 0u);
    SDTP_vReset(m_hConnection);
    EXPECT_EQ(un32BlocksInUse(), 0u);
    EXPECT_FALSE(bFeed(Frame(false, true, 1, 0, "end"), &sAu)) << "the running access unit is gone";
    // Countdown 0 would have completed stream 1 before the reset. Now it meets an idle stream and
    // counts as a mismatch, while the two frames counted earlier are kept.
    EXPECT_EQ(CountersOf(m_hConnection), Count({{FRAMES, 2}, {UNEXPECTED_PLPC, 1}}));
    SDTP_vReset(nullptr); // ignored
}

// Global because the print callback has the form of printf and no argument through which a test
// could hand in its own string.
std::string gsPrinted;
int iCapture(const char* pacFormat, ...)
{
    char acText[512];
    va_list tArgs;
    va_start(tArgs, pacFormat);
    const int iLength = vsnprintf(acText, sizeof(acText), pacFormat, tArgs);
    va_end(tArgs);
    // Text beyond 511 characters would be cut here, although the returned length is that of the
    // full text.
    gsPrinted += acText;
    // Marks the end of each call, so the expected text also fixes that the table and the CSV line
    // come from two separate calls.
    gsPrinted += "|";
    return iLength;
}

TEST_F(SdtpTest, StatisticsArePrintedAsTableAndCsv)
{
    // The six frames give, in order: an access unit, out of sync, too short, a continuation on an
    // idle stream, a start left open, and a start that replaces it and completes. That makes 3
    // frames, 2 access units and one each of the four faults.
    vMake(8, 64);
    (void)Run({Frame(true, true, 1, 0, "a"), Bytes{0x7F, 0, 0, 0, 0}, Bytes{0x7E},
               Frame(false, true, 1, 0, "b"), Frame(true, false, 1, 1, "c"), Frame(true, true, 1, 0, "d")});
    gsPrinted.clear();
    SDTP_vPrintStatistics(m_hConnection, iCapture);
    EXPECT_EQ(gsPrinted, "\n\tSDTP Connection Statistics:\n\t  Frames: 3  AUs: 2\n\t  NoMoreBuffers: 0  "
                         "BufOverflow: 0\n\t  OutOfSync: 1  SyncEmulation: 0\n\t  UnknownStream: 0  "
                         "UnexpectedSOA: 1\n\t  UnexpectedPLPC: 1  DroppedFrames: 0\n\t  Errors:1\n|"
                         "\n\t  CSV: 3,2,0,0,1,0,0,1,1,0,1\n|");
    gsPrinted.clear();
    SDTP_vPrintStatistics(m_hConnection, nullptr);
    SDTP_vPrintStatistics(nullptr, iCapture);
    // Without a print function or without a connection nothing may be printed.
    EXPECT_EQ(gsPrinted, "");
}

TEST_F(SdtpTest, ConnectionIsAChildOfItsOwner)
{
    vMake(8, 16);
    KRA_OBJECT hOwner = KRAO_hCreate("owner", 16, nullptr, 0);
    ASSERT_NE(hOwner, nullptr);
    // A second connection next to the fixture's; it draws on the same pool through the frame it is
    // fed.
    SDTP_CONNECTION_OBJECT hChild = SDTP_hCreate(hOwner);
    ASSERT_NE(hChild, nullptr);
    EXPECT_EQ(KRAO_hParent(hChild), hOwner);
    std::string sAu;
    OSAL_BUFFER_OBJECT hFrame = hBuffer(Frame(true, false, 1, 1, "partial"));
    EXPECT_EQ(SDTP_hProcessFrame(hChild, &hFrame), nullptr);
    EXPECT_EQ(KRAO_un32ChildCount(hChild), 1u) << "one node for the stream";
    // Destroyed with an open access unit. TearDown's block count then shows whether the partial
    // body was released too.
    SDTP_vDestroy(hChild);
    EXPECT_EQ(KRAO_un32ChildCount(hOwner), 0u);
    KRAO_vDestroy(hOwner);
}

} // namespace
