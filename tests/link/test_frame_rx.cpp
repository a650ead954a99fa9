// The frame receiver fed from memory: checksum, hunt and resynchronisation, splits across reads,
// length limits per type, the dropped link frame, buffer and queue exhaustion, ring wrap-around,
// and agreement with the simulator's own decoder over random streams.
#include <gtest/gtest.h>

#include <random>

#include "link/test_frame_support.h"

using frame_test::aFrame;
using frame_test::aJoin;
using frame_test::aPayload;
using frame_test::Bytes;

namespace
{

// What a delivered frame's buffer holds: sequence, masked type, length, payload.
Bytes aDelivered(uint8_t un8Type, const Bytes& aBody, uint8_t un8Sequence = 0)
{
    // The expected bytes leave out the two sync bytes and the checksum: sequence, masked type,
    // length high byte first, then the payload. A 400-byte payload gives the length bytes 0x01
    // 0x90. Masking here lets a test pass the type byte as sent, so 0x21 is expected back as type
    // 1.
    Bytes aOut = {un8Sequence, static_cast<uint8_t>(un8Type & VQRLL_TYPE_MASK),
                  static_cast<uint8_t>(aBody.size() >> 8), static_cast<uint8_t>(aBody.size() & 0xFF)};
    aOut.insert(aOut.end(), aBody.begin(), aBody.end());
    return aOut;
}

// Each test gets its own pool, queue and receiver. Bytes go in through vFeed, the receiver puts
// each accepted frame in a pool buffer and posts an event to the queue, and aDrain turns the
// events back into plain bytes to compare. A test that feeds more than the queue or the pool can
// hold has to drain in between, or frames are dropped.
class FrameRxTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a half-built
        // fixture.
        ASSERT_TRUE(frame_test::bStart());
        ASSERT_EQ(OSAL_eBlockPoolCreate(&mhPool, "test:RxPayload", VQRLL_RX_POOL_BLOCK_BYTES,
                                        VQRLL_RX_POOL_BLOCKS, 0),
                  OSAL_SUCCESS);
        ASSERT_EQ(
            OSAL_eQueueCreate(&mhQueue, "test:EventQ", VQRLL_EVENT_QUEUE_DEPTH, sizeof(STI_EVENT_STRUCT), 0),
            OSAL_SUCCESS);
        // The pool and the queue come first because the receiver is given both handles when it is
        // created.
        mpsRx = VQRLL_psRxCreate("test:Rx:Ctrl", nullptr, nullptr, mhPool, mhQueue);
        ASSERT_NE(mpsRx, nullptr);
    }
    // The order matters: the queue is drained first so that frames a test left unread go back to
    // the pool, and the receiver is freed before the queue and the pool it was given. Only then
    // does a count other than zero mean that a buffer was really lost.
    void TearDown() override
    {
        (void)aDrain();
        VQRLL_vRxFree(mpsRx);
        EXPECT_EQ(OSAL_eQueueDelete(mhQueue), OSAL_SUCCESS);
        EXPECT_EQ(frame_test::un32PoolInUse(mhPool), 0u) << "a receive buffer was lost";
        EXPECT_EQ(OSAL_eBlockPoolDelete(mhPool), OSAL_SUCCESS);
    }
    void vFeed(const Bytes& aBytes)
    {
        // The receiver must take the whole read in one call; nothing here feeds a remainder again.
        // An empty read is allowed and must report 0 bytes, which the split test uses at its first
        // and last position.
        EXPECT_EQ(VQRLL_tRxFeed(mpsRx, aBytes.data(), aBytes.size()), aBytes.size());
    }
    // Every frame delivered so far (buffers freed), in order.
    std::vector<Bytes> aDrain()
    {
        std::vector<Bytes> aOut;
        void* pvMessage = nullptr;
        uint32_t un32Size = 0;
        // The wait is 0, so the loop ends as soon as the queue is empty. That works only because a
        // completed frame is already posted when vFeed returns.
        while (OSAL_eQueueGet(mhQueue, &pvMessage, &un32Size, 0) == OSAL_SUCCESS)
        {
            auto* psEvent = static_cast<STI_EVENT_STRUCT*>(pvMessage);
            EXPECT_EQ(psEvent->un32Kind, STI_EVENT_RECEIVED);
            // The expectation above does not stop the test, so the kind is checked again before
            // the union is read as a buffer handle.
            if (psEvent->un32Kind == STI_EVENT_RECEIVED)
            {
                // The bytes are copied out before the buffer goes back to the pool. The message
                // that carried the handle is a separate allocation and is freed on its own below.
                aOut.push_back(frame_test::aBufferBytes(psEvent->u.hBuffer));
                EXPECT_EQ(OSAL_eBufferFree(psEvent->u.hBuffer), OSAL_SUCCESS);
            }
            EXPECT_EQ(OSAL_eMessageFree(pvMessage), OSAL_SUCCESS);
        }
        return aOut;
    }

    OSAL_BLOCK_POOL_OBJECT mhPool = nullptr;
    OSAL_QUEUE_OBJECT mhQueue = nullptr;
    // Also read directly by the ring test, which follows the read position inside this structure.
    VQRLL_RX_STRUCT* mpsRx = nullptr;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Checksum
