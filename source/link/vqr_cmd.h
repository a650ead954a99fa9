// Module command payloads: the field writers and readers every payload goes through, and one
// builder per module command.
//
// A payload is a byte-mode buffer from the protocol's transmit pool (STI_hPayloadAllocate). On
// the control connection it starts with the opcode (u16) and a transaction id (u8, from
// VQR_un8NextTransactionId), then the command's fields; on the link connection there is no
// transaction id. All numbers are big-endian, s8 and s16 two's complement.
//
// Every builder checks its arguments, fills a payload and sends it with VQR_eCommandSend, which
// waits for the module's response and owns the payload from then on. A builder returns the
// module's response status: 0 or 1 for success, other values as the module sent them, and
// VQR_STATUS_NONE (255) when the arguments were refused, no payload buffer was free, or no
// response came. A command whose fields do not all fit its payload buffer is not sent (255): the
// module would read a truncated command.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/vqr_framework.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"

// =============================================================================================
// Opcodes and codes
// =============================================================================================

inline constexpr uint16_t VQR_CODE_MASK = 0x3FFF;              // code = opcode AND this
inline constexpr uint16_t VQR_OPCODE_INDICATION = 0x8000;      // indication = code | this
inline constexpr uint16_t VQR_OPCODE_RESPONSE = 0xC000;        // response = code | this (and above)
inline constexpr uint16_t VQR_OPCODE_CONFIRMATION = 0x4000;    // confirmation = code | this
inline constexpr uint16_t VQR_OPCODE_LINK_START = 0x0000;      // link start (link connection)
inline constexpr uint16_t VQR_OPCODE_LINK_START_RESP = 0x0001; // its response
inline constexpr uint16_t VQR_OPCODE_LINK_STATE = 0x0002;      // link state notice of the module
inline constexpr uint16_t VQR_OPCODE_LINK_HEARTBEAT = 0x0003;  // module link frame without content
inline constexpr uint16_t VQR_OPCODE_LINK_STATUS = 0x0004;     // link status request (link connection)
inline constexpr uint16_t VQR_OPCODE_LINK_STATISTICS = 0x0005; // its response: five u32 statistics

// Command codes of the builders.
inline constexpr uint16_t VQR_CMD_MODULE_CONFIG = 0x0020;    // module configuration
inline constexpr uint16_t VQR_CMD_POWER_MODE = 0x0021;       // power mode
inline constexpr uint16_t VQR_CMD_TIME = 0x0060;             // time zone
inline constexpr uint16_t VQR_CMD_STATUS_MONITOR = 0x00A0;   // status monitor
inline constexpr uint16_t VQR_CMD_00A1 = 0x00A1;             // monitor list
inline constexpr uint16_t VQR_CMD_METADATA_MONITOR = 0x00A2; // metadata monitor
inline constexpr uint16_t VQR_CMD_00E0 = 0x00E0;             // keep-alive
inline constexpr uint16_t VQR_CMD_0100 = 0x0100;
inline constexpr uint16_t VQR_CMD_0101 = 0x0101;
inline constexpr uint16_t VQR_CMD_0102 = 0x0102;
inline constexpr uint16_t VQR_CMD_0104 = 0x0104;
inline constexpr uint16_t VQR_CMD_0105 = 0x0105;
inline constexpr uint16_t VQR_CMD_AUDIO_CONTROL = 0x0180;  // audio control
inline constexpr uint16_t VQR_CMD_CHANNEL_INFO = 0x0200;   // channel info
inline constexpr uint16_t VQR_CMD_CHANNEL_SELECT = 0x0280; // channel select
inline constexpr uint16_t VQR_CMD_0282 = 0x0282;           // bitmap of values
inline constexpr uint16_t VQR_CMD_0283 = 0x0283;           // five-field record
inline constexpr uint16_t VQR_CMD_CHANNEL_LIST = 0x0284;   // channel list by kind
inline constexpr uint16_t VQR_CMD_MONITOR = 0x0304;        // monitor
inline constexpr uint16_t VQR_CMD_0402 = 0x0402;
inline constexpr uint16_t VQR_CMD_0420 = 0x0420;
inline constexpr uint16_t VQR_CMD_FIRMWARE_END = 0x0E81;   // firmware end
inline constexpr uint16_t VQR_CMD_FIRMWARE_ERASE = 0x0E82; // firmware start (erase)
inline constexpr uint16_t VQR_CMD_FIRMWARE_BLOCK = 0x0E83; // firmware block
inline constexpr uint16_t VQR_CMD_PACKAGE = 0x0ED0;        // package

