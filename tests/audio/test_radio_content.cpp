// The radio glue's content side on the decoder double after library start: the module's channel
// and programme records fill the channels' content descriptions (type, the module's identifiers,
// texts, art id) through the real content monitor, leagues and market list.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_events.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/fakes/fake_decoder.h"
#include "audio/fakes/fake_records.h"
#include "audio/monitor/cme.h"
#include "audio/report/report.h"
#include "audio/sports/league.h"
#include "audio/sports/sports.h"
#include "core/kra.h"
#include "core/kra_cdo.h"
#include "core/kra_cid.h"
#include "core/kra_object.h"
#include "core/kra_string.h"
#include "link/module_cid.h"
#include "link/radio_content.h"
#include "link/radio_decoder.h"
#include "osal/temp_dir_test.h"
#include "osal/test_task_support.h"

namespace
{

using audio_fakes::DecoderDouble;
using audio_fakes::RecordBuilder;

constexpr uint32_t kAudio = DECODER_CAPABILITY_AUDIO;
constexpr uint16_t kService = 10; // the channel the records describe
constexpr uint16_t kOther = 11;   // a second one
constexpr uint32_t kFootball = 0x1000000;
constexpr uint8_t kNfl = 0;
constexpr uint8_t kNewYork = 29; // a built-in market

BOOLEAN bHand(DECODER_OBJECT hDecoder, VQR_INDICATION_RECORD_STRUCT* psRecord)
{
    DECODER_INDICATION_PAYLOAD sPayload = {reinterpret_cast<uintptr_t>(psRecord)};
    return RADIO_bDecoderEventHandler(hDecoder, DECODER_EVENT_TYPE_INDICATION, &sPayload);
}

// The integer value of an identifier, or -1 for none.
int64_t n64Value(CID_OBJECT hCid)
{
    uint32_t un32Value = 0;
    if (hCid == nullptr || CID_n32GetValue(hCid, &un32Value) < 0)
    {
        return -1;
    }
    return un32Value;
}

std::string sText(STRING_OBJECT hString)
{
    return hString != nullptr ? STRING_pacCStr(hString) : "(none)";
}

class RadioContentTest : public osal_test::TempDirTest
{
  protected:
    RadioContentTest() : TempDirTest("radio-content") {}

    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        ASSERT_EQ(KRA_eInitialize(sPath("data").c_str(), nullptr, nullptr, nullptr), KRA_RETURN_CODE_SUCCESS);
        m_oDecoder.emplace("Audio");
        ASSERT_TRUE(m_oDecoder->bReady());
        ASSERT_TRUE(m_oRecords.bReady());
        // Held as the decoder task holds it while it runs its events.
        ASSERT_EQ(KRAO_bLock(h(), KRAO_LOCK_WAIT_FOREVER), TRUE);
        m_bLocked = true;
        m_hMonitor = CME_hCreate(h());
        ASSERT_NE(m_hMonitor, nullptr);
        m_oDecoder->hContentMonitor = m_hMonitor;
        uint32_t un32Key = kNfl;
        m_hLeagueCid = CID_hCreate(CID_VQR_SPORTS_ID, &un32Key);
        m_hLeague = LEAGUE_hCreate(kFootball, LEAGUE_cLetterOfId(kNfl), m_hLeagueCid, 1, "National League",
                                   "NFL", FALSE, 0);
        ASSERT_NE(m_hLeague, nullptr);
        ASSERT_TRUE(RADIO_bDecoderContextCreate(h(), kAudio, nullptr, 0, 0, 0, nullptr));
        for (uint16_t un16Service : {kService, kOther})
        {
            ASSERT_NO_FATAL_FAILURE(vChannel(un16Service, {}));
        }
    }
    void TearDown() override
    {
        if (m_oDecoder)
        {
            RADIO_vDecoderContextDestroy(h());
            if (m_hMonitor != nullptr)
            {
                CME_vDestroy(m_hMonitor);
            }
            if (m_bLocked)
            {
                KRAO_vUnlock(h());
            }
            m_oDecoder.reset();
        }
        EXPECT_EQ(m_oRecords.un32Held(), 0u) << "a record was not released";
        CID_vRelease(m_hLeagueCid);
        KRA_eUninitialize();
        TempDirTest::TearDown();
    }

