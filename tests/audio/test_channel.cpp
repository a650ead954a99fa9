// Channels: attribute and user bits, texts, similar channels, classes, ACO, reset, blocking and
// the comparison the application sees when the current channel switches.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/channel.h"
#include "audio/support/lineup_fixture.h"
#include "osal/os/posix/port/os_syscalls.h"

namespace
{

using ChannelTest = lineup_test::LineupTest;

// hChannel takes the service id first and the channel id second. The first two channels each lack
// one of them, and either gap is enough to put a channel outside the line-up.
TEST_F(ChannelTest, InLineupNeedsBothIds)
{
    EXPECT_EQ(CHANNEL_bNotInLineup(hChannel(AUDIO_ID_NONE, 12)), TRUE);
    EXPECT_EQ(CHANNEL_bNotInLineup(hChannel(12, AUDIO_ID_NONE)), TRUE);
    EXPECT_EQ(CHANNEL_bNotInLineup(hChannel(13, 13)), FALSE);
    // A null handle answers FALSE, the same as a channel that is in the line-up, so a caller has
    // to check the handle itself before trusting a FALSE.
    EXPECT_EQ(CHANNEL_bNotInLineup(nullptr), FALSE) << "only a valid channel";
}

// Setting and clearing are not symmetric. A set is dropped as a whole when one of its bits is
// already on, while a clear goes ahead as soon as one of its bits is on. With LOCKED on, setting
// LOCKED and SKIPPED changes nothing, yet clearing the same pair removes LOCKED.
TEST_F(ChannelTest, AttributeSettersActOnlyOnAWholeChange)
{
    CHANNEL_OBJECT hCh = hChannel(1, 1);
    const uint32_t un32Two = CHANNEL_ATTRIBUTE_LOCKED | CHANNEL_ATTRIBUTE_SKIPPED;
    // Reading the event mask also empties it. The read after this set throws away the attribute
    // event, so the 0 expected further down speaks only for the refused set.
    ASSERT_EQ(CHANNEL_un8SetAttributes(hCh, CHANNEL_ATTRIBUTE_LOCKED), CHANNEL_ATTRIBUTES_NOTIFIED);
    (void)CHANNEL_un32EventMask(hCh);
    // One bit of the two already set: nothing happens, skipped stays clear.
    EXPECT_EQ(CHANNEL_un8SetAttributes(hCh, un32Two), CHANNEL_ATTRIBUTES_UNCHANGED);
    // Starts as TRUE so that the FALSE below can only have been written by the getter.
    BOOLEAN bSkipped = TRUE;
    ASSERT_EQ(CHANNEL_eIsSkipped(hCh, &bSkipped), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(bSkipped, FALSE);
    EXPECT_EQ(CHANNEL_un32EventMask(hCh), 0u);
    // Clearing with one of the two set clears it and notifies.
    EXPECT_EQ(CHANNEL_un8ClearAttributes(hCh, un32Two), CHANNEL_ATTRIBUTES_NOTIFIED);
    EXPECT_EQ(CHANNEL_un32EventMask(hCh), CHANNEL_EVENT_ATTRIBUTES);
    EXPECT_EQ(CHANNEL_un8ClearAttributes(hCh, un32Two), CHANNEL_ATTRIBUTES_UNCHANGED);

    // The BOOL getters.
    struct GETTER_STRUCT
    {
        KRA_RETURN_CODE_ENUM (*eGet)(CHANNEL_OBJECT, BOOLEAN*); // the getter
        uint32_t un32Bit;                                       // its attribute
    };
    // The bits pile up on the same channel from row to row. Each set still reports a change,
    // because only the bits named in the call are checked against those already on.
    for (const GETTER_STRUCT& rGetter : {GETTER_STRUCT{CHANNEL_eIsLocked, CHANNEL_ATTRIBUTE_LOCKED},
                                         {CHANNEL_eIsSkipped, CHANNEL_ATTRIBUTE_SKIPPED},
                                         {CHANNEL_eIsSubscribed, CHANNEL_ATTRIBUTE_SUBSCRIBED},
                                         {CHANNEL_eIsRestricted, CHANNEL_ATTRIBUTE_RESTRICTED},
                                         {CHANNEL_eIsAttributeBit5, CHANNEL_ATTRIBUTE_BIT5}})
    {
        SCOPED_TRACE(rGetter.un32Bit);
        BOOLEAN bSet = TRUE;
        EXPECT_EQ(rGetter.eGet(hCh, &bSet), KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(bSet, FALSE);
        ASSERT_EQ(CHANNEL_un8SetAttributes(hCh, rGetter.un32Bit), CHANNEL_ATTRIBUTES_NOTIFIED);
        EXPECT_EQ(rGetter.eGet(hCh, &bSet), KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(bSet, TRUE);
        // These getters answer a null destination and a null channel with the same general error,
        // unlike the similar channel iteration, which tells the two apart.
        EXPECT_EQ(rGetter.eGet(hCh, nullptr), KRA_RETURN_CODE_ERROR);
        EXPECT_EQ(rGetter.eGet(nullptr, &bSet), KRA_RETURN_CODE_ERROR);
    }
    EXPECT_EQ(CHANNEL_un8SetAttributes(nullptr, 1), CHANNEL_ATTRIBUTES_INVALID);
}

// The user bits share the result codes of the attributes, but here CHANNEL_ATTRIBUTES_NOTIFIED
// means only that a bit changed: no event is left on the channel.
TEST_F(ChannelTest, UserBitsChangeWithoutNotification)
{
    CHANNEL_OBJECT hCh = hChannel(1, 1);
    EXPECT_EQ(CHANNEL_un8SetUserBits(hCh, CHANNEL_USER_LOCKED), CHANNEL_ATTRIBUTES_NOTIFIED);
    EXPECT_EQ(CHANNEL_un8SetUserBits(hCh, CHANNEL_USER_LOCKED), CHANNEL_ATTRIBUTES_UNCHANGED);
    EXPECT_EQ(CHANNEL_un8ClearUserBits(hCh, CHANNEL_USER_SKIPPED), CHANNEL_ATTRIBUTES_UNCHANGED);
    EXPECT_EQ(CHANNEL_un32UserBits(hCh), CHANNEL_USER_LOCKED);
    EXPECT_EQ(CHANNEL_un8ClearUserBits(hCh, CHANNEL_USER_LOCKED), CHANNEL_ATTRIBUTES_NOTIFIED);
    EXPECT_EQ(CHANNEL_un8SetUserBits(nullptr, CHANNEL_USER_LOCKED), CHANNEL_ATTRIBUTES_INVALID);
    // The mask is not read earlier in this test, so the 0 covers all the user bit calls above at
    // once.
    EXPECT_EQ(CHANNEL_un32EventMask(hCh), 0u);
}

TEST_F(ChannelTest, TextsNotifyOnlyWhenTheyChange)
{
    CHANNEL_OBJECT hCh = hChannel(1, 1);
    struct TEXT_STRUCT
    {
        BOOLEAN (*bSet)(CHANNEL_OBJECT, const char*); // setter
        STRING_OBJECT (*hGet)(CHANNEL_OBJECT);        // getter
        uint32_t un32Event;                           // its change bit
    };
    // Both names share one event bit and both descriptions another. A row can tell its own event
    // from that of the row before only because each row ends with the mask read empty.
    for (const TEXT_STRUCT& rText :
         {TEXT_STRUCT{CHANNEL_bSetShortName, CHANNEL_hShortName, CHANNEL_EVENT_NAME},
          {CHANNEL_bSetLongName, CHANNEL_hLongName, CHANNEL_EVENT_NAME},
          {CHANNEL_bSetLongDescription, CHANNEL_hLongDescription, CHANNEL_EVENT_DESCRIPTION},
          {CHANNEL_bSetShortDescription, CHANNEL_hShortDescription, CHANNEL_EVENT_DESCRIPTION}})
    {
        SCOPED_TRACE(rText.un32Event);
        // Before the first set the getter gives a null handle, not an empty string.
        EXPECT_EQ(rText.hGet(hCh), nullptr) << "never set";
        EXPECT_EQ(rText.bSet(hCh, "Rock"), TRUE);
        EXPECT_EQ(CHANNEL_un32EventMask(hCh), rText.un32Event);
        EXPECT_STREQ(STRING_pacCStr(rText.hGet(hCh)), "Rock");
        EXPECT_EQ(rText.bSet(hCh, "Rock"), FALSE);
        // The comparison has to cover the whole text: looking only at the three characters of the
        // new text would take "Roc" for "Rock" and lose the change.
        EXPECT_EQ(rText.bSet(hCh, "Roc"), TRUE) << "a prefix differs";
        // A null text is accepted and reads back as an empty one, so it counts as a change from
        // "Roc", and setting "" afterwards is no change.
        EXPECT_EQ(rText.bSet(hCh, nullptr), TRUE);
        EXPECT_STREQ(STRING_pacCStr(rText.hGet(hCh)), "");
        EXPECT_EQ(rText.bSet(hCh, ""), FALSE);
        // Two changes, to "Roc" and to the empty text, have gathered here in a single bit.
        EXPECT_EQ(CHANNEL_un32EventMask(hCh), rText.un32Event);
        EXPECT_EQ(rText.bSet(nullptr, "x"), FALSE);
        EXPECT_EQ(rText.hGet(nullptr), nullptr);
    }
}

TEST_F(ChannelTest, SimilarChannelsAreKeptSortedInACopy)
{
    CHANNEL_OBJECT hCh = hChannel(1, 1);
    (void)hChannel(5, 5);
    (void)hChannel(3, 3);
    // Channels exist for 5 and 3 but not for 9. The list may name ids the cache does not know, and
    // they still count as part of it.
    uint16_t aun16Ids[] = {5, 9, 3};
    ASSERT_EQ(CHANNEL_bSetSimilarChannels(hCh, 3, aun16Ids), TRUE);
    EXPECT_EQ(aun16Ids[0], 5) << "the caller's array is left alone";
    EXPECT_EQ(CHANNEL_un32EventMask(hCh), CHANNEL_EVENT_SIMILAR);
    const uint16_t aun16Reordered[] = {3, 5, 9};
    // The new ids are compared in sorted order: 5, 9, 3 was kept as 3, 5, 9, so the same ids in
    // another order are no change and raise no event.
    EXPECT_EQ(CHANNEL_bSetSimilarChannels(hCh, 3, aun16Reordered), FALSE);
    EXPECT_EQ(CHANNEL_un32EventMask(hCh), 0u);

    // Only those in the cache are visited, in ascending order, until the function says stop.
    std::vector<int16_t> vSeen;
    // The lambda captures nothing, so it can be passed as a plain function, and the result vector
    // travels through the void pointer. Returning TRUE keeps the walk going.
    auto bCollect = [](CHANNEL_OBJECT hSimilar, void* pv)
    {
        static_cast<std::vector<int16_t>*>(pv)->push_back(CHANNEL_n16ServiceId(hSimilar));
        return TRUE;
    };
    EXPECT_EQ(CHANNEL_eIterateSimilarChannels(hCh, bCollect, &vSeen), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(vSeen, (std::vector<int16_t>{3, 5}));
    EXPECT_EQ(CHANNEL_eIterateSimilarChannels(hCh, nullptr, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(CHANNEL_eIterateSimilarChannels(nullptr, bCollect, &vSeen), KRA_RETURN_CODE_INVALID_OBJECT);

    // More than fit: the larger array cannot be had, none are left and the change still shows.
    const uint16_t aun16More[] = {1, 2, 3, 4};
    {
        // The fault lasts only for this block, so the same call can get its memory when it is
        // repeated below.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::malloc> sNoMemory(1, ENOMEM, nullptr, 0);
        // TRUE reports that the list changed, here from three ids to none, not that the four ids
        // were stored. A caller who needs to know that has to look at the count.
        EXPECT_EQ(CHANNEL_bSetSimilarChannels(hCh, 4, aun16More), TRUE);
    }
    EXPECT_EQ(CHANNEL_un32NumSimilarChannels(hCh), 0u);
    EXPECT_EQ(CHANNEL_un32EventMask(hCh), CHANNEL_EVENT_SIMILAR);
    // The failed call left an empty list, so the same four ids are a change again and the retry is
    // not mistaken for a repeat.
    EXPECT_EQ(CHANNEL_bSetSimilarChannels(hCh, 4, aun16More), TRUE);
    EXPECT_EQ(CHANNEL_un32NumSimilarChannels(hCh), 4u);
    // A count without an array is refused, and FALSE is the same answer as for an unchanged list.
    EXPECT_EQ(CHANNEL_bSetSimilarChannels(hCh, 1, nullptr), FALSE);
}

// Each class has its own upper limit, 7, 6 and 5, and a larger value is lowered to it instead of
// being refused. Setting 100 on all three therefore reads back as 7, 6 and 5.
TEST_F(ChannelTest, ClassesClampAndNameThemselves)
{
    CHANNEL_OBJECT hCh = hChannel(1, 1);
    // A new channel starts on the highest value of each class, the same values the clamp gives for
    // 100.
    EXPECT_EQ(CHANNEL_un32PlaybackClass(hCh), 7u);
    EXPECT_EQ(CHANNEL_un32ContentKind(hCh), 6u);
    EXPECT_EQ(CHANNEL_un32ThirdClass(hCh), 5u);
    struct CASE_STRUCT
    {
        uint32_t un32Value;      // set to all three
        uint32_t un32Playback;   // read back
        uint32_t un32Kind;       // read back
        uint32_t un32Third;      // read back
        const char* pacPlayback; // its text
        const char* pacKind;     // its text
        BOOLEAN bMusic;          // counts as music
    };
    // The kind 6 has the text "Unknown" and still counts as music, together with 0 and 1, so a
    // channel whose kind was never set is treated as music.
    const CASE_STRUCT asCases[] = {
        {0, 0, 0, 0, "Newest (0)", "Music/PID (0)", TRUE},
        {1, 1, 1, 1, "Newest (1)", "Music/PAD (1)", TRUE},
        {2, 2, 2, 2, "Newest (2)", "Talk/PID (2)", FALSE},
        {4, 4, 4, 4, "Constrained (4)", "Live/PID (4)", FALSE},
        {5, 5, 5, 5, "Constrained (5)", "Live/PAD (5)", FALSE},
        {6, 6, 6, 5, "Realtime (6)", "Unknown", TRUE},
        {7, 7, 6, 5, "Realtime (7)", "Unknown", TRUE},
        {100, 7, 6, 5, "Realtime (7)", "Unknown", TRUE},
    };
    for (const CASE_STRUCT& rCase : asCases)
    {
        SCOPED_TRACE(rCase.un32Value);
        CHANNEL_vSetPlaybackClass(hCh, rCase.un32Value);
        CHANNEL_vSetContentKind(hCh, rCase.un32Value);
        CHANNEL_vSetThirdClass(hCh, rCase.un32Value);
        EXPECT_EQ(CHANNEL_un32PlaybackClass(hCh), rCase.un32Playback);
        EXPECT_EQ(CHANNEL_un32ContentKind(hCh), rCase.un32Kind);
        EXPECT_EQ(CHANNEL_un32ThirdClass(hCh), rCase.un32Third);
        EXPECT_STREQ(CHANNEL_pacPlaybackClassText(hCh), rCase.pacPlayback);
        EXPECT_STREQ(CHANNEL_pacContentKindText(hCh), rCase.pacKind);
        EXPECT_EQ(CHANNEL_bIsMusic(hCh), rCase.bMusic);
    }
    // An invalid channel: 7, 5, 5 and "Default".
    EXPECT_EQ(CHANNEL_un32PlaybackClass(nullptr), 7u);
    // A valid channel starts with kind 6, a null one answers 5. The texts differ too: a valid
    // channel with kind 5 reads "Live/PAD (5)", not "Default".
    EXPECT_EQ(CHANNEL_un32ContentKind(nullptr), 5u);
    EXPECT_EQ(CHANNEL_un32ThirdClass(nullptr), 5u);
    EXPECT_STREQ(CHANNEL_pacPlaybackClassText(nullptr), "Default");
    EXPECT_STREQ(CHANNEL_pacContentKindText(nullptr), "Default");
    EXPECT_EQ(CHANNEL_bIsMusic(nullptr), FALSE);
}

// A reset drops the channel id, texts, ACO, playback class and the restricted attribute, but keeps
// the service id and the user's lock. The channel object therefore lives on as the same service,
// outside the line-up.
TEST_F(ChannelTest, ResetForgetsWhatTheModuleSaid)
{
    CHANNEL_OBJECT hCh = hChannel(2, 20);
    ASSERT_EQ(CHANNEL_bSetShortName(hCh, "Jazz"), TRUE);
    ASSERT_EQ(CHANNEL_bSetAco(hCh, 4), TRUE);
    ASSERT_EQ(CHANNEL_un8SetAttributes(hCh, CHANNEL_ATTRIBUTE_RESTRICTED | CHANNEL_ATTRIBUTE_NOTICE),
              CHANNEL_ATTRIBUTES_NOTIFIED);
    ASSERT_EQ(CHANNEL_un8SetAttributes(hCh, CHANNEL_ATTRIBUTE_LOCKED), CHANNEL_ATTRIBUTES_NOTIFIED);
    // The class is moved off its starting value of 7 so that reading 7 after the reset proves it
    // was put back. The mask is then emptied, which lets the check below ask for exactly the reset
    // events.
    CHANNEL_vSetPlaybackClass(hCh, 1);
    (void)CHANNEL_un32EventMask(hCh);
    CHANNEL_vReset(hCh);
    EXPECT_EQ(CHANNEL_un32EventMask(hCh), CHANNEL_RESET_EVENTS);
    EXPECT_EQ(CHANNEL_n16ChannelId(hCh), AUDIO_ID_NONE);
    EXPECT_EQ(CHANNEL_n16ServiceId(hCh), 2);
    // The cache must forget the old channel id along with the channel. An entry left under 20
    // would lead to a channel that no longer has that id.
    EXPECT_EQ(CCACHE_hGetChannel(m_hCache, AUDIO_ID_NONE, 20, FALSE), nullptr);
    EXPECT_STREQ(STRING_pacCStr(CHANNEL_hShortName(hCh)), "");
    EXPECT_EQ(CHANNEL_un16ACO(hCh), CHANNEL_ACO_NONE);
    EXPECT_EQ(CHANNEL_un32PlaybackClass(hCh), 7u);
    EXPECT_EQ(CHANNEL_bNotInLineup(hCh), TRUE);
    BOOLEAN bSet = TRUE;
    ASSERT_EQ(CHANNEL_eIsRestricted(hCh, &bSet), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(bSet, FALSE);
    ASSERT_EQ(CHANNEL_eIsLocked(hCh, &bSet), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(bSet, TRUE) << "the lock is the user's";
}

// Deliveries are kept one by one instead of merged into a mask, so a test can check how many calls
// arrived as well as which bits they carried.
struct Seen
{
    std::vector<uint32_t> vEvents; // every delivery
};

// The pointer given at registration comes back here unchanged, so the Seen object has to outlive
// the registration.
void vRecord(KRA_OBJECT, uint32_t un32Events, void* pvSeen)
{
    static_cast<Seen*>(pvSeen)->vEvents.push_back(un32Events);
}

// While blocked, changes gather on the channel. A name and an ACO change then arrive as one call
// carrying both bits, not as two calls.
TEST_F(ChannelTest, BlockedNotificationsArriveAtTheUnblock)
{
    CHANNEL_OBJECT hCh = hChannel(1, 1);
    Seen sSeen;
    ASSERT_EQ(CHANNEL_bRegister(hCh, CHANNEL_EVENT_ALL, vRecord, &sSeen), TRUE);
    CHANNEL_vBlockNotifications(hCh);
    CHANNEL_vBlockNotifications(hCh); // a second block changes nothing
    EXPECT_EQ(CHANNEL_bNotificationsBlocked(hCh), TRUE);
    (void)CHANNEL_bSetShortName(hCh, "A");
    (void)CHANNEL_bSetAco(hCh, 1);
    EXPECT_TRUE(sSeen.vEvents.empty());
    // Blocks are not counted: this one unblock ends both blocks above. Code that blocks inside an
    // already blocked stretch would end the outer block with its own unblock.
    CHANNEL_vUnblockNotifications(hCh);
    ASSERT_EQ(sSeen.vEvents.size(), 1u);
    EXPECT_EQ(sSeen.vEvents[0], CHANNEL_EVENT_NAME | CHANNEL_EVENT_ACO);
    EXPECT_EQ(CHANNEL_bNotificationsBlocked(hCh), FALSE);
    (void)CHANNEL_bSetAco(hCh, 2);
    EXPECT_EQ(sSeen.vEvents.size(), 2u);
    // Unregistering takes the same function and argument as registering. It has to happen before
    // sSeen leaves scope, since the channel would otherwise keep a pointer to it.
    EXPECT_EQ(CHANNEL_bUnregister(hCh, vRecord, &sSeen), TRUE);
}

TEST_F(ChannelTest, KeptWhileRegisteredLockedOrSkipped)
{
    CHANNEL_OBJECT hCh = hChannel(1, 1);
    EXPECT_EQ(CHANNEL_bKeep(hCh), FALSE);
    // Each bit is cleared again before the next pass, so that each is shown to keep the channel on
    // its own.
    for (uint32_t un32Bit : {CHANNEL_ATTRIBUTE_LOCKED, CHANNEL_ATTRIBUTE_SKIPPED})
    {
        ASSERT_EQ(CHANNEL_un8SetAttributes(hCh, un32Bit), CHANNEL_ATTRIBUTES_NOTIFIED);
        EXPECT_EQ(CHANNEL_bKeep(hCh), TRUE);
        ASSERT_EQ(CHANNEL_un8ClearAttributes(hCh, un32Bit), CHANNEL_ATTRIBUTES_NOTIFIED);
    }
    Seen sSeen;
    // A registration for no events at all still keeps the channel: what counts is that someone is
    // registered, not what they asked for.
    ASSERT_EQ(CHANNEL_bRegister(hCh, 0, vRecord, &sSeen), TRUE);
    EXPECT_EQ(CHANNEL_bKeep(hCh), TRUE);
    EXPECT_EQ(CHANNEL_bUnregister(hCh, vRecord, &sSeen), TRUE);
    EXPECT_EQ(CHANNEL_bUnregister(hCh, vRecord, &sSeen), FALSE) << "nothing held";
    EXPECT_EQ(CHANNEL_bKeep(hCh), FALSE);
}

// Each row takes two channels that differ only in their ids, checks that baseline, changes one
// thing on the second and expects exactly the matching bit to be added.
TEST_F(ChannelTest, SwitchComparisonShowsWhatDiffers)
{
    struct ROW_STRUCT
    {
        const char* pacName;                              // what differs
        void (*vChange)(CHANNEL_OBJECT hB, ChannelTest*); // made different on B
        uint32_t un32Bits;                                // expected beyond the id bits
    };
    const ROW_STRUCT asRows[] = {
        {"attributes",
         [](CHANNEL_OBJECT h, ChannelTest*) { (void)CHANNEL_un8SetAttributes(h, CHANNEL_ATTRIBUTE_SKIPPED); },
         CHANNEL_EVENT_ATTRIBUTES},
        {"short name", [](CHANNEL_OBJECT h, ChannelTest*) { (void)CHANNEL_bSetShortName(h, "Other"); },
         CHANNEL_EVENT_NAME},
        {"long name", [](CHANNEL_OBJECT h, ChannelTest*) { (void)CHANNEL_bSetLongName(h, "Other"); },
         CHANNEL_EVENT_NAME},
        {"title",
         [](CHANNEL_OBJECT h, ChannelTest*)
         {
             // The artist is the first text of the struct and the title the second. The field
             // argument names the one that is filled in.
             const CDO_TEXT_DATA_STRUCT sText = {nullptr, "Song", nullptr, nullptr};
             (void)CDO_eUpdateText(h, &sText, CDO_FIELD_TITLE);
         },
         CHANNEL_EVENT_TITLE},
        {"artist",
         [](CHANNEL_OBJECT h, ChannelTest*)
         {
             const CDO_TEXT_DATA_STRUCT sText = {"Band", nullptr, nullptr, nullptr};
             (void)CDO_eUpdateText(h, &sText, CDO_FIELD_ARTIST);
         },
         CHANNEL_EVENT_ARTIST},
        {"long description",
         [](CHANNEL_OBJECT h, ChannelTest*) { (void)CHANNEL_bSetLongDescription(h, "Other"); },
         CHANNEL_EVENT_DESCRIPTION},
        {"short description",
         [](CHANNEL_OBJECT h, ChannelTest*) { (void)CHANNEL_bSetShortDescription(h, "O"); },
         CHANNEL_EVENT_DESCRIPTION},
        {"fewer similar channels",
         [](CHANNEL_OBJECT h, ChannelTest*)
         {
             // Both channels start with 4 and 8, so this one differs in count alone, while the
             // next row keeps two ids and changes 8 to 9, which a comparison of counts would miss.
             const uint16_t aun16Ids[] = {4};
             (void)CHANNEL_bSetSimilarChannels(h, 1, aun16Ids);
         },
         CHANNEL_EVENT_SIMILAR},
        {"same count, other similar channel",
         [](CHANNEL_OBJECT h, ChannelTest*)
         {
             const uint16_t aun16Ids[] = {4, 9};
             (void)CHANNEL_bSetSimilarChannels(h, 2, aun16Ids);
         },
         CHANNEL_EVENT_SIMILAR},
        {"ACO", [](CHANNEL_OBJECT h, ChannelTest*) { (void)CHANNEL_bSetAco(h, 77); }, CHANNEL_EVENT_ACO},
    };
    for (size_t tRow = 0; tRow < std::size(asRows); ++tRow)
    {
        const ROW_STRUCT& rRow = asRows[tRow];
        SCOPED_TRACE(rRow.pacName);
        // Every row gets a fresh pair, 100 and 101 for the first row, 102 and 103 for the next, so
        // a change made by one row cannot show up in another.
        const int16_t n16Base = static_cast<int16_t>(100 + 2 * tRow);
        CHANNEL_OBJECT hA = hChannel(n16Base, n16Base);
        CHANNEL_OBJECT hB = hChannel(static_cast<int16_t>(n16Base + 1), static_cast<int16_t>(n16Base + 1));
        // The same texts, descriptions and similar channels on both, subscribed so texts apply.
        for (CHANNEL_OBJECT h : {hA, hB})
        {
            (void)CHANNEL_un8SetAttributes(h, CHANNEL_ATTRIBUTE_SUBSCRIBED);
            (void)CHANNEL_bSetShortName(h, "Same");
            (void)CHANNEL_bSetLongName(h, "Same");
            (void)CHANNEL_bSetLongDescription(h, "Same");
            (void)CHANNEL_bSetShortDescription(h, "Same");
            const uint16_t aun16Ids[] = {4, 8};
            (void)CHANNEL_bSetSimilarChannels(h, 2, aun16Ids);
        }
        // Descriptions of a type without identifier never compare equal (the content bit).
        const uint32_t un32Content =
            (CDO_n16Compare(CHANNEL_hOwnCDO(hA), CHANNEL_hOwnCDO(hB)) != 0) ? CHANNEL_EVENT_CONTENT : 0;
        const uint32_t un32Ids = CHANNEL_EVENT_SERVICE_ID | CHANNEL_EVENT_CHANNEL_ID | un32Content;
        // Checked before the change, so that a bit appearing afterwards can only come from the
        // change. Both checks compare the whole mask and also fail on an extra bit.
        EXPECT_EQ(CHANNEL_un32Compare(hA, hB), un32Ids) << "alike but for the ids";
        rRow.vChange(hB, this);
        EXPECT_EQ(CHANNEL_un32Compare(hA, hB), un32Ids | rRow.un32Bits);
    }
    CHANNEL_OBJECT hOne = hChannel(50, 50);
    EXPECT_EQ(CHANNEL_un32Compare(hOne, hOne) & ~CHANNEL_EVENT_CONTENT, 0u);
    // Against no channel at all, only the attribute and content bits are demanded. The other bits
    // are masked out and left open.
    EXPECT_EQ(CHANNEL_un32Compare(hOne, nullptr) & (CHANNEL_EVENT_ATTRIBUTES | CHANNEL_EVENT_CONTENT),
              CHANNEL_EVENT_ATTRIBUTES | CHANNEL_EVENT_CONTENT);
}

} // namespace

namespace
{

// The notice attribute outranks the subscription: a channel with both still shows the notice
// placeholder. Its own description appears only when it is subscribed and has no notice.
TEST_F(ChannelTest, ShownDescriptionFollowsSubscriptionAndNotice)
{
    CHANNEL_OBJECT hCh = hChannel(1, 1);
    const CDO_OBJECT hUnsubscribed = CHANNEL_hOwnCDO(CCACHE_hPlaceholder(m_hCache, FALSE));
    const CDO_OBJECT hNotice = CHANNEL_hOwnCDO(CCACHE_hPlaceholder(m_hCache, TRUE));
    ASSERT_NE(hUnsubscribed, nullptr);
    ASSERT_NE(hNotice, nullptr);
    EXPECT_NE(hUnsubscribed, hNotice);
    EXPECT_EQ(CDO_eType(hUnsubscribed), CDO_NON_PROGRAM);
    EXPECT_EQ(CDO_eType(hNotice), CDO_NON_PROGRAM);
    struct ROW_STRUCT
    {
        uint32_t un32Attributes; // set on the channel
        CDO_OBJECT hShown;       // what it shows
    };
    // The handles are taken once, before the attributes change, so the rows also require that
    // switching attributes selects among existing descriptions and does not make new ones.
    const ROW_STRUCT asRows[] = {
        {0, hUnsubscribed},
        {CHANNEL_ATTRIBUTE_SUBSCRIBED, CHANNEL_hOwnCDO(hCh)},
        {CHANNEL_ATTRIBUTE_NOTICE, hNotice},
        {CHANNEL_ATTRIBUTE_NOTICE | CHANNEL_ATTRIBUTE_SUBSCRIBED, hNotice},
    };
    for (const ROW_STRUCT& rRow : asRows)
    {
        SCOPED_TRACE(rRow.un32Attributes);
        (void)CHANNEL_un8ClearAttributes(hCh, CHANNEL_ATTRIBUTE_NOTICE);
        (void)CHANNEL_un8ClearAttributes(hCh, CHANNEL_ATTRIBUTE_SUBSCRIBED);
        if (rRow.un32Attributes != 0)
        {
            // Both bits have to be clear at this point. In the last row NOTICE would still be on
            // from the row before, and a set containing a bit that is already on is refused as a
            // whole.
            ASSERT_EQ(CHANNEL_un8SetAttributes(hCh, rRow.un32Attributes), CHANNEL_ATTRIBUTES_NOTIFIED);
        }
        EXPECT_EQ(CHANNEL_hCDO(hCh), rRow.hShown);
    }
    EXPECT_EQ(CHANNEL_hCDO(nullptr), nullptr);
    // The placeholders are in no index.
    EXPECT_EQ(CCACHE_un32NumChannels(m_hCache), 1u);
}

} // namespace
