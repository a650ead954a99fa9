// The frame layer over the UART ("VQRLL-UART"): frame building and writing on the transmit task,
// the receive ring and its state machine on the receive task.
#include "link/vqr_frame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "osal/osal_monitor.h"
#include "osal/osal_queue.h"
#include "osal/osal_task.h"

// =============================================================================================
// Tables
// =============================================================================================

namespace
{

// A type that is never received.
constexpr VQRLL_LENGTH_LIMIT_STRUCT ksDisabled = {0, 0xFFFF, 0};

} // namespace

// The receiver indexes this with the masked type byte and no further bound check, so it needs an
// entry for each value the mask lets through. Entries hold the least and greatest payload length
// and an enable flag. Type 31 has limits but flag 0, so it is refused like the disabled ones. The
// minimum of 2 on the enabled types is also what lets vRxDeliver read a two-byte opcode without
// checking the length.
const VQRLL_LENGTH_LIMIT_STRUCT VQRLL_LENGTH_LIMITS[VQRLL_LENGTH_LIMIT_COUNT] = {
    {2, 32, 1},   // 0 link
    {2, 1024, 1}, // 1 control
    {2, 1042, 1}, // 2 data
    {2, 1088, 1}, // 3 audio
    ksDisabled,   // 4
    ksDisabled,   // 5
    ksDisabled,   // 6
    ksDisabled,   // 7
    ksDisabled,   // 8
    ksDisabled,   // 9
    ksDisabled,   // 10
    ksDisabled,   // 11
    ksDisabled,   // 12
    ksDisabled,   // 13
    ksDisabled,   // 14
    ksDisabled,   // 15
    ksDisabled,   // 16
    ksDisabled,   // 17
    ksDisabled,   // 18
    ksDisabled,   // 19
    ksDisabled,   // 20
    ksDisabled,   // 21
    ksDisabled,   // 22
    ksDisabled,   // 23
    ksDisabled,   // 24
    ksDisabled,   // 25
    ksDisabled,   // 26
    ksDisabled,   // 27
    ksDisabled,   // 28
    ksDisabled,   // 29
    ksDisabled,   // 30
    {1, 1024, 0}, // 31
};

// The entries are matched by position, so their order must follow the struct's members. The two
// stack sizes share one constant, and a swap of neighbours of the same type would still compile.
const STI_PROTOCOL_DRIVER_STRUCT VQRLL_sProtocolDriver = {
    "VQRLL-UART",               // name
    VQRLL_un8ConnectionKind,    // connection kind
    VQRLL_vConnectionClose,     // connection close
    VQRLL_n32ConnectionCompare, // connection compare
    VQRLL_TASK_STACK_BYTES,     // transmit-task stack
    VQRLL_hCreate,              // create
    VQRLL_vDestroy,             // destroy
    VQRLL_bTxHandler,           // transmit handler
    VQRLL_TASK_STACK_BYTES,     // receive-task stack
    VQRLL_hRxOpen,              // receive open
    VQRLL_vRxClose,             // receive close
    VQRLL_n32Rx,                // receive step
    VQRLL_RX_BLOCK_BYTES,       // receive block size
};

// =============================================================================================
// Checksum
// =============================================================================================

uint16_t VQRLL_un16Checksum(const uint8_t* pun8Bytes, size_t tLength, uint16_t un16Checksum)
{
    constexpr uint32_t kun32Carry = 0x100;
    constexpr uint32_t kun32LowByte = 0xFF;
    constexpr uint32_t kun32Word = 0xFFFF;
    constexpr unsigned kuByteBits = 8;
    constexpr unsigned kuWordBits = 16;
    // 32 bits leave room for the carry out of bit 15, which the mixing step folds back in.
    uint32_t un32Checksum = un16Checksum;
    if (pun8Bytes == nullptr)
    {
        // Null input leaves the running value as it was, so a chained calculation is not
        // disturbed.
        return un16Checksum;
    }
    for (size_t tIndex = 0; tIndex < tLength; tIndex++)
    {
        const uint32_t un32Sum = un32Checksum + pun8Bytes[tIndex];
        // Starting from 0, byte 0x01 gives 0x001 + 0x100 + 0x100 = 0x0201, and a following 0x02
        // gives 0x203 + 0x100 + 0x300 = 0x0603. When the sum passes 16 bits, as with 0xFFFF + 1,
        // the value is 0x10100 and folding its upper half in gives 0x0101. Each step depends only
        // on the last value and one byte, so a payload split over the ring's end can be summed in
        // two calls.
        const uint32_t un32Mixed = un32Sum + kun32Carry + ((un32Sum & kun32LowByte) << kuByteBits);
        un32Checksum = (un32Mixed ^ (un32Mixed >> kuWordBits)) & kun32Word;
    }
    return static_cast<uint16_t>(un32Checksum);
}

// =============================================================================================
// Ring cursors
// =============================================================================================