// ---------------------------------------------------------------------------------------------

TEST(FrameChecksum, KnownVectorsAndContinuation)
{
    struct Case
    {
        Bytes aBytes;
        uint16_t un16Expected;
    };
    // The checksummed bytes run from the sequence byte to the end of the payload, without the sync
    // bytes. In the confirmation row 0x02 is the sequence, 0x01 the type, 0x00 0x03 the length,
    // and 0x40 0x20 0x00 the three payload bytes. The first row fixes the result for no bytes at
    // all.
    const Case asCases[] = {
        {{}, 0x85A5},
        {{0x00, 0x00, 0x00, 0x03, 0x00, 0x04, 0x01}, 0x24AC},       // link status request
        {{0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x00}, 0x1FAA},       // link start response
        {{0x02, 0x01, 0x00, 0x03, 0x40, 0x20, 0x00}, 0x2509},       // confirmation 0x4020
        {{0x05, 0x01, 0x00, 0x04, 0xCE, 0x82, 0x04, 0x01}, 0xC905}, // response 0xCE82
        {{0x06, 0x01, 0x00, 0x04, 0x8E, 0x84, 0x01, 0x00}, 0xBDC0}, // indication 0x8E84
    };
    for (const Case& rCase : asCases)
    {
        EXPECT_EQ(VQRLL_un16Checksum(rCase.aBytes.data(), rCase.aBytes.size(), VQRLL_CHECKSUM_SEED),
                  rCase.un16Expected);
    }
    // The fixed seed gives the same numbers on every run, so a failing round can be repeated.
    std::mt19937 tRandom(7);
    for (int iRound = 0; iRound < 200; iRound++)
    {
        Bytes aBytes(tRandom() % 300);
        for (uint8_t& rByte : aBytes)
        {
            rByte = static_cast<uint8_t>(tRandom());
        }
        // The test for an empty vector avoids a modulo by zero. Otherwise the cut lies between 0
        // and size - 1, so the first part may be empty but the second is not.
        const size_t tCut = aBytes.empty() ? 0 : tRandom() % aBytes.size();
        const uint16_t un16Whole = VQRLL_un16Checksum(aBytes.data(), aBytes.size(), VQRLL_CHECKSUM_SEED);
        // The inner call runs over the first part and its result is the seed for the second. This
        // continuation must give the same value as one pass over everything.
        const uint16_t un16Parts =
            VQRLL_un16Checksum(aBytes.data() + tCut, aBytes.size() - tCut,
                               VQRLL_un16Checksum(aBytes.data(), tCut, VQRLL_CHECKSUM_SEED));
        EXPECT_EQ(un16Whole, un16Parts);
        EXPECT_EQ(un16Whole, SIMF_un16Checksum(aBytes.data(), aBytes.size()))
            << "disagrees with the simulator";
    }
}

