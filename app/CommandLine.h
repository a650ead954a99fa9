// The updater's command line and its main loop: which mode to start in, with which paths, and the
// polling of the status word until the update is done.
//
// Options (letter case ignored): "-config"/"-c" <file> selects normal mode with that configuration
// file; "-device"/"-d" <device> names the serial device of legacy mode; "-f" <file> names the
// firmware file; "-i" drops the firmware file (report the module's versions); "-v" prints the
// status on every poll.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// ------------------------------------------------------------------------------------------------
// Constants
// ------------------------------------------------------------------------------------------------

// Serial device of legacy mode when none is given.
constexpr const char* COMMANDLINE_DEFAULT_SERIAL_DEVICE = "/dev/ser4";

// Seconds between two polls of the status word.
constexpr unsigned COMMANDLINE_POLL_SECONDS = 5;

// Launch lines.
constexpr const char* COMMANDLINE_NORMAL_MODE_LINE = "ZQUpdate: Launching application in normal mode.";
constexpr const char* COMMANDLINE_LEGACY_MODE_LINE = "ZQUpdate: Launching application in legacy mode.";

// ------------------------------------------------------------------------------------------------
// Records
// ------------------------------------------------------------------------------------------------

// What the command line asked for.
struct CommandLineOptions
{
    std::string configPath;                                       // "-config"/"-c" value; empty if none
    std::string serialDevice = COMMANDLINE_DEFAULT_SERIAL_DEVICE; // "-device"/"-d" value
    std::string firmwarePath;                                     // "-f" value; emptied by "-i"
    bool normalMode = false;                                      // a "-config"/"-c" had a value
    bool verbose = false;                                         // "-v" was given
};

// ------------------------------------------------------------------------------------------------
// Operations
// ------------------------------------------------------------------------------------------------

/**
 * Scan the command line. Words are compared ignoring letter case. An option that takes a value
 * consumes the next word only when there is one, and the tests that follow in the same pass then
 * look at that value (so "-f -v" names the firmware "-v" and switches verbose on). A later option
 * overrides an earlier one; words that match nothing are skipped. NULL words are skipped; a NULL
 * argv or argc below 2 gives the defaults (legacy mode on COMMANDLINE_DEFAULT_SERIAL_DEVICE).
 */
CommandLineOptions parseCommandLine(int argc, const char* const* argv);

// The launch line of the mode the options select.
const char* launchLine(const CommandLineOptions& options);

/**
 * Poll the status until it reads ZQUPDATER_STATUS_UPDATE_DONE: each pass reads the status, prints
 * "ZQUpdater Status: <text>" when verbose, sleeps, and then tests the value it read, so the pass
 * that reads UPDATE DONE still prints and sleeps once.
 * @param readStatus returns the current status word.
 * @param sleep      sleeps between passes (sleeps COMMANDLINE_POLL_SECONDS in the program).
 */
void pollUntilDone(const std::function<uint32_t()>& readStatus, bool verbose,
                   const std::function<void()>& sleep);
