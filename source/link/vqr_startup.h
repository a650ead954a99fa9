// Start-up state machine of the module's serial link: brings one radio module from power-off to
// a configured link (power and reset through "srh:", link, control and data connections, the link
// start at 57600 baud and the switch to the board's rate, the module configuration, the wait for
// the configuration and identity indications) and takes it down again. It runs on the MODULE
// task: every step is an event 58 posted to the MODULE and handed back through
// VQR_bFsmHandleEvent by the radio glue.
//
// What the machine needs of the MODULE (its event handler, the ready and error posts, its two
// configuration options) and of the library (option 1, the market list's radio-specific tag) is
// reached through VQR_FSM_HOOKS_STRUCT, registered once by the module that provides them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kra_event.h"
#include "core/kra_types.h"
#include "link/vqr_cmd.h"
#include "link/vqr_conn.h"
#include "link/vqr_framework.h"
#include "osal/osal.h"

// =============================================================================================
// Constants
// =============================================================================================

// One entry of the baud table: a board rate, its code in the link start and the port setting.
typedef struct
{
    uint32_t un32Baud;           // board rate
    uint8_t un8Code;             // code sent in the link start
    const char* pacLineSettings; // line-setting text of the port
} VQR_BAUD_ENTRY_STRUCT;

inline constexpr size_t VQR_BAUD_TABLE_SIZE = 7;
inline constexpr VQR_BAUD_ENTRY_STRUCT VQR_BAUD_TABLE[VQR_BAUD_TABLE_SIZE] = {
    {57600, 0, "57600,N,8,1"},     {115200, 1, "115200,N,8,1"}, {230400, 2, "230400,N,8,1"},
    {460800, 3, "460800,N,8,1"},   {921600, 4, "921600,N,8,1"}, {1230769, 5, "1230769,N,8,1"},
    {1846154, 6, "1846154,N,8,1"},
};

inline constexpr const char* VQR_FSM_LINK_START_LINE = "57600,N,8,1"; // every link start runs at this
inline constexpr uint8_t VQR_FSM_BAUD_CODE_NONE = 7;                  // baud code before the lookup

// States.
inline constexpr uint8_t VQR_FSM_STATE_NONE = 0;       // nothing handled yet
inline constexpr uint8_t VQR_FSM_STATE_IDLE = 1;       // idle
inline constexpr uint8_t VQR_FSM_STATE_POWER_UP = 2;   // power-up and link start
inline constexpr uint8_t VQR_FSM_STATE_WAITING = 3;    // waiting for the module's indications
inline constexpr uint8_t VQR_FSM_STATE_CONFIGURED = 4; // configured
inline constexpr uint8_t VQR_FSM_STATE_POWER_DOWN = 5; // power-down
inline constexpr uint8_t VQR_FSM_STATE_ERROR = 6;      // error
inline constexpr uint8_t VQR_FSM_STATE_STOPPED = 7;    // stopped

// Events (event 58 payload word 0).
inline constexpr uint32_t VQR_FSM_EVENT_CHANGED = 0;        // the machine changed its state
inline constexpr uint32_t VQR_FSM_EVENT_CREATED = 1;        // posted at creation
inline constexpr uint32_t VQR_FSM_EVENT_TIMER = 2;          // start-up or configuration-wait timer
inline constexpr uint32_t VQR_FSM_EVENT_POWER_DOWN = 3;     // power-down request (argument 1)
inline constexpr uint32_t VQR_FSM_EVENT_POWER_OFF = 4;      // the module is off (argument 1)
inline constexpr uint32_t VQR_FSM_EVENT_LINK_NOTICE = 5;    // link notice (sub-kind, 0, value)
inline constexpr uint32_t VQR_FSM_EVENT_CONFIG_SEEN = 6;    // configuration indication seen
inline constexpr uint32_t VQR_FSM_EVENT_IDENTITY_SEEN = 7;  // identity indication seen
inline constexpr uint32_t VQR_FSM_EVENT_DECODER_CONFIG = 8; // a decoder is configured (x, y, z)
inline constexpr uint32_t VQR_FSM_EVENT_ERROR = 9;          // an error (code)

// Error codes kept by the machine, and the codes the MODULE receives.
inline constexpr int32_t VQR_FSM_ERROR_NONE = 0;
inline constexpr int32_t VQR_FSM_ERROR_OS = 11;       // OS or framework failure
inline constexpr int32_t VQR_FSM_ERROR_INTERNAL = 12; // reported to the MODULE as 24
inline constexpr int32_t VQR_FSM_ERROR_COMMAND = 13;  // a command failed or was not answered
inline constexpr int32_t VQR_FSM_ERROR_DEVICE = 14;   // device, line setting, configuration or tries
inline constexpr int32_t VQR_FSM_ERROR_OTHER = 24;    // what the MODULE receives for other codes

