// File-delivery over-the-air messages, built bit by bit from their layouts with an independent
// writer and zlib's CRC-32: the worked vectors, every refusal of a metadata or block message,
// the peeks, and the stored file-set record with the checks its loader repeats.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

#include "bit_writer.h"
#include "data/rfd/rfd_message.h"

namespace
{

using rfd_test::BitWriter;
using Bytes = std::vector<uint8_t>;

// One fragment entry of a metadata message, 86 bits when written (16 + 14 + 24 + 32). The defaults
// describe a five-byte file that fits in a single block, so Block's default payload "hello"
// completes it.
struct File
{
    uint32_t un32Id = 1;           // FileId
    uint32_t un32BlkLen = 5;       // BlkLen (14 bits)
    uint32_t un32Size = 5;         // FileSize (24 bits)
    uint32_t un32Crc = 0x3610A686; // CRC-32 of "hello"
};

// A metadata message by its fields; the defaults give the worked vector "U0102".
struct Meta
{
    uint32_t un32Version = 1;
    uint32_t un32Carousel = 3;
    // Five-bit codes ended by 0. After code 31 the codes read as figures, so 22 23 22 19 gives
    // "0102".
    std::vector<uint8_t> vName = {7, 31, 22, 23, 22, 19, 0}; // "U0102"
    uint64_t un64Size = 5;
    uint32_t un32BlkCarousel = 5;
    uint32_t un32CodeType = 0;
    uint32_t un32CompType = 0;
    uint32_t un32LifeTime = 0x123;
    std::vector<File> vFiles = {File{}};
    std::optional<uint32_t> oFileField;   // the fragment-count field, when not files - 1
    std::optional<Bytes> oExt;            // extension bytes
    std::optional<uint32_t> oExtLenField; // the extension-length field, when not length - 1
    // These bytes go in ahead of the CRC, so the checksum still matches and the parser fails on
    // the length rather than on the CRC.
    size_t tExtraBytes = 0;               // zero bytes before the CRC

    // Writes the fields in wire order and closes with the CRC. With the defaults this is 7 header
    // bits, 35 name bits, 32 + 4 + 3 + 3 + 14 + 4 bits of set fields, 86 for the file and 1
    // extension flag: 189 bits, padded to 24 bytes, 28 with the CRC. The two widths are parameters
    // because clients differ in how wide their carousel field is.
    Bytes build(uint32_t un32CarouselBits = 3, uint32_t un32BlkCarouselBits = 4) const
    {
        BitWriter sWriter;
        sWriter.put(4, un32Version).put(un32CarouselBits, un32Carousel);
        for (const uint8_t un8Code : vName)
        {
            sWriter.put(5, un8Code);
        }
        sWriter.put(32, un64Size)
            .put(un32BlkCarouselBits, un32BlkCarousel)
            .put(3, un32CodeType)
            .put(3, un32CompType);
        // The count is stored less one, so four bits cover 1 to 16 files: one file is written as 0
        // and sixteen as 15.
        sWriter.put(14, un32LifeTime).put(4, oFileField.value_or(static_cast<uint32_t>(vFiles.size() - 1)));
        for (const File& sFile : vFiles)
        {
            sWriter.put(16, sFile.un32Id)
                .put(14, sFile.un32BlkLen)
                .put(24, sFile.un32Size)
                .put(32, sFile.un32Crc);
        }
        sWriter.put(1, oExt.has_value() ? 1 : 0);
        if (oExt.has_value())
        {
            // The length is also stored less one, so seven bits cover 1 to 128 bytes. An absent
            // extension is told by the flag bit alone, not by a length of zero.
            sWriter.put(7, oExtLenField.value_or(static_cast<uint32_t>(oExt->size() - 1))).bytes(*oExt);
        }
        sWriter.padToByte();
        sWriter.bytes(Bytes(tExtraBytes, 0));
        return sWriter.crc().bytes();
    }
};

// A block message by its fields; the defaults give the worked vector with "hello".
struct Block
{
    uint32_t un32Version = 1;
    uint32_t un32Carousel = 5;
    uint32_t un32FileId = 1;
    uint32_t un32Type = 0;
    uint32_t un32Index = 0;
    Bytes vExt;
    Bytes vPayload = {'h', 'e', 'l', 'l', 'o'};

