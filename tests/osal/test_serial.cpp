// Serial-port driver: the line-settings texts and read time-outs as termios records, and the
// driver over a real pseudo-terminal (rates seen from the far side, bytes both ways, the read
// time-out, error and end-of-file indicators, statistics, the far end going away).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <pty.h>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "osal/os/posix/port/os_serial.h"
#include "osal/os/posix/port/os_syscalls.h"
#include "osal/osal.h"
#include "osal/osal_interface.h"

namespace
{

// ---------------------------------------------------------------------------------------------
// Capture of the library's output (the console writes to standard error through the seam)
// ---------------------------------------------------------------------------------------------

std::string gsStandardError;

// Stands in for the write call behind the syscall seam. Text for standard error goes into
// gsStandardError and is reported as written in full, so the caller sees a completed write; any
// other descriptor still reaches the real write.
ssize_t tCaptureWrite(int iFd, const void* pvData, size_t tSize)
{
    if (iFd == STDERR_FILENO)
    {
        gsStandardError.append(static_cast<const char*>(pvData), tSize);
        return static_cast<ssize_t>(tSize);
    }
    return ::write(iFd, pvData, tSize);
}

// The part of the refusal line that follows the rate. Tests put "Baud rate 9600 " or the like in
// front when the number matters too.
constexpr const char* kacBaudMessage = "not supported by this serial port or the radio protocol";

// ---------------------------------------------------------------------------------------------
// Line settings as termios records
// ---------------------------------------------------------------------------------------------

struct termios sBase()
{
    struct termios sTermios = {};
    // cfmakeraw sets CS8 and clears PARENB, so it has to run before the bits below are set, or the
    // parity bit would be lost again.
    cfmakeraw(&sTermios);
    // Start from bits the texts must clear.
    sTermios.c_cflag |= PARENB | PARODD | CMSPAR | CSTOPB;
    return sTermios;
}

// Runs each text through OS_bSerialApplyLineSettings and checks every field group of the record:
// both speeds, parity, data bits and stop bits. The parity letter is taken in either case, as the
// N and n rows show.
TEST(SerialLineSettingsTest, AcceptedTexts)
{
    struct CASE
    {
        const char* pacText;
        speed_t tSpeed;
        tcflag_t tParity; // among PARENB, PARODD, CMSPAR
        tcflag_t tSize;
        bool bTwoStopBits;
    };
    // Mark and space parity differ only in PARODD: M gives PARENB, PARODD and CMSPAR, while S
    // gives PARENB and CMSPAR. The 921600 row exists only where the platform defines that rate.
    const CASE asCases[] = {
        {"57600,N,8,1", B57600, 0, CS8, false},
        {"115200,n,8,1", B115200, 0, CS8, false},
        {"115200,N,8,1", B115200, 0, CS8, false},
        {"230400,E,7,2", B230400, PARENB, CS7, true},
        {"57600,o,6,1", B57600, PARENB | PARODD, CS6, false},
        {"57600,M,5,2", B57600, PARENB | PARODD | CMSPAR, CS5, true},
        {"57600,s,8,1", B57600, PARENB | CMSPAR, CS8, false},
#ifdef B921600
        {"921600,N,8,1", B921600, 0, CS8, false},
#endif
    };
    for (const CASE& sCase : asCases)
    {
        // A new record for each case, so that bits set by one text cannot help the next one pass.
        struct termios sTermios = sBase();
        ASSERT_TRUE(OS_bSerialApplyLineSettings(sCase.pacText, &sTermios)) << sCase.pacText;
        EXPECT_EQ(cfgetispeed(&sTermios), sCase.tSpeed) << sCase.pacText;
        EXPECT_EQ(cfgetospeed(&sTermios), sCase.tSpeed) << sCase.pacText;
        // Comparing the whole masked group also proves that stale bits were cleared. For
        // "230400,E,7,2" the record starts with all three bits set and must end with PARENB alone.
        EXPECT_EQ(sTermios.c_cflag & (PARENB | PARODD | CMSPAR), sCase.tParity) << sCase.pacText;
        EXPECT_EQ(sTermios.c_cflag & CSIZE, sCase.tSize) << sCase.pacText;
        EXPECT_EQ((sTermios.c_cflag & CSTOPB) != 0, sCase.bTwoStopBits) << sCase.pacText;
    }
}

// Each text must be refused, and the table also separates a refused rate, which is announced on
// standard error, from any other bad field, which does not print that line.
TEST(SerialLineSettingsTest, RefusedTexts)
{
    struct CASE
    {
        const char* pacText;
        bool bBaudMessage; // the unsupported-baud line is printed
    };
    // A rate that reads as a number but is not supported gets the message, and that includes 0.
    // With 57600 the rate is fine and one later field is wrong or absent, so the baud line must
    // not appear; nor may it for a text without a leading number.
    const CASE asCases[] = {
        {"9600,N,8,1", true},
        {"460800,N,8,1", true},
        {"0,N,8,1", true},
        {"57600,X,8,1", false},
        {"57600,N,9,1", false},
        {"57600,N,4,1", false},
        {"57600,N,8,3", false},
        {"57600,N,8,0", false},
        {"57600,N,8", false},
        {"fast", false},
        {"", false},
    };
    OS_SyscallSwap<&OS_SYSCALLS_STRUCT::write> sSwap(tCaptureWrite);
    for (const CASE& sCase : asCases)
    {
        // Emptied for every case, otherwise the line printed for an earlier rate would satisfy the
        // search in a later one.
        gsStandardError.clear();
        struct termios sTermios = sBase();
        EXPECT_FALSE(OS_bSerialApplyLineSettings(sCase.pacText, &sTermios)) << sCase.pacText;
        // Comparing the two truth values checks both directions: the line is there when expected
        // and absent when not.
        EXPECT_EQ(gsStandardError.find(kacBaudMessage) != std::string::npos, sCase.bBaudMessage)
            << sCase.pacText << ": " << gsStandardError;
    }
    gsStandardError.clear();
    struct termios sTermios = sBase();
    EXPECT_FALSE(OS_bSerialApplyLineSettings("9600,N,8,1", &sTermios));
    // Full equality, unlike the search above, also fixes the newline and shows that the line is
    // printed once with nothing around it.
    EXPECT_EQ(gsStandardError, "Baud rate 9600 not supported by this serial port or the radio protocol\n");
    EXPECT_FALSE(OS_bSerialApplyLineSettings(nullptr, &sTermios));
}

// Checks how a time-out in milliseconds becomes VMIN and VTIME. VTIME counts tenths of a second:
// VMIN 1 with VTIME 0 blocks until a byte comes, both 0 make a read return at once, and VMIN 0
// with a VTIME gives a timed read.
TEST(SerialLineSettingsTest, ReadTimeouts)
{
    struct CASE
    {
        int32_t n32Milliseconds;
        cc_t tMin;
        cc_t tTime;
    };
    // Division by 100 rounds down, so 99 ms becomes 0 and acts as a poll, while 1000 ms becomes
    // 10. The largest value is 255, reached at 25500 ms; 30000 ms would be 300, which must be held
    // at 255 and not wrap to 44 in an 8-bit field. Any negative time means blocking.
    const CASE asCases[] = {
        {-1, 1, 0},  {-500, 1, 0},  {0, 0, 0},       {50, 0, 0},      {99, 0, 0},
        {100, 0, 1}, {1000, 0, 10}, {25500, 0, 255}, {30000, 0, 255}, {INT32_MAX, 0, 255},
    };
    for (const CASE& sCase : asCases)
    {
        struct termios sTermios = {};
        // 77 is not an expected result in any row, so a field the function fails to write shows
        // up.
        sTermios.c_cc[VMIN] = 77;
        sTermios.c_cc[VTIME] = 77;
        OS_vSerialApplyReadTimeout(&sTermios, sCase.n32Milliseconds);
        EXPECT_EQ(sTermios.c_cc[VMIN], sCase.tMin) << sCase.n32Milliseconds;
        EXPECT_EQ(sTermios.c_cc[VTIME], sCase.tTime) << sCase.n32Milliseconds;
    }
}

// ---------------------------------------------------------------------------------------------
// The driver over a pseudo-terminal
// ---------------------------------------------------------------------------------------------

class SerialPtyTest : public ::testing::Test
{
  protected:
    // Makes a pseudo-terminal pair and registers the slave's path as the device "radio:". The
    // driver then opens the slave by path like a real port, while the test plays the far end on
    // the master. The registered size includes the string's terminator.
    void SetUp() override
    {
        char acName[128] = {};
        ASSERT_EQ(openpty(&m_iMaster, &m_iSlave, acName, nullptr, nullptr), 0);
        m_sSlavePath = acName;
        ASSERT_EQ(OSAL.n32DeviceRegister("radio:", &OSAL_sSerialDriver, m_sSlavePath.c_str(),
                                         m_sSlavePath.size() + 1),
                  0);
    }
    // The opening is closed before the device is unregistered, since the unregister is expected to
    // succeed. A test that takes "radio:" away must therefore register it again before it ends.
    void TearDown() override
    {
        if (m_hFile != nullptr)
        {
            EXPECT_EQ(OSAL.iFclose(m_hFile), 0);
        }
        EXPECT_TRUE(OSAL.bDeviceUnregister("radio:"));
        // A test that closes the master itself sets the member to -1, which keeps the same
        // descriptor number from being closed twice.
        if (m_iMaster >= 0)
        {
            close(m_iMaster);
        }
        close(m_iSlave);
    }
    // Keeps the opening in m_hFile so that TearDown closes it, also when a test stops early.
    void vOpen(const char* pacLine)
    {
        m_hFile = OSAL.hFopen("radio:", pacLine);
        ASSERT_NE(m_hFile, nullptr);
    }
    // The speed the far side sees on the line (the slave's settings, read through our own copy).
    speed_t tLineSpeed() const
    {
        // Line settings belong to the terminal and not to a descriptor, so what the driver sets
        // through its own opening is visible through m_iSlave.
        struct termios sTermios = {};
        EXPECT_EQ(tcgetattr(m_iSlave, &sTermios), 0);
        return cfgetospeed(&sTermios);
    }
    // Collects what the driver sent until tBytes have arrived, the time is up or the master fails,
    // because a longer write may come in pieces. The result can be shorter than asked, and also
    // longer, as each read takes up to 256 bytes; callers compare the whole string, so both cases
    // fail the test.
    std::string sReadMaster(size_t tBytes, int iTimeoutMs = 2000) const
    {
        std::string sData;
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMs);
        while (sData.size() < tBytes && std::chrono::steady_clock::now() < tEnd)
        {
            struct pollfd sPoll = {m_iMaster, POLLIN, 0};
            // Waits in slices of 50 ms so that the deadline in the loop condition is looked at
            // regularly even when nothing arrives.
            if (poll(&sPoll, 1, 50) == 1)
            {
                char acBuffer[256];
                const ssize_t tRead = read(m_iMaster, acBuffer, sizeof(acBuffer));
                if (tRead <= 0)
                {
                    break;
                }
                sData.append(acBuffer, static_cast<size_t>(tRead));
            }
        }
        return sData;
    }

