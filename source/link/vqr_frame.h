// The frame layer over the UART: the protocol driver "VQRLL-UART" of the connection framework
// (vqr_framework.h). It turns connection payloads into frames on the serial device "radio:" and
// cuts the byte stream from the module back into frames, checks them and hands them to the
// framework, which passes each to the connection named by its type byte.
//
// Frame on the wire (multi-byte fields big-endian):
//   DE C6 | sequence | type (connection kind) | length n (2) | payload (n) | checksum (2)
// The checksum runs over sequence, type, length and payload. The receiver checks the type's
// length limits and the checksum with the type's low 5 bits, and hands the frame on with that
// masked type, so a frame is validated and dispatched as the same connection kind.
//
// The transmit side runs on the framework's transmit task, the receive side on its receive task;
// they meet only through the event queue and the receive pool.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/vqr_framework.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"
#include "osal/osal_file.h"

// =============================================================================================
// Frame format
// =============================================================================================

inline constexpr uint8_t VQRLL_SYNC_BYTE_1 = 0xDE;            // first sync byte
inline constexpr uint8_t VQRLL_SYNC_BYTE_2 = 0xC6;            // second sync byte
inline constexpr uint16_t VQRLL_SYNC_WORD_HALF = 0xDE00;      // sync word after a first sync byte
inline constexpr size_t VQRLL_SYNC_BYTES = 2;                 // sync bytes in front of the header
inline constexpr size_t VQRLL_HEADER_FIELD_BYTES = 4;         // sequence, type, length (2)
inline constexpr size_t VQRLL_HEADER_BYTES = 6;               // sync bytes and header fields
inline constexpr size_t VQRLL_CHECKSUM_BYTES = 2;             // checksum behind the payload
inline constexpr size_t VQRLL_FRAME_OVERHEAD = 8;             // header and checksum bytes of a frame
inline constexpr size_t VQRLL_OPCODE_BYTES = 2;               // opcode at the start of a payload
inline constexpr size_t VQRLL_FRAME_BUFFER_BYTES = 1408;      // transmit frame buffer
inline constexpr size_t VQRLL_FRAME_OFFSET_SEQUENCE = 2;      // frame offset of the sequence number
inline constexpr size_t VQRLL_FRAME_OFFSET_TYPE = 3;          // frame offset of the type
inline constexpr size_t VQRLL_FRAME_OFFSET_LENGTH = 4;        // frame offset of the payload length
inline constexpr size_t VQRLL_FRAME_OFFSET_PAYLOAD = 6;       // frame offset of the payload (opcode)
inline constexpr uint8_t VQRLL_TYPE_MASK = 0x1F;              // type bits the receiver uses
inline constexpr uint16_t VQRLL_CHECKSUM_SEED = 0x85A5;       // checksum over no bytes
inline constexpr uint16_t VQRLL_OPCODE_LINK_START = 0x0000;   // link start: resets the sequence
inline constexpr uint16_t VQRLL_OPCODE_LINK_DROPPED = 0x0003; // link frame the receiver drops

// Frame types (= connection kinds).
inline constexpr uint8_t VQRLL_TYPE_LINK = 0;    // link connection
inline constexpr uint8_t VQRLL_TYPE_CONTROL = 1; // control connection
inline constexpr uint8_t VQRLL_TYPE_DATA = 2;    // data connection
inline constexpr uint8_t VQRLL_TYPE_AUDIO = 3;   // audio connection

// Length limits of one frame type (indexed by the type's low 5 bits).
typedef struct
{
    uint16_t un16Minimum; // smallest payload length accepted
    uint16_t un16Maximum; // largest payload length accepted
    uint16_t un16Enabled; // the type is received when its low byte is non-zero
} VQRLL_LENGTH_LIMIT_STRUCT;

// Entries of the length-limit table.
inline constexpr size_t VQRLL_LENGTH_LIMIT_COUNT = 32;

