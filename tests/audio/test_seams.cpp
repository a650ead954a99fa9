// The record of the services above the audio line-up: empty until registered, cleared again, and
// the test doubles the audio tests build on (the recording seams, records with their count).
#include <gtest/gtest.h>

#include "../osal/test_task_support.h"
#include "audio/audio_seams.h"
#include "fakes/fake_records.h"
#include "fakes/fake_seams.h"

namespace
{

// The two tests check shared state before, during and after its use. AUDIO_sSeams hands out a
// record of function pointers that are null until a SeamRecorder is constructed and null again
// once it leaves its scope. While it lives, calls through the pointers are logged with their
// arguments, and asTakeCalls returns the log and empties it. The second test follows a record's
// reference count through retain and release.
TEST(AudioSeams, EmptyUntilRegisteredAndAfterClearing)
{
    EXPECT_EQ(AUDIO_sSeams().bLeagueSetDecoder, nullptr);
    EXPECT_EQ(AUDIO_sSeams().vArtDecoderEvent, nullptr);
    {
        audio_fakes::SeamRecorder sRecorder;
        ASSERT_NE(AUDIO_sSeams().bLeagueSetDecoder, nullptr);
        int iDecoder = 0;
        KRA_OBJECT hDecoder = &iDecoder;
        EXPECT_EQ(AUDIO_sSeams().bLeagueSetDecoder(hDecoder), TRUE);
        AUDIO_sSeams().vGameAlertSetCurrentEvent(hDecoder, -1);
        AUDIO_sSeams().vMarketListReset();
        sRecorder.m_bLeagueResult = FALSE;
        EXPECT_EQ(AUDIO_sSeams().bLeagueSetDecoder(nullptr), FALSE);
        const std::vector<audio_fakes::SEAM_CALL> asExpected = {
            {"bLeagueSetDecoder", {reinterpret_cast<intptr_t>(hDecoder)}},
            {"vGameAlertSetCurrentEvent", {reinterpret_cast<intptr_t>(hDecoder), -1}},
            {"vMarketListReset", {}},
            {"bLeagueSetDecoder", {0}},
        };
        EXPECT_EQ(sRecorder.asTakeCalls(), asExpected);
        EXPECT_TRUE(sRecorder.asTakeCalls().empty());
    }
    EXPECT_EQ(AUDIO_sSeams().bLeagueSetDecoder, nullptr) << "the recorder's registration went with it";
}

// psTake hands out a record with one reference. Retain makes two, the first release leaves one, so
// the record still counts as held; the second release returns it to the builder.
TEST(AudioFakes, RecordsComeBackOnlyWithTheirLastRelease)
{
    ASSERT_TRUE(kernel_test::bOsalStart());
    audio_fakes::RecordBuilder sRecords(2);
    ASSERT_TRUE(sRecords.bReady());
    VQR_INDICATION_RECORD_STRUCT* psRecord = sRecords.psTake(VQR_IND_CHANNEL_SELECT, 0x20);
    ASSERT_NE(psRecord, nullptr);
    EXPECT_EQ(psRecord->un16Code, VQR_IND_CHANNEL_SELECT);
    // The status given to psTake must arrive unchanged.
    EXPECT_EQ(psRecord->un8Status, 0x20);
    VQR_vIndicationRetain(psRecord); // a second decoder's reference
    VQR_vIndicationRelease(psRecord);
    EXPECT_EQ(sRecords.un32Held(), 1u);
    VQR_vIndicationRelease(psRecord);
    EXPECT_EQ(sRecords.un32Held(), 0u);
}

} // namespace
