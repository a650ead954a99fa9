// SRM: one radio module unit, an entry of the board description behind the radio-hardware driver
// "srh:" (power and reset lines, serial port). The unit runs its own library task on which it
// powers its module up through the radio glue, attaches the MODULEs registered on it once the
// module is powered, restarts the module after a firmware update and releases its MODULEs when
// it is itself released. The library keeps every unit in its list "KRA:SRMs".
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_callback.h"
#include "core/kra_event.h"
#include "core/kra_tag.h"
#include "core/kra_task.h"
#include "core/kra_types.h"
#include "osal/osal.h"

// =============================================================================================
// Constants
// =============================================================================================

// States (SRM_eState).
typedef enum
{
    SRM_STATE_INITIAL = 0, // created; the module is being powered up
    SRM_STATE_READY = 1,   // link sub-device open, modules attached
    SRM_STATE_STOPPED = 2, // removed from the library's list, tearing down
    SRM_STATE_ERROR = 3,   // error (SRM_eErrorCode says why)
    SRM_STATE_INVALID = 4  // what SRM_eState answers when the unit cannot be locked
} SRM_STATE_ENUM;

// Error codes (SRM_eErrorCode).
typedef enum
{
    SRM_ERROR_NONE = 0,         // no error
    SRM_ERROR_INVALID = 1,      // what SRM_eErrorCode answers when the unit cannot be locked
    SRM_ERROR_POST = 2,         // a post to a module or to the unit itself failed
    SRM_ERROR_EVENT = 3,        // an event could not be allocated for the restart
    SRM_ERROR_SETUP = 5,        // the module list or the link could not be set up
    SRM_ERROR_LIBRARY_LOCK = 7, // the library could not be locked to remove the unit
    SRM_ERROR_MODULE_LIST = 8,  // module-list failures
    SRM_ERROR_MASK = 9          // the notification mask could not be changed
} SRM_ERROR_CODE_ENUM;

// Change-notification bits of a unit.
inline constexpr uint32_t SRM_EVENT_STATE = 0x1; // the state changed

// Values carried by the release event (9): below SRM_RELEASE_ACK a release request, else an
// acknowledgement of a MODULE.
inline constexpr uintptr_t SRM_RELEASE_APPLICATION = 0; // from the application
inline constexpr uintptr_t SRM_RELEASE_LIBRARY = 1;     // from the library (uninitialise)
inline constexpr uintptr_t SRM_RELEASE_ACK = 2;         // a MODULE acknowledges

// Flag bits (field un8Flags).
inline constexpr uint8_t SRM_FLAG_RELEASING = 0x02;  // a release runs
inline constexpr uint8_t SRM_FLAG_RESTARTING = 0x04; // modules are answering a restart

// Names.
inline constexpr const char* SRM_OBJECT_PREFIX = "SRM.";                   // object name: prefix + unit name
inline constexpr const char* SRM_NAME_FORMAT = "SRM.%s%c%s";               // unit name, NUL, device name
inline constexpr const char* SRM_MODULE_LIST_FORMAT = "%s:ModuleDescList"; // with the object name
inline constexpr const char* SRM_MODULE_ENTRY_NAME = "SRM:Module Entry";
inline constexpr const char* SRM_TAG_NAME = "SRM"; // instance: the unit name

// The unit's task: name = object name, stack 8192, priority 2, options 0, report 30 s, queue
// depth 8, single queue.
inline constexpr uint32_t SRM_TASK_STACK = 8192;
inline constexpr uint32_t SRM_TASK_PRIORITY = 2;
inline constexpr uint32_t SRM_TASK_OPTIONS = 0;
inline constexpr uint16_t SRM_TASK_REPORT_SECONDS = 30;
inline constexpr uint32_t SRM_TASK_QUEUE_DEPTH = 8;

// =============================================================================================
// Records
// =============================================================================================

