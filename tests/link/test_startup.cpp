// The link's start-up state machine against the module simulator over a pseudo-terminal: the
// baud step, the board hooks in order, the configuration command, readiness, the indications in
// either order, the configuration wait, keep-alives, decoder configuration, power-down; and the
// pure pieces (baud table, configuration record, error map).
#include <termios.h>

#include <algorithm>

#include "core/kra_cid.h"
#include "link/module_cid.h"
#include "test_startup_fixture.h"

using namespace startup_test;

namespace
{
// ---------------------------------------------------------------------------------------------
// Pure pieces
// ---------------------------------------------------------------------------------------------

TEST(FsmTables, BaudTableByRate)
{
    struct Case
    {
        uint32_t un32Baud;
        // Code and line settings are compared when an entry is found, so the rows with false carry
        // fillers there.
        bool bFound;
        uint8_t un8Code;
        const char* pacLine;
    };
    // The codes run from 0 to 6 with the rising rates. The last three rows must find nothing: a
    // lower rate, zero, and 115201, one above a listed rate, which shows that the lookup wants an
    // exact match and does not take the nearest entry.
    const Case asCases[] = {
        {57600, true, 0, "57600,N,8,1"},
        {115200, true, 1, "115200,N,8,1"},
        {230400, true, 2, "230400,N,8,1"},
        {460800, true, 3, "460800,N,8,1"},
        {921600, true, 4, "921600,N,8,1"},
        {1230769, true, 5, "1230769,N,8,1"},
        {1846154, true, 6, "1846154,N,8,1"},
        {9600, false, 0, nullptr},
        {0, false, 0, nullptr},
        {115201, false, 0, nullptr},
    };
    for (const Case& rCase : asCases)
    {
        const VQR_BAUD_ENTRY_STRUCT* psEntry = VQR_psBaudEntry(rCase.un32Baud);
        // A mismatch ends the test here, so the null check below merely skips the rows that expect
        // no entry.
        ASSERT_EQ(psEntry != nullptr, rCase.bFound) << rCase.un32Baud;
        if (psEntry != nullptr)
        {
            EXPECT_EQ(psEntry->un8Code, rCase.un8Code) << rCase.un32Baud;
            EXPECT_STREQ(psEntry->pacLineSettings, rCase.pacLine);
        }
    }
}

TEST(FsmTables, ConfigurationRecordFromBoardBytes)
{
    struct Case
    {
        const char* pacWhat;
        bool bBytes;
        uint8_t aun8In[SRH_CONFIG_RECORD_SIZE];
        // Words 0 to 8 come from board bytes 0 to 8, one byte widened to each word. Word 9 is kept
        // as four bytes, because board bytes 9 and 10 share it at positions 1 and 2.
        uint32_t aun32Words[VQR_MODULE_CONFIG_WORDS];
        uint8_t aun8Word9[VQR_MODULE_CONFIG_WORD9_BYTES];
    };
    // The rows fix the accepted limits: byte 5 takes 76 but not 77, byte 10 takes 20 but not 21. A
    // refused byte falls back to its own default and leaves its neighbours alone, except byte 7: a
    // 2 there discards the whole record, so the acceptable zeros around it become 1, 2, 2, 2 and
    // so on. The last row therefore keeps byte 7 at an accepted 0, so that the other ten can be
    // refused one by one.
    const Case asCases[] = {
        {"no device: defaults", false, {}, {1, 2, 2, 2, 1, 0, 1, 1, 1}, {0, 1, 0, 0}},
        {"board bytes", true, {1, 2, 2, 2, 1, 0, 1, 1, 1, 0, 0}, {1, 2, 2, 2, 1, 0, 1, 1, 1}, {0, 0, 0, 0}},
        {"all accepted lows",
         true,
         {0, 0, 0, 0, 0, 76, 0, 0, 0, 1, 20},
         {0, 0, 0, 0, 0, 76, 0, 0, 0},
         {0, 1, 20, 0}},
        {"byte 5 of 77 keeps 0",
         true,
         {1, 2, 2, 2, 1, 77, 1, 1, 1, 0, 0},
         {1, 2, 2, 2, 1, 0, 1, 1, 1},
         {0, 0, 0, 0}},
        {"option B of 2: every default",
         true,
         {0, 0, 0, 0, 0, 5, 0, 2, 0, 0, 5},
         {1, 2, 2, 2, 1, 0, 1, 1, 1},
         {0, 1, 0, 0}},
        {"each word refused once",
         true,
         {2, 3, 3, 3, 2, 200, 2, 0, 2, 2, 21},
         {1, 2, 2, 2, 1, 0, 1, 0, 1},
         {0, 1, 0, 0}},
    };
    for (const Case& rCase : asCases)
    {
        VQR_MODULE_CONFIG_STRUCT sConfig = {};
        // The pattern replaces the zeros of the initialiser. A word the fill forgets then reads
        // 0xABABABAB instead of passing as an expected 0.
        std::memset(&sConfig, 0xAB, sizeof(sConfig));
        // A null pointer stands for a board that gave no bytes and selects the defaults.
        VQR_vFsmConfigFill(rCase.bBytes ? rCase.aun8In : nullptr, &sConfig);
        for (size_t i = 0; i < VQR_MODULE_CONFIG_WORDS; i++)
        {
            EXPECT_EQ(sConfig.aun32Words[i], rCase.aun32Words[i]) << rCase.pacWhat << " word " << i;
        }
        EXPECT_EQ(0, std::memcmp(sConfig.aun8Word9, rCase.aun8Word9, sizeof(rCase.aun8Word9)))
            << rCase.pacWhat;
    }
}

TEST(FsmTables, ErrorCodesReachTheModuleMapped)
{
    // 11, 13 and 14 pass unchanged. 12 becomes 24, and so do the values outside that range,
    // including 0, so a caller must not send "no error" through this map.
    const std::pair<int32_t, int32_t> aCases[] = {{11, 11}, {12, 24}, {13, 13}, {14, 14},
                                                  {0, 24},  {7, 24},  {99, 24}};
    for (const auto& [n32In, n32Out] : aCases)
    {
        EXPECT_EQ(VQR_n32FsmModuleError(n32In), n32Out) << n32In;
    }
}

TEST(FsmTables, NullArgumentsAreRefused)
{
    STI_CONNECTION_OBJECT hControl = nullptr;
    EXPECT_EQ(VQR_hFsmCreate(nullptr, nullptr, KRA_INVALID_OBJECT, 0, &hControl), nullptr);
    EXPECT_FALSE(VQR_bFsmHandleEvent(nullptr, nullptr));
    EXPECT_FALSE(VQR_bFsmPowerDown(nullptr, 1));
    EXPECT_FALSE(VQR_bFsmError(nullptr, 13));
    EXPECT_FALSE(VQR_bFsmLinkNotice(nullptr, 0, 0));
    // There is no result to compare: the check is that destroying a null machine returns.
    VQR_vFsmDestroy(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Start-up over the line
// ---------------------------------------------------------------------------------------------

TEST_F(FsmTest, StartsAt57600SwitchesToTheBoardRateAndReportsReady)
{
    vStart(SIM_CONFIG_STRUCT{});
    ASSERT_TRUE(bCreate());
    EXPECT_NE(m_hControl, nullptr);
    // Code 1 is the table's entry for 115200. It is already known after the creation, before any
    // frame has been answered.
    EXPECT_EQ(VQR_un8FsmBaudCode(ghFsm), 1);
    ASSERT_TRUE(bReady());
    // The MODULE is handed the same control connection that the creation returned to its caller.
    EXPECT_EQ(gsModule.hReadyControl, m_hControl);
    EXPECT_EQ(VQR_un8FsmState(ghFsm), VQR_FSM_STATE_CONFIGURED);
    EXPECT_EQ(VQR_n32FsmErrorCode(ghFsm), 0);
    EXPECT_TRUE(an32Errors().empty());

    // The options of the board bytes went to the MODULE.
    EXPECT_TRUE(gsModule.bOptionsSet.load());
    // Options A and B are board bytes 6 and 7. Both are 1 here, and the same two bytes appear
    // again in the configuration command checked below.
    EXPECT_TRUE(gsModule.bOptionA.load());
    EXPECT_TRUE(gsModule.bOptionB.load());

    // Link start with the board's code at 57600; every later frame at the board's rate.
    const auto asStarts = asHostFrames(m_hSim, VQR_OPCODE_LINK_START);
    ASSERT_EQ(asStarts.size(), 1u);
    // The third payload byte is the baud code: the module is asked for 115200 in a frame that
    // itself still travels at 57600. The port may change its speed only after this exchange, or
    // the module could not read the request.
    EXPECT_EQ(asStarts[0].payload, (Bytes{0x00, 0x00, 0x01, 0x00}));
    EXPECT_EQ(asStarts[0].un32LineSpeed, 57600u);
    const auto asConfig = asHostFrames(m_hSim, VQR_CMD_MODULE_CONFIG);
    ASSERT_EQ(asConfig.size(), 1u);
    EXPECT_EQ(asConfig[0].un32LineSpeed, 115200u);
    EXPECT_EQ(asConfig[0].payload[2], 0) << "first control command takes transaction id 0";
    // The nine configuration words travel as one byte each, followed by three bytes that begin
    // with board byte 9.
    EXPECT_EQ(aFields(asConfig[0]), (Bytes{1, 2, 2, 2, 1, 0, 1, 1, 1, 0, 0, 0}));
    const auto asMonitor = asHostFrames(m_hSim, VQR_CMD_00A1);
    ASSERT_EQ(asMonitor.size(), 1u);
    EXPECT_EQ(aFields(asMonitor[0]), (Bytes{1, 1, 0}));
    // This list fixes the order of the two commands and shows that nothing else was sent. The link
    // start is not counted in it, being a different kind of frame.
    EXPECT_EQ(aun16Commands(m_hSim), (std::vector<uint16_t>{VQR_CMD_MODULE_CONFIG, VQR_CMD_00A1}));
    const std::vector<uint32_t> aSpeeds = SIM_vSpeedHistory(m_hSim);
    // The history is read from its end, since speeds set before the link start may stand in front
    // of these two.
    ASSERT_GE(aSpeeds.size(), 2u);
    EXPECT_EQ(aSpeeds[aSpeeds.size() - 2], 57600u);
    EXPECT_EQ(aSpeeds.back(), 115200u);
    EXPECT_EQ(SIM_un32ModuleRate(m_hSim), 115200u);

    // The driver's registration, the unit's power-up, then the reset pulse of the power-up.
    EXPECT_EQ(aeHooks(), (std::vector<Hook>{HOOK_RESET_ON, HOOK_POWER_OFF, HOOK_AFTER_OFF, HOOK_POWER_ON,
                                            HOOK_AFTER_ON, HOOK_RESET_ON, HOOK_RESET_OFF}));
    EXPECT_TRUE(SIM_vProblems(m_hSim).empty());
}

TEST_F(FsmTest, BoardRatesGiveTheirCodeAndPortSetting)
{
    // Rates that the host's serial driver can set on a pseudo-terminal.
    struct Case
    {
        const char* pacLine;
        uint8_t un8Code;
        uint32_t un32Speed;
    };
    // The codes are those of the baud table. At 57600 the code is 0 and the line stays at its
    // starting speed. 921600 is tried where termios.h defines that speed, and 115200 is left to
    // the test above.
    const Case asCases[] = {
        {"57600,N,8,1", 0, 57600},
        {"230400,N,8,1", 2, 230400},
#ifdef B921600
        {"921600,N,8,1", 4, 921600},
#endif
    };
    bool bFirst = true;
    for (const Case& rCase : asCases)
    {
        if (!bFirst)
        {
            // GoogleTest tears a fixture down once, after the test body. Each round needs its own
            // simulator and machine, so the earlier rounds are torn down by hand and the last one
            // is left to the framework.
            TearDown();
        }
        bFirst = false;
        vStart(SIM_CONFIG_STRUCT{}, rCase.pacLine);
        ASSERT_TRUE(bCreate()) << rCase.pacLine;
        EXPECT_EQ(VQR_un8FsmBaudCode(ghFsm), rCase.un8Code);
        ASSERT_TRUE(bReady()) << rCase.pacLine;
        const auto asStarts = asHostFrames(m_hSim, VQR_OPCODE_LINK_START);
        ASSERT_FALSE(asStarts.empty());
        EXPECT_EQ(asStarts[0].payload[2], rCase.un8Code);
        // The speed is checked twice: on the line as it stands now, and below in the log entry of
        // the configuration command, which shows that the switch came before that command was
        // sent.
        EXPECT_EQ(SIM_un32LineSpeed(m_hSim), rCase.un32Speed);
        const auto asConfig = asHostFrames(m_hSim, VQR_CMD_MODULE_CONFIG);
        ASSERT_FALSE(asConfig.empty());
        EXPECT_EQ(asConfig[0].un32LineSpeed, rCase.un32Speed);
    }
}

TEST_F(FsmTest, DeviceWithoutBoardRateFailsTheCreation)
{
    // The host's serial driver opens no port at a rate outside the table, so the lookup's refusal
    // is covered by the table above; here the device cannot answer the rate control at all.
    vStart(SIM_CONFIG_STRUCT{});
    const std::string sPath = m_sDir + "/plain";
    // An ordinary file opens and closes like a device but has no driver behind it to answer a
    // control request.
    OSAL_FILE_OBJECT hPlain = OSAL_hFopen(sPath.c_str(), "w+");
    ASSERT_NE(hPlain, nullptr);
    STI_CONNECTION_OBJECT hControl = nullptr;
    EXPECT_EQ(VQR_hFsmCreate(kacUnit, hPlain, gsModule.hObject, 0, &hControl), nullptr);
    // A failed creation leaves the caller's control handle null.
    EXPECT_EQ(hControl, nullptr);
    // The failed creation has not closed the file, so the caller still owns it and has to close
    // it.
    EXPECT_EQ(OSAL_iFclose(hPlain), 0);
    (void)::unlink(sPath.c_str());
    // Events the failed creation might have queued are served first; otherwise the two checks
    // below could pass merely because they came too early.
    ASSERT_TRUE(bDispatchPastQueued());
    EXPECT_TRUE(asHostFrames(m_hSim, VQR_OPCODE_LINK_START).empty());
    EXPECT_EQ(gsModule.iReady.load(), 0);
}

TEST_F(FsmTest, MissingConfigurationBytesSendTheDefaults)
{
    // A board without module entries: control 1555 fails, so every word takes its default.
    vStart(SIM_CONFIG_STRUCT{});
    // Changed before the machine is created, so that its start-up already meets a board without
    // modules.
    m_sBoard.sUnit.un8ModuleCount = 0;
    ASSERT_TRUE(bCreate());
    ASSERT_TRUE(bReady());
    const auto asConfig = asHostFrames(m_hSim, VQR_CMD_MODULE_CONFIG);
    ASSERT_EQ(asConfig.size(), 1u);
    // The nine words equal the board's usual ones, so the tenth byte is the telling one: it is 1
    // from the default word {0, 1, 0, 0}, where the board bytes give 0.
    EXPECT_EQ(aFields(asConfig[0]), (Bytes{1, 2, 2, 2, 1, 0, 1, 1, 1, 1, 0, 0}));
}

TEST_F(FsmTest, IdentityBeforeConfigurationStillGetsReady)
{
    SIM_CONFIG_STRUCT sConfig;
    // Readiness needs both the identity and the configuration indication. With the order reversed,
    // the machine has to remember the identity until the configuration arrives.
    sConfig.bIdentityFirst = true;
    vStart(sConfig);
    ASSERT_TRUE(bCreate());
    ASSERT_TRUE(bReady());
    EXPECT_EQ(VQR_un8FsmState(ghFsm), VQR_FSM_STATE_CONFIGURED);
}

TEST_F(FsmTest, NoConfigurationIndicationPowersUpAgain)
{
    SIM_CONFIG_STRUCT sConfig;
    sConfig.bSendConfigIndication = false;
    vStart(sConfig);
    ASSERT_TRUE(bCreate());
    // A second link start can only follow from the wait running out, because the first one was
    // answered normally.
    ASSERT_TRUE(
        bDispatchUntil([this] { return asHostFrames(m_hSim, VQR_OPCODE_LINK_START).size() >= 2; }, 6000));
    EXPECT_EQ(gsModule.iReady.load(), 0);
    const std::vector<Hook> aeSeen = aeHooks();
    // The release of the reset line is counted because it happens once in each power-up.
    // HOOK_RESET_ON would not do: a single normal start already shows it twice, once before the
    // unit is powered.
    EXPECT_GE(std::count(aeSeen.begin(), aeSeen.end(), HOOK_RESET_OFF), 2) << "a second reset pulse";
    // Each power-up starts again at 57600.
    for (const SIM_LOG_ENTRY_STRUCT& rStart : asHostFrames(m_hSim, VQR_OPCODE_LINK_START))
    {
        EXPECT_EQ(rStart.un32LineSpeed, 57600u);
    }
}

TEST_F(FsmTest, AConfigurationIndicationOfAnEarlierRoundDoesNotEndTheWait)
{
    // Round 1: the identity indication is lost, so the wait runs out. Round 2: the configuration
    // indication is lost; the identity comes. Round 3: the configuration comes and ends the wait.
    SIM_CONFIG_STRUCT sConfig;
    SIM_FAULT_STRUCT sLost;
    sLost.bMatchOpcode = true;
    sLost.un16Opcode = static_cast<uint16_t>(VQR_OPCODE_INDICATION | SIM_CODE_IDENTITY);
    // The index counts from 0 among the frames with the chosen opcode. Index 0 of the identity
    // falls in round 1, and index 1 of the configuration indication in round 2.
    sLost.un32Index = 0;
    sConfig.faults.push_back(sLost);
    sLost.un16Opcode = static_cast<uint16_t>(VQR_OPCODE_INDICATION | VQR_CMD_MODULE_CONFIG);
    sLost.un32Index = 1;
    sConfig.faults.push_back(sLost);
    vStart(sConfig);
    ASSERT_TRUE(bCreate());
    // The limit has to cover two configuration waits that run out and a third, complete start-up.
    ASSERT_TRUE(bReady(12000));
    // This count is the proof. If the configuration seen in round 1 were still remembered, the
    // identity of round 2 would complete the pair and the machine would be ready after two link
    // starts.
    EXPECT_EQ(asHostFrames(m_hSim, VQR_OPCODE_LINK_START).size(), 3u) << "ready only in the third round";
    EXPECT_EQ(asHostFrames(m_hSim, VQR_CMD_MODULE_CONFIG).size(), 3u);
    EXPECT_EQ(VQR_un8FsmState(ghFsm), VQR_FSM_STATE_CONFIGURED);
}

TEST_F(FsmTest, AnAnsweredLinkStartClearsTheErrorOfTheUnansweredOnes)
{
    // The module does not hear the first link start nor its retransmissions: the command goes
    // unanswered and the machine, still in its power-up round, holds the command error while it
    // tries again. The next link start is answered, and that success clears the error.
    SIM_CONFIG_STRUCT sConfig;
    SIM_FAULT_STRUCT sDeaf;
    sDeaf.eDirection = SIM_DIR_FROM_HOST;
    sDeaf.bMatchOpcode = true;
    sDeaf.un16Opcode = VQR_OPCODE_LINK_START;
    // The bound is inclusive because the first transmission comes on top of the retries: with 2
    // retries, for example, the frames 0, 1 and 2 have to be lost before the command counts as
    // unanswered.
    for (uint32_t un32Frame = 0; un32Frame <= VQR_RETRIES_DEFAULT; un32Frame++)
    {
        sDeaf.un32Index = un32Frame;
        sConfig.faults.push_back(sDeaf);
    }
    vStart(sConfig);
    ASSERT_TRUE(bCreate());
    // The error is held only until a later link start succeeds, so it has to be caught here,
    // before bReady dispatches the events that clear it.
    ASSERT_TRUE(bDispatchUntil([] { return VQR_n32FsmErrorCode(ghFsm) == VQR_FSM_ERROR_COMMAND; }, 10000));
    EXPECT_EQ(VQR_un8FsmState(ghFsm), VQR_FSM_STATE_POWER_UP);
    ASSERT_TRUE(bReady());
    EXPECT_EQ(VQR_n32FsmErrorCode(ghFsm), 0);
    EXPECT_EQ(VQR_un8FsmState(ghFsm), VQR_FSM_STATE_CONFIGURED);
    // During the power-up round the command error stays inside the machine. Once the link is
    // configured, the same kind of error is reported to the MODULE.
    EXPECT_TRUE(an32Errors().empty());
    EXPECT_GT(asHostFrames(m_hSim, VQR_OPCODE_LINK_START).size(),
              static_cast<size_t>(VQR_RETRIES_DEFAULT) + 1);
    const std::vector<Hook> aeSeen = aeHooks();
    EXPECT_EQ(std::count(aeSeen.begin(), aeSeen.end(), HOOK_RESET_OFF), 1) << "all in one power-up round";
}

TEST_F(FsmTest, ErrorsReachTheModuleMappedAndWaitForThePowerDown)
{
    struct Case
    {
        const char* pacWhat;
        uint8_t un8ConfigStatus; // status of the configuration indication (non-zero: error 14)
        int32_t n32Posted;       // error posted by the glue once ready (0: none)
        int32_t n32Module;       // what the MODULE receives
    };
    // The first row fails during start-up, so that round never waits for readiness. The other two
    // post their error on a ready link. 12 arrives as 24 and the other codes arrive as they are,
    // as in the error map.
    const Case asCases[] = {
        {"configuration indication refused", 5, 0, 14},
        {"internal error", 0, 12, 24},
        {"command error", 0, 13, 13},
    };
    bool bFirst = true;
    for (const Case& rCase : asCases)
    {
        if (!bFirst)
        {
            TearDown();
        }
        bFirst = false;
        SIM_CONFIG_STRUCT sConfig;
        sConfig.un8ConfigIndicationStatus = rCase.un8ConfigStatus;
        vStart(sConfig);
        ASSERT_TRUE(bCreate());
        if (rCase.n32Posted != 0)
        {
            ASSERT_TRUE(bReady()) << rCase.pacWhat;
            ASSERT_TRUE(VQR_bFsmError(ghFsm, rCase.n32Posted));
        }
        ASSERT_TRUE(bDispatchUntil([] { return !an32Errors().empty(); })) << rCase.pacWhat;
        // Serving the queue once more gives a second report the chance to show up before the exact
        // comparison.
        ASSERT_TRUE(bDispatchPastQueued()) << rCase.pacWhat;
        EXPECT_EQ(an32Errors(), (std::vector<int32_t>{rCase.n32Module}))
            << rCase.pacWhat << ": reported once";
        EXPECT_EQ(VQR_un8FsmState(ghFsm), VQR_FSM_STATE_ERROR);
        // Only a power-down ends the error state.
        ASSERT_TRUE(VQR_bFsmPowerOffDone(ghFsm, 1));
        ASSERT_TRUE(bDispatchPastQueued()) << rCase.pacWhat;
        // The machine took the power-off-done event without leaving its error state, so the MODULE
        // has not been told of a stop.
        EXPECT_EQ(gsModule.iStopped.load(), 0);
        ASSERT_TRUE(VQR_bFsmPowerDown(ghFsm, 1));
        ASSERT_TRUE(bDispatchUntil([] { return gsModule.iStopped.load() > 0; }, 2000)) << rCase.pacWhat;
        EXPECT_EQ(VQR_un8FsmState(ghFsm), VQR_FSM_STATE_STOPPED);
        EXPECT_EQ(VQR_n32FsmErrorCode(ghFsm), 0) << "cleared on the way out";
    }
}

// ---------------------------------------------------------------------------------------------
// Configured state
// ---------------------------------------------------------------------------------------------

TEST_F(FsmTest, SilenceOnTheLineSendsKeepAlives)
{
    vStart(SIM_CONFIG_STRUCT{});
    ASSERT_TRUE(bCreate());
    ASSERT_TRUE(bReady());
    ASSERT_TRUE(bDispatchUntil([this] { return !asHostFrames(m_hSim, VQR_CMD_00E0).empty(); }, 6000));
    // The answer to the keep-alive is served as well, so the checks below see its outcome and not
    // just its sending.
    ASSERT_TRUE(bDispatchPastQueued());
    EXPECT_TRUE(an32Errors().empty());
    EXPECT_EQ(VQR_un8FsmState(ghFsm), VQR_FSM_STATE_CONFIGURED);
}

TEST_F(FsmTest, UnansweredKeepAliveIsACommandError)
{
    SIM_CONFIG_STRUCT sConfig;
    SIM_RESPONSE_RULE_STRUCT sRule;
    // Only this code goes unanswered. The start-up commands still get their answers, so the link
    // becomes ready before the fault takes effect.
    sRule.un16Code = VQR_CMD_00E0;
    sRule.bNoAnswer = true;
    sConfig.responseRules.push_back(sRule);
    vStart(sConfig);
    ASSERT_TRUE(bCreate());
    ASSERT_TRUE(bReady());
    // The limit is twice that of the test above, as the silence has to pass first and then the
    // repetitions of the unanswered command.
    ASSERT_TRUE(bDispatchUntil([] { return !an32Errors().empty(); }, 12000));
    EXPECT_EQ(an32Errors(), (std::vector<int32_t>{13}));
}

TEST_F(FsmTest, LinkNoticesByValue)
{
    struct Case
    {
        uint32_t un32SubKind;
        uintptr_t tValue;
        int32_t n32Error;
    };
    // Under sub-kind 0 the value decides: 1 gives error 14 and 2 gives error 11. Sub-kind 1 gives
    // 11 here with value 0. Both codes pass the error map unchanged.
    const Case asCases[] = {{0, 1, 14}, {0, 2, 11}, {1, 0, 11}};
    bool bFirst = true;
    for (const Case& rCase : asCases)
    {
        if (!bFirst)
        {
            TearDown();
        }
        bFirst = false;
        vStart(SIM_CONFIG_STRUCT{});
        ASSERT_TRUE(bCreate());
        ASSERT_TRUE(bReady());
        // The notice is posted directly, without a real fault on the line. The connection reaches
        // the same function through its hooks, as in ksHooksWithMetadata below.
        ASSERT_TRUE(VQR_bFsmLinkNotice(ghFsm, rCase.un32SubKind, rCase.tValue));
        ASSERT_TRUE(bDispatchUntil([] { return !an32Errors().empty(); }, 2000));
        EXPECT_EQ(an32Errors(), (std::vector<int32_t>{rCase.n32Error}))
            << rCase.un32SubKind << "/" << rCase.tValue;
    }
}

TEST_F(FsmTest, DecoderConfigurationCommandSequences)
{
    struct Case
    {
        uint8_t un8X, un8Y, un8Z;
        bool bOptionA;
        std::vector<uint16_t> aun16Opcodes;      // commands after the start-up's two
        int32_t n32Error;                        // 13: the extended monitor fails without metadata object
        std::vector<Bytes> aStatusMonitorFields; // fields of each 0x00A0
        Bytes a00A1Fields;                       // fields of the decoder's 0x00A1
    };
    const std::vector<uint16_t> aOn = {0x0100, 0x00A0, 0x00A1, 0x00A2, 0x00A2, 0x00A2, 0x00A2};
    // The first field of each monitor command repeats un8X and the second counts the entries after
    // it: {1, 2, 0, 3} carries the two entries 0 and 3, {1, 1, 3} just the 3. Rows two and three
    // differ in un8Z alone, and with 0 there the command 0x00A0 is left out. With un8X at 0 the
    // commands come in another order, 0x00A2 is sent once instead of four times, and no error
    // follows.
    const Case asCases[] = {
        {1, 1, 1, true, aOn, 13, {{1, 2, 0, 3}}, {1, 4, 1, 2, 3, 4}},
        {1, 0, 1, false, aOn, 13, {{1, 1, 3}}, {1, 3, 1, 2, 3}},
        {1, 0, 0, false, {0x0100, 0x00A1, 0x00A2, 0x00A2, 0x00A2, 0x00A2}, 13, {}, {1, 3, 1, 2, 3}},
        {0, 1, 1, false, {0x00A2, 0x00A1, 0x0100, 0x00A0}, 0, {{0, 2, 0, 3}}, {0, 4, 1, 2, 3, 4}},
    };
    bool bFirst = true;
    for (const Case& rCase : asCases)
    {
        if (!bFirst)
        {
            TearDown();
        }
        bFirst = false;
        // Option A as the board gives it (byte 6).
        uint8_t aun8Board[SRH_CONFIG_RECORD_SIZE];
        // A copy is changed, so that the shared board bytes stay as they are for the other rounds
        // and tests.
        std::memcpy(aun8Board, kaun8BoardConfig, sizeof(aun8Board));
        aun8Board[6] = rCase.bOptionA ? 1 : 0;
        vStart(SIM_CONFIG_STRUCT{}, "115200,N,8,1", aun8Board);
        ASSERT_TRUE(bCreate());
        ASSERT_TRUE(bReady());
        ASSERT_TRUE(VQR_bFsmDecoderConfig(m_hControl, rCase.un8X, rCase.un8Y, rCase.un8Z));
        // The start-up's two commands are counted in: the first row waits for 2 + 7 = 9 commands,
        // the last for 2 + 4 = 6.
        const size_t tWanted = 2 + rCase.aun16Opcodes.size();
        ASSERT_TRUE(bDispatchUntil([&] { return aun16Commands(m_hSim).size() >= tWanted; }, 8000));
        ASSERT_TRUE(bDispatchPastQueued());
        std::vector<uint16_t> aSeen = aun16Commands(m_hSim);
        // Keep-alives depend on how long the line happened to be silent, so they are taken out
        // before the sequence is compared.
        aSeen.erase(std::remove(aSeen.begin(), aSeen.end(), VQR_CMD_00E0), aSeen.end());
        ASSERT_GE(aSeen.size(), 2u);
        // The range built below ends at tWanted, so a shorter list must stop the test before the
        // iterators run past its end.
        ASSERT_GE(aSeen.size(), tWanted);
        EXPECT_EQ(std::vector<uint16_t>(aSeen.begin() + 2, aSeen.begin() + static_cast<long>(tWanted)),
                  rCase.aun16Opcodes)
            << int(rCase.un8X) << int(rCase.un8Y) << int(rCase.un8Z);
        // The comparison above looks at the expected stretch; this one shows that no further
        // command followed it.
        EXPECT_EQ(aSeen.size(), tWanted);
        std::vector<Bytes> aStatus;
        for (const SIM_LOG_ENTRY_STRUCT& rEntry : asHostFrames(m_hSim, VQR_CMD_STATUS_MONITOR))
        {
            aStatus.push_back(aFields(rEntry));
        }
        EXPECT_EQ(aStatus, rCase.aStatusMonitorFields);
        const auto as00A1 = asHostFrames(m_hSim, VQR_CMD_00A1);
        // The first 0x00A1 belongs to the start-up, the second to the decoder configuration, so
        // index 1 is the one compared.
        ASSERT_EQ(as00A1.size(), 2u);
        EXPECT_EQ(aFields(as00A1[1]), rCase.a00A1Fields);
        EXPECT_EQ(an32Errors(),
                  rCase.n32Error == 0 ? std::vector<int32_t>{} : std::vector<int32_t>{rCase.n32Error});
    }
}

// The connection hooks of the start-up tests with a global-metadata object on the control
// connection, so that the decoder configuration's extended-metadata monitor can run.
const VQR_CONNECTION_HOOKS_STRUCT ksHooksWithMetadata = {hIndicationHandler, VQR_bFsmLinkNotice, nullptr,
                                                         GMD_hCreate,        GMD_vDestroy,       GMD_bDecode};
// The sports identifiers the metadata object makes need services only to register.
const VQR_CONTENT_SERVICES_STRUCT ksContent = []
{
    // Value initialisation leaves the services not set below as null pointers.
    VQR_CONTENT_SERVICES_STRUCT s{};
    s.bSportsAddSport = [](CID_OBJECT hSport, const char*, const char*) -> BOOLEAN
    {
        // The stub keeps nothing, so it releases the identifier it is handed before it reports
        // success.
        CID_vRelease(hSport);
        return TRUE;
    };
    s.bLeagueLoad = [](uint32_t) -> BOOLEAN { return TRUE; };
    return s;
}();

TEST_F(FsmTest, DecoderConfigurationWithTheMetadataObjectSucceeds)
{
    vStart(SIM_CONFIG_STRUCT{});
    VQR_vContentServicesSet(&ksContent);
    ASSERT_TRUE(CID_bInitialize(nullptr));
    ASSERT_TRUE(CID_bRegisterType(&VQR_SPORTS_ID_TYPE));
    // The hooks must be in place before the creation, because the metadata object is made together
    // with the control connection: the check after bCreate already expects it.
    VQR_vConnectionHooksSet(&ksHooksWithMetadata);
    ASSERT_TRUE(bCreate());
    ASSERT_NE(VQR_hGlobalMetadata(m_hControl), nullptr);
    ASSERT_TRUE(bReady());
    const size_t tBefore = aun16Commands(m_hSim).size();
    ASSERT_TRUE(VQR_bFsmDecoderConfig(m_hControl, 1, 1, 1));
    ASSERT_TRUE(bDispatchPastQueued());
    std::vector<uint16_t> aSeen = aun16Commands(m_hSim);
    // The old commands are cut off first and the keep-alives removed afterwards. tBefore may
    // include keep-alives, so the other order could cut away commands that belong to the decoder
    // configuration.
    aSeen.erase(aSeen.begin(), aSeen.begin() + static_cast<long>(tBefore));
    aSeen.erase(std::remove(aSeen.begin(), aSeen.end(), VQR_CMD_00E0), aSeen.end());
    // The four metadata monitors, then the extended monitor switched on (nothing ran before, so
    // switching everything off sends nothing).
    EXPECT_EQ(aSeen, (std::vector<uint16_t>{0x0100, 0x00A0, 0x00A1, 0x00A2, 0x00A2, 0x00A2, 0x00A2, 0x00A2}));
    const auto asMonitor = asHostFrames(m_hSim, VQR_CMD_METADATA_MONITOR);
    ASSERT_FALSE(asMonitor.empty());
    // The last metadata monitor command is the extended one. Its first two fields, kind and mode,
    // tell it from the four before it.
    EXPECT_EQ(aFields(asMonitor.back())[0], GMD_MONITOR_KIND);
    EXPECT_EQ(aFields(asMonitor.back())[1], GMD_MONITOR_MODE_START);
    EXPECT_EQ(VQR_n32FsmErrorCode(ghFsm), 0);
    EXPECT_TRUE(an32Errors().empty());
    EXPECT_EQ(VQR_un8FsmState(ghFsm), VQR_FSM_STATE_CONFIGURED);

    // GoogleTest calls TearDown again after the body, so the fixture's TearDown must stand a
    // second call.
    TearDown(); // the metadata object goes with the connection, before the identifier registry
    CID_vUninitialize();
    // The services are set for the whole process, so they are taken back here and do not reach
    // into later tests.
    VQR_vContentServicesSet(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Power-down
// ---------------------------------------------------------------------------------------------

TEST_F(FsmTest, PowerDownFromReadyEndsWithTheStoppedEvent)
{
    vStart(SIM_CONFIG_STRUCT{});
    ASSERT_TRUE(bCreate());
    ASSERT_TRUE(bReady());
    // Taken before the request, so the measured time covers the whole power-down including its
    // commands.
    const auto tAsked = std::chrono::steady_clock::now();
    ASSERT_TRUE(VQR_bFsmPowerDown(ghFsm, 1));
    ASSERT_TRUE(bDispatchUntil([] { return gsModule.iStopped.load() > 0; }, 3000));
    // The module's power-off indication ends it, well before the 2000-ms bound.
    EXPECT_LT(kernel_test::n64MsSince(tAsked), 1500);
    EXPECT_EQ(VQR_un8FsmState(ghFsm), VQR_FSM_STATE_STOPPED);
    const auto as00A1 = asHostFrames(m_hSim, VQR_CMD_00A1);
    ASSERT_EQ(as00A1.size(), 2u);
    // This is the start-up's command {1, 1, 0} with its first field turned to 0. It stands beside
    // the power mode command, whose one field is 0 as well.
    EXPECT_EQ(aFields(as00A1[1]), (Bytes{0, 1, 0}));
    const auto asPower = asHostFrames(m_hSim, VQR_CMD_POWER_MODE);
    ASSERT_EQ(asPower.size(), 1u);
    EXPECT_EQ(aFields(asPower[0]), (Bytes{0}));
    EXPECT_TRUE(an32Errors().empty());
}

TEST_F(FsmTest, PowerDownWithoutPowerOffIndicationEndsAfterTwoSeconds)
{
    SIM_CONFIG_STRUCT sConfig;
    sConfig.bSendPowerOffIndication = false;
    vStart(sConfig);
    ASSERT_TRUE(bCreate());
    ASSERT_TRUE(bReady());
    ASSERT_TRUE(VQR_bFsmPowerDown(ghFsm, 1));
    ASSERT_TRUE(bDispatchUntil([this] { return !asHostFrames(m_hSim, VQR_CMD_POWER_MODE).empty(); }, 3000));
    // The clock starts when the power mode command is seen, not at the request, because the wait
    // for the indication begins with that command and another command goes out before it.
    const auto tSent = std::chrono::steady_clock::now();
    ASSERT_TRUE(bDispatchUntil([] { return gsModule.iStopped.load() > 0; }, 5000));
    const auto tMs = kernel_test::n64MsSince(tSent);
    // The lower bound shows that the machine really waited. It lies a little under 2000 ms because
    // the command is noticed slightly after it was sent; the upper bound leaves room for slow
    // scheduling.
    EXPECT_GE(tMs, 1800);
    EXPECT_LE(tMs, 3500);
}

TEST_F(FsmTest, PowerModeRefusedStopsAtOnce)
{
    SIM_CONFIG_STRUCT sConfig;
    SIM_RESPONSE_RULE_STRUCT sRule;
    sRule.un16Code = VQR_CMD_POWER_MODE;
    // A status other than 0 is a refusal by the module.
    sRule.n16Status = 2;
    sConfig.responseRules.push_back(sRule);
    // With the indication off as well, an early stop can come from nothing but the refusal.
    sConfig.bSendPowerOffIndication = false;
    vStart(sConfig);
    ASSERT_TRUE(bCreate());
    ASSERT_TRUE(bReady());
    ASSERT_TRUE(VQR_bFsmPowerDown(ghFsm, 1));
    ASSERT_TRUE(bDispatchUntil([this] { return !asHostFrames(m_hSim, VQR_CMD_POWER_MODE).empty(); }, 3000));
    const auto tSent = std::chrono::steady_clock::now();
    ASSERT_TRUE(bDispatchUntil([] { return gsModule.iStopped.load() > 0; }, 3000));
    const auto tMs = kernel_test::n64MsSince(tSent);
    // Half the 2000-ms bound is enough to tell an immediate stop from a wait that ran out.
    EXPECT_LE(tMs, 1000);
}

TEST_F(FsmTest, PowerDownDuringStartUpStillStops)
{
    // A module that never answers: the stop is asked while the link start is being repeated.
    SIM_CONFIG_STRUCT sConfig;
    SIM_FAULT_STRUCT sSilent;
    sSilent.eDirection = SIM_DIR_TO_HOST;
    sSilent.un32Index = 0;
    // The silence starts with the first frame towards the host, so not even the link start is
    // answered.
    sSilent.eKind = SIM_FAULT_SILENCE;
    sConfig.faults.push_back(sSilent);
    vStart(sConfig);
    ASSERT_TRUE(bCreate());
    ASSERT_TRUE(
        bDispatchUntil([this] { return !asHostFrames(m_hSim, VQR_OPCODE_LINK_START).empty(); }, 3000));
    ASSERT_TRUE(VQR_bFsmPowerDown(ghFsm, 1));
    // The limit is generous because the request arrives while a command is still being repeated
    // without an answer.
    ASSERT_TRUE(bDispatchUntil([] { return gsModule.iStopped.load() > 0; }, 15000));
    EXPECT_EQ(VQR_un8FsmState(ghFsm), VQR_FSM_STATE_STOPPED);
    EXPECT_EQ(gsModule.iReady.load(), 0);
}

} // namespace
