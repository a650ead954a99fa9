// Gzip file streams and file compression of the file-delivery library.
#include "data/rfd/rfd_gzip.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "osal/osal_file.h"

namespace
{

// Wraps zlib's raw deflate in gzip headers and trailers of its own, so that a gzip file reads and
// writes like a plain stream. Opening writes or checks the header; reads inflate through the input
// buffer, check each member's CRC and length, and carry on into a following member. Writes deflate
// into the output buffer, and only closing finishes the stream and adds the trailer. Every call
// shares the stream's iErr and bEof, which decide whether later calls go on, and the file
// functions at the end loop over these streams and delete their output on failure.
constexpr int EOF_BYTE = -1;
constexpr int WINDOW_RAW = -15; // raw deflate: the wrapping is done here
constexpr int MEMORY_LEVEL = 8; // zlib's default
constexpr uint8_t MAGIC_1 = 0x1F;
constexpr uint8_t MAGIC_2 = 0x8B;
constexpr uint8_t OS_UNIX = 3;
// Bits of the header's flag byte; each of the four optional parts is skipped when its bit is set,
// and any reserved bit makes the header a data error.
constexpr uint8_t FLAG_HEAD_CRC = 0x02;
constexpr uint8_t FLAG_EXTRA = 0x04;
constexpr uint8_t FLAG_NAME = 0x08;
constexpr uint8_t FLAG_COMMENT = 0x10;
constexpr uint8_t FLAG_RESERVED = 0xE0;
constexpr int HEADER_SKIPPED = 6; // time, extra flags, operating system
constexpr int HEADER_BYTES = 10;  // a written header
constexpr size_t MODE_BYTES = 16; // room of the file-open mode
constexpr const char* NO_MEMORY_TEXT = "insufficient memory";

// zlib's memory: zero-filled library blocks, the size product checked.
voidpf pvZAlloc(voidpf /*pvOpaque*/, uInt uItems, uInt uSize)
{
    return RFD_Calloc(uItems, uSize);
}

void vZFree(voidpf /*pvOpaque*/, voidpf pvAddress)
{
    RFD_Free(pvAddress);
}

// Next input byte, refilling the buffer; EOF_BYTE at the end (a file error sets Z_ERRNO).
int iGetByte(RFD_GZ_STREAM_STRUCT* psS)
{
    if (psS->bEof)
    {
        return EOF_BYTE;
    }
    if (psS->sZ.avail_in == 0)
    {
        errno = 0;
        // The refill happens only when the buffer is empty, so no unread byte is overwritten. The
        // errno cleared before it keeps an older failure out of a later error text.
        psS->sZ.avail_in = static_cast<uInt>(OSAL_tFread(psS->pun8In, 1, RFD_GZ_BUFFER_BYTES, psS->hFile));
        if (psS->sZ.avail_in == 0)
        {
            psS->bEof = 1;
            if (OSAL_iFerror(psS->hFile) != 0)
            {
                psS->iErr = Z_ERRNO;
            }
            return EOF_BYTE;
        }
        psS->sZ.next_in = psS->pun8In;
    }
    psS->sZ.avail_in--;
    return *psS->sZ.next_in++;
}

// A little-endian 32-bit trailer word; a cut trailer is a data error.
uint32_t un32GetLong(RFD_GZ_STREAM_STRUCT* psS)
{
    uint32_t un32Value = 0;
    for (int i = 0; i < 4; ++i)
    {
        const int iByte = iGetByte(psS);
        if (iByte == EOF_BYTE)
        {
            psS->iErr = Z_DATA_ERROR;
        }
        // The lowest byte comes first: 78 56 34 12 (hex) gives 0x12345678. A missing byte enters
        // as 0xFF, which does not matter because iErr already holds the data error.
        un32Value |= static_cast<uint32_t>(iByte & 0xFF) << (8 * i);
    }
    return un32Value;
}

// Reads a member header. Only the file's first bytes may make the stream transparent: after a
// member, bytes that start no member are damage, not more data.
void vCheckHeader(RFD_GZ_STREAM_STRUCT* psS, bool bFirst)
{
    // The two magic bytes can straddle a refill. A single remaining byte is moved to the front and
    // the file is read in behind it, so both can be examined without being consumed; a transparent
    // stream must still deliver them as data.
    uInt uLength = psS->sZ.avail_in;
    if (uLength < 2)
    {
        if (uLength != 0)
        {
            psS->pun8In[0] = psS->sZ.next_in[0];
        }
        errno = 0;
        const size_t tRead = OSAL_tFread(psS->pun8In + uLength, 1, RFD_GZ_BUFFER_BYTES - uLength, psS->hFile);
        if (tRead == 0 && OSAL_iFerror(psS->hFile) != 0)
        {
            psS->iErr = Z_ERRNO;
        }
        psS->sZ.avail_in += static_cast<uInt>(tRead);
        psS->sZ.next_in = psS->pun8In;
        if (psS->sZ.avail_in < 2)
        {
            // A first file of one byte is too short for a magic number and is passed through as
            // plain data.
            if (bFirst && psS->sZ.avail_in != 0)
            {
                psS->bTransparent = 1;
            }
            else if (bFirst)
            {
                // An empty file: nothing to read.
                psS->bEof = 1;
                // A read failure recorded just above stays in place; only a truly empty file
                // becomes a normal end of stream.
                if (psS->iErr == Z_OK)
                {
                    psS->iErr = Z_STREAM_END;
                }
            }
            else if (psS->sZ.avail_in != 0)
            {
                // One stray byte after a member cannot start another one.
                psS->iErr = Z_DATA_ERROR;
            }
            else
            {
                // No bytes after a member is the regular end; iErr keeps the Z_STREAM_END the
                // caller had.
                psS->bEof = 1;
            }
            return;
        }
    }
    if (psS->sZ.next_in[0] != MAGIC_1 || psS->sZ.next_in[1] != MAGIC_2)
    {
        if (bFirst)
        {
            psS->bTransparent = 1;
        }
        else
        {
            psS->iErr = Z_DATA_ERROR;
        }
        return;
    }
    // From here on the bytes belong to the header and are consumed; iGetByte refills the buffer
    // wherever the header crosses its end.
    psS->sZ.avail_in -= 2;
    psS->sZ.next_in += 2;
    const int iMethod = iGetByte(psS);
    const int iFlags = iGetByte(psS);
    if (iMethod != Z_DEFLATED || iFlags == EOF_BYTE || (iFlags & FLAG_RESERVED) != 0)
    {
        psS->iErr = Z_DATA_ERROR;
        return;
    }
    // The results are not tested here: running out of bytes sets bEof, which the last line of the
    // function turns into a data error.
    for (int i = 0; i < HEADER_SKIPPED; ++i)
    {
        (void)iGetByte(psS);
    }
    if ((iFlags & FLAG_EXTRA) != 0)
    {
        // The extra field starts with its length, low byte first: 04 01 (hex) means 0x0104, so 260
        // bytes are skipped. The end of the file stops the loop early.
        unsigned uExtra = static_cast<unsigned>(iGetByte(psS) & 0xFF);
        uExtra += static_cast<unsigned>(iGetByte(psS) & 0xFF) << 8;
        while (uExtra-- != 0 && iGetByte(psS) != EOF_BYTE)
        {
        }
    }
    // The name precedes the comment in the file, so the order of this list matters. Each is a
    // zero-terminated text of any length and is dropped unread.
    for (const uint8_t un8Flag : {FLAG_NAME, FLAG_COMMENT})
    {
        if ((iFlags & un8Flag) != 0)
        {
            int iByte = 0;
            while ((iByte = iGetByte(psS)) != 0 && iByte != EOF_BYTE)
            {
            }
        }
    }
    // The two bytes of the header CRC are skipped without being compared.
    if ((iFlags & FLAG_HEAD_CRC) != 0)
    {
        (void)iGetByte(psS);
        (void)iGetByte(psS);
    }
    // bEof is set only when a byte was wanted and none came, so a header that ends exactly with
    // the buffer passes. A read failure inside the header also ends as a data error here.
    psS->iErr = psS->bEof ? Z_DATA_ERROR : Z_OK;
}

// Frees the stream; the first failure of the end, the close or the stream itself.
int iDestroy(RFD_GZ_STREAM_STRUCT* psS)
{
    int iResult = Z_OK;
    // The state is null until zlib's init has succeeded, so a half-opened stream can be passed in
    // from any failing step of rfd_gzopen.
    if (psS->sZ.state != nullptr)
    {
        iResult = psS->cMode == 'w' ? deflateEnd(&psS->sZ) : inflateEnd(&psS->sZ);
    }
    if (psS->hFile != nullptr)
    {
        // Clearing errno first makes the ESPIPE test speak about this close alone; a close that
        // reports ESPIPE, a file that cannot seek, is not counted as a failure.
        errno = 0;
        if (OSAL_iFclose(psS->hFile) != 0 && errno != ESPIPE)
        {
            iResult = Z_ERRNO;
        }
    }
    // Only negative codes count: an earlier error outranks the result of the end and the close,
    // while Z_STREAM_END is positive and does not turn into a failure.
    if (psS->iErr < 0)
    {
        iResult = psS->iErr;
    }
    RFD_Free(psS->pacMsg);
    RFD_Free(psS->pun8In);
    RFD_Free(psS->pun8Out);
    RFD_Free(psS);
    return iResult;
}

// Writes the first tLength bytes of the output buffer; a short write counts as failure. Resetting
// next_out and avail_out is left to the caller.
bool bWriteOut(RFD_GZ_STREAM_STRUCT* psS, size_t tLength)
{
    return OSAL_tFwrite(psS->pun8Out, 1, tLength, psS->hFile) == tLength;
}

// Drives deflate with the given flush mode until it has nothing more to give, alternating between
// emptying the output buffer and refilling it. Z_FINISH ends the deflate stream, as closing needs;
// the end is reported as Z_OK, though iErr keeps Z_STREAM_END.
int iDoFlush(RFD_GZ_STREAM_STRUCT* psS, int iFlush)
{
    if (psS == nullptr || psS->cMode != 'w')
    {
        return Z_STREAM_ERROR;
    }
    psS->sZ.avail_in = 0;
    bool bDone = false;
    for (;;)
    {
        const size_t tLength = RFD_GZ_BUFFER_BYTES - psS->sZ.avail_out;
        if (tLength != 0)
        {
            if (!bWriteOut(psS, tLength))
            {
                psS->iErr = Z_ERRNO;
                return Z_ERRNO;
            }
            psS->sZ.next_out = psS->pun8Out;
            psS->sZ.avail_out = RFD_GZ_BUFFER_BYTES;
        }
        // The test stands after the write so that the output of the last deflate call reaches the
        // file before the loop ends.
        if (bDone)
        {
            break;
        }
        // Adding the free space before the call and subtracting it afterwards leaves the bytes
        // produced: 1000 free before and 940 after adds 60. The reads and writes below count both
        // directions this way.
        psS->n64Out += psS->sZ.avail_out;
        psS->iErr = deflate(&psS->sZ, iFlush);
        psS->n64Out -= psS->sZ.avail_out;
        // With no output pending, Z_BUF_ERROR only says that a repeated flush had nothing to do.
        if (tLength == 0 && psS->iErr == Z_BUF_ERROR)
        {
            psS->iErr = Z_OK;
        }
        // A completely filled buffer may mean that deflate holds more output, so the loop goes
        // round again; space left over means it is drained.
        bDone = psS->sZ.avail_out != 0 || psS->iErr == Z_STREAM_END;
        if (psS->iErr != Z_OK && psS->iErr != Z_STREAM_END)
        {
            break;
        }
    }
    return psS->iErr == Z_STREAM_END ? Z_OK : psS->iErr;
}

// Writes a trailer word, low byte first, straight to the file past the deflate buffer. It is
// therefore correct only after iDoFlush has emptied that buffer.
bool bPutLong(RFD_GZ_STREAM_STRUCT* psS, uint32_t un32Value)
{
    for (int i = 0; i < 4; ++i)
    {
        if (OSAL_iFputc(static_cast<int>((un32Value >> (8 * i)) & 0xFF), psS->hFile) == EOF)
        {
            return false;
        }
    }
    return true;
}

} // namespace

