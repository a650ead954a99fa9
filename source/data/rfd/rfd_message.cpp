// File-delivery over-the-air messages and the stored file-set record.
#include "data/rfd/rfd_message.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <zlib.h>

namespace
{

// Field widths of the messages.
constexpr uint32_t VERSION_BITS = 4;
constexpr uint32_t SIZE_BITS = 32;
constexpr uint32_t CODE_TYPE_BITS = 3;
constexpr uint32_t COMP_TYPE_BITS = 3;
constexpr uint32_t LIFETIME_BITS = 14;
// The count travels minus one, so 4 bits cover 1 to 16 fragments, exactly the RFD_MAX_FILES slots
// of a record. A wider field would let the parse loop run past asFiles.
constexpr uint32_t FILE_COUNT_BITS = 4;
constexpr uint32_t FILE_ID_BITS = 16;
constexpr uint32_t BLK_LEN_BITS = 14;
// 24 bits reach 16777215, so for a client whose maximum is 16777216 a fragment size is refused
// only when it is 0.
constexpr uint32_t FILE_SIZE_BITS = 24;
constexpr uint32_t FILE_CRC_BITS = 32;
constexpr uint32_t EXT_FLAG_BITS = 1;
// Also sent minus one: 7 bits give 1 to 128 bytes, which fits the 131 bytes of aun8Ext.
constexpr uint32_t EXT_LEN_BITS = 7;
constexpr uint32_t DMI_BITS = 10;
constexpr uint32_t BLOCK_TYPE_BITS = 3;
constexpr uint32_t BLOCK_INDEX_BITS = 13;
constexpr uint32_t CHECK_ID_BITS = 20;
constexpr uint32_t BLOCK_EXT_LEN_BITS = 8;
constexpr uint32_t BYTE_BITS = 8;
// Must stay equal to RFD_CRC_BITS / 8: the bit count finds the CRC in the stream, this one takes
// it off the bytes that are checksummed.
constexpr uint32_t CRC_BYTES = 4;

// Block types.
constexpr uint32_t BLOCK_SOURCE = 0;
constexpr uint32_t BLOCK_CHECK_PLAIN = 1;

// Offsets in "fset.dat".
constexpr size_t AT_NAME = 0;
constexpr size_t AT_SIZE = 16;
constexpr size_t AT_BLK_CAROUSEL = 20;
constexpr size_t AT_DMI = 22;
constexpr size_t AT_CODE_TYPE = 24;
constexpr size_t AT_COMP_TYPE = 28;
constexpr size_t AT_LIFETIME = 32;
constexpr size_t AT_NUM_FILES = 36;
constexpr size_t AT_FILES = 40;
constexpr size_t FILE_INFO_BYTES = 16;
// This offset and the next three count from the start of a fragment's 16-byte entry, not of the
// record. Entry i starts at 40 + 16 * i, so the CRC of entry 2 lies at 40 + 32 + 4 = 76.
constexpr size_t AT_FILE_ID = 0;
constexpr size_t AT_FILE_CRC = 4;
constexpr size_t AT_FILE_SIZE = 8;
constexpr size_t AT_FILE_BLK_LEN = 12;
constexpr size_t AT_EXT_LEN = 296;
constexpr size_t AT_EXT = 297;

static_assert(sizeof(RFD_FILE_INFO_STRUCT) == FILE_INFO_BYTES, "a fragment description is 16 bytes");
// 40 + 16 * 16 = 296, so a change to the fragment count or entry size stops the build instead of
// shifting the stored layout.
static_assert(AT_FILES + RFD_MAX_FILES * FILE_INFO_BYTES == AT_EXT_LEN, "fragments end at the extension");
static_assert(AT_EXT + RFD_FSET_EXT_ROOM == RFD_FSET_INFO_BYTES, "the extension room ends the record");

// Reads a field; 56 when it runs past the end.
bool bRead(RFD_BITSTREAM_STRUCT* psStream, uint32_t un32Bits, uint32_t* pun32Value)
{
    // The stream call returns 0 on success; turned into a bool, reads can be chained with || and
    // stop at the first that fails.
    return RFD_BitStreamReadBits(psStream, un32Bits, pun32Value) == 0;
}

// The block carousel a metadata message names must be one a block message can carry, and not
// the metadata carousel itself (later metadata would parse as blocks).
bool bUsableBlockCarousel(uint32_t un32Carousel, const RFD_MESSAGE_CONFIG_STRUCT* psConfig)
{
    // The metadata field can be wider than the carousel id in a message header. With a 3-bit id
    // and metadata on carousel 3, a field value of 9 is refused (not below 8), 3 is refused as the
    // metadata carousel, and 4 passes.
    return un32Carousel < (1u << psConfig->un8CarouselIdBits) &&
           un32Carousel != psConfig->un8MetadataCarouselId;
}

// A fragment description within the client's limits: block length and size neither 0 (the
// block count divides by the block length) nor above the maxima.
RFD_STATUS eCheckFile(const RFD_FILE_INFO_STRUCT* psFile, uint32_t un32MaxBlockLen, uint32_t un32MaxFileSize)
{
    // The block length is tested first, so a fragment with both values bad reports the block
    // length.
    if (psFile->un16BlkLen == 0 || psFile->un16BlkLen > un32MaxBlockLen)
    {
        return RFD_MSG_BAD_BLOCK_LEN;
    }
    if (psFile->un32FileSize == 0 || psFile->un32FileSize > un32MaxFileSize)
    {
        return RFD_MSG_BAD_FILE_SIZE;
    }
    return RFD_STATUS_OK;
}

// The cap at RFD_BLOCK_PAYLOAD_ROOM holds even if a client is configured with a longer block;
// eParseBlock relies on it to keep the payload copy inside aun8Payload.
uint32_t un32MaxBlockLen(const RFD_MESSAGE_CONFIG_STRUCT* psConfig)
{
    return std::min<uint32_t>(psConfig->un16MaxBlockLen, RFD_BLOCK_PAYLOAD_ROOM);
}

// Sizes are 32-bit on the wire: compared unsigned, so no value passes by being negative.
uint32_t un32MaxFileSize(const RFD_MESSAGE_CONFIG_STRUCT* psConfig)
{
    // A negative maximum becomes 0, which refuses every fragment, rather than wrapping to a huge
    // unsigned limit.
    return psConfig->n32MaxFileSize < 0 ? 0 : static_cast<uint32_t>(psConfig->n32MaxFileSize);
}

// Expects the stream just behind the carousel id and a zeroed record, so that fields the message
// leaves out stay 0. Each read starts where the last one ended, so the reads must keep this order.
// A refusal returns at once and leaves the fields read so far in the record.
RFD_STATUS eParseMetadata(RFD_BITSTREAM_STRUCT* psStream, const RFD_MESSAGE_CONFIG_STRUCT* psConfig,
                          RFD_FSET_INFO_STRUCT* psFset)
{
    // 15 characters at most leave the last byte of the zeroed acName as its NUL.
    RFD_STATUS eStatus = RFD_DecodeText5(psFset->acName, RFD_NAME_MAX_CHARS, psStream, RFD_NAME_MAX_CODES);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    uint32_t un32Value = 0;
    if (!bRead(psStream, SIZE_BITS, &un32Value))
    {
        return RFD_MSG_SHORT;
    }
    // The limit never exceeds the int32_t maximum, so the cast below keeps the value. Unlike a
    // fragment's size, a file-set size of 0 passes.
    if (un32Value > un32MaxFileSize(psConfig))
    {
        return RFD_MSG_BAD_FILE_SIZE;
    }
    psFset->n32Size = static_cast<int32_t>(un32Value);
    if (!bRead(psStream, psConfig->un8BlkCarouselBits, &un32Value))
    {
        return RFD_MSG_SHORT;
    }
    if (!bUsableBlockCarousel(un32Value, psConfig))
    {
        return RFD_MSG_NOT_BLOCK_CAROUSEL;
    }
    psFset->un8BlkCarouselId = static_cast<uint8_t>(un32Value);
    if (!bRead(psStream, CODE_TYPE_BITS, &psFset->un32CodeType))
    {
        return RFD_MSG_SHORT;
    }
    if (psFset->un32CodeType > RFD_CODE_TYPE_MAX)
    {
        return RFD_MSG_BAD_CODE_TYPE;
    }
    if (!bRead(psStream, COMP_TYPE_BITS, &psFset->un32CompType))
    {
        return RFD_MSG_SHORT;
    }
    if (psFset->un32CompType > RFD_COMP_TYPE_MAX)
    {
        return RFD_MSG_BAD_COMP_TYPE;
    }
    if (!bRead(psStream, LIFETIME_BITS, &psFset->un32LifeTime) ||
        !bRead(psStream, FILE_COUNT_BITS, &un32Value))
    {
        return RFD_MSG_SHORT;
    }
    // Undoes the minus-one coding: a field of 0 means one fragment, 15 means 16. A parsed record
    // therefore never has 0 fragments, which is left to mean a reset record.
    psFset->un8NumFiles = static_cast<uint8_t>(un32Value + 1);
    for (uint32_t i = 0; i < psFset->un8NumFiles; ++i)
    {
        RFD_FILE_INFO_STRUCT* psFile = &psFset->asFiles[i];
        // bRead stores 32 bits, so the 16-bit and 14-bit fields go through locals before they are
        // narrowed into the record without loss.
        uint32_t un32Id = 0;
        uint32_t un32BlkLen = 0;
        if (!bRead(psStream, FILE_ID_BITS, &un32Id) || !bRead(psStream, BLK_LEN_BITS, &un32BlkLen) ||
            !bRead(psStream, FILE_SIZE_BITS, &psFile->un32FileSize) ||
            !bRead(psStream, FILE_CRC_BITS, &psFile->un32Crc))
        {
            return RFD_MSG_SHORT;
        }
        psFile->un16FileId = static_cast<uint16_t>(un32Id);
        psFile->un16BlkLen = static_cast<uint16_t>(un32BlkLen);
        eStatus = eCheckFile(psFile, un32MaxBlockLen(psConfig), un32MaxFileSize(psConfig));
        if (eStatus != RFD_STATUS_OK)
        {
            return eStatus;
        }
    }
    if (!bRead(psStream, EXT_FLAG_BITS, &un32Value))
    {
        return RFD_MSG_SHORT;
    }
    if (un32Value != 0)
    {
        if (!bRead(psStream, EXT_LEN_BITS, &un32Value))
        {
            return RFD_MSG_SHORT;
        }
        psFset->un8ExtLen = static_cast<uint8_t>(un32Value + 1);
        // An extension of a single byte can be read but is refused here, since the DMI below takes
        // its bits from the first two bytes.
        if (RFD_BitStreamReadBytes(psStream, psFset->un8ExtLen, psFset->aun8Ext) != 0 ||
            psFset->un8ExtLen < RFD_FSET_EXT_MIN)
        {
            return RFD_MSG_SHORT;
        }
        // The DMI is the top 10 bits of the first two extension bytes: they are joined into 16
        // bits and shifted right by 16 - 10 = 6. Bytes 0x12 0x40 give 0x1240 >> 6 = 0x49. Without
        // an extension it keeps the 0 of the cleared record.
        psFset->un16BlkMsgDmi = static_cast<uint16_t>(
            ((static_cast<uint32_t>(psFset->aun8Ext[0]) << BYTE_BITS) | psFset->aun8Ext[1]) >>
            (2 * BYTE_BITS - DMI_BITS));
    }
    if (RFD_BitStreamSeek(psStream, 0, RFD_SEEK_NEXT_BYTE) != 0)
    {
        return RFD_MSG_SEEK_FAILED;
    }
    // Length and position count bits. Metadata has no open-ended part, so after the padding
    // exactly the 32 CRC bits must remain; extra bytes are refused as well as missing ones.
    if (RFD_BitStreamGetLength(psStream) - RFD_BitStreamGetPosition(psStream) !=
        static_cast<int32_t>(RFD_CRC_BITS))
    {
        return RFD_MSG_BAD_LENGTH;
    }
    return RFD_STATUS_OK;
}

// Expects the stream behind the carousel id and a zeroed record. The header fields come first,
// then padding to a byte boundary, then the extension; the payload has no length field and is
// whatever lies between the extension and the CRC.
RFD_STATUS eParseBlock(RFD_BITSTREAM_STRUCT* psStream, const RFD_MESSAGE_CONFIG_STRUCT* psConfig,
                       RFD_BLOCK_MSG_STRUCT* psBlock)
{
    uint32_t un32Value = 0;
    if (!bRead(psStream, FILE_ID_BITS, &un32Value) ||
        !bRead(psStream, BLOCK_TYPE_BITS, &psBlock->un32BlockType))
    {
        return RFD_MSG_SHORT;
    }
    psBlock->un16FileId = static_cast<uint16_t>(un32Value);
    if (psBlock->un32BlockType > RFD_BLOCK_TYPE_MAX)
    {
        return RFD_MSG_BAD_BLOCK_TYPE;
    }
    // The type decides the index field: type 0 has a 13-bit block number, types 2 and 3 a 20-bit
    // check-block id, and type 1 none, so its index stays 0 from the cleared record.
    if (psBlock->un32BlockType == BLOCK_SOURCE)
    {
        if (!bRead(psStream, BLOCK_INDEX_BITS, &psBlock->un32BlockIndex))
        {
            return RFD_MSG_SHORT;
        }
    }
    else if (psBlock->un32BlockType != BLOCK_CHECK_PLAIN &&
             !bRead(psStream, CHECK_ID_BITS, &psBlock->un32BlockIndex))
    {
        return RFD_MSG_SHORT;
    }
    // With a 3-bit carousel id a source block's header takes 4 + 3 + 16 + 3 + 13 = 39 bits, so one
    // padding bit is skipped before the extension length.
    if (RFD_BitStreamSeek(psStream, 0, RFD_SEEK_NEXT_BYTE) != 0)
    {
        return RFD_MSG_SEEK_FAILED;
    }
    if (!bRead(psStream, BLOCK_EXT_LEN_BITS, &un32Value))
    {
        return RFD_MSG_SHORT;
    }
    psBlock->un8ExtLen = static_cast<uint8_t>(un32Value);
    // An 8-bit length is at most 255, the size of aun8Ext, so this read needs no limit check of
    // its own.
    if (RFD_BitStreamReadBytes(psStream, psBlock->un8ExtLen, psBlock->aun8Ext) != 0)
    {
        return RFD_MSG_SHORT;
    }
    // A block too short to hold its CRC after the header leaves a negative payload: refused
    // before anything is copied.
    const int32_t n32Left = RFD_BitStreamGetLength(psStream) - RFD_BitStreamGetPosition(psStream);
    if (n32Left < static_cast<int32_t>(RFD_CRC_BITS))
    {
        return RFD_MSG_SHORT;
    }
    // With 40992 bits left, 40992 - 32 = 40960 bits make a payload of 5120 bytes.
    const uint32_t un32Payload =
        static_cast<uint32_t>(n32Left - static_cast<int32_t>(RFD_CRC_BITS)) / BYTE_BITS;
    // Has to come before the read below, which writes this many bytes into the fixed payload
    // buffer. It also keeps the length within 16 bits for un16PayloadLen.
    if (un32Payload > un32MaxBlockLen(psConfig))
    {
        return RFD_MSG_BAD_BLOCK_LEN;
    }
    if (RFD_BitStreamReadBytes(psStream, un32Payload, psBlock->aun8Payload) != 0)
    {
        return RFD_MSG_SHORT;
    }
    psBlock->un16PayloadLen = static_cast<uint16_t>(un32Payload);
    return RFD_STATUS_OK;
}

// A bit stream over a whole message.
RFD_STATUS eOpen(RFD_BITSTREAM_STRUCT* psStream, const uint8_t* pun8Message, size_t tLength)
{
    // The stream counts bits in an int32_t, so a message may have at most 2147483647 / 8 =
    // 268435455 bytes. The test stands before the multiplication, which || skips for a longer
    // message.
    if (pun8Message == nullptr ||
        tLength > static_cast<size_t>(std::numeric_limits<int32_t>::max()) / BYTE_BITS ||
        RFD_BitStreamInit(psStream, pun8Message, static_cast<int32_t>(tLength * BYTE_BITS)) != 0)
    {
        return RFD_MSG_NO_STREAM;
    }
    return RFD_STATUS_OK;
}

// Reads tBytes (up to 4) little-endian bytes, whatever the byte order of the host. It runs from
// the last byte down, so bytes 34 12 become 0x12, then 0x1234.
uint32_t un32Le(const uint8_t* pun8At, size_t tBytes)
{
    uint32_t un32Value = 0;
    for (size_t i = tBytes; i-- > 0;)
    {
        un32Value = (un32Value << BYTE_BITS) | pun8At[i];
    }
    return un32Value;
}

// The inverse of un32Le: writes the low tBytes bytes, lowest first, and drops higher ones. 0x1234
// in 2 bytes gives 34 12.
void vPutLe(uint8_t* pun8At, uint32_t un32Value, size_t tBytes)
{
    for (size_t i = 0; i < tBytes; ++i)
    {
        pun8At[i] = static_cast<uint8_t>(un32Value >> (BYTE_BITS * i));
    }
}

} // namespace

