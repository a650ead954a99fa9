// The module's market table from the simulator over a pseudo-terminal: global-metadata pieces
// built from their tag layouts fill the report market list through library start's joins, the
// complete table is written to "kra.cfg" as "Mkt" tags, and a restart of the library restores it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "audio/report/report.h"
#include "core/kra_cid.h"
#include "link/gmd.h"
#include "link/test_wiring_support.h"
#include "link/vqr_ind.h"

namespace
{

using wiring_test::bWaitFor;

constexpr uint16_t kConfirmation = SIM_CONFIRMATION_BIT | VQR_IND_GLOBAL_METADATA; // 0x4302

void vTag(std::vector<uint8_t>& a, uint16_t un16Tag)
{
    a.push_back(static_cast<uint8_t>(un16Tag >> 8));
    a.push_back(static_cast<uint8_t>(un16Tag));
}
void vText(std::vector<uint8_t>& a, uint16_t un16Tag, const char* pacText)
{
    vTag(a, un16Tag);
    a.insert(a.end(), pacText, pacText + std::strlen(pacText) + 1);
}
void vUn16(std::vector<uint8_t>& a, uint16_t un16Tag, uint16_t un16Value)
{
    vTag(a, un16Tag);
    vTag(a, un16Value);
}
void vUn8(std::vector<uint8_t>& a, uint16_t un16Tag, uint8_t un8Value)
{
    vTag(a, un16Tag);
    a.push_back(un8Value);
}

using MARKET_SEEN = std::tuple<std::string, std::string, uint32_t>;

std::vector<MARKET_SEEN> asWalk()
{
    std::vector<MARKET_SEEN> as;
    (void)REPORT.bIterateMarkets(
        [](const char* pacId, const char* pacName, CID_OBJECT hCid, void* pv) -> BOOLEAN
        {
            uint32_t un32Id = 0xffffffff;
            (void)CID_n32GetValue(hCid, &un32Id);
            static_cast<std::vector<MARKET_SEEN>*>(pv)->emplace_back(pacId, pacName, un32Id);
            return TRUE;
        },
        &as);
    return as;
}

std::string sRead(const std::string& sPath)
{
    std::ifstream sIn(sPath, std::ios::binary);
    std::stringstream sOut;
    sOut << sIn.rdbuf();
    return sOut.str();
}

class ReportSimTest : public wiring_test::SimFixture
{
};

TEST_F(ReportSimTest, TheModulesMarketTableFillsTheListIsStoredAndComesBackAfterARestart)
{
    vModuleReady();
    // Version 4, two expected, then the two entries (the first byte counts the tags): one
    // built-in market renamed by the module and one the library did not know.
    std::vector<uint8_t> aMarkets = {8};
    vUn16(aMarkets, GMD_TAG_MARKET_VERSION, 4);
    vUn16(aMarkets, GMD_TAG_MARKET_COUNT, 2);
    for (const auto& [un8Id, pacId, pacName] :
         {std::tuple<uint8_t, const char*, const char*>{29, "NYC", "Big Apple"}, {60, "ALB", "Albany"}})
    {
        vUn8(aMarkets, GMD_TAG_MARKET_ID, un8Id);
        vText(aMarkets, GMD_TAG_MARKET_ABBREVIATION, pacId);
        vText(aMarkets, GMD_TAG_MARKET_NAME, pacName);
    }
    SIM_INDICATION_STRUCT sIndication;
    sIndication.un16Code = VQR_IND_GLOBAL_METADATA;
    sIndication.body = aMarkets;
    ASSERT_TRUE(SIM_bSendIndication(m_hSim, sIndication));
    ASSERT_TRUE(SIM_bWaitForFrames(m_hSim, SIM_DIR_FROM_HOST, kConfirmation, 1, 10000));
    ASSERT_TRUE(bWaitFor([] { return REPORT.bMarketListComplete() == TRUE; }, 20000));

    const std::vector<MARKET_SEEN> asExpected = {{"ALB", "Albany", 60}, {"NYC", "Big Apple", 29}};
    EXPECT_EQ(asWalk(), asExpected);
    EXPECT_EQ(REPORT_un16CurrentCount(), 2);
    EXPECT_EQ(GMD_un16MarketTableVersion(), 4);

    // The MODULE goes first, then the library; the file holds the markets, the flag and the
    // table version, and a new start restores the list.
    SRM_vRelease(m_hSrm);
    ASSERT_TRUE(bWaitFor([&] { return KRAO_bValid(m_hSrm) == FALSE; }, 20000));
    m_hSrm = nullptr;
    ASSERT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    const std::string sConfig = sRead(m_oDir.sFile("data") + "/kra.cfg");
    for (const char* pacPiece :
         {"<Mkt name=\"NYC\">", "<Mkt name=\"ALB\">", "Big Apple", "CID_VQR_MARKET_ID,60",
          "<MarketListComplete> 1 </MarketListComplete>", "<TableVersion> 4 </TableVersion>"})
    {
        EXPECT_NE(sConfig.find(pacPiece), std::string::npos) << pacPiece << "\n" << sConfig;
    }
    ASSERT_EQ(KRA_eInitialize(m_oDir.sFile("data").c_str(), nullptr, nullptr, nullptr),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(asWalk(), asExpected);
    EXPECT_EQ(REPORT.bMarketListComplete(), TRUE);
    EXPECT_EQ(GMD_un16MarketTableVersion(), 4);
}

} // namespace
