// Event handlers of library tasks: each handler owns one OSAL message queue, or two with a
// counting semaphore in front of them, of fixed-size event messages. Any task allocates an event
// from a handler's queue, writes its payload and posts it; the handler's own task receives the
// events one at a time and hands each to the handler's callback with the owning object. Events
// may be synchronous (the poster waits until the dispatch is over), retained (the sender keeps
// and re-posts it) or routed to the secondary queue of a dual-queue handler.
//
// The event numbers form one space shared by every library task (KRAE_EVENT_TYPE_ENUM); the
// framework gives meaning to 1-4 only, every other number belongs to the module that serves it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_types.h"
#include "osal/osal.h"

// ---------------------------------------------------------------------------------------------
// Event numbers
// ---------------------------------------------------------------------------------------------

// The one event-number space of the library. Several tasks serve the same number with a meaning
// of their own; the names follow the first meaning, the comment lists the others.
typedef enum
{
    KRAE_EVENT_TYPE_NONE = 0,            // no event (a null event reads as 0)
    KRAE_EVENT_TYPE_INITIALIZE = 1,      // posted when a handler is installed; unit/module start, CM load
    KRAE_EVENT_TYPE_STOP = 2,            // ends the task's loop (the task monitor's shutdown notice)
    KRAE_EVENT_TYPE_SLEEP = 3,           // the task monitor's sleep notice (never reaches a callback)
    KRAE_EVENT_TYPE_WAKEUP = 4,          // the task monitor's wake-up notice (never reaches a callback)
    KRAE_EVENT_TYPE_LINK_READY = 5,      // module unit / module: the link is ready
    KRAE_EVENT_TYPE_LINK_STOPPED = 6,    // module: the link has stopped
    KRAE_EVENT_TYPE_CHILDREN_DONE = 7,   // unit: modules done; module: decoder done; decoder: module stops
    KRAE_EVENT_TYPE_SHUTDOWN = 8,        // unit / module / decoder / DSM: stop or shut down; CM: release
    KRAE_EVENT_TYPE_RELEASE = 9,         // unit / module / decoder: release request or acknowledgement
    KRAE_EVENT_TYPE_NOTIFY = 10,         // add change-notification bits
    KRAE_EVENT_TYPE_REMOVE_DECODER = 11, // module: remove a decoder
    KRAE_EVENT_TYPE_REMOVE_MODULE = 12,  // unit: remove a module
    KRAE_EVENT_TYPE_ERROR = 13,          // an error code for the object
    KRAE_EVENT_TYPE_ATTACH = 14,         // module: attach to its unit; decoder: initialisation
    KRAE_EVENT_TYPE_UNIT_STOPS = 15,     // module: the unit stops; decoder: the module asks it to stop
    KRAE_EVENT_TYPE_TIME = 16,           // module: the module's time; decoder: adds bit 0x10
    KRAE_EVENT_TYPE_MODIFY_MASK = 17,    // change a change-notification mask
    KRAE_EVENT_TYPE_SAVE = 18,           // configuration manager: save "kra.cfg"
    KRAE_EVENT_TYPE_GMT_OFFSET_CHANGED = 19, // module: the OSAL GMT offset changed
    KRAE_EVENT_TYPE_STATUS_MONITOR = 21,     // module: a decoder switches the status monitor on or off
    KRAE_EVENT_TYPE_CHANNEL_CACHE = 22,      // decoder: channel-cache update run
    KRAE_EVENT_TYPE_RESEND_LISTS = 23,       // decoder: lock and skip lists changed
    KRAE_EVENT_TYPE_MINUTE_TICKER = 24,      // decoder: restart the minute ticker
    KRAE_EVENT_TYPE_SIGNAL_REFRESH = 25,     // decoder (radio glue): refresh the signal record
    KRAE_EVENT_TYPE_ANTENNA_STATE = 26,      // decoder (radio glue): re-announce the antenna state
    KRAE_EVENT_TYPE_PLAYBACK_FIRST = 27,     // decoder: first playback command
    KRAE_EVENT_TYPE_PLAYBACK_LAST = 32,      // decoder: last playback command
    KRAE_EVENT_TYPE_CHANNEL_CACHE_STEP = 33, // decoder: channel-cache step
    KRAE_EVENT_TYPE_PLAYBACK_WORD_1 = 35,    // decoder: a word for the playback object
    KRAE_EVENT_TYPE_PLAYBACK_WORD_2 = 36,    // decoder: a second word for the playback object
    KRAE_EVENT_TYPE_CHANNEL_LIST_MASK = 37,  // decoder: channel-list mask change
    KRAE_EVENT_TYPE_AUDIO_CONTROL = 38,      // decoder: audio control
    KRAE_EVENT_TYPE_VOLUME = 39,             // decoder: volume
    KRAE_EVENT_TYPE_SUBSCRIPTION_1 = 40,     // decoder: subscription-notice operation
    KRAE_EVENT_TYPE_SUBSCRIPTION_2 = 41,     // decoder: subscription-notice operation
    KRAE_EVENT_TYPE_SUBSCRIPTION_3 = 42,     // decoder: subscription-notice operation
    KRAE_EVENT_TYPE_BROADCAST_BANDS = 43,    // decoder: broadcast-favourite bands
    KRAE_EVENT_TYPE_BUFFERED_FAVORITES = 44, // decoder: buffered favourites
    KRAE_EVENT_TYPE_SCAN = 45,               // decoder: scan
    KRAE_EVENT_TYPE_BROWSE = 46,             // decoder: browse
    KRAE_EVENT_TYPE_TUNE = 47,               // decoder: tune
    KRAE_EVENT_TYPE_CHANNEL_BLEND = 48,      // decoder: channel blend
    KRAE_EVENT_TYPE_GAME_ALERT = 49,         // decoder: game alert
    KRAE_EVENT_TYPE_TRAFFIC_WEATHER = 50,    // decoder: traffic and weather now
    KRAE_EVENT_TYPE_DATA_REQUEST = 51,       // DSM: a request; programme-guide loader: run the replay
    KRAE_EVENT_TYPE_RFD_CLIENT_REQUEST = 52, // file-delivery client task: a request
    KRAE_EVENT_TYPE_CHANNEL_ART = 53,        // decoder: channel art update
    KRAE_EVENT_TYPE_PROGRAMME_GUIDE = 54,    // decoder: programme guide
    KRAE_EVENT_TYPE_DATA_PAYLOAD = 55,       // DSM: a data payload (secondary queue)
    KRAE_EVENT_TYPE_INDICATION = 56,         // decoder: a forwarded indication; DSM: data-service status
    KRAE_EVENT_TYPE_MODULE_INDICATION = 57,  // module: an indication record
    KRAE_EVENT_TYPE_FSM_STEP = 58,           // module: a start-up state-machine step
    KRAE_EVENT_TYPE_FSM_STOPPED = 59,        // module: the start-up state machine stopped
    KRAE_EVENT_TYPE_FIRMWARE_STEP = 60       // module: a firmware-update step
} KRAE_EVENT_TYPE_ENUM;