// Times (ms) and counts.
inline constexpr uint32_t VQR_FSM_STARTUP_MS = 10000;        // one power-up round
inline constexpr uint32_t VQR_FSM_CONFIG_WAIT_MS = 1000;     // wait for the configuration indication
inline constexpr uint32_t VQR_FSM_FORCE_OFF_MS = 10000;      // power-down: first bound
inline constexpr uint32_t VQR_FSM_FORCE_OFF_SHORT_MS = 2000; // after 0x0021 when option 1 is clear
inline constexpr uint8_t VQR_FSM_POWER_UP_RETRIES = 3;       // re-power-ups before error 14

// Event 59 to the MODULE goes behind every queued event.
inline constexpr uint32_t VQR_FSM_STOPPED_FLAGS = KRAE_ALLOC_FLAG_LOW;

// Words of the configuration record: source byte limits and defaults.
inline constexpr size_t VQR_FSM_CONFIG_OPTION_A = 6; // word of option A
inline constexpr size_t VQR_FSM_CONFIG_OPTION_B = 7; // word of option B; refusing it resets all
inline constexpr uint32_t VQR_FSM_CONFIG_LIMITS[VQR_MODULE_CONFIG_WORDS] = {2, 3, 3, 3, 2, 77, 2, 2, 2};
inline constexpr uint32_t VQR_FSM_CONFIG_DEFAULTS[VQR_MODULE_CONFIG_WORDS] = {1, 2, 2, 2, 1, 0, 1, 1, 1};
inline constexpr uint8_t VQR_FSM_CONFIG_WORD9_DEFAULT[VQR_MODULE_CONFIG_WORD9_BYTES] = {0, 1, 0, 0};
inline constexpr size_t VQR_FSM_CONFIG_WORD9_BYTE1 = 9;    // source byte of word 9's second byte
inline constexpr uint8_t VQR_FSM_CONFIG_WORD9_LIMIT1 = 2;  // accepted below
inline constexpr size_t VQR_FSM_CONFIG_WORD9_BYTE2 = 10;   // source byte of word 9's third byte
inline constexpr uint8_t VQR_FSM_CONFIG_WORD9_LIMIT2 = 21; // accepted below

// =============================================================================================
// Records
// =============================================================================================

// Payload of event 58 to the MODULE.
typedef struct
{
    uint32_t un32Event;  // VQR_FSM_EVENT_...
    uintptr_t atArgs[3]; // the event's argument words
} VQR_FSM_EVENT_STRUCT;

static_assert(KRAE_PAYLOAD_FITS<VQR_FSM_EVENT_STRUCT>, "the step payload fits an event");

// The state machine: a library object "VQr-FSM:%s" whose parent is the MODULE.
typedef struct
{
    OSAL_TIMER_OBJECT hStartupTimer;         // "VQR_FSM:StartupTimer": posts event 2
    OSAL_TIMER_OBJECT hConfigWaitTimer;      // "VQR_FSM:ModCfgIndWaitTimer": posts event 2
    OSAL_TIMER_OBJECT hForcePowerOffTimer;   // "VQR_FSM:hForcePwrOffStateTimer": posts {4, 1}
    uint8_t un8NextState;                    // state to be in (starts 1)
    uint8_t un8CurrentState;                 // state last handled (starts 0)
    uint8_t un8PowerUpTries;                 // re-power-ups made
    int32_t n32ErrorCode;                    // error code
    const char* pacModuleName;               // module (unit) name, as given
    OSAL_FILE_OBJECT hDevice;                // the module's "srh:" sub-device
    KRA_OBJECT hModule;                      // the MODULE
    uint32_t un32Capability;                 // stored, not read here
    STI_CONNECTION_OBJECT hLink;             // link connection
    VQR_CONNECTION_STRUCT* psLinkState;      // its state
    STI_CONNECTION_OBJECT hControl;          // control connection
    VQR_CONNECTION_STRUCT* psControlState;   // its state
    STI_CONNECTION_OBJECT hData;             // data connection
    VQR_CONNECTION_STRUCT* psDataState;      // its state
    uint8_t un8BaudCode;                     // code of the board rate (7 before the lookup)
    const char* pacLineSettings;             // the board rate's port setting
    VQR_MODULE_CONFIG_STRUCT sConfig;        // module configuration record
    BOOLEAN bConfigSeen;                     // configuration indication seen
    BOOLEAN bIdentitySeen;                   // identity indication seen
    KRAE_EVENT_STRUCT* psForcePowerOffEvent; // the retained event {4, 1}
    OSAL_LL_OBJECT hDataList;                // "VQR:DataList" (the control state deletes it)
} VQR_FSM_STRUCT;

typedef VQR_FSM_STRUCT* VQR_FSM_OBJECT;

