// The radio glue's content side on the decoder double after library start: the module's channel
// and programme records fill the channels' content descriptions (type, the module's identifiers,
// texts, art id) through the real content monitor, leagues and market list; then the game,
// flash-event and traffic-and-weather reports as the seams receive them.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_events.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/fakes/fake_decoder.h"
#include "audio/fakes/fake_records.h"
#include "audio/fakes/fake_seams.h"
#include "audio/monitor/cme.h"
#include "audio/report/report.h"
#include "audio/song_tag.h"
#include "audio/sports/league.h"
#include "audio/sports/sports.h"
#include "audio/support/radio_context_fixture.h"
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
using audio_fakes::SEAM_CALL;
using audio_fakes::SeamRecorder;

// Hand-built indication records go into the decoder event handler, and the tests read the outcome
// back in one of two places. Content records change the description that belongs to a channel, and
// the first fixture runs the content monitor by hand after them, so that a test reads settled
// values. Report records end in seam functions, which the second fixture replaces with lambdas
// that copy what they are given. Both fixtures create the radio context last in their preparation,
// once the monitor or the seams it works with are in place. The record builder counts the records
// it has out, which shows whether the handler gave them back.
constexpr uint32_t kAudio = DECODER_CAPABILITY_AUDIO;
// Channel ids in these tests are the service id plus 90, so service 10 is channel 100. Keeping the
// two numbers apart makes a mix-up of the ids visible.
constexpr uint16_t kService = 10; // the channel the records describe
constexpr uint16_t kOther = 11;   // a second one
constexpr uint32_t kFootball = 0x1000000;
// Zero is a real league key here, so a sports block with key 0 names a league and does not mean
// that none was sent.
constexpr uint8_t kNfl = 0;
constexpr uint8_t kNewYork = 29; // a built-in market

// Returns the handler's own verdict, TRUE when it took the event. The record is on loan from the
// builder and goes back through the handler, so a test must not touch it after this call.
BOOLEAN bHand(DECODER_OBJECT hDecoder, VQR_INDICATION_RECORD_STRUCT* psRecord)
{
    // The event payload has room for an integer, so the record travels as its address. The payload
    // itself is a local and is valid for the duration of this call.
    DECODER_INDICATION_PAYLOAD sPayload = {reinterpret_cast<uintptr_t>(psRecord)};
    return RADIO_bDecoderEventHandler(hDecoder, DECODER_EVENT_TYPE_INDICATION, &sPayload);
}

// The integer value of an identifier, or -1 for none.
int64_t n64Value(CID_OBJECT hCid)
{
    uint32_t un32Value = 0;
    // A negative result from the getter means that the identifier has no integer value, which is
    // reported like a missing identifier.
    if (hCid == nullptr || CID_n32GetValue(hCid, &un32Value) < 0)
    {
        return -1;
    }
    // The widening to 64 bits keeps -1 free as the mark for none: even 0xFFFFFFFF comes out as
    // 4294967295.
    return un32Value;
}

std::string sText(STRING_OBJECT hString)
{
    // A missing string gets a text of its own, so that a comparison can tell it from a string that
    // exists but is empty.
    return hString != nullptr ? STRING_pacCStr(hString) : "(none)";
}

