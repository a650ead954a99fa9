// Data services as the data-service manager knows them: the registration record a service fills,
// the manager object that stands for it (with the service's private area behind it), its products
// and data-service-id references, its state machine, the event bits of its callback, its timed
// events, and the service-side helpers. Every callback runs on the "DSM" task with the manager's
// root locked; the functions below may be called from any task and never block on "DSM".
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_event.h"
#include "core/kra_object.h"
#include "core/kra_types.h"
#include "osal/osal.h"

// =============================================================================================
// States, event bits, product states
// =============================================================================================

typedef enum
{
    DATA_STATE_INITIAL = 0,     // registered or restarted, not yet connected
    DATA_STATE_PENDING = 1,     // the module reports DSI status 2
    DATA_STATE_UNAVAILABLE = 2, // DSI status 4, or the time-of-day notification failed to register
    DATA_STATE_AVAILABLE = 3,   // DSI status 1; access units are delivered
    DATA_STATE_READY = 4,       // DSI status 0 (or no DSI needed); access units, timer and decoder events
    DATA_STATE_STOPPED = 5,     // removed; the last state a service sees
    DATA_STATE_ERROR = 6,       // failed; the error code tells why
    DATA_STATE_INVALID = 7      // getters that cannot lock; initial state of a DSI reference
} DATA_SERVICE_STATE_ENUM;

typedef enum
{
    DATA_EVENT_STATE = 0x1,             // data: DATA_STATE_CHANGE_STRUCT*
    DATA_EVENT_PAYLOAD = 0x2,           // data: an access unit (OSAL_BUFFER_OBJECT), owned by the service
    DATA_EVENT_TIMER = 0x4,             // data: the timed event's argument
    DATA_EVENT_DECODER_ADDED = 0x400,   // data: a decoder the service may subscribe to
    DATA_EVENT_DECODER_REMOVED = 0x800, // data: the decoder that goes away
    DATA_EVENT_DSRL = 0x2000,           // data: a result-list target-change record
    DATA_EVENT_PRIVATE = 0x4000,        // data: the 36-byte area of a private event
    DATA_EVENT_PRODUCT = 0x8000         // data: DATA_PRODUCT_EVENT_STRUCT*
} DATA_EVENT_ENUM;

typedef enum
{
    DATA_PRODUCT_ENABLED = 0,     // enabled, waiting for or following its DSI
    DATA_PRODUCT_FAILED = 1,      // failed (request 15 or a service error)
    DATA_PRODUCT_UNAVAILABLE = 2, // enabled but carried on no DSI
    DATA_PRODUCT_DISABLED = 4     // disabled (at creation, request 14, removal)
} DATA_PRODUCT_STATE_ENUM;

// Error codes stored with a change into ERROR.
inline constexpr uint32_t DATA_ERROR_NONE = 0;         // no error
inline constexpr uint32_t DATA_ERROR_DSI_FAILURE = 1;  // DSI subscription or status failure
inline constexpr uint32_t DATA_ERROR_LINK_FAILURE = 2; // data-link failure

// =============================================================================================
// Limits and defaults
// =============================================================================================

inline constexpr uint32_t DATA_NO_DSI = 0xFFFFFFFFu;            // tDsi of a service without DSI
inline constexpr uint32_t DATA_DSI_LAST = 0xFFFE;               // highest value that is a DSI
inline constexpr uint16_t DATA_DSI_NONE = 0xFFFF;               // DSI of a product record without DSI
inline constexpr uint16_t DATA_DSI_ALL = 0xFFFF;                // "every DSI" for the DMI-filter resend
inline constexpr uint32_t DATA_GENERIC_DSI_LIMIT = 1024;        // generic consumers take DSIs below this
inline constexpr uint32_t DATA_DEFAULT_AU_BUFFER = 204800;      // default access-unit buffer bytes
inline constexpr uint32_t DATA_TIMER_MAX_SECONDS = 4294967;     // seconds x 1000 still fits in 32 bits
inline constexpr uint32_t DATA_MS_PER_SECOND = 1000;            // timer periods are given in seconds
inline constexpr size_t DATA_PRIVATE_EVENT_BYTES = 36;          // argument area of a private event
inline constexpr size_t DATA_INLINE_DMIS = 6;                   // DMI items carried inside a request
inline constexpr size_t DATA_DISPLAY_NAME_SIZE = 64;            // "%s (dsi %u)" buffer
inline constexpr const char* DATA_GENERIC_NAME = "GenericData"; // default and generic service name

