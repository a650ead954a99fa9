// The MODULE object on its unit: attach, ready and the data-service attach, a duplicate refused,
// release and creation again, release during start-up, the unit's release taking the module
// with it, errors (its own and its unit's), the restart at the end of an update, the firmware
// update's results, progress, status report, package requests, GMT offset and invalid handles.
#include <cstring>

#include <gtest/gtest.h>

#include "data/dsm.h"
#include "test_srm_support.h"

namespace
{

using srm_test::bWaitFor;
using srm_test::DECODER;
using srm_test::INDEX;
using srm_test::Notes;

// The module does its work on another thread, so the tests follow one pattern: set the fake glue's
// switches, make a request, wait for a state or a recorded glue call, then compare the order or
// number of calls. Releasing the unit closes a test and has to finish even if the module was not
// released by itself.
class ModuleObjTest : public srm_test::UnitFixture
{
  protected:
    // A unit and its ready MODULE.
    MODULE_OBJECT hReadyModule(Notes* psNotes = nullptr)
    {
        m_hSrm = hReadyUnit();
        // The callback is registered only if notes are given, with every event bit asked for. The
        // notes are passed as its argument, so they have to outlive the module; the tests declare
        // them before the module and release the unit before they go out of scope.
        MODULE_OBJECT hModule = MODULE_hGet(m_hSrm, DECODER, 0xFFFFFFFF,
                                            psNotes == nullptr ? nullptr : Notes::vCallback, psNotes);
        EXPECT_NE(hModule, nullptr);
        EXPECT_TRUE(bWaitFor([&] { return MODULE_eState(hModule) == MODULE_STATE_READY; }));
        return hModule;
    }
    // A release completes later, so the handle is polled for validity and nothing else is asked of
    // it, since the object behind it may vanish at any moment.
    static bool bModuleGone(MODULE_OBJECT hModule)
    {
        return bWaitFor([&] { return KRAO_bValid(hModule) == FALSE; });
    }
    // The flag is read under the root's lock because the data service changes it on its own. A
    // missing root or a failed lock counts as not attached.
    bool bDsmAttached()
    {
        DATA_ROOT_STRUCT* psRoot = DATA_hRoot();
        if (psRoot == nullptr || KRAO_bLock(psRoot, KRAO_LOCK_WAIT_FOREVER) != TRUE)
        {
            return false;
        }
        const bool bAttached = psRoot->bLinkAttached != 0;
        KRAO_vUnlock(psRoot);
        return bAttached;
    }

    // The count is read straight from the object's structure, under its lock. A failed lock gives
    // 0xFFFF, which cannot be mistaken for the small counts the tests wait for.
    static uint16_t un16Pending(MODULE_OBJECT hModule)
    {
        if (KRAO_bLock(hModule, KRAO_LOCK_WAIT_FOREVER) != TRUE)
        {
            return 0xFFFF;
        }
        const uint16_t un16 = static_cast<MODULE_STRUCT*>(hModule)->un16Pending;
        KRAO_vUnlock(hModule);
        return un16;
    }