// Holds one decoder double with two known channels, a real content monitor and one league. SetUp
// builds them in order of dependence and TearDown takes them down in nearly the reverse order,
// with the decoder locked for the whole test in between.
class RadioContentTest : public osal_test::TempDirTest
{
  protected:
    RadioContentTest() : TempDirTest("radio-content") {}

    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        // An ASSERT inside a called function returns from that function alone. The wrapper is what
        // makes this SetUp stop too when the base class fails.
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        ASSERT_EQ(KRA_eInitialize(sPath("data").c_str(), nullptr, nullptr, nullptr), KRA_RETURN_CODE_SUCCESS);
        // The double is built here and not as a plain member because members are constructed
        // before SetUp runs, when the library has not been initialized yet.
        m_oDecoder.emplace("Audio");
        ASSERT_TRUE(m_oDecoder->bReady());
        ASSERT_TRUE(m_oRecords.bReady());
        // Held as the decoder task holds it while it runs its events.
        ASSERT_EQ(KRAO_bLock(h(), KRAO_LOCK_WAIT_FOREVER), TRUE);
        // Remembers that the lock was really taken, since TearDown also runs after a SetUp that
        // stopped halfway and must not unlock what was not locked.
        m_bLocked = true;
        m_hMonitor = CME_hCreate(h());
        ASSERT_NE(m_hMonitor, nullptr);
        // The glue and the tests have to share one monitor: the double offers it to the glue, and
        // vChannel and vProgramme process the same one.
        m_oDecoder->hContentMonitor = m_hMonitor;
        uint32_t un32Key = kNfl;
        // The league is tied to an identifier with the key 0, the value that the sports record of
        // the test carries. The fixture keeps its own handle and releases it in TearDown.
        m_hLeagueCid = CID_hCreate(CID_VQR_SPORTS_ID, &un32Key);
        m_hLeague = LEAGUE_hCreate(kFootball, LEAGUE_cLetterOfId(kNfl), m_hLeagueCid, 1, "National League",
                                   "NFL", FALSE, 0);
        ASSERT_NE(m_hLeague, nullptr);
        // The third argument is the link connection. It is null because these tests feed records
        // in directly and send no commands.
        ASSERT_TRUE(RADIO_bDecoderContextCreate(h(), kAudio, nullptr, 0, 0, 0, nullptr));
        // Both channels start with empty content, so their descriptions are of the unknown type.
        // They have to exist beforehand, as a programme record does not add a channel.
        for (uint16_t un16Service : {kService, kOther})
        {
            ASSERT_NO_FATAL_FAILURE(vChannel(un16Service, {}));
        }
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp failed, so each part is checked before it is
        // taken down.
        if (m_oDecoder)
        {
            // The context goes first, while the decoder is still locked and the monitor still
            // exists. The lock is given up after both are gone, and the double is destroyed after
            // that.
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
        // Counted after the context is destroyed, so a record that the context had kept until its
        // end would already be back.
        EXPECT_EQ(m_oRecords.un32Held(), 0u) << "a record was not released";
        // The identifier has to be released before the library that made it is shut down in the
        // next step.
        CID_vRelease(m_hLeagueCid);
        KRA_eUninitialize();
        TempDirTest::TearDown();
    }

