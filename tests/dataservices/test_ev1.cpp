// The EV-charging protocol on the running service: products and DSIs, charger tables, the
// availability that reaches the cached stations, logos collected from segments, amenities, the
// file-set decision and the reference update applied to the spare copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/kra_object.h"
#include "core/kra_string.h"
#include "data/sql.h"
#include "dataservices/ev_layers.h"
#include "dataservices/fuel/fuel_grid.h"
#include "dataservices/fuel/fuel_mgr.h"
#include "dataservices/fuel/fuel_station.h"
#include "dataservices/support/environment.h"
#include "dataservices/support/fakes.h"
#include "dataservices/support/fixtures.h"
#include "dataservices/support/query_rows.h"

namespace
{

using ds_kit::Bytes;
using ds_kit::TextRows;
using ev_layers::EvService;
using ev_layers::Unit;

using ds_kit::QueryFile;
using ev_layers::Text;

// Reads without newline translation, so images compare byte for byte. A file that cannot be opened
// gives empty bytes, which then fail the caller's comparison.
Bytes FileBytes(const std::string& sPath)
{
    std::ifstream oIn(sPath, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(oIn), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------------------------------------
// Without a service
// ---------------------------------------------------------------------------------------------

TEST(Ev1Table, DescriptorProductsAndDsis)
{
    EXPECT_EQ(EV1.un32Dsi, 0xFFFFU);
    EXPECT_EQ(EV1.un32VersionWidth, 8U);
    // Fatal, because the next lines index the product array. Its order is 1, 0, 2, so a position
    // in it is not a product id.
    ASSERT_EQ(EV1.un32NumProducts, 3U);
    EXPECT_EQ(EV1.pasProducts[0].un32ProductId, 1U);
    EXPECT_EQ(EV1.pasProducts[1].un32ProductId, 0U);
    EXPECT_EQ(EV1.pasProducts[2].un32ProductId, 2U);
    struct Case
    {
        uint32_t un32Product;
        bool bKnown;
        uint16_t un16Dsi;
        uint32_t un32Buffer;
    };
    for (const Case& rCase : {Case{0, true, 630, 0xC800}, Case{1, true, 630, 0xC800},
                              Case{2, true, 631, 0x15400}, Case{3, false, 0, 0}})
    {
        DATA_DSI_INFO_STRUCT sDsi = {};
        // Products 0 and 1 share DSI 630 and product 2 has 631; an id beyond them must be refused.
        ASSERT_EQ(EV1.bProductDsi(rCase.un32Product, 0, &sDsi) == TRUE, rCase.bKnown) << rCase.un32Product;
        if (rCase.bKnown)
        {
            EXPECT_EQ(sDsi.un16Dsi, rCase.un16Dsi);
            EXPECT_EQ(sDsi.un32AuBufferSize, rCase.un32Buffer);
            EXPECT_EQ(sDsi.bAllDmis, 1);
        }
    }
    // The position in each list is the incoming state and the value is the state answered. The
    // lists differ at state 3 alone: product 0 answers 2, while products 1 and 2 answer 3.
    const std::vector<uint32_t> aReference = {0, 3, 1, 2, 2, 4, 1};
    const std::vector<uint32_t> aOther = {0, 3, 1, 3, 2, 4, 1};
    for (uint32_t un32State = 0; un32State < aReference.size(); ++un32State)
    {
        EXPECT_EQ(EV1.eProductState(nullptr, 0, 630, un32State, nullptr, 0), aReference[un32State]);
        EXPECT_EQ(EV1.eProductState(nullptr, 1, 630, un32State, nullptr, 0), aOther[un32State]);
        EXPECT_EQ(EV1.eProductState(nullptr, 2, 631, un32State, nullptr, 0), aOther[un32State]);
        // An unknown product gets 1 whatever state comes in.
        EXPECT_EQ(EV1.eProductState(nullptr, 3, 631, un32State, nullptr, 0), 1U);
    }
}

TEST(Ev1Table, AmenitiesComeFromTheirTwoBitFields)
{
    struct Case
    {
        uint32_t un32Bits;
        KRA_RETURN_CODE_ENUM eResult;
        std::vector<std::pair<uint32_t, uint32_t>> aEntries; // {value, amenity}
    };
    // Field n sits in bits 2n and 2n + 1. 0x0600 sets bits 9 and 10, so field 4 holds 2 and field
    // 5 holds 1, giving {1, 18} and {0, 19}. One field may yield two entries: 0x00C0 is field 3
    // holding 3, which gives amenities 16 and 17 together.
    const std::vector<Case> aCases = {
        {0x0001, KRA_RETURN_CODE_SUCCESS, {{0, 0}}},
        {0x0002, KRA_RETURN_CODE_SUCCESS, {{1, 0}}},
        {0x0004, KRA_RETURN_CODE_SUCCESS, {{0, 13}, {1, 14}}},
        {0x0008, KRA_RETURN_CODE_SUCCESS, {{0, 13}, {0, 14}}},
        {0x0010, KRA_RETURN_CODE_SUCCESS, {{0, 15}}},
        {0x0040, KRA_RETURN_CODE_SUCCESS, {{0, 16}}},
        {0x0080, KRA_RETURN_CODE_SUCCESS, {{0, 17}}},
        {0x00C0, KRA_RETURN_CODE_SUCCESS, {{1, 16}, {1, 17}}},
        {0x0600, KRA_RETURN_CODE_SUCCESS, {{1, 18}, {0, 19}}},
        {0xF000, KRA_RETURN_CODE_NOTHING_THERE, {}}, // fields 6 and 7 are not used
        {0x0000, KRA_RETURN_CODE_NOTHING_THERE, {}},
    };
    for (const Case& rCase : aCases)
    {
        FUEL_AMENITY_STRUCT asOut[20] = {};
        ASSERT_EQ(EV1.eDecodeAmenities(20, asOut, rCase.un32Bits), rCase.eResult)
            << std::hex << rCase.un32Bits;
        std::vector<std::pair<uint32_t, uint32_t>> aGot;
        // The end marker has to be written even when nothing was found: the array starts zeroed,
        // and number 0 is a real amenity, so an unmarked array would read as entries. The bound of
        // 20 ends the walk if the marker is absent.
        for (size_t i = 0; i < 20 && asOut[i].un32Number != FUEL_AMENITY_END; ++i)
        {
            aGot.emplace_back(asOut[i].un32Value, asOut[i].un32Number);
        }
        EXPECT_EQ(aGot, rCase.aEntries) << std::hex << rCase.un32Bits;
    }
    FUEL_AMENITY_STRUCT asSmall[19] = {};
    // Room for 19 entries is refused although this input needs a single one; the size is checked,
    // not the need.
    EXPECT_EQ(EV1.eDecodeAmenities(19, asSmall, 1), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(EV1.eDecodeAmenities(20, nullptr, 1), KRA_RETURN_CODE_INVALID_INPUT);
}

// ---------------------------------------------------------------------------------------------
// On the running service
// ---------------------------------------------------------------------------------------------

class Ev1Service : public EvService
{
  protected:
    // The reference database has to be built before the service starts on it. The wrappers are
    // needed because a fatal failure inside a called function leaves that function only, and the
    // next step would still run.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EvService::SetUp());
        ASSERT_NO_FATAL_FAILURE(vBuildRef());
        ASSERT_NO_FATAL_FAILURE(vStartEv());
    }
    // Opens the protocol's own record, so tests can look at its table list, logo collection and
    // drop counter.
    EV1_STRUCT* ps() { return static_cast<EV1_STRUCT*>(hProtocol()); }
    // The charger tables the protocol holds: number, then each entry's code and text.
    std::vector<uint8_t> Tables()
    {
        std::vector<uint8_t> aNumbers;
        // The list belongs to the running service, so it is walked through OnDsm and not directly
        // from the test. The lambda writes to a local by reference, which relies on OnDsm
        // finishing it before returning.
        fuel_test::OnDsm(
            [&]
            {
                void* pvData = nullptr;
                for (OSAL_LL_ENTRY_OBJECT h = OSAL_hLinkedListFirst(ps()->hTables, &pvData); h != nullptr;
                     h = OSAL_hLinkedListNext(h, &pvData))
                {
                    aNumbers.push_back(static_cast<const EV1_CHARGER_TABLE_STRUCT*>(pvData)->un8Number);
                }
            });
        return aNumbers;
    }
    std::string TableText(uint8_t un8Table, uint32_t un32Index)
    {
        // Tells a table that was not found from an entry whose text is empty.
        std::string sText = "(no table)";
        fuel_test::OnDsm(
            [&]
            {
                void* pvData = nullptr;
                for (OSAL_LL_ENTRY_OBJECT h = OSAL_hLinkedListFirst(ps()->hTables, &pvData); h != nullptr;
                     h = OSAL_hLinkedListNext(h, &pvData))
                {
                    const auto* psTable = static_cast<const EV1_CHARGER_TABLE_STRUCT*>(pvData);
                    if (psTable->un8Number == un8Table)
                    {
                        // The index goes straight into the entry array, so callers must pass one
                        // that lies inside it.
                        sText = Text(psTable->asEntries[un32Index].hText);
                    }
                }
            });
        return sText;
    }
    // The availability entries of a station: {type code, sum, value 1, value 2, value 3, time}.
    std::vector<std::vector<int32_t>> Availability(FUEL_STATION_OBJECT hStation)
    {
        std::vector<std::vector<int32_t>> aFound;
        const uint8_t un8Count = FUEL_STATION.un8NumPrices(hStation);
        for (uint8_t i = 0; i < un8Count; ++i)
        {
            FUEL_PRICE_INFO_STRUCT sInfo = {};
            // Prices and availability share the station's price list, and the flag picks out the
            // availability entries. Slots without a price record are passed over.
            if (FUEL_STATION.ePrice(hStation, i, &sInfo) == KRA_RETURN_CODE_SUCCESS &&
                (sInfo.un32Flags & FUEL_PRICE_FLAG_AVAILABILITY) != 0)
            {
                // An entry sent with values 3 and 1 at stamp 100 reads back as {type, 4, 3, 1, 0,
                // 100}: the second number is the sum of the three values, and the last is the
                // stamp and not an age.
                aFound.push_back({static_cast<int32_t>(sInfo.ePublicType), sInfo.un16Count,
                                  sInfo.an16Values[0], sInfo.an16Values[1], sInfo.an16Values[2],
                                  static_cast<int32_t>(sInfo.un32AgeOrTime)});
            }
        }
        return aFound;
    }
    // Tries the support object's lock and gives it straight back. Used after a unit to show that
    // its processing left the object unlocked, on the early exits too.
    bool bSupportFree()
    {
        const bool bLocked = KRAO_bLock(hSupport(), 0) == TRUE;
        if (bLocked)
        {
            KRAO_vUnlock(hSupport());
        }
        return bLocked;
    }
};

TEST_F(Ev1Service, ChargerTablesAreKeptOnceAndMalformedOnesDiscarded)
{
    // Table number 1 with 7-bit indexes; each entry has an index, a type code and two texts. The
    // gap between indexes 0 and 5 is deliberate input: entries are stored by index, not by
    // arrival.
    const Bytes aFirst = ev_layers::ChargerTableBody(1, 7, {{0, 1, "J", "One"}, {5, 2, "CCS", ""}});
    EXPECT_TRUE(bProcess(Unit(aFirst, 631))) << "no table list before the product: ignored";
    EXPECT_TRUE(Tables().empty());
    // The move from state 0 to state 2 is what makes the protocol start keeping tables.
    ASSERT_TRUE(bProduct(EV1_PRODUCT_AVAILABILITY, 0, 2));
    EXPECT_TRUE(bProcess(Unit(aFirst, 631)));
    // Same table number with other content, to show that the first arrival wins while the product
    // runs.
    EXPECT_TRUE(bProcess(Unit(ev_layers::ChargerTableBody(1, 7, {{0, 1, "OTHER", ""}}), 631)));
    EXPECT_EQ(Tables(), (std::vector<uint8_t>{1}));
    EXPECT_EQ(TableText(1, 0), "J") << "a known number is ignored; the first table stays";
    EXPECT_EQ(TableText(1, 5), "CCS");

    // Index 128 in an 8-bit width fails the unit and keeps nothing of it.
    EXPECT_FALSE(
        bProcess(Unit(ev_layers::ChargerTableBody(2, 8, {{3, 1, "A", ""}, {128, 1, "B", ""}}), 631)));
    // Entry 3 was well formed and came before the bad one, yet table 2 is absent: a table is kept
    // whole or not at all.
    EXPECT_EQ(Tables(), (std::vector<uint8_t>{1}));
    // Cut inside the width: freed, and the unit answers TRUE.
    Bytes aShort = {0x1C, 0x06}; // version 1, type 6, table 3, then nothing
    // Version, type and table number take 15 of the 16 bits, so one bit is left where the index
    // width should be.
    EXPECT_TRUE(bProcess(Unit(aShort, 631)));
    EXPECT_EQ(Tables(), (std::vector<uint8_t>{1}));

    // The product going away frees every table.
    ASSERT_TRUE(bProduct(EV1_PRODUCT_AVAILABILITY, 2, 4));
    EXPECT_EQ(ps()->hTables, nullptr);
}

TEST_F(Ev1Service, UnitsDroppedBeforeTheirBody)
{
    ASSERT_TRUE(bProduct(EV1_PRODUCT_AVAILABILITY, 0, 2));
    const Bytes aTable = ev_layers::ChargerTableBody(1, 7, {{0, 1, "J", ""}});
    // The CRC closes the unit, so flipping the last bit damages the CRC and leaves the body
    // intact.
    Bytes aBadCrc = Unit(aTable, 631);
    aBadCrc.back() ^= 1;
    Bytes aVersion2 = aTable;
    // Changed in the body before Unit() adds the CRC, so the CRC matches and the unit is dropped
    // for its version field.
    aVersion2[0] = static_cast<uint8_t>((aVersion2[0] & 0x1F) | 0x20);
    struct Case
    {
        const char* pacWhat;
        Bytes aUnit;
        bool bResult;
    };
    // FALSE is reserved here for a unit of a foreign DSI. The others are dropped as well but
    // answer TRUE, so the result alone does not say that a unit was used.
    const std::vector<Case> aCases = {
        {"another DSI", Unit(aTable, 600), false},
        {"a bad CRC", aBadCrc, true},
        {"protocol version 2", Unit(aVersion2, 631), true},
        {"a region nobody wants", Unit(ev_layers::AvailabilityBody(1519, 5, 1, {{1, 0, false, {}}}), 631),
         true},
    };
    for (const Case& rCase : aCases)
    {
        EXPECT_EQ(bProcess(rCase.aUnit), rCase.bResult) << rCase.pacWhat;
        EXPECT_TRUE(Tables().empty()) << rCase.pacWhat;
        EXPECT_TRUE(bSupportFree()) << rCase.pacWhat;
    }
}

TEST_F(Ev1Service, AvailabilityReachesTheListedStations)
{
    ASSERT_TRUE(bProduct(EV1_PRODUCT_AVAILABILITY, 0, 2));
    // Availability goes to cached stations, so a list around them must exist and be refreshed
    // before any unit is sent.
    DSRL_OBJECT hNear = hList({hAround(30)});
    ASSERT_NO_FATAL_FAILURE(vRefresh());
    const uint32_t un32One = fuel_test::Key(ev_layers::kRegion, 1);
    const uint32_t un32Two = fuel_test::Key(ev_layers::kRegion, 2);
    ASSERT_EQ(aKeys(hNear).size(), 2U);
    // Sent ahead of the availability units, which name a table number and an index instead of
    // carrying the charger type themselves.
    ASSERT_TRUE(bProcess(Unit(ev_layers::ChargerTableBody(1, 7, {{0, 1, "J", ""}, {1, 2, "CCS", ""}}), 631)));

    // Station 1: two entries; station 2 (the next id): none, which clears it.
    ASSERT_TRUE(bProcess(Unit(ev_layers::AvailabilityBody(
                                  1518, 100, 1, {{1, 0, true, {{0, 3, 1}, {1, 2, 0, 5}}}, {1, 0, false, {}}}),
                              631)));
    FUEL_STATION_OBJECT hOne = hEntry(hNear, un32One);
    ASSERT_NE(hOne, nullptr);
    // Index 0 of table 1 carries type code 1 and reads back as public type 4; index 1 carries code
    // 2 and reads back as 5. Values 2, 0 and 5 add up to 7, and a value that was not sent counts
    // as 0.
    EXPECT_EQ(Availability(hOne),
              (std::vector<std::vector<int32_t>>{{4, 4, 3, 1, 0, 100}, {5, 7, 2, 0, 5, 100}}));
    EXPECT_TRUE(Availability(hEntry(hNear, un32Two)).empty());
    EXPECT_TRUE(bSupportFree());

    // The same stamp within the window is dropped; a new stamp is taken.
    ASSERT_TRUE(bProcess(Unit(ev_layers::AvailabilityBody(1518, 100, 1, {{1, 0, true, {{0, 9, 9}}}}), 631)));
    // Position 2 is the first value. It is still 3 although the repeated stamp 100 brought 9.
    EXPECT_EQ(Availability(hOne)[0][2], 3);
    ASSERT_TRUE(bProcess(Unit(ev_layers::AvailabilityBody(1518, 101, 1, {{1, 0, true, {{0, 9, 9}}}}), 631)));
    EXPECT_EQ(Availability(hOne)[0][2], 9);
    EXPECT_EQ(Availability(hOne)[0][5], 101);

    // An unknown table changes nothing, yet the region is ended.
    ASSERT_TRUE(bProcess(Unit(ev_layers::AvailabilityBody(1518, 102, 7, {{1, 0, true, {{0, 1, 1}}}}), 631)));
    // Table 7 was not received, so its entries cannot be resolved and the values of stamp 101
    // stay.
    EXPECT_EQ(Availability(hOne)[0][2], 9);
    EXPECT_TRUE(bSupportFree());

    // An index of 128 ends the unit at that station: station 1 changes, station 2 does not.
    ASSERT_TRUE(
        bProcess(Unit(ev_layers::AvailabilityBody(
                          1518, 103, 1, {{1, 0, true, {{0, 4, 4}}}, {1, 0, true, {{128, 1, 1}}}}, 8, 8, 8),
                      631)));
    // The 8-bit index width is what lets 128 be sent at all. Work done before the bad index is
    // kept, unlike a charger table, which is dropped whole.
    EXPECT_EQ(Availability(hOne)[0][2], 4);
    EXPECT_TRUE(Availability(hEntry(hNear, un32Two)).empty());
    EXPECT_TRUE(bSupportFree());
}

TEST_F(Ev1Service, LogosAreCollectedFromTheirSegments)
{
    const Bytes& rImage = ds_kit::FixtureImage();
    // At least three bytes, so that none of the three parts is empty.
    ASSERT_GE(rImage.size(), 3U);
    // Rounded down; the last part takes the remainder. An image of 100 bytes would be cut into 33,
    // 33 and 34.
    const size_t tThird = rImage.size() / 3;
    const Bytes aPart0(rImage.begin(), rImage.begin() + static_cast<long>(tThird));
    const Bytes aPart1(rImage.begin() + static_cast<long>(tThird),
                       rImage.begin() + static_cast<long>(2 * tThird));
    const Bytes aPart2(rImage.begin() + static_cast<long>(2 * tThird), rImage.end());
    // Builds a segment of logo 7, type 2, on DSI 630. Segments differ in index and data alone, so
    // they belong to one collection.
    const auto Segment = [](uint32_t un32Index, const Bytes& rData, int32_t n32Count = 3) {
        return Unit(ev_layers::LogoBody({3, 7, 2, true, 4, n32Count, un32Index, rData}), 630);
    };
    // The name holds the logo id in three digits and the type: id 7 and type 2 give I007_T2.
    const std::string sFile = EvDir() + "/I007_T2.png";
    const std::string sSnapshot = EvDir() + "/evcharging.db";

    EXPECT_TRUE(bProcess(Segment(0, aPart0))) << "the logo product is off: ignored";
    ASSERT_TRUE(bProduct(EV1_PRODUCT_LOGOS, 0, 2));

    // 0, then 2: the collection is dropped, and 1 after it is ignored.
    ASSERT_TRUE(bProcess(Segment(0, aPart0)));
    ASSERT_TRUE(bProcess(Segment(2, aPart2)));
    ASSERT_TRUE(bProcess(Segment(1, aPart1)));
    // Segment 2 cannot follow 0, and segment 1 cannot start a collection, so nothing is left that
    // could be written. The sender has to begin again at 0.
    EXPECT_FALSE(std::filesystem::exists(sFile));

    // 0, 1, 2: delivered once, after the third.
    ASSERT_TRUE(bProcess(Segment(0, aPart0)));
    ASSERT_TRUE(bProcess(Segment(1, aPart1)));
    EXPECT_FALSE(std::filesystem::exists(sFile));
    ASSERT_TRUE(bProcess(Segment(2, aPart2)));
    // The file equals the joined parts, so the segments were put together in order and without
    // gaps.
    EXPECT_EQ(FileBytes(sFile), rImage);
    // The 3 and the 4 are the numbers given in each segment, so the row as well as the file comes
    // from the broadcast.
    EXPECT_EQ(QueryFile(sSnapshot, "select * from Logo where ID = 7 and type = 2;"),
              (TextRows{{"7", "2", "3", "4", "0"}}));
    EXPECT_EQ(m_oPool.blocksInUse(), 0U) << "every segment's blocks went back";

    // A collection of more than 256 segments, or past 262144 bytes, is dropped and counted.
    EXPECT_TRUE(bProcess(Unit(ev_layers::LogoBody({3, 8, 0, true, 1, 300, 0, aPart0}), 630)));
    // 300 announced segments exceed the limit at the first one, so the logo is dropped before any
    // later segment arrives and no collection stays open.
    EXPECT_EQ(ps()->un32DroppedLogos, 1U);
    EXPECT_EQ(ps()->hLogoData, nullptr);
    // A pool of its own for the large segments; each unit is 60000 bytes of image data and more.
    const ds_kit::BufferPool oLarge(4096, 100);
    const Bytes aChunk(60000, 0x5A);
    // Four segments make 240000 bytes, still under the cap of 262144; the fifth would make 300000.
    // Each unit still answers TRUE, and the drop shows in the counter.
    for (uint32_t i = 0; i < 5; ++i)
    {
        EXPECT_TRUE(bProcess(Unit(ev_layers::LogoBody({3, 9, 0, true, 1, 6, i, aChunk}), 630), &oLarge)) << i;
    }
    EXPECT_EQ(ps()->un32DroppedLogos, 2U) << "the fifth segment passed the cap";
    EXPECT_EQ(ps()->hLogoData, nullptr);
    EXPECT_EQ(oLarge.blocksInUse(), 0U);
    EXPECT_FALSE(std::filesystem::exists(EvDir() + "/I009_T0.png"));

    // Data flag 0 with one segment removes the logo, its file and its row.
    ASSERT_TRUE(bProcess(Unit(ev_layers::LogoBody({3, 7, 2, false, 4, -1, 0, {}}), 630)));
    // The removal has to reach both places, the image on disk and the row in the snapshot, or a
    // later start could list a logo that has no file.
    EXPECT_FALSE(std::filesystem::exists(sFile));
    EXPECT_TRUE(QueryFile(sSnapshot, "select * from Logo where ID = 7 and type = 2;").empty());
    EXPECT_EQ(m_oPool.blocksInUse(), 0U);
}

TEST_F(Ev1Service, FileSetNamesCarryThreeDigitVersions)
{
    EV1_UPDATE_STRUCT sControl = {};
    // Version 12 is held. A name is U, the version it builds on and the version it leads to, three
    // digits each.
    sControl.un16RefVersion = 12;
    struct Case
    {
        const char* pacName;
        uint32_t un32Decision;
        uint16_t un16Target;
    };
    // 1 collect, 2 not needed, 3 the base is missing; names of another form are not this service's.
    const std::vector<Case> aCases = {
        {"U012013", 1, 13}, {"U011013", 1, 13}, {"U013014", 3, 14}, {"U012012", 2, 12}, {"U01201", 0, 0},
        {"U0120134", 0, 0}, {"X012013", 0, 0},  {"U01a013", 0, 0},  {"U-12013", 0, 0},  {"U 12013", 0, 0},
    };
    for (const Case& rCase : aCases)
    {
        // Starts at 0 for each name, so the 0 expected for a foreign name shows that the target
        // was left unset.
        uint16_t un16Target = 0;
        EXPECT_EQ(EV1_eFileSetDecision(nullptr, rCase.pacName, &un16Target, 8, &sControl), rCase.un32Decision)
            << rCase.pacName;
        EXPECT_EQ(un16Target, rCase.un16Target) << rCase.pacName;
    }
    uint16_t un16Target = 0;
    EXPECT_EQ(EV1_eFileSetDecision(nullptr, "U012013", &un16Target, 8, nullptr), 0U) << "no control record";
}

// ---------------------------------------------------------------------------------------------
// Reference updates (the kit's file-delivery stand-in and update-file shortcut)
// ---------------------------------------------------------------------------------------------

class Ev1Update : public EvService
{
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EvService::SetUp());
        m_oRfd.emplace();
        ASSERT_NO_FATAL_FAILURE(vBuildRef());
        ASSERT_NO_FATAL_FAILURE(vStartEv());
        ASSERT_TRUE(bProduct(EV1_PRODUCT_REFERENCE, 0, 2));
        // Fatal, because the first client is read next and Progress() goes back to it later.
        ASSERT_EQ(m_oRfd->clients().size(), 1U);
        const ds_kit::FakeRfd::Client sClient = m_oRfd->clients()[0];
        EXPECT_EQ(sClient.un8Index, 6);
        EXPECT_EQ(sClient.un16Version, ev_layers::kRefVersion);
        EXPECT_EQ(sClient.un32VersionWidth, 8U);
        // The client must carry the very functions that the tests call directly, otherwise they
        // would exercise code that the service does not use.
        EXPECT_EQ(sClient.eUpdate, EV1_eReferenceUpdate);
        EXPECT_EQ(sClient.sCallbacks.eFileSetDecision, EV1_eFileSetDecision);
        // The argument that the protocol gave with its callbacks. Handing it back lets a test play
        // the part of file delivery; the protocol keeps ownership.
        m_pvControl = sClient.pvArg;
        ASSERT_NE(m_pvControl, nullptr);
    }
    void TearDown() override
    {
        EvService::TearDown();
        m_oRfd.reset();
    }
    // Writes the bytes as an update file, runs the protocol's update callback over it and then
    // sends the END state, after a failure too. The result is that of the update, not of the END
    // call.
    uint32_t eApply(const Bytes& rFile, uint16_t un16Version, uint32_t un32Progress = 0)
    {
        ds_kit::UpdateFile oFile(m_oDir, rFile);
        const uint32_t eResult = oFile.apply(EV1_eReferenceUpdate, m_pvControl, un16Version, un32Progress);
        (void)EV1_eReferenceUpdate(nullptr, RFDINT_UPDATE_STATE_END, nullptr, 0, 0, m_pvControl);
        return eResult;
    }
    // The spare copy. The one in use has the same name without ".b", and updates must leave it
    // alone.
    std::string Other() { return EvDir() + "/evcharging_ref.b.db"; }
    std::vector<uint32_t> Progress() { return m_oRfd->clients()[0].aProgress; }

    std::optional<ds_kit::FakeRfd> m_oRfd;
    void* m_pvControl = nullptr;
};

TEST_F(Ev1Update, AFileIsAppliedToTheOtherCopy)
{
    using ev_layers::UpdateRecord;
    // The first argument is the action: 1 inserts a station, 2 changes one and 0 removes one. Then
    // come the station id and the version of the record.
    UpdateRecord sInsert = ev_layers::Record(1, 20, 6);
    sInsert.un32PositionCode = 3;
    sInsert.un32A = 0x12;
    sInsert.un32B = 0x34;
    sInsert.un32C = 0x567;
    sInsert.n32Brand = 1;
    sInsert.sName = "VOLTA HUB";
    sInsert.sInfo = "TWO BAYS";
    sInsert.sAddress = "12 PIER ST";
    sInsert.sCity = "BROOKLYN";
    sInsert.n32Logo = 7;
    sInsert.n32State = 32;
    // Four digits on purpose: the stored ZIP is padded to five, "02134".
    sInsert.n32Zip = 2134;
    // Types and counts are stored as one byte each in matching order, so {1, 3} and {4, 2} become
    // x'0103' and x'0402'.
    sInsert.aTypes = {1, 3};
    sInsert.aCounts = {4, 2};
    sInsert.n32Amenities1 = 0x0041;
    // The extension has to be skipped exactly. This record is the first of its region, so a wrong
    // skip would garble the records behind it.
    sInsert.bExtension = true;
    sInsert.un32ExtensionBytes = 2;
    UpdateRecord sUnknownBrand = ev_layers::Record(1, 21, 6);
    // The file's brand list has no code 0, and the stored text is then "Brand Unknown".
    sUnknownBrand.n32Brand = 0;
    sUnknownBrand.sName = "PLAIN";
    sUnknownBrand.n32Logo = -1;
    // Carries a city and nothing else; the other columns of station 1 must keep their values.
    UpdateRecord sCity = ev_layers::Record(2, 1, 7);
    sCity.sCity = "QUEENS";
    UpdateRecord sOld = ev_layers::Record(2, 2, 5); // the kept version: read, not written
    sOld.sCity = "NOWHERE";
    sOld.aTypes = {2};
    // A second change to station 1, this time of the types without counts. The type column becomes
    // x'02' and its count 1, while the stored counts stay x'0402' and the city from the earlier
    // record remains.
    UpdateRecord sTypesOnly = ev_layers::Record(2, 1, 8);
    sTypesOnly.aTypes = {2};
    const Bytes aFile = ev_layers::UpdateBody({{4, "NACS", "NORTH AMERICAN"}}, {{1, "VOLTA"}},
                                              {{1518, 8, {sInsert, sUnknownBrand, sCity, sOld, sTypesOnly}},
                                               {1519, 8, {ev_layers::Record(1, 5, 6)}}});
    // Version 6 given here is the one that the Version table must show for type 1 afterwards.
    ASSERT_EQ(eApply(aFile, 6), RFDINT_UPDATE_RESULT_DONE);
    const std::string sOther = Other();
    EXPECT_EQ(QueryFile(sOther, "select * from Version order by type;"), (TextRows{{"0", "2"}, {"1", "6"}}));
    EXPECT_EQ(QueryFile(sOther, "select * from Text where code = 4;"),
              (TextRows{{"4", "NACS", "NORTH AMERICAN"}}));
    EXPECT_EQ(
        QueryFile(
            sOther,
            "select StationID, brand, logoID, name, description, addr, city, state, ZIP, "
            "chargeTypeCount, chargeTypes, chargeNums, amenities from Stations1518 order by StationID;"),
        (TextRows{{"1", "ChargePoint", "7", "Pier Charging", "Level 2 and fast charge", "5 Pier St", "QUEENS",
                   "32", "11201", "1", "x'02'", "x'0402'", "3"},
                  {"2", "EVgo", "12", "Bay Fast", "", "7 Bay Rd", "Staten Island", "32", "10301", "1",
                   "x'03'", "x'06'", "0"},
                  {"20", "VOLTA", "7", "VOLTA HUB", "TWO BAYS", "12 PIER ST", "BROOKLYN", "32", "02134", "2",
                   "x'0103'", "x'0402'", "65"},
                  {"21", "Brand Unknown", "-1", "PLAIN", "", "", "", "-32768", "", "0", "x''", "x''", "0"}}));
    // Region 1519 is listed in the copy once its records have been applied.
    EXPECT_EQ(QueryFile(sOther, "select count(1) from Regions where ID = 1519;"), (TextRows{{"1"}}));
    EXPECT_EQ(QueryFile(EvDir() + "/evcharging_ref.db", "select city from Stations1518 where StationID = 1;"),
              (TextRows{{"Brooklyn"}}))
        << "the copy in use is untouched";
    // One report after each finished region, counting regions and not records.
    EXPECT_EQ(Progress(), (std::vector<uint32_t>{1, 2}));
}

TEST_F(Ev1Update, BadFilesFailAndLeaveNoCopy)
{
    using ev_layers::UpdateRecord;
    // Two types with three counts cannot be paired up, so the record is malformed even though each
    // list can be read.
    UpdateRecord sMismatch = ev_layers::Record(1, 30, 6);
    sMismatch.aTypes = {1, 2};
    sMismatch.aCounts = {1, 2, 3};
    // A complete file; cutting three bytes off its end moves the failure past the texts and
    // brands, to a point where the copy has already been worked on.
    const Bytes aGood =
        ev_layers::UpdateBody({{4, "A", ""}}, {{1, "B"}}, {{1518, 8, {ev_layers::Record(1, 31, 6)}}});
    struct Case
    {
        const char* pacWhat;
        Bytes aFile;
    };
    const std::vector<Case> aCases = {
        {"counts unlike the types",
         ev_layers::UpdateBody({{4, "A", ""}}, {{1, "B"}}, {{1518, 8, {sMismatch}}})},
        {"no regions", ev_layers::UpdateBody({{4, "A", ""}}, {{1, "B"}}, {}, 0)},
        {"a repeated brand code",
         ev_layers::UpdateBody({{4, "A", ""}}, {{1, "B"}, {1, "C"}}, {{1518, 8, {}}})},
        {"cut inside a region", Bytes(aGood.begin(), aGood.end() - 3)},
        {"empty", Bytes{}},
    };
    for (const Case& rCase : aCases)
    {
        EXPECT_EQ(eApply(rCase.aFile, 6), RFDINT_UPDATE_RESULT_FAILED) << rCase.pacWhat;
        // A failed update must take its spare copy with it, or a half-written database could be
        // found there later.
        EXPECT_FALSE(std::filesystem::exists(Other())) << rCase.pacWhat;
    }
}

TEST_F(Ev1Update, AResumeWithoutItsUnfinishedCopyStartsAgain)
{
    const Bytes aFile = ev_layers::UpdateBody(
        {{4, "A", ""}}, {{1, "B"}},
        {{1518, 8, {ev_layers::Record(0, 1, 6)}}, {1519, 8, {ev_layers::Record(1, 40, 6)}}});
    // The last argument claims that one region is already done, but no spare copy holds that work.
    ASSERT_EQ(eApply(aFile, 6, 1), RFDINT_UPDATE_RESULT_DONE);
    // The leading 0 takes back the stale progress before both regions are counted again.
    EXPECT_EQ(Progress(), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_TRUE(QueryFile(Other(), "select * from Stations1518 where StationID = 1;").empty())
        << "region 1 was applied again";
    // The second region is applied as well, so starting again does not cost the rest of the file.
    EXPECT_EQ(QueryFile(Other(), "select count(1) from Stations1519;"), (TextRows{{"1"}}));
}

} // namespace

namespace
{

TEST_F(Ev1Update, ABrandCodeZeroOfTheFileKeepsItsOwnText)
{
    ev_layers::UpdateRecord sRecord = ev_layers::Record(1, 50, 6);
    // Code 0 is in this file's brand list, so its text "INDEPENDENT" is stored; the unknown-brand
    // text is for files that leave code 0 undefined.
    sRecord.n32Brand = 0;
    sRecord.sName = "OWN";
    ev_layers::UpdateRecord sUnknownCode = ev_layers::Record(1, 51, 6);
    // An undefined code other than 0 gives an empty brand, not the unknown-brand text, and the
    // update still succeeds.
    sUnknownCode.n32Brand = 9; // not in the file: no brand
    const Bytes aFile =
        ev_layers::UpdateBody({{4, "A", ""}}, {{0, "INDEPENDENT"}}, {{1518, 8, {sRecord, sUnknownCode}}});
    ASSERT_EQ(eApply(aFile, 6), RFDINT_UPDATE_RESULT_DONE);
    EXPECT_EQ(
        QueryFile(Other(),
                  "select StationID, brand from Stations1518 where StationID >= 50 order by StationID;"),
        (TextRows{{"50", "INDEPENDENT"}, {"51", ""}}));
}

} // namespace
