// The guide's replay of stored files through the parser: no files, a guide wholly in the past,
// days D, D+5, D+1 (a slot skipped and one moved down), a bad cache header, a stop, torn records
// and a complete replay; a failed replay removes what would fail the next start again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audio/epg/epg1_parser.h"
#include "audio/epg/epg_service.h"
#include "audio/support/epg_file_builder.h"
#include "core/kra_object.h"
#include "osal/osal_fs.h"
#include "osal/osal_time.h"
#include "osal/temp_dir_test.h"
#include "osal/test_task_support.h"

namespace
{

using epg_test::BitWriter;
using epg_test::Bytes;
using epg_test::GridRecord;

// Day D of the tests. Every stored day is written relative to it, from D-3 to D+5.
constexpr uint16_t kun16Day = 20000;
constexpr uint8_t kun8Version = 3;
// The clock counts seconds from the same origin as the day numbers, so this is midnight of day D:
// 20000 * 86400 = 1728000000, which still fits 32 bits.
constexpr uint32_t kun32Midnight = static_cast<uint32_t>(kun16Day) * EPG_SECONDS_PER_DAY;

// One service (id 100) with one event (series 1, programme 2, an hour, short name 0), end code.
Bytes sGridAu(uint32_t un32Day)
{
    // The same header goes to vGridHeader and vSimpleEvent, because the field widths written in
    // the grid header decide how many bits the event fields take.
    const epg_test::GridHeader sHeader;
    BitWriter sW = epg_test::sDataHeader(kun8Version, un32Day, 0, false);
    epg_test::vGridHeader(sW, sHeader);
    // Code 3 says that an explicit service id follows in 10 bits. The 6-bit field after it holds
    // the number of events less one, so 0 means one event.
    sW.put(3, 2).put(100, 10).put(0, 6);
    epg_test::vSimpleEvent(sW, sHeader, 1, 2, 1, 1, 0);
    sW.put(0, 2);
    return epg_test::sAu(sW);
}

// The stored form of a grid access unit: what the parser hands to callback 3.
Bytes sStoredPayload()
{
    // Context of the callbacks below: the payload from callback 3 and the version word that the
    // parser reads back and sets.
    struct Capture
    {
        Bytes sPayload;
        uint32_t un32Word = 0;
    } sCapture;
    // The initialisers are positional and have to follow the field order of the struct. The event
    // callback accepts with TRUE, since a refused event would fail the access unit before its
    // payload is handed out.
    EPG1_CALLBACKS_STRUCT sCallbacks = {
        &sCapture,
        [](void*, const EPG1_EVENT_RECORD_STRUCT*) { return TRUE; },
        [](void*, const EPG1_AU_RECORD_STRUCT*) { return TRUE; },
        [](void* pv, const EPG1_AU_RECORD_STRUCT* ps)
        {
            // Copied, because the buffer, the pool and the parser are gone by the time the payload
            // is used.
            static_cast<Capture*>(pv)->sPayload.assign(ps->pun8Payload, ps->pun8Payload + ps->un32Length);
            return TRUE;
        },
        [](void*, uint8_t) {},
        [](void*, uint8_t, uint16_t, uint32_t) {},
        [](void*, uint8_t) {},
        [](void* pv, uint32_t* pun32) { *pun32 = static_cast<Capture*>(pv)->un32Word; },
        [](void* pv, uint32_t un32) { static_cast<Capture*>(pv)->un32Word = un32; },
        [](void*) {},
        [](void*) {},
    };
    // One segment is enough for an access unit of segment 0. The payload starts after the common
    // header and so holds neither day nor version, which lets vStore use the same bytes for other
    // days.
    EPG1_PARSER_OBJECT hParser = EPG1_hCreate(&sCallbacks, 1, EPG1_OPTION_INCREMENTAL);
    OSAL_BLOCK_POOL_OBJECT hPool = nullptr;
    EXPECT_EQ(OSAL_eBlockPoolCreate(&hPool, "epgload", 1024, 8, 0), OSAL_SUCCESS);
    OSAL_BUFFER_OBJECT hAu = epg_test::hBuffer(hPool, sGridAu(kun16Day));
    EXPECT_EQ(EPG1_eProcessAu(hParser, hAu, nullptr, nullptr), EPG1_RESULT_OK);
    OSAL_eBufferFree(hAu);
    OSAL_eBlockPoolDelete(hPool);
    EPG1_vDestroy(hParser);
    return sCapture.sPayload;
}

// The tests write slot files with vStore, call EPG_un32Replay directly on the test's thread, then
// look at the published schedule (psCurrent), the one under construction (psReceiving) and the
// files left on disk.
class EpgLoaderTest : public osal_test::TempDirTest
{
  protected:
    EpgLoaderTest() : TempDirTest("epgload") {}
    void SetUp() override
    {
        // The base class comes first, as m_sDir is needed from here on.
        TempDirTest::SetUp();
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_TRUE(OSAL_bFileSystemSetTempPath(m_sDir.c_str()));
        // One hour into day D: D is in progress and D-1 is over, which the test of past guides
        // relies on.
        ASSERT_EQ(OSAL_eTimeSet(kun32Midnight + 3600), OSAL_SUCCESS);
        m_sPayload = sStoredPayload();
        // The EXPECT checks in sStoredPayload do not stop it, so an empty payload has to be caught
        // here before it is written into files.
        ASSERT_FALSE(m_sPayload.empty());
        vCreate(3);
    }
    void TearDown() override
    {
        // The service goes while its directory still exists.
        vDestroy();
        TempDirTest::TearDown();
    }
    void vCreate(uint8_t un8Segments)
    {
        // Lets a test call vCreate again halfway through to start with an empty grid.
        vDestroy();
        m_sService = {};
        m_sService.un8SegmentCount = un8Segments;
        m_sService.psGrid = EPG_psCreateGrid(m_sDir.c_str(), un8Segments);
        ASSERT_NE(m_sService.psGrid, nullptr);
        // The callbacks get m_sService as their context, so the grid is in place before the parser
        // exists, and both are given the same number of segments.
        m_sService.hParser =
            EPG1_hCreate(EPG_psCallbacks(&m_sService), un8Segments, EPG_PARSER_START_OPTIONS);
        ASSERT_NE(m_sService.hParser, nullptr);
        // The abort flag lives in the loader; its task is not needed to run the replay here.
        m_sService.psLoader = static_cast<EPG_LOADER_STRUCT*>(
            KRAO_hCreate("EPG:LOADER", sizeof(EPG_LOADER_STRUCT), nullptr, KRAO_OWN_LOCK));
        ASSERT_NE(m_sService.psLoader, nullptr);
        KRAO_vUnlock(m_sService.psLoader);
    }
    void vDestroy()
    {
        // The loader is null on the first vCreate of a test and after a creation that stopped
        // early.
        if (m_sService.psLoader != nullptr)
        {
            KRAO_vDestroy(m_sService.psLoader);
        }
        // The parser goes before the grid, so no callback can reach a grid that is already
        // destroyed.
        EPG1_vDestroy(m_sService.hParser);
        EPG_vDestroyGrid(m_sService.psGrid);
        m_sService = {};
    }
    std::string sPath(const std::string& rName) const { return m_sDir + "/epg/" + rName; }
    // Slot n's grid and cache files of a day.
    void vStore(uint32_t un32Slot, uint16_t un16Day, uint8_t un8Version = kun8Version, bool bGoodCache = true)
    {
        // The day in the file header places the event, as the payload has none: the file of D+1
        // gives a start at midnight of D+1. The 1 is the record count.
        ASSERT_TRUE(
            epg_test::bWriteFile(sPath("epg_grid_" + std::to_string(un32Slot) + ".bin"),
                                 epg_test::sGridFile(un16Day, un8Version, 1, {GridRecord{0, m_sPayload}})));
        // Text 0 is "Morning", the short name of the stored event. The bad variant keeps day and
        // version, but its other header values are 0 and it has no texts.
        const Bytes sCache = bGoodCache ? epg_test::sCacheFileOf(un16Day, un8Version, {"Morning", "Long"})
                                        : epg_test::sTextFile(un16Day, un8Version, 0, 0, 0, {});
        ASSERT_TRUE(epg_test::bWriteFile(sPath("epg_cache_" + std::to_string(un32Slot) + ".bin"), sCache));
    }
    EPG_SCHEDULE_ROOT_STRUCT* psCurrent() const { return m_sService.psGrid->psCurrent; }
    std::vector<uint32_t> sStarts() const
    {
        std::vector<uint32_t> sStarts;
        // The lambda captures nothing, so it converts to a plain function pointer and gets the
        // vector through pv. TRUE lets the walk go on to the next event.
        EPG_eWalkSchedule(
            psCurrent(), nullptr,
            [](EPG_EVENT_OBJECT hEvent, void* pv)
            {
                static_cast<std::vector<uint32_t>*>(pv)->push_back(EPG_EVENT_tStartTime(hEvent));
                return TRUE;
            },
            &sStarts);
        return sStarts;
    }
    bool bThere(const std::string& rName) const { return std::filesystem::exists(sPath(rName)); }

