// Writing frames: byte-exact frames, sequence numbers (reset by the link start, wrap, kept over a
// failed write), short writes, refused frames; and the receive step over a device: empty-read
// notices, read errors, frames assembled over several device reads.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "link/test_frame_support.h"

using frame_test::aFrame;
using frame_test::aPayload;
using frame_test::Bytes;
using frame_test::FakeDevice;
using frame_test::FakeDeviceFile;

namespace
{

// A frame as the builder leaves it: sync, placeholder sequence, type, length, payload, room
// for the checksum.
Bytes aUnfinished(uint8_t un8Type, const Bytes& aBody)
{
    // The length field holds the payload size only, high byte first: a body of 300 bytes (0x012C)
    // gives 0x01, 0x2C. Header and checksum slots are not counted in it.
    Bytes aOut = {VQRLL_SYNC_BYTE_1,
                  VQRLL_SYNC_BYTE_2,
                  0,
                  un8Type,
                  static_cast<uint8_t>(aBody.size() >> 8),
                  static_cast<uint8_t>(aBody.size() & 0xFF)};
    aOut.insert(aOut.end(), aBody.begin(), aBody.end());
    aOut.push_back(0);
    aOut.push_back(0);
    return aOut;
}

// Drives the write side directly from the test thread. The control block holds just the device
// handle and the sequence counter that a test sets, so a test can choose the number of the next
// frame and compare it with what the in-memory device captured.
class FrameDeviceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(frame_test::bStart());
        // With no script left, a read returns empty at once instead of waiting for the idle time.
        mrDevice.bWaitWhenIdle = false;
        mpFile = std::make_unique<FakeDeviceFile>(mrDevice);
        ASSERT_NE(mpFile->hFile(), nullptr);
        msCtrl.hDevice = mpFile->hFile();
    }
    // Closes the file and removes the "fake:" name here, so the next test can register the same
    // name over its own device.
    void TearDown() override { mpFile.reset(); }

    // Writes a frame; TRUE when the layer took it.
    BOOLEAN bWrite(uint8_t un8Type, const Bytes& aBody)
    {
        // The write needs a mutable buffer because it fills in the sequence number and the
        // checksum in place of the zeros. A fresh copy for each call keeps the caller's body
        // unchanged for later comparisons.
        Bytes aBuffer = aUnfinished(un8Type, aBody);
        return VQRLL_bFrameWrite(&msCtrl, aBuffer.data(), aBuffer.size());
    }
    // The frames written so far, decoded by the simulator's decoder (which checks the checksums).
    std::vector<SIMF_FRAME_STRUCT> asWrittenFrames()
    {
        // Taking the bytes empties the capture, so each call returns just the frames written since
        // the previous take.
        const Bytes aBytes = mrDevice.aTakeWritten();
        SIMF_DECODER_STRUCT sDecoder;
        std::vector<SIMF_FRAME_STRUCT> asOut = SIMF_asDecodeAll(sDecoder, aBytes.data(), aBytes.size());
        EXPECT_EQ(sDecoder.un32BadChecksum, 0u);
        EXPECT_EQ(sDecoder.un64SkippedBytes, 0u);
        return asOut;
    }

    // Declared before the file object, so it is destroyed after it: closing the file still reaches
    // this device through the global device pointer.
    FakeDevice mrDevice;
    std::unique_ptr<FakeDeviceFile> mpFile;
    VQRLL_CTRL_STRUCT msCtrl = {};
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Writing frames
// ---------------------------------------------------------------------------------------------

