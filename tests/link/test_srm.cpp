// The radio module unit: its life from creation to release and creation again, a duplicate
// refused, a link that cannot be attached, the restart at the end of an update, releases asked
// twice, notifications with their bits, the mask change, unknown events and invalid handles.
#include <gtest/gtest.h>

#include "test_srm_support.h"

namespace
{

using srm_test::bWaitFor;
using srm_test::DECODER_MASK;
using srm_test::DEVICE;
using srm_test::Notes;
using srm_test::UNIT;

class SrmTest : public srm_test::UnitFixture
{
};

// =============================================================================================
// Life cycle
// =============================================================================================

TEST_F(SrmTest, AttachReadyReleaseAndAttachAgain)
{
    Notes oNotes;
    SRM_OBJECT hSrm = hReadyUnit(&oNotes);
    ASSERT_NE(hSrm, nullptr);
    EXPECT_EQ(SRM_eErrorCode(hSrm), SRM_ERROR_NONE);
    EXPECT_EQ(m_oGlue.nCount("attach:srm::srh:"), 1);
    EXPECT_STREQ(SRM_pacDeviceName(hSrm), DEVICE);
    EXPECT_STREQ(SRM_pacUnitName(hSrm), UNIT);
    EXPECT_NE(SRM_hTag(hSrm), nullptr);
    EXPECT_EQ(KRA_hFindSrm(DEVICE, UNIT), hSrm);
    ASSERT_EQ(KRAO_bLock(hSrm, KRAO_LOCK_WAIT_FOREVER), TRUE);
    EXPECT_EQ(static_cast<SRM_STRUCT*>(hSrm)->un32DecoderMask, DECODER_MASK);
    EXPECT_EQ(static_cast<SRM_STRUCT*>(hSrm)->un8LinkOpen, 1);
    EXPECT_EQ(static_cast<SRM_STRUCT*>(hSrm)->hLinkFile, m_oGlue.hLinkFile());
    KRAO_vUnlock(hSrm);
    EXPECT_TRUE(bWaitFor([&] { return (oNotes.un32All() & SRM_EVENT_STATE) != 0; }));

    // A second unit for the same names is refused while the first exists; other names are not.
    EXPECT_EQ(SRM_hGet(DEVICE, UNIT, 0, nullptr, nullptr), nullptr);

    ASSERT_TRUE(bReleaseAndWait(hSrm));
    EXPECT_EQ(m_oGlue.nCount("detach"), 1);
    EXPECT_EQ(KRA_hFindSrm(DEVICE, UNIT), nullptr);

    SRM_OBJECT hAgain = hReadyUnit();
    ASSERT_NE(hAgain, nullptr);
    EXPECT_EQ(m_oGlue.nCount("attach:srm::srh:"), 2);
    ASSERT_TRUE(bReleaseAndWait(hAgain));
}

TEST_F(SrmTest, LinkThatCannotBeAttachedLeavesTheErrorState)
{
    m_oGlue.bAttachFails = true;
    SRM_OBJECT hSrm = SRM_hGet(DEVICE, UNIT, 0, nullptr, nullptr);
    ASSERT_NE(hSrm, nullptr);
    EXPECT_TRUE(bWaitFor([&] { return SRM_eState(hSrm) == SRM_STATE_ERROR; }));
    EXPECT_EQ(SRM_eErrorCode(hSrm), SRM_ERROR_SETUP);
    // Released from its error state, it still goes, without a link to detach.
    ASSERT_TRUE(bReleaseAndWait(hSrm));
    EXPECT_EQ(m_oGlue.nCount("detach"), 0);
}

TEST_F(SrmTest, ModulesDoneWithoutModulesRestartsAtOnce)
{
    SRM_OBJECT hSrm = hReadyUnit();
    m_oGlue.vClear();
    ASSERT_EQ(SRM_bModulesDone(hSrm, nullptr), TRUE);
    // The restart powers the module down and up again and the unit is ready once more.
    EXPECT_TRUE(bWaitFor([&] { return m_oGlue.nCount("attach:srm::srh:") == 1; }));
    EXPECT_TRUE(bWaitFor([&] { return SRM_eState(hSrm) == SRM_STATE_READY; }));
    const auto asCalls = m_oGlue.asSeen();
    ASSERT_EQ(asCalls.size(), 2u);
    EXPECT_EQ(asCalls[0], "detach");
    EXPECT_EQ(asCalls[1], "attach:srm::srh:");
    ASSERT_TRUE(bReleaseAndWait(hSrm));
}

TEST_F(SrmTest, ReleaseAskedTwiceEndsOnce)
{
    SRM_OBJECT hSrm = hReadyUnit();
    ASSERT_EQ(SRM_bPostRelease(hSrm, SRM_RELEASE_LIBRARY), TRUE);
    ASSERT_TRUE(bReleaseAndWait(hSrm));
    EXPECT_EQ(m_oGlue.nCount("detach"), 1);
}

TEST_F(SrmTest, StrayAcknowledgementsDoNotStopAUnitThatIsNotReleasing)
{
    SRM_OBJECT hSrm = hReadyUnit();
    // More acknowledgements than attaches: the unit must not take them for the end of a release.
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(SRM_bPostRelease(hSrm, SRM_RELEASE_ACK), TRUE);
    }
    ASSERT_EQ(SRM_bNotify(hSrm, 0), TRUE);
    EXPECT_FALSE(bWaitFor([&] { return SRM_eState(hSrm) != SRM_STATE_READY; }, 200));
    EXPECT_EQ(KRA_hFindSrm(DEVICE, UNIT), hSrm);
    EXPECT_EQ(m_oGlue.nCount("detach"), 0);
    ASSERT_TRUE(bReleaseAndWait(hSrm));
}