// What the machine needs of the MODULE and the library. Any slot may be null: the step that
// needs it then fails as its own failure (posts fail; options are not handed on; the market tag
// reads as missing; option 1 is read from the library).
typedef struct
{
    // The MODULE's event handler, for events 58 and 59.
    KRAE_OBJECT (*hEventHandler)(KRA_OBJECT hModule);
    // Posts MODULE event 5 (link ready) with the control connection. TRUE when posted.
    BOOLEAN (*bPostReady)(KRA_OBJECT hModule, STI_CONNECTION_OBJECT hControl);
    // Posts MODULE event 13 with an error code. TRUE when posted.
    BOOLEAN (*bPostError)(KRA_OBJECT hModule, int32_t n32Code);
    // Hands the two configuration options to the MODULE.
    void (*vOptionsSet)(KRA_OBJECT hModule, BOOLEAN bOptionA, BOOLEAN bOptionB);
    // The MODULE's option A.
    BOOLEAN (*bOptionA)(KRA_OBJECT hModule);
    // Library option 1 (the power-mode flag of 0x0021); when null, the library's own option 1.
    BOOLEAN (*bLibraryOption1)(void);
    // TRUE when the market list's radio-specific tag exists.
    BOOLEAN (*bMarketRadioTag)(void);
} VQR_FSM_HOOKS_STRUCT;

// Registers the hooks (the record must live as long as the process; null clears them).
void VQR_vFsmHooksSet(const VQR_FSM_HOOKS_STRUCT* psHooks);

// =============================================================================================
// Operations
// =============================================================================================

// Makes the machine for a module: the force-power-off event and timer, the board rate's code and
// port setting (device control 1553), the configuration record (control 1555, else defaults; the
// options go to the MODULE), the data list, the link, control and data connections on the
// device, the start-up and configuration-wait timers; then posts event 1.
// Returns the machine with *phControl set to the control connection; null for a null name,
// device, MODULE or output, a board rate not in the baud table, a failed control 1553, or any
// creation failure (what was made is destroyed).
VQR_FSM_OBJECT VQR_hFsmCreate(const char* pacModuleName, OSAL_FILE_OBJECT hDevice, KRA_OBJECT hModule,
                              uint32_t un32Capability, STI_CONNECTION_OBJECT* phControl);

// Closes and destroys the data, control and link connections in that order, deletes the three
// timers, gives the retained event back and destroys the object. Null does nothing.
void VQR_vFsmDestroy(VQR_FSM_OBJECT hFsm);

// One step for an event 58 (on the MODULE task). TRUE when the event was taken (FALSE for a null
// machine or event).
BOOLEAN VQR_bFsmHandleEvent(VQR_FSM_OBJECT hFsm, const VQR_FSM_EVENT_STRUCT* psEvent);

// Event posts for the radio glue; each returns whether the event was posted.
BOOLEAN VQR_bFsmPowerDown(VQR_FSM_OBJECT hFsm, uintptr_t tArgument);    // event 3
BOOLEAN VQR_bFsmPowerOffDone(VQR_FSM_OBJECT hFsm, uintptr_t tArgument); // event 4
BOOLEAN VQR_bFsmConfigurationSeen(VQR_FSM_OBJECT hFsm);                 // event 6
BOOLEAN VQR_bFsmIdentitySeen(VQR_FSM_OBJECT hFsm);                      // event 7
// Event 8 on the secondary queue, to the machine that owns the connection.
BOOLEAN VQR_bFsmDecoderConfig(STI_CONNECTION_OBJECT hConnection, uint8_t un8X, uint8_t un8Y, uint8_t un8Z);
BOOLEAN VQR_bFsmError(VQR_FSM_OBJECT hFsm, int32_t n32Code); // event 9

// The connections' link-notice hook (VQR_CONNECTION_HOOKS_STRUCT::bLinkNotice): posts event 5
// {sub-kind, 0, value} to the machine pvOwner without waiting. TRUE when posted.
BOOLEAN VQR_bFsmLinkNotice(void* pvOwner, uint32_t un32SubKind, uintptr_t tValue);

// The configuration record from the 11 board bytes (null: every default).
void VQR_vFsmConfigFill(const uint8_t* pun8Bytes, VQR_MODULE_CONFIG_STRUCT* psConfig);

// The code the MODULE receives for a machine error code: 11, 13, 14 as they are, any other 24.
int32_t VQR_n32FsmModuleError(int32_t n32Code);

// The baud-table entry of a board rate; null for a rate not in the table.
const VQR_BAUD_ENTRY_STRUCT* VQR_psBaudEntry(uint32_t un32Baud);

// Read-outs for the radio glue and tests: the state last handled, the error code, the baud code
// and the configuration record (0 / null without a machine).
uint8_t VQR_un8FsmState(VQR_FSM_OBJECT hFsm);
int32_t VQR_n32FsmErrorCode(VQR_FSM_OBJECT hFsm);
uint8_t VQR_un8FsmBaudCode(VQR_FSM_OBJECT hFsm);
const VQR_MODULE_CONFIG_STRUCT* VQR_psFsmConfig(VQR_FSM_OBJECT hFsm);
