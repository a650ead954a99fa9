// The report market list after library start: the built-in markets wait for the module or the
// configuration to confirm them, module markets replace them in name order, the complete list
// is kept in "kra.cfg" and comes back after a restart; report descriptions take a listed market
// and keep reading the texts of a market that was replaced meanwhile.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "audio/report/report.h"
#include "core/kra.h"
#include "core/kra_cdo.h"
#include "core/kra_cid.h"
#include "core/kra_object.h"
#include "core/kra_string.h"
#include "core/kra_tag.h"
#include "link/gmd.h"
#include "link/module_cid.h"
#include "osal/osal_file.h"
#include "osal/temp_dir_test.h"
#include "osal/test_task_support.h"

namespace
{

// Built-in markets: number, id, name.
constexpr uint32_t kAtlanta = 0;  // "ATL", "Atlanta"
constexpr uint32_t kDallas = 10;  // "DFW", "Dallas / Fort Worth"
constexpr uint32_t kNewYork = 29; // "NYC", "New York"
constexpr uint32_t kUnlisted = 77;

// What a walk shows of a market: id, name, number.
using MARKET_SEEN = std::tuple<std::string, std::string, uint32_t>;

CID_OBJECT hMarket(uint32_t un32Id)
{
    return CID_hCreate(CID_VQR_MARKET_ID, &un32Id);
}

std::vector<MARKET_SEEN> asWalk(BOOLEAN* pbRan = nullptr)
{
    std::vector<MARKET_SEEN> as;
    const BOOLEAN bRan = REPORT_bIterateMarkets(
        [](const char* pacId, const char* pacName, CID_OBJECT hCid, void* pv) -> BOOLEAN
        {
            uint32_t un32Id = 0xffffffff;
            (void)CID_n32GetValue(hCid, &un32Id);
            static_cast<std::vector<MARKET_SEEN>*>(pv)->emplace_back(pacId, pacName, un32Id);
            return TRUE;
        },
        &as);
    if (pbRan != nullptr)
    {
        *pbRan = bRan;
    }
    return as;
}

// A market from the module's table, as global metadata hands it over (texts copied).
BOOLEAN bFromModule(uint32_t un32Id, const char* pacId, const char* pacName)
{
    GMD_SERVICES_STRUCT sServices = {};
    REPORT_vFillGmdServices(&sServices);
    return sServices.bAddMarket(hMarket(un32Id), pacId, pacName, TRUE);
}

std::string sText(STRING_OBJECT hString)
{
    return hString != nullptr ? STRING_pacCStr(hString) : "<null>";
}

// The "Mkt" tags under "Markets": instance, "Name", "CID".
std::vector<std::tuple<std::string, std::string, std::string>> asStoredMarkets()
{
    std::vector<std::tuple<std::string, std::string, std::string>> as;
    TAG_OBJECT hMarkets = nullptr;
    if (TAG_eGet(REPORT_TAG_MARKETS, KRA_hConfigTag(), &hMarkets, nullptr, FALSE) !=
            KRA_RETURN_CODE_SUCCESS ||
        hMarkets == nullptr)
    {
        return as;
    }
    (void)TAG_eIterateChildren(
        hMarkets,
        [](TAG_OBJECT hChild, void* pv) -> BOOLEAN
        {
            if (sText(TAG_hName(hChild)) != REPORT_TAG_MARKET)
            {
                return TRUE;
            }
            std::string asValues[2];
            for (int i = 0; i < 2; ++i)
            {
                TAG_OBJECT hTag = nullptr;
                STRING_OBJECT hValue = nullptr;
                if (TAG_eGet(i == 0 ? REPORT_TAG_NAME : REPORT_TAG_CID, hChild, &hTag, nullptr, FALSE) ==
                        KRA_RETURN_CODE_SUCCESS &&
                    hTag != nullptr &&
                    TAG_eGetTagValue(hTag, TAG_TYPE_STRING, &hValue, nullptr) == KRA_RETURN_CODE_SUCCESS)
                {
                    asValues[i] = sText(hValue);
                }
                if (hValue != nullptr)
                {
                    STRING_vDestroy(hValue);
                }
            }
            static_cast<std::vector<std::tuple<std::string, std::string, std::string>>*>(pv)->emplace_back(
                sText(TAG_hInstance(hChild)), asValues[0], asValues[1]);
            return TRUE;
        },
        &as);
    return as;
}

int32_t n32CompleteValue()
{
    int32_t n32 = -1;
    int32_t* pn32 = &n32;
    return TAG_eGetTagValue(REPORT_hCompleteTag(), TAG_TYPE_INTEGER, &pn32, nullptr) ==
                   KRA_RETURN_CODE_SUCCESS
               ? n32
               : -1;
}

class ReportMarketsTest : public osal_test::TempDirTest
{
  protected:
    ReportMarketsTest() : TempDirTest("reportmarkets") {}

    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        ASSERT_EQ(KRA_eInitialize(sPath("data").c_str(), nullptr, nullptr, nullptr), KRA_RETURN_CODE_SUCCESS);
        m_hOwner = KRAO_hCreate("REPORT.owner", sizeof(uint64_t), nullptr, KRAO_OWN_LOCK);
        ASSERT_NE(m_hOwner, nullptr);
        KRAO_vUnlock(m_hOwner);
    }

