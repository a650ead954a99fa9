// The module's identifier types at library start and in their registration: the library
// registers all three with the description services, and they are gone again after it stops;
// every type is tried even when one is refused; the market and sports types still serve
// identifiers when their content modules are absent, and refuse when only half of the sports
// services is there.
#include <gtest/gtest.h>

#include <string>

#include "core/kra.h"
#include "core/kra_cid.h"
#include "core/test_cm_support.h"
#include "link/module_cid.h"
#include "link/radio_module.h"
#include "osal/test_task_support.h"

namespace
{

TEST(IdentifierTypeWiring, LibraryStartRegistersTheModuleTypes)
{
    ASSERT_TRUE(kernel_test::bOsalStart());
    cfg_test::TempDir oDir;
    ASSERT_FALSE(oDir.sPath().empty());
    ASSERT_EQ(KRA_eInitialize(oDir.sFile("data").c_str(), nullptr, nullptr, nullptr),
              KRA_RETURN_CODE_SUCCESS);
    for (uint32_t eType : {CID_VQR_ID, CID_VQR_MARKET_ID, CID_VQR_SPORTS_ID})
    {
        EXPECT_TRUE(CID_bTypeRegistered(eType)) << "type " << eType;
    }
    // The content-type identifiers reached the descriptions.
    for (char cType : {VQR_CONTENT_MUSIC, VQR_CONTENT_REPORT, VQR_CONTENT_SPORTS})
    {
        EXPECT_NE(VQR_ID_hTypeId(cType), nullptr) << cType;
    }
    // A sports identifier can be made (the global metadata's scratch identifiers need it).
    const uint32_t un32Zero = 0;
    CID_OBJECT hSports = CID_hCreate(CID_VQR_SPORTS_ID, &un32Zero);
    EXPECT_NE(hSports, nullptr);
    CID_vRelease(hSports);
    ASSERT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(VQR_ID_hTypeId(VQR_CONTENT_MUSIC), nullptr);
}

// Description services of a fake: only the content-type identifier setter.
void vSetTypeId(char, CID_OBJECT) {}
BOOLEAN bAddSport(CID_OBJECT hSport, const char*, const char*)
{
    CID_vRelease(hSport);
    return TRUE;
}

class RegisterTypesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_TRUE(CID_bInitialize(nullptr));
    }
    void TearDown() override
    {
        CID_vUninitialize();
        VQR_vContentServicesSet(nullptr);
    }
};

TEST_F(RegisterTypesTest, EveryTypeTriedAndAbsentContentModulesTolerated)
{
    struct Case
    {
        const char* name;
        bool bPreRegisterFirst; // type 2 is registered already, so its registration is refused
        bool bHalfSports;       // only the sports add is registered, not the league load
        BOOLEAN bResult;        // RADIO_bRegisterCidTypes
        bool abRegistered[5];   // types 2 .. 6 afterwards
    };
    const Case asCases[] = {
        {"no content modules", false, false, TRUE, {true, true, true, true, true}},
        {"first type refused", true, false, FALSE, {true, true, true, true, true}},
        {"half the sports services", false, true, FALSE, {true, true, true, true, false}},
    };
    const uint32_t aeTypes[] = {CID_VQR_ID, CID_VQR_ARTIST_ID, CID_VQR_SONG_ID, CID_VQR_MARKET_ID,
                                CID_VQR_SPORTS_ID};
    for (const Case& c : asCases)
    {
        CID_vUninitialize();
        ASSERT_TRUE(CID_bInitialize(nullptr)) << c.name;
        VQR_CONTENT_SERVICES_STRUCT sServices = {};
        sServices.vCdoSetTypeId = vSetTypeId;
        if (c.bHalfSports)
        {
            sServices.bSportsAddSport = bAddSport;
        }
        static VQR_CONTENT_SERVICES_STRUCT gsServices;
        gsServices = sServices;
        VQR_vContentServicesSet(&gsServices);
        if (c.bPreRegisterFirst)
        {
            ASSERT_TRUE(CID_bRegisterType(&VQR_ID_TYPE)) << c.name;
        }
        EXPECT_EQ(RADIO_bRegisterCidTypes(), c.bResult) << c.name;
        for (size_t i = 0; i < std::size(aeTypes); ++i)
        {
            EXPECT_EQ(CID_bTypeRegistered(aeTypes[i]) == TRUE, c.abRegistered[i])
                << c.name << " type " << aeTypes[i];
        }
    }
}

} // namespace
