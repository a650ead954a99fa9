// Playback on the decoder and radio doubles: the song cache's order, moves, removals, flush and
// cap; the songs' table; the playback's status, getters, command slots and its decoder events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "audio/audio_events.h"
#include "audio/playback.h"
#include "audio/song_tag.h"
#include "osal/osal_time.h"
#include "support/services_fixture.h"

namespace
{

using services_test::Locked;

// Fixture for the tests below. Each test gets a playback made on the decoder double, the song
// cache that belongs to that playback, and a log of what the cache tells its listeners. Calls that
// need the decoder held take a Locked on hDecoder() for their scope.
class PlaybackTest : public services_test::ServicesTest
{
  protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the lock and the playback both need the
        // decoder it provides. A fatal ASSERT here makes gtest skip the test body, so the tests
        // can use both handles without checking them again.
        ServicesTest::SetUp();
        Locked oLock(hDecoder());
        m_hPlayback = PLAYBACK_hCreate(hDecoder());
        ASSERT_NE(m_hPlayback, nullptr);
        m_hCache = PLAYBACK_hSongCache(m_hPlayback);
        ASSERT_NE(m_hCache, nullptr);
        // Mask 0xff asks for the cache's events from the start, so a test that cares only about
        // later ones clears the log first.
        ASSERT_EQ(SCACHE_bRegister(m_hCache, 0xff, vRecord, &m_aun32CacheEvents), TRUE);
    }
    // Destroys the playback while the decoder still exists, since the lock is taken on it. The
    // cache was obtained from the playback and is not released separately.
    void vReleaseServices() override
    {
        Locked oLock(hDecoder());
        PLAYBACK_vDestroy(m_hPlayback);
        m_hPlayback = nullptr;
    }
    // Each callback adds one entry holding its whole mask. Two notifications therefore stay two
    // entries in order, and tests can check the sequence as well as the bits.
    static void vRecord(KRA_OBJECT, uint32_t un32Events, void* pvLog)
    {
        static_cast<std::vector<uint32_t>*>(pvLog)->push_back(un32Events);
    }
    // The song ids in cache order, the live entry included; every index checked on the way.
    std::vector<uint32_t> aun32Ids() const
    {
        std::vector<uint32_t> aun32;
        for (int16_t i = 0; i < SCACHE_un16NumSongs(m_hCache); ++i)
        {
            SONG_OBJECT hSong = SCACHE_hSong(m_hCache, i);
            EXPECT_EQ(SONG_n16Index(hSong), i);
            aun32.push_back(SONG_un32Id(hSong));
        }
        return aun32;
    }
    // A failed ASSERT leaves only this helper, not the calling test; the streamed id tells which
    // add failed.
    void vAdd(const std::vector<uint32_t>& aun32Ids)
    {
        for (uint32_t un32Id : aun32Ids)
        {
            ASSERT_NE(SCACHE_hAddSong(m_hCache, un32Id), nullptr) << un32Id;
        }
    }
    // Runs a decoder event of the playback as the decoder's task does.
    template <typename T> void vEvent(uint32_t un32Type, const T& sPayload, BOOLEAN bScan = FALSE)
    {
        Locked oLock(hDecoder());
        PLAYBACK_vEventHandler(hDecoder(), m_hPlayback, un32Type, &sPayload, bScan);
    }

    PLAYBACK_OBJECT m_hPlayback = nullptr;
    SCACHE_OBJECT m_hCache = nullptr;
    // Masks in the order of the callbacks, one entry for each callback.
    std::vector<uint32_t> m_aun32CacheEvents;
};

constexpr uint32_t LIVE = SONG_ID_LIVE;

TEST_F(PlaybackTest, TheFirstSongBringsTheLiveEntryAndIsTimeStamped)
{
    // Setting the clock first gives the stamp check below a known time to compare with.
    ASSERT_EQ(OSAL_eTimeSet(1800000000), OSAL_SUCCESS);
    uint32_t un32Now = 0;
    ASSERT_EQ(OSAL_eTimeGetLocal(&un32Now), OSAL_SUCCESS);
    SONG_OBJECT hSong = SCACHE_hAddSong(m_hCache, 10);
    ASSERT_NE(hSong, nullptr);
    // One add makes two entries: the song at index 0 and the live entry behind it, which is why
    // the count is 2 further down.
    EXPECT_EQ(aun32Ids(), (std::vector<uint32_t>{10, LIVE}));
    SONG_OBJECT hLive = SCACHE_hLiveSong(m_hCache);
    EXPECT_EQ(hLive, SCACHE_hSong(m_hCache, 1));
    EXPECT_STREQ(STRING_pacCStr(SONG.hTitle(hLive)), "<< LIVE >>");
    EXPECT_STREQ(STRING_pacCStr(SONG.hArtist(hLive)), "<< LIVE >>");
    EXPECT_EQ(SCACHE_hNewestSong(m_hCache), hSong);
    uint32_t un32Stamp = 0;
    EXPECT_EQ(SONG.eTimeStamp(hSong, &un32Stamp), KRA_RETURN_CODE_SUCCESS);
    // The clock may move on between the reading above and the add, so the stamp may lie up to 5
    // past that reading but not before it.
    EXPECT_GE(un32Stamp, un32Now);
    EXPECT_LE(un32Stamp, un32Now + 5);
    // Reading the mask also clears it: the first read gives the time stamp bit and the second
    // gives 0. Other tests use a discarded read to start from an empty mask.
    EXPECT_EQ(SONG.un32EventMask(hSong), SONG_EVENT_TIME_STAMP);
    EXPECT_EQ(SONG.un32EventMask(hSong), 0u);
    // The live entry that came along is not announced separately; the log holds a single event for
    // the song.
    EXPECT_EQ(m_aun32CacheEvents, (std::vector<uint32_t>{SCACHE_EVENT_SONG_ADDED}));
    // The same id again is the song already there, and nothing is told.
    EXPECT_EQ(SCACHE_hAddSong(m_hCache, 10), hSong);
    EXPECT_EQ(SCACHE_un16NumSongs(m_hCache), 2);
    EXPECT_EQ(m_aun32CacheEvents.size(), 1u);
    // Neither the live id nor one outside the module's range is a song of the module.
    EXPECT_EQ(SCACHE_hAddSong(m_hCache, LIVE), nullptr);
    EXPECT_EQ(SCACHE_bRemoveSong(m_hCache, LIVE), FALSE);
}