// Checks the CRC over the whole message, then the version, and only then uses the carousel id to
// pick the body parser. Only the record of the chosen kind is cleared and filled, so both pointers
// may refer to the same storage, as they do for a collector buffer.
RFD_STATUS RFD_ParseMessage(RFD_MESSAGE_TYPE* peType, RFD_FSET_INFO_STRUCT* psFset,
                            RFD_BLOCK_MSG_STRUCT* psBlock, const uint8_t* pun8Message, size_t tLength,
                            const RFD_MESSAGE_CONFIG_STRUCT* psConfig)
{
    // Stands in for a null peType, so the code below can set the type without testing the pointer
    // each time.
    RFD_MESSAGE_TYPE eIgnored = RFD_MESSAGE_TYPE_NOT_PARSED;
    RFD_MESSAGE_TYPE* peOut = peType != nullptr ? peType : &eIgnored;
    *peOut = RFD_MESSAGE_TYPE_NOT_PARSED;
    RFD_BITSTREAM_STRUCT sStream = {};
    if (psConfig == nullptr)
    {
        return RFD_MSG_NO_STREAM;
    }
    RFD_STATUS eStatus = eOpen(&sStream, pun8Message, tLength);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    // The CRC is the last 32 bits. It is read first, so that no header field is acted on before
    // the message has passed the check; the stream is then rewound to its start.
    if (RFD_BitStreamSeek(&sStream, -static_cast<int32_t>(RFD_CRC_BITS), RFD_SEEK_END) != 0)
    {
        return RFD_MSG_SEEK_FAILED;
    }
    uint32_t un32Crc = 0;
    if (!bRead(&sStream, RFD_CRC_BITS, &un32Crc))
    {
        return RFD_MSG_SHORT;
    }
    // The checksum covers everything but the four CRC bytes. The length limit in eOpen keeps the
    // count within zlib's uInt.
    const uLong ulComputed = crc32(0L, pun8Message, static_cast<uInt>(tLength - CRC_BYTES));
    if (static_cast<uint32_t>(ulComputed) != un32Crc)
    {
        return RFD_MSG_BAD_CRC;
    }
    (void)RFD_BitStreamSeek(&sStream, 0, RFD_SEEK_START);
    uint32_t un32Version = 0;
    uint32_t un32Carousel = 0;
    if (!bRead(&sStream, VERSION_BITS, &un32Version))
    {
        return RFD_MSG_SHORT;
    }
    if (un32Version != psConfig->un8Version)
    {
        return RFD_MSG_BAD_VERSION;
    }
    if (!bRead(&sStream, psConfig->un8CarouselIdBits, &un32Carousel))
    {
        return RFD_MSG_SHORT;
    }
    // The id is widened to 64 bits because the configured one is signed. Until metadata has named
    // a block carousel, or when the caller passes no block record, a block message falls through
    // and ends as RFD_MESSAGE_TYPE_OTHER.
    if (psBlock != nullptr && psConfig->n32BlockCarouselId != RFD_CAROUSEL_UNKNOWN &&
        static_cast<int64_t>(un32Carousel) == psConfig->n32BlockCarouselId)
    {
        memset(psBlock, 0, sizeof *psBlock);
        *peOut = RFD_MESSAGE_TYPE_BLOCK;
        // The type is already set when the body is parsed, here and for metadata below, so a
        // refused body still reports its kind beside a partly filled record. Callers must go by
        // the status, not by the type alone.
        return eParseBlock(&sStream, psConfig, psBlock);
    }
    if (psFset == nullptr || un32Carousel != psConfig->un8MetadataCarouselId)
    {
        *peOut = RFD_MESSAGE_TYPE_OTHER;
        return RFD_STATUS_OK;
    }
    memset(psFset, 0, sizeof *psFset);
    *peOut = RFD_MESSAGE_TYPE_FSET_METADATA;
    return eParseMetadata(&sStream, psConfig, psFset);
}

