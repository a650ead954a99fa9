// MODULE: one radio module behind a radio module unit, with its own task on which everything
// about the module happens (link start-up, module-level indications, firmware update, version
// data, decoders, attachment to the data-service manager). Applications reach it through the
// constant MODULE table; its state changes, update progress and subscription data reach them as
// change notifications on the MODULE task.
//
// The MODULE and its unit reach the radio glue through one table of operations
// (MODULE_RADIO_OPERATIONS_STRUCT): the library's own glue unless another table is registered
// (tests register a recording one). An empty slot makes the step that needs it fail as that
// step's own failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_callback.h"
#include "core/kra_event.h"
#include "core/kra_string.h"
#include "core/kra_tag.h"
#include "core/kra_task.h"
#include "core/kra_types.h"
#include "link/module_version.h"
#include "osal/osal.h"

// =============================================================================================
// Constants
// =============================================================================================

// States (MODULE_eState).
typedef enum
{
    MODULE_STATE_INITIAL = 0,  // created or detached; the link is not up
    MODULE_STATE_UPDATING = 1, // a firmware update runs
    MODULE_STATE_READY = 2,    // link up, configured, attached to the data-service manager
    MODULE_STATE_STOPPED = 3,  // stopped: the object tears itself down
    MODULE_STATE_ERROR = 4,    // error (MODULE_eErrorCode says why)
    MODULE_STATE_INVALID = 5   // what MODULE_eState answers when the module cannot be locked
} MODULE_STATE_ENUM;

// Error codes (MODULE_eErrorCode).
typedef enum
{
    MODULE_ERROR_NONE = 0,                  // no error
    MODULE_ERROR_INVALID = 1,               // what MODULE_eErrorCode answers without a lock
    MODULE_ERROR_NOTICE = 3,                // data-service or decoder notice not posted, unit notice failed
    MODULE_ERROR_UNIT_NOT_TOLD = 5,         // the unit could not be told at start
    MODULE_ERROR_START = 7,                 // resources at start, or the link could not be started
    MODULE_ERROR_DECODER_LIST = 9,          // decoder list failure during release or stop
    MODULE_ERROR_DECODER_REMOVE = 10,       // decoder removal failed
    MODULE_ERROR_LINK_CONFIG = 11,          // link configuration at ready, or the status monitor
    MODULE_ERROR_STATUS_REPORT = 12,        // the module sent a status report of kind 1
    MODULE_ERROR_SUBSCRIPTION = 14,         // subscription indication with an error status
    MODULE_ERROR_UNIT = 15,                 // the unit entered its error state
    MODULE_ERROR_UPDATE_END_REFUSED = 16,   // end command answered with status 2
    MODULE_ERROR_UPDATE_END = 17,           // end command with another status but 1
    MODULE_ERROR_UPDATE_ERASE = 18,         // erase command not answered with status 1
    MODULE_ERROR_UPDATE_ERASE_DONE = 20,    // erase not confirmed in time, or erase failed
    MODULE_ERROR_UPDATE_BLOCK_REFUSED = 21, // block answered with status 2
    MODULE_ERROR_UPDATE_BLOCK = 22,         // block with another status but 1
    MODULE_ERROR_UPDATE_INTERNAL = 23,      // internal update failure
    MODULE_ERROR_MASK = 24                  // the notification mask could not be changed
} MODULE_ERROR_CODE_ENUM;

// Change-notification bits of a module.
inline constexpr uint32_t MODULE_EVENT_STATE = 0x1;        // the state changed
inline constexpr uint32_t MODULE_EVENT_SUBSCRIPTION = 0x2; // subscription or ESN data changed
inline constexpr uint32_t MODULE_EVENT_PROGRESS = 0x4;     // update progress changed

// Flag bits (field un8Flags).
inline constexpr uint8_t MODULE_FLAG_ATTACHED = 0x01;   // attached to the unit
inline constexpr uint8_t MODULE_FLAG_RELEASING = 0x02;  // a release runs
inline constexpr uint8_t MODULE_FLAG_TELL_UNIT = 0x04;  // the unit is to be told (restart)
inline constexpr uint8_t MODULE_FLAG_REGISTERED = 0x08; // registered on the unit

