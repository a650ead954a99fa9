// The song-tag service: the store address set, saved in "kra.cfg" and found again after the
// library is initialised anew from the same directory; an address given by a stored configuration;
// one save for an address set twice; other store kinds; the walk; the song-tag identifiers; and
// every call without a library.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "audio/songtag.h"
#include "core/kra.h"
#include "core/kra_cid.h"
#include "core/kra_string.h"
#include "core/test_cm_support.h"
#include "osal/os/posix/port/os_syscalls.h"
#include "osal/test_task_support.h"

namespace
{

using cfg_test::bWriteFile;
using cfg_test::sReadFile;
using cfg_test::TempDir;
using kernel_test::bWaitFor;

// Renames seen through the seam: each successful save of the configuration makes one.
std::atomic<int> giRenames{0};
// Has the signature of rename so it can be put in its place. It counts the call first and then
// hands it to the real rename, so a save under test still produces its file. A rename that fails
// would be counted too.
int iCountingRename(const char* pacOld, const char* pacNew)
{
    giRenames.fetch_add(1);
    return ::rename(pacOld, pacNew);
}

// The text of a STRING ("<none>" for null).
std::string sText(STRING_OBJECT hString)
{
    return hString == STRING_INVALID_OBJECT ? std::string("<none>")
                                            : std::string(STRING_pacCStr(hString), STRING_tSize(hString));
}

// Starting the library is left to each test through eInit. That lets a test write kra.cfg before
// the start, start twice on the same directory, or make calls with no library at all.
class SongTagTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_FALSE(m_sDir.sPath().empty());
        ASSERT_TRUE(OSAL_bFileSystemSetTempPath(m_sDir.sPath().c_str()));
    }
    // The result is dropped because a test may already have uninitialised the library itself or,
    // after an early failed assertion, never have started it.
    void TearDown() override { (void)KRA_eUninitialize(); }

    // Uses the same directory for every start within a test, so a start after KRA_eUninitialize
    // finds the kra.cfg the previous run left there.
    KRA_RETURN_CODE_ENUM eInit()
    {
        return KRA_eInitialize(m_sDir.sPath().c_str(), nullptr, nullptr, nullptr);
    }

    TempDir m_sDir; // the data directory
};

// =============================================================================================
// The address in the configuration
// =============================================================================================

TEST_F(SongTagTest, AddressIsSavedAndFoundAfterInitialisingAgain)
{
    // Addresses with characters the configuration file escapes, and spaces at the ends.
    const char* const apacUrls[] = {"http://store.example/tag", "https://s.example/q?a=1&b=<2>\"x\"",
                                    " spaced out "};
    // The rounds share one directory. From the second round on, the first eInit meets the previous
    // round's address in the file, so the set also has to replace a stored value.
    for (const char* pacUrl : apacUrls)
    {
        ASSERT_EQ(eInit(), KRA_RETURN_CODE_SUCCESS);
        ASSERT_EQ(SONG_TAG_eSetUrl(SONG_TAG_STORE_MUSIC, pacUrl), KRA_RETURN_CODE_SUCCESS) << pacUrl;
        EXPECT_EQ(sText(SONG_TAG_hUrl(SONG_TAG_STORE_MUSIC)), pacUrl);
        // Shutting down before reading the file means the test need not wait for a save in the
        // background: the address must be on disk once this returns.
        ASSERT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_SUCCESS);

        const std::string sFile = sReadFile(m_sDir.sFile("kra.cfg"));
        // Only the element names are looked up in the raw text. The address may be stored escaped,
        // so it is compared after the second start, where it has been read back.
        EXPECT_NE(sFile.find("<SONG_TAG_SRV>"), std::string::npos) << sFile;
        EXPECT_NE(sFile.find("<SONG_TAG_URL name=\"MusicStore\">"), std::string::npos) << sFile;

        ASSERT_EQ(eInit(), KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(sText(SONG_TAG_hUrl(SONG_TAG_STORE_MUSIC)), pacUrl);
        ASSERT_EQ(KRA_eUninitialize(), KRA_RETURN_CODE_SUCCESS);
    }
}