    DECODER_OBJECT h() const { return m_oDecoder->h(); }
    // Looks the channel up by service id alone and gives null for a service that the cache does
    // not hold, which the tests use to show that nothing was added.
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
        // The record is built with its texts and art id first. The callback then works on the
        // finished track block, so it can add music, sports or report fields on top of the
        // content.
        audio_fakes::Channel sRoles;
        sRoles.un16ServiceId = un16Service;
        sRoles.un16ChannelId = static_cast<uint16_t>(un16Service + 90);
        sRoles.sChannelNames = {"Ch", "Channel"};
        sRoles.sContent = rContent;
        VQR_INDICATION_RECORD_STRUCT* ps = audio_fakes::psChannel(m_oRecords, sRoles, bSelected);
        ASSERT_NE(ps, nullptr);
        // Runs before the hand-over, because the record belongs to the glue from then on.
        fTrack(ps->uBody.sChannel.sTrack);
        ASSERT_TRUE(bHand(h(), ps));
        // Lets the monitor work through what the record reported, so that the description is up to
        // date when the helper returns.
        CME_vProcess(m_hMonitor, TRUE);
    }
    // A 0x0300 (0x0303 with bIdsOnly) of the service.
    template <typename F>
    void vProgramme(uint16_t un16Service, const audio_fakes::Content& rContent, F fTrack,
                    bool bIdsOnly = false)
    {
        // With bIdsOnly the builder makes the 0x0303 form, whose texts do not count; the test for
        // it passes empty ones and expects the old texts to stay.
        VQR_INDICATION_RECORD_STRUCT* ps = audio_fakes::psContent(
            m_oRecords, un16Service, static_cast<uint16_t>(un16Service + 90), rContent, bIdsOnly);
        ASSERT_NE(ps, nullptr);
        fTrack(ps->uBody.sChannel.sTrack);
        ASSERT_TRUE(bHand(h(), ps));
        CME_vProcess(m_hMonitor, TRUE);
    }

    // Empty until SetUp fills it, which is also how TearDown recognizes a SetUp that failed before
    // the decoder existed.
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
    // Compares every member, so a field added to the struct joins the comparison in all the tests
    // without further work.
    bool operator==(const Shown&) const = default;
};
// GoogleTest finds this operator by argument-dependent lookup and uses it to print both sides of a
// failed comparison. The type is shown as a character.
std::ostream& operator<<(std::ostream& o, const Shown& s)
{
    return o << "{type " << char(s.eType) << ", ids " << s.n64Artist << "/" << s.n64Song << "/" << s.n64Tag
             << ", " << s.sArtist << " - " << s.sTitle << ", art " << s.n32Art << "}";
}
// Takes a snapshot through the public accessors. On a description that is not music the three
// identifiers come out as -1, which the report and unknown rows rely on.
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
    // All three values go into the block whatever the mask says: 7 for the artist, 8 for the song,
    // 9 for the tag.
    audio_fakes::vMusicTrack(r, {7, 8, 9});
    // Set after the values, so that the mask passed in is the one that counts. A field whose bit
    // is clear still holds its number, and the glue has to go by the bit and not by the value.
    r.un8Present = un8Present;
}

TEST_F(RadioContentTest, ChannelRecordsSetWhatTheChannelPlays)
{
    // The handle is taken once and used for all rows, so the test also shows that the description
    // changes its type in place while the channel keeps the same object.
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
    // A field that is no longer sent is cleared and not kept. With all bits the ids are 7/8/9,
    // without the artist bit -1/8/9, and with the tag bit alone -1/-1/9. Texts behave the same
    // way: the empty title of the third row removes "Song". The report and unknown rows carry no
    // music bits and lose all three ids, and the last row shows that music can be set again from
    // there.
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
                                             // A row with neither a report nor music bits leaves
                                             // the block with its texts and art id alone, which is
                                             // the case that has to end as the unknown type.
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
            // The market identifier belongs to report content, so it is read in the report row and
            // nowhere else.
            EXPECT_EQ(n64Value(REPORT_hMarketCID(hDescription)), kNewYork) << "the market of the report";
        }
    }
    EXPECT_EQ(sShown(hCdo(kOther)).eType, CDO_UNKNOWN) << "only the record's own channel";
}

TEST_F(RadioContentTest, SportsRecordsNameTheLeagueAndOnlyAKnownOne)
{
    // The key 0 in the block matches the identifier of the league made in SetUp, and the
    // description ends up pointing at that same league object.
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
                                         // No league was made with the key 77. The description was
                                         // set to sports by the record before, so both its type
                                         // and its league have to survive this one.
                                         audio_fakes::vSportsTrack(r, {77, 0, 0, 2, 0});
                                     }));
    EXPECT_EQ(CDO_eType(hDescription), CDO_SPORTS);
    EXPECT_EQ(SPORTS_hLeague(hDescription), m_hLeague);
}

