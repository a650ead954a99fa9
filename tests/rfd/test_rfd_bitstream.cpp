// The file-delivery bit stream and 5-bit text codec: field reads and seeks at their edges, code
// sequences against their texts, the limits, the encoder's shifts, round trips, and where this
// code differs from the data services' Baudot decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bit_writer.h"
#include "core/kra_string.h"
#include "data/baudot.h"
#include "data/rfd/rfd_bitstream.h"
#include "osal/osal_buffer.h"
#include "osal/test_task_support.h"

namespace
{

using rfd_test::BitWriter;
using Codes = std::vector<uint8_t>;

// Packs each code into 5 bits, back to back, so three codes fill 15 bits of two bytes. The byte
// count no longer tells how many codes there are, so callers work out the bit length from the
// codes themselves.
std::vector<uint8_t> vPack(const Codes& vCodes)
{
    BitWriter sWriter;
    for (const uint8_t un8Code : vCodes)
    {
        sWriter.put(5, un8Code);
    }
    return sWriter.bytes();
}

// Decodes packed codes; the stream covers exactly the codes' bits.
RFD_STATUS eDecode(const Codes& vCodes, std::string* psText, uint32_t un32MaxChars = 64,
                   uint32_t un32MaxCodes = 64)
{
    // Held in a local because the stream works on the caller's bytes, which must live until the
    // decode is done.
    std::vector<uint8_t> vBytes = vPack(vCodes);
    RFD_BITSTREAM_STRUCT sStream = {};
    // The length is in bits, not whole bytes. {3, 3} is 10 bits in two bytes; with a length of 16
    // the six spare bits could pass for an end code 0, and the missing terminator would go
    // unnoticed.
    EXPECT_EQ(RFD_BitStreamInit(&sStream, vBytes.data(), static_cast<int32_t>(vCodes.size() * 5)), 0);
    // The character limit leaves out the NUL, hence the extra byte. The 'Z' filling makes a
    // terminator that was not written show up in the text.
    std::vector<char> vOut(un32MaxChars + 1, 'Z');
    const RFD_STATUS eStatus = RFD_DecodeText5(vOut.data(), un32MaxChars, &sStream, un32MaxCodes);
    *psText = std::string(vOut.data());
    return eStatus;
}

TEST(RfdBitStream, ReadsAreMostSignificantBitFirst)
{
    const uint8_t aun8Data[] = {0xA5, 0x3C, 0x96, 0x0F, 0xF0, 0x12, 0x34, 0x56};
    RFD_BITSTREAM_STRUCT sStream = {};
    ASSERT_EQ(RFD_BitStreamInit(&sStream, aun8Data, 64), 0);
    uint32_t un32Value = 0;
    ASSERT_EQ(RFD_BitStreamReadBits(&sStream, 4, &un32Value), 0);
    EXPECT_EQ(un32Value, 10u);
    ASSERT_EQ(RFD_BitStreamReadBits(&sStream, 4, &un32Value), 0);
    EXPECT_EQ(un32Value, 5u);

    // 20 bits from bit 3: 0 0101 | 0011 1100 | 1001 011 → 0x29E4B.
    ASSERT_EQ(RFD_BitStreamSeek(&sStream, 3, RFD_SEEK_START), 0);
    ASSERT_EQ(RFD_BitStreamPeekBits(&sStream, 20, &un32Value), 0);
    EXPECT_EQ(un32Value, 0x29E4Bu);
    // A peek leaves the position where the seek put it.
    EXPECT_EQ(RFD_BitStreamGetPosition(&sStream), 3);

    ASSERT_EQ(RFD_BitStreamSeek(&sStream, 0, RFD_SEEK_START), 0);
    ASSERT_EQ(RFD_BitStreamReadBits(&sStream, 32, &un32Value), 0);
    EXPECT_EQ(un32Value, 0xA53C960Fu);
    // A read of no bits succeeds and sets the value to 0, replacing the 0xA53C960F left by the
    // read before.
    ASSERT_EQ(RFD_BitStreamReadBits(&sStream, 0, &un32Value), 0);
    EXPECT_EQ(un32Value, 0u);
    // 33 bits are more than the 32-bit result can hold and also one more than the 32 bits left.
    // The refused read must not move the position.
    EXPECT_EQ(RFD_BitStreamReadBits(&sStream, 33, &un32Value), -1);
    EXPECT_EQ(RFD_BitStreamGetPosition(&sStream), 32);

    // Bytes off the byte boundary are shifted together.
    uint8_t aun8Out[2] = {};
    // From bit 4 the nibbles run 5, 3, C, 9, so the two bytes are 0x53 and 0xC9.
    ASSERT_EQ(RFD_BitStreamSeek(&sStream, 4, RFD_SEEK_START), 0);
    ASSERT_EQ(RFD_BitStreamReadBytes(&sStream, 2, aun8Out), 0);
    EXPECT_EQ(aun8Out[0], 0x53);
    EXPECT_EQ(aun8Out[1], 0xC9);
    // 64 - 12 puts the position at 52. The byte read and the 13-bit read that fail there must use
    // up nothing, or the 12-bit read after them could not return the last three nibbles, 0x456.
    ASSERT_EQ(RFD_BitStreamSeek(&sStream, -12, RFD_SEEK_END), 0);
    EXPECT_EQ(RFD_BitStreamReadBytes(&sStream, 2, aun8Out), -1); // only 12 bits left
    EXPECT_EQ(RFD_BitStreamGetPosition(&sStream), 52);
    EXPECT_EQ(RFD_BitStreamReadBits(&sStream, 13, &un32Value), -1);
    EXPECT_EQ(RFD_BitStreamReadBits(&sStream, 12, &un32Value), 0);
    EXPECT_EQ(un32Value, 0x456u);
    EXPECT_EQ(RFD_BitStreamGetLength(&sStream), 64);
}

TEST(RfdBitStream, Seeks)
{
    // The contents do not matter here; only positions and results are compared.
    const uint8_t aun8Data[8] = {};
    struct Case
    {
        int32_t n32From;   // position before
        int32_t n32Offset; // seek offset
        int iOrigin;       // origin
        int iResult;       // expected result
        int32_t n32To;     // position after
    };
    // An offset from the end is added to the length: 64 - 32 = 32. The next-byte origin rounds up
    // first and then adds the offset, so 17 with 8 goes to 24 and on to 32, while 16 is already
    // aligned and stays. Position 64, just behind the last bit, is allowed and 65 is not. A
    // refused seek, an unknown origin included, keeps the old position.
    const Case asCases[] = {
        {5, -32, RFD_SEEK_END, 0, 32},      {5, -1, RFD_SEEK_START, -1, 5},
        {5, 65, RFD_SEEK_START, -1, 5},     {5, 64, RFD_SEEK_START, 0, 64},
        {5, 1, RFD_SEEK_END, -1, 5},        {16, 0, RFD_SEEK_NEXT_BYTE, 0, 16},
        {17, 0, RFD_SEEK_NEXT_BYTE, 0, 24}, {17, 8, RFD_SEEK_NEXT_BYTE, 0, 32},
        {10, 5, RFD_SEEK_CURRENT, 0, 15},   {10, -11, RFD_SEEK_CURRENT, -1, 10},
        {63, 0, RFD_SEEK_NEXT_BYTE, 0, 64}, {10, 0, 4, -1, 10},
    };
    for (const Case& sCase : asCases)
    {
        RFD_BITSTREAM_STRUCT sStream = {};
        ASSERT_EQ(RFD_BitStreamInit(&sStream, aun8Data, 64), 0);
        ASSERT_EQ(RFD_BitStreamSeek(&sStream, sCase.n32From, RFD_SEEK_START), 0);
        EXPECT_EQ(RFD_BitStreamSeek(&sStream, sCase.n32Offset, sCase.iOrigin), sCase.iResult)
            << sCase.n32From << " " << sCase.n32Offset << " " << sCase.iOrigin;
        EXPECT_EQ(RFD_BitStreamGetPosition(&sStream), sCase.n32To);
    }
    RFD_BITSTREAM_STRUCT sStream = {};
    // A negative length, a null buffer and a null stream are each refused.
    EXPECT_EQ(RFD_BitStreamInit(&sStream, aun8Data, -1), -1);
    EXPECT_EQ(RFD_BitStreamInit(&sStream, nullptr, 8), -1);
    EXPECT_EQ(RFD_BitStreamInit(nullptr, aun8Data, 8), -1);
}

TEST(RfdBitStream, WritesKeepTheOtherBitsAndMatchTheTestWriter)
{
    // All ones, so that writing zeros shows exactly which bits were touched.
    uint8_t aun8Data[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    RFD_BITSTREAM_STRUCT sStream = {};
    ASSERT_EQ(RFD_BitStreamInit(&sStream, aun8Data, 48), 0);
    ASSERT_EQ(RFD_BitStreamSeek(&sStream, 3, RFD_SEEK_START), 0);
    // Covers bits 3 to 12: byte 0 keeps its top three bits (0xE0), byte 1 loses its top five
    // (0x07) and byte 2 is untouched.
    ASSERT_EQ(RFD_BitStreamWriteBits(&sStream, 10, 0), 0);
    EXPECT_EQ(aun8Data[0], 0xE0);
    EXPECT_EQ(aun8Data[1], 0x07);
    EXPECT_EQ(aun8Data[2], 0xFF);
    // The position is 13 of 48, so 35 bits are left and only the width can be the reason for the
    // refusal.
    EXPECT_EQ(RFD_BitStreamWriteBits(&sStream, 33, 0), -1);
    ASSERT_EQ(RFD_BitStreamSeek(&sStream, -4, RFD_SEEK_END), 0);
    // Five bits do not fit in the last four, and the refused write must not leave a part behind in
    // byte 5.
    EXPECT_EQ(RFD_BitStreamWriteBits(&sStream, 5, 0), -1);
    EXPECT_EQ(aun8Data[5], 0xFF);

    // A mixed sequence of fields against the independent writer.
    uint8_t aun8Out[16] = {};
    ASSERT_EQ(RFD_BitStreamInit(&sStream, aun8Out, 128), 0);
    BitWriter sExpected;
    // The widths are chosen to fall off the byte boundaries: the 32-bit field starts at bit 7 and
    // touches five bytes, and the fields add up to 61 bits, so the two tail bytes are written
    // unaligned as well.
    const std::pair<unsigned, uint32_t> asFields[] = {{4, 1},      {3, 3}, {32, 0xDEADBEEF},
                                                      {14, 0x123}, {1, 1}, {7, 0}};
    for (const auto& [uBits, un32Value] : asFields)
    {
        ASSERT_EQ(RFD_BitStreamWriteBits(&sStream, uBits, un32Value), 0);
        sExpected.put(uBits, un32Value);
    }
    const uint8_t aun8Tail[] = {0x12, 0x34};
    ASSERT_EQ(RFD_BitStreamWriteBytes(&sStream, 2, aun8Tail), 0);
    sExpected.bytes({0x12, 0x34});
    // 77 bits end inside the tenth byte; its last three bits match because aun8Out starts out as
    // zeros.
    EXPECT_EQ(std::vector<uint8_t>(aun8Out, aun8Out + sExpected.bytes().size()), sExpected.bytes());
}

TEST(RfdText5, CodeSequencesGiveTheirTexts)
{
    struct Case
    {
        Codes vCodes;       // codes read
        uint32_t un32Chars; // character limit
        uint32_t un32Codes; // code limit
        RFD_STATUS eStatus; // expected status
        std::string sText;  // expected text (terminated on every status)
    };
    // Decoding starts in upper case. Code 2 switches between upper and lower case, 31 enters or
    // leaves figures, and 27 makes the next code an extended character that depends on the current
    // state. So in {27, 0, 0} the first 0 is the character 0xC0 and only the second ends the text.
    // The end code counts against the code limit but not against the character limit.
    const Case asCases[] = {
        {{2, 3, 0}, 64, 64, RFD_STATUS_OK, "a"},
        {{31, 1, 31, 3, 0}, 64, 64, RFD_STATUS_OK, "3A"},
        {{27, 0, 0}, 64, 64, RFD_STATUS_OK, "\xC0"},
        {{2, 27, 16, 0}, 64, 64, RFD_STATUS_OK, "\x9C"},
        {{31, 27, 17, 0}, 64, 64, RFD_STATUS_OK, "\xA2"},
        {{8, 0}, 64, 64, RFD_STATUS_OK, "\r\n"},
        {{31, 2, 2, 0}, 64, 64, RFD_STATUS_OK, "++"},    // figures keep their state on code 2
        {{2, 31, 31, 3, 0}, 64, 64, RFD_STATUS_OK, "A"}, // leaving figures always gives upper case
        {{3, 2, 4, 3, 2, 3, 0}, 64, 64, RFD_STATUS_OK, "A aA"},
        {{31, 27, 20}, 64, 64, RFD_TEXT_NO_ENTRY, ""},
        {{3, 31, 27, 18, 0}, 64, 64, RFD_TEXT_NO_ENTRY, "A"},
        {{3, 3}, 64, 64, RFD_TEXT_READ_FAILED, "AA"}, // the end code is missing
        {{}, 64, 64, RFD_TEXT_READ_FAILED, ""},
        {{3, 3, 3, 0}, 2, 64, RFD_TEXT_TOO_LONG, "AA"}, // the limit is tested before the write
        {{3, 8, 0}, 2, 64, RFD_TEXT_TOO_LONG, "A\r"},   // the pending LF counts too
        {{3, 8, 0}, 1, 64, RFD_TEXT_TOO_LONG, "A"},
        {{3, 3, 0}, 2, 3, RFD_STATUS_OK, "AA"},
        {{3, 3, 3, 0}, 64, 3, RFD_TEXT_UNTERMINATED, "AAA"},
        {{0}, 0, 1, RFD_STATUS_OK, ""},
    };
    for (const Case& sCase : asCases)
    {
        std::string sText;
        EXPECT_EQ(eDecode(sCase.vCodes, &sText, sCase.un32Chars, sCase.un32Codes), sCase.eStatus)
            << testing::PrintToString(sCase.vCodes);
        // Compared on failures too: characters decoded before the failing code remain, as the "A"
        // of {3, 31, 27, 18, 0}.
        EXPECT_EQ(sText, sCase.sText) << testing::PrintToString(sCase.vCodes);
    }
}

TEST(RfdText5, NameLimitsOfTheMessages)
{
    // A file-set name: at most 15 characters and 16 codes with the end code.
    const Codes vFifteen(15, 3);
    Codes vWithEnd = vFifteen;
    vWithEnd.push_back(0);
    std::string sText;
    EXPECT_EQ(eDecode(vWithEnd, &sText, 16, 16), RFD_STATUS_OK);
    EXPECT_EQ(sText, std::string(15, 'A'));
    // Sixteen characters fit the limit of 16, so the codes run out first; with a limit of 15 the
    // sixteenth character is refused before that.
    EXPECT_EQ(eDecode(Codes(16, 3), &sText, 16, 16), RFD_TEXT_UNTERMINATED);
    EXPECT_EQ(eDecode(Codes(16, 3), &sText, 15, 16), RFD_TEXT_TOO_LONG);
    EXPECT_EQ(sText, std::string(15, 'A'));
    // A shift gives no character, so after fifteen letters it passes the character limit and the
    // missing end code is what fails.
    Codes vShift = vFifteen;
    vShift.push_back(2);
    EXPECT_EQ(eDecode(vShift, &sText, 15, 16), RFD_TEXT_UNTERMINATED);
    EXPECT_EQ(RFD_DecodeText5(nullptr, 1, nullptr, 1), RFD_TEXT_READ_FAILED);
}

TEST(RfdText5, EncoderShiftsAndRefusals)
{
    struct Case
    {
        std::string sText;  // text coded, with its NUL
        uint32_t un32Codes; // code limit
        RFD_STATUS eStatus; // expected status
        Codes vCodes;       // expected codes (on success)
    };
    // The explicit lengths take in the NUL, which the encoder needs to see: "AB" with length 2 has
    // none and is refused. Leaving figures lands in upper case, so "3a" needs 31 and then 2 before
    // the letter, while "3A" needs only 31. The end code uses up one of the allowed codes, so a
    // limit of 4 takes "AAA" but not "AAAA".
    const Case asCases[] = {
        {std::string("a b", 4), 64, RFD_STATUS_OK, {2, 3, 2, 4, 2, 25, 0}},
        {std::string("3A", 3), 64, RFD_STATUS_OK, {31, 1, 31, 3, 0}},
        {std::string("3a", 3), 64, RFD_STATUS_OK, {31, 1, 31, 2, 3, 0}},
        {std::string("a3", 3), 64, RFD_STATUS_OK, {2, 3, 31, 1, 0}},
        {std::string("\r\n", 3), 64, RFD_STATUS_OK, {8, 0}},
        {std::string("\xC0\xA2", 3), 64, RFD_STATUS_OK, {27, 0, 31, 27, 17, 0}},
        {std::string("+", 2), 64, RFD_STATUS_OK, {31, 2, 0}},
        {std::string("AAA", 4), 4, RFD_STATUS_OK, {3, 3, 3, 0}},
        {std::string("AAAA", 5), 4, RFD_TEXT_TOO_LONG, {}},
        {std::string("AB", 2), 64, RFD_TEXT_UNTERMINATED, {}},
        {std::string("\x01", 2), 64, RFD_TEXT_NOT_CODABLE, {}},
    };
    for (const Case& sCase : asCases)
    {
        uint8_t aun8Out[64] = {};
        RFD_BITSTREAM_STRUCT sStream = {};
        ASSERT_EQ(RFD_BitStreamInit(&sStream, aun8Out, sizeof aun8Out * 8), 0);
        EXPECT_EQ(RFD_EncodeText5(sCase.sText.data(), sCase.sText.size(), &sStream, sCase.un32Codes),
                  sCase.eStatus)
            << sCase.sText;
        if (sCase.eStatus == RFD_STATUS_OK)
        {
            const std::vector<uint8_t> vExpected = vPack(sCase.vCodes);
            // The position catches a surplus code 0 at the end, which the byte comparison could
            // miss against the zeroed buffer.
            EXPECT_EQ(RFD_BitStreamGetPosition(&sStream), static_cast<int32_t>(sCase.vCodes.size() * 5));
            EXPECT_EQ(std::vector<uint8_t>(aun8Out, aun8Out + vExpected.size()), vExpected) << sCase.sText;
        }
    }
    // No room for a code.
    uint8_t un8Byte = 0;
    RFD_BITSTREAM_STRUCT sStream = {};
    // Four bits are one short of a single code.
    ASSERT_EQ(RFD_BitStreamInit(&sStream, &un8Byte, 4), 0);
    EXPECT_EQ(RFD_EncodeText5("A", 2, &sStream, 64), RFD_TEXT_WRITE_FAILED);
}

TEST(RfdText5, EveryTableCharacterRoundTrips)
{
    // Starts at 1 because 0 is the terminator.
    for (int iChar = 1; iChar < 256; ++iChar)
    {
        const char acText[2] = {static_cast<char>(iChar), '\0'};
        uint8_t aun8Out[16] = {};
        RFD_BITSTREAM_STRUCT sStream = {};
        ASSERT_EQ(RFD_BitStreamInit(&sStream, aun8Out, sizeof aun8Out * 8), 0);
        const RFD_STATUS eStatus = RFD_EncodeText5(acText, 2, &sStream, 16);
        // Characters without a code are skipped. LF is skipped too, since it is decoded as the
        // second half of the CR LF pair that code 8 stands for.
        if (eStatus == RFD_TEXT_NOT_CODABLE || iChar == '\n')
        {
            continue;
        }
        ASSERT_EQ(eStatus, RFD_STATUS_OK) << iChar;
        // Writing and reading share one position, so it has to go back to the start before
        // decoding.
        ASSERT_EQ(RFD_BitStreamSeek(&sStream, 0, RFD_SEEK_START), 0);
        char acBack[4] = {};
        ASSERT_EQ(RFD_DecodeText5(acBack, 3, &sStream, 16), RFD_STATUS_OK) << iChar;
        // CR is the one character that comes back as two, which is why acBack has room for more
        // than one.
        const std::string sExpected = iChar == '\r' ? "\r\n" : std::string(acText);
        EXPECT_EQ(std::string(acBack), sExpected) << iChar;
    }
    // A mixed text.
    const std::string sText("Fuel Price $3.49 \xC9t\xE9 [ok]\r\n");
    uint8_t aun8Out[128] = {};
    RFD_BITSTREAM_STRUCT sStream = {};
    ASSERT_EQ(RFD_BitStreamInit(&sStream, aun8Out, sizeof aun8Out * 8), 0);
    // The extra 1 hands over the NUL as well; without it the text would count as unterminated.
    ASSERT_EQ(RFD_EncodeText5(sText.c_str(), sText.size() + 1, &sStream, 200), RFD_STATUS_OK);
    ASSERT_EQ(RFD_BitStreamSeek(&sStream, 0, RFD_SEEK_START), 0);
    char acBack[64] = {};
    ASSERT_EQ(RFD_DecodeText5(acBack, 63, &sStream, 200), RFD_STATUS_OK);
    EXPECT_EQ(std::string(acBack), sText);
}

// The data services' Baudot decoder reads the same codes differently; each keeps its own rules.
TEST(RfdText5, DiffersFromTheBaudotDecoder)
{
    ASSERT_TRUE(kernel_test::bOsalStart());
    OSAL_BLOCK_POOL_OBJECT hPool = nullptr;
    ASSERT_EQ(OSAL_eBlockPoolCreate(&hPool, "rfd-baudot", 8, 64, 0), OSAL_SUCCESS);
    struct Case
    {
        Codes vCodes;        // codes
        RFD_STATUS eStatus;  // this codec's status
        std::string sHere;   // this codec's text
        std::string sBaudot; // the Baudot decoder's text
    };
    // In the first row, figures are entered from lower case and left again: this codec goes to
    // upper case, the Baudot decoder back to lower case. In the second, figures code 20 after 27
    // has no entry here, but gives a character there.
    const Case asCases[] = {
        {{2, 31, 31, 3, 0}, RFD_STATUS_OK, "A", "a"},
        {{31, 27, 20, 0}, RFD_TEXT_NO_ENTRY, "", "\x06"},
    };
    for (const Case& sCase : asCases)
    {
        std::string sText;
        EXPECT_EQ(eDecode(sCase.vCodes, &sText), sCase.eStatus);
        EXPECT_EQ(sText, sCase.sHere);

        OSAL_BUFFER_OBJECT hAu = OSAL_hBufferAllocate(hPool, FALSE, FALSE, 0);
        ASSERT_NE(hAu, nullptr);
        for (const uint8_t un8Code : sCase.vCodes)
        {
            // The code sits in the low five bits of its byte, so the three leading bits are
            // skipped: 31 is 000 11111.
            ASSERT_EQ(OSAL_tBufferWriteTailBits(hAu, &un8Code, 3, 5, FALSE), 5u);
        }
        int32_t n32Read = 0;
        STRING_OBJECT hString = BAUDOT_hDecodeString(hAu, BAUDOT_MODE_TERMINATED, 1, 1, 0, &n32Read);
        ASSERT_NE(hString, nullptr);
        EXPECT_EQ(std::string(STRING_pacCStr(hString), STRING_tSize(hString)), sCase.sBaudot);
        STRING_vDestroy(hString);
        // The buffer comes from the pool, so it is given back before the pool is deleted below.
        EXPECT_EQ(OSAL_eBufferFree(hAu), OSAL_SUCCESS);
    }
    EXPECT_EQ(OSAL_eBlockPoolDelete(hPool), OSAL_SUCCESS);
}

} // namespace
