// The guide's schedule building over records as the parser hands them: durations (midnight
// included), airings and daily repeats, the clock restart at a new service, updates and repeats,
// gaps, refusals, the midnight carry-over, the reset and the schedule change; then the filtered
// walk, the event getters over the text cache file and the print.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/epg/epg_files.h"
#include "audio/epg/epg_service.h"
#include "audio/support/epg_file_builder.h"
#include "core/kra_object.h"
#include "osal/osal_fs.h"
#include "osal/temp_dir_test.h"
#include "osal/test_task_support.h"

namespace
{

// Day and version are packed into the version word that SetUp hands to the service, and the cache
// files written by the tests are built with the same pair. A change to either constant must reach
// both, which is why the tests name them instead of repeating the numbers.
constexpr uint16_t kun16Day = 20000;
constexpr uint8_t kun8Version = 3;
// The cast makes the product unsigned. In a signed 32-bit int the seconds would overflow from day
// 24856 on; as uint32_t they fit up to day 49710.
constexpr uint32_t kun32Midnight = static_cast<uint32_t>(kun16Day) * EPG_SECONDS_PER_DAY; // 1728000000
constexpr uint32_t kun32Hour = 3600;

// A record with nothing optional given.
EPG1_EVENT_RECORD_STRUCT sRecord(uint32_t un32Kind, int16_t n16Service, uint8_t un8Segment, uint32_t un32Code,
                                 uint32_t un32Series = 1, uint32_t un32Programme = 2)
{
    // Value initialisation leaves the recording option, repeat mask, airings and topics at 0,
    // which the schedule takes as not given. The fields set below need a marker of their own
    // because 0 is a real value there: text number 0, for example, is the first text of a cache
    // file.
    EPG1_EVENT_RECORD_STRUCT s = {};
    s.un8Segment = un8Segment;
    s.n16ServiceId = n16Service;
    s.un32Kind = un32Kind;
    s.un32SeriesId = un32Series;
    s.un32ProgrammeId = un32Programme;
    s.un16Flags = EPG1_FLAGS_NOT_GIVEN;
    s.un32DurationCode = un32Code;
    s.un32ShortName = EPG_NO_TEXT;
    s.un32LongName = EPG_NO_TEXT;
    s.un32SeriesDescription = EPG_NO_TEXT;
    s.un32ProgrammeDescription = EPG_NO_TEXT;
    s.un16Attributes = 0xFFFF;
    return s;
}

// A gap moves the clock of its service on without leaving an event, so the tests use it to place
// the next record. The explicit code is what makes un32Duration count: a gap of 22 * 3600 seconds
// on a fresh service puts the next record at 22:00.
EPG1_EVENT_RECORD_STRUCT sGap(int16_t n16Service, uint8_t un8Segment, uint32_t un32Seconds)
{
    EPG1_EVENT_RECORD_STRUCT s = sRecord(EPG1_EVENT_GAP, n16Service, un8Segment, EPG_DURATION_EXPLICIT);
    s.un32Duration = un32Seconds;
    return s;
}

// Holds plain copies of the values a walk delivers, so that whole results can be compared with one
// EXPECT_EQ. The member order must match the braces in bCollect and in the expected lists, since
// three of the four are uint32_t and a swap would still compile.
struct Seen
{
    int16_t n16Service;
    uint32_t un32Start;
    uint32_t un32End;
    uint32_t un32Series;
    bool operator==(const Seen&) const = default;
};

// Walk function that appends to the vector behind pvArg, which must be a std::vector<Seen>. It
// returns TRUE because FALSE would end the walk after the first event.
BOOLEAN bCollect(EPG_EVENT_OBJECT hEvent, void* pvArg)
{
    static_cast<std::vector<Seen>*>(pvArg)->push_back(
        {EPG_EVENT_n16ServiceId(hEvent), EPG_EVENT_tStartTime(hEvent), EPG_EVENT_tEndTime(hEvent),
         EPG_EVENT_un32SeriesId(hEvent)});
    return TRUE;
}

// Gives each test a new directory, grid and service with four segments and the version word
// already set. Records go in through EPG_bAddEvent and the other steps through the callback table,
// so a test controls exactly when a segment completes or the schedule is reset.
class EpgScheduleTest : public osal_test::TempDirTest
{
  protected:
    EpgScheduleTest() : TempDirTest("epgsched") {}
    void SetUp() override
    {
        // The base class goes first here and last in TearDown, so the directory is there for as
        // long as the grid that was created on it.
        TempDirTest::SetUp();
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_TRUE(OSAL_bFileSystemSetTempPath(m_sDir.c_str()));
        // The segment count is given twice, to the service and to EPG_psCreateGrid below, and the
        // two must agree.
        m_sService.un8SegmentCount = 4;
        m_sService.psGrid = EPG_psCreateGrid(m_sDir.c_str(), 4);
        ASSERT_NE(m_sService.psGrid, nullptr);
        m_psCallbacks = EPG_psCallbacks(&m_sService);
        // Records carry a segment number but no date. The day in this word is what turns segment 0
        // into kun32Midnight, so it has to be set before the first record is added.
        m_psCallbacks->vSetVersion(&m_sService, EPG1_un32VersionWord(kun8Version, kun16Day));
    }
    void TearDown() override
    {
        EPG_vDestroyGrid(m_sService.psGrid);
        TempDirTest::TearDown();
    }
    BOOLEAN bAdd(const EPG1_EVENT_RECORD_STRUCT& rRecord) { return EPG_bAddEvent(&m_sService, &rRecord); }
    // Null while nothing is being received: after the last segment has completed, the schedule has
    // moved to psCurrent and this stays null until a new one is begun.
    EPG_SCHEDULE_ROOT_STRUCT* psReceiving() const
    {
        return m_sService.psGrid->psReceiving == nullptr ? nullptr
                                                         : m_sService.psGrid->psReceiving->psSchedule;
    }
    // Every event of the schedule being received, walked as if its segments were complete.
    std::vector<Seen> sEvents(const EPG_FILTER_STRUCT* psFilter = nullptr)
    {
        std::vector<Seen> sSeen;
        EPG_SCHEDULE_ROOT_STRUCT* psSchedule = psReceiving();
        // A walk covers only segments below un8Completed, so the count is raised to the full
        // number for the walk and put back afterwards. A test can therefore look at its events
        // midway without changing what later steps see. The schedule must exist, so at least one
        // record has to be added first.
        const uint8_t un8Was = psSchedule->un8Completed;
        psSchedule->un8Completed = psSchedule->un8SegmentCount;
        EXPECT_EQ(EPG_eWalkSchedule(psSchedule, psFilter, bCollect, &sSeen), KRA_RETURN_CODE_SUCCESS);
        psSchedule->un8Completed = un8Was;
        return sSeen;
    }

