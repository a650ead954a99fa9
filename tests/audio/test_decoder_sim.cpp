// The real decoder on the real MODULE, unit and radio glue, against the module simulator over a
// pseudo-terminal: the look-up by name, and two tasks asking for one name at once while the
// module and decoder tasks post to each other (ready, removal, stop) without either waiting.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/decoder.h"
#include "link/test_wiring_support.h"

namespace
{

using wiring_test::bWaitFor;

constexpr int kWatchdogMs = 20000; // no step of a live module takes this long

class DecoderSimTest : public wiring_test::SimFixture
{
};

TEST_F(DecoderSimTest, LookUpByNameOnAReadyModule)
{
    EXPECT_EQ(DECODER_hGet(nullptr, "Audio", DECODER_EVENT_ALL, nullptr, nullptr), nullptr);
    ASSERT_NO_FATAL_FAILURE(vModuleReady());
    EXPECT_EQ(DECODER_hGet(m_hSrm, nullptr, DECODER_EVENT_ALL, nullptr, nullptr), nullptr);
    EXPECT_EQ(DECODER_hGet(m_hSrm, "Video", DECODER_EVENT_ALL, nullptr, nullptr), nullptr)
        << "no module has it";

    DECODER_OBJECT hDecoder = DECODER_hGet(m_hSrm, "Audio", DECODER_EVENT_ALL, nullptr, nullptr);
    ASSERT_NE(hDecoder, nullptr);
    EXPECT_EQ(DECODER_hGet(m_hSrm, "Audio", DECODER_EVENT_ALL, nullptr, nullptr), nullptr) << "one per name";
    EXPECT_EQ(MODULE_hFindDecoder(m_hModule, "Audio"), hDecoder);
    // The ready module told the decoder at once; the glue of this build makes no decoder context,
    // so the decoder reports that its start failed.
    EXPECT_TRUE(bWaitFor([&] { return DECODER_eState(hDecoder) == DECODER_STATE_ERROR; }, kWatchdogMs));
    EXPECT_EQ(DECODER_eErrorCode(hDecoder), 6u);

    DECODER_vRelease(hDecoder);
    EXPECT_TRUE(bWaitFor([&] { return KRAO_bValid(hDecoder) == FALSE; }, kWatchdogMs));
    EXPECT_EQ(MODULE_un32DecoderCount(m_hModule), 0u);
    EXPECT_EQ(MODULE_eState(m_hModule), MODULE_STATE_READY);
}

TEST_F(DecoderSimTest, TwoTasksAskingForOneNameGetOneDecoder)
{
    ASSERT_NO_FATAL_FAILURE(vModuleReady());
    for (int iRound = 0; iRound < 5; ++iRound)
    {
        std::atomic<int> iWaiting{2};
        DECODER_OBJECT ahGot[2] = {nullptr, nullptr};
        auto tnAsk = [&](int i)
        {
            --iWaiting;
            while (iWaiting.load() > 0)
            {
                std::this_thread::yield();
            }
            ahGot[i] = DECODER_hGet(m_hSrm, "Audio", DECODER_EVENT_ALL, nullptr, nullptr);
        };
        std::thread oFirst(tnAsk, 0);
        std::thread oSecond(tnAsk, 1);
        oFirst.join();
        oSecond.join();
        ASSERT_NE(ahGot[0] == nullptr, ahGot[1] == nullptr) << "round " << iRound;
        DECODER_OBJECT hDecoder = ahGot[0] != nullptr ? ahGot[0] : ahGot[1];
        EXPECT_EQ(MODULE_un32DecoderCount(m_hModule), 1u);
        DECODER_vRelease(hDecoder);
        ASSERT_TRUE(bWaitFor([&] { return KRAO_bValid(hDecoder) == FALSE; }, kWatchdogMs));
        ASSERT_TRUE(bWaitFor([&] { return MODULE_un32DecoderCount(m_hModule) == 0; }, kWatchdogMs));
    }
}

} // namespace