// The file set and the block share one union, so each parsed message overwrites the record of the
// one before; a file set needed later must be copied out first. The block carousel id in sConfig
// is only read here, so the caller has to set it once metadata has arrived.
RFD_STATUS RFD_ParseCollectorMessage(RFDR_COLLECTOR_BUFFER_STRUCT* psBuffer, BOOLEAN bAcceptBlocks)
{
    // On this return the buffer's eType keeps its earlier value.
    if (psBuffer == nullptr || psBuffer->un32Length > sizeof psBuffer->aun8Message)
    {
        return RFD_MSG_NO_STREAM;
    }
    RFD_MESSAGE_TYPE eType = RFD_MESSAGE_TYPE_NOT_PARSED;
    // A null block pointer is how blocks are declined: RFD_ParseMessage then treats them as
    // another carousel and returns status 0.
    const RFD_STATUS eStatus = RFD_ParseMessage(
        &eType, &psBuffer->uRecord.sFset, bAcceptBlocks ? &psBuffer->uRecord.sBlock : nullptr,
        psBuffer->aun8Message, psBuffer->un32Length, &psBuffer->sConfig);
    psBuffer->eType = eType;
    return eStatus;
}

// The caller supplies the carousel id width because it differs between clients (3 or 4 bits); a
// wrong width yields a wrong id, not an error. Both outputs are optional and are written only on
// success.
RFD_STATUS RFD_PeekMessageHeader(const uint8_t* pun8Message, size_t tLength, uint32_t un32CarouselIdBits,
                                 uint32_t* pun32Version, uint32_t* pun32CarouselId)
{
    RFD_BITSTREAM_STRUCT sStream = {};
    const RFD_STATUS eStatus = eOpen(&sStream, pun8Message, tLength);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    uint32_t un32Version = 0;
    uint32_t un32Carousel = 0;
    if (!bRead(&sStream, VERSION_BITS, &un32Version) || !bRead(&sStream, un32CarouselIdBits, &un32Carousel))
    {
        return RFD_MSG_SHORT;
    }
    if (pun32Version != nullptr)
    {
        *pun32Version = un32Version;
    }
    if (pun32CarouselId != nullptr)
    {
        *pun32CarouselId = un32Carousel;
    }
    return RFD_STATUS_OK;
}

