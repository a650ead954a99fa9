// Board support: the bytes the hooks write to the GPIO files (recorded with their times through
// named pipes), their error messages, the driver registration, and the board description as the
// radio-hardware driver reports it, including the reset pulse's timing through the real driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Bsp.h"
#include "BspConfig.h"
#include "osal/os/posix/port/os_syscalls.h"
#include "osal/osal.h"
#include "osal/osal_device.h"
#include "osal/osal_file.h"
#include "osal/test_task_support.h"

namespace
{

// ---------------------------------------------------------------------------------------------
// OSAL start (once per process) with the board's driver hooks
// ---------------------------------------------------------------------------------------------

std::atomic<bool> gbStarted{false};
// Result of the driver registration made during OSAL start. It is atomic because the start path
// writes it while the test thread reads it; SetUp looks at it only after gbStarted has been seen
// true.
std::atomic<bool> gbRegistered{false};

// The configuration handed to the OSAL start. The static pointer is initialised once, even with
// concurrent callers, and the object is not deleted, so the address stored in the start record
// stays valid until the process ends.
BspConfig& sStartConfig()
{
    static BspConfig* const s_psConfig = []
    {
        BspConfig* const psConfig = new BspConfig;
        // BSP_bRegisterDrivers returns FALSE for an empty serial device, so the start needs some
        // path here; registering does not require a real terminal.
        psConfig->setSerialDevice("/dev/null");
        return psConfig;
    }();
    return *s_psConfig;
}

// Stands in for BSP_bRegisterDrivers in the start record. It passes the result on unchanged and
// keeps a copy, because pvStartThread discards what OSAL_bStart returns and a failed registration
// would otherwise go unnoticed.
BOOLEAN bRecordingRegister(void* pvArg)
{
    const BOOLEAN bResult = BSP_bRegisterDrivers(pvArg);
    gbRegistered.store(bResult);
    return bResult;
}

// Signals the waiting test thread: bOsalStart polls the flag set here, and returning TRUE reports
// success to the OSAL.
BOOLEAN bStartHandler(void*)
{
    gbStarted.store(true);
    return TRUE;
}

// Has the signature of the pthread_exit entry in the system-call table. It forwards to the real
// call, which ends the calling thread and not the process.
[[noreturn]] void vThreadExit(void* pvResult)
{
    pthread_exit(pvResult);
}

// Body of the thread that starts the OSAL, so that the test thread stays free to poll for the
// outcome.
void* pvStartThread(void*)
{
    // Stored before OSAL_bStart, so that the start and whatever it runs already find this function
    // in the table.
    OS_gsSyscalls.pthread_exit.store(vThreadExit);
    // Static storage keeps the record at a valid address even after this thread has returned.
    static const OSAL_START_STRUCT s_sStart = {bRecordingRegister,
                                               BSP_vUnregisterDrivers,
                                               &sStartConfig(),
                                               bStartHandler,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr};
    (void)OSAL_bStart(&s_sStart);
    return nullptr;
}

using kernel_test::bWaitFor;

// Starts the OSAL on the first call and returns true at once on later ones, since one start serves
// the whole process. False means that the thread could not be created or that gbStarted was not
// seen set while waiting.
bool bOsalStart()
{
    if (gbStarted.load())
    {
        return true;
    }
    pthread_t tThread;
    if (pthread_create(&tThread, nullptr, pvStartThread, nullptr) != 0)
    {
        return false;
    }
    return bWaitFor([] { return gbStarted.load(); });
}

// ---------------------------------------------------------------------------------------------
// Recording GPIO lines: named pipes whose reader notes every byte with its time
// ---------------------------------------------------------------------------------------------

struct WRITE_STRUCT
{
    std::string sPin;                            // "shutdown" or "reset"
    int iByte;                                   // the value written
    // Taken once per read call, so bytes fetched together carry the same time. The steady clock is
    // monotonic, so differences between two writes are not disturbed when the system time is set.
    std::chrono::steady_clock::time_point tWhen; // when it arrived
};

// Two named pipes play the GPIO files. A reader thread polls them and appends each byte to
// asWrites_ under tLock_, while the test thread takes copies or clears the list under the same
// lock. The directory must not yet hold an entry called shutdown or reset.
class GpioRecorder
{
  public:
    explicit GpioRecorder(const std::string& sDir)
    {
        sShutdown_ = sDir + "/shutdown";
        sReset_ = sDir + "/reset";
        // mkfifo fails when the name exists, which is why a test that needs several recorders
        // gives each its own directory.
        EXPECT_EQ(mkfifo(sShutdown_.c_str(), 0600), 0);
        EXPECT_EQ(mkfifo(sReset_.c_str(), 0600), 0);
        // Opened for reading and writing, so a writer's open never blocks and no end of file is seen.
        iShutdownFd_ = open(sShutdown_.c_str(), O_RDWR | O_NONBLOCK);
        iResetFd_ = open(sReset_.c_str(), O_RDWR | O_NONBLOCK);
        EXPECT_GE(iShutdownFd_, 0);
        EXPECT_GE(iResetFd_, 0);
        // Started last, because vRead uses both descriptors from its first pass.
        tReader_ = std::thread([this] { vRead(); });
    }

