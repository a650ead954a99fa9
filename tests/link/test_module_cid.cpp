// The module's identifier types: registration with the content-identifier module, text and file
// forms of each type, the built-in markets and sports, the content-type identifiers, and the
// content updates of report, sports and music descriptions against recording fakes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../core/test_cm_support.h"
#include "core/kra_cid.h"
#include "link/module_cid.h"
#include "osal/test_task_support.h"

namespace
{

// What the fakes saw.
struct Seen
{
    // Registration appends three entries and un-initialisation three more, so entries 0 to 2 are
    // the stores and entries 3 to 5 the clears.
    std::vector<std::pair<char, uint32_t>> asTypeIds; // content type, identifier value (0: cleared)
    std::vector<std::string> asMarkets;               // "id abbreviation name copy"
    std::vector<std::string> asSports;                // "code abbreviation name"
    std::vector<uint32_t> aun32LeagueLoads;           // identifier types
    bool bCreatorSet = false;                         // the market list got a creator
    std::vector<std::string> asCalls;                 // description calls in order
    char cType = VQR_CONTENT_MUSIC;                   // the fake description's type
    bool bTypeData = true;                            // it holds type data
    bool bKnownLeague = true;                         // the league key 3 is known
    // A 0 makes the team hook answer nullptr for that position, which is how a test says that no
    // team is listed there.
    uint32_t aun32Teams[2] = {0, 0};                  // teams listed at positions 0 and 1
    // SIZE_MAX is never reached by the number of recorded markets, so by default no add fails.
    size_t tFailMarketAt = SIZE_MAX;                  // the market add that fails
};
// The hooks in ksServices are lambdas without captures, so they can reach their settings and their
// record only through a global. SetUp replaces it as a whole before each test.
Seen gsSeen;

// The read has to report 4 bytes, the size of a uint32_t; any other result becomes UINT32_MAX, so
// a failed read shows as a wrong number in the recorded strings.
uint32_t un32Value(CID_OBJECT hCid)
{
    uint32_t un32 = 0;
    return CID_n32GetValue(hCid, &un32) == 4 ? un32 : UINT32_MAX;
}

// The lambdas are matched to the members of the structure by position alone. A member added to or
// moved in VQR_CONTENT_SERVICES_STRUCT needs the same change here, or the hooks after it land in
// the wrong slots.
const VQR_CONTENT_SERVICES_STRUCT ksServices = {
    [](char cType, CID_OBJECT hId)
    { gsSeen.asTypeIds.emplace_back(cType, hId != nullptr ? un32Value(hId) : 0); },
    [](void*) { return gsSeen.cType; },
    [](void*) -> BOOLEAN { return gsSeen.bTypeData; },
    [](void*) -> CID_POOL_OBJECT { return nullptr; },
    [](CID_OBJECT hMarket, const char* pacAbbreviation, const char* pacName, BOOLEAN bCopy) -> BOOLEAN
    {
        // This is decided before the push, while the size is still the index of the current add.
        // With tFailMarketAt at 3 the adds 0, 1 and 2 succeed and the fourth fails, though it is
        // recorded too.
        const bool bFail = gsSeen.asMarkets.size() == gsSeen.tFailMarketAt;
        gsSeen.asMarkets.push_back(std::to_string(un32Value(hMarket)) + " " + pacAbbreviation + " " +
                                   pacName + " " + (bCopy ? "1" : "0"));
        // The hook takes over the identifier, also when it answers FALSE, so it is released on
        // both paths and only after its value has gone into the record.
        CID_vRelease(hMarket);
        return !bFail;
    },
    [](CID_OBJECT (*hCreator)(uint32_t)) { gsSeen.bCreatorSet = hCreator != nullptr; },
    [](void*, CID_OBJECT hMarket, uint8_t un8Flag) -> BOOLEAN
    {
        gsSeen.asCalls.push_back("market " + std::to_string(un32Value(hMarket)) + " " +
                                 std::to_string(un8Flag));
        return TRUE;
    },
    [](CID_OBJECT hSport, const char* pacAbbreviation, const char* pacName) -> BOOLEAN
    {
        gsSeen.asSports.push_back(std::to_string(un32Value(hSport)) + " " + pacAbbreviation + " " + pacName);
        // As with the markets, the identifier now belongs to the hook; its value has to be read
        // before this release.
        CID_vRelease(hSport);
        return TRUE;
    },
    [](uint32_t un32Type) -> BOOLEAN
    {
        gsSeen.aun32LeagueLoads.push_back(un32Type);
        return TRUE;
    },
    [](uint8_t un8Key, uint32_t* pun32Sport) -> BOOLEAN
    {
        // Key 3 is the only one that resolves, and it gives sport code 4. In the top byte that is
        // 4 * 16777216 = 67108864, the number the update tests expect after "sport".
        if (!gsSeen.bKnownLeague || un8Key != 3)
        {
            return FALSE;
        }
        *pun32Sport = 4U << VQR_SPORT_CODE_SHIFT;
        return TRUE;
    },
    [](void*, CID_OBJECT hSport) -> BOOLEAN
    {
        gsSeen.asCalls.push_back("sport " + std::to_string(un32Value(hSport)));
        return TRUE;
    },
    [](void*, uint32_t un32State) -> BOOLEAN
    {
        gsSeen.asCalls.push_back("state " + std::to_string(un32State));
        return TRUE;
    },
    [](void*, uint8_t un8Detail) -> BOOLEAN
    {
        gsSeen.asCalls.push_back("detail " + std::to_string(un8Detail));
        return TRUE;
    },
    [](void*, CID_OBJECT hLeague, char cLetter) -> BOOLEAN
    {
        gsSeen.asCalls.push_back("league " + std::to_string(un32Value(hLeague)) + " " + cLetter);
        return TRUE;
    },
    [](void*) -> BOOLEAN
    {
        gsSeen.asCalls.push_back("clear");
        return TRUE;
    },
    [](void*, uint32_t un32Position) -> CID_OBJECT
    {
        // The hook keeps ownership of what it returns: a handle lasts until the next call for the
        // same position, which releases it and builds a new one from aun32Teams. The array has two
        // places, so only positions 0 and 1 may be asked for. Being static, it outlives a test,
        // which therefore has to empty it before the identifier module shuts down.
        static CID_OBJECT ahListed[2] = {};
        CID_vRelease(ahListed[un32Position]);
        ahListed[un32Position] = nullptr;
        if (gsSeen.aun32Teams[un32Position] != 0)
        {
            ahListed[un32Position] =
                CID_hCreateFromPool(nullptr, CID_VQR_SPORTS_ID, &gsSeen.aun32Teams[un32Position]);
        }
        return ahListed[un32Position];
    },
    [](void*, CID_OBJECT hTeam) -> BOOLEAN
    {
        gsSeen.asCalls.push_back("team " + std::to_string(un32Value(hTeam)));
        return TRUE;
    },
    [](void*, uint32_t un32Type, const void* pvRaw) -> BOOLEAN
    {
        // The raw value is read as a uint32_t, so an artist update with 77 is recorded as "cme 3
        // 77".
        gsSeen.asCalls.push_back("cme " + std::to_string(un32Type) + " " +
                                 std::to_string(*static_cast<const uint32_t*>(pvRaw)));
        return TRUE;
    },
};

// The hooks ignore their description argument and answer from gsSeen, so only the address is
// passed around and the value plays no part.
int giDescription = 0; // the fake description's address

class ModuleCidTest : public ::testing::Test
{
  protected:
    // The order matters: the record is reset first so that settings of an earlier test, such as a
    // failing market, are gone. The hooks are in place before any type is registered, because
    // registration already calls them.
    void SetUp() override
    {
        gsSeen = Seen{};
        ASSERT_TRUE(kernel_test::bOsalStart());
        VQR_vContentServicesSet(&ksServices);
        ASSERT_TRUE(CID_bInitialize(nullptr));
    }
    // The table is taken away last, since un-initialising still calls the type-identifier hook to
    // clear what registration stored. Two tests have already un-initialised by then, so the call
    // also has to work a second time.
    void TearDown() override
    {
        CID_vUninitialize();
        VQR_vContentServicesSet(nullptr);
    }
    // A failing ASSERT here leaves only this helper, not the test that called it, so the test's
    // own checks still run afterwards.
    void vRegisterAll()
    {
        ASSERT_TRUE(CID_bRegisterType(&VQR_ID_TYPE));
        ASSERT_TRUE(CID_bRegisterType(&VQR_MARKET_ID_TYPE));
        ASSERT_TRUE(CID_bRegisterType(&VQR_SPORTS_ID_TYPE));
    }
};

// Each type's text form and file form read back equal, with the type's name.
TEST_F(ModuleCidTest, TextAndFileFormsRoundTrip)
{
    vRegisterAll();
    cfg_test::TempDir sDir;
    struct Case
    {
        uint32_t eType;
        uint32_t un32Value;
        const char* pacText;
    };
    // The numbers are written as unsigned decimals: '@' is 64, code 7 in the top byte is 7 *
    // 16777216 = 117440512, and UINT32_MAX covers the longest text, ten digits with no minus sign.
    const Case asCases[] = {
        {CID_VQR_ID, '@', "CID_VQR_ID,64"},
        {CID_VQR_MARKET_ID, 49, "CID_VQR_MARKET_ID,49"},
        {CID_VQR_SPORTS_ID, 7U << VQR_SPORT_CODE_SHIFT, "CID_VQR_SPORTS_ID,117440512"},
        {CID_VQR_SPORTS_ID, UINT32_MAX, "CID_VQR_SPORTS_ID,4294967295"},
    };
    for (const Case& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacText);
        CID_OBJECT hCid = CID_hCreate(sCase.eType, &sCase.un32Value);
        ASSERT_NE(hCid, nullptr);
        // The extra byte leaves room for the terminating NUL. The writer gets the address of a
        // cursor it may move, so the checks below go back to acText.data() for the start of the
        // text.
        std::vector<char> acText(CID_tStringSize(hCid) + 1, '\0');
        char* pacCursor = acText.data();
        ASSERT_GT(CID_n32ToString(hCid, &pacCursor), 0);
        EXPECT_STREQ(acText.data(), sCase.pacText);
        const char* pacRead = acText.data();
        CID_OBJECT hParsed = CID_hFromString(&pacRead);
        ASSERT_NE(hParsed, nullptr);
        EXPECT_EQ(CID_eType(hParsed), sCase.eType);
        // The comparison follows the strcmp manner: 0 means equal, not false.
        EXPECT_EQ(CID_n16Equal(hCid, hParsed), 0);

        const std::string sPath = sDir.sFile("cid");
        {
            // The inner block ends the file object before the bytes are read back below, so the
            // content is complete on disk by then.
            cfg_test::OsalFile sFile(sPath, "wb");
            ASSERT_GT(CID_n32WriteToFile(hCid, sFile.h()), 0);
        }
        // The file form is the text followed by three bytes: NUL, the digit 0, NUL. The literal is
        // split because "\00" would be read as a single octal escape, and the length 3 is given
        // because a plain C string would end at the first NUL.
        EXPECT_EQ(cfg_test::sReadFile(sPath), std::string(sCase.pacText) + std::string("\0"
                                                                                       "0\0",
                                                                                       3));
        {
            cfg_test::OsalFile sFile(sPath, "rb");
            CID_OBJECT hRead = CID_hReadFromFile(sFile.h());
            ASSERT_NE(hRead, nullptr);
            EXPECT_EQ(CID_eType(hRead), sCase.eType);
            EXPECT_EQ(un32Value(hRead), sCase.un32Value);
            CID_vDestroy(hRead);
        }
        CID_vRelease(hParsed);
        CID_vRelease(hCid);
    }
}

