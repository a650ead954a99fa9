// The broadcast builders of the test kit against the library's own readers: bit fields read
// back, 5-bit texts decoded to the text they were made from, access-unit CRCs accepted and one
// flipped bit refused, and units split into frames joined again by the frame layer.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/kra_string.h"
#include "data/au.h"
#include "data/baudot.h"
#include "data/sdtp.h"
#include "dataservices/support/broadcast.h"
#include "dataservices/support/environment.h"
#include "osal/osal_buffer.h"
#include "osal/osal_crc.h"

namespace
{

using ds_kit::BitWriter;
using ds_kit::Bytes;

// Each test runs on a started OSAL and draws its buffers from one pool held by the fixture. The
// kit's builders make bytes, the pool turns them into a buffer, and a library reader takes the
// buffer apart again, so a mistake on either side shows as a mismatch. A test must free each
// buffer it still holds, because the block count is checked after it.
class BroadcastTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(ds_kit::StartOsal()); }
    // Runs while m_sPool still exists, since members are destroyed only after TearDown. A reader
    // that keeps or loses a block therefore fails the test that used it, not a later one.
    void TearDown() override { EXPECT_EQ(m_sPool.blocksInUse(), 0u) << "every block is back in the pool"; }

    // Decodes the bytes as one terminated 5-bit text from letters, upper case.
    std::string sDecode(const Bytes& rBytes, int32_t* pn32Codes = nullptr)
    {
        OSAL_BUFFER_OBJECT hAu = m_sPool.buffer(rBytes);
        EXPECT_NE(hAu, nullptr);
        STRING_OBJECT hText = BAUDOT_hDecodeString(hAu, BAUDOT_MODE_TERMINATED, 1, 1, 0, pn32Codes);
        // The buffer goes back before the text is looked at, so a failed decode does not also
        // leave a block in use.
        EXPECT_EQ(OSAL_eBufferFree(hAu), OSAL_SUCCESS);
        if (hText == nullptr)
        {
            // A marker stands in for a missing text, so the caller's comparison fails with
            // something readable instead of building a string from null.
            return "<null>";
        }
        // The length comes from the STRING, not from a search for a terminator. This copy is what
        // lets the STRING be destroyed before returning.
        std::string sText(STRING_pacCStr(hText), STRING_tSize(hText));
        STRING_vDestroy(hText);
        return sText;
    }

    ds_kit::BufferPool m_sPool{256, 64};
};

// ---------------------------------------------------------------------------------------------
// Bits
// ---------------------------------------------------------------------------------------------

TEST_F(BroadcastTest, FieldsReadBackMostSignificantBitFirst)
{
    struct Field
    {
        uint64_t un64Value;
        uint32_t un32Bits;
    };
    // The widths add up to 71 bits, so most fields start off a byte boundary. The zero-width entry
    // must add nothing, and the 32-bit one fills the whole word that the reader returns.
    const std::vector<Field> aFields = {{1, 1}, {0, 3},           {0x15, 5}, {0x3FF, 10},
                                        {0, 0}, {0xABCDEF12, 32}, {0x7, 3},  {0x1FFFF, 17}};
    BitWriter sWriter;
    for (const Field& rField : aFields)
    {
        sWriter.put(rField.un64Value, rField.un32Bits);
    }
    // Taken before align() adds padding: 71 bits become 72, and (71 + 7) / 8 gives the 9 bytes
    // expected below.
    const size_t tBits = sWriter.bits();
    sWriter.align();
    EXPECT_EQ(sWriter.bits() % 8, 0u);
    EXPECT_EQ(sWriter.bytes().size(), (tBits + 7) / 8);

    OSAL_BUFFER_OBJECT hAu = m_sPool.buffer(sWriter.bytes());
    ASSERT_NE(hAu, nullptr);
    for (const Field& rField : aFields)
    {
        // A zero-width field left no bits behind, so there is nothing to read for it; the next
        // read starts where the previous one ended.
        if (rField.un32Bits == 0)
        {
            continue;
        }
        uint32_t un32Read = 0;
        ASSERT_TRUE(DSUTIL_bReadField(&un32Read, hAu, rField.un32Bits));
        EXPECT_EQ(un32Read, rField.un64Value) << rField.un32Bits << " bits";
    }
    EXPECT_EQ(OSAL_eBufferFree(hAu), OSAL_SUCCESS);

    // Bytes land at the bit position, and a field wider than 64 bits is refused.
    BitWriter sBytes;
    // The four bits F push the following bytes half a byte along: F, A5, 5A and 0 join as FA 55
    // A0.
    sBytes.put(0xF, 4).putBytes({0xA5, 0x5A}).put(0, 4);
    EXPECT_EQ(sBytes.bytes(), (Bytes{0xFA, 0x55, 0xA0}));
    EXPECT_THROW(sBytes.put(0, 65), std::invalid_argument);
}

