// Block pools and bit-addressable buffers: the carrier of every byte stream in the library
// (module payloads and frames on the serial link, access units and file chunks of the data
// services, cache records).
//
// A buffer is a first-in first-out sequence of bits held in a chain of fixed-size blocks. Both
// ends can be read and written, whole bytes or any number of bits (most significant bit of each
// byte first, bytes in stream order), with non-consuming peeks at any offset, direct access to
// a block's memory, appending one buffer to another and writing a buffer to a file. Buffers and
// blocks come from a block pool, which pre-allocates both as OSAL message queues, so nothing is
// allocated while data flows. Every operation takes the pool's lock for its duration.
//
// Every block keeps, in its header, the bits of its stream that do not fill whole bytes of its
// data: a head partial byte (not yet consumed low bits of a byte) in front of its bytes and a
// tail partial byte (bits written so far, from the most significant down) behind them. So a
// buffer may start or end in the middle of a byte, and the bytes of its blocks are whole bytes of
// the stream only while no block holds a partial byte; the operations that hand out block memory
// (iteration, writing to a file, the CRC walk) refuse a buffer that holds one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "osal/osal.h"

// The file handle of the file family (declared here as well, so this header does not depend on
// the order in which the OSAL headers are first included).
struct OSAL_FILE_STRUCT;
typedef OSAL_FILE_STRUCT* OSAL_FILE_OBJECT;

// ---------------------------------------------------------------------------------------------
// Handles, options and records
// ---------------------------------------------------------------------------------------------

typedef void* OSAL_BUFFER_OBJECT;    // handle of a buffer (its record in the pool's buffer queue)
typedef void* OSAL_BUFFER_BLOCK_HDL; // handle of one block handed out for direct access

// Pool option: lock with the port's critical section instead of the pool mutex (the pool's
// queues then use critical-section mode too).
inline constexpr uint32_t OSAL_BLOCK_POOL_OPTION_CRITICAL_SECTION = 0x01;
// Every accepted pool option.
inline constexpr uint32_t OSAL_BLOCK_POOL_OPTIONS_ALL = 0x01;

// Largest block size and block count of a pool (both are kept in 16 bits).
inline constexpr uint32_t OSAL_BLOCK_POOL_MAX_BLOCK_SIZE = 0xFFFF;
inline constexpr uint32_t OSAL_BLOCK_POOL_MAX_BLOCK_COUNT = 0xFFFF;

// What OSAL_eBlockPoolGetInfo reports.
typedef struct
{
    uint32_t un32Options;                // pool options
    uint16_t un16BlockSize;              // data bytes per block
    uint16_t un16BlockCount;             // blocks (and buffer records) in the pool
    uint32_t un32BlockSlotSize;          // bytes per block message: block size + block header
    uint32_t un32BlocksInUse;            // blocks now taken from the pool
    uint32_t un32HighestBlocksInUse;     // most blocks ever taken at once
    uint32_t un32FailedBlockAllocations; // block requests that found no free block
} OSAL_BLOCK_POOL_INFO_STRUCT;

// Results of an OSAL_eBufferBlocksIterate visitor.
inline constexpr uint8_t OSAL_BUFFER_ITERATE_STOP = 0;     // stop the walk
inline constexpr uint8_t OSAL_BUFFER_ITERATE_CONTINUE = 1; // go on (any value but 0 and 2)
inline constexpr uint8_t OSAL_BUFFER_ITERATE_REMOVE = 2;   // drop this block's bytes, go on

// Visitor of OSAL_eBufferBlocksIterate: the bytes of one block. Called under the pool lock, so
// it must not call buffer operations of the same pool.
typedef uint8_t (*OSAL_BUFFER_ITERATOR_HANDLER)(uint8_t* pun8Data, size_t tLength, void* pvArg);

// ---------------------------------------------------------------------------------------------
// Pools
// ---------------------------------------------------------------------------------------------