// Checks where songs land for ids on both sides of the wrap. Ids less than 2048 apart stand in
// plain numeric order; from 2048 apart the smaller one counts as the later. So 0 comes before
// 2047, but 2048 comes before 0, and 65530 comes before 5.
TEST_F(PlaybackTest, SongsStandInTheWrappingIdOrder)
{
    struct Case
    {
        std::vector<uint32_t> aun32Added; // in this order
        std::vector<uint32_t> aun32Order; // the cache afterwards, before the live entry
    };
    const Case asCases[] = {
        {{10, 12, 11}, {10, 11, 12}},   {{65530, 5}, {65530, 5}},       {{5, 65530}, {65530, 5}},
        {{0, 2047}, {0, 2047}},         {{2047, 0}, {0, 2047}},         {{0, 2048}, {2048, 0}},
        {{2048, 0}, {2048, 0}},         {{3000, 100}, {3000, 100}},     {{100, 3000}, {3000, 100}},
        {{65535, 0, 1}, {65535, 0, 1}}, {{1, 65535, 0}, {65535, 0, 1}},
    };
    for (const Case& rCase : asCases)
    {
        // Each case starts from an empty cache, as songs left by the previous case would change
        // the expected order.
        SCACHE_vFlush(m_hCache);
        vAdd(rCase.aun32Added);
        std::vector<uint32_t> aun32Expected = rCase.aun32Order;
        aun32Expected.push_back(LIVE);
        EXPECT_EQ(aun32Ids(), aun32Expected) << rCase.aun32Added.front() << " first";
    }
    // The comparison itself: 0 equal, 1 when the first follows the second.
    const struct
    {
        uint32_t un32A, un32B;
        int16_t n16Result;
    } asCompare[] = {{7, 7, 0},    {5, 65530, 1},  {65530, 5, -1},   {2047, 0, 1},  {2048, 0, -1},
                     {0, 2048, 1}, {100, 3000, 1}, {LIVE, 65535, 1}, {0, LIVE, -1}, {SONG_ID_UNSET, LIVE, 1}};
    for (const auto& r : asCompare)
    {
        EXPECT_EQ(SCACHE_n16CompareIds(r.un32A, r.un32B), r.n16Result) << r.un32A << " vs " << r.un32B;
    }
}

// Runs 400 steps against a plain vector as the model and compares the full order after each. The
// model uses the module's own comparison, so this test checks placement and removal; the
// comparison itself is checked by the table in the test before.
TEST_F(PlaybackTest, RandomAddsAndRemovesKeepTheReferenceOrder)
{
    // The fixed seed repeats the same sequence of engine values on each run, so a failure can be
    // reproduced from its step number.
    std::mt19937 oRandom(38);
    // The range up to 4000 gives pairs on both sides of the 2048 limit. The order is then not
    // transitive: 0 precedes 2047, 2047 precedes 2048, yet 2048 precedes 0. The cache's order thus
    // depends on how an insertion scans, not only on the ids it holds.
    std::uniform_int_distribution<uint32_t> oId(0, 4000);
    std::vector<uint32_t> aun32Model;
    for (int i = 0; i < 400; ++i)
    {
        const uint32_t un32Id = oId(oRandom);
        auto it = std::find(aun32Model.begin(), aun32Model.end(), un32Id);
        // Steps 2, 5, 8 and so on remove a random song if there is one; the others add. An add
        // whose id is already in the model does nothing on either side, and the order is compared
        // all the same.
        if (i % 3 == 2 && !aun32Model.empty())
        {
            const uint32_t un32Gone = aun32Model[oRandom() % aun32Model.size()];
            aun32Model.erase(std::find(aun32Model.begin(), aun32Model.end(), un32Gone));
            ASSERT_EQ(SCACHE_bRemoveSong(m_hCache, un32Gone), TRUE);
        }
        else if (it == aun32Model.end())
        {
            // Before the first song that follows the new one.
            auto itAt = std::find_if(aun32Model.begin(), aun32Model.end(),
                                     [&](uint32_t un32) { return SCACHE_n16CompareIds(un32, un32Id) == 1; });
            aun32Model.insert(itAt, un32Id);
            ASSERT_NE(SCACHE_hAddSong(m_hCache, un32Id), nullptr);
        }
        std::vector<uint32_t> aun32Expected = aun32Model;
        aun32Expected.push_back(LIVE);
        ASSERT_EQ(aun32Ids(), aun32Expected) << "after step " << i;
    }
}

