// The firmware update's erase time-out in real time: a module that never confirms the erase.
#include "test_firmware_support.h"

using namespace firmware_test;

namespace
{

class FirmwareSlowTest : public GlueTest
{
};

TEST_F(FirmwareSlowTest, EraseNeverConfirmedIsError20After15Seconds)
{
    SIM_CONFIG_STRUCT sConfig;
    sConfig.bSendEraseIndication = false;
    vStartGlue(sConfig);
    ASSERT_TRUE(bReady());
    Image sImage;
    ASSERT_EQ(eUpdate(sImage), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(
        bDispatchUntil([] { return RADIO_un8UpdateState(gsModule.hObject) == RADIO_FWU_ERASING; }, 3000));
    const auto tStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(bUpdateEnded(25000));
    const auto tMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tStart)
            .count();
    EXPECT_GE(tMs, 14000);
    EXPECT_LE(tMs, 17000);
    EXPECT_EQ(an32Errors(), (std::vector<int32_t>{20}));
    EXPECT_EQ(RADIO_un8UpdateState(gsModule.hObject), RADIO_FWU_IDLE);
    EXPECT_TRUE(asHostFrames(m_hSim, VQR_CMD_FIRMWARE_BLOCK).empty());
    // A new update may be asked for afterwards; the file of the failed one was closed.
    ASSERT_EQ(eUpdate(sImage, "big.bin"), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(
        bDispatchUntil([] { return RADIO_un8UpdateState(gsModule.hObject) == RADIO_FWU_ERASING; }, 3000));
    EXPECT_EQ(asHostFrames(m_hSim, VQR_CMD_FIRMWARE_ERASE).size(), 2u);
}

} // namespace
