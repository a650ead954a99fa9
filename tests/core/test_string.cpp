// STRING objects: the hash, growth across blocks, constant STRINGs, flattening, the compare modes,
// find, escapes both ways, the file forms, duplicates, ownership and the neutral answers of
// invalid handles.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/kra_string.h"
#include "osal/os/posix/port/os_syscalls.h"
#include "osal/test_task_support.h"
#include "test_cm_support.h"

namespace
{

using cfg_test::OsalFile;
using cfg_test::sReadFile;
using cfg_test::TempDir;

class StringTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(kernel_test::bOsalStart()); }
    void TearDown() override
    {
        for (STRING_OBJECT hString : m_ahStrings)
        {
            STRING_vDestroyInternal(hString);
        }
    }
    // An application STRING destroyed at the end of the test.
    STRING_OBJECT hMake(const char* pacText, size_t tCapacity = 0)
    {
        STRING_OBJECT hString = STRING_hCreate(pacText, tCapacity);
        m_ahStrings.push_back(hString);
        return hString;
    }
    STRING_OBJECT hKeep(STRING_OBJECT hString)
    {
        m_ahStrings.push_back(hString);
        return hString;
    }
    // The text of a STRING (through a buffer, so the STRING is not flattened).
    static std::string sText(STRING_OBJECT hString)
    {
        std::vector<char> acBuffer(STRING_tSize(hString) + 1);
        STRING_tCopyToCStr(hString, acBuffer.data(), acBuffer.size());
        return std::string(acBuffer.data(), STRING_tSize(hString));
    }
    // A STRING holding the text in several blocks: one block per piece.
    STRING_OBJECT hPieces(const std::vector<std::string>& asPieces)
    {
        STRING_OBJECT hString = hMake(asPieces[0].c_str(), asPieces[0].size());
        for (size_t tIndex = 1; tIndex < asPieces.size(); ++tIndex)
        {
            // A full last block gets a successor of the current size; pad it to fill exactly.
            const std::string& sPiece = asPieces[tIndex];
            EXPECT_EQ(STRING_tAppendCStr(hString, sPiece.c_str()), sPiece.size());
        }
        return hString;
    }

    std::vector<STRING_OBJECT> m_ahStrings; // destroyed at the end
};

int32_t n32Hash(const std::string& sText)
{
    uint32_t un32Hash = 0;
    for (unsigned char ucByte : sText)
    {
        un32Hash = 31 * un32Hash + ucByte;
    }
    return static_cast<int32_t>(un32Hash);
}

// ---------------------------------------------------------------------------------------------
// Hash and growth
// ---------------------------------------------------------------------------------------------

TEST_F(StringTest, HashCodeOfKnownTexts)
{
    struct Case
    {
        const char* pacText; // the text
        int32_t n32Hash;     // its hash code
    };
    const Case asCases[] = {
        {"abc", 96354},
        {"", 0},
        {"\xff", 255},                                                 // bytes are unsigned
        {"\x80\x80", 31 * 128 + 128},                                  // on every host
        {"hello world, long text", n32Hash("hello world, long text")}, // 32-bit wrap-around
    };
    for (const Case& sCase : asCases)
    {
        STRING_OBJECT hString = hMake(sCase.pacText);
        ASSERT_NE(hString, nullptr);
        EXPECT_EQ(STRING_n32HashCode(hString), sCase.n32Hash) << sCase.pacText;
    }
}

