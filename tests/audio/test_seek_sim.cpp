// The artist seek end to end: the real decoder on the real MODULE and radio glue against the module
// simulator over a pseudo-terminal. Channel records sent as the module sends them fill the
// channels' content; the listener registers the artist one channel plays, another channel starts
// playing it, and the decoder's callback gets the seek bit with the alert waiting; after the
// library and the module start again the registration is back from "kra.cfg".
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/channel.h"
#include "audio/decoder.h"
#include "audio/monitor/cal.h"
#include "audio/seek/seek.h"
#include "core/kra_cid.h"
#include "link/test_wiring_support.h"
#include "link/vqr_ind.h"

namespace
{

using wiring_test::bWaitFor;

constexpr int kWatchdogMs = 20000; // no step of a live module takes this long
constexpr uint32_t kArtist = 4711; // the module's artist id the listener seeks
constexpr int16_t kFirst = 10;     // service ids; channel ids are 90 above
constexpr int16_t kSecond = 11;
constexpr int16_t kChannelOffset = 90;
constexpr uint16_t kChannelConfirmation = SIM_CONFIRMATION_BIT | VQR_IND_CHANNEL;

// A 0x0200 body as the module sends it: a subscribed channel without category playing music with
// the artist and song ids and texts.
std::vector<uint8_t> aChannelBody(uint16_t un16Service, uint32_t un32Artist, uint32_t un32Song,
                                  const char* pacArtist, const char* pacTitle)
{
    std::vector<uint8_t> a;
    const auto vU8 = [&](uint32_t un32) { a.push_back(static_cast<uint8_t>(un32)); };
    const auto vU16 = [&](uint32_t un32)
    {
        vU8(un32 >> 8);
        vU8(un32);
    };
    const auto vU32 = [&](uint32_t un32)
    {
        vU16(un32 >> 16);
        vU16(un32);
    };
    const auto vText = [&](const char* pac) { a.insert(a.end(), pac, pac + std::strlen(pac) + 1); };
    vU16(un16Service);                                         // C1
    vU16(static_cast<uint16_t>(un16Service + kChannelOffset)); // C2
    vU8(0);                                                    // C3
    vU8(0);                                                    // C4
    vU32(un32Song);                                            // track id (art id)
    vU8(0);                                                    // C5: subscribed, no restriction
    vU8(0);                                                    // C6: no category
    for (const char* pac : {"Ch", "Channel", "Channel"})       // N1
    {
        vText(pac);
    }
    for (int i = 0; i < 3; ++i) // N2
    {
        vText("");
    }
    for (const char* pac : {pacArtist, "", pacTitle, "", ""}) // T1, T3, T2, T4, T5 as the wire has them
    {
        vText(pac);
    }
    vU8(0); // channel block: no entries
    vU8(2); // track block: the artist and the song
    vU16(VQR_TRACK_TAG_A);
    vU32(un32Artist);
    vU16(VQR_TRACK_TAG_B);
    vU32(un32Song);
    vU16(VQR_C7_NONE);
    return a;
}

std::atomic<uint32_t> gun32Bits{0}; // bits the decoder's callback delivered

void vCallback(DECODER_OBJECT, uint32_t un32Events, KRA_OBJECT, void*)
{
    gun32Bits.fetch_or(un32Events);
}

class SeekSimTest : public wiring_test::SimFixture
{
  protected:
    void TearDown() override
    {
        vReleaseDecoder();
        SimFixture::TearDown();
    }