TEST_F(FrameDeviceTest, FramesAreByteExact)
{
    struct Case
    {
        uint8_t un8Sequence; // counter before the write
        uint8_t un8Type;
        Bytes aBody;
        Bytes aExpected;
    };
    // In the first row the counter stands at 7 but byte 2 of the expected frame is 0, because a
    // link frame with opcode 0x0000 restarts the numbering. The control rows carry their counter
    // unchanged: 2, 9 and 12 appear as 0x02, 0x09 and 0x0C.
    const Case asCases[] = {
        {7,
         VQRLL_TYPE_LINK,
         {0x00, 0x00, 0x01, 0x00},
         {0xDE, 0xC6, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x01, 0x00, 0xC8, 0xAB}},
        {0,
         VQRLL_TYPE_LINK,
         {0x00, 0x04, 0x01},
         {0xDE, 0xC6, 0x00, 0x00, 0x00, 0x03, 0x00, 0x04, 0x01, 0x24, 0xAC}},
        {2,
         VQRLL_TYPE_CONTROL,
         {0x40, 0x20, 0x00},
         {0xDE, 0xC6, 0x02, 0x01, 0x00, 0x03, 0x40, 0x20, 0x00, 0x25, 0x09}},
        {9,
         VQRLL_TYPE_CONTROL,
         {0x00, 0xE0, 0x05},
         {0xDE, 0xC6, 0x09, 0x01, 0x00, 0x03, 0x00, 0xE0, 0x05, 0x31, 0x98}},
        {12,
         VQRLL_TYPE_CONTROL,
         {0x0E, 0x81, 0x08},
         {0xDE, 0xC6, 0x0C, 0x01, 0x00, 0x03, 0x0E, 0x81, 0x08, 0x9F, 0x4A}},
    };
    for (const Case& rCase : asCases)
    {
        msCtrl.un8Sequence = rCase.un8Sequence;
        EXPECT_TRUE(bWrite(rCase.un8Type, rCase.aBody));
        EXPECT_EQ(mrDevice.aTakeWritten(), rCase.aExpected);
    }
}

TEST_F(FrameDeviceTest, SequenceNumbersCountFromTheLinkStartAndWrap)
{
    msCtrl.un8Sequence = 42;
    // Opcode 0x0000 on the link type discards the 42, so this frame goes out as number 0 and the
    // next as 1.
    ASSERT_TRUE(bWrite(VQRLL_TYPE_LINK, {0x00, 0x00, 0x01, 0x00}));
    for (int i = 0; i < 300; i++)
    {
        // The types rotate over 0, 1 and 2, so all three share one counter. Type 0 is the link
        // type, yet opcode 0x0020 is no link start and must not restart the count.
        ASSERT_TRUE(bWrite(static_cast<uint8_t>(i % 3), aPayload(3, 0x0020)));
    }
    ASSERT_TRUE(bWrite(VQRLL_TYPE_LINK, {0x00, 0x00, 0x01, 0x00})); // a retransmitted link start
    ASSERT_TRUE(bWrite(VQRLL_TYPE_CONTROL, aPayload(3, 0x4020)));
    const std::vector<SIMF_FRAME_STRUCT> asFrames = asWrittenFrames();
    // One link start, 300 mixed frames, a second link start and one control frame make 303.
    ASSERT_EQ(asFrames.size(), 303u);
    // The counter is one byte: frame 255 carries 255, frame 256 carries 0 and frame 300 carries
    // 44.
    for (size_t i = 0; i <= 300; i++)
    {
        EXPECT_EQ(asFrames[i].un8Sequence, i % 256) << "frame " << i;
    }
    EXPECT_EQ(asFrames[301].un8Sequence, 0);
    EXPECT_EQ(asFrames[302].un8Sequence, 1);

    // A frame without payload has no opcode: its empty payload is no link start (the bytes that
    // would hold an opcode are its checksum slots).
    msCtrl.un8Sequence = 5;
    Bytes aEmpty = aUnfinished(VQRLL_TYPE_CONTROL, {});
    ASSERT_TRUE(VQRLL_bFrameWrite(&msCtrl, aEmpty.data(), aEmpty.size()));
    const Bytes aWritten = mrDevice.aTakeWritten();
    ASSERT_EQ(aWritten.size(), VQRLL_FRAME_OVERHEAD);
    EXPECT_EQ(aWritten[VQRLL_FRAME_OFFSET_SEQUENCE], 5);
    // The checksum covers the four header bytes after the sync pair (sequence, type and both
    // length bytes) and is stored high byte first right behind them, as there is no payload.
    const uint16_t un16Checksum = VQRLL_un16Checksum(aWritten.data() + 2, 4, VQRLL_CHECKSUM_SEED);
    EXPECT_EQ(aWritten[6], un16Checksum >> 8);
    EXPECT_EQ(aWritten[7], un16Checksum & 0xFF);
    EXPECT_EQ(msCtrl.un8Sequence, 6);
}

