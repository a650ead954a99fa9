// Block pools and buffers: the bit examples, byte and bit operations at both ends, direct block
// access, iteration, append, pool exhaustion and the waiting flags, and a randomised comparison
// with a plain bit-vector model across block boundaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "osal/os/posix/port/os_syscalls.h"
#include "osal/osal_buffer.h"
#include "osal/osal_file.h"
#include "test_task_support.h"

namespace
{

using Bytes = std::vector<uint8_t>;

// A pool and one buffer from it; at the end every block must be back in the pool.
class BufferTest : public ::testing::Test
{
  protected:
    // Creates the pool and then the fixture's buffer in it. The ASSERT macros leave only this
    // helper: a failure during SetUp makes gtest skip the test body, but after a call through
    // vReplacePool the body would carry on with whatever handles are set.
    void vMakePool(uint32_t un32BlockSize, uint32_t un32BlockCount, uint32_t un32Options = 0)
    {
        ASSERT_EQ(OSAL_eBlockPoolCreate(&m_hPool, "test", un32BlockSize, un32BlockCount, un32Options),
                  OSAL_SUCCESS);
        // Both flags are FALSE, so this buffer has no read semaphore and does not wait for blocks:
        // reads of an empty stream and writes into a full pool answer at once. Tests that need
        // waiting allocate a second buffer with the flag they want. The last argument is reserved
        // and must be 0.
        m_hBuffer = OSAL_hBufferAllocate(m_hPool, FALSE, FALSE, 0);
        ASSERT_NE(m_hBuffer, nullptr);
    }

    // Blocks of 8 bytes keep the block boundary close: a write of 9 bytes or more already needs a
    // second block. Expected counts in the tests, such as 30 bytes giving blocks of 8, 8, 8 and 6,
    // rest on this size.
    void SetUp() override { vMakePool(8, 64); }

    // The order matters: the buffer is freed first so that its blocks are back before the pool is
    // counted, and the pool is deleted last. A handle that is still null after a failed set-up is
    // skipped. Buffers a test allocated itself must be freed by then, or their blocks show up as
    // leaked.
    void TearDown() override
    {
        if (m_hBuffer != nullptr)
        {
            EXPECT_EQ(OSAL_eBufferFree(m_hBuffer), OSAL_SUCCESS);
        }
        if (m_hPool != nullptr)
        {
            EXPECT_EQ(un32InUse(), 0u) << "blocks leaked";
            EXPECT_EQ(OSAL_eBlockPoolDelete(m_hPool), OSAL_SUCCESS);
        }
    }

    // Uses EXPECT because a gtest ASSERT can only stand in a function that returns void. If the
    // query fails, the zeroed structure makes the answer 0, with the failure already recorded.
    uint32_t un32InUse()
    {
        OSAL_BLOCK_POOL_INFO_STRUCT sInfo{};
        EXPECT_EQ(OSAL_eBlockPoolGetInfo(m_hPool, &sInfo), OSAL_SUCCESS);
        return sInfo.un32BlocksInUse;
    }

    // Swaps the default pool for one of another shape in the middle of a test. Call it before
    // taking other handles from m_hPool, because the old pool is checked for leaks and deleted
    // here.
    void vReplacePool(uint32_t un32BlockSize, uint32_t un32BlockCount, uint32_t un32Options = 0)
    {
        TearDown();
        // TearDown leaves both handles set. Without clearing them, a failing vMakePool would let
        // the final TearDown free the old buffer and delete the old pool a second time.
        m_hPool = nullptr;
        m_hBuffer = nullptr;
        vMakePool(un32BlockSize, un32BlockCount, un32Options);
    }

    // Appends at the tail without waiting and returns how many bytes went in, which is fewer than
    // asked when the pool runs out. Callers compare the count for that reason.
    size_t tWrite(const Bytes& rBytes)
    {
        return OSAL_tBufferWriteTail(m_hBuffer, rBytes.data(), rBytes.size(), FALSE);
    }

    // Shows the stream without consuming it, whole bytes only. Pending bits at the end are left
    // out: a stream of 15 bits gives one byte here, so tests with partial bytes also check the
    // size in bits.
    Bytes sContent()
    {
        Bytes sBytes(OSAL_tBufferGetSize(m_hBuffer));
        EXPECT_EQ(OSAL_tBufferPeek(m_hBuffer, sBytes.data(), sBytes.size(), 0), sBytes.size());
        return sBytes;
    }

