// Shared by the start-up and firmware-update tests: the module simulator on a pseudo-terminal,
// the serial driver "radio:" on its slave side, the radio-hardware driver "srh:" with a board of
// one unit "srm:" whose hooks write the simulator's GPIO files (and are logged in order), and a
// stand-in MODULE: a library object with an event handler on the test's thread that gives every
// event to a callback the test chooses, and the MODULE hooks of the start-up machine.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <vector>

#include "core/kra_event.h"
#include "core/kra_object.h"
#include "link/gmd.h"
#include "link/srh.h"
#include "link/vqr_cmd.h"
#include "link/vqr_conn.h"
#include "link/vqr_frame.h"
#include "link/vqr_framework.h"
#include "link/vqr_ind.h"
#include "link/vqr_startup.h"
#include "osal/os/posix/port/os_serial.h"
#include "osal/osal.h"
#include "osal/osal_device.h"
#include "osal/osal_file.h"
#include "osal/test_task_support.h"
#include "sim/sim_module.h"

namespace startup_test
{

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------------------
// What the stand-in MODULE saw
// ---------------------------------------------------------------------------------------------

// Board hook calls, in order.
enum Hook : int
{
    HOOK_POWER_ON,
    HOOK_POWER_OFF,
    HOOK_AFTER_ON,
    HOOK_AFTER_OFF,
    HOOK_RESET_ON,
    HOOK_RESET_OFF,
};

struct Module
{
    std::mutex tMutex;
    std::vector<Hook> aeHooks;                     // board hooks called
    std::vector<int32_t> an32Errors;               // MODULE error posts (event 13)
    std::vector<uint8_t> aun8Progress;             // progress values set
    std::atomic<int> iReady{0};                    // ready posts (event 5)
    std::atomic<int> iStopped{0};                  // events 59 dispatched
    std::atomic<int> iUnitDone{0};                 // unit modules-done posts
    std::atomic<bool> bOptionA{false};             // option A handed over
    std::atomic<bool> bOptionB{false};             // option B handed over
    std::atomic<bool> bOptionsSet{false};          // the options came
    std::atomic<bool> bLibraryOption1{false};      // what library option 1 reads
    STI_CONNECTION_OBJECT hReadyControl = nullptr; // the connection of the ready post
    KRAE_OBJECT hHandler = KRA_INVALID_OBJECT;     // the stand-in's event handler
    KRA_OBJECT hObject = KRA_INVALID_OBJECT;       // the stand-in MODULE object
    KRAE_EVENT_CALLBACK tnEvents = nullptr;        // what the test does with an event
    std::atomic<int> iMarkers{0};                  // marker events dispatched
    std::string sResetPath;                        // GPIO files of the simulator
    std::string sPowerPath;
};

inline Module gsModule; // plain storage: OSAL threads may outlive a test's objects

inline void vLogHook(Hook eHook)
{
    std::lock_guard<std::mutex> tLock(gsModule.tMutex);
    gsModule.aeHooks.push_back(eHook);
}

inline std::vector<Hook> aeHooks()
{
    std::lock_guard<std::mutex> tLock(gsModule.tMutex);
    return gsModule.aeHooks;
}

inline std::vector<int32_t> an32Errors()
{
    std::lock_guard<std::mutex> tLock(gsModule.tMutex);
    return gsModule.an32Errors;
}

inline void vWriteGpio(const std::string& sPath, uint8_t un8Value)
{
    if (sPath.empty())
    {
        return;
    }
    const int iFd = ::open(sPath.c_str(), O_WRONLY);
    if (iFd >= 0)
    {
        (void)::pwrite(iFd, &un8Value, 1, 0);
        (void)::close(iFd);
    }
}

inline void vPowerOn(uintptr_t)
{
    vLogHook(HOOK_POWER_ON);
    vWriteGpio(gsModule.sPowerPath, 1);
}
inline void vPowerOff(uintptr_t)
{
    vLogHook(HOOK_POWER_OFF);
    vWriteGpio(gsModule.sPowerPath, 0);
}
inline void vAfterOn(uintptr_t)
{
    vLogHook(HOOK_AFTER_ON);
}
inline void vAfterOff(uintptr_t)
{
    vLogHook(HOOK_AFTER_OFF);
}
inline void vResetOn(uintptr_t)
{
    vLogHook(HOOK_RESET_ON);
    vWriteGpio(gsModule.sResetPath, 0);
}
inline void vResetOff(uintptr_t)
{
    vLogHook(HOOK_RESET_OFF);
    vWriteGpio(gsModule.sResetPath, 1);
}

// ---------------------------------------------------------------------------------------------
// Hooks of the start-up machine and the connections
// ---------------------------------------------------------------------------------------------

inline KRAE_OBJECT hModuleHandler(KRA_OBJECT)
{
    return gsModule.hHandler;
}

inline BOOLEAN bPostReady(KRA_OBJECT, STI_CONNECTION_OBJECT hControl)
{
    gsModule.hReadyControl = hControl;
    gsModule.iReady.fetch_add(1);
    return TRUE;
}

inline BOOLEAN bPostError(KRA_OBJECT, int32_t n32Code)
{
    std::lock_guard<std::mutex> tLock(gsModule.tMutex);
    gsModule.an32Errors.push_back(n32Code);
    return TRUE;
}

inline void vOptionsSet(KRA_OBJECT, BOOLEAN bA, BOOLEAN bB)
{
    gsModule.bOptionA.store(bA != FALSE);
    gsModule.bOptionB.store(bB != FALSE);
    gsModule.bOptionsSet.store(true);
}

inline BOOLEAN bOptionA(KRA_OBJECT)
{
    return gsModule.bOptionA.load() ? TRUE : FALSE;
}

inline BOOLEAN bLibraryOption1()
{
    return gsModule.bLibraryOption1.load() ? TRUE : FALSE;
}

inline const VQR_FSM_HOOKS_STRUCT gsFsmHooks = {hModuleHandler, bPostReady,      bPostError, vOptionsSet,
                                                bOptionA,       bLibraryOption1, nullptr};

inline KRAE_OBJECT hIndicationHandler(void*)
{
    return gsModule.hHandler;
}

// No global-metadata object: it needs the configuration manager and the identifier registry,
// which the link's start-up does not use (only the decoder configuration's extended monitor).
inline const VQR_CONNECTION_HOOKS_STRUCT gsConnectionHooks = {
    hIndicationHandler, VQR_bFsmLinkNotice, nullptr, nullptr, nullptr, nullptr};

// A test's own event type, far from the framework's: the barrier of bDispatchPastQueued.
inline constexpr uint32_t kun32MarkerEvent = 0x7F00;

inline void vCallback(KRA_OBJECT hOwner, KRAE_EVENT_STRUCT* psEvent)
{
    if (KRAE_eGetEvent(psEvent, nullptr) == kun32MarkerEvent)
    {
        gsModule.iMarkers.fetch_add(1);
        return;
    }
    if (gsModule.tnEvents != nullptr)
    {
        gsModule.tnEvents(hOwner, psEvent);
    }
}

// Dispatches the stand-in's events for up to iMs until fDone holds.
template <typename Pred> bool bDispatchUntil(Pred fDone, int iMs = 5000)
{
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMs);
    while (!fDone())
    {
        if (std::chrono::steady_clock::now() > tEnd)
        {
            return false;
        }
        (void)KRAE_eDispatchEvent(gsModule.hHandler, 5);
    }
    return true;
}

