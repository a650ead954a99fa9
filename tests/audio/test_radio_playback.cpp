// The radio glue's playback tracking on a decoder double with a real playback and song cache: a
// scripted listening session through the module's playback records, the song cache found
// complete, the status record's gate, the empty buffer and a channel change during playback.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_events.h"
#include "audio/audio_types.h"
#include "audio/category.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/fakes/fake_decoder.h"
#include "audio/fakes/fake_records.h"
#include "audio/monitor/cme.h"
#include "audio/playback.h"
#include "audio/song_tag.h"
#include "audio/support/radio_context_fixture.h"
#include "core/kra_cdo.h"
#include "core/kra_cid.h"
#include "link/radio_decoder.h"
#include "link/radio_module.h"
#include "link/radio_playback.h"
#include "osal/test_task_support.h"

namespace
{

using audio_fakes::DecoderDouble;
using audio_fakes::RecordBuilder;

constexpr uint32_t kAudio = DECODER_CAPABILITY_AUDIO;
constexpr uint16_t kLimit = 60; // the module's buffer limit
constexpr uint8_t kIndex = 5;   // the playback index
constexpr uint32_t LIVE = SONG_ID_LIVE;

// 0x0402's values E3 .. E8.
struct Mode
{
    uint8_t un8Mode = 0;       // E1
    uint8_t un8Byte = 0;       // E2
    uint16_t un16Song = 0;     // E3
    uint16_t un16Y = 0;        // E4
    uint16_t un16X = 0;        // E5
    uint16_t un16Q = 0;        // E6
    uint16_t un16Offset = 0;   // E7
    uint16_t un16End = kLimit; // E8
};

class RadioPlaybackTest : public radio_test::RadioContextTest
{
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RadioContextTest::SetUp());
        m_oDecoder->hPlayback = PLAYBACK_hCreate(h());
        ASSERT_NE(m_oDecoder->hPlayback, nullptr);
        m_hCache = PLAYBACK_hSongCache(m_oDecoder->hPlayback);
        ASSERT_EQ(SCACHE_bRegister(m_hCache, SCACHE_EVENT_CURRENT, vCount, &m_un32CurrentChanges), TRUE);
        m_sModule.un16LinkValue = kLimit;
        m_sModule.un8Presence = 0;
    }

    void vBeforeRelease() override { PLAYBACK_vDestroy(m_oDecoder->hPlayback); }

    static void vCount(KRA_OBJECT, uint32_t un32Events, void* pvCount)
    {
        if ((un32Events & SCACHE_EVENT_CURRENT) != 0)
        {
            ++*static_cast<uint32_t*>(pvCount);
        }
    }

    PLAYBACK_OBJECT hPlayback() const { return m_oDecoder->hPlayback; }

    void vCreate(uint8_t un8Subscription = 0)
    {
        ASSERT_TRUE(RADIO_bDecoderContextCreate(h(), kAudio, nullptr, un8Subscription, 0, 0, &m_sModule));
        ASSERT_EQ(RADIO_vPlaybackIndexSet(h(), kIndex), KRA_RETURN_CODE_SUCCESS);
    }
    void vHand(VQR_INDICATION_RECORD_STRUCT* psRecord)
    {
        ASSERT_NE(psRecord, nullptr);
        DECODER_INDICATION_PAYLOAD sPayload = {reinterpret_cast<uintptr_t>(psRecord)};
        ASSERT_TRUE(RADIO_bDecoderEventHandler(h(), DECODER_EVENT_TYPE_INDICATION, &sPayload));
    }
    void vMode(const Mode& r, uint8_t un8Status = 0)
    {
        VQR_INDICATION_RECORD_STRUCT* ps = m_oRecords.psTake(VQR_IND_0402, un8Status);
        ASSERT_NE(ps, nullptr);
        VQR_IND_0402_STRUCT& rBody = ps->uBody.s0402;
        rBody.un32E1 = r.un8Mode;
        rBody.un8E2 = r.un8Byte;
        rBody.aun16E3[0] = r.un16Song;
        rBody.aun16E3[1] = r.un16Y;
        rBody.aun16E3[2] = r.un16X;
        rBody.aun16E3[3] = r.un16Q;
        rBody.aun16E3[4] = r.un16Offset;
        rBody.aun16E3[5] = r.un16End;
        vHand(ps);
    }
    void vSongs(const std::vector<uint16_t>& aun16Ids, uint8_t un8Flags = 0)
    {
        for (uint16_t un16Id : aun16Ids)
        {
            audio_fakes::Song sSong;
            sSong.un8Flags = un8Flags;
            sSong.un16SongId = un16Id;
            sSong.un16DurationS = static_cast<uint16_t>(100 + un16Id % 100);
            sSong.sArtist = "Artist " + std::to_string(un16Id);
            sSong.sTitle = "Title " + std::to_string(un16Id);
            vHand(audio_fakes::psSong(m_oRecords, sSong));
        }
    }
    void vBuffer(uint8_t un8Fill, uint16_t un16Newest, uint16_t un16Oldest)
    {
        vHand(audio_fakes::psSongBuffer(m_oRecords, un8Fill, un16Newest, un16Oldest));
    }
    void vNowPlaying(uint16_t un16Song, uint8_t un8Flags, uint8_t un8Status = 0)
    {
        VQR_INDICATION_RECORD_STRUCT* ps = audio_fakes::psServiceSong(m_oRecords, {});
        ASSERT_NE(ps, nullptr);
        ps->un8Status = un8Status;
        ps->uBody.s0403.un8E1 = un8Flags;
        ps->uBody.s0403.un16E2 = un16Song;
        ps->uBody.s0403.un16E3 = AUDIO_ID_NONE;
        ps->uBody.s0403.un16E5 = AUDIO_ID_NONE;
        vHand(ps);
    }

    // The cache's song ids in order and the current one.
    std::vector<uint32_t> aun32Ids() const
    {
        std::vector<uint32_t> aun32;
        for (int16_t i = 0; i < SCACHE_un16NumSongs(m_hCache); ++i)
        {
            aun32.push_back(SONG_un32Id(SCACHE_hSong(m_hCache, i)));
        }
        return aun32;
    }
    uint32_t un32Current() const { return SONG_un32Id(SCACHE_hCurrentSong(m_hCache)); }
    bool bPaused() const
    {
        BOOLEAN b = FALSE;
        EXPECT_EQ(PLAYBACK.eIsPaused(hPlayback(), &b), KRA_RETURN_CODE_SUCCESS);
        return b == TRUE;
    }
    int32_t n32Offset() const
    {
        int32_t n32 = 0;
        EXPECT_EQ(PLAYBACK.eOffset(hPlayback(), &n32), KRA_RETURN_CODE_SUCCESS);
        return n32;
    }
    // X, PLAYBACK_WORD_UNSET while the playback has none.
    int32_t n32StatusX() const
    {
        int32_t n32 = 0;
        return PLAYBACK.eStatusX(hPlayback(), &n32) == KRA_RETURN_CODE_SUCCESS ? n32 : PLAYBACK_WORD_UNSET;
    }
    // The playback's change bits since the last call.
    uint32_t un32Changes() const { return PLAYBACK.un32EventMask(hPlayback()); }

    RADIO_MODULE_CONTEXT_STRUCT m_sModule = {};
    SCACHE_OBJECT m_hCache = nullptr;
    uint32_t m_un32CurrentChanges = 0;
};

