// The updater against a stand-in library: start-up calls, the module callback's state and progress
// branches, the firmware-update thread's answers, the verification timer (real pulse timers) and
// the reflash retries, with a module unit that keeps the old MODULE until it has torn itself down.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "Bsp.h"
#include "BspConfig.h"
#include "UpdaterStatus.h"
#include "ZQUpdater.h"

namespace
{

// ---------------------------------------------------------------------------------------------
// Stand-in library
// ---------------------------------------------------------------------------------------------

// Fake object handles: addresses inside this array.
char gacHandles[64];
// Handles are plain addresses and are compared, not read through. Each fixed object has its own
// index, so a test can tell from the recorded handle which object a call was made on.
KRA_OBJECT const khSrm = &gacHandles[0];
KRA_OBJECT const khSoftwareText = &gacHandles[1];
KRA_OBJECT const khTypeText = &gacHandles[2];
// Modules take indexes from 8 upwards, clear of the fixed handles at 0 to 2. Tests also use
// indexes 40 and 50 as handles that belong to nothing, so one test must not create enough modules
// to get there.
constexpr int kiFirstModule = 8;

// One recorded call. vRecord fills it by position in a braced list, so a new or moved field has to
// be matched there. What un32A and un32B hold depends on the call: a mask, a modifier, or 1 for
// "the remaining arguments were as expected".
struct CALL_STRUCT
{
    std::string sName;  // which call
    KRA_OBJECT hObject; // its object
    std::string sText;  // its text argument
    uint32_t un32A = 0; // first number
    uint32_t un32B = 0; // second number
};

// Everything the fake library answers and everything it saw. The updater's threads and the test
// thread both use it, and tLock guards the call list, the module bookkeeping and the thread count.
// tLock is not recursive, so code holding it must not call vRecord, vTearDown, asCalls or another
// function that locks.
struct FAKE_STRUCT
{
    std::mutex tLock;
    std::vector<CALL_STRUCT> asCalls;

    // Start-up.
    KRA_RETURN_CODE_ENUM eInitResult = KRA_RETURN_CODE_SUCCESS;
    bool bSrmNull = false;
    bool bModuleNull = false;
    const OSAL_START_STRUCT* psStartRecord = nullptr;
    bool bOsalStartFails = false; // the start fails before the handler runs
    std::string sStartThreadName;

    // The unit: the MODULE it holds (it lets go when the MODULE is torn down).
    KRA_OBJECT hHeld = nullptr;
    // Index of the next module handed out. It only grows, so a new module has a different handle
    // from those before it, and tests detect a replacement by comparing handles.
    int iNextModule = kiFirstModule;
    // Set to false, a released module stays held and keeps its state until the test calls
    // vTearDown, which opens the window in which a retry has to wait.
    bool bReleaseTearsDown = true; // a released MODULE tears itself down at once
    int iDeviceError = 0;          // what the serial-device check answers
    std::string sDeviceChecked;    // the device it was asked about

    // The MODULE's data.
    std::map<KRA_OBJECT, MODULE_STATE_ENUM> aeState;
    // Lets a test see that a waiting retry has really looked at the old module, rather than
    // guessing with a sleep.
    std::map<KRA_OBJECT, int> aiStateReads; // MODULE_eState calls per MODULE
    MODULE_ERROR_CODE_ENUM eErrorCode = MODULE_ERROR_NONE;
    uint8_t un8Progress = 100;
    KRA_RETURN_CODE_ENUM eUpdateResult = KRA_RETURN_CODE_SUCCESS;
    // Called without tLock held, so it may send notifications whose handling calls back into the
    // fake library.
    std::function<void()> fDuringUpdate; // runs inside the update request
    std::string sSoftware = "1.2.3";
    std::string sType = "TYPE7";