// =============================================================================================
// Streams
// =============================================================================================

RFD_GZ_FILE rfd_gzopen(const char* pacPath, const char* pacMode)
{
    // The path is copied into the stream, so it must be shorter than RFD_PATH_BYTES to leave room
    // for its terminator.
    if (pacPath == nullptr || pacMode == nullptr || strlen(pacPath) >= RFD_PATH_BYTES)
    {
        return nullptr;
    }
    auto* psS = static_cast<RFD_GZ_STREAM_STRUCT*>(RFD_Malloc(sizeof(RFD_GZ_STREAM_STRUCT)));
    if (psS == nullptr)
    {
        return nullptr;
    }
    // Zeroed fields let iDestroy tell what has been set up so far. iBack needs its own value
    // afterwards, because 0 is a valid pushed-back byte.
    memset(psS, 0, sizeof *psS);
    psS->sZ.zalloc = pvZAlloc;
    psS->sZ.zfree = vZFree;
    psS->iBack = EOF_BYTE;
    psS->ulCrc = crc32(0L, Z_NULL, 0);
    memcpy(psS->acPath, pacPath, strlen(pacPath) + 1);

    int iLevel = Z_DEFAULT_COMPRESSION;
    int iStrategy = Z_DEFAULT_STRATEGY;
    char acFileMode[MODE_BYTES] = {};
    size_t tMode = 0;
    // Splits the mode: digits set the level and f, h, R the strategy, and these are kept from the
    // file open; the other characters pass on, up to 15 of them. For example "wb9f" opens the file
    // with "wb", level 9 and Z_FILTERED. Append counts as writing, so it adds a new member behind
    // the existing content.
    for (const char* p = pacMode; *p != '\0'; ++p)
    {
        const char c = *p;
        if (c == 'r')
        {
            psS->cMode = 'r';
        }
        else if (c == 'w' || c == 'a')
        {
            psS->cMode = 'w';
        }
        if (c >= '0' && c <= '9')
        {
            iLevel = c - '0';
        }
        else if (c == 'f')
        {
            iStrategy = Z_FILTERED;
        }
        else if (c == 'h')
        {
            iStrategy = Z_HUFFMAN_ONLY;
        }
        else if (c == 'R')
        {
            iStrategy = Z_RLE;
        }
        else if (tMode + 1 < sizeof acFileMode)
        {
            acFileMode[tMode++] = c;
        }
    }
    // Without r, w or a there is no direction to set zlib up for.
    if (psS->cMode == '\0')
    {
        (void)iDestroy(psS);
        return nullptr;
    }
    int iInit = Z_OK;
    if (psS->cMode == 'w')
    {
        iInit = deflateInit2(&psS->sZ, iLevel, Z_DEFLATED, WINDOW_RAW, MEMORY_LEVEL, iStrategy);
        psS->pun8Out = static_cast<Bytef*>(RFD_Malloc(RFD_GZ_BUFFER_BYTES));
        psS->sZ.next_out = psS->pun8Out;
        // The init result and the buffer are tested together; iDestroy releases whichever of the
        // two succeeded.
        if (iInit != Z_OK || psS->pun8Out == nullptr)
        {
            (void)iDestroy(psS);
            return nullptr;
        }
    }
    else
    {
        psS->pun8In = static_cast<Bytef*>(RFD_Malloc(RFD_GZ_BUFFER_BYTES));
        psS->sZ.next_in = psS->pun8In;
        iInit = inflateInit2(&psS->sZ, WINDOW_RAW);
        if (iInit != Z_OK || psS->pun8In == nullptr)
        {
            (void)iDestroy(psS);
            return nullptr;
        }
    }
    // When writing, the whole buffer must count as free before the first flush, since iDoFlush
    // takes the difference from RFD_GZ_BUFFER_BYTES as pending output.
    psS->sZ.avail_out = RFD_GZ_BUFFER_BYTES;
    errno = 0;
    psS->hFile = OSAL_hFopen(psS->acPath, acFileMode);
    if (psS->hFile == nullptr)
    {
        (void)iDestroy(psS);
        return nullptr;
    }
    if (psS->cMode == 'w')
    {
        // The header goes directly to the file, ahead of any deflate output. Its flags and time
        // are zero, so no optional part follows.
        const uint8_t aun8Header[HEADER_BYTES] = {MAGIC_1, MAGIC_2, Z_DEFLATED, 0, 0, 0, 0, 0, 0, OS_UNIX};
        if (OSAL_tFwrite(aun8Header, 1, sizeof aun8Header, psS->hFile) != sizeof aun8Header)
        {
            (void)iDestroy(psS);
            return nullptr;
        }
        psS->n64Start = HEADER_BYTES;
    }
    else
    {
        // A damaged header is reported by the first read (a data error), as later damage is.
        vCheckHeader(psS, true);
        if (psS->iErr == Z_ERRNO)
        {
            (void)iDestroy(psS);
            return nullptr;
        }
        // The file position lies past the bytes still buffered; subtracting them gives the first
        // byte after the header, where rfd_gzrewind returns to. If 4096 bytes were read and 4078
        // are left, the start is 18. On a transparent stream nothing was consumed, so it is 0.
        psS->n64Start = static_cast<int64_t>(OSAL_n32Ftell(psS->hFile)) - psS->sZ.avail_in;
    }
    return psS;
}

