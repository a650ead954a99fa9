// The connection framework with the UART frame layer over an in-memory device: one protocol and
// two tasks for all connections, refused opens, frames out and back dispatched by connection,
// transmit arguments and a full queue, notices, oversize payloads, device errors and teardown.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "link/test_frame_support.h"
#include "osal/osal_core.h"

using frame_test::aFrame;
using frame_test::aPayload;
using frame_test::Bytes;
using frame_test::FakeDevice;
using frame_test::FakeDeviceFile;

namespace
{

// What one connection's handler saw.
struct Recorder
{
    // Held by n32Record while it fills the fields below and by bWait while it tests its condition,
    // so a test sees a message's record complete or not at all.
    std::mutex tMutex;
    // Signalled once per message of whatever kind, so a waiter may wake for something it did not
    // ask for and has to test its condition again.
    std::condition_variable tChanged;
    STI_PROTOCOL_ENGINE_OBJECT hEngine = nullptr;              // engine of the last call
    std::vector<Bytes> aReceived;                              // payloads of received frames
    std::vector<STI_TRANSMIT_REQUEST_STRUCT> asSent;           // transmitted notices
    std::vector<STI_NOTICE_STRUCT> asNotices;                  // notices
    uint32_t un32Wakeups = 0;                                  // wake-ups
    // With this set, n32Record clears the payload handle in the request, and the test then owns
    // each handle in ahTaken and must free it.
    bool bTakePayload = false;                                 // take the payload of a transmitted notice
    std::vector<OSAL_BUFFER_OBJECT> ahTaken;                   // payloads taken
    std::function<void(STI_PROTOCOL_ENGINE_OBJECT)> fOnWakeup; // runs on the transmit task