    // Thread creation: fail the Nth creation (1-based), 0 never.
    int iFailThread = 0;
    int iThreads = 0;
    // Raised after fDuringUpdate has returned, so a test that sees 1 knows that the hook has
    // finished as well. It is atomic because it is changed and read without tLock.
    std::atomic<int> iUpdateRequests{0};
};

// Replaced by a new object in each SetUp and not deleted, because a detached thread may still read
// it after its test has ended.
FAKE_STRUCT* gpsFake = nullptr;

// Takes tLock itself, so call it before locking. Calls from different threads land in the list in
// the order in which they get the lock.
void vRecord(const std::string& sName, KRA_OBJECT hObject, const std::string& sText = "", uint32_t un32A = 0,
             uint32_t un32B = 0)
{
    std::lock_guard<std::mutex> tGuard(gpsFake->tLock);
    gpsFake->asCalls.push_back({sName, hObject, sText, un32A, un32B});
}

// Plays the abstraction layer's start on the updater's start thread. It notes the start record and
// the thread's name, then runs the start handler on the same thread, so the handler's own library
// calls are recorded after OSAL_bStart.
BOOLEAN bFakeOsalStart(const OSAL_START_STRUCT* psStart)
{
    char acName[32] = {};
    (void)pthread_getname_np(pthread_self(), acName, sizeof(acName));
    {
        std::lock_guard<std::mutex> tGuard(gpsFake->tLock);
        gpsFake->psStartRecord = psStart;
        gpsFake->sStartThreadName = acName;
    }
    vRecord("OSAL_bStart", nullptr);
    // As the real start does: detach the thread, run the handler, end.
    (void)pthread_detach(pthread_self());
    // Leaves after the call is recorded but before the handler runs, so a failed start shows up as
    // a call list holding OSAL_bStart alone.
    if (gpsFake->bOsalStartFails)
    {
        return FALSE;
    }
    // The handler runs with tLock free. It goes on to call the other fakes, which take the lock
    // themselves.
    return psStart->bStartHandler(psStart->pvStartHandlerArg);
}

BOOLEAN bFakeSetTempPath(const char* pacPath)
{
    vRecord("SetTempPath", nullptr, pacPath);
    return TRUE;
}

// Records the directory as text and folds the other three arguments into one number: un32A is 1
// only if the file, the second directory and the out flag are all null.
KRA_RETURN_CODE_ENUM eFakeKraInitialize(const char* pacDir, const char* pacFile, const char* pacInitDir,
                                        BOOLEAN* pbNew)
{
    vRecord("KRA_eInitialize", nullptr, pacDir,
            (pacFile == nullptr && pacInitDir == nullptr && pbNew == nullptr) ? 1u : 0u);
    return gpsFake->eInitResult;
}

// The two names are joined with a comma, so "srh:" and "srm:" are recorded as "srh:,srm:". un32B
// is 1 only if the callback is onSrmEvent and its argument is null.
SRM_OBJECT hFakeSrmGet(const char* pacDevice, const char* pacUnit, uint32_t un32Mask,
                       KRAU_CALLBACK tnCallback, void* pvArg)
{
    vRecord("SRM_hGet", nullptr, std::string(pacDevice) + "," + pacUnit, un32Mask,
            (tnCallback == ZQUpdater::onSrmEvent && pvArg == nullptr) ? 1u : 0u);
    return gpsFake->bSrmNull ? nullptr : khSrm;
}

// Hands out a module only while the unit holds none, and records the request either way. Tests can
// therefore count refused requests too.
MODULE_OBJECT hFakeModuleGet(KRA_OBJECT hSrm, const char* pacDecoder, uint32_t un32Mask,
                             KRAU_CALLBACK tnCallback, void* pvArg)
{
    vRecord("MODULE_hGet", hSrm, pacDecoder, un32Mask,
            (tnCallback == ZQUpdater::onModuleEvent && pvArg == nullptr) ? 1u : 0u);
    std::lock_guard<std::mutex> tGuard(gpsFake->tLock);
    // This refusal is what forces a reflash to wait: as long as hHeld is set, asking for a
    // replacement gives null.
    if (gpsFake->bModuleNull || gpsFake->hHeld != nullptr)
    {
        return nullptr; // the unit still has a MODULE with that index
    }
    KRA_OBJECT hModule = &gacHandles[gpsFake->iNextModule++];
    gpsFake->hHeld = hModule;
    // A new module must have an entry here, since eFakeModuleState answers INVALID for a handle it
    // does not find.
    gpsFake->aeState[hModule] = MODULE_STATE_INITIAL;
    return hModule;
}

// The MODULE tears itself down: the unit lets go of it and it no longer validates.
void vTearDown(KRA_OBJECT hModule)
{
    std::lock_guard<std::mutex> tGuard(gpsFake->tLock);
    // Only the module now held is let go. A late tear-down of an older one must not free the unit
    // while it already holds the replacement.
    if (gpsFake->hHeld == hModule)
    {
        gpsFake->hHeld = nullptr;
    }
    // The entry is kept and marked INVALID, so a retry that polls the old handle can see that the
    // module has gone.
    gpsFake->aeState[hModule] = MODULE_STATE_INVALID;
}

void vFakeModuleRelease(MODULE_OBJECT hModule)
{
    vRecord("MODULE_vRelease", hModule);
    // The setting is copied under the lock and used after it is given up, because vTearDown locks
    // again and would otherwise block on its own thread.
    bool bTearDown;
    {
        std::lock_guard<std::mutex> tGuard(gpsFake->tLock);
        bTearDown = gpsFake->bReleaseTearsDown;
    }
    if (bTearDown)
    {
        vTearDown(hModule);
    }
}

// Counts the look and answers the stored state. Handles without an entry, such as a made-up one,
// give INVALID instead of being added to aeState.
MODULE_STATE_ENUM eFakeModuleState(MODULE_OBJECT hModule)
{
    std::lock_guard<std::mutex> tGuard(gpsFake->tLock);
    ++gpsFake->aiStateReads[hModule];
    auto it = gpsFake->aeState.find(hModule);
    return it == gpsFake->aeState.end() ? MODULE_STATE_INVALID : it->second;
}

// A handle that was not looked at yet gives 0, as the map's index operator adds a zero entry for
// it.
int iStateReads(KRA_OBJECT hModule)
{
    std::lock_guard<std::mutex> tGuard(gpsFake->tLock);
    return gpsFake->aiStateReads[hModule];
}

MODULE_ERROR_CODE_ENUM eFakeModuleErrorCode(MODULE_OBJECT)
{
    return gpsFake->eErrorCode;
}

KRA_RETURN_CODE_ENUM eFakeModifyMask(MODULE_OBJECT hModule, uint32_t un32Mask, uint32_t un32Modifier)
{
    vRecord("MODULE_eModifyRegisteredEventMask", hModule, "", un32Mask, un32Modifier);
    return KRA_RETURN_CODE_SUCCESS;
}

// The order matters: the request is recorded, the hook runs as if the module reported during the
// request, then the counter goes up, and last the chosen result is returned.
KRA_RETURN_CODE_ENUM eFakeFirmwareUpdate(MODULE_OBJECT hModule, const char* pacPath)
{
    vRecord("MODULE_eFirmwareUpdate", hModule, pacPath);
    if (gpsFake->fDuringUpdate)
    {
        gpsFake->fDuringUpdate();
    }
    // Counted after the hook, so waiting for this number also waits for whatever the hook did.
    gpsFake->iUpdateRequests.fetch_add(1);
    return gpsFake->eUpdateResult;
}

KRA_RETURN_CODE_ENUM eFakeUpdateProgress(MODULE_OBJECT, uint8_t* pun8Progress)
{
    // Recorded so that a test can prove the progress was not asked for, as when the state bit
    // comes together with the progress bit.
    vRecord("MODULE_eUpdateProgress", nullptr);
    *pun8Progress = gpsFake->un8Progress;
    return KRA_RETURN_CODE_SUCCESS;
}

// The version and type getters return fixed handles, and tFakeCopy picks the text by comparing the
// handle. The text can thus be changed in the fake up to the moment it is copied.
STRING_OBJECT hFakeSoftware(KRA_OBJECT)
{
    return khSoftwareText;
}

STRING_OBJECT hFakeType(KRA_OBJECT)
{
    return khTypeText;
}

// Bounded like the library's copy: at most tSize - 1 characters, always terminated.
size_t tFakeCopy(STRING_OBJECT hString, char* pacBuffer, size_t tSize)
{
    // Every handle other than khSoftwareText gives the type text.
    const std::string& s = hString == khSoftwareText ? gpsFake->sSoftware : gpsFake->sType;
    // tSize must be at least 1, as tSize - 1 would wrap at 0. With 13 characters and a buffer of
    // 10, tCopy is 9, the tenth byte becomes the terminator, and the return value is 10.
    const size_t tCopy = std::min(s.size(), tSize - 1);
    std::memcpy(pacBuffer, s.data(), tCopy);
    // Clears the whole rest of the buffer, not just one byte, so nothing of an earlier, longer
    // text remains behind the new one.
    std::memset(pacBuffer + tCopy, 0, tSize - tCopy);
    return tCopy + 1;
}

// Counts the creations asked for through the library and makes one chosen attempt fail. The others
// go to the real pthread_create, so the updater's threads truly run in parallel with the test.
int iFakeThreadCreate(pthread_t* ptThread, const pthread_attr_t* psAttr, void* (*fBody)(void*), void* pvArg)
{
    {
        std::lock_guard<std::mutex> tGuard(gpsFake->tLock);
        // The counter is raised before the comparison, so the first creation is 1 and an
        // iFailThread of 0 does not match. Failed attempts count as well.
        if (++gpsFake->iThreads == gpsFake->iFailThread)
        {
            // Returned as the function's value and not through errno, which is how pthread_create
            // reports its errors.
            return EAGAIN;
        }
    }
    return pthread_create(ptThread, psAttr, fBody, pvArg);
}

// Answers 0 for a usable device and an errno value otherwise, the same contract as
// ZQUpdater_iSerialDeviceCheck.
int iFakeDeviceCheck(const char* pacPath)
{
    std::lock_guard<std::mutex> tGuard(gpsFake->tLock);
    gpsFake->sDeviceChecked = pacPath;
    return gpsFake->iDeviceError;
}

// Filled by position, so the order must follow ZQUPDATER_LIBRARY_STRUCT. The compiler will not
// catch every mix-up: hFakeSoftware and hFakeType have the same signature and could be swapped
// unnoticed.
const ZQUPDATER_LIBRARY_STRUCT ksFakeLibrary = {
    bFakeOsalStart,  bFakeSetTempPath,    eFakeKraInitialize,  hFakeSrmGet,
    hFakeModuleGet,  vFakeModuleRelease,  eFakeModuleState,    eFakeModuleErrorCode,
    eFakeModifyMask, eFakeFirmwareUpdate, eFakeUpdateProgress, hFakeSoftware,
    hFakeType,       tFakeCopy,           iFakeThreadCreate,   iFakeDeviceCheck,
};

// Polls every 2 ms until the condition holds or the time is up. The condition is tested before the
// clock, so it is tried at least once, and once more after the last sleep. It must not be called
// with tLock held if the condition takes that lock.
bool bWaitFor(const std::function<bool()>& fDone, int iMs = 5000)
{
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMs);
    while (!fDone())
    {
        if (std::chrono::steady_clock::now() > tEnd)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Fixture: standard output captured in a file, the stand-in library, one updater per test
// ---------------------------------------------------------------------------------------------

class UpdaterTest : public ::testing::Test
{
  protected:
    // Status and module handle are reached through free functions and outlive a single updater, so
    // they are reset here. Otherwise a test would start with what the one before it left.
    void SetUp() override
    {
        // The new fake has to exist before the library table is set, since every function in that
        // table goes through gpsFake.
        gpsFake = new FAKE_STRUCT;
        ZQUpdater_vSetLibrary(&ksFakeLibrary);
        ZQUpdater_vSetStatus(ZQUPDATER_STATUS_NOT_INITIALIZED);
        ZQUpdater_vSetModule(nullptr);
        ZQUpdater_vSetRegetWait(0);
        char acPath[] = "/tmp/updater_out_XXXXXX";
        // The file is unlinked right after it is opened. It lives on through the descriptor and
        // vanishes when the last one is closed, even if the test crashes.
        iOut_ = mkstemp(acPath);
        ASSERT_GE(iOut_, 0);
        (void)unlink(acPath);
        // Text still buffered for the real standard output must leave before the descriptor is
        // switched, or it would be written into the capture file and counted as updater output.
        std::fflush(stdout);
        // Keeps the real standard output, so TearDown can put it back.
        iSavedOut_ = dup(STDOUT_FILENO);
        (void)dup2(iOut_, STDOUT_FILENO);
    }

    // The order is deliberate: the updater goes first, its threads get time to end, standard
    // output is restored, and only then are the captured lines shown and the capture file closed.
    void TearDown() override
    {
        delete pUpdater_;
        pUpdater_ = nullptr;
        // Let threads of the test end before the stand-in goes.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Pushes the last buffered lines into the capture file before the descriptor is switched
        // back, so they do not appear on the real output.
        std::fflush(stdout);
        (void)dup2(iSavedOut_, STDOUT_FILENO);
        (void)close(iSavedOut_);
        // The captured lines would otherwise be lost with the file, so a failing test prints them
        // on standard error. asLines still needs iOut_ here, which is why that descriptor is
        // closed afterwards.
        if (HasFailure())
        {
            std::fprintf(stderr, "--- updater output ---\n");
            for (const std::string& s : asLines())
            {
                std::fprintf(stderr, "%s\n", s.c_str());
            }
        }
        (void)close(iOut_);
        ZQUpdater_vSetLibrary(nullptr);
        ZQUpdater_vSetRegetWait(0);
        // The stand-in stays for threads that may still use it (a detached reflash wait).
    }

    // Every line printed so far.
    std::vector<std::string> asLines() const
    {
        // Lines written through stdio may still sit in its buffer. Without the flush they would be
        // missing from the file read below.
        std::fflush(stdout);
        std::string sText;
        char ac[512];
        ssize_t tRead;
        off_t tOffset = 0;
        // pread uses its own offset. iOut_ and the redirected standard output share one file
        // position, so a plain read or a seek would move the place where the next line is written.
        while ((tRead = pread(iOut_, ac, sizeof(ac), tOffset)) > 0)
        {
            sText.append(ac, static_cast<size_t>(tRead));
            tOffset += tRead;
        }
        std::vector<std::string> as;
        size_t tStart = 0;
        for (size_t i = 0; i < sText.size(); ++i)
        {
            // Only text ended by a newline counts as a line. From "a\nb" the result is just "a",
            // so a line still being written by another thread is not returned half done.
            if (sText[i] == '\n')
            {
                as.push_back(sText.substr(tStart, i - tStart));
                tStart = i + 1;
            }
        }
        return as;
    }

    // The lines printed since the mark.
    std::vector<std::string> asLinesSince(size_t tMark) const
    {
        std::vector<std::string> as = asLines();
        // tMark is the number of lines seen earlier: with 5 lines now and a mark of 3, the last 2
        // remain. The cap keeps the erase within the vector if the mark is larger than the line
        // count.
        as.erase(as.begin(), as.begin() + static_cast<std::ptrdiff_t>(std::min(tMark, as.size())));
        return as;
    }

    // Compares whole lines, so a progress line "100" is not found inside a longer message.
    bool bPrinted(const std::string& sLine) const
    {
        const std::vector<std::string> as = asLines();
        return std::find(as.begin(), as.end(), sLine) != as.end();
    }

    // Returns copies made under the lock, so the caller can inspect them while other threads go on
    // recording. The caller must not hold tLock.
    std::vector<CALL_STRUCT> asCalls(const std::string& sName) const
    {
        std::lock_guard<std::mutex> tGuard(gpsFake->tLock);
        std::vector<CALL_STRUCT> as;
        for (const CALL_STRUCT& s : gpsFake->asCalls)
        {
            if (s.sName == sName)
            {
                as.push_back(s);
            }
        }
        return as;
    }

    // Make the updater and wait for the start handler to have run.
    void vStart(const std::string& sFirmware, bool bExpectModule = true)
    {
        // The last argument selects legacy mode, in which the first is the serial device itself
        // and no configuration file is read.
        pUpdater_ = new ZQUpdater("/dev/ttyFAKE", sFirmware, true);
        if (bExpectModule)
        {
            // The module handle is shared by all updaters. A test that starts a second one must
            // first set it to null, or this wait ends at once on the old handle. A failed
            // assertion here leaves only vStart, not the calling test.
            ASSERT_TRUE(bWaitFor([] { return ZQUpdater_hModule() != nullptr; }));
        }
    }

    // The MODULE task's notification of a state change.
    void vState(MODULE_STATE_ENUM eState, uint32_t un32Bits = ZQUPDATER_EVENT_STATE)
    {
        // Remembered before the callback, because handling the notification may bring in another
        // module, and the tear-down below must hit the one that stopped.
        const KRA_OBJECT hModule = ZQUpdater_hModule();
        {
            std::lock_guard<std::mutex> tGuard(gpsFake->tLock);
            // The state is stored first and the lock given up, since the callback reads it back
            // through eFakeModuleState, which locks.
            gpsFake->aeState[hModule] = eState;
        }
        // The callback runs on the test's own thread, so what it prints and sets itself can be
        // checked as soon as this returns. Only work it passes to other threads needs a wait.
        ZQUpdater::onModuleEvent(hModule, un32Bits, nullptr);
        if (eState == MODULE_STATE_STOPPED)
        {
            // Once the notification has returned, the stopped MODULE tears itself down.
            vTearDown(hModule);
        }
    }

    void vProgress(uint8_t un8Progress)
    {
        // The notification carries just the progress bit. The updater fetches the number itself
        // through eFakeUpdateProgress, so it has to be in place before the call.
        gpsFake->un8Progress = un8Progress;
        ZQUpdater::onModuleEvent(ZQUpdater_hModule(), ZQUPDATER_EVENT_PROGRESS, nullptr);
    }

    ZQUpdater* pUpdater_ = nullptr;
    int iOut_ = -1;
    int iSavedOut_ = -1;
};

using Lines = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// Construction and start-up
// ---------------------------------------------------------------------------------------------

TEST_F(UpdaterTest, ConstructionFillsTheBoardConfigurationPerMode)
{
    char acDir[] = "/tmp/updater_cfg_XXXXXX";
    ASSERT_NE(mkdtemp(acDir), nullptr);
    const std::string sConfig = std::string(acDir) + "/tf.cfg";
    FILE* psFile = std::fopen(sConfig.c_str(), "w");
    ASSERT_NE(psFile, nullptr);
    std::fputs("SER_DEV:/dev/ttyX SHTDN_PIN:/g/shut RESET_PIN:/g/reset", psFile);
    std::fclose(psFile);

    // One way of constructing the updater and the three board settings expected from it. An empty
    // path in normal mode stands for "no configuration file".
    struct MODE_CASE
    {
        const char* pacName;   // what the case shows
        std::string sPath;     // the constructor's path
        bool bLegacy;          // legacy mode
        std::string sSerial;   // expected board configuration
        std::string sReset;    //
        std::string sShutdown; //
    };
    const std::vector<MODE_CASE> asCases = {
        {"legacy: serial from the path, fixed reset pin, no power pin", "/dev/ser7", true, "/dev/ser7",
         "/dev/gpio/ZQ_DAB1Reset", ""},
        {"normal: the file's paths", sConfig, false, "/dev/ttyX", "/g/reset", "/g/shut"},
        {"normal without a file: the defaults", "", false, "/dev/ser2", "/dev/gpio/ZQResetPin",
         "/dev/gpio/ZQShutdownPin"},
    };
    for (const MODE_CASE& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacName);
        // No module is handed out, so nothing is held or stored between the cases, and the
        // start-up still runs through to its last call, MODULE_hGet.
        gpsFake->bModuleNull = true;
        ZQUpdater* pUpdater = new ZQUpdater(sCase.sPath, "", sCase.bLegacy);
        // The settings live in a single shared object. They are checked right after construction,
        // without waiting, so the constructor must fill them itself and not leave that to the
        // start thread.
        const BspConfig& bsp = BspConfig::instance();
        EXPECT_EQ(bsp.serialDevice, sCase.sSerial);
        EXPECT_EQ(bsp.resetPin, sCase.sReset);
        EXPECT_EQ(bsp.shutdownPin, sCase.sShutdown);
        // Lets the start thread reach its last library call before the updater is deleted. The
        // count is back to 0 for each case because the list is cleared below.
        ASSERT_TRUE(bWaitFor([this] { return asCalls("MODULE_hGet").size() == 1; }));
        delete pUpdater;
        gpsFake->asCalls.clear();
    }
    (void)std::remove(sConfig.c_str());
    (void)rmdir(acDir);
}

TEST_F(UpdaterTest, StartThreadStartsTheOsalWithTheBoardHooksAndBringsUpTheModule)
{
    vStart("");
    ASSERT_NE(gpsFake->psStartRecord, nullptr);
    // The very same record must be passed, not a copy, so that the fields compared below are the
    // ones the updater keeps.
    EXPECT_EQ(gpsFake->psStartRecord, ZQUpdater_psStartRecord());
    EXPECT_EQ(gpsFake->psStartRecord->bRegisterDrivers, BSP_bRegisterDrivers);
    EXPECT_EQ(gpsFake->psStartRecord->vUnregisterDrivers, BSP_vUnregisterDrivers);
    EXPECT_EQ(gpsFake->psStartRecord->pvRegisterDriversArg, &BspConfig::instance());
    EXPECT_EQ(gpsFake->psStartRecord->bStartHandler, ZQUpdater::osalStartHandler);
    EXPECT_EQ(gpsFake->psStartRecord->vMonitorHandler, nullptr);
    // Linux limits a thread name to 15 characters plus the terminator, so the expected name is cut
    // to the same length before comparing.
    EXPECT_EQ(gpsFake->sStartThreadName, std::string(ZQUPDATER_START_THREAD_NAME).substr(0, 15));

    const std::vector<CALL_STRUCT> asAll = [] { return gpsFake->asCalls; }();
    std::vector<std::string> asOrder;
    for (const CALL_STRUCT& s : asAll)
    {
        asOrder.push_back(s.sName);
    }
    // The order is part of the contract: the temporary path is set before the library is
    // initialised, and the module is asked for only once the unit it belongs to has been had.
    EXPECT_EQ(asOrder, (Lines{"OSAL_bStart", "SetTempPath", "KRA_eInitialize", "SRM_hGet", "MODULE_hGet"}));
    EXPECT_EQ(asAll[1].sText, "/tmp");
    EXPECT_EQ(asAll[2].sText, "/tmp");
    EXPECT_EQ(asAll[2].un32A, 1u) << "no initializer file, directory or out flag";
    EXPECT_EQ(asAll[3].sText, "srh:,srm:");
    EXPECT_EQ(asAll[3].un32A, 0u) << "empty mask";
    EXPECT_EQ(asAll[3].un32B, 1u) << "the unit callback, no argument";
    EXPECT_EQ(asAll[4].hObject, khSrm);
    EXPECT_EQ(asAll[4].sText, "Audio");
    EXPECT_EQ(asAll[4].un32A, ZQUPDATER_EVENT_STATE);
    EXPECT_EQ(asAll[4].un32B, 1u) << "the module callback, no argument";
    EXPECT_EQ(ZQUpdater_hSrm(), khSrm);
    EXPECT_EQ(pUpdater_->getUpdaterStatus(), static_cast<uint32_t>(ZQUPDATER_STATUS_NOT_INITIALIZED));
    // Bringing up the module is silent. Output starts with the first notification.
    EXPECT_EQ(asLines(), Lines{});
}

TEST_F(UpdaterTest, StartFailuresLeaveTheStatusNotInitialized)
{
    // One place where the start-up stops. The call list shows how far it got, and the status and
    // module checks after it are the same for all cases.
    struct FAIL_CASE
    {
        const char* pacName;                  // what the case shows
        KRA_RETURN_CODE_ENUM eInit;           // library initialisation result
        bool bSrmNull;                        // the unit cannot be had
        bool bModuleNull;                     // the module cannot be had
        int iFailThread;                      // which thread creation fails
        std::vector<std::string> asLastCalls; // calls made, in order
        Lines asLines;                        // printed
    };
    const std::vector<FAIL_CASE> asCases = {
        {"library initialisation fails: silently",
         KRA_RETURN_CODE_ERROR,
         false,
         false,
         0,
         {"OSAL_bStart", "SetTempPath", "KRA_eInitialize"},
         {}},
        {"no module unit",
         KRA_RETURN_CODE_SUCCESS,
         true,
         false,
         0,
         {"OSAL_bStart", "SetTempPath", "KRA_eInitialize", "SRM_hGet"},
         {"ERROR: KRA error"}},
        {"no module",
         KRA_RETURN_CODE_SUCCESS,
         false,
         true,
         0,
         {"OSAL_bStart", "SetTempPath", "KRA_eInitialize", "SRM_hGet", "MODULE_hGet"},
         {}},
        {"no start thread",
         KRA_RETURN_CODE_SUCCESS,
         false,
         false,
         1,
         {},
         {"ZQUpdate: failed to create OSAL thread! error: " + std::to_string(EAGAIN)}},
    };
    for (const FAIL_CASE& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacName);
        {
            std::lock_guard<std::mutex> tGuard(gpsFake->tLock);
            gpsFake->asCalls.clear();
            gpsFake->eInitResult = sCase.eInit;
            gpsFake->bSrmNull = sCase.bSrmNull;
            gpsFake->bModuleNull = sCase.bModuleNull;
            gpsFake->iFailThread = sCase.iFailThread;
            // The count starts again for each case, so an iFailThread of 1 means the first thread
            // of this case's updater.
            gpsFake->iThreads = 0;
        }
        // The capture file keeps the lines of the earlier cases, so only what follows this mark is
        // compared.
        const size_t tMark = asLines().size();
        ZQUpdater* pUpdater = new ZQUpdater("/dev/ttyFAKE", "/fw.bin", true);
        EXPECT_TRUE(bWaitFor(
            [&]
            {
                std::lock_guard<std::mutex> tGuard(gpsFake->tLock);
                return gpsFake->asCalls.size() >= sCase.asLastCalls.size();
            }));
        // The wait above ends as soon as enough calls have been made, and for the last case, which
        // expects none, at once. This pause gives a surplus call or line the chance to show up and
        // fail the comparison.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        std::vector<std::string> asOrder;
        for (const CALL_STRUCT& s : [] { return gpsFake->asCalls; }())
        {
            asOrder.push_back(s.sName);
        }
        EXPECT_EQ(asOrder, sCase.asLastCalls);
        EXPECT_EQ(asLinesSince(tMark), sCase.asLines);
        EXPECT_EQ(pUpdater->getUpdaterStatus(), static_cast<uint32_t>(ZQUPDATER_STATUS_NOT_INITIALIZED));
        EXPECT_EQ(ZQUpdater_hModule(), nullptr);
        delete pUpdater;
    }
}

