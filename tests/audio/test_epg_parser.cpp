// The programme guide parser over access units built from their layouts: the worked vector byte
// for byte, a table of access units and their results (with the guards against moving slot
// totals, day underflow and stored bytes), service ids, flags, every event kind, text delivery in
// segment order, a failed grid access unit and its rebuild, options, the replay and the abort test.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audio/epg/epg1_parser.h"
#include "audio/support/epg_au_builder.h"
#include "osal/test_task_support.h"

namespace
{

using epg_test::BitWriter;
using epg_test::Bytes;
using epg_test::GridHeader;

// In hexadecimal 4E20. The version word holds the day in its upper 16 bits and the version below,
// so day 20000 with version 3 is logged as 8:4E200003.
constexpr uint32_t kun32Day = 20000;

// An event as callback 1 saw it, with copies of its arrays.
struct SeenEvent
{
    // Its two array pointers are cleared after copying; read sAirings and sTopics instead.
    EPG1_EVENT_RECORD_STRUCT sRecord;
    std::vector<uint32_t> sAirings;
    std::vector<uint16_t> sTopics;
};

// A stored access unit as callbacks 2 and 3 saw it.
struct SeenAu
{
    uint32_t un32Kind;
    uint8_t un8Segment;
    uint32_t un32Index;
    Bytes sPayload;
};

// The guide manager's side: records every call and keeps the version word as the manager does.
struct Recorder
{
    // One entry per call: the number of the callback, then its arguments after colons. For example
    // 5:0:1:10 is callback 5 for segment 0 with value 1 and size 10.
    std::vector<std::string> sLog;
    std::vector<SeenEvent> sEvents;
    std::vector<SeenAu> sAus;
    // Starts at 0, which matches no day of these tests, so the first access unit of a fresh
    // recorder counts as a new day.
    uint32_t un32VersionWord = 0;
    // What callbacks 1 and 2 answer. A test sets one to FALSE to play a manager that refuses an
    // event or a text.
    BOOLEAN bAddResult = TRUE;
    BOOLEAN bSaveTextResult = TRUE;
    std::function<void()> fOnSave; // called inside callbacks 2 and 3

    static Recorder* p(void* pv) { return static_cast<Recorder*>(pv); }
    static BOOLEAN bAdd(void* pv, const EPG1_EVENT_RECORD_STRUCT* ps)
    {
        SeenEvent sSeen{*ps, {}, {}};
        // The arrays belong to the parser, so their contents are copied during the call and the
        // pointers in the copied record are cleared below. A test cannot then read memory that has
        // since been reused.
        sSeen.sAirings.assign(ps->pun32Airings, ps->pun32Airings + ps->un8AiringCount);
        sSeen.sTopics.assign(ps->pun16Topics, ps->pun16Topics + ps->un8TopicCount);
        sSeen.sRecord.pun32Airings = nullptr;
        sSeen.sRecord.pun16Topics = nullptr;
        p(pv)->sEvents.push_back(sSeen);
        p(pv)->sLog.push_back("1");
        return p(pv)->bAddResult;
    }
    static void vSave(void* pv, const EPG1_AU_RECORD_STRUCT* ps, const char* pacTag)
    {
        p(pv)->sAus.push_back({ps->un32Kind, ps->un8Segment, ps->un32AuIndex,
                               Bytes(ps->pun8Payload, ps->pun8Payload + ps->un32Length)});
        p(pv)->sLog.push_back(std::string(pacTag) + ":" + std::to_string(ps->un8Segment) + ":" +
                              std::to_string(ps->un32AuIndex));
        // Runs after the record is copied and logged. The hook may change options, which frees
        // what the parser has stored, and the callbacks it sets off then appear in the log after
        // this one.
        if (p(pv)->fOnSave)
        {
            p(pv)->fOnSave();
        }
    }
    static BOOLEAN bSaveText(void* pv, const EPG1_AU_RECORD_STRUCT* ps)
    {
        vSave(pv, ps, "2");
        // A refused text has been logged all the same, so the log shows attempts and not only
        // accepted texts.
        return p(pv)->bSaveTextResult;
    }
    static BOOLEAN bSaveGrid(void* pv, const EPG1_AU_RECORD_STRUCT* ps)
    {
        vSave(pv, ps, "3");
        return TRUE;
    }
    static void vGrid(void* pv, uint8_t un8S) { p(pv)->sLog.push_back("4:" + std::to_string(un8S)); }
    static void vText(void* pv, uint8_t un8S, uint16_t un16V, uint32_t un32Size)
    {
        p(pv)->sLog.push_back("5:" + std::to_string(un8S) + ":" + std::to_string(un16V) + ":" +
                              std::to_string(un32Size));
    }
    static void vSegment(void* pv, uint8_t un8S) { p(pv)->sLog.push_back("6:" + std::to_string(un8S)); }
    static void vGet(void* pv, uint32_t* pun32Word)
    {
        *pun32Word = p(pv)->un32VersionWord;
        p(pv)->sLog.push_back("7");
    }
    static void vSet(void* pv, uint32_t un32Word)
    {
        p(pv)->un32VersionWord = un32Word;
        char acWord[16] = {};
        // Eight hexadecimal digits with the prefix and the terminator take 11 characters of the
        // 16.
        snprintf(acWord, sizeof(acWord), "8:%08X", un32Word);
        p(pv)->sLog.push_back(acWord);
    }
    static void vReset(void* pv) { p(pv)->sLog.push_back("9"); }
    static void vClear(void* pv) { p(pv)->sLog.push_back("10"); }