    // The header size depends on the block type. The common part is 26 bits; type 0 adds a 13-bit
    // index (39 bits, 5 bytes), type 1 adds nothing (4 bytes) and higher types add 20 bits (46
    // bits, 6 bytes).
    Bytes build() const
    {
        BitWriter sWriter;
        sWriter.put(4, un32Version).put(3, un32Carousel).put(16, un32FileId).put(3, un32Type);
        if (un32Type == 0)
        {
            sWriter.put(13, un32Index);
        }
        else if (un32Type >= 2)
        {
            sWriter.put(20, un32Index);
        }
        // Here the extension length is a plain byte that is present even when it is 0, unlike the
        // metadata form. No payload length is written, so the parser has to work it out from the
        // message size: 15 - 4 CRC - 5 header - 1 length byte - 0 extension = 5 for the default
        // block.
        sWriter.padToByte().put(8, vExt.size()).bytes(vExt).bytes(vPayload);
        return sWriter.crc().bytes();
    }
};

// Returns a copy of the client's table entry, so setting the block carousel for one test does not
// change the shared configuration. With the default, no block carousel is known yet and block
// messages are classed as other. un32Client must be a valid index of the table.
RFD_MESSAGE_CONFIG_STRUCT sClient(uint32_t un32Client, int32_t n32BlockCarousel = RFD_CAROUSEL_UNKNOWN)
{
    RFD_MESSAGE_CONFIG_STRUCT sConfig = RFD_CLIENT_CONFIGS[un32Client].sConfig;
    sConfig.n32BlockCarouselId = n32BlockCarousel;
    return sConfig;
}

// What one parse returned, kept together so a test can check the status, the type and whichever
// record was filled. The records start zeroed, which the byte comparison in the round-trip test
// relies on.
struct Parsed
{
    RFD_STATUS eStatus = 0;
    RFD_MESSAGE_TYPE eType = RFD_MESSAGE_TYPE_NOT_PARSED;
    RFD_FSET_INFO_STRUCT sFset = {};
    RFD_BLOCK_MSG_STRUCT sBlock = {};
};

// Parses into a fresh Parsed, so nothing is carried over between calls. Clearing bFset or bBlock
// passes a null record, which is how a caller says it does not want that kind of message.
Parsed sParse(const Bytes& vMessage, const RFD_MESSAGE_CONFIG_STRUCT& sConfig, bool bFset = true,
              bool bBlock = true)
{
    Parsed sOut;
    sOut.eStatus =
        RFD_ParseMessage(&sOut.eType, bFset ? &sOut.sFset : nullptr, bBlock ? &sOut.sBlock : nullptr,
                         vMessage.data(), vMessage.size(), &sConfig);
    return sOut;
}

// Turns pairs of hex digits into bytes, skipping spaces: '7' then 'f' gives 7 * 16 + 15 = 0x7f.
// Letters must be lower case, since they are measured from 'a', and a digit left without a partner
// is dropped.
Bytes vHex(const char* pacHex)
{
    Bytes vOut;
    unsigned uByte = 0;
    int iChars = 0;
    for (const char* p = pacHex; *p != '\0'; ++p)
    {
        if (*p == ' ')
        {
            continue;
        }
        uByte = uByte * 16 + static_cast<unsigned>(isdigit(*p) ? *p - '0' : *p - 'a' + 10);
        if (++iChars == 2)
        {
            vOut.push_back(static_cast<uint8_t>(uByte));
            uByte = 0;
            iChars = 0;
        }
    }
    return vOut;
}

TEST(RfdMessage, WorkedVectorsParse)
{
    const Bytes vMeta =
        vHex("16 7f da f6 98 00 00 00 01 54 00 48 c0 00 04 00 50 00 00 53 61 0a 68 60 0d 60 4e 05");
    // Ties the builder to the literal vector. The other tests trust build() for their messages, so
    // a slip in its layout should show here first.
    EXPECT_EQ(Meta{}.build(), vMeta);
    EXPECT_EQ(crc32(0L, reinterpret_cast<const Bytef*>("hello"), 5), 0x3610A686u);
    const Parsed sMeta = sParse(vMeta, sClient(0));
    ASSERT_EQ(sMeta.eStatus, RFD_STATUS_OK);
    EXPECT_EQ(sMeta.eType, RFD_MESSAGE_TYPE_FSET_METADATA);
    EXPECT_STREQ(sMeta.sFset.acName, "U0102");
    EXPECT_EQ(sMeta.sFset.n32Size, 5);
    EXPECT_EQ(sMeta.sFset.un8BlkCarouselId, 5);
    EXPECT_EQ(sMeta.sFset.un32CodeType, 0u);
    EXPECT_EQ(sMeta.sFset.un32CompType, 0u);
    EXPECT_EQ(sMeta.sFset.un32LifeTime, 0x123u);
    ASSERT_EQ(sMeta.sFset.un8NumFiles, 1);
    EXPECT_EQ(sMeta.sFset.asFiles[0].un16FileId, 1);
    EXPECT_EQ(sMeta.sFset.asFiles[0].un16BlkLen, 5);
    EXPECT_EQ(sMeta.sFset.asFiles[0].un32FileSize, 5u);
    EXPECT_EQ(sMeta.sFset.asFiles[0].un32Crc, 0x3610A686u);
    EXPECT_EQ(sMeta.sFset.un8ExtLen, 0);
    EXPECT_EQ(sMeta.sFset.un16BlkMsgDmi, 0);
    // Only run to see that printing a parsed record works; its output is not checked.
    RFD_PrintFileSetInfo(&sMeta.sFset);

    const Bytes vBlock = vHex("1a 00 02 00 00 00 68 65 6c 6c 6f f9 1a 54 be");
    EXPECT_EQ(Block{}.build(), vBlock);
    // The block carousel 5 is the one the metadata vector announced; without it the same bytes
    // would be classed as other.
    const Parsed sBlock = sParse(vBlock, sClient(0, 5));
    ASSERT_EQ(sBlock.eStatus, RFD_STATUS_OK);
    EXPECT_EQ(sBlock.eType, RFD_MESSAGE_TYPE_BLOCK);
    EXPECT_EQ(sBlock.sBlock.un16FileId, 1);
    EXPECT_EQ(sBlock.sBlock.un32BlockType, 0u);
    EXPECT_EQ(sBlock.sBlock.un32BlockIndex, 0u);
    EXPECT_EQ(sBlock.sBlock.un8ExtLen, 0);
    ASSERT_EQ(sBlock.sBlock.un16PayloadLen, 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sBlock.sBlock.aun8Payload), 5), "hello");

    // "FUEL" takes 25 bits after the 7 header bits.
    Meta sFuel;
    sFuel.vName = {13, 7, 1, 18, 0};
    const Bytes vFuel = sFuel.build();
    // Header 0001 011, then 01101 00111 00001 10010 00000, regrouped in bytes as 00010110 11010011
    // 10000110 01000000. The codes run across byte borders with no alignment.
    EXPECT_EQ(Bytes(vFuel.begin(), vFuel.begin() + 4), (Bytes{0x16, 0xD3, 0x86, 0x40}));
    const Parsed sFuelParsed = sParse(vFuel, sClient(0));
    EXPECT_EQ(sFuelParsed.eStatus, RFD_STATUS_OK);
    EXPECT_STREQ(sFuelParsed.sFset.acName, "FUEL");
}