// ---------------------------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------------------------

// A handler (the body of its library object; see KRAE_HANDLER_STRUCT in kra_event.cpp).
typedef KRA_OBJECT KRAE_OBJECT;

// Payload bytes of an event. The 32-bit layout had 44; payloads hold pointers, so the host
// reserves twice that, rounded up to 16. Modules static_assert that their payload fits
// (KRAE_PAYLOAD_FITS).
inline constexpr size_t KRAE_EVENT_PAYLOAD_SIZE = 96;

// Event flags (field un8Flags).
inline constexpr uint8_t KRAE_EVENT_FLAG_RETAINED = 0x01;  // kept by its sender after dispatch
inline constexpr uint8_t KRAE_EVENT_FLAG_REUSED = 0x02;    // taken again while being dispatched
inline constexpr uint8_t KRAE_EVENT_FLAG_DISCARD = 0x04;   // freed by the handler's task without dispatch
inline constexpr uint8_t KRAE_EVENT_FLAG_RELEASING = 0x08; // a release is re-posting it (bookkeeping)
inline constexpr uint8_t KRAE_EVENT_FLAG_DEFERRED =
    0x10; // its dispatch ended during that re-post (bookkeeping)

// One queue message. The payload is aligned for any type a module puts there.
typedef struct KRAE_EVENT_STRUCT
{
    KRAE_OBJECT hHandler;  // the handler it was allocated on
    uint32_t un32Type;     // event number
    uint8_t un8Flags;      // KRAE_EVENT_FLAG_* bits
    OSAL_SEM_OBJECT hSync; // semaphore of a synchronous event, else null
    alignas(alignof(std::max_align_t)) uint8_t aun8Payload[KRAE_EVENT_PAYLOAD_SIZE]; // for the owning module
} KRAE_EVENT_STRUCT;

// The size of every event message in the handler's queues.
inline constexpr uint32_t KRAE_EVENT_MESSAGE_SIZE = static_cast<uint32_t>(sizeof(KRAE_EVENT_STRUCT));

// TRUE when a payload record fits an event's payload area (use in a static_assert).
template <typename T>
constexpr bool KRAE_PAYLOAD_FITS = sizeof(T) <= KRAE_EVENT_PAYLOAD_SIZE &&
                                   alignof(T) <= alignof(std::max_align_t);

