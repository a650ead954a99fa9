// The serial-port driver over termios.
#include "osal/os/posix/port/os_serial.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>

#include "osal/os/posix/port/os_general.h"
#include "osal/os/posix/port/os_syscalls.h"
#include "osal/osal_core.h"
#include "osal/osal_file.h"

// ---------------------------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------------------------

namespace
{

// A supported baud and its termios speed.
struct BAUD_STRUCT
{
    unsigned uBaud; // bits per second
    speed_t tSpeed; // termios speed
};

constexpr BAUD_STRUCT kasBauds[] = {
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
#ifdef B921600
    // Not in POSIX termios; hosts that have it (Linux) can run boards at their top rate.
    {921600, B921600},
#endif
};

// The speed a line is set to before its line-settings text is applied.
constexpr speed_t ktOpenSpeed = B9600;

// A parity letter and the control-flag bits it sets.
struct PARITY_STRUCT
{
    char cLetter;    // lower-case letter of the text
    tcflag_t tFlags; // bits among PARENB, PARODD, CMSPAR
};

constexpr PARITY_STRUCT kasParities[] = {
    {'n', 0}, {'e', PARENB}, {'o', PARENB | PARODD}, {'m', PARENB | PARODD | CMSPAR}, {'s', PARENB | CMSPAR},
};

// A character size and its control-flag value.
struct DATA_BITS_STRUCT
{
    unsigned short usBits; // data bits
    tcflag_t tSize;        // CS5 .. CS8
};

constexpr DATA_BITS_STRUCT kasDataBits[] = {{5, CS5}, {6, CS6}, {7, CS7}, {8, CS8}};

constexpr unsigned short kusOneStopBit = 1;
constexpr unsigned short kusTwoStopBits = 2;

// Fields of a line-settings text.
constexpr int kiLineSettingsFields = 4;

// Tenths of a second per millisecond step of VTIME, and the largest VTIME.
constexpr int32_t kn32MillisecondsPerTenth = 100;
constexpr int32_t kn32MaxTenths = 255;

// Openings that may share the line at once.
constexpr uint32_t kun32MaxOpenings = 2;

// The driver's record of one registered device, fields in order.
struct SERIAL_RECORD_STRUCT
{
    const char* pacDevicePath;                // the initialisation data (the registry's copy)
    int iFd;                                  // descriptor of the open device, -1 when closed
    std::atomic<uint32_t> aun32Statistics[9]; // OSAL_SERIAL_STATISTICS_STRUCT, counted by Rx and Tx
    uint32_t aun32Unsupported[2];             // kept for a control that is not supported
    std::atomic<int32_t> n32LastError;        // negative result of the last failed read or write
    std::atomic<bool> bEof;                   // the last read of a non-zero request gave nothing
    uint32_t un32Openings;                    // openings sharing the descriptor (under the node lock)
};

constexpr size_t ktTxBytes = offsetof(OSAL_SERIAL_STATISTICS_STRUCT, un32TxBytes) / sizeof(uint32_t);
constexpr size_t ktRxBytes = offsetof(OSAL_SERIAL_STATISTICS_STRUCT, un32RxBytes) / sizeof(uint32_t);
constexpr size_t ktStatisticsCount = sizeof(OSAL_SERIAL_STATISTICS_STRUCT) / sizeof(uint32_t);

SERIAL_RECORD_STRUCT* psRecordOf(OSAL_DEVICE_HANDLE_STRUCT* psHandle)
{
    return (psHandle == nullptr) ? nullptr : static_cast<SERIAL_RECORD_STRUCT*>(psHandle->pvDeviceData);
}

// ---------------------------------------------------------------------------------------------
// Line settings
// ---------------------------------------------------------------------------------------------

// The bits of the control flags that a line-settings text decides.
constexpr tcflag_t ktLineFlags = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

// Says which of the asked settings the device did not take (a pseudo-terminal keeps 8 data bits
// and no parity whatever it is told); the line is used all the same.
void vReportSettingsNotTaken(const char* pacPath, const struct termios& sAsked, const struct termios& sGot)
{
    const tcflag_t tDiffer = (sAsked.c_cflag ^ sGot.c_cflag) & ktLineFlags;
    const BOOLEAN bSpeed =
        cfgetispeed(&sAsked) != cfgetispeed(&sGot) || cfgetospeed(&sAsked) != cfgetospeed(&sGot);
    if (tDiffer == 0 && !bSpeed)
    {
        return;
    }
    OSAL_iPrintf(OSAL_STDOUT, "Serial port %s could not set:%s%s%s%s\n", pacPath, bSpeed ? " speed" : "",
                 (tDiffer & (PARENB | PARODD | CMSPAR)) != 0 ? " parity" : "",
                 (tDiffer & CSIZE) != 0 ? " data bits" : "", (tDiffer & CSTOPB) != 0 ? " stop bits" : "");
}

// Writes settings and checks what the device took. FALSE when they could not be written.
BOOLEAN bWriteSettings(int iFd, int iWhen, const struct termios& sAsked, const char* pacPath)
{
    if (OS_SYS(tcsetattr)(iFd, iWhen, &sAsked) != 0)
    {
        OS_REPORT_ERROR("tcsetattr", errno);
        return FALSE;
    }
    struct termios sGot = {};
    if (OS_SYS(tcgetattr)(iFd, &sGot) == 0)
    {
        vReportSettingsNotTaken(pacPath, sAsked, sGot);
    }
    return TRUE;
}

// Reads the line's settings, applies a text and writes them. FALSE when any step fails.
BOOLEAN bSetLine(int iFd, const char* pacText, const char* pacPath)
{
    struct termios sTermios = {};
    if (OS_SYS(tcgetattr)(iFd, &sTermios) != 0)
    {
        OS_REPORT_ERROR("tcgetattr", errno);
        return FALSE;
    }
    if (!OS_bSerialApplyLineSettings(pacText, &sTermios))
    {
        return FALSE;
    }
    // Bytes still on their way go out at the old speed before the switch.
    return bWriteSettings(iFd, TCSADRAIN, sTermios, pacPath);
}

// Raises or drops modem lines. A line without modem control (a pseudo-terminal) is reported.
void vModemLines(int iFd, unsigned long ulRequest, uint32_t un32Lines)
{
    int iBits = 0;
    if ((un32Lines & OSAL_SERIAL_LINE_RTS) != 0)
    {
        iBits |= TIOCM_RTS;
    }
    if ((un32Lines & OSAL_SERIAL_LINE_DTR) != 0)
    {
        iBits |= TIOCM_DTR;
    }
    if (OS_SYS(ioctl)(iFd, ulRequest, &iBits) != 0)
    {
        OS_REPORT_ERROR("ioctl", errno);
    }
}

} // namespace