// Fills the buffer with plain data and returns the count, 0 at the end or -1 after damage or a
// read failure. One call can cross several members. Once a data or file error is set, further
// reads return -1 until the error is cleared or the stream rewound.
int rfd_gzread(RFD_GZ_FILE hFile, void* pvBuffer, unsigned uLength)
{
    RFD_GZ_STREAM_STRUCT* psS = hFile;
    // The count is returned as an int, which limits the length of one request.
    if (psS == nullptr || psS->cMode != 'r' || (pvBuffer == nullptr && uLength != 0) ||
        uLength > static_cast<unsigned>(std::numeric_limits<int>::max()))
    {
        return Z_STREAM_ERROR;
    }
    if (psS->iErr == Z_DATA_ERROR || psS->iErr == Z_ERRNO)
    {
        return -1;
    }
    // Both conditions are needed: Z_STREAM_END comes with bEof only when no further member
    // follows. An empty file is in this state from the moment it is opened.
    if (psS->iErr == Z_STREAM_END && psS->bEof)
    {
        return 0;
    }
    Bytef* pun8Next = static_cast<Bytef*>(pvBuffer);
    Bytef* pun8Start = pun8Next;
    psS->sZ.next_out = pun8Next;
    psS->sZ.avail_out = uLength;
    if (psS->sZ.avail_out != 0 && psS->iBack != EOF_BYTE)
    {
        *psS->sZ.next_out++ = static_cast<Bytef>(psS->iBack);
        psS->sZ.avail_out--;
        psS->iBack = EOF_BYTE;
        psS->n64Out++;
        // The pushed-back byte is left out of the CRC, which already covered that position when it
        // was first read.
        pun8Start++;
        // The byte was pushed back at the very end, so the end state that rfd_gzungetc lifted is
        // restored.
        if (psS->bLast)
        {
            psS->iErr = Z_STREAM_END;
            psS->bEof = 1;
            return 1;
        }
    }
    while (psS->sZ.avail_out != 0)
    {
        if (psS->bTransparent)
        {
            // Bytes buffered by the header check come first; the rest is read straight into the
            // caller's buffer.
            uInt uCopy = std::min(psS->sZ.avail_in, psS->sZ.avail_out);
            if (uCopy > 0)
            {
                memcpy(psS->sZ.next_out, psS->sZ.next_in, uCopy);
                psS->sZ.next_out += uCopy;
                psS->sZ.next_in += uCopy;
                psS->sZ.avail_out -= uCopy;
                psS->sZ.avail_in -= uCopy;
            }
            if (psS->sZ.avail_out > 0)
            {
                const size_t tRead = OSAL_tFread(psS->sZ.next_out, 1, psS->sZ.avail_out, psS->hFile);
                if (tRead == 0 && OSAL_iFerror(psS->hFile) != 0)
                {
                    psS->iErr = Z_ERRNO;
                }
                psS->sZ.avail_out -= static_cast<uInt>(tRead);
            }
            const unsigned uDone = uLength - psS->sZ.avail_out;
            psS->n64In += uDone;
            psS->n64Out += uDone;
            if (uDone == 0)
            {
                psS->bEof = 1;
            }
            // Bytes obtained before a failure are still returned; the next call reports the
            // failure through iErr.
            return psS->iErr == Z_ERRNO && uDone == 0 ? -1 : static_cast<int>(uDone);
        }
        if (psS->sZ.avail_in == 0 && !psS->bEof)
        {
            errno = 0;
            psS->sZ.avail_in =
                static_cast<uInt>(OSAL_tFread(psS->pun8In, 1, RFD_GZ_BUFFER_BYTES, psS->hFile));
            if (psS->sZ.avail_in == 0)
            {
                psS->bEof = 1;
                if (OSAL_iFerror(psS->hFile) != 0)
                {
                    psS->iErr = Z_ERRNO;
                    break;
                }
            }
            psS->sZ.next_in = psS->pun8In;
        }
        psS->n64In += psS->sZ.avail_in;
        psS->n64Out += psS->sZ.avail_out;
        psS->iErr = inflate(&psS->sZ, Z_NO_FLUSH);
        psS->n64In -= psS->sZ.avail_in;
        psS->n64Out -= psS->sZ.avail_out;
        if (psS->iErr == Z_STREAM_END)
        {
            // The CRC and total_out belong to one member, so the sum is brought up to this
            // member's last byte before the trailer is compared. Moving pun8Start keeps those
            // bytes out of the sum of the next member.
            psS->ulCrc = crc32(psS->ulCrc, pun8Start, static_cast<uInt>(psS->sZ.next_out - pun8Start));
            pun8Start = psS->sZ.next_out;
            const uint32_t un32Crc = un32GetLong(psS);
            const uint32_t un32Length = un32GetLong(psS);
            // un32GetLong replaces Z_STREAM_END when the trailer is cut, so the first test catches
            // a missing word even if the compared values happen to match. The length is compared
            // modulo 2^32.
            if (psS->iErr != Z_STREAM_END || un32Crc != static_cast<uint32_t>(psS->ulCrc) ||
                un32Length != static_cast<uint32_t>(psS->sZ.total_out))
            {
                psS->iErr = Z_DATA_ERROR;
            }
            else
            {
                // A following member reads on as more of the same file.
                vCheckHeader(psS, false);
                // Z_OK means another header was read. inflateReset clears total_out but leaves the
                // input and output positions alone, so the loop continues in the same buffers.
                if (psS->iErr == Z_OK)
                {
                    (void)inflateReset(&psS->sZ);
                    psS->ulCrc = crc32(0L, Z_NULL, 0);
                }
                else if (psS->bEof && psS->iErr != Z_DATA_ERROR && psS->iErr != Z_ERRNO)
                {
                    psS->iErr = Z_STREAM_END;
                }
            }
        }
        else if (psS->iErr == Z_BUF_ERROR && psS->bEof)
        {
            // The file ended inside a member.
            psS->iErr = Z_DATA_ERROR;
        }
        if (psS->iErr != Z_OK)
        {
            break;
        }
    }
    // Adds the output of the unfinished member; after a member's end pun8Start equals next_out and
    // nothing is added twice.
    psS->ulCrc = crc32(psS->ulCrc, pun8Start, static_cast<uInt>(psS->sZ.next_out - pun8Start));
    // A call that meets damage returns -1 even if it had already inflated some bytes. The memory
    // and dictionary errors are turned into a data error so that the check at the top stops later
    // reads too.
    if (psS->iErr == Z_DATA_ERROR || psS->iErr == Z_ERRNO || psS->iErr == Z_MEM_ERROR ||
        psS->iErr == Z_NEED_DICT)
    {
        if (psS->iErr != Z_DATA_ERROR && psS->iErr != Z_ERRNO)
        {
            psS->iErr = Z_DATA_ERROR;
        }
        return -1;
    }
    return static_cast<int>(uLength - psS->sZ.avail_out);
}

