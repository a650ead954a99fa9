// Baudot texts: code sequences against the texts they give (shifts between letters and figures,
// case toggles, the one-code escape in every column, the new-line pair, the end code), how far
// each mode reads, texts built over several chunks, the STRING's owner, and refused input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kra_string.h"
#include "data/baudot.h"
#include "osal/osal_buffer.h"
#include "osal/test_task_support.h"

namespace
{

using Codes = std::vector<uint8_t>;

// Keeps one bit buffer, allocated from a small block pool, for a whole test. A test with a table
// of cases refills that same buffer for each case, so what one decode leaves unread has to be
// dropped before the next.
class BaudotTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        ASSERT_EQ(OSAL_eBlockPoolCreate(&m_hPool, "baudot", 6, 256, 0), OSAL_SUCCESS);
        m_hAu = OSAL_hBufferAllocate(m_hPool, FALSE, FALSE, 0);
        ASSERT_NE(m_hAu, nullptr);
    }

    // Gives the buffer back before deleting the pool it was allocated from; both results are
    // checked, so a block still held shows up here.
    void TearDown() override
    {
        EXPECT_EQ(OSAL_eBufferFree(m_hAu), OSAL_SUCCESS);
        EXPECT_EQ(OSAL_eBlockPoolDelete(m_hPool), OSAL_SUCCESS);
    }

    // Packs 5-bit codes, then un32ExtraBits zero bits.
    void vFill(const Codes& rCodes, uint32_t un32ExtraBits = 0)
    {
        (void)OSAL_tBufferSeekHeadBits(m_hAu, OSAL_tBufferGetSizeInBits(m_hAu));
        // The seek above moves the head past everything still stored, so the new codes start in an
        // empty buffer whatever the last decode left behind.
        for (const uint8_t un8Code : rCodes)
        {
            // Bit offset 3 skips the top three bits of the byte and writes the low five, most
            // significant first: code 3 (00000011) goes in as 00011.
            ASSERT_EQ(OSAL_tBufferWriteTailBits(m_hAu, &un8Code, 3, BAUDOT_CODE_BITS, FALSE),
                      BAUDOT_CODE_BITS);
        }
        // One byte is the whole source of the padding, so un32ExtraBits must not exceed 8.
        const uint8_t un8Zero = 0;
        if (un32ExtraBits > 0)
        {
            ASSERT_EQ(OSAL_tBufferWriteTailBits(m_hAu, &un8Zero, 0, un32ExtraBits, FALSE), un32ExtraBits);
        }
    }

    // Builds the text from the stored size instead of stopping at a zero byte, so the comparison
    // covers the full length.
    static std::string sText(STRING_OBJECT hString)
    {
        return std::string(STRING_pacCStr(hString), STRING_tSize(hString));
    }

    OSAL_BLOCK_POOL_OBJECT m_hPool = nullptr;
    OSAL_BUFFER_OBJECT m_hAu = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------------------------

TEST_F(BaudotTest, CodeSequencesGiveTheirTexts)
{
    struct Case
    {
        const char* pacName;
        Codes sCodes;
        // Starting state of the decoder: nonzero bLetters starts in letters, zero in figures;
        // bUpper likewise picks upper or lower case.
        uint8_t bLetters;
        uint8_t bUpper;
        std::string sText;
        // Codes consumed, not characters written: shifts, escapes and the end code all count. {3,
        // 31, 3} gives the two characters "A-" but counts 3.
        int32_t n32Codes;
    };
    // Code 31 switches between letters and figures each time: {31, 1, 31, 1, 31, 1} reads code 1
    // as 3, E, 3. An escaped code depends on the current column, so 27, 16 gives 0x8C in upper
    // case and 0x9C in lower case, and an escaped 0 is a character, not the end. The literal
    // "\xC1" "E" is split because a hex escape would otherwise take the E as another digit.
    const Case acCases[] = {
        {"letters, then figures after code 31", {3, 31, 3}, 1, 1, "A-", 3},
        {"escape reads the next code only", {27, 1}, 1, 1, "\xC1", 2},
        {"escape does not persist",
         {27, 1, 1},
         1,
         1,
         "\xC1"
         "E",
         3},
        {"code 2 in figures is a plus", {2}, 0, 1, "+", 1},
        {"code 2 in letters toggles the case and writes nothing", {2, 3, 2, 3}, 1, 1, "aA", 4},
        {"code 8 writes CR and LF", {3, 8, 3}, 1, 1, "A\r\nA", 3},
        {"codes 1 and 2 toggle letters and figures", {31, 1, 31, 1, 31, 1}, 1, 1, "3E3", 6},
        {"start in figures and lower case", {1, 31, 1, 2, 1}, 0, 0, "3eE", 5},
        {"escape in lower case", {2, 27, 0, 27, 16}, 1, 1, "\xE0\x9C", 5},
        {"escape in figures", {31, 27, 0, 27, 15, 27, 18}, 1, 1, "\"\xAB\x06", 7},
        {"escape in upper case", {27, 16, 27, 30, 27, 31}, 1, 1, "\x8C\xA9\xDF", 6},
        {"space in every column", {4, 2, 4, 31, 4}, 1, 1, "   ", 5},
        {"end code stops and is counted", {3, 0, 3}, 1, 1, "A", 2},
        {"end of data stops", {24, 10}, 1, 1, "OR", 2},
    };
    for (const Case& rCase : acCases)
    {
        SCOPED_TRACE(rCase.pacName);
        vFill(rCase.sCodes);
        // Starts at a value no case expects, so a decode that leaves the count unwritten fails the
        // comparison.
        int32_t n32Codes = -1;
        STRING_OBJECT hString = BAUDOT_hDecode(nullptr, m_hAu, BAUDOT_MODE_TERMINATED, rCase.bLetters,
                                               rCase.bUpper, 0, &n32Codes);
        ASSERT_NE(hString, nullptr);
        EXPECT_EQ(sText(hString), rCase.sText);
        EXPECT_EQ(n32Codes, rCase.n32Codes);
        STRING_vDestroy(hString);
    }
}