TEST_F(StringTest, AppendingGrowsByBlocksAndKeepsTextAndHash)
{
    STRING_OBJECT hString = hMake("abcd", 4);
    EXPECT_EQ(STRING_un32NumBlocks(hString), 1u);
    // A full STRING gets a second block as large as its text: 4 more bytes fit there.
    EXPECT_EQ(STRING_tAppendCStr(hString, "e"), 1u);
    EXPECT_EQ(STRING_un32NumBlocks(hString), 2u);
    EXPECT_EQ(STRING_tAppendCStr(hString, "fgh"), 3u);
    EXPECT_EQ(STRING_un32NumBlocks(hString), 2u);
    // Full again: the third block doubles the storage once more.
    EXPECT_EQ(STRING_tAppendCStr(hString, "ijklmnopqrst"), 12u);
    EXPECT_EQ(STRING_un32NumBlocks(hString), 4u); // 8 bytes in the third, the last 4 in a fourth
    EXPECT_EQ(sText(hString), "abcdefghijklmnopqrst");
    EXPECT_EQ(STRING_tSize(hString), 20u);
    EXPECT_EQ(STRING_n32HashCode(hString), n32Hash("abcdefghijklmnopqrst"));

    // Replacing with a short text releases the blocks it no longer needs.
    EXPECT_TRUE(STRING_bModifyCStr(hString, "xy"));
    EXPECT_EQ(STRING_un32NumBlocks(hString), 1u);
    EXPECT_EQ(sText(hString), "xy");
    EXPECT_EQ(STRING_n32HashCode(hString), n32Hash("xy"));

    // A long replacement fills the first block, then adds one block with exactly the rest.
    EXPECT_TRUE(STRING_bModifyCStr(hString, "0123456789"));
    EXPECT_EQ(STRING_un32NumBlocks(hString), 2u);
    EXPECT_EQ(sText(hString), "0123456789");
}

TEST_F(StringTest, ModifyWithTheSameTextChangesNothing)
{
    STRING_OBJECT hString = hPieces({"ab", "cd"});
    const int32_t n32Before = STRING_n32HashCode(hString);
    EXPECT_FALSE(STRING_bModifyCStr(hString, "abcd"));
    EXPECT_EQ(STRING_n32HashCode(hString), n32Before);
    EXPECT_EQ(STRING_un32NumBlocks(hString), 2u);
    EXPECT_TRUE(STRING_bModifyCStr(hString, "abc"));
    EXPECT_TRUE(STRING_bModifyCStr(hString, "abcde"));
    EXPECT_EQ(sText(hString), "abcde");
}

TEST_F(StringTest, CopyAndAppendAcrossBlockLayouts)
{
    STRING_OBJECT hSource = hPieces({"abc", "def", "ghijkl"});
    STRING_OBJECT hDestination = hMake("zz", 2);
    EXPECT_EQ(STRING_tCopy(hSource, hDestination), 12u);
    EXPECT_EQ(sText(hDestination), "abcdefghijkl");
    EXPECT_EQ(STRING_n32HashCode(hDestination), STRING_n32HashCode(hSource));
    EXPECT_EQ(STRING_n16Compare(hSource, hDestination, TRUE), 0);

    EXPECT_EQ(STRING_tAppend(hSource, hDestination), 12u);
    EXPECT_EQ(sText(hDestination), "abcdefghijklabcdefghijkl");

    // Copying a short text into a long STRING leaves no stale tail.
    STRING_OBJECT hShort = hMake("q");
    EXPECT_EQ(STRING_tCopy(hShort, hDestination), 1u);
    EXPECT_EQ(sText(hDestination), "q");
    EXPECT_EQ(STRING_un32NumBlocks(hDestination), 1u);

    // A STRING appended to itself doubles what it held.
    STRING_OBJECT hSelf = hMake("ab");
    EXPECT_EQ(STRING_tAppend(hSelf, hSelf), 2u);
    EXPECT_EQ(sText(hSelf), "abab");
    EXPECT_EQ(STRING_tCopy(hSelf, hSelf), 4u);
    EXPECT_EQ(sText(hSelf), "abab");
}

