// Device registry of the OSAL: up to 16 named drivers (the serial line "radio:", the radio
// hardware "srh:"...) that OSAL_hFopen opens by name. A driver supplies seven operations; the
// registry calls init at a device's first opening and exit after its last closing, keeps the
// position of each opening and answers the file layer's seek and indicator controls.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "osal/osal.h"
#include "osal/osal_file.h"

// ---------------------------------------------------------------------------------------------
// Limits and codes
// ---------------------------------------------------------------------------------------------

inline constexpr size_t OSAL_DEVICE_NAME_MAX = 16;     // characters of a device name
inline constexpr uint32_t OSAL_DEVICE_SLOT_COUNT = 16; // devices that can be registered at once

// Control requests of the device layer; every other request goes to the driver unchanged.
inline constexpr int32_t OSAL_DEVICE_IOCTL_SEEK = 0x100;      // argument: OSAL_DEVICE_SEEK_STRUCT
inline constexpr int32_t OSAL_DEVICE_IOCTL_ERROR = 0x102;     // error indicator
inline constexpr int32_t OSAL_DEVICE_IOCTL_EOF = 0x103;       // end-of-file indicator
inline constexpr int32_t OSAL_DEVICE_IOCTL_CLEAR_ERR = 0x104; // clear both indicators

// The argument of OSAL_DEVICE_IOCTL_SEEK, passed by value.
typedef struct
{
    int32_t n32Offset; // bytes to move
    int8_t n8Origin;   // 0 from the start, 1 from the current position, 2 from the end (driver)
} OSAL_DEVICE_SEEK_STRUCT;
static_assert(sizeof(OSAL_DEVICE_SEEK_STRUCT) == 8, "the seek pair is two words");

// Results of OSAL_n32DeviceRegister.
inline constexpr int32_t OSAL_DEVICE_REGISTER_OK = 0;             // registered
inline constexpr int32_t OSAL_DEVICE_REGISTER_EMPTY_NAME = -2;    // empty name
inline constexpr int32_t OSAL_DEVICE_REGISTER_NAME_TOO_LONG = -3; // more than 16 characters
inline constexpr int32_t OSAL_DEVICE_REGISTER_DUPLICATE = -4;     // name already registered
inline constexpr int32_t OSAL_DEVICE_REGISTER_NO_DRIVER = -5;     // null operations
inline constexpr int32_t OSAL_DEVICE_REGISTER_NULL_NAME = -6;     // null name
inline constexpr int32_t OSAL_DEVICE_REGISTER_NO_SLOT = -7;       // all 16 slots in use
inline constexpr int32_t OSAL_DEVICE_REGISTER_NO_MEMORY = -8;     // no memory for the attributes
inline constexpr int32_t OSAL_DEVICE_REGISTER_NO_SEMAPHORE = -9;  // node semaphore not created

// Results of the device layer's control and close.
inline constexpr int32_t OSAL_DEVICE_RESULT_INVALID = -6;      // null handle, bad origin, no driver control
inline constexpr int32_t OSAL_DEVICE_RESULT_UNSUPPORTED = -10; // the driver has no control operation

// ---------------------------------------------------------------------------------------------
// Records handed to drivers
// ---------------------------------------------------------------------------------------------

struct OSAL_DEVICE_SLOT_STRUCT; // a registry slot (private to the registry)

// What a driver receives for one opening of its device.
typedef struct
{
    struct OSAL_DEVICE_SLOT_STRUCT* psSlot; // the device's registry slot
    uint32_t un32OpenCount;                 // the device's open count when this opening began
    int32_t n32Position;                    // bytes moved by reads and writes through this opening
    const void* pvAttributes;               // copy of the registration's initialisation data, or null
    void* pvDeviceData;                     // what the driver's init stored
    uintptr_t tDriverWord;                  // the driver's own word (0 at open)
} OSAL_DEVICE_HANDLE_STRUCT;

// The seven driver operations, in this order.
typedef struct
{
    // At the first opening: non-zero on success; may store its device data through ppvDeviceData.
    BOOLEAN (*bInit)(const char* pacPath, const void* pvAttributes, void** ppvDeviceData);
    // When the last opening is closed (and when the first open fails).
    void (*vExit)(const void* pvAttributes, void* pvDeviceData);
    // Opens the device with the mode text given to OSAL_hFopen: 0 on success.
    int32_t (*n32Open)(OSAL_DEVICE_HANDLE_STRUCT* psHandle, const char* pacMode, void* pvDeviceData);
    // 0 on success.
    int32_t (*n32Close)(OSAL_DEVICE_HANDLE_STRUCT* psHandle);
    // The number of items read / written.
    int32_t (*n32Read)(OSAL_DEVICE_HANDLE_STRUCT* psHandle, void* pvBuffer, size_t tSize, size_t tCount);
    int32_t (*n32Write)(OSAL_DEVICE_HANDLE_STRUCT* psHandle, const void* pvData, size_t tSize, size_t tCount);
    // A control request; its further arguments are read from *ptArgs with va_arg.
    int32_t (*n32Ioctl)(OSAL_DEVICE_HANDLE_STRUCT* psHandle, int32_t n32Request, va_list* ptArgs);
} OSAL_DEVICE_DRIVER_STRUCT;

// ---------------------------------------------------------------------------------------------
// Registry
// ---------------------------------------------------------------------------------------------

// Registers a driver under pacName, keeping a copy of tInitDataSize bytes of pvInitData (none for
// size 0) as the attribute block handed to its operations.
// 0: registered. -2 empty name, -3 longer than 16 characters, -4 already registered, -5 null
// operations, -6 null name, -7 no free slot, -8 no memory for the attribute copy (or null data
// with a non-zero size), -9 the node
// semaphore could not be created.
int32_t OSAL_n32DeviceRegister(const char* pacName, const OSAL_DEVICE_DRIVER_STRUCT* psDriver,
                               const void* pvInitData, size_t tInitDataSize);

// Removes a device. TRUE: removed. FALSE: not registered, still open, or its lock not taken.
BOOLEAN OSAL_bDeviceUnregister(const char* pacName);

// ---------------------------------------------------------------------------------------------
// File operations of devices (used by the file layer)
// ---------------------------------------------------------------------------------------------

// TRUE when a device is registered under exactly this name.
BOOLEAN OSAL_bDeviceNameRegistered(const char* pacName);

// The device operations bound to file records of devices and to the standard-input record.
// Its open answers null when the path is no registered device name.
extern const OSAL_FILE_OPERATIONS_STRUCT OSAL_sDeviceFileOperations;

// ---------------------------------------------------------------------------------------------
// Drivers of this port
// ---------------------------------------------------------------------------------------------

#include "osal/os/posix/port/os_serial.h"