int rfd_gzgetc(RFD_GZ_FILE hFile)
{
    unsigned char ucChar = 0;
    return rfd_gzread(hFile, &ucChar, 1) == 1 ? ucChar : -1;
}

// Holds a single byte, so a second push before the next read is refused with -1.
int rfd_gzungetc(int iChar, RFD_GZ_FILE hFile)
{
    RFD_GZ_STREAM_STRUCT* psS = hFile;
    if (psS == nullptr || psS->cMode != 'r' || iChar == EOF_BYTE || psS->iBack != EOF_BYTE)
    {
        return EOF_BYTE;
    }
    psS->iBack = iChar & 0xFF;
    psS->n64Out--;
    // Remembers that the stream was at its end, then lifts that state; otherwise the next read
    // would return 0 instead of the byte.
    psS->bLast = psS->iErr == Z_STREAM_END && psS->bEof;
    if (psS->bLast)
    {
        psS->iErr = Z_OK;
    }
    psS->bEof = 0;
    return psS->iBack;
}

// Reads byte by byte up to and including a newline, at most iLength - 1 characters, and always
// terminates the text. Null means that nothing could be read; a length of 1 has room for the
// terminator only and gives an empty text.
char* rfd_gzgets(RFD_GZ_FILE hFile, char* pacBuffer, int iLength)
{
    if (pacBuffer == nullptr || iLength <= 0)
    {
        return nullptr;
    }
    char* pacAt = pacBuffer;
    while (--iLength > 0 && rfd_gzread(hFile, pacAt, 1) == 1 && *pacAt++ != '\n')
    {
    }
    *pacAt = '\0';
    return pacAt == pacBuffer && iLength > 0 ? nullptr : pacBuffer;
}