// A module unit (body of the library object "SRM.<unit name>": own lock, no parent).
typedef struct
{
    const char* pacDeviceName;            // the radio-hardware device name, inside the name buffer
    const char* pacUnitName;              // the unit's name, inside the name buffer
    const char* pacObjectName;            // "SRM." and the unit name (start of the name buffer)
    KRAU_CALLBACK_LIST_STRUCT sCallbacks; // the application's callback
    KRAE_OBJECT hEventHandler;            // the task's handler
    KRA_TASK_OBJECT hTask;                // the unit's task
    OSAL_LL_OBJECT hModules;              // "%s:ModuleDescList" of module entries
    int32_t eState;                       // SRM_STATE_ENUM
    uint8_t un8LinkOpen;                  // 1 while the radio glue holds the link sub-device
    OSAL_FILE_OBJECT hLinkFile;           // the link sub-device, from the ready event
    uint32_t un32DecoderMask;             // OR of the decoder masks of the unit's module descriptors
    uint8_t un8Flags;                     // SRM_FLAG_*
    int32_t eErrorCode;                   // SRM_ERROR_CODE_ENUM: last error
    TAG_OBJECT hTag;                      // tag "SRM" (instance = unit name) under "KRA"
    KRA_OBJECT hRadioContext;             // the radio glue's unit context
    uint8_t un8TornDown;                  // 1 once the stopped unit has released what it holds
    uint16_t un16Pending;                 // acknowledgements awaited; 1 at creation
    char* pacNameBuffer;                  // "SRM.%s%c%s", in the same block right behind the record
} SRM_STRUCT;

// A unit handle (a KRA_OBJECT whose body is an SRM_STRUCT).
typedef KRA_OBJECT SRM_OBJECT;

// A module entry ("SRM:Module Entry", a child of the unit).
typedef struct
{
    KRA_OBJECT hModule; // the MODULE
    uint8_t un8Live;    // 1 while the entry is live (cleared once the MODULE answered a restart)
    int16_t n16Index;   // module index on the unit
} SRM_MODULE_ENTRY_STRUCT;

// =============================================================================================
// Interface table
// =============================================================================================

// Creates a unit for the device and unit names, with the application's change callback, and
// starts its task (which powers the module up). Null: a null name, the library not initialised
// or not lockable, a unit for these names exists already, or any creation failure (nothing is
// left behind).
SRM_OBJECT SRM_hGet(const char* pacDeviceName, const char* pacUnitName, uint32_t un32EventMask,
                    KRAU_CALLBACK tnCallback, void* pvCallbackArg);
// Posts the release (event 9 with value 0). An invalid unit is ignored.
void SRM_vRelease(SRM_OBJECT hSrm);
// The state; SRM_STATE_INVALID (4) when the unit cannot be locked.
SRM_STATE_ENUM SRM_eState(SRM_OBJECT hSrm);
// The last error; SRM_ERROR_INVALID (1) when the unit cannot be locked.
SRM_ERROR_CODE_ENUM SRM_eErrorCode(SRM_OBJECT hSrm);
// The event bits set since the last call, which it clears; 0 when the unit cannot be locked.
uint32_t SRM_tEventMask(SRM_OBJECT hSrm);
// Posts event 17 to change the callback's mask (modifier 0 set, 1 add, 2 remove).
// KRA_RETURN_CODE_SUCCESS (0): posted.
// KRA_RETURN_CODE_INVALID_INPUT (10): a modifier above 2.
// KRA_RETURN_CODE_ERROR (41): a null unit or a failed post.
KRA_RETURN_CODE_ENUM SRM_eModifyRegisteredEventMask(SRM_OBJECT hSrm, uint32_t un32Mask,
                                                    uint32_t un32Modifier);
// Posts event 10 with the bits. TRUE when posted.
BOOLEAN SRM_bNotify(SRM_OBJECT hSrm, uint32_t un32Bits);