TEST_F(StringTest, CopyCutShortByMemoryLeavesTheDestinationEmpty)
{
    STRING_OBJECT hSource = hPieces({"abc", "def", "ghi"});
    STRING_OBJECT hDestination = hMake("x", 1);
    size_t tCopied = 99;
    {
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::malloc> sFault(1, ENOMEM, nullptr, 0);
        tCopied = STRING_tCopy(hSource, hDestination);
    }
    EXPECT_EQ(tCopied, 0u);
    EXPECT_EQ(STRING_tSize(hDestination), 0u);
    EXPECT_EQ(STRING_n32HashCode(hDestination), 0);
    // And it works again once memory is back.
    EXPECT_EQ(STRING_tCopy(hSource, hDestination), 9u);
    EXPECT_EQ(sText(hDestination), "abcdefghi");
}

// ---------------------------------------------------------------------------------------------
// Constant STRINGs and flattening
// ---------------------------------------------------------------------------------------------

TEST_F(StringTest, ConstantStringsRefuseEveryChange)
{
    static const char kacText[] = "table text";
    STRING_OBJECT hConst = hKeep(STRING_hCreateConst(kacText, strlen(kacText)));
    ASSERT_NE(hConst, nullptr);
    STRING_OBJECT hOther = hMake("other");
    EXPECT_FALSE(STRING_bWritable(hConst));
    EXPECT_EQ(STRING_tCopy(hOther, hConst), 0u);
    EXPECT_EQ(STRING_tAppend(hOther, hConst), 0u);
    EXPECT_EQ(STRING_tAppendCStr(hConst, "x"), 0u);
    EXPECT_FALSE(STRING_bModifyCStr(hConst, "x"));
    EXPECT_FALSE(STRING_bModifyFromEscaped(hConst, "x"));
    EXPECT_FALSE(STRING_bToUpper(hConst));
    EXPECT_FALSE(STRING_bCapitalize(hConst));
    EXPECT_EQ(STRING_pacCStr(hConst), kacText); // the caller's text, not a copy
    EXPECT_EQ(STRING_n32HashCode(hConst), n32Hash(kacText));

    // Its duplicate is another constant STRING over the same text.
    STRING_OBJECT hDuplicate = hKeep(STRING_hDuplicate(hConst));
    EXPECT_FALSE(STRING_bWritable(hDuplicate));
    EXPECT_EQ(STRING_pacCStr(hDuplicate), kacText);
}

TEST_F(StringTest, FlatteningGivesOneTerminatedText)
{
    // Capacity equal to the length: no room for the NUL, so a flat block is added.
    STRING_OBJECT hFull = hMake("abcde", 5);
    EXPECT_STREQ(STRING_pacCStr(hFull), "abcde");
    EXPECT_EQ(STRING_un32NumBlocks(hFull), 2u);
    EXPECT_EQ(STRING_tSize(hFull), 5u);
    EXPECT_EQ(STRING_n32HashCode(hFull), n32Hash("abcde"));

    // With room the text is terminated in place.
    STRING_OBJECT hRoom = hMake("abc", 8);
    EXPECT_STREQ(STRING_pacCStr(hRoom), "abc");
    EXPECT_EQ(STRING_un32NumBlocks(hRoom), 1u);

    // Several blocks become one.
    STRING_OBJECT hBlocks = hPieces({"ab", "cd", "efgh"});
    EXPECT_EQ(STRING_un32NumBlocks(hBlocks), 3u);
    EXPECT_STREQ(STRING_pacCStr(hBlocks), "abcdefgh");
    EXPECT_EQ(STRING_un32NumBlocks(hBlocks), 2u);
    EXPECT_EQ(sText(hBlocks), "abcdefgh");
    // And it still grows and compares normally afterwards.
    EXPECT_EQ(STRING_tAppendCStr(hBlocks, "ij"), 2u);
    EXPECT_STREQ(STRING_pacCStr(hBlocks), "abcdefghij");
}

// ---------------------------------------------------------------------------------------------
// Compares and find
// ---------------------------------------------------------------------------------------------

int iSign(int iValue)
{
    return (iValue > 0) - (iValue < 0);
}