TEST_F(RadioContentTest, ProgrammeRecordsSkipTheTunedChannelAndTheLineUpLeavesContentAlone)
{
    // Sends the artist bit alone, so the expected ids are 7 for the artist and -1 for the song and
    // the tag.
    const auto fMusic = [](VQR_TRACK_BLOCK_STRUCT& r) { vMusic(r, VQR_TRACK_HAS_A); };
    ASSERT_NO_FATAL_FAILURE(vProgramme(kOther, {61, "Other band", "Other song", "", ""}, fMusic));
    EXPECT_EQ(sShown(hCdo(kOther)), (Shown{CDO_MUSIC, 7, -1, -1, "Other band", "Other song", 61}));
    // 0x0303 carries ids only: the texts stay.
    ASSERT_NO_FATAL_FAILURE(vProgramme(
        kOther, {62, "", "", "", ""}, [](VQR_TRACK_BLOCK_STRUCT& r) { vMusic(r, VQR_TRACK_HAS_B); }, true));
    // The ids and the art are still replaced: the artist id goes from 7 to -1 as its bit is
    // missing, the song id becomes 8 and the art changes from 61 to 62.
    EXPECT_EQ(sShown(hCdo(kOther)), (Shown{CDO_MUSIC, -1, 8, -1, "Other band", "Other song", 62}));

    // The selected channel becomes the tuned one; its programme comes with the playback's reports.
    ASSERT_NO_FATAL_FAILURE(vChannel(kService, {63, "Tuned", "", "", ""}, fMusic, true));
    uint8_t un8Reception = 0;
    int16_t n16Selected = 0;
    int16_t n16Tuned = 0;
    uint8_t un8Flags = 0;
    ASSERT_TRUE(RADIO_bDecoderState(h(), &un8Reception, &n16Selected, &n16Tuned, &un8Flags));
    // Checked with ASSERT because the next step means nothing unless the service really is the
    // tuned one.
    ASSERT_EQ(n16Tuned, kService);
    ASSERT_NO_FATAL_FAILURE(vProgramme(kService, {64, "Elsewhere", "", "", ""}, fMusic));
    EXPECT_EQ(sText(CDO_hArtist(hCdo(kService))), "Tuned");
    // The art is checked beside the artist to show that the record for the tuned service was
    // skipped as a whole: 63 stays and 64 is not taken.
    EXPECT_EQ(CDO_n32ArtId(hCdo(kService)), 63);
    // The song now playing describes its service's programme, except while a scan runs.
    for (const bool bScan : {true, false})
    {
        // The scan round has to come first. It must leave "Tuned" in place, and the second round
        // then replaces it; the other way round, the text would already have changed before the
        // scan case was tried.
        m_oDecoder->bScanActive = bScan ? TRUE : FALSE;
        audio_fakes::ServiceSong sSong;
        sSong.un16ServiceId = kService;
        // No new service is named, so the record describes a song on the current service and not a
        // change to another one.
        sSong.un16NewServiceId = AUDIO_ID_NONE;
        VQR_INDICATION_RECORD_STRUCT* ps = audio_fakes::psServiceSong(m_oRecords, sSong);
        ASSERT_NE(ps, nullptr);
        audio_fakes::vContent(ps->uBody.s0403.sTrack, {67, "Now playing", "", "", ""});
        ASSERT_TRUE(bHand(h(), ps));
        CME_vProcess(m_hMonitor, TRUE);
        EXPECT_EQ(sText(CDO_hArtist(hCdo(kService))), bScan ? "Tuned" : "Now playing") << "scan " << bScan;
    }
    m_oDecoder->bScanActive = FALSE;

    // A programme for a service not in the line-up adds no channel.
    ASSERT_NO_FATAL_FAILURE(vProgramme(40, {65, "Nobody", "", "", ""}, fMusic));
    // The lookup by service id still finds nothing, so the record was dropped without a new cache
    // entry.
    EXPECT_EQ(hChannel(40), nullptr);

    // A line-up record's track block is not what the channel plays.
    audio_fakes::Channel sRoles;
    sRoles.un16ServiceId = kOther;
    sRoles.un16ChannelId = kOther + 90;
    VQR_INDICATION_RECORD_STRUCT* ps = audio_fakes::psLineUp(m_oRecords, sRoles, 50);
    ASSERT_NE(ps, nullptr);
    audio_fakes::vContent(ps->uBody.sChannel.sTrack, {66, "Line-up", "", "", ""});
    // Status 1 is the one with which a line-up record describes a channel. The record is therefore
    // accepted, and it is its track block alone that has to be left out.
    ps->un8Status = 1;
    ASSERT_TRUE(bHand(h(), ps));
    EXPECT_EQ(sText(CDO_hArtist(hCdo(kOther))), "Other band");
}