// The unit's operations, in slot order.
typedef struct
{
    decltype(&SRM_hGet) hGet;                                             // 0
    decltype(&SRM_vRelease) vRelease;                                     // 1
    decltype(&SRM_eState) eState;                                         // 2
    decltype(&SRM_eErrorCode) eErrorCode;                                 // 3
    decltype(&SRM_tEventMask) tEventMask;                                 // 4
    decltype(&SRM_eModifyRegisteredEventMask) eModifyRegisteredEventMask; // 5
    decltype(&SRM_bNotify) bNotify;                                       // 6
} SRM_INTERFACE_STRUCT;

extern const SRM_INTERFACE_STRUCT SRM;

// =============================================================================================
// Operations for the library
// =============================================================================================

// The MODULE of the entry with that index, locked by the caller (timeout -1); null when none, when
// the MODULE no longer validates or cannot be locked, or for an invalid unit.
KRA_OBJECT SRM_hModuleFind(SRM_OBJECT hSrm, int16_t n16Index);
// Adds a module entry; when the unit is ready the MODULE is attached at once. TRUE when the entry
// was added (FALSE: invalid unit or module, no list yet, the lock or the add failed).
BOOLEAN SRM_bAddModule(SRM_OBJECT hSrm, KRA_OBJECT hModule, int16_t n16Index);
// Posts event 12 (remove the module's entry). TRUE when posted.
BOOLEAN SRM_bRemoveModule(SRM_OBJECT hSrm, KRA_OBJECT hModule);
// Posts event 7: null from the radio glue at the end of a firmware update (restart), or a MODULE
// that has done with its run. TRUE when posted.
BOOLEAN SRM_bModulesDone(SRM_OBJECT hSrm, KRA_OBJECT hModule);
// Posts event 5 with the link sub-device (the radio glue, once the module is powered). TRUE when
// posted.
BOOLEAN SRM_bReady(SRM_OBJECT hSrm, OSAL_FILE_OBJECT hLinkFile);
// Posts event 9 with a value (SRM_RELEASE_*). TRUE when posted.
BOOLEAN SRM_bPostRelease(SRM_OBJECT hSrm, uintptr_t tValue);
// Posts an event of any type with up to KRAE_EVENT_PAYLOAD_SIZE payload bytes (null: none).
// TRUE when posted; FALSE also for a payload that does not fit.
BOOLEAN SRM_bPostEvent(SRM_OBJECT hSrm, uint32_t un32Type, const void* pvPayload, size_t tSize);
// The radio glue's unit context: set (FALSE for an invalid unit) and get (null when invalid).
BOOLEAN SRM_bRadioContextSet(SRM_OBJECT hSrm, KRA_OBJECT hContext);
KRA_OBJECT SRM_hRadioContext(SRM_OBJECT hSrm);
// The radio-hardware device name, the unit name and the tag "SRM" (null for an invalid unit).
const char* SRM_pacDeviceName(SRM_OBJECT hSrm);
const char* SRM_pacUnitName(SRM_OBJECT hSrm);
TAG_OBJECT SRM_hTag(SRM_OBJECT hSrm);

// The task's event callback.
void SRM_bEventHandler(KRA_OBJECT hSrm, KRAE_EVENT_STRUCT* psEvent);

// Payloads of the unit's events.
typedef struct
{
    OSAL_FILE_OBJECT hLinkFile; // 5: the link sub-device
} SRM_READY_EVENT_STRUCT;
typedef struct
{
    KRA_OBJECT hModule; // 7, 12: the MODULE (null for 7 at the end of an update)
} SRM_MODULE_EVENT_STRUCT;
typedef struct
{
    uintptr_t tValue; // 9: SRM_RELEASE_*
} SRM_RELEASE_EVENT_STRUCT;
typedef struct
{
    uint32_t un32Value;    // 10: bits; 13: error code; 17: mask
    uint32_t un32Modifier; // 17: modifier
} SRM_VALUE_EVENT_STRUCT;
