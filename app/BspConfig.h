// The board configuration: what the driver registration needs to know about the serial line and
// the module's GPIO files. One instance serves the whole program.
#pragma once

#include <cstdint>
#include <string>

// ------------------------------------------------------------------------------------------------
// Constants
// ------------------------------------------------------------------------------------------------

// Module option: clear, set, or leave bit 0 of the tenth byte of the module's configuration record.
constexpr int32_t BSPCONFIG_MODULE_OPTION_OFF = 0;
constexpr int32_t BSPCONFIG_MODULE_OPTION_ON = 1;
constexpr int32_t BSPCONFIG_MODULE_OPTION_DEFAULT = 2;

// ------------------------------------------------------------------------------------------------
// BspConfig
// ------------------------------------------------------------------------------------------------

class BspConfig
{
  public:
    // The program's instance, made on first use and never destroyed, since the library's threads
    // may still read it while the process exits.
    static BspConfig& instance();

    // All texts empty, module option off.
    BspConfig() = default;

    // Set the serial device; NULL empties it.
    void setSerialDevice(const char* device) { serialDevice = device != nullptr ? device : ""; }
    const char* getSerialDevice() const { return serialDevice.c_str(); }
    bool hasSerialDevice() const { return !serialDevice.empty(); }

    const char* getPortMode() const { return portMode.c_str(); }
    bool hasPortMode() const { return !portMode.empty(); }

    void setModuleOptionOn() { moduleOption = BSPCONFIG_MODULE_OPTION_ON; }
    void setModuleOptionOff() { moduleOption = BSPCONFIG_MODULE_OPTION_OFF; }
    bool isModuleOptionOn() const { return moduleOption == BSPCONFIG_MODULE_OPTION_ON; }
    bool isModuleOptionOff() const { return moduleOption == BSPCONFIG_MODULE_OPTION_OFF; }
    bool isModuleOptionDefault() const { return moduleOption == BSPCONFIG_MODULE_OPTION_DEFAULT; }

    std::string portMode;     // when not empty, replaces the serial line settings of the board description
    std::string serialDevice; // serial device of the module's line
    std::string resetPin;     // GPIO file of the module's reset line (assigned by the updater)
    std::string shutdownPin;  // GPIO file that powers the module (assigned by the updater)
    int32_t moduleOption = BSPCONFIG_MODULE_OPTION_OFF; // BSPCONFIG_MODULE_OPTION_*
};