// Service-option bits (DATA_SERVICE_OPTIONS_STRUCT) and their defaults.
inline constexpr uint32_t DATA_OPTION_REF_DB_PATH = 0x1; // a reference-database path is given
inline constexpr uint32_t DATA_OPTION_NO_DEFAULT = 0x2;  // clear bDefault
inline constexpr uint32_t DATA_OPTION_VALUE = 0x4;       // a value is given
inline constexpr uint32_t DATA_OPTION_DEFAULT_VALUE = 4; // un32Value without DATA_OPTION_VALUE

// =============================================================================================
// Records
// =============================================================================================

struct DATA_MANAGER_STRUCT;
struct DATA_ROOT_STRUCT;

// The handle a service holds: the address of its private area inside its manager object.
typedef void* DATA_SERVICE_OBJECT;

// A service's event callback: (manager object, one DATA_EVENT_ENUM bit, data, user value).
typedef void (*DATA_EVENT_CALLBACK)(DATA_MANAGER_STRUCT* psManager, uint32_t un32Event, void* pvData,
                                    void* pvUser);

// A product the service offers.
typedef struct
{
    uint32_t un32ProductId;   // product id
    uint32_t un32AllowedMask; // the mask bits a caller may enable
} DATA_PRODUCT_STRUCT;

// Where a product (or a service) is carried.
typedef struct
{
    uint16_t un16Dsi;          // DSI, DATA_DSI_NONE for none
    uint32_t un32AuBufferSize; // access-unit buffer bytes of the DSI
    uint8_t bAllDmis;          // 1: every DMI the DSI announces is wanted
} DATA_DSI_INFO_STRUCT;

// Product-DSI function: TRUE when the product is carried; fills the DSI record.
typedef BOOLEAN (*DATA_PRODUCT_DSI_FUNCTION)(uint32_t un32ProductId, uint32_t un32Mask,
                                             DATA_DSI_INFO_STRUCT* psDsi);
// Product-state function: the product's new state for a DSI reference state and the DSI's DMIs.
typedef uint32_t (*DATA_PRODUCT_STATE_FUNCTION)(DATA_SERVICE_OBJECT hService, uint32_t un32ProductId,
                                                uint16_t un16Dsi, uint32_t un32DsiState,
                                                const uint16_t* paun16Dmis, uint8_t un8DmiCount);

// What a service fills to register (defaults from DATA_hInitRegistration).
typedef struct
{
    const char* pacDeviceName;                 // radio-hardware device of the module (required)
    const char* pacServiceName;                // service name (required; "GenericData")
    uint32_t un32PrivateSize;                  // bytes of the private area (0)
    uint8_t bReadDiscovery;                    // 1: the first start reads the hardware description (0)
    uint32_t tDsi;                             // own DSI; above 0xFFFE none (-1)
    uint8_t bAllDmis;                          // 1: all announced DMIs wanted at once (1)
    uint8_t bNeedsTime;                        // 1: connect only with a valid time of day (1)
    uint32_t un32AuBufferSize;                 // access-unit buffer bytes of the DSI (204800)
    uint32_t un32EventMask;                    // DATA_EVENT_ENUM bits wanted (0)
    DATA_EVENT_CALLBACK vEventCallback;        // the callback (none)
    uint8_t bPrefixDsi;                        // 1: access units carry the DSI in front (0)
    const DATA_PRODUCT_STRUCT* pasProducts;    // products (none)
    uint8_t un8NumProducts;                    // number of products (0)
    DATA_PRODUCT_DSI_FUNCTION bProductDsi;     // product-DSI function (none)
    DATA_PRODUCT_STATE_FUNCTION eProductState; // product-state function (none)
} DATA_REGISTRATION_STRUCT;

// One DMI wanted or no longer wanted.
typedef struct
{
    uint16_t un16Dmi; // data-multiplex id
    uint8_t bWanted;  // 1 wanted, 0 not
} DATA_DMI_ITEM_STRUCT;

// Data of DATA_EVENT_STATE.
typedef struct
{
    uint32_t un32Old; // previous state
    uint32_t un32New; // new state
} DATA_STATE_CHANGE_STRUCT;

