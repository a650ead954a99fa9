// The data-service manager: the single owner of every data service. It runs the library task
// "DSM" (dual queue: requests on the main queue are served before payloads on the secondary one)
// and does all of its work there: registering and removing services, attaching and detaching the
// module's data link, following decoders, running the services' timers, keeping the receiver
// position and calling the services' callbacks. Other tasks post it requests (event 51 with a
// sub-code); every posting function returns FALSE (or 41) when its event cannot be allocated or
// queued, and none of them blocks forever on the DSM's own full queue.
//
// The manager reaches the payload demultiplexer, the module, the decoders, the receiver-position
// object and the result-list support through one table of operations (DATA_PEERS_STRUCT) that the
// library installs once those modules are linked in; an empty slot means "that module is absent"
// and the manager then frees what it would have handed on.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/kra_event.h"
#include "core/kra_object.h"
#include "core/kra_string.h"
#include "core/kra_task.h"
#include "core/kra_types.h"
#include "data/dsm_service.h"
#include "osal/osal.h"

// =============================================================================================
// Requests
// =============================================================================================

typedef enum
{
    DATA_REQ_START = 0,            // start a service
    DATA_REQ_ERROR = 1,            // u32 error code; without service: every service
    DATA_REQ_SET_DMIS = 2,         // DMI items
    DATA_REQ_ATTACH_MODULE = 3,    // device name STRING, MODULE, data connection
    DATA_REQ_DETACH_MODULE = 4,    // MODULE in the second word
    DATA_REQ_REMOVE_SERVICE = 5,   // remove a service
    DATA_REQ_RELEASE_DECODERS = 6, // leave every decoder, then be removed
    DATA_REQ_ADD_DECODER = 7,      // DECODER_OBJECT (no service)
    DATA_REQ_REMOVE_DECODER = 8,   // DECODER_OBJECT (with or without service)
    DATA_REQ_DSRL_TARGETS = 9,     // result-list target-change record
    DATA_REQ_DEVICE_RADIUS = 10,   // DISTANCE_OBJECT owned by the request
    DATA_REQ_TIMER_EXPIRED = 11,   // the timed event's argument
    DATA_REQ_PRIVATE_EVENT = 12,   // 36 bytes filled by the service
    DATA_REQ_ENABLE_PRODUCT = 13,  // {u32 product id, u32 mask} (copied)
    DATA_REQ_DISABLE_PRODUCT = 14, // u32 product id
    DATA_REQ_PRODUCT_FAILED = 15,  // u32 product id
    DATA_REQ_TIME_SET = 16,        // the time of day became valid
    DATA_REQ_START_TIMER = 17,     // {u32 repeat, u32 seconds} (copied)
    DATA_REQ_STOP_TIMER = 18,      // stop the service timer
    DATA_REQ_DEVICE_POSITION = 19, // latitude, longitude, uptime stamp
    DATA_REQ_LAST = DATA_REQ_DEVICE_POSITION
} DATA_REQUEST_ENUM;

// Argument of requests 13 (enable a product).
typedef struct
{
    uint32_t un32ProductId; // product id
    uint32_t un32Mask;      // requested mask
} DATA_PRODUCT_REQUEST_STRUCT;

// Argument of request 17 (start the service timer).
typedef struct
{
    uint32_t un32Repeat;  // low byte: 1 repeats
    uint32_t un32Seconds; // period
} DATA_TIMER_REQUEST_STRUCT;