TEST_F(UpdaterTest, FailedOsalStartIsReportedOnStandardError)
{
    gpsFake->bOsalStartFails = true;
    char acPath[] = "/tmp/updater_err_XXXXXX";
    const int iErr = mkstemp(acPath);
    ASSERT_GE(iErr, 0);
    (void)unlink(acPath);
    // This message goes to standard error, which the fixture does not capture, so the test
    // redirects it by itself.
    const int iSaved = dup(STDERR_FILENO);
    (void)dup2(iErr, STDERR_FILENO);
    pUpdater_ = new ZQUpdater("", "/fw.bin", true); // legacy mode with an empty serial device
    // The result is kept and asserted later. An ASSERT leaves the function on failure, and doing
    // so here would leave standard error redirected for the tests that follow.
    const bool bCalled = bWaitFor([this] { return asCalls("OSAL_bStart").size() == 1; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    (void)dup2(iSaved, STDERR_FILENO);
    (void)close(iSaved);
    char ac[512] = {};
    // One byte less than the zeroed buffer is read, so the text stays terminated for the search
    // below.
    const ssize_t tRead = pread(iErr, ac, sizeof(ac) - 1, 0);
    (void)close(iErr);
    ASSERT_TRUE(bCalled);
    ASSERT_GT(tRead, 0);
    EXPECT_NE(
        std::string(ac).find("tunerflash: the OS abstraction layer did not start (serial device: \"\")"),
        std::string::npos)
        << ac;
    EXPECT_EQ(asLines(), Lines{}) << "standard output keeps the program's own lines";
    EXPECT_EQ(ZQUpdater_un32Status(), static_cast<uint32_t>(ZQUPDATER_STATUS_NOT_INITIALIZED));
}

TEST_F(UpdaterTest, ASerialDeviceThatCannotBeOpenedEndsTheRun)
{
    for (const int iError : {ENOENT, EACCES, ENOTTY})
    {
        SCOPED_TRACE(iError);
        {
            std::lock_guard<std::mutex> tGuard(gpsFake->tLock);
            gpsFake->asCalls.clear();
            gpsFake->iDeviceError = iError;
        }
        // The round before ended with UPDATE_DONE. Without this reset the wait below would succeed
        // before the new updater had done anything.
        ZQUpdater_vSetStatus(ZQUPDATER_STATUS_NOT_INITIALIZED);
        const size_t tMark = asLines().size();
        ZQUpdater* pUpdater = new ZQUpdater("/dev/ttyMISSING", "/fw.bin", true);
        EXPECT_TRUE(bWaitFor([] { return ZQUpdater_un32Status() == ZQUPDATER_STATUS_UPDATE_DONE; }));
        // The reason is compared with strerror of the same number, so the test does not depend on
        // the wording of the platform's messages.
        EXPECT_EQ(asLinesSince(tMark),
                  Lines{std::string("ERROR: Serial device \"/dev/ttyMISSING\" cannot be opened: ") +
                        std::strerror(iError)});
        EXPECT_TRUE(asCalls("OSAL_bStart").empty()) << "the library is not started";
        delete pUpdater;
    }
    std::lock_guard<std::mutex> tGuard(gpsFake->tLock);
    EXPECT_EQ(gpsFake->sDeviceChecked, "/dev/ttyMISSING");
}

// The check itself, over real paths: only a terminal that opens for reading and writing passes.
TEST(UpdaterSerialDeviceCheck, OnlyATerminalThatOpensPasses)
{
    char acDir[] = "/tmp/updater_dev_XXXXXX";
    ASSERT_NE(mkdtemp(acDir), nullptr);
    const std::string sFile = std::string(acDir) + "/plain";
    std::FILE* psFile = std::fopen(sFile.c_str(), "w");
    ASSERT_NE(psFile, nullptr);
    (void)std::fclose(psFile);
    // A pseudo-terminal gives a real terminal device without hardware. O_NOCTTY keeps it from
    // becoming the test's controlling terminal, and the master stays open until the checks are
    // over so that the other end remains usable.
    const int iMaster = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(iMaster, 0);
    // The other end can be opened only after it has been granted and unlocked.
    ASSERT_EQ(grantpt(iMaster), 0);
    ASSERT_EQ(unlockpt(iMaster), 0);
    // ptsname returns a pointer to static storage, so the name is copied at once.
    const std::string sSlave = ptsname(iMaster);
    struct CHECK_CASE
    {
        std::string sPath; // the device named
        int iError;        // what the check answers
    };
    // The errors come from two stages. A missing path and a directory already fail to open for
    // reading and writing, while the plain file opens and is turned down only because it is not a
    // terminal.
    const std::vector<CHECK_CASE> asCases = {
        {"", ENOENT}, {std::string(acDir) + "/missing", ENOENT}, {acDir, EISDIR}, {sFile, ENOTTY},
        {sSlave, 0},
    };
    for (const CHECK_CASE& sCase : asCases)
    {
        SCOPED_TRACE(sCase.sPath);
        EXPECT_EQ(ZQUpdater_iSerialDeviceCheck(sCase.sPath.c_str()), sCase.iError);
    }
    EXPECT_EQ(ZQUpdater_iSerialDeviceCheck(nullptr), ENOENT);
    (void)close(iMaster);
    (void)unlink(sFile.c_str());
    (void)rmdir(acDir);
}

// ---------------------------------------------------------------------------------------------
// State notifications
// ---------------------------------------------------------------------------------------------

struct STATE_CASE
{
    const char* pacName;      // what the case shows
    const char* pacFirmware;  // firmware path ("" reports the versions)
    uint32_t un32Before;      // status before the notification
    MODULE_STATE_ENUM eState; // the module's state
    uint32_t un32Bits;        // notification bits
    Lines asLines;            // printed
    uint32_t un32After;       // status after
};

TEST_F(UpdaterTest, StateNotificationsWithoutAnUpdateThread)
{
    // No case here starts an update: the ready cases either have no firmware path or begin with a
    // status at which the request is already over. All results are therefore there when vState
    // returns.
    const std::vector<STATE_CASE> asCases = {
        {"state 0 after a verified update ends the program",
         "/fw",
         ZQUPDATER_STATUS_UPDATE_SUCCESS,
         MODULE_STATE_INITIAL,
         1,
         {"Module state: 0"},
         ZQUPDATER_STATUS_UPDATE_DONE},
        {"state 0 otherwise changes nothing",
         "/fw",
         ZQUPDATER_STATUS_UPDATE_VERIFYING,
         MODULE_STATE_INITIAL,
         1,
         {"Module state: 0"},
         ZQUPDATER_STATUS_UPDATE_VERIFYING},
        {"state 1 changes nothing",
         "/fw",
         ZQUPDATER_STATUS_BUSY,
         MODULE_STATE_UPDATING,
         1,
         {"Module state: 1"},
         ZQUPDATER_STATUS_BUSY},
        {"ready without firmware: versions, done",
         "",
         ZQUPDATER_STATUS_NOT_INITIALIZED,
         MODULE_STATE_READY,
         1,
         {"Module state: 2", "Current SW Ver: 1.2.3", "Current Type: TYPE7"},
         ZQUPDATER_STATUS_UPDATE_DONE},
        {"ready again without firmware: nothing more",
         "",
         ZQUPDATER_STATUS_UPDATE_DONE,
         MODULE_STATE_READY,
         1,
         {"Module state: 2"},
         ZQUPDATER_STATUS_UPDATE_DONE},
        {"ready with firmware when done: nothing",
         "/fw",
         ZQUPDATER_STATUS_UPDATE_DONE,
         MODULE_STATE_READY,
         1,
         {"Module state: 2"},
         ZQUPDATER_STATUS_UPDATE_DONE},
        {"ready with firmware after success: versions, done",
         "/fw",
         ZQUPDATER_STATUS_UPDATE_SUCCESS,
         MODULE_STATE_READY,
         1,
         {"Module state: 2", "Current SW Ver: 1.2.3", "Current Type: TYPE7"},
         ZQUPDATER_STATUS_UPDATE_DONE},
        {"ready with firmware while verifying: versions, done",
         "/fw",
         ZQUPDATER_STATUS_UPDATE_VERIFYING,
         MODULE_STATE_READY,
         1,
         {"Module state: 2", "Current SW Ver: 1.2.3", "Current Type: TYPE7"},
         ZQUPDATER_STATUS_UPDATE_DONE},
        {"state and progress bits together: only the state is handled",
         "/fw",
         ZQUPDATER_STATUS_BUSY,
         MODULE_STATE_UPDATING,
         ZQUPDATER_EVENT_STATE | ZQUPDATER_EVENT_PROGRESS,
         {"Module state: 1"},
         ZQUPDATER_STATUS_BUSY},
    };
    for (const STATE_CASE& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacName);
        vStart(sCase.pacFirmware);
        // Set only after vStart has seen the module, so the case starts from exactly this status.
        ZQUpdater_vSetStatus(sCase.un32Before);
        const size_t tMark = asLines().size();
        vState(sCase.eState, sCase.un32Bits);
        EXPECT_EQ(asLinesSince(tMark), sCase.asLines);
        EXPECT_EQ(ZQUpdater_un32Status(), sCase.un32After);
        // Must stay empty, above all for the last case, where the progress bit is set together
        // with the state bit.
        EXPECT_TRUE(asCalls("MODULE_eUpdateProgress").empty());
        delete pUpdater_;
        pUpdater_ = nullptr;
        // The handle must be null before the next vStart, whose wait would otherwise accept the
        // old module.
        ZQUpdater_vSetModule(nullptr);
        std::lock_guard<std::mutex> tGuard(gpsFake->tLock);
        // The unit must be empty as well, or hFakeModuleGet refuses the next case's module and
        // vStart fails after its 5 seconds.
        gpsFake->hHeld = nullptr;
    }
}

TEST_F(UpdaterTest, VersionTextsAreCutToNineCharacters)
{
    // 13 characters, of which 9 fit. The cut text must be both printed and returned by the getter.
    gpsFake->sSoftware = "0123456789ABC";
    // An empty type is printed as nothing after the label, so the expected line ends with a space.
    gpsFake->sType = "";
    vStart("");
    vState(MODULE_STATE_READY);
    EXPECT_EQ(asLines(), (Lines{"Module state: 2", "Current SW Ver: 012345678", "Current Type: "}));
    EXPECT_STREQ(pUpdater_->getSoftwareVersion(), "012345678");
    EXPECT_STREQ(pUpdater_->getType(), "");
}

TEST_F(UpdaterTest, WithoutAModuleOnlyTheStateIsPrinted)
{
    gpsFake->bModuleNull = true;
    vStart("/fw", false);
    ASSERT_TRUE(bWaitFor([this] { return asCalls("MODULE_hGet").size() == 1; }));
    // This handle has no entry in the fake's state map, so its state is INVALID, which prints as
    // 5. The updater prints the state before it finds that it has no module to work with.
    ZQUpdater::onModuleEvent(&gacHandles[40], ZQUPDATER_EVENT_STATE, nullptr);
    EXPECT_EQ(asLines(), (Lines{"Module state: 5"}));
    EXPECT_EQ(ZQUpdater_un32Status(), static_cast<uint32_t>(ZQUPDATER_STATUS_NOT_INITIALIZED));
}

TEST_F(UpdaterTest, ModuleErrorIsReportedAndTheModuleReleased)
{
    // Keeps the module held after its release, so the test sees the release request by itself,
    // without the tear-down that would normally follow it.
    gpsFake->bReleaseTearsDown = false;
    gpsFake->eErrorCode = MODULE_ERROR_UPDATE_BLOCK_REFUSED;
    vStart("/fw");
    const KRA_OBJECT hModule = ZQUpdater_hModule();
    ZQUpdater_vSetStatus(ZQUPDATER_STATUS_BUSY);
    vState(MODULE_STATE_ERROR);
    EXPECT_EQ(asLines(), (Lines{"Module state: 4", "ERROR: Module Error. Reported low level error = 21"}));
    const std::vector<CALL_STRUCT> asRelease = asCalls("MODULE_vRelease");
    ASSERT_EQ(asRelease.size(), 1u);
    EXPECT_EQ(asRelease[0].hObject, hModule);
    EXPECT_FALSE(ZQUpdater_bUpdateInProgress());
    // A module error alone does not end the program or change the status: it is still the BUSY set
    // above.
    EXPECT_EQ(ZQUpdater_un32Status(), static_cast<uint32_t>(ZQUPDATER_STATUS_BUSY));
}

// ---------------------------------------------------------------------------------------------
// Progress and the verification timer
// ---------------------------------------------------------------------------------------------

// Ready with a firmware file and an accepted update: the flag is up, the status BUSY.
void vReachBusy(const std::function<void(MODULE_STATE_ENUM)>& fState)
{
    // The state sender is passed in because vState belongs to the fixture, which this free
    // function cannot reach.
    fState(MODULE_STATE_READY);
    // The request runs on its own thread, so BUSY appears some time after the notification has
    // returned.
    ASSERT_TRUE(bWaitFor([] { return ZQUpdater_un32Status() == ZQUPDATER_STATUS_BUSY; }));
}

TEST_F(UpdaterTest, ProgressIsPrintedOnlyForAnAcceptedUpdateAndHundredArmsTheTimerOnce)
{
    vStart("/fw.bin");
    // No request has been made yet, so the number must not be printed although the notification is
    // delivered.
    vProgress(0); // before any request: the flag is down
    EXPECT_EQ(asLines(), Lines{});

    vReachBusy([this](MODULE_STATE_ENUM e) { vState(e); });
    EXPECT_TRUE(ZQUpdater_bUpdateInProgress());
    const size_t tMark = asLines().size();
    vProgress(37);
    vProgress(100);
    vProgress(100);
    // The first 100 lowers the flag and starts the verification. The second finds the flag down,
    // so it prints nothing and cannot start the timer again.
    EXPECT_EQ(asLinesSince(tMark), (Lines{"37", "100", "Update Verifying."}));
    EXPECT_EQ(ZQUpdater_un8LastProgress(), 100);
    EXPECT_FALSE(ZQUpdater_bUpdateInProgress());
    EXPECT_EQ(ZQUpdater_un32Status(), static_cast<uint32_t>(ZQUPDATER_STATUS_UPDATE_VERIFYING));

    // 2000 ms later the verification has passed; not before.
    std::this_thread::sleep_for(std::chrono::milliseconds(ZQUPDATER_VERIFY_DELAY_MS - 300));
    EXPECT_EQ(ZQUpdater_un32Status(), static_cast<uint32_t>(ZQUPDATER_STATUS_UPDATE_VERIFYING));
    // Waiting began 300 ms before the delay was over, and the limit of 1500 ms leaves about 1200
    // ms for a slow machine.
    EXPECT_TRUE(bWaitFor([] { return ZQUpdater_un32Status() == ZQUPDATER_STATUS_UPDATE_SUCCESS; }, 1500));

    // The restarted module: state 0 ends the program.
    vState(MODULE_STATE_INITIAL);
    EXPECT_EQ(ZQUpdater_un32Status(), static_cast<uint32_t>(ZQUPDATER_STATUS_UPDATE_DONE));
}

TEST_F(UpdaterTest, TimerAfterTheEndLeavesTheLaterStatus)
{
    // What may happen between 100 percent and the end of the delay. In both cases the timer must
    // not bring the status to UPDATE_SUCCESS any more.
    struct TIMER_CASE
    {
        const char* pacName;      // what the case shows
        MODULE_STATE_ENUM eState; // what the module does within the delay
        uint32_t un32After;       // the status once the delay has passed
    };
    const std::vector<TIMER_CASE> asCases = {
        {"ready again within the delay: done stays done", MODULE_STATE_READY, ZQUPDATER_STATUS_UPDATE_DONE},
        {"a module error clears the timer", MODULE_STATE_ERROR, ZQUPDATER_STATUS_UPDATE_VERIFYING},
    };
    for (const TIMER_CASE& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacName);
        vStart("/fw.bin");
        vReachBusy([this](MODULE_STATE_ENUM e) { vState(e); });
        vProgress(100);
        ASSERT_EQ(ZQUpdater_un32Status(), static_cast<uint32_t>(ZQUPDATER_STATUS_UPDATE_VERIFYING));
        vState(sCase.eState);
        // Sleeps 500 ms past the delay. The test shows that something does not happen, so there is
        // no condition to wait for.
        std::this_thread::sleep_for(std::chrono::milliseconds(ZQUPDATER_VERIFY_DELAY_MS + 500));
        // After the ready case a timer that set the status blindly would turn UPDATE_DONE back
        // into UPDATE_SUCCESS. After the error case the status stays at VERIFYING because nothing
        // is left to move it on.
        EXPECT_EQ(ZQUpdater_un32Status(), sCase.un32After);
        delete pUpdater_;
        pUpdater_ = nullptr;
        ZQUpdater_vSetModule(nullptr);
        ZQUpdater_vSetStatus(ZQUPDATER_STATUS_NOT_INITIALIZED);
        std::lock_guard<std::mutex> tGuard(gpsFake->tLock);
        gpsFake->hHeld = nullptr;
    }
}

