// The guide's side of a decoder: the current schedule's guide channels given to the decoder's
// channels (clearing first, once per schedule and decoder, the decoder told with its pending
// bit), taken away at a detach, and the channels' walks of their own programme events. The
// decoder is the double with its real channel cache; the schedule is built from records as the
// parser hands them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "../osal/test_task_support.h"
#include "audio/audio_events.h"
#include "audio/audio_seams.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/epg/epg_service.h"
#include "audio/fakes/fake_decoder.h"
#include "audio/monitor/cme.h"
#include "audio/song_tag.h"
#include "core/kra_cdo.h"
#include "core/test_cm_support.h"
#include "dataservices/art/art_joins.h"
#include "osal/osal_fs.h"

namespace
{

using audio_fakes::DecoderDouble;

constexpr uint16_t kun16Day = 20000;
constexpr uint8_t kun8Segments = 4;

// A new programme of the service in segment 0 lasting to the next one (duration code 1).
EPG1_EVENT_RECORD_STRUCT sProgramme(int16_t n16ServiceId, uint32_t un32Series)
{
    EPG1_EVENT_RECORD_STRUCT s = {};
    s.n16ServiceId = n16ServiceId;
    s.un32Kind = EPG1_EVENT_NEW;
    s.un32SeriesId = un32Series;
    s.un32ProgrammeId = un32Series + 1;
    s.un16Flags = EPG1_FLAGS_NOT_GIVEN;
    s.un32DurationCode = 1;
    s.un32ShortName = EPG_NO_TEXT;
    s.un32LongName = EPG_NO_TEXT;
    s.un32SeriesDescription = EPG_NO_TEXT;
    s.un32ProgrammeDescription = EPG_NO_TEXT;
    s.un16Attributes = 0xFFFF;
    return s;
}

BOOLEAN bCollectService(EPG_EVENT_OBJECT hEvent, void* pvArg)
{
    static_cast<std::vector<int16_t>*>(pvArg)->push_back(EPG_EVENT_n16ServiceId(hEvent));
    return TRUE;
}

class EpgDecoderTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_FALSE(m_sDir.sPath().empty());
        ASSERT_TRUE(OSAL_bFileSystemSetTempPath(m_sDir.sPath().c_str()));
        ASSERT_EQ(CID_bInitialize(nullptr), TRUE);
        SONG_TAG_vFillCdoServices(&m_sServices);
        CHANNEL_vFillCdoServices(&m_sServices);
        CME_vFillCdoServices(&m_sServices);
        ART_SERVICE_vFillCdoServices(&m_sServices);
        CDO_vServicesSet(&m_sServices);
        ASSERT_EQ(CDO_bInitialize(), TRUE);
        EPG_vFillAudioSeams(&m_sSeams);
        AUDIO_vSeamsSet(&m_sSeams);
        m_poDecoder = new DecoderDouble("Guide");
        ASSERT_TRUE(m_poDecoder->bReady());
        m_hCache = m_poDecoder->hCache();

