// The tabular-weather protocol against a recording service table: location ids, the records of
// forecast and ski units, repeated units, the cache slots and "cache.bin" (written by the
// protocol and built by hand), the fill of new entries, slot expiry, and the location update
// through the file-delivery client, resumed part by part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <zlib.h>

#include "core/kra.h"
#include "core/location.h"
#include "core/locid.h"
#include "data/sql.h"
#include "dataservices/support/environment.h"
#include "dataservices/support/fakes.h"
#include "dataservices/support/fixtures.h"
#include "dataservices/weather/forecast.h"
#include "dataservices/weather/tab_weather.h"
#include "dataservices/weather/weather1.h"
#include "dataservices/weather/weather1_private.h"
#include "dataservices/weather/weather_msg.h"
#include "osal/osal_file.h"
#include "osal/osal_ll.h"

namespace
{

using ds_kit::BitWriter;
using ds_kit::Bytes;

// What the protocol told the service.
struct Seen
{
    std::vector<std::string> asCalls;                        // slot names in order
    std::vector<uint32_t> aun32Ids;                          // ids of forecast or ski records
    std::vector<WEATHER_FORECAST_RECORD_STRUCT> asForecasts; // forecast records
    std::vector<WEATHER_SKI_RECORD_STRUCT> asSkis;           // ski records
    uint32_t un32Refuse = 0xFFFFFFFF;                        // the id whose record is refused
    std::string sInUse, sOther;                              // reference paths for an update
};
// The table's slots are plain functions with no room for captured state, so they reach the
// recorder through this pointer. SetUp aims it at the fixture's m_sSeen. Assigning a new Seen to
// m_sSeen therefore clears the record in place, even while a protocol is running.
Seen* gpsSeen = nullptr;

// Stands in both the forecast and the ski lock slot, as bUnlock does for unlocking, so "lock" in
// the call list does not tell which of the two was taken.
BOOLEAN bLock(DATA_SERVICE_OBJECT)
{
    gpsSeen->asCalls.push_back("lock");
    return TRUE;
}
BOOLEAN bUnlock(DATA_SERVICE_OBJECT)
{
    gpsSeen->asCalls.push_back("unlock");
    return TRUE;
}
// Records the call before deciding the result, so a refused record still shows up in all three
// lists. The stored copy keeps its psSlot pointer, which the tests compare with the protocol's
// slot array.
BOOLEAN bForecast(DATA_SERVICE_OBJECT, uint32_t un32Id, uint32_t un32Slot,
                  const WEATHER_FORECAST_RECORD_STRUCT* psRecord)
{
    gpsSeen->asCalls.push_back("forecast " + std::to_string(un32Slot));
    gpsSeen->aun32Ids.push_back(un32Id);
    gpsSeen->asForecasts.push_back(*psRecord);
    return un32Id == gpsSeen->un32Refuse ? FALSE : TRUE;
}
// No slot number is passed for ski records, and un32Refuse has no effect here: each ski record is
// accepted.
BOOLEAN bSki(DATA_SERVICE_OBJECT, uint32_t un32Id, const WEATHER_SKI_RECORD_STRUCT* psRecord)
{
    gpsSeen->asCalls.push_back("ski");
    gpsSeen->aun32Ids.push_back(un32Id);
    gpsSeen->asSkis.push_back(*psRecord);
    return TRUE;
}
BOOLEAN bReleaseForecast(DATA_SERVICE_OBJECT, WEATHER1_CACHE_SLOT_STRUCT*)
{
    gpsSeen->asCalls.push_back("release forecast");
    return TRUE;
}
BOOLEAN bRefreshForecast(DATA_SERVICE_OBJECT, WEATHER1_CACHE_SLOT_STRUCT*)
{
    gpsSeen->asCalls.push_back("refresh forecast");
    return TRUE;
}
BOOLEAN bReleaseSki(DATA_SERVICE_OBJECT, WEATHER1_CACHE_SLOT_STRUCT*)
{
    gpsSeen->asCalls.push_back("release ski");
    return TRUE;
}
BOOLEAN bRefreshSki(DATA_SERVICE_OBJECT, WEATHER1_CACHE_SLOT_STRUCT*)
{
    gpsSeen->asCalls.push_back("refresh ski");
    return TRUE;
}
// The paths are read from the recorder at the time of the call, so a test must set sInUse and
// sOther before it starts an update.
BOOLEAN bPaths(DATA_SERVICE_OBJECT, STRING_OBJECT* phInUse, STRING_OBJECT* phOther)
{
    *phInUse = STRING_hCreate(gpsSeen->sInUse.c_str(), 0);
    *phOther = STRING_hCreate(gpsSeen->sOther.c_str(), 0);
    return TRUE;
}

// Starts from a copy of the real table and replaces the slots whose use the tests observe. The
// protocol is given the address of the fixture's copy, so that copy has to stay in place until the
// protocol is destroyed.
TAB_WEATHER_SERVICE_INTERFACE_STRUCT sRecordingTable()
{
    TAB_WEATHER_SERVICE_INTERFACE_STRUCT sTable = TAB_WEATHER; // the database slots stay real
    sTable.bLockForecasts = bLock;
    sTable.bLockSki = bLock;
    sTable.bUnlockForecasts = bUnlock;
    sTable.bUnlockSki = bUnlock;
    sTable.bUpdateForecast = bForecast;
    sTable.bUpdateSkiConditions = bSki;
    sTable.bReleaseForecastSlot = bReleaseForecast;
    sTable.bRefreshForecastSlot = bRefreshForecast;
    sTable.bReleaseSkiSlot = bReleaseSki;
    sTable.bRefreshSkiSlot = bRefreshSki;
    sTable.bGetReferenceDbPaths = bPaths;
    return sTable;
}

// Location ids as the broadcast writes them.
void vPutId(BitWriter& rW, uint32_t un32Code, uint32_t un32State, uint32_t un32Index)
{
    // Code 0 is followed by nothing and means the next index of the same state; 1 brings a new
    // index, 2 a new state starting at index 1, and 3 brings both. Code 3 with state 32 and index
    // 7 takes 2 + 7 + 6 = 15 bits and gives id 0x2007.
    rW.put(un32Code, 2);
    if (un32Code == 1)
    {
        rW.put(un32Index, 6);
    }
    else if (un32Code >= 2)
    {
        rW.put(un32State, 7);
        if (un32Code == 3)
        {
            rW.put(un32Index, 6);
        }
    }
}

// An absent field still costs its presence bit. The reader has no other way to find the next
// field, so the order and widths of these calls are the record format itself.
void vOptional(BitWriter& rW, bool bPresent, uint32_t un32Value, uint32_t un32Bits)
{
    rW.put(bPresent ? 1 : 0, 1);
    if (bPresent)
    {
        rW.put(un32Value, un32Bits);
    }
}

// A forecast record with current temperature and the codes given (others absent).
void vPutForecast(BitWriter& rW, uint32_t un32Code, uint32_t un32State, uint32_t un32Index,
                  uint32_t un32Event, int32_t n32Current, uint32_t un32Cloud = 8, uint32_t un32Air = 8,
                  bool bExtension = false)
{
    vPutId(rW, un32Code, un32State, un32Index);
    rW.put(un32Event, 6);
    // The cast keeps the low eight bits in two's complement: -3 is written as 0xFD and has to come
    // back as -3. Without it a negative value would not fit the eight-bit field.
    vOptional(rW, true, static_cast<uint8_t>(n32Current), 8);
    vOptional(rW, false, 0, 8); // high
    vOptional(rW, false, 0, 8); // low
    vOptional(rW, true, 4, 3);  // chance code 4: 50 %
    vOptional(rW, false, 0, 7); // precipitation
    vOptional(rW, true, 0x35, 8);
    vOptional(rW, false, 0, 3); // humidity
    // Three bits hold 0 to 7, so the default of 8 cannot be a code and serves as "absent", here
    // and for the air quality below.
    vOptional(rW, un32Cloud < 8, un32Cloud, 3);
    vOptional(rW, false, 0, 3); // UV
    vOptional(rW, un32Air < 8, un32Air, 3);
    vOptional(rW, false, 0, 4); // pollen
    rW.put(bExtension ? 1 : 0, 1);
    if (bExtension)
    {
        // The length byte counts one less than the bytes that follow, so 1 announces two. A reader
        // that skipped the wrong number would start the next record at a wrong bit.
        rW.put(1, 8).put(0xAB, 8).put(0xCD, 8); // two bytes skipped
    }
}

Bytes ForecastUnit(uint32_t un32Slot, const std::function<void(BitWriter&)>& tRecords)
{
    BitWriter oW;
    // Four bits of version, three of type and four of slot: the records start at bit 11, not on a
    // byte boundary. In the first byte the version is the high nibble, the type sits in bits 1 to
    // 3, and the lowest bit already belongs to the slot.
    oW.put(1, 4).put(0, 3).put(un32Slot, 4);
    tRecords(oW);
    oW.align();
    return ds_kit::WithCrc(oW.bytes());
}

// Type 1 has no slot field, so its records start at bit 7. Such a unit is kept in the one slot
// WEATHER_SKI_SLOT.
Bytes SkiUnit(const std::function<void(BitWriter&)>& tRecords)
{
    BitWriter oW;
    oW.put(1, 4).put(1, 3);
    tRecords(oW);
    oW.align();
    return ds_kit::WithCrc(oW.bytes());
}

void vPutSki(BitWriter& rW, uint32_t un32State, uint32_t un32Index)
{
    // Code 3 gives the state and the index outright, which lets the record stand first in a unit,
    // where there is no earlier id to build on.
    vPutId(rW, 3, un32State, un32Index);
    // A yes/no field is a presence bit and then, if present, its value. An absent one is read as
    // 2, as the checks of eSnowMade and eSnowboarding show.
    rW.put(1, 1).put(1, 1);       // operational: yes
    vOptional(rW, true, 26, 6);   // event
    vOptional(rW, true, 0xFC, 8); // -4 degrees
    for (int i = 0; i < 7; ++i)
    {
        // Six absent fields cost one bit each before trails is written. If the reader missed one
        // of them, trails and the yes/no fields after it would come out wrong.
        vOptional(rW, i == 6, 9, 4); // only trails (the last optional field)
    }
    // Read as groups, the bits are 0 for snow made, 1 1 for groomed, 1 0 for night skiing and 0
    // for snowboarding.
    rW.put(0, 1).put(1, 1).put(1, 1).put(1, 1).put(0, 1).put(
        0, 1);    // snow made ?, groomed yes, night no, board ?
    rW.put(0, 1); // no extension
}

// Each test gets its own data directory, clock setting, recorder and service table, but creates
// the protocol itself, because several tests need something on disk first or other creation flags.
// m_oDir is declared first and so is destroyed last, after everything that may use its files.
class Weather1Test : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(ds_kit::StartOsal());
        // The clock is set anew for each test, so a test that moves it forward leaves no trace in
        // the next one.
        ASSERT_TRUE(ds_kit::SetClock());
        ASSERT_EQ(KRA_eInitialize(m_oDir.path("data").c_str(), nullptr, nullptr, nullptr),
                  KRA_RETURN_CODE_SUCCESS);
        gpsSeen = &m_sSeen;
        m_sTable = sRecordingTable();
        // Set before a protocol exists, so that one created by a test finds the recording
        // functions from its first call.
        WEATHER1_vSetServiceTable(&m_sTable);
        m_hOwner = KRAO_hCreate("Weather1Test", 8, nullptr, 0);
        ASSERT_NE(m_hOwner, nullptr);
    }
    void TearDown() override
    {
        // The protocol goes first: its destruction may still write the cache file, and it was
        // created with m_hOwner and the table taken away below. Tests that destroy it themselves
        // set the handle to null so that it is not destroyed a second time here.
        WEATHER1_vDestroy(m_hProtocol);
        KRAO_vDestroy(m_hOwner);
        WEATHER1_vSetServiceTable(nullptr);
        gpsSeen = nullptr;
        EXPECT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    }

    WEATHER1_OBJECT hCreate(uint8_t bFileUpdates = 0, uint8_t bDropCache = 0)
    {
        // The final 9 is the data version that the update client is registered with; the location
        // update test finds it again in un16Version.
        return WEATHER1_hCreate(m_pvService, m_hOwner, bFileUpdates, bDropCache, 9);
    }
    BOOLEAN bProcess(const Bytes& rUnit)
    {
        OSAL_BUFFER_OBJECT hAu = m_oPool.buffer(rUnit);
        // The handle goes in by address because the protocol may keep the buffer and clear it. A
        // handle that is still set afterwards belongs to the test and is freed, or the pool would
        // slowly run dry.
        const BOOLEAN bDone = WEATHER1_bProcessPayload(m_hProtocol, &hAu);
        if (hAu != nullptr)
        {
            (void)OSAL_eBufferFree(hAu);
        }
        return bDone;
    }
    // Has to match the place where the protocol puts its file below the data directory given to
    // KRA_eInitialize.
    std::string cachePath() const { return m_oDir.path("data") + "/weather/cache.bin"; }

    ds_kit::TempDir m_oDir;
    ds_kit::BufferPool m_oPool{1024, 64};
    Seen m_sSeen;
    TAB_WEATHER_SERVICE_INTERFACE_STRUCT m_sTable = {};
    int m_iService = 0;
    void* m_pvService = &m_iService; // the service handle the protocol hands back
    KRA_OBJECT m_hOwner = nullptr;
    WEATHER1_OBJECT m_hProtocol = nullptr;
};