// ---------------------------------------------------------------------------------------------
// Assembly across reads
// ---------------------------------------------------------------------------------------------

TEST_F(FrameRxTest, FrameSplitAtEveryPositionIntoTwoAndThreeReads)
{
    const Bytes aBody = aPayload(40);
    const Bytes aWhole = aFrame(VQRLL_TYPE_CONTROL, aBody, 9);
    // The frame is 48 bytes long: 2 sync, 4 header, 40 payload and 2 checksum. Position 0 makes
    // the first read empty and position 48 the second. One receiver serves all splits, so each
    // round also needs the one before to have left nothing behind.
    for (size_t i = 0; i <= aWhole.size(); i++)
    {
        vFeed(Bytes(aWhole.begin(), aWhole.begin() + static_cast<std::ptrdiff_t>(i)));
        vFeed(Bytes(aWhole.begin() + static_cast<std::ptrdiff_t>(i), aWhole.end()));
        const std::vector<Bytes> aGot = aDrain();
        ASSERT_EQ(aGot.size(), 1u) << "split at " << i;
        EXPECT_EQ(aGot[0], aDelivered(VQRLL_TYPE_CONTROL, aBody, 9)) << "split at " << i;
    }
    // Here both cuts stay strictly inside the frame and j is above i, so none of the three reads
    // is empty.
    for (size_t i = 1; i < aWhole.size(); i++)
    {
        for (size_t j = i + 1; j < aWhole.size(); j++)
        {
            vFeed(Bytes(aWhole.begin(), aWhole.begin() + static_cast<std::ptrdiff_t>(i)));
            vFeed(Bytes(aWhole.begin() + static_cast<std::ptrdiff_t>(i),
                        aWhole.begin() + static_cast<std::ptrdiff_t>(j)));
            vFeed(Bytes(aWhole.begin() + static_cast<std::ptrdiff_t>(j), aWhole.end()));
            const std::vector<Bytes> aGot = aDrain();
            ASSERT_EQ(aGot.size(), 1u) << "splits at " << i << ", " << j;
            EXPECT_EQ(aGot[0], aDelivered(VQRLL_TYPE_CONTROL, aBody, 9));
        }
    }
}

// The same stream must give the same frames whether it arrives in one read or in reads of a single
// byte, where the receiver has to pick up again after each byte of sync, header, payload and
// checksum.
TEST_F(FrameRxTest, SeveralFramesInOneReadAndByteByByte)
{
    const Bytes aLink = aPayload(3, 0x0001);
    const Bytes aControl = aPayload(17, 0xC020);
    const Bytes aData = aPayload(200, 0x0101);
    const Bytes aStream = aJoin({aFrame(VQRLL_TYPE_LINK, aLink, 1), aFrame(VQRLL_TYPE_CONTROL, aControl, 2),
                                 aFrame(VQRLL_TYPE_DATA, aData, 3)});
    const std::vector<Bytes> aExpected = {aDelivered(VQRLL_TYPE_LINK, aLink, 1),
                                          aDelivered(VQRLL_TYPE_CONTROL, aControl, 2),
                                          aDelivered(VQRLL_TYPE_DATA, aData, 3)};
    vFeed(aStream);
    EXPECT_EQ(aDrain(), aExpected);
    for (uint8_t un8Byte : aStream)
    {
        vFeed({un8Byte});
    }
    EXPECT_EQ(aDrain(), aExpected);
}

// ---------------------------------------------------------------------------------------------
// Hunting and resynchronisation
// ---------------------------------------------------------------------------------------------

