// The protocol and connection framework (STI): joins named connections to protocol drivers.
//
// A protocol driver (STI_PROTOCOL_DRIVER_STRUCT, a constant record of the driver) owns a device
// and knows how to frame and deframe; a connection owns a handler that is called with everything
// that arrives for it. Connections that name the same driver and the same device (user data)
// share one protocol, which runs two OSAL tasks: a transmit task "<driver>:TxRx" that serves an
// event queue (transmit requests, received frames, notices, wake-ups) and calls the connection
// handlers through the driver's transmit handler, and a receive task "<driver>:Rx" that calls the
// driver's receive step in a loop.
//
// Locking: the protocol list's mutex serialises opening and closing; each protocol's mutex guards
// its connection list and is held while a handler runs, so the handlers of one protocol never run
// at the same time. The protocol mutex is re-entrant for the task holding it, so a handler may
// call the dispatch and driver functions below (a retransmission from a wake-up handler does).
//
// Shut-down: closing the last connection of a protocol deletes its transmit task (its shutdown
// hook posts kind 7), which deletes the receive task (the receive loop ends at its "Control"
// test and posts kind 6); then the transmit task frees what it made and signals the closer.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "osal/osal.h"
#include "osal/osal_buffer.h"

// =============================================================================================
// Handles
// =============================================================================================

struct STI_CONNECTION_STRUCT;      // one open connection (private to the framework)
struct STI_PROTOCOL_ENGINE_STRUCT; // the tasks and queue of one protocol (private to the framework)

typedef struct STI_CONNECTION_STRUCT* STI_CONNECTION_OBJECT;           // handle of a connection
typedef struct STI_PROTOCOL_ENGINE_STRUCT* STI_PROTOCOL_ENGINE_OBJECT; // handle of a protocol engine

// =============================================================================================
// Constants
// =============================================================================================

// OSAL priority of both protocol tasks.
inline constexpr OSAL_TASK_PRIORITY_ENUM STI_TASK_PRIORITY = OSAL_TASK_PRIORITY_HIGH;
// Options of both protocol tasks.
inline constexpr uint32_t STI_TASK_OPTIONS = 0;
// Milliseconds the transmit task waits for a message before it reports to the monitor anyway.
inline constexpr int32_t STI_EVENT_QUEUE_WAIT_MS = 10000;
// Report interval (seconds) both tasks register with the task monitor.
inline constexpr uint32_t STI_MONITOR_REPORT_INTERVAL_S = 30;
// A task reports again once more than this many milliseconds have passed since its last report.
inline constexpr uint32_t STI_MONITOR_REPORT_PERIOD_MS = 9000;
// Bytes of a connection's formatted name "STI:Cxn:%s" (with its terminator).
inline constexpr size_t STI_CONNECTION_NAME_BYTES = 64;

// Kinds of the messages of a protocol's event queue (STI_EVENT_STRUCT::un32Kind).
inline constexpr uint32_t STI_EVENT_RECEIVED = 0; // receive step: a received frame (hBuffer)
inline constexpr uint32_t STI_EVENT_TRANSMIT = 1; // STI_eTransmit: a transmit request (sTransmit)
inline constexpr uint32_t STI_EVENT_NOTICE = 2;   // a link notice (sNotice)
inline constexpr uint32_t STI_EVENT_WAKEUP = 3;   // STI_bConnectionWakeup (hConnection)
inline constexpr uint32_t STI_EVENT_HALT = 4;     // STI_bProtocolHalt: later transmits are refused
inline constexpr uint32_t STI_EVENT_RX_ENDED = 6; // the receive task has ended
inline constexpr uint32_t STI_EVENT_SHUTDOWN = 7; // the transmit task is asked to end

// Kinds of a connection's handler message (STI_HANDLER_MESSAGE_STRUCT::un32Kind).
inline constexpr uint32_t STI_MESSAGE_RECEIVED = 0;    // pvValue: OSAL_BUFFER_OBJECT* slot of the frame
inline constexpr uint32_t STI_MESSAGE_TRANSMITTED = 1; // pvValue: STI_TRANSMIT_REQUEST_STRUCT*
inline constexpr uint32_t STI_MESSAGE_WAKEUP = 2;      // pvValue: null
inline constexpr uint32_t STI_MESSAGE_NOTICE = 3;      // pvValue: STI_NOTICE_STRUCT* {sub-kind, 0, value}