namespace
{

constexpr unsigned kuByteBits = 8;
constexpr uint8_t kun8LowByte = 0xFF;
// Allocation flags of the receive side's posts: urgent notices and frames, never waiting.
constexpr uint32_t kun32NoticeFlags = OSAL_QUEUE_FLAG_URGENT | OSAL_QUEUE_FLAG_NONBLOCK;
// Frames go without the urgent flag that notices carry. Like notices they never wait for queue
// space, so a full queue costs a frame rather than stalling the receive task.
constexpr uint32_t kun32FrameFlags = OSAL_QUEUE_FLAG_NONBLOCK;
// Bytes of the allocation names "%s:Ctrl", "%s:TxPayload", "%s:RxPayload".
constexpr size_t ktNameBytes = 80;

// Ring position of the first free byte.
size_t tWritePosition(const VQRLL_CURSOR_STRUCT& rsCursor)
{
    // With size 10, first 8 and held 5 this gives 13 % 10 = 3. On a full ring it equals tFirst, so
    // callers must check for free space before they write here.
    return (rsCursor.tFirst + rsCursor.tHeld) % rsCursor.tSize;
}

// The largest contiguous free stretch behind the held bytes.
size_t tContiguousFree(const VQRLL_CURSOR_STRUCT& rsCursor)
{
    const size_t tFree = rsCursor.tSize - rsCursor.tHeld;
    // With size 10, first 2 and held 5, five bytes are free but only three lie before the ring's
    // end, so the result is 3. Since the write position is always below tSize, the result is 0
    // only when the ring is full.
    return std::min(tFree, rsCursor.tSize - tWritePosition(rsCursor));
}

// Drops tBytes held bytes from the front of a cursor (at most what it holds).
void vConsume(VQRLL_CURSOR_STRUCT& rsCursor, size_t tBytes)
{
    // The clamp keeps tHeld, which is unsigned, from wrapping to a huge count.
    tBytes = std::min(tBytes, rsCursor.tHeld);
    rsCursor.tFirst = (rsCursor.tFirst + tBytes) % rsCursor.tSize;
    rsCursor.tHeld -= tBytes;
}

// The first held byte of a cursor (which must hold one).
uint8_t un8Front(const VQRLL_CURSOR_STRUCT& rsCursor)
{
    return rsCursor.pun8Ring[rsCursor.tFirst];
}

// Visits tBytes held bytes starting tOffset bytes after the front, as at most two stretches
// (the ring wraps once at most). The caller makes sure the bytes are held.
template <typename Visit>
void vVisitStretches(const VQRLL_CURSOR_STRUCT& rsCursor, size_t tOffset, size_t tBytes, Visit fVisit)
{
    // With size 10, first 7 and offset 4 the stretch starts at index 1. Asking for 5 bytes from
    // index 8 gives two visits, 2 bytes at 8 and 3 bytes at 0, in stream order.
    const size_t tStart = (rsCursor.tFirst + tOffset) % rsCursor.tSize;
    const size_t tFirstPart = std::min(tBytes, rsCursor.tSize - tStart);
    fVisit(rsCursor.pun8Ring + tStart, tFirstPart);
    if (tFirstPart < tBytes)
    {
        fVisit(rsCursor.pun8Ring, tBytes - tFirstPart);
    }
}

// =============================================================================================
// Receive state machine
// =============================================================================================

// Clears sync word, header, counts and checksum; the hunt starts again where the read cursor is.
void vRxReset(VQRLL_RX_STRUCT* psRx)
{
    // Neither cursor is touched. After a refused frame sRead still stands just behind the sync
    // bytes, so everything that followed a false sync is searched again and a real frame inside it
    // can still be found.
    psRx->un16Sync = 0;
    std::memset(psRx->aun8Header, 0, sizeof(psRx->aun8Header));
    psRx->un8HeaderHeld = 0;
    psRx->un16PayloadLength = 0;
    psRx->un16Checksum = 0;
    std::memset(psRx->aun8Checksum, 0, sizeof(psRx->aun8Checksum));
    psRx->un8ChecksumHeld = 0;
    psRx->un8State = VQRLL_RX_STATE_HUNT;
}

// Empties the ring (a full ring holds no frame the receiver could still finish).
void vRxEmpty(VQRLL_RX_STRUCT* psRx)
{
    psRx->sRead.tHeld = 0;
    psRx->sRead.tFirst = 0;
    // The look-ahead cursor must follow, or it would go on counting bytes that the read cursor no
    // longer holds.
    psRx->sLook = psRx->sRead;
    vRxReset(psRx);
}

// Adds tBytes bytes written at the free position to both cursors.
void vRxCommit(VQRLL_RX_STRUCT* psRx, size_t tBytes)
{
    // Both cursors describe the same ring, so new bytes count for both. While hunting, only sRead
    // is consumed and sLook goes stale, which does no harm because the sync match copies sRead
    // over it.
    psRx->sRead.tHeld += tBytes;
    psRx->sLook.tHeld += tBytes;
}

// Posts a link notice {0, control, value} without waiting.
BOOLEAN bRxNotice(VQRLL_RX_STRUCT* psRx, uint32_t un32Value)
{
    STI_EVENT_STRUCT sEvent = {};
    // The notice travels through the same event queue as the frames, and VQRLL_bTxHandler passes
    // it to the control connection, whatever the receiver was doing at the time.
    sEvent.un32Kind = STI_EVENT_NOTICE;
    sEvent.u.sNotice.un32SubKind = VQRLL_NOTICE_LINK;
    sEvent.u.sNotice.un32ConnectionKind = VQRLL_TYPE_CONTROL;
    sEvent.u.sNotice.tValue = un32Value;
    return STI_bEventPost(psRx->hEventQueue, &sEvent, kun32NoticeFlags);
}

// Hands a checked frame on. With no receive buffer free nothing is consumed: the frame is lost
// and the hunt resumes just behind its sync bytes.
void vRxDeliver(VQRLL_RX_STRUCT* psRx)
{
    OSAL_BUFFER_OBJECT hBuffer = OSAL_hBufferAllocate(psRx->hRxPool, FALSE, FALSE, 0);
    if (hBuffer == nullptr)
    {
        return;
    }
    // sRead still stands on the first header byte here, because the checks advanced only sLook.
    // The offsets below therefore count from the header.
    const size_t tLength = psRx->un16PayloadLength;
    // The header goes in as checked, with the masked type, so the frame reaches the connection
    // of the kind whose limits and checksum it passed.
    size_t tCopied = OSAL_tBufferWriteTail(hBuffer, psRx->aun8Header, VQRLL_HEADER_FIELD_BYTES, FALSE);
    vVisitStretches(psRx->sRead, VQRLL_HEADER_FIELD_BYTES, tLength,
                    [&](const uint8_t* pun8Part, size_t tPart)
                    { tCopied += OSAL_tBufferWriteTail(hBuffer, pun8Part, tPart, FALSE); });
    // The opcode may straddle the ring's end, one byte in each stretch, so it is gathered through
    // a running offset instead of being read in place.
    uint8_t aun8Opcode[VQRLL_OPCODE_BYTES] = {};
    vVisitStretches(psRx->sRead, VQRLL_HEADER_FIELD_BYTES, VQRLL_OPCODE_BYTES,
                    [&, tAt = size_t{0}](const uint8_t* pun8Part, size_t tPart) mutable
                    {
                        std::memcpy(aun8Opcode + tAt, pun8Part, tPart);
                        tAt += tPart;
                    });
    // This must come after both copies, since consumed bytes may be overwritten by the next read.
    // It brings sRead level with sLook, just behind the checksum.
    vConsume(psRx->sRead, VQRLL_HEADER_FIELD_BYTES + tLength + VQRLL_CHECKSUM_BYTES);

    const uint16_t un16Opcode = static_cast<uint16_t>((aun8Opcode[0] << kuByteBits) | aun8Opcode[1]);
    const BOOLEAN bDropped =
        psRx->aun8Header[1] == VQRLL_TYPE_LINK && un16Opcode == VQRLL_OPCODE_LINK_DROPPED;
    BOOLEAN bPosted = FALSE;
    // A link-dropped frame is consumed but not passed on, and a frame that did not fit the buffer
    // whole is discarded rather than delivered short.
    if (!bDropped && tCopied == VQRLL_HEADER_FIELD_BYTES + tLength)
    {
        STI_EVENT_STRUCT sEvent = {};
        sEvent.un32Kind = STI_EVENT_RECEIVED;
        sEvent.u.hBuffer = hBuffer;
        bPosted = STI_bEventPost(psRx->hEventQueue, &sEvent, kun32FrameFlags);
    }
    // Only a successful post hands the buffer over. In the other cases it is still owned here and
    // would be lost to the receive pool if not freed.
    if (!bPosted)
    {
        (void)OSAL_eBufferFree(hBuffer);
    }
}

// Runs the receive steps until one needs more bytes.
void vRxRun(VQRLL_RX_STRUCT* psRx)
{
    // Each pass either changes the state or returns for lack of bytes. State, header and checksum
    // counts live in the record, so a frame may arrive in any number of pieces and the next call
    // picks up where this one stopped.
    for (;;)
    {
        switch (psRx->un8State)
        {
        case VQRLL_RX_STATE_HUNT:
            while (psRx->un8State == VQRLL_RX_STATE_HUNT)
            {
                if (psRx->sRead.tHeld == 0)
                {
                    return;
                }
                const uint8_t un8Byte = un8Front(psRx->sRead);
                // Bytes passed in the hunt are gone for good, which keeps noise from filling the
                // ring.
                vConsume(psRx->sRead, 1);
                if (psRx->un16Sync == VQRLL_SYNC_WORD_HALF && un8Byte == VQRLL_SYNC_BYTE_2)
                {
                    // From here sLook reads ahead while sRead marks the place to return to if the
                    // frame proves false.
                    psRx->sLook = psRx->sRead;
                    psRx->un8HeaderHeld = 0;
                    psRx->un8State = VQRLL_RX_STATE_HEADER;
                }
                else
                {
                    // A repeated first sync byte keeps the half match, so first, first, second is
                    // still recognised as a sync word.
                    psRx->un16Sync = un8Byte == VQRLL_SYNC_BYTE_1 ? VQRLL_SYNC_WORD_HALF : 0;
                }
            }
            break;

        case VQRLL_RX_STATE_HEADER:
        {
            while (psRx->un8HeaderHeld < VQRLL_HEADER_FIELD_BYTES && psRx->sLook.tHeld > 0)
            {
                psRx->aun8Header[psRx->un8HeaderHeld++] = un8Front(psRx->sLook);
                vConsume(psRx->sLook, 1);
            }
            if (psRx->un8HeaderHeld < VQRLL_HEADER_FIELD_BYTES)
            {
                return;
            }
            // The mask must precede the table lookup, which it bounds, and the checksum, which
            // therefore covers the masked byte.
            psRx->aun8Header[1] &= VQRLL_TYPE_MASK;
            // The length is sent high byte first: 0x01, 0x2C is 300.
            psRx->un16PayloadLength =
                static_cast<uint16_t>((psRx->aun8Header[2] << kuByteBits) | psRx->aun8Header[3]);
            const VQRLL_LENGTH_LIMIT_STRUCT& rsLimit = VQRLL_LENGTH_LIMITS[psRx->aun8Header[1]];
            // Checking before waiting for the payload keeps a false header from holding the
            // receiver up for as many as 65535 bytes. For control frames 2 to 1024 pass, while 1
            // and 1025 send it back to the hunt.
            if ((rsLimit.un16Enabled & kun8LowByte) == 0 || psRx->un16PayloadLength < rsLimit.un16Minimum ||
                psRx->un16PayloadLength > rsLimit.un16Maximum)
            {
                vRxReset(psRx);
                break;
            }
            // The sum starts at the sequence byte. The sync bytes are left out, as they are in
            // VQRLL_bFrameWrite.
            psRx->un16Checksum =
                VQRLL_un16Checksum(psRx->aun8Header, VQRLL_HEADER_FIELD_BYTES, VQRLL_CHECKSUM_SEED);
            psRx->un8State = VQRLL_RX_STATE_PAYLOAD;
            break;
        }

        case VQRLL_RX_STATE_PAYLOAD:
            // The payload is summed in one go once it is all there, so returning here changes
            // nothing and the test is simply repeated after the next read. A payload must thus fit
            // in the ring with its header, or it could never complete.
            if (psRx->sLook.tHeld < psRx->un16PayloadLength)
            {
                return;
            }
            vVisitStretches(psRx->sLook, 0, psRx->un16PayloadLength,
                            [psRx](const uint8_t* pun8Part, size_t tPart) {
                                psRx->un16Checksum = VQRLL_un16Checksum(pun8Part, tPart, psRx->un16Checksum);
                            });
            vConsume(psRx->sLook, psRx->un16PayloadLength);
            psRx->un8ChecksumHeld = 0;
            psRx->un8State = VQRLL_RX_STATE_CHECKSUM;
            break;

        case VQRLL_RX_STATE_CHECKSUM:
        {
            while (psRx->un8ChecksumHeld < VQRLL_CHECKSUM_BYTES && psRx->sLook.tHeld > 0)
            {
                psRx->aun8Checksum[psRx->un8ChecksumHeld++] = un8Front(psRx->sLook);
                vConsume(psRx->sLook, 1);
            }
            if (psRx->un8ChecksumHeld < VQRLL_CHECKSUM_BYTES)
            {
                return;
            }
            // High byte first, matching the order in which VQRLL_bFrameWrite stores it.
            const uint16_t un16Received =
                static_cast<uint16_t>((psRx->aun8Checksum[0] << kuByteBits) | psRx->aun8Checksum[1]);
            if (un16Received != psRx->un16Checksum)
            {
                // The frame's bytes are still held by sRead, so the hunt goes through them again
                // instead of skipping the length that a damaged header claimed.
                vRxReset(psRx);
                break;
            }
            psRx->un8State = VQRLL_RX_STATE_DELIVER;
            break;
        }

        case VQRLL_RX_STATE_DELIVER:
            vRxDeliver(psRx);
            // The done state has no case of its own. It falls to the default branch, whose reset
            // clears the old frame's values and restarts the hunt, as it would for an unknown
            // state.
            psRx->un8State = VQRLL_RX_STATE_DONE;
            break;

        default:
            vRxReset(psRx);
            break;
        }
    }
}

// =============================================================================================
// Frame building
// =============================================================================================

// Builds the frame of a payload in the control record's buffer. FALSE (frame length 0) when the
// payload does not fit the buffer or cannot be copied.
BOOLEAN bFrameBuild(VQRLL_CTRL_STRUCT* psCtrl, uint8_t un8Type, OSAL_BUFFER_OBJECT hPayload)
{
    // Cleared first, so that a failed build does not leave the previous frame's length behind.
    psCtrl->tFrameLength = 0;
    const size_t tLength = OSAL_tBufferGetSize(hPayload);
    // The comparison is strict: a frame that would fill the buffer exactly is refused too.
    if (tLength + VQRLL_FRAME_OVERHEAD >= VQRLL_FRAME_BUFFER_BYTES)
    {
        return FALSE;
    }
    uint8_t* pun8Frame = psCtrl->aun8Frame;
    pun8Frame[0] = VQRLL_SYNC_BYTE_1;
    pun8Frame[1] = VQRLL_SYNC_BYTE_2;
    // A placeholder. VQRLL_bFrameWrite sets the real sequence number and then the checksum, which
    // covers it.
    pun8Frame[VQRLL_FRAME_OFFSET_SEQUENCE] = 0;
    pun8Frame[VQRLL_FRAME_OFFSET_TYPE] = un8Type;
    // High byte first, so 300 is stored as 0x01, 0x2C.
    pun8Frame[VQRLL_FRAME_OFFSET_LENGTH] = static_cast<uint8_t>(tLength >> kuByteBits);
    pun8Frame[VQRLL_FRAME_OFFSET_LENGTH + 1] = static_cast<uint8_t>(tLength & kun8LowByte);
    if (OSAL_tBufferPeek(hPayload, pun8Frame + VQRLL_FRAME_OFFSET_PAYLOAD, tLength, 0) < tLength)
    {
        return FALSE;
    }
    psCtrl->tFrameLength = tLength + VQRLL_FRAME_OVERHEAD;
    return TRUE;
}

// Formats "<task>:<suffix>" into a name buffer.
void vName(char (&rachName)[ktNameBytes], const char* pacTaskName, const char* pacSuffix)
{
    (void)std::snprintf(rachName, sizeof(rachName), "%s:%s", pacTaskName, pacSuffix);
}

} // namespace

