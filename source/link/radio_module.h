// Radio glue between the hardware-facing objects (module unit, MODULE) and the serial link:
// powers the module up and down through "srh:", starts and stops the link's start-up state
// machine, handles the module-level indications and streams a firmware file into the module.
//
// Unit side (SRM task): RADIO_bSrmAttach / RADIO_vSrmDetach. Module side (MODULE task):
// RADIO_bModuleStart, RADIO_vModuleStop, RADIO_bModuleEventHandler (events 57 to 60) and the
// commands and getters below. RADIO_eFirmwareUpdateStart runs on the caller's thread.
//
// What the glue needs of the MODULE, the unit, the decoders and the data-service manager is
// reached through RADIO_HOOKS_STRUCT, registered once by the modules that provide it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_event.h"
#include "core/kra_string.h"
#include "core/kra_types.h"
#include "link/module_version.h"
#include "link/srh.h"
#include "link/vqr_framework.h"
#include "link/vqr_ind.h"
#include "link/vqr_startup.h"
#include "osal/osal.h"

// =============================================================================================
// Constants
// =============================================================================================

// Firmware-update steps (event 60 word 0).
inline constexpr uint32_t RADIO_FWU_STEP_START = 0;        // start (file, buffer, block count)
inline constexpr uint32_t RADIO_FWU_STEP_ERASE_DONE = 1;   // the module erased its flash
inline constexpr uint32_t RADIO_FWU_STEP_SEND_BLOCK = 2;   // send the next block
inline constexpr uint32_t RADIO_FWU_STEP_END = 3;          // send the end command
inline constexpr uint32_t RADIO_FWU_STEP_ABORT = 4;        // abort
inline constexpr uint32_t RADIO_FWU_STEP_ERASE_FAILED = 5; // erase failed (reason below)
inline constexpr uint32_t RADIO_FWU_REASON_ERASE = 2;      // time-out or failure status
inline constexpr uint32_t RADIO_FWU_REASON_INTERNAL = 3;   // the step of a null payload

// Update step states.
inline constexpr uint8_t RADIO_FWU_IDLE = 0;
inline constexpr uint8_t RADIO_FWU_ERASING = 1;
inline constexpr uint8_t RADIO_FWU_SENDING = 2;
inline constexpr uint8_t RADIO_FWU_ABORTED = 3;

// The firmware file.
inline constexpr uint32_t RADIO_FWU_BLOCK_BYTES = 256;        // block size and size granule
inline constexpr uint32_t RADIO_FWU_MAX_BLOCKS = 65536;       // what the 16-bit block index addresses
inline constexpr size_t RADIO_FWU_HEADER_BYTES = 64;          // header read for the check
inline constexpr size_t RADIO_FWU_HEADER_BUFFER = 256;        // "FWUpdateFileVersionBuffer"
inline constexpr size_t RADIO_FWU_OFFSET_VERSION = 40;        // 24-bit LE version value
inline constexpr size_t RADIO_FWU_OFFSET_LOWEST = 44;         // lowest accepted software version
inline constexpr size_t RADIO_FWU_OFFSET_HIGHEST = 48;        // highest accepted software version
inline constexpr size_t RADIO_FWU_OFFSET_TYPE = 60;           // module type id
inline constexpr uint32_t RADIO_FWU_ERASE_TIMEOUT_MS = 15000; // erase confirmation
inline constexpr uint8_t RADIO_FWU_STATUS_OK = 1;             // firmware commands succeed on 1
inline constexpr uint8_t RADIO_FWU_STATUS_REFUSED = 2;        // a refused firmware command
inline constexpr uint8_t RADIO_FWU_ERASE_STATUS_FAILED = 3;   // erase-done status of a failed erase
inline constexpr uint8_t RADIO_PROGRESS_NONE = 0;             // progress at the start of an update
inline constexpr uint8_t RADIO_PROGRESS_DONE = 100;           // progress of a complete image