TEST_F(RadioContentTest, DescriptionsTakeTheirIdentifiersFromTheirChannelsCache)
{
    // Zeroed first, so that the two checks below show that the call filled the entries in.
    VQR_CONTENT_SERVICES_STRUCT sServices = {};
    RADIO_vFillContentServices(&sServices);
    ASSERT_NE(sServices.hCdoCidPool, nullptr);
    ASSERT_NE(sServices.bCmeUpdateCid, nullptr);
    EXPECT_EQ(sServices.hCdoCidPool(hCdo(kService)), CCACHE_hCidPool(m_oDecoder->hCache()));
    // Guards the comparison above, which would also hold if both sides were null.
    EXPECT_NE(sServices.hCdoCidPool(hCdo(kService)), nullptr);
    // Only a music description has the module's artist and song slots.
    const uint32_t un32Artist = 5;
    // The channel has had nothing but the empty content from SetUp, so its description has no slot
    // for an artist id and the update is refused.
    EXPECT_EQ(sServices.bCmeUpdateCid(hCdo(kService), CID_VQR_ARTIST_ID, &un32Artist), FALSE)
        << "unknown type";
    ASSERT_NO_FATAL_FAILURE(
        vChannel(kService, {}, [](VQR_TRACK_BLOCK_STRUCT& r) { vMusic(r, VQR_TRACK_HAS_A); }));
    // The record before made the description music with artist id 7. The update overwrites that
    // with 5, and the refused text identifier after it must leave the 5 alone.
    EXPECT_EQ(sServices.bCmeUpdateCid(hCdo(kService), CID_VQR_ARTIST_ID, &un32Artist), TRUE);
    EXPECT_EQ(sServices.bCmeUpdateCid(hCdo(kService), CID_ARTIST_TEXT, "x"), FALSE) << "not a module id";
    EXPECT_EQ(n64Value(MUSIC_hArtistId(hCdo(kService))), 5);
}

// ---------------------------------------------------------------------------------------------
// Game, flash-event and traffic-and-weather reports
// ---------------------------------------------------------------------------------------------

// The seams' record of the reports: each call and the record it was handed.
struct Reports
{
    std::vector<GAME_ALERT_GAME_REPORT_STRUCT> asGames;
    std::vector<GAME_ALERT_EVENT_REPORT_STRUCT> asEvents;
    // Each inner vector is one call, with the flag and the market widened to integers, so a whole
    // call can be compared with a row such as {130, TRUE, 29}.
    std::vector<std::vector<int32_t>> aan32Reports; // channel, on air, market
};
// The seam lambdas capture nothing and reach the fixture's lists through this pointer. It is valid
// from SetUp to the end of TearDown.
Reports* gpsReports = nullptr;

class RadioReportsTest : public radio_test::RadioContextTest
{
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RadioContextTest::SetUp());
        gpsReports = &m_sReports;
        m_oSeams.sSeams().bGameAlertGameIndication = [](KRA_OBJECT, const void* pv)
        {
            // The structure is copied because the seam gets a bare pointer to it. Pointers inside
            // the copy, such as pvData, may be compared with null later but not followed.
            gpsReports->asGames.push_back(*static_cast<const GAME_ALERT_GAME_REPORT_STRUCT*>(pv));
            return TRUE;
        };
        m_oSeams.sSeams().bGameAlertEventIndication = [](KRA_OBJECT, const void* pv)
        {
            gpsReports->asEvents.push_back(*static_cast<const GAME_ALERT_EVENT_REPORT_STRUCT*>(pv));
            return TRUE;
        };
        m_oSeams.sSeams().bReportNowIndication =
            [](KRA_OBJECT, int32_t n32Channel, BOOLEAN bOnAir, uint8_t un8Market)
        {
            gpsReports->aan32Reports.push_back({n32Channel, bOnAir, un8Market});
            return TRUE;
        };
        // The seams are replaced before this call, so anything the context reports from its
        // creation onwards already lands in the lists.
        ASSERT_TRUE(RADIO_bDecoderContextCreate(m_oDecoder->h(), kAudio, nullptr, 0, 0, 0, nullptr));
    }
    void TearDown() override
    {
        RadioContextTest::TearDown();
        // Cleared after the base class has finished, so a seam called during its teardown would
        // still find the lists.
        gpsReports = nullptr;
    }
    void vHand(uint16_t un16Code, uint8_t un8Status,
               const std::function<void(VQR_INDICATION_BODY_UNION&)>& fBody)
    {
        // The body is filled between taking the record and handing it over, the time in which the
        // test still owns it.
        VQR_INDICATION_RECORD_STRUCT* ps = m_oRecords.psTake(un16Code, un8Status);
        ASSERT_NE(ps, nullptr);
        fBody(ps->uBody);
        ASSERT_TRUE(bHand(m_oDecoder->h(), ps));
    }

    SeamRecorder m_oSeams;
    Reports m_sReports;
};