// Walks the same leading fields as RFD_ParseMessage and stops after the file id, the first field
// of a block body. The CRC is not checked, so a damaged message can yield an id here and still be
// refused by the full parse.
RFD_STATUS RFD_PeekBlockFileId(const uint8_t* pun8Message, size_t tLength,
                               const RFD_MESSAGE_CONFIG_STRUCT* psConfig, uint16_t* pun16FileId)
{
    RFD_BITSTREAM_STRUCT sStream = {};
    if (psConfig == nullptr)
    {
        return RFD_MSG_NO_STREAM;
    }
    const RFD_STATUS eStatus = eOpen(&sStream, pun8Message, tLength);
    if (eStatus != RFD_STATUS_OK)
    {
        return eStatus;
    }
    uint32_t un32Value = 0;
    if (!bRead(&sStream, VERSION_BITS, &un32Value))
    {
        return RFD_MSG_SHORT;
    }
    if (un32Value != psConfig->un8Version)
    {
        return RFD_MSG_BAD_VERSION;
    }
    if (!bRead(&sStream, psConfig->un8CarouselIdBits, &un32Value))
    {
        return RFD_MSG_SHORT;
    }
    // Without this test the next 16 bits could belong to a metadata message, where they are part
    // of the Name and not a file id.
    if (psConfig->n32BlockCarouselId == RFD_CAROUSEL_UNKNOWN ||
        static_cast<int64_t>(un32Value) != psConfig->n32BlockCarouselId)
    {
        return RFD_MSG_NOT_BLOCK_CAROUSEL;
    }
    if (!bRead(&sStream, FILE_ID_BITS, &un32Value))
    {
        return RFD_MSG_SHORT;
    }
    if (pun16FileId != nullptr)
    {
        *pun16FileId = static_cast<uint16_t>(un32Value);
    }
    return RFD_STATUS_OK;
}