// =============================================================================================
// Builder limits, retries and time-outs
// =============================================================================================

inline constexpr uint8_t VQR_STATUS_NONE = 255; // refused, no payload or no response

inline constexpr uint8_t VQR_RETRIES_DEFAULT = 3;             // most commands
inline constexpr int32_t VQR_TIMEOUT_DEFAULT_MS = 1000;       // most commands
inline constexpr uint8_t VQR_RETRIES_FIRMWARE = 1;            // the firmware commands
inline constexpr int32_t VQR_TIMEOUT_FIRMWARE_MS = 5000;      // firmware end and block
inline constexpr int32_t VQR_TIMEOUT_FIRMWARE_ERASE_MS = 500; // firmware start

inline constexpr uint8_t VQR_BAUD_CODE_MAX = 6;      // link start: codes 0 .. 6
inline constexpr uint8_t VQR_MONITOR_MODE_OFF = 2;   // 0x00A0 / 0x00A1 / 0x00A2: mode without a list
inline constexpr uint8_t VQR_MONITOR_ITEMS_MAX = 16; // 0x00A0 / 0x00A1 items
inline constexpr uint8_t VQR_METADATA_TAGS_MAX = 38; // 0x00A2 tags
inline constexpr uint8_t VQR_CMD_0100_MAX = 2;       // 0x0100 value 0 .. 2
inline constexpr int8_t VQR_CMD_0101_MIN = -96;      // 0x0101 value -96 .. 24
inline constexpr int8_t VQR_CMD_0101_MAX = 24;
inline constexpr int8_t VQR_CMD_0102_MIN = -12; // 0x0102 both values -12 .. 12
inline constexpr int8_t VQR_CMD_0102_MAX = 12;
inline constexpr size_t VQR_CMD_0104_TEXT_BYTES = 10;             // 0x0104 text field
inline constexpr uint8_t VQR_CMD_0105_MAX = 1;                    // 0x0105 value 0 .. 1
inline constexpr uint8_t VQR_AUDIO_CONTROL_B_MAX = 7;             // 0x0180 second byte 0 .. 7
inline constexpr uint8_t VQR_CHANNEL_SELECT_TRAILER = 1;          // 0x0280 last byte
inline constexpr size_t VQR_BITMAP_BYTES = 48;                    // 0x0282 bitmap
inline constexpr size_t VQR_BITMAP_VALUES = VQR_BITMAP_BYTES * 8; // 0x0282 values 0 .. 383
inline constexpr size_t VQR_CHANNEL_LIST_MAX = 383;               // 0x0284 ids (fewer than 384)
inline constexpr uint8_t VQR_CMD_0402_LENGTH_MAX = 13;            // 0x0402 length 0 .. 13
inline constexpr uint8_t VQR_PACKAGE_KIND_MAX = 3;                // 0x0ED0 first byte 0 .. 3
inline constexpr size_t VQR_MODULE_CONFIG_WORDS = 9;              // 0x0020: words 0 .. 8 (their low bytes)
inline constexpr size_t VQR_MODULE_CONFIG_WORD9_BYTES = 4;        // word 9 as its four bytes

// 0x0304: how items are written by their item size.
inline constexpr uint8_t VQR_MONITOR_ITEM_U8 = 1;  // u8 each
inline constexpr uint8_t VQR_MONITOR_ITEM_U16 = 2; // u16 each
inline constexpr uint8_t VQR_MONITOR_ITEM_U32 = 4; // u32 each
// 0x0304: the second byte values that need no items.
inline constexpr uint8_t VQR_MONITOR_B_NONE = 0;
inline constexpr uint8_t VQR_MONITOR_B_CLEAR = 2;