// Live, pause, three songs back, play, and live again, over song indices that wrap at 65535.
TEST_F(RadioPlaybackTest, AScriptedSessionMovesTheSongCacheAndThePlayback)
{
    vCreate();
    uint8_t un8Index = 0;
    ASSERT_EQ(PLAYBACK.ePlaybackIndex(hPlayback(), &un8Index), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un8Index, kIndex) << "the index reaches the playback";
    EXPECT_EQ(RADIO_vPlaybackIndexSet(h(), kLimit), static_cast<KRA_RETURN_CODE_ENUM>(4));

    // Live: the buffer's songs arrive, the live entry stays current.
    vSongs({65533, 65534, 65535, 0, 1});
    EXPECT_EQ(aun32Ids(), (std::vector<uint32_t>{65533, 65534, 65535, 0, 1, LIVE}));
    EXPECT_EQ(un32Current(), LIVE);
    EXPECT_EQ(m_un32CurrentChanges, 0u) << "nothing is announced before the cache is complete";
    vBuffer(40, 1, 65533);
    EXPECT_EQ(m_un32CurrentChanges, 1u) << "complete at live: announced at once";
    (void)un32Changes();
    vMode({0, 9, 1, 21, 11, 31, 0, kLimit});
    EXPECT_EQ(n32StatusX(), 11);
    EXPECT_FALSE(bPaused());
    EXPECT_EQ(n32Offset(), 0);

    // Pause at live: the current entry steps back onto the song that plays.
    vMode({1, 7, 1, 21, 12, 31, 0, kLimit});
    EXPECT_TRUE(bPaused());
    EXPECT_EQ(un32Current(), 1u);
    uint8_t un8B = 0;
    ASSERT_EQ(PLAYBACK.eStatusB(hPlayback(), &un8B), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un8B, 7);
    EXPECT_EQ(m_un32CurrentChanges, 1u) << "announced at most once between resets";
    (void)un32Changes();

    // The buffer fills behind the paused listener: near the limit once, then full once.
    struct Fill
    {
        uint16_t un16Offset; // E7
        int32_t n32Offset;   // the playback's offset word
        uint32_t un32Events; // tracking events raised
    };
    for (const Fill& r : {Fill{30, -30, 0}, Fill{55, -55, PLAYBACK_EVENT_TRACKING_1}, Fill{58, -58, 0},
                          Fill{70, -kLimit, PLAYBACK_EVENT_TRACKING_2}, Fill{65, -kLimit, 0}})
    {
        vMode({1, 7, 1, 21, 12, 31, r.un16Offset, kLimit});
        EXPECT_EQ(n32Offset(), r.n32Offset) << r.un16Offset;
        EXPECT_EQ(un32Changes() & PLAYBACK_TRACKING_BITS, r.un32Events) << r.un16Offset;
    }

    // Three songs back and playing, across the wrap: from 1 to 65534.
    vMode({2, 7, 65534, 21, 13, 31, 60, kLimit});
    EXPECT_FALSE(bPaused());
    EXPECT_EQ(un32Current(), 65534u);
    EXPECT_EQ(n32Offset(), -kLimit);
    // The next song plays; both flag bits make it the second kind.
    vNowPlaying(65535, 0x18);
    EXPECT_EQ(un32Current(), 65535u);
    uint32_t un32Kind = 0;
    ASSERT_EQ(SONG.eKind(SCACHE_hCurrentSong(m_hCache), &un32Kind), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un32Kind, SONG_KIND_SECOND);
    vNowPlaying(0, 0x08);
    EXPECT_EQ(un32Current(), 0u);
    ASSERT_EQ(SONG.eKind(SCACHE_hCurrentSong(m_hCache), &un32Kind), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un32Kind, SONG_KIND_FIRST);

    // Paused again, away from the limit: the events are armed again and come once more.
    vMode({1, 7, 0, 21, 13, 31, 20, kLimit});
    (void)un32Changes();
    vMode({1, 7, 0, 21, 13, 31, 59, kLimit});
    EXPECT_EQ(un32Changes() & PLAYBACK_TRACKING_BITS, PLAYBACK_EVENT_TRACKING_1);

    // Back to live.
    vMode({0, 7, 1, 21, 14, 31, 0, kLimit});
    EXPECT_FALSE(bPaused());
    EXPECT_EQ(un32Current(), LIVE);
    EXPECT_EQ(n32Offset(), 0);
    ASSERT_EQ(PLAYBACK.eStatusB(hPlayback(), &un8B), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un8B, 0) << "at live B follows A";
    EXPECT_EQ(aun32Ids().size(), 6u) << "the songs stay";

    // A new song at live joins in front of the live entry and the listener stays live.
    vSongs({2});
    EXPECT_EQ(un32Current(), LIVE);
    EXPECT_EQ(aun32Ids().back(), LIVE);
}

