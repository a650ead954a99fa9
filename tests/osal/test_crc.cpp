// CRC calculators: each kind's check value, incremental against one-shot computation over
// buffers of small blocks, the CRC-32 kind against zlib, the shared objects with their
// references, and the kinds side by side on a started OSAL.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <pthread.h>
#include <zlib.h>

#include "osal/osal.h"
#include "osal/osal_buffer.h"
#include "osal/osal_core.h"
#include "osal/osal_crc.h"

namespace
{

using Bytes = std::vector<uint8_t>;

// Compares CRC calculators over chained buffer blocks with fixed values, zlib and a bit-at-a-time
// calculation, then tests how calculator objects are shared. The fixture tests fill a buffer,
// fetch the kind's initial value and pass it through the compute call, which returns the running
// value and reports the bytes it covered. Creating hands out a reference and deleting drops one,
// so the two must pair up. The last test starts an OSAL that nothing here stops, so the tests
// ahead of it run without one.
const Bytes kCheck = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

// A pool of small blocks, so that every computation walks several of them.
class CrcTest : public ::testing::Test
{
  protected:
    // Blocks of five bytes make even the nine check digits span two of them. A failed ASSERT here
    // makes gtest skip the test body.
    void SetUp() override
    {
        ASSERT_EQ(OSAL_eBlockPoolCreate(&m_hPool, "crc", 5, 4096, 0), OSAL_SUCCESS);
        m_hBuffer = OSAL_hBufferAllocate(m_hPool, FALSE, FALSE, 0);
        ASSERT_NE(m_hBuffer, nullptr);
    }

    // The buffer takes its blocks from the pool, so it has to be freed before the pool is deleted.
    void TearDown() override
    {
        EXPECT_EQ(OSAL_eBufferFree(m_hBuffer), OSAL_SUCCESS);
        EXPECT_EQ(OSAL_eBlockPoolDelete(m_hPool), OSAL_SUCCESS);
    }

    void vFill(const Bytes& rData)
    {
        // Moving the head over the whole current size empties the buffer, so the same one can be
        // filled again and again. The size counts whole bytes; a test that appends single bits has
        // to remove them itself.
        OSAL_tBufferSeekHead(m_hBuffer, OSAL_tBufferGetSize(m_hBuffer));
        ASSERT_EQ(OSAL_tBufferWriteTail(m_hBuffer, rData.data(), rData.size(), FALSE), rData.size());
    }

    // The kind's initial value continued over a byte range in one call.
    uint32_t un32OneShot(OSAL_CRC_OBJECT hCrc, size_t tOffset, size_t tLength)
    {
        uint32_t un32Value = 0;
        // EXPECT is used because gtest's ASSERT macros need a function that returns void. A
        // failure is recorded and the calculation still runs.
        EXPECT_TRUE(OSAL_bCrcInitialize(hCrc, &un32Value));
        size_t tCovered = 0;
        un32Value = OSAL_un32CrcComputeBuffer(hCrc, un32Value, m_hBuffer, tOffset, tLength, &tCovered);
        EXPECT_EQ(tCovered, tLength);
        return un32Value;
    }