// Creates a pool of un32BlockCount buffer records and as many blocks of un32BlockSize bytes,
// named pacName ("OS:<name>:bufQ", "OS:<name>:blkQ", "OS:<name>:BlkPoolMutex"). *phPool is
// cleared first.
// OSAL_SUCCESS: *phPool holds the pool.
// OSAL_ERROR_INVALID_POINTER: null output or null name.
// OSAL_ERROR_UNSUPPORTED_OPTION: options other than 0 and 1.
// OSAL_ERROR_INVALID_INPUT: block size or count 0 or above 65535.
// OSAL_ERROR: the object, the mutex or a queue could not be made (nothing is left behind).
OSAL_RETURN_CODE_ENUM OSAL_eBlockPoolCreate(OSAL_BLOCK_POOL_OBJECT* phPool, const char* pacName,
                                            uint32_t un32BlockSize, uint32_t un32BlockCount,
                                            uint32_t un32Options);

// Deletes a pool with its queues and mutex. Buffers and blocks still held become invalid.
// OSAL_SUCCESS: deleted.
// OSAL_ERROR_INVALID_HANDLE: not a pool.
// OSAL_ERROR_CANNOT_DELETE_OBJECT: the pool lock could not be taken.
// Other codes: those of a queue, semaphore or object delete that failed.
OSAL_RETURN_CODE_ENUM OSAL_eBlockPoolDelete(OSAL_BLOCK_POOL_OBJECT hPool);

// Copies the pool's figures.
// OSAL_SUCCESS: filled. OSAL_ERROR_INVALID_POINTER: null output. OSAL_ERROR_INVALID_HANDLE:
// not a pool. OSAL_ERROR: the pool lock could not be taken.
OSAL_RETURN_CODE_ENUM OSAL_eBlockPoolGetInfo(OSAL_BLOCK_POOL_OBJECT hPool,
                                             OSAL_BLOCK_POOL_INFO_STRUCT* psInfo);

// Always null: pools are not looked up by name.
OSAL_BLOCK_POOL_OBJECT OSAL_hBlockPoolGetHandleByName(const char* pacName);

// Always OSAL_ERROR_UNSUPPORTED_API.
OSAL_RETURN_CODE_ENUM OSAL_eBlockPoolList(void);

// ---------------------------------------------------------------------------------------------
// Buffers
// ---------------------------------------------------------------------------------------------

// Takes an empty buffer from the pool without waiting. With bReadWait a read semaphore
// ("OS:BufferRead:<n>:Unknown") lets readers wait for data; with bBlockWait writes that ask for
// it may wait for a free block. un32Reserved must be 0.
// Returns the buffer; null for a non-zero reserved argument, an invalid pool, no free buffer
// record, or a read semaphore that could not be made.
OSAL_BUFFER_OBJECT OSAL_hBufferAllocate(OSAL_BLOCK_POOL_OBJECT hPool, BOOLEAN bReadWait, BOOLEAN bBlockWait,
                                        uint32_t un32Reserved);

// Returns a buffer and its blocks to the pool. Blocks handed out for direct reading or writing
// are unlinked and left to their holders (released by OSAL_eBufferReleaseBlock /
// OSAL_eBufferWriteBlock).
// OSAL_SUCCESS: freed.
// OSAL_ERROR_INVALID_HANDLE: null, or a buffer whose pool is not valid.
// OSAL_ERROR: the pool lock could not be taken, or the buffer was free already.
OSAL_RETURN_CODE_ENUM OSAL_eBufferFree(OSAL_BUFFER_OBJECT hBuffer);

// Whole bytes held; 0 for an invalid buffer.
size_t OSAL_tBufferGetSize(OSAL_BUFFER_OBJECT hBuffer);

// Bits held (bytes x 8 + pending bits); 0xFFFFFFFF when bytes x 8 does not fit 32 bits; 0 for
// an invalid buffer.
size_t OSAL_tBufferGetSizeInBits(OSAL_BUFFER_OBJECT hBuffer);

// The read and write operations return the count actually moved (bytes, or bits for the *Bits
// forms), 0 for an invalid buffer or a failed lock. Readers with a read semaphore first wait up
// to n32Timeout ms for data (negative: forever), then take what there is.

// Consumes up to tBytes bytes from the head into pvDestination, or discards them when it is null.
size_t OSAL_tBufferReadHead(OSAL_BUFFER_OBJECT hBuffer, void* pvDestination, size_t tBytes,
                            int32_t n32Timeout);