// Covers the limits of a move, which differ by direction. Too far back ends at index 0 with
// SCACHE_STOPPED, while too far forward leaves the index where it was. The live entry at index 5
// is a valid target, and a step of 0 counts as moved.
TEST_F(PlaybackTest, TheCurrentSongMovesWithinTheCache)
{
    vAdd({1, 2, 3, 4, 5}); // indices 0..4, live 5
    struct Case
    {
        int16_t n16From; // the current index before
        int16_t n16Step; // the move
        int16_t n16To;   // the current index after
        KRA_RETURN_CODE_ENUM eResult;
    };
    const Case asCases[] = {
        {2, SCACHE_STEP_TO_LIVE, 5, SCACHE_STOPPED},
        {2, 2, 4, SCACHE_MOVED},
        {2, 3, 5, SCACHE_MOVED},
        {2, 4, 2, SCACHE_STOPPED},
        {2, -1, 1, SCACHE_MOVED},
        {2, -2, 0, SCACHE_MOVED},
        {2, -5, 0, SCACHE_STOPPED},
        {2, 0, 2, SCACHE_MOVED},
        {0, -1, 0, SCACHE_STOPPED},
    };
    for (const Case& r : asCases)
    {
        // Brings the index to 0 from wherever the last case left it, so that the next step of
        // n16From lands exactly on n16From.
        ASSERT_EQ(SCACHE_eMoveCurrent(m_hCache, -100), SCACHE_STOPPED);
        ASSERT_EQ(SCACHE_eMoveCurrent(m_hCache, r.n16From), SCACHE_MOVED);
        EXPECT_EQ(SCACHE_eMoveCurrent(m_hCache, r.n16Step), r.eResult) << r.n16From << " by " << r.n16Step;
        EXPECT_EQ(SCACHE_n16CurrentIndex(m_hCache), r.n16To) << r.n16From << " by " << r.n16Step;
        EXPECT_EQ(SCACHE_hCurrentSong(m_hCache), SCACHE_hSong(m_hCache, r.n16To));
    }
    EXPECT_EQ(SCACHE_eMoveCurrent(nullptr, 1), KRA_RETURN_CODE_ERROR);
}

// Follows the current index through a removal before it, a flush and a fresh start.
TEST_F(PlaybackTest, RemovalsCloseUpAndAFlushEmptiesTheCache)
{
    vAdd({1, 2, 3, 4});
    ASSERT_EQ(SCACHE_eMoveCurrent(m_hCache, 3), SCACHE_MOVED);
    m_aun32CacheEvents.clear();
    EXPECT_EQ(SCACHE_bRemoveSong(m_hCache, 1), TRUE);
    EXPECT_EQ(aun32Ids(), (std::vector<uint32_t>{2, 3, 4, LIVE}));
    // The current song was 4 at index 3. Removing song 1 in front of it shifts the index to 2, so
    // the same song stays current.
    EXPECT_EQ(SCACHE_n16CurrentIndex(m_hCache), 2);
    // The second removal finds nothing and adds no event, so the log below still holds just one.
    EXPECT_EQ(SCACHE_bRemoveSong(m_hCache, 1), FALSE);
    EXPECT_EQ(m_aun32CacheEvents, (std::vector<uint32_t>{SCACHE_EVENT_SONG_REMOVED}));
    SCACHE_vFlush(m_hCache);
    EXPECT_EQ(SCACHE_un16NumSongs(m_hCache), 0);
    EXPECT_EQ(SCACHE_hLiveSong(m_hCache), nullptr);
    // With no entries left there is no current one, shown as -1. The live entry goes with the
    // flush too.
    EXPECT_EQ(SCACHE_n16CurrentIndex(m_hCache), -1);
    EXPECT_EQ(m_aun32CacheEvents.back(), SCACHE_EVENT_FLUSHED);
    // After a flush the next song starts the cache again with its live entry.
    vAdd({9});
    EXPECT_EQ(aun32Ids(), (std::vector<uint32_t>{9, LIVE}));
    EXPECT_EQ(SCACHE_n16CurrentIndex(m_hCache), 0);
}

