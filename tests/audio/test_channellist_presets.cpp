// A channel list on the presets category (real presets and bands on the decoder double): a
// channel stored twice stands twice, and reading each entry selects the preset it stands for.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "audio/channellist.h"
#include "audio/support/presets_fixture.h"

namespace
{

using presets_test::n16Channel;

class ChannelListPresetsTest : public presets_test::PresetsTest
{
  protected:
    void SetUp() override
    {
        PresetsTest::SetUp();
        ASSERT_EQ(eCreate(), KRA_RETURN_CODE_CONFIG_CREATED);
        m_hBand = BAND_hCreate(m_hPresets, 4, "A");
        ASSERT_NE(m_hBand, nullptr);
        // Service 12 on slots 0 and 2, service 14 on slot 1, service 11 on slot 3.
        ASSERT_EQ(BAND_eSetPreset(m_hBand, 0, n16Channel(12)), KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(BAND_eSetPreset(m_hBand, 1, n16Channel(14)), KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(BAND_eSetPreset(m_hBand, 2, n16Channel(12)), KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(BAND_eSetPreset(m_hBand, 3, n16Channel(11)), KRA_RETURN_CODE_SUCCESS);
    }
    void TearDown() override
    {
        CHANNELLIST_vDestroy(m_hList);
        PresetsTest::TearDown();
    }
    static void vTold(KRA_OBJECT, uint32_t, void*) {}
    static int sSlot(KRA_OBJECT hChannel)
    {
        BAND_OBJECT hBand = nullptr;
        STRING_OBJECT hName = nullptr;
        uint8_t un8Slot = 0xff;
        EXPECT_EQ(CHANNEL_ePresetInfo(hChannel, &hBand, &hName, &un8Slot), KRA_RETURN_CODE_SUCCESS);
        return hBand == nullptr ? -1 : un8Slot;
    }

    BAND_OBJECT m_hBand = nullptr;
    CHANNELLIST_OBJECT m_hList = nullptr;
};

TEST_F(ChannelListPresetsTest, AChannelStoredTwiceStandsTwiceWithItsOwnPresetEach)
{
    const int16_t n16Category = PRESETS_n16CategoryId(m_hPresets);
    ASSERT_EQ(an16PresetsCategory(), (std::vector<int16_t>{12, 14, 12, 11}));
    m_hList = CHANNELLIST_hCreate(hDecoder(), CHANNELLIST_MODE_CATEGORY, n16Channel(12), n16Category, 3, 3,
                                  CHANNELLIST_EVENT_CHANNELS, vTold, nullptr, nullptr, nullptr);
    ASSERT_NE(m_hList, nullptr);
    uint16_t un16Before = 0;
    ASSERT_EQ(CHANNELLIST_tSize(m_hList, &un16Before, nullptr), 4u);
    // The window: the last entry before the reference, then the reference and two after it.
    const struct
    {
        int16_t n16Offset;
        int16_t n16Service; // the entry's channel
        int n16Slot;        // the preset its reading selects
    } asCases[] = {{0, 12, 0}, {1, 14, 1}, {2, 12, 2}, {-1, 11, 3}, {-2, 12, 2}, {4, 12, 0}};
    for (const auto& r : asCases)
    {
        KRA_OBJECT hChannel = CHANNELLIST_hChannel(m_hList, r.n16Offset);
        ASSERT_EQ(hChannel, hChannelOf(r.n16Service)) << r.n16Offset;
        EXPECT_EQ(sSlot(hChannel), r.n16Slot) << r.n16Offset;
    }
    // The two entries of service 12 are different entries of one channel.
    EXPECT_EQ(CHANNELLIST_hChannel(m_hList, 0), CHANNELLIST_hChannel(m_hList, 2));
    EXPECT_EQ(CHANNELLIST_n16CategoryId(m_hList, 1), n16Category);
    // The list's entries go: the channel stands for its first preset again.
    (void)CHANNELLIST_hChannel(m_hList, 2);
    EXPECT_EQ(sSlot(hChannelOf(12)), 2);
    CHANNELLIST_vDestroy(m_hList);
    m_hList = nullptr;
    EXPECT_EQ(sSlot(hChannelOf(12)), 0);
}

} // namespace
