// Channel lists over a line-up built here (services 10..33 on channel ids 100..123) with user
// categories, on the decoder and radio doubles: windows, moves, filters, category moves, the
// list following its channels and categories, the readers, and a list destroyed from its own
// notification while it is rebuilt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/audio_events.h"
#include "audio/browse.h"
#include "audio/category.h"
#include "audio/channellist.h"
#include "support/services_fixture.h"

namespace
{

using services_test::FIRST_CHANNEL;
using services_test::Locked;

// What the lists here register for: every channel bit and the channel leaving the line-up.
constexpr uint32_t LIST_MASK = CHANNELLIST_EVENT_CHANNELS | CCACHE_CHANNEL_REMOVED;

class ChannelListTest : public services_test::ServicesTest
{
  protected:
    void TearDown() override
    {
        for (CHANNELLIST_OBJECT h : m_ahLists)
        {
            CHANNELLIST_vDestroy(h);
        }
        ServicesTest::TearDown();
    }
    // A user category holding the channels of the ids, in order.
    int16_t n16Category(const char* pacName, const std::vector<int16_t>& an16Channels)
    {
        Locked oLock(hDecoder());
        const int16_t n16Id = CCACHE_n16AddUserCategory(hCache(), 1, pacName, pacName, 0, TRUE, FALSE);
        EXPECT_NE(n16Id, AUDIO_ID_NONE);
        CATEGORY_OBJECT hCategory = CCACHE_hCategory(hCache(), n16Id);
        for (int16_t n16Channel : an16Channels)
        {
            EXPECT_EQ(CATEGORY_eAppend(hCategory, hChannel(n16Channel)), KRA_RETURN_CODE_SUCCESS);
        }
        return n16Id;
    }
    KRA_OBJECT hChannel(int16_t n16ChannelId) const
    {
        return CCACHE_hGetChannel(hCache(), AUDIO_ID_NONE, n16ChannelId, FALSE);
    }
    static std::vector<int16_t> an16Ids(int16_t n16First, int16_t n16Count)
    {
        std::vector<int16_t> an16;
        for (int16_t i = 0; i < n16Count; ++i)
        {
            an16.push_back(static_cast<int16_t>(n16First + i));
        }
        return an16;
    }
    CHANNELLIST_OBJECT hList(uint32_t un32Mode, int16_t n16Channel, int16_t n16Category, uint16_t un16Before,
                             uint16_t un16After, CHANNELLIST_CHANNEL_FILTER tnFilter = nullptr,
                             void* pvFilterArgument = nullptr)
    {
        CHANNELLIST_OBJECT h =
            CHANNELLIST_hCreate(hDecoder(), un32Mode, n16Channel, n16Category, un16Before, un16After,
                                LIST_MASK, vTold, this, tnFilter, pvFilterArgument);
        if (h != nullptr)
        {
            m_ahLists.push_back(h);
        }
        return h;
    }
    // The channel ids of the list from its first entry to its last.
    static std::vector<int16_t> an16Window(CHANNELLIST_OBJECT h)
    {
        uint16_t un16Before = 0;
        const size_t tEntries = CHANNELLIST_tSize(h, &un16Before, nullptr);
        std::vector<int16_t> an16;
        for (size_t i = 0; i < tEntries; ++i)
        {
            an16.push_back(
                CHANNELLIST_n16ChannelId(h, static_cast<int16_t>(static_cast<int>(i) - un16Before)));
        }
        return an16;
    }
    static void vTold(KRA_OBJECT hList, uint32_t un32Events, void* pvTest)
    {
        auto* psTest = static_cast<ChannelListTest*>(pvTest);
        psTest->m_aun32Told.push_back(un32Events);
        if (psTest->m_bDestroyWhenTold)
        {
            psTest->m_bDestroyWhenTold = false;
            CHANNELLIST_vDestroy(hList);
            // Still safe to read while the rebuild that told it is running.
            psTest->m_tSeenAfterDestroy = CHANNELLIST_tSize(hList, nullptr, nullptr);
        }
    }
    static uint8_t un8RejectAll(KRA_OBJECT, KRA_OBJECT, void*) { return BROWSE_SKIP; }
    // Ends every walk that meets the channel of the argument.
    static uint8_t un8EndAt(KRA_OBJECT, KRA_OBJECT hChannel, void* pvChannelId)
    {
        return CHANNEL_n16ChannelId(hChannel) == *static_cast<int16_t*>(pvChannelId) ? 2 : BROWSE_TAKE;
    }
    static uint8_t un8EvenOnly(KRA_OBJECT, KRA_OBJECT hChannel, void*)
    {
        return CHANNEL_n16ChannelId(hChannel) % 2 == 0 ? BROWSE_TAKE : BROWSE_SKIP;
    }

