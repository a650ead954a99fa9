// The updater: start-up, module events, the firmware-update thread and the reflash retries.

#include "ZQUpdater.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "Bsp.h"
#include "BspConfig.h"
#include "Console.h"

// ------------------------------------------------------------------------------------------------
// Library calls
// ------------------------------------------------------------------------------------------------

int ZQUpdater_iSerialDeviceCheck(const char* pacPath)
{
    if (pacPath == nullptr || pacPath[0] == '\0')
    {
        return ENOENT;
    }
    // Non-blocking, so a line without carrier does not hold the check; no controlling terminal.
    const int iFd = open(pacPath, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (iFd < 0)
    {
        return errno;
    }
    const int iError = isatty(iFd) == 1 ? 0 : ENOTTY;
    (void)close(iFd);
    return iError;
}

const ZQUPDATER_LIBRARY_STRUCT ZQUPDATER_LIBRARY = {
    OSAL_bStart,                       // bOsalStart
    OSAL_bFileSystemSetTempPath,       // bSetTempPath
    KRA_eInitialize,                   // eKraInitialize
    SRM_hGet,                          // hSrmGet
    MODULE_hGet,                       // hModuleGet
    MODULE_vRelease,                   // vModuleRelease
    MODULE_eState,                     // eModuleState
    MODULE_eErrorCode,                 // eModuleErrorCode
    MODULE_eModifyRegisteredEventMask, // eModuleModifyMask
    MODULE_eFirmwareUpdate,            // eModuleFirmwareUpdate
    MODULE_eUpdateProgress,            // eModuleUpdateProgress
    MODULE_VERSION_hSoftwareRevision,  // hSoftwareRevision
    MODULE_VERSION_hTypeID,            // hTypeId
    STRING_tCopyToCStr,                // tStringCopy
    pthread_create,                    // iThreadCreate
    ZQUpdater_iSerialDeviceCheck,      // iSerialDeviceCheck
};

// ------------------------------------------------------------------------------------------------
// Application state shared by the MODULE task, the update thread, the timer thread and main
// ------------------------------------------------------------------------------------------------

namespace
{

std::atomic<const ZQUPDATER_LIBRARY_STRUCT*> g_psLibrary{&ZQUPDATER_LIBRARY}; // calls go here
std::atomic<uint32_t> g_un32Status{ZQUPDATER_STATUS_NOT_INITIALIZED};         // the status word
std::atomic<KRA_OBJECT> g_hModule{nullptr};                                   // from MODULE_hGet
std::atomic<KRA_OBJECT> g_hSrm{nullptr};                                      // from SRM_hGet
std::atomic<ZQUpdater*> g_pUpdater{nullptr};                                  // the one updater
std::atomic<bool> g_bUpdateInProgress{false};                     // the MODULE accepted an update of ours
std::atomic<uint8_t> g_un8LastProgress{0};                        // last progress printed
std::atomic<unsigned> g_un32RegetWaitMs{ZQUPDATER_REGET_WAIT_MS}; // a reflash's wait for the MODULE

const ZQUPDATER_LIBRARY_STRUCT& sLib()
{
    return *g_psLibrary.load();
}

void vSetStatus(uint32_t un32Status)
{
    g_un32Status.store(un32Status);
}

// Change the status only from the value the caller saw, so a change made meanwhile by another
// thread is not overwritten.
bool bChangeStatus(uint32_t un32From, uint32_t un32To)
{
    return g_un32Status.compare_exchange_strong(un32From, un32To);
}

// The host keeps thread names of at most this many characters.
constexpr size_t HOST_THREAD_NAME_MAX = 15;

void vNameThisThread(const char* pacName)
{
    char acName[HOST_THREAD_NAME_MAX + 1] = {};
    const size_t tLength = std::strlen(pacName);
    std::memcpy(acName, pacName, tLength < HOST_THREAD_NAME_MAX ? tLength : HOST_THREAD_NAME_MAX);
    (void)pthread_setname_np(pthread_self(), acName);
}

// The start thread: the OS abstraction layer's start runs the driver hooks and the start handler
// on it, then detaches and ends it.
void* pvStartThread(void*)
{
    vNameThisThread(ZQUPDATER_START_THREAD_NAME);
    // A serial device that cannot be opened would leave the module unit waiting for ever: end the
    // run at once, naming the device and the cause.
    const ZQUPDATER_LIBRARY_STRUCT& sL = sLib();
    const char* const pacDevice = BspConfig::instance().getSerialDevice();
    const int iDeviceError = sL.iSerialDeviceCheck != nullptr ? sL.iSerialDeviceCheck(pacDevice) : 0;
    if (iDeviceError != 0)
    {
        consolePrintLine("ERROR: Serial device \"%s\" cannot be opened: %s", pacDevice,
                         std::strerror(iDeviceError));
        vSetStatus(ZQUPDATER_STATUS_UPDATE_DONE);
        return nullptr;
    }
    if (!sL.bOsalStart(ZQUpdater_psStartRecord()))
    {
        // The status stays NOT INITIALIZED and main keeps polling; say why on the diagnostics stream.
        std::fprintf(stderr, "tunerflash: the OS abstraction layer did not start (serial device: \"%s\")\n",
                     BspConfig::instance().getSerialDevice());
    }
    return nullptr;
}

void* pvUpdateThread(void* pvUpdater)
{
    static_cast<ZQUpdater*>(pvUpdater)->updateFirmware();
    return nullptr;
}

// What the reflash's own thread needs.
struct REGET_STRUCT
{
    ZQUpdater* pUpdater; // the updater
    KRA_OBJECT hOld;     // the MODULE given up
    bool bStopping;      // it reported its stop and releases itself
};

} // namespace

void ZQUpdater_vSetLibrary(const ZQUPDATER_LIBRARY_STRUCT* psLibrary)
{
    g_psLibrary.store(psLibrary != nullptr ? psLibrary : &ZQUPDATER_LIBRARY);
}

void ZQUpdater_vSetRegetWait(unsigned un32Milliseconds)
{
    g_un32RegetWaitMs.store(un32Milliseconds != 0 ? un32Milliseconds : ZQUPDATER_REGET_WAIT_MS);
}

uint32_t ZQUpdater_un32Status(void)
{
    return g_un32Status.load();
}

void ZQUpdater_vSetStatus(uint32_t un32Status)
{
    vSetStatus(un32Status);
}

KRA_OBJECT ZQUpdater_hModule(void)
{
    return g_hModule.load();
}

KRA_OBJECT ZQUpdater_hSrm(void)
{
    return g_hSrm.load();
}

void ZQUpdater_vSetModule(KRA_OBJECT hModule)
{
    g_hModule.store(hModule);
}

bool ZQUpdater_bUpdateInProgress(void)
{
    return g_bUpdateInProgress.load();
}

uint8_t ZQUpdater_un8LastProgress(void)
{
    return g_un8LastProgress.load();
}

const OSAL_START_STRUCT* ZQUpdater_psStartRecord(void)
{
    static const OSAL_START_STRUCT s_sStart = {
        BSP_bRegisterDrivers,        // bRegisterDrivers
        BSP_vUnregisterDrivers,      // vUnregisterDrivers
        &BspConfig::instance(),      // pvRegisterDriversArg
        ZQUpdater::osalStartHandler, // bStartHandler
        nullptr,                     // pvStartHandlerArg
        nullptr,                     // vMonitorErrorHandler
        nullptr,                     // pvMonitorErrorHandlerArg
        nullptr,                     // vMonitorHandler
        nullptr,                     // pvMonitorHandlerArg
        nullptr,                     // vMonitorStartHandler
        nullptr,                     // vMonitorStopHandler
        nullptr,                     // vMonitorIdleHandler
        nullptr,                     // pvMonitorStartStopIdleHandlerArg
    };
    return &s_sStart;
}

// ------------------------------------------------------------------------------------------------
// Construction and destruction
// ------------------------------------------------------------------------------------------------

ZQUpdater::ZQUpdater(const std::string& path, const std::string& firmwarePath, bool legacy)
    : m_firmwarePath(firmwarePath)
{
    BspConfig& bsp = BspConfig::instance();
    if (legacy)
    {
        bsp.setSerialDevice(path.c_str());
        bsp.resetPin = ZQUPDATER_LEGACY_RESET_PIN;
        bsp.shutdownPin.clear();
    }
    else
    {
        m_config.load(path);
        bsp.setSerialDevice(m_config.getSerialDevice().c_str());
        bsp.resetPin = m_config.getResetPin();
        bsp.shutdownPin = m_config.getShutdownPin();
    }

    g_pUpdater.store(this);

    m_pTimerService = SimpleTimerService::CSimpleTimerService::getInstance();
    if (m_pTimerService != nullptr)
    {
        const int iChannel = m_pTimerService->getChannelId();
        const int iCode = ZQUPDATER_PULSE_CODE;
        m_hTimer = SimpleTimer::createTimer(iChannel, iCode, &m_hTimerCell);
        m_hTimerCell = m_hTimer;
        (void)m_pTimerService->addListener(m_hTimer, this);
        (void)m_pTimerService->start();
    }

    const int iError = sLib().iThreadCreate(&m_tStartThread, nullptr, pvStartThread, nullptr);
    if (iError != 0)
    {
        consolePrintLine("ZQUpdate: failed to create OSAL thread! error: %d", iError);
    }
}

ZQUpdater::~ZQUpdater()
{
    ZQUpdater* pSelf = this;
    (void)g_pUpdater.compare_exchange_strong(pSelf, nullptr);
    if (m_hTimer != nullptr)
    {
        if (m_pTimerService != nullptr)
        {
            (void)m_pTimerService->removeListener(m_hTimer);
        }
        SimpleTimer::destroyTimer(m_hTimer);
        m_hTimer = nullptr;
    }
    // The service's thread reads the cell and calls the listener outside its own lock: a pulse
    // already queued, or a call already under way, could still reach this updater. Stopping the
    // service waits for its thread to end; the stop pulse comes after every pulse of the destroyed
    // timer, so none is left for a later thread to read.
    if (m_pTimerService != nullptr)
    {
        m_pTimerService->stop();
    }
}

uint32_t ZQUpdater::getUpdaterStatus() const
{
    return g_un32Status.load();
}

// ------------------------------------------------------------------------------------------------
// Start handler
// ------------------------------------------------------------------------------------------------

BOOLEAN ZQUpdater::osalStartHandler(void*)
{
    const ZQUPDATER_LIBRARY_STRUCT& sL = sLib();
    (void)sL.bSetTempPath(ZQUPDATER_LIBRARY_DIR);
    if (sL.eKraInitialize(ZQUPDATER_LIBRARY_DIR, nullptr, nullptr, nullptr) != KRA_RETURN_CODE_SUCCESS)
    {
        return TRUE;
    }
    const KRA_OBJECT hSrm = sL.hSrmGet(ZQUPDATER_SRH_DEVICE, ZQUPDATER_UNIT_NAME, 0, onSrmEvent, nullptr);
    g_hSrm.store(hSrm);
    if (hSrm == nullptr)
    {
        consolePrintLine("ERROR: KRA error");
        return TRUE;
    }
    g_hModule.store(
        sL.hModuleGet(hSrm, ZQUPDATER_DECODER_NAME, ZQUPDATER_EVENT_STATE, onModuleEvent, nullptr));
    return TRUE;
}

void ZQUpdater::onSrmEvent(KRA_OBJECT, uint32_t, void*) {}

// ------------------------------------------------------------------------------------------------
// Module events
// ------------------------------------------------------------------------------------------------

void ZQUpdater::onModuleEvent(KRA_OBJECT hModule, uint32_t un32Events, void*)
{
    ZQUpdater* const pUpdater = g_pUpdater.load();
    if (pUpdater == nullptr)
    {
        return;
    }
    if ((un32Events & ZQUPDATER_EVENT_STATE) != 0)
    {
        pUpdater->onModuleState(hModule);
    }
    else if ((un32Events & ZQUPDATER_EVENT_PROGRESS) != 0)
    {
        pUpdater->onModuleProgress(hModule);
    }
}

void ZQUpdater::onModuleState(KRA_OBJECT hModule)
{
    const ZQUPDATER_LIBRARY_STRUCT& sL = sLib();
    const int iState = static_cast<int>(sL.eModuleState(hModule));
    consolePrintLine("Module state: %d", iState);
    if (g_hModule.load() == nullptr)
    {
        return;
    }
    switch (iState)
    {
    case MODULE_STATE_INITIAL:
        (void)bChangeStatus(ZQUPDATER_STATUS_UPDATE_SUCCESS, ZQUPDATER_STATUS_UPDATE_DONE);
        break;
    case MODULE_STATE_READY:
    {
        const uint32_t un32Status = g_un32Status.load();
        if (un32Status == ZQUPDATER_STATUS_UPDATE_DONE)
        {
            break;
        }
        if (m_firmwarePath.empty() || un32Status == ZQUPDATER_STATUS_UPDATE_SUCCESS ||
            un32Status == ZQUPDATER_STATUS_UPDATE_VERIFYING)
        {
            printVersions();
            vSetStatus(ZQUPDATER_STATUS_UPDATE_DONE);
            break;
        }
        if (m_hUpdateAsked.exchange(hModule) == hModule)
        {
            break; // the MODULE is ready again after refusing our request: a retry is under way
        }
        vSetStatus(ZQUPDATER_STATUS_READY);
        if (!startUpdateThread())
        {
            consolePrintLine("ERROR: Could not start firmware update thread");
            vSetStatus(ZQUPDATER_STATUS_UPDATE_DONE);
        }
        break;
    }
    case MODULE_STATE_STOPPED:
        reflash(true);
        if (m_n32ReflashCount.load() != ZQUPDATER_REFLASH_LIMIT)
        {
            (void)bChangeStatus(ZQUPDATER_STATUS_NOT_INITIALIZED, ZQUPDATER_STATUS_MODULE_ERROR);
        }
        break;
    case MODULE_STATE_ERROR:
        reportModuleError(static_cast<uint32_t>(sL.eModuleErrorCode(hModule)));
        g_bUpdateInProgress.store(false);
        sL.vModuleRelease(hModule);
        break;
    default: // updating, or a module that can no longer be locked
        break;
    }
}

void ZQUpdater::onModuleProgress(KRA_OBJECT hModule)
{
    uint8_t un8Progress = 0;
    if (sLib().eModuleUpdateProgress(hModule, &un8Progress) != KRA_RETURN_CODE_SUCCESS)
    {
        return;
    }
    if (!g_bUpdateInProgress.load())
    {
        return;
    }
    g_un8LastProgress.store(un8Progress);
    consolePrintLine("%u", static_cast<unsigned>(un8Progress));
    if (un8Progress == ZQUPDATER_PROGRESS_DONE && g_bUpdateInProgress.exchange(false))
    {
        SimpleTimer::setTimer(m_hTimer, ZQUPDATER_VERIFY_DELAY_MS, ZQUPDATER_TIMER_ONE_SHOT);
        vSetStatus(ZQUPDATER_STATUS_UPDATE_VERIFYING);
        consolePrintLine("Update Verifying.");
    }
}

void ZQUpdater::onTimerExpired(SimpleTimer::TimerHandle handle)
{
    if (handle == nullptr || handle != m_hTimer)
    {
        return;
    }
    SimpleTimer::clearTimer(handle);
    // Only a verification still running succeeds: a status reached meanwhile (done, an error, a
    // reflash) stays.
    (void)bChangeStatus(ZQUPDATER_STATUS_UPDATE_VERIFYING, ZQUPDATER_STATUS_UPDATE_SUCCESS);
}

// ------------------------------------------------------------------------------------------------
// Firmware-update thread
// ------------------------------------------------------------------------------------------------

bool ZQUpdater::startUpdateThread()
{
    pthread_attr_t tAttr;
    if (pthread_attr_init(&tAttr) != 0)
    {
        return false;
    }
    // Nobody waits for the update thread.
    (void)pthread_attr_setdetachstate(&tAttr, PTHREAD_CREATE_DETACHED);
    pthread_t tThread;
    const int iError = sLib().iThreadCreate(&tThread, &tAttr, pvUpdateThread, this);
    (void)pthread_attr_destroy(&tAttr);
    return iError == 0;
}

void ZQUpdater::updateFirmware()
{
    const ZQUPDATER_LIBRARY_STRUCT& sL = sLib();
    consolePrintLine("Updating to: %s", m_firmwarePath.c_str());
    const KRA_OBJECT hModule = g_hModule.load();
    (void)sL.eModuleModifyMask(hModule, ZQUPDATER_EVENT_PROGRESS, ZQUPDATER_MASK_ADD);

    // The module may report progress (even 100 %) before the request returns: the flag is up first.
    const bool bWasInProgress = g_bUpdateInProgress.exchange(true);
    const KRA_RETURN_CODE_ENUM eResult = sL.eModuleFirmwareUpdate(hModule, m_firmwarePath.c_str());
    if (eResult != KRA_RETURN_CODE_SUCCESS)
    {
        g_bUpdateInProgress.store(bWasInProgress);
    }

    switch (eResult)
    {
    case KRA_RETURN_CODE_SUCCESS:
        // A transfer that already reached 100 % keeps its later status.
        (void)bChangeStatus(ZQUPDATER_STATUS_READY, ZQUPDATER_STATUS_BUSY);
        break;
    case KRA_RETURN_CODE_BUSY:
        break;
    case KRA_RETURN_CODE_OUT_OF_MEMORY:
    case KRA_RETURN_CODE_INVALID_INPUT:
    case KRA_RETURN_CODE_API_ERROR:
        reportApiError(static_cast<uint32_t>(eResult));
        vSetStatus(ZQUPDATER_STATUS_UPDATE_DONE);
        break;
    case KRA_RETURN_CODE_NOT_READY:
        reportApiError(static_cast<uint32_t>(eResult));
        reflash();
        if (m_n32ReflashCount.load() != ZQUPDATER_REFLASH_LIMIT)
        {
            (void)bChangeStatus(ZQUPDATER_STATUS_NOT_INITIALIZED, ZQUPDATER_STATUS_API_ERROR);
        }
        break;
    default:
        // The request's own code names the cause (41 for a file of a size no module takes); the
        // reflash lines that follow always carry 0.
        reportApiError(static_cast<uint32_t>(eResult));
        reflash();
        if (m_n32ReflashCount.load() != ZQUPDATER_REFLASH_LIMIT)
        {
            (void)bChangeStatus(ZQUPDATER_STATUS_NOT_INITIALIZED, ZQUPDATER_STATUS_UNKNOWN_ERROR);
        }
        break;
    }
}

// ------------------------------------------------------------------------------------------------
// Reflash
// ------------------------------------------------------------------------------------------------

void ZQUpdater::reflash(bool bModuleStopping)
{
    consolePrintLine("ERROR: API Error. Reported low level error = %d", 0);
    consolePrintLine("ERROR: Module Error. Reported low level error = %d", 0);
    SimpleTimer::clearTimer(m_hTimer);
    vSetStatus(ZQUPDATER_STATUS_NOT_INITIALIZED);

    // The MODULE task and the update thread may both get here: count with one atomic step.
    int32_t n32Count = m_n32ReflashCount.load();
    do
    {
        if (n32Count >= ZQUPDATER_REFLASH_LIMIT)
        {
            consolePrintLine("ERROR: Maximum reflash attempts (%d) reached.", ZQUPDATER_REFLASH_LIMIT);
            vSetStatus(ZQUPDATER_STATUS_UPDATE_DONE);
            return;
        }
    } while (!m_n32ReflashCount.compare_exchange_weak(n32Count, n32Count + 1));
    consolePrintLine("Attempting to reflash (%d of %d).", n32Count + 1, ZQUPDATER_REFLASH_LIMIT);

    // The unit lets go of the old MODULE only once it has torn itself down, which happens on the
    // old MODULE's task after this notification returns: wait for that elsewhere.
    REGET_STRUCT* const psReget = new (std::nothrow) REGET_STRUCT{this, g_hModule.load(), bModuleStopping};
    pthread_attr_t tAttr;
    bool bStarted = false;
    if (psReget != nullptr && pthread_attr_init(&tAttr) == 0)
    {
        (void)pthread_attr_setdetachstate(&tAttr, PTHREAD_CREATE_DETACHED);
        pthread_t tThread;
        bStarted = sLib().iThreadCreate(&tThread, &tAttr, regetThread, psReget) == 0;
        (void)pthread_attr_destroy(&tAttr);
    }
    if (!bStarted)
    {
        delete psReget;
        // Without a thread, one try in place; the old MODULE may still hold its place.
        m_hUpdateAsked.store(nullptr);
        const KRA_OBJECT hModule = sLib().hModuleGet(g_hSrm.load(), ZQUPDATER_DECODER_NAME,
                                                     ZQUPDATER_EVENT_STATE, onModuleEvent, nullptr);
        if (hModule == nullptr)
        {
            consolePrintLine("ERROR: KRA error");
            vSetStatus(ZQUPDATER_STATUS_UPDATE_DONE);
            return;
        }
        g_hModule.store(hModule);
    }
}

void* ZQUpdater::regetThread(void* pvArg)
{
    REGET_STRUCT* const psReget = static_cast<REGET_STRUCT*>(pvArg);
    const REGET_STRUCT sReget = *psReget;
    delete psReget;
    sReget.pUpdater->regetModule(sReget.hOld, sReget.bStopping);
    return nullptr;
}

void ZQUpdater::regetModule(KRA_OBJECT hOldModule, bool bModuleStopping)
{
    const ZQUPDATER_LIBRARY_STRUCT& sL = sLib();
    if (hOldModule != nullptr && !bModuleStopping)
    {
        const MODULE_STATE_ENUM eState = sL.eModuleState(hOldModule);
        if (eState != MODULE_STATE_STOPPED && eState != MODULE_STATE_INVALID)
        {
            // Its stop is the end of this retry, not a new failure: silence it, then release it.
            (void)sL.eModuleModifyMask(hOldModule, 0, ZQUPDATER_MASK_SET);
            sL.vModuleRelease(hOldModule);
        }
    }

    const auto tDeadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(g_un32RegetWaitMs.load());
    // The unit lets go of the old MODULE before that one has powered the module down and closed
    // its link; a new MODULE asked for meanwhile finds the link still taken and fails. The old one
    // no longer validates once its release is complete: only then is a new one asked for.
    while (hOldModule != nullptr && sL.eModuleState(hOldModule) != MODULE_STATE_INVALID)
    {
        if (std::chrono::steady_clock::now() >= tDeadline)
        {
            consolePrintLine("ERROR: KRA error");
            vSetStatus(ZQUPDATER_STATUS_UPDATE_DONE);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ZQUPDATER_REGET_INTERVAL_MS));
    }
    // The old MODULE is gone, and a new one may come at its address.
    m_hUpdateAsked.store(nullptr);
    for (;;)
    {
        const KRA_OBJECT hModule = sL.hModuleGet(g_hSrm.load(), ZQUPDATER_DECODER_NAME, ZQUPDATER_EVENT_STATE,
                                                 onModuleEvent, nullptr);
        if (hModule != nullptr)
        {
            g_hModule.store(hModule);
            return;
        }
        if (std::chrono::steady_clock::now() >= tDeadline)
        {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ZQUPDATER_REGET_INTERVAL_MS));
    }
    consolePrintLine("ERROR: KRA error");
    vSetStatus(ZQUPDATER_STATUS_UPDATE_DONE);
}

