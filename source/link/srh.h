// Radio-hardware driver "srh:": the library's one source of facts about the board. It is an OSAL
// device driver registered with a description of the board (units, the modules on each unit, the
// decoders on each module, their configuration bytes, serial ports and line settings, and the
// board hooks that switch a module's power and reset lines). Library code opens the device with
// a sub-device selector in place of the open mode and asks everything through device controls.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "osal/osal.h"
#include "osal/osal_device.h"
#include "osal/osal_file.h"

// ---------------------------------------------------------------------------------------------
// Board description
// ---------------------------------------------------------------------------------------------

// A board hook: switches a line; its one word argument is always 0.
typedef void (*SRH_BSP_HOOK)(uintptr_t tArgument);

// The nine hook slots of a unit, in this order; an empty slot is skipped.
typedef struct
{
    SRH_BSP_HOOK vEnablePower;   // switches the module's supply on
    SRH_BSP_HOOK vDisablePower;  // switches the module's supply off
    SRH_BSP_HOOK vReserved1;     // never called
    SRH_BSP_HOOK vAfterPowerOn;  // runs after the supply came on
    SRH_BSP_HOOK vAfterPowerOff; // runs after the supply went off
    SRH_BSP_HOOK vReserved2;     // never called
    SRH_BSP_HOOK vEnableReset;   // asserts reset
    SRH_BSP_HOOK vDisableReset;  // releases reset
    SRH_BSP_HOOK vExtra;         // run by SRH_IOCTL_RUN_EXTRA_HOOK
} SRH_BSP_HOOKS_STRUCT;

// A decoder's own serial port.
typedef struct
{
    const char* pacDeviceName;   // device name of the port
    const char* pacLineSettings; // line settings text ("115200,N,8,1")
    uint8_t un8Extra;            // a further byte reported with the line settings
} SRH_PORT_STRUCT;

// One decoder offered by a module.
typedef struct
{
    const char* pacName;           // decoder name, unique on the board ("Audio")
    uint8_t un8Number;             // decoder number
    uint32_t un32Mask;             // decoder mask
    const SRH_PORT_STRUCT* psPort; // the decoder's own port record, or null
} SRH_DECODER_DESC_STRUCT;

// Bytes of a module's configuration record.
inline constexpr size_t SRH_CONFIG_RECORD_SIZE = 11;

// One module carried by a unit.
typedef struct
{
    uint16_t un16Index;                         // the module's index on its unit
    uint8_t un8ModuleByte;                      // reported with the module's descriptors
    uint8_t aun8Config[SRH_CONFIG_RECORD_SIZE]; // handed to the link's start-up
    uint32_t un32DecoderCount;                  // entries in pasDecoders
    const SRH_DECODER_DESC_STRUCT* pasDecoders; // the decoder entries
} SRH_MODULE_DESC_STRUCT;

// One radio module unit.
typedef struct
{
    const char* pacName;                      // unit name, unique on the board ("srm:")
    uint8_t un8ExternalPower;                 // 1: the library neither switches power nor resets
    SRH_BSP_HOOKS_STRUCT sHooks;              // the board hooks
    uint8_t un8ModuleCount;                   // entries in pasModules
    const SRH_MODULE_DESC_STRUCT* pasModules; // the module descriptions
    uint8_t un8UnitByte;                      // reported by SRH_IOCTL_UNIT_BYTE
    uint32_t un32UnitWord;                    // reported by SRH_IOCTL_UNIT_WORD
    const char* pacPort;                      // serial-port device name ("radio:")
    const char* pacLineSettings;              // serial line settings ("115200,N,8,1")
} SRH_UNIT_DESC_STRUCT;

// The initialisation block registered with the device (the registry keeps a copy of it; the
// descriptions it points to must stay for as long as the device is registered).
typedef struct
{
    uint8_t un8UnitCount;                 // entries in pasUnits
    const SRH_UNIT_DESC_STRUCT* pasUnits; // the unit descriptions, contiguous
    uint8_t un8Discovery;                 // discovery value, 1..33 (the board gives 7)
} SRH_INIT_STRUCT;

// The range of valid discovery values.
inline constexpr uint8_t SRH_DISCOVERY_MIN = 1;
inline constexpr uint8_t SRH_DISCOVERY_MAX = 33;

// ---------------------------------------------------------------------------------------------
// Sub-devices and controls
// ---------------------------------------------------------------------------------------------