// Values carried by the release event (9): below MODULE_RELEASE_ACK a release request, else an
// acknowledgement (a child handle, or the data-service manager's holder number 2).
inline constexpr uintptr_t MODULE_RELEASE_APPLICATION = 0;
inline constexpr uintptr_t MODULE_RELEASE_UNIT = 1;
inline constexpr uintptr_t MODULE_RELEASE_ACK = 2;

// Progress while no update runs, the package wait, the default GMT offset.
inline constexpr uint8_t MODULE_PROGRESS_IDLE = 100;
inline constexpr int32_t MODULE_PACKAGE_WAIT_MS = 5000;
inline constexpr int32_t MODULE_GMT_OFFSET_DEFAULT = -300;
// The time-zone command sent at ready: zone code 255 (no offset), no daylight flag.
inline constexpr int16_t MODULE_READY_ZONE_MINUTES = 0;
// Package kinds (MODULE_ePackage): 0..3; kind 0 is followed by kind 1.
inline constexpr uint32_t MODULE_PACKAGE_KIND_LAST = 3;
inline constexpr uint32_t MODULE_PACKAGE_KIND_FIRST_OF_PAIR = 0;
inline constexpr uint32_t MODULE_PACKAGE_KIND_SECOND_OF_PAIR = 1;
// Status-monitor modes (MODULE_bStatusMonitorRequest).
inline constexpr uint32_t MODULE_MONITOR_ON = 1;
inline constexpr uint32_t MODULE_MONITOR_OFF = 2;
// Time notification mask of the GMT offset.
inline constexpr uint32_t MODULE_TIME_NOTIFY_GMT_OFFSET = 2;
// The status record: ten 16-bit values.
inline constexpr size_t MODULE_STATUS_VALUES = 10;
// Capability bits read by the enable tests.
inline constexpr uint32_t MODULE_CAPABILITY_DECODER_SERVICES = 0x01;
inline constexpr uint32_t MODULE_CAPABILITY_ENGINEERING = 0x04;
inline constexpr uint32_t MODULE_CAPABILITY_BUFFERED_FAVORITES = 0x10;

// Names.
inline constexpr const char* MODULE_NAME_FORMAT = "MODULE.%u"; // with the index
inline constexpr size_t MODULE_NAME_SIZE = 19;
inline constexpr const char* MODULE_DECODER_LIST_FORMAT = "%s:DecoderDescList";
inline constexpr const char* MODULE_DECODER_ENTRY_NAME = "MODULE:Decoder Entry";
inline constexpr const char* MODULE_PACKAGE_SEM_FORMAT = "%s:PackageSigal";
inline constexpr const char* MODULE_TAG_NAME = "MODULE";
inline constexpr const char* MODULE_GMT_OFFSET_TAG = "GmtOffset";

// The MODULE task: name = object name, stack 8192, priority 2, options 1, report 30 s, queue
// depth 64, single queue.
inline constexpr uint32_t MODULE_TASK_STACK = 8192;
inline constexpr uint32_t MODULE_TASK_PRIORITY = 2;
inline constexpr uint32_t MODULE_TASK_OPTIONS = 1;
inline constexpr uint16_t MODULE_TASK_REPORT_SECONDS = 30;
inline constexpr uint32_t MODULE_TASK_QUEUE_DEPTH = 64;

// =============================================================================================
// Records
// =============================================================================================

// The status record of the last status indication.
typedef struct
{
    uint16_t aun16Values[MODULE_STATUS_VALUES]; // the ten values as received
} MODULE_STATUS_REPORT_STRUCT;