    DECODER_OBJECT h() const { return m_oDecoder->h(); }
    KRA_OBJECT hChannel(uint16_t un16Service) const
    {
        return CCACHE_hGetChannel(m_oDecoder->hCache(), static_cast<int16_t>(un16Service), AUDIO_ID_NONE,
                                  FALSE);
    }
    CDO_OBJECT hCdo(uint16_t un16Service) const { return CHANNEL_hOwnCDO(hChannel(un16Service)); }

    // A 0x0200 (0x0280 with bSelected) of the service with the content; fTrack fills the block.
    template <typename F = void (*)(VQR_TRACK_BLOCK_STRUCT&)>
    void vChannel(
        uint16_t un16Service, const audio_fakes::Content& rContent, F fTrack = [](VQR_TRACK_BLOCK_STRUCT&) {},
        bool bSelected = false)
    {
        audio_fakes::Channel sRoles;
        sRoles.un16ServiceId = un16Service;
        sRoles.un16ChannelId = static_cast<uint16_t>(un16Service + 90);
        sRoles.sChannelNames = {"Ch", "Channel"};
        sRoles.sContent = rContent;
        VQR_INDICATION_RECORD_STRUCT* ps = audio_fakes::psChannel(m_oRecords, sRoles, bSelected);
        ASSERT_NE(ps, nullptr);
        fTrack(ps->uBody.sChannel.sTrack);
        ASSERT_TRUE(bHand(h(), ps));
        CME_vProcess(m_hMonitor, TRUE);
    }
    // A 0x0300 (0x0303 with bIdsOnly) of the service.
    template <typename F>
    void vProgramme(uint16_t un16Service, const audio_fakes::Content& rContent, F fTrack,
                    bool bIdsOnly = false)
    {
        VQR_INDICATION_RECORD_STRUCT* ps = audio_fakes::psContent(
            m_oRecords, un16Service, static_cast<uint16_t>(un16Service + 90), rContent, bIdsOnly);
        ASSERT_NE(ps, nullptr);
        fTrack(ps->uBody.sChannel.sTrack);
        ASSERT_TRUE(bHand(h(), ps));
        CME_vProcess(m_hMonitor, TRUE);
    }

    std::optional<DecoderDouble> m_oDecoder;
    RecordBuilder m_oRecords;
    KRA_OBJECT m_hMonitor = nullptr;
    CID_OBJECT m_hLeagueCid = nullptr;
    LEAGUE_OBJECT m_hLeague = nullptr;
    bool m_bLocked = false;
};

