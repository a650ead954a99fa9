// Content identifiers: type names and registration, each type's file and text forms, equality
// through equivalents, pools, and malformed files and texts refused without overrun or leak.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/kra_cid.h"
#include "osal/test_task_support.h"
#include "test_cm_support.h"

namespace
{

using cfg_test::OsalFile;
using cfg_test::sReadFile;
using cfg_test::TempDir;

// An integer type as the module link registers its own (type 3, the artist id).
std::atomic<int> giUninitCalls{0};
// Stands in the uninit slot of ksArtistIdType, so the counter shows how often the library runs
// that hook. TearDown uninitialises too, so the count grows from test to test and has to be reset
// before it is checked.
void vCountUninit()
{
    giUninitCalls.fetch_add(1);
}
// Its bInit is null, and SetUp still expects the registration to succeed, so a type may come
// without an init hook.
constexpr CID_TYPE_INTERFACE_STRUCT ksArtistIdType = {
    CID_VQR_ARTIST_ID, nullptr, vCountUninit, nullptr, CID_INT_MIN_CAPACITY, CID_INT_VALUE_INTERFACE};
// A stand-in for the sports module's league-team type.
constexpr CID_TYPE_INTERFACE_STRUCT ksLeagueTeamType = {CID_LEAGUE_TEAM_ID,     nullptr, nullptr, nullptr, 0,
                                                        CID_INT_VALUE_INTERFACE};

// Gives the memory block count that the leak checks compare before and after an operation. The
// other outputs are passed as null because just the first is wanted. The variable starts at 0, so
// a call that writes nothing gives 0 and not a random number.
uint32_t un32NamedBlocks()
{
    uint32_t un32Blocks = 0;
    OSAL_bMemoryUsage(&un32Blocks, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    return un32Blocks;
}

// Gives each test an initialised library with the artist type registered on top of the library's
// own types. Tests that need the files of the two helpers share one temporary directory.
class CidTest : public ::testing::Test
{
  protected:
    // The order matters: the OS layer must run before the library starts, and the library must be
    // up before a type can be registered. The fatal assertions keep a test body from running on a
    // library that is only half set up.
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_TRUE(CID_bInitialize(nullptr));
        ASSERT_TRUE(CID_bRegisterType(&ksArtistIdType));
    }
    // Also serves the test that uninitialises the library itself, since that test initialises it
    // again before it ends.
    void TearDown() override { CID_vUninitialize(); }

    // Writes CIDs to a file and gives its bytes.
    std::string sFileForm(const std::vector<CID_OBJECT>& ahCids)
    {
        // Both helpers use this one path, so a later call replaces the bytes of an earlier one.
        // Callers work with the returned string and not with the file.
        const std::string sPath = m_sDir.sFile("cid");
        OsalFile sFile(sPath, "wb");
        for (CID_OBJECT hCid : ahCids)
        {
            EXPECT_GT(CID_n32WriteToFile(hCid, sFile.h()), 0);
        }
        // Closed before the file is read back, so that the string holds the finished file and not
        // a part still being written.
        sFile.bClose();
        return sReadFile(sPath);
    }
    // Reads CIDs back from bytes.
    std::vector<CID_OBJECT> ahRead(const std::string& sBytes, size_t tCount)
    {
        const std::string sPath = m_sDir.sFile("cid");
        cfg_test::bWriteFile(sPath, sBytes);
        OsalFile sFile(sPath, "rb");
        std::vector<CID_OBJECT> ahCids;
        for (size_t tIndex = 0; tIndex < tCount; ++tIndex)
        {
            ahCids.push_back(CID_hReadFromFile(sFile.h()));
        }
        return ahCids;
    }

    TempDir m_sDir; // files of the test
};

// ---------------------------------------------------------------------------------------------
// Names and registration
// ---------------------------------------------------------------------------------------------

TEST_F(CidTest, TypeNamesAndLookupByPrefix)
{
    struct Case
    {
        const char* pacText;     // looked up
        CID_TYPE_ENUM eExpected; // the type
    };
    // The lookup asks whether the text begins with a type name, so what follows the name, such as
    // a comma and a value, does no harm. CID_VQR_IDX begins with CID_VQR_ID and gives that type.
    // Case counts, and a text shorter than a name, such as CID_, matches nothing.
    const Case asCases[] = {
        {"CID_VQR_ARTIST_ID,123", CID_VQR_ARTIST_ID},
        {"CID_INVALID", CID_INVALID},
        {"CID_PID", CID_PID},
        {"CID_TITLE_TEXT,x", CID_TITLE_TEXT},
        {"CID_VQR_IDX", CID_VQR_ID}, // a prefix is enough
        {"CID_CONTENTINFO_TEXT,", CID_CONTENTINFO_TEXT},
        {"CID_LEAGUE_TEAM_ID", CID_LEAGUE_TEAM_ID},
        {"cid_pid", CID_INVALID},
        {"CID_", CID_INVALID},
        {"", CID_INVALID},
        {nullptr, CID_INVALID},
    };
    for (const Case& sCase : asCases)
    {
        EXPECT_EQ(CID_eTypeFromName(sCase.pacText), sCase.eExpected)
            << (sCase.pacText ? sCase.pacText : "null");
    }
    // Takes the name of each code back to the same code. As the lookup goes by prefix, this also
    // shows that no name is caught by a shorter name that it begins with.
    for (uint32_t eType = 0; eType < CID_NUM_TYPES; ++eType)
    {
        EXPECT_EQ(CID_eTypeFromName(CID_pacTypeName(eType)), static_cast<CID_TYPE_ENUM>(eType));
    }
    // A code outside the table gives the name of CID_INVALID and not null, so the result can be
    // printed without a check.
    EXPECT_STREQ(CID_pacTypeName(13), "CID_INVALID");
    EXPECT_STREQ(CID_pacTypeName(CID_INVALID), "CID_INVALID");
}

TEST_F(CidTest, RegistrationRules)
{
    // Initialisation registered the library's own types; 0 and 1 never are.
    for (uint32_t eType :
         {CID_SONG_TAG_ID, CID_ARTIST_TEXT, CID_TITLE_TEXT, CID_COMPOSER_TEXT, CID_CONTENTINFO_TEXT})
    {
        EXPECT_TRUE(CID_bTypeRegistered(eType)) << eType;
    }
    const uint32_t un32Raw = 5;
    // The raw value is a good one, so the null result comes from the type having no registration.
    EXPECT_EQ(CID_hCreate(CID_PID, &un32Raw), nullptr);
    EXPECT_EQ(CID_hCreate(CID_AID, &un32Raw), nullptr);
    EXPECT_FALSE(CID_bRegisterType(&ksArtistIdType)); // the slot is taken
    CID_TYPE_INTERFACE_STRUCT sTooHigh = ksArtistIdType;
    // 13 is past the last type code, so the registration must be refused before it is used as an
    // index.
    sTooHigh.eType = 13;
    EXPECT_FALSE(CID_bRegisterType(&sTooHigh));
    EXPECT_FALSE(CID_bRegisterType(nullptr));
    CID_TYPE_INTERFACE_STRUCT sRefused = ksArtistIdType;
    sRefused.eType = CID_VQR_SONG_ID;
    // A lambda without captures converts to a plain function pointer, which the hook field needs.
    // It reports failure, and the next checks show that a failed init hook refuses the
    // registration and leaves the slot empty.
    sRefused.bInit = [] { return FALSE; };
    EXPECT_FALSE(CID_bRegisterType(&sRefused));
    EXPECT_FALSE(CID_bTypeRegistered(CID_VQR_SONG_ID));

    // Uninitialisation calls the uninit hooks; afterwards nothing can be made.
    giUninitCalls.store(0);
    // Called in mid-test to see the hook run. The count is 1 because, of the types registered
    // here, just the artist type carries the counting hook.
    CID_vUninitialize();
    EXPECT_EQ(giUninitCalls.load(), 1);
    EXPECT_EQ(CID_hCreate(CID_ARTIST_TEXT, "x"), nullptr);
    // The league-team type is registered once the sports module provided it.
    CID_vProvideLeagueTeamType(&ksLeagueTeamType);
    // The provided type is picked up during initialisation, so it has to be provided before this
    // call. The artist type is not back after it, because SetUp registered that one separately.
    ASSERT_TRUE(CID_bInitialize(nullptr));
    EXPECT_TRUE(CID_bTypeRegistered(CID_LEAGUE_TEAM_ID));
    CID_vProvideLeagueTeamType(nullptr);
    EXPECT_TRUE(CID_bInitialize(nullptr)); // exists: TRUE at once
}

// ---------------------------------------------------------------------------------------------
// File and text forms
// ---------------------------------------------------------------------------------------------

TEST_F(CidTest, EachTypeRoundTripsThroughItsFileAndTextForms)
{
    const uint32_t un32Artist = 123;
    // The largest 32-bit value, which also has the full ten digits that the string size reserves
    // for an integer.
    const uint32_t un32Tag = 4294967295u;
    struct Case
    {
        uint32_t eType;    // the type
        const void* pvRaw; // its raw value
        std::string sFile; // the exact file form
        std::string sText; // the exact text form
    };
    // The lengths are given because the forms contain NULs, at which a plain literal would be cut
    // off. For the artist id, 17 characters of name, a comma, 3 digits and a NUL make 22, and the
    // count "0" with its NUL makes 24. The literals are split after the first \0 because \00 would
    // be read as one octal escape and lose the digit. In the text form an integer has no closing
    // NUL, while a text keeps its own.
    const Case asCases[] = {
        {CID_VQR_ARTIST_ID, &un32Artist,
         std::string("CID_VQR_ARTIST_ID,123\0"
                     "0\0",
                     24),
         "CID_VQR_ARTIST_ID,123"},
        {CID_SONG_TAG_ID, &un32Tag,
         std::string("CID_SONG_TAG_ID,4294967295\0"
                     "0\0",
                     29),
         "CID_SONG_TAG_ID,4294967295"},
        {CID_ARTIST_TEXT, "Hello",
         std::string("CID_ARTIST_TEXT,Hello\0"
                     "0\0",
                     24),
         std::string("CID_ARTIST_TEXT,Hello\0", 22)},
        {CID_TITLE_TEXT, "A, B & <C>",
         std::string("CID_TITLE_TEXT,A, B & <C>\0"
                     "0\0",
                     28),
         std::string("CID_TITLE_TEXT,A, B & <C>\0", 26)},
        {CID_COMPOSER_TEXT, "x",
         std::string("CID_COMPOSER_TEXT,x\0"
                     "0\0",
                     22),
         std::string("CID_COMPOSER_TEXT,x\0", 20)},
        {CID_CONTENTINFO_TEXT, "info",
         std::string("CID_CONTENTINFO_TEXT,info\0"
                     "0\0",
                     28),
         std::string("CID_CONTENTINFO_TEXT,info\0", 26)},
    };
    for (const Case& sCase : asCases)
    {
        const char* pacName = CID_pacTypeName(sCase.eType);
        CID_OBJECT hCid = CID_hCreate(sCase.eType, sCase.pvRaw);
        ASSERT_NE(hCid, nullptr) << pacName;
        // The flag tells who owns the identifier: one made by create belongs to the library, one
        // read from a file belongs to the application. That decides below whether it is ended with
        // CID_vRelease or CID_vDestroy.
        EXPECT_EQ(CID_un8Flags(hCid), CID_FLAG_LIBRARY);

        EXPECT_EQ(sFileForm({hCid}), sCase.sFile) << pacName;
        std::vector<CID_OBJECT> ahBack = ahRead(sCase.sFile, 1);
        ASSERT_NE(ahBack[0], nullptr) << pacName;
        EXPECT_EQ(CID_un8Flags(ahBack[0]), CID_FLAG_APPLICATION);
        EXPECT_EQ(CID_n16Equal(hCid, ahBack[0]), 0) << pacName;
        EXPECT_EQ(CID_n16Compare(hCid, ahBack[0]), 0) << pacName;

        // The text form fills exactly the string size (integers count 10 characters).
        const size_t tSize = CID_tStringSize(hCid);
        // Eight extra bytes follow the announced size, and all are filled with '#', so a write
        // past the size shows up as a changed byte and stays inside the vector.
        std::vector<char> acBuffer(tSize + 8, '#');
        char* pacCursor = acBuffer.data();
        const int32_t n32Written = CID_n32ToString(hCid, &pacCursor);
        ASSERT_EQ(n32Written, static_cast<int32_t>(sCase.sText.size())) << pacName;
        EXPECT_EQ(std::string(acBuffer.data(), sCase.sText.size()), sCase.sText) << pacName;
        // The cursor moves by the number of bytes written, which lets a caller append the next
        // form directly.
        EXPECT_EQ(pacCursor, acBuffer.data() + n32Written);
        // Not an equality, because an integer may use less than its size: 123 writes three digits
        // where ten are counted.
        EXPECT_LE(static_cast<size_t>(n32Written), tSize);
        EXPECT_EQ(acBuffer[tSize], '#') << pacName; // nothing beyond the string size

        // An integer form ends without a NUL, so one is set here to stop the parser from reading
        // on into the '#' bytes. For a text it lands just after the NUL already written. The extra
        // bytes keep the index in range even when the form fills its whole size.
        acBuffer[n32Written] = '\0';
        const char* pacRead = acBuffer.data();
        CID_OBJECT hParsed = CID_hFromString(&pacRead);
        ASSERT_NE(hParsed, nullptr) << pacName;
        EXPECT_EQ(CID_n16Equal(hCid, hParsed), 0) << pacName;
        // Advanced by what was consumed.
        EXPECT_EQ(pacRead, acBuffer.data() + n32Written) << pacName;

        // The identifier read from the file is the application's and is destroyed. The parsed one
        // is given back with a release, as is the created one.
        CID_vDestroy(ahBack[0]);
        CID_vRelease(hParsed);
        CID_vRelease(hCid);
    }
    // The string size of five letters as an artist text: 16 + 6.
    CID_OBJECT hArtist = CID_hCreate(CID_ARTIST_TEXT, "hello");
    // 16 is the type name of 15 characters and its comma, 6 is the five letters and the closing
    // NUL.
    EXPECT_EQ(CID_tStringSize(hArtist), 22u);
    CID_vRelease(hArtist);
}

TEST_F(CidTest, TextFormsBackToBackParseInTurn)
{
    const uint32_t un32Artist = 7;
    CID_OBJECT hFirst = CID_hCreate(CID_VQR_ARTIST_ID, &un32Artist);
    CID_OBJECT hSecond = CID_hCreate(CID_TITLE_TEXT, "Song");
    char acBuffer[128] = {};
    char* pacCursor = acBuffer;
    // Leaves the cursor right behind the digit 7 with no NUL written, so the separator can go
    // there.
    ASSERT_GT(CID_n32ToString(hFirst, &pacCursor), 0);
    *pacCursor++ = ';'; // an integer's digits end at the next non-digit
    ASSERT_GT(CID_n32ToString(hSecond, &pacCursor), 0);
    const char* pacRead = acBuffer;
    CID_OBJECT hOne = CID_hFromString(&pacRead);
    ASSERT_NE(hOne, nullptr);
    // The parser stops on the separator without consuming it, so the caller has to step over it
    // before the next parse.
    EXPECT_EQ(*pacRead, ';');
    ++pacRead;
    CID_OBJECT hTwo = CID_hFromString(&pacRead);
    ASSERT_NE(hTwo, nullptr);
    EXPECT_EQ(CID_n16Equal(hOne, hFirst), 0);
    EXPECT_EQ(CID_n16Equal(hTwo, hSecond), 0);
    for (CID_OBJECT hCid : {hFirst, hSecond, hOne, hTwo})
    {
        CID_vRelease(hCid);
    }
}

TEST_F(CidTest, MalformedTextsAreRefused)
{
    // 4294967296 is one more than the largest 32-bit value. It has ten digits like that value, so
    // a check of the length alone would let it through.
    const char* apacBad[] = {
        "CID_VQR_ARTIST_ID",             // no comma
        "CID_VQR_ARTIST_ID,",            // no digits
        "CID_VQR_ARTIST_ID,abc",         // not a number
        "CID_VQR_ARTIST_ID,99999999999", // more than 32 bits
        "CID_VQR_ARTIST_ID,4294967296",  // just over
        ",123",                          // no type
        "CID_PID,1",                     // never registered
        "CID_VQR_SONG_ID,1",             // not registered here
        "CID_ARTIST_TEXT,",              // an empty text is no value
        "CID_INVALID,1",
        "",
    };
    // Taken before the loop and compared after it, so an object left behind by one of the refused
    // texts shows as a higher count.
    const uint32_t un32Before = un32NamedBlocks();
    for (const char* pacBad : apacBad)
    {
        const char* pacCursor = pacBad;
        EXPECT_EQ(CID_hFromString(&pacCursor), nullptr) << pacBad;
        // A refused text leaves the cursor where it was, so the caller still has the start of the
        // text.
        EXPECT_EQ(pacCursor, pacBad) << pacBad; // not moved
    }
    EXPECT_EQ(un32NamedBlocks(), un32Before);
    EXPECT_EQ(CID_hFromString(nullptr), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Equivalents
// ---------------------------------------------------------------------------------------------

TEST_F(CidTest, EquivalentsSurviveTheFileAndMatchEachIdentifier)
{
    const uint32_t un32Artist = 42;
    CID_OBJECT hText = CID_hCreate(CID_ARTIST_TEXT, "Band");
    CID_OBJECT hId = CID_hCreate(CID_VQR_ARTIST_ID, &un32Artist);
    CID_OBJECT hTitle = CID_hCreate(CID_TITLE_TEXT, "Alias");
    // The equivalents go onto a duplicate, so hText keeps none and can serve below as a plain
    // identifier to compare with. The duplicate is the application's own and is ended with
    // CID_vDestroy.
    CID_OBJECT hMain = CID_hDuplicate(hText);
    ASSERT_TRUE(CID_bAddEquivalent(hMain, hId));
    ASSERT_TRUE(CID_bAddEquivalent(hMain, hTitle));

    const std::string sBytes = sFileForm({hMain});
    // The form is recursive: an identifier, the count of its equivalents, then those equivalents
    // in the order they were added, each in the same form with its own count. Here "2" is followed
    // by two identifiers that each end in "0". The six parts make 21 + 2 + 21 + 2 + 21 + 2 = 69
    // bytes.
    EXPECT_EQ(sBytes, std::string("CID_ARTIST_TEXT,Band\0"
                                  "2\0"
                                  "CID_VQR_ARTIST_ID,42\0"
                                  "0\0"
                                  "CID_TITLE_TEXT,Alias\0"
                                  "0\0",
                                  21 + 2 + 21 + 2 + 21 + 2));
    CID_OBJECT hBack = ahRead(sBytes, 1)[0];
    ASSERT_NE(hBack, nullptr);
    for (CID_OBJECT hIdentifier : {hText, hId, hTitle})
    {
        // Checked in both directions because the equivalents hang on hBack alone: with hBack on
        // the right, its list must be searched as well.
        EXPECT_EQ(CID_n16Equal(hBack, hIdentifier), 0);
        EXPECT_EQ(CID_n16Equal(hIdentifier, hBack), 0);
        EXPECT_EQ(CID_n16Compare(hBack, hIdentifier), 0);
    }
    const uint32_t un32Other = 43;
    CID_OBJECT hOther = CID_hCreate(CID_VQR_ARTIST_ID, &un32Other);
    // 43 is of the same type as the equivalent 42, so a match by type alone would wrongly give 0
    // here.
    EXPECT_EQ(CID_n16Equal(hBack, hOther), -1);

    // A duplicate keeps the equivalents; a modify drops them.
    CID_OBJECT hCopy = CID_hDuplicate(hBack);
    EXPECT_EQ(CID_n16Equal(hCopy, hId), 0);
    // Takes the address of the handle. It succeeds on a duplicate, while the same call on a value
    // made by create is refused in OrderingAndValues.
    EXPECT_TRUE(CID_bModify(&hCopy, "Renamed"));
    EXPECT_EQ(CID_n16Equal(hCopy, hId), -1);
    // A free record is filled again by the next equivalent.
    ASSERT_TRUE(CID_bAddEquivalent(hCopy, hOther));
    EXPECT_EQ(CID_n16Equal(hCopy, hOther), 0);
    // The reused record must hold 43 alone. If the dropped 42 came back with it, hId would match
    // again.
    EXPECT_EQ(CID_n16Equal(hCopy, hId), -1);
    // The count is "1", so the two dropped equivalents are neither written nor counted.
    EXPECT_EQ(sFileForm({hCopy}), std::string("CID_ARTIST_TEXT,Renamed\0"
                                              "1\0"
                                              "CID_VQR_ARTIST_ID,43\0"
                                              "0\0",
                                              24 + 2 + 21 + 2));

    for (CID_OBJECT hCid : {hBack, hCopy, hMain})
    {
        CID_vDestroy(hCid);
        EXPECT_FALSE(KRAO_bValid(hCid));
    }
    for (CID_OBJECT hCid : {hText, hId, hTitle, hOther})
    {
        // Destroying a library identifier has no effect, so the handle must still be valid and
        // needs the release that follows.
        CID_vDestroy(hCid); // library CIDs are left alone by the interface
        EXPECT_TRUE(KRAO_bValid(hCid));
        CID_vRelease(hCid);
    }
}

TEST_F(CidTest, OrderingAndValues)
{
    const uint32_t un32Low = 1;
    const uint32_t un32High = 0xFFFFFFFFu;
    CID_OBJECT hLow = CID_hCreate(CID_VQR_ARTIST_ID, &un32Low);
    CID_OBJECT hHigh = CID_hCreate(CID_VQR_ARTIST_ID, &un32High);
    CID_OBJECT hA = CID_hCreate(CID_TITLE_TEXT, "Alpha");
    CID_OBJECT hB = CID_hCreate(CID_TITLE_TEXT, "Beta");
    CID_OBJECT hArtist = CID_hCreate(CID_ARTIST_TEXT, "Alpha");
    // Read as signed, 0xFFFFFFFF would be -1 and sort before 1.
    EXPECT_LT(CID_n16Compare(hLow, hHigh), 0); // unsigned order
    EXPECT_GT(CID_n16Compare(hHigh, hLow), 0);
    EXPECT_LT(CID_n16Compare(hA, hB), 0);
    // Across types the text plays no part: both are "Alpha", and the result is the difference of
    // the two type codes.
    EXPECT_EQ(CID_n16Compare(hArtist, hA), CID_ARTIST_TEXT - CID_TITLE_TEXT); // the type codes
    EXPECT_EQ(CID_n16Equal(hArtist, hA), -1); // the same text under another type
    // An invalid handle gives a code of its own, so a caller can tell it from a plain mismatch,
    // which is -1.
    EXPECT_EQ(CID_n16Equal(hA, CID_INVALID_OBJECT), CID_COMPARE_INVALID);
    EXPECT_EQ(CID_n16Compare(CID_INVALID_OBJECT, hA), CID_COMPARE_INVALID);
    EXPECT_EQ(CID_eType(hB), CID_TITLE_TEXT);
    EXPECT_EQ(CID_eType(CID_INVALID_OBJECT), CID_INVALID);

    uint32_t un32Out = 0;
    // The return value is the number of bytes copied: 4 for a 32-bit integer, and 5 for "Beta",
    // which is four letters and the NUL. The caller's buffer must have room for that.
    EXPECT_EQ(CID_n32GetValue(hHigh, &un32Out), 4);
    EXPECT_EQ(un32Out, 0xFFFFFFFFu);
    char acOut[16] = {};
    EXPECT_EQ(CID_n32GetValue(hB, acOut), 5);
    EXPECT_STREQ(acOut, "Beta");
    EXPECT_EQ(CID_n32GetValue(hB, nullptr), -1);
    // The value of a text type is a string object and not a character pointer, so it has to go
    // through STRING_pacCStr.
    EXPECT_STREQ(STRING_pacCStr(CID_pvValue(hA)), "Alpha");

    // Values made by create are constant; a copy of values needs one type.
    EXPECT_FALSE(CID_bModify(&hLow, &un32High));
    // One is a title and the other an artist id, so there is no common type and the copy is
    // refused.
    EXPECT_FALSE(CID_bCopyValue(hA, hLow));
    EXPECT_EQ(CID_n32Print(hA, OSAL_STDOUT), 0);
    for (CID_OBJECT hCid : {hLow, hHigh, hA, hB, hArtist})
    {
        CID_vRelease(hCid);
    }
}

// ---------------------------------------------------------------------------------------------
// Pools
// ---------------------------------------------------------------------------------------------

TEST_F(CidTest, PooledCidsAreReused)
{
    // Taken before the owner is made, so the last check of the test covers the owner, the pool and
    // the identifiers together.
    const uint32_t un32Before = un32NamedBlocks();
    KRA_OBJECT hOwner = KRAO_hCreate("Owner", 16, KRA_INVALID_OBJECT, 0);
    CID_POOL_OBJECT hPool = CID_hCreatePool(hOwner);
    ASSERT_NE(hPool, nullptr);
    const uint32_t un32First = 100;
    const uint32_t un32Second = 200;
    CID_OBJECT hCid = CID_hCreateFromPool(hPool, CID_VQR_ARTIST_ID, &un32First);
    ASSERT_NE(hCid, nullptr);
    // A pooled value is an own copy that can be modified.
    EXPECT_TRUE(CID_bModify(&hCid, &un32Second));
    CID_vRelease(hCid);
    // A release does not end a pooled identifier: the handle stays valid and is only marked free
    // for the next request. Code that keeps such a handle may later find another value behind it.
    EXPECT_TRUE(KRAO_bValid(hCid));
    EXPECT_EQ(CID_un8Flags(hCid), CID_FLAG_FREE);
    CID_OBJECT hAgain = CID_hCreateFromPool(hPool, CID_VQR_ARTIST_ID, &un32First);
    // The same handle comes back, now flagged as in use and holding 100 again, not the 200 it was
    // released with.
    EXPECT_EQ(hAgain, hCid);
    EXPECT_EQ(CID_un8Flags(hAgain), CID_FLAG_LIBRARY);
    uint32_t un32Value = 0;
    CID_n32GetValue(hAgain, &un32Value);
    EXPECT_EQ(un32Value, un32First);
    // While it is in use a second one is made.
    CID_OBJECT hSecond = CID_hCreateFromPool(hPool, CID_VQR_ARTIST_ID, &un32Second);
    EXPECT_NE(hSecond, hAgain);
    // Texts: the pool copies them, the caller's buffer may go.
    char acText[] = "Changing title";
    CID_OBJECT hTitle = CID_hCreateFromPool(hPool, CID_TITLE_TEXT, acText);
    // Changes the buffer after the call. A pool that kept the pointer would now show "Xhanging
    // title".
    acText[0] = 'X';
    EXPECT_STREQ(STRING_pacCStr(CID_pvValue(hTitle)), "Changing title");
    CID_vRelease(hTitle);
    CID_OBJECT hTitleAgain = CID_hCreateFromPool(hPool, CID_TITLE_TEXT, "Next title");
    // The free title record is taken again and its text replaced, so hTitle and hTitleAgain are
    // one object from here on.
    EXPECT_EQ(hTitleAgain, hTitle);
    EXPECT_STREQ(STRING_pacCStr(CID_pvValue(hTitleAgain)), "Next title");
    // Without a pool: a plain library CID.
    CID_OBJECT hLoose = CID_hCreateFromPool(nullptr, CID_VQR_ARTIST_ID, &un32First);
    ASSERT_NE(hLoose, nullptr);
    CID_vRelease(hLoose);
    // With no pool to return to, the release ends the object itself, unlike the pooled case above.
    EXPECT_FALSE(KRAO_bValid(hLoose));
    EXPECT_EQ(CID_hCreateFromPool(hPool, CID_VQR_ARTIST_ID, nullptr), nullptr);

    // The pool goes with every CID in it.
    CID_vDestroyPool(hPool);
    EXPECT_FALSE(KRAO_bValid(hAgain));
    EXPECT_FALSE(KRAO_bValid(hSecond));
    EXPECT_FALSE(KRAO_bValid(hTitle));
    // The owner goes after the pool that was created under it, and then the block count must be
    // back at its starting value.
    KRAO_vDestroy(hOwner);
    EXPECT_EQ(un32NamedBlocks(), un32Before);
}

// ---------------------------------------------------------------------------------------------
// Malformed files
// ---------------------------------------------------------------------------------------------

TEST_F(CidTest, MalformedFilesAreRefusedWithoutLeaks)
{
    std::string sDeep;
    // Well formed but nested 20 deep.
    for (int iLevel = 0; iLevel < 19; ++iLevel)
    {
        // Announces one equivalent, which the next round supplies, so the identifiers nest inside
        // one another and do not stand side by side. Each round adds 20 bytes for the identifier
        // and 2 for the count.
        sDeep += std::string("CID_VQR_ARTIST_ID,1\0"
                             "1\0",
                             22);
    }
    // The count "0" closes the chain: 19 rounds and this one make 20 levels. With the form
    // complete, depth alone can be the reason to refuse it.
    sDeep += std::string("CID_VQR_ARTIST_ID,1\0"
                         "0\0",
                         22);
    // Well formed but with 301 identifiers.
    std::string sMany = std::string("CID_VQR_ARTIST_ID,1\0"
                                    "300\0",
                                    24);
    for (int iIndex = 0; iIndex < 300; ++iIndex)
    {
        // These 300 stand side by side under the first identifier, so the nesting stays shallow
        // and the number alone is what gets refused.
        sMany += std::string("CID_VQR_ARTIST_ID,2\0"
                             "0\0",
                             22);
    }
    struct Case
    {
        const char* pacLabel; // what is wrong
        std::string sBytes;   // the file
    };
    // The file reader is stricter than CID_eTypeFromName: CID_VQR_IDX is refused here, while the
    // lookup accepts it as a prefix match. The limit of 21 bytes is the longest name,
    // CID_CONTENTINFO_TEXT with 20 characters, and its comma. The file with too few equivalents
    // breaks off after one was read, so that one has to be freed again when the whole is refused.
    const Case asCases[] = {
        {"empty", ""},
        {"no comma within 21 bytes", std::string(40, 'A')},
        {"name too long", "CID_CONTENTINFO_TEXTX,abc"},
        {"unknown name", std::string("CID_NOTHING,1\0"
                                     "0\0",
                                     16)},
        {"a prefix is not a name", std::string("CID_VQR_IDX,1\0"
                                               "0\0",
                                               16)},
        {"never registered", std::string("CID_PID,1\0"
                                         "0\0",
                                         12)},
        {"integer without NUL", "CID_VQR_ARTIST_ID,123"},
        {"integer not a number", std::string("CID_VQR_ARTIST_ID,12a\0"
                                             "0\0",
                                             24)},
        {"integer too long", "CID_VQR_ARTIST_ID," + std::string(40, '1') +
                                 std::string("\0"
                                             "0\0",
                                             3)},
        {"integer over 32 bits", std::string("CID_VQR_ARTIST_ID,4294967296\0"
                                             "0\0",
                                             31)},
        {"count without NUL", std::string("CID_VQR_ARTIST_ID,1\0"
                                          "12345678",
                                          28)},
        {"count not a number", std::string("CID_VQR_ARTIST_ID,1\0"
                                           "x\0",
                                           22)},
        {"count missing", std::string("CID_VQR_ARTIST_ID,1\0", 20)},
        {"fewer equivalents than counted", std::string("CID_VQR_ARTIST_ID,1\0"
                                                       "2\0"
                                                       "CID_VQR_ARTIST_ID,2\0"
                                                       "0\0",
                                                       42)},
        {"nested too deep", sDeep},
        {"too many identifiers", sMany},
    };
    for (const Case& sCase : asCases)
    {
        // Taken anew for each case, so the label of a failure names the very file that left blocks
        // behind.
        const uint32_t un32Before = un32NamedBlocks();
        EXPECT_EQ(ahRead(sCase.sBytes, 1)[0], nullptr) << sCase.pacLabel;
        EXPECT_EQ(un32NamedBlocks(), un32Before) << sCase.pacLabel;
    }
    // The longest name exactly fills the name buffer with its comma and still reads.
    CID_OBJECT hInfo = ahRead(std::string("CID_CONTENTINFO_TEXT,i\0"
                                          "0\0",
                                          25),
                              1)[0];
    ASSERT_NE(hInfo, nullptr);
    EXPECT_EQ(CID_eType(hInfo), CID_CONTENTINFO_TEXT);
    CID_vDestroy(hInfo);
    // Nesting within the bound reads.
    std::string sNested;
    // The limit counts the levels below the outermost identifier: CID_MAX_READ_DEPTH rounds and
    // the closing identifier nest one more than the limit and must still be read.
    for (uint32_t un32Level = 0; un32Level < CID_MAX_READ_DEPTH; ++un32Level)
    {
        sNested += std::string("CID_VQR_ARTIST_ID,1\0"
                               "1\0",
                               22);
    }
    sNested += std::string("CID_VQR_ARTIST_ID,9\0"
                           "0\0",
                           22);
    CID_OBJECT hNested = ahRead(sNested, 1)[0];
    EXPECT_NE(hNested, nullptr);
    CID_vDestroy(hNested);
    // A null file gives a null identifier, as a malformed one does.
    EXPECT_EQ(CID_hReadFromFile(nullptr), nullptr);
}

// Compares addresses because functions that are called alike, such as CID_n16Equal and
// CID_n16Compare, could be swapped in the table without a complaint at the call, and callers would
// then get the wrong operation.
TEST_F(CidTest, InterfaceTableSlotsInOrder)
{
    EXPECT_EQ(CID.vDestroy, &CID_vDestroy);
    EXPECT_EQ(CID.n16Equal, &CID_n16Equal);
    EXPECT_EQ(CID.n16Compare, &CID_n16Compare);
    EXPECT_EQ(CID.hDuplicate, &CID_hDuplicate);
    EXPECT_EQ(CID.bAddEquivalent, &CID_bAddEquivalent);
    EXPECT_EQ(CID.n32WriteToFile, &CID_n32WriteToFile);
    EXPECT_EQ(CID.hReadFromFile, &CID_hReadFromFile);
    EXPECT_EQ(CID.n32Print, &CID_n32Print);
}

} // namespace
