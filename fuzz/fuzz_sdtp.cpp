// Fuzz target: arbitrary bytes cut into frames (lengths chosen by the input) through the
// access-unit framing, and every access unit that comes out through the readers (CRC check and
// strip, fields, optional fields, byte runs, copies) and the Baudot decoder. Every counter stays
// consistent, every read stays inside the access unit, and every block comes back to the pool.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/kra_string.h"
#include "data/au.h"
#include "data/baudot.h"
#include "data/sdtp.h"
#include "fuzz_support.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"
#include "osal/osal_crc.h"
#include "osal/test_task_support.h"

namespace
{

constexpr uint32_t BLOCK_BYTES = 24;
constexpr uint32_t BLOCKS = 256;

OSAL_BLOCK_POOL_OBJECT ghPool = nullptr;
OSAL_CRC_OBJECT ghCrc = nullptr;

bool bSetUp()
{
    return kernel_test::bOsalStart() &&
           OSAL_eBlockPoolCreate(&ghPool, "fuzz_sdtp", BLOCK_BYTES, BLOCKS, 0) == OSAL_SUCCESS &&
           OSAL_eCrcCreate(&ghCrc, OSAL_CRC_TYPE_ISO3309_CRC32) == OSAL_SUCCESS;
}

uint32_t un32BlocksInUse()
{
    OSAL_BLOCK_POOL_INFO_STRUCT sInfo = {};
    FUZZ_CHECK(OSAL_eBlockPoolGetInfo(ghPool, &sInfo) == OSAL_SUCCESS);
    return sInfo.un32BlocksInUse;
}

// Reads an access unit the way services do, with field widths taken from its own bytes.
void vReadAu(OSAL_BUFFER_OBJECT hAu)
{
    const size_t tSize = OSAL_tBufferGetSize(hAu);
    uint32_t un32Crc = 0;
    (void)DSUTIL_bCheckAuCrc(ghCrc, hAu, &un32Crc);
    FUZZ_CHECK(OSAL_tBufferGetSize(hAu) == tSize);
    if (DSUTIL_bStripCrc(hAu) == TRUE)
    {
        FUZZ_CHECK(OSAL_tBufferGetSize(hAu) + DSUTIL_CRC_BYTES == tSize);
    }
    size_t tLength = 0;
    KRA_OBJECT hCopy = DSUTIL_hCopyPayload(hAu, &tLength);
    if (hCopy != nullptr)
    {
        FUZZ_CHECK(tLength == OSAL_tBufferGetSize(hAu) + (OSAL_tBufferGetSizeInBits(hAu) % 8 != 0 ? 1 : 0));
        KRAO_vDestroy(hCopy);
    }
    STRING_OBJECT hText = BAUDOT_hDecodeString(hAu, BAUDOT_MODE_MAX_CODES, 1, 1, 12, nullptr);
    if (hText != nullptr)
    {
        STRING_vDestroy(hText);
    }
    uint32_t un32Width = 0;
    while (DSUTIL_bReadField(&un32Width, hAu, 5) == TRUE)
    {
        const size_t tBefore = OSAL_tBufferGetSizeInBits(hAu);
        uint32_t un32Value = 0;
        switch (un32Width % 4)
        {
        case 0:
            if (DSUTIL_bReadField(&un32Value, hAu, un32Width + 1) != TRUE)
            {
                FUZZ_CHECK(OSAL_tBufferGetSizeInBits(hAu) == tBefore);
            }
            break;
        case 1:
            (void)DSUTIL_bReadOptionalField(&un32Value, hAu, un32Width, 0);
            break;
        case 2:
            if (DSUTIL_bReadBytes(nullptr, hAu, un32Width / 4) != TRUE)
            {
                FUZZ_CHECK(OSAL_tBufferGetSizeInBits(hAu) == tBefore);
            }
            break;
        default:
            hText = BAUDOT_hDecodeString(hAu, BAUDOT_MODE_TERMINATED, un32Width & 1, (un32Width >> 1) & 1, 0,
                                         nullptr);
            if (hText != nullptr)
            {
                STRING_vDestroy(hText);
            }
            break;
        }
        FUZZ_CHECK(OSAL_tBufferGetSizeInBits(hAu) <= tBefore);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    static const bool bReady = bSetUp();
    if (!bReady)
    {
        return 0;
    }
    SDTP_CONNECTION_OBJECT hConnection = SDTP_hCreate(nullptr);
    FUZZ_CHECK(hConnection != nullptr);
    size_t tAt = 0;
    uint32_t un32Frames = 0;
    while (tAt < tSize)
    {
        // One length byte, then that many bytes of frame (a leading 0x7E most of the time).
        const size_t tLength = pun8Data[tAt++];
        const size_t tTake = tLength < tSize - tAt ? tLength : tSize - tAt;
        OSAL_BUFFER_OBJECT hFrame = OSAL_hBufferAllocate(ghPool, FALSE, FALSE, 0);
        FUZZ_CHECK(hFrame != nullptr);
        if ((tLength & 0x80) == 0)
        {
            (void)OSAL_tBufferWriteTail(hFrame, &SDTP_SYNC_BYTE, 1, FALSE);
        }
        (void)OSAL_tBufferWriteTail(hFrame, pun8Data + tAt, tTake, FALSE);
        tAt += tTake;
        un32Frames++;
        OSAL_BUFFER_OBJECT hAu = SDTP_hProcessFrame(hConnection, &hFrame);
        FUZZ_CHECK(hFrame == nullptr);
        if (hAu != nullptr)
        {
            vReadAu(hAu);
            FUZZ_CHECK(OSAL_eBufferFree(hAu) == OSAL_SUCCESS);
        }
    }
    const SDTP_CONNECTION_STRUCT* psC = hConnection;
    const uint32_t un32Dropped = psC->un32BufOverflow + psC->un32OutOfSync + psC->un32UnknownStream +
                                 psC->un32UnexpectedPlpc + psC->un32Errors;
    FUZZ_CHECK(psC->un32Aus <= psC->un32Frames);
    FUZZ_CHECK(psC->un32Frames + un32Dropped - psC->un32BufOverflow == un32Frames);
    FUZZ_CHECK(psC->un32NoMoreBuffers == 0 && psC->un32SyncEmulation == 0 && psC->un32DroppedFrames == 0);
    SDTP_vDestroy(hConnection);
    FUZZ_CHECK(un32BlocksInUse() == 0);
    return 0;
}