    // The order matters: set the flag, join, then close. Closing first would leave the reader
    // polling descriptors that are gone or already reused. With a 5 ms poll timeout the join is
    // short.
    ~GpioRecorder()
    {
        bStop_.store(true);
        tReader_.join();
        (void)close(iShutdownFd_);
        (void)close(iResetFd_);
    }

    const std::string& sShutdownPath() const { return sShutdown_; }
    const std::string& sResetPath() const { return sReset_; }

    // The writes seen so far, after a short settle so that bytes in the pipes are read.
    std::vector<WRITE_STRUCT> asWrites()
    {
        // The sleep happens before the lock is taken; sleeping with the lock held would block the
        // reader from storing the very bytes being waited for.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        std::lock_guard<std::mutex> tGuard(tLock_);
        return asWrites_;
    }

    // The writes as "pin=byte" texts.
    std::vector<std::string> asTexts()
    {
        std::vector<std::string> as;
        // asWrites() returns a copy, which lives until the loop ends, so the lock is not held
        // here. An entry with pin "reset" and value 1 becomes "reset=1".
        for (const WRITE_STRUCT& s : asWrites())
        {
            as.push_back(s.sPin + "=" + std::to_string(s.iByte));
        }
        return as;
    }

    // Calls asWrites() just for its settling time: bytes of the previous step still in a pipe
    // reach the list first and are then dropped, instead of turning up in the next step's result.
    void vClear()
    {
        (void)asWrites();
        std::lock_guard<std::mutex> tGuard(tLock_);
        asWrites_.clear();
    }

  private:
    // Reader thread: waits for data on either pipe, reads what is there and records it, until the
    // destructor sets bStop_.
    void vRead()
    {
        while (!bStop_.load())
        {
            // Index 0 is the shutdown pipe and index 1 the reset pipe; the pin name stored below
            // is chosen by this index.
            pollfd asFds[2] = {{iShutdownFd_, POLLIN, 0}, {iResetFd_, POLLIN, 0}};
            // A result of 0 is a timeout and a negative one an error or interruption; both go back
            // to test bStop_. The 5 ms limit lets the thread notice a stop even when nothing is
            // written.
            if (poll(asFds, 2, 5) <= 0)
            {
                continue;
            }
            // Shutdown is served before reset within a pass. Order is therefore kept within one
            // pin, but two writes to different pins that arrive before the same pass may be
            // recorded in the opposite order.
            for (int i = 0; i < 2; ++i)
            {
                if ((asFds[i].revents & POLLIN) == 0)
                {
                    continue;
                }
                unsigned char aun8[64];
                const ssize_t tRead = read(asFds[i].fd, aun8, sizeof(aun8));
                // Taken after the read and before the lock: a recorded time is not earlier than
                // the write itself, and waiting for the lock does not make it later.
                const auto tNow = std::chrono::steady_clock::now();
                std::lock_guard<std::mutex> tGuard(tLock_);
                // A failed read gives -1; with the signed index the loop then does nothing.
                for (ssize_t j = 0; j < tRead; ++j)
                {
                    // The buffer is unsigned, so a byte value is stored as 0 to 255 and never as a
                    // negative number.
                    asWrites_.push_back({i == 0 ? "shutdown" : "reset", aun8[j], tNow});
                }
            }
        }
    }