TEST_F(FrameRxTest, GarbageAndFalseSyncBeforeAFrame)
{
    struct Case
    {
        const char* pacWhat;
        Bytes aPrefix;
    };
    // In the row whose length swallows the frame, the false header claims 5 payload bytes. These
    // are the real frame's DE C6, sequence, type and length high byte; the length low byte 0x0C
    // and the first payload byte are then taken as the checksum. The real sync has already been
    // read past, so the receiver must go back to just behind the false one. In the cut-short row
    // the real frame's own bytes fill the false header, and its length becomes 0xC604, above every
    // limit.
    const Case asCases[] = {
        {"garbage", {0x01, 0x02, 0xFF, 0x00, 0xC6, 0x55}},
        {"a lone first sync byte", {0xDE}},
        {"two first sync bytes (DE DE C6)", {0xDE, 0xDE}},
        {"DE 00 before DE C6", {0xDE, 0x00}},
        {"second sync bytes alone", {0xC6, 0xC6}},
        {"false sync, disabled type", {0xDE, 0xC6, 0x00, 0x04, 0x00, 0x02}},
        {"false sync, oversize length", {0xDE, 0xC6, 0x00, 0x01, 0xFF, 0xFF}},
        {"false sync, zero length", {0xDE, 0xC6, 0x00, 0x01, 0x00, 0x00}},
        {"false sync whose length swallows the frame", {0xDE, 0xC6, 0x00, 0x01, 0x00, 0x05}},
        {"false sync, cut short", {0xDE, 0xC6, 0x00}},
    };
    const Bytes aBody = aPayload(12, 0x80C1);
    for (const Case& rCase : asCases)
    {
        vFeed(aJoin({rCase.aPrefix, aFrame(VQRLL_TYPE_CONTROL, aBody, 4)}));
        const std::vector<Bytes> aGot = aDrain();
        ASSERT_EQ(aGot.size(), 1u) << rCase.pacWhat;
        EXPECT_EQ(aGot[0], aDelivered(VQRLL_TYPE_CONTROL, aBody, 4)) << rCase.pacWhat;
    }
}

// The good frame follows without a gap, so it is found only if the rejection neither skips too far
// nor waits for more data.
TEST_F(FrameRxTest, RejectedFrameFollowedAtOnceByAGoodOne)
{
    const Bytes aGood = aFrame(VQRLL_TYPE_CONTROL, aPayload(10, 0xC0E0), 6);
    struct Case
    {
        const char* pacWhat;
        size_t tOffset; // byte of the bad frame to corrupt
    };
    const Bytes aBad = aFrame(VQRLL_TYPE_CONTROL, aPayload(30, 0x8020), 5);
    // Counted from the first sync byte, 2 is the sequence, 3 the type, 4 and 5 the length, and the
    // payload starts at 6. The chosen offsets leave type and length intact, so the frame passes
    // the header checks and only the checksum can reject it.
    const Case asCases[] = {
        {"checksum high byte", aBad.size() - 2},
        {"checksum low byte", aBad.size() - 1},
        {"payload byte", 12},
        {"sequence byte", 2},
    };
    for (const Case& rCase : asCases)
    {
        Bytes aCorrupt = aBad;
        // XOR with a value other than zero is certain to change the byte.
        aCorrupt[rCase.tOffset] ^= 0x5A;
        vFeed(aJoin({aCorrupt, aGood}));
        const std::vector<Bytes> aGot = aDrain();
        ASSERT_EQ(aGot.size(), 1u) << rCase.pacWhat;
        EXPECT_EQ(aGot[0], aDelivered(VQRLL_TYPE_CONTROL, aPayload(10, 0xC0E0), 6)) << rCase.pacWhat;
    }

    // The hunt resumes inside a rejected frame: a whole frame carried in its payload is found.
    const Bytes aInnerBody = aPayload(8, 0x0101);
    // The outer payload is 19 bytes: two filler bytes, the complete 16-byte inner frame and one
    // trailing byte. The sequences 2 and 3 tell outer and inner apart.
    Bytes aOuter =
        aFrame(VQRLL_TYPE_DATA, aJoin({{0x01, 0x02}, aFrame(VQRLL_TYPE_DATA, aInnerBody, 3), {0x09}}), 2);
    // Only the outer checksum's low byte is damaged; the inner frame keeps its valid checksum.
    aOuter.back() ^= 0xFF;
    vFeed(aOuter);
    const std::vector<Bytes> aGot = aDrain();
    ASSERT_EQ(aGot.size(), 1u);
    EXPECT_EQ(aGot[0], aDelivered(VQRLL_TYPE_DATA, aInnerBody, 3));
}