    void TearDown() override
    {
        for (CDO_OBJECT hCdo : m_ahCdos)
        {
            CDO_vDestroy(hCdo);
        }
        if (m_hOwner != nullptr)
        {
            KRAO_vDestroy(m_hOwner);
        }
        (void)KRA_eUninitialize();
        TempDirTest::TearDown();
    }

    CDO_OBJECT hDescription(uint32_t eType)
    {
        CDO_OBJECT hCdo = CDO_hCreate(m_hOwner);
        EXPECT_NE(hCdo, nullptr);
        m_ahCdos.push_back(hCdo);
        EXPECT_EQ(CDO_hChangeType(hCdo, eType), hCdo);
        return hCdo;
    }

    void vRestart()
    {
        ASSERT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(KRA_eInitialize(sPath("data").c_str(), nullptr, nullptr, nullptr), KRA_RETURN_CODE_SUCCESS);
    }

    KRA_OBJECT m_hOwner = nullptr;
    std::vector<CDO_OBJECT> m_ahCdos;
};

TEST_F(ReportMarketsTest, BuiltInMarketsAreShownOnceTheModuleConfirmsThemInNameOrder)
{
    // The 22 built-in markets are listed but not shown, and none counts.
    BOOLEAN bRan = FALSE;
    EXPECT_TRUE(asWalk(&bRan).empty());
    EXPECT_EQ(bRan, TRUE);
    EXPECT_EQ(REPORT_un16CurrentCount(), 0);
    EXPECT_EQ(REPORT_bMarketListComplete(), FALSE);

    // Module markets: a built-in one with the module's texts, a new one, a built-in one again
    // with other texts (the confirmed entry stays), one without texts.
    struct ADD_STRUCT
    {
        uint32_t un32Id;
        const char* pacId;
        const char* pacName;
        uint16_t un16CountAfter;
    };
    for (const ADD_STRUCT& s :
         {ADD_STRUCT{kNewYork, "NYC", "New York City", 1}, ADD_STRUCT{60, "ALB", "Albany", 2},
          ADD_STRUCT{kNewYork, "NY", "Gotham", 2}, ADD_STRUCT{kDallas, "DFW", "Dallas / Fort Worth", 3},
          ADD_STRUCT{61, nullptr, nullptr, 4}})
    {
        SCOPED_TRACE(s.un32Id);
        EXPECT_EQ(bFromModule(s.un32Id, s.pacId, s.pacName), TRUE);
        EXPECT_EQ(REPORT_un16CurrentCount(), s.un16CountAfter);
    }
    const std::vector<MARKET_SEEN> asExpected = {{"ALB", "Albany", 60},
                                                 {"DFW", "Dallas / Fort Worth", kDallas},
                                                 {"NYC", "New York City", kNewYork},
                                                 {"?", "Unknown", 61}};
    EXPECT_EQ(asWalk(), asExpected);

    // A walk stopped by its function still ran; without a function it does not.
    int iVisited = 0;
    EXPECT_EQ(REPORT_bIterateMarkets([](const char*, const char*, CID_OBJECT, void* pv) -> BOOLEAN
                                     { return ++*static_cast<int*>(pv) < 2 ? TRUE : FALSE; },
                                     &iVisited),
              TRUE);
    EXPECT_EQ(iVisited, 2);
    EXPECT_EQ(REPORT_bIterateMarkets(nullptr, nullptr), FALSE);

    // Refused adds keep nothing of their identifier (the leak check sees it).
    EXPECT_EQ(REPORT_bAddMarket(nullptr, nullptr, TRUE), FALSE);
    EXPECT_EQ(REPORT_bAddMarket(hMarket(62), nullptr, TRUE), FALSE);
    const MARKET_DESCRIPTOR_STRUCT sNoName = {"X", nullptr};
    EXPECT_EQ(REPORT_bAddMarket(hMarket(63), &sNoName, FALSE), FALSE);
    // A market of the caller's constant texts, not confirmed: not shown.
    static const MARKET_DESCRIPTOR_STRUCT sConstant = {"CON", "Constant"};
    EXPECT_EQ(REPORT_bAddMarket(hMarket(64), &sConstant, FALSE), TRUE);
    EXPECT_EQ(asWalk(), asExpected);
}