    std::string sShutdown_;
    std::string sReset_;
    int iShutdownFd_ = -1;
    int iResetFd_ = -1;
    // Set by the destructor's thread and read by the reader, hence atomic.
    std::atomic<bool> bStop_{false};
    // Guards asWrites_, the one container shared between the reader and the test thread.
    std::mutex tLock_;
    std::vector<WRITE_STRUCT> asWrites_;
    std::thread tReader_;
};

// ---------------------------------------------------------------------------------------------
// Capture of the library's standard-output record (which writes to file descriptor 2)
// ---------------------------------------------------------------------------------------------

std::string sCaptureLibraryOutput(const std::function<void()>& fCall)
{
    // A writable array, not a pointer to a literal, because mkstemp replaces the six X characters
    // in place.
    char acPath[] = "/tmp/bsp_out_XXXXXX";
    const int iFd = mkstemp(acPath);
    EXPECT_GE(iFd, 0);
    (void)unlink(acPath);
    // Keeps the real standard error under another number, so that it can be put back after the
    // call.
    const int iSaved = dup(STDERR_FILENO);
    (void)dup2(iFd, STDERR_FILENO);
    // Descriptor 2 belongs to the whole process, so output of other threads during the call is
    // captured too. An ASSERT that fails inside the passed lambda leaves just the lambda, so the
    // restoring below still happens.
    fCall();
    (void)dup2(iSaved, STDERR_FILENO);
    (void)close(iSaved);
    std::string sText;
    char ac[256];
    (void)lseek(iFd, 0, SEEK_SET);
    // Descriptor 2 and iFd shared one file offset, which the writes moved to the end; without the
    // rewind above, the first read would report end of file.
    ssize_t tRead;
    while ((tRead = read(iFd, ac, sizeof(ac))) > 0)
    {
        // Appending by length keeps zero bytes, which a C string copy would cut at.
        sText.append(ac, static_cast<size_t>(tRead));
    }
    (void)close(iFd);
    return sText;
}

// ---------------------------------------------------------------------------------------------
// Fixture: a temporary directory, the OSAL started, the drivers registered afresh per test
// ---------------------------------------------------------------------------------------------

class BspTest : public ::testing::Test
{
  protected:
    // Brings each test to the same state: OSAL running, a fresh directory, no board driver
    // registered and no memory of earlier hook calls. A test then registers what it needs.
    void SetUp() override
    {
        ASSERT_TRUE(bOsalStart());
        ASSERT_TRUE(gbRegistered.load()) << "the start record's registration hook failed";
        char acDir[] = "/tmp/bsp_test_XXXXXX";
        ASSERT_NE(mkdtemp(acDir), nullptr);
        sDir_ = acDir;
        // Removes what the OSAL start or an earlier test registered; a name that is still taken
        // would make the test's own registration fail.
        BSP_vUnregisterDrivers(nullptr);
        // SRH_vEnableReset writes nothing until reset has been released, so a release remembered
        // from an earlier test would change what the hooks write here.
        BSP_vResetHookState();
    }

    // Closing comes first, because the driver's exit runs hooks that write to the pins; only then
    // are the drivers unregistered and the directory with the pin files removed.
    void TearDown() override
    {
        if (hSrh_ != nullptr)
        {
            (void)OSAL_iFclose(hSrh_);
        }
        BSP_vUnregisterDrivers(nullptr);
        BSP_vResetHookState();
        const std::string sCommand = "rm -rf '" + sDir_ + "'";
        (void)std::system(sCommand.c_str());
    }

    // Register both drivers for these pins; the library's output of the call is dropped.
    void vRegister(const std::string& sShutdown, const std::string& sReset)
    {
        // Any non-empty path satisfies the registration check, and tests using this helper do not
        // open the radio device. An empty pin string means that the board has no such line.
        config_.setSerialDevice("/dev/null");
        config_.shutdownPin = sShutdown;
        config_.resetPin = sReset;
        (void)sCaptureLibraryOutput([&] { ASSERT_TRUE(BSP_bRegisterDrivers(&config_)); });
    }

    // Open the radio-hardware driver (its initialisation runs the hooks).
    OSAL_FILE_OBJECT hOpenSrh()
    {
        // Kept in the fixture so that TearDown can close it. A test that closes the handle itself
        // must set hSrh_ back to null.
        hSrh_ = OSAL_hFopen(BSP_SRH_DEVICE_NAME, SRH_SELECTOR_DISCOVERY);
        return hSrh_;
    }