TEST_F(StringTest, CompareModes)
{
    struct Case
    {
        std::vector<std::string> asA; // blocks of the first STRING
        std::vector<std::string> asB; // blocks of the second
        int iOrder;                   // sign of the ordering compare
        int iNoCase;                  // sign of the compare ignoring case
    };
    const Case asCases[] = {
        {{"abc"}, {"abc"}, 0, 0},   {{"a", "bc"}, {"ab", "c"}, 0, 0}, // the block layout does not matter
        {{"abc"}, {"abd"}, -1, -1}, {{"abd"}, {"abc"}, 1, 1},
        {{"ab"}, {"abc"}, -1, -1}, // the first runs out
        {{"abc"}, {"ab"}, 1, 1},   // the second runs out
        {{"ABC"}, {"abc"}, -1, 0}, // only the case differs
        {{"\xe9"}, {"e"}, 1, 1},   // bytes compare unsigned
        {{""}, {""}, 0, 0},         {{""}, {"a"}, -1, -1},
    };
    for (const Case& sCase : asCases)
    {
        STRING_OBJECT hA = hPieces(sCase.asA);
        STRING_OBJECT hB = hPieces(sCase.asB);
        const std::string sLabel = sText(hA) + " / " + sText(hB);
        EXPECT_EQ(iSign(STRING_n16Compare(hA, hB, FALSE)), sCase.iOrder) << sLabel;
        EXPECT_EQ(STRING_n16Compare(hA, hB, TRUE), sCase.iOrder == 0 ? 0 : 1) << sLabel;
        EXPECT_EQ(iSign(STRING_n16CompareNoCase(hA, hB)), sCase.iNoCase) << sLabel;
        // Against a C text, walking the blocks of the second.
        EXPECT_EQ(iSign(STRING_n16CompareCStr(sText(hA).c_str(), sText(hA).size(), hB)), sCase.iOrder)
            << sLabel;
    }
}

TEST_F(StringTest, CompareWithCTextLengths)
{
    STRING_OBJECT hString = hPieces({"hel", "lo"});
    EXPECT_EQ(STRING_n16CompareCStr("hello", 0, hString), 0);       // 0: its strlen
    EXPECT_EQ(STRING_n16CompareCStr("hello world", 5, hString), 0); // only the given length
    EXPECT_EQ(STRING_n16CompareCStr("hello!", 0, hString), 1);      // text left over
    EXPECT_LT(STRING_n16CompareCStr("hell", 0, hString), 0);        // the STRING goes on
}

TEST_F(StringTest, FindWithAndWithoutCase)
{
    STRING_OBJECT hString = hPieces({"Play the ", "RADIO now"});
    struct Case
    {
        const char* pacSub;  // searched for
        BOOLEAN bIgnoreCase; // the mode
        int16_t n16Offset;   // the answer
    };
    const Case asCases[] = {
        {"radio", TRUE, 9},
        {"radio", FALSE, STRING_FIND_NOT_FOUND},
        {"RADIO", FALSE, 9},
        {"play", TRUE, 0},
        {"now", FALSE, 15},
        {"absent", TRUE, STRING_FIND_NOT_FOUND},
        {"", FALSE, STRING_FIND_NOT_FOUND},
    };
    for (const Case& sCase : asCases)
    {
        EXPECT_EQ(STRING_n16Find(hString, sCase.pacSub, sCase.bIgnoreCase), sCase.n16Offset) << sCase.pacSub;
    }
    EXPECT_EQ(STRING_n16Find(hMake(""), "a", FALSE), STRING_FIND_NOT_FOUND);
}

TEST_F(StringTest, FindBeyondSixteenBitsIsNotFound)
{
    std::string sLong(40000, 'a');
    sLong += "needle";
    STRING_OBJECT hString = hMake(sLong.c_str());
    EXPECT_EQ(STRING_n16Find(hString, "needle", FALSE), STRING_FIND_NOT_FOUND);
    EXPECT_EQ(STRING_n16Find(hString, "aaa", FALSE), 0);
}

