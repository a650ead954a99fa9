// The module's connections over the frame layer: link (kind 0: link start and link statistics),
// control (kind 1: commands and responses, indications and their confirmations), data (kind 2:
// data-service payloads) and audio (kind 3: opened by nobody).
//
// Each connection has a state (VQR_CONNECTION_STRUCT, a library object) given to the framework as
// the connection data at open, and a handler (VQR_n32LinkHandler, VQR_n32ControlHandler,
// VQR_n32DataHandler) that runs on the protocol's transmit task.
//
// Commands: VQR_eCommandSend allows one outstanding command per connection ("Synch"), tracks the
// written frame, retransmits it on time-out and hands the response's status back to the waiting
// sender ("Response"). Every outstanding command carries a generation number, kept with the
// retransmission record under one lock, so that a late response, a late time-out or a stale
// wake-up never completes or resends the next command and no payload is freed twice.
//
// Indications: decoded into records of the control connection's response store (vqr_ind.h),
// posted as event 57 to the handler argument's event handler, then confirmed to the module
// (0x4000 | code, the echoed transaction id and the code's extra field).
//
// Data payloads: routed by data-message id to the block pools that the data-service manager
// registered, and posted as event 55 to the manager's task.
//
// The modules that consume what the connections produce (the MODULE, the start-up state machine,
// the global metadata, the data-service manager) are reached through VQR_CONNECTION_HOOKS_STRUCT,
// which they register once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_event.h"
#include "core/kra_types.h"
#include "link/vqr_framework.h"
#include "link/vqr_ind.h"
#include "osal/osal.h"
#include "osal/osal_buffer.h"

// =============================================================================================
// Kinds, names and sizes
// =============================================================================================

inline constexpr uint8_t VQR_KIND_LINK = 0;    // link connection
inline constexpr uint8_t VQR_KIND_CONTROL = 1; // control connection
inline constexpr uint8_t VQR_KIND_DATA = 2;    // data connection
inline constexpr uint8_t VQR_KIND_AUDIO = 3;   // audio connection
inline constexpr uint8_t VQR_KIND_NONE = 255;  // VQR_un8Kind without a state

inline constexpr uint32_t VQR_RESPONSE_DEPTH = 64;          // records of the control connection's store
inline constexpr uint32_t VQR_LINK_STATISTICS = 5;          // u32 statistics of 0x0005
inline constexpr uint32_t VQR_BLOCK_POOL_BLOCK_BYTES = 352; // blocks of a data-service pool
inline constexpr uint32_t VQR_COMMAND_EXTRA_WAIT_MS = 1000; // sender waits retries x time-out + this
inline constexpr uint8_t VQR_STATUS_WAITING = 3;            // record status while waiting
inline constexpr size_t VQR_DEST_DMIS_MAX = 96;             // ids of one payload-destination registration

// Notices to the control connection (framework handler message kind 3).
inline constexpr uint32_t VQR_NOTICE_LINK = 0;         // from the frame layer: to the state machine
inline constexpr uint32_t VQR_NOTICE_PAYLOAD_DEST = 1; // from the data-service manager: a registration

// Events posted by the connections.
inline constexpr uint32_t VQR_EVENT_INDICATION = KRAE_EVENT_TYPE_MODULE_INDICATION; // 57, to the MODULE
inline constexpr uint32_t VQR_EVENT_DATA_PAYLOAD = KRAE_EVENT_TYPE_DATA_PAYLOAD;    // 55, to the DSM

// Results of VQR_eCommandSend.
typedef enum
{
    VQR_COMMAND_SUCCESS = 0,     // the response's status was 0 or 1 (or an untracked send was queued)
    VQR_COMMAND_FAILED = 1,      // status 2 or 3, no response in time, or not sent
    VQR_COMMAND_ERROR = 2,       // any other status (255: retries ran out)
    VQR_COMMAND_BAD_ARGUMENT = 3 // the framework refused the arguments
} VQR_COMMAND_RESULT_ENUM;