TEST_F(Weather1Test, LocationIdCodes)
{
    struct Case
    {
        uint32_t un32Code, un32State, un32Index; // what is written
        int32_t n32Previous;                     // the id before
        int32_t n32Id;                           // what is read
    };
    // Code 0 adds one to the low byte alone: 0x20FF becomes 0x2000 and 0xFFFF becomes 0xFF00, with
    // no carry into the state. Code 1 keeps state 0x20 of the previous id, and code 2 starts state
    // 6 at index 1, which gives 0x0601.
    for (const Case& rCase :
         {Case{0, 0, 0, 0x2001, 0x2002}, Case{0, 0, 0, 0x20FF, 0x2000}, Case{1, 0, 5, 0x2001, 0x2005},
          Case{2, 6, 0, 0x2001, 0x0601}, Case{3, 32, 7, 0x0601, 0x2007}, Case{0, 0, 0, 0xFFFF, 0xFF00}})
    {
        BitWriter oW;
        vPutId(oW, rCase.un32Code, rCase.un32State, rCase.un32Index);
        oW.align();
        WEATHER1_BIT_READER sReader = {oW.bytes().data(), oW.bytes().size(), 0};
        EXPECT_EQ(WEATHER1_n32ReadLocationId(&sReader, rCase.n32Previous), rCase.n32Id) << rCase.un32Code;
    }
    const uint8_t un8Short = 0xC0; // code 3 with only 6 more bits
    WEATHER1_BIT_READER sShort = {&un8Short, 1, 0};
    // Code 3 needs 13 bits after the code. Running out is reported as -1, which cannot be mistaken
    // for an id, since ids are not negative.
    EXPECT_EQ(WEATHER1_n32ReadLocationId(&sShort, 0x2001), -1);
}