    EPG1_CALLBACKS_STRUCT sCallbacks()
    {
        // Positional, in the field order of the struct. The recorder itself is the context, so it
        // has to stay at its address while a parser uses it; assigning a new Recorder to
        // m_sRecorder keeps that address.
        return {this, bAdd, bSaveText, bSaveGrid, vGrid, vText, vSegment, vGet, vSet, vReset, vClear};
    }
    // The log without the version queries, which come with every data access unit.
    std::vector<std::string> sCalls() const
    {
        // Entries are compared whole, so only callback 7 drops out.
        std::vector<std::string> sOut;
        for (const std::string& r : sLog)
        {
            if (r != "7")
            {
                sOut.push_back(r);
            }
        }
        return sOut;
    }
};

using Log = std::vector<std::string>;

// A grid access unit of one segment: one service (explicit id) with one simple event, end code.
Bytes sGridAu(uint32_t un32Version, uint32_t un32Day, uint32_t un32Segment, const GridHeader& rHeader = {},
              uint32_t un32Programme = 2)
{
    // The false at the end marks a grid, where sTextAu passes true. The header passed in gives the
    // field widths and, with sPosition, the place among several access units of the segment.
    BitWriter sW = epg_test::sDataHeader(un32Version, un32Day, un32Segment, false);
    epg_test::vGridHeader(sW, rHeader);
    // Service code 3 with the 10-bit id 100, then the number of events less one.
    sW.put(3, 2).put(100, 10).put(0, 6);
    epg_test::vSimpleEvent(sW, rHeader, 1, un32Programme, 1, 1, 0);
    sW.put(0, 2);
    return epg_test::sAu(sW);
}

// A text access unit carrying the given bytes.
Bytes sTextAu(uint32_t un32Version, uint32_t un32Day, uint32_t un32Segment, const Bytes& rText,
              uint16_t un16Value = 1, uint32_t un32Size = 10, std::optional<uint32_t> oK = {},
              uint32_t un32Count = 1, uint32_t un32Index = 0)
{
    BitWriter sW = epg_test::sDataHeader(un32Version, un32Day, un32Segment, true);
    // Value and size come back as the last two arguments of callback 5 once the texts of the
    // segment are complete. Without oK the access unit is the only one of its segment.
    epg_test::vTextHeader(sW, un16Value, un32Size, oK, un32Count, un32Index);
    sW.bytes(rText);
    return epg_test::sAu(sW);
}

// The access unit without an end code: its last byte is filled with ones, which never read as one.
Bytes sWithoutEnd(BitWriter sWriter)
{
    // The writer is a copy, so the caller's stays as it was. Zero padding would look like the end
    // code, which is two zero bits, and hide that it is absent. On a byte boundary nothing is
    // added.
    while (sWriter.tBits() % 8 != 0)
    {
        sWriter.put(1, 1);
    }
    return epg_test::sAu(sWriter);
}

// A header for access unit un32Index of un32Count. un32K sets the width of both numbers: the tests
// pair 0 with a count of 2 and 11 with a count of 4096, that is 2 to the power of K + 1.
GridHeader sPosition(uint32_t un32Count, uint32_t un32Index, uint32_t un32K = 3)
{
    GridHeader sHeader;
    sHeader.oK = un32K;
    sHeader.un32Count = un32Count;
    sHeader.un32Index = un32Index;
    return sHeader;
}

class EpgParserTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_EQ(OSAL_eBlockPoolCreate(&m_hPool, "epgau", 1024, 64, 0), OSAL_SUCCESS);
    }
    void TearDown() override
    {
        // The parser goes first and lets go of whatever it still holds, as the pool deletion after
        // it has to succeed.
        EPG1_vDestroy(m_hParser);
        EXPECT_EQ(OSAL_eBlockPoolDelete(m_hPool), OSAL_SUCCESS);
    }
    void vCreate(uint8_t un8Segments = 1, uint32_t un32Options = EPG1_OPTION_INCREMENTAL)
    {
        // A test can call vCreate repeatedly. The recorder is not reset here, so its log and
        // version word carry over unless the test assigns a new one.
        EPG1_vDestroy(m_hParser);
        // Kept in a member, because the parser is given its address and must not outlive it.
        m_sCallbacks = m_sRecorder.sCallbacks();
        m_hParser = EPG1_hCreate(&m_sCallbacks, un8Segments, un32Options);
        ASSERT_NE(m_hParser, nullptr);
    }
    EPG1_RESULT_ENUM eProcess(const Bytes& rAu, EPG1_ABORT_TEST bAbort = nullptr, void* pvArg = nullptr)
    {
        OSAL_BUFFER_OBJECT hAu = epg_test::hBuffer(m_hPool, rAu);
        EXPECT_NE(hAu, nullptr);
        const EPG1_RESULT_ENUM eResult = EPG1_eProcessAu(m_hParser, hAu, bAbort, pvArg);
        // The buffer stays the caller's whatever the result: it is freed here after every call,
        // and that has to succeed.
        EXPECT_EQ(OSAL_eBufferFree(hAu), OSAL_SUCCESS);
        return eResult;
    }

    OSAL_BLOCK_POOL_OBJECT m_hPool = nullptr;
    Recorder m_sRecorder;
    EPG1_CALLBACKS_STRUCT m_sCallbacks = {};
    EPG1_PARSER_OBJECT m_hParser = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The worked vector
// ---------------------------------------------------------------------------------------------

TEST_F(EpgParserTest, WorkedVectorByteForByte)
{
    const Bytes sVector = sGridAu(3, kun32Day, 0);
    // The first 35 bits are the common header. 0x10 holds protocol 1 in four bits and type 0 in
    // three; the next bytes hold version 3 in five bits and day 0x4E20 in sixteen. The last four
    // bytes are the CRC.
    EXPECT_EQ(sVector, (Bytes{0x10, 0x1A, 0x71, 0x00, 0x0F, 0x7B, 0xBB, 0x19, 0x00, 0x20, 0x00,
                              0x20, 0x00, 0x50, 0x44, 0x00, 0x00, 0xE4, 0x70, 0x03, 0xC2}));
    vCreate(1);
    EXPECT_EQ(eProcess(sVector), EPG1_RESULT_OK);
    // The parser asks for the version word (7) and gets 0, so it sets the new one (8), resets (9)
    // and clears (10) before any event. The payload is saved (3) only after its event was taken
    // (1), and the grid is complete last (4).
    EXPECT_EQ(m_sRecorder.sLog, (Log{"7", "8:4E200003", "9", "10", "1", "3:0:0", "4:0"}));
    ASSERT_EQ(m_sRecorder.sEvents.size(), 1u);
    const EPG1_EVENT_RECORD_STRUCT& rE = m_sRecorder.sEvents[0].sRecord;
    EXPECT_EQ(rE.un8Segment, 0);
    EXPECT_EQ(rE.n16ServiceId, 100);
    EXPECT_EQ(rE.un32Kind, EPG1_EVENT_NEW);
    EXPECT_EQ(rE.un32SeriesId, 1u);
    EXPECT_EQ(rE.un32ProgrammeId, 2u);
    EXPECT_EQ(rE.un16Flags, 1);
    // The flags field was 1: its low four bits are the flags, and zeros in the two bits above
    // select option 4. FlagsFields has the full mapping.
    EXPECT_EQ(rE.un32RecordingOption, 4u);
    EXPECT_EQ(rE.un32DurationCode, 1u);
    EXPECT_EQ(rE.un32ShortName, 0u);
    // From here on the optional fields that were left out: texts read EPG_NO_TEXT, attributes all
    // ones, and the lists are empty.
    EXPECT_EQ(rE.un32LongName, EPG_NO_TEXT);
    EXPECT_EQ(rE.un32SeriesDescription, EPG_NO_TEXT);
    EXPECT_EQ(rE.un32ProgrammeDescription, EPG_NO_TEXT);
    EXPECT_EQ(rE.un16Attributes, 0xFFFF);
    EXPECT_EQ(rE.un8AiringCount, 0);
    EXPECT_EQ(rE.un8TopicCount, 0);
    ASSERT_EQ(m_sRecorder.sAus.size(), 1u);
    EXPECT_EQ(m_sRecorder.sAus[0].un32Kind, EPG1_AU_KIND_GRID);
    // The access unit without header and CRC, moved up to a byte boundary. Its 21 bytes less 4 of
    // CRC are 136 bits; less the 35 of the header, 101 bits remain, which fill 13 bytes.
    EXPECT_EQ(m_sRecorder.sAus[0].sPayload,
              (Bytes{0x7B, 0xDD, 0xD8, 0xC8, 0x01, 0x00, 0x01, 0x00, 0x02, 0x82, 0x20, 0x00, 0x00}));
}