    OSAL_BLOCK_POOL_OBJECT m_hPool = nullptr;
    OSAL_BUFFER_OBJECT m_hBuffer = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------------------------

TEST_F(CrcTest, CheckValuesOfEveryKind)
{
    // The expected value is the running value as the compute call returns it, with no final
    // complement.
    struct Case
    {
        OSAL_CRC_TYPE_ENUM eType;
        const char* pacName;
        uint32_t un32Initial;
        Bytes sData;
        uint32_t un32Expected;
    };
    // The signed kind returns its 16 bits sign-extended, and two rows pin both cases: 0x9F07 has
    // its top bit set and becomes 0xFFFF9F07, while 0x3C90 stays as it is.
    const Case acCases[] = {
        {OSAL_CRC_TYPE_CCITT_CRC16, "CCITT-CRC16", 0x1D0F, kCheck, 0xE5CC},
        {OSAL_CRC_TYPE_SIGNED_CRC16, "SIGNED-CRC16", 0, kCheck, 0xFFFF9F07},
        {OSAL_CRC_TYPE_SIGNED_CRC16, "SIGNED-CRC16", 0, {'a', 'b', 'c'}, 0x3C90},
        {OSAL_CRC_TYPE_UNKNOWN, "unknown", 0xFFFF, kCheck, 0x29B1},
        {OSAL_CRC_TYPE_ISO3309_CRC32, "ISO3309_CRC32", 0xFFFFFFFF, kCheck, 0x340BC6D9},
    };
    for (const Case& rCase : acCases)
    {
        const OSAL_CRC_KIND_STRUCT* psKind = OSAL_psCrcKind(rCase.eType);
        ASSERT_NE(psKind, nullptr);
        EXPECT_STREQ(psKind->pacName, rCase.pacName);
        OSAL_CRC_OBJECT hCrc = nullptr;
        ASSERT_EQ(OSAL_eCrcCreate(&hCrc, rCase.eType), OSAL_SUCCESS) << rCase.pacName;
        uint32_t un32Value = 0;
        ASSERT_TRUE(OSAL_bCrcInitialize(hCrc, &un32Value));
        EXPECT_EQ(un32Value, rCase.un32Initial) << rCase.pacName;
        vFill(rCase.sData);
        EXPECT_EQ(un32OneShot(hCrc, 0, rCase.sData.size()), rCase.un32Expected) << rCase.pacName;
        EXPECT_EQ(OSAL_eCrcDelete(hCrc), OSAL_SUCCESS);
    }
    EXPECT_EQ(~0x340BC6D9u, 0xCBF43926u); // the published CRC-32 once complemented
    // A number that belongs to no kind gives null instead of the entry of the unknown kind.
    EXPECT_EQ(OSAL_psCrcKind(static_cast<OSAL_CRC_TYPE_ENUM>(4)), nullptr);
}

TEST_F(CrcTest, IncrementalEqualsOneShotAndRangesStartAnywhere)
{
    // The fixed seed gives the same data and the same cuts on each run, so a failure can be
    // repeated.
    std::mt19937 tRandom(1234);
    Bytes sData(300);
    for (uint8_t& rByte : sData)
    {
        rByte = static_cast<uint8_t>(tRandom());
    }
    vFill(sData);
    for (uint32_t un32Kind = 0; un32Kind < OSAL_CRC_TYPE_COUNT; un32Kind++)
    {
        OSAL_CRC_OBJECT hCrc = nullptr;
        ASSERT_EQ(OSAL_eCrcCreate(&hCrc, static_cast<OSAL_CRC_TYPE_ENUM>(un32Kind)), OSAL_SUCCESS);
        const uint32_t un32Whole = un32OneShot(hCrc, 0, sData.size());
        for (int iTrial = 0; iTrial < 20; iTrial++)
        {
            uint32_t un32Value = 0;
            ASSERT_TRUE(OSAL_bCrcInitialize(hCrc, &un32Value));
            size_t tDone = 0;
            while (tDone < sData.size())
            {
                // Pieces are 1 to 37 bytes long, so cuts fall inside blocks as well as on their
                // borders. The minimum trims the last piece: with 290 of 300 bytes done and 20
                // drawn, 10 are taken.
                const size_t tPiece = std::min<size_t>(sData.size() - tDone, 1 + tRandom() % 37);
                size_t tCovered = 0;
                // The returned value is the start value of the next piece, which is all the state
                // that passes between calls.
                un32Value = OSAL_un32CrcComputeBuffer(hCrc, un32Value, m_hBuffer, tDone, tPiece, &tCovered);
                ASSERT_EQ(tCovered, tPiece);
                tDone += tPiece;
            }
            EXPECT_EQ(un32Value, un32Whole) << "kind " << un32Kind;
        }
        // A range that starts inside the second block (blocks of 5) against a flat copy.
        OSAL_BUFFER_OBJECT hFlat = OSAL_hBufferAllocate(m_hPool, FALSE, FALSE, 0);
        ASSERT_NE(hFlat, nullptr);
        // Byte 7 is the third byte of the second block. The flat buffer holds bytes 7 to 56 from
        // its own start, so the same data is cut into blocks at other places and must still give
        // the same value.
        ASSERT_EQ(OSAL_tBufferWriteTail(hFlat, sData.data() + 7, 50, FALSE), 50u);
        uint32_t un32Flat = 0;
        ASSERT_TRUE(OSAL_bCrcInitialize(hCrc, &un32Flat));
        size_t tCovered = 0;
        un32Flat = OSAL_un32CrcComputeBuffer(hCrc, un32Flat, hFlat, 0, 50, &tCovered);
        EXPECT_EQ(un32OneShot(hCrc, 7, 50), un32Flat) << "kind " << un32Kind;
        EXPECT_EQ(OSAL_eBufferFree(hFlat), OSAL_SUCCESS);
        EXPECT_EQ(OSAL_tBufferGetSize(m_hBuffer), sData.size()); // nothing was consumed
        EXPECT_EQ(OSAL_eCrcDelete(hCrc), OSAL_SUCCESS);
    }
}

TEST_F(CrcTest, Crc32KindEqualsZlibOnRandomData)
{
    OSAL_CRC_OBJECT hCrc = nullptr;
    ASSERT_EQ(OSAL_eCrcCreate(&hCrc, OSAL_CRC_TYPE_ISO3309_CRC32), OSAL_SUCCESS);
    std::mt19937 tRandom(99);
    for (int iTrial = 0; iTrial < 100; iTrial++)
    {
        // Sizes run from 0 to 1999, so an empty buffer can occur.
        Bytes sData(tRandom() % 2000);
        for (uint8_t& rByte : sData)
        {
            rByte = static_cast<uint8_t>(tRandom());
        }
        vFill(sData);
        // Over no data the running value is still the initial 0xFFFFFFFF. Its complement is 0,
        // which is also zlib's result for zero bytes.
        const uint32_t un32Ours = sData.empty() ? 0xFFFFFFFFu : un32OneShot(hCrc, 0, sData.size());
        const uint32_t un32Zlib =
            static_cast<uint32_t>(crc32(0, sData.data(), static_cast<uInt>(sData.size())));
        // zlib complements its result at the end and this kind does not, so the complement is
        // taken here before comparing.
        EXPECT_EQ(~un32Ours, un32Zlib) << sData.size() << " bytes";
    }
    EXPECT_EQ(OSAL_eCrcDelete(hCrc), OSAL_SUCCESS);
}

TEST_F(CrcTest, Crc32KindEqualsZlibOverLongBlocksAtEveryLengthAndStart)
{
    // Blocks long enough for the wide paths (64-byte folds, 16-byte lanes, the tail bytes): every
    // length up to a few folds, from starts that leave the data at every alignment.
    constexpr uint32_t un32BlockBytes = 4096;
    // 700 bytes are ten 64-byte folds and 60 bytes more, so every remainder after a fold occurs.
    constexpr size_t tLongest = 700;
    // Sixteen successive starts cover each position within a 16-byte lane once.
    constexpr size_t tStarts = 16;
    OSAL_BLOCK_POOL_OBJECT hPool = nullptr;
    // One 4096-byte block can hold all 716 bytes, so the calculation gets long unbroken runs,
    // unlike in the fixture's pool.
    ASSERT_EQ(OSAL_eBlockPoolCreate(&hPool, "crclong", un32BlockBytes, 4, 0), OSAL_SUCCESS);
    OSAL_BUFFER_OBJECT hBuffer = OSAL_hBufferAllocate(hPool, FALSE, FALSE, 0);
    ASSERT_NE(hBuffer, nullptr);
    std::mt19937 tRandom(7);
    // The tail of 16 bytes keeps the longest range inside the data: start 15 plus 700 ends at 715.
    Bytes sData(tLongest + tStarts);
    for (uint8_t& rByte : sData)
    {
        rByte = static_cast<uint8_t>(tRandom());
    }
    ASSERT_EQ(OSAL_tBufferWriteTail(hBuffer, sData.data(), sData.size(), FALSE), sData.size());
    OSAL_CRC_OBJECT hCrc = nullptr;
    ASSERT_EQ(OSAL_eCrcCreate(&hCrc, OSAL_CRC_TYPE_ISO3309_CRC32), OSAL_SUCCESS);
    for (size_t tStart = 0; tStart < tStarts; tStart++)
    {
        for (size_t tLength = 1; tLength <= tLongest; tLength++)
        {
            size_t tCovered = 0;
            // The kind's initial value is passed directly, which spares an initialize call in each
            // of the 11200 combinations.
            const uint32_t un32Ours =
                OSAL_un32CrcComputeBuffer(hCrc, 0xFFFFFFFFu, hBuffer, tStart, tLength, &tCovered);
            ASSERT_EQ(tCovered, tLength);
            const uint32_t un32Zlib =
                static_cast<uint32_t>(crc32(0, sData.data() + tStart, static_cast<uInt>(tLength)));
            // ASSERT stops at the first mismatch; a broken path would otherwise print thousands of
            // them.
            ASSERT_EQ(~un32Ours, un32Zlib) << tLength << " bytes from " << tStart;
        }
    }
    EXPECT_EQ(OSAL_eCrcDelete(hCrc), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_eBufferFree(hBuffer), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_eBlockPoolDelete(hPool), OSAL_SUCCESS);
}

TEST_F(CrcTest, TheSixteenBitKindsFollowTheirBytewiseDefinition)
{
    // Independent bit-at-a-time forms of the two update rules.
    auto un16Msb = [](uint16_t un16Crc, uint8_t un8Byte)
    {
        // The byte enters at the top because this rule works from the highest bit down.
        un16Crc = static_cast<uint16_t>(un16Crc ^ (un8Byte << 8));
        for (int iBit = 0; iBit < 8; iBit++)
        {
            // The shift is done in int and the cast drops the bit that leaves the top. For byte
            // 0x01 on a zero CRC, 0x0100 reaches 0x8000 after seven shifts, and the eighth leaves
            // 0x1021.
            un16Crc = static_cast<uint16_t>((un16Crc & 0x8000) ? (un16Crc << 1) ^ 0x1021 : un16Crc << 1);
        }
        return un16Crc;
    };
    // A table entry is the update of a zero CRC by its index, so entry 1 is 0x1021.
    auto un16Table = [&](uint32_t un32Index) { return un16Msb(0, static_cast<uint8_t>(un32Index)); };
    std::mt19937 tRandom(5);
    Bytes sData(500);
    for (uint8_t& rByte : sData)
    {
        rByte = static_cast<uint8_t>(tRandom());
    }
    vFill(sData);
    uint16_t un16Ccitt = 0x1D0F;
    // The type must be signed, because the right shift below is meant to carry the sign along.
    int16_t n16Signed = 0;
    for (uint8_t un8Byte : sData)
    {
        un16Ccitt = un16Msb(un16Ccitt, un8Byte);
        // The cast to unsigned keeps the sign out of the index, which stays within 0 to 255.
        const uint32_t un32Index = (static_cast<uint16_t>(n16Signed) & 0xFF) ^ un8Byte;
        // For a negative value the shift fills with ones: 0x9F07 becomes 0xFF9F, where an unsigned
        // shift would give 0x009F and a different CRC.
        n16Signed = static_cast<int16_t>((n16Signed >> 8) ^ un16Table(un32Index));
    }
    OSAL_CRC_OBJECT hCcitt = nullptr, hSigned = nullptr;
    ASSERT_EQ(OSAL_eCrcCreate(&hCcitt, OSAL_CRC_TYPE_CCITT_CRC16), OSAL_SUCCESS);
    ASSERT_EQ(OSAL_eCrcCreate(&hSigned, OSAL_CRC_TYPE_SIGNED_CRC16), OSAL_SUCCESS);
    EXPECT_EQ(un32OneShot(hCcitt, 0, sData.size()), un16Ccitt);
    // Going through int32_t repeats the sign extension of the returned value; a direct cast from
    // uint16_t would lose it.
    EXPECT_EQ(un32OneShot(hSigned, 0, sData.size()), static_cast<uint32_t>(static_cast<int32_t>(n16Signed)));
    EXPECT_EQ(OSAL_eCrcDelete(hCcitt), OSAL_SUCCESS);
    EXPECT_EQ(OSAL_eCrcDelete(hSigned), OSAL_SUCCESS);
}

TEST_F(CrcTest, ComputeBufferEdges)
{
    OSAL_CRC_OBJECT hCrc = nullptr;
    ASSERT_EQ(OSAL_eCrcCreate(&hCrc, OSAL_CRC_TYPE_CCITT_CRC16), OSAL_SUCCESS);
    vFill(kCheck);
    // 77 is no count these calls could report, so finding it again proves the output was left
    // alone.
    size_t tCovered = 77;
    EXPECT_EQ(OSAL_un32CrcComputeBuffer(hCrc, 0x1234, m_hBuffer, 0, 0, &tCovered), 0x1234u); // zero length
    EXPECT_EQ(tCovered, 77u);
    EXPECT_EQ(OSAL_un32CrcComputeBuffer(hCrc, 0x1234, nullptr, 0, 4, &tCovered), 0x1234u);
    EXPECT_EQ(tCovered, 77u);
    // Without a place for the covered count nothing is computed, and the start value comes back.
    EXPECT_EQ(OSAL_un32CrcComputeBuffer(hCrc, 0x1234, m_hBuffer, 0, 4, nullptr), 0x1234u);
    // An invalid handle answers 0, whereas the other refused calls return the value they were
    // given.
    EXPECT_EQ(OSAL_un32CrcComputeBuffer(nullptr, 0x1234, m_hBuffer, 0, 4, &tCovered), 0u); // invalid handle
    // A buffer shorter than the range: fewer bytes covered, the same value as over those bytes.
    const uint32_t un32Full = un32OneShot(hCrc, 2, 7);
    // Nine bytes less the offset of 2 leave 7 of the 100 requested, so the value must equal that
    // of the exact range.
    EXPECT_EQ(OSAL_un32CrcComputeBuffer(hCrc, 0x1D0F, m_hBuffer, 2, 100, &tCovered), un32Full);
    EXPECT_EQ(tCovered, 7u);
    // Offset 20 lies behind the nine bytes. Here the count is written as 0, replacing the 7 from
    // before, unlike the zero-length call that leaves it untouched.
    EXPECT_EQ(OSAL_un32CrcComputeBuffer(hCrc, 0x1D0F, m_hBuffer, 20, 5, &tCovered), 0x1D0Fu);
    EXPECT_EQ(tCovered, 0u);
    // A buffer holding a partial byte: unchanged, nothing covered.
    const uint8_t un8Bit = 0x80;
    ASSERT_EQ(OSAL_tBufferWriteTailBits(m_hBuffer, &un8Bit, 0, 1, FALSE), 1u);
    // Bytes 0 to 8 are all whole, yet the single extra bit at the end is enough to refuse the
    // range.
    EXPECT_EQ(OSAL_un32CrcComputeBuffer(hCrc, 0x1D0F, m_hBuffer, 0, 9, &tCovered), 0x1D0Fu);
    EXPECT_EQ(tCovered, 0u);
    // Nine bytes and one bit make 73 bits; taking them all leaves the buffer empty.
    EXPECT_EQ(OSAL_tBufferSeekHeadBits(m_hBuffer, 73), 73u);
    EXPECT_EQ(OSAL_eCrcDelete(hCrc), OSAL_SUCCESS);
}

// ---------------------------------------------------------------------------------------------
// Objects
// ---------------------------------------------------------------------------------------------

TEST(CrcObject, OneSharedObjectPerKind)
{
    // A non-null start value makes it visible that a refused kind clears the handle.
    OSAL_CRC_OBJECT hFirst = reinterpret_cast<OSAL_CRC_OBJECT>(0x1);
    EXPECT_EQ(OSAL_eCrcCreate(nullptr, OSAL_CRC_TYPE_CCITT_CRC16), OSAL_ERROR_INVALID_POINTER);
    EXPECT_EQ(OSAL_eCrcCreate(&hFirst, static_cast<OSAL_CRC_TYPE_ENUM>(4)), OSAL_ERROR_INVALID_INPUT);
    EXPECT_EQ(hFirst, nullptr);
    EXPECT_EQ(OSAL_eCrcList(), OSAL_ERROR_UNSUPPORTED_API);

    ASSERT_EQ(OSAL_eCrcCreate(&hFirst, OSAL_CRC_TYPE_ISO3309_CRC32), OSAL_SUCCESS);
    OSAL_CRC_OBJECT hSecond = nullptr;
    ASSERT_EQ(OSAL_eCrcCreate(&hSecond, OSAL_CRC_TYPE_ISO3309_CRC32), OSAL_SUCCESS);
    EXPECT_EQ(hFirst, hSecond);
    // Both variables hold the same handle, so this drops one of two references and the object must
    // stay usable.
    EXPECT_EQ(OSAL_eCrcDelete(hFirst), OSAL_SUCCESS);
    uint32_t un32Value = 0;
    EXPECT_TRUE(OSAL_bCrcInitialize(hSecond, &un32Value)); // one reference left
    EXPECT_EQ(un32Value, 0xFFFFFFFFu);
    EXPECT_EQ(OSAL_eCrcDelete(hSecond), OSAL_SUCCESS);
    EXPECT_FALSE(OSAL_bCrcInitialize(hSecond, &un32Value)); // gone
    // The last delete ended the object, so its handle is now refused like any stale one.
    EXPECT_EQ(OSAL_eCrcDelete(hSecond), OSAL_ERROR_INVALID_HANDLE);
    EXPECT_FALSE(OSAL_bCrcInitialize(nullptr, &un32Value));
    // The unknown kind is a real calculator that can be created, which gives a valid handle for
    // testing a null output.
    ASSERT_EQ(OSAL_eCrcCreate(&hFirst, OSAL_CRC_TYPE_UNKNOWN), OSAL_SUCCESS);
    EXPECT_FALSE(OSAL_bCrcInitialize(hFirst, nullptr));
    EXPECT_EQ(OSAL_eCrcDelete(hFirst), OSAL_SUCCESS);
}

TEST(CrcObject, ConcurrentCreatorsShareAndTheLastDeleteFrees)
{
    std::atomic<int> iMismatches{0};
    std::vector<std::thread> atThreads;
    for (int iThread = 0; iThread < 4; iThread++)
    {
        // Threads count their failures in an atomic, and the test makes a single assertion after
        // the join. Four threads with 300 rounds each keep creating and dropping references to the
        // one shared object, so creations meet last deletes.
        atThreads.emplace_back(
            [&]
            {
                for (int iRound = 0; iRound < 300; iRound++)
                {
                    OSAL_CRC_OBJECT hCrc = nullptr;
                    uint32_t un32Value = 0;
                    // The initial value is checked between create and delete, while the thread
                    // holds a reference; a wrong value or a refused handle would mean that another
                    // thread's delete had taken the object away.
                    if (OSAL_eCrcCreate(&hCrc, OSAL_CRC_TYPE_CCITT_CRC16) != OSAL_SUCCESS ||
                        !OSAL_bCrcInitialize(hCrc, &un32Value) || un32Value != 0x1D0F ||
                        OSAL_eCrcDelete(hCrc) != OSAL_SUCCESS)
                    {
                        iMismatches++;
                    }
                }
            });
    }
    for (std::thread& rThread : atThreads)
    {
        // The threads use the counter by reference, so they must have ended before it is read and
        // goes out of scope.
        rThread.join();
    }
    EXPECT_EQ(iMismatches.load(), 0);
    // Every reference was dropped: a new creation makes a fresh object that one delete frees.
    OSAL_CRC_OBJECT hCrc = nullptr;
    ASSERT_EQ(OSAL_eCrcCreate(&hCrc, OSAL_CRC_TYPE_CCITT_CRC16), OSAL_SUCCESS);
    // If a thread had left a reference behind, this single delete would not free the object and
    // the initialize call below would still succeed.
    EXPECT_EQ(OSAL_eCrcDelete(hCrc), OSAL_SUCCESS);
    uint32_t un32Value = 0;
    EXPECT_FALSE(OSAL_bCrcInitialize(hCrc, &un32Value));
}

// ---------------------------------------------------------------------------------------------
// On a started OSAL (its object list of CRC calculators in use)
// ---------------------------------------------------------------------------------------------

std::atomic<bool> gbStarted{false};

// Setting the flag tells the waiting test that the start got as far as its handler; TRUE lets the
// start succeed.
BOOLEAN bStartHandler(void*)
{
    gbStarted = true;
    return TRUE;
}

// The start needs a thread of its own, because a successful one ends its caller and would take the
// test's thread with it.
void* pvStartThread(void*)
{
    // The braces zero the record, so the hooks not set here are null.
    OSAL_START_STRUCT sStart{};
    sStart.bStartHandler = bStartHandler;
    (void)OSAL_bStart(&sStart); // ends this thread on success
    return nullptr;
}

TEST(CrcObject, AllKindsLiveSideBySideOnAStartedOsal)
{
    pthread_t tThread;
    ASSERT_EQ(pthread_create(&tThread, nullptr, pvStartThread, nullptr), 0);
    // Waits at most 500 times 10 ms, about five seconds, so a start that hangs becomes a failed
    // test.
    for (int iWait = 0; iWait < 500 && !gbStarted; iWait++)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(gbStarted.load());
    ASSERT_NE(OSAL_hObjectListGet(OSAL_OBJECT_TYPE_CRC), nullptr);
    // Kind 0 first: a later kind must not be taken for it.
    OSAL_CRC_OBJECT ahCrc[OSAL_CRC_TYPE_COUNT] = {};
    // All kinds are created and held before any is checked, so that they are in the list at the
    // same time.
    for (uint32_t un32Kind = 0; un32Kind < OSAL_CRC_TYPE_COUNT; un32Kind++)
    {
        ASSERT_EQ(OSAL_eCrcCreate(&ahCrc[un32Kind], static_cast<OSAL_CRC_TYPE_ENUM>(un32Kind)), OSAL_SUCCESS)
            << "kind " << un32Kind;
    }
    // Indexed by kind number, so the order must follow the enumeration.
    const uint32_t aun32Initial[] = {0x1D0F, 0, 0xFFFF, 0xFFFFFFFF};
    for (uint32_t un32Kind = 0; un32Kind < OSAL_CRC_TYPE_COUNT; un32Kind++)
    {
        // Comparing with the lower kinds alone still meets each pair once: kind 2 is held against
        // 0 and 1.
        for (uint32_t un32Other = 0; un32Other < un32Kind; un32Other++)
        {
            EXPECT_NE(ahCrc[un32Kind], ahCrc[un32Other]);
        }
        OSAL_CRC_OBJECT hAgain = nullptr;
        ASSERT_EQ(OSAL_eCrcCreate(&hAgain, static_cast<OSAL_CRC_TYPE_ENUM>(un32Kind)), OSAL_SUCCESS);
        EXPECT_EQ(hAgain, ahCrc[un32Kind]);
        uint32_t un32Value = 0;
        ASSERT_TRUE(OSAL_bCrcInitialize(hAgain, &un32Value));
        EXPECT_EQ(un32Value, aun32Initial[un32Kind]);
        // Drops just the second reference; the one in the array keeps the object alive for the
        // later comparisons.
        EXPECT_EQ(OSAL_eCrcDelete(hAgain), OSAL_SUCCESS);
    }
    for (OSAL_CRC_OBJECT hCrc : ahCrc)
    {
        EXPECT_EQ(OSAL_eCrcDelete(hCrc), OSAL_SUCCESS);
    }
    uint32_t un32Value = 0;
    // With the array's references gone, the handle of kind 0 must be refused, so the list has not
    // kept its object alive.
    EXPECT_FALSE(OSAL_bCrcInitialize(ahCrc[0], &un32Value));
}

} // namespace
