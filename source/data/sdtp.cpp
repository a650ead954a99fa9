// Access-unit framing: frames of one data-service id joined into access units per stream.
#include "data/sdtp.h"

#include <cstdio>

// =============================================================================================
// Names and helpers
// =============================================================================================

namespace
{

constexpr const char* SDTP_NAME = "SDTP";
constexpr const char* SDTP_LIST_NAME = "SDTP:AUs";
constexpr const char* SDTP_NODE_NAME_FORMAT = "SDTP:AU Node %i";
// The name is at most 19 characters plus the terminator: 13 of fixed text and 6 for "-32768".
constexpr size_t SDTP_NODE_NAME_SIZE = 32;

// The eleven conversions here and in the CSV format must match, in number, order and type, the one
// argument list that SDTP_vPrintStatistics passes to both. A new counter has to be added in all
// three places.
constexpr const char* SDTP_STATISTICS_FORMAT =
    "\n\tSDTP Connection Statistics:\n\t  Frames: %u  AUs: %u\n\t  NoMoreBuffers: %u  BufOverflow: %u\n\t  "
    "OutOfSync: %u  SyncEmulation: %u\n\t  UnknownStream: %u  UnexpectedSOA: %u\n\t  UnexpectedPLPC: %u  "
    "DroppedFrames: %u\n\t  Errors:%u\n";
constexpr const char* SDTP_CSV_FORMAT = "\n\t  CSV: %u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u\n";

// Orders nodes (and a search key) by their stream id as an unsigned 16-bit number.
int16_t n16CompareStream(void* pvA, void* pvB)
{
    const uint16_t un16A = static_cast<uint16_t>(static_cast<const SDTP_AU_NODE_STRUCT*>(pvA)->n16StreamId);
    const uint16_t un16B = static_cast<uint16_t>(static_cast<const SDTP_AU_NODE_STRUCT*>(pvB)->n16StreamId);
    // The result is chosen, not computed as a difference, because a difference can leave the
    // 16-bit range: 0 minus 40000 would wrap to 25536 and sort the smaller id last.
    return static_cast<int16_t>(un16A < un16B ? -1 : (un16A > un16B ? 1 : 0));
}

void vFreeBuffer(OSAL_BUFFER_OBJECT hBuffer)
{
    if (hBuffer != nullptr)
    {
        (void)OSAL_eBufferFree(hBuffer);
    }
}

// Back to "between access units": nothing expected, no partial access unit.
void vResetNode(SDTP_AU_NODE_STRUCT* psNode)
{
    vFreeBuffer(psNode->hAu);
    // Cleared at once, or the next reset or release of this node would free the same buffer again.
    psNode->hAu = nullptr;
    psNode->un16Expected = 0;
}

// Release handler of the node list: the node's partial access unit and the node itself.
void vReleaseNode(void* pvData)
{
    SDTP_AU_NODE_STRUCT* psNode = static_cast<SDTP_AU_NODE_STRUCT*>(pvData);
    if (psNode != nullptr)
    {
        vFreeBuffer(psNode->hAu);
        psNode->hAu = nullptr;
        KRAO_vDestroy(psNode);
    }
}

bool bValid(SDTP_CONNECTION_OBJECT hConnection)
{
    return hConnection != nullptr && KRAO_bValid(hConnection) == TRUE;
}

// The node of a stream, made (and added) when there is none yet; null when that fails.
SDTP_AU_NODE_STRUCT* psNodeOf(SDTP_CONNECTION_STRUCT* psConnection, int16_t n16StreamId)
{
    // A key on the stack is enough because n16CompareStream reads nothing but n16StreamId.
    SDTP_AU_NODE_STRUCT sKey = {};
    sKey.n16StreamId = n16StreamId;
    OSAL_LL_ENTRY_OBJECT hEntry = OSAL_INVALID_LL_ENTRY_OBJECT;
    if (OSAL_eLinkedListSearch(psConnection->hAuList, &hEntry, &sKey) == OSAL_SUCCESS)
    {
        return static_cast<SDTP_AU_NODE_STRUCT*>(OSAL_pvLinkedListThis(hEntry));
    }
    char acName[SDTP_NODE_NAME_SIZE];
    (void)snprintf(acName, sizeof(acName), SDTP_NODE_NAME_FORMAT, static_cast<int>(n16StreamId));
    SDTP_AU_NODE_STRUCT* psNode =
        static_cast<SDTP_AU_NODE_STRUCT*>(KRAO_hCreate(acName, sizeof(SDTP_AU_NODE_STRUCT), psConnection, 0));
    if (psNode == nullptr)
    {
        return nullptr;
    }
    // The id must be set before the node is added, since the list sorts by it.
    psNode->n16StreamId = n16StreamId;
    psNode->un16Expected = 0;
    psNode->hAu = nullptr;
    psNode->hEntry = OSAL_INVALID_LL_ENTRY_OBJECT;
    if (OSAL_eLinkedListAdd(psConnection->hAuList, &psNode->hEntry, psNode) != OSAL_SUCCESS)
    {
        // The node holds no buffer yet, so destroying the object is enough here.
        KRAO_vDestroy(psNode);
        return nullptr;
    }
    return psNode;
}

// The frame and, where the running access unit cannot be continued, the partial one go.
OSAL_BUFFER_OBJECT hDrop(SDTP_AU_NODE_STRUCT* psNode, OSAL_BUFFER_OBJECT hFrame, uint32_t* pun32Counter)
{
    (*pun32Counter)++;
    // Callers pass null while the frame's stream is not known or has no node; partial access units
    // then stay as they are.
    if (psNode != nullptr)
    {
        vResetNode(psNode);
    }
    vFreeBuffer(hFrame);
    return nullptr;
}

} // namespace

