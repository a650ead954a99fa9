// League and team tables from the module simulator over a pseudo-terminal: global-metadata pieces
// built from their tag layouts reach the league and team services through library start's joins,
// complete tables are committed to "sports/sports.db", and a restart of the library loads them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "audio/sports/league.h"
#include "audio/sports/sports.h"
#include "core/kra_string.h"
#include "link/gmd.h"
#include "link/test_wiring_support.h"
#include "link/vqr_ind.h"

namespace
{

using wiring_test::bWaitFor;

constexpr uint16_t kConfirmation = SIM_CONFIRMATION_BIT | VQR_IND_GLOBAL_METADATA; // 0x4302

// Every line the sqlite3 tool prints for the statement, rows joined with ';'.
std::string sTool(const std::string& sPath, const std::string& sSql)
{
    const std::string sCommand = "sqlite3 '" + sPath + "' \"" + sSql + "\" 2>&1";
    FILE* psPipe = popen(sCommand.c_str(), "r");
    if (psPipe == nullptr)
    {
        return "<no tool>";
    }
    std::string sOut;
    char acLine[512];
    while (fgets(acLine, sizeof(acLine), psPipe) != nullptr)
    {
        std::string sLine = acLine;
        while (!sLine.empty() && sLine.back() == '\n')
        {
            sLine.pop_back();
        }
        sOut += (sOut.empty() ? "" : ";") + sLine;
    }
    pclose(psPipe);
    return sOut;
}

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
// A small array: u32 count, then the bytes.
void vBytes(std::vector<uint8_t>& a, uint16_t un16Tag, const std::vector<uint8_t>& aun8)
{
    vTag(a, un16Tag);
    a.insert(a.end(), {0, 0, 0, static_cast<uint8_t>(aun8.size())});
    a.insert(a.end(), aun8.begin(), aun8.end());
}

std::string sText(STRING_OBJECT hString)
{
    return hString != nullptr ? STRING_pacCStr(hString) : "<null>";
}

// What the walks show of a league: id, letter, sport, abbreviation, name, version, game alert,
// tiers, and the ids of its teams.
using LEAGUE_SEEN =
    std::tuple<int, char, uint32_t, std::string, std::string, int32_t, int, int, std::vector<int>>;

std::vector<LEAGUE_SEEN> asLeagues()
{
    std::vector<LEAGUE_SEEN> as;
    EXPECT_EQ(LEAGUE.bIterate(
                  [](LEAGUE_OBJECT h, void* pv) -> BOOLEAN
                  {
                      std::vector<int> aiTeams;
                      TEAM.bIterate(
                          LEAGUE_hTeams(h),
                          [](TEAM_OBJECT hTeam, void* pvTeams) -> BOOLEAN
                          {
                              static_cast<std::vector<int>*>(pvTeams)->push_back(TEAM.un16Id(hTeam));
                              return TRUE;
                          },
                          &aiTeams);
                      static_cast<std::vector<LEAGUE_SEEN>*>(pv)->emplace_back(
                          LEAGUE.un8Id(h), LEAGUE.cLetter(h), LEAGUE.un32Sport(h),
                          sText(LEAGUE.hAbbreviation(h)), sText(LEAGUE.hName(h)), LEAGUE.n32Version(h),
                          LEAGUE.bGameAlertEnabled(h), LEAGUE_un8GameAlertTiers(h), aiTeams);
                      return TRUE;
                  },
                  &as),
              TRUE);
    return as;
}

class SportsSimTest : public wiring_test::SimFixture
{
  protected:
    void vSend(const std::vector<uint8_t>& aBody, size_t tConfirmed)
    {
        SIM_INDICATION_STRUCT sIndication;
        sIndication.un16Code = VQR_IND_GLOBAL_METADATA;
        sIndication.body = aBody;
        ASSERT_TRUE(SIM_bSendIndication(m_hSim, sIndication));
        ASSERT_TRUE(SIM_bWaitForFrames(m_hSim, SIM_DIR_FROM_HOST, kConfirmation,
                                       static_cast<uint32_t>(tConfirmed), 10000));
    }
};

TEST_F(SportsSimTest, LeagueAndTeamTablesFromTheLineAreListedCommittedAndLoadedAfterARestart)
{
    vModuleReady();
    const std::string sDb = m_oDir.sFile("data") + "/sports/sports.db";

    // Leagues: version 3, two expected, then both entries (the first byte counts the tags).
    std::vector<uint8_t> aLeagues = {14};
    vUn16(aLeagues, GMD_TAG_LEAGUE_VERSION, 3);
    vUn16(aLeagues, GMD_TAG_LEAGUE_COUNT, 2);
    for (const auto& [un8Id, pacAbbreviation, pacName, pacSport, un8Flag, un8Tiers] :
         {std::tuple<uint8_t, const char*, const char*, const char*, uint8_t, uint8_t>{
              0, "NFL", "Pro Football", "Football", 1, 2},
          {5, "NAS", "Stock Cars", "Auto Racing", 0, 0}})
    {
        vUn8(aLeagues, GMD_TAG_LEAGUE_ID, un8Id);
        vText(aLeagues, GMD_TAG_LEAGUE_ABBREVIATION, pacAbbreviation);
        vText(aLeagues, GMD_TAG_LEAGUE_NAME, pacName);
        vText(aLeagues, GMD_TAG_LEAGUE_TEXT, pacSport);
        vUn8(aLeagues, GMD_TAG_LEAGUE_FLAG, un8Flag);
        vUn8(aLeagues, GMD_TAG_LEAGUE_BYTE, un8Tiers);
    }
    // Teams: version 9, one expected, a team of both leagues with a tier in each.
    std::vector<uint8_t> aTeams = {8};
    vUn16(aTeams, GMD_TAG_TEAM_VERSION, 9);
    vUn16(aTeams, GMD_TAG_TEAM_COUNT, 1);
    vUn16(aTeams, GMD_TAG_TEAM_ID, 0x0102);
    vText(aTeams, GMD_TAG_TEAM_ABBREVIATION, "RIV");
    vText(aTeams, GMD_TAG_TEAM_NAME, "Riverside");
    vText(aTeams, GMD_TAG_TEAM_NICKNAME, "Otters");
    vBytes(aTeams, GMD_TAG_TEAM_LEAGUES, {0, 5});
    vBytes(aTeams, GMD_TAG_TEAM_TIERS, {1, 2});
    ASSERT_NO_FATAL_FAILURE(vSend(aLeagues, 1));
    ASSERT_NO_FATAL_FAILURE(vSend(aTeams, 2));

    // The team table is complete once its table version says so; the commit follows on the same
    // task, so the file is read only when the library has stopped.
    auto bTeamsComplete = []
    {
        int32_t n32Version = 0;
        uint8_t un8Complete = 0;
        return TEAM.bTableVersion(&n32Version, &un8Complete) == TRUE && n32Version == 9 && un8Complete == 1;
    };
    ASSERT_TRUE(bWaitFor(bTeamsComplete, 20000));
    const std::vector<LEAGUE_SEEN> asExpected = {
        {0, 'F', 0x1000000, "NFL", "Pro Football", 3, 1, 2, {0x0102}},
        {5, 'b', 0x6000000, "NAS", "Stock Cars", 3, 0, 0, {0x0102}},
    };
    EXPECT_EQ(asLeagues(), asExpected);

    // The MODULE goes first, then the library; the file holds both tables, and a new start loads
    // what was committed.
    SRM_vRelease(m_hSrm);
    ASSERT_TRUE(bWaitFor([&] { return KRAO_bValid(m_hSrm) == FALSE; }, 20000));
    m_hSrm = nullptr;
    ASSERT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sTool(sDb,
                    "select LEAGUEID, Version, Abbr, Name, Sport, SFEnabled, SFTiers from Leagues order by "
                    "LEAGUEID; select * from LeagueVersion;"),
              "0|3|NFL|Pro Football|16777216|1|2;5|3|NAS|Stock Cars|100663296|0|0;3|1");
    EXPECT_EQ(sTool(sDb, "select TEAMID, Version, Abbr, Name, Nickname, hex(LeagueTiers) from Teams;"
                         "select * from TeamVersion;"),
              "258|9|RIV|Riverside|Otters|00010502FF00FF00FF00FF00FF00FF00;9|1");
    ASSERT_EQ(KRA_eInitialize(m_oDir.sFile("data").c_str(), nullptr, nullptr, nullptr),
              KRA_RETURN_CODE_SUCCESS);
    int32_t n32Version = 0;
    uint8_t un8Complete = 0;
    EXPECT_EQ(asLeagues(), asExpected);
    EXPECT_EQ(LEAGUE.bTableVersion(&n32Version, &un8Complete), TRUE);
    EXPECT_EQ(n32Version, 3);
    EXPECT_EQ(un8Complete, 1);
}

} // namespace