// The timer service's thread reads the timer's cell and calls the listener outside its lock: once
// the updater is gone, that thread has ended too, so nothing can reach the freed updater.
TEST_F(UpdaterTest, DestroyedUpdaterLeavesNoTimerThreadBehind)
{
    // Several rounds show that the timer thread ends with one updater and runs again for the next,
    // as the service itself is a single shared object.
    for (int iRound = 0; iRound < 3; ++iRound)
    {
        SCOPED_TRACE(iRound);
        // Kept in a local pointer and not in pUpdater_, since the test deletes it itself and
        // TearDown must not do so again.
        ZQUpdater* pUpdater = new ZQUpdater("/dev/ttyFAKE", "/fw.bin", true);
        SimpleTimerService::CSimpleTimerService* pService =
            SimpleTimerService::CSimpleTimerService::getInstance();
        ASSERT_NE(pService, nullptr);
        EXPECT_TRUE(pService->isThreadRunning());
        // A verification armed to fire at once, racing the destruction.
        SimpleTimer::setTimer(pUpdater->getTimerHandle(), 1, ZQUPDATER_TIMER_ONE_SHOT);
        delete pUpdater;
        // Checked straight after the delete with no wait, so the destructor must have waited for
        // the thread and not merely asked it to stop.
        EXPECT_FALSE(pService->isThreadRunning());
    }
}