    // Waits until fDone holds or the time is up, and returns what fDone gave last. fDone runs with
    // tMutex held: it may read the fields directly but must not lock the mutex itself. The lock is
    // gone on return, so a test that goes on reading a list which may still grow locks again.
    template <typename Pred> bool bWait(Pred fDone, int iMs = 5000)
    {
        std::unique_lock<std::mutex> tLock(tMutex);
        return tChanged.wait_for(tLock, std::chrono::milliseconds(iMs), fDone);
    }
};

// The handler given to the connections opened here. It finds its Recorder through pvArg, copies
// what the message carries under the lock, then runs a wake-up function and signals the waiting
// test with the lock released.
int32_t n32Record(STI_CONNECTION_OBJECT, STI_PROTOCOL_ENGINE_OBJECT hEngine,
                  STI_HANDLER_MESSAGE_STRUCT* psMessage)
{
    auto* psRecorder = static_cast<Recorder*>(psMessage->pvArg);
    std::function<void(STI_PROTOCOL_ENGINE_OBJECT)> fWakeup;
    {
        std::lock_guard<std::mutex> tLock(psRecorder->tMutex);
        psRecorder->hEngine = hEngine;
        switch (psMessage->un32Kind)
        {
        case STI_MESSAGE_RECEIVED:
            // The bytes are copied out and the handle in the message stays as it is, so the buffer
            // remains with the framework to be freed.
            psRecorder->aReceived.push_back(
                frame_test::aBufferBytes(*static_cast<OSAL_BUFFER_OBJECT*>(psMessage->pvValue)));
            break;
        case STI_MESSAGE_TRANSMITTED:
        {
            auto* psRequest = static_cast<STI_TRANSMIT_REQUEST_STRUCT*>(psMessage->pvValue);
            // Copied before the payload is taken, so the record keeps the original handle in
            // either case. That buffer may be freed soon afterwards, so use the record for its
            // retries, time-out and connection, not to reach the payload.
            psRecorder->asSent.push_back(*psRequest);
            if (psRecorder->bTakePayload)
            {
                psRecorder->ahTaken.push_back(psRequest->hPayload);
                // A cleared handle tells the transmit path that the payload has a new owner; left
                // in place, the buffer would be freed there and again by the test.
                psRequest->hPayload = nullptr;
            }
            break;
        }
        case STI_MESSAGE_WAKEUP:
            psRecorder->un32Wakeups++;
            // Copied so that it can run after the lock is released. A function that blocks would
            // otherwise hold tMutex and stall every bWait, and a test can clear fOnWakeup while
            // the copy is still running.
            fWakeup = psRecorder->fOnWakeup;
            break;
        case STI_MESSAGE_NOTICE:
            psRecorder->asNotices.push_back(*static_cast<STI_NOTICE_STRUCT*>(psMessage->pvValue));
            break;
        default:
            break;
        }
    }
    if (fWakeup)
    {
        // un32Wakeups has already been raised here, so the count does not show that the function
        // has finished. Tests that need its outcome wait on an atomic of their own.
        fWakeup(hEngine);
    }
    psRecorder->tChanged.notify_all();
    return 0;
}

// Counts the tasks on the OSAL object list, whoever created them, so the number only has meaning
// against the one saved in SetUp.
uint32_t un32Tasks()
{
    uint32_t un32Items = 0;
    (void)OSAL_eLinkedListItems(OSAL_hObjectListGet(OSAL_OBJECT_TYPE_TASK), &un32Items);
    return un32Items;
}

// A buffer of a test pool holding bytes.
OSAL_BUFFER_OBJECT hBufferOf(OSAL_BLOCK_POOL_OBJECT hPool, const Bytes& aBytes)
{
    OSAL_BUFFER_OBJECT hBuffer = OSAL_hBufferAllocate(hPool, FALSE, FALSE, 0);
    // A short write frees the buffer again, so the caller gets either a buffer with all the bytes
    // or null, never a partly filled one.
    if (hBuffer != nullptr &&
        OSAL_tBufferWriteTail(hBuffer, aBytes.data(), aBytes.size(), FALSE) != aBytes.size())
    {
        (void)OSAL_eBufferFree(hBuffer);
        return nullptr;
    }
    return hBuffer;
}

// Transmits fresh payloads until one is refused (a queued one belongs to the transmit path);
// TRUE once refused with STI_TRANSMIT_NOT_QUEUED, the refused payload freed.
bool bTransmitRefused(STI_CONNECTION_OBJECT hConnection, OSAL_BLOCK_POOL_OBJECT hPool)
{
    // Polls because a halt or a device error may take effect a little after the call that caused
    // it; transmits accepted until then are normal.
    return kernel_test::bWaitFor(
        [&]
        {
            OSAL_BUFFER_OBJECT hPayload = hBufferOf(hPool, {0x00, 0x21, 0x00});
            if (STI_eTransmit(hConnection, FALSE, hPayload, 0, 0) != STI_TRANSMIT_NOT_QUEUED)
            {
                return false;
            }
            EXPECT_TRUE(STI_bPayloadFree(hPayload)) << "the caller keeps a refused payload";
            return true;
        });
}

// Fixture with one recorder and one connection slot per kind 0 to 3, all on one fake device. A
// slot that is not null is closed by TearDown, so a test that closes a connection itself must set
// its slot to null.
class FrameworkTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(frame_test::bStart());
        ASSERT_TRUE(STI_bInitialize());
        EXPECT_FALSE(STI_bInitialize()) << "a second initialisation is refused";
        mrDevice.iIdleMs = 20;
        mpFile = std::make_unique<FakeDeviceFile>(mrDevice);
        ASSERT_NE(mpFile->hFile(), nullptr);
        // Separate from the pool behind STI_hPayloadAllocate, so its use count covers just the
        // payloads the tests build with hBufferOf.
        ASSERT_EQ(OSAL_eBlockPoolCreate(&mhPool, "test:Payloads", 352, 64, 0), OSAL_SUCCESS);
        // Taken after the initialisation and before the first open, so any increase seen later
        // comes from opening connections.
        mun32TasksBefore = un32Tasks();
    }
    void TearDown() override
    {
        for (STI_CONNECTION_OBJECT& rhConnection : mahConnections)
        {
            if (rhConnection != nullptr)
            {
                EXPECT_TRUE(STI_bConnectionClose(rhConnection));
                rhConnection = nullptr;
            }
        }
        // Tasks may still be leaving the list when the last close returns, so their end is awaited
        // before the framework is shut down.
        EXPECT_TRUE(kernel_test::bWaitFor([this] { return un32Tasks() == mun32TasksBefore; }))
            << "the protocol tasks did not end";
        STI_vUninitialize();
        // Catches leaks on both sides: by now each payload of this pool must have been freed, by
        // the transmit path if it was queued, by the test if it was refused.
        EXPECT_EQ(frame_test::un32PoolInUse(mhPool), 0u);
        EXPECT_EQ(OSAL_eBlockPoolDelete(mhPool), OSAL_SUCCESS);
        // Released only after the connections are closed, since they were opened on this file.
        mpFile.reset();
    }
    // The low two bits of iKind select the name and recorder, but the open gets the whole value.
    // Kind 0x21 thus uses "Control" and recorder 1 (0x21 & 3 = 1) and differs from kind 1 in
    // nothing but the kind.
    STI_CONNECTION_OBJECT hOpen(int iKind,
                                const STI_PROTOCOL_DRIVER_STRUCT* psDriver = &VQRLL_sProtocolDriver)
    {
        static const char* const kapacNames[] = {"Link", "Control", "Data", "Audio"};
        // The recorder is passed for both pointers, so the handler's pvArg and
        // STI_pvConnectionData lead to the same object.
        return STI_hConnectionOpen(kapacNames[iKind & 3], n32Record, &masRecorders[iKind & 3],
                                   &masRecorders[iKind & 3], psDriver, mpFile->hFile(), iKind);
    }
    // Returns nothing because the fatal ASSERT macros need a void function; hOpen and hEngine
    // return handles and so leave fatal checks to their callers.
    void vOpenAll()
    {
        for (int iKind = 0; iKind < 4; iKind++)
        {
            mahConnections[iKind] = hOpen(iKind);
            ASSERT_NE(mahConnections[iKind], nullptr) << "kind " << iKind;
        }
    }
    // An open does not hand out the engine, so this posts a wake-up and returns the engine its
    // handler was called with. The connection must be open, and a function set in fOnWakeup runs
    // as well.
    STI_PROTOCOL_ENGINE_OBJECT hEngine(int iKind)
    {
        Recorder& rRecorder = masRecorders[iKind];
        // Read before the post: read after it, the count could already include this wake-up and
        // the wait would run into its time-out.
        const uint32_t un32Before = rRecorder.un32Wakeups;
        EXPECT_TRUE(STI_bConnectionWakeup(mahConnections[iKind]));
        EXPECT_TRUE(rRecorder.bWait([&] { return rRecorder.un32Wakeups > un32Before; }));
        std::lock_guard<std::mutex> tLock(rRecorder.tMutex);
        return rRecorder.hEngine;
    }
    // The frames written so far, decoded by the simulator's decoder.
    std::vector<SIMF_FRAME_STRUCT> asWritten()
    {
        // Taking the bytes empties the device's record, so a second call gives only the frames
        // written since.
        const Bytes aBytes = mrDevice.aTakeWritten();
        SIMF_DECODER_STRUCT sDecoder;
        return SIMF_asDecodeAll(sDecoder, aBytes.data(), aBytes.size());
    }

    FakeDevice mrDevice;
    std::unique_ptr<FakeDeviceFile> mpFile;
    OSAL_BLOCK_POOL_OBJECT mhPool = nullptr;
    // Indexed by connection kind. The connections keep pointers to these, so they must stay in
    // place until TearDown has closed them.
    Recorder masRecorders[4];
    STI_CONNECTION_OBJECT mahConnections[4] = {};
    uint32_t mun32TasksBefore = 0;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------------------------