TEST_F(EpgParserTest, DamagedWorkedVector)
{
    const Bytes sVector = sGridAu(3, kun32Day, 0);
    Bytes sFlipped = sVector;
    // Byte 7 lies in the body and the CRC is left alone, so the two no longer agree.
    sFlipped[7] ^= 0x01;
    Bytes sProtocol2(sVector.begin(), sVector.end() - 4);
    // Only the upper four bits change. The old CRC was cut off and a new one is added, so the
    // protocol number alone causes the refusal.
    sProtocol2[0] = static_cast<uint8_t>((sProtocol2[0] & 0x0F) | 0x20);
    vCreate(1);
    EXPECT_EQ(eProcess(sFlipped), EPG1_RESULT_BAD_AU);
    EXPECT_EQ(eProcess(epg_test::sWithCrc(sProtocol2)), EPG1_RESULT_UNSUPPORTED);
    // Neither got far enough to ask for the version word, let alone to reset the schedule.
    EXPECT_TRUE(m_sRecorder.sLog.empty());
}

// ---------------------------------------------------------------------------------------------
// Results
// ---------------------------------------------------------------------------------------------

Bytes sTyped(uint32_t un32Protocol, uint32_t un32Type)
{
    BitWriter sW = epg_test::sDataHeader(3, kun32Day, 0, false, un32Protocol, un32Type);
    // A proper grid header followed by the end code, so that with type 0 or 1 the body parses and
    // only the type decides the result.
    epg_test::vGridHeader(sW, {});
    sW.put(0, 2);
    return epg_test::sAu(sW);
}

Bytes sAnnouncement(uint32_t un32Version, uint32_t un32Day, const std::vector<uint32_t>& rSegmentVersions)
{
    BitWriter sW;
    // The fields up to the day sit where a data access unit has them, with type 5. The number of
    // segments goes out less one in 3 bits, so the list needs one to eight entries.
    sW.put(1, 4).put(5, 3).put(0, 1).put(un32Version, 5).put(un32Day, 16);
    sW.put(static_cast<uint32_t>(rSegmentVersions.size() - 1), 3);
    for (uint32_t un32V : rSegmentVersions)
    {
        sW.put(un32V, 5);
    }
    // An optional 8-bit field, left out.
    sW.opt({}, 8);
    return epg_test::sAu(sW);
}

struct ResultCase
{
    const char* pacName;
    uint8_t un8Segments;
    // In the table, 2 selects incremental working and 0 leaves it off.
    uint32_t un32Options;
    std::vector<Bytes> sBefore;    // handled first (results not checked)
    std::optional<uint32_t> oThen; // options set after them
    Bytes sAu;
    EPG1_RESULT_ENUM eExpected;
};

TEST_F(EpgParserTest, TableOfAccessUnitsAndResults)
{
    const Bytes sGood = sGridAu(3, kun32Day, 0);
    // The damage is in the CRC itself, while DamagedWorkedVector damages the body.
    Bytes sBadCrc = sGood;
    sBadCrc.back() ^= 0xFF;
    // This and the text without bytes have a good CRC and stop right after a header.
    BitWriter sOnlyCommon = epg_test::sDataHeader(3, kun32Day, 0, false);
    BitWriter sTextNoBytes = epg_test::sDataHeader(3, kun32Day, 0, true);
    epg_test::vTextHeader(sTextNoBytes, 1, 10);
    const Bytes sText = {1, 2, 3};
    // Rows with access units before the tested one depend on what those left stored. Segment 5 of
    // day D+5 still belongs to the schedule of D, so only the index is at fault. Segment 2 of day
    // 1 would need a schedule starting on day -1, which an unsigned day cannot hold.
    const std::vector<ResultCase> asCases = {
        {"crc wrong", 1, 2, {}, {}, sBadCrc, EPG1_RESULT_BAD_AU},
        {"fewer than 33 bits", 1, 2, {}, {}, epg_test::sWithCrc({}), EPG1_RESULT_BAD_AU},
        {"common header only", 1, 2, {}, {}, epg_test::sAu(sOnlyCommon), EPG1_RESULT_BAD_AU},
        {"text without bytes", 1, 2, {}, {}, epg_test::sAu(sTextNoBytes), EPG1_RESULT_BAD_AU},
        {"protocol 2", 1, 2, {}, {}, sTyped(2, 0), EPG1_RESULT_UNSUPPORTED},
        {"type 2", 1, 2, {}, {}, sTyped(1, 2), EPG1_RESULT_UNSUPPORTED},
        {"type 3", 1, 2, {}, {}, sTyped(1, 3), EPG1_RESULT_UNSUPPORTED},
        {"type 4", 1, 2, {}, {}, sTyped(1, 4), EPG1_RESULT_UNSUPPORTED},
        {"type 6", 1, 2, {}, {}, sTyped(1, 6), EPG1_RESULT_BAD_TYPE},
        {"type 7", 1, 2, {}, {}, sTyped(1, 7), EPG1_RESULT_BAD_TYPE},
        {"type 1 is data", 1, 2, {}, {}, sTyped(1, 1), EPG1_RESULT_OK},
        {"segment 5 of 4", 4, 2, {}, {}, sGridAu(3, kun32Day + 5, 5), EPG1_RESULT_IGNORED},
        {"second copy of a grid slot",
         2,
         2,
         {sGridAu(3, kun32Day, 0, sPosition(2, 1))},
         {},
         sGridAu(3, kun32Day, 0, sPosition(2, 1)),
         EPG1_RESULT_IGNORED},
        {"grid of a finished schedule",
         1,
         2,
         {sGood},
         {},
         sGridAu(3, kun32Day, 0, {}, 9),
         EPG1_RESULT_IGNORED},
        {"older version same day", 1, 2, {sGood}, {}, sGridAu(2, kun32Day, 0), EPG1_RESULT_IGNORED},
        {"versions compare as numbers: 31 then 0",
         1,
         2,
         {sGridAu(31, kun32Day, 0)},
         {},
         sGridAu(0, kun32Day, 0),
         EPG1_RESULT_IGNORED},
        {"newer version same day, incremental",
         1,
         2,
         {sGood},
         {},
         sGridAu(4, kun32Day, 0),
         EPG1_RESULT_IGNORED},
        {"newer version same day, not incremental",
         1,
         0,
         {sGood},
         {},
         sGridAu(4, kun32Day, 0),
         EPG1_RESULT_OK},
        {"same day and version, complete",
         2,
         2,
         {sTextAu(3, kun32Day, 0, sText)},
         6u,
         sTextAu(3, kun32Day + 1, 1, sText),
         EPG1_RESULT_IGNORED},
        {"announcement without incremental",
         1,
         0,
         {},
         {},
         sAnnouncement(3, kun32Day, {3}),
         EPG1_RESULT_IGNORED},
        {"announcement of the same version",
         1,
         2,
         {sGood},
         {},
         sAnnouncement(3, kun32Day, {3}),
         EPG1_RESULT_OK},
        // A segment's slot totals are fixed by its first access unit.
        {"grid with another count",
         2,
         2,
         {sGridAu(3, kun32Day, 0, sPosition(3, 1))},
         {},
         sGridAu(3, kun32Day, 0, sPosition(4, 2)),
         EPG1_RESULT_IGNORED},
        {"grid index beyond the total",
         2,
         2,
         {},
         {},
         sGridAu(3, kun32Day, 0, sPosition(2, 5)),
         EPG1_RESULT_IGNORED},
        {"text with another count",
         1,
         2,
         {sTextAu(3, kun32Day, 0, sText, 1, 10, 3, 3, 1)},
         {},
         sTextAu(3, kun32Day, 0, sText, 1, 10, 3, 5, 2),
         EPG1_RESULT_IGNORED},
        {"text index beyond the total",
         1,
         2,
         {},
         {},
         sTextAu(3, kun32Day, 0, sText, 1, 10, 3, 2, 7),
         EPG1_RESULT_IGNORED},
        {"day below the segment index", 4, 2, {}, {}, sGridAu(3, 1, 2), EPG1_RESULT_IGNORED},
    };
    for (const ResultCase& rCase : asCases)
    {
        SCOPED_TRACE(rCase.pacName);
        // A new recorder also brings the version word back to 0. Otherwise the day and version of
        // the row before would decide how this row's first access unit is taken.
        m_sRecorder = Recorder{};
        vCreate(rCase.un8Segments, rCase.un32Options);
        for (const Bytes& rBefore : rCase.sBefore)
        {
            (void)eProcess(rBefore);
        }
        if (rCase.oThen.has_value())
        {
            // Changing the options drops what is stored but leaves the manager's version word, so
            // the same version counts as already complete in the row that uses this.
            ASSERT_EQ(EPG1_eSetOptions(m_hParser, *rCase.oThen), EPG1_RESULT_OK);
        }
        EXPECT_EQ(eProcess(rCase.sAu), rCase.eExpected);
    }
}

