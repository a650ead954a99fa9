// The library's top object: the entry table of the module-services library (version, initialise,
// uninitialise, set option) and the singleton "KRA" that holds the library-wide state (data
// directory, the list of module units, the data-service manager with its task and the receiver
// position, the configuration tag "KRA", the song-tag service, two boolean options and the
// hardware-description value). Initialising starts the library's services in a fixed order and
// undoes them in reverse when one fails; the accessors give the other modules what they need.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "core/kra_event.h"
#include "core/kra_tag.h"
#include "core/kra_types.h"
#include "osal/osal.h"

struct DATA_ROOT_STRUCT;

// =============================================================================================
// Constants
// =============================================================================================

inline constexpr uint8_t KRA_VERSION_MAJOR = 1;    // version numbers of the library
inline constexpr uint8_t KRA_VERSION_MINOR = 24;   //
inline constexpr uint8_t KRA_VERSION_REVISION = 1; //
inline constexpr const char* KRA_VERSION_TEXT = "Karaven Module Services Library (KRA) (v01.24.01)";

inline constexpr const char* KRA_OBJECT_NAME = "KRA";          // the singleton's object name
inline constexpr const char* KRA_SRM_LIST_NAME = "KRA:SRMs";   // the list of module units
inline constexpr const char* KRA_CONFIG_FILE_NAME = "kra.cfg"; // the configuration file
inline constexpr const char* KRA_CONFIG_TAG_NAME = "KRA";      // the library's tag under the root

// Options of the SRM list: circular and unique, and protected by the list's own semaphore, since
// units are added and removed on their own tasks while the library walks the list.
inline constexpr uint32_t KRA_SRM_LIST_OPTIONS =
    OSAL_LL_OPTION_CIRCULAR | OSAL_LL_OPTION_UNIQUE | OSAL_LL_OPTION_PROTECT;
// The SRM list's compare when the second entry is null.
inline constexpr int16_t KRA_SRM_COMPARE_NULL = -32768;

// Library options of KRA_eSetOption / KRA_bGetOption.
inline constexpr uint32_t KRA_OPTION_0 = 0;   // read by the decoder
inline constexpr uint32_t KRA_OPTION_1 = 1;   // read by the start-up state machine
inline constexpr uint32_t KRA_OPTION_MAX = 1; // the highest option

// Uninitialise waits for the module units to leave: this many rounds of this many milliseconds.
inline constexpr uint32_t KRA_SRM_DRAIN_ROUNDS = 12;
inline constexpr uint32_t KRA_SRM_DRAIN_INTERVAL_MS = 1000;
// The pause after the singleton is gone, so that the tasks of the stopped services have ended.
inline constexpr uint32_t KRA_UNINITIALIZE_SETTLE_MS = 1000;

// The device control that reads the hardware-description value (one byte).
inline constexpr int32_t KRA_DISCOVERY_IOCTL = 0x612;

// Results of KRA_eCompareVersions.
typedef enum
{
    KRA_VERSION_FIRST_GREATER = 0,  // the first value is greater
    KRA_VERSION_EQUAL = 1,          // equal
    KRA_VERSION_SECOND_GREATER = 2, // the second value is greater
    KRA_VERSION_INVALID_WIDTH = 3   // the width is 0 or above 32
} KRA_VERSION_COMPARE_ENUM;
inline constexpr uint32_t KRA_VERSION_MAX_BITS = 32; // the widest version field

// =============================================================================================
// Module units
// =============================================================================================

// What the library needs of a module unit (a KRA_OBJECT in the SRM list). The module unit's own
// module registers its record before it adds its first unit; without it no unit is found by name
// and uninitialise cannot ask the units to go (it still waits for them to leave).
typedef struct
{
    // The unit's own compare: TRUE when the unit has this radio-hardware device name and unit name.
    BOOLEAN (*bMatches)(KRA_OBJECT hSrm, const char* pacDriverName, const char* pacSrmName);
    // Asks the unit to release itself: its release event (9) with value 1 on its task. TRUE: posted.
    BOOLEAN (*bPostRelease)(KRA_OBJECT hSrm);
} KRA_SRM_OPERATIONS_STRUCT;