TEST_F(BaudotTest, ModesReadAsFarAsTheySay)
{
    struct Case
    {
        const char* pacName;
        uint32_t eMode;
        // Used as a limit by the counted mode only; terminated mode gets 0 here and still reads up
        // to the end code.
        int32_t n32Max;
        uint32_t un32ExtraBits;
        std::string sText;
        int32_t n32Codes;
        // Five codes are 25 bits. Stopping after the end code takes 3 * 5 = 15 and leaves 10; a
        // limit of 2 takes 10 and leaves 15, so the end code stays unread.
        size_t tBitsLeft;
    };
    // Codes: A A 0 A A, then padding.
    const Case acCases[] = {
        {"terminated stops after the end code", BAUDOT_MODE_TERMINATED, 0, 0, "AA", 3, 10},
        {"counted reads that many codes", BAUDOT_MODE_MAX_CODES, 2, 0, "AA", 2, 15},
        {"counted stops at the end code too", BAUDOT_MODE_MAX_CODES, 5, 0, "AA", 3, 10},
        {"counted stops at the end of the data", BAUDOT_MODE_MAX_CODES, 1, 0, "A", 1, 20},
    };
    for (const Case& rCase : acCases)
    {
        SCOPED_TRACE(rCase.pacName);
        // Also discards the unread bits of the case before, which would otherwise be decoded ahead
        // of these codes.
        vFill({3, 3, 0, 3, 3}, rCase.un32ExtraBits);
        int32_t n32Codes = -1;
        STRING_OBJECT hString = BAUDOT_hDecode(nullptr, m_hAu, rCase.eMode, 1, 1, rCase.n32Max, &n32Codes);
        ASSERT_NE(hString, nullptr);
        EXPECT_EQ(sText(hString), rCase.sText);
        EXPECT_EQ(n32Codes, rCase.n32Codes);
        EXPECT_EQ(OSAL_tBufferGetSizeInBits(m_hAu), rCase.tBitsLeft);
        STRING_vDestroy(hString);
    }
    // Fewer than five bits left end the text without being consumed.
    vFill({3, 3}, 4);
    int32_t n32Codes = -1;
    // The limit of 10 is above the two whole codes present, so the data ends the text and not the
    // count: 14 bits less 2 * 5 leaves 4.
    STRING_OBJECT hString = BAUDOT_hDecode(nullptr, m_hAu, BAUDOT_MODE_MAX_CODES, 1, 1, 10, &n32Codes);
    ASSERT_NE(hString, nullptr);
    EXPECT_EQ(sText(hString), "AA");
    EXPECT_EQ(n32Codes, 2);
    EXPECT_EQ(OSAL_tBufferGetSizeInBits(m_hAu), 4u);
    STRING_vDestroy(hString);
}