// The argument area of a request; the member used depends on the code.
typedef union
{
    void* pvArgument;                              // most codes: the pointer value itself
    uint8_t aun8Private[DATA_PRIVATE_EVENT_BYTES]; // 12: filled by the service
    DATA_PRODUCT_REQUEST_STRUCT sProduct;          // 13
    DATA_TIMER_REQUEST_STRUCT sTimer;              // 17
    struct
    {
        DATA_DMI_ITEM_STRUCT asInline[DATA_INLINE_DMIS]; // up to six items carried here
        DATA_DMI_ITEM_STRUCT* pasItems;                  // the items (inline or a separate block)
        uint32_t un32Count;                              // number of items
        uint8_t bFreeItems;                              // 1: pasItems is a "DATA:DMI List" block
    } sDmis;                                             // 2
    struct
    {
        STRING_OBJECT hDevice; // radio-hardware device name
        void* pvModule;        // MODULE_OBJECT
        void* pvConnection;    // the module's data connection
    } sAttach;                 // 3
    struct
    {
        void* pvUnused; // first word unused
        void* pvModule; // MODULE_OBJECT
    } sDetach;          // 4
    struct
    {
        OSAL_FIXED_OBJECT_STRUCT sLatitude;  // 8-byte record
        OSAL_FIXED_OBJECT_STRUCT sLongitude; // 8-byte record
        uint32_t un32Seconds;                // uptime seconds of the post
        uint16_t un16Milliseconds;           // uptime milliseconds of the post
    } sPosition;                             // 19
} DATA_REQUEST_ARGS_UNION;

// The payload of event 51.
typedef struct
{
    uint32_t eCode;                 // DATA_REQUEST_ENUM
    DATA_MANAGER_STRUCT* psManager; // the service it concerns, or null
    DATA_REQUEST_ARGS_UNION uArgs;  // argument area
} DATA_REQUEST_STRUCT;

static_assert(KRAE_PAYLOAD_FITS<DATA_REQUEST_STRUCT>, "a request fits an event payload");

// The payload of event 55 (posted by the module's data connection on the secondary queue).
typedef struct
{
    uint16_t un16Dsi;             // data-service id
    uint32_t bWholeAu;            // non-zero: a complete access unit; zero: an SDTP frame
    OSAL_BUFFER_OBJECT hBuffer;   // the payload, owned by the manager from the post on
    OSAL_BLOCK_POOL_OBJECT hPool; // the DSI's block pool
} DATA_PAYLOAD_EVENT_STRUCT;

static_assert(KRAE_PAYLOAD_FITS<DATA_PAYLOAD_EVENT_STRUCT>, "a payload event fits");

// The payload of event 56 (the DSI status indication).
typedef struct
{
    void* pvIndication; // the module's reference-counted indication record
} DATA_STATUS_EVENT_STRUCT;

// =============================================================================================
// Neighbouring modules
// =============================================================================================

// The operations of other modules the manager calls; any slot may be empty.
typedef struct
{
    // Payload demultiplexer: data context of the attached link and per-service demultiplexers.
    KRA_OBJECT (*hCreateDataContext)(DATA_ROOT_STRUCT* psRoot, void* pvConnection);
    void (*vDestroyDataContext)(KRA_OBJECT hContext);
    // Events 55 and 56; the demultiplexer owns the payload from then on.
    void (*vHandleEvent)(KRA_OBJECT hContext, uint32_t un32Type, void* pvPayload);
    KRA_OBJECT (*hCreate)(KRA_OBJECT hContext, DATA_MANAGER_STRUCT* psManager, uint32_t un32Dsi);
    void (*vDestroy)(KRA_OBJECT hDemux);
    KRA_RETURN_CODE_ENUM(*eAddDsi)
    (KRA_OBJECT hDemux, uint16_t un16Dsi, uint32_t un32BufferSize, uint8_t bAllDmis);
    KRA_RETURN_CODE_ENUM (*eRemoveDsi)(KRA_OBJECT hDemux, uint16_t un16Dsi);
    KRA_RETURN_CODE_ENUM (*eRemoveAllDsis)(KRA_OBJECT hDemux);
    KRA_RETURN_CODE_ENUM(*eSetDmis)
    (KRA_OBJECT hDemux, const DATA_DMI_ITEM_STRUCT* pasItems, uint32_t un32Count);
    KRA_RETURN_CODE_ENUM (*eResendDmiFilters)(KRA_OBJECT hDemux, uint16_t un16Dsi, uint8_t un8Mode);
    KRA_RETURN_CODE_ENUM (*eCountDmis)(KRA_OBJECT hDemux, uint16_t un16Dsi, uint8_t* pun8Count);
    KRA_RETURN_CODE_ENUM(*eListDmis)
    (KRA_OBJECT hDemux, uint16_t un16Dsi, uint16_t* paun16Dmis, uint8_t un8Count);
    // Module and decoders: give back the hold the manager had (child / requester 2).
    BOOLEAN (*bModuleChildReleased)(void* pvModule, uint32_t un32Child);
    BOOLEAN (*bDecoderPostRelease)(void* pvDecoder, uint32_t un32Requester);
    // Receiver position.
    KRA_OBJECT (*hDeviceCreate)(KRA_OBJECT hParent);
    void (*vDeviceDestroy)(KRA_OBJECT hDevice);
    BOOLEAN(*bDeviceUpdatePosition)
    (KRA_OBJECT hDevice, const OSAL_FIXED_OBJECT_STRUCT* psLatitude,
     const OSAL_FIXED_OBJECT_STRUCT* psLongitude);
    // Result-list support: requests 9 and 10 (the request's argument goes with it), the removal
    // step of request 5, and the release of a service's result-list record.
    void (*vDsrlRequest)(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager, uint32_t un32Code,
                         void* pvArgument);
    void (*vDsrlRemove)(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager);
    void (*vDsrlFree)(DATA_MANAGER_STRUCT* psManager);
    // Frees the DISTANCE of a request 10 that nobody takes.
    void (*vDistanceDestroy)(void* pvDistance);
    // Reads the hardware description value from the open radio-hardware device.
    BOOLEAN (*bReadDiscoveryValue)(OSAL_FILE_OBJECT hFile);
    // Drops the manager's reference to a DSI status indication nobody takes.
    void (*vIndicationRelease)(void* pvIndication);
} DATA_PEERS_STRUCT;