// =============================================================================================
// Records
// =============================================================================================

// Payload 55 to the data-service manager (secondary queue): the buffer and its pool now belong to
// the manager, which frees the buffer with STI_bPayloadFree.
typedef struct
{
    uint16_t un16Dsi;             // data-service id of the destination
    uint32_t un32Mark;            // the payload's mark byte (non-zero: a whole access unit)
    OSAL_BUFFER_OBJECT hBuffer;   // the payload's bytes
    OSAL_BLOCK_POOL_OBJECT hPool; // the destination's pool
} VQR_DATA_PAYLOAD_EVENT_STRUCT;

// Payload 57 to the MODULE (secondary queue): the record, which the consumer releases once.
typedef struct
{
    VQR_INDICATION_RECORD_STRUCT* psRecord; // the indication record
} VQR_INDICATION_EVENT_STRUCT;

// A payload-destination registration, handed over by the data-service manager through
// STI_bConnectionNotice(control connection, VQR_NOTICE_PAYLOAD_DEST, its address). It must be an
// OSAL allocation (OSAL_pvMemoryAllocate); the control connection frees it.
typedef struct
{
    uint16_t un16Dsi;                      // data-service id
    uint16_t aun16Dmis[VQR_DEST_DMIS_MAX]; // data-message ids
    uint8_t un8Count;                      // ids in aun16Dmis (at most 96 are used)
    uint32_t un32BufferSize;               // bytes a buffer of the service may need
} RDS_NEW_PAYLOAD_DEST_STRUCT;

// A data-service pool: an entry of the control connection's block-pool list (a library object).
typedef struct
{
    uint16_t un16Dsi;             // data-service id (the list's sort key)
    OSAL_BLOCK_POOL_OBJECT hPool; // "VQR:BlkPool (DSI: %u)" of 352-byte blocks
} VQR_BLOCK_POOL_ENTRY_STRUCT;

// An entry of the data list: a data-message id and where its payloads go.
typedef struct
{
    uint16_t un16Dmi;             // data-message id (the list's sort key)
    OSAL_LL_OBJECT hDestinations; // "VQR:DestPools": VQR_BLOCK_POOL_ENTRY_STRUCT references
} VQR_DATA_LIST_ENTRY_STRUCT;

// The retransmission record of the link and control connections. Every field below the
// semaphores is read and written under hLock.
typedef struct
{
    STI_CONNECTION_OBJECT hConnection; // the framework connection to retransmit on
    OSAL_TIMER_OBJECT hTimer;          // "VQR:%s:ReTxTimer": its expiry posts a wake-up
    OSAL_SEM_OBJECT hSynch;            // "VQR:%s:Synch": held for the whole of one command
    OSAL_SEM_OBJECT hResponse;         // "VQR:%s:Response": given when the command is finished
    OSAL_SEM_OBJECT hLock;             // "VQR:%s:ReTxLock": guards the fields below
    uint16_t un16ExpectedCode;         // response code expected
    uint8_t un8ExpectedTransactionId;  // transaction id expected
    OSAL_BUFFER_OBJECT hPayload;       // payload kept for retransmission
    uint8_t un8Retries;                // retries left
    int32_t n32Timeout;                // time-out (ms)
    uint8_t un8Status;                 // 3 while waiting, 255 when retries ran out, else the response's
    uint32_t un32Generation;           // generation of the outstanding command, 0 when none
    uint32_t un32NextGeneration;       // last generation handed out
    uint32_t un32Finished;             // generation of the command last finished by the transmit task
    OSAL_BUFFER_OBJECT hInFlight;      // payload given to the transmit path, not yet tracked
    BOOLEAN bArmed;                    // the timer runs for the outstanding command
    uint32_t un32Expired;              // generation whose time-out is due to the wake-up, 0 when none
} VQR_RETX_STRUCT;

