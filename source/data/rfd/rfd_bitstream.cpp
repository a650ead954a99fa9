// Bit stream and 5-bit text codec of the file-delivery library.
#include "data/rfd/rfd_bitstream.h"

namespace
{

// Being 64 bits wide, this constant widens the position arithmetic it takes part in, so byte
// offsets times 8 do not overflow 32 bits.
constexpr int64_t BITS_PER_BYTE = 8;

// The position as one bit count from the start of the data: byte 3, bit 5 is position 29.
int64_t n64Position(const RFD_BITSTREAM_STRUCT* psStream)
{
    return static_cast<int64_t>(psStream->n32ByteOffset) * BITS_PER_BYTE + psStream->n32BitOffset;
}

// Splits a bit count back into its two parts, 29 into byte 3 and bit 5. The count must not be
// negative, which the callers ensure, so the bit offset stays within 0 to 7.
void vSetPosition(RFD_BITSTREAM_STRUCT* psStream, int64_t n64Bits)
{
    psStream->n32ByteOffset = static_cast<int32_t>(n64Bits / BITS_PER_BYTE);
    psStream->n32BitOffset = static_cast<int32_t>(n64Bits % BITS_PER_BYTE);
}

// A request may end exactly at the length: with 12 bits of data and position 8, 4 bits fit and 5
// do not. The readers and writers rely on this test alone before they touch the data.
bool bFits(const RFD_BITSTREAM_STRUCT* psStream, int64_t n64Bits)
{
    return n64Bits >= 0 && n64Position(psStream) + n64Bits <= psStream->n32LengthBits;
}

// The next n bits (n <= 32) from a bit position, without any check.
uint32_t un32Gather(const uint8_t* pun8Data, int64_t n64At, uint32_t un32Bits)
{
    // Bits are taken most significant first and shifted in from the right. From the byte 0xA5
    // (1010 0101), 5 bits at position 2 are 1, 0, 0, 1, 0, giving 18. For zero bits the data is
    // not touched, so a null pointer is fine then.
    uint64_t un64Value = 0;
    for (uint32_t i = 0; i < un32Bits; ++i)
    {
        const int64_t n64Bit = n64At + i;
        const uint32_t un32Bit = (pun8Data[n64Bit / BITS_PER_BYTE] >> (7 - n64Bit % BITS_PER_BYTE)) & 1u;
        un64Value = (un64Value << 1) | un32Bit;
    }
    return static_cast<uint32_t>(un64Value);
}

// ---------------------------------------------------------------------------------------------
// The 5-bit tables
// ---------------------------------------------------------------------------------------------

enum : uint8_t
{
    // The states are also the row numbers of both tables, and their order is the order in which
    // bFind searches.
    STATE_UPPER = 0,
    STATE_LOWER = 1,
    STATE_FIGURES = 2,
    STATES = 3,
};

// Control codes of every state.
constexpr uint32_t CODE_END = 0;
// Switches between upper and lower case; in the figures state the same code is the character "+".
constexpr uint32_t CODE_CASE = 2;
// One code for a line end: the decoder writes CR and LF for it.
constexpr uint32_t CODE_NEWLINE = 8;
// Applies to the next code only, which is then looked up in the escape table of the current state.
constexpr uint32_t CODE_ESCAPE = 27;
// Enters the figures state, or leaves it, and leaving leads to upper case whatever the state was
// before.
constexpr uint32_t CODE_FIGURES = 31;
constexpr char CHAR_CR = '\r';
constexpr char CHAR_LF = '\n';
constexpr uint8_t NONE = 0; // no character at this code (controls)

// The plain tables: one byte per code, 0 where the code is a control. Code 8 holds CR so the
// encoder finds it; code 2 of figures is the "+" it writes.
constexpr uint8_t gaaun8Plain[STATES][RFD_TEXT5_CODES] = {
    {NONE, 'E', NONE, 'A', ' ', 'S', 'I', 'U', '\r', 'D', 'R', 'J',  'N', 'F', 'C', 'K',
     'T',  'Z', 'L',  'W', 'H', 'Y', 'P', 'Q', 'O',  'B', 'G', NONE, 'M', 'X', 'V', NONE},
    {NONE, 'e', NONE, 'a', ' ', 's', 'i', 'u', '\r', 'd', 'r', 'j',  'n', 'f', 'c', 'k',
     't',  'z', 'l',  'w', 'h', 'y', 'p', 'q', 'o',  'b', 'g', NONE, 'm', 'x', 'v', NONE},
    {NONE, '3', '+', '-', ' ', '\'', '8', '7', '\r', '$', '4', '*',  ',', '!', ':', '(',
     '5',  '%', ')', '2', '#', '6',  '0', '1', '9',  '?', '&', NONE, '.', '/', '@', NONE},
};

// The escape tables (Windows-1252); figures has only RFD_TEXT5_FIGURES_ESCAPES entries.
constexpr uint8_t gaaun8Escape[STATES][RFD_TEXT5_CODES] = {
    {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
     0x8C, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xA1, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xA9, 0xDF},
    {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
     0x9C, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xBF, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xAE, 0xFF},
    {'"', ';', '<', '=', '>', '[', '\\', ']', '^', '_', '`', '{', '|', '}', '~', 0xAB, 0xBB, 0xA2},
};

// Limits lookups to the entries a row really has. The figures row is shorter, and the zeros that
// fill it up are not characters.
constexpr uint32_t gaun32EscapeSize[STATES] = {RFD_TEXT5_CODES, RFD_TEXT5_CODES, RFD_TEXT5_FIGURES_ESCAPES};

// Where the encoder finds a character.
struct Place
{
    uint8_t un8State; // the state whose table holds it
    bool bEscaped;    // in the escape table
    uint8_t un8Code;  // its code
};

// Searches upper, lower, then figures, and in each state the plain table before the escape table;
// the first hit wins. A space stands in all three plain tables and is therefore always placed in
// upper case, so the encoder shifts to upper for it.
bool bFind(uint8_t un8Char, Place* psPlace)
{
    for (uint8_t un8State = 0; un8State < STATES; ++un8State)
    {
        for (uint32_t un32Code = 0; un32Code < RFD_TEXT5_CODES; ++un32Code)
        {
            // The NONE test keeps control codes from being taken for a character of value 0.
            if (gaaun8Plain[un8State][un32Code] != NONE && gaaun8Plain[un8State][un32Code] == un8Char)
            {
                *psPlace = {un8State, false, static_cast<uint8_t>(un32Code)};
                return true;
            }
        }
        for (uint32_t un32Code = 0; un32Code < gaun32EscapeSize[un8State]; ++un32Code)
        {
            if (gaaun8Escape[un8State][un32Code] == un8Char)
            {
                *psPlace = {un8State, true, static_cast<uint8_t>(un32Code)};
                return true;
            }
        }
    }
    return false;
}

} // namespace