// The cap counts songs without the live entry, so a full cache has SCACHE_MAX_SONGS + 1 entries,
// and adding one more song keeps that number.
TEST_F(PlaybackTest, AFullCacheLetsItsOldestSongGoFirst)
{
    for (uint32_t i = 0; i < SCACHE_MAX_SONGS; ++i)
    {
        ASSERT_NE(SCACHE_hAddSong(m_hCache, i), nullptr);
    }
    m_aun32CacheEvents.clear();
    ASSERT_NE(SCACHE_hAddSong(m_hCache, SCACHE_MAX_SONGS), nullptr);
    EXPECT_EQ(SCACHE_un16NumSongs(m_hCache), SCACHE_MAX_SONGS + 1);
    // Id 0 stood first and was dropped, so id 1 has moved up to index 0.
    EXPECT_EQ(SONG_un32Id(SCACHE_hSong(m_hCache, 0)), 1u);
    EXPECT_EQ(SONG_un32Id(SCACHE_hNewestSong(m_hCache)), SCACHE_MAX_SONGS);
    // The removal is told before the add, so a listener sees room being made before the new song
    // arrives.
    EXPECT_EQ(m_aun32CacheEvents,
              (std::vector<uint32_t>{SCACHE_EVENT_SONG_REMOVED, SCACHE_EVENT_SONG_ADDED}));
}

