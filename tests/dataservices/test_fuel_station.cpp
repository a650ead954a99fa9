// Fuel stations on their own: the price merge with its flags and orders, availability, ageing,
// the application's reads, the phone text and the debug print.
#include <fstream>
#include <sstream>

#include "fuel_world.h"

#include "core/kra_object.h"
#include "core/kra_string.h"
#include "core/location.h"
#include "osal/osal_file.h"

namespace fuel_test
{
namespace
{

// Fixture for tests of a single station outside the service's own tables. Stations come from
// hMake, are filled through bSet or the station calls and are compared through aEntries, which
// reads the stored list directly. hMake also records each handle, so a test never destroys its
// stations itself.
class FuelStation : public FuelService
{
  protected:
    void SetUp() override
    {
        // A fatal assertion in the base SetUp returns only from that function. The wrapper makes
        // this SetUp stop too, instead of creating an owner on a world that did not start.
        ASSERT_NO_FATAL_FAILURE(FuelService::SetUp());
        m_hOwner = KRAO_hCreate("FuelTest:Owner", sizeof(FUEL_SUPPORT_STRUCT), nullptr, KRAO_OWN_LOCK);
        ASSERT_NE(m_hOwner, nullptr);
        // Pairs with the create above, so the test bodies run without SetUp still holding the
        // owner's lock.
        KRAO_vUnlock(m_hOwner);
    }
    void TearDown() override
    {
        // Teardown runs in reverse order of creation: the stations were created under m_hOwner,
        // and the owner was created on top of the base fixture.
        for (FUEL_STATION_OBJECT hStation : m_ahStations)
        {
            FUEL_STATION_vDestroy(hStation);
        }
        KRAO_vDestroy(m_hOwner);
        FuelService::TearDown();
    }

    // Builds a station from a zeroed record. Without bAddress the brand, address, city and zip
    // stay null and the phone stays 0; with bCharger the record carries one fuel type. The tests
    // give bSet the same bSortByType as they gave here, because creation and merge each take the
    // order as an argument.
    FUEL_STATION_OBJECT hMake(uint32_t bSortByType, bool bAddress = true, bool bCharger = false)
    {
        FUEL_STATION_RECORD_STRUCT sRecord = {};
        // In the reads, the 2 comes back as un16Count and the 40 as ePublicType, while the 4 is
        // the type shown by aEntries.
        FUEL_TYPE_ENTRY_STRUCT sCharger = {2, 4, 40, nullptr, nullptr}; // two chargers of type 4
        if (bCharger)
        {
            sRecord.un8NumTypes = 1;
            sRecord.pasTypes = &sCharger;
        }
        sRecord.n16Region = kRegion;
        sRecord.un32StationId = 9;
        sRecord.hName = STRING_hCreate("Test", 0);
        if (bAddress)
        {
            sRecord.hBrand = STRING_hCreate("Acme", 0);
            sRecord.hAddress = STRING_hCreate("1 Main St", 0);
            sRecord.hCity = STRING_hCreate("Denver", 0);
            sRecord.hZip = STRING_hCreate("80202", 0);
            sRecord.un64Phone = 3035551234ULL;
            sRecord.n16State = 6;
        }
        else
        {
            sRecord.n16State = FUEL_STATE_NONE;
        }
        sRecord.un16LogoId = FUEL_LOGO_NONE;
        sRecord.n32Lat = Raw(kLat);
        sRecord.n32Lon = Raw(kLon);
        FUEL_STATION_OBJECT hStation = FUEL_STATION_hCreate(m_hOwner, &sRecord, bSortByType, sizeof(void*));
        EXPECT_NE(hStation, nullptr);
        // The station took every text over.
        EXPECT_EQ(sRecord.hName, nullptr);
        EXPECT_EQ(sRecord.hBrand, nullptr);
        m_ahStations.push_back(hStation);
        return hStation;
    }

    // Merges one price list and returns whether the station changed. The list only points into the
    // by-value vector, so the records live just until the call returns.
    static bool bSet(FUEL_STATION_OBJECT hStation, uint32_t bSortByType,
                     std::vector<FUEL_PRICE_RECORD_STRUCT> aPrices, uint8_t un8Version = kVersion)
    {
        FUEL_PRICE_LIST_STRUCT sList = {static_cast<uint32_t>(aPrices.size()), aPrices.data()};
        return FUEL_STATION_bSetPrices(hStation, static_cast<uint8_t>(bSortByType), nullptr, nullptr, &sList,
                                       un8Version, nullptr) == TRUE;
    }