// Results of STI_eTransmit.
typedef enum
{
    STI_TRANSMIT_QUEUED = 0,      // queued; the payload belongs to the transmit path
    STI_TRANSMIT_NOT_QUEUED = 1,  // not queued; the caller keeps the payload
    STI_TRANSMIT_BAD_ARGUMENT = 3 // refused; the caller keeps the payload
} STI_TRANSMIT_RESULT_ENUM;

// =============================================================================================
// Messages
// =============================================================================================

// A transmit request (event kind 1; handler message kind 1).
typedef struct
{
    STI_CONNECTION_OBJECT hConnection; // the connection whose frame it is
    OSAL_BUFFER_OBJECT hPayload;       // the payload; a handler takes it by clearing this slot
    uint8_t un8Retries;                // retry count the sender asked for
    int32_t n32Timeout;                // time-out in milliseconds the sender asked for
} STI_TRANSMIT_REQUEST_STRUCT;

// A notice (event kind 2: {sub-kind, connection kind, value}; handler message kind 3:
// {sub-kind, 0, value}).
typedef struct
{
    uint32_t un32SubKind;        // what the notice is about (the receiving connection decides)
    uint32_t un32ConnectionKind; // kind of the connection it is for (0 in a handler message)
    uintptr_t tValue;            // the notice's value (a number or a record's address)
} STI_NOTICE_STRUCT;

// One message of a protocol's event queue.
typedef struct
{
    uint32_t un32Kind; // STI_EVENT_...
    union
    {
        OSAL_BUFFER_OBJECT hBuffer;            // kind 0: the received frame (slot cleared when taken)
        STI_TRANSMIT_REQUEST_STRUCT sTransmit; // kind 1: the transmit request
        STI_NOTICE_STRUCT sNotice;             // kind 2: the notice
        STI_CONNECTION_OBJECT hConnection;     // kind 3: the connection to wake up
    } u;
} STI_EVENT_STRUCT;

// What a connection's handler is called with; rewritten before every call.
typedef struct
{
    uint32_t un32Kind; // STI_MESSAGE_...
    void* pvValue;     // first value (see STI_MESSAGE_...)
    void* pvArg;       // the handler argument given at open
} STI_HANDLER_MESSAGE_STRUCT;

// A connection's handler: (connection, protocol engine, handler message) -> result.
typedef int32_t (*STI_CONNECTION_HANDLER)(STI_CONNECTION_OBJECT hConnection,
                                          STI_PROTOCOL_ENGINE_OBJECT hEngine,
                                          STI_HANDLER_MESSAGE_STRUCT* psMessage);

// =============================================================================================
// Protocol driver record
// =============================================================================================

// The constant record a protocol driver supplies, fields in this order.
typedef struct
{
    // 1: name, used in the names of the protocol's objects and tasks.
    const char* pacName;
    // 2: the kind word of a connection: (connection name, engine, connection, cursor over the
    // further arguments of the open; may be null).
    uint8_t (*un8ConnectionKind)(const char* pacConnectionName, STI_PROTOCOL_ENGINE_OBJECT hEngine,
                                 STI_CONNECTION_OBJECT hConnection, va_list* ptArgs);
    // 3: a connection of this kind is being closed.
    void (*vConnectionClose)(uint32_t un32Kind);
    // 4: 0 when two kinds are the same (one connection per kind and protocol).
    int32_t (*n32ConnectionCompare)(uint32_t un32KindA, uint32_t un32KindB);
    // 5: transmit-task stack bytes (0: no transmit task).
    uint32_t un32TxStackSize;
    // 6: on the transmit task: (task name, engine, user data, out queue depth, out transmit pool,
    // out receive pool, out control record) -> TRUE when made (nothing is left behind otherwise).
    BOOLEAN(*bCreate)
    (const char* pacTaskName, STI_PROTOCOL_ENGINE_OBJECT hEngine, void* pvUserData, uint32_t* pun32QueueDepth,
     OSAL_BLOCK_POOL_OBJECT* phTxPool, OSAL_BLOCK_POOL_OBJECT* phRxPool, void** ppvControl);
    // 7: on the transmit task at its end: (engine, control record).
    void (*vDestroy)(STI_PROTOCOL_ENGINE_OBJECT hEngine, void* pvControl);
    // 8: handles one message of the event queue: FALSE to go on, TRUE to end the transmit work.
    BOOLEAN (*bTxHandler)(STI_PROTOCOL_ENGINE_OBJECT hEngine, void* pvControl, STI_EVENT_STRUCT* psEvent);
    // 9: receive-task stack bytes (0: no receive task).
    uint32_t un32RxStackSize;
    // 10: on the receive task: (task name, engine, user data, driver word, in/out control slot:
    // the control record on entry, the receive context on success) -> TRUE when opened.
    BOOLEAN(*bRxOpen)
    (const char* pacTaskName, STI_PROTOCOL_ENGINE_OBJECT hEngine, void* pvUserData, uintptr_t tDriverWord,
     void** ppvControlSlot);
    // 11: on the receive task at its end: (engine, receive context).
    void (*vRxClose)(STI_PROTOCOL_ENGINE_OBJECT hEngine, void* pvRxContext);
    // 12: one receive step: (engine, receive context) -> result (not used by the loop).
    int32_t (*n32RxStep)(STI_PROTOCOL_ENGINE_OBJECT hEngine, void* pvRxContext);
    // 13: receive block size in bytes (handed to the receive open as its driver word).
    uint32_t un32RxBlockSize;
} STI_PROTOCOL_DRIVER_STRUCT;