TEST_F(ReportMarketsTest, ACompleteListIsKeptInTheConfigurationAndRestoredAfterARestart)
{
    ASSERT_EQ(bFromModule(kNewYork, "NYC", "New York"), TRUE);
    ASSERT_EQ(bFromModule(kAtlanta, "A\"TL", "Atlanta \"Peach\""), TRUE);
    ASSERT_EQ(bFromModule(70, nullptr, "Nameless"), TRUE);
    EXPECT_TRUE(asStoredMarkets().empty());
    EXPECT_EQ(n32CompleteValue(), -1);

    REPORT_vMarketListComplete();
    EXPECT_EQ(REPORT_bMarketListComplete(), TRUE);
    EXPECT_EQ(n32CompleteValue(), 1);
    // The market without an id ("?") is never written.
    using STORED = std::tuple<std::string, std::string, std::string>;
    const std::vector<STORED> asStored = {{"A\"TL", "Atlanta \"Peach\"", "CID_VQR_MARKET_ID,0"},
                                          {"NYC", "New York", "CID_VQR_MARKET_ID,29"}};
    EXPECT_EQ(asStoredMarkets(), asStored);
    // The completion asks for a save: the file gets the markets while the library runs.
    const std::string sConfigFile = sPath("data") + "/kra.cfg";
    EXPECT_TRUE(kernel_test::bWaitFor(
        [&] { return sRead(sConfigFile).find("<Mkt name=\"NYC\">") != std::string::npos; }, 10000))
        << sRead(sConfigFile);

    ASSERT_NO_FATAL_FAILURE(vRestart());
    const std::string sConfig = sRead(sConfigFile);
    EXPECT_NE(sConfig.find("<Mkt name=\"A&22TL\">"), std::string::npos) << sConfig;
    EXPECT_NE(sConfig.find("<MarketsRadioSpecific>"), std::string::npos) << sConfig;
    EXPECT_EQ(REPORT_bMarketListComplete(), TRUE);
    EXPECT_EQ(REPORT_un16CurrentCount(), 2);
    const std::vector<MARKET_SEEN> asRestored = {{"A\"TL", "Atlanta \"Peach\"", kAtlanta},
                                                 {"NYC", "New York", kNewYork}};
    EXPECT_EQ(asWalk(), asRestored);
    EXPECT_NE(REPORT_hRadioSpecificTag(), nullptr);
    // The link's start-up asks for the module's market table with the tag in mind.
    EXPECT_EQ(GMD_bMarketRadioTag(), TRUE);

    // A new table version: nothing is shown or stored any more, the flag is cleared.
    REPORT_vClearMarkets();
    EXPECT_TRUE(asWalk().empty());
    EXPECT_TRUE(asStoredMarkets().empty());
    EXPECT_EQ(REPORT_bMarketListComplete(), FALSE);
    EXPECT_EQ(REPORT_un16CurrentCount(), 0);
    EXPECT_EQ(n32CompleteValue(), 0);
    // The module names the market again: it is current once more.
    EXPECT_EQ(bFromModule(kNewYork, "NYC", "New York"), TRUE);
    EXPECT_EQ(REPORT_un16CurrentCount(), 1);
}