// What a description shows, as the tests compare it.
struct Shown
{
    uint32_t eType;
    int64_t n64Artist; // music: artist id, -1 none
    int64_t n64Song;   // music: song id
    int64_t n64Tag;    // music: song tag
    std::string sArtist;
    std::string sTitle;
    int32_t n32Art;
    bool operator==(const Shown&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Shown& s)
{
    return o << "{type " << char(s.eType) << ", ids " << s.n64Artist << "/" << s.n64Song << "/" << s.n64Tag
             << ", " << s.sArtist << " - " << s.sTitle << ", art " << s.n32Art << "}";
}
Shown sShown(CDO_OBJECT hCdo)
{
    return {static_cast<uint32_t>(CDO_eType(hCdo)),
            n64Value(MUSIC_hArtistId(hCdo)),
            n64Value(MUSIC_hSongId(hCdo)),
            n64Value(MUSIC_hSongTag(hCdo, MUSIC_SONG_TAG_KIND)),
            sText(CDO_hArtist(hCdo)),
            sText(CDO_hTitle(hCdo)),
            CDO_n32ArtId(hCdo)};
}

void vMusic(VQR_TRACK_BLOCK_STRUCT& r, uint8_t un8Present)
{
    audio_fakes::vMusicTrack(r, {7, 8, 9});
    r.un8Present = un8Present;
}

TEST_F(RadioContentTest, ChannelRecordsSetWhatTheChannelPlays)
{
    const CDO_OBJECT hDescription = hCdo(kService);
    ASSERT_NE(hDescription, nullptr);
    const uint8_t kAll = VQR_TRACK_HAS_A | VQR_TRACK_HAS_B | VQR_TRACK_HAS_F;
    // In order: each row starts from what the row before left.
    struct Case
    {
        const char* pacWhat;
        uint8_t un8Music; // music fields present (0: a report on market 29 when bReport, else none)
        bool bReport;
        audio_fakes::Content sContent;
        Shown sExpected;
    };
    const Case asCases[] = {
        {"music with every id",
         kAll,
         false,
         {55, "Band", "Song", "", ""},
         {CDO_MUSIC, 7, 8, 9, "Band", "Song", 55}},
        {"the artist id no longer sent",
         VQR_TRACK_HAS_B | VQR_TRACK_HAS_F,
         false,
         {55, "Band", "Song", "", ""},
         {CDO_MUSIC, -1, 8, 9, "Band", "Song", 55}},
        {"only the song tag: still music",
         VQR_TRACK_HAS_F,
         false,
         {56, "Band", "", "", ""},
         {CDO_MUSIC, -1, -1, 9, "Band", "(none)", 56}},
        {"a report", 0, true, {57, "", "Traffic", "", ""}, {CDO_REPORT, -1, -1, -1, "(none)", "Traffic", 57}},
        {"nothing known",
         0,
         false,
         {0, "", "", "", "Talk"},
         {CDO_UNKNOWN, -1, -1, -1, "(none)", "(none)", 0}},
        {"music again from the default",
         kAll,
         false,
         {58, "A", "B", "", ""},
         {CDO_MUSIC, 7, 8, 9, "A", "B", 58}},
    };
    for (const Case& c : asCases)
    {
        ASSERT_NO_FATAL_FAILURE(vChannel(kService, c.sContent,
                                         [&](VQR_TRACK_BLOCK_STRUCT& r)
                                         {
                                             if (c.bReport)
                                             {
                                                 audio_fakes::vReportTrack(r, kNewYork);
                                             }
                                             else if (c.un8Music != 0)
                                             {
                                                 vMusic(r, c.un8Music);
                                             }
                                         }));
        EXPECT_EQ(sShown(hDescription), c.sExpected) << c.pacWhat;
        if (c.bReport)
        {
            EXPECT_EQ(n64Value(REPORT_hMarketCID(hDescription)), kNewYork) << "the market of the report";
        }
    }
    EXPECT_EQ(sShown(hCdo(kOther)).eType, CDO_UNKNOWN) << "only the record's own channel";
}

TEST_F(RadioContentTest, SportsRecordsNameTheLeagueAndOnlyAKnownOne)
{
    ASSERT_NO_FATAL_FAILURE(vChannel(kService, {60, "", "Game", "", ""},
                                     [](VQR_TRACK_BLOCK_STRUCT& r) {
                                         audio_fakes::vSportsTrack(r, {kNfl, 0, 0, 2, 0});
                                     }));
    const CDO_OBJECT hDescription = hCdo(kService);
    EXPECT_EQ(CDO_eType(hDescription), CDO_SPORTS);
    EXPECT_EQ(SPORTS_hLeague(hDescription), m_hLeague);
    EXPECT_EQ(sText(CDO_hTitle(hDescription)), "Game");
    // A league key nobody knows keeps the description's sports content as it was.
    ASSERT_NO_FATAL_FAILURE(vChannel(kService, {60, "", "Game", "", ""},
                                     [](VQR_TRACK_BLOCK_STRUCT& r) {
                                         audio_fakes::vSportsTrack(r, {77, 0, 0, 2, 0});
                                     }));
    EXPECT_EQ(CDO_eType(hDescription), CDO_SPORTS);
    EXPECT_EQ(SPORTS_hLeague(hDescription), m_hLeague);
}

TEST_F(RadioContentTest, ProgrammeRecordsSkipTheTunedChannelAndTheLineUpLeavesContentAlone)
{
    const auto fMusic = [](VQR_TRACK_BLOCK_STRUCT& r) { vMusic(r, VQR_TRACK_HAS_A); };
    ASSERT_NO_FATAL_FAILURE(vProgramme(kOther, {61, "Other band", "Other song", "", ""}, fMusic));
    EXPECT_EQ(sShown(hCdo(kOther)), (Shown{CDO_MUSIC, 7, -1, -1, "Other band", "Other song", 61}));
    // 0x0303 carries ids only: the texts stay.
    ASSERT_NO_FATAL_FAILURE(vProgramme(
        kOther, {62, "", "", "", ""}, [](VQR_TRACK_BLOCK_STRUCT& r) { vMusic(r, VQR_TRACK_HAS_B); }, true));
    EXPECT_EQ(sShown(hCdo(kOther)), (Shown{CDO_MUSIC, -1, 8, -1, "Other band", "Other song", 62}));

    // The selected channel becomes the tuned one; its programme comes with the playback's reports.
    ASSERT_NO_FATAL_FAILURE(vChannel(kService, {63, "Tuned", "", "", ""}, fMusic, true));
    uint8_t un8Reception = 0;
    int16_t n16Selected = 0;
    int16_t n16Tuned = 0;
    uint8_t un8Flags = 0;
    ASSERT_TRUE(RADIO_bDecoderState(h(), &un8Reception, &n16Selected, &n16Tuned, &un8Flags));
    ASSERT_EQ(n16Tuned, kService);
    ASSERT_NO_FATAL_FAILURE(vProgramme(kService, {64, "Elsewhere", "", "", ""}, fMusic));
    EXPECT_EQ(sText(CDO_hArtist(hCdo(kService))), "Tuned");
    EXPECT_EQ(CDO_n32ArtId(hCdo(kService)), 63);

    // A programme for a service not in the line-up adds no channel.
    ASSERT_NO_FATAL_FAILURE(vProgramme(40, {65, "Nobody", "", "", ""}, fMusic));
    EXPECT_EQ(hChannel(40), nullptr);

    // A line-up record's track block is not what the channel plays.
    audio_fakes::Channel sRoles;
    sRoles.un16ServiceId = kOther;
    sRoles.un16ChannelId = kOther + 90;
    VQR_INDICATION_RECORD_STRUCT* ps = audio_fakes::psLineUp(m_oRecords, sRoles, 50);
    ASSERT_NE(ps, nullptr);
    audio_fakes::vContent(ps->uBody.sChannel.sTrack, {66, "Line-up", "", "", ""});
    ps->un8Status = 1;
    ASSERT_TRUE(bHand(h(), ps));
    EXPECT_EQ(sText(CDO_hArtist(hCdo(kOther))), "Other band");
}

TEST_F(RadioContentTest, DescriptionsTakeTheirIdentifiersFromTheirChannelsCache)
{
    VQR_CONTENT_SERVICES_STRUCT sServices = {};
    RADIO_vFillContentServices(&sServices);
    ASSERT_NE(sServices.hCdoCidPool, nullptr);
    ASSERT_NE(sServices.bCmeUpdateCid, nullptr);
    EXPECT_EQ(sServices.hCdoCidPool(hCdo(kService)), CCACHE_hCidPool(m_oDecoder->hCache()));
    EXPECT_NE(sServices.hCdoCidPool(hCdo(kService)), nullptr);
    // Only a music description has the module's artist and song slots.
    const uint32_t un32Artist = 5;
    EXPECT_EQ(sServices.bCmeUpdateCid(hCdo(kService), CID_VQR_ARTIST_ID, &un32Artist), FALSE)
        << "unknown type";
    ASSERT_NO_FATAL_FAILURE(
        vChannel(kService, {}, [](VQR_TRACK_BLOCK_STRUCT& r) { vMusic(r, VQR_TRACK_HAS_A); }));
    EXPECT_EQ(sServices.bCmeUpdateCid(hCdo(kService), CID_VQR_ARTIST_ID, &un32Artist), TRUE);
    EXPECT_EQ(sServices.bCmeUpdateCid(hCdo(kService), CID_ARTIST_TEXT, "x"), FALSE) << "not a module id";
    EXPECT_EQ(n64Value(MUSIC_hArtistId(hCdo(kService))), 5);
}

} // namespace
