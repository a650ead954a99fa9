// Presets and user bands: creation and restore from the real configuration tree, slots and their
// stored tags, the presets category with the preset information of a channel that stands in it
// more than once, the mirror, the current band, iteration, tuning, clearing across a restart,
// removal and notifications.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "audio/support/presets_fixture.h"

namespace
{

using presets_test::FIRST_SERVICE;
using presets_test::n16Channel;
using presets_test::PresetsTest;

constexpr int16_t NONE = AUDIO_ID_NONE;

// A logged presets notification.
struct Notice
{
    BAND_OBJECT hBand;   // the band concerned
    uint32_t un32Events; // its bits
};
void vLog(PRESETS_OBJECT, BAND_OBJECT hBand, uint32_t un32Events, void* pv)
{
    static_cast<std::vector<Notice>*>(pv)->push_back({hBand, un32Events});
}

// ---------------------------------------------------------------------------------------------
// Creation, destroy
// ---------------------------------------------------------------------------------------------

TEST_F(PresetsTest, CreationResults)
{
    PRESETS_OBJECT hOut = nullptr;
    // Bad input gives 10 and nothing made.
    EXPECT_EQ(PRESETS_eCreate(nullptr, hDecoder(), "L", "S"), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(PRESETS_eCreate(&hOut, hDecoder(), nullptr, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(PRESETS_eCreate(&hOut, nullptr, "L", "S"), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(hOut, nullptr);
    EXPECT_EQ(CCACHE_un32NumUserCategories(hCache()), 0u);

    // A fresh configuration: 29, no bands, registered in the decoder's slot, a "PRESETS" tag.
    ASSERT_EQ(eCreate(), KRA_RETURN_CODE_CONFIG_CREATED);
    EXPECT_EQ(m_poDecoder->hPresets, m_hPresets);
    EXPECT_EQ(PRESETS_un32NumBands(m_hPresets), 0u);
    EXPECT_EQ(PRESETS_hCurrentBand(m_hPresets), nullptr);
    EXPECT_NE(hPresetsTag(), nullptr);
    EXPECT_STREQ(STRING_pacCStr(PRESETS_hLongName(m_hPresets)), "Presets");
    EXPECT_STREQ(STRING_pacCStr(PRESETS_hShortName(m_hPresets)), "Pre");
    const int16_t n16Category = PRESETS_n16CategoryId(m_hPresets);
    ASSERT_NE(n16Category, NONE);
    EXPECT_EQ(CATEGORY_un8Kind(CCACHE_hCategory(hCache(), n16Category)), CATEGORY_KIND_SERVICE);

    // A second one for the same decoder: 27.
    EXPECT_EQ(PRESETS_eCreate(&hOut, hDecoder(), "L", "S"), KRA_RETURN_CODE_ALREADY_EXISTS);
    EXPECT_EQ(hOut, nullptr);

    // The first band made becomes current and is stored as such.
    BAND_OBJECT hBand = BAND_hCreate(m_hPresets, 4, "One");
    ASSERT_NE(hBand, nullptr);
    EXPECT_EQ(PRESETS_hCurrentBand(m_hPresets), hBand);
    EXPECT_EQ(BAND_hCreate(m_hPresets, 0, "Empty"), nullptr);
    EXPECT_EQ(BAND_hCreate(m_hPresets, 2, nullptr), nullptr);
    BAND_OBJECT hSecond = BAND_hCreate(m_hPresets, 2, "Two");
    EXPECT_EQ(PRESETS_hCurrentBand(m_hPresets), hBand);
    const auto ahStored = ahStoredBands();
    ASSERT_EQ(ahStored.size(), 2u);
    EXPECT_EQ(sText(ahStored[0], PRESETS_TAG_CURRENT), "TRUE");
    EXPECT_EQ(sText(ahStored[1], PRESETS_TAG_CURRENT), "FALSE");
    EXPECT_EQ(sText(ahStored[1], PRESETS_TAG_NAME), "Two");
    EXPECT_NE(hSecond, nullptr);

    // Made again from what was stored: 30, with both bands in creation order.
    EXPECT_EQ(eRestart(), KRA_RETURN_CODE_CONFIG_RESTORED);
    const auto ahRestored = ahBands();
    ASSERT_EQ(ahRestored.size(), 2u);
    EXPECT_STREQ(STRING_pacCStr(BAND_hName(ahRestored[0])), "One");
    EXPECT_STREQ(STRING_pacCStr(BAND_hName(ahRestored[1])), "Two");
    EXPECT_EQ(BAND_tCapacity(ahRestored[0]), 4u);
}

TEST_F(PresetsTest, DestroyTakesDownTheCategoryAndTheSlot)
{
    ASSERT_EQ(eCreate(), KRA_RETURN_CODE_CONFIG_CREATED);
    BAND_OBJECT hBand = BAND_hCreate(m_hPresets, 2, "One");
    ASSERT_EQ(BAND_eSetPreset(hBand, 0, n16Channel(11)), KRA_RETURN_CODE_SUCCESS);
    KRA_OBJECT hChannel = hChannelOf(11);
    EXPECT_EQ(CHANNEL_un32Registrations(hChannel), 1u);
    const int16_t n16Category = PRESETS_n16CategoryId(m_hPresets);

    EXPECT_EQ(PRESETS_eDestroy(m_hPresets), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(m_poDecoder->hPresets, nullptr);
    EXPECT_EQ(CCACHE_hCategory(hCache(), n16Category), nullptr);
    EXPECT_EQ(CHANNEL_un32Registrations(hChannel), 0u);
    // Handles of the gone presets are refused without being read.
    EXPECT_EQ(PRESETS_eDestroy(m_hPresets), KRA_RETURN_CODE_ERROR);
    EXPECT_EQ(PRESETS_un32NumBands(m_hPresets), 0u);
    EXPECT_EQ(BAND_tCapacity(hBand), 0u);
    EXPECT_EQ(BAND_eIsLoaded(hBand), BAND_LOADED_INVALID);
    // The configuration is left as it was: the band comes back.
    m_hPresets = nullptr;
    EXPECT_EQ(eCreate(), KRA_RETURN_CODE_CONFIG_RESTORED);
    EXPECT_EQ(PRESETS_un32NumBands(m_hPresets), 1u);
}

TEST_F(PresetsTest, WithoutConfigurationEverythingWorksInMemory)
{
    m_poDecoder->hConfigTag = nullptr;
    ASSERT_EQ(eCreate(), KRA_RETURN_CODE_CONFIG_CREATED);
    BAND_OBJECT hBand = BAND_hCreate(m_hPresets, 3, "Mem");
    ASSERT_NE(hBand, nullptr);
    EXPECT_EQ(BAND_eSetPreset(hBand, 1, n16Channel(12)), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(BAND_eSetPresetName(hBand, 1, "Twelve"), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(an16Slots(hBand), (std::vector<int16_t>{NONE, 12, NONE}));
    EXPECT_EQ(BAND_eRemove(hBand), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(PRESETS_un32NumBands(m_hPresets), 0u);
}

// ---------------------------------------------------------------------------------------------
// Slots
// ---------------------------------------------------------------------------------------------

TEST_F(PresetsTest, SettingSlots)
{
    ASSERT_EQ(eCreate(), KRA_RETURN_CODE_CONFIG_CREATED);
    BAND_OBJECT hBand = BAND_hCreate(m_hPresets, 3, "User");
    ASSERT_NE(hBand, nullptr);
    ASSERT_EQ(BAND_eSetPreset(hBand, 2, n16Channel(13)), KRA_RETURN_CODE_SUCCESS);
    const struct
    {
        size_t tSlot;                   // slot set
        int16_t n16ChannelId;           // channel id given
        KRA_RETURN_CODE_ENUM eExpected; // result
        std::vector<int16_t> an16After; // the band's services afterwards
    } asCases[] = {
        {0, n16Channel(10), KRA_RETURN_CODE_SUCCESS, {10, NONE, 13}},
        {1, n16Channel(10), KRA_RETURN_CODE_SUCCESS, {10, 10, 13}},
        {0, NONE, KRA_RETURN_CODE_SUCCESS, {NONE, 10, 13}},
        {0, 999, PRESETS_RESULT_NO_CHANNEL, {NONE, 10, 13}},
        {3, n16Channel(11), PRESETS_RESULT_SLOT_RANGE, {NONE, 10, 13}},
        {2, n16Channel(14), KRA_RETURN_CODE_SUCCESS, {NONE, 10, 14}},
    };
    for (const auto& sCase : asCases)
    {
        EXPECT_EQ(BAND_eSetPreset(hBand, sCase.tSlot, sCase.n16ChannelId), sCase.eExpected)
            << sCase.tSlot << " " << sCase.n16ChannelId;
        EXPECT_EQ(an16Slots(hBand), sCase.an16After) << sCase.tSlot << " " << sCase.n16ChannelId;
        std::vector<int16_t> an16Filled;
        for (int16_t n16 : sCase.an16After)
        {
            if (n16 != NONE)
            {
                an16Filled.push_back(n16);
            }
        }
        EXPECT_EQ(an16PresetsCategory(), an16Filled) << sCase.tSlot << " " << sCase.n16ChannelId;
    }
    EXPECT_EQ(an16PresetsCategory(), (std::vector<int16_t>{10, 14}));
    // A channel that only has a channel id has no service to store.
    ASSERT_NE(CCACHE_hAddChannel(hCache(), NONE, 300), nullptr);
    EXPECT_EQ(BAND_eSetPreset(hBand, 0, 300), PRESETS_RESULT_NO_CHANNEL);
    // Null and foreign handles.
    int iForeign = 0;
    EXPECT_EQ(BAND_eSetPreset(nullptr, 0, n16Channel(10)), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(BAND_eSetPreset(&iForeign, 0, n16Channel(10)), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(BAND_n16PresetChannelId(hBand, 3), NONE);
    EXPECT_EQ(BAND_eSetPresetName(hBand, 3, "x"), PRESETS_RESULT_SLOT_RANGE);
    EXPECT_EQ(BAND_hPresetName(hBand, 3), nullptr);

    // Every set slot is stored at once with its index.
    const auto ahStored = ahStoredBands();
    ASSERT_EQ(ahStored.size(), 1u);
    EXPECT_EQ(eRestart(), KRA_RETURN_CODE_CONFIG_RESTORED);
    EXPECT_EQ(an16Slots(ahBands().at(0)), (std::vector<int16_t>{NONE, 10, 14}));
}

TEST_F(PresetsTest, NamesAndBandTexts)
{
    ASSERT_EQ(eCreate(), KRA_RETURN_CODE_CONFIG_CREATED);
    BAND_OBJECT hBand = BAND_hCreate(m_hPresets, 2, "User");
    std::vector<Notice> asNotices;
    ASSERT_EQ(PRESETS_eNotifyOnChange(m_hPresets, vLog, &asNotices), KRA_RETURN_CODE_SUCCESS);
    asNotices.clear();

    EXPECT_EQ(BAND_eSetPresetName(hBand, 1, "Morning"), KRA_RETURN_CODE_SUCCESS);
    EXPECT_STREQ(STRING_pacCStr(BAND_hPresetName(hBand, 1)), "Morning");
    EXPECT_EQ(BAND_eSetPresetName(hBand, 1, nullptr), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(BAND_hPresetName(hBand, 1), nullptr);
    EXPECT_EQ(BAND_eSetPresetName(hBand, 0, "Kept"), KRA_RETURN_CODE_SUCCESS);

    // The band's texts: a null text is the empty one, each setter announces the change.
    const struct
    {
        KRA_RETURN_CODE_ENUM (*eSet)(BAND_OBJECT, const char*); // setter
        STRING_OBJECT (*hGet)(BAND_OBJECT);                     // getter
        const char* pacTag;                                     // its stored key
    } asTexts[] = {
        {BAND_eSetLongName, BAND_hLongName, PRESETS_TAG_LONG_NAME},
        {BAND_eSetVerboseName, BAND_hVerboseName, PRESETS_TAG_VERBOSE_NAME},
        {BAND_eSetDescription, BAND_hDescription, PRESETS_TAG_DESCRIPTION},
    };
    for (const auto& sText : asTexts)
    {
        EXPECT_STREQ(STRING_pacCStr(sText.hGet(hBand)), "") << sText.pacTag;
        EXPECT_EQ(sText.eSet(hBand, "Text"), KRA_RETURN_CODE_SUCCESS) << sText.pacTag;
        EXPECT_STREQ(STRING_pacCStr(sText.hGet(hBand)), "Text") << sText.pacTag;
        EXPECT_EQ(this->sText(ahStoredBands().at(0), sText.pacTag), "Text") << sText.pacTag;
        EXPECT_EQ(sText.eSet(hBand, nullptr), KRA_RETURN_CODE_SUCCESS) << sText.pacTag;
        EXPECT_STREQ(STRING_pacCStr(sText.hGet(hBand)), "") << sText.pacTag;
        EXPECT_EQ(sText.eSet(nullptr, "x"), KRA_RETURN_CODE_INVALID_INPUT) << sText.pacTag;
    }
    EXPECT_EQ(asNotices.size(), 3u + 6u);
    for (const Notice& s : asNotices)
    {
        EXPECT_EQ(s.hBand, hBand);
        EXPECT_EQ(s.un32Events, PRESETS_EVENT_BAND_CHANGED);
    }
    EXPECT_EQ(eRestart(), KRA_RETURN_CODE_CONFIG_RESTORED);
    BAND_OBJECT hRestored = ahBands().at(0);
    EXPECT_STREQ(STRING_pacCStr(BAND_hPresetName(hRestored, 0)), "Kept");
    EXPECT_EQ(BAND_hPresetName(hRestored, 1), nullptr);
}

TEST_F(PresetsTest, BroadcastBandRefusesUserEdits)
{
    ASSERT_EQ(eCreate(), KRA_RETURN_CODE_CONFIG_CREATED);
    BAND_OBJECT hBand = hBroadcastBand(7, 1, 3, {10});
    ASSERT_NE(hBand, nullptr);
    EXPECT_EQ(BAND_eIsLoaded(hBand), BAND_LOADED_BROADCAST);
    EXPECT_EQ(BAND_eSetPreset(hBand, 0, n16Channel(11)), KRA_RETURN_CODE_NOT_READY);
    EXPECT_EQ(BAND_eSetLongName(hBand, "x"), KRA_RETURN_CODE_NOT_READY);
    EXPECT_EQ(BAND_eClearPresets(hBand, BAND_CLEAR_WITH_NAMES), KRA_RETURN_CODE_NOT_READY);
    EXPECT_EQ(BAND_eRemove(hBand), KRA_RETURN_CODE_NOT_READY);
    EXPECT_EQ(BAND_eSetPresetName(hBand, 0, "Named"), KRA_RETURN_CODE_SUCCESS);
    EXPECT_STREQ(STRING_pacCStr(BAND_hPresetName(hBand, 0)), "Named");
    EXPECT_EQ(an16Slots(hBand), (std::vector<int16_t>{10}));
}

// ---------------------------------------------------------------------------------------------
// Current band
// ---------------------------------------------------------------------------------------------

TEST_F(PresetsTest, NextAndPreviousBandWrap)
{
    ASSERT_EQ(eCreate(), KRA_RETURN_CODE_CONFIG_CREATED);
    EXPECT_EQ(PRESETS_hNextBand(m_hPresets), nullptr);
    BAND_OBJECT hA = BAND_hCreate(m_hPresets, 1, "A");

    // With one band it stays current and nothing is written: the "Current" key taken away is
    // not written back.
    TAG_OBJECT hCurrent = nullptr;
    ASSERT_EQ(TAG_eGet(PRESETS_TAG_CURRENT, ahStoredBands().at(0), &hCurrent, nullptr, FALSE),
              KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(TAG_eRemove(hCurrent, FALSE), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(PRESETS_hNextBand(m_hPresets), hA);
    EXPECT_EQ(PRESETS_hPreviousBand(m_hPresets), hA);
    EXPECT_EQ(sText(ahStoredBands().at(0), PRESETS_TAG_CURRENT), "");

    BAND_OBJECT hB = BAND_hCreate(m_hPresets, 1, "B");
    BAND_OBJECT hC = BAND_hCreate(m_hPresets, 1, "C");
    const struct
    {
        bool bNext;            // next (else previous)
        BAND_OBJECT hExpected; // the new current band
    } asSteps[] = {{true, hB}, {true, hC}, {true, hA}, {false, hC}, {false, hB}, {false, hA}, {false, hC}};
    for (const auto& sStep : asSteps)
    {
        BAND_OBJECT hGot = sStep.bNext ? PRESETS_hNextBand(m_hPresets) : PRESETS_hPreviousBand(m_hPresets);
        EXPECT_EQ(hGot, sStep.hExpected);
        EXPECT_EQ(PRESETS_hCurrentBand(m_hPresets), sStep.hExpected);
        // Exactly the current band is stored as current.
        const auto ahStored = ahStoredBands();
        const BAND_OBJECT ahOrder[] = {hA, hB, hC};
        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ(sText(ahStored[i], PRESETS_TAG_CURRENT),
                      ahOrder[i] == sStep.hExpected ? "TRUE" : "FALSE");
        }
    }
    EXPECT_EQ(PRESETS_eSetCurrentBand(hA), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(PRESETS_hCurrentBand(m_hPresets), hA);
    EXPECT_EQ(PRESETS_eSetCurrentBand(nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    // The stored current band is current again after a restart.
    EXPECT_EQ(PRESETS_eSetCurrentBand(hB), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(eRestart(), KRA_RETURN_CODE_CONFIG_RESTORED);
    EXPECT_STREQ(STRING_pacCStr(BAND_hName(PRESETS_hCurrentBand(m_hPresets))), "B");
}

TEST_F(PresetsTest, RemovingTheCurrentBandMovesOn)
{
    ASSERT_EQ(eCreate(), KRA_RETURN_CODE_CONFIG_CREATED);
    BAND_OBJECT hA = BAND_hCreate(m_hPresets, 2, "A");
    BAND_OBJECT hB = BAND_hCreate(m_hPresets, 2, "B");
    ASSERT_EQ(BAND_eSetPreset(hA, 0, n16Channel(10)), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(BAND_eSetPreset(hB, 1, n16Channel(11)), KRA_RETURN_CODE_SUCCESS);
    std::vector<Notice> asNotices;
    ASSERT_EQ(PRESETS_eNotifyOnChange(m_hPresets, vLog, &asNotices), KRA_RETURN_CODE_SUCCESS);
    // Registering announces every band once.
    ASSERT_EQ(asNotices.size(), 2u);
    EXPECT_EQ(asNotices[0].hBand, hA);
    EXPECT_EQ(asNotices[1].hBand, hB);
    EXPECT_EQ(asNotices[0].un32Events, PRESETS_EVENT_BAND_ADDED);
    asNotices.clear();

    EXPECT_EQ(BAND_eRemove(hA), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(asNotices.size(), 1u);
    EXPECT_EQ(asNotices[0].un32Events, PRESETS_EVENT_BAND_REMOVED);
    EXPECT_EQ(PRESETS_hCurrentBand(m_hPresets), hB);
    EXPECT_EQ(an16PresetsCategory(), (std::vector<int16_t>{11}));
    EXPECT_EQ(ahStoredBands().size(), 1u);
    EXPECT_EQ(sText(ahStoredBands().at(0), PRESETS_TAG_CURRENT), "TRUE");
    EXPECT_EQ(CHANNEL_un32Registrations(hChannelOf(10)), 0u);
    EXPECT_EQ(BAND_eRemove(hA), KRA_RETURN_CODE_INVALID_INPUT);

    EXPECT_EQ(BAND_eRemove(hB), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(PRESETS_hCurrentBand(m_hPresets), nullptr);
    EXPECT_EQ(PRESETS_un32NumBands(m_hPresets), 0u);
    EXPECT_TRUE(an16PresetsCategory().empty());
    EXPECT_TRUE(ahStoredBands().empty());
}

// ---------------------------------------------------------------------------------------------
// Restore
// ---------------------------------------------------------------------------------------------

TEST_F(PresetsTest, RestoreTakesOnlyWhatIsSound)
{
    TAG_OBJECT hPresets = hPresetsTag(true);
    vSetInt(hPresets, PRESETS_TAG_CAPACITY, 3);
    vSetInt(hPresets, PRESETS_TAG_LIMIT, 0); // below the bound: the default
    vSetInt(hPresets, PRESETS_TAG_PURPOSE, 300);
    // Not restored: a negative capacity, one above the bound, one of 0, a band without name.
    (void)hStoredBand("Negative", -1);
    (void)hStoredBand("Huge", static_cast<int32_t>(PRESETS_RESTORE_CAPACITY_MAX) + 1);
    (void)hStoredBand("Zero", 0);
    vSetInt(hAdd(hPresets, PRESETS_TAG_BAND), PRESETS_TAG_CAPACITY, 2);
    // Restored: its slots as stored, ignoring an index of -1 and one past the capacity, a slot
    // without service keeping its name, a service id out of range counting as absent.
    TAG_OBJECT hFirst = hStoredBand("First", 4);
    vStoredPreset(hFirst, 0, FIRST_SERVICE + 1, "One");
    vStoredPreset(hFirst, -1, FIRST_SERVICE + 2, nullptr);
    vStoredPreset(hFirst, 4, FIRST_SERVICE + 2, nullptr);
    vStoredPreset(hFirst, 1, -1, "NoService");
    vStoredPreset(hFirst, 2, 0x8000, nullptr);
    vStoredPreset(hFirst, 3, FIRST_SERVICE + 3, nullptr);
    TAG_OBJECT hSecond = hStoredBand("Second", 1);
    vSetText(hSecond, PRESETS_TAG_CURRENT, "TRUE");
    vStoredPreset(hSecond, 0, FIRST_SERVICE + 1, nullptr);

    ASSERT_EQ(eCreate(), KRA_RETURN_CODE_CONFIG_RESTORED);
    const auto ahRestored = ahBands();
    ASSERT_EQ(ahRestored.size(), 2u);
    EXPECT_STREQ(STRING_pacCStr(BAND_hName(ahRestored[0])), "First");
    EXPECT_EQ(an16Slots(ahRestored[0]), (std::vector<int16_t>{11, NONE, NONE, 13}));
    EXPECT_STREQ(STRING_pacCStr(BAND_hPresetName(ahRestored[0], 0)), "One");
    EXPECT_STREQ(STRING_pacCStr(BAND_hPresetName(ahRestored[0], 1)), "NoService");
    // "Current" on the second band wins over the first band made.
    EXPECT_EQ(PRESETS_hCurrentBand(m_hPresets), ahRestored[1]);
    EXPECT_EQ(an16PresetsCategory(), (std::vector<int16_t>{11, 13, 11}));
    GMD_BROADCAST_REQUEST_STRUCT sRequest{};
    PRESETS_vBroadcastFavoritesRequest(m_hPresets, &sRequest);
    EXPECT_EQ(sRequest.un32Capacity, 3u);
    EXPECT_EQ(sRequest.un32Limit, PRESETS_BROADCAST_LIMIT_DEFAULT);
    EXPECT_EQ(sRequest.un8Purpose, PRESETS_BROADCAST_PURPOSE_DEFAULT);
}

// ---------------------------------------------------------------------------------------------
// Presets category, preset information, mirror, channel links
// ---------------------------------------------------------------------------------------------

class PresetsCategoryTest : public PresetsTest
{
  protected:
    // One service on slots 0 and 2 of band A and slot 1 of band B.
    void SetUp() override
    {
        PresetsTest::SetUp();
        m_poDecoder->n16MirrorCategory =
            CCACHE_n16AddUserCategory(hCache(), CATEGORY_KIND_USER, "Mirror", "Mirror", 0, TRUE, TRUE);
        ASSERT_NE(m_poDecoder->n16MirrorCategory, NONE);
        ASSERT_EQ(eCreate(), KRA_RETURN_CODE_CONFIG_CREATED);
        m_hA = BAND_hCreate(m_hPresets, 3, "A");
        m_hB = BAND_hCreate(m_hPresets, 2, "B");
        ASSERT_EQ(BAND_eSetPreset(m_hA, 0, n16Channel(12)), KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(BAND_eSetPreset(m_hA, 2, n16Channel(12)), KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(BAND_eSetPreset(m_hB, 1, n16Channel(12)), KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(BAND_eSetPreset(m_hA, 1, n16Channel(14)), KRA_RETURN_CODE_SUCCESS);
    }
    // The band and slot the channel's preset information gives.
    std::pair<BAND_OBJECT, int> sInfo(KRA_OBJECT hChannel)
    {
        BAND_OBJECT hBand = nullptr;
        uint8_t un8Slot = 0xff;
        void* pvEntry = PRESETS_pvChannelPresetEntry(m_hPresets, hChannel);
        EXPECT_EQ(PRESETS_bChannelPresetInfo(hChannel, pvEntry, &hBand, nullptr, &un8Slot), TRUE);
        return {hBand, pvEntry == nullptr ? -1 : un8Slot};
    }
    BAND_OBJECT m_hA = nullptr;
    BAND_OBJECT m_hB = nullptr;
};

TEST_F(PresetsCategoryTest, CategoryHoldsEverySlotInBandOrder)
{
    EXPECT_EQ(an16PresetsCategory(), (std::vector<int16_t>{12, 14, 12, 12}));
    // One registration per channel, whatever the number of its slots.
    EXPECT_EQ(CHANNEL_un32Registrations(hChannelOf(12)), 1u);
    // Somebody else editing the category is repaired by the next change.
    KRA_OBJECT hCategory = CCACHE_hCategory(hCache(), PRESETS_n16CategoryId(m_hPresets));
    ASSERT_EQ(CATEGORY_eAppend(hCategory, hChannelOf(15)), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(BAND_eSetPreset(m_hB, 0, n16Channel(11)), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(an16PresetsCategory(), (std::vector<int16_t>{12, 14, 12, 11, 12}));
    // A category removed by somebody else is reported gone.
    CCACHE_vRemoveCategory(hCache(), PRESETS_n16CategoryId(m_hPresets));
    EXPECT_EQ(PRESETS_n16CategoryId(m_hPresets), NONE);
    EXPECT_EQ(BAND_eSetPreset(m_hB, 0, n16Channel(10)), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(an16Slots(m_hB), (std::vector<int16_t>{10, 12}));
}

TEST_F(PresetsCategoryTest, CategoryThatCouldNotFollowIsRebuiltAtTheNextChange)
{
    // A slot changed while somebody walks the presets category: the category cannot be edited
    // then, the slot is set all the same.
    KRA_OBJECT hCategory = CCACHE_hCategory(hCache(), PRESETS_n16CategoryId(m_hPresets));
    struct Change
    {
        BAND_OBJECT hBand;            // band changed inside the walk
        int16_t n16ChannelId;         // channel set on its slot 0
        KRA_RETURN_CODE_ENUM eResult; // the set's result
    } sChange{m_hB, n16Channel(11), KRA_RETURN_CODE_ERROR};
    ASSERT_EQ(CATEGORY_eIterate(
                  hCategory,
                  [](CATEGORY_OBJECT, uint16_t, KRA_OBJECT, void* pv) -> int16_t
                  {
                      auto* ps = static_cast<Change*>(pv);
                      ps->eResult = BAND_eSetPreset(ps->hBand, 0, ps->n16ChannelId);
                      return 0;
                  },
                  &sChange),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sChange.eResult, KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(an16Slots(m_hB), (std::vector<int16_t>{11, 12}));
    EXPECT_EQ(an16PresetsCategory(), (std::vector<int16_t>{12, 14, 12, 12}));
    // The next change brings the whole category in step.
    ASSERT_EQ(BAND_eSetPreset(m_hA, 1, NONE), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(an16PresetsCategory(), (std::vector<int16_t>{12, 12, 11, 12}));
}

TEST_F(PresetsCategoryTest, VisitingEntryNSelectsRecordNModK)
{
    KRA_OBJECT hChannel = hChannelOf(12);
    // Before any visit the channel stands for no slot: nothing filled, TRUE.
    EXPECT_EQ(sInfo(hChannel).second, -1);
    // Preset-list order is band id, then slot: A0, A2, B1. The second entry gives A2.
    const struct
    {
        uint32_t un32Occurrence; // the visit
        bool bBandA;             // the band expected
        int iSlot;               // the slot expected
    } asCases[] = {{0, true, 0}, {1, true, 2}, {2, false, 1}, {3, true, 0}, {4, true, 2}, {5, false, 1}};
    for (const auto& sCase : asCases)
    {
        PRESETS_vSelectChannelPreset(m_hPresets, hChannel, sCase.un32Occurrence);
        const auto sGot = sInfo(hChannel);
        EXPECT_EQ(sGot.first, sCase.bBandA ? m_hA : m_hB) << sCase.un32Occurrence;
        EXPECT_EQ(sGot.second, sCase.iSlot) << sCase.un32Occurrence;
    }
    // A channel with one slot always gives it; one without presets gives none.
    PRESETS_vSelectChannelPreset(m_hPresets, hChannelOf(14), 7);
    EXPECT_EQ(sInfo(hChannelOf(14)), (std::pair<BAND_OBJECT, int>{m_hA, 1}));
    PRESETS_vSelectChannelPreset(m_hPresets, hChannelOf(15), 0);
    EXPECT_EQ(sInfo(hChannelOf(15)).second, -1);
    // An entry that is not the presets' is refused; a channel of no presets' decoder too.
    int iForeign = 0;
    EXPECT_EQ(PRESETS_bChannelPresetInfo(hChannel, &iForeign, nullptr, nullptr, nullptr), FALSE);
    EXPECT_EQ(PRESETS_bChannelPresetInfo(&iForeign, nullptr, nullptr, nullptr, nullptr), FALSE);
    // Emptying the slot the channel stands for leaves it standing for none.
    PRESETS_vSelectChannelPreset(m_hPresets, hChannel, 1);
    ASSERT_EQ(BAND_eSetPreset(m_hA, 2, NONE), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sInfo(hChannel).second, -1);
}

TEST_F(PresetsCategoryTest, MirrorFollowsTheCurrentBand)
{
    const int16_t n16Mirror = m_poDecoder->n16MirrorCategory;
    // A's channels with a channel id, in slot order; the mirror's own uniqueness rule applies.
    EXPECT_EQ(an16Category(n16Mirror), (std::vector<int16_t>{14, 12}));
    EXPECT_EQ(PRESETS_hNextBand(m_hPresets), m_hB);
    EXPECT_EQ(an16Category(n16Mirror), (std::vector<int16_t>{12}));
    // A channel that lost its channel id is left out.
    ASSERT_EQ(BAND_eSetPreset(m_hB, 0, n16Channel(13)), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(an16Category(n16Mirror), (std::vector<int16_t>{13, 12}));
    ASSERT_EQ(CCACHE_bRekeyChannel(hCache(), hChannelOf(13), NONE), TRUE);
    ASSERT_EQ(BAND_eSetPresetName(m_hB, 0, "x"), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(BAND_eClearPresets(m_hA, BAND_CLEAR_SERVICES), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(PRESETS_eSetMirrorCategory(m_hPresets, n16Mirror), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(an16Category(n16Mirror), (std::vector<int16_t>{12}));
    // No mirror: nothing is written any more.
    EXPECT_EQ(PRESETS_eSetMirrorCategory(m_hPresets, NONE), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(PRESETS_hNextBand(m_hPresets), m_hA);
    EXPECT_EQ(an16Category(n16Mirror), (std::vector<int16_t>{12}));
    EXPECT_EQ(PRESETS_eSetMirrorCategory(nullptr, n16Mirror), KRA_RETURN_CODE_INVALID_INPUT);
}

TEST_F(PresetsCategoryTest, SlotsFollowAServiceIdChange)
{
    KRA_OBJECT hChannel = hChannelOf(12);
    CHANNEL_vSetIdsQuiet(hChannel, 40, n16Channel(12));
    CHANNEL_vNotify(hChannel, CHANNEL_EVENT_SERVICE_ID);
    // The slots keep the channel, now under its new service id.
    EXPECT_EQ(BAND_n16PresetChannelId(m_hA, 0), n16Channel(12));
    ASSERT_EQ(BAND_eSetPresetName(m_hA, 0, "x"), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(an16PresetsCategory(), (std::vector<int16_t>{40, 14, 40, 40}));
    PRESETS_vSelectChannelPreset(m_hPresets, hChannel, 2);
    EXPECT_EQ(sInfo(hChannel), (std::pair<BAND_OBJECT, int>{m_hB, 1}));
}

// ---------------------------------------------------------------------------------------------
// Iteration
// ---------------------------------------------------------------------------------------------

// A scripted walk: the answers to give in turn (0 after the last); the slots seen.
struct Walk
{
    std::vector<int16_t> an16Answers;                     // what the callback answers
    std::vector<std::pair<BAND_OBJECT, size_t>> asVisits; // band and slot of each call
    std::vector<int16_t> an16Services;                    // the channel's service id (or none)
};
int16_t n16Walk(PRESETS_OBJECT, BAND_OBJECT hBand, uint32_t, KRA_OBJECT hChannel, STRING_OBJECT, size_t tSlot,
                void* pv)
{
    auto* ps = static_cast<Walk*>(pv);
    ps->an16Services.push_back(hChannel != nullptr ? CHANNEL_n16ServiceId(hChannel) : NONE);
    const size_t tAt = ps->asVisits.size();
    ps->asVisits.emplace_back(hBand, tSlot);
    return tAt < ps->an16Answers.size() ? ps->an16Answers[tAt] : 0;
}

TEST_F(PresetsCategoryTest, IterationAcrossAndWithinBands)
{
    // Across bands: A0 A1 A2 B0 B1 A0, then back A0 -> B1 -> B0.
    Walk sAcross{{1, 1, 1, 1, 1, -1, -1, -1}, {}, {}};
    EXPECT_EQ(PRESETS_eIterate(m_hPresets, n16Walk, &sAcross), KRA_RETURN_CODE_SUCCESS);
    const std::vector<std::pair<BAND_OBJECT, size_t>> asAcross = {
        {m_hA, 0}, {m_hA, 1}, {m_hA, 2}, {m_hB, 0}, {m_hB, 1}, {m_hA, 0}, {m_hB, 1}, {m_hB, 0}, {m_hA, 2}};
    EXPECT_EQ(sAcross.asVisits, asAcross);
    EXPECT_EQ(sAcross.an16Services, (std::vector<int16_t>{12, 14, 12, NONE, 12, 12, 12, NONE, 12}));

    // Within one band: B0 B1 B0, then back B1.
    Walk sWithin{{1, 1, -1}, {}, {}};
    EXPECT_EQ(BAND_eIterate(m_hB, n16Walk, &sWithin), KRA_RETURN_CODE_SUCCESS);
    const std::vector<std::pair<BAND_OBJECT, size_t>> asWithin = {{m_hB, 0}, {m_hB, 1}, {m_hB, 0}, {m_hB, 1}};
    EXPECT_EQ(sWithin.asVisits, asWithin);

    EXPECT_EQ(PRESETS_eIterate(m_hPresets, nullptr, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(BAND_eIterate(m_hB, nullptr, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    // A callback that removes the band it walks ends the walk.
    Walk sRemove{{1}, {}, {}};
    EXPECT_EQ(BAND_eIterate(
                  m_hB,
                  [](PRESETS_OBJECT hP, BAND_OBJECT hBand, uint32_t un32Id, KRA_OBJECT hCh,
                     STRING_OBJECT hName, size_t tSlot, void* pv) -> int16_t
                  {
                      (void)BAND_eRemove(hBand);
                      return n16Walk(hP, hBand, un32Id, hCh, hName, tSlot, pv);
                  },
                  &sRemove),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sRemove.asVisits.size(), 1u);
    EXPECT_EQ(PRESETS_un32NumBands(m_hPresets), 1u);
}

TEST_F(PresetsTest, IteratingNoBands)
{
    ASSERT_EQ(eCreate(), KRA_RETURN_CODE_CONFIG_CREATED);
    Walk sWalk{};
    EXPECT_EQ(PRESETS_eIterate(m_hPresets, n16Walk, &sWalk), KRA_RETURN_CODE_NOTHING_THERE);
    EXPECT_TRUE(sWalk.asVisits.empty());
    int iForeign = 0;
    EXPECT_EQ(PRESETS_eIterate(&iForeign, n16Walk, &sWalk), KRA_RETURN_CODE_ERROR);
}

// ---------------------------------------------------------------------------------------------
// Tuning
// ---------------------------------------------------------------------------------------------

TEST_F(PresetsTest, TuningAPreset)
{
    ASSERT_EQ(eCreate(), KRA_RETURN_CODE_CONFIG_CREATED);
    BAND_OBJECT hBand = BAND_hCreate(m_hPresets, 3, "Tune");
    ASSERT_EQ(BAND_eSetPreset(hBand, 0, n16Channel(13)), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(BAND_eTunePreset(hBand, 3, FALSE), PRESETS_RESULT_SLOT_RANGE);
    EXPECT_EQ(BAND_eTunePreset(hBand, 1, FALSE), PRESETS_RESULT_EMPTY_SLOT);
    EXPECT_TRUE(m_poDecoder->asTunes.empty());

    // A service: the decoder tunes its channel id directly, and its answer is returned.
    const KRA_RETURN_CODE_ENUM eLocked = static_cast<KRA_RETURN_CODE_ENUM>(25);
    m_poDecoder->eTuneResult = eLocked;
    EXPECT_EQ(BAND_eTunePreset(hBand, 0, TRUE), eLocked);
    ASSERT_EQ(m_poDecoder->asTunes.size(), 1u);
    EXPECT_EQ(m_poDecoder->asTunes[0].n16ChannelId, n16Channel(13));
    EXPECT_EQ(m_poDecoder->asTunes[0].bOverride, TRUE);

    // A service that is a mix of the decoder: the mix is tuned, not the channel.
    m_poDecoder->un8MixSlots = 2;
    ASSERT_NE(CCACHE_hAddChannel(hCache(), AUDIO_MIX_SERVICE_ID_BASE + 1, AUDIO_MIX_SERVICE_ID_BASE + 1),
              nullptr);
    int iMix = 0;
    ASSERT_EQ(DECODER_bSetMix(hDecoder(), 1, &iMix), TRUE);
    ASSERT_EQ(BAND_eSetPreset(hBand, 2, AUDIO_MIX_SERVICE_ID_BASE + 1), KRA_RETURN_CODE_SUCCESS);
    // (the blends refuse a handle that is no mix as invalid input)
    EXPECT_EQ(BAND_eTunePreset(hBand, 2, FALSE), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(m_poDecoder->asTunes.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Clearing across a restart
// ---------------------------------------------------------------------------------------------

TEST_F(PresetsTest, ClearedSlotsStayClearAfterARestart)
{
    ASSERT_EQ(eCreate(), KRA_RETURN_CODE_CONFIG_CREATED);
    BAND_OBJECT hKeepNames = BAND_hCreate(m_hPresets, 2, "Services");
    BAND_OBJECT hAll = BAND_hCreate(m_hPresets, 2, "All");
    for (BAND_OBJECT hBand : {hKeepNames, hAll})
    {
        ASSERT_EQ(BAND_eSetPreset(hBand, 0, n16Channel(10)), KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(BAND_eSetPreset(hBand, 1, n16Channel(11)), KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(BAND_eSetPresetName(hBand, 1, "Eleven"), KRA_RETURN_CODE_SUCCESS);
    }
    std::vector<Notice> asNotices;
    ASSERT_EQ(PRESETS_eNotifyOnChange(m_hPresets, vLog, &asNotices), KRA_RETURN_CODE_SUCCESS);
    asNotices.clear();
    EXPECT_EQ(BAND_eClearPresets(hKeepNames, BAND_CLEAR_SERVICES), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(BAND_eClearPresets(hAll, BAND_CLEAR_WITH_NAMES), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(asNotices.size(), 2u);
    EXPECT_EQ(asNotices[0].un32Events, PRESETS_EVENT_BAND_CHANGED);
    EXPECT_TRUE(an16PresetsCategory().empty());
    EXPECT_EQ(CHANNEL_un32Registrations(hChannelOf(10)), 0u);
    EXPECT_EQ(BAND_eClearPresets(nullptr, BAND_CLEAR_SERVICES), KRA_RETURN_CODE_INVALID_INPUT);

    EXPECT_EQ(eRestart(), KRA_RETURN_CODE_CONFIG_RESTORED);
    const auto ahRestored = ahBands();
    ASSERT_EQ(ahRestored.size(), 2u);
    for (BAND_OBJECT hBand : ahRestored)
    {
        EXPECT_EQ(an16Slots(hBand), (std::vector<int16_t>{NONE, NONE}));
    }
    EXPECT_STREQ(STRING_pacCStr(BAND_hPresetName(ahRestored[0], 1)), "Eleven");
    EXPECT_EQ(BAND_hPresetName(ahRestored[1], 1), nullptr);
    EXPECT_TRUE(an16PresetsCategory().empty());
}

TEST_F(PresetsTest, NoOperations)
{
    ASSERT_EQ(eCreate(), KRA_RETURN_CODE_CONFIG_CREATED);
    BAND_OBJECT hBand = BAND_hCreate(m_hPresets, 1, "Band");
    int iPointer = 0;
    EXPECT_EQ(PRESETS_eNoOperation(), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(BAND_eNoOperation(hBand, &iPointer), 0);
    EXPECT_EQ(BAND_eNoOperation(hBand, nullptr), -1);
    EXPECT_EQ(BAND_eNoOperation(nullptr, &iPointer), -1);
    EXPECT_EQ(BAND_eLoadedUnlocked(hBand), BAND_LOADED_USER);
    EXPECT_EQ(BAND_eLoadedUnlocked(nullptr), BAND_LOADED_INVALID);
    EXPECT_EQ(BAND_eIsLoaded(nullptr), BAND_LOADED_INVALID);
    EXPECT_EQ(PRESETS.eCreate, PRESETS_eCreate);
    EXPECT_EQ(BAND.eNoOperation, BAND_eNoOperation);
}

} // namespace