    int m_iMaster = -1;                 // the far end (the module's side)
    int m_iSlave = -1;                  // kept open so its settings can be read here
    std::string m_sSlavePath;           // the device path the driver opens
    OSAL_FILE_OBJECT m_hFile = nullptr; // the driver's opening
};

TEST_F(SerialPtyTest, OpensAndChangesRatesSeenOnTheOtherSide)
{
    vOpen("57600,N,8,1");
    EXPECT_EQ(tLineSpeed(), B57600);
    struct termios sTermios = {};
    ASSERT_EQ(tcgetattr(m_iSlave, &sTermios), 0);
    EXPECT_EQ(sTermios.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_NE(sTermios.c_cflag & CREAD, 0u);
    EXPECT_EQ(sTermios.c_cflag & CRTSCTS, 0u);
    // Canonical mode would hold input back until a line end, and echo would send the far end's own
    // bytes back to it; binary traffic needs both off.
    EXPECT_EQ(sTermios.c_lflag & (ICANON | ECHO), 0u);
    // Before any time-out is set, a read blocks until at least one byte is there.
    EXPECT_EQ(sTermios.c_cc[VMIN], 1);
    // The rate of an open line changes in place, without closing and opening it again.
    EXPECT_EQ(OSAL.iIoctl(m_hFile, OSAL_SERIAL_IOCTL_SET_LINE, "115200,N,8,1"), 0);
    EXPECT_EQ(tLineSpeed(), B115200);
    EXPECT_EQ(OSAL.iIoctl(m_hFile, OSAL_SERIAL_IOCTL_SET_LINE, "230400,n,8,1"), 0);
    EXPECT_EQ(tLineSpeed(), B230400);
}

TEST_F(SerialPtyTest, UnsupportedRatesAreRefusedWithTheMessage)
{
    OS_SyscallSwap<&OS_SYSCALLS_STRUCT::write> sSwap(tCaptureWrite);
    gsStandardError.clear();
    // The refused opening yields no object, so m_hFile stays null and there is nothing to close
    // for it.
    EXPECT_EQ(OSAL.hFopen("radio:", "9600,N,8,1"), nullptr);
    EXPECT_NE(gsStandardError.find("Baud rate 9600 " + std::string(kacBaudMessage)), std::string::npos)
        << gsStandardError;
    vOpen("57600,N,8,1");
    gsStandardError.clear();
    EXPECT_EQ(OSAL.iIoctl(m_hFile, OSAL_SERIAL_IOCTL_SET_LINE, "460800,N,8,1"), -1);
    EXPECT_NE(gsStandardError.find("Baud rate 460800 " + std::string(kacBaudMessage)), std::string::npos);
    // The line keeps its rate.
    EXPECT_EQ(tLineSpeed(), B57600);
    // A bad field other than the rate, and a null text, fail with the same -1 as an unsupported
    // rate.
    EXPECT_EQ(OSAL.iIoctl(m_hFile, OSAL_SERIAL_IOCTL_SET_LINE, "57600,N,9,1"), -1);
    EXPECT_EQ(OSAL.iIoctl(m_hFile, OSAL_SERIAL_IOCTL_SET_LINE, nullptr), -1);
}

// Everything written to the process's standard error while it lives (whichever way it is written).
class STANDARD_ERROR_CAPTURE
{
  public:
    // Points descriptor 2 at a temporary file, which catches stdio output as well as direct writes
    // that bypass the seam. One capture covers the span from here to sText or the destructor.
    STANDARD_ERROR_CAPTURE()
    {
        char acName[] = "/tmp/osal-stderr-XXXXXX";
        m_iFile = mkstemp(acName);
        // The name can go at once: an unlinked file stays usable for as long as a descriptor to it
        // is open.
        unlink(acName);
        // Text already waiting in the stdio buffer belongs to the real standard error and must
        // leave before the switch.
        fflush(stderr);
        m_iSaved = dup(STDERR_FILENO);
        dup2(m_iFile, STDERR_FILENO);
    }
    ~STANDARD_ERROR_CAPTURE() { vRestore(); }
    // Ends the capture and returns what was collected. Restoring comes first, because it flushes
    // buffered text into the file; later output is no longer caught.
    std::string sText()
    {
        vRestore();
        std::string sData;
        char acBuffer[512];
        // Descriptor 2 was a duplicate of m_iFile and shared its file offset, which the captured
        // writes left at the end.
        lseek(m_iFile, 0, SEEK_SET);
        for (ssize_t tRead = read(m_iFile, acBuffer, sizeof(acBuffer)); tRead > 0;
             tRead = read(m_iFile, acBuffer, sizeof(acBuffer)))
        {
            sData.append(acBuffer, static_cast<size_t>(tRead));
        }
        return sData;
    }

  private:
    // Does its work once: m_iSaved falls to -1, so the destructor has nothing to do after sText.
    // The flush must precede dup2, or captured text would come out on the real standard error.
    void vRestore()
    {
        if (m_iSaved >= 0)
        {
            fflush(stderr);
            dup2(m_iSaved, STDERR_FILENO);
            close(m_iSaved);
            m_iSaved = -1;
        }
    }
    int m_iFile = -1;  // the capture
    int m_iSaved = -1; // the real standard error while capturing
};

TEST_F(SerialPtyTest, SettingsThePseudoTerminalCannotTakeAreReported)
{
    STANDARD_ERROR_CAPTURE sCapture;
    // A pseudo-terminal keeps 8 data bits and has no modem lines; the line still works.
    vOpen("57600,E,7,1");
    // Taken before the checks, so that standard error is already back in place when they run.
    const std::string sReport = sCapture.sText();
    EXPECT_NE(sReport.find("could not set"), std::string::npos) << sReport;
    EXPECT_NE(sReport.find("Error! ioctl()"), std::string::npos) << sReport;
    // The reports above are not failures of the opening: bytes still pass.
    EXPECT_EQ(OSAL.tFwrite("ok", 1, 2, m_hFile), 2u);
    EXPECT_EQ(sReadMaster(2), "ok");
}

TEST_F(SerialPtyTest, BytesWrittenArriveAndBytesSentAreRead)
{
    vOpen("115200,N,8,1");
    // The frame holds values that text handling would cut short or alter: a zero byte, a line feed
    // and a carriage return. The explicit length 5 keeps the zero from ending the string, and the
    // 300 further bytes make the frame longer than one read of sReadMaster.
    const std::string sFrame = std::string("\xDE\x00\xFF\x0A\x0D", 5) + std::string(300, 'q');
    EXPECT_EQ(OSAL.tFwrite(sFrame.data(), 1, sFrame.size(), m_hFile), sFrame.size());
    EXPECT_EQ(sReadMaster(sFrame.size()), sFrame);

    const std::string sReply("\x01\x02\x03\x04", 4);
    ASSERT_EQ(write(m_iMaster, sReply.data(), sReply.size()), 4);
    // The reply is already on its way here, so setting a time-out must not discard received bytes.
    ASSERT_EQ(OSAL.iIoctl(m_hFile, OSAL_SERIAL_IOCTL_SET_READ_TIMEOUT, 1000), 0);
    char acBuffer[16] = {};
    size_t tGot = 0;
    while (tGot < sReply.size())
    {
        const size_t tRead = OSAL.tFread(acBuffer + tGot, 1, sizeof(acBuffer) - tGot, m_hFile);
        // A read that returns nothing has timed out; stopping here keeps the loop from running
        // forever.
        ASSERT_GT(tRead, 0u);
        tGot += tRead;
    }
    EXPECT_EQ(std::string(acBuffer, tGot), sReply);

    OSAL_SERIAL_STATISTICS_STRUCT sStatistics = {};
    ASSERT_EQ(OSAL.iIoctl(m_hFile, OSAL_SERIAL_IOCTL_GET_STATISTICS, &sStatistics), 0);
    // The frame is 5 + 300 bytes, so 305 are counted as sent, against 4 received.
    EXPECT_EQ(sStatistics.un32TxBytes, sFrame.size());
    EXPECT_EQ(sStatistics.un32RxBytes, 4u);
    EXPECT_EQ(sStatistics.un32GeneralErrors, 0u);
    EXPECT_EQ(OSAL.iIoctl(m_hFile, OSAL_SERIAL_IOCTL_CLEAR_STATISTICS), 0);
    ASSERT_EQ(OSAL.iIoctl(m_hFile, OSAL_SERIAL_IOCTL_GET_STATISTICS, &sStatistics), 0);
    EXPECT_EQ(sStatistics.un32TxBytes, 0u);
    // A missing result pointer has its own code, -6, distinct from the -1 of a refused line
    // setting.
    EXPECT_EQ(OSAL.iIoctl(m_hFile, OSAL_SERIAL_IOCTL_GET_STATISTICS, nullptr), -6);
}

TEST_F(SerialPtyTest, ReadTimeoutReturnsNothingAfterItsTime)
{
    vOpen("57600,N,8,1");
    ASSERT_EQ(OSAL.iIoctl(m_hFile, OSAL_SERIAL_IOCTL_SET_READ_TIMEOUT, 1000), 0);
    struct termios sTermios = {};
    ASSERT_EQ(tcgetattr(m_iSlave, &sTermios), 0);
    EXPECT_EQ(sTermios.c_cc[VMIN], 0);
    EXPECT_EQ(sTermios.c_cc[VTIME], 10);
    char acBuffer[8];
    const auto tStart = std::chrono::steady_clock::now();
    EXPECT_EQ(OSAL.tFread(acBuffer, 1, sizeof(acBuffer), m_hFile), 0u);
    const auto tElapsed = std::chrono::steady_clock::now() - tStart;
    // Both limits leave room around the nominal 1000 ms: the lower one for coarse timer ticks, the
    // upper one for a busy host.
    EXPECT_GE(tElapsed, std::chrono::milliseconds(900));
    EXPECT_LT(tElapsed, std::chrono::milliseconds(1500));
    // Nothing came: end of file, but no error.
    EXPECT_EQ(OSAL.iFeof(m_hFile), 1);
    EXPECT_EQ(OSAL.iFerror(m_hFile), 0);

    // A poll returns at once.
    ASSERT_EQ(OSAL.iIoctl(m_hFile, OSAL_SERIAL_IOCTL_SET_READ_TIMEOUT, 0), 0);
    const auto tPollStart = std::chrono::steady_clock::now();
    EXPECT_EQ(OSAL.tFread(acBuffer, 1, sizeof(acBuffer), m_hFile), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - tPollStart, std::chrono::milliseconds(200));
    // A byte clears the end-of-file flag.
    ASSERT_EQ(write(m_iMaster, "z", 1), 1);
    ASSERT_EQ(OSAL.iIoctl(m_hFile, OSAL_SERIAL_IOCTL_SET_READ_TIMEOUT, 1000), 0);
    EXPECT_EQ(OSAL.tFread(acBuffer, 1, 1, m_hFile), 1u);
    EXPECT_EQ(OSAL.iFeof(m_hFile), 0);
}

TEST_F(SerialPtyTest, FailedWriteStaysReportedUntilCleared)
{
    vOpen("57600,N,8,1");
    {
        // The inner block ends the fault before the next write, which has to succeed.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::write> sFault(1, EIO, -1);
        EXPECT_EQ(OSAL.tFwrite("abc", 1, 3, m_hFile), 0u);
    }
    EXPECT_EQ(OSAL.iFerror(m_hFile), -1);
    EXPECT_EQ(OSAL.tFwrite("abc", 1, 3, m_hFile), 3u);
    // The good write in between does not wipe out the earlier failure; only an explicit clear
    // does.
    EXPECT_EQ(OSAL.iFerror(m_hFile), -1);
    EXPECT_EQ(OSAL.iIoctl(m_hFile, OSAL_SERIAL_IOCTL_CLEAR_ERROR), 0);
    EXPECT_EQ(OSAL.iFerror(m_hFile), 0);
    OSAL.vClearerr(m_hFile);
    EXPECT_EQ(OSAL.iFeof(m_hFile), 0);
}

TEST_F(SerialPtyTest, FarEndClosingIsReportedNotACrash)
{
    vOpen("115200,N,8,1");
    ASSERT_EQ(OSAL.iIoctl(m_hFile, OSAL_SERIAL_IOCTL_SET_READ_TIMEOUT, 1000), 0);
    close(m_iMaster);
    // Tells TearDown that the master is already closed.
    m_iMaster = -1;
    char acBuffer[8];
    const auto tStart = std::chrono::steady_clock::now();
    EXPECT_EQ(OSAL.tFread(acBuffer, 1, sizeof(acBuffer), m_hFile), 0u);
    EXPECT_LT(OSAL.iFerror(m_hFile), 0);
    // The time-out is 1000 ms, so returning in under 900 ms shows that the read noticed the
    // hang-up and did not just time out.
    EXPECT_LT(std::chrono::steady_clock::now() - tStart, std::chrono::milliseconds(900));
    // Cleared first, so that the error seen after the write comes from the write and is not left
    // over from the read.
    EXPECT_EQ(OSAL.iIoctl(m_hFile, OSAL_SERIAL_IOCTL_CLEAR_ERROR), 0);
    EXPECT_EQ(OSAL.tFwrite("x", 1, 1, m_hFile), 0u);
    EXPECT_LT(OSAL.iFerror(m_hFile), 0);
}

TEST_F(SerialPtyTest, ModemLinesAndStatusOnALineWithoutThem)
{
    vOpen("57600,N,8,1");
    EXPECT_EQ(
        OSAL.iIoctl(m_hFile, OSAL_SERIAL_IOCTL_SET_MODEM_LINES, OSAL_SERIAL_LINE_RTS | OSAL_SERIAL_LINE_DTR),
        0);
    EXPECT_EQ(OSAL.iIoctl(m_hFile, OSAL_SERIAL_IOCTL_CLEAR_MODEM_LINES, OSAL_SERIAL_LINE_DTR), 0);
    // Starts with all bits set, so that the 0 checked below proves the driver stored a status.
    uint8_t un8Status = 0xFF;
    EXPECT_EQ(OSAL.iIoctl(m_hFile, OSAL_SERIAL_IOCTL_GET_MODEM_STATUS, &un8Status), 0);
    EXPECT_EQ(un8Status, 0); // a pseudo-terminal reports no lines
    EXPECT_EQ(OSAL.iIoctl(m_hFile, OSAL_SERIAL_IOCTL_GET_MODEM_STATUS, nullptr), -6);
    for (int32_t n32Code : {1284, 1288, 1290, 42})
    {
        // Control codes the driver does not serve are answered with -10.
        EXPECT_EQ(OSAL.iIoctl(m_hFile, n32Code), -10) << n32Code;
    }
}

TEST_F(SerialPtyTest, StatisticsReport)
{
    vOpen("57600,N,8,1");
    EXPECT_EQ(OSAL.tFwrite("12345", 1, 5, m_hFile), 5u);
    char acName[] = "/tmp/osal-serial-XXXXXX";
    const int iFd = mkstemp(acName);
    ASSERT_GE(iFd, 0);
    // Only the unique name is needed from mkstemp; the report file is opened again by name through
    // the OSAL.
    close(iFd);
    OSAL_FILE_OBJECT hReport = OSAL.hFopen(acName, "w");
    ASSERT_NE(hReport, nullptr);
    EXPECT_EQ(OSAL.iIoctl(m_hFile, OSAL_SERIAL_IOCTL_PRINT_STATISTICS, hReport), 0);
    EXPECT_EQ(
        OSAL.iIoctl(m_hFile, OSAL_SERIAL_IOCTL_PRINT_STATISTICS, static_cast<OSAL_FILE_OBJECT>(nullptr)), -6);
    // The report is closed before it is read back, so no text can still be held in a buffer.
    EXPECT_EQ(OSAL.iFclose(hReport), 0);
    char acText[512] = {};
    const int iIn = open(acName, O_RDONLY);
    ASSERT_GE(iIn, 0);
    // Reading one byte less than the buffer keeps a terminator, because the array starts zeroed.
    ASSERT_GT(read(iIn, acText, sizeof(acText) - 1), 0);
    close(iIn);
    unlink(acName);
    const std::string sExpected = "\n\nDriver (" + m_sSlavePath +
                                  ") Statistics\n\tTx Bytes: 5\n\tRx Bytes: 0\n\tOverrun Errors: 0\n"
                                  "\tFraming Errors: 0\n\tParity Errors: 0\n\tBreak Errors: 0\n"
                                  "\tGeneral Errors: 0\n\n\n";
    EXPECT_EQ(std::string(acText), sExpected);
}

TEST_F(SerialPtyTest, TwoOpeningsShareTheLineAThirdIsRefused)
{
    vOpen("57600,N,8,1");
    OSAL_FILE_OBJECT hSecond = OSAL.hFopen("radio:", "115200,N,8,1");
    ASSERT_NE(hSecond, nullptr);
    // There is one line behind both openings, so the settings of the later one apply to the first
    // as well.
    EXPECT_EQ(tLineSpeed(), B115200);
    EXPECT_EQ(OSAL.hFopen("radio:", "115200,N,8,1"), nullptr);
    // Closing one opening leaves the other working.
    EXPECT_EQ(OSAL.iFclose(hSecond), 0);
    EXPECT_EQ(OSAL.tFwrite("still", 1, 5, m_hFile), 5u);
    EXPECT_EQ(sReadMaster(5), "still");
}

TEST_F(SerialPtyTest, OpenFailuresLeaveTheDeviceClosed)
{
    // No line-settings text.
    EXPECT_EQ(OSAL.hFopen("radio:", nullptr), nullptr);
    // The settings cannot be read or written.
    {
        // Each fault sits in a block of its own, so that the failure of one settings call is
        // tested without the other.
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::tcgetattr> sFault(1, EIO, -1);
        EXPECT_EQ(OSAL.hFopen("radio:", "57600,N,8,1"), nullptr);
    }
    {
        OS_SyscallFault<&OS_SYSCALLS_STRUCT::tcsetattr> sFault(1, EIO, -1);
        EXPECT_EQ(OSAL.hFopen("radio:", "57600,N,8,1"), nullptr);
    }
    // A device path that does not exist.
    EXPECT_TRUE(OSAL.bDeviceUnregister("radio:"));
    // An array and not a pointer, so that sizeof gives the length with its terminator, as the
    // registration in SetUp does.
    const char acMissing[] = "/dev/osal-no-such-serial";
    ASSERT_EQ(OSAL.n32DeviceRegister("radio:", &OSAL_sSerialDriver, acMissing, sizeof(acMissing)), 0);
    EXPECT_EQ(OSAL.hFopen("radio:", "57600,N,8,1"), nullptr);
    // Everything was released: the device can go.
    EXPECT_TRUE(OSAL.bDeviceUnregister("radio:"));
    ASSERT_EQ(
        OSAL.n32DeviceRegister("radio:", &OSAL_sSerialDriver, m_sSlavePath.c_str(), m_sSlavePath.size() + 1),
        0);
    // A working opening after four failed ones shows that none of them used up a place; the
    // registration before it also gives TearDown its device to remove.
    vOpen("57600,N,8,1");
}

} // namespace
