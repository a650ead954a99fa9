// Song lists on the decoder and radio doubles with a real playback: they join and leave the
// playback through the decoder's events 35 and 36 (run here as the decoder's task runs them),
// build their window around the current song, browse, and follow the song cache's additions,
// removals, flushes and current-song changes.
#include <gtest/gtest.h>

#include <vector>

#include "audio/audio_events.h"
#include "audio/playback.h"
#include "audio/songlist.h"
#include "support/services_fixture.h"

namespace
{

using services_test::Locked;

class SongListTest : public services_test::ServicesTest
{
  protected:
    void SetUp() override
    {
        ServicesTest::SetUp();
        {
            Locked oLock(hDecoder());
            m_hPlayback = PLAYBACK_hCreate(hDecoder());
        }
        ASSERT_NE(m_hPlayback, nullptr);
        m_hCache = PLAYBACK_hSongCache(m_hPlayback);
        // The decoder's task hands the playback its events.
        m_poDecoder->tnOnEvent = [this](const audio_fakes::DecoderDouble::Event& rEvent)
        {
            Locked oLock(hDecoder());
            PLAYBACK_vEventHandler(hDecoder(), m_hPlayback, rEvent.un32Type, rEvent.aun8.data(), FALSE);
        };
    }
    void vReleaseServices() override
    {
        m_poDecoder->tnOnEvent = nullptr;
        Locked oLock(hDecoder());
        PLAYBACK_vDestroy(m_hPlayback);
        m_hPlayback = nullptr;
    }
    static void vRecord(KRA_OBJECT, uint32_t un32Events, void* pvLog)
    {
        static_cast<std::vector<uint32_t>*>(pvLog)->push_back(un32Events);
    }
    // Songs 1..n (indices 0..n-1, the live entry at n) with the current song at index c.
    void vSongs(uint32_t un32Count, int16_t n16Current)
    {
        Locked oLock(hDecoder());
        for (uint32_t i = 1; i <= un32Count; ++i)
        {
            ASSERT_NE(SCACHE_hAddSong(m_hCache, i), nullptr);
        }
        (void)SCACHE_eMoveCurrent(m_hCache, -0x7ffe);
        (void)SCACHE_eMoveCurrent(m_hCache, n16Current);
    }
    // A list attached by the decoder's task.
    SONGLIST_OBJECT hList(uint16_t un16Newer, uint16_t un16Older)
    {
        SONGLIST_OBJECT h =
            SONGLIST_hCreate(m_hPlayback, 0, un16Newer, un16Older, 0xff, vRecord, &m_aun32Told);
        EXPECT_NE(h, nullptr);
        EXPECT_TRUE(m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_PLAYBACK_WORD_1));
        return h;
    }
    // The song indices of the list from its newest end to its oldest.
    std::vector<int16_t> an16Window(SONGLIST_OBJECT h) const
    {
        uint16_t un16Entries = 0;
        uint16_t un16Newer = 0;
        EXPECT_EQ(SONGLIST_eSize(h, &un16Entries, &un16Newer, nullptr), KRA_RETURN_CODE_SUCCESS);
        std::vector<int16_t> an16;
        for (int i = 0; i < un16Entries; ++i)
        {
            an16.push_back(SONG_n16Index(SONGLIST_hSong(h, static_cast<int16_t>(i - un16Newer))));
        }
        return an16;
    }
    void vDestroyList(SONGLIST_OBJECT h)
    {
        SONGLIST_vDestroy(h);
        EXPECT_TRUE(m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_PLAYBACK_WORD_2));
        EXPECT_EQ(SONGLIST_bValid(h), FALSE);
    }

    PLAYBACK_OBJECT m_hPlayback = nullptr;
    SCACHE_OBJECT m_hCache = nullptr;
    std::vector<uint32_t> m_aun32Told;
};

TEST_F(SongListTest, AListOfAnotherKindOrWithoutPlaybackIsRefused)
{
    EXPECT_EQ(SONGLIST_hCreate(m_hPlayback, 1, 2, 2, 0xff, vRecord, &m_aun32Told), nullptr);
    EXPECT_EQ(SONGLIST_hCreate(nullptr, 0, 2, 2, 0xff, vRecord, &m_aun32Told), nullptr);
    EXPECT_EQ(SONGLIST_hCreate(hCache(), 0, 2, 2, 0xff, vRecord, &m_aun32Told), nullptr);
    EXPECT_EQ(SONGLIST_eBrowse(nullptr, 1), KRA_RETURN_CODE_ERROR);
    EXPECT_EQ(SONGLIST_eSize(nullptr, nullptr, nullptr, nullptr), KRA_RETURN_CODE_ERROR);
    EXPECT_EQ(SONGLIST_hSong(nullptr, 0), nullptr);
    EXPECT_EQ(SONGLIST_un32EventMask(nullptr), 0u);
}

