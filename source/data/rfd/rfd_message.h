// File-delivery over-the-air messages: the file-set metadata messages that describe a set of
// files (fragments) and how they are coded, and the block messages that each carry one coded
// block of one fragment. Their bit layouts, their CRC-32 check, the records they are parsed into
// and the checks that refuse a message; and the byte codec of the file-set record, which is also
// the file "fset.dat". Everything parsed here comes from the broadcast and is untrusted: sizes are
// compared unsigned, nothing is copied before its length is checked, and no path is ever built
// from a file-set Name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/rfd/rfd_bitstream.h"
#include "data/rfd/rfd_platform.h"

// =============================================================================================
// Statuses
// =============================================================================================

inline constexpr RFD_STATUS RFD_MSG_BAD_BLOCK_TYPE = 10;     // block type above 3
inline constexpr RFD_STATUS RFD_MSG_BAD_CODE_TYPE = 11;      // code type above 2
inline constexpr RFD_STATUS RFD_MSG_BAD_COMP_TYPE = 12;      // compression type above 1
inline constexpr RFD_STATUS RFD_MSG_TOO_MANY_FILES = 17;     // more than 16 fragments (stored records)
inline constexpr RFD_STATUS RFD_MSG_BAD_BLOCK_LEN = 22;      // block or payload length 0 or above the maximum
inline constexpr RFD_STATUS RFD_MSG_BAD_FILE_SIZE = 24;      // a size 0 or above the client's maximum
inline constexpr RFD_STATUS RFD_MSG_BAD_LENGTH = 25;         // bits after the padding other than the CRC
inline constexpr RFD_STATUS RFD_MSG_NOT_BLOCK_CAROUSEL = 26; // not the block carousel; or an unusable one
inline constexpr RFD_STATUS RFD_MSG_NO_STREAM = 55;          // no bit stream over the message
inline constexpr RFD_STATUS RFD_MSG_SHORT = 56;              // a field runs past the end (or a record is cut)
inline constexpr RFD_STATUS RFD_MSG_SEEK_FAILED = 58;        // a seek fails
inline constexpr RFD_STATUS RFD_MSG_BAD_CRC = 65;            // CRC-32 mismatch
inline constexpr RFD_STATUS RFD_MSG_BAD_VERSION = 70;        // protocol version differs
// and the 5-bit text statuses 66 to 68 of the Name (data/rfd/rfd_bitstream.h).

// =============================================================================================
// Limits
// =============================================================================================

inline constexpr uint32_t RFD_CLIENTS = 9;                   // receiver clients
inline constexpr uint32_t RFD_NAME_BYTES = 16;               // Name with its NUL
inline constexpr uint32_t RFD_NAME_MAX_CHARS = 15;           // characters of a Name
inline constexpr uint32_t RFD_NAME_MAX_CODES = 16;           // 5-bit codes of a Name, the end code included
inline constexpr uint32_t RFD_MAX_FILES = 16;                // fragments of a file set
inline constexpr uint32_t RFD_FSET_EXT_MAX = 128;            // extension bytes of a metadata message
inline constexpr uint32_t RFD_FSET_EXT_ROOM = 131;           // extension room of the stored record
inline constexpr uint32_t RFD_FSET_EXT_MIN = 2;              // extension bytes the DMI needs
inline constexpr uint32_t RFD_BLOCK_PAYLOAD_ROOM = 8192;     // payload room of a parsed block
inline constexpr uint32_t RFD_BLOCK_EXT_ROOM = 255;          // extension room of a parsed block
inline constexpr uint32_t RFD_BLOCK_TYPE_MAX = 3;            // block types 0 source, 1..3 check
inline constexpr uint32_t RFD_CODE_TYPE_MAX = 2;             // code types
inline constexpr uint32_t RFD_COMP_TYPE_MAX = 1;             // compression types (0 none, 1 gzip)
inline constexpr uint32_t RFD_CRC_BITS = 32;                 // the message CRC-32
inline constexpr size_t RFD_FSET_INFO_BYTES = 428;           // the stored file-set record ("fset.dat")
inline constexpr uint32_t RFD_COLLECTOR_BUFFER_BYTES = 9216; // message room of a collector buffer
inline constexpr int32_t RFD_CAROUSEL_UNKNOWN = -1;          // block carousel id before any metadata

// =============================================================================================
// Records
// =============================================================================================