TEST_F(Weather1Test, ForecastRecordsReachTheServiceUnderItsLock)
{
    m_hProtocol = hCreate();
    ASSERT_NE(m_hProtocol, nullptr);
    const Bytes aUnit =
        ForecastUnit(4,
                     [](BitWriter& rW)
                     {
                         // The service is expected to get id 0x2001, that is state 32 (0x20) in
                         // the high byte and index 1 in the low one. The extension stands in the
                         // first record so that the second one proves it was skipped correctly.
                         vPutForecast(rW, 3, 32, 1, 47, -3, 7, 7, true); // cloud 7, air 7, an extension
                         vPutForecast(rW, 0, 0, 0, 55, 20, 2, 3);        // the next index of the state
                         // Header, two records and these nine bits make 11 + 82 + 45 + 9 = 147
                         // bits, padded to 152. Five bits are left where the index needs six, so
                         // no third id can be read.
                         rW.put(3, 2).put(6, 7);                         // a record cut short
                     });
    // A record cut short at the end does not fail the unit; the two complete records before it
    // stand.
    ASSERT_EQ(bProcess(aUnit), TRUE);
    // One lock spans all records of the unit, rather than one for each record.
    ASSERT_EQ(m_sSeen.asCalls, (std::vector<std::string>{"lock", "forecast 4", "forecast 4", "unlock"}));
    EXPECT_EQ(m_sSeen.aun32Ids, (std::vector<uint32_t>{0x2001, 0x2002}));
    const WEATHER_FORECAST_RECORD_STRUCT& rFirst = m_sSeen.asForecasts[0];
    EXPECT_EQ(rFirst.un8EventCode, 47);
    EXPECT_EQ(rFirst.n16Current, -3);
    EXPECT_EQ(rFirst.un8Chance, 50);
    EXPECT_EQ(rFirst.un8Wind, 0x35);
    EXPECT_EQ(rFirst.un32Cloud, 5u);      // 5-7 are stored as 5
    EXPECT_EQ(rFirst.un32AirQuality, 6u); // 6-7 are stored as 6
    EXPECT_EQ(rFirst.un16Flags, WEATHER_FORECAST_CURRENT | WEATHER_FORECAST_CHANCE | WEATHER_FORECAST_WIND |
                                    WEATHER_FORECAST_CLOUD | WEATHER_FORECAST_AIR);
    const WEATHER1_CACHE_SLOT_STRUCT* pasSlots = WEATHER1_pasSlots(m_hProtocol);
    EXPECT_EQ(rFirst.psSlot, &pasSlots[4]);
    EXPECT_EQ(m_sSeen.asForecasts[1].un32Cloud, 2u);
    EXPECT_GE(pasSlots[4].un32Time, ds_kit::kTestTime); // now, as the clock runs on
    EXPECT_LT(pasSlots[4].un32Time, ds_kit::kTestTime + 60);
    // State and index in the slot come from the first record of the unit, 0x2001, and not from the
    // last one, 0x2002.
    EXPECT_EQ(pasSlots[4].un8State, 32);
    EXPECT_EQ(pasSlots[4].un8Index, 1);
    // The slot holds the payload without its four CRC bytes: 19 bytes for the 152 bits built
    // above.
    EXPECT_EQ(pasSlots[4].un32Length, aUnit.size() - 4);

    // The same unit again only renews the slot: no record is parsed.
    m_sSeen = Seen{};
    // Moving the clock makes the renewed time distinguishable from the time the unit was first
    // stored.
    ASSERT_TRUE(ds_kit::SetClock(ds_kit::kTestTime + 100));
    ASSERT_EQ(bProcess(aUnit), TRUE);
    EXPECT_EQ(m_sSeen.asCalls, (std::vector<std::string>{"refresh forecast"}));
    EXPECT_GE(pasSlots[4].un32Time, ds_kit::kTestTime + 100);
    EXPECT_LT(pasSlots[4].un32Time, ds_kit::kTestTime + 160);

    // Other content in the slot releases the old objects first; a refused record ends the walk.
    m_sSeen = Seen{};
    // Must follow the reset above, which puts un32Refuse back to a value that no id in these tests
    // has.
    m_sSeen.un32Refuse = 0x2001;
    // The unit counts as processed even though the service refused its first record. The lock is
    // still given back, and 0x2002 is not offered.
    ASSERT_EQ(bProcess(ForecastUnit(4,
                                    [](BitWriter& rW)
                                    {
                                        vPutForecast(rW, 3, 32, 1, 12, 9);
                                        vPutForecast(rW, 0, 0, 0, 12, 9);
                                    })),
              TRUE);
    EXPECT_EQ(m_sSeen.asCalls,
              (std::vector<std::string>{"release forecast", "lock", "forecast 4", "unlock"}));
}