    // The unit is kept here because the helper creates it while the test has to release it.
    SRM_OBJECT m_hSrm = nullptr;
};

// =============================================================================================
// Life cycle
// =============================================================================================

TEST_F(ModuleObjTest, AttachReadyAndDataServiceAttach)
{
    Notes oNotes;
    MODULE_OBJECT hModule = hReadyModule(&oNotes);
    ASSERT_NE(hModule, nullptr);
    EXPECT_EQ(m_oGlue.n32StartIndex.load(), INDEX);
    // The glue recorded the file handle as an integer, so the comparison is made between integers
    // as well.
    EXPECT_EQ(m_oGlue.tStartLinkFile.load(), reinterpret_cast<uintptr_t>(m_oGlue.hLinkFile()));
    EXPECT_EQ(m_oGlue.sStartUnitName, "srm:");
    // The time zone is sent at ready with no offset and no daylight flag.
    EXPECT_EQ(m_oGlue.nCount("zone:0:0"), 1);
    // The manager got the attach and, with its payload demultiplexer installed by the library,
    // keeps its hold on the module while the data link stays attached.
    EXPECT_TRUE(bWaitFor([&] { return un16Pending(hModule) == 2; }));
    // The notes gather the bits of all callbacks so far, so only the state bit is picked out and
    // other events do not disturb the check.
    EXPECT_TRUE(bWaitFor([&] { return (oNotes.un32All() & MODULE_EVENT_STATE) != 0; }));
    EXPECT_EQ(MODULE_eErrorCode(hModule), MODULE_ERROR_NONE);
    EXPECT_EQ(MODULE_hUnit(hModule), m_hSrm);
    EXPECT_NE(MODULE_hTag(hModule), nullptr);
    EXPECT_NE(MODULE_hVersion(hModule), nullptr);
    EXPECT_EQ(MODULE_hEventHandler(hModule) != nullptr, true);

    // The unit finds it by its index, locked for the caller.
    KRA_OBJECT hFound = SRM_hModuleFind(m_hSrm, INDEX);
    EXPECT_EQ(hFound, hModule);
    if (hFound != nullptr)
    {
        // The lock came with the find, so a successful find needs exactly one unlock; a null
        // result carries no lock.
        KRAO_vUnlock(hFound);
    }
    EXPECT_EQ(SRM_hModuleFind(m_hSrm, INDEX + 1), nullptr);

    // A second module for the same decoder, and one for an unknown decoder, are refused.
    EXPECT_EQ(MODULE_hGet(m_hSrm, DECODER, 0, nullptr, nullptr), nullptr);
    // The call before this one is refused while the first module still holds the decoder; this one
    // names a decoder the unit does not have. The last two leave out the unit and the name.
    EXPECT_EQ(MODULE_hGet(m_hSrm, "Data", 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(MODULE_hGet(nullptr, DECODER, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(MODULE_hGet(m_hSrm, nullptr, 0, nullptr, nullptr), nullptr);

    ASSERT_TRUE(bReleaseAndWait(m_hSrm));
    EXPECT_TRUE(bModuleGone(hModule));
}

TEST_F(ModuleObjTest, ReleaseThenGetAgainOnTheSameUnit)
{
    MODULE_OBJECT hModule = hReadyModule();
    MODULE_vRelease(hModule);
    // This wait is needed before the second get: as long as the old module exists, the same
    // decoder would be refused as a duplicate.
    ASSERT_TRUE(bModuleGone(hModule));
    // The link was powered down without a restart; the unit stays ready.
    EXPECT_EQ(m_oGlue.nCount("stop:0"), 1);
    EXPECT_EQ(m_oGlue.nCount("stop:1"), 0);
    EXPECT_EQ(SRM_eState(m_hSrm), SRM_STATE_READY);
    EXPECT_EQ(SRM_hModuleFind(m_hSrm, INDEX), nullptr);
    // The data service lets go in its own time, after the module is already gone, so this is
    // waited for as well.
    EXPECT_TRUE(bWaitFor([&] { return !bDsmAttached(); }));

    MODULE_OBJECT hAgain = MODULE_hGet(m_hSrm, DECODER, 0, nullptr, nullptr);
    ASSERT_NE(hAgain, nullptr);
    EXPECT_TRUE(bWaitFor([&] { return MODULE_eState(hAgain) == MODULE_STATE_READY; }));
    // The glue's record was not cleared, so the count covers both modules: one start each.
    EXPECT_EQ(m_oGlue.nCount("start"), 2);
    // The unit's release takes the module with it, and the counts let the unit finish.
    ASSERT_TRUE(bReleaseAndWait(m_hSrm));
    EXPECT_TRUE(bModuleGone(hAgain));
    // Only the unit's own release powers the module hardware off. Had the first module's release
    // done so too, the count would be 2.
    EXPECT_EQ(m_oGlue.nCount("detach"), 1);
}

TEST_F(ModuleObjTest, ReleasedDuringStartUp)
{
    m_oGlue.bPostReadyOnStart = false; // the link never comes up
    m_hSrm = hReadyUnit();
    MODULE_OBJECT hModule = MODULE_hGet(m_hSrm, DECODER, 0, nullptr, nullptr);
    ASSERT_NE(hModule, nullptr);
    // Waiting for the start call makes sure that the release meets a module that is in the middle
    // of starting, not one whose start has not begun.
    ASSERT_TRUE(bWaitFor([&] { return m_oGlue.nCount("start") == 1; }));
    EXPECT_EQ(MODULE_eState(hModule), MODULE_STATE_INITIAL);
    MODULE_vRelease(hModule);
    ASSERT_TRUE(bModuleGone(hModule));
    EXPECT_EQ(m_oGlue.nCount("stop:0"), 1);
    // The time zone is sent on becoming ready, so a count of 0 shows that the module never got
    // that far.
    EXPECT_EQ(m_oGlue.nCount("zone:0:0"), 0);
    ASSERT_TRUE(bReleaseAndWait(m_hSrm));
}

TEST_F(ModuleObjTest, UnitReleasedDuringStartUpTakesTheModule)
{
    m_oGlue.bPostReadyOnStart = false;
    m_hSrm = hReadyUnit();
    MODULE_OBJECT hModule = MODULE_hGet(m_hSrm, DECODER, 0, nullptr, nullptr);
    ASSERT_NE(hModule, nullptr);
    ASSERT_TRUE(bWaitFor([&] { return m_oGlue.nCount("start") == 1; }));
    ASSERT_TRUE(bReleaseAndWait(m_hSrm));
    EXPECT_TRUE(bModuleGone(hModule));
    // The module's link went down before the unit powered the module off.
    const auto asCalls = m_oGlue.asSeen();
    // The size of the list stands for "not found". A missing stop then fails the comparison below,
    // because the position of the detach can never be greater than the size.
    size_t tStop = asCalls.size();
    size_t tDetach = asCalls.size();
    for (size_t t = 0; t < asCalls.size(); ++t)
    {
        // The condition covers both parts joined by &&, so the first "stop:0" is kept, while the
        // next line keeps the last "detach". For the calls "start", "stop:0", "detach" the
        // positions are 1 and 2.
        tStop = asCalls[t] == "stop:0" && tStop == asCalls.size() ? t : tStop;
        tDetach = asCalls[t] == "detach" ? t : tDetach;
    }
    EXPECT_LT(tStop, tDetach);
}

TEST_F(ModuleObjTest, RestartAtTheEndOfAnUpdate)
{
    Notes oNotes;
    MODULE_OBJECT hModule = hReadyModule(&oNotes);
    // The calls of the first start-up are dropped, so that a count of 1 for "start" below can only
    // mean the restart.
    m_oGlue.vClear();
    // The glue's modules-done after the last block: each module stops its link to start again,
    // answers, and the unit powers the module down and up and attaches it once more.
    ASSERT_EQ(SRM_bModulesDone(m_hSrm, nullptr), TRUE);
    // The start has to be awaited before the state: directly after the request the module is still
    // ready from before, and a wait for the ready state alone could end before the restart has
    // begun.
    ASSERT_TRUE(bWaitFor([&] { return m_oGlue.nCount("start") == 1; }));
    EXPECT_TRUE(bWaitFor([&] { return MODULE_eState(hModule) == MODULE_STATE_READY; }));
    // The list is copied only after the ready state was reached, because the time zone, its last
    // expected entry, is sent at that point.
    const auto asCalls = m_oGlue.asSeen();
    const std::vector<std::string> asExpected = {"stop:1", "detach", "attach:srm::srh:", "start", "zone:0:0"};
    // The size is asserted first because the next line builds a range over the first five entries.
    // Calls that come after these five are allowed.
    ASSERT_GE(asCalls.size(), asExpected.size());
    EXPECT_EQ(std::vector<std::string>(asCalls.begin(), asCalls.begin() + asExpected.size()), asExpected);
    EXPECT_EQ(SRM_eState(m_hSrm), SRM_STATE_READY);
    // The acknowledgements balance: the release still finishes both.
    ASSERT_TRUE(bReleaseAndWait(m_hSrm));
    EXPECT_TRUE(bModuleGone(hModule));
}

// =============================================================================================
// Errors
// =============================================================================================

TEST_F(ModuleObjTest, ErrorStateAndWhatItLeavesReachable)
{
    Notes oNotes;
    MODULE_OBJECT hModule = hReadyModule(&oNotes);
    (void)MODULE_tEventMask(hModule);
    // Reading the event mask also empties it, so the read above removes the bits left from
    // start-up and the state bit found below has to come from this error.
    ASSERT_EQ(MODULE_bPostError(hModule, MODULE_ERROR_UPDATE_END), TRUE);
    ASSERT_TRUE(bWaitFor([&] { return MODULE_eState(hModule) == MODULE_STATE_ERROR; }));
    EXPECT_EQ(MODULE_eErrorCode(hModule), MODULE_ERROR_UPDATE_END);
    EXPECT_EQ(MODULE_tEventMask(hModule) & MODULE_EVENT_STATE, MODULE_EVENT_STATE);
    // Ready does not leave the error state; an update is refused there.
    ASSERT_EQ(MODULE_bPostReady(hModule, &m_oGlue), TRUE);
    // TRUE says only that the event was posted. Whether it had an effect is seen in the state,
    // which is why the next line watches it.
    ASSERT_EQ(MODULE_bNotify(hModule, 0), TRUE);
    // This wait is meant to run out: the state has to stay at error for the whole time, so the
    // limit is short.
    EXPECT_FALSE(bWaitFor([&] { return MODULE_eState(hModule) != MODULE_STATE_ERROR; }, 100));
    // The state decides before the path counts, so the answer is "not ready" although no such file
    // exists.
    EXPECT_EQ(MODULE_eFirmwareUpdate(hModule, "/nonexistent"), KRA_RETURN_CODE_NOT_READY);
    // The end-of-update restart takes it back through 0 to ready.
    ASSERT_EQ(SRM_bModulesDone(m_hSrm, nullptr), TRUE);
    // The state was error until now, so reaching ready proves that the restart took place and no
    // wait for the start call is needed first.
    EXPECT_TRUE(bWaitFor([&] { return MODULE_eState(hModule) == MODULE_STATE_READY; }));
    EXPECT_EQ(MODULE_eErrorCode(hModule), MODULE_ERROR_NONE);
    ASSERT_TRUE(bReleaseAndWait(m_hSrm));
}

TEST_F(ModuleObjTest, UnitErrorGivesModuleError15)
{
    MODULE_OBJECT hModule = hReadyModule();
    // The error is posted to the unit, not to the module; the module has to learn of it from its
    // unit.
    const SRM_VALUE_EVENT_STRUCT sError = {SRM_ERROR_MODULE_LIST, 0};
    ASSERT_EQ(SRM_bPostEvent(m_hSrm, KRAE_EVENT_TYPE_ERROR, &sError, sizeof(sError)), TRUE);
    ASSERT_TRUE(bWaitFor([&] { return MODULE_eState(hModule) == MODULE_STATE_ERROR; }));
    // The module reports its own general code for a failed unit and does not pass on the unit's
    // SRM_ERROR_MODULE_LIST.
    EXPECT_EQ(MODULE_eErrorCode(hModule), MODULE_ERROR_UNIT);
    ASSERT_TRUE(bReleaseAndWait(m_hSrm));
    EXPECT_TRUE(bModuleGone(hModule));
}

TEST_F(ModuleObjTest, LinkThatCannotStartOrBeConfigured)
{
    struct Case
    {
        const char* pacName;
        bool bStartFails;
        bool bZoneFails;
        MODULE_ERROR_CODE_ENUM eError;
    };
    // The two cases fail at different points: the first when the link is started, the second when
    // the module becomes ready and sends the time zone.
    const Case asCases[] = {
        {"start refused", true, false, MODULE_ERROR_START},
        {"time zone refused", false, true, MODULE_ERROR_LINK_CONFIG},
    };
    for (const Case& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacName);
        // Both switches are written in each round, so the failure of the first case is taken back
        // before the second one runs.
        m_oGlue.bStartFails = sCase.bStartFails;
        m_oGlue.bTimeZoneFails = sCase.bZoneFails;
        m_hSrm = hReadyUnit();
        // The get still succeeds, because the link is started only afterwards. A caller learns of
        // the failure from the state and the error code, and still has to release.
        MODULE_OBJECT hModule = MODULE_hGet(m_hSrm, DECODER, 0, nullptr, nullptr);
        ASSERT_NE(hModule, nullptr);
        EXPECT_TRUE(bWaitFor([&] { return MODULE_eState(hModule) == MODULE_STATE_ERROR; }));
        EXPECT_EQ(MODULE_eErrorCode(hModule), sCase.eError);
        // Each round creates its own unit in the same member, so the old one has to be finished
        // completely before the next round.
        ASSERT_TRUE(bReleaseAndWait(m_hSrm));
        EXPECT_TRUE(bModuleGone(hModule));
    }
}

// =============================================================================================
// Firmware update, progress, status report, package
// =============================================================================================

TEST_F(ModuleObjTest, FirmwareUpdateResults)
{
    // The glue does not report ready by itself here, which holds the module in its start-up long
    // enough to test the refusal; the ready event is posted by hand further down.
    m_oGlue.bPostReadyOnStart = false;
    m_hSrm = hReadyUnit();
    MODULE_OBJECT hModule = MODULE_hGet(m_hSrm, DECODER, 0, nullptr, nullptr);
    ASSERT_NE(hModule, nullptr);
    ASSERT_TRUE(bWaitFor([&] { return m_oGlue.nCount("start") == 1; }));
    EXPECT_EQ(MODULE_eFirmwareUpdate(nullptr, "/f"), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(MODULE_eFirmwareUpdate(hModule, "/f"), KRA_RETURN_CODE_NOT_READY); // still starting
    ASSERT_EQ(MODULE_bPostReady(hModule, &m_oGlue), TRUE);
    ASSERT_TRUE(bWaitFor([&] { return MODULE_eState(hModule) == MODULE_STATE_READY; }));

    // The glue's refusals are passed through and leave the module ready.
    for (KRA_RETURN_CODE_ENUM eGlue : {KRA_RETURN_CODE_INVALID_INPUT, KRA_RETURN_CODE_OUT_OF_MEMORY,
                                       KRA_RETURN_CODE_API_ERROR, KRA_RETURN_CODE_ERROR})
    {
        m_oGlue.eUpdateResult = eGlue;
        EXPECT_EQ(MODULE_eFirmwareUpdate(hModule, "/f"), eGlue);
        EXPECT_EQ(MODULE_eState(hModule), MODULE_STATE_READY);
    }
    uint8_t un8Progress = 0;
    // After four refused requests the progress still has its idle value, so a refusal leaves no
    // trace there.
    ASSERT_EQ(MODULE_eUpdateProgress(hModule, &un8Progress), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un8Progress, MODULE_PROGRESS_IDLE);

    m_oGlue.eUpdateResult = KRA_RETURN_CODE_SUCCESS;
    EXPECT_EQ(MODULE_eFirmwareUpdate(hModule, "/f"), KRA_RETURN_CODE_SUCCESS);
    // The state is compared without a wait: it has already changed when the request returns, which
    // is also why the second request is told "busy".
    EXPECT_EQ(MODULE_eState(hModule), MODULE_STATE_UPDATING);
    EXPECT_EQ(MODULE_eFirmwareUpdate(hModule, "/f"), KRA_RETURN_CODE_BUSY);

    // Progress set by the glue: stored and notified once per change.
    MODULE_vProgressSet(hModule, 0, 0);
    // The step from 0 to 50 is a change and sets the progress bit. The mask read below both checks
    // that bit and takes it away.
    MODULE_vProgressSet(hModule, 50, 0);
    ASSERT_EQ(MODULE_eUpdateProgress(hModule, &un8Progress), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un8Progress, 50);
    EXPECT_EQ(MODULE_tEventMask(hModule) & MODULE_EVENT_PROGRESS, MODULE_EVENT_PROGRESS);
    // The same value again is no change, so the bit emptied by the last read has to stay clear.
    MODULE_vProgressSet(hModule, 50, 0);
    EXPECT_EQ(MODULE_tEventMask(hModule) & MODULE_EVENT_PROGRESS, 0u);

    // A release during the update asks the glue to abort it.
    ASSERT_TRUE(bReleaseAndWait(m_hSrm));
    EXPECT_TRUE(bModuleGone(hModule));
    EXPECT_EQ(m_oGlue.nCount("abort"), 1);
}

TEST_F(ModuleObjTest, AFirstUpdateStepThatFailsBeforeTheRequestReturnsLeavesTheErrorState)
{
    MODULE_OBJECT hModule = hReadyModule();
    ASSERT_NE(hModule, nullptr);
    // The glue now fails the first step while the request is still running, so the error arrives
    // before the request can set its own "updating" state.
    m_oGlue.bUpdateStepZeroFails = true;
    // The request itself was accepted and answers success. The failure is found only in the state
    // and the error code, so a caller must look at those too.
    EXPECT_EQ(MODULE_eFirmwareUpdate(hModule, "/f"), KRA_RETURN_CODE_SUCCESS);
    // The failure stands: the module is not left "updating" for good.
    EXPECT_EQ(MODULE_eState(hModule), MODULE_STATE_ERROR);
    EXPECT_EQ(MODULE_eErrorCode(hModule), MODULE_ERROR_UPDATE_INTERNAL);
    // The error state answers "not ready" and not "busy", which shows once more that no update
    // counts as running.
    EXPECT_EQ(MODULE_eFirmwareUpdate(hModule, "/f"), KRA_RETURN_CODE_NOT_READY);
    ASSERT_TRUE(bReleaseAndWait(m_hSrm));
    EXPECT_TRUE(bModuleGone(hModule));
}

TEST_F(ModuleObjTest, StatusReportReadsOnce)
{
    MODULE_OBJECT hModule = hReadyModule();
    MODULE_STATUS_REPORT_STRUCT sReport = {};
    for (size_t t = 0; t < MODULE_STATUS_VALUES; ++t)
    {
        // Each place gets a value of its own, 0x1000, 0x1001 and so on, so a value that is missing
        // or in the wrong place shows in the comparison.
        sReport.aun16Values[t] = static_cast<uint16_t>(0x1000 + t);
    }
    MODULE_vStatusReportSet(hModule, &sReport);
    MODULE_STATUS_REPORT_STRUCT sRead = {};
    ASSERT_EQ(MODULE_eStatusReport(hModule, &sRead), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(std::memcmp(&sRead, &sReport, sizeof(sRead)), 0);
    // Reading takes the report away: the second read still answers success but delivers zeros, so
    // a caller cannot tell from the return code that nothing new has come.
    ASSERT_EQ(MODULE_eStatusReport(hModule, &sRead), KRA_RETURN_CODE_SUCCESS);
    const MODULE_STATUS_REPORT_STRUCT sZero = {};
    EXPECT_EQ(std::memcmp(&sRead, &sZero, sizeof(sRead)), 0);
    EXPECT_EQ(MODULE_eStatusReport(hModule, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    ASSERT_TRUE(bReleaseAndWait(m_hSrm));
}

TEST_F(ModuleObjTest, PackageDataCopiedWithinTheBuffer)
{
    MODULE_OBJECT hModule = hReadyModule();
    // Six bytes are offered to a buffer of four, so the copy has to stop at the buffer's end.
    m_oGlue.aun8Package = {1, 2, 3, 4, 5, 6};
    m_oGlue.bDeliverPackage = true;
    uint8_t aun8Buffer[4] = {};
    uint32_t un32Length = 0;
    ASSERT_EQ(MODULE_ePackage(hModule, 2, 9, aun8Buffer, sizeof(aun8Buffer), &un32Length),
              KRA_RETURN_CODE_SUCCESS);
    // The length is that of the whole package, 6, not the 4 bytes copied. A caller has to compare
    // it with its buffer size to notice that data was cut off.
    EXPECT_EQ(un32Length, 6u);
    const uint8_t aun8Expected[4] = {1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(aun8Buffer, aun8Expected, sizeof(aun8Buffer)), 0);
    EXPECT_EQ(m_oGlue.nCount("package:2:9"), 1);
    // Kind 2 is a single request; the second request with kind 1 follows only after kind 0, as the
    // next test shows.
    EXPECT_EQ(m_oGlue.nCount("package:1:9"), 0);

    EXPECT_EQ(MODULE_ePackage(hModule, 4, 0, aun8Buffer, 4, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(MODULE_ePackage(hModule, 0, 0, nullptr, 4, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    ASSERT_TRUE(bReleaseAndWait(m_hSrm));
}

TEST_F(ModuleObjTest, PackageOfKindZeroThatNeverComes)
{
    MODULE_OBJECT hModule = hReadyModule();
    uint8_t aun8Buffer[8] = {};
    // The length starts at 77 so that the 0 expected below must have been written by the call.
    uint32_t un32Length = 77;
    const auto tStart = std::chrono::steady_clock::now();
    EXPECT_EQ(MODULE_ePackage(hModule, 0, 3, aun8Buffer, sizeof(aun8Buffer), &un32Length),
              KRA_RETURN_CODE_SUCCESS);
    const auto tWaited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tStart)
            .count();
    // Nothing is delivered, so the call blocks for the full waiting time and then still answers
    // success. Only the length of 0 says that there is no data.
    EXPECT_GE(tWaited, MODULE_PACKAGE_WAIT_MS);
    EXPECT_EQ(un32Length, 0u);
    // Kind 1 follows kind 0 with the same argument.
    const auto asCalls = m_oGlue.asSeen();
    // The size is asserted first because the next line counts back from the end. The calls of the
    // start-up come earlier in the list, so only the last two matter.
    ASSERT_GE(asCalls.size(), 2u);
    EXPECT_EQ(asCalls[asCalls.size() - 2], "package:0:3");
    EXPECT_EQ(asCalls.back(), "package:1:3");
    ASSERT_TRUE(bReleaseAndWait(m_hSrm));
}

// =============================================================================================
// Time, subscription, options
// =============================================================================================

TEST_F(ModuleObjTest, GmtOffsetDefaultAndStoredChange)
{
    // The system offset is first set to a different value, so that the default found below has to
    // come from the module's start and not from what was there before.
    ASSERT_EQ(OSAL_eTimeSetGmtOffset(60), OSAL_SUCCESS);
    MODULE_OBJECT hModule = hReadyModule();
    // No "GmtOffset" tag yet: the start set -300.
    EXPECT_EQ(MODULE_n16GmtOffset(hModule), MODULE_GMT_OFFSET_DEFAULT);
    // A change is kept in the module's tag.
    ASSERT_EQ(MODULE_eGmtOffsetSet(hModule, -480), KRA_RETURN_CODE_SUCCESS);
    TAG_OBJECT hTag = nullptr;
    // The tag is written after the setter has returned, so it is polled for; both a success code
    // and a handle are needed before its value can be read.
    ASSERT_TRUE(bWaitFor(
        [&]
        {
            return TAG_eGet(MODULE_GMT_OFFSET_TAG, MODULE_hTag(hModule), &hTag, nullptr, FALSE) ==
                       KRA_RETURN_CODE_SUCCESS &&
                   hTag != nullptr;
        }));
    int32_t n32Stored = 0;
    int32_t* pn32Stored = &n32Stored;
    // The tag can be found before its value is in place, so the wait goes on until the value
    // itself is -480.
    ASSERT_TRUE(bWaitFor(
        [&] {
            return TAG_eGetTagValue(hTag, 1, &pn32Stored, nullptr) == KRA_RETURN_CODE_SUCCESS &&
                   n32Stored == -480;
        }));
    // The setter refuses 2000 with an error code, so its return value has to be checked.
    EXPECT_EQ(MODULE_eGmtOffsetSet(hModule, 2000), KRA_RETURN_CODE_ERROR);
    ASSERT_TRUE(bReleaseAndWait(m_hSrm));
}

TEST_F(ModuleObjTest, TimeFromTheModule)
{
    MODULE_OBJECT hModule = hReadyModule();
    uint32_t un32Uptime = 0;
    uint16_t un16Ms = 0;
    ASSERT_EQ(OSAL_eTimeGetUptime(&un32Uptime, &un16Ms), OSAL_SUCCESS);
    constexpr uint32_t un32ModuleTime = 1767225600; // 2026-01-01 00:00:00 UTC
    // The indication arrived two seconds ago: the time set is two seconds later.
    ASSERT_EQ(MODULE_bPostTime(hModule, un32ModuleTime, un32Uptime - 2, un16Ms), TRUE);
    ASSERT_TRUE(bWaitFor(
        [&]
        {
            // The clock has to read at least two seconds more than the time sent, which is the age
            // of the indication. The upper bound leaves two more seconds for the event to be
            // handled, so readings from 1767225602 to 1767225604 pass.
            uint32_t un32Now = 0;
            return OSAL_eTimeGet(&un32Now) == OSAL_SUCCESS && un32Now >= un32ModuleTime + 2 &&
                   un32Now <= un32ModuleTime + 4;
        }));
    ASSERT_TRUE(bReleaseAndWait(m_hSrm));
}

TEST_F(ModuleObjTest, SubscriptionAndOptions)
{
    MODULE_OBJECT hModule = hReadyModule();
    uint32_t un32Status = 0;
    uint8_t un8Reason = 0;
    uint32_t un32Date = 0;
    EXPECT_EQ(MODULE_eSubscription(hModule, &un32Status, &un8Reason, &un32Date, nullptr, nullptr),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un32Status, 2u);
    EXPECT_EQ(un8Reason, 7);
    EXPECT_EQ(un32Date, 20260101u);
    // Each output may be left out; a caller asks only for the values it wants.
    EXPECT_EQ(MODULE_eSubscription(hModule, nullptr, nullptr, nullptr, nullptr, nullptr),
              KRA_RETURN_CODE_SUCCESS);

    // Without valid version data the options stand as set.
    MODULE_vOptionsSet(hModule, TRUE, FALSE);
    EXPECT_EQ(MODULE_bOptionA(hModule), TRUE);
    EXPECT_EQ(MODULE_bDecoderServicesEnabled(hModule), TRUE);
    EXPECT_EQ(MODULE_bBufferedFavoritesEnabled(hModule), FALSE);
    EXPECT_EQ(MODULE_bEngineeringDataEnabled(hModule), FALSE);
    // DECODER names the module at its unit, but the module's own list of decoders is a separate
    // one. It is still empty here, so the search with the same name finds nothing.
    EXPECT_EQ(MODULE_un32DecoderCount(hModule), 0u);
    EXPECT_EQ(MODULE_hFindDecoder(hModule, DECODER), nullptr);
    ASSERT_TRUE(bReleaseAndWait(m_hSrm));
}

// =============================================================================================
// Arguments and handles
// =============================================================================================

TEST_F(ModuleObjTest, InvalidHandlesGetTheirDefaults)
{
    uint32_t un32Foreign = 0;
    // Two kinds of bad handle go through the same checks: null, and the address of a variable that
    // is no object at all. The casts give both list entries one type, which the loop needs to
    // deduce the list.
    for (MODULE_OBJECT hBad : {static_cast<MODULE_OBJECT>(nullptr), static_cast<MODULE_OBJECT>(&un32Foreign)})
    {
        EXPECT_EQ(MODULE_eState(hBad), MODULE_STATE_INVALID);
        EXPECT_EQ(MODULE_eErrorCode(hBad), MODULE_ERROR_INVALID);
        EXPECT_EQ(MODULE_tEventMask(hBad), 0u);
        // The change mode is valid here, so the error comes from the handle. Further down a mode
        // of 3 gives INVALID_INPUT even with a null handle, so the mode is checked first.
        EXPECT_EQ(MODULE_eModifyRegisteredEventMask(hBad, 1, KRAU_MASK_SET), KRA_RETURN_CODE_ERROR);
        EXPECT_EQ(MODULE_bNotify(hBad, 1), FALSE);
        EXPECT_EQ(MODULE_hESN(hBad), nullptr);
        uint8_t un8Progress = 0;
        EXPECT_EQ(MODULE_eUpdateProgress(hBad, &un8Progress), KRA_RETURN_CODE_ERROR);
        MODULE_STATUS_REPORT_STRUCT sReport = {};
        EXPECT_EQ(MODULE_eStatusReport(hBad, &sReport), KRA_RETURN_CODE_INVALID_OBJECT);
        EXPECT_EQ(MODULE_eSubscription(hBad, nullptr, nullptr, nullptr, nullptr, nullptr),
                  KRA_RETURN_CODE_INVALID_INPUT);
        EXPECT_EQ(MODULE_ePackage(hBad, 2, 0, nullptr, 0, nullptr), KRA_RETURN_CODE_ERROR);
        EXPECT_EQ(MODULE_hVersion(hBad), nullptr);
        EXPECT_EQ(MODULE_bPostError(hBad, 3), FALSE);
        // The default differs from call to call: this one answers "nothing there", while others
        // give an error, invalid input or invalid object. Callers may depend on the exact code, so
        // each is fixed here.
        EXPECT_EQ(MODULE_eRestart(hBad), KRA_RETURN_CODE_NOTHING_THERE);
        EXPECT_EQ(MODULE_eStatusMonitorRequest(hBad, nullptr, MODULE_MONITOR_ON), KRA_RETURN_CODE_ERROR);
        // The release has no result to check; it only has to return without touching the bad
        // handle.
        MODULE_vRelease(hBad);
    }
    // The variable behind the second handle is still 0, so none of the calls wrote through it.
    EXPECT_EQ(un32Foreign, 0u);
    EXPECT_EQ(MODULE_eModifyRegisteredEventMask(nullptr, 1, 3), KRA_RETURN_CODE_INVALID_INPUT);
    // These two give fixed answers and need no module, so null is no error for them.
    EXPECT_EQ(MODULE_eReserved(nullptr), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(MODULE_eUnsupported(nullptr), KRA_RETURN_CODE_NOT_SUPPORTED);
    uint8_t un8Progress = 0;
    EXPECT_EQ(MODULE_eUpdateProgress(nullptr, &un8Progress), KRA_RETURN_CODE_ERROR);
}

// Slots with the same signature could be exchanged without a compile error, so each one is
// compared with the address of the function it has to hold.
TEST_F(ModuleObjTest, InterfaceTableInSlotOrder)
{
    EXPECT_EQ(MODULE.hGet, &MODULE_hGet);
    EXPECT_EQ(MODULE.vRelease, &MODULE_vRelease);
    EXPECT_EQ(MODULE.eState, &MODULE_eState);
    EXPECT_EQ(MODULE.eErrorCode, &MODULE_eErrorCode);
    EXPECT_EQ(MODULE.tEventMask, &MODULE_tEventMask);
    EXPECT_EQ(MODULE.eModifyRegisteredEventMask, &MODULE_eModifyRegisteredEventMask);
    EXPECT_EQ(MODULE.bNotify, &MODULE_bNotify);
    EXPECT_EQ(MODULE.n16GmtOffset, &MODULE_n16GmtOffset);
    EXPECT_EQ(MODULE.eGmtOffsetSet, &MODULE_eGmtOffsetSet);
    EXPECT_EQ(MODULE.eReserved, &MODULE_eReserved);
    EXPECT_EQ(MODULE.eUnsupported, &MODULE_eUnsupported);
    EXPECT_EQ(MODULE.hESN, &MODULE_hESN);
    EXPECT_EQ(MODULE.eSubscription, &MODULE_eSubscription);
    EXPECT_EQ(MODULE.eFirmwareUpdate, &MODULE_eFirmwareUpdate);
    EXPECT_EQ(MODULE.eUpdateProgress, &MODULE_eUpdateProgress);
    EXPECT_EQ(MODULE.eStatusReport, &MODULE_eStatusReport);
    EXPECT_EQ(MODULE.ePackage, &MODULE_ePackage);
}

} // namespace