    // The module ready, the decoder on its radio context and the artist seek started.
    void vDecoderUp()
    {
        ASSERT_NO_FATAL_FAILURE(vModuleReady());
        gun32Bits = 0;
        m_hDecoder = DECODER_hGet(m_hSrm, "Audio", DECODER_EVENT_ALL, vCallback, nullptr);
        ASSERT_NE(m_hDecoder, nullptr);
        ASSERT_TRUE(bWaitFor([&] { return DECODER_hRadioData(m_hDecoder) != nullptr; }, kWatchdogMs));
        ASSERT_TRUE(bWaitFor(
            [&] { return SEEK_eStart(m_hDecoder, SEEK_SERVICE_ARTIST_TITLE) == KRA_RETURN_CODE_SUCCESS; },
            kWatchdogMs));
    }
    void vReleaseDecoder()
    {
        if (m_hDecoder != nullptr)
        {
            DECODER_vRelease(m_hDecoder);
            EXPECT_TRUE(bWaitFor([&] { return KRAO_bValid(m_hDecoder) == FALSE; }, kWatchdogMs));
            m_hDecoder = nullptr;
        }
    }
    // Sends a channel record and waits for the host's confirmation of it.
    void vSendChannel(uint16_t un16Service, uint32_t un32Artist, uint32_t un32Song, const char* pacArtist,
                      const char* pacTitle)
    {
        SIM_INDICATION_STRUCT sIndication;
        sIndication.un16Code = VQR_IND_CHANNEL;
        sIndication.body = aChannelBody(un16Service, un32Artist, un32Song, pacArtist, pacTitle);
        ++m_un32Sent;
        ASSERT_TRUE(SIM_bSendIndication(m_hSim, sIndication));
        ASSERT_TRUE(
            SIM_bWaitForFrames(m_hSim, SIM_DIR_FROM_HOST, kChannelConfirmation, m_un32Sent, kWatchdogMs));
    }
    // The registered artist ids of the service's items.
    std::vector<uint32_t> aun32Items()
    {
        std::vector<uint32_t> aun32;
        (void)SEEK_eIterateItems(
            m_hDecoder, SEEK_SERVICE_ARTIST_TITLE,
            [](DECODER_OBJECT, uint32_t, SEEK_REG_ITEM_OBJECT hItem, void* pv) -> BOOLEAN
            {
                uint32_t un32 = 0;
                (void)CID_n32GetValue(CAL_CONTENT_hCID(hItem), &un32);
                static_cast<std::vector<uint32_t>*>(pv)->push_back(un32);
                return TRUE;
            },
            &aun32);
        return aun32;
    }

    // The service ids of the waiting alerts, which are taken.
    std::vector<int16_t> an16Alerts()
    {
        std::vector<int16_t> an16;
        for (CAL_ALERT_OBJECT h = SEEK_hNextAlert(m_hDecoder); h != nullptr; h = SEEK_hNextAlert(m_hDecoder))
        {
            an16.push_back(CHANNEL_n16ServiceId(CAL_ALERT_hChannel(h)));
        }
        return an16;
    }

    DECODER_OBJECT m_hDecoder = nullptr;
    uint32_t m_un32Sent = 0; // channel records sent since the simulator started
};

TEST_F(SeekSimTest, ARegisteredArtistOnAnotherChannelAlertsAndStaysRegistered)
{
    ASSERT_NO_FATAL_FAILURE(vDecoderUp());
    ASSERT_NO_FATAL_FAILURE(vSendChannel(kFirst, kArtist, 1, "The Band", "First song"));
    ASSERT_NO_FATAL_FAILURE(vSendChannel(kSecond, 99, 2, "Someone else", "Other song"));
    // The artist of the first channel, once its record has reached the channel's content.
    SEEK_REG_ITEM_OBJECT hItem = nullptr;
    ASSERT_TRUE(bWaitFor(
        [&]
        {
            return AT_SEEK_eRegisterChannelContent(m_hDecoder, AT_SEEK_ARTIST, kFirst + kChannelOffset,
                                                   &hItem) == KRA_RETURN_CODE_SUCCESS;
        },
        kWatchdogMs));
    ASSERT_EQ(aun32Items(), std::vector<uint32_t>{kArtist});
    EXPECT_EQ(std::string(STRING_pacCStr(AT_SEEK_hArtistText(hItem))), "The Band");
    // The artist is on air where it was registered: that alert comes first.
    ASSERT_TRUE(bWaitFor([] { return (gun32Bits.load() & SEEK_NOTIFY_BIT) != 0; }, kWatchdogMs))
        << "bits " << gun32Bits.load();
    gun32Bits = 0;
    EXPECT_EQ(an16Alerts(), std::vector<int16_t>{kFirst});

    // The second channel starts playing that artist: the decoder's seek bit, then its alert.
    ASSERT_NO_FATAL_FAILURE(vSendChannel(kSecond, kArtist, 3, "The Band", "Second song"));
    ASSERT_TRUE(bWaitFor([] { return (gun32Bits.load() & SEEK_NOTIFY_BIT) != 0; }, kWatchdogMs))
        << "bits " << gun32Bits.load();
    EXPECT_EQ(an16Alerts(), std::vector<int16_t>{kSecond});

    // The decoder, the MODULE and the library go; after a new start the item is back.
    vReleaseDecoder();
    SRM_vRelease(m_hSrm);
    ASSERT_TRUE(bWaitFor([&] { return KRAO_bValid(m_hSrm) == FALSE; }, kWatchdogMs));
    m_hSrm = nullptr;
    ASSERT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(KRA_eInitialize(m_oDir.sFile("data").c_str(), nullptr, nullptr, nullptr),
              KRA_RETURN_CODE_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(vDecoderUp());
    EXPECT_EQ(aun32Items(), std::vector<uint32_t>{kArtist});
}

} // namespace