// Registers the record (it must live as long as the process); null clears it.
void KRA_vSetSrmOperations(const KRA_SRM_OPERATIONS_STRUCT* psOperations);

// =============================================================================================
// The interface table
// =============================================================================================

// Stores 1, 24 and 1 in the non-null outputs and returns KRA_VERSION_TEXT.
const char* KRA_pacGetVersion(uint8_t* pun8Major, uint8_t* pun8Minor, uint8_t* pun8Revision);

// Creates the singleton and starts, in this order: the protocol framework, the data-service
// manager (task "DSM"), the configuration manager on "<data directory>/kra.cfg" (task "CM") with
// the tag "KRA", content descriptions, content identifiers, the radio's identifier types and the
// song-tag service. Any path may be null. Without a data directory no configuration is kept and
// KRA_hConfigTag is null. pbNewConfig (may be null) becomes TRUE when the configuration tree was
// made new or taken from the initializer file. A failure after the singleton exists undoes
// everything through KRA_eUninitialize, so a later call may start again.
// KRA_RETURN_CODE_SUCCESS (0): initialised; the singleton is unlocked.
// KRA_RETURN_CODE_ALREADY_INITIALIZED (4): a singleton exists (it is left as it was).
// KRA_RETURN_CODE_OUT_OF_MEMORY (9): the singleton or the SRM list could not be made.
// KRA_RETURN_CODE_INVALID_INPUT (10): the data directory is not a directory, cannot be created,
//   or the configuration manager or the tag "KRA" could not be had there.
// KRA_RETURN_CODE_ERROR (41): the core mutex could not be taken, the singleton's lock is not held,
//   or the protocol framework, the data-service manager, content descriptions, content
//   identifiers or the radio's identifier types failed to start.
KRA_RETURN_CODE_ENUM KRA_eInitialize(const char* pacDataDirectory, const char* pacInitializerFile,
                                     const char* pacInitializerDirectory, BOOLEAN* pbNewConfig);

// Asks every module unit to release itself, waits up to 12 x 1000 ms for the SRM list to drain,
// then stops content descriptions, content identifiers, the configuration manager (saving a
// pending change), the song-tag service, the data-service manager and the protocol framework,
// destroys the singleton and waits 1000 ms.
// KRA_RETURN_CODE_SUCCESS (0): uninitialised.
// KRA_RETURN_CODE_NOT_INITIALIZED (5): no singleton, or it cannot be locked (nothing stopped).
// KRA_RETURN_CODE_STILL_IN_USE (8): module units remain after 12 s (the library stays as it was).
KRA_RETURN_CODE_ENUM KRA_eUninitialize(void);

// Sets library option 0 or 1 to the variadic int value 0 or 1.
// KRA_RETURN_CODE_SUCCESS (0): stored.
// KRA_RETURN_CODE_NOT_INITIALIZED (5): no singleton, it cannot be locked, or not initialised.
// KRA_RETURN_CODE_INVALID_OPTION (14): an option above 1.
// KRA_RETURN_CODE_INVALID_INPUT (10): a value other than 0 or 1.
KRA_RETURN_CODE_ENUM KRA_eSetOption(uint32_t un32Option, ...);

// The library's entry table, in slot order.
typedef struct
{
    decltype(&KRA_pacGetVersion) pacGetVersion; // 0
    decltype(&KRA_eInitialize) eInitialize;     // 1
    decltype(&KRA_eUninitialize) eUninitialize; // 2
    decltype(&KRA_eSetOption) eSetOption;       // 3
} KRA_INTERFACE_STRUCT;

extern const KRA_INTERFACE_STRUCT KRA;

// =============================================================================================
// Library-internal accessors
// =============================================================================================

// TRUE when the singleton exists, can be locked and is initialised.
BOOLEAN KRA_bIsInitialized(void);

// Copies option 0 or 1 to *pun8Value. FALSE for another option, a null output, or when there is
// no singleton or it cannot be locked.
BOOLEAN KRA_bGetOption(uint32_t un32Option, uint8_t* pun8Value);

// Locks the singleton (waiting without limit; recursive for the holder) / releases one level.
// KRA_bLock: TRUE when held; FALSE without singleton or when the lock fails.
BOOLEAN KRA_bLock(void);
void KRA_vUnlock(void);

