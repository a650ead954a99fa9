// File-delivery carousels as the test kit builds them, read back field by field with the
// library's bit and text readers: the metadata message with its 5-bit name, sizes, fragment
// descriptions and message CRC, the block messages that split a file, and the data-connection
// payload that carries data messages.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/kra_string.h"
#include "data/au.h"
#include "data/baudot.h"
#include "data/rfd/rfd_bitstream.h"
#include "dataservices/support/broadcast.h"
#include "dataservices/support/environment.h"
#include "osal/osal_crc.h"

namespace
{

using ds_kit::Bytes;

// Holds one message at a time in m_hAu. vLoad checks and strips its CRC, and the readers then
// consume bits from the front, so a test has to read the fields in the order in which they were
// sent. A skipped or misjudged width shifts each later field.
class DeliveryTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(ds_kit::StartOsal());
        ASSERT_EQ(OSAL_eCrcCreate(&m_hCrc, OSAL_CRC_TYPE_ISO3309_CRC32), OSAL_SUCCESS);
    }
    void TearDown() override
    {
        // Tests leave their last message loaded, and it is released here before the pool is
        // counted.
        if (m_hAu != nullptr)
        {
            EXPECT_EQ(OSAL_eBufferFree(m_hAu), OSAL_SUCCESS);
        }
        EXPECT_EQ(OSAL_eCrcDelete(m_hCrc), OSAL_SUCCESS);
        EXPECT_EQ(m_sPool.blocksInUse(), 0u);
    }

    // Loads a message, checks and strips its CRC.
    void vLoad(const Bytes& rMessage)
    {
        // Lets one test load several messages in turn, as the block test does, without losing the
        // earlier buffers.
        if (m_hAu != nullptr)
        {
            ASSERT_EQ(OSAL_eBufferFree(m_hAu), OSAL_SUCCESS);
        }
        m_hAu = m_sPool.buffer(rMessage);
        ASSERT_NE(m_hAu, nullptr);
        // The check needs the CRC still in place, so it comes before the strip. After the strip
        // tBitsLeft() covers the body alone, which the tests use to find padding and payload
        // sizes.
        ASSERT_TRUE(DSUTIL_bCheckAuCrc(m_hCrc, m_hAu, nullptr)) << "the message CRC is zlib's, MSB first";
        ASSERT_TRUE(DSUTIL_bStripCrc(m_hAu));
    }
    uint32_t un32Field(uint32_t un32Bits)
    {
        uint32_t un32Value = 0;
        EXPECT_TRUE(DSUTIL_bReadField(&un32Value, m_hAu, un32Bits)) << un32Bits << " bits";
        return un32Value;
    }
    std::string sName(int32_t* pn32Codes)
    {
        // Reads at most 16 codes and stops earlier at the end code, leaving the buffer at the
        // field behind the name.
        STRING_OBJECT hName = BAUDOT_hDecodeString(m_hAu, BAUDOT_MODE_MAX_CODES, 1, 1, 16, pn32Codes);
        std::string sText =
            hName != nullptr ? std::string(STRING_pacCStr(hName), STRING_tSize(hName)) : "<null>";
        STRING_vDestroy(hName);
        return sText;
    }
    size_t tBitsLeft() const { return OSAL_tBufferGetSizeInBits(m_hAu); }

    ds_kit::BufferPool m_sPool{512, 128};
    OSAL_CRC_OBJECT m_hCrc = nullptr;
    // Owned by the fixture: vLoad replaces it and TearDown frees the last one.
    OSAL_BUFFER_OBJECT m_hAu = nullptr;
};

ds_kit::Carousel FuelCarousel()
{
    ds_kit::Carousel sCarousel;
    sCarousel.sName = "U0304";
    sCarousel.un8BlockCarousel = 1;
    Bytes aFile(2500);
    for (size_t tAt = 0; tAt < aFile.size(); ++tAt)
    {
        // The period 251 does not divide the block length 1024, so blocks start differently: the
        // second with 1024 % 251 = 20, the third with 40. Blocks joined in the wrong order would
        // show.
        aFile[tAt] = static_cast<uint8_t>(tAt % 251);
    }
    // File id, block length and content. The 2500 bytes make two full blocks and one of 452.
    sCarousel.aFiles = {{7, 1024, aFile}};
    return sCarousel;
}

