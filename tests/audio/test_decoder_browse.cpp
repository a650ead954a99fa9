// The decoder's browsing with its real task over the MODULE and radio doubles: the browse object
// made at start, the browse slots posting event 46 and the task moving the current channel and
// category, with the decoder's filter and category function; and the playback's events and song
// lists reaching the playback through the task.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "audio/browse.h"
#include "audio/category.h"
#include "audio/ccache.h"
#include "audio/channel.h"
#include "audio/decoder_browse.h"
#include "audio/playback.h"
#include "audio/songlist.h"
#include "support/real_decoder_fixture.h"

namespace
{

constexpr int16_t C0 = 200; // channel ids 200..209 on services 20..29

class DecoderBrowseTest : public real_decoder_test::RealDecoderTest
{
  protected:
    void SetUp() override
    {
        RealDecoderTest::SetUp();
        m_oModule.vReady(TRUE, FALSE, MODULE_CAPABILITY_DECODER_SERVICES);
        m_hDecoder = hStarted();
        ASSERT_NE(m_hDecoder, nullptr);
        // The line-up: ten channels; category A holds 200..203, B 205..207, C none.
        DECODER_Lock oLock(m_hDecoder);
        ASSERT_TRUE(oLock.held());
        CCACHE_OBJECT hCache = DECODER_hCCache(m_hDecoder);
        for (int16_t i = 0; i < 10; ++i)
        {
            ASSERT_NE(CCACHE_hAddChannel(hCache, static_cast<int16_t>(20 + i), static_cast<int16_t>(C0 + i)),
                      nullptr);
        }
        m_n16A = n16Category(hCache, "A", {C0, C0 + 1, C0 + 2, C0 + 3});
        m_n16B = n16Category(hCache, "B", {C0 + 5, C0 + 6, C0 + 7});
        m_n16C = n16Category(hCache, "C", {});
    }
    bool bSync() { return RealDecoderTest::bSync(m_hDecoder); }
    static int16_t n16Category(CCACHE_OBJECT hCache, const char* pacName, const std::vector<int16_t>& an16Ids)
    {
        const int16_t n16Id = CCACHE_n16AddUserCategory(hCache, 1, pacName, pacName, 0, TRUE, FALSE);
        CATEGORY_OBJECT hCategory = CCACHE_hCategory(hCache, n16Id);
        for (int16_t n16Channel : an16Ids)
        {
            EXPECT_EQ(
                CATEGORY_eAppend(hCategory, CCACHE_hGetChannel(hCache, AUDIO_ID_NONE, n16Channel, FALSE)),
                KRA_RETURN_CODE_SUCCESS);
        }
        return n16Id;
    }
    // Posts a browse through the slot and waits for the task; the current channel and category.
    template <typename F> std::pair<int16_t, int16_t> sBrowsed(F fnSlot)
    {
        EXPECT_EQ(fnSlot(), KRA_RETURN_CODE_SUCCESS);
        EXPECT_TRUE(bSync());
        return {DECODER_n16CurrentChannelId(m_hDecoder), DECODER_n16CurrentCategoryId(m_hDecoder)};
    }
    static uint8_t un8EvenOnly(KRA_OBJECT, KRA_OBJECT hChannel, void*)
    {
        return CHANNEL_n16ChannelId(hChannel) % 2 == 0 ? BROWSE_TAKE : BROWSE_SKIP;
    }
    // Lands on the third channel of every category (wrapping in a smaller one).
    static uint8_t un8ThirdEntry(KRA_OBJECT, KRA_OBJECT, void*, uint16_t* pun16Index)
    {
        *pun16Index = 2;
        return BROWSE_TAKE;
    }
    // Passes category A by and lands on the second channel of the others.
    static uint8_t un8NotAThenSecond(KRA_OBJECT, KRA_OBJECT hCategory, void* pvA, uint16_t* pun16Index)
    {
        *pun16Index = 1;
        return CATEGORY_n16CategoryId(hCategory) == *static_cast<int16_t*>(pvA) ? BROWSE_SKIP : BROWSE_TAKE;
    }

