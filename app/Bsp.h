// Board support of the updater: this board's description for the radio-hardware driver, the
// registration of the two drivers the library opens by name ("radio:", the serial line, and
// "srh:", the radio hardware), and the board hooks with which the library switches the module's
// power and reset lines. Each line is a GPIO device file: a hook opens it, writes one byte (the
// value 0x01 or 0x00, not a character) and closes it again.
#pragma once

#include <cstdint>

#include "BspConfig.h"
#include "link/srh.h"
#include "osal/osal.h"

// ------------------------------------------------------------------------------------------------
// Constants
// ------------------------------------------------------------------------------------------------

// Device names the library opens.
constexpr const char* BSP_RADIO_DEVICE_NAME = "radio:"; // serial-port driver on the module's line
constexpr const char* BSP_SRH_DEVICE_NAME = "srh:";     // radio-hardware driver with the description

// The one radio module unit of the board and its serial line.
constexpr const char* BSP_UNIT_NAME = "srm:";
constexpr const char* BSP_UNIT_LINE_SETTINGS = "115200,N,8,1";
constexpr uint8_t BSP_UNIT_EXTERNAL_POWER = 0; // the library switches power and reset itself
constexpr uint8_t BSP_UNIT_BYTE = 1;
constexpr uint32_t BSP_UNIT_WORD = 7;

// The unit's one module.
constexpr uint16_t BSP_MODULE_INDEX = 0;
constexpr uint8_t BSP_MODULE_BYTE = 1;
constexpr uint8_t BSP_MODULE_CONFIG[SRH_CONFIG_RECORD_SIZE] = {0x01, 0x02, 0x02, 0x02, 0x01, 0x00,
                                                               0x01, 0x01, 0x01, 0x00, 0x00};
// Byte of the configuration record and its bit that the board configuration's module option sets.
constexpr uint32_t BSP_MODULE_OPTION_BYTE = 9;
constexpr uint8_t BSP_MODULE_OPTION_BIT = 0x01;

// The module's one decoder.
constexpr const char* BSP_DECODER_NAME = "Audio";
constexpr uint8_t BSP_DECODER_NUMBER = 0;
constexpr uint32_t BSP_DECODER_MASK = 5;

// Units on the board and the discovery value of the initialisation block.
constexpr uint8_t BSP_UNIT_COUNT = 1;
constexpr uint8_t BSP_DISCOVERY = 7;

// Line values written to the GPIO files. The reset line is active low (0x00 holds the module in
// reset); the shutdown line powers the module with 0x01.
constexpr uint8_t BSP_GPIO_HIGH = 0x01;
constexpr uint8_t BSP_GPIO_LOW = 0x00;

// ------------------------------------------------------------------------------------------------
// Driver registration (the driver hooks of the OSAL start record)
// ------------------------------------------------------------------------------------------------

/**
 * Register "radio:" (the serial driver, with the board configuration's serial device as its
 * initialisation data) and "srh:" (the radio-hardware driver with this board's description). The
 * board configuration's shutdown-pin and reset-pin paths are copied for the hooks, and both paths
 * are reported through OSAL_iPrintf ("BSP_bRegisterDrivers:shutdown: %s \n",
 * "BSP_bRegisterDrivers:reset: %s \n").
 * @param pvBspConfig the BspConfig (void* as the start record hands it over).
 * @retval TRUE  "radio:" is registered; a failed "srh:" registration does not change the outcome
 *               (it shows later as a failing open of "srh:").
 * @retval FALSE NULL configuration or empty serial device (nothing registered, nothing copied), or
 *               "radio:" could not be registered.
 */
BOOLEAN BSP_bRegisterDrivers(void* pvBspConfig);

/**
 * Remove "srh:" then "radio:". Failures (not registered, still open) are ignored.
 * @param pvArg ignored (the start record's argument).
 */
void BSP_vUnregisterDrivers(void* pvArg);

/**
 * Register "srh:" with this board's description. With a configuration, a module option other than
 * the default sets (1) or clears (0) bit 0 of the tenth byte of the module's configuration record,
 * and a port mode that is not empty replaces the unit's line settings. The description registered
 * is the unit's own copy; a later registration starts again from the board's values.
 * @param psConfig the board configuration, or NULL for the board's values unchanged.
 * @return the registry's result: 0 registered, OSAL_DEVICE_REGISTER_DUPLICATE (-4) already
 *         registered, OSAL_DEVICE_REGISTER_NO_SLOT (-7), OSAL_DEVICE_REGISTER_NO_MEMORY (-8),
 *         OSAL_DEVICE_REGISTER_NO_SEMAPHORE (-9) (see OSAL_n32DeviceRegister).
 */
int32_t BSP_bRegisterSrh(const BspConfig* psConfig);

// Remove "srh:" only; a failure (not registered, still open) is ignored.
void BSP_vUnregisterSrh(void);

// ------------------------------------------------------------------------------------------------
// Board hooks (the radio-hardware driver calls them; the word argument is ignored)
// ------------------------------------------------------------------------------------------------

// Power the module: 0x01 to the shutdown pin; nothing when its path is empty.
void SRH_vEnablePower(uintptr_t tArgument);
// Unpower the module: 0x00 to the shutdown pin; nothing when its path is empty.
void SRH_vDisablePower(uintptr_t tArgument);
// Release reset: marks reset as released once, then 0x01 to the reset pin unless its path is empty.
void SRH_vDisableReset(uintptr_t tArgument);
// Hold the module in reset: 0x00 to the reset pin, only once reset was released and when its path
// is not empty, so the driver's initialisation leaves the reset line alone.
void SRH_vEnableReset(uintptr_t tArgument);
// Nothing to do on this board.
void SRH_vAfterPowerOn(uintptr_t tArgument);
void SRH_vAfterPowerOff(uintptr_t tArgument);

// A GPIO file that cannot be opened write-only is reported through OSAL_iPrintf with the hook's
// message ("ERROR: SRH_vEnablePower: Invalid path %s\n" ...); a write that fails is reported as
// "ERROR: <hook>: write failed on %s\n". Either way the hook returns and the library goes on.

// ------------------------------------------------------------------------------------------------
// Inspection (for tests)
// ------------------------------------------------------------------------------------------------

// The unit description last registered under "srh:" (the board's values before any registration).
const SRH_UNIT_DESC_STRUCT* BSP_psUnitDescription(void);

// Forget the paths copied at registration and the reset-released flag, as at process start.
void BSP_vResetHookState(void);
