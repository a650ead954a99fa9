// The firmware update through the radio glue against the module simulator over a
// pseudo-terminal: images received byte-exact with their progress, files refused before anything
// is sent, failures of each step, a dropped response recovered by the retransmission, an abort;
// and the glue's module-level indications and unit power sequence.
#include "test_firmware_support.h"

using namespace firmware_test;

namespace
{

// Commands of the update the simulator received (retransmissions left out).
std::vector<uint16_t> aun16UpdateCommands(SIM_OBJECT* hSim)
{
    // The order of arrival is kept, so a test can compare the whole sequence, for example erase,
    // three blocks, end.
    std::vector<uint16_t> aOut;
    for (uint16_t un16Op : aun16Commands(hSim))
    {
        // Start-up traffic and other commands are dropped here, which lets "nothing was sent" be
        // checked as an empty list on a link that is otherwise busy.
        if (un16Op == VQR_CMD_FIRMWARE_ERASE || un16Op == VQR_CMD_FIRMWARE_BLOCK ||
            un16Op == VQR_CMD_FIRMWARE_END)
        {
            aOut.push_back(un16Op);
        }
    }
    return aOut;
}

class FirmwareTest : public GlueTest
{
  protected:
    // Starts the glue and waits until the module is ready, which the tests need before they ask
    // for an update. UpdateBeforeTheVersionDataIsRefused calls vStartGlue alone for that reason.
    void vReadyGlue(const SIM_CONFIG_STRUCT& rConfig = SIM_CONFIG_STRUCT{})
    {
        vStartGlue(rConfig);
        // A failed ASSERT leaves this helper and not the test that called it; the test is marked
        // as failed but runs on.
        ASSERT_TRUE(bReady());
    }
};

// ---------------------------------------------------------------------------------------------
// Good updates
// ---------------------------------------------------------------------------------------------

TEST_F(FirmwareTest, ImagesArriveByteExactWithTheirProgress)
{
    struct Case
    {
        // The size of the image in blocks of 256 bytes, header block included.
        uint32_t un32Blocks;
        std::vector<uint8_t> aun8Progress;
    };
    // Progress is the share of blocks done, rounded down, with a 0 in front: of 7 blocks, 4 are
    // 57.1 percent and give 57, and 6 are 85.7 and give 85. The last block gives exactly 100.
    const Case asCases[] = {
        {1, {0, 100}},         // a header-only file is one block
        {3, {0, 33, 66, 100}}, //
        {7, {0, 14, 28, 42, 57, 71, 85, 100}},
    };
    bool bFirst = true;
    for (const Case& rCase : asCases)
    {
        // Each case needs a fresh simulator and glue, so the fixture is taken down by hand between
        // cases. The last case is left to GoogleTest; a call after it would tear down twice.
        if (!bFirst)
        {
            TearDown();
        }
        bFirst = false;
        vReadyGlue();
        Image sImage;
        sImage.un32Blocks = rCase.un32Blocks;
        // SUCCESS means that the file was accepted and the update begun. How it ended is known
        // after bUpdateEnded and from the error list.
        ASSERT_EQ(eUpdate(sImage), KRA_RETURN_CODE_SUCCESS);
        ASSERT_TRUE(bUpdateEnded()) << rCase.un32Blocks;
        EXPECT_TRUE(an32Errors().empty()) << rCase.un32Blocks;
        EXPECT_EQ(gsModule.iUnitDone.load(), 1) << "the unit restarts the module";
        EXPECT_EQ(aun8Progress(), rCase.aun8Progress);
        EXPECT_EQ(SIM_vImage(m_hSim), aImageBytes(sImage));
        EXPECT_TRUE(SIM_bWaitForUpdateState(m_hSim, SIM_UPDATE_COMPLETE, 1000));
        // The full command sequence: one erase, one command per block and one end, so a file of 3
        // blocks makes 5 commands.
        std::vector<uint16_t> aWanted = {VQR_CMD_FIRMWARE_ERASE};
        aWanted.insert(aWanted.end(), rCase.un32Blocks, VQR_CMD_FIRMWARE_BLOCK);
        aWanted.push_back(VQR_CMD_FIRMWARE_END);
        EXPECT_EQ(aun16UpdateCommands(m_hSim), aWanted);
        const auto asErase = asHostFrames(m_hSim, VQR_CMD_FIRMWARE_ERASE);
        ASSERT_EQ(asErase.size(), 1u);
        // The erase command already announces the number of blocks, in the last of its eight field
        // bytes. The cast loses nothing, as the largest case has 7 blocks.
        EXPECT_EQ(aFields(asErase[0]), (Bytes{0, 0, 1, 0, 0, 0, 0, static_cast<uint8_t>(rCase.un32Blocks)}));
        // The update returns to idle after a success, so that another one can follow.
        EXPECT_EQ(RADIO_un8UpdateState(gsModule.hObject), RADIO_FWU_IDLE);
        EXPECT_TRUE(SIM_vProblems(m_hSim).empty());
    }
}

TEST_F(FirmwareTest, DroppedBlockResponseIsRecoveredByTheRetransmission)
{
    SIM_CONFIG_STRUCT sConfig;
    SIM_FAULT_STRUCT sDrop;
    // The fault hits the module's answer and not the block itself: the module has the data, but
    // the host cannot know that.
    sDrop.eDirection = SIM_DIR_TO_HOST;
    sDrop.bMatchOpcode = true;
    sDrop.un16Opcode = VQR_OPCODE_RESPONSE | VQR_CMD_FIRMWARE_BLOCK;
    // The index counts from 0, so this is the answer to the second block.
    sDrop.un32Index = 1;
    sDrop.eKind = SIM_FAULT_DROP;
    sConfig.faults.push_back(sDrop);
    vReadyGlue(sConfig);
    Image sImage;
    sImage.un32Blocks = 3;
    ASSERT_EQ(eUpdate(sImage), KRA_RETURN_CODE_SUCCESS);
    // Given a longer wait, because the host must first miss the answer before it sends the block
    // again.
    ASSERT_TRUE(bUpdateEnded(20000));
    EXPECT_TRUE(an32Errors().empty());
    // The repeated block must not be stored twice, nor counted twice in the progress below.
    EXPECT_EQ(SIM_vImage(m_hSim), aImageBytes(sImage));
    EXPECT_EQ(aun8Progress(), (std::vector<uint8_t>{0, 33, 66, 100}));
    // Block 1 went twice, the second time as a retransmission the module answered again.
    const auto asBlocks = asHostFrames(m_hSim, VQR_CMD_FIRMWARE_BLOCK);
    // Blocks 0, 1, 1 again and 2 make four frames for an image of three blocks.
    ASSERT_EQ(asBlocks.size(), 4u);
    EXPECT_NE(asBlocks[2].un32Notes & SIM_NOTE_RETRANSMISSION, 0u);
    EXPECT_EQ(asBlocks[2].payload, asBlocks[1].payload);
}

// ---------------------------------------------------------------------------------------------
// Files refused before anything is sent
// ---------------------------------------------------------------------------------------------

TEST_F(FirmwareTest, FilesRefusedAtTheRequestSendNothing)
{
    vReadyGlue();
    struct Case
    {
        const char* pacWhat;
        Image sImage;
        // Two kinds of refusal: a file whose header does not suit the module gives API_ERROR, a
        // file of the wrong size gives ERROR.
        KRA_RETURN_CODE_ENUM eResult;
    };
    Image sOtherType;
    sOtherType.un32Blocks = 2;
    // The module reports type 0x010100, so the file differs in the last part alone.
    sOtherType.un32Type = 0x010101;
    Image sBelow;
    // The module's software is 0x090201. The bounds here and in sAbove miss it by one, 0x090202 as
    // the lowest and 0x090200 as the highest, so a comparison that is off by one would accept one
    // of them.
    sBelow.un32Lowest = 0x090202;
    sBelow.un32Highest = 0x0A0000;
    Image sAbove;
    sAbove.un32Lowest = 0x010000;
    sAbove.un32Highest = 0x090200;
    Image sPartial;
    sPartial.un32Blocks = 1;
    // One block of 256 bytes and 44 more.
    sPartial.tExtraBytes = 44; // 300 bytes
    Image sEmpty;
    sEmpty.un32Blocks = 0;
    Image sShort;
    sShort.un32Blocks = 0;
    sShort.tExtraBytes = 40; // shorter than the header and not whole blocks
    const Case asCases[] = {
        {"another module type", sOtherType, KRA_RETURN_CODE_API_ERROR},
        {"software below the lowest", sBelow, KRA_RETURN_CODE_API_ERROR},
        {"software above the highest", sAbove, KRA_RETURN_CODE_API_ERROR},
        {"size not whole blocks", sPartial, KRA_RETURN_CODE_ERROR},
        {"empty file", sEmpty, KRA_RETURN_CODE_ERROR},
        {"shorter than a block", sShort, KRA_RETURN_CODE_ERROR},
    };
    // All files go through the same glue, so a refusal that left the update half open would
    // disturb the requests after it.
    for (const Case& rCase : asCases)
    {
        EXPECT_EQ(eUpdate(rCase.sImage), rCase.eResult) << rCase.pacWhat;
    }
    // A file that cannot be opened and a missing name share one result, different from that of a
    // bad file.
    EXPECT_EQ(RADIO_eFirmwareUpdateStart(gsModule.hObject, sFile("missing.bin").c_str()),
              KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(RADIO_eFirmwareUpdateStart(gsModule.hObject, nullptr), KRA_RETURN_CODE_INVALID_INPUT);

    // More blocks than the 16-bit block index addresses (a sparse file of 65537 blocks).
    {
        Image sHeader;
        sHeader.un32Blocks = 1;
        // The file starts with a proper header for this module, so that its size is the one reason
        // left to refuse it.
        vWriteFile(sFile("big.bin"), aImageBytes(sHeader));
        // Growing the file with truncate writes no data, though its length becomes 65537 x 256 =
        // 16777472 bytes. The cast comes before the multiplication, so the product is computed as
        // an off_t.
        ASSERT_EQ(::truncate(sFile("big.bin").c_str(), static_cast<off_t>(RADIO_FWU_MAX_BLOCKS + 1) * 256),
                  0);
        EXPECT_EQ(RADIO_eFirmwareUpdateStart(gsModule.hObject, sFile("big.bin").c_str()),
                  KRA_RETURN_CODE_ERROR);
    }
    // Whatever a refused request might have queued is handled first; without this the empty lists
    // below would prove little.
    ASSERT_TRUE(bDispatchPastQueued());
    EXPECT_TRUE(aun16UpdateCommands(m_hSim).empty());
    EXPECT_TRUE(an32Errors().empty());
    EXPECT_TRUE(aun8Progress().empty());
}

TEST_F(FirmwareTest, SoftwareVersionEqualToEitherBoundIsAccepted)
{
    vReadyGlue();
    // The module's 0x090201 is the lowest version allowed in the first pair and the highest in the
    // second, so both ends of the range belong to it.
    const std::pair<uint32_t, uint32_t> aBounds[] = {{0x090201, 0x0A0000}, {0x010000, 0x090201}};
    for (const auto& [un32Lowest, un32Highest] : aBounds)
    {
        Image sImage;
        sImage.un32Blocks = 1;
        sImage.un32Lowest = un32Lowest;
        sImage.un32Highest = un32Highest;
        ASSERT_EQ(eUpdate(sImage), KRA_RETURN_CODE_SUCCESS) << std::hex << un32Lowest;
        ASSERT_TRUE(bUpdateEnded());
        EXPECT_TRUE(an32Errors().empty());
        // Both updates run on one glue, so the count goes back to 0 before the second one starts.
        gsModule.iUnitDone = 0;
    }
}

TEST_F(FirmwareTest, UpdateBeforeTheVersionDataIsRefused)
{
    // The module never sends its configuration: no version data to check the file against.
    SIM_CONFIG_STRUCT sConfig;
    sConfig.bSendConfigIndication = false;
    vStartGlue(sConfig);
    // The module has been asked for its configuration (and will not send it).
    ASSERT_TRUE(
        bDispatchUntil([this] { return !asHostFrames(m_hSim, VQR_CMD_MODULE_CONFIG).empty(); }, 5000));
    // Lets pending events run, so that the request meets a glue that has settled and still has no
    // version data.
    ASSERT_TRUE(bDispatchPastQueued());
    Image sImage;
    // The file itself is good. Without version data it cannot be matched to the module and is
    // refused with the same code as a file for another type.
    EXPECT_EQ(eUpdate(sImage), KRA_RETURN_CODE_API_ERROR);
}

// ---------------------------------------------------------------------------------------------
// Failing steps
// ---------------------------------------------------------------------------------------------

TEST_F(FirmwareTest, StepFailuresAreReportedAndCloseTheUpdate)
{
    struct Case
    {
        const char* pacWhat;
        uint16_t un16Code;      // command whose answer changes (0: none)
        // Counted from 0, so "block answered 2" with occurrence 1 fails the second block.
        int32_t n32Occurrence;  // which one
        int16_t n16Status;      // the status instead
        uint8_t un8EraseStatus; // status of the erase-done indication
        bool bTriggerEraseDone; // a second erase-done indication after block 1
        int32_t n32Error;       // the MODULE error
        // Shows that the host stops at the failure: 2 blocks when the second is refused, 1 when
        // the first is, and all 3 when the end command fails.
        size_t tBlocksSent;     // blocks the host sent
    };
    // Status 0 is a failure in this protocol just like 2. Blocks and the end command have separate
    // codes for the two, 22 and 21, 17 and 16, while the erase reports 18 for both. An erase that
    // was accepted but then failed gives 20.
    const Case asCases[] = {
        {"erase answered 0", VQR_CMD_FIRMWARE_ERASE, 0, 0, 0, false, 18, 0},
        {"erase answered 2", VQR_CMD_FIRMWARE_ERASE, 0, 2, 0, false, 18, 0},
        {"erase failed", 0, 0, 0, 3, false, 20, 0},
        {"block answered 2", VQR_CMD_FIRMWARE_BLOCK, 1, 2, 0, false, 21, 2},
        {"block answered 0", VQR_CMD_FIRMWARE_BLOCK, 0, 0, 0, false, 22, 1},
        {"end answered 2", VQR_CMD_FIRMWARE_END, 0, 2, 0, false, 16, 3},
        {"end answered 0", VQR_CMD_FIRMWARE_END, 0, 0, 0, false, 17, 3},
        {"erase done again mid-update", 0, 0, 0, 0, true, 23, 2},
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
        // Rows with code 0 leave the module's answers as they are and fail through an indication
        // instead.
        if (rCase.un16Code != 0)
        {
            SIM_RESPONSE_RULE_STRUCT sRule;
            sRule.un16Code = rCase.un16Code;
            sRule.n32Occurrence = rCase.n32Occurrence;
            sRule.n16Status = rCase.n16Status;
            sConfig.responseRules.push_back(sRule);
        }
        sConfig.un8EraseStatus = rCase.un8EraseStatus;
        if (rCase.bTriggerEraseDone)
        {
            SIM_TRIGGER_STRUCT sTrigger;
            sTrigger.un16AfterCode = VQR_CMD_FIRMWARE_BLOCK;
            // The first block command sets it off, while blocks are still to come, at a point
            // where the update no longer expects an erase to finish.
            sTrigger.n32Occurrence = 0;
            sTrigger.sIndication.un16Code = SIM_CODE_ERASE_DONE;
            sConfig.triggers.push_back(sTrigger);
        }
        vReadyGlue(sConfig);
        Image sImage;
        sImage.un32Blocks = 3;
        ASSERT_EQ(eUpdate(sImage), KRA_RETURN_CODE_SUCCESS) << rCase.pacWhat;
        ASSERT_TRUE(bUpdateEnded()) << rCase.pacWhat;
        // The queue is worked off before the errors are read, so that late reports are in the list
        // as well.
        ASSERT_TRUE(bDispatchPastQueued()) << rCase.pacWhat;
        // A step already queued for the ended update reports again with the same code (23).
        const std::vector<int32_t> an32Seen = an32Errors();
        ASSERT_FALSE(an32Seen.empty()) << rCase.pacWhat;
        EXPECT_TRUE(
            std::all_of(an32Seen.begin(), an32Seen.end(), [&](int32_t n32) { return n32 == rCase.n32Error; }))
            << rCase.pacWhat;
        // Both sides are truth values. A failed step has to be reported exactly once; for the
        // internal error the list must not have a single entry, as a queued step adds its own
        // report.
        EXPECT_EQ(an32Seen.size() == 1, rCase.n32Error != RADIO_FWU_ERROR_INTERNAL) << rCase.pacWhat;
        EXPECT_EQ(RADIO_n32UpdateError(gsModule.hObject), rCase.n32Error) << rCase.pacWhat;
        EXPECT_EQ(RADIO_un8UpdateState(gsModule.hObject), RADIO_FWU_IDLE) << rCase.pacWhat;
        // A failed update must not restart the module.
        EXPECT_EQ(gsModule.iUnitDone.load(), 0) << rCase.pacWhat;
        const size_t tBlocks = asHostFrames(m_hSim, VQR_CMD_FIRMWARE_BLOCK).size();
        if (rCase.bTriggerEraseDone)
        {
            // The indication races the blocks behind the one it follows: one more may be out.
            EXPECT_GE(tBlocks, rCase.tBlocksSent) << rCase.pacWhat;
            // The image has 3 blocks, so the count lies between 2 and 3 here; an exact number
            // would make the test depend on timing.
            EXPECT_LE(tBlocks, static_cast<size_t>(sImage.un32Blocks)) << rCase.pacWhat;
        }
        else
        {
            EXPECT_EQ(tBlocks, rCase.tBlocksSent) << rCase.pacWhat;
        }
    }
}

TEST_F(FirmwareTest, RestartThatCannotBePostedIsError11)
{
    vReadyGlue();
    // Set once the glue is ready, so the refusal meets the restart at the end of the update. The
    // request is still accepted, and the failure shows up as the one reported error.
    gsGlue.bRefuseModulesDone = true;
    Image sImage;
    sImage.un32Blocks = 1;
    ASSERT_EQ(eUpdate(sImage), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bUpdateEnded());
    EXPECT_EQ(an32Errors(), (std::vector<int32_t>{11}));
}

TEST_F(FirmwareTest, AbortDuringTheEraseIgnoresLaterSteps)
{
    SIM_CONFIG_STRUCT sConfig;
    // Stretches the erase, which gives the test time to see the erasing state and to abort within
    // it.
    sConfig.un32EraseDelayMs = 500;
    vReadyGlue(sConfig);
    Image sImage;
    ASSERT_EQ(eUpdate(sImage), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(
        bDispatchUntil([] { return RADIO_un8UpdateState(gsModule.hObject) == RADIO_FWU_ERASING; }, 3000));
    // The abort takes effect through the event queue: TRUE says it was taken, and the state
    // changes once the events have been dispatched.
    ASSERT_TRUE(RADIO_bFirmwareAbort(gsModule.hObject));
    ASSERT_TRUE(
        bDispatchUntil([] { return RADIO_un8UpdateState(gsModule.hObject) == RADIO_FWU_ABORTED; }, 2000));
    // The erase indication still comes (the host confirms it once it is queued for the MODULE);
    // nothing more is sent and nothing is reported.
    ASSERT_TRUE(bDispatchUntil(
        [this] { return !asHostFrames(m_hSim, SIM_CONFIRMATION_BIT | SIM_CODE_ERASE_DONE).empty(); }, 3000));
    ASSERT_TRUE(bDispatchPastQueued());
    EXPECT_TRUE(asHostFrames(m_hSim, VQR_CMD_FIRMWARE_BLOCK).empty());
    EXPECT_TRUE(an32Errors().empty());
    // An aborted update stays aborted and does not fall back to idle, unlike one that failed.
    EXPECT_EQ(RADIO_un8UpdateState(gsModule.hObject), RADIO_FWU_ABORTED);
    // A new request while aborted is not taken (its file is given back).
    ASSERT_EQ(eUpdate(sImage, "big.bin"), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bDispatchPastQueued());
    // The one erase frame is that of the first update. The SUCCESS above tells that the second
    // file passed its checks, not that an update started.
    EXPECT_EQ(asHostFrames(m_hSim, VQR_CMD_FIRMWARE_ERASE).size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Module-level indications through the glue
// ---------------------------------------------------------------------------------------------

TEST_F(FirmwareTest, ConfigurationAndIdentityAreStored)
{
    SIM_CONFIG_STRUCT sConfig;
    sConfig.sIdentity.esn = "ABCDEFGHIJK"; // longer than the ESN field: cut to 9 characters
    sConfig.sIdentity.un8SubscriptionState = 2;
    sConfig.sIdentity.un8ReasonCode = 7;
    sConfig.sIdentity.longText = "Long subscription text";
    sConfig.sIdentity.shortText = "Short";
    vReadyGlue(sConfig);
    MODULE_VERSION_RECORD_STRUCT sVersion = {};
    // The record is copied into a local struct that starts at zero, so the valid flag checked next
    // must have come from the stored data.
    ASSERT_TRUE(MODULE_VERSION_bRecordOf(gsGlue.hVersion, &sVersion));
    EXPECT_EQ(sVersion.un8Valid, 1);
    // Packing puts the three version bytes side by side, 9, 2 and 1 becoming 0x090201, which lets
    // versions be compared as plain numbers.
    EXPECT_EQ(MODULE_VERSION_un32Pack(sVersion.aun8Software), 0x090201u);
    EXPECT_EQ(MODULE_VERSION_un32Pack(sVersion.aun8TypeId), 0x010100u);
    EXPECT_STREQ(sVersion.pacModuleHardwareName, "QL4");
    EXPECT_EQ(sVersion.un32Capability, 0x25u);
    // 0x25 has bits 0, 2 and 5 set.
    EXPECT_EQ(sVersion.un32CapabilityBits, 0x25u);
    EXPECT_EQ(sVersion.aun8Single[0], 1) << "capability bit 5 set: the first single byte is taken";
    EXPECT_EQ(RADIO_un16LinkValue(), 0x0100);

    EXPECT_EQ(RADIO_eSubscriptionStatus(gsModule.hObject), 2u);
    EXPECT_EQ(RADIO_un8SubscriptionReasonCode(gsModule.hObject), 7);
    STRING_OBJECT hEsn = nullptr;
    ASSERT_TRUE(RADIO_bEsn(gsModule.hObject, &hEsn));
    ASSERT_NE(hEsn, nullptr);
    EXPECT_STREQ(STRING_pacCStr(hEsn), "ABCDEFGHI");
    EXPECT_STREQ(STRING_pacCStr(RADIO_hSubscriptionLongText(gsModule.hObject)), "Long subscription text");
    EXPECT_STREQ(STRING_pacCStr(RADIO_hSubscriptionShortText(gsModule.hObject)), "Short");
    ASSERT_NE(RADIO_hSubscriptionLongText(gsModule.hObject), nullptr);
    ASSERT_NE(RADIO_hSubscriptionShortText(gsModule.hObject), nullptr);
    EXPECT_GT(gsGlue.iNotify.load(), 0);
    // Newer means strictly above, so equal versions answer FALSE.
    EXPECT_FALSE(RADIO_bSoftwareNewer(gsModule.hObject)) << "0x090201 is not above itself";
}

TEST(RadioTables, ModuleTypeNamesAndZoneCodes)
{
    // A type outside the list gets the text "UNKNOWN" and not null, also when it lies right next
    // to a known one, like 0x010103.
    const std::pair<uint32_t, const char*> aTypes[] = {{0x010100, "QL4"},     {0x010101, "QL4B"},
                                                       {0x010102, "QL4C"},    {0x020101, "QL4D"},
                                                       {0x000000, "UNKNOWN"}, {0x010103, "UNKNOWN"}};
    for (const auto& [un32Type, pacName] : aTypes)
    {
        EXPECT_STREQ(RADIO_pacModuleTypeName(un32Type), pacName) << std::hex << un32Type;
    }
    // Offsets are minutes from UTC and must match exactly: -300 gives code 2, but -301 gives none.
    // The code for 0 minutes is 255, a real result; -1 stands for "no code", which is why the
    // column is an int and not a byte.
    const std::pair<int16_t, int> aZones[] = {{-210, 0}, {-240, 1}, {-300, 2}, {-360, 3},
                                              {-420, 4}, {-480, 5}, {-540, 6}, {-600, 7},
                                              {0, 255},  {60, -1},  {-301, -1}};
    for (const auto& [n16Minutes, iCode] : aZones)
    {
        uint8_t un8Code = 0;
        EXPECT_EQ(RADIO_bZoneCode(n16Minutes, &un8Code) == TRUE, iCode >= 0) << n16Minutes;
        if (iCode >= 0)
        {
            EXPECT_EQ(un8Code, iCode) << n16Minutes;
        }
    }
}

TEST_F(FirmwareTest, CommandsOfTheGlueOnTheLine)
{
    vReadyGlue();
    // -300 minutes is zone code 2, the first byte of the frame checked below.
    EXPECT_TRUE(RADIO_bTimeZone(gsModule.hObject, -300, FALSE));
    EXPECT_FALSE(RADIO_bTimeZone(gsModule.hObject, -300, TRUE)) << "daylight needs newer software";
    EXPECT_FALSE(RADIO_bTimeZone(gsModule.hObject, 45, FALSE));
    EXPECT_EQ(RADIO_ePackage(gsModule.hObject, 0, 9), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(RADIO_ePackage(gsModule.hObject, 3, 1), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(RADIO_ePackage(gsModule.hObject, 4, 1), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(RADIO_eStatusMonitor(gsModule.hObject, 1), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(RADIO_eStatusMonitor(gsModule.hObject, 2), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(RADIO_eStatusMonitor(gsModule.hObject, 3), KRA_RETURN_CODE_INVALID_INPUT);
    const auto asTime = asHostFrames(m_hSim, VQR_CMD_TIME);
    // Of the three calls one was valid, so a single frame shows that the refused ones sent
    // nothing.
    ASSERT_EQ(asTime.size(), 1u);
    EXPECT_EQ(aFields(asTime[0]), (Bytes{2, 0}));
    const auto asPackage = asHostFrames(m_hSim, VQR_CMD_PACKAGE);
    ASSERT_EQ(asPackage.size(), 2u);
    // The operation is translated on its way out, 0 becoming 1 while 3 stays 3; the second
    // argument passes unchanged.
    EXPECT_EQ(aFields(asPackage[0]), (Bytes{1, 9}));
    EXPECT_EQ(aFields(asPackage[1]), (Bytes{3, 1}));
    const auto asMonitor = asHostFrames(m_hSim, VQR_CMD_STATUS_MONITOR);
    ASSERT_EQ(asMonitor.size(), 2u);
    // Requests 1 and 2 carry the same list of five numbers and differ in the first byte, 1 against
    // 0.
    EXPECT_EQ(aFields(asMonitor[0]), (Bytes{1, 4, 11, 12, 13, 17}));
    EXPECT_EQ(aFields(asMonitor[1]), (Bytes{0, 4, 11, 12, 13, 17}));
}

TEST_F(FirmwareTest, IndicationsOfTimeStatusAndIdentityErrors)
{
    vReadyGlue();
    // Module time: year byte 8 (2008) is ignored, 9 sets the time.
    SIM_INDICATION_STRUCT sTime;
    sTime.un16Code = SIM_CODE_TIME;
    sTime.body = {30, 12, 15, 6, 8};
    ASSERT_TRUE(SIM_bSendIndication(m_hSim, sTime));
    sTime.body = {30, 12, 15, 6, 9};
    ASSERT_TRUE(SIM_bSendIndication(m_hSim, sTime));
    // The indications are handled in turn: once the second set the time, the first was ignored.
    ASSERT_TRUE(bDispatchUntil([] { return gsGlue.iTimes.load() > 0; }, 2000));
    // Two time indications were sent and one was counted.
    EXPECT_EQ(gsGlue.iTimes.load(), 1);
    EXPECT_EQ(gsGlue.un32Time.load() % 60, 0u) << "second 0";

    // Status report of kind 1: stored, MODULE error 12.
    SIM_INDICATION_STRUCT sReport;
    sReport.un16Code = SIM_CODE_STATUS_REPORT;
    sReport.bHasStatus = false;
    sReport.body = {1};
    // Ten values of two bytes each, high byte first: value 1 goes out as 0, 1. With the kind in
    // front the body is 21 bytes long.
    for (uint16_t i = 1; i <= 10; i++)
    {
        sReport.body.push_back(0);
        sReport.body.push_back(static_cast<uint8_t>(i));
    }
    ASSERT_TRUE(SIM_bSendIndication(m_hSim, sReport));
    ASSERT_TRUE(bDispatchUntil([] { return !an32Errors().empty(); }, 2000));
    EXPECT_EQ(an32Errors(), (std::vector<int32_t>{12}));
    {
        // The report is filled in while events are handled, so it is read under the mutex; note
        // that the lock sits in gsModule although the data are in gsGlue.
        std::lock_guard<std::mutex> tLock(gsModule.tMutex);
        EXPECT_EQ(gsGlue.aun16Report, (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    }

    // Presence status: kept process-wide. Package block: handed to the MODULE whole.
    SIM_INDICATION_STRUCT sPresence;
    sPresence.un16Code = 0x00C0;
    sPresence.un8Status = 3;
    sPresence.body = {0};
    ASSERT_TRUE(SIM_bSendIndication(m_hSim, sPresence));
    ASSERT_TRUE(bDispatchUntil([] { return RADIO_un8PresenceValue() == 3; }, 2000));
    SIM_INDICATION_STRUCT sPackage;
    sPackage.un16Code = VQR_CMD_PACKAGE;
    sPackage.body = {5, 6, 7};
    ASSERT_TRUE(SIM_bSendIndication(m_hSim, sPackage));
    ASSERT_TRUE(bDispatchUntil(
        []
        {
            // The condition takes the mutex by itself each time it is evaluated. The caller must
            // not hold it during the wait, since a std::mutex cannot be locked twice by one
            // thread.
            std::lock_guard<std::mutex> tLock(gsModule.tMutex);
            return !gsGlue.aPackage.empty();
        },
        2000));
    {
        std::lock_guard<std::mutex> tLock(gsModule.tMutex);
        // Four bytes come before the three sent in the body, so the MODULE gets the header along
        // with the data.
        ASSERT_EQ(gsGlue.aPackage.size(), 7u);
        EXPECT_EQ(gsGlue.aPackage[0], 0x8E);
        EXPECT_EQ(gsGlue.aPackage[1], 0xD0);
        EXPECT_EQ(Bytes(gsGlue.aPackage.begin() + 4, gsGlue.aPackage.end()), (Bytes{5, 6, 7}));
    }

    // Identity with an error status: MODULE error 14; an unknown status is ignored.
    SIM_INDICATION_STRUCT sIdentity;
    sIdentity.un16Code = SIM_CODE_IDENTITY;
    sIdentity.un8Status = 25;
    ASSERT_TRUE(SIM_bSendIndication(m_hSim, sIdentity));
    sIdentity.un8Status = 24;
    ASSERT_TRUE(SIM_bSendIndication(m_hSim, sIdentity));
    // A time indication behind them shows when both were handled.
    ASSERT_TRUE(SIM_bSendIndication(m_hSim, sTime));
    ASSERT_TRUE(bDispatchUntil([] { return gsGlue.iTimes.load() > 1; }, 2000));
    // The list keeps the 12 of the status report above. Status 25 added the 14, and 24 added
    // nothing.
    EXPECT_EQ(an32Errors(), (std::vector<int32_t>{12, 14}));
}

// ---------------------------------------------------------------------------------------------
// Unit side
// ---------------------------------------------------------------------------------------------

TEST_F(FirmwareTest, UnitAttachPowersUpAndDetachPowersDownInOrder)
{
    // The parts are set up by hand because this test makes the attach call itself, and the hooks
    // have to be in place before it to record the power sequence from its start.
    gsModule.tnEvents = vGlueEvents;
    vSetUp(SIM_CONFIG_STRUCT{});
    RADIO_vHooksSet(&gsRadioHooks);
    // Starts with bits set, so that the 0 below shows the attach wrote it.
    uint32_t un32Mask = 0xFFFF;
    const auto tStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(RADIO_bSrmAttach(gsModule.hObject, kacUnit, kacDevice, &un32Mask, gsModule.hHandler));
    // A lower bound for the waits within the power sequence. There is no upper bound, as a busy
    // machine may take longer, and the steady clock does not jump when the system time is set.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tStart)
                  .count(),
              240);
    EXPECT_EQ(un32Mask, 0u) << "the board's module has no decoders";
    EXPECT_EQ(gsGlue.iUnitReady.load(), 1);
    // The driver's start (reset held, power off) comes with the first open, then the power-up.
    const std::vector<Hook> aeUp = {HOOK_RESET_ON, HOOK_POWER_OFF, HOOK_AFTER_OFF, HOOK_POWER_ON,
                                    HOOK_AFTER_ON};
    EXPECT_EQ(aeHooks(), aeUp);
    // An unknown decoder name gives -1, as 0 could be taken for an index.
    EXPECT_EQ(RADIO_n16ModuleIndex(gsModule.hObject, "NoSuchDecoder"), -1);
    RADIO_vSrmDetach(gsModule.hObject);
    EXPECT_EQ(gsGlue.pvUnitContext, nullptr);
    // The hook list keeps growing during the test, so the expected list is the five power-up steps
    // followed by two groups of three, eleven in all.
    std::vector<Hook> aeDown = aeUp;
    aeDown.insert(aeDown.end(), {HOOK_RESET_ON, HOOK_POWER_OFF, HOOK_AFTER_OFF}); // the glue's power-down
    aeDown.insert(aeDown.end(),
                  {HOOK_RESET_ON, HOOK_POWER_OFF, HOOK_AFTER_OFF}); // the driver's end at the last close
    EXPECT_EQ(aeHooks(), aeDown);
    // Without the device the attach fails and leaves nothing.
    EXPECT_FALSE(RADIO_bSrmAttach(gsModule.hObject, kacUnit, "nodev:", &un32Mask, gsModule.hHandler));
    // A failed attach must not leave a unit context behind, or a later attach would find one.
    EXPECT_EQ(gsGlue.pvUnitContext, nullptr);
}

TEST_F(FirmwareTest, StopAfterReadyEndsTheLinkAndDestroysTheContext)
{
    vReadyGlue();
    // A second start on a running link is refused with FALSE.
    EXPECT_FALSE(
        RADIO_bModuleStart(gsModule.hObject, 0, gsModule.hObject, kacUnit, m_hDevice, gsModule.hHandler))
        << "a running link keeps its context";
    RADIO_vModuleStop(gsModule.hObject, 1);
    // The stop returns before the link has ended; the context disappears while events are
    // dispatched.
    ASSERT_TRUE(bDispatchUntil([] { return gsGlue.pvContext.load() == nullptr; }, 5000));
    EXPECT_EQ(gsGlue.iRestarts.load(), 1) << "restart flag 1 asks for a restart";
    // With the restart flag set, the stop ends in a restart request and not in the link-stopped
    // notice.
    EXPECT_EQ(gsGlue.iLinkStopped.load(), 0);
    // Events without a context do nothing.
    Image sImage;
    EXPECT_EQ(eUpdate(sImage), KRA_RETURN_CODE_ERROR) << "the first step cannot be posted";
    // Once the context is gone the queries still answer, with "unknown" here and FALSE below.
    EXPECT_EQ(RADIO_eSubscriptionStatus(gsModule.hObject), RADIO_SUBSCRIPTION_UNKNOWN);
    EXPECT_FALSE(RADIO_bEsn(gsModule.hObject, nullptr));
}

} // namespace
