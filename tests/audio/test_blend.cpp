// Channel blends on the decoder and radio doubles: the playability rule, setting components with
// the override flags, the module's list and the stored components, slots, active mixes, tuning,
// restore from the configuration, and a mix that lives through a full refresh of the line-up.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/audio_events.h"
#include "audio/blend.h"
#include "support/services_fixture.h"

namespace
{

using services_test::FIRST_SERVICE;
using services_test::Locked;
using services_test::n16Channel;

// Drives the blend functions through their handles and reads the outcome at three places: the
// events the decoder double collects, the lists the radio double receives and the tags in the real
// configuration. Setting components or destroying a mix only asks the decoder for a mix-list
// event; vRunMixLists has to hand that to BLEND_vMixListEvent before a list reaches the radio or
// the stored components change. Tune requests need the double's pump instead. The tests pass
// channel ids in, while the radio lists and the tags hold service ids, so the helpers translate
// from offsets into the line-up.
class BlendTest : public services_test::ServicesTest
{
  protected:
    // Mixes still in their slots are freed as the decoder's teardown frees them.
    void vReleaseServices() override
    {
        // The loop takes the handles by reference so that the null written below lands in the
        // decoder's own array. Releasing, unlike BLEND_eDestroy, leaves the mix's tags in the
        // configuration, which is what vRestart saves.
        for (BLEND_OBJECT& hMix : m_poDecoder->ahMixes)
        {
            BLEND_vRelease(hMix);
            hMix = nullptr;
        }
    }
    // EXPECT is used because gtest's ASSERT macros cannot leave a function that returns a value.
    // After a failed creation the caller therefore goes on with a null handle.
    BLEND_OBJECT hMake(BOOLEAN bFirst = FALSE, BOOLEAN bSecond = FALSE)
    {
        BLEND_OBJECT hMix = BLEND_hCreate(hDecoder(), bFirst, bSecond);
        EXPECT_NE(hMix, nullptr);
        return hMix;
    }
    // Channel ids of the services FIRST_SERVICE + each offset.
    static std::vector<int16_t> an16Ids(const std::vector<int16_t>& an16Offsets)
    {
        // Offset 3 stands for service 13 and gives channel id 103. Offsets from 24 up name no
        // channel of the line-up: offset 90 gives 190, which the table test uses as an unknown id.
        std::vector<int16_t> an16;
        for (int16_t n16 : an16Offsets)
        {
            an16.push_back(n16Channel(static_cast<int16_t>(FIRST_SERVICE + n16)));
        }
        return an16;
    }
    // Runs the mix-list events the blends asked the decoder for, as its task does.
    void vRunMixLists()
    {
        // The double keeps old posts, so the member index marks where the next call goes on. The
        // size is read again on each round, so a post added by a handler is run as well.
        for (; m_tMixListsRun < m_poDecoder->asMixLists.size(); ++m_tMixListsRun)
        {
            const auto& sPost = m_poDecoder->asMixLists[m_tMixListsRun];
            // The payload carries the mix handle as a plain integer, and the mix may be gone by
            // the time the event runs. The handler has to cope with that, as the test that
            // destroys a mix before its event shows.
            DECODER_MIX_PAYLOAD sPayload{reinterpret_cast<uintptr_t>(sPost.first), sPost.second};
            BLEND_vMixListEvent(hDecoder(), &sPayload);
        }
    }
    // The "BlendChannel" tag of the mix in the slot.
    TAG_OBJECT hMixTag(uint8_t un8Slot) const
    {
        TAG_OBJECT hBlend = hTagAt(hDecoderTag(), {BLEND_TAG});
        TAG_OBJECT hChild = nullptr;
        (void)TAG_eFirstChild(hBlend, &hChild);
        // A slot is found by its stored index, not by its position among the children. A child
        // without an index reads as INT32_MIN, which equals no slot number, so it is passed over.
        while (hChild != nullptr && n32Value(hTagAt(hChild, {BLEND_INDEX_TAG})) != un8Slot)
        {
            (void)TAG_eNextSibling(hChild, &hChild);
        }
        // Null here means that no stored mix has the slot, which the test of destroying a mix
        // relies on.
        return hChild;
    }
    // The values are service ids in stored order, not channel ids: a mix set from offsets 4, 2, 0
    // reads back as 14, 12, 10.
    std::vector<int32_t> an32Stored(uint8_t un8Slot) const
    {
        return an32Children(hTagAt(hMixTag(un8Slot), {BLEND_COMPONENTS_TAG}));
    }
    // Writes a "BlendChannel" as a stored configuration holds it.
    TAG_OBJECT hWriteStored(int32_t n32Index, int32_t n32Overrides, int32_t n32Active,
                            const std::vector<int32_t>& an32ServiceIds)
    {
        TAG_OBJECT hBlend = nullptr;
        TAG_OBJECT hMix = nullptr;
        EXPECT_EQ(TAG_eGet(BLEND_TAG, hDecoderTag(), &hBlend, nullptr, TRUE), KRA_RETURN_CODE_SUCCESS);
        // A new child is added on each call, while the parent tag above is fetched and created
        // only when missing.
        EXPECT_EQ(TAG_eAdd(BLEND_CHANNEL_TAG, hBlend, &hMix, nullptr), KRA_RETURN_CODE_SUCCESS);
        vSetInt(hMix, BLEND_INDEX_TAG, n32Index);
        vSetInt(hMix, BLEND_OVERRIDES_TAG, n32Overrides);
        vSetInt(hMix, BLEND_ACTIVE_TAG, n32Active);
        TAG_OBJECT hComponents = nullptr;
        EXPECT_EQ(TAG_eGet(BLEND_COMPONENTS_TAG, hMix, &hComponents, nullptr, TRUE), KRA_RETURN_CODE_SUCCESS);
        for (int32_t n32 : an32ServiceIds)
        {
            TAG_OBJECT hChild = nullptr;
            // The components are siblings that share one name, so each is added as a new tag.
            // Their order is the order of the ids given.
            EXPECT_EQ(TAG_eAdd(BLEND_SERVICE_ID_TAG, hComponents, &hChild, nullptr), KRA_RETURN_CODE_SUCCESS);
            EXPECT_EQ(TAG_eSetTagValue(hChild, TAG_TYPE_INTEGER, &n32, sizeof(n32), FALSE),
                      KRA_RETURN_CODE_SUCCESS);
        }
        return hMix;
    }
    // A failed ASSERT leaves only this helper; hWriteStored and the test that called it carry on.
    static void vSetInt(TAG_OBJECT hParent, const char* pacName, int32_t n32)
    {
        TAG_OBJECT hTag = nullptr;
        ASSERT_EQ(TAG_eGet(pacName, hParent, &hTag, nullptr, TRUE), KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(TAG_eSetTagValue(hTag, TAG_TYPE_INTEGER, &n32, sizeof(n32), FALSE),
                  KRA_RETURN_CODE_SUCCESS);
    }
    // The tune requests the decoder got, in order.
    std::vector<DECODER_TUNE_PAYLOAD> asTunes() const
    {
        // The double's event record grows through the whole test, so the result holds earlier
        // tunes too. Callers that want the latest one take the last element.
        std::vector<DECODER_TUNE_PAYLOAD> as;
        for (const auto& sEvent : m_poDecoder->asEvents)
        {
            if (sEvent.un32Type == DECODER_EVENT_TYPE_TUNE)
            {
                as.push_back(sEvent.sPayload<DECODER_TUNE_PAYLOAD>());
            }
        }
        return as;
    }
    void vLock(int16_t n16Offset)
    {
        (void)CHANNEL_un8SetAttributes(hOffset(n16Offset), CHANNEL_ATTRIBUTE_LOCKED);
    }
    // A restricted channel is no longer usable at all, whereas a locked one stays usable but is
    // not free. That is why the same pair of components gives "too few" in one case and "blocked"
    // in the other.
    void vRestrict(int16_t n16Offset)
    {
        (void)CHANNEL_un8SetAttributes(hOffset(n16Offset), CHANNEL_ATTRIBUTE_RESTRICTED);
    }
    KRA_OBJECT hOffset(int16_t n16Offset) const
    {
        return hService(static_cast<int16_t>(FIRST_SERVICE + n16Offset));
    }
    // The pointer goes into the radio double's vector, so it holds only until the next list is
    // recorded. Null means that no list has arrived, hence the ASSERT_NE before each use.
    const audio_fakes::RadioDouble::List* psLastList() const
    {
        return m_oRadio.asLists.empty() ? nullptr : &m_oRadio.asLists.back();
    }

    size_t m_tMixListsRun = 0; // mix-list posts already run
};

// The rule is a plain function of four numbers, so this test needs no decoder and does without the
// fixture.
TEST(BlendRuleTest, PlayabilityFollowsTheUsableAndFreeComponentsAndTheOverrides)
{
    struct Case
    {
        uint32_t un32Usable; // usable components
        uint32_t un32Free;   // free ones among them
        uint8_t un8First;    // first override
        uint8_t un8Second;   // second override
        BOOLEAN bPlayable;   // expected
    };
    // Fewer than two usable components never pass. Without overrides each usable one must be free:
    // 3 usable with 2 free fails. The first override drops the need for free ones, so 3 with 0
    // free passes. A second override of 1 asks for two free ones, so 3 with 2 passes and 3 with 1
    // fails, while a value of 2 passes even 2 with 0 free.
    const Case asCases[] = {
        {0, 0, 0, 0, FALSE}, {1, 1, 0, 0, FALSE},   {1, 1, 1, 0, FALSE}, {1, 1, 0, 2, FALSE},
        {2, 2, 0, 0, TRUE},  {3, 2, 0, 0, FALSE},   {3, 2, 1, 0, TRUE},  {3, 0, 1, 0, TRUE},
        {3, 2, 0, 1, TRUE},  {3, 1, 0, 1, FALSE},   {2, 0, 0, 2, TRUE},  {2, 0, 0, 0, FALSE},
        {5, 5, 0, 1, TRUE},  {20, 19, 0, 0, FALSE},
    };
    for (const Case& s : asCases)
    {
        // The unary plus turns the uint8_t values into int; without it the stream would print them
        // as characters.
        SCOPED_TRACE(testing::Message() << "u " << s.un32Usable << " f " << s.un32Free << " first "
                                        << +s.un8First << " second " << +s.un8Second);
        EXPECT_EQ(BLEND_bPlayable(s.un32Usable, s.un32Free, s.un8First, s.un8Second), s.bPlayable);
    }
}

// Each row gets its own decoder and an empty blend configuration, so its mix lands in slot 0 and
// no lock or stored list of the row before can take part.
TEST_F(BlendTest, SettingComponentsAppliesTheOverridesAndTellsTheModuleOnlyOnSuccess)
{
    struct Case
    {
        const char* pacName;
        std::vector<int16_t> an16Offsets; // components, as offsets into the line-up
        int16_t n16Locked;                // the offset made locked (-1 none)
        int16_t n16Restricted;            // the offset made restricted (-1 none)
        BOOLEAN bFirst;                   // first override
        BOOLEAN bSecond;                  // second override
        KRA_RETURN_CODE_ENUM eResult;     // expected result
        size_t tSent;                     // service ids the module gets (none when not told)
    };
    // "Blocked" means enough usable components but too few free ones for the overrides: two with
    // one locked is 2 usable and 1 free. "Too few" covers rows that cannot reach two, such as one
    // id given twice, or a pair with one restricted, where 1 usable is left and the second
    // override does not help.
    const Case asCases[] = {
        {"three, one locked, no overrides", {0, 1, 2}, 1, -1, FALSE, FALSE, BLEND_RESULT_BLOCKED, 0},
        {"three, one locked, second override", {0, 1, 2}, 1, -1, FALSE, TRUE, KRA_RETURN_CODE_SUCCESS, 3},
        {"three, one locked, first override", {0, 1, 2}, 1, -1, TRUE, FALSE, KRA_RETURN_CODE_SUCCESS, 3},
        {"two, one locked", {0, 1}, 0, -1, FALSE, FALSE, BLEND_RESULT_BLOCKED, 0},
        {"two, one restricted, second override", {0, 1}, -1, 1, FALSE, TRUE, BLEND_RESULT_TOO_FEW, 0},
        {"three free", {0, 1, 2}, -1, -1, FALSE, FALSE, KRA_RETURN_CODE_SUCCESS, 3},
        {"one id", {0}, -1, -1, FALSE, FALSE, BLEND_RESULT_TOO_FEW, 0},
        {"one id twice", {0, 0}, -1, -1, FALSE, FALSE, BLEND_RESULT_TOO_FEW, 0},
        {"one known, one unknown", {0, 90}, -1, -1, FALSE, FALSE, BLEND_RESULT_TOO_FEW, 0},
        {"21 ids use the first 20",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
         -1,
         -1,
         FALSE,
         FALSE,
         KRA_RETURN_CODE_SUCCESS,
         20},
        {"a repeated id counts once", {0, 1, 0, 2}, -1, -1, FALSE, FALSE, KRA_RETURN_CODE_SUCCESS, 3},
    };
    for (const Case& s : asCases)
    {
        SCOPED_TRACE(s.pacName);
        // The restart brings channels without the last row's locks, but it also saves and reloads
        // the configuration. The stored mix would survive that, so its tag is removed too;
        // otherwise the lookup of slot 0 could find the old row's components.
        vRestart();
        (void)TAG_eRemove(hTagAt(hDecoderTag(), {BLEND_TAG}), TRUE);
        // The new decoder starts with no posts. With a count of 1 left from the last row,
        // vRunMixLists would skip this row's first post.
        m_tMixListsRun = 0;
        // The radio double belongs to the fixture and outlives the restart, so its record has to
        // be emptied by hand.
        m_oRadio.asLists.clear();
        // Offset 0 is a real component, which is why -1 stands for none. The attributes are set
        // before the components, because the playability check made on setting has to see them.
        if (s.n16Locked >= 0)
        {
            vLock(s.n16Locked);
        }
        if (s.n16Restricted >= 0)
        {
            vRestrict(s.n16Restricted);
        }
        BLEND_OBJECT hMix = hMake(s.bFirst, s.bSecond);
        const std::vector<int16_t> an16 = an16Ids(s.an16Offsets);
        EXPECT_EQ(BLEND_eSetComponents(hMix, an16.data(), static_cast<uint32_t>(an16.size())), s.eResult);
        // The events are run for refused lists as well, so that a post made in spite of the
        // refusal would show up as a list at the radio.
        vRunMixLists();
        if (s.tSent == 0)
        {
            EXPECT_TRUE(m_oRadio.asLists.empty());
            continue;
        }
        // A single accepted call must lead to a single list; ASSERT guards the element access that
        // follows.
        ASSERT_EQ(m_oRadio.asLists.size(), 1U);
        EXPECT_EQ(m_oRadio.asLists[0].un32Kind, audio_fakes::RadioDouble::RADIO_LIST_BLEND);
        EXPECT_EQ(m_oRadio.asLists[0].un8Mix, 0);
        std::vector<int16_t> an16Expected;
        std::vector<int32_t> an32Expected;
        // The expected ids are simply the first tSent services, 10, 11, 12 and so on. A new
        // successful row must therefore list its offsets from 0 upwards without gaps, apart from
        // repeats: {0, 1, 0, 2} gives 10, 11, 12.
        for (size_t i = 0; i < s.tSent; ++i)
        {
            an16Expected.push_back(static_cast<int16_t>(FIRST_SERVICE + i));
            an32Expected.push_back(FIRST_SERVICE + static_cast<int32_t>(i));
        }
        EXPECT_EQ(m_oRadio.asLists[0].an16Ids, an16Expected);
        EXPECT_EQ(an32Stored(0), an32Expected);
        EXPECT_EQ(BLEND_eState(hMix), BLEND_STATE_PLAYABLE);
    }
}

TEST_F(BlendTest, AnEmptyListEmptiesTheMixAndTheModulesListAndAShrunkListIsStoredShorter)
{
    BLEND_OBJECT hMix = hMake();
    std::vector<int16_t> an16 = an16Ids({0, 1, 2, 3, 4});
    ASSERT_EQ(BLEND_eSetComponents(hMix, an16.data(), 5), KRA_RETURN_CODE_SUCCESS);
    vRunMixLists();
    EXPECT_EQ(an32Stored(0), (std::vector<int32_t>{10, 11, 12, 13, 14}));

    // Fewer components in falling order show two things at once: the order asked for is kept
    // rather than that of the line-up, and the two surplus entries of the first list are gone from
    // the tags.
    an16 = an16Ids({4, 2, 0});
    ASSERT_EQ(BLEND_eSetComponents(hMix, an16.data(), 3), KRA_RETURN_CODE_SUCCESS);
    vRunMixLists();
    EXPECT_EQ(an32Stored(0), (std::vector<int32_t>{14, 12, 10}));

    std::vector<int16_t> an16Walked;
    // The callback is passed without captures, so the vector travels through the user pointer. It
    // returns TRUE to get the next component.
    EXPECT_EQ(BLEND_eIterateComponents(
                  hMix,
                  [](KRA_OBJECT hChannel, void* pv)
                  {
                      static_cast<std::vector<int16_t>*>(pv)->push_back(CHANNEL_n16ServiceId(hChannel));
                      return TRUE;
                  },
                  &an16Walked),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(an16Walked, (std::vector<int16_t>{14, 12, 10}));

    // A null array is refused only together with a count above zero; null with zero is the way to
    // empty a mix, as the next call does.
    EXPECT_EQ(BLEND_eSetComponents(hMix, nullptr, 1), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(BLEND_eSetComponents(hMix, nullptr, 0), KRA_RETURN_CODE_SUCCESS);
    vRunMixLists();
    ASSERT_NE(psLastList(), nullptr);
    EXPECT_TRUE(psLastList()->an16Ids.empty());
    EXPECT_EQ(BLEND_eState(hMix), BLEND_STATE_NOT_PLAYABLE);
    // With no component left the walk answers "nothing there" rather than success.
    EXPECT_EQ(BLEND_eIterateComponents(
                  hMix, [](KRA_OBJECT, void*) { return TRUE; }, nullptr),
              KRA_RETURN_CODE_NOTHING_THERE);
    // The module took the empty list, so the stored one is empty too.
    EXPECT_TRUE(an32Stored(0).empty());
}

// Slots are capped at AUDIO_MIX_SLOTS_MAX whatever the decoder reports, and a mix's slot fixes its
// ids.
TEST_F(BlendTest, ADecoderReportingTwelveMixesOffersTenSlots)
{
    m_poDecoder->un8MixSlots = 12;
    std::vector<BLEND_OBJECT> ahMixes;
    for (int i = 0; i < AUDIO_MIX_SLOTS_MAX; ++i)
    {
        ahMixes.push_back(hMake());
        // Slots are handed out from 0 upwards, and the channel id is the base plus the slot. The
        // channel carries that same number as its service id.
        EXPECT_EQ(BLEND_n16ChannelId(ahMixes.back()), AUDIO_MIX_SERVICE_ID_BASE + i);
        // The last argument is FALSE, so the lookup does not create a channel; finding one proves
        // that creating the mix had entered it in the cache.
        KRA_OBJECT hChannel = CCACHE_hGetChannel(hCache(), AUDIO_ID_NONE,
                                                 static_cast<int16_t>(AUDIO_MIX_SERVICE_ID_BASE + i), FALSE);
        ASSERT_NE(hChannel, nullptr);
        EXPECT_EQ(CHANNEL_n16ServiceId(hChannel), AUDIO_MIX_SERVICE_ID_BASE + i);
    }
    // The create function is called directly here, because hMake would report the expected null as
    // a failure.
    EXPECT_EQ(BLEND_hCreate(hDecoder(), FALSE, FALSE), nullptr);
    EXPECT_EQ(an32Children(hTagAt(hDecoderTag(), {BLEND_TAG})).size(), AUDIO_MIX_SLOTS_MAX);
    EXPECT_EQ(BLEND_n16ChannelId(nullptr), AUDIO_ID_NONE);

    uint32_t un32Visited = 0;
    EXPECT_EQ(BLEND_eIterate(
                  hDecoder(),
                  [](KRA_OBJECT, void* pv)
                  {
                      // The count goes up through the user pointer, and TRUE keeps the walk going
                      // to the last mix.
                      ++*static_cast<uint32_t*>(pv);
                      return TRUE;
                  },
                  &un32Visited),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un32Visited, AUDIO_MIX_SLOTS_MAX);

    // Destroying one frees its slot and its tag; the module's list of that slot is emptied.
    ASSERT_EQ(BLEND_eDestroy(ahMixes[3]), KRA_RETURN_CODE_SUCCESS);
    // The destroy has only posted the emptying of the module's list; it reaches the radio when the
    // event is run.
    vRunMixLists();
    ASSERT_NE(psLastList(), nullptr);
    EXPECT_EQ(psLastList()->un8Mix, 3);
    EXPECT_TRUE(psLastList()->an16Ids.empty());
    EXPECT_EQ(hMixTag(3), nullptr);
    // Slot 3 is the one free slot now, so the new mix must get the base id plus 3 instead of being
    // refused.
    EXPECT_EQ(BLEND_n16ChannelId(hMake()), AUDIO_MIX_SERVICE_ID_BASE + 3);
}

TEST_F(BlendTest, MixesAreNotOfferedWithoutServicesOrSlots)
{
    // The slots are still there at this point, so the refusals come from the disabled services
    // alone.
    m_poDecoder->bServicesEnabled = FALSE;
    EXPECT_EQ(BLEND_hCreate(hDecoder(), FALSE, FALSE), nullptr);
    EXPECT_EQ(BLEND_eIterate(
                  hDecoder(), [](KRA_OBJECT, void*) { return TRUE; }, nullptr),
              KRA_RETURN_CODE_NOT_SUPPORTED);
    // With the services on but no mix made, the answer changes from "not supported" to "nothing
    // there".
    m_poDecoder->bServicesEnabled = TRUE;
    EXPECT_EQ(BLEND_eIterate(
                  hDecoder(), [](KRA_OBJECT, void*) { return TRUE; }, nullptr),
              KRA_RETURN_CODE_NOTHING_THERE);
    EXPECT_EQ(BLEND_eIterate(hDecoder(), nullptr, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    m_poDecoder->un8MixSlots = 0;
    EXPECT_EQ(BLEND_hCreate(hDecoder(), FALSE, FALSE), nullptr);
    // None of the refused creations may leave a blend tag behind in the configuration.
    EXPECT_EQ(hTagAt(hDecoderTag(), {BLEND_TAG}), nullptr);
}

TEST_F(BlendTest, TuningPostsTheTuneRequestOnlyForAPlayableMix)
{
    BLEND_OBJECT hMix = hMake(FALSE, FALSE);
    std::vector<int16_t> an16 = an16Ids({0, 1, 2});
    ASSERT_EQ(BLEND_eSetComponents(hMix, an16.data(), 3), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(BLEND_eTune(hMix), KRA_RETURN_CODE_SUCCESS);
    // The request is posted, not carried out in the call, so the event has to be pumped before
    // asTunes is read.
    ASSERT_TRUE(m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_TUNE));
    ASSERT_EQ(asTunes().size(), 1U);
    // A mix in slot 0 is tuned by its channel id, the base itself. The service id is left as none,
    // and the blend flag marks the request.
    EXPECT_EQ(asTunes()[0].n16ChannelId, AUDIO_MIX_SERVICE_ID_BASE);
    EXPECT_EQ(asTunes()[0].n16ServiceId, AUDIO_ID_NONE);
    EXPECT_EQ(asTunes()[0].un8Blend, 1);

    // A component locked since: not playable any more, and the state says so once.
    vLock(1);
    // Clearing the bits first makes sure that the blend event found below was raised by this tune.
    m_poDecoder->un32RaisedBits = 0;
    // Three usable components with two free ones fail without an override, so the answer is
    // "blocked".
    EXPECT_EQ(BLEND_eTune(hMix), BLEND_RESULT_BLOCKED);
    EXPECT_EQ(m_poDecoder->un32RaisedBits & DECODER_EVENT_BLEND, DECODER_EVENT_BLEND);
    EXPECT_EQ(BLEND_eState(hMix), BLEND_STATE_NOT_PLAYABLE);
    // The second override accepts the 3 usable and 2 free components. It is stored as 2; the first
    // counts as 1, so both together make 3.
    ASSERT_EQ(BLEND_eSetOverrides(hMix, FALSE, TRUE), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(n32Value(hTagAt(hMixTag(0), {BLEND_OVERRIDES_TAG})), 2);
    EXPECT_EQ(BLEND_eTune(hMix), KRA_RETURN_CODE_SUCCESS);
    ASSERT_TRUE(m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_TUNE));
    EXPECT_EQ(asTunes().back().un8ThirdOverride, 1);
    // Only one of the three components is free now, and the second override needs two.
    vLock(0);
    EXPECT_EQ(BLEND_eTune(hMix), BLEND_RESULT_TOO_FEW);

    // Both start as the opposite of what is expected, so the checks fail if the call does not
    // write them.
    BOOLEAN bFirst = TRUE;
    BOOLEAN bSecond = FALSE;
    EXPECT_EQ(BLEND_eOverrides(hMix, &bFirst, &bSecond), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(bFirst, FALSE);
    EXPECT_EQ(bSecond, TRUE);
    EXPECT_EQ(BLEND_eOverrides(hMix, nullptr, &bSecond), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(BLEND_eTune(nullptr), KRA_RETURN_CODE_INVALID_INPUT);
}

TEST_F(BlendTest, TheActiveMixIsRecordedInTheConfigurationAndItsStateKept)
{
    BLEND_OBJECT hFirst = hMake();
    BLEND_OBJECT hSecond = hMake();
    // The ids are needed because the active mix is set by channel id, while it is read back as a
    // handle.
    const auto n16First = BLEND_n16ChannelId(hFirst);
    const auto n16Second = BLEND_n16ChannelId(hSecond);

    EXPECT_EQ(BLEND_eSetActive(hDecoder(), n16First, TRUE, BLEND_STATE_PLAYABLE), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(BLEND_hActive(hDecoder()), hFirst);
    EXPECT_EQ(n32Value(hTagAt(hMixTag(0), {BLEND_ACTIVE_TAG})), 1);
    // The active mix answers the recorded state, whatever its components say now.
    EXPECT_EQ(BLEND_eState(hFirst), BLEND_STATE_PLAYABLE);

    // Activating the second mix must also clear the first one's stored flag, so that at most one
    // mix is marked active for the next start.
    EXPECT_EQ(BLEND_eSetActive(hDecoder(), n16Second, TRUE, BLEND_STATE_NOT_PLAYABLE),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(BLEND_hActive(hDecoder()), hSecond);
    EXPECT_EQ(n32Value(hTagAt(hMixTag(0), {BLEND_ACTIVE_TAG})), 0);
    EXPECT_EQ(n32Value(hTagAt(hMixTag(1), {BLEND_ACTIVE_TAG})), 1);
    EXPECT_EQ(BLEND_eState(hSecond), BLEND_STATE_NOT_PLAYABLE);

    // Not activating leaves the active mix; a state for a slot without mix changes nothing.
    EXPECT_EQ(BLEND_eSetActive(hDecoder(), n16First, FALSE, BLEND_STATE_PLAYABLE), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(BLEND_hActive(hDecoder()), hSecond);
    EXPECT_EQ(BLEND_eSetActive(hDecoder(), AUDIO_MIX_SERVICE_ID_BASE + 7, FALSE, 1), KRA_RETURN_CODE_SUCCESS);
    // The first component is read from the configuration tags, not from a handle. The active mix
    // has no components yet, so the answer is no id.
    EXPECT_EQ(BLEND_n16ActiveFirstComponent(hDecoderTag()), AUDIO_ID_NONE);

    std::vector<int16_t> an16 = an16Ids({5, 6});
    ASSERT_EQ(BLEND_eSetComponents(hSecond, an16.data(), 2), KRA_RETURN_CODE_SUCCESS);
    // The stored components are written when the mix-list event runs, so without this call the
    // next line would still find none.
    vRunMixLists();
    EXPECT_EQ(BLEND_n16ActiveFirstComponent(hDecoderTag()), FIRST_SERVICE + 5);

    // Destroying the active mix leaves no active mix.
    ASSERT_EQ(BLEND_eDestroy(hSecond), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(BLEND_hActive(hDecoder()), nullptr);
    // The handle is already dead here and must be refused as invalid input.
    EXPECT_EQ(BLEND_eDestroy(hSecond), KRA_RETURN_CODE_INVALID_INPUT);
}

TEST_F(BlendTest, AMixListPostedBeforeItsMixWentEmptiesTheModulesList)
{
    BLEND_OBJECT hMix = hMake();
    std::vector<int16_t> an16 = an16Ids({0, 1});
    // Setting the components posts one event and the destroy posts a second one; neither has run
    // when the mix goes.
    ASSERT_EQ(BLEND_eSetComponents(hMix, an16.data(), 2), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(BLEND_eDestroy(hMix), KRA_RETURN_CODE_SUCCESS);
    vRunMixLists();
    // Both events still send a list, and both lists are empty: the first must not deliver services
    // 10 and 11 for a mix that no longer exists.
    ASSERT_EQ(m_oRadio.asLists.size(), 2U);
    EXPECT_TRUE(m_oRadio.asLists[0].an16Ids.empty());
    EXPECT_TRUE(m_oRadio.asLists[1].an16Ids.empty());
}

TEST_F(BlendTest, ARestoredMixComesBackWithItsComponentsAndTheFirstOverrideOnlyWhereKept)
{
    struct Case
    {
        const char* pacName;
        int32_t n32Index;                  // stored "Index"
        int32_t n32Overrides;              // stored "Overrides"
        int32_t n32Active;                 // stored "Active"
        std::vector<int32_t> an32Services; // stored "ServiceId" values
        uint32_t un32Option;               // library option 0
        bool bRestored;                    // a mix comes back
        BOOLEAN bFirst;                    // its first override
        BOOLEAN bSecond;                   // its second override
        int32_t n32OverridesAfter;         // "Overrides" afterwards
    };
    // The stored overrides are bits, 1 for the first and 2 for the second. Only option value 1
    // keeps the first: 3 turns into 2 with option 0, and 1 turns into 0 with option 2. Slots run
    // from 0 to 9, so index 10 is already out. 40000 does not fit a 16-bit service id, and 500 is
    // not in the line-up; either leaves a single component, which is too few.
    const Case asCases[] = {
        {"overrides 3, option 0", 2, 3, 0, {10, 11}, 0, true, FALSE, TRUE, 2},
        {"overrides 3, option 1", 2, 3, 0, {10, 11}, 1, true, TRUE, TRUE, 3},
        {"overrides 1, option 2", 4, 1, 0, {10, 11, 12}, 2, true, FALSE, FALSE, 0},
        {"index 12", 12, 0, 0, {10, 11}, 0, false, FALSE, FALSE, 0},
        {"index 10", 10, 0, 0, {10, 11}, 0, false, FALSE, FALSE, 0},
        {"index -1", -1, 0, 0, {10, 11}, 0, false, FALSE, FALSE, 0},
        {"one component", 1, 0, 0, {10}, 0, false, FALSE, FALSE, 0},
        {"a service id out of range", 1, 0, 0, {10, 40000}, 0, false, FALSE, FALSE, 0},
        {"an unknown service", 1, 0, 0, {10, 500}, 0, false, FALSE, FALSE, 0},
    };
    for (const Case& s : asCases)
    {
        SCOPED_TRACE(s.pacName);
        vRestart();
        (void)TAG_eRemove(hTagAt(hDecoderTag(), {BLEND_TAG}), TRUE);
        m_oRadio.asLists.clear();
        TAG_OBJECT hStored = hWriteStored(s.n32Index, s.n32Overrides, s.n32Active, s.an32Services);
        // No slot has this number, so finding it unchanged shows that a refused restore wrote
        // nothing.
        uint8_t un8Slot = 0xff;
        BLEND_OBJECT hMix = BLEND_hRestore(hDecoder(), hStored, &un8Slot, s.un32Option);
        if (!s.bRestored)
        {
            EXPECT_EQ(hMix, nullptr);
            EXPECT_EQ(un8Slot, 0xff);
            continue;
        }
        ASSERT_NE(hMix, nullptr);
        EXPECT_EQ(un8Slot, s.n32Index);
        EXPECT_EQ(BLEND_n16ChannelId(hMix), AUDIO_MIX_SERVICE_ID_BASE + s.n32Index);
        // 9 is neither TRUE nor FALSE, so both expected answers prove that the value was written.
        BOOLEAN bFirst = 9;
        BOOLEAN bSecond = 9;
        EXPECT_EQ(BLEND_eOverrides(hMix, &bFirst, &bSecond), KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(bFirst, s.bFirst);
        EXPECT_EQ(bSecond, s.bSecond);
        // The restore writes the reduced overrides back to the stored tag, so a dropped first
        // override stays dropped at later starts.
        EXPECT_EQ(n32Value(hTagAt(hStored, {BLEND_OVERRIDES_TAG})), s.n32OverridesAfter);
        // The list is here without vRunMixLists: a restore sends it to the radio itself and does
        // not go through a posted event.
        ASSERT_EQ(m_oRadio.asLists.size(), 1U);
        EXPECT_EQ(m_oRadio.asLists[0].un8Mix, s.n32Index);
        EXPECT_EQ(m_oRadio.asLists[0].an16Ids.size(), s.an32Services.size());
        // The mix is released while its decoder still exists; the next row's restart drops that
        // decoder.
        BLEND_vRelease(hMix);
    }
}

TEST_F(BlendTest, ARestoredActiveMixIsTunedWhenTheModuleTookItsList)
{
    TAG_OBJECT hStored = hWriteStored(1, 0, 1, {12, 13});
    uint8_t un8Slot = 0;
    // The radio double now refuses the list. The mix must come back all the same.
    m_oRadio.bAnswer = FALSE;
    BLEND_OBJECT hMix = BLEND_hRestore(hDecoder(), hStored, &un8Slot, 0);
    ASSERT_NE(hMix, nullptr);
    BLEND_vRelease(hMix);
    EXPECT_TRUE(asTunes().empty());

    // The same stored tag is restored a second time, which works because the release left it in
    // place.
    m_oRadio.bAnswer = TRUE;
    hMix = BLEND_hRestore(hDecoder(), hStored, &un8Slot, 0);
    ASSERT_NE(hMix, nullptr);
    ASSERT_TRUE(m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_TUNE));
    EXPECT_EQ(asTunes().back().n16ChannelId, AUDIO_MIX_SERVICE_ID_BASE + 1);
    BLEND_vRelease(hMix);
    // A release leaves the configuration to the next start.
    EXPECT_EQ(BLEND_n16ActiveFirstComponent(hDecoderTag()), 12);
}

TEST_F(BlendTest, AMixLivesThroughAFullRefreshOfTheLineUp)
{
    BLEND_OBJECT hMix = hMake();
    std::vector<int16_t> an16 = an16Ids({0, 1});
    ASSERT_EQ(BLEND_eSetComponents(hMix, an16.data(), 2), KRA_RETURN_CODE_SUCCESS);
    // The run's callback has no captures, so the flag's address is passed to it as an integer
    // argument.
    bool bDone = false;
    {
        // The run is started under the decoder's lock, and the inner scope gives the lock back
        // before the events are pumped.
        Locked oLock(hDecoder());
        ASSERT_EQ(CCACHE_bStartRun(
                      hCache(), TRUE,
                      [](KRA_OBJECT, BOOLEAN, uintptr_t tArg) { *reinterpret_cast<bool*>(tArg) = true; },
                      reinterpret_cast<uintptr_t>(&bDone)),
                  TRUE);
    }
    // The refresh goes on in steps, each one an event that must be handed to the cache. The loop
    // also ends when no further event comes, and the ASSERT after it tells that case from a
    // finished run.
    while (!bDone && m_poDecoder->bPumpUntil(DECODER_EVENT_TYPE_CCACHE_RUN))
    {
        Locked oLock(hDecoder());
        CCACHE_vEventHandler(hCache(), m_poDecoder->asEvents.back().aun8.data());
    }
    ASSERT_TRUE(bDone);
    // The mix still reaches its channel: the channel was kept for its registration.
    EXPECT_NE(CCACHE_hGetChannel(hCache(), AUDIO_MIX_SERVICE_ID_BASE, AUDIO_ID_NONE, FALSE), nullptr);
    EXPECT_EQ(BLEND_n16ChannelId(hMix), AUDIO_MIX_SERVICE_ID_BASE);
    (void)BLEND_eState(hMix);
    (void)BLEND_eTune(hMix);
    // The answers of the state and tune calls above are left unchecked, as the point there is that
    // they can run at all. Destroying must still succeed.
    EXPECT_EQ(BLEND_eDestroy(hMix), KRA_RETURN_CODE_SUCCESS);
}

} // namespace