// After registration the market list holds the 22 markets in order, with constant texts, and
// has the identifier creator; the discovered-markets list lives until the un-initialisation.
TEST_F(ModuleCidTest, MarketsRegisteredInOrder)
{
    vRegisterAll();
    ASSERT_EQ(gsSeen.asMarkets.size(), VQR_MARKETS_BUILT_IN);
    // The last 0 is the copy flag: the list is told that it may keep the pointers to the texts.
    EXPECT_EQ(gsSeen.asMarkets.front(), "0 ATL Atlanta 0");
    EXPECT_EQ(gsSeen.asMarkets[4], "10 DFW Dallas / Fort Worth 0");
    EXPECT_EQ(gsSeen.asMarkets.back(), "49 DC Washington, DC 0");
    for (size_t tI = 0; tI < VQR_MARKETS_BUILT_IN; ++tI)
    {
        // The part before the first blank is the identifier, "10" out of "10 DFW Dallas / Fort
        // Worth 0", and has to agree with the table entry at the same index.
        EXPECT_EQ(gsSeen.asMarkets[tI].substr(0, gsSeen.asMarkets[tI].find(' ')),
                  std::to_string(VQR_MARKETS[tI].un32Id));
    }
    EXPECT_TRUE(gsSeen.bCreatorSet);
    EXPECT_NE(VQR_MARKET_hDiscoveredList(), nullptr);
    CID_OBJECT hMarket = VQR_MARKET_hCreateCid(33);
    EXPECT_EQ(CID_eType(hMarket), CID_VQR_MARKET_ID);
    EXPECT_EQ(un32Value(hMarket), 33U);
    CID_vRelease(hMarket);
    // The module is shut down inside the test so that the end of the discovered list can be seen;
    // the identifier created above is released before that.
    CID_vUninitialize();
    EXPECT_EQ(VQR_MARKET_hDiscoveredList(), nullptr);
}