        m_sService.un8SegmentCount = kun8Segments;
        m_sService.psGrid = EPG_psCreateGrid(m_sDir.sPath().c_str(), kun8Segments);
        ASSERT_NE(m_sService.psGrid, nullptr);
        const EPG1_CALLBACKS_STRUCT* psCallbacks = EPG_psCallbacks(&m_sService);
        psCallbacks->vSetVersion(&m_sService, EPG1_un32VersionWord(3, kun16Day));
        for (int16_t n16ServiceId : {100, 101})
        {
            for (uint32_t un32Series : {1U, 5U})
            {
                const EPG1_EVENT_RECORD_STRUCT sRecord = sProgramme(n16ServiceId, un32Series);
                ASSERT_EQ(EPG_bAddEvent(&m_sService, &sRecord), TRUE);
            }
        }
        ASSERT_NE(m_sService.psGrid->psCurrent, nullptr);
        // Channels of services 100 and 101 (in the guide) and 102 (not), under the decoder's lock.
        Locked oLock(m_poDecoder->h());
        for (int16_t n16 = 0; n16 < 3; ++n16)
        {
            m_ahChannels[n16] = CCACHE_hAddChannel(m_hCache, static_cast<int16_t>(100 + n16), n16 + 1);
            ASSERT_NE(m_ahChannels[n16], nullptr);
        }
    }
    void TearDown() override
    {
        if (m_poDecoder != nullptr)
        {
            Locked oLock(m_poDecoder->h());
            (void)EPG_bDetachDecoder(m_poDecoder->h());
        }
        delete m_poDecoder;
        EPG_vDestroyGrid(m_sService.psGrid);
        AUDIO_vSeamsSet(nullptr);
        CDO_vServicesSet(nullptr);
    }

    struct Locked
    {
        explicit Locked(KRA_OBJECT h) : m_h(h) { EXPECT_EQ(KRAO_bLock(m_h, KRAO_LOCK_WAIT_FOREVER), TRUE); }
        ~Locked() { KRAO_vUnlock(m_h); }
        KRA_OBJECT m_h;
    };

    void vAttach(BOOLEAN bAvailable)
    {
        Locked oLock(m_poDecoder->h());
        EPG_vAttachDecoder(m_poDecoder->h(), &m_sService, bAvailable);
    }
    // The guide-changed bits the decoder was sent since the last call: every queued event is
    // served up to a marker posted now.
    uint32_t un32GuideNotices()
    {
        void* pvPayload = nullptr;
        KRAE_EVENT_STRUCT* psMarker =
            DECODER_hAllocateEvent(m_poDecoder->h(), DECODER_EVENT_TYPE_RESEND_LISTS, 0, &pvPayload);
        EXPECT_NE(psMarker, nullptr);
        EXPECT_EQ(KRAE_bPostEvent(psMarker), TRUE);
        EXPECT_TRUE(m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_RESEND_LISTS));
        uint32_t un32Notices = 0;
        for (size_t t = m_tSeen; t < m_poDecoder->asEvents.size(); ++t)
        {
            const DecoderDouble::Event& rEvent = m_poDecoder->asEvents[t];
            if (rEvent.un32Type == DECODER_EVENT_TYPE_NOTIFY &&
                rEvent.sPayload<DECODER_NOTIFY_PAYLOAD>().un32Mask == DECODER_EVENT_GUIDE)
            {
                ++un32Notices;
            }
        }
        m_tSeen = m_poDecoder->asEvents.size();
        return un32Notices;
    }
    int16_t n16GuideServiceOf(int iChannel)
    {
        Locked oLock(m_poDecoder->h());
        const auto* psGuide =
            static_cast<const EPG_CHANNEL_STRUCT*>(CHANNEL_pvGuideChannel(m_ahChannels[iChannel]));
        return (psGuide != nullptr) ? psGuide->n16ServiceId : AUDIO_ID_NONE;
    }

    cfg_test::TempDir m_sDir;
    CDO_SERVICES_STRUCT m_sServices = {};
    AUDIO_SEAMS_STRUCT m_sSeams = {};
    DecoderDouble* m_poDecoder = nullptr;
    CCACHE_OBJECT m_hCache = nullptr;
    KRA_OBJECT m_ahChannels[3] = {};
    EPG_SERVICE_STRUCT m_sService = {};
    size_t m_tSeen = 0;
};

TEST_F(EpgDecoderTest, AScheduleReachesTheChannelsOncePerDecoderAndTellsTheDecoder)
{
    // A guide channel left from before must not survive a schedule that does not list it.
    int iStale = 0;
    {
        Locked oLock(m_poDecoder->h());
        CHANNEL_vSetGuideChannel(m_ahChannels[2], &m_sService, &iStale);
    }
    vAttach(TRUE);
    EXPECT_EQ(n16GuideServiceOf(0), 100);
    EXPECT_EQ(n16GuideServiceOf(1), 101);
    EXPECT_EQ(n16GuideServiceOf(2), AUDIO_ID_NONE);
    EXPECT_EQ(CHANNEL_hGuideService(m_ahChannels[0]), &m_sService);
    EXPECT_EQ(un32GuideNotices(), 1u);

    // The same schedule again: nothing changes, the decoder is not told twice.
    vAttach(FALSE);
    EXPECT_EQ(un32GuideNotices(), 0u);
    EXPECT_EQ(n16GuideServiceOf(0), 100);

    // Detached, the channels have no guide channel; attached again, the decoder gets the same
    // schedule once more (a remembered schedule shared by every decoder would refuse it).
    {
        Locked oLock(m_poDecoder->h());
        EXPECT_EQ(EPG_bDetachDecoder(m_poDecoder->h()), TRUE);
    }
    EXPECT_EQ(n16GuideServiceOf(0), AUDIO_ID_NONE);
    EXPECT_EQ(n16GuideServiceOf(1), AUDIO_ID_NONE);
    vAttach(FALSE);
    EXPECT_EQ(n16GuideServiceOf(1), 101);
    EXPECT_EQ(un32GuideNotices(), 1u);
    EXPECT_EQ(EPG_bDetachDecoder(nullptr), FALSE) << "no decoder, no channels";
}

