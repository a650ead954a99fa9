// Message queues of the OSAL: a fixed pool of fixed-size message buffers inside the queue object.
// A sender allocates a buffer from the queue, fills it and puts it; the receiver gets it, uses it
// and frees it back to the queue (or puts it again). Urgent messages go to the front, low-priority
// ones stay behind every normal message. Two semaphores do the waiting (free messages, pending
// messages); a lock (the queue's own semaphore, or the port's critical section) guards the lists.
#pragma once

#include <cstdint>

#include "osal/osal.h"
#include "osal/osal_sem.h"

// ---------------------------------------------------------------------------------------------
// Options, flags and records
// ---------------------------------------------------------------------------------------------

// Queue options (bits 0-2).
inline constexpr uint32_t OSAL_QUEUE_OPTION_FIXED_SIZE = 0x01;       // a put records the full message size
inline constexpr uint32_t OSAL_QUEUE_OPTION_VARIABLE_SIZE = 0x02;    // a put records the size given
inline constexpr uint32_t OSAL_QUEUE_OPTION_CRITICAL_SECTION = 0x04; // locked by the port's critical section
inline constexpr uint32_t OSAL_QUEUE_OPTIONS_ALL = 0x07;             // every accepted bit

// Message-allocation flags (bits 0-3).
inline constexpr uint32_t OSAL_QUEUE_FLAG_BLOCK = 0x01;    // wait forever for a free message
inline constexpr uint32_t OSAL_QUEUE_FLAG_NONBLOCK = 0x02; // do not wait (the default)
inline constexpr uint32_t OSAL_QUEUE_FLAG_URGENT = 0x04;   // delivered before every queued message
inline constexpr uint32_t OSAL_QUEUE_FLAG_LOW = 0x08;      // delivered after every queued message
inline constexpr uint32_t OSAL_QUEUE_FLAGS_ALL = 0x0F;     // every accepted bit

// What OSAL_eQueueGetInfo reports.
struct OSAL_QUEUE_INFO_STRUCT
{
    uint32_t un32Depth;                  // number of messages
    uint32_t un32MessageSize;            // bytes per message
    uint32_t un32Options;                // OSAL_QUEUE_OPTION_* bits in effect
    uint32_t un32FreeMessages;           // the allocation semaphore's current count
    uint32_t un32PendingMessages;        // the pending semaphore's current count
    uint32_t un32MessagesInUse;          // depth minus free messages
    uint32_t un32AllocationFailures;     // time-outs plus not-available results of the allocation semaphore
    OSAL_SEM_INFO_STRUCT sAllocationSem; // record of "OS:<name>:QAlloc"
    OSAL_SEM_INFO_STRUCT sPendingSem;    // record of "OS:<name>:QPend"
};

// ---------------------------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------------------------

// Creates a queue of un32Depth messages of un32MessageSize bytes. *phQueue is cleared first.
// OSAL_SUCCESS: *phQueue holds the queue.
// OSAL_ERROR_INVALID_POINTER: null output or null name.
// OSAL_ERROR_UNSUPPORTED_OPTION: options above 7.
// OSAL_ERROR_INVALID_INPUT: depth 0 or size 0 (or sizes too large to lay out).
// OSAL_ERROR: the queue lock could not be made.
// Other codes: those of the failing step (object, semaphore or list create); nothing is left behind.
OSAL_RETURN_CODE_ENUM OSAL_eQueueCreate(OSAL_QUEUE_OBJECT* phQueue, const char* pacName, uint32_t un32Depth,
                                        uint32_t un32MessageSize, uint32_t un32Options);

// Deletes a queue with its lists and semaphores; messages still held by users become invalid.
// OSAL_SUCCESS: deleted.
// OSAL_ERROR_INVALID_HANDLE: not a queue.
// OSAL_ERROR_CANNOT_DELETE_OBJECT: the queue lock could not be taken.
// Other codes: those of a list, semaphore or object delete that failed (what was deleted stays deleted).
OSAL_RETURN_CODE_ENUM OSAL_eQueueDelete(OSAL_QUEUE_OBJECT hQueue);