TEST_F(StringTest, CaseChanges)
{
    STRING_OBJECT hString = hPieces({"radio", " one"});
    EXPECT_TRUE(STRING_bCapitalize(hString));
    EXPECT_EQ(sText(hString), "Radio one");
    EXPECT_FALSE(STRING_bCapitalize(hString));
    EXPECT_TRUE(STRING_bToUpper(hString));
    EXPECT_EQ(sText(hString), "RADIO ONE");
    EXPECT_EQ(STRING_n32HashCode(hString), n32Hash("RADIO ONE"));
    EXPECT_FALSE(STRING_bToUpper(hString));
}

// ---------------------------------------------------------------------------------------------
// C-text copies
// ---------------------------------------------------------------------------------------------

TEST_F(StringTest, CopyToCTextCutsAndTerminates)
{
    STRING_OBJECT hString = hPieces({"ab", "cde"});
    char acBuffer[8];
    memset(acBuffer, 'X', sizeof(acBuffer));
    EXPECT_EQ(STRING_tCopyToCStr(hString, acBuffer, 4), 4u);
    EXPECT_STREQ(acBuffer, "abc");
    EXPECT_EQ(acBuffer[4], 'X'); // nothing written beyond the size

    memset(acBuffer, 'X', sizeof(acBuffer));
    EXPECT_EQ(STRING_tCopyToCStr(hString, acBuffer, sizeof(acBuffer)), 6u);
    EXPECT_STREQ(acBuffer, "abcde");
    EXPECT_EQ(acBuffer[7], '\0'); // the rest is NUL-filled

    EXPECT_EQ(STRING_tCopyToCStr(hString, nullptr, 4), 0u);
    EXPECT_EQ(STRING_tCopyToCStr(hString, acBuffer, 0), 0u);
    EXPECT_EQ(STRING_tCopyToCStr(STRING_INVALID_OBJECT, acBuffer, sizeof(acBuffer)), 1u);
    EXPECT_STREQ(acBuffer, "");
}

// ---------------------------------------------------------------------------------------------
// Escapes
// ---------------------------------------------------------------------------------------------

TEST_F(StringTest, EscapedWritingAndReadingRoundTrip)
{
    struct Case
    {
        std::string sText;    // the bytes
        std::string sEscaped; // their escaped form
    };
    const Case asCases[] = {
        {"plain text", "plain text"},
        {"<", "&3C"},
        {"~", "&7E"},
        {"a<b>c&d", "a&3Cb&3Ec&26d"},
        {"line\nend\t", "line&0Aend&09"},
        {std::string("\x7f\xa0\xa1", 3), std::string("&7F&A0\xa1", 7)},
        {"ends in <", "ends in &3C"}, // an escape as the last thing in the text
        {"\x01", "&01"},
    };
    TempDir sDir;
    for (const Case& sCase : asCases)
    {
        STRING_OBJECT hString = hMake(sCase.sText.c_str());
        const std::string sPath = sDir.sFile("escaped");
        {
            OsalFile sFile(sPath, "wb");
            ASSERT_NE(sFile.h(), nullptr);
            EXPECT_EQ(STRING_n32WriteEscaped(hString, sFile.h(), TRUE),
                      static_cast<int32_t>(sCase.sEscaped.size()));
        }
        EXPECT_EQ(sReadFile(sPath), sCase.sEscaped);
        STRING_OBJECT hBack = hMake("");
        EXPECT_TRUE(STRING_bModifyFromEscaped(hBack, sCase.sEscaped.c_str()));
        EXPECT_EQ(sText(hBack), sCase.sText);
        // Unescaped writing gives the bytes as they are.
        {
            OsalFile sFile(sPath, "wb");
            EXPECT_EQ(STRING_n32WriteToFile(hString, sFile.h()), static_cast<int32_t>(sCase.sText.size()));
        }
        EXPECT_EQ(sReadFile(sPath), sCase.sText);
    }
}