    std::string sDir_;
    BspConfig config_;
    OSAL_FILE_OBJECT hSrh_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Hook writes
// ---------------------------------------------------------------------------------------------

struct HOOK_CASE
{
    const char* pacName;                 // what the case shows
    bool bShutdownPath;                  // the shutdown pin has a path (legacy mode has none)
    bool bResetPath;                     // the reset pin has a path
    std::vector<void (*)(uintptr_t)> ah; // hooks called in order
    std::vector<std::string> asWrites;   // "pin=byte" in order
};

// Runs each hook sequence against fresh pipes and compares the bytes. Releasing reset writes 1 and
// asserting it writes 0. In the sequence assert, release, assert, release the first assert is
// dropped, as nothing was released yet, which leaves 1, 0, 1.
TEST_F(BspTest, HooksWriteOneByteValueToTheirPin)
{
    const std::vector<HOOK_CASE> asCases = {
        {"power on then off",
         true,
         true,
         {SRH_vEnablePower, SRH_vDisablePower},
         {"shutdown=1", "shutdown=0"}},
        {"reset asserted before any release writes nothing", true, true, {SRH_vEnableReset}, {}},
        {"release then assert",
         true,
         true,
         {SRH_vEnableReset, SRH_vDisableReset, SRH_vEnableReset, SRH_vDisableReset},
         {"reset=1", "reset=0", "reset=1"}},
        {"after-power hooks touch nothing", true, true, {SRH_vAfterPowerOn, SRH_vAfterPowerOff}, {}},
        {"legacy mode: no shutdown pin, power hooks do nothing",
         false,
         true,
         {SRH_vEnablePower, SRH_vDisablePower, SRH_vDisableReset, SRH_vEnableReset},
         {"reset=1", "reset=0"}},
        {"no reset pin: reset hooks do nothing",
         true,
         false,
         {SRH_vDisableReset, SRH_vEnableReset, SRH_vEnablePower},
         {"shutdown=1"}},
    };
    for (const HOOK_CASE& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacName);
        // The element's distance from the start of the vector is its index, so the third case uses
        // the subdirectory "2". This needs sCase to be a reference, not a copy.
        const std::string sCaseDir = sDir_ + "/" + std::to_string(&sCase - asCases.data());
        ASSERT_EQ(mkdir(sCaseDir.c_str(), 0700), 0);
        GpioRecorder recorder(sCaseDir);
        // The previous case left its drivers and its reset state behind; both must go before the
        // next registration.
        BSP_vUnregisterDrivers(nullptr);
        BSP_vResetHookState();
        vRegister(sCase.bShutdownPath ? recorder.sShutdownPath() : "",
                  sCase.bResetPath ? recorder.sResetPath() : "");
        const std::string sOutput = sCaptureLibraryOutput(
            [&]
            {
                for (void (*fHook)(uintptr_t) : sCase.ah)
                {
                    fHook(0);
                }
            });
        // Order is part of the comparison. That is reliable here because no case expects writes on
        // both pins, and order within one pin is preserved.
        EXPECT_EQ(recorder.asTexts(), sCase.asWrites);
        EXPECT_EQ(sOutput, "") << "a skipped pin prints nothing";
    }
}

// With an ordinary file in place of a pipe, the hooks must overwrite the first byte with the
// binary value 0 or 1, not with the character '0' or '1', and leave the rest of the file alone.
TEST_F(BspTest, RegularGpioFileGetsTheValueNotACharacterAtItsStart)
{
    const std::string sReset = sDir_ + "/reset";
    const std::string sShutdown = sDir_ + "/shutdown";
    for (const std::string& sPath : {sReset, sShutdown})
    {
        FILE* psFile = std::fopen(sPath.c_str(), "w");
        ASSERT_NE(psFile, nullptr);
        // Two bytes tell the outcomes apart: truncating would leave one byte, appending would give
        // three, and overwriting at the start leaves two with the 'y' intact.
        std::fputs("xy", psFile);
        std::fclose(psFile);
    }
    vRegister(sShutdown, sReset);
    auto sContent = [](const std::string& sPath)
    {
        FILE* psFile = std::fopen(sPath.c_str(), "rb");
        std::string s;
        // An int, because EOF must stay distinct from a byte of value 0xFF.
        int c;
        while (psFile != nullptr && (c = std::fgetc(psFile)) != EOF)
        {
            s.push_back(static_cast<char>(c));
        }
        if (psFile != nullptr)
        {
            std::fclose(psFile);
        }
        return s;
    };
    SRH_vDisableReset(0);
    EXPECT_EQ(sContent(sReset), std::string("\x01y", 2));
    SRH_vEnableReset(0);
    // The explicit length 2 is needed: built from the bare literal, the string would end at the
    // leading zero byte and be empty. The write itself happens because reset was released just
    // before.
    EXPECT_EQ(sContent(sReset), std::string("\x00y", 2));
    SRH_vEnablePower(0);
    EXPECT_EQ(sContent(sShutdown), std::string("\x01y", 2));
    SRH_vDisablePower(0);
    EXPECT_EQ(sContent(sShutdown), std::string("\x00y", 2));
}

// Checks the exact error line of each hook for a path that cannot be opened and for one that opens
// but cannot be written. Where the two pins differ, the path in the message also proves that the
// hook used its own pin.
TEST_F(BspTest, UnopenableOrUnwritablePinIsReportedAndNothingIsCreated)
{
    const std::string sMissing = sDir_ + "/no/such/pin";
    // The directory of this path exists, unlike that of sMissing, so a hook that opened with
    // permission to create would leave a file here and fail the stat check below.
    const std::string sMissingHere = sDir_ + "/absent";
    struct ERROR_CASE
    {
        const char* pacName;      // what the case shows
        std::string sShutdown;    // shutdown pin path
        std::string sReset;       // reset pin path
        void (*fHook)(uintptr_t); // hook called (after a reset release for SRH_vEnableReset)
        std::string sExpected;    // the library's output of the hook
    };
    // A directory cannot be opened for writing, so it gives the same message as a missing path.
    // /dev/full opens normally but refuses each write for lack of space, which reaches the
    // separate "write failed" message.
    const std::vector<ERROR_CASE> asCases = {
        {"enable power", sMissing, sMissing, SRH_vEnablePower,
         "ERROR: SRH_vEnablePower: Invalid path " + sMissing + "\n"},
        {"disable power", sMissingHere, sMissing, SRH_vDisablePower,
         "ERROR: SRH_vDisablePower: Invalid path " + sMissingHere + "\n"},
        {"disable reset", sMissing, sMissingHere, SRH_vDisableReset,
         "ERROR: SRH_vDisableReset: Invalid path " + sMissingHere + "\n"},
        {"enable reset", sMissing, sMissing, SRH_vEnableReset,
         "ERROR: SRH_vEnableReset: Invalid path " + sMissing + "\n"},
        {"a directory is no GPIO file", sDir_, sMissing, SRH_vEnablePower,
         "ERROR: SRH_vEnablePower: Invalid path " + sDir_ + "\n"},
        {"a write that fails", "/dev/full", sMissing, SRH_vDisablePower,
         "ERROR: SRH_vDisablePower: write failed on /dev/full\n"},
    };
    for (const ERROR_CASE& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacName);
        BSP_vUnregisterDrivers(nullptr);
        BSP_vResetHookState();
        vRegister(sCase.sShutdown, sCase.sReset);
        // Asserting reset does nothing before a release, so one is made first. That release fails
        // on the missing path as well; its message is dropped, and the assert that follows must
        // still try to write.
        if (sCase.fHook == SRH_vEnableReset)
        {
            (void)sCaptureLibraryOutput([] { SRH_vDisableReset(0); });
        }
        EXPECT_EQ(sCaptureLibraryOutput([&] { sCase.fHook(0); }), sCase.sExpected);
        struct stat sStat;
        EXPECT_NE(stat(sMissingHere.c_str(), &sStat), 0) << "a hook never creates its file";
    }
}