// Deflates the caller's bytes and returns how many were taken; fewer than uLength means a failure,
// with the reason in iErr. Output may stay in zlib or in the buffer until a flush or the close.
int rfd_gzwrite(RFD_GZ_FILE hFile, const void* pvBuffer, unsigned uLength)
{
    RFD_GZ_STREAM_STRUCT* psS = hFile;
    if (psS == nullptr || psS->cMode != 'w' || (pvBuffer == nullptr && uLength != 0) ||
        uLength > static_cast<unsigned>(std::numeric_limits<int>::max()))
    {
        return Z_STREAM_ERROR;
    }
    // zlib declares its input pointer without const, but deflate only reads through it.
    psS->sZ.next_in = static_cast<Bytef*>(const_cast<void*>(pvBuffer));
    psS->sZ.avail_in = uLength;
    while (psS->sZ.avail_in != 0)
    {
        if (psS->sZ.avail_out == 0)
        {
            psS->sZ.next_out = psS->pun8Out;
            if (!bWriteOut(psS, RFD_GZ_BUFFER_BYTES))
            {
                psS->iErr = Z_ERRNO;
                break;
            }
            psS->sZ.avail_out = RFD_GZ_BUFFER_BYTES;
        }
        psS->n64In += psS->sZ.avail_in;
        psS->n64Out += psS->sZ.avail_out;
        psS->iErr = deflate(&psS->sZ, Z_NO_FLUSH);
        psS->n64In -= psS->sZ.avail_in;
        psS->n64Out -= psS->sZ.avail_out;
        if (psS->iErr != Z_OK)
        {
            break;
        }
    }
    const unsigned uTaken = uLength - psS->sZ.avail_in;
    // Only the bytes deflate accepted enter the CRC, so it stays in step with total_in, which the
    // trailer also records.
    psS->ulCrc = crc32(psS->ulCrc, static_cast<const Bytef*>(pvBuffer), uTaken);
    return static_cast<int>(uTaken);
}

int rfd_gzputc(RFD_GZ_FILE hFile, int iChar)
{
    const unsigned char ucChar = static_cast<unsigned char>(iChar);
    return rfd_gzwrite(hFile, &ucChar, 1) == 1 ? ucChar : -1;
}

int rfd_gzputs(RFD_GZ_FILE hFile, const char* pacText)
{
    if (pacText == nullptr)
    {
        return -1;
    }
    return rfd_gzwrite(hFile, pacText, static_cast<unsigned>(strlen(pacText)));
}

// Pushes pending output through deflate and then through the file's own buffer. A null handle is
// already refused by iDoFlush, so the handle can be used after it.
int rfd_gzflush(RFD_GZ_FILE hFile, int iFlush)
{
    const int iErr = iDoFlush(hFile, iFlush);
    if (iErr != Z_OK)
    {
        return iErr;
    }
    if (OSAL_iFflush(hFile->hFile) != 0)
    {
        hFile->iErr = Z_ERRNO;
        return Z_ERRNO;
    }
    return hFile->iErr == Z_STREAM_END ? Z_OK : hFile->iErr;
}

// Changes level and strategy in mid-stream. deflateParams may have to compress pending input with
// the old settings first and needs output space for that, so a full buffer is written out
// beforehand.
int rfd_gzsetparams(RFD_GZ_FILE hFile, int iLevel, int iStrategy)
{
    RFD_GZ_STREAM_STRUCT* psS = hFile;
    if (psS == nullptr || psS->cMode != 'w')
    {
        return Z_STREAM_ERROR;
    }
    if (psS->sZ.avail_out == 0)
    {
        psS->sZ.next_out = psS->pun8Out;
        if (!bWriteOut(psS, RFD_GZ_BUFFER_BYTES))
        {
            psS->iErr = Z_ERRNO;
        }
        psS->sZ.avail_out = RFD_GZ_BUFFER_BYTES;
    }
    return deflateParams(&psS->sZ, iLevel, iStrategy);
}