// =============================================================================================
// Records of builders
// =============================================================================================

// The module configuration record (filled by the start-up state machine): ten words, word 9 kept
// as its four bytes in memory order ({0, 1, 0, 0} is the word 256).
typedef struct
{
    uint32_t aun32Words[VQR_MODULE_CONFIG_WORDS];     // words 0 .. 8; their low bytes are sent
    uint8_t aun8Word9[VQR_MODULE_CONFIG_WORD9_BYTES]; // word 9; its bytes 1 .. 3 are sent
} VQR_MODULE_CONFIG_STRUCT;

// The five fields of 0x0283, sent in this order.
typedef struct
{
    uint8_t un8A;   // u8
    uint8_t un8B;   // u8
    uint8_t un8C;   // u8
    uint16_t un16D; // u16
    uint16_t un16E; // u16
} VQR_CMD_0283_STRUCT;

// =============================================================================================
// Field writers (append to the tail; TRUE when every byte was appended)
// =============================================================================================

BOOLEAN VQR_bPayloadWriteBool(OSAL_BUFFER_OBJECT hPayload, BOOLEAN bValue); // 1 for TRUE, else 0
BOOLEAN VQR_bPayloadWriteUn8(OSAL_BUFFER_OBJECT hPayload, uint8_t un8Value);
BOOLEAN VQR_bPayloadWriteN8(OSAL_BUFFER_OBJECT hPayload, int8_t n8Value);
BOOLEAN VQR_bPayloadWriteUn16(OSAL_BUFFER_OBJECT hPayload, uint16_t un16Value); // high byte first
BOOLEAN VQR_bPayloadWriteN16(OSAL_BUFFER_OBJECT hPayload, int16_t n16Value);
BOOLEAN VQR_bPayloadWriteUn32(OSAL_BUFFER_OBJECT hPayload, uint32_t un32Value); // high byte first
BOOLEAN VQR_bPayloadWriteN32(OSAL_BUFFER_OBJECT hPayload, int32_t n32Value);
// The text and its NUL. FALSE also for a null text.
BOOLEAN VQR_bPayloadWriteString(OSAL_BUFFER_OBJECT hPayload, const char* pacText);
// tLength bytes as they are. FALSE also for null bytes with a length.
BOOLEAN VQR_bPayloadWriteBytes(OSAL_BUFFER_OBJECT hPayload, const void* pvBytes, size_t tLength);

// =============================================================================================
// Field readers (consume from the head; TRUE when every byte was there)
// =============================================================================================
// The value is stored even when the payload was short (the missing low bytes read as 0); a null
// output gives FALSE and consumes nothing.

BOOLEAN VQR_bPayloadReadBool(OSAL_BUFFER_OBJECT hPayload, BOOLEAN* pbValue); // TRUE for non-zero
BOOLEAN VQR_bPayloadReadUn8(OSAL_BUFFER_OBJECT hPayload, uint8_t* pun8Value);
BOOLEAN VQR_bPayloadReadN8(OSAL_BUFFER_OBJECT hPayload, int8_t* pn8Value);
BOOLEAN VQR_bPayloadReadUn16(OSAL_BUFFER_OBJECT hPayload, uint16_t* pun16Value);
BOOLEAN VQR_bPayloadReadN16(OSAL_BUFFER_OBJECT hPayload, int16_t* pn16Value);
BOOLEAN VQR_bPayloadReadUn32(OSAL_BUFFER_OBJECT hPayload, uint32_t* pun32Value);
BOOLEAN VQR_bPayloadReadN32(OSAL_BUFFER_OBJECT hPayload, int32_t* pn32Value);
// Copies without consuming: one byte / two bytes (high first) tOffset bytes after the head.
BOOLEAN VQR_bPayloadPeekUn8(OSAL_BUFFER_OBJECT hPayload, size_t tOffset, uint8_t* pun8Value);
BOOLEAN VQR_bPayloadPeekUn16(OSAL_BUFFER_OBJECT hPayload, size_t tOffset, uint16_t* pun16Value);
// Consumes a text up to and including its NUL, or tMaximum bytes, whichever comes first, into
// pacText, which must hold tMaximum + 1 bytes: the text is always NUL-terminated there (a text
// of tMaximum bytes without NUL keeps all of them). TRUE when at least one byte was read; FALSE
// for a null text, a maximum of 0 or an empty payload (pacText then holds "").
BOOLEAN VQR_bPayloadReadString(OSAL_BUFFER_OBJECT hPayload, char* pacText, size_t tMaximum);