// A module (body of the library object "MODULE.<index>": own lock, no parent).
typedef struct
{
    KRA_OBJECT hUnit;                                // the module unit (SRM_OBJECT)
    const char* pacUnitName;                         // the unit's name, from the attach event
    const char* pacName;                             // points at acNameBuffer
    int16_t n16Index;                                // module index on the unit; -1 before it is known
    KRAU_CALLBACK_LIST_STRUCT sCallbacks;            // the application's callback
    KRAE_OBJECT hEventHandler;                       // the task's handler
    KRA_TASK_OBJECT hTask;                           // the MODULE task
    OSAL_LL_OBJECT hDecoders;                        // "%s:DecoderDescList" of decoder entries
    uint8_t un8LinkRunning;                          // 1 while the start-up state machine runs
    uintptr_t tUnitValue;                            // third value of the attach event (the link file)
    void* hLinkConnection;                           // the link's control connection, from event 5
    uint8_t un8Flags;                                // MODULE_FLAG_*
    int32_t eErrorCode;                              // MODULE_ERROR_CODE_ENUM: last error
    int32_t eState;                                  // MODULE_STATE_ENUM
    STRING_OBJECT hESN;                              // the ESN, kept by the radio glue
    OSAL_SEM_OBJECT hPackageSem;                     // "%s:PackageSigal", binary
    uint32_t un32PackageLength;                      // length of the package data last received
    void* pvPackageData;                             // package data last received (OSAL memory)
    TAG_OBJECT hTag;                                 // tag "MODULE" (instance = object name)
    KRA_OBJECT hRadioContext;                        // the radio glue's context; null until the link starts
    uint8_t un8TornDown;                             // 1 once the stopped module released its children
    uint8_t un8OptionA;                              // module-configuration option A
    uint8_t un8OptionB;                              // module-configuration option B
    MODULE_VERSION_OBJECT hVersion;                  // the version data (a child)
    uint8_t un8Progress;                             // firmware-update progress in percent
    uint32_t un32ProgressDetail;                     // second progress value
    MODULE_STATUS_REPORT_STRUCT sStatus;             // the last status record
    OSAL_TIME_NOTIFICATION_OBJECT hTimeNotification; // GMT-offset change registration
    uint16_t un16Pending;                            // acknowledgements still awaited; 1 at creation
    uint32_t un32MonitorRequests;                    // decoders that asked for the status monitor
    uint8_t un8UpdateRequested;                      // 1 while a caller checks a firmware file
    char acNameBuffer[MODULE_NAME_SIZE];             // "MODULE.%u"
} MODULE_STRUCT;

// A module handle (a KRA_OBJECT whose body is a MODULE_STRUCT).
typedef KRA_OBJECT MODULE_OBJECT;

// A decoder entry ("MODULE:Decoder Entry", a child of the module).
typedef struct
{
    KRA_OBJECT hDecoder;   // the decoder
    uint8_t un8Told;       // 1 once the decoder answered the module's stop
    uint8_t un8Monitoring; // 1 while the decoder asked for the status monitor
} MODULE_DECODER_ENTRY_STRUCT;

// =============================================================================================
// The radio glue as the unit and the MODULE use it
// =============================================================================================