// Goes back to the first data byte of the file by dropping buffered input, the pushed-back byte
// and the error state. The header is not read again, because n64Start lies behind it.
int rfd_gzrewind(RFD_GZ_FILE hFile)
{
    RFD_GZ_STREAM_STRUCT* psS = hFile;
    if (psS == nullptr || psS->cMode != 'r')
    {
        return -1;
    }
    psS->iErr = Z_OK;
    psS->bEof = 0;
    psS->iBack = EOF_BYTE;
    psS->sZ.avail_in = 0;
    psS->sZ.next_in = psS->pun8In;
    psS->ulCrc = crc32(0L, Z_NULL, 0);
    if (!psS->bTransparent)
    {
        (void)inflateReset(&psS->sZ);
    }
    psS->n64In = 0;
    psS->n64Out = 0;
    if (psS->n64Start > std::numeric_limits<int32_t>::max())
    {
        return -1;
    }
    return OSAL_iFseek(psS->hFile, static_cast<int32_t>(psS->n64Start), SEEK_SET);
}

// Moves to a position in the plain data, which a compressed file offers only by working through
// it. Writing can only go forward, by adding zeros; reading goes forward by discarding output and
// backward by starting over. The end of the data is not known, so SEEK_END is refused.
int64_t rfd_gzseek(RFD_GZ_FILE hFile, int64_t n64Offset, int iWhence)
{
    RFD_GZ_STREAM_STRUCT* psS = hFile;
    if (psS == nullptr || iWhence == SEEK_END || (iWhence != SEEK_SET && iWhence != SEEK_CUR) ||
        psS->iErr == Z_ERRNO || psS->iErr == Z_DATA_ERROR)
    {
        return -1;
    }
    if (psS->cMode == 'w')
    {
        // Turns the target into a distance from the bytes written so far: target 500 after 200
        // written bytes adds 300 zeros, target 100 gives -100 and fails.
        if (iWhence == SEEK_SET)
        {
            n64Offset -= psS->n64In;
        }
        if (n64Offset < 0)
        {
            return -1;
        }
        // A write stream has no use for the input buffer, so it serves as the block of zeros,
        // allocated at the first such seek.
        if (psS->pun8In == nullptr)
        {
            psS->pun8In = static_cast<Bytef*>(RFD_Calloc(RFD_GZ_BUFFER_BYTES, 1));
            if (psS->pun8In == nullptr)
            {
                return -1;
            }
        }
        while (n64Offset > 0)
        {
            const unsigned uPiece = static_cast<unsigned>(std::min<int64_t>(RFD_GZ_BUFFER_BYTES, n64Offset));
            const int iTaken = rfd_gzwrite(psS, psS->pun8In, uPiece);
            if (iTaken <= 0)
            {
                return -1;
            }
            n64Offset -= iTaken;
        }
        return psS->n64In;
    }
    if (iWhence == SEEK_CUR)
    {
        n64Offset += psS->n64Out;
    }
    if (n64Offset < 0)
    {
        return -1;
    }
    // Plain data needs no inflating, so the file itself is positioned; the buffered bytes and the
    // pushed-back one belong to the old position and are dropped.
    if (psS->bTransparent)
    {
        psS->iBack = EOF_BYTE;
        psS->sZ.avail_in = 0;
        psS->sZ.next_in = psS->pun8In;
        if (n64Offset > std::numeric_limits<int32_t>::max() ||
            OSAL_iFseek(psS->hFile, static_cast<int32_t>(n64Offset), SEEK_SET) != 0)
        {
            return -1;
        }
        psS->bEof = 0;
        psS->n64In = n64Offset;
        psS->n64Out = n64Offset;
        return n64Offset;
    }
    // After this step n64Offset is the number of bytes to skip. From position 100, target 300
    // leaves 200; target 40 rewinds to 0 and leaves 40.
    if (n64Offset >= psS->n64Out)
    {
        n64Offset -= psS->n64Out;
    }
    else if (rfd_gzrewind(psS) < 0)
    {
        return -1;
    }
    // In read mode the output buffer is free and takes the discarded data.
    if (n64Offset != 0 && psS->pun8Out == nullptr)
    {
        psS->pun8Out = static_cast<Bytef*>(RFD_Malloc(RFD_GZ_BUFFER_BYTES));
        if (psS->pun8Out == nullptr)
        {
            return -1;
        }
    }
    // A pushed-back byte is the first one to skip; taking it here leaves the loop to read only
    // from the stream.
    if (n64Offset != 0 && psS->iBack != EOF_BYTE)
    {
        psS->iBack = EOF_BYTE;
        psS->n64Out++;
        n64Offset--;
        if (psS->bLast)
        {
            psS->iErr = Z_STREAM_END;
            psS->bEof = 1;
        }
    }
    while (n64Offset > 0)
    {
        const unsigned uPiece = static_cast<unsigned>(std::min<int64_t>(RFD_GZ_BUFFER_BYTES, n64Offset));
        const int iRead = rfd_gzread(psS, psS->pun8Out, uPiece);
        // The data ended before the target, or was damaged, so the position was not reached.
        if (iRead <= 0)
        {
            return -1;
        }
        n64Offset -= iRead;
    }
    return psS->n64Out;
}

// A relative seek by 0 returns the position: bytes taken when writing, bytes delivered when
// reading, or -1 after a data or file error.
int64_t rfd_gztell(RFD_GZ_FILE hFile)
{
    return rfd_gzseek(hFile, 0, SEEK_CUR);
}

// Compressed data is at its end only after the last trailer has been checked; bEof alone merely
// says that the file has no more bytes. Transparent data has no such mark and reports the end once
// a read returned nothing.
int rfd_gzeof(RFD_GZ_FILE hFile)
{
    RFD_GZ_STREAM_STRUCT* psS = hFile;
    if (psS == nullptr || psS->cMode != 'r')
    {
        return 0;
    }
    if (psS->bTransparent)
    {
        return psS->bEof;
    }
    return psS->iErr == Z_STREAM_END && psS->bEof ? 1 : 0;
}

int rfd_gzdirect(RFD_GZ_FILE hFile)
{
    return hFile != nullptr ? hFile->bTransparent : 0;
}