// Allocation flags of KRAE_hAllocateEvent (combinable).
inline constexpr uint32_t KRAE_ALLOC_FLAG_URGENT = 0x01;    // delivered before every queued event
inline constexpr uint32_t KRAE_ALLOC_FLAG_RETAINED = 0x02;  // not freed after dispatch
inline constexpr uint32_t KRAE_ALLOC_FLAG_SYNC = 0x04;      // the poster waits for the dispatch
inline constexpr uint32_t KRAE_ALLOC_FLAG_SECONDARY = 0x08; // secondary queue (dual-queue handlers)
inline constexpr uint32_t KRAE_ALLOC_FLAG_LOW = 0x10;       // delivered after every queued event
inline constexpr uint32_t KRAE_ALLOC_FLAG_NO_WAIT = 0x20;   // a full queue fails the allocation at once

// Handler flags of KRAE_bInstallHandler.
inline constexpr uint32_t KRAE_HANDLER_FLAG_DUAL_QUEUE = 0x01; // two queues in front of one semaphore

// Results of KRAE_eDispatchEvent.
typedef enum
{
    KRAE_DISPATCH_CONTINUE = 0, // go on (also after a receive time-out)
    KRAE_DISPATCH_STOP = 1,     // event 2 arrived: end the task's loop
    KRAE_DISPATCH_INVALID = 2   // no handler
} KRAE_DISPATCH_RESULT_ENUM;

// The callback of a handler: the owning object and the event (read it with KRAE_eGetEvent; it
// must not be freed). Its result is ignored.
typedef void (*KRAE_EVENT_CALLBACK)(KRA_OBJECT hOwner, KRAE_EVENT_STRUCT* psEvent);

// ---------------------------------------------------------------------------------------------
// Queue interface
// ---------------------------------------------------------------------------------------------

// Reporter of a queue's figures: queue, label, index, argument; 1 asks for the next queue.
typedef uint32_t (*KRAE_QUEUE_REPORT_FUNCTION)(OSAL_QUEUE_OBJECT hQueue, const char* pacLabel,
                                               uint32_t un32Index, void* pvArg);

// The six operations behind a handler, in slot order.
typedef struct
{
    // 0: creates the queue object (a child of hParent) named after pacName with un32Depth messages
    //    per queue; null on failure, with everything made for it released.
    KRA_OBJECT (*hCreate)(KRA_OBJECT hParent, const char* pacName, uint32_t un32Depth);
    // 1: deletes the queues (and semaphore) and the object; stops at the first failure.
    //    KRA_RETURN_CODE_SUCCESS, KRA_RETURN_CODE_INVALID_OBJECT or KRA_RETURN_CODE_ERROR.
    KRA_RETURN_CODE_ENUM (*eDestroy)(KRA_OBJECT hQueueObject);
    // 2: the next message within the time-out (ms; -1 forever, 0 try), else null.
    KRAE_EVENT_STRUCT* (*hReceive)(KRA_OBJECT hQueueObject, int32_t n32Timeout);
    // 3: the OSAL queue that allocations with these KRAE_ALLOC_FLAG_* bits use; null when none.
    OSAL_QUEUE_OBJECT (*hSelect)(KRA_OBJECT hQueueObject, uint32_t un32AllocFlags);
    // 4: queues the event with its size. TRUE when sent; *pbAlreadyQueued becomes TRUE when the
    //    message was queued already (and the send is then FALSE).
    BOOLEAN(*bSend)
    (KRA_OBJECT hQueueObject, KRAE_EVENT_STRUCT* psEvent, uint32_t un32Size, BOOLEAN* pbAlreadyQueued);
    // 5: calls the reporter on each queue (diagnostics only).
    void (*vReport)(KRA_OBJECT hQueueObject, KRAE_QUEUE_REPORT_FUNCTION tnReport, void* pvArg);
} KRAE_QUEUE_INTERFACE_STRUCT;

// One queue per handler.
extern const KRAE_QUEUE_INTERFACE_STRUCT KRAE_SINGLE_QUEUE_INTERFACE;
// A main and a secondary queue; the main one is always emptied first.
extern const KRAE_QUEUE_INTERFACE_STRUCT KRAE_DUAL_QUEUE_INTERFACE;

// The single-queue operations (slots 0-5).
KRA_OBJECT KRAE_hSingleQueueCreate(KRA_OBJECT hParent, const char* pacName, uint32_t un32Depth);
KRA_RETURN_CODE_ENUM KRAE_eSingleQueueDestroy(KRA_OBJECT hQueueObject);
KRAE_EVENT_STRUCT* KRAE_hSingleQueueReceive(KRA_OBJECT hQueueObject, int32_t n32Timeout);
OSAL_QUEUE_OBJECT KRAE_hSingleQueueSelect(KRA_OBJECT hQueueObject, uint32_t un32AllocFlags);
BOOLEAN KRAE_bSingleQueueSend(KRA_OBJECT hQueueObject, KRAE_EVENT_STRUCT* psEvent, uint32_t un32Size,
                              BOOLEAN* pbAlreadyQueued);
