// Category membership kept with the channels (primary broadcast category, further user
// categories, offsets), the broadcast order by ACO and channel id, edits at the current entry of
// an iteration, sorting and renaming, and the configuration form of user categories on the real
// tag tree and configuration manager.
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/category.h"
#include "audio/support/lineup_fixture.h"
#include "core/kra_cm.h"
#include "core/kra_tag.h"
#include "core/test_cm_support.h"
#include "osal/os/posix/port/os_syscalls.h"

namespace
{

using cfg_test::TempDir;

// Counts the deliveries of a registration and gathers their bits.
struct Heard
{
    // Counts calls and not bits, so one delivery with several bits still adds one.
    uint32_t un32Calls = 0;  // deliveries
    uint32_t un32Events = 0; // bits, or-ed
};

// The user pointer must be a Heard that outlives the registration. The tests keep it as a local
// and therefore unregister, with the same callback and pointer, before it goes out of scope.
void vHeard(KRA_OBJECT /*hItem*/, uint32_t un32Events, void* pvUserData)
{
    auto* psHeard = static_cast<Heard*>(pvUserData);
    ++psHeard->un32Calls;
    psHeard->un32Events |= un32Events;
}

// Fixture for categories that are listed in the cache. The cache destroys what it lists, so there
// is no teardown here, and a test drops a category early with CCACHE_vRemoveCategory.
class CategoryMembersTest : public lineup_test::LineupTest
{
  protected:
    // A listed broadcast category.
    CATEGORY_OBJECT hBroadcast(int16_t n16Id)
    {
        CATEGORY_OBJECT hCat =
            CATEGORY_hCreate(m_hCache, CATEGORY_KIND_BROADCAST, n16Id, "Rock", "Rk", 0, FALSE, FALSE);
        EXPECT_NE(hCat, nullptr);
        // From here on the cache owns the category. The id must still be free, as a second
        // category with the same id is refused.
        EXPECT_EQ(CCACHE_bAddCategory(m_hCache, hCat), TRUE);
        return hCat;
    }
    // A listed user category with the channels (by channel id) in order.
    CATEGORY_OBJECT hUser(std::vector<int16_t> an16ChannelIds, BOOLEAN bUnique = FALSE,
                          BOOLEAN bReplace = FALSE)
    {
        // The cache picks the id, so in a fresh cache the first call gives 256 and the second 257.
        // Only the id is returned, hence the lookup of the handle that follows.
        const int16_t n16Id = CCACHE_n16AddUserCategory(m_hCache, CATEGORY_KIND_USER, "Favourites", "Fav", 0,
                                                        bUnique, bReplace);
        CATEGORY_OBJECT hCat = CCACHE_hCategory(m_hCache, n16Id);
        EXPECT_NE(hCat, nullptr);
        for (int16_t n16ChannelId : an16ChannelIds)
        {
            // The channels must have been made with hChannel beforehand, because a null handle
            // would be accepted as a reserved slot. With bUnique set and bReplace not, the ids
            // must not repeat either, or the append is refused.
            EXPECT_EQ(
                CATEGORY_eAppend(hCat, CCACHE_hGetChannel(m_hCache, AUDIO_ID_NONE, n16ChannelId, FALSE)),
                KRA_RETURN_CODE_SUCCESS);
        }
        return hCat;
    }
    // The channel ids of the entries (AUDIO_ID_NONE for a reserved slot).
    static std::vector<int16_t> an16Order(CATEGORY_OBJECT hCat)
    {
        std::vector<int16_t> an16Ids;
        for (uint16_t un16 = 0; un16 < CATEGORY_un16NumEntries(hCat); ++un16)
        {
            // Leans on CHANNEL_n16ChannelId answering AUDIO_ID_NONE for the null handle of a
            // reserved slot, so a list reads for example 1, AUDIO_ID_NONE, 1.
            an16Ids.push_back(CHANNEL_n16ChannelId(CATEGORY_hChannelAt(hCat, un16)));
        }
        return an16Ids;
    }
    static int16_t n16Categories(CHANNEL_OBJECT hCh)
    {
        // Starts at -1 so that a call which writes nothing is not taken for a channel without
        // categories.
        int16_t n16Count = -1;
        EXPECT_EQ(CHANNEL_eNumCategories(hCh, &n16Count), KRA_RETURN_CODE_SUCCESS);
        return n16Count;
    }
};

// Follows the count of deliveries through the whole test: 1 after joining, 2 after moving, still 2
// after setting the same category and after an unknown id, and 3 after leaving.
TEST_F(CategoryMembersTest, APrimaryCategoryMovesWithOneNotificationAndHoldsTheChannel)
{
    CHANNEL_OBJECT hCh = hChannel(10, 1);
    CATEGORY_OBJECT hRock = hBroadcast(3);
    CATEGORY_OBJECT hJazz = hBroadcast(5);
    Heard sHeard;
    ASSERT_EQ(CHANNEL_bRegister(hCh, CHANNEL_EVENT_CATEGORY, vHeard, &sHeard), TRUE);

    ASSERT_EQ(CHANNEL_bSetPrimaryCategory(hCh, 3), TRUE);
    EXPECT_EQ(CHANNEL_hPrimaryCategory(hCh), hRock);
    // Setting the primary category also enters the channel in that category's list; the two sides
    // change together.
    EXPECT_EQ(an16Order(hRock), std::vector<int16_t>{1});
    EXPECT_EQ(sHeard.un32Calls, 1u);
    // The category's own registration (for the channel's ids) is not one that holds the channel.
    EXPECT_EQ(CHANNEL_un32Registrations(hCh), 1u);

    ASSERT_EQ(CHANNEL_bSetPrimaryCategory(hCh, 5), TRUE);
    EXPECT_EQ(CHANNEL_hPrimaryCategory(hCh), hJazz);
    EXPECT_TRUE(an16Order(hRock).empty());
    EXPECT_EQ(an16Order(hJazz), std::vector<int16_t>{1});
    EXPECT_EQ(sHeard.un32Calls, 2u) << "leaving one and joining the other is one change";
    EXPECT_EQ(n16Categories(hCh), 1);
    EXPECT_EQ(CHANNEL_un32Registrations(hCh), 1u);

    // Setting the category the channel already has succeeds without a delivery, so listeners hear
    // of real changes only.
    EXPECT_EQ(CHANNEL_bSetPrimaryCategory(hCh, 5), TRUE);
    EXPECT_EQ(sHeard.un32Calls, 2u);
    // The refusal leaves the channel in category 5, which the next call then takes it out of.
    EXPECT_EQ(CHANNEL_bSetPrimaryCategory(hCh, 9), FALSE) << "no such category";
    EXPECT_EQ(CHANNEL_bSetPrimaryCategory(hCh, AUDIO_ID_NONE), TRUE);
    EXPECT_EQ(CHANNEL_hPrimaryCategory(hCh), nullptr);
    EXPECT_TRUE(an16Order(hJazz).empty());
    EXPECT_EQ(sHeard.un32Calls, 3u);
    // The channel lives on after this test body, so the registration must go before sHeard does.
    EXPECT_EQ(CHANNEL_bUnregister(hCh, vHeard, &sHeard), TRUE);
}

// Offsets are counted in the channel's own list of categories, with the primary one as offset 0.
TEST_F(CategoryMembersTest, CategoryOffsetsCountFromThePrimaryAndWrap)
{
    CHANNEL_OBJECT hCh = hChannel(10, 1);
    CATEGORY_OBJECT hRock = hBroadcast(7);
    // The cache gives these two the ids 256 and 257, in that order.
    CATEGORY_OBJECT hFirst = hUser({1});
    CATEGORY_OBJECT hSecond = hUser({1});
    ASSERT_EQ(CHANNEL_bSetPrimaryCategory(hCh, 7), TRUE);
    ASSERT_EQ(n16Categories(hCh), 3);

    // The list is in id order: 7 (primary), 256, 257.
    struct CASE_STRUCT
    {
        int16_t n16Offset;     // asked offset
        CATEGORY_OBJECT hWant; // category expected
    };
    // With 3 categories, offset 4 wraps to 4 - 3 = 1, the first user category. Offset -4 becomes
    // -4 + 6 = 2, the second one, and -3 comes back to the primary.
    const CASE_STRUCT asCases[] = {{0, hRock},  {1, hFirst},   {2, hSecond},  {3, hRock},
                                   {4, hFirst}, {-1, hSecond}, {-4, hSecond}, {-3, hRock}};
    for (const CASE_STRUCT& rCase : asCases)
    {
        EXPECT_EQ(CHANNEL_hCategory(hCh, rCase.n16Offset), rCase.hWant) << "offset " << rCase.n16Offset;
    }
    // 99 is no offset in a list of three, so the 2 checked below must have been written by the
    // call.
    uint16_t un16Offset = 99;
    EXPECT_EQ(CHANNEL_eCategoryOffset(hCh, CATEGORY_n16CategoryId(hSecond), &un16Offset),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un16Offset, 2);
    // Category 9 does not hold the channel, which is an ordinary answer; a missing output pointer
    // is an error.
    EXPECT_EQ(CHANNEL_eCategoryOffset(hCh, 9, &un16Offset), KRA_RETURN_CODE_NOT_AVAILABLE);
    EXPECT_EQ(CHANNEL_eCategoryOffset(hCh, 7, nullptr), KRA_RETURN_CODE_ERROR);
    int16_t n16Count = 0;
    EXPECT_EQ(CHANNEL_eNumCategories(nullptr, &n16Count), KRA_RETURN_CODE_ERROR);
    // A channel without categories has nothing to wrap round, so an offset of 1 finds null.
    EXPECT_EQ(CHANNEL_hCategory(hChannel(11, 2), 1), nullptr) << "no categories";

    // Without a primary category the count starts at the first.
    ASSERT_EQ(CHANNEL_bSetPrimaryCategory(hCh, AUDIO_ID_NONE), TRUE);
    // The list is now 256, 257: offset 0 is its first entry and -1 wraps to its last.
    EXPECT_EQ(CHANNEL_hCategory(hCh, 0), hFirst);
    EXPECT_EQ(CHANNEL_hCategory(hCh, -1), hSecond);
}

// Takes the link apart from each end in turn: the channel is reset, the category is removed, the
// channel is destroyed.
TEST_F(CategoryMembersTest, ChannelsAndCategoriesLetGoOfEachOther)
{
    CHANNEL_OBJECT hCh = hChannel(10, 1);
    CHANNEL_OBJECT hOther = hChannel(20, 2);
    hBroadcast(3);
    // Channel 1 is entered twice but counts as one membership, so with the primary category its
    // count is 2.
    CATEGORY_OBJECT hMine = hUser({1, 2, 1});
    ASSERT_EQ(CHANNEL_bSetPrimaryCategory(hCh, 3), TRUE);
    ASSERT_EQ(n16Categories(hCh), 2);
    EXPECT_EQ(CHANNEL_bKeep(hCh), TRUE) << "a user category keeps its channels through a refresh";
    EXPECT_EQ(CHANNEL_bKeep(hOther), TRUE);

    // A reset leaves the module's category, not the user's.
    CHANNEL_vReset(hCh);
    EXPECT_EQ(CHANNEL_hPrimaryCategory(hCh), nullptr);
    EXPECT_EQ(n16Categories(hCh), 1);

    // A category going lets its channels go.
    Heard sHeard;
    ASSERT_EQ(CHANNEL_bRegister(hOther, CHANNEL_EVENT_CATEGORY, vHeard, &sHeard), TRUE);
    // Removing the category releases both entries of channel 1 and the one of channel 2. Channel 1
    // had lost its broadcast category in the reset, so nothing keeps it now.
    CCACHE_vRemoveCategory(m_hCache, CATEGORY_n16CategoryId(hMine));
    EXPECT_EQ(n16Categories(hCh), 0);
    EXPECT_EQ(CHANNEL_bKeep(hCh), FALSE);
    EXPECT_EQ(sHeard.un32Calls, 1u);
    EXPECT_EQ(CHANNEL_bUnregister(hOther, vHeard, &sHeard), TRUE);

    // A channel going leaves its categories, and nothing holds it any more: it is freed.
    CATEGORY_OBJECT hAgain = hUser({2, 2});
    ASSERT_EQ(CHANNEL_bKeep(hOther), TRUE);
    // The channel has two entries in hAgain and both must go, or the category would be left with a
    // handle to a freed object. Afterwards hOther may only be asked whether it is valid.
    CHANNEL_vDestroy(hOther);
    EXPECT_EQ(KRAO_bValid(hOther), FALSE);
    EXPECT_EQ(CATEGORY_un16NumEntries(hAgain), 0);
}

// The members join out of order, so the expected list can only come from the place each one is
// given as it joins.
TEST_F(CategoryMembersTest, BroadcastOrderFollowsTheAcoThenTheChannelId)
{
    struct MEMBER_STRUCT
    {
        int16_t n16ChannelId; // channel id (service id is ten times it)
        uint16_t un16Aco;     // its ACO
    };
    // Channels 2 and 3 share ACO 10 and go by id, followed by 5 with 20 and 4 with 30. Channel 1
    // has no ACO, so it is compared by id alone, and 1 is lower than the others.
    const MEMBER_STRUCT asMembers[] = {{4, 30}, {1, CHANNEL_ACO_NONE}, {3, 10}, {2, 10}, {5, 20}};
    CATEGORY_OBJECT hCat = hBroadcast(3);
    for (const MEMBER_STRUCT& rMember : asMembers)
    {
        // The ACO is set before the channel joins, so it already counts when the place is chosen.
        // The service id of ten times the channel id is what the lookups by 40 and 10 below rely
        // on.
        CHANNEL_OBJECT hCh = hChannel(static_cast<int16_t>(rMember.n16ChannelId * 10), rMember.n16ChannelId);
        (void)CHANNEL_bSetAco(hCh, rMember.un16Aco);
        ASSERT_EQ(CHANNEL_bSetPrimaryCategory(hCh, 3), TRUE);
    }
    // Equal ACOs and a missing one fall back to the channel id; insertion keeps the order.
    EXPECT_EQ(an16Order(hCat), (std::vector<int16_t>{1, 2, 3, 5, 4}));

    Heard sHeard;
    // Registering here delivers nothing by itself, so the first call counted is the move of
    // channel 4.
    ASSERT_EQ(CATEGORY_bRegister(hCat, CATEGORY_EVENT_CHANNELS, vHeard, &sHeard, FALSE), TRUE);
    // Service id 40 is channel 4. Its ACO falls from 30 to 5, below the 10 of channels 2 and 3,
    // while channel 1 stays in front because that pair is compared by id.
    ASSERT_EQ(CHANNEL_bSetAco(CCACHE_hGetChannel(m_hCache, 40, AUDIO_ID_NONE, FALSE), 5), TRUE);
    EXPECT_EQ(an16Order(hCat), (std::vector<int16_t>{1, 4, 2, 3, 5})) << "channel 4 now has the lowest ACO";
    EXPECT_EQ(sHeard.un32Calls, 1u);

    // A new channel id moves the channel too (channel 1 keeps no ACO and sorts by id).
    ASSERT_EQ(CHANNEL_bSetChannelId(CCACHE_hGetChannel(m_hCache, 10, AUDIO_ID_NONE, FALSE), 9), TRUE);
    // Without an ACO, channel 9 is compared by id with each of the others and is higher than all
    // of them, so it goes from the front to the end.
    EXPECT_EQ(an16Order(hCat), (std::vector<int16_t>{4, 2, 3, 5, 9}));
    EXPECT_EQ(sHeard.un32Calls, 2u);
    EXPECT_EQ(CATEGORY_bUnregister(hCat, vHeard, &sHeard), TRUE);
    // The order of a user category is its own, so a re-sort is refused, even for an empty one.
    EXPECT_EQ(CATEGORY_eResort(hUser({})), KRA_RETURN_CODE_NOT_SUPPORTED);
}

// Changing the order under a running walk could skip or repeat entries, so the walk has to finish
// first.
TEST_F(CategoryMembersTest, AResortAskedDuringAnIterationRunsWhenItEnds)
{
    CATEGORY_OBJECT hCat = hBroadcast(3);
    for (int16_t n16 = 1; n16 <= 3; ++n16)
    {
        CHANNEL_OBJECT hCh = hChannel(static_cast<int16_t>(n16 * 10), n16);
        ASSERT_EQ(CHANNEL_bSetPrimaryCategory(hCh, 3), TRUE);
    }
    struct WALK_STRUCT
    {
        CCACHE_OBJECT hCache;          // where channel 1 is
        std::vector<int16_t> an16Seen; // channel ids visited
        // Starts as success, so the NOT_READY expected below also shows that the callback reached
        // the call.
        KRA_RETURN_CODE_ENUM eResort;  // the re-sort's answer inside the walk
    } sWalk{m_hCache, {}, KRA_RETURN_CODE_SUCCESS};
    const auto n16Visit = [](CATEGORY_OBJECT hCategory, uint16_t /*un16Index*/, KRA_OBJECT hChannel,
                             void* pvArg) -> int16_t
    {
        auto* psWalk = static_cast<WALK_STRUCT*>(pvArg);
        psWalk->an16Seen.push_back(CHANNEL_n16ChannelId(hChannel));
        // Only the first visit makes the changes; the later ones record what the walk still sees.
        if (psWalk->an16Seen.size() == 1)
        {
            // Channel 1 gets the highest ACO: it belongs at the end, but the walk keeps its order.
            (void)CHANNEL_bSetAco(hChannel, 1);
            (void)CHANNEL_bSetAco(CCACHE_hGetChannel(psWalk->hCache, 20, AUDIO_ID_NONE, FALSE), 0);
            // The call answers NOT_READY, yet the request is not lost: the new order is in place
            // once CATEGORY_eIterate has returned.
            psWalk->eResort = CATEGORY_eResort(hCategory);
        }
        // Goes on one entry at a time and stops at the third visit, before the walk would wrap to
        // the start.
        return (psWalk->an16Seen.size() < 3) ? 1 : 0;
    };
    ASSERT_EQ(CATEGORY_eIterate(hCat, n16Visit, &sWalk), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sWalk.an16Seen, (std::vector<int16_t>{1, 2, 3}));
    EXPECT_EQ(sWalk.eResort, KRA_RETURN_CODE_NOT_READY);
    // Channel 3 has no ACO and sorts by id among the others.
    EXPECT_EQ(an16Order(hCat), (std::vector<int16_t>{2, 1, 3}));
}

// Each row makes a fresh list 1, 2, 3, walks to one entry, does one edit there and compares the
// list. Afterwards the channels' own view of their membership must agree with it.
TEST_F(CategoryMembersTest, EditsAtTheCurrentEntryFollowTheUniquenessRule)
{
    // Channels 1 to 3 fill the list and 4 is the one not in it yet; 99 in the table is not made at
    // all.
    for (int16_t n16 = 1; n16 <= 4; ++n16)
    {
        (void)hChannel(static_cast<int16_t>(n16 * 10), n16);
    }
    enum OP_ENUM
    {
        AFTER,
        BEFORE,
        REPLACE,
        REMOVE
    };
    struct CASE_STRUCT
    {
        const char* pacName; // what the row shows
        BOOLEAN bUnique;     // category flags
        BOOLEAN bReplace;
        uint16_t un16AtIndex;          // the entry the edit is made at (entries 1, 2, 3)
        OP_ENUM eOp;                   // the edit
        int16_t n16ChannelId;          // its channel id
        KRA_RETURN_CODE_ENUM eWant;    // its answer
        std::vector<int16_t> an16Want; // the entries afterwards
    };
    constexpr int16_t NONE = AUDIO_ID_NONE;
    // In "unique moves before" the walk stands on channel 3: channel 1 leaves the front and lands
    // before it, giving 2, 1, 3. In "replace moves" channel 3 takes the place of 1 and its old
    // entry goes, so three entries become 3, 2. Moving the current channel next to itself succeeds
    // and changes nothing. AUDIO_ID_NONE puts in a reserved slot, while an unknown id is an error.
    const std::vector<CASE_STRUCT> asCases = {
        {"insert after", FALSE, FALSE, 0, AFTER, 4, KRA_RETURN_CODE_SUCCESS, {1, 4, 2, 3}},
        {"insert before", FALSE, FALSE, 1, BEFORE, 4, KRA_RETURN_CODE_SUCCESS, {1, 4, 2, 3}},
        {"duplicate allowed", FALSE, FALSE, 2, AFTER, 1, KRA_RETURN_CODE_SUCCESS, {1, 2, 3, 1}},
        {"unique refuses", TRUE, FALSE, 0, AFTER, 3, KRA_RETURN_CODE_ALREADY_PRESENT, {1, 2, 3}},
        {"unique moves after", TRUE, TRUE, 0, AFTER, 3, KRA_RETURN_CODE_SUCCESS, {1, 3, 2}},
        {"unique moves before", TRUE, TRUE, 2, BEFORE, 1, KRA_RETURN_CODE_SUCCESS, {2, 1, 3}},
        {"moving the current one", TRUE, TRUE, 1, AFTER, 2, KRA_RETURN_CODE_SUCCESS, {1, 2, 3}},
        {"replace", FALSE, FALSE, 1, REPLACE, 4, KRA_RETURN_CODE_SUCCESS, {1, 4, 3}},
        {"replace refused", TRUE, FALSE, 1, REPLACE, 3, KRA_RETURN_CODE_ALREADY_PRESENT, {1, 2, 3}},
        {"replace moves", TRUE, TRUE, 0, REPLACE, 3, KRA_RETURN_CODE_SUCCESS, {3, 2}},
        {"reserved slot", FALSE, FALSE, 0, AFTER, NONE, KRA_RETURN_CODE_SUCCESS, {1, NONE, 2, 3}},
        {"unknown channel", FALSE, FALSE, 0, AFTER, 99, KRA_RETURN_CODE_ERROR, {1, 2, 3}},
        {"remove", FALSE, FALSE, 1, REMOVE, NONE, KRA_RETURN_CODE_SUCCESS, {1, 3}},
    };
    struct EDIT_STRUCT
    {
        const CASE_STRUCT* psCase;    // the row
        KRA_RETURN_CODE_ENUM eResult; // what the edit answered
        // Written only by the REMOVE row, and checked only there.
        KRA_RETURN_CODE_ENUM eAgain;  // a second removal at the same visit
    };
    for (const CASE_STRUCT& rCase : asCases)
    {
        CATEGORY_OBJECT hCat = hUser({1, 2, 3}, rCase.bUnique, rCase.bReplace);
        EDIT_STRUCT sEdit{&rCase, KRA_RETURN_CODE_SUCCESS, KRA_RETURN_CODE_SUCCESS};
        const auto n16Edit = [](CATEGORY_OBJECT hCategory, uint16_t un16Index, KRA_OBJECT,
                                void* pvArg) -> int16_t
        {
            auto* psEdit = static_cast<EDIT_STRUCT*>(pvArg);
            // Steps on by one until the wanted index is reached. The edit is then made and 0
            // returned, so it happens once per row.
            if (un16Index < psEdit->psCase->un16AtIndex)
            {
                return 1;
            }
            switch (psEdit->psCase->eOp)
            {
            case AFTER:
                psEdit->eResult = CATEGORY_eInsertAfterCurrent(hCategory, psEdit->psCase->n16ChannelId);
                break;
            case BEFORE:
                psEdit->eResult = CATEGORY_eInsertBeforeCurrent(hCategory, psEdit->psCase->n16ChannelId);
                break;
            case REPLACE:
                psEdit->eResult = CATEGORY_eReplaceCurrent(hCategory, psEdit->psCase->n16ChannelId);
                break;
            case REMOVE:
                // The second call must fail within the same visit. If it took the next entry as
                // well, the list would end as 1 and not as 1, 3.
                psEdit->eResult = CATEGORY_eRemoveCurrent(hCategory);
                psEdit->eAgain = CATEGORY_eRemoveCurrent(hCategory);
                break;
            }
            return 0;
        };
        ASSERT_EQ(CATEGORY_eIterate(hCat, n16Edit, &sEdit), KRA_RETURN_CODE_SUCCESS) << rCase.pacName;
        EXPECT_EQ(sEdit.eResult, rCase.eWant) << rCase.pacName;
        EXPECT_EQ(an16Order(hCat), rCase.an16Want) << rCase.pacName;
        if (rCase.eOp == REMOVE)
        {
            EXPECT_EQ(sEdit.eAgain, KRA_RETURN_CODE_NOT_READY) << rCase.pacName;
        }
        // Every channel is a member exactly while it has an entry.
        for (int16_t n16 = 1; n16 <= 4; ++n16)
        {
            CHANNEL_OBJECT hCh = CCACHE_hGetChannel(m_hCache, AUDIO_ID_NONE, n16, FALSE);
            // Compares the category's list with the channel's list of categories, in both
            // directions. After "replace moves", channels 2 and 3 are members, while 1 has lost
            // its membership and 4 did not gain one.
            const bool bListed = CATEGORY_n32IndexOfChannelId(hCat, n16) >= 0;
            uint16_t un16Offset = 0;
            EXPECT_EQ(CHANNEL_eCategoryOffset(hCh, CATEGORY_n16CategoryId(hCat), &un16Offset) ==
                          KRA_RETURN_CODE_SUCCESS,
                      bListed)
                << rCase.pacName << ", channel " << n16;
        }
        // Removing the category before the next row keeps its memberships out of that row and out
        // of the final check, which expects no channel to be held.
        CCACHE_vRemoveCategory(m_hCache, CATEGORY_n16CategoryId(hCat));
    }
    for (int16_t n16 = 1; n16 <= 4; ++n16)
    {
        EXPECT_EQ(CHANNEL_bKeep(CCACHE_hGetChannel(m_hCache, AUDIO_ID_NONE, n16, FALSE)), FALSE)
            << "channel " << n16 << " is held by nothing once its categories are gone";
    }

    // Outside an iteration, and on a broadcast category.
    CATEGORY_OBJECT hCat = hUser({1});
    // This category has not been iterated, so there is no current entry to edit.
    EXPECT_EQ(CATEGORY_eInsertAfterCurrent(hCat, 2), KRA_RETURN_CODE_NOT_READY);
    EXPECT_EQ(CATEGORY_eReplaceCurrent(hCat, 2), KRA_RETURN_CODE_NOT_READY);
    // The kind is answered first: no iteration is running here either, yet the answer is the
    // broadcast one and not NOT_READY.
    EXPECT_EQ(CATEGORY_eInsertBeforeCurrent(hBroadcast(3), 2), CATEGORY_RESULT_BROADCAST);
}

// The insertion shifts the current entry up by one, and the walk has to move its position with it.
// Otherwise the next step of 1 would visit channel 1 again.
TEST_F(CategoryMembersTest, AnEntryPutInBeforeTheCurrentOneIsNotVisitedAgain)
{
    for (int16_t n16 = 1; n16 <= 4; ++n16)
    {
        (void)hChannel(static_cast<int16_t>(n16 * 10), n16);
    }
    CATEGORY_OBJECT hCat = hUser({1, 2, 3});
    // Both parts are needed: the index shows the shift, the channel id shows which entry was
    // really visited.
    std::vector<std::pair<uint16_t, int16_t>> asVisits; // index and channel id of each visit
    const auto n16Walk = [](CATEGORY_OBJECT hCategory, uint16_t un16Index, KRA_OBJECT hChannel,
                            void* pvArg) -> int16_t
    {
        auto* pasVisits = static_cast<std::vector<std::pair<uint16_t, int16_t>>*>(pvArg);
        pasVisits->emplace_back(un16Index, CHANNEL_n16ChannelId(hChannel));
        // Inserts on the first visit only, while the walk stands on channel 1.
        if (pasVisits->size() == 1)
        {
            EXPECT_EQ(CATEGORY_eInsertBeforeCurrent(hCategory, 4), KRA_RETURN_CODE_SUCCESS);
        }
        return (pasVisits->size() < 4) ? 1 : 0;
    };
    ASSERT_EQ(CATEGORY_eIterate(hCat, n16Walk, &asVisits), KRA_RETURN_CODE_SUCCESS);
    // After the first visit the list is 4, 1, 2, 3 and the current entry is at index 1. Steps of 1
    // reach index 2 and 3, then wrap to 0, where the new channel 4 is met for the first time.
    const std::vector<std::pair<uint16_t, int16_t>> asWant = {{0, 1}, {2, 2}, {3, 3}, {0, 4}};
    EXPECT_EQ(asVisits, asWant);
}

// Uses one user category throughout, so the later parts start from the order and names that the
// earlier ones left behind.
TEST_F(CategoryMembersTest, SortRenameAndTheChannelsOfAUserCategory)
{
    for (int16_t n16 = 1; n16 <= 3; ++n16)
    {
        (void)hChannel(static_cast<int16_t>(n16 * 10), n16);
    }
    CATEGORY_OBJECT hCat = hUser({2, 3, 1});
    // A negative result puts hA first: for channels 3 and 1 it is 1 - 3 = -2, so 3 comes before 1.
    // The ids here are 1 to 3, so the difference fits the result type.
    const auto n16Descending = [](KRA_OBJECT hA, KRA_OBJECT hB) -> int16_t
    { return static_cast<int16_t>(CHANNEL_n16ChannelId(hB) - CHANNEL_n16ChannelId(hA)); };
    ASSERT_EQ(CATEGORY_eSort(hCat, n16Descending), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(an16Order(hCat), (std::vector<int16_t>{3, 2, 1}));
    EXPECT_EQ(CATEGORY_eSort(hCat, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    CATEGORY_OBJECT hRock = hBroadcast(3);
    // The order of a broadcast category follows from ACO and channel id, so a caller's own order
    // is refused.
    EXPECT_EQ(CATEGORY_eSort(hRock, n16Descending), CATEGORY_RESULT_BROADCAST);
    KRA_RETURN_CODE_ENUM eDuring = KRA_RETURN_CODE_SUCCESS;
    // The comparison calls every pair equal, since only the answer of a sort inside an iteration
    // matters here.
    const auto n16SortInside = [](CATEGORY_OBJECT hCategory, uint16_t, KRA_OBJECT, void* pvArg) -> int16_t
    {
        *static_cast<KRA_RETURN_CODE_ENUM*>(pvArg) =
            CATEGORY_eSort(hCategory, [](KRA_OBJECT, KRA_OBJECT) -> int16_t { return 0; });
        return 0;
    };
    ASSERT_EQ(CATEGORY_eIterate(hCat, n16SortInside, &eDuring), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(eDuring, KRA_RETURN_CODE_NOT_READY);

    // Renaming tells the category and each member once.
    Heard sCategory;
    Heard sMember;
    CHANNEL_OBJECT hOne = CCACHE_hGetChannel(m_hCache, AUDIO_ID_NONE, 1, FALSE);
    ASSERT_EQ(CATEGORY_bRegister(hCat, CATEGORY_EVENT_ALL, vHeard, &sCategory, FALSE), TRUE);
    ASSERT_EQ(CHANNEL_bRegister(hOne, CHANNEL_EVENT_CATEGORY, vHeard, &sMember), TRUE);
    // A null name means "leave as it is", so the short name is still "Fav" afterwards. Two nulls
    // ask for nothing and are refused further down.
    ASSERT_EQ(CATEGORY_eSetNames(hCat, "Late night", nullptr), KRA_RETURN_CODE_SUCCESS);
    EXPECT_STREQ(STRING_pacCStr(CATEGORY_hLongName(hCat)), "Late night");
    EXPECT_STREQ(STRING_pacCStr(CATEGORY_hShortName(hCat)), "Fav");
    // The registration is for all events, so this also shows that a rename does not report a
    // change of the channels.
    EXPECT_EQ(sCategory.un32Events, CATEGORY_EVENT_NAME);
    EXPECT_EQ(sMember.un32Calls, 1u);
    // Giving the names already in place succeeds without telling anyone.
    ASSERT_EQ(CATEGORY_eSetNames(hCat, "Late night", "Fav"), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sMember.un32Calls, 1u) << "the same names change nothing";
    EXPECT_EQ(CATEGORY_eSetNames(hCat, nullptr, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    // The refusal leaves the names untouched, which the next line checks.
    EXPECT_EQ(CATEGORY_eSetNames(hRock, "Metal", "Mtl"), CATEGORY_RESULT_BROADCAST);
    EXPECT_STREQ(STRING_pacCStr(CATEGORY_hLongName(hRock)), "Rock");
    // Both registrations go before the channels are exchanged below, so that change is not
    // delivered to these counters.
    EXPECT_EQ(CATEGORY_bUnregister(hCat, vHeard, &sCategory), TRUE);
    EXPECT_EQ(CHANNEL_bUnregister(hOne, vHeard, &sMember), TRUE);

    // All channels at once; a broadcast category refuses.
    const KRA_OBJECT ahChannels[] = {hOne, nullptr, hOne};
    // The new list takes the place of 3, 2, 1 as a whole; nothing of the old one is kept.
    ASSERT_EQ(CATEGORY_eSetChannels(hCat, ahChannels, 3), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(an16Order(hCat), (std::vector<int16_t>{1, AUDIO_ID_NONE, 1}));
    // The occurrence counts from 0: index 2 holds the second entry of channel 1, so the answer is
    // 1.
    EXPECT_EQ(CATEGORY_un32Occurrence(hCat, 2), 1u);
    // Service id 10 belongs to channel 1, whose first entry is at index 0. Service id 20 belongs
    // to channel 2, which the new list left out, so -1 is returned.
    EXPECT_EQ(CATEGORY_n32IndexOfServiceId(hCat, 10), 0);
    EXPECT_EQ(CATEGORY_n32IndexOfServiceId(hCat, 20), -1);
    EXPECT_EQ(n16Categories(CCACHE_hGetChannel(m_hCache, AUDIO_ID_NONE, 2, FALSE)), 0);
    // The answer differs from that of CATEGORY_eSort and CATEGORY_eSetNames, which give
    // CATEGORY_RESULT_BROADCAST for the same category.
    EXPECT_EQ(CATEGORY_eSetChannels(hRock, ahChannels, 1), KRA_RETURN_CODE_NOT_SUPPORTED);
}

// The radio's category table of the browse test.
struct TABLE_ENTRY_STRUCT
{
    int16_t n16Id;        // broadcast id
    const char* pacLong;  // long name
    const char* pacShort; // short name
};
// The ids are not in rising order, so the browse test can tell the order of the table from an
// order by id.
constexpr TABLE_ENTRY_STRUCT gasTable[] = {{4, "Rock", "Rk"}, {9, "Jazz", "Jz"}, {2, "Pop", "Pp"}};

uint32_t un32TableCount(KRA_OBJECT /*hDecoder*/)
{
    return std::size(gasTable);
}

// An index past the end answers FALSE and leaves the outputs as they were. The names handed out
// point into gasTable, which lives as long as the program.
BOOLEAN bTableEntry(KRA_OBJECT /*hDecoder*/, uint32_t un32Index, int16_t* pn16Id, const char** ppacLong,
                    const char** ppacShort)
{
    if (un32Index >= std::size(gasTable))
    {
        return FALSE;
    }
    *pn16Id = gasTable[un32Index].n16Id;
    *ppacLong = gasTable[un32Index].pacLong;
    *ppacShort = gasTable[un32Index].pacShort;
    return TRUE;
}

// Browsing runs through one ring: the table's categories in table order, then the user categories.
// The start is an id and the offset counts places in that ring.
TEST_F(CategoryMembersTest, BrowsingCategoriesGoesThroughTheTableThenTheUserCategoriesRoundTheEnds)
{
    EXPECT_EQ(CCACHE_hCategoryAtOffset(m_hCache, nullptr, 1), nullptr);
    int16_t n16Start = AUDIO_ID_NONE;
    // With no table set and no user categories there is nothing to find, even from the open start
    // AUDIO_ID_NONE.
    EXPECT_EQ(CCACHE_hCategoryAtOffset(m_hCache, &n16Start, 1), nullptr) << "nothing to browse";

    // Static, because CCACHE_vSetCategoryTable is given its address and no cache handle. It is
    // taken back with null at the end so that it does not stay set for later tests.
    static const CCACHE_CATEGORY_TABLE_STRUCT sTable = {un32TableCount, bTableEntry};
    CCACHE_vSetCategoryTable(&sTable);
    hBroadcast(4);
    (void)hUser({});
    (void)hUser({});
    // Browse order 4, 9, 2, 256, 257; only 4 is in the cache so far.
    struct CASE_STRUCT
    {
        int16_t n16Start;  // category id to start from
        int16_t n16Offset; // places to go
        int16_t n16Want;   // id found (AUDIO_ID_NONE: null)
    };
    constexpr int16_t NONE = AUDIO_ID_NONE;
    // From 256 at place 3, -2 leads to place 1, which is 9. From 257 at place 4, -7 gives -3,
    // which wraps to place 2, the id 2. An offset of 5 goes once round and returns to the start.
    // Without a start, 1 means the first place, -1 the last and 0 nothing. The ids 100 and 300 are
    // in neither part of the ring and find nothing.
    const CASE_STRUCT asCases[] = {
        {257, 1, 4},     {4, -1, 257}, {4, 1, 9},       {9, 0, 9},      {256, -2, 9},   {2, 5, 2},
        {NONE, 0, NONE}, {NONE, 1, 4}, {NONE, -1, 257}, {100, 1, NONE}, {300, 1, NONE}, {257, -7, 2},
    };
    for (const CASE_STRUCT& rCase : asCases)
    {
        // A copy, because the call writes the found id back through the pointer.
        int16_t n16Id = rCase.n16Start;
        KRA_OBJECT hCat = CCACHE_hCategoryAtOffset(m_hCache, &n16Id, rCase.n16Offset);
        // A null handle answers AUDIO_ID_NONE, so the rows that find nothing need no case of their
        // own.
        EXPECT_EQ(CATEGORY_n16CategoryId(hCat), rCase.n16Want) << rCase.n16Start << " " << rCase.n16Offset;
        EXPECT_EQ(n16Id, (hCat != nullptr) ? rCase.n16Want : rCase.n16Start) << "the id is written back";
    }
    // The table's categories were made as they were browsed, with the table's names.
    EXPECT_STREQ(STRING_pacCStr(CATEGORY_hLongName(CCACHE_hCategory(m_hCache, 9))), "Jazz");
    // Category 2 was not listed by this test; it exists because the rows above browsed to it.
    EXPECT_EQ(CATEGORY_un8Kind(CCACHE_hCategory(m_hCache, 2)), CATEGORY_KIND_BROADCAST);

    // Without the table only the user categories are browsed.
    CCACHE_vSetCategoryTable(nullptr);
    int16_t n16Id = 257;
    // The ring is now 256, 257, so one step on from 257 wraps to 256, although the broadcast
    // categories are still in the cache.
    EXPECT_EQ(CATEGORY_n16CategoryId(CCACHE_hCategoryAtOffset(m_hCache, &n16Id, 1)), 256);
}

// ---------------------------------------------------------------------------------------------
// The configuration form
// ---------------------------------------------------------------------------------------------

class CategoryConfigTest : public CategoryMembersTest
{
  protected:
    // The base fixture comes first because it provides the cache. The temporary path is set before
    // the configuration manager starts, as the manager is given the same directory.
    void SetUp() override
    {
        CategoryMembersTest::SetUp();
        ASSERT_FALSE(m_sDir.sPath().empty());
        ASSERT_TRUE(OSAL_bFileSystemSetTempPath(m_sDir.sPath().c_str()));
        vStartCm();
    }
    // The manager is stopped before the base fixture is torn down. Its answer is ignored, since it
    // may not be running if SetUp stopped at an assertion.
    void TearDown() override
    {
        (void)CM_eUninitialize();
        CategoryMembersTest::TearDown();
    }
    // Also used by the tests to restart the manager, so it fetches m_hParent anew each time; a
    // handle from before the stop must not be used with the new tree. A failed assertion leaves
    // only this helper, and the caller goes on.
    void vStartCm()
    {
        ASSERT_EQ(CM_eInitialize(CM_FILE_NAME, m_sDir.sPath().c_str(), nullptr, nullptr, nullptr),
                  KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(TAG_eGet("DECODER", CM_hRootTag(), &m_hParent, "Audio", TRUE), KRA_RETURN_CODE_SUCCESS);
    }
    // The stored "ServiceId" values of the "CATEGORY" tag of the instance.
    std::vector<int32_t> an32Stored(const char* pacInstance)
    {
        std::vector<int32_t> an32Ids;
        TAG_OBJECT hTag = TAG_INVALID_OBJECT;
        TAG_OBJECT hChannels = TAG_INVALID_OBJECT;
        // The order matters: hTag is checked before it serves as the parent of the second lookup.
        // The single value -1 tells a missing tag apart from an empty list of channels.
        if (TAG_eGet("CATEGORY", m_hParent, &hTag, pacInstance, FALSE) != KRA_RETURN_CODE_SUCCESS ||
            hTag == TAG_INVALID_OBJECT ||
            TAG_eGet("Channels", hTag, &hChannels, nullptr, FALSE) != KRA_RETURN_CODE_SUCCESS)
        {
            return {-1};
        }
        TAG_OBJECT hChild = TAG_INVALID_OBJECT;
        // Relies on TAG_eNextSibling storing TAG_INVALID_OBJECT after the last child; without that
        // the loop would not end.
        for (TAG_eFirstChild(hChannels, &hChild); hChild != TAG_INVALID_OBJECT;
             TAG_eNextSibling(hChild, &hChild))
        {
            int32_t n32Value = -1;
            // The call takes the address of a pointer; this one points at n32Value, so the number
            // arrives there.
            int32_t* pn32 = &n32Value;
            EXPECT_EQ(TAG_eGetTagValue(hChild, TAG_TYPE_INTEGER, &pn32, nullptr), KRA_RETURN_CODE_SUCCESS);
            an32Ids.push_back(n32Value);
        }
        return an32Ids;
    }
    // As a member it is built before SetUp and outlives TearDown, so the same directory serves the
    // manager across a restart within a test.
    TempDir m_sDir;
    TAG_OBJECT m_hParent = TAG_INVALID_OBJECT;
};

// Saves three times into the same tag, restarts the manager and restores, so what comes back must
// be the last state saved.
TEST_F(CategoryConfigTest, ASavedCategoryComesBackAfterARestartWithItsChannels)
{
    for (int16_t n16 = 1; n16 <= 3; ++n16)
    {
        (void)hChannel(static_cast<int16_t>(n16 * 10), n16);
    }
    // Uses the service kind and unique without replace, so that kind and flags can be recognised
    // after the restore.
    const int16_t n16Id =
        CCACHE_n16AddUserCategory(m_hCache, CATEGORY_KIND_SERVICE, "My jazz", "Jazz", 0, TRUE, FALSE);
    CATEGORY_OBJECT hCat = CCACHE_hCategory(m_hCache, n16Id);
    for (int16_t n16 : {3, 1, 2})
    {
        ASSERT_EQ(CATEGORY_eAppend(hCat, CCACHE_hGetChannel(m_hCache, AUDIO_ID_NONE, n16, FALSE)),
                  KRA_RETURN_CODE_SUCCESS);
    }
    ASSERT_EQ(CATEGORY_eSave(hCat, m_hParent), KRA_RETURN_CODE_SUCCESS);
    // The tag's instance is the short name, and what is stored are service ids in entry order:
    // channels 3, 1, 2 become 30, 10, 20.
    EXPECT_EQ(an32Stored("Jazz"), (std::vector<int32_t>{30, 10, 20}));

    // Fewer channels: the surplus children go.
    const KRA_OBJECT ahOne[] = {CCACHE_hGetChannel(m_hCache, AUDIO_ID_NONE, 2, FALSE)};
    ASSERT_EQ(CATEGORY_eSetChannels(hCat, ahOne, 1), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(CATEGORY_eSave(hCat, m_hParent), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(an32Stored("Jazz"), (std::vector<int32_t>{20}));
    // Null with a count of 0 empties the category. The two appends then make the stored list grow
    // again from one child to two.
    ASSERT_EQ(CATEGORY_eSetChannels(hCat, nullptr, 0), KRA_RETURN_CODE_SUCCESS);
    for (int16_t n16 : {1, 3})
    {
        ASSERT_EQ(CATEGORY_eAppend(hCat, CCACHE_hGetChannel(m_hCache, AUDIO_ID_NONE, n16, FALSE)),
                  KRA_RETURN_CODE_SUCCESS);
    }
    ASSERT_EQ(CATEGORY_eSave(hCat, m_hParent), KRA_RETURN_CODE_SUCCESS);

    // The manager writes the file as it stops; a new one reads it.
    ASSERT_EQ(CM_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    // With the category gone from the cache, the restored one can only come from the stored tags.
    // The channels stay in the cache and are found again by their service ids.
    CCACHE_vRemoveCategory(m_hCache, n16Id);
    vStartCm();
    EXPECT_EQ(an32Stored("Jazz"), (std::vector<int32_t>{10, 30}));
    // The id is not part of what the test expects back; the restored category is looked up by
    // whichever id is returned.
    const int16_t n16Restored = CATEGORY_n16Restore(m_hCache, m_hParent);
    ASSERT_NE(n16Restored, AUDIO_ID_NONE);
    CATEGORY_OBJECT hBack = CCACHE_hCategory(m_hCache, n16Restored);
    EXPECT_EQ(CATEGORY_un8Kind(hBack), CATEGORY_KIND_SERVICE);
    EXPECT_STREQ(STRING_pacCStr(CATEGORY_hShortName(hBack)), "Jazz");
    EXPECT_STREQ(STRING_pacCStr(CATEGORY_hLongName(hBack)), "My jazz");
    EXPECT_EQ(an16Order(hBack), (std::vector<int16_t>{1, 3}));
    // Unique without replace came back too.
    EXPECT_EQ(CATEGORY_eAppend(hBack, CCACHE_hGetChannel(m_hCache, AUDIO_ID_NONE, 1, FALSE)),
              KRA_RETURN_CODE_ALREADY_PRESENT);
}

// Shows the written form by itself: the short name is the tag's name attribute, and the blanks
// round the values are not part of them.
TEST_F(CategoryConfigTest, ACategoryWrittenInTheFileIsRestored)
{
    const std::string sTree = "<Config>\n"
                              "    <CATEGORY name=\"Jazz\">\n"
                              "        <LongName> My jazz </LongName>\n"
                              "        <Type> 1 </Type>\n"
                              "        <Unique> 1 </Unique>\n"
                              "        <Replace> 0 </Replace>\n"
                              "        <Channels>\n"
                              "            <ServiceId> 30 </ServiceId>\n"
                              "            <ServiceId> 10 </ServiceId>\n"
                              "            <ServiceId> 30 </ServiceId>\n"
                              "        </Channels>\n"
                              "    </CATEGORY>\n"
                              "</Config>\n";
    // The manager writes its own file as it stops, so it must be stopped before the test puts its
    // file in place, or that would be overwritten.
    ASSERT_EQ(CM_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(cfg_test::bWriteFile(m_sDir.sFile(CM_FILE_NAME), cfg_test::sWithTrailer(sTree)));
    vStartCm();
    // Here the category stands directly below the root, so the root tag is passed and not
    // m_hParent. No channel was made beforehand, yet the entries checked below answer 30 and 10:
    // the restore makes the channels it misses.
    const int16_t n16Id = CATEGORY_n16Restore(m_hCache, CM_hRootTag());
    ASSERT_NE(n16Id, AUDIO_ID_NONE);
    CATEGORY_OBJECT hCat = CCACHE_hCategory(m_hCache, n16Id);
    std::vector<int16_t> an16ServiceIds;
    for (uint16_t un16 = 0; un16 < CATEGORY_un16NumEntries(hCat); ++un16)
    {
        an16ServiceIds.push_back(CHANNEL_n16ServiceId(CATEGORY_hChannelAt(hCat, un16)));
    }
    // Unique without replace: the second 30 is refused.
    EXPECT_EQ(an16ServiceIds, (std::vector<int16_t>{30, 10}));
    EXPECT_STREQ(STRING_pacCStr(CATEGORY_hLongName(hCat)), "My jazz");
}

// A missing key or an unsuitable kind makes the whole restore fail, while a bad service id only
// costs that one entry.
TEST_F(CategoryConfigTest, RestoreNeedsEveryKeyAndSkipsServiceIdsOutOfRange)
{
    // Builds "CATEGORY" under a fresh parent with the keys the row keeps.
    struct CASE_STRUCT
    {
        const char* pacName;           // what the row shows
        const char* pacLeftOut;        // key not written (null: none)
        int32_t n32Type;               // stored kind
        std::vector<int32_t> an32Ids;  // stored service ids
        bool bRestored;                // a category comes back
        std::vector<int16_t> an16Want; // its channels' service ids
    };
    // In the second row -1, 0x7fff (32767) and 40000 are dropped, while 0x7ffe (32766) is the
    // highest id kept. Kind 0 is refused although each key is there, because a broadcast category
    // does not come from the configuration.
    const std::vector<CASE_STRUCT> asCases = {
        {"complete", nullptr, 1, {5, 6}, true, {5, 6}},
        {"ids out of range skipped", nullptr, 1, {-1, 5, 0x7fff, 40000, 0x7ffe}, true, {5, 0x7ffe}},
        {"no LongName", "LongName", 1, {5}, false, {}},
        {"no Type", "Type", 1, {5}, false, {}},
        {"no Unique", "Unique", 1, {5}, false, {}},
        {"no Replace", "Replace", 1, {5}, false, {}},
        {"no Channels", "Channels", 1, {5}, false, {}},
        {"broadcast kind", nullptr, 0, {5}, false, {}},
        {"kind 3", nullptr, 3, {5}, false, {}},
    };
    int iRow = 0;
    for (const CASE_STRUCT& rCase : asCases)
    {
        TAG_OBJECT hParent = TAG_INVALID_OBJECT;
        // The running number gives each row a parent of its own, so the restore cannot find the
        // category of an earlier row.
        ASSERT_EQ(TAG_eGet("Row", CM_hRootTag(), &hParent, std::to_string(iRow++).c_str(), TRUE),
                  KRA_RETURN_CODE_SUCCESS);
        TAG_OBJECT hTag = TAG_INVALID_OBJECT;
        ASSERT_EQ(TAG_eGet("CATEGORY", hParent, &hTag, "Mine", TRUE), KRA_RETURN_CODE_SUCCESS);
        // Writes the key unless the row leaves it out. A failed assertion ends only the lambda,
        // and the row carries on.
        const auto vSetInteger = [&](const char* pacKey, int32_t n32Value)
        {
            TAG_OBJECT hKey = TAG_INVALID_OBJECT;
            if (rCase.pacLeftOut == nullptr || std::string(rCase.pacLeftOut) != pacKey)
            {
                ASSERT_EQ(TAG_eAdd(pacKey, hTag, &hKey, nullptr), KRA_RETURN_CODE_SUCCESS);
                ASSERT_EQ(TAG_eSetTagValue(hKey, TAG_TYPE_INTEGER, &n32Value, sizeof(n32Value), FALSE),
                          KRA_RETURN_CODE_SUCCESS);
            }
        };
        if (rCase.pacLeftOut == nullptr || std::string(rCase.pacLeftOut) != "LongName")
        {
            TAG_OBJECT hKey = TAG_INVALID_OBJECT;
            ASSERT_EQ(TAG_eAdd("LongName", hTag, &hKey, nullptr), KRA_RETURN_CODE_SUCCESS);
            STRING_OBJECT hText = STRING_hCreate("Mine too", 0);
            ASSERT_EQ(TAG_eSetTagValue(hKey, TAG_TYPE_STRING, hText, 0, FALSE), KRA_RETURN_CODE_SUCCESS);
            STRING_vDestroy(hText);
        }
        vSetInteger("Type", rCase.n32Type);
        vSetInteger("Unique", 0);
        vSetInteger("Replace", 0);
        // Leaving out the container leaves out its service ids too, so that row tests a missing
        // "Channels" tag and not an empty one.
        if (rCase.pacLeftOut == nullptr || std::string(rCase.pacLeftOut) != "Channels")
        {
            TAG_OBJECT hChannels = TAG_INVALID_OBJECT;
            ASSERT_EQ(TAG_eAdd("Channels", hTag, &hChannels, nullptr), KRA_RETURN_CODE_SUCCESS);
            for (int32_t n32Id : rCase.an32Ids)
            {
                TAG_OBJECT hId = TAG_INVALID_OBJECT;
                ASSERT_EQ(TAG_eAdd("ServiceId", hChannels, &hId, nullptr), KRA_RETURN_CODE_SUCCESS);
                ASSERT_EQ(TAG_eSetTagValue(hId, TAG_TYPE_INTEGER, &n32Id, sizeof(n32Id), FALSE),
                          KRA_RETURN_CODE_SUCCESS);
            }
        }
        // Taken before the restore, so that a refused row can show that no half-made category
        // stays behind in the cache.
        const uint32_t un32Before = CCACHE_un32NumUserCategories(m_hCache);
        const int16_t n16Id = CATEGORY_n16Restore(m_hCache, hParent);
        EXPECT_EQ(n16Id != AUDIO_ID_NONE, rCase.bRestored) << rCase.pacName;
        if (n16Id == AUDIO_ID_NONE)
        {
            EXPECT_EQ(CCACHE_un32NumUserCategories(m_hCache), un32Before) << rCase.pacName;
            continue;
        }
        CATEGORY_OBJECT hCat = CCACHE_hCategory(m_hCache, n16Id);
        std::vector<int16_t> an16ServiceIds;
        for (uint16_t un16 = 0; un16 < CATEGORY_un16NumEntries(hCat); ++un16)
        {
            an16ServiceIds.push_back(CHANNEL_n16ServiceId(CATEGORY_hChannelAt(hCat, un16)));
        }
        EXPECT_EQ(an16ServiceIds, rCase.an16Want) << rCase.pacName;
        // "Mine" is stored only as the instance name of the tag, so the short name must have been
        // taken from there.
        EXPECT_STREQ(STRING_pacCStr(CATEGORY_hShortName(hCat)), "Mine") << rCase.pacName;
        CCACHE_vRemoveCategory(m_hCache, n16Id);
    }
    // Without a parent there is nothing to read, and the answer is the same as for an incomplete
    // category.
    EXPECT_EQ(CATEGORY_n16Restore(m_hCache, TAG_INVALID_OBJECT), AUDIO_ID_NONE);
}

// Saves once with success, then makes the second save run out of memory and checks that the stored
// category can still be restored.
TEST_F(CategoryConfigTest, AFailedSaveAnswers41AndKeepsWhatWasStored)
{
    (void)hChannel(10, 1);
    (void)hChannel(20, 2);
    const int16_t n16Id =
        CCACHE_n16AddUserCategory(m_hCache, CATEGORY_KIND_USER, "Mine", "Mine", 0, FALSE, FALSE);
    CATEGORY_OBJECT hCat = CCACHE_hCategory(m_hCache, n16Id);
    ASSERT_EQ(CATEGORY_eAppend(hCat, CCACHE_hGetChannel(m_hCache, AUDIO_ID_NONE, 1, FALSE)),
              KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(CATEGORY_eSave(hCat, m_hParent), KRA_RETURN_CODE_SUCCESS);
    // The second channel makes the next save need one more "ServiceId" child, and with it new
    // memory.
    ASSERT_EQ(CATEGORY_eAppend(hCat, CCACHE_hGetChannel(m_hCache, AUDIO_ID_NONE, 2, FALSE)),
              KRA_RETURN_CODE_SUCCESS);
    {
        // No memory for the new "ServiceId" child (or anything else the save needs).
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::malloc> sNoMemory(1, ENOMEM, nullptr, 0);
        // The block ends the life of sNoMemory right after this call, before the lookups and the
        // restore below.
        EXPECT_EQ(CATEGORY_eSave(hCat, m_hParent), KRA_RETURN_CODE_ERROR);
    }
    TAG_OBJECT hTag = TAG_INVALID_OBJECT;
    ASSERT_EQ(TAG_eGet("CATEGORY", m_hParent, &hTag, "Mine", FALSE), KRA_RETURN_CODE_SUCCESS);
    EXPECT_NE(hTag, TAG_INVALID_OBJECT) << "the stored category stays";
    // Only the first id is compared: the stored list must still begin with 10, whatever follows
    // it.
    EXPECT_EQ(an32Stored("Mine").front(), 10);
    // With the category out of the cache, the restore has to build it from the tags alone. It
    // needs each key to be there, so success shows that the failed save did not leave the stored
    // form incomplete.
    CCACHE_vRemoveCategory(m_hCache, n16Id);
    EXPECT_NE(CATEGORY_n16Restore(m_hCache, m_hParent), AUDIO_ID_NONE);
}

} // namespace
