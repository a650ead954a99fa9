// The link, control and data connections against the module simulator over a pseudo-terminal:
// command and response with the status-to-result rule, retransmission of a command whose
// response was lost, the give-up timeline, late responses after a time-out, commands racing
// their own time-outs, two senders, indications with their confirmations (echoed transaction id
// and extra fields), a full response store, link values, link notices and data payloads.
#include "link/test_conn_support.h"

#include <future>

using namespace conn_test;

namespace
{

constexpr uint16_t kun16TestCode = 0x0700; // a command the simulator answers with status 0
constexpr uint16_t kun16Response(uint16_t un16Code)
{
    return static_cast<uint16_t>(VQR_OPCODE_RESPONSE | un16Code);
}
constexpr uint16_t kun16Confirmation(uint16_t un16Code)
{
    return static_cast<uint16_t>(VQR_OPCODE_CONFIRMATION | un16Code);
}
constexpr uint16_t kun16Indication(uint16_t un16Code)
{
    return static_cast<uint16_t>(VQR_OPCODE_INDICATION | un16Code);
}

// Sends a bare control command and measures how long the sender waited.
struct SendResult
{
    VQR_COMMAND_RESULT_ENUM eResult;
    uint8_t un8Status;
    int64_t n64Ms;
};

SendResult sSend(STI_CONNECTION_OBJECT hControl, uint16_t un16Code, uint8_t un8Tid, uint8_t un8Retries,
                 int32_t n32Timeout)
{
    SendResult sResult = {};
    const auto tStart = std::chrono::steady_clock::now();
    OSAL_BUFFER_OBJECT hPayload = hControlPayload(hControl, un16Code, un8Tid);
    sResult.eResult = VQR_eCommandSend(hControl, hPayload, un8Retries, n32Timeout, &sResult.un8Status);
    sResult.n64Ms = kernel_test::n64MsSince(tStart);
    return sResult;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Commands and responses
// ---------------------------------------------------------------------------------------------

TEST_F(ConnectionTest, ResponseStatusGivesTheResultAndTheStatus)
{
    const struct
    {
        int16_t n16Status;               // what the module answers
        VQR_COMMAND_RESULT_ENUM eResult; // what the sender gets
    } asCases[] = {
        {0, VQR_COMMAND_SUCCESS}, {1, VQR_COMMAND_SUCCESS}, {2, VQR_COMMAND_FAILED},
        {3, VQR_COMMAND_FAILED},  {4, VQR_COMMAND_ERROR},   {200, VQR_COMMAND_ERROR},
    };
    uint16_t un16Code = kun16TestCode;
    for (const auto& rCase : asCases)
    {
        SIM_RESPONSE_RULE_STRUCT sRule;
        sRule.un16Code = un16Code;
        sRule.n16Status = rCase.n16Status;
        ASSERT_TRUE(SIM_bAddResponseRule(m_hSim, sRule));
        const uint8_t un8Tid = VQR_un8NextTransactionId(m_hControl);
        const SendResult sResult =
            sSend(m_hControl, un16Code, un8Tid, VQR_RETRIES_DEFAULT, VQR_TIMEOUT_DEFAULT_MS);
        EXPECT_EQ(sResult.eResult, rCase.eResult) << rCase.n16Status;
        EXPECT_EQ(sResult.un8Status, static_cast<uint8_t>(rCase.n16Status));
        EXPECT_LT(sResult.n64Ms, VQR_TIMEOUT_DEFAULT_MS) << "answered at once, no retransmission";
        EXPECT_EQ(aHostPayloads(m_hSim, un16Code).size(), 1u);
        EXPECT_EQ(m_psControlState->sLastResponse.un16Code, un16Code);
        EXPECT_EQ(m_psControlState->sLastResponse.un8TransactionId, un8Tid);
        un16Code++;
    }
}

TEST_F(ConnectionTest, BuilderCommandAndResponseOverTheLine)
{
    EXPECT_EQ(VQR_eCmd00E0(m_hControl), 0);
    const auto aFrames = aHostPayloads(m_hSim, VQR_CMD_00E0);
    ASSERT_EQ(aFrames.size(), 1u);
    EXPECT_EQ(aFrames[0], (Bytes{0x00, 0xE0, 0x00})); // the first control command carries tid 0
    EXPECT_TRUE(SIM_vProblems(m_hSim).empty());
}

TEST_F(ConnectionTest, SendWithoutRetriesIsNotTrackedAndPayloadsAreAlwaysTaken)
{
    // Without retries nothing waits: status 0 at once, even though the answer comes later.
    uint8_t un8Status = 99;
    OSAL_BUFFER_OBJECT hPayload = hControlPayload(m_hControl, kun16TestCode, 7);
    EXPECT_EQ(VQR_eCommandSend(m_hControl, hPayload, 0, VQR_TIMEOUT_DEFAULT_MS, &un8Status),
              VQR_COMMAND_SUCCESS);
    EXPECT_EQ(un8Status, 0);
    ASSERT_TRUE(SIM_bWaitForFrames(m_hSim, SIM_DIR_FROM_HOST, kun16TestCode, 1, 2000));

    // Refused sends still take the payload (the sanitizer build sees any leak or double free).
    un8Status = 0;
    EXPECT_EQ(VQR_eCommandSend(nullptr, hControlPayload(m_hControl, kun16TestCode, 8), 3, 100, &un8Status),
              VQR_COMMAND_FAILED);
    EXPECT_EQ(un8Status, VQR_STATUS_NONE);
    EXPECT_EQ(VQR_eCommandSend(m_hControl, nullptr, 3, 100, &un8Status), VQR_COMMAND_BAD_ARGUMENT);
    EXPECT_EQ(un8Status, VQR_STATUS_NONE);
}

TEST_F(ConnectionTest, LostResponseIsAnsweredByTheRetransmission)
{
    SIM_FAULT_STRUCT sFault;
    sFault.eDirection = SIM_DIR_TO_HOST;
    sFault.bMatchOpcode = true;
    sFault.un16Opcode = kun16Response(kun16TestCode);
    sFault.un32Index = 0;
    sFault.eKind = SIM_FAULT_DROP;
    ASSERT_TRUE(SIM_bAddFault(m_hSim, sFault));
    constexpr int32_t kn32Timeout = 200;
    const SendResult sResult = sSend(m_hControl, kun16TestCode, 0x42, 3, kn32Timeout);
    EXPECT_EQ(sResult.eResult, VQR_COMMAND_SUCCESS);
    EXPECT_EQ(sResult.un8Status, 0);
    EXPECT_GE(sResult.n64Ms, kn32Timeout - 20);
    const auto aFrames = aHostPayloads(m_hSim, kun16TestCode);
    ASSERT_EQ(aFrames.size(), 2u);
    EXPECT_EQ(aFrames[0], aFrames[1]); // the same payload, the same transaction id
    EXPECT_EQ(aFrames[1][2], 0x42);
    // Completed: no further retransmission follows.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kn32Timeout));
    EXPECT_EQ(aHostPayloads(m_hSim, kun16TestCode).size(), 2u);
}

TEST_F(ConnectionTest, UnansweredCommandTimeline)
{
    SIM_FAULT_STRUCT sFault;
    sFault.eDirection = SIM_DIR_TO_HOST;
    sFault.bMatchOpcode = true;
    sFault.eKind = SIM_FAULT_SILENCE;
    const struct
    {
        uint16_t un16Code;
        uint8_t un8Retries;
        int32_t n32Timeout;
        VQR_COMMAND_RESULT_ENUM eResult; // retries run out first (2), or the sender's deadline (1)
        size_t tWrites;
    } asCases[] = {
        {kun16TestCode, 3, 150, VQR_COMMAND_ERROR, 4},       // last expiry 600 ms, deadline 1450 ms
        {kun16TestCode + 1, 1, 1300, VQR_COMMAND_FAILED, 2}, // deadline 2300 ms, last expiry 2600 ms
    };
    for (const auto& rCase : asCases)
    {
        sFault.un16Opcode = kun16Response(rCase.un16Code);
        ASSERT_TRUE(SIM_bAddFault(m_hSim, sFault));
        const SendResult sResult = sSend(m_hControl, rCase.un16Code, 9, rCase.un8Retries, rCase.n32Timeout);
        EXPECT_EQ(sResult.eResult, rCase.eResult) << rCase.un16Code;
        EXPECT_EQ(sResult.un8Status, VQR_STATUS_NONE);
        const int64_t n64Expected =
            rCase.eResult == VQR_COMMAND_ERROR
                ? static_cast<int64_t>(rCase.un8Retries + 1) * rCase.n32Timeout
                : static_cast<int64_t>(rCase.un8Retries) * rCase.n32Timeout + VQR_COMMAND_EXTRA_WAIT_MS;
        EXPECT_GE(sResult.n64Ms, n64Expected - 20);
        EXPECT_LT(sResult.n64Ms, n64Expected + 400);
        // Written at 0, T, 2T ...: one write per try.
        const auto aTimes = aHostTimes(m_hSim, rCase.un16Code);
        ASSERT_EQ(aTimes.size(), rCase.tWrites);
        for (size_t i = 1; i < aTimes.size(); i++)
        {
            const int64_t n64Gap = static_cast<int64_t>(aTimes[i] - aTimes[i - 1]);
            EXPECT_GE(n64Gap, rCase.n32Timeout - 20);
            EXPECT_LT(n64Gap, rCase.n32Timeout + 400);
        }
        // Nothing is written for it after the give-up.
        std::this_thread::sleep_for(std::chrono::milliseconds(rCase.n32Timeout + 100));
        EXPECT_EQ(aHostTimes(m_hSim, rCase.un16Code).size(), rCase.tWrites);
    }
}

TEST_F(ConnectionTest, LateResponseAfterTimeOutDoesNotFinishTheNextCommand)
{
    // The first command gives up (no retries left at 1 x 1200 + 1000 ms); its answer (status 3)
    // comes only while the next command of the same code waits for its own (status 0).
    constexpr int32_t kn32Timeout = 1200;
    SIM_RESPONSE_RULE_STRUCT sLate;
    sLate.un16Code = kun16TestCode;
    sLate.n32Occurrence = 0;
    sLate.n16Status = 3;
    sLate.un32DelayMs = 2600;
    ASSERT_TRUE(SIM_bAddResponseRule(m_hSim, sLate));
    SIM_RESPONSE_RULE_STRUCT sSlow;
    sSlow.un16Code = kun16TestCode;
    sSlow.n32Occurrence = 1;
    sSlow.un32DelayMs = 900;
    ASSERT_TRUE(SIM_bAddResponseRule(m_hSim, sSlow));

    const SendResult sFirst = sSend(m_hControl, kun16TestCode, 20, 1, kn32Timeout);
    EXPECT_EQ(sFirst.eResult, VQR_COMMAND_FAILED);
    EXPECT_EQ(sFirst.un8Status, VQR_STATUS_NONE);

    const SendResult sNext = sSend(m_hControl, kun16TestCode, 21, 1, kn32Timeout);
    EXPECT_EQ(sNext.eResult, VQR_COMMAND_SUCCESS);
    EXPECT_EQ(sNext.un8Status, 0);
    EXPECT_GE(sNext.n64Ms, 900 - 20) << "finished by its own answer, not the late one";
    // The late answer was seen, only as the last response at the time.
    const auto aLog = SIM_vLog(m_hSim);
    size_t tAnswers = 0;
    for (const auto& rEntry : aLog)
    {
        tAnswers += rEntry.eDirection == SIM_DIR_TO_HOST && rEntry.un16Opcode == kun16Response(kun16TestCode);
    }
    EXPECT_GE(tAnswers, 2u);
}

TEST_F(ConnectionTest, CommandsRacingTheirOwnTimeOutsAlwaysFinishWithTheirOwnAnswer)
{
    // Every answer arrives about when the time-out expires, so responses, expiries and wake-ups
    // meet on every command; none may finish, fail or resend another command.
    constexpr int32_t kn32Timeout = 30;
    SIM_RESPONSE_RULE_STRUCT sRule;
    sRule.un16Code = kun16TestCode;
    sRule.un32DelayMs = kn32Timeout;
    ASSERT_TRUE(SIM_bAddResponseRule(m_hSim, sRule));
    constexpr int kiCommands = 40;
    for (int i = 0; i < kiCommands; i++)
    {
        const uint8_t un8Tid = VQR_un8NextTransactionId(m_hControl);
        // Enough retries that a loaded machine still sees an answer within them.
        const SendResult sResult = sSend(m_hControl, kun16TestCode, un8Tid, 10, kn32Timeout);
        ASSERT_EQ(sResult.eResult, VQR_COMMAND_SUCCESS) << i;
        ASSERT_EQ(sResult.un8Status, 0) << i;
    }
    // Frames of one command never come after a later command's first frame.
    uint8_t un8Highest = 0;
    bool bAny = false;
    for (const Bytes& rPayload : aHostPayloads(m_hSim, kun16TestCode))
    {
        ASSERT_GE(rPayload.size(), 3u);
        if (bAny)
        {
            EXPECT_GE(rPayload[2], un8Highest);
        }
        un8Highest = rPayload[2] > un8Highest ? rPayload[2] : un8Highest;
        bAny = true;
    }
}

TEST_F(ConnectionTest, TwoSendersAreServedOneAfterTheOther)
{
    SIM_RESPONSE_RULE_STRUCT sRule;
    sRule.un16Code = kun16TestCode;
    sRule.un32DelayMs = 300;
    ASSERT_TRUE(SIM_bAddResponseRule(m_hSim, sRule));
    auto tFirst = std::async(std::launch::async,
                             [&] { return sSend(m_hControl, kun16TestCode, 1, 3, VQR_TIMEOUT_DEFAULT_MS); });
    ASSERT_TRUE(SIM_bWaitForFrames(m_hSim, SIM_DIR_FROM_HOST, kun16TestCode, 1, 2000));
    auto tSecond = std::async(std::launch::async, [&]
                              { return sSend(m_hControl, kun16TestCode + 1, 2, 3, VQR_TIMEOUT_DEFAULT_MS); });
    const SendResult sFirst = tFirst.get();
    const SendResult sSecond = tSecond.get();
    EXPECT_EQ(sFirst.eResult, VQR_COMMAND_SUCCESS);
    EXPECT_EQ(sSecond.eResult, VQR_COMMAND_SUCCESS);
    // The second command is written only after the first one's answer arrived.
    uint64_t un64FirstAnswer = 0;
    uint64_t un64SecondWrite = 0;
    for (const auto& rEntry : SIM_vLog(m_hSim))
    {
        if (rEntry.eDirection == SIM_DIR_TO_HOST && rEntry.un16Opcode == kun16Response(kun16TestCode))
        {
            un64FirstAnswer = rEntry.un64TimeMs;
        }
        if (rEntry.eDirection == SIM_DIR_FROM_HOST && rEntry.un16Opcode == kun16TestCode + 1)
        {
            un64SecondWrite = rEntry.un64TimeMs;
        }
    }
    EXPECT_GT(un64SecondWrite, 0u);
    EXPECT_GE(un64SecondWrite + 50, un64FirstAnswer + sRule.un32DelayMs)
        << "the answer is logged when queued, sent after its delay";
}

// ---------------------------------------------------------------------------------------------
// Link connection
// ---------------------------------------------------------------------------------------------

// The simulator answers the link status with these statistics.
class ConnectionLinkTest : public ConnectionTest
{
  protected:
    void SetUp() override
    {
        SIM_CONFIG_STRUCT sConfig;
        sConfig.aLinkStatistics = {1, 0x01020304, 3, 0xFFFFFFFF, 5};
        vSetUp(sConfig);
    }
};

TEST_F(ConnectionLinkTest, StatisticsAndLinkStateFrames)
{
    EXPECT_EQ(m_psLinkState->sLink.un16LastOpcode, VQR_OPCODE_LINK_START_RESP);
    EXPECT_EQ(m_psLinkState->sLink.un8StartResult, 0);

    EXPECT_EQ(VQR_eLinkStatusCmd(m_hLink, 1), 0);
    EXPECT_EQ(aHostPayloads(m_hSim, VQR_OPCODE_LINK_STATUS).at(0), (Bytes{0x00, 0x04, 0x01}));
    const uint32_t aun32Expected[] = {1, 0x01020304, 3, 0xFFFFFFFF, 5};
    EXPECT_EQ(std::memcmp(m_psLinkState->sLink.aun32Statistics, aun32Expected, sizeof(aun32Expected)), 0);

    // Link-state frames are counted by value; 0x0003 never reaches the connection.
    for (uint8_t un8Value : {0, 1, 1, 7})
    {
        ASSERT_TRUE(SIM_bSendFrame(m_hSim, VQRLL_TYPE_LINK, {0x00, 0x02, un8Value}));
    }
    ASSERT_TRUE(SIM_bSendFrame(m_hSim, VQRLL_TYPE_LINK, {0x00, 0x03}));
    ASSERT_TRUE(SIM_bSendFrame(m_hSim, VQRLL_TYPE_LINK, {0x00, 0x02})); // value missing: not counted
    // A last counted frame behind them shows when all were read.
    ASSERT_TRUE(SIM_bSendFrame(m_hSim, VQRLL_TYPE_LINK, {0x00, 0x02, 9}));
    ASSERT_TRUE(kernel_test::bWaitFor([&] { return m_psLinkState->sLink.un32StateOther == 2; }));
    EXPECT_EQ(m_psLinkState->sLink.un32StateFrames, 5u);
    EXPECT_EQ(m_psLinkState->sLink.un32StateZero, 1u);
    EXPECT_EQ(m_psLinkState->sLink.un32StateOne, 2u);
    EXPECT_EQ(m_psLinkState->sLink.un32StateOther, 2u);
    EXPECT_EQ(m_psLinkState->sLink.un32HeartbeatFrames, 0u);
}

TEST_F(ConnectionTest, LinkNoticeGoesToTheOwnerOfTheControlConnection)
{
    gsConsumers.iLinkNotices.store(0);
    ASSERT_TRUE(STI_bConnectionNotice(m_hControl, VQR_NOTICE_LINK, VQRLL_NOTICE_VALUE_READ_ERROR));
    ASSERT_TRUE(kernel_test::bWaitFor([] { return gsConsumers.iLinkNotices.load() == 1; }));
    EXPECT_EQ(gsConsumers.pvLastNoticeOwner.load(), &gun8Owner);
    EXPECT_EQ(gsConsumers.tLastNoticeValue.load(), VQRLL_NOTICE_VALUE_READ_ERROR);
    EXPECT_EQ(VQR_hOwner(m_hControl), &gun8Owner);
    EXPECT_EQ(VQR_un8Kind(m_hLink), VQR_KIND_LINK);
    EXPECT_EQ(VQR_un8Kind(m_hData), VQR_KIND_DATA);
    EXPECT_EQ(VQR_un8Kind(nullptr), VQR_KIND_NONE);
    EXPECT_EQ(VQR_un8NextTransactionId(m_hLink), 0);
    EXPECT_EQ(VQR_hGlobalMetadata(m_hLink), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Indications
// ---------------------------------------------------------------------------------------------

TEST_F(ConnectionTest, IndicationsAreHandedOnAndConfirmedWithTheEchoedTransactionId)
{
    const struct
    {
        uint16_t un16Code;
        Bytes aBody;  // after the status byte
        Bytes aExtra; // the confirmation's bytes after code and transaction id
    } asCases[] = {
        {0x0021, {}, {}},
        {0x00A0, {0x03, 0x11, 0x22}, {0x03}},                                    // selector
        {0x0201, {0x5A, 'A', 0, 'B', 0, 'C', 0}, {0x5A}},                        // B1
        {0x0281, {0x00, 0x10, 0xAB, 0xCD, 1, 2, 3, 'n', 0, 0, 0}, {0xAB, 0xCD}}, // C2
        {0x0301, {0x00, 0x01, 0x12, 0x34, 0x00}, {0x12, 0x34}},
        {0x0303, {0x00, 0x01, 0x43, 0x21, 0, 0, 0, 9, 0x00}, {0x43, 0x21}},
        {0x0300, {0x00, 0x01, 0x77, 0x66}, {0x77, 0x66}}, // short body: C2 still read
        {0x0420, {1, 0, 2, 0, 3, 4}, {}},
    };
    size_t tSeen = 0;
    for (const auto& rCase : asCases)
    {
        SIM_INDICATION_STRUCT sIndication;
        sIndication.un16Code = rCase.un16Code;
        sIndication.un8Status = 0;
        sIndication.body = rCase.aBody;
        ASSERT_TRUE(SIM_bSendIndication(m_hSim, sIndication));
        ASSERT_TRUE(bDispatchUntil([&] { return tEventCount() > tSeen; })) << rCase.un16Code;
        const SeenEvent sSeen = sEvent(tSeen++);
        EXPECT_EQ(sSeen.un32Type, VQR_EVENT_INDICATION);
        EXPECT_EQ(sSeen.sRecord.un16Code, rCase.un16Code);
        ASSERT_TRUE(
            SIM_bWaitForFrames(m_hSim, SIM_DIR_FROM_HOST, kun16Confirmation(rCase.un16Code), 1, 2000));
        const Bytes aConfirmation = aHostPayloads(m_hSim, kun16Confirmation(rCase.un16Code)).at(0);
        // The module's transaction id of the indication, echoed.
        uint8_t un8Tid = 0;
        for (const auto& rEntry : SIM_vLog(m_hSim))
        {
            if (rEntry.eDirection == SIM_DIR_TO_HOST && rEntry.un16Opcode == kun16Indication(rCase.un16Code))
            {
                un8Tid = rEntry.payload.at(2);
            }
        }
        EXPECT_EQ(sSeen.sRecord.un8TransactionId, un8Tid);
        Bytes aExpected = {static_cast<uint8_t>(kun16Confirmation(rCase.un16Code) >> 8),
                           static_cast<uint8_t>(rCase.un16Code & 0xFF), un8Tid};
        aExpected.insert(aExpected.end(), rCase.aExtra.begin(), rCase.aExtra.end());
        EXPECT_EQ(aConfirmation, aExpected) << rCase.un16Code;
    }
    EXPECT_EQ(SIM_sCounters(m_hSim).un32Unconfirmed, 0u);
    EXPECT_EQ(VQR_un32ResponseStoreHeld(m_psControlState->psResponseStore), 0u);
}

TEST_F(ConnectionTest, IndicationsThatCannotBeHandedOnAreNotConfirmed)
{
    const size_t tFramesBefore = tHostFrames(m_hSim);
    // The MODULE's handler cannot be found: the post fails.
    gsConsumers.iRefusedLookups.store(0);
    gsConsumers.bRefuseIndications.store(true);
    SIM_INDICATION_STRUCT sIndication;
    sIndication.un16Code = 0x0021;
    ASSERT_TRUE(SIM_bSendIndication(m_hSim, sIndication));
    ASSERT_TRUE(kernel_test::bWaitFor([] { return gsConsumers.iRefusedLookups.load() >= 1; }));
    gsConsumers.bRefuseIndications.store(false);
    // A status byte missing; a global-metadata indication nobody can read; a frame too short for
    // opcode and transaction id.
    ASSERT_TRUE(SIM_bSendFrame(m_hSim, VQRLL_TYPE_CONTROL, {0x80, 0x21, 0x05}));
    ASSERT_TRUE(SIM_bSendFrame(m_hSim, VQRLL_TYPE_CONTROL, {0x83, 0x02, 0x06, 0x00, 0x01}));
    ASSERT_TRUE(SIM_bSendFrame(m_hSim, VQRLL_TYPE_CONTROL, {0x80, 0x21}));
    // A good indication after them is the barrier: frames are handled in order, so once it is
    // confirmed and handed on, the frames before it have had their turn.
    ASSERT_TRUE(SIM_bSendIndication(m_hSim, sIndication));
    ASSERT_TRUE(SIM_bWaitForFrames(m_hSim, SIM_DIR_FROM_HOST, kun16Confirmation(0x0021), 1, 5000));
    ASSERT_TRUE(bDispatchUntil([] { return tEventCount() == 1; }));
    EXPECT_EQ(tHostFrames(m_hSim), tFramesBefore + 1) << "only the good indication was confirmed";
    EXPECT_EQ(sEvent(0).sRecord.un16Code, 0x0021);
    EXPECT_EQ(VQR_un32ResponseStoreHeld(m_psControlState->psResponseStore), 0u) << "every record went back";
}

TEST_F(ConnectionTest, FullResponseStoreLeavesTheIndicationUnconfirmedUntilARecordIsReleased)
{
    gsConsumers.bKeepRecords = true;
    SIM_INDICATION_STRUCT sIndication;
    sIndication.un16Code = 0x0021;
    // One at a time: a burst larger than the frame layer's event queue would lose frames there.
    for (uint32_t i = 0; i < VQR_RESPONSE_DEPTH; i++)
    {
        ASSERT_TRUE(SIM_bSendIndication(m_hSim, sIndication));
        ASSERT_TRUE(SIM_bWaitForFrames(m_hSim, SIM_DIR_FROM_HOST, kun16Confirmation(0x0021), i + 1, 2000))
            << i;
    }
    ASSERT_TRUE(bDispatchUntil([] { return tEventCount() == VQR_RESPONSE_DEPTH; }, 10000)) << tEventCount();
    ASSERT_TRUE(
        SIM_bWaitForFrames(m_hSim, SIM_DIR_FROM_HOST, kun16Confirmation(0x0021), VQR_RESPONSE_DEPTH, 5000));
    EXPECT_EQ(VQR_un32ResponseStoreHeld(m_psControlState->psResponseStore), VQR_RESPONSE_DEPTH);

    ASSERT_TRUE(SIM_bSendIndication(m_hSim, sIndication)); // the 65th: no record free
    // The barrier: a command's answer, sent after the indication, needs no record. Control frames
    // are handled in order, so once the command is answered the indication has had its turn.
    const SendResult sBarrier = sSend(m_hControl, kun16TestCode, VQR_un8NextTransactionId(m_hControl),
                                      VQR_RETRIES_DEFAULT, VQR_TIMEOUT_DEFAULT_MS);
    ASSERT_EQ(sBarrier.eResult, VQR_COMMAND_SUCCESS);
    EXPECT_EQ(aHostPayloads(m_hSim, kun16Confirmation(0x0021)).size(), VQR_RESPONSE_DEPTH);
    EXPECT_EQ(SIM_sCounters(m_hSim).un32Unconfirmed, 1u);

    VQR_vIndicationRelease(sEvent(0).psRecord);
    ASSERT_TRUE(SIM_bSendIndication(m_hSim, sIndication));
    EXPECT_TRUE(SIM_bWaitForFrames(m_hSim, SIM_DIR_FROM_HOST, kun16Confirmation(0x0021),
                                   VQR_RESPONSE_DEPTH + 1, 2000));
    ASSERT_TRUE(bDispatchUntil([] { return tEventCount() == VQR_RESPONSE_DEPTH + 1; }));
    for (size_t i = 1; i <= VQR_RESPONSE_DEPTH; i++)
    {
        VQR_vIndicationRelease(sEvent(i).psRecord);
    }
    gsConsumers.bKeepRecords = false;
    EXPECT_EQ(VQR_un32ResponseStoreHeld(m_psControlState->psResponseStore), 0u);
}

TEST_F(ConnectionTest, RecordHeldPastTheConnectionIsStillReleasedSafely)
{
    gsConsumers.bKeepRecords = true;
    SIM_INDICATION_STRUCT sIndication;
    sIndication.un16Code = 0x0ED0;
    sIndication.body = {1, 2, 3};
    ASSERT_TRUE(SIM_bSendIndication(m_hSim, sIndication));
    ASSERT_TRUE(bDispatchUntil([] { return tEventCount() == 1; }));
    VQR_INDICATION_RECORD_STRUCT* psRecord = sEvent(0).psRecord;
    ASSERT_NE(psRecord->uBody.sPackage.pvBlock, nullptr);
    EXPECT_EQ(psRecord->uBody.sPackage.un32Length, 7u);
    // The connections go while the MODULE still holds the record; its release frees the store.
    for (STI_CONNECTION_OBJECT* phConnection : {&m_hData, &m_hControl, &m_hLink})
    {
        EXPECT_TRUE(STI_bConnectionClose(*phConnection));
        *phConnection = nullptr;
    }
    VQR_vConnectionDestroy(m_psControlState);
    m_psControlState = nullptr;
    m_hDataList = nullptr;
    VQR_vIndicationRelease(psRecord);
    gsConsumers.bKeepRecords = false;
}

// ---------------------------------------------------------------------------------------------
// Data payloads
// ---------------------------------------------------------------------------------------------

namespace
{

// Registers DSI -> DMIs through the control connection, as the data-service manager does.
bool bRegister(STI_CONNECTION_OBJECT hControl, uint16_t un16Dsi, std::initializer_list<uint16_t> aDmis,
               uint32_t un32BufferSize)
{
    auto* psRegistration = static_cast<RDS_NEW_PAYLOAD_DEST_STRUCT*>(
        OSAL_pvMemoryAllocate("Test:Dest", sizeof(RDS_NEW_PAYLOAD_DEST_STRUCT), 1));
    if (psRegistration == nullptr)
    {
        return false;
    }
    psRegistration->un16Dsi = un16Dsi;
    for (uint16_t un16Dmi : aDmis)
    {
        psRegistration->aun16Dmis[psRegistration->un8Count++] = un16Dmi;
    }
    psRegistration->un32BufferSize = un32BufferSize;
    return STI_bConnectionNotice(hControl, VQR_NOTICE_PAYLOAD_DEST,
                                 reinterpret_cast<uintptr_t>(psRegistration));
}

uint32_t un32Items(OSAL_LL_OBJECT hList)
{
    uint32_t un32Count = 0;
    return OSAL_eLinkedListItems(hList, &un32Count) == OSAL_SUCCESS ? un32Count : 0xFFFFFFFFu;
}

} // namespace

TEST_F(ConnectionTest, DataPayloadsReachEveryRegisteredDestination)
{
    ASSERT_TRUE(bRegister(m_hControl, 0x0101, {0x0010, 0x0011}, 1000));
    ASSERT_TRUE(bRegister(m_hControl, 0x0202, {0x0010}, 100));
    ASSERT_TRUE(bRegister(m_hControl, 0x0101, {0x0010}, 1000)); // again: counts as added
    ASSERT_TRUE(kernel_test::bWaitFor([&] { return un32Items(m_psControlState->hBlockPoolList) == 2; }));
    EXPECT_TRUE(kernel_test::bWaitFor([&] { return un32Items(m_hDataList) == 2; }));

    // opcode, ignored byte, mark, DMI, two discarded bytes, data.
    const Bytes aData = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    Bytes aPayload = {0x05, 0x00, 0x00, 0x01, 0x00, 0x10, 0xEE, 0xEE};
    aPayload.insert(aPayload.end(), aData.begin(), aData.end());
    ASSERT_TRUE(SIM_bSendFrame(m_hSim, VQRLL_TYPE_DATA, aPayload));
    ASSERT_TRUE(bDispatchUntil([] { return tEventCount() == 2; }));
    std::vector<uint16_t> aDsis;
    for (size_t i = 0; i < 2; i++)
    {
        const SeenEvent sSeen = sEvent(i);
        EXPECT_EQ(sSeen.un32Type, VQR_EVENT_DATA_PAYLOAD);
        EXPECT_EQ(sSeen.aData, aData);
        EXPECT_EQ(sSeen.sData.un32Mark, 1u);
        aDsis.push_back(sSeen.sData.un16Dsi);
    }
    EXPECT_NE(aDsis[0], aDsis[1]); // one buffer for each of the two services

    // A DMI nobody registered, and a header cut short, are dropped.
    ASSERT_TRUE(SIM_bSendFrame(m_hSim, VQRLL_TYPE_DATA, {0x05, 0x00, 0x00, 0x00, 0x00, 0x99, 0, 0, 1}));
    ASSERT_TRUE(SIM_bSendFrame(m_hSim, VQRLL_TYPE_DATA, {0x05, 0x00, 0x00, 0x00, 0x00}));
    // The second DMI reaches its one service.
    ASSERT_TRUE(SIM_bSendFrame(m_hSim, VQRLL_TYPE_DATA, {0x05, 0x00, 0x00, 0x00, 0x00, 0x11, 0, 0, 0x7F}));
    ASSERT_TRUE(bDispatchUntil([] { return tEventCount() == 3; }));
    EXPECT_EQ(sEvent(2).sData.un16Dsi, 0x0101);
    EXPECT_EQ(sEvent(2).aData, (Bytes{0x7F}));
    EXPECT_EQ(sEvent(2).sData.un32Mark, 0u);
    // Nothing more came of the dropped frames: the next frame handed on is the next one sent.
    ASSERT_TRUE(SIM_bSendFrame(m_hSim, VQRLL_TYPE_DATA, {0x05, 0x00, 0x00, 0x00, 0x00, 0x11, 0, 0, 0x3C}));
    ASSERT_TRUE(bDispatchUntil([] { return tEventCount() >= 4; }));
    EXPECT_EQ(tEventCount(), 4u);
    EXPECT_EQ(sEvent(3).aData, (Bytes{0x3C}));
}
