// The guide's files in a private directory: exact header bytes, counts that reach the file only
// when a segment completes, file names of two-digit slots, the moves of a complete segment (also
// when a rename fails), torn appends cut back, the midnight file written, loaded and refused for
// another day, texts carried over midnight once only, and a directory that is a link.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "audio/epg/epg_files.h"
#include "audio/support/epg_file_builder.h"
#include "osal/os/posix/port/os_syscalls.h"
#include "osal/osal_fs.h"
#include "osal/temp_dir_test.h"
#include "osal/test_task_support.h"

namespace
{

using epg_test::Bytes;

// 20000 is 0x4E20 and is stored low byte first, so the files of segment 0 begin 0x20 0x4E in the
// expected bytes below.
constexpr uint16_t kun16Day = 20000;
constexpr uint8_t kun8Version = 3;

// The record only points into rPayload and copies nothing, so the bytes must outlive every use of
// the record. That is why the tests keep their payloads in named locals.
EPG1_AU_RECORD_STRUCT sRecord(uint32_t un32Kind, uint8_t un8Segment, uint32_t un32Index,
                              const Bytes& rPayload)
{
    return {un32Kind, un8Segment, un32Index, rPayload.data(), static_cast<uint32_t>(rPayload.size())};
}

// sA is taken by value and grown, so the caller's bytes stay as they were and calls can be nested
// to join a header and several parts.
Bytes sCat(Bytes sA, const Bytes& rB)
{
    sA.insert(sA.end(), rB.begin(), rB.end());
    return sA;
}

// Each test starts with a files object for two segments, reset to kun16Day and kun8Version.
// Segment 0 belongs to that day and segment 1 to the day after, which is why expected headers for
// segment 1 use kun16Day + 1.
class EpgFilesTest : public osal_test::TempDirTest
{
  protected:
    EpgFilesTest() : TempDirTest("epgfiles") {}
    void SetUp() override
    {
        TempDirTest::SetUp();
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_TRUE(OSAL_bFileSystemSetTempPath(m_sDir.c_str()));
        vCreate(2);
    }
    void TearDown() override
    {
        // The files object goes first, while the directory it works in is still there.
        EPG_FILES_vDestroy(m_hFiles);
        TempDirTest::TearDown();
    }
    // Replaces the current object with one for un8Segments over the same directory, so files left
    // by the previous object may still be present. The first call, from SetUp, passes the null
    // handle the member starts with to the destroy.
    void vCreate(uint8_t un8Segments)
    {
        EPG_FILES_vDestroy(m_hFiles);
        m_hFiles = EPG_FILES_hCreate(m_sDir.c_str(), un8Segments);
        ASSERT_NE(m_hFiles, nullptr);
        ASSERT_TRUE(EPG_FILES_bUsable(m_hFiles));
        // The day and version given here are what the file headers carry, so this has to come
        // before the first save.
        EPG_FILES_vResetSchedule(m_hFiles, kun16Day, kun8Version);
    }
    std::string sFile(EPG_FILE_KIND_ENUM eKind, uint32_t un32Slot) const
    {
        // A null path means the slot has no file or the directory was refused. It becomes an empty
        // string here because a std::string must not be built from a null pointer.
        const char* pacPath = EPG_FILES_pacPath(m_hFiles, eKind, un32Slot);
        return pacPath == nullptr ? std::string() : std::string(pacPath);
    }
    Bytes sRead(EPG_FILE_KIND_ENUM eKind, uint32_t un32Slot) const
    {
        return epg_test::sReadFile(sFile(eKind, un32Slot));
    }
    bool bThere(EPG_FILE_KIND_ENUM eKind, uint32_t un32Slot) const { return bExists(sFile(eKind, un32Slot)); }

    // One segment's grid and text received whole.
    void vReceive(uint8_t un8Segment, const Bytes& rGrid, const Bytes& rText)
    {
        // One access unit of each kind is enough: the finished grid header then counts 1, and the
        // text header holds the 1 and 10 passed below plus the payload size. Both streams are
        // completed, since a segment lacking its texts is not moved.
        const EPG1_AU_RECORD_STRUCT sGrid = sRecord(EPG1_AU_KIND_GRID, un8Segment, 0, rGrid);
        const EPG1_AU_RECORD_STRUCT sText = sRecord(EPG1_AU_KIND_TEXT, un8Segment, 0, rText);
        ASSERT_TRUE(EPG_bSaveGridAu(m_hFiles, &sGrid));
        ASSERT_TRUE(EPG_bSaveTextAu(m_hFiles, &sText));
        EPG_vGridComplete(m_hFiles, un8Segment);
        EPG_vTextComplete(m_hFiles, un8Segment, 1, 10);
    }