// =============================================================================================
// Framework
// =============================================================================================

// Creates the protocol list and its mutex.
// TRUE: ready. FALSE: already initialised, or the mutex or the list could not be made (what was
// made is undone).
BOOLEAN STI_bInitialize(void);

// Destroys every protocol (its tasks, connections, mutex and list), then the protocol list and
// its mutex. Nothing when not initialised.
void STI_vUninitialize(void);

// =============================================================================================
// Connections
// =============================================================================================

// Opens a connection named pacName with a handler, its argument and a connection-data word on
// the driver and the device psDriver / pvUserData; the further arguments go to the driver's
// connection-kind operation (for the frame layer: the connection kind as an int). The first
// connection on a driver and device makes the protocol and starts its tasks.
// Returns the connection, or null: null name or driver, not initialised, the list mutex could not
// be taken, the device is in use by another driver, a connection of the same kind is open on the
// protocol already, or something could not be made (nothing is left behind).
STI_CONNECTION_OBJECT STI_hConnectionOpen(const char* pacName, STI_CONNECTION_HANDLER tnHandler,
                                          void* pvHandlerArg, void* pvConnectionData,
                                          const STI_PROTOCOL_DRIVER_STRUCT* psDriver, void* pvUserData, ...);

// Closes a connection and frees it; the last connection of a protocol ends its tasks and frees it
// (the call returns once both tasks have ended). Must not be called from a handler.
// TRUE: closed. FALSE: null or unknown connection, or the list mutex could not be taken.
BOOLEAN STI_bConnectionClose(STI_CONNECTION_OBJECT hConnection);

// Queues a payload for the connection's transmit path. bWait waits for a free event message.
// STI_TRANSMIT_QUEUED (0): queued; the payload now belongs to the transmit path.
// STI_TRANSMIT_NOT_QUEUED (1): the engine is not running (halted or after a device error), no
//   free message (without bWait, or when posting from the transmit task itself), or the queue
//   refused it; the caller keeps the payload.
// STI_TRANSMIT_BAD_ARGUMENT (3): null or unknown connection, null payload, or retries with a
//   time-out of 0; the caller keeps the payload.
STI_TRANSMIT_RESULT_ENUM STI_eTransmit(STI_CONNECTION_OBJECT hConnection, BOOLEAN bWait,
                                       OSAL_BUFFER_OBJECT hPayload, uint8_t un8Retries, int32_t n32Timeout);

// A byte-mode buffer from the protocol's transmit pool; null for an unknown connection, a
// protocol whose transmit task has not made its pools, or no free buffer.
OSAL_BUFFER_OBJECT STI_hPayloadAllocate(STI_CONNECTION_OBJECT hConnection);

// Frees a payload buffer. TRUE: freed. FALSE: null, or the buffer free failed.
BOOLEAN STI_bPayloadFree(OSAL_BUFFER_OBJECT hBuffer);