typedef struct
{
    // Unit side (on the unit's task). Attach: the unit context, the link sub-device open, the
    // module powered, the unit's ready event (5) posted; the OR of the decoder masks goes to
    // *pun32DecoderMask. TRUE when all of it was done.
    BOOLEAN(*bSrmAttach)
    (KRA_OBJECT hSrm, const char* pacUnitName, const char* pacDeviceName, uint32_t* pun32DecoderMask,
     KRAE_OBJECT hSrmHandler);
    // Powers the module down, closes the link sub-device, destroys the unit context.
    void (*vSrmDetach)(KRA_OBJECT hSrm);
    // The index of the module that carries the decoder name; -1 when none.
    int16_t (*n16ModuleIndex)(KRA_OBJECT hSrm, const char* pacDecoderName);
    // Module side (on the MODULE task): makes the module context and the start-up state machine.
    BOOLEAN(*bModuleStart)
    (KRA_OBJECT hModule, int16_t n16Index, KRA_OBJECT hSrm, const char* pacUnitName, uintptr_t tLinkFile,
     KRAE_OBJECT hModuleHandler);
    // Asks the state machine to power the module down; restart flag 1: the link starts again.
    void (*vModuleStop)(KRA_OBJECT hModule, uint8_t un8Restart);
    // Every MODULE event type the MODULE does not serve itself. FALSE: not taken.
    BOOLEAN (*bModuleEventHandler)(KRA_OBJECT hModule, uint32_t un32Type, KRAE_EVENT_STRUCT* psEvent);
    // Checks the firmware file and posts the first update step (on the caller's thread).
    KRA_RETURN_CODE_ENUM (*eFirmwareUpdateStart)(KRA_OBJECT hModule, const char* pacPath);
    // Posts the firmware abort step. TRUE when posted.
    BOOLEAN (*bFirmwareAbort)(KRA_OBJECT hModule);
    // Stores the context's ESN STRING in *phESN. TRUE when a context exists.
    BOOLEAN (*bESN)(KRA_OBJECT hModule, STRING_OBJECT* phESN);
    // Time-zone command. TRUE only for response status 0.
    BOOLEAN (*bTimeZone)(KRA_OBJECT hModule, int16_t n16GmtOffsetMinutes, BOOLEAN bDaylight);
    // Package command of a kind 0..3 with its argument: 0, 10 or 41.
    KRA_RETURN_CODE_ENUM (*ePackage)(KRA_OBJECT hModule, uint32_t un32Kind, uint32_t un32Argument);
    // Status monitor on (1) or off (2): 0 or 41.
    KRA_RETURN_CODE_ENUM (*eStatusMonitor)(KRA_OBJECT hModule, uint32_t un32Mode);
    // Subscription data of the module context.
    uint32_t (*un32SubscriptionStatus)(KRA_OBJECT hModule);
    uint8_t (*un8SubscriptionReasonCode)(KRA_OBJECT hModule);
    uint32_t (*un32SubscriptionSuspendDate)(KRA_OBJECT hModule);
    STRING_OBJECT (*hSubscriptionLongText)(KRA_OBJECT hModule);
    STRING_OBJECT (*hSubscriptionShortText)(KRA_OBJECT hModule);
    // Hands an event type and payload to every decoder entry of the module. TRUE when done.
    BOOLEAN (*bForwardToDecoders)(KRA_OBJECT hModule, uint32_t un32Type, const void* pvPayload);
} MODULE_RADIO_OPERATIONS_STRUCT;

// Registers the table (it must live as long as the process); null returns to the library's glue.
void MODULE_vSetRadioOperations(const MODULE_RADIO_OPERATIONS_STRUCT* psOperations);
// Hands the radio glue, its start-up machine and the connections the unit's and the MODULE's
// operations (done by SRM_hGet and MODULE_hGet before anything can reach the glue).
void MODULE_vJoinRadioGlue(void);
// The table in use (never null).
const MODULE_RADIO_OPERATIONS_STRUCT* MODULE_psRadioOperations(void);

// =============================================================================================
// Interface table
// =============================================================================================

// Creates the module of the unit that carries the decoder name, with the application's change
// callback, starts its task and registers it on the unit (which attaches it when ready). Null: a
// null unit or name, the library not initialised, no module carries that decoder, the unit has
// that module already, no device name, or any creation failure.
MODULE_OBJECT MODULE_hGet(KRA_OBJECT hSrm, const char* pacDecoderName, uint32_t un32EventMask,
                          KRAU_CALLBACK tnCallback, void* pvCallbackArg);
// Posts the release (event 9 with value 0). An invalid module is ignored.
void MODULE_vRelease(MODULE_OBJECT hModule);
// The state; MODULE_STATE_INVALID (5) when the module cannot be locked.
MODULE_STATE_ENUM MODULE_eState(MODULE_OBJECT hModule);
// The last error; MODULE_ERROR_INVALID (1) when the module cannot be locked.
MODULE_ERROR_CODE_ENUM MODULE_eErrorCode(MODULE_OBJECT hModule);
// The event bits set since the last call, which it clears; 0 when the module cannot be locked.
uint32_t MODULE_tEventMask(MODULE_OBJECT hModule);
// Posts event 17 to change the callback's mask (modifier 0 set, 1 add, 2 remove).
// KRA_RETURN_CODE_SUCCESS (0): posted.
// KRA_RETURN_CODE_INVALID_INPUT (10): a modifier above 2.
// KRA_RETURN_CODE_ERROR (41): a null module or a failed post.
KRA_RETURN_CODE_ENUM MODULE_eModifyRegisteredEventMask(MODULE_OBJECT hModule, uint32_t un32Mask,
                                                       uint32_t un32Modifier);