    // Null means there is nothing to release; TearDown relies on that for both handles.
    OSAL_BLOCK_POOL_OBJECT m_hPool = nullptr;
    OSAL_BUFFER_OBJECT m_hBuffer = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Bits
// ---------------------------------------------------------------------------------------------

TEST_F(BufferTest, BitWritesCompleteBytes)
{
    // Bits are taken from the most significant end of the source byte. The 3 bits 101 followed by
    // the 5 bits 00001 make 1010 0001, which is the 0xA1 expected at the end.
    const uint8_t un8First = 0xA0;  // 101
    const uint8_t un8Second = 0x08; // 00001
    EXPECT_EQ(OSAL_tBufferWriteTailBits(m_hBuffer, &un8First, 0, 3, FALSE), 3u);
    // Three bits are no whole byte yet, so the byte size stays 0 while the bit size already says
    // 3. The next 5 bits complete the byte and both sizes agree.
    EXPECT_EQ(OSAL_tBufferGetSize(m_hBuffer), 0u);
    EXPECT_EQ(OSAL_tBufferGetSizeInBits(m_hBuffer), 3u);
    EXPECT_EQ(OSAL_tBufferWriteTailBits(m_hBuffer, &un8Second, 0, 5, FALSE), 5u);
    EXPECT_EQ(OSAL_tBufferGetSize(m_hBuffer), 1u);
    EXPECT_EQ(OSAL_tBufferGetSizeInBits(m_hBuffer), 8u);
    EXPECT_EQ(sContent(), Bytes{0xA1});
}

TEST_F(BufferTest, IntegerReadersTakeBigEndianFields)
{
    // The sections of this test share one stream, so each must leave it as the next expects.
    // Adding or removing a read here shifts the offsets checked further down.
    ASSERT_EQ(tWrite({0xAB, 0xCD}), 2u);
    uint16_t un16Value = 0;
    // Twelve bits of AB CD are the digits A, B and C. The digit D stays behind as 4 bits, which is
    // why the byte size is 0 but the bit size is not.
    ASSERT_TRUE(OSAL_bBufferReadBitsToUN16(m_hBuffer, &un16Value, 12));
    EXPECT_EQ(un16Value, 0xABC);
    EXPECT_EQ(OSAL_tBufferGetSize(m_hBuffer), 0u);
    EXPECT_EQ(OSAL_tBufferGetSizeInBits(m_hBuffer), 4u);
    ASSERT_TRUE(OSAL_bBufferReadBitsToUN16(m_hBuffer, &un16Value, 4));
    EXPECT_EQ(un16Value, 0xD);

    ASSERT_EQ(tWrite({0xAB, 0xCD}), 2u);
    int16_t n16Value = 0;
    ASSERT_TRUE(OSAL_bBufferReadBitsToN16(m_hBuffer, &n16Value, 12));
    // The 12-bit field 0xABC has its top bit set, so the signed reader extends it with ones to
    // 0xFABC. The cast compares the bit pattern instead of a negative number.
    EXPECT_EQ(static_cast<uint16_t>(n16Value), 0xFABC);
    // Drops the left-over digit D, so that the next write starts an empty stream and the bit
    // offsets below count from its first byte.
    EXPECT_TRUE(OSAL_tBufferSeekHeadBits(m_hBuffer, 4) == 4u);

    // Widths out of range answer FALSE and consume nothing.
    ASSERT_EQ(tWrite({1, 2, 3, 4, 5, 6, 7, 8, 9}), 9u);
    // The destination holds a valid value before each refused call; what the call leaves in it is
    // not checked, only the answer and the untouched size of 72 bits.
    uint32_t un32Value = 77;
    EXPECT_FALSE(OSAL_bBufferReadBitsToUN32(m_hBuffer, &un32Value, 0));
    EXPECT_FALSE(OSAL_bBufferReadBitsToUN32(m_hBuffer, &un32Value, 33));
    EXPECT_FALSE(OSAL_bBufferReadBitsToUN16(m_hBuffer, &un16Value, 17));
    uint64_t un64Value = 0;
    EXPECT_FALSE(OSAL_bBufferReadBitsToUN64(m_hBuffer, &un64Value, 65));
    EXPECT_FALSE(OSAL_bBufferReadBitsToUN32(m_hBuffer, nullptr, 8));
    EXPECT_EQ(OSAL_tBufferGetSizeInBits(m_hBuffer), 72u);

    // Full widths, across a block boundary (blocks of 8 bytes).
    ASSERT_TRUE(OSAL_bBufferPeekBitsToUN64(m_hBuffer, &un64Value, 64, 8));
    EXPECT_EQ(un64Value, 0x0203040506070809u);
    int64_t n64Value = 0;
    ASSERT_TRUE(OSAL_bBufferPeekBitsToN64(m_hBuffer, &n64Value, 64, 0));
    EXPECT_EQ(n64Value, 0x0102030405060708);
    int32_t n32Value = 0;
    // Offsets count bits from the head. Bits 56 to 63 are the byte 0x08, so 4 bits from 60 are
    // 1000, which is -8 as a signed 4-bit number.
    ASSERT_TRUE(OSAL_bBufferPeekBitsToN32(m_hBuffer, &n32Value, 4, 60)); // 0x8 as a 4-bit field
    EXPECT_EQ(n32Value, -8);
    ASSERT_TRUE(OSAL_bBufferPeekBitsToN32(m_hBuffer, &n32Value, 1, 60)); // one bit is never extended
    EXPECT_EQ(n32Value, 1);
    // Starting at bit 4 skips the first digit of 01 02 03, so the 20 bits are the digits 1, 0, 2,
    // 0, 3.
    ASSERT_TRUE(OSAL_bBufferPeekBitsToUN32(m_hBuffer, &un32Value, 20, 4));
    EXPECT_EQ(un32Value, 0x10203u);
    ASSERT_TRUE(OSAL_bBufferPeekBitsToN16(m_hBuffer, &n16Value, 16, 56));
    EXPECT_EQ(n16Value, 0x0809);
    EXPECT_EQ(OSAL_tBufferGetSizeInBits(m_hBuffer), 72u); // peeks consumed nothing

    // Fewer bits than asked: FALSE, what was there is consumed, the missing bits are zero.
    ASSERT_EQ(OSAL_tBufferSeekHead(m_hBuffer, 8), 8u);
    // After the seek only the byte 0x09 is left. Twelve bits were asked for, so the 8 present ones
    // take the upper places and four zeros follow: 0x090, not 0x009.
    ASSERT_FALSE(OSAL_bBufferPeekBitsToUN32(m_hBuffer, &un32Value, 12, 0));
    EXPECT_EQ(un32Value, 0x090u);
    // The read gives the same FALSE and the same value as the peek, but it also empties the
    // stream. A caller that gets FALSE from a read can't simply try again for the same bits.
    ASSERT_FALSE(OSAL_bBufferReadBitsToUN32(m_hBuffer, &un32Value, 12));
    EXPECT_EQ(un32Value, 0x090u);
    EXPECT_EQ(OSAL_tBufferGetSizeInBits(m_hBuffer), 0u);
}

TEST_F(BufferTest, BitReadsAndPeeksKeepTheOtherDestinationBits)
{
    // The source is eight ones followed by eight zeros, and the destination starts with bytes of
    // the opposite value where it matters, so a bit written outside the asked range would show.
    ASSERT_EQ(tWrite({0xFF, 0x00}), 2u);
    uint8_t aun8Destination[3] = {0x00, 0xFF, 0xFF};
    EXPECT_EQ(OSAL_tBufferPeekBits(m_hBuffer, aun8Destination, 6, 4, 4), 4u); // bits 1111 at bits 6-9
    // The four ones land in the last two bits of byte 0 and the first two of byte 1. Byte 0 turns
    // from 0x00 into 0000 0011, and byte 1 was all ones already.
    EXPECT_EQ(aun8Destination[0], 0x03);
    EXPECT_EQ(aun8Destination[1], 0xFF);
    EXPECT_EQ(OSAL_tBufferPeekBits(m_hBuffer, aun8Destination, 8, 3, 8), 3u); // 000 at bits 8-10
    // Three zeros replace the top three bits of 0xFF, leaving 0001 1111. The lower five must keep
    // their ones.
    EXPECT_EQ(aun8Destination[1], 0x1F);
    EXPECT_EQ(OSAL_tBufferPeekBits(m_hBuffer, aun8Destination, 0, 8, 16), 0u); // past the end
    EXPECT_EQ(OSAL_tBufferPeekBits(m_hBuffer, nullptr, 0, 8, 0), 0u);
    // Asks for 20 bits where 16 exist, written from destination bit 1 on. Seven ones follow the
    // kept bit 0 in byte 0, the eighth one opens byte 1, seven zeros fill it up, and the last zero
    // clears the top bit of byte 2.
    EXPECT_EQ(OSAL_tBufferReadHeadBits(m_hBuffer, aun8Destination, 1, 20), 16u);
    EXPECT_EQ(aun8Destination[0], 0x7F);
    EXPECT_EQ(aun8Destination[1], 0x80);
    EXPECT_EQ(aun8Destination[2], 0x7F); // the 17th bit written, the rest kept
}

// ---------------------------------------------------------------------------------------------
// Bytes at both ends
// ---------------------------------------------------------------------------------------------

TEST_F(BufferTest, HeadAndTailByteOperations)
{
    EXPECT_EQ(OSAL_tBufferReadHead(m_hBuffer, nullptr, 4, 1000), 0u); // empty, no read semaphore: at once
    ASSERT_EQ(tWrite({4, 5}), 2u);
    const uint8_t aun8Front[] = {1, 2, 3};
    // The block of bytes goes in front as a whole and keeps its own order: 1, 2, 3 stand before 4,
    // 5 and are not reversed.
    EXPECT_EQ(OSAL_tBufferWriteHead(m_hBuffer, aun8Front, 3, FALSE), 3u);
    EXPECT_EQ(sContent(), (Bytes{1, 2, 3, 4, 5}));

    // A longer prepend crosses into new head blocks.
    Bytes sLong(20);
    for (size_t tIndex = 0; tIndex < sLong.size(); tIndex++)
    {
        sLong[tIndex] = static_cast<uint8_t>(100 + tIndex);
    }
    // Twenty bytes are more than two blocks of 8 can hold, so the stream has to grow at the front
    // by several blocks while the old head keeps its place behind them.
    EXPECT_EQ(OSAL_tBufferWriteHead(m_hBuffer, sLong.data(), sLong.size(), FALSE), sLong.size());
    Bytes sExpected = sLong;
    sExpected.insert(sExpected.end(), {1, 2, 3, 4, 5});
    EXPECT_EQ(sContent(), sExpected);

    uint8_t aun8Tail[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // A tail read delivers the last bytes in stream order. Exactly three were asked for, so the
    // fourth byte of the destination keeps its 0xEE.
    EXPECT_EQ(OSAL_tBufferReadTail(m_hBuffer, aun8Tail, 3, 0), 3u);
    EXPECT_EQ(Bytes(aun8Tail, aun8Tail + 4), (Bytes{3, 4, 5, 0xEE}));
    // Drops the remaining 1 and 2, leaving 100 to 119. The head read then takes 100 to 102 and the
    // seek of 10 takes 103 to 112, which leaves the seven bytes from 113 on.
    EXPECT_EQ(OSAL_tBufferSeekTail(m_hBuffer, 2), 2u);
    uint8_t aun8Head[3] = {};
    EXPECT_EQ(OSAL_tBufferReadHead(m_hBuffer, aun8Head, 3, 0), 3u);
    EXPECT_EQ(Bytes(aun8Head, aun8Head + 3), (Bytes{100, 101, 102}));
    EXPECT_EQ(OSAL_tBufferSeekHead(m_hBuffer, 10), 10u);
    EXPECT_EQ(sContent(), (Bytes{113, 114, 115, 116, 117, 118, 119}));

    // Reading more than there is from the tail fills the end of the destination.
    uint8_t aun8All[8] = {};
    // Seven bytes are there for a room of eight. They are placed at the end of the destination, so
    // index 0 keeps its initial zero; a caller must look for the data at the end, not at the
    // start.
    EXPECT_EQ(OSAL_tBufferReadTail(m_hBuffer, aun8All, 8, 0), 7u);
    EXPECT_EQ(Bytes(aun8All, aun8All + 8), (Bytes{0, 113, 114, 115, 116, 117, 118, 119}));
    EXPECT_EQ(OSAL_tBufferGetSizeInBits(m_hBuffer), 0u);
    EXPECT_EQ(un32InUse(), 0u); // emptied blocks went back
}

TEST_F(BufferTest, ByteOperationsOnAStreamThatStartsInsideAByte)
{
    const uint8_t un8Bits = 0xE0; // 111
    // Sets up a stream that neither starts nor ends on a byte boundary, so every byte operation
    // below has to shift bits.
    ASSERT_EQ(tWrite({0x12, 0x34}), 2u);
    ASSERT_EQ(OSAL_tBufferSeekHeadBits(m_hBuffer, 4), 4u); // stream: 0x2 0x34 (12 bits)
    ASSERT_EQ(OSAL_tBufferWriteTailBits(m_hBuffer, &un8Bits, 0, 3, FALSE), 3u);
    // 0010 0011 0100 111: one whole byte 0x23 and 7 pending bits
    EXPECT_EQ(sContent(), (Bytes{0x23}));
    EXPECT_EQ(OSAL_tBufferGetSizeInBits(m_hBuffer), 15u);
    const uint8_t aun8Front[] = {0xAB, 0xCD};
    EXPECT_EQ(OSAL_tBufferWriteHead(m_hBuffer, aun8Front, 2, FALSE), 2u);
    // The two new bytes go in front of the half byte 0x2, and the size grows from 15 to 31 bits.
    // Whole bytes are counted from the head, so the third byte joins the 2 with the 3 that follows
    // it.
    EXPECT_EQ(sContent(), (Bytes{0xAB, 0xCD, 0x23}));
    EXPECT_EQ(OSAL_tBufferGetSizeInBits(m_hBuffer), 31u);
    uint8_t aun8Out[2] = {};
    // Of 31 bits the last 16 start at bit 15, which is the last bit of 0xCD, a one. With the 15
    // bits behind it that reads 1001 0001 1010 0111, the 0x91 and 0xA7 expected below.
    EXPECT_EQ(OSAL_tBufferReadTail(m_hBuffer, aun8Out, 2, 0), 2u); // the last 16 bits: 1 + 0010 0011 0100 111
    EXPECT_EQ(aun8Out[0], 0x91);
    EXPECT_EQ(aun8Out[1], 0xA7);
    EXPECT_EQ(OSAL_tBufferGetSizeInBits(m_hBuffer), 15u);
    uint16_t un16Rest = 0;
    ASSERT_TRUE(OSAL_bBufferReadBitsToUN16(m_hBuffer, &un16Rest, 15));
    // The tail read took the last bit of 0xCD with it, so the remaining 15 bits are 0xABCD without
    // its lowest bit.
    EXPECT_EQ(un16Rest, 0xABCD >> 1);
}

TEST_F(BufferTest, ReadStringStopsAfterTheTerminatorOrAtTheMaximum)
{
    ASSERT_EQ(tWrite({'a', 'b', 'c', 'd', 'e', 'f', 'g', 0, 'x', 'y'}), 10u);
    char acText[16];
    // The filler makes visible which characters a read has written, above all whether it adds a
    // terminator of its own.
    std::memset(acText, '#', sizeof(acText));
    // Stops at the maximum of three characters and writes no terminator: the fourth place still
    // holds the filler. A caller that reads up to the maximum must end the text itself.
    EXPECT_EQ(OSAL_tBufferReadString(m_hBuffer, acText, 3), 3u);
    EXPECT_EQ(std::string(acText, 4), "abc#");
    // The count of 5 covers the four letters and the terminator, which is consumed and stored as
    // well.
    EXPECT_EQ(OSAL_tBufferReadString(m_hBuffer, acText, sizeof(acText)), 5u); // across the block end
    EXPECT_STREQ(acText, "defg");
    // The stream ends before a terminator is found, so the two letters are handed over and the
    // call returns what it got. Comparing the text as a C string would be misleading here, as no
    // terminator was written.
    EXPECT_EQ(OSAL_tBufferReadString(m_hBuffer, acText, sizeof(acText)), 2u); // no terminator left
    EXPECT_EQ(OSAL_tBufferReadString(m_hBuffer, nullptr, 4), 0u);
}

// ---------------------------------------------------------------------------------------------
// Pools
// ---------------------------------------------------------------------------------------------

TEST(BlockPool, CreateRefusesBadArgumentsAndReportsItsFigures)
{
    // Starts as a non-null value on purpose: a refused create must set the handle to null, and
    // that could not be seen if it were null already.
    OSAL_BLOCK_POOL_OBJECT hPool = reinterpret_cast<OSAL_BLOCK_POOL_OBJECT>(0x1);
    EXPECT_EQ(OSAL_eBlockPoolCreate(nullptr, "p", 16, 4, 0), OSAL_ERROR_INVALID_POINTER);
    EXPECT_EQ(OSAL_eBlockPoolCreate(&hPool, "p", 16, 4, 2), OSAL_ERROR_UNSUPPORTED_OPTION);
    EXPECT_EQ(hPool, nullptr);
    EXPECT_EQ(OSAL_eBlockPoolCreate(&hPool, nullptr, 16, 4, 0), OSAL_ERROR_INVALID_POINTER);
    // Size and count must both lie in 1 to 65535; they are reported in 16-bit fields, where 65536
    // would not fit. Each pair breaks the rule in one place only, at the lower or the upper end.
    // The first entry names the type so that the others can be plain braces.
    for (auto [un32Size, un32Count] : {std::pair{0u, 4u}, {16u, 0u}, {65536u, 4u}, {16u, 65536u}})
    {
        EXPECT_EQ(OSAL_eBlockPoolCreate(&hPool, "p", un32Size, un32Count, 0), OSAL_ERROR_INVALID_INPUT);
        EXPECT_EQ(hPool, nullptr);
    }
    EXPECT_EQ(OSAL_eBlockPoolDelete(nullptr), OSAL_ERROR_INVALID_HANDLE);
    EXPECT_EQ(OSAL_hBlockPoolGetHandleByName("p"), nullptr);
    EXPECT_EQ(OSAL_eBlockPoolList(), OSAL_ERROR_UNSUPPORTED_API);

    // Both accepted option values run the same checks. The value 2 was refused above, so bit 0 is
    // the only one this test sees accepted.
    for (uint32_t un32Options : {0u, 1u})
    {
        ASSERT_EQ(OSAL_eBlockPoolCreate(&hPool, "p", 100, 3, un32Options), OSAL_SUCCESS);
        OSAL_BLOCK_POOL_INFO_STRUCT sInfo{};
        EXPECT_EQ(OSAL_eBlockPoolGetInfo(hPool, nullptr), OSAL_ERROR_INVALID_POINTER);
        EXPECT_EQ(OSAL_eBlockPoolGetInfo(nullptr, &sInfo), OSAL_ERROR_INVALID_HANDLE);
        ASSERT_EQ(OSAL_eBlockPoolGetInfo(hPool, &sInfo), OSAL_SUCCESS);
        EXPECT_EQ(sInfo.un32Options, un32Options);
        EXPECT_EQ(sInfo.un16BlockSize, 100);
        EXPECT_EQ(sInfo.un16BlockCount, 3);
        // Only a lower bound: a slot has to be larger than the 100 data bytes in it, but by how
        // much is left open here.
        EXPECT_GT(sInfo.un32BlockSlotSize, 100u);
        EXPECT_EQ(sInfo.un32BlocksInUse, 0u);
        EXPECT_EQ(OSAL_eBlockPoolDelete(hPool), OSAL_SUCCESS);
        // The variable still holds the old handle after the delete. A second delete and an
        // allocation must both recognise it as dead and refuse it.
        EXPECT_EQ(OSAL_eBlockPoolDelete(hPool), OSAL_ERROR_INVALID_HANDLE);
        EXPECT_EQ(OSAL_hBufferAllocate(hPool, FALSE, FALSE, 0), nullptr); // a deleted pool
    }
}

TEST_F(BufferTest, PoolExhaustionStopsWritesShort)
{
    vReplacePool(8, 4);
    Bytes sData(40, 0x5A);
    // Forty bytes are offered to a pool that can hold 32. The write keeps what fits and reports
    // it; it is not undone as a whole.
    EXPECT_EQ(tWrite(sData), 32u); // four blocks of 8
    OSAL_BLOCK_POOL_INFO_STRUCT sInfo{};
    ASSERT_EQ(OSAL_eBlockPoolGetInfo(m_hPool, &sInfo), OSAL_SUCCESS);
    EXPECT_EQ(sInfo.un32BlocksInUse, 4u);
    EXPECT_EQ(sInfo.un32HighestBlocksInUse, 4u);
    // Checked as a minimum because the number of attempts made before a write gives up is not part
    // of what is tested.
    EXPECT_GE(sInfo.un32FailedBlockAllocations, 1u);
    const uint8_t un8Bit = 0x80;
    EXPECT_EQ(OSAL_tBufferWriteTailBits(m_hBuffer, &un8Bit, 0, 1, TRUE), 1u); // the partial lives in a header
    EXPECT_EQ(OSAL_tBufferWriteTail(m_hBuffer, sData.data(), 1, TRUE), 0u);   // no byte goes in half
    // The refused byte must leave no trace: 32 whole bytes and the single pending bit make 257
    // bits.
    EXPECT_EQ(OSAL_tBufferGetSizeInBits(m_hBuffer), 32u * 8 + 1);
    // With no room at the front and no free block, a prepend of three bytes takes nothing at all.
    EXPECT_EQ(OSAL_tBufferWriteHead(m_hBuffer, sData.data(), 3, FALSE), 0u);
    uint8_t* pun8Data = nullptr;
    size_t tLength = 0;
    EXPECT_EQ(OSAL_hBufferGetWriteBlock(m_hBuffer, &pun8Data, &tLength, FALSE), nullptr);

    // The buffer records run out as well: four per pool, one is ours.
    std::vector<OSAL_BUFFER_OBJECT> ahBuffers;
    for (int iIndex = 0; iIndex < 3; iIndex++)
    {
        ahBuffers.push_back(OSAL_hBufferAllocate(m_hPool, FALSE, FALSE, 0));
        EXPECT_NE(ahBuffers.back(), nullptr);
    }
    // A full set of buffer records is refused with null even though these three buffers hold no
    // blocks: records and blocks are limited separately.
    EXPECT_EQ(OSAL_hBufferAllocate(m_hPool, FALSE, FALSE, 0), nullptr);
    for (OSAL_BUFFER_OBJECT hBuffer : ahBuffers)
    {
        EXPECT_EQ(OSAL_eBufferFree(hBuffer), OSAL_SUCCESS);
    }
    EXPECT_EQ(OSAL_hBufferAllocate(m_hPool, FALSE, FALSE, 1), nullptr); // the reserved argument
    EXPECT_EQ(OSAL_hBufferAllocate(nullptr, FALSE, FALSE, 0), nullptr);
}

TEST_F(BufferTest, AWaitingWriteResumesWhenABlockIsFreed)
{
    vReplacePool(8, 2);
    // The third argument is the block-wait flag. Waiting needs both this flag at allocation and
    // TRUE in the call; the fixture's buffer below has only the second and returns 0 at once.
    OSAL_BUFFER_OBJECT hWaiting = OSAL_hBufferAllocate(m_hPool, FALSE, TRUE, 0);
    ASSERT_NE(hWaiting, nullptr);
    Bytes sData(16, 0x11);
    ASSERT_EQ(tWrite(sData), 16u); // both blocks are ours now
    // Without the block-wait flag, a wait argument of TRUE does not wait.
    EXPECT_EQ(OSAL_tBufferWriteTail(m_hBuffer, sData.data(), 1, TRUE), 0u);

    kernel_test::BlockedWaits sWaits;
    // A write of 4 bytes can't answer 999, so that value means the call has not returned yet.
    std::atomic<size_t> tWritten{999};
    std::thread tWriter(
        [&]
        {
            // The thread registers itself before the call that should block, so that the main
            // thread can ask whether it is really waiting instead of guessing with a delay.
            kernel_test::BlockedWaits::vWatchThisThread();
            tWritten = OSAL_tBufferWriteTail(hWaiting, sData.data(), 4, TRUE);
        });
    ASSERT_TRUE(sWaits.bBlocked()) << "the write should be waiting for a block";
    EXPECT_EQ(tWritten.load(), 999u);
    // Consuming 8 bytes empties the head block, which goes back to the pool. That is the event the
    // writer waits for; a seek of 7 would leave the block in use.
    EXPECT_EQ(OSAL_tBufferSeekHead(m_hBuffer, 8), 8u); // frees one block
    // The join comes before the result is read and before the buffer is freed, because the writer
    // uses hWaiting until its call returns.
    tWriter.join();
    EXPECT_EQ(tWritten.load(), 4u);
    EXPECT_EQ(OSAL_eBufferFree(hWaiting), OSAL_SUCCESS);
}

TEST_F(BufferTest, AReaderWaitsOnTheReadSemaphore)
{
    // The second argument gives the buffer a read semaphore, which is what makes the time limit of
    // a read count.
    OSAL_BUFFER_OBJECT hReadable = OSAL_hBufferAllocate(m_hPool, TRUE, FALSE, 0);
    ASSERT_NE(hReadable, nullptr);
    uint8_t aun8Out[4] = {};
    const auto tStart = std::chrono::steady_clock::now();
    EXPECT_EQ(OSAL_tBufferReadHead(hReadable, aun8Out, 4, 100), 0u);
    // The wait was 100 ms; the check allows 10 ms less to tolerate rounding between the clocks.
    EXPECT_GE(std::chrono::steady_clock::now() - tStart, std::chrono::milliseconds(90));

    kernel_test::BlockedWaits sWaits;
    std::atomic<size_t> tRead{999};
    std::thread tReader(
        [&]
        {
            kernel_test::BlockedWaits::vWatchThisThread();
            // A limit of -1 waits for as long as it takes, so only the write below can let this
            // thread end.
            tRead = OSAL_tBufferReadHead(hReadable, aun8Out, 4, -1);
        });
    ASSERT_TRUE(sWaits.bBlocked()) << "the read should be waiting for data";
    EXPECT_EQ(tRead.load(), 999u);
    const uint8_t aun8In[] = {9, 8, 7};
    // Writes 3 bytes while the reader asked for 4. The reader wakes and returns those three
    // instead of waiting for the fourth.
    EXPECT_EQ(OSAL_tBufferWriteTail(hReadable, aun8In, 3, FALSE), 3u);
    tReader.join();
    EXPECT_EQ(tRead.load(), 3u);
    EXPECT_EQ(aun8Out[0], 9);
    EXPECT_EQ(OSAL_eBufferFree(hReadable), OSAL_SUCCESS);
}

TEST_F(BufferTest, FreeIsReportedTwiceAndNullIsRefused)
{
    OSAL_BUFFER_OBJECT hOther = OSAL_hBufferAllocate(m_hPool, TRUE, FALSE, 0);
    ASSERT_NE(hOther, nullptr);
    const uint8_t aun8Data[20] = {};
    // Twenty bytes take three blocks, so freeing the buffer while it holds data must return them
    // all; the fixture's leak check at the end confirms it.
    EXPECT_EQ(OSAL_tBufferWriteTail(hOther, aun8Data, sizeof(aun8Data), FALSE), sizeof(aun8Data));
    EXPECT_EQ(OSAL_eBufferFree(hOther), OSAL_SUCCESS);
    // A second free is answered with the general error, a null handle with its own code. The two
    // cases can be told apart.
    EXPECT_EQ(OSAL_eBufferFree(hOther), OSAL_ERROR);
    EXPECT_EQ(OSAL_eBufferFree(nullptr), OSAL_ERROR_INVALID_HANDLE);
    EXPECT_EQ(OSAL_tBufferGetSize(nullptr), 0u);
    EXPECT_EQ(OSAL_tBufferWriteTail(nullptr, aun8Data, 1, FALSE), 0u);
}

// ---------------------------------------------------------------------------------------------
// Direct block access, iteration, files, append
// ---------------------------------------------------------------------------------------------

TEST_F(BufferTest, DirectBlocksKeepTheStreamInOrder)
{
    uint8_t* pun8Data = nullptr;
    size_t tRoom = 0;
    // Reserves a place in the stream at the moment of the call. The block counts for nothing until
    // it is committed, but what is written later stays behind it.
    OSAL_BUFFER_BLOCK_HDL hWrite = OSAL_hBufferGetWriteBlock(m_hBuffer, &pun8Data, &tRoom, FALSE);
    ASSERT_NE(hWrite, nullptr);
    EXPECT_EQ(tRoom, 8u);
    ASSERT_EQ(tWrite({'X', 'Y'}), 2u); // goes behind the block being written
    std::memcpy(pun8Data, "abc", 3);
    // The commit makes three of the eight bytes part of the stream. They appear in front of X and
    // Y, though they were filled in after those were written.
    EXPECT_EQ(OSAL_eBufferWriteBlock(hWrite, 3), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_eBufferWriteBlock(hWrite, 3), OSAL_ERROR); // committed already
    EXPECT_EQ(sContent(), (Bytes{'a', 'b', 'c', 'X', 'Y'}));
    // The first block has five unused bytes, but filling them would put Z in front of X. Z
    // therefore goes to the last block, and the room in the first one is given up.
    ASSERT_EQ(tWrite({'Z'}), 1u);
    EXPECT_EQ(sContent(), (Bytes{'a', 'b', 'c', 'X', 'Y', 'Z'})); // the cut-off block took no more

    size_t tLength = 0;
    // Takes the head block out of the stream at once: the size falls from 6 to 3 here, not at the
    // release. The bytes stay readable until the block is released.
    OSAL_BUFFER_BLOCK_HDL hRead = OSAL_hBufferGetReadBlock(m_hBuffer, &pun8Data, &tLength, 0);
    ASSERT_NE(hRead, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pun8Data), tLength), "abc");
    EXPECT_EQ(OSAL_tBufferGetSize(m_hBuffer), 3u);
    EXPECT_EQ(un32InUse(), 2u); // the handed-out block is still out
    // The release is what returns the block to the pool, so the count of used blocks falls from 2
    // to 1. A second release finds it gone and is refused.
    EXPECT_EQ(OSAL_eBufferReleaseBlock(hRead), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_eBufferReleaseBlock(hRead), OSAL_ERROR);
    EXPECT_EQ(un32InUse(), 1u);
    EXPECT_EQ(OSAL_eBufferReleaseBlock(nullptr), OSAL_ERROR_INVALID_HANDLE);
    EXPECT_EQ(OSAL_eBufferWriteBlock(nullptr, 1), OSAL_ERROR_INVALID_HANDLE);

