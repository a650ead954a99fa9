// The updater's paths (serial device, module shutdown and reset GPIO files) with their defaults,
// optionally read from a small configuration file in one of two formats.
//
// Format 1 (first character "-"): option lines "-D <serial device>", "-S <shutdown pin>",
// "-Q <reset pin>" (letters in either case, blanks in values dropped), within the first
// UPDATERCONFIG_OPTION_SCAN_BYTES bytes. Format 2 (any other first character): tokens
// "SER_DEV:<path>", "SHTDN_PIN:<path>", "RESET_PIN:<path>" separated by single spaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ------------------------------------------------------------------------------------------------
// Constants
// ------------------------------------------------------------------------------------------------

// Defaults.
constexpr const char* UPDATERCONFIG_DEFAULT_SERIAL_DEVICE = "/dev/ser2";
constexpr const char* UPDATERCONFIG_DEFAULT_SHUTDOWN_PIN = "/dev/gpio/ZQShutdownPin";
constexpr const char* UPDATERCONFIG_DEFAULT_RESET_PIN = "/dev/gpio/ZQResetPin";

// Keys of format 2.
constexpr const char* UPDATERCONFIG_KEY_SERIAL_DEVICE = "SER_DEV";
constexpr const char* UPDATERCONFIG_KEY_SHUTDOWN_PIN = "SHTDN_PIN";
constexpr const char* UPDATERCONFIG_KEY_RESET_PIN = "RESET_PIN";

// Bytes of a format-1 file that are read and scanned.
constexpr size_t UPDATERCONFIG_OPTION_SCAN_BYTES = 1000;

// Bytes of a format-2 file that are read (a bound for files that never end, such as devices).
constexpr size_t UPDATERCONFIG_TOKEN_SCAN_BYTES = 64 * 1024;

// ------------------------------------------------------------------------------------------------
// UpdaterConfig
// ------------------------------------------------------------------------------------------------

class UpdaterConfig
{
  public:
    // The defaults above; not loaded.
    UpdaterConfig();

    /**
     * Read the configuration file at path, printing on standard output
     * "config filePath: <path>", then one of: "No file specified, load defaults" (empty path; stop),
     * "<path> file open failed err: <errno>" (cannot be opened or read; stop, defaults kept), or
     * "config file path successfully opened" followed by the read and the summary (print()).
     * Malformed lines and tokens are skipped without a message, as are values holding a NUL byte.
     */
    void load(const std::string& path);

    std::string getSerialDevice() const { return m_serialDevice; }
    std::string getShutdownPin() const { return m_shutdownPin; }
    std::string getResetPin() const { return m_resetPin; }

    void setSerialDevice(const std::string& value) { m_serialDevice = value; }
    void setShutdownPin(const std::string& value) { m_shutdownPin = value; }
    void setResetPin(const std::string& value) { m_resetPin = value; }

    /**
     * Store value under a format-2 key (whole and exact: "SER_DEV", "SHTDN_PIN", "RESET_PIN").
     * @retval TRUE stored.
     * @retval FALSE unknown key; nothing changed.
     */
    bool setValue(const std::string& key, const std::string& value);

    // Print "Serial device path: <device>" (or "empty device path"), "Reset path: <reset pin>" and
    // "Power path: <shutdown pin>", one line each.
    void print() const;

    // 1 once a format-1 file was read.
    uint8_t isLoaded() const { return m_loaded; }

  private:
    // Format 1 over the bytes read.
    void parseOptions(const char* data, size_t length);
    // Format 2 over the bytes read.
    void parseTokens(const char* data, size_t length);
    // Store a format-1 value under its option letter.
    void storeOption(char letter, const std::string& value);

    uint8_t m_loaded = 0;       // set when a format-1 file is read
    std::string m_serialDevice; // serial device of the module's line
    std::string m_shutdownPin;  // GPIO file that powers the module
    std::string m_resetPin;     // GPIO file of the module's reset line
};