// =============================================================================================
// Connections
// =============================================================================================

uint8_t VQRLL_un8ConnectionKind(const char* /*pacConnectionName*/, STI_PROTOCOL_ENGINE_OBJECT /*hEngine*/,
                                STI_CONNECTION_OBJECT /*hConnection*/, va_list* ptArgs)
{
    // Without arguments the kind is 0, the link type.
    if (ptArgs == nullptr)
    {
        return 0;
    }
    // The opener must pass the kind as an int-sized variadic argument. It doubles as the frame
    // type: VQRLL_vPayloadTransmit writes it to the type byte, and received frames are dispatched
    // by the same number.
    const int iKind = va_arg(*ptArgs, int);
    return static_cast<uint8_t>(static_cast<unsigned>(iKind) & VQRLL_TYPE_MASK);
}

// The driver keeps no state per connection, so there is nothing to undo.
void VQRLL_vConnectionClose(uint32_t /*un32Kind*/) {}

int32_t VQRLL_n32ConnectionCompare(uint32_t un32KindA, uint32_t un32KindB)
{
    // This is an equality test, not an ordering: unequal kinds give -1 whichever is larger. Only
    // the low byte counts, so 0x101 matches 1.
    return (un32KindA & kun8LowByte) == (un32KindB & kun8LowByte) ? 0 : -1;
}