// A failing market add stops the registration and the type is refused.
TEST_F(ModuleCidTest, FailingMarketAddRefusesTheType)
{
    // The index counts from 0, so three markets are accepted and the fourth is refused. The record
    // then holds exactly 4 entries; more would mean that registration went on after the failure.
    gsSeen.tFailMarketAt = 3;
    EXPECT_FALSE(CID_bRegisterType(&VQR_MARKET_ID_TYPE));
    EXPECT_EQ(gsSeen.asMarkets.size(), 4U);
    EXPECT_FALSE(CID_bTypeRegistered(CID_VQR_MARKET_ID));
}

// The content-type identifiers '$', '*', '@' are stored and cleared again; the sports list the
// seven sports with their codes in the top byte and load the leagues of type 6.
TEST_F(ModuleCidTest, TypeIdentifiersAndSports)
{
    vRegisterAll();
    ASSERT_EQ(gsSeen.asTypeIds.size(), 3U);
    // The identifier of a content type has the type's own character code as its value, so '$' is
    // stored with 36.
    EXPECT_EQ(gsSeen.asTypeIds[0], std::make_pair('$', uint32_t{'$'}));
    EXPECT_EQ(gsSeen.asTypeIds[1], std::make_pair('*', uint32_t{'*'}));
    EXPECT_EQ(gsSeen.asTypeIds[2], std::make_pair('@', uint32_t{'@'}));
    EXPECT_EQ(un32Value(VQR_ID_hTypeId('*')), uint32_t{'*'});
    ASSERT_EQ(gsSeen.asSports.size(), VQR_SPORTS_BUILT_IN);
    // The codes run from 1 in list order: entry 0 is 1 * 16777216, entry 5 is 6 * 16777216 =
    // 100663296 and entry 6 is 7 * 16777216 = 117440512.
    EXPECT_EQ(gsSeen.asSports[0], "16777216 FB Football");
    EXPECT_EQ(gsSeen.asSports[5], "100663296 AUTO Auto Racing");
    EXPECT_EQ(gsSeen.asSports[6], "117440512 OTHER Other Sports");
    EXPECT_EQ(gsSeen.aun32LeagueLoads, std::vector<uint32_t>{CID_VQR_SPORTS_ID});
    CID_vUninitialize();
    // Three stores and three clears make 6. A clear is recorded as 0 because the hook is given a
    // null identifier.
    ASSERT_EQ(gsSeen.asTypeIds.size(), 6U);
    EXPECT_EQ(gsSeen.asTypeIds[3].second, 0U);
    EXPECT_EQ(VQR_ID_hTypeId('*'), nullptr);
}