// ---------------------------------------------------------------------------------------------
// 5-bit texts
// ---------------------------------------------------------------------------------------------

TEST_F(BroadcastTest, TextCodesAreTheDecodersCodes)
{
    struct Case
    {
        std::string sText;
        std::vector<uint8_t> aCodes;
    };
    // Texts start in upper-case letters, so "A" needs no shift before its code 3. The same code 3
    // is "-" once code 31 has switched to figures, and code 2 toggles the case in letters but is
    // "+" in figures. The expected codes therefore depend on the state left by the codes before
    // them.
    const std::vector<Case> aCases = {
        {"A-", {3, 31, 3}},         // figures after code 31
        {"\xC1", {27, 1}},          // the byte 193 through the escape
        {"Ab", {3, 2, 25}},         // the case toggles in letters
        {"1a", {31, 23, 31, 2, 3}}, // back to letters keeps the case to change
        {"A\r\nB", {3, 8, 25}},     // the new-line code gives both bytes
        {"+", {31, 2}},             // in figures code 2 is a character
    };
    for (const Case& rCase : aCases)
    {
        EXPECT_EQ(ds_kit::BaudotCodes(rCase.sText, false), rCase.aCodes) << rCase.sText;
    }
    // The second argument asks for the end code 0, which is all that an empty text consists of.
    EXPECT_EQ(ds_kit::BaudotCodes("", true), (std::vector<uint8_t>{0}));
    EXPECT_THROW(ds_kit::BaudotCodes("\x01", false), std::invalid_argument) << "no code gives a control byte";
}

TEST_F(BroadcastTest, TextsDecodeToWhatTheyWereMadeFrom)
{
    const std::vector<std::string> aTexts = {
        "A-",
        "\xC1",
        "Exxon Mobil 24/7 (Route 9)",
        "Caf\xE9 \"Le Pr\xE9\" #5, $3.99 & more!",
        "Line one\r\nLine two",
        std::string(40, 'Q'),                        // two chunks of the decoder: 32 + 8
        "Lower UPPER lower 123 \xC0\xFF[]{}|~^_`@?", // every column, escaped ones included
    };
    for (const std::string& sText : aTexts)
    {
        // A fresh writer per text puts the first code at bit 0, where the decoder starts in its
        // initial state.
        BitWriter sWriter;
        ds_kit::PutBaudot(sWriter, sText, true);
        int32_t n32Codes = 0;
        EXPECT_EQ(sDecode(sWriter.align().bytes(), &n32Codes), sText);
        // The decoder's count includes the end code but not the padding. "A-" is 3, 31, 3, 0: four
        // codes in 20 bits, and the 4 bits that align() adds must not be counted as a fifth.
        EXPECT_EQ(static_cast<size_t>(n32Codes), ds_kit::BaudotCodes(sText, true).size()) << sText;
    }
}

// ---------------------------------------------------------------------------------------------
// Access units
// ---------------------------------------------------------------------------------------------

TEST_F(BroadcastTest, CrcIsAcceptedAndOneFlippedBitRefused)
{
    OSAL_CRC_OBJECT hCrc = nullptr;
    ASSERT_EQ(OSAL_eCrcCreate(&hCrc, OSAL_CRC_TYPE_ISO3309_CRC32), OSAL_SUCCESS);
    BitWriter sWriter;
    // Seven bits of header make the text start off a byte boundary, as the CRC runs over whole
    // bytes whatever the fields inside them.
    sWriter.put(1, 4).put(3, 3);
    ds_kit::PutBaudot(sWriter, "FUEL", true);
    const Bytes aAu = ds_kit::WithCrc(sWriter.align().bytes());
    ASSERT_EQ(aAu.size(), sWriter.bytes().size() + 4);

    // Builds a new buffer for each attempt and frees it whatever the verdict, so one check cannot
    // influence the next.
    auto bAccepted = [&](const Bytes& rAu)
    {
        OSAL_BUFFER_OBJECT hAu = m_sPool.buffer(rAu);
        EXPECT_NE(hAu, nullptr);
        const BOOLEAN bOk = DSUTIL_bCheckAuCrc(hCrc, hAu, nullptr);
        EXPECT_EQ(OSAL_eBufferFree(hAu), OSAL_SUCCESS);
        return bOk == TRUE;
    };
    EXPECT_TRUE(bAccepted(aAu));
    // A flipped bit anywhere, body or CRC, is refused.
    for (const size_t tBit : {size_t{0}, size_t{7}, size_t{13}, aAu.size() * 8 - 33, aAu.size() * 8 - 1})
    {
        // A fresh copy keeps the damage to a single bit. The last two positions are the final bit
        // of the body, just before the 32 CRC bits, and the final bit of the CRC.
        Bytes aBad = aAu;
        // Bits count from the most significant one: bit 13 is in byte 1 under the mask 0x80 >> 5,
        // which is 0x04.
        aBad[tBit / 8] ^= static_cast<uint8_t>(0x80u >> (tBit % 8));
        EXPECT_FALSE(bAccepted(aBad)) << "bit " << tBit;
    }
    EXPECT_EQ(OSAL_eCrcDelete(hCrc), OSAL_SUCCESS);

    // The check value of the CRC-32 kind, and the prefix least significant byte first.
    const std::string sCheck = "123456789";
    EXPECT_EQ(ds_kit::Crc32(Bytes(sCheck.begin(), sCheck.end())), 0xCBF43926u);
    // 600 is 0x0258, so 0x58 goes out before 0x02.
    EXPECT_EQ(ds_kit::WithDsiPrefix(600, {0xAA}), (Bytes{0x58, 0x02, 0xAA}));
}