// =============================================================================================
// Transmit side
// =============================================================================================

BOOLEAN VQRLL_hCreate(const char* pacTaskName, STI_PROTOCOL_ENGINE_OBJECT /*hEngine*/, void* pvUserData,
                      uint32_t* pun32QueueDepth, OSAL_BLOCK_POOL_OBJECT* phTxPool,
                      OSAL_BLOCK_POOL_OBJECT* phRxPool, void** ppvControl)
{
    if (pacTaskName == nullptr || pun32QueueDepth == nullptr || phTxPool == nullptr || phRxPool == nullptr ||
        ppvControl == nullptr)
    {
        return FALSE;
    }
    *phTxPool = nullptr;
    *phRxPool = nullptr;
    *ppvControl = nullptr;
    // The user data is the opened device handle. The outputs are already null at this point, so
    // the failures from here on leave the caller nothing to clean up.
    if (pvUserData == nullptr)
    {
        return FALSE;
    }
    char achName[ktNameBytes];
    vName(achName, pacTaskName, "Ctrl");
    auto* psCtrl =
        static_cast<VQRLL_CTRL_STRUCT*>(OSAL_pvMemoryAllocate(achName, sizeof(VQRLL_CTRL_STRUCT), 1));
    if (psCtrl == nullptr)
    {
        return FALSE;
    }
    // The handle is borrowed: VQRLL_vDestroy releases its claim on the device but does not close
    // it.
    psCtrl->hDevice = static_cast<OSAL_FILE_OBJECT>(pvUserData);
    psCtrl->un8Sequence = 0;
    psCtrl->psRx = nullptr;

    OSAL_BLOCK_POOL_OBJECT hTxPool = nullptr;
    OSAL_BLOCK_POOL_OBJECT hRxPool = nullptr;
    vName(achName, pacTaskName, "TxPayload");
    BOOLEAN bMade = OSAL_eBlockPoolCreate(&hTxPool, achName, VQRLL_TX_POOL_BLOCK_BYTES, VQRLL_TX_POOL_BLOCKS,
                                          0) == OSAL_SUCCESS;
    if (bMade)
    {
        vName(achName, pacTaskName, "RxPayload");
        bMade = OSAL_eBlockPoolCreate(&hRxPool, achName, VQRLL_RX_POOL_BLOCK_BYTES, VQRLL_RX_POOL_BLOCKS,
                                      0) == OSAL_SUCCESS;
    }
    if (!bMade)
    {
        // The receive pool is created last, so on failure only the transmit pool can exist and
        // need deleting.
        if (hTxPool != nullptr)
        {
            (void)OSAL_eBlockPoolDelete(hTxPool);
        }
        OSAL_vMemoryFree(psCtrl);
        return FALSE;
    }
    *pun32QueueDepth = VQRLL_EVENT_QUEUE_DEPTH;
    *phTxPool = hTxPool;
    *phRxPool = hRxPool;
    *ppvControl = psCtrl;
    // The outputs are filled only once everything exists. VQRLL_vDestroy frees the control record
    // but not the pools, so their deletion rests with whoever received them.
    return TRUE;
}

