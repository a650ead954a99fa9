// Global metadata over the module simulator: with the MODULE's control connection carrying its
// global-metadata object, the MODULE still becomes ready, a well-formed 0x0302 piece is decoded
// and so confirmed to the module, and a malformed one is not confirmed; the extended-metadata
// monitor's commands as the module receives them; the song-tag address and a market table from
// the line reaching the table services; league and team tables created and committed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "core/kra_cid.h"
#include "link/gmd.h"
#include "link/test_wiring_support.h"
#include "link/vqr_cmd.h"
#include "link/vqr_ind.h"

namespace
{

using wiring_test::aFromHost;
using wiring_test::bWaitFor;

constexpr uint16_t kIndication = SIM_INDICATION_BIT | VQR_IND_GLOBAL_METADATA;     // 0x8302
constexpr uint16_t kConfirmation = SIM_CONFIRMATION_BIT | VQR_IND_GLOBAL_METADATA; // 0x4302
constexpr size_t kTidOffset = 2; // behind the opcode, in both directions

class GmdWiringTest : public wiring_test::SimFixture
{
};

TEST_F(GmdWiringTest, WellFormedPieceDecodedAndConfirmedMalformedOneNot)
{
    vModuleReady();
    EXPECT_EQ(MODULE_eErrorCode(m_hModule), MODULE_ERROR_NONE);

    struct Case
    {
        const char* name;
        std::vector<uint8_t> body; // piece count, then tag / value pairs
        bool bConfirmed;
    };
    const Case asCases[] = {
        {"half a tag", {1, 0x01}, false},
        {"market version 5", {1, 0x01, 0x04, 0x00, 0x05}, true},
        {"unknown tag", {1, 0x01, 0x00, 0, 0}, false},
        {"league count 3", {1, 0x02, 0x06, 0x00, 0x03}, true},
    };
    size_t tConfirmed = 0;
    for (const Case& c : asCases)
    {
        SIM_INDICATION_STRUCT sIndication;
        sIndication.un16Code = VQR_IND_GLOBAL_METADATA;
        sIndication.body = c.body;
        ASSERT_TRUE(SIM_bSendIndication(m_hSim, sIndication)) << c.name;
        tConfirmed += c.bConfirmed ? 1 : 0;
        if (c.bConfirmed)
        {
            EXPECT_TRUE(SIM_bWaitForFrames(m_hSim, SIM_DIR_FROM_HOST, kConfirmation,
                                           static_cast<uint32_t>(tConfirmed), 10000))
                << c.name;
        }
    }
    // Only the well-formed pieces were confirmed, each with its own transaction id.
    std::vector<uint8_t> aun8SentTids;
    for (const SIM_LOG_ENTRY_STRUCT& rEntry : SIM_vLog(m_hSim))
    {
        if (rEntry.eDirection == SIM_DIR_TO_HOST && rEntry.un16Opcode == kIndication &&
            rEntry.payload.size() > kTidOffset)
        {
            aun8SentTids.push_back(rEntry.payload[kTidOffset]);
        }
    }
    ASSERT_EQ(aun8SentTids.size(), std::size(asCases));
    std::vector<uint8_t> aun8Expected;
    for (size_t i = 0; i < std::size(asCases); ++i)
    {
        if (asCases[i].bConfirmed)
        {
            aun8Expected.push_back(aun8SentTids[i]);
        }
    }
    std::vector<uint8_t> aun8ConfirmedTids;
    for (const std::vector<uint8_t>& rPayload : aFromHost(m_hSim, kConfirmation))
    {
        ASSERT_GT(rPayload.size(), kTidOffset);
        aun8ConfirmedTids.push_back(rPayload[kTidOffset]);
    }
    EXPECT_EQ(aun8ConfirmedTids, aun8Expected);
    EXPECT_EQ(MODULE_eState(m_hModule), MODULE_STATE_READY);
}

// The fields of a kind-4 metadata monitor command: kind, mode, count, the u16 items.
std::vector<uint8_t> aMonitorFields(uint8_t un8Mode, uint32_t un32MaskA, uint32_t un32MaskB)
{
    uint16_t aun16Items[VQR_METADATA_TAGS_MAX] = {};
    const uint8_t un8Count = GMD_un8ItemsOf(un32MaskA, un32MaskB, aun16Items);
    std::vector<uint8_t> aFields = {GMD_MONITOR_KIND, un8Mode, un8Count};
    for (uint8_t i = 0; i < un8Count; ++i)
    {
        aFields.push_back(static_cast<uint8_t>(aun16Items[i] >> 8));
        aFields.push_back(static_cast<uint8_t>(aun16Items[i]));
    }
    return aFields;
}

TEST_F(GmdWiringTest, MonitorStopsTheOldItemsAndStartsTheNewOnTheLine)
{
    vModuleReady();
    auto hControl =
        static_cast<STI_CONNECTION_OBJECT>(static_cast<MODULE_STRUCT*>(m_hModule)->hLinkConnection);
    ASSERT_NE(hControl, nullptr);
    constexpr uint32_t kAllA = 0xFFFFFFFF;
    constexpr uint32_t kAllB = 0x3F;
    // Whatever the start-up switched on goes first: from here on the monitor runs nothing.
    ASSERT_TRUE(GMD_bMonitor(hControl, kAllA, kAllB, FALSE));

    struct Step
    {
        const char* name;
        bool bRequest; // through the start-up's entry, else the monitor itself
        uint32_t un32MaskA;
        uint32_t un32MaskB;
        BOOLEAN bOn;
        std::vector<std::vector<uint8_t>> aCommands; // the 0x00A2 fields the module gets, in order
    };
    const Step asSteps[] = {
        {"first items", false, 0x1C, 0, TRUE, {aMonitorFields(GMD_MONITOR_MODE_START, 0x1C, 0)}},
        {"more items",
         false,
         0x300,
         0x01,
         TRUE,
         {aMonitorFields(GMD_MONITOR_MODE_STOP, 0x1C, 0),
          aMonitorFields(GMD_MONITOR_MODE_START, 0x31C, 0x01)}},
        {"some off",
         true,
         0x0C,
         0,
         FALSE,
         {aMonitorFields(GMD_MONITOR_MODE_STOP, 0x31C, 0x01),
          aMonitorFields(GMD_MONITOR_MODE_START, 0x310, 0x01)}},
        {"no mask bits", true, 0, 0, TRUE, {}},
        {"all off", false, kAllA, kAllB, FALSE, {aMonitorFields(GMD_MONITOR_MODE_STOP, 0x310, 0x01)}},
    };
    for (const Step& rStep : asSteps)
    {
        SCOPED_TRACE(rStep.name);
        const size_t tBefore = aFromHost(m_hSim, VQR_CMD_METADATA_MONITOR).size();
        // Each command waits for its response, so what was sent is in the log on return.
        EXPECT_EQ(rStep.bRequest ? GMD_bMonitorRequest(hControl, rStep.un32MaskA, rStep.un32MaskB, rStep.bOn)
                                 : GMD_bMonitor(hControl, rStep.un32MaskA, rStep.un32MaskB, rStep.bOn),
                  TRUE);
        const std::vector<std::vector<uint8_t>> aAll = aFromHost(m_hSim, VQR_CMD_METADATA_MONITOR);
        ASSERT_GE(aAll.size(), tBefore);
        std::vector<std::vector<uint8_t>> aFields;
        for (size_t i = tBefore; i < aAll.size(); ++i)
        {
            ASSERT_GT(aAll[i].size(), 3u);
            aFields.emplace_back(aAll[i].begin() + 3, aAll[i].end()); // behind opcode and tid
        }
        EXPECT_EQ(aFields, rStep.aCommands);
    }
    EXPECT_TRUE(SIM_vProblems(m_hSim).empty());
}

// What the table services were told, in order.
struct TableCalls
{
    std::mutex m;
    // "url:<kind>:<url>", "clear", "market:<id>:<abbr>:<name>", "complete", and for leagues and
    // teams "<kind> version:<version>:<expected>", "<kind>:<id>:<version>:<texts>", "<kind> commit:<version>"
    std::vector<std::string> asCalls;
    void vAdd(const std::string& s)
    {
        std::lock_guard<std::mutex> g(m);
        asCalls.push_back(s);
    }
    std::vector<std::string> asSeen()
    {
        std::lock_guard<std::mutex> g(m);
        return asCalls;
    }
    size_t tCount(const char* pacPrefix)
    {
        size_t t = 0;
        for (const std::string& s : asSeen())
        {
            t += s.rfind(pacPrefix, 0) == 0 ? 1 : 0;
        }
        return t;
    }
    size_t tMarkets() { return tCount("market:"); }
};
TableCalls gsCalls; // plain storage: the MODULE task may outlive the test's objects

const GMD_SERVICES_STRUCT ksTableServices = []
{
    GMD_SERVICES_STRUCT s{};
    s.bSongTagSetUrl = [](uint32_t un32Kind, const char* pacUrl) -> BOOLEAN
    {
        gsCalls.vAdd("url:" + std::to_string(un32Kind) + ":" + pacUrl);
        return TRUE;
    };
    s.bMarketListComplete = []() -> BOOLEAN { return FALSE; };
    s.vClearMarkets = [] { gsCalls.vAdd("clear"); };
    s.bAddMarket = [](CID_OBJECT hMarket, const char* pacAbbreviation, const char* pacName,
                      BOOLEAN) -> BOOLEAN
    {
        int32_t n32Id = -1;
        (void)CID_n32GetValue(hMarket, &n32Id);
        gsCalls.vAdd("market:" + std::to_string(n32Id) + ":" + pacAbbreviation + ":" + pacName);
        CID_vRelease(hMarket); // the add takes the identifier over
        return TRUE;
    };
    s.un16CurrentCount = []() -> uint16_t { return static_cast<uint16_t>(gsCalls.tMarkets()); };
    s.vMarketListComplete = [] { gsCalls.vAdd("complete"); };
    // Leagues and teams: the owner counts what it created of a version.
    s.un32LeagueSetTableVersion = [](uint16_t un16Version, uint16_t un16Expected) -> uint32_t
    {
        gsCalls.vAdd("league version:" + std::to_string(un16Version) + ":" + std::to_string(un16Expected));
        return gsCalls.tCount("league:");
    };
    s.bLeagueCommit = [](uint16_t un16Version) -> BOOLEAN
    {
        gsCalls.vAdd("league commit:" + std::to_string(un16Version));
        return TRUE;
    };
    s.bLeagueCreate = [](CID_OBJECT hId, uint16_t un16Version,
                         const GMD_LEAGUE_ENTRY_STRUCT* psEntry) -> BOOLEAN
    {
        int32_t n32Id = -1;
        (void)CID_n32GetValue(hId, &n32Id);
        gsCalls.vAdd("league:" + std::to_string(n32Id) + ":" + std::to_string(un16Version) + ":" +
                     psEntry->acAbbreviation + ":" + psEntry->acName);
        return TRUE;
    };
    s.un32TeamSetTableVersion = [](uint16_t un16Version, uint16_t un16Expected) -> uint32_t
    {
        gsCalls.vAdd("team version:" + std::to_string(un16Version) + ":" + std::to_string(un16Expected));
        return gsCalls.tCount("team:");
    };
    s.bTeamCommit = [](uint16_t un16Version) -> BOOLEAN
    {
        gsCalls.vAdd("team commit:" + std::to_string(un16Version));
        return TRUE;
    };
    s.bTeamCreate = [](CID_OBJECT hId, uint16_t un16Version, const GMD_TEAM_ENTRY_STRUCT* psEntry) -> BOOLEAN
    {
        int32_t n32Id = -1;
        (void)CID_n32GetValue(hId, &n32Id);
        std::string sLeagues;
        for (uint32_t i = 0; i < psEntry->un32LeagueCount && i < GMD_TEAM_LEAGUES; ++i)
        {
            sLeagues += (i == 0 ? "" : ",") + std::to_string(psEntry->aun8Leagues[i]);
        }
        gsCalls.vAdd("team:" + std::to_string(n32Id) + ":" + std::to_string(un16Version) + ":" +
                     psEntry->acAbbreviation + ":" + psEntry->acName + ":" + psEntry->acNickname + ":" +
                     sLeagues);
        return TRUE;
    };
    return s;
}();

void vTag(std::vector<uint8_t>& a, uint16_t un16Tag)
{
    a.push_back(static_cast<uint8_t>(un16Tag >> 8));
    a.push_back(static_cast<uint8_t>(un16Tag));
}
void vText(std::vector<uint8_t>& a, const char* pacText)
{
    a.insert(a.end(), pacText, pacText + std::strlen(pacText) + 1);
}
void vUn16(std::vector<uint8_t>& a, uint16_t un16Tag, uint16_t un16Value)
{
    vTag(a, un16Tag);
    vTag(a, un16Value);
}

void vClearCalls()
{
    std::lock_guard<std::mutex> g(gsCalls.m);
    gsCalls.asCalls.clear();
}

TEST_F(GmdWiringTest, TablesThatArriveOverTheLineReachTheTableServices)
{
    vClearCalls();
    GMD_vServicesSet(&ksTableServices);
    vModuleReady();

    // The song-tag address, then the market table: version, count and a list of two entries.
    std::vector<uint8_t> aSongTag = {1};
    vTag(aSongTag, GMD_TAG_SONG_TAG_URL);
    vText(aSongTag, "http://tags.example/");
    std::vector<uint8_t> aMarkets = {8};
    vTag(aMarkets, GMD_TAG_MARKET_VERSION);
    aMarkets.insert(aMarkets.end(), {0x00, 0x07});
    vTag(aMarkets, GMD_TAG_MARKET_COUNT);
    aMarkets.insert(aMarkets.end(), {0x00, 0x02});
    for (const auto& [un8Id, pacAbbreviation, pacName] :
         {std::tuple<uint8_t, const char*, const char*>{5, "AB", "Alpha"}, {6, "CD", "Beta"}})
    {
        vTag(aMarkets, GMD_TAG_MARKET_ID);
        aMarkets.push_back(un8Id);
        vTag(aMarkets, GMD_TAG_MARKET_ABBREVIATION);
        vText(aMarkets, pacAbbreviation);
        vTag(aMarkets, GMD_TAG_MARKET_NAME);
        vText(aMarkets, pacName);
    }
    for (const std::vector<uint8_t>& rBody : {aSongTag, aMarkets})
    {
        SIM_INDICATION_STRUCT sIndication;
        sIndication.un16Code = VQR_IND_GLOBAL_METADATA;
        sIndication.body = rBody;
        ASSERT_TRUE(SIM_bSendIndication(m_hSim, sIndication));
    }
    const std::vector<std::string> asExpected = {"url:0:http://tags.example/", "clear", "market:5:AB:Alpha",
                                                 "market:6:CD:Beta", "complete"};
    EXPECT_TRUE(bWaitFor([&] { return gsCalls.asSeen().size() >= asExpected.size(); }, 10000));
    EXPECT_EQ(gsCalls.asSeen(), asExpected);
    EXPECT_EQ(MODULE_eState(m_hModule), MODULE_STATE_READY);
    EXPECT_TRUE(SIM_vProblems(m_hSim).empty());
    // The MODULE goes with the fixture; the services must outlive its last indication.
    SRM_vRelease(m_hSrm);
    EXPECT_TRUE(bWaitFor([&] { return KRAO_bValid(m_hSrm) == FALSE; }, 20000));
    m_hSrm = nullptr;
    GMD_vServicesSet(nullptr);
}

TEST_F(GmdWiringTest, LeagueAndTeamTablesThatArriveOverTheLineAreCreatedAndCommitted)
{
    vClearCalls();
    GMD_vServicesSet(&ksTableServices);
    vModuleReady();

    // Leagues: version 3, two expected, both in the list. Teams: version 9, one expected, in a
    // second indication; a team names the leagues it plays in.
    // The first byte counts the tags, each tag of a list entry too.
    std::vector<uint8_t> aLeagues = {8};
    vUn16(aLeagues, GMD_TAG_LEAGUE_VERSION, 3);
    vUn16(aLeagues, GMD_TAG_LEAGUE_COUNT, 2);
    for (const auto& [un8Id, pacAbbreviation, pacName] :
         {std::tuple<uint8_t, const char*, const char*>{11, "NL", "North League"},
          {12, "SL", "South League"}})
    {
        vTag(aLeagues, GMD_TAG_LEAGUE_ID);
        aLeagues.push_back(un8Id);
        vTag(aLeagues, GMD_TAG_LEAGUE_ABBREVIATION);
        vText(aLeagues, pacAbbreviation);
        vTag(aLeagues, GMD_TAG_LEAGUE_NAME);
        vText(aLeagues, pacName);
    }
    std::vector<uint8_t> aTeams = {7};
    vUn16(aTeams, GMD_TAG_TEAM_VERSION, 9);
    vUn16(aTeams, GMD_TAG_TEAM_COUNT, 1);
    vUn16(aTeams, GMD_TAG_TEAM_ID, 0x0102);
    vTag(aTeams, GMD_TAG_TEAM_ABBREVIATION);
    vText(aTeams, "RIV");
    vTag(aTeams, GMD_TAG_TEAM_NAME);
    vText(aTeams, "Riverside");
    vTag(aTeams, GMD_TAG_TEAM_NICKNAME);
    vText(aTeams, "Otters");
    vTag(aTeams, GMD_TAG_TEAM_LEAGUES);
    aTeams.insert(aTeams.end(), {0, 0, 0, 2, 11, 12});

    const std::vector<std::string> asExpected = {
        // The count alone finds the table incomplete; the list completes and commits it.
        "league version:3:2",
        "league:11:3:NL:North League",
        "league:12:3:SL:South League",
        "league version:3:2",
        "league commit:3",
        "team version:9:1",
        "team:258:9:RIV:Riverside:Otters:11,12",
        "team version:9:1",
        "team commit:9"};
    size_t tConfirmed = 0;
    for (const std::vector<uint8_t>& rBody : {aLeagues, aTeams})
    {
        SIM_INDICATION_STRUCT sIndication;
        sIndication.un16Code = VQR_IND_GLOBAL_METADATA;
        sIndication.body = rBody;
        ASSERT_TRUE(SIM_bSendIndication(m_hSim, sIndication));
        // One at a time, so the order of the calls is the order of the tables.
        ASSERT_TRUE(SIM_bWaitForFrames(m_hSim, SIM_DIR_FROM_HOST, kConfirmation, ++tConfirmed, 5000));
    }
    EXPECT_TRUE(bWaitFor([&] { return gsCalls.asSeen().size() >= asExpected.size(); }, 10000));
    EXPECT_EQ(gsCalls.asSeen(), asExpected);
    EXPECT_EQ(MODULE_eState(m_hModule), MODULE_STATE_READY);
    EXPECT_TRUE(SIM_vProblems(m_hSim).empty());
    SRM_vRelease(m_hSrm);
    EXPECT_TRUE(bWaitFor([&] { return KRAO_bValid(m_hSrm) == FALSE; }, 20000));
    m_hSrm = nullptr;
    GMD_vServicesSet(nullptr);
}

} // namespace
