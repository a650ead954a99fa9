// The seek services on the real decoder over the MODULE and radio doubles: the decoder's three
// seek slots, the alert bit the start adds to the decoder's registered mask, and the decoder's
// teardown destroying the services it still holds through the audio seams.
#include <gtest/gtest.h>

#include "audio/audio_seams.h"
#include "audio/seek/seek.h"
#include "support/real_decoder_fixture.h"

namespace
{

class SeekDecoderTest : public real_decoder_test::RealDecoderTest
{
  protected:
    void SetUp() override
    {
        RealDecoderTest::SetUp();
        SEEK_vFillAudioSeams(&m_sSeams);
        AUDIO_vSeamsSet(&m_sSeams);
        vGiveModuleATag();
    }
    void TearDown() override
    {
        RealDecoderTest::TearDown();
        AUDIO_vSeamsSet(nullptr);
    }
    uint32_t un32RegisteredMask(DECODER_OBJECT hDecoder)
    {
        DECODER_Lock oLock(hDecoder);
        return oLock.held() ? oLock.ps()->un32RegisteredMask : 0;
    }

    AUDIO_SEAMS_STRUCT m_sSeams = {};
};

TEST_F(SeekDecoderTest, TheDecoderHoldsItsServicesAndTearsThemDown)
{
    DECODER_OBJECT hDecoder = hStarted("Audio", DECODER_EVENT_STATE | real_decoder_test::kBarrierBit);
    ASSERT_NE(hDecoder, nullptr);
    KRA_OBJECT hSeek = nullptr;
    EXPECT_EQ(DECODER_eSeekService(hDecoder, SEEK_SERVICE_SPORTS, &hSeek), KRA_RETURN_CODE_NOT_FOUND);
    EXPECT_EQ(DECODER_eSeekService(hDecoder, SEEK_SERVICES, &hSeek), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(DECODER_eSeekService(hDecoder, 0, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(DECODER_eSeekService(m_oModule.h(), 0, &hSeek), KRA_RETURN_CODE_ERROR);
    EXPECT_EQ(DECODER_bSetSeekService(hDecoder, SEEK_SERVICES, m_oModule.h()), FALSE);
    EXPECT_EQ(un32RegisteredMask(hDecoder) & SEEK_NOTIFY_BIT, 0u);

    ASSERT_EQ(SEEK_eStart(hDecoder, SEEK_SERVICE_TRAFFIC_WEATHER), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(SEEK_eStart(hDecoder, SEEK_SERVICE_ARTIST_TITLE), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(SEEK_eStart(hDecoder, SEEK_SERVICE_ARTIST_TITLE), KRA_RETURN_CODE_ALREADY_EXISTS);
    ASSERT_TRUE(bSync(hDecoder));
    EXPECT_NE(un32RegisteredMask(hDecoder) & SEEK_NOTIFY_BIT, 0u) << "the start's mask change was applied";
    ASSERT_EQ(DECODER_eSeekService(hDecoder, SEEK_SERVICE_ARTIST_TITLE, &hSeek), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(DECODER_bSetSeekService(hDecoder, SEEK_SERVICE_ARTIST_TITLE, m_oModule.h()), FALSE)
        << "a set slot is not overwritten";
    // The service stores itself under the decoder's tag.
    TAG_OBJECT hService = nullptr;
    EXPECT_EQ(TAG_eGet(SEEK_TAG_SERVICE, DECODER_hConfigTag(hDecoder), &hService,
                       "SEEK_SERVICE_TRAFFIC_WEATHER", FALSE),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_NE(hService, nullptr);

    // The decoder goes with two services still running: its teardown destroys them.
    vReleaseAndWait(hDecoder);
    EXPECT_TRUE(bGone(hSeek));
}

} // namespace