// Open modes (sub-device selectors). "ssp:" and "vqr:" are followed by a unit name, "sdtp:" by
// a decoder name.
inline constexpr const char* SRH_SELECTOR_DISCOVERY = "discovery";
inline constexpr const char* SRH_SELECTOR_SSP = "ssp:";
inline constexpr const char* SRH_SELECTOR_VQR = "vqr:";
inline constexpr const char* SRH_SELECTOR_SDTP = "sdtp:";

// Control codes. The arguments follow the code in OSAL_iIoctl, in this order. "unit" is a unit
// name (const char*); an u8 or i16 input is passed as int; outputs are pointers.
typedef enum
{
    SRH_IOCTL_AFTER_POWER_ON = 1536,     // (unit): run the after-power-on hook
    SRH_IOCTL_AFTER_POWER_OFF = 1537,    // (unit): run the after-power-off hook
    SRH_IOCTL_ENABLE_POWER = 1538,       // (unit): enable-power hook, under the unit semaphore
    SRH_IOCTL_DISABLE_POWER = 1539,      // (unit): disable-power hook, under the unit semaphore
    SRH_IOCTL_ENABLE_RESET = 1540,       // (unit): enable-reset hook, under the unit semaphore
    SRH_IOCTL_DISABLE_RESET = 1541,      // (unit): disable-reset hook, under the unit semaphore
    SRH_IOCTL_RESET_PULSE = 1542,        // (unit): enable-reset, 100 ms, disable-reset, under the semaphore
    SRH_IOCTL_UNIT_BYTE = 1543,          // (unit, uint8_t*): the unit byte
    SRH_IOCTL_DECODER_MODULE = 1544,     // (decoder name, int16_t*, uint8_t*): index and byte of its module
    SRH_IOCTL_UNIT_WORD = 1545,          // (unit, uint32_t*): the unit word
    SRH_IOCTL_DECODER_NUMBER = 1546,     // (decoder name, uint8_t*): the decoder number
    SRH_IOCTL_DECODER_MASK = 1547,       // (decoder name, uint32_t*): the decoder mask
    SRH_IOCTL_MODULE_MAP = 1548,         // (int module index, SRH_MODULE_MAP_ENTRY_STRUCT**, uint32_t*)
    SRH_IOCTL_MODULE_DESCRIPTORS = 1549, // (unit, SRH_MODULE_DESCRIPTOR_STRUCT**, uint32_t*)
    SRH_IOCTL_UNIT_DESCRIPTORS = 1550,   // (SRH_UNIT_DESCRIPTOR_STRUCT**, uint8_t*)
    SRH_IOCTL_UNIT_EXISTS = 1551,        // (unit): 0 when the unit exists
    SRH_IOCTL_PRINT = 1552,              // (OSAL_FILE_OBJECT): prints the description summary
    SRH_IOCTL_LINE_SETTINGS = 1553,      // (int kind, int module index, unit, int decoder number,
                                         //  SRH_LINE_SETTINGS_STRUCT*)
    SRH_IOCTL_DISCOVERY = 1554,          // (uint8_t*): the discovery value (255 when out of range)
    SRH_IOCTL_CONFIG_RECORD = 1555,      // (unit, int module index, uint8_t[11])
    SRH_IOCTL_EXTERNAL_POWER = 1556,     // (unit, uint8_t*): the external-power flag
    SRH_IOCTL_RUN_EXTRA_HOOK = 1557      // (unit): the extra hook, under the unit semaphore
} SRH_IOCTL_ENUM;

// The first and last codes the driver answers itself; others go to the sub-device's file.
inline constexpr int32_t SRH_IOCTL_FIRST = SRH_IOCTL_AFTER_POWER_ON;
inline constexpr int32_t SRH_IOCTL_LAST = SRH_IOCTL_RUN_EXTRA_HOOK;

// Control results.
inline constexpr int32_t SRH_RESULT_OK = 0;             // done
inline constexpr int32_t SRH_RESULT_NOT_FOUND = -1;     // not found, bad value or argument
inline constexpr int32_t SRH_RESULT_NO_UNIT = -6;       // the unit is not on the board
inline constexpr int32_t SRH_RESULT_NO_MEMORY = -8;     // an answer block could not be allocated
inline constexpr int32_t SRH_RESULT_NOT_TAKEN = -9;     // the unit semaphore could not be taken
inline constexpr int32_t SRH_RESULT_MISSING_HOOK = -10; // the extra hook's slot is empty

// Length of the reset pulse of SRH_IOCTL_RESET_PULSE.
inline constexpr uint32_t SRH_RESET_PULSE_MS = 100;