// A "text n" into a field of n + 1 bytes.
template <size_t N> inline BOOLEAN VQR_bPayloadReadText(OSAL_BUFFER_OBJECT hPayload, char (&acText)[N])
{
    static_assert(N > 1, "a text field holds at least one character and its NUL");
    return VQR_bPayloadReadString(hPayload, acText, N - 1);
}

// =============================================================================================
// Builders
// =============================================================================================
// hConnection is the control connection, except for the two link commands. Each returns the
// module's status, or VQR_STATUS_NONE (255): arguments refused, no payload buffer, or no response.

// 0x0000 on the link connection: u8 baud code (0 .. 6), u8 0. 3 x 1000 ms.
uint8_t VQR_eLinkStartCmd(STI_CONNECTION_OBJECT hConnection, uint8_t un8BaudCode);
// 0x0004 on the link connection: u8 value. 3 x 1000 ms.
uint8_t VQR_eLinkStatusCmd(STI_CONNECTION_OBJECT hConnection, uint8_t un8Value);
// 0x0020: the low bytes of words 0 .. 8, then bytes 1 .. 3 of word 9. Refused without a record.
uint8_t VQR_eModuleConfigCmd(STI_CONNECTION_OBJECT hConnection, const VQR_MODULE_CONFIG_STRUCT* psConfig);
// 0x0021: u8 flag.
uint8_t VQR_ePowerModeCmd(STI_CONNECTION_OBJECT hConnection, uint8_t un8Flag);
// 0x0060: u8 a, u8 b.
uint8_t VQR_eTimeCmd(STI_CONNECTION_OBJECT hConnection, uint8_t un8A, uint8_t un8B);
// 0x00A0: u8 mode; mode 2: u8 0; else u8 n, n x u8 item. Refused for n above 16 or without a list.
uint8_t VQR_eStatusMonitorCmd(STI_CONNECTION_OBJECT hConnection, uint8_t un8Mode, uint8_t un8Count,
                              const uint8_t* pun8Items);
// 0x00A1: as 0x00A0; refused for n above 16, or without a list unless mode 2.
uint8_t VQR_eCmd00A1(STI_CONNECTION_OBJECT hConnection, uint8_t un8Mode, uint8_t un8Count,
                     const uint8_t* pun8Items);
// 0x00A2: u8 kind, u8 mode; mode 2: u8 0; else u8 n, n x u16 tag. Refused for n above 38, or
// without a list unless mode 2.
uint8_t VQR_eMetadataMonitorCmd(STI_CONNECTION_OBJECT hConnection, uint8_t un8Kind, uint8_t un8Mode,
                                uint8_t un8Count, const uint16_t* pun16Tags);
// 0x00E0: no fields.
uint8_t VQR_eCmd00E0(STI_CONNECTION_OBJECT hConnection);
// 0x0100: u8 value 0 .. 2.
uint8_t VQR_eCmd0100(STI_CONNECTION_OBJECT hConnection, uint8_t un8Value);
// 0x0101: s8 value -96 .. 24.
uint8_t VQR_eCmd0101(STI_CONNECTION_OBJECT hConnection, int8_t n8Value);
// 0x0102: s8 a, s8 b, each -12 .. 12.
uint8_t VQR_eCmd0102(STI_CONNECTION_OBJECT hConnection, int8_t n8A, int8_t n8B);
// 0x0104: exactly 10 bytes: the text's first characters (at most 10), NUL bytes after a shorter
// text. Refused without a text.
uint8_t VQR_eCmd0104(STI_CONNECTION_OBJECT hConnection, const char* pacText);
// 0x0105: u8 value 0 .. 1.
uint8_t VQR_eCmd0105(STI_CONNECTION_OBJECT hConnection, uint8_t un8Value);
// 0x0180: u8 a, u8 b (0 .. 7), s8 c.
uint8_t VQR_eAudioControlCmd(STI_CONNECTION_OBJECT hConnection, uint8_t un8A, uint8_t un8B, int8_t n8C);
// 0x0200: u8 a, u16 id, u8 c, u8 d.
uint8_t VQR_eChannelInfoCmd(STI_CONNECTION_OBJECT hConnection, uint8_t un8A, uint16_t un16Id, uint8_t un8C,
                            uint8_t un8D);