// Data of DATA_EVENT_PRODUCT.
typedef struct
{
    uint32_t un32ProductId; // product id
    uint32_t un32Old;       // previous product state
    uint32_t un32New;       // new product state
} DATA_PRODUCT_EVENT_STRUCT;

// A product of a service ("%s:Product %u", list-embedded).
typedef struct
{
    uint32_t un32ProductId;    // product id (the list's sort key: keep it first)
    uint32_t un32AllowedMask;  // bits that may be enabled
    uint32_t un32State;        // DATA_PRODUCT_STATE_ENUM or a product-state function's value
    uint32_t un32EnabledMask;  // the mask enabled by request 13
    DATA_DSI_INFO_STRUCT sDsi; // where it is carried (DATA_DSI_NONE at creation)
} DATA_PRODUCT_ENTRY_STRUCT;

// A DSI the service follows ("DATA:DSIRef", list-embedded).
typedef struct
{
    uint16_t un16Dsi;            // DSI (the list's sort key: keep it first)
    uint32_t un32AuBufferSize;   // access-unit buffer bytes
    uint8_t bAllDmis;            // all DMIs wanted
    uint32_t un32State;          // DATA_SERVICE_STATE_ENUM value; 7 = not yet subscribed
    uint32_t un32Users;          // products on this DSI (1 at creation)
    OSAL_LL_ENTRY_OBJECT hEntry; // element in the service's DSI list
} DATA_DSI_REF_STRUCT;

// A timed event ("DATA:TimedEvent", zero-filled, list-embedded in the root's list).
typedef struct
{
    OSAL_TIMER_OBJECT hTimer;       // "DATA:Timer: %u (service %u)"
    KRAE_EVENT_STRUCT* psEvent;     // retained request 11, posted by the timer
    DATA_MANAGER_STRUCT* psManager; // the owning service
    OSAL_LL_ENTRY_OBJECT hEntry;    // element in the root's timed-event list
} DATA_TIMED_EVENT_STRUCT;

// DSI-state callback: (root, manager, reference, the reference's old state).
typedef void (*DATA_DSI_STATE_CALLBACK)(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager,
                                        DATA_DSI_REF_STRUCT* psRef, uint32_t un32OldState);

// The manager object of a service ("DATA:%s", child of the root); the private area follows.
typedef struct alignas(alignof(std::max_align_t)) DATA_MANAGER_STRUCT
{
    uint32_t un32EventMask;                     // current mask (request 6 clears 0x400)
    DATA_EVENT_CALLBACK vEventCallback;         // the callback
    void* pvUser;                               // callback's user value
    uint32_t un32RegisteredMask;                // mask as registered
    uint8_t bFavoritesSupport;                  // result-list favourites support
    uint8_t bDeviceLocationSupport;             // result-list device-location support
    KRA_OBJECT hDsrlManager;                    // result-list manager record, or null
    uint32_t eState;                            // DATA_SERVICE_STATE_ENUM
    uint32_t un32ErrorCode;                     // code stored with the last state change
    uint8_t bNeedsTime;                         // from the registration
    uint8_t bDemuxCreated;                      // 1 once the demultiplexer was created
    uint8_t bReadyHandled;                      // ready handler succeeded
    uint8_t bStopping;                          // set by request 6
    KRA_OBJECT hDeviceName;                     // "%s:SRH": NUL-terminated copy of the device name
    char acDisplayName[DATA_DISPLAY_NAME_SIZE]; // "%s (dsi %u)" or "%s"
    KRA_OBJECT hDemux;                          // the demultiplexer, or null
    OSAL_LL_ENTRY_OBJECT hListEntry;            // entry in the service list
    uint32_t tDsi;                              // own DSI, DATA_NO_DSI when none
    uint8_t bPrefixDsi;                         // from the registration
    DATA_PRODUCT_DSI_FUNCTION bProductDsi;      // from the registration, or null
    DATA_PRODUCT_STATE_FUNCTION eProductState;  // from the registration, or null
    OSAL_LL_OBJECT hProductList;                // "%s:Products", null without products
    DATA_DSI_STATE_CALLBACK vDsiStateCallback;  // plain or product variant
    OSAL_LL_OBJECT hDsiList;                    // "%s:DSIs"
    uint8_t bReadDiscovery;                     // from the registration
    DATA_TIMED_EVENT_STRUCT* hTimedEvent;       // the service timer of requests 17 and 18
} DATA_MANAGER_STRUCT;