TEST_F(StringTest, ConfigEscapesQuotesAndEdgeBlanks)
{
    TempDir sDir;
    const std::string sPath = sDir.sFile("config");
    struct Case
    {
        const char* pacText; // the text
        uint32_t un32Extra;  // extra escapes
        const char* pacFile; // what is written
    };
    const Case asCases[] = {
        {" two words ", STRING_ESCAPE_EDGE_BLANKS, "&20two words&20"},
        {"say \"hi\"", STRING_ESCAPE_QUOTE, "say &22hi&22"},
        {"say \"hi\"", 0, "say \"hi\""},
        {" ", STRING_ESCAPE_EDGE_BLANKS, "&20"},
    };
    for (const Case& sCase : asCases)
    {
        STRING_OBJECT hString = hMake(sCase.pacText);
        {
            OsalFile sFile(sPath, "wb");
            EXPECT_EQ(STRING_n32WriteEscapedConfig(hString, sFile.h(), sCase.un32Extra),
                      static_cast<int32_t>(strlen(sCase.pacFile)));
        }
        EXPECT_EQ(sReadFile(sPath), sCase.pacFile);
        STRING_OBJECT hBack = hMake("");
        EXPECT_TRUE(STRING_bModifyFromEscaped(hBack, sCase.pacFile));
        EXPECT_EQ(sText(hBack), sCase.pacText);
    }
}

TEST_F(StringTest, MalformedEscapesAreRefusedAndChangeNothing)
{
    const char* apacBad[] = {"&00", "&G1", "&1G", "&1", "&", "text&", "text&4", "&zz", "ok&3C&0"};
    for (const char* pacBad : apacBad)
    {
        STRING_OBJECT hString = hMake("before");
        EXPECT_FALSE(STRING_bModifyFromEscaped(hString, pacBad)) << pacBad;
        EXPECT_EQ(sText(hString), "before") << pacBad;
    }
    // Lower-case digits are accepted; the same text again is "unchanged".
    STRING_OBJECT hString = hMake("");
    EXPECT_TRUE(STRING_bModifyFromEscaped(hString, "&3c&3e"));
    EXPECT_EQ(sText(hString), "<>");
    EXPECT_FALSE(STRING_bModifyFromEscaped(hString, "&3C&3E"));
    EXPECT_FALSE(STRING_bModifyFromEscaped(hString, nullptr));
}

// ---------------------------------------------------------------------------------------------
// File forms
// ---------------------------------------------------------------------------------------------

TEST_F(StringTest, ReadFromFileStopsAtNulAndReadsInChunks)
{
    TempDir sDir;
    const std::string sPath = sDir.sFile("texts");
    const std::string s40(40, 'x');
    cfg_test::bWriteFile(sPath, std::string("hello\0", 6) + s40 + std::string("\0", 1) + "tail");
    OsalFile sFile(sPath, "rb");
    ASSERT_NE(sFile.h(), nullptr);

    STRING_OBJECT hFirst = hKeep(STRING_hReadFromFile(sFile.h()));
    ASSERT_NE(hFirst, nullptr);
    EXPECT_EQ(sText(hFirst), "hello");
    EXPECT_EQ(OSAL_n32Ftell(sFile.h()), 6); // just after the NUL

    STRING_OBJECT hSecond = hKeep(STRING_hReadFromFile(sFile.h()));
    ASSERT_NE(hSecond, nullptr);
    EXPECT_EQ(sText(hSecond), s40);
    EXPECT_EQ(STRING_un32NumBlocks(hSecond), 2u); // a chunk of 31 bytes and one of 9

    // The end of the file ends the text too.
    STRING_OBJECT hThird = hKeep(STRING_hReadFromFile(sFile.h()));
    EXPECT_EQ(sText(hThird), "tail");
    // Nothing left: an empty STRING.
    STRING_OBJECT hEmpty = hKeep(STRING_hReadFromFile(sFile.h()));
    ASSERT_NE(hEmpty, nullptr);
    EXPECT_EQ(STRING_tSize(hEmpty), 0u);

    // The child form makes a library STRING.
    OSAL_iFseek(sFile.h(), 0, OSAL_FILE_SEEK_SET);
    STRING_OBJECT hOwner = hMake("owner");
    STRING_OBJECT hChild = STRING_hReadFromFileChild(hOwner, sFile.h());
    EXPECT_EQ(sText(hChild), "hello");
    STRING_vDestroy(hChild);
    EXPECT_TRUE(KRAO_bValid(hChild)); // the interface leaves library STRINGs alone
    STRING_vDestroyInternal(hChild);
    EXPECT_FALSE(KRAO_bValid(hChild));
}