// Message parameters of a receiver client.
typedef struct
{
    uint8_t un8Version;            // protocol version
    uint8_t un8CarouselIdBits;     // width of the carousel id (3 or 4)
    uint8_t un8BlkCarouselBits;    // width of the metadata's block-carousel field
    uint8_t un8MetadataCarouselId; // carousel id of the metadata messages
    uint16_t un16MaxBlockLen;      // maximum block length in bytes
    int32_t n32MaxFileSize;        // maximum file size in bytes
    int32_t n32BlockCarouselId;    // carousel id of the block messages; -1 until metadata arrived
} RFD_MESSAGE_CONFIG_STRUCT;

// The receiver's clients, in client order: the directory of each and its parameters.
typedef struct
{
    const char* pacDirectory;          // directory of the client's storage
    RFD_MESSAGE_CONFIG_STRUCT sConfig; // its message parameters (block carousel id -1)
} RFD_CLIENT_CONFIG_STRUCT;

inline constexpr RFD_CLIENT_CONFIG_STRUCT RFD_CLIENT_CONFIGS[RFD_CLIENTS] = {
    {"fuel", {1, 3, 4, 3, 8192, 16777216, RFD_CAROUSEL_UNKNOWN}},
    {"movies", {1, 3, 4, 3, 5120, 4194304, RFD_CAROUSEL_UNKNOWN}},
    {"weather", {1, 3, 4, 3, 5120, 131072, RFD_CAROUSEL_UNKNOWN}},
    {"roadcam_stu", {1, 3, 4, 2, 5120, 4194304, RFD_CAROUSEL_UNKNOWN}},
    {"roadcam_ltu", {1, 3, 4, 2, 5120, 4194304, RFD_CAROUSEL_UNKNOWN}},
    {"ws_alerts", {1, 3, 4, 3, 5120, 4194304, RFD_CAROUSEL_UNKNOWN}},
    {"evcharging", {1, 3, 4, 3, 8192, 16777216, RFD_CAROUSEL_UNKNOWN}},
    {"maps1", {1, 4, 4, 0, 5120, 16777216, RFD_CAROUSEL_UNKNOWN}},
    {"maps2", {1, 4, 4, 0, 5120, 16777216, RFD_CAROUSEL_UNKNOWN}},
};

// One fragment of a file set (16 bytes, also inside "fset.dat").
typedef struct
{
    uint16_t un16FileId;   // FileId
    uint16_t un16Pad1;     // zero
    uint32_t un32Crc;      // CRC-32 of the fragment's bytes
    uint32_t un32FileSize; // bytes of the fragment
    uint16_t un16BlkLen;   // block length in bytes
    uint16_t un16Pad2;     // zero
} RFD_FILE_INFO_STRUCT;

// A file set (428 bytes, the bytes of "fset.dat"; written and read field by field, little-endian).
typedef struct
{
    char acName[RFD_NAME_BYTES];                 // Name, NUL-terminated (broadcast text: never a path)
    int32_t n32Size;                             // file-set size in bytes
    uint8_t un8BlkCarouselId;                    // carousel id of the block messages
    uint8_t un8Pad1;                             // zero
    uint16_t un16BlkMsgDmi;                      // DMI of the block messages (0 without extension)
    uint32_t un32CodeType;                       // 0..2
    uint32_t un32CompType;                       // 0 none, 1 gzip
    uint32_t un32LifeTime;                       // 14 significant bits
    uint8_t un8NumFiles;                         // fragments 1..16 (0 in a reset record)
    uint8_t aun8Pad2[3];                         // zero
    RFD_FILE_INFO_STRUCT asFiles[RFD_MAX_FILES]; // the fragments
    uint8_t un8ExtLen;                           // extension bytes (0..128)
    uint8_t aun8Ext[RFD_FSET_EXT_ROOM];          // extension bytes, the rest zero
} RFD_FSET_INFO_STRUCT;

// A parsed block message (zero-filled before parsing).
typedef struct
{
    uint16_t un16FileId;                         // FileId of the fragment
    uint32_t un32BlockType;                      // 0 source block, 1..3 check blocks
    uint32_t un32BlockIndex;                     // source block number or check-block id
    uint16_t un16PayloadLen;                     // payload bytes
    uint8_t aun8Payload[RFD_BLOCK_PAYLOAD_ROOM]; // the payload
    uint8_t un8ExtLen;                           // extension bytes
    uint8_t aun8Ext[RFD_BLOCK_EXT_ROOM];         // the extension
} RFD_BLOCK_MSG_STRUCT;

// What a parse found.
typedef enum
{
    RFD_MESSAGE_TYPE_FSET_METADATA = 0, // file-set metadata
    RFD_MESSAGE_TYPE_BLOCK = 1,         // a block
    RFD_MESSAGE_TYPE_OTHER = 2,         // another carousel (ignored)
    RFD_MESSAGE_TYPE_NOT_PARSED = 3,    // refused (the status says why)
} RFD_MESSAGE_TYPE;

