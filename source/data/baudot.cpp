// 5-bit Baudot texts decoded into STRINGs.
#include "data/baudot.h"

// =============================================================================================
// Decoding table
// =============================================================================================

namespace
{

// Columns of a row.
constexpr uint32_t COLUMN_UPPER = 0;   // letters, upper case
constexpr uint32_t COLUMN_LOWER = 1;   // letters, lower case
constexpr uint32_t COLUMN_FIGURES = 2; // figures
constexpr uint32_t COLUMN_ESCAPED = 3; // added to the column after the escape code

// One row per code: letters upper, letters lower, figures / the same three after the escape.
constexpr uint8_t gaaun8Table[BAUDOT_CODES][BAUDOT_COLUMNS] = {
    {0, 0, 0, 192, 224, '"'},        // 0
    {'E', 'e', '3', 193, 225, ';'},  // 1
    {3, 3, '+', 194, 226, '<'},      // 2
    {'A', 'a', '-', 195, 227, '='},  // 3
    {' ', ' ', ' ', 196, 228, '>'},  // 4
    {'S', 's', '\'', 197, 229, '['}, // 5
    {'I', 'i', '8', 198, 230, '\\'}, // 6
    {'U', 'u', '7', 199, 231, ']'},  // 7
    {4, 4, 4, 200, 232, '^'},        // 8
    {'D', 'd', '$', 201, 233, '_'},  // 9
    {'R', 'r', '4', 202, 234, '`'},  // 10
    {'J', 'j', '*', 203, 235, '{'},  // 11
    {'N', 'n', ',', 204, 236, '|'},  // 12
    {'F', 'f', '!', 205, 237, '}'},  // 13
    {'C', 'c', ':', 206, 238, '~'},  // 14
    {'K', 'k', '(', 207, 239, 171},  // 15
    {'T', 't', '5', 140, 156, 187},  // 16
    {'Z', 'z', '%', 209, 241, 162},  // 17
    {'L', 'l', ')', 210, 242, 6},    // 18
    {'W', 'w', '2', 211, 243, 6},    // 19
    {'H', 'h', '#', 212, 244, 6},    // 20
    {'Y', 'y', '6', 213, 245, 6},    // 21
    {'P', 'p', '0', 214, 246, 6},    // 22
    {'Q', 'q', '1', 161, 191, 6},    // 23
    {'O', 'o', '9', 216, 248, 6},    // 24
    {'B', 'b', '?', 217, 249, 6},    // 25
    {'G', 'g', '&', 218, 250, 6},    // 26
    {5, 5, 5, 219, 251, 6},          // 27
    {'M', 'm', '.', 220, 252, 6},    // 28
    {'X', 'x', '/', 221, 253, 6},    // 29
    {'V', 'v', '@', 169, 174, 6},    // 30
    {1, 1, 2, 223, 255, 6},          // 31
};

// The text being built: a chunk of up to 32 characters (NUL-terminated) and the STRING so far.
struct Builder
{
    KRA_OBJECT hOwner;                    // owner of a library STRING, or null
    STRING_OBJECT hString;                // made by the first full or final chunk
    char acChunk[BAUDOT_CHUNK_CHARS + 1]; // pending characters
    size_t tChunk;                        // characters in acChunk
    bool bFailed;                         // the STRING could not be made or extended
};

// Moves the pending chunk into the STRING: the first chunk creates it, later ones are appended. An
// empty chunk returns before any create, so a text of controls alone leaves hString null.
void vFlush(Builder* psBuilder)
{
    if (psBuilder->tChunk == 0 || psBuilder->bFailed)
    {
        return;
    }
    // When the chunk is full, tChunk is 32, which is the index of the extra array element kept for
    // the NUL.
    psBuilder->acChunk[psBuilder->tChunk] = '\0';
    if (psBuilder->hString == nullptr)
    {
        // The child call is given the length, but the ownerless one finds the end by the NUL, so
        // the terminator has to be written first.
        psBuilder->hString =
            psBuilder->hOwner != nullptr
                ? STRING_hCreateChild(psBuilder->hOwner, psBuilder->acChunk, psBuilder->tChunk, 0)
                : STRING_hCreate(psBuilder->acChunk, 0);
        psBuilder->bFailed = psBuilder->hString == nullptr;
    }
    else if (STRING_tAppendCStr(psBuilder->hString, psBuilder->acChunk) != psBuilder->tChunk)
    {
        psBuilder->bFailed = true;
    }
    psBuilder->tChunk = 0;
    psBuilder->acChunk[0] = '\0';
}

void vPut(Builder* psBuilder, char cCharacter)
{
    psBuilder->acChunk[psBuilder->tChunk++] = cCharacter;
    if (psBuilder->tChunk == BAUDOT_CHUNK_CHARS)
    {
        vFlush(psBuilder);
    }
}

// The table's byte for a code in a column; the end code for indexes out of range.
uint8_t un8TableByte(uint32_t un32Code, uint32_t un32Column)
{
    // A five-bit code is 0 to 31 and the highest column is 2 + 3 = 5, so the decoder's own indexes
    // pass; an index outside the table would end the text.
    if (un32Code >= BAUDOT_CODES || un32Column >= BAUDOT_COLUMNS)
    {
        return BAUDOT_CONTROL_END;
    }
    return gaaun8Table[un32Code][un32Column];
}

// The owner must be the one the STRING was made with, since it selects the destroy call that
// matches the create call in vFlush.
void vDestroyString(KRA_OBJECT hOwner, STRING_OBJECT hString)
{
    if (hString == nullptr)
    {
        return;
    }
    if (hOwner != nullptr)
    {
        STRING_vDestroyInternal(hString);
    }
    else
    {
        STRING_vDestroy(hString);
    }
}

} // namespace