// Consumes up to tBits bits from the head into pvDestination from bit tDestinationBitOffset on
// (bit 0: the most significant bit of its first byte; the other bits are left as they are), or
// discards them when it is null.
size_t OSAL_tBufferReadHeadBits(OSAL_BUFFER_OBJECT hBuffer, void* pvDestination, size_t tDestinationBitOffset,
                                size_t tBits);

// Consumes up to tBytes bytes from the tail end into the end of pvDestination, so that the
// bytes keep their order (tBytes - k bytes at its start stay untouched when only k were there).
// 0 for a null destination. Stops at a block still handed out for direct writing.
size_t OSAL_tBufferReadTail(OSAL_BUFFER_OBJECT hBuffer, void* pvDestination, size_t tBytes,
                            int32_t n32Timeout);

// Discard up to tBytes bytes / tBits bits from the head, or tBytes bytes from the tail.
size_t OSAL_tBufferSeekHead(OSAL_BUFFER_OBJECT hBuffer, size_t tBytes);
size_t OSAL_tBufferSeekHeadBits(OSAL_BUFFER_OBJECT hBuffer, size_t tBits);
size_t OSAL_tBufferSeekTail(OSAL_BUFFER_OBJECT hBuffer, size_t tBytes);

// Copies up to tBytes bytes starting tOffset bytes after the head, without consuming.
// 0 for a null destination.
size_t OSAL_tBufferPeek(OSAL_BUFFER_OBJECT hBuffer, void* pvDestination, size_t tBytes, size_t tOffset);

// Copies up to tBits bits starting tSourceBitOffset bits after the head into pvDestination
// from bit tDestinationBitOffset on, without consuming. 0 for a null destination.
size_t OSAL_tBufferPeekBits(OSAL_BUFFER_OBJECT hBuffer, void* pvDestination, size_t tDestinationBitOffset,
                            size_t tBits, size_t tSourceBitOffset);

// Consumes bytes into pacDestination up to and including a NUL, or tMaximum bytes (the text is
// then not terminated). 0 for a null destination.
size_t OSAL_tBufferReadString(OSAL_BUFFER_OBJECT hBuffer, char* pacDestination, size_t tMaximum);

// Appends tBytes bytes, taking new tail blocks as needed; tBytes 0 only gives the read
// semaphore. bWait lets a block allocation wait for a free block when the buffer was allocated
// with bBlockWait; otherwise the write stops short when the pool has no free block.
size_t OSAL_tBufferWriteTail(OSAL_BUFFER_OBJECT hBuffer, const void* pvSource, size_t tBytes, BOOLEAN bWait);

// Appends tBits bits of pvSource from bit tSourceBitOffset on. bWait as for OSAL_tBufferWriteTail.
size_t OSAL_tBufferWriteTailBits(OSAL_BUFFER_OBJECT hBuffer, const void* pvSource, size_t tSourceBitOffset,
                                 size_t tBits, BOOLEAN bWait);

// Prepends tBytes bytes so that the source's first byte becomes the buffer's first byte, taking
// new head blocks as needed. When the pool runs out, the last k bytes of the source are in front
// of the old content and k is returned.
size_t OSAL_tBufferWriteHead(OSAL_BUFFER_OBJECT hBuffer, const void* pvSource, size_t tBytes, BOOLEAN bWait);