TEST_F(EpgDecoderTest, ANewScheduleTakesTheOldOnesGuideChannelsAway)
{
    vAttach(TRUE);
    ASSERT_EQ(un32GuideNotices(), 1u);
    // A schedule without channels becomes the current one.
    EPG_SCHEDULE_ROOT_STRUCT* psOld = m_sService.psGrid->psCurrent;
    EPG_SCHEDULE_ROOT_STRUCT* psEmpty = EPG_psCreateSchedule(m_sService.psGrid, kun8Segments);
    ASSERT_NE(psEmpty, nullptr);
    EXPECT_NE(psEmpty->un32Generation, psOld->un32Generation);
    m_sService.psGrid->psCurrent = psEmpty;
    vAttach(FALSE);
    EXPECT_EQ(n16GuideServiceOf(0), AUDIO_ID_NONE);
    EXPECT_EQ(n16GuideServiceOf(1), AUDIO_ID_NONE);
    EXPECT_EQ(un32GuideNotices(), 0u) << "no event attached: the decoder is not told";
    // Back to the schedule with events: it is a different one from the decoder's view, so given.
    m_sService.psGrid->psCurrent = psOld;
    EPG_vDestroySchedule(psEmpty);
    vAttach(FALSE);
    EXPECT_EQ(n16GuideServiceOf(0), 100);
    EXPECT_EQ(un32GuideNotices(), 1u);
}

TEST_F(EpgDecoderTest, DecoderEventsHonourOnlyTheLiveGuideButAlwaysDetach)
{
    vAttach(TRUE);
    ASSERT_EQ(un32GuideNotices(), 1u);
    // This guide is not the process's live guide: an attach or refresh of it is ignored.
    DECODER_GUIDE_PAYLOAD sGuide{EPG_DECODER_REFRESH, reinterpret_cast<uintptr_t>(&m_sService)};
    {
        Locked oLock(m_poDecoder->h());
        CCACHE_vClearSchedules(m_hCache);
        EPG_vDecoderEvent(m_poDecoder->h(), &sGuide);
    }
    EXPECT_EQ(n16GuideServiceOf(0), AUDIO_ID_NONE);
    // A detach always takes the guide channels away.
    vAttach(FALSE);
    EXPECT_EQ(n16GuideServiceOf(0), AUDIO_ID_NONE) << "the decoder still has this schedule";
    {
        Locked oLock(m_poDecoder->h());
        EXPECT_EQ(EPG_bDetachDecoder(m_poDecoder->h()), TRUE);
    }
    vAttach(FALSE);
    ASSERT_EQ(n16GuideServiceOf(0), 100);
    sGuide.un32Code = EPG_DECODER_DETACH;
    {
        Locked oLock(m_poDecoder->h());
        EPG_vDecoderEvent(m_poDecoder->h(), &sGuide);
        EPG_vDecoderEvent(m_poDecoder->h(), nullptr);
    }
    EXPECT_EQ(n16GuideServiceOf(0), AUDIO_ID_NONE);
}

TEST_F(EpgDecoderTest, AChannelWalksOnlyItsOwnServicesEvents)
{
    m_sService.psGrid->psCurrent->un8Completed = kun8Segments;
    std::vector<int16_t> an16Seen;
    EXPECT_EQ(EPG_eWalkService(&m_sService, 101, bCollectService, &an16Seen), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(an16Seen, (std::vector<int16_t>{101, 101}));
    EXPECT_EQ(EPG_eWalkService(&m_sService, 101, nullptr, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(EPG_eWalkService(nullptr, 101, bCollectService, &an16Seen), KRA_RETURN_CODE_INVALID_OBJECT);

    // Through the channel: this guide is not the live one, so its walk is refused as gone.
    vAttach(TRUE);
    Locked oLock(m_poDecoder->h());
    const auto bAny = [](KRA_OBJECT, void*) -> BOOLEAN { return TRUE; };
    EXPECT_EQ(CHANNEL_eIterateEpgEvents(m_ahChannels[1], bAny, nullptr), KRA_RETURN_CODE_INVALID_OBJECT);
    EXPECT_EQ(CHANNEL_eIterateEpgEvents(m_ahChannels[2], bAny, nullptr), KRA_RETURN_CODE_NOTHING_THERE);
}

} // namespace
