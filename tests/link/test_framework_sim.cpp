// The framework and frame layer over the real serial driver on a pseudo-terminal, against the
// module simulator: commands out and answers back on the link and control connections,
// indications and data frames dispatched by connection, frames the simulator damages, splits or
// precedes with noise, and the host's sequence numbers and checksums as the module sees them.
#include <gtest/gtest.h>

#include <memory>

#include "link/test_frame_support.h"
#include "sim/sim_module.h"

using frame_test::Bytes;

namespace
{

// Received payloads of one connection.
struct Inbox
{
    // n32Collect holds this while it appends and the opcode helpers hold it while they search, so
    // a search does not run over a vector that is growing.
    std::mutex tMutex;
    std::vector<Bytes> aFrames;
    STI_PROTOCOL_ENGINE_OBJECT hEngine = nullptr;

    // tOpcodeCount locks anew on each evaluation, so n32Collect can add frames between two looks.
    // Nothing is consumed: the count covers the frames since SetUp, and a second wait for an
    // opcode already received succeeds at once.
    bool bWaitFor(uint16_t un16Opcode, size_t tCount = 1)
    {
        return kernel_test::bWaitFor([&] { return tOpcodeCount(un16Opcode) >= tCount; });
    }
    size_t tOpcodeCount(uint16_t un16Opcode)
    {
        std::lock_guard<std::mutex> tLock(tMutex);
        return static_cast<size_t>(std::count_if(aFrames.begin(), aFrames.end(),
                                                 [&](const Bytes& rFrame)
                                                 { return SIMF_un16Opcode(rFrame) == un16Opcode; }));
    }
    // Searches from the newest frame backwards and returns a copy, which stays valid when later
    // frames arrive. Without a match the result is empty, so check with bWaitFor before indexing
    // into it.
    Bytes aLast(uint16_t un16Opcode)
    {
        std::lock_guard<std::mutex> tLock(tMutex);
        for (auto it = aFrames.rbegin(); it != aFrames.rend(); ++it)
        {
            if (SIMF_un16Opcode(*it) == un16Opcode)
            {
                return *it;
            }
        }
        return {};
    }
};

// One callback serves all three connections. pvArg is the Inbox given to STI_hConnectionOpen, so a
// frame in the wrong inbox means it was dispatched to the wrong connection. The engine handle is
// noted for messages of other kinds too.
int32_t n32Collect(STI_CONNECTION_OBJECT, STI_PROTOCOL_ENGINE_OBJECT hEngine,
                   STI_HANDLER_MESSAGE_STRUCT* psMessage)
{
    auto* psInbox = static_cast<Inbox*>(psMessage->pvArg);
    std::lock_guard<std::mutex> tLock(psInbox->tMutex);
    psInbox->hEngine = hEngine;
    if (psMessage->un32Kind == STI_MESSAGE_RECEIVED)
    {
        // pvValue points to the buffer handle and is not the handle itself. The bytes are copied,
        // so the inbox keeps no receive buffer in use.
        psInbox->aFrames.push_back(
            frame_test::aBufferBytes(*static_cast<OSAL_BUFFER_OBJECT*>(psMessage->pvValue)));
    }
    return 0;
}

class FrameworkSimTest : public ::testing::Test
{
  protected:
    // The order matters: the simulator supplies the device path, the registered device is what
    // OSAL_hFopen opens, and the connections are opened on that file.
    void SetUp() override
    {
        ASSERT_TRUE(frame_test::bStart());
        SIM_CONFIG_STRUCT sConfig;
        // Five different values, so that the statistics answer shows a swapped or missing counter.
        sConfig.aLinkStatistics = {1, 2, 3, 4, 5};
        mpsSim = SIM_hCreate(sConfig);
        ASSERT_NE(mpsSim, nullptr);
        const std::string sPath = SIM_pcSlavePath(mpsSim);
        // The size includes the terminating NUL of the path.
        ASSERT_EQ(OSAL_n32DeviceRegister("radio:", &OSAL_sSerialDriver, sPath.c_str(), sPath.size() + 1), 0);
        mhFile = OSAL_hFopen("radio:", "57600,N,8,1");
        ASSERT_NE(mhFile, nullptr);
        ASSERT_TRUE(STI_bInitialize());
        static const char* const kapacNames[] = {"Link", "Control", "Data"};
        for (int iKind = 0; iKind < 3; iKind++)
        {
            // iKind selects the inbox and is also the last argument of the open call. vSend uses
            // the VQRLL_TYPE values as indexes into the same arrays, so the order of the names
            // must match them.
            mahConnections[iKind] = STI_hConnectionOpen(kapacNames[iKind], n32Collect, &masInbox[iKind],
                                                        nullptr, &VQRLL_sProtocolDriver, mhFile, iKind);
            ASSERT_NE(mahConnections[iKind], nullptr);
        }
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, when later handles are still null.
        // Connections close before the framework goes down, and both before the file they use is
        // closed.
        for (int iKind = 2; iKind >= 0; iKind--)
        {
            if (mahConnections[iKind] != nullptr)
            {
                EXPECT_TRUE(STI_bConnectionClose(mahConnections[iKind]));
            }
        }
        STI_vUninitialize();
        if (mhFile != nullptr)
        {
            EXPECT_EQ(OSAL_iFclose(mhFile), 0) << "the frame layer released its use of the device";
        }
        EXPECT_TRUE(OSAL_bDeviceUnregister("radio:"));
        SIM_vDestroy(mpsSim);
    }
    // Sends a payload on a connection through the transmit path.
    void vSend(int iKind, const Bytes& aBody)
    {
        // The payload holds just opcode and body; numbering and checksum are added below this
        // level. QUEUED means accepted, not yet sent, so callers wait for the effect. A failed
        // assertion here ends this helper, not the test that called it.
        OSAL_BUFFER_OBJECT hPayload = STI_hPayloadAllocate(mahConnections[iKind]);
        ASSERT_NE(hPayload, nullptr);
        ASSERT_EQ(OSAL_tBufferWriteTail(hPayload, aBody.data(), aBody.size(), FALSE), aBody.size());
        ASSERT_EQ(STI_eTransmit(mahConnections[iKind], TRUE, hPayload, 0, 0), STI_TRANSMIT_QUEUED);
    }
    // Both tests start with this exchange. The answer 0x0001 must carry a zero status byte.
    void vLinkUp()
    {
        vSend(VQRLL_TYPE_LINK, {0x00, 0x00, 0x00, 0x00}); // link start, staying at 57600
        ASSERT_TRUE(masInbox[0].bWaitFor(0x0001));
        EXPECT_EQ(masInbox[0].aLast(0x0001), (Bytes{0x00, 0x01, 0x00}));
    }