// Integer readers: consume (Read) or copy from tBitOffset bits after the head (Peek) tBits bits
// as a big-endian number, right-aligned in *p..Value: the first bit is the value's most
// significant. tBits must be 1-16, 1-32 or 1-64 by width. Bits that were not there are 0 in the
// value; the signed forms extend bit tBits - 1 when 1 < tBits < width.
// TRUE when all tBits bits were there. FALSE for a null output, a width outside the range
// (nothing consumed), or fewer bits than asked (the readers then consumed what there was).
BOOLEAN OSAL_bBufferReadBitsToUN16(OSAL_BUFFER_OBJECT hBuffer, uint16_t* pun16Value, size_t tBits);
BOOLEAN OSAL_bBufferReadBitsToN16(OSAL_BUFFER_OBJECT hBuffer, int16_t* pn16Value, size_t tBits);
BOOLEAN OSAL_bBufferReadBitsToUN32(OSAL_BUFFER_OBJECT hBuffer, uint32_t* pun32Value, size_t tBits);
BOOLEAN OSAL_bBufferReadBitsToN32(OSAL_BUFFER_OBJECT hBuffer, int32_t* pn32Value, size_t tBits);
BOOLEAN OSAL_bBufferReadBitsToUN64(OSAL_BUFFER_OBJECT hBuffer, uint64_t* pun64Value, size_t tBits);
BOOLEAN OSAL_bBufferReadBitsToN64(OSAL_BUFFER_OBJECT hBuffer, int64_t* pn64Value, size_t tBits);
BOOLEAN OSAL_bBufferPeekBitsToUN16(OSAL_BUFFER_OBJECT hBuffer, uint16_t* pun16Value, size_t tBits,
                                   size_t tBitOffset);
BOOLEAN OSAL_bBufferPeekBitsToN16(OSAL_BUFFER_OBJECT hBuffer, int16_t* pn16Value, size_t tBits,
                                  size_t tBitOffset);
BOOLEAN OSAL_bBufferPeekBitsToUN32(OSAL_BUFFER_OBJECT hBuffer, uint32_t* pun32Value, size_t tBits,
                                   size_t tBitOffset);
BOOLEAN OSAL_bBufferPeekBitsToN32(OSAL_BUFFER_OBJECT hBuffer, int32_t* pn32Value, size_t tBits,
                                  size_t tBitOffset);
BOOLEAN OSAL_bBufferPeekBitsToUN64(OSAL_BUFFER_OBJECT hBuffer, uint64_t* pun64Value, size_t tBits,
                                   size_t tBitOffset);
BOOLEAN OSAL_bBufferPeekBitsToN64(OSAL_BUFFER_OBJECT hBuffer, int64_t* pn64Value, size_t tBits,
                                  size_t tBitOffset);

// ---------------------------------------------------------------------------------------------
// Direct block access
// ---------------------------------------------------------------------------------------------

// Hands over the bytes of the first block that holds any: *ppun8Data and *ptLength receive them;
// they leave the buffer, and the block stays the holder's until OSAL_eBufferReleaseBlock.
// Returns the block; null for null outputs, an invalid buffer, an empty buffer, or a buffer
// whose head is in the middle of a byte.
OSAL_BUFFER_BLOCK_HDL OSAL_hBufferGetReadBlock(OSAL_BUFFER_OBJECT hBuffer, uint8_t** ppun8Data,
                                               size_t* ptLength, int32_t n32Timeout);

// Gives back a block of OSAL_hBufferGetReadBlock; a block with nothing left in it goes back to
// the pool.
// OSAL_SUCCESS: released. OSAL_ERROR_INVALID_HANDLE: null, or a block of an invalid pool.
// OSAL_ERROR: the pool lock could not be taken, or the block was not handed out for reading.
OSAL_RETURN_CODE_ENUM OSAL_eBufferReleaseBlock(OSAL_BUFFER_BLOCK_HDL hBlock);

// Hands out room at the tail for direct writing: the tail block when it has room, ends in whole
// bytes and is not handed out already, else a new tail block (bWait as for
// OSAL_tBufferWriteTail). *ppun8Data receives the write position, *ptLength the room left.
// Returns the block; null for null outputs, an invalid buffer or no free block.
OSAL_BUFFER_BLOCK_HDL OSAL_hBufferGetWriteBlock(OSAL_BUFFER_OBJECT hBuffer, uint8_t** ppun8Data,
                                                size_t* ptLength, BOOLEAN bWait);

// Commits tBytes bytes (at most the room handed out) written into a block of
// OSAL_hBufferGetWriteBlock; they join the buffer and the read semaphore is given. A block that
// is no longer the tail ends at its new write position.
// OSAL_SUCCESS: committed. OSAL_ERROR_INVALID_HANDLE: null, or a block of an invalid pool.
// OSAL_ERROR: the pool lock could not be taken, the block was not handed out for writing, or
// its buffer was freed meanwhile (the block then goes back to the pool and the bytes are lost).
OSAL_RETURN_CODE_ENUM OSAL_eBufferWriteBlock(OSAL_BUFFER_BLOCK_HDL hBlock, size_t tBytes);