TEST_F(DeliveryTest, MetadataMessageReadsBackFieldByField)
{
    const ds_kit::Carousel sCarousel = FuelCarousel();
    vLoad(ds_kit::MetadataMessage(sCarousel));
    EXPECT_EQ(un32Field(4), 1u) << "protocol version";
    EXPECT_EQ(un32Field(3), 3u) << "metadata carousel";
    int32_t n32Codes = 0;
    EXPECT_EQ(sName(&n32Codes), "U0304");
    EXPECT_EQ(n32Codes, 7) << "U, figures shift, four digits, end";
    EXPECT_EQ(un32Field(32), 2500u) << "file-set size";
    EXPECT_EQ(un32Field(4), 1u) << "block carousel";
    EXPECT_EQ(un32Field(3), 0u) << "code type";
    EXPECT_EQ(un32Field(3), 0u) << "compression";
    EXPECT_EQ(un32Field(14), 100u) << "life time";
    // The value 0 stands for a single fragment, so exactly one set of file fields follows.
    EXPECT_EQ(un32Field(4), 0u) << "one fragment";
    EXPECT_EQ(un32Field(16), 7u) << "file id";
    EXPECT_EQ(un32Field(14), 1024u) << "block length";
    EXPECT_EQ(un32Field(24), 2500u) << "file size";
    EXPECT_EQ(un32Field(32), ds_kit::Crc32(sCarousel.aFiles[0].aContent)) << "file CRC";
    EXPECT_EQ(un32Field(1), 0u) << "no extension";
    // The reads above take 189 bits, 35 of them for the name, which leaves 3 bits to fill 24
    // bytes.
    EXPECT_LT(tBitsLeft(), 8u) << "only padding is left before the CRC";
}

TEST_F(DeliveryTest, NamesAndExtensionsTakeTheirBits)
{
    // The name "FUEL" takes 25 bits: 13, 7, 1, 18 and the end code.
    EXPECT_EQ(ds_kit::Text5Codes("FUEL"), (std::vector<uint8_t>{13, 7, 1, 18, 0}));
    // The text code leaves figures to upper case, then switches the case: unlike the broadcast
    // text decoder, whose shift keeps the case.
    EXPECT_EQ(ds_kit::Text5Codes("1a"), (std::vector<uint8_t>{31, 23, 31, 2, 3, 0}));
    EXPECT_EQ(ds_kit::Text5Codes("a b"), (std::vector<uint8_t>{2, 3, 2, 4, 2, 25, 0}))
        << "a space is found in upper case first";
    EXPECT_THROW(ds_kit::Text5Codes("\x01"), std::invalid_argument);

    ds_kit::Carousel sCarousel = FuelCarousel();
    sCarousel.sName = "FUEL";
    sCarousel.aExtension = {0xAB, 0xC0, 0x55};
    vLoad(ds_kit::MetadataMessage(sCarousel));
    (void)un32Field(7);
    // Measured on both sides of the name, so the difference is the name alone: five codes of 5
    // bits.
    const size_t tBefore = tBitsLeft();
    int32_t n32Codes = 0;
    EXPECT_EQ(sName(&n32Codes), "FUEL");
    EXPECT_EQ(tBefore - tBitsLeft(), 25u);
    // The same widths in the same order as in the field-by-field test; a change of the layout has
    // to be made in both.
    for (const uint32_t un32Bits : {32u, 4u, 3u, 3u, 14u, 4u, 16u, 14u, 24u, 32u})
    {
        (void)un32Field(un32Bits); // set size to the fragment's CRC
    }
    EXPECT_EQ(un32Field(1), 1u) << "extension flag";
    // Three extension bytes are announced as 2.
    EXPECT_EQ(un32Field(7), 2u) << "extension length minus 1";
    EXPECT_EQ(un32Field(8), 0xABu);
    EXPECT_EQ(un32Field(8), 0xC0u);
    EXPECT_EQ(un32Field(8), 0x55u);

    sCarousel.aFiles.clear();
    // A carousel without files is refused, not sent as an empty file set.
    EXPECT_THROW(ds_kit::MetadataMessage(sCarousel), std::invalid_argument);
}