// ---------------------------------------------------------------------------------------------
// Length limits and types
// ---------------------------------------------------------------------------------------------

TEST_F(FrameRxTest, LengthLimitsAndDisabledTypes)
{
    struct Case
    {
        uint8_t un8Type;
        size_t tLength;
        bool bAccepted;
    };
    // The rows sit on both sides of each limit: at least 2 payload bytes, and at most 32 for link,
    // 1024 for control, 1042 for data and 1088 for audio. A change to a limit in the receiver
    // needs its pair of rows changed too.
    const Case asCases[] = {
        {VQRLL_TYPE_LINK, 0, false},
        {VQRLL_TYPE_LINK, 1, false},
        {VQRLL_TYPE_LINK, 2, true},
        {VQRLL_TYPE_LINK, 32, true},
        {VQRLL_TYPE_LINK, 33, false},
        {VQRLL_TYPE_CONTROL, 0, false},
        {VQRLL_TYPE_CONTROL, 2, true},
        {VQRLL_TYPE_CONTROL, 1024, true},
        {VQRLL_TYPE_CONTROL, 1025, false},
        {VQRLL_TYPE_DATA, 1042, true},
        {VQRLL_TYPE_DATA, 1043, false},
        {VQRLL_TYPE_AUDIO, 1088, true},
        {VQRLL_TYPE_AUDIO, 1089, false},
        {4, 2, false},
        {17, 100, false},
        {30, 2, false},
        {31, 2, false},
        {0x21, 2, true}, // type 1 by its low bits
        {0x23, 50, true},
        {0x24, 2, false},
        {0xFF, 2, false},
    };
    const Bytes aMarker = aFrame(VQRLL_TYPE_CONTROL, aPayload(4, 0xC001), 0x77);
    for (const Case& rCase : asCases)
    {
        const Bytes aBody = aPayload(rCase.tLength, 0x0203);
        // The marker behind each frame shows that a refused frame does not hold up the next one,
        // and that an accepted one ends exactly where its length says.
        vFeed(aJoin({aFrame(rCase.un8Type, aBody, 1), aMarker}));
        std::vector<Bytes> aExpected;
        if (rCase.bAccepted)
        {
            aExpected.push_back(aDelivered(rCase.un8Type, aBody, 1));
        }
        aExpected.push_back(aDelivered(VQRLL_TYPE_CONTROL, aPayload(4, 0xC001), 0x77));
        EXPECT_EQ(aDrain(), aExpected) << "type " << int(rCase.un8Type) << " length " << rCase.tLength;
    }
}

// The drop depends on the link type and the first two payload bytes, not on the length: frame 4
// carries two more bytes and is dropped as well, while frame 3 has the same payload under the
// control type and is delivered.
TEST_F(FrameRxTest, OnlyTheLinkFrame0003IsDropped)
{
    const Bytes aHeartbeat = {0x00, 0x03};
    const Bytes aLinkState = {0x00, 0x02, 0x01};
    vFeed(aJoin({aFrame(VQRLL_TYPE_LINK, aHeartbeat, 1), aFrame(VQRLL_TYPE_LINK, aLinkState, 2),
                 aFrame(VQRLL_TYPE_CONTROL, aHeartbeat, 3),
                 aFrame(VQRLL_TYPE_LINK, {0x00, 0x03, 0x00, 0x00}, 4)}));
    const std::vector<Bytes> aExpected = {aDelivered(VQRLL_TYPE_LINK, aLinkState, 2),
                                          aDelivered(VQRLL_TYPE_CONTROL, aHeartbeat, 3)};
    EXPECT_EQ(aDrain(), aExpected);
}