// Limits are tested in pairs, the last accepted value beside the first refused one, and some of
// them belong to the client, so a row names the client whose parameters it uses.
TEST(RfdMessage, MetadataRefusals)
{
    struct Case
    {
        const char* pacWhat;    // the change
        Meta sMeta;             // the message
        uint32_t un32Client;    // whose parameters
        RFD_STATUS eStatus;     // expected status
        RFD_MESSAGE_TYPE eType; // expected type
    };
    // Applies one change to an otherwise valid message, so the status a row expects can only come
    // from that change.
    auto fWith = [](auto fChange)
    {
        Meta sMeta;
        fChange(sMeta);
        return sMeta;
    };
    // Only the version row leaves the type unparsed; the others already count as metadata when a
    // later field is refused, so callers must look at the status and not just the type. The
    // weather row with a 131072-byte file keeps the set size at 5 and is accepted, so the two
    // sizes are not compared.
    const Case asCases[] = {
        {"version 2", fWith([](Meta& m) { m.un32Version = 2; }), 0, RFD_MSG_BAD_VERSION,
         RFD_MESSAGE_TYPE_NOT_PARSED},
        {"an extra byte", fWith([](Meta& m) { m.tExtraBytes = 1; }), 0, RFD_MSG_BAD_LENGTH,
         RFD_MESSAGE_TYPE_FSET_METADATA},
        {"code type 3", fWith([](Meta& m) { m.un32CodeType = 3; }), 0, RFD_MSG_BAD_CODE_TYPE,
         RFD_MESSAGE_TYPE_FSET_METADATA},
        {"code type 2", fWith([](Meta& m) { m.un32CodeType = 2; }), 0, RFD_STATUS_OK,
         RFD_MESSAGE_TYPE_FSET_METADATA},
        {"comp type 2", fWith([](Meta& m) { m.un32CompType = 2; }), 0, RFD_MSG_BAD_COMP_TYPE,
         RFD_MESSAGE_TYPE_FSET_METADATA},
        {"set size 0x01000001", fWith([](Meta& m) { m.un64Size = 0x01000001; }), 0, RFD_MSG_BAD_FILE_SIZE,
         RFD_MESSAGE_TYPE_FSET_METADATA},
        {"set size 0x01000000", fWith([](Meta& m) { m.un64Size = 0x01000000; }), 0, RFD_STATUS_OK,
         RFD_MESSAGE_TYPE_FSET_METADATA},
        {"set size negative as i32", fWith([](Meta& m) { m.un64Size = 0x80000000u; }), 0,
         RFD_MSG_BAD_FILE_SIZE, RFD_MESSAGE_TYPE_FSET_METADATA},
        {"BlkLen 8193", fWith([](Meta& m) { m.vFiles[0].un32BlkLen = 8193; }), 0, RFD_MSG_BAD_BLOCK_LEN,
         RFD_MESSAGE_TYPE_FSET_METADATA},
        {"BlkLen 8192", fWith([](Meta& m) { m.vFiles[0].un32BlkLen = 8192; }), 0, RFD_STATUS_OK,
         RFD_MESSAGE_TYPE_FSET_METADATA},
        {"BlkLen 5121 for movies", fWith([](Meta& m) { m.vFiles[0].un32BlkLen = 5121; }), 1,
         RFD_MSG_BAD_BLOCK_LEN, RFD_MESSAGE_TYPE_FSET_METADATA},
        {"BlkLen 0", fWith([](Meta& m) { m.vFiles[0].un32BlkLen = 0; }), 0, RFD_MSG_BAD_BLOCK_LEN,
         RFD_MESSAGE_TYPE_FSET_METADATA},
        {"FileSize 131073 for weather", fWith([](Meta& m) { m.vFiles[0].un32Size = 131073; }), 2,
         RFD_MSG_BAD_FILE_SIZE, RFD_MESSAGE_TYPE_FSET_METADATA},
        {"FileSize 131072 for weather", fWith([](Meta& m) { m.vFiles[0].un32Size = 131072; }), 2,
         RFD_STATUS_OK, RFD_MESSAGE_TYPE_FSET_METADATA},
        {"FileSize 0", fWith([](Meta& m) { m.vFiles[0].un32Size = 0; }), 0, RFD_MSG_BAD_FILE_SIZE,
         RFD_MESSAGE_TYPE_FSET_METADATA},
        {"extension length field 0", fWith([](Meta& m) { m.oExt = Bytes{0xFF}; }), 0, RFD_MSG_SHORT,
         RFD_MESSAGE_TYPE_FSET_METADATA},
        {"block carousel past the width", fWith([](Meta& m) { m.un32BlkCarousel = 8; }), 0,
         RFD_MSG_NOT_BLOCK_CAROUSEL, RFD_MESSAGE_TYPE_FSET_METADATA},
        {"block carousel = metadata carousel", fWith([](Meta& m) { m.un32BlkCarousel = 3; }), 0,
         RFD_MSG_NOT_BLOCK_CAROUSEL, RFD_MESSAGE_TYPE_FSET_METADATA},
        {"block carousel 8 with a 4-bit width",
         fWith(
             [](Meta& m)
             {
                 // 8 is binary 1000 and needs the fourth bit, so it is valid only for a client
                 // with 4-bit carousels. The metadata carousel is changed as well because client 7
                 // expects its metadata on 0, not on 3.
                 m.un32BlkCarousel = 8;
                 m.un32Carousel = 0;
             }),
         7, RFD_STATUS_OK, RFD_MESSAGE_TYPE_FSET_METADATA},
        {"16 letters in the name", fWith([](Meta& m) { m.vName = std::vector<uint8_t>(16, 3); }), 0,
         RFD_TEXT_TOO_LONG, RFD_MESSAGE_TYPE_FSET_METADATA},
        {"15 letters and a case shift",
         fWith(
             [](Meta& m)
             {
                 // The shift adds no character, so the text still has 15 letters; what is refused
                 // is that the sixteenth code is not the terminator.
                 m.vName = std::vector<uint8_t>(15, 3);
                 m.vName.push_back(2);
             }),
         0, RFD_TEXT_UNTERMINATED, RFD_MESSAGE_TYPE_FSET_METADATA},
        {"15 letters",
         fWith(
             [](Meta& m)
             {
                 // The longest accepted name: 15 letters and the end code, which with its
                 // terminating null fills the 16 name bytes of the stored record.
                 m.vName = std::vector<uint8_t>(15, 3);
                 m.vName.push_back(0);
             }),
         0, RFD_STATUS_OK, RFD_MESSAGE_TYPE_FSET_METADATA},
        {"an escaped figure past its table",
         fWith(
             [](Meta& m) {
                 m.vName = {31, 27, 20, 0};
             }),
         0, RFD_TEXT_NO_ENTRY, RFD_MESSAGE_TYPE_FSET_METADATA},
        {"an empty name", fWith([](Meta& m) { m.vName = {0}; }), 0, RFD_STATUS_OK,
         RFD_MESSAGE_TYPE_FSET_METADATA},
    };
    for (const Case& sCase : asCases)
    {
        const RFD_MESSAGE_CONFIG_STRUCT sConfig = sClient(sCase.un32Client);
        // Client 7 reads a 4-bit carousel, so the message must be built with that width; a 3-bit
        // field would shift all later fields by one bit.
        const Bytes vMessage = sCase.un32Client >= 7 ? sCase.sMeta.build(4, 4) : sCase.sMeta.build();
        const Parsed sOut = sParse(vMessage, sConfig);
        EXPECT_EQ(sOut.eStatus, sCase.eStatus) << sCase.pacWhat;
        EXPECT_EQ(sOut.eType, sCase.eType) << sCase.pacWhat;
    }
}