// Dispatches until everything queued for the stand-in so far has been handled: a marker queued
// behind it (the stand-in has one queue) has come back. The check that nothing more happened
// then needs no fixed wait. FALSE when the marker never came.
inline bool bDispatchPastQueued(int iMs = 5000)
{
    const int iBefore = gsModule.iMarkers.load();
    if (!KRAE_bPostSimpleEvent(gsModule.hHandler, kun32MarkerEvent, 0))
    {
        return false;
    }
    return bDispatchUntil([iBefore] { return gsModule.iMarkers.load() > iBefore; }, iMs);
}

// ---------------------------------------------------------------------------------------------
// Simulator log helpers
// ---------------------------------------------------------------------------------------------

inline std::vector<SIM_LOG_ENTRY_STRUCT> asHostFrames(SIM_OBJECT* hSim, uint16_t un16Opcode)
{
    std::vector<SIM_LOG_ENTRY_STRUCT> aOut;
    for (const SIM_LOG_ENTRY_STRUCT& rEntry : SIM_vLog(hSim))
    {
        if (rEntry.eDirection == SIM_DIR_FROM_HOST && rEntry.un16Opcode == un16Opcode)
        {
            aOut.push_back(rEntry);
        }
    }
    return aOut;
}

// Opcodes of the control commands the host sent (confirmations and link frames left out).
inline std::vector<uint16_t> aun16Commands(SIM_OBJECT* hSim)
{
    std::vector<uint16_t> aOut;
    for (const SIM_LOG_ENTRY_STRUCT& rEntry : SIM_vLog(hSim))
    {
        if (rEntry.eDirection == SIM_DIR_FROM_HOST && rEntry.un8Type == 1 &&
            rEntry.un16Opcode < VQR_OPCODE_CONFIRMATION && (rEntry.un32Notes & SIM_NOTE_RETRANSMISSION) == 0)
        {
            aOut.push_back(rEntry.un16Opcode);
        }
    }
    return aOut;
}