BOOLEAN OS_bSerialApplyLineSettings(const char* pacText, struct termios* psTermios)
{
    if (pacText == nullptr || psTermios == nullptr)
    {
        return FALSE;
    }
    unsigned uBaud = 0;
    char cParity = 0;
    unsigned short usDataBits = 0;
    unsigned short usStopBits = 0;
    if (sscanf(pacText, "%u,%c,%hu,%hu", &uBaud, &cParity, &usDataBits, &usStopBits) != kiLineSettingsFields)
    {
        return FALSE;
    }
    cParity = static_cast<char>(tolower(static_cast<unsigned char>(cParity)));

    const BAUD_STRUCT* psBaud = nullptr;
    for (const BAUD_STRUCT& sBaud : kasBauds)
    {
        if (sBaud.uBaud == uBaud)
        {
            psBaud = &sBaud;
        }
    }
    if (psBaud == nullptr)
    {
        OSAL_iPrintf(OSAL_STDOUT, "Baud rate %d not supported by this serial port or the radio protocol\n",
                     static_cast<int>(uBaud));
        return FALSE;
    }
    if (OS_SYS(cfsetispeed)(psTermios, psBaud->tSpeed) != 0 ||
        OS_SYS(cfsetospeed)(psTermios, psBaud->tSpeed) != 0)
    {
        return FALSE;
    }

    psTermios->c_cflag &= ~(PARENB | PARODD | CMSPAR);
    const PARITY_STRUCT* psParity = nullptr;
    for (const PARITY_STRUCT& sParity : kasParities)
    {
        if (sParity.cLetter == cParity)
        {
            psParity = &sParity;
        }
    }
    if (psParity == nullptr)
    {
        return FALSE;
    }
    psTermios->c_cflag |= psParity->tFlags;

    const DATA_BITS_STRUCT* psSize = nullptr;
    for (const DATA_BITS_STRUCT& sSize : kasDataBits)
    {
        if (sSize.usBits == usDataBits)
        {
            psSize = &sSize;
        }
    }
    if (psSize == nullptr)
    {
        return FALSE;
    }
    psTermios->c_cflag = (psTermios->c_cflag & ~CSIZE) | psSize->tSize;

    if (usStopBits == kusOneStopBit)
    {
        psTermios->c_cflag &= ~CSTOPB;
    }
    else if (usStopBits == kusTwoStopBits)
    {
        psTermios->c_cflag |= CSTOPB;
    }
    else
    {
        return FALSE;
    }
    return TRUE;
}