// Installs the table (copied); null empties it. Call before DATA_hInitialize; a change while the
// manager runs is made with its root held.
void DATA_vSetPeers(const DATA_PEERS_STRUCT* psPeers);
// The installed table (never null).
const DATA_PEERS_STRUCT* DATA_psPeers(void);

// =============================================================================================
// The root
// =============================================================================================

// Module child / decoder requester number of the data-service manager.
inline constexpr uint32_t DATA_HOLDER_ID = 2;

// The DSM task's descriptor.
inline constexpr KRA_TASK_DESCRIPTOR_STRUCT DATA_TASK_DESCRIPTOR = {
    "DSM", 0x8000, 2, 1, 0, 32, KRAE_HANDLER_FLAG_DUAL_QUEUE};

// A followed decoder ("DATA:Decoder", list-embedded in the decoder list).
typedef struct
{
    void* pvDecoder;             // the DECODER_OBJECT (the list's key: keep it first)
    uint8_t bRemoving;           // 1 while the decoder is being removed
    OSAL_LL_OBJECT hSubscribers; // "DATA:DecoderSubs": subscribed managers
    OSAL_LL_ENTRY_OBJECT hEntry; // element in the decoder list
} DATA_DECODER_ENTRY_STRUCT;

// The root object "DATA" (own lock, no parent).
typedef struct DATA_ROOT_STRUCT
{
    OSAL_LL_OBJECT hServiceList;                     // "DATA:MgrList": managers by DSI, unique
    KRA_OBJECT hDevice;                              // receiver position object (child of the root)
    uint32_t un32PositionSeconds;                    // stamp of the last accepted position
    uint16_t un16PositionMilliseconds;               // its milliseconds
    OSAL_LL_OBJECT hDecoderList;                     // "DATA:DS Subs": decoder entries
    OSAL_LL_OBJECT hTimedEventList;                  // "DATA:TimedEvents": every timed event
    KRAE_OBJECT hEventHandler;                       // the DSM task's handler
    KRA_TASK_OBJECT hTask;                           // the "DSM" task
    KRA_OBJECT hPayloadContext;                      // demultiplexer context while a link is attached
    KRA_OBJECT hDataServicesTag;                     // "DataServices" tag (result-list support)
    STRING_OBJECT hLinkDevice;                       // device name of the attached module
    void* hLinkModule;                               // the attached MODULE_OBJECT
    uint8_t bLinkFailed;                             // a data-link failure was reported for all
    uint8_t bLinkAttached;                           // 1 while the data link is attached
    OSAL_TIME_NOTIFICATION_OBJECT hTimeNotification; // while a service waits for the time of day
    uint8_t bDiscoveryRead;                          // the hardware description was read
} DATA_ROOT_STRUCT;