void RFD_PrintFileSetInfo(const RFD_FSET_INFO_STRUCT* psFset)
{
    if (psFset == nullptr)
    {
        return;
    }
    static constexpr char FRAME[] =
        "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n";
    (void)RFD_DebugPrint("%s", FRAME);
    if (psFset->un8NumFiles == 0)
    {
        (void)RFD_DebugPrint("FSetInfo: numFiles 0 (reset state)\n");
    }
    else if (psFset->un8NumFiles > RFD_MAX_FILES)
    {
        (void)RFD_DebugPrint("FSetInfo: error, numFiles %d > max %d\n", psFset->un8NumFiles,
                             static_cast<int>(RFD_MAX_FILES));
    }
    else
    {
        // Copying 15 bytes into a zeroed 16-byte array ends the text for %s even when the record's
        // own Name has no NUL.
        char acName[RFD_NAME_BYTES] = {};
        memcpy(acName, psFset->acName, RFD_NAME_BYTES - 1);
        (void)RFD_DebugPrint("FSetInfo: Name           : %s\n", acName);
        (void)RFD_DebugPrint("FSetInfo: LifeTime       : %d\n", static_cast<int>(psFset->un32LifeTime));
        (void)RFD_DebugPrint("FSetInfo: CodeType       : %d\n", static_cast<int>(psFset->un32CodeType));
        (void)RFD_DebugPrint("FSetInfo: CompType       : %d\n", static_cast<int>(psFset->un32CompType));
        (void)RFD_DebugPrint("FSetInfo: BlkCarouselId  : %d\n", psFset->un8BlkCarouselId);
        (void)RFD_DebugPrint("FSetInfo: ExtLen (bytes) : %d\n", psFset->un8ExtLen);
        (void)RFD_DebugPrint("FSetInfo: BlkMsg DMI     : %d\n", psFset->un16BlkMsgDmi);
        (void)RFD_DebugPrint("FSetInfo: Num (Sub)Files : %d\n", psFset->un8NumFiles);
        // The branch above has already turned away counts over RFD_MAX_FILES, so the index stays
        // inside asFiles.
        for (uint32_t i = 0; i < psFset->un8NumFiles; ++i)
        {
            const RFD_FILE_INFO_STRUCT* psFile = &psFset->asFiles[i];
            (void)RFD_DebugPrint("  ===\n");
            (void)RFD_DebugPrint("  FileInfo: Index:           : %d\n", static_cast<int>(i));
            (void)RFD_DebugPrint("  FileInfo: FileId           : %d\n", psFile->un16FileId);
            (void)RFD_DebugPrint("  FileInfo: FileSize (bytes) : %d\n",
                                 static_cast<int>(psFile->un32FileSize));
            (void)RFD_DebugPrint("  FileInfo: CRC              : 0x%04x\n", psFile->un32Crc);
            (void)RFD_DebugPrint("  FileInfo: BlkLen (bytes)   : %d\n", psFile->un16BlkLen);
        }
        (void)RFD_DebugPrint("  ===\n");
    }
    (void)RFD_DebugPrint("%s", FRAME);
}