void KRAE_bSingleQueueReport(KRA_OBJECT hQueueObject, KRAE_QUEUE_REPORT_FUNCTION tnReport, void* pvArg);

// The dual-queue operations (slots 0-5).
KRA_OBJECT KRAE_hDualQueueCreate(KRA_OBJECT hParent, const char* pacName, uint32_t un32Depth);
KRA_RETURN_CODE_ENUM KRAE_eDualQueueDestroy(KRA_OBJECT hQueueObject);
KRAE_EVENT_STRUCT* KRAE_hDualQueueReceive(KRA_OBJECT hQueueObject, int32_t n32Timeout);
OSAL_QUEUE_OBJECT KRAE_hDualQueueSelect(KRA_OBJECT hQueueObject, uint32_t un32AllocFlags);
BOOLEAN KRAE_bDualQueueSend(KRA_OBJECT hQueueObject, KRAE_EVENT_STRUCT* psEvent, uint32_t un32Size,
                            BOOLEAN* pbAlreadyQueued);
void KRAE_vDualQueueReport(KRA_OBJECT hQueueObject, KRAE_QUEUE_REPORT_FUNCTION tnReport, void* pvArg);

// ---------------------------------------------------------------------------------------------
// Handler and event operations
// ---------------------------------------------------------------------------------------------

// Creates a handler on the calling task as a child of hOwner (sharing its lock), with a single
// queue, or a dual queue for flag bit 0, of un32Depth messages each, and queues event 1.
// TRUE: *phHandler holds the handler. FALSE: no thread id, null output, a flag bit other than 0,
// or the handler, its queues or event 1 could not be made (nothing is left behind).
BOOLEAN KRAE_bInstallHandler(const char* pacName, KRA_OBJECT hOwner, KRAE_OBJECT* phHandler,
                             uint32_t un32Depth, KRAE_EVENT_CALLBACK tnCallback, uint32_t un32Flags);

// Destroys the handler's queue object (with every queued message) and then the handler.
// An invalid handle is ignored.
void KRAE_vDestroyHandler(KRAE_OBJECT hHandler);

// Allocates an event of a type on a handler; *ppvPayload (may be null) receives the payload area
// of KRAE_EVENT_PAYLOAD_SIZE bytes. Main-queue allocations wait for a free message, except on
// the handler's own task, which never waits on its own queue, and with KRAE_ALLOC_FLAG_NO_WAIT;
// secondary-queue allocations never wait. Returns the event, or null: invalid handler, no queue for the
// flags, no free message, or the synchronous event's semaphore could not be made.
KRAE_EVENT_STRUCT* KRAE_hAllocateEvent(KRAE_OBJECT hHandler, uint32_t un32Type, void** ppvPayload,
                                       uint32_t un32Flags);

// Queues the event on its handler; a synchronous event waits until the handler's task has
// dispatched it and is then freed here (a retained one is kept).
// TRUE: queued (or queued already). FALSE: null event, no handler or send operation (the event
// is untouched); a synchronous post from the handler's own task (it would wait for itself); or
// the send failed (the event is freed unless retained or re-used).
BOOLEAN KRAE_bPostEvent(KRAE_EVENT_STRUCT* psEvent);

// Allocates and posts an event without payload. FALSE for a null handler or when either fails.
BOOLEAN KRAE_bPostSimpleEvent(KRAE_OBJECT hHandler, uint32_t un32Type, uint32_t un32Flags);

// Gives up a retained event: it is freed by the handler's task (after the running dispatch, or
// when it reaches the queue's head, without a further callback). TRUE when done; FALSE for null,
// an event that is not retained, a handler that no longer validates, or a failed post.
BOOLEAN KRAE_bReleaseEvent(KRAE_EVENT_STRUCT* psEvent);

// Receives one event within the time-out (ms) and dispatches it: event 2 ends the loop, events
// 3 and 4 are swallowed, every other type goes to the callback. A callback receives a private
// copy of an ordinary event, so that an event it posts to its own handler (which re-uses the
// message) never overwrites what it is reading.
// KRAE_DISPATCH_CONTINUE (also after a time-out), KRAE_DISPATCH_STOP after event 2,
// KRAE_DISPATCH_INVALID for an invalid handler.
KRAE_DISPATCH_RESULT_ENUM KRAE_eDispatchEvent(KRAE_OBJECT hHandler, int32_t n32Timeout);

// The event's type (0 for a null event); *ppvPayload (may be null) receives its payload area.
uint32_t KRAE_eGetEvent(const KRAE_EVENT_STRUCT* psEvent, void** ppvPayload);