// ---------------------------------------------------------------------------------------------
// Exhaustion
// ---------------------------------------------------------------------------------------------

// With no receive buffer the frame is lost unconsumed, so the hunt resumes just behind its sync
// bytes; with a buffer the whole frame is consumed. A second frame that begins inside the first
// one's payload and ends after it tells the two apart.
TEST_F(FrameRxTest, NoFreeBufferLosesTheFrameAndHuntsInsideIt)
{
    const Bytes aInnerStart = {0x11, 0x22, 0x33};
    const Bytes aInnerRest = {0x44, 0x55, 0x66, 0x77};
    // 3 bytes of aInnerStart, the 2 checksum bytes of the outer frame and 4 bytes of aInnerRest
    // make 9.
    constexpr uint16_t kun16InnerLength = 3 + 2 + 4; // the outer checksum lands inside the inner payload
    const Bytes aInnerHeader = {0xDE, 0xC6, 0x08, VQRLL_TYPE_DATA, 0x00, kun16InnerLength};
    const Bytes aOuterBody = aJoin({{0x01, 0x05}, aInnerHeader, aInnerStart});
    const Bytes aOuter = aFrame(VQRLL_TYPE_DATA, aOuterBody, 7);
    // The outer frame has to be built first, because its checksum bytes become part of the inner
    // payload.
    const Bytes aInnerBody = aJoin({aInnerStart, {aOuter[aOuter.size() - 2], aOuter.back()}, aInnerRest});
    const Bytes aInner = aFrame(VQRLL_TYPE_DATA, aInnerBody, 8);
    // The header written by hand inside the outer payload must match the one aFrame makes, or the
    // bytes on the line would not form the inner frame.
    ASSERT_TRUE(std::equal(aInnerHeader.begin(), aInnerHeader.end(), aInner.begin()));
    // The outer frame already carries the first 11 of the inner frame's 17 bytes: 6 of header, 3
    // of payload and its own 2 checksum bytes. The tail is the other 6, which are aInnerRest and
    // the inner checksum.
    const Bytes aTail(aInner.end() - static_cast<std::ptrdiff_t>(aInnerRest.size() + 2), aInner.end());

    for (const bool bBuffers : {true, false})
    {
        std::vector<OSAL_BUFFER_OBJECT> ahHeld;
        if (!bBuffers)
        {
            // Takes blocks until the pool has none left, so the outer frame is completed while no
            // buffer can be had.
            for (OSAL_BUFFER_OBJECT hBuffer = OSAL_hBufferAllocate(mhPool, FALSE, FALSE, 0);
                 hBuffer != nullptr; hBuffer = OSAL_hBufferAllocate(mhPool, FALSE, FALSE, 0))
            {
                ahHeld.push_back(hBuffer);
            }
        }
        vFeed(aOuter);
        // The buffers go back before the tail is fed, because the inner frame needs one when it
        // completes.
        for (OSAL_BUFFER_OBJECT hBuffer : ahHeld)
        {
            EXPECT_EQ(OSAL_eBufferFree(hBuffer), OSAL_SUCCESS);
        }
        vFeed(aTail);
        // With buffers the outer frame is consumed up to its checksum, and the six tail bytes
        // alone form no frame. Without them the hunt meets the inner header in the outer payload,
        // and the tail completes that frame.
        const std::vector<Bytes> aExpected = {bBuffers ? aDelivered(VQRLL_TYPE_DATA, aOuterBody, 7)
                                                       : aDelivered(VQRLL_TYPE_DATA, aInnerBody, 8)};
        EXPECT_EQ(aDrain(), aExpected) << (bBuffers ? "with buffers" : "without buffers");
        // Whatever is left over ends in a good frame.
        vFeed(aFrame(VQRLL_TYPE_CONTROL, aPayload(2), 1));
        EXPECT_EQ(aDrain().size(), 1u);
    }
}