// ------------------------------------------------------------------------------------------------
// Auxiliary operations
// ------------------------------------------------------------------------------------------------

void ZQUpdater::printVersions()
{
    const ZQUPDATER_LIBRARY_STRUCT& sL = sLib();
    const KRA_OBJECT hModule = g_hModule.load();
    std::memset(m_acSoftwareVersion, 0, sizeof(m_acSoftwareVersion));
    std::memset(m_acType, 0, sizeof(m_acType));
    (void)sL.tStringCopy(sL.hSoftwareRevision(hModule), m_acSoftwareVersion, sizeof(m_acSoftwareVersion));
    (void)sL.tStringCopy(sL.hTypeId(hModule), m_acType, sizeof(m_acType));
    consolePrintLine("Current SW Ver: %s", m_acSoftwareVersion);
    consolePrintLine("Current Type: %s", m_acType);
    vSetStatus(ZQUPDATER_STATUS_INFO_SUCCESS);
}

void ZQUpdater::reportModuleError(uint32_t un32Code)
{
    consolePrintLine("ERROR: Module Error. Reported low level error = %u", un32Code);
    SimpleTimer::clearTimer(m_hTimer);
}

void ZQUpdater::reportApiError(uint32_t un32Code)
{
    consolePrintLine("ERROR: API Error. Reported low level error = %u", un32Code);
}