void VQRLL_vDestroy(STI_PROTOCOL_ENGINE_OBJECT /*hEngine*/, void* pvControl)
{
    auto* psCtrl = static_cast<VQRLL_CTRL_STRUCT*>(pvControl);
    if (psCtrl == nullptr)
    {
        return;
    }
    // The flag is set only when VQRLL_hRxOpen succeeded, so the release matches exactly one claim.
    // VQRLL_vRxClose leaves the claim in place for this step.
    if (psCtrl->bDeviceInUse)
    {
        (void)OSAL_iIoctl(psCtrl->hDevice, OSAL_FILE_IOCTL_RELEASE);
        psCtrl->bDeviceInUse = FALSE;
    }
    OSAL_vMemoryFree(psCtrl);
}

BOOLEAN VQRLL_bTxHandler(STI_PROTOCOL_ENGINE_OBJECT hEngine, void* pvControl, STI_EVENT_STRUCT* psEvent)
{
    auto* psCtrl = static_cast<VQRLL_CTRL_STRUCT*>(pvControl);
    // The result reads opposite to most functions here: TRUE reports a missing record or a device
    // error, FALSE a handled event.
    if (psCtrl == nullptr || psEvent == nullptr)
    {
        return TRUE;
    }
    switch (psEvent->un32Kind)
    {
    case STI_EVENT_RECEIVED:
    {
        uint8_t aun8Header[VQRLL_HEADER_FIELD_BYTES] = {};
        // The type byte behind the sequence number selects the connection. The dispatcher gets the
        // handle's address, so a receiver that keeps the buffer can null it; what is still set
        // afterwards is freed below.
        if (psEvent->u.hBuffer != nullptr &&
            OSAL_tBufferReadHead(psEvent->u.hBuffer, aun8Header, sizeof(aun8Header), 0) == sizeof(aun8Header))
        {
            (void)STI_n32DispatchReceived(hEngine, aun8Header[1], &psEvent->u.hBuffer);
        }
        if (psEvent->u.hBuffer != nullptr)
        {
            (void)OSAL_eBufferFree(psEvent->u.hBuffer);
            // Nulling the handle keeps a later user of the event from freeing the buffer twice.
            psEvent->u.hBuffer = nullptr;
        }
        break;
    }
    case STI_EVENT_TRANSMIT:
        VQRLL_vPayloadTransmit(hEngine, &psEvent->u.sTransmit);
        break;
    case STI_EVENT_NOTICE:
        // Sub-kinds above the maximum are dropped without being dispatched.
        if (psEvent->u.sNotice.un32SubKind <= VQRLL_NOTICE_SUBKIND_MAX)
        {
            (void)STI_n32DispatchNotice(hEngine, psEvent->u.sNotice.un32ConnectionKind,
                                        psEvent->u.sNotice.un32SubKind, psEvent->u.sNotice.tValue);
        }
        break;
    case STI_EVENT_WAKEUP:
        (void)STI_n32DispatchWakeup(psEvent->u.hConnection);
        break;
    default:
        break;
    }
    // The device is checked after every event, whatever its kind. A failed write surfaces here,
    // because VQRLL_bFrameWrite does not report it in its result.
    if (OSAL_iFerror(psCtrl->hDevice) != 0)
    {
        OSAL_vReportError(OSAL_ERROR_TASK_MONITOR_DEVICE_DRIVER_FAILURE);
        return TRUE;
    }
    return FALSE;
}