TEST_F(Weather1Test, UnitsThatCannotBeUsedChangeNothing)
{
    m_hProtocol = hCreate();
    ASSERT_NE(m_hProtocol, nullptr);
    const auto aGood = ForecastUnit(2, [](BitWriter& rW) { vPutForecast(rW, 2, 6, 0, 1, 1); });
    Bytes aBadCrc = aGood;
    // One bit of the content is flipped while the old CRC stays, so the two no longer agree.
    aBadCrc[2] ^= 0x10;
    Bytes aVersion2 = aGood;
    aVersion2[0] = static_cast<uint8_t>((aVersion2[0] & 0x0F) | 0x20);
    Bytes aType5(aGood.begin(), aGood.end() - 4);
    // The mask 0xF1 clears the three type bits and leaves the version and the first slot bit
    // alone; 5 << 1 then sets the type. The CRC was cut off above and is computed again below, so
    // the type is the one thing wrong.
    aType5[0] = static_cast<uint8_t>((aType5[0] & 0xF1) | (5 << 1));
    aType5 = ds_kit::WithCrc(aType5);
    // A payload longer than one block of the protocol's pool is dropped before it is stored.
    const auto aLong = ForecastUnit(2,
                                    [](BitWriter& rW)
                                    {
                                        // With its extension a record takes 69 bits, and the
                                        // first, which names its state, 76. With the header that
                                        // is 55218 bits, or 6903 bytes, well over the 5120 that
                                        // fit.
                                        for (int i = 0; i < 800; ++i)
                                        {
                                            vPutForecast(rW, i == 0 ? 2 : 0, 6, 0, 1, 1, 1, 1, true);
                                        }
                                    });
    ASSERT_GT(aLong.size() - 4, 5120u);
    struct Case
    {
        const char* pacName; // what is wrong
        Bytes aUnit;         // the unit
    };
    // The slot field could hold 12, but no forecast slot has that number. An id code of 1 keeps
    // the state of the previous record, which the first record of a unit does not have.
    for (const Case& rCase :
         {Case{"bad CRC", aBadCrc}, Case{"version 2", aVersion2}, Case{"type 5", aType5},
          Case{"slot 12", ForecastUnit(12, [](BitWriter& rW) { vPutForecast(rW, 2, 6, 0, 1, 1); })},
          Case{"first id code 1", ForecastUnit(2, [](BitWriter& rW) { vPutForecast(rW, 1, 0, 4, 1, 1); })},
          Case{"longer than a block", aLong}})
    {
        EXPECT_EQ(bProcess(rCase.aUnit), FALSE) << rCase.pacName;
    }
    // Checked after the whole loop: none of the units got as far as a lock, a release or a
    // refresh.
    EXPECT_TRUE(m_sSeen.asCalls.empty());
    EXPECT_EQ(WEATHER1_bHasCachedData(m_hProtocol), FALSE);
    // Ski reports are ignored until enabled.
    const Bytes aSki = SkiUnit([](BitWriter& rW) { vPutSki(rW, 6, 1); });
    // Ignored is not failed, hence TRUE. Nor is the unit kept: the same bytes are parsed into a
    // record once reports are enabled, where a stored unit would have been taken as a repeat.
    EXPECT_EQ(bProcess(aSki), TRUE);
    EXPECT_TRUE(m_sSeen.asCalls.empty());
    ASSERT_EQ(WEATHER1_bEnableSkiReports(m_hProtocol), TRUE);
    EXPECT_EQ(bProcess(aSki), TRUE);
    ASSERT_EQ(m_sSeen.asSkis.size(), 1u);
    const WEATHER_SKI_RECORD_STRUCT& rSki = m_sSeen.asSkis[0];
    EXPECT_EQ(m_sSeen.aun32Ids[0], 0x601u);
    EXPECT_EQ(rSki.eOperational, 1u);
    EXPECT_EQ(rSki.n16Temperature, -4);
    EXPECT_EQ(rSki.un8Trails, 9);
    EXPECT_EQ(rSki.un16Flags, WEATHER_SKI_EVENT | WEATHER_SKI_TEMPERATURE | WEATHER_SKI_TRAILS);
    EXPECT_EQ(rSki.eSnowMade, 2u);
    EXPECT_EQ(rSki.eGroomed, 1u);
    EXPECT_EQ(rSki.eNightSkiing, 0u);
    EXPECT_EQ(rSki.eSnowboarding, 2u);
    EXPECT_EQ(rSki.psSlot, &WEATHER1_pasSlots(m_hProtocol)[WEATHER_SKI_SLOT]);
}

