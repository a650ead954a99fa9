// STRING objects: creation, block chains, hashing, compares, escapes and file forms.
#include "core/kra_string.h"

#include <cctype>
#include <cinttypes>
#include <cstring>

namespace
{

// ---------------------------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------------------------

// Object names.
constexpr const char* kacStringName = "STRING";
constexpr const char* kacBlockName = "STRING:Block";
constexpr const char* kacTempName = "STRING:TempString";
constexpr const char* kacDecodeName = "STRING:DecTmpBuf";

// The hash multiplier.
constexpr uint32_t kun32HashFactor = 31;

// File reads go through a chunk of this size (one byte kept for the terminator).
constexpr size_t ktReadChunkSize = 32;

// Escapes: "&" and two hexadecimal digits.
constexpr char kcEscape = '&';
constexpr size_t ktEscapeLength = 3;
constexpr size_t ktEscapeDigits = 2;
// Both ranges are inclusive, so bNeedsEscape picks out bytes 0x00 to 0x1F and 0x7E to 0xA0. The
// tilde (0x7E) is therefore escaped, while '}' (0x7D) goes out as it is.
constexpr unsigned char kucControlLast = 0x1F;
constexpr unsigned char kucHighFirst = 0x7E;
constexpr unsigned char kucHighLast = 0xA0;
constexpr unsigned char kucSpace = 0x20;
constexpr unsigned char kucQuote = '"';
// Escapes are written with upper-case digits, while iHexValue accepts either case when they are
// read back.
constexpr const char* kacHexDigits = "0123456789ABCDEF";
constexpr unsigned kuNibbleBits = 4;
constexpr unsigned kuNibbleMask = 0x0F;

// Find answers in 16 bits.
constexpr size_t ktFindLimit = INT16_MAX;

// Prints: block bytes go out in pieces that fit one print.
constexpr int kiPrintPiece = 960;

// Creator names of the debug print.
constexpr const char* kacCreatorKra = "STRING_CREATOR_KRA";
constexpr const char* kacCreatorApplication = "STRING_CREATOR_APPLICATION";
constexpr const char* kacCreatorUnknown = "UKNOWN";

// ---------------------------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------------------------

STRING_STRUCT* psBody(STRING_OBJECT hString)
{
    // A plain cast without any test: the handle must have passed bValid first, since the result is
    // dereferenced straight away by the callers.
    return static_cast<STRING_STRUCT*>(hString);
}

// The inline text starts at the first byte behind the struct, in the same allocation. hCreateWith
// reserves the first block's capacity there, whereas hCreateConstWith reserves nothing, so this
// address must not be written for a constant STRING.
char* pacInline(STRING_STRUCT* psString)
{
    return reinterpret_cast<char*>(psString + 1);
}

// The check goes through KRAO_bValid, which tells a live library object but not its kind. A block
// is such an object too, so callers have to pass a handle that really belongs to a STRING.
bool bValid(STRING_OBJECT hString)
{
    return hString != STRING_INVALID_OBJECT && KRAO_bValid(hString);
}

// No flag records whether a STRING is constant; the address of the first block's text tells it. A
// constant STRING points at the caller's text instead of its own inline bytes. The first block's
// pacString must therefore never be redirected, even when the text moves to another block.
bool bWritable(STRING_STRUCT* psString)
{
    return psString->sFirst.pacString == pacInline(psString);
}

// The size is summed over the chain on each call and not stored. Blocks of size 0 are legal and
// simply add nothing, such as the first block after STRING_pacCStr has moved the text out of it.
size_t tTotalSize(const STRING_STRUCT* psString)
{
    size_t tSize = 0;
    for (const STRING_BLOCK_STRUCT* psBlock = &psString->sFirst; psBlock != nullptr;
         psBlock = psBlock->psNext)
    {
        tSize += psBlock->tSize;
    }
    return tSize;
}

// Hashes the bytes in text order across the blocks, so the same text gives the same code however
// it is split. "ab" gives 31 * 97 + 98 = 3105, and an empty text gives 0. Every change of the text
// must be followed by this call, because STRING_n16Compare and STRING_tCopy draw conclusions from
// the stored code.
void vRehash(STRING_STRUCT* psString)
{
    // The sum is kept unsigned because it overflows for longer texts: unsigned arithmetic wraps by
    // definition, signed overflow would be undefined.
    uint32_t un32Hash = 0;
    for (const STRING_BLOCK_STRUCT* psBlock = &psString->sFirst; psBlock != nullptr;
         psBlock = psBlock->psNext)
    {
        for (size_t tIndex = 0; tIndex < psBlock->tSize; ++tIndex)
        {
            un32Hash = kun32HashFactor * un32Hash + static_cast<unsigned char>(psBlock->pacString[tIndex]);
        }
    }
    psString->n32HashCode = static_cast<int32_t>(un32Hash);
}

// Releases every block after psAfter.
void vReleaseAfter(STRING_BLOCK_STRUCT* psAfter)
{
    STRING_BLOCK_STRUCT* psBlock = psAfter->psNext;
    psAfter->psNext = nullptr;
    while (psBlock != nullptr)
    {
        // The successor has to be read before the destroy, which frees the block that holds the
        // link.
        STRING_BLOCK_STRUCT* psNext = psBlock->psNext;
        KRAO_vDestroy(psBlock);
        psBlock = psNext;
    }
}

// A new empty block of tCapacity bytes, a child of the STRING.
STRING_BLOCK_STRUCT* psNewBlock(STRING_OBJECT hString, size_t tCapacity)
{
    // One allocation holds the block struct and its text. Being a child, the block raises the
    // STRING's child count, and KRAO_vDestroy keeps an object whose count is not 0. Each block
    // must therefore be destroyed before its STRING.
    auto* psBlock = static_cast<STRING_BLOCK_STRUCT*>(
        KRAO_hCreate(kacBlockName, sizeof(STRING_BLOCK_STRUCT) + tCapacity, hString, 0));
    if (psBlock == nullptr)
    {
        return nullptr;
    }
    psBlock->tCapacity = tCapacity;
    psBlock->tSize = 0;
    psBlock->pacString = reinterpret_cast<char*>(psBlock + 1);
    psBlock->psNext = nullptr;
    return psBlock;
}

// The result is never null, since the first block is embedded in the STRING itself.
STRING_BLOCK_STRUCT* psLastBlock(STRING_STRUCT* psString)
{
    STRING_BLOCK_STRUCT* psBlock = &psString->sFirst;
    while (psBlock->psNext != nullptr)
    {
        psBlock = psBlock->psNext;
    }
    return psBlock;
}

// A write cursor over a STRING's blocks: it fills the current block, then the next existing
// one from its start, then adds blocks of the size asked for.
struct Writer
{
    STRING_OBJECT hString;        // the STRING written
    STRING_BLOCK_STRUCT* psBlock; // block being written
    bool bFailed;                 // a block allocation failed: nothing more is written