TEST(RfdMessage, CrcTruncationAndCarousels)
{
    // One flipped bit with the CRC kept.
    Bytes vFlipped = Meta{}.build();
    // Mask 0x10 in byte 5 is bit 43 of the message, the second bit of the set size, which becomes
    // 0x40000005. That value is over the size limit too, so the CRC status below shows that the
    // checksum is tested before the fields.
    vFlipped[5] ^= 0x10;
    EXPECT_EQ(sParse(vFlipped, sClient(0)).eStatus, RFD_MSG_BAD_CRC);
    EXPECT_EQ(sParse(vFlipped, sClient(0)).eType, RFD_MESSAGE_TYPE_NOT_PARSED);
    // Every cut of a message is refused.
    const Bytes vMeta = Meta{}.build();
    // Covers lengths 0 to 27 of the 28-byte message. Only "not OK" is asked for, because which
    // check fails first depends on where the cut falls.
    for (size_t tLength = 0; tLength < vMeta.size(); ++tLength)
    {
        const Bytes vCut(vMeta.begin(), vMeta.begin() + static_cast<long>(tLength));
        EXPECT_NE(sParse(vCut, sClient(0)).eStatus, RFD_STATUS_OK) << tLength;
    }
    // A message shorter than its CRC.
    EXPECT_EQ(sParse(Bytes{1, 2, 3}, sClient(0)).eStatus, RFD_MSG_SEEK_FAILED);
    // Starts with a type that looks like success, to show that the parser resets it even when it
    // refuses a null stream.
    RFD_MESSAGE_TYPE eType = RFD_MESSAGE_TYPE_FSET_METADATA;
    const RFD_MESSAGE_CONFIG_STRUCT sConfig = sClient(0);
    EXPECT_EQ(RFD_ParseMessage(&eType, nullptr, nullptr, nullptr, 10, &sConfig), RFD_MSG_NO_STREAM);
    EXPECT_EQ(eType, RFD_MESSAGE_TYPE_NOT_PARSED);

    // Metadata without a file-set record, and blocks before the block carousel is known.
    const Parsed sNoRecord = sParse(vMeta, sClient(0), false);
    EXPECT_EQ(sNoRecord.eStatus, RFD_STATUS_OK);
    EXPECT_EQ(sNoRecord.eType, RFD_MESSAGE_TYPE_OTHER);
    const Parsed sEarly = sParse(Block{}.build(), sClient(0));
    EXPECT_EQ(sEarly.eStatus, RFD_STATUS_OK);
    EXPECT_EQ(sEarly.eType, RFD_MESSAGE_TYPE_OTHER);
    const Parsed sNoBlock = sParse(Block{}.build(), sClient(0, 5), true, false);
    EXPECT_EQ(sNoBlock.eType, RFD_MESSAGE_TYPE_OTHER);
    Block sOther;
    sOther.un32Carousel = 6;
    EXPECT_EQ(sParse(sOther.build(), sClient(0, 5)).eType, RFD_MESSAGE_TYPE_OTHER);
}