// The file with the CRC of its header (bytes 0-179) at 180.
Bytes Resealed(Bytes aFile)
{
    // The sum stops at byte 180 so that it does not cover itself. Anything changed in the header
    // afterwards needs a new seal, while payload bytes have their own CRC in the slot record.
    const auto un32Crc = static_cast<uint32_t>(crc32(0, aFile.data(), 180));
    for (int i = 0; i < 4; ++i)
    {
        aFile[180 + i] = static_cast<uint8_t>(un32Crc >> (8 * i));
    }
    return aFile;
}

// The header and slot records of a hand-built "cache.bin", little-endian, with its CRC.
Bytes CacheFile(const std::vector<std::pair<uint32_t, Bytes>>& rSlots, uint32_t un32Version = 2)
{
    // Four bytes of version, eleven slot records of 16 bytes and the CRC make 4 + 176 + 4 = 184.
    // Records left at zero are unused slots.
    Bytes aFile(184, 0);
    const auto vPut = [&aFile](size_t tAt, uint32_t un32Value)
    {
        for (int i = 0; i < 4; ++i)
        {
            aFile[tAt + i] = static_cast<uint8_t>(un32Value >> (8 * i));
        }
    };
    vPut(0, un32Version);
    Bytes aPayloads;
    for (size_t tSlot = 0; tSlot < rSlots.size(); ++tSlot)
    {
        const auto& [un32Time, aUnit] = rSlots[tSlot];
        // The position in the list is the slot number, so a time of 0 leaves a gap without moving
        // the slots after it.
        if (un32Time == 0)
        {
            continue;
        }
        const Bytes aBody(aUnit.begin(), aUnit.end() - 4); // stored without the CRC
        // Within a record the time is at offset 0, the payload's CRC at 8 and its length at 12.
        // Slot 1 starts at byte 20, so its CRC is at 28 and its length at 32.
        const size_t tAt = 4 + tSlot * 16;
        vPut(tAt, un32Time);
        vPut(tAt + 8, ds_kit::Crc32(aBody));
        vPut(tAt + 12, static_cast<uint32_t>(aBody.size()));
        // Payloads follow each other in slot order with nothing between them. Where one starts is
        // known only from the lengths of those before it.
        aPayloads.insert(aPayloads.end(), aBody.begin(), aBody.end());
    }
    aFile.insert(aFile.end(), aPayloads.begin(), aPayloads.end());
    return Resealed(aFile);
}

// Creates the last directory of the path if needed and ignores the result, as it often exists
// already. The stream is closed on return, so the file is complete before a protocol is created to
// read it.
void vWrite(const std::string& sPath, const Bytes& rBytes)
{
    (void)::mkdir(sPath.substr(0, sPath.rfind('/')).c_str(), 0700);
    std::ofstream oOut(sPath, std::ios::binary | std::ios::trunc);
    oOut.write(reinterpret_cast<const char*>(rBytes.data()), static_cast<std::streamsize>(rBytes.size()));
}

bool bExists(const std::string& sPath)
{
    struct stat sStat = {};
    return ::stat(sPath.c_str(), &sStat) == 0;
}

TEST_F(Weather1Test, TheCacheFileKeepsTheLastHalfHour)
{
    // Written at destruction only when a unit was stored.
    m_hProtocol = hCreate();
    WEATHER1_vDestroy(m_hProtocol);
    m_hProtocol = nullptr;
    EXPECT_FALSE(bExists(cachePath()));

    m_hProtocol = hCreate();
    const Bytes aUnit = ForecastUnit(3, [](BitWriter& rW) { vPutForecast(rW, 3, 32, 1, 47, 5); });
    ASSERT_EQ(bProcess(aUnit), TRUE);
    // Copied out now, because the slot array belongs to the protocol that is destroyed next.
    const uint32_t un32Stored = WEATHER1_pasSlots(m_hProtocol)[3].un32Time;
    WEATHER1_vDestroy(m_hProtocol);
    m_hProtocol = nullptr;
    ASSERT_TRUE(bExists(cachePath()));
    // No temporary file is left beside the finished one.
    EXPECT_FALSE(bExists(cachePath() + ".new"));

    // Read back: the slot is in use, and the same unit is taken as a repeat.
    m_hProtocol = hCreate();
    const WEATHER1_CACHE_SLOT_STRUCT* pasSlots = WEATHER1_pasSlots(m_hProtocol);
    EXPECT_EQ(pasSlots[3].un32Time, un32Stored);
    EXPECT_EQ(pasSlots[3].un8State, 32);
    m_sSeen = Seen{};
    ASSERT_EQ(bProcess(aUnit), TRUE);
    EXPECT_EQ(m_sSeen.asCalls, (std::vector<std::string>{"refresh forecast"}));
    WEATHER1_vDestroy(m_hProtocol);
    m_hProtocol = nullptr;

    // Hand-built files: age in whole minutes against now.
    const uint32_t un32Now = ds_kit::kTestTime; // 1700000000 = minute 28333333 + 20 s
    // 28333333 * 60 = 1699999980, the start of the current minute, from which the ages below are
    // measured.
    const uint32_t un32Minute = un32Now / 60 * 60;
    const Bytes aOld = ForecastUnit(0, [](BitWriter& rW) { vPutForecast(rW, 3, 32, 2, 1, 1); });
    const Bytes aKept = ForecastUnit(1, [](BitWriter& rW) { vPutForecast(rW, 3, 32, 3, 2, 2); });
    // The first slot is 31 whole minutes old. The second is stamped in minute 28333303, at its
    // last second, and so counts as 30 minutes although 1761 seconds have passed.
    vWrite(cachePath(), CacheFile({{un32Minute - 31 * 60, aOld}, {un32Minute - 30 * 60 + 59, aKept}}));
    ASSERT_TRUE(ds_kit::SetClock(un32Now));
    m_hProtocol = hCreate();
    // Fetched again, since the earlier pointer led into a protocol that no longer exists.
    pasSlots = WEATHER1_pasSlots(m_hProtocol);
    EXPECT_EQ(pasSlots[0].un32Time, 0u);                        // 31 minutes: skipped
    EXPECT_EQ(pasSlots[1].un32Time, un32Minute - 30 * 60 + 59); // 30 minutes: loaded, after the skipped bytes
    EXPECT_EQ(WEATHER1_bHasCachedData(m_hProtocol), TRUE);
    WEATHER1_vDestroy(m_hProtocol);
    m_hProtocol = nullptr;

    // Damaged files are discarded whole (and deleted).
    Bytes aBadCrc = CacheFile({{un32Now, aKept}});
    // Byte 181 lies inside the stored CRC, so the header itself is intact and just the comparison
    // fails.
    aBadCrc[181] ^= 1;
    Bytes aBadPayload = CacheFile({{un32Now, aKept}});
    // The header stays valid here, so the damage can be noticed only when the payload is compared
    // with the CRC in its slot record.
    aBadPayload.back() ^= 0x80;
    Bytes aLong = CacheFile({{un32Now, aKept}});
    // Bytes 16 and 17 are the low half of slot 0's length: 0x1401 = 5121, one more than is
    // allowed. The header is sealed again so that its CRC does not reject the file first.
    aLong[4 + 12] = 0x01;
    aLong[4 + 13] = 0x14; // 5121 bytes
    aLong = Resealed(aLong);
    Bytes aCut = CacheFile({{un32Now, aKept}, {un32Now, aOld}});
    // The loss falls on the second payload. The first is complete, yet the file is expected to
    // yield no slot at all.
    aCut.resize(aCut.size() - 3);
    struct Case
    {
        const char* pacName; // what is wrong
        Bytes aFile;         // the file
    };
    for (const Case& rCase :
         {Case{"header CRC", aBadCrc}, Case{"payload CRC", aBadPayload}, Case{"payload over 5120", aLong},
          Case{"cut short", aCut}, Case{"version 1", CacheFile({{un32Now, aKept}}, 1)}})
    {
        vWrite(cachePath(), rCase.aFile);
        m_hProtocol = hCreate();
        ASSERT_NE(m_hProtocol, nullptr) << rCase.pacName;
        EXPECT_EQ(WEATHER1_bHasCachedData(m_hProtocol), FALSE) << rCase.pacName;
        EXPECT_FALSE(bExists(cachePath())) << rCase.pacName;
        WEATHER1_vDestroy(m_hProtocol);
        m_hProtocol = nullptr;
    }

    // Dropping the cache deletes the file unread.
    vWrite(cachePath(), CacheFile({{un32Now, aKept}}));
    // The file just written is valid and fresh, so without the drop flag its slot would be loaded.
    m_hProtocol = hCreate(0, 1);
    EXPECT_EQ(WEATHER1_bHasCachedData(m_hProtocol), FALSE);
    EXPECT_FALSE(bExists(cachePath()));
}