TEST_F(FrameworkTest, AllConnectionsShareOneProtocolWithTwoTasks)
{
    vOpenAll();
    // Four opens on the same driver and file add two tasks, not eight.
    EXPECT_EQ(un32Tasks(), mun32TasksBefore + 2);
    EXPECT_EQ(mrDevice.n32ReadTimeout.load(), VQRLL_READ_TIMEOUT_MS);
    const STI_PROTOCOL_ENGINE_OBJECT hFirst = hEngine(0);
    ASSERT_NE(hFirst, nullptr);
    for (int iKind = 1; iKind < 4; iKind++)
    {
        // The engine seen by each handler is the same object, which shows the sharing directly
        // rather than through the task count.
        EXPECT_EQ(hEngine(iKind), hFirst) << "kind " << iKind;
        EXPECT_EQ(STI_pvConnectionData(mahConnections[iKind]), &masRecorders[iKind]);
    }
    // Closing all but one keeps the tasks; the last close ends them.
    for (int iKind = 3; iKind >= 1; iKind--)
    {
        EXPECT_TRUE(STI_bConnectionClose(mahConnections[iKind]));
        mahConnections[iKind] = nullptr;
        EXPECT_EQ(un32Tasks(), mun32TasksBefore + 2);
    }
    EXPECT_TRUE(STI_bConnectionClose(mahConnections[0]));
    mahConnections[0] = nullptr;
    // The close returns at the transmit task's final signal; the tasks leave the list right after.
    EXPECT_TRUE(kernel_test::bWaitFor([this] { return un32Tasks() == mun32TasksBefore; }))
        << "both tasks end with the last close";
    EXPECT_FALSE(STI_bConnectionClose(nullptr));
}

// Each refused open is tried while the control connection is open. The task count must stay at two
// more than before, so a refusal neither starts tasks nor ends those in use.
TEST_F(FrameworkTest, RefusedOpensLeaveTheOpenConnectionsWorking)
{
    mahConnections[1] = hOpen(1);
    ASSERT_NE(mahConnections[1], nullptr);
    // An exact copy that differs only in its address, so its refusal shows that a driver is
    // recognised by address and not by content.
    const STI_PROTOCOL_DRIVER_STRUCT sOtherDriver = VQRLL_sProtocolDriver;
    struct Case
    {
        const char* pacWhat;
        std::function<STI_CONNECTION_OBJECT()> fOpen;
    };
    // The second case is 0x21, binary 100001: its low 5 bits are 00001, the same as kind 1, so it
    // clashes with the open control connection.
    const Case asCases[] = {
        {"a second control connection", [this] { return hOpen(1); }},
        {"a kind equal in its low 5 bits", [this] { return hOpen(0x21); }},
        {"another driver on the same device", [&] { return hOpen(2, &sOtherDriver); }},
        {"no name",
         [this]
         {
             return STI_hConnectionOpen(nullptr, n32Record, nullptr, nullptr, &VQRLL_sProtocolDriver,
                                        mpFile->hFile(), 2);
         }},
        {"no driver", [this]
         { return STI_hConnectionOpen("Data", n32Record, nullptr, nullptr, nullptr, mpFile->hFile(), 2); }},
    };
    for (const Case& rCase : asCases)
    {
        EXPECT_EQ(rCase.fOpen(), nullptr) << rCase.pacWhat;
        EXPECT_EQ(un32Tasks(), mun32TasksBefore + 2) << rCase.pacWhat;
    }
    EXPECT_NE(hEngine(1), nullptr) << "the first control connection still works";
}