// Content updates by description type: only the matching type (with type data where needed)
// is changed; an unknown league leaves the description alone and clears the found flag.
TEST_F(ModuleCidTest, ContentUpdates)
{
    vRegisterAll();
    struct Case
    {
        const char* pacName;
        char cType;
        bool bTypeData;
        bool bKnownLeague;
        int iOperation; // 0 market, 1 sports, 2 artist, 3 song
        BOOLEAN bResult;
        std::vector<std::string> asCalls;
        // This is compared for the sports operation alone; in the other rows it has no effect.
        uint8_t un8Found;
    };
    const Case asCases[] = {
        {"market on a report", VQR_CONTENT_REPORT, true, true, 0, TRUE, {"market 42 1"}, 0},
        {"market without type data", VQR_CONTENT_REPORT, false, true, 0, FALSE, {}, 0},
        {"market on music", VQR_CONTENT_MUSIC, true, true, 0, FALSE, {}, 0},
        {"artist on music", VQR_CONTENT_MUSIC, true, true, 2, TRUE, {"cme 3 77"}, 0},
        {"song on music", VQR_CONTENT_MUSIC, true, true, 3, TRUE, {"cme 4 77"}, 0},
        {"artist on a report", VQR_CONTENT_REPORT, true, true, 2, FALSE, {}, 0},
        {"sports, unknown league", VQR_CONTENT_SPORTS, true, false, 1, FALSE, {}, 0},
        {"sports on a report", VQR_CONTENT_REPORT, true, true, 1, FALSE, {}, 0xEE},
        {"sports, two teams not listed",
         VQR_CONTENT_SPORTS,
         true,
         true,
         1,
         TRUE,
         {"sport 67108864", "state 1", "detail 9", "league 3 H", "clear", "team 100", "team 200"},
         1},
    };
    for (const Case& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacName);
        gsSeen.asCalls.clear();
        gsSeen.cType = sCase.cType;
        gsSeen.bTypeData = sCase.bTypeData;
        gsSeen.bKnownLeague = sCase.bKnownLeague;
        VQR_MARKET_CONTENT_STRUCT sMarket = {42, 1};
        // The league key is 3, the teams 100 and 200, the state 1 and the detail 9. The found flag
        // starts at 0xEE, which is neither of its results, so three outcomes can be told apart:
        // 0xEE when the wrong type is refused before the flag is touched, 0 for an unknown league
        // and 1 for a known one.
        VQR_SPORTS_CONTENT_STRUCT sSports = {3, 100, 200, 1, 9, 0xEE};
        BOOLEAN bResult = FALSE;
        switch (sCase.iOperation)
        {
        case 0:
            bResult = VQR_MARKET_ID_TYPE.bUpdateCdo(&giDescription, &sMarket);
            break;
        case 1:
            bResult = VQR_SPORTS_ID_TYPE.bUpdateCdo(&giDescription, &sSports);
            EXPECT_EQ(sSports.un8LeagueFound, sCase.un8Found);
            break;
        case 2:
            bResult = VQR_bMusicArtistIdUpdate(&giDescription, 77);
            break;
        default:
            bResult = VQR_bMusicSongIdUpdate(&giDescription, 77);
            break;
        }
        EXPECT_EQ(bResult, sCase.bResult);
        EXPECT_EQ(gsSeen.asCalls, sCase.asCalls);
    }
    // The plain identifier type has no update function, so a caller has to test the pointer before
    // using it.
    EXPECT_EQ(VQR_ID_TYPE.bUpdateCdo, nullptr);
}