TEST_F(StringTest, ReadErrorGivesNullAndLeavesNothing)
{
    TempDir sDir;
    const std::string sPath = sDir.sFile("texts");
    cfg_test::bWriteFile(sPath, std::string(100, 'y'));
    OsalFile sFile(sPath, "rb");
    uint32_t un32BlocksBefore = 0;
    OSAL_bMemoryUsage(&un32BlocksBefore, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr);
    STRING_OBJECT hString = nullptr;
    {
        // The second read of the stream fails (stdio reads ahead, so the first fills the buffer).
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::fread> sFault(40, EIO, 0, 0);
        hString = STRING_hReadFromFile(sFile.h());
    }
    EXPECT_EQ(hString, nullptr);
    uint32_t un32BlocksAfter = 0;
    OSAL_bMemoryUsage(&un32BlocksAfter, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr);
    EXPECT_EQ(un32BlocksAfter, un32BlocksBefore);
}

TEST_F(StringTest, DebugPrintNamesTheCreator)
{
    TempDir sDir;
    const std::string sPath = sDir.sFile("print");
    STRING_OBJECT hString = hPieces({"ab", "cd"});
    {
        OsalFile sFile(sPath, "wb");
        EXPECT_GT(STRING_n32Print(hString, sFile.h()), 0);
        EXPECT_EQ(STRING_n32Print(STRING_INVALID_OBJECT, sFile.h()), -1);
    }
    const std::string sPrinted = sReadFile(sPath);
    EXPECT_NE(sPrinted.find("(STRING_CREATOR_APPLICATION)"), std::string::npos) << sPrinted;
    EXPECT_NE(sPrinted.find("\tn32HashCode = " + std::to_string(n32Hash("abcd")) + "\n"), std::string::npos);
    EXPECT_NE(sPrinted.find("tSize = 4, tNumBlocks = 2\n"), std::string::npos) << sPrinted;
    EXPECT_NE(sPrinted.find("\tpacString = 'abcd'\n"), std::string::npos) << sPrinted;
}

// ---------------------------------------------------------------------------------------------
// Ownership and invalid handles
// ---------------------------------------------------------------------------------------------

TEST_F(StringTest, DuplicatesAndOwnership)
{
    STRING_OBJECT hOwner = hMake("owner");
    STRING_OBJECT hSource = hPieces({"ab", "cdef"});
    STRING_OBJECT hCopy = hKeep(STRING_hDuplicate(hSource));
    EXPECT_EQ(STRING_un32NumBlocks(hCopy), 1u);
    EXPECT_EQ(sText(hCopy), "abcdef");
    EXPECT_TRUE(STRING_bWritable(hCopy));

    STRING_OBJECT hChild = STRING_hDuplicateChild(hOwner, hSource);
    ASSERT_NE(hChild, nullptr);
    EXPECT_EQ(KRAO_hParent(hChild), hOwner);
    STRING_vDestroy(hChild); // a library STRING: left alone
    EXPECT_TRUE(KRAO_bValid(hChild));
    STRING_vDestroyInternal(hChild);

    STRING_OBJECT hApplication = STRING_hCreate("gone", 0);
    STRING_vDestroy(hApplication);
    EXPECT_FALSE(KRAO_bValid(hApplication));
}

