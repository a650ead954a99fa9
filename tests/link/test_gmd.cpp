// Global metadata: the extended-metadata item table, 0x0302 decoding from recorded bytes (tables
// in pieces, lists, bounded texts and arrays, malformed and oversize pieces refused), the pools
// behind the record's lists, and the table versions in the configuration tree.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "../core/test_cm_support.h"
#include "core/kra_cid.h"
#include "core/kra_cm.h"
#include "link/gmd.h"
#include "link/module_cid.h"
#include "osal/test_task_support.h"

namespace
{

using Bytes = std::vector<uint8_t>;

TAG_OBJECT ghConfig = nullptr;
TAG_OBJECT ghMarketTag = nullptr;
const GMD_SERVICES_STRUCT ksServices = []
{
    GMD_SERVICES_STRUCT s{};
    s.hConfigTag = [] { return ghConfig; };
    s.hMarketRadioTag = [] { return ghMarketTag; };
    return s;
}();
// The sports type needs its own services only to register.
const VQR_CONTENT_SERVICES_STRUCT ksContent = []
{
    VQR_CONTENT_SERVICES_STRUCT s{};
    s.bSportsAddSport = [](CID_OBJECT hSport, const char*, const char*) -> BOOLEAN
    {
        CID_vRelease(hSport);
        return TRUE;
    };
    s.bLeagueLoad = [](uint32_t) -> BOOLEAN { return TRUE; };
    return s;
}();

void vU16(Bytes& a, uint16_t v)
{
    a.push_back(static_cast<uint8_t>(v >> 8));
    a.push_back(static_cast<uint8_t>(v));
}
void vU32(Bytes& a, uint32_t v)
{
    vU16(a, static_cast<uint16_t>(v >> 16));
    vU16(a, static_cast<uint16_t>(v));
}
void vText(Bytes& a, const char* p)
{
    a.insert(a.end(), p, p + std::strlen(p) + 1);
}

class GmdTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_EQ(CM_eInitialize(CM_FILE_NAME, m_sDir.sPath().c_str(), nullptr, nullptr, nullptr),
                  KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(TAG_eGet("KRA", CM_hRootTag(), &ghConfig, nullptr, TRUE), KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(TAG_eGet("Markets", ghConfig, &ghMarketTag, nullptr, TRUE), KRA_RETURN_CODE_SUCCESS);
        GMD_vServicesSet(&ksServices);
        VQR_vContentServicesSet(&ksContent);
        ASSERT_TRUE(CID_bInitialize(nullptr));
        ASSERT_TRUE(CID_bRegisterType(&VQR_SPORTS_ID_TYPE));
        ASSERT_TRUE(CID_bRegisterType(&VQR_MARKET_ID_TYPE) || true);
        m_hGmd = GMD_hCreate();
        ASSERT_NE(m_hGmd, nullptr);
        ASSERT_EQ(OSAL_eBlockPoolCreate(&m_hPool, "gmd", 64, 64, 0), OSAL_SUCCESS);
        m_psRecord = std::make_unique<VQR_INDICATION_RECORD_STRUCT>();
    }
    void TearDown() override
    {
        vRelease();
        GMD_vDestroy(m_hGmd);
        (void)OSAL_eBlockPoolDelete(m_hPool);
        CID_vUninitialize();
        GMD_vServicesSet(nullptr);
        VQR_vContentServicesSet(nullptr);
        EXPECT_EQ(CM_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    }
    // Decodes the bytes into a fresh record.
    BOOLEAN bDecode(const Bytes& aun8Bytes)
    {
        vRelease();
        std::memset(m_psRecord.get(), 0, sizeof(*m_psRecord));
        m_psRecord->un16Code = VQR_IND_GLOBAL_METADATA;
        OSAL_BUFFER_OBJECT hBuffer = OSAL_hBufferAllocate(m_hPool, FALSE, FALSE, 0);
        EXPECT_NE(hBuffer, nullptr);
        EXPECT_EQ(OSAL_tBufferWriteTail(hBuffer, aun8Bytes.data(), aun8Bytes.size(), FALSE),
                  aun8Bytes.size());
        const BOOLEAN bResult = GMD_bDecodeWith(m_hGmd, hBuffer, m_psRecord.get());
        (void)OSAL_eBufferFree(hBuffer);
        return bResult;
    }
    void vRelease()
    {
        if (m_psRecord && m_psRecord->tnRelease != nullptr)
        {
            m_psRecord->tnRelease(&m_psRecord->uBody);
            m_psRecord->tnRelease = nullptr;
        }
    }
    GMD_RECORD_STRUCT& sRecord() { return *GMD_psRecord(m_psRecord.get()); }
    std::vector<GMD_ENTRY_STRUCT*> asEntries(OSAL_LL_OBJECT hList)
    {
        std::vector<GMD_ENTRY_STRUCT*> a;
        void* pv = nullptr;
        for (auto h = OSAL_hLinkedListFirst(hList, &pv); h != nullptr; h = OSAL_hLinkedListNext(h, &pv))
        {
            a.push_back(static_cast<GMD_ENTRY_STRUCT*>(pv));
        }
        return a;
    }
    std::vector<uint32_t> aun32Pools()
    {
        std::vector<uint32_t> a(4);
        EXPECT_TRUE(GMD_bPoolCounts(m_hGmd, &a[0], &a[1], &a[2], &a[3]));
        return a;
    }

    cfg_test::TempDir m_sDir;
    void* m_hGmd = nullptr;
    OSAL_BLOCK_POOL_OBJECT m_hPool = nullptr;
    std::unique_ptr<VQR_INDICATION_RECORD_STRUCT> m_psRecord;
};

// Each mask selects its items in table order.
TEST_F(GmdTest, ItemTable)
{
    struct Case
    {
        uint32_t a, b;
        std::vector<uint16_t> items;
    };
    const Case asCases[] = {
        {0x3031C, 0, {130, 260, 516, 261, 517, 262, 518}},
        {GMD_MASK_A_MARKET_ENTRIES, 0, {141, 142, 143}},
        {GMD_MASK_A_LEAGUE_ENTRIES, 0, {161, 162, 163, 164, 165, 166}},
        {GMD_MASK_A_BROADCAST_ENTRIES,
         GMD_MASK_B_BROADCAST_ENTRIES,
         {81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92}},
        {0x3, 0xC0, {258, 514}},
        {0, 0, {}},
    };
    for (const Case& c : asCases)
    {
        uint16_t aun16[GMD_EXT_ITEMS] = {};
        const uint8_t n = GMD_un8ItemsOf(c.a, c.b, aun16);
        EXPECT_EQ(std::vector<uint16_t>(aun16, aun16 + n), c.items) << std::hex << c.a << " " << c.b;
    }
    uint16_t aun16All[GMD_EXT_ITEMS] = {};
    EXPECT_EQ(GMD_un8ItemsOf(UINT32_MAX, UINT32_MAX, aun16All), GMD_EXT_ITEMS);
}

// Versions, counts and the song-tag text arrive in pieces; malformed pieces fail.
TEST_F(GmdTest, ScalarPieces)
{
    Bytes a{9};
    for (uint16_t t : {260, 516, 261, 517, 262, 518, 263, 519})
    {
        vU16(a, t);
        vU16(a, static_cast<uint16_t>(t + 1000));
    }
    vU16(a, 130);
    vText(a, "http://tags");
    ASSERT_TRUE(bDecode(a));
    EXPECT_EQ(sRecord().un8MarketFlags, GMD_FLAG_VERSION | GMD_FLAG_COUNT);
    EXPECT_EQ(sRecord().un16MarketVersion, 1260);
    EXPECT_EQ(sRecord().un16MarketCount, 1516);
    EXPECT_EQ(sRecord().un16SportsFlags, 0x0303);
    EXPECT_EQ(sRecord().un16TeamVersion, 1261);
    EXPECT_EQ(sRecord().un16LeagueCount, 1518);
    EXPECT_EQ(sRecord().un8BroadcastFlags, GMD_FLAG_VERSION | GMD_FLAG_COUNT);
    EXPECT_EQ(sRecord().un16BroadcastCount, 1519);
    EXPECT_TRUE(sRecord().bSongTag);
    EXPECT_STREQ(sRecord().acSongTag, "http://tags");
    EXPECT_EQ(m_psRecord->tnRelease, nullptr);

    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    const Case asBad[] = {
        {"empty", {}},
        {"unknown tag", {1, 0x01, 0x00, 0, 0}},
        {"count beyond the tags", {2, 0x01, 0x04, 0, 5}},
        {"short value", {1, 0x01, 0x04, 0}},
        {"half a tag", {1, 0x01}},
    };
    for (const Case& c : asBad)
    {
        EXPECT_FALSE(bDecode(c.bytes)) << c.name;
    }
    // What was read before the failure stays.
    EXPECT_FALSE(bDecode({2, 0x01, 0x04, 0, 5, 0x7F, 0x7F}));
    EXPECT_EQ(sRecord().un16MarketVersion, 5);
}

// A 258-byte song-tag text is cut at 257 and stays terminated; the rest is read as a tag.
TEST_F(GmdTest, SongTagTextBounded)
{
    Bytes a{1};
    vU16(a, 130);
    a.insert(a.end(), GMD_TEXT_SONG_TAG, 'x');
    ASSERT_TRUE(bDecode(a));
    EXPECT_EQ(std::strlen(sRecord().acSongTag), GMD_TEXT_SONG_TAG);
    a[0] = 2;
    a.push_back('y');
    a.push_back(0);
    EXPECT_FALSE(bDecode(a)); // "y\0" is no tag
}

// A market list: entries by their first tag, every tag counted, the list ends at a foreign tag;
// the release returns entries and lists to the pools, which then reuse them.
TEST_F(GmdTest, MarketListAndPools)
{
    Bytes a{7};
    vU16(a, 260);
    vU16(a, 3);
    for (auto [id, abbr, name] : {std::tuple{1, "AAA", "First"}, std::tuple{2, "BBBBB", "Second"}})
    {
        vU16(a, 141);
        a.push_back(static_cast<uint8_t>(id));
        vU16(a, 142);
        vText(a, abbr);
        vU16(a, 143);
        vText(a, name);
    }
    ASSERT_TRUE(bDecode(a)); // N reaches 0 before the second entry's name
    ASSERT_NE(sRecord().hMarketList, nullptr);
    EXPECT_EQ(sRecord().un8MarketFlags, GMD_FLAG_VERSION | GMD_FLAG_LIST);
    auto entries = asEntries(sRecord().hMarketList);
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[0]->un32Present, GMD_MARKET_HAS_ID | GMD_MARKET_HAS_ABBREVIATION | GMD_MARKET_HAS_NAME);
    EXPECT_STREQ(entries[0]->u.sMarket.acName, "First");
    EXPECT_EQ(entries[1]->u.sMarket.un8Id, 2);
    EXPECT_STREQ(entries[1]->u.sMarket.acAbbreviation, "BBBB"); // text 4
    EXPECT_EQ(entries[1]->un32Present, GMD_MARKET_HAS_ID | GMD_MARKET_HAS_ABBREVIATION);
    EXPECT_EQ(aun32Pools(), (std::vector<uint32_t>{0, 2, 0, 1}));
    vRelease();
    EXPECT_EQ(aun32Pools(), (std::vector<uint32_t>{2, 0, 1, 0}));
    ASSERT_TRUE(bDecode(a));
    EXPECT_EQ(aun32Pools(), (std::vector<uint32_t>{0, 2, 0, 1}));
    EXPECT_EQ(asEntries(sRecord().hMarketList)[0]->u.sMarket.un8Id, 1); // reused blocks were cleared

    // An entry tag at top level is no list start but an unknown tag; a foreign tag ends a list.
    EXPECT_FALSE(bDecode({3, 0, 142, 'a', 0, 0, 141, 1}));
    EXPECT_EQ(sRecord().hMarketList, nullptr);
    ASSERT_TRUE(bDecode({3, 0, 141, 9, 0, 151, 0, 1}));
    EXPECT_EQ(asEntries(sRecord().hMarketList).size(), 1U);
    // A failed read inside an entry returns the half-filled entry and fails; whole entries stay.
    EXPECT_FALSE(bDecode({2, 0, 141, 9, 0, 141}));
    EXPECT_EQ(asEntries(sRecord().hMarketList).size(), 1U);
    EXPECT_EQ(aun32Pools(), (std::vector<uint32_t>{1, 1, 0, 1}));
}

// Teams: tag 155 with three leagues keeps them and 255 for the other five; a count above eight
// reads no bytes. Leagues go into the same list.
TEST_F(GmdTest, TeamAndLeagueEntries)
{
    Bytes a{4};
    vU16(a, 151);
    vU16(a, 700);
    vU16(a, 155);
    vU32(a, 3);
    a.insert(a.end(), {4, 5, 6});
    vU16(a, 156);
    vU32(a, 9); // no bytes follow a count above eight
    vU16(a, 153);
    vText(a, "A team name that is far longer than twenty-five");
    ASSERT_TRUE(bDecode(a));
    ASSERT_NE(sRecord().hSportsList, nullptr);
    EXPECT_EQ(sRecord().un16SportsFlags, GMD_FLAG_TEAM_LIST);
    auto entries = asEntries(sRecord().hSportsList);
    ASSERT_EQ(entries.size(), 1U);
    const auto& t = entries[0]->u.sTeam;
    EXPECT_EQ(t.un16Id, 700);
    EXPECT_EQ(std::vector<uint8_t>(t.aun8Leagues, t.aun8Leagues + 8),
              (std::vector<uint8_t>{4, 5, 6, 255, 255, 255, 255, 255}));
    EXPECT_EQ(t.un32TierCount, 9U);
    EXPECT_EQ(std::strlen(t.acName), GMD_TEXT_TEAM_NAME);

    Bytes b{3};
    vU16(b, 161);
    b.push_back(2);
    vU16(b, 165);
    b.push_back(1);
    vU16(b, 163);
    vText(b, "League");
    ASSERT_TRUE(bDecode(b));
    EXPECT_EQ(sRecord().un16SportsFlags, GMD_FLAG_LEAGUE_LIST);
    entries = asEntries(sRecord().hSportsList);
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0]->un32Present, GMD_LEAGUE_HAS_ID | GMD_LEAGUE_HAS_FLAG | GMD_LEAGUE_HAS_NAME);
    EXPECT_TRUE(entries[0]->u.sLeague.bFlag);
}