// The bytes from a manager object to its private area (the handle of a null manager).
inline constexpr size_t DATA_PRIVATE_OFFSET = sizeof(DATA_MANAGER_STRUCT);

// The options record a service's start function accepts.
typedef struct
{
    uint32_t un32Options;     // DATA_OPTION_* bits
    const char* pacRefDbPath; // reference-database path (bit 0)
    uint32_t un32Value;       // value (bit 2)
} DATA_SERVICE_OPTIONS_STRUCT;

// What DATA_bReadServiceOptions fills.
typedef struct
{
    char* pacRefDbPath; // "DATA:RefDBPath" copy, or null
    uint8_t bDefault;   // 1 unless option bit 1
    uint32_t un32Value; // 4 unless option bit 2
} DATA_SERVICE_SETTINGS_STRUCT;

// State handlers of DATA_bHandleStateChange.
typedef struct
{
    BOOLEAN (*bReady)(void* pvArg);   // into AVAILABLE or READY (until it succeeds once)
    BOOLEAN (*bStopped)(void* pvArg); // into STOPPED
    BOOLEAN (*bError)(void* pvArg);   // into ERROR
} DATA_STATE_HANDLERS_STRUCT;

// =============================================================================================
// Registration and removal
// =============================================================================================

// Fills the defaults. Returns the record; null for null.
DATA_REGISTRATION_STRUCT* DATA_hInitRegistration(DATA_REGISTRATION_STRUCT* psRecord);

// Registers a service with the root locked; the user value becomes the handle. The service
// starts only with DATA_bStart. Returns the handle; null for: no record, no service or device
// name, no data-service manager, the lock, an allocation or a list operation failed, or another
// service holds the same DSI (the service list is unique by DSI). Nothing is left behind.
DATA_SERVICE_OBJECT DATA_hCreateService(const DATA_REGISTRATION_STRUCT* psRecord);

// The locked worker of DATA_hCreateService: the manager, or null (everything made is freed).
DATA_MANAGER_STRUCT* DATA_hRegisterService(DATA_ROOT_STRUCT* psRoot, const DATA_REGISTRATION_STRUCT* psRecord,
                                           void* pvUser);

// Destroys a service that never started or whose start failed. A service that holds a
// demultiplexer or timed events, or a call made on the "DSM" task (inside a callback), is
// removed through request 5 instead, so that nothing it holds leaks and no callback returns
// into freed memory. Invalid handles are ignored.
void DATA_vDestroyService(DATA_SERVICE_OBJECT hService);

// Frees a manager object with its device-name copy, result-list record, product and DSI lists.
void DATA_vFreeService(DATA_MANAGER_STRUCT* psManager);

// Posting functions: TRUE when posted; FALSE for a null or bare-offset handle, or when the
// event cannot be allocated or queued. A request for a service that is gone is dropped on "DSM".
BOOLEAN DATA_bStart(DATA_SERVICE_OBJECT hService);                                      // request 0
BOOLEAN DATA_bRemoveService(DATA_SERVICE_OBJECT hService);                              // request 5
BOOLEAN DATA_bRestartService(DATA_SERVICE_OBJECT hService);                             // request 6
BOOLEAN DATA_bReportError(DATA_SERVICE_OBJECT hService, uint32_t un32Code);             // request 1
BOOLEAN DATA_bReportProductError(DATA_SERVICE_OBJECT hService, uint32_t un32ProductId); // 15

// Allocates request 12 for the service and gives back its 36-byte argument area; the caller
// fills it and posts the event with KRAE_bPostEvent. Null for a bad handle or no event.
KRAE_EVENT_STRUCT* DATA_hAllocateServiceEvent(DATA_SERVICE_OBJECT hService, void** ppvArea);

// =============================================================================================
// Products
// =============================================================================================

// 41: null or invalid handle, lock failure, state STOPPED, ERROR or INVALID, or the post failed.
// 7: the product is not registered. 10: mask bits outside the allowed mask. 0: request 13 posted.
KRA_RETURN_CODE_ENUM DATA_eEnableProduct(DATA_SERVICE_OBJECT hService, uint32_t un32ProductId,
                                         uint32_t un32Mask);