void rfd_gzclearerr(RFD_GZ_FILE hFile)
{
    if (hFile == nullptr)
    {
        return;
    }
    // Z_STREAM_END is a state of the data and not an error, so it is kept.
    if (hFile->iErr != Z_STREAM_END)
    {
        hFile->iErr = Z_OK;
    }
    hFile->bEof = 0;
    OSAL_vClearerr(hFile->hFile);
}

// Finishes and frees the stream; the handle is invalid afterwards, whatever is returned. When
// writing, the result must be checked, since the last compressed bytes and the trailer reach the
// file only here.
int rfd_gzclose(RFD_GZ_FILE hFile)
{
    RFD_GZ_STREAM_STRUCT* psS = hFile;
    if (psS == nullptr)
    {
        return Z_STREAM_ERROR;
    }
    if (psS->cMode == 'w')
    {
        if (iDoFlush(psS, Z_FINISH) != Z_OK)
        {
            (void)iDestroy(psS);
            return Z_ERRNO;
        }
        // The trailer: CRC-32 and the plain length modulo 2^32.
        if (!bPutLong(psS, static_cast<uint32_t>(psS->ulCrc)) ||
            !bPutLong(psS, static_cast<uint32_t>(psS->sZ.total_in & 0xFFFFFFFFu)))
        {
            psS->iErr = Z_ERRNO;
        }
        else
        {
            // Finishing left Z_STREAM_END in iErr.
            psS->iErr = Z_OK;
        }
    }
    else if (psS->iErr == Z_STREAM_END || psS->iErr == Z_BUF_ERROR)
    {
        // Closing a reader at the end of its data, or one that merely lacked input, is a success;
        // damage met earlier stays in iErr and is returned by iDestroy.
        psS->iErr = Z_OK;
    }
    return iDestroy(psS);
}

// Gives the text of the last error. The stream owns the copy, so it is valid until the next call
// of this function or the close.
const char* rfd_gzerror(RFD_GZ_FILE hFile, int* piErrnum)
{
    int iIgnored = 0;
    int* piOut = piErrnum != nullptr ? piErrnum : &iIgnored;
    if (hFile == nullptr)
    {
        *piOut = Z_STREAM_ERROR;
        return "stream error";
    }
    *piOut = hFile->iErr;
    if (hFile->iErr == Z_OK)
    {
        return "";
    }
    // A file error takes its text from errno as it is now, so call this before anything else
    // changes errno. Where neither source has a text, zlib's general one for the code is used.
    const char* pacText = hFile->iErr == Z_ERRNO ? strerror(errno) : hFile->sZ.msg;
    if (pacText == nullptr || *pacText == '\0')
    {
        pacText = zError(hFile->iErr);
    }
    RFD_Free(hFile->pacMsg);
    const size_t tLength = strlen(pacText);
    hFile->pacMsg = static_cast<char*>(RFD_Malloc(tLength + 1));
    if (hFile->pacMsg == nullptr)
    {
        return NO_MEMORY_TEXT;
    }
    memcpy(hFile->pacMsg, pacText, tLength + 1);
    return hFile->pacMsg;
}

// =============================================================================================
// Files
// =============================================================================================

namespace
{

// Copies plain data to the output until a read returns 0, which also means that the trailers were
// checked. The caller owns and closes both files.
RFD_STATUS eDecompressLoop(RFD_GZ_FILE hGzip, OSAL_FILE_OBJECT hOutput, uint8_t* pun8Exit,
                           uint64_t un64MaxBytes)
{
    uint8_t* pun8Buffer = static_cast<uint8_t*>(RFD_Malloc(RFD_GZ_BUFFER_BYTES));
    if (pun8Buffer == nullptr)
    {
        return RFD_GZ_NO_MEMORY;
    }
    uint64_t un64Written = 0;
    RFD_STATUS eStatus = RFD_STATUS_OK;
    for (;;)
    {
        const int iRead = rfd_gzread(hGzip, pun8Buffer, RFD_GZ_BUFFER_BYTES);
        if (iRead < 0)
        {
            (void)RFD_DebugPrint("Error, during rfd_gzread()\n");
            eStatus = RFD_GZ_DATA_ERROR;
            break;
        }
        if (iRead == 0)
        {
            break;
        }
        const size_t tRead = static_cast<size_t>(iRead);
        // The limit is tested before writing, so the output never exceeds it. With a limit of 10
        // and a first piece of 12 bytes, nothing is written. The subtraction cannot wrap, because
        // un64Written stays at or below the limit.
        if (tRead > un64MaxBytes - un64Written || OSAL_tFwrite(pun8Buffer, 1, tRead, hOutput) != tRead)
        {
            eStatus = RFD_GZ_WRITE_FAILED;
            break;
        }
        un64Written += tRead;
        // The flag can be set by another thread while the loop runs, hence the atomic load. It is
        // read after each written piece, so a request during the last piece still ends with
        // RFD_GZ_EXIT_REQUESTED.
        if (pun8Exit != nullptr && std::atomic_ref<uint8_t>(*pun8Exit).load() != 0)
        {
            eStatus = RFD_GZ_EXIT_REQUESTED;
            break;
        }
    }
    RFD_Free(pun8Buffer);
    return eStatus;
}

} // namespace

RFD_STATUS RFD_DecompressStream(RFD_GZ_FILE hGzip, OSAL_FILE_OBJECT hOutput, uint8_t* pun8Exit)
{
    return eDecompressLoop(hGzip, hOutput, pun8Exit, std::numeric_limits<uint64_t>::max());
}