// The receiver's length limits per type.
extern const VQRLL_LENGTH_LIMIT_STRUCT VQRLL_LENGTH_LIMITS[VQRLL_LENGTH_LIMIT_COUNT];

// The 16-bit frame checksum over tLength bytes, continuing from un16Checksum (start with
// VQRLL_CHECKSUM_SEED). Sent high byte first.
uint16_t VQRLL_un16Checksum(const uint8_t* pun8Bytes, size_t tLength, uint16_t un16Checksum);

// =============================================================================================
// Sizes of the driver
// =============================================================================================

inline constexpr uint32_t VQRLL_TASK_STACK_BYTES = 0x2000;    // stack of each protocol task
inline constexpr uint32_t VQRLL_RX_BLOCK_BYTES = 352;         // receive block size
inline constexpr uint32_t VQRLL_EVENT_QUEUE_DEPTH = 32;       // depth of the framework's event queue
inline constexpr uint32_t VQRLL_TX_POOL_BLOCKS = 16;          // blocks of the transmit pool
inline constexpr uint32_t VQRLL_TX_POOL_BLOCK_BYTES = 32;     // bytes per transmit block
inline constexpr uint32_t VQRLL_RX_POOL_BLOCKS = 128;         // blocks of the receive pool
inline constexpr uint32_t VQRLL_RX_POOL_BLOCK_BYTES = 352;    // bytes per receive block
inline constexpr size_t VQRLL_RING_BYTES = 5624;              // receive ring
inline constexpr int32_t VQRLL_READ_TIMEOUT_MS = 1000;        // serial read time-out
inline constexpr uint32_t VQRLL_EMPTY_READS_TOLERATED = 2;    // empty reads in a row before a notice
inline constexpr int32_t VQRLL_IOCTL_SET_READ_TIMEOUT = 1283; // serial control: read time-out

// Link notices the receive side posts (sub-kind, connection kind, value).
inline constexpr uint32_t VQRLL_NOTICE_LINK = 0;             // sub-kind of the receive side's notices
inline constexpr uint32_t VQRLL_NOTICE_VALUE_SILENT = 0;     // three empty reads in a row
inline constexpr uint32_t VQRLL_NOTICE_VALUE_READ_ERROR = 1; // the device read failed
inline constexpr uint32_t VQRLL_NOTICE_SUBKIND_MAX = 1;      // the transmit handler passes on 0 and 1

// Receive states.
inline constexpr uint8_t VQRLL_RX_STATE_HUNT = 1;     // looking for DE C6
inline constexpr uint8_t VQRLL_RX_STATE_HEADER = 2;   // collecting sequence, type, length
inline constexpr uint8_t VQRLL_RX_STATE_PAYLOAD = 3;  // waiting for the payload
inline constexpr uint8_t VQRLL_RX_STATE_CHECKSUM = 4; // collecting the checksum
inline constexpr uint8_t VQRLL_RX_STATE_DELIVER = 5;  // handing the frame on
inline constexpr uint8_t VQRLL_RX_STATE_DONE = 6;     // clearing for the next hunt

// =============================================================================================
// Records
// =============================================================================================

// The receive context; its own allocation "<receive task>:Ctrl".
typedef struct VQRLL_RX_STRUCT VQRLL_RX_STRUCT;

// The transmit control record; a zero-filled allocation "<transmit task>:Ctrl".
typedef struct
{
    OSAL_FILE_OBJECT hDevice;                    // the OSAL file of "radio:"
    uint8_t aun8Frame[VQRLL_FRAME_BUFFER_BYTES]; // frame being built (only its first bytes used)
    size_t tFrameLength;                         // bytes of the frame in the buffer, 0 when none
    uint8_t un8Sequence;                         // sequence number of the next frame written
    VQRLL_RX_STRUCT* psRx;                       // the receive context once open, else null
    BOOLEAN bDeviceInUse;                        // the receive side holds a use of the device file
} VQRLL_CTRL_STRUCT;