TEST(RfdMessage, FragmentCountsAndExtensions)
{
    Meta sSixteen;
    sSixteen.vFiles.assign(16, File{});
    for (uint32_t i = 0; i < 16; ++i)
    {
        // Distinct ids show that the entries keep their order; the last slot must hold 100 + 15 =
        // 115.
        sSixteen.vFiles[i].un32Id = 100 + i;
    }
    const Parsed sOut = sParse(sSixteen.build(), sClient(0));
    ASSERT_EQ(sOut.eStatus, RFD_STATUS_OK);
    ASSERT_EQ(sOut.sFset.un8NumFiles, 16);
    EXPECT_EQ(sOut.sFset.asFiles[15].un16FileId, 115);

    // The DMI is the first 10 bits of the extension; the rest is kept whole.
    Meta sExt;
    sExt.oExt = Bytes{0xAB, 0xCD, 0xEF};
    const Parsed sWithExt = sParse(sExt.build(), sClient(0));
    ASSERT_EQ(sWithExt.eStatus, RFD_STATUS_OK);
    // 0xAB 0xCD is 10101011 11001101, whose first ten bits are 1010101111, or 0x2AF. These bits
    // are read out but not removed, so the stored extension still has all three bytes.
    EXPECT_EQ(sWithExt.sFset.un16BlkMsgDmi, 0xABCD >> 6);
    EXPECT_EQ(sWithExt.sFset.un8ExtLen, 3);
    EXPECT_EQ(sWithExt.sFset.aun8Ext[2], 0xEF);
    RFD_FSET_INFO_STRUCT sCleared = sWithExt.sFset;
    RFD_ClearFileSetExtension(&sCleared);
    EXPECT_EQ(sCleared.un16BlkMsgDmi, 0);

    Meta sLong;
    // The longest extension the 7-bit field can express, written as 127.
    sLong.oExt = Bytes(128, 0x11);
    const Parsed sLongOut = sParse(sLong.build(), sClient(0));
    EXPECT_EQ(sLongOut.eStatus, RFD_STATUS_OK);
    EXPECT_EQ(sLongOut.sFset.un8ExtLen, 128);
}