// The link connection's values.
typedef struct
{
    uint16_t un16LastOpcode;                       // last link opcode received
    uint8_t un8StartResult;                        // result byte of the link start's response
    uint32_t aun32Statistics[VQR_LINK_STATISTICS]; // from 0x0005
    uint32_t un32StateFrames;                      // 0x0002 frames
    uint32_t un32StateZero;                        // of them with value 0
    uint32_t un32StateOne;                         // with value 1
    uint32_t un32StateOther;                       // with another value
    uint32_t un32HeartbeatFrames;                  // 0x0003 frames
} VQR_LINK_VALUES_STRUCT;

// The last response the control connection received.
typedef struct
{
    uint16_t un16Code;        // code
    uint8_t un8TransactionId; // transaction id
    uint8_t un8Status;        // status
} VQR_LAST_RESPONSE_STRUCT;

// One connection's state: a library object "VQR:ConnArg:%u" (kind) with its own lock.
typedef struct
{
    uint8_t un8Kind;                            // VQR_KIND_...
    const char* pacName;                        // "Link", "Control", "Data", "Audio"
    VQR_RESPONSE_STORE_STRUCT* psResponseStore; // control: the indication records
    VQR_LAST_RESPONSE_STRUCT sLastResponse;     // control: last response
    VQR_LINK_VALUES_STRUCT sLink;               // link: values received
    VQR_INDICATION_RECORD_STRUCT* psCurrent;    // control: the record being decoded
    VQR_RETX_STRUCT* psRetx;                    // link and control: the retransmission record
    uint8_t un8TransactionCounter;              // control: next transaction id
    void* hGlobalMetadata;                      // control: the global-metadata object
    OSAL_LL_OBJECT hDataList;                   // control and data: "VQR:DataList"
    OSAL_LL_OBJECT hBlockPoolList;              // control: "VQR:BlockPoolList"
    void* pvOwner;                              // the start-up state machine that made it
} VQR_CONNECTION_STRUCT;

// =============================================================================================
// Hooks to the consumers
// =============================================================================================

// What the connections need of the modules that consume their output. Any slot may be null:
// the step that needs it then fails as its own failure (an indication is not posted and so not
// confirmed, a data payload is dropped, no global-metadata object is made and 0x0302 is not
// decoded, a link notice is lost).
typedef struct
{
    // The event handler of the control connection's handler argument (the MODULE), for event 57.
    KRAE_OBJECT (*hIndicationHandler)(void* pvHandlerArg);
    // Posts a link notice to the state machine that owns a connection (its event 5), without
    // waiting. TRUE when posted.
    BOOLEAN (*bLinkNotice)(void* pvOwner, uint32_t un32SubKind, uintptr_t tValue);
    // Allocates an event on the data-service manager's task (DATA_hAllocateEvent).
    KRAE_EVENT_STRUCT* (*hAllocateDataEvent)(uint32_t un32Type, uint32_t un32Flags, void** ppvPayload);
    // Makes / destroys the control connection's global-metadata object.
    void* (*hGlobalMetadataCreate)(void);
    void (*vGlobalMetadataDestroy)(void* hGlobalMetadata);
    // Reads indication 0x0302 into the record (may set its release function). TRUE when read.
    BOOLEAN(*bGlobalMetadataDecode)
    (STI_CONNECTION_OBJECT hConnection, OSAL_BUFFER_OBJECT hPayload, VQR_INDICATION_RECORD_STRUCT* psRecord);
} VQR_CONNECTION_HOOKS_STRUCT;

// Registers the hooks (the record must live as long as the process; null clears them).
void VQR_vConnectionHooksSet(const VQR_CONNECTION_HOOKS_STRUCT* psHooks);

// =============================================================================================
// States
// =============================================================================================