TEST_F(FrameRxTest, FullQueueDropsTheFrameAndFreesItsBuffer)
{
    const Bytes aBody = aPayload(400); // two blocks each
    // Nothing is drained in this loop, so the last three frames find the queue full.
    for (uint32_t i = 0; i < VQRLL_EVENT_QUEUE_DEPTH + 3; i++)
    {
        vFeed(aFrame(VQRLL_TYPE_DATA, aBody, static_cast<uint8_t>(i)));
    }
    // Two blocks for each queued frame and none for the three that were dropped; had those kept
    // their buffers, the count would be 6 higher.
    EXPECT_EQ(frame_test::un32PoolInUse(mhPool), VQRLL_EVENT_QUEUE_DEPTH * 2);
    const std::vector<Bytes> aGot = aDrain();
    // Fatal on a mismatch, since back() on an empty vector is undefined.
    ASSERT_EQ(aGot.size(), VQRLL_EVENT_QUEUE_DEPTH);
    // The last frame in the queue is the last one that fitted, so a full queue turns away the
    // newest frame and keeps the older ones.
    EXPECT_EQ(aGot.back(), aDelivered(VQRLL_TYPE_DATA, aBody, VQRLL_EVENT_QUEUE_DEPTH - 1));
    vFeed(aFrame(VQRLL_TYPE_DATA, aBody, 99));
    EXPECT_EQ(aDrain(), std::vector<Bytes>{aDelivered(VQRLL_TYPE_DATA, aBody, 99)});
}

// ---------------------------------------------------------------------------------------------
// Long streams
// ---------------------------------------------------------------------------------------------

TEST_F(FrameRxTest, RingWrapsAroundManyTimes)
{
    std::mt19937 tRandom(11);
    std::vector<Bytes> aExpected;
    Bytes aStream;
    while (aStream.size() < 6 * VQRLL_RING_BYTES)
    {
        // Types 1 to 3 leave out the link type, whose limit of 32 bytes would refuse most of these
        // frames. The longest payload here is 1001 bytes, within the limits of the other three.
        const uint8_t un8Type = static_cast<uint8_t>(1 + tRandom() % 3);
        const size_t tLength = 2 + tRandom() % 1000;
        const Bytes aBody = aPayload(tLength, static_cast<uint16_t>(tRandom()));
        // Wraps after 255; the frame and its expected copy use the same byte, so they still match.
        const uint8_t un8Sequence = static_cast<uint8_t>(aExpected.size());
        aExpected.push_back(aDelivered(un8Type, aBody, un8Sequence));
        const Bytes aOne = aFrame(un8Type, aBody, un8Sequence);
        aStream.insert(aStream.end(), aOne.begin(), aOne.end());
    }
    std::vector<Bytes> aGot;
    size_t tAt = 0;
    size_t tLowestStart = VQRLL_RING_BYTES;
    while (tAt < aStream.size())
    {
        // Reads of 1 to 1500 bytes, the last one cut to what is left, fall without regard to where
        // frames begin or end.
        const size_t tChunk = std::min<size_t>(1 + tRandom() % 1500, aStream.size() - tAt);
        vFeed(Bytes(aStream.begin() + static_cast<std::ptrdiff_t>(tAt),
                    aStream.begin() + static_cast<std::ptrdiff_t>(tAt + tChunk)));
        tAt += tChunk;
        tLowestStart = std::min(tLowestStart, mpsRx->sRead.tFirst);
        // Draining after every read keeps the queue and the pool from filling up, which would drop
        // frames the test expects.
        for (Bytes& rFrame : aDrain())
        {
            aGot.push_back(std::move(rFrame));
        }
    }
    EXPECT_EQ(aGot, aExpected);
    EXPECT_LT(tLowestStart, 100u) << "the read position never came round the ring";
}