    // (type, flags, price) of each entry in list order.
    static std::vector<std::tuple<uint8_t, uint32_t, uint32_t>> aEntries(FUEL_STATION_OBJECT hStation)
    {
        std::vector<std::tuple<uint8_t, uint32_t, uint32_t>> aFound;
        FUEL_STATION_STRUCT* psBody = FUEL_STATION_psBody(hStation);
        void* pvData = nullptr;
        // The entries are collected in list order and not sorted here, since the order itself is
        // what the price-order and type-order cases compare.
        for (OSAL_LL_ENTRY_OBJECT hEntry = OSAL_hLinkedListFirst(psBody->hPrices, &pvData); hEntry != nullptr;
             hEntry = OSAL_hLinkedListNext(hEntry, &pvData))
        {
            const auto* psEntry = static_cast<const FUEL_PRICE_ENTRY_STRUCT*>(pvData);
            aFound.emplace_back(psEntry->un8Type, psEntry->un32Flags, psEntry->un32Price);
        }
        return aFound;
    }

    KRA_OBJECT m_hOwner = nullptr;
    std::vector<FUEL_STATION_OBJECT> m_ahStations;
};

using Entries = std::vector<std::tuple<uint8_t, uint32_t, uint32_t>>;

// Runs the same merges on a station sorted by price and on one sorted by type. The boolean result
// matters as much as the content: it is true for a merge that altered something and false for a
// repeated one.
TEST_F(FuelStation, PricesMergeWithTheirFlagsInPriceOrTypeOrder)
{
    struct Case
    {
        uint32_t bSortByType;
        Entries aMerged;      // after the first merge
        Entries aUnavailable; // after type 2 became unavailable
    };
    // Prices 250, 300 and 400 put the types in the order 2, 1, 3 by price and 1, 2, 3 by type. An
    // unavailable type keeps its entry, with flags and price 0. In price order that entry moves to
    // the end rather than to the front where a plain comparison of 0 would place it; in type order
    // it stays in place.
    const Case aCases[] = {
        {0, {{2, 0xC, 250}, {1, 0xC, 300}, {3, 0xC, 400}}, {{1, 0xC, 300}, {3, 0xC, 400}, {2, 0, 0}}},
        {1, {{1, 0xC, 300}, {2, 0xC, 250}, {3, 0xC, 400}}, {{1, 0xC, 300}, {2, 0, 0}, {3, 0xC, 400}}},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.bSortByType);
        FUEL_STATION_OBJECT hStation = hMake(c.bSortByType);
        const std::vector<FUEL_PRICE_RECORD_STRUCT> aPrices = {Price(1, 300, 1000), Price(2, 250, 1000),
                                                               Price(3, 400, 1000)};
        EXPECT_TRUE(bSet(hStation, c.bSortByType, aPrices));
        EXPECT_EQ(aEntries(hStation), c.aMerged);
        // The same records again change nothing.
        EXPECT_FALSE(bSet(hStation, c.bSortByType, aPrices));
        EXPECT_TRUE(bSet(hStation, c.bSortByType, {Price(2, 250, 1000, true)}));
        EXPECT_EQ(aEntries(hStation), c.aUnavailable);
        // Another version replaces the whole set, even with equal records.
        EXPECT_TRUE(bSet(hStation, c.bSortByType, {Price(1, 300, 1000)}, kVersion + 1));
        EXPECT_EQ(aEntries(hStation), (Entries{{1, 0xC, 300}}));
        EXPECT_EQ(FUEL_STATION_un32LowestPrice(hStation), 300u);
    }
    // An empty list on a fresh station is no change. Its lowest price is the largest 32-bit value
    // and not 0, which a search for the cheapest station would take for the best price.
    FUEL_STATION_OBJECT hEmpty = hMake(0);
    EXPECT_FALSE(bSet(hEmpty, 0, {}));
    EXPECT_EQ(FUEL_STATION_un32LowestPrice(hEmpty), 0xFFFFFFFFu);
}

// Follows one charger entry through its flags: 0x1 with only a count, 0xB (0x1, 0x2 and 0x8) once
// availability with a time arrives, and 0x1 again when that is cleared. Priced entries with a time
// show 0xC, so they share only the 0x8 with it.
TEST_F(FuelStation, AvailabilityAndAgeingChangeOnlyWhatTheyConcern)
{
    FUEL_STATION_OBJECT hStation = hMake(1, true, true);
    // The charger type of the record: its count.
    EXPECT_EQ(aEntries(hStation), (Entries{{4, 0x1, 0}}));
    FUEL_PRICE_INFO_STRUCT sInfo = {};
    ASSERT_EQ(FUEL_STATION.ePrice(hStation, 0, &sInfo), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sInfo.ePublicType, 40u);
    EXPECT_EQ(sInfo.un16Count, 2u);
    FUEL_AVAILABILITY_RECORD_STRUCT asRecords[] = {{4, 40, nullptr, nullptr, {1, 2, 3}}};
    EXPECT_TRUE(FUEL_STATION_bSetAvailability(hStation, 5000, asRecords, 1));
    EXPECT_FALSE(FUEL_STATION_bSetAvailability(hStation, 5000, asRecords, 1));
    EXPECT_EQ(aEntries(hStation), (Entries{{4, 0xB, 0}}));
    ASSERT_EQ(FUEL_STATION.ePrice(hStation, 0, &sInfo), KRA_RETURN_CODE_SUCCESS);
    // The count is now the sum of the three availability values, 1 + 2 + 3 = 6, and no longer the
    // 2 of the station record.
    EXPECT_EQ(sInfo.un16Count, 6u);
    EXPECT_EQ(sInfo.an16Values[2], 3);
    // For this entry the field holds the raw time of the availability. For a priced entry the same
    // field holds an age in days, as ReadsAnswerTheirCodes shows.
    EXPECT_EQ(sInfo.un32AgeOrTime, 5000u);
    // No records: every availability is cleared once.
    EXPECT_TRUE(FUEL_STATION_bSetAvailability(hStation, 6000, nullptr, 0));
    EXPECT_FALSE(FUEL_STATION_bSetAvailability(hStation, 6000, nullptr, 0));
    EXPECT_EQ(aEntries(hStation), (Entries{{4, 0x1, 0}}));

    // Ageing removes the entries at the cut-off, keeps the later ones and reports the oldest kept.
    EXPECT_TRUE(bSet(hStation, 1, {Price(1, 300, 1000), Price(2, 310, 1001)}));
    // Starts as "no time" and receives the oldest time that survives. With the cut-off at 1000 the
    // price of time 1000 goes, the one of 1001 stays and is reported.
    uint32_t un32Oldest = FUEL_TIME_NONE;
    EXPECT_TRUE(FUEL_STATION_bAgePrices(hStation, 1000, &un32Oldest));
    EXPECT_EQ(un32Oldest, 1001u);
    un32Oldest = FUEL_TIME_NONE;
    EXPECT_FALSE(FUEL_STATION_bAgePrices(hStation, 1000, &un32Oldest));
    EXPECT_EQ(aEntries(hStation), (Entries{{2, 0xC, 310}})); // the new version dropped the rest
}

// Separates the failure codes: a null result pointer is invalid input, an object of another kind
// is an invalid object, and an index without an entry is a plain error.
TEST_F(FuelStation, ReadsAnswerTheirCodes)
{
    FUEL_STATION_OBJECT hStation = hMake(0);
    FUEL_PRICE_INFO_STRUCT sInfo = {};
    EXPECT_EQ(FUEL_STATION.ePrice(hStation, 0, &sInfo), KRA_RETURN_CODE_ERROR); // no prices yet
    EXPECT_EQ(FUEL_STATION.ePrice(hStation, 0, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(FUEL_STATION.ePrice(m_hOwner, 0, &sInfo), KRA_RETURN_CODE_INVALID_OBJECT);
    EXPECT_EQ(FUEL_STATION.un8NumPrices(m_hOwner), 0);
    // Another entry of type 1 (smaller than a station) is never read as one.
    DE_OBJECT hForeign = DE_hCreate("Foreign", DE_TYPE_FUEL_STATION, sizeof(int), 0, nullptr, 0);
    ASSERT_NE(hForeign, nullptr);
    // The type code of hForeign is a station's, so a check of the type alone would accept it and
    // read past its sizeof(int) body.
    EXPECT_EQ(FUEL_STATION.ePrice(hForeign, 0, &sInfo), KRA_RETURN_CODE_INVALID_OBJECT);
    EXPECT_EQ(FUEL_STATION_hFavoriteTarget(hForeign), nullptr);
    EXPECT_EQ(DE.eSetFavorite(hForeign, TRUE), KRA_RETURN_CODE_NO_CURRENT_ENTRY);
    DE_vDestroy(hForeign);
    EXPECT_EQ(FUEL_STATION_hFavoriteTarget(hStation), FUEL_STATION.hLocation(hStation));
    EXPECT_EQ(FUEL_STATION.hBrand(nullptr), nullptr);
    EXPECT_EQ(FUEL_STATION.hLogo(hStation, FUEL_LOGO_LOW), nullptr);
    EXPECT_EQ(FUEL_STATION.n32Print(hStation, nullptr, 0), -1);
    EXPECT_STREQ(STRING_pacCStr(FUEL_STATION.hBrand(hStation)), "Acme");
    LOCATION_OBJECT hLocation = FUEL_STATION.hLocation(hStation);
    ASSERT_NE(hLocation, nullptr);
    EXPECT_EQ(LOCID_eType(LOCATION_hLocID(hLocation)), LOCID_TYPE_FUEL_STATION);
    // The location's id is built from the region and the station id 9 of the record.
    EXPECT_EQ(LOCID_tId(LOCATION_hLocID(hLocation)), Key(kRegion, 9));
    EXPECT_STREQ(STRING_pacCStr(LOCATION_hPhone(hLocation)), "(303)555-1234");
    EXPECT_STREQ(STRING_pacCStr(LOCATION_hState(hLocation)), STRING_pacCStr(LOCATION_hStateAbbreviation(6)));
    // A price entry an hour old is 0 days old, one of 3 days 3.
    ASSERT_TRUE(
        bSet(hStation, 0,
             {Price(1, 300, ds_kit::kTestTime - 3600), Price(2, 350, ds_kit::kTestTime - 3 * 86400)}));
    // Index 1 is the dearer price because this station sorts by price. Ages are cut to whole days,
    // so 3 x 86400 seconds before the test time reads 3 even when the clock has moved on a little.
    ASSERT_EQ(FUEL_STATION.ePrice(hStation, 1, &sInfo), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sInfo.un32Price, 350u);
    EXPECT_EQ(sInfo.un32AgeOrTime, 3u);
    EXPECT_EQ(FUEL_STATION.ePrice(hStation, 2, &sInfo), KRA_RETURN_CODE_ERROR);
}

// Accepts 1 to 9999999999 and pads with zeros on the left, so 1 becomes "(000)000-0001". Zero and
// numbers of eleven or more digits give no text.
TEST_F(FuelStation, PhoneTextsHaveTenDigitsOrNone)
{
    struct Case
    {
        uint64_t un64Phone;
        const char* pacText; // null: no text
    };
    const Case aCases[] = {
        {3035551234ULL, "(303)555-1234"}, {9999999999ULL, "(999)999-9999"},
        {1ULL, "(000)000-0001"},          {0, nullptr},
        {10000000000ULL, nullptr},        {UINT64_MAX, nullptr},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.un64Phone);
        // The text needs 13 characters and a terminator, so 16 bytes suffice and the 8 of acShort
        // below do not. The buffer is left uninitialised: the comparison for refused numbers
        // relies on the function writing an empty string.
        char acText[16];
        EXPECT_EQ(FUEL_STATION_bPhoneText(c.un64Phone, acText, sizeof(acText)) == TRUE, c.pacText != nullptr);
        EXPECT_STREQ(acText, c.pacText != nullptr ? c.pacText : "");
    }
    char acShort[8];
    EXPECT_FALSE(FUEL_STATION_bPhoneText(3035551234ULL, acShort, sizeof(acShort)));
}

TEST_F(FuelStation, APrintWithoutAddressKeepsItsLayout)
{
    FUEL_STATION_OBJECT hStation = hMake(0, false);
    const std::string sPath = m_oDir.path("print.txt");
    OSAL_FILE_OBJECT hFile = OSAL_hFopen(sPath.c_str(), "w");
    ASSERT_NE(hFile, nullptr);
    const int32_t n32Written = FUEL_STATION.n32Print(hStation, hFile, 0);
    // Closing comes before reading, so that buffered output has reached the file when its size is
    // compared with the returned count.
    ASSERT_EQ(OSAL_iFclose(hFile), 0);
    std::ifstream oIn(sPath);
    std::stringstream oText;
    oText << oIn.rdbuf();
    const std::string sText = oText.str();
    EXPECT_EQ(n32Written, static_cast<int32_t>(sText.size()));
    // The coordinates print as raw fixed-point values with 22 fraction bits: 167772160 / 4194304
    // is 40 degrees and -419430400 / 4194304 is -100. Missing address parts leave their labels and
    // commas standing.
    const std::string sHead =
        "Fuel Station (Name: Test), \n\t(LOCID: " + std::to_string(Key(kRegion, 9)) +
        ")\n\t(STATID: 9)\n\t(REG: 1518)\n\t(Brand: )\n\tAddress: , , , \n\tPhone: "
        "\n\tLat: Fixed Val:  167772160 Bits: 22\n\tLon: Fixed Val: -419430400 Bits: 22\n"
        "\nText version: -1\n\nOwner handle: ";
    // The comparison stops after "Owner handle: ", because the handle printed there belongs to
    // this run.
    EXPECT_EQ(sText.substr(0, sHead.size()), sHead);
    EXPECT_EQ(sText.find("Additional Info"), std::string::npos);
    EXPECT_EQ(sText.find("Logo"), std::string::npos);
}

} // namespace
} // namespace fuel_test