    // A committed count larger than the room is cut to the room.
    hWrite = OSAL_hBufferGetWriteBlock(m_hBuffer, &pun8Data, &tRoom, FALSE);
    ASSERT_NE(hWrite, nullptr);
    // X, Y and Z use three of the block's eight bytes, so a direct write offers the other five
    // instead of starting a new block.
    EXPECT_EQ(tRoom, 5u); // the tail block after X Y Z
    std::memset(pun8Data, 'q', tRoom);
    // A count of 100 is not an error: the five bytes of room are committed and the stream ends
    // with exactly five new bytes.
    EXPECT_EQ(OSAL_eBufferWriteBlock(hWrite, 100), OSAL_SUCCESS);
    EXPECT_EQ(sContent(), (Bytes{'X', 'Y', 'Z', 'q', 'q', 'q', 'q', 'q'}));

    // A head inside a byte has no block to hand out.
    EXPECT_EQ(OSAL_tBufferSeekHeadBits(m_hBuffer, 1), 1u);
    EXPECT_EQ(OSAL_hBufferGetReadBlock(m_hBuffer, &pun8Data, &tLength, 0), nullptr);
}

TEST_F(BufferTest, BlocksHandedOutSurviveTheirBuffer)
{
    OSAL_BUFFER_OBJECT hOther = OSAL_hBufferAllocate(m_hPool, FALSE, FALSE, 0);
    ASSERT_NE(hOther, nullptr);
    const uint8_t aun8Data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Twelve bytes fill one block and half of another. The read block taken next is the first of
    // them, and the write block is the room behind the last 4 bytes, so the buffer has two blocks
    // in all and both are handed out.
    ASSERT_EQ(OSAL_tBufferWriteTail(hOther, aun8Data, sizeof(aun8Data), FALSE), sizeof(aun8Data));
    uint8_t* pun8Read = nullptr;
    size_t tLength = 0;
    OSAL_BUFFER_BLOCK_HDL hRead = OSAL_hBufferGetReadBlock(hOther, &pun8Read, &tLength, 0);
    ASSERT_NE(hRead, nullptr);
    uint8_t* pun8Write = nullptr;
    size_t tRoom = 0;
    OSAL_BUFFER_BLOCK_HDL hWrite = OSAL_hBufferGetWriteBlock(hOther, &pun8Write, &tRoom, FALSE);
    ASSERT_NE(hWrite, nullptr);
    // The buffer goes away while two of its blocks are held by the caller. They must stay valid
    // until the caller returns each one.
    EXPECT_EQ(OSAL_eBufferFree(hOther), OSAL_SUCCESS);
    EXPECT_EQ(un32InUse(), 2u);                               // both handed-out blocks are still out
    EXPECT_EQ(pun8Read[7], 8);                                // and still hold their bytes
    // The commit fails because there is no stream left to join, yet it must still give the block
    // back: the count reaches 0 after the one release that follows.
    EXPECT_EQ(OSAL_eBufferWriteBlock(hWrite, 2), OSAL_ERROR); // nowhere to go
    EXPECT_EQ(OSAL_eBufferReleaseBlock(hRead), OSAL_SUCCESS);
    EXPECT_EQ(un32InUse(), 0u);
}

// Iteration callback that tests all three answers in turn, chosen by how many blocks it has seen:
// remove the first, keep the second, stop at the third. The counter is the vector passed in, so a
// second walk with the same vector would stop at its first block.
uint8_t un8Collect(uint8_t* pun8Data, size_t tLength, void* pvArg)
{
    auto* psSeen = static_cast<std::vector<Bytes>*>(pvArg);
    // Copies the bytes, because the block of the first call is removed and its memory can't be
    // relied on afterwards.
    psSeen->emplace_back(pun8Data, pun8Data + tLength);
    if (psSeen->size() == 1)
    {
        return OSAL_BUFFER_ITERATE_REMOVE;
    }
    return psSeen->size() == 2 ? OSAL_BUFFER_ITERATE_CONTINUE : OSAL_BUFFER_ITERATE_STOP;
}

TEST_F(BufferTest, IterateVisitsRemovesAndStops)
{
    Bytes sData(30);
    for (size_t tIndex = 0; tIndex < sData.size(); tIndex++)
    {
        sData[tIndex] = static_cast<uint8_t>(tIndex);
    }
    // Thirty bytes give blocks of 8, 8, 8 and 6. The callback stops at the third, so the last
    // block must never be visited.
    ASSERT_EQ(tWrite(sData), 30u);
    std::vector<Bytes> asSeen;
    EXPECT_EQ(OSAL_eBufferBlocksIterate(m_hBuffer, un8Collect, &asSeen), OSAL_SUCCESS);
    ASSERT_EQ(asSeen.size(), 3u); // the third said stop
    EXPECT_EQ(asSeen[0], Bytes(sData.begin(), sData.begin() + 8));
    EXPECT_EQ(asSeen[2], Bytes(sData.begin() + 16, sData.begin() + 24));
    EXPECT_EQ(OSAL_tBufferGetSize(m_hBuffer), 22u); // the first block was removed
    // Only the first block is gone. The one that was answered with stop stays in the stream
    // together with the one behind it.
    EXPECT_EQ(sContent(), Bytes(sData.begin() + 8, sData.end()));
    EXPECT_EQ(OSAL_eBufferBlocksIterate(m_hBuffer, nullptr, nullptr), OSAL_ERROR_INVALID_INPUT);
    EXPECT_EQ(OSAL_eBufferBlocksIterate(nullptr, un8Collect, &asSeen), OSAL_ERROR_INVALID_INPUT);
    // Moves the head off the byte boundary; the walk then has no whole bytes to show and must
    // refuse.
    EXPECT_EQ(OSAL_tBufferSeekHeadBits(m_hBuffer, 3), 3u);
    EXPECT_EQ(OSAL_eBufferBlocksIterate(m_hBuffer, un8Collect, &asSeen), OSAL_ERROR); // inside a byte
}

TEST_F(BufferTest, WriteToFileWritesEveryBlockInOrder)
{
    // An array and not a constant string, because mkstemp writes the generated name into it.
    char acPath[] = "/tmp/kra_buffer_XXXXXX";
    const int iDescriptor = mkstemp(acPath);
    ASSERT_GE(iDescriptor, 0);
    // mkstemp is needed only for a unique name and an existing file; the descriptor is closed
    // because the tests open the file by name.
    close(iDescriptor);
    // Twenty-nine bytes end in a block holding only 5, so a write that used the full block size
    // for every block would put extra bytes into the file.
    Bytes sData(29);
    for (size_t tIndex = 0; tIndex < sData.size(); tIndex++)
    {
        sData[tIndex] = static_cast<uint8_t>(3 * tIndex);
    }
    ASSERT_EQ(tWrite(sData), sData.size());
    OSAL_FILE_OBJECT hFile = OSAL_hFopen(acPath, "wb");
    ASSERT_NE(hFile, nullptr);
    // With FALSE the buffer keeps its data, so the next call can write the same bytes again, this
    // time consuming them. The file must then hold the data twice.
    EXPECT_EQ(OSAL_eBufferWriteToFile(m_hBuffer, FALSE, hFile), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_tBufferGetSize(m_hBuffer), sData.size());
    EXPECT_EQ(OSAL_eBufferWriteToFile(m_hBuffer, TRUE, hFile), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_tBufferGetSize(m_hBuffer), 0u);
    EXPECT_EQ(un32InUse(), 0u);
    EXPECT_EQ(OSAL_iFclose(hFile), 0);
    FILE* psFile = std::fopen(acPath, "rb");
    ASSERT_NE(psFile, nullptr);
    // More room than the 58 bytes expected, so that surplus output would be read too and make the
    // comparison fail.
    Bytes sRead(100);
    sRead.resize(std::fread(sRead.data(), 1, sRead.size(), psFile));
    std::fclose(psFile);
    Bytes sExpected = sData;
    sExpected.insert(sExpected.end(), sData.begin(), sData.end());
    EXPECT_EQ(sRead, sExpected);

    // A file that refuses the write: the error is reported and nothing is consumed.
    ASSERT_EQ(tWrite(sData), sData.size());
    // Opened for reading only, which makes the write fail without a special fault hook.
    hFile = OSAL_hFopen(acPath, "rb");
    ASSERT_NE(hFile, nullptr);
    EXPECT_EQ(OSAL_eBufferWriteToFile(m_hBuffer, TRUE, hFile), OSAL_ERROR);
    // The call asked for the data to be consumed, but a failed write must leave it all there for
    // another attempt.
    EXPECT_EQ(OSAL_tBufferGetSize(m_hBuffer), sData.size());
    EXPECT_EQ(OSAL_iFclose(hFile), 0);
    EXPECT_EQ(OSAL_eBufferWriteToFile(m_hBuffer, TRUE, nullptr), OSAL_ERROR_INVALID_INPUT);
    EXPECT_EQ(OSAL_eBufferWriteToFile(nullptr, TRUE, hFile), OSAL_ERROR_INVALID_INPUT);
    std::remove(acPath);
    EXPECT_EQ(OSAL_tBufferSeekHead(m_hBuffer, sData.size()), sData.size());
}

TEST_F(BufferTest, AppendMovesWholeBytesOnly)
{
    OSAL_BUFFER_OBJECT hSource = OSAL_hBufferAllocate(m_hPool, FALSE, FALSE, 0);
    ASSERT_NE(hSource, nullptr);
    const uint8_t aun8Bits[] = {0xAB, 0xC0};
    // The twelve bits are the digits A, B and C: one whole byte and half of another, so the append
    // must refuse and change neither buffer.
    ASSERT_EQ(OSAL_tBufferWriteTailBits(hSource, aun8Bits, 0, 12, FALSE), 12u);
    ASSERT_EQ(tWrite({1, 2}), 2u);
    EXPECT_EQ(OSAL_eBufferAppend(m_hBuffer, hSource), OSAL_ERROR);
    EXPECT_EQ(OSAL_tBufferGetSizeInBits(hSource), 12u);
    EXPECT_EQ(sContent(), (Bytes{1, 2}));

    // Adds the digit A, the upper half of 0xAB. The source now reads AB CA, 16 bits, and the same
    // append is accepted.
    ASSERT_EQ(OSAL_tBufferWriteTailBits(hSource, aun8Bits, 0, 4, FALSE), 4u); // now 16 bits, unaligned blocks
    EXPECT_EQ(OSAL_eBufferAppend(m_hBuffer, hSource), OSAL_SUCCESS);
    EXPECT_EQ(sContent(), (Bytes{1, 2, 0xAB, 0xCA}));
    EXPECT_EQ(OSAL_tBufferGetSizeInBits(hSource), 0u);
    EXPECT_EQ(OSAL_eBufferAppend(m_hBuffer, m_hBuffer), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_eBufferAppend(nullptr, hSource), OSAL_ERROR_INVALID_INPUT);
    EXPECT_EQ(OSAL_eBufferFree(hSource), OSAL_SUCCESS);
}

TEST_F(BufferTest, AppendWhoseSourceCannotBeLockedFailsAndMovesNothing)
{
    OSAL_BUFFER_OBJECT hSource = OSAL_hBufferAllocate(m_hPool, FALSE, FALSE, 0);
    ASSERT_NE(hSource, nullptr);
    OSAL_BUFFER_OBJECT hOther = OSAL_hBufferAllocate(m_hPool, FALSE, FALSE, 0);
    ASSERT_NE(hOther, nullptr);
    ASSERT_EQ(tWrite({1, 2}), 2u);
    const uint8_t aun8Data[] = {7, 8, 9};
    ASSERT_EQ(OSAL_tBufferWriteTail(hSource, aun8Data, sizeof(aun8Data), FALSE), sizeof(aun8Data));
    {
        // Every lock of the pool's semaphore fails: the source must not read as empty.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::pthread_mutex_lock> sFault(1, 0, EINVAL, 0);
        // One destination has data and one is empty. Both must report the failure, because an
        // answer of success would mean the source was taken for an empty one.
        EXPECT_EQ(OSAL_eBufferAppend(m_hBuffer, hSource), OSAL_ERROR);
        EXPECT_EQ(OSAL_eBufferAppend(hOther, hSource), OSAL_ERROR);
    }
    // The contents are looked at only after the fault's scope has ended, since these calls need
    // the lock themselves.
    EXPECT_EQ(sContent(), (Bytes{1, 2}));
    EXPECT_EQ(OSAL_tBufferGetSize(hSource), sizeof(aun8Data));
    EXPECT_EQ(OSAL_tBufferGetSize(hOther), 0u);
    // The same append works once locking does, which shows that the failed attempts left both
    // buffers usable.
    EXPECT_EQ(OSAL_eBufferAppend(m_hBuffer, hSource), OSAL_SUCCESS);
    EXPECT_EQ(sContent(), (Bytes{1, 2, 7, 8, 9}));
    EXPECT_EQ(OSAL_eBufferFree(hOther), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_eBufferFree(hSource), OSAL_SUCCESS);
}

TEST_F(BufferTest, AppendIntoAFullPoolKeepsWhatDidNotFit)
{
    vReplacePool(8, 4);
    OSAL_BLOCK_POOL_OBJECT hSourcePool = nullptr;
    // The source has a pool of its own with 128 bytes of room, so its 50 bytes fit and only the
    // destination's 32 can run out.
    ASSERT_EQ(OSAL_eBlockPoolCreate(&hSourcePool, "source", 16, 8, 0), OSAL_SUCCESS);
    OSAL_BUFFER_OBJECT hSource = OSAL_hBufferAllocate(hSourcePool, FALSE, FALSE, 0);
    ASSERT_NE(hSource, nullptr);
    Bytes sData(50);
    for (size_t tIndex = 0; tIndex < sData.size(); tIndex++)
    {
        sData[tIndex] = static_cast<uint8_t>(tIndex);
    }
    ASSERT_EQ(OSAL_tBufferWriteTail(hSource, sData.data(), sData.size(), FALSE), sData.size());
    // The error does not mean that nothing happened: 32 bytes have moved and 18 are still in the
    // source. Together they are the original data, none lost and none doubled.
    EXPECT_EQ(OSAL_eBufferAppend(m_hBuffer, hSource), OSAL_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(sContent(), Bytes(sData.begin(), sData.begin() + 32));
    Bytes sRest(OSAL_tBufferGetSize(hSource));
    EXPECT_EQ(OSAL_tBufferPeek(hSource, sRest.data(), sRest.size(), 0), 18u);
    EXPECT_EQ(sRest, Bytes(sData.begin() + 32, sData.end()));
    EXPECT_EQ(OSAL_tBufferSeekHead(m_hBuffer, 32), 32u);
    // The source buffer has to be freed before its pool is deleted, since its last 18 bytes still
    // occupy blocks there.
    EXPECT_EQ(OSAL_eBufferFree(hSource), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_eBlockPoolDelete(hSourcePool), OSAL_SUCCESS);
}

// ---------------------------------------------------------------------------------------------
// Appending by moving blocks
// ---------------------------------------------------------------------------------------------

// The stream as a text of '0' and '1', most significant bit of each byte first.
std::string sBitText(OSAL_BUFFER_OBJECT hBuffer)
{
    // Covers the pending bits that sContent leaves out, and works on a head inside a byte. It only
    // peeks, so it can be taken before and after an operation.
    const size_t tBits = OSAL_tBufferGetSizeInBits(hBuffer);
    // Rounded up to whole bytes: 13 bits need two.
    Bytes sBytes((tBits + 7) / 8);
    EXPECT_EQ(OSAL_tBufferPeekBits(hBuffer, sBytes.data(), 0, tBits, 0), tBits);
    std::string sText;
    for (size_t tIndex = 0; tIndex < tBits; tIndex++)
    {
        // Bit 10, for example, is in byte 1 and is reached with a shift of 5, since bit 0 of each
        // byte is the most significant one.
        sText += ((sBytes[tIndex / 8] >> (7 - tIndex % 8)) & 1) != 0 ? '1' : '0';
    }
    return sText;
}

// Records the address of each block's data instead of the data itself, so that a moved block can
// be told from a copied one. It answers continue every time and so changes nothing.
uint8_t un8Starts(uint8_t* pun8Data, size_t, void* pvArg)
{
    static_cast<std::vector<const uint8_t*>*>(pvArg)->push_back(pun8Data);
    return OSAL_BUFFER_ITERATE_CONTINUE;
}

// Where each block's bytes live; false when the buffer holds a partial byte (no block walk).
bool bBlockStarts(OSAL_BUFFER_OBJECT hBuffer, std::vector<const uint8_t*>* pasStarts)
{
    // Cleared first, so a refused walk leaves an empty list and not the addresses of an earlier
    // one. The addresses are for comparing only; the blocks may have been released since.
    pasStarts->clear();
    return OSAL_eBufferBlocksIterate(hBuffer, un8Starts, pasStarts) == OSAL_SUCCESS;
}

// Returns a snapshot by value, so that figures taken before an operation can be compared with
// those after it. A failed query is recorded and gives zeros.
OSAL_BLOCK_POOL_INFO_STRUCT sInfoOf(OSAL_BLOCK_POOL_OBJECT hPool)
{
    OSAL_BLOCK_POOL_INFO_STRUCT sInfo{};
    EXPECT_EQ(OSAL_eBlockPoolGetInfo(hPool, &sInfo), OSAL_SUCCESS);
    return sInfo;
}

// Case set-ups of the move: bytes or held blocks in a buffer.
const Bytes gsTwenty = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
// Read from the top these are the bits 1011 0101 0011 1100. Cases take the first 5, 12 or 13 of
// them to leave a stream inside a byte.
const uint8_t gaun8Bits[] = {0xB5, 0x3C};

// A failing ASSERT leaves only this helper, and the calling set-up goes on; the test is marked as
// failed all the same.
void vFill(OSAL_BUFFER_OBJECT hBuffer, const Bytes& rBytes)
{
    ASSERT_EQ(OSAL_tBufferWriteTail(hBuffer, rBytes.data(), rBytes.size(), FALSE), rBytes.size());
}

// Keeps a block handed out for writing without committing it. Whoever calls this must commit every
// handle in the list later, or the blocks never return to the pool.
void vHold(OSAL_BUFFER_OBJECT hBuffer, std::vector<OSAL_BUFFER_BLOCK_HDL>* pahHeld)
{
    uint8_t* pun8Data = nullptr;
    size_t tRoom = 0;
    OSAL_BUFFER_BLOCK_HDL hBlock = OSAL_hBufferGetWriteBlock(hBuffer, &pun8Data, &tRoom, FALSE);
    ASSERT_NE(hBlock, nullptr);
    pahHeld->push_back(hBlock);
}

TEST_F(BufferTest, MoveBlocksRelinksAlignedBlocksAndCopiesEverythingElse)
{
    // Fills the destination and the source; blocks it hands out for writing go into *pahHeld.
    using Setup = void (*)(OSAL_BUFFER_OBJECT hDestination, OSAL_BUFFER_OBJECT hSource,
                           std::vector<OSAL_BUFFER_BLOCK_HDL> * pahHeld);
    struct Case
    {
        const char* pacName;
        bool bOtherPool;               // the source comes from a second pool
        Setup pfSetup;                 // fills both buffers
        OSAL_RETURN_CODE_ENUM eResult; // what the move answers
        bool bMoves;                   // the source's blocks become the destination's
    };
    // The lambdas capture nothing, so that they convert to the plain function pointer in Case. A
    // relink is expected where both buffers use one pool, the destination ends on a byte boundary,
    // the source is byte aligned and no affected block is being written; every other case has to
    // copy or fail.
    const Case acCases[] = {
        {"aligned, one pool", false,
         [](OSAL_BUFFER_OBJECT hD, OSAL_BUFFER_OBJECT hS, std::vector<OSAL_BUFFER_BLOCK_HDL>*)
         {
             // The destination's only block has five bytes free. They stay unused: the source's
             // blocks of 8, 8 and 4 bytes are hung behind it as they are.
             vFill(hD, {0xA1, 0xA2, 0xA3});
             vFill(hS, gsTwenty);
         },
         OSAL_SUCCESS, true},
        {"empty destination", false,
         [](OSAL_BUFFER_OBJECT, OSAL_BUFFER_OBJECT hS, std::vector<OSAL_BUFFER_BLOCK_HDL>*)
         { vFill(hS, gsTwenty); },
         OSAL_SUCCESS, true},
        {"empty source", false,
         [](OSAL_BUFFER_OBJECT hD, OSAL_BUFFER_OBJECT, std::vector<OSAL_BUFFER_BLOCK_HDL>*)
         { vFill(hD, {7}); },
         OSAL_SUCCESS, true},
        {"destination whose head is inside a byte", false,
         [](OSAL_BUFFER_OBJECT hD, OSAL_BUFFER_OBJECT hS, std::vector<OSAL_BUFFER_BLOCK_HDL>*)
         {
             vFill(hD, {0xF0, 0x0F});
             // Only the head is off the boundary; the end, where the new blocks join, is still
             // aligned. The blocks can therefore move, but the destination can't be walked, so
             // here the pool figures alone show that nothing was copied.
             ASSERT_EQ(OSAL_tBufferSeekHeadBits(hD, 3), 3u);
             vFill(hS, gsTwenty);
         },
         OSAL_SUCCESS, true},
        {"source of another pool", true,
         [](OSAL_BUFFER_OBJECT hD, OSAL_BUFFER_OBJECT hS, std::vector<OSAL_BUFFER_BLOCK_HDL>*)
         {
             // This source has blocks of 5 bytes that belong to another pool. They have to go back
             // there, so the data must be copied.
             vFill(hD, {0xA1});
             vFill(hS, gsTwenty);
         },
         OSAL_SUCCESS, false},
        {"destination ending inside a byte", false,
         [](OSAL_BUFFER_OBJECT hD, OSAL_BUFFER_OBJECT hS, std::vector<OSAL_BUFFER_BLOCK_HDL>*)
         {
             // Thirteen bits leave 5 pending at the end. Every following byte has to be shifted by
             // that amount, which rules out using the source's blocks as they are.
             ASSERT_EQ(OSAL_tBufferWriteTailBits(hD, gaun8Bits, 0, 13, FALSE), 13u);
             vFill(hS, gsTwenty);
         },
         OSAL_SUCCESS, false},
        {"source starting and ending inside a byte", false,
         [](OSAL_BUFFER_OBJECT hD, OSAL_BUFFER_OBJECT hS, std::vector<OSAL_BUFFER_BLOCK_HDL>*)
         {
             vFill(hD, {0xA1});
             vFill(hS, gsTwenty);
             // Five bits go from the head and five come back at the tail, so the source holds 160
             // bits again. That is a whole number of bytes and is accepted, but no byte of it
             // lines up with a byte in memory.
             ASSERT_EQ(OSAL_tBufferSeekHeadBits(hS, 5), 5u);
             ASSERT_EQ(OSAL_tBufferWriteTailBits(hS, gaun8Bits, 0, 5, FALSE), 5u);
         },
         OSAL_SUCCESS, false},
        {"source block handed out for writing", false,
         [](OSAL_BUFFER_OBJECT hD, OSAL_BUFFER_OBJECT hS, std::vector<OSAL_BUFFER_BLOCK_HDL>* pahHeld)
         {
             vFill(hD, {0xA1});
             vFill(hS, gsTwenty);
             // The source's last block still has a writer who may fill it, so the source's blocks
             // may not be handed over.
             vHold(hS, pahHeld);
         },
         OSAL_SUCCESS, false},
        {"destination tail handed out for writing", false,
         [](OSAL_BUFFER_OBJECT hD, OSAL_BUFFER_OBJECT hS, std::vector<OSAL_BUFFER_BLOCK_HDL>* pahHeld)
         {
             vFill(hD, {0xA1});
             vHold(hD, pahHeld);
             vFill(hS, gsTwenty);
         },
         OSAL_SUCCESS, false},
        {"source of 12 bits", false,
         [](OSAL_BUFFER_OBJECT hD, OSAL_BUFFER_OBJECT hS, std::vector<OSAL_BUFFER_BLOCK_HDL>*)
         {
             vFill(hD, {0xA1});
             // Twelve bits are not whole bytes: the only case that fails, and both buffers must
             // come out unchanged.
             ASSERT_EQ(OSAL_tBufferWriteTailBits(hS, gaun8Bits, 0, 12, FALSE), 12u);
         },
         OSAL_ERROR, false},
    };
    OSAL_BLOCK_POOL_OBJECT hOtherPool = nullptr;
    ASSERT_EQ(OSAL_eBlockPoolCreate(&hOtherPool, "other", 5, 16, 0), OSAL_SUCCESS);
    for (const Case& rCase : acCases)
    {
        SCOPED_TRACE(rCase.pacName);
        // Each case gets two new buffers and the fixture's own one stays empty, so the pool's
        // figures describe these two alone.
        OSAL_BUFFER_OBJECT hDestination = OSAL_hBufferAllocate(m_hPool, FALSE, FALSE, 0);
        OSAL_BUFFER_OBJECT hSource =
            OSAL_hBufferAllocate(rCase.bOtherPool ? hOtherPool : m_hPool, FALSE, FALSE, 0);
        ASSERT_NE(hDestination, nullptr);
        ASSERT_NE(hSource, nullptr);
        std::vector<OSAL_BUFFER_BLOCK_HDL> ahHeld;
        rCase.pfSetup(hDestination, hSource, &ahHeld);
        // Contents, block addresses and pool figures are all taken after the set-up and right
        // before the move, so that any difference comes from the move.
        const std::string sDestinationBits = sBitText(hDestination);
        const std::string sSourceBits = sBitText(hSource);
        std::vector<const uint8_t*> asSourceBlocks;
        const bool bSourceWalked = bBlockStarts(hSource, &asSourceBlocks);
        const OSAL_BLOCK_POOL_INFO_STRUCT sBefore = sInfoOf(m_hPool);

        EXPECT_EQ(OSAL_eBufferMoveBlocks(hDestination, hSource), rCase.eResult);

        if (rCase.eResult == OSAL_SUCCESS)
        {
            EXPECT_EQ(sBitText(hDestination), sDestinationBits + sSourceBits);
            EXPECT_EQ(OSAL_tBufferGetSizeInBits(hSource), 0u);
            EXPECT_EQ(OSAL_tBufferGetSizeInBits(hDestination), sDestinationBits.size() + sSourceBits.size());
        }
        else
        {
            EXPECT_EQ(sBitText(hDestination), sDestinationBits);
            EXPECT_EQ(sBitText(hSource), sSourceBits);
        }
        const OSAL_BLOCK_POOL_INFO_STRUCT sAfter = sInfoOf(m_hPool);
        if (rCase.bMoves)
        {
            // Three figures are needed: the blocks in use could come out equal after a copy that
            // freed the source, while the highest use can reveal blocks taken in between and the
            // failures reveal an attempt that got none.
            EXPECT_EQ(sAfter.un32BlocksInUse, sBefore.un32BlocksInUse) << "no block taken or given back";
            EXPECT_EQ(sAfter.un32HighestBlocksInUse, sBefore.un32HighestBlocksInUse);
            EXPECT_EQ(sAfter.un32FailedBlockAllocations, sBefore.un32FailedBlockAllocations);
        }
        // Block identity, wherever both chains can be walked.
        std::vector<const uint8_t*> asDestinationBlocks;
        if (bSourceWalked && bBlockStarts(hDestination, &asDestinationBlocks))
        {
            size_t tShared = 0;
            for (const uint8_t* pun8Start : asSourceBlocks)
            {
                // Compares addresses and not bytes, because a copy would have the same bytes.
                tShared += std::count(asDestinationBlocks.begin(), asDestinationBlocks.end(), pun8Start);
            }
            if (rCase.bMoves)
            {
                // Has to stop the test when it fails: the next check steps back from the end by
                // the size of the source's list, which would leave the vector if the destination
                // were shorter.
                ASSERT_GE(asDestinationBlocks.size(), asSourceBlocks.size());
                EXPECT_TRUE(std::equal(asSourceBlocks.begin(), asSourceBlocks.end(),
                                       asDestinationBlocks.end() - asSourceBlocks.size()))
                    << "the source's blocks are the destination's last blocks";
            }
            else
            {
                EXPECT_EQ(tShared, 0u) << "copied, not relinked";
            }
        }
        for (OSAL_BUFFER_BLOCK_HDL hBlock : ahHeld)
        {
            // Committing 0 bytes returns a held block without adding to the stream. It must come
            // before the frees and the leak check below.
            EXPECT_EQ(OSAL_eBufferWriteBlock(hBlock, 0), OSAL_SUCCESS);
        }
        // Both buffers still work as ordinary buffers.
        ASSERT_EQ(OSAL_tBufferWriteTail(hSource, "xy", 2, FALSE), 2u);
        // An emptied source has just the two new bytes. In the refused case its 12 bits are still
        // there, and with 16 more they make 28 bits, which is three whole bytes.
        EXPECT_EQ(OSAL_tBufferGetSize(hSource), rCase.eResult == OSAL_SUCCESS ? 2u : 3u);
        ASSERT_EQ(OSAL_tBufferWriteTail(hDestination, "z", 1, FALSE), 1u);
        const size_t tDestinationBits = sBitText(hDestination).size();
        // Drained by bits, since some cases leave the destination starting or ending inside a byte
        // and a seek by bytes would leave a rest behind.
        EXPECT_EQ(OSAL_tBufferSeekHeadBits(hDestination, tDestinationBits), tDestinationBits);
        EXPECT_EQ(OSAL_tBufferGetSizeInBits(hDestination), 0u);
        EXPECT_EQ(OSAL_eBufferFree(hDestination), OSAL_SUCCESS);
        EXPECT_EQ(OSAL_eBufferFree(hSource), OSAL_SUCCESS);
        EXPECT_EQ(un32InUse(), 0u) << "every block back in the pool";
        EXPECT_EQ(sInfoOf(hOtherPool).un32BlocksInUse, 0u);
    }
    EXPECT_EQ(OSAL_eBlockPoolDelete(hOtherPool), OSAL_SUCCESS);
}

TEST_F(BufferTest, MoveBlocksNeedsNoFreeBlockAndRefusesBadHandles)
{
    // Four blocks, all in use: a copy could not take one more, the move takes none.
    vReplacePool(8, 4);
    OSAL_BUFFER_OBJECT hSource = OSAL_hBufferAllocate(m_hPool, FALSE, FALSE, 0);
    ASSERT_NE(hSource, nullptr);
    Bytes sData(28); // 12 bytes in two blocks of the destination, 16 in two of the source
    for (size_t tIndex = 0; tIndex < sData.size(); tIndex++)
    {
        sData[tIndex] = static_cast<uint8_t>(0x40 + tIndex);
    }
    // The destination's second block is only half full. Its four free bytes must not be needed:
    // after the move the stream runs over blocks of 8, 4, 8 and 8 bytes.
    ASSERT_EQ(tWrite(Bytes(sData.begin(), sData.begin() + 12)), 12u);
    ASSERT_EQ(OSAL_tBufferWriteTail(hSource, sData.data() + 12, 16, FALSE), 16u);
    ASSERT_EQ(un32InUse(), 4u);
    const uint32_t un32Failed = sInfoOf(m_hPool).un32FailedBlockAllocations;
    EXPECT_EQ(OSAL_eBufferMoveBlocks(m_hBuffer, hSource), OSAL_SUCCESS);
    EXPECT_EQ(sContent(), sData);
    EXPECT_EQ(OSAL_tBufferGetSize(hSource), 0u);
    EXPECT_EQ(un32InUse(), 4u);
    // An unchanged failure count shows that the move did not even try to take a block and then
    // find another way.
    EXPECT_EQ(sInfoOf(m_hPool).un32FailedBlockAllocations, un32Failed);

    // Moving a buffer onto itself succeeds and does nothing: the bytes are neither lost nor
    // doubled.
    EXPECT_EQ(OSAL_eBufferMoveBlocks(m_hBuffer, m_hBuffer), OSAL_SUCCESS);
    EXPECT_EQ(sContent(), sData);
    EXPECT_EQ(OSAL_eBufferMoveBlocks(nullptr, hSource), OSAL_ERROR_INVALID_INPUT);
    EXPECT_EQ(OSAL_eBufferMoveBlocks(m_hBuffer, nullptr), OSAL_ERROR_INVALID_INPUT);
    // Consuming the moved bytes gives every block back.
    EXPECT_EQ(OSAL_tBufferSeekHead(m_hBuffer, sData.size()), sData.size());
    EXPECT_EQ(un32InUse(), 0u);
    EXPECT_EQ(OSAL_eBufferFree(hSource), OSAL_SUCCESS);
}

TEST_F(BufferTest, MoveBlocksSignalsTheDestinationAndQuietsTheSource)
{
    // Both buffers have a read semaphore, since the move has to correct two of them: the
    // destination must be signalled and the source must stop claiming data.
    OSAL_BUFFER_OBJECT hDestination = OSAL_hBufferAllocate(m_hPool, TRUE, FALSE, 0);
    OSAL_BUFFER_OBJECT hSource = OSAL_hBufferAllocate(m_hPool, TRUE, FALSE, 0);
    ASSERT_NE(hDestination, nullptr);
    ASSERT_NE(hSource, nullptr);
    const Bytes sData = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    ASSERT_EQ(OSAL_tBufferWriteTail(hSource, sData.data(), sData.size(), FALSE), sData.size());

    // A reader waits without a time limit on the empty destination; the move wakes it.
    Bytes sRead(sData.size());
    std::atomic<size_t> tRead{0};
    kernel_test::BlockedWaits sWaits;
    std::thread tReader(
        [&]
        {
            kernel_test::BlockedWaits::vWatchThisThread();
            tRead = OSAL_tBufferReadHead(hDestination, sRead.data(), sRead.size(), -1);
        });
    ASSERT_TRUE(sWaits.bBlocked()) << "the reader should be waiting on the empty destination";
    // The bytes arrive without any write to the destination, so the move itself has to wake the
    // reader. It gets all ten bytes, from both moved blocks, in one call.
    EXPECT_EQ(OSAL_eBufferMoveBlocks(hDestination, hSource), OSAL_SUCCESS);
    tReader.join();
    EXPECT_EQ(tRead.load(), sData.size());
    EXPECT_EQ(sRead, sData);

    // The emptied source does not claim data: a reader waits its time out and gets nothing.
    constexpr int32_t n32WaitMs = 40;
    const auto tStart = std::chrono::steady_clock::now();
    uint8_t un8Byte = 0;
    // If the source's semaphore still stood from the earlier write, this read would return at once
    // and the time check below would fail.
    EXPECT_EQ(OSAL_tBufferReadHead(hSource, &un8Byte, 1, n32WaitMs), 0u);
    EXPECT_GE(std::chrono::steady_clock::now() - tStart, std::chrono::milliseconds(n32WaitMs - 5));
    EXPECT_EQ(OSAL_eBufferFree(hDestination), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_eBufferFree(hSource), OSAL_SUCCESS);
}

// ---------------------------------------------------------------------------------------------
// Randomised comparison with a bit-vector model
// ---------------------------------------------------------------------------------------------

// The model: the stream as one bool per bit.
class Model
{
  public:
    // tBit is a position counted from the top bit of the first byte, so the source need not start
    // on a byte boundary. A count of 0 adds nothing.
    void vAppend(const uint8_t* pun8Data, size_t tBit, size_t tCount)
    {
        for (size_t tIndex = 0; tIndex < tCount; tIndex++)
        {
            m_abBits.push_back(bBit(pun8Data, tBit + tIndex));
        }
    }
    void vPrepend(const uint8_t* pun8Data, size_t tBytes)
    {
        // Runs from the last bit to the first, because each push goes in front of the one before;
        // the first bit must be pushed last. The test happens before the decrement, so the index
        // stops at 0 without wrapping and zero bytes give no pass at all.
        for (size_t tIndex = tBytes * 8; tIndex-- > 0;)
        {
            m_abBits.push_front(bBit(pun8Data, tIndex));
        }
    }
    size_t tBits() const { return m_abBits.size(); }
    bool bAt(size_t tIndex) const { return m_abBits[tIndex]; }
    // Here and in vDropBack the count must not exceed tBits(), since erasing past the end is
    // undefined. The tests take the minimum with the size first.
    void vDropFront(size_t tCount) { m_abBits.erase(m_abBits.begin(), m_abBits.begin() + tCount); }
    void vDropBack(size_t tCount) { m_abBits.erase(m_abBits.end() - tCount, m_abBits.end()); }
    // tCount bits from tFrom as bytes, most significant first.
    Bytes sBytes(size_t tFrom, size_t tCount) const
    {
        // Rounded up, and zero-filled: unused low bits of the last byte stay 0. Destinations
        // compared with this result must start zeroed too, or the padding would differ.
        Bytes sOut((tCount + 7) / 8);
        for (size_t tIndex = 0; tIndex < tCount; tIndex++)
        {
            if (m_abBits[tFrom + tIndex])
            {
                sOut[tIndex / 8] |= static_cast<uint8_t>(0x80 >> (tIndex % 8));
            }
        }
        return sOut;
    }

  private:
    static bool bBit(const uint8_t* pun8Data, size_t tBit)
    {
        // Bit 10 is in byte 1 and needs a shift of 5. This is the same bit order as the buffer's,
        // which every comparison depends on.
        return (pun8Data[tBit / 8] >> (7 - tBit % 8)) & 1;
    }
    // A deque, because the stream grows and shrinks at both ends.
    std::deque<bool> m_abBits;
};

// Reuses the fixture's pool, helpers and leak check and only changes the shape of the pool, so
// each parameter also ends with the check that every block came back.
class BufferModelTest : public BufferTest, public ::testing::WithParamInterface<uint32_t>
{
  protected:
    // The parameter carries two settings: bit 0 is the pool option and the bits above are the
    // block size. The value 11 means blocks of 5 bytes with option 1.
    void SetUp() override { vMakePool(GetParam() >> 1, 2000, GetParam() & 1); }

    // Compares sizes and the whole stream without consuming anything. The cost grows with the
    // stream, so the test does it only now and then and checks the size alone after each step.
    void vCheckAll(const Model& rModel)
    {
        ASSERT_EQ(OSAL_tBufferGetSizeInBits(m_hBuffer), rModel.tBits());
        ASSERT_EQ(OSAL_tBufferGetSize(m_hBuffer), rModel.tBits() / 8);
        Bytes sAll((rModel.tBits() + 7) / 8);
        ASSERT_EQ(OSAL_tBufferPeekBits(m_hBuffer, sAll.data(), 0, rModel.tBits(), 0), rModel.tBits());
        ASSERT_EQ(sAll, rModel.sBytes(0, rModel.tBits()));
    }
};

TEST_P(BufferModelTest, RandomInterleavingMatchesTheModel)
{
    // The seed depends on the parameter alone, so a failing run can be repeated with the same
    // library, and the traced step number points to the same operation.
    std::mt19937 tRandom(GetParam() * 7919u);
    Model sModel;
    Bytes sScratch(256);
    // The limit is included: tPick(7) gives 0 to 7. A count of 0 is therefore tried as well, and
    // tPick(12) below covers the thirteen cases.
    auto tPick = [&](size_t tLimit) { return std::uniform_int_distribution<size_t>(0, tLimit)(tRandom); };
    for (int iStep = 0; iStep < 4000; iStep++)
    {
        // New bytes in every step, so that stale data left in a block is unlikely to match by
        // chance.
        for (uint8_t& rByte : sScratch)
        {
            rByte = static_cast<uint8_t>(tRandom());
        }
        // The size before the operation, from which the expected counts are worked out. It is not
        // updated when a case drops bits from the model.
        const size_t tTotal = sModel.tBits();
        const int iOperation = static_cast<int>(tPick(12));
        SCOPED_TRACE("step " + std::to_string(iStep) + " operation " + std::to_string(iOperation));
        switch (iOperation)
        {
        case 0:
        { // append bits from an unaligned source position
            const size_t tBit = tPick(7);
            const size_t tCount = tPick(70);
            ASSERT_EQ(OSAL_tBufferWriteTailBits(m_hBuffer, sScratch.data(), tBit, tCount, FALSE), tCount);
            sModel.vAppend(sScratch.data(), tBit, tCount);
            break;
        }
        case 1:
        { // append bytes
            const size_t tCount = tPick(40);
            ASSERT_EQ(OSAL_tBufferWriteTail(m_hBuffer, sScratch.data(), tCount, FALSE), tCount);
            sModel.vAppend(sScratch.data(), 0, tCount * 8);
            break;
        }
        case 2:
        { // prepend bytes
            const size_t tCount = tPick(25);
            ASSERT_EQ(OSAL_tBufferWriteHead(m_hBuffer, sScratch.data(), tCount, FALSE), tCount);
            sModel.vPrepend(sScratch.data(), tCount);
            break;
        }
        case 3:
        { // read bits into an unaligned destination position
            const size_t tCount = tPick(80);
            const size_t tBit = tPick(7);
            // Starts as a copy of the scratch bytes so that the bits around the written range are
            // known and can be checked for being kept.
            Bytes sOut(sScratch);
            const size_t tExpected = std::min(tCount, tTotal);
            ASSERT_EQ(OSAL_tBufferReadHeadBits(m_hBuffer, sOut.data(), tBit, tCount), tExpected);
            // A second model moves the bits read from position tBit back to position 0, where they
            // can be compared with the head of the stream.
            Model sWritten;
            sWritten.vAppend(sOut.data(), tBit, tExpected);
            ASSERT_EQ(sWritten.sBytes(0, tExpected), sModel.sBytes(0, tExpected));
            // The bits in front of the position are untouched.
            ASSERT_EQ(sOut[0] >> (8 - tBit), tBit == 0 ? 0 : sScratch[0] >> (8 - tBit));
            sModel.vDropFront(tExpected);
            break;
        }
        case 4:
        { // read bytes from the head
            const size_t tCount = tPick(40);
            Bytes sOut(tCount);
            // A read by bytes takes whole bytes only. With 20 bits in the stream and 5 bytes
            // asked, 2 are delivered and 4 bits stay.
            const size_t tExpected = std::min(tCount, tTotal / 8);
            ASSERT_EQ(OSAL_tBufferReadHead(m_hBuffer, sOut.data(), tCount, 0), tExpected);
            sOut.resize(tExpected);
            ASSERT_EQ(sOut, sModel.sBytes(0, tExpected * 8));
            sModel.vDropFront(tExpected * 8);
            break;
        }
        case 5:
        { // read bytes from the tail
            const size_t tCount = tPick(40);
            // The filler marks the part a short read must leave alone: the bytes are expected at
            // the end of the destination and every 0xEE in front of them still in place.
            Bytes sOut(tCount, 0xEE);
            const size_t tExpected = std::min(tCount, tTotal / 8);
            ASSERT_EQ(OSAL_tBufferReadTail(m_hBuffer, sOut.data(), tCount, 0), tExpected);
            ASSERT_EQ(Bytes(sOut.end() - tExpected, sOut.end()),
                      sModel.sBytes(tTotal - tExpected * 8, tExpected * 8));
            ASSERT_TRUE(
                std::all_of(sOut.begin(), sOut.end() - tExpected, [](uint8_t b) { return b == 0xEE; }));
            sModel.vDropBack(tExpected * 8);
            break;
        }
        case 6:
        { // peek bits at an offset
            const size_t tFrom = tPick(tTotal + 8);
            const size_t tCount = tPick(90);
            Bytes sOut(sScratch.size(), 0);
            // The offset can lie up to 8 bits past the end. That case is decided first, because
            // the subtraction of unsigned sizes would wrap to a huge number.
            const size_t tExpected = tFrom >= tTotal ? 0 : std::min(tCount, tTotal - tFrom);
            ASSERT_EQ(OSAL_tBufferPeekBits(m_hBuffer, sOut.data(), 0, tCount, tFrom), tExpected);
            sOut.resize((tExpected + 7) / 8);
            ASSERT_EQ(sOut, sModel.sBytes(tFrom, tExpected));
            break;
        }
        case 7:
        { // peek bytes at an offset
            // Reaches up to 2 bytes beyond the last whole byte, where the peek must answer 0.
            const size_t tOffset = tPick(tTotal / 8 + 2);
            const size_t tCount = tPick(40);
            Bytes sOut(tCount);
            const size_t tWhole = tTotal / 8;
            const size_t tExpected = tOffset >= tWhole ? 0 : std::min(tCount, tWhole - tOffset);
            ASSERT_EQ(OSAL_tBufferPeek(m_hBuffer, sOut.data(), tCount, tOffset), tExpected);
            sOut.resize(tExpected);
            ASSERT_EQ(sOut, sModel.sBytes(tOffset * 8, tExpected * 8));
            break;
        }
        case 8:
        { // seek bits from the head, bytes from the tail
            const size_t tBits = tPick(30);
            ASSERT_EQ(OSAL_tBufferSeekHeadBits(m_hBuffer, tBits), std::min(tBits, tTotal));
            sModel.vDropFront(std::min(tBits, tTotal));
            const size_t tBytes = tPick(3);
            // Uses the model's present size and not tTotal, because the seek from the head has
            // just made the stream shorter.
            const size_t tExpected = std::min(tBytes, sModel.tBits() / 8);
            ASSERT_EQ(OSAL_tBufferSeekTail(m_hBuffer, tBytes), tExpected);
            sModel.vDropBack(tExpected * 8);
            break;
        }
        case 9:
        { // integer readers
            // Widths from 1 to 64, the full range the reader accepts.
            const size_t tWidth = 1 + tPick(63);
            uint64_t un64Value = 0;
            const size_t tFrom = tPick(16);
            // When too few bits are there only the FALSE answer is checked, and the consuming read
            // is skipped so that the model needs no adjusting.
            const bool bAll = tFrom + tWidth <= tTotal;
            ASSERT_EQ(OSAL_bBufferPeekBitsToUN64(m_hBuffer, &un64Value, tWidth, tFrom) == TRUE, bAll);
            if (bAll)
            {
                uint64_t un64Expected = 0;
                for (size_t tIndex = 0; tIndex < tWidth; tIndex++)
                {
                    // The first bit of the stream becomes the most significant one of the field,
                    // so each further bit shifts the earlier ones up.
                    un64Expected = (un64Expected << 1) | (sModel.bAt(tFrom + tIndex) ? 1 : 0);
                }
                ASSERT_EQ(un64Value, un64Expected);
                // And a consuming read of up to 32 bits from the head.
                const size_t tShort = std::min<size_t>(tWidth, 32);
                uint32_t un32Expected = 0;
                for (size_t tIndex = 0; tIndex < tShort; tIndex++)
                {
                    un32Expected = (un32Expected << 1) | (sModel.bAt(tIndex) ? 1u : 0u);
                }
                uint32_t un32Value = 0;
                // There are enough bits for this: the width is no larger than the one just peeked,
                // and the peek consumed nothing.
                ASSERT_TRUE(OSAL_bBufferReadBitsToUN32(m_hBuffer, &un32Value, tShort));
                ASSERT_EQ(un32Value, un32Expected);
                sModel.vDropFront(tShort);
            }
            break;
        }
        case 10:
        { // direct write of whole bytes
            uint8_t* pun8Data = nullptr;
            size_t tRoom = 0;
            OSAL_BUFFER_BLOCK_HDL hBlock = OSAL_hBufferGetWriteBlock(m_hBuffer, &pun8Data, &tRoom, FALSE);
            ASSERT_NE(hBlock, nullptr);
            // Never more than the room, and sometimes 0: committing nothing must succeed as well
            // and leave the stream as it was.
            const size_t tCount = std::min(tRoom, tPick(12));
            std::memcpy(pun8Data, sScratch.data(), tCount);
            ASSERT_EQ(OSAL_eBufferWriteBlock(hBlock, tCount), OSAL_SUCCESS);
            // The model simply adds the bytes behind the last bit, so a direct write after pending
            // bits must continue right there and not at the next byte boundary.
            sModel.vAppend(sScratch.data(), 0, tCount * 8);
            break;
        }
        case 11:
        { // direct read of the head block, when the head is on a byte boundary
            uint8_t* pun8Data = nullptr;
            size_t tLength = 0;
            OSAL_BUFFER_BLOCK_HDL hBlock = OSAL_hBufferGetReadBlock(m_hBuffer, &pun8Data, &tLength, 0);
            // Null is a proper answer for a stream that is empty or starts inside a byte, so the
            // case then passes without a check.
            if (hBlock != nullptr)
            {
                ASSERT_GT(tLength, 0u);
                ASSERT_LE(tLength * 8, tTotal);
                ASSERT_EQ(Bytes(pun8Data, pun8Data + tLength), sModel.sBytes(0, tLength * 8));
                // The bytes left the stream when the block was handed out, so the model drops them
                // whether or not the block has been released.
                sModel.vDropFront(tLength * 8);
                ASSERT_EQ(OSAL_eBufferReleaseBlock(hBlock), OSAL_SUCCESS);
            }
            break;
        }
        case 12:
        { // append another buffer of the pool by moving its blocks (or copying, when unaligned)
            OSAL_BUFFER_OBJECT hSource = OSAL_hBufferAllocate(m_hPool, FALSE, FALSE, 0);
            ASSERT_NE(hSource, nullptr);
            Model sSource;
            const size_t tCount = tPick(40);
            ASSERT_EQ(OSAL_tBufferWriteTail(hSource, sScratch.data(), tCount, FALSE), tCount);
            sSource.vAppend(sScratch.data(), 0, tCount * 8);
            // Sometimes a source that starts inside a byte, sometimes one that ends inside one.
            const size_t tCut = std::min(tPick(12), sSource.tBits());
            ASSERT_EQ(OSAL_tBufferSeekHeadBits(hSource, tCut), tCut);
            sSource.vDropFront(tCut);
            const size_t tExtra = tPick(12);
            // Takes its bits from scratch byte 64 on, past the 40 bytes the source can have been
            // filled with, so they are not a repeat of the source's start.
            ASSERT_EQ(OSAL_tBufferWriteTailBits(hSource, sScratch.data() + 64, 0, tExtra, FALSE), tExtra);
            sSource.vAppend(sScratch.data() + 64, 0, tExtra);
            // Decides success by the source's length alone. A cut of 3 bits with 3 added again is
            // accepted though nothing is aligned, and the state of the destination plays no part.
            const bool bWhole = sSource.tBits() % 8 == 0;
            ASSERT_EQ(OSAL_eBufferMoveBlocks(m_hBuffer, hSource), bWhole ? OSAL_SUCCESS : OSAL_ERROR);
            if (bWhole)
            {
                // Packed into bytes first because vAppend reads from bytes; the length is a
                // multiple of 8 here, so no padding bits get in.
                const Bytes sMoved = sSource.sBytes(0, sSource.tBits());
                sModel.vAppend(sMoved.data(), 0, sSource.tBits());
                ASSERT_EQ(OSAL_tBufferGetSizeInBits(hSource), 0u);
            }
            else
            {
                ASSERT_EQ(OSAL_tBufferGetSizeInBits(hSource), sSource.tBits());
            }
            // Returns the blocks of a refused source too, which the final count of used blocks
            // relies on.
            ASSERT_EQ(OSAL_eBufferFree(hSource), OSAL_SUCCESS);
            break;
        }
        default:
            break;
        }
        ASSERT_EQ(OSAL_tBufferGetSizeInBits(m_hBuffer), sModel.tBits());
        if (iStep % 50 == 0)
        {
            vCheckAll(sModel);
        }
        // Keep the stream within the pool.
        if (sModel.tBits() > 8 * 2000)
        {
            const size_t tDrop = sModel.tBits() / 2;
            ASSERT_EQ(OSAL_tBufferSeekHeadBits(m_hBuffer, tDrop), tDrop);
            sModel.vDropFront(tDrop);
        }
    }
    vCheckAll(sModel);
    const size_t tLeft = sModel.tBits();
    // Asks for 5 bits more than there are: the answer must be the real number, and the stream is
    // then empty with no block left in use.
    EXPECT_EQ(OSAL_tBufferSeekHeadBits(m_hBuffer, tLeft + 5), tLeft);
    EXPECT_EQ(un32InUse(), 0u);
}

// Block sizes 1, 3, 5 and 64 (shifted left by one), in mutex and in critical-section mode.
INSTANTIATE_TEST_SUITE_P(BlockSizes, BufferModelTest,
                         ::testing::Values(1u << 1, 3u << 1, (5u << 1) | 1u, 64u << 1));

} // namespace