// Firmware-update errors (posted as MODULE error 13 with the code).
inline constexpr int32_t RADIO_FWU_ERROR_RESTART = 11;       // module restart not posted
inline constexpr int32_t RADIO_FWU_ERROR_END_REFUSED = 16;   // end command answered 2
inline constexpr int32_t RADIO_FWU_ERROR_END = 17;           // end command: any other status but 1
inline constexpr int32_t RADIO_FWU_ERROR_ERASE_CMD = 18;     // erase command not answered 1
inline constexpr int32_t RADIO_FWU_ERROR_ERASE = 20;         // erase not confirmed or failed
inline constexpr int32_t RADIO_FWU_ERROR_BLOCK_REFUSED = 21; // block answered 2
inline constexpr int32_t RADIO_FWU_ERROR_BLOCK = 22;         // block: any other status but 1
inline constexpr int32_t RADIO_FWU_ERROR_INTERNAL = 23;      // short read, post, timer, step order

// MODULE error codes the glue posts from indications.
inline constexpr int32_t RADIO_MODULE_ERROR_UNIT = 3;      // link-stopped post failed
inline constexpr int32_t RADIO_MODULE_ERROR_STOP = 11;     // the stop could not be asked
inline constexpr int32_t RADIO_MODULE_ERROR_STATUS = 12;   // status report of kind 1
inline constexpr int32_t RADIO_MODULE_ERROR_FIRMWARE = 13; // (the MODULE's own error event)
inline constexpr int32_t RADIO_MODULE_ERROR_IDENTITY = 14; // identity indication with an error status

// MODULE notification bit of the subscription / ESN data.
inline constexpr uint32_t RADIO_NOTIFY_SUBSCRIPTION = 2;

// Module-type table: packed type id → module hardware name.
typedef struct
{
    uint32_t un32TypeId; // packed type id (b0 << 16 | b1 << 8 | b2)
    const char* pacName; // module hardware name
} RADIO_MODULE_TYPE_STRUCT;

inline constexpr RADIO_MODULE_TYPE_STRUCT RADIO_MODULE_TYPES[] = {
    {0x010100, "QL4"}, {0x010101, "QL4B"}, {0x010102, "QL4C"}, {0x020101, "QL4D"}};
inline constexpr const char* RADIO_MODULE_TYPE_UNKNOWN = "UNKNOWN";

// Software version above which the daylight flag and the newer features exist.
inline constexpr uint32_t RADIO_SOFTWARE_NEWER_THAN = 0x090201;

// Subscription defaults.
inline constexpr uint32_t RADIO_SUBSCRIPTION_UNKNOWN = 4;
inline constexpr uint8_t RADIO_REASON_NONE = 255;
inline constexpr uint8_t RADIO_PRESENCE_NONE = 255;
inline constexpr size_t RADIO_ESN_CHARACTERS = 9;  // characters of the ESN text
inline constexpr size_t RADIO_LONG_TEXT_MAX = 64;  // long text characters
inline constexpr size_t RADIO_SHORT_TEXT_MAX = 10; // short text characters

// =============================================================================================
// Records
// =============================================================================================

// Payload of event 60: a firmware-update step.
typedef struct
{
    uint32_t un32Step;       // RADIO_FWU_STEP_...
    uint32_t un32Reason;     // erase failed: RADIO_FWU_REASON_...
    OSAL_FILE_OBJECT hFile;  // start: the open file
    uint8_t* pun8Buffer;     // start: the 256-byte block buffer
    uint32_t un32BlockCount; // start: size / 256
} RADIO_FWU_STEP_STRUCT;

static_assert(KRAE_PAYLOAD_FITS<RADIO_FWU_STEP_STRUCT>, "the step payload fits an event");

// An entry of the module map (from the radio-hardware driver).
typedef SRH_MODULE_MAP_ENTRY_STRUCT RADIO_MODULE_MAP_ENTRY_STRUCT;

// Unit context "RADIO:SRM" (a child of the unit).
typedef struct
{
    KRA_OBJECT hUnit;           // the SRM_OBJECT
    const char* pacUnitName;    // unit name
    OSAL_FILE_OBJECT hLinkFile; // the "srh:" sub-device opened for this unit
    uint32_t un32DecoderMask;   // OR of the module map's decoder masks
    KRAE_OBJECT hUnitHandler;   // the unit's event handler
} RADIO_SRM_CONTEXT_STRUCT;