// Adds a module unit to the SRM list / finds it by handle and removes it. TRUE on success; FALSE
// for a null unit, without singleton or list, for a unit already listed (add) or not listed
// (remove). The singleton is validated, not locked: the list serialises itself.
BOOLEAN KRA_bAddSrm(KRA_OBJECT hSrm);
BOOLEAN KRA_bRemoveSrm(KRA_OBJECT hSrm);
// The first listed unit that the unit's own compare matches with the two names; null when none,
// for a null name, without singleton, list or registered unit operations.
KRA_OBJECT KRA_hFindSrm(const char* pacDriverName, const char* pacSrmName);

// Reads the hardware-description byte from an open device file (device control 0x612) and keeps
// the first value read. TRUE: read (and stored when it was the first). FALSE: the control failed,
// or there is no singleton or it cannot be locked.
BOOLEAN KRA_bReadDiscoveryValue(OSAL_FILE_OBJECT hFile);
// Copies the stored hardware-description byte. FALSE when none was stored, for a null output,
// without singleton or when it cannot be locked.
BOOLEAN KRA_bGetDiscoveryValue(uint8_t* pun8Value);

// When initialised: locks the data-service manager (waiting without limit), calls
// tnFunction(manager, argument), unlocks and returns its result. Null otherwise (also for a null
// function or a manager that cannot be locked).
void* KRA_hCallDsmLocked(void* (*tnFunction)(DATA_ROOT_STRUCT* psManager, void* pvArgument),
                         void* pvArgument);

// An event of a type on the data-service manager's handler (KRAE_hAllocateEvent); null without a
// valid singleton or manager handler, or when no event is free.
KRAE_EVENT_STRUCT* KRA_hAllocateDsmEvent(uint32_t un32Type, void** ppvPayload, uint32_t un32Flags);

// The receiver-position object / the data-service manager (only while it validates); null
// without a valid singleton.
KRA_OBJECT KRA_hDevice(void);
DATA_ROOT_STRUCT* KRA_hDsm(void);

// When initialised: the data directory (null when none was given), the tag "KRA" (null without a
// data directory), the song-tag service. Null otherwise.
const char* KRA_pacDataPath(void);
TAG_OBJECT KRA_hConfigTag(void);
KRA_OBJECT KRA_hSongTagService(void);

// Compares two versions of un8Bits bits as plain unsigned numbers: KRA_VERSION_FIRST_GREATER,
// KRA_VERSION_EQUAL or KRA_VERSION_SECOND_GREATER; KRA_VERSION_INVALID_WIDTH for a width of 0 or
// above 32. *pun8TopBitDiffers (may be null) becomes 1 when bit (bits - 1) differs, else 0.
KRA_VERSION_COMPARE_ENUM KRA_eCompareVersions(uint8_t un8Bits, uint32_t un32First, uint32_t un32Second,
                                              uint8_t* pun8TopBitDiffers);

// =============================================================================================
// Test support
// =============================================================================================

// The start steps of KRA_eInitialize, in order; a test may make one of them fail.
typedef enum
{
    KRA_STEP_NONE = 0,                 // no step fails
    KRA_STEP_PROTOCOL_FRAMEWORK = 1,   // protocol framework
    KRA_STEP_SRM_LIST = 2,             // the SRM list
    KRA_STEP_DATA_SERVICE_MANAGER = 3, // data-service manager
    KRA_STEP_DATA_DIRECTORY = 4,       // making the data directory
    KRA_STEP_CONFIG_MANAGER = 5,       // configuration manager
    KRA_STEP_CONFIG_TAG = 6,           // the tag "KRA"
    KRA_STEP_CONTENT_DESCRIPTIONS = 7, // content descriptions
    KRA_STEP_CONTENT_IDENTIFIERS = 8,  // content identifiers
    KRA_STEP_RADIO_TYPES = 9,          // the radio's identifier types
    KRA_STEP_COUNT = 10                // one past the last step
} KRA_STEP_ENUM;

// Makes the step fail (after its service was started, where it starts one) at the next
// initialise; KRA_STEP_NONE clears it.
void KRA_vFailStepForTest(KRA_STEP_ENUM eStep);