// One cursor over the receive ring.
typedef struct
{
    size_t tSize;      // ring size
    size_t tHeld;      // bytes held
    size_t tFirst;     // ring position of the first held byte
    uint8_t* pun8Ring; // ring storage
} VQRLL_CURSOR_STRUCT;

struct VQRLL_RX_STRUCT
{
    OSAL_FILE_OBJECT hDevice;                     // copied from the control record
    VQRLL_CURSOR_STRUCT sRead;                    // bytes not yet consumed
    VQRLL_CURSOR_STRUCT sLook;                    // look-ahead inside a frame
    uint8_t aun8Ring[VQRLL_RING_BYTES];           // ring storage
    uint8_t un8State;                             // VQRLL_RX_STATE_...
    uint16_t un16Sync;                            // 0, or VQRLL_SYNC_WORD_HALF after a 0xDE
    uint8_t aun8Header[VQRLL_HEADER_FIELD_BYTES]; // sequence, masked type, length (2)
    uint8_t un8HeaderHeld;                        // header bytes received so far
    uint16_t un16PayloadLength;                   // payload length (host order)
    uint16_t un16Checksum;                        // running checksum
    uint8_t aun8Checksum[VQRLL_CHECKSUM_BYTES];   // received checksum
    uint8_t un8ChecksumHeld;                      // checksum bytes received so far
    STI_PROTOCOL_ENGINE_OBJECT hEngine;           // the protocol engine
    uint32_t un32EmptyReads;                      // consecutive empty device reads
    OSAL_BLOCK_POOL_OBJECT hRxPool;               // the engine's receive pool (taken at open)
    OSAL_QUEUE_OBJECT hEventQueue;                // the engine's event queue (taken at open)
    VQRLL_CTRL_STRUCT* psCtrl;                    // the control record it was opened for, or null
};

// =============================================================================================
// The driver
// =============================================================================================

// The protocol driver record "VQRLL-UART".
extern const STI_PROTOCOL_DRIVER_STRUCT VQRLL_sProtocolDriver;

// Slot 2: the next further argument of the open (an int), masked to its low 5 bits; 0 without a
// cursor.
uint8_t VQRLL_un8ConnectionKind(const char* pacConnectionName, STI_PROTOCOL_ENGINE_OBJECT hEngine,
                                STI_CONNECTION_OBJECT hConnection, va_list* ptArgs);
// Slot 3: does nothing.
void VQRLL_vConnectionClose(uint32_t un32Kind);
// Slot 4: 0 when the low 8 bits are equal, else -1.
int32_t VQRLL_n32ConnectionCompare(uint32_t un32KindA, uint32_t un32KindB);

// Slot 6: makes the control record for the device file pvUserData, sets the queue depth to 32,
// creates the pools "<task>:TxPayload" (16 x 32) and "<task>:RxPayload" (128 x 352).
// TRUE: made. FALSE: a null argument or something could not be made (nothing is left behind).
BOOLEAN VQRLL_hCreate(const char* pacTaskName, STI_PROTOCOL_ENGINE_OBJECT hEngine, void* pvUserData,
                      uint32_t* pun32QueueDepth, OSAL_BLOCK_POOL_OBJECT* phTxPool,
                      OSAL_BLOCK_POOL_OBJECT* phRxPool, void** ppvControl);
// Slot 7: releases the receive side's use of the device file (when it holds one) and frees the
// record; nothing for a null record.
void VQRLL_vDestroy(STI_PROTOCOL_ENGINE_OBJECT hEngine, void* pvControl);

// Slot 8: handles one event message (received frame, transmit request, notice, wake-up). After
// any message it tests the device file's error indicator: when set it reports
// OSAL_ERROR_TASK_MONITOR_DEVICE_DRIVER_FAILURE and returns TRUE (the transmit work ends);
// else FALSE. TRUE also for a null record or message.
BOOLEAN VQRLL_bTxHandler(STI_PROTOCOL_ENGINE_OBJECT hEngine, void* pvControl, STI_EVENT_STRUCT* psEvent);

