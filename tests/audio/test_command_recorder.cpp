// The command recorder over the module simulator: the MODULE's start-up commands are seen once
// each, in order, with the fields the simulator decoded, and only commands are listed.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/fakes/fake_commands.h"
#include "link/test_wiring_support.h"
#include "link/vqr_cmd.h"
#include "link/vqr_ind.h"

namespace
{

using audio_fakes::CommandRecorder;

class CommandRecorderTest : public wiring_test::SimFixture
{
};

TEST_F(CommandRecorderTest, StartUpCommandsAreRecordedOnceWithTheirFields)
{
    vModuleReady();
    const CommandRecorder oRecorder(m_hSim);
    ASSERT_TRUE(oRecorder.bWaitFor(VQR_CMD_MODULE_CONFIG, 1));

    const std::vector<CommandRecorder::Command> asConfig = oRecorder.asCommands(VQR_CMD_MODULE_CONFIG);
    ASSERT_EQ(asConfig.size(), 1u);
    EXPECT_EQ(asConfig[0].body, SIM_vModuleConfigBytes(m_hSim));

    // Every listed frame is a command from the host, each transaction id used once in a row.
    const std::vector<CommandRecorder::Command> asAll = oRecorder.asCommands();
    ASSERT_FALSE(asAll.empty());
    for (size_t i = 0; i < asAll.size(); ++i)
    {
        EXPECT_EQ(asAll[i].un16Code & 0xC000, 0) << i;
        if (i > 0)
        {
            EXPECT_FALSE(asAll[i].un16Code == asAll[i - 1].un16Code &&
                         asAll[i].un8TransactionId == asAll[i - 1].un8TransactionId)
                << "retransmission listed at " << i;
        }
    }
    EXPECT_TRUE(oRecorder.asCommands(VQR_IND_GLOBAL_METADATA | SIM_CONFIRMATION_BIT).empty());
}

} // namespace