TEST_F(EpgParserTest, NewDayCallsSetResetClearBeforeHandling)
{
    vCreate(2);
    // The day before in the version word makes the access unit below a new day, whatever its
    // version.
    m_sRecorder.un32VersionWord = EPG1_un32VersionWord(3, kun32Day - 1);
    // Segment 1 of day D + 1 belongs to the schedule of day D.
    EXPECT_EQ(eProcess(sGridAu(5, kun32Day + 1, 1)), EPG1_RESULT_OK);
    // Day 20001 less segment 1 is day 20000, hence 4E20 in the word, with version 5 below it.
    EXPECT_EQ(m_sRecorder.sLog, (Log{"7", "8:4E200005", "9", "10"}));
    EXPECT_TRUE(m_sRecorder.sEvents.empty()); // waits for segment 0
    EXPECT_EQ(eProcess(sGridAu(5, kun32Day, 0)), EPG1_RESULT_OK);
    // The one call for segment 0 also works off the waiting segment 1, so both grids come out in
    // order.
    EXPECT_EQ(m_sRecorder.sCalls(), (Log{"8:4E200005", "9", "10", "1", "3:0:0", "4:0", "1", "3:1:0", "4:1"}));
    EXPECT_EQ(m_sRecorder.sEvents[1].sRecord.un8Segment, 1);
}

TEST_F(EpgParserTest, StoredBytesAreCapped)
{
    vCreate(1);
    // Slot 0 never comes, so every later grid access unit stays stored.
    const Bytes sFiller(4000, 0xA5);
    constexpr uint32_t kun32Count = 4096;
    uint32_t un32Stored = 0;
    EPG1_RESULT_ENUM eResult = EPG1_RESULT_OK;
    uint32_t un32Index = 1;
    // Ends at the first refusal. Running out of indexes would leave eResult at OK and fail the
    // check below.
    for (; un32Index < kun32Count && eResult == EPG1_RESULT_OK; ++un32Index)
    {
        BitWriter sW = epg_test::sDataHeader(3, kun32Day, 0, false);
        epg_test::vGridHeader(sW, sPosition(kun32Count, un32Index, 11));
        sW.bytes(sFiller);
        // What the parser stores: the bits after the 35-bit common header, rounded up to whole
        // bytes.
        const size_t tPayload = (sW.tBits() - 35 + 7) / 8;
        eResult = eProcess(epg_test::sAu(sW));
        if (eResult == EPG1_RESULT_OK)
        {
            un32Stored += static_cast<uint32_t>(tPayload);
        }
    }
    EXPECT_EQ(eResult, EPG1_RESULT_BAD_AU);
    EXPECT_LE(un32Stored, EPG1_STORED_BYTES_MAX);
    // A stored payload is a little over 4000 bytes and under 4100. One more would have gone past
    // the limit, so the refusal did not come too early.
    EXPECT_GT(un32Stored + 4100, EPG1_STORED_BYTES_MAX);
    // A new day frees them: storing works again.
    EXPECT_EQ(eProcess(sGridAu(3, kun32Day + 1, 0, sPosition(2, 1))), EPG1_RESULT_OK);
}

// ---------------------------------------------------------------------------------------------
// Grid bodies
// ---------------------------------------------------------------------------------------------

TEST_F(EpgParserTest, ServiceCodesAndIdRestartPerAccessUnit)
{
    vCreate(1);
    const GridHeader sHeader = sPosition(2, 0);
    BitWriter sW = epg_test::sDataHeader(3, kun32Day, 0, false);
    epg_test::vGridHeader(sW, sHeader);
    // Code 1 adds one to the last service id, code 2 adds two, and code 3 gives the id itself.
    // Starting from 0 the four services become 1, 2, 700 and 702.
    for (const auto& [un32Code, un32Id] :
         std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {1, 0}, {3, 700}, {2, 0}})
    {
        sW.put(un32Code, 2);
        if (un32Code == 3)
        {
            sW.put(un32Id, 10);
        }
        sW.put(0, 6);
        sW.put(3, 2).put(1, 3); // a gap of duration code 1
    }
    sW.put(0, 2);
    EXPECT_EQ(eProcess(epg_test::sAu(sW)), EPG1_RESULT_OK);
    BitWriter sSecond = epg_test::sDataHeader(3, kun32Day, 0, false);
    epg_test::vGridHeader(sSecond, sPosition(2, 1));
    // Code 1 again, in the next access unit of the same segment. The id has started over from 0,
    // so this is service 1 and not 703.
    sSecond.put(1, 2).put(0, 6).put(3, 2).put(2, 3).put(0, 2);
    EXPECT_EQ(eProcess(epg_test::sAu(sSecond)), EPG1_RESULT_OK);
    std::vector<int16_t> sIds;
    for (const SeenEvent& rE : m_sRecorder.sEvents)
    {
        sIds.push_back(rE.sRecord.n16ServiceId);
        EXPECT_EQ(rE.sRecord.un32Kind, EPG1_EVENT_GAP);
    }
    EXPECT_EQ(sIds, (std::vector<int16_t>{1, 2, 700, 702, 1}));
}

