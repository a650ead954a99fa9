// The file-delivery message queue: a byte ring of fixed size holding variable-length messages
// (a 4-byte little-endian length, then the bytes; both may wrap at the ring's end), with a
// counting semaphore that counts the queued messages and a mutex that guards the ring. A client
// task puts over-the-air messages in; that client's collector thread waits for them and takes
// them one at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/rfd/rfd_platform.h"

// Statuses of the queue.
inline constexpr RFD_STATUS RFD_QUEUE_FULL_COUNT = 4;    // 256 messages queued already
inline constexpr RFD_STATUS RFD_QUEUE_NO_SPACE = 5;      // the message and its prefix do not fit
inline constexpr RFD_STATUS RFD_QUEUE_TOO_BIG = 6;       // the message is not shorter than the ring (or null)
inline constexpr RFD_STATUS RFD_QUEUE_EMPTY = 7;         // nothing to get
inline constexpr RFD_STATUS RFD_QUEUE_GIVE_FAILED = 14;  // the semaphore give failed: the put was undone
inline constexpr RFD_STATUS RFD_QUEUE_SMALL_BUFFER = 15; // the caller's buffer is too small: message dropped
inline constexpr RFD_STATUS RFD_QUEUE_CREATE_FAILED = 27; // the queue could not be made

inline constexpr uint32_t RFD_QUEUE_MAX_MESSAGES = 256; // messages queued at most
inline constexpr uint32_t RFD_QUEUE_PREFIX_BYTES = 4;   // the length before each message

// A queue (zero-filled "RFDLib:CallocRes").
typedef struct
{
    uint32_t un32Write;        // where the next message's length prefix goes
    uint32_t un32Read;         // where the oldest message's length prefix lies
    int32_t n32Count;          // messages put and not yet taken by a wait
    uint8_t* pun8Buffer;       // the ring, zero-filled at creation
    uint32_t un32Size;         // bytes of the ring
    RFD_MUTEX_HANDLE hMutex;   // guards offsets, count and ring
    RFD_SEMAPHORE_HANDLE hSem; // counts the queued messages (maximum 256)
} RFD_MSG_QUEUE_STRUCT;
typedef RFD_MSG_QUEUE_STRUCT* RFD_MSG_QUEUE_HANDLE;

// Makes a queue with a ring of un32Size bytes into *phQueue (cleared first). 0, or 27.
RFD_STATUS RFD_MSG_QUEUE_Create(RFD_MSG_QUEUE_HANDLE* phQueue, uint32_t un32Size);
// Frees the queue (no waiter may remain). 0, also for null.
RFD_STATUS RFD_MSG_QUEUE_Delete(RFD_MSG_QUEUE_HANDLE hQueue);
// Appends one message. 0; 4, 5, 6 refused (queue unchanged); 14 the wake-up failed (undone);
// 49 null queue.
RFD_STATUS RFD_MSG_QUEUE_PutMessage(RFD_MSG_QUEUE_HANDLE hQueue, const void* pvMessage, size_t tLength);
// Waits for a message to be there and counts it taken. 0, or the wait's status (50 timeout).
RFD_STATUS RFD_MSG_QUEUE_WaitForMessage(RFD_MSG_QUEUE_HANDLE hQueue, int32_t n32TimeoutMs);
// Copies the oldest message out and removes it. 0 with its length; 7 empty; 15 too small (the
// message is lost); 49 null queue. The length is 0 unless 0 is returned.
RFD_STATUS RFD_MSG_QUEUE_GetMessage(RFD_MSG_QUEUE_HANDLE hQueue, void* pvBuffer, size_t tSize,
                                    size_t* ptLength);

// The RFD message queue interface.
typedef struct
{
    decltype(&RFD_MSG_QUEUE_Create) eCreate;                 // 0
    decltype(&RFD_MSG_QUEUE_Delete) eDelete;                 // 1
    decltype(&RFD_MSG_QUEUE_PutMessage) ePutMessage;         // 2
    decltype(&RFD_MSG_QUEUE_WaitForMessage) eWaitForMessage; // 3
    decltype(&RFD_MSG_QUEUE_GetMessage) eGetMessage;         // 4
} RFD_MSG_QUEUE_INTERFACE_STRUCT;

extern const RFD_MSG_QUEUE_INTERFACE_STRUCT RFD_MSG_QUEUE;