// Makes a connection's state. Kind 0: "Link" with a retransmission record. Kind 1: "Control" with
// the data list, with a response depth the response store (and its mutex), a retransmission
// record, the global-metadata object and the block-pool list. Kind 2: "Data" with the data list.
// Kind 3: "Audio". Returns the state, or null for another kind or any creation failure (what was
// made is destroyed).
VQR_CONNECTION_STRUCT* VQR_hConnectionCreate(void* pvOwner, uint8_t un8Kind, uint32_t un32ResponseDepth,
                                             OSAL_LL_OBJECT hDataList);

// Destroys a state under its lock: the retransmission record (timer, semaphores, a payload still
// held); for control also the response store (records still held by consumers keep it until
// their release), the global-metadata object, every data-list entry (its destination list), the
// data list, every block-pool entry (its pool) and the block-pool list; the data connection only
// forgets the data list. Close the framework connection first. Null does nothing.
void VQR_vConnectionDestroy(VQR_CONNECTION_STRUCT* psState);

// The connection's kind; VQR_KIND_NONE (255) without a state.
uint8_t VQR_un8Kind(STI_CONNECTION_OBJECT hConnection);

// The control connection's transaction counter before it is incremented (wraps at 256), under
// the state's lock; 0 for another kind, without a state, or when the lock fails.
uint8_t VQR_un8NextTransactionId(STI_CONNECTION_OBJECT hConnection);

// The control connection's global-metadata object; null for other kinds or without a state.
void* VQR_hGlobalMetadata(STI_CONNECTION_OBJECT hConnection);

// The state machine that made the connection's state; null without a state.
void* VQR_hOwner(STI_CONNECTION_OBJECT hConnection);

// The compare function of the data list and the block-pool list: the first u16 of each entry.
int16_t VQR_n16CompareUn16(void* pvData1, void* pvData2);

// =============================================================================================
// Commands
// =============================================================================================

// Sends a command payload and, with retries and a positive time-out on the link or control
// connection, waits up to retries x time-out + 1000 ms for its response. The payload belongs to
// this call whatever the result: it is freed when the framework refuses it, else by the transmit
// path when the command ends. *pun8Status (may be null) receives 255 when nothing was sent or no
// response came in time, 0 for a send without retries, else the record's status.
// VQR_COMMAND_SUCCESS (0): status 0 or 1; or an untracked send was queued.
// VQR_COMMAND_FAILED (1): no state, a kind above 2, a null payload, "Synch" could not be taken,
//   the framework did not queue it (engine stopped, queue full), status 2 or 3, or no response in
//   time (status 255).
// VQR_COMMAND_ERROR (2): any other status; 255 when the retries ran out.
// VQR_COMMAND_BAD_ARGUMENT (3): the framework refused the arguments.
// Must not be called on the protocol's transmit task (which would wait for itself).
VQR_COMMAND_RESULT_ENUM VQR_eCommandSend(STI_CONNECTION_OBJECT hConnection, OSAL_BUFFER_OBJECT hPayload,
                                         uint8_t un8Retries, int32_t n32Timeout, uint8_t* pun8Status);

// =============================================================================================
// Handlers (given to STI_hConnectionOpen; they run on the protocol's transmit task)
// =============================================================================================

// Link connection: link responses, statistics, link state; tracking, wake-ups. Returns 0.
int32_t VQR_n32LinkHandler(STI_CONNECTION_OBJECT hConnection, STI_PROTOCOL_ENGINE_OBJECT hEngine,
                           STI_HANDLER_MESSAGE_STRUCT* psMessage);
// Control connection: responses, indications and confirmations, notices; tracking, wake-ups.
// The handler argument is the MODULE. Returns 0.
int32_t VQR_n32ControlHandler(STI_CONNECTION_OBJECT hConnection, STI_PROTOCOL_ENGINE_OBJECT hEngine,
                              STI_HANDLER_MESSAGE_STRUCT* psMessage);
// Data connection: data payloads to their registered destinations. Returns 0.
int32_t VQR_n32DataHandler(STI_CONNECTION_OBJECT hConnection, STI_PROTOCOL_ENGINE_OBJECT hEngine,
                           STI_HANDLER_MESSAGE_STRUCT* psMessage);