TEST_F(SrmTest, LibraryUninitialiseReleasesTheUnit)
{
    SRM_OBJECT hSrm = hReadyUnit();
    ASSERT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(KRAO_bValid(hSrm), FALSE);
    EXPECT_EQ(m_oGlue.nCount("detach"), 1);
}

// =============================================================================================
// Events
// =============================================================================================

TEST_F(SrmTest, ErrorEventStoresItsCodeAndNotifies)
{
    Notes oNotes;
    SRM_OBJECT hSrm = hReadyUnit(&oNotes);
    (void)SRM_tEventMask(hSrm);
    const SRM_VALUE_EVENT_STRUCT sError = {SRM_ERROR_MODULE_LIST, 0};
    ASSERT_EQ(SRM_bPostEvent(hSrm, KRAE_EVENT_TYPE_ERROR, &sError, sizeof(sError)), TRUE);
    EXPECT_TRUE(bWaitFor([&] { return SRM_eState(hSrm) == SRM_STATE_ERROR; }));
    EXPECT_EQ(SRM_eErrorCode(hSrm), SRM_ERROR_MODULE_LIST);
    EXPECT_EQ(SRM_tEventMask(hSrm), SRM_EVENT_STATE);
    EXPECT_EQ(SRM_tEventMask(hSrm), 0u); // taken once
    // A ready event does not leave the error state.
    ASSERT_EQ(SRM_bReady(hSrm, m_oGlue.hLinkFile()), TRUE);
    EXPECT_FALSE(bWaitFor([&] { return SRM_eState(hSrm) != SRM_STATE_ERROR; }, 100));
    ASSERT_TRUE(bReleaseAndWait(hSrm));
}