TEST_F(EpgParserTest, FlagsFields)
{
    struct FlagsCase
    {
        std::optional<uint32_t> oA, oB;
        uint16_t un16Flags;
        uint32_t un32Recording;
    };
    // The first field gives the flags in its low four bits; the two bits above select the
    // recording option: 0 gives 4, 1 gives 2, 2 gives 3 and 3 gives 1. With only the second field
    // present the flags are 0, and only with both absent are they EPG1_FLAGS_NOT_GIVEN.
    const std::vector<FlagsCase> asCases = {
        {{}, {}, EPG1_FLAGS_NOT_GIVEN, 0},
        {1u, {}, 1, 4},
        {0x10u, {}, 0, 2},
        {0x20u, {}, 0, 3},
        {0x30u, {}, 0, 1},
        {{}, 1u, 0, 4},
        {0x0Fu, 0u, 0xF, 4},
    };
    for (const FlagsCase& rCase : asCases)
    {
        BitWriter sW;
        sW.opt(rCase.oA, 6).opt(rCase.oB, 6);
        // Just the two optional fields, without header or CRC, as EPG1_bReadFlags reads from the
        // current position of the buffer.
        OSAL_BUFFER_OBJECT hAu = epg_test::hBuffer(m_hPool, sW.sBytes());
        EPG1_EVENT_RECORD_STRUCT sEvent = {};
        EXPECT_TRUE(EPG1_bReadFlags(hAu, &sEvent));
        EXPECT_EQ(sEvent.un16Flags, rCase.un16Flags);
        EXPECT_EQ(sEvent.un32RecordingOption, rCase.un32Recording);
        EXPECT_EQ(OSAL_eBufferFree(hAu), OSAL_SUCCESS);
    }
}

TEST_F(EpgParserTest, EveryEventKindWithItsOptionalFields)
{
    vCreate(1);
    GridHeader sH;
    // Each width is stored less one. All four differ from one another, so a field read with the
    // wrong width shifts everything behind it and the values below fail.
    sH.un32W0 = 7;  // series ids of 8 bits
    sH.un32W1 = 9;  // programme ids of 10 bits
    sH.un32W2 = 11; // text numbers of 12 bits
    sH.un32W3 = 4;  // topic ids of 5 bits
    BitWriter sW = epg_test::sDataHeader(3, kun32Day, 0, false);
    epg_test::vGridHeader(sW, sH);
    sW.put(3, 2).put(5, 10).put(3, 6); // service 5, four events
    // Kind 0 with everything: flags not given become 0.
    sW.put(0, 2).opt({}, 8).put(700, 10).opt({}, 6).opt({}, 6).put(7, 3).put(3, 9).put(4095, 12);
    // Long name, series description and programme description, then the attributes. The airing
    // count is stored less one, so 1 means two airings, of 2 and 4 units of 300 seconds. The
    // repeat mask comes last.
    sW.opt(1, 12).opt(2, 12).opt(3, 12).opt(0x1234, 16).opt(1, 5).put(2, 9).put(4, 9).opt(0x55, 7);
    // The topic count is also stored less one: 2 means three topics of 5 bits. The extension
    // length 0 means 8 bytes, which the parser has to skip exactly to find the next event.
    sW.opt(2, 3).put(17, 5).put(3, 5).put(9, 5).opt(0, 8).bytes(Bytes(8, 0xEE));
    // Kind 1: optional duration absent.
    sW.put(1, 2).put(701, 10).opt(0x22, 6).opt({}, 6).opt({}, 3).opt(44, 12).opt({}, 16).opt({}, 3).opt({},
                                                                                                        8);
    // Kind 2.
    sW.put(2, 2)
        .put(200, 8)
        .put(702, 10)
        .opt({}, 6)
        .opt(1, 6)
        .opt(2, 3)
        .opt({}, 12)
        .opt(7, 16)
        .opt({}, 5)
        .opt(3, 7);
    // No topics and no extension.
    sW.opt({}, 3).opt({}, 8);
    // Kind 3.
    sW.put(3, 2).put(7, 3).put(511, 9);
    sW.put(0, 2);
    EXPECT_EQ(eProcess(epg_test::sAu(sW)), EPG1_RESULT_OK);
    ASSERT_EQ(m_sRecorder.sEvents.size(), 4u);
    const SeenEvent& rNew = m_sRecorder.sEvents[0];
    EXPECT_EQ(rNew.sRecord.un32SeriesId, EPG_NO_TEXT);
    EXPECT_EQ(rNew.sRecord.un32ProgrammeId, 700u);
    // Both flags fields were absent. A new event then gets 0, not EPG1_FLAGS_NOT_GIVEN.
    EXPECT_EQ(rNew.sRecord.un16Flags, 0);
    EXPECT_EQ(rNew.sRecord.un32RecordingOption, 0u);
    EXPECT_EQ(rNew.sRecord.un32DurationCode, 7u);
    // Duration code 7 takes the length from the 9 bits that follow, in units of 300 seconds: 3 *
    // 300 = 900.
    EXPECT_EQ(rNew.sRecord.un32Duration, 900u);
    EXPECT_EQ(rNew.sRecord.un32ShortName, 4095u);
    EXPECT_EQ(rNew.sRecord.un32LongName, 1u);
    EXPECT_EQ(rNew.sRecord.un32SeriesDescription, 2u);
    EXPECT_EQ(rNew.sRecord.un32ProgrammeDescription, 3u);
    EXPECT_EQ(rNew.sRecord.un16Attributes, 0x1234);
    EXPECT_EQ(rNew.sAirings, (std::vector<uint32_t>{600, 1200}));
    EXPECT_EQ(rNew.sRecord.un8RepeatMask, 0x55);
    EXPECT_EQ(rNew.sTopics, (std::vector<uint16_t>{17, 3, 9}));
    const SeenEvent& rUpdate = m_sRecorder.sEvents[1];
    EXPECT_EQ(rUpdate.sRecord.un32Kind, EPG1_EVENT_UPDATE);
    EXPECT_EQ(rUpdate.sRecord.un32SeriesId, EPG_NO_TEXT);
    // The field was 0x22: flags 2 in the low bits, and 2 in the bits above selects option 3.
    EXPECT_EQ(rUpdate.sRecord.un16Flags, 2);
    EXPECT_EQ(rUpdate.sRecord.un32RecordingOption, 3u);
    EXPECT_EQ(rUpdate.sRecord.un32DurationCode, EPG1_DURATION_NOT_GIVEN);
    EXPECT_EQ(rUpdate.sRecord.un32ProgrammeDescription, 44u);
    EXPECT_EQ(rUpdate.sRecord.un32ShortName, EPG_NO_TEXT);
    const SeenEvent& rRepeat = m_sRecorder.sEvents[2];
    EXPECT_EQ(rRepeat.sRecord.un32Kind, EPG1_EVENT_REPEAT);
    EXPECT_EQ(rRepeat.sRecord.un32SeriesId, 200u);
    EXPECT_EQ(rRepeat.sRecord.un16Flags, 0);
    EXPECT_EQ(rRepeat.sRecord.un32RecordingOption, 4u);
    EXPECT_EQ(rRepeat.sRecord.un32DurationCode, 2u);
    EXPECT_EQ(rRepeat.sRecord.un16Attributes, 7);
    EXPECT_EQ(rRepeat.sRecord.un8RepeatMask, 3);
    const SeenEvent& rGap = m_sRecorder.sEvents[3];
    EXPECT_EQ(rGap.sRecord.un32Kind, EPG1_EVENT_GAP);
    // 511 is the largest value of the 9-bit field and gives 153300 seconds.
    EXPECT_EQ(rGap.sRecord.un32Duration, 511u * 300u);
    // The service id was written once, ahead of the four events, and applies to each of them.
    for (const SeenEvent& rE : m_sRecorder.sEvents)
    {
        EXPECT_EQ(rE.sRecord.n16ServiceId, 5);
    }
}