// =============================================================================================
// Bit stream
// =============================================================================================

int RFD_BitStreamInit(RFD_BITSTREAM_STRUCT* psStream, const uint8_t* pun8Data, int32_t n32LengthBits)
{
    // Null data is accepted only with a length of zero, which makes a valid empty stream.
    if (psStream == nullptr || n32LengthBits < 0 || (pun8Data == nullptr && n32LengthBits != 0))
    {
        return -1;
    }
    psStream->n32ByteOffset = 0;
    psStream->n32BitOffset = 0;
    // The readers never write; only the writers, whose callers hand writable bytes.
    psStream->pun8Data = const_cast<uint8_t*>(pun8Data);
    psStream->n32LengthBits = n32LengthBits;
    return 0;
}

int RFD_BitStreamSeek(RFD_BITSTREAM_STRUCT* psStream, int32_t n32Offset, int iOrigin)
{
    if (psStream == nullptr)
    {
        return -1;
    }
    int64_t n64Base = 0;
    switch (iOrigin)
    {
    case RFD_SEEK_START:
        n64Base = 0;
        break;
    case RFD_SEEK_END:
        n64Base = psStream->n32LengthBits;
        break;
    case RFD_SEEK_CURRENT:
        n64Base = n64Position(psStream);
        break;
    // Rounds up to a byte boundary before the offset is added: position 13 becomes 16, while 16
    // stays 16.
    case RFD_SEEK_NEXT_BYTE:
        n64Base = static_cast<int64_t>(psStream->n32ByteOffset + (psStream->n32BitOffset != 0 ? 1 : 0)) *
                  BITS_PER_BYTE;
        break;
    default:
        return -1;
    }
    // The offset is in bits and may be negative for every origin. The end itself is a valid
    // target; anything outside leaves the position as it was.
    const int64_t n64Target = n64Base + n32Offset;
    if (n64Target < 0 || n64Target > psStream->n32LengthBits)
    {
        return -1;
    }
    vSetPosition(psStream, n64Target);
    return 0;
}