// =============================================================================================
// Operations
// =============================================================================================

STRING_OBJECT BAUDOT_hDecode(KRA_OBJECT hOwner, OSAL_BUFFER_OBJECT hAu, uint32_t eMode, uint8_t bLetters,
                             uint8_t bUpper, int32_t n32MaxCodes, int32_t* pn32CodesRead)
{
    if (pn32CodesRead != nullptr)
    {
        *pn32CodesRead = 0;
    }
    // These refusals come before any read, so the access unit is not advanced and the count stays
    // 0.
    if (hAu == nullptr || eMode > BAUDOT_MODE_TERMINATED ||
        (eMode == BAUDOT_MODE_MAX_CODES && n32MaxCodes <= 0) || OSAL_tBufferGetSizeInBits(hAu) == 0)
    {
        return nullptr;
    }

    Builder sBuilder = {};
    sBuilder.hOwner = hOwner;
    // Just the value 1 selects letters or upper case; a 2, for instance, starts in figures or
    // lower case.
    bool bInLetters = bLetters == 1;
    bool bInUpper = bUpper == 1;
    bool bEscape = false;
    int32_t n32Codes = 0;
    // The limit counts codes, not characters: shifts and escapes use it up without adding text. In
    // terminated mode n32MaxCodes is ignored.
    while (!(eMode == BAUDOT_MODE_MAX_CODES && n32Codes >= n32MaxCodes))
    {
        // A remainder shorter than a code stays unread: 8 bits give one code and leave 3 bits in
        // the buffer.
        if (OSAL_tBufferGetSizeInBits(hAu) < BAUDOT_CODE_BITS)
        {
            break;
        }
        uint16_t un16Code = 0;
        if (OSAL_bBufferReadBitsToUN16(hAu, &un16Code, BAUDOT_CODE_BITS) != TRUE)
        {
            break;
        }
        n32Codes++;
        uint32_t un32Column = bInLetters ? (bInUpper ? COLUMN_UPPER : COLUMN_LOWER) : COLUMN_FIGURES;
        if (bEscape)
        {
            // Holds for one code. In lower-case letters, code 27 then code 1 reads column 1 + 3 =
            // 4 and gives 225 instead of 'e'. The escaped columns hold no controls, so code 0
            // after an escape gives a character and does not end the text.
            un32Column += COLUMN_ESCAPED;
            bEscape = false;
        }
        const uint8_t un8Byte = un8TableByte(un16Code, un32Column);
        if (un8Byte > BAUDOT_CONTROL_LAST)
        {
            vPut(&sBuilder, static_cast<char>(un8Byte));
            continue;
        }
        // Tested outside the switch, because a break inside it would leave the switch and not the
        // loop.
        if (un8Byte == BAUDOT_CONTROL_END)
        {
            break;
        }
        switch (un8Byte)
        {
        // Code 31 holds 1 in the letter columns and 2 in the figures column, so one toggle serves
        // both directions.
        case BAUDOT_CONTROL_LETTERS:
        case BAUDOT_CONTROL_FIGURES:
            bInLetters = !bInLetters;
            break;
        // Reached from letters alone, as code 2 is '+' in figures; the chosen case is kept while
        // figures are read.
        case BAUDOT_CONTROL_CASE:
            bInUpper = !bInUpper;
            break;
        case BAUDOT_CONTROL_NEWLINE:
            vPut(&sBuilder, '\r');
            vPut(&sBuilder, '\n');
            break;
        default: // BAUDOT_CONTROL_ESCAPE
            // Takes effect in the next pass; if the data or the code limit ends first, the escape
            // is counted but adds nothing.
            bEscape = true;
            break;
        }
    }
    // Adds the last partial chunk: of 40 characters, vPut has flushed 32 and 8 are left. It must
    // precede the bFailed test, as this flush can fail too.
    vFlush(&sBuilder);
    if (pn32CodesRead != nullptr)
    {
        *pn32CodesRead = n32Codes;
    }
    // A text that lost a chunk is discarded whole, while the codes stay consumed and reported.
    if (sBuilder.bFailed)
    {
        vDestroyString(hOwner, sBuilder.hString);
        return nullptr;
    }
    return sBuilder.hString;
}

STRING_OBJECT BAUDOT_hReadString(KRA_OBJECT hOwner, OSAL_BUFFER_OBJECT hAu, uint32_t eMode, uint8_t bLetters,
                                 uint8_t bUpper, int32_t n32MaxCodes, int32_t* pn32CodesRead)
{
    return BAUDOT_hDecode(hOwner, hAu, eMode, bLetters, bUpper, n32MaxCodes, pn32CodesRead);
}

STRING_OBJECT BAUDOT_hDecodeString(OSAL_BUFFER_OBJECT hAu, uint32_t eMode, uint8_t bLetters, uint8_t bUpper,
                                   int32_t n32MaxCodes, int32_t* pn32CodesRead)
{
    // The null owner makes vFlush create an application STRING.
    return BAUDOT_hDecode(nullptr, hAu, eMode, bLetters, bUpper, n32MaxCodes, pn32CodesRead);
}

const BAUDOT_INTERFACE_STRUCT BAUDOT = {BAUDOT_hDecodeString};