// 41 / 7 as above; 0: request 14 posted.
KRA_RETURN_CODE_ENUM DATA_eDisableProduct(DATA_SERVICE_OBJECT hService, uint32_t un32ProductId);
// 10: null outputs. 41: null or invalid handle, lock failure. 7: product not registered. 0.
KRA_RETURN_CODE_ENUM DATA_eProductState(DATA_SERVICE_OBJECT hService, uint32_t un32ProductId,
                                        uint32_t* pun32EnabledMask, uint32_t* pun32State);

typedef BOOLEAN (*DATA_PRODUCT_ITERATOR)(DATA_SERVICE_OBJECT hService, uint32_t un32ProductId,
                                         uint32_t un32EnabledMask, uint32_t un32State, void* pvArg);
// Calls the function for each product under the service lock while it returns TRUE.
// 10: null function. 41: null or invalid handle, lock failure, other list failure.
// 1: the service has no products. 0: walked.
KRA_RETURN_CODE_ENUM DATA_eIterateProducts(DATA_SERVICE_OBJECT hService, DATA_PRODUCT_ITERATOR tnFunction,
                                           void* pvArg);

// =============================================================================================
// DMIs, decoders, timers
// =============================================================================================

// Posts request 2. 10: null items or count 0. 9: the "DATA:DMI List" block cannot be had.
// 41: null or invalid manager, or the post failed (the block is freed). 0: posted.
KRA_RETURN_CODE_ENUM DATA_eSetDmis(DATA_MANAGER_STRUCT* psManager, const DATA_DMI_ITEM_STRUCT* pasItems,
                                   uint32_t un32Count);
// The same for a service handle.
KRA_RETURN_CODE_ENUM DATA_eServiceSetDmis(DATA_SERVICE_OBJECT hService, const DATA_DMI_ITEM_STRUCT* pasItems,
                                          uint32_t un32Count);

// Adds the service to the subscriber list of the decoder's entry. Returns the list's code
// (OSAL_SUCCESS = added; OSAL_OBJECT_NOT_FOUND for an unknown decoder; OSAL_ERROR_INVALID_HANDLE
// for a bad handle; OSAL_ERROR when the lock fails), despite the b of its name.
uint32_t DATA_bSubscribeDecoder(DATA_SERVICE_OBJECT hService, void* pvDecoder);

typedef BOOLEAN (*DATA_DECODER_ITERATOR)(void* pvDecoder, void* pvArg);
// Calls the function for every decoder (or only pvDecoder) whose subscribers hold the service,
// while it returns TRUE. TRUE when walked; FALSE for a bad handle, a null function or lock failure.
BOOLEAN DATA_bIterateDecoders(DATA_SERVICE_OBJECT hService, void* pvDecoder, DATA_DECODER_ITERATOR tnFunction,
                              void* pvArg);

// Creates a timed event whose expiries reach the callback (READY only) as bit 0x4 with pvArg.
// Null for a bad handle or when the timer, the retained event or the list entry cannot be made.
DATA_TIMED_EVENT_STRUCT* DATA_hCreateTimedEvent(DATA_SERVICE_OBJECT hService, void* pvArg);
DATA_TIMED_EVENT_STRUCT* DATA_hCreateTimedEventForService(DATA_MANAGER_STRUCT* psManager, void* pvArg);

// FALSE above 4294967 seconds or for a null event or when the start fails; without bRestart a
// running timer is left running (TRUE); else starts it, reloading with the period for bRepeat.
BOOLEAN DATA_bStartTimer(DATA_TIMED_EVENT_STRUCT* psEvent, BOOLEAN bRestart, BOOLEAN bRepeat,
                         uint32_t un32Seconds);
// TRUE when stopped or not running, or for a null event; FALSE for an event without timer.
BOOLEAN DATA_bStopTimer(DATA_TIMED_EVENT_STRUCT* psEvent);

// =============================================================================================
// Accessors
// =============================================================================================