TEST_F(SongListTest, TheWindowStandsAroundTheCurrentSong)
{
    vSongs(5, 1);
    SONGLIST_OBJECT h = hList(2, 2);
    EXPECT_EQ(an16Window(h), (std::vector<int16_t>{3, 2, 1, 0}));
    uint16_t un16Newer = 0;
    uint16_t un16Older = 0;
    EXPECT_EQ(SONGLIST_eSize(h, nullptr, &un16Newer, &un16Older), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un16Newer, 2);
    EXPECT_EQ(un16Older, 1);
    EXPECT_EQ(SONGLIST_un32EventMask(h), SONGLIST_EVENT_LIST | SONGLIST_EVENT_SONG);
    EXPECT_EQ(m_aun32Told, (std::vector<uint32_t>{SONGLIST_EVENT_LIST | SONGLIST_EVENT_SONG}));
    // Offsets: positive older, negative newer, modulo the entries with the sign kept.
    const struct
    {
        int16_t n16Offset;
        int16_t n16Index;
    } asCases[] = {{0, 1}, {1, 0}, {-1, 2}, {-2, 3}, {2, 3}, {-3, 0}, {4, 1}, {5, 0}, {-5, 2}, {-32768, 1}};
    for (const auto& r : asCases)
    {
        EXPECT_EQ(SONG_n16Index(SONGLIST_hSong(h, r.n16Offset)), r.n16Index) << r.n16Offset;
    }
    // A song of the window changing tells 0x2.
    m_aun32Told.clear();
    {
        Locked oLock(hDecoder());
        EXPECT_EQ(SONG_bSetTitle(SCACHE_hSong(m_hCache, 2), "New"), TRUE);
        SONG_vNotify(SCACHE_hSong(m_hCache, 2));
    }
    EXPECT_EQ(m_aun32Told, (std::vector<uint32_t>{SONGLIST_EVENT_SONG}));
    vDestroyList(h);
}

