// Fuzz target: arbitrary bytes as file-delivery messages, parsed with every client's parameters
// (with the block carousel unknown and known), peeked, and every accepted file set stored and
// loaded back. Parses stay inside the message; whatever is accepted obeys the limits its client
// allows, and a stored record loads back equal.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <zlib.h>

#include "data/rfd/rfd_message.h"
#include "fuzz_support.h"

namespace
{

RFD_FSET_INFO_STRUCT gsFset; // parse results, kept off the stack (the block is large)
RFD_BLOCK_MSG_STRUCT gsBlock;

void vCheckFset(const RFD_FSET_INFO_STRUCT& sFset, const RFD_MESSAGE_CONFIG_STRUCT& sConfig)
{
    FUZZ_CHECK(memchr(sFset.acName, '\0', RFD_NAME_BYTES) != nullptr);
    FUZZ_CHECK(sFset.un8NumFiles >= 1 && sFset.un8NumFiles <= RFD_MAX_FILES);
    FUZZ_CHECK(sFset.un32CodeType <= RFD_CODE_TYPE_MAX && sFset.un32CompType <= RFD_COMP_TYPE_MAX);
    FUZZ_CHECK(static_cast<uint32_t>(sFset.n32Size) <= static_cast<uint32_t>(sConfig.n32MaxFileSize));
    FUZZ_CHECK(sFset.un8ExtLen <= RFD_FSET_EXT_MAX);
    for (uint32_t i = 0; i < sFset.un8NumFiles; ++i)
    {
        FUZZ_CHECK(sFset.asFiles[i].un16BlkLen != 0 &&
                   sFset.asFiles[i].un16BlkLen <= sConfig.un16MaxBlockLen);
        FUZZ_CHECK(sFset.asFiles[i].un32FileSize != 0 &&
                   sFset.asFiles[i].un32FileSize <= static_cast<uint32_t>(sConfig.n32MaxFileSize));
    }
    uint8_t aun8Bytes[RFD_FSET_INFO_BYTES];
    RFD_FileSetInfoToBytes(&sFset, aun8Bytes);
    static RFD_FSET_INFO_STRUCT sBack;
    FUZZ_CHECK(RFD_FileSetInfoFromBytes(aun8Bytes, sizeof aun8Bytes, &sConfig, &sBack) == RFD_STATUS_OK);
    FUZZ_CHECK(memcmp(&sBack, &sFset, sizeof sBack) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    // Half the runs give the input a valid CRC, so the parsers behind the check are reached.
    uint8_t aun8Message[RFD_COLLECTOR_BUFFER_BYTES];
    const size_t tLength = tSize < sizeof aun8Message - 4 ? tSize : sizeof aun8Message - 4;
    memcpy(aun8Message, pun8Data, tLength);
    size_t tMessage = tLength;
    if (tLength > 0 && (pun8Data[0] & 0x01) != 0)
    {
        const uint32_t un32Crc = static_cast<uint32_t>(crc32(0L, aun8Message, static_cast<uInt>(tLength)));
        for (int i = 0; i < 4; ++i)
        {
            aun8Message[tLength + static_cast<size_t>(i)] = static_cast<uint8_t>(un32Crc >> (24 - 8 * i));
        }
        tMessage += 4;
    }
    for (uint32_t un32Client = 0; un32Client < RFD_CLIENTS; ++un32Client)
    {
        for (const int32_t n32Carousel : {RFD_CAROUSEL_UNKNOWN, 5})
        {
            RFD_MESSAGE_CONFIG_STRUCT sConfig = RFD_CLIENT_CONFIGS[un32Client].sConfig;
            sConfig.n32BlockCarouselId = n32Carousel;
            RFD_MESSAGE_TYPE eType = RFD_MESSAGE_TYPE_NOT_PARSED;
            const RFD_STATUS eStatus =
                RFD_ParseMessage(&eType, &gsFset, &gsBlock, aun8Message, tMessage, &sConfig);
            if (eStatus == RFD_STATUS_OK && eType == RFD_MESSAGE_TYPE_FSET_METADATA)
            {
                vCheckFset(gsFset, sConfig);
                RFD_PrintFileSetInfo(&gsFset);
            }
            if (eStatus == RFD_STATUS_OK && eType == RFD_MESSAGE_TYPE_BLOCK)
            {
                FUZZ_CHECK(gsBlock.un16PayloadLen <= sConfig.un16MaxBlockLen);
                FUZZ_CHECK(gsBlock.un32BlockType <= RFD_BLOCK_TYPE_MAX);
            }
            uint32_t un32Version = 0;
            uint32_t un32Id = 0;
            (void)RFD_PeekMessageHeader(aun8Message, tMessage, sConfig.un8CarouselIdBits, &un32Version,
                                        &un32Id);
            uint16_t un16FileId = 0;
            (void)RFD_PeekBlockFileId(aun8Message, tMessage, &sConfig, &un16FileId);
        }
    }
    // The raw bytes as a stored record: whatever loads obeys the rules.
    if (tSize == RFD_FSET_INFO_BYTES)
    {
        const RFD_MESSAGE_CONFIG_STRUCT& sConfig = RFD_CLIENT_CONFIGS[0].sConfig;
        if (RFD_FileSetInfoFromBytes(pun8Data, tSize, &sConfig, &gsFset) == RFD_STATUS_OK &&
            gsFset.un8NumFiles != 0)
        {
            vCheckFset(gsFset, sConfig);
        }
    }
    return 0;
}
