// Location identifiers, traffic ids and the localization record: the file forms byte by byte,
// the compare rules, the neutral answers for the wrong type and the record's defaults.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/localization.h"
#include "core/locid.h"
#include "core/traffic_locid.h"
#include "test_location_support.h"

namespace
{

using location_test::sBytes;

// Checks location identifiers, their traffic variant and the localization record through their
// public calls. The id tests create an object, write it to a real file, compare the bytes and read
// them back, then try truncated or altered forms. Traffic ids pass through both the general and
// the traffic calls, which must agree for traffic ids and give neutral answers for other types.
// The localization test needs no files, so it uses no fixture and has to start the OSAL itself.
class LocIdTest : public location_test::FileForms
{
};

TEST_F(LocIdTest, PlainIdWritesEightBytesAndPrintsItsTypeName)
{
    LOCID_OBJECT hId = LOCID_hCreate(7);
    ASSERT_NE(hId, nullptr);
    EXPECT_EQ(LOCID_tId(hId), 7u);
    EXPECT_EQ(LOCID_eType(hId), LOCID_TYPE_NONE);
    int32_t n32 = 0;
    EXPECT_EQ(sWritten([&](OSAL_FILE_OBJECT h) { return LOCID_n32WriteToFile(hId, h); }, &n32),
              sBytes({7, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(n32, 8);
    const std::string sPrint =
        sPrinted([&](OSAL_FILE_OBJECT h) { return LOCID_n32Print(hId, h, FALSE); }, &n32);
    // An id without a type is printed with the name for unknown types; there is no separate text
    // for it.
    EXPECT_NE(sPrint.find("\tID = 7\n\tType = LOCID_TYPE_UNKNOWN\n"), std::string::npos) << sPrint;
    // The printer answers with the number of characters it wrote, which the size of the file
    // confirms.
    EXPECT_EQ(n32, static_cast<int32_t>(sPrint.size()));
    LOCID_vDestroy(hId);
}

TEST_F(LocIdTest, TypedIdsRoundTripWithTheirTypeAndPrintName)
{
    // Types without a name must survive as well: 4, 6 and 0xFFFFFFFF are stored and read back
    // unchanged, and only the print falls back to the unknown name.
    const struct
    {
        uint32_t un32Type;
        const char* pacName;
    } asCases[] = {{LOCID_TYPE_THEATER, "LOCID_TYPE_THEATER"},
                   {LOCID_TYPE_FUEL_STATION, "LOCID_TYPE_FUEL_STATION"},
                   {4, "LOCID_TYPE_UNKNOWN"},
                   {LOCID_TYPE_WEATHER, "LOCID_TYPE_WEATHER"},
                   {6, "LOCID_TYPE_UNKNOWN"},
                   {0xFFFFFFFFu, "LOCID_TYPE_UNKNOWN"}};
    for (const auto& sCase : asCases)
    {
        LOCID_OBJECT hId = LOCID_hCreateTyped(0x01020304, sCase.un32Type, nullptr);
        ASSERT_NE(hId, nullptr);
        const std::string sForm = sWritten([&](OSAL_FILE_OBJECT h) { return LOCID_n32WriteToFile(hId, h); });
        ASSERT_EQ(sForm.size(), 8u);
        LOCID_OBJECT hBack = tRead<LOCID_OBJECT>(sForm, LOCID_hReadFromFile);
        ASSERT_NE(hBack, nullptr) << sCase.un32Type;
        EXPECT_EQ(static_cast<uint32_t>(LOCID_eType(hBack)), sCase.un32Type);
        EXPECT_EQ(LOCID_tId(hBack), 0x01020304u);
        EXPECT_EQ(LOCID_n16Compare(hId, hBack), 0);
        const std::string sPrint =
            sPrinted([&](OSAL_FILE_OBJECT h) { return LOCID_n32Print(hBack, h, FALSE); });
        EXPECT_NE(sPrint.find(std::string("\tType = ") + sCase.pacName + "\n"), std::string::npos) << sPrint;
        LOCID_vDestroy(hBack);
        LOCID_vDestroy(hId);
    }
}

TEST_F(LocIdTest, CompareDuplicateAndNeutralAnswers)
{
    LOCID_OBJECT hSmall = LOCID_hCreate(1);
    // Read as a signed number this id would be negative and sort before 1, so the two comparisons
    // below fail if the signedness is wrong.
    LOCID_OBJECT hLarge = LOCID_hCreate(0x80000000u); // compared as unsigned
    ASSERT_NE(hSmall, nullptr);
    ASSERT_NE(hLarge, nullptr);
    EXPECT_EQ(LOCID_n16Compare(hSmall, hLarge), -1);
    EXPECT_EQ(LOCID_n16Compare(hLarge, hSmall), 1);
    // The answer -32768 means not comparable. It is also negative, so a caller that tests only for
    // less than zero would take it for an order.
    EXPECT_EQ(LOCID_n16Compare(hSmall, nullptr), -32768);
    LOCID_OBJECT hCopy = LOCID_hDuplicate(hLarge);
    ASSERT_NE(hCopy, nullptr);
    EXPECT_NE(hCopy, hLarge);
    EXPECT_EQ(LOCID_n16Compare(hCopy, hLarge), 0);
    LOCID_vDestroy(hCopy);

    // Null gives the all-ones id, not 0, and the type that a plain id has.
    EXPECT_EQ(LOCID_tId(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(LOCID_eType(nullptr), LOCID_TYPE_NONE);
    EXPECT_EQ(LOCID_hDuplicate(nullptr), nullptr);
    EXPECT_EQ(LOCID_pvTypeData(nullptr), nullptr);
    EXPECT_EQ(LOCID_n32WriteToFile(hSmall, nullptr), -1);
    EXPECT_EQ(LOCID_n32Print(nullptr, OSAL_asStandardStream + 2, FALSE), -1);
    // A destroyed id is refused without its memory being read.
    LOCID_vDestroy(hSmall);
    EXPECT_EQ(LOCID_tId(hSmall), 0xFFFFFFFFu);
    // The handle is already dead here; destroying it a second time has to be harmless.
    LOCID_vDestroy(hSmall);
    LOCID_vDestroy(hLarge);
}

TEST_F(LocIdTest, ShortFilesReadAsNothing)
{
    const std::string sFull = sBytes({7, 0, 0, 0, 2, 0, 0, 0});
    // The lengths 0 to 7 cut the form inside or before its two four-byte fields, and no partial id
    // may come out.
    for (size_t tLength = 0; tLength < sFull.size(); ++tLength)
    {
        EXPECT_EQ(tRead<LOCID_OBJECT>(sFull.substr(0, tLength), LOCID_hReadFromFile), nullptr) << tLength;
    }
    EXPECT_EQ(LOCID_hReadFromFile(nullptr), nullptr);
}

TEST_F(LocIdTest, TrafficIdWritesThirteenBytesAndReadsBackEqual)
{
    LOCID_OBJECT hId = TRAFFIC_LOCID_hCreateFlagged(300, 12, 5, 1);
    ASSERT_NE(hId, nullptr);
    EXPECT_EQ(TRAFFIC_LOCID_bFlag(hId), 1);
    int32_t n32 = 0;
    const std::string sForm =
        sWritten([&](OSAL_FILE_OBJECT h) { return LOCID_n32WriteToFile(hId, h); }, &n32);
    // A traffic id extends the plain eight-byte form by five bytes.
    EXPECT_EQ(n32, 13);
    EXPECT_EQ(sForm, sBytes({0x2C, 0x01, 0, 0, 1, 0, 0, 0, 0x0C, 5, 0, 0, 0}));
    // The general reader has to notice the traffic type and read the extra bytes itself; the
    // traffic reader must give the same result.
    for (auto fnRead : {LOCID_hReadFromFile, TRAFFIC_LOCID_hReadFromFile})
    {
        LOCID_OBJECT hBack = tRead<LOCID_OBJECT>(sForm, fnRead);
        ASSERT_NE(hBack, nullptr);
        EXPECT_EQ(LOCID_n16Compare(hId, hBack), 0);
        EXPECT_EQ(TRAFFIC_LOCID_tPosCode(hBack), 300u);
        EXPECT_EQ(TRAFFIC_LOCID_un8Market(hBack), 12);
        EXPECT_EQ(TRAFFIC_LOCID_tBSA(hBack), 5u);
        EXPECT_EQ(TRAFFIC_LOCID_bFlag(hBack), 0); // the flag is not stored
        LOCID_vDestroy(hBack);
    }
    // Every prefix is short; market 255 is refused; the traffic reader refuses another type.
    for (size_t tLength = 8; tLength < sForm.size(); ++tLength)
    {
        EXPECT_EQ(tRead<LOCID_OBJECT>(sForm.substr(0, tLength), LOCID_hReadFromFile), nullptr) << tLength;
    }
    std::string sNoMarket = sForm;
    sNoMarket[8] = static_cast<char>(0xFF);
    EXPECT_EQ(tRead<LOCID_OBJECT>(sNoMarket, LOCID_hReadFromFile), nullptr);
    // This form is complete and valid for the general reader, so only its type makes the traffic
    // reader refuse it.
    EXPECT_EQ(tRead<LOCID_OBJECT>(sBytes({7, 0, 0, 0, 2, 0, 0, 0}), TRAFFIC_LOCID_hReadFromFile), nullptr);

    const std::string sPrint =
        sPrinted([&](OSAL_FILE_OBJECT h) { return TRAFFIC_LOCID_n32Print(hId, h, FALSE); });
    EXPECT_NE(sPrint.find("\tPosCode = 300\n\tMarket = 12\n\tBSA = 5\n"), std::string::npos) << sPrint;
    LOCID_OBJECT hCopy = LOCID_hDuplicate(hId);
    // The copy loses the flag and still compares equal, so the flag takes no part in the
    // comparison.
    EXPECT_EQ(TRAFFIC_LOCID_n16Compare(hCopy, hId), 0);
    EXPECT_EQ(TRAFFIC_LOCID_bFlag(hCopy), 0);
    LOCID_vDestroy(hCopy);
    LOCID_vDestroy(hId);
}

TEST_F(LocIdTest, TrafficCompareOrdersMarketThenBsaThenPositionCode)
{
    // The last two columns stop the comparison early. For 1/4/2 against 2/4/2 only the position
    // codes differ, so the full compare gives -1 while the market and market-with-BSA compares
    // give 0.
    struct Case
    {
        uint32_t aun32A[3]; // position code, market, BSA
        uint32_t aun32B[3];
        int16_t n16Full, n16Market, n16MarketBsa;
    } const asCases[] = {
        {{900, 3, 900}, {1, 4, 1}, -1, -1, -1}, // markets 3 and 4 decide whatever else
        {{1, 4, 2}, {900, 4, 1}, 1, 0, 1},
        {{1, 4, 2}, {2, 4, 2}, -1, 0, 0},
        {{7, 4, 2}, {7, 4, 2}, 0, 0, 0},
    };
    for (const Case& s : asCases)
    {
        LOCID_OBJECT hA = TRAFFIC_LOCID_hCreate(s.aun32A[0], static_cast<uint8_t>(s.aun32A[1]), s.aun32A[2]);
        LOCID_OBJECT hB = TRAFFIC_LOCID_hCreate(s.aun32B[0], static_cast<uint8_t>(s.aun32B[1]), s.aun32B[2]);
        EXPECT_EQ(TRAFFIC_LOCID_n16Compare(hA, hB), s.n16Full);
        // For two traffic ids the general compare must follow the traffic order and not just the
        // plain ids: in the second row 1 is less than 900, yet the answer is 1 because BSA 2 is
        // above 1.
        EXPECT_EQ(LOCID_n16Compare(hA, hB), s.n16Full);
        EXPECT_EQ(TRAFFIC_LOCID_n16CompareMarket(hA, hB), s.n16Market);
        EXPECT_EQ(TRAFFIC_LOCID_n16CompareMarketBSA(hA, hB), s.n16MarketBsa);
        LOCID_vDestroy(hA);
        LOCID_vDestroy(hB);
    }
    // 255 cannot be a market, because it is the answer for an id that has none.
    EXPECT_EQ(TRAFFIC_LOCID_hCreate(1, 255, 1), nullptr);
}

TEST_F(LocIdTest, TrafficDetailAndNeutralAnswersForOtherTypes)
{
    // The BSA decides first: without one the detail stays at market level even if a position code
    // such as 55 is given.
    const struct
    {
        uint32_t un32PosCode, un32Bsa;
        TRAFFIC_LOCID_DETAIL_ENUM eDetail;
    } asCases[] = {{0, 0, TRAFFIC_LOCID_DETAIL_MARKET},
                   {55, 0, TRAFFIC_LOCID_DETAIL_MARKET},
                   {0, 9, TRAFFIC_LOCID_DETAIL_BSA},
                   {55, 9, TRAFFIC_LOCID_DETAIL_POSITION}};
    for (const auto& sCase : asCases)
    {
        LOCID_OBJECT hId = TRAFFIC_LOCID_hCreate(sCase.un32PosCode, 1, sCase.un32Bsa);
        EXPECT_EQ(TRAFFIC_LOCID_eDetail(hId), sCase.eDetail) << sCase.un32PosCode << "/" << sCase.un32Bsa;
        LOCID_vDestroy(hId);
    }
    // Both ids have the number 55 and differ in type. The general compare therefore finds them
    // equal, while the traffic compare calls them not comparable.
    LOCID_OBJECT hTheater = LOCID_hCreateTyped(55, LOCID_TYPE_THEATER, nullptr);
    LOCID_OBJECT hTraffic = TRAFFIC_LOCID_hCreate(55, 1, 1);
    EXPECT_EQ(TRAFFIC_LOCID_tPosCode(hTheater), 0u);
    EXPECT_EQ(TRAFFIC_LOCID_un8Market(hTheater), 255);
    EXPECT_EQ(TRAFFIC_LOCID_tBSA(hTheater), 0u);
    EXPECT_EQ(TRAFFIC_LOCID_bFlag(hTheater), 0);
    EXPECT_EQ(TRAFFIC_LOCID_eDetail(hTheater), TRAFFIC_LOCID_DETAIL_NONE);
    EXPECT_EQ(TRAFFIC_LOCID_n16Compare(hTheater, hTraffic), -32768);
    EXPECT_EQ(TRAFFIC_LOCID_hDuplicate(hTheater), nullptr);
    EXPECT_EQ(TRAFFIC_LOCID_n32WriteToFile(hTheater, OSAL_asStandardStream + 2), -1);
    // Different types fall back to the ids.
    EXPECT_EQ(LOCID_n16Compare(hTraffic, hTheater), 0);
    // The traffic print of another type is the plain print.
    const std::string sPrint =
        sPrinted([&](OSAL_FILE_OBJECT h) { return TRAFFIC_LOCID_n32Print(hTheater, h, FALSE); });
    EXPECT_NE(sPrint.find("LOCID: hLocID = "), std::string::npos) << sPrint;
    LOCID_vDestroy(hTheater);
    TRAFFIC_LOCID_vDestroy(hTraffic);
}

TEST(LocalizationTest, DefaultsRefusedRecordAndRemaking)
{
    ASSERT_TRUE(kernel_test::bOsalStart());
    // The record is shared by the whole process, so it is dropped first to make the outcome
    // independent of what ran earlier.
    LOCALIZATION_vUninitialize();
    EXPECT_FALSE(LOCALIZATION_bExists());
    EXPECT_EQ(LOCALIZATION_un32Setting4(), 3u); // made on first use
    EXPECT_TRUE(LOCALIZATION_bExists());
    EXPECT_EQ(LOCALIZATION_un32Setting2(), 2u);
    EXPECT_EQ(LOCALIZATION_un32Setting3(), 1u);
    EXPECT_EQ(LOCALIZATION_un32Setting5(), 1u);
    EXPECT_EQ(LOCALIZATION.un32Reserved(), 0u);

    // No value here matches a default, so any setting that was taken over would show in the
    // getters.
    const LOCALIZATION_SETTINGS_STRUCT sMine = {9, 9, 9, 9, 9};
    EXPECT_FALSE(LOCALIZATION_bSetSettings(&sMine)); // not taken
    EXPECT_EQ(LOCALIZATION_un32Setting2(), 2u);
    // Null asks for the defaults and succeeds. It also creates the record when none exists, as the
    // second half of the test shows.
    EXPECT_TRUE(LOCALIZATION_bSetSettings(nullptr));
    EXPECT_EQ(LOCALIZATION_un32Setting4(), 3u);

    LOCALIZATION_vUninitialize();
    EXPECT_FALSE(LOCALIZATION_bExists());
    EXPECT_TRUE(LOCALIZATION_bSetSettings(nullptr)); // made again
    EXPECT_TRUE(LOCALIZATION_bExists());
    // Leaves no record behind for whatever runs next in the same process.
    LOCALIZATION_vUninitialize();
}

} // namespace