TEST_F(UpdaterTest, OtherTimerHandlesAreIgnored)
{
    vStart("/fw.bin");
    ZQUpdater_vSetStatus(ZQUPDATER_STATUS_UPDATE_VERIFYING);
    pUpdater_->onTimerExpired(nullptr);
    // An address that is no timer at all. It works because the handle is compared with the
    // updater's own and not followed.
    pUpdater_->onTimerExpired(reinterpret_cast<SimpleTimer::TimerHandle>(&gacHandles[50]));
    EXPECT_EQ(ZQUpdater_un32Status(), static_cast<uint32_t>(ZQUPDATER_STATUS_UPDATE_VERIFYING));
    // With the updater's own handle, the same direct call changes the status at once, which shows
    // that the two calls before it were ignored because of their handles.
    pUpdater_->onTimerExpired(pUpdater_->getTimerHandle());
    EXPECT_EQ(ZQUpdater_un32Status(), static_cast<uint32_t>(ZQUPDATER_STATUS_UPDATE_SUCCESS));
}

TEST_F(UpdaterTest, HundredPercentBeforeTheRequestReturnsIsNotLost)
{
    vStart("/fw.bin");
    // The notification arrives on the update thread while the request is still running. The number
    // is printed only if the flag is up, so the updater has to raise it before it makes the
    // request.
    gpsFake->fDuringUpdate = [this] { vProgress(100); };
    vState(MODULE_STATE_READY);
    ASSERT_TRUE(bWaitFor([] { return gpsFake->iUpdateRequests.load() == 1; }));
    // The counter goes up just before the request returns. The pause lets the updater's handling
    // of the result run, which is the step that could wrongly set BUSY.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(bPrinted("100"));
    EXPECT_TRUE(bPrinted("Update Verifying."));
    EXPECT_EQ(ZQUpdater_un32Status(), static_cast<uint32_t>(ZQUPDATER_STATUS_UPDATE_VERIFYING))
        << "the request's success must not take the status back to BUSY";
    EXPECT_FALSE(ZQUpdater_bUpdateInProgress());
}

