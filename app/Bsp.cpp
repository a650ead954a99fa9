// Board support of the updater: description, driver registration and the GPIO board hooks.

#include "Bsp.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "osal/osal_device.h"
#include "osal/osal_file.h"

// ------------------------------------------------------------------------------------------------
// Board description
// ------------------------------------------------------------------------------------------------

namespace
{

constexpr SRH_DECODER_DESC_STRUCT BSP_DECODER = {BSP_DECODER_NAME, BSP_DECODER_NUMBER, BSP_DECODER_MASK,
                                                 nullptr};

constexpr uint32_t BSP_DECODER_COUNT = 1;
constexpr uint8_t BSP_MODULE_COUNT = 1;

constexpr SRH_BSP_HOOKS_STRUCT BSP_HOOKS = {
    SRH_vEnablePower,   // vEnablePower
    SRH_vDisablePower,  // vDisablePower
    nullptr,            // vReserved1
    SRH_vAfterPowerOn,  // vAfterPowerOn
    SRH_vAfterPowerOff, // vAfterPowerOff
    nullptr,            // vReserved2
    SRH_vEnableReset,   // vEnableReset
    SRH_vDisableReset,  // vDisableReset
    nullptr,            // vExtra
};

// What registration keeps for the hooks and for the driver (which points into the description for
// as long as the device is registered). Made once and never destroyed: library tasks may run the
// hooks while the process exits.
struct BSP_STATE_STRUCT
{
    std::mutex tLock;                   // guards the paths against a registration in progress
    std::string sResetPath;             // GPIO file of the reset line
    std::string sShutdownPath;          // GPIO file of the module's supply
    std::atomic<bool> bResetReleased{}; // set by the first reset release
    std::string sLineSettings;          // the unit's line settings as registered
    SRH_MODULE_DESC_STRUCT sModule{};   // the module description as registered
    SRH_UNIT_DESC_STRUCT sUnit{};       // the unit description as registered
    SRH_INIT_STRUCT sInit{};            // the initialisation block as registered
};

// Fill the description with the board's values.
void vLoadBoardDescription(BSP_STATE_STRUCT& sState)
{
    sState.sLineSettings = BSP_UNIT_LINE_SETTINGS;

    sState.sModule.un16Index = BSP_MODULE_INDEX;
    sState.sModule.un8ModuleByte = BSP_MODULE_BYTE;
    std::memcpy(sState.sModule.aun8Config, BSP_MODULE_CONFIG, sizeof(BSP_MODULE_CONFIG));
    sState.sModule.un32DecoderCount = BSP_DECODER_COUNT;
    sState.sModule.pasDecoders = &BSP_DECODER;

    sState.sUnit.pacName = BSP_UNIT_NAME;
    sState.sUnit.un8ExternalPower = BSP_UNIT_EXTERNAL_POWER;
    sState.sUnit.sHooks = BSP_HOOKS;
    sState.sUnit.un8ModuleCount = BSP_MODULE_COUNT;
    sState.sUnit.pasModules = &sState.sModule;
    sState.sUnit.un8UnitByte = BSP_UNIT_BYTE;
    sState.sUnit.un32UnitWord = BSP_UNIT_WORD;
    sState.sUnit.pacPort = BSP_RADIO_DEVICE_NAME;
    sState.sUnit.pacLineSettings = sState.sLineSettings.c_str();

    sState.sInit.un8UnitCount = BSP_UNIT_COUNT;
    sState.sInit.pasUnits = &sState.sUnit;
    sState.sInit.un8Discovery = BSP_DISCOVERY;
}

BSP_STATE_STRUCT& sBspState()
{
    static BSP_STATE_STRUCT* const s_psState = []
    {
        BSP_STATE_STRUCT* const psState = new BSP_STATE_STRUCT;
        vLoadBoardDescription(*psState);
        return psState;
    }();
    return *s_psState;
}

// ------------------------------------------------------------------------------------------------
// GPIO writes
// ------------------------------------------------------------------------------------------------

enum class BSP_PIN_ENUM
{
    SHUTDOWN, // the module's supply
    RESET     // the module's reset line
};

// The path of a pin as copied at registration.
std::string sPinPath(BSP_PIN_ENUM ePin)
{
    BSP_STATE_STRUCT& sState = sBspState();
    std::lock_guard<std::mutex> tGuard(sState.tLock);
    return ePin == BSP_PIN_ENUM::SHUTDOWN ? sState.sShutdownPath : sState.sResetPath;
}

// Open the GPIO file, write the one byte, close. The file is opened as given, never created.
void vWritePin(const char* pacHook, const std::string& sPath, uint8_t un8Value)
{
    const int iFd = open(sPath.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (iFd < 0)
    {
        (void)OSAL_iPrintf(OSAL_STDOUT, "ERROR: %s: Invalid path %s\n", pacHook, sPath.c_str());
        return;
    }
    ssize_t tWritten;
    do
    {
        tWritten = write(iFd, &un8Value, sizeof(un8Value));
    } while (tWritten < 0 && errno == EINTR);
    if (tWritten != static_cast<ssize_t>(sizeof(un8Value)))
    {
        (void)OSAL_iPrintf(OSAL_STDOUT, "ERROR: %s: write failed on %s\n", pacHook, sPath.c_str());
    }
    (void)close(iFd);
}

// A hook's write to one pin, skipped when the pin has no path (legacy mode has no shutdown pin).
void vDrivePin(const char* pacHook, BSP_PIN_ENUM ePin, uint8_t un8Value)
{
    const std::string sPath = sPinPath(ePin);
    if (sPath.empty())
    {
        return;
    }
    vWritePin(pacHook, sPath, un8Value);
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Board hooks
// ------------------------------------------------------------------------------------------------

void SRH_vEnablePower(uintptr_t)
{
    vDrivePin("SRH_vEnablePower", BSP_PIN_ENUM::SHUTDOWN, BSP_GPIO_HIGH);
}

void SRH_vDisablePower(uintptr_t)
{
    vDrivePin("SRH_vDisablePower", BSP_PIN_ENUM::SHUTDOWN, BSP_GPIO_LOW);
}

void SRH_vDisableReset(uintptr_t)
{
    sBspState().bResetReleased.store(true);
    vDrivePin("SRH_vDisableReset", BSP_PIN_ENUM::RESET, BSP_GPIO_HIGH);
}

void SRH_vEnableReset(uintptr_t)
{
    // The driver asserts reset when it starts; that first assertion must not touch the line.
    if (!sBspState().bResetReleased.load())
    {
        return;
    }
    vDrivePin("SRH_vEnableReset", BSP_PIN_ENUM::RESET, BSP_GPIO_LOW);
}

void SRH_vAfterPowerOn(uintptr_t) {}

void SRH_vAfterPowerOff(uintptr_t) {}

// ------------------------------------------------------------------------------------------------
// Driver registration
// ------------------------------------------------------------------------------------------------

int32_t BSP_bRegisterSrh(const BspConfig* psConfig)
{
    // A registered driver points into the description: leave it alone while it is registered.
    if (OSAL_bDeviceNameRegistered(BSP_SRH_DEVICE_NAME))
    {
        return OSAL_DEVICE_REGISTER_DUPLICATE;
    }
    BSP_STATE_STRUCT& sState = sBspState();
    {
        std::lock_guard<std::mutex> tGuard(sState.tLock);
        vLoadBoardDescription(sState);
        if (psConfig != nullptr)
        {
            uint8_t& un8Option = sState.sModule.aun8Config[BSP_MODULE_OPTION_BYTE];
            if (psConfig->isModuleOptionOn())
            {
                un8Option = static_cast<uint8_t>(un8Option | BSP_MODULE_OPTION_BIT);
            }
            else if (psConfig->isModuleOptionOff())
            {
                un8Option = static_cast<uint8_t>(un8Option & ~BSP_MODULE_OPTION_BIT);
            }
            if (psConfig->hasPortMode())
            {
                sState.sLineSettings = psConfig->getPortMode();
                sState.sUnit.pacLineSettings = sState.sLineSettings.c_str();
            }
        }
    }
    return OSAL_n32DeviceRegister(BSP_SRH_DEVICE_NAME, &SRH_DEVICE_DRIVER, &sState.sInit,
                                  sizeof(sState.sInit));
}

void BSP_vUnregisterSrh(void)
{
    (void)OSAL_bDeviceUnregister(BSP_SRH_DEVICE_NAME);
}

BOOLEAN BSP_bRegisterDrivers(void* pvBspConfig)
{
    const BspConfig* const psConfig = static_cast<const BspConfig*>(pvBspConfig);
    if (psConfig == nullptr || !psConfig->hasSerialDevice())
    {
        return FALSE;
    }

    BSP_STATE_STRUCT& sState = sBspState();
    {
        std::lock_guard<std::mutex> tGuard(sState.tLock);
        sState.sShutdownPath = psConfig->shutdownPin;
        sState.sResetPath = psConfig->resetPin;
    }
    (void)OSAL_iPrintf(OSAL_STDOUT, "BSP_bRegisterDrivers:shutdown: %s \n", psConfig->shutdownPin.c_str());
    (void)OSAL_iPrintf(OSAL_STDOUT, "BSP_bRegisterDrivers:reset: %s \n", psConfig->resetPin.c_str());

    // The serial driver opens the device named by its initialisation data, NUL included.
    const std::string& sDevice = psConfig->serialDevice;
    if (OSAL_n32DeviceRegister(BSP_RADIO_DEVICE_NAME, &OSAL_sSerialDriver, sDevice.c_str(),
                               sDevice.size() + 1) != OSAL_DEVICE_REGISTER_OK)
    {
        return FALSE;
    }

    (void)BSP_bRegisterSrh(psConfig);
    return TRUE;
}

void BSP_vUnregisterDrivers(void*)
{
    BSP_vUnregisterSrh();
    (void)OSAL_bDeviceUnregister(BSP_RADIO_DEVICE_NAME);
}

// ------------------------------------------------------------------------------------------------
// Inspection
// ------------------------------------------------------------------------------------------------

const SRH_UNIT_DESC_STRUCT* BSP_psUnitDescription(void)
{
    return &sBspState().sUnit;
}

void BSP_vResetHookState(void)
{
    BSP_STATE_STRUCT& sState = sBspState();
    std::lock_guard<std::mutex> tGuard(sState.tLock);
    sState.sResetPath.clear();
    sState.sShutdownPath.clear();
    sState.bResetReleased.store(false);
}