// A bank array of 40 values keeps 34 and stays in step with the tags after it; an array count
// larger than the payload is refused without reading past it.
TEST_F(GmdTest, BankArraysBounded)
{
    Bytes a{4};
    vU16(a, 81);
    a.push_back(1);
    vU16(a, 89);
    vU32(a, 40);
    for (uint16_t v = 0; v < 40; ++v)
    {
        vU16(a, static_cast<uint16_t>(1000 + v));
    }
    vU16(a, 82);
    a.push_back(77);
    vU16(a, 92);
    vU32(a, 2);
    vU16(a, 12);
    vU16(a, 6);
    ASSERT_TRUE(bDecode(a));
    auto entries = asEntries(sRecord().hBroadcastList);
    ASSERT_EQ(entries.size(), 1U);
    const auto& bank = entries[0]->u.sBank;
    EXPECT_EQ(bank.aun8Count[0], GMD_BANK_ARRAY_VALUES);
    EXPECT_EQ(bank.aaun16Values[0][33], 1033);
    EXPECT_EQ(bank.un8BankId, 77);
    EXPECT_EQ(bank.aun8Count[3], 2);
    EXPECT_EQ(bank.aaun16Values[3][1], 6);
    EXPECT_EQ(entries[0]->un32Present,
              GMD_BANK_HAS_ORDER | GMD_BANK_HAS_ID | GMD_BANK_HAS_SERVICES_0 | 0x2000U);

    Bytes huge{2};
    vU16(huge, 81);
    huge.push_back(1);
    vU16(huge, 90);
    vU32(huge, 0xFFFFFFFF);
    vU16(huge, 1);
    EXPECT_FALSE(bDecode(huge));
    EXPECT_TRUE(asEntries(sRecord().hBroadcastList).empty());
    EXPECT_EQ(aun32Pools()[1], 0U); // no entry left in use
}