// =============================================================================================
// Lifecycle
// =============================================================================================

SDTP_CONNECTION_OBJECT SDTP_hCreate(KRA_OBJECT hOwner)
{
    SDTP_CONNECTION_STRUCT* psConnection = static_cast<SDTP_CONNECTION_STRUCT*>(
        KRAO_hCreate(SDTP_NAME, sizeof(SDTP_CONNECTION_STRUCT), hOwner, 0));
    if (psConnection == nullptr)
    {
        return nullptr;
    }
    if (OSAL_eLinkedListCreate(&psConnection->hAuList, SDTP_LIST_NAME, n16CompareStream,
                               OSAL_LL_OPTION_UNIQUE) != OSAL_SUCCESS)
    {
        KRAO_vDestroy(psConnection);
        return nullptr;
    }
    return psConnection;
}

void SDTP_vReset(SDTP_CONNECTION_OBJECT hConnection)
{
    // After a reset, a stream's frames are dropped as unexpected countdowns until one with the
    // start bit arrives, because its new node expects nothing.
    if (!bValid(hConnection))
    {
        return;
    }
    (void)OSAL_eLinkedListRemoveAll(hConnection->hAuList, vReleaseNode);
}

void SDTP_vDestroy(SDTP_CONNECTION_OBJECT hConnection)
{
    if (!bValid(hConnection))
    {
        return;
    }
    (void)OSAL_eLinkedListRemoveAll(hConnection->hAuList, vReleaseNode);
    (void)OSAL_eLinkedListDelete(hConnection->hAuList);
    hConnection->hAuList = nullptr;
    KRAO_vDestroy(hConnection);
}

// =============================================================================================
// Frames
// =============================================================================================