BOOLEAN DATA_bIsValidService(DATA_SERVICE_OBJECT hService); // the manager behind it is valid
BOOLEAN DATA_bIsValid(DATA_SERVICE_OBJECT hService);        // the same
BOOLEAN DATA_bIsHandleSet(DATA_SERVICE_OBJECT hService);    // neither null nor the bare offset
BOOLEAN DATA_bLock(DATA_SERVICE_OBJECT hService);           // waits without limit; TRUE locked
void DATA_vUnlock(DATA_SERVICE_OBJECT hService);
DATA_MANAGER_STRUCT* DATA_hManager(DATA_SERVICE_OBJECT hService);  // null for null / bare offset
DATA_SERVICE_OBJECT DATA_hService(DATA_MANAGER_STRUCT* psManager); // the handle of a manager
uint32_t DATA_eServiceState(DATA_SERVICE_OBJECT hService);         // DATA_STATE_INVALID on failure
uint32_t DATA_eServiceErrorCode(DATA_SERVICE_OBJECT hService);     // 10 on failure
BOOLEAN DATA_bHasPayloadDemux(DATA_SERVICE_OBJECT hService);
KRA_OBJECT DATA_hPayloadDemux(DATA_MANAGER_STRUCT* psManager);
BOOLEAN DATA_bSetPayloadDemux(DATA_MANAGER_STRUCT* psManager, KRA_OBJECT hDemux);
typedef BOOLEAN (*DATA_SERVICE_ITERATOR)(KRA_OBJECT hDemux, void* pvArg);
// Calls the function with every service's demultiplexer while it returns TRUE; FALSE for a bad
// root or lock failure.
BOOLEAN DATA_bIterateServices(DATA_ROOT_STRUCT* psRoot, DATA_SERVICE_ITERATOR tnFunction, void* pvArg);
int32_t DATA_n32Dsi(DATA_MANAGER_STRUCT* psManager); // -1 when invalid or none
void DATA_vFreePayload(OSAL_BUFFER_OBJECT hBuffer);  // returns an access unit to its pool
BOOLEAN DATA_bTrue(void);

// =============================================================================================
// Service-side functions and the manager's steps
// =============================================================================================

// Stores a DSI's new state in the service's reference and, when not 0, calls the DSI-state
// callback with the old state. Nothing for an invalid manager or an unknown DSI.
void DATA_vSetDsiState(DATA_MANAGER_STRUCT* psManager, uint16_t un16Dsi, uint32_t un32State);

// The common handling of bit 0x1 (see the implementation's table). FALSE for an invalid handle.
BOOLEAN DATA_bHandleStateChange(DATA_SERVICE_OBJECT hService, const DATA_STATE_CHANGE_STRUCT* psChange,
                                const DATA_STATE_HANDLERS_STRUCT* psHandlers, void* pvArg);

// Fills the settings. FALSE for option bits outside the allowed ones, bit 0 with no or an empty
// path, or when the path copy cannot be made.
BOOLEAN DATA_bReadServiceOptions(uint32_t un32Allowed, const DATA_SERVICE_OPTIONS_STRUCT* psOptions,
                                 DATA_SERVICE_SETTINGS_STRUCT* psSettings);
void DATA_vFreeServiceOptions(DATA_SERVICE_SETTINGS_STRUCT* psSettings);

// A pool "DATA:FileBuffer: %u" of two blocks of the size and one buffer from it. FALSE (nothing
// left) for null outputs, size 0 or a failed create.
BOOLEAN DATA_bCreateFileBuffer(OSAL_BLOCK_POOL_OBJECT* phPool, OSAL_BUFFER_OBJECT* phBuffer,
                               uint16_t un16BlockSize);
void DATA_vDestroyFileBuffer(OSAL_BLOCK_POOL_OBJECT hPool, OSAL_BUFFER_OBJECT hBuffer);
// One read of at most the tail block's free room; TRUE when something was committed.
BOOLEAN DATA_bReadFileIntoBuffer(OSAL_FILE_OBJECT hFile, OSAL_BUFFER_OBJECT hBuffer);

// The connect step: TRUE when the service cannot go on now, FALSE when its DSIs may be
// subscribed. Runs on "DSM" with the root locked.
BOOLEAN DATA_bConnectService(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager);

// The two DSI-state callbacks.
void DATA_vPlainDsiState(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager, DATA_DSI_REF_STRUCT* psRef,
                         uint32_t un32OldState);
void DATA_vProductDsiState(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager,
                           DATA_DSI_REF_STRUCT* psRef, uint32_t un32OldState);

// Hands an access unit to the service (AVAILABLE/READY with bit 0x2), else frees it.
void DATA_vDeliverPayload(DATA_MANAGER_STRUCT* psManager, uint16_t un16Dsi, OSAL_BUFFER_OBJECT hBuffer);