TEST_F(ReportMarketsTest, AStoredMarketWhoseIdentifierDoesNotParseIsSkipped)
{
    TAG_OBJECT hMarkets = nullptr;
    ASSERT_EQ(TAG_eGet(REPORT_TAG_MARKETS, KRA_hConfigTag(), &hMarkets, nullptr, FALSE),
              KRA_RETURN_CODE_SUCCESS);
    ASSERT_NE(hMarkets, nullptr);
    // Id, CID text: one good, a broken form, another type's identifier (one whose reader takes a
    // fixed number of bytes, shorter here: read, it would run past the text), none.
    for (const auto& [pacId, pacCid] : {std::pair<const char*, const char*>{"GOOD", "CID_VQR_MARKET_ID,5"},
                                        {"BAD", "CID_VQR_MARKET_ID"},
                                        {"SPORT", "CID_VQR_SPORTS_ID,5"},
                                        {"PAIR", "CID_LEAGUE_TEAM_ID,x"},
                                        {"NONE", nullptr}})
    {
        TAG_OBJECT hMkt = nullptr;
        ASSERT_EQ(TAG_eGet(REPORT_TAG_MARKET, hMarkets, &hMkt, pacId, TRUE), KRA_RETURN_CODE_SUCCESS);
        TAG_OBJECT hName = nullptr;
        ASSERT_EQ(TAG_eGet(REPORT_TAG_NAME, hMkt, &hName, nullptr, TRUE), KRA_RETURN_CODE_SUCCESS);
        STRING_OBJECT hText = STRING_hCreate(pacId, 0);
        ASSERT_EQ(TAG_eSetTagValue(hName, TAG_TYPE_STRING, hText, 0, FALSE), KRA_RETURN_CODE_SUCCESS);
        STRING_vDestroy(hText);
        if (pacCid != nullptr)
        {
            TAG_OBJECT hCid = nullptr;
            ASSERT_EQ(TAG_eGet(REPORT_TAG_CID, hMkt, &hCid, nullptr, TRUE), KRA_RETURN_CODE_SUCCESS);
            hText = STRING_hCreate(pacCid, 0);
            ASSERT_EQ(TAG_eSetTagValue(hCid, TAG_TYPE_STRING, hText, 0, TRUE), KRA_RETURN_CODE_SUCCESS);
            STRING_vDestroy(hText);
        }
    }
    ASSERT_NO_FATAL_FAILURE(vRestart());
    const std::vector<MARKET_SEEN> asExpected = {{"GOOD", "GOOD", 5}};
    EXPECT_EQ(asWalk(), asExpected);
}