TEST_F(FrameDeviceTest, FailedWriteKeepsTheSequenceAndShortWritesGoOn)
{
    msCtrl.un8Sequence = 3;
    // Write calls are counted from 0 over the whole life of the device, so the second frame's call
    // fails and later calls are unaffected.
    mrDevice.iFailWriteCall = 1;
    EXPECT_TRUE(bWrite(VQRLL_TYPE_CONTROL, aPayload(5, 0x0020))); // seq 3, written
    EXPECT_TRUE(bWrite(VQRLL_TYPE_CONTROL, aPayload(5, 0x0021))); // fails: still reported as taken
    EXPECT_NE(OSAL_iFerror(mpFile->hFile()), 0);
    // The counter went from 3 to 4 with the first frame and stays there. The TRUE result alone
    // does not tell the caller that the bytes went out; the file's error indicator does.
    EXPECT_EQ(msCtrl.un8Sequence, 4);
    OSAL_vClearerr(mpFile->hFile());

    // From here the device moves at most 5 bytes per call, so the 28-byte frame (20 payload, 8
    // overhead) needs six calls, asking for 28, 23, 18, 13, 8 and 3 bytes.
    mrDevice.tMaxWrite = 5;
    const Bytes aBody = aPayload(20, 0x0E83);
    const size_t tFrameBytes = aBody.size() + VQRLL_FRAME_OVERHEAD;
    const size_t tCallsBefore = mrDevice.atWriteCalls.size();
    EXPECT_TRUE(bWrite(VQRLL_TYPE_CONTROL, aBody));
    const std::vector<size_t> atCalls(mrDevice.atWriteCalls.begin() +
                                          static_cast<std::ptrdiff_t>(tCallsBefore),
                                      mrDevice.atWriteCalls.end());
    // Adding 4 before dividing by 5 rounds up: (28 + 4) / 5 = 6.
    ASSERT_EQ(atCalls.size(), (tFrameBytes + 4) / 5);
    for (size_t i = 0; i < atCalls.size(); i++)
    {
        EXPECT_EQ(atCalls[i], tFrameBytes - 5 * i) << "each call asks for the unwritten rest";
    }
    const std::vector<SIMF_FRAME_STRUCT> asFrames = asWrittenFrames();
    // The failed call captured no bytes, so two of the three frames reach the decoder.
    ASSERT_EQ(asFrames.size(), 2u);
    EXPECT_EQ(asFrames[0].un8Sequence, 3);
    EXPECT_EQ(asFrames[1].un8Sequence, 4) << "the failed frame's number is used again";
    EXPECT_EQ(asFrames[1].payload, aBody);
}

TEST_F(FrameDeviceTest, RefusedFramesWriteNothing)
{
    Bytes aShort = {0xDE, 0xC6, 0, 1, 0, 0, 0};
    // Seven bytes are one less than the smallest frame, a six-byte header plus a two-byte
    // checksum.
    EXPECT_FALSE(VQRLL_bFrameWrite(&msCtrl, aShort.data(), aShort.size()));
    EXPECT_FALSE(VQRLL_bFrameWrite(&msCtrl, nullptr, 10));
    EXPECT_FALSE(VQRLL_bFrameWrite(nullptr, aShort.data(), 10));
    // The device records a call even when it fails or moves nothing, so an empty list shows that
    // no write was attempted at all.
    EXPECT_TRUE(mrDevice.atWriteCalls.empty());
    EXPECT_EQ(msCtrl.un8Sequence, 0);
}

// ---------------------------------------------------------------------------------------------
// The receive step over a device
// ---------------------------------------------------------------------------------------------