// Frames the request's payload with its connection's kind and writes it; a written frame (also
// after a failed device write) is reported to the connection with STI_n32Transmitted, whose
// handler may take the payload. The payload is freed unless taken, and the request's slot is
// cleared. A payload of 1400 bytes or more, or one that cannot be copied, or one for a
// connection no longer open, is not sent, not reported and freed.
void VQRLL_vPayloadTransmit(STI_PROTOCOL_ENGINE_OBJECT hEngine, STI_TRANSMIT_REQUEST_STRUCT* psRequest);

// Frames a payload with the given type and writes it at once; the caller keeps and frees it.
// Only on the transmit task (the frame buffer is the transmit side's).
// TRUE: a frame was written (its device write may have failed: see the error indicator).
// FALSE: null arguments, no control record, or the payload is too long or cannot be copied.
BOOLEAN VQRLL_bPayloadWrite(STI_PROTOCOL_ENGINE_OBJECT hEngine, uint8_t un8FrameType,
                            OSAL_BUFFER_OBJECT hPayload);

// Completes sequence number and checksum of the frame and writes it, going on after short writes
// until everything is written or a write moves nothing. The sequence number is reset to 0 first
// for a frame whose opcode is 0x0000, and advances (mod 256) after a write that did not fail.
// TRUE: written or a write failed. FALSE: null record or frame, or a frame length below 8 or
// above the frame buffer.
BOOLEAN VQRLL_bFrameWrite(VQRLL_CTRL_STRUCT* psCtrl, uint8_t* pun8Frame, size_t tFrameLength);

// Slot 10: makes the receive context for the control record in *ppvControlSlot, takes a use of
// the device file, sets the serial read time-out to 1000 ms and stores the context in the control
// record and in the slot. When the time-out cannot be set it reports
// OSAL_ERROR_TASK_MONITOR_DEVICE_DRIVER_FAILURE. TRUE: open. FALSE: null arguments, no memory,
// the use or the time-out failed (nothing is left behind).
BOOLEAN VQRLL_hRxOpen(const char* pacTaskName, STI_PROTOCOL_ENGINE_OBJECT hEngine, void* pvUserData,
                      uintptr_t tDriverWord, void** ppvControlSlot);
// Slot 11: frees the receive context (and forgets it in its control record).
void VQRLL_vRxClose(STI_PROTOCOL_ENGINE_OBJECT hEngine, void* pvRxContext);

// Slot 12: one device read into the ring and as many receive steps as the ring allows.
// 0: done (wait for more bytes). 1: the device read failed: error 42 was reported, the notice
// {0, 1, 1} posted, and the step waited out one read time-out so that a broken line is not
// polled in a tight loop. -1: null context.
int32_t VQRLL_n32Rx(STI_PROTOCOL_ENGINE_OBJECT hEngine, void* pvRxContext);

// =============================================================================================
// Receive context without a device (the receive step fed from memory)
// =============================================================================================

// Makes a receive context that delivers into hEventQueue with buffers from hRxPool (a device file
// may be null when bytes come only through VQRLL_tRxFeed). Null for a null pool or queue, or no
// memory.
VQRLL_RX_STRUCT* VQRLL_psRxCreate(const char* pacName, STI_PROTOCOL_ENGINE_OBJECT hEngine,
                                  OSAL_FILE_OBJECT hDevice, OSAL_BLOCK_POOL_OBJECT hRxPool,
                                  OSAL_QUEUE_OBJECT hEventQueue);
// Frees a context of VQRLL_psRxCreate. Null does nothing.
void VQRLL_vRxFree(VQRLL_RX_STRUCT* psRx);

// Commits tLength bytes to the ring as a device read would (in contiguous stretches, emptying a
// full ring) and runs the receive steps after each stretch. Returns the bytes taken (all of them;
// 0 for a null context or bytes).
size_t VQRLL_tRxFeed(VQRLL_RX_STRUCT* psRx, const uint8_t* pun8Bytes, size_t tLength);
