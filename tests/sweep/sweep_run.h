// Runs of the built tunerflash program against the module simulator, for the fault sweep and the
// soak: a private work directory per run (GPIO files, firmware, configuration), the program spawned
// with its standard streams in files, a hard time limit, and the outcome sorted into the few kinds
// that tell a trusted flasher from one that can brick, hang or lie.
//
// The program keeps its library files in "/tmp" whatever it is told. Runs side by side would
// share "/tmp/kra.cfg", so each child gets a mount namespace of its own with its work directory's
// "tmp" folder bound over "/tmp" when the host allows that (root, or user namespaces); without it
// the runs go one at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_module.h"

// ---------------------------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------------------------

constexpr uint32_t SWEEP_BLOCK_BYTES = 256;       // the one block size of the firmware file
constexpr uint32_t SWEEP_TYPE_ID = 0x010100;      // the simulator's module type {01, 01, 00}
constexpr uint32_t SWEEP_NEW_SOFTWARE = 0x0A0000; // the version the images bring

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

// What one run of the program did.
struct SWEEP_RUN_STRUCT
{
    bool bStarted = false;          // the program could be spawned
    bool bTimedOut = false;         // killed at the time limit
    int iSignal = 0;                // signal that ended it (0 none)
    int iExitStatus = -1;           // exit status when it ended by itself
    double dSeconds = 0;            // wall time of the run
    std::vector<std::string> asOut; // standard-output lines
    std::string sErr;               // standard error
};

// How an update ended, judged from the program and the simulator together.
enum SWEEP_OUTCOME_ENUM : uint8_t
{
    SWEEP_CLEAN_SUCCESS = 0,     // image byte-exact, no error line
    SWEEP_RECOVERED_SUCCESS = 1, // image byte-exact after error or reflash lines
    SWEEP_ERROR_PATH = 2,        // error lines and UPDATE DONE, no success claimed
    SWEEP_FALSE_SUCCESS = 3,     // success claimed while the module's image differs (forbidden)
    SWEEP_CRASH = 4,             // signal, unexpected exit status or sanitizer report (forbidden)
    SWEEP_HANG = 5,              // still running at the time limit (forbidden)
    SWEEP_BAD_END = 6,           // ended without UPDATE DONE or without any error line (forbidden)
    SWEEP_OUTCOMES = 7,          // number of outcome kinds
};

// Display names of the outcomes, indexed by SWEEP_OUTCOME_ENUM.
extern const char* const SWEEP_OUTCOME_NAMES[SWEEP_OUTCOMES];

// ---------------------------------------------------------------------------------------------
// Interface
// ---------------------------------------------------------------------------------------------

// True for the outcomes a trusted flasher may show.
bool SWEEP_bAllowed(SWEEP_OUTCOME_ENUM eOutcome);

// A firmware image of tBlocks blocks for the simulator's module, accepting any module version;
// un8Seed varies the filler so that images of consecutive updates differ.
std::vector<uint8_t> SWEEP_aun8Image(size_t tBlocks, uint8_t un8Seed);

// True when a child can get a private "/tmp" (checked once, in a throw-away child).
bool SWEEP_bCanIsolateTmp();

// A private work directory: made on construction, removed with everything in it on destruction.
class SweepWorkDir
{
  public:
    SweepWorkDir();
    ~SweepWorkDir();
    SweepWorkDir(const SweepWorkDir&) = delete;
    SweepWorkDir& operator=(const SweepWorkDir&) = delete;

    bool bOk() const { return !sDir_.empty(); }
    const std::string& sDir() const { return sDir_; }
    std::string sPower() const { return sDir_ + "/ZQShutdownPin"; }
    std::string sReset() const { return sDir_ + "/ZQResetPin"; }
    std::string sFirmware() const { return sDir_ + "/firmware.bin"; }
    std::string sConfig() const { return sDir_ + "/tunerflash.cfg"; }
    std::string sPrivateTmp() const { return sDir_ + "/tmp"; }

    // Writes the GPIO files (power off, reset held), the firmware and the configuration naming
    // pcSerial. False when any file cannot be written.
    bool bPrepare(const std::vector<uint8_t>& aFirmware, const char* pcSerial);

    // Replaces the firmware file only (the GPIO files stay as the last run left them).
    bool bWriteFirmware(const std::vector<uint8_t>& aFirmware) const;

  private:
    std::string sDir_;
};

// Runs tunerflash with "-c <config> -f <firmware> -v" in rDir, killing it after iLimitSeconds.
// With bIsolate the child's "/tmp" is rDir's private one.
SWEEP_RUN_STRUCT SWEEP_sRun(const SweepWorkDir& rDir, int iLimitSeconds, bool bIsolate);

// Sorts a finished run: aFirmware is what was meant to reach the module, aModuleImage and
// eModuleState what the simulator holds.
SWEEP_OUTCOME_ENUM SWEEP_eClassify(const SWEEP_RUN_STRUCT& rRun, const std::vector<uint8_t>& aFirmware,
                                   const std::vector<uint8_t>& aModuleImage,
                                   SIM_UPDATE_STATE_ENUM eModuleState);

// The run's output for a failure message: standard output whole, standard error's tail.
std::string SWEEP_sDescribe(const SWEEP_RUN_STRUCT& rRun);
