// Fuzz target: arbitrary bytes through the frame receiver's state machine, in reads whose sizes
// the input chooses. Every frame it hands on must be a whole frame within its type's limits, and
// every receive buffer must come back to the pool once the queue is drained.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "link/vqr_frame.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"
#include "osal/osal_queue.h"

namespace
{

OSAL_BLOCK_POOL_OBJECT ghPool = nullptr;
OSAL_QUEUE_OBJECT ghQueue = nullptr;

// Takes every delivered frame and checks it.
void vDrain()
{
    void* pvMessage = nullptr;
    uint32_t un32Size = 0;
    while (OSAL_eQueueGet(ghQueue, &pvMessage, &un32Size, 0) == OSAL_SUCCESS)
    {
        auto* psEvent = static_cast<STI_EVENT_STRUCT*>(pvMessage);
        FUZZ_CHECK(psEvent->un32Kind == STI_EVENT_RECEIVED);
        uint8_t aun8Header[VQRLL_HEADER_FIELD_BYTES] = {};
        const size_t tSize = OSAL_tBufferGetSize(psEvent->u.hBuffer);
        FUZZ_CHECK(OSAL_tBufferPeek(psEvent->u.hBuffer, aun8Header, sizeof(aun8Header), 0) ==
                   sizeof(aun8Header));
        const size_t tLength = (static_cast<size_t>(aun8Header[2]) << 8) | aun8Header[3];
        FUZZ_CHECK(tSize == VQRLL_HEADER_FIELD_BYTES + tLength);
        FUZZ_CHECK(aun8Header[1] <= VQRLL_TYPE_MASK);
        const VQRLL_LENGTH_LIMIT_STRUCT& rsLimit = VQRLL_LENGTH_LIMITS[aun8Header[1]];
        FUZZ_CHECK((rsLimit.un16Enabled & 0xFF) != 0 && tLength >= rsLimit.un16Minimum &&
                   tLength <= rsLimit.un16Maximum);
        FUZZ_CHECK(OSAL_eBufferFree(psEvent->u.hBuffer) == OSAL_SUCCESS);
        FUZZ_CHECK(OSAL_eMessageFree(pvMessage) == OSAL_SUCCESS);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pun8Data, size_t tSize)
{
    if (ghPool == nullptr)
    {
        FUZZ_CHECK(OSAL_eBlockPoolCreate(&ghPool, "fuzz:RxPayload", VQRLL_RX_POOL_BLOCK_BYTES,
                                         VQRLL_RX_POOL_BLOCKS, 0) == OSAL_SUCCESS);
        FUZZ_CHECK(OSAL_eQueueCreate(&ghQueue, "fuzz:EventQ", VQRLL_EVENT_QUEUE_DEPTH,
                                     sizeof(STI_EVENT_STRUCT), 0) == OSAL_SUCCESS);
    }
    VQRLL_RX_STRUCT* psRx = VQRLL_psRxCreate("fuzz:Rx:Ctrl", nullptr, nullptr, ghPool, ghQueue);
    FUZZ_CHECK(psRx != nullptr);
    // The first byte chooses the read sizes (1 .. 256 bytes, or the whole rest).
    const size_t tChunk = tSize > 0 ? static_cast<size_t>(pun8Data[0]) + 1 : 1;
    size_t tAt = tSize > 0 ? 1 : 0;
    while (tAt < tSize)
    {
        const size_t tPart = tChunk == 256 ? tSize - tAt : std::min(tChunk, tSize - tAt);
        FUZZ_CHECK(VQRLL_tRxFeed(psRx, pun8Data + tAt, tPart) == tPart);
        // Inside a frame the look-ahead runs within the unconsumed bytes (while hunting it is unused).
        FUZZ_CHECK(psRx->sRead.tHeld <= VQRLL_RING_BYTES);
        FUZZ_CHECK(psRx->un8State == VQRLL_RX_STATE_HUNT || psRx->sLook.tHeld <= psRx->sRead.tHeld);
        FUZZ_CHECK(psRx->un8State >= VQRLL_RX_STATE_HUNT && psRx->un8State <= VQRLL_RX_STATE_CHECKSUM);
        tAt += tPart;
        // Leave the queue full now and then, so that the drop paths run too.
        if ((tAt & 0x3FF) < tPart)
        {
            vDrain();
        }
    }
    vDrain();
    VQRLL_vRxFree(psRx);
    OSAL_BLOCK_POOL_INFO_STRUCT sInfo = {};
    FUZZ_CHECK(OSAL_eBlockPoolGetInfo(ghPool, &sInfo) == OSAL_SUCCESS && sInfo.un32BlocksInUse == 0);
    return 0;
}