// A collector's message buffer: the last message, what it parsed into, and the parameters.
typedef struct
{
    uint32_t eType; // RFD_MESSAGE_TYPE of the last parse
    union
    {
        RFD_FSET_INFO_STRUCT sFset;                  // a parsed file set
        RFD_BLOCK_MSG_STRUCT sBlock;                 // a parsed block
    } uRecord;                                       // the parsed record
    uint8_t aun8Message[RFD_COLLECTOR_BUFFER_BYTES]; // the message bytes
    uint32_t un32BufferSize;                         // RFD_COLLECTOR_BUFFER_BYTES
    uint32_t un32Length;                             // bytes of the message
    RFD_MESSAGE_CONFIG_STRUCT sConfig; // parameters for parsing (block carousel id set from metadata)
} RFDR_COLLECTOR_BUFFER_STRUCT;

// =============================================================================================
// Operations
// =============================================================================================

// Parses one message. *peType: 3 first; 1 with the block record filled when a block record is
// given and the message is of the known block carousel; 2 (status 0) for another carousel or a
// metadata message without a file-set record; 0 with the file-set record filled. Statuses above.
RFD_STATUS RFD_ParseMessage(RFD_MESSAGE_TYPE* peType, RFD_FSET_INFO_STRUCT* psFset,
                            RFD_BLOCK_MSG_STRUCT* psBlock, const uint8_t* pun8Message, size_t tLength,
                            const RFD_MESSAGE_CONFIG_STRUCT* psConfig);
// Parses the collector buffer's message with its parameters into its record (a block only when
// bAcceptBlocks); the type goes to the buffer. 55 for a null buffer or a length past the buffer.
RFD_STATUS RFD_ParseCollectorMessage(RFDR_COLLECTOR_BUFFER_STRUCT* psBuffer, BOOLEAN bAcceptBlocks);
// The version and carousel id of a message, without the CRC check. 0; 55; 56.
RFD_STATUS RFD_PeekMessageHeader(const uint8_t* pun8Message, size_t tLength, uint32_t un32CarouselIdBits,
                                 uint32_t* pun32Version, uint32_t* pun32CarouselId);
// The file id of a block message of the client's block carousel. 0; 70; 26 (another carousel,
// or none known yet); 55; 56.
RFD_STATUS RFD_PeekBlockFileId(const uint8_t* pun8Message, size_t tLength,
                               const RFD_MESSAGE_CONFIG_STRUCT* psConfig, uint16_t* pun16FileId);
// Passes a file-set record to the (silent) debug print.
void RFD_PrintFileSetInfo(const RFD_FSET_INFO_STRUCT* psFset);
// Drops a file-set record's extension: its DMI becomes 0.
void RFD_ClearFileSetExtension(RFD_FSET_INFO_STRUCT* psFset);

// Writes a file-set record as the 428 bytes of "fset.dat" (padding and unused room zero).
void RFD_FileSetInfoToBytes(const RFD_FSET_INFO_STRUCT* psFset, uint8_t aun8Bytes[RFD_FSET_INFO_BYTES]);
// Reads "fset.dat" bytes into a record and checks every rule a fresh message passes: 0, or 56
// (not 428 bytes, Name without NUL, ExtLen above 128), 17, 11, 12, 22, 24, 26. With psConfig
// (may be null) sizes and block lengths are held to that client's maxima and the block carousel
// to its width. A reset record (no fragments) is accepted as it is.
RFD_STATUS RFD_FileSetInfoFromBytes(const uint8_t* pun8Bytes, size_t tLength,
                                    const RFD_MESSAGE_CONFIG_STRUCT* psConfig, RFD_FSET_INFO_STRUCT* psFset);

// The RFD message interface.
typedef struct
{
    decltype(&RFD_ParseMessage) eParseMessage;                   // 0
    decltype(&RFD_ParseCollectorMessage) eParseCollectorMessage; // 1
    decltype(&RFD_PeekMessageHeader) ePeekMessageHeader;         // 2
    decltype(&RFD_PeekBlockFileId) ePeekBlockFileId;             // 3
    decltype(&RFD_PrintFileSetInfo) vPrintFileSetInfo;           // 4
    decltype(&RFD_ClearFileSetExtension) vClearFileSetExtension; // 5
    decltype(&RFD_FileSetInfoToBytes) vFileSetInfoToBytes;       // 6
    decltype(&RFD_FileSetInfoFromBytes) eFileSetInfoFromBytes;   // 7
} RFD_MESSAGE_INTERFACE_STRUCT;

extern const RFD_MESSAGE_INTERFACE_STRUCT RFD_MESSAGE;