    // Writes tLength bytes; tRest is the size a new block gets when one must be added (at least
    // what is left of this write). Returns the bytes written.
    size_t tWrite(const char* pacData, size_t tLength, size_t tRest)
    {
        size_t tDone = 0;
        while (tDone < tLength && !bFailed)
        {
            // A block of capacity 0 counts as full at once, so an empty STRING created without
            // spare room moves straight on to the next or a new block.
            if (psBlock->tSize == psBlock->tCapacity)
            {
                if (psBlock->psNext != nullptr)
                {
                    psBlock = psBlock->psNext;
                    // A block reached here still carries the size of the old text, so it must be
                    // reset before the new bytes go in. Only a replacing write gets here, because
                    // an append starts at the last block.
                    psBlock->tSize = 0;
                    continue;
                }
                const size_t tLeft = tLength - tDone;
                // With tRest 0 the new block holds exactly what is left. Writing 10 bytes into a
                // single empty block of capacity 4 puts 4 bytes there and allocates a block of 6
                // for the others.
                STRING_BLOCK_STRUCT* psNew = psNewBlock(hString, tRest > tLeft ? tRest : tLeft);
                if (psNew == nullptr)
                {
                    // The flag stays set in the writer, so later writes through it do nothing and
                    // return 0. Callers notice the failure by a count smaller than the length they
                    // asked for.
                    bFailed = true;
                    break;
                }
                psBlock->psNext = psNew;
                psBlock = psNew;
            }
            size_t tChunk = psBlock->tCapacity - psBlock->tSize;
            if (tChunk > tLength - tDone)
            {
                tChunk = tLength - tDone;
            }
            memcpy(psBlock->pacString + psBlock->tSize, pacData + tDone, tChunk);
            psBlock->tSize += tChunk;
            tDone += tChunk;
        }
        return tDone;
    }
};

// Starts a replacing write at the first block.
Writer sReplaceWriter(STRING_OBJECT hString)
{
    STRING_STRUCT* psString = psBody(hString);
    // Only the first block is emptied here. The later ones keep their old bytes and sizes until
    // the writer reaches them, so the chain is a mix of old and new text until the caller has run
    // vReleaseAfter on the writer's last block and then vRehash.
    psString->sFirst.tSize = 0;
    return Writer{hString, &psString->sFirst, false};
}

// Starts an appending write after the last used byte. A full last block gets a successor of the
// STRING's current size, so that appending to a full STRING doubles its storage.
Writer sAppendWriter(STRING_OBJECT hString, size_t tLength)
{
    STRING_STRUCT* psString = psBody(hString);
    Writer sWriter{hString, psLastBlock(psString), false};
    if (sWriter.psBlock->tSize == sWriter.psBlock->tCapacity && tLength > 0)
    {
        const size_t tTotal = tTotalSize(psString);
        // A full STRING of 8 bytes that gets 3 more receives a block of 8, leaving room for 5. If
        // 20 bytes are appended instead, that block takes 8 and tWrite adds another one of 12. An
        // empty STRING without capacity has no size to double, so the appended length is used.
        STRING_BLOCK_STRUCT* psNew = psNewBlock(hString, tTotal > 0 ? tTotal : tLength);
        if (psNew == nullptr)
        {
            sWriter.bFailed = true;
        }
        else
        {
            sWriter.psBlock->psNext = psNew;
            sWriter.psBlock = psNew;
        }
    }
    return sWriter;
}

// TRUE when the STRING holds exactly the tLength bytes.
bool bHolds(const STRING_STRUCT* psString, const char* pacText, size_t tLength)
{
    size_t tOffset = 0;
    for (const STRING_BLOCK_STRUCT* psBlock = &psString->sFirst; psBlock != nullptr;
         psBlock = psBlock->psNext)
    {
        // The subtraction cannot wrap: each block accepted so far fitted into the remaining
        // length, so tOffset never exceeds tLength. The same test keeps memcmp from reading beyond
        // the end of pacText.
        if (psBlock->tSize > tLength - tOffset ||
            memcmp(psBlock->pacString, pacText + tOffset, psBlock->tSize) != 0)
        {
            return false;
        }
        tOffset += psBlock->tSize;
    }
    // All blocks may match and still be only a prefix: "ab" against the text "abc" arrives here
    // with an offset of 2 and a length of 3, which is no match.
    return tOffset == tLength;
}

// Replaces the text with tLength bytes. FALSE when nothing changed or the STRING is not writable.
bool bPut(STRING_OBJECT hString, const char* pacText, size_t tLength)
{
    STRING_STRUCT* psString = psBody(hString);
    if (!bWritable(psString) || bHolds(psString, pacText, tLength))
    {
        return false;
    }
    Writer sWriter = sReplaceWriter(hString);
    sWriter.tWrite(pacText, tLength, 0);
    // When the new text is shorter than the old one, the blocks behind the last one written still
    // hold old bytes. They must go before the hash is taken, or they would count as part of the
    // text.
    vReleaseAfter(sWriter.psBlock);
    vRehash(psString);
    return true;
}

// Appends tLength bytes; returns the bytes appended.
size_t tPutAppend(STRING_OBJECT hString, const char* pacText, size_t tLength)
{
    STRING_STRUCT* psString = psBody(hString);
    if (!bWritable(psString) || tLength == 0)
    {
        return 0;
    }
    Writer sWriter = sAppendWriter(hString, tLength);
    // When a block cannot be allocated, the bytes that did fit stay in the STRING and are counted,
    // so the result can lie between 0 and tLength. hReadWith compares it with the length to detect
    // this.
    const size_t tDone = sWriter.tWrite(pacText, tLength, 0);
    vReleaseAfter(sWriter.psBlock);
    vRehash(psString);
    return tDone;
}

// Copies the source's bytes (at most tLimit of them) through the writer, one source block at a
// time, so that each block added holds what is left of the source block being copied.
size_t tCopyBlocks(Writer& sWriter, const STRING_STRUCT* psSource, size_t tLimit)
{
    size_t tDone = 0;
    for (const STRING_BLOCK_STRUCT* psBlock = &psSource->sFirst; psBlock != nullptr && tDone < tLimit;
         psBlock = psBlock->psNext)
    {
        // The size is read before the write because source and destination may be the same STRING.
        // Take blocks of 4 and 3 bytes, the second with capacity 5, and a limit of 7: copying the
        // first block fills the second up to 5 and adds one of 2. The second then reports 5 bytes,
        // but the limit cuts it to the 3 still due, its old contents, and the walk ends before the
        // added block.
        size_t tLength = psBlock->tSize;
        if (tLength > tLimit - tDone)
        {
            tLength = tLimit - tDone;
        }
        const size_t tWritten = sWriter.tWrite(psBlock->pacString, tLength, 0);
        tDone += tWritten;
        if (tWritten < tLength)
        {
            break;
        }
    }
    return tDone;
}

STRING_OBJECT hCreateWith(KRA_OBJECT hOwner, const char* pacText, size_t tLength, size_t tCapacity,
                          STRING_CREATOR_ENUM eCreator)
{
    // The capacity is a minimum only: "hello" with 0 asked for gets 5 bytes, with 16 asked for it
    // gets 16. No byte is set aside for a terminator, which STRING_pacCStr has to provide when
    // needed.
    if (tCapacity < tLength)
    {
        tCapacity = tLength;
    }
    STRING_OBJECT hString = KRAO_hCreate(kacStringName, sizeof(STRING_STRUCT) + tCapacity, hOwner, 0);
    if (hString == nullptr)
    {
        return nullptr;
    }
    STRING_STRUCT* psString = psBody(hString);
    psString->eCreator = eCreator;
    psString->sFirst.tCapacity = tCapacity;
    psString->sFirst.tSize = tLength;
    psString->sFirst.pacString = pacInline(psString);
    psString->sFirst.psNext = nullptr;
    // hDuplicateWith passes a null text with length 0 to get an empty STRING with room, and memcpy
    // must not be handed a null pointer.
    if (tLength > 0)
    {
        memcpy(psString->sFirst.pacString, pacText, tLength);
    }
    vRehash(psString);
    return hString;
}

STRING_OBJECT hCreateConstWith(const char* pacText, size_t tLength, STRING_CREATOR_ENUM eCreator)
{
    // Only the struct is allocated, without inline text, and always as a root. The STRING keeps
    // the address of pacText and copies nothing, so the text must stay in place and unchanged as
    // long as the STRING lives.
    STRING_OBJECT hString = KRAO_hCreate(kacStringName, sizeof(STRING_STRUCT), KRA_INVALID_OBJECT, 0);
    if (hString == nullptr)
    {
        return nullptr;
    }
    STRING_STRUCT* psString = psBody(hString);
    psString->eCreator = eCreator;
    psString->sFirst.tCapacity = tLength;
    psString->sFirst.tSize = tLength;
    // The cast only fits the field's type. The text is not written through it, because the
    // modifying operations test bWritable first, and that is false for this address.
    psString->sFirst.pacString = const_cast<char*>(pacText);
    psString->sFirst.psNext = nullptr;
    vRehash(psString);
    return hString;
}

void vFree(STRING_OBJECT hString)
{
    STRING_STRUCT* psString = psBody(hString);
    // The order matters: the added blocks are children of the STRING, and KRAO_vDestroy would
    // report and keep the STRING while any of them is alive.
    vReleaseAfter(&psString->sFirst);
    KRAO_vDestroy(hString);
}

// A one-block copy (a constant STRING gives another constant one).
STRING_OBJECT hDuplicateWith(KRA_OBJECT hOwner, STRING_OBJECT hString, STRING_CREATOR_ENUM eCreator)
{
    if (!bValid(hString))
    {
        return nullptr;
    }
    STRING_STRUCT* psString = psBody(hString);
    if (!bWritable(psString))
    {
        // The new STRING refers to the same caller's text as the original, so that text has to
        // outlive both. It is created without a parent, so hOwner plays no part in this case.
        return hCreateConstWith(psString->sFirst.pacString, psString->sFirst.tSize, eCreator);
    }
    const size_t tTotal = tTotalSize(psString);
    // The copy gets the whole size in its first block, so the writer below never has to allocate
    // and cannot be cut short. That is why the copied count is not checked and no surplus blocks
    // need releasing.
    STRING_OBJECT hCopy = hCreateWith(hOwner, nullptr, 0, tTotal, eCreator);
    if (hCopy == nullptr)
    {
        return nullptr;
    }
    Writer sWriter = sReplaceWriter(hCopy);
    tCopyBlocks(sWriter, psString, tTotal);
    vRehash(psBody(hCopy));
    return hCopy;
}

// The next byte of a walk over the blocks, for the ends of the compares.
struct Cursor
{
    const STRING_BLOCK_STRUCT* psBlock; // current block
    size_t tOffset;                     // offset inside it