// ---------------------------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------------------------

TEST_F(BspTest, RegistrationNeedsASerialDeviceAndReportsThePins)
{
    struct REGISTER_CASE
    {
        const char* pacName;   // what the case shows
        bool bNullConfig;      // pass no configuration at all
        const char* pacSerial; // serial device of the configuration
        bool bRadioTaken;      // "radio:" is registered already
        BOOLEAN bResult;       // expected result
        bool bSrh;             // "srh:" registered afterwards
        bool bPrinted;         // the two pin lines were printed
    };
    // The last case shows the order inside the registration: the pin lines are already printed
    // when "radio:" turns out to be taken. A missing configuration or an empty serial device is
    // refused before anything is printed.
    const std::vector<REGISTER_CASE> asCases = {
        {"no configuration", true, "", false, FALSE, false, false},
        {"empty serial device", false, "", false, FALSE, false, false},
        {"serial device given", false, "/dev/ttyS9", false, TRUE, true, true},
        {"radio: cannot be registered", false, "/dev/ttyS9", true, FALSE, false, true},
    };
    for (const REGISTER_CASE& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacName);
        BSP_vUnregisterDrivers(nullptr);
        if (sCase.bRadioTaken)
        {
            // Occupies the radio name in advance, so that the registration under test meets a
            // duplicate.
            ASSERT_EQ(OSAL_n32DeviceRegister(BSP_RADIO_DEVICE_NAME, &OSAL_sSerialDriver, "x", 2), 0);
        }
        BspConfig config;
        config.setSerialDevice(sCase.pacSerial);
        config.shutdownPin = "/dev/gpio/S";
        config.resetPin = "/dev/gpio/R";
        BOOLEAN bResult = FALSE;
        const std::string sOutput = sCaptureLibraryOutput(
            [&] { bResult = BSP_bRegisterDrivers(sCase.bNullConfig ? nullptr : &config); });
        EXPECT_EQ(bResult, sCase.bResult);
        // The name is present either because the registration succeeded or because the test had
        // occupied it; a failed registration must not remove the earlier holder.
        EXPECT_EQ(OSAL_bDeviceNameRegistered(BSP_RADIO_DEVICE_NAME) != FALSE,
                  sCase.bResult || sCase.bRadioTaken);
        // In the case with the occupied name this must be false: "srh:" may not remain registered
        // when "radio:" failed.
        EXPECT_EQ(OSAL_bDeviceNameRegistered(BSP_SRH_DEVICE_NAME) != FALSE, sCase.bSrh);
        EXPECT_EQ(sOutput, sCase.bPrinted ? "BSP_bRegisterDrivers:shutdown: /dev/gpio/S \n"
                                            "BSP_bRegisterDrivers:reset: /dev/gpio/R \n"
                                          : "");
    }
}