// Over random streams of good, damaged and cut frames and noise, the receiver finds exactly the
// frames the simulator's independent decoder finds (less the link frames it drops).
TEST_F(FrameRxTest, AgreesWithTheSimulatorDecoderOnRandomStreams)
{
    std::mt19937 tRandom(23);
    for (int iRound = 0; iRound < 40; iRound++)
    {
        Bytes aStream;
        for (int iPiece = 0; iPiece < 60; iPiece++)
        {
            // Picks 0 to 7 give an unaltered frame of type 0 to 3, 8 a frame with one damaged
            // byte, and 9 a cut frame. The last two may carry any type byte, including disabled
            // ones.
            const uint32_t un32Pick = tRandom() % 10;
            const uint8_t un8Type = static_cast<uint8_t>(un32Pick < 8 ? tRandom() % 4 : tRandom());
            // Lengths run from 0 to 119, so even unaltered frames can be too short, or too long
            // for the link type. Both decoders must refuse the same ones.
            Bytes aBody = aPayload(tRandom() % 120, static_cast<uint16_t>(tRandom() % 4));
            Bytes aOne = aFrame(un8Type, aBody, static_cast<uint8_t>(tRandom()));
            if (un32Pick == 8 && !aOne.empty())
            {
                // The mask is 1 to 255, never 0, so one byte is sure to change.
                aOne[tRandom() % aOne.size()] ^= static_cast<uint8_t>(1 + tRandom() % 255);
            }
            if (un32Pick == 9)
            {
                // Keeps anything from no bytes to the whole frame. The two bytes added behind it
                // are either a false sync or a pair of first sync bytes that runs straight into
                // the next piece.
                aOne.resize(tRandom() % (aOne.size() + 1));
                aOne.push_back(0xDE);
                aOne.push_back(tRandom() % 2 ? 0xC6 : 0xDE);
            }
            aStream.insert(aStream.end(), aOne.begin(), aOne.end());
        }
        SIMF_DECODER_STRUCT sDecoder;
        // The simulator's decoder gets the stream in one call, while the receiver gets it in reads
        // of 1 to 64 bytes, so the comparison also covers splits.
        SIMF_vDecoderFeed(sDecoder, aStream.data(), aStream.size());
        std::vector<Bytes> aExpected;
        SIMF_FRAME_STRUCT sFrame;
        while (SIMF_bDecoderNext(sDecoder, sFrame))
        {
            // The simulator's decoder returns these link frames too, so they are taken out of the
            // expectation here.
            if (sFrame.un8Type == VQRLL_TYPE_LINK &&
                SIMF_un16Opcode(sFrame.payload) == VQRLL_OPCODE_LINK_DROPPED)
            {
                continue;
            }
            aExpected.push_back(aDelivered(sFrame.un8Type, sFrame.payload, sFrame.un8Sequence));
        }
        std::vector<Bytes> aGot;
        size_t tAt = 0;
        while (tAt < aStream.size())
        {
            const size_t tChunk = std::min<size_t>(1 + tRandom() % 64, aStream.size() - tAt);
            vFeed(Bytes(aStream.begin() + static_cast<std::ptrdiff_t>(tAt),
                        aStream.begin() + static_cast<std::ptrdiff_t>(tAt + tChunk)));
            tAt += tChunk;
            for (Bytes& rFrame : aDrain())
            {
                aGot.push_back(std::move(rFrame));
            }
        }
        EXPECT_EQ(aGot, aExpected) << "round " << iRound;
        // Flush what a cut frame at the end may still be waiting for.
        vFeed(Bytes(1100, 0x00));
        (void)aDrain();
    }
}