void VQRLL_vPayloadTransmit(STI_PROTOCOL_ENGINE_OBJECT hEngine, STI_TRANSMIT_REQUEST_STRUCT* psRequest)
{
    if (psRequest == nullptr || psRequest->hPayload == nullptr)
    {
        return;
    }
    auto* psCtrl = static_cast<VQRLL_CTRL_STRUCT*>(STI_pvControlRecord(hEngine));
    uint32_t un32Kind = 0;
    BOOLEAN bWritten = FALSE;
    // The order matters: the kind must be known before the frame is built, since it becomes the
    // type byte.
    if (psCtrl != nullptr && STI_bConnectionKindGet(hEngine, psRequest->hConnection, &un32Kind) &&
        bFrameBuild(psCtrl, static_cast<uint8_t>(un32Kind & kun8LowByte), psRequest->hPayload))
    {
        bWritten = VQRLL_bFrameWrite(psCtrl, psCtrl->aun8Frame, psCtrl->tFrameLength);
    }
    // The connection hears only of frames that were built and given to the device. It receives the
    // request itself and may take the payload out of it to keep for retransmission.
    if (bWritten)
    {
        (void)STI_n32Transmitted(psRequest->hConnection, psRequest);
    }
    // A payload the connection did not take, or one that was never sent, ends here, so the request
    // never leaves with a live handle.
    if (psRequest->hPayload != nullptr)
    {
        (void)OSAL_eBufferFree(psRequest->hPayload);
        psRequest->hPayload = nullptr;
    }
}

BOOLEAN VQRLL_bPayloadWrite(STI_PROTOCOL_ENGINE_OBJECT hEngine, uint8_t un8FrameType,
                            OSAL_BUFFER_OBJECT hPayload)
{
    auto* psCtrl = static_cast<VQRLL_CTRL_STRUCT*>(STI_pvControlRecord(hEngine));
    // Unlike VQRLL_vPayloadTransmit, this neither frees the payload nor tells the connection, so
    // the caller still owns it. Both build in the control record's single frame buffer without a
    // lock and must therefore run on the same task.
    if (psCtrl == nullptr || hPayload == nullptr || !bFrameBuild(psCtrl, un8FrameType, hPayload))
    {
        return FALSE;
    }
    return VQRLL_bFrameWrite(psCtrl, psCtrl->aun8Frame, psCtrl->tFrameLength);
}