    // Skips exhausted blocks; FALSE at the end of the text.
    bool bMore()
    {
        // A loop rather than a single step, because empty blocks may stand anywhere in the chain.
        // ucPeek and tAvailable dereference the current block and may only be used after this
        // method has returned true.
        while (psBlock != nullptr && tOffset >= psBlock->tSize)
        {
            psBlock = psBlock->psNext;
            tOffset = 0;
        }
        return psBlock != nullptr;
    }
    unsigned char ucPeek() const { return static_cast<unsigned char>(psBlock->pacString[tOffset]); }
    size_t tAvailable() const { return psBlock->tSize - tOffset; }
};

int16_t n16Clamp(int iValue)
{
    // The range is symmetric, -32767 to 32767: an input of -40000 comes back as -32767, and
    // INT16_MIN itself is never returned.
    if (iValue > INT16_MAX)
    {
        return INT16_MAX;
    }
    if (iValue < INT16_MIN + 1)
    {
        return INT16_MIN + 1;
    }
    return static_cast<int16_t>(iValue);
}

// The ordering walk of both compares; tnMap maps each byte (identity or lower case).
template <typename Map> int iCompareWalk(const STRING_STRUCT* psA, const STRING_STRUCT* psB, Map tnMap)
{
    Cursor sA{&psA->sFirst, 0};
    Cursor sB{&psB->sFirst, 0};
    for (;;)
    {
        const bool bA = sA.bMore();
        const bool bB = sB.bMore();
        if (!bA && !bB)
        {
            return 0;
        }
        if (!bA)
        {
            // When one text is a prefix of the other, the next byte of the longer one decides:
            // "ab" against "abc" gives -99, and the other way round 99.
            return -static_cast<int>(tnMap(sB.ucPeek()));
        }
        if (!bB)
        {
            return static_cast<int>(tnMap(sA.ucPeek()));
        }
        // The step is the shorter of the two remainders, so the index stays inside both blocks and
        // the split of the texts has no influence. "ab" + "cd" against "abcd" runs as two steps of
        // 2 bytes and ends equal.
        size_t tChunk = sA.tAvailable() < sB.tAvailable() ? sA.tAvailable() : sB.tAvailable();
        for (size_t tIndex = 0; tIndex < tChunk; ++tIndex)
        {
            const int iA = tnMap(static_cast<unsigned char>(sA.psBlock->pacString[sA.tOffset + tIndex]));
            const int iB = tnMap(static_cast<unsigned char>(sB.psBlock->pacString[sB.tOffset + tIndex]));
            if (iA != iB)
            {
                return iA - iB;
            }
        }
        sA.tOffset += tChunk;
        sB.tOffset += tChunk;
    }
}

int iIdentity(unsigned char ucByte)
{
    return ucByte;
}

// Taking the byte as unsigned char is needed, since tolower is defined only for that range and
// EOF; a negative char would be outside it.
int iLower(unsigned char ucByte)
{
    return tolower(ucByte);
}

bool bNeedsEscape(unsigned char ucByte)
{
    // The escape character must be escaped itself, because STRING_bModifyFromEscaped takes each
    // '&' as the start of an escape. The angle brackets are escaped besides the two byte ranges.
    return ucByte <= kucControlLast || (ucByte >= kucHighFirst && ucByte <= kucHighLast) || ucByte == '<' ||
           ucByte == '>' || ucByte == kcEscape;
}

int iHexValue(char cDigit)
{
    if (cDigit >= '0' && cDigit <= '9')
    {
        return cDigit - '0';
    }
    if (cDigit >= 'a' && cDigit <= 'f')
    {
        return cDigit - 'a' + 10;
    }
    if (cDigit >= 'A' && cDigit <= 'F')
    {
        return cDigit - 'A' + 10;
    }
    return -1;
}

// Writes the bytes, escaping those tnEscape(byte, index, total) asks for; -1 on a failed write.
template <typename Escape>
int32_t n32WriteWith(STRING_STRUCT* psString, OSAL_FILE_OBJECT hFile, Escape tnEscape)
{
    // The total is needed before the first byte goes out, so that tnEscape can recognise the last
    // position of the text. Positions passed to it count through the whole text and not from the
    // start of a block.
    const size_t tTotal = tTotalSize(psString);
    size_t tIndex = 0;
    int64_t n64Written = 0;
    for (const STRING_BLOCK_STRUCT* psBlock = &psString->sFirst; psBlock != nullptr;
         psBlock = psBlock->psNext)
    {
        // Each block is scanned first, and one without anything to escape goes out in a single
        // write. A block that needs escapes is asked about a second time while it is written, so
        // tnEscape must give the same answer for the same arguments.
        bool bPlain = true;
        for (size_t tByte = 0; tByte < psBlock->tSize && bPlain; ++tByte)
        {
            bPlain = !tnEscape(static_cast<unsigned char>(psBlock->pacString[tByte]), tIndex + tByte, tTotal);
        }
        if (bPlain)
        {
            if (psBlock->tSize > 0 &&
                OSAL_tFwrite(psBlock->pacString, 1, psBlock->tSize, hFile) != psBlock->tSize)
            {
                return -1;
            }
            n64Written += static_cast<int64_t>(psBlock->tSize);
        }
        else
        {
            for (size_t tByte = 0; tByte < psBlock->tSize; ++tByte)
            {
                const auto ucByte = static_cast<unsigned char>(psBlock->pacString[tByte]);
                if (tnEscape(ucByte, tIndex + tByte, tTotal))
                {
                    // The high half of the byte comes first: '<' is 0x3C and goes out as "&3C".
                    // The returned count includes all three bytes, so it can exceed the size of
                    // the STRING.
                    const char acEscape[ktEscapeLength] = {kcEscape, kacHexDigits[ucByte >> kuNibbleBits],
                                                           kacHexDigits[ucByte & kuNibbleMask]};
                    if (OSAL_tFwrite(acEscape, 1, ktEscapeLength, hFile) != ktEscapeLength)
                    {
                        return -1;
                    }
                    n64Written += static_cast<int64_t>(ktEscapeLength);
                }
                else
                {
                    if (OSAL_tFwrite(&ucByte, 1, 1, hFile) != 1)
                    {
                        return -1;
                    }
                    ++n64Written;
                }
            }
        }
        tIndex += psBlock->tSize;
    }
    // The count runs in 64 bits and is capped at INT32_MAX, so a very long output cannot turn into
    // a negative result that would look like the error value.
    return n64Written > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n64Written);
}