// Reads without moving. On failure the output value is left untouched.
int RFD_BitStreamPeekBits(const RFD_BITSTREAM_STRUCT* psStream, uint32_t un32Bits, uint32_t* pun32Value)
{
    if (psStream == nullptr || pun32Value == nullptr || un32Bits > RFD_BITS_MAX || !bFits(psStream, un32Bits))
    {
        return -1;
    }
    *pun32Value = un32Gather(psStream->pun8Data, n64Position(psStream), un32Bits);
    return 0;
}

int RFD_BitStreamReadBits(RFD_BITSTREAM_STRUCT* psStream, uint32_t un32Bits, uint32_t* pun32Value)
{
    // Peek makes all the checks, including the one for a null stream, so the position moves only
    // after a successful read.
    if (RFD_BitStreamPeekBits(psStream, un32Bits, pun32Value) != 0)
    {
        return -1;
    }
    vSetPosition(psStream, n64Position(psStream) + un32Bits);
    return 0;
}

int RFD_BitStreamReadBytes(RFD_BITSTREAM_STRUCT* psStream, uint32_t un32Count, uint8_t* pun8Out)
{
    if (psStream == nullptr || (pun8Out == nullptr && un32Count != 0) ||
        !bFits(psStream, static_cast<int64_t>(un32Count) * BITS_PER_BYTE))
    {
        return -1;
    }
    const int64_t n64Start = n64Position(psStream);
    for (uint32_t i = 0; i < un32Count; ++i)
    {
        // The start need not lie on a byte boundary: from 0x12 0x34 0x56 at position 4, two bytes
        // read as 0x23 and 0x45. The whole count was checked beforehand, so either every byte is
        // delivered or none.
        pun8Out[i] = static_cast<uint8_t>(un32Gather(psStream->pun8Data, n64Start + i * BITS_PER_BYTE, 8));
    }
    vSetPosition(psStream, n64Start + static_cast<int64_t>(un32Count) * BITS_PER_BYTE);
    return 0;
}

int RFD_BitStreamWriteBits(RFD_BITSTREAM_STRUCT* psStream, uint32_t un32Bits, uint32_t un32Value)
{
    if (psStream == nullptr || un32Bits > RFD_BITS_MAX || !bFits(psStream, un32Bits))
    {
        return -1;
    }
    const int64_t n64Start = n64Position(psStream);
    for (uint32_t i = 0; i < un32Bits; ++i)
    {
        const int64_t n64Bit = n64Start + i;
        const uint8_t un8Mask = static_cast<uint8_t>(0x80u >> (n64Bit % BITS_PER_BYTE));
        uint8_t& rByte = psStream->pun8Data[n64Bit / BITS_PER_BYTE];
        // The value's low un32Bits bits are written, highest first, and bits above them are
        // ignored. Writing 5 in 3 bits at position 2 of a zero byte sets masks 0x20 and 0x08,
        // giving 0x28.
        const bool bSet = ((static_cast<uint64_t>(un32Value) >> (un32Bits - 1 - i)) & 1u) != 0;
        // Clears as well as sets, so old content does not matter, and the neighbouring bits of the
        // byte are kept.
        rByte = static_cast<uint8_t>(bSet ? (rByte | un8Mask) : (rByte & ~un8Mask));
    }
    vSetPosition(psStream, n64Start + un32Bits);
    return 0;
}

