// tunerflash: updates the firmware of the satellite-radio module (or, with "-i", reports its
// versions). main reads the command line, creates the updater, which does the work on threads of
// its own, and polls the updater's status until the update is done.

#include <pthread.h>
#include <unistd.h>

#include "CommandLine.h"
#include "Console.h"
#include "ZQUpdater.h"

// ------------------------------------------------------------------------------------------------
// Constants
// ------------------------------------------------------------------------------------------------

namespace
{

constexpr const char* MAIN_THREAD_NAME = "MainThread";

// The program's exit status, whatever the outcome: the head unit's scripts rely on it.
constexpr int MAIN_EXIT_STATUS = 1;

} // namespace

// ------------------------------------------------------------------------------------------------
// Entry
// ------------------------------------------------------------------------------------------------

int main(int argc, char** argv)
{
    (void)pthread_setname_np(pthread_self(), MAIN_THREAD_NAME);

    const CommandLineOptions options = parseCommandLine(argc, argv);
    consolePrintLine("%s", launchLine(options));
    ZQUpdater* const updater = options.normalMode
                                   ? new ZQUpdater(options.configPath, options.firmwarePath, false)
                                   : new ZQUpdater(options.serialDevice, options.firmwarePath, true);

    pollUntilDone([updater] { return updater->getUpdaterStatus(); }, options.verbose,
                  [] { (void)sleep(COMMANDLINE_POLL_SECONDS); });

    delete updater;
    return MAIN_EXIT_STATUS;
}
