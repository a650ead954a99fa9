// Broadcast-favourite bands: the configure and stop of the decoder's event 43 over the radio
// glue's switches, limits and capacities changed with the current band kept, the bank lookups
// of the global metadata's table flow, refills, the purge of banks that left the table and the
// restore purge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/support/presets_fixture.h"

namespace
{

using presets_test::n16Channel;
using presets_test::PresetsTest;

constexpr int16_t NONE = AUDIO_ID_NONE;

class BroadcastTest : public PresetsTest
{
  protected:
    void SetUp() override
    {
        PresetsTest::SetUp();
        ASSERT_EQ(eCreate(), KRA_RETURN_CODE_CONFIG_CREATED);
    }
    // Takes the settings and ends the reconfiguration, as an application does before the table
    // arrives; the radio double's logs start afresh.
    void vSettings(uint32_t un32Capacity, uint32_t un32Limit, uint8_t un8Purpose = 0)
    {
        ASSERT_EQ(eConfigure(un32Capacity, un32Limit, un8Purpose), KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(eStop(0), KRA_RETURN_CODE_SUCCESS);
        m_oRadio.abMonitor.clear();
        m_oRadio.abCompleteSet.clear();
    }
    uint32_t un32Lookup(uint8_t un8BankId, uint8_t un8Sequence, uint32_t un32Limit,
                        BAND_OBJECT* phBand = nullptr)
    {
        PRESETS_BANK_QUERY_STRUCT sQuery{un8BankId, un8Sequence, nullptr};
        const uint32_t un32Result = PRESETS_eBroadcastBankLookup(m_hPresets, &sQuery, un32Limit);
        if (phBand != nullptr)
        {
            *phBand = sQuery.hBand;
        }
        return un32Result;
    }
    std::vector<std::string> asBandNames()
    {
        std::vector<std::string> as;
        for (BAND_OBJECT hBand : ahBands())
        {
            as.emplace_back(STRING_pacCStr(BAND_hName(hBand)));
        }
        return as;
    }
};

// ---------------------------------------------------------------------------------------------
// Configure and stop
// ---------------------------------------------------------------------------------------------

TEST_F(BroadcastTest, ConfigureRefusesBadSettingsAndASecondConfigure)
{
    const struct
    {
        PRESETS_OBJECT hPresets; // presets given
        uint32_t un32Capacity;   // capacity
        uint32_t un32Limit;      // limit
    } asBad[] = {
        {nullptr, 1, 1}, {m_hPresets, 0, 1}, {m_hPresets, 1, 0}, {m_hPresets, 256, 1}, {m_hPresets, 1, 256}};
    for (const auto& sCase : asBad)
    {
        EXPECT_EQ(
            PRESETS_eBroadcastFavoritesConfigure(sCase.hPresets, sCase.un32Capacity, sCase.un32Limit, 0),
            KRA_RETURN_CODE_INVALID_INPUT)
            << sCase.un32Capacity << " " << sCase.un32Limit;
    }
    EXPECT_EQ(PRESETS_eBroadcastFavoritesStop(nullptr, 0), KRA_RETURN_CODE_INVALID_INPUT);

    // Unchanged settings are only stored again, with the monitor on and the flag set.
    ASSERT_EQ(eConfigure(1, 1, 0), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(m_oRadio.abMonitor, (std::vector<BOOLEAN>{TRUE}));
    EXPECT_TRUE(m_oRadio.abCompleteSet.empty());
    EXPECT_EQ(sText(hPresetsTag(), PRESETS_TAG_CAPACITY), "1");
    EXPECT_EQ(sText(hPresetsTag(), PRESETS_TAG_LIMIT), "1");
    EXPECT_EQ(sText(hPresetsTag(), PRESETS_TAG_PURPOSE), "0");
    EXPECT_EQ(PRESETS_eBroadcastFavoritesConfigure(m_hPresets, 2, 2, 0), KRA_RETURN_CODE_ALREADY_EXISTS);

    // A stop ends it: the monitor goes off and a configure is taken again.
    ASSERT_EQ(eStop(0), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(m_oRadio.abMonitor, (std::vector<BOOLEAN>{TRUE, FALSE}));
    ASSERT_EQ(eConfigure(2, 3, 5), KRA_RETURN_CODE_SUCCESS);
    // Changed settings make the table incomplete again.
    EXPECT_EQ(m_oRadio.abCompleteSet, (std::vector<BOOLEAN>{FALSE}));
    GMD_BROADCAST_REQUEST_STRUCT sRequest{};
    PRESETS_vBroadcastFavoritesRequest(m_hPresets, &sRequest);
    EXPECT_EQ(sRequest.un32Capacity, 2u);
    EXPECT_EQ(sRequest.un32Limit, 3u);
    EXPECT_EQ(sRequest.un8Purpose, 5u);
    // The settings come back after a restart.
    EXPECT_EQ(eRestart(), KRA_RETURN_CODE_CONFIG_RESTORED);
    PRESETS_vBroadcastFavoritesRequest(m_hPresets, &sRequest);
    EXPECT_EQ(sRequest.un32Capacity, 2u);
    EXPECT_EQ(sRequest.un32Limit, 3u);
    EXPECT_EQ(sRequest.un8Purpose, 5u);
}

TEST_F(BroadcastTest, ConfigureStopsWhereTheGlueRefuses)
{
    // The monitor refused: nothing is stored and no reconfiguration is pending.
    m_oRadio.bMonitorAnswer = FALSE;
    ASSERT_EQ(eConfigure(3, 2, 0), KRA_RETURN_CODE_SUCCESS);
    GMD_BROADCAST_REQUEST_STRUCT sRequest{};
    PRESETS_vBroadcastFavoritesRequest(m_hPresets, &sRequest);
    EXPECT_EQ(sRequest.un32Capacity, 1u);
    m_oRadio.bMonitorAnswer = TRUE;

    // The table-complete store refused: the settings stay and the flag stays clear.
    m_oRadio.bCompleteSetAnswer = FALSE;
    ASSERT_EQ(eConfigure(3, 2, 0), KRA_RETURN_CODE_SUCCESS);
    PRESETS_vBroadcastFavoritesRequest(m_hPresets, &sRequest);
    EXPECT_EQ(sRequest.un32Capacity, 1u);
    m_oRadio.bCompleteSetAnswer = TRUE;
    ASSERT_EQ(eConfigure(3, 2, 0), KRA_RETURN_CODE_SUCCESS);
    PRESETS_vBroadcastFavoritesRequest(m_hPresets, &sRequest);
    EXPECT_EQ(sRequest.un32Capacity, 3u);

    // A stop of value 1 whose store fails keeps the reconfiguration pending: 27 stays.
    m_oRadio.bCompleteSetAnswer = FALSE;
    ASSERT_EQ(eStop(PRESETS_BROADCAST_STOP_REMOVE_ALL), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(PRESETS_eBroadcastFavoritesConfigure(m_hPresets, 1, 1, 0), KRA_RETURN_CODE_ALREADY_EXISTS);
    m_oRadio.bCompleteSetAnswer = TRUE;
    ASSERT_EQ(eStop(PRESETS_BROADCAST_STOP_REMOVE_ALL), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(eConfigure(1, 1, 0), KRA_RETURN_CODE_SUCCESS);
}

TEST_F(BroadcastTest, StopRemovesOrPurges)
{
    vSettings(1, 3);
    BAND_OBJECT hUser = BAND_hCreate(m_hPresets, 1, "User");
    ASSERT_NE(hBroadcastBand(1, 1, 1, {10}, "B1"), nullptr);
    BAND_OBJECT hB2 = hBroadcastBand(2, 2, 1, {11}, "B2");
    ASSERT_NE(hB2, nullptr);
    // A stop outside a reconfiguration does nothing.
    ASSERT_EQ(eStop(PRESETS_BROADCAST_STOP_REMOVE_ALL), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(PRESETS_un32NumBands(m_hPresets), 3u);

    // Any other value purges the removed bands (with the table complete).
    ASSERT_EQ(eConfigure(1, 3, 0), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(PRESETS_eBroadcastBankSeen(m_hPresets, 9), KRA_RETURN_CODE_SUCCESS);
    const PRESETS_BANK_REMOVED_STRUCT sRemoved{1, 2};
    ASSERT_EQ(PRESETS_bBroadcastBandSetRemoved(m_hPresets, &sRemoved), TRUE);
    m_oRadio.bComplete = TRUE;
    ASSERT_EQ(eStop(0), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(asBandNames(), (std::vector<std::string>{"User", "B1"}));
    EXPECT_EQ(PRESETS_un32BroadcastBanksSeen(m_hPresets), 0u);

    // Value 1 removes every broadcast band, user bands stay.
    ASSERT_EQ(eConfigure(1, 3, 0), KRA_RETURN_CODE_SUCCESS);
    m_oRadio.abMonitor.clear();
    ASSERT_EQ(eStop(PRESETS_BROADCAST_STOP_REMOVE_ALL), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(asBandNames(), (std::vector<std::string>{"User"}));
    EXPECT_EQ(m_oRadio.abMonitor, (std::vector<BOOLEAN>{FALSE}));
    EXPECT_EQ(m_oRadio.bComplete, FALSE);
    EXPECT_EQ(ahStoredBands().size(), 1u);
    EXPECT_EQ(PRESETS_hCurrentBand(m_hPresets), hUser);
}

TEST_F(BroadcastTest, LoweringTheLimitKeepsTheCurrentBand)
{
    vSettings(1, 3);
    BAND_OBJECT hUser = BAND_hCreate(m_hPresets, 1, "User");
    std::vector<BAND_OBJECT> ahBroadcast;
    for (uint8_t un8Bank = 1; un8Bank <= 3; ++un8Bank)
    {
        ahBroadcast.push_back(hBroadcastBand(un8Bank, un8Bank, 1, {static_cast<uint16_t>(9 + un8Bank)},
                                             ("B" + std::to_string(un8Bank)).c_str()));
        ASSERT_NE(ahBroadcast.back(), nullptr);
    }
    ASSERT_EQ(PRESETS_eSetCurrentBand(ahBroadcast[2]), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(eConfigure(1, 1, 0), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(asBandNames(), (std::vector<std::string>{"User", "B3"}));
    EXPECT_EQ(PRESETS_hCurrentBand(m_hPresets), ahBroadcast[2]);
    EXPECT_EQ(an16PresetsCategory(), (std::vector<int16_t>{12}));
    EXPECT_EQ(ahStoredBands().size(), 2u);
    // Every band left counts as changed at its next reception.
    EXPECT_EQ(BAND_un8Sequence(ahBroadcast[2]), BAND_SEQUENCE_FORCE_CHANGE);
    EXPECT_EQ(un32Lookup(3, 1, 1), GMD_BANK_LOOKUP_CHANGED);
    EXPECT_NE(hUser, nullptr);
}

TEST_F(BroadcastTest, LoweringTheLimitWithAnEarlyCurrentBand)
{
    vSettings(1, 3);
    for (uint8_t un8Bank = 1; un8Bank <= 3; ++un8Bank)
    {
        ASSERT_NE(hBroadcastBand(un8Bank, un8Bank, 1, {10}, ("B" + std::to_string(un8Bank)).c_str()),
                  nullptr);
    }
    // The first band made is current and within the limit: the later ones go.
    ASSERT_EQ(eConfigure(1, 2, 0), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(asBandNames(), (std::vector<std::string>{"B1", "B2"}));
}

TEST_F(BroadcastTest, ChangingTheCapacityKeepsServicesAndNames)
{
    vSettings(4, 2);
    BAND_OBJECT hBand = hBroadcastBand(5, 1, 1, {10, 11, 12, 13, 14});
    ASSERT_NE(hBand, nullptr);
    EXPECT_EQ(an16Slots(hBand), (std::vector<int16_t>{10, 11, 12, 13}));
    ASSERT_EQ(BAND_eSetPresetName(hBand, 1, "Eleven"), KRA_RETURN_CODE_SUCCESS);

    ASSERT_EQ(eConfigure(6, 2, 0), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(eStop(0), KRA_RETURN_CODE_SUCCESS);
    // The band stays the same band for whoever holds it.
    BAND_OBJECT hWide = ahBands().at(0);
    EXPECT_EQ(hWide, hBand);
    EXPECT_EQ(an16Slots(hWide), (std::vector<int16_t>{10, 11, 12, 13, NONE, NONE}));
    EXPECT_STREQ(STRING_pacCStr(BAND_hPresetName(hWide, 1)), "Eleven");
    EXPECT_EQ(an16PresetsCategory(), (std::vector<int16_t>{10, 11, 12, 13}));
    EXPECT_EQ(PRESETS_hCurrentBand(m_hPresets), hWide);
    EXPECT_EQ(BAND_un8BankId(hWide), 5);

    ASSERT_EQ(eConfigure(2, 2, 0), KRA_RETURN_CODE_SUCCESS);
    BAND_OBJECT hNarrow = ahBands().at(0);
    EXPECT_EQ(hNarrow, hBand);
    EXPECT_EQ(an16Slots(hNarrow), (std::vector<int16_t>{10, 11}));
    EXPECT_STREQ(STRING_pacCStr(BAND_hPresetName(hNarrow, 1)), "Eleven");
    EXPECT_EQ(an16PresetsCategory(), (std::vector<int16_t>{10, 11}));
    EXPECT_EQ(CHANNEL_un32Registrations(hChannelOf(12)), 0u);
    EXPECT_EQ(CHANNEL_un32Registrations(hChannelOf(11)), 1u);
    // What is stored follows: the band comes back with two slots.
    EXPECT_EQ(eRestart(), KRA_RETURN_CODE_CONFIG_RESTORED);
    BAND_OBJECT hRestored = ahBands().at(0);
    EXPECT_EQ(an16Slots(hRestored), (std::vector<int16_t>{10, 11}));
    EXPECT_EQ(BAND_eIsLoaded(hRestored), BAND_LOADED_BROADCAST);
}

// ---------------------------------------------------------------------------------------------
// The table flow's operations
// ---------------------------------------------------------------------------------------------

TEST_F(BroadcastTest, BankLookups)
{
    vSettings(1, 2);
    BAND_OBJECT hOne = hBroadcastBand(1, 1, 7, {10}, "B1");
    // Known bank: unchanged with the same sequence, changed otherwise.
    BAND_OBJECT hFound = nullptr;
    EXPECT_EQ(un32Lookup(1, 7, 2, &hFound), GMD_BANK_LOOKUP_UNCHANGED);
    EXPECT_EQ(hFound, hOne);
    EXPECT_EQ(un32Lookup(1, 8, 2, &hFound), GMD_BANK_LOOKUP_CHANGED);
    // New bank below the limit: create.
    EXPECT_EQ(un32Lookup(2, 1, 2, &hFound), GMD_BANK_LOOKUP_NEW);
    EXPECT_EQ(hFound, nullptr);
    BAND_OBJECT hTwo = hBroadcastBand(2, 2, 1, {11}, "B2");
    // At the limit with no removed band to spare: nothing.
    EXPECT_EQ(un32Lookup(3, 1, 2), GMD_BANK_LOOKUP_IGNORE);
    EXPECT_EQ(PRESETS_un32NumBands(m_hPresets), 2u);
    // A removed band that is current is no spare; a removed one that is not makes room.
    ASSERT_EQ(PRESETS_bBroadcastBandsMarkRemoved(m_hPresets, 1), TRUE);
    EXPECT_EQ(BAND_bRemoved(hOne), TRUE);
    EXPECT_EQ(sText(ahStoredBands().at(0), PRESETS_TAG_REMOVED), "1");
    ASSERT_EQ(PRESETS_eSetCurrentBand(hTwo), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(un32Lookup(3, 1, 2), GMD_BANK_LOOKUP_NEW);
    EXPECT_EQ(asBandNames(), (std::vector<std::string>{"B2"}));
    EXPECT_EQ(un32Lookup(3, 1, 1), GMD_BANK_LOOKUP_IGNORE);
    // An unchanged bank only has its removed flag cleared.
    const PRESETS_BANK_REMOVED_STRUCT sSeen{0, 2};
    EXPECT_EQ(PRESETS_bBroadcastBandSetRemoved(m_hPresets, &sSeen), TRUE);
    EXPECT_EQ(BAND_bRemoved(hTwo), FALSE);
    EXPECT_EQ(PRESETS_eBroadcastBankLookup(m_hPresets, nullptr, 1), GMD_BANK_LOOKUP_IGNORE);
}

TEST_F(BroadcastTest, SeenBanks)
{
    EXPECT_EQ(PRESETS_eBroadcastBankSeen(m_hPresets, 0), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(PRESETS_eBroadcastBankSeen(m_hPresets, 255), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(PRESETS_eBroadcastBankSeen(m_hPresets, 255), PRESETS_RESULT_SEEN);
    EXPECT_EQ(PRESETS_un32BroadcastBanksSeen(m_hPresets), 2u);
    EXPECT_EQ(PRESETS_bBroadcastBanksSeenClear(m_hPresets), TRUE);
    EXPECT_EQ(PRESETS_un32BroadcastBanksSeen(m_hPresets), 0u);
    EXPECT_EQ(PRESETS_eBroadcastBankSeen(m_hPresets, 255), KRA_RETURN_CODE_SUCCESS);
    int iForeign = 0;
    EXPECT_EQ(PRESETS_eBroadcastBankSeen(&iForeign, 1), PRESETS_RESULT_NO_LOCK);
    EXPECT_EQ(PRESETS_un32BroadcastBanksSeen(&iForeign), 0u);
}

TEST_F(BroadcastTest, CreationAndUpdateOfABank)
{
    vSettings(3, 3);
    std::vector<BAND_OBJECT> ahAdded;
    ASSERT_EQ(PRESETS_eNotifyOnChange(
                  m_hPresets,
                  [](PRESETS_OBJECT, BAND_OBJECT hBand, uint32_t un32Events, void* pv)
                  {
                      if (un32Events == PRESETS_EVENT_BAND_ADDED)
                      {
                          static_cast<std::vector<BAND_OBJECT>*>(pv)->push_back(hBand);
                      }
                  },
                  &ahAdded),
              KRA_RETURN_CODE_SUCCESS);
    BAND_OBJECT hUser = BAND_hCreate(m_hPresets, 1, "User");
    // Service ids the presets cannot store leave their slot empty.
    BAND_OBJECT hLate = hBroadcastBand(8, 9, 1, {12, 0x8000}, "Late");
    BAND_OBJECT hEarly = hBroadcastBand(4, 2, 1, {10}, "Early");
    ASSERT_NE(hLate, nullptr);
    ASSERT_NE(hEarly, nullptr);
    EXPECT_EQ(ahAdded, (std::vector<BAND_OBJECT>{hUser, hLate, hEarly}));
    // User bands first, broadcast bands by order.
    EXPECT_EQ(asBandNames(), (std::vector<std::string>{"User", "Early", "Late"}));
    EXPECT_EQ(an16Slots(hLate), (std::vector<int16_t>{12, NONE, NONE}));
    // Its stored form has every key.
    const TAG_OBJECT hStored = ahStoredBands().at(1);
    EXPECT_EQ(sText(hStored, PRESETS_TAG_LOADED), "1");
    EXPECT_EQ(sText(hStored, PRESETS_TAG_ORDER), "9");
    EXPECT_EQ(sText(hStored, PRESETS_TAG_ID), "8");
    EXPECT_EQ(sText(hStored, PRESETS_TAG_REMOVED), "0");
    EXPECT_EQ(sText(hStored, PRESETS_TAG_VERBOSE_NAME), "Verbose");

    // A refill renames, reorders and clears the removed flag.
    ASSERT_EQ(PRESETS_bBroadcastBandsMarkRemoved(m_hPresets, 1), TRUE);
    STRING_OBJECT ahTexts[4] = {STRING_hCreate("New", 0), STRING_hCreate("NewLong", 0),
                                STRING_hCreate("NewVerbose", 0), STRING_hCreate("NewDescription", 0)};
    const uint16_t aun16Services[] = {13, 14};
    ASSERT_EQ(PRESETS_bBroadcastBandUpdate(hLate, 8, 1, 4, 3, ahTexts[0], ahTexts[1], ahTexts[2], ahTexts[3],
                                           aun16Services, 2),
              TRUE);
    EXPECT_EQ(asBandNames(), (std::vector<std::string>{"User", "New", "Early"}));
    EXPECT_EQ(an16Slots(hLate), (std::vector<int16_t>{13, 14, NONE}));
    EXPECT_EQ(BAND_bRemoved(hLate), FALSE);
    EXPECT_EQ(BAND_bRemoved(hEarly), TRUE);
    EXPECT_EQ(BAND_un8Order(hLate), 1);
    EXPECT_EQ(BAND_un8Sequence(hLate), 4);
    EXPECT_EQ(BAND_un8Purpose(hLate), 3);
    EXPECT_STREQ(STRING_pacCStr(BAND_hDescription(hLate)), "NewDescription");
    EXPECT_EQ(sText(hStored, PRESETS_TAG_NAME), "New");
    EXPECT_EQ(an16PresetsCategory(), (std::vector<int16_t>{13, 14, 10}));
    // Every text is required.
    EXPECT_EQ(PRESETS_bBroadcastBandUpdate(hLate, 8, 1, 4, 3, ahTexts[0], nullptr, ahTexts[2], ahTexts[3],
                                           aun16Services, 2),
              FALSE);
    for (STRING_OBJECT h : ahTexts)
    {
        STRING_vDestroy(h);
    }
    // A descriptor that is not a broadcast bank makes nothing.
    GMD_BANK_DESCRIPTOR_STRUCT sUser{};
    EXPECT_EQ(PRESETS_hBroadcastBandCreate(m_hPresets, 1, &sUser, aun16Services, 2), nullptr);
}

TEST_F(BroadcastTest, RemovedCurrentBandSurvivesThePurgeUntilLeft)
{
    vSettings(1, 3);
    BAND_OBJECT hUser = BAND_hCreate(m_hPresets, 1, "User");
    BAND_OBJECT hGone = hBroadcastBand(1, 1, 1, {10}, "Gone");
    ASSERT_EQ(PRESETS_eSetCurrentBand(hGone), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(PRESETS_bBroadcastBandsMarkRemoved(m_hPresets, 1), TRUE);
    // Without the table complete nothing is purged.
    EXPECT_EQ(PRESETS_bBroadcastBandsPurge(m_hPresets), TRUE);
    EXPECT_EQ(PRESETS_un32NumBands(m_hPresets), 2u);
    m_oRadio.bComplete = TRUE;
    EXPECT_EQ(PRESETS_bBroadcastBandsPurge(m_hPresets), TRUE);
    EXPECT_EQ(asBandNames(), (std::vector<std::string>{"User", "Gone"}));
    // Another band made current: the purge that follows takes it.
    ASSERT_EQ(PRESETS_eSetCurrentBand(hUser), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(asBandNames(), (std::vector<std::string>{"User"}));
    EXPECT_EQ(ahStoredBands().size(), 1u);
}

TEST_F(BroadcastTest, MakingARemovedBandCurrentAsksForTheTableAgain)
{
    vSettings(1, 3);
    BAND_OBJECT hUser = BAND_hCreate(m_hPresets, 1, "User");
    BAND_OBJECT hGone = hBroadcastBand(1, 1, 1, {10}, "Gone");
    ASSERT_EQ(PRESETS_bBroadcastBandsMarkRemoved(m_hPresets, 1), TRUE);
    ASSERT_EQ(PRESETS_eSetCurrentBand(hGone), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(m_oRadio.abCompleteSet, (std::vector<BOOLEAN>{FALSE}));
    EXPECT_EQ(m_oRadio.abMonitor, (std::vector<BOOLEAN>{TRUE}));
    EXPECT_NE(hUser, nullptr);
}

TEST_F(BroadcastTest, PurgeOneAndRemoveAll)
{
    vSettings(1, 4);
    BAND_OBJECT hUser = BAND_hCreate(m_hPresets, 1, "User");
    for (uint8_t un8Bank = 1; un8Bank <= 3; ++un8Bank)
    {
        ASSERT_NE(hBroadcastBand(un8Bank, un8Bank, 1, {10}, ("B" + std::to_string(un8Bank)).c_str()),
                  nullptr);
    }
    EXPECT_EQ(PRESETS_bBroadcastBandsPurgeOne(m_hPresets), FALSE);
    ASSERT_EQ(PRESETS_bBroadcastBandsMarkRemoved(m_hPresets, 1), TRUE);
    // One at a time, whatever the table says.
    EXPECT_EQ(PRESETS_bBroadcastBandsPurgeOne(m_hPresets), TRUE);
    EXPECT_EQ(asBandNames(), (std::vector<std::string>{"User", "B2", "B3"}));
    EXPECT_EQ(PRESETS_un8CurrentBandId(m_hPresets), 0);
    EXPECT_EQ(PRESETS_pvBroadcastBandsRemoveAll(m_hPresets), m_hPresets);
    EXPECT_EQ(asBandNames(), (std::vector<std::string>{"User"}));
    int iForeign = 0;
    EXPECT_EQ(PRESETS_pvBroadcastBandsRemoveAll(&iForeign), nullptr);
    EXPECT_EQ(PRESETS_un8CurrentBandId(&iForeign), PRESETS_BAND_ID_NONE);
    EXPECT_EQ(BAND_eRemove(hUser), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(PRESETS_un8CurrentBandId(m_hPresets), PRESETS_BAND_ID_NONE);
}

TEST_F(BroadcastTest, BandReaders)
{
    BAND_OBJECT hUser = BAND_hCreate(m_hPresets, 1, "User");
    const struct
    {
        BAND_OBJECT hBand;  // band read
        uint8_t un8Bank;    // bank id
        uint8_t un8Order;   // order
        uint8_t un8Seq;     // sequence
        uint8_t un8Purpose; // purpose
        BOOLEAN bRemoved;   // removed
    } asCases[] = {{nullptr, 255, 255, 255, 0, FALSE}, {hUser, 0, 0, 0, 0, FALSE}};
    for (const auto& sCase : asCases)
    {
        EXPECT_EQ(BAND_un8BankId(sCase.hBand), sCase.un8Bank);
        EXPECT_EQ(BAND_un8Order(sCase.hBand), sCase.un8Order);
        EXPECT_EQ(BAND_un8Sequence(sCase.hBand), sCase.un8Seq);
        EXPECT_EQ(BAND_un8Purpose(sCase.hBand), sCase.un8Purpose);
        EXPECT_EQ(BAND_bRemoved(sCase.hBand), sCase.bRemoved);
    }
}

TEST_F(BroadcastTest, DestroyDuringAReconfigurationSwitchesTheMonitorOff)
{
    ASSERT_EQ(eConfigure(2, 2, 0), KRA_RETURN_CODE_SUCCESS);
    m_oRadio.abMonitor.clear();
    vDestroy();
    EXPECT_EQ(m_oRadio.abMonitor, (std::vector<BOOLEAN>{FALSE}));
}

// ---------------------------------------------------------------------------------------------
// Restore
// ---------------------------------------------------------------------------------------------

TEST_F(BroadcastTest, RestoreDropsRemovedBandsOfACompleteTable)
{
    vSettings(1, 3);
    ASSERT_NE(hBroadcastBand(1, 1, 1, {10}, "Kept"), nullptr);
    BAND_OBJECT hGone = hBroadcastBand(2, 2, 1, {11}, "Gone");
    const PRESETS_BANK_REMOVED_STRUCT sRemoved{1, 2};
    ASSERT_EQ(PRESETS_bBroadcastBandSetRemoved(m_hPresets, &sRemoved), TRUE);
    ASSERT_EQ(PRESETS_eSetCurrentBand(hGone), KRA_RETURN_CODE_SUCCESS);

    // The table is complete when the presets come back: the removed band and its tag go, and
    // since it was current the table is asked for again.
    m_oRadio.bComplete = TRUE;
    m_oRadio.abMonitor.clear();
    m_oRadio.abCompleteSet.clear();
    EXPECT_EQ(eRestart(), KRA_RETURN_CODE_CONFIG_RESTORED);
    EXPECT_EQ(asBandNames(), (std::vector<std::string>{"Kept"}));
    EXPECT_EQ(ahStoredBands().size(), 1u);
    EXPECT_EQ(m_oRadio.abCompleteSet, (std::vector<BOOLEAN>{FALSE}));
    EXPECT_EQ(m_oRadio.abMonitor, (std::vector<BOOLEAN>{TRUE}));

    // While the table is incomplete a removed band is restored as it was.
    const PRESETS_BANK_REMOVED_STRUCT sAgain{1, 1};
    ASSERT_EQ(PRESETS_bBroadcastBandSetRemoved(m_hPresets, &sAgain), TRUE);
    m_oRadio.bComplete = FALSE;
    EXPECT_EQ(eRestart(), KRA_RETURN_CODE_CONFIG_RESTORED);
    ASSERT_EQ(ahBands().size(), 1u);
    EXPECT_EQ(BAND_bRemoved(ahBands().at(0)), TRUE);
    EXPECT_EQ(an16Slots(ahBands().at(0)), (std::vector<int16_t>{10}));
}

} // namespace
