// The song-tag address the module broadcasts in its global metadata reaches the song-tag service
// through the records library start installs: sent by the simulated module, it becomes the
// service's address, is saved in the configuration and is replaced by a later one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/songtag.h"
#include "core/kra_string.h"
#include "link/test_wiring_support.h"
#include "link/vqr_ind.h"

namespace
{

using kernel_test::bWaitFor;

constexpr uint16_t kTagSongTagUrl = 130; // the address tag of a metadata piece
constexpr uint16_t kConfirmation = SIM_CONFIRMATION_BIT | VQR_IND_GLOBAL_METADATA;

// One metadata piece: the piece count, the tag and the NUL-terminated text.
std::vector<uint8_t> aPiece(const std::string& sUrl)
{
    std::vector<uint8_t> a{1, static_cast<uint8_t>(kTagSongTagUrl >> 8),
                           static_cast<uint8_t>(kTagSongTagUrl & 0xFF)};
    a.insert(a.end(), sUrl.begin(), sUrl.end());
    a.push_back(0);
    return a;
}

std::string sUrl()
{
    STRING_OBJECT hUrl = SONG_TAG_hUrl(SONG_TAG_STORE_MUSIC);
    return hUrl == STRING_INVALID_OBJECT ? std::string("<none>")
                                         : std::string(STRING_pacCStr(hUrl), STRING_tSize(hUrl));
}

class SongTagWiringTest : public wiring_test::SimFixture
{
  protected:
    // Sends the piece and waits until the module has its confirmation (the n-th one).
    void vSend(const std::string& sText, uint32_t un32Confirmations)
    {
        SIM_INDICATION_STRUCT sIndication;
        sIndication.un16Code = VQR_IND_GLOBAL_METADATA;
        sIndication.body = aPiece(sText);
        ASSERT_TRUE(SIM_bSendIndication(m_hSim, sIndication)) << sText;
        ASSERT_TRUE(SIM_bWaitForFrames(m_hSim, SIM_DIR_FROM_HOST, kConfirmation, un32Confirmations, 10000))
            << sText;
    }
};

TEST_F(SongTagWiringTest, BroadcastAddressBecomesTheServiceAddress)
{
    vModuleReady();
    ASSERT_EQ(sUrl(), "<none>");

    vSend("http://tags.example/store", 1);
    EXPECT_TRUE(bWaitFor([] { return sUrl() == "http://tags.example/store"; }, 10000)) << sUrl();
    // The configuration is saved on its own schedule; wait for the address to reach the file.
    const std::string sPath = m_oDir.sFile("data") + "/kra.cfg";
    EXPECT_TRUE(bWaitFor(
        [&] { return cfg_test::sReadFile(sPath).find("http://tags.example/store") != std::string::npos; },
        20000))
        << cfg_test::sReadFile(sPath);

    // A later address replaces it.
    vSend("http://tags.example/other", 2);
    EXPECT_TRUE(bWaitFor([] { return sUrl() == "http://tags.example/other"; }, 10000)) << sUrl();
}

} // namespace