STRING_OBJECT hReadWith(KRA_OBJECT hOwner, OSAL_FILE_OBJECT hFile, STRING_CREATOR_ENUM eCreator)
{
    if (hFile == nullptr)
    {
        return nullptr;
    }
    STRING_OBJECT hString = nullptr;
    char acChunk[ktReadChunkSize];
    for (;;)
    {
        size_t tLength = 0;
        bool bEnded = false;
        while (tLength < ktReadChunkSize - 1)
        {
            char cByte = 0;
            // Reading one byte at a time leaves the file directly behind the terminator, so a
            // following text can be read by the next call. Reading larger pieces would swallow
            // bytes beyond it.
            if (OSAL_tFread(&cByte, 1, 1, hFile) != 1)
            {
                if (OSAL_iFeof(hFile) == 0 || OSAL_iFerror(hFile) != 0)
                {
                    // A read error, not the end of the file.
                    if (hString != nullptr)
                    {
                        vFree(hString);
                    }
                    return nullptr;
                }
                bEnded = true;
                break;
            }
            if (cByte == '\0')
            {
                bEnded = true;
                break;
            }
            acChunk[tLength++] = cByte;
        }
        // The first piece creates the STRING even when it is empty, so an empty file gives an
        // empty STRING and null is left for failures. A text of 70 bytes arrives as 31, 31 and 8:
        // the STRING starts with 31, gets a second block of 31, and then one of 62 for the last 8
        // bytes.
        if (hString == nullptr)
        {
            hString = hCreateWith(hOwner, acChunk, tLength, tLength, eCreator);
            if (hString == nullptr)
            {
                return nullptr;
            }
        }
        else if (tLength > 0 && tPutAppend(hString, acChunk, tLength) != tLength)
        {
            vFree(hString);
            return nullptr;
        }
        if (bEnded)
        {
            return hString;
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Interface operations
// ---------------------------------------------------------------------------------------------

STRING_OBJECT STRING_hCreate(const char* pacText, size_t tMinimumCapacity)
{
    if (pacText == nullptr)
    {
        return nullptr;
    }
    return hCreateWith(KRA_INVALID_OBJECT, pacText, strlen(pacText), tMinimumCapacity,
                       STRING_CREATOR_APPLICATION);
}

size_t STRING_tCopy(STRING_OBJECT hSource, STRING_OBJECT hDestination)
{
    if (!bValid(hSource) || !bValid(hDestination))
    {
        return 0;
    }
    STRING_STRUCT* psDestination = psBody(hDestination);
    if (!bWritable(psDestination))
    {
        return 0;
    }
    // This has to be settled before sReplaceWriter runs: it sets the first block's size to 0, and
    // source and destination would lose that part of the text together.
    if (hSource == hDestination)
    {
        return tTotalSize(psDestination);
    }
    const STRING_STRUCT* psSource = psBody(hSource);
    Writer sWriter = sReplaceWriter(hDestination);
    const size_t tDone = tCopyBlocks(sWriter, psSource, tTotalSize(psSource));
    vReleaseAfter(sWriter.psBlock);
    vRehash(psDestination);
    // The destination was just rehashed from what really arrived, so a code that differs from the
    // source's shows that the copy is incomplete. This relies on the source's stored code being up
    // to date.
    if (psDestination->n32HashCode != psSource->n32HashCode)
    {
        // Cut short by a failed block allocation: an empty text rather than a part of one.
        psDestination->sFirst.tSize = 0;
        vReleaseAfter(&psDestination->sFirst);
        vRehash(psDestination);
        return 0;
    }
    return tDone;
}

size_t STRING_tCopyToCStr(STRING_OBJECT hString, char* pacBuffer, size_t tSize)
{
    if (pacBuffer == nullptr || tSize == 0)
    {
        return 0;
    }
    // Clearing the whole buffer supplies the terminator in advance, both for a cut text and for an
    // invalid handle, which then gives an empty text and the count 1.
    memset(pacBuffer, 0, tSize);
    if (!bValid(hString))
    {
        return 1;
    }
    size_t tDone = 0;
    for (const STRING_BLOCK_STRUCT* psBlock = &psBody(hString)->sFirst;
         psBlock != nullptr && tDone < tSize - 1; psBlock = psBlock->psNext)
    {
        size_t tChunk = psBlock->tSize;
        // One byte is always left for the terminator: "hello" into a buffer of 4 gives "hel" and
        // the result 4, as the returned count includes the terminator.
        if (tChunk > tSize - 1 - tDone)
        {
            tChunk = tSize - 1 - tDone;
        }
        memcpy(pacBuffer + tDone, psBlock->pacString, tChunk);
        tDone += tChunk;
    }
    // The length is measured in the buffer rather than taken from tDone, so a zero byte inside the
    // STRING ends the count there.
    return strnlen(pacBuffer, tSize) + 1;
}

// Returns the text as one piece, rearranging the blocks if it must. The pointer leads into the
// STRING or to the constant text and is not the caller's to free. For a STRING of several blocks
// each call builds a new flat block and frees the previous one, so a pointer from an earlier call
// must not be used after a later call or a change of the text.
const char* STRING_pacCStr(STRING_OBJECT hString)
{
    if (hString == STRING_INVALID_OBJECT)
    {
        return STRING_NULL_TEXT;
    }
    if (!KRAO_bValid(hString))
    {
        return STRING_ERROR_TEXT;
    }
    STRING_STRUCT* psString = psBody(hString);
    STRING_BLOCK_STRUCT* psFirst = &psString->sFirst;
    if (psFirst->psNext == nullptr)
    {
        if (!bWritable(psString))
        {
            // A constant text is handed out as it was given and nothing can be added behind it, so
            // it ends with a terminator only if its creator supplied one.
            return psFirst->pacString;
        }
        if (psFirst->tSize < psFirst->tCapacity)
        {
            // The terminator goes into spare capacity and is not counted in tSize, so size and
            // hash stay as they were and a later append overwrites it.
            psFirst->pacString[psFirst->tSize] = '\0';
            return psFirst->pacString;
        }
    }
    const size_t tTotal = tTotalSize(psString);
    // Reached for several blocks or a single full one, such as "hello" with capacity 5, which has
    // no room for the terminator. The flat block gets one byte more than the text for it.
    STRING_BLOCK_STRUCT* psFlat = psNewBlock(hString, tTotal + 1);
    if (psFlat == nullptr)
    {
        return STRING_ERROR_TEXT;
    }
    size_t tOffset = 0;
    for (const STRING_BLOCK_STRUCT* psBlock = psFirst; psBlock != nullptr; psBlock = psBlock->psNext)
    {
        memcpy(psFlat->pacString + tOffset, psBlock->pacString, psBlock->tSize);
        tOffset += psBlock->tSize;
    }
    psFlat->pacString[tOffset] = '\0';
    psFlat->tSize = tOffset;
    // The old blocks may go only after their bytes have been copied. The first block cannot be
    // freed, being part of the STRING, so it stays at the head of the chain with size 0 and its
    // own address, which also keeps bWritable true.
    vReleaseAfter(psFirst);
    psFirst->tSize = 0;
    psFirst->psNext = psFlat;
    vRehash(psString);
    return psFlat->pacString;
}

size_t STRING_tSize(STRING_OBJECT hString)
{
    if (!bValid(hString))
    {
        return 0;
    }
    return tTotalSize(psBody(hString));
}

int16_t STRING_n16Compare(STRING_OBJECT hA, STRING_OBJECT hB, BOOLEAN bEquality)
{
    if (!bValid(hA) || !bValid(hB))
    {
        return STRING_COMPARE_INVALID;
    }
    const STRING_STRUCT* psA = psBody(hA);
    const STRING_STRUCT* psB = psBody(hB);
    // Different codes prove different texts, which saves the walk. Equal codes prove nothing: "Aa"
    // and "BB" both give 2112, so the bytes are still compared. In this mode the result is only 0
    // or 1 and says nothing about the order.
    if (bEquality && psA->n32HashCode != psB->n32HashCode)
    {
        return 1;
    }
    const int iResult = iCompareWalk(psA, psB, iIdentity);
    if (bEquality)
    {
        return iResult == 0 ? 0 : 1;
    }
    return n16Clamp(iResult);
}

int16_t STRING_n16CompareNoCase(STRING_OBJECT hA, STRING_OBJECT hB)
{
    if (!bValid(hA) || !bValid(hB))
    {
        return STRING_COMPARE_INVALID;
    }
    // Folding to lower case also affects the order against characters between the two alphabets:
    // 'Z' against '_' gives 122 - 95 = 27 here, but 90 - 95 = -5 in the case-sensitive compare.
    return n16Clamp(iCompareWalk(psBody(hA), psBody(hB), iLower));
}

int16_t STRING_n16CompareCStr(const char* pacText, size_t tLength, STRING_OBJECT hString)
{
    if (pacText == nullptr || !bValid(hString))
    {
        return STRING_COMPARE_INVALID;
    }
    // Length 0 stands for a terminated text that is measured here. An empty stretch of a longer
    // text can therefore not be expressed by passing 0.
    if (tLength == 0)
    {
        tLength = strlen(pacText);
    }
    size_t tOffset = 0;
    for (const STRING_BLOCK_STRUCT* psBlock = &psBody(hString)->sFirst; psBlock != nullptr;
         psBlock = psBlock->psNext)
    {
        for (size_t tIndex = 0; tIndex < psBlock->tSize; ++tIndex)
        {
            const int iString = static_cast<unsigned char>(psBlock->pacString[tIndex]);
            if (tOffset >= tLength)
            {
                // The text has ended while the STRING goes on.
                return n16Clamp(-iString);
            }
            const int iText = static_cast<unsigned char>(pacText[tOffset]);
            if (iText != iString)
            {
                // The sign is seen from the text's side: "abd" against a STRING "abc" gives 1, and
                // "ab" against it gives -99 through the branch above.
                return n16Clamp(iText - iString);
            }
            ++tOffset;
        }
    }
    // The STRING is used up at this point. Any rest of the text makes it the greater one, reported
    // as plain 1 and not as the value of the next byte.
    return tOffset < tLength ? 1 : 0;
}

int16_t STRING_n16Find(STRING_OBJECT hString, const char* pacSubstring, BOOLEAN bIgnoreCase)
{
    if (!bValid(hString) || pacSubstring == nullptr || pacSubstring[0] == '\0' || STRING_tSize(hString) == 0)
    {
        return STRING_FIND_NOT_FOUND;
    }
    // strstr needs one terminated piece, so even this search can merge the STRING's blocks and
    // invalidate a pointer obtained earlier from STRING_pacCStr. A zero byte inside the STRING
    // ends the searched part.
    const char* pacText = STRING_pacCStr(hString);
    if (pacText == STRING_ERROR_TEXT)
    {
        return STRING_FIND_NOT_FOUND;
    }
    size_t tOffset = 0;
    bool bFound = false;
    if (!bIgnoreCase)
    {
        const char* pacHit = strstr(pacText, pacSubstring);
        bFound = pacHit != nullptr;
        tOffset = bFound ? static_cast<size_t>(pacHit - pacText) : 0;
    }
    else
    {
        const size_t tTextLength = strlen(pacText);
        const size_t tSubLength = strlen(pacSubstring);
        auto* pacUpperText = static_cast<char*>(OSAL_pvMemoryAllocate(kacTempName, tTextLength + 1, FALSE));
        auto* pacUpperSub = static_cast<char*>(OSAL_pvMemoryAllocate(kacTempName, tSubLength + 1, FALSE));
        if (pacUpperText != nullptr && pacUpperSub != nullptr)
        {
            // The bound includes the terminator, which toupper leaves at 0, so both copies end
            // properly for strstr. Folding keeps the length, hence an offset in the copy is also
            // valid in the original text.
            for (size_t tIndex = 0; tIndex <= tTextLength; ++tIndex)
            {
                pacUpperText[tIndex] =
                    static_cast<char>(toupper(static_cast<unsigned char>(pacText[tIndex])));
            }
            for (size_t tIndex = 0; tIndex <= tSubLength; ++tIndex)
            {
                pacUpperSub[tIndex] =
                    static_cast<char>(toupper(static_cast<unsigned char>(pacSubstring[tIndex])));
            }
            const char* pacHit = strstr(pacUpperText, pacUpperSub);
            bFound = pacHit != nullptr;
            tOffset = bFound ? static_cast<size_t>(pacHit - pacUpperText) : 0;
        }
        OSAL_vMemoryFree(pacUpperText);
        OSAL_vMemoryFree(pacUpperSub);
    }
    // The result type ends at 32767, so a hit further back is reported as not found rather than as
    // a wrapped, negative offset.
    if (!bFound || tOffset > ktFindLimit)
    {
        return STRING_FIND_NOT_FOUND;
    }
    return static_cast<int16_t>(tOffset);
}

STRING_OBJECT STRING_hDuplicate(STRING_OBJECT hString)
{
    return hDuplicateWith(KRA_INVALID_OBJECT, hString, STRING_CREATOR_APPLICATION);
}

int32_t STRING_n32WriteToFile(STRING_OBJECT hString, OSAL_FILE_OBJECT hFile)
{
    return STRING_n32WriteEscaped(hString, hFile, FALSE);
}

STRING_OBJECT STRING_hReadFromFile(OSAL_FILE_OBJECT hFile)
{
    return hReadWith(KRA_INVALID_OBJECT, hFile, STRING_CREATOR_APPLICATION);
}

int32_t STRING_n32Print(STRING_OBJECT hString, OSAL_FILE_OBJECT hFile)
{
    if (!bValid(hString) || hFile == nullptr)
    {
        return -1;
    }
    const STRING_STRUCT* psString = psBody(hString);
    const char* pacCreator = kacCreatorUnknown;
    if (psString->eCreator == STRING_CREATOR_KRA)
    {
        pacCreator = kacCreatorKra;
    }
    else if (psString->eCreator == STRING_CREATOR_APPLICATION)
    {
        pacCreator = kacCreatorApplication;
    }
    size_t tCapacity = 0;
    size_t tSize = 0;
    uint32_t un32Blocks = 0;
    for (const STRING_BLOCK_STRUCT* psBlock = &psString->sFirst; psBlock != nullptr;
         psBlock = psBlock->psNext)
    {
        tCapacity += psBlock->tCapacity;
        tSize += psBlock->tSize;
        ++un32Blocks;
    }
    int32_t n32Printed = 0;
    auto vAdd = [&n32Printed](int iResult)
    {
        // A failed print with a negative result is left out, so it cannot lower the sum of what
        // was printed.
        if (iResult > 0)
        {
            n32Printed += iResult;
        }
    };
    vAdd(OSAL_iPrintf(hFile, "STRING: hString = 0x%" PRIxPTR "\t(%s)\n", reinterpret_cast<uintptr_t>(hString),
                      pacCreator));
    vAdd(OSAL_iPrintf(hFile, "\tn32HashCode = %d\n", psString->n32HashCode));
    vAdd(OSAL_iPrintf(hFile, "\ttCapacity = %zu, tSize = %zu, tNumBlocks = %u\n", tCapacity, tSize,
                      un32Blocks));
    vAdd(OSAL_iPrintf(hFile, "\tpacString = '"));
    for (const STRING_BLOCK_STRUCT* psBlock = &psString->sFirst; psBlock != nullptr;
         psBlock = psBlock->psNext)
    {
        for (size_t tOffset = 0; tOffset < psBlock->tSize; tOffset += kiPrintPiece)
        {
            // Blocks carry no terminator, so the precision has to limit each print. A block of
            // 2000 bytes goes out as 960, 960 and 80.
            size_t tPiece = psBlock->tSize - tOffset;
            if (tPiece > static_cast<size_t>(kiPrintPiece))
            {
                tPiece = kiPrintPiece;
            }
            vAdd(OSAL_iPrintf(hFile, "%.*s", static_cast<int>(tPiece), psBlock->pacString + tOffset));
        }
    }
    vAdd(OSAL_iPrintf(hFile, "'\n"));
    return n32Printed;
}

BOOLEAN STRING_bModifyCStr(STRING_OBJECT hString, const char* pacText)
{
    if (pacText == nullptr || !bValid(hString))
    {
        return FALSE;
    }
    // FALSE also comes back when the STRING already holds this very text, so it does not by itself
    // mean an error.
    return bPut(hString, pacText, strlen(pacText));
}

size_t STRING_tAppend(STRING_OBJECT hSource, STRING_OBJECT hDestination)
{
    if (!bValid(hSource) || !bValid(hDestination) || !bWritable(psBody(hDestination)))
    {
        return 0;
    }
    const STRING_STRUCT* psSource = psBody(hSource);
    // Appending a STRING to itself copies what it held before the append.
    const size_t tLength = tTotalSize(psSource);
    if (tLength == 0)
    {
        return 0;
    }
    Writer sWriter = sAppendWriter(hDestination, tLength);
    // The limit is the length taken before the append, which is what ends the walk when source and
    // destination are the same STRING and its chain grows during the copy.
    const size_t tDone = tCopyBlocks(sWriter, psSource, tLength);
    vReleaseAfter(sWriter.psBlock);
    vRehash(psBody(hDestination));
    return tDone;
}

size_t STRING_tAppendCStr(STRING_OBJECT hString, const char* pacText)
{
    if (pacText == nullptr || !bValid(hString))
    {
        return 0;
    }
    return tPutAppend(hString, pacText, strlen(pacText));
}

void STRING_vDestroy(STRING_OBJECT hString)
{
    // STRINGs the library made for itself are left alone here, so an application cannot destroy
    // one it was merely handed. The library releases those through STRING_vDestroyInternal, which
    // does not look at the creator.
    if (!bValid(hString) || psBody(hString)->eCreator == STRING_CREATOR_KRA)
    {
        return;
    }
    vFree(hString);
}

// The entries are assigned by position, so their order has to follow the members of the interface
// struct. Two operations of the same signature could be swapped without the compiler noticing.
const STRING_INTERFACE_STRUCT STRING = {
    STRING_hCreate,  STRING_tCopy,       STRING_tCopyToCStr,      STRING_pacCStr,
    STRING_tSize,    STRING_n16Compare,  STRING_n16CompareNoCase, STRING_n16CompareCStr,
    STRING_n16Find,  STRING_hDuplicate,  STRING_n32WriteToFile,   STRING_hReadFromFile,
    STRING_n32Print, STRING_bModifyCStr, STRING_tAppend,          STRING_tAppendCStr,
    STRING_vDestroy,
};

// ---------------------------------------------------------------------------------------------
// Library-internal operations
// ---------------------------------------------------------------------------------------------

STRING_OBJECT STRING_hCreateChild(KRA_OBJECT hOwner, const char* pacText, size_t tLength,
                                  size_t tMinimumCapacity)
{
    // Unlike STRING_hCreate this takes a length, so the text needs no terminator, and a null text
    // is accepted together with length 0. A missing owner is refused instead of giving a root.
    if (hOwner == KRA_INVALID_OBJECT || !KRAO_bValid(hOwner) || (pacText == nullptr && tLength > 0))
    {
        return nullptr;
    }
    return hCreateWith(hOwner, pacText, tLength, tMinimumCapacity, STRING_CREATOR_KRA);
}

STRING_OBJECT STRING_hCreateConst(const char* pacText, size_t tLength)
{
    if (pacText == nullptr)
    {
        return nullptr;
    }
    return hCreateConstWith(pacText, tLength, STRING_CREATOR_KRA);
}

void STRING_vDestroyInternal(STRING_OBJECT hString)
{
    if (bValid(hString))
    {
        vFree(hString);
    }
}

STRING_OBJECT STRING_hDuplicateChild(KRA_OBJECT hOwner, STRING_OBJECT hString)
{
    // No owner at all is allowed and gives a copy without parent; only a handle that is given but
    // not valid is refused.
    if (hOwner != KRA_INVALID_OBJECT && !KRAO_bValid(hOwner))
    {
        return nullptr;
    }
    return hDuplicateWith(hOwner, hString, STRING_CREATOR_KRA);
}

BOOLEAN STRING_bModifyFromEscaped(STRING_OBJECT hString, const char* pacEscaped)
{
    if (pacEscaped == nullptr || !bValid(hString))
    {
        return FALSE;
    }
    const size_t tLength = strlen(pacEscaped);
    // Decoding goes to a separate buffer so that a malformed escape found late leaves the STRING
    // untouched. The input length is enough room, as three characters shrink to one and the others
    // stay single.
    auto* pacDecoded = static_cast<char*>(OSAL_pvMemoryAllocate(kacDecodeName, tLength + 1, FALSE));
    if (pacDecoded == nullptr)
    {
        return FALSE;
    }
    size_t tOut = 0;
    bool bGood = true;
    for (size_t tIn = 0; tIn < tLength && bGood;)
    {
        if (pacEscaped[tIn] != kcEscape)
        {
            pacDecoded[tOut++] = pacEscaped[tIn++];
            continue;
        }
        // An escape needs two characters behind the '&'. For "x&4" the '&' is at index 1, leaving
        // 3 - 1 = 2 characters including itself, and the text is refused before anything is read
        // past its end.
        if (tLength - tIn <= ktEscapeDigits)
        {
            bGood = false;
            break;
        }
        const int iHigh = iHexValue(pacEscaped[tIn + 1]);
        const int iLow = iHexValue(pacEscaped[tIn + 2]);
        const int iValue = (iHigh << kuNibbleBits) | iLow;
        // The digits are judged before the value is used. "&3C" gives 3 and 12, hence 60, which is
        // '<'. "&00" is refused, so decoding never puts a zero byte into the text.
        if (iHigh < 0 || iLow < 0 || iValue == 0)
        {
            bGood = false;
            break;
        }
        pacDecoded[tOut++] = static_cast<char>(iValue);
        tIn += ktEscapeLength;
    }
    BOOLEAN bChanged = FALSE;
    if (bGood)
    {
        // bPut reports whether the text changed, so the caller gets FALSE for a malformed input as
        // well as for one that decodes to the present text.
        bChanged = bPut(hString, pacDecoded, tOut);
    }
    OSAL_vMemoryFree(pacDecoded);
    return bChanged;
}

BOOLEAN STRING_bCapitalize(STRING_OBJECT hString)
{
    if (!bValid(hString) || !bWritable(psBody(hString)))
    {
        return FALSE;
    }
    STRING_STRUCT* psString = psBody(hString);
    for (STRING_BLOCK_STRUCT* psBlock = &psString->sFirst; psBlock != nullptr; psBlock = psBlock->psNext)
    {
        // The first character may sit in a later block, for instance after STRING_pacCStr has left
        // the first one empty. Only the first block with bytes is looked at; both branches below
        // it return.
        if (psBlock->tSize == 0)
        {
            continue;
        }
        const auto ucByte = static_cast<unsigned char>(psBlock->pacString[0]);
        const auto cUpper = static_cast<char>(toupper(ucByte));
        if (cUpper == psBlock->pacString[0])
        {
            return FALSE;
        }
        psBlock->pacString[0] = cUpper;
        vRehash(psString);
        return TRUE;
    }
    return FALSE;
}

BOOLEAN STRING_bToUpper(STRING_OBJECT hString)
{
    if (!bValid(hString) || !bWritable(psBody(hString)))
    {
        return FALSE;
    }
    STRING_STRUCT* psString = psBody(hString);
    bool bChanged = false;
    for (STRING_BLOCK_STRUCT* psBlock = &psString->sFirst; psBlock != nullptr; psBlock = psBlock->psNext)
    {
        for (size_t tIndex = 0; tIndex < psBlock->tSize; ++tIndex)
        {
            const auto cUpper =
                static_cast<char>(toupper(static_cast<unsigned char>(psBlock->pacString[tIndex])));
            if (cUpper != psBlock->pacString[tIndex])
            {
                psBlock->pacString[tIndex] = cUpper;
                bChanged = true;
            }
        }
    }
    // One rehash after the loop covers all blocks, and without a change the stored code is still
    // right.
    if (bChanged)
    {
        vRehash(psString);
    }
    return bChanged;
}

int32_t STRING_n32WriteEscaped(STRING_OBJECT hString, OSAL_FILE_OBJECT hFile, BOOLEAN bEscape)
{
    if (!bValid(hString) || hFile == nullptr)
    {
        return -1;
    }
    if (!bEscape)
    {
        return n32WriteWith(psBody(hString), hFile, [](unsigned char, size_t, size_t) { return false; });
    }
    return n32WriteWith(psBody(hString), hFile,
                        [](unsigned char ucByte, size_t, size_t) { return bNeedsEscape(ucByte); });
}

int32_t STRING_n32WriteEscapedConfig(STRING_OBJECT hString, OSAL_FILE_OBJECT hFile, uint32_t un32Extra)
{
    if (!bValid(hString) || hFile == nullptr)
    {
        return -1;
    }
    return n32WriteWith(psBody(hString), hFile,
                        [un32Extra](unsigned char ucByte, size_t tIndex, size_t tTotal)
                        {
                            if (bNeedsEscape(ucByte))
                            {
                                return true;
                            }
                            if ((un32Extra & STRING_ESCAPE_QUOTE) != 0 && ucByte == kucQuote)
                            {
                                return true;
                            }
                            // A blank counts only at the first or last position of the whole text.
                            // " a " goes out as "&20a&20" and returns 7, while the blank in "a b"
                            // is written plainly. A text of a single blank meets both conditions
                            // and is escaped once.
                            return (un32Extra & STRING_ESCAPE_EDGE_BLANKS) != 0 && ucByte == kucSpace &&
                                   (tIndex == 0 || tIndex + 1 == tTotal);
                        });
}

STRING_OBJECT STRING_hReadFromFileChild(KRA_OBJECT hOwner, OSAL_FILE_OBJECT hFile)
{
    if (hOwner != KRA_INVALID_OBJECT && !KRAO_bValid(hOwner))
    {
        // An owner that is no longer valid does not stop the read: the STRING is then created
        // without parent, whereas STRING_hDuplicateChild refuses such an owner.
        hOwner = KRA_INVALID_OBJECT;
    }
    return hReadWith(hOwner, hFile, STRING_CREATOR_KRA);
}

BOOLEAN STRING_bWritable(STRING_OBJECT hString)
{
    return bValid(hString) && bWritable(psBody(hString));
}

int32_t STRING_n32HashCode(STRING_OBJECT hString)
{
    // An empty text has the code 0 too, so 0 does not tell an invalid handle from an empty STRING.
    return bValid(hString) ? psBody(hString)->n32HashCode : 0;
}

uint32_t STRING_un32NumBlocks(STRING_OBJECT hString)
{
    if (!bValid(hString))
    {
        return 0;
    }
    // The embedded first block is counted even when it is empty, so a valid STRING gives at least
    // 1 and the result 0 marks an invalid handle.
    uint32_t un32Blocks = 0;
    for (const STRING_BLOCK_STRUCT* psBlock = &psBody(hString)->sFirst; psBlock != nullptr;
         psBlock = psBlock->psNext)
    {
        ++un32Blocks;
    }
    return un32Blocks;
}