TEST_F(SrmTest, NotifyAndMaskChange)
{
    Notes oNotes;
    SRM_OBJECT hSrm = hReadyUnit(&oNotes);
    ASSERT_TRUE(bWaitFor([&] { return oNotes.tCount() >= 1; }));
    const size_t tBefore = oNotes.tCount();

    // Bits posted by notify reach the callback.
    ASSERT_EQ(SRM_bNotify(hSrm, 0x10), TRUE);
    EXPECT_TRUE(bWaitFor([&] { return (oNotes.un32All() & 0x10) != 0; }));
    EXPECT_EQ(oNotes.tCount(), tBefore + 1);

    // With the bit removed from the mask, it is no longer delivered.
    ASSERT_EQ(SRM_eModifyRegisteredEventMask(hSrm, 0x20, KRAU_MASK_REMOVE), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(SRM_bNotify(hSrm, 0x20), TRUE);
    ASSERT_EQ(SRM_bNotify(hSrm, 0x40), TRUE);
    EXPECT_TRUE(bWaitFor([&] { return (oNotes.un32All() & 0x40) != 0; }));
    EXPECT_EQ(oNotes.un32All() & 0x20, 0u);
    EXPECT_EQ(SRM_eModifyRegisteredEventMask(hSrm, 0, 3), KRA_RETURN_CODE_INVALID_INPUT);
    ASSERT_TRUE(bReleaseAndWait(hSrm));
}

TEST_F(SrmTest, UnknownEventChangesNothing)
{
    SRM_OBJECT hSrm = hReadyUnit();
    const size_t tCalls = m_oGlue.asSeen().size();
    const uint32_t un32Payload = 0xDEADBEEF;
    ASSERT_EQ(SRM_bPostEvent(hSrm, 99, &un32Payload, sizeof(un32Payload)), TRUE);
    ASSERT_EQ(SRM_bPostEvent(hSrm, KRAE_EVENT_TYPE_FIRMWARE_STEP, nullptr, 0), TRUE);
    // An event posted afterwards is served, so the two before it have been.
    ASSERT_EQ(SRM_bNotify(hSrm, 0), TRUE);
    EXPECT_FALSE(bWaitFor([&] { return SRM_eState(hSrm) != SRM_STATE_READY; }, 100));
    EXPECT_EQ(SRM_eErrorCode(hSrm), SRM_ERROR_NONE);
    EXPECT_EQ(m_oGlue.asSeen().size(), tCalls);
    // A payload larger than an event's is refused at the post.
    static uint8_t aun8Big[KRAE_EVENT_PAYLOAD_SIZE + 1];
    EXPECT_EQ(SRM_bPostEvent(hSrm, 99, aun8Big, sizeof(aun8Big)), FALSE);
    ASSERT_TRUE(bReleaseAndWait(hSrm));
}

// =============================================================================================
// Arguments and handles
// =============================================================================================

TEST_F(SrmTest, RefusedArgumentsAndInvalidHandles)
{
    EXPECT_EQ(SRM_hGet(nullptr, UNIT, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(SRM_hGet(DEVICE, nullptr, 0, nullptr, nullptr), nullptr);

    uint32_t un32Foreign = 0;
    for (SRM_OBJECT hBad : {static_cast<SRM_OBJECT>(nullptr), static_cast<SRM_OBJECT>(&un32Foreign)})
    {
        EXPECT_EQ(SRM_eState(hBad), SRM_STATE_INVALID);
        EXPECT_EQ(SRM_eErrorCode(hBad), SRM_ERROR_INVALID);
        EXPECT_EQ(SRM_tEventMask(hBad), 0u);
        EXPECT_EQ(SRM_eModifyRegisteredEventMask(hBad, 1, KRAU_MASK_SET), KRA_RETURN_CODE_ERROR);
        EXPECT_EQ(SRM_bNotify(hBad, 1), FALSE);
        EXPECT_EQ(SRM_bReady(hBad, nullptr), FALSE);
        EXPECT_EQ(SRM_hModuleFind(hBad, 0), nullptr);
        EXPECT_EQ(SRM_pacDeviceName(hBad), nullptr);
        EXPECT_EQ(SRM_hRadioContext(hBad), nullptr);
        SRM_vRelease(hBad);
    }
    EXPECT_EQ(un32Foreign, 0u);
}

TEST_F(SrmTest, NothingWithoutTheLibrary)
{
    ASSERT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(SRM_hGet(DEVICE, UNIT, 0, nullptr, nullptr), nullptr);
}

TEST_F(SrmTest, InterfaceTableInSlotOrder)
{
    EXPECT_EQ(SRM.hGet, &SRM_hGet);
    EXPECT_EQ(SRM.vRelease, &SRM_vRelease);
    EXPECT_EQ(SRM.eState, &SRM_eState);
    EXPECT_EQ(SRM.eErrorCode, &SRM_eErrorCode);
    EXPECT_EQ(SRM.tEventMask, &SRM_tEventMask);
    EXPECT_EQ(SRM.eModifyRegisteredEventMask, &SRM_eModifyRegisteredEventMask);
    EXPECT_EQ(SRM.bNotify, &SRM_bNotify);
}

} // namespace