// The song cache is complete when it holds d + 2 entries, d the newest minus the oldest index.
TEST_F(RadioPlaybackTest, TheSongCacheIsCompleteForTheBuffersSpan)
{
    struct Case
    {
        const char* pacWhat;
        std::vector<uint16_t> aun16Songs; // 0x0405 before the 0x0404
        uint16_t un16Newest;              // E3
        uint16_t un16Oldest;              // E4
        bool bComplete;                   // announced
    };
    const Case asCases[] = {
        {"one song, d = 0", {7}, 7, 7, true},
        {"d = -1 counts as 0", {7}, 6, 7, true},
        {"d = -2 wraps to 65533", {7}, 5, 7, false},
        {"three songs missing one", {1, 2}, 2, 0, false},
        {"three songs all there", {0, 1, 2}, 2, 0, true},
        {"a wrapped span as the module counts it", {65535, 0}, 0, 65535, true},
        {"no song yet", {}, 7, 7, false},
    };
    for (const Case& r : asCases)
    {
        SCOPED_TRACE(r.pacWhat);
        vCreate();
        m_un32CurrentChanges = 0;
        vSongs(r.aun16Songs);
        vBuffer(10, r.un16Newest, r.un16Oldest);
        EXPECT_EQ(m_un32CurrentChanges, r.bComplete ? 1u : 0u);
        // A second report changes nothing: complete once, announced once.
        vBuffer(10, r.un16Newest, r.un16Oldest);
        EXPECT_EQ(m_un32CurrentChanges, r.bComplete ? 1u : 0u);
        RADIO_vDecoderContextDestroy(h());
        SCACHE_vFlush(m_hCache);
    }
}

