// The updater: the program's one working object. It turns the command line's values into the
// board configuration, sets up the verification timer and starts the thread on which the OS
// abstraction layer starts up and brings up the library, the radio module unit and the MODULE.
// From then on it follows the MODULE's change notifications (on the MODULE's task): a ready module
// either has its versions printed or is given the firmware file on an update thread; the progress
// is printed, a verification delay follows 100 %, a stopped module is retried up to twice
// (reflash), and the status word that main polls is kept up to date.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <pthread.h>

#include "SimpleTimer.h"
#include "SimpleTimerService.h"
#include "UpdaterConfig.h"
#include "UpdaterStatus.h"
#include "core/kra.h"
#include "core/kra_callback.h"
#include "core/kra_string.h"
#include "link/module.h"
#include "link/module_version.h"
#include "link/srm.h"
#include "osal/osal.h"
#include "osal/osal_fs.h"

// ------------------------------------------------------------------------------------------------
// Constants
// ------------------------------------------------------------------------------------------------

constexpr int32_t ZQUPDATER_REFLASH_LIMIT = 2;          // reflash attempts after the first try
constexpr unsigned ZQUPDATER_VERIFY_DELAY_MS = 2000;    // verification delay after 100 %
constexpr int ZQUPDATER_TIMER_ONE_SHOT = 0;             // setTimer mode of the verification timer
constexpr const char* ZQUPDATER_LIBRARY_DIR = "/tmp";   // library directory and temporary path
constexpr const char* ZQUPDATER_SRH_DEVICE = "srh:";    // radio-hardware device
constexpr const char* ZQUPDATER_UNIT_NAME = "srm:";     // module-unit name
constexpr const char* ZQUPDATER_DECODER_NAME = "Audio"; // decoder whose module is updated
constexpr int ZQUPDATER_PULSE_CODE = 1;                 // pulse code of the verification timer
constexpr const char* ZQUPDATER_LEGACY_RESET_PIN = "/dev/gpio/ZQ_DAB1Reset"; // reset pin of legacy mode
constexpr const char* ZQUPDATER_START_THREAD_NAME = "OSAL_Startthread";      // the start thread's name

// Change-notification bits of the MODULE that the updater follows.
constexpr uint32_t ZQUPDATER_EVENT_STATE = 0x1;    // state changed
constexpr uint32_t ZQUPDATER_EVENT_PROGRESS = 0x4; // update progress changed

// Mask modifiers of MODULE_eModifyRegisteredEventMask.
constexpr uint32_t ZQUPDATER_MASK_SET = 0;
constexpr uint32_t ZQUPDATER_MASK_ADD = 1;

// Characters of a version text kept (plus its NUL).
constexpr size_t ZQUPDATER_VERSION_TEXT_SIZE = 10;

// Progress value that ends the transfer.
constexpr uint8_t ZQUPDATER_PROGRESS_DONE = 100;

// A reflash asks for the MODULE again once the unit has let go of the old one: it tries every
// ZQUPDATER_REGET_INTERVAL_MS for up to ZQUPDATER_REGET_WAIT_MS.
constexpr unsigned ZQUPDATER_REGET_INTERVAL_MS = 100;
constexpr unsigned ZQUPDATER_REGET_WAIT_MS = 30000;

// ------------------------------------------------------------------------------------------------
// Library calls (a table, so that tests can stand in for the module)
// ------------------------------------------------------------------------------------------------

typedef struct
{
    decltype(&OSAL_bStart) bOsalStart;                              // OS abstraction layer start
    decltype(&OSAL_bFileSystemSetTempPath) bSetTempPath;            // temporary path
    decltype(&KRA_eInitialize) eKraInitialize;                      // library initialisation
    decltype(&SRM_hGet) hSrmGet;                                    // module unit
    decltype(&MODULE_hGet) hModuleGet;                              // module
    decltype(&MODULE_vRelease) vModuleRelease;                      // module release
    decltype(&MODULE_eState) eModuleState;                          // module state
    decltype(&MODULE_eErrorCode) eModuleErrorCode;                  // module error code
    decltype(&MODULE_eModifyRegisteredEventMask) eModuleModifyMask; // callback mask
    decltype(&MODULE_eFirmwareUpdate) eModuleFirmwareUpdate;        // update request
    decltype(&MODULE_eUpdateProgress) eModuleUpdateProgress;        // update progress
    decltype(&MODULE_VERSION_hSoftwareRevision) hSoftwareRevision;  // software version text
    decltype(&MODULE_VERSION_hTypeID) hTypeId;                      // type text
    decltype(&STRING_tCopyToCStr) tStringCopy;                      // bounded text copy
    int (*iThreadCreate)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*); // plain threads
    int (*iSerialDeviceCheck)(
        const char* pacPath); // 0: the serial device opens; else the errno (NULL: no check)
} ZQUPDATER_LIBRARY_STRUCT;