TEST_F(RadioReportsTest, GameReportsCarryTheTeamsOfTheGameAlertItem)
{
    struct Case
    {
        const char* pacWhat;
        uint8_t un8Status;
        uint8_t un8Flags;  // C4
        uint16_t un16Item; // C5
        bool bHanded;
        uint8_t un8Ended;
    };
    // Status 0 is handed on whether or not the game is over, with the flag deciding un8Ended.
    // Status 41 counts only together with the flag and then reports an ended game. Other statuses
    // are dropped, and so is a record whose item is 12 and not 11.
    const Case asCases[] = {
        {"a game on air", 0, 0, 11, true, 0},
        {"a game over", 0, RADIO_GAME_FLAG_OVER, 11, true, 1},
        {"dropped by the module", 41, RADIO_GAME_FLAG_OVER, 11, true, 1},
        {"status 41 without the flag", 41, 0, 11, false, 0},
        {"another status", 1, 0, 11, false, 0},
        {"another monitor item", 0, 0, 12, false, 0},
    };
    for (const Case& c : asCases)
    {
        m_sReports.asGames.clear();
        ASSERT_NO_FATAL_FAILURE(
            vHand(VQR_IND_0304, c.un8Status,
                  [&](VQR_INDICATION_BODY_UNION& u)
                  {
                      u.s0304.un16C1 = 10;
                      u.s0304.un16C2 = 100;
                      u.s0304.un8C4 = c.un8Flags;
                      u.s0304.un16C5 = c.un16Item;
                      // A team word holds the league in its upper 16 bits and the team in the
                      // lower 16, so (5 << 16) | 30 has to arrive as league 5 and team 30. The
                      // block's own league, 3, does not appear in the report.
                      audio_fakes::vSportsTrack(u.s0304.sTrack, {3, (5u << 16) | 30, (6u << 16) | 31, 2, 0});
                  }));
        // An ASSERT, so that element 0 below is not read from an empty list.
        ASSERT_EQ(m_sReports.asGames.size(), c.bHanded ? 1u : 0u) << c.pacWhat;
        if (c.bHanded)
        {
            const GAME_ALERT_GAME_REPORT_STRUCT& r = m_sReports.asGames[0];
            // The channel of the report comes from the field holding 100, not from the one holding
            // 10.
            EXPECT_EQ(r.un16ChannelId, 100) << c.pacWhat;
            EXPECT_EQ(r.un8Ended, c.un8Ended) << c.pacWhat;
            EXPECT_EQ(r.un8FirstLeagueId, 5) << c.pacWhat;
            EXPECT_EQ(r.un16FirstTeamId, 30) << c.pacWhat;
            EXPECT_EQ(r.un8SecondLeagueId, 6) << c.pacWhat;
            EXPECT_EQ(r.un16SecondTeamId, 31) << c.pacWhat;
            EXPECT_EQ(r.un16State, 2) << c.pacWhat;
        }
    }
}