// 0x0280: u8 a, u16 id, u8 c, u8 d, u8 1.
uint8_t VQR_eChannelSelectCmd(STI_CONNECTION_OBJECT hConnection, uint8_t un8A, uint16_t un16Id, uint8_t un8C,
                              uint8_t un8D);
// 0x0282: u8 a, then a 48-byte bitmap in which value v sets bit (v AND 7) of byte 47 - v / 8;
// the bytes go out from byte 0 to 47. Refused for 384 values or more, a value of 384 or more, or
// values without a list; a bitmap that cannot be appended whole is not sent (255).
uint8_t VQR_eCmd0282(STI_CONNECTION_OBJECT hConnection, uint8_t un8A, const uint16_t* pun16Values,
                     size_t tCount);
// 0x0283: the five fields of the record in order. Refused without a record.
uint8_t VQR_eCmd0283(STI_CONNECTION_OBJECT hConnection, const VQR_CMD_0283_STRUCT* psRecord);
// 0x0284: u8 kind, u16 n, n x u16. Refused for n of 384 or more, or ids without a list.
uint8_t VQR_eChannelListCmd(STI_CONNECTION_OBJECT hConnection, uint8_t un8Kind, uint16_t un16Count,
                            const uint16_t* pun16Ids);
// 0x0304: u8 a, u8 b, u16 c, u8 n, u8 item size s, the n items (s 2: u16 each, s 4: u32 each,
// s 1: u8 each, other s: n x s bytes as they are, taken from pvItems), u8 m, m x u16, u8 f.
// pvItems points at n items of type uint8_t, uint16_t or uint32_t for s 1, 2, 4, else at n x s
// bytes. Refused without items when n is not 0, or when b is neither 0 nor 2; or without the
// u16 list when m is not 0.
uint8_t VQR_eMonitorCmd(STI_CONNECTION_OBJECT hConnection, uint8_t un8A, uint8_t un8B, uint16_t un16C,
                        uint8_t un8Count, uint8_t un8ItemSize, const void* pvItems, uint8_t un8ListCount,
                        const uint16_t* pun16List, uint8_t un8F);
// 0x0402: u8 length (0 .. 13), s16 a, u16 b.
uint8_t VQR_eCmd0402(STI_CONNECTION_OBJECT hConnection, uint8_t un8Length, int16_t n16A, uint16_t un16B);
// 0x0420: u8 a, u8 n, n x u16. Refused without a list when n is not 0.
uint8_t VQR_eCmd0420(STI_CONNECTION_OBJECT hConnection, uint8_t un8A, uint8_t un8Count,
                     const uint16_t* pun16List);
// 0x0E81: no fields. 1 x 5000 ms.
uint8_t VQR_eFirmwareCompleteCmd(STI_CONNECTION_OBJECT hConnection);
// 0x0E82: u32 block size, u32 block count. 1 x 500 ms.
uint8_t VQR_eFirmwareEraseCmd(STI_CONNECTION_OBJECT hConnection, uint32_t un32BlockSize,
                              uint32_t un32BlockCount);
// 0x0E83: u16 block index, the block's bytes (all must be appended, else 255). 1 x 5000 ms.
// Refused for null bytes with a length.
uint8_t VQR_eFirmwareBlockCmd(STI_CONNECTION_OBJECT hConnection, uint16_t un16Index, const uint8_t* pun8Bytes,
                              size_t tLength);
// 0x0ED0: u8 a (0 .. 3), u8 b.
uint8_t VQR_ePackageCmd(STI_CONNECTION_OBJECT hConnection, uint8_t un8A, uint8_t un8B);