// The real library.
extern const ZQUPDATER_LIBRARY_STRUCT ZQUPDATER_LIBRARY;

// 0 when the serial device opens for reading and writing and is a terminal; else the cause as an
// errno value (ENOENT for an empty path, ENOTTY for a file that is no terminal).
int ZQUpdater_iSerialDeviceCheck(const char* pacPath);

// Use psLibrary (NULL: the real library) for every call the updater makes from now on.
void ZQUpdater_vSetLibrary(const ZQUPDATER_LIBRARY_STRUCT* psLibrary);

// How long a reflash waits for the MODULE (tests shorten it); 0 restores ZQUPDATER_REGET_WAIT_MS.
void ZQUpdater_vSetRegetWait(unsigned un32Milliseconds);

// ------------------------------------------------------------------------------------------------
// ZQUpdater
// ------------------------------------------------------------------------------------------------

class ZQUpdater : public SimpleTimerService::ISimpleTimerListener
{
  public:
    /**
     * Fill the board configuration, set up the verification timer and its service thread, and
     * start the thread "OSAL_Startthread" that starts the OS abstraction layer with the board's
     * driver hooks and osalStartHandler. When that thread cannot be made, prints
     * "ZQUpdate: failed to create OSAL thread! error: <errno>" and nothing else is started (the
     * status stays NOT INITIALIZED). When the serial device cannot be opened (or is no terminal),
     * the start thread prints "ERROR: Serial device "<device>" cannot be opened: <cause>", sets
     * UPDATE DONE and does not start the OS abstraction layer.
     * @param path         configuration file (normal mode) or serial device (legacy mode).
     * @param firmwarePath firmware file; empty: report the module's versions only.
     * @param legacy       legacy mode: serial device from path, reset pin ZQUPDATER_LEGACY_RESET_PIN,
     *                     no shutdown pin. Normal mode: the paths come from the file (UpdaterConfig).
     */
    ZQUpdater(const std::string& path, const std::string& firmwarePath, bool legacy);

    // Destroy the verification timer (after forgetting its listener), then stop the timer service
    // and wait for its thread, so no pulse or listener call can reach the destroyed updater. The
    // start thread is not waited for (the OS abstraction layer detaches it); the library is left
    // running.
    ~ZQUpdater() override;

    ZQUpdater(const ZQUpdater&) = delete;
    ZQUpdater& operator=(const ZQUpdater&) = delete;

    // The status word (ZQUPDATER_STATUS_ENUM).
    uint32_t getUpdaterStatus() const;

    // The verification delay passed: UPDATE VERIFYING becomes UPDATE SUCCESS; any other status is
    // left as it is. Handles other than this updater's timer are ignored.
    void onTimerExpired(SimpleTimer::TimerHandle handle) override;

    // The MODULE's change notification (on the MODULE's task): bit 0 the state, else bit 2 the
    // progress of an update this updater asked for.
    static void onModuleEvent(KRA_OBJECT hModule, uint32_t un32Events, void* pvArg);

    // The module unit's change notification: registered with an empty mask; does nothing.
    static void onSrmEvent(KRA_OBJECT hSrm, uint32_t un32Events, void* pvArg);

    // The start record's handler (on the start thread): temporary path, library, module unit
    // ("ERROR: KRA error" when it cannot be had), MODULE. Always TRUE, so the OS abstraction layer
    // stays up whatever failed.
    static BOOLEAN osalStartHandler(void* pvArg);

    // The firmware-update thread's body: ask the MODULE for the update and act on the answer.
    void updateFirmware();