    DECODER_OBJECT m_hDecoder = nullptr;
    int16_t m_n16A = AUDIO_ID_NONE;
    int16_t m_n16B = AUDIO_ID_NONE;
    int16_t m_n16C = AUDIO_ID_NONE;
};

TEST_F(DecoderBrowseTest, TheStartMakesTheBrowseObjectAndTheTableHoldsTheSlots)
{
    DECODER_Lock oLock(m_hDecoder);
    ASSERT_TRUE(oLock.held());
    EXPECT_NE(oLock.ps()->hBrowse, nullptr);
    EXPECT_EQ(BROWSE_eMode(oLock.ps()->hBrowse), BROWSE_MODE_NONE);
    EXPECT_EQ(DECODER.eSetBrowseFilter, DECODER_eSetBrowseFilter);
    EXPECT_EQ(DECODER.eBrowseChannel, DECODER_eBrowseChannel);
    EXPECT_EQ(DECODER.eBrowseToChannel, DECODER_eBrowseToChannel);
    EXPECT_EQ(DECODER.eSetBrowseSort, DECODER_eSetBrowseSort);
    EXPECT_EQ(DECODER.eBrowseCategory, DECODER_eBrowseCategory);
    EXPECT_EQ(DECODER.eBrowseToCategory, DECODER_eBrowseToCategory);
    EXPECT_EQ(DECODER_eBrowseChannel(m_hDecoder, 2), KRA_RETURN_CODE_ERROR);
    EXPECT_EQ(DECODER_eSetBrowseFilter(m_oModule.h(), un8EvenOnly, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
}

TEST_F(DecoderBrowseTest, ChannelBrowsingMovesTheCurrentChannelThroughTheLineup)
{
    using Current = std::pair<int16_t, int16_t>;
    EXPECT_EQ(sBrowsed([&] { return DECODER_eBrowseToChannel(m_hDecoder, C0 + 5); }),
              Current(C0 + 5, m_n16B));
    EXPECT_EQ(sBrowsed([&] { return DECODER_eBrowseChannel(m_hDecoder, 1); }), Current(C0 + 6, m_n16B));
    EXPECT_EQ(sBrowsed([&] { return DECODER_eBrowseChannel(m_hDecoder, -1); }), Current(C0 + 5, m_n16B));
    EXPECT_EQ(sBrowsed([&] { return DECODER_eBrowseToChannel(m_hDecoder, C0 + 9); }),
              Current(C0 + 9, AUDIO_ID_NONE));
    EXPECT_EQ(sBrowsed([&] { return DECODER_eBrowseChannel(m_hDecoder, 1); }), Current(C0, m_n16A));
    // With the decoder's filter only even channels are stepped to.
    EXPECT_EQ(DECODER_eSetBrowseFilter(m_hDecoder, un8EvenOnly, nullptr), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sBrowsed([&] { return DECODER_eBrowseChannel(m_hDecoder, 1); }), Current(C0 + 2, m_n16A));
    EXPECT_EQ(sBrowsed([&] { return DECODER_eBrowseChannel(m_hDecoder, -1); }), Current(C0, m_n16A));
    // An unknown target leaves the current channel.
    EXPECT_EQ(sBrowsed([&] { return DECODER_eBrowseToChannel(m_hDecoder, 999); }), Current(C0, m_n16A));
}

TEST_F(DecoderBrowseTest, CategoryBrowsingMovesThroughTheCategoriesWithTheDecodersFunction)
{
    using Current = std::pair<int16_t, int16_t>;
    EXPECT_EQ(sBrowsed([&] { return DECODER_eBrowseToCategory(m_hDecoder, m_n16B); }),
              Current(C0 + 5, m_n16B));
    // Category C is empty: a category step passes it by.
    EXPECT_EQ(sBrowsed([&] { return DECODER_eBrowseCategory(m_hDecoder, 1); }), Current(C0, m_n16A));
    EXPECT_EQ(sBrowsed([&] { return DECODER_eBrowseCategory(m_hDecoder, -1); }), Current(C0 + 5, m_n16B));
    EXPECT_EQ(DECODER_eSetBrowseSort(m_hDecoder, un8NotAThenSecond, &m_n16A), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sBrowsed([&] { return DECODER_eBrowseCategory(m_hDecoder, 1); }), Current(C0 + 6, m_n16B));
    EXPECT_EQ(sBrowsed([&] { return DECODER_eBrowseToCategory(m_hDecoder, m_n16A); }),
              Current(C0 + 6, m_n16B));
}

TEST_F(DecoderBrowseTest, ATuneSetsTheBrowsePositionInTheModeItBrowsesIn)
{
    struct Case
    {
        const char* pacWhat;     // the case
        int iBrowse;             // 0 none yet, 1 by channel, 2 by category
        int16_t n16TunedService; // the service the glue reports tuned
        uint32_t un32Mode;       // the browse object's mode after it
        int16_t n16Channel;      // its channel
        int16_t n16Category;     // its category
    };
    const Case asCases[] = {
        {"never browsed", 0, 22, BROWSE_MODE_NONE, AUDIO_ID_NONE, AUDIO_ID_NONE},
        {"by channel", 1, 26, BROWSE_MODE_CHANNEL, C0 + 6, m_n16B},
        {"by category", 2, 21, BROWSE_MODE_CATEGORY, C0 + 1, AUDIO_ID_NONE},
    };
    for (const Case& rCase : asCases)
    {
        SCOPED_TRACE(rCase.pacWhat);
        if (rCase.iBrowse == 1)
        {
            ASSERT_EQ(DECODER_eBrowseToChannel(m_hDecoder, C0 + 9), KRA_RETURN_CODE_SUCCESS);
        }
        else if (rCase.iBrowse == 2)
        {
            ASSERT_EQ(DECODER_eBrowseToCategory(m_hDecoder, m_n16B), KRA_RETURN_CODE_SUCCESS);
        }
        ASSERT_TRUE(bSync());
        ASSERT_EQ(DECODER_eUpdateTunedChannel(m_hDecoder, rCase.n16TunedService, FALSE),
                  KRA_RETURN_CODE_SUCCESS);
        int16_t n16Channel = 0;
        int16_t n16Category = 0;
        uint32_t un32Mode = BROWSE_MODE_NONE;
        vWithRecord(m_hDecoder,
                    [&](DECODER_STRUCT* ps)
                    {
                        un32Mode = BROWSE_eMode(ps->hBrowse);
                        (void)BROWSE_bPosition(ps->hBrowse, &n16Channel, &n16Category);
                    });
        EXPECT_EQ(un32Mode, rCase.un32Mode);
        EXPECT_EQ(n16Channel, rCase.n16Channel);
        // The channels have no primary category, so the tune takes none; by channel the
        // position stands in the channel's first category.
        EXPECT_EQ(n16Category, rCase.n16Category);
        EXPECT_EQ(DECODER_n16CurrentChannelId(m_hDecoder), C0 + rCase.n16TunedService - 20);
    }
}

// The current channel leaves the current category: the decoder browses again the way it browses.
TEST_F(DecoderBrowseTest, TheCurrentChannelLeavingItsCategoryBrowsesAgainInTheSameMode)
{
    using Current = std::pair<int16_t, int16_t>;
    struct Case
    {
        const char* pacWhat; // the case
        bool bByCategory;    // browsing by category, else by channel
        Current sAfter;      // the current channel and category after the removal
    };
    const Case asCases[] = {
        {"by channel: one channel on", false, Current(C0 + 8, AUDIO_ID_NONE)},
        {"by category: into the category again", true, Current(C0 + 5, m_n16B)},
    };
    for (const Case& rCase : asCases)
    {
        SCOPED_TRACE(rCase.pacWhat);
        // The browse ends on the last channel of B.
        if (rCase.bByCategory)
        {
            EXPECT_EQ(DECODER_eSetBrowseSort(m_hDecoder, un8ThirdEntry, nullptr), KRA_RETURN_CODE_SUCCESS);
            EXPECT_EQ(sBrowsed([&] { return DECODER_eBrowseToCategory(m_hDecoder, m_n16B); }),
                      Current(C0 + 7, m_n16B));
        }
        else
        {
            EXPECT_EQ(sBrowsed([&] { return DECODER_eBrowseToChannel(m_hDecoder, C0 + 7); }),
                      Current(C0 + 7, m_n16B));
        }
        vWithRecord(m_hDecoder,
                    [&](DECODER_STRUCT* ps)
                    {
                        CATEGORY_vRemoveChannel(CCACHE_hCategory(ps->hCCache, m_n16B),
                                                CCACHE_hGetChannel(ps->hCCache, AUDIO_ID_NONE, C0 + 7, FALSE),
                                                FALSE);
                    });
        // The category's notice posts the browse; the second barrier stands behind it.
        ASSERT_TRUE(bSync());
        ASSERT_TRUE(bSync());
        EXPECT_EQ(Current(DECODER_n16CurrentChannelId(m_hDecoder), DECODER_n16CurrentCategoryId(m_hDecoder)),
                  rCase.sAfter);
        // B again as it was, for the next case.
        vWithRecord(m_hDecoder,
                    [&](DECODER_STRUCT* ps)
                    {
                        ASSERT_EQ(
                            CATEGORY_eAppend(CCACHE_hCategory(ps->hCCache, m_n16B),
                                             CCACHE_hGetChannel(ps->hCCache, AUDIO_ID_NONE, C0 + 7, FALSE)),
                            KRA_RETURN_CODE_SUCCESS);
                    });
        EXPECT_EQ(DECODER_eSetBrowseSort(m_hDecoder, nullptr, nullptr), KRA_RETURN_CODE_SUCCESS);
    }
}

// The tuned channel leaves its broadcast category: tuned and current category are derived again
// (it has none left), and the browse position follows them.
TEST_F(DecoderBrowseTest, TheTunedChannelLeavingItsCategoryMovesTheBrowsePosition)
{
    constexpr int16_t kRock = 5;
    auto tnSetPrimary = [&](int16_t n16Category)
    {
        vWithRecord(m_hDecoder,
                    [&](DECODER_STRUCT* ps)
                    {
                        ASSERT_TRUE(CHANNEL_bSetPrimaryCategory(
                            CCACHE_hGetChannel(ps->hCCache, 21, AUDIO_ID_NONE, FALSE), n16Category));
                    });
    };
    vWithRecord(m_hDecoder,
                [&](DECODER_STRUCT* ps)
                {
                    ASSERT_TRUE(CCACHE_bAddCategory(
                        ps->hCCache, CATEGORY_hCreate(ps->hCCache, CATEGORY_KIND_BROADCAST, kRock, "Rock",
                                                      "Rock", 0, FALSE, FALSE)));
                });
    tnSetPrimary(kRock);
    using Current = std::pair<int16_t, int16_t>;
    EXPECT_EQ(sBrowsed([&] { return DECODER_eBrowseToCategory(m_hDecoder, kRock); }), Current(C0 + 1, kRock));
    ASSERT_EQ(DECODER_eUpdateTunedChannel(m_hDecoder, 21, FALSE), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(DECODER_n16TunedCategoryId(m_hDecoder), kRock);

    tnSetPrimary(AUDIO_ID_NONE);
    ASSERT_TRUE(bSync());
    EXPECT_EQ(DECODER_n16TunedCategoryId(m_hDecoder), AUDIO_ID_NONE);
    EXPECT_EQ(DECODER_n16CurrentCategoryId(m_hDecoder), AUDIO_ID_NONE);
    vWithRecord(m_hDecoder,
                [&](DECODER_STRUCT* ps)
                {
                    int16_t n16Channel = 0;
                    int16_t n16Category = 0;
                    ASSERT_TRUE(BROWSE_bPosition(ps->hBrowse, &n16Channel, &n16Category));
                    EXPECT_EQ(BROWSE_eMode(ps->hBrowse), BROWSE_MODE_CATEGORY);
                    EXPECT_EQ(Current(n16Channel, n16Category), Current(C0 + 1, AUDIO_ID_NONE));
                });
}

TEST_F(DecoderBrowseTest, PlaybackEventsAndSongListsRunOnTheDecodersTask)
{
    PLAYBACK_OBJECT hPlayback = DECODER_hPlayback(m_hDecoder);
    ASSERT_NE(hPlayback, nullptr);
    m_oRadio.asPlayback.clear();
    EXPECT_EQ(PLAYBACK.ePlay(hPlayback), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(PLAYBACK.eSeekSong(hPlayback, -2, 1), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSync());
    ASSERT_EQ(m_oRadio.asPlayback.size(), 2u);
    EXPECT_EQ(m_oRadio.asPlayback[0].un8Kind, audio_fakes::RadioDouble::RADIO_PLAYBACK_COMMAND | 2);
    EXPECT_EQ(m_oRadio.asPlayback[1].un8Kind, 1);
    EXPECT_EQ(m_oRadio.asPlayback[1].n16Value, -2);
    // While a scan runs the task ignores them.
    {
        DECODER_Lock oLock(m_hDecoder);
        oLock.ps()->un8ScanActive = 1;
    }
    EXPECT_EQ(PLAYBACK.ePause(hPlayback), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(bSync());
    EXPECT_EQ(m_oRadio.asPlayback.size(), 2u);
    {
        DECODER_Lock oLock(m_hDecoder);
        oLock.ps()->un8ScanActive = 0;
        SCACHE_OBJECT hCache = PLAYBACK_hSongCache(hPlayback);
        for (uint32_t i = 1; i <= 3; ++i)
        {
            ASSERT_NE(SCACHE_hAddSong(hCache, i), nullptr);
        }
        ASSERT_EQ(SCACHE_eMoveCurrent(hCache, 1), SCACHE_MOVED);
    }
    // A song list joins on the task and builds its window; its destroy is done there too.
    SONGLIST_OBJECT hList = SONGLIST_hCreate(hPlayback, 0, 1, 1, 0, nullptr, nullptr);
    ASSERT_NE(hList, nullptr);
    ASSERT_TRUE(bSync());
    uint16_t un16Entries = 0;
    EXPECT_EQ(SONGLIST_eSize(hList, &un16Entries, nullptr, nullptr), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un16Entries, 3);
    SONGLIST_vDestroy(hList);
    ASSERT_TRUE(bSync());
    EXPECT_EQ(SONGLIST_bValid(hList), FALSE);
    // A list left attached goes with the decoder (the leak check sees to it).
    ASSERT_NE(SONGLIST_hCreate(hPlayback, 0, 1, 1, 0, nullptr, nullptr), nullptr);
    ASSERT_TRUE(bSync());
}

} // namespace