int RFD_BitStreamWriteBytes(RFD_BITSTREAM_STRUCT* psStream, uint32_t un32Count, const uint8_t* pun8Bytes)
{
    if (psStream == nullptr || (pun8Bytes == nullptr && un32Count != 0) ||
        !bFits(psStream, static_cast<int64_t>(un32Count) * BITS_PER_BYTE))
    {
        return -1;
    }
    // The total was checked above, so no single write can fail halfway and the results need no
    // test. Each write advances the position itself.
    for (uint32_t i = 0; i < un32Count; ++i)
    {
        (void)RFD_BitStreamWriteBits(psStream, 8, pun8Bytes[i]);
    }
    return 0;
}

int32_t RFD_BitStreamGetPosition(const RFD_BITSTREAM_STRUCT* psStream)
{
    return psStream != nullptr ? static_cast<int32_t>(n64Position(psStream)) : 0;
}

int32_t RFD_BitStreamGetLength(const RFD_BITSTREAM_STRUCT* psStream)
{
    return psStream != nullptr ? psStream->n32LengthBits : 0;
}

// =============================================================================================
// 5-bit text
// =============================================================================================

RFD_STATUS RFD_DecodeText5(char* pacOut, uint32_t un32MaxChars, RFD_BITSTREAM_STRUCT* psStream,
                           uint32_t un32MaxCodes)
{
    if (pacOut == nullptr)
    {
        return RFD_TEXT_READ_FAILED;
    }
    // Emptied before the stream is looked at, so the caller has a terminated text after every
    // failure except a null buffer.
    pacOut[0] = '\0';
    if (psStream == nullptr)
    {
        return RFD_TEXT_READ_FAILED;
    }
    uint8_t un8State = STATE_UPPER;
    bool bEscape = false;
    bool bPendingLf = false;
    uint32_t un32Chars = 0;
    uint32_t un32Codes = 0;
    // Every character is tested against the limit before it is written, and the text is
    // terminated behind what was written on every way out.
    auto bPut = [&](uint8_t un8Char)
    {
        // The limit does not count the terminator, so the buffer needs un32MaxChars + 1 bytes:
        // with a limit of 10, the last terminator goes to index 10.
        if (un32Chars >= un32MaxChars)
        {
            return false;
        }
        pacOut[un32Chars++] = static_cast<char>(un8Char);
        pacOut[un32Chars] = '\0';
        return true;
    };
    for (;;)
    {
        // The LF of a line end is written in a pass of its own, without reading a code or counting
        // one. If only the CR fitted, the text ends with it and the result is RFD_TEXT_TOO_LONG.
        if (bPendingLf)
        {
            bPendingLf = false;
            if (!bPut(CHAR_LF))
            {
                return RFD_TEXT_TOO_LONG;
            }
            continue;
        }
        // Every code counts towards this limit, shifts, escapes and the end code included, so a
        // stream without an end code cannot keep the loop running.
        if (un32Codes >= un32MaxCodes)
        {
            return RFD_TEXT_UNTERMINATED;
        }
        uint32_t un32Code = 0;
        if (RFD_BitStreamReadBits(psStream, RFD_TEXT5_CODE_BITS, &un32Code) != 0)
        {
            return RFD_TEXT_READ_FAILED;
        }
        ++un32Codes;
        // Handled before the switch because control values are ordinary entries after an escape:
        // in upper case, escape followed by 0 gives 0xC0 and does not end the text.
        if (bEscape)
        {
            bEscape = false;
            if (un32Code >= gaun32EscapeSize[un8State])
            {
                return RFD_TEXT_NO_ENTRY;
            }
            if (!bPut(gaaun8Escape[un8State][un32Code]))
            {
                return RFD_TEXT_TOO_LONG;
            }
            continue;
        }
        switch (un32Code)
        {
        case CODE_END:
            return RFD_STATUS_OK;
        case CODE_CASE:
            if (un8State == STATE_FIGURES)
            {
                if (!bPut('+'))
                {
                    return RFD_TEXT_TOO_LONG;
                }
            }
            else
            {
                un8State = un8State == STATE_UPPER ? STATE_LOWER : STATE_UPPER;
            }
            break;
        case CODE_NEWLINE:
            if (!bPut(CHAR_CR))
            {
                return RFD_TEXT_TOO_LONG;
            }
            bPendingLf = true;
            break;
        case CODE_ESCAPE:
            bEscape = true;
            break;
        case CODE_FIGURES:
            un8State = un8State == STATE_FIGURES ? STATE_UPPER : STATE_FIGURES;
            break;
        default:
            // The codes without a character in the plain tables are all handled above, so no NONE
            // entry gets here. As an example, the codes 3, 2, 25, 0 decode to "Ab".
            if (!bPut(gaaun8Plain[un8State][un32Code]))
            {
                return RFD_TEXT_TOO_LONG;
            }
            break;
        }
    }
}

