// The serial-port driver: an OSAL device driver that gives the module link a raw, binary serial
// line over termios. It is registered under a device name (the link uses "radio:") with the
// serial device's path as initialisation data; OSAL_hFopen's mode is the line-settings text
// ("57600,N,8,1": baud, parity letter, data bits, stop bits). Reads, writes and OSAL_iIoctl
// controls (read time-out, line settings, modem lines, statistics) go through the OSAL file.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include <termios.h>

#include "osal/osal.h"
#include "osal/osal_device.h"

// ---------------------------------------------------------------------------------------------
// Controls
// ---------------------------------------------------------------------------------------------

// The driver's controls; arguments follow the code in OSAL_iIoctl.
typedef enum
{
    OSAL_SERIAL_IOCTL_GET_ERROR = 258,          // -: the last error (0 when none)
    OSAL_SERIAL_IOCTL_GET_EOF = 259,            // -: the end-of-file flag
    OSAL_SERIAL_IOCTL_CLEAR_ERROR = 260,        // -: clears the error and end-of-file flag; 0
    OSAL_SERIAL_IOCTL_SET_MODEM_LINES = 1280,   // uint32_t lines (OSAL_SERIAL_LINE_RTS/DTR): raise; 0
    OSAL_SERIAL_IOCTL_GET_MODEM_STATUS = 1281,  // uint8_t* status (OSAL_SERIAL_STATUS_...); 0, -6 null
    OSAL_SERIAL_IOCTL_CLEAR_MODEM_LINES = 1282, // uint32_t lines: drop; 0
    OSAL_SERIAL_IOCTL_SET_READ_TIMEOUT = 1283,  // int32_t ms (-1 blocks, 0 polls); 0, -6 not applied
    OSAL_SERIAL_IOCTL_RESERVED_1284 = 1284,     // not supported: -10
    OSAL_SERIAL_IOCTL_GET_STATISTICS = 1285,    // OSAL_SERIAL_STATISTICS_STRUCT*; 0, -6 null
    OSAL_SERIAL_IOCTL_CLEAR_STATISTICS = 1286,  // -: 0
    OSAL_SERIAL_IOCTL_PRINT_STATISTICS = 1287,  // OSAL_FILE_OBJECT: report to the file; 0, -6 null
    OSAL_SERIAL_IOCTL_RESERVED_1288 = 1288,     // not supported: -10
    OSAL_SERIAL_IOCTL_SET_LINE = 1289           // const char* line-settings text; 0, -1 not applied
} OSAL_SERIAL_IOCTL_ENUM;

// Modem lines of controls 1280 and 1282.
inline constexpr uint32_t OSAL_SERIAL_LINE_RTS = 0x01; // request to send
inline constexpr uint32_t OSAL_SERIAL_LINE_DTR = 0x10; // data terminal ready

// Bits of the modem status byte of control 1281.
inline constexpr uint8_t OSAL_SERIAL_STATUS_RTS = 0x01;  // request to send
inline constexpr uint8_t OSAL_SERIAL_STATUS_CTS = 0x02;  // clear to send
inline constexpr uint8_t OSAL_SERIAL_STATUS_DSR = 0x04;  // data set ready
inline constexpr uint8_t OSAL_SERIAL_STATUS_DCD = 0x08;  // carrier detect
inline constexpr uint8_t OSAL_SERIAL_STATUS_DTR = 0x10;  // data terminal ready
inline constexpr uint8_t OSAL_SERIAL_STATUS_RING = 0x20; // ring indicator

// Results of the controls.
inline constexpr int32_t OSAL_SERIAL_RESULT_OK = 0;            // done
inline constexpr int32_t OSAL_SERIAL_RESULT_FAILED = -1;       // line settings not applied
inline constexpr int32_t OSAL_SERIAL_RESULT_INVALID = -6;      // missing output, settings not applied
inline constexpr int32_t OSAL_SERIAL_RESULT_UNSUPPORTED = -10; // unknown control

// Read time-outs of control 1283.
inline constexpr int32_t OSAL_SERIAL_TIMEOUT_BLOCK = -1; // wait until at least one byte came
inline constexpr int32_t OSAL_SERIAL_TIMEOUT_POLL = 0;   // return at once

// The driver's counters, in this order; only the two byte counters are counted into.
typedef struct
{
    uint32_t un32TxBytes;       // bytes written
    uint32_t un32RxBytes;       // bytes read
    uint32_t un32Reserved1;     // further counter (stays 0)
    uint32_t un32Reserved2;     // further counter (stays 0)
    uint32_t un32OverrunErrors; // overrun errors (stays 0)
    uint32_t un32FramingErrors; // framing errors (stays 0)
    uint32_t un32ParityErrors;  // parity errors (stays 0)
    uint32_t un32BreakErrors;   // break errors (stays 0)
    uint32_t un32GeneralErrors; // general errors (stays 0)
} OSAL_SERIAL_STATISTICS_STRUCT;
static_assert(sizeof(OSAL_SERIAL_STATISTICS_STRUCT) == 9 * sizeof(uint32_t), "nine counters");

// ---------------------------------------------------------------------------------------------
// The driver
// ---------------------------------------------------------------------------------------------

// The serial-port driver's seven operations, for OSAL_n32DeviceRegister.
extern const OSAL_DEVICE_DRIVER_STRUCT OSAL_sSerialDriver;

// ---------------------------------------------------------------------------------------------
// Line settings (pure; used by the driver, open to tests)
// ---------------------------------------------------------------------------------------------

// Applies a line-settings text "%u,%c,%hu,%hu" to a termios record: speed (57600, 115200 or
// 230400 only), parity (n, e, o, m, s in either case), data bits 5-8, stop bits 1 or 2.
// TRUE: applied. FALSE: unreadable text, unsupported baud (which also prints "Baud rate %d not
// supported by this serial port or the radio protocol\n" on the library's output), other values
// out of range (no message); the record may then be partly changed.
BOOLEAN OS_bSerialApplyLineSettings(const char* pacText, struct termios* psTermios);

// Sets the read time-out of a termios record: -1 (or any negative value) blocks until one byte
// came (VMIN 1, VTIME 0), 0 polls (VMIN 0, VTIME 0), otherwise VMIN 0 and VTIME = ms / 100 tenths,
// at most 255 (25.5 s).
void OS_vSerialApplyReadTimeout(struct termios* psTermios, int32_t n32Milliseconds);