BOOLEAN VQRLL_bFrameWrite(VQRLL_CTRL_STRUCT* psCtrl, uint8_t* pun8Frame, size_t tFrameLength)
{
    // The minimum length also keeps the unsigned subtraction for the checksum range from wrapping.
    if (psCtrl == nullptr || pun8Frame == nullptr || tFrameLength < VQRLL_FRAME_OVERHEAD)
    {
        return FALSE;
    }
    // Only a frame that carries an opcode can be a link start; an empty payload has none (its
    // bytes 6 and 7 are the checksum slots, whatever an earlier frame left there).
    if (tFrameLength >= VQRLL_FRAME_OVERHEAD + VQRLL_OPCODE_BYTES &&
        ((pun8Frame[VQRLL_FRAME_OFFSET_PAYLOAD] << kuByteBits) | pun8Frame[VQRLL_FRAME_OFFSET_PAYLOAD + 1]) ==
            VQRLL_OPCODE_LINK_START)
    {
        // A link start restarts the numbering: it goes out as 0 and the next frame as 1.
        psCtrl->un8Sequence = 0;
    }
    // The number is set at write time, so a payload sent again carries the current sequence
    // number, not its earlier one. This has to precede the checksum.
    pun8Frame[VQRLL_FRAME_OFFSET_SEQUENCE] = psCtrl->un8Sequence;
    // The range runs from the sequence byte to the last payload byte. A 10-byte payload makes an
    // 18-byte frame, of which 14 bytes are summed: 4 of header and 10 of payload.
    const uint16_t un16Checksum =
        VQRLL_un16Checksum(pun8Frame + VQRLL_FRAME_OFFSET_SEQUENCE,
                           tFrameLength - VQRLL_SYNC_BYTES - VQRLL_CHECKSUM_BYTES, VQRLL_CHECKSUM_SEED);
    pun8Frame[tFrameLength - 2] = static_cast<uint8_t>(un16Checksum >> kuByteBits);
    pun8Frame[tFrameLength - 1] = static_cast<uint8_t>(un16Checksum & kun8LowByte);

    size_t tWritten = 0;
    BOOLEAN bFailed = FALSE;
    // The device may accept only part of a frame, so the rest is offered again from where it
    // stopped.
    while (tWritten < tFrameLength)
    {
        const size_t tMoved = OSAL_tFwrite(pun8Frame + tWritten, 1, tFrameLength - tWritten, psCtrl->hDevice);
        // Zero progress would loop forever, and a count above what was offered would push tWritten
        // past the frame's end.
        if (tMoved == 0 || tMoved > tFrameLength - tWritten)
        {
            bFailed = TRUE;
            break;
        }
        tWritten += tMoved;
    }
    if (!bFailed)
    {
        // The number advances only after a complete write, so a frame cut short leaves its number
        // to the next one. After 255 it wraps to 0.
        psCtrl->un8Sequence = static_cast<uint8_t>(psCtrl->un8Sequence + 1);
    }
    // TRUE means the frame was valid and was attempted, even if the device stopped taking bytes.
    return TRUE;
}

// =============================================================================================
// Receive side
// =============================================================================================

VQRLL_RX_STRUCT* VQRLL_psRxCreate(const char* pacName, STI_PROTOCOL_ENGINE_OBJECT hEngine,
                                  OSAL_FILE_OBJECT hDevice, OSAL_BLOCK_POOL_OBJECT hRxPool,
                                  OSAL_QUEUE_OBJECT hEventQueue)
{
    // The device is not checked, because only VQRLL_n32Rx reads from it; VQRLL_tRxFeed can drive
    // the same state machine without one.
    if (pacName == nullptr || hRxPool == nullptr || hEventQueue == nullptr)
    {
        return nullptr;
    }
    auto* psRx = static_cast<VQRLL_RX_STRUCT*>(OSAL_pvMemoryAllocate(pacName, sizeof(VQRLL_RX_STRUCT), 1));
    if (psRx == nullptr)
    {
        return nullptr;
    }
    psRx->hDevice = hDevice;
    // The cursors point into the record's own ring, so the record must not be copied or moved.
    psRx->sRead = {VQRLL_RING_BYTES, 0, 0, psRx->aun8Ring};
    psRx->sLook = psRx->sRead;
    psRx->hEngine = hEngine;
    psRx->hRxPool = hRxPool;
    psRx->hEventQueue = hEventQueue;
    psRx->psCtrl = nullptr;
    vRxReset(psRx);
    return psRx;
}

void VQRLL_vRxFree(VQRLL_RX_STRUCT* psRx)
{
    OSAL_vMemoryFree(psRx);
}

size_t VQRLL_tRxFeed(VQRLL_RX_STRUCT* psRx, const uint8_t* pun8Bytes, size_t tLength)
{
    if (psRx == nullptr || pun8Bytes == nullptr)
    {
        return 0;
    }
    size_t tTaken = 0;
    while (tTaken < tLength)
    {
        // Each pass fills one contiguous stretch and runs the receiver before the next, so input
        // longer than the ring is accepted as long as frames are consumed on the way.
        size_t tFree = tContiguousFree(psRx->sRead);
        if (tFree == 0)
        {
            // A full ring gives up all it holds, including a half-received frame, to make room for
            // new bytes.
            vRxEmpty(psRx);
            tFree = tContiguousFree(psRx->sRead);
        }
        const size_t tPart = std::min(tFree, tLength - tTaken);
        std::memcpy(psRx->aun8Ring + tWritePosition(psRx->sRead), pun8Bytes + tTaken, tPart);
        vRxCommit(psRx, tPart);
        tTaken += tPart;
        vRxRun(psRx);
    }
    return tTaken;
}