TEST_F(EpgParserTest, BodiesThatEndEarlyFail)
{
    vCreate(1);
    // No end code: the bits run out after the event.
    BitWriter sW = epg_test::sDataHeader(3, kun32Day, 0, false);
    epg_test::vGridHeader(sW, {});
    sW.put(3, 2).put(100, 10).put(0, 6);
    epg_test::vSimpleEvent(sW, {}, 1, 2, 1, 1, 0);
    // Without the end code the access unit has 134 bits before the CRC, so two ones are added.
    // They read as service code 3, whose 10-bit id is no longer there.
    EXPECT_EQ(eProcess(sWithoutEnd(sW)), EPG1_RESULT_BAD_AU);
    // An extension that fits, then one longer than what is left.
    BitWriter sExt = epg_test::sDataHeader(3, kun32Day + 1, 0, false);
    // A day of its own for each part gives each a fresh schedule, so an earlier failure has no
    // influence.
    epg_test::vGridHeader(sExt, {});
    sExt.put(3, 2).put(100, 10).put(0, 6);
    sExt.put(0, 2).opt(1, 16).put(2, 16).opt({}, 6).opt({}, 6).put(1, 3).put(0, 8);
    // Extension length 1 means 16 bytes, and 16 follow, so the end code is found right behind
    // them.
    sExt.opt({}, 8).opt({}, 8).opt({}, 8).opt({}, 16).opt({}, 5).opt({}, 7).opt({}, 3).opt(1, 8).bytes(
        Bytes(16, 0xFF));
    sExt.put(0, 2);
    EXPECT_EQ(eProcess(epg_test::sAu(sExt)), EPG1_RESULT_OK);
    BitWriter sLong = epg_test::sDataHeader(3, kun32Day + 2, 0, false);
    epg_test::vGridHeader(sLong, {});
    sLong.put(3, 2).put(100, 10).put(0, 6);
    sLong.put(0, 2).opt(1, 16).put(2, 16).opt({}, 6).opt({}, 6).put(1, 3).put(0, 8);
    // Length 3 means 32 bytes, but only 20 follow.
    sLong.opt({}, 8).opt({}, 8).opt({}, 8).opt({}, 16).opt({}, 5).opt({}, 7).opt({}, 3).opt(3, 8).bytes(
        Bytes(20, 0));
    sLong.put(0, 2);
    EXPECT_EQ(eProcess(epg_test::sAu(sLong)), EPG1_RESULT_BAD_AU);
}

TEST_F(EpgParserTest, RefusedEventFailsLiveAccessUnit)
{
    vCreate(1);
    // A refusal counts as a failure of the access unit, so its payload is never handed to callback
    // 3.
    m_sRecorder.bAddResult = FALSE;
    EXPECT_EQ(eProcess(sGridAu(3, kun32Day, 0)), EPG1_RESULT_BAD_AU);
    // The failed slot is freed, so the rebuild stops there at once.
    EXPECT_EQ(m_sRecorder.sCalls(), (Log{"8:4E200003", "9", "10", "1", "9"}));
}

// ---------------------------------------------------------------------------------------------
// Texts and segments
// ---------------------------------------------------------------------------------------------

TEST_F(EpgParserTest, TextsGoOutInSegmentOrderAndSegmentsCompleteLast)
{
    vCreate(2);
    const Bytes sA = {0xA0, 0xA1};
    const Bytes sB = {0xB0};
    // Segment 1's text waits for segment 0's.
    EXPECT_EQ(eProcess(sTextAu(3, kun32Day + 1, 1, sB, 7, 70)), EPG1_RESULT_OK);
    EXPECT_EQ(m_sRecorder.sCalls(), (Log{"8:4E200003", "9", "10"}));
    // Segment 0's texts come in two access units, index 1 first.
    EXPECT_EQ(eProcess(sTextAu(3, kun32Day, 0, sB, 5, 50, 0, 2, 1)), EPG1_RESULT_OK);
    // Index 1 is stored but waits for index 0, so nothing is added to the log.
    EXPECT_EQ(m_sRecorder.sCalls().size(), 3u);
    EXPECT_EQ(eProcess(sTextAu(3, kun32Day, 0, sA, 5, 50, 0, 2, 0)), EPG1_RESULT_OK);
    // One access unit releases all that waited. Callback 5 closes the texts of a segment before
    // those of the next begin, with that segment's own value and size.
    EXPECT_EQ(m_sRecorder.sCalls(),
              (Log{"8:4E200003", "9", "10", "2:0:0", "2:0:1", "5:0:5:50", "2:1:0", "5:1:7:70"}));
    // Delivery follows the index and not the arrival: sA came last and goes out first.
    EXPECT_EQ(m_sRecorder.sAus[0].sPayload, sA);
    EXPECT_EQ(m_sRecorder.sAus[1].sPayload, sB);
    // The grids complete afterwards: each segment completes with its grid.
    m_sRecorder.sLog.clear();
    EXPECT_EQ(eProcess(sGridAu(3, kun32Day, 0)), EPG1_RESULT_OK);
    EXPECT_EQ(eProcess(sGridAu(3, kun32Day + 1, 1)), EPG1_RESULT_OK);
    // The texts were already out, so callback 6 follows callback 4 directly in each segment.
    EXPECT_EQ(m_sRecorder.sCalls(), (Log{"1", "3:0:0", "4:0", "6:0", "1", "3:1:0", "4:1", "6:1"}));
    // A grid that came before its texts: the segment completes with the texts.
    m_sRecorder = Recorder{};
    // Only now is the old parser, which has the same recorder as its context, replaced.
    vCreate(1);
    EXPECT_EQ(eProcess(sGridAu(3, kun32Day, 0)), EPG1_RESULT_OK);
    EXPECT_EQ(eProcess(sTextAu(3, kun32Day, 0, sA)), EPG1_RESULT_OK);
    EXPECT_EQ(m_sRecorder.sCalls(),
              (Log{"8:4E200003", "9", "10", "1", "3:0:0", "4:0", "2:0:0", "5:0:1:10", "6:0"}));
}