TEST_F(BspTest, RadioDriverGetsTheSerialDevicePath)
{
    // A pseudo-terminal stands for the module's serial line: the serial driver opens the path it
    // was registered with.
    const int iMaster = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(iMaster, 0);
    // grantpt and unlockpt must both succeed before the slave side can be opened by its path.
    ASSERT_EQ(grantpt(iMaster), 0);
    ASSERT_EQ(unlockpt(iMaster), 0);
    // ptsname returns a pointer to storage it may reuse, so the path is copied into a string at
    // once.
    const std::string sSlave = ptsname(iMaster);
    config_.setSerialDevice(sSlave.c_str());
    (void)sCaptureLibraryOutput([&] { ASSERT_TRUE(BSP_bRegisterDrivers(&config_)); });
    OSAL_FILE_OBJECT hRadio = OSAL_hFopen(BSP_RADIO_DEVICE_NAME, BSP_UNIT_LINE_SETTINGS);
    ASSERT_NE(hRadio, nullptr);
    EXPECT_EQ(OSAL_iFclose(hRadio), 0);
    (void)close(iMaster);

    // The serial path is taken over at registration, so changing it means unregistering and
    // registering again.
    BSP_vUnregisterDrivers(nullptr);
    config_.setSerialDevice((sDir_ + "/no-such-tty").c_str());
    (void)sCaptureLibraryOutput([&] { ASSERT_TRUE(BSP_bRegisterDrivers(&config_)); });
    // Registering with a missing path succeeds and the open fails. Together with the successful
    // open above, this shows that the registered path is really the one being opened.
    EXPECT_EQ(OSAL_hFopen(BSP_RADIO_DEVICE_NAME, BSP_UNIT_LINE_SETTINGS), nullptr);
}

TEST_F(BspTest, UnregisterRemovesOnlyWhatItNames)
{
    vRegister("", "");
    BSP_vUnregisterSrh();
    EXPECT_FALSE(OSAL_bDeviceNameRegistered(BSP_SRH_DEVICE_NAME));
    EXPECT_TRUE(OSAL_bDeviceNameRegistered(BSP_RADIO_DEVICE_NAME));
    // A null configuration is accepted here, unlike in BSP_bRegisterDrivers. The repeated call
    // then finds the name in use and reports a duplicate.
    EXPECT_EQ(BSP_bRegisterSrh(nullptr), OSAL_DEVICE_REGISTER_OK);
    EXPECT_EQ(BSP_bRegisterSrh(nullptr), OSAL_DEVICE_REGISTER_DUPLICATE);
    BSP_vUnregisterDrivers(nullptr);
    EXPECT_FALSE(OSAL_bDeviceNameRegistered(BSP_SRH_DEVICE_NAME));
    EXPECT_FALSE(OSAL_bDeviceNameRegistered(BSP_RADIO_DEVICE_NAME));
    BSP_vUnregisterDrivers(nullptr); // nothing left: still harmless
}

// ---------------------------------------------------------------------------------------------
// The board description as the driver reports it
// ---------------------------------------------------------------------------------------------