TEST_F(ReportMarketsTest, ReportDescriptionsTakeAListedMarketAndKeepTheTextsOfAReplacedOne)
{
    CDO_OBJECT hReport = hDescription(CDO_REPORT);
    CDO_OBJECT hMusic = hDescription(CDO_MUSIC);
    CID_OBJECT hNewYork = hMarket(kNewYork);
    CID_OBJECT hOther = hMarket(kUnlisted);

    // Neutral answers before a market and for other types.
    for (CDO_OBJECT hCdo : {hReport, hMusic, static_cast<CDO_OBJECT>(nullptr)})
    {
        EXPECT_EQ(REPORT_pacMarketId(hCdo), nullptr);
        EXPECT_EQ(REPORT.pacMarketName(hCdo), nullptr);
        EXPECT_EQ(REPORT.hMarketCID(hCdo), nullptr);
    }
    BOOLEAN bFound = TRUE;
    EXPECT_EQ(REPORT_bSetMarket(hMusic, hNewYork, &bFound), FALSE);
    EXPECT_EQ(bFound, FALSE);
    bFound = TRUE;
    EXPECT_EQ(REPORT_bSetMarket(hReport, hOther, &bFound), FALSE);
    EXPECT_EQ(bFound, FALSE);

    // The built-in New York, not yet confirmed, is still a listed market.
    EXPECT_EQ(REPORT_bSetMarket(hReport, hNewYork, &bFound), TRUE);
    EXPECT_EQ(bFound, TRUE);
    EXPECT_STREQ(REPORT_pacMarketId(hReport), "NYC");
    EXPECT_STREQ(REPORT_pacMarketName(hReport), "New York");
    EXPECT_EQ(CID_n16Equal(REPORT_hMarketCID(hReport), hNewYork), 0);
    EXPECT_EQ(CDO_bContentMatches(hReport, hNewYork), TRUE);
    EXPECT_EQ(CDO_bContentMatches(hReport, hOther), FALSE);
    EXPECT_EQ(REPORT_bSetMarket(hReport, hNewYork, &bFound), FALSE); // no change

    // The module confirms the market with new texts: the description keeps the former ones
    // (the replaced entry waits for the list's end), and takes the new ones when set again.
    ASSERT_EQ(bFromModule(kNewYork, "NY", "New York City"), TRUE);
    EXPECT_STREQ(REPORT_pacMarketName(hReport), "New York");
    EXPECT_EQ(CDO_bContentMatches(hReport, hNewYork), TRUE);
    EXPECT_EQ(REPORT_bSetMarket(hReport, hNewYork, &bFound), TRUE);
    EXPECT_STREQ(REPORT_pacMarketId(hReport), "NY");
    EXPECT_STREQ(REPORT_pacMarketName(hReport), "New York City");

    // The radio's market update takes the same path.
    CDO_OBJECT hSecond = hDescription(CDO_REPORT);
    const VQR_MARKET_CONTENT_STRUCT sRecord = {kDallas, 0};
    EXPECT_EQ(VQR_MARKET_bCdoUpdate(hSecond, &sRecord), TRUE);
    EXPECT_STREQ(REPORT_pacMarketName(hSecond), "Dallas / Fort Worth");

    // Equal and compare through the descriptions; leaving the type empties the area.
    EXPECT_LT(CDO_n16Compare(hSecond, hReport), 0); // Dallas (10) before New York (29)
    EXPECT_EQ(CDO_hChangeType(hSecond, CDO_UNKNOWN), hSecond);
    EXPECT_EQ(REPORT_pacMarketId(hSecond), nullptr);

    // The print of the area.
    const std::string sFile = sPath("print.txt");
    OSAL_FILE_OBJECT hFile = OSAL_hFopen(sFile.c_str(), "w");
    ASSERT_NE(hFile, nullptr);
    CDO_SERVICES_STRUCT sServices = {};
    REPORT_vFillCdoServices(&sServices);
    ASSERT_NE(sServices.psReportHooks, nullptr);
    const int32_t n32Printed = sServices.psReportHooks->n32Print(CDO_pvTypeData(hReport), hFile);
    EXPECT_EQ(sServices.psReportHooks->n32Print(nullptr, hFile), -1);
    EXPECT_EQ(sServices.psReportHooks->n16Equal(nullptr, CDO_pvTypeData(hReport)), CDO_COMPARE_INVALID);
    OSAL_iFclose(hFile);
    const std::string sPrinted = sRead(sFile);
    EXPECT_EQ(n32Printed, static_cast<int32_t>(sPrinted.size()));
    EXPECT_EQ(sPrinted.rfind("hId:\n", 0), 0u) << sPrinted;
    EXPECT_NE(sPrinted.find("\nMarket: New York City (NY)\n"), std::string::npos) << sPrinted;

    CID_vRelease(hNewYork);
    CID_vRelease(hOther);
}

} // namespace