// Control-command fields after opcode and transaction id.
inline Bytes aFields(const SIM_LOG_ENTRY_STRUCT& rEntry)
{
    return rEntry.payload.size() > 3 ? Bytes(rEntry.payload.begin() + 3, rEntry.payload.end()) : Bytes{};
}

// ---------------------------------------------------------------------------------------------
// The fixture
// ---------------------------------------------------------------------------------------------

inline constexpr const char* kacPort = "radio:";
inline constexpr const char* kacDevice = "srh:";
inline constexpr const char* kacUnit = "srm:";
inline constexpr const char* kacSubDevice = "vqr:srm:";
inline constexpr uint8_t kaun8BoardConfig[SRH_CONFIG_RECORD_SIZE] = {1, 2, 2, 2, 1, 0, 1, 1, 1, 0, 0};

// The board: one unit "srm:" on "radio:" at the given rate, one module with the board's bytes.
struct Board
{
    std::string sLine = "115200,N,8,1";
    SRH_MODULE_DESC_STRUCT sModule = {};
    SRH_UNIT_DESC_STRUCT sUnit = {};
    SRH_INIT_STRUCT sInit = {};
};

class StartupTest : public ::testing::Test
{
  protected:
    // Starts the OSAL and the framework, the simulator with rConfig (GPIO files added), the
    // drivers and the stand-in MODULE, and opens the unit's link sub-device with the module
    // powered as the unit attach leaves it.
    void vSetUp(SIM_CONFIG_STRUCT sConfig, const std::string& sLine = "115200,N,8,1",
                const uint8_t* pun8Config = kaun8BoardConfig)
    {
        ASSERT_TRUE(kernel_test::bOsalStart());
        static std::atomic<bool> bFramework{false};
        if (!bFramework.exchange(true))
        {
            ASSERT_TRUE(STI_bInitialize());
        }
        {
            std::lock_guard<std::mutex> tLock(gsModule.tMutex);
            gsModule.aeHooks.clear();
            gsModule.an32Errors.clear();
            gsModule.aun8Progress.clear();
        }
        gsModule.iReady = 0;
        gsModule.iStopped = 0;
        gsModule.iUnitDone = 0;
        gsModule.bOptionsSet = false;
        gsModule.hReadyControl = nullptr;

        char acDir[] = "/tmp/kra_startup_XXXXXX";
        ASSERT_NE(::mkdtemp(acDir), nullptr);
        m_sDir = acDir;
        gsModule.sResetPath = m_sDir + "/reset";
        gsModule.sPowerPath = m_sDir + "/power";
        for (const std::string& sPath : {gsModule.sResetPath, gsModule.sPowerPath})
        {
            const int iFd = ::open(sPath.c_str(), O_CREAT | O_WRONLY, 0600);
            ASSERT_GE(iFd, 0);
            const uint8_t un8Zero = 0;
            ASSERT_EQ(::write(iFd, &un8Zero, 1), 1);
            (void)::close(iFd);
        }
        sConfig.resetGpioPath = gsModule.sResetPath;
        sConfig.powerGpioPath = gsModule.sPowerPath;

        gsModule.hObject = KRAO_hCreate("StartupTestModule", 16, KRA_INVALID_OBJECT, KRAO_OWN_LOCK);
        ASSERT_NE(gsModule.hObject, KRA_INVALID_OBJECT);
        KRAO_vUnlock(gsModule.hObject);
        ASSERT_TRUE(KRAE_bInstallHandler("StartupTestModule", gsModule.hObject, &gsModule.hHandler, 64,
                                         vCallback, 0));
        (void)KRAE_eDispatchEvent(gsModule.hHandler, 0); // event 1
        VQR_vConnectionHooksSet(&gsConnectionHooks);
        VQR_vFsmHooksSet(&gsFsmHooks);

        m_hSim = SIM_hCreate(sConfig);
        ASSERT_NE(m_hSim, nullptr);
        const std::string sSlave = SIM_pcSlavePath(m_hSim);
        ASSERT_EQ(OSAL_n32DeviceRegister(kacPort, &OSAL_sSerialDriver, sSlave.c_str(), sSlave.size() + 1), 0);
        m_bPort = true;

        m_sBoard.sLine = sLine;
        m_sBoard.sModule.un16Index = 0;
        if (pun8Config != nullptr)
        {
            std::memcpy(m_sBoard.sModule.aun8Config, pun8Config, SRH_CONFIG_RECORD_SIZE);
        }
        m_sBoard.sUnit.pacName = kacUnit;
        m_sBoard.sUnit.sHooks = {vPowerOn, vPowerOff, nullptr,   vAfterOn, vAfterOff,
                                 nullptr,  vResetOn,  vResetOff, nullptr};
        m_sBoard.sUnit.un8ModuleCount = 1;
        m_sBoard.sUnit.pasModules = &m_sBoard.sModule;
        m_sBoard.sUnit.pacPort = kacPort;
        m_sBoard.sUnit.pacLineSettings = m_sBoard.sLine.c_str();
        m_sBoard.sInit = {1, &m_sBoard.sUnit, 7};
        ASSERT_EQ(
            OSAL_n32DeviceRegister(kacDevice, &SRH_DEVICE_DRIVER, &m_sBoard.sInit, sizeof(m_sBoard.sInit)),
            0);
        m_bDevice = true;
    }