// The pools go with the object while a record still holds a list: the release does nothing.
TEST_F(GmdTest, ReleaseAfterDestroy)
{
    ASSERT_TRUE(bDecode({1, 0, 141, 3}));
    ASSERT_NE(m_psRecord->tnRelease, nullptr);
    GMD_vDestroy(m_hGmd);
    m_hGmd = nullptr;
    vRelease();
    EXPECT_FALSE(bDecode({1, 0x01, 0x04, 0, 1}));
}

// Table versions are read from the configuration tree; missing or out of range reads 0.
TEST_F(GmdTest, TableVersionsFromConfiguration)
{
    EXPECT_EQ(GMD_un16MarketTableVersion(), 0);
    EXPECT_EQ(GMD_un16BroadcastTableVersion(), 0);
    struct Case
    {
        int32_t n32Stored;
        uint16_t un16Read;
    };
    for (const Case& c : {Case{42, 42}, Case{65535, 65535}, Case{65536, 0}, Case{-1, 0}})
    {
        TAG_OBJECT hBroadcast = nullptr, hVersion = nullptr, hMarket = nullptr;
        ASSERT_EQ(TAG_eGet(GMD_TAG_NAME_BROADCAST, ghConfig, &hBroadcast, nullptr, TRUE),
                  KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(TAG_eGet(GMD_TAG_NAME_TABLE_VERSION, hBroadcast, &hVersion, nullptr, TRUE),
                  KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(TAG_eSetTagValue(hVersion, TAG_TYPE_INTEGER, &c.n32Stored, sizeof(int32_t), FALSE),
                  KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(TAG_eGet(GMD_TAG_NAME_TABLE_VERSION, ghMarketTag, &hMarket, nullptr, TRUE),
                  KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(TAG_eSetTagValue(hMarket, TAG_TYPE_INTEGER, &c.n32Stored, sizeof(int32_t), FALSE),
                  KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(GMD_un16BroadcastTableVersion(), c.un16Read) << c.n32Stored;
        EXPECT_EQ(GMD_un16MarketTableVersion(), c.un16Read) << c.n32Stored;
    }
}

// Without a connection the connection-level calls refuse cleanly.
TEST_F(GmdTest, NoConnection)
{
    BOOLEAN bBroadcast = TRUE;
    EXPECT_FALSE(GMD_bDecode(nullptr, nullptr, m_psRecord.get()));
    EXPECT_FALSE(GMD_bMonitor(nullptr, 1, 0, TRUE));
    EXPECT_FALSE(GMD_bMonitorRequest(nullptr, 1, 0, TRUE));
    EXPECT_FALSE(GMD_bHandleTables(nullptr, m_psRecord.get(), &bBroadcast));
    EXPECT_FALSE(GMD_bHandleBroadcastFavorites(nullptr, nullptr, m_psRecord.get()));
    EXPECT_FALSE(GMD_bSetBroadcastComplete(nullptr, TRUE));
    EXPECT_FALSE(GMD_bBroadcastComplete(nullptr));
}

} // namespace