// The connection-data word given at open; null for a null or unknown connection.
void* STI_pvConnectionData(STI_CONNECTION_OBJECT hConnection);

// Posts a wake-up (kind 3) for the connection, urgent, not waiting.
// TRUE: posted. FALSE: null or unknown connection, no engine queue, or no free message.
BOOLEAN STI_bConnectionWakeup(STI_CONNECTION_OBJECT hConnection);

// Posts a notice (kind 2) {sub-kind, the connection's kind, value}, urgent, waiting for a free
// message (not waiting when called on the transmit task itself, which could never free one).
// TRUE: posted. FALSE: null or unknown connection, no engine, or the post failed.
BOOLEAN STI_bConnectionNotice(STI_CONNECTION_OBJECT hConnection, uint32_t un32SubKind, uintptr_t tValue);

// Posts a halt (kind 4), urgent, waiting (not on the transmit task itself); once handled, later
// transmits are refused. TRUE: posted. FALSE: null or unknown connection, no engine, or the
// post failed.
BOOLEAN STI_bProtocolHalt(STI_CONNECTION_OBJECT hConnection);

// =============================================================================================
// Dispatch (called by the driver's transmit handler on the transmit task)
// =============================================================================================

// Calls the handler of the connection of that kind with message kind 0 (the buffer slot) under
// the protocol mutex. Returns the handler's result; 0 when there is no such connection or the
// mutex could not be taken (the caller then still owns the buffer).
int32_t STI_n32DispatchReceived(STI_PROTOCOL_ENGINE_OBJECT hEngine, uint32_t un32Kind,
                                OSAL_BUFFER_OBJECT* phBufferSlot);

// Calls the handler of the connection of that kind with message kind 3 and {sub-kind, 0, value}
// under the protocol mutex. The handler's result; 0 when there is no such connection.
int32_t STI_n32DispatchNotice(STI_PROTOCOL_ENGINE_OBJECT hEngine, uint32_t un32ConnectionKind,
                              uint32_t un32SubKind, uintptr_t tValue);

// Calls the connection's handler with message kind 1 and the transmit request. The handler's
// result; 0 when the connection is no longer open on a protocol.
int32_t STI_n32Transmitted(STI_CONNECTION_OBJECT hConnection, STI_TRANSMIT_REQUEST_STRUCT* psRequest);

// Calls the connection's handler with message kind 2 under the protocol mutex. The handler's
// result; 0 when the connection is no longer open (a wake-up queued before its close).
int32_t STI_n32DispatchWakeup(STI_CONNECTION_OBJECT hConnection);

// =============================================================================================
// For protocol drivers
// =============================================================================================

// The engine's event queue, transmit pool, receive pool and the driver's control record (as made
// by the driver's create); null for a null engine or before the transmit task made them.
OSAL_QUEUE_OBJECT STI_hEventQueue(STI_PROTOCOL_ENGINE_OBJECT hEngine);
OSAL_BLOCK_POOL_OBJECT STI_hTransmitPool(STI_PROTOCOL_ENGINE_OBJECT hEngine);
OSAL_BLOCK_POOL_OBJECT STI_hReceivePool(STI_PROTOCOL_ENGINE_OBJECT hEngine);
void* STI_pvControlRecord(STI_PROTOCOL_ENGINE_OBJECT hEngine);

// The kind of a connection that is open on the engine's protocol (checked under the protocol
// mutex, so a connection closed since a message was queued is not touched).
// TRUE: *pun32Kind holds the kind. FALSE: null arguments, or the connection is not open there.
BOOLEAN STI_bConnectionKindGet(STI_PROTOCOL_ENGINE_OBJECT hEngine, STI_CONNECTION_OBJECT hConnection,
                               uint32_t* pun32Kind);

// Posts a copy of a message to an event queue with OSAL_QUEUE_FLAG_... allocation flags
// (OSAL_QUEUE_FLAG_URGENT puts it in front; OSAL_QUEUE_FLAG_BLOCK waits for a free message).
// TRUE: queued. FALSE: null arguments, no free message, or the put failed (nothing stays queued).
BOOLEAN STI_bEventPost(OSAL_QUEUE_OBJECT hQueue, const STI_EVENT_STRUCT* psEvent, uint32_t un32Flags);
