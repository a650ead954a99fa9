// Command-line scan and main loop.

#include "CommandLine.h"

#include "Console.h"
#include "UpdaterStatus.h"

namespace
{

// Option words.
constexpr const char* kOptionConfig = "-config";
constexpr const char* kOptionConfigShort = "-c";
constexpr const char* kOptionDevice = "-device";
constexpr const char* kOptionDeviceShort = "-d";
constexpr const char* kOptionFirmware = "-f";
constexpr const char* kOptionInfo = "-i";
constexpr const char* kOptionVerbose = "-v";

// Words from which a scan starts: the program's name is word 0.
constexpr int kFirstOptionWord = 1;
constexpr int kMinWordsForScan = 2;

// Only the letters A to Z are shifted, so 'C' becomes 'C' - 'A' + 'a' = 'c'. Digits, '-' and other
// bytes come back unchanged, whatever the locale.
char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// ASCII comparison ignoring letter case; a NULL word matches nothing.
bool sameIgnoringCase(const char* word, const char* option)
{
    if (word == nullptr)
    {
        return false;
    }
    for (; *word != '\0' && *option != '\0'; ++word, ++option)
    {
        if (lower(*word) != lower(*option))
        {
            return false;
        }
    }
    // The loop stops at the end of the shorter text, so both must have ended here. Otherwise "-c"
    // would match "-config".
    return *word == '\0' && *option == '\0';
}

// Take the word after current as the option's value, if there is one; it becomes the current word.
bool takeValue(int argc, const char* const* argv, int& current, std::string& value)
{
    // With no next word, value and current stay as they are, so a trailing "-d" keeps the default
    // device or an earlier one.
    if (current + 1 >= argc || argv[current + 1] == nullptr)
    {
        return false;
    }
    ++current;
    value = argv[current];
    return true;
}

} // namespace

CommandLineOptions parseCommandLine(int argc, const char* const* argv)
{
    CommandLineOptions options;
    if (argv == nullptr || argc < kMinWordsForScan)
    {
        return options;
    }
    int position = kFirstOptionWord;
    while (position < argc)
    {
        // The tests below are separate ifs that all read argv[current], which takeValue moves on,
        // so their order matters. For "-d -f a.bin", the device test takes "-f" as the device,
        // then the firmware test matches that same word and takes "a.bin", all in one pass.
        int current = position;
        if (sameIgnoringCase(argv[current], kOptionConfig) ||
            sameIgnoringCase(argv[current], kOptionConfigShort))
        {
            // Normal mode needs the value as well: a "-c" at the end of the line leaves the mode
            // unchanged.
            if (takeValue(argc, argv, current, options.configPath))
            {
                options.normalMode = true;
            }
        }
        if (sameIgnoringCase(argv[current], kOptionDevice) ||
            sameIgnoringCase(argv[current], kOptionDeviceShort))
        {
            (void)takeValue(argc, argv, current, options.serialDevice);
        }
        if (sameIgnoringCase(argv[current], kOptionFirmware))
        {
            (void)takeValue(argc, argv, current, options.firmwarePath);
        }
        if (sameIgnoringCase(argv[current], kOptionInfo))
        {
            // This drops only a path taken so far: "-f a -i" ends with none, while "-i -f a" ends
            // with "a".
            options.firmwarePath.clear();
        }
        if (sameIgnoringCase(argv[current], kOptionVerbose))
        {
            options.verbose = true;
        }
        // Continues after the last word consumed, so a value is not scanned again as an option in
        // a later pass.
        position = current + 1;
    }
    return options;
}

const char* launchLine(const CommandLineOptions& options)
{
    return options.normalMode ? COMMANDLINE_NORMAL_MODE_LINE : COMMANDLINE_LEGACY_MODE_LINE;
}

// Blocks the calling thread with no timeout or retry limit: a status other than UPDATE DONE just
// leads to another pass.
void pollUntilDone(const std::function<uint32_t()>& readStatus, bool verbose,
                   const std::function<void()>& sleep)
{
    uint32_t status = 0;
    do
    {
        status = readStatus();
        if (verbose)
        {
            consolePrintLine("ZQUpdater Status: %s", getStatusText(status).c_str());
        }
        sleep();
    } while (status != ZQUPDATER_STATUS_UPDATE_DONE);
}