// Teams already listed in place are not cleared; no team ids clear the teams; the letters.
TEST_F(ModuleCidTest, SportsTeamsAndLetters)
{
    vRegisterAll();
    gsSeen.cType = VQR_CONTENT_SPORTS;
    gsSeen.aun32Teams[0] = 100;
    gsSeen.aun32Teams[1] = 200;
    VQR_SPORTS_CONTENT_STRUCT sSports = {3, 100, 200, 2, 9, 0};
    EXPECT_TRUE(VQR_SPORTS_ID_TYPE.bUpdateCdo(&giDescription, &sSports));
    // Both teams are in place, so there is no "clear", yet they are still handed over. State 2
    // also brings no "detail" call, although the detail is 9; with state 1 in the test above it
    // did.
    EXPECT_EQ(gsSeen.asCalls,
              (std::vector<std::string>{"sport 67108864", "state 2", "league 3 H", "team 100", "team 200"}));
    gsSeen.asCalls.clear();
    // With both ids 0 the teams are cleared and none is added, even though the fake still lists
    // 100 and 200.
    sSports.un16FirstTeam = 0;
    sSports.un16SecondTeam = 0;
    EXPECT_TRUE(VQR_SPORTS_ID_TYPE.bUpdateCdo(&giDescription, &sSports));
    EXPECT_EQ(gsSeen.asCalls, (std::vector<std::string>{"sport 67108864", "state 2", "league 3 H", "clear"}));
    // With zeros here the two calls below release the held identifiers and create no new ones.
    // This has to happen before TearDown un-initialises the identifier module.
    gsSeen.aun32Teams[0] = 0;
    gsSeen.aun32Teams[1] = 0;
    (void)ksServices.hSportsTeam(nullptr, 0); // release the fake's listed identifiers
    (void)ksServices.hSportsTeam(nullptr, 1);
    // Key 3 gives the H seen in "league 3 H". Keys 7 and 255 have no letter and give a blank,
    // hence the two blanks at the end of the expected text.
    const std::string sLetters = {VQR_cLeagueLetter(0), VQR_cLeagueLetter(1), VQR_cLeagueLetter(2),
                                  VQR_cLeagueLetter(3), VQR_cLeagueLetter(4), VQR_cLeagueLetter(5),
                                  VQR_cLeagueLetter(6), VQR_cLeagueLetter(7), VQR_cLeagueLetter(255)};
    EXPECT_EQ(sLetters, "FMBHfbw  ");
}

} // namespace
