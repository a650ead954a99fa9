// A channel's preset information (slot 12 of the channel table) is what the presets of its
// decoder selected for it, and a walk of the presets category moves it; the presets keep their
// category in step with one notification per change. Real presets and bands on the decoder double.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "audio/support/presets_fixture.h"

namespace
{

using presets_test::n16Channel;

class CategoryPresetsTest : public presets_test::PresetsTest
{
  protected:
    void SetUp() override
    {
        PresetsTest::SetUp();
        ASSERT_EQ(eCreate(), KRA_RETURN_CODE_CONFIG_CREATED);
        m_hA = BAND_hCreate(m_hPresets, 3, "A");
        m_hB = BAND_hCreate(m_hPresets, 2, "B");
        ASSERT_NE(m_hA, nullptr);
        ASSERT_NE(m_hB, nullptr);
        // Service 12 on slots A0, A2 and B1; service 14 on A1.
        ASSERT_EQ(BAND_eSetPreset(m_hA, 0, n16Channel(12)), KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(BAND_eSetPreset(m_hA, 2, n16Channel(12)), KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(BAND_eSetPreset(m_hB, 1, n16Channel(12)), KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(BAND_eSetPreset(m_hA, 1, n16Channel(14)), KRA_RETURN_CODE_SUCCESS);
    }
    // The band and slot of the channel's preset information (-1 for none).
    static std::pair<BAND_OBJECT, int> sInfo(KRA_OBJECT hChannel)
    {
        BAND_OBJECT hBand = nullptr;
        STRING_OBJECT hName = nullptr;
        uint8_t un8Slot = 0xff;
        EXPECT_EQ(CHANNEL_ePresetInfo(hChannel, &hBand, &hName, &un8Slot), KRA_RETURN_CODE_SUCCESS);
        return {hBand, hBand == nullptr ? -1 : un8Slot};
    }
    // Watches a channel's preset information at each visit of it during a walk.
    struct WALK_STRUCT
    {
        KRA_OBJECT hChannel;                           // the channel watched
        std::vector<std::pair<BAND_OBJECT, int>> asAt; // its preset information at each of its visits
        size_t tVisits;                                // visits so far
        size_t tEntries;                               // entries of the walked category
    };
    static int16_t n16Visit(CATEGORY_OBJECT, uint16_t, KRA_OBJECT hChannel, void* pvArg)
    {
        auto* psWalk = static_cast<WALK_STRUCT*>(pvArg);
        if (hChannel == psWalk->hChannel)
        {
            psWalk->asAt.push_back(sInfo(hChannel));
        }
        return (++psWalk->tVisits < psWalk->tEntries) ? 1 : 0;
    }
    CATEGORY_OBJECT hPresetsCategory() const
    {
        return CCACHE_hCategory(hCache(), PRESETS_n16CategoryId(m_hPresets));
    }
    BAND_OBJECT m_hA = nullptr;
    BAND_OBJECT m_hB = nullptr;
};

// Counts the channel-list notifications of a category.
void vCount(KRA_OBJECT /*hCategory*/, uint32_t un32Events, void* pvCount)
{
    if ((un32Events & CATEGORY_EVENT_CHANNELS) != 0)
    {
        ++*static_cast<int*>(pvCount);
    }
}

TEST_F(CategoryPresetsTest, AChannelsPresetInformationIsWhatItsDecodersPresetsSelected)
{
    KRA_OBJECT hChannel = hChannelOf(12);
    // Each occurrence stands for one of its three presets, in the presets' order.
    const std::pair<uint32_t, std::pair<BAND_OBJECT, int>> asCases[] = {
        {0, {m_hA, 0}}, {1, {m_hA, 2}}, {2, {m_hB, 1}}, {3, {m_hA, 0}}};
    for (const auto& rCase : asCases)
    {
        PRESETS_vSelectChannelPreset(m_hPresets, hChannel, rCase.first);
        EXPECT_EQ(sInfo(hChannel), rCase.second) << rCase.first;
    }
    // A channel without presets gives none; an invalid one 6; once the decoder has no presets, 41.
    EXPECT_EQ(sInfo(hChannelOf(15)).second, -1);
    EXPECT_EQ(CHANNEL_ePresetInfo(nullptr, nullptr, nullptr, nullptr), KRA_RETURN_CODE_INVALID_OBJECT);
    vDestroy();
    BAND_OBJECT hBand = nullptr;
    EXPECT_EQ(CHANNEL_ePresetInfo(hChannel, &hBand, nullptr, nullptr), KRA_RETURN_CODE_ERROR);
    EXPECT_EQ(hBand, nullptr);
}

TEST_F(CategoryPresetsTest, AWalkOfThePresetsCategoryMovesAChannelsPresetInformation)
{
    KRA_OBJECT hChannel = hChannelOf(12);
    // The presets' own walks while they were filled selected nothing.
    EXPECT_EQ(sInfo(hChannel).second, -1);
    WALK_STRUCT sWalk{hChannel, {}, 0, CATEGORY_un16NumEntries(hPresetsCategory())};
    ASSERT_EQ(CATEGORY_eIterate(hPresetsCategory(), n16Visit, &sWalk), KRA_RETURN_CODE_SUCCESS);
    // Its three entries stand for its three presets, in the presets' order; the table's slot 12
    // reports the same.
    const std::vector<std::pair<BAND_OBJECT, int>> asWant = {{m_hA, 0}, {m_hA, 2}, {m_hB, 1}};
    EXPECT_EQ(sWalk.asAt, asWant);
    EXPECT_EQ(sInfo(hChannel), std::make_pair(m_hA, 0)) << "after the walk: the first again";
    BAND_OBJECT hBand = nullptr;
    uint8_t un8Slot = 0xff;
    EXPECT_EQ(CHANNEL_INTERFACE.ePresetInfo(hChannel, &hBand, nullptr, &un8Slot), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(std::make_pair(hBand, static_cast<int>(un8Slot)), std::make_pair(m_hA, 0));

    // In a category of its own the channel's one entry stands for the first preset.
    PRESETS_vSelectChannelPreset(m_hPresets, hChannel, 2);
    const int16_t n16Mine =
        CCACHE_n16AddUserCategory(hCache(), CATEGORY_KIND_USER, "Mine", "Mine", 0, FALSE, FALSE);
    CATEGORY_OBJECT hMine = CCACHE_hCategory(hCache(), n16Mine);
    ASSERT_EQ(CATEGORY_eAppend(hMine, hChannelOf(11)), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(CATEGORY_eAppend(hMine, hChannel), KRA_RETURN_CODE_SUCCESS);
    WALK_STRUCT sMine{hChannel, {}, 0, 2};
    ASSERT_EQ(CATEGORY_eIterate(hMine, n16Visit, &sMine), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sMine.asAt, (std::vector<std::pair<BAND_OBJECT, int>>{{m_hA, 0}}));

    // The presets' own changes walk their category without moving the selection.
    PRESETS_vSelectChannelPreset(m_hPresets, hChannel, 1);
    ASSERT_EQ(BAND_eSetPreset(m_hB, 0, n16Channel(13)), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sInfo(hChannel), std::make_pair(m_hA, 2));
}

TEST_F(CategoryPresetsTest, EachChangeKeepsTheCategoryInStepWithOneNotification)
{
    int iNotified = 0;
    ASSERT_EQ(CATEGORY_bRegister(hPresetsCategory(), CATEGORY_EVENT_CHANNELS, vCount, &iNotified, FALSE),
              TRUE);
    const struct
    {
        const char* pacWhat;                      // the change
        std::function<KRA_RETURN_CODE_ENUM()> fn; // makes it
        int iNotifications;                       // expected channel-list notifications
        std::vector<int16_t> an16Category;        // the presets category after it, as service ids
    } asCases[] = {
        {"an empty slot filled",
         [&] { return BAND_eSetPreset(m_hB, 0, n16Channel(11)); },
         1,
         {12, 14, 12, 11, 12}},
        {"a slot's service replaced",
         [&] { return BAND_eSetPreset(m_hA, 1, n16Channel(13)); },
         1,
         {12, 13, 12, 11, 12}},
        {"a slot emptied", [&] { return BAND_eSetPreset(m_hA, 2, AUDIO_ID_NONE); }, 1, {12, 13, 11, 12}},
        {"the same service again",
         [&] { return BAND_eSetPreset(m_hA, 0, n16Channel(12)); },
         0,
         {12, 13, 11, 12}},
        {"a slot between two entries filled",
         [&] { return BAND_eSetPreset(m_hA, 2, n16Channel(15)); },
         1,
         {12, 13, 15, 11, 12}},
        {"the first band cleared",
         [&] { return BAND_eClearPresets(m_hA, BAND_CLEAR_SERVICES); },
         1,
         {11, 12}},
        {"a slot before the first entry filled",
         [&] { return BAND_eSetPreset(m_hA, 0, n16Channel(10)); },
         1,
         {10, 11, 12}},
        {"a band removed", [&] { return BAND_eRemove(m_hB); }, 1, {10}},
    };
    for (const auto& rCase : asCases)
    {
        iNotified = 0;
        EXPECT_EQ(rCase.fn(), KRA_RETURN_CODE_SUCCESS) << rCase.pacWhat;
        EXPECT_EQ(iNotified, rCase.iNotifications) << rCase.pacWhat;
        EXPECT_EQ(an16PresetsCategory(), rCase.an16Category) << rCase.pacWhat;
    }
    // An entry of somebody else's is taken out by the next change, which lays the category anew
    // with one notification.
    ASSERT_EQ(CATEGORY_eAppend(hPresetsCategory(), hChannelOf(14)), KRA_RETURN_CODE_SUCCESS);
    iNotified = 0;
    ASSERT_EQ(BAND_eSetPreset(m_hA, 1, n16Channel(11)), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(iNotified, 1);
    EXPECT_EQ(an16PresetsCategory(), (std::vector<int16_t>{10, 11}));
    EXPECT_EQ(CATEGORY_bUnregister(hPresetsCategory(), vCount, &iNotified), TRUE);
}

TEST_F(CategoryPresetsTest, ARestoredServiceOutsideTheLineupStandsInTheCategory)
{
    // The service's channel is made by its service id alone, without a channel id.
    vDestroy();
    TAG_OBJECT hBand = hStoredBand("C", 3);
    vStoredPreset(hBand, 0, 12, nullptr);
    vStoredPreset(hBand, 1, 40, nullptr);
    vStoredPreset(hBand, 2, 13, nullptr);
    ASSERT_EQ(eCreate(), KRA_RETURN_CODE_CONFIG_RESTORED);
    const std::vector<int16_t> an16Stored = {12, 14, 12, 12, 12, 40, 13};
    EXPECT_EQ(an16PresetsCategory(), an16Stored);
}

} // namespace