TEST_F(PlaybackTest, ASongsTableGivesItsValuesAndChanges)
{
    // The add leaves the time stamp bit set; the discarded mask read after it keeps that bit out
    // of the comparison below.
    SONG_OBJECT hSong = SCACHE_hAddSong(m_hCache, 42);
    ASSERT_NE(hSong, nullptr);
    (void)SONG.un32EventMask(hSong);
    SONG_vSetKind(hSong, SONG_KIND_SECOND);
    SONG_vSetDuration(hSong, 215);
    SONG_vSetModuleValue(hSong, -7);
    EXPECT_EQ(SONG_bSetTexts(hSong, "Artist", "Title"), TRUE);
    // Four setters give exactly these four bits. The module value was set as well, but it raises
    // no bit, so it has to be read to notice a change.
    EXPECT_EQ(SONG.un32EventMask(hSong),
              SONG_EVENT_KIND | SONG_EVENT_DURATION | SONG_EVENT_ARTIST | SONG_EVENT_TITLE);
    // TRUE here means the title is accepted, not that it changed; the empty mask below shows the
    // difference.
    EXPECT_EQ(SONG_bSetTitle(hSong, "Title"), TRUE);
    EXPECT_EQ(SONG.un32EventMask(hSong), 0u); // the same text changes nothing
    EXPECT_STREQ(STRING_pacCStr(SONG.hArtist(hSong)), "Artist");
    uint32_t un32Kind = 0;
    uint32_t un32Duration = 0;
    int16_t n16Value = 0;
    EXPECT_EQ(SONG.eKind(hSong, &un32Kind), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un32Kind, SONG_KIND_SECOND);
    EXPECT_EQ(SONG.eDuration(hSong, &un32Duration), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un32Duration, 215u);
    EXPECT_EQ(SONG.eModuleValue(hSong, &n16Value), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(n16Value, -7);
    // A missing out or a handle that is no song: 41, nothing written.
    KRA_OBJECT ahNoSong[] = {nullptr, m_hCache, m_hPlayback};
    for (KRA_OBJECT h : ahNoSong)
    {
        un32Kind = 77;
        EXPECT_EQ(SONG.eKind(h, &un32Kind), KRA_RETURN_CODE_ERROR);
        EXPECT_EQ(SONG.eTimeStamp(h, &un32Kind), KRA_RETURN_CODE_ERROR);
        EXPECT_EQ(un32Kind, 77u);
        EXPECT_EQ(SONG_un32Id(h), SONG_ID_UNSET);
    }
    EXPECT_EQ(SONG.eKind(hSong, nullptr), KRA_RETURN_CODE_ERROR);
    EXPECT_EQ(SONG.eDuration(hSong, nullptr), KRA_RETURN_CODE_ERROR);
    EXPECT_EQ(SONG.eModuleValue(hSong, nullptr), KRA_RETURN_CODE_ERROR);
}

// Changes one field at a time from a common base record and checks both sides: the playback's own
// mask and the event raised on the decoder.
TEST_F(PlaybackTest, AStatusRecordSetsTheBitsOfWhatChanged)
{
    const PLAYBACK_STATUS_STRUCT sBase = {1, 2, 0, 5, 6, 7, 8};
    PLAYBACK_vUpdateStatus(m_hPlayback, &sBase);
    (void)PLAYBACK.un32EventMask(m_hPlayback);
    // The first update has already raised the decoder's event, so the double's bits are cleared to
    // show only what follows.
    m_poDecoder->un32RaisedBits = 0;
    // The same record again changes nothing and tells nothing.
    PLAYBACK_vUpdateStatus(m_hPlayback, &sBase);
    EXPECT_EQ(PLAYBACK.un32EventMask(m_hPlayback), 0u);
    EXPECT_EQ(m_poDecoder->un32RaisedBits, 0u);
    struct Case
    {
        void (*vChange)(PLAYBACK_STATUS_STRUCT*);
        uint32_t un32Bits;
    };
    const Case asCases[] = {
        {[](PLAYBACK_STATUS_STRUCT* ps) { ps->un8StatusA = 9; }, PLAYBACK_EVENT_STATUS_A},
        {[](PLAYBACK_STATUS_STRUCT* ps) { ps->un8StatusB = 9; }, PLAYBACK_EVENT_STATUS_B},
        {[](PLAYBACK_STATUS_STRUCT* ps) { ps->n32Offset = -40; },
         PLAYBACK_EVENT_OFFSET | PLAYBACK_EVENT_POSITIONS},
        {[](PLAYBACK_STATUS_STRUCT* ps) { ps->n32StatusX = 9; }, PLAYBACK_EVENT_STATUS_X},
        {[](PLAYBACK_STATUS_STRUCT* ps) { ps->n32StatusY = 9; }, PLAYBACK_EVENT_STATUS_Y},
        {[](PLAYBACK_STATUS_STRUCT* ps) { ps->n16ValueP = 9; }, PLAYBACK_EVENT_VALUE_P},
        {[](PLAYBACK_STATUS_STRUCT* ps) { ps->n16ValueQ = 9; }, PLAYBACK_EVENT_VALUE_Q},
    };
    for (const Case& r : asCases)
    {
        // Returning to the base can raise bits itself, since the last case left one field changed.
        // The mask and the raised bits are therefore cleared after this update and before the
        // change under test.
        PLAYBACK_vUpdateStatus(m_hPlayback, &sBase);
        (void)PLAYBACK.un32EventMask(m_hPlayback);
        m_poDecoder->un32RaisedBits = 0;
        PLAYBACK_STATUS_STRUCT sChanged = sBase;
        r.vChange(&sChanged);
        PLAYBACK_vUpdateStatus(m_hPlayback, &sChanged);
        EXPECT_EQ(PLAYBACK.un32EventMask(m_hPlayback), r.un32Bits);
        EXPECT_EQ(m_poDecoder->un32RaisedBits, DECODER_EVENT_PLAYBACK);
    }
}

// The position getter gives the position, its distance above the start offset, and the start
// offset. With start 30, a position of 45 gives 15 above, and one of 10 is held at 30. The getter
// needs at least one out pointer; the others may be null.
TEST_F(PlaybackTest, ThePositionNeverLiesBelowTheStartOffset)
{
    uint32_t un32Position = 0;
    uint32_t un32Above = 0;
    int32_t n32Start = 0;
    PLAYBACK_vSetPosition(m_hPlayback, 20);
    ASSERT_EQ(PLAYBACK.ePosition(m_hPlayback, &un32Position, &un32Above, &n32Start), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un32Position, 20u);
    // No negative offset has been reported yet, so the start offset is 0 and the distance equals
    // the position.
    EXPECT_EQ(un32Above, 20u);
    // Offset -30: the start offset becomes 30 and the position moves up to it.
    PLAYBACK_STATUS_STRUCT sStatus = {0, 0, -30, -1, -1, 0, 0};
    PLAYBACK_vUpdateStatus(m_hPlayback, &sStatus);
    ASSERT_EQ(PLAYBACK.ePosition(m_hPlayback, &un32Position, &un32Above, &n32Start), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(n32Start, 30);
    EXPECT_EQ(un32Position, 30u);
    EXPECT_EQ(un32Above, 0u);
    PLAYBACK_vSetPosition(m_hPlayback, 10);
    EXPECT_EQ(PLAYBACK.ePosition(m_hPlayback, &un32Position, nullptr, nullptr), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un32Position, 30u);
    PLAYBACK_vSetPosition(m_hPlayback, 45);
    EXPECT_EQ(PLAYBACK.ePosition(m_hPlayback, nullptr, &un32Above, nullptr), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un32Above, 15u);
    EXPECT_EQ(PLAYBACK.ePosition(m_hPlayback, nullptr, nullptr, nullptr), KRA_RETURN_CODE_ERROR);
    EXPECT_EQ(PLAYBACK.ePosition(nullptr, &un32Position, nullptr, nullptr), KRA_RETURN_CODE_ERROR);
}

// Reads each value back under its own distinct number, so a getter that returned a neighbouring
// field would show up. The error codes differ between the getters: these answer invalid input
// where the position and the song getters answer a plain error.
TEST_F(PlaybackTest, GettersAnswerTheirCodes)
{
    int32_t n32 = 0;
    // Words never reported answer 12.
    EXPECT_EQ(PLAYBACK.eStatusX(m_hPlayback, &n32), KRA_RETURN_CODE_NOT_SUPPORTED);
    EXPECT_EQ(PLAYBACK.eStatusY(m_hPlayback, &n32), KRA_RETURN_CODE_NOT_SUPPORTED);
    const PLAYBACK_STATUS_STRUCT sStatus = {3, 4, 5, 6, 7, 8, 9};
    PLAYBACK_vUpdateStatus(m_hPlayback, &sStatus);
    EXPECT_EQ(PLAYBACK.eStatusX(m_hPlayback, &n32), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(n32, 6);
    EXPECT_EQ(PLAYBACK.eStatusY(m_hPlayback, &n32), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(n32, 7);
    uint8_t un8 = 0;
    EXPECT_EQ(PLAYBACK.eStatusA(m_hPlayback, &un8), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un8, 3);
    EXPECT_EQ(PLAYBACK.eStatusB(m_hPlayback, &un8), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un8, 4);
    EXPECT_EQ(PLAYBACK.eOffset(m_hPlayback, &n32), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(n32, 5);
    int16_t n16 = 0;
    EXPECT_EQ(PLAYBACK.eValueQ(m_hPlayback, &n16), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(n16, 9);
    // A missing out or a handle that is no playback: 10.
    EXPECT_EQ(PLAYBACK.eStatusA(m_hPlayback, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(PLAYBACK.eValueP(m_hCache, &n16), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(PLAYBACK.eStatusX(nullptr, &n32), KRA_RETURN_CODE_INVALID_INPUT);
    // Starts as TRUE so that the FALSE below must have been written by the getter.
    BOOLEAN bPaused = TRUE;
    EXPECT_EQ(PLAYBACK.eIsPaused(m_hPlayback, &bPaused), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(bPaused, FALSE);
    EXPECT_EQ(PLAYBACK_eSetPaused(m_hPlayback, TRUE), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(PLAYBACK.eIsPaused(m_hPlayback, &bPaused), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(bPaused, TRUE);
    (void)PLAYBACK.un32EventMask(m_hPlayback);
    EXPECT_EQ(PLAYBACK_eSetPaused(m_hPlayback, FALSE), KRA_RETURN_CODE_SUCCESS);
    // Leaving the paused state has its own bit, PLAYBACK_EVENT_PLAYING, rather than the paused bit
    // again.
    EXPECT_EQ(PLAYBACK.un32EventMask(m_hPlayback), PLAYBACK_EVENT_PLAYING);
    // The paused bit passed along is dropped: a tracking event cannot report a pause, only
    // tracking bits come through.
    PLAYBACK_vTrackingEvent(m_hPlayback, PLAYBACK_EVENT_TRACKING_2 | PLAYBACK_EVENT_PAUSED);
    EXPECT_EQ(PLAYBACK.un32EventMask(m_hPlayback), PLAYBACK_EVENT_TRACKING_2);
    EXPECT_EQ(PLAYBACK.un32GlueValue(m_hPlayback), 0u);
    // The count is changed on the radio double alone, so the new value shows that the getter asks
    // the glue on the call.
    m_oRadio.un32PlaybackCount = 12;
    EXPECT_EQ(PLAYBACK.un32GlueValue(m_hPlayback), 12u);
}

// Reading takes the result away, so a 3 or a 1 reads as success the second time. A 2 stays and can
// be read again as refused.
TEST_F(PlaybackTest, TheCommandResultIsReadOnceUnlessItIsTwo)
{
    const struct
    {
        uint32_t un32Result;
        KRA_RETURN_CODE_ENUM eSecondRead;
    } asCases[] = {{3, KRA_RETURN_CODE_SUCCESS}, {1, KRA_RETURN_CODE_SUCCESS}, {2, PLAYBACK_RESULT_REFUSED}};
    for (const auto& r : asCases)
    {
        PLAYBACK_vSetCommandResult(m_hPlayback, r.un32Result);
        // Only the command result bit is compared; other bits in the mask do not matter here.
        EXPECT_EQ(PLAYBACK.un32EventMask(m_hPlayback) & PLAYBACK_EVENT_COMMAND_RESULT,
                  PLAYBACK_EVENT_COMMAND_RESULT);
        EXPECT_EQ(PLAYBACK.eCommandResult(m_hPlayback), static_cast<KRA_RETURN_CODE_ENUM>(r.un32Result));
        EXPECT_EQ(PLAYBACK.eCommandResult(m_hPlayback), r.eSecondRead) << r.un32Result;
        PLAYBACK_vSetCommandResult(m_hPlayback, 0);
    }
    EXPECT_EQ(PLAYBACK.eCommandResult(nullptr), KRA_RETURN_CODE_NO_CURRENT_ENTRY);
}

// The index is kept only once the glue accepts it. After 7 is taken, 8 fails because the glue
// gives no answer and 9 because it answers with a code other than success, and the getter still
// gives 7.
TEST_F(PlaybackTest, ThePlaybackIndexIsWhatTheGlueTook)
{
    uint8_t un8Index = 0;
    EXPECT_EQ(PLAYBACK.eSetPlaybackIndex(m_hPlayback, 7), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(PLAYBACK.ePlaybackIndex(m_hPlayback, &un8Index), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un8Index, 7);
    m_oRadio.bAnswer = FALSE;
    EXPECT_EQ(PLAYBACK.eSetPlaybackIndex(m_hPlayback, 8), KRA_RETURN_CODE_ERROR);
    m_oRadio.bAnswer = TRUE;
    m_oRadio.ePlaybackIndexAnswer = static_cast<KRA_RETURN_CODE_ENUM>(4);
    // The glue's own code 4 is not passed on; the caller gets the refused result in its place.
    EXPECT_EQ(PLAYBACK.eSetPlaybackIndex(m_hPlayback, 9), PLAYBACK_RESULT_REFUSED);
    EXPECT_EQ(PLAYBACK.ePlaybackIndex(m_hPlayback, &un8Index), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un8Index, 7);
    EXPECT_EQ(PLAYBACK.ePlaybackIndex(m_hPlayback, nullptr), KRA_RETURN_CODE_ERROR);
    EXPECT_EQ(PLAYBACK.eSetPlaybackIndex(nullptr, 1), KRA_RETURN_CODE_ERROR);
}

// Each slot returns success once its event is posted; the content is checked after the double has
// pumped the queue up to that event type. Types 27 and 28 have no values to compare.
TEST_F(PlaybackTest, CommandSlotsPostTheirEvents)
{
    struct Case
    {
        KRA_RETURN_CODE_ENUM (*ePost)(PLAYBACK_OBJECT);
        uint32_t un32Type;
        int32_t n32Value; // of the control payload (29, 31, 32) or the song payload (30)
        uint8_t un8Flag;
    };
    const Case asCases[] = {
        {[](PLAYBACK_OBJECT h) { return PLAYBACK.ePause(h); }, 28, 0, 0},
        {[](PLAYBACK_OBJECT h) { return PLAYBACK.ePlay(h); }, 27, 0, 0},
        {[](PLAYBACK_OBJECT h) { return PLAYBACK.eSeekTime(h, 90000, 1); }, 29, 90000, 1},
        {[](PLAYBACK_OBJECT h) { return PLAYBACK.eSeekSong(h, -3, 1); }, 30, -3, 1},
        {[](PLAYBACK_OBJECT h) { return PLAYBACK.eCommand31(h, 1); }, 31, 0, 1},
        {[](PLAYBACK_OBJECT h) { return PLAYBACK.eCommand32(h, 0); }, 32, 0, 0},
    };
    for (const Case& r : asCases)
    {
        ASSERT_EQ(r.ePost(m_hPlayback), KRA_RETURN_CODE_SUCCESS);
        ASSERT_TRUE(m_poDecoder->bPumpUntil(r.un32Type)) << r.un32Type;
        const auto& sEvent = m_poDecoder->asEvents.back();
        if (r.un32Type == 30)
        {
            const auto s = sEvent.sPayload<PLAYBACK_SONG_PAYLOAD>();
            // The song step travels as an unsigned 16-bit value: -3 is carried as 65533 and
            // becomes -3 again with this cast. A reader that skips the cast would see a long jump
            // forward.
            EXPECT_EQ(static_cast<int16_t>(s.un16Value), r.n32Value);
            EXPECT_EQ(s.un8Flag, r.un8Flag);
        }
        else if (r.un32Type >= 29)
        {
            const auto s = sEvent.sPayload<PLAYBACK_CONTROL_PAYLOAD>();
            EXPECT_EQ(s.n32Value, r.n32Value);
            EXPECT_EQ(s.un8Flag, r.un8Flag);
        }
        EXPECT_EQ(r.ePost(nullptr), KRA_RETURN_CODE_ERROR);
    }
}

// Takes the other half of the command path, from the decoder event to the call on the glue. During
// a scan nothing is sent; otherwise each event makes exactly one call, whose kind, value and flag
// are checked.
TEST_F(PlaybackTest, TheDecoderEventsReachTheGlueUnlessAScanRuns)
{
    using Playback = audio_fakes::RadioDouble::Playback;
    constexpr uint8_t COMMAND = audio_fakes::RadioDouble::RADIO_PLAYBACK_COMMAND;
    struct Case
    {
        uint32_t un32Type;
        PLAYBACK_CONTROL_PAYLOAD sControl; // 27-29, 31, 32
        PLAYBACK_SONG_PAYLOAD sSong;       // 30
        Playback sSent;                    // what reaches the glue
    };
    const Case asCases[] = {
        {27, {}, {}, {COMMAND | 2, 0, 0}},
        {28, {}, {}, {COMMAND | 3, 0, 0}},
        {29, {70000, 1}, {}, {0, 32767, 1}},
        {29, {-70000, 0}, {}, {0, -32768, 0}},
        {30, {}, {static_cast<uint16_t>(-3), 1}, {1, -3, 1}},
        {31, {0, 1}, {}, {2, 0, 1}},
        {32, {0, 0}, {}, {3, 0, 0}},
    };
    for (const Case& r : asCases)
    {
        for (BOOLEAN bScan : {TRUE, FALSE})
        {
            // Clearing for each pass lets the size check count the calls of this one event.
            m_oRadio.asPlayback.clear();
            Locked oLock(hDecoder());
            // Type 30 is read as a song payload and the others as a control payload. The handler
            // gets an untyped pointer, so the type number is all that tells it the layout.
            const void* pv = r.un32Type == 30 ? static_cast<const void*>(&r.sSong) : &r.sControl;
            PLAYBACK_vEventHandler(hDecoder(), m_hPlayback, r.un32Type, pv, bScan);
            ASSERT_EQ(m_oRadio.asPlayback.size(), bScan == TRUE ? 0u : 1u) << r.un32Type;
            if (bScan == FALSE)
            {
                EXPECT_EQ(m_oRadio.asPlayback[0].un8Kind, r.sSent.un8Kind) << r.un32Type;
                EXPECT_EQ(m_oRadio.asPlayback[0].n16Value, r.sSent.n16Value) << r.un32Type;
                EXPECT_EQ(m_oRadio.asPlayback[0].un8Flag, r.sSent.un8Flag) << r.un32Type;
            }
        }
    }
    // Accepted controls set the paused flag from their flag; refusals keep the glue's code.
    BOOLEAN bPaused = FALSE;
    vEvent(31, PLAYBACK_CONTROL_PAYLOAD{0, 1});
    EXPECT_EQ(PLAYBACK.eIsPaused(m_hPlayback, &bPaused), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(bPaused, TRUE);
    m_oRadio.ePlaybackAnswer = static_cast<KRA_RETURN_CODE_ENUM>(PLAYBACK_COMMAND_REFUSED);
    vEvent(31, PLAYBACK_CONTROL_PAYLOAD{0, 0});
    EXPECT_EQ(PLAYBACK.eIsPaused(m_hPlayback, &bPaused), KRA_RETURN_CODE_SUCCESS);
    // The refused control had flag 0, yet the playback remains paused: the flag is applied only
    // after the glue has accepted the command.
    EXPECT_EQ(bPaused, TRUE);
    // This read also takes the result away, so the one expected after the play below must come
    // from the play itself.
    EXPECT_EQ(PLAYBACK.eCommandResult(m_hPlayback),
              static_cast<KRA_RETURN_CODE_ENUM>(PLAYBACK_COMMAND_REFUSED));
    // A refused play leaves 3; another failure of a play or pause leaves nothing.
    vEvent(27, PLAYBACK_CONTROL_PAYLOAD{});
    EXPECT_EQ(PLAYBACK.eCommandResult(m_hPlayback),
              static_cast<KRA_RETURN_CODE_ENUM>(PLAYBACK_COMMAND_REFUSED));
    m_oRadio.ePlaybackAnswer = KRA_RETURN_CODE_NO_CURRENT_ENTRY;
    vEvent(28, PLAYBACK_CONTROL_PAYLOAD{});
    EXPECT_EQ(PLAYBACK.eCommandResult(m_hPlayback), KRA_RETURN_CODE_SUCCESS);
}

} // namespace

namespace
{

// Checks the song tag's type entry and its update function. The update returns TRUE only when a
// music description's tag really changes; wrong descriptions, null data, other first words and
// repeated tags give FALSE.
TEST_F(PlaybackTest, TheSongTagTypeStoresTheTagOfAMusicDescription)
{
    EXPECT_EQ(CID_SONG_TAG_ID_TYPE.eType, static_cast<uint32_t>(CID_SONG_TAG_ID));
    EXPECT_EQ(CID_SONG_TAG_ID_TYPE.bUpdateCdo, CID_SONG_TAG_ID_bCdoUpdate);
    EXPECT_EQ(CID_SONG_TAG_ID_TYPE.bInit, nullptr);
    EXPECT_EQ(CID_SONG_TAG_ID_TYPE.tMinimumCapacity, 10u);
    Locked oLock(hDecoder());
    CDO_OBJECT hCdo = CHANNEL_hOwnCDO(hService(services_test::FIRST_SERVICE));
    ASSERT_NE(hCdo, nullptr);
    // The first word selects the kind and the second carries the tag: {0, 4321} stores 4321, while
    // {1, 999} is passed over and 999 is never stored.
    const uint32_t aun32Tagged[2] = {0, 4321};
    const uint32_t aun32Other[2] = {1, 999};
    // Not a music description: nothing.
    EXPECT_EQ(CID_SONG_TAG_ID_bCdoUpdate(hCdo, aun32Tagged), FALSE);
    // The same data refused just before is accepted after this change of type. The change keeps
    // the handle, so hCdo stays usable.
    ASSERT_EQ(CDO_hChangeType(hCdo, CDO_MUSIC), hCdo);
    EXPECT_EQ(CID_SONG_TAG_ID_bCdoUpdate(hCdo, aun32Other), FALSE);
    EXPECT_EQ(CID_SONG_TAG_ID_bCdoUpdate(hCdo, nullptr), FALSE);
    EXPECT_EQ(CID_SONG_TAG_ID_bCdoUpdate(hCdo, aun32Tagged), TRUE);
    const auto* psMusic = static_cast<const MUSIC_CONTENT_STRUCT*>(CDO_pvTypeData(hCdo));
    ASSERT_NE(psMusic, nullptr);
    uint32_t un32Tag = 0;
    EXPECT_EQ(SONG_TAG_eValue(psMusic->hSongTag, &un32Tag), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un32Tag, 4321u);
    // The same tag again changes nothing; a first word other than 0 leaves the tag.
    EXPECT_EQ(CID_SONG_TAG_ID_bCdoUpdate(hCdo, aun32Tagged), FALSE);
    EXPECT_EQ(CID_SONG_TAG_ID_bCdoUpdate(hCdo, aun32Other), FALSE);
    EXPECT_EQ(SONG_TAG_eValue(psMusic->hSongTag, &un32Tag), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un32Tag, 4321u);
}

} // namespace