TEST_F(FrameworkTest, ReadTimeOutThatCannotBeSetFailsTheOpen)
{
    // Makes the fake device refuse the read time-out, which the open has to set. The open must
    // then return null, end any task it started and report a driver failure.
    mrDevice.n32TimeoutResult = -6;
    EXPECT_EQ(hOpen(1), nullptr);
    EXPECT_TRUE(kernel_test::bWaitFor([this] { return un32Tasks() == mun32TasksBefore; }));
    EXPECT_TRUE(kernel_test::bWaitFor(
        [] { return frame_test::bErrorReported(OSAL_ERROR_TASK_MONITOR_DEVICE_DRIVER_FAILURE); }));
    mrDevice.n32TimeoutResult = 0;
    // The same kind on the same file again: it would be refused if the failed open had left its
    // connection or protocol registered.
    mahConnections[1] = hOpen(1);
    EXPECT_NE(mahConnections[1], nullptr) << "nothing of the failed open is in the way";
}

// ---------------------------------------------------------------------------------------------
// Frames out and back
// ---------------------------------------------------------------------------------------------

TEST_F(FrameworkTest, PayloadsGoOutAsFramesOfTheirConnection)
{
    vOpenAll();
    const STI_PROTOCOL_ENGINE_OBJECT hProto = hEngine(0);
    struct Case
    {
        int iKind;
        Bytes aBody;
        uint8_t un8Retries;
        int32_t n32Timeout;
    };
    // Retries and time-outs vary so that the notice can be checked to carry them unchanged, -1
    // included. A case with retries also has a time-out, as STI_eTransmit refuses retries with a
    // time-out of 0.
    const Case asCases[] = {
        {0, {0x00, 0x00, 0x01, 0x00}, 3, 100},
        {1, {0x00, 0x20, 0x00, 0x01}, 0, 0},
        {1, {0x00, 0xE0, 0x05}, 2, 5000},
        {2, aPayload(30), 0, -1},
    };
    for (const Case& rCase : asCases)
    {
        OSAL_BUFFER_OBJECT hPayload = STI_hPayloadAllocate(mahConnections[rCase.iKind]);
        ASSERT_NE(hPayload, nullptr);
        ASSERT_EQ(OSAL_tBufferWriteTail(hPayload, rCase.aBody.data(), rCase.aBody.size(), FALSE),
                  rCase.aBody.size());
        EXPECT_EQ(
            STI_eTransmit(mahConnections[rCase.iKind], TRUE, hPayload, rCase.un8Retries, rCase.n32Timeout),
            STI_TRANSMIT_QUEUED);
        Recorder& rRecorder = masRecorders[rCase.iKind];
        // Each case waits for its own notice before the next is sent, so the frames are written in
        // the order of asCases and can be compared by index below.
        ASSERT_TRUE(rRecorder.bWait([&] { return !rRecorder.asSent.empty(); }));
        std::lock_guard<std::mutex> tLock(rRecorder.tMutex);
        EXPECT_EQ(rRecorder.asSent.back().un8Retries, rCase.un8Retries);
        EXPECT_EQ(rRecorder.asSent.back().n32Timeout, rCase.n32Timeout);
        EXPECT_EQ(rRecorder.asSent.back().hConnection, mahConnections[rCase.iKind]);
        // Kind 1 occurs twice. Without this the second wait would be met at once by the notice of
        // the first.
        rRecorder.asSent.clear();
    }
    const std::vector<SIMF_FRAME_STRUCT> asFrames = asWritten();
    ASSERT_EQ(asFrames.size(), std::size(asCases));
    for (size_t i = 0; i < asFrames.size(); i++)
    {
        EXPECT_EQ(asFrames[i].un8Type, asCases[i].iKind);
        EXPECT_EQ(asFrames[i].payload, asCases[i].aBody);
        // The number runs across connections: the frames of kinds 0, 1, 1 and 2 carry 0, 1, 2 and
        // 3.
        EXPECT_EQ(asFrames[i].un8Sequence, i) << "the link start carries 0, later frames count on";
    }
    // The transmit task frees a payload just after its handler has seen it.
    EXPECT_TRUE(
        kernel_test::bWaitFor([&] { return frame_test::un32PoolInUse(STI_hTransmitPool(hProto)) == 0; }))
        << "written payloads are freed";

    // A handler that takes the payload keeps it.
    masRecorders[1].bTakePayload = true;
    OSAL_BUFFER_OBJECT hKept = STI_hPayloadAllocate(mahConnections[1]);
    ASSERT_NE(hKept, nullptr);
    // The length is given as 3 because the text begins with a zero byte, at which a string length
    // would stop.
    ASSERT_EQ(OSAL_tBufferWriteTail(hKept, "\x00\x21\x07", 3, FALSE), 3u);
    ASSERT_EQ(STI_eTransmit(mahConnections[1], FALSE, hKept, 1, 100), STI_TRANSMIT_QUEUED);
    ASSERT_TRUE(masRecorders[1].bWait([&] { return !masRecorders[1].ahTaken.empty(); }));
    EXPECT_EQ(masRecorders[1].ahTaken[0], hKept);
    EXPECT_EQ(OSAL_tBufferGetSize(hKept), 3u) << "framing does not consume the payload";
    EXPECT_TRUE(STI_bPayloadFree(hKept));
    EXPECT_FALSE(STI_bPayloadFree(nullptr));
}