// Posts event 10 with the bits. TRUE when posted.
BOOLEAN MODULE_bNotify(MODULE_OBJECT hModule, uint32_t un32Bits);
// The OSAL GMT offset in minutes (the module is not used; 0 when it cannot be read).
int16_t MODULE_n16GmtOffset(MODULE_OBJECT hModule);
// Sets the OSAL GMT offset. KRA_RETURN_CODE_SUCCESS (0), or KRA_RETURN_CODE_ERROR (41) when the
// OSAL refuses it.
KRA_RETURN_CODE_ENUM MODULE_eGmtOffsetSet(MODULE_OBJECT hModule, int16_t n16Minutes);
// Reserved slot: KRA_RETURN_CODE_SUCCESS (0).
KRA_RETURN_CODE_ENUM MODULE_eReserved(MODULE_OBJECT hModule);
// Unsupported slot: KRA_RETURN_CODE_NOT_SUPPORTED (12).
KRA_RETURN_CODE_ENUM MODULE_eUnsupported(MODULE_OBJECT hModule);
// The ESN STRING (owned by the module) or null.
STRING_OBJECT MODULE_hESN(MODULE_OBJECT hModule);
// The subscription data; each output may be null, the STRINGs get copies of the glue's texts.
// KRA_RETURN_CODE_SUCCESS (0), or KRA_RETURN_CODE_INVALID_INPUT (10) when the module cannot be
// locked.
KRA_RETURN_CODE_ENUM MODULE_eSubscription(MODULE_OBJECT hModule, uint32_t* pun32Status,
                                          uint8_t* pun8ReasonCode, uint32_t* pun32SuspendDate,
                                          STRING_OBJECT hReasonText, STRING_OBJECT hPhoneText);
// Starts a firmware update with the file.
// KRA_RETURN_CODE_SUCCESS (0): the first step is posted; the state is 1.
// KRA_RETURN_CODE_INVALID_INPUT (10): a null module, or the glue cannot open the file.
// KRA_RETURN_CODE_NOT_READY (13): the module is not ready, has decoders, or another request or a
//   state change came between the check and the start.
// KRA_RETURN_CODE_BUSY (40): an update runs or is being started.
// KRA_RETURN_CODE_OUT_OF_MEMORY (9), KRA_RETURN_CODE_API_ERROR (39): the glue's file check.
// KRA_RETURN_CODE_ERROR (41): the lock failed, no glue, or the glue's size check or post failed.
KRA_RETURN_CODE_ENUM MODULE_eFirmwareUpdate(MODULE_OBJECT hModule, const char* pacPath);
// The update progress in percent (100 while none runs).
// KRA_RETURN_CODE_SUCCESS (0), or KRA_RETURN_CODE_ERROR (41) for a null argument or an invalid
// module.
KRA_RETURN_CODE_ENUM MODULE_eUpdateProgress(MODULE_OBJECT hModule, uint8_t* pun8Progress);
// The last status record, which it then clears.
// KRA_RETURN_CODE_SUCCESS (0); KRA_RETURN_CODE_INVALID_INPUT (10) for a null record;
// KRA_RETURN_CODE_INVALID_OBJECT (6) for an invalid module (or one that cannot be locked).
KRA_RETURN_CODE_ENUM MODULE_eStatusReport(MODULE_OBJECT hModule, MODULE_STATUS_REPORT_STRUCT* psReport);
// Requests package data of a kind 0..3 and waits up to 5000 ms for it; min(size, length) bytes go
// to the buffer, the length to *pun32Length (0 on time-out). Kind 0 is followed by kind 1.
// KRA_RETURN_CODE_SUCCESS (0); KRA_RETURN_CODE_INVALID_INPUT (10): a kind above 3, kind 0 without
// buffer; KRA_RETURN_CODE_ERROR (41): the lock or the command failed (or kind 1's result).
KRA_RETURN_CODE_ENUM MODULE_ePackage(MODULE_OBJECT hModule, uint32_t un32Kind, uint32_t un32Argument,
                                     uint8_t* pun8Buffer, uint32_t un32Size, uint32_t* pun32Length);

