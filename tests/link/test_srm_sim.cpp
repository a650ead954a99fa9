// The module unit and the MODULE with the library's own radio glue and start-up machine against
// the module simulator over a pseudo-terminal: the unit powers the module, the MODULE brings the
// link up at 57600 and then the board's rate and becomes ready with the module's ESN; a release
// powers the module down and takes both away; a MODULE released while its link is starting goes
// without harm to its unit; a firmware update runs to its end and the unit restarts the module,
// which becomes ready again.
#include <gtest/gtest.h>

#include "test_wiring_support.h"

namespace
{

using srm_test::bWaitFor;

// The library, the simulator and the board as the wiring tests set them up; each case gets its
// own unit and MODULE.
using SrmSimTest = wiring_test::SimFixture;

TEST_F(SrmSimTest, StartUpToReadyAndReleaseOverThePseudoTerminal)
{
    srm_test::Notes oNotes;
    SRM_OBJECT hSrm = SRM_hGet(startup_test::kacDevice, startup_test::kacUnit, 0xFFFFFFFF, nullptr, nullptr);
    ASSERT_NE(hSrm, nullptr);
    ASSERT_TRUE(bWaitFor([&] { return SRM_eState(hSrm) == SRM_STATE_READY; }));
    MODULE_OBJECT hModule = MODULE_hGet(hSrm, "Audio", 0xFFFFFFFF, srm_test::Notes::vCallback, &oNotes);
    ASSERT_NE(hModule, nullptr);
    ASSERT_TRUE(bWaitFor([&] { return MODULE_eState(hModule) == MODULE_STATE_READY; }, 20000))
        << "state " << MODULE_eState(hModule) << " error " << MODULE_eErrorCode(hModule);
    EXPECT_EQ(MODULE_eErrorCode(hModule), MODULE_ERROR_NONE);
    EXPECT_NE(MODULE_hESN(hModule), nullptr);
    EXPECT_NE(oNotes.un32All() & MODULE_EVENT_STATE, 0u);
    const std::vector<uint32_t> aSpeeds = SIM_vSpeedHistory(m_hSim);
    // The link starts at 57600 and then runs at the board's rate.
    ASSERT_GE(aSpeeds.size(), 2u);
    EXPECT_EQ(aSpeeds[aSpeeds.size() - 2], 57600u);
    EXPECT_EQ(aSpeeds.back(), 115200u);
    EXPECT_TRUE(SIM_vProblems(m_hSim).empty());

    SRM_vRelease(hSrm);
    EXPECT_TRUE(bWaitFor([&] { return KRAO_bValid(hModule) == FALSE && KRAO_bValid(hSrm) == FALSE; }, 20000));
    EXPECT_EQ(KRA_hFindSrm(startup_test::kacDevice, startup_test::kacUnit), nullptr);
}

TEST_F(SrmSimTest, ModuleReleasedWhileItsLinkStarts)
{
    SRM_OBJECT hSrm = SRM_hGet(startup_test::kacDevice, startup_test::kacUnit, 0, nullptr, nullptr);
    ASSERT_NE(hSrm, nullptr);
    ASSERT_TRUE(bWaitFor([&] { return SRM_eState(hSrm) == SRM_STATE_READY; }));
    MODULE_OBJECT hModule = MODULE_hGet(hSrm, "Audio", 0, nullptr, nullptr);
    ASSERT_NE(hModule, nullptr);
    MODULE_vRelease(hModule);
    EXPECT_TRUE(bWaitFor([&] { return KRAO_bValid(hModule) == FALSE; }, 20000));
    EXPECT_EQ(SRM_eState(hSrm), SRM_STATE_READY);
    // The unit can carry a MODULE again.
    MODULE_OBJECT hAgain = MODULE_hGet(hSrm, "Audio", 0, nullptr, nullptr);
    ASSERT_NE(hAgain, nullptr);
    EXPECT_TRUE(bWaitFor([&] { return MODULE_eState(hAgain) == MODULE_STATE_READY; }, 20000));
    SRM_vRelease(hSrm);
    EXPECT_TRUE(bWaitFor([&] { return KRAO_bValid(hAgain) == FALSE && KRAO_bValid(hSrm) == FALSE; }, 20000));
}

TEST_F(SrmSimTest, UpdateToTheEndAndTheRestartThroughTheUnit)
{
    // Two blocks whose header accepts exactly the simulator's module (type 0x010100, software
    // 0x090201 as both bounds; the file keeps each value little-endian).
    std::string sImage(512, '\0');
    for (size_t t = 0; t < sImage.size(); ++t)
    {
        sImage[t] = static_cast<char>(t * 7 + 3);
    }
    const uint8_t aun8Software[3] = {0x01, 0x02, 0x09};
    const uint8_t aun8Type[3] = {0x00, 0x01, 0x01};
    std::memcpy(&sImage[44], aun8Software, 3);
    std::memcpy(&sImage[48], aun8Software, 3);
    std::memcpy(&sImage[60], aun8Type, 3);
    const std::string sFile = m_oDir.sFile("image.bin");
    ASSERT_TRUE(cfg_test::bWriteFile(sFile, sImage));

    srm_test::Notes oNotes;
    SRM_OBJECT hSrm = SRM_hGet(startup_test::kacDevice, startup_test::kacUnit, 0, nullptr, nullptr);
    ASSERT_NE(hSrm, nullptr);
    ASSERT_TRUE(bWaitFor([&] { return SRM_eState(hSrm) == SRM_STATE_READY; }));
    MODULE_OBJECT hModule = MODULE_hGet(hSrm, "Audio", 0xFFFFFFFF, srm_test::Notes::vCallback, &oNotes);
    ASSERT_NE(hModule, nullptr);
    ASSERT_TRUE(bWaitFor([&] { return MODULE_eState(hModule) == MODULE_STATE_READY; }, 20000));

    ASSERT_EQ(MODULE_eFirmwareUpdate(hModule, sFile.c_str()), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(MODULE_eFirmwareUpdate(hModule, sFile.c_str()), KRA_RETURN_CODE_BUSY);
    // The end of the update restarts the module through its unit: the MODULE leaves state 1 and
    // comes back ready on a new link.
    ASSERT_TRUE(bWaitFor([&] { return MODULE_eState(hModule) != MODULE_STATE_UPDATING; }, 20000));
    ASSERT_TRUE(bWaitFor([&] { return MODULE_eState(hModule) == MODULE_STATE_READY; }, 30000))
        << "state " << MODULE_eState(hModule) << " error " << MODULE_eErrorCode(hModule);
    uint8_t un8Progress = 0;
    ASSERT_EQ(MODULE_eUpdateProgress(hModule, &un8Progress), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un8Progress, 100);
    EXPECT_NE(oNotes.un32All() & MODULE_EVENT_PROGRESS, 0u);
    const std::vector<uint8_t> aun8Received = SIM_vImage(m_hSim);
    EXPECT_EQ(std::string(aun8Received.begin(), aun8Received.end()), sImage);
    EXPECT_EQ(SRM_eState(hSrm), SRM_STATE_READY);

    // The acknowledgements still balance after the restart: the release takes both away.
    SRM_vRelease(hSrm);
    EXPECT_TRUE(bWaitFor([&] { return KRAO_bValid(hModule) == FALSE && KRAO_bValid(hSrm) == FALSE; }, 20000));
}

} // namespace