// ---------------------------------------------------------------------------------------------
// The firmware-update thread
// ---------------------------------------------------------------------------------------------

TEST_F(UpdaterTest, UpdateRequestAnswers)
{
    // One answer to the update request and what follows from it. Some answers end the program at
    // once, others lead to a reflash, and BUSY leaves things as they are.
    struct ANSWER_CASE
    {
        const char* pacName;          // what the case shows
        KRA_RETURN_CODE_ENUM eResult; // the request's answer
        Lines asLines;                // printed after "Updating to: /fw.bin"
        uint32_t un32After;           // final status
        int32_t n32Reflashes;         // reflash count afterwards
        bool bInProgress;             // the update-in-progress flag afterwards
    };
    // Printed by the reflash itself, after the line with the request's own error code. Both codes
    // are 0 here.
    const Lines asReflash = {"ERROR: API Error. Reported low level error = 0",
                             "ERROR: Module Error. Reported low level error = 0",
                             "Attempting to reflash (1 of 2)."};
    // Takes the first lines by value, so the reflash lines are added to a copy and asReflash can
    // be used for several cases.
    auto asWith = [&](Lines asFirst)
    {
        asFirst.insert(asFirst.end(), asReflash.begin(), asReflash.end());
        return asFirst;
    };
    const std::vector<ANSWER_CASE> asCases = {
        {"busy with an update: nothing", KRA_RETURN_CODE_BUSY, {}, ZQUPDATER_STATUS_READY, 0, false},
        {"no memory for the check: done",
         KRA_RETURN_CODE_OUT_OF_MEMORY,
         {"ERROR: API Error. Reported low level error = 9"},
         ZQUPDATER_STATUS_UPDATE_DONE,
         0,
         false},
        {"file cannot be opened: done",
         KRA_RETURN_CODE_INVALID_INPUT,
         {"ERROR: API Error. Reported low level error = 10"},
         ZQUPDATER_STATUS_UPDATE_DONE,
         0,
         false},
        {"file of another module: done, no reflash",
         KRA_RETURN_CODE_API_ERROR,
         {"ERROR: API Error. Reported low level error = 39"},
         ZQUPDATER_STATUS_UPDATE_DONE,
         0,
         false},
        {"not ready: reflash, API ERROR", KRA_RETURN_CODE_NOT_READY,
         asWith({"ERROR: API Error. Reported low level error = 13"}), ZQUPDATER_STATUS_API_ERROR, 1, false},
        {"bad file size: its code, then a reflash, UNKNOWN ERROR", KRA_RETURN_CODE_ERROR,
         asWith({"ERROR: API Error. Reported low level error = 41"}), ZQUPDATER_STATUS_UNKNOWN_ERROR, 1,
         false},
    };
    for (const ANSWER_CASE& sCase : asCases)
    {
        SCOPED_TRACE(sCase.pacName);
        gpsFake->eUpdateResult = sCase.eResult;
        gpsFake->iUpdateRequests.store(0);
        // Taken before vStart, so the comparison would also catch a line printed during start-up.
        const size_t tMark = asLines().size();
        vStart("/fw.bin");
        // The first module's handle. After a reflash the updater has another one, and the mask
        // check below must refer to this one.
        const KRA_OBJECT hModule = ZQUpdater_hModule();
        vState(MODULE_STATE_READY);
        ASSERT_TRUE(bWaitFor([] { return gpsFake->iUpdateRequests.load() == 1; }));
        if (sCase.n32Reflashes > 0)
        {
            // The old MODULE was released and a new one had.
            ASSERT_TRUE(bWaitFor([&] { return ZQUpdater_hModule() != hModule; }));
        }
        // Waited for because the update thread sets the final status, and in the reflash cases
        // this may come after the new module is already in place.
        EXPECT_TRUE(bWaitFor([&] { return ZQUpdater_un32Status() == sCase.un32After; }, 1000));
        Lines asExpected = {"Module state: 2", "Updating to: /fw.bin"};
        asExpected.insert(asExpected.end(), sCase.asLines.begin(), sCase.asLines.end());
        EXPECT_EQ(asLinesSince(tMark), asExpected);
        EXPECT_EQ(pUpdater_->getReflashCount(), sCase.n32Reflashes);
        EXPECT_EQ(ZQUpdater_bUpdateInProgress(), sCase.bInProgress);
        // Only the first entry is checked: progress notifications are added before the request. A
        // reflash makes a further call that empties the mask, so the list may be longer.
        const std::vector<CALL_STRUCT> asMask = asCalls("MODULE_eModifyRegisteredEventMask");
        ASSERT_FALSE(asMask.empty());
        EXPECT_EQ(asMask[0].hObject, hModule);
        EXPECT_EQ(asMask[0].un32A, ZQUPDATER_EVENT_PROGRESS);
        EXPECT_EQ(asMask[0].un32B, ZQUPDATER_MASK_ADD);
        const std::vector<CALL_STRUCT> asUpdate = asCalls("MODULE_eFirmwareUpdate");
        // One request even after a reflash, since the new module has not reported ready and is not
        // asked before it does.
        ASSERT_EQ(asUpdate.size(), 1u);
        EXPECT_EQ(asUpdate[0].sText, "/fw.bin");

        delete pUpdater_;
        pUpdater_ = nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard<std::mutex> tGuard(gpsFake->tLock);
        gpsFake->asCalls.clear();
        gpsFake->hHeld = nullptr;
        ZQUpdater_vSetModule(nullptr);
        ZQUpdater_vSetStatus(ZQUPDATER_STATUS_NOT_INITIALIZED);
    }
}

