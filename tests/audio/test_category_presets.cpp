// A walk of the presets category tells the presets which of a channel's presets each of its
// entries stands for, so the channel's preset information follows the walk; after each visit, and
// in any other category, it stands for the first. Real presets and bands on the decoder double.
#include <gtest/gtest.h>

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
    BAND_OBJECT m_hA = nullptr;
    BAND_OBJECT m_hB = nullptr;
};

TEST_F(CategoryPresetsTest, AWalkOfThePresetsCategoryMovesAChannelsPresetInformation)
{
    KRA_OBJECT hChannel = hChannelOf(12);
    CATEGORY_OBJECT hPresetsCategory = CCACHE_hCategory(hCache(), PRESETS_n16CategoryId(m_hPresets));
    ASSERT_NE(hPresetsCategory, nullptr);
    WALK_STRUCT sWalk{hChannel, {}, 0, CATEGORY_un16NumEntries(hPresetsCategory)};
    ASSERT_EQ(CATEGORY_eIterate(hPresetsCategory, n16Visit, &sWalk), KRA_RETURN_CODE_SUCCESS);
    // Its three entries stand for its three presets, in the presets' order.
    const std::vector<std::pair<BAND_OBJECT, int>> asWant = {{m_hA, 0}, {m_hA, 2}, {m_hB, 1}};
    EXPECT_EQ(sWalk.asAt, asWant);
    EXPECT_EQ(sInfo(hChannel), std::make_pair(m_hA, 0)) << "after the walk: the first again";

    // In a category of its own the channel's one entry stands for the first preset.
    const int16_t n16Mine =
        CCACHE_n16AddUserCategory(hCache(), CATEGORY_KIND_USER, "Mine", "Mine", 0, FALSE, FALSE);
    CATEGORY_OBJECT hMine = CCACHE_hCategory(hCache(), n16Mine);
    ASSERT_EQ(CATEGORY_eAppend(hMine, hChannelOf(11)), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(CATEGORY_eAppend(hMine, hChannel), KRA_RETURN_CODE_SUCCESS);
    WALK_STRUCT sMine{hChannel, {}, 0, 2};
    ASSERT_EQ(CATEGORY_eIterate(hMine, n16Visit, &sMine), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sMine.asAt, (std::vector<std::pair<BAND_OBJECT, int>>{{m_hA, 0}}));
    EXPECT_EQ(CHANNEL_ePresetInfo(nullptr, nullptr, nullptr, nullptr), KRA_RETURN_CODE_INVALID_OBJECT);
}

} // namespace