    EPG_SERVICE_STRUCT m_sService = {};
    const EPG1_CALLBACKS_STRUCT* m_psCallbacks = nullptr;
};

TEST(EpgDuration, Codes)
{
    // Codes 0 to 5 are fixed lengths, 6 is worked out from the clock and 7 takes the explicit
    // value. Code 6 gives what is left of the clock's day: at 22:00 that is 86400 - 79200 = 7200,
    // and exactly at midnight it is the whole 86400 and not 0.
    const struct
    {
        uint32_t un32Code, un32Explicit, un32Clock;
        BOOLEAN bOk;
        uint32_t un32Seconds;
    } asCases[] = {
        {0, 0, 0, TRUE, 1800},
        {1, 0, 0, TRUE, 3600},
        {2, 0, 0, TRUE, 7200},
        {3, 0, 0, TRUE, 10800},
        {4, 0, 0, TRUE, 14400},
        {5, 0, 0, TRUE, 18000},
        {6, 0, kun32Midnight + 22 * kun32Hour, TRUE, 7200}, // 22:00 runs to midnight
        {6, 0, kun32Midnight, TRUE, 86400},
        {7, 900, 0, TRUE, 900},
        {7, 0, 0, FALSE, 0}, // an explicit 0 is invalid
        {8, 0, 0, FALSE, 0}, // not given
        {9, 0, 0, FALSE, 0},
    };
    for (const auto& rCase : asCases)
    {
        uint32_t un32Seconds = 0;
        EXPECT_EQ(EPG_bDuration(rCase.un32Code, rCase.un32Explicit, rCase.un32Clock, &un32Seconds), rCase.bOk)
            << rCase.un32Code;
        // The output is compared only after success, so the 0 in the refused rows states nothing
        // about what a failed call leaves in it.
        if (rCase.bOk == TRUE)
        {
            EXPECT_EQ(un32Seconds, rCase.un32Seconds) << rCase.un32Code;
        }
    }
}

TEST_F(EpgScheduleTest, CodeSixAtTenRunsToMidnightAndTheNextStartsThere)
{
    // The gap puts the clock at 79200 seconds into the day. Code 6 then lasts 7200 seconds, which
    // moves the clock to the next midnight, and the last record starts there although it still
    // names segment 0: within a service the start comes from the running clock.
    ASSERT_TRUE(bAdd(sGap(100, 0, 22 * kun32Hour)));
    ASSERT_TRUE(bAdd(sRecord(EPG1_EVENT_NEW, 100, 0, EPG_DURATION_TO_MIDNIGHT, 1)));
    ASSERT_TRUE(bAdd(sRecord(EPG1_EVENT_NEW, 100, 0, 1, 2)));
    const std::vector<Seen> sExpected = {
        {100, kun32Midnight + 22 * kun32Hour, kun32Midnight + 86400, 1},
        {100, kun32Midnight + 86400, kun32Midnight + 86400 + kun32Hour, 2},
    };
    EXPECT_EQ(sEvents(), sExpected);
}

TEST_F(EpgScheduleTest, RepeatMaskAndAiringOffsets)
{
    // Mask 0b11 in segment 0 of 4: airings one and two days on.
    EPG1_EVENT_RECORD_STRUCT sMasked = sRecord(EPG1_EVENT_NEW, 100, 0, 1, 7);
    // Bit 0 stands for the next day and bit 1 for the one after, so this single record leaves
    // three events of one hour, the first at its own start.
    sMasked.un8RepeatMask = 0x3;
    ASSERT_TRUE(bAdd(sMasked));
    // Offsets 3600 and 7200 in segment 2 with mask 0b1: each offset also airs the day after.
    uint32_t aun32Offsets[] = {3600, 7200};
    // Segment 2 puts the start two days after kun32Midnight. The own start and two offsets make
    // three airings, and the one mask bit doubles them to six events of 1800 seconds. The offsets
    // count from the start of the record, not from the end of the previous airing.
    EPG1_EVENT_RECORD_STRUCT sAired = sRecord(EPG1_EVENT_NEW, 200, 2, 0, 8);
    sAired.un8AiringCount = 2;
    // The record only points at the offsets, so the array has to live until bAdd has returned. The
    // same holds for the topic arrays in later tests.
    sAired.pun32Airings = aun32Offsets;
    sAired.un8RepeatMask = 0x1;
    ASSERT_TRUE(bAdd(sAired));

    const uint32_t un32Day2 = kun32Midnight + 2 * 86400;
    const std::vector<Seen> sExpected = {
        {100, kun32Midnight, kun32Midnight + kun32Hour, 7},
        {100, kun32Midnight + 86400, kun32Midnight + 86400 + kun32Hour, 7},
        {100, kun32Midnight + 2 * 86400, kun32Midnight + 2 * 86400 + kun32Hour, 7},
        {200, un32Day2, un32Day2 + 1800, 8},
        {200, un32Day2 + 3600, un32Day2 + 5400, 8},
        {200, un32Day2 + 7200, un32Day2 + 9000, 8},
        {200, un32Day2 + 86400, un32Day2 + 86400 + 1800, 8},
        {200, un32Day2 + 86400 + 3600, un32Day2 + 86400 + 5400, 8},
        {200, un32Day2 + 86400 + 7200, un32Day2 + 86400 + 9000, 8},
    };
    // The comparison also fixes the order of a walk: by service first, then by start time, not by
    // the order in which the airings were made.
    EXPECT_EQ(sEvents(), sExpected);
}

TEST_F(EpgScheduleTest, AnAiringOfTheSameProgrammeAtItsOwnStartCountsAsDone)
{
    uint32_t aun32Offsets[] = {0};
    EPG1_EVENT_RECORD_STRUCT sRec = sRecord(EPG1_EVENT_NEW, 100, 0, 1, 7);
    sRec.un8AiringCount = 1;
    sRec.pun32Airings = aun32Offsets;
    // Offset 0 falls on the event that the record itself has just added. It is the same programme,
    // so the record succeeds and the channel still holds one event.
    EXPECT_TRUE(bAdd(sRec));
    EXPECT_EQ(sEvents().size(), 1u);
    // Another programme already there refuses it.
    ASSERT_TRUE(bAdd(sGap(100, 0, kun32Hour)));
    uint32_t aun32Back[] = {0};
    EPG1_EVENT_RECORD_STRUCT sOther = sRecord(EPG1_EVENT_NEW, 100, 0, 1, 9, 9);
    sOther.un8AiringCount = 1;
    sOther.pun32Airings = aun32Back;
    EXPECT_FALSE(bAdd(sOther));
}

TEST_F(EpgScheduleTest, ANewServiceRestartsTheClockAtTheSegmentsMidnight)
{
    ASSERT_TRUE(bAdd(sRecord(EPG1_EVENT_NEW, 100, 1, 2, 1)));
    // Without the restart this event would follow the first one and start at 02:00 of that day.
    // Each service runs its own timeline from the midnight of the segment.
    ASSERT_TRUE(bAdd(sRecord(EPG1_EVENT_NEW, 101, 1, 2, 1)));
    EXPECT_FALSE(bAdd(sRecord(EPG1_EVENT_NEW, 100, 1, 2, 2))); // back: the clock restarts again
    const uint32_t un32Day1 = kun32Midnight + 86400;
    const std::vector<Seen> sExpected = {
        {100, un32Day1, un32Day1 + 7200, 1},
        {101, un32Day1, un32Day1 + 7200, 1},
    };
    // The third record starts where the first did and is refused with its access unit.
    EXPECT_EQ(sEvents(), sExpected);
}

TEST_F(EpgScheduleTest, RecordsThatFail)
{
    struct Case
    {
        const char* pacName;
        std::vector<EPG1_EVENT_RECORD_STRUCT> sBefore;
        EPG1_EVENT_RECORD_STRUCT sRecord;
    };
    // Each case is built to be refused for one reason. The two repeat cases first add series 5:
    // one then asks for series 6, the other asks for the known series but with an explicit length
    // of 0, so only the duration can refuse it.
    const Case asCases[] = {
        {"gap of explicit 0", {}, sGap(100, 0, 0)},
        {"gap without duration", {}, sRecord(EPG1_EVENT_GAP, 100, 0, EPG1_DURATION_NOT_GIVEN)},
        {"new without duration", {}, sRecord(EPG1_EVENT_NEW, 100, 0, EPG1_DURATION_NOT_GIVEN)},
        {"new with explicit 0", {}, sRecord(EPG1_EVENT_NEW, 100, 0, EPG_DURATION_EXPLICIT)},
        {"update with nothing on air", {}, sRecord(EPG1_EVENT_UPDATE, 100, 0, 1)},
        {"repeat of an unknown series",
         {sRecord(EPG1_EVENT_NEW, 100, 0, 1, 5)},
         sRecord(EPG1_EVENT_REPEAT, 100, 0, 1, 6)},
        {"repeat with explicit 0",
         {sRecord(EPG1_EVENT_NEW, 100, 0, 1, 5)},
         sRecord(EPG1_EVENT_REPEAT, 100, 0, EPG_DURATION_EXPLICIT, 5)},
        {"unknown kind", {}, sRecord(7, 100, 0, 1)},
    };
    for (const Case& rCase : asCases)
    {
        // The reset empties the schedule between cases. Without it an event left by an earlier
        // case could be on air when the update is tried, or hold the start that a later record
        // needs.
        m_psCallbacks->vResetSchedule(&m_sService);
        for (const auto& rBefore : rCase.sBefore)
        {
            // The preparing records must be accepted, or the refusal checked below could have the
            // wrong cause.
            ASSERT_TRUE(bAdd(rBefore)) << rCase.pacName;
        }
        EXPECT_FALSE(bAdd(rCase.sRecord)) << rCase.pacName;
    }
}

TEST_F(EpgScheduleTest, UpdateAndRepeat)
{
    // The event first runs 00:00-02:00. The update finds it at the restarted clock and cuts it to
    // 01:00, and the clock moves on by that hour. The repeat therefore starts at 01:00 and, having
    // no duration of its own, takes over the shortened hour and ends at 02:00.
    EPG1_EVENT_RECORD_STRUCT sNew = sRecord(EPG1_EVENT_NEW, 100, 0, 2, 5, 50);
    sNew.un32RecordingOption = 3;
    ASSERT_TRUE(bAdd(sNew));
    // Back to the event on air: a new service id restarts the clock there.
    ASSERT_TRUE(bAdd(sGap(101, 0, kun32Hour)));
    EPG1_EVENT_RECORD_STRUCT sUpdate = sRecord(EPG1_EVENT_UPDATE, 100, 0, 1, 5, 51);
    sUpdate.un16Flags = EPG_FLAG_LIVE;
    sUpdate.un32ProgrammeDescription = 4;
    // Given out of order on purpose: the iteration further down must return 3 before 9.
    uint16_t aun16Topics[] = {9, 3};
    sUpdate.un8TopicCount = 2;
    sUpdate.pun16Topics = aun16Topics;
    ASSERT_TRUE(bAdd(sUpdate)); // the event is cut to an hour
    ASSERT_TRUE(bAdd(sRecord(EPG1_EVENT_REPEAT, 100, 0, EPG1_DURATION_NOT_GIVEN, 5, 52)));

    EPG_CHANNEL_STRUCT* psChannel = EPG_psFindChannel(psReceiving(), 100);
    ASSERT_NE(psChannel, nullptr);
    EPG_EVENT_OBJECT hFirst = EPG_CHANNEL_hEventAt(psChannel, kun32Midnight);
    ASSERT_NE(hFirst, nullptr);
    EXPECT_EQ(EPG_EVENT_tEndTime(hFirst), kun32Midnight + kun32Hour);
    EXPECT_EQ(EPG_EVENT_un32ProgramId(hFirst), 51u);
    EXPECT_EQ(EPG_EVENT_un16Flags(hFirst), EPG_FLAG_LIVE);
    EXPECT_EQ(EPG_EVENT_eRecordingOption(hFirst), 3u); // not given: kept
    EXPECT_EQ(hFirst->sForm.un32ProgrammeDescription, 4u);
    std::vector<uint16_t> sTopics;
    EXPECT_EQ(EPG_EVENT_eIterateTopics(
                  EPG_EVENT_hTopics(hFirst),
                  [](EPG_TOPIC_OBJECT hTopic, void* pv)
                  {
                      static_cast<std::vector<uint16_t>*>(pv)->push_back(EPG_TOPIC_n16Id(hTopic));
                      return TRUE;
                  },
                  &sTopics),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sTopics, (std::vector<uint16_t>{3, 9}));

    // The repeat copies the first event of the series at the clock with the copied length.
    EPG_EVENT_OBJECT hRepeat = EPG_CHANNEL_hEventAt(psChannel, kun32Midnight + kun32Hour);
    ASSERT_NE(hRepeat, nullptr);
    EXPECT_EQ(EPG_EVENT_tEndTime(hRepeat), kun32Midnight + 2 * kun32Hour);
    EXPECT_EQ(EPG_EVENT_un32ProgramId(hRepeat), 52u);
    EXPECT_NE(EPG_EVENT_hTopics(hRepeat), EPG_EVENT_hTopics(hFirst)); // a list of its own

    // Unique programmes: one per series, the latest airing.
    EPG_FILTER_STRUCT sFilter = {};
    sFilter.un8UniquePrograms = 1;
    const std::vector<Seen> sUnique = sEvents(&sFilter);
    ASSERT_EQ(sUnique.size(), 1u);
    EXPECT_EQ(sUnique[0].un32Start, kun32Midnight + kun32Hour);
}

TEST_F(EpgScheduleTest, TheSameStartTwiceIsRefused)
{
    ASSERT_TRUE(bAdd(sRecord(EPG1_EVENT_NEW, 100, 0, 1)));
    EPG_CHANNEL_STRUCT* psChannel = EPG_psFindChannel(psReceiving(), 100);
    // The twin is created for the channel but is not part of it until EPG_CHANNEL_bAddEvent
    // accepts it. Only its start is filled in, which is enough for the refusal. A refused event
    // still belongs to the caller, so the test destroys it.
    EPG_EVENT_OBJECT hTwin = EPG_EVENT_hCreate(psChannel);
    hTwin->sForm.un32Start = kun32Midnight;
    EXPECT_FALSE(EPG_CHANNEL_bAddEvent(psChannel, hTwin));
    EPG_EVENT_vDestroy(hTwin);
    EXPECT_EQ(EPG_CHANNEL_un32Events(psChannel), 1u);
}

TEST_F(EpgScheduleTest, UniqueProgrammesKeySeriesApartFromProgrammeIds)
{
    // Series 5, and a programme without series whose programme id is 5: two keys.
    ASSERT_TRUE(bAdd(sRecord(EPG1_EVENT_NEW, 100, 0, 1, 5, 1)));
    ASSERT_TRUE(bAdd(sRecord(EPG1_EVENT_NEW, 100, 0, 1, EPG_UNIQUE_SERIES_NONE, 5)));
    ASSERT_TRUE(bAdd(sRecord(EPG1_EVENT_NEW, 100, 0, 1, EPG_UNIQUE_SERIES_NONE, 5)));
    EPG_FILTER_STRUCT sFilter = {};
    sFilter.un8UniquePrograms = 1;
    const std::vector<Seen> sUnique = sEvents(&sFilter);
    ASSERT_EQ(sUnique.size(), 2u);
    EXPECT_EQ(sUnique[0].un32Series, 5u);
    EXPECT_EQ(sUnique[1].un32Start, kun32Midnight + 2 * kun32Hour); // the later airing
}

TEST_F(EpgScheduleTest, TheWalkAndItsFilter)
{
    // The records give service 100 series 1 at 00:00 and series 2 at 01:00, put series 3 in
    // segment 1, and give service 200 series 4 at 00:00. Only the first has flags and a recording
    // option, so those filters must single it out.
    EPG1_EVENT_RECORD_STRUCT sA = sRecord(EPG1_EVENT_NEW, 100, 0, 1, 1, 10);
    sA.un16Flags = EPG_FLAG_FEATURED | EPG_FLAG_NEW;
    sA.un32RecordingOption = 4;
    ASSERT_TRUE(bAdd(sA));
    ASSERT_TRUE(bAdd(sRecord(EPG1_EVENT_NEW, 100, 0, 1, 2, 20)));
    ASSERT_TRUE(bAdd(sRecord(EPG1_EVENT_NEW, 100, 1, 1, 3, 30)));
    ASSERT_TRUE(bAdd(sRecord(EPG1_EVENT_NEW, 200, 0, 1, 4, 40)));

    EPG_SCHEDULE_ROOT_STRUCT* psSchedule = psReceiving();
    std::vector<Seen> sSeen;
    // With no segment completed the result is the same as for no schedule at all. The count of 3
    // checked below also shows that these two calls collected nothing, since sSeen is not cleared
    // in between.
    EXPECT_EQ(EPG_eWalkSchedule(psSchedule, nullptr, bCollect, &sSeen), KRA_RETURN_CODE_NOTHING_THERE);
    EXPECT_EQ(EPG_eWalkSchedule(nullptr, nullptr, bCollect, &sSeen), KRA_RETURN_CODE_NOTHING_THERE);
    psSchedule->un8Completed = 1; // only segment 0 counts
    EXPECT_EQ(EPG_eWalkSchedule(psSchedule, nullptr, bCollect, &sSeen), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sSeen.size(), 3u);

    // The filters hold pointers to these id lists, so the arrays must outlive the case table. An
    // event passes when its id is one of those listed: programme 41 does not occur, and 40 alone
    // is enough for a match.
    const int16_t an16Only200[] = {200};
    const uint32_t aun32Series2[] = {2};
    const uint32_t aun32Programme40[] = {40, 41};
    struct Case
    {
        const char* pacName;
        EPG_FILTER_STRUCT sFilter;
        std::vector<uint32_t> sSeries;
    };
    // Starts from a zeroed filter, in which no condition applies, and lets the case set just the
    // fields it tests.
    auto fFilter = [](auto fSet)
    {
        EPG_FILTER_STRUCT s = {};
        fSet(s);
        return s;
    };
    // The window cases sit one second off the 01:00 boundary. A start of 01:00:01 drops the events
    // that ended at 01:00 and leaves series 2; an end of 00:59:59 drops series 2, which begins at
    // 01:00, and leaves 1 and 4. Series 3 is missing even without a condition, because segment 1
    // is not complete.
    const Case asCases[] = {
        {"no condition", fFilter([](auto&) {}), {1, 2, 4}},
        {"one service",
         fFilter([&](auto& s) { s.un8ServiceIdCount = 1, s.pn16ServiceIds = an16Only200; }),
         {4}},
        {"window start", fFilter([](auto& s) { s.un32WindowStart = kun32Midnight + kun32Hour + 1; }), {2}},
        {"window end", fFilter([](auto& s) { s.un32WindowEnd = kun32Midnight + kun32Hour - 1; }), {1, 4}},
        {"flags", fFilter([](auto& s) { s.un32RequiredFlags = EPG_FLAG_FEATURED | EPG_FLAG_NEW; }), {1}},
        {"flags beyond bits 0-3 only", fFilter([](auto& s) { s.un32RequiredFlags = 0x100; }), {1, 2, 4}},
        {"recording option", fFilter([](auto& s) { s.un32RecordingOption = 4; }), {1}},
        {"series", fFilter([&](auto& s) { s.un16SeriesIdCount = 1, s.pun32SeriesIds = aun32Series2; }), {2}},
        {"programmes",
         fFilter([&](auto& s) { s.un16ProgrammeIdCount = 2, s.pun32ProgrammeIds = aun32Programme40; }),
         {4}},
    };
    for (const Case& rCase : asCases)
    {
        sSeen.clear();
        EXPECT_EQ(EPG_eWalkSchedule(psSchedule, &rCase.sFilter, bCollect, &sSeen), KRA_RETURN_CODE_SUCCESS);
        std::vector<uint32_t> sSeries;
        for (const Seen& r : sSeen)
        {
            sSeries.push_back(r.un32Series);
        }
        EXPECT_EQ(sSeries, rCase.sSeries) << rCase.pacName;
    }
    // The function stops the walk: still success.
    int iCalls = 0;
    EXPECT_EQ(EPG_eWalkSchedule(
                  psSchedule, nullptr,
                  [](EPG_EVENT_OBJECT, void* pv)
                  {
                      ++*static_cast<int*>(pv);
                      return FALSE;
                  },
                  &iCalls),
              KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(iCalls, 1);
}

TEST_F(EpgScheduleTest, TextsComeFromTheCacheFileAndTheTextFilterIgnoresCase)
{
    // The file is for segment 0 and carries the day and version of the service. A text number is
    // the position in this list: 0 gives "Morning Show" and 1 gives "Long Name".
    ASSERT_TRUE(
        epg_test::bWriteFile(m_sDir + "/epg/epg_cache_0.bin",
                             epg_test::sCacheFileOf(kun16Day, kun8Version, {"Morning Show", "Long Name"})));
    EPG1_EVENT_RECORD_STRUCT sA = sRecord(EPG1_EVENT_NEW, 100, 0, 1, 1);
    sA.un32ShortName = 0;
    sA.un32LongName = 1;
    ASSERT_TRUE(bAdd(sA));
    // This event has no texts, so the text filter below has something to leave out.
    ASSERT_TRUE(bAdd(sRecord(EPG1_EVENT_NEW, 100, 0, 1, 2)));
    EPG_SCHEDULE_ROOT_STRUCT* psSchedule = psReceiving();
    ASSERT_EQ(m_sService.psGrid->psCurrent, psSchedule); // a first reception is visible at once
    psSchedule->un8Completed = 1;

    EPG_EVENT_OBJECT hEvent = EPG_CHANNEL_hEventAt(EPG_psFindChannel(psSchedule, 100), kun32Midnight);
    // One string object serves several getters. Each call replaces the content, as the exact
    // comparison with "Long Name" after "Morning Show" shows.
    STRING_OBJECT hText = STRING_hCreate("", 0);
    ASSERT_TRUE(EPG_EVENT_bShortName(hEvent, hText));
    EXPECT_STREQ(STRING_pacCStr(hText), "Morning Show");
    ASSERT_TRUE(EPG_EVENT_bLongName(hEvent, hText));
    EXPECT_STREQ(STRING_pacCStr(hText), "Long Name");
    EXPECT_FALSE(EPG_EVENT_bSeriesDescription(hEvent, hText)); // no text number
    EXPECT_FALSE(EPG_EVENT_bShortName(nullptr, hText));

    // Matches as a part of "Morning Show" in other letter case. The filter only refers to the
    // string, which the test destroys after the walk.
    STRING_OBJECT hWanted = STRING_hCreate("MORNING", 0);
    EPG_FILTER_STRUCT sFilter = {};
    sFilter.hText = hWanted;
    std::vector<Seen> sSeen;
    EXPECT_EQ(EPG_eWalkSchedule(psSchedule, &sFilter, bCollect, &sSeen), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(sSeen.size(), 1u);
    EXPECT_EQ(sSeen[0].un32Series, 1u);

    // The print holds the fixed lines and the texts (the address is not pinned).
    OSAL_FILE_OBJECT hOut = OSAL_hFopen((m_sDir + "/print.txt").c_str(), "w");
    ASSERT_NE(hOut, nullptr);
    const int32_t n32Printed = EPG_EVENT_n32Print(hEvent, hOut);
    // Closing writes out what is still buffered; reading the file back earlier could miss the end
    // of the print. The return value is then compared with the file size, as it counts the
    // characters written.
    OSAL_iFclose(hOut);
    const epg_test::Bytes sPrinted = epg_test::sReadFile(m_sDir + "/print.txt");
    const std::string sText(sPrinted.begin(), sPrinted.end());
    EXPECT_EQ(n32Printed, static_cast<int32_t>(sText.size()));
    for (const char* pacLine :
         {"\tServiceId = 100\n", "\tSeries ID = 1, Program ID = 2\n", "\tSegment number = 0\n",
          "\tFlags: \n\tRecording Option:  !  I N V A L I D  ! \n", "\tShort name: Morning Show\n",
          "\tLong name: Long Name\n", "\tNo topics.\n"})
    {
        EXPECT_NE(sText.find(pacLine), std::string::npos) << pacLine;
    }
    EXPECT_EQ(EPG_EVENT_n32Print(nullptr, hOut), -1);
    STRING_vDestroy(hWanted);
    STRING_vDestroy(hText);
}

TEST_F(EpgScheduleTest, NullEventsGiveTheDefaults)
{
    // A null event is a permitted argument, and callers can rely on these fixed results. A start
    // of 0 or empty flags therefore do not prove that there was an event.
    EXPECT_EQ(EPG_EVENT_n16ServiceId(nullptr), 0x7fff);
    EXPECT_EQ(EPG_EVENT_un32SeriesId(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(EPG_EVENT_un32ProgramId(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(EPG_EVENT_tStartTime(nullptr), 0u);
    EXPECT_EQ(EPG_EVENT_un16Flags(nullptr), 0u);
    EXPECT_EQ(EPG_EVENT_hTopics(nullptr), nullptr);
    // The comparison holds only because the getter's result is unsigned, despite the n16 in its
    // name: a signed 16-bit value with these bits would be -1 and differ from 65535.
    EXPECT_EQ(EPG_TOPIC_n16Id(nullptr), 0xFFFF);
    EXPECT_EQ(EPG_TOPIC_n32Print(nullptr, nullptr), -1);
    EXPECT_EQ(EPG_EVENT_eIterateTopics(nullptr, nullptr, nullptr), KRA_RETURN_CODE_ERROR);
}

TEST_F(EpgScheduleTest, ResetEmptiesTheScheduleBeingReceived)
{
    uint16_t aun16Topics[] = {4};
    EPG1_EVENT_RECORD_STRUCT sRec = sRecord(EPG1_EVENT_NEW, 100, 0, 1);
    // The topic puts an entry into the list the schedule keeps for topics, so that the reset has
    // something to empty there as well.
    sRec.un8TopicCount = 1;
    sRec.pun16Topics = aun16Topics;
    ASSERT_TRUE(bAdd(sRec));
    m_psCallbacks->vSegmentComplete(&m_sService, 0);
    EPG_SCHEDULE_ROOT_STRUCT* psSchedule = psReceiving();
    EXPECT_EQ(psSchedule->un8Completed, 1u);
    EXPECT_EQ(psSchedule->pun32SegmentStates[0],
              static_cast<uint32_t>(EPG_SEGMENT_RECEIVED)); // no files: 'R'
    EXPECT_EQ(psSchedule->un32State, static_cast<uint32_t>(EPG_SCHEDULE_PARTLY));

    m_psCallbacks->vResetSchedule(&m_sService);
    // The reset clears the schedule in place, so a pointer taken before it stays usable. Channels,
    // topics, segment states and the completed count go back to the beginning, while the version
    // word checked at the end survives.
    EXPECT_EQ(psReceiving(), psSchedule); // the lists remain
    EXPECT_EQ(psSchedule->un8Completed, 0u);
    EXPECT_EQ(psSchedule->un32State, static_cast<uint32_t>(EPG_SCHEDULE_NEW));
    EXPECT_EQ(psSchedule->pun32SegmentStates[0], static_cast<uint32_t>(EPG_SEGMENT_WAITING));
    EXPECT_EQ(EPG_psFindChannel(psSchedule, 100), nullptr);
    // Starts at 1 so that the 0 expected below must have come from the call.
    uint32_t un32Topics = 1;
    ASSERT_EQ(OSAL_eLinkedListItems(psSchedule->hTopics, &un32Topics), OSAL_SUCCESS);
    EXPECT_EQ(un32Topics, 0u);
    uint32_t un32Word = 0;
    m_psCallbacks->vGetVersion(&m_sService, &un32Word);
    EXPECT_EQ(un32Word, EPG1_un32VersionWord(kun8Version, kun16Day));
}

TEST_F(EpgScheduleTest, TheLastSegmentReplacesTheCurrentSchedule)
{
    // A complete first day becomes current; the next day's reception replaces it.
    for (uint8_t un8S = 0; un8S < 4; ++un8S)
    {
        ASSERT_TRUE(bAdd(sRecord(EPG1_EVENT_NEW, 100, un8S, 1)));
        // Completing the fourth segment is what hands the schedule over: psReceiving becomes null
        // and psCurrent takes it. Until then the schedule is only partly complete.
        m_psCallbacks->vSegmentComplete(&m_sService, un8S);
    }
    EPG_SCHEDULE_GRID_STRUCT* psGrid = m_sService.psGrid;
    EXPECT_EQ(psGrid->psReceiving, nullptr);
    ASSERT_NE(psGrid->psCurrent, nullptr);
    EXPECT_EQ(psGrid->psCurrent->un32State, static_cast<uint32_t>(EPG_SCHEDULE_COMPLETE));
    EPG_SCHEDULE_ROOT_STRUCT* psFirst = psGrid->psCurrent;

    // The schedule made on demand takes the current word until callback 8 sets a new one.
    ASSERT_TRUE(bAdd(sRecord(EPG1_EVENT_NEW, 100, 0, 1)));
    ASSERT_NE(psReceiving(), nullptr);
    EXPECT_NE(psReceiving(), psFirst);
    EXPECT_EQ(psReceiving()->un32VersionWord, psFirst->un32VersionWord);
    EXPECT_EQ(psGrid->psCurrent, psFirst);
    m_psCallbacks->vSetVersion(&m_sService, EPG1_un32VersionWord(kun8Version, kun16Day + 1));
    for (uint8_t un8S = 0; un8S < 4; ++un8S)
    {
        m_psCallbacks->vSegmentComplete(&m_sService, un8S);
    }
    EXPECT_EQ(psGrid->psReceiving, nullptr);
    ASSERT_NE(psGrid->psCurrent, nullptr);
    // The day identifies the replacement. psFirst is not compared here, since a later schedule
    // could be given the same address once the first is gone.
    EXPECT_EQ(EPG_un16Day(psGrid->psCurrent), kun16Day + 1);
}

TEST_F(EpgScheduleTest, AProgrammeRunningOverMidnightIsCarriedThroughTheMidnightFile)
{
    // Day D complete with a programme 23:00-01:00 on service 100.
    ASSERT_TRUE(epg_test::bWriteFile(m_sDir + "/epg/epg_cache_0.bin",
                                     epg_test::sCacheFileOf(kun16Day, kun8Version, {"Late Show"})));
    // The gap leads to 23:00 and code 2 lasts 7200 seconds, so the programme ends at 01:00 on the
    // next day, one hour into the schedule that follows.
    ASSERT_TRUE(bAdd(sGap(100, 0, 23 * kun32Hour)));
    EPG1_EVENT_RECORD_STRUCT sLate = sRecord(EPG1_EVENT_NEW, 100, 0, 2, 9);
    sLate.un32ShortName = 0;
    ASSERT_TRUE(bAdd(sLate));
    for (uint8_t un8S = 0; un8S < 4; ++un8S)
    {
        m_psCallbacks->vSegmentComplete(&m_sService, un8S);
    }
    ASSERT_NE(m_sService.psGrid->psCurrent, nullptr);

    // Day D+1 starts on service 100 with the hour already running: a gap of one hour.
    m_psCallbacks->vSetVersion(&m_sService, EPG1_un32VersionWord(kun8Version, kun16Day + 1));
    m_psCallbacks->vResetSchedule(&m_sService);
    // This gap covers the hour the old programme still runs and is the step that writes the
    // midnight file. The texts of the old segment 0 are copied along as text file 8, because text
    // number 0 of the carried event refers to the old day's texts and the new day brings its own.
    ASSERT_TRUE(bAdd(sGap(100, 0, kun32Hour)));
    EXPECT_FALSE(epg_test::sReadFile(m_sDir + "/epg/epg_midnight.tmp").empty());
    EXPECT_EQ(epg_test::sReadFile(m_sDir + "/epg/epg_text_8.bin"),
              epg_test::sReadFile(m_sDir + "/epg/epg_cache_0.bin"));
    // Only loading the finished midnight file brings it into the new schedule.
    EXPECT_EQ(EPG_CHANNEL_un32Events(EPG_psFindChannel(psReceiving(), 100)), 0u);
    // Segment 0's file steps finish the midnight file.
    EPG_cSegmentFilesComplete(m_sService.psGrid->psFiles, 0, FALSE);
    // The file must have been finished by segment 0's file steps before it is loaded; until the
    // load, the channel exists because of the gap but holds no event.
    ASSERT_TRUE(EPG_bLoadMidnightEvents(&m_sService));
    EPG_EVENT_OBJECT hCarried =
        EPG_CHANNEL_hEventAt(EPG_psFindChannel(psReceiving(), 100), kun32Midnight + 23 * kun32Hour);
    // The carried event keeps its real start, 23:00 of the old day, and so lies before the
    // midnight at which the new schedule begins.
    ASSERT_NE(hCarried, nullptr);
    EXPECT_EQ(hCarried->sForm.un32Segment, 8u);
    // The slot number is internal: the form holds 8, while the getter answers 255 for an event
    // that was carried over.
    EXPECT_EQ(EPG_EVENT_un8Segment(hCarried), 255);
    // Slots 8..15 count as segment 0 in the walk.
    std::vector<Seen> sSeen;
    psReceiving()->un8Completed = 1;
    EXPECT_EQ(EPG_eWalkSchedule(psReceiving(), nullptr, bCollect, &sSeen), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sSeen.size(), 1u);
}

} // namespace