TEST_F(RadioReportsTest, FlashEventsAndTrafficReports)
{
    struct EventCase
    {
        const char* pacWhat;
        uint8_t un8Status;
        uint8_t un8Flags; // F4
        bool bHanded;
        bool bOver;
    };
    // The flash flag decides whether an event is handed on at all, and the over flag alone is not
    // enough. An event that is over is marked by a non-null pvData, a new one by a null pvData.
    for (const EventCase& c :
         {EventCase{"a new event", 0, RADIO_EVENT_FLAG_FLASH, true, false},
          EventCase{"the event over", 0, RADIO_EVENT_FLAG_FLASH | RADIO_EVENT_FLAG_OVER, true, true},
          EventCase{"not a flash event", 0, RADIO_EVENT_FLAG_OVER, false, false},
          EventCase{"another status", 3, RADIO_EVENT_FLAG_FLASH, false, false}})
    {
        m_sReports.asEvents.clear();
        ASSERT_NO_FATAL_FAILURE(vHand(VQR_IND_0421, c.un8Status,
                                      [&](VQR_INDICATION_BODY_UNION& u)
                                      {
                                          u.s0421.un16F2 = 120;
                                          u.s0421.un32F3 = 0x12345;
                                          u.s0421.un8F4 = c.un8Flags;
                                      }));
        ASSERT_EQ(m_sReports.asEvents.size(), c.bHanded ? 1u : 0u) << c.pacWhat;
        if (c.bHanded)
        {
            EXPECT_EQ(m_sReports.asEvents[0].un32EventId, 0x12345u) << c.pacWhat;
            EXPECT_EQ(m_sReports.asEvents[0].un16ChannelId, 120) << c.pacWhat;
            EXPECT_EQ(m_sReports.asEvents[0].pvData != nullptr, c.bOver) << c.pacWhat;
        }
    }

    struct ReportCase
    {
        uint8_t un8Status;
        uint32_t un32OnAir; // F1
        std::vector<std::vector<int32_t>> aan32Expected;
    };
    // Both values of the on-air field are handed on, as a stop has to reach the receiver as well.
    // Status 2 produces no call at all.
    for (const ReportCase& c : {ReportCase{0, 1, {{130, TRUE, kNewYork}}},
                                ReportCase{0, 0, {{130, FALSE, kNewYork}}}, ReportCase{2, 1, {}}})
    {
        m_sReports.aan32Reports.clear();
        ASSERT_NO_FATAL_FAILURE(vHand(VQR_IND_0420, c.un8Status,
                                      [&](VQR_INDICATION_BODY_UNION& u)
                                      {
                                          u.s0420.un32F1 = c.un32OnAir;
                                          u.s0420.un16F2 = 130;
                                          u.s0420.un32F4 = kNewYork;
                                      }));
        EXPECT_EQ(m_sReports.aan32Reports, c.aan32Expected) << int{c.un8Status} << " " << c.un32OnAir;
    }

    // Without the services nothing is handed and every record still goes back.
    m_oSeams.sSeams().bGameAlertGameIndication = nullptr;
    m_oSeams.sSeams().bGameAlertEventIndication = nullptr;
    m_oSeams.sSeams().bReportNowIndication = nullptr;
    m_sReports = {};
    // The item and the flag are set as in the cases that were handed on above, so the missing seam
    // is the one reason why nothing arrives.
    ASSERT_NO_FATAL_FAILURE(vHand(VQR_IND_0304, 0, [](auto& u) { u.s0304.un16C5 = 11; }));
    ASSERT_NO_FATAL_FAILURE(vHand(VQR_IND_0421, 0, [](auto& u) { u.s0421.un8F4 = RADIO_EVENT_FLAG_FLASH; }));
    ASSERT_NO_FATAL_FAILURE(vHand(VQR_IND_0420, 0, [](auto&) {}));
    EXPECT_TRUE(m_sReports.asGames.empty() && m_sReports.asEvents.empty() && m_sReports.aan32Reports.empty());
}

} // namespace