BOOLEAN VQRLL_hRxOpen(const char* pacTaskName, STI_PROTOCOL_ENGINE_OBJECT hEngine, void* /*pvUserData*/,
                      uintptr_t /*tDriverWord*/, void** ppvControlSlot)
{
    if (pacTaskName == nullptr || ppvControlSlot == nullptr || *ppvControlSlot == nullptr)
    {
        return FALSE;
    }
    // The slot carries the control record in and the receive record out. It is overwritten only on
    // success, so after a failure it still holds the control record.
    auto* psCtrl = static_cast<VQRLL_CTRL_STRUCT*>(*ppvControlSlot);
    char achName[ktNameBytes];
    vName(achName, pacTaskName, "Ctrl");
    VQRLL_RX_STRUCT* psRx = VQRLL_psRxCreate(achName, hEngine, psCtrl->hDevice, STI_hReceivePool(hEngine),
                                             STI_hEventQueue(hEngine));
    if (psRx == nullptr)
    {
        return FALSE;
    }
    if (OSAL_iIoctl(psCtrl->hDevice, OSAL_FILE_IOCTL_USE) != 0)
    {
        VQRLL_vRxFree(psRx);
        return FALSE;
    }
    // The time-out lets a read return empty on a quiet line, which VQRLL_n32Rx needs in order to
    // count silence.
    if (OSAL_iIoctl(psCtrl->hDevice, VQRLL_IOCTL_SET_READ_TIMEOUT, VQRLL_READ_TIMEOUT_MS) != 0)
    {
        // The in-use flag is not set yet, so VQRLL_vDestroy would not release this claim; it has
        // to be given back here.
        OSAL_vReportError(OSAL_ERROR_TASK_MONITOR_DEVICE_DRIVER_FAILURE);
        (void)OSAL_iIoctl(psCtrl->hDevice, OSAL_FILE_IOCTL_RELEASE);
        VQRLL_vRxFree(psRx);
        return FALSE;
    }
    // The records are linked only after the last step that can fail, so no error path leaves a
    // pointer to a freed receive record.
    psCtrl->bDeviceInUse = TRUE;
    psCtrl->psRx = psRx;
    psRx->psCtrl = psCtrl;
    *ppvControlSlot = psRx;
    return TRUE;
}

void VQRLL_vRxClose(STI_PROTOCOL_ENGINE_OBJECT /*hEngine*/, void* pvRxContext)
{
    auto* psRx = static_cast<VQRLL_RX_STRUCT*>(pvRxContext);
    if (psRx == nullptr)
    {
        return;
    }
    // The control record outlives this one, so its pointer is cleared, but only if it still refers
    // to the record being freed.
    if (psRx->psCtrl != nullptr && psRx->psCtrl->psRx == psRx)
    {
        psRx->psCtrl->psRx = nullptr;
    }
    VQRLL_vRxFree(psRx);
}

int32_t VQRLL_n32Rx(STI_PROTOCOL_ENGINE_OBJECT hEngine, void* pvRxContext)
{
    auto* psRx = static_cast<VQRLL_RX_STRUCT*>(pvRxContext);
    // The result is -1 without a context, 1 after a read error and 0 otherwise, including a read
    // that brought nothing.
    if (psRx == nullptr)
    {
        return -1;
    }
    psRx->hEngine = hEngine;
    size_t tFree = tContiguousFree(psRx->sRead);
    if (tFree == 0)
    {
        vRxEmpty(psRx);
        tFree = tContiguousFree(psRx->sRead);
    }
    // The read goes straight into the ring and stops at its physical end; bytes beyond that are
    // fetched by the next call.
    const size_t tRead = OSAL_tFread(psRx->aun8Ring + tWritePosition(psRx->sRead), 1, tFree, psRx->hDevice);
    if (OSAL_iFerror(psRx->hDevice) != 0)
    {
        OSAL_vReportError(OSAL_ERROR_TASK_MONITOR_DEVICE_DRIVER_FAILURE);
        (void)bRxNotice(psRx, VQRLL_NOTICE_VALUE_READ_ERROR);
        // A broken line fails every read at once; waiting out one read time-out keeps the loop
        // from spinning and from flooding the queue with notices until the link is torn down.
        (void)OSAL_eTaskDelay(static_cast<uint32_t>(VQRLL_READ_TIMEOUT_MS));
        return 1;
    }
    if (tRead > 0)
    {
        psRx->un32EmptyReads = 0;
        // The clamp keeps the held count within the ring even if the device reports more than was
        // asked for.
        vRxCommit(psRx, std::min(tRead, tFree));
    }
    else
    {
        psRx->un32EmptyReads++;
        // The counter is cleared only when the notice was posted. With the queue full it stays
        // above the limit, so the next empty read tries again.
        if (psRx->un32EmptyReads > VQRLL_EMPTY_READS_TOLERATED && bRxNotice(psRx, VQRLL_NOTICE_VALUE_SILENT))
        {
            psRx->un32EmptyReads = 0;
        }
    }
    vRxRun(psRx);
    return 0;
}