TEST_F(Weather1Test, SlotsExpireAndFillNewEntries)
{
    m_hProtocol = hCreate();
    ASSERT_EQ(bProcess(ForecastUnit(5,
                                    [](BitWriter& rW)
                                    {
                                        vPutForecast(rW, 3, 32, 1, 47, 5);
                                        vPutForecast(rW, 0, 0, 0, 48, 6);
                                    })),
              TRUE);
    ASSERT_EQ(WEATHER1_bEnableSkiReports(m_hProtocol), TRUE);
    ASSERT_EQ(bProcess(SkiUnit([](BitWriter& rW) { vPutSki(rW, 6, 1); })), TRUE);

    // New entries of the two locations take the cached records with the slots' time.
    LOCID_OBJECT hLocId = LOCID_hCreateTyped(0x2002, LOCID_TYPE_WEATHER, nullptr);
    LOCATION_OBJECT hLocation = LOCATION_hCreateInternal(nullptr, hLocId, 0, 0, 0, 0, nullptr, nullptr, 0);
    LOCID_OBJECT hSkiId = LOCID_hCreateTyped(0x601, LOCID_TYPE_WEATHER, nullptr);
    LOCATION_OBJECT hSkiLocation = LOCATION_hCreateInternal(nullptr, hSkiId, 0, 0, 0, 0, nullptr, nullptr, 0);
    // The entries are created after the units were processed, so the cached payloads are their one
    // source of data. Location 0x2002 is the second record of its unit, which means the fill has
    // to walk past the first.
    DE_OBJECT hEntry = WEATHER_MSG_hCreate(m_hOwner, 8, hLocation, nullptr, WEATHER_REPORT_TYPE_FORECAST);
    DE_OBJECT hSkiEntry = WEATHER_MSG_hCreate(m_hOwner, 8, hSkiLocation, nullptr, WEATHER_REPORT_TYPE_SKI);
    OSAL_LL_OBJECT hList = nullptr;
    ASSERT_EQ(OSAL_eLinkedListCreate(&hList, "Weather1Test:Entries", nullptr, OSAL_LL_OPTION_LINEAR),
              OSAL_SUCCESS);
    ASSERT_EQ(OSAL_eLinkedListAdd(hList, nullptr, hEntry), OSAL_SUCCESS);
    // Without a service handle the fill is refused.
    EXPECT_EQ(WEATHER1_bFillForecasts(m_hProtocol, nullptr, hList), FALSE);
    const WEATHER1_CACHE_SLOT_STRUCT* pasSlots = WEATHER1_pasSlots(m_hProtocol);
    // One minute later the slot's time and the current time differ, so the time stamp check below
    // can tell which of them the forecast received.
    ASSERT_TRUE(ds_kit::SetClock(pasSlots[5].un32Time + 60));
    ASSERT_EQ(WEATHER1_bFillForecasts(m_hProtocol, m_pvService, hList), TRUE);
    FORECAST_OBJECT hForecast = nullptr;
    ASSERT_EQ(WEATHER_MSG_eForecast(hEntry, 5, &hForecast), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(FORECAST_un32TimeStamp(hForecast), pasSlots[5].un32Time);
    EXPECT_EQ(WEATHER_MSG_eForecast(hEntry, 4, &hForecast), KRA_RETURN_CODE_NOT_AVAILABLE);
    (void)OSAL_eLinkedListRemoveAll(hList, nullptr);
    // The emptied list is used again for the ski entry. It merely refers to the entries; the test
    // destroys them at the end.
    ASSERT_EQ(OSAL_eLinkedListAdd(hList, nullptr, hSkiEntry), OSAL_SUCCESS);
    ASSERT_EQ(WEATHER1_bFillSkiReports(m_hProtocol, m_pvService, hList), TRUE);
    SKI_CONDITIONS_OBJECT hSki = nullptr;
    ASSERT_EQ(WEATHER_MSG_eSkiConditions(hSkiEntry, &hSki), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(SKI_CONDITIONS_un32TimeStamp(hSki), pasSlots[WEATHER_SKI_SLOT].un32Time);
    (void)OSAL_eLinkedListRemoveAll(hList, nullptr);
    (void)OSAL_eLinkedListDelete(hList);

    // 1800 s keeps the slots; 1801 s frees them and releases their objects.
    m_sSeen = Seen{};
    const uint32_t un32Younger = std::max(pasSlots[5].un32Time, pasSlots[WEATHER_SKI_SLOT].un32Time);
    const uint32_t un32Older = std::min(pasSlots[5].un32Time, pasSlots[WEATHER_SKI_SLOT].un32Time);
    // The two units may have been stored in different seconds. Counting 1800 from the older keeps
    // both slots at or under the limit, and counting 1801 from the younger puts both beyond it.
    ASSERT_TRUE(ds_kit::SetClock(un32Older + 1800));
    WEATHER1_vExpireSlots(m_hProtocol);
    EXPECT_TRUE(m_sSeen.asCalls.empty());
    ASSERT_TRUE(ds_kit::SetClock(un32Younger + 1801));
    WEATHER1_vExpireSlots(m_hProtocol);
    EXPECT_EQ(m_sSeen.asCalls, (std::vector<std::string>{"release forecast", "release ski"}));
    EXPECT_EQ(WEATHER1_bHasCachedData(m_hProtocol), FALSE);
    WEATHER1_vDestroy(m_hProtocol);
    m_hProtocol = nullptr;
    EXPECT_FALSE(bExists(cachePath())); // emptied: nothing to write

    WEATHER_MSG_vDestroy(hEntry);
    WEATHER_MSG_vDestroy(hSkiEntry);
    LOCATION_vDestroy(hLocation);
    LOCATION_vDestroy(hSkiLocation);
}

// ---- the location update ----

struct Row
{
    uint32_t un32Type;         // 0 delete, 1 add, 2 replace
    uint32_t un32Id;           // location id
    uint32_t un32Ski;          // ski flag
    uint32_t un32Lat, un32Lon; // coordinate codes
    std::string sArea, sIcao;  // texts
};

// The version takes six bits, the width the protocol registers with its update client.
Bytes UpdateFileBytes(uint32_t un32Version, const std::vector<Row>& rRows)
{
    BitWriter oW;
    oW.put(un32Version, 6);
    for (const Row& rRow : rRows)
    {
        // The id is split as in the broadcast, but always in full: 0x293C is written as state 41
        // and index 60. The index has six bits, so it must stay below 64.
        oW.put(rRow.un32Type, 2).put(rRow.un32Id >> 8, 7).put(rRow.un32Id & 0x3F, 6);
        // A delete record ends after the id.
        if (rRow.un32Type != 0)
        {
            oW.put(rRow.un32Ski, 1).put(rRow.un32Lat, 20).put(rRow.un32Lon, 20);
            ds_kit::PutBaudot(oW, rRow.sArea, true);
            ds_kit::PutBaudot(oW, rRow.sIcao, true);
        }
    }
    // Type 3 closes the list. Without it the zero bits added by the alignment could be read as the
    // start of a delete record, which is type 0.
    oW.put(3, 2);
    oW.align();
    return oW.bytes();
}

struct DbRow
{
    int64_t n64Id, n64Version, n64Lat, n64Lon, n64Ski; // numbers
    std::string sArea, sIcao;                          // texts
};

// Fits several queries: up to four leading columns go into the numbers in order, whatever they
// mean, and the texts and ski flag are filled only from rows of seven or more columns. For
// data_version the version therefore ends up in n64Id.
std::vector<DbRow> Rows(const std::string& sPath, const char* pacSql)
{
    std::vector<DbRow> aRows;
    SQL_OBJECT hSql = SQL_hOpen(sPath.c_str(), SQL_OPEN_READ_ONLY | SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
    EXPECT_NE(hSql, nullptr) << sPath;
    (void)SQL_bQuery(
        hSql, pacSql,
        [](SQL_COLUMN_STRUCT* psColumns, uint32_t un32Columns, void* pvRows) -> BOOLEAN
        {
            DbRow sRow = {};
            int64_t* apn64[] = {&sRow.n64Id, &sRow.n64Version, &sRow.n64Lat, &sRow.n64Lon};
            for (uint32_t i = 0; i < un32Columns && i < 4; ++i)
            {
                *apn64[i] = psColumns[i].n64Value;
            }
            if (un32Columns >= 7)
            {
                // A column that is not text, such as a null, becomes an empty string here.
                sRow.sArea = psColumns[4].eType == SQL_COLUMN_TEXT ? psColumns[4].uValue.pacText : "";
                sRow.sIcao = psColumns[5].eType == SQL_COLUMN_TEXT ? psColumns[5].uValue.pacText : "";
                sRow.n64Ski = psColumns[6].n64Value;
            }
            static_cast<std::vector<DbRow>*>(pvRows)->push_back(sRow);
            return TRUE;
        },
        &aRows);
    SQL_vClose(hSql);
    return aRows;
}

TEST_F(Weather1Test, ALocationUpdateGoesInPartsAndResumesAtTheThirdPart)
{
    const std::string sDir = m_oDir.path("data") + "/weather";
    (void)::mkdir(sDir.c_str(), 0700);
    m_sSeen.sInUse = sDir + "/weather_ref.db";
    m_sSeen.sOther = sDir + "/weather_ref.b.db";
    ASSERT_TRUE(ds_kit::BuildFixture("weather_ref", m_sSeen.sInUse));
    // 120 added locations: parts of 50, 50 and 20 records, then the end.
    std::vector<Row> aRows;
    for (uint32_t i = 0; i < 120; ++i)
    {
        // Sixty locations each go to states 40 and 41, with indexes 1 to 60. Odd rows have the ski
        // flag and no sIcao text, so the last one, i = 119, has id 0x293C, ski 1 and an empty
        // sIcao.
        aRows.push_back({1, ((40u + i / 60) << 8) | (i % 60 + 1), i % 2, 8192u * 40 + i, 8192u * 30 + i,
                         "PLACE " + std::to_string(i), i % 2 != 0 ? "" : "K" + std::to_string(i)});
    }
    const ds_kit::UpdateFile oFile(m_oDir, UpdateFileBytes(12, aRows));

    struct Case
    {
        const char* pacName;   // the attempt
        uint32_t un32Progress; // the saved progress
        bool bUnfinished;      // the other copy is an earlier attempt's, marked unfinished
        size_t tRows;          // rows of the file in the other copy afterwards
        uint32_t un32Calls;    // calls of the update callback
    };
    // Saved progress counts only if the other copy is marked unfinished. The resumed case then
    // holds just the 20 rows of part 3, because the rebuilt fixture never received the first 100.
    // It still takes three calls, the same as a full run.
    for (const Case& rCase : {Case{"resume at part 3", 2, true, 20, 3},
                              Case{"no unfinished copy: from the start", 2, false, 120, 3},
                              Case{"first attempt", 0, false, 120, 3}})
    {
        // Exists before the protocol, which registers its client with it on creation, and outlives
        // it, since the protocol is destroyed at the end of each round.
        ds_kit::FakeRfd oRfd;
        (void)std::remove(m_sSeen.sOther.c_str());
        if (rCase.bUnfinished)
        {
            ASSERT_TRUE(ds_kit::BuildFixture("weather_ref", m_sSeen.sOther));
            SQL_OBJECT hSql = SQL_hOpen(m_sSeen.sOther.c_str(), SQL_OPEN_NO_INTEGRITY_CHECK, nullptr);
            // Version -1 marks a copy whose update was begun and not finished.
            ASSERT_EQ(SQL_bExecuteCommand(hSql, "update data_version set version=-1;"), TRUE);
            SQL_vClose(hSql);
        }
        m_hProtocol = hCreate(1);
        ASSERT_NE(m_hProtocol, nullptr) << rCase.pacName;
        const auto aClients = oRfd.clients();
        ASSERT_EQ(aClients.size(), 1u);
        EXPECT_EQ(aClients[0].un8Index, WEATHER1_RFD_CLIENT);
        EXPECT_EQ(aClients[0].un32VersionWidth, 6u);
        EXPECT_EQ(aClients[0].un16Version, 9);
        OSAL_FILE_OBJECT hFile = OSAL_hFopen(oFile.path().c_str(), "rb");
        uint32_t un32Result = oRfd.update(0, RFDINT_UPDATE_STATE_START, hFile, 12, rCase.un32Progress);
        uint32_t un32Calls = 1;
        // The limit of ten calls turns an update that keeps asking for more into a failed check
        // instead of an endless loop.
        while (un32Result == RFDINT_UPDATE_RESULT_MORE && un32Calls < 10)
        {
            un32Result = oRfd.update(0, RFDINT_UPDATE_STATE_CONTINUE, hFile, 12, rCase.un32Progress);
            ++un32Calls;
        }
        (void)OSAL_iFclose(hFile);
        EXPECT_EQ(un32Result, RFDINT_UPDATE_RESULT_DONE) << rCase.pacName;
        EXPECT_EQ(un32Calls, rCase.un32Calls) << rCase.pacName;
        // Rows from the file carry version 12, which separates them from the three that the
        // fixture brought along. Ordering by id puts i = 119 last.
        const auto aFileRows = Rows(m_sSeen.sOther, "select * from locations where version=12 order by id;");
        EXPECT_EQ(aFileRows.size(), rCase.tRows) << rCase.pacName;
        if (!aFileRows.empty())
        {
            // The last row: latitude code / 8192, longitude -50 - code / 8192, in 2^-22 degree.
            const DbRow& rLast = aFileRows.back();
            // A code counts 1/8192 = 2^-13 degree, so shifting by 9 brings it to units of 2^-22.
            // Here 327799 << 9 = 167833088, about 40.0145 degrees.
            EXPECT_EQ(rLast.n64Lat, (8192LL * 40 + 119) << 9);
            // The code counts westward from -50 degrees: 30 degrees and 119 steps give about
            // -80.0145.
            EXPECT_EQ(rLast.n64Lon, -((50LL * 8192 + 8192 * 30 + 119) << 9));
            EXPECT_EQ(rLast.sArea, "PLACE 119");
            EXPECT_EQ(rLast.sIcao, "");
            EXPECT_EQ(rLast.n64Ski, 1);
        }
        const auto aVersion = Rows(m_sSeen.sOther, "select * from data_version;");
        ASSERT_EQ(aVersion.size(), 1u);
        // The finished update has put the file's version in place, also over the -1 of the
        // unfinished copy.
        EXPECT_EQ(aVersion[0].n64Id, 12);
        const auto aBoxes = Rows(m_sSeen.sOther, "select id from locations_rtree;");
        EXPECT_EQ(aBoxes.size(), rCase.tRows + 3) << rCase.pacName; // the copied fixture's three
        const auto aAfter = oRfd.clients();
        // The progress reported during the update: one entry after each stored part. Where saved
        // progress cannot be used, a 0 comes first to take it back, so that a later attempt does
        // not skip parts that are absent from the new copy.
        const std::vector<uint32_t> aExpected =
            rCase.un32Progress == 0
                ? std::vector<uint32_t>{1, 2, 3}
                : (rCase.bUnfinished ? std::vector<uint32_t>{3} : std::vector<uint32_t>{0, 1, 2, 3});
        EXPECT_EQ(aAfter[0].aProgress, aExpected) << rCase.pacName;
        // The copy in use is untouched.
        EXPECT_EQ(Rows(m_sSeen.sInUse, "select * from locations;").size(), 3u);
        (void)oRfd.update(0, RFDINT_UPDATE_STATE_END, nullptr, 12, 0);
        WEATHER1_vDestroy(m_hProtocol);
        m_hProtocol = nullptr;
    }
}

} // namespace
