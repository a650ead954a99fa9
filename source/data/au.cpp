// Readers of access units and their CRC check.
#include "data/au.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "osal/osal_file.h"
#include "osal/osal_fs.h"

// =============================================================================================
// Helpers
// =============================================================================================

namespace
{

constexpr const char* DSUTIL_PAYLOAD_NAME = "PayloadData";
constexpr size_t DSUTIL_BYTE_BITS = 8;

// Bits left, in a form that never wraps (the buffer reports an all-ones count above 32 bits).
size_t tBitsLeft(OSAL_BUFFER_OBJECT hAu)
{
    return OSAL_tBufferGetSizeInBits(hAu);
}

// Rounds up by quotient and remainder instead of adding 7 first, which could wrap for a huge
// count: 16 bits give 2 bytes, 17 give 3.
size_t tBytesFor(size_t tBits)
{
    return tBits / DSUTIL_BYTE_BITS + (tBits % DSUTIL_BYTE_BITS != 0 ? 1 : 0);
}

bool bExists(const char* pacPath)
{
    uint8_t un8Attributes = 0;
    // Only the success of the query counts; the attributes are dropped. A path whose attributes
    // cannot be read is treated as missing.
    return OSAL_bFileSystemGetFileAttributes(pacPath, &un8Attributes) == TRUE;
}

// Longest path of a partial copy (with its NUL).
constexpr size_t DSUTIL_PATH_MAX = 4096;
// Tries at a partial-copy name before the move gives up.
constexpr unsigned DSUTIL_PARTIAL_TRIES = 16;

// A name beside pacTarget that no file has yet: "<target>.part-<process>-<n>". FALSE when none
// fits or every try is taken.
bool bPartialName(const char* pacTarget, char* pacName, size_t tSize)
{
    // Shared by all threads of the process, so concurrent moves draw different numbers; the
    // process id in the name keeps other processes apart.
    static std::atomic<uint32_t> s_un32Next{0};
    for (unsigned uTry = 0; uTry < DSUTIL_PARTIAL_TRIES; ++uTry)
    {
        const int iLength = std::snprintf(pacName, tSize, "%s.part-%ld-%u", pacTarget,
                                          static_cast<long>(getpid()), s_un32Next.fetch_add(1));
        // snprintf returns the length the full name needs without its NUL, so a result equal to
        // tSize already means a cut name.
        if (iLength < 0 || static_cast<size_t>(iLength) >= tSize)
        {
            return false;
        }
        if (!bExists(pacName))
        {
            return true;
        }
    }
    return false;
}

} // namespace

// =============================================================================================
// CRC
// =============================================================================================

BOOLEAN DSUTIL_bCheckAuCrc(OSAL_CRC_OBJECT hCrc, OSAL_BUFFER_OBJECT hAu, uint32_t* pun32Crc)
{
    if (hCrc == nullptr || hAu == nullptr)
    {
        return FALSE;
    }
    const size_t tBits = tBitsLeft(hAu);
    const size_t tBytes = OSAL_tBufferGetSize(hAu);
    // More than 32 bits leaves at least one byte to cover and keeps the subtraction of the CRC
    // bytes below from wrapping. The second test finds a partial last byte: 45 bits match neither
    // 5 nor 6 bytes.
    if (tBits <= DSUTIL_CRC_BITS || tBits != tBytes * DSUTIL_BYTE_BITS)
    {
        return FALSE;
    }
    uint32_t un32Stored = 0;
    // Peeks at the last 32 bits: in a 10-byte unit they start at bit 48, and the CRC below covers
    // the first 6 bytes.
    if (OSAL_bBufferPeekBitsToUN32(hAu, &un32Stored, DSUTIL_CRC_BITS, tBits - DSUTIL_CRC_BITS) != TRUE)
    {
        return FALSE;
    }
    uint32_t un32Value = 0;
    if (OSAL_bCrcInitialize(hCrc, &un32Value) != TRUE)
    {
        return FALSE;
    }
    const size_t tCovered = tBytes - DSUTIL_CRC_BYTES;
    size_t tDone = 0;
    // Complemented because the unit stores the complement. tDone shows whether the calculation
    // reached the end of the covered range.
    un32Value = ~OSAL_un32CrcComputeBuffer(hCrc, un32Value, hAu, 0, tCovered, &tDone);
    if (tDone != tCovered)
    {
        return FALSE;
    }
    // Handed out before the comparison, so the caller also gets the computed value on a mismatch;
    // the earlier failures leave the output untouched.
    if (pun32Crc != nullptr)
    {
        *pun32Crc = un32Value;
    }
    return un32Value == un32Stored ? TRUE : FALSE;
}

BOOLEAN DSUTIL_bStripCrc(OSAL_BUFFER_OBJECT hAu)
{
    // Run DSUTIL_bCheckAuCrc before this, as it needs the four CRC bytes still in place.
    if (hAu == nullptr || OSAL_tBufferGetSize(hAu) < DSUTIL_CRC_BYTES)
    {
        return FALSE;
    }
    return OSAL_tBufferSeekTail(hAu, DSUTIL_CRC_BYTES) == DSUTIL_CRC_BYTES ? TRUE : FALSE;
}

// =============================================================================================
// Fields
// =============================================================================================

BOOLEAN DSUTIL_bReadField(uint32_t* pun32Value, OSAL_BUFFER_OBJECT hAu, uint32_t un32Bits)
{
    if (pun32Value == nullptr || hAu == nullptr || un32Bits == 0 || un32Bits > DSUTIL_FIELD_BITS_MAX ||
        tBitsLeft(hAu) < un32Bits)
    {
        return FALSE;
    }
    // Read into a local first, so that a failed read leaves the caller's value as it was.
    uint32_t un32Value = 0;
    if (OSAL_bBufferReadBitsToUN32(hAu, &un32Value, un32Bits) != TRUE)
    {
        return FALSE;
    }
    *pun32Value = un32Value;
    return TRUE;
}

