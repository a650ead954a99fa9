// Global metadata over the module simulator: with the MODULE's control connection carrying its
// global-metadata object, the MODULE still becomes ready, a well-formed 0x0302 piece is decoded
// and so confirmed to the module, and a malformed one is not confirmed.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "link/test_wiring_support.h"
#include "link/vqr_ind.h"

namespace
{

using wiring_test::aFromHost;

constexpr uint16_t kIndication = SIM_INDICATION_BIT | VQR_IND_GLOBAL_METADATA;     // 0x8302
constexpr uint16_t kConfirmation = SIM_CONFIRMATION_BIT | VQR_IND_GLOBAL_METADATA; // 0x4302
constexpr size_t kTidOffset = 2; // behind the opcode, in both directions

class GmdWiringTest : public wiring_test::SimFixture
{
};

TEST_F(GmdWiringTest, WellFormedPieceDecodedAndConfirmedMalformedOneNot)
{
    vModuleReady();
    EXPECT_EQ(MODULE_eErrorCode(m_hModule), MODULE_ERROR_NONE);

    struct Case
    {
        const char* name;
        std::vector<uint8_t> body; // piece count, then tag / value pairs
        bool bConfirmed;
    };
    const Case asCases[] = {
        {"half a tag", {1, 0x01}, false},
        {"market version 5", {1, 0x01, 0x04, 0x00, 0x05}, true},
        {"unknown tag", {1, 0x01, 0x00, 0, 0}, false},
        {"league count 3", {1, 0x02, 0x06, 0x00, 0x03}, true},
    };
    size_t tConfirmed = 0;
    for (const Case& c : asCases)
    {
        SIM_INDICATION_STRUCT sIndication;
        sIndication.un16Code = VQR_IND_GLOBAL_METADATA;
        sIndication.body = c.body;
        ASSERT_TRUE(SIM_bSendIndication(m_hSim, sIndication)) << c.name;
        tConfirmed += c.bConfirmed ? 1 : 0;
        if (c.bConfirmed)
        {
            EXPECT_TRUE(SIM_bWaitForFrames(m_hSim, SIM_DIR_FROM_HOST, kConfirmation,
                                           static_cast<uint32_t>(tConfirmed), 10000))
                << c.name;
        }
    }
    // Only the well-formed pieces were confirmed, each with its own transaction id.
    std::vector<uint8_t> aun8SentTids;
    for (const SIM_LOG_ENTRY_STRUCT& rEntry : SIM_vLog(m_hSim))
    {
        if (rEntry.eDirection == SIM_DIR_TO_HOST && rEntry.un16Opcode == kIndication &&
            rEntry.payload.size() > kTidOffset)
        {
            aun8SentTids.push_back(rEntry.payload[kTidOffset]);
        }
    }
    ASSERT_EQ(aun8SentTids.size(), std::size(asCases));
    std::vector<uint8_t> aun8Expected;
    for (size_t i = 0; i < std::size(asCases); ++i)
    {
        if (asCases[i].bConfirmed)
        {
            aun8Expected.push_back(aun8SentTids[i]);
        }
    }
    std::vector<uint8_t> aun8ConfirmedTids;
    for (const std::vector<uint8_t>& rPayload : aFromHost(m_hSim, kConfirmation))
    {
        ASSERT_GT(rPayload.size(), kTidOffset);
        aun8ConfirmedTids.push_back(rPayload[kTidOffset]);
    }
    EXPECT_EQ(aun8ConfirmedTids, aun8Expected);
    EXPECT_EQ(MODULE_eState(m_hModule), MODULE_STATE_READY);
}

} // namespace