TEST_F(FrameworkTest, ReceivedFramesAreDispatchedByConnection)
{
    // Kind 3 stays closed on purpose, so the audio frame scripted below has no connection to go
    // to.
    for (int iKind : {0, 1, 2})
    {
        mahConnections[iKind] = hOpen(iKind);
        ASSERT_NE(mahConnections[iKind], nullptr);
    }
    const STI_PROTOCOL_ENGINE_OBJECT hProto = hEngine(1);
    const Bytes aLink = {0x00, 0x01, 0x00};
    const Bytes aControl = aPayload(20, 0xC020);
    const Bytes aData = aPayload(700, 0x0101);
    mrDevice.vScriptBytes(frame_test::aJoin(
        {aFrame(VQRLL_TYPE_AUDIO, aPayload(10)), aFrame(VQRLL_TYPE_LINK, aLink), aFrame(0x21, aControl),
         aFrame(VQRLL_TYPE_DATA, aData), aFrame(VQRLL_TYPE_LINK, {0x00, 0x03})}));
    // The data frame is scripted after the link and control frames, so once it has arrived those
    // two have been dispatched as well.
    ASSERT_TRUE(masRecorders[2].bWait([&] { return !masRecorders[2].aReceived.empty(); }));
    EXPECT_EQ(masRecorders[0].aReceived, std::vector<Bytes>{aLink});
    EXPECT_EQ(masRecorders[1].aReceived, std::vector<Bytes>{aControl})
        << "type 0x21 reaches the control connection";
    EXPECT_EQ(masRecorders[2].aReceived, std::vector<Bytes>{aData});
    EXPECT_TRUE(
        kernel_test::bWaitFor([&] { return frame_test::un32PoolInUse(STI_hReceivePool(hProto)) == 0; }))
        << "frames nobody took (the audio one included) are freed";
}

// ---------------------------------------------------------------------------------------------
// Transmit requests
// ---------------------------------------------------------------------------------------------

TEST_F(FrameworkTest, TransmitArgumentsAndAHaltedProtocol)
{
    mahConnections[1] = hOpen(1);
    ASSERT_NE(mahConnections[1], nullptr);
    // One payload serves all the cases, because a transmit refused for its arguments leaves the
    // payload with the caller. It is freed once, after the loop.
    OSAL_BUFFER_OBJECT hPayload = hBufferOf(mhPool, {0x00, 0x20, 0x01});
    ASSERT_NE(hPayload, nullptr);
    struct Case
    {
        const char* pacWhat;
        STI_CONNECTION_OBJECT hConnection;
        OSAL_BUFFER_OBJECT hPayload;
        uint8_t un8Retries;
        int32_t n32Timeout;
        STI_TRANSMIT_RESULT_ENUM eExpected;
    };
    // An int whose address is passed off as a connection handle: not null, but never opened.
    int iNotAConnection = 0;
    const Case asCases[] = {
        {"no connection", nullptr, hPayload, 0, 0, STI_TRANSMIT_BAD_ARGUMENT},
        {"a foreign address", reinterpret_cast<STI_CONNECTION_OBJECT>(&iNotAConnection), hPayload, 0, 0,
         STI_TRANSMIT_BAD_ARGUMENT},
        {"no payload", mahConnections[1], nullptr, 0, 0, STI_TRANSMIT_BAD_ARGUMENT},
        {"retries without a time-out", mahConnections[1], hPayload, 3, 0, STI_TRANSMIT_BAD_ARGUMENT},
    };
    for (const Case& rCase : asCases)
    {
        EXPECT_EQ(STI_eTransmit(rCase.hConnection, FALSE, rCase.hPayload, rCase.un8Retries, rCase.n32Timeout),
                  rCase.eExpected)
            << rCase.pacWhat;
    }
    EXPECT_TRUE(STI_bPayloadFree(hPayload));
    ASSERT_TRUE(STI_bProtocolHalt(mahConnections[1]));
    EXPECT_TRUE(bTransmitRefused(mahConnections[1], mhPool)) << "a halted protocol refuses transmits";
}