// The module's operations, in slot order.
typedef struct
{
    decltype(&MODULE_hGet) hGet;                                             // 0
    decltype(&MODULE_vRelease) vRelease;                                     // 1
    decltype(&MODULE_eState) eState;                                         // 2
    decltype(&MODULE_eErrorCode) eErrorCode;                                 // 3
    decltype(&MODULE_tEventMask) tEventMask;                                 // 4
    decltype(&MODULE_eModifyRegisteredEventMask) eModifyRegisteredEventMask; // 5
    decltype(&MODULE_bNotify) bNotify;                                       // 6
    decltype(&MODULE_n16GmtOffset) n16GmtOffset;                             // 7
    decltype(&MODULE_eGmtOffsetSet) eGmtOffsetSet;                           // 8
    decltype(&MODULE_eReserved) eReserved;                                   // 9
    decltype(&MODULE_eUnsupported) eUnsupported;                             // 10
    decltype(&MODULE_hESN) hESN;                                             // 11
    decltype(&MODULE_eSubscription) eSubscription;                           // 12
    decltype(&MODULE_eFirmwareUpdate) eFirmwareUpdate;                       // 13
    decltype(&MODULE_eUpdateProgress) eUpdateProgress;                       // 14
    decltype(&MODULE_eStatusReport) eStatusReport;                           // 15
    decltype(&MODULE_ePackage) ePackage;                                     // 16
} MODULE_INTERFACE_STRUCT;

extern const MODULE_INTERFACE_STRUCT MODULE;

// =============================================================================================
// Operations for the other library modules
// =============================================================================================

// Event posts; each allocates an event on the module's handler (never waiting when it is the
// module's own task) and posts it. TRUE when posted.
BOOLEAN MODULE_bChildReleased(void* pvModule, uint32_t un32Child); // 9 with the child (>= 2)
BOOLEAN MODULE_bAttach(MODULE_OBJECT hModule, KRA_OBJECT hSrm, const char* pacUnitName,
                       uintptr_t tUnitValue);                                // 14
BOOLEAN MODULE_bUnitStops(MODULE_OBJECT hModule);                            // 15
BOOLEAN MODULE_bDecoderRemove(MODULE_OBJECT hModule, KRA_OBJECT hDecoder);   // 11
BOOLEAN MODULE_bPostError(MODULE_OBJECT hModule, int32_t n32Code);           // 13
BOOLEAN MODULE_bPostReady(MODULE_OBJECT hModule, void* pvControlConnection); // 5
BOOLEAN MODULE_bLinkStopped(MODULE_OBJECT hModule);                          // 6
BOOLEAN MODULE_bDecoderDone(MODULE_OBJECT hModule, KRA_OBJECT hDecoder);     // 7 (null: every decoder)
BOOLEAN MODULE_bPostRelease(MODULE_OBJECT hModule, uintptr_t tValue);        // 9
BOOLEAN MODULE_bPostTime(MODULE_OBJECT hModule, uint32_t un32ModuleSeconds, uint32_t un32UptimeSeconds,
                         uint16_t un16UptimeMilliseconds); // 16
// Event 1 (restart): KRA_RETURN_CODE_SUCCESS (0) when posted, else KRA_RETURN_CODE_NOTHING_THERE (3).
KRA_RETURN_CODE_ENUM MODULE_eRestart(MODULE_OBJECT hModule);
// Event 21: KRA_RETURN_CODE_SUCCESS (0) when posted, else KRA_RETURN_CODE_ERROR (41) (also for a
// mode other than 1 or 2).
KRA_RETURN_CODE_ENUM MODULE_eStatusMonitorRequest(MODULE_OBJECT hModule, KRA_OBJECT hDecoder,
                                                  uint32_t un32Mode);
