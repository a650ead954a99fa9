// A channel's preset information (slot 12 of the channel table) is what the presets of its
// decoder selected for it. Real presets and bands on the decoder double.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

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
    BAND_OBJECT m_hA = nullptr;
    BAND_OBJECT m_hB = nullptr;
};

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

} // namespace