namespace
{

// Adds a receiver with its own payload pool and event queue to the device fixture. Tests script
// device reads, call the receive step themselves, then drain the queue to see what was posted.
class FrameReadTest : public FrameDeviceTest
{
  protected:
    void SetUp() override
    {
        FrameDeviceTest::SetUp();
        ASSERT_EQ(OSAL_eBlockPoolCreate(&mhPool, "test:RxPayload", VQRLL_RX_POOL_BLOCK_BYTES,
                                        VQRLL_RX_POOL_BLOCKS, 0),
                  OSAL_SUCCESS);
        ASSERT_EQ(
            OSAL_eQueueCreate(&mhQueue, "test:EventQ", VQRLL_EVENT_QUEUE_DEPTH, sizeof(STI_EVENT_STRUCT), 0),
            OSAL_SUCCESS);
        mpsRx = VQRLL_psRxCreate("test:Rx:Ctrl", nullptr, mpFile->hFile(), mhPool, mhQueue);
        ASSERT_NE(mpsRx, nullptr);
    }
    // Order matters: queued messages may carry buffers, so they are drained and freed first, then
    // the receiver and the queue go. Only then can the pool be expected to have no blocks in use
    // and be deleted, and the device file, which the receiver was given, is closed last.
    void TearDown() override
    {
        (void)vDrain();
        VQRLL_vRxFree(mpsRx);
        EXPECT_EQ(OSAL_eQueueDelete(mhQueue), OSAL_SUCCESS);
        EXPECT_EQ(frame_test::un32PoolInUse(mhPool), 0u);
        EXPECT_EQ(OSAL_eBlockPoolDelete(mhPool), OSAL_SUCCESS);
        FrameDeviceTest::TearDown();
    }
    // Takes the queue's messages: counts frames and keeps the notices' values.
    void vDrain()
    {
        // Frame count and notices add up over several calls; a test that wants fresh values clears
        // them itself.
        void* pvMessage = nullptr;
        uint32_t un32Size = 0;
        while (OSAL_eQueueGet(mhQueue, &pvMessage, &un32Size, 0) == OSAL_SUCCESS)
        {
            auto* psEvent = static_cast<STI_EVENT_STRUCT*>(pvMessage);
            if (psEvent->un32Kind == STI_EVENT_RECEIVED)
            {
                mun32Frames++;
                // The buffer handle lives inside the message, so the buffer is freed before the
                // message. Both belong to the reader once taken from the queue.
                EXPECT_EQ(OSAL_eBufferFree(psEvent->u.hBuffer), OSAL_SUCCESS);
            }
            else if (psEvent->un32Kind == STI_EVENT_NOTICE)
            {
                EXPECT_EQ(psEvent->u.sNotice.un32SubKind, VQRLL_NOTICE_LINK);
                EXPECT_EQ(psEvent->u.sNotice.un32ConnectionKind, VQRLL_TYPE_CONTROL);
                maNotices.push_back(psEvent->u.sNotice.tValue);
            }
            EXPECT_EQ(OSAL_eMessageFree(pvMessage), OSAL_SUCCESS);
        }
    }

    OSAL_BLOCK_POOL_OBJECT mhPool = nullptr;
    OSAL_QUEUE_OBJECT mhQueue = nullptr;
    VQRLL_RX_STRUCT* mpsRx = nullptr;
    uint32_t mun32Frames = 0;
    std::vector<uintptr_t> maNotices;
};

} // namespace

TEST_F(FrameReadTest, ThreeEmptyReadsInARowPostOneNotice)
{
    struct Case
    {
        const char* pacReads; // E an empty read, D a read with a frame
        uint32_t un32Notices;
    };
    // A posted notice restarts the count, so five empty reads give one notice and six give two. A
    // read with a frame restarts it too: "EEDEE" has four empty reads but never three in a row.
    const Case asCases[] = {
        {"EE", 0}, {"EEE", 1}, {"EEEEE", 1}, {"EEEEEE", 2}, {"EEDEE", 0}, {"EEDEEE", 1}, {"EDEDED", 0},
    };
    for (const Case& rCase : asCases)
    {
        maNotices.clear();
        mun32Frames = 0;
        // The receiver is shared by all rows. Without this reset, the two empty reads left by
        // "EEDEE" would make the first read of "EEDEEE" post an extra notice.
        mpsRx->un32EmptyReads = 0;
        const std::string sReads = rCase.pacReads;
        for (char cRead : sReads)
        {
            mrDevice.vScript(cRead == 'D'
                                 ? frame_test::ReadStep{aFrame(VQRLL_TYPE_CONTROL, aPayload(6)), false}
                                 : frame_test::ReadStep{});
            EXPECT_EQ(VQRLL_n32Rx(nullptr, mpsRx), 0);
        }
        vDrain();
        EXPECT_EQ(maNotices, std::vector<uintptr_t>(rCase.un32Notices, VQRLL_NOTICE_VALUE_SILENT))
            << rCase.pacReads;
        EXPECT_EQ(mun32Frames, static_cast<uint32_t>(std::count(sReads.begin(), sReads.end(), 'D')))
            << rCase.pacReads;
    }
}