    // What the unit attach does before the MODULE starts its link: open the sub-device, power on.
    void vOpenAndPower()
    {
        m_hDevice = OSAL_hFopen(kacDevice, kacSubDevice);
        ASSERT_NE(m_hDevice, nullptr);
        ASSERT_EQ(OSAL_iIoctl(m_hDevice, SRH_IOCTL_ENABLE_POWER, kacUnit), 0);
        ASSERT_EQ(OSAL_iIoctl(m_hDevice, SRH_IOCTL_AFTER_POWER_ON, kacUnit), 0);
    }

    void TearDown() override
    {
        vTearDownUser();
        // Events still queued go back (records released by the callback, or dropped here).
        for (int i = 0; i < 200; i++)
        {
            (void)KRAE_eDispatchEvent(gsModule.hHandler, 0);
        }
        // Each release forgets what it released, so a table of cases can tear down between them.
        if (m_hDevice != nullptr)
        {
            EXPECT_EQ(OSAL_iFclose(m_hDevice), 0);
            m_hDevice = nullptr;
        }
        if (m_bDevice)
        {
            EXPECT_TRUE(OSAL_bDeviceUnregister(kacDevice));
            m_bDevice = false;
        }
        if (m_bPort)
        {
            EXPECT_TRUE(OSAL_bDeviceUnregister(kacPort));
            m_bPort = false;
        }
        SIM_vDestroy(m_hSim);
        m_hSim = nullptr;
        VQR_vFsmHooksSet(nullptr);
        VQR_vConnectionHooksSet(nullptr);
        gsModule.tnEvents = nullptr;
        KRAE_vDestroyHandler(gsModule.hHandler);
        gsModule.hHandler = KRA_INVALID_OBJECT;
        KRAO_vDestroy(gsModule.hObject);
        gsModule.hObject = KRA_INVALID_OBJECT;
        if (!m_sDir.empty())
        {
            (void)::unlink(gsModule.sResetPath.c_str());
            (void)::unlink(gsModule.sPowerPath.c_str());
            (void)::rmdir(m_sDir.c_str());
            m_sDir.clear();
        }
    }

    // Tears down what a test made on top of the fixture (machine, glue context).
    virtual void vTearDownUser() {}

    SIM_OBJECT* m_hSim = nullptr;
    bool m_bPort = false;
    bool m_bDevice = false;
    Board m_sBoard;
    OSAL_FILE_OBJECT m_hDevice = nullptr;
    std::string m_sDir;
};

} // namespace startup_test
