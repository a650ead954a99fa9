// Bit-stream cursor over a byte buffer, most significant bit first (network bit order), and the
// file-delivery 5-bit text code: three shift states (upper case, lower case, figures) with an
// escape to Windows-1252 letters. The over-the-air message parser reads with it; the writers and
// the encoder are the counterpart operations.
//
// This code is not the Baudot decoder of the data services (data/baudot.h), although both start
// from ITA2: here leaving figures always returns to upper case, the escape table of figures has 18
// entries (a code past them is an error, not a character), CR/LF comes from code 8, and the text
// goes into a bounded C buffer instead of a STRING.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/rfd/rfd_platform.h"

// A cursor over caller-owned bytes (no allocation).
typedef struct
{
    int32_t n32ByteOffset; // the byte holding the next bit
    int32_t n32BitOffset;  // bits of that byte consumed already, from its most significant bit (0..7)
    uint8_t* pun8Data;     // the bytes (not owned; only the writers change them)
    int32_t n32LengthBits; // the stream ends here
} RFD_BITSTREAM_STRUCT;

// Seek origins.
inline constexpr int RFD_SEEK_START = 0;     // from bit 0
inline constexpr int RFD_SEEK_END = 1;       // from the end (offset 0 or negative)
inline constexpr int RFD_SEEK_CURRENT = 2;   // from the position
inline constexpr int RFD_SEEK_NEXT_BYTE = 3; // from the current byte boundary, or the next one
inline constexpr uint32_t RFD_BITS_MAX = 32; // widest field read or written at once

// Bit-stream results: 0 success; -1 when the operation would leave the stream (0 .. length), a
// field is wider than 32 bits, or an argument is null. The position does not move on failure.
int RFD_BitStreamInit(RFD_BITSTREAM_STRUCT* psStream, const uint8_t* pun8Data, int32_t n32LengthBits);
int RFD_BitStreamSeek(RFD_BITSTREAM_STRUCT* psStream, int32_t n32Offset, int iOrigin);
int RFD_BitStreamPeekBits(const RFD_BITSTREAM_STRUCT* psStream, uint32_t un32Bits, uint32_t* pun32Value);
int RFD_BitStreamReadBits(RFD_BITSTREAM_STRUCT* psStream, uint32_t un32Bits, uint32_t* pun32Value);
int RFD_BitStreamReadBytes(RFD_BITSTREAM_STRUCT* psStream, uint32_t un32Count, uint8_t* pun8Out);
// Writes the un32Bits low bits of the value, keeping the other bits of the bytes touched.
int RFD_BitStreamWriteBits(RFD_BITSTREAM_STRUCT* psStream, uint32_t un32Bits, uint32_t un32Value);
int RFD_BitStreamWriteBytes(RFD_BITSTREAM_STRUCT* psStream, uint32_t un32Count, const uint8_t* pun8Bytes);
int32_t RFD_BitStreamGetPosition(const RFD_BITSTREAM_STRUCT* psStream);
int32_t RFD_BitStreamGetLength(const RFD_BITSTREAM_STRUCT* psStream);

// 5-bit text statuses.
inline constexpr RFD_STATUS RFD_TEXT_READ_FAILED = 56;  // a code cannot be read
inline constexpr RFD_STATUS RFD_TEXT_WRITE_FAILED = 57; // a code cannot be written
inline constexpr RFD_STATUS RFD_TEXT_TOO_LONG = 66; // more characters (decode) or codes (encode) than allowed
inline constexpr RFD_STATUS RFD_TEXT_UNTERMINATED =
    67; // the code limit (decode) or the length (encode) ended first
inline constexpr RFD_STATUS RFD_TEXT_NO_ENTRY = 68;    // an escaped code past its table
inline constexpr RFD_STATUS RFD_TEXT_NOT_CODABLE = 69; // a character in no table

inline constexpr uint32_t RFD_TEXT5_CODE_BITS = 5;        // bits of one code
inline constexpr uint32_t RFD_TEXT5_CODES = 32;           // codes of a table
inline constexpr uint32_t RFD_TEXT5_FIGURES_ESCAPES = 18; // entries of the figures escape table

// Decodes codes from the stream into pacOut, which holds un32MaxChars characters and a NUL; the
// output is NUL-terminated on every result. At most un32MaxCodes codes are read, the end code
// included. 0 at the end code; 56, 66, 67, 68 (see above). A null output or stream gives 56.
RFD_STATUS RFD_DecodeText5(char* pacOut, uint32_t un32MaxChars, RFD_BITSTREAM_STRUCT* psStream,
                           uint32_t un32MaxCodes);
// Encodes up to tLength characters of pacText (its NUL included) into the stream; LF is dropped
// since code 8 decodes as CR LF. 0 when the NUL was coded; 57, 66 (the codes before the end code
// reach un32MaxCodes), 67 (no NUL within tLength), 69.
RFD_STATUS RFD_EncodeText5(const char* pacText, size_t tLength, RFD_BITSTREAM_STRUCT* psStream,
                           uint32_t un32MaxCodes);

// The RFD bit-stream interface.
typedef struct
{
    decltype(&RFD_BitStreamInit) iInit;                 // 0
    decltype(&RFD_BitStreamSeek) iSeek;                 // 1
    decltype(&RFD_BitStreamPeekBits) iPeekBits;         // 2
    decltype(&RFD_BitStreamReadBits) iReadBits;         // 3
    decltype(&RFD_BitStreamReadBytes) iReadBytes;       // 4
    decltype(&RFD_BitStreamWriteBits) iWriteBits;       // 5
    decltype(&RFD_BitStreamWriteBytes) iWriteBytes;     // 6
    decltype(&RFD_BitStreamGetPosition) n32GetPosition; // 7
    decltype(&RFD_BitStreamGetLength) n32GetLength;     // 8
    decltype(&RFD_DecodeText5) eDecodeText5;            // 9
    decltype(&RFD_EncodeText5) eEncodeText5;            // 10
} RFD_BITSTREAM_INTERFACE_STRUCT;

extern const RFD_BITSTREAM_INTERFACE_STRUCT RFD_BITSTREAM;