// Decompresses a file to at most un64MaxBytes, removing the output on any failure after it was
// opened. Input without the gzip magic is copied unchanged, as the stream is then transparent.
RFD_STATUS RFD_DecompressFileBounded(const char* pacOutput, const char* pacGzip, uint8_t* pun8Exit,
                                     uint64_t un64MaxBytes)
{
    if (pacOutput == nullptr || pacGzip == nullptr)
    {
        return RFD_GZ_BAD_ARGUMENT;
    }
    // The input is opened first, so a missing one leaves an existing output file untouched.
    RFD_GZ_FILE hGzip = rfd_gzopen(pacGzip, "rb");
    if (hGzip == nullptr)
    {
        (void)RFD_DebugPrint("Error, can't rfd_gzopen %s\n", pacGzip);
        return RFD_GZ_OPEN_READ_FAILED;
    }
    OSAL_FILE_OBJECT hOutput = OSAL_hFopen(pacOutput, "wb");
    if (hOutput == nullptr)
    {
        (void)RFD_DebugPrint("Error, can't open %s\n", pacOutput);
        (void)rfd_gzclose(hGzip);
        return RFD_GZ_OPEN_FAILED;
    }
    RFD_STATUS eStatus = eDecompressLoop(hGzip, hOutput, pun8Exit, un64MaxBytes);
    // Buffered data may fail to reach the disk only at the close, so its result counts; an earlier
    // status is kept as the real cause.
    if (OSAL_iFclose(hOutput) != 0 && eStatus == RFD_STATUS_OK)
    {
        eStatus = RFD_GZ_WRITE_FAILED;
    }
    if (rfd_gzclose(hGzip) != Z_OK && eStatus == RFD_STATUS_OK)
    {
        (void)RFD_DebugPrint("Error, failed rfd_gzclose()\n");
        eStatus = RFD_GZ_CLOSE_FAILED;
    }
    if (eStatus != RFD_STATUS_OK)
    {
        (void)OSAL_iRemove(pacOutput);
    }
    return eStatus;
}

RFD_STATUS RFD_DecompressFile(const char* pacOutput, const char* pacGzip, uint8_t* pun8Exit)
{
    return RFD_DecompressFileBounded(pacOutput, pacGzip, pun8Exit, std::numeric_limits<uint64_t>::max());
}

// Feeds the input to the gzip stream piece by piece and closes neither. Success does not yet mean
// a complete gzip file: the caller still has to close the stream and check the result.
RFD_STATUS RFD_CompressStream(OSAL_FILE_OBJECT hInput, RFD_GZ_FILE hGzip)
{
    uint8_t* pun8Buffer = static_cast<uint8_t*>(RFD_Malloc(RFD_GZ_BUFFER_BYTES));
    if (pun8Buffer == nullptr)
    {
        return RFD_GZ_NO_MEMORY;
    }
    RFD_STATUS eStatus = RFD_STATUS_OK;
    for (;;)
    {
        const size_t tRead = OSAL_tFread(pun8Buffer, 1, RFD_GZ_BUFFER_BYTES, hInput);
        // A count of 0 means the end or a failure, and only the file's error state tells them
        // apart.
        if (tRead == 0)
        {
            if (OSAL_iFerror(hInput) != 0)
            {
                (void)RFD_DebugPrint("Error, during file read\n");
                eStatus = RFD_GZ_READ_FAILED;
            }
            break;
        }
        if (rfd_gzwrite(hGzip, pun8Buffer, static_cast<unsigned>(tRead)) != static_cast<int>(tRead))
        {
            (void)RFD_DebugPrint("Error, during rfd_gzwrite()\n");
            eStatus = RFD_GZ_DEFLATE_FAILED;
            break;
        }
    }
    RFD_Free(pun8Buffer);
    return eStatus;
}

RFD_STATUS RFD_CompressFile(const char* pacGzip, const char* pacInput, int iLevel, int iStrategy)
{
    // Indexed by the strategy number, in zlib's order: default, filtered, Huffman only, run
    // length. Each letter must be one that rfd_gzopen understands.
    static constexpr const char* apacStrategy[] = {"", "f", "h", "R"};
    // Level 0, storing without compression, is refused here although rfd_gzopen accepts the digit.
    if (pacGzip == nullptr || pacInput == nullptr ||
        !(iLevel == RFD_GZ_DEFAULT_LEVEL || (iLevel >= 1 && iLevel <= 9)) || iStrategy < 0 ||
        iStrategy > RFD_GZ_STRATEGY_MAX)
    {
        return RFD_GZ_BAD_ARGUMENT;
    }
    // Level and strategy travel inside the mode text: level 6 with strategy 3 gives "wb6R".
    char acMode[MODE_BYTES];
    if (iLevel == RFD_GZ_DEFAULT_LEVEL)
    {
        (void)snprintf(acMode, sizeof acMode, "wb%s", apacStrategy[iStrategy]);
    }
    else
    {
        (void)snprintf(acMode, sizeof acMode, "wb%d%s", iLevel, apacStrategy[iStrategy]);
    }
    OSAL_FILE_OBJECT hInput = OSAL_hFopen(pacInput, "rb");
    if (hInput == nullptr)
    {
        (void)RFD_DebugPrint("Error, can't open %s\n", pacInput);
        return RFD_GZ_OPEN_FAILED;
    }
    RFD_GZ_FILE hGzip = rfd_gzopen(pacGzip, acMode);
    if (hGzip == nullptr)
    {
        (void)RFD_DebugPrint("Error, can't open %s\n", pacGzip);
        (void)OSAL_iFclose(hInput);
        (void)OSAL_iRemove(pacGzip);
        // The gzip file may already have been created when the open fails, for example when its
        // header could not be written, so it was removed above.
        return RFD_GZ_OPEN_WRITE_FAILED;
    }
    RFD_STATUS eStatus = RFD_CompressStream(hInput, hGzip);
    (void)OSAL_iFclose(hInput);
    // The close writes the last data and the trailer, so its failure makes the file unusable and
    // leads to its removal below.
    if (rfd_gzclose(hGzip) != Z_OK && eStatus == RFD_STATUS_OK)
    {
        (void)RFD_DebugPrint("Error, failed rfd_gzclose\n");
        eStatus = RFD_GZ_CLOSE_FAILED;
    }
    if (eStatus != RFD_STATUS_OK)
    {
        (void)OSAL_iRemove(pacGzip);
    }
    return eStatus;
}

// The entries are matched by position, so their order must follow the members of the interface
// struct.
const RFD_GZIP_INTERFACE_STRUCT RFD_GZIP = {
    rfd_gzopen,         rfd_gzread,           rfd_gzwrite,      rfd_gzclose,        rfd_gzerror,
    RFD_DecompressFile, RFD_DecompressStream, RFD_CompressFile, RFD_CompressStream,
};