// Calls pfVisit(data, length, pvArg) for each block from the head that holds bytes and is not
// handed out; OSAL_BUFFER_ITERATE_STOP ends the walk, OSAL_BUFFER_ITERATE_REMOVE drops that
// block's bytes (the block goes back to the pool), any other value goes on.
// OSAL_SUCCESS: walked. OSAL_ERROR_INVALID_INPUT: null buffer or visitor, or an invalid pool.
// OSAL_ERROR: the pool lock could not be taken, or the buffer holds a partial byte.
OSAL_RETURN_CODE_ENUM OSAL_eBufferBlocksIterate(OSAL_BUFFER_OBJECT hBuffer,
                                                OSAL_BUFFER_ITERATOR_HANDLER pfVisit, void* pvArg);

// Writes every block's bytes in order with OSAL_tFwrite(data, length, 1, file); with bConsume
// the written bytes leave the buffer.
// OSAL_SUCCESS: all written. OSAL_ERROR_INVALID_INPUT: null buffer or file, or an invalid pool.
// OSAL_ERROR: the pool lock could not be taken, the buffer holds a partial byte, or a write did
// not report 1 (what was written before it stays written, and consumed with bConsume).
OSAL_RETURN_CODE_ENUM OSAL_eBufferWriteToFile(OSAL_BUFFER_OBJECT hBuffer, BOOLEAN bConsume,
                                              OSAL_FILE_OBJECT hFile);

// Moves the whole content of hSource to the tail of hDestination.
// OSAL_SUCCESS: moved (nothing to do when both are the same buffer).
// OSAL_ERROR_INVALID_INPUT: a null or invalid buffer.
// OSAL_ERROR: the source holds a number of bits that is not a multiple of 8 (nothing moves).
// OSAL_ERROR_OUT_OF_MEMORY: the destination's pool ran out of blocks; the bytes that did not
// fit are still in the source.
OSAL_RETURN_CODE_ENUM OSAL_eBufferAppend(OSAL_BUFFER_OBJECT hDestination, OSAL_BUFFER_OBJECT hSource);

// ---------------------------------------------------------------------------------------------
// OSAL-internal
// ---------------------------------------------------------------------------------------------

// Moves the whole content of hSource to the tail of hDestination. When both come from the same
// pool, the source holds no partial byte and no block handed out for direct access, and the
// destination's tail block ends in whole bytes and is not handed out, the source's blocks are
// relinked onto the destination's tail as they are: no byte is copied, no block is taken, and
// the pool's figures do not change. Otherwise the bytes are copied as OSAL_eBufferAppend does,
// and taken from the source only once the destination holds them. A source emptied by the
// move no longer signals data on its read semaphore; the destination's is given.
// OSAL_SUCCESS: moved (nothing to do when both are the same buffer).
// OSAL_ERROR_INVALID_INPUT: a null or invalid buffer.
// OSAL_ERROR: the source holds a number of bits that is not a multiple of 8 (nothing moves), or
// the pool lock could not be taken.
// OSAL_ERROR_OUT_OF_MEMORY: only when copying: the destination's pool ran out of blocks; the
// bytes that did not fit are still in the source.
OSAL_RETURN_CODE_ENUM OSAL_eBufferMoveBlocks(OSAL_BUFFER_OBJECT hDestination, OSAL_BUFFER_OBJECT hSource);

// Visitor of OSAL_tBufferVisitBytes: one piece of a block's bytes.
typedef void (*OSAL_BUFFER_VISITOR_HANDLER)(const uint8_t* pun8Data, size_t tLength, void* pvArg);

// Walks tLength bytes starting tOffset bytes after the head, block piece by block piece, under
// the pool lock, without consuming. Returns the bytes visited (fewer when the buffer is
// shorter); 0 for an invalid buffer, a failed lock or a buffer holding a partial byte.
size_t OSAL_tBufferVisitBytes(OSAL_BUFFER_OBJECT hBuffer, size_t tOffset, size_t tLength,
                              OSAL_BUFFER_VISITOR_HANDLER pfVisit, void* pvArg);