// A move behind live waits for the cache to be complete before it is announced.
TEST_F(RadioPlaybackTest, AMoveBeforeTheCacheIsCompleteIsAnnouncedWithIt)
{
    vCreate();
    vSongs({10, 11, 12});
    vMode({1, 0, 12, 0, 0, 0, 5, kLimit});
    EXPECT_EQ(un32Current(), 12u);
    vMode({2, 0, 10, 0, 0, 0, 5, kLimit});
    EXPECT_EQ(un32Current(), 10u);
    EXPECT_EQ(m_un32CurrentChanges, 0u);
    vBuffer(10, 12, 10);
    EXPECT_EQ(m_un32CurrentChanges, 1u) << "the pending change goes out with the complete cache";
    vMode({2, 0, 11, 0, 0, 0, 5, kLimit});
    EXPECT_EQ(un32Current(), 11u);
    EXPECT_EQ(m_un32CurrentChanges, 1u);

    // While a scan runs the module's positions leave the song cache alone.
    m_oDecoder->bScanActive = TRUE;
    vMode({2, 0, 10, 0, 0, 0, 5, kLimit});
    vNowPlaying(12, 0);
    EXPECT_EQ(un32Current(), 11u);
}

// The status record reaches the playback only after a 0x0402 and while a buffer is reported.
TEST_F(RadioPlaybackTest, TheStatusRecordWaitsForModeAndBuffer)
{
    vCreate();
    vBuffer(40, 3, 1);
    EXPECT_EQ(n32StatusX(), PLAYBACK_WORD_UNSET) << "no 0x0402 yet";
    vMode({1, 0, 3, 0, 11, 0, 0, kLimit});
    EXPECT_EQ(n32StatusX(), 11);
    vBuffer(41, 3, 1);
    uint8_t un8B = 0;
    ASSERT_EQ(PLAYBACK.eStatusB(hPlayback(), &un8B), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un8B, 41) << "the fill is B";

    // A buffer without values takes the gate away again, and the mode back to live.
    vBuffer(0, 0, 0);
    vMode({0, 0, 3, 0, 12, 0, 0, kLimit});
    EXPECT_EQ(n32StatusX(), 11);
    vBuffer(42, 3, 1);
    EXPECT_EQ(n32StatusX(), 12);
}

// A buffer without values resets the tracking for subscription statuses 0 and 3; otherwise the
// playback only plays again.
TEST_F(RadioPlaybackTest, AnEmptyBufferByTheSubscriptionStatus)
{
    struct Case
    {
        uint8_t un8Subscription;
        bool bReset;
    };
    for (const Case& r : {Case{0, true}, Case{3, true}, Case{1, false}, Case{2, false}, Case{4, false}})
    {
        SCOPED_TRACE(int{r.un8Subscription});
        vCreate(r.un8Subscription);
        vSongs({4, 5});
        vMode({1, 0, 5, 0, 0, 0, 9, kLimit});
        ASSERT_TRUE(bPaused());
        vBuffer(0, 0, 0);
        EXPECT_FALSE(bPaused());
        EXPECT_EQ(aun32Ids().size(), r.bReset ? 0u : 3u);
        RADIO_vDecoderContextDestroy(h());
        SCACHE_vFlush(m_hCache);
    }
}