    SIM_OBJECT* mpsSim = nullptr;
    OSAL_FILE_OBJECT mhFile = nullptr;
    Inbox masInbox[3];
    STI_CONNECTION_OBJECT mahConnections[3] = {};
};

} // namespace

TEST_F(FrameworkSimTest, CommandsGoOutAndAnswersComeBackByConnection)
{
    vLinkUp();
    // Request 0x0004 is answered by 0x0005 with the five statistics from SetUp, each as a
    // big-endian 32-bit value.
    vSend(VQRLL_TYPE_LINK, {0x00, 0x04, 0x01});
    ASSERT_TRUE(masInbox[0].bWaitFor(0x0005));
    EXPECT_EQ(masInbox[0].aLast(0x0005),
              (Bytes{0x00, 0x05, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5}));

    // These commands are queued without waiting for answers, so their number stays four below the
    // block count of the transmit pool.
    for (uint8_t un8Tid = 0; un8Tid < VQRLL_TX_POOL_BLOCKS - 4; un8Tid++)
    {
        vSend(VQRLL_TYPE_CONTROL, {0x00, 0xE0, un8Tid});
    }
    // The answer to 0x00E0 comes back as 0xC0E0, that is, with the two top bits set.
    ASSERT_TRUE(masInbox[1].bWaitFor(0xC0E0, VQRLL_TX_POOL_BLOCKS - 4));
    {
        std::lock_guard<std::mutex> tLock(masInbox[1].tMutex);
        // Entry i must carry transaction id i, which proves that neither the commands nor the
        // answers changed order. The loop reads the vector directly and therefore holds the mutex
        // itself.
        for (size_t i = 0; i < masInbox[1].aFrames.size(); i++)
        {
            EXPECT_EQ(masInbox[1].aFrames[i], (Bytes{0xC0, 0xE0, static_cast<uint8_t>(i), 0x00}));
        }
    }
    // The indication confirmation goes out at once as a control frame.
    SIM_INDICATION_STRUCT sIndication;
    // Code 0x0021 arrives as 0x8021 and is confirmed as 0x4021. The simulator picks the
    // transaction id, so it is taken from byte 2 of the received frame, after the size check.
    sIndication.un16Code = 0x0021;
    ASSERT_TRUE(SIM_bSendIndication(mpsSim, sIndication));
    ASSERT_TRUE(masInbox[1].bWaitFor(0x8021));
    const Bytes aIndication = masInbox[1].aLast(0x8021);
    ASSERT_GE(aIndication.size(), 4u);
    vSend(VQRLL_TYPE_CONTROL, {0x40, 0x21, aIndication[2]});
    EXPECT_TRUE(kernel_test::bWaitFor([&] { return SIM_sCounters(mpsSim).un32Confirmed == 1; }));

    // No data frame was sent in this test, so an entry here would be a link or control frame
    // dispatched wrongly.
    EXPECT_TRUE(masInbox[2].aFrames.empty());
    const SIM_COUNTERS_STRUCT sCounters = SIM_sCounters(mpsSim);
    EXPECT_EQ(sCounters.un32SequenceErrors, 0u) << "the module checks the host's numbering";
    EXPECT_EQ(sCounters.un32BadChecksum, 0u);
    EXPECT_EQ(sCounters.un32BadLength, 0u);
    EXPECT_EQ(sCounters.un64SkippedBytes, 0u);
    EXPECT_TRUE(SIM_vProblems(mpsSim).empty());
}