// An event of a type on the module's handler for the radio glue (never waiting on the module's
// own task); *ppvPayload receives its payload area. Null when it cannot be had.
KRAE_EVENT_STRUCT* MODULE_hAllocateEvent(MODULE_OBJECT hModule, uint32_t un32Type, uint32_t un32Flags,
                                         void** ppvPayload);
// The module's event handler (null for an invalid module).
KRAE_OBJECT MODULE_hEventHandler(MODULE_OBJECT hModule);

// Adds a decoder entry; when the module is ready the decoder is told at once. TRUE when added.
BOOLEAN MODULE_bDecoderAdd(MODULE_OBJECT hModule, KRA_OBJECT hDecoder);
// The decoder of that name, or null (no decoder carries a name in this build).
KRA_OBJECT MODULE_hFindDecoder(MODULE_OBJECT hModule, const char* pacName);
// The number of decoder entries (0 for an invalid module or no list).
uint32_t MODULE_un32DecoderCount(MODULE_OBJECT hModule);

// Setters and getters for the radio glue (under the module's lock; nothing for an invalid module).
void MODULE_vProgressSet(MODULE_OBJECT hModule, uint8_t un8Percent, uint32_t un32Detail); // bit 4 on change
void MODULE_vStatusReportSet(MODULE_OBJECT hModule, const MODULE_STATUS_REPORT_STRUCT* psReport);
// Frees older data, keeps a copy of the new and gives the package semaphore. TRUE when kept.
BOOLEAN MODULE_bPackageDataSet(MODULE_OBJECT hModule, uint32_t un32Length, const void* pvData);
BOOLEAN MODULE_bRadioContextSet(MODULE_OBJECT hModule, KRA_OBJECT hContext);
KRA_OBJECT MODULE_hRadioContext(MODULE_OBJECT hModule);
MODULE_VERSION_OBJECT MODULE_hVersion(KRA_OBJECT hModule);
TAG_OBJECT MODULE_hTag(MODULE_OBJECT hModule);
KRA_OBJECT MODULE_hUnit(MODULE_OBJECT hModule);
void MODULE_vOptionsSet(KRA_OBJECT hModule, BOOLEAN bOptionA, BOOLEAN bOptionB);
BOOLEAN MODULE_bOptionA(KRA_OBJECT hModule);
// Option A, but FALSE when the version data are valid and capability bit 0 is clear.
BOOLEAN MODULE_bDecoderServicesEnabled(MODULE_OBJECT hModule);
// Option B, but FALSE when the version data are valid and capability bit 4 is clear.
BOOLEAN MODULE_bBufferedFavoritesEnabled(MODULE_OBJECT hModule);
// Capability bit 2 when the version data are valid, else FALSE.
BOOLEAN MODULE_bEngineeringDataEnabled(MODULE_OBJECT hModule);
// Hands an event type and payload to every decoder entry through the radio glue.
BOOLEAN MODULE_bForwardToDecoders(MODULE_OBJECT hModule, uint32_t un32Type, const void* pvPayload);

// The task's event callback.
void MODULE_bEventHandler(KRA_OBJECT hModule, KRAE_EVENT_STRUCT* psEvent);

// Payloads of the module's events.
typedef struct
{
    uintptr_t tValue; // 9: MODULE_RELEASE_* or a child
} MODULE_RELEASE_EVENT_STRUCT;
typedef struct
{
    KRA_OBJECT hSrm;         // 14: the unit
    const char* pacUnitName; // 14: its name
    uintptr_t tUnitValue;    // 14: the link file
} MODULE_ATTACH_EVENT_STRUCT;
typedef struct
{
    KRA_OBJECT hObject;  // 5: control connection; 7, 11, 21: the decoder
    uint32_t un32Value;  // 10: bits; 13: error code; 17: mask; 21: mode
    uint32_t un32Second; // 17: modifier
} MODULE_VALUE_EVENT_STRUCT;
typedef struct
{
    uint32_t un32ModuleSeconds;      // 16: the module's time
    uint32_t un32UptimeSeconds;      // 16: uptime when the indication arrived
    uint16_t un16UptimeMilliseconds; // 16: its milliseconds
} MODULE_TIME_EVENT_STRUCT;