// Checks the index width of the block types, the payload limits of two clients and the extension.
// The payload length is derived by the parser, so these rows also test that arithmetic.
TEST(RfdMessage, BlockMessages)
{
    struct Case
    {
        const char* pacWhat; // the message
        Block sBlock;        // its fields
        RFD_STATUS eStatus;  // expected status
        uint32_t un32Index;  // expected index or check id
        size_t tPayload;     // expected payload bytes
    };
    auto fWith = [](auto fChange)
    {
        Block sBlock;
        fChange(sBlock);
        return sBlock;
    };
    // The type is expected to be block even in the refused rows, because the carousel decides it
    // before the block's own fields are checked. Type 1 has no index on the wire, so its index
    // reads as 0.
    const Case asCases[] = {
        {"source block 77", fWith([](Block& b) { b.un32Index = 77; }), RFD_STATUS_OK, 77, 5},
        {"check block type 1", fWith([](Block& b) { b.un32Type = 1; }), RFD_STATUS_OK, 0, 5},
        {"check block type 2",
         fWith(
             [](Block& b)
             {
                 b.un32Type = 2;
                 // Uses the full 20 bits; read as a 13-bit index it would come out as 0x1CDE.
                 b.un32Index = 0xABCDE;
             }),
         RFD_STATUS_OK, 0xABCDE, 5},
        {"check block type 3",
         fWith(
             [](Block& b)
             {
                 b.un32Type = 3;
                 b.un32Index = 1;
             }),
         RFD_STATUS_OK, 1, 5},
        {"block type 4", fWith([](Block& b) { b.un32Type = 4; }), RFD_MSG_BAD_BLOCK_TYPE, 0, 0},
        {"payload 8192", fWith([](Block& b) { b.vPayload.assign(8192, 7); }), RFD_STATUS_OK, 0, 8192},
        {"payload 8193", fWith([](Block& b) { b.vPayload.assign(8193, 7); }), RFD_MSG_BAD_BLOCK_LEN, 0, 0},
        {"payload 0", fWith([](Block& b) { b.vPayload.clear(); }), RFD_STATUS_OK, 0, 0},
        {"extension",
         fWith(
             [](Block& b) {
                 // The payload must stay 5 with an extension present: 18 bytes in all, less 4 CRC,
                 // 5 header, 1 length byte and 3 extension bytes.
                 b.vExt = {1, 2, 3};
             }),
         RFD_STATUS_OK, 0, 5},
    };
    for (const Case& sCase : asCases)
    {
        const Parsed sOut = sParse(sCase.sBlock.build(), sClient(0, 5));
        EXPECT_EQ(sOut.eType, RFD_MESSAGE_TYPE_BLOCK) << sCase.pacWhat;
        EXPECT_EQ(sOut.eStatus, sCase.eStatus) << sCase.pacWhat;
        // The record is compared only after a successful parse; nothing is assumed about its
        // contents after a refusal.
        if (sCase.eStatus == RFD_STATUS_OK)
        {
            EXPECT_EQ(sOut.sBlock.un32BlockIndex, sCase.un32Index) << sCase.pacWhat;
            EXPECT_EQ(sOut.sBlock.un16PayloadLen, sCase.tPayload) << sCase.pacWhat;
            EXPECT_EQ(sOut.sBlock.un8ExtLen, sCase.sBlock.vExt.size()) << sCase.pacWhat;
            EXPECT_EQ(Bytes(sOut.sBlock.aun8Ext, sOut.sBlock.aun8Ext + sOut.sBlock.un8ExtLen),
                      sCase.sBlock.vExt);
        }
    }
    // Movies allow 5120 bytes.
    Block sMovies;
    sMovies.vPayload.assign(5121, 1);
    EXPECT_EQ(sParse(sMovies.build(), sClient(1, 5)).eStatus, RFD_MSG_BAD_BLOCK_LEN);

    // A type-0 block of 9 bytes: the header, then the CRC, whose first byte reads as the
    // extension length: the payload would be negative.
    BitWriter sShort;
    // The smallest complete type-0 block has 10 bytes: 5 header, 1 extension length and 4 CRC. The
    // "payload 0" row above has that size and is accepted; this message is one byte shorter.
    sShort.put(4, 1).put(3, 5).put(16, 1).put(3, 0).put(13, 0).padToByte();
    const Bytes vShort = sShort.crc().bytes();
    ASSERT_EQ(vShort.size(), 9u);
    EXPECT_EQ(sParse(vShort, sClient(0, 5)).eStatus, RFD_MSG_SHORT);
}

TEST(RfdMessage, Peeks)
{
    const Bytes vBlock = Block{}.build();
    uint32_t un32Version = 0;
    uint32_t un32Carousel = 0;
    // The carousel width is passed in as a number, so this peek needs no client configuration.
    // Version and carousel together take 4 + 3 bits, all within the first byte.
    EXPECT_EQ(RFD_PeekMessageHeader(vBlock.data(), vBlock.size(), 3, &un32Version, &un32Carousel),
              RFD_STATUS_OK);
    EXPECT_EQ(un32Version, 1u);
    EXPECT_EQ(un32Carousel, 5u);
    EXPECT_EQ(RFD_PeekMessageHeader(vBlock.data(), 0, 3, &un32Version, &un32Carousel), RFD_MSG_SHORT);
    EXPECT_EQ(RFD_PeekMessageHeader(nullptr, 4, 3, &un32Version, &un32Carousel), RFD_MSG_NO_STREAM);

    // A peek at the file id reports a foreign or unknown block carousel as an error status,
    // whereas the full parser returns OK with type other for the same message.
    struct Case
    {
        int32_t n32BlockCarousel; // the client's block carousel
        Block sBlock;             // the message
        size_t tLength;           // bytes given (0: all)
        RFD_STATUS eStatus;       // expected
    };
    Block sV2;
    sV2.un32Version = 2;
    Block sId;
    sId.un32FileId = 0xBEEF;
    // The file id ends at bit 23 (4 + 3 + 16), so the two bytes of the last row cannot hold it.
    const Case asCases[] = {
        {5, sId, 0, RFD_STATUS_OK},
        {RFD_CAROUSEL_UNKNOWN, Block{}, 0, RFD_MSG_NOT_BLOCK_CAROUSEL},
        {4, Block{}, 0, RFD_MSG_NOT_BLOCK_CAROUSEL},
        {5, sV2, 0, RFD_MSG_BAD_VERSION},
        {5, Block{}, 2, RFD_MSG_SHORT},
    };
    for (const Case& sCase : asCases)
    {
        const Bytes vMessage = sCase.sBlock.build();
        const RFD_MESSAGE_CONFIG_STRUCT sConfig = sClient(0, sCase.n32BlockCarousel);
        uint16_t un16FileId = 0;
        EXPECT_EQ(RFD_PeekBlockFileId(vMessage.data(), sCase.tLength == 0 ? vMessage.size() : sCase.tLength,
                                      &sConfig, &un16FileId),
                  sCase.eStatus);
        if (sCase.eStatus == RFD_STATUS_OK)
        {
            // The expected id is fixed, so a further row that succeeds must also be built from
            // sId.
            EXPECT_EQ(un16FileId, 0xBEEF);
        }
    }
}