BOOLEAN DSUTIL_bReadOptionalField(uint32_t* pun32Value, OSAL_BUFFER_OBJECT hAu, uint32_t un32Bits,
                                  uint32_t un32Default)
{
    if (pun32Value == nullptr || hAu == nullptr)
    {
        return FALSE;
    }
    uint32_t un32Present = 0;
    if (DSUTIL_bReadField(&un32Present, hAu, 1) != TRUE)
    {
        return FALSE;
    }
    // Without the field only the presence bit is consumed, and un32Bits is not checked.
    if (un32Present == 0)
    {
        *pun32Value = un32Default;
        return TRUE;
    }
    // The presence bit is already gone here, so a failure leaves the unit one bit further on,
    // unlike a failed DSUTIL_bReadField.
    return DSUTIL_bReadField(pun32Value, hAu, un32Bits);
}

BOOLEAN DSUTIL_bReadBytes(void* pvDestination, OSAL_BUFFER_OBJECT hAu, size_t tCount)
{
    // Dividing counts whole bytes only (23 bits left allow 2) and avoids a wrap that tCount * 8
    // could cause.
    if (hAu == nullptr || tBitsLeft(hAu) / DSUTIL_BYTE_BITS < tCount)
    {
        return FALSE;
    }
    return OSAL_tBufferReadHead(hAu, pvDestination, tCount, 0) == tCount ? TRUE : FALSE;
}

BOOLEAN DSUTIL_bCopyRemainingBits(OSAL_BUFFER_OBJECT hAu, void* pvDestination, size_t* ptLength)
{
    if (hAu == nullptr || pvDestination == nullptr || ptLength == nullptr)
    {
        return FALSE;
    }
    const size_t tBits = tBitsLeft(hAu);
    const size_t tBytes = tBytesFor(tBits);
    if (*ptLength < tBytes)
    {
        return FALSE;
    }
    // An empty unit has no last byte, and the index tBytes - 1 would wrap.
    if (tBytes > 0)
    {
        // The bits a partial last byte does not carry read as 0.
        static_cast<uint8_t*>(pvDestination)[tBytes - 1] = 0;
    }
    if (OSAL_tBufferPeekBits(hAu, pvDestination, 0, tBits, 0) != tBits)
    {
        return FALSE;
    }
    *ptLength = tBytes;
    return TRUE;
}

KRA_OBJECT DSUTIL_hCopyPayload(OSAL_BUFFER_OBJECT hAu, size_t* ptLength)
{
    if (hAu == nullptr || ptLength == nullptr)
    {
        return nullptr;
    }
    size_t tBytes = tBytesFor(tBitsLeft(hAu));
    if (tBytes == 0)
    {
        return nullptr;
    }
    // Sized to the rounded-up byte count. tBytes then serves the copy as the capacity going in and
    // the length coming out.
    KRA_OBJECT hCopy = KRAO_hCreate(DSUTIL_PAYLOAD_NAME, tBytes, nullptr, 0);
    if (hCopy == nullptr)
    {
        return nullptr;
    }
    if (DSUTIL_bCopyRemainingBits(hAu, hCopy, &tBytes) != TRUE)
    {
        // The new object is still owned here, so it must be released before failing. *ptLength is
        // set only on success.
        KRAO_vDestroy(hCopy);
        return nullptr;
    }
    *ptLength = tBytes;
    return hCopy;
}

// =============================================================================================
// Files
// =============================================================================================

BOOLEAN DSUTIL_bMoveFile(const char* pacSource, const char* pacTarget, BOOLEAN bOverwrite, uint8_t bRename)
{
    if (pacSource == nullptr || pacTarget == nullptr || !bExists(pacSource))
    {
        return FALSE;
    }
    const bool bReplace = bExists(pacTarget);
    // Decided before the way of moving is chosen, so the overwrite rule holds for rename and copy
    // alike.
    if (bReplace && bOverwrite == FALSE)
    {
        return FALSE;
    }
    // A rename replaces the target in one step, so the old file stays until the new one is there.
    if (bRename == DSUTIL_MOVE_RENAME)
    {
        return OSAL_iRename(pacSource, pacTarget) == 0 ? TRUE : FALSE;
    }
    if (!bReplace)
    {
        // OSAL_bFileCopy reports success as 0, so its answer must not be tested as a BOOLEAN. With
        // no old file to protect, the copy goes straight to the target.
        return OSAL_bFileCopy(pacSource, pacTarget, FALSE) == 0 ? TRUE : FALSE;
    }
    // The copy goes to a new name beside the target and is renamed over it only once complete, so
    // a failed copy leaves the old file whole.
    char acPartial[DSUTIL_PATH_MAX];
    // The partial name only adds a suffix to the target path, so both lie in the same directory
    // and the final rename need not cross file systems.
    if (!bPartialName(pacTarget, acPartial, sizeof(acPartial)))
    {
        return FALSE;
    }
    if (OSAL_bFileCopy(pacSource, acPartial, FALSE) != 0)
    {
        return FALSE;
    }
    // Until this rename succeeds the target is untouched; if it fails, the finished partial copy
    // is removed again.
    if (OSAL_iRename(acPartial, pacTarget) != 0)
    {
        (void)OSAL_iRemove(acPartial);
        return FALSE;
    }
    return TRUE;
}