TEST_F(EpgParserTest, RefusedTextIsDroppedUntilSentAgain)
{
    vCreate(1);
    m_sRecorder.bSaveTextResult = FALSE;
    const Bytes sText = {1, 2};
    // The result is still OK: the access unit was sound, only the manager did not take it.
    EXPECT_EQ(eProcess(sTextAu(3, kun32Day, 0, sText)), EPG1_RESULT_OK);
    m_sRecorder.bSaveTextResult = TRUE;
    EXPECT_EQ(eProcess(sTextAu(3, kun32Day, 0, sText)), EPG1_RESULT_OK);
    // The second 2:0:0 shows that the slot was free again. Callback 5 comes only after the
    // accepted delivery.
    EXPECT_EQ(m_sRecorder.sCalls(), (Log{"8:4E200003", "9", "10", "2:0:0", "2:0:0", "5:0:1:10"}));
}

TEST_F(EpgParserTest, FailedGridAccessUnitRebuildsAndWaitsForIt)
{
    vCreate(1);
    // Slot 1 has no end code but a good CRC.
    BitWriter sBad = epg_test::sDataHeader(3, kun32Day, 0, false);
    epg_test::vGridHeader(sBad, sPosition(2, 1));
    sBad.put(3, 2).put(100, 10).put(0, 6);
    epg_test::vSimpleEvent(sBad, {}, 1, 5, 1, 1, 0);
    EXPECT_EQ(eProcess(sWithoutEnd(sBad)), EPG1_RESULT_OK); // waits for slot 0
    m_sRecorder.sLog.clear();
    // Slot 0 itself is good. The result reports the work of the whole call, which went on to the
    // stored slot 1 and failed there.
    EXPECT_EQ(eProcess(sGridAu(3, kun32Day, 0, sPosition(2, 0))), EPG1_RESULT_BAD_AU);
    // Slot 0 parsed, slot 1 failed (its event came before the bits ran out), the schedule reset
    // and rebuilt from slot 0, then the wait at the freed slot.
    EXPECT_EQ(m_sRecorder.sCalls(), (Log{"1", "3:0:0", "1", "9", "1", "3:0:0"}));
    m_sRecorder.sLog.clear();
    // Accepted because the failed slot was freed; a copy of a slot still held would be IGNORED. It
    // continues after the rebuilt slot 0, with no further reset.
    EXPECT_EQ(eProcess(sGridAu(3, kun32Day, 0, sPosition(2, 1), 6)), EPG1_RESULT_OK);
    EXPECT_EQ(m_sRecorder.sCalls(), (Log{"1", "3:0:1", "4:0"}));
}

TEST_F(EpgParserTest, AnnouncementsRenewChangedSegments)
{
    vCreate(2);
    EXPECT_EQ(eProcess(sGridAu(3, kun32Day, 0)), EPG1_RESULT_OK);
    EXPECT_EQ(eProcess(sGridAu(3, kun32Day + 1, 1)), EPG1_RESULT_OK);
    m_sRecorder.sLog.clear();
    // Version 4 changes segment 1 only: segment 0 is rebuilt from what is stored, 1 waits.
    EXPECT_EQ(eProcess(sAnnouncement(4, kun32Day, {3, 4})), EPG1_RESULT_OK);
    // Segment 0 is announced with version 3, the one it is stored with, so its payload goes
    // through callbacks 1, 3 and 4 again after the reset.
    EXPECT_EQ(m_sRecorder.sCalls(), (Log{"8:4E200004", "9", "10", "1", "3:0:0", "4:0"}));
    m_sRecorder.sLog.clear();
    EXPECT_EQ(eProcess(sGridAu(4, kun32Day + 1, 1)), EPG1_RESULT_OK);
    // Only the renewed segment is parsed; segment 0 stays as it was rebuilt.
    EXPECT_EQ(m_sRecorder.sCalls(), (Log{"1", "3:1:0", "4:1"}));
    m_sRecorder.sLog.clear();
    // Another day forgets everything.
    EXPECT_EQ(eProcess(sAnnouncement(1, kun32Day + 1, {1})), EPG1_RESULT_OK);
    // 4E21 is day 20001. The lower version 1 does not matter, as versions are only compared within
    // the same day.
    EXPECT_EQ(m_sRecorder.sCalls(), (Log{"8:4E210001", "9", "10"}));
}

// ---------------------------------------------------------------------------------------------
// Options, creation, replay, abort
// ---------------------------------------------------------------------------------------------

TEST_F(EpgParserTest, Options)
{
    vCreate(1, EPG1_OPTION_IN_ORDER | EPG1_OPTION_INCREMENTAL);
    uint32_t un32Options = 0;
    EXPECT_EQ(EPG1_eGetOptions(m_hParser, &un32Options), EPG1_RESULT_OK);
    // Given both options, the parser keeps incremental and drops the in-order one.
    EXPECT_EQ(un32Options, EPG1_OPTION_INCREMENTAL);
    EXPECT_EQ(EPG1_eSetOptions(m_hParser, EPG1_OPTION_IN_ORDER), EPG1_RESULT_OK);
    // A change of options resets and clears the manager's schedule, but leaves the version word
    // alone.
    EXPECT_EQ(m_sRecorder.sLog, (Log{"9", "10"}));
    EXPECT_EQ(EPG1_eSetOptions(m_hParser, EPG1_OPTION_IN_ORDER | EPG1_OPTION_INCREMENTAL), EPG1_RESULT_OK);
    EXPECT_EQ(m_sRecorder.sLog, (Log{"9", "10", "9", "10"}));
    EXPECT_EQ(EPG1_eGetOptions(m_hParser, &un32Options), EPG1_RESULT_OK);
    EXPECT_EQ(un32Options, EPG1_OPTION_INCREMENTAL);
    // A null handle is answered with an error instead of being used.
    EXPECT_EQ(EPG1_eGetOptions(nullptr, &un32Options), EPG1_RESULT_BAD_AU);
    EXPECT_EQ(EPG1_eSetOptions(nullptr, 0), EPG1_RESULT_BAD_AU);
}

