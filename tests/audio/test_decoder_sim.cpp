// The real decoder on the real MODULE, unit and radio glue, against the module simulator over a
// pseudo-terminal: the look-up by name, and two tasks asking for one name at once while the
// module and decoder tasks post to each other (ready, removal, stop) without either waiting.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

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

namespace
{

// A unit with two modules of three decoders each; only the first module's MODULE is made.
class DecoderEnumTest : public wiring_test::SimFixture
{
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SimFixture::SetUp());
        ASSERT_TRUE(OSAL_bDeviceUnregister(startup_test::kacDevice));
        m_asModules[0] = m_sModule;
        m_asModules[0].un32DecoderCount = 3;
        m_asModules[0].pasDecoders = kasFirst;
        m_asModules[1] = m_sModule;
        m_asModules[1].un16Index = 1;
        m_asModules[1].un32DecoderCount = 3;
        m_asModules[1].pasDecoders = kasSecond;
        m_sUnit.un8ModuleCount = 2;
        m_sUnit.pasModules = m_asModules;
        ASSERT_EQ(
            OSAL_n32DeviceRegister(startup_test::kacDevice, &SRH_DEVICE_DRIVER, &m_sInit, sizeof(m_sInit)),
            0);
    }
    // The walk from the start with a capability set: each step's name and whether its objects exist.
    std::vector<std::string> asWalk(uint32_t un32Set, std::vector<bool>* pabDecoders = nullptr)
    {
        std::vector<std::string> asNames;
        KRA_OBJECT hModule = nullptr;
        KRA_OBJECT hDecoder = nullptr;
        const char* pacName = nullptr;
        while (asNames.size() < 10 &&
               SRM_bGetNextDecoder(m_hSrm, &hModule, &hDecoder, &pacName, un32Set) == TRUE)
        {
            asNames.emplace_back(pacName);
            if (pabDecoders != nullptr)
            {
                pabDecoders->push_back(hDecoder != nullptr);
            }
            EXPECT_EQ(hModule, asNames.back().rfind("B", 0) == 0 ? nullptr : m_hModule) << asNames.back();
        }
        EXPECT_EQ(hModule, nullptr) << "the end clears the positions";
        EXPECT_EQ(hDecoder, nullptr);
        return asNames;
    }

    static constexpr SRH_DECODER_DESC_STRUCT kasFirst[] = {
        {"Audio", 0, 0x1, nullptr}, {"Data", 1, 0x3, nullptr}, {"Aux", 2, 0x5, nullptr}};
    static constexpr SRH_DECODER_DESC_STRUCT kasSecond[] = {
        {"Bravo", 0, 0x2, nullptr}, {"Beta", 1, 0x3, nullptr}, {"Bingo", 2, 0x10, nullptr}};
    SRH_MODULE_DESC_STRUCT m_asModules[2] = {};
};

TEST_F(DecoderEnumTest, WalksTheBoardsDecodersInOrderAndCoversTheCapabilitySet)
{
    KRA_OBJECT hModule = nullptr;
    EXPECT_EQ(SRM_bGetNextDecoder(nullptr, &hModule, nullptr, nullptr, 0), FALSE) << "no unit";
    ASSERT_NO_FATAL_FAILURE(vModuleReady());
    DECODER_OBJECT hAudio = DECODER_hGet(m_hSrm, "Audio", DECODER_EVENT_ALL, nullptr, nullptr);
    ASSERT_NE(hAudio, nullptr);

    struct Case
    {
        uint32_t un32Set;                 // the capability set
        std::vector<std::string> asNames; // the decoders, in order
    };
    const Case asCases[] = {
        {0, {"Audio", "Data", "Aux", "Bravo", "Beta", "Bingo"}},
        {0x1, {"Audio", "Data", "Aux", "Beta"}},
        {0x3, {"Data", "Beta"}},
        {0x10, {"Bingo"}},
        {0x40, {}},
    };
    for (const Case& rCase : asCases)
    {
        EXPECT_EQ(asWalk(rCase.un32Set), rCase.asNames) << std::hex << rCase.un32Set;
    }
    std::vector<bool> abDecoders;
    (void)asWalk(0, &abDecoders);
    EXPECT_EQ(abDecoders, (std::vector<bool>{true, false, false, false, false, false}))
        << "only the decoder made has an object";

    // Handing back a decoder object goes on behind it, and behind a decoder not made yet too,
    // into the module that has no object.
    KRA_OBJECT hDecoder = hAudio;
    hModule = m_hModule;
    const char* pacName = nullptr;
    for (const char* pacNext : {"Data", "Aux", "Bravo", "Beta"})
    {
        ASSERT_EQ(SRM_bGetNextDecoder(m_hSrm, &hModule, &hDecoder, &pacName, 0), TRUE) << pacNext;
        EXPECT_STREQ(pacName, pacNext);
        EXPECT_EQ(hDecoder, nullptr);
    }
    EXPECT_EQ(hModule, nullptr);

    DECODER_vRelease(hAudio);
    EXPECT_TRUE(bWaitFor([&] { return KRAO_bValid(hAudio) == FALSE; }, kWatchdogMs));
}

} // namespace

namespace
{

// The module restarts under a live decoder: the host's link loses it, the MODULE fails and the
// decoder stores the module's failure; it is then released, and the unit's teardown ends.
TEST_F(DecoderSimTest, AModuleThatRestartsUnderADecoderFailsItAndTheDecoderStillGoes)
{
    ASSERT_NO_FATAL_FAILURE(vModuleReady());
    DECODER_OBJECT hDecoder = DECODER_hGet(m_hSrm, "Audio", DECODER_EVENT_ALL, nullptr, nullptr);
    ASSERT_NE(hDecoder, nullptr);
    ASSERT_TRUE(bWaitFor([&] { return DECODER_eState(hDecoder) == DECODER_STATE_ERROR; }, kWatchdogMs));
    SIM_vRestart(m_hSim, 0);
    EXPECT_TRUE(bWaitFor([&] { return MODULE_eState(m_hModule) == MODULE_STATE_ERROR; }, kWatchdogMs));
    EXPECT_TRUE(bWaitFor([&] { return DECODER_eErrorCode(hDecoder) == 9u; }, kWatchdogMs))
        << "the module's failure";
    EXPECT_EQ(DECODER_eState(hDecoder), DECODER_STATE_ERROR);
    DECODER_vRelease(hDecoder);
    EXPECT_TRUE(bWaitFor([&] { return KRAO_bValid(hDecoder) == FALSE; }, kWatchdogMs));
    EXPECT_TRUE(bWaitFor([&] { return MODULE_un32DecoderCount(m_hModule) == 0; }, kWatchdogMs));
}

} // namespace