    EPG_SERVICE_STRUCT m_sService = {};
    Bytes m_sPayload;
};

TEST_F(EpgLoaderTest, NoFilesFinishWithoutSchedule)
{
    // Nothing stored is a normal finish, not a failure.
    EXPECT_EQ(EPG_un32Replay(&m_sService), EPG_LOADER_FINISHED);
    EXPECT_EQ(psCurrent(), nullptr);
    EXPECT_EQ(m_sService.psGrid->psReceiving, nullptr);
}

TEST_F(EpgLoaderTest, AGuideWhollyInThePastFinishesWithoutSchedule)
{
    vStore(0, kun16Day - 3); // days D-3 .. D-1 with 3 segments: over before now
    EXPECT_EQ(EPG_un32Replay(&m_sService), EPG_LOADER_FINISHED);
    EXPECT_EQ(psCurrent(), nullptr);
    // One day later it would still have lasted into today.
    vStore(0, kun16Day - 2);
    // Days D-2, D-1 and D: the last is still running at 01:00, so a schedule is published although
    // only its first segment has a file.
    EXPECT_EQ(EPG_un32Replay(&m_sService), EPG_LOADER_FINISHED);
    EXPECT_NE(psCurrent(), nullptr);
}

TEST_F(EpgLoaderTest, DaysDDPlusFiveDPlusOne)
{
    // A guide of three segments that starts on D covers D to D+2. D+5 lies outside, so its slot is
    // skipped and D+1 takes segment 1 with the file from slot 2.
    vStore(0, kun16Day);
    vStore(1, kun16Day + 5);
    vStore(2, kun16Day + 1);
    // Read before the replay, which moves this file to slot 1.
    const Bytes sSlot2 = epg_test::sReadFile(sPath("epg_grid_2.bin"));
    EXPECT_EQ(EPG_un32Replay(&m_sService), EPG_LOADER_FINISHED);
    ASSERT_NE(psCurrent(), nullptr);
    EXPECT_EQ(psCurrent()->un8Completed, 2u);
    EXPECT_EQ(psCurrent()->un32State, static_cast<uint32_t>(EPG_SCHEDULE_LOADED));
    EXPECT_EQ(psCurrent()->pun32SegmentStates[0], static_cast<uint32_t>(EPG_SEGMENT_LOADED));
    EXPECT_EQ(psCurrent()->pun32SegmentStates[1], static_cast<uint32_t>(EPG_SEGMENT_LOADED));
    // No file held D+2, so this segment waits and the schedule is LOADED, not COMPLETE.
    EXPECT_EQ(psCurrent()->pun32SegmentStates[2], static_cast<uint32_t>(EPG_SEGMENT_WAITING));
    EXPECT_EQ(EPG_un16Day(psCurrent()), kun16Day);
    EXPECT_EQ(epg_test::sReadFile(sPath("epg_grid_1.bin")), sSlot2); // slot 2 moved down
    EXPECT_FALSE(bThere("epg_grid_2.bin"));
    EXPECT_EQ(sStarts(), (std::vector<uint32_t>{kun32Midnight, kun32Midnight + 86400}));
    EXPECT_EQ(m_sService.psGrid->psReceiving, nullptr);
}

TEST_F(EpgLoaderTest, ACompleteReplayGivesACompleteScheduleWithItsTexts)
{
    for (uint32_t un32S = 0; un32S < 3; ++un32S)
    {
        vStore(un32S, static_cast<uint16_t>(kun16Day + un32S));
    }
    EXPECT_EQ(EPG_un32Replay(&m_sService), EPG_LOADER_FINISHED);
    ASSERT_NE(psCurrent(), nullptr);
    EXPECT_EQ(psCurrent()->un32State, static_cast<uint32_t>(EPG_SCHEDULE_COMPLETE));
    uint32_t un32Options = 0;
    ASSERT_EQ(EPG1_eGetOptions(m_sService.hParser, &un32Options), EPG1_RESULT_OK);
    // The parser was created with EPG_PARSER_START_OPTIONS; a complete replay has switched it
    // over.
    EXPECT_EQ(un32Options, EPG_PARSER_DONE_OPTIONS);
    EXPECT_EQ(sStarts().size(), 3u);
    EPG_EVENT_OBJECT hFirst = EPG_CHANNEL_hEventAt(EPG_psFindChannel(psCurrent(), 100), kun32Midnight);
    ASSERT_NE(hFirst, nullptr);
    // The event was built with duration code 1, which is 3600 seconds.
    EXPECT_EQ(EPG_EVENT_tEndTime(hFirst), kun32Midnight + 3600);
    STRING_OBJECT hText = STRING_hCreate("", 0);
    ASSERT_TRUE(EPG_EVENT_bShortName(hFirst, hText));
    EXPECT_STREQ(STRING_pacCStr(hText), "Morning");
    STRING_vDestroy(hText);
}

TEST_F(EpgLoaderTest, AnotherVersionLoadsInconsistently)
{
    vStore(0, kun16Day);
    // The middle slot has version 4 between two of version 3. All three segments count as
    // completed, yet the mixed versions keep the state at LOADED.
    vStore(1, kun16Day + 1, kun8Version + 1);
    vStore(2, kun16Day + 2);
    EXPECT_EQ(EPG_un32Replay(&m_sService), EPG_LOADER_FINISHED);
    ASSERT_NE(psCurrent(), nullptr);
    EXPECT_EQ(psCurrent()->un8Completed, 3u);
    EXPECT_EQ(psCurrent()->un32State, static_cast<uint32_t>(EPG_SCHEDULE_LOADED));
}

TEST_F(EpgLoaderTest, FailuresOfTheFirstSlotRemoveTheStoredFiles)
{
    struct Case
    {
        const char* pacName;
        bool bGoodCache;
        Bytes sGrid; // empty: the stored one
    };
    const Case asCases[] = {
        {"bad cache header", false, {}},
        {"a record that does not parse", true,
         epg_test::sGridFile(kun16Day, kun8Version, 1, {GridRecord{0, Bytes{0xFF, 0xFF, 0xFF}}})},
    };
    for (const Case& rCase : asCases)
    {
        // Written anew for each case, because the replay of the case before removed the files. A
        // case with its own grid then overwrites slot 0.
        vStore(0, kun16Day, kun8Version, rCase.bGoodCache);
        vStore(1, kun16Day + 1);
        if (!rCase.sGrid.empty())
        {
            ASSERT_TRUE(epg_test::bWriteFile(sPath("epg_grid_0.bin"), rCase.sGrid));
        }
        EXPECT_EQ(EPG_un32Replay(&m_sService), EPG_LOADER_FAILED) << rCase.pacName;
        EXPECT_EQ(psCurrent(), nullptr) << rCase.pacName;
        EXPECT_EQ(m_sService.psGrid->psReceiving, nullptr) << rCase.pacName;
        EXPECT_FALSE(bThere("epg_grid_0.bin")) << rCase.pacName;
        // Slot 1 was good, but it goes too: a failure in the first slot clears the stored guide.
        EXPECT_FALSE(bThere("epg_grid_1.bin")) << rCase.pacName;
        EXPECT_FALSE(bThere("epg_cache_0.bin")) << rCase.pacName;
    }
}

TEST_F(EpgLoaderTest, ALaterBadSlotStillCounts)
{
    vStore(0, kun16Day);
    // The bad cache that fails the replay in slot 0 only costs slot 1 its events.
    vStore(1, kun16Day + 1, kun8Version, false);
    EXPECT_EQ(EPG_un32Replay(&m_sService), EPG_LOADER_FINISHED);
    ASSERT_NE(psCurrent(), nullptr);
    EXPECT_EQ(psCurrent()->un8Completed, 2u);
    EXPECT_EQ(sStarts().size(), 1u); // its records were not replayed
}

TEST_F(EpgLoaderTest, TornRecordsEndTheSlot)
{
    struct Case
    {
        const char* pacName;
        Bytes sFile;
    };
    // A header that promises one record and holds none. The record is then added by hand: a word
    // 0, the length, the bytes.
    Bytes sTooLong = epg_test::sGridFile(kun16Day, kun8Version, 1, {});
    epg_test::vLe32(sTooLong, 0);
    epg_test::vLe32(sTooLong, EPG1_TEMP_POOL_BYTES + 1);
    // All the promised bytes are there, so only the limit of the pool can end this slot.
    sTooLong.resize(sTooLong.size() + EPG1_TEMP_POOL_BYTES + 1, 0);
    Bytes sBeyond = epg_test::sGridFile(kun16Day, kun8Version, 1, {});
    epg_test::vLe32(sBeyond, 0);
    epg_test::vLe32(sBeyond, 1000);
    // One byte follows where the length says 1000.
    sBeyond.push_back(0);
    const Case asCases[] = {
        {"length above the pool", sTooLong},
        {"length beyond the file", sBeyond},
        {"count above the records",
         epg_test::sGridFile(kun16Day, kun8Version, 9, {GridRecord{0, m_sPayload}})},
    };
    for (const Case& rCase : asCases)
    {
        vStore(0, kun16Day);
        ASSERT_TRUE(epg_test::bWriteFile(sPath("epg_grid_0.bin"), rCase.sFile));
        EXPECT_EQ(EPG_un32Replay(&m_sService), EPG_LOADER_FINISHED) << rCase.pacName;
        ASSERT_NE(psCurrent(), nullptr) << rCase.pacName;
        // A torn slot still counts as completed, unlike a record that is whole but does not parse.
        EXPECT_EQ(psCurrent()->un8Completed, 1u) << rCase.pacName;
        // Without it the schedule of this case would stay in psCurrent and could satisfy the next
        // case's checks.
        vCreate(3); // a fresh grid for the next case
    }
}

TEST_F(EpgLoaderTest, AStopAbortsWithoutSchedule)
{
    vStore(0, kun16Day);
    // Set before the replay starts, so it is seen at the first check.
    m_sService.psLoader->un8Abort = 1;
    EXPECT_EQ(EPG_un32Replay(&m_sService), EPG_LOADER_ABORTED);
    EXPECT_EQ(psCurrent(), nullptr);
    EXPECT_EQ(m_sService.psGrid->psReceiving, nullptr);
    EXPECT_TRUE(bThere("epg_grid_0.bin")); // an abort keeps the files
}

} // namespace