// A channel change during playback: the new service is selected and tuned, its category and names
// are taken, the tracking starts again; the same service again keeps the songs.
TEST_F(RadioPlaybackTest, AChannelChangeDuringPlaybackRetunes)
{
    vCreate();
    ASSERT_NE(CCACHE_hAddChannel(m_oDecoder->hCache(), 20, 120), nullptr);
    vSongs({4, 5});
    vMode({1, 0, 5, 0, 0, 0, 9, kLimit});

    audio_fakes::ServiceSong sRoles;
    sRoles.un16ServiceId = 20;
    sRoles.un8CategoryId = 9;
    sRoles.un16NewServiceId = 20;
    sRoles.sNames1 = {"Chan20", "Channel twenty"};
    sRoles.sNames2 = {"Nine", "Category nine"};
    for (int i = 0; i < 2; ++i)
    {
        VQR_INDICATION_RECORD_STRUCT* ps = audio_fakes::psServiceSong(m_oRecords, sRoles);
        ASSERT_NE(ps, nullptr);
        ps->un8Status = RADIO_PLAYBACK_CHANNEL_CHANGE;
        vHand(ps);
        if (i == 0)
        {
            EXPECT_TRUE(aun32Ids().empty()) << "a new service starts a new buffer";
            EXPECT_FALSE(bPaused());
            vSongs({8});
        }
    }
    EXPECT_EQ(aun32Ids().size(), 2u) << "the same service again keeps the buffer";
    uint8_t un8Reception = 0;
    int16_t n16Selected = 0;
    int16_t n16Tuned = 0;
    uint8_t un8Flags = 0;
    ASSERT_TRUE(RADIO_bDecoderState(h(), &un8Reception, &n16Selected, &n16Tuned, &un8Flags));
    EXPECT_EQ(n16Selected, 20);
    EXPECT_EQ(n16Tuned, 20);
    EXPECT_EQ(m_oDecoder->aun8ScanUpdates, (std::vector<uint8_t>{1, 1}));
    ASSERT_EQ(m_oDecoder->asTuned.size(), 2u);
    EXPECT_EQ(m_oDecoder->asTuned[0], (std::pair<int16_t, BOOLEAN>{20, TRUE}));
    char acShort[9] = {};
    char acLong[17] = {};
    ASSERT_TRUE(RADIO_bCategoryNames(h(), 9, acShort, acLong));
    EXPECT_STREQ(acLong, "Category nine");
    const KRA_OBJECT hChannel = CCACHE_hGetChannel(m_oDecoder->hCache(), 20, AUDIO_ID_NONE, FALSE);
    ASSERT_NE(hChannel, nullptr);
    EXPECT_EQ(CATEGORY_n16CategoryId(CHANNEL_hPrimaryCategory(hChannel)), 9);
}

// A changed tuned service of a channel select also starts the tracking again.
TEST_F(RadioPlaybackTest, AChannelSelectOfAnotherServiceResetsTheTracking)
{
    vCreate();
    vSongs({4, 5});
    vMode({1, 0, 5, 0, 0, 0, 9, kLimit});
    audio_fakes::Channel sRoles;
    sRoles.un16ServiceId = 30;
    sRoles.un16ChannelId = 130;
    vHand(audio_fakes::psChannel(m_oRecords, sRoles, true));
    EXPECT_TRUE(aun32Ids().empty());
    EXPECT_FALSE(bPaused());
    // The same service again: the module's mode is followed, the songs are kept.
    vSongs({6});
    vMode({1, 0, 6, 0, 0, 0, 9, kLimit});
    (void)PLAYBACK_eSetPaused(hPlayback(), FALSE);
    vHand(audio_fakes::psChannel(m_oRecords, sRoles, true));
    EXPECT_TRUE(bPaused()) << "the playback's paused state follows the module's";
    EXPECT_EQ(aun32Ids().size(), 2u);
}

} // namespace