// Module context "RADIO:Module" (a child of the MODULE, stored as its radio context).
typedef struct
{
    KRA_OBJECT hUnit;                       // the SRM_OBJECT
    const char* pacUnitName;                // unit name
    OSAL_FILE_OBJECT hLinkFile;             // the unit's link sub-device
    KRA_OBJECT hModule;                     // the MODULE_OBJECT
    int16_t n16ModuleIndex;                 // module index
    STRING_OBJECT hEsn;                     // made from acEsn (once)
    char* pacEsn;                           // "ESN": 9 characters and a NUL
    uint32_t un32DecoderMask;               // OR of the module map's masks
    VQR_FSM_OBJECT hFsm;                    // the start-up machine
    STI_CONNECTION_OBJECT hControl;         // control connection given back by the machine
    uint8_t un8Presence;                    // status of 0x00C0; 255 initially
    void* pvMetadataBuffer;                 // global-metadata memory, freed with the context
    uint16_t un16LinkValue;                 // from the module-configuration indication
    uint32_t un32SubscriptionState;         // from 0x00C1; 4 initially
    uint8_t un8ReasonCode;                  // from 0x00C1; 255 initially
    uint32_t un32SuspendDate;               // from 0x00C1; 0 initially
    STRING_OBJECT hLongText;                // from 0x00C1 (up to 64 characters)
    STRING_OBJECT hShortText;               // from 0x00C1 (up to 10 characters)
    OSAL_FILE_OBJECT hFirmwareFile;         // during an update
    uint8_t* pun8BlockBuffer;               // "modFirmUpdateBuf" during an update
    uint32_t un32BlockIndex;                // next block to send
    uint32_t un32BlockCount;                // blocks of the image
    OSAL_TIMER_OBJECT hEraseTimer;          // "RADIO:FWU:FirmwareEraseTimer"
    uint8_t un8UpdateState;                 // RADIO_FWU_IDLE ...
    KRAE_EVENT_STRUCT* psEraseTimeoutEvent; // retained step {5, 2}
    int32_t n32UpdateError;                 // last firmware-update error
    KRAE_OBJECT hModuleHandler;             // the MODULE's handler
    uint8_t un8RestartFlag;                 // 1 when the link was stopped to be started again
    RADIO_MODULE_MAP_ENTRY_STRUCT* pasMap;  // module map from the radio-hardware driver
    uint32_t un32MapCount;                  // its entries
} RADIO_MODULE_CONTEXT_STRUCT;

// What the glue needs of the MODULE, the unit, the decoders and the data-service manager. Any
// slot may be null: the step that needs it then fails as its own failure (a post fails, nothing
// is stored, a record is not forwarded).
typedef struct
{
    // MODULE.
    void (*vRadioContextSet)(KRA_OBJECT hModule, void* pvContext); // store / clear it
    void* (*pvRadioContext)(KRA_OBJECT hModule);                   // the stored context
    MODULE_VERSION_OBJECT (*hVersion)(KRA_OBJECT hModule);         // its version object
    BOOLEAN (*bPostError)(KRA_OBJECT hModule, int32_t n32Code);    // event 13
    BOOLEAN (*bPostRestart)(KRA_OBJECT hModule);                   // event 1
    BOOLEAN (*bPostLinkStopped)(KRA_OBJECT hModule);               // event 6
    BOOLEAN(*bPostTime)
    (KRA_OBJECT hModule, uint32_t un32Seconds, uint32_t un32UptimeSeconds,
     uint16_t un16UptimeMs);                                                         // event 16
    void (*vProgressSet)(KRA_OBJECT hModule, uint8_t un8Percent, uintptr_t tDetail); // bit 4
    void (*vStatusReportSet)(KRA_OBJECT hModule, const uint16_t* pun16Values);       // 10 values
    void (*vPackageDataSet)(KRA_OBJECT hModule, uint32_t un32Length, void* pvData);  // takes pvData
    BOOLEAN (*bNotify)(KRA_OBJECT hModule, uint32_t un32Bits);                       // notification bits
    // Decoders: hands a record to every decoder of the module (each with its own reference).
    void (*vForward)(KRA_OBJECT hModule, VQR_INDICATION_RECORD_STRUCT* psRecord, BOOLEAN bFlag);
    // Unit.
    BOOLEAN (*bUnitContextSet)(KRA_OBJECT hUnit, void* pvContext);       // store / clear it
    void* (*pvUnitContext)(KRA_OBJECT hUnit);                            // the stored context
    BOOLEAN (*bUnitReady)(KRA_OBJECT hUnit, OSAL_FILE_OBJECT hLinkFile); // unit event 5
    BOOLEAN (*bUnitModulesDone)(KRA_OBJECT hUnit);                       // unit event 7, no module
    // Data-service manager: event 56 with the record (the reference passes on when TRUE).
    BOOLEAN (*bPostDataService)(VQR_INDICATION_RECORD_STRUCT* psRecord);
} RADIO_HOOKS_STRUCT;