TEST_F(EpgParserTest, OptionChangeInsideACallbackStopsTheWork)
{
    vCreate(2);
    bool bInOrder = false;
    m_sRecorder.fOnSave = [&]
    {
        // Switches between two settings at each save, so every call is a real change; setting the
        // same options again would not show whether the work stops.
        bInOrder = !bInOrder;
        EXPECT_EQ(EPG1_eSetOptions(m_hParser, bInOrder ? EPG1_OPTION_IN_ORDER : 0), EPG1_RESULT_OK);
    };
    const Bytes sText = {1, 2};
    // Two texts end up waiting for index 0 of segment 0, one of this segment and one of segment 0
    // itself. When index 0 goes out, the hook frees both, so neither shows up in the log.
    EXPECT_EQ(eProcess(sTextAu(3, kun32Day + 1, 1, sText)), EPG1_RESULT_OK);
    EXPECT_EQ(eProcess(sTextAu(3, kun32Day, 0, sText, 1, 10, 0, 2, 1)), EPG1_RESULT_OK);
    EXPECT_EQ(eProcess(sTextAu(3, kun32Day, 0, sText, 1, 10, 0, 2, 0)), EPG1_RESULT_OK);
    // Index 1 waits in the same way. Index 0 is parsed and saved, the hook frees the rest, and
    // callback 4 never comes.
    EXPECT_EQ(eProcess(sGridAu(3, kun32Day, 0, sPosition(2, 1))), EPG1_RESULT_OK);
    EXPECT_EQ(eProcess(sGridAu(3, kun32Day, 0, sPosition(2, 0))), EPG1_RESULT_OK);
    // Each change freed what was stored: one delivery and one grid access unit got out.
    EXPECT_EQ(m_sRecorder.sCalls(),
              (Log{"8:4E200003", "9", "10", "2:0:0", "9", "10", "1", "3:0:0", "9", "10"}));
}

TEST_F(EpgParserTest, CreateNeedsEveryCallbackAndASegment)
{
    EPG1_CALLBACKS_STRUCT sGood = m_sRecorder.sCallbacks();
    EXPECT_EQ(EPG1_hCreate(&sGood, 0, 0), nullptr);
    EXPECT_EQ(EPG1_hCreate(nullptr, 1, 0), nullptr);
    // Goes through the struct as a row of pointers and clears one at a time. Field 0 is the
    // context, so a null context is refused like a missing callback.
    for (size_t tField = 0; tField < sizeof(EPG1_CALLBACKS_STRUCT) / sizeof(void*); ++tField)
    {
        EPG1_CALLBACKS_STRUCT sMissing = sGood;
        // Cleared as bytes, because the fields have different function types and cannot be
        // assigned in a loop.
        std::memset(reinterpret_cast<char*>(&sMissing) + tField * sizeof(void*), 0, sizeof(void*));
        EXPECT_EQ(EPG1_hCreate(&sMissing, 1, 0), nullptr) << tField;
    }
    // Nine segments are taken as eight: index 7 is in range.
    m_sCallbacks = sGood;
    m_hParser = EPG1_hCreate(&m_sCallbacks, 9, EPG1_OPTION_INCREMENTAL);
    ASSERT_NE(m_hParser, nullptr);
    // OK and not IGNORED, which an index beyond the number of segments would give. Day D+7 less
    // segment 7 is D again.
    EXPECT_EQ(eProcess(sGridAu(3, kun32Day + 7, 7)), EPG1_RESULT_OK);
}

TEST_F(EpgParserTest, Replay)
{
    vCreate(1);
    const Bytes sVector = sGridAu(3, kun32Day, 0);
    ASSERT_EQ(eProcess(sVector), EPG1_RESULT_OK);
    // The stored form, without header and CRC, is what the replay takes.
    const Bytes sPayload = m_sRecorder.sAus.at(0).sPayload;
    m_sRecorder.sLog.clear();
    m_sRecorder.bAddResult = FALSE; // not looked at in the replay
    EPG1_AU_RECORD_STRUCT sAu = {EPG1_AU_KIND_GRID, 0, 0, sPayload.data(),
                                 static_cast<uint32_t>(sPayload.size())};
    EXPECT_EQ(EPG1_eReplayAu(m_hParser, &sAu, nullptr, nullptr), EPG1_RESULT_OK);
    // Events only: a replay neither saves the payload again nor reports a grid as complete.
    EXPECT_EQ(m_sRecorder.sLog, (Log{"1"}));
    // One byte more than the pool can take.
    const Bytes sHuge(EPG1_TEMP_POOL_BYTES + 1, 0);
    // Six of the 13 bytes. The series id takes bits 40 to 55 of the payload, so the cut at bit 48
    // goes through the middle of it.
    const Bytes sCut(sPayload.begin(), sPayload.begin() + 6);
    struct ReplayCase
    {
        const char* pacName;
        const uint8_t* pun8Data;
        size_t tLength;
        EPG1_ABORT_TEST bAbort;
        EPG1_RESULT_ENUM eExpected;
    };
    // Length 0 and a null payload both mean that there is no record, while a record that is too
    // large or cut short is a bad access unit.
    const std::vector<ReplayCase> asCases = {
        {"larger than the pool", sHuge.data(), sHuge.size(), nullptr, EPG1_RESULT_BAD_AU},
        {"empty", sPayload.data(), 0, nullptr, EPG1_RESULT_NO_RECORD},
        {"no payload", nullptr, 4, nullptr, EPG1_RESULT_NO_RECORD},
        {"aborted", sPayload.data(), sPayload.size(), [](void*) -> BOOLEAN { return TRUE; },
         EPG1_RESULT_ABORTED},
        {"cut", sCut.data(), sCut.size(), nullptr, EPG1_RESULT_BAD_AU},
        {"whole pool", sPayload.data(), sPayload.size(), [](void*) -> BOOLEAN { return FALSE; },
         EPG1_RESULT_OK},
    };
    for (const ReplayCase& rCase : asCases)
    {
        SCOPED_TRACE(rCase.pacName);
        // Kind, segment and index stay as set above; only payload and length change from case to
        // case.
        sAu.pun8Payload = rCase.pun8Data;
        sAu.un32Length = static_cast<uint32_t>(rCase.tLength);
        EXPECT_EQ(EPG1_eReplayAu(m_hParser, &sAu, rCase.bAbort, nullptr), rCase.eExpected);
    }
    EXPECT_EQ(EPG1_eReplayAu(m_hParser, nullptr, nullptr, nullptr), EPG1_RESULT_NO_RECORD);
}

TEST_F(EpgParserTest, AbortStopsGridAndTextWork)
{
    vCreate(1);
    auto bAbort = [](void*) -> BOOLEAN { return TRUE; };
    // The abort test ends the work after the access unit was stored, so ABORTED does not mean that
    // it has to be sent again.
    EXPECT_EQ(eProcess(sGridAu(3, kun32Day, 0), bAbort), EPG1_RESULT_ABORTED);
    EXPECT_EQ(eProcess(sTextAu(3, kun32Day, 0, {1}), bAbort), EPG1_RESULT_ABORTED);
    // What was stored is still there for the next call.
    m_sRecorder.sLog.clear();
    // Announces nothing new, but gives the parser a call without an abort test, in which it works
    // off the stored grid and text.
    EXPECT_EQ(eProcess(sAnnouncement(3, kun32Day, {3})), EPG1_RESULT_OK);
    // IGNORED shows that the text from the aborted call was kept and used, as a lost one would be
    // accepted here.
    EXPECT_EQ(eProcess(sTextAu(3, kun32Day, 0, {1})), EPG1_RESULT_IGNORED);
}

} // namespace