TEST_F(FrameReadTest, SilenceNoticeIsPostedAgainOnceTheQueueHasRoom)
{
    std::vector<void*> apHeld;
    void* pvMessage = nullptr;
    // Takes every free message without blocking, so the loop ends when none is left and the
    // receiver cannot post.
    while (OSAL_eMessageAllocate(mhQueue, &pvMessage, OSAL_QUEUE_FLAG_NONBLOCK) == OSAL_SUCCESS)
    {
        apHeld.push_back(pvMessage);
    }
    for (int i = 0; i < 4; i++)
    {
        mrDevice.vScript({});
        EXPECT_EQ(VQRLL_n32Rx(nullptr, mpsRx), 0);
    }
    // The third and fourth reads are both due to post and cannot, so the count stands at 4 instead
    // of returning to 0.
    EXPECT_EQ(mpsRx->un32EmptyReads, 4u) << "failed posts keep the count growing";
    for (void* pvHeld : apHeld)
    {
        EXPECT_EQ(OSAL_eMessageFree(pvHeld), OSAL_SUCCESS);
    }
    // The fifth empty read finds room. The notice is due at three or more empty reads, not at
    // exactly three, and the earlier failed attempts yield no extra notices.
    mrDevice.vScript({});
    EXPECT_EQ(VQRLL_n32Rx(nullptr, mpsRx), 0);
    vDrain();
    EXPECT_EQ(maNotices, std::vector<uintptr_t>{VQRLL_NOTICE_VALUE_SILENT});
    EXPECT_EQ(mpsRx->un32EmptyReads, 0u);
}

TEST_F(FrameReadTest, ReadErrorReportsNoticesAndWaitsOutOneReadTimeOut)
{
    // A failed read returns 0 just like an empty one; only the error indicator tells them apart.
    mrDevice.vScript(frame_test::ReadStep{{}, true});
    const auto tStart = std::chrono::steady_clock::now();
    EXPECT_EQ(VQRLL_n32Rx(nullptr, mpsRx), 1);
    // The scripted failure returns immediately, so the elapsed time comes from the receive step
    // itself. 50 ms are allowed for timer tolerance.
    EXPECT_GE(kernel_test::n64MsSince(tStart), VQRLL_READ_TIMEOUT_MS - 50);
    vDrain();
    EXPECT_EQ(maNotices, std::vector<uintptr_t>{VQRLL_NOTICE_VALUE_READ_ERROR});
    // Polled, because the monitor may call the error hook after the receive step has returned.
    EXPECT_TRUE(kernel_test::bWaitFor(
        [] { return frame_test::bErrorReported(OSAL_ERROR_TASK_MONITOR_DEVICE_DRIVER_FAILURE); }));
}

TEST_F(FrameReadTest, FrameOverSeveralDeviceReadsIsDeliveredOnce)
{
    // The stray 0xDE is a first sync byte followed by the real 0xDE 0xC6, so the receiver must
    // take the second 0xDE as a new start rather than drop it.
    const Bytes aWhole = frame_test::aJoin({{0x00, 0xDE}, aFrame(VQRLL_TYPE_DATA, aPayload(300), 4)});
    // End offsets of the chunks in 310 bytes: 2 stray, 6 header, 300 payload, 2 checksum. The cuts
    // fall between the stray bytes, after the sequence number, between the two length bytes,
    // inside the payload and between the checksum bytes.
    const size_t atCuts[] = {1, 5, 7, 150, aWhole.size() - 1, aWhole.size()};
    size_t tFrom = 0;
    for (size_t tCut : atCuts)
    {
        mrDevice.vScriptBytes(Bytes(aWhole.begin() + static_cast<std::ptrdiff_t>(tFrom),
                                    aWhole.begin() + static_cast<std::ptrdiff_t>(tCut)));
        EXPECT_EQ(VQRLL_n32Rx(nullptr, mpsRx), 0);
        vDrain();
        // The count is never cleared here, so it shows both that no frame comes early and that the
        // last byte delivers exactly one.
        EXPECT_EQ(mun32Frames, tCut == aWhole.size() ? 1u : 0u) << "after byte " << tCut;
        tFrom = tCut;
    }
    EXPECT_TRUE(maNotices.empty());
}