// Only the DMI is reset; the extension's length and bytes stay in the record, and
// RFD_FileSetInfoToBytes still writes them.
void RFD_ClearFileSetExtension(RFD_FSET_INFO_STRUCT* psFset)
{
    if (psFset != nullptr)
    {
        psFset->un16BlkMsgDmi = 0;
    }
}

// Places each field at its fixed offset instead of copying the struct, so the bytes depend on
// neither the host's byte order nor its padding. It does not validate; RFD_FileSetInfoFromBytes
// does that on the way back.
void RFD_FileSetInfoToBytes(const RFD_FSET_INFO_STRUCT* psFset, uint8_t aun8Bytes[RFD_FSET_INFO_BYTES])
{
    if (psFset == nullptr || aun8Bytes == nullptr)
    {
        return;
    }
    // The gaps between fields (bytes 21 and 37 to 39, and two pairs in each fragment entry) are
    // never written below, so this is what makes them zero.
    memset(aun8Bytes, 0, RFD_FSET_INFO_BYTES);
    memcpy(aun8Bytes + AT_NAME, psFset->acName, RFD_NAME_BYTES);
    vPutLe(aun8Bytes + AT_SIZE, static_cast<uint32_t>(psFset->n32Size), 4);
    aun8Bytes[AT_BLK_CAROUSEL] = psFset->un8BlkCarouselId;
    vPutLe(aun8Bytes + AT_DMI, psFset->un16BlkMsgDmi, 2);
    vPutLe(aun8Bytes + AT_CODE_TYPE, psFset->un32CodeType, 4);
    vPutLe(aun8Bytes + AT_COMP_TYPE, psFset->un32CompType, 4);
    vPutLe(aun8Bytes + AT_LIFETIME, psFset->un32LifeTime, 4);
    aun8Bytes[AT_NUM_FILES] = psFset->un8NumFiles;
    // All 16 entries are written whatever un8NumFiles says, so the later offsets never move.
    for (size_t i = 0; i < RFD_MAX_FILES; ++i)
    {
        uint8_t* pun8File = aun8Bytes + AT_FILES + i * FILE_INFO_BYTES;
        const RFD_FILE_INFO_STRUCT* psFile = &psFset->asFiles[i];
        vPutLe(pun8File + AT_FILE_ID, psFile->un16FileId, 2);
        vPutLe(pun8File + AT_FILE_CRC, psFile->un32Crc, 4);
        vPutLe(pun8File + AT_FILE_SIZE, psFile->un32FileSize, 4);
        vPutLe(pun8File + AT_FILE_BLK_LEN, psFile->un16BlkLen, 2);
    }
    // Only the copy is capped, which keeps it within 297 + 131 = 428 bytes. The length byte is
    // stored as it is, and reading back refuses one above 128.
    const size_t tExt = std::min<size_t>(psFset->un8ExtLen, RFD_FSET_EXT_ROOM);
    aun8Bytes[AT_EXT_LEN] = psFset->un8ExtLen;
    memcpy(aun8Bytes + AT_EXT, psFset->aun8Ext, tExt);
}

