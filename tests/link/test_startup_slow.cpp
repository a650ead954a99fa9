// The link's start-up against a module that never answers: the rounds of power-up and link start
// and the give-up, in real time (about 40 s).
#include <algorithm>

#include "test_startup_fixture.h"

using namespace startup_test;

namespace
{
TEST_F(FsmTest, SilentModuleGivesUpAfterFourRoundsWithError14)
{
    // The algorithm re-powers while fewer than three tries were made and gives up at the next
    // expiry: the first power-up and three more, each round 10000 ms.
    SIM_CONFIG_STRUCT sConfig;
    SIM_FAULT_STRUCT sSilent;
    sSilent.eDirection = SIM_DIR_TO_HOST;
    sSilent.un32Index = 0;
    sSilent.eKind = SIM_FAULT_SILENCE;
    sConfig.faults.push_back(sSilent);
    vStart(sConfig);
    ASSERT_TRUE(bCreate());
    const auto tStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(bDispatchUntil([] { return !an32Errors().empty(); }, 60000));
    const auto tMs = kernel_test::n64MsSince(tStart);
    EXPECT_GE(tMs, 39000);
    EXPECT_LE(tMs, 50000);
    EXPECT_EQ(an32Errors(), (std::vector<int32_t>{14}));
    EXPECT_EQ(VQR_un8FsmState(ghFsm), VQR_FSM_STATE_ERROR);
    const std::vector<Hook> aeSeen = aeHooks();
    EXPECT_EQ(std::count(aeSeen.begin(), aeSeen.end(), HOOK_RESET_OFF), 4) << "four reset pulses";
    // Link starts go on back to back, each at 57600, seq 0.
    const auto asStarts = asHostFrames(m_hSim, VQR_OPCODE_LINK_START);
    EXPECT_GE(asStarts.size(), 20u);
    for (const SIM_LOG_ENTRY_STRUCT& rStart : asStarts)
    {
        EXPECT_EQ(rStart.un32LineSpeed, 57600u);
    }
    EXPECT_EQ(gsModule.iReady.load(), 0);
}

} // namespace