void OS_vSerialApplyReadTimeout(struct termios* psTermios, int32_t n32Milliseconds)
{
    if (psTermios == nullptr)
    {
        return;
    }
    if (n32Milliseconds < 0)
    {
        psTermios->c_cc[VMIN] = 1;
        psTermios->c_cc[VTIME] = 0;
        return;
    }
    int32_t n32Tenths = n32Milliseconds / kn32MillisecondsPerTenth;
    if (n32Tenths > kn32MaxTenths)
    {
        // VTIME is one byte: a longer time-out must not wrap round to a short one.
        n32Tenths = kn32MaxTenths;
    }
    psTermios->c_cc[VMIN] = 0;
    psTermios->c_cc[VTIME] = static_cast<cc_t>(n32Tenths);
}

// ---------------------------------------------------------------------------------------------
// Driver operations
// ---------------------------------------------------------------------------------------------

namespace
{

BOOLEAN bSerialInit(const char* pacName, const void* pvAttributes, void** ppvDeviceData)
{
    const char* pacPath = static_cast<const char*>(pvAttributes);
    if (pacPath == nullptr || pacPath[0] == '\0' || ppvDeviceData == nullptr)
    {
        return FALSE;
    }
    void* pvMemory =
        OSAL_pvCoreAllocate(pacName != nullptr ? pacName : "serial", sizeof(SERIAL_RECORD_STRUCT), TRUE);
    if (pvMemory == nullptr)
    {
        return FALSE;
    }
    auto* psRecord = new (pvMemory) SERIAL_RECORD_STRUCT{};
    psRecord->pacDevicePath = pacPath;
    psRecord->iFd = -1;
    *ppvDeviceData = psRecord;
    return TRUE;
}

void vSerialExit(const void* /*pvAttributes*/, void* pvDeviceData)
{
    auto* psRecord = static_cast<SERIAL_RECORD_STRUCT*>(pvDeviceData);
    if (psRecord == nullptr)
    {
        return;
    }
    if (psRecord->iFd >= 0)
    {
        OS_SYS(close)(psRecord->iFd);
    }
    psRecord->~SERIAL_RECORD_STRUCT();
    OSAL_vCoreFree(psRecord);
}

int32_t n32SerialOpen(OSAL_DEVICE_HANDLE_STRUCT* psHandle, const char* pacMode, void* pvDeviceData)
{
    auto* psRecord = static_cast<SERIAL_RECORD_STRUCT*>(pvDeviceData);
    if (psHandle == nullptr || psRecord == nullptr || pacMode == nullptr ||
        psHandle->un32OpenCount >= kun32MaxOpenings)
    {
        return -1;
    }
    if (psRecord->iFd >= 0)
    {
        // A further opening shares the line (one descriptor per device) and sets it anew.
        if (!bSetLine(psRecord->iFd, pacMode, psRecord->pacDevicePath))
        {
            return -1;
        }
        psRecord->un32Openings++;
        return 0;
    }

    const int iFd = OS_SYS(open)(psRecord->pacDevicePath, O_RDWR | O_NOCTTY | O_CLOEXEC, 0);
    if (iFd < 0)
    {
        OS_REPORT_ERROR("open", errno);
        return -1;
    }
    struct termios sTermios = {};
    if (OS_SYS(tcgetattr)(iFd, &sTermios) != 0)
    {
        OS_REPORT_ERROR("tcgetattr", errno);
        OS_SYS(close)(iFd);
        return -1;
    }
    OS_SYS(cfmakeraw)(&sTermios);
    sTermios.c_cflag |= CREAD;
    // No hardware flow control: the module's lines carry no handshake.
    sTermios.c_cflag &= ~CRTSCTS;
    sTermios.c_iflag |= INPCK;
    OS_vSerialApplyReadTimeout(&sTermios, OSAL_SERIAL_TIMEOUT_BLOCK);
    if (OS_SYS(cfsetispeed)(&sTermios, ktOpenSpeed) != 0 ||
        OS_SYS(cfsetospeed)(&sTermios, ktOpenSpeed) != 0 ||
        !OS_bSerialApplyLineSettings(pacMode, &sTermios) ||
        !bWriteSettings(iFd, TCSAFLUSH, sTermios, psRecord->pacDevicePath))
    {
        OS_SYS(close)(iFd);
        return -1;
    }
    int iLines = 0;
    if (OS_SYS(ioctl)(iFd, TIOCMGET, &iLines) == 0)
    {
        iLines |= TIOCM_DTR | TIOCM_RTS;
        if (OS_SYS(ioctl)(iFd, TIOCMSET, &iLines) != 0)
        {
            OS_REPORT_ERROR("ioctl", errno);
        }
    }
    else
    {
        // No modem control on this line (a pseudo-terminal): it works without.
        OS_REPORT_ERROR("ioctl", errno);
    }
    psRecord->iFd = iFd;
    psRecord->un32Openings = 1;
    psRecord->n32LastError.store(0);
    psRecord->bEof.store(false);
    return 0;
}

int32_t n32SerialClose(OSAL_DEVICE_HANDLE_STRUCT* psHandle)
{
    SERIAL_RECORD_STRUCT* psRecord = psRecordOf(psHandle);
    if (psRecord == nullptr || psRecord->iFd < 0)
    {
        return -1;
    }
    if (psRecord->un32Openings > 1)
    {
        psRecord->un32Openings--;
        return 0;
    }
    if (OS_SYS(close)(psRecord->iFd) != 0)
    {
        OS_REPORT_ERROR("close", errno);
        return -1;
    }
    psRecord->iFd = -1;
    psRecord->un32Openings = 0;
    return 0;
}

// The error a read of a hung-up line leaves (as a failed read would).
constexpr int32_t kn32HungUpError = -1;

// TRUE when the line has been hung up (the far end closed it).
BOOLEAN bHungUp(int iFd)
{
    struct pollfd sPoll = {iFd, POLLIN, 0};
    return OS_SYS(poll)(&sPoll, 1, 0) > 0 && (sPoll.revents & (POLLHUP | POLLERR)) != 0;
}

int32_t n32SerialRead(OSAL_DEVICE_HANDLE_STRUCT* psHandle, void* pvBuffer, size_t tSize, size_t tCount)
{
    SERIAL_RECORD_STRUCT* psRecord = psRecordOf(psHandle);
    if (psRecord == nullptr || pvBuffer == nullptr || tSize == 0 || tCount > SIZE_MAX / tSize)
    {
        return 0;
    }
    const size_t tBytes = tSize * tCount;
    ssize_t tMoved = OS_SYS(read)(psRecord->iFd, pvBuffer, tBytes);
    if (tMoved < 0)
    {
        psRecord->n32LastError.store(static_cast<int32_t>(tMoved));
        tMoved = 0;
    }
    if (tMoved == 0 && tBytes != 0 && bHungUp(psRecord->iFd))
    {
        // The far end has gone: a hung-up line reads as empty at once, which would look like a
        // read time-out; it is a failed read.
        psRecord->n32LastError.store(kn32HungUpError);
    }
    psRecord->bEof.store(tMoved == 0 && tBytes != 0);
    psRecord->aun32Statistics[ktRxBytes].fetch_add(static_cast<uint32_t>(tMoved));
    return static_cast<int32_t>(static_cast<size_t>(tMoved) / tSize);
}

int32_t n32SerialWrite(OSAL_DEVICE_HANDLE_STRUCT* psHandle, const void* pvData, size_t tSize, size_t tCount)
{
    SERIAL_RECORD_STRUCT* psRecord = psRecordOf(psHandle);
    if (psRecord == nullptr || pvData == nullptr || tSize == 0 || tCount > SIZE_MAX / tSize)
    {
        return 0;
    }
    ssize_t tMoved = OS_SYS(write)(psRecord->iFd, pvData, tSize * tCount);
    if (tMoved < 0)
    {
        psRecord->n32LastError.store(static_cast<int32_t>(tMoved));
        tMoved = 0;
    }
    psRecord->aun32Statistics[ktTxBytes].fetch_add(static_cast<uint32_t>(tMoved));
    return static_cast<int32_t>(static_cast<size_t>(tMoved) / tSize);
}

int32_t n32SetReadTimeout(SERIAL_RECORD_STRUCT* psRecord, int32_t n32Milliseconds)
{
    struct termios sTermios = {};
    if (OS_SYS(tcgetattr)(psRecord->iFd, &sTermios) != 0)
    {
        OS_REPORT_ERROR("tcgetattr", errno);
        return OSAL_SERIAL_RESULT_INVALID;
    }
    OS_vSerialApplyReadTimeout(&sTermios, n32Milliseconds);
    if (OS_SYS(tcsetattr)(psRecord->iFd, TCSANOW, &sTermios) != 0)
    {
        OS_REPORT_ERROR("tcsetattr", errno);
        return OSAL_SERIAL_RESULT_INVALID;
    }
    return OSAL_SERIAL_RESULT_OK;
}

uint8_t un8ModemStatus(int iFd)
{
    int iLines = 0;
    if (OS_SYS(ioctl)(iFd, TIOCMGET, &iLines) != 0)
    {
        return 0;
    }
    uint8_t un8Status = 0;
    un8Status |= (iLines & TIOCM_RTS) != 0 ? OSAL_SERIAL_STATUS_RTS : 0;
    un8Status |= (iLines & TIOCM_CTS) != 0 ? OSAL_SERIAL_STATUS_CTS : 0;
    un8Status |= (iLines & TIOCM_DSR) != 0 ? OSAL_SERIAL_STATUS_DSR : 0;
    un8Status |= (iLines & TIOCM_CAR) != 0 ? OSAL_SERIAL_STATUS_DCD : 0;
    un8Status |= (iLines & TIOCM_DTR) != 0 ? OSAL_SERIAL_STATUS_DTR : 0;
    un8Status |= (iLines & TIOCM_RNG) != 0 ? OSAL_SERIAL_STATUS_RING : 0;
    return un8Status;
}

void vPrintStatistics(SERIAL_RECORD_STRUCT* psRecord, OSAL_FILE_OBJECT hFile)
{
    const auto un32Get = [psRecord](size_t tField) { return psRecord->aun32Statistics[tField].load(); };
    constexpr size_t ktWord = sizeof(uint32_t);
    OSAL_iPrintf(hFile, "\n\nDriver (%s) Statistics\n", psRecord->pacDevicePath);
    OSAL_iPrintf(hFile, "\tTx Bytes: %u\n", un32Get(ktTxBytes));
    OSAL_iPrintf(hFile, "\tRx Bytes: %u\n", un32Get(ktRxBytes));
    OSAL_iPrintf(hFile, "\tOverrun Errors: %u\n",
                 un32Get(offsetof(OSAL_SERIAL_STATISTICS_STRUCT, un32OverrunErrors) / ktWord));
    OSAL_iPrintf(hFile, "\tFraming Errors: %u\n",
                 un32Get(offsetof(OSAL_SERIAL_STATISTICS_STRUCT, un32FramingErrors) / ktWord));
    OSAL_iPrintf(hFile, "\tParity Errors: %u\n",
                 un32Get(offsetof(OSAL_SERIAL_STATISTICS_STRUCT, un32ParityErrors) / ktWord));
    OSAL_iPrintf(hFile, "\tBreak Errors: %u\n",
                 un32Get(offsetof(OSAL_SERIAL_STATISTICS_STRUCT, un32BreakErrors) / ktWord));
    OSAL_iPrintf(hFile, "\tGeneral Errors: %u\n",
                 un32Get(offsetof(OSAL_SERIAL_STATISTICS_STRUCT, un32GeneralErrors) / ktWord));
    OSAL_iPrintf(hFile, "\n\n");
}

int32_t n32SerialIoctl(OSAL_DEVICE_HANDLE_STRUCT* psHandle, int32_t n32Request, va_list* ptArgs)
{
    SERIAL_RECORD_STRUCT* psRecord = psRecordOf(psHandle);
    if (psRecord == nullptr)
    {
        return OSAL_SERIAL_RESULT_INVALID;
    }
    // Controls with arguments need them.
    const BOOLEAN bArgs = ptArgs != nullptr;
    switch (n32Request)
    {
    case OSAL_SERIAL_IOCTL_GET_ERROR:
        return psRecord->n32LastError.load();
    case OSAL_SERIAL_IOCTL_GET_EOF:
        return psRecord->bEof.load() ? 1 : 0;
    case OSAL_SERIAL_IOCTL_CLEAR_ERROR:
        psRecord->n32LastError.store(0);
        psRecord->bEof.store(false);
        return OSAL_SERIAL_RESULT_OK;
    case OSAL_SERIAL_IOCTL_SET_MODEM_LINES:
    case OSAL_SERIAL_IOCTL_CLEAR_MODEM_LINES:
    {
        if (!bArgs)
        {
            return OSAL_SERIAL_RESULT_INVALID;
        }
        const uint32_t un32Lines = va_arg(*ptArgs, uint32_t);
        vModemLines(psRecord->iFd, n32Request == OSAL_SERIAL_IOCTL_SET_MODEM_LINES ? TIOCMBIS : TIOCMBIC,
                    un32Lines);
        return OSAL_SERIAL_RESULT_OK;
    }
    case OSAL_SERIAL_IOCTL_GET_MODEM_STATUS:
    {
        uint8_t* pun8Status = bArgs ? va_arg(*ptArgs, uint8_t*) : nullptr;
        if (pun8Status == nullptr)
        {
            return OSAL_SERIAL_RESULT_INVALID;
        }
        *pun8Status = un8ModemStatus(psRecord->iFd);
        return OSAL_SERIAL_RESULT_OK;
    }
    case OSAL_SERIAL_IOCTL_SET_READ_TIMEOUT:
        if (!bArgs)
        {
            return OSAL_SERIAL_RESULT_INVALID;
        }
        return n32SetReadTimeout(psRecord, va_arg(*ptArgs, int32_t));
    case OSAL_SERIAL_IOCTL_GET_STATISTICS:
    {
        auto* psOut = bArgs ? va_arg(*ptArgs, OSAL_SERIAL_STATISTICS_STRUCT*) : nullptr;
        if (psOut == nullptr)
        {
            return OSAL_SERIAL_RESULT_INVALID;
        }
        uint32_t aun32Copy[ktStatisticsCount] = {};
        for (size_t tField = 0; tField < ktStatisticsCount; ++tField)
        {
            aun32Copy[tField] = psRecord->aun32Statistics[tField].load();
        }
        memcpy(psOut, aun32Copy, sizeof(aun32Copy));
        return OSAL_SERIAL_RESULT_OK;
    }
    case OSAL_SERIAL_IOCTL_CLEAR_STATISTICS:
        for (std::atomic<uint32_t>& tCounter : psRecord->aun32Statistics)
        {
            tCounter.store(0);
        }
        return OSAL_SERIAL_RESULT_OK;
    case OSAL_SERIAL_IOCTL_PRINT_STATISTICS:
    {
        OSAL_FILE_OBJECT hFile = bArgs ? va_arg(*ptArgs, OSAL_FILE_OBJECT) : nullptr;
        if (hFile == nullptr)
        {
            return OSAL_SERIAL_RESULT_INVALID;
        }
        vPrintStatistics(psRecord, hFile);
        return OSAL_SERIAL_RESULT_OK;
    }
    case OSAL_SERIAL_IOCTL_SET_LINE:
    {
        const char* pacText = bArgs ? va_arg(*ptArgs, const char*) : nullptr;
        if (pacText == nullptr || psRecord->iFd < 0 ||
            !bSetLine(psRecord->iFd, pacText, psRecord->pacDevicePath))
        {
            return OSAL_SERIAL_RESULT_FAILED;
        }
        return OSAL_SERIAL_RESULT_OK;
    }
    default:
        return OSAL_SERIAL_RESULT_UNSUPPORTED;
    }
}

} // namespace

const OSAL_DEVICE_DRIVER_STRUCT OSAL_sSerialDriver = {
    .bInit = bSerialInit,
    .vExit = vSerialExit,
    .n32Open = n32SerialOpen,
    .n32Close = n32SerialClose,
    .n32Read = n32SerialRead,
    .n32Write = n32SerialWrite,
    .n32Ioctl = n32SerialIoctl,
};