// Sets state and error code and calls the callback with bit 0x1 {old, new}.
void DATA_vNotifyState(DATA_MANAGER_STRUCT* psManager, uint32_t un32State, uint32_t un32Error);
// Calls the callback when its mask holds the bit.
void DATA_vCallService(DATA_MANAGER_STRUCT* psManager, uint32_t un32Event, void* pvData);
// Sets a product's state with a product notification {id, old, new}.
void DATA_vSetProductState(DATA_MANAGER_STRUCT* psManager, DATA_PRODUCT_ENTRY_STRUCT* psProduct,
                           uint32_t un32State);
// Every product not disabled or failed becomes failed.
void DATA_vFailProducts(DATA_MANAGER_STRUCT* psManager);
// Finds a product or a DSI reference; null when absent.
DATA_PRODUCT_ENTRY_STRUCT* DATA_psFindProduct(DATA_MANAGER_STRUCT* psManager, uint32_t un32ProductId);
DATA_DSI_REF_STRUCT* DATA_psFindDsiRef(DATA_MANAGER_STRUCT* psManager, uint16_t un16Dsi);
// Adds a DSI reference (state 7, one user); null on failure.
DATA_DSI_REF_STRUCT* DATA_psAddDsiRef(DATA_MANAGER_STRUCT* psManager, const DATA_DSI_INFO_STRUCT* psInfo);
// Calls 0x400 for every decoder whose subscriber list does not yet hold the service.
void DATA_vOfferDecoders(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager);
// Takes the service's timed events out of the root's list, deleting timers and releasing events.
void DATA_vFreeTimedEvents(DATA_ROOT_STRUCT* psRoot, DATA_MANAGER_STRUCT* psManager);

// =============================================================================================
// Interface for generic data consumers (the handle is the manager object)
// =============================================================================================

typedef struct
{
    DATA_MANAGER_STRUCT* (*hStartGenericData)(const char* pacDeviceName, uint32_t un32Dsi, uint8_t bAllDmis,
                                              uint32_t un32EventMask, DATA_EVENT_CALLBACK vCallback,
                                              void* pvUser); // 0
    void (*vStop)(DATA_MANAGER_STRUCT* psManager);           // 1
    uint32_t (*eState)(DATA_MANAGER_STRUCT* psManager);      // 2
    uint32_t (*eErrorCode)(DATA_MANAGER_STRUCT* psManager);  // 3
    decltype(&DATA_eSetDmis) eSetDmis;                       // 4
    decltype(&DATA_eEnableProduct) eEnableProduct;           // 5
    decltype(&DATA_eDisableProduct) eDisableProduct;         // 6
    decltype(&DATA_eProductState) eProductState;             // 7
    decltype(&DATA_eIterateProducts) eIterateProducts;       // 8
    KRA_RETURN_CODE_ENUM(*eStartTimedEvent)
    (DATA_MANAGER_STRUCT* psManager, BOOLEAN bRepeat,
     uint32_t un32Seconds);                                                  // 9
    KRA_RETURN_CODE_ENUM (*eStopTimedEvent)(DATA_MANAGER_STRUCT* psManager); // 10
} DATA_INTERFACE_STRUCT;

// Slot 0: DSI below 1024; a service "GenericData" without private area, needing the time,
// buffer 204800, no prefix, no products; request 0 posted. The manager, or null (when the start
// cannot be posted the service is taken out again and freed).
DATA_MANAGER_STRUCT* DATA_hStartGenericData(const char* pacDeviceName, uint32_t un32Dsi, uint8_t bAllDmis,
                                            uint32_t un32EventMask, DATA_EVENT_CALLBACK vCallback,
                                            void* pvUser);
void DATA_vStop(DATA_MANAGER_STRUCT* psManager);          // slot 1: posts request 5
uint32_t DATA_eState(DATA_MANAGER_STRUCT* psManager);     // slot 2: INVALID when the lock fails
uint32_t DATA_eErrorCode(DATA_MANAGER_STRUCT* psManager); // slot 3: 10 when the lock fails
// Slot 9: posts request 17; 41 when it cannot. Slot 10: posts request 18; 41 when it cannot.
KRA_RETURN_CODE_ENUM DATA_eStartTimedEvent(DATA_MANAGER_STRUCT* psManager, BOOLEAN bRepeat,
                                           uint32_t un32Seconds);
KRA_RETURN_CODE_ENUM DATA_eStopTimedEvent(DATA_MANAGER_STRUCT* psManager);

extern const DATA_INTERFACE_STRUCT DATA;