OSAL_BUFFER_OBJECT SDTP_hProcessFrame(SDTP_CONNECTION_OBJECT hConnection, OSAL_BUFFER_OBJECT* phFrame)
{
    if (!bValid(hConnection) || phFrame == nullptr)
    {
        return nullptr;
    }
    SDTP_CONNECTION_STRUCT* psConnection = hConnection;
    // From here on the frame belongs to this function: each path frees it, or keeps it as the
    // node's access unit.
    OSAL_BUFFER_OBJECT hFrame = *phFrame;
    *phFrame = nullptr;
    if (hFrame == nullptr)
    {
        psConnection->un32Errors++;
        return nullptr;
    }

    uint8_t un8Sync = 0;
    if (OSAL_tBufferReadHead(hFrame, &un8Sync, sizeof(un8Sync), 0) != sizeof(un8Sync))
    {
        return hDrop(nullptr, hFrame, &psConnection->un32Errors);
    }
    // A bad sync byte leaves running access units alone. If the frame belonged to one, the gap
    // shows when the next frame's countdown does not fit.
    if (un8Sync != SDTP_SYNC_BYTE)
    {
        return hDrop(nullptr, hFrame, &psConnection->un32OutOfSync);
    }
    uint8_t aun8Header[SDTP_HEADER_BYTES] = {};
    // With the sync byte already read, a frame needs at least 5 bytes in all. One of 4 bytes has 2
    // left after the trailer is cut, so the header read comes up short; one of exactly 5 passes
    // with an empty body.
    if (OSAL_tBufferSeekTail(hFrame, SDTP_TRAILER_BYTES) != SDTP_TRAILER_BYTES ||
        OSAL_tBufferReadHead(hFrame, aun8Header, sizeof(aun8Header), 0) != sizeof(aun8Header))
    {
        return hDrop(nullptr, hFrame, &psConnection->un32Errors);
    }

    // For example, header bytes 0x85 0x49 0x02 give start set, end clear, stream (5 << 6) | 18 =
    // 338 and countdown (1 << 8) | 2 = 258. Both numbers stay within 0 to 1023, so the signed
    // stream id is never negative.
    const bool bSoa = (aun8Header[0] & SDTP_SOA_MASK) != 0;
    const bool bEoa = (aun8Header[0] & SDTP_EOA_MASK) != 0;
    const int16_t n16StreamId =
        static_cast<int16_t>(((aun8Header[0] & SDTP_STREAM_HIGH_MASK) << SDTP_STREAM_HIGH_SHIFT) |
                             (aun8Header[1] >> SDTP_STREAM_LOW_SHIFT));
    const uint16_t un16Plpc = static_cast<uint16_t>(
        ((aun8Header[1] & SDTP_PLPC_HIGH_MASK) << SDTP_PLPC_HIGH_SHIFT) | aun8Header[2]);

    // A node is made even for a frame that continues nothing, and it stays until a reset or
    // destroy. The 10-bit id limits a connection to 1024 nodes.
    SDTP_AU_NODE_STRUCT* psNode = psNodeOf(psConnection, n16StreamId);
    if (psNode == nullptr)
    {
        return hDrop(nullptr, hFrame, &psConnection->un32UnknownStream);
    }

    if (bSoa)
    {
        // A start frame is accepted even in the middle of an access unit: the old partial one is
        // given up and counted, the new one begins.
        if (psNode->un16Expected != 0)
        {
            psConnection->un32UnexpectedSoa++;
        }
        // Needed even when nothing is expected: a frame with countdown 0 but no end bit leaves a
        // buffer in the node with un16Expected at 0.
        vResetNode(psNode);
        // The first frame's buffer becomes the access unit: its header is gone, its body stays.
        psNode->hAu = hFrame;
        // Null marks the body as already placed, so the joining step below is skipped and the
        // buffer has one owner.
        hFrame = nullptr;
    }
    else
    {
        // This also keeps the decrement below from wrapping 0 to 65535.
        if (psNode->un16Expected == 0)
        {
            return hDrop(psNode, hFrame, &psConnection->un32UnexpectedPlpc);
        }
        // Counting this frame first makes un16Expected the number still to come after it, which is
        // what the frame's own countdown states. After a start with 2, the next frame must say 1.
        psNode->un16Expected--;
    }

    if (bEoa)
    {
        // The end must arrive exactly when the count runs out; the end frame's own countdown is
        // not looked at. After a start with 3, an end as second frame leaves 2 and drops the whole
        // unit. A frame with both start and end passes, since the reset left 0.
        if (psNode->un16Expected != 0)
        {
            return hDrop(psNode, hFrame, &psConnection->un32UnexpectedPlpc);
        }
    }
    else if (bSoa)
    {
        psNode->un16Expected = un16Plpc;
    }
    else if (un16Plpc != psNode->un16Expected)
    {
        // One lost frame costs the whole access unit: after a start with 3, a frame saying 1 meets
        // an expected 2. The unit's remaining frames are then dropped and counted here too, until
        // the next start.
        return hDrop(psNode, hFrame, &psConnection->un32UnexpectedPlpc);
    }

    psConnection->un32Frames++;
    // Only continuation frames get here with a buffer, and for them hAu is set, because
    // un16Expected is above 0 only while the node holds a partial access unit.
    if (hFrame != nullptr)
    {
        // The body's blocks join the access unit as they are; only a frame of another pool (or
        // one holding a partial byte) is copied, and only that can run out of blocks.
        if (OSAL_eBufferMoveBlocks(psNode->hAu, hFrame) != OSAL_SUCCESS)
        {
            // The partial unit goes too, as it would otherwise continue with a piece missing.
            return hDrop(psNode, hFrame, &psConnection->un32BufOverflow);
        }
        // The blocks have moved, but the frame's buffer object is still ours to free.
        vFreeBuffer(hFrame);
    }

    if (!bEoa)
    {
        return nullptr;
    }
    psConnection->un32Aus++;
    OSAL_BUFFER_OBJECT hAu = psNode->hAu;
    // The node must let go of the buffer before the caller gets it, or a later reset would free it
    // under the caller. The node itself stays in the list for the stream's next access unit.
    psNode->hAu = nullptr;
    psNode->un16Expected = 0;
    return hAu;
}

// =============================================================================================
// Statistics
// =============================================================================================

void SDTP_vPrintStatistics(SDTP_CONNECTION_OBJECT hConnection, SDTP_PRINT_HANDLER tnPrint)
{
    if (tnPrint == nullptr || !bValid(hConnection))
    {
        return;
    }
    const SDTP_CONNECTION_STRUCT* psC = hConnection;
    for (const char* pacFormat : {SDTP_STATISTICS_FORMAT, SDTP_CSV_FORMAT})
    {
        (void)tnPrint(pacFormat, psC->un32Frames, psC->un32Aus, psC->un32NoMoreBuffers, psC->un32BufOverflow,
                      psC->un32OutOfSync, psC->un32SyncEmulation, psC->un32UnknownStream,
                      psC->un32UnexpectedSoa, psC->un32UnexpectedPlpc, psC->un32DroppedFrames,
                      psC->un32Errors);
    }
}