// Registers the hooks (the record must live as long as the process; null clears them).
void RADIO_vHooksSet(const RADIO_HOOKS_STRUCT* psHooks);

// =============================================================================================
// Unit side
// =============================================================================================

// Makes the unit context, opens "vqr:<unit>" on the radio-hardware device, powers the module
// (unless the unit is externally powered: control 1556), ORs the unit's module masks into
// *pun32DecoderMask and posts the unit's ready event with the link file.
// TRUE when all of it was done; FALSE for a null argument or any failure (what was made is undone:
// the module is powered down again, the file closed, the context destroyed).
BOOLEAN RADIO_bSrmAttach(KRA_OBJECT hUnit, const char* pacUnitName, const char* pacDeviceName,
                         uint32_t* pun32DecoderMask, KRAE_OBJECT hUnitHandler);

// Powers the module down, closes the link file and destroys the unit context. Nothing happens
// without a context.
void RADIO_vSrmDetach(KRA_OBJECT hUnit);

// =============================================================================================
// Module side
// =============================================================================================

// The index of the module that carries a decoder (control 1544 on the unit's link file); -1 when
// none, without a unit context or when the control fails.
int16_t RADIO_n16ModuleIndex(KRA_OBJECT hUnit, const char* pacDecoderName);

// Makes the module context, reads the module map (control 1548) and creates the start-up
// machine, which gives back the control connection. TRUE on success; FALSE for a null argument,
// a module that has a context already, or any failure (the context is destroyed).
BOOLEAN RADIO_bModuleStart(KRA_OBJECT hModule, int16_t n16Index, KRA_OBJECT hUnit, const char* pacUnitName,
                           OSAL_FILE_OBJECT hLinkFile, KRAE_OBJECT hModuleHandler);

// Asks the start-up machine to power the module down and keeps the restart flag; when that
// cannot be asked, posts MODULE error 11, and when even that fails the link-stopped event 6.
void RADIO_vModuleStop(KRA_OBJECT hModule, uint8_t un8RestartFlag);

// The module-level events 57 (indication record), 58 (machine step), 59 (machine stopped) and
// 60 (firmware step). TRUE when handled; FALSE for another type, a null event or without context.
BOOLEAN RADIO_bModuleEventHandler(KRA_OBJECT hModule, uint32_t un32Type, KRAE_EVENT_STRUCT* psEvent);

// Checks a firmware file against the module's version data and posts the first update step
// (on the caller's thread).
// 0: posted. 10: the file cannot be opened. 41: its size cannot be read, is 0, is not a multiple
// of 256 or has more blocks than the 16-bit block index can address; or the step was not posted.
// 9: no block buffer. 39: the header cannot be read, or the module's type id differs from the
// header's, or its software version lies outside the header's bounds (inclusive), or the
// version data are not valid.
KRA_RETURN_CODE_ENUM RADIO_eFirmwareUpdateStart(KRA_OBJECT hModule, const char* pacPath);