TEST_F(BspTest, DriverReportsTheBoard)
{
    // With no pin paths, the hooks run by opening and closing the driver touch no file.
    vRegister("", "");
    OSAL_FILE_OBJECT hFile = hOpenSrh();
    ASSERT_NE(hFile, nullptr);
    uint8_t un8 = 0;
    uint32_t un32 = 0;
    // Starts at -1 so that the expected 0 can only come from the driver.
    int16_t n16 = -1;
    EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_UNIT_EXISTS, BSP_UNIT_NAME), SRH_RESULT_OK);
    EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_UNIT_BYTE, BSP_UNIT_NAME, &un8), SRH_RESULT_OK);
    EXPECT_EQ(un8, 1);
    EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_UNIT_WORD, BSP_UNIT_NAME, &un32), SRH_RESULT_OK);
    EXPECT_EQ(un32, 7u);
    EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_EXTERNAL_POWER, BSP_UNIT_NAME, &un8), SRH_RESULT_OK);
    // The variable still held 1 from the earlier query, so a 0 here proves that the driver wrote
    // it.
    EXPECT_EQ(un8, 0);
    EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_DISCOVERY, &un8), SRH_RESULT_OK);
    EXPECT_EQ(un8, 7);
    EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_DECODER_MODULE, "Audio", &n16, &un8), SRH_RESULT_OK);
    EXPECT_EQ(n16, 0);
    EXPECT_EQ(un8, 1);
    EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_DECODER_NUMBER, "Audio", &un8), SRH_RESULT_OK);
    EXPECT_EQ(un8, 0);
    EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_DECODER_MASK, "Audio", &un32), SRH_RESULT_OK);
    EXPECT_EQ(un32, 5u);
    uint8_t aun8Config[SRH_CONFIG_RECORD_SIZE] = {};
    EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_CONFIG_RECORD, BSP_UNIT_NAME, 0, aun8Config), SRH_RESULT_OK);
    // The whole record is compared. Index 9, the module option byte, is 0 because vRegister leaves
    // the option at its default.
    const uint8_t aun8Expected[SRH_CONFIG_RECORD_SIZE] = {1, 2, 2, 2, 1, 0, 1, 1, 1, 0, 0};
    EXPECT_EQ(std::memcmp(aun8Config, aun8Expected, sizeof(aun8Expected)), 0);
    SRH_LINE_SETTINGS_STRUCT sLine = {};
    EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_LINE_SETTINGS, SRH_LINE_KIND_UNIT, 0, BSP_UNIT_NAME, 0, &sLine),
              SRH_RESULT_OK);
    EXPECT_EQ(sLine.un32Baud, 115200u);
    EXPECT_EQ(sLine.un8Parity, SRH_PARITY_NONE);
    EXPECT_EQ(sLine.un8DataBits, 8);
    EXPECT_EQ(sLine.un8StopBits, 1);
    const SRH_UNIT_DESC_STRUCT* psUnit = BSP_psUnitDescription();
    EXPECT_STREQ(psUnit->pacPort, "radio:");
    EXPECT_EQ(psUnit->sHooks.vReserved1, nullptr);
    EXPECT_EQ(psUnit->sHooks.vReserved2, nullptr);
    EXPECT_EQ(psUnit->sHooks.vExtra, nullptr);
}

// Each case registers "srh:" alone, reads the values back through the driver and unregisters
// again. The overrides must land in the registered copy and leave the board's constant table as it
// was.
TEST_F(BspTest, ModuleOptionAndPortModeChangeOnlyTheRegisteredCopy)
{
    struct OPTION_CASE
    {
        const char* pacName;     // what the case shows
        int32_t n32Option;       // module option of the configuration
        const char* pacPortMode; // port mode of the configuration
        uint8_t un8Byte9;        // expected tenth configuration byte
        uint32_t un32Baud;       // expected baud of the unit's line settings
    };
    // The fifth case repeats plain settings after the port mode case: if the 57600 override had
    // stayed in the copy, its expected 115200 would not be met.
    const std::vector<OPTION_CASE> asCases = {
        {"option 1 sets bit 0", BSPCONFIG_MODULE_OPTION_ON, "", 0x01, 115200},
        {"option 0 (the default) leaves it clear", BSPCONFIG_MODULE_OPTION_OFF, "", 0x00, 115200},
        {"option 2 leaves the board's value", BSPCONFIG_MODULE_OPTION_DEFAULT, "", 0x00, 115200},
        {"a port mode replaces the line settings", BSPCONFIG_MODULE_OPTION_OFF, "57600,E,7,2", 0x00, 57600},
        {"a later registration starts from the board's values", BSPCONFIG_MODULE_OPTION_OFF, "", 0x00,
         115200},
    };
    for (const OPTION_CASE& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacName);
        BspConfig config;
        config.moduleOption = sCase.n32Option;
        config.portMode = sCase.pacPortMode;
        ASSERT_EQ(BSP_bRegisterSrh(&config), OSAL_DEVICE_REGISTER_OK);
        // Changed between registration and open on purpose: if the driver still looked at the
        // configuration, the baud read below would be 1200.
        config.portMode = "1200,O,8,1"; // the registered copy does not follow the configuration
        OSAL_FILE_OBJECT hFile = OSAL_hFopen(BSP_SRH_DEVICE_NAME, SRH_SELECTOR_DISCOVERY);
        ASSERT_NE(hFile, nullptr);
        uint8_t aun8Config[SRH_CONFIG_RECORD_SIZE] = {};
        EXPECT_EQ(OSAL_iIoctl(hFile, SRH_IOCTL_CONFIG_RECORD, BSP_UNIT_NAME, 0, aun8Config), SRH_RESULT_OK);
        EXPECT_EQ(aun8Config[BSP_MODULE_OPTION_BYTE], sCase.un8Byte9);
        SRH_LINE_SETTINGS_STRUCT sLine = {};
        EXPECT_EQ(
            OSAL_iIoctl(hFile, SRH_IOCTL_LINE_SETTINGS, SRH_LINE_KIND_UNIT, 0, BSP_UNIT_NAME, 0, &sLine),
            SRH_RESULT_OK);
        EXPECT_EQ(sLine.un32Baud, sCase.un32Baud);
        EXPECT_EQ(OSAL_iFclose(hFile), 0);
        // Without this, the next case's registration would return the duplicate code instead of
        // OK.
        BSP_vUnregisterSrh();
    }
    EXPECT_EQ(BSP_MODULE_CONFIG[BSP_MODULE_OPTION_BYTE], 0x00) << "the board's table is never changed";
}