TEST_F(UpdaterTest, UpdateThreadThatCannotStartEndsTheProgram)
{
    vStart("/fw.bin");
    // Picks the next creation, however many start-up has used: if 1 thread was made so far, the
    // second fails.
    gpsFake->iFailThread = gpsFake->iThreads + 1;
    vState(MODULE_STATE_READY);
    // The failure is handled inside the notification, so output and status can be checked without
    // waiting.
    EXPECT_EQ(asLines(), (Lines{"Module state: 2", "ERROR: Could not start firmware update thread"}));
    EXPECT_EQ(ZQUpdater_un32Status(), static_cast<uint32_t>(ZQUPDATER_STATUS_UPDATE_DONE));
}

// ---------------------------------------------------------------------------------------------
// Reflash
// ---------------------------------------------------------------------------------------------

TEST_F(UpdaterTest, ThreeStopsInARowReflashTwiceThenEnd)
{
    vStart("/fw.bin");
    const Lines asZeroes = {"ERROR: API Error. Reported low level error = 0",
                            "ERROR: Module Error. Reported low level error = 0"};
    struct STOP_CASE
    {
        std::string sAttempt; // the attempt line ("" at the limit)
        uint32_t un32After;   // status after the notification
    };
    // With a limit of 2, the first two stops each get a new module and leave different statuses,
    // while the third only reports the limit and ends the program.
    const std::vector<STOP_CASE> asStops = {
        {"Attempting to reflash (1 of 2).", ZQUPDATER_STATUS_MODULE_ERROR},
        {"Attempting to reflash (2 of 2).", ZQUPDATER_STATUS_NOT_INITIALIZED},
        {"", ZQUPDATER_STATUS_UPDATE_DONE},
    };
    for (size_t i = 0; i < asStops.size(); ++i)
    {
        SCOPED_TRACE(i);
        const KRA_OBJECT hOld = ZQUpdater_hModule();
        const size_t tMark = asLines().size();
        const size_t tGets = asCalls("MODULE_hGet").size();
        vState(MODULE_STATE_STOPPED);
        Lines asExpected = {"Module state: 3"};
        asExpected.insert(asExpected.end(), asZeroes.begin(), asZeroes.end());
        asExpected.push_back(asStops[i].sAttempt.empty() ? "ERROR: Maximum reflash attempts (2) reached."
                                                         : asStops[i].sAttempt);
        EXPECT_EQ(asLinesSince(tMark), asExpected);
        EXPECT_EQ(ZQUpdater_un32Status(), asStops[i].un32After);
        if (!asStops[i].sAttempt.empty())
        {
            // A new MODULE once the old one has gone (the unit held it while it tore itself down).
            ASSERT_TRUE(bWaitFor([&] { return ZQUpdater_hModule() != hOld; }));
            // At least one more, not exactly one, because a retry may ask again until the unit
            // hands a module out.
            EXPECT_GE(asCalls("MODULE_hGet").size(), tGets + 1);
            EXPECT_TRUE(asCalls("MODULE_vRelease").empty()) << "a stopping MODULE releases itself";
        }
    }
    // The third stop must not raise the count past the limit.
    EXPECT_EQ(pUpdater_->getReflashCount(), ZQUPDATER_REFLASH_LIMIT);
}