// Encodes up to the first null character, which must lie within tLength. The shifts mirror the
// decoder's state changes: "a1b" becomes 2, 3, 31, 23, 31, 2, 25 and the end code 0. After a
// failure, the codes already written remain in the stream.
RFD_STATUS RFD_EncodeText5(const char* pacText, size_t tLength, RFD_BITSTREAM_STRUCT* psStream,
                           uint32_t un32MaxCodes)
{
    if (pacText == nullptr || psStream == nullptr)
    {
        return RFD_TEXT_WRITE_FAILED;
    }
    uint8_t un8State = STATE_UPPER;
    uint32_t un32Codes = 0;
    RFD_STATUS eFailure = RFD_STATUS_OK;
    // Codes before the end code must stay below the limit, so a decoder with the same limit
    // still reads the end code.
    auto bCode = [&](uint32_t un32Code)
    {
        // With a limit of 4, three codes are accepted here and the fourth place is kept for the
        // end code.
        if (un32Codes + 1 >= un32MaxCodes)
        {
            eFailure = RFD_TEXT_TOO_LONG;
            return false;
        }
        if (RFD_BitStreamWriteBits(psStream, RFD_TEXT5_CODE_BITS, un32Code) != 0)
        {
            eFailure = RFD_TEXT_WRITE_FAILED;
            return false;
        }
        ++un32Codes;
        return true;
    };
    for (size_t i = 0; i < tLength; ++i)
    {
        const uint8_t un8Char = static_cast<uint8_t>(pacText[i]);
        if (un8Char == '\0')
        {
            return RFD_BitStreamWriteBits(psStream, RFD_TEXT5_CODE_BITS, CODE_END) == 0
                       ? RFD_STATUS_OK
                       : RFD_TEXT_WRITE_FAILED;
        }
        // LF has no code of its own: the code for CR already decodes to CR and LF, so a CR LF pair
        // comes back unchanged.
        if (un8Char == static_cast<uint8_t>(CHAR_LF))
        {
            continue;
        }
        Place sPlace = {};
        if (!bFind(un8Char, &sPlace))
        {
            return RFD_TEXT_NOT_CODABLE;
        }
        if (sPlace.un8State != un8State)
        {
            if (sPlace.un8State == STATE_FIGURES || un8State == STATE_FIGURES)
            {
                if (!bCode(CODE_FIGURES))
                {
                    return eFailure;
                }
                // Leaving figures puts the decoder in upper case, so a lower-case character needs
                // the case code as well.
                if (un8State == STATE_FIGURES && sPlace.un8State == STATE_LOWER && !bCode(CODE_CASE))
                {
                    return eFailure;
                }
            }
            else if (!bCode(CODE_CASE))
            {
                return eFailure;
            }
            un8State = sPlace.un8State;
        }
        // The escape code must come directly before the character's code. It does not change the
        // state: a double quote from upper case is 31, 27, 0.
        if ((sPlace.bEscaped && !bCode(CODE_ESCAPE)) || !bCode(sPlace.un8Code))
        {
            return eFailure;
        }
    }
    // Reached only when tLength characters held no null; no end code has been written then.
    return RFD_TEXT_UNTERMINATED;
}

// Filled by position. The position and length getters share one signature, so exchanging them
// would go unnoticed by the compiler.
const RFD_BITSTREAM_INTERFACE_STRUCT RFD_BITSTREAM = {
    RFD_BitStreamInit,      RFD_BitStreamSeek,      RFD_BitStreamPeekBits,   RFD_BitStreamReadBits,
    RFD_BitStreamReadBytes, RFD_BitStreamWriteBits, RFD_BitStreamWriteBytes, RFD_BitStreamGetPosition,
    RFD_BitStreamGetLength, RFD_DecodeText5,        RFD_EncodeText5,
};
