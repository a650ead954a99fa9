// Block pools and buffers: the pool object and its two queues, the block chain of a buffer with
// the partial bytes at both ends of each block, and every read, write, peek and seek over it.
#include "osal/osal_buffer.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "osal/osal_core.h"
#include "osal/osal_file.h"
#include "osal/osal_queue.h"
#include "osal/osal_sem.h"

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

namespace
{

struct BLOCK_POOL_STRUCT;
struct BUFFER_STRUCT;

// Lock and unlock operations of a pool: the pool mutex, or the port's critical section.
typedef BOOLEAN (*POOL_LOCK_HANDLER)(OSAL_SEM_OBJECT hMutex);
typedef void (*POOL_UNLOCK_HANDLER)(OSAL_SEM_OBJECT hMutex);

// The body of a block-pool object.
struct BLOCK_POOL_STRUCT
{
    OSAL_QUEUE_OBJECT hBufferQueue;      // "OS:<name>:bufQ": one message per buffer record
    OSAL_QUEUE_OBJECT hBlockQueue;       // "OS:<name>:blkQ": one message per block
    POOL_LOCK_HANDLER bLock;             // takes the pool lock
    POOL_UNLOCK_HANDLER vUnlock;         // releases it
    OSAL_SEM_OBJECT hMutex;              // "OS:<name>:BlkPoolMutex", null in critical-section mode
    uint32_t un32Options;                // pool options
    uint16_t un16BlockSize;              // data bytes per block
    uint16_t un16BlockCount;             // blocks and buffer records
    uint32_t un32BlockSlotSize;          // block size + block header
    uint32_t un32BlocksInUse;            // blocks taken from the block queue
    uint32_t un32HighestBlocksInUse;     // most blocks taken at once
    uint32_t un32FailedBlockAllocations; // block requests that found none
};

static_assert(sizeof(BLOCK_POOL_STRUCT) <= OSAL_BLOCK_POOL_BODY_SIZE, "the pool record fits its body");

// One block: this header, then the block size in data bytes. The bits of a block are, in stream
// order: the head partial bits, the bytes from the read to the write pointer, the tail partial
// bits.
struct BLOCK_STRUCT
{
    BUFFER_STRUCT* psBuffer;      // owning buffer; null once it let the block go to its holder
    BLOCK_STRUCT* psNext;         // next block, toward the tail
    BLOCK_STRUCT* psPrev;         // previous block, toward the head
    uint8_t* pun8DataStart;       // first data byte
    uint8_t* pun8DataEnd;         // one past the last usable data byte
    uint8_t* pun8Read;            // first byte held
    uint8_t* pun8Write;           // one past the last byte held
    uint8_t bTakenForWriting;     // handed out by OSAL_hBufferGetWriteBlock
    uint8_t bTakenForReading;     // handed out by OSAL_hBufferGetReadBlock
    uint8_t un8HeadPartialBits;   // bits in the head partial byte, 0-7
    uint8_t un8TailPartialBits;   // bits in the tail partial byte, 0-8 (8: a byte waiting for room)
    uint8_t un8HeadPartialByte;   // not yet consumed bits, in the low bits
    uint8_t un8TailPartialByte;   // bits written so far, from the most significant down
    OSAL_BLOCK_POOL_OBJECT hPool; // the pool the block came from
};

// One buffer: a message of the pool's buffer queue.
struct BUFFER_STRUCT
{
    OSAL_BLOCK_POOL_OBJECT hPool;   // the pool (set at allocation; a record never changes pool)
    size_t tSize;                   // whole bytes held
    uint8_t un8PendingBits;         // bits beyond the whole bytes, 0-7
    BLOCK_STRUCT* psHead;           // first block, where reads consume
    BLOCK_STRUCT* psTail;           // last block, where writes append
    uint8_t bBlockWait;             // writes may wait for a free block
    OSAL_SEM_OBJECT hReadSem;       // lets readers wait for data, or null
    uint16_t un16BlocksHeld;        // blocks in the chain
    uint16_t un16HighestBlocksHeld; // most blocks in the chain at once
};

// Bits per byte.
constexpr size_t BYTE_BITS = 8;
// Most bytes one write converts to a bit count.
constexpr size_t MAX_BYTE_COUNT = SIZE_MAX / 8;
// GetSizeInBits answers this when the bit count does not fit 32 bits.
constexpr size_t SIZE_IN_BITS_OVERFLOW = 0xFFFFFFFF;
// Bytes up to which GetSizeInBits is exact.
constexpr size_t MAX_BYTES_IN_BITS = SIZE_IN_BITS_OVERFLOW / BYTE_BITS;
// Longest name of a pool's queues and mutex, and of a read semaphore.
constexpr size_t NAME_BYTES = 128;
// Bytes moved per step of an append.
constexpr size_t APPEND_CHUNK_BYTES = 512;
// Name tail of every read semaphore.
constexpr const char* READ_SEM_SUFFIX = "Unknown";
// Options of the pool's queues: fixed size, plus critical-section mode when the pool uses it.
constexpr uint32_t POOL_QUEUE_OPTIONS = OSAL_QUEUE_OPTION_FIXED_SIZE;

// Numbers the read semaphores.
constinit std::atomic<uint32_t> gun32ReadSemCounter{0};

// ---------------------------------------------------------------------------------------------
// Bit helpers
// ---------------------------------------------------------------------------------------------

constexpr uint32_t un32LowMask(uint32_t un32Bits)
{
    return (un32Bits >= 32) ? 0xFFFFFFFFu : ((1u << un32Bits) - 1u);
}

// The top un32Bits bits of a byte.
constexpr uint8_t un8TopMask(uint32_t un32Bits)
{
    return static_cast<uint8_t>(~(0xFFu >> un32Bits));
}

// Up to 8 bits of a byte array from a bit position, right-aligned. Touches a second byte only
// when the bits reach into it.
uint32_t un32GetBits(const uint8_t* pun8Source, size_t tBit, uint32_t un32Count)
{
    const uint8_t* pun8Byte = pun8Source + tBit / BYTE_BITS;
    const uint32_t un32Offset = static_cast<uint32_t>(tBit % BYTE_BITS);
    if (un32Offset + un32Count <= BYTE_BITS)
    {
        return (static_cast<uint32_t>(pun8Byte[0]) >> (BYTE_BITS - un32Offset - un32Count)) &
               un32LowMask(un32Count);
    }
    const uint32_t un32Pair = (static_cast<uint32_t>(pun8Byte[0]) << BYTE_BITS) | pun8Byte[1];
    return (un32Pair >> (2 * BYTE_BITS - un32Offset - un32Count)) & un32LowMask(un32Count);
}

// Stores up to 8 bits at a bit position, leaving the other bits of the bytes as they are.
void vPutBits(uint8_t* pun8Destination, size_t tBit, uint32_t un32Value, uint32_t un32Count)
{
    uint8_t* pun8Byte = pun8Destination + tBit / BYTE_BITS;
    const uint32_t un32Offset = static_cast<uint32_t>(tBit % BYTE_BITS);
    if (un32Offset + un32Count <= BYTE_BITS)
    {
        const uint32_t un32Shift = BYTE_BITS - un32Offset - un32Count;
        const uint32_t un32Mask = un32LowMask(un32Count) << un32Shift;
        pun8Byte[0] = static_cast<uint8_t>((pun8Byte[0] & ~un32Mask) | ((un32Value << un32Shift) & un32Mask));
        return;
    }
    const uint32_t un32First = BYTE_BITS - un32Offset;
    const uint32_t un32Second = un32Count - un32First;
    pun8Byte[0] = static_cast<uint8_t>((pun8Byte[0] & ~un32LowMask(un32First)) | (un32Value >> un32Second));
    pun8Byte[1] = static_cast<uint8_t>((pun8Byte[1] & (0xFFu >> un32Second)) |
                                       ((un32Value & un32LowMask(un32Second)) << (BYTE_BITS - un32Second)));
}

// Copies tCount bits between bit positions; whole bytes at once when both are byte-aligned.
void vCopyBits(uint8_t* pun8Destination, size_t tDestinationBit, const uint8_t* pun8Source, size_t tSourceBit,
               size_t tCount)
{
    if (((tDestinationBit | tSourceBit) % BYTE_BITS) == 0 && tCount >= BYTE_BITS)
    {
        const size_t tBytes = tCount / BYTE_BITS;
        std::memcpy(pun8Destination + tDestinationBit / BYTE_BITS, pun8Source + tSourceBit / BYTE_BITS,
                    tBytes);
        tDestinationBit += tBytes * BYTE_BITS;
        tSourceBit += tBytes * BYTE_BITS;
        tCount -= tBytes * BYTE_BITS;
    }
    while (tCount > 0)
    {
        const uint32_t un32Step = static_cast<uint32_t>(tCount < BYTE_BITS ? tCount : BYTE_BITS);
        vPutBits(pun8Destination, tDestinationBit, un32GetBits(pun8Source, tSourceBit, un32Step), un32Step);
        tDestinationBit += un32Step;
        tSourceBit += un32Step;
        tCount -= un32Step;
    }
}

// ---------------------------------------------------------------------------------------------
// Blocks
// ---------------------------------------------------------------------------------------------

size_t tBlockBytes(const BLOCK_STRUCT* psBlock)
{
    return static_cast<size_t>(psBlock->pun8Write - psBlock->pun8Read);
}

size_t tBlockBits(const BLOCK_STRUCT* psBlock)
{
    return psBlock->un8HeadPartialBits + tBlockBytes(psBlock) * BYTE_BITS + psBlock->un8TailPartialBits;
}

bool bBlockHasPartial(const BLOCK_STRUCT* psBlock)
{
    return psBlock->un8HeadPartialBits != 0 || psBlock->un8TailPartialBits != 0;
}

bool bBlockTaken(const BLOCK_STRUCT* psBlock)
{
    return psBlock->bTakenForReading != 0 || psBlock->bTakenForWriting != 0;
}

// Copies bits [tFrom, tFrom + tCount) of a block (within its bits) to a destination bit position.
void vBlockCopyOut(const BLOCK_STRUCT* psBlock, size_t tFrom, size_t tCount, uint8_t* pun8Destination,
                   size_t tDestinationBit)
{
    struct Span
    {
        const uint8_t* pun8Data; // first byte of the span
        size_t tFirstBit;        // bit of the span's first stream bit
        size_t tBits;            // bits in the span
    };
    const Span asSpans[] = {
        {&psBlock->un8HeadPartialByte, BYTE_BITS - psBlock->un8HeadPartialBits, psBlock->un8HeadPartialBits},
        {psBlock->pun8Read, 0, tBlockBytes(psBlock) * BYTE_BITS},
        {&psBlock->un8TailPartialByte, 0, psBlock->un8TailPartialBits},
    };
    for (const Span& rSpan : asSpans)
    {
        if (tCount == 0)
        {
            break;
        }
        if (tFrom >= rSpan.tBits)
        {
            tFrom -= rSpan.tBits;
            continue;
        }
        const size_t tTake = (rSpan.tBits - tFrom < tCount) ? rSpan.tBits - tFrom : tCount;
        if (pun8Destination != nullptr)
        {
            vCopyBits(pun8Destination, tDestinationBit, rSpan.pun8Data, rSpan.tFirstBit + tFrom, tTake);
        }
        tDestinationBit += tTake;
        tCount -= tTake;
        tFrom = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Pool lock
// ---------------------------------------------------------------------------------------------

BOOLEAN bLockMutex(OSAL_SEM_OBJECT hMutex)
{
    return OSAL_eSemTake(hMutex, OSAL_OBJ_TIMEOUT_INFINITE) == OSAL_SUCCESS ? TRUE : FALSE;
}

void vUnlockMutex(OSAL_SEM_OBJECT hMutex)
{
    (void)OSAL_eSemGive(hMutex);
}

BOOLEAN bLockCriticalSection(OSAL_SEM_OBJECT)
{
    OSAL_vEnterCriticalSection();
    return TRUE;
}

void vUnlockCriticalSection(OSAL_SEM_OBJECT)
{
    OSAL_vExitCriticalSection();
}

BLOCK_POOL_STRUCT* psPoolBody(OSAL_BLOCK_POOL_OBJECT hPool)
{
    return static_cast<BLOCK_POOL_STRUCT*>(OSAL_pvObjectBody(hPool, OSAL_OBJECT_TYPE_BLOCK_POOL));
}

// Holds a pool's lock for the life of a function; a block allocation that waits drops it and
// takes it again.
class PoolLock
{
  public:
    explicit PoolLock(BLOCK_POOL_STRUCT* psPool)
        : m_psPool(psPool), m_bHeld(psPool->bLock(psPool->hMutex) == TRUE)
    {
    }
    ~PoolLock()
    {
        if (m_bHeld)
        {
            m_psPool->vUnlock(m_psPool->hMutex);
        }
    }
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;

    bool bHeld() const { return m_bHeld; }
    void vRelease()
    {
        if (m_bHeld)
        {
            m_psPool->vUnlock(m_psPool->hMutex);
            m_bHeld = false;
        }
    }
    void vRetake() { m_bHeld = m_psPool->bLock(m_psPool->hMutex) == TRUE; }

  private:
    BLOCK_POOL_STRUCT* m_psPool;
    bool m_bHeld;
};

// ---------------------------------------------------------------------------------------------
// Buffers: records, counting and the chain
// ---------------------------------------------------------------------------------------------

// A buffer and its pool, looked up for an operation.
struct BufferRef
{
    BUFFER_STRUCT* psBuffer;
    BLOCK_POOL_STRUCT* psPool;
};

bool bResolve(OSAL_BUFFER_OBJECT hBuffer, BufferRef* psRef)
{
    if (hBuffer == nullptr)
    {
        return false;
    }
    psRef->psBuffer = static_cast<BUFFER_STRUCT*>(hBuffer);
    psRef->psPool = psPoolBody(psRef->psBuffer->hPool);
    return psRef->psPool != nullptr;
}

size_t tTotalBits(const BUFFER_STRUCT* psBuffer)
{
    return psBuffer->tSize * BYTE_BITS + psBuffer->un8PendingBits;
}

void vSetTotalBits(BUFFER_STRUCT* psBuffer, size_t tBits)
{
    psBuffer->tSize = tBits / BYTE_BITS;
    psBuffer->un8PendingBits = static_cast<uint8_t>(tBits % BYTE_BITS);
}

bool bBufferHasPartial(const BUFFER_STRUCT* psBuffer)
{
    for (const BLOCK_STRUCT* psBlock = psBuffer->psHead; psBlock != nullptr; psBlock = psBlock->psNext)
    {
        if (bBlockHasPartial(psBlock))
        {
            return true;
        }
    }
    return false;
}

void vGiveReadSem(const BUFFER_STRUCT* psBuffer)
{
    if (psBuffer->hReadSem != nullptr && tTotalBits(psBuffer) != 0)
    {
        (void)OSAL_eSemGive(psBuffer->hReadSem);
    }
}

// A reader with a read semaphore waits for data first; the outcome does not matter: the read
// then takes what there is.
void vWaitForData(const BUFFER_STRUCT* psBuffer, int32_t n32Timeout)
{
    const OSAL_SEM_OBJECT hSem = psBuffer->hReadSem;
    if (hSem != nullptr)
    {
        (void)OSAL_eSemTake(hSem, n32Timeout);
    }
}

void vUnlink(BUFFER_STRUCT* psBuffer, BLOCK_STRUCT* psBlock)
{
    if (psBlock->psPrev != nullptr)
    {
        psBlock->psPrev->psNext = psBlock->psNext;
    }
    else
    {
        psBuffer->psHead = psBlock->psNext;
    }
    if (psBlock->psNext != nullptr)
    {
        psBlock->psNext->psPrev = psBlock->psPrev;
    }
    else
    {
        psBuffer->psTail = psBlock->psPrev;
    }
    psBlock->psNext = nullptr;
    psBlock->psPrev = nullptr;
    psBlock->psBuffer = nullptr;
    psBuffer->un16BlocksHeld--;
}

// Returns a block to the pool (under the pool lock).
void vFreeBlock(BLOCK_POOL_STRUCT* psPool, BLOCK_STRUCT* psBlock)
{
    psBlock->bTakenForReading = 0;
    psBlock->bTakenForWriting = 0;
    if (OSAL_eMessageFree(psBlock) == OSAL_SUCCESS)
    {
        psPool->un32BlocksInUse--;
    }
}

// A block that holds no bit any more leaves the chain; it goes back to the pool unless a holder
// still has it (then the holder's release or commit returns it). A block handed out for writing
// stays in the chain, since its bytes are still to come.
void vDropIfEmpty(BUFFER_STRUCT* psBuffer, BLOCK_POOL_STRUCT* psPool, BLOCK_STRUCT* psBlock)
{
    if (tBlockBits(psBlock) != 0 || psBlock->bTakenForWriting != 0)
    {
        return;
    }
    vUnlink(psBuffer, psBlock);
    if (psBlock->bTakenForReading == 0)
    {
        vFreeBlock(psPool, psBlock);
    }
}

// Links a run of blocks, already chained among themselves, behind the buffer's tail.
void vLinkAtTail(BUFFER_STRUCT* psBuffer, BLOCK_STRUCT* psFirst, BLOCK_STRUCT* psLast)
{
    psFirst->psPrev = psBuffer->psTail;
    if (psBuffer->psTail != nullptr)
    {
        psBuffer->psTail->psNext = psFirst;
    }
    else
    {
        psBuffer->psHead = psFirst;
    }
    psBuffer->psTail = psLast;
}

// Counts blocks that joined the chain and keeps the most held at once.
void vAddBlocksHeld(BUFFER_STRUCT* psBuffer, uint16_t un16Blocks)
{
    psBuffer->un16BlocksHeld = static_cast<uint16_t>(psBuffer->un16BlocksHeld + un16Blocks);
    if (psBuffer->un16BlocksHeld > psBuffer->un16HighestBlocksHeld)
    {
        psBuffer->un16HighestBlocksHeld = psBuffer->un16BlocksHeld;
    }
}

// The tBytes whole bytes of a block, counted before it was handed out or visited, leave the
// stream; the block goes when nothing else is left in it.
void vConsumeBlockBytes(BUFFER_STRUCT* psBuffer, BLOCK_POOL_STRUCT* psPool, BLOCK_STRUCT* psBlock,
                        size_t tBytes)
{
    psBlock->pun8Read = psBlock->pun8Write;
    vSetTotalBits(psBuffer, tTotalBits(psBuffer) - tBytes * BYTE_BITS);
    vDropIfEmpty(psBuffer, psPool, psBlock);
}

// Takes a block for a buffer and links it at the tail (bAtHead false: pointers at the data
// start) or at the head (pointers at the data end, so data is prepended downwards). May drop and
// retake the pool lock while it waits; null when there is no block (or the lock was lost).
BLOCK_STRUCT* psAllocateBlock(const BufferRef& rRef, PoolLock& rLock, bool bWait, bool bAtHead)
{
    BLOCK_POOL_STRUCT* psPool = rRef.psPool;
    BUFFER_STRUCT* psBuffer = rRef.psBuffer;
    void* pvMessage = nullptr;
    OSAL_RETURN_CODE_ENUM eResult =
        OSAL_eMessageAllocate(psPool->hBlockQueue, &pvMessage, OSAL_QUEUE_FLAG_NONBLOCK);
    if (eResult != OSAL_SUCCESS && bWait && psBuffer->bBlockWait != 0)
    {
        rLock.vRelease();
        eResult = OSAL_eMessageAllocate(psPool->hBlockQueue, &pvMessage, OSAL_QUEUE_FLAG_BLOCK);
        rLock.vRetake();
        if (!rLock.bHeld())
        {
            if (eResult == OSAL_SUCCESS)
            {
                (void)OSAL_eMessageFree(pvMessage);
            }
            return nullptr;
        }
    }
    if (eResult != OSAL_SUCCESS || pvMessage == nullptr)
    {
        psPool->un32FailedBlockAllocations++;
        return nullptr;
    }
    BLOCK_STRUCT* psBlock = static_cast<BLOCK_STRUCT*>(pvMessage);
    std::memset(psBlock, 0, sizeof(*psBlock));
    psBlock->hPool = psBuffer->hPool;
    psBlock->psBuffer = psBuffer;
    psBlock->pun8DataStart = reinterpret_cast<uint8_t*>(psBlock) + sizeof(BLOCK_STRUCT);
    psBlock->pun8DataEnd = psBlock->pun8DataStart + psPool->un16BlockSize;
    psBlock->pun8Read = bAtHead ? psBlock->pun8DataEnd : psBlock->pun8DataStart;
    psBlock->pun8Write = psBlock->pun8Read;
    if (bAtHead)
    {
        psBlock->psNext = psBuffer->psHead;
        if (psBuffer->psHead != nullptr)
        {
            psBuffer->psHead->psPrev = psBlock;
        }
        else
        {
            psBuffer->psTail = psBlock;
        }
        psBuffer->psHead = psBlock;
    }
    else
    {
        vLinkAtTail(psBuffer, psBlock, psBlock);
    }
    psPool->un32BlocksInUse++;
    if (psPool->un32BlocksInUse > psPool->un32HighestBlocksInUse)
    {
        psPool->un32HighestBlocksInUse = psPool->un32BlocksInUse;
    }
    vAddBlocksHeld(psBuffer, 1);
    return psBlock;
}

// ---------------------------------------------------------------------------------------------
// Buffers: the stream operations (all under the pool lock)
// ---------------------------------------------------------------------------------------------

// A read position in the stream that moves on block by block.
struct BitCursor
{
    const BLOCK_STRUCT* psBlock; // block of the position
    size_t tBit;                 // bit within that block
};

// Copies the next tCount bits at the cursor (fewer at the end of the stream) and moves it on.
size_t tCursorRead(BitCursor* psCursor, size_t tCount, uint8_t* pun8Destination)
{
    size_t tDone = 0;
    while (tDone < tCount && psCursor->psBlock != nullptr)
    {
        const size_t tBits = tBlockBits(psCursor->psBlock);
        if (psCursor->tBit >= tBits)
        {
            psCursor->psBlock = psCursor->psBlock->psNext;
            psCursor->tBit = 0;
            continue;
        }
        const size_t tTake =
            (tBits - psCursor->tBit < tCount - tDone) ? tBits - psCursor->tBit : tCount - tDone;
        vBlockCopyOut(psCursor->psBlock, psCursor->tBit, tTake, pun8Destination, tDone);
        psCursor->tBit += tTake;
        tDone += tTake;
    }
    return tDone;
}

// Copies up to tCount bits from tFrom bits after the head; returns the bits copied.
size_t tCopyOut(const BUFFER_STRUCT* psBuffer, size_t tFrom, size_t tCount, uint8_t* pun8Destination,
                size_t tDestinationBit)
{
    const size_t tTotal = tTotalBits(psBuffer);
    if (tFrom >= tTotal)
    {
        return 0;
    }
    if (tCount > tTotal - tFrom)
    {
        tCount = tTotal - tFrom;
    }
    size_t tDone = 0;
    for (const BLOCK_STRUCT* psBlock = psBuffer->psHead; psBlock != nullptr && tDone < tCount;
         psBlock = psBlock->psNext)
    {
        const size_t tBits = tBlockBits(psBlock);
        if (tFrom >= tBits)
        {
            tFrom -= tBits;
            continue;
        }
        const size_t tTake = (tBits - tFrom < tCount - tDone) ? tBits - tFrom : tCount - tDone;
        vBlockCopyOut(psBlock, tFrom, tTake, pun8Destination, tDestinationBit + tDone);
        tDone += tTake;
        tFrom = 0;
    }
    return tDone;
}

// Removes up to tCount bits from the head; returns the bits removed.
size_t tDropHead(BUFFER_STRUCT* psBuffer, BLOCK_POOL_STRUCT* psPool, size_t tCount)
{
    size_t tLeft = tCount;
    BLOCK_STRUCT* psBlock = psBuffer->psHead;
    while (psBlock != nullptr && tLeft > 0)
    {
        BLOCK_STRUCT* psNext = psBlock->psNext;
        // Head partial bits first.
        const size_t tHead = psBlock->un8HeadPartialBits < tLeft ? psBlock->un8HeadPartialBits : tLeft;
        psBlock->un8HeadPartialBits = static_cast<uint8_t>(psBlock->un8HeadPartialBits - tHead);
        psBlock->un8HeadPartialByte &= static_cast<uint8_t>(un32LowMask(psBlock->un8HeadPartialBits));
        tLeft -= tHead;
        // Then whole bytes, and a byte split into a new head partial byte.
        const size_t tBytes = tBlockBytes(psBlock);
        const size_t tWhole = (tLeft / BYTE_BITS < tBytes) ? tLeft / BYTE_BITS : tBytes;
        psBlock->pun8Read += tWhole;
        tLeft -= tWhole * BYTE_BITS;
        if (tLeft > 0 && tLeft < BYTE_BITS && tBlockBytes(psBlock) > 0)
        {
            const uint8_t un8Byte = *psBlock->pun8Read++;
            psBlock->un8HeadPartialBits = static_cast<uint8_t>(BYTE_BITS - tLeft);
            psBlock->un8HeadPartialByte =
                static_cast<uint8_t>(un8Byte & un32LowMask(psBlock->un8HeadPartialBits));
            tLeft = 0;
        }
        // Then the tail partial bits of a block whose bytes are gone.
        if (tLeft > 0 && tBlockBytes(psBlock) == 0 && psBlock->un8TailPartialBits != 0)
        {
            const size_t tTail = psBlock->un8TailPartialBits < tLeft ? psBlock->un8TailPartialBits : tLeft;
            psBlock->un8TailPartialByte = static_cast<uint8_t>(psBlock->un8TailPartialByte << tTail);
            psBlock->un8TailPartialBits = static_cast<uint8_t>(psBlock->un8TailPartialBits - tTail);
            tLeft -= tTail;
        }
        vDropIfEmpty(psBuffer, psPool, psBlock);
        psBlock = psNext;
    }
    const size_t tDone = tCount - tLeft;
    vSetTotalBits(psBuffer, tTotalBits(psBuffer) - tDone);
    return tDone;
}

// Bits at the tail end that can be removed: those behind the last block handed out for writing
// (whose write pointer must stay where its holder expects it).
size_t tTailRemovableBits(const BUFFER_STRUCT* psBuffer)
{
    size_t tBits = 0;
    for (const BLOCK_STRUCT* psBlock = psBuffer->psTail; psBlock != nullptr && psBlock->bTakenForWriting == 0;
         psBlock = psBlock->psPrev)
    {
        tBits += tBlockBits(psBlock);
    }
    return tBits;
}

// Removes up to tCount bits from the tail; returns the bits removed.
size_t tDropTail(BUFFER_STRUCT* psBuffer, BLOCK_POOL_STRUCT* psPool, size_t tCount)
{
    size_t tLeft = tCount;
    BLOCK_STRUCT* psBlock = psBuffer->psTail;
    while (psBlock != nullptr && tLeft > 0 && psBlock->bTakenForWriting == 0)
    {
        BLOCK_STRUCT* psPrev = psBlock->psPrev;
        // Tail partial bits first.
        const size_t tTail = psBlock->un8TailPartialBits < tLeft ? psBlock->un8TailPartialBits : tLeft;
        psBlock->un8TailPartialBits = static_cast<uint8_t>(psBlock->un8TailPartialBits - tTail);
        psBlock->un8TailPartialByte &= un8TopMask(psBlock->un8TailPartialBits);
        tLeft -= tTail;
        // Then whole bytes from the end, and a byte split into a new tail partial byte.
        const size_t tBytes = tBlockBytes(psBlock);
        const size_t tWhole = (tLeft / BYTE_BITS < tBytes) ? tLeft / BYTE_BITS : tBytes;
        psBlock->pun8Write -= tWhole;
        tLeft -= tWhole * BYTE_BITS;
        if (tLeft > 0 && tLeft < BYTE_BITS && tBlockBytes(psBlock) > 0)
        {
            const uint8_t un8Byte = *--psBlock->pun8Write;
            psBlock->un8TailPartialBits = static_cast<uint8_t>(BYTE_BITS - tLeft);
            psBlock->un8TailPartialByte =
                static_cast<uint8_t>(un8Byte & un8TopMask(psBlock->un8TailPartialBits));
            tLeft = 0;
        }
        // Then the head partial bits of a block whose bytes are gone (its last bits are the low ones).
        if (tLeft > 0 && tBlockBytes(psBlock) == 0 && psBlock->un8HeadPartialBits != 0)
        {
            const size_t tHead = psBlock->un8HeadPartialBits < tLeft ? psBlock->un8HeadPartialBits : tLeft;
            psBlock->un8HeadPartialByte = static_cast<uint8_t>(psBlock->un8HeadPartialByte >> tHead);
            psBlock->un8HeadPartialBits = static_cast<uint8_t>(psBlock->un8HeadPartialBits - tHead);
            tLeft -= tHead;
        }
        vDropIfEmpty(psBuffer, psPool, psBlock);
        psBlock = psPrev;
    }
    const size_t tDone = tCount - tLeft;
    vSetTotalBits(psBuffer, tTotalBits(psBuffer) - tDone);
    return tDone;
}

// Stores a tail partial byte that is complete at a block's write pointer (the tail's own, or
// that of the block after it when the tail is full).
void vFlushTailByte(BLOCK_STRUCT* psTail, BLOCK_STRUCT* psTarget)
{
    *psTarget->pun8Write++ = psTail->un8TailPartialByte;
    psTail->un8TailPartialBits = 0;
    psTail->un8TailPartialByte = 0;
}

// Appends tCount bits of a source from a bit position; returns the bits appended.
size_t tAppendBits(const BufferRef& rRef, PoolLock& rLock, const uint8_t* pun8Source, size_t tSourceBit,
                   size_t tCount, bool bWait)
{
    BUFFER_STRUCT* psBuffer = rRef.psBuffer;
    size_t tDone = 0;
    while (tDone < tCount)
    {
        BLOCK_STRUCT* psTail = psBuffer->psTail;
        if (psTail == nullptr || psTail->bTakenForWriting != 0)
        {
            if (psAllocateBlock(rRef, rLock, bWait, false) == nullptr)
            {
                break;
            }
            continue;
        }
        const size_t tRoom = static_cast<size_t>(psTail->pun8DataEnd - psTail->pun8Write);
        if (psTail->un8TailPartialBits == BYTE_BITS)
        {
            // A completed byte waits for room: in this block, or first in a new one.
            BLOCK_STRUCT* psTarget = psTail;
            if (tRoom == 0)
            {
                psTarget = psAllocateBlock(rRef, rLock, bWait, false);
                if (psTarget == nullptr)
                {
                    break;
                }
            }
            vFlushTailByte(psTail, psTarget);
            continue;
        }
        const size_t tLeft = tCount - tDone;
        if (psTail->un8TailPartialBits != 0)
        {
            const uint32_t un32Free = BYTE_BITS - psTail->un8TailPartialBits;
            const uint32_t un32Take = static_cast<uint32_t>(tLeft < un32Free ? tLeft : un32Free);
            const uint32_t un32Bits = un32GetBits(pun8Source, tSourceBit + tDone, un32Take);
            psTail->un8TailPartialByte =
                static_cast<uint8_t>(psTail->un8TailPartialByte | (un32Bits << (un32Free - un32Take)));
            psTail->un8TailPartialBits = static_cast<uint8_t>(psTail->un8TailPartialBits + un32Take);
            tDone += un32Take;
            if (psTail->un8TailPartialBits == BYTE_BITS && tRoom > 0)
            {
                vFlushTailByte(psTail, psTail);
            }
            continue;
        }
        if (tLeft < BYTE_BITS)
        {
            const uint32_t un32Take = static_cast<uint32_t>(tLeft);
            psTail->un8TailPartialByte = static_cast<uint8_t>(
                un32GetBits(pun8Source, tSourceBit + tDone, un32Take) << (BYTE_BITS - un32Take));
            psTail->un8TailPartialBits = static_cast<uint8_t>(un32Take);
            tDone += un32Take;
            continue;
        }
        if (tRoom == 0)
        {
            if (psAllocateBlock(rRef, rLock, bWait, false) == nullptr)
            {
                break;
            }
            continue;
        }
        const size_t tBytes = (tLeft / BYTE_BITS < tRoom) ? tLeft / BYTE_BITS : tRoom;
        vCopyBits(psTail->pun8Write, 0, pun8Source, tSourceBit + tDone, tBytes * BYTE_BITS);
        psTail->pun8Write += tBytes;
        tDone += tBytes * BYTE_BITS;
    }
    vSetTotalBits(psBuffer, tTotalBits(psBuffer) + tDone);
    return tDone;
}

// Prepends tBytes bytes; returns the bytes placed (the last ones of the source when short).
size_t tPrependBytes(const BufferRef& rRef, PoolLock& rLock, const uint8_t* pun8Source, size_t tBytes,
                     bool bWait)
{
    BUFFER_STRUCT* psBuffer = rRef.psBuffer;
    // A head that starts inside a byte: its partial bits move behind the new bytes, so the bytes
    // placed are the source shifted by that many bits and the new head partial byte is the top
    // of the first source byte placed.
    BLOCK_STRUCT* psOldHead = psBuffer->psHead;
    const uint32_t un32Shift = psOldHead != nullptr ? psOldHead->un8HeadPartialBits : 0;
    const uint32_t un32OldPartial = psOldHead != nullptr ? psOldHead->un8HeadPartialByte : 0;
    if (un32Shift != 0)
    {
        psOldHead->un8HeadPartialBits = 0;
        psOldHead->un8HeadPartialByte = 0;
    }
    size_t tPlaced = 0;
    while (tPlaced < tBytes)
    {
        const size_t tIndex = tBytes - 1 - tPlaced;
        uint8_t un8Byte = pun8Source[tIndex];
        if (un32Shift != 0)
        {
            const uint32_t un32Next =
                (tIndex + 1 < tBytes) ? (pun8Source[tIndex + 1] >> (BYTE_BITS - un32Shift)) : un32OldPartial;
            un8Byte = static_cast<uint8_t>((static_cast<uint32_t>(un8Byte) << un32Shift) | un32Next);
        }
        BLOCK_STRUCT* psHead = psBuffer->psHead;
        if (psHead == nullptr || psHead->bTakenForReading != 0 || psHead->un8HeadPartialBits != 0 ||
            psHead->pun8Read == psHead->pun8DataStart)
        {
            psHead = psAllocateBlock(rRef, rLock, bWait, true);
            if (psHead == nullptr)
            {
                break;
            }
        }
        *--psHead->pun8Read = un8Byte;
        tPlaced++;
    }
    if (un32Shift != 0)
    {
        BLOCK_STRUCT* psHead = psBuffer->psHead;
        const uint32_t un32Partial =
            (tPlaced > 0) ? (pun8Source[tBytes - tPlaced] >> (BYTE_BITS - un32Shift)) : un32OldPartial;
        if (psHead != nullptr)
        {
            psHead->un8HeadPartialBits = static_cast<uint8_t>(un32Shift);
            psHead->un8HeadPartialByte = static_cast<uint8_t>(un32Partial & un32LowMask(un32Shift));
        }
    }
    vSetTotalBits(psBuffer, tTotalBits(psBuffer) + tPlaced * BYTE_BITS);
    return tPlaced;
}

// Whole bytes available for a byte operation of tBytes, as a bit count.
size_t tByteBits(const BUFFER_STRUCT* psBuffer, size_t tBytes)
{
    return (psBuffer->tSize < tBytes ? psBuffer->tSize : tBytes) * BYTE_BITS;
}

// Whole bytes a byte operation of tBytes may take off the tail, as a bit count.
size_t tTailByteBits(const BUFFER_STRUCT* psBuffer, size_t tBytes)
{
    const size_t tBits = tByteBits(psBuffer, tBytes);
    const size_t tRemovable = (tTailRemovableBits(psBuffer) / BYTE_BITS) * BYTE_BITS;
    return tBits < tRemovable ? tBits : tRemovable;
}

// The integer readers.
template <typename VALUE>
BOOLEAN bReadBits(OSAL_BUFFER_OBJECT hBuffer, VALUE* ptValue, size_t tBits, bool bPeek, size_t tBitOffset,
                  bool bSigned)
{
    constexpr size_t WIDTH = sizeof(VALUE) * BYTE_BITS;
    constexpr size_t WORD_BITS = 64;
    if (ptValue == nullptr || tBits == 0 || tBits > WIDTH)
    {
        return FALSE;
    }
    uint8_t aun8Bytes[WORD_BITS / BYTE_BITS] = {};
    const size_t tGot = bPeek ? OSAL_tBufferPeekBits(hBuffer, aun8Bytes, 0, tBits, tBitOffset)
                              : OSAL_tBufferReadHeadBits(hBuffer, aun8Bytes, 0, tBits);
    uint64_t un64Value = 0;
    for (uint8_t un8Byte : aun8Bytes)
    {
        un64Value = (un64Value << BYTE_BITS) | un8Byte;
    }
    un64Value >>= (WORD_BITS - tBits);
    if (bSigned && tBits > 1 && tBits < WIDTH && ((un64Value >> (tBits - 1)) & 1u) != 0)
    {
        un64Value |= ~uint64_t{0} << tBits;
    }
    *ptValue = static_cast<VALUE>(un64Value);
    return tGot == tBits ? TRUE : FALSE;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Pools
// ---------------------------------------------------------------------------------------------

OSAL_RETURN_CODE_ENUM OSAL_eBlockPoolCreate(OSAL_BLOCK_POOL_OBJECT* phPool, const char* pacName,
                                            uint32_t un32BlockSize, uint32_t un32BlockCount,
                                            uint32_t un32Options)
{
    if (phPool == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    *phPool = nullptr;
    if ((un32Options & ~OSAL_BLOCK_POOL_OPTIONS_ALL) != 0)
    {
        return OSAL_ERROR_UNSUPPORTED_OPTION;
    }
    if (pacName == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    if (un32BlockSize == 0 || un32BlockSize > OSAL_BLOCK_POOL_MAX_BLOCK_SIZE || un32BlockCount == 0 ||
        un32BlockCount > OSAL_BLOCK_POOL_MAX_BLOCK_COUNT)
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    OSAL_OBJECT hPool = nullptr;
    OSAL_OBJECT_HEADER_STRUCT* psObject = nullptr;
    void* pvBody = nullptr;
    if (OSAL_eObjectCreate(OSAL_OBJECT_TYPE_BLOCK_POOL, 0, pacName, &hPool, &psObject, &pvBody) !=
        OSAL_SUCCESS)
    {
        return OSAL_ERROR;
    }
    BLOCK_POOL_STRUCT* psPool = static_cast<BLOCK_POOL_STRUCT*>(pvBody);
    const bool bCriticalSection = (un32Options & OSAL_BLOCK_POOL_OPTION_CRITICAL_SECTION) != 0;
    const uint32_t un32QueueOptions =
        POOL_QUEUE_OPTIONS | (bCriticalSection ? OSAL_QUEUE_OPTION_CRITICAL_SECTION : 0u);
    psPool->un32Options = un32Options;
    psPool->un16BlockSize = static_cast<uint16_t>(un32BlockSize);
    psPool->un16BlockCount = static_cast<uint16_t>(un32BlockCount);
    psPool->un32BlockSlotSize = un32BlockSize + static_cast<uint32_t>(sizeof(BLOCK_STRUCT));
    psPool->bLock = bCriticalSection ? bLockCriticalSection : bLockMutex;
    psPool->vUnlock = bCriticalSection ? vUnlockCriticalSection : vUnlockMutex;

    char acName[NAME_BYTES];
    bool bMade = true;
    if (!bCriticalSection)
    {
        (void)std::snprintf(acName, sizeof(acName), "OS:%s:BlkPoolMutex", pacName);
        bMade = OSAL_eSemCreate(&psPool->hMutex, acName, 1, 1, 0) == OSAL_SUCCESS;
    }
    if (bMade)
    {
        (void)std::snprintf(acName, sizeof(acName), "OS:%s:bufQ", pacName);
        bMade =
            OSAL_eQueueCreate(&psPool->hBufferQueue, acName, un32BlockCount,
                              static_cast<uint32_t>(sizeof(BUFFER_STRUCT)), un32QueueOptions) == OSAL_SUCCESS;
    }
    if (bMade)
    {
        (void)std::snprintf(acName, sizeof(acName), "OS:%s:blkQ", pacName);
        bMade = OSAL_eQueueCreate(&psPool->hBlockQueue, acName, un32BlockCount, psPool->un32BlockSlotSize,
                                  un32QueueOptions) == OSAL_SUCCESS;
    }
    if (!bMade)
    {
        if (psPool->hBlockQueue != nullptr)
        {
            (void)OSAL_eQueueDelete(psPool->hBlockQueue);
        }
        if (psPool->hBufferQueue != nullptr)
        {
            (void)OSAL_eQueueDelete(psPool->hBufferQueue);
        }
        if (psPool->hMutex != nullptr)
        {
            (void)OSAL_eSemDelete(psPool->hMutex);
        }
        (void)OSAL_eObjectDelete(hPool);
        return OSAL_ERROR;
    }
    *phPool = hPool;
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eBlockPoolDelete(OSAL_BLOCK_POOL_OBJECT hPool)
{
    BLOCK_POOL_STRUCT* psPool = psPoolBody(hPool);
    if (psPool == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    // The unlock runs last, after the body is gone: keep what it needs.
    const POOL_UNLOCK_HANDLER vUnlock = psPool->vUnlock;
    const OSAL_SEM_OBJECT hMutex = psPool->hMutex;
    if (psPool->bLock(hMutex) == FALSE)
    {
        return OSAL_ERROR_CANNOT_DELETE_OBJECT;
    }
    OSAL_RETURN_CODE_ENUM eResult = OSAL_SUCCESS;
    const OSAL_QUEUE_OBJECT ahQueues[] = {psPool->hBlockQueue, psPool->hBufferQueue};
    for (OSAL_QUEUE_OBJECT hQueue : ahQueues)
    {
        const OSAL_RETURN_CODE_ENUM eDelete = OSAL_eQueueDelete(hQueue);
        if (eDelete != OSAL_SUCCESS && eResult == OSAL_SUCCESS)
        {
            eResult = eDelete;
        }
    }
    psPool->hBlockQueue = nullptr;
    psPool->hBufferQueue = nullptr;
    const OSAL_RETURN_CODE_ENUM eObject = OSAL_eObjectDelete(hPool);
    if (eObject != OSAL_SUCCESS && eResult == OSAL_SUCCESS)
    {
        eResult = eObject;
    }
    // The mutex is given before it is deleted, so nothing deletes a semaphore it still holds.
    vUnlock(hMutex);
    if (hMutex != nullptr)
    {
        const OSAL_RETURN_CODE_ENUM eMutex = OSAL_eSemDelete(hMutex);
        if (eMutex != OSAL_SUCCESS && eResult == OSAL_SUCCESS)
        {
            eResult = eMutex;
        }
    }
    return eResult;
}

OSAL_RETURN_CODE_ENUM OSAL_eBlockPoolGetInfo(OSAL_BLOCK_POOL_OBJECT hPool,
                                             OSAL_BLOCK_POOL_INFO_STRUCT* psInfo)
{
    if (psInfo == nullptr)
    {
        return OSAL_ERROR_INVALID_POINTER;
    }
    BLOCK_POOL_STRUCT* psPool = psPoolBody(hPool);
    if (psPool == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    PoolLock tLock(psPool);
    if (!tLock.bHeld())
    {
        return OSAL_ERROR;
    }
    psInfo->un32Options = psPool->un32Options;
    psInfo->un16BlockSize = psPool->un16BlockSize;
    psInfo->un16BlockCount = psPool->un16BlockCount;
    psInfo->un32BlockSlotSize = psPool->un32BlockSlotSize;
    psInfo->un32BlocksInUse = psPool->un32BlocksInUse;
    psInfo->un32HighestBlocksInUse = psPool->un32HighestBlocksInUse;
    psInfo->un32FailedBlockAllocations = psPool->un32FailedBlockAllocations;
    return OSAL_SUCCESS;
}

OSAL_BLOCK_POOL_OBJECT OSAL_hBlockPoolGetHandleByName(const char*)
{
    return nullptr;
}

OSAL_RETURN_CODE_ENUM OSAL_eBlockPoolList(void)
{
    return OSAL_ERROR_UNSUPPORTED_API;
}

// ---------------------------------------------------------------------------------------------
// Buffers: allocation and size
// ---------------------------------------------------------------------------------------------

OSAL_BUFFER_OBJECT OSAL_hBufferAllocate(OSAL_BLOCK_POOL_OBJECT hPool, BOOLEAN bReadWait, BOOLEAN bBlockWait,
                                        uint32_t un32Reserved)
{
    if (un32Reserved != 0)
    {
        return nullptr;
    }
    BLOCK_POOL_STRUCT* psPool = psPoolBody(hPool);
    if (psPool == nullptr)
    {
        return nullptr;
    }
    void* pvMessage = nullptr;
    if (OSAL_eMessageAllocate(psPool->hBufferQueue, &pvMessage, OSAL_QUEUE_FLAG_NONBLOCK) != OSAL_SUCCESS ||
        pvMessage == nullptr)
    {
        return nullptr;
    }
    BUFFER_STRUCT* psBuffer = static_cast<BUFFER_STRUCT*>(pvMessage);
    std::memset(psBuffer, 0, sizeof(*psBuffer));
    psBuffer->hPool = hPool;
    psBuffer->bBlockWait = bBlockWait ? 1 : 0;
    const uint32_t un32Number = gun32ReadSemCounter.fetch_add(1) + 1; // counts every buffer
    if (bReadWait)
    {
        char acName[NAME_BYTES];
        (void)std::snprintf(acName, sizeof(acName), "OS:BufferRead:%u:%s", un32Number, READ_SEM_SUFFIX);
        if (OSAL_eSemCreate(&psBuffer->hReadSem, acName, 0, 1, 0) != OSAL_SUCCESS)
        {
            (void)OSAL_eMessageFree(psBuffer);
            return nullptr;
        }
    }
    return psBuffer;
}

OSAL_RETURN_CODE_ENUM OSAL_eBufferFree(OSAL_BUFFER_OBJECT hBuffer)
{
    BufferRef sRef;
    if (!bResolve(hBuffer, &sRef))
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    BUFFER_STRUCT* psBuffer = sRef.psBuffer;
    OSAL_SEM_OBJECT hReadSem = nullptr;
    {
        PoolLock tLock(sRef.psPool);
        if (!tLock.bHeld())
        {
            return OSAL_ERROR;
        }
        BLOCK_STRUCT* psBlock = psBuffer->psHead;
        while (psBlock != nullptr)
        {
            BLOCK_STRUCT* psNext = psBlock->psNext;
            const bool bHeld = bBlockTaken(psBlock);
            vUnlink(psBuffer, psBlock);
            if (!bHeld)
            {
                vFreeBlock(sRef.psPool, psBlock);
            }
            psBlock = psNext;
        }
        hReadSem = psBuffer->hReadSem;
        // The pool stays in the record: blocks left to their holders find their pool through it.
        const OSAL_BLOCK_POOL_OBJECT hPool = psBuffer->hPool;
        std::memset(psBuffer, 0, sizeof(*psBuffer));
        psBuffer->hPool = hPool;
    }
    if (hReadSem != nullptr)
    {
        (void)OSAL_eSemDelete(hReadSem);
    }
    // A second free of the same record is refused here: the message is no longer allocated.
    return OSAL_eMessageFree(psBuffer) == OSAL_SUCCESS ? OSAL_SUCCESS : OSAL_ERROR;
}

size_t OSAL_tBufferGetSize(OSAL_BUFFER_OBJECT hBuffer)
{
    BufferRef sRef;
    if (!bResolve(hBuffer, &sRef))
    {
        return 0;
    }
    PoolLock tLock(sRef.psPool);
    return tLock.bHeld() ? sRef.psBuffer->tSize : 0;
}

size_t OSAL_tBufferGetSizeInBits(OSAL_BUFFER_OBJECT hBuffer)
{
    BufferRef sRef;
    if (!bResolve(hBuffer, &sRef))
    {
        return 0;
    }
    PoolLock tLock(sRef.psPool);
    if (!tLock.bHeld())
    {
        return 0;
    }
    if (sRef.psBuffer->tSize > MAX_BYTES_IN_BITS)
    {
        return SIZE_IN_BITS_OVERFLOW;
    }
    return tTotalBits(sRef.psBuffer);
}

// ---------------------------------------------------------------------------------------------
// Buffers: reading
// ---------------------------------------------------------------------------------------------

size_t OSAL_tBufferReadHead(OSAL_BUFFER_OBJECT hBuffer, void* pvDestination, size_t tBytes,
                            int32_t n32Timeout)
{
    BufferRef sRef;
    if (!bResolve(hBuffer, &sRef))
    {
        return 0;
    }
    vWaitForData(sRef.psBuffer, n32Timeout);
    PoolLock tLock(sRef.psPool);
    if (!tLock.bHeld())
    {
        return 0;
    }
    const size_t tBits = tByteBits(sRef.psBuffer, tBytes);
    (void)tCopyOut(sRef.psBuffer, 0, tBits, static_cast<uint8_t*>(pvDestination), 0);
    const size_t tDone = tDropHead(sRef.psBuffer, sRef.psPool, tBits);
    vGiveReadSem(sRef.psBuffer);
    return tDone / BYTE_BITS;
}

size_t OSAL_tBufferReadHeadBits(OSAL_BUFFER_OBJECT hBuffer, void* pvDestination, size_t tDestinationBitOffset,
                                size_t tBits)
{
    BufferRef sRef;
    if (!bResolve(hBuffer, &sRef))
    {
        return 0;
    }
    PoolLock tLock(sRef.psPool);
    if (!tLock.bHeld())
    {
        return 0;
    }
    const size_t tCopied =
        tCopyOut(sRef.psBuffer, 0, tBits, static_cast<uint8_t*>(pvDestination), tDestinationBitOffset);
    const size_t tDone = tDropHead(sRef.psBuffer, sRef.psPool, tCopied);
    vGiveReadSem(sRef.psBuffer);
    return tDone;
}

size_t OSAL_tBufferReadTail(OSAL_BUFFER_OBJECT hBuffer, void* pvDestination, size_t tBytes,
                            int32_t n32Timeout)
{
    BufferRef sRef;
    if (pvDestination == nullptr || !bResolve(hBuffer, &sRef))
    {
        return 0;
    }
    vWaitForData(sRef.psBuffer, n32Timeout);
    PoolLock tLock(sRef.psPool);
    if (!tLock.bHeld())
    {
        return 0;
    }
    const size_t tBits = tTailByteBits(sRef.psBuffer, tBytes);
    const size_t tTaken = tBits / BYTE_BITS;
    (void)tCopyOut(sRef.psBuffer, tTotalBits(sRef.psBuffer) - tBits, tBits,
                   static_cast<uint8_t*>(pvDestination) + (tBytes - tTaken), 0);
    const size_t tDone = tDropTail(sRef.psBuffer, sRef.psPool, tBits);
    vGiveReadSem(sRef.psBuffer);
    return tDone / BYTE_BITS;
}

size_t OSAL_tBufferSeekHead(OSAL_BUFFER_OBJECT hBuffer, size_t tBytes)
{
    BufferRef sRef;
    if (!bResolve(hBuffer, &sRef))
    {
        return 0;
    }
    PoolLock tLock(sRef.psPool);
    if (!tLock.bHeld())
    {
        return 0;
    }
    return tDropHead(sRef.psBuffer, sRef.psPool, tByteBits(sRef.psBuffer, tBytes)) / BYTE_BITS;
}

size_t OSAL_tBufferSeekHeadBits(OSAL_BUFFER_OBJECT hBuffer, size_t tBits)
{
    return OSAL_tBufferReadHeadBits(hBuffer, nullptr, 0, tBits);
}

size_t OSAL_tBufferSeekTail(OSAL_BUFFER_OBJECT hBuffer, size_t tBytes)
{
    BufferRef sRef;
    if (!bResolve(hBuffer, &sRef))
    {
        return 0;
    }
    PoolLock tLock(sRef.psPool);
    if (!tLock.bHeld())
    {
        return 0;
    }
    const size_t tBits = tTailByteBits(sRef.psBuffer, tBytes);
    return tDropTail(sRef.psBuffer, sRef.psPool, tBits) / BYTE_BITS;
}

size_t OSAL_tBufferPeek(OSAL_BUFFER_OBJECT hBuffer, void* pvDestination, size_t tBytes, size_t tOffset)
{
    BufferRef sRef;
    if (pvDestination == nullptr || !bResolve(hBuffer, &sRef))
    {
        return 0;
    }
    PoolLock tLock(sRef.psPool);
    if (!tLock.bHeld() || tOffset >= sRef.psBuffer->tSize)
    {
        return 0;
    }
    const size_t tAvailable = sRef.psBuffer->tSize - tOffset;
    const size_t tTake = tBytes < tAvailable ? tBytes : tAvailable;
    return tCopyOut(sRef.psBuffer, tOffset * BYTE_BITS, tTake * BYTE_BITS,
                    static_cast<uint8_t*>(pvDestination), 0) /
           BYTE_BITS;
}

size_t OSAL_tBufferPeekBits(OSAL_BUFFER_OBJECT hBuffer, void* pvDestination, size_t tDestinationBitOffset,
                            size_t tBits, size_t tSourceBitOffset)
{
    BufferRef sRef;
    if (pvDestination == nullptr || !bResolve(hBuffer, &sRef))
    {
        return 0;
    }
    PoolLock tLock(sRef.psPool);
    if (!tLock.bHeld())
    {
        return 0;
    }
    return tCopyOut(sRef.psBuffer, tSourceBitOffset, tBits, static_cast<uint8_t*>(pvDestination),
                    tDestinationBitOffset);
}

size_t OSAL_tBufferReadString(OSAL_BUFFER_OBJECT hBuffer, char* pacDestination, size_t tMaximum)
{
    BufferRef sRef;
    if (pacDestination == nullptr || !bResolve(hBuffer, &sRef))
    {
        return 0;
    }
    PoolLock tLock(sRef.psPool);
    if (!tLock.bHeld())
    {
        return 0;
    }
    const size_t tLimit = sRef.psBuffer->tSize < tMaximum ? sRef.psBuffer->tSize : tMaximum;
    BitCursor sCursor = {sRef.psBuffer->psHead, 0};
    size_t tCount = 0;
    while (tCount < tLimit)
    {
        uint8_t un8Byte = 0;
        if (tCursorRead(&sCursor, BYTE_BITS, &un8Byte) != BYTE_BITS)
        {
            break;
        }
        pacDestination[tCount++] = static_cast<char>(un8Byte);
        if (un8Byte == 0)
        {
            break;
        }
    }
    const size_t tDone = tDropHead(sRef.psBuffer, sRef.psPool, tCount * BYTE_BITS) / BYTE_BITS;
    vGiveReadSem(sRef.psBuffer);
    return tDone;
}

// ---------------------------------------------------------------------------------------------
// Buffers: writing
// ---------------------------------------------------------------------------------------------

size_t OSAL_tBufferWriteTail(OSAL_BUFFER_OBJECT hBuffer, const void* pvSource, size_t tBytes, BOOLEAN bWait)
{
    BufferRef sRef;
    if (!bResolve(hBuffer, &sRef) || (pvSource == nullptr && tBytes != 0))
    {
        return 0;
    }
    PoolLock tLock(sRef.psPool);
    if (!tLock.bHeld())
    {
        return 0;
    }
    size_t tDone = 0;
    if (tBytes != 0)
    {
        const size_t tBits = (tBytes > MAX_BYTE_COUNT ? MAX_BYTE_COUNT : tBytes) * BYTE_BITS;
        tDone = tAppendBits(sRef, tLock, static_cast<const uint8_t*>(pvSource), 0, tBits, bWait == TRUE);
        if (!tLock.bHeld())
        {
            return tDone / BYTE_BITS;
        }
        // A write that stopped inside a byte takes that byte's bits back out.
        tDone -= tDropTail(sRef.psBuffer, sRef.psPool, tDone % BYTE_BITS);
    }
    vGiveReadSem(sRef.psBuffer);
    return tDone / BYTE_BITS;
}

size_t OSAL_tBufferWriteTailBits(OSAL_BUFFER_OBJECT hBuffer, const void* pvSource, size_t tSourceBitOffset,
                                 size_t tBits, BOOLEAN bWait)
{
    BufferRef sRef;
    if (!bResolve(hBuffer, &sRef) || (pvSource == nullptr && tBits != 0))
    {
        return 0;
    }
    PoolLock tLock(sRef.psPool);
    if (!tLock.bHeld())
    {
        return 0;
    }
    const size_t tDone = tAppendBits(sRef, tLock, static_cast<const uint8_t*>(pvSource), tSourceBitOffset,
                                     tBits, bWait == TRUE);
    if (tLock.bHeld())
    {
        vGiveReadSem(sRef.psBuffer);
    }
    return tDone;
}

size_t OSAL_tBufferWriteHead(OSAL_BUFFER_OBJECT hBuffer, const void* pvSource, size_t tBytes, BOOLEAN bWait)
{
    BufferRef sRef;
    if (!bResolve(hBuffer, &sRef) || pvSource == nullptr)
    {
        return 0;
    }
    PoolLock tLock(sRef.psPool);
    if (!tLock.bHeld())
    {
        return 0;
    }
    const size_t tDone =
        tPrependBytes(sRef, tLock, static_cast<const uint8_t*>(pvSource), tBytes, bWait == TRUE);
    if (tLock.bHeld())
    {
        vGiveReadSem(sRef.psBuffer);
    }
    return tDone;
}

// ---------------------------------------------------------------------------------------------
// Buffers: integer readers
// ---------------------------------------------------------------------------------------------

BOOLEAN OSAL_bBufferReadBitsToUN16(OSAL_BUFFER_OBJECT hBuffer, uint16_t* pun16Value, size_t tBits)
{
    return bReadBits(hBuffer, pun16Value, tBits, false, 0, false);
}

BOOLEAN OSAL_bBufferReadBitsToN16(OSAL_BUFFER_OBJECT hBuffer, int16_t* pn16Value, size_t tBits)
{
    return bReadBits(hBuffer, pn16Value, tBits, false, 0, true);
}

BOOLEAN OSAL_bBufferReadBitsToUN32(OSAL_BUFFER_OBJECT hBuffer, uint32_t* pun32Value, size_t tBits)
{
    return bReadBits(hBuffer, pun32Value, tBits, false, 0, false);
}

BOOLEAN OSAL_bBufferReadBitsToN32(OSAL_BUFFER_OBJECT hBuffer, int32_t* pn32Value, size_t tBits)
{
    return bReadBits(hBuffer, pn32Value, tBits, false, 0, true);
}

BOOLEAN OSAL_bBufferReadBitsToUN64(OSAL_BUFFER_OBJECT hBuffer, uint64_t* pun64Value, size_t tBits)
{
    return bReadBits(hBuffer, pun64Value, tBits, false, 0, false);
}

BOOLEAN OSAL_bBufferReadBitsToN64(OSAL_BUFFER_OBJECT hBuffer, int64_t* pn64Value, size_t tBits)
{
    return bReadBits(hBuffer, pn64Value, tBits, false, 0, true);
}

BOOLEAN OSAL_bBufferPeekBitsToUN16(OSAL_BUFFER_OBJECT hBuffer, uint16_t* pun16Value, size_t tBits,
                                   size_t tBitOffset)
{
    return bReadBits(hBuffer, pun16Value, tBits, true, tBitOffset, false);
}

BOOLEAN OSAL_bBufferPeekBitsToN16(OSAL_BUFFER_OBJECT hBuffer, int16_t* pn16Value, size_t tBits,
                                  size_t tBitOffset)
{
    return bReadBits(hBuffer, pn16Value, tBits, true, tBitOffset, true);
}

BOOLEAN OSAL_bBufferPeekBitsToUN32(OSAL_BUFFER_OBJECT hBuffer, uint32_t* pun32Value, size_t tBits,
                                   size_t tBitOffset)
{
    return bReadBits(hBuffer, pun32Value, tBits, true, tBitOffset, false);
}

BOOLEAN OSAL_bBufferPeekBitsToN32(OSAL_BUFFER_OBJECT hBuffer, int32_t* pn32Value, size_t tBits,
                                  size_t tBitOffset)
{
    return bReadBits(hBuffer, pn32Value, tBits, true, tBitOffset, true);
}

BOOLEAN OSAL_bBufferPeekBitsToUN64(OSAL_BUFFER_OBJECT hBuffer, uint64_t* pun64Value, size_t tBits,
                                   size_t tBitOffset)
{
    return bReadBits(hBuffer, pun64Value, tBits, true, tBitOffset, false);
}

BOOLEAN OSAL_bBufferPeekBitsToN64(OSAL_BUFFER_OBJECT hBuffer, int64_t* pn64Value, size_t tBits,
                                  size_t tBitOffset)
{
    return bReadBits(hBuffer, pn64Value, tBits, true, tBitOffset, true);
}

// ---------------------------------------------------------------------------------------------
// Direct block access
// ---------------------------------------------------------------------------------------------

OSAL_BUFFER_BLOCK_HDL OSAL_hBufferGetReadBlock(OSAL_BUFFER_OBJECT hBuffer, uint8_t** ppun8Data,
                                               size_t* ptLength, int32_t n32Timeout)
{
    BufferRef sRef;
    if (ppun8Data == nullptr || ptLength == nullptr || !bResolve(hBuffer, &sRef))
    {
        return nullptr;
    }
    *ppun8Data = nullptr;
    *ptLength = 0;
    vWaitForData(sRef.psBuffer, n32Timeout);
    PoolLock tLock(sRef.psPool);
    if (!tLock.bHeld())
    {
        return nullptr;
    }
    BUFFER_STRUCT* psBuffer = sRef.psBuffer;
    BLOCK_STRUCT* psBlock = psBuffer->psHead;
    while (psBlock != nullptr && tBlockBits(psBlock) == 0)
    {
        psBlock = psBlock->psNext; // a block still being written directly, nothing in it yet
    }
    // Its bytes are whole bytes of the stream only when no partial bits come before them.
    if (psBlock == nullptr || psBlock->un8HeadPartialBits != 0 || tBlockBytes(psBlock) == 0)
    {
        return nullptr;
    }
    *ppun8Data = psBlock->pun8Read;
    *ptLength = tBlockBytes(psBlock);
    // Taken first, so the block that empties stays with its reader.
    psBlock->bTakenForReading = 1;
    vConsumeBlockBytes(psBuffer, sRef.psPool, psBlock, *ptLength);
    vGiveReadSem(psBuffer);
    return psBlock;
}

OSAL_RETURN_CODE_ENUM OSAL_eBufferReleaseBlock(OSAL_BUFFER_BLOCK_HDL hBlock)
{
    if (hBlock == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    BLOCK_STRUCT* psBlock = static_cast<BLOCK_STRUCT*>(hBlock);
    BLOCK_POOL_STRUCT* psPool = psPoolBody(psBlock->hPool);
    if (psPool == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    PoolLock tLock(psPool);
    if (!tLock.bHeld() || psBlock->bTakenForReading == 0)
    {
        return OSAL_ERROR;
    }
    psBlock->bTakenForReading = 0;
    if (psBlock->psBuffer == nullptr)
    {
        // Unlinked already (its bytes were all consumed, or its buffer let it go).
        if (psBlock->bTakenForWriting == 0)
        {
            vFreeBlock(psPool, psBlock);
        }
        return OSAL_SUCCESS;
    }
    vDropIfEmpty(psBlock->psBuffer, psPool, psBlock);
    return OSAL_SUCCESS;
}

OSAL_BUFFER_BLOCK_HDL OSAL_hBufferGetWriteBlock(OSAL_BUFFER_OBJECT hBuffer, uint8_t** ppun8Data,
                                                size_t* ptLength, BOOLEAN bWait)
{
    BufferRef sRef;
    if (ppun8Data == nullptr || ptLength == nullptr || !bResolve(hBuffer, &sRef))
    {
        return nullptr;
    }
    *ppun8Data = nullptr;
    *ptLength = 0;
    PoolLock tLock(sRef.psPool);
    if (!tLock.bHeld())
    {
        return nullptr;
    }
    BLOCK_STRUCT* psBlock = sRef.psBuffer->psTail;
    // Bytes written at the write pointer must be the next bits of the stream: no tail partial.
    if (psBlock == nullptr || psBlock->bTakenForWriting != 0 || psBlock->un8TailPartialBits != 0 ||
        psBlock->pun8Write == psBlock->pun8DataEnd)
    {
        psBlock = psAllocateBlock(sRef, tLock, bWait == TRUE, false);
        if (psBlock == nullptr)
        {
            return nullptr;
        }
    }
    psBlock->bTakenForWriting = 1;
    *ppun8Data = psBlock->pun8Write;
    *ptLength = static_cast<size_t>(psBlock->pun8DataEnd - psBlock->pun8Write);
    return psBlock;
}

OSAL_RETURN_CODE_ENUM OSAL_eBufferWriteBlock(OSAL_BUFFER_BLOCK_HDL hBlock, size_t tBytes)
{
    if (hBlock == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    BLOCK_STRUCT* psBlock = static_cast<BLOCK_STRUCT*>(hBlock);
    BLOCK_POOL_STRUCT* psPool = psPoolBody(psBlock->hPool);
    if (psPool == nullptr)
    {
        return OSAL_ERROR_INVALID_HANDLE;
    }
    PoolLock tLock(psPool);
    if (!tLock.bHeld() || psBlock->bTakenForWriting == 0)
    {
        return OSAL_ERROR;
    }
    psBlock->bTakenForWriting = 0;
    BUFFER_STRUCT* psBuffer = psBlock->psBuffer;
    if (psBuffer == nullptr)
    {
        // Its buffer was freed while the block was out: the bytes have nowhere to go.
        if (psBlock->bTakenForReading == 0)
        {
            vFreeBlock(psPool, psBlock);
        }
        return OSAL_ERROR;
    }
    const size_t tRoom = static_cast<size_t>(psBlock->pun8DataEnd - psBlock->pun8Write);
    const size_t tCommit = tBytes < tRoom ? tBytes : tRoom;
    psBlock->pun8Write += tCommit;
    if (psBuffer->psTail != psBlock)
    {
        psBlock->pun8DataEnd = psBlock->pun8Write; // no gap in the chain
    }
    vSetTotalBits(psBuffer, tTotalBits(psBuffer) + tCommit * BYTE_BITS);
    vDropIfEmpty(psBuffer, psPool, psBlock);
    vGiveReadSem(psBuffer);
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eBufferBlocksIterate(OSAL_BUFFER_OBJECT hBuffer,
                                                OSAL_BUFFER_ITERATOR_HANDLER pfVisit, void* pvArg)
{
    BufferRef sRef;
    if (pfVisit == nullptr || !bResolve(hBuffer, &sRef))
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    PoolLock tLock(sRef.psPool);
    if (!tLock.bHeld() || bBufferHasPartial(sRef.psBuffer))
    {
        return OSAL_ERROR;
    }
    BLOCK_STRUCT* psBlock = sRef.psBuffer->psHead;
    while (psBlock != nullptr)
    {
        BLOCK_STRUCT* psNext = psBlock->psNext;
        const size_t tBytes = tBlockBytes(psBlock);
        if (tBytes != 0 && !bBlockTaken(psBlock))
        {
            const uint8_t un8Result = pfVisit(psBlock->pun8Read, tBytes, pvArg);
            if (un8Result == OSAL_BUFFER_ITERATE_STOP)
            {
                break;
            }
            if (un8Result == OSAL_BUFFER_ITERATE_REMOVE)
            {
                vConsumeBlockBytes(sRef.psBuffer, sRef.psPool, psBlock, tBytes);
            }
        }
        psBlock = psNext;
    }
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eBufferWriteToFile(OSAL_BUFFER_OBJECT hBuffer, BOOLEAN bConsume,
                                              OSAL_FILE_OBJECT hFile)
{
    BufferRef sRef;
    if (hFile == nullptr || !bResolve(hBuffer, &sRef))
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    PoolLock tLock(sRef.psPool);
    if (!tLock.bHeld() || bBufferHasPartial(sRef.psBuffer))
    {
        return OSAL_ERROR;
    }
    BLOCK_STRUCT* psBlock = sRef.psBuffer->psHead;
    while (psBlock != nullptr)
    {
        BLOCK_STRUCT* psNext = psBlock->psNext;
        const size_t tBytes = tBlockBytes(psBlock);
        if (tBytes != 0)
        {
            if (OSAL_tFwrite(psBlock->pun8Read, tBytes, 1, hFile) != 1)
            {
                return OSAL_ERROR;
            }
            if (bConsume)
            {
                vConsumeBlockBytes(sRef.psBuffer, sRef.psPool, psBlock, tBytes);
            }
        }
        psBlock = psNext;
    }
    return OSAL_SUCCESS;
}

OSAL_RETURN_CODE_ENUM OSAL_eBufferAppend(OSAL_BUFFER_OBJECT hDestination, OSAL_BUFFER_OBJECT hSource)
{
    BufferRef sDestination;
    BufferRef sSource;
    if (!bResolve(hDestination, &sDestination) || !bResolve(hSource, &sSource))
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    if (hDestination == hSource)
    {
        return OSAL_SUCCESS;
    }
    // Sizes read under the source's lock: a lock that cannot be taken must not pass for an
    // empty source.
    size_t tBytes = 0;
    {
        PoolLock tLock(sSource.psPool);
        if (!tLock.bHeld())
        {
            return OSAL_ERROR;
        }
        tBytes = sSource.psBuffer->tSize;
        if (tBytes > MAX_BYTES_IN_BITS || tTotalBits(sSource.psBuffer) != tBytes * BYTE_BITS)
        {
            return OSAL_ERROR;
        }
    }
    // Copied a chunk at a time and taken from the source only once the destination holds it, so
    // a destination that runs out of blocks loses nothing.
    uint8_t aun8Chunk[APPEND_CHUNK_BYTES];
    size_t tLeft = tBytes;
    while (tLeft > 0)
    {
        const size_t tPeeked =
            OSAL_tBufferPeek(hSource, aun8Chunk, tLeft < sizeof(aun8Chunk) ? tLeft : sizeof(aun8Chunk), 0);
        if (tPeeked == 0)
        {
            // Bytes remain but none could be read: the source's lock or chain failed.
            return OSAL_ERROR;
        }
        const size_t tWritten = OSAL_tBufferWriteTail(hDestination, aun8Chunk, tPeeked, FALSE);
        (void)OSAL_tBufferSeekHead(hSource, tWritten);
        tLeft -= tWritten;
        if (tWritten < tPeeked)
        {
            return OSAL_ERROR_OUT_OF_MEMORY;
        }
    }
    return OSAL_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// OSAL-internal
// ---------------------------------------------------------------------------------------------

namespace
{

// A chain whose blocks can be relinked as they are: whole bytes only, nothing handed out (a
// holder expects its block to stay in the buffer it took it from).
bool bChainMovable(const BUFFER_STRUCT* psBuffer)
{
    for (const BLOCK_STRUCT* psBlock = psBuffer->psHead; psBlock != nullptr; psBlock = psBlock->psNext)
    {
        if (bBlockHasPartial(psBlock) || bBlockTaken(psBlock))
        {
            return false;
        }
    }
    return true;
}

// New bytes may follow the tail directly: it ends in whole bytes and nobody is writing into it.
bool bTailJoinable(const BUFFER_STRUCT* psBuffer)
{
    const BLOCK_STRUCT* psTail = psBuffer->psTail;
    return psTail == nullptr || (psTail->un8TailPartialBits == 0 && psTail->bTakenForWriting == 0);
}

// Relinks every block of the source onto the destination's tail (under the pool lock); the
// blocks stay in use, only their owner changes.
void vMoveChain(BUFFER_STRUCT* psDestination, BUFFER_STRUCT* psSource)
{
    BLOCK_STRUCT* psFirst = psSource->psHead;
    if (psFirst == nullptr)
    {
        return;
    }
    for (BLOCK_STRUCT* psBlock = psFirst; psBlock != nullptr; psBlock = psBlock->psNext)
    {
        psBlock->psBuffer = psDestination;
    }
    vLinkAtTail(psDestination, psFirst, psSource->psTail);
    // Both chains hold blocks of one pool, so the sum stays within its 16-bit block count.
    vAddBlocksHeld(psDestination, psSource->un16BlocksHeld);
    vSetTotalBits(psDestination, tTotalBits(psDestination) + tTotalBits(psSource));
    psSource->psHead = nullptr;
    psSource->psTail = nullptr;
    psSource->un16BlocksHeld = 0;
    vSetTotalBits(psSource, 0);
}

} // namespace

OSAL_RETURN_CODE_ENUM OSAL_eBufferMoveBlocks(OSAL_BUFFER_OBJECT hDestination, OSAL_BUFFER_OBJECT hSource)
{
    BufferRef sDestination;
    BufferRef sSource;
    if (!bResolve(hDestination, &sDestination) || !bResolve(hSource, &sSource))
    {
        return OSAL_ERROR_INVALID_INPUT;
    }
    if (sDestination.psBuffer->hPool == sSource.psBuffer->hPool)
    {
        // One pool, one lock: the checks and the relinking see the same chains.
        PoolLock tLock(sSource.psPool);
        if (!tLock.bHeld())
        {
            return OSAL_ERROR;
        }
        BUFFER_STRUCT* psSource = sSource.psBuffer;
        BUFFER_STRUCT* psDestination = sDestination.psBuffer;
        if (psSource->un8PendingBits != 0)
        {
            return OSAL_ERROR;
        }
        if (psDestination == psSource)
        {
            return OSAL_SUCCESS;
        }
        if (bChainMovable(psSource) && bTailJoinable(psDestination))
        {
            vMoveChain(psDestination, psSource);
            // An empty source must not wake a reader for nothing; the destination has data now.
            if (psSource->hReadSem != nullptr)
            {
                (void)OSAL_eSemTake(psSource->hReadSem, OSAL_OBJ_TIMEOUT_NONE);
            }
            vGiveReadSem(psDestination);
            return OSAL_SUCCESS;
        }
    }
    // Blocks of another pool, or partial bytes that a copy realigns: copy without loss.
    return OSAL_eBufferAppend(hDestination, hSource);
}

size_t OSAL_tBufferVisitBytes(OSAL_BUFFER_OBJECT hBuffer, size_t tOffset, size_t tLength,
                              OSAL_BUFFER_VISITOR_HANDLER pfVisit, void* pvArg)
{
    BufferRef sRef;
    if (pfVisit == nullptr || !bResolve(hBuffer, &sRef))
    {
        return 0;
    }
    PoolLock tLock(sRef.psPool);
    if (!tLock.bHeld() || bBufferHasPartial(sRef.psBuffer))
    {
        return 0;
    }
    size_t tDone = 0;
    for (const BLOCK_STRUCT* psBlock = sRef.psBuffer->psHead; psBlock != nullptr && tDone < tLength;
         psBlock = psBlock->psNext)
    {
        const size_t tBytes = tBlockBytes(psBlock);
        if (tOffset >= tBytes)
        {
            tOffset -= tBytes;
            continue;
        }
        const size_t tPiece = (tBytes - tOffset < tLength - tDone) ? tBytes - tOffset : tLength - tDone;
        pfVisit(psBlock->pun8Read + tOffset, tPiece, pvArg);
        tDone += tPiece;
        tOffset = 0;
    }
    return tDone;
}