TEST_F(DeliveryTest, BlocksSplitTheFileAndJoinIntoIt)
{
    const ds_kit::Carousel sCarousel = FuelCarousel();
    const std::vector<Bytes> aMessages = ds_kit::CarouselMessages(sCarousel);
    ASSERT_EQ(aMessages.size(), 4u) << "metadata and three blocks of 1024, 1024 and 452 bytes";
    Bytes aJoined;
    for (size_t tBlock = 0; tBlock + 1 < aMessages.size(); ++tBlock)
    {
        // Message 0 is the metadata, so block n is message n + 1.
        vLoad(aMessages[tBlock + 1]);
        EXPECT_EQ(un32Field(4), 1u);
        EXPECT_EQ(un32Field(3), 1u) << "block carousel";
        EXPECT_EQ(un32Field(16), 7u) << "file id";
        EXPECT_EQ(un32Field(3), 0u) << "source block";
        EXPECT_EQ(un32Field(13), tBlock) << "block index";
        // The fields before it take 4 + 3 + 16 + 3 + 13 = 39 bits; this one brings them to 40.
        // With the extension byte the payload starts at byte 6.
        EXPECT_EQ(un32Field(1), 0u) << "padding to the byte boundary";
        EXPECT_EQ(un32Field(8), 0u) << "no extension";
        // With the CRC stripped and the header read, what is left is payload, whose length the
        // message does not state.
        Bytes aPayload(tBitsLeft() / 8);
        ASSERT_TRUE(DSUTIL_bReadBytes(aPayload.data(), m_hAu, aPayload.size()));
        EXPECT_EQ(aPayload.size(), tBlock < 2 ? 1024u : 452u);
        aJoined.insert(aJoined.end(), aPayload.begin(), aPayload.end());
    }
    EXPECT_EQ(aJoined, sCarousel.aFiles[0].aContent);
}

TEST_F(DeliveryTest, CarouselNamesReadBackThroughTheFileDeliveryTextCode)
{
    // The names where the file-delivery code and the broadcast text decoder part ways ("1a":
    // figures return to upper case) read back whole only with the file-delivery decoder.
    for (const char* pacName : {"U0304", "FUEL", "1a", "a b", "Zz9"})
    {
        ds_kit::Carousel sCarousel = FuelCarousel();
        sCarousel.sName = pacName;
        Bytes aMessage = ds_kit::MetadataMessage(sCarousel);
        RFD_BITSTREAM_STRUCT sStream{};
        // Works on the raw message bytes, without the fixture's buffer, so the stream's length
        // here still includes the CRC.
        ASSERT_EQ(RFD_BitStreamInit(&sStream, aMessage.data(), static_cast<int32_t>(aMessage.size() * 8)), 0);
        uint32_t un32Head = 0;
        ASSERT_EQ(RFD_BitStreamReadBits(&sStream, 7, &un32Head), 0) << "version and carousel";
        // Room for 16 characters and a terminator.
        char acName[17] = {};
        EXPECT_EQ(RFD_DecodeText5(acName, 16, &sStream, 64), 0) << pacName;
        EXPECT_STREQ(acName, pacName);
        const int32_t n32After = RFD_BitStreamGetPosition(&sStream);
        // The position counts from the start of the message, so the 7 header bits come off. "1a"
        // is six codes, hence 30 bits and position 37.
        EXPECT_EQ(n32After - 7, static_cast<int32_t>(ds_kit::Text5Codes(pacName).size() * 5)) << pacName;
        uint32_t un32Size = 0;
        ASSERT_EQ(RFD_BitStreamReadBits(&sStream, 32, &un32Size), 0);
        EXPECT_EQ(un32Size, 2500u) << "the file-set size follows the name";
    }
}

TEST_F(DeliveryTest, DataConnectionPayloadCarriesTheMessage)
{
    // Both numbers travel most significant byte first, and the flag appears as the 1 between them.
    // The message follows the 8 header bytes unchanged.
    EXPECT_EQ(ds_kit::DataConnectionPayload(0x1234, true, 0x0ABC, {9, 8}),
              (Bytes{0x12, 0x34, 0, 1, 0x0A, 0xBC, 0, 0, 9, 8}));
    // With no message the header still goes out complete, with 0 where the flag was set above.
    EXPECT_EQ(ds_kit::DataConnectionPayload(0x1234, false, 1, {}), (Bytes{0x12, 0x34, 0, 0, 0, 1, 0, 0}));
}

} // namespace