// Decodes the whole record first and validates it afterwards, so after most refusals psFset holds
// the rejected values; callers must use it only on status 0.
RFD_STATUS RFD_FileSetInfoFromBytes(const uint8_t* pun8Bytes, size_t tLength,
                                    const RFD_MESSAGE_CONFIG_STRUCT* psConfig, RFD_FSET_INFO_STRUCT* psFset)
{
    if (pun8Bytes == nullptr || psFset == nullptr || tLength != RFD_FSET_INFO_BYTES)
    {
        return RFD_MSG_SHORT;
    }
    memset(psFset, 0, sizeof *psFset);
    // A Name is broadcast text kept in 16 bytes: without its NUL the record is damaged.
    if (memchr(pun8Bytes + AT_NAME, '\0', RFD_NAME_BYTES) == nullptr)
    {
        return RFD_MSG_SHORT;
    }
    memcpy(psFset->acName, pun8Bytes + AT_NAME, RFD_NAME_BYTES);
    psFset->n32Size = static_cast<int32_t>(un32Le(pun8Bytes + AT_SIZE, 4));
    psFset->un8BlkCarouselId = pun8Bytes[AT_BLK_CAROUSEL];
    psFset->un16BlkMsgDmi = static_cast<uint16_t>(un32Le(pun8Bytes + AT_DMI, 2));
    psFset->un32CodeType = un32Le(pun8Bytes + AT_CODE_TYPE, 4);
    psFset->un32CompType = un32Le(pun8Bytes + AT_COMP_TYPE, 4);
    psFset->un32LifeTime = un32Le(pun8Bytes + AT_LIFETIME, 4);
    psFset->un8NumFiles = pun8Bytes[AT_NUM_FILES];
    for (size_t i = 0; i < RFD_MAX_FILES; ++i)
    {
        const uint8_t* pun8File = pun8Bytes + AT_FILES + i * FILE_INFO_BYTES;
        RFD_FILE_INFO_STRUCT* psFile = &psFset->asFiles[i];
        psFile->un16FileId = static_cast<uint16_t>(un32Le(pun8File + AT_FILE_ID, 2));
        psFile->un32Crc = un32Le(pun8File + AT_FILE_CRC, 4);
        psFile->un32FileSize = un32Le(pun8File + AT_FILE_SIZE, 4);
        psFile->un16BlkLen = static_cast<uint16_t>(un32Le(pun8File + AT_FILE_BLK_LEN, 2));
    }
    psFset->un8ExtLen = pun8Bytes[AT_EXT_LEN];
    // Tested before the copy it bounds, and before the early return for a reset record, so it
    // applies to that record too.
    if (psFset->un8ExtLen > RFD_FSET_EXT_MAX)
    {
        return RFD_MSG_SHORT;
    }
    memcpy(psFset->aun8Ext, pun8Bytes + AT_EXT, psFset->un8ExtLen);
    // A reset record has no fragments to check, and its code type, sizes and carousel are accepted
    // unchecked.
    if (psFset->un8NumFiles == 0)
    {
        return RFD_STATUS_OK;
    }
    // Must come before the loop below, which indexes asFiles up to this count; the stored byte
    // could be as high as 255.
    if (psFset->un8NumFiles > RFD_MAX_FILES)
    {
        return RFD_MSG_TOO_MANY_FILES;
    }
    if (psFset->un32CodeType > RFD_CODE_TYPE_MAX)
    {
        return RFD_MSG_BAD_CODE_TYPE;
    }
    if (psFset->un32CompType > RFD_COMP_TYPE_MAX)
    {
        return RFD_MSG_BAD_COMP_TYPE;
    }
    // Without a config a block length is still held to the payload room of 8192, while the size
    // limit becomes the largest 32-bit value, so only a fragment size of 0 is refused.
    const uint32_t un32BlockMax = psConfig != nullptr ? un32MaxBlockLen(psConfig) : RFD_BLOCK_PAYLOAD_ROOM;
    const uint32_t un32SizeMax =
        psConfig != nullptr ? un32MaxFileSize(psConfig) : std::numeric_limits<uint32_t>::max();
    // Compared unsigned, a negative stored size becomes at least 2147483648 and exceeds any
    // client's maximum.
    if (static_cast<uint32_t>(psFset->n32Size) > un32SizeMax)
    {
        return RFD_MSG_BAD_FILE_SIZE;
    }
    // Skipped without a config, since both the id width and the metadata carousel come from it.
    if (psConfig != nullptr && !bUsableBlockCarousel(psFset->un8BlkCarouselId, psConfig))
    {
        return RFD_MSG_NOT_BLOCK_CAROUSEL;
    }
    for (uint32_t i = 0; i < psFset->un8NumFiles; ++i)
    {
        const RFD_STATUS eStatus = eCheckFile(&psFset->asFiles[i], un32BlockMax, un32SizeMax);
        if (eStatus != RFD_STATUS_OK)
        {
            return eStatus;
        }
    }
    return RFD_STATUS_OK;
}

// The entries are matched by position to the fields of RFD_MESSAGE_INTERFACE_STRUCT, so both must
// keep the same order. All eight signatures differ, so a swapped pair does not compile.
const RFD_MESSAGE_INTERFACE_STRUCT RFD_MESSAGE = {
    RFD_ParseMessage,     RFD_ParseCollectorMessage, RFD_PeekMessageHeader,  RFD_PeekBlockFileId,
    RFD_PrintFileSetInfo, RFD_ClearFileSetExtension, RFD_FileSetInfoToBytes, RFD_FileSetInfoFromBytes,
};