TEST_F(UpdaterTest, ReflashWaitsUntilTheUnitLetsGoOfTheOldModule)
{
    vStart("/fw.bin");
    const KRA_OBJECT hOld = ZQUpdater_hModule();
    ZQUpdater::onModuleEvent(hOld, ZQUPDATER_EVENT_STATE, nullptr); // state 0: nothing
    {
        std::lock_guard<std::mutex> tGuard(gpsFake->tLock);
        // Set by hand and not through vState, which would tear the module down as soon as the
        // callback returned. This test has to keep it alive for a while.
        gpsFake->aeState[hOld] = MODULE_STATE_STOPPED;
    }
    ZQUpdater::onModuleEvent(hOld, ZQUPDATER_EVENT_STATE, nullptr);
    // The old MODULE is still being torn down (its link may still be powering the module down):
    // no new one is asked for yet, however often the old one is looked at.
    const size_t tGets = asCalls("MODULE_hGet").size();
    // The total includes the looks made while handling the two notifications above, not just those
    // of the waiting retry.
    ASSERT_TRUE(bWaitFor([&] { return iStateReads(hOld) >= 3; }));
    EXPECT_EQ(ZQUpdater_hModule(), hOld);
    EXPECT_EQ(asCalls("MODULE_hGet").size(), tGets) << "asked again before the old one was gone";
    vTearDown(hOld);
    // Null is excluded as well, so the wait cannot end on a moment with no module at all.
    ASSERT_TRUE(bWaitFor([&] { return ZQUpdater_hModule() != nullptr && ZQUpdater_hModule() != hOld; }));
    EXPECT_EQ(ZQUpdater_un32Status(), static_cast<uint32_t>(ZQUPDATER_STATUS_MODULE_ERROR));

    // The new MODULE comes up and the update is asked for again.
    vState(MODULE_STATE_READY);
    // The new module's ready must lead to a request of its own, although the status was
    // MODULE_ERROR before it.
    EXPECT_TRUE(bWaitFor([] { return gpsFake->iUpdateRequests.load() == 1; }));
}

TEST_F(UpdaterTest, FailedRequestReleasesTheLiveModuleSilencedBeforeAskingAgain)
{
    gpsFake->eUpdateResult = KRA_RETURN_CODE_ERROR;
    vStart("/fw.bin");
    const KRA_OBJECT hOld = ZQUpdater_hModule();
    vState(MODULE_STATE_READY);
    ASSERT_TRUE(bWaitFor([&] { return ZQUpdater_hModule() != hOld; }));
    std::vector<std::string> asOrder;
    for (const CALL_STRUCT& s : [] { return gpsFake->asCalls; }())
    {
        // Calls on the old module are chosen by handle. MODULE_hGet is recorded with the unit as
        // its object, so it has to be chosen by name.
        if (s.hObject == hOld || s.sName == "MODULE_hGet")
        {
            asOrder.push_back(s.sName +
                              (s.sName == "MODULE_eModifyRegisteredEventMask"
                                   ? "(" + std::to_string(s.un32A) + "," + std::to_string(s.un32B) + ")"
                                   : ""));
        }
    }
    // The mask is emptied (0,0) before the release, so the old module sends nothing more while it
    // goes, and the new module is asked for only after that.
    EXPECT_EQ(asOrder,
              (Lines{"MODULE_hGet", "MODULE_eModifyRegisteredEventMask(4,1)", "MODULE_eFirmwareUpdate",
                     "MODULE_eModifyRegisteredEventMask(0,0)", "MODULE_vRelease", "MODULE_hGet"}));
    EXPECT_TRUE(bWaitFor([] { return ZQUpdater_un32Status() == ZQUPDATER_STATUS_UNKNOWN_ERROR; }, 1000));
}

TEST_F(UpdaterTest, TheReadyAfterARefusalStartsNoSecondUpdateOnThatModule)
{
    // A refused request leaves the MODULE ready again; its notification of that may come while
    // the retry still waits for the old MODULE to go. Taken for a new chance, it asked the same
    // MODULE again, and its refusal started a second retry: two new MODULEs fought for one link.
    gpsFake->eUpdateResult = KRA_RETURN_CODE_ERROR;
    // The released module stays held and still reads as READY, which holds the retry in its
    // waiting phase for the whole check.
    gpsFake->bReleaseTearsDown = false;
    vStart("/fw.bin");
    const KRA_OBJECT hOld = ZQUpdater_hModule();
    vState(MODULE_STATE_READY);
    ASSERT_TRUE(bWaitFor([this] { return bPrinted("Attempting to reflash (1 of 2)."); }));
    ASSERT_EQ(gpsFake->iUpdateRequests.load(), 1);
    // Counting thread creations catches a wrong second update at the moment its thread is started,
    // even before that thread makes a request.
    const int iThreads = []
    {
        std::lock_guard<std::mutex> tGuard(gpsFake->tLock);
        return gpsFake->iThreads;
    }();
    ZQUpdater::onModuleEvent(hOld, ZQUPDATER_EVENT_STATE, nullptr);
    {
        std::lock_guard<std::mutex> tGuard(gpsFake->tLock);
        EXPECT_EQ(gpsFake->iThreads, iThreads) << "an update thread was started again";
    }
    EXPECT_EQ(pUpdater_->getReflashCount(), 1);

    // Once the old MODULE has gone, the new one gets its own request.
    vTearDown(hOld);
    ASSERT_TRUE(bWaitFor([&] { return ZQUpdater_hModule() != hOld; }));
    // Changed before the new module reports ready, so the second request is accepted and no
    // further reflash starts.
    gpsFake->eUpdateResult = KRA_RETURN_CODE_SUCCESS;
    vState(MODULE_STATE_READY);
    EXPECT_TRUE(bWaitFor([] { return gpsFake->iUpdateRequests.load() == 2; }));
}

TEST_F(UpdaterTest, RefusedRequestAtTheLimitEndsWithUpdateDone)
{
    gpsFake->eUpdateResult = KRA_RETURN_CODE_NOT_READY;
    vStart("/fw.bin");
    // Two stops used up the attempts.
    for (int i = 0; i < ZQUPDATER_REFLASH_LIMIT; ++i)
    {
        // Each round waits for the replacement before the next stop. Otherwise the second stop
        // would be sent for the module that had already gone.
        const KRA_OBJECT hOld = ZQUpdater_hModule();
        vState(MODULE_STATE_STOPPED);
        ASSERT_TRUE(bWaitFor([&] { return ZQUpdater_hModule() != hOld; }));
    }
    vState(MODULE_STATE_READY);
    ASSERT_TRUE(bWaitFor([] { return gpsFake->iUpdateRequests.load() == 1; }));
    EXPECT_TRUE(bWaitFor([] { return ZQUpdater_un32Status() == ZQUPDATER_STATUS_UPDATE_DONE; }, 1000));
    // The refusal would normally end with API ERROR, set by the update thread. The pause gives a
    // late write the time to happen, and the second check shows that UPDATE_DONE stays.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ZQUpdater_un32Status(), static_cast<uint32_t>(ZQUPDATER_STATUS_UPDATE_DONE)) << "not API ERROR";
    EXPECT_TRUE(bPrinted("ERROR: API Error. Reported low level error = 13"));
    EXPECT_TRUE(bPrinted("ERROR: Maximum reflash attempts (2) reached."));
}

TEST_F(UpdaterTest, NoModuleAfterAReflashStillEndsTheProgram)
{
    // Keeps the wait for a replacement short. With bModuleNull set none ever comes, and the
    // program's end has to be seen within the 2 seconds allowed below.
    ZQUpdater_vSetRegetWait(300);
    vStart("/fw.bin");
    // Set only after vStart, which needs the first module. From here on, requests for a module
    // give null.
    gpsFake->bModuleNull = true;
    vState(MODULE_STATE_STOPPED);
    EXPECT_TRUE(bWaitFor([] { return ZQUpdater_un32Status() == ZQUPDATER_STATUS_UPDATE_DONE; }, 2000));
    EXPECT_TRUE(bPrinted("ERROR: KRA error"));
}

TEST_F(UpdaterTest, ConcurrentReflashesNeverCountPastTheLimit)
{
    vStart("/fw.bin");
    gpsFake->bModuleNull = true; // the re-gets never succeed: only the counting is looked at
    ZQUpdater_vSetRegetWait(100);
    std::vector<std::thread> atThreads;
    for (int i = 0; i < 6; ++i)
    {
        atThreads.emplace_back([this] { pUpdater_->reflash(true); });
    }
    for (std::thread& t : atThreads)
    {
        t.join();
    }
    EXPECT_EQ(pUpdater_->getReflashCount(), ZQUPDATER_REFLASH_LIMIT);
    const Lines as = asLines();
    // 6 threads share a limit of 2: exactly 2 announce an attempt and the other 4 report the
    // limit. Other numbers would mean that the check and the raise of the count had been split
    // between threads.
    EXPECT_EQ(std::count_if(as.begin(), as.end(),
                            [](const std::string& s) { return s.rfind("Attempting", 0) == 0; }),
              2);
    EXPECT_EQ(std::count(as.begin(), as.end(), "ERROR: Maximum reflash attempts (2) reached."), 4);
    // Gives the retries, whose wait was set to 100 above, time to run out while the updater still
    // exists, before TearDown deletes it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

} // namespace