// ---------------------------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------------------------

TEST_F(BroadcastTest, FramesJoinIntoTheirUnits)
{
    SDTP_CONNECTION_OBJECT hConnection = SDTP_hCreate(nullptr);
    ASSERT_NE(hConnection, nullptr);
    auto aFeed = [&](const Bytes& rFrame)
    {
        // Nothing here frees the frame. It is handed over by address, and the block count in
        // TearDown shows whether the frame layer gave it back.
        OSAL_BUFFER_OBJECT hFrame = m_sPool.buffer(rFrame);
        EXPECT_NE(hFrame, nullptr);
        OSAL_BUFFER_OBJECT hAu = SDTP_hProcessFrame(hConnection, &hFrame);
        if (hAu == nullptr)
        {
            // Empty bytes mean that no unit is complete yet. This is unambiguous because the units
            // fed here all have content.
            return Bytes();
        }
        const Bytes aAu = ds_kit::BytesOf(hAu);
        EXPECT_EQ(OSAL_eBufferFree(hAu), OSAL_SUCCESS);
        return aAu;
    };

    struct Case
    {
        const char* pacName;
        uint16_t un16Stream;
        size_t tAuBytes;
        size_t tMaxBody;
        size_t tFrames;
    };
    // The frame count is the unit size divided by the body limit, rounded up: 250 by 100 gives
    // 100, 100 and 50, while 2000 by 64 gives 31 full frames and one of 16 bytes.
    const Case aCases[] = {
        {"one frame", 5, 40, 100, 1},
        {"three frames, the last one shorter", 0x2AB, 250, 100, 3},
        {"highest stream id, body sizes exact", 1023, 300, 100, 3},
        {"many frames", 17, 2000, 64, 32},
    };
    for (const Case& rCase : aCases)
    {
        Bytes aAu(rCase.tAuBytes);
        for (size_t tAt = 0; tAt < aAu.size(); ++tAt)
        {
            // Steps of 7 give neighbouring frames different bytes, so swapped or repeated frames
            // would not compare equal.
            aAu[tAt] = static_cast<uint8_t>(tAt * 7 + rCase.un16Stream);
        }
        const std::vector<Bytes> aFrames = ds_kit::SdtpFrames(rCase.un16Stream, aAu, rCase.tMaxBody);
        ASSERT_EQ(aFrames.size(), rCase.tFrames) << rCase.pacName;
        for (size_t tFrame = 0; tFrame + 1 < aFrames.size(); ++tFrame)
        {
            EXPECT_TRUE(aFeed(aFrames[tFrame]).empty()) << rCase.pacName << ": no unit before the last frame";
        }
        EXPECT_EQ(aFeed(aFrames.back()), aAu) << rCase.pacName;
    }
    // One connection served the four streams in turn, so a sequence or start fault at any change
    // of stream would have been counted here.
    EXPECT_EQ(hConnection->un32UnexpectedPlpc, 0u);
    EXPECT_EQ(hConnection->un32UnexpectedSoa, 0u);

    // Frames of two streams interleaved still give both units.
    const Bytes aFirst(150, 0x11);
    const Bytes aSecond(150, 0x22);
    const std::vector<Bytes> aA = ds_kit::SdtpFrames(1, aFirst, 100);
    const std::vector<Bytes> aB = ds_kit::SdtpFrames(2, aSecond, 100);
    // Each unit of 150 bytes makes two frames, 100 and 50. Both units are open at once here, so
    // the connection has to keep its progress per stream.
    EXPECT_TRUE(aFeed(aA[0]).empty());
    EXPECT_TRUE(aFeed(aB[0]).empty());
    EXPECT_EQ(aFeed(aA[1]), aFirst);
    EXPECT_EQ(aFeed(aB[1]), aSecond);

    // 1023 is the highest stream id, as used above; the next one is refused rather than cut to
    // fit.
    EXPECT_THROW(ds_kit::SdtpFrames(1024, aFirst, 100), std::invalid_argument);
    // Destroyed inside the test, so that blocks the connection might still hold are back before
    // TearDown counts them.
    SDTP_vDestroy(hConnection);
}

} // namespace