TEST_F(BaudotTest, LongTextsAreBuiltInChunksIntoOneString)
{
    // Letters A..Z and more, cycling over the letter codes.
    const Codes sLetters = {3,  25, 14, 9,  1,  13, 26, 20, 6,  11, 15, 18, 28,
                            12, 24, 22, 23, 10, 5,  16, 7,  30, 19, 29, 21, 17};
    // Letter i here is what code i of sLetters gives, so one index builds both input and
    // expectation. The shift, escape, space, new-line and end codes are absent from that list,
    // which keeps codes and characters equal in number.
    const std::string sAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // The lengths sit just below, on and just above 32, then run over several multiples of it, so
    // both full and partly filled last chunks occur.
    for (const size_t tLength : {31u, 32u, 33u, 40u, 64u, 100u})
    {
        SCOPED_TRACE(tLength);
        Codes sCodes;
        std::string sExpected;
        for (size_t i = 0; i < tLength; ++i)
        {
            sCodes.push_back(sLetters[i % sLetters.size()]);
            sExpected += sAlphabet[i % sAlphabet.size()];
        }
        vFill(sCodes);
        int32_t n32Codes = 0;
        // No end code was packed; the text ends when the buffer runs out, so the count equals
        // tLength.
        STRING_OBJECT hString = BAUDOT_hDecode(nullptr, m_hAu, BAUDOT_MODE_TERMINATED, 1, 1, 0, &n32Codes);
        ASSERT_NE(hString, nullptr);
        EXPECT_EQ(sText(hString), sExpected);
        EXPECT_EQ(n32Codes, static_cast<int32_t>(tLength));
        STRING_vDestroy(hString);
    }
    // A new line that straddles a chunk boundary keeps both bytes.
    Codes sCodes(31, 3);
    // After 31 letters the CR becomes character 32 and the LF character 33, so this single code
    // writes on both sides of the boundary.
    sCodes.push_back(8);
    sCodes.push_back(3);
    vFill(sCodes);
    // The count output is optional; null is passed here.
    STRING_OBJECT hString = BAUDOT_hDecode(nullptr, m_hAu, BAUDOT_MODE_TERMINATED, 1, 1, 0, nullptr);
    ASSERT_NE(hString, nullptr);
    EXPECT_EQ(sText(hString), std::string(31, 'A') + "\r\nA");
    STRING_vDestroy(hString);
}

// ---------------------------------------------------------------------------------------------
// Owners, interface and refused input
// ---------------------------------------------------------------------------------------------

TEST_F(BaudotTest, StringBelongsToItsOwnerOrToNobody)
{
    KRA_OBJECT hOwner = KRAO_hCreate("owner", 16, nullptr, 0);
    ASSERT_NE(hOwner, nullptr);
    vFill({3, 25});
    STRING_OBJECT hChild = BAUDOT_hReadString(hOwner, m_hAu, BAUDOT_MODE_TERMINATED, 1, 1, 0, nullptr);
    ASSERT_NE(hChild, nullptr);
    EXPECT_EQ(KRAO_hParent(hChild), hOwner);
    EXPECT_EQ(sText(hChild), "AB");
    // The owned string is released with STRING_vDestroyInternal, the ownerless ones with
    // STRING_vDestroy. It goes before its owner, so the parent is still there while the child is
    // taken down.
    STRING_vDestroyInternal(hChild);
    KRAO_vDestroy(hOwner);

    vFill({14});
    // The interface entry takes no owner argument, so the string it returns has no parent. Letters
    // with bUpper 0 turn code 14 into a lower-case c.
    STRING_OBJECT hFree = BAUDOT.hDecodeString(m_hAu, BAUDOT_MODE_MAX_CODES, 1, 0, 1, nullptr);
    ASSERT_NE(hFree, nullptr);
    EXPECT_EQ(KRAO_hParent(hFree), nullptr);
    EXPECT_EQ(sText(hFree), "c");
    STRING_vDestroy(hFree);
}

TEST_F(BaudotTest, RefusedInputGivesNull)
{
    struct Case
    {
        const char* pacName;
        bool bNullAu;
        Codes sCodes;
        uint32_t eMode;
        int32_t n32Max;
        // The count is reported even when no string results. Input refused before reading gives 0;
        // {0, 3} gives 1 for the end code, and {31, 31, 27} gives 3, as an escape with nothing
        // after it still counts.
        int32_t n32Codes;
    };
    const Case acCases[] = {
        {"null access unit", true, {3}, BAUDOT_MODE_TERMINATED, 0, 0},
        {"empty access unit", false, {}, BAUDOT_MODE_TERMINATED, 0, 0},
        {"unknown mode", false, {3}, 2, 5, 0},
        {"counted mode with no codes", false, {3}, BAUDOT_MODE_MAX_CODES, 0, 0},
        {"counted mode with a negative count", false, {3}, BAUDOT_MODE_MAX_CODES, -1, 0},
        {"text without characters", false, {0, 3}, BAUDOT_MODE_TERMINATED, 0, 1},
        {"controls only", false, {31, 31, 27}, BAUDOT_MODE_TERMINATED, 0, 3},
    };
    for (const Case& rCase : acCases)
    {
        SCOPED_TRACE(rCase.pacName);
        // Fills the buffer even for the null access unit case; those codes stay unread until the
        // next fill drops them.
        vFill(rCase.sCodes);
        int32_t n32Codes = -1;
        EXPECT_EQ(BAUDOT_hDecode(nullptr, rCase.bNullAu ? nullptr : m_hAu, rCase.eMode, 1, 1, rCase.n32Max,
                                 &n32Codes),
                  nullptr);
        EXPECT_EQ(n32Codes, rCase.n32Codes);
    }
}

} // namespace