// Allocates a free message; *ppvData receives its data (cleared first).
// OSAL_SUCCESS: allocated.
// OSAL_ERROR_INVALID_POINTER: null output.
// OSAL_ERROR_UNSUPPORTED_FLAG: flags above 15.
// OSAL_ERROR_INVALID_HANDLE: not a queue.
// OSAL_MESSAGE_NOT_AVAILABLE: no free message (without OSAL_QUEUE_FLAG_BLOCK).
// OSAL_ERROR_MESSAGE_NOT_ALLOCATED: the queue lock could not be taken.
// OSAL_OBJECT_NOT_FOUND: the free list held no usable message.
// OSAL_ERROR: the free message was flagged allocated or queued already.
// Other codes: those of the allocation semaphore.
OSAL_RETURN_CODE_ENUM OSAL_eMessageAllocate(OSAL_QUEUE_OBJECT hQueue, void** ppvData, uint32_t un32Flags);

// Queues an allocated message with un32Size bytes (fixed-size queues record the full size).
// OSAL_SUCCESS: queued.
// OSAL_ERROR_INVALID_POINTER: null data.
// OSAL_ERROR_INVALID_HANDLE: the message's queue is not valid.
// OSAL_ERROR_INVALID_INPUT: size above the message size; or the pending semaphore could not be
//   given (the message is then taken back out and stays allocated to the caller).
// OSAL_ERROR_MESSAGE_NOT_ALLOCATED: the message is not allocated.
// OSAL_QUEUE_MESSAGE_ALREADY_QUEUED: the message is queued already.
// OSAL_ERROR: the queue lock could not be taken, or the move failed.
OSAL_RETURN_CODE_ENUM OSAL_eQueuePut(void* pvData, uint32_t un32Size);

// Takes the first pending message: *ppvData and *pun32Size receive it. n32Timeout as for
// OSAL_eSemTake. The receiver owns the message until it frees or puts it.
// OSAL_SUCCESS: received.
// OSAL_ERROR_INVALID_POINTER: a null output.
// OSAL_ERROR_INVALID_HANDLE: not a queue.
// OSAL_QUEUE_EMPTY: nothing pending (timeout 0).
// OSAL_TIMEOUT: nothing arrived in time.
// OSAL_ERROR: the queue lock could not be taken, or the pending list was inconsistent.
// Other codes: those of the pending semaphore.
OSAL_RETURN_CODE_ENUM OSAL_eQueueGet(OSAL_QUEUE_OBJECT hQueue, void** ppvData, uint32_t* pun32Size,
                                     int32_t n32Timeout);

// Frees an allocated (not queued) message back to its queue.
// OSAL_SUCCESS: freed.
// OSAL_ERROR_INVALID_POINTER: null data.
// OSAL_ERROR_INVALID_HANDLE: the message's queue is not valid.
// OSAL_ERROR: not exactly allocated (free or queued), or the queue lock could not be taken.
// OSAL_ERROR_INVALID_INPUT: the allocation semaphore could not be given.
OSAL_RETURN_CODE_ENUM OSAL_eMessageFree(void* pvData);

// Always null: queues are not looked up by name.
OSAL_QUEUE_OBJECT OSAL_hQueueGetHandleByName(const char* pacName);

// Reports a queue's figures.
// OSAL_SUCCESS: filled. OSAL_ERROR_INVALID_POINTER: null output. OSAL_ERROR_INVALID_HANDLE: not a queue.
// OSAL_ERROR: the queue lock could not be taken.
OSAL_RETURN_CODE_ENUM OSAL_eQueueGetInfo(OSAL_QUEUE_OBJECT hQueue, OSAL_QUEUE_INFO_STRUCT* psInfo);

// Always OSAL_ERROR_UNSUPPORTED_API.
OSAL_RETURN_CODE_ENUM OSAL_eQueueList(void);