// Follows the order a receiver needs: metadata first, then its block carousel is stored in the
// configuration, and only then are blocks recognised.
TEST(RfdMessage, CollectorBufferParse)
{
    // Static, so that the message buffer and the parsed record inside it do not take up stack.
    static RFDR_COLLECTOR_BUFFER_STRUCT sBuffer = {};
    sBuffer.un32BufferSize = RFD_COLLECTOR_BUFFER_BYTES;
    sBuffer.sConfig = sClient(0);
    const Bytes vMeta = Meta{}.build();
    memcpy(sBuffer.aun8Message, vMeta.data(), vMeta.size());
    sBuffer.un32Length = static_cast<uint32_t>(vMeta.size());
    ASSERT_EQ(RFD_ParseCollectorMessage(&sBuffer, TRUE), RFD_STATUS_OK);
    EXPECT_EQ(sBuffer.eType, RFD_MESSAGE_TYPE_FSET_METADATA);
    EXPECT_STREQ(sBuffer.uRecord.sFset.acName, "U0102");

    // Taken from the record now, because the next parse on this buffer stores a block in uRecord.
    sBuffer.sConfig.n32BlockCarouselId = sBuffer.uRecord.sFset.un8BlkCarouselId;
    const Bytes vBlock = Block{}.build();
    memcpy(sBuffer.aun8Message, vBlock.data(), vBlock.size());
    sBuffer.un32Length = static_cast<uint32_t>(vBlock.size());
    ASSERT_EQ(RFD_ParseCollectorMessage(&sBuffer, TRUE), RFD_STATUS_OK);
    EXPECT_EQ(sBuffer.eType, RFD_MESSAGE_TYPE_BLOCK);
    EXPECT_EQ(sBuffer.uRecord.sBlock.un16PayloadLen, 5);
    // The same bytes are parsed again with blocks not wanted: the status is still OK but the type
    // becomes other.
    ASSERT_EQ(RFD_ParseCollectorMessage(&sBuffer, FALSE), RFD_STATUS_OK);
    EXPECT_EQ(sBuffer.eType, RFD_MESSAGE_TYPE_OTHER);

    // A length beyond the buffer's capacity is refused like a missing stream, so the parser does
    // not read past the array.
    sBuffer.un32Length = RFD_COLLECTOR_BUFFER_BYTES + 1;
    EXPECT_EQ(RFD_ParseCollectorMessage(&sBuffer, TRUE), RFD_MSG_NO_STREAM);
    EXPECT_EQ(RFD_ParseCollectorMessage(nullptr, TRUE), RFD_MSG_NO_STREAM);
}

TEST(RfdFileSetRecord, AcceptedRecordRoundTripsWithZeroPadding)
{
    Meta sMeta;
    sMeta.oExt = Bytes{0x12, 0x34, 0x56};
    sMeta.vFiles.push_back(File{7, 100, 1000, 0xCAFEBABE});
    const Parsed sOut = sParse(sMeta.build(), sClient(0));
    ASSERT_EQ(sOut.eStatus, RFD_STATUS_OK);

    uint8_t aun8Bytes[RFD_FSET_INFO_BYTES];
    // Filled with a non-zero pattern, so a padding byte the writer fails to clear shows up as 0xEE
    // in the zero checks below.
    memset(aun8Bytes, 0xEE, sizeof aun8Bytes);
    RFD_FileSetInfoToBytes(&sOut.sFset, aun8Bytes);
    // Field by field, little-endian.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(aun8Bytes)), "U0102");
    EXPECT_EQ(Bytes(aun8Bytes + 16, aun8Bytes + 20), (Bytes{5, 0, 0, 0}));
    EXPECT_EQ(aun8Bytes[20], 5);
    EXPECT_EQ(aun8Bytes[21], 0);
    EXPECT_EQ(Bytes(aun8Bytes + 22, aun8Bytes + 24), (Bytes{0x48, 0x00})); // 0x1234 >> 6
    EXPECT_EQ(Bytes(aun8Bytes + 32, aun8Bytes + 36), (Bytes{0x23, 0x01, 0, 0}));
    EXPECT_EQ(aun8Bytes[36], 2);
    EXPECT_EQ(Bytes(aun8Bytes + 37, aun8Bytes + 40), (Bytes{0, 0, 0}));
    // File entries start at offset 40 and take 16 bytes: id at 0, CRC at 4, size at 8 and block
    // length at 12, with the gaps zeroed. So 1000, or 0x03E8, is stored as E8 03 00 00.
    const uint8_t* pun8Second = aun8Bytes + 40 + 16;
    EXPECT_EQ(Bytes(pun8Second, pun8Second + 16),
              (Bytes{7, 0, 0, 0, 0xBE, 0xBA, 0xFE, 0xCA, 0xE8, 0x03, 0, 0, 100, 0, 0, 0}));
    // The two used entries end at 72 and the table of sixteen ends at 40 + 16 * 16 = 296; the
    // unused slots must be zero so that equal records give equal bytes.
    for (size_t i = 40 + 2 * 16; i < 296; ++i)
    {
        ASSERT_EQ(aun8Bytes[i], 0) << i;
    }
    EXPECT_EQ(aun8Bytes[296], 3);
    EXPECT_EQ(Bytes(aun8Bytes + 297, aun8Bytes + 300), (Bytes{0x12, 0x34, 0x56}));
    for (size_t i = 300; i < RFD_FSET_INFO_BYTES; ++i)
    {
        ASSERT_EQ(aun8Bytes[i], 0) << i;
    }

    const RFD_MESSAGE_CONFIG_STRUCT sConfig = sClient(0);
    RFD_FSET_INFO_STRUCT sBack = {};
    ASSERT_EQ(RFD_FileSetInfoFromBytes(aun8Bytes, sizeof aun8Bytes, &sConfig, &sBack), RFD_STATUS_OK);
    // Compares whole structs, unused slots included, which works because both records start
    // zeroed.
    EXPECT_EQ(memcmp(&sBack, &sOut.sFset, sizeof sBack), 0);
    uint8_t aun8Again[RFD_FSET_INFO_BYTES];
    RFD_FileSetInfoToBytes(&sBack, aun8Again);
    EXPECT_EQ(memcmp(aun8Again, aun8Bytes, sizeof aun8Bytes), 0);

    // A reset record loads as it is.
    const RFD_FSET_INFO_STRUCT sReset = {};
    // Its file count is 0, which a metadata message cannot express, yet the loader must take it.
    // sBack still holds two files from the load above, so the count also shows that it is
    // overwritten.
    RFD_FileSetInfoToBytes(&sReset, aun8Bytes);
    EXPECT_EQ(RFD_FileSetInfoFromBytes(aun8Bytes, sizeof aun8Bytes, &sConfig, &sBack), RFD_STATUS_OK);
    EXPECT_EQ(sBack.un8NumFiles, 0);
}