// =============================================================================================
// Operations
// =============================================================================================

// Creates the root, its lists and the receiver-position object and installs "DSM". Stores the
// handler and the DEVICE object through the outputs (phDevice may be null). Null, with everything
// released, for a null handler output, a second manager, or any failure.
DATA_ROOT_STRUCT* DATA_hInitialize(KRAE_OBJECT* phEventHandler, KRA_OBJECT* phDevice);

// Frees what the root holds (remaining services and decoder entries included, so nothing
// leaks), then ends "DSM", which destroys the root. Nothing when the root cannot be locked.
void DATA_vUninitialize(DATA_ROOT_STRUCT* psRoot);

// The manager of this process; null when none.
DATA_ROOT_STRUCT* DATA_hRoot(void);

// An event of a type on the DSM handler (KRAE_ALLOC_FLAG_* flags); *ppvPayload gets its payload
// area. Null when there is no manager or no free event (never waits on the DSM's own task).
KRAE_EVENT_STRUCT* DATA_hAllocateEvent(uint32_t un32Type, uint32_t un32Flags, void** ppvPayload);
// Event 51 with the code and manager filled in and the rest of the request zeroed; the request
// through *ppsRequest. Null as for DATA_hAllocateEvent.
KRAE_EVENT_STRUCT* DATA_hAllocateRequest(uint32_t un32Code, DATA_MANAGER_STRUCT* psManager,
                                         uint32_t un32Flags, DATA_REQUEST_STRUCT** ppsRequest);

// Posts event 51 {code, manager, argument}: codes 13 and 17 copy 8 bytes from the argument,
// others store the pointer value. FALSE for code 19, a code above 19, a 13/17 without argument,
// or when the event cannot be allocated or queued.
BOOLEAN DATA_bPostRequest(DATA_MANAGER_STRUCT* psManager, uint32_t un32Code, void* pvArgument);
// The same for a service handle; FALSE for null or the bare offset.
BOOLEAN DATA_bPostServiceRequest(DATA_SERVICE_OBJECT hService, uint32_t un32Code, void* pvArgument);

// Posts request 3 with a STRING copy of the name; FALSE (the STRING destroyed) on failure.
BOOLEAN DATA_bAttachModule(const char* pacDeviceName, void* pvModule, void* pvConnection);
// Posts request 4 with the module in the second word.
BOOLEAN DATA_bDetachModule(void* pvModule);
// Posts request 19 with the uptime and copies of both values; FALSE for null values or failure.
BOOLEAN DATA_bPostDevicePosition(const OSAL_FIXED_OBJECT_STRUCT* psLatitude,
                                 const OSAL_FIXED_OBJECT_STRUCT* psLongitude);
// Posts request 10; the DISTANCE belongs to the request (the poster keeps it on FALSE).
BOOLEAN DATA_bPostDeviceLocation(DATA_SERVICE_OBJECT hService, void* pvDistance);

// The DSM task's event callback.
void DATA_vTaskHandler(KRA_OBJECT hRoot, KRAE_EVENT_STRUCT* psEvent);

// Registers with the root locked on the caller's task (the library's "call the DSM locked").
DATA_MANAGER_STRUCT* DATA_hCallLocked(DATA_MANAGER_STRUCT* (*tnFunction)(DATA_ROOT_STRUCT*, void*),
                                      void* pvArg);

// Registers the root's time-of-day notification (any change posts request 16); the OSAL code.
OSAL_RETURN_CODE_ENUM DATA_eRegisterTimeNotification(DATA_ROOT_STRUCT* psRoot);

// TRUE on the DSM task while it dispatches.
BOOLEAN DATA_bOnDsmTask(void);

// The manager is still registered (pointer search in the service list).
BOOLEAN DATA_bIsRegistered(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager);

// List compare functions: u32 first word, u16 first half-word, pointer equality, service DSI.
int16_t DATA_n16CompareUn32(void* pvA, void* pvB);
int16_t DATA_n16CompareUn16(void* pvA, void* pvB);
int16_t DATA_n16ComparePointer(void* pvA, void* pvB);
int16_t DATA_n16CompareServiceDsi(void* pvA, void* pvB);
