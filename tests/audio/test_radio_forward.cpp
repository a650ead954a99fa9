// The MODULE hands every decoder-level indication to its decoders: over the module simulator, a
// real decoder on the real MODULE gets bursts of records larger than its own event queue, and
// every one comes back to the control connection's record store, which holds far fewer than are
// sent in all.
#include <gtest/gtest.h>

#include <cstdint>

#include "audio/decoder.h"
#include "link/test_wiring_support.h"
#include "link/vqr_ind.h"

namespace
{

using wiring_test::bWaitFor;

constexpr int kWatchdogMs = 20000; // no step of a live module takes this long
constexpr uint32_t kBurst = 48;    // more than the decoder's queue, less than the MODULE's
constexpr uint32_t kBursts = 5;    // together well beyond the 64 records of the store
constexpr uint8_t kSignalGood = 5; // a reception state every decoder acts on

constexpr uint32_t kResendMs = 200; // an indication the host could not take yet comes again

class RadioForwardTest : public wiring_test::SimFixture
{
  protected:
    RadioForwardTest() { m_un32IndicationResendMs = kResendMs; }
};

TEST_F(RadioForwardTest, BurstsBeyondTheDecodersQueueAreAllHandedOnAndReleased)
{
    ASSERT_NO_FATAL_FAILURE(vModuleReady());
    DECODER_OBJECT hDecoder = DECODER_hGet(m_hSrm, "Audio", DECODER_EVENT_ALL, nullptr, nullptr);
    ASSERT_NE(hDecoder, nullptr);
    // The decoder started on its radio context, so every record is handled by the glue.
    ASSERT_TRUE(bWaitFor([&] { return DECODER_hRadioData(hDecoder) != nullptr; }, kWatchdogMs));
    ASSERT_EQ(MODULE_hFindDecoder(m_hModule, "Audio"), hDecoder);

    const uint16_t un16Confirmation = static_cast<uint16_t>(SIM_CONFIRMATION_BIT | VQR_IND_00C0);
    SIM_INDICATION_STRUCT sIndication;
    sIndication.un16Code = VQR_IND_00C0;
    sIndication.un8Status = kSignalGood;
    sIndication.body = {0};
    for (uint32_t un32Burst = 1; un32Burst <= kBursts; ++un32Burst)
    {
        for (uint32_t i = 0; i < kBurst; ++i)
        {
            ASSERT_TRUE(SIM_bSendIndication(m_hSim, sIndication));
        }
        // A record is confirmed only once the MODULE has it and the store had one free; what the
        // host could not take while the decoder's queue was full comes again.
        ASSERT_TRUE(
            SIM_bWaitForFrames(m_hSim, SIM_DIR_FROM_HOST, un16Confirmation, un32Burst * kBurst, kWatchdogMs))
            << "burst " << un32Burst << ": " << SIM_sCounters(m_hSim).un32Confirmed << " confirmed";
    }

    DECODER_vRelease(hDecoder);
    EXPECT_TRUE(bWaitFor([&] { return KRAO_bValid(hDecoder) == FALSE; }, kWatchdogMs));
}

} // namespace