TEST_F(FrameworkSimTest, ModuleFramesReachTheirConnectionThroughNoiseAndDamage)
{
    vLinkUp();
    const Bytes aData = frame_test::aPayload(600, 0x0101);
    ASSERT_TRUE(SIM_bSendFrame(mpsSim, VQRLL_TYPE_DATA, aData));
    ASSERT_TRUE(SIM_bSendFrame(mpsSim, VQRLL_TYPE_AUDIO, frame_test::aPayload(40))); // nobody listens
    ASSERT_TRUE(SIM_bSendFrame(mpsSim, VQRLL_TYPE_LINK, {0x00, 0x03}));              // dropped
    ASSERT_TRUE(
        SIM_bSendRaw(mpsSim, {0xDE, 0xC6, 0x00, 0x01, 0x00, 0x05, 0xDE, 0x00, 0xDE})); // a false start
    ASSERT_TRUE(SIM_bSendFrame(mpsSim, VQRLL_TYPE_LINK, {0x00, 0x02, 0x01}));
    ASSERT_TRUE(masInbox[2].bWaitFor(0x0101));
    // Opcode 0x0002 was sent after 0x0003 on the same connection. Once it is here, the zero count
    // for 0x0003 below is final and not just early.
    ASSERT_TRUE(masInbox[0].bWaitFor(0x0002));
    EXPECT_EQ(masInbox[2].aLast(0x0101), aData);
    EXPECT_EQ(masInbox[0].tOpcodeCount(0x0003), 0u);

    // Faults on the next frames the module sends: garbage in front, a split into small writes,
    // a corrupted checksum (lost), then plain frames.
    const uint32_t un32Next = SIM_sCounters(mpsSim).un32FramesSent;
    SIM_FAULT_STRUCT sGarbage;
    sGarbage.un32Index = un32Next;
    sGarbage.eKind = SIM_FAULT_GARBAGE;
    sGarbage.garbage = {0xDE, 0xDE, 0x11, 0xDE, 0xC6, 0x00};
    SIM_FAULT_STRUCT sSplit;
    sSplit.un32Index = un32Next + 1;
    sSplit.eKind = SIM_FAULT_SPLIT;
    sSplit.un32Param = 1;
    SIM_FAULT_STRUCT sCorrupt;
    sCorrupt.un32Index = un32Next + 2;
    sCorrupt.eKind = SIM_FAULT_CORRUPT;
    sCorrupt.un32Param = 9;
    ASSERT_TRUE(SIM_bAddFault(mpsSim, sGarbage));
    ASSERT_TRUE(SIM_bAddFault(mpsSim, sSplit));
    ASSERT_TRUE(SIM_bAddFault(mpsSim, sCorrupt));
    for (uint16_t un16Opcode : {0x0201, 0x0202, 0x0203, 0x0204})
    {
        ASSERT_TRUE(SIM_bSendFrame(mpsSim, VQRLL_TYPE_DATA, frame_test::aPayload(30, un16Opcode)));
    }
    // The last frame is awaited first, so the counts below are settled: a 1 also rules out
    // duplicates, and the 0 means lost rather than late.
    ASSERT_TRUE(masInbox[2].bWaitFor(0x0204));
    EXPECT_EQ(masInbox[2].tOpcodeCount(0x0201), 1u) << "behind garbage";
    EXPECT_EQ(masInbox[2].tOpcodeCount(0x0202), 1u) << "split into single bytes";
    EXPECT_EQ(masInbox[2].tOpcodeCount(0x0203), 0u) << "damaged";
    EXPECT_EQ(masInbox[2].tOpcodeCount(0x0204), 1u) << "right behind the damaged one";
    EXPECT_TRUE(masInbox[1].aFrames.empty());
    // The handle was stored by n32Collect. The pool is polled because the last receive buffer can
    // still be in use for a moment after the callback has copied its frame.
    const STI_PROTOCOL_ENGINE_OBJECT hEngine = masInbox[2].hEngine;
    EXPECT_TRUE(
        kernel_test::bWaitFor([&] { return frame_test::un32PoolInUse(STI_hReceivePool(hEngine)) == 0; }));
}