TEST_F(SongTagTest, StoredConfigurationGivesTheAddressAtStart)
{
    // The other store comes first, so taking the first SONG_TAG_URL without checking its name
    // would give the wrong address. The blanks around the text here must be dropped on reading,
    // whereas the saved " spaced out " above must come back with its blanks.
    const std::string sTree =
        "<Config>\n"
        "    <KRA>\n"
        "        <SONG_TAG_SRV>\n"
        "            <SONG_TAG_URL name=\"OtherStore\"> http://other.example </SONG_TAG_URL>\n"
        "            <SONG_TAG_URL name=\"MusicStore\"> http://music.example/buy </SONG_TAG_URL>\n"
        "        </SONG_TAG_SRV>\n"
        "    </KRA>\n"
        "</Config>\n";
    // The file has to be in place before eInit, since the stored address is expected right after
    // the start with no set in between.
    ASSERT_TRUE(bWriteFile(m_sDir.sFile("kra.cfg"), cfg_test::sWithTrailer(sTree)));
    ASSERT_EQ(eInit(), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(sText(SONG_TAG_hUrl(SONG_TAG_STORE_MUSIC)), "http://music.example/buy");
}

TEST_F(SongTagTest, NoAddressUntilOneIsSet)
{
    ASSERT_EQ(eInit(), KRA_RETURN_CODE_SUCCESS);
    // With the service present, the null below means that no address is set, not that there is
    // nobody to ask.
    EXPECT_NE(KRA_hSongTagService(), nullptr);
    EXPECT_EQ(SONG_TAG_hUrl(SONG_TAG_STORE_MUSIC), nullptr);
}

TEST_F(SongTagTest, SameAddressTwiceIsWrittenOnce)
{
    ASSERT_EQ(eInit(), KRA_RETURN_CODE_SUCCESS);
    // Let a save of the start settle before counting.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The swap and the zeroing come after the pause, so a rename belonging to the start is not
    // counted as a save of the address.
    OS_SyscallSwap<&OS_SYSCALLS_STRUCT::rename> sSwap(iCountingRename);
    giRenames.store(0);

    ASSERT_EQ(SONG_TAG_eSetUrl(SONG_TAG_STORE_MUSIC, "http://a.example"), KRA_RETURN_CODE_SUCCESS);
    // Waits up to 3000 ms for the first save, then 400 ms more so that a surplus second rename
    // would show up in the exact count.
    ASSERT_TRUE(bWaitFor([] { return giRenames.load() > 0; }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(giRenames.load(), 1);

    // Setting the same address again still reports success; only the unchanged count shows that
    // nothing was written.
    ASSERT_EQ(SONG_TAG_eSetUrl(SONG_TAG_STORE_MUSIC, "http://a.example"), KRA_RETURN_CODE_SUCCESS);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(giRenames.load(), 1);

    // A different address is written again.
    ASSERT_EQ(SONG_TAG_eSetUrl(SONG_TAG_STORE_MUSIC, "http://b.example"), KRA_RETURN_CODE_SUCCESS);
    // The counter is not reset, so it stands at 1 from the first address and the new save has to
    // bring it to 2.
    ASSERT_TRUE(bWaitFor([] { return giRenames.load() > 1; }, 3000));
    EXPECT_EQ(sText(SONG_TAG_hUrl(SONG_TAG_STORE_MUSIC)), "http://b.example");
}

// =============================================================================================
// Kinds, the walk and refused arguments
// =============================================================================================

TEST_F(SongTagTest, OtherKindsHaveNoAddress)
{
    // The names are asked for before eInit: they need no running library.
    EXPECT_STREQ(SONG_TAG_pacKindName(SONG_TAG_STORE_MUSIC), "MusicStore");
    EXPECT_STREQ(SONG_TAG_pacKindName(1), "Unknown");
    EXPECT_STREQ(SONG_TAG_pacKindName(0xFFFFFFFF), "Unknown");

    ASSERT_EQ(eInit(), KRA_RETURN_CODE_SUCCESS);
    ASSERT_EQ(SONG_TAG_eSetUrl(SONG_TAG_STORE_MUSIC, "http://a.example"), KRA_RETURN_CODE_SUCCESS);
    // An unknown kind is accepted with success but nothing is stored, so the return code does not
    // tell a caller that the address was dropped. The two checks after it show that neither kind 1
    // nor the music store took it.
    EXPECT_EQ(SONG_TAG_eSetUrl(1, "http://other.example"), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(SONG_TAG_hUrl(1), nullptr);
    EXPECT_EQ(sText(SONG_TAG_hUrl(SONG_TAG_STORE_MUSIC)), "http://a.example");
    // Null is refused and does not clear the address; the earlier one stays in force.
    EXPECT_EQ(SONG_TAG_eSetUrl(SONG_TAG_STORE_MUSIC, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(sText(SONG_TAG_hUrl(SONG_TAG_STORE_MUSIC)), "http://a.example");
}

struct IterateRecord
{
    int iCalls;        // calls seen
    uint32_t un32Kind; // the kind of the last call
    std::string sUrl;  // its address
    void* pvUser;      // its user value
};

// pvUser is both the record to fill and a value to record, so the test can check that the walk
// passes its pointer through unchanged.
BOOLEAN bRecordIterate(uint32_t un32Kind, STRING_OBJECT hUrl, void* pvUser)
{
    auto* psRecord = static_cast<IterateRecord*>(pvUser);
    ++psRecord->iCalls;
    psRecord->un32Kind = un32Kind;
    psRecord->sUrl = sText(hUrl);
    psRecord->pvUser = pvUser;
    // The walk reports TRUE to its caller despite this FALSE, so its result is not the callback's
    // answer.
    return FALSE;
}

TEST_F(SongTagTest, IterateCallsOnceWithTheAddress)
{
    // The kind starts at 99 so that the 0 expected later can only come from the callback.
    IterateRecord sRecord = {0, 99, "", nullptr};
    EXPECT_EQ(SONG_TAG_bIterate(bRecordIterate, &sRecord), FALSE); // no library
    EXPECT_EQ(sRecord.iCalls, 0);

    ASSERT_EQ(eInit(), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(SONG_TAG_bIterate(nullptr, &sRecord), FALSE);
    EXPECT_EQ(SONG_TAG_INTERFACE.bIterate(bRecordIterate, &sRecord), TRUE);
    EXPECT_EQ(sRecord.iCalls, 1);
    EXPECT_EQ(sRecord.un32Kind, 0u);
    EXPECT_EQ(sRecord.sUrl, "<none>");
    EXPECT_EQ(sRecord.pvUser, &sRecord);

    ASSERT_EQ(SONG_TAG_eSetUrl(SONG_TAG_STORE_MUSIC, "http://a.example"), KRA_RETURN_CODE_SUCCESS);
    EXPECT_EQ(SONG_TAG_bIterate(bRecordIterate, &sRecord), TRUE);
    // The record is reused, so the count runs on: 1 from the walk without an address plus 1 from
    // this one.
    EXPECT_EQ(sRecord.iCalls, 2);
    EXPECT_EQ(sRecord.sUrl, "http://a.example");
}

TEST_F(SongTagTest, WithoutLibraryNothingIsKept)
{
    EXPECT_EQ(SONG_TAG_hUrl(SONG_TAG_STORE_MUSIC), nullptr);
    EXPECT_EQ(SONG_TAG_eSetUrl(SONG_TAG_STORE_MUSIC, "http://a.example"), KRA_RETURN_CODE_NOT_INITIALIZED);
    EXPECT_EQ(SONG_TAG_hCreate(TAG_INVALID_OBJECT), nullptr);
    SONG_TAG_vDestroy(nullptr);

    // A library without data directory has no configuration and so no service.
    ASSERT_EQ(KRA_eInitialize(nullptr, nullptr, nullptr, nullptr), KRA_RETURN_CODE_SUCCESS);
    // The library itself started successfully here, yet the setter answers as it does with no
    // library, so NOT_INITIALIZED covers both situations.
    EXPECT_EQ(KRA_hSongTagService(), nullptr);
    EXPECT_EQ(SONG_TAG_eSetUrl(SONG_TAG_STORE_MUSIC, "http://a.example"), KRA_RETURN_CODE_NOT_INITIALIZED);
}

// =============================================================================================
// Song-tag identifiers
// =============================================================================================

TEST_F(SongTagTest, IdentifierValues)
{
    ASSERT_EQ(eInit(), KRA_RETURN_CODE_SUCCESS);
    struct
    {
        // Both ends of the 32-bit range are included: 0 and 0xFFFFFFFF are ordinary song tags, not
        // markers for a missing one.
        uint32_t un32Value; // the song tag
    } const asCases[] = {{0}, {1234}, {0xFFFFFFFFu}};
    for (const auto& sCase : asCases)
    {
        CID_OBJECT hCid = SONG_TAG_INTERFACE.hCreateCID(sCase.un32Value);
        ASSERT_NE(hCid, nullptr);
        EXPECT_EQ(CID_eType(hCid), CID_SONG_TAG_ID);
        // Starts at 1, which is none of the cases, so a call that reports success without writing
        // the output would fail the comparison.
        uint32_t un32Value = 1;
        EXPECT_EQ(SONG_TAG_INTERFACE.eValue(hCid, &un32Value), KRA_RETURN_CODE_SUCCESS);
        EXPECT_EQ(un32Value, sCase.un32Value);
        EXPECT_EQ(SONG_TAG_eValue(hCid, nullptr), KRA_RETURN_CODE_INVALID_INPUT);
        // The test releases each identifier it created, after its last use.
        CID_vRelease(hCid);
    }

    // An identifier of another type is refused and the output left alone.
    CID_OBJECT hArtist = CID_hCreate(CID_ARTIST_TEXT, "Artist");
    ASSERT_NE(hArtist, nullptr);
    uint32_t un32Value = 77;
    EXPECT_EQ(SONG_TAG_eValue(hArtist, &un32Value), KRA_RETURN_CODE_INVALID_INPUT);
    EXPECT_EQ(un32Value, 77u);
    EXPECT_EQ(SONG_TAG_eValue(nullptr, &un32Value), KRA_RETURN_CODE_INVALID_INPUT);
    CID_vRelease(hArtist);
}

} // namespace