TEST_F(SongListTest, BrowsingMovesTheWindowWithinTheCache)
{
    vSongs(5, 1);
    SONGLIST_OBJECT h = hList(1, 1);
    m_aun32Told.clear();
    EXPECT_EQ(SONGLIST_eBrowse(h, -3), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(an16Window(h), (std::vector<int16_t>{1, 0}));
    EXPECT_EQ(SONGLIST_eBrowse(h, 3), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(an16Window(h), (std::vector<int16_t>{4, 3, 2}));
    EXPECT_EQ(SONGLIST_eBrowse(h, 100), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(an16Window(h), (std::vector<int16_t>{5, 4}));
    // On the live entry a step forward changes nothing but is still told.
    m_aun32Told.clear();
    EXPECT_EQ(SONGLIST_eBrowse(h, 1), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(an16Window(h), (std::vector<int16_t>{5, 4}));
    EXPECT_EQ(m_aun32Told, (std::vector<uint32_t>{SONGLIST_EVENT_LIST}));
    EXPECT_EQ(SONGLIST_eBrowse(h, 0), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(m_aun32Told.size(), 2u);
    vDestroyList(h);
}

TEST_F(SongListTest, AFlushEmptiesTheListAndTheNextCurrentSongBuildsItAgain)
{
    vSongs(3, 2);
    SONGLIST_OBJECT h = hList(1, 1);
    m_aun32Told.clear();
    {
        Locked oLock(hDecoder());
        SCACHE_vFlush(m_hCache);
    }
    EXPECT_TRUE(an16Window(h).empty());
    EXPECT_EQ(SONGLIST_hSong(h, 0), nullptr);
    EXPECT_EQ(m_aun32Told, (std::vector<uint32_t>{SONGLIST_EVENT_LIST}));
    vSongs(4, 3);
    // Songs added to an empty list leave it empty until the current song is announced.
    EXPECT_TRUE(an16Window(h).empty());
    {
        Locked oLock(hDecoder());
        SCACHE_vCurrentChanged(m_hCache);
    }
    EXPECT_EQ(an16Window(h), (std::vector<int16_t>{4, 3, 2}));
    vDestroyList(h);
}

TEST_F(SongListTest, AddedAndRemovedSongsKeepTheWantedWindow)
{
    struct Case
    {
        const char* pacName;
        uint32_t un32Songs;                 // songs 1..n before the change
        int16_t n16Current;                 // the window's reference
        uint16_t un16Newer;                 // wanted
        uint16_t un16Older;                 // wanted
        std::vector<uint32_t> aun32Removed; // song ids removed, in order
        uint32_t un32Added;                 // a song id added afterwards (0: none)
        std::vector<int16_t> an16Window;    // the indices afterwards
        std::vector<uint32_t> aun32Ids;     // and their song ids
    };
    const Case asCases[] = {
        {"the oldest older song goes", 5, 1, 2, 2, {1}, 0, {2, 1, 0}, {4, 3, 2}},
        {"the reference itself goes", 5, 0, 2, 2, {1}, 0, {2, 1, 0}, {4, 3, 2}},
        {"two go from the old end", 6, 1, 1, 1, {1, 2}, 0, {1, 0}, {4, 3}},
        {"a window away from the old end stays", 6, 4, 1, 1, {1}, 0, {4, 3, 2}, {6, 5, 4}},
        {"a newer song arrives", 5, 2, 1, 1, {}, 9, {3, 2, 1}, {4, 3, 2}},
        {"an older song arrives", 5, 2, 1, 1, {}, 0x10000 - 1, {4, 3, 2}, {4, 3, 2}},
        {"the live entry only is left", 1, 0, 1, 1, {1}, 0, {0}, {SONG_ID_LIVE}},
    };
    for (const Case& r : asCases)
    {
        {
            Locked oLock(hDecoder());
            SCACHE_vFlush(m_hCache);
        }
        vSongs(r.un32Songs, r.n16Current);
        SONGLIST_OBJECT h = hList(r.un16Newer, r.un16Older);
        {
            Locked oLock(hDecoder());
            for (uint32_t un32Id : r.aun32Removed)
            {
                EXPECT_EQ(SCACHE_bRemoveSong(m_hCache, un32Id), TRUE) << r.pacName;
            }
            if (r.un32Added != 0)
            {
                EXPECT_NE(SCACHE_hAddSong(m_hCache, r.un32Added), nullptr) << r.pacName;
            }
        }
        EXPECT_EQ(an16Window(h), r.an16Window) << r.pacName;
        std::vector<uint32_t> aun32Ids;
        for (size_t i = 0; i < r.an16Window.size(); ++i)
        {
            uint16_t un16Newer = 0;
            (void)SONGLIST_eSize(h, nullptr, &un16Newer, nullptr);
            aun32Ids.push_back(SONG_un32Id(SONGLIST_hSong(h, static_cast<int16_t>(i - un16Newer))));
        }
        EXPECT_EQ(aun32Ids, r.aun32Ids) << r.pacName;
        vDestroyList(h);
    }
}

TEST_F(SongListTest, AJumpGoesByTheSongsBetweenTheCurrentOneAndTheChosenOne)
{
    vSongs(5, 1);
    SONGLIST_OBJECT h = hList(2, 2);
    const struct
    {
        int16_t n16Current; // the cache's current index at the jump
        int16_t n16Offset;  // the list offset chosen (window 3, 2, 1, 0 around 1)
        int16_t n16Sent;    // the song offset posted with event 30
    } asCases[] = {{1, -2, 2}, {1, 1, -1}, {1, 0, 1}, {5, -1, -2}, {5, 1, -4}};
    for (const auto& r : asCases)
    {
        {
            Locked oLock(hDecoder());
            (void)SCACHE_eMoveCurrent(m_hCache, -0x7ffe);
            (void)SCACHE_eMoveCurrent(m_hCache, r.n16Current);
        }
        ASSERT_EQ(PLAYBACK.eJumpToSong(m_hPlayback, h, r.n16Offset, 1), KRA_RETURN_CODE_SUCCESS);
        ASSERT_TRUE(m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_PLAYBACK_FIRST + 3));
        const auto s = m_poDecoder->asEvents.back().sPayload<PLAYBACK_SONG_PAYLOAD>();
        EXPECT_EQ(static_cast<int16_t>(s.un16Value), r.n16Sent) << r.n16Current << " " << r.n16Offset;
    }
    EXPECT_EQ(PLAYBACK.eJumpToSong(m_hPlayback, nullptr, 0, 1), KRA_RETURN_CODE_ERROR);
    vDestroyList(h);
}

TEST_F(SongListTest, AListLeavesWithThePlaybackOrOnTheCallersTaskWhenTheDecoderCannotBeAsked)
{
    vSongs(3, 1);
    SONGLIST_OBJECT h = hList(1, 1);
    // The decoder's queue cannot take the detach: the caller releases the list itself.
    auto tnTask = m_poDecoder->tnOnEvent;
    m_poDecoder->tnOnEvent = nullptr;
    KRAE_OBJECT hHandler = m_poDecoder->hHandler();
    size_t tPosted = 0;
    while (KRAE_bPostSimpleEvent(hHandler, DECODER_EVENT_TYPE_NOTIFY, 0) == TRUE)
    {
        ++tPosted;
    }
    ASSERT_GT(tPosted, 0u);
    SONGLIST_vDestroy(h);
    EXPECT_EQ(SONGLIST_bValid(h), FALSE);
    // A list made while the queue is full is refused and leaves nothing behind.
    EXPECT_EQ(SONGLIST_hCreate(m_hPlayback, 0, 1, 1, 0xff, vRecord, &m_aun32Told), nullptr);
    for (size_t i = 0; i < tPosted; ++i)
    {
        ASSERT_EQ(KRAE_eDispatchEvent(hHandler, 0), KRAE_DISPATCH_CONTINUE);
    }
    m_poDecoder->tnOnEvent = tnTask;
    // A list still attached when the playback goes is released with it (the leak check sees to it).
    SONGLIST_OBJECT hLast = hList(1, 1);
    EXPECT_EQ(SONGLIST_bValid(hLast), TRUE);
}

} // namespace