    std::vector<CHANNELLIST_OBJECT> m_ahLists;
    std::vector<uint32_t> m_aun32Told;
    bool m_bDestroyWhenTold = false;
    size_t m_tSeenAfterDestroy = 99;
};

constexpr int16_t C0 = FIRST_CHANNEL;

TEST_F(ChannelListTest, TheWindowShrinksToTheCategory)
{
    struct Case
    {
        int16_t n16Size;                 // channels of the category, from C0 on
        uint16_t un16Before, un16After;  // wanted
        int16_t n16Reference;            // channel id
        std::vector<int16_t> an16Window; // the list's channel ids in order
        uint16_t un16PlacedBefore;       // placed before the reference
    };
    const Case asCases[] = {
        {4, 3, 3, C0, {C0 + 3, C0, C0 + 1, C0 + 2}, 1}, // shrinking before, then after
        {4, 1, 1, C0 + 1, {C0, C0 + 1, C0 + 2}, 1},
        {2, 3, 3, C0, {C0, C0 + 1}, 0},
        {1, 2, 2, C0, {C0}, 0},
        {6, 0, 2, C0 + 5, {C0 + 5, C0, C0 + 1}, 0},
        {6, 2, 0, C0, {C0 + 4, C0 + 5, C0}, 2},
    };
    int i = 0;
    for (const Case& r : asCases)
    {
        const int16_t n16Id = n16Category(("W" + std::to_string(i++)).c_str(), an16Ids(C0, r.n16Size));
        CHANNELLIST_OBJECT h =
            hList(CHANNELLIST_MODE_CATEGORY, r.n16Reference, n16Id, r.un16Before, r.un16After);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(an16Window(h), r.an16Window) << r.n16Size;
        uint16_t un16Before = 0;
        uint16_t un16After = 0;
        EXPECT_EQ(CHANNELLIST_tSize(h, &un16Before, &un16After), r.an16Window.size());
        EXPECT_EQ(un16Before, r.un16PlacedBefore) << r.n16Size;
        EXPECT_EQ(CHANNELLIST_n16CategoryId(h, 0), n16Id);
    }
}

TEST_F(ChannelListTest, MovesStepThroughTheCategoryRoundItsEnds)
{
    const int16_t n16Id = n16Category("Five", an16Ids(C0, 5));
    struct Case
    {
        int16_t n16From; // the reference before
        int16_t n16Move; // channels moved
        int16_t n16To;   // the reference after
    };
    const Case asCases[] = {{C0 + 4, 1, C0},     {C0, 7, C0 + 2},     {C0, -1, C0 + 4}, {C0, -7, C0 + 3},
                            {C0 + 2, 0, C0 + 2}, {C0 + 1, 5, C0 + 1}, {C0 + 3, 2, C0}};
    for (const Case& r : asCases)
    {
        CHANNELLIST_OBJECT h = hList(CHANNELLIST_MODE_CATEGORY, r.n16From, n16Id, 1, 1);
        ASSERT_NE(h, nullptr);
        m_aun32Told.clear();
        EXPECT_EQ(CHANNELLIST_eBrowseChannel(h, r.n16Move), KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(CHANNELLIST_n16ChannelId(h, 0), r.n16To) << r.n16From << " by " << r.n16Move;
        EXPECT_EQ(CHANNELLIST_tSize(h, nullptr, nullptr), 3u);
    }
}

TEST_F(ChannelListTest, AChannelModeListRunsInChannelIdOrderRoundTheEnds)
{
    CHANNELLIST_OBJECT h = hList(CHANNELLIST_MODE_CHANNEL, C0 + 23, AUDIO_ID_NONE, 2, 2);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(an16Window(h), (std::vector<int16_t>{C0 + 21, C0 + 22, C0 + 23, C0, C0 + 1}));
    // Offsets modulo the entries, the sign kept.
    const struct
    {
        int16_t n16Offset;
        int16_t n16Channel;
    } asCases[] = {{0, C0 + 23},  {1, C0},     {-1, C0 + 22},   {5, C0 + 23},
                   {-6, C0 + 22}, {7, C0 + 1}, {-32768, C0 + 1}};
    for (const auto& r : asCases)
    {
        EXPECT_EQ(CHANNELLIST_n16ChannelId(h, r.n16Offset), r.n16Channel) << r.n16Offset;
    }
    // A channel joining the line-up inside the window moves the list by 0: it stands in it.
    {
        Locked oLock(hDecoder());
        ASSERT_NE(CCACHE_hAddChannelDelivering(hCache(), 50, C0 - 1), nullptr);
    }
    EXPECT_EQ(an16Window(h), (std::vector<int16_t>{C0 + 21, C0 + 22, C0 + 23, C0 - 1, C0}));
    EXPECT_EQ(CHANNELLIST_eBrowseChannel(h, 4), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(CHANNELLIST_n16ChannelId(h, 0), C0 + 2);
    // The reference leaving the line-up: the list stands on the channel after it.
    {
        Locked oLock(hDecoder());
        EXPECT_EQ(CCACHE_bRemoveFromLineup(hCache(), hChannel(C0 + 2)), TRUE);
    }
    EXPECT_EQ(an16Window(h), (std::vector<int16_t>{C0, C0 + 1, C0 + 3, C0 + 4, C0 + 5}));
    // A filter taking even channel ids only: the window holds even ones.
    EXPECT_EQ(CHANNELLIST_eSetFilterAndSort(h, nullptr, nullptr, un8EvenOnly, nullptr),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(CHANNELLIST_eBrowseChannel(h, 1), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(an16Window(h), (std::vector<int16_t>{C0 + 22, C0, C0 + 4, C0 + 6, C0 + 8}));
    // A channel without a category has none; a list on an unknown channel is not made.
    EXPECT_EQ(CHANNELLIST_n16CategoryId(h, 0), AUDIO_ID_NONE);
    EXPECT_EQ(hList(CHANNELLIST_MODE_CHANNEL, 999, AUDIO_ID_NONE, 1, 1), nullptr);
    EXPECT_EQ(hList(2, C0, AUDIO_ID_NONE, 1, 1), nullptr);
    // Every slot refuses a handle that is no channel list.
    for (KRA_OBJECT hNoList : {static_cast<KRA_OBJECT>(nullptr), hCache(), hDecoder()})
    {
        EXPECT_EQ(CHANNELLIST_hChannel(hNoList, 0), nullptr);
        EXPECT_EQ(CHANNELLIST_n16ChannelId(hNoList, 0), AUDIO_ID_NONE);
        EXPECT_EQ(CHANNELLIST_n16CategoryId(hNoList, 0), AUDIO_ID_NONE);
        EXPECT_EQ(CHANNELLIST_tSize(hNoList, nullptr, nullptr), 0u);
        EXPECT_EQ(CHANNELLIST_bUpdate(hNoList, 1), FALSE);
        EXPECT_EQ(CHANNELLIST_eBrowseChannel(hNoList, 1), KRA_RETURN_CODE_INVALID_INPUT);
        EXPECT_EQ(CHANNELLIST_eSetFilterAndSort(hNoList, nullptr, nullptr, nullptr, nullptr),
                  KRA_RETURN_CODE_INVALID_INPUT);
        EXPECT_EQ(CHANNELLIST_eBrowseCategory(hNoList, 1), KRA_RETURN_CODE_INVALID_INPUT);
        EXPECT_EQ(CHANNELLIST_bModifyMask(hNoList, 1, 0), FALSE);
        CHANNELLIST_vDestroy(hNoList);
    }
}

TEST_F(ChannelListTest, StepsThatFindNothingEmptyTheListWithEveryEventPending)
{
    const int16_t n16Full = n16Category("Full", an16Ids(C0, 5));
    const int16_t n16Empty = n16Category("Empty", {});
    struct Case
    {
        const char* pacName;
        KRA_RETURN_CODE_ENUM (*eStep)(CHANNELLIST_OBJECT, int16_t n16Empty);
    };
    const Case asCases[] = {
        {"a filter that rejects every channel",
         [](CHANNELLIST_OBJECT h, int16_t)
         {
             EXPECT_EQ(CHANNELLIST_eSetFilterAndSort(h, nullptr, nullptr, un8RejectAll, nullptr),
                       KRA_RETURN_CODE_SUCCESS);
             return CHANNELLIST_eBrowseChannel(h, 1);
         }},
        {"browsing to an empty category",
         [](CHANNELLIST_OBJECT h, int16_t n16Id) { return CHANNELLIST_eBrowseToCategory(h, n16Id); }},
        {"moving within an empty category (no modulo by zero)",
         [](CHANNELLIST_OBJECT h, int16_t n16Id)
         {
             EXPECT_EQ(CHANNELLIST_eBrowseToCategory(h, n16Id), KRA_RETURN_CODE_SUCCESS);
             return CHANNELLIST_eBrowseChannel(h, 7);
         }},
    };
    for (const Case& r : asCases)
    {
        CHANNELLIST_OBJECT h = hList(CHANNELLIST_MODE_CATEGORY, C0, n16Full, 1, 1);
        ASSERT_NE(h, nullptr);
        m_aun32Told.clear();
        EXPECT_EQ(r.eStep(h, n16Empty), KRA_RETURN_CODE_SUCCESS) << r.pacName;
        EXPECT_EQ(CHANNELLIST_tSize(h, nullptr, nullptr), 0u) << r.pacName;
        ASSERT_FALSE(m_aun32Told.empty()) << r.pacName;
        EXPECT_EQ(m_aun32Told.back(), CHANNELLIST_EVENT_CHANNELS) << r.pacName;
        // Readers of an empty list.
        EXPECT_EQ(CHANNELLIST_hChannel(h, 0), nullptr);
        EXPECT_EQ(CHANNELLIST_n16ChannelId(h, 3), AUDIO_ID_NONE);
        EXPECT_EQ(CHANNELLIST_un32ChannelEventMask(h, -1), 0u);
    }
}

TEST_F(ChannelListTest, AFilterAnswerOtherThanSkipOrTakeEndsTheWalk)
{
    const int16_t n16Id = n16Category("Five", an16Ids(C0, 5));
    int16_t n16End = C0 + 1;
    CHANNELLIST_OBJECT h = hList(CHANNELLIST_MODE_CATEGORY, C0, n16Id, 0, 0, un8EndAt, &n16End);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CHANNELLIST_eBrowseChannel(h, 1), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(CHANNELLIST_tSize(h, nullptr, nullptr), 0u);
    // The same filter on a browse object through all channels: no channel past the end.
    BROWSE_OBJECT hBrowse = BROWSE_hCreate(hDecoder(), hDecoder());
    ASSERT_NE(hBrowse, nullptr);
    ASSERT_EQ(BROWSE_bSetPosition(hBrowse, BROWSE_MODE_CHANNEL, C0, AUDIO_ID_NONE), TRUE);
    ASSERT_EQ(BROWSE_bSetChannelFilter(hBrowse, un8EndAt, &n16End), TRUE);
    int16_t n16Channel = C0;
    int16_t n16Category = AUDIO_ID_NONE;
    EXPECT_EQ(BROWSE_bStep(hBrowse, 1, BROWSE_STEP_CHANNEL, &n16Channel, &n16Category, FALSE), FALSE);
    EXPECT_EQ(n16Channel, C0);
    n16End = 0;
    EXPECT_EQ(BROWSE_bStep(hBrowse, 1, BROWSE_STEP_CHANNEL, &n16Channel, &n16Category, FALSE), TRUE);
    EXPECT_EQ(n16Channel, C0 + 1);
    EXPECT_EQ(BROWSE_eCheckChannel(hBrowse, C0 + 4, AUDIO_ID_NONE), BROWSE_TAKE);
    EXPECT_EQ(BROWSE_eCheckChannel(hBrowse, AUDIO_ID_NONE, AUDIO_ID_NONE), BROWSE_SKIP);
    BROWSE_vDestroy(hBrowse);
    EXPECT_EQ(BROWSE_eMode(hBrowse), BROWSE_MODE_NONE);
    EXPECT_EQ(BROWSE_n16Offset(hBrowse), BROWSE_OFFSET_INVALID);
}

TEST_F(ChannelListTest, CategoryMovesFollowTheCategoriesAndARemovedOneSendsTheListToTheFirst)
{
    const int16_t n16A = n16Category("A", {C0, C0 + 1});
    const int16_t n16B = n16Category("B", {C0 + 5, C0 + 6, C0 + 7});
    const int16_t n16C = n16Category("C", {C0 + 9});
    CHANNELLIST_OBJECT h = hList(CHANNELLIST_MODE_CATEGORY, C0 + 6, n16B, 1, 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(an16Window(h), (std::vector<int16_t>{C0 + 5, C0 + 6, C0 + 7}));
    EXPECT_EQ(CHANNELLIST_eBrowseCategory(h, 1), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(CHANNELLIST_n16CategoryId(h, 0), n16C);
    EXPECT_EQ(an16Window(h), (std::vector<int16_t>{C0 + 9}));
    EXPECT_EQ(CHANNELLIST_eBrowseCategory(h, -1), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(CHANNELLIST_n16CategoryId(h, 0), n16B);
    EXPECT_EQ(CHANNELLIST_eBrowseCategory(h, 2), CHANNELLIST_RESULT_BAD_ARGUMENT);
    EXPECT_EQ(CHANNELLIST_eBrowseToCategory(h, AUDIO_ID_NONE), CHANNELLIST_RESULT_BAD_ARGUMENT);
    // A channel added to the followed category moves the list by 0: the window takes it.
    {
        Locked oLock(hDecoder());
        EXPECT_EQ(CATEGORY_eAppend(CCACHE_hCategory(hCache(), n16B), hChannel(C0 + 8)),
                  KRA_RETURN_CODE_SUCCESS);
    }
    EXPECT_EQ(CHANNELLIST_tSize(h, nullptr, nullptr), 3u);
    EXPECT_EQ(CHANNELLIST_eBrowseChannel(h, 3), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(CHANNELLIST_n16ChannelId(h, 0), C0 + 8);
    // The followed category goes: the list stands on the first category.
    {
        Locked oLock(hDecoder());
        CCACHE_vRemoveCategory(hCache(), n16B);
    }
    EXPECT_EQ(CHANNELLIST_n16CategoryId(h, 0), n16A);
    EXPECT_EQ(an16Window(h), (std::vector<int16_t>{C0, C0 + 1}));
    // Channel mode has no category moves.
    CHANNELLIST_OBJECT hAll = hList(CHANNELLIST_MODE_CHANNEL, C0, AUDIO_ID_NONE, 1, 1);
    EXPECT_EQ(CHANNELLIST_eBrowseCategory(hAll, 1), KRA_RETURN_CODE_ERROR);
}

TEST_F(ChannelListTest, EntriesFollowTheirChannels)
{
    const int16_t n16Id = n16Category("Four", an16Ids(C0, 4));
    CHANNELLIST_OBJECT h = hList(CHANNELLIST_MODE_CATEGORY, C0 + 1, n16Id, 1, 1);
    ASSERT_NE(h, nullptr);
    for (int16_t i = -1; i <= 1; ++i)
    {
        EXPECT_EQ(CHANNELLIST_un32ChannelEventMask(h, i), CHANNELLIST_EVENT_CHANNELS) << i;
        EXPECT_EQ(CHANNELLIST_un32ChannelEventMask(h, i), 0u) << i;
    }
    m_aun32Told.clear();
    {
        Locked oLock(hDecoder());
        EXPECT_EQ(CHANNEL_bSetLongDescription(hChannel(C0 + 2), "Evening"), TRUE);
    }
    EXPECT_EQ(m_aun32Told, (std::vector<uint32_t>{CHANNEL_EVENT_DESCRIPTION}));
    EXPECT_EQ(CHANNELLIST_un32ChannelEventMask(h, 1), CHANNEL_EVENT_DESCRIPTION);
    EXPECT_EQ(CHANNELLIST_un32ChannelEventMask(h, 0), 0u);
    // A name change of a channel in the list: the entry and the list get it, no rebuild.
    m_aun32Told.clear();
    {
        Locked oLock(hDecoder());
        EXPECT_EQ(CHANNEL_bSetShortName(hChannel(C0), "Zero"), TRUE);
    }
    EXPECT_EQ(m_aun32Told, (std::vector<uint32_t>{CHANNEL_EVENT_NAME}));
    EXPECT_EQ(CHANNELLIST_un32ChannelEventMask(h, -1), CHANNEL_EVENT_NAME);
    // Every entry marked at once.
    EXPECT_EQ(CHANNELLIST_bUpdate(h, CHANNEL_EVENT_ART | 0x80000000u), TRUE);
    EXPECT_EQ(CHANNELLIST_un32ChannelEventMask(h, 0), CHANNEL_EVENT_ART);
    // The registered mask changes on the decoder's task (event 37): art no longer counts.
    ASSERT_EQ(CHANNELLIST_eModifyRegisteredEventMask(h, CHANNEL_EVENT_ART, 2), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_CHANNEL_LIST));
    const auto sMask = m_poDecoder->asEvents.back().sPayload<DECODER_CHANNEL_LIST_PAYLOAD>();
    EXPECT_EQ(sMask.tList, reinterpret_cast<uintptr_t>(h));
    EXPECT_EQ(CHANNELLIST_bModifyMask(h, sMask.un32Mask, sMask.un32Operation), TRUE);
    EXPECT_EQ(CHANNELLIST_bUpdate(h, CHANNEL_EVENT_ART), TRUE);
    EXPECT_EQ(CHANNELLIST_un32ChannelEventMask(h, 1), 0u);
    EXPECT_EQ(CHANNELLIST_eModifyRegisteredEventMask(h, 0, 3), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(CHANNELLIST_eModifyRegisteredEventMask(nullptr, 0, 0), KRA_RETURN_CODE_INVALID_INPUT);
    // A channel leaving the line-up: the list says so and stands without it.
    m_aun32Told.clear();
    {
        Locked oLock(hDecoder());
        EXPECT_EQ(CCACHE_bRemoveFromLineup(hCache(), hChannel(C0 + 2)), TRUE);
    }
    ASSERT_FALSE(m_aun32Told.empty());
    EXPECT_NE(m_aun32Told.back() & CCACHE_CHANNEL_REMOVED, 0u);
}

TEST_F(ChannelListTest, AListDestroyedFromItsOwnNotificationDuringARebuildGoesAfterIt)
{
    const int16_t n16Id = n16Category("Four", an16Ids(C0, 4));
    CHANNELLIST_OBJECT h = CHANNELLIST_hCreate(hDecoder(), CHANNELLIST_MODE_CATEGORY, C0, n16Id, 1, 1,
                                               CHANNELLIST_EVENT_CHANNELS | CCACHE_CHANNEL_REMOVED, vTold,
                                               this, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    m_bDestroyWhenTold = true;
    {
        // The reference leaves the line-up: the list rebuilds and tells, and is destroyed then.
        Locked oLock(hDecoder());
        EXPECT_EQ(CCACHE_bRemoveFromLineup(hCache(), hChannel(C0)), TRUE);
    }
    EXPECT_FALSE(m_bDestroyWhenTold);
    EXPECT_EQ(m_tSeenAfterDestroy, 3u);
    EXPECT_EQ(KRAO_bValid(h), FALSE);
    EXPECT_EQ(CHANNELLIST_tSize(h, nullptr, nullptr), 0u);
    // The line-up goes on without the list's registrations.
    Locked oLock(hDecoder());
    EXPECT_EQ(CHANNEL_bSetShortName(hChannel(C0 + 1), "One"), TRUE);
}

} // namespace