    EPG_FILES_OBJECT m_hFiles = nullptr;
};

TEST_F(EpgFilesTest, PathsOfEveryKind)
{
    const std::string sDir = m_sDir + "/epg";
    EXPECT_EQ(sFile(EPG_FILE_GRID_TMP, 0), sDir + "/epg_grid_0.tmp");
    // Slot 7 has a path although the fixture has only two segments: the slot is not held to the
    // segment count.
    EXPECT_EQ(sFile(EPG_FILE_GRID_BIN, 7), sDir + "/epg_grid_7.bin");
    EXPECT_EQ(sFile(EPG_FILE_TEXT_TMP, 1), sDir + "/epg_text_1.tmp");
    EXPECT_EQ(sFile(EPG_FILE_TEXT_BIN, 12), sDir + "/epg_text_12.bin");
    EXPECT_EQ(sFile(EPG_FILE_CACHE, 15), sDir + "/epg_cache_15.bin");
    EXPECT_EQ(sFile(EPG_FILE_MIDNIGHT_TMP, 0), sDir + "/epg_midnight.tmp");
    EXPECT_EQ(sFile(EPG_FILE_MIDNIGHT_BIN, 0), sDir + "/epg_midnight.bin");
    // Slot 15 is the last with a path; 16 gives null, which sFile turns into the empty string.
    EXPECT_EQ(sFile(EPG_FILE_CACHE, 16), "");
    struct stat sStat = {};
    // lstat does not follow a link, so the mode checked is that of the entry itself: a directory
    // open to its owner only.
    ASSERT_EQ(lstat(sDir.c_str(), &sStat), 0);
    EXPECT_EQ(sStat.st_mode & 0777, 0700u);
}

TEST_F(EpgFilesTest, GridHeaderCountReachesTheFileWhenComplete)
{
    const Bytes sA = {0x7B, 0xDD, 0xD8};
    const Bytes sB = {0x01, 0x02};
    const EPG1_AU_RECORD_STRUCT sFirst = sRecord(EPG1_AU_KIND_GRID, 0, 0, sA);
    const EPG1_AU_RECORD_STRUCT sSecond = sRecord(EPG1_AU_KIND_GRID, 0, 1, sB);
    ASSERT_TRUE(EPG_bSaveGridAu(m_hFiles, &sFirst));
    // The first save writes 8 bytes of file header (day, version, a zero, a four-byte count) and
    // then an 8-byte record head (index 0, length 3) before the payload. The count is still 0
    // because the segment is not complete.
    EXPECT_EQ(sRead(EPG_FILE_GRID_TMP, 0),
              sCat({0x20, 0x4E, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0, 0, 0, 0, 3, 0, 0, 0}, sA));
    ASSERT_TRUE(EPG_bSaveGridAu(m_hFiles, &sSecond));
    EPG_vGridComplete(m_hFiles, 0);
    // Completion patches the count from 0 to 2 in place; the two records behind it are unchanged.
    EXPECT_EQ(sRead(EPG_FILE_GRID_TMP, 0), epg_test::sGridFile(kun16Day, kun8Version, 2, {{0, sA}, {1, sB}}));
    // Segment 1's file carries its own day.
    const EPG1_AU_RECORD_STRUCT sOther = sRecord(EPG1_AU_KIND_GRID, 1, 0, sA);
    ASSERT_TRUE(EPG_bSaveGridAu(m_hFiles, &sOther));
    EPG_vGridComplete(m_hFiles, 1);
    EXPECT_EQ(sRead(EPG_FILE_GRID_TMP, 1), epg_test::sGridFile(kun16Day + 1, kun8Version, 1, {{0, sA}}));
    // Refused: no payload, a segment out of range.
    const EPG1_AU_RECORD_STRUCT sEmpty = sRecord(EPG1_AU_KIND_GRID, 0, 2, {});
    EXPECT_FALSE(EPG_bSaveGridAu(m_hFiles, &sEmpty));
    const EPG1_AU_RECORD_STRUCT sOut = sRecord(EPG1_AU_KIND_GRID, 2, 0, sA);
    // With two segments the valid numbers are 0 and 1, so 2 is the first one out of range.
    EXPECT_FALSE(EPG_bSaveGridAu(m_hFiles, &sOut));
}

TEST_F(EpgFilesTest, TextHeaderBytes)
{
    const Bytes sPart1 = {0x78, 0x9C, 0x01};
    const Bytes sPart2 = {0x02, 0x03};
    const EPG1_AU_RECORD_STRUCT sFirst = sRecord(EPG1_AU_KIND_TEXT, 0, 0, sPart1);
    const EPG1_AU_RECORD_STRUCT sSecond = sRecord(EPG1_AU_KIND_TEXT, 0, 1, sPart2);
    ASSERT_TRUE(EPG_bSaveTextAu(m_hFiles, &sFirst));
    // Until the text is complete, the three numbers behind day and version stay zero, even though
    // payload is already in the file.
    EXPECT_EQ(sRead(EPG_FILE_TEXT_TMP, 0), epg_test::sTextFile(kun16Day, kun8Version, 0, 0, 0, sPart1));
    ASSERT_TRUE(EPG_bSaveTextAu(m_hFiles, &sSecond));
    EPG_vTextComplete(m_hFiles, 0, 1, 10);
    // The 16-byte header ends with three four-byte numbers: 1 and 10 as passed to the completion,
    // and 5, the 3 + 2 payload bytes. The parts follow joined together, without the record heads a
    // grid file has, so they form one continuous stream.
    EXPECT_EQ(sRead(EPG_FILE_TEXT_TMP, 0), sCat({0x20, 0x4E, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0A, 0x00,
                                                 0x00, 0x00, 0x05, 0x00, 0x00, 0x00},
                                                sCat(sPart1, sPart2)));
    // The payload is good and only the kind is wrong, so the refusal comes from the kind check.
    const EPG1_AU_RECORD_STRUCT sGridKind = sRecord(EPG1_AU_KIND_GRID, 0, 0, sPart1);
    EXPECT_FALSE(EPG_bSaveTextAu(m_hFiles, &sGridKind));
}

TEST_F(EpgFilesTest, ShortAppendIsCutBack)
{
    const Bytes sA = {1, 2, 3, 4};
    const Bytes sB = {5, 6, 7, 8, 9};
    const Bytes sC = {10};
    const EPG1_AU_RECORD_STRUCT sFirst = sRecord(EPG1_AU_KIND_GRID, 0, 0, sA);
    const EPG1_AU_RECORD_STRUCT sTorn = sRecord(EPG1_AU_KIND_GRID, 0, 1, sB);
    // Uses index 1 again, as the torn record must leave no trace in the file or in the count.
    const EPG1_AU_RECORD_STRUCT sThird = sRecord(EPG1_AU_KIND_GRID, 0, 1, sC);
    ASSERT_TRUE(EPG_bSaveGridAu(m_hFiles, &sFirst));
    {
        // The record head goes through, the payload does not.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::fwrite> sFault(2, ENOSPC, 0);
        EXPECT_FALSE(EPG_bSaveGridAu(m_hFiles, &sTorn));
        EXPECT_EQ(sFault.un32Failed(), 1u);
    }
    // 8 bytes of file header, 8 of record head and 4 of payload make 20. The torn record's head,
    // which did get written, has been cut off again; left there, it would be read as the start of
    // a record.
    EXPECT_EQ(sRead(EPG_FILE_GRID_TMP, 0).size(), 8u + 8u + sA.size());
    ASSERT_TRUE(EPG_bSaveGridAu(m_hFiles, &sThird));
    EPG_vGridComplete(m_hFiles, 0);
    // The count is 2, not 3: the failed append was not counted.
    EXPECT_EQ(sRead(EPG_FILE_GRID_TMP, 0), epg_test::sGridFile(kun16Day, kun8Version, 2, {{0, sA}, {1, sC}}));
    // The same for a text stream.
    const EPG1_AU_RECORD_STRUCT sText1 = sRecord(EPG1_AU_KIND_TEXT, 1, 0, sA);
    const EPG1_AU_RECORD_STRUCT sText2 = sRecord(EPG1_AU_KIND_TEXT, 1, 1, sB);
    ASSERT_TRUE(EPG_bSaveTextAu(m_hFiles, &sText1));
    {
        // A text append has no record head, so its first write is already the payload and the
        // fault is set on call 1 instead of 2.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::fwrite> sFault(1, ENOSPC, 0);
        EXPECT_FALSE(EPG_bSaveTextAu(m_hFiles, &sText2));
    }
    // The very same record is accepted after the failure, so a caller may simply try again.
    ASSERT_TRUE(EPG_bSaveTextAu(m_hFiles, &sText2));
    EXPECT_EQ(sRead(EPG_FILE_TEXT_TMP, 1),
              epg_test::sTextFile(kun16Day + 1, kun8Version, 0, 0, 0, sCat(sA, sB)));
}

TEST_F(EpgFilesTest, SegmentCompleteMovesFiles)
{
    const Bytes sGrid = {1, 2, 3};
    const Bytes sText = {4, 5};
    vReceive(0, sGrid, sText);
    // Not the first reception: the texts wait in ".bin" for the promotion.
    EXPECT_EQ(EPG_cSegmentFilesComplete(m_hFiles, 0, FALSE), 'S');
    EXPECT_FALSE(bThere(EPG_FILE_GRID_TMP, 0));
    EXPECT_FALSE(bThere(EPG_FILE_TEXT_TMP, 0));
    EXPECT_EQ(sRead(EPG_FILE_GRID_BIN, 0), epg_test::sGridFile(kun16Day, kun8Version, 1, {{0, sGrid}}));
    // The header numbers are 1, 10 and a size of 2, the length of sText; the move changes only the
    // name, not the content.
    EXPECT_EQ(sRead(EPG_FILE_TEXT_BIN, 0), epg_test::sTextFile(kun16Day, kun8Version, 1, 10, 2, sText));
    EXPECT_FALSE(bThere(EPG_FILE_CACHE, 0));
    // Promotion renames the waiting texts to the cache name, so the ".bin" is gone afterwards.
    // Until then readers of the cache file do not see the new texts.
    EPG_vPromoteTexts(m_hFiles);
    EXPECT_FALSE(bThere(EPG_FILE_TEXT_BIN, 0));
    EXPECT_EQ(sRead(EPG_FILE_CACHE, 0), epg_test::sTextFile(kun16Day, kun8Version, 1, 10, 2, sText));
    // First reception: the cache file at once.
    vReceive(1, sGrid, sText);
    EXPECT_EQ(EPG_cSegmentFilesComplete(m_hFiles, 1, TRUE), 'S');
    EXPECT_TRUE(bThere(EPG_FILE_CACHE, 1));
    EXPECT_FALSE(bThere(EPG_FILE_TEXT_BIN, 1));
}

TEST_F(EpgFilesTest, FailedMoveLeavesSegmentReceived)
{
    const Bytes sGrid = {1, 2, 3};
    const Bytes sText = {4, 5};
    vReceive(0, sGrid, sText);
    {
        // The grid rename goes through, the text rename fails.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::rename> sFault(2, EIO, -1);
        // The grid is moved before the text, so failing the second rename leaves the segment half
        // moved. The grid is not moved back: its ".bin" stays, and the text stays in its ".tmp".
        EXPECT_EQ(EPG_cSegmentFilesComplete(m_hFiles, 0, FALSE), 'R');
        EXPECT_EQ(sFault.un32Failed(), 1u);
    }
    EXPECT_TRUE(bThere(EPG_FILE_GRID_BIN, 0));
    EXPECT_TRUE(bThere(EPG_FILE_TEXT_TMP, 0));
    EXPECT_FALSE(bThere(EPG_FILE_TEXT_BIN, 0));
    // A failed sync keeps the ".tmp" too.
    vReceive(1, sGrid, sText);
    {
        // The sync comes before the rename, so when it fails the file never gets its ".bin" name
        // and unsynced data cannot pass for a complete file.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::fsync> sFault(1, EIO, -1);
        EXPECT_EQ(EPG_cSegmentFilesComplete(m_hFiles, 1, FALSE), 'R');
    }
    EXPECT_TRUE(bThere(EPG_FILE_GRID_TMP, 1));
    EXPECT_FALSE(bThere(EPG_FILE_GRID_BIN, 1));
    // A segment without texts stays 'R' as well.
    vCreate(1);
    const EPG1_AU_RECORD_STRUCT sOnlyGrid = sRecord(EPG1_AU_KIND_GRID, 0, 0, sGrid);
    ASSERT_TRUE(EPG_bSaveGridAu(m_hFiles, &sOnlyGrid));
    (void)OSAL_iRemove(sFile(EPG_FILE_TEXT_TMP, 0).c_str());
    EXPECT_EQ(EPG_cSegmentFilesComplete(m_hFiles, 0, FALSE), 'R');
}

// The slot serves for both the names and the description. The start is midnight of kun16Day (20000
// * 86400 = 1728000000) and the end is one hour later.
epg_test::MidnightRecord sMidnightEvent(uint32_t un32Slot, std::vector<uint16_t> sTopics)
{
    return {un32Slot, un32Slot,          100, 1, 2, 1, 4, 1728000000, 1728003600, {0, 1, 2, 3},
            0xFFFF,   std::move(sTopics)};
}

// The fields are filled by position, so this order must match the structure's. Topics are left out
// because they travel beside the form, both when appending and when loading.
EPG_EVENT_FORM_STRUCT sFormOf(const epg_test::MidnightRecord& rR)
{
    return {rR.un32Segment,   rR.un32DescriptionSegment, rR.n16ServiceId,  rR.un32Series,    rR.un32Programme,
            rR.un16Flags,     rR.un32Recording,          rR.un32Start,     rR.un32End,       rR.aun32Texts[0],
            rR.aun32Texts[1], rR.aun32Texts[2],          rR.aun32Texts[3], rR.un16Attributes};
}

// Collects what the loader hands to its callback. Form and topics are copied so the test can look
// at them after the load has returned.
struct Loaded
{
    std::vector<EPG_EVENT_FORM_STRUCT> sEvents;
    std::vector<std::vector<uint16_t>> sTopics;
    static BOOLEAN bAdd(void* pv, const EPG_EVENT_FORM_STRUCT* ps, uint8_t un8Topics,
                        const uint16_t* pun16Topics)
    {
        static_cast<Loaded*>(pv)->sEvents.push_back(*ps);
        static_cast<Loaded*>(pv)->sTopics.emplace_back(pun16Topics, pun16Topics + un8Topics);
        return TRUE;
    }
};

TEST_F(EpgFilesTest, MidnightFileWrittenFinishedAndLoaded)
{
    const epg_test::MidnightRecord sA = sMidnightEvent(8, {7, 9});
    const epg_test::MidnightRecord sB = sMidnightEvent(9, {});
    const EPG_EVENT_FORM_STRUCT sFormA = sFormOf(sA);
    const EPG_EVENT_FORM_STRUCT sFormB = sFormOf(sB);
    const uint16_t aun16Topics[] = {7, 9};
    ASSERT_TRUE(EPG_bAppendMidnight(m_hFiles, &sFormA, 2, aun16Topics));
    ASSERT_TRUE(EPG_bAppendMidnight(m_hFiles, &sFormB, 0, nullptr));
    const Bytes sExpected = epg_test::sMidnightFile(kun16Day, kun8Version, {sA, sB});
    // The fourth byte is the record size, 0x40 = 64; changing it to 63 further down makes the
    // loader refuse the file.
    EXPECT_EQ(Bytes(sExpected.begin(), sExpected.begin() + 4), (Bytes{0x20, 0x4E, 0x03, 0x40}));
    Bytes sUnfinished = sExpected;
    // Before segment 0 completes, the temporary file differs from the finished one in this byte
    // alone.
    sUnfinished[4] = 0;
    EXPECT_EQ(sRead(EPG_FILE_MIDNIGHT_TMP, 0), sUnfinished);
    // Segment 0's completion finishes it.
    vReceive(0, {1}, {2});
    EXPECT_EQ(EPG_cSegmentFilesComplete(m_hFiles, 0, FALSE), 'S');
    EXPECT_EQ(sRead(EPG_FILE_MIDNIGHT_BIN, 0), sExpected);
    Loaded sLoaded;
    EXPECT_TRUE(EPG_bLoadMidnight(m_hFiles, kun16Day, Loaded::bAdd, &sLoaded));
    ASSERT_EQ(sLoaded.sEvents.size(), 2u);
    EXPECT_EQ(sLoaded.sEvents[0].un32Start, 1728000000u);
    EXPECT_EQ(sLoaded.sEvents[0].un32End, 1728003600u);
    EXPECT_EQ(sLoaded.sEvents[0].un32Segment, 8u);
    EXPECT_EQ(sLoaded.sEvents[1].un32Segment, 9u);
    EXPECT_EQ(sLoaded.sTopics[0], (std::vector<uint16_t>{7, 9}));
    EXPECT_TRUE(sLoaded.sTopics[1].empty());
    // A file of another day, or of another record size, is ignored; so is a short one.
    Loaded sNone;
    EXPECT_FALSE(EPG_bLoadMidnight(m_hFiles, kun16Day + 1, Loaded::bAdd, &sNone));
    Bytes sOtherSize = sExpected;
    sOtherSize[3] = 63;
    ASSERT_TRUE(epg_test::bWriteFile(sFile(EPG_FILE_MIDNIGHT_BIN, 0), sOtherSize));
    EXPECT_FALSE(EPG_bLoadMidnight(m_hFiles, kun16Day, Loaded::bAdd, &sNone));
    // Three bytes fewer leave the last record incomplete, and the whole file is refused although
    // the first record is intact.
    ASSERT_TRUE(
        epg_test::bWriteFile(sFile(EPG_FILE_MIDNIGHT_BIN, 0), Bytes(sExpected.begin(), sExpected.end() - 3)));
    EXPECT_FALSE(EPG_bLoadMidnight(m_hFiles, kun16Day, Loaded::bAdd, &sNone));
    // The version here is 1, not the current 3, and the file is still accepted: the day decides,
    // not the version. A file without records is a successful load that adds no events.
    ASSERT_TRUE(
        epg_test::bWriteFile(sFile(EPG_FILE_MIDNIGHT_BIN, 0), epg_test::sMidnightFile(kun16Day, 1, {})));
    Loaded sEmpty;
    EXPECT_TRUE(EPG_bLoadMidnight(m_hFiles, kun16Day, Loaded::bAdd, &sEmpty));
    EXPECT_TRUE(sEmpty.sEvents.empty());
}

TEST_F(EpgFilesTest, TextsCarriedOverMidnightOnce)
{
    // The texts belong to the day before, in slots 1 and 3, the two slots the event below refers
    // to.
    ASSERT_TRUE(
        epg_test::bWriteFile(sFile(EPG_FILE_CACHE, 1), epg_test::sCacheFileOf(kun16Day - 1, 2, {"a"})));
    ASSERT_TRUE(
        epg_test::bWriteFile(sFile(EPG_FILE_CACHE, 3), epg_test::sCacheFileOf(kun16Day - 1, 2, {"b"})));
    EPG_EVENT_FORM_STRUCT sEvent = sFormOf(sMidnightEvent(1, {}));
    sEvent.un32DescriptionSegment = 3;
    EPG_vCarryTexts(m_hFiles, &sEvent);
    // Carrying adds 8 to a slot: 1 becomes 9 and 3 becomes 11. The text indexes stay valid because
    // the whole file is copied, so the short name is still 0.
    EXPECT_EQ(sEvent.un32Segment, 9u);
    EXPECT_EQ(sEvent.un32DescriptionSegment, 11u);
    EXPECT_EQ(sEvent.un32ShortName, 0u);
    EXPECT_EQ(sRead(EPG_FILE_TEXT_BIN, 9), sRead(EPG_FILE_CACHE, 1)); // copied, the cache file stays
    EXPECT_EQ(sRead(EPG_FILE_TEXT_BIN, 11), sRead(EPG_FILE_CACHE, 3));
    // Slot 1 was copied in this reception already: a changed cache file is not copied again.
    ASSERT_TRUE(epg_test::bWriteFile(sFile(EPG_FILE_CACHE, 1), epg_test::sCacheFileOf(kun16Day, 3, {"new"})));
    EPG_EVENT_FORM_STRUCT sSecond = sFormOf(sMidnightEvent(1, {}));
    EPG_vCarryTexts(m_hFiles, &sSecond);
    EXPECT_EQ(sSecond.un32Segment, 9u);
    // The event is still pointed at slot 9, but the file there holds the first copy. Copying again
    // would replace texts that the first event's indexes already refer to.
    EXPECT_NE(sRead(EPG_FILE_TEXT_BIN, 9), sRead(EPG_FILE_CACHE, 1));
    // Carried a second time: kept without texts.
    EPG_vCarryTexts(m_hFiles, &sEvent);
    // The event came in with slots 9 and 11, already carried once. Another 8 would give 17 and 19,
    // beyond the last slot, 15.
    EXPECT_EQ(sEvent.un32Segment, EPG_NO_SLOT);
    EXPECT_EQ(sEvent.un32DescriptionSegment, EPG_NO_SLOT);
    EXPECT_EQ(sEvent.un32ShortName, EPG_NO_TEXT);
    EXPECT_EQ(sEvent.un32LongName, EPG_NO_TEXT);
    EXPECT_EQ(sEvent.un32SeriesDescription, EPG_NO_TEXT);
    EXPECT_EQ(sEvent.un32ProgrammeDescription, EPG_NO_TEXT);
    // The byte form keeps its zero gaps whatever the memory held.
    uint8_t aun8Form[EPG_EVENT_FORM_BYTES];
    // Filled with a non-zero pattern first, so that a gap the writer skipped would show up as 0xCC
    // instead of passing by chance.
    std::memset(aun8Form, 0xCC, sizeof(aun8Form));
    EPG_vPutEventForm(&sEvent, aun8Form);
    for (size_t tOffset : {10u, 11u, 22u, 23u, 54u, 55u, 56u, 60u, 63u})
    {
        EXPECT_EQ(aun8Form[tOffset], 0) << tOffset;
    }
}

TEST_F(EpgFilesTest, DirectoryThatIsNotOursIsRefused)
{
    const std::string sData = m_sDir + "/data";
    ASSERT_EQ(mkdir(sData.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((m_sDir + "/elsewhere").c_str(), 0700), 0);
    ASSERT_EQ(symlink((m_sDir + "/elsewhere").c_str(), (sData + "/epg").c_str()), 0);
    // Creation still returns an object for a refused directory, and it must be destroyed like any
    // other. Callers have to ask EPG_FILES_bUsable, since a non-null handle does not mean files
    // can be written.
    EPG_FILES_OBJECT hLinked = EPG_FILES_hCreate(sData.c_str(), 1);
    ASSERT_NE(hLinked, nullptr);
    EXPECT_FALSE(EPG_FILES_bUsable(hLinked));
    EXPECT_EQ(EPG_FILES_pacPath(hLinked, EPG_FILE_GRID_TMP, 0), nullptr);
    // The schedule is set as usual, so the save below is refused because of the directory and not
    // for want of a day.
    EPG_FILES_vResetSchedule(hLinked, kun16Day, kun8Version);
    const Bytes sA = {1};
    const EPG1_AU_RECORD_STRUCT sAu = sRecord(EPG1_AU_KIND_GRID, 0, 0, sA);
    EXPECT_FALSE(EPG_bSaveGridAu(hLinked, &sAu));
    // Nothing was written through the link into the directory it points to.
    EXPECT_TRUE(std::filesystem::is_empty(m_sDir + "/elsewhere"));
    EPG_FILES_vDestroy(hLinked);
    // A plain file in its place too.
    const std::string sData2 = m_sDir + "/data2";
    ASSERT_EQ(mkdir(sData2.c_str(), 0700), 0);
    ASSERT_TRUE(epg_test::bWriteFile(sData2 + "/epg", {1}));
    EPG_FILES_OBJECT hFile = EPG_FILES_hCreate(sData2.c_str(), 1);
    ASSERT_NE(hFile, nullptr);
    EXPECT_FALSE(EPG_FILES_bUsable(hFile));
    EPG_FILES_vDestroy(hFile);
    EXPECT_EQ(EPG_FILES_hCreate(nullptr, 1), nullptr);
}

} // namespace