// Holds the transmit task inside a wake-up handler so that nothing drains, fills the queue up to
// the first refusal, then releases the task and checks that each accepted payload went out in
// order.
TEST_F(FrameworkTest, FullQueueRefusesTransmitsUntilItDrains)
{
    mahConnections[1] = hOpen(1);
    ASSERT_NE(mahConnections[1], nullptr);
    std::promise<void> tRelease;
    std::shared_future<void> tReleased = tRelease.get_future().share();
    std::atomic<bool> bBlocked{false};
    masRecorders[1].fOnWakeup = [&](STI_PROTOCOL_ENGINE_OBJECT)
    {
        // Set before the wait, so the test starts filling only when the task is known to be held;
        // earlier, payloads could drain while others are added.
        bBlocked = true;
        tReleased.wait();
    };
    ASSERT_TRUE(STI_bConnectionWakeup(mahConnections[1]));
    ASSERT_TRUE(kernel_test::bWaitFor([&] { return bBlocked.load(); }));
    uint32_t un32Queued = 0;
    for (;;)
    {
        // The third byte is the payload's place in the queue, which the check at the end compares
        // with the place of its frame.
        OSAL_BUFFER_OBJECT hPayload = hBufferOf(mhPool, {0x00, 0x60, static_cast<uint8_t>(un32Queued)});
        ASSERT_NE(hPayload, nullptr);
        const STI_TRANSMIT_RESULT_ENUM eResult = STI_eTransmit(mahConnections[1], FALSE, hPayload, 0, 0);
        if (eResult != STI_TRANSMIT_QUEUED)
        {
            EXPECT_EQ(eResult, STI_TRANSMIT_NOT_QUEUED);
            EXPECT_TRUE(STI_bPayloadFree(hPayload)) << "a refused payload stays the caller's";
            break;
        }
        un32Queued++;
        // Ends the test if the queue takes more than its depth, as the loop has no other limit.
        ASSERT_LE(un32Queued, VQRLL_EVENT_QUEUE_DEPTH);
    }
    EXPECT_GT(un32Queued, 0u);
    // Cleared while the task is still held, so later wake-ups do not call a function that refers
    // to locals of this test. The running call uses the copy made in n32Record.
    masRecorders[1].fOnWakeup = nullptr;
    tRelease.set_value();
    // Each payload sent gives one transmitted notice, so an equal count means the queue has
    // drained and the frames can be read.
    ASSERT_TRUE(masRecorders[1].bWait([&] { return masRecorders[1].asSent.size() == un32Queued; }));
    const std::vector<SIMF_FRAME_STRUCT> asFrames = asWritten();
    ASSERT_EQ(asFrames.size(), un32Queued);
    for (uint32_t i = 0; i < un32Queued; i++)
    {
        EXPECT_EQ(asFrames[i].payload[2], i) << "frames keep their order";
    }
}