// Stored bytes may be damaged after the message was accepted, so the loader must refuse the same
// bad values with the same statuses as the parser.
TEST(RfdFileSetRecord, TheLoaderRepeatsEveryCheck)
{
    const Parsed sOut = sParse(Meta{}.build(), sClient(0));
    ASSERT_EQ(sOut.eStatus, RFD_STATUS_OK);
    uint8_t aun8Good[RFD_FSET_INFO_BYTES];
    RFD_FileSetInfoToBytes(&sOut.sFset, aun8Good);
    struct Case
    {
        const char* pacWhat; // the damage
        size_t tAt;          // byte changed
        uint8_t un8Value;    // its new value
        RFD_STATUS eStatus;  // expected
    };
    // A row changes one byte of a little-endian field. Offset 40 + 13 is the high byte of the
    // first BlkLen, where 0x20 turns 5 into 8197, above 8192; offset 19 is the top byte of the set
    // size, where 0x80 makes it negative.
    const Case asCases[] = {
        {"Num 17", 36, 17, RFD_MSG_TOO_MANY_FILES},
        {"CodeType 3", 24, 3, RFD_MSG_BAD_CODE_TYPE},
        {"CompType 2", 28, 2, RFD_MSG_BAD_COMP_TYPE},
        {"ExtLen 129", 296, 129, RFD_MSG_SHORT},
        {"BlkLen 0x2001", 40 + 13, 0x20, RFD_MSG_BAD_BLOCK_LEN}, // 0x2005
        {"BlkLen 0", 40 + 12, 0, RFD_MSG_BAD_BLOCK_LEN},
        {"FileSize above the maximum", 40 + 11, 0x80, RFD_MSG_BAD_FILE_SIZE},
        {"set size negative as i32", 19, 0x80, RFD_MSG_BAD_FILE_SIZE},
        {"block carousel = metadata carousel", 20, 3, RFD_MSG_NOT_BLOCK_CAROUSEL},
    };
    const RFD_MESSAGE_CONFIG_STRUCT sConfig = sClient(0);
    for (const Case& sCase : asCases)
    {
        uint8_t aun8Bytes[RFD_FSET_INFO_BYTES];
        // Starts again from the good record, so damage from one row does not carry over to the
        // next.
        memcpy(aun8Bytes, aun8Good, sizeof aun8Bytes);
        aun8Bytes[sCase.tAt] = sCase.un8Value;
        RFD_FSET_INFO_STRUCT sBack = {};
        EXPECT_EQ(RFD_FileSetInfoFromBytes(aun8Bytes, sizeof aun8Bytes, &sConfig, &sBack), sCase.eStatus)
            << sCase.pacWhat;
    }
    uint8_t aun8Bytes[RFD_FSET_INFO_BYTES];
    memcpy(aun8Bytes, aun8Good, sizeof aun8Bytes);
    // Fills the name field completely and so leaves no terminating null inside it; without that
    // check, reading the name as a string would run on into the set size.
    memset(aun8Bytes, 'N', RFD_NAME_BYTES);
    RFD_FSET_INFO_STRUCT sBack = {};
    EXPECT_EQ(RFD_FileSetInfoFromBytes(aun8Bytes, sizeof aun8Bytes, &sConfig, &sBack), RFD_MSG_SHORT);
    EXPECT_EQ(RFD_FileSetInfoFromBytes(aun8Good, RFD_FSET_INFO_BYTES - 1, &sConfig, &sBack), RFD_MSG_SHORT);
    // The configuration is optional here: the good record also loads with a null one.
    EXPECT_EQ(RFD_FileSetInfoFromBytes(aun8Good, RFD_FSET_INFO_BYTES, nullptr, &sBack), RFD_STATUS_OK);
}

} // namespace