TEST_F(StringTest, InvalidHandlesGiveNeutralAnswers)
{
    STRING_OBJECT hGood = hMake("good");
    STRING_OBJECT hStale = STRING_hCreate("stale", 0);
    STRING_vDestroy(hStale);
    for (STRING_OBJECT hBad : {STRING_INVALID_OBJECT, hStale})
    {
        EXPECT_EQ(STRING_tSize(hBad), 0u);
        EXPECT_EQ(STRING_tCopy(hBad, hGood), 0u);
        EXPECT_EQ(STRING_tCopy(hGood, hBad), 0u);
        EXPECT_EQ(STRING_tAppend(hBad, hGood), 0u);
        EXPECT_EQ(STRING_n16Compare(hBad, hGood, FALSE), STRING_COMPARE_INVALID);
        EXPECT_EQ(STRING_n16Compare(hGood, hBad, TRUE), STRING_COMPARE_INVALID);
        EXPECT_EQ(STRING_n16CompareNoCase(hBad, hGood), STRING_COMPARE_INVALID);
        EXPECT_EQ(STRING_n16CompareCStr("x", 0, hBad), STRING_COMPARE_INVALID);
        EXPECT_EQ(STRING_n16Find(hBad, "x", FALSE), STRING_FIND_NOT_FOUND);
        EXPECT_EQ(STRING_hDuplicate(hBad), nullptr);
        EXPECT_EQ(STRING_n32WriteToFile(hBad, OSAL_STDOUT), -1);
        EXPECT_FALSE(STRING_bModifyCStr(hBad, "x"));
        EXPECT_EQ(STRING_tAppendCStr(hBad, "x"), 0u);
        STRING_vDestroy(hBad);
    }
    EXPECT_STREQ(STRING_pacCStr(STRING_INVALID_OBJECT), "n/a");
    EXPECT_STREQ(STRING_pacCStr(hStale), "error!");
    EXPECT_EQ(STRING_n16CompareCStr(nullptr, 0, hGood), STRING_COMPARE_INVALID);
    EXPECT_EQ(STRING_hCreate(nullptr, 4), nullptr);
    EXPECT_EQ(STRING_n32WriteToFile(hGood, nullptr), -1);
    EXPECT_EQ(STRING_hReadFromFile(nullptr), nullptr);
    EXPECT_EQ(sText(hGood), "good");
}

TEST_F(StringTest, InterfaceTableSlotsInOrder)
{
    EXPECT_EQ(STRING.hCreate, &STRING_hCreate);
    EXPECT_EQ(STRING.tCopy, &STRING_tCopy);
    EXPECT_EQ(STRING.tCopyToCStr, &STRING_tCopyToCStr);
    EXPECT_EQ(STRING.pacCStr, &STRING_pacCStr);
    EXPECT_EQ(STRING.tSize, &STRING_tSize);
    EXPECT_EQ(STRING.n16Compare, &STRING_n16Compare);
    EXPECT_EQ(STRING.n16CompareNoCase, &STRING_n16CompareNoCase);
    EXPECT_EQ(STRING.n16CompareCStr, &STRING_n16CompareCStr);
    EXPECT_EQ(STRING.n16Find, &STRING_n16Find);
    EXPECT_EQ(STRING.hDuplicate, &STRING_hDuplicate);
    EXPECT_EQ(STRING.n32WriteToFile, &STRING_n32WriteToFile);
    EXPECT_EQ(STRING.hReadFromFile, &STRING_hReadFromFile);
    EXPECT_EQ(STRING.n32Print, &STRING_n32Print);
    EXPECT_EQ(STRING.bModifyCStr, &STRING_bModifyCStr);
    EXPECT_EQ(STRING.tAppend, &STRING_tAppend);
    EXPECT_EQ(STRING.tAppendCStr, &STRING_tAppendCStr);
    EXPECT_EQ(STRING.vDestroy, &STRING_vDestroy);
}

} // namespace