// Reads the 64-byte header of an open firmware file (continuing short reads), rewinds the file to
// offset 0 and returns the 24-bit little-endian values at bytes 40, 44, 48 and 60.
// 0: done. 9: no buffer. 41: a short header, a read or rewind failure, or a null argument.
KRA_RETURN_CODE_ENUM RADIO_eFirmwareFileHeaderRead(OSAL_FILE_OBJECT hFile, uint32_t* pun32Version40,
                                                   uint32_t* pun32Lowest44, uint32_t* pun32Highest48,
                                                   uint32_t* pun32TypeId60);

// Posts a firmware-update step (a null step posts {5, 3}). TRUE when posted.
BOOLEAN RADIO_bPostFirmwareStep(KRA_OBJECT hModule, const RADIO_FWU_STEP_STRUCT* psStep);
// Posts the abort step (4). TRUE when posted.
BOOLEAN RADIO_bFirmwareAbort(KRA_OBJECT hModule);

// The time-zone command 0x0060 for a GMT offset in minutes and a daylight flag. FALSE for an
// offset outside the zone table, a daylight flag on a module whose software is not above
// 0x090201, no context or any response status but 0.
BOOLEAN RADIO_bTimeZone(KRA_OBJECT hModule, int16_t n16OffsetMinutes, BOOLEAN bDaylight);
// The zone code of a GMT offset; FALSE for one not in the table.
BOOLEAN RADIO_bZoneCode(int16_t n16OffsetMinutes, uint8_t* pun8Code);

// TRUE when the version data are valid and the packed software version is above 0x090201.
BOOLEAN RADIO_bSoftwareNewer(KRA_OBJECT hModule);

// The package command 0x0ED0 for kind 0..3 (sent as code 1, 0, 2, 3) and an argument.
// 0: status 0. 10: a kind above 3. 41: no context or any other status.
KRA_RETURN_CODE_ENUM RADIO_ePackage(KRA_OBJECT hModule, uint32_t un32Kind, uint32_t un32Argument);

// The status monitor 0x00A0 with the items 11, 12, 13, 17: 1 on (mode 1), 2 off (mode 0).
// 0: status 0. 10: another mode value. 41: no context or any other status.
KRA_RETURN_CODE_ENUM RADIO_eStatusMonitor(KRA_OBJECT hModule, uint32_t un32OnOff);

// Subscription data of the module: state (0..3, else 4; 4 without context), reason code (255
// without context), suspend date (0 without context), the long and the short text (null without).
uint32_t RADIO_eSubscriptionStatus(KRA_OBJECT hModule);
uint8_t RADIO_un8SubscriptionReasonCode(KRA_OBJECT hModule);
uint32_t RADIO_un32SubscriptionSuspendDate(KRA_OBJECT hModule);
STRING_OBJECT RADIO_hSubscriptionLongText(KRA_OBJECT hModule);
STRING_OBJECT RADIO_hSubscriptionShortText(KRA_OBJECT hModule);

// Stores the context's ESN STRING (null until the identity came) into *phEsn. TRUE with a context.
BOOLEAN RADIO_bEsn(KRA_OBJECT hModule, STRING_OBJECT* phEsn);

// The process-wide link value of the last configuration indication and presence status of the
// last 0x00C0 (read under the critical section).
uint16_t RADIO_un16LinkValue(void);
uint8_t RADIO_un8PresenceValue(void);

// The update step state and last update error (0 without context), for the MODULE and tests.
uint8_t RADIO_un8UpdateState(KRA_OBJECT hModule);
int32_t RADIO_n32UpdateError(KRA_OBJECT hModule);

// The module hardware name of a packed type id ("UNKNOWN" for ids not in the table).
const char* RADIO_pacModuleTypeName(uint32_t un32TypeId);

// Registers the identifier types 2 to 6 (module ids, artist and song ids, markets, sports) with
// the identifier registry; every one is tried even after one was refused. TRUE when all succeed.
BOOLEAN RADIO_bRegisterCidTypes(void);