// ---------------------------------------------------------------------------------------------
// The lines over the driver's life: initialisation, power, reset pulses, exit
// ---------------------------------------------------------------------------------------------

TEST_F(BspTest, DriverSwitchesTheLinesWithTheResetPulseDelay)
{
    GpioRecorder recorder(sDir_);
    vRegister(recorder.sShutdownPath(), recorder.sResetPath());

    // Initialisation asserts reset and switches power off; the reset line is left alone.
    ASSERT_NE(hOpenSrh(), nullptr);
    // The reset assertion leaves no byte, since the hook state was cleared in SetUp and no release
    // has happened yet.
    EXPECT_EQ(recorder.asTexts(), (std::vector<std::string>{"shutdown=0"}));
    recorder.vClear();

    EXPECT_EQ(OSAL_iIoctl(hSrh_, SRH_IOCTL_ENABLE_POWER, BSP_UNIT_NAME), SRH_RESULT_OK);
    EXPECT_EQ(recorder.asTexts(), (std::vector<std::string>{"shutdown=1"}));
    recorder.vClear();

    // First pulse: reset was never released, so only the release shows, a pulse length later.
    auto tStart = std::chrono::steady_clock::now();
    EXPECT_EQ(OSAL_iIoctl(hSrh_, SRH_IOCTL_RESET_PULSE, BSP_UNIT_NAME), SRH_RESULT_OK);
    std::vector<WRITE_STRUCT> asWrites = recorder.asWrites();
    // An ASSERT, because the lines below index the list and must not run when it is empty.
    ASSERT_EQ(asWrites.size(), 1u);
    EXPECT_EQ(asWrites[0].sPin + "=" + std::to_string(asWrites[0].iByte), "reset=1");
    // The start was noted before the call and the arrival after the read, so the measured span
    // cannot be shorter than the real delay; no tolerance is needed.
    EXPECT_GE(asWrites[0].tWhen - tStart, std::chrono::milliseconds(SRH_RESET_PULSE_MS));
    recorder.vClear();

    // A second pulse holds reset low for the pulse length.
    EXPECT_EQ(OSAL_iIoctl(hSrh_, SRH_IOCTL_RESET_PULSE, BSP_UNIT_NAME), SRH_RESULT_OK);
    asWrites = recorder.asWrites();
    ASSERT_EQ(asWrites.size(), 2u);
    // Low first, then high: the reset was released by the first pulse, so this time the assertion
    // is written as well.
    EXPECT_EQ(asWrites[0].iByte, 0);
    EXPECT_EQ(asWrites[1].iByte, 1);
    EXPECT_EQ(asWrites[0].sPin, "reset");
    EXPECT_EQ(asWrites[1].sPin, "reset");
    // The pipe reader may see the first byte a little late, never the second one early.
    EXPECT_GE(asWrites[1].tWhen - asWrites[0].tWhen, std::chrono::milliseconds(SRH_RESET_PULSE_MS - 10));
    recorder.vClear();

    // Exit: reset asserted (it was released before), power off.
    EXPECT_EQ(OSAL_iFclose(hSrh_), 0);
    // Tells TearDown that the handle is already closed; otherwise it would be closed twice.
    hSrh_ = nullptr;
    // (The two pipes are read in turn, so the order across pins within a few microseconds is not seen.)
    std::vector<std::string> asExit = recorder.asTexts();
    // Sorting removes the dependence on which pipe was read first: "reset=0" comes before
    // "shutdown=0" in either case.
    std::sort(asExit.begin(), asExit.end());
    EXPECT_EQ(asExit, (std::vector<std::string>{"reset=0", "shutdown=0"}));
}

} // namespace