    /**
     * Retry after a failure: print the two error lines with 0, clear the timer, status NOT
     * INITIALIZED; at the limit print "ERROR: Maximum reflash attempts (2) reached." and set UPDATE
     * DONE; else count the attempt, print "Attempting to reflash (<n> of 2)." and ask for the
     * MODULE again once the old one has completed its release (powered the module down, closed
     * its link and no longer validates), on a thread of its own, since the old MODULE may be
     * tearing itself down on the task that called. A MODULE that is not already stopping is
     * released first, its notifications turned off so its stop is not taken for a new failure.
     * When the old one is not gone, or no MODULE can be had, within ZQUPDATER_REGET_WAIT_MS,
     * prints "ERROR: KRA error" and sets UPDATE DONE.
     * @param bModuleStopping TRUE when the MODULE reported its stop (it releases itself).
     */
    void reflash(bool bModuleStopping = false);

    // Copy and print the module's software version and type ("Current SW Ver: ", "Current Type: ",
    // at most 9 characters each); status INFO SUCCESS.
    void printVersions();

    // "ERROR: Module Error. Reported low level error = <code>"; clears the verification timer.
    void reportModuleError(uint32_t un32Code);

    // "ERROR: API Error. Reported low level error = <code>".
    void reportApiError(uint32_t un32Code);

    // The version texts last copied by printVersions.
    const char* getSoftwareVersion() const { return m_acSoftwareVersion; }
    const char* getType() const { return m_acType; }

    // Reflash attempts made so far (0..2).
    int32_t getReflashCount() const { return m_n32ReflashCount.load(); }

    // The verification timer.
    SimpleTimer::TimerHandle getTimerHandle() const { return m_hTimer; }

  private:
    // Handle the state part of a notification. The update is asked for once per MODULE: a refused
    // request leaves the MODULE ready again, and that notification may come after the retry began.
    void onModuleState(KRA_OBJECT hModule);
    // Handle the progress part of a notification.
    void onModuleProgress(KRA_OBJECT hModule);
    // Start the firmware-update thread; FALSE when it could not be made.
    bool startUpdateThread();
    // Ask for the MODULE again once the unit has let go of the old one (the reflash's own thread).
    void regetModule(KRA_OBJECT hOldModule, bool bModuleStopping);
    // Body of that thread; takes a heap record naming the updater and the old MODULE.
    static void* regetThread(void* pvArg);

    std::string m_firmwarePath;                                         // empty: report the versions only
    pthread_t m_tStartThread{};                                         // runs the OSAL start-up
    char m_acSoftwareVersion[ZQUPDATER_VERSION_TEXT_SIZE] = {};         // software version, as last copied
    char m_acType[ZQUPDATER_VERSION_TEXT_SIZE] = {};                    // type id, as last copied
    std::atomic<int32_t> m_n32ReflashCount{0};                          // reflash attempts made, 0..2
    std::atomic<KRA_OBJECT> m_hUpdateAsked{nullptr};                    // the MODULE an update was begun on
    UpdaterConfig m_config;                                             // configuration-file values
    SimpleTimerService::CSimpleTimerService* m_pTimerService = nullptr; // the timer service
    SimpleTimer::TimerHandle m_hTimer = nullptr;                        // the verification timer
    SimpleTimer::TimerHandle m_hTimerCell = nullptr; // the same; its address is the pulse value
};

// ------------------------------------------------------------------------------------------------
// Application state shared by the threads (for main and for tests)
// ------------------------------------------------------------------------------------------------

// The status word; ZQUPDATER_STATUS_NOT_INITIALIZED at start.
uint32_t ZQUpdater_un32Status(void);
// Set the status word (tests).
void ZQUpdater_vSetStatus(uint32_t un32Status);
// The MODULE and module-unit handles the updater holds (NULL until had).
KRA_OBJECT ZQUpdater_hModule(void);
KRA_OBJECT ZQUpdater_hSrm(void);
// Set the MODULE handle (tests).
void ZQUpdater_vSetModule(KRA_OBJECT hModule);
// The update-in-progress flag and the last progress printed.
bool ZQUpdater_bUpdateInProgress(void);
uint8_t ZQUpdater_un8LastProgress(void);
// The OSAL start record: the board's driver hooks, the board configuration, osalStartHandler.
const OSAL_START_STRUCT* ZQUpdater_psStartRecord(void);