// Kind of SRH_IOCTL_LINE_SETTINGS that reads the unit's own line settings.
inline constexpr int SRH_LINE_KIND_UNIT = 1;

// An entry of the module map (memory "MODULEMAP:%u", freed by the caller with OSAL_vMemoryFree).
typedef struct
{
    const char* pacName; // decoder name (points into the board description)
    uint8_t un8Number;   // decoder number
    uint32_t un32Mask;   // decoder mask
} SRH_MODULE_MAP_ENTRY_STRUCT;

// An entry of a unit's module descriptors (memory "MODULE_DESC", freed by the caller).
typedef struct
{
    uint16_t un16Index;    // module index
    uint8_t un8ModuleByte; // module byte
    uint32_t un32Mask;     // OR of the module's decoder masks
} SRH_MODULE_DESCRIPTOR_STRUCT;

// An entry of the unit descriptors (memory "SRM_DESC", freed by the caller).
typedef struct
{
    const char* pacName; // unit name (points into the board description)
    uint32_t un32Mask;   // OR of all the unit's decoder masks
} SRH_UNIT_DESCRIPTOR_STRUCT;

// Parsed line settings.
typedef struct
{
    uint32_t un32Baud;   // baud rate
    uint8_t un8DataBits; // data bits
    uint8_t un8Parity;   // SRH_PARITY_*
    uint8_t un8StopBits; // stop bits
    uint8_t un8Extra;    // the decoder port's further byte (0 for a unit's settings)
} SRH_LINE_SETTINGS_STRUCT;

// Parity codes of the parsed line settings.
inline constexpr uint8_t SRH_PARITY_EVEN = 0;
inline constexpr uint8_t SRH_PARITY_ODD = 1;
inline constexpr uint8_t SRH_PARITY_NONE = 2;
inline constexpr uint8_t SRH_PARITY_OTHER = 3;

// ---------------------------------------------------------------------------------------------
// Driver operations
// ---------------------------------------------------------------------------------------------

// Validates the description (unique unit names; decoder names unique across the board), makes the
// driver state (OSAL memory named like the device), runs the enable-reset, disable-power and
// after-power-off hooks of each unit and creates one binary semaphore per unit, named by the unit.
// TRUE on success; FALSE for a null or invalid block, a duplicate name, no memory or semaphore
// (whatever was made is released).
BOOLEAN SRH_n32DriverInit(const char* pacDeviceName, const void* pvInitBlock, void** ppvState);

// For each unit runs the enable-reset, disable-power and after-power-off hooks and deletes its
// semaphore; frees the state.
void SRH_vDriverExit(const void* pvInitBlock, void* pvState);

// Opens a sub-device: "discovery" (no underlying file), "ssp:"/"vqr:" + unit (the unit's port with
// its line settings as open mode), "sdtp:" + decoder (the decoder's port record).
// 0 on success; -1 for an unknown selector, unit or decoder, a decoder without port, a discovery
// value outside 1..33, no memory, or a port that cannot be opened.
int32_t SRH_n32Open(OSAL_DEVICE_HANDLE_STRUCT* psHandle, const char* pacSelector, void* pvState);

// Closes the underlying file and frees the open record; 0.
int32_t SRH_n32Close(OSAL_DEVICE_HANDLE_STRUCT* psHandle);

// Reads / writes through the underlying file; the items moved, 0 without an underlying file.
int32_t SRH_n32Read(OSAL_DEVICE_HANDLE_STRUCT* psHandle, void* pvBuffer, size_t tSize, size_t tCount);
int32_t SRH_n32Write(OSAL_DEVICE_HANDLE_STRUCT* psHandle, const void* pvData, size_t tSize, size_t tCount);

// Answers the SRH_IOCTL_* codes (results SRH_RESULT_*); any other code is passed with its
// arguments to the underlying file's control (-1 without an underlying file).
int32_t SRH_n32Ioctl(OSAL_DEVICE_HANDLE_STRUCT* psHandle, int32_t n32Code, va_list* ptArgs);

// Parses "%7u,%c,%1hu,%1hu" (baud, parity letter, data bits, stop bits) into the record; the
// parity letter in lower case gives e 0, o 1, n 2, any other 3. FALSE for a null or malformed text.
BOOLEAN SRH_bParseLineSettings(const char* pacText, SRH_LINE_SETTINGS_STRUCT* psSettings);

// The driver's operations, to register under "srh:" with an SRH_INIT_STRUCT.
extern const OSAL_DEVICE_DRIVER_STRUCT SRH_DEVICE_DRIVER;