TEST_F(FrameworkTest, OversizePayloadsAreNotSent)
{
    mahConnections[2] = hOpen(2);
    ASSERT_NE(mahConnections[2], nullptr);
    struct Case
    {
        size_t tLength;
        bool bSent;
    };
    // 1399 and 1400 lie on either side of the limit: the first is the longest payload sent, the
    // second is one byte too long.
    const Case asCases[] = {{1399, true}, {1400, false}, {3000, false}};
    for (const Case& rCase : asCases)
    {
        OSAL_BUFFER_OBJECT hDirect = hBufferOf(mhPool, aPayload(rCase.tLength));
        ASSERT_NE(hDirect, nullptr);
        // -1 means the write has not run yet, 0 that it was refused and 1 that it was written.
        std::atomic<int> iResult{-1};
        // VQRLL_bPayloadWrite needs the engine, so it is called from the wake-up handler, which is
        // given it.
        masRecorders[2].fOnWakeup = [&](STI_PROTOCOL_ENGINE_OBJECT hProto)
        { iResult = VQRLL_bPayloadWrite(hProto, VQRLL_TYPE_DATA, hDirect) ? 1 : 0; };
        ASSERT_TRUE(STI_bConnectionWakeup(mahConnections[2]));
        // The function refers to hDirect and iResult, so its result must be in before the buffer
        // is freed and this pass ends.
        ASSERT_TRUE(kernel_test::bWaitFor([&] { return iResult.load() >= 0; }));
        EXPECT_EQ(iResult.load(), rCase.bSent ? 1 : 0) << rCase.tLength;
        EXPECT_TRUE(STI_bPayloadFree(hDirect)) << "a direct write leaves the payload to the caller";

        masRecorders[2].asSent.clear();
        OSAL_BUFFER_OBJECT hQueued = hBufferOf(mhPool, aPayload(rCase.tLength));
        // Even 3000 bytes are accepted into the queue. The limit shows only later, on the transmit
        // path, as a missing notice and no bytes written.
        ASSERT_EQ(STI_eTransmit(mahConnections[2], TRUE, hQueued, 0, 0), STI_TRANSMIT_QUEUED);
        ASSERT_TRUE(kernel_test::bWaitFor([&] { return frame_test::un32PoolInUse(mhPool) == 0; }))
            << "the transmit path frees the payload, sent or not";
        // The payload is freed after its handler has run, so with the pool empty this count is
        // final.
        EXPECT_EQ(masRecorders[2].asSent.size(), rCase.bSent ? 1u : 0u) << rCase.tLength;
        // Larger than any frame the module may send, so counted by bytes: both writes or none.
        EXPECT_EQ(mrDevice.aTakeWritten().size(),
                  rCase.bSent ? 2 * (rCase.tLength + VQRLL_FRAME_OVERHEAD) : 0u)
            << rCase.tLength;
    }
    // The last function refers to variables of a loop pass that has ended, so it must not be
    // called again.
    masRecorders[2].fOnWakeup = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Notices and device errors
// ---------------------------------------------------------------------------------------------

TEST_F(FrameworkTest, NoticesReachTheConnectionOfTheirKind)
{
    vOpenAll();
    ASSERT_TRUE(STI_bConnectionNotice(mahConnections[1], 1, 0x1234));
    ASSERT_TRUE(STI_bConnectionNotice(mahConnections[1], 5, 0x99)); // not passed on
    ASSERT_TRUE(STI_bConnectionNotice(mahConnections[2], 0, 7));
    // This notice was posted last, so waiting for it gives the one with sub-kind 5 its turn before
    // its absence is checked.
    ASSERT_TRUE(masRecorders[2].bWait([&] { return !masRecorders[2].asNotices.empty(); }));
    ASSERT_TRUE(masRecorders[1].bWait(
        [&]
        {
            // Searches instead of looking at the first entry, because silence notices can arrive
            // before or between the posted ones.
            return std::any_of(masRecorders[1].asNotices.begin(), masRecorders[1].asNotices.end(),
                               [](const STI_NOTICE_STRUCT& rNotice) { return rNotice.un32SubKind == 1; });
        }));
    // The idle device also makes the receive side post silence notices {0, control, 0}.
    std::vector<STI_NOTICE_STRUCT> asControl;
    {
        std::lock_guard<std::mutex> tLock(masRecorders[1].tMutex);
        for (const STI_NOTICE_STRUCT& rNotice : masRecorders[1].asNotices)
        {
            EXPECT_EQ(rNotice.un32ConnectionKind, 0u);
            EXPECT_NE(rNotice.un32SubKind, 5u);
            if (rNotice.un32SubKind == 1)
            {
                asControl.push_back(rNotice);
            }
        }
    }
    // Exactly one: the posted notice is neither lost nor delivered twice.
    ASSERT_EQ(asControl.size(), 1u);
    EXPECT_EQ(asControl[0].tValue, 0x1234u);
    EXPECT_EQ(masRecorders[2].asNotices[0].un32SubKind, 0u);
    EXPECT_EQ(masRecorders[2].asNotices[0].tValue, 7u);
    EXPECT_FALSE(STI_bConnectionNotice(nullptr, 1, 0));
}

TEST_F(FrameworkTest, SilentDeviceGivesSilenceNotices)
{
    mahConnections[1] = hOpen(1);
    ASSERT_NE(mahConnections[1], nullptr);
    ASSERT_TRUE(masRecorders[1].bWait([&] { return masRecorders[1].asNotices.size() >= 2; }));
    // The device stays idle and notices keep coming, so the list is locked while it is walked.
    std::lock_guard<std::mutex> tLock(masRecorders[1].tMutex);
    for (const STI_NOTICE_STRUCT& rNotice : masRecorders[1].asNotices)
    {
        EXPECT_EQ(rNotice.un32SubKind, VQRLL_NOTICE_LINK);
        EXPECT_EQ(rNotice.tValue, VQRLL_NOTICE_VALUE_SILENT);
    }
    // The wait asked for at least two notices, and 2 times 3 empty reads makes 6.
    EXPECT_GE(mrDevice.un32EmptyReads.load(), 6u) << "one notice per three empty reads";
}

// Runs the same course twice on one fixture, first with a failing write and then with a failing
// read. Each pass opens all four connections and must close them and reset the device for the
// next.
TEST_F(FrameworkTest, DeviceErrorsStopTheProtocolAndCloseCleanly)
{
    struct Case
    {
        const char* pacWhat;
        bool bReadError;
    };
    for (const Case& rCase : {Case{"write error", false}, Case{"read error", true}})
    {
        vOpenAll();
        mrDevice.n32Error = 0;
        if (rCase.bReadError)
        {
            // A scripted read that brings no bytes and fails.
            mrDevice.vScript(frame_test::ReadStep{{}, true});
            ASSERT_TRUE(masRecorders[1].bWait(
                [&]
                {
                    for (const STI_NOTICE_STRUCT& rNotice : masRecorders[1].asNotices)
                    {
                        if (rNotice.tValue == VQRLL_NOTICE_VALUE_READ_ERROR)
                        {
                            return true;
                        }
                    }
                    return false;
                }))
                << "the control connection hears of the read error";
        }
        else
        {
            // The number of writes so far is the index of the next one: after two writes, 0 and 1,
            // call 2 fails. The transmit below then makes that call.
            mrDevice.iFailWriteCall = static_cast<int>(mrDevice.atWriteCalls.size());
            OSAL_BUFFER_OBJECT hPayload = hBufferOf(mhPool, {0x00, 0x20, 0x00});
            ASSERT_EQ(STI_eTransmit(mahConnections[1], FALSE, hPayload, 0, 0), STI_TRANSMIT_QUEUED);
        }
        EXPECT_TRUE(kernel_test::bWaitFor(
            [] { return frame_test::bErrorReported(OSAL_ERROR_TASK_MONITOR_DEVICE_DRIVER_FAILURE); }))
            << rCase.pacWhat;
        EXPECT_TRUE(bTransmitRefused(mahConnections[1], mhPool))
            << rCase.pacWhat << ": transmits are refused";
        // One task above the starting count remains: the transmit task, which lives on until the
        // last close.
        EXPECT_TRUE(kernel_test::bWaitFor([this] { return un32Tasks() == mun32TasksBefore + 1; }))
            << rCase.pacWhat << ": the receive task stops";
        EXPECT_TRUE(STI_bConnectionWakeup(mahConnections[2])) << "posts still find a queue";
        for (STI_CONNECTION_OBJECT& rhConnection : mahConnections)
        {
            EXPECT_TRUE(STI_bConnectionClose(rhConnection));
            // Keeps TearDown from closing the connection a second time; the next pass fills the
            // slot again.
            rhConnection = nullptr;
        }
        EXPECT_TRUE(kernel_test::bWaitFor([this] { return un32Tasks() == mun32TasksBefore; }))
            << rCase.pacWhat << ": both tasks end with the last close";
        (void)mrDevice.aTakeWritten();
        // Turns the write failure off, so the second pass meets only the read error.
        mrDevice.iFailWriteCall = -1;
    }
}

TEST_F(FrameworkTest, WakeupQueuedForAClosedConnectionIsDropped)
{
    vOpenAll();
    std::promise<void> tRelease;
    std::shared_future<void> tReleased = tRelease.get_future().share();
    std::atomic<bool> bBlocked{false};
    masRecorders[1].fOnWakeup = [&](STI_PROTOCOL_ENGINE_OBJECT)
    {
        bBlocked = true;
        tReleased.wait();
    };
    // With the transmit task held in this handler, the wake-up and the transmit posted next for
    // connection 2 stay queued until after its close has begun.
    ASSERT_TRUE(STI_bConnectionWakeup(mahConnections[1]));
    ASSERT_TRUE(kernel_test::bWaitFor([&] { return bBlocked.load(); }));
    ASSERT_TRUE(STI_bConnectionWakeup(mahConnections[2]));
    OSAL_BUFFER_OBJECT hPayload = hBufferOf(mhPool, {0x01, 0x01, 0x00});
    ASSERT_EQ(STI_eTransmit(mahConnections[2], FALSE, hPayload, 0, 0), STI_TRANSMIT_QUEUED);
    // The close waits for the running handler (it holds the protocol mutex), then the queued
    // wake-up and transmit find their connection gone.
    std::thread tCloser([&] { EXPECT_TRUE(STI_bConnectionClose(mahConnections[2])); });
    // Gives the other thread time to get into the close. Nothing signals that it is waiting there,
    // so this is a delay and not a guarantee.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // hEngine(1) posts another wake-up below, which should be recorded without running this
    // function again.
    masRecorders[1].fOnWakeup = nullptr;
    tRelease.set_value();
    tCloser.join();
    mahConnections[2] = nullptr;
    // The dropped transmit had been accepted, so its payload belongs to the transmit path, which
    // must free it although the connection is gone.
    EXPECT_TRUE(kernel_test::bWaitFor([&] { return frame_test::un32PoolInUse(mhPool) == 0; }));
    EXPECT_EQ(hEngine(1), hEngine(0)) << "the protocol goes on";
}
